/*
 * Runs the drive parameter page: it keeps the state of the controls, asks the user for files and
 * confirmations, and moves parameter sets between TPD files and the connected drive. Download and
 * Upload are the entry points for the user; they settle files, questions and the connection token
 * first and then hand over to RunDownloadJob and RunUploadJob, which drive a CUpDown and the
 * optional compact drive steps. Results go to the progress dialog, the status line and lastResult_
 * and lastText_. The transfer list takes a separate path, RunListDownload, where settings decide
 * what the page would ask.
 */
#include "transfer/drive/drive_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "transfer/drive/drive_step.h"
#include "transfer/drive/drive_texts.h"
#include "transfer/drive/progress_dialog.h"
#include "transfer/session/session.h"
#include "zeldra/input_file.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/replace_file.h"

namespace transfer {

namespace {

constexpr const char* kTpxTitle = "Select drive parameter definition file";
constexpr const char* kTpdTitle = "Select drive parameter data file";
constexpr const char* kTpxFilter = "parameter definition files (*.tpx)|*.tpx|all files (*.*)|*.*||";
constexpr const char* kTpxOnlyFilter = "parameter definition files (*.tpx)|*.tpx||";
constexpr const char* kTpdFilter = "parameter data files (*.tpd)|*.tpd|all files (*.*)|*.*||";
constexpr const char* kWarningCaption = " WARNING !";

// Result of a download after which the drive reported a refused parameter and the save to EEPROM
// was therefore left out. CheckAccess and RunListDownload both return it.
constexpr int kAccessErrorResult = 201;

// The folder of a chosen file up to and including its last separator; empty without one.
std::string FolderOf(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

bool ReadText(const std::string& path, std::string& text) {
  return zeldra::ReadInputFile(path, zeldra::InputKind::kParameterData, text);
}

// The number of a header line ("#Ver: 12") of a TPD text; false when there is none.
bool HeaderNumber(const std::string& text, const char* key, unsigned& value) {
  // The key counts only at the start of a line, so "#Ver:" is not found inside "#ParaDefVer:". A
  // line with the key but no number is passed over and the search goes on; value is left untouched
  // unless true is returned.
  size_t at = 0;
  const size_t keyLength = std::strlen(key);
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, keyLength, key) == 0) {
      const std::string line = text.substr(at + keyLength, end - at - keyLength);
      unsigned v = 0;
      if (std::sscanf(line.c_str(), "%u", &v) == 1) {
        value = v;
        return true;
      }
    }
    at = end + 1;
  }
  return false;
}

// The text that names a refused parameter: " (name)\r\n\"description\"" when the TPX file can
// be read and defines the number (data set 0, then -1).
std::string RefusedParameterName(const std::string& tpx, uint32_t number) {
  zeldra::CDriveParaDef def;
  if (!def.ReadDefFile(tpx.c_str())) return {};
  zeldra::CDriveParameter p;
  if (!def.GetParameterByPID(number, 0, p) && !def.GetParameterByPID(number, -1, p)) return {};
  return " (" + p.name + ")" + "\r\n" + "\"" + p.description + "\"";
}

}  // namespace

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string FormatLocalTime(const std::tm& time, const char* format) {
  char buffer[128];
  // When the formatted time does not fit the buffer, strftime returns 0 and the result is an empty
  // string.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &time);
  return std::string(buffer, n);
}

bool TpdNameWritable(const std::string& path) {
  // The wildcards matter because Refill puts "*.tpd" into an empty field; refusing that name here
  // is what makes PrepareUpload ask for a real file.
  if (path.empty() || path.find_first_of("*?;#") != std::string::npos) return false;
  return zeldra::OutputWritable(path);
}

// Controls
// ------------------------------------------------------------------------------------------

