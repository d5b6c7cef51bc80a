#include "transfer/transferlist/transferlist_page.h"

#include <csignal>

#include "transfer/common/text_file.h"
#include "transfer/tools/link_list.h"
#include "transfer/transferlist/device_steps.h"
#include "transfer/transferlist/dialog05.h"
#include "transfer/transferlist/multi_download.h"
#include "transfer/transferlist/transfer_list_file.h"
#include "transfer/transferlist/transfer_list_run.h"
#include "transfer/ui/console_host.h"

namespace transfer {
namespace {

// One runner serves the whole process. It stays empty until SetEditorRunner is called, so callers
// test it before use.
CTransferListPage::EditorRunner& Runner() {
  static CTransferListPage::EditorRunner runner;
  return runner;
}

// Each filter is a series of text and pattern pairs divided by '|', and "||" ends it.
constexpr const char* kListFilter = "transfer list files (*.lst)|*.lst|all files (*.*)|*.*||";
constexpr const char* kReportFilter = "transfer report files (*.txr)|*.txr|all files (*.*)|*.*||";

// Unlike the folder helper of the run, this gives an empty text for a bare name. The separator is
// kept: "lists/a.lst" gives "lists/".
std::string FolderPart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string NamePart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The first SIGINT or SIGTERM of an unattended run acts as the cancel button; the handler
// resets itself, so a second one has its default effect.
extern "C" void OnStopSignal(int) { CStatusWindowModel::RequestStopAll(); }

// Holds the stop signals for the lifetime of one run and does nothing unless `install` is set. The
// constructor clears an old stop request first, so that it cannot cancel the new run. The
// destructor puts the former handlers back before clearing, so OnStopSignal cannot set the request
// again afterwards.
class StopSignals {
 public:
  explicit StopSignals(bool install) : installed_(install) {
    if (!installed_) return;
    CStatusWindowModel::ClearStopAll();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // The reset works per signal: after a first SIGINT, a first SIGTERM still reaches
    // OnStopSignal.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~StopSignals() {
    if (!installed_) return;
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    CStatusWindowModel::ClearStopAll();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  bool installed_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace

void CTransferListPage::SetEditorRunner(EditorRunner runner) { Runner() = std::move(runner); }

CTransferListPage::CTransferListPage(PageContext context)
    : CPageLogic(PageId::TransferList, context),
      own_(std::make_unique<CDeviceSteps>(context.session)),
      steps_(own_.get()) {
  // The boot project page's "multiple devices" download runs here too, on the same steps.
  Session().SetTransferListService(this);
}

int CTransferListPage::DownloadMultiple(const std::string& file, bool retain) {
  CMultiDeviceDownload download(Session(), *steps_);
  download.setDownloadEnabled = [this](bool enabled) {
    if (IBootProjectState* boot = Session().BootProject()) boot->SetDownloadEnabled(enabled);
  };
  const SelectDevices select =
      [this](const DeviceSelectionRequest& request) -> std::optional<std::vector<bool>> {
    // The selection window in check-box mode, one row per communication path.
    CDialogListenAuswahl dialog;
    dialog.title = request.title;
    dialog.prompt = request.prompt;
    dialog.checkBoxMode = 1;
    dialog.settings = &Session().Settings();
    for (const auto& column : request.columns) {
      dialog.headings.push_back(column.title);
      dialog.widths.push_back(column.width);
    }
    for (size_t i = 0; i < request.rows.size(); ++i) {
      CDialogListenAuswahl::CZeilenDaten row;
      row.cells = {request.rows[i].first, request.rows[i].second};
      row.itemData = static_cast<int>(i);
      dialog.rows.push_back(row);
    }
    if (request.preselected >= 0) dialog.selectedItemData = request.preselected;
    if (!Host().SelectRows(dialog)) return std::nullopt;
    std::vector<bool> checked(request.rows.size(), false);
    for (const auto& row : dialog.rows) {
      if (row.itemData >= 0 && static_cast<size_t>(row.itemData) < checked.size()) {
        checked[static_cast<size_t>(row.itemData)] = row.checked;
      }
    }
    return checked;
  };
  const std::optional<int> errors = download.Run(file, retain, select);
  return errors && *errors == 0 ? 0 : 1;
}

// The service is withdrawn only if it is still this page, so one registered later stays in place.
CTransferListPage::~CTransferListPage() {
  if (Session().TransferListService() == this) Session().SetTransferListService(nullptr);
}

// The controls are built anew, so whatever is not set here falls back to its default. Only the
// chosen list file is carried over.
void CTransferListPage::ApplySettings(const CGlobalSettings& s) {
  Controls c;
  c.listFile = controls_.listFile;
  c.editText = s.HideButtonEditTransferList ? "Show list details " : "Edit Transfer List ";
  c.reportsVisible = !s.HideButtonShowTransferListReports;
  c.stopOnErrorChecked = s.TransferListStopOnError;
  controls_ = c;
  // This must follow the assignment above, which replaces the entries as well.
  FillListEntries();
  if (controls_.listFile.empty() && !controls_.listEntries.empty()) {
    controls_.listFile = controls_.listEntries.front();
  }
}

void CTransferListPage::UpdateControls(const ConnectionRecord&, bool busy) {
  controls_.busy = busy;
}

// The entries are never left empty: without remembered lists the pattern "*.lst" stands in, which
// ApplySettings may then take as the list file.
void CTransferListPage::FillListEntries() {
  controls_.listEntries = Session().Settings().TxlFiles;
  if (controls_.listEntries.empty()) controls_.listEntries.push_back("*.lst");
}

void CTransferListPage::Activate() {
  FillListEntries();
  Changed();
}

void CTransferListPage::ChooseList() {
  CGlobalSettings& s = Session().Settings();
  FileRequest request;
  request.title = "Select transfer list for download";
  request.option = "txl";
  request.filter = kListFilter;
  request.defaultExtension = "lst";
  request.startFolder = s.FolderTransferlist;
  const auto file = Host().ChooseOpenFile(request);
  if (!file) return;
  controls_.listFile = *file;
  if (s.RememberFolders) s.FolderTransferlist = FolderPart(*file);
  std::string relative = *file;
  s.MakeRelative(relative);
  s.AddEntry(SettingsList::TxlFiles, relative, true);
  FillListEntries();
  Changed();
}

void CTransferListPage::ShowReports() {
  FileRequest request;
  request.title = "Select transfer report";
  request.filter = kReportFilter;
  request.startFolder = Session().Settings().TransferListReportFolder;
  const auto file = Host().ChooseOpenFile(request);
  if (!file) return;
  std::string text;
  std::string message;
  // The file is read by its native path, but the title shows the name as the user chose it.
  if (ReadTextFile(Session().Settings().NativePath(*file), text, message) != kTextFileOk) {
    Host().Error("error reading Transfer Report\r\n" + message);
    return;
  }
  Host().EditComment(NamePart(*file) + "  -  Transfer Report", "", text, false);
}

void CTransferListPage::OpenEditor() {
  if (Session().Settings().HideButtonEditTransferList) {
    OpenEditorInViewMode();
    return;
  }
  CDialog05 editor(Host(), Session().Settings());
  const CDialog05::OpenResult opened = editor.OpenForEdit(controls_.listFile);
  if (opened == CDialog05::OpenResult::Nothing) return;
  if (!Runner()) return;
  // The page takes over the editor's list path only if the runner answers true and the editor is
  // still in edit mode. Otherwise the chosen list stays as it was.
  if (Runner()(editor) && editor.EditMode()) {
    FillListEntries();
    controls_.listFile = editor.ListPath();
    Changed();
  }
}

void CTransferListPage::OpenEditorInViewMode() {
  CDialog05 editor(Host(), Session().Settings());
  if (editor.OpenForView(controls_.listFile) != CDialog05::OpenResult::Opened) return;
  if (Runner()) Runner()(editor);
}

// Only sets up the run, and Start must still be called. With `close` set, the closing message of
// the run is left out and EndStart asks the session to close.
void CTransferListPage::Prepare(const std::string& file, bool close) {
  controls_.listFile = file;
  closeAfterRun = close;
  Changed();
}

std::string CTransferListPage::ExpandedListPath(const std::string& text) {
  std::string name = text;
  Session().Settings().ExpandPathVariable(name);
  return name;
}

int CTransferListPage::EndStart(int errors) {
  const int code = errors == 0 ? kExitOk : kExitFailure;
  if (closeAfterRun) {
    Session().SetExitCode(code);
    closingAfterRun_ = true;
    Session().RequestClose();
  }
  return code;
}

int CTransferListPage::Start() {
  // Cleared first, so that a list that fails to load does not leave the text of an earlier report.
  report_.clear();
  Host().SetStatus(kStatusTransferList, " loading transfer list ", kRowActivity);
  std::string name = controls_.listFile.empty() ? std::string("<< missing or invalid file name >>")
                                                : ExpandedListPath(controls_.listFile);
  const std::string path = Session().Settings().NativePath(name);
  if (controls_.listFile.empty() || !FileOpens(path)) {
    Host().Error("Error loading Transfer List:\r\n" + name + "\r\nfile not found.");
    Host().SetStatus(kStatusTransferList, kIdleStatusText, kColourWhite);
    return EndStart(1);
  }
  std::vector<CDezodirez> rows;
  std::string message;
  if (ReadTransferList(path, rows, message) != kListReadOk) {
    Host().Error("Error loading Transfer List:\r\n" + name + "\r\n" + message);
    Host().SetStatus(kStatusTransferList, " list transfer aborted ", kRowFailure);
    return EndStart(1);
  }
  return RunLoaded(name, rows);
}

int CTransferListPage::RunLoaded(const std::string& name, const std::vector<CDezodirez>& rows) {
  CSession& session = Session();
  CGlobalSettings& settings = session.Settings();
  const bool console = dynamic_cast<CConsoleHost*>(&Host()) != nullptr;
  Host().SetStatus(kStatusTransferList, " transfer list loaded ", kRowActivity);
  auto hold = session.Token().TryAcquire("transfer list");
  if (!hold) {
    Host().Error("The channel is in use (" + session.Token().User() + ").");
    Host().SetStatus(kStatusTransferList, " list transfer aborted ", kRowFailure);
    return EndStart(1);
  }
  window_ = std::make_unique<CStatusWindowModel>(Host());
  window_->SetAbortHook([this] { steps_->SetAbortFlag(true); });
  window_->Open(" Transfer list \"" + name + "\"");
  session.Busy().SetField(std::string(kStatusTransferWindow));
  session.Busy().Reset();

  const bool showResult = settings.ShowResultAfterDownload;
  settings.ShowResultAfterDownload = false;
  controls_.startEnabled = false;
  const bool stopOnErrors = controls_.stopOnErrorChecked;
  Changed();
  Host().ClearLog();
  KeepLog(session, true);
  steps_->SetAbortFlag(false);

  int errors = 0;
  {
    StopSignals signals(console);
    CTransferListRun run({Host(), *steps_, *window_, session.Clock(), localTime_,
                          [&settings](const std::string& f) { return settings.NativePath(f); }});
    errors = run.Run(rows, stopOnErrors);
    report_ = run.ReportText();
    if (window_->Cancelled()) window_->Cancel();
  }

  KeepLog(session, false);
  controls_.startEnabled = true;
  settings.ShowResultAfterDownload = showResult;
  Changed();

  reportPath_ = ChooseReportPath(settings, session.Settings().NativePath(name), localTime_());
  std::string writeError;
  const int written = WriteTextFile(reportPath_, report_, &writeError);
  if (written == kTextFileError) {
    Host().AppendLine("error writing transfer report " + reportPath_ + ": " + writeError);
  }
  if (written != kTextFileOk) reportPath_.clear();
  // Without windows a message goes to standard error.
  if (console && written == kTextFileOk) Host().Information("transfer report: " + reportPath_);

  std::string message;
  if (errors == 0) {
    Host().SetStatus(kStatusTransferList, " list transfer ok ", kPageOk);
  } else if (errors > 0) {
    message = " list transfer failed (" + std::to_string(errors) + " errors)";
    Host().SetStatus(kStatusTransferList, message, kPageFailure);
  } else {
    Host().SetStatus(kStatusTransferList, " list transfer aborted ", kPageFailure);
  }
  if (window_->Cancelled()) {
    Host().SetStatus(kStatusTransferList, " canceled by user", kPageFailure);
    message = " list transfer canceled by user";
    errors = 1;
  } else if (errors == kRunAborted) {
    message = " list transfer aborted ";
  } else {
    message = " list transfer failed (" + std::to_string(errors) + " errors)" +
              "    \r\n\nSee report file for details..";
  }
  if (!closeAfterRun) {
    if (errors == 0) {
      Host().Information(" ok, list transfer successfull ");
    } else {
      Host().Error(message);
    }
  }
  session.Busy().SetField(std::string(kStatusMain));
  window_->Close(false);
  hold.reset();
  return EndStart(errors);
}

}  // namespace transfer
