// tarvoctl txl: print the rows of a transfer list as the run reads them, one TAB-separated
// line per row: index, name, path, boot project, TPD, TPX, cam name, cam file, fieldbus
// options, fieldbus file. The reader's message goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "transfer/common/text.h"
#include "transfer/transferlist/transfer_list_file.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 2;  // a list the reader refused, as tpx and tpd do

int RunTxl(const std::vector<std::string>& args, const std::string& /*path*/) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tarvoctl txl FILE\n");
    return kExitUsage;
  }
  std::vector<transfer::CDezodirez> rows;
  std::string message;
  const int rc = transfer::ReadTransferList(args[0], rows, message);
  for (char& c : message) {
    if (c == '\r') c = ' ';
  }
  if (!message.empty()) std::fprintf(stderr, "%s\n", transfer::TerminalLines(message).c_str());
  if (rc < 0) return kExitRefused;
  for (const transfer::CDezodirez& r : rows) {
    using transfer::TerminalText;
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<int>(r.index),
                TerminalText(r.name).c_str(), TerminalText(r.path).c_str(),
                TerminalText(r.bootProject).c_str(), TerminalText(r.tpd).c_str(),
                TerminalText(r.tpx).c_str(), TerminalText(r.camName).c_str(),
                TerminalText(r.camFile).c_str(), TerminalText(r.fbcOptions).c_str(),
                TerminalText(r.fbcFile).c_str());
  }
  return kExitOk;
}

const tarvoctl::Registrar kTxl{
    {"txl", "txl FILE", "show the rows of a transfer list as a run reads them", RunTxl}};

}  // namespace
