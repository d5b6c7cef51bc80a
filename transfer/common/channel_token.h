#pragma once

#include <optional>
#include <string>

namespace transfer {

// The one "channel in use" token of the program. Every user of the PLC channel that runs for
// longer than one call (a page operation, a transfer-list run, the watch window, the fieldbus
// command channel and bus monitor, the compact-drive jobs) holds it while it runs. Timer work
// that would exchange frames skips its beat while the token is held; the close checks count a
// held token as busy. All calls are made on the user-interface thread.
class CChannelToken {
 public:
  // Holds the token until destroyed or Release()d.
  class Hold {
   public:
    Hold() = default;
    ~Hold() { Release(); }
    Hold(Hold&& other) noexcept : token_(other.token_) { other.token_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        Release();
        token_ = other.token_;
        other.token_ = nullptr;
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void Release() {
      if (token_ != nullptr) token_->Put();
      token_ = nullptr;
    }
    explicit operator bool() const { return token_ != nullptr; }

   private:
    friend class CChannelToken;
    explicit Hold(CChannelToken* token) : token_(token) {}
    CChannelToken* token_ = nullptr;
  };

  // The token for `user` (a short name such as "boot project download"), or nothing while
  // another user holds it.
  std::optional<Hold> TryAcquire(const std::string& user) {
    if (held_) return std::nullopt;
    held_ = true;
    user_ = user;
    return Hold(this);
  }

  bool IsHeld() const { return held_; }
  // Who holds it; empty when free.
  const std::string& User() const { return user_; }

 private:
  void Put() {
    held_ = false;
    user_.clear();
  }

  bool held_ = false;
  std::string user_;
};

}  // namespace transfer
