// tarvoctl's commands of the drive parameter page: the comparison of parameter data files (also
// against the drive's own parameter set) and the search for the definition file that fits the
// drive.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "transfer/common/file_writer.h"
#include "transfer/drive/drive_page.h"
#include "transfer/drive/drive_texts.h"
#include "transfer/drive/tpd_compare.h"
#include "zeldra/updown/up_down.h"

namespace {

using tarvoctl::kExitFailed;
using tarvoctl::kExitOk;
using tarvoctl::kExitUsage;

// Exit codes of tpd-compare.
constexpr int kCompareSame = 0;
constexpr int kCompareDiffers = 1;
constexpr int kCompareImpossible = 2;

// A private folder for the temporary upload, removed at the end.
class PrivateFolder {
 public:
  // mkdtemp replaces the XXXXXX inside pattern's own buffer and creates the folder for the current
  // user alone. If the temporary directory is unknown or the creation fails, path_ stays empty,
  // and CmdCompare takes that as the sign of failure.
  PrivateFolder() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "tarvoctl-compare-XXXXXX").string();
    if (!ec && mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }
  // The error_code overload keeps remove_all from throwing out of a destructor, and an empty path_
  // means that no folder was made and nothing is to be removed.
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// After a successful ParseCompare, files holds one name with --drive and two without it. The
// switches each flip one field of options, so what is not named on the command line keeps the
// default of CompareOptions.
struct CompareArgs {
  std::vector<std::string> files;
  std::string tpx;
  std::optional<std::string> output;
  bool drive = false;
  transfer::CompareOptions options;
};

// An option with a value takes the next word whatever it looks like. When "--tpx" or "--output" is
// the last word there is no value, so it falls through to the unknown-option branch. A word with a
// single dash counts as a file name.
bool ParseCompare(const std::vector<std::string>& args, CompareArgs& a) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--tpx" && i + 1 < args.size()) {
      a.tpx = args[++i];
    } else if (w == "--output" && i + 1 < args.size()) {
      a.output = args[++i];
    } else if (w == "--drive") {
      a.drive = true;
    } else if (w == "--no-retain-only") {
      a.options.retainOnly = false;
    } else if (w == "--no-download-only") {
      a.options.downloadOnly = false;
    } else if (w == "--all-values") {
      a.options.differencesOnly = false;
    } else if (w == "--unassigned") {
      a.options.addUnassigned = true;
    } else if (w.size() > 1 && w[0] == '-' && w[1] == '-') {
      std::fprintf(stderr, "tarvoctl tpd-compare: unknown option %s\n", w.c_str());
      return false;
    } else {
      a.files.push_back(w);
    }
  }
  // The drive stands in for the second file, so --drive with two names is refused just like one
  // name without --drive.
  if (a.tpx.empty() || a.files.size() != (a.drive ? 1u : 2u)) {
    std::fprintf(stderr, "tarvoctl tpd-compare: needs FILE1 FILE2 or FILE1 --drive, and --tpx\n");
    return false;
  }
  return true;
}

// Uploads the drive's parameter set into `temp`; the drive heading on success.
std::optional<std::string> UploadFromDrive(const std::string& path, const std::string& tpx,
                                           const std::string& temp) {
  // The same session serves the identification and the upload, and it ends with this function. The
  // comparison afterwards works on the file in temp alone.
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return std::nullopt;
  uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
  std::string powerUnit;
  CUpDown::TesteTarvoDrive(session.Channel(), type, firmwareType, id, version, table, powerUnit);
  CUpDown updown;
  updown.comment = "temporary file for comparision";
  std::error_code ec;
  // Clears the target before the upload. The error code is not looked at because the file normally
  // does not exist yet.
  std::filesystem::remove(temp, ec);
  const int r = updown.ParameterUpload(session.Channel(), tpx.c_str(), temp.c_str(), 0);
  if (r != UPDOWN_OK) {
    std::fprintf(stderr,
                 "Upload from drive controller to temporary file failed.\nNothing to compare.\n");
    return std::nullopt;
  }
  // The time is taken after the upload, so the heading tells when the parameter set was complete
  // on disk.
  const std::tm now = transfer::SystemLocalTime();
  return "connected Tarvo drive [ " + transfer::FormatLocalTime(now, "%B %d. %Y, ") +
         transfer::FormatLocalTime(now, "%H:%M") + " ]\r\n        " +
         transfer::DriveSummary(type, firmwareType, id, version, table);
}

