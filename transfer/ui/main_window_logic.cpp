/*
 * Turns the loaded settings and the command-line values into plain data that a view can show: page
 * order, path selector contents, control states and start-up plans. The free functions do the
 * deriving, and CMainWindowLogic calls them against one shared settings object and reports to the
 * host. Initialise must run first, because it loads the settings that AutoConnect and TransferList
 * read later. Two of the helpers also write to those settings, so their effects outlast the call.
 */
#include "transfer/ui/main_window_logic.h"

#include <cstdio>

namespace transfer {

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // A non-blank character exists at this point, so the search from the end finds one too and the
  // length is at least 1.
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Position of the n-th ':' (from 1), npos when there are fewer.
size_t NthColon(const std::string& s, int n) {
  // npos also stands for "nothing found yet", which makes the first search start at 0. For
  // "a:b:c:d" and n = 3 the position goes 1, 3, 5. With n = 0 the loop is skipped and npos is
  // returned.
  size_t pos = std::string::npos;
  for (int i = 0; i < n; ++i) {
    pos = s.find(':', pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) return pos;
  }
  return pos;
}

}  // namespace

const char* PageCaption(PageId page) {
  switch (page) {
    case PageId::Identification:
      return "Identification";
    case PageId::DriveParameter:
      return "Drive Parameter Set";
    case PageId::Bootproject:
      return "PLC Bootproject";
    case PageId::FieldBus:
      return "EtherCAT";
    case PageId::FlashFiles:
      return "Flash Files";
    case PageId::WatchList:
      return "Watch List";
    case PageId::TransferList:
      return "Transfer List";
    case PageId::Tools:
      return "Tools";
  }
  return "";
}

std::vector<PageId> ChoosePages(const CGlobalSettings& s) {
  std::vector<PageId> pages;
  // This test and the last one are opposites, so the identification page is added exactly once and
  // the result is never empty.
  if (!s.PlaceIdentPageToRight) pages.push_back(PageId::Identification);
  if (!s.HidePageDriveParameter) pages.push_back(PageId::DriveParameter);
  if (!s.HidePageBootproject) pages.push_back(PageId::Bootproject);
  if (!s.HidePageFieldBus) pages.push_back(PageId::FieldBus);
  if (!s.HidePageFlashfiles) pages.push_back(PageId::FlashFiles);
  if (!s.HidePageWatchList) pages.push_back(PageId::WatchList);
  if (!s.HidePageTransferList) pages.push_back(PageId::TransferList);
  if (!s.ExternalTools.empty()) pages.push_back(PageId::Tools);
  if (s.PlaceIdentPageToRight) pages.push_back(PageId::Identification);
  return pages;
}

const char* const kSamplePaths[4] = {
    "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL",
    "device_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL",
    "device_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL",
    "device_4 (TarvoS2) : -COM1 -r9600 -TO4000 : SERCOMM.DLL",
};

std::string CutToThreeFields(const std::string& path) {
  const size_t third = NthColon(path, 3);
  // "a:b:c:d" becomes "a:b:c". The sample paths hold only two colons each, so they come back
  // unchanged.
  return third == std::string::npos ? path : path.substr(0, third);
}

PathSelectorModel FillPathSelector(CGlobalSettings& settings) {
  PathSelectorModel model;
  // With grouped paths only the first path is shown, entries stays empty and no samples are added,
  // so an empty list leaves an empty text field.
  if (settings.CommPathsHaveGroupField) {
    model.textField = true;
    if (!settings.CommPathes.empty()) {
      model.text = Trim(CutToThreeFields(settings.CommPathes.front()));
    }
    return model;
  }
  if (settings.CommPathes.empty()) {
    // The samples go into the settings and not just the model, so a later AutoConnect with index 0
    // to 3 finds them.
    for (const char* sample : kSamplePaths) settings.CommPathes.emplace_back(sample);
  }
  for (const std::string& entry : settings.CommPathes) {
    model.entries.push_back(Trim(CutToThreeFields(entry)));
  }
  // The list has at least one entry here, since an empty one was just filled; front() depends on
  // that.
  model.text = model.entries.front();
  return model;
}

