// tarvoctl's compact drive commands: the MCP's options, memory images, cam data (KBIN) and
// CANopen settings (".cos") of a compact drive (controller type 3000) behind the PLC, and the
// offline conversions of those files. SIGINT or SIGTERM cancels a running transfer at its next
// step (see PlcSession).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "terminal_progress.h"
#include "transfer/mcp/compact_drive_steps.h"
#include "transfer/mcp/mcp_string.h"
#include "zeldra/updown/up_down.h"

namespace {

using tarvoctl::kExitFailed;
using tarvoctl::kExitOk;
using tarvoctl::kExitUsage;
using namespace transfer::mcp;

// Progress on standard error while it is a terminal; the error text kept for the result line.
class McpProgress : public CMcpString::CMcpProgressCallback {
 public:
  McpProgress() : line_(zeldra::SystemClock()) {}
  void BeginProgress(int) override { line_.Begin({}); }
  bool StepProgress(int position, const char* text) override {
    char head[16];
    std::snprintf(head, sizeof head, "[%2d] ", position);
    line_.Step(position, head + std::string(text));
    return true;
  }
  void EndProgress() override { line_.End(); }
  void ShowStatus(bool, int, int) override {}
  void SetErrorText(const std::string& text) override { error = text; }
  std::string error;

 private:
  tarvoctl::TerminalProgress line_;
};

int Result(int result, const std::string& error) {
  std::printf("result %d: %s\n", result,
              error.empty() ? McpResultText(result) : tarvoctl::TerminalText(error).c_str());
  return result == 0 ? kExitOk : kExitFailed;
}

// After a successful Parse, files[0] is the TPX file and files[1] the data file. save stays true
// unless --no-save was accepted.
struct Args {
  std::vector<std::string> files;
  bool save = true;
};

// Sorts the words into files and the one option. noSave tells whether the command knows --no-save;
// where it is false, that word runs into the unknown option branch.
bool Parse(const char* command, const std::vector<std::string>& args, bool noSave, Args& out) {
  for (const std::string& a : args) {
    if (noSave && a == "--no-save") {
      out.save = false;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "tarvoctl %s: unknown option %s\n", command, a.c_str());
      return false;
    } else {
      // Only a leading "--" marks an option here, so "-" and "-x" are taken as file names.
      out.files.push_back(a);
    }
  }
  if (out.files.size() != 2) {
    std::fprintf(stderr, "tarvoctl %s: needs TPX FILE\n", command);
    return false;
  }
  return true;
}

// The Up operations read from the drive into a file and the Down operations write a file into the
// drive. RunOnDrive also uses the value to decide on --no-save and on the firmware check.
enum class Op { kIdentify, kImageUp, kImageDown, kKbinUp, kKbinDown, kCosUp, kCosDown };

// The definition file and the data file of `op`: read by a download, written by an upload.
bool CheckDriveFiles(Op op, const std::vector<std::string>& files) {
  using tarvoctl::InputKind;
  const tarvoctl::Input tpx{files[0], InputKind::kDefinition};
  switch (op) {
    case Op::kIdentify:
      return tarvoctl::CheckFiles({tpx});
    case Op::kImageDown:
      return tarvoctl::CheckFiles({tpx, {files[1], InputKind::kMemoryImage}});
    case Op::kKbinDown:
      return tarvoctl::CheckFiles({tpx, {files[1], InputKind::kCamData}});
    case Op::kCosDown:
      return tarvoctl::CheckFiles({tpx, {files[1], InputKind::kCanOpen}});
    case Op::kImageUp:
    case Op::kKbinUp:
    case Op::kCosUp:
      return tarvoctl::CheckFiles({tpx}, {files[1]});
  }
  return false;
}

