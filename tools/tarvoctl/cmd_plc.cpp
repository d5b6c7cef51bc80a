// tarvoctl's PLC commands: status, state, read, write, errors, boot projects, flash files.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd_retain.h"
#include "commands.h"
#include "input_files.h"
#include "output.h"
#include "plc_address.h"
#include "plc_session.h"
#include "transfer/plc/plc_status.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/replace_file.h"

namespace tarvoctl {
namespace {

constexpr uint32_t kBootUploadCapacity = 64u << 20;  // bytes a boot project may have
constexpr double kDefaultWaitSeconds = 10;
constexpr int kMaxReadAddresses = 256;
constexpr int kMaxErrorCodes = 63;
constexpr uint8_t kFlashEntryInUse = 0x3F;
constexpr const char* kEraseFile = "delete.fdisk";
constexpr uint32_t kEraseDataSize = 12;

// Prints the usage and also records it as the error for JSON output. Returning the exit code lets
// callers leave with a single return statement.
int Usage(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl [-c PATH] %s\n", usage);
  RecordError(kExitUsage, std::string("usage: tarvoctl [-c PATH] ") + usage);
  return kExitUsage;
}

// Text of a fixed-size field of the device: it ends at the first zero or at the field's end.
// FieldText is the form that may go to a terminal; a JSON document carries the bytes and
// escapes them itself.
std::string FieldBytes(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}
std::string FieldText(const char* field, size_t size) {
  return TerminalText(FieldBytes(field, size));
}

// A length of 0 is allowed, even with a null pointer: CmdFlashUpload creates an empty file that
// way.
bool WriteFile(const std::string& name, const uint8_t* data, size_t length) {
  std::string error;
  if (zeldra::WriteFileReplacing(
          name, std::string_view(reinterpret_cast<const char*>(data), length), &error)) {
    return true;
  }
  std::fprintf(stderr, "tarvoctl: cannot write %s: %s\n", name.c_str(), error.c_str());
  return false;
}

// Reads a file to download: a regular file, not empty, within the limits.
bool ReadDownload(const std::string& name, std::vector<uint8_t>& bytes) {
  if (!ReadInputFile(name, bytes, InputKind::kBootProject)) return false;
  if (bytes.empty()) {
    std::fprintf(stderr, "tarvoctl: %s is empty\n", name.c_str());
    return false;
  }
  return true;
}

// The --stall option of the transfer commands, applied to the session once it is open.
bool TakeStall(std::vector<std::string>& args, double& seconds) {
  // The default is set first and stays if the option is absent. The option is taken out of args,
  // so callers must count the remaining words only after this call.
  seconds = kDefaultStallSeconds;
  return TakeSecondsOption(args, "--stall", seconds);
}

// A transfer succeeded when it ran to its end, the PLC accepted it (last code 0) and no block
// and no end request was refused on the way.
int TransferOutcome(PlcSession& session, const char* what, int result, const char* lead = "") {
  session.Progress().EndProgress();  // a transfer that failed ended without it
  if (result != 0 || session.Channel().GetLastCommErrorCode() != 0) {
    return session.Fail(what, result);
  }
  if (session.Refused(what, {})) {
    const CPcos::CallStatus call = session.Channel().GetLastCallStatus();
    if (call.firstRefused >= 0) {
      std::fprintf(stderr, "tarvoctl: %s: block %d (bytes from %d) was refused\n", what,
                   call.firstRefused + 1, call.firstRefused * 256);
    } else {
      std::fprintf(stderr, "tarvoctl: %s: the PLC refused the end of the transfer\n", what);
    }
    return kExitFailed;
  }
  std::printf("%s%s\n", lead, session.Channel().GetLastCommErrorMessage().c_str());
  return kExitOk;
}

int CmdStatus(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("status");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  transfer::PlcStatusFields s;
  const int r = transfer::ReadPlcStatus(session.Channel(), s);
  if (r != 0) return session.Fail("status", r);
  const std::string os = TerminalText(s.operatingSystem);
  const std::string firmware = TerminalText(s.firmware);
  const std::string project = TerminalText(s.project);
  const std::string boot = TerminalText(s.bootProject);
  if (JsonOutput()) {
    Json() = {{"state", s.state},
              {"state_code", s.stateCode},
              {"operating_system", s.operatingSystem},
              {"firmware", s.firmware},
              {"plc_type", s.plcType.empty() ? nlohmann::json(nullptr) : nlohmann::json(s.plcType)},
              {"project", s.project},
              {"boot_project", s.bootProject},
              {"errors_pending", s.errorsPending}};
    return kExitOk;
  }
  std::printf("state:            %s\n", s.state.c_str());
  std::printf("operating system: %s\n", os.c_str());
  std::printf("firmware:         %s\n", firmware.c_str());
  std::printf("PLC type:         %s\n", s.plcType.empty() ? "unknown" : s.plcType.c_str());
  std::printf("model:            %s\n", transfer::PlcModelName(transfer::PlcTypeNumber(firmware)));
  std::printf("project:          %s\n", project.c_str());
  std::printf("boot project:     %s\n", boot.c_str());
  std::printf("errors pending:   %s\n", s.errorsPending ? "yes" : "no");
  return kExitOk;
}

// Watches the keep-alive state until it is `target` or `seconds` have passed.
int AwaitState(PlcSession& session, const std::string& name, int target, double seconds) {
  bool reached = false;
  PLCState state{};
  const int r = transfer::AwaitPlcState(
      session.Channel(), target,
      std::chrono::duration_cast<zeldra::IClock::Duration>(std::chrono::duration<double>(seconds)),
      reached, state);
  if (r != 0) return session.Fail("state", r);
  if (reached) {
    std::printf("state:%s\n", PlcStateText(state.state));
    return kExitOk;
  }
  std::fprintf(stderr, "tarvoctl: state %s: the PLC reports%s after %g s, not%s (--wait)\n",
               name.c_str(), PlcStateText(state.state), seconds, PlcStateText(target));
  return kExitFailed;
}

int CmdState(const std::vector<std::string>& words, const std::string& path) {
  const char* usage = "state stop|reset|warm|cold|activate [--wait SECONDS | --no-wait]";
  std::vector<std::string> args = words;
  double wait = kDefaultWaitSeconds;
  const bool noWait = TakeFlag(args, "--no-wait");
  if (!TakeSecondsOption(args, "--wait", wait)) return kExitUsage;
  if (args.size() != 1) return Usage(usage);
  const transfer::PlcStateCommand* chosen = transfer::FindPlcStateCommand(args[0]);
  if (chosen == nullptr) return Usage(usage);
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r = session.Channel().SetPLCState(chosen->command);
  if (r != 0) return session.Fail("state", r);
  // The command's answer is the caller's to check: a refusal, or no valid answer at all.
  const CPcos::CallStatus call = session.Channel().GetLastCallStatus();
  if (session.Refused(("state " + args[0]).c_str(), {})) return kExitFailed;
  if (call.answers == 0 || !session.Channel().IsLoggedIn()) {
    std::fprintf(stderr, "tarvoctl: state %s: no valid answer from the PLC (%s)\n", args[0].c_str(),
                 session.Channel().GetLastCommErrorMessage().c_str());
    return kExitFailed;
  }
  std::printf("state %s sent\n", args[0].c_str());
  if (noWait || chosen->target == 0) return kExitOk;
  return AwaitState(session, args[0], chosen->target, wait);
}

int CmdRead(const std::vector<std::string>& args, const std::string& path) {
  if (args.empty() || args.size() > kMaxReadAddresses) return Usage("read ADDR...");
  std::vector<CPcos::StructParamDef> defs;
  for (const auto& a : args) {
    const auto parsed = ParseIecAddress(a);
    if (!parsed) {
      std::fprintf(stderr, "tarvoctl: %s\n", parsed.text.c_str());
      return kExitUsage;
    }
    const IecAddress& address = parsed.value;
    defs.push_back({address.offset, static_cast<CPcos::eVARIABLEN_BEREICH>(address.area),
                    address.size, static_cast<uint32_t>(address.letter), address.bit});
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int count = static_cast<int>(defs.size());
  int handle = 0;
  int r = session.Channel().InitReading(defs.data(), count, handle);
  if (r != 0) return session.Fail("read", r);
  if (session.Refused("read", args)) return kExitFailed;
  std::vector<uint32_t> values(defs.size());
  r = session.Channel().ReadVariables(values.data(), count, handle);
  if (r != 0) return session.Fail("read", r);
  if (session.Refused("read", args)) return kExitFailed;
  if (JsonOutput()) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < defs.size(); ++i) {
      const uint32_t v = values[i];
      const nlohmann::json value =
          defs[i].size == 1 ? nlohmann::json(static_cast<int32_t>(v)) : nlohmann::json(v);
      list.push_back({{"address", args[i]}, {"size", defs[i].size}, {"value", value}});
    }
    Json() = {{"values", list}};
    return kExitOk;
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    const uint32_t v = values[i];
    if (defs[i].size == 1) {
      std::printf("%s = %d (0x%02X)\n", args[i].c_str(), static_cast<int32_t>(v), v & 0xFF);
    } else if (defs[i].size == 2) {
      std::printf("%s = %u (0x%04X)\n", args[i].c_str(), v, v);
    } else {
      std::printf("%s = %u (0x%08X)\n", args[i].c_str(), v, v);
    }
  }
  return kExitOk;
}

int CmdWrite(const std::vector<std::string>& args, const std::string& path) {
  if (args.empty()) return Usage("write ADDR=VALUE...");
  std::vector<CPcos::StructParamDef> defs;
  std::vector<uint32_t> values;
  std::vector<std::string> names;
  for (const auto& a : args) {
    const auto eq = a.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "tarvoctl: write needs ADDR=VALUE\n");
      return kExitUsage;
    }
    const auto parsed = ParseIecAddress(a.substr(0, eq));
    const auto valued =
        parsed ? ParseIecValue(a.substr(eq + 1), parsed.value.size, parsed.value.bit < 8)
               : transfer::ResultOf<uint32_t>::Failure(parsed.text);
    if (!valued) {
      std::fprintf(stderr, "tarvoctl: %s\n", valued.text.c_str());
      return kExitUsage;
    }
    const IecAddress& address = parsed.value;
    const uint32_t value = valued.value;
    defs.push_back({address.offset, static_cast<CPcos::eVARIABLEN_BEREICH>(address.area),
                    address.size, static_cast<uint32_t>(address.letter), address.bit});
    values.push_back(value);
    names.push_back(a.substr(0, eq));
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r =
      session.Channel().WriteVariables(defs.data(), values.data(), static_cast<int>(defs.size()));
  if (r != 0) return session.Fail("write", r);
  // Any frame refused counts, not only the last one.
  if (session.Refused("write", names)) return kExitFailed;
  std::printf("%zu written\n", defs.size());
  return kExitOk;
}

