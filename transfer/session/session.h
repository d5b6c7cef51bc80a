#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/common/channel_token.h"
#include "transfer/session/actions.h"
#include "transfer/session/connection_record.h"
#include "transfer/session/main_window_model.h"
#include "transfer/session/page.h"
#include "transfer/session/part_interfaces.h"
#include "transfer/session/subscription.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/busy_display.h"
#include "transfer/ui/close_check.h"
#include "transfer/ui/event_loop.h"
#include "transfer/ui/host.h"
#include "transfer/ui/notice_sink.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace transfer {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// The connection of the device area, provided by the part that connects (the PLC part).
class IConnectionService {
 public:
  virtual ~IConnectionService() = default;
  // Connects to `path` as the connect button does; 0 when connected.
  virtual int Connect(const std::string& path) = 0;
  // The connect button: connects to `path` when not connected, else disconnects.
  virtual void ConnectButton(const std::string& path) = 0;
  // Ends a connection that is still up, as the program does before it closes.
  virtual void Disconnect() = 0;
};

// The transfer list run of the command line, provided by the transfer-list part.
class ITransferListService {
 public:
  virtual ~ITransferListService() = default;
  // Puts the list file into the page and sets its close-after-run flag.
  virtual void Prepare(const std::string& file, bool closeAfterRun) = 0;
  // Runs the list as the start button does; 0 when it ran without a failure.
  virtual int Start() = 0;
  // The boot project page's "multiple devices" download of `file` (with its retain data when
  // `retain`): 0 when every chosen device took it; 1 without a run over several devices.
  virtual int DownloadMultiple(const std::string& /*file*/, bool /*retain*/) { return 1; }
};

// What the main window shows outside the pages: the connect button, the path and the wish to
// see the log or a page. The view shows it whenever the session reports a change.
struct MainWindowState {
  std::string connectText = "Connect";
  bool connectEnabled = true;
  PathSelectorModel selector;
  std::string pathText;              // the path selector's current text
  bool showDetails = false;          // the log area is to be shown
  std::optional<PageId> activePage;  // a page to bring to the front
  std::string deviceInfo;            // "Device Info" field; empty: hidden
  bool closeRequested = false;       // the program is to close (a list run's txlclose)
};

// One beat of the status timer as its handlers see it.
struct TickState {
  bool operationRunning = false;  // a command (page operation) is running below this tick
  bool channelInUse = false;      // the channel-in-use token is held
};

// The session of the program, apart from any widget: the one channel, the settings, the host,
// the clock, the event loop with the command queue, the 600 ms tick, the channel-in-use
// token, the pages' logic, the connection record, the command-line actions and the exit code.
// The main window is a view of it; without windows the console host runs the same session.
// Everything but Post() runs on the thread that made the session.
class CSession {
 public:
  static constexpr zeldra::IClock::Duration kTickPeriod{600};
  // How long a channel transfer of the run without windows may go without progress before it
  // is aborted (nobody is there to press Cancel); the windowed program keeps its Cancel.
  static constexpr zeldra::IClock::Duration kConsoleStallLimit{30000};
  // Notification number the channel is opened with (the former WM_USER+2).
  static constexpr unsigned kChannelNotification = 1026;

  CSession(IHost& host, CGlobalSettings& settings, StartupValues startup, zeldra::IClock& clock);
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  IHost& Host() { return host_; }
  CGlobalSettings& Settings() { return settings_; }
  zeldra::IClock& Clock() { return clock_; }
  CPcos& Channel() { return channel_; }
  CChannelToken& Token() { return token_; }
  CEventLoop& Loop() { return loop_; }
  CBusyDisplay& Busy() { return busy_; }
  // The library's notices and questions as the host shows them.
  zeldra::INoticeSink& NoticeSink() { return noticeSink_; }
  const StartupValues& Startup() const { return startup_; }

  // Start-up ---------------------------------------------------------------------------------
  struct InitResult {
    std::string caption;
    PathSelectorModel selector;
    std::vector<PageId> pages;  // the pages the settings show, in sheet order
  };
  // Logs HOME and ROOT, loads the settings and logs the loader's text and the root-path
  // messages, sets the caption and application name, fills the path selector, makes the
  // logic of every registered page and applies the settings to each.
  InitResult Initialise();
  // The main status field and those of the "Drive Parameter Set" and "Transfer List" pages
  // show " --- " on white.
  void ShowIdleStatus();

  // Pages ------------------------------------------------------------------------------------
  CPageLogic* Page(PageId id);
  template <class T>
  T* PageAs(PageId id) {
    return dynamic_cast<T*>(Page(id));
  }
  const std::vector<std::unique_ptr<CPageLogic>>& Pages() const { return pages_; }
  // Tells every page the record and busy state again (after a command, a connection change).
  void RefreshPages();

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

