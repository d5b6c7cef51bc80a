// The semicolon-separated export text of checked cams and the writing of it to a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "camviewer/core/kurvensatz.h"

namespace camviewer {

inline constexpr int kRadixDecimal = 10;
inline constexpr int kRadixHex = 16;

// The export text: first line "cam 1,3 from "path"" with CR LF, then per point index a CR LF
// and "index;value;value;" (no line end after the last). checked holds 0-based cam indexes
// in list order; indexes past the set are skipped, and without any cam the text has no point
// lines. radix is kRadixDecimal or kRadixHex.
std::string BuildExportText(const CKurvenSatz& set, const std::vector<std::size_t>& checked,
                            int radix);

// Outcome of writing an export file.
inline constexpr int kExportWritten = 0;
inline constexpr int kExportNothingToWrite = 1;  // empty path or empty text: nothing written
inline constexpr int kExportFileError = 2;
inline constexpr int kExportMemoryError = 3;
inline constexpr int kExportUnspecifiedError = 4;
inline constexpr int kExportNamesTheSet = 5;  // the target is the cam data set itself

struct ExportResult {
  int code = kExportWritten;
  int error_number = 0;  // errno of a file error
  std::string message;   // the text to show the user; empty when written
  bool ok() const { return code == kExportWritten || code == kExportNothingToWrite; }
};

// Writes text as the file at path: through a temporary file beside it that replaces the old
// file only once complete, so a failed write (full disk) leaves the old file as it was. Only a
// regular file (or a link, which is replaced) is a target: a folder, a FIFO or a device is
// refused before anything is written, and so is the file `source` names (the set's own path;
// empty: no such check). File errors give
// "File error !\ncode = <errno>\n<strerror in the C locale>"; a target that is not a regular
// file gives the description "Not a regular file".
ExportResult WriteExportFile(const std::string& path, const std::string& text,
                             const std::string& source = {});

// Whether both paths exist and name the same file (after links), as a hard link also does.
bool SameFile(const std::string& a, const std::string& b);

// The message for a file error with this errno.
std::string FileErrorMessage(int error_number);

}  // namespace camviewer