// Opens the channel, identifies the drive and runs one operation on the compact drive.
int RunOnDrive(const char* command, Op op, const std::vector<std::string>& args,
               const std::string& path) {
  Args a;
  if (op == Op::kIdentify) {
    if (args.size() != 1) {
      std::fprintf(stderr, "tarvoctl %s: needs TPX\n", command);
      return kExitUsage;
    }
    a.files = {args[0], "-"};
  } else if (!Parse(command, args, op == Op::kKbinDown || op == Op::kCosDown, a)) {
    return kExitUsage;
  }
  if (!CheckDriveFiles(op, a.files)) return kExitFailed;
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.CancelOnSignals();
  DriveIdent ident;
  std::string powerUnit;
  const int id = CUpDown::TesteTarvoDrive(session.Channel(), ident.controllerType,
                                          ident.softwareType, ident.softwareId,
                                          ident.softwareVersion, ident.tableVersion, powerUnit);
  if (id != DRIVE_ID_OK && id != DRIVE_ID_POWER_UNIT_FAILED) {
    std::fprintf(stderr, "tarvoctl %s: no drive controller identified (result %d)\n", command, id);
    return kExitFailed;
  }
  if (ident.controllerType != kCompactControllerType) {
    std::fprintf(stderr, "tarvoctl %s: not a compact drive (controller type %u)\n", command,
                 ident.controllerType);
    return kExitFailed;
  }
  if ((op == Op::kCosUp || op == Op::kCosDown) && ident.softwareId != kCanOpenSoftwareId) {
    std::printf("skipped, because target device SoftwareID <> 1363.\n");
    return kExitFailed;
  }
  transfer::CChannelToken token;
  McpProgress progress;
  CMcpString mcp(token);
  mcp.SetDefinitionFile(a.files[0]);
  mcp.SetChannel(&session.Channel());
  mcp.SetProgressCallback(&progress);
  mcp.SetDriveIdent(ident);
  mcp.SetTempFolder(CompactTempFolder(SettingsEnvironment::FromProcess()));
  mcp.SetEventPump([] { return !tarvoctl::Interrupted(); });
  int r = 0;
  switch (op) {
    case Op::kIdentify:
      mcp.SetDataFile("-");
      r = mcp.RunMcpJob(MCP_JOB_READ_OPTIONS);
      std::printf(
          "controller type: %u\nfirmware type: %u\nfirmware identifier: %u\n"
          "firmware version: %u.%02u\nparameter table version: %u\n",
          ident.controllerType, ident.softwareType, ident.softwareId, ident.softwareVersion / 100u,
          ident.softwareVersion % 100u, ident.tableVersion);
      if (r == 0) std::printf("MCP options=0x%08X\n", mcp.Options());
      break;
    case Op::kImageUp:
    case Op::kImageDown:
      mcp.SetDataFile(a.files[1]);
      r = mcp.RunMcpJob(op == Op::kImageUp ? MCP_JOB_IMAGE_UPLOAD : MCP_JOB_IMAGE_DOWNLOAD);
      break;
    case Op::kKbinUp:
    case Op::kKbinDown:
      r = mcp.TransferCamData(a.files[1], op == Op::kKbinDown, a.save);
      break;
    case Op::kCosUp:
    case Op::kCosDown:
      r = mcp.TransferCanOpenSettings(a.files[1], op == Op::kCosDown, a.save);
      break;
  }
  if (tarvoctl::Interrupted()) return tarvoctl::Cancelled(command);
  return Result(r, progress.error);
}

int CmdKbin(const std::vector<std::string>& args, const std::string&) {
  if (args.size() != 1) {
    std::fprintf(stderr, "tarvoctl kbin: needs FILE\n");
    return kExitUsage;
  }
  if (!tarvoctl::CheckFiles({{args[0], tarvoctl::InputKind::kCamData}})) return kExitFailed;
  std::vector<uint32_t> points;
  std::size_t count = kKbinPoints;
  uint32_t offset = 0, largest = 0, smallest = 0;
  const int r = ReadKbinFile(args[0], points, count, offset, largest, smallest);
  static const char* const kReasons[] = {"", "cannot be read", "does not start with \"KS\"",
                                         "has no \"d\" at byte 4", "is shorter than its head"};
  if (r != KBIN_OK) {
    std::fprintf(stderr, "tarvoctl kbin: %s %s\n", args[0].c_str(), kReasons[-r]);
    return kExitFailed;
  }
  std::printf("points: %zu\noffset: %u\nlargest: %u\nsmallest: %u\n", count, offset, largest,
              smallest);
  return kExitOk;
}

// "LC,TYPE,ID,VER,PT": five numbers up to 65535.
bool ParseIdent(const std::string& text, DriveIdent& ident) {
  // The order of the pointers is the order of the numbers in the text. After a false return the
  // earlier fields may already be overwritten.
  uint16_t* fields[] = {&ident.controllerType, &ident.softwareType, &ident.softwareId,
                        &ident.softwareVersion, &ident.tableVersion};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    // The first four parts end at a comma and the fifth takes the rest. For "3000,1,1363,305,7" at
    // runs through 0, 5, 7, 12 and 16. A sixth number leaves a comma in the last part, which the
    // check on stop refuses; an empty part gives end == at.
    const std::size_t end = i < 4 ? text.find(',', at) : text.size();
    if (end == std::string::npos || end == at) return false;
    const std::string part = text.substr(at, end - at);
    char* stop = nullptr;
    const unsigned long v = std::strtoul(part.c_str(), &stop, 10);
    // strtoul accepts a minus sign and wraps the value, so the sign is tested separately. 65535
    // passes and 65536 is refused.
    if (*stop != '\0' || part[0] == '-' || v > 0xFFFF) return false;
    *fields[i] = static_cast<uint16_t>(v);
    at = end + 1;
  }
  return true;
}

