#pragma once

// The comparison of two parameter data files interpreted with one definition file: the
// information block and one fixed-width line per parameter value, and the report text the
// comparison window shows and saves.

#include <cstddef>
#include <string>

#include "zeldra/params/drive_para_def.h"

namespace transfer {

struct CompareOptions {
  bool retainOnly = true;       // "Retain Parameter only"
  bool differencesOnly = true;  // "show differences only"
  bool addUnassigned = false;   // "add unassigned parameters"
  bool downloadOnly = true;     // "Download Parameter only"
};

inline constexpr size_t kCompareNameColumn = 36;

struct CompareOutcome {
  int result = 0;       // 0 compared; 1 file 1 (or an empty file), 2 file 2 unreadable; 3 wrong TPX
  std::string message;  // what the user is shown for results 1 and 2
  std::string info;     // the information block (and the notes on the TPX and the options)
  std::string lines;    // the report lines, each ending with CR LF
  size_t columnWidth = kCompareNameColumn;
  bool hexForm = false;  // controller type 2000: "P%04x.%02x" labels
  // Values that differ or stand in one file only, and data sets used in one file only; counted
  // whatever the options leave out of the lines.
  size_t differences = 0;
  // The definition file could be read; without it no definition's values were compared.
  bool definitionsRead = true;
};

// The parameter text file beside a definition file: the TPX name with the part after its last
// '.' replaced by "tpt" (exact name first, then the one name of the folder that matches it
// without regard to case); empty when there is none, it is a folder or hidden ('.' first).
std::string FindTptFile(const std::string& tpxPath);
// Gives the definitions the names of a TPT text; the longest name given, 0 for none.
size_t ApplyTptText(const std::string& text, zeldra::CDriveParaDef& def);

CompareOutcome CompareTpdFiles(const std::string& file1, const std::string& file2,
                               const std::string& tpx, CompareOptions options);

// The header line of a successful comparison ("Nr.  DS  Parameter name ... File_1 ... File_2").
std::string CompareHeaderLine(const CompareOutcome& outcome, bool driveMode);

// The text before the information block: the files and the options. `driveHeading` is the
// File_2 text in drive mode ("connected Tarvo drive [ ... ]\r\n        " and the drive summary),
// empty otherwise.
std::string CompareHeading(const std::string& file1, const std::string& file2,
                           const std::string& driveHeading, const CompareOptions& options);

// The whole output text: heading, information block, and after a success the header line and
// the report lines.
std::string CompareReport(const std::string& heading, const CompareOutcome& outcome,
                          bool driveMode);

}  // namespace transfer
