/*
 * Keeps a working copy of the check marks and the selected row beside the model, so that edits can
 * be dropped. The marks reach the model through CopyChecks, called by Ok and Export; an import
 * replaces the model's rows and reloads the working copy from them. Export and Import share the
 * building of the file request and the remembering of the chosen folder.
 */
#include "transfer/tools/selection_window.h"

namespace transfer {
namespace {

constexpr const char* kLinkListFilter = "link list files (*.lls)|*.lls|all files (*.*)|*.*||";

}  // namespace

// ShowRows selects row 0, or -1 without rows; the search then moves the selection to the first row
// with the wanted item data. Without a match row 0 stays.
CSelectionWindow::CSelectionWindow(CDialogListenAuswahl& model, IHost& host)
    : model_(model), host_(host) {
  ShowRows();
  for (size_t i = 0; i < model_.rows.size(); ++i)
    if (model_.rows[i].itemData == model_.selectedItemData) {
      selected_ = static_cast<int>(i);
      break;
    }
}

void CSelectionWindow::ShowRows() {
  checks_.clear();
  for (const auto& row : model_.rows) checks_.push_back(row.checked);
  selected_ = model_.rows.empty() ? -1 : 0;
  // Comes last because the listener reads the marks and the selection set above.
  if (rowsListener_) rowsListener_();
}

void CSelectionWindow::SetCheck(size_t row, bool checked) {
  if (row < checks_.size()) checks_[row] = checked;
}

void CSelectionWindow::Select(int row) {
  if (row >= 0 && static_cast<size_t>(row) < model_.rows.size()) selected_ = row;
}

void CSelectionWindow::CopyChecks() {
  for (size_t i = 0; i < model_.rows.size() && i < checks_.size(); ++i)
    model_.rows[i].checked = checks_[i];
}

void CSelectionWindow::SelectAll() {
  // The flag starts false, so the first call checks all rows and the second clears them, whatever
  // single marks were set in between.
  allFlag_ = !allFlag_;
  for (size_t i = 0; i < checks_.size(); ++i) checks_[i] = allFlag_;
}

FileRequest CSelectionWindow::Request(const char* title) {
  FileRequest request;
  request.title = title;
  request.filter = kLinkListFilter;
  request.defaultExtension = "lls";
  CGlobalSettings* s = model_.settings;
  if (s == nullptr) return request;
  // Relative start folders resolve against the root (or program) folder.
  if (s->Environment().changeDirectory)
    s->Environment().changeDirectory(!s->RootPath.empty() ? s->NativePath(s->RootPath)
                                                          : s->Environment().programFolder);
  if (!s->FolderReadLinklistfiles.empty()) {
    // Expanded in a copy, so the setting itself keeps its variables.
    std::string folder = s->FolderReadLinklistfiles;
    s->ExpandPathVariable(folder);
    request.startFolder = s->NativePath(folder);
  }
  return request;
}

void CSelectionWindow::Remember(const std::string& path) {
  CGlobalSettings* s = model_.settings;
  if (s == nullptr || !s->RememberFolders) return;
  // The separator stays in the result: "/a/b.lls" gives "/a/", and a bare "b.lls" gives an empty
  // folder.
  const size_t cut = path.find_last_of("/\\");
  s->FolderReadLinklistfiles = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void CSelectionWindow::Export() {
  // Done before the file is chosen, so the model takes the marks even if the user then cancels.
  CopyChecks();
  const auto path = host_.ChooseSaveFile(Request("Save link list as.."));
  if (!path) return;
  Remember(*path);
  WriteLinkList(*path, model_.rows);
}

void CSelectionWindow::Import() {
  const auto path = host_.ChooseOpenFile(Request("Select link list"));
  if (!path) return;
  Remember(*path);
  // Read into a local list, so that a failed read leaves the model's rows and the marks alone.
  LinkListRows rows;
  std::string message;
  if (ReadLinkList(*path, rows, message) != 0) {
    host_.Message(message, MessageButtons::Ok, MessageIcon::Error);
    return;
  }
  model_.rows = std::move(rows);
  // Brings the number of marks in line with the new rows and has the view redraw.
  ShowRows();
}

void CSelectionWindow::Ok() {
  CopyChecks();
  // Without rows selected_ is -1, and the model keeps its former item data.
  if (selected_ >= 0 && static_cast<size_t>(selected_) < model_.rows.size())
    model_.selectedItemData = model_.rows[static_cast<size_t>(selected_)].itemData;
}

}  // namespace transfer
