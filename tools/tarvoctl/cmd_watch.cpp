// tarvoctl's watch-list, link-list and external-tool commands: the same logic as the "Watch
// List" page, the selection window's link lists and the "Tools" page, from a shell.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "plc_session.h"
#include "transfer/settings/global_settings.h"
#include "transfer/tools/external_tools.h"
#include "transfer/tools/link_list.h"
#include "transfer/watch/watch_list.h"
#include "transfer/watch/watch_trend.h"

namespace tarvoctl {
namespace {

// Runs three commands: watch shows, sets or streams the values of a watch list's entries, lls
// prints a link list, and tools lists or starts external programs. RunWatch checks its words,
// files and --set addresses before it opens the PLC session, then reads once, writes the --set
// values and reads again before it shows anything. The two repeating modes, Watch and StreamCsv,
// step the list over the session's channel at each beat. Both end through g_interrupted, which the
// SIGINT handler sets and nothing clears.
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);

std::atomic<bool> g_interrupted{false};
// Does nothing but set the flag, as little else is allowed in a signal handler. The loops look at
// it once per beat, so they end by returning normally and the session is closed by its destructor.
void OnInterrupt(int) { g_interrupted = true; }

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: tarvoctl [-c PATH] %s\n", usage);
  return kExitUsage;
}

struct WatchArgs {
  std::string file;
  std::string tpx;
  bool once = false;
  bool dump = false;
  bool csv = false;
  long intervalMs = 250;  // --csv: the beat
  long count = 0;         // --csv: samples to write; 0 until SIGINT
  // Address and text pairs in the order given. RunWatch's `targets` runs parallel to this list.
  std::vector<std::pair<std::string, std::string>> sets;
};

// A whole number within [low, high].
bool Number(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // *end tells whether the whole text was used: "50ms" stops at the "m" and fails. A number too
  // large for long comes back as the largest long, which lies above the limits used here and fails
  // as well. `value` is changed only on success.
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

bool ParseWatchArgs(const std::vector<std::string>& args, WatchArgs& w) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last fails the second half of its condition, falls
    // through to the final else and ends in the usage text.
    if (a == "--tpx" && i + 1 < args.size()) {
      w.tpx = args[++i];
    } else if (a == "--once") {
      w.once = true;
    } else if (a == "--dump") {
      w.dump = true;
    } else if (a == "--csv") {
      w.csv = true;
    } else if (a == "--interval" && i + 1 < args.size()) {
      if (!Number(args[++i], 50, 3600000, w.intervalMs)) return false;
    } else if (a == "--count" && i + 1 < args.size()) {
      if (!Number(args[++i], 1, 1000000000, w.count)) return false;
    } else if (a == "--set" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      // Splits at the first "=", so the text may contain more of them: "X=a=b" sets X to "a=b". An
      // empty text after "=" is allowed, an empty address is not.
      const size_t eq = s.find('=');
      if (eq == std::string::npos || eq == 0) return false;
      w.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (!a.empty() && a[0] != '-' && w.file.empty()) {
      w.file = a;
    } else {
      return false;
    }
  }
  return !w.file.empty();
}

// Loads the list and, where it names drive parameters, its definitions; the messages of the
// page on standard error. False when the list itself is missing.
bool LoadWatchList(const WatchArgs& w, transfer::CWatchList& list) {
  // The definitions are loaded before the list itself. Going without them, or failing to find
  // them, only gives a message; the list is still loaded.
  if (transfer::WatchListNeedsDefinitionFile(w.file)) {
    if (w.tpx.empty())
      std::fprintf(stderr,
                   "tarvoctl: %s names drive parameters; without --tpx they read \"unknown \"\n",
                   w.file.c_str());
    else if (list.LoadDefinitions(w.tpx) == -1)
      std::fprintf(stderr, "File not found\n%s\n", w.tpx.c_str());
  }
  if (list.Load(w.file) != 0) {
    std::fprintf(stderr, "File not found\n%s\n", w.file.c_str());
    return false;
  }
  return true;
}

// Texts of files and devices as they may go to standard output: on a terminal, control
// characters are shown escaped.
std::string Shown(const std::string& text) {
  // Asked once and kept. Output to a pipe or file gets the texts unchanged, so that other programs
  // read the original bytes.
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal ? TerminalText(text) : text;
}

void Dump(const transfer::CWatchList& list) {
  for (const auto& i : list.Items())
    std::printf("%s\t0x%08X\t%u\t0x%08X\t0x%08X\t%s\t%s\n", Shown(i.addressText).c_str(), i.address,
                i.size, i.flags, i.mask, Shown(i.valueText).c_str(), Shown(i.description).c_str());
}

