/*
 * Holds the rows of a transfer list while it is viewed or edited, and moves them between file,
 * settings and user. One of the two open calls has to come first: it sets the edit mode, the path
 * and the rows that the other methods work on. Changes to rows and both ways of saving are refused
 * outside the edit mode. Files that the user picks or saves are also entered, in relative form,
 * into the lists of the settings, from which later choices are offered.
 */
#include "transfer/transferlist/dialog05.h"

#include <cstdio>

#include "transfer/common/comm_path.h"
#include "transfer/common/text.h"
#include "transfer/transferlist/report_file.h"
#include "transfer/transferlist/transfer_list_run.h"

namespace transfer {
namespace {

constexpr const char* kListFilter = "transfer list files (*.lst)|*.lst|all files (*.*)|*.*||";

// Keeps the separator at the end: "lists/a.lst" gives "lists/". Both kinds of slash count, and a
// bare file name gives an empty folder.
std::string FolderPart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

bool Exists(const std::string& path) { return FileOpens(path); }

}  // namespace

std::string CDialog05::Title() const {
  return std::string(edit_ ? " Edit transfer list " : " Transfer list ") + "\"" + path_ + "\"";
}

// Ends with an editable list in nearly every case: an absent or unreadable file is reported and
// replaced by default rows. Only a write-protected file turns the call into a view.
CDialog05::OpenResult CDialog05::OpenForEdit(const std::string& fieldText) {
  edit_ = true;
  rows_.clear();
  minorVersion_ = 0;
  if (fieldText.empty()) {
    path_ = TemporaryListPath(settings_);
  } else {
    path_ = fieldText;
    // path_ keeps the expanded text for the title and the messages, while the native form serves
    // only for access to the file.
    settings_.ExpandPathVariable(path_);
    const std::string native = settings_.NativePath(path_);
    if (!Exists(native)) {
      host_.Information("The Transfer List File:\r\n" + path_ +
                        "\r\nis invalid or doesn't exist.\r\n\r\nA new transfer list will be "
                        "created.");
      path_ = TemporaryListPath(settings_);
    } else if (!CanCreateFile(native)) {
      host_.Information("The Transfer List File:\r\n" + path_ + "\r\nis write protected.");
      // Passes the original field text, because the view expands it itself. The call also clears
      // edit_, so later changes and saves are refused.
      return OpenForView(fieldText);
    } else {
      std::string message;
      if (ReadTransferListForEditor(native, rows_, message, &minorVersion_) != kListReadOk) {
        host_.Error("Error loading Transfer List File:\r\n" + path_ + "\r\n" + message +
                    "\r\n\r\nA new transfer list will be created.");
        // A failed read may have filled some rows already; they are dropped so that the defaults
        // below take their place.
        rows_.clear();
        minorVersion_ = 0;
      }
    }
  }
  // Applies to a new list, a failed read and also a readable file without rows, so the editor does
  // not begin with an empty table.
  if (rows_.empty()) RowsFromCommPaths();
  return OpenResult::Opened;
}

CDialog05::OpenResult CDialog05::OpenForView(const std::string& fieldText) {
  edit_ = false;
  rows_.clear();
  if (fieldText.empty()) {
    host_.Information("Please select a transfer list file.");
    return OpenResult::Nothing;
  }
  path_ = fieldText;
  settings_.ExpandPathVariable(path_);
  std::string message;
  // The minor version is not asked for here, since it is needed only for writing and a viewed list
  // cannot be saved.
  if (ReadTransferListForEditor(settings_.NativePath(path_), rows_, message) != kListReadOk) {
    host_.Error("Error loading Transfer List File:\r\n" + path_ + "\r\n" + message);
    return OpenResult::Nothing;
  }
  return OpenResult::Opened;
}

// Makes one row from each stored connection: "press : COM1" gives the name "press" and the path
// "COM1", both trimmed. Only the first colon divides, so further ones stay in the path.
void CDialog05::RowsFromCommPaths() {
  for (const std::string& entry : settings_.CommPathes) {
    const std::string cut = CutToThreeFields(entry);
    const size_t colon = cut.find(':');
    CZeilenDaten row;
    // Without a colon the position is npos, and substr then takes the whole text as the name; the
    // path is left unset.
    row.Set(CZeilenDaten::kName, Trim(cut.substr(0, colon)));
    if (colon != std::string::npos) row.Set(CZeilenDaten::kPath, Trim(cut.substr(colon + 1)));
    rows_.push_back(row);
  }
  // The three sample devices appear only when the settings supplied no connection at all.
  if (!rows_.empty()) return;
  for (int i = 1; i <= 3; ++i) {
    CZeilenDaten row;
    row.Set(CZeilenDaten::kName, "device_" + std::to_string(i));
    row.Set(CZeilenDaten::kPath, "-ip 192.168.1." + std::to_string(i));
    rows_.push_back(row);
  }
}

// The first entry is the choice of no boot project. Behind it come the files of the settings or,
// if there are none, four sample names from bootprj_01.pro to bootprj_04.pro.
std::vector<std::string> CDialog05::BootprojectEntries() const {
  std::vector<std::string> entries{kNoBootproject};
  if (settings_.BootprojectFiles.empty()) {
    for (int i = 1; i <= 4; ++i)
      entries.push_back(".\\data\\bootprj_0" + std::to_string(i) + ".pro");
  } else {
    entries.insert(entries.end(), settings_.BootprojectFiles.begin(),
                   settings_.BootprojectFiles.end());
  }
  return entries;
}

// Built like the boot project entries, with the choice of no parameter set first and samples only
// while the settings have no files.
std::vector<std::string> CDialog05::TpdEntries() const {
  std::vector<std::string> entries{kNoParameterSet};
  if (settings_.TpdFiles.empty()) {
    for (int i = 1; i <= 4; ++i)
      entries.push_back(".\\data\\dp_set_0" + std::to_string(i) + ".tpd");
  } else {
    entries.insert(entries.end(), settings_.TpdFiles.begin(), settings_.TpdFiles.end());
  }
  return entries;
}

void CDialog05::SetBootproject(int row, const std::string& text) {
  // A row outside the list is ignored silently. The sign is tested before the cast, which would
  // turn -1 into a huge index.
  if (edit_ && row >= 0 && static_cast<size_t>(row) < rows_.size()) {
    rows_[static_cast<size_t>(row)].Set(CZeilenDaten::kBootProject, text);
  }
}

void CDialog05::SetTpd(int row, const std::string& text) {
  if (edit_ && row >= 0 && static_cast<size_t>(row) < rows_.size()) {
    rows_[static_cast<size_t>(row)].Set(CZeilenDaten::kTpd, text);
  }
}

// The start folder is a reference into the settings, so a choice made here also moves the place
// where the next dialog opens. A cancelled dialog changes neither settings nor row.
bool CDialog05::Choose(int row, int field, SettingsList list, std::string& startFolder,
                       const char* title, const char* filter) {
  if (!edit_ || row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  FileRequest request;
  request.title = title;
  request.filter = filter;
  request.startFolder = startFolder;
  const auto file = host_.ChooseOpenFile(request);
  if (!file) return false;
  // The folder is taken from the path as chosen, before the file name is made relative below.
  if (settings_.RememberFolders) startFolder = FolderPart(*file);
  std::string relative = *file;
  settings_.MakeRelative(relative);
  settings_.AddEntry(list, relative, true);
  // The row gets the same relative text as the settings list, so the two stay comparable.
  rows_[static_cast<size_t>(row)].Set(field, relative);
  return true;
}

bool CDialog05::ChooseBootproject(int row) {
  return Choose(row, CZeilenDaten::kBootProject, SettingsList::BootprojectFiles,
                settings_.FolderReadBootprj, "Select bootproject file to download",
                "boot project files (*.pro)|*.pro|all files (*.*)|*.*||");
}

bool CDialog05::ChooseTpd(int row) {
  return Choose(row, CZeilenDaten::kTpd, SettingsList::TpdFiles, settings_.FolderReadTPD,
                "Select drive parameter file to download",
                "parameter data files (*.tpd)|*.tpd|all files (*.*)|*.*||");
}

// Reports a failure to the user itself, so its callers only have to stop.
bool CDialog05::WriteTo(const std::string& path) {
  const int rc = WriteTransferList(settings_.NativePath(path), rows_, nullptr, minorVersion_);
  if (rc != 0) {
    // The fixed text and the longest int need 45 characters with the closing zero, so 64 are
    // enough. The path has no such limit and is therefore added outside the buffer.
    char head[64];
    std::snprintf(head, sizeof head, "Error #%i on saving transfer list\r\n", rc);
    host_.Error(head + path);
    return false;
  }
  return true;
}

void CDialog05::Record(const std::string& path) {
  // MakeRelative changes its argument, so it works on a copy and the caller's path stays as it
  // was.
  std::string relative = path;
  settings_.MakeRelative(relative);
  settings_.AddEntry(SettingsList::TxlFiles, relative, true);
}

bool CDialog05::Save() {
  // The order matters: outside the edit mode nothing is written, and a file that could not be
  // written is not entered into the settings.
  if (!edit_ || !WriteTo(path_)) return false;
  Record(path_);
  return true;
}

bool CDialog05::SaveAs() {
  if (!edit_) return false;
  FileRequest request;
  request.title = "Select transfer list to be written";
  request.filter = kListFilter;
  request.defaultExtension = "lst";
  request.startFolder = settings_.FolderTransferlist;
  const auto file = host_.ChooseSaveFile(request);
  if (!file) return false;
  // The folder is remembered as soon as the user has chosen, even if the write below fails.
  if (settings_.RememberFolders) settings_.FolderTransferlist = FolderPart(*file);
  if (!WriteTo(*file)) return false;
  Record(*file);
  // Changed only after a successful write, so after a failure Save() still goes to the previous
  // file.
  path_ = *file;
  return true;
}

}  // namespace transfer
