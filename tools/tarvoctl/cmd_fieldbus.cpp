// tarvoctl's fieldbus commands: master-object files (ecm), the master module's dictionary
// through the PLC (master-read, master-write) and its configuration file over FTP (ftp-put,
// ftp-get). Each takes --ini FILE: the "[General]" keys of that settings file apply, nothing
// is written.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "transfer/common/channel_token.h"
#include "transfer/common/text.h"
#include "transfer/fieldbus/ecm_files.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "transfer/fieldbus/ftp_client.h"
#include "transfer/settings/global_settings.h"

namespace tarvoctl {
namespace {

using namespace transfer::fieldbus;

int UsageOf(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl %s\n", usage);
  return kExitUsage;
}

// Takes "--ini FILE" out of `args` and reads its keys; false after printing why.
bool TakeSettings(std::vector<std::string>& args, CGlobalSettings& settings) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--ini") continue;
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "tarvoctl: --ini needs a settings file\n");
      return false;
    }
    std::vector<uint8_t> text;
    if (!ReadInputFile(args[i + 1], text, InputKind::kSettings)) return false;
    settings.ReadText(std::string(text.begin(), text.end()), false);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// Slot as the transfer list's "-slot=" option reads it: 1..6 or G, H, J, K, L, M (either
// case) give 0..5; anything else gives slot G.
int SlotOf(const std::string& text) {
  // Exactly one character is accepted, so "12" gives 0 and not slot 1.
  if (text.size() != 1) return 0;
  // The position in this table is the slot number: "3", "J" and "j" are all found in the third
  // entry and give 2.
  const char* const kSlots[] = {"1Gg", "2Hh", "3Jj", "4Kk", "5Ll", "6Mm"};
  for (int s = 0; s < 6; ++s) {
    if (std::string(kSlots[s]).find(text[0]) != std::string::npos) return s;
  }
  return 0;
}

// Slot 0 is set first and stands when the option is absent. The result is false only when --slot
// is the last word; an unknown slot name is not an error.
bool TakeSlot(std::vector<std::string>& args, int& slot) {
  slot = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--slot") continue;
    if (i + 1 >= args.size()) return false;
    slot = SlotOf(args[i + 1]);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// "IDX:SUB": a hexadecimal index (0x optional) and a decimal subindex.
bool ParseIndex(const std::string& text, uint16_t& index, uint8_t& sub, std::string* rest) {
  // The pointer rest chooses the form. Without it the text must be just IDX:SUB; with it a second
  // colon is required and what follows goes into rest. "0x1018:1" gives index 0x1018 and subindex
  // 1, and "1018:1:4" also gives "4" in rest.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const std::string idx = text.substr(0, colon);
  const unsigned long i = std::strtoul(idx.c_str(), &end, 16);
  // strtoul accepts a sign and would wrap a negative number around, so signs are refused here. The
  // index text is not empty, because a colon in first place was already rejected.
  if (*end != '\0' || i > 0xFFFF || idx[0] == '-' || idx[0] == '+') return false;
  const size_t next = text.find(':', colon + 1);
  const std::string s =
      text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
  // Three digits at most keep the conversion below from overflowing; values from 256 to 999 pass
  // here and are refused by the range test after it.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 3) {
    return false;
  }
  const unsigned long n = std::strtoul(s.c_str(), nullptr, 10);
  if (n > 0xFF) return false;
  index = static_cast<uint16_t>(i);
  sub = static_cast<uint8_t>(n);
  if (rest != nullptr) *rest = next == std::string::npos ? "" : text.substr(next + 1);
  // The outputs are already written when the form is checked, so they may have changed even if the
  // result is false. Callers must not use them then.
  return rest != nullptr ? next != std::string::npos : next == std::string::npos;
}

// ---- ecm ------------------------------------------------------------------------------------