int CmdCompare(const std::vector<std::string>& args, const std::string& path) {
  CompareArgs a;
  if (!ParseCompare(args, a)) return kCompareImpossible;
  std::vector<tarvoctl::Input> inputs = {{a.tpx, tarvoctl::InputKind::kDefinition}};
  for (const std::string& f : a.files) inputs.push_back({f, tarvoctl::InputKind::kParameterData});
  if (!tarvoctl::CheckFiles(
          inputs, a.output ? std::vector<std::string>{*a.output} : std::vector<std::string>{})) {
    return kCompareImpossible;
  }
  PrivateFolder folder;
  std::string file2 = a.drive ? folder.Path() + "_temp.tpd" : a.files[1];
  std::string driveHeading;
  if (a.drive) {
    if (folder.Path().empty()) {
      std::fprintf(stderr, "tarvoctl tpd-compare: no temporary folder\n");
      return kCompareImpossible;
    }
    auto heading = UploadFromDrive(path, a.tpx, file2);
    if (!heading) return kCompareImpossible;
    driveHeading = *heading;
  }
  const transfer::CompareOutcome o = transfer::CompareTpdFiles(a.files[0], file2, a.tpx, a.options);
  const std::string report = transfer::CompareReport(
      transfer::CompareHeading(a.files[0], file2, driveHeading, a.options), o, a.drive);
  std::fputs(tarvoctl::TerminalLines(report).c_str(), stdout);
  if (o.result != 0) {
    std::fprintf(stderr, "%s\n",
                 o.message.empty() ? "tarvoctl tpd-compare: the definition file fits neither file"
                                   : tarvoctl::TerminalLines(o.message).c_str());
    return kCompareImpossible;
  }
  if (!o.definitionsRead) {
    std::fprintf(stderr, "tarvoctl tpd-compare: no valid TPX (Parameter Definition File)\n");
    return kCompareImpossible;
  }
  if (a.output) {
    std::string error;
    if (!transfer::WriteFileReplacing(*a.output, report, &error)) {
      std::fprintf(stderr, "Error writing report file\n\n%s\n", error.c_str());
      return kCompareImpossible;
    }
  }
  return o.differences == 0 ? kCompareSame : kCompareDiffers;
}

// Takes decimal values from 0 to 65535 and leaves value untouched on failure. "65535" passes,
// "65536" is too large, and "12a" fails because strtoul stops at the "a".
bool ParseNumber(const std::string& text, unsigned& value) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // strtoul reports 0 for an empty text and converts a leading minus by wrapping around, so both
  // cases need their own test.
  if (text.empty() || *end != '\0' || text[0] == '-' || v > 0xFFFF) return false;
  value = static_cast<unsigned>(v);
  return true;
}

int CmdTpxFind(const std::vector<std::string>& args, const std::string& path) {
  std::string where;
  std::optional<unsigned> type, version;
  for (size_t i = 0; i < args.size(); ++i) {
    unsigned v = 0;
    if ((args[i] == "--type" || args[i] == "--version") && i + 1 < args.size() &&
        ParseNumber(args[i + 1], v)) {
      (args[i] == "--type" ? type : version) = v;
      ++i;
    } else if (where.empty() && args[i].rfind("--", 0) != 0) {
      where = args[i];
    } else {
      where.clear();
      break;
    }
  }
  if (where.empty() || type.has_value() != version.has_value()) {
    std::fprintf(stderr, "tarvoctl tpx-find: needs FOLDER|FILE [--type C --version V]\n");
    return kExitUsage;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(where, ec) &&
      !tarvoctl::CheckFiles({{where, tarvoctl::InputKind::kDefinition}})) {
    return kExitFailed;
  }
  if (!type) {
    tarvoctl::PlcSession session;
    if (!session.Open(path)) return session.OpenFailure();
    uint16_t t = 0, firmwareType = 0, id = 0, fw = 0, table = 0;
    std::string powerUnit;
    const int r =
        CUpDown::TesteTarvoDrive(session.Channel(), t, firmwareType, id, fw, table, powerUnit);
    if (r < 0 || t == 0 || id == 0 || table == 0) {
      std::fprintf(stderr, "Drive controller:  not found\n");
      return kExitFailed;
    }
    type = t;
    version = table;
  }
  std::string found;
  if (std::filesystem::is_directory(where, ec)) {
    found = transfer::FindTpxInFolder(where, *type, *version);
  } else if (transfer::CheckTpxHeader(where, *type, *version) == transfer::kTpxFits) {
    found = where;
  }
  if (found.empty()) {
    std::printf("No suitable TPX found for this device.\n");
    return kExitFailed;
  }
  std::printf("%s\n", found.c_str());
  return kExitOk;
}

// The registrars are built during static initialization, before main runs. Their fields are the
// command name, the usage line, the help text and the handler, in that order.
const tarvoctl::Registrar kCompare(
    {"tpd-compare",
     "tpd-compare FILE1 FILE2|--drive --tpx TPX [--no-retain-only] [--no-download-only] "
     "[--all-values] [--unassigned] [--output FILE]",
     "compare two TPD files (or one with the drive); exit 0 same, 1 differs, 2 not compared",
     CmdCompare});
const tarvoctl::Registrar kTpxFind({"tpx-find", "tpx-find FOLDER|FILE [--type C --version V]",
                                    "find the TPX file that fits the drive (or the given type)",
                                    CmdTpxFind});

}  // namespace