CDrivePage::CDrivePage(PageContext context) : CPageLogic(PageId::DriveParameter, context) {
  // Each identified drive is recorded on the page before a definition file is chosen for it. The
  // choice by controller type and table version takes place only when AutoTpxFolder is set;
  // otherwise the field keeps its file.
  driveIdentified_ =
      context.session.ConnectionEvents().OnDriveIdentified([this](const DriveIdentification& d) {
        SetDrive(DriveIdentity{d.lcType, d.swType, d.swId, d.swVersion100, d.paramTable},
                 d.powerUnit);
        CSession& session = Session();
        if (!session.Settings().AutoTpxFolder.empty()) {
          ChooseTpx(session.Host(), session.Settings(), *this, d.lcType, d.paramTable);
        }
      });
  provided_ = context.session.ProvideDriveTarget(*this);
}

// Builds the controls afresh and carries over only the two file names. Everything else not set
// here, the status text and the enabled flags included, falls back to its default until SetStatus,
// SetDrive or UpdateControls sets it again. Shown then refills the selectors, which start out
// empty in the new controls.
void CDrivePage::ApplySettings(const CGlobalSettings& s) {
  Controls c;
  c.uploadVisible = !s.HideButtonTpdUpload;
  c.defaultsVisible = !s.HideButtonDefaultsCheckbox;
  c.defaultsChecked = s.LoadDefaultsBeforeDownload;
  c.keepVisible = !s.HideCheckboxKeepUnusedDatasets;
  c.keepChecked = s.KeepDatasetsOnTpdDownload;
  c.compareVisible = !s.HideButtonTpdCompare;
  c.typeVersionVisible = s.ShowParamTableVersionAndType;
  c.tpxText = controls_.tpxText;
  c.tpdText = controls_.tpdText;
  controls_ = c;
  Shown();
}

// Download and upload need a connection, a drive on it and no running transfer. The comparison can
// also work without a connection, so it depends only on being visible and on the page not being
// busy. Visibility comes from ApplySettings, so a change there shows in compareEnabled at the next
// call.
void CDrivePage::UpdateControls(const ConnectionRecord& record, bool busy) {
  const bool drive = record.connected && record.drivePresent && !busy;
  controls_.downloadEnabled = drive;
  controls_.uploadEnabled = drive;
  controls_.compareEnabled = controls_.compareVisible && !busy;
  Changed();
}

// An empty list offers the pattern as its single item, so items.front() exists in every case. The
// text is replaced only when it is empty; a name already chosen or typed survives a refill.
void CDrivePage::Refill(std::vector<std::string>& items, std::string& text,
                        const std::vector<std::string>& list, const char* pattern) {
  items = list;
  if (items.empty()) items.push_back(pattern);
  if (text.empty()) text = items.front();
}

void CDrivePage::Shown() {
  const CGlobalSettings& s = Session().Settings();
  Refill(controls_.tpxItems, controls_.tpxText, s.TpxFiles, "*.tpx");
  Refill(controls_.tpdItems, controls_.tpdText, s.TpdFiles, "*.tpd");
  Changed();
}

void CDrivePage::SetTpxText(const std::string& text) { controls_.tpxText = text; }
void CDrivePage::SetTpdText(const std::string& text) { controls_.tpdText = text; }

void CDrivePage::SetTpxFile(const std::string& file) {
  controls_.tpxText = file;
  Changed();
}

void CDrivePage::SetTpxSelectable(bool on) {
  controls_.tpxEnabled = on;
  Changed();
}

void CDrivePage::SetDrive(const DriveIdentity& drive, const std::string& powerUnit) {
  drive_ = drive;
  controls_.typeVersion =
      Printf("LC-Typ=%u ,   PT-Ver=%u", drive.controllerType, drive.tableVersion);
  controls_.powerUnit = "Power unit: " + powerUnit;
  Changed();
}

void CDrivePage::SetStatus(const std::string& text, Colour colour) {
  controls_.statusText = text;
  controls_.statusColour = colour;
  Host().SetStatus(kStatusDriveParameter, text, colour);
  Changed();
}