int CmdErrors(const std::vector<std::string>& args, const std::string& path) {
  // With any argument the whole command is handed over to CmdErrorsWithTexts; the code below
  // handles only the plain form.
  if (!args.empty()) return CmdErrorsWithTexts(args, path);
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  uint32_t codes[kMaxErrorCodes] = {};
  const int n = session.Channel().ReadClearPlcErrors(codes, kMaxErrorCodes);
  // A negative n is an error code, otherwise n is the number of codes stored. 0 is a valid answer
  // and prints "0 errors" or an empty JSON array.
  if (n < 0) return session.Fail("errors", n);
  if (session.Refused("errors", {})) return kExitFailed;
  if (JsonOutput()) {
    Json() = {{"count", n}, {"errors", std::vector<uint32_t>(codes, codes + n)}};
    return kExitOk;
  }
  std::printf("%d errors\n", n);
  for (int i = 0; i < n; ++i) std::printf("0x%08X\n", codes[i]);
  return kExitOk;
}

int CmdBootDownload(const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> args = words;
  double stall = 0;
  if (!TakeStall(args, stall)) return kExitUsage;
  if (args.size() != 1) return Usage("boot-download FILE [--stall SECONDS]");
  std::vector<uint8_t> bytes;
  if (!ReadDownload(args[0], bytes)) return kExitFailed;
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.Progress().SetLimit(stall);
  session.Progress().SetTotal(bytes.size());
  const int r =
      session.Channel().SendBootProject(bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  return TransferOutcome(session, "boot-download", r);
}

// Uploads the boot project (name null) or a flash file into `file`; the data grow as they
// arrive, up to `capacity`.
int Upload(PlcSession& session, const char* what, const char* name, uint32_t capacity,
           const std::string& file) {
  session.CancelOnSignals();
  std::vector<uint8_t> data;
  const int r = name == nullptr ? session.Channel().UploadBootProject(data, capacity, 1)
                                : session.Channel().UploadFile(data, capacity, name, 1);
  session.Progress().EndProgress();
  if (r != 0 || session.Channel().GetLastCommErrorCode() != 0) return session.Fail(what, r);
  if (session.Refused(what, {})) return kExitFailed;  // a refused block carries no good data
  if (!WriteFile(file, data.data(), data.size())) return kExitFailed;
  std::printf("%zu bytes\n", data.size());
  return kExitOk;
}

int CmdBootUpload(const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> args = words;
  double stall = 0;
  if (!TakeStall(args, stall)) return kExitUsage;
  if (args.size() != 1) return Usage("boot-upload FILE [--stall SECONDS]");
  if (!CheckFiles({}, {args[0]})) return kExitFailed;
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.Progress().SetLimit(stall);
  return Upload(session, "boot-upload", nullptr, kBootUploadCapacity, args[0]);
}

int CmdBootRemove(const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> args = words;
  double stall = 0;
  if (!TakeStall(args, stall)) return kExitUsage;
  if (!args.empty()) return Usage("boot-remove [--stall SECONDS]");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.Progress().SetLimit(stall);
  // The removal runs while the arguments are evaluated, so TransferOutcome already sees its codes
  // when it asks the channel.
  return TransferOutcome(session, "boot-remove", session.Channel().RemoveBootProject(1));
}

// Uploads the flash directory into `dir`; false after printing the reason.
bool ReadDirectory(PlcSession& session, t_FlashFileDirectory& dir, int& exitCode) {
  // exitCode is set only on failure, so callers may use it only when the result is false.
  const int r = session.Channel().UploadFlashFileDirectory(&dir, 1);
  if (r != 0 || session.Channel().GetLastCommErrorCode() != 0) {
    exitCode = session.Fail("flash-dir", r);
    return false;
  }
  if (session.Refused("flash-dir", {})) {
    exitCode = kExitFailed;
    return false;
  }
  return true;
}

int CmdFlashDir(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("flash-dir");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  auto dir = std::make_unique<t_FlashFileDirectory>();
  int exitCode = kExitOk;
  if (!ReadDirectory(session, *dir, exitCode)) return exitCode;
  if (JsonOutput()) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& e : dir->entries) {
      if (e.inUse != kFlashEntryInUse) continue;
      files.push_back({{"name", FieldBytes(e.name, sizeof e.name)}, {"size", e.size}});
    }
    Json() = {{"free_bytes", dir->freeBytes},
              {"files", dir->fileCount},
              {"downloads_possible", dir->downloadWord != 0},
              {"entries", files}};
    return kExitOk;
  }
  std::printf("free bytes: %u\n", dir->freeBytes);
  std::printf("files:      %u\n", dir->fileCount);
  std::printf("downloads:  %s\n", dir->downloadWord != 0 ? "possible" : "not possible");
  for (const auto& e : dir->entries) {
    if (e.inUse != kFlashEntryInUse) continue;
    std::printf("%10u  %s\n", e.size, FieldText(e.name, sizeof e.name).c_str());
  }
  return kExitOk;
}