int CmdCosImage(const std::vector<std::string>& args, const std::string&) {
  DriveIdent ident;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ident" && i + 1 < args.size()) {
      if (!ParseIdent(args[++i], ident)) {
        std::fprintf(stderr, "tarvoctl cos-image: --ident needs LC,TYPE,ID,VER,PT\n");
        return kExitUsage;
      }
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "tarvoctl cos-image: needs COS BIN\n");
    return kExitUsage;
  }
  if (!tarvoctl::CheckFiles({{files[0], tarvoctl::InputKind::kCanOpen}}, {files[1]})) {
    return kExitFailed;
  }
  const int r = CanOpenTextToImage(files[0], files[1], ident);
  if (r == COS_UNREADABLE)
    std::fprintf(stderr, "tarvoctl cos-image: cannot read %s\n", files[0].c_str());
  if (r == COS_UNWRITABLE)
    std::fprintf(stderr, "tarvoctl cos-image: cannot write %s\n", files[1].c_str());
  return r == COS_OK ? kExitOk : kExitFailed;
}

int CmdImageCos(const std::vector<std::string>& args, const std::string&) {
  if (args.size() != 2) {
    std::fprintf(stderr, "tarvoctl image-cos: needs BIN COS\n");
    return kExitUsage;
  }
  if (!tarvoctl::CheckFiles({{args[0], tarvoctl::InputKind::kMemoryImage}}, {args[1]})) {
    return kExitFailed;
  }
  const int r = CanOpenImageToText(args[0], args[1]);
  const char* reason = r == COS_UNREADABLE    ? "cannot be read"
                       : r == COS_NOT_H       ? "is not a memory image (no \"H\" header word)"
                       : r == COS_BAD_VERSION ? "has an unknown header version"
                       : r == COS_UNWRITABLE
                           ? "could not be converted: the settings file cannot be written"
                       : r > 0 ? "holds no CANopen section"
                               : nullptr;
  if (reason != nullptr)
    std::fprintf(stderr, "tarvoctl image-cos: %s %s\n", args[0].c_str(), reason);
  return r == COS_OK ? kExitOk : kExitFailed;
}

#define MCP_COMMAND(var, name, usage, summary, op)                                         \
  const tarvoctl::Registrar var(                                                           \
      {name, usage, summary, [](const std::vector<std::string>& a, const std::string& p) { \
         return RunOnDrive(name, op, a, p);                                                \
       }})

MCP_COMMAND(kMcpIdentify, "mcp-identify", "mcp-identify TPX",
            "identify a compact drive and read its MCP options", Op::kIdentify);
MCP_COMMAND(kImageUpload, "image-upload", "image-upload TPX FILE",
            "read the MCP's memory image (binary for *.bin, else the block texts)", Op::kImageUp);
MCP_COMMAND(kImageDownload, "image-download", "image-download TPX FILE",
            "write a memory image into the MCP and load it", Op::kImageDown);
MCP_COMMAND(kKbinUpload, "kbin-upload", "kbin-upload TPX FILE",
            "read the compact drive's cam into a KBIN file", Op::kKbinUp);
// The --no-save in this usage text has to agree with the condition RunOnDrive passes to Parse; the
// same holds for canopen-download.
MCP_COMMAND(kKbinDownload, "kbin-download", "kbin-download TPX FILE [--no-save]",
            "write a KBIN file's cam into the compact drive", Op::kKbinDown);
MCP_COMMAND(kCosUpload, "canopen-upload", "canopen-upload TPX FILE",
            "read the CANopen settings into a .cos file", Op::kCosUp);
MCP_COMMAND(kCosDownload, "canopen-download", "canopen-download TPX FILE [--no-save]",
            "write a .cos file's CANopen settings into the compact drive", Op::kCosDown);

const tarvoctl::Registrar kKbin({"kbin", "kbin FILE", "show the head of a KBIN cam file", CmdKbin});
const tarvoctl::Registrar kCosImage({"cos-image", "cos-image COS BIN [--ident LC,TYPE,ID,VER,PT]",
                                     "convert CANopen settings into a memory image", CmdCosImage});
const tarvoctl::Registrar kImageCos({"image-cos", "image-cos BIN COS",
                                     "convert a memory image into CANopen settings", CmdImageCos});

}  // namespace
