#pragma once

// A PLC that misbehaves on purpose, for the tests of the channel and of its callers: a small
// run-time system on a loopback TCP port (reached through the real socket driver) that serves
// login, keep-alive, status, state commands, variable lists, errors, file transfers and
// removal, and answers chosen requests in one of the hostile modes below.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support/loopback.h"

namespace hostile {

enum class Mode {
  kDuplicate,  // the previous answer is sent again (its old sequence number) before the answer
  kStaleOnly,  // only the previous answer is sent again: the answer itself never comes
  kBusy,       // status 0x01, no data
  kStatus,     // the answer carries `status` and `info`
  kSilent,     // no answer at all
  kBadCheck,   // the answer's check word is wrong
  kEmptyMore,  // status 0x08 and no data
  kEcho,       // the request itself comes back (a serial line that echoes)
};

// One rule: the requests of `service` (numbered from 1) from `first` on, `count` of them (0: all
// following), are answered in `mode`.
struct Rule {
  uint8_t service;
  Mode mode;
  int first = 1;
  int count = 0;
  uint8_t status = 0;
  uint8_t info = 0;
};

inline uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t reg = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    for (int k = 0; k < 8; ++k) {
      reg = ((reg ^ b) & 1) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408)
                                 : static_cast<uint16_t>(reg >> 1);
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  return reg;
}

