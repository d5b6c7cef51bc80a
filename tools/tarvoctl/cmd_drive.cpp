// tarvoctl's drive commands: identification, parameter upload and download, EEPROM save,
// defaults, unlink and the parameter-access error of the drive behind the PLC.
//
// The drive's write-enable word (controller type 2000) and the unlock value of key 706 come
// from the environment (TARVO_WRITE_ENABLE_WORD, TARVO_UNLOCK_VALUE, hexadecimal); they are
// never printed. A download that had to pass keys over for want of them ends with result 16.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "output.h"
#include "plc_session.h"
#include "terminal_progress.h"
#include "transfer/drive/drive_texts.h"
#include "zeldra/notice.h"
#include "zeldra/updown/up_down.h"

namespace {

using tarvoctl::kExitFailed;
using tarvoctl::kExitOk;
using tarvoctl::kExitUsage;

// The progress of a drive operation, one line rewritten on standard error while it is a
// terminal.
class DriveProgress : public CUpDown::CUpDownProgressCallback {
 public:
  DriveProgress() : line_(zeldra::SystemClock()) {}
  void BeginProgress(int) override { line_.Begin({}); }
  bool StepProgress(int position, const char* text) override {
    if (tarvoctl::Interrupted()) return false;  // SIGINT or SIGTERM: the operation stops
    char head[16];
    std::snprintf(head, sizeof head, "[%2d] ", position);
    line_.Step(position, head + std::string(text));
    return true;
  }
  void EndProgress() override { line_.End(); }

 private:
  tarvoctl::TerminalProgress line_;
};

// Questions of the library on the terminal when one is attached; else the safe answer.
class TerminalQuestions : public zeldra::INoticeSink {
 public:
  void Notice(const std::string& text, zeldra::NoticeSeverity) override {
    std::fprintf(stderr, "%s\n", tarvoctl::TerminalLines(text).c_str());
  }
  zeldra::NoticeAnswer Ask(const std::string& text, zeldra::NoticeButtons buttons) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO) ||
        buttons != zeldra::NoticeButtons::OkCancel) {
      return zeldra::SafeAnswer(buttons);
    }
    std::fprintf(stderr, "\n%s\nType OK to confirm, anything else cancels: ",
                 tarvoctl::TerminalLines(text).c_str());
    char line[64] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) return zeldra::NoticeAnswer::Cancel;
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer == "OK" || answer == "ok" ? zeldra::NoticeAnswer::Ok
                                            : zeldra::NoticeAnswer::Cancel;
  }
};

// A hexadecimal number ("800", "0x800"); false when the text is not one. The parser the
// program transfer reads the same variables with.
bool ParseHex(const std::string& text, unsigned long& value) {
  return transfer::ParseHexWord(text, value);
}

// A hexadecimal setting from the environment: unset, or its value; false (with a message that
// names the variable but not its text) when it is set to something else.
bool HexSetting(const char* name, std::optional<uint32_t>& value) {
  const char* text = std::getenv(name);
  // Unset is a success that leaves value empty, so the caller can tell "not given" from a given
  // zero.
  if (text == nullptr) return true;
  unsigned long v = 0;
  if (!ParseHex(text, v)) {
    std::fprintf(stderr, "tarvoctl: %s is not a hexadecimal number\n", name);
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// The defaults stand for options that were not given: options stays 0, and comment stays unset,
// which differs from a comment given as empty text.
struct DriveArgs {
  std::vector<std::string> files;
  unsigned long options = 0;
  std::optional<std::string> comment;
};

// Splits the words into files and the options --options HEX and (when allowed) --comment.
bool ParseArgs(const char* command, const std::vector<std::string>& args, std::size_t files,
               bool comment, DriveArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The option needs a word after it. As the last word, --options fails this test and falls
    // through to the unknown-option message. The word that follows is consumed by ++i whatever it
    // looks like, so it is never taken for a file.
    if (a == "--options" && i + 1 < args.size()) {
      if (!ParseHex(args[++i], out.options)) {
        std::fprintf(stderr, "tarvoctl %s: --options needs a hexadecimal number\n", command);
        return false;
      }
    } else if (comment && a == "--comment" && i + 1 < args.size()) {
      // Taken only for a command that allows comments; elsewhere --comment ends up as an unknown
      // option.
      out.comment = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "tarvoctl %s: unknown option %s\n", command, a.c_str());
      return false;
    } else {
      // Words with a single dash, such as "-x", also land here and count as file names.
      out.files.push_back(a);
    }
  }
  // The count must match exactly, so callers can index files up to that number without checking
  // again.
  if (out.files.size() != files) {
    std::fprintf(stderr, "tarvoctl %s: needs %zu file name%s\n", command, files,
                 files == 1 ? "" : "s");
    return false;
  }
  return true;
}

