#pragma once

#include <functional>
#include <vector>

#include "transfer/settings/global_settings.h"
#include "transfer/tools/link_list.h"
#include "transfer/ui/host.h"

namespace transfer {

// The selection window apart from its widgets: the check boxes as shown, the selected row, and
// "Select all", "Export", "Import" and "OK" with their copy-back rules. "Cancel" changes
// nothing: the model keeps the marks it had at the opening or after the last export or import.
class CSelectionWindow {
 public:
  CSelectionWindow(CDialogListenAuswahl& model, IHost& host);

  const CDialogListenAuswahl& Model() const { return model_; }
  bool CheckBoxes() const { return model_.checkBoxMode != 0; }
  const std::vector<bool>& Checks() const { return checks_; }
  void SetCheck(size_t row, bool checked);
  int Selected() const { return selected_; }
  void Select(int row);

  void SelectAll();
  void Export();
  void Import();
  void Ok();

  // The view shows the rows again (after an import).
  void SetRowsListener(std::function<void()> listener) { rowsListener_ = std::move(listener); }

 private:
  void ShowRows();
  void CopyChecks();
  FileRequest Request(const char* title);
  void Remember(const std::string& path);

  CDialogListenAuswahl& model_;
  IHost& host_;
  std::vector<bool> checks_;
  int selected_ = -1;
  bool allFlag_ = false;
  std::function<void()> rowsListener_;
};

}  // namespace transfer
