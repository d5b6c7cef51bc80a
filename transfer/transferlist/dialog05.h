#pragma once

// The transfer list editor (CDialog05) apart from its window: the list path, the mode, the
// rows, the in-place editors' entries, saving.

#include <string>
#include <vector>

#include "transfer/settings/global_settings.h"
#include "transfer/transferlist/transfer_list_file.h"
#include "transfer/ui/host.h"

namespace transfer {

class CDialog05 {
 public:
  using CZeilenDaten = ::transfer::CZeilenDaten;
  enum class OpenResult { Opened, Nothing };
  struct Column {
    const char* title;
    int width;
  };
  static constexpr Column kColumns[4] = {
      {"Device", 120}, {"Boot project", 150}, {"Drive data set", 180}, {"Link path", 120}};
  static constexpr int kMinWidth = 400;
  static constexpr int kMinHeight = 200;

  CDialog05(IHost& host, CGlobalSettings& settings) : host_(host), settings_(settings) {}

  // Edit mode from the page's list field; may fall back to a new list or to view mode.
  OpenResult OpenForEdit(const std::string& fieldText);
  // View mode; Nothing when the field is empty or the list cannot be read.
  OpenResult OpenForView(const std::string& fieldText);

  bool EditMode() const { return edit_; }
  const std::string& ListPath() const { return path_; }
  std::string Title() const;
  std::string CancelText() const { return edit_ ? "Cancel" : "Close"; }
  std::vector<CZeilenDaten>& Rows() { return rows_; }
  const std::vector<CZeilenDaten>& Rows() const { return rows_; }

  // In-place editors (edit mode only).
  std::vector<std::string> BootprojectEntries() const;
  std::vector<std::string> TpdEntries() const;
  // The text of a drop-down written into the row; nothing in view mode.
  void SetBootproject(int row, const std::string& text);
  void SetTpd(int row, const std::string& text);
  // The ".." buttons: a file dialog; true when a file was chosen and put into the row.
  bool ChooseBootproject(int row);
  bool ChooseTpd(int row);

  // OK in edit mode: saves to the list path; false (window stays) on an error.
  bool Save();
  // "Save as..": false when cancelled or on an error.
  bool SaveAs();

 private:
  bool WriteTo(const std::string& path);
  void Record(const std::string& path);
  void RowsFromCommPaths();
  bool Choose(int row, int field, SettingsList list, std::string& startFolder, const char* title,
              const char* filter);

  IHost& host_;
  CGlobalSettings& settings_;
  bool edit_ = true;
  std::string path_;
  std::vector<CZeilenDaten> rows_;
  unsigned minorVersion_ = 0;  // the header's second number of the file read, kept on saving
};

}  // namespace transfer