int CmdFlashDownload(const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> args = words;
  double stall = 0;
  if (!TakeStall(args, stall)) return kExitUsage;
  if (args.size() != 2) return Usage("flash-download FILE NAME [--stall SECONDS]");
  std::vector<uint8_t> bytes;
  if (!ReadDownload(args[0], bytes)) return kExitFailed;
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.Progress().SetLimit(stall);
  session.Progress().SetTotal(bytes.size());
  const int r = session.Channel().SendFile(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           args[1].c_str(), 0);
  const std::string lead = "flash file " + TerminalText(args[1]) + " downloaded: ";
  return TransferOutcome(session, "flash-download", r, lead.c_str());
}

int CmdFlashUpload(const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> args = words;
  double stall = 0;
  if (!TakeStall(args, stall)) return kExitUsage;
  if (args.size() != 2) return Usage("flash-upload NAME FILE [--stall SECONDS]");
  if (!CheckFiles({}, {args[1]})) return kExitFailed;
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.Progress().SetLimit(stall);
  auto dir = std::make_unique<t_FlashFileDirectory>();
  int exitCode = kExitOk;
  if (!ReadDirectory(session, *dir, exitCode)) return exitCode;
  for (const auto& e : dir->entries) {
    if (e.inUse == kFlashEntryInUse &&
        std::string(e.name, strnlen(e.name, sizeof e.name)) == args[0]) {
      if (e.size == 0) return WriteFile(args[1], nullptr, 0) ? kExitOk : kExitFailed;
      // No file is larger than the flash that holds it, whatever its entry says.
      const uint32_t capacity = dir->sizeWord != 0 ? std::min(e.size, dir->sizeWord) : e.size;
      return Upload(session, "flash-upload", args[0].c_str(), capacity, args[1]);
    }
  }
  std::fprintf(stderr, "tarvoctl: no flash file %s\n", TerminalText(args[0]).c_str());
  return kExitFailed;
}