// Works on a copy, so the field keeps the name as typed, path variable included. A name that is
// empty after the expansion is returned at once and does not go through FullPath.
std::string CDrivePage::Expand(const std::string& name) {
  const CGlobalSettings& s = Session().Settings();
  std::string text = name;
  s.ExpandPathVariable(text);
  if (text.empty()) return text;
  return s.FullPath(text);
}

// Browse buttons --------------------------------------------------------------------------------

void CDrivePage::TakeChosenFile(bool tpx, const std::string& path, std::string& startFolder) {
  // startFolder refers to a folder inside the settings, so the assignment below changes the
  // settings themselves: with RememberFolders, "/data/x.tpx" stores "/data/". The refills come
  // after AddEntry because they copy the lists it changes, and they leave the field set here
  // alone.
  CGlobalSettings& s = Session().Settings();
  (tpx ? controls_.tpxText : controls_.tpdText) = path;
  s.AddEntry(tpx ? SettingsList::TpxFiles : SettingsList::TpdFiles, path, true);
  if (s.RememberFolders) startFolder = FolderOf(path);
  Refill(controls_.tpxItems, controls_.tpxText, s.TpxFiles, "*.tpx");
  Refill(controls_.tpdItems, controls_.tpdText, s.TpdFiles, "*.tpd");
  Changed();
}

void CDrivePage::BrowseTpx() {
  CGlobalSettings& s = Session().Settings();
  // The text of the field goes into the request only while no folder is stored; once there is one,
  // the dialog gets the folder alone.
  FileRequest r{kTpxTitle, s.FolderReadTPX, s.FolderReadTPX.empty() ? controls_.tpxText : "",
                kTpxFilter, ""};
  if (auto path = Host().ChooseOpenFile(r)) TakeChosenFile(true, *path, s.FolderReadTPX);
}

void CDrivePage::BrowseTpd() {
  CGlobalSettings& s = Session().Settings();
  FileRequest r{kTpdTitle, s.FolderReadTPD, s.FolderReadTPD.empty() ? controls_.tpdText : "",
                kTpdFilter, ""};
  if (auto path = Host().ChooseOpenFile(r)) TakeChosenFile(false, *path, s.FolderReadTPD);
}

void CDrivePage::Compare() {
  if (compareOpener_) compareOpener_();
}

// Results 0 and 1 bring up a message only with ShowResultAfterDownload; any other result is shown
// regardless of that setting and with the error icon. The result is stored before the message box
// opens.
void CDrivePage::ShowResult(int result, const std::string& text, CProgressDialog& progress) {
  lastResult_ = result;
  lastText_ = text;
  progress.ShowOutcome(text);
  if (Session().Settings().ShowResultAfterDownload || (result != 0 && result != 1)) {
    Host().Message(text, MessageButtons::Ok,
                   result == 0 || result == 1 ? MessageIcon::Information : MessageIcon::Error);
  }
}

// Download --------------------------------------------------------------------------------------

bool CDrivePage::CheckDownloadFile(const std::string& tpdText) {
  unsigned fileVersion = 0, driveVersion = 0;
  bool warned = false;
  // The question comes up only when the text has both header lines and their numbers differ, for
  // example "#ParaDefVer: 11" with "#Ver: 12". A text that lacks either line goes on without it.
  if (HeaderNumber(tpdText, "#ParaDefVer:", fileVersion) &&
      HeaderNumber(tpdText, "#Ver:", driveVersion) && fileVersion != driveVersion) {
    const std::string question =
        std::string("This TPD file was built using an inadequate parameter definition file !") +
        "\n(..wrong parameter table version)" +
        Printf("\nParameters defined in Table Version %u but unknown to Version %u are missing.",
               driveVersion, fileVersion) +
        "\n\nTry download anyway ?";
    if (Host().Message(question, MessageButtons::YesNo, MessageIcon::Warning, kWarningCaption) !=
        Answer::Yes) {
      return false;
    }
    // After a Yes to the warning the content is shown even when the setting is off, which gives
    // the user a second chance to stop.
    warned = true;
  }
  if (Session().Settings().ShowTPDContentBeforeDownload || warned) {
    if (!Host().EditComment("Tarvo Drive Parameter Download",
                            "Do you want to download this dataset file ?", tpdText, false)) {
      return false;
    }
  }
  return true;
}