inline std::vector<uint8_t> Frame(uint8_t sequence, uint8_t status, uint8_t info,
                                  const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f = {0xCC,
                            0x01,
                            0x00,
                            status,
                            info,
                            sequence,
                            static_cast<uint8_t>(data.size() & 0xFF),
                            static_cast<uint8_t>(data.size() >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  const uint16_t crc = Crc(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

class Peer {
 public:
  Peer() {
    listener_ = tarvo_test::ListenLoopback(port_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int Port() const { return port_; }
  std::string LinkParameters(int timeoutMs = 300) const {
    return "-ip 127.0.0.1 -p " + std::to_string(port_) + " -TO" + std::to_string(timeoutMs);
  }

  // Setting up (before the channel connects, or between its calls).
  void AddRule(const Rule& r) {
    std::lock_guard<std::mutex> g(mutex_);
    rules_.push_back(r);
  }
  void SetBootProject(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    boot_ = std::move(bytes);
  }
  void SetFlashFile(const std::string& name, std::vector<uint8_t> bytes, uint32_t sizeShown) {
    std::lock_guard<std::mutex> g(mutex_);
    flash_[name] = {std::move(bytes), sizeShown};
  }
  void SetFlashSizeWord(uint32_t size) {
    std::lock_guard<std::mutex> g(mutex_);
    flashSize_ = size;
  }
  // The texts of the status record: operating system, firmware, project, boot project.
  void SetStatusTexts(const std::string& os, const std::string& firmware,
                      const std::string& project, const std::string& boot) {
    std::lock_guard<std::mutex> g(mutex_);
    texts_[0] = os;
    texts_[1] = firmware;
    texts_[2] = project;
    texts_[3] = boot;
  }
  // A state command that is taken but not carried out: the PLC keeps its state.
  void IgnoreStateCommands(bool ignore) {
    std::lock_guard<std::mutex> g(mutex_);
    ignoreCommands_ = ignore;
  }

  // Back to an honest PLC with no data, for the next connection.
  void Reset() {
    std::lock_guard<std::mutex> g(mutex_);
    rules_.clear();
    counts_.clear();
    state_ = 2;
    ignoreCommands_ = false;
    memory_.clear();
    readList_.clear();
    boot_.clear();
    flash_.clear();
    flashSize_ = 1 << 20;
  }

  // Observing.
  std::vector<uint8_t> BootProject() {
    std::lock_guard<std::mutex> g(mutex_);
    return boot_;
  }
  std::vector<uint8_t> FlashFile(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    return flash_[name].bytes;
  }
  uint8_t State() {
    std::lock_guard<std::mutex> g(mutex_);
    return state_;
  }
  int Requests(uint8_t service) {
    std::lock_guard<std::mutex> g(mutex_);
    return counts_[service];
  }
  uint32_t Memory(uint32_t address) {
    std::lock_guard<std::mutex> g(mutex_);
    return memory_[address];
  }

 private:
  struct FlashEntry {
    std::vector<uint8_t> bytes;
    uint32_t sizeShown = 0;
  };

  static uint32_t Word(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
  static uint32_t Long(const uint8_t* p) { return Word(p) | (Word(p + 2) << 16); }
  static void PutLong(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  }

  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Talk(fd);
      ::close(fd);
    }
  }

  bool ReadExactly(int fd, uint8_t* p, size_t n) {
    size_t have = 0;
    while (have < n) {
      pollfd q{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&q, 1, 20) <= 0) continue;
      const ssize_t r = ::recv(fd, p + have, n - have, 0);
      if (r <= 0) return false;
      have += static_cast<size_t>(r);
    }
    return true;
  }

  void Talk(int fd) {
    std::vector<uint8_t> previous;
    for (;;) {
      uint8_t head[8];
      if (!ReadExactly(fd, head, 8)) return;
      const uint32_t n = Word(head + 6);
      if (head[0] != 0xCC || n > 256) return;
      std::vector<uint8_t> request(head, head + 8);
      request.resize(8 + n + 2);
      if (!ReadExactly(fd, request.data() + 8, n + 2)) return;
      std::vector<uint8_t> out = Answer(request, previous);
      if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  // The bytes sent back for one request; `previous` is the last answer sent.
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, std::vector<uint8_t>& previous) {
    std::lock_guard<std::mutex> g(mutex_);
    const uint8_t service = request[3];
    const uint8_t sequence = request[5];
    const int number = ++counts_[service];
    const Rule* rule = nullptr;
    for (const auto& r : rules_) {
      if (r.service == service && number >= r.first &&
          (r.count == 0 || number < r.first + r.count)) {
        rule = &r;
      }
    }
    std::vector<uint8_t> data(request.begin() + 8, request.end() - 2);
    if (rule != nullptr && rule->mode == Mode::kEcho) return request;
    if (rule != nullptr && rule->mode == Mode::kSilent) return {};
    if (rule != nullptr && rule->mode == Mode::kStaleOnly) return previous;
    std::vector<uint8_t> answer;
    if (rule != nullptr && rule->mode == Mode::kBusy) {
      answer = Frame(sequence, 0x01, 0, {});
    } else if (rule != nullptr && rule->mode == Mode::kEmptyMore) {
      answer = Frame(sequence, 0x08, 0, {});
    } else {
      uint8_t status = 0;
      std::vector<uint8_t> reply = Serve(service, data, status);
      if (rule != nullptr && rule->mode == Mode::kStatus) {
        answer = Frame(sequence, rule->status, rule->info, reply);
      } else {
        answer = Frame(sequence, status, 0, reply);
      }
    }
    if (rule != nullptr && rule->mode == Mode::kBadCheck) answer.back() ^= 0x5A;
    std::vector<uint8_t> out;
    if (rule != nullptr && rule->mode == Mode::kDuplicate) out = previous;
    out.insert(out.end(), answer.begin(), answer.end());
    previous = answer;
    return out;
  }

  // The honest answer data of a request; `status` may be set (more data, refusals).
  std::vector<uint8_t> Serve(uint8_t service, const std::vector<uint8_t>& data, uint8_t& status) {
    switch (service) {
      case 0:
        state_ = ignoreCommands_ ? state_ : 1;
        return {};
      case 1:
        state_ = ignoreCommands_ ? state_ : 4;
        return {};
      case 3:
      case 4:
        state_ = ignoreCommands_ ? state_ : 2;
        return {};
      case 5:
        state_ = ignoreCommands_ ? state_ : 4;
        return {};
      case 10:
        return {state_, 0, 0, 0, 0, 0, 0, 0};
      case 11:
        return StatusRecord();
      case 32:
        return List(data);
      case 35:
        for (size_t i = 0; i + 14 <= data.size(); i += 14) readList_.push_back(Long(&data[i]));
        return {};
      case 37: {
        std::vector<uint8_t> v(4);
        v[0] = static_cast<uint8_t>(readList_.size() * 4);
        for (uint32_t a : readList_) {
          const uint32_t x = memory_[a];
          for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        }
        v.resize(std::min<size_t>(v.size(), 256));
        return v;
      }
      case 33:
        return {0, 0, 0, 0};
      case 80:
        incoming_.clear();
        target_ = data.size() >= 32 && data[16] == 10
                      ? std::string(reinterpret_cast<const char*>(&data[19]),
                                    strnlen(reinterpret_cast<const char*>(&data[19]), 13))
                      : std::string();
        return {};
      case 81:
        incoming_.insert(incoming_.end(), data.begin(), data.end());
        return {};
      case 82:
        return {};
      case 83:
        if (target_.empty()) {
          boot_ = incoming_;
        } else {
          flash_[target_] = {incoming_, static_cast<uint32_t>(incoming_.size())};
        }
        return {};
      case 85:
        return BeginUpload(data, status);
      case 86: {
        const size_t take = std::min<size_t>(256, outgoing_.size() - sent_);
        std::vector<uint8_t> block(outgoing_.begin() + static_cast<long>(sent_),
                                   outgoing_.begin() + static_cast<long>(sent_ + take));
        sent_ += take;
        if (sent_ < outgoing_.size()) status = 0x08;
        return block;
      }
      case 88:
        boot_.clear();
        return {};
      default:
        return {};
    }
  }

  std::vector<uint8_t> StatusRecord() const {
    std::vector<uint8_t> r(152);
    const size_t at[4] = {4, 36, 68, 80};
    const size_t size[4] = {32, 32, 12, 39};
    for (int i = 0; i < 4; ++i) {
      std::memcpy(&r[at[i]], texts_[i].data(), std::min(size[i] - 1, texts_[i].size()));
    }
    return r;
  }

  std::vector<uint8_t> List(const std::vector<uint8_t>& data) {
    if (data.size() < 6) return {};
    const uint32_t kind = Word(&data[0]);
    if (kind == 0x0111) {
      readList_.clear();
      for (size_t i = 6; i + 14 <= data.size(); i += 14) readList_.push_back(Long(&data[i]));
    } else if (kind == 0x0291) {
      size_t i = 6;
      while (i + 16 <= data.size()) {
        const uint32_t address = Long(&data[i]);
        const uint32_t size = Word(&data[i + 10]);
        uint32_t v = 0;
        for (uint32_t b = 0; b < size && b < 4 && i + 16 + b < data.size(); ++b) {
          v |= static_cast<uint32_t>(data[i + 16 + b]) << (8 * b);
        }
        memory_[address] = v;
        i += 16 + size;
      }
    }
    return {};
  }

  std::vector<uint8_t> BeginUpload(const std::vector<uint8_t>& data, uint8_t& status) {
    sent_ = 0;
    const std::string name =
        data.size() >= 32 && data[16] == 10
            ? std::string(reinterpret_cast<const char*>(&data[19]),
                          strnlen(reinterpret_cast<const char*>(&data[19]), 13))
            : std::string();
    if (name.empty()) {
      outgoing_ = boot_;
    } else if (name == "getdir.fdisk") {
      outgoing_.assign(12696, 0);
      PutLong(outgoing_, 4, flashSize_);
      PutLong(outgoing_, 8, flashSize_ / 2);
      PutLong(outgoing_, 20, static_cast<uint32_t>(flash_.size()));
      PutLong(outgoing_, 32, 1);
      size_t i = 0;
      for (const auto& [file, entry] : flash_) {
        const size_t at = 408 + 48 * i++;
        outgoing_[at] = 0x3F;
        std::memcpy(&outgoing_[at + 1], file.data(), std::min<size_t>(42, file.size()));
        PutLong(outgoing_, at + 44, entry.sizeShown);
      }
    } else if (flash_.count(name) != 0) {
      outgoing_ = flash_[name].bytes;
    } else {
      status = 0x40;
    }
    if (name.empty() && boot_.empty()) status = 0x40;
    return {};
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<int, int> counts_;
  uint8_t state_ = 2;
  bool ignoreCommands_ = false;
  std::string texts_[4] = {"TarvoOS 3.1", "1436.12 Hostile", "Proj", "Boot"};
  std::map<uint32_t, uint32_t> memory_;
  std::vector<uint32_t> readList_;
  std::vector<uint8_t> boot_;
  std::map<std::string, FlashEntry> flash_;
  uint32_t flashSize_ = 1 << 20;
  std::vector<uint8_t> incoming_;
  std::string target_;
  std::vector<uint8_t> outgoing_;
  size_t sent_ = 0;
};

}  // namespace hostile