int CmdFlashErase(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("flash-erase");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const uint8_t zeros[kEraseDataSize] = {};
  // Erasing goes through the ordinary file transfer: the special name carries the request, with
  // kEraseDataSize zero bytes as its content. The outcome is therefore judged like any other
  // download.
  const int r = session.Channel().SendFile(zeros, kEraseDataSize, kEraseFile, 0);
  return TransferOutcome(session, "flash-erase", r);
}

// These objects register the commands while the program initialises its static data, before main
// runs. The usage texts repeat those passed to Usage in the handlers, so an option added to a
// command has to be entered in both places.
const Registrar kStatus({"status", "status", "PLC state, firmware, projects, error flag",
                         CmdStatus});
const Registrar kState({"state", "state stop|reset|warm|cold|activate [--wait S|--no-wait]",
                        "send a PLC state command and await the state", CmdState});
const Registrar kRead({"read", "read ADDR...", "read variables (%MD3.100 %MW100 %MX1.5.3 %IB0)",
                       CmdRead});
const Registrar kWrite({"write", "write ADDR=VALUE...", "write variables", CmdWrite});
// Reading also clears the pending errors, so running the command a second time does not show the
// same list again unless the errors have recurred.
const Registrar kErrors({"errors", "errors", "read and clear the PLC's pending errors", CmdErrors});
const Registrar kBootDownload({"boot-download", "boot-download FILE [--stall S]",
                               "download a boot project", CmdBootDownload});
const Registrar kBootUpload({"boot-upload", "boot-upload FILE [--stall S]",
                             "upload the boot project", CmdBootUpload});
const Registrar kBootRemove({"boot-remove", "boot-remove [--stall S]", "remove the boot project",
                             CmdBootRemove});
const Registrar kFlashDir({"flash-dir", "flash-dir", "list the flash files", CmdFlashDir});
const Registrar kFlashDownload({"flash-download", "flash-download FILE NAME [--stall S]",
                                "download a file into the flash", CmdFlashDownload});
const Registrar kFlashUpload({"flash-upload", "flash-upload NAME FILE [--stall S]",
                              "upload a flash file", CmdFlashUpload});
const Registrar kFlashErase({"flash-erase", "flash-erase", "erase all flash files", CmdFlashErase});

}  // namespace
}  // namespace tarvoctl
