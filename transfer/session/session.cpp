#include "transfer/session/session.h"

#include <algorithm>

#include "transfer/common/stall_watch.h"
#include "transfer/common/text.h"

namespace transfer {

// The channel's progress interface: the busy display in the main status field. With a stall
// limit (the run without windows, where nobody can press Cancel) a transfer that has made no
// progress for that long is aborted and the log names what stalled.
class CSession::ProgressAdapter : public CPcos::CProgressCallback {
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

CSession::CSession(IHost& host, CGlobalSettings& settings, StartupValues startup,
                   zeldra::IClock& clock)
    : host_(host),
      settings_(settings),
      startup_(std::move(startup)),
      clock_(clock),
      loop_(clock),
      busy_(host, clock),
      noticeSink_(host, [this](std::function<void()> call) { Post(std::move(call)); }),
      channel_(&clock) {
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

CSession::~CSession() {
  channel_.SetEventPump(nullptr);
  channel_.ClearProgressCallback();
  // The worker may still be inside the sink with a copy of it: the channel is closed (and its
  // worker joined) before the sink goes, so nothing is posted to a session being destroyed.
  channel_.CloseChannel();
  channel_.SetNotificationSink(nullptr);
  pages_.clear();
  zeldra::SetNoticeSink(nullptr);
  if (ProcessHost() == &host_) SetProcessHost(nullptr);
  host_.SetEventLoop(nullptr);
}

CSession::InitResult CSession::Initialise() {
  InitResult r;
  host_.Append(settings_.LogTextBeforeLoad());
  const std::string rootBefore = settings_.RootPath;
  host_.AppendLine(settings_.Load(startup_.iniPath, startup_.setPath));
  host_.Append(settings_.CheckRootPathChange(rootBefore));

  r.caption = WindowCaption(settings_);
  host_.SetApplicationName(r.caption);

  r.selector = FillPathSelector(settings_);
  main_.selector = r.selector;
  main_.pathText = r.selector.text;
  r.pages = ChoosePages(settings_);

  pages_.clear();
  for (const PageEntry& entry : RegisteredPages()) {
    if (!entry.make) continue;
    pages_.push_back(entry.make(PageContext{host_, *this}));
  }
  for (auto& page : pages_) page->ApplySettings(settings_);
  RefreshPages();
  return r;
}

void CSession::ShowIdleStatus() {
  host_.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusDriveParameter, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusTransferList, kIdleStatusText, kColourWhite);
}

void CSession::SetStallLimit(zeldra::IClock::Duration limit) { progress_->SetStallLimit(limit); }

bool CSession::StepChannelProgress(int position, const char* activity) {
  return progress_->StepProgress(position, activity);
}

CPageLogic* CSession::Page(PageId id) {
  for (auto& page : pages_) {
    if (page->Id() == id) return page.get();
  }
  return nullptr;
}

void CSession::RefreshPages() {
  const bool busy = IsBusy();
  for (auto& page : pages_) {
    page->UpdateControls(connection_, busy);
    page->Changed();
  }
}

void CSession::PostCommand(std::function<void()> command, const std::string& what) {
  if (commandRunning_) {
    host_.AppendLine("busy, command ignored" + (what.empty() ? std::string() : ": " + what) +
                     " (another operation is running)");
    return;
  }
  commands_.push_back(std::move(command));
  Post([this] { RunCommands(); });
}

void CSession::RunCommands() {
  // Reached from the event pump of a running command: that command's loop below picks the
  // queued ones up once it has returned.
  if (commandRunning_) return;
  while (!commands_.empty()) {
    std::function<void()> command = std::move(commands_.front());
    commands_.pop_front();
    commandRunning_ = true;
    progress_->Arm();
    RefreshPages();
    MainStateChanged();
    command();
    commandRunning_ = false;
    RefreshPages();
    MainStateChanged();
  }
}

bool CSession::IsBusy() { return commandRunning_ || token_.IsHeld() || channel_.IsBusy() != 0; }

CSubscription CSession::AddTickHandler(std::function<void(const TickState&)> handler,
                                       bool exchangesFrames) {
  if (!exchangesFrames) return tickHandlers_.Subscribe(std::move(handler));
  // Work that would exchange frames waits for a beat on which nobody else uses the channel.
  return tickHandlers_.Subscribe([this, run = std::move(handler)](const TickState& state) {
    if (!commandRunning_ && !token_.IsHeld()) run(state);
  });
}

void CSession::Tick() {
  if (inTick_) return;
  inTick_ = true;
  ++ticks_;
  tickHandlers_.Notify(TickState{commandRunning_, token_.IsHeld()});
  inTick_ = false;
}

CSubscription CSession::AddPlcStateHandler(std::function<void(int)> handler) {
  return stateHandlers_.Subscribe(std::move(handler));
}

void CSession::OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message != kChannelNotification || wParam != 1) return;
  lastPlcState_ = static_cast<int>(lParam);
  connection_.plcState = lastPlcState_;
  stateHandlers_.Notify(lastPlcState_);
}

void CSession::PostConnectButton() {
  PostCommand(
      [this] {
        if (connectionService_ != nullptr) connectionService_->ConnectButton(main_.pathText);
      },
      main_.connectText);
}