int RunEcm(std::vector<std::string> args, const std::string&) {
  const char* usage = "ecm FILE [--to OUT [--comment TEXT]] [--ini FILE]";
  CGlobalSettings settings;
  if (!TakeSettings(args, settings)) return kExitUsage;
  std::string file, to, comment;
  bool haveComment = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--to" || args[i] == "--comment") && i + 1 < args.size()) {
      (args[i] == "--to" ? to : comment) = args[i + 1];
      haveComment = haveComment || args[i] == "--comment";
      ++i;
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return UsageOf(usage);
    }
  }
  if (file.empty() || (haveComment && to.empty())) return UsageOf(usage);
  if (!CheckFiles({{file, InputKind::kMasterObjects}})) return kExitUsage;
  if (!to.empty() && !CheckOutputFile(to, {file})) return kExitFailed;
  CCANopenObjectList list;
  const int result = LoadConfigurationFile(list, file, settings.EcmDefinitionFile);
  std::printf("%d\t%u\t%u\t%u\t%zu\n", result, list.FwTyp, list.FwVer, list.ObjDicVer,
              list.Count());
  for (const CCANopenObject& o : list.Items) {
    std::printf("0x%04X:%u\t%u\t0x%08X\t%s\t%s\n", o.Index, o.SubIndex, o.Size, o.Attribute,
                TerminalText(o.Name).c_str(), TerminalText(o.Data).c_str());
  }
  if (result != 0 && result != -5) {
    std::fprintf(stderr, "error reading file %i.\n", result);
    return kExitUsage;
  }
  if (to.empty()) return kExitOk;
  const size_t dot = to.rfind('.');
  const bool binary = dot != std::string::npos &&
                      transfer::EqualsNoCase(std::string_view(to).substr(dot + 1), "ect");
  const int written = binary ? WriteBinaryFile(list, to) : WriteEcmFile(list, to, comment);
  return written == 0 ? kExitOk : kExitFailed;
}

// ---- master-read, master-write --------------------------------------------------------------

// Runs `work` on the command channel of the slot.
int WithMaster(const std::string& path, int slot,
               const std::function<int(COnlineEmx2CmdChannel&)>& work) {
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  transfer::CChannelToken token;
  COnlineEmx2CmdChannel channel(&session.Channel(), MasterWindowBase(slot), token);
  if (channel.InitResult() != 0) {
    std::fprintf(stderr, "tarvoctl: command channel: %s (%d)\n",
                 COnlineEmx2CmdChannel::ErrorText(channel.InitResult()).c_str(),
                 channel.InitResult());
    return kExitFailed;
  }
  channel.SetLog([](const std::string& line) { std::printf("%s\n", TerminalLines(line).c_str()); });
  return work(channel);
}

int RunMasterRead(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] master-read [--slot S] IDX:SUB... [--ini FILE]";
  CGlobalSettings settings;
  int slot = 0;
  if (!TakeSettings(args, settings) || !TakeSlot(args, slot) || args.empty()) {
    return UsageOf(usage);
  }
  struct Wanted {
    std::string text;
    uint16_t idx = 0;
    uint8_t sub = 0;
  };
  std::vector<Wanted> objects;
  for (const std::string& a : args) {
    Wanted w{a};
    if (!ParseIndex(a, w.idx, w.sub, nullptr)) return UsageOf(usage);
    objects.push_back(w);
  }
  return WithMaster(path, slot, [&](COnlineEmx2CmdChannel& channel) {
    int exit = kExitOk;
    for (const Wanted& w : objects) {
      uint16_t status = 0;
      std::string value;
      const int r = channel.ReadObject(w.idx, w.sub, status, value);
      if (r >= 0) {
        std::printf("%s = %s (%d bytes)\n", w.text.c_str(), TerminalText(value).c_str(), r);
      } else {
        std::printf("%s = %s\n", w.text.c_str(),
                    COnlineEmx2CmdChannel::ErrorText(r == -23 ? status : r).c_str());
        exit = kExitFailed;
      }
    }
    return exit;
  });
}

int RunMasterWrite(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] master-write [--slot S] IDX:SUB:SIZE=VALUE... [--ini FILE]";
  CGlobalSettings settings;
  int slot = 0;
  if (!TakeSettings(args, settings) || !TakeSlot(args, slot) || args.empty()) {
    return UsageOf(usage);
  }
  // The whole list is built before connecting, so a malformed word means that nothing is written
  // at all.
  CCANopenObjectList list;
  for (const std::string& a : args) {
    CCANopenObject o;
    std::string rest;
    // The first equals sign splits the word, so the value may contain more of them: "1018:1:4=a=b"
    // has the size 4 and the value "a=b". An empty value is accepted here.
    const size_t eq = a.find('=');
    if (eq == std::string::npos || !ParseIndex(a.substr(0, eq), o.Index, o.SubIndex, &rest) ||
        rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos ||
        rest.size() > 4) {
      return UsageOf(usage);
    }
    o.Size = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
    o.Data = a.substr(eq + 1);
    o.Attribute = ATTR_WRITE;
    list.Append(o);
  }
  return WithMaster(path, slot, [&](COnlineEmx2CmdChannel& channel) {
    // The policy has to be set before WriteObjects runs. It comes from the settings, so --ini can
    // change how write errors are treated.
    channel.SetWriteErrorPolicy(settings.FbcDontAbortOnSingleWriteErrors,
                                settings.FbcDontAbortOnAnyWriteErrors);
    uint16_t idx = 0;
    uint8_t sub = 0;
    int position = 0;
    // WriteObjects fills in index, subindex and position, and they are printed only when it
    // reports an error.
    const int r = channel.WriteObjects(list, idx, sub, position);
    if (r == 0) return kExitOk;
    std::printf("%04X:%u (%d.) = %s\n", idx, sub, position,
                COnlineEmx2CmdChannel::ErrorText(r).c_str());
    return kExitFailed;
  });
}

