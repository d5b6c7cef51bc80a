#include "transfer/session/session.h"

#include <algorithm>

#include "transfer/common/text.h"

namespace transfer {

CSession::CSession(IHost& host, CGlobalSettings& settings, StartupValues startup,
                   zeldra::IClock& clock)
    : CSessionRuntime(host, settings, clock), startup_(std::move(startup)) {
  recordState_ = AddPlcStateHandler([this](int state) { connection_.plcState = state; });
}

CSession::~CSession() {
  // The channel goes before the pages: no notification reaches a page being destroyed.
  ShutDownChannel();
  pages_.clear();
}

CSession::InitResult CSession::Initialise() {
  InitResult r;
  host_.Append(settings_.LogTextBeforeLoad());
  // Taken before Load, which may change RootPath, so that the check afterwards has the old value.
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
  // A loop of its own, so all pages exist before the first gets its settings and may look up
  // another through Page().
  for (auto& page : pages_) page->ApplySettings(settings_);
  RefreshPages();
  return r;
}

void CSession::ShowIdleStatus() {
  host_.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusDriveParameter, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusTransferList, kIdleStatusText, kColourWhite);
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
    // Posted only after the message has returned, so a host that pumps events while showing it
    // cannot start the connection underneath.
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
      // Queued behind the connect, so it starts after that has returned; the connection's result
      // is not checked here.
      PostCommand([this] {
        if (transferListService_ != nullptr) transferListService_->Start();
      });
    }
  }
}

// Each step is posted as a command and waited for, so pages see the busy state as with a button
// press. The lambdas may refer to locals such as `rc` because RunUntilIdle returns only when no
// command is left to write to them.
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
    // An option given with an empty value still runs its action.
    if (!value || !action.run) continue;
    int rc = 0;
    PostCommand([this, &action, &value, &rc] { rc = action.run(*this, *value); });
    RunUntilIdle();
    if (rc != 0) return kExitFailure;
  }
  if (auto list =
          PlanTransferList(settings_, startup_.txlFile, startup_.txlStart, startup_.txlClose)) {
    // A list file named without the start option runs nothing and is no failure.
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
  SetStallLimit(kConsoleStallLimit);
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
  // Questions answer No on the console: a declined close goes on without the channel's wait.
  FinishClose(ConfirmClose(nullptr, nullptr));
  return exitCode_;
}

bool CSession::ConfirmClose(std::function<void(bool)> setVisible, std::function<void()> stopTimer) {
  closeHooks_ = MakeCloseHooks(std::move(setVisible), std::move(stopTimer));
  IBootProjectState* boot = BootProject();
  bool downloadInProgress = boot != nullptr && boot->DownloadInProgress();
  const bool confirmed =
      CCloseCheck(host_, settings_, clock_, closeHooks_).Confirm(downloadInProgress);
  if (boot != nullptr) boot->SetDownloadInProgress(downloadInProgress);
  return confirmed;
}

void CSession::FinishClose(bool waitForChannel) {
  CloseHooks hooks = closeHooks_;
  if (!waitForChannel) hooks.channelBusy = nullptr;
  const bool useUserFile = settings_.UseSETfile;
  if (transferListService_ != nullptr && transferListService_->SkipsUserFileAtClose())
    settings_.UseSETfile = false;
  CCloseCheck(host_, settings_, clock_, std::move(hooks)).Finish();
  settings_.UseSETfile = useUserFile;
}

CloseHooks CSession::MakeCloseHooks(std::function<void(bool)> setVisible,
                                    std::function<void()> stopTimer) {
  CloseHooks hooks;
  // Unlike IsBusy(), a running command alone does not count here. The hooks capture `this` and
  // must not outlive the session.
  hooks.channelBusy = [this] { return token_.IsHeld() || channel_.IsBusy() != 0; };
  hooks.requestStop = [this] { channel_.RequestStop(); };
  hooks.setVisible = std::move(setVisible);
  hooks.closeChannel = [this] { channel_.CloseChannel(); };
  hooks.stopTimer = std::move(stopTimer);
  return hooks;
}

}  // namespace transfer
