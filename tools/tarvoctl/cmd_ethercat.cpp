// tarvoctl's EtherCAT page commands: the master check, the bus state and its monitor, the
// configuration download (also as a list step), the upload, the comparison and the saving of
// a configuration in another format. They run the page logic of transfer on a session without
// windows: the log goes to standard output, questions are answered Yes with --yes, else asked
// on a terminal, else given their safe answer. --ini FILE applies the "[General]" keys of that
// settings file; --slot S selects the module as the list option "-slot=" does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "transfer/common/comm_path.h"
#include "transfer/ethercat/ethercat_page.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "transfer/session/session.h"
#include "transfer/ui/console_host.h"

namespace tarvoctl {
namespace {

using transfer::Answer;
using transfer::MessageButtons;

// The console host of these commands: --yes answers every question Yes (or OK); without it a
// terminal is asked and anything else gets the safe answer. The save dialog answers the file
// of the command line, the comment window its comment.
class EtherCatHost : public transfer::CConsoleHost {
 public:
  EtherCatHost() : CConsoleHost(std::cout, std::cerr) {}
  bool yes = false;
  std::string saveFile;
  std::string comment;

  Answer Message(const std::string& text, MessageButtons buttons,
                 transfer::MessageIcon icon) override {
    if (buttons == MessageButtons::Ok) return CConsoleHost::Message(text, buttons, icon);
    std::cerr << transfer::TerminalLines(text) << "\n";
    const bool offersYes =
        buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel;
    if (yes) return offersYes ? Answer::Yes : Answer::Ok;
    if (isatty(STDIN_FILENO) != 0) {
      std::cerr << (offersYes ? "[y/n] " : "[o(k)/c(ancel)] ") << std::flush;
      std::string line;
      if (std::getline(std::cin, line) && !line.empty()) {
        const char c = static_cast<char>(line[0] | 0x20);
        if (offersYes && c == 'y') return Answer::Yes;
        if (offersYes && c == 'n') return Answer::No;
        if (!offersYes && c == 'o') return Answer::Ok;
      }
    }
    return transfer::SafeAnswer(buttons);
  }
  std::optional<std::string> ChooseSaveFile(const transfer::FileRequest&) override {
    if (saveFile.empty()) return std::nullopt;
    return saveFile;
  }
  std::optional<std::string> EditComment(const std::string&, const std::string&, const std::string&,
                                         bool) override {
    return comment;
  }
};

// One run: settings, host, session and the page, the channel opened on demand.
class Run {
 public:
  // False after printing why (a bad --ini, --slot or --yes use).
  bool Prepare(std::vector<std::string>& args) {
    std::string ini;
    if (!TakeValue(args, "--ini", ini)) return false;
    if (!ini.empty()) {
      std::vector<uint8_t> text;
      if (!ReadInputFile(ini, text, InputKind::kSettings)) return false;
      settings.ReadText(std::string(text.begin(), text.end()), false);
    }
    std::string slotText;
    if (!TakeValue(args, "--slot", slotText)) return false;
    slot = slotText.empty() ? 0 : transfer::ethercat::ParseListOptions("-slot=" + slotText).slot;
    host.yes = TakeFlag(args, "--yes");
    settings.ShowFbcContentBeforeDownload = false;
    settings.ShowFbcResultAfterDownload = false;
    settings.ShowFbcContentAfterUpload = false;
    settings.EditFbcCommentAfterUpload = false;
    session = std::make_unique<transfer::CSession>(host, settings, transfer::StartupValues{},
                                                   zeldra::SystemClock());
    host.SetEventLoop(&session->Loop());
    page = std::make_unique<transfer::CEtherCatPage>(transfer::PageContext{host, *session});
    page->ApplySettings(settings);
    page->SelectSlot(slot);
    page->SetPlcStateSource([this] {
      PLCState state{};
      return session->Channel().GetPLCState1(&state) == 0 ? static_cast<int>(state.state)
                                                          : PLC_STATE_NONE;
    });
    return true;
  }
  // Opens the channel of `pathText`; false after printing why.
  bool Connect(const std::string& pathText) {
    const auto parsed = transfer::ParseCommPath(pathText);
    if (pathText.empty() || !parsed) {
      std::fprintf(stderr, "tarvoctl: %s\n",
                   pathText.empty() ? "no communication path (use -c PATH or TARVO_PATH)"
                                    : parsed.text.c_str());
      return false;
    }
    path_ = parsed.value;
    if (!Open()) {
      auto& channel = session->Channel();
      std::fprintf(stderr, "tarvoctl: open failed: code %d, %s\n", channel.GetLastCommErrorCode(),
                   channel.GetLastCommErrorMessage().c_str());
      return false;
    }
    auto& record = session->Connection();
    record.connected = true;
    record.plcPresent = true;
    record.path = path_.ThreeFields();
    page->UpdateControls(record, false);
    return true;
  }
  // Opens the channel of the last Connect again after a lost link, as the connect button
  // does; true when it is logged in.
  bool Reopen() {
    session->Channel().CloseChannel();
    return Open();
  }
  ~Run() {
    page.reset();
    if (session) session->Channel().CloseChannel();
    host.Finish();
  }
  int Result(int result, const std::string& text) {
    host.Finish();
    if (result == 0) return kExitOk;
    std::fprintf(stderr, "tarvoctl: result %d%s%s\n", result, text.empty() ? "" : ": ",
                 transfer::TerminalLines(text).c_str());
    return kExitFailed;
  }