  // The stall limit of the channel's progress (0: none; RunWithoutWindow sets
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

  // Connection -------------------------------------------------------------------------------
  ConnectionRecord& Connection() { return connection_; }
  // The events of the connection, told by the part that connects.
  CConnectionEvents& ConnectionEvents() { return connectionEvents_; }

  // The interfaces the parts provide each other: a provider keeps the handle as long as it
  // offers the interface; nullptr while no part provides it.
  CSubscription ProvideDriveTarget(IDriveTarget& target) { return driveTarget_.Provide(target); }
  IDriveTarget* DriveTarget() { return driveTarget_.Get(); }
  CSubscription ProvideBootProject(IBootProjectState& boot) { return bootProject_.Provide(boot); }
  IBootProjectState* BootProject() { return bootProject_.Get(); }
  CSubscription ProvidePlcErrors(IPlcErrors& errors) { return plcErrors_.Provide(errors); }
  IPlcErrors* PlcErrors() { return plcErrors_.Get(); }
  void SetConnectionService(IConnectionService* service) { connectionService_ = service; }
  IConnectionService* ConnectionService() { return connectionService_; }
  void SetTransferListService(ITransferListService* service) { transferListService_ = service; }
  ITransferListService* TransferListService() { return transferListService_; }

  // Main window state --------------------------------------------------------------------------
  MainWindowState& MainState() { return main_; }
  void SetMainStateListener(std::function<void()> listener) { mainListener_ = std::move(listener); }
  void MainStateChanged() {
    if (mainListener_) mainListener_();
  }
  // Asks the main window to close once the running command has returned (the run without
  // windows closes at its end anyway).
  void RequestClose() {
    main_.closeRequested = true;
    MainStateChanged();
  }
  // The connect button of the device area, posted as a command.
  void PostConnectButton();

  // Command line -----------------------------------------------------------------------------
  // The "name=value" options of the command line; ActionValue finds one by name (any case).
  void SetActionOptions(std::vector<ActionOption> options) { actionOptions_ = std::move(options); }
  std::optional<std::string> ActionValue(const std::string& name) const;
  // The windowed program's actions: the connection message and posted connect, then the
  // transfer list made ready and its start posted.
  void RunCommandLineActions();
  // The run without windows: initialises, runs the connection, the registered actions and the
  // transfer list in their order (the first failure ends the run), gives the timer a last beat,
  // disconnects, closes as the main window does and answers the exit code.
  int RunWithoutWindow();
  // Pumps and pauses until every posted command has run.
  void RunUntilIdle();

  void SetExitCode(int code) { exitCode_ = code; }
  int ExitCode() const { return exitCode_; }

  // Flags the close checks and the connection read.
  bool bootDownloadInProgress = false;  // set by the boot project page while a download runs
  bool keepLog = false;                 // a list or multi-device run: a connection keeps the log
  bool skipUserFile = false;            // a list run with close-after-run: no user file at close

  // Close ---------------------------------------------------------------------------------------
  // The close checks' view of the session; `setVisible` and `stopTimer` come from the window.
  CloseHooks MakeCloseHooks(std::function<void(bool)> setVisible, std::function<void()> stopTimer);

 private:
  class ProgressAdapter;
  void RunCommands();
  void OnChannelNotification(unsigned message, uintptr_t wParam, intptr_t lParam);
  int RunConsoleActions();

  IHost& host_;
  CGlobalSettings& settings_;
  StartupValues startup_;
  zeldra::IClock& clock_;
  CEventLoop loop_;
  CBusyDisplay busy_;
  CHostNoticeSink noticeSink_;
  std::unique_ptr<ProgressAdapter> progress_;
  CChannelToken token_;
  CPcos channel_;

  std::vector<std::unique_ptr<CPageLogic>> pages_;
  std::deque<std::function<void()>> commands_;
  bool commandRunning_ = false;

  CSubscriberList<const TickState&> tickHandlers_;
  bool inTick_ = false;
  int ticks_ = 0;
  CSubscriberList<int> stateHandlers_;
  int lastPlcState_ = 0;

  ConnectionRecord connection_;
  CConnectionEvents connectionEvents_;
  CProvided<IDriveTarget> driveTarget_;
  CProvided<IBootProjectState> bootProject_;
  CProvided<IPlcErrors> plcErrors_;
  IConnectionService* connectionService_ = nullptr;
  ITransferListService* transferListService_ = nullptr;
  MainWindowState main_;
  std::function<void()> mainListener_;
  std::vector<ActionOption> actionOptions_;
  int exitCode_ = kExitOk;
};

}  // namespace transfer
