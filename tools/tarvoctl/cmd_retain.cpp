// tarvoctl's retain memory commands: the words %MD to and from a retain file, with the reader,
// writer and word loop of transfer's boot project page.
#include "cmd_retain.h"

#include <cstdio>
#include <iostream>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "transfer/common/comm_path.h"
#include "transfer/plc/plc_errors.h"
#include "transfer/plc/retain_memory.h"
#include "transfer/session/session.h"
#include "transfer/ui/console_host.h"

namespace tarvoctl {
namespace {

// Size of the buffer for the codes read by CmdErrorsWithTexts.
constexpr int kMaxErrorCodes = 63;

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl [-c PATH] %s\n", usage);
  return kExitUsage;
}

// Takes decimal digits only: a sign, a space or an empty text is refused, and `out` stays
// untouched on failure. The ten-character limit keeps n far from overflowing 64 bits, so the range
// test after the loop is exact: 4294967295 passes, 4294967296 is refused.
bool Number(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// A session of transfer on the console, its channel logged in to `pathText`.
struct RetainRun {
  // The session is built from host and settings, so it stands after them: members are constructed
  // in this order and destroyed in reverse.
  transfer::CConsoleHost host{std::cout, std::cerr};
  CGlobalSettings settings;
  transfer::CSession session{host, settings, transfer::StartupValues{}, zeldra::SystemClock()};

  ~RetainRun() { session.Channel().CloseChannel(); }
  bool Open(const std::string& pathText) {
    if (pathText.empty()) {
      std::fprintf(stderr, "tarvoctl: no communication path (use -c PATH or TARVO_PATH)\n");
      return false;
    }
    const auto parsed = transfer::ParseCommPath(pathText);
    if (!parsed) {
      std::fprintf(stderr, "tarvoctl: %s\n", parsed.text.c_str());
      return false;
    }
    const transfer::CommPath& path = parsed.value;
    CPcos& channel = session.Channel();
    if (channel.OpenChannel(path.driver.c_str(), path.parameters.c_str(),
                            transfer::CSession::kChannelNotification, 1) != 0 ||
        !channel.IsLoggedIn()) {
      std::fprintf(stderr, "tarvoctl: connect failed: %s\n",
                   channel.GetLastCommErrorMessage().c_str());
      return false;
    }
    return true;
  }
};

int CmdRetainUpload(const std::vector<std::string>& args, const std::string& path) {
  uint32_t start = 0;
  uint32_t end = 0;
  if (args.size() != 3 || !Number(args[1], start) || (args[2] != "end" && !Number(args[2], end))) {
    return Usage("retain-upload FILE START END|end");
  }
  if (!CheckFiles({}, {args[0]})) return kExitFailed;
  RetainRun run;
  if (!run.Open(path)) return kExitFailed;
  transfer::CRetainMemory retain(run.session);
  return retain.UploadTo(args[0], start, end) == 0 ? kExitOk : kExitFailed;
}

int CmdRetainDownload(const std::vector<std::string>& args, const std::string& path) {
  uint32_t start = 0;
  uint32_t end = 0;  // no upper limit
  const bool range = args.size() == 3;
  if ((args.size() != 1 && !range) ||
      (range && (!Number(args[1], start) || (args[2] != "end" && !Number(args[2], end))))) {
    return Usage("retain-download FILE [START END|end]");
  }
  if (!CheckFiles({{args[0], InputKind::kRetainData}})) return kExitFailed;
  RetainRun run;
  if (!run.Open(path)) return kExitFailed;
  transfer::CRetainMemory retain(run.session);
  return retain.DownloadFrom(args[0], start, end, nullptr) == 0 ? kExitOk : kExitFailed;
}

const Registrar kRetainUpload({"retain-upload", "retain-upload FILE START END|end",
                               "save the retain words %MD START..END (end: the used area)",
                               CmdRetainUpload});
const Registrar kRetainDownload({"retain-download", "retain-download FILE [START END|end]",
                                 "write the retain words of a retain file back",
                                 CmdRetainDownload});

}  // namespace

int CmdErrorsWithTexts(const std::vector<std::string>& args, const std::string& path) {
  if (args.size() != 2 || args[0] != "--texts") return Usage("errors [--texts FILE]");
  std::vector<uint8_t> text;
  if (!ReadInputFile(args[1], text, InputKind::kText)) return kExitFailed;
  transfer::CPlcErrorList table;
  table.Parse(std::string(text.begin(), text.end()));
  PlcSession session;
  if (!session.Open(path)) return session.OpenFailure();
  uint32_t codes[kMaxErrorCodes] = {};
  const int n = session.Channel().ReadClearPlcErrors(codes, kMaxErrorCodes);
  if (n < 0) return session.Fail("errors", n);
  std::printf("%d errors\n", n);
  for (int i = 0; i < n && i < kMaxErrorCodes; ++i) {
    std::printf("%s\n", TerminalText(table.Line(codes[i])).c_str());
  }
  return kExitOk;
}

}  // namespace tarvoctl
