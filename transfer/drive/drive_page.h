#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "transfer/drive/drive_texts.h"
#include "transfer/drive/progress_dialog.h"
#include "transfer/session/page.h"
#include "transfer/session/part_interfaces.h"
#include "transfer/session/subscription.h"
#include "zeldra/updown/up_down.h"

namespace transfer {

// The drive as the connection identified it last (0 until the first drive was found).
struct DriveIdentity {
  unsigned controllerType = 0;
  unsigned firmwareType = 0;
  unsigned firmwareId = 0;
  unsigned firmwareVersion = 0;  // hundredths
  unsigned tableVersion = 0;
};

// The steps of the compact drive series (controller type 3000) a drive transfer runs: the cam
// data before a download, the CANopen settings after it, and the two uploads after a
// parameter upload. Each decides its own conditions from the context and may change the job's
// result and result text. Without an implementation set on the page they are skipped.
class ICompactDriveSteps {
 public:
  struct Context {
    CPcos& channel;
    IHost& host;
    const CGlobalSettings& settings;
    CProgressDialog& progress;
    const DriveIdentity& drive;
    const std::string& tpxPath;
    const std::string& tpdPath;
  };
  virtual ~ICompactDriveSteps() = default;
  // Download step 1 (before the access-error reset); the job goes on whatever happens here.
  virtual void BeforeDownload(Context& context) = 0;
  // Download step 5 (after a successful parameter download, before the EEPROM save).
  virtual void AfterDownload(Context& context, int& result, std::string& text) = 0;
  // After an upload that gave 0 or 1: the cam data upload, then the CANopen settings upload;
  // a failure of either becomes the job's result.
  virtual void AfterUploadCamData(Context& context, int& result, std::string& text) = 0;
  virtual void AfterUploadCanopen(Context& context, int& result, std::string& text) = 0;
};

// The wall-clock time as local time; injectable so that the prefilled texts can be tested.
using LocalTimeSource = std::function<std::tm()>;
std::tm SystemLocalTime();
// strftime of the local time ("%B %d.%Y , "), month and day names in English.
std::string FormatLocalTime(const std::tm& time, const char* format);

// The job a transfer list runs for a drive download line: the access-error reset, the download
// with the page's limits (option 0x200 with AllowDownloadDifferentTPX), the access check, and
// the EEPROM save. Returns the last result; `text` gets the result text.
int RunListDownload(CPcos& channel, const CGlobalSettings& settings, const std::string& tpxPath,
                    const std::string& tpdPath, CUpDown::CUpDownProgressCallback* progress,
                    std::string& text);

// CPropertyPageDrive: the "Drive Parameter Set" page.
class CDrivePage : public CPageLogic, public IDriveTarget {
 public:
  struct Controls {
    std::string typeVersion = "LC-TYP=?? PT-VER=??";  // shown with ShowParamTableVersionAndType
    bool typeVersionVisible = false;
    std::string powerUnit;  // "Power unit: ..."
    std::vector<std::string> tpxItems;
    std::string tpxText;
    bool tpxEnabled = true;  // the selector and its browse button
    std::vector<std::string> tpdItems;
    std::string tpdText;
    bool uploadVisible = true;
    bool uploadEnabled = false;
    bool downloadEnabled = false;
    std::string defaultsText = "load defaults before download";
    bool defaultsVisible = false;
    bool defaultsChecked = false;
    std::string keepText = "keep unused data sets after download";
    bool keepVisible = false;
    bool keepChecked = false;
    bool compareVisible = false;
    bool compareEnabled = false;
    std::string statusText = kIdleStatusText;
    Colour statusColour = kColourWhite;
  };

  // Listens for the drive the connection identifies: the page then knows the drive and, with
  // AutoTpxFolder, chooses its definition file.
  explicit CDrivePage(PageContext context);

  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;
  const Controls& State() const { return controls_; }