std::optional<std::string> CSession::ActionValue(const std::string& name) const {
  const std::string key = ToLowerAscii(name);
  // A later option of the same name replaces an earlier one.
  for (auto it = actionOptions_.rbegin(); it != actionOptions_.rend(); ++it) {
    if (it->name == key) return it->value;
  }
  return std::nullopt;
}

void CSession::RunCommandLineActions() {
  if (auto plan = PlanAutoConnect(startup_.connectIndex, settings_.CommPathes)) {
    if (plan->connect) {
      main_.pathText = plan->path;
      MainStateChanged();
    }
    host_.Information(plan->message);
    if (plan->connect) {
      const std::string path = plan->path;
      PostCommand([this, path] {
        if (connectionService_ != nullptr) connectionService_->Connect(path);
      });
    }
  }
  if (auto list =
          PlanTransferList(settings_, startup_.txlFile, startup_.txlStart, startup_.txlClose)) {
    main_.activePage = PageId::TransferList;
    MainStateChanged();
    if (transferListService_ != nullptr) {
      transferListService_->Prepare(list->file, list->closeAfterRun);
    }
    if (list->start) {
      PostCommand([this] {
        if (transferListService_ != nullptr) transferListService_->Start();
      });
    }
  }
}

void CSession::RunUntilIdle() {
  // Posted calls run in order; the loop pauses on the clock while nothing is queued.
  for (;;) {
    host_.PumpEvents();
    if (commands_.empty() && loop_.Empty() && !commandRunning_) return;
    if (loop_.Empty()) host_.WaitEvents(CEventLoop::kIdlePause);
  }
}

int CSession::RunConsoleActions() {
  bool connected = false;
  if (auto plan = PlanAutoConnect(startup_.connectIndex, settings_.CommPathes)) {
    if (plan->connect) main_.pathText = plan->path;
    host_.Information(plan->message);
    if (!plan->connect) return kExitFailure;
    if (connectionService_ == nullptr) {
      host_.Error("no connection: this program was built without the connection");
      return kExitFailure;
    }
    int rc = 0;
    const std::string path = plan->path;
    PostCommand([this, path, &rc] { rc = connectionService_->Connect(path); });
    RunUntilIdle();
    if (rc != 0) return kExitFailure;
    connected = true;
  }
  for (const ActionEntry& action : RegisteredActions()) {
    const auto value = ActionValue(action.name);
    if (!value || !action.run) continue;
    int rc = 0;
    PostCommand([this, &action, &value, &rc] { rc = action.run(*this, *value); });
    RunUntilIdle();
    if (rc != 0) return kExitFailure;
  }
  if (auto list =
          PlanTransferList(settings_, startup_.txlFile, startup_.txlStart, startup_.txlClose)) {
    if (list->start) {
      if (transferListService_ == nullptr) {
        host_.Error("no transfer list run: this program was built without it");
        return kExitFailure;
      }
      transferListService_->Prepare(list->file, list->closeAfterRun);
      int rc = 0;
      PostCommand([this, &rc] { rc = transferListService_->Start(); });
      RunUntilIdle();
      if (rc != 0) return kExitFailure;
    }
  } else if (startup_.txlStart && !startup_.txlFile.empty()) {
    // No script may read a skipped run as success.
    host_.Error("transfer list not run: the page is hidden (HidePageTransferList=1)");
    return kExitFailure;
  }
  (void)connected;
  return kExitOk;
}

int CSession::RunWithoutWindow() {
  Initialise();
  ShowIdleStatus();
  // The status timer beats from the event loop: whenever an operation pumps events and while
  // the run waits.
  loop_.SetTimer(kTickPeriod, [this] { Tick(); });
  progress_->SetStallLimit(kConsoleStallLimit);
  const int rc = RunConsoleActions();
  if (rc != kExitOk) SetExitCode(rc);
  // A last beat of the timer notices a link lost during the actions.
  Tick();
  RunUntilIdle();
  if (connectionService_ != nullptr && connection_.connected) {
    PostCommand([this] { connectionService_->Disconnect(); });
    RunUntilIdle();
  }
  loop_.SetTimer(kTickPeriod, nullptr);
  // Questions answer No on the console: the close check then only waits for the channel.
  bool downloading = false;
  const bool useUserFile = settings_.UseSETfile;
  if (skipUserFile) settings_.UseSETfile = false;
  CloseHooks hooks = MakeCloseHooks(nullptr, nullptr);
  CCloseCheck close(host_, settings_, clock_, hooks);
  if (!close.Run(downloading)) {
    CloseHooks forced = hooks;
    forced.channelBusy = nullptr;
    CCloseCheck(host_, settings_, clock_, forced).Run(downloading);
  }
  settings_.UseSETfile = useUserFile;
  return exitCode_;
}

CloseHooks CSession::MakeCloseHooks(std::function<void(bool)> setVisible,
                                    std::function<void()> stopTimer) {
  CloseHooks hooks;
  hooks.channelBusy = [this] { return token_.IsHeld() || channel_.IsBusy() != 0; };
  hooks.requestStop = [this] { channel_.RequestStop(); };
  hooks.setVisible = std::move(setVisible);
  hooks.closeChannel = [this] { channel_.CloseChannel(); };
  hooks.stopTimer = std::move(stopTimer);
  return hooks;
}

}  // namespace transfer
