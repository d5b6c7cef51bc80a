#pragma once

// The report file of a transfer list run (".txr") and the temporary list of the editor.

#include <ctime>
#include <functional>
#include <string>

#include "transfer/settings/global_settings.h"

namespace transfer {

// The local wall-clock time; injectable so that report names and report dates can be tested.
using LocalTimeSource = std::function<std::tm()>;
// The process's local time.
std::tm CurrentLocalTime();

// Whether a file can be created at `path`: an existing file is opened for writing without
// truncating it; a missing one is created exclusively and removed again. Nothing else is
// touched.
bool CanCreateFile(const std::string& path);

// The list path without its extension ("" when its last component has no "." after the path's
// first character; a "." before the last separator is no extension), with "_report",
// "_%Y%m%d", "_%H%M%S" and ".txr" appended.
std::string ReportFileName(const std::string& listPath, const std::tm& time);

// Where the report of the list at `listPath` (already expanded) goes: into
// `TransferListReportFolder` under the same name when a file can be created there, else beside
// the list, else "_report.txt" in the private temporary folder (when its probe "Tarvo.tpd" can
// be created), else "./_report.txt". Relative paths count from the base folder.
std::string ChooseReportPath(const CGlobalSettings& settings, const std::string& listPath,
                             const std::tm& time);

// "_temp.lst" in the private temporary folder, else "./_temp.lst".
std::string TemporaryListPath(const CGlobalSettings& settings);

// "%B %d. %Y, " and "%H:%M:%S" of `time`, as one text.
std::string DateTimeText(const std::tm& time);

}  // namespace transfer
