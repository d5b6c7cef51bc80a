/*
 * Works out where a list run puts its report and where the editor keeps its temporary list.
 * Candidate places are tried by probing whether a file can be created there, and the first that
 * passes wins. The time is handed in by the caller, so the same list path and time give the same
 * report name.
 */
#include "transfer/transferlist/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "zeldra/replace_file.h"

namespace transfer {
namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string Format(const char* format, const std::tm& time) {
  char text[128];
  // strftime returns 0 when the text does not fit into the buffer, which makes the result an empty
  // string.
  const size_t n = std::strftime(text, sizeof text, format, &time);
  return std::string(text, n);
}

// The private temporary folder with a trailing '/' when its probe can be created, else "./".
std::string UsableTempFolder(const CGlobalSettings& settings) {
  const TempFolderResult temp = PrivateTempFolder(settings.Environment());
  // The folder is used just when the probe file can be created; the value already ends in '/', so
  // names are appended directly.
  if (temp.Ok() && CanCreateFile(temp.value + "Tarvo.tpd")) return temp.value;
  return "./";
}

}  // namespace

std::tm CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool CanCreateFile(const std::string& path) { return zeldra::OutputWritable(path); }

std::string ReportFileName(const std::string& listPath, const std::tm& time) {
  std::string name;
  const size_t dot = listPath.rfind('.');
  const size_t sep = LastSeparator(listPath);
  // A dot inside a folder name, as in "a.b/list", or at the very start of the path does not count,
  // and the name then begins with "_report".
  if (dot != std::string::npos && dot > 0 && (sep == std::string::npos || dot > sep)) {
    name = listPath.substr(0, dot);
  }
  // For example "lists/a.lst" at 10:00:05 on 18 December 2026 gives
  // "lists/a_report_20261218_100005.txr".
  return name + "_report" + Format("_%Y%m%d", time) + Format("_%H%M%S", time) + ".txr";
}

std::string ChooseReportPath(const CGlobalSettings& settings, const std::string& listPath,
                             const std::tm& time) {
  const std::string name = ReportFileName(listPath, time);
  if (!settings.TransferListReportFolder.empty()) {
    std::string folder = settings.NativePath(settings.TransferListReportFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t sep = LastSeparator(name);
    // The name still carries the folder of the list, so just its last component goes into the
    // report folder.
    std::string inFolder = folder + "/" + (sep == std::string::npos ? name : name.substr(sep + 1));
    if (CanCreateFile(inFolder)) return inFolder;
  }
  std::string beside = settings.NativePath(name);
  if (CanCreateFile(beside)) return beside;
  return UsableTempFolder(settings) + "_report.txt";
}

std::string TemporaryListPath(const CGlobalSettings& settings) {
  return UsableTempFolder(settings) + "_temp.lst";
}

std::string DateTimeText(const std::tm& time) {
  return Format("%B %d. %Y, ", time) + Format("%H:%M:%S", time);
}

}  // namespace transfer
