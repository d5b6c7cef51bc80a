// tarvoctl snapshot: save every device of a machine as it is, compare the machine with its
// snapshot, and write a snapshot back (transfer/snapshot holds the logic). The devices are one
// communication path (-c) or every row of a link list (--lls: NAME the device, INFO its path).
// On a terminal each device has a progress line of its own; otherwise every item is one log
// line on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "output.h"
#include "plc_session.h"
#include "tarvo_version.h"
#include "transfer/common/comm_path.h"
#include "transfer/common/files.h"
#include "transfer/snapshot/snapshot.h"
#include "transfer/tools/link_list.h"

namespace tarvoctl {
namespace {

namespace snap = transfer::snapshot;

// Turns the words after "tarvoctl snapshot" into calls of the snapshot logic, and the outcome into
// text, JSON and an exit code. RunSnapshot picks save, diff or restore. Each takes its own options
// out of the word list first, then ParseCommon takes the shared ones and the folder, and a word
// left over is a usage error. A CProgress passed along shows the devices' progress on standard
// error, while results go to standard output or into Json(). Restore makes a plan first and writes
// only after --yes or a typed confirmation.
constexpr int kMaxJobs = 256;

const char* const kSaveUsage =
    "snapshot save DIR (-c PATH | --lls LIST) [-j N] [--tpx-folder DIR] "
    "[--retain START-END|end] [--only ITEMS] [--replace] [--ini FILE]";
const char* const kDiffUsage = "snapshot diff DIR [-c PATH | --lls LIST] [-j N] [--ini FILE]";
const char* const kRestoreUsage =
    "snapshot restore DIR [-c PATH | --lls LIST] [--only ITEMS] [--dry-run] [--yes] [--force] "
    "[--ini FILE]";

// A text of several lines as it may go to a terminal, line by line.
std::string Lines(const std::string& text) {
  // The newlines are cut out before TerminalText sees a piece and put back after it, so only the
  // text within a line is escaped. The result ends in a newline whether or not the input did:
  // "a\nb" and "a\nb\n" both give two lines, and an empty text gives nothing.
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += TerminalText(text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}

// Returns the exit code as well as printing, so that a command can end with "return Usage(...)".
// ParseCommon ignores the value and returns false instead; its callers then return kExitUsage
// themselves.
int Usage(const std::string& text) {
  std::fprintf(stderr, "usage: tarvoctl %s\n", text.c_str());
  RecordError(kExitUsage, "usage: tarvoctl " + text);
  return kExitUsage;
}

// For words that are well formed but cannot be used. The format has no newline of its own because
// Lines() ends every line with one. RecordError gets the text unescaped; only the copy for the
// terminal is escaped.
int Refuse(const std::string& text) {
  std::fprintf(stderr, "tarvoctl snapshot: %s", Lines(text).c_str());
  RecordError(kExitUsage, text);
  return kExitUsage;
}

bool Number(const std::string& text, uint32_t& out) {
  // Digits only, so signs and blanks, which strtoull would accept, are refused here. Ten digits
  // are enough for 4294967295 and cannot overflow the 64-bit result, which leaves the range check
  // below to turn down 4294967296 and above. `out` keeps its old value on failure.
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (n > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// The options every sub-command shares; false after printing why.
struct Common {
  std::string dir;
  // Stays empty when neither a path nor a link list was given, which only save turns down.
  std::vector<snap::Target> targets;
  snap::Options options;
};

// Takes the shared options out of `args`, then the folder as the first word left, and leaves the
// rest to the caller to refuse. The caller must have taken its own options before: an option still
// standing in front would be met where the folder is expected and end in the usage text.
bool ParseCommon(std::vector<std::string>& args, const std::string& globalPath, bool needTargets,
                 const std::string& usage, Common& c) {
  // `path` starts as the global path and is replaced only by a -c among the sub-command's own
  // words. The comparison with globalPath further down relies on this.
  std::string path = globalPath, lls, ini, jobs = "1", only;
  if (!TakeValue(args, "-c", path) || !TakeValue(args, "--lls", lls) ||
      !TakeValue(args, "--ini", ini) || !TakeValue(args, "-j", jobs) ||
      !TakeValue(args, "--only", only)) {
    Usage(usage);
    return false;
  }
  uint32_t n = 0;
  if (!Number(jobs, n) || n < 1 || n > kMaxJobs) {
    Refuse("-j needs a number of devices from 1 to " + std::to_string(kMaxJobs));
    return false;
  }
  c.options.jobs = static_cast<int>(n);
  // Walks the comma-separated names. With no further comma, `comma` is the text's length, so the
  // last name is cut there and `at` ends one past it. For "retain,cam" the pieces start at 0 and
  // 7, then `at` is 11 and the loop stops. The "<=" lets "retain," yield an empty last name, which
  // is refused as unknown.
  for (size_t at = 0; !only.empty() && at <= only.size();) {
    const size_t comma = std::min(only.find(',', at), only.size());
    const std::string item = only.substr(at, comma - at);
    const auto& names = snap::ItemNames();
    if (std::find(names.begin(), names.end(), item) == names.end()) {
      Refuse("unknown item " + item +
             " (--only takes identification, bootproject, retain, flash, "
             "drive, master, cam, canopen)");
      return false;
    }
    c.options.only.insert(item);
    at = comma + 1;
  }
  if (!ini.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(ini, bytes)) return false;
    c.options.settings.ReadText(std::string(bytes.begin(), bytes.end()), false);
  }
  // Only a -c given after the sub-command and differing from the global path conflicts with --lls.
  // A path that came in as the global one gives way to the link list without a message.
  if (!lls.empty() && !path.empty() && path != globalPath) {
    Refuse("give -c PATH or --lls LIST, not both");
    return false;
  }
  if (!lls.empty()) {
    if (!CheckInputFile(lls)) return false;
    transfer::LinkListRows rows;
    std::string message;
    if (transfer::ReadLinkList(lls, rows, message) != 0) {
      Refuse("cannot read the link list " + lls + ": " + message);
      return false;
    }
    // One bad row refuses the whole list, before any device is contacted. Missing cells count as
    // empty texts, so a row without a second cell goes through the path parser like an empty path.
    for (const auto& r : rows) {
      const std::string name = r.cells.empty() ? std::string() : r.cells[0];
      const std::string where = r.cells.size() < 2 ? std::string() : r.cells[1];
      const auto parsed = transfer::ParseCommPath(where);
      if (!parsed) {
        Refuse("the link list's row \"" + name + "\" has no communication path: " + parsed.text);
        return false;
      }
      // A row without a name is shown under the device part of its path, as a single -c target is.
      c.targets.push_back({name.empty() ? parsed.value.device : name, where});
    }
    if (c.targets.empty()) {
      Refuse("the link list " + lls + " has no rows");
      return false;
    }
  } else if (!path.empty()) {
    const auto parsed = transfer::ParseCommPath(path);
    if (!parsed) {
      Refuse(parsed.text);
      return false;
    }
    c.targets.push_back({parsed.value.device, path});
  } else if (needTargets) {
    Refuse("no devices: give -c PATH (or TARVO_PATH) or --lls LIST");
    return false;
  }
  if (args.empty()) {
    Usage(usage);
    return false;
  }
  // An unknown or misspelled option is still in `args` here and must not be taken for the folder's
  // name.
  if (args[0].empty() || args[0][0] == '-') {
    Usage(usage);
    return false;
  }
  c.dir = args[0];
  args.erase(args.begin());
  while (c.dir.size() > 1 && c.dir.back() == '/') c.dir.pop_back();
  // The program's pages a restore runs count relative names from their own base folder.
  std::error_code ec;
  const auto full = std::filesystem::absolute(c.dir, ec);
  // lexically_normal keeps a trailing slash: "snaps/." under /w becomes "/w/snaps/". That is why
  // the slashes are cut once more afterwards, with the size check keeping "/" itself. If the
  // absolute path cannot be formed, the name stays as given.
  if (!ec) c.dir = full.lexically_normal().string();
  while (c.dir.size() > 1 && c.dir.back() == '/') c.dir.pop_back();
  c.options.program = std::string("tarvoctl ") + TARVO_VERSION;
  return true;
}

// The progress of the devices: on a terminal one line per device, rewritten in place; else one
// log line per item.
class CProgress : public snap::IReporter {
 public:
  // Prints one waiting line per device and leaves the cursor on the line below the block. Show()
  // counts from that position, so other output to the terminal while the devices are running would
  // shift the rewriting.
  explicit CProgress(const std::vector<std::string>& names)
      : terminal_(isatty(STDERR_FILENO) != 0), lines_(names.size()) {
    if (!terminal_) return;
    for (size_t i = 0; i < names.size(); ++i) {
      lines_[i] = TerminalText(names[i]) + ": waiting";
      std::fprintf(stderr, "%s\n", lines_[i].c_str());
    }
  }
  void Activity(size_t device, const std::string& name, const std::string& text) override {
    // In a log only finished items are written; the steps in between are dropped.
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Show(device, TerminalText(name) + ": " + text + " ...");
  }
  void Item(size_t device, const std::string& name, const snap::ItemRecord& item) override {
    // The lock covers the output as well as lines_, since with -j above 1 several devices may
    // report at once and the cursor movements of two reports must not mix.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = TerminalText(name) + ": " + TerminalText(item.item) + " " + item.result;
    if (!item.reason.empty()) text += " (" + TerminalText(item.reason) + ")";
    if (terminal_) {
      Show(device, text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }

 private:
  // Callers hold mutex_; it is not taken again here, as std::mutex is not recursive.
  void Show(size_t device, const std::string& text) {
    // Diff may have no names at all, when the manifest could not be read for them; then nothing is
    // shown rather than a line outside the block.
    if (device >= lines_.size()) return;
    lines_[device] = text;
    // The distance from the resting line up to the device's line. With three devices, device 0 is
    // 3 lines up and device 2 is 1 line up; the same number takes the cursor back down. It is
    // never 0, which terminals treat as 1.
    const size_t up = lines_.size() - device;
    std::fprintf(stderr, "\033[%zuA\r\033[K%s\033[%zuB\r", up, text.c_str(), up);
    std::fflush(stderr);
  }

  std::mutex mutex_;
  bool terminal_;
  std::vector<std::string> lines_;
};

// Keeps the order of the targets, because CProgress addresses its lines by device index and not by
// name; two devices of the same name still have separate lines.
std::vector<std::string> Names(const std::vector<snap::Target>& targets) {
  std::vector<std::string> names;
  names.reserve(targets.size());
  for (const auto& t : targets) names.push_back(t.name);
  return names;
}

// One line per device: what was saved, skipped and failed, and every failure's reason.
void PrintSummary(const snap::Manifest& m) {
  for (const auto& d : m.devices) {
    // The nested conditional below selects one of these counters and the increment applies to it.
    // A result that is neither ok nor skipped counts as failed.
    int ok = 0, skipped = 0, failed = 0;
    for (const auto& i : d.items) {
      (i.result == snap::kResultOk ? ok : i.result == snap::kResultSkipped ? skipped : failed)++;
    }
    std::printf("%s: %d saved, %d skipped, %d failed (folder %s)\n", TerminalText(d.name).c_str(),
                ok, skipped, failed, TerminalText(d.folder).c_str());
    for (const auto& i : d.items) {
      if (i.result == snap::kResultOk) continue;
      std::printf("  %s %s: %s\n", TerminalText(i.item).c_str(), i.result.c_str(),
                  TerminalText(i.reason).c_str());
    }
  }
}

int Save(std::vector<std::string> args, const std::string& path) {
  Common c;
  std::string retain;
  // These go before ParseCommon, which would otherwise find "--retain" where it expects the
  // folder.
  if (!TakeValue(args, "--retain", retain) ||
      !TakeValue(args, "--tpx-folder", c.options.tpxFolder)) {
    return Usage(kSaveUsage);
  }
  c.options.replace = TakeFlag(args, "--replace");
  if (!c.options.tpxFolder.empty()) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(c.options.tpxFolder, ec);
    if (!ec) c.options.tpxFolder = full.string();
  }
  if (!ParseCommon(args, path, true, kSaveUsage, c)) return kExitUsage;
  if (!args.empty()) return Usage(kSaveUsage);
  // Read only after ParseCommon, because the default start address comes from the settings that
  // --ini may have changed.
  if (!retain.empty()) {
    const auto dash = retain.find('-');
    c.options.retainGiven = true;
    c.options.retainStart = static_cast<uint32_t>(c.options.settings.UpDownloadRetainDataStartAddr);
    // 0 stands for an open end. "end" keeps the default start and the open end, "100-end" sets
    // only the start, and "100-200" sets both. "200-100" is refused by the check below, which
    // skips an end of 0.
    c.options.retainEnd = 0;
    const bool ok = retain == "end" || (dash != std::string::npos &&
                                        Number(retain.substr(0, dash), c.options.retainStart) &&
                                        (retain.substr(dash + 1) == "end" ||
                                         Number(retain.substr(dash + 1), c.options.retainEnd)));
    if (!ok || (c.options.retainEnd != 0 && c.options.retainEnd < c.options.retainStart)) {
      return Refuse("--retain takes START-END, START-end or end (addresses of %MD words)");
    }
  }
  CProgress progress(Names(c.targets));
  const snap::SaveOutcome outcome = snap::SaveSnapshot(c.targets, c.dir, c.options, &progress);
  // An error text means there is no manifest to print. Failures of single items come without it:
  // they are listed in the summary and show in the exit code.
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "tarvoctl snapshot save: %s\n", TerminalText(outcome.error).c_str());
    RecordError(outcome.exitCode, outcome.error);
    return outcome.exitCode;
  }
  if (JsonOutput()) {
    Json() = snap::ManifestJson(outcome.manifest);
  } else {
    PrintSummary(outcome.manifest);
    std::printf("snapshot %s\n",
                outcome.exitCode == snap::kExitOk ? "saved" : "saved with failures");
  }
  return outcome.exitCode;
}

int Diff(std::vector<std::string> args, const std::string& path) {
  Common c;
  if (!ParseCommon(args, path, false, kDiffUsage, c)) return kExitUsage;
  if (!args.empty()) return Usage(kDiffUsage);
  // The devices' lines on a terminal, in the manifest's order (the diff itself reads it again
  // and says what is wrong with it).
  std::vector<std::string> names;
  std::vector<uint8_t> text;
  snap::Manifest m;
  // The names are needed only for the lines on a terminal. If the manifest cannot be read or
  // parsed, the list stays empty and the diff runs without progress lines.
  if (isatty(STDERR_FILENO) != 0 && ReadInputFile(c.dir + "/" + snap::kManifestFile, text) &&
      snap::ParseManifest(std::string(text.begin(), text.end()), m)) {
    for (const auto& d : m.devices) names.push_back(d.name);
  }
  CProgress progress(names);
  const snap::DiffOutcome outcome = snap::DiffSnapshot(c.dir, c.targets, c.options, &progress);
  if (JsonOutput()) {
    Json() = snap::DiffJson(outcome);
  } else {
    std::printf("%s", Lines(snap::DiffText(outcome)).c_str());
  }
  // Differences give an exit code other than kExitOk too, so a script can tell them from a match.
  // The outcome's own error text goes first; the fixed texts stand in when it is empty.
  if (outcome.exitCode != snap::kExitOk) {
    RecordError(outcome.exitCode, !outcome.error.empty()                  ? outcome.error
                                  : outcome.exitCode == snap::kExitFailed ? "the devices differ"
                                                                          : "not compared");
  }
  return outcome.exitCode;
}

bool Confirmed(const snap::RestorePlan& plan) {
  // Without a terminal on standard input there is nobody to ask, so the answer is no and piped
  // text is not taken as a confirmation.
  if (isatty(STDIN_FILENO) == 0) return false;
  std::fprintf(stderr,
               "%sWrite this to the devices? Type yes to go on: ", Lines(plan.Text()).c_str());
  std::string line;
  // End of input counts as no, and so does every answer other than exactly "yes" or "y".
  return std::getline(std::cin, line) && (line == "yes" || line == "y");
}

int Restore(std::vector<std::string> args, const std::string& path) {
  Common c;
  snap::RestoreOptions r;
  const bool dryRun = TakeFlag(args, "--dry-run");
  const bool yes = TakeFlag(args, "--yes");
  r.force = TakeFlag(args, "--force");
  if (!ParseCommon(args, path, false, kRestoreUsage, c)) return kExitUsage;
  if (!args.empty()) return Usage(kRestoreUsage);
  r.only = c.options.only;
  snap::RestorePlan plan;
  // The plan is made before the dry run and the question, so both show the same plan that
  // RunRestore later gets.
  if (const auto planned = snap::PlanRestore(c.dir, c.targets, r, plan); !planned) {
    return Refuse(planned.text);
  }
  if (dryRun) {
    if (JsonOutput()) {
      nlohmann::json devices = nlohmann::json::array();
      for (const auto& d : plan.devices) {
        devices.push_back({{"name", d.record.name}, {"path", d.path}, {"steps", d.steps}});
      }
      Json() = {{"plan", devices}};
    } else {
      std::printf("%s", Lines(plan.Text()).c_str());
    }
    return kExitOk;
  }
  // --yes skips the question altogether, including the printing of the plan.
  if (!yes && !Confirmed(plan)) {
    std::fprintf(stderr,
                 "tarvoctl snapshot restore: nothing written (confirm on a terminal, "
                 "or --yes)\n");
    RecordError(kExitFailed, "not confirmed; nothing written");
    return kExitFailed;
  }
  std::vector<std::string> names;
  names.reserve(plan.devices.size());
  // Taken from the plan and not from the targets, so the lines follow the order of the plan's
  // devices.
  for (const auto& d : plan.devices) names.push_back(d.record.name);
  CProgress progress(names);
  const snap::RestoreOutcome outcome =
      snap::RunRestore(plan, r, c.options.settings, c.dir, &progress);
  if (JsonOutput()) {
    Json() = {
        {"refused", outcome.refused}, {"reports", outcome.reports}, {"errors", outcome.errors}};
  } else {
    for (const auto& x : outcome.refused) std::printf("refused: %s\n", TerminalText(x).c_str());
    for (const auto& x : outcome.reports) std::printf("report: %s\n", TerminalText(x).c_str());
    std::printf("restore %s\n", outcome.exitCode == snap::kExitOk ? "done" : "failed");
  }
  if (outcome.exitCode != 0) RecordError(outcome.exitCode, "restore failed");
  return outcome.exitCode;
}

int RunSnapshot(const std::vector<std::string>& words, const std::string& path) {
  if (words.empty()) return Usage("snapshot save|diff|restore DIR ...");
  std::vector<std::string> args(words.begin() + 1, words.end());
  if (words[0] == "save") return Save(args, path);
  if (words[0] == "diff") return Diff(args, path);
  if (words[0] == "restore") return Restore(args, path);
  return Usage("snapshot save|diff|restore DIR ...");
}

// Constructed before main starts, which is what puts the command into the table; nothing refers to
// the object by name.
const Registrar kSnapshot({"snapshot", "snapshot save|diff|restore DIR [OPTIONS]",
                           "save every device, compare with it, or write it back", RunSnapshot});

}  // namespace
}  // namespace tarvoctl
