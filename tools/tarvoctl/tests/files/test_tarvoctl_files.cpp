// Each tarvoctl command that takes a file refuses a pipe nobody writes, an endless device, a
// folder and a file above its bound at once, and an output that is a folder, a pipe or one of
// its inputs, with exit 1 or 2 and nothing changed; a PLC answers, so a command that let the
// file through would go ahead. A new command joins the table by one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/sim_program.h"
#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A command line: IN is the input under test, OUT the output under test, GOOD a small regular
// file of its own. `folderIsInput`: the command takes a folder in place of IN.
struct FileCommand {
  const char* line;
  bool folderIsInput = false;
};

const FileCommand kCommands[] = {
    {"access-error IN"},
    {"boot-download IN"},
    {"boot-upload OUT"},
    {"bus-monitor --ini IN --ticks 1"},
    {"bus-set --ini IN INIT"},
    {"bus-state --ini IN"},
    {"canopen-download IN GOOD"},
    {"canopen-download GOOD IN"},
    {"canopen-upload IN OUT"},
    {"cos-image IN OUT"},
    {"defaults IN"},
    {"ecm IN"},
    {"ecm IN --to OUT"},
    {"ecm GOOD --ini IN"},
    {"eeprom-save IN"},
    {"errors --texts IN"},
    {"fbc-compare IN"},
    {"fbc-compare GOOD IN"},
    {"fbc-compare GOOD --ini IN"},
    {"fbc-download --yes IN"},
    {"fbc-download --ini IN --yes GOOD"},
    {"fbc-save IN OUT"},
    {"fbc-upload --yes OUT"},
    {"fbc-upload --ini IN --yes NEW"},
    {"flash-download IN f.bin"},
    {"flash-upload cam.bin OUT"},
    {"ftp-get 127.0.0.1 OUT"},
    {"ftp-put IN 127.0.0.1"},
    {"ftp-put GOOD 127.0.0.1 --ini IN"},
    {"image-cos IN OUT"},
    {"image-download IN GOOD"},
    {"image-download GOOD IN"},
    {"image-upload IN OUT"},
    {"kbin IN"},
    {"kbin-download IN GOOD"},
    {"kbin-download GOOD IN"},
    {"kbin-upload IN OUT"},
    {"lls IN"},
    {"master-identify --ini IN"},
    {"master-read --ini IN 1000:0"},
    {"master-write --ini IN 1000:0:4=1"},
    {"mcp-identify IN"},
    {"param-download IN GOOD"},
    {"param-download GOOD IN"},
    {"param-upload IN OUT"},
    {"retain-download IN"},
    {"retain-upload OUT 10000000 10000008"},
    {"snapshot save NEW --lls IN"},
    {"snapshot save NEW --ini IN"},
    {"snapshot diff IN", true},
    {"snapshot restore IN --yes", true},
    {"tools IN"},
    {"tpd IN"},
    {"tpd-compare IN GOOD --tpx GOOD"},
    {"tpd-compare GOOD IN --tpx GOOD"},
    {"tpd-compare GOOD GOOD --tpx IN"},
    {"tpd-compare IN --drive --tpx GOOD"},
    {"tpd-compare IN GOOD --tpx GOOD --output OUT"},
    {"tpx IN"},
    {"tpx-find IN --type 3 --version 1", true},
    {"txl IN"},
    {"unlink IN"},
    {"watch IN --once"},
    {"watch GOOD --tpx IN --once"},
};

// Words of a usage line in --help that stand for a file.
const char* const kFileWords[] = {"FILE", "TPX", "TPD",    "COS", "BIN",
                                  "INI",  "OUT", "FOLDER", "DIR"};