// Reads the file and puts the questions to the user before it takes the token, so an open dialog
// does not keep other transfers off the connection. Leaving before the job starts gives
// kJobNotRun, which is distinct from a job that ran and failed.
int CDrivePage::Download() {
  SetStatus(kIdleStatusText, kColourWhite);
  const std::string tpx = Expand(controls_.tpxText);
  const std::string tpd = Expand(controls_.tpdText);
  std::string text;
  if (!ReadText(tpd, text)) {
    SetStatus(" unable to read tpd file", kColourFailure);
    return kJobNotRun;
  }
  if (!CheckDownloadFile(text)) return kJobNotRun;
  // Looked at after the dialogs, because the connection may have gone while the user was
  // answering.
  if (!Session().Connection().connected) return kJobNotRun;
  // The hold is a local of the whole function and not of a smaller block, so it covers the job and
  // the final status.
  auto hold = Session().Token().TryAcquire("drive parameter download");
  if (!hold) {
    Host().Error("The connection is busy with another transfer.");
    return kJobNotRun;
  }
  SetStatus(" download (..please wait)", kColourWorking);
  CProgressDialog progress(Host(), " Parameter Download");
  progress.Start();
  std::string resultText;
  const int result = RunDownloadJob(progress, tpx, tpd, resultText);
  progress.Finish(resultText);
  // Any result other than 0 ends as aborted on the status line, a cancel by the user as well as a
  // failure; the text from the job tells them apart.
  SetStatus(result == 0 ? " download done" : " download aborted",
            result == 0 ? kColourSuccess : kColourFailure);
  return result;
}

// Runs the steps in a fixed order: limits and secrets, the compact drive's preparation, reset of
// the access error, download, access check, the compact drive's follow-up, save to EEPROM. Each
// step after the download needs UPDOWN_OK from the one before, so parameters are not saved after a
// step that failed.
int CDrivePage::RunDownloadJob(CProgressDialog& progress, const std::string& tpx,
                               const std::string& tpd, std::string& text) {
  CGlobalSettings& s = Session().Settings();
  CPcos& channel = Session().Channel();
  CUpDown updown;
  updown.SetProgressCallback(&progress);
  ApplyLimits(DriveLimitsOf(s), updown);
  // A malformed unlock setting stops the job before anything is written to the drive.
  std::string bad;
  if (!ConfigureSecrets(s, updown, bad)) {
    text = bad + " is not a hexadecimal number.";
    ShowResult(UPDOWN_TPD_FAILED, text, progress);
    return UPDOWN_TPD_FAILED;
  }
  ICompactDriveSteps::Context context{channel, Host(), s, progress, drive_, tpx, tpd};
  if (compact_ != nullptr) compact_->BeforeDownload(context);
  uint32_t error = 0, number = 0;
  // Clears an access error left from earlier, so that CheckAccess after the download reports on
  // this download. The values read here are not used.
  if (s.CheckPwtSysError) {
    progress.SetStage(" Reset Parameter Access Error");
    updown.ReadResetPwtSysError(channel, tpx.c_str(), error, number,
                                UPDOWN_OPT_ACCEPT_DRIVE_VERSION);
  }
  progress.SetStage(" Drive Parameter Download ");
  int result = updown.ParameterDownload(
      channel, tpx.c_str(), tpd.c_str(),
      DownloadOptions(s, controls_.defaultsChecked, controls_.keepChecked));
  if (result == UPDOWN_OK) {
    text = "Parameter Download ok.";
  } else if (result == UPDOWN_ABORTED) {
    text = "Parameter Download canceled.";
  } else {
    text = DownloadFailure(Printf("ParameterDownload not ok.\nresult code = %i\n", result), result,
                           false, updown);
  }
  if (result == UPDOWN_OK && s.CheckPwtSysError) {
    bool stop = false;
    result = CheckAccess(progress, updown, tpx, text, stop);
    // CheckAccess has already shown its text and stored the result, so ShowResult is skipped here;
    // otherwise the user would get the same error twice.
    if (stop) return result;
  }
  if (result == UPDOWN_OK && compact_ != nullptr) {
    // The step may change both result and text. A result of 100 is turned into UPDOWN_OK and the
    // save goes ahead; any other value but UPDOWN_OK is shown and ends the job before the EEPROM
    // is written.
    compact_->AfterDownload(context, result, text);
    if (result == 100) result = UPDOWN_OK;
    if (result != UPDOWN_OK) {
      ShowResult(result, text, progress);
      return result;
    }
  }
  if (result == UPDOWN_OK && s.SaveParameterAfterDownload) {
    progress.SetStage(" Save Parameter to EEPROM");
    const int r = updown.ParameterToEeprom(channel, tpx.c_str(), EepromOptions(s));
    if (r == UPDOWN_OK) {
      text += "\r\n\r\nParameters saved to EEPROM.";
    } else {
      // The offset lets callers tell a failed save from a failed download: code 3 from the save is
      // returned as 103, while the text still names 3.
      result = r + 100;
      text = r == UPDOWN_ABORTED
                 ? std::string("Save Parameter canceled.")
                 : Printf("Save Parameter failed.\nresult code = %i\n", r) + EepromResultDetail(r);
    }
  }
  ShowResult(result, text, progress);
  return result;
}