// ---- ftp-put, ftp-get -----------------------------------------------------------------------

CFieldbusProgress* gFtpProgress = nullptr;

// Runs in signal context, so RequestAbort must stay limited to what a signal handler may do: no
// locks, no allocation, no output. The handler only asks for the abort; RunFtpJob still returns in
// the normal way.
extern "C" void OnInterrupt(int) {
  if (gFtpProgress != nullptr) gFtpProgress->RequestAbort();
}

int RunFtp(std::vector<std::string> args, FtpJob job) {
  const char* usage = job == FtpJob::Store ? "ftp-put FILE ADDRESS [--ini FILE]"
                                           : "ftp-get ADDRESS FILE [--ini FILE]";
  CGlobalSettings settings;
  if (!TakeSettings(args, settings) || args.size() != 2) return UsageOf(usage);
  const std::string& file = job == FtpJob::Store ? args[0] : args[1];
  const std::string& address = job == FtpJob::Store ? args[1] : args[0];
  if (job == FtpJob::Store ? !CheckFiles({{file, InputKind::kMasterObjects}})
                           : !CheckFiles({}, {file})) {
    return kExitFailed;
  }
  if (settings.FtpConfigPort < 1 || settings.FtpConfigPort > 65535) {
    std::fprintf(stderr, "tarvoctl: FtpConfigPort must be 1 to 65535\n");
    return kExitUsage;
  }
  CFieldbusProgress progress;
  FtpJobSetup setup;
  setup.user = settings.FtpConfigUser;
  setup.password = settings.FtpConfigPassword;
  setup.port = static_cast<uint16_t>(settings.FtpConfigPort);
  setup.retrieveLimit = FtpRetrieveLimit(settings.FtpRetrieveLimitMiB);
  setup.progress = &progress;
  setup.log = [](const std::string& reply) {
    const std::string text = TerminalLines(reply);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  gFtpProgress = &progress;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);
  const int r = RunFtpJob(setup, address, job, file);
  sigaction(SIGINT, &previous, nullptr);
  gFtpProgress = nullptr;
  std::printf("\n");
  if (r == 1) {
    std::fprintf(stderr, "cancelled\n");
  } else if (r != 0) {
    std::fprintf(stderr,
                 job == FtpJob::Store ? "error #%i writing ECM config file.\n"
                                      : "error #%i uploading ECM config..\n",
                 r);
  }
  return r == 0 ? kExitOk : kExitFailed;
}

const Registrar kEcm({"ecm", "ecm FILE [--to OUT [--comment TEXT]]",
                      "show a master-object file (.ecm, .ect, download list), convert it", RunEcm});
const Registrar kMasterRead({"master-read", "master-read [--slot S] IDX:SUB...",
                             "read objects of the EtherCAT master module", RunMasterRead});
const Registrar kMasterWrite({"master-write", "master-write [--slot S] IDX:SUB:SIZE=VALUE...",
                              "write objects of the EtherCAT master module", RunMasterWrite});
// The lambda fits RunFtp to the handler signature and fixes the direction. The communication path
// is dropped because the transfer goes to ADDRESS and opens no PLC session.
const Registrar kFtpPut({"ftp-put", "ftp-put FILE ADDRESS",
                         "store FILE as the master module's configuration over FTP",
                         [](const std::vector<std::string>& a, const std::string&) {
                           return RunFtp(a, FtpJob::Store);
                         }});
const Registrar kFtpGet({"ftp-get", "ftp-get ADDRESS FILE",
                         "fetch the master module's configuration over FTP",
                         [](const std::vector<std::string>& a, const std::string&) {
                           return RunFtp(a, FtpJob::Retrieve);
                         }});

}  // namespace
}  // namespace tarvoctl
