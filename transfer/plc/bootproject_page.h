#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/session/page.h"
#include "transfer/session/part_interfaces.h"
#include "transfer/session/subscription.h"

namespace transfer {

// The page command of a code as the main window runs them (the former WM_USER+4 codes): 1
// remove, 5 upload, 6 stop the PLC, 7 cold start, anything else download.
BootCommand BootCommandFromCode(int code);

// CPropertyPageBootpro: the "PLC Bootproject" page with the retain memory controls.
class CBootprojectPage : public CPageLogic, public IBootProjectState {
 public:
  static constexpr uint32_t kUploadCapacity = 67108864;  // 64 MiB

  struct Controls {
    std::string bootFile = "*.pro";
    std::vector<std::string> bootFiles;
    bool uploadVisible = false;
    bool uploadEnabled = false;
    std::string uploadText = "Upload\nTarvo -> PC";
    std::string retainText = "remanent memory   %MD";
    bool retainVisible = false;
    bool retainChecked = false;
    bool retainEnabled = true;
    std::string retainModeText;  // empty: label hidden
    std::string retainStart;
    std::string retainEnd;
    bool downloadVisible = true;
    bool downloadEnabled = false;
    std::string downloadText = "Download\nPC -> Tarvo";
    std::string removeText = "Remove Bootproject";
    bool removeVisible = false;
    bool removeEnabled = false;
    std::string multipleText = "multiple devices";
    bool multipleVisible = false;
    bool multipleChecked = false;
    bool startStopVisible = false;
    bool startStopEnabled = false;
    std::string startStopText = "START/STOP";
    std::string statusTitle = "Download Status";
  };

  explicit CBootprojectPage(PageContext context);

  // Derives the controls from the settings. A retain restriction other than 0 forces
  // SetUpDownloadRetainData on, as the page then always transfers retain data.
  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }
  // The derivation on its own, for the settings the page was given.
  static Controls ControlsFor(CGlobalSettings& settings);

  // What the user edits.
  void SetBootFile(const std::string& file) override;
  // The browse button: the file-open dialog of the download; the chosen file goes into the
  // selector and the recent boot files. Empty on Cancel.
  std::string BrowseBootFile();
  void SetRetain(bool checked) override;
  void SetRetainRange(const std::string& start, const std::string& end);
  void SetMultiple(bool checked);
  // The page became active: idle status, selector refilled, the several-devices box cleared,
  // start/stop, remove and upload disabled until the next state notification.
  void Activated();
  // A state notification; the lost link.
  void OnPlcState(int state);
  void OnLinkLost();

  // Queues a page command; it runs once the running handler has returned.
  void Post(BootCommand command);
  // The start/stop button: stop in RUN, cold start in STOP, nothing in any other state.
  void PostStartStop();
  // Runs a page command; LastResult() tells how it ended (0 done, 1 cancelled or refused).
  virtual void Run(BootCommand command);
  int LastResult() const { return lastResult_; }
  int RunCommand(BootCommand command) override {
    Run(command);
    return LastResult();
  }
  // The download button, as a run over several devices switches it.
  void SetDownloadEnabled(bool enabled) override {
    controls_.downloadEnabled = enabled;
    Changed();
  }

  // The entry points of the transfer lists. The boot project download of `file` (reading the
  // file and the numbered sequence): 0 done, -1..-4 the file, else the sequence result - 10.
  int DownloadBootproject(const std::string& file) override;
  // The retain download of the retain file of `bootFile` with the page's address fields.
  int RetainDownload(const std::string& bootFile, const bool* cancel) override;
  bool DownloadInProgress() const override { return downloadInProgress_; }
  void SetDownloadInProgress(bool running) override { downloadInProgress_ = running; }
  // The retain upload of step 3 (1 when the box is not checked).
  int RetainUpload(const std::string& bootFile);

  // The download sequence on its own: 0 done, -1 connection lost, -2 PLC errors after the
  // activation, -4 boot project invalid, -5 a time-out or no active project, kRefusedAtEnd the
  // PLC refused the project at the end of its transfer, or the transfer's result.
  static constexpr int kRefusedAtEnd = -6;
  int DownloadSequence(const std::vector<uint8_t>& data);

 private:
  int Download();
  int Upload();
  int Remove();
  int StopPlc();
  int StartPlc();
  std::string ChooseDownloadFile();
  std::string ChooseUploadFile();
  void Status(const std::string& text, uint32_t colour);
  bool RetainDownloadWanted();
  bool RetainUploadWanted();
  void SetRunning(bool running);

  Controls controls_;
  bool running_ = false;
  bool downloadInProgress_ = false;
  int lastResult_ = 0;
  bool connected_ = false;
  int state_ = 0;
  // Last: the handlers go first.
  CSubscription plcState_;
  CSubscription linkLost_;
  CSubscription provided_;
};

}  // namespace transfer