std::string Table(const transfer::CWatchList& list) {
  std::string out;
  for (const auto& i : list.Items()) {
    // Headings have no value or address of their own to show; dashes fill both columns so that
    // each row keeps three.
    const bool heading = i.IsHeading();
    out += (heading ? "--------" : Shown(i.valueText)) + "\t" +
           (heading ? "--------" : Shown(i.addressText)) + "\t" + Shown(i.description) + "\n";
  }
  return out;
}

// Redraws the table in place every 250 ms until SIGINT; 1 when the channel is lost.
int Watch(transfer::CWatchList& list, PlcSession& plc) {
  struct sigaction action {};
  // With the default action SIGINT would end the process on the spot, without the return that
  // closes the session.
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  for (unsigned tick = 1; !g_interrupted; ++tick) {
    // Checked before each step, so a lost connection ends the command instead of redrawing old
    // values.
    if (!plc.Channel().IsLoggedIn()) return plc.Fail("watch", 1);
    list.Step(&plc.Channel());
    // Moves the cursor to the top left and clears the screen, then prints the whole table as one
    // text. The counter changes with every redraw, which shows that the command is alive even when
    // no value changes.
    std::printf("\033[H\033[2J Online  %u\n%s", tick, Table(list).c_str());
    std::fflush(stdout);
    plc.Clock().SleepFor(kRedrawPeriod);
  }
  return kExitOk;
}

// The trend's samples of every numeric entry as semicolon-separated lines, one per beat, until
// `count` lines (0: until SIGINT); 1 when the channel is lost.
int StreamCsv(transfer::CWatchList& list, PlcSession& plc, const WatchArgs& w) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  const auto beat = std::chrono::milliseconds(w.intervalMs);
  transfer::CWatchTrend trend(plc.Clock(), beat, list.Items().size());
  // Every entry is ticked here; which of them give a column is left to the trend.
  for (size_t i = 0; i < list.Items().size(); ++i) trend.SetChecked(list, i, true);
  std::printf("%s\n", Shown(trend.CsvHead()).c_str());
  for (long n = 0; !g_interrupted && (w.count == 0 || n < w.count); ++n) {
    // The first line uses the values RunWatch has just read, so it comes without a wait. With
    // --interval 1000 and --count 3 the samples lie at about 0, 1000 and 2000 ms, with two sleeps
    // and none after the last.
    if (n > 0) {
      plc.Clock().SleepFor(beat);
      if (!plc.Channel().IsLoggedIn()) return plc.Fail("watch", 1);
      list.Step(&plc.Channel());
    }
    trend.Sample(list);
    std::printf("%s\n", trend.CsvLine(trend.SampleCount() - 1).c_str());
    // Into a pipe, standard output is buffered in blocks; without the flush a reader would get the
    // lines late and in bunches.
    std::fflush(stdout);
  }
  return kExitOk;
}

int RunWatch(const std::vector<std::string>& args, const std::string& path) {
  const char* usage =
      "watch FILE [--tpx TPX] [--once] [--set ADDR=TEXT]... [--dump] "
      "[--csv [--interval MS] [--count N]]";
  WatchArgs w;
  if (!ParseWatchArgs(args, w)) return Usage(usage);
  std::vector<Input> inputs = {{w.file, InputKind::kWatchList}};
  if (!w.tpx.empty()) inputs.push_back({w.tpx, InputKind::kDefinition});
  // The files are checked together before either is loaded.
  if (!CheckFiles(inputs)) return kExitUsage;
  transfer::CWatchList list;
  if (!LoadWatchList(w, list)) return kExitUsage;
  // Comes before the session is opened, so --dump needs no device, and a --set beside it writes
  // nothing.
  if (w.dump) {
    Dump(list);
    return kExitOk;
  }
  // Every --set must name a settable entry before anything is written.
  std::vector<size_t> targets;
  for (const auto& [address, text] : w.sets) {
    // The list's size means "not found" and must be tested before it is used as an index. If an
    // address occurs twice in the list, the first entry is taken.
    size_t found = list.Items().size();
    for (size_t i = 0; i < list.Items().size(); ++i)
      if (list.Items()[i].addressText == address) {
        found = i;
        break;
      }
    if (found == list.Items().size() || !list.Items()[found].Settable()) {
      std::fprintf(stderr, "tarvoctl: %s names no settable entry\n", address.c_str());
      return kExitUsage;
    }
    targets.push_back(found);
  }
  PlcSession plc;
  if (!plc.Open(path)) return plc.OpenFailure();
  list.SetCallbacks({{},
                     [](const std::string& text) {
                       std::string line = text;
                       // Drops one leading line break from the message, which would otherwise show
                       // as an empty line on standard error.
                       if (line.rfind("\r\n", 0) == 0) line.erase(0, 2);
                       std::fprintf(stderr, "%s\n", TerminalLines(line).c_str());
                     },
                     {}});
  // One read comes before the writes, and the login is checked after it, so nothing is set over a
  // connection already lost.
  list.ReadOnce(&plc.Channel());
  if (!plc.Channel().IsLoggedIn()) return plc.Fail("read", 1);
  for (size_t n = 0; n < targets.size(); ++n) {
    // Writes in the order of the command line and stops at the first failure; values written
    // before it stay written.
    const int result = list.SetValue(plc.Channel(), targets[n], w.sets[n].second);
    if (result != 0) return plc.Fail("set", result);
  }
  // These steps come after the writes, so that what is shown was read after them.
  list.Step(&plc.Channel());  // 50: the read list
  list.Step(&plc.Channel());  // 60: one batch
  if (!plc.Channel().IsLoggedIn()) return plc.Fail("read", 1);
  // --csv is looked at before --once, so with both given the stream runs.
  if (w.csv) return StreamCsv(list, plc, w);
  // Redrawing makes sense only on a terminal. Into a pipe or file the table is printed once, as
  // with --once.
  if (!w.once && isatty(STDOUT_FILENO)) return Watch(list, plc);
  std::fputs(Table(list).c_str(), stdout);
  return kExitOk;
}

