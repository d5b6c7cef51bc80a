#pragma once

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
#include "transfer/session/runtime.h"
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
  // A list or multi-device run: a connection keeps the log instead of emptying it.
  virtual void SetKeepLog(bool /*keep*/) {}
  virtual bool KeepsLog() const { return false; }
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
  // A list run with close-after-run ended: the close writes no user file.
  virtual bool SkipsUserFileAtClose() const { return false; }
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

// The session of the program, apart from any widget. On its runtime (the one channel, the
// settings, the host, the clock, the event loop with the command queue, the 600 ms tick, the
// channel-in-use token) it keeps the registry of the parts: the pages' logic, the interfaces
// the parts provide each other, the connection record and its events, the command-line
// actions and the exit code.
// The main window is a view of it; without windows the console host runs the same session.
// Everything but Post() runs on the thread that made the session.
class CSession : public CSessionRuntime {
 public:
  CSession(IHost& host, CGlobalSettings& settings, StartupValues startup, zeldra::IClock& clock);
  ~CSession() override;
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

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
  CSubscription ProvideFieldbusConfiguration(IFieldbusConfiguration& fieldbus) {
    return fieldbus_.Provide(fieldbus);
  }
  IFieldbusConfiguration* FieldbusConfiguration() { return fieldbus_.Get(); }
  CSubscription ProvideCompactDriveListSteps(ICompactDriveListSteps& steps) {
    return compactListSteps_.Provide(steps);
  }
  ICompactDriveListSteps* CompactDriveListSteps() { return compactListSteps_.Get(); }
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

  void SetExitCode(int code) { exitCode_ = code; }
  int ExitCode() const { return exitCode_; }

  // Close ---------------------------------------------------------------------------------------
  // The close checks' view of the session; `setVisible` and `stopTimer` come from the window.
  CloseHooks MakeCloseHooks(std::function<void(bool)> setVisible, std::function<void()> stopTimer);
  // The close of the program, one sequence for the window and the console. ConfirmClose asks
  // the close questions (false: the program stays open); FinishClose then waits for a busy
  // channel (unless `waitForChannel` is false), closes it, stops the timer and writes the user
  // file when UseSETfile is set - not after a list run that closes the program, whose
  // UseSETfile setting is left as it was.
  bool ConfirmClose(std::function<void(bool)> setVisible, std::function<void()> stopTimer);
  void FinishClose(bool waitForChannel = true);

 protected:
  // The pages show the busy state of a command and the main window its buttons.
  void CommandStateChanged() override {
    RefreshPages();
    MainStateChanged();
  }

 private:
  int RunConsoleActions();

  StartupValues startup_;
  CloseHooks closeHooks_;  // of the close ConfirmClose began
  // First of the state handlers: the record knows the state before anyone is told.
  CSubscription recordState_;
  std::vector<std::unique_ptr<CPageLogic>> pages_;
  ConnectionRecord connection_;
  CConnectionEvents connectionEvents_;
  CProvided<IDriveTarget> driveTarget_;
  CProvided<IBootProjectState> bootProject_;
  CProvided<IFieldbusConfiguration> fieldbus_;
  CProvided<ICompactDriveListSteps> compactListSteps_;
  CProvided<IPlcErrors> plcErrors_;
  IConnectionService* connectionService_ = nullptr;
  ITransferListService* transferListService_ = nullptr;
  MainWindowState main_;
  std::function<void()> mainListener_;
  std::vector<ActionOption> actionOptions_;
  int exitCode_ = kExitOk;
};

// Tells the connecting part whether its connections keep the log (a list or multi-device run).
inline void KeepLog(CSession& session, bool keep) {
  if (IConnectionService* connection = session.ConnectionService()) connection->SetKeepLog(keep);
}

}  // namespace transfer