PageControlState ApplySettingsToControls(CGlobalSettings& s) {
  PageControlState c;
  c.driveUploadVisible = !s.HideButtonTpdUpload;
  c.driveDefaultsVisible = !s.HideButtonDefaultsCheckbox;
  c.driveDefaultsChecked = s.LoadDefaultsBeforeDownload;
  c.driveKeepVisible = !s.HideCheckboxKeepUnusedDatasets;
  c.driveKeepChecked = s.KeepDatasetsOnTpdDownload;
  c.driveCompareVisible = !s.HideButtonTpdCompare;

  c.bootUploadVisible = !s.HideButtonUploadBootproject;
  c.bootRetainVisible = !s.HideUpDownloadRetainData;
  c.bootRetainChecked = s.SetUpDownloadRetainData;
  // Any non-zero restriction ticks and locks the box and overwrites the stored setting, so
  // settings and display agree. A value outside 1 to 3 does this too but leaves the mode text
  // empty.
  if (s.RestrictUpDownloadRetainData != 0) {
    c.bootRetainChecked = true;
    c.bootRetainEnabled = false;
    s.SetUpDownloadRetainData = true;
  }
  switch (s.RestrictUpDownloadRetainData) {
    case 1:
      c.bootRetainModeText = "on download only";
      break;
    case 2:
      c.bootRetainModeText = "on upload only";
      break;
    case 3:
      c.bootRetainModeText = "upload + download";
      break;
    default:
      break;
  }
  // The cast makes the address print as unsigned decimal: a value of -1 would read 4294967295.
  c.bootRetainStart = std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataStartAddr));
  // An end address of 0 is shown as a word, whereas a start address of 0 is shown as "0".
  c.bootRetainEnd = s.UpDownloadRetainDataEndAddr == 0
                        ? std::string("- end -")
                        : std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataEndAddr));
  c.bootDownloadVisible = !s.HideButtonDownloadBootproject;
  c.bootRemoveVisible = !s.HideButtonRemoveBootproject;
  c.bootMultipleVisible = !s.HideBootfileDownloadMultiple;
  c.bootStartStopVisible = !s.HideButtonStartStopPLC;

  c.listEditText = s.HideButtonEditTransferList ? "Show list details " : "Edit Transfer List ";
  c.listReportsVisible = !s.HideButtonShowTransferListReports;
  c.listStopOnErrorChecked = s.TransferListStopOnError;
  return c;
}

std::optional<AutoConnectPlan> PlanAutoConnect(int connectIndex,
                                               const std::vector<std::string>& commPaths) {
  // A negative index, the default in StartupValues, means no connection was asked for. An index
  // past the list still yields a plan, so that the message can be shown, but with connect left
  // false.
  if (connectIndex < 0) return std::nullopt;
  AutoConnectPlan plan;
  // The longest 32-bit int takes 11 characters, so the text needs at most 24 bytes with its
  // terminator.
  char head[40];
  std::snprintf(head, sizeof head, "AutoStart=%i\r\n", connectIndex);
  plan.message = head;
  // The index counts from 0, and the cast relies on negatives having been ruled out above. With
  // the four samples, index 1 selects device_2 and index 4 is reported as exceeding the list.
  if (static_cast<size_t>(connectIndex) < commPaths.size()) {
    plan.path = Trim(CutToThreeFields(commPaths[static_cast<size_t>(connectIndex)]));
    plan.message += plan.path;
    plan.connect = true;
  } else {
    plan.message += "not found / exceeds list.";
  }
  return plan;
}

std::optional<TransferListPlan> PlanTransferList(const CGlobalSettings& settings,
                                                 const std::string& txlFile, bool start,
                                                 bool close) {
  if (settings.HidePageTransferList || txlFile.empty()) return std::nullopt;
  // The members are filled in declaration order, close before start, the reverse of the
  // parameters. Both are bool, so a swap would compile unnoticed.
  return TransferListPlan{txlFile, close, start};
}

std::string WindowCaption(const CGlobalSettings& settings) {
  return settings.Caption.empty() ? std::string(kDefaultCaption) : settings.Caption;
}

// Host and settings are held by reference and must outlive this object; the start-up values are
// its own.
CMainWindowLogic::CMainWindowLogic(IHost& host, CGlobalSettings& settings, StartupValues startup)
    : host_(host), settings_(settings), startup_(std::move(startup)) {}

CMainWindowLogic::InitResult CMainWindowLogic::Initialise() {
  InitResult r;
  host_.Append(settings_.LogTextBeforeLoad());
  // The root path is copied before Load can replace it, giving CheckRootPathChange the earlier
  // value to compare with.
  const std::string rootBefore = settings_.RootPath;
  host_.AppendLine(settings_.Load(startup_.iniPath, startup_.setPath));
  host_.Append(settings_.CheckRootPathChange(rootBefore));

  r.caption = WindowCaption(settings_);
  host_.SetApplicationName(r.caption);

  // This may add the sample paths and ApplySettingsToControls may switch the retain setting on, so
  // the settings can differ from what was loaded once this returns.
  r.selector = FillPathSelector(settings_);
  r.pages = ChoosePages(settings_);
  r.controls = ApplySettingsToControls(settings_);
  return r;
}

void CMainWindowLogic::ShowIdleStatus() {
  host_.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusDriveParameter, kIdleStatusText, kColourWhite);
  host_.SetStatus(kStatusTransferList, kIdleStatusText, kColourWhite);
}

void CMainWindowLogic::Tick() {
  // The count goes up first, so a handler calling TickCount sees the current beat included.
  ++ticks_;
  // A handler must not add another one from inside this loop: growing the vector can invalidate
  // the iteration.
  for (const auto& handler : tickHandlers_) handler();
}

std::optional<AutoConnectPlan> CMainWindowLogic::AutoConnect() const {
  return PlanAutoConnect(startup_.connectIndex, settings_.CommPathes);
}

std::optional<TransferListPlan> CMainWindowLogic::TransferList() const {
  return PlanTransferList(settings_, startup_.txlFile, startup_.txlStart, startup_.txlClose);
}

}  // namespace transfer
