#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "transfer/common/channel_token.h"
#include "transfer/session/subscription.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/busy_display.h"
#include "transfer/ui/event_loop.h"
#include "transfer/ui/host.h"
#include "transfer/ui/notice_sink.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace transfer {

// One beat of the status timer as its handlers see it.
struct TickState {
  bool operationRunning = false;  // a command (page operation) is running below this tick
  bool channelInUse = false;      // the channel-in-use token is held
};

// The runtime of the session: the one channel with its progress display, the host, the
// settings and the clock, the event loop with the command queue, the 600 ms tick and the
// channel-in-use token. The pages, actions and interfaces of the parts are the session's
// (CSession), which builds on it. Everything but Post() runs on the thread that made it.
class CSessionRuntime {
 public:
  static constexpr zeldra::IClock::Duration kTickPeriod{600};
  // How long a channel transfer of the run without windows may go without progress before it
  // is aborted (nobody is there to press Cancel); the windowed program keeps its Cancel.
  static constexpr zeldra::IClock::Duration kConsoleStallLimit{30000};
  // Notification number the channel is opened with (the former WM_USER+2).
  static constexpr unsigned kChannelNotification = 1026;

  CSessionRuntime(IHost& host, CGlobalSettings& settings, zeldra::IClock& clock);
  virtual ~CSessionRuntime();
  CSessionRuntime(const CSessionRuntime&) = delete;
  CSessionRuntime& operator=(const CSessionRuntime&) = delete;

  IHost& Host() { return host_; }
  CGlobalSettings& Settings() { return settings_; }
  zeldra::IClock& Clock() { return clock_; }
  CPcos& Channel() { return channel_; }
  CChannelToken& Token() { return token_; }
  CEventLoop& Loop() { return loop_; }
  CBusyDisplay& Busy() { return busy_; }
  // The library's notices and questions as the host shows them.
  zeldra::INoticeSink& NoticeSink() { return noticeSink_; }

  // Posted calls and commands ------------------------------------------------------------------
  // Queues a call for the session's thread; any thread. Runs at the next delivery.
  void Post(std::function<void()> call) { loop_.Post(std::move(call)); }
  // Queues a command (a button press, a command-line action): commands run one at a time in
  // the order posted. A command posted while another one runs (from inside its event pump) is
  // dropped with a log line naming `what`: nothing the user pressed during a long operation
  // starts minutes later, after it.
  void PostCommand(std::function<void()> command, const std::string& what = {});
  // Whether a command is running (below the current event pump, when called from one).
  bool OperationRunning() const { return commandRunning_; }
  // Busy as the close checks and the pages see it: a command runs, the token is held or the
  // channel is inside an exchange.
  bool IsBusy();
  // Drops the queued commands (closing).
  void DropCommands() { commands_.clear(); }
  // Pumps and pauses until every posted command has run.
  void RunUntilIdle();

  // The stall limit of the channel's progress (0: none; the run without windows sets
  // kConsoleStallLimit) and the channel's progress step as the channel calls it.
  void SetStallLimit(zeldra::IClock::Duration limit);
  bool StepChannelProgress(int position, const char* activity);

  // Status timer ----------------------------------------------------------------------------
  // Adds a handler for as long as the handle lives; handlers run in the order added. One that
  // `exchangesFrames` is skipped while an operation runs or the token is held.
  CSubscription AddTickHandler(std::function<void(const TickState&)> handler, bool exchangesFrames);
  // One beat. A beat entered again through a nested event pump returns at once.
  void Tick();
  int TickCount() const { return ticks_; }

  // Channel notifications: the PLC state code of each state notification, in order, for as
  // long as the handle lives.
  CSubscription AddPlcStateHandler(std::function<void(int state)> handler);
  int LastPlcState() const { return lastPlcState_; }

 protected:
  // Before and after each command: the busy state changed.
  virtual void CommandStateChanged() {}
  // Detaches and closes the channel (its worker joined): nothing is posted any more. Called
  // again by the destructor without effect.
  void ShutDownChannel();

  IHost& host_;
  CGlobalSettings& settings_;
  zeldra::IClock& clock_;
  CEventLoop loop_;
  CChannelToken token_;
  CPcos channel_;

 private:
  class ProgressAdapter;
  void RunCommands();
  void OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam);

  CBusyDisplay busy_;
  CHostNoticeSink noticeSink_;
  std::unique_ptr<ProgressAdapter> progress_;
  bool channelShutDown_ = false;

  std::deque<std::function<void()>> commands_;
  bool commandRunning_ = false;

  CSubscriberList<const TickState&> tickHandlers_;
  bool inTick_ = false;
  int ticks_ = 0;
  CSubscriberList<int> stateHandlers_;
  int lastPlcState_ = 0;
};

}  // namespace transfer