  // Members are destroyed in reverse order of declaration, so the session goes before the host and
  // the settings it was built with. Keep settings and host above session and page.
  CGlobalSettings settings;
  EtherCatHost host;
  std::unique_ptr<transfer::CSession> session;
  std::unique_ptr<transfer::CEtherCatPage> page;
  int slot = 0;

 private:
  bool Open() {
    auto& channel = session->Channel();
    return channel.OpenChannel(path_.driver.c_str(), path_.parameters.c_str(), 0, 1) == 0 &&
           channel.IsLoggedIn();
  }
  transfer::CommPath path_;
};

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl %s\n", usage);
  return kExitUsage;
}

// The handlers of this page take args by value because Prepare and the option helpers delete words
// from it. A word still left here is unknown, and the usage is shown before a connection is tried.
int RunIdentify(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] master-identify [--slot S] [--ini FILE]";
  Run run;
  if (!run.Prepare(args) || !args.empty()) return Usage(usage);
  if (!run.Connect(path)) return kExitFailed;
  return run.page->CheckMasterButton() ? run.Result(0, {}) : run.Result(1, "no EtherCAT master");
}

int RunBusState(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] bus-state [--slot S] [--ini FILE]";
  Run run;
  if (!run.Prepare(args) || !args.empty()) return Usage(usage);
  if (!run.Connect(path)) return kExitFailed;
  transfer::fieldbus::COnlineEmx2CmdChannel cmd(&run.session->Channel(),
                                                transfer::fieldbus::MasterWindowBase(run.slot),
                                                run.session->Token());
  int state = -1;
  std::string name;
  const int rc = cmd.InitResult() != 0 ? cmd.InitResult() : cmd.GetBusState(state, name);
  if (rc != 0) return run.Result(rc, transfer::fieldbus::COnlineEmx2CmdChannel::ErrorText(rc));
  std::printf("%d %s\n", state, TerminalText(name).c_str());
  return kExitOk;
}

int RunBusSet(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] bus-set [--slot S] [--ini FILE] STATE";
  Run run;
  if (!run.Prepare(args) || args.size() != 1) return Usage(usage);
  namespace emx2 = transfer::fieldbus::emx2;
  static const std::pair<const char*, int> kStates[] = {
      {"RESET", emx2::kBusReset},
      {"INIT", emx2::kBusInit},
      {"PRE_OPERATIONAL", emx2::kBusPreOperational},
      {"SAFE_OPERATIONAL", emx2::kBusSafeOperational},
      {"OPERATIONAL", emx2::kBusOperational},
      {"15", emx2::kBusReset},
      {"1", emx2::kBusInit},
      {"2", emx2::kBusPreOperational},
      {"4", emx2::kBusSafeOperational},
      {"8", emx2::kBusOperational}};
  int target = -1;
  for (const auto& [name, value] : kStates) {
    if (args[0] == name) target = value;
  }
  if (target < 0) return Usage(usage);
  if (!run.Connect(path)) return kExitFailed;
  const int rc = run.page->ControlSetState(target);
  return run.Result(rc, rc != 0 ? transfer::fieldbus::COnlineEmx2CmdChannel::ErrorText(rc) : "");
}

// Tries to reconnect, one per beat of the monitor, before the command gives up on a lost
// PLC link.
constexpr int kReconnectTicks = 5;

