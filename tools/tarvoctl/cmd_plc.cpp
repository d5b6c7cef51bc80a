// tarvoctl's PLC commands: status, state, read, write, errors, boot projects, flash files.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cmd_retain.h"
#include "commands.h"
#include "plc_address.h"
#include "plc_session.h"
#include "zeldra/channel/pcos.h"

namespace tarvoctl {
namespace {

constexpr uint32_t kDefaultUploadCapacity = 16u << 20;  // bytes taken for a boot project
constexpr int kMaxReadAddresses = 256;
constexpr int kMaxErrorCodes = 63;
constexpr uint8_t kFlashEntryInUse = 0x3F;
constexpr const char* kEraseFile = "delete.fdisk";
constexpr uint32_t kEraseDataSize = 12;

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl [-c PATH] %s\n", usage);
  return kExitUsage;
}

// Text of a fixed-size field of the device: it ends at the first zero or at the field's end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Reads a file to download; its length must fit the channel's 32-bit length.
bool ReadFile(const std::string& name, std::vector<uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarvoctl: cannot read %s\n", name.c_str());
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "tarvoctl: cannot read %s\n", name.c_str());
    return false;
  }
  if (bytes.size() > UINT32_MAX) {
    std::fprintf(stderr, "tarvoctl: %s is too large\n", name.c_str());
    return false;
  }
  return true;
}

// Writes through a temporary file and renames it, so a failed write leaves no partial file.
bool WriteFile(const std::string& name, const uint8_t* data, size_t length) {
  const std::string temporary = name + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      std::fprintf(stderr, "tarvoctl: cannot write %s\n", name.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "tarvoctl: cannot write %s\n", name.c_str());
    return false;
  }
  return true;
}

// A transfer succeeded when it ran to its end and the PLC accepted it (last code 0).
int TransferOutcome(PlcSession& session, const char* what, int result) {
  if (result != 0 || session.Channel().GetLastCommErrorCode() != 0) {
    return session.Fail(what, result);
  }
  std::printf("%s\n", session.Channel().GetLastCommErrorMessage().c_str());
  return kExitOk;
}

int CmdStatus(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("status");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  PLCState shortState{};
  int r = session.Channel().GetPLCState1(&shortState);
  if (r != 0) return session.Fail("status", r);
  ExtendedPLCState s{};
  r = session.Channel().GetPLCState(&s);
  if (r != 0) return session.Fail("status", r);
  const std::string firmware = FieldText(s.firmware, sizeof s.firmware);
  const auto point = firmware.find('.');
  std::string type;
  if (point != std::string::npos && point > 0 &&
      firmware.find_first_not_of("0123456789") == point) {
    type = firmware.substr(0, point);
  }
  std::printf("state:            %s\n", PlcStateText(shortState.state) + 1);
  std::printf("operating system: %s\n", FieldText(s.operatingSystem, sizeof s.operatingSystem).c_str());
  std::printf("firmware:         %s\n", firmware.c_str());
  std::printf("PLC type:         %s\n", type.empty() ? "unknown" : type.c_str());
  std::printf("model:            %s\n", transfer::PlcModelName(transfer::PlcTypeNumber(firmware)));
  std::printf("project:          %s\n", FieldText(s.projectName, sizeof s.projectName).c_str());
  std::printf("boot project:     %s\n", FieldText(s.bootProjectName, sizeof s.bootProjectName).c_str());
  std::printf("errors pending:   %s\n", (s.flags & 0x20) != 0 ? "yes" : "no");
  return kExitOk;
}

int CmdState(const std::vector<std::string>& args, const std::string& path) {
  static const struct {
    const char* name;
    int command;
  } kCommands[] = {{"reset", 0}, {"stop", 1}, {"warm", 3}, {"cold", 4}, {"activate", 5}};
  if (args.size() != 1) return Usage("state stop|reset|warm|cold|activate");
  int command = -1;
  for (const auto& c : kCommands) {
    if (args[0] == c.name) command = c.command;
  }
  if (command < 0) return Usage("state stop|reset|warm|cold|activate");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r = session.Channel().SetPLCState(command);
  if (r != 0) return session.Fail("state", r);
  std::printf("state %s sent\n", args[0].c_str());
  return kExitOk;
}

