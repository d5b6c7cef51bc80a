#pragma once

#include <optional>
#include <string>

#include "transfer/ethercat/ecm_transfer.h"
#include "transfer/fieldbus/canopen_object.h"

// The comparison window of master configurations (CDialogFbcVergleich): one file's objects,
// or two files merged object by object, and the first file saved in another format.

namespace transfer::ethercat {

inline constexpr const char* kNothingToCompare = "[show content only / nothing to compare]";
inline constexpr const char* kEqualMark = "--equal--";
inline constexpr const char* kNewMark = "--new--";

class CFbcComparison {
 public:
  static constexpr const char* kTitle = " compare FBC Files / show content ";

  CFbcComparison(IHost& host, CGlobalSettings& settings) : host_(host), settings_(settings) {}

  std::string file1;
  std::string file2 = kNothingToCompare;
  bool retainOnly = false;       // "Retain objects only"
  bool differencesOnly = false;  // "Show differences only"
  bool fileOrder = false;        // "Same order as file 1 (otherwise ascending..)"
  bool warnDuplicates = false;   // "Warn duplicate objects from file 1"

  // 0 merged list built; -1 file 1 not read; -2 file 2 not read.
  int CompareFiles();
  // The rows of the selection window for the merged list, filtered by the check boxes.
  RowSelection Rows() const;
  void ShowComparison(IRowSelector& selector) { selector.SelectRows(Rows()); }
  // 0 saved; 1 no file chosen; -1 file 1 missing or not read; else the writer's code.
  int SaveFirstFile();

  const fieldbus::CCANopenObjectList& Merged() const { return merged_; }
  struct Counts {
    int equal = 0, different = 0, added = 0, missing = 0;
  };
  Counts Count() const;

 private:
  bool HasFile2() const { return !file2.empty() && file2 != kNothingToCompare; }
  int Read(fieldbus::CCANopenObjectList& list, const std::string& path);

  IHost& host_;
  CGlobalSettings& settings_;
  fieldbus::CCANopenObjectList merged_;
};

}  // namespace transfer::ethercat