// Asks the drive whether it refused a parameter and decides whether the job may go on to the
// EEPROM. When it may not, this method reports the error itself and sets stop, which tells
// RunDownloadJob to return without another report.
int CDrivePage::CheckAccess(CProgressDialog& progress, CUpDown& updown, const std::string& tpx,
                            std::string& text, bool& stop) {
  progress.SetStage(" Check Parameter Access ");
  uint32_t error = 0, number = 0;
  const int r = updown.ReadResetPwtSysError(Session().Channel(), tpx.c_str(), error, number,
                                            UPDOWN_OPT_ACCEPT_DRIVE_VERSION);
  // Only result 1 together with a parameter number other than 0 counts as a refusal; in all other
  // cases the job carries on.
  if (r != 1 || number == 0) return UPDOWN_OK;
  // Parameter 42 is shown as "P0042 ", followed by its name and description when the TPX file
  // defines it.
  text = std::string("Not all parameters accepted.") + "\r\n" + Printf("P%04u ", number) +
         RefusedParameterName(tpx, number) + "\r\n" + AccessErrorText(error);
  // The user is asked only if the setting allows saving at all; without it the refusal stands and
  // no question appears.
  if (Session().Settings().AllowSavingOnPwtSysError &&
      Host().AskYesNo(text + "\r\n\r\nIgnore and save other parameters to EEPROM ?")) {
    text += "\r\n..ignored by user.";
    return UPDOWN_OK;
  }
  text += "\r\n\r\nNo changes saved to EEPROM !";
  progress.ShowOutcome(text);
  Host().Error(text);
  lastResult_ = kAccessErrorResult;
  lastText_ = text;
  stop = true;
  return kAccessErrorResult;
}

// Upload ----------------------------------------------------------------------------------------