  // The view's edits of the controls.
  void SetTpxText(const std::string& text);
  void SetTpdText(const std::string& text);
  void SetDefaultsChecked(bool on) { controls_.defaultsChecked = on; }
  void SetKeepChecked(bool on) { controls_.keepChecked = on; }

  // The page is shown: both selectors are refilled from the lists.
  void Shown();
  // The browse buttons.
  void BrowseTpx();
  void BrowseTpd();
  // The buttons. The job's result, or kJobNotRun when the job did not start (a file that
  // cannot be read, a question answered No, no connection).
  static constexpr int kJobNotRun = -1000;
  int Download() override;
  // `prefilledComment`: the run without windows takes the comment window's prefilled line
  // instead of asking.
  int Upload(bool prefilledComment = false) override;
  std::string FindDefinitionFile(const std::string& folder) override;
  int ListDownload(const std::string& tpx, const std::string& tpd, const bool* abort,
                   std::string& text) override;
  // The compare button opens the comparison window (the view's job).
  void SetCompareOpener(std::function<void()> open) { compareOpener_ = std::move(open); }
  void Compare();

  // The TPX selector as the transfer list and the connection read and set it.
  const std::string& TpxFile() const override { return controls_.tpxText; }
  void SetTpxFile(const std::string& file) override;
  const std::string& TpdFile() const { return controls_.tpdText; }
  void SetTpdFile(const std::string& file) override { SetTpdText(file); }
  // Disables (or enables again) the TPX selector and its browse button.
  void SetTpxSelectable(bool on);

  // The drive the connection identified last, and the page's texts of it.
  void SetDrive(const DriveIdentity& drive, const std::string& powerUnit);
  const DriveIdentity& Drive() const { return drive_; }

  // The upload job as the page and the comparison run it, under `progress`. Result and text.
  // `followUps`: the compact drive's uploads follow (the page's upload, not the comparison's).
  int RunUploadJob(CProgressDialog& progress, const std::string& tpx, const std::string& tpd,
                   const std::string& comment, std::string& text, bool followUps = true);

  // A file name as stored, with its path variables expanded, as a native path.
  std::string Expand(const std::string& name);

  // The result of the last transfer and its text.
  int LastResult() const { return lastResult_; }
  const std::string& LastResultText() const { return lastText_; }

  void SetCompactDriveSteps(ICompactDriveSteps* steps) { compact_ = steps; }
  void SetLocalTimeSource(LocalTimeSource source) { localTime_ = std::move(source); }

 private:
  void SetStatus(const std::string& text, Colour colour);
  void Refill(std::vector<std::string>& items, std::string& text,
              const std::vector<std::string>& list, const char* pattern);
  void TakeChosenFile(bool tpx, const std::string& path, std::string& startFolder);
  bool CheckDownloadFile(const std::string& tpdText);
  int RunDownloadJob(CProgressDialog& progress, const std::string& tpx, const std::string& tpd,
                     std::string& text);
  int CheckAccess(CProgressDialog& progress, CUpDown& updown, const std::string& tpx,
                  std::string& text, bool& stop);
  bool PrepareUpload(std::string& tpx, std::string& tpd);
  // The result box of a job; the progress window shows the outcome under it.
  void ShowResult(int result, const std::string& text, CProgressDialog& progress);

  Controls controls_;
  DriveIdentity drive_;
  ICompactDriveSteps* compact_ = nullptr;
  LocalTimeSource localTime_ = SystemLocalTime;
  std::function<void()> compareOpener_;
  int lastResult_ = 0;
  std::string lastText_;
  // Last: the handler goes first.
  CSubscription driveIdentified_;
  CSubscription provided_;
};

// Whether a TPD name can be written without asking: not empty, none of *?;#, and a file of
// that name opens for writing or can be created. Never truncates; removes only a file it made.
bool TpdNameWritable(const std::string& path);

}  // namespace transfer
