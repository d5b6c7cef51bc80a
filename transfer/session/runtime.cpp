#include "transfer/session/runtime.h"

#include "transfer/common/stall_watch.h"

namespace transfer {

// The channel's progress interface: the busy display in the main status field. With a stall
// limit (the run without windows, where nobody can press Cancel) a transfer that has made no
// progress for that long is aborted and the log names what stalled.
class CSessionRuntime::ProgressAdapter : public CPcos::CProgressCallback {
 public:
  ProgressAdapter(CBusyDisplay& busy, IHost& host, const CPcos& channel, zeldra::IClock& clock)
      : busy_(busy), host_(host), watch_(channel, clock) {}
  void BeginProgress(int) override {
    busy_.Reset();
    Arm();
  }
  bool StepProgress(int, const char* activity) override {
    const std::string what = activity != nullptr ? activity : "";
    busy_.Step(what);
    // A service that reports steps without a begin (the removal) starts its own watch.
    if (what != activity_) {
      activity_ = what;
      watch_.Arm();
    }
    if (watch_.Step()) return true;
    host_.AppendLine((what.empty() ? std::string("transfer") : what) +
                     " aborted: no progress for " + std::to_string(watch_.Limit().count() / 1000) +
                     " s (the PLC stays busy or sends no data)");
    watch_.Arm();
    return false;
  }
  void EndProgress() override {}
  // Starts the watch anew: a transfer, a command.
  void Arm() {
    activity_.clear();
    watch_.Arm();
  }
  void SetStallLimit(zeldra::IClock::Duration limit) { watch_.SetLimit(limit); }

 private:
  CBusyDisplay& busy_;
  IHost& host_;
  CStallWatch watch_;
  std::string activity_;
};

CSessionRuntime::CSessionRuntime(IHost& host, CGlobalSettings& settings, zeldra::IClock& clock)
    : host_(host),
      settings_(settings),
      clock_(clock),
      loop_(clock),
      channel_(&clock),
      busy_(host, clock),
      noticeSink_(host, [this](std::function<void()> call) { Post(std::move(call)); }) {
  progress_ = std::make_unique<ProgressAdapter>(busy_, host, channel_, clock);
  host_.SetEventLoop(&loop_);
  SetProcessHost(&host_, [this](std::function<void()> call) { Post(std::move(call)); });
  zeldra::SetNoticeSink(&noticeSink_);
  channel_.SetNotificationSink([this](unsigned message, uintptr_t wParam, intptr_t lParam) {
    Post([this, message, wParam, lParam] { OnChannelNotification(message, wParam, lParam); });
  });
  channel_.SetEventPump([this] { return host_.PumpEvents(); });
  channel_.SetProgressCallback(*progress_);
}

void CSessionRuntime::ShutDownChannel() {
  if (channelShutDown_) return;
  channelShutDown_ = true;
  channel_.SetEventPump(nullptr);
  channel_.ClearProgressCallback();
  // The worker may still be inside the sink with a copy of it: the channel is closed (and its
  // worker joined) before the sink goes, so nothing is posted to a session being destroyed.
  channel_.CloseChannel();
  channel_.SetNotificationSink(nullptr);
}

CSessionRuntime::~CSessionRuntime() {
  ShutDownChannel();
  zeldra::SetNoticeSink(nullptr);
  if (ProcessHost() == &host_) SetProcessHost(nullptr);
  host_.SetEventLoop(nullptr);
}

void CSessionRuntime::SetStallLimit(zeldra::IClock::Duration limit) {
  progress_->SetStallLimit(limit);
}

bool CSessionRuntime::StepChannelProgress(int position, const char* activity) {
  return progress_->StepProgress(position, activity);
}

void CSessionRuntime::PostCommand(std::function<void()> command, const std::string& what) {
  if (commandRunning_) {
    host_.AppendLine("busy, command ignored" + (what.empty() ? std::string() : ": " + what) +
                     " (another operation is running)");
    return;
  }
  commands_.push_back(std::move(command));
  Post([this] { RunCommands(); });
}

void CSessionRuntime::RunCommands() {
  // Reached from the event pump of a running command: that command's loop below picks the
  // queued ones up once it has returned.
  if (commandRunning_) return;
  while (!commands_.empty()) {
    std::function<void()> command = std::move(commands_.front());
    commands_.pop_front();
    commandRunning_ = true;
    progress_->Arm();
    CommandStateChanged();
    command();
    commandRunning_ = false;
    CommandStateChanged();
  }
}

bool CSessionRuntime::IsBusy() {
  return commandRunning_ || token_.IsHeld() || channel_.IsBusy() != 0;
}

CSubscription CSessionRuntime::AddTickHandler(std::function<void(const TickState&)> handler,
                                              bool exchangesFrames) {
  if (!exchangesFrames) return tickHandlers_.Subscribe(std::move(handler));
  // Work that would exchange frames waits for a beat on which nobody else uses the channel.
  return tickHandlers_.Subscribe([this, run = std::move(handler)](const TickState& state) {
    if (!commandRunning_ && !token_.IsHeld()) run(state);
  });
}

void CSessionRuntime::Tick() {
  if (inTick_) return;
  inTick_ = true;
  ++ticks_;
  tickHandlers_.Notify(TickState{commandRunning_, token_.IsHeld()});
  inTick_ = false;
}

CSubscription CSessionRuntime::AddPlcStateHandler(std::function<void(int)> handler) {
  return stateHandlers_.Subscribe(std::move(handler));
}

void CSessionRuntime::OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message != kChannelNotification || wParam != 1) return;
  lastPlcState_ = static_cast<int>(lParam);
  stateHandlers_.Notify(lastPlcState_);
}

void CSessionRuntime::RunUntilIdle() {
  // Posted calls run in order; the loop pauses on the clock while nothing is queued.
  for (;;) {
    host_.PumpEvents();
    if (commands_.empty() && loop_.Empty() && !commandRunning_) return;
    if (loop_.Empty()) host_.WaitEvents(CEventLoop::kIdlePause);
  }
}

}  // namespace transfer