int RunBusMonitor(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] bus-monitor [--slot S] [--ini FILE] [--ticks N]";
  Run run;
  std::string ticks = "0";
  if (!run.Prepare(args) || !TakeValue(args, "--ticks", ticks) || !args.empty()) {
    return Usage(usage);
  }
  char* end = nullptr;
  const long count = std::strtol(ticks.c_str(), &end, 10);
  if (end == ticks.c_str() || *end != '\0' || count < 0) return Usage(usage);
  if (!run.Connect(path)) return kExitFailed;
  if (!run.page->CheckMaster()) return run.Result(1, "no EtherCAT master");
  run.host.Finish();
  int lostTicks = 0;
  for (long i = 0; count == 0 || i < count; ++i) {
    run.session->Tick();
    run.host.Finish();
    const std::string& shown = run.page->View().busState.text;
    std::printf("%s\n", TerminalText(shown).c_str());
    // The page shows " - ??? - " when the state could not be registered or read.
    const bool lost = !run.session->Channel().IsLoggedIn() || shown == " - ??? - ";
    if (lost) {
      if (lostTicks == 0) std::printf("PLC link lost, trying to reconnect.\n");
      if (++lostTicks > kReconnectTicks) {
        std::fflush(stdout);
        return run.Result(1, "PLC link lost");
      }
      // A read that failed on a live link is registered again on the next beat; a broken link
      // is opened again, and the master checked before the monitor goes on.
      const bool reopened = !run.session->Channel().IsLoggedIn() && run.Reopen();
      if (reopened || (run.session->Channel().IsLoggedIn() && !run.page->MasterPresent())) {
        run.page->CheckMaster();
        run.host.Finish();
      }
    } else if (lostTicks != 0) {
      std::printf("PLC link back.\n");
      lostTicks = 0;
    }
    std::fflush(stdout);
    if (count == 0 || i + 1 < count) run.session->Clock().SleepFor(transfer::CSession::kTickPeriod);
  }
  return lostTicks == 0 ? kExitOk : run.Result(1, "PLC link lost");
}

int RunDownload(std::vector<std::string> args, const std::string& path) {
  const char* usage =
      "[-c PATH] fbc-download [--slot S] [--ini FILE] [--yes] FILE [--ftp | --objects] "
      "[--list \"OPTIONS\"]";
  Run run;
  if (!run.Prepare(args)) return Usage(usage);
  const bool ftp = TakeFlag(args, "--ftp");
  const bool objects = TakeFlag(args, "--objects");
  std::string list = "\x01";
  if (!TakeValue(args, "--list", list) || args.size() != 1 || (ftp && objects)) {
    return Usage(usage);
  }
  if (!CheckFiles({{args[0], InputKind::kMasterObjects}})) return kExitFailed;
  if (ftp) run.settings.FbcPreferFTPDownload = 1;
  if (objects) run.settings.FbcPreferFTPDownload = 0;
  if (!run.Connect(path)) return kExitFailed;
  std::string message;
  if (list != "\x01") {
    const int rc = transfer::DownloadConfigurationForList(*run.session, args[0], list, message);
    return run.Result(rc, message);
  }
  if (!run.page->CheckMasterButton()) return run.Result(1, "no EtherCAT master");
  const int rc = run.page->DownloadConfigurationFromPage(args[0], run.slot, message);
  return run.Result(rc, message);
}

int RunUpload(std::vector<std::string> args, const std::string& path) {
  const char* usage = "[-c PATH] fbc-upload [--slot S] [--ini FILE] [--yes] FILE [--comment TEXT]";
  Run run;
  std::string comment;
  if (!run.Prepare(args) || !TakeValue(args, "--comment", comment) || args.size() != 1) {
    return Usage(usage);
  }
  run.settings.FbcUploadAskAlwaysForNewFile = false;
  run.settings.EditFbcCommentAfterUpload = !comment.empty();
  run.host.comment = comment;
  run.host.saveFile = args[0];
  if (!CheckFiles({}, {args[0]})) return kExitFailed;
  if (!run.Connect(path)) return kExitFailed;
  if (!run.page->CheckMasterButton()) return run.Result(1, "no EtherCAT master");
  std::string message;
  const int rc = run.page->UploadConfigurationToPage(args[0], run.slot, message);
  return run.Result(rc, message);
}

