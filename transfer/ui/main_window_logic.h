#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"

namespace transfer {

// The pages of the main window's property sheet.
enum class PageId {
  Identification,
  DriveParameter,
  Bootproject,
  FieldBus,
  FlashFiles,
  WatchList,
  TransferList,
  Tools,
};

// Tab caption of a page ("Identification", "Drive Parameter Set", ...).
const char* PageCaption(PageId page);

// The pages the settings show, in the order they are added: "Identification" first (last
// when PlaceIdentPageToRight), then the pages not hidden, then "Tools" when external tools
// are listed.
std::vector<PageId> ChoosePages(const CGlobalSettings& settings);

// The four communication paths offered when the settings list none.
extern const char* const kSamplePaths[4];

// A communication path cut to its first three ':'-separated fields (device, link parameters,
// driver), or unchanged when it has fewer than three ':'.
std::string CutToThreeFields(const std::string& path);

// What the path selector of the device area shows.
struct PathSelectorModel {
  bool textField = false;            // plain text field with the "#" button (grouped paths)
  std::vector<std::string> entries;  // drop-down entries, three fields each
  std::string text;                  // selected entry or text-field contents
};

// Fills the selector from the communication paths (three fields each, trimmed); an empty
// list gets the four samples, which are added to the settings' list too (and so written to
// the user file at exit).
PathSelectorModel FillPathSelector(CGlobalSettings& settings);

// How the settings set up the controls of the pages. Texts as the pages show them.
struct PageControlState {
  // Identification
  std::string identDeviceType = "unknown ..";
  // Drive Parameter Set
  std::string driveTypeVersion = "LC-TYP=?? PT-VER=??";  // hidden
  bool driveUploadVisible = true;
  std::string driveDefaultsText = "load defaults before download";
  bool driveDefaultsVisible = false;
  bool driveDefaultsChecked = false;
  std::string driveKeepText = "keep unused data sets after download";
  bool driveKeepVisible = false;
  bool driveKeepChecked = false;
  bool driveCompareVisible = false;
  // PLC Bootproject
  bool bootUploadVisible = false;
  std::string bootRetainText = "remanent memory   %MD";
  bool bootRetainVisible = false;
  bool bootRetainChecked = false;
  bool bootRetainEnabled = true;
  std::string bootRetainModeText;  // empty = label hidden
  std::string bootRetainStart;
  std::string bootRetainEnd;
  bool bootDownloadVisible = true;
  std::string bootRemoveText = "Remove Bootproject";
  bool bootRemoveVisible = false;
  std::string bootMultipleText = "multiple devices";
  bool bootMultipleVisible = false;
  bool bootStartStopVisible = false;
  // Transfer List
  std::string listStartText = "Start";
  std::string listEditText = "Edit Transfer List ";
  std::string listReportsText = "Show Transfer Reports";
  bool listReportsVisible = true;
  bool listStopOnErrorChecked = false;
  // main window
  std::string connectText = "Connect";
};

// Derives the page controls from the settings. A retain restriction other than 0 forces
// SetUpDownloadRetainData on, as the page then always transfers retain data.
PageControlState ApplySettingsToControls(CGlobalSettings& settings);

// The automatic connection asked for by the "connect" option.
struct AutoConnectPlan {
  std::string message;   // "AutoStart=%i\r\n" and the path, or "not found / exceeds list."
  bool connect = false;  // post a connect command after the message box
  std::string path;      // the path written into the selector
};
std::optional<AutoConnectPlan> PlanAutoConnect(int connectIndex,
                                               const std::vector<std::string>& commPaths);

// The transfer-list run asked for by the "txl" options; only with the page shown.
struct TransferListPlan {
  std::string file;
  bool closeAfterRun = false;
  bool start = false;  // post a start command to the page
};
std::optional<TransferListPlan> PlanTransferList(const CGlobalSettings& settings,
                                                 const std::string& txlFile, bool start,
                                                 bool close);

// Start-up values handed over by the command line.
struct StartupValues {
  int connectIndex = -1;
  std::string txlFile;
  bool txlStart = false;
  bool txlClose = false;
  std::string iniPath;
  std::string setPath;
};

// The main window without its widgets: initialisation, the command-line actions and the state
// the pages share (boot project download flag, keep-log flag). The view shows what it returns.
class CMainWindowLogic {
 public:
  CMainWindowLogic(IHost& host, CGlobalSettings& settings, StartupValues startup);

  struct InitResult {
    std::string caption;
    PathSelectorModel selector;
    std::vector<PageId> pages;
    PageControlState controls;
  };

  // Logs HOME and ROOT, loads the settings and logs the loader's text and the root-path
  // messages, sets the caption and application name, fills the path selector, chooses the
  // pages and derives the page controls.
  InitResult Initialise();
  // Sets the main window's status field and those of the "Drive Parameter Set" and "Transfer
  // List" pages to " --- " on white (after the pages exist).
  void ShowIdleStatus();

  // The actions of the command line, in the order they run: the connection first, then the
  // transfer list.
  std::optional<AutoConnectPlan> AutoConnect() const;
  std::optional<TransferListPlan> TransferList() const;

  // One beat of the 600 ms status timer; runs the tick handlers in the order they were added
  // (connection polling, the bus-state monitor).
  void Tick();
  void AddTickHandler(std::function<void()> handler) {
    tickHandlers_.push_back(std::move(handler));
  }
  int TickCount() const { return ticks_; }

  const StartupValues& Startup() const { return startup_; }
  CGlobalSettings& Settings() { return settings_; }
  IHost& Host() { return host_; }

  // Set by the boot project page while a download runs; asked about when closing.
  bool bootDownloadInProgress = false;
  // Set while a transfer list or a multi-device download runs: a connection attempt then keeps
  // the log.
  bool keepLog = false;

 private:
  IHost& host_;
  CGlobalSettings& settings_;
  StartupValues startup_;
  std::vector<std::function<void()>> tickHandlers_;
  int ticks_ = 0;
};

// Title of the main window when Caption is empty.
std::string WindowCaption(const CGlobalSettings& settings);

}  // namespace transfer
