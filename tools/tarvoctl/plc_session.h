#pragma once

// One PLC session of a tarvoctl command: parses the communication path, opens the channel
// blocking, reports the channel's code and text on standard error, closes on destruction.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "plc_path.h"
#include "zeldra/channel/pcos.h"

namespace tarvoctl {

// Exit codes of the PLC commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the channel or the PLC reported a failure
inline constexpr int kExitUsage = 2;   // bad command line

// A progress line on standard error while it is a terminal.
class TerminalProgress : public CPcos::CProgressCallback {
 public:
  TerminalProgress() : enabled_(isatty(STDERR_FILENO) != 0) {}
  void BeginProgress(int) override { steps_ = 0; }
  bool StepProgress(int, const char* activity) override {
    ++steps_;
    if (enabled_) std::fprintf(stderr, "\r%s: %d frames", activity, steps_);
    return true;
  }
  void EndProgress() override {
    if (enabled_) std::fprintf(stderr, "\n");
  }

 private:
  bool enabled_;
  int steps_ = 0;
};

class PlcSession {
 public:
  ~PlcSession() {
    if (open_) channel_.CloseChannel();
  }

  // Opens the channel of `pathText`; false after printing the reason.
  bool Open(const std::string& pathText) {
    if (pathText.empty()) {
      std::fprintf(stderr, "tarvoctl: no communication path (use -c PATH or TARVO_PATH)\n");
      usage_ = true;
      return false;
    }
    CommPath path;
    std::string error;
    if (!ParseCommPath(pathText, path, error)) {
      std::fprintf(stderr, "tarvoctl: %s\n", error.c_str());
      usage_ = true;
      return false;
    }
    const int result = channel_.OpenChannel(path.driver.c_str(), path.parameters.c_str(), 0, 1);
    open_ = true;
    if (result != 0 || !channel_.IsLoggedIn()) {
      Fail("open", result);
      return false;
    }
    channel_.SetProgressCallback(progress_);
    return true;
  }

  // Prints "tarvoctl: WHAT failed (result R): code C, TEXT" and returns kExitFailed.
  int Fail(const char* what, int result) const {
    std::fprintf(stderr, "tarvoctl: %s failed (result %d): code %d, %s\n", what, result,
                 channel_.GetLastCommErrorCode(), channel_.GetLastCommErrorMessage().c_str());
    return kExitFailed;
  }

  // The exit code after a failed Open.
  int OpenFailure() const { return usage_ ? kExitUsage : kExitFailed; }

  CPcos& Channel() { return channel_; }

 private:
  CPcos channel_;
  TerminalProgress progress_;
  bool open_ = false;
  bool usage_ = false;
};

}  // namespace tarvoctl
