#pragma once

// One PLC session of a tarvoctl command: parses the communication path, opens the channel
// blocking, makes sure a PLC answered the login, reports the channel's code and text on
// standard error, ends transfers that stall, closes on destruction.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "terminal_progress.h"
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

// SIGINT and SIGTERM during a transfer of a session that asked for it (CancelOnSignals): the
// handlers only note the signal (and give the next one its default action back, so that a
// second one ends the program at once). The session's progress, and the progress callbacks and
// pumps of the commands, answer false from then on: the transfer ends with its abort result, a
// file it was writing stays as it was (the replacing writer removes its temporary file), the
// command says "cancelled" and exits 1, and the session closes the channel.
bool Interrupted();
// Prints "tarvoctl: WHAT cancelled" on standard error and returns kExitFailed.
int Cancelled(const char* what);

class InterruptHandlers {
 public:
  InterruptHandlers();   // installs the handlers of SIGINT and SIGTERM
  ~InterruptHandlers();  // puts the previous ones back
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

// Shows a progress line on standard error while it is a terminal, and ends a transfer that has
// made no progress for the stall limit (the program's one rule, transfer/common/stall_watch.h);
// 0 waits for ever. The channel leaves that limit to its caller. `showLine` false keeps the
// terminal quiet (a caller that reports progress its own way).
class StallProgress : public CPcos::CProgressCallback {
 public:
  StallProgress(CPcos& channel, zeldra::IClock& clock, bool showLine = true)
      : channel_(channel), watch_(channel, clock), line_(clock, nullptr, showLine) {
    SetLimit(kDefaultStallSeconds);
  }

  void SetLimit(double seconds) {
    limitSeconds_ = seconds;
    watch_.SetLimit(
        std::chrono::ceil<zeldra::IClock::Duration>(std::chrono::duration<double>(seconds)));
  }
  double Limit() const { return limitSeconds_; }
  // The size of the next download, for the share done and the time left; 0 unknown.
  void SetTotal(uint64_t bytes) { total_ = bytes; }
  // Starts the watch anew (before each transfer).
  void Arm() { watch_.Arm(); }
  bool Stalled() const { return watch_.Stalled(); }

  void BeginProgress(int) override {
    begun_ = false;
    Arm();
  }
  bool StepProgress(int, const char* activity) override {
    if (Interrupted()) return false;
    if (!begun_) {
      line_.Begin(activity, total_);
      begun_ = true;
    }
    line_.Count(channel_.TransferredFrames(), channel_.TransferredBytes());
    return watch_.Step();
  }
  void EndProgress() override {
    line_.End();
    total_ = 0;
  }

 private:
  CPcos& channel_;
  transfer::CStallWatch watch_;
  TerminalProgress line_;
  double limitSeconds_ = kDefaultStallSeconds;
  uint64_t total_ = 0;
  bool begun_ = false;
};

// Takes "NAME SECONDS" out of `args` (a number of seconds, 0 or more); false after printing the
// reason when the value is missing or bad. `value` keeps its default when NAME is absent.
bool TakeSecondsOption(std::vector<std::string>& args, const char* name, double& value);
// Takes "NAME VALUE" out of `args`; false when NAME is the last word. `value` keeps what it
// held when NAME is absent.
bool TakeValue(std::vector<std::string>& args, const char* name, std::string& value);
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
  // transfer ended by the stall limit or a signal, says so.
  int Fail(const char* what, int result) const;

  // Prints "tarvoctl: WHAT NAME refused (status 0xSS): code C, TEXT" when the last call's
  // answers carried a refusal, and returns true; `names` name the call's elements (may be
  // empty).
  bool Refused(const char* what, const std::vector<std::string>& names) const;

  // SIGINT and SIGTERM cancel the session's transfers from now on (see Interrupted).
  void CancelOnSignals() { interrupts_.emplace(); }

  // The exit code after a failed Open.
  int OpenFailure() const { return usage_ ? kExitUsage : kExitFailed; }

  CPcos& Channel() { return channel_; }
  StallProgress& Progress() { return progress_; }
  zeldra::IClock& Clock() { return clock_; }

 private:
  zeldra::IClock& clock_;
  std::optional<InterruptHandlers> interrupts_;  // destroyed after the channel closed
  CPcos channel_{&clock_};
  StallProgress progress_;
  bool open_ = false;
  bool usage_ = false;
};

}  // namespace tarvoctl