int CmdRead(const std::vector<std::string>& args, const std::string& path) {
  if (args.empty() || args.size() > kMaxReadAddresses) return Usage("read ADDR...");
  std::vector<CPcos::StructParamDef> defs;
  for (const auto& a : args) {
    IecAddress address;
    std::string error;
    if (!ParseIecAddress(a, address, error)) {
      std::fprintf(stderr, "tarvoctl: %s\n", error.c_str());
      return kExitUsage;
    }
    defs.push_back({address.offset, static_cast<CPcos::eVARIABLEN_BEREICH>(address.area),
                    address.size, static_cast<uint32_t>(address.letter), address.bit});
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int count = static_cast<int>(defs.size());
  int handle = 0;
  int r = session.Channel().InitReading(defs.data(), count, handle);
  if (r != 0) return session.Fail("read", r);
  std::vector<uint32_t> values(defs.size());
  r = session.Channel().ReadVariables(values.data(), count, handle);
  if (r != 0) return session.Fail("read", r);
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
  for (const auto& a : args) {
    const auto eq = a.find('=');
    IecAddress address;
    std::string error;
    uint32_t value = 0;
    if (eq == std::string::npos || !ParseIecAddress(a.substr(0, eq), address, error) ||
        !ParseIecValue(a.substr(eq + 1), address.size, address.bit < 8, value, error)) {
      std::fprintf(stderr, "tarvoctl: %s\n", error.empty() ? "write needs ADDR=VALUE" : error.c_str());
      return kExitUsage;
    }
    defs.push_back({address.offset, static_cast<CPcos::eVARIABLEN_BEREICH>(address.area),
                    address.size, static_cast<uint32_t>(address.letter), address.bit});
    values.push_back(value);
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r = session.Channel().WriteVariables(defs.data(), values.data(),
                                                 static_cast<int>(defs.size()));
  if (r != 0) return session.Fail("write", r);
  unsigned char status = 0;
  unsigned char info = 0;
  session.Channel().GetLastCommResponse(status, info);
  if ((status & (0x02 | 0x10 | 0x20 | 0x40)) != 0) return session.Fail("write", r);
  std::printf("%zu written\n", defs.size());
  return kExitOk;
}

int CmdErrors(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return CmdErrorsWithTexts(args, path);
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  uint32_t codes[kMaxErrorCodes] = {};
  const int n = session.Channel().ReadClearPlcErrors(codes, kMaxErrorCodes);
  if (n < 0) return session.Fail("errors", n);
  std::printf("%d errors\n", n);
  for (int i = 0; i < n; ++i) std::printf("0x%08X\n", codes[i]);
  return kExitOk;
}

int CmdBootDownload(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 1) return Usage("boot-download FILE");
  std::vector<uint8_t> bytes;
  if (!ReadFile(args[0], bytes)) return kExitFailed;
  if (bytes.empty()) {
    std::fprintf(stderr, "tarvoctl: %s is empty\n", args[0].c_str());
    return kExitFailed;
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r = session.Channel().SendBootProject(bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()), 1);
  return TransferOutcome(session, "boot-download", r);
}

int Upload(PlcSession& session, const char* what, const char* name, uint32_t capacity,
           const std::string& file) {
  std::vector<uint8_t> buffer(capacity);
  uint32_t length = capacity;
  const int r = name == nullptr
                    ? session.Channel().UploadBootProject(buffer.data(), length, 1)
                    : session.Channel().UploadFile(buffer.data(), length, name, 1);
  if (r != 0 || session.Channel().GetLastCommErrorCode() != 0) return session.Fail(what, r);
  if (!WriteFile(file, buffer.data(), length)) return kExitFailed;
  std::printf("%u bytes\n", length);
  return kExitOk;
}

int CmdBootUpload(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 1) return Usage("boot-upload FILE");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  return Upload(session, "boot-upload", nullptr, kDefaultUploadCapacity, args[0]);
}