namespace {

// The name the TPD save dialog proposes: the field's name, or, when that is a pattern ("*.tpd")
// or no usable name, the TPX file's base name with ".tpd".
std::string ProposedTpdName(const std::string& tpdText, const std::string& tpx) {
  if (!tpdText.empty() && tpdText.find_first_of("*?;#") == std::string::npos) return tpdText;
  std::string base =
      tpx.substr(tpx.find_last_of("/\\") == std::string::npos ? 0 : tpx.find_last_of("/\\") + 1);
  // Only the last extension is cut: "/cfg/axis.v2.tpx" proposes "axis.v2.tpd". A dot in first
  // place is kept, because cutting there would leave no name.
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base.empty() ? std::string() : base + ".tpd";
}

}  // namespace

// Settles both files and checks that the definition fits the drive. tpx and tpd are changed in
// place when the user picks other files, so the caller must go on with the values it gets back.
// False means the user gave up or the files do not fit; the upload must not start then.
bool CDrivePage::PrepareUpload(std::string& tpx, std::string& tpd) {
  CGlobalSettings& s = Session().Settings();
  std::error_code ec;
  // The overload with an error code does not throw, so a missing file, an empty name or a pattern
  // such as "*.tpx" simply leads to the dialog.
  if (!std::filesystem::is_regular_file(tpx, ec)) {
    FileRequest r{kTpxTitle, s.FolderReadTPX, "", kTpxOnlyFilter, ""};
    auto path = Host().ChooseOpenFile(r);
    if (!path) return false;
    TakeChosenFile(true, *path, s.FolderReadTPX);
    tpx = Expand(*path);
  }
  if (s.TpdUploadAskAlwaysForNewFile || !TpdNameWritable(tpd)) {
    FileRequest r{kTpdTitle, s.FolderWriteTPD, ProposedTpdName(controls_.tpdText, tpx), kTpdFilter,
                  "tpd"};
    auto path = Host().ChooseSaveFile(r);
    if (!path) return false;
    TakeChosenFile(false, *path, s.FolderWriteTPD);
    tpd = Expand(*path);
  }
  // Read only now, because the first dialog may have replaced the definition file.
  zeldra::CDriveParaDef def;
  if (!def.ReadDefFile(tpx.c_str())) {
    Host().Error(std::string("Error Parameter Upload.\n") +
                 "Unable to read parameter definition file (TPX file).");
    return false;
  }
  uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
  std::string powerUnit;
  // The values come from the drive itself at this moment and not from drive_, which holds what the
  // last identification reported.
  CUpDown::TesteTarvoDrive(Session().Channel(), type, firmwareType, id, version, table, powerUnit);
  // A wrong controller type ends the upload without a choice. A different table version, checked
  // next, can be accepted, but only with AllowDriveUpgrade and a Yes from the user.
  if (type != def.controllerType) {
    Host().Error(
        "The given TPX file is not suitable for an Upload from this device !\nwrong controller "
        "type.");
    return false;
  }
  if (table != def.paramTableVersion) {
    if (!s.AllowDriveUpgrade) {
      Host().Error(
          "The given TPX file is not suitable for an Upload from this device !\nwrong parameter "
          "table version.");
      return false;
    }
    if (Host().Message("The given TPX file is not optimal for an Upload from this device:\nwrong "
                       "parameter table version !\n\nTry it anyway ?",
                       MessageButtons::YesNo, MessageIcon::Warning,
                       kWarningCaption) != Answer::Yes) {
      return false;
    }
  }
  return true;
}

