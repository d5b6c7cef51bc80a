#pragma once

#include <functional>

#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"
#include "zeldra/clock.h"

namespace transfer {

inline constexpr const char* kAskAbortBootDownload =
    "Do you really want to abort ?\nMaybe the plc remains without bootproject !";
inline constexpr const char* kAskAbortBusy =
    "Do you really want to abort ?\nOperations still in progress will be abortet !";

// What closing the main window acts on. Every hook may be empty.
struct CloseHooks {
  std::function<bool()> channelBusy;  // CPcos::IsBusy
  std::function<void()> requestStop;  // ends a running transfer at its next frame
  std::function<void(bool visible)> setVisible;
  std::function<void()> closeChannel;  // closes the channel and waits for its worker
  std::function<void()> stopTimer;
};

// The close checks of the main window, shared by "Exit", the close command, Enter and Escape:
// asks before it abandons a boot project download or a busy channel, waits for the channel
// (pumping events, polling every kBusyPoll, at most kBusyWaitLimit), closes the channel, stops
// the timer and writes the user file. Returns false when the user chose to stay.
class CCloseCheck {
 public:
  static constexpr zeldra::IClock::Duration kBusyPoll{20};
  static constexpr zeldra::IClock::Duration kBusyWaitLimit{30000};

  CCloseCheck(IHost& host, CGlobalSettings& settings, zeldra::IClock& clock, CloseHooks hooks);

  bool Run(bool& bootDownloadInProgress);

  // The two halves of Run, for a close requested while an operation is running (from within
  // its event pump): Confirm asks the questions and, on Yes, asks the channel to stop;
  // Finish, called once the operation has returned, waits for the channel, closes it, stops
  // the timer and writes the user file.
  bool Confirm(bool& bootDownloadInProgress);
  void Finish();

  // Whether the last Run gave up waiting for a busy channel.
  bool WaitTimedOut() const { return timedOut_; }
  // Whether the last Run wrote the user file.
  bool UserFileWritten() const { return userFileWritten_; }

 private:
  IHost& host_;
  CGlobalSettings& settings_;
  zeldra::IClock& clock_;
  CloseHooks hooks_;
  bool timedOut_ = false;
  bool userFileWritten_ = false;
};

}  // namespace transfer