int CmdBootRemove(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("boot-remove");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  return TransferOutcome(session, "boot-remove", session.Channel().RemoveBootProject(1));
}

// Uploads the flash directory into `dir`; false after printing the reason.
bool ReadDirectory(PlcSession& session, t_FlashFileDirectory& dir, int& exitCode) {
  const int r = session.Channel().UploadFlashFileDirectory(&dir, 1);
  if (r != 0 || session.Channel().GetLastCommErrorCode() != 0) {
    exitCode = session.Fail("flash-dir", r);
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
  std::printf("free bytes: %u\n", dir->freeBytes);
  std::printf("files:      %u\n", dir->fileCount);
  std::printf("downloads:  %s\n", dir->downloadWord != 0 ? "possible" : "not possible");
  for (const auto& e : dir->entries) {
    if (e.inUse != kFlashEntryInUse) continue;
    std::printf("%10u  %s\n", e.size, FieldText(e.name, sizeof e.name).c_str());
  }
  return kExitOk;
}

int CmdFlashDownload(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 2) return Usage("flash-download FILE NAME");
  std::vector<uint8_t> bytes;
  if (!ReadFile(args[0], bytes)) return kExitFailed;
  if (bytes.empty()) {
    std::fprintf(stderr, "tarvoctl: %s is empty\n", args[0].c_str());
    return kExitFailed;
  }
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const int r = session.Channel().SendFile(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                           args[1].c_str(), 0);
  return TransferOutcome(session, "flash-download", r);
}

int CmdFlashUpload(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 2) return Usage("flash-upload NAME FILE");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  auto dir = std::make_unique<t_FlashFileDirectory>();
  int exitCode = kExitOk;
  if (!ReadDirectory(session, *dir, exitCode)) return exitCode;
  for (const auto& e : dir->entries) {
    if (e.inUse == kFlashEntryInUse && FieldText(e.name, sizeof e.name) == args[0]) {
      if (e.size == 0) return WriteFile(args[1], nullptr, 0) ? kExitOk : kExitFailed;
      return Upload(session, "flash-upload", args[0].c_str(), e.size, args[1]);
    }
  }
  std::fprintf(stderr, "tarvoctl: no flash file %s\n", args[0].c_str());
  return kExitFailed;
}

int CmdFlashErase(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) return Usage("flash-erase");
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  const uint8_t zeros[kEraseDataSize] = {};
  const int r = session.Channel().SendFile(zeros, kEraseDataSize, kEraseFile, 0);
  return TransferOutcome(session, "flash-erase", r);
}

const Registrar kStatus({"status", "status", "PLC state, firmware, projects, error flag", CmdStatus});
const Registrar kState({"state", "state stop|reset|warm|cold|activate", "send a PLC state command",
                        CmdState});
const Registrar kRead({"read", "read ADDR...", "read variables (%MD3.100 %MW100 %MX1.5.3 %IB0)",
                       CmdRead});
const Registrar kWrite({"write", "write ADDR=VALUE...", "write variables", CmdWrite});
const Registrar kErrors({"errors", "errors", "read and clear the PLC's pending errors", CmdErrors});
const Registrar kBootDownload({"boot-download", "boot-download FILE",
                               "download a boot project", CmdBootDownload});
const Registrar kBootUpload({"boot-upload", "boot-upload FILE", "upload the boot project",
                             CmdBootUpload});
const Registrar kBootRemove({"boot-remove", "boot-remove", "remove the boot project",
                             CmdBootRemove});
const Registrar kFlashDir({"flash-dir", "flash-dir", "list the flash files", CmdFlashDir});
const Registrar kFlashDownload({"flash-download", "flash-download FILE NAME",
                                "download a file into the flash", CmdFlashDownload});
const Registrar kFlashUpload({"flash-upload", "flash-upload NAME FILE",
                              "upload a flash file", CmdFlashUpload});
const Registrar kFlashErase({"flash-erase", "flash-erase", "erase all flash files",
                             CmdFlashErase});

}  // namespace
}  // namespace tarvoctl