// Prints the result. An operation that failed because the link to the PLC went down says so:
// the library then judges the drive by the words it could not read ("controller type
// differs"), which would send the user looking at the wrong file.
int Report(CUpDown::Operation op, int result, const CPcos& channel) {
  if (tarvoctl::Interrupted()) {
    using Op = CUpDown::Operation;
    const char* what = op == Op::Upload     ? "param-upload"
                       : op == Op::Download ? "param-download"
                       : op == Op::Eeprom   ? "eeprom-save"
                       : op == Op::Defaults ? "defaults"
                       : op == Op::Unlink   ? "unlink"
                       : op == Op::Identify ? "identify"
                                            : "access-error";
    return tarvoctl::Cancelled(what);
  }
  if (result != 0) {
    tarvoctl::RecordError(
        result, channel.IsLoggedIn()
                    ? CUpDown::ResultText(op, result)
                    : "the link to the PLC was lost (" + channel.GetLastCommErrorMessage() + ")");
  }
  if (result != 0 && !channel.IsLoggedIn()) {
    std::printf("result %d: the link to the PLC was lost (%s)\n", result,
                channel.GetLastCommErrorMessage().c_str());
    return kExitFailed;
  }
  std::printf("result %d: %s\n", result, CUpDown::ResultText(op, result));
  return result == 0 ? kExitOk : kExitFailed;
}

// false when a setting of the environment is malformed (the operation must not run without
// the value the user meant to give).
bool Configure(CUpDown& updown, DriveProgress& progress) {
  // The callback is passed by address, so the caller's progress object has to stay alive while the
  // operation runs.
  updown.SetProgressCallback(&progress);
  std::optional<uint32_t> word, unlock;
  // Both settings are parsed before either is applied. The first malformed one stops the
  // evaluation, so the user gets one message at a time.
  if (!HexSetting("TARVO_WRITE_ENABLE_WORD", word) || !HexSetting("TARVO_UNLOCK_VALUE", unlock)) {
    return false;
  }
  // An unset variable leaves the value that updown already holds.
  if (word) updown.SetWriteEnableWord(*word);
  if (unlock) updown.SetUnlockValue(*unlock);
  return true;
}

int CmdIdentify(const std::vector<std::string>& args, const std::string& path) {
  if (!args.empty()) {
    std::fprintf(stderr, "tarvoctl identify: takes no arguments\n");
    return kExitUsage;
  }
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  uint16_t type = 0, firmwareType = 0, id = 0, version = 0, table = 0;
  std::string powerUnit;
  const int r = CUpDown::TesteTarvoDrive(session.Channel(), type, firmwareType, id, version, table,
                                         powerUnit);
  if (r != DRIVE_ID_OK && r != DRIVE_ID_POWER_UNIT_FAILED) {
    return Report(CUpDown::Operation::Identify, r, session.Channel());
  }
  if (tarvoctl::JsonOutput()) {
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "%u.%02u", version / 100u, version % 100u);
    tarvoctl::Json() = {
        {"controller_type", type},
        {"firmware_type", firmwareType},
        {"firmware_identifier", id},
        {"firmware_version", versionText},
        {"parameter_table_version", table},
        {"power_unit", powerUnit},
        {"description", transfer::LongDriveDescription(version, id, type, firmwareType, table)},
        {"model", transfer::ShortDriveDescription(type, id)},
        {"result", {{"code", r}, {"text", CUpDown::ResultText(CUpDown::Operation::Identify, r)}}}};
    return Report(CUpDown::Operation::Identify, r, session.Channel());
  }
  std::printf(
      "controller type: %u\nfirmware type: %u\nfirmware identifier: %u\n"
      "firmware version: %u.%02u\nparameter table version: %u\npower unit: %s\n%s\n%s\n",
      type, firmwareType, id, version / 100u, version % 100u, table,
      tarvoctl::TerminalText(powerUnit).c_str(),
      transfer::LongDriveDescription(version, id, type, firmwareType, table).c_str(),
      transfer::ShortDriveDescription(type, id).c_str());
  return Report(CUpDown::Operation::Identify, r, session.Channel());
}

int CmdUpload(const std::vector<std::string>& args, const std::string& path) {
  DriveArgs a;
  if (!ParseArgs("param-upload", args, 2, true, a)) return kExitUsage;
  if (!tarvoctl::CheckInputFile(a.files[0]) ||
      !tarvoctl::CheckOutputFile(a.files[1], {a.files[0]})) {
    return kExitFailed;
  }
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  session.CancelOnSignals();
  CUpDown updown;
  DriveProgress progress;
  if (!Configure(updown, progress)) return kExitUsage;
  if (a.comment) updown.comment = *a.comment;
  const int r =
      updown.ParameterUpload(session.Channel(), a.files[0].c_str(), a.files[1].c_str(), a.options);
  return Report(CUpDown::Operation::Upload, r, session.Channel());
}

