// tarvoctl txl: print the rows of a transfer list as the run reads them, one TAB-separated
// line per row: index, name, path, boot project, TPD, TPX, cam name, cam file, fieldbus
// options, fieldbus file. The reader's message goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "transfer/transferlist/transfer_list_file.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitRefused = 2;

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
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  if (rc < 0) return kExitRefused;
  for (const transfer::CDezodirez& r : rows) {
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<int>(r.index),
                r.name.c_str(), r.path.c_str(), r.bootProject.c_str(), r.tpd.c_str(), r.tpx.c_str(),
                r.camName.c_str(), r.camFile.c_str(), r.fbcOptions.c_str(), r.fbcFile.c_str());
  }
  return kExitOk;
}

const tarvoctl::Registrar kTxl{
    {"txl", "txl FILE", "show the rows of a transfer list as a run reads them", RunTxl}};

}  // namespace