// tarvo-sim as a child process on an ephemeral loopback port.
// A file's kind, size and time of change: what "nothing changed" compares.
std::string Fingerprint(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << (st.st_mode & S_IFMT) << ' ' << st.st_ino << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec
    << '.' << st.st_mtim.tv_nsec;
  return s.str();
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(e.path().string() + " " + Fingerprint(e.path().string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class TarvoctlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start(""));
    path_ = sim_.Path("sim");
    ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    dir_.MakeFolder("folder");
    // Above the bound of every kind, and sparse: it takes no room on the disk.
    dir_.Write("large", "");
    ASSERT_EQ(::truncate(dir_.File("large").c_str(), (off_t{1} << 30) + 1), 0);
  }

  struct Outcome {
    int exitCode = -1;
    double seconds = 0;
    std::string err;
  };

  Outcome Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"-c", path_};
    args.insert(args.end(), words.begin(), words.end());
    tarvo_test::RunOptions options;
    options.limit = std::chrono::seconds(30);
    options.extraEnv = {"HOME=" + dir_.Path(), "XDG_RUNTIME_DIR=", "TMPDIR=" + dir_.Path()};
    const auto start = Clock::now();
    const tarvo_test::RunResult r =
        tarvo_test::RunProgram(tarvo_test::BuiltProgram("tarvoctl"), args, options);
    return {r.exitCode, std::chrono::duration<double>(Clock::now() - start).count(), r.out + r.err};
  }

  // The words of `line` with IN and OUT replaced; each GOOD becomes a small file of its own.
  std::vector<std::string> Words(const char* line, const std::string& in, const std::string& out) {
    std::vector<std::string> words;
    int good = 0;
    for (const std::string& w : tarvo_test::Words(line)) {
      if (w == "IN") {
        words.push_back(in);
      } else if (w == "OUT") {
        words.push_back(out);
      } else if (w == "GOOD") {
        words.push_back(dir_.Write("good" + std::to_string(++good), "x\r\n"));
      } else if (w == "NEW") {
        words.push_back(dir_.File("new"));
      } else {
        words.push_back(w);
      }
    }
    return words;
  }

  // Runs one case: refused in time with exit 1 or 2, the refusal naming `named`, and nothing in
  // the folder changed.
  void ExpectRefused(const std::vector<std::string>& words, const std::string& named) {
    std::string shown;
    for (const auto& w : words) shown += w + " ";
    SCOPED_TRACE(shown);
    const std::vector<std::string> before = FolderEntries(dir_.Path());
    const Outcome o = Run(words);
    EXPECT_TRUE(o.exitCode == 1 || o.exitCode == 2) << o.exitCode << "\n" << o.err;
    EXPECT_NE(o.err.find(named), std::string::npos) << "the refusal names the file\n" << o.err;
    // Generous for a loaded machine: a refusal takes milliseconds, a read of the device or a
    // wait for the pipe's writer is killed at the run's limit.
    EXPECT_LT(o.seconds, 10.0);
    EXPECT_EQ(FolderEntries(dir_.Path()), before) << "nothing changed";
  }

  tarvo_test::TempFolder dir_;
  tarvo_test::SimProgram sim_;
  std::string path_;
};

TEST_F(TarvoctlFiles, EveryFileCommandRefusesFilesThatAreNone) {
  const std::string good = dir_.Write("input", "x\r\n");
  for (const FileCommand& c : kCommands) {
    const std::string line = c.line;
    const bool hasIn = line.find("IN") != std::string::npos;
    const bool hasOut = line.find("OUT") != std::string::npos;
    const std::string fresh = dir_.File("fresh");
    if (hasIn) {
      std::vector<std::string> inputs = {dir_.File("fifo"), "/dev/zero", dir_.File("large")};
      if (!c.folderIsInput) inputs.push_back(dir_.File("folder"));
      for (const std::string& in : inputs) ExpectRefused(Words(c.line, in, fresh), in);
    }
    if (hasOut) {
      for (const std::string& out : {dir_.File("fifo"), dir_.File("folder")}) {
        ExpectRefused(Words(c.line, good, out), out);
      }
    }
    if (hasIn && hasOut) {
      // The same file under another spelling.
      const std::string other = dir_.Path() + "folder/../input";
      ExpectRefused(Words(c.line, good, other), "is the input file");
    }
  }
}

// Every command of --help whose usage names a file is in the table above.
TEST_F(TarvoctlFiles, TableCoversEveryCommandThatTakesAFile) {
  const tarvo_test::RunResult help =
      tarvo_test::RunProgram(tarvo_test::BuiltProgram("tarvoctl"), {"--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::set<std::string> covered;
  for (const FileCommand& c : kCommands) covered.insert(tarvo_test::Words(c.line)[0]);
  std::istringstream in(help.out.substr(help.out.find("Commands:")));
  std::string lineText;
  int fileCommands = 0;
  while (std::getline(in, lineText)) {
    const std::vector<std::string> words = tarvo_test::Words(lineText);
    if (words.size() < 2 || lineText.rfind("  ", 0) != 0) continue;
    bool takesFile = false;
    for (const std::string& w : words) {
      for (const char* f : kFileWords) {
        if (w.find(f) != std::string::npos &&
            w.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
          takesFile = true;
        }
      }
    }
    if (!takesFile) continue;
    ++fileCommands;
    EXPECT_EQ(covered.count(words[0]), 1u) << words[0] << " takes a file and is not in the table";
  }
  EXPECT_GT(fileCommands, 30);
}

}  // namespace