// With prefilledComment the line with date and time becomes the comment without a dialog;
// otherwise it is the text the user starts from. Closing that dialog without a comment gives up
// the upload and returns kJobNotRun.
int CDrivePage::Upload(bool prefilledComment) {
  SetStatus(kIdleStatusText, kColourWhite);
  std::string tpx = Expand(controls_.tpxText);
  std::string tpd = Expand(controls_.tpdText);
  // Taken before PrepareUpload, unlike in Download, because the check there already talks to the
  // drive over the channel.
  auto hold = Session().Token().TryAcquire("drive parameter upload");
  if (!hold) {
    Host().Error("The connection is busy with another transfer.");
    return kJobNotRun;
  }
  if (!PrepareUpload(tpx, tpd)) return kJobNotRun;
  const std::tm now = localTime_();
  const std::string first = FormatLocalTime(now, "%B %d.%Y , ") + FormatLocalTime(now, "%H:%M\r\n");
  auto comment =
      prefilledComment
          ? std::optional<std::string>(first)
          : Host().EditComment("", "Here you may type a short comment for this dataset file.",
                               first, true);
  if (!comment) return kJobNotRun;
  SetStatus(" upload (..please wait)", kColourWorking);
  CProgressDialog progress(Host(), " Parameter Upload");
  progress.Start();
  std::string text;
  const int result = RunUploadJob(progress, tpx, tpd, *comment, text);
  progress.Finish(text);
  SetStatus(result == 0 ? " upload done" : " upload aborted",
            result == 0 ? kColourSuccess : kColourFailure);
  return result;
}

int CDrivePage::RunUploadJob(CProgressDialog& progress, const std::string& tpx,
                             const std::string& tpd, const std::string& comment, std::string& text,
                             bool followUps) {
  CGlobalSettings& s = Session().Settings();
  CUpDown updown;
  updown.SetProgressCallback(&progress);
  // Has to be set before ParameterUpload runs, since the call itself does not pass the comment.
  updown.comment = comment;
  progress.SetStage(" Drive Parameter Upload");
  int result =
      updown.ParameterUpload(Session().Channel(), tpx.c_str(), tpd.c_str(), UploadOptions(s));
  if (result == UPDOWN_OK) {
    text = "Parameter Upload ok.";
  } else if (result == UPDOWN_ABORTED) {
    text = "Parameter Upload canceled.";
  } else {
    text = Printf("Parameter Upload result = %i\n", result) + UploadResultDetail(result);
  }
  ShowResult(result, text, progress);
  // The compact drive's uploads belong to the job: a failure of one fails it.
  if ((result == UPDOWN_OK || result == UPDOWN_ABORTED) && compact_ != nullptr && followUps) {
    ICompactDriveSteps::Context context{Session().Channel(), Host(), s, progress, drive_, tpx, tpd};
    // The parameter result is already on show at this point. A canceled upload still goes on to
    // these steps, but the second one runs only if the first left the result at ok or canceled.
    compact_->AfterUploadCamData(context, result, text);
    if (result == UPDOWN_OK || result == UPDOWN_ABORTED) {
      compact_->AfterUploadCanopen(context, result, text);
    }
  }
  // ShowResult stored the result of the parameter upload alone; this replaces it with what the
  // follow-up steps made of it.
  lastResult_ = result;
  lastText_ = text;
  return result;
}

// The transfer list's job
// -----------------------------------------------------------------------------