int RunCompare(std::vector<std::string> args, const std::string&) {
  const char* usage =
      "fbc-compare FILE1 [FILE2] [--differences-only] [--retain-only] [--file-order] "
      "[--warn-duplicates] [--ini FILE]";
  Run run;
  if (!run.Prepare(args)) return Usage(usage);
  auto& cmp = run.page->Comparison();
  cmp.differencesOnly = TakeFlag(args, "--differences-only");
  cmp.retainOnly = TakeFlag(args, "--retain-only");
  cmp.fileOrder = TakeFlag(args, "--file-order");
  cmp.warnDuplicates = TakeFlag(args, "--warn-duplicates");
  if (args.empty() || args.size() > 2) return Usage(usage);
  cmp.file1 = args[0];
  cmp.file2 = args.size() == 2 ? args[1] : std::string();
  std::vector<Input> inputs = {{cmp.file1, InputKind::kMasterObjects}};
  if (!cmp.file2.empty()) inputs.push_back({cmp.file2, InputKind::kMasterObjects});
  if (!CheckFiles(inputs)) return kExitUsage;
  if (cmp.CompareFiles() != 0) return kExitUsage;
  for (const auto& row : cmp.Rows().rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) line += (i == 0 ? "" : "\t") + TerminalText(row[i]);
    std::printf("%s\n", line.c_str());
  }
  const auto n = cmp.Count();
  std::printf("equal=%d different=%d new=%d missing=%d\n", n.equal, n.different, n.added,
              n.missing);
  // Without a second file the content is only shown; with one, any object that is not equal
  // (also one that only one of the files holds) is a difference.
  const bool compared = !cmp.file2.empty() && cmp.file2 != transfer::ethercat::kNothingToCompare;
  return !compared || n.different + n.added + n.missing == 0 ? kExitOk : kExitFailed;
}

int RunSave(std::vector<std::string> args, const std::string&) {
  const char* usage = "fbc-save FILE1 OUT [--ini FILE]";
  Run run;
  if (!run.Prepare(args) || args.size() != 2) return Usage(usage);
  run.settings.FbcUploadAskAlwaysForNewFile = true;
  run.settings.RememberFolders = false;
  run.host.saveFile = args[1];
  if (!CheckFiles({{args[0], InputKind::kMasterObjects}}, {args[1]})) return kExitFailed;
  auto& cmp = run.page->Comparison();
  cmp.file1 = args[0];
  const int rc = cmp.SaveFirstFile();
  return rc == 0 ? kExitOk : kExitFailed;
}

const Registrar kIdentify({"master-identify", "master-identify [--slot S] [--ini FILE]",
                           "check the EtherCAT master of a slot and report its identity",
                           RunIdentify});
const Registrar kBusState({"bus-state", "bus-state [--slot S] [--ini FILE]",
                           "print the EtherCAT bus state as \"N NAME\"", RunBusState});
const Registrar kBusSet({"bus-set", "bus-set [--slot S] [--ini FILE] STATE",
                         "set the EtherCAT bus state (RESET, INIT, PRE_OPERATIONAL, "
                         "SAFE_OPERATIONAL, OPERATIONAL or 15, 1, 2, 4, 8)",
                         RunBusSet});
// The 600 ms in this text describes CSession::kTickPeriod, the pause used in RunBusMonitor. Change
// both together.
const Registrar kBusMonitor({"bus-monitor", "bus-monitor [--slot S] [--ini FILE] [--ticks N]",
                             "show the EtherCAT bus state every 600 ms", RunBusMonitor});
const Registrar kDownload({"fbc-download",
                           "fbc-download [--slot S] [--ini FILE] [--yes] FILE [--ftp | --objects] "
                           "[--list \"OPTIONS\"]",
                           "download a master configuration (checked first), or as a list step",
                           RunDownload});
const Registrar kUpload({"fbc-upload",
                         "fbc-upload [--slot S] [--ini FILE] [--yes] FILE "
                         "[--comment TEXT]",
                         "upload the master configuration into FILE", RunUpload});
const Registrar kCompare({"fbc-compare",
                          "fbc-compare FILE1 [FILE2] [--differences-only] [--retain-only] "
                          "[--file-order] [--warn-duplicates]",
                          "show or compare master configuration files", RunCompare});
const Registrar kSave({"fbc-save", "fbc-save FILE1 OUT",
                       "save a master configuration file in the format OUT's name gives", RunSave});

}  // namespace
}  // namespace tarvoctl
