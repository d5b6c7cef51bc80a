#pragma once

// One PLC session of a tarvoctl command: parses the communication path, opens the channel
// blocking, makes sure a PLC answered the login, reports the channel's code and text on
// standard error, ends transfers that stall, closes on destruction.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "transfer/common/comm_path.h"
#include "transfer/common/stall_watch.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace tarvoctl {

// Exit codes of the PLC commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the channel or the PLC reported a failure
inline constexpr int kExitUsage = 2;   // bad command line

inline constexpr double kDefaultStallSeconds = 30;

// Shows a progress line on standard error while it is a terminal, and ends a transfer that has
// made no progress for the stall limit (the program's one rule, transfer/common/stall_watch.h);
// 0 waits for ever. The channel leaves that limit to its caller.
class StallProgress : public CPcos::CProgressCallback {
 public:
  StallProgress(CPcos& channel, zeldra::IClock& clock)
      : watch_(channel, clock), enabled_(isatty(STDERR_FILENO) != 0) {
    SetLimit(kDefaultStallSeconds);
  }

  void SetLimit(double seconds) {
    limitSeconds_ = seconds;
    watch_.SetLimit(
        std::chrono::ceil<zeldra::IClock::Duration>(std::chrono::duration<double>(seconds)));
  }
  double Limit() const { return limitSeconds_; }
  // Starts the watch anew (before each transfer).
  void Arm() { watch_.Arm(); }
  bool Stalled() const { return watch_.Stalled(); }

  void BeginProgress(int) override {
    steps_ = 0;
    Arm();
  }
  bool StepProgress(int, const char* activity) override {
    ++steps_;
    if (enabled_) std::fprintf(stderr, "\r%s: %d frames", activity, steps_);
    return watch_.Step();
  }
  void EndProgress() override {
    if (enabled_) std::fprintf(stderr, "\n");
  }

 private:
  transfer::CStallWatch watch_;
  bool enabled_;
  double limitSeconds_ = kDefaultStallSeconds;
  int steps_ = 0;
};

// Takes "NAME SECONDS" out of `args` (a number of seconds, 0 or more); false after printing the
// reason when the value is missing or bad. `value` keeps its default when NAME is absent.
bool TakeSecondsOption(std::vector<std::string>& args, const char* name, double& value);
// Takes the flag NAME out of `args`; whether it was there.
bool TakeFlag(std::vector<std::string>& args, const char* name);

class PlcSession {
 public:
  explicit PlcSession(zeldra::IClock& clock = zeldra::SystemClock())
      : clock_(clock), progress_(channel_, clock) {}
  ~PlcSession() {
    if (open_) channel_.CloseChannel();
  }

  // Opens the channel of `pathText`; false after printing the reason. A login answered with
  // any status but 0 (a refusal, or a line that echoes the request) is no PLC session.
  bool Open(const std::string& pathText);

  // Prints "tarvoctl: WHAT failed (result R): code C, TEXT" and returns kExitFailed; for a
  // transfer ended by the stall limit, says so.
  int Fail(const char* what, int result) const;

  // Prints "tarvoctl: WHAT NAME refused (status 0xSS): code C, TEXT" when the last call's
  // answers carried a refusal, and returns true; `names` name the call's elements (may be
  // empty).
  bool Refused(const char* what, const std::vector<std::string>& names) const;

  // The exit code after a failed Open.
  int OpenFailure() const { return usage_ ? kExitUsage : kExitFailed; }

  CPcos& Channel() { return channel_; }
  StallProgress& Progress() { return progress_; }
  zeldra::IClock& Clock() { return clock_; }

 private:
  zeldra::IClock& clock_;
  CPcos channel_{&clock_};
  StallProgress progress_;
  bool open_ = false;
  bool usage_ = false;
};

}  // namespace tarvoctl