int RunListDownload(CPcos& channel, const CGlobalSettings& s, const std::string& tpx,
                    const std::string& tpd, CUpDown::CUpDownProgressCallback* progress,
                    std::string& text) {
  // Goes through the same stages as RunDownloadJob without the compact drive steps and without any
  // message or question. What happened is left to the caller in the return value and in text.
  CUpDown updown;
  updown.SetProgressCallback(progress);
  ApplyLimits(DriveLimitsOf(s), updown);
  std::string bad;
  if (!ConfigureSecrets(s, updown, bad)) {
    text = bad + " is not a hexadecimal number.";
    return UPDOWN_TPD_FAILED;
  }
  uint32_t error = 0, number = 0;
  if (s.CheckPwtSysError) {
    updown.ReadResetPwtSysError(channel, tpx.c_str(), error, number,
                                UPDOWN_OPT_ACCEPT_DRIVE_VERSION);
  }
  // The list has no user to confirm a different table version, so the setting alone decides
  // whether such a file is accepted.
  const unsigned long options = s.AllowDownloadDifferentTPX
                                    ? static_cast<unsigned long>(UPDOWN_OPT_ACCEPT_FILE_VERSION)
                                    : 0ul;
  int result = updown.ParameterDownload(channel, tpx.c_str(), tpd.c_str(), options);
  // Emptied because the notes further down are appended; otherwise old content from the caller
  // would stand in front of them.
  text.clear();
  if (result != UPDOWN_OK) {
    text = DownloadFailure(Printf("Parameter Transfer failed.\nresult code = %i\n", result), result,
                           true, updown);
    return result;
  }
  if (s.CheckPwtSysError) {
    // The reset before the download may have filled both values; clearing them keeps an old
    // parameter number from being taken for a new refusal.
    error = number = 0;
    const int r = updown.ReadResetPwtSysError(channel, tpx.c_str(), error, number,
                                              UPDOWN_OPT_ACCEPT_DRIVE_VERSION);
    if (r == 1 && number != 0) {
      text = std::string("Not all parameters accepted.") + "\r\n" + Printf("P%04u ", number) +
             "\r\n" + AccessErrorText(error);
      // The setting is the whole answer here, where CheckAccess would also ask the user. When
      // saving is allowed, the refusal stays in the text as a note and the save goes ahead.
      if (!s.AllowSavingOnPwtSysError) {
        text += "\r\nNo changes saved to EEPROM !";
        return kAccessErrorResult;
      }
      text += "\r\n-> ignored by option \"AllowSavingOnPwtSysError\".";
    }
  }
  if (s.SaveParameterAfterDownload) {
    // The code of the save is returned as it is, without the offset of 100 that RunDownloadJob
    // adds. Success extends the text, so a note on an ignored refusal is kept, while a failure or
    // a cancel replaces it.
    result = updown.ParameterToEeprom(channel, tpx.c_str(), EepromOptions(s));
    if (result == UPDOWN_OK) {
      text += "\r\nParameters saved to EEPROM.";
    } else if (result == UPDOWN_ABORTED) {
      text = "Save Parameter canceled.";
    } else {
      text = Printf("Save Parameter failed.\nresult code = %i", result);
    }
  }
  return result;
}

namespace {

// The list's drive transfer: the progress window's reports, and a stop as soon as the status
// window's cancel has set the run's abort flag.
class AbortableDriveProgress : public CUpDown::CUpDownProgressCallback {
 public:
  // Keeps a reference and a pointer and owns neither, so both must outlive the transfer. The flag
  // is read at each step and must not be null.
  AbortableDriveProgress(CUpDown::CUpDownProgressCallback& inner, const bool* abort)
      : inner_(inner), abort_(abort) {}
  void BeginProgress(int steps) override { inner_.BeginProgress(steps); }
  bool StepProgress(int position, const char* text) override {
    // The window gets the step first, so it still shows the last position when the flag stops the
    // transfer.
    const bool go_on = inner_.StepProgress(position, text);
    return go_on && !*abort_;
  }
  void EndProgress() override { inner_.EndProgress(); }

 private:
  CUpDown::CUpDownProgressCallback& inner_;
  const bool* abort_;
};

}  // namespace

std::string CDrivePage::FindDefinitionFile(const std::string& folder) {
  const ConnectionRecord& record = Session().Connection();
  // Without a drive there is no controller type or table version to search by, so the result is an
  // empty path.
  if (!record.drivePresent) return {};
  return FindTpxInFolder(Session().Settings().NativePath(folder),
                         static_cast<unsigned>(record.controllerType), record.tableVersion);
}

int CDrivePage::ListDownload(const std::string& tpx, const std::string& tpd, const bool* abort,
                             std::string& text) {
  CProgressDialog progress(Session().Host(), " Parameter Download ");
  // Declared after the window it forwards to, so it is destroyed first and its reference stays
  // valid throughout.
  AbortableDriveProgress abortable(progress, abort);
  return RunListDownload(Session().Channel(), Session().Settings(), tpx, tpd, &abortable, text);
}

}  // namespace transfer
