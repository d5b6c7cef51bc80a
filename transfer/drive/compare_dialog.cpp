/*
 * Runs a comparison of parameter data, either between two files or between a file and the set read
 * from the connected drive, and keeps the report in the controls for saving. Open fills the
 * selectors and falls back to two files without a connection. CompareNow turns the selector texts
 * into file paths, in drive mode uploads into a private temporary folder, and then treats both
 * cases alike. That folder is made on first use, kept for later runs and removed with the dialog.
 */
#include "transfer/drive/compare_dialog.h"

#include <stdlib.h>

#include <filesystem>

#include "transfer/common/file_writer.h"
#include "transfer/session/session.h"

namespace transfer {

namespace {

constexpr const char* kTemporaryName = "< temporary file >";
constexpr const char* kTpdFilter = "parameter data files (*.tpd)|*.tpd|all files (*.*)|*.*||";
constexpr const char* kTpxFilter = "parameter definition files (*.tpx)|*.tpx|all files (*.*)|*.*||";

// Text that is already there stays, even if the list does not contain it. With an empty list and
// empty text both become the pattern, such as "*.tpd"; that normally names no file, so Existing
// asks for one later.
void Fill(std::vector<std::string>& items, std::string& text, const std::vector<std::string>& list,
          const char* pattern) {
  items = list;
  if (items.empty()) items.push_back(pattern);
  if (text.empty()) text = items.front();
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CDialogTPDVergleich::CDialogTPDVergleich(CSession& session, CDrivePage& page)
    : session_(session), page_(page) {}

// Takes the uploaded parameter set away with the folder. Errors are dropped because a destructor
// must not throw.
CDialogTPDVergleich::~CDialogTPDVergleich() {
  if (tempFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(tempFolder_, ec);
}

void CDialogTPDVergleich::Open() {
  const CGlobalSettings& s = session_.Settings();
  Fill(controls_.file1Items, controls_.file1Text, s.TpdFiles, "*.tpd");
  Fill(controls_.file2Items, controls_.file2Text, s.TpdFiles, "*.tpd");
  // The page's TPX file goes before the list's first entry, so this has to precede Fill, which
  // would otherwise find the text empty and take the front of the list.
  if (controls_.tpxText.empty()) controls_.tpxText = page_.TpxFile();
  Fill(controls_.tpxItems, controls_.tpxText, s.TpxFiles, "*.tpx");
  controls_.driveEnabled = session_.Connection().connected;
  if (!controls_.driveEnabled && controls_.driveChecked) SetDriveMode(false);
}

// The first test also guards savedFile2_: a second call with true would save the placeholder over
// the user's file name. Switching on needs a connection, switching off does not, which lets Open
// leave drive mode after the connection is gone.
void CDialogTPDVergleich::SetDriveMode(bool on) {
  if (on == controls_.driveChecked) return;
  if (on && !session_.Connection().connected) return;
  controls_.driveChecked = on;
  controls_.file2Enabled = !on;
  if (on) {
    savedFile2_ = controls_.file2Text;
    controls_.file2Text = kTemporaryName;
  } else {
    controls_.file2Text = savedFile2_;
  }
}

void CDialogTPDVergleich::BrowseFile1() {
  FileRequest r{"Select drive parameter data file", "", controls_.file1Text, kTpdFilter, ""};
  if (auto path = session_.Host().ChooseOpenFile(r)) controls_.file1Text = *path;
}

void CDialogTPDVergleich::BrowseFile2() {
  if (!controls_.file2Enabled) return;
  FileRequest r{"Select drive parameter data file", "", controls_.file2Text, kTpdFilter, ""};
  if (auto path = session_.Host().ChooseOpenFile(r)) controls_.file2Text = *path;
}

void CDialogTPDVergleich::BrowseTpx() {
  FileRequest r{"Select drive parameter definition file", "", controls_.tpxText, kTpxFilter, ""};
  if (auto path = session_.Host().ChooseOpenFile(r)) controls_.tpxText = *path;
}

void CDialogTPDVergleich::ClearOutput() {
  controls_.header.clear();
  controls_.output.clear();
}

std::string CDialogTPDVergleich::TemporaryFolder() {
  if (!tempFolder_.empty()) return tempFolder_;
  std::error_code ec;
  // mkdtemp replaces the six X in place with a unique suffix and creates the folder for this user
  // alone, so pattern holds the real name afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path(ec) / "tarvo-compare-XXXXXX").string();
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    // The system's temporary folder cannot be written: a private folder in the base folder.
    pattern = session_.Settings().FullPath("tarvo-compare-XXXXXX");
    // The empty result travels through CompareNow as an empty file name, which UploadFromDrive
    // reports as a failed upload.
    if (mkdtemp(pattern.data()) == nullptr) return {};
  }
  tempFolder_ = pattern + "/";
  return tempFolder_;
}

// A name that names no existing file is asked for; false when the user cancels.
bool CDialogTPDVergleich::Existing(std::string& name, bool tpx, std::string& text) {
  std::string path = page_.Expand(text);
  if (!IsFile(path)) {
    FileRequest r{
        tpx ? "Select drive parameter definition file" : "Select drive parameter data file", "",
        text, tpx ? kTpxFilter : kTpdFilter, ""};
    auto chosen = session_.Host().ChooseOpenFile(r);
    if (!chosen) return false;
    text = *chosen;
    path = page_.Expand(*chosen);
  }
  name = path;
  return true;
}

bool CDialogTPDVergleich::UploadFromDrive(const std::string& tpx, const std::string& temp) {
  auto hold = session_.Token().TryAcquire("drive parameter upload");
  // Starting as failed lets a busy connection and a missing folder take the same way out as a
  // failed upload. A canceled upload ends there too, since it gives no complete set to compare.
  int result = UPDOWN_TPD_FAILED;
  if (hold && !temp.empty()) {
    std::error_code ec;
    // A file (or planted link) of that name goes first; the upload writes a new one.
    std::filesystem::remove(temp, ec);
    CProgressDialog progress(session_.Host(), " Parameter Upload");
    progress.Start();
    std::string text;
    result = page_.RunUploadJob(progress, tpx, temp, "temporary file for comparision", text, false);
    progress.Finish(text);
  }
  if (result == UPDOWN_OK) return true;
  const std::string failed =
      "Upload from drive controller to temporary file failed.\r\nNothing to compare.";
  session_.Host().Error(failed);
  controls_.header.clear();
  controls_.output = failed;
  controls_.saveEnabled = false;
  return false;
}

void CDialogTPDVergleich::CompareNow() {
  const bool drive = controls_.driveChecked && session_.Connection().connected;
  std::string file1, file2, tpx;
  // The questions come before the upload, so a cancel here costs no drive transfer and leaves the
  // previous output standing.
  if (!Existing(file1, false, controls_.file1Text)) return;
  if (!drive && !Existing(file2, false, controls_.file2Text)) return;
  if (!Existing(tpx, true, controls_.tpxText)) return;
  std::string driveHeading;
  if (drive) {
    const std::string folder = TemporaryFolder();
    file2 = folder.empty() ? std::string() : folder + "_temp.tpd";
    if (!UploadFromDrive(tpx, file2)) return;
    const std::tm now = localTime_();
    driveHeading = "connected Tarvo drive [ " + FormatLocalTime(now, "%B %d. %Y, ") +
                   FormatLocalTime(now, "%H:%M") + " ]\r\n        " +
                   session_.Connection().driveSummary;
  }
  const CompareOutcome outcome = CompareTpdFiles(file1, file2, tpx, controls_.options);
  if (!outcome.message.empty()) session_.Host().Error(outcome.message);
  const std::string heading = CompareHeading(file1, file2, driveHeading, controls_.options);
  controls_.output = CompareReport(heading, outcome, drive);
  // A comparison that failed still puts its report into the output, but gives no header line and
  // cannot be saved.
  controls_.saveEnabled = outcome.result == 0;
  controls_.header = outcome.result == 0 ? CompareHeaderLine(outcome, drive) : std::string();
}

void CDialogTPDVergleich::SaveToTextFile() {
  if (!controls_.saveEnabled) return;
  std::string proposed = controls_.file1Text;
  const size_t dot = proposed.rfind('.');
  const size_t slash = proposed.find_last_of("/\\");
  // A dot starts an extension only if it follows the last separator: "axis.tpd" gives
  // "axis_compared.txt", while "set.1/axis" keeps its folder and gives "set.1/axis_compared.txt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) proposed.erase(dot);
  proposed += "_compared.txt";
  FileRequest r{"Save output file as..", "", proposed,
                "text files (*.txt)|*.txt|all files (*.*)|*.*||", "txt"};
  auto path = session_.Host().ChooseSaveFile(r);
  if (!path) return;
  std::string error;
  if (!WriteFileReplacing(page_.Expand(*path), controls_.output, &error)) {
    session_.Host().Error("Error writing report file\r\n\r\n" + error);
  }
}

}  // namespace transfer