int CmdDownload(const std::vector<std::string>& args, const std::string& path) {
  DriveArgs a;
  if (!ParseArgs("param-download", args, 2, false, a)) return kExitUsage;
  if (!tarvoctl::CheckInputFile(a.files[0]) || !tarvoctl::CheckInputFile(a.files[1])) {
    return kExitFailed;
  }
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  CUpDown updown;
  DriveProgress progress;
  if (!Configure(updown, progress)) return kExitUsage;
  TerminalQuestions questions;
  zeldra::SetNoticeSink(&questions);
  const int r = updown.ParameterDownload(session.Channel(), a.files[0].c_str(), a.files[1].c_str(),
                                         a.options);
  zeldra::SetNoticeSink(nullptr);
  // What the download could not write (the failed parameter, the keys passed over).
  if (const std::string what = updown.DownloadFailureText(); !what.empty()) {
    std::fprintf(stderr, "%s\n", what.c_str());
  }
  return Report(CUpDown::Operation::Download, r, session.Channel());
}

// The commands that take only the TPX file.
template <int (CUpDown::*Operation)(CPcos&, const char*, unsigned long)>
int TpxCommand(const char* name, CUpDown::Operation op, const std::vector<std::string>& args,
               const std::string& path) {
  // The member function to run is a template argument, while name and op serve only the messages
  // and result texts. A caller therefore has to pass an op that belongs to the same operation, or
  // the result would be described with another command's text.
  DriveArgs a;
  if (!ParseArgs(name, args, 1, false, a)) return kExitUsage;
  if (!tarvoctl::CheckInputFile(a.files[0])) return kExitFailed;
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  CUpDown updown;
  DriveProgress progress;
  if (!Configure(updown, progress)) return kExitUsage;
  // The parentheses are required: a call through a member pointer binds more tightly than .* does.
  const int r = (updown.*Operation)(session.Channel(), a.files[0].c_str(), a.options);
  return Report(op, r, session.Channel());
}

int CmdAccessError(const std::vector<std::string>& args, const std::string& path) {
  DriveArgs a;
  if (!ParseArgs("access-error", args, 1, false, a)) return kExitUsage;
  if (!tarvoctl::CheckInputFile(a.files[0])) return kExitFailed;
  tarvoctl::PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  CUpDown updown;
  DriveProgress progress;
  if (!Configure(updown, progress)) return kExitUsage;
  // Both start at zero because they are printed whatever the result, even when the call fails
  // before filling them.
  uint32_t error = 0, number = 0;
  const int r =
      updown.ReadResetPwtSysError(session.Channel(), a.files[0].c_str(), error, number, a.options);
  // The word is padded to at least four hexadecimal digits, so 0x2A appears as 16#002A; a larger
  // value is printed in full.
  std::printf("error word: 16#%04X\nrefused parameter: %u\n", error, number);
  // Results 0 and 1 both end the command successfully. Report would turn 1 into a failed exit, so
  // these two print their result line here and only the remaining codes go through it.
  if (r != 0 && r != 1) return Report(CUpDown::Operation::AccessError, r, session.Channel());
  std::printf("result %d: %s\n", r, CUpDown::ResultText(CUpDown::Operation::AccessError, r));
  return kExitOk;
}

// These static objects register the commands through their constructors, so main needs no list of
// them. Each gives the command word, its usage line, a short description and the function to call.
const tarvoctl::Registrar kIdentify({"identify", "identify", "identify the drive behind the PLC",
                                     CmdIdentify});
const tarvoctl::Registrar kUpload({"param-upload",
                                   "param-upload TPX TPD [--options HEX] [--comment TEXT]",
                                   "upload the drive's parameters into a TPD file", CmdUpload});
const tarvoctl::Registrar kDownload({"param-download", "param-download TPX TPD [--options HEX]",
                                     "download a TPD file into the drive", CmdDownload});
const tarvoctl::Registrar kEeprom({"eeprom-save", "eeprom-save TPX",
                                   "store the drive's parameters in its EEPROM",
                                   [](const std::vector<std::string>& a, const std::string& p) {
                                     // The lambda adapts the shared template, which takes four
                                     // arguments, to the two-argument form of a command by fixing
                                     // the name and the operation.
                                     return TpxCommand<&CUpDown::ParameterToEeprom>(
                                         "eeprom-save", CUpDown::Operation::Eeprom, a, p);
                                   }});
const tarvoctl::Registrar kDefaults({"defaults", "defaults TPX", "load the drive's defaults",
                                     [](const std::vector<std::string>& a, const std::string& p) {
                                       // The member pointer and the Operation value are chosen
                                       // together here and must stay a pair.
                                       return TpxCommand<&CUpDown::DefaultAllParameters>(
                                           "defaults", CUpDown::Operation::Defaults, a, p);
                                     }});
const tarvoctl::Registrar kUnlink({"unlink", "unlink TPX", "clear the drive's parameter links",
                                   [](const std::vector<std::string>& a, const std::string& p) {
                                     return TpxCommand<&CUpDown::UnLinkParameters>(
                                         "unlink", CUpDown::Operation::Unlink, a, p);
                                   }});
// Has its own function instead of the shared template because the call also returns two values to
// print.
const tarvoctl::Registrar kAccessError({"access-error", "access-error TPX",
                                        "read and acknowledge the parameter-access error",
                                        CmdAccessError});

}  // namespace
