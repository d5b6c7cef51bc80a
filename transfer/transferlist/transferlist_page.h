#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/session/page.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/report_file.h"
#include "transfer/transferlist/status_window.h"
#include "transfer/transferlist/transfer_list_steps.h"

namespace transfer {

class CDialog05;

// CPropertyPageTransferList: the "Transfer List" page; it runs lists, also for the command line.
class CTransferListPage : public CPageLogic, public ITransferListService {
 public:
  struct Controls {
    std::string listFile;
    std::vector<std::string> listEntries;  // the drop-down's entries
    std::string startText = "Start";
    bool startEnabled = true;
    std::string editText = "Edit Transfer List ";
    std::string reportsText = "Show Transfer Reports";
    bool reportsVisible = true;
    bool stopOnErrorChecked = false;
    bool busy = false;  // an operation runs: no button starts another
  };

  // Runs the editor window on its logic; true when it closed with OK. Without a runner (no
  // windows) the editor does not open.
  using EditorRunner = std::function<bool(CDialog05&)>;
  static void SetEditorRunner(EditorRunner runner);

  explicit CTransferListPage(PageContext context);
  ~CTransferListPage() override;

  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }
  Controls& Edit() { return controls_; }

  // Close the program when the list has run (the "txlclose=1" option).
  bool closeAfterRun = false;

  // The page becomes active: the list field is refilled, the typed text kept.
  void Activate();
  // "...": choose a list file.
  void ChooseList();
  // "Show Transfer Reports".
  void ShowReports();
  // The edit button: the editor in edit mode, or in view mode with HideButtonEditTransferList.
  void OpenEditor();
  void OpenEditorInViewMode();

  // ITransferListService: the "Start" button.
  void Prepare(const std::string& file, bool closeAfterRun) override;
  int Start() override;

  // The device operations of the run; the page's own session steps unless replaced.
  // The boot project download to the devices chosen in the selection window (the boot
  // project page's "multiple devices"): 0 when every chosen device got it.
  int DownloadMultiple(const std::string& file, bool retain) override;
  bool SkipsUserFileAtClose() const override { return closingAfterRun_; }
  void SetSteps(ITransferListSteps* steps) { steps_ = steps != nullptr ? steps : own_.get(); }
  ITransferListSteps& Steps() { return *steps_; }
  void SetLocalTimeSource(LocalTimeSource source) { localTime_ = std::move(source); }
  // The report text and file of the last run.
  const std::string& ReportText() const { return report_; }
  const std::string& ReportPath() const { return reportPath_; }
  // The status window of the running (or last) run.
  CStatusWindowModel* StatusWindow() { return window_.get(); }

 private:
  void FillListEntries();
  // Ends a failed start: the close-after-run flag sets the exit code and skips the user file.
  int EndStart(int errors);
  int RunLoaded(const std::string& name, const std::vector<struct CDezodirez>& rows);
  std::string ExpandedListPath(const std::string& text);

  Controls controls_;
  std::unique_ptr<CSessionSteps> own_;
  ITransferListSteps* steps_;
  LocalTimeSource localTime_ = CurrentLocalTime;
  std::unique_ptr<CStatusWindowModel> window_;
  std::string report_;
  std::string reportPath_;
  bool closingAfterRun_ = false;  // a run with close-after-run ended: no user file at close
};

}  // namespace transfer