int RunLinkList(const std::vector<std::string>& args, const std::string&) {
  if (args.size() != 1) return Usage("lls FILE");
  transfer::LinkListRows rows;
  std::string message;
  // The reader may fail without a message; then a fixed text is printed, so the failure is not
  // silent.
  if (transfer::ReadLinkList(args[0], rows, message) != 0) {
    std::fprintf(stderr, "%s\n", message.empty() ? "tarvoctl: no file" : message.c_str());
    return kExitUsage;
  }
  for (const auto& r : rows)
    std::printf("%d\t%s\t%s\n", r.checked ? 1 : 0,
                Shown(r.cells.empty() ? std::string() : r.cells[0]).c_str(),
                Shown(r.cells.size() < 2 ? std::string() : r.cells[1]).c_str());
  return kExitOk;
}

int RunTools(const std::vector<std::string>& args, const std::string&) {
  const char* usage = "tools INI [--start N]";
  // One word lists the tools and three start one; two words, such as "--start" without a number,
  // give the usage text.
  if (args.empty() || (args.size() != 1 && args.size() != 3) ||
      (args.size() == 3 && args[1] != "--start"))
    return Usage(usage);
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(args[0], bytes, InputKind::kSettings)) return kExitUsage;
  const std::string text(bytes.begin(), bytes.end());
  CGlobalSettings settings(SettingsEnvironment{});
  settings.ReadText(text, false);
  const auto tools = transfer::ToolsOfLines(settings.ExternalTools);
  const auto env = transfer::ProcessEnvironment();
  // The last column is the path after expansion with this process's environment, next to the path
  // as the file has it.
  if (args.size() == 1) {
    for (const auto& t : tools)
      std::printf("%s\t%s\t%s\t%s\t%d\t%s\n", Shown(t.ShownName()).c_str(),
                  Shown(t.description).c_str(), Shown(t.path).c_str(), Shown(t.arguments).c_str(),
                  t.Disconnects() ? 1 : 0, Shown(transfer::ExpandToolPath(t.path, env)).c_str());
    return kExitOk;
  }
  char* end = nullptr;
  const long n = std::strtol(args[2].c_str(), &end, 10);
  // Tools count from 1 in the order of the listing, hence the n - 1 below. The test of `end`
  // against the start catches an empty text. With no tools in the file every number is refused.
  if (end == args[2].c_str() || *end != '\0' || n < 1 || static_cast<size_t>(n) > tools.size()) {
    std::fprintf(stderr, "tarvoctl: no tool %s (the file lists %zu)\n", args[2].c_str(),
                 tools.size());
    return kExitUsage;
  }
  const auto request = transfer::MakeStartRequest(tools[static_cast<size_t>(n - 1)], env);
  const int error = transfer::StartDetached(request, env);
  // The result is an errno value, as strerror turns it into text; 0 means started, and the tool's
  // own exit code is not waited for.
  if (error != 0) {
    std::fprintf(stderr, "tarvoctl: cannot start %s: %s\n", request.program.c_str(),
                 std::strerror(error));
    return kExitFailed;
  }
  return kExitOk;
}

const Registrar kWatch({"watch",
                        "watch FILE [--tpx TPX] [--once] [--set ADDR=TEXT]... [--dump] "
                        "[--csv [--interval MS] [--count N]]",
                        "show (and set) the entries of a watch list, or stream its numbers",
                        RunWatch});
const Registrar kLinkList({"lls", "lls FILE", "list the rows of a link list", RunLinkList});
const Registrar kTools({"tools", "tools INI [--start N]",
                        "list (or start) the external tools of a settings file", RunTools});

}  // namespace
}  // namespace tarvoctl
