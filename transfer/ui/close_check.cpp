/*
 * Closes the main window in two phases, questions then teardown: Confirm clears the result flags
 * that Finish sets, so it has to run first, and a No there skips the teardown.
 */
#include "transfer/ui/close_check.h"

namespace transfer {

CCloseCheck::CCloseCheck(IHost& host, CGlobalSettings& settings, zeldra::IClock& clock,
                         CloseHooks hooks)
    : host_(host), settings_(settings), clock_(clock), hooks_(std::move(hooks)) {}

bool CCloseCheck::Run(bool& bootDownloadInProgress) {
  if (!Confirm(bootDownloadInProgress)) return false;
  Finish();
  return true;
}

bool CCloseCheck::Confirm(bool& bootDownloadInProgress) {
  timedOut_ = false;
  userFileWritten_ = false;
  if (bootDownloadInProgress) {
    if (!host_.AskYesNo(kAskAbortBootDownload)) return false;
    bootDownloadInProgress = false;
  }
  if (hooks_.channelBusy && hooks_.channelBusy()) {
    if (!host_.AskYesNo(kAskAbortBusy)) return false;
    if (hooks_.requestStop) hooks_.requestStop();
  }
  return true;
}

void CCloseCheck::Finish() {
  // An empty channelBusy hook counts as idle, so the wait is skipped.
  auto busy = [this] { return hooks_.channelBusy && hooks_.channelBusy(); };
  bool hidden = false;
  if (busy()) {
    if (hooks_.setVisible) hooks_.setVisible(false);
    hidden = true;
    const auto deadline = clock_.Now() + kBusyWaitLimit;
    while (busy()) {
      // At 20 ms a poll this allows at most about 1500 rounds; after a timeout the teardown below
      // still runs.
      if (clock_.Now() >= deadline) {
        timedOut_ = true;
        break;
      }
      host_.PumpEvents();
      clock_.SleepFor(kBusyPoll);
    }
  }
  if (hidden && hooks_.setVisible) hooks_.setVisible(true);
  if (hooks_.closeChannel) hooks_.closeChannel();
  if (hooks_.stopTimer) hooks_.stopTimer();
  userFileWritten_ = settings_.SaveUserFile();
}

}  // namespace transfer
