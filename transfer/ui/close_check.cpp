#include "transfer/ui/close_check.h"

namespace transfer {

CCloseCheck::CCloseCheck(IHost& host, CGlobalSettings& settings, zeldra::IClock& clock,
                         CloseHooks hooks)
    : host_(host), settings_(settings), clock_(clock), hooks_(std::move(hooks)) {}

bool CCloseCheck::Run(bool& bootDownloadInProgress) {
  timedOut_ = false;
  userFileWritten_ = false;
  if (bootDownloadInProgress) {
    if (!host_.AskYesNo(kAskAbortBootDownload)) return false;
    bootDownloadInProgress = false;
  }
  auto busy = [this] { return hooks_.channelBusy && hooks_.channelBusy(); };
  bool hidden = false;
  if (busy()) {
    if (!host_.AskYesNo(kAskAbortBusy)) return false;
    if (hooks_.requestStop) hooks_.requestStop();
    if (hooks_.setVisible) hooks_.setVisible(false);
    hidden = true;
    const auto deadline = clock_.Now() + kBusyWaitLimit;
    while (busy()) {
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
  return true;
}

}  // namespace transfer
