// The built camviewer and camviewer-sample run as child processes: echo, options, exit codes,
// the display check and the window-less export.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "camviewer/tests/cam_fixtures.h"
#include "test_support/subprocess.h"

namespace camviewer {
namespace {

using Outcome = tarvo_test::RunResult;

// Starts the built programs as child processes and checks what a caller sees: exit code, standard
// output, standard error and written files. RunProgram passes an exact environment and a time
// limit, and the fixture adds the viewer's path, a temporary folder and a small set. The programs
// are looked up under the build folder's bin, so they must be built before these tests run.
std::string BinDir() { return tarvo_test::BuildDir() + "bin/"; }

// Runs program with args and exactly the environment env; ends it by its pid after 30 s.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  tarvo_test::RunOptions options;
  options.env = env;
  options.limit = std::chrono::seconds(30);
  Outcome o = tarvo_test::RunProgram(program, args, options);
  // A timeout is recorded as a failure without leaving the test, and the outcome is still
  // returned, so the caller's own checks run as well.
  if (o.timedOut) ADD_FAILURE() << program << " did not end";
  return o;
}

// Neither list passes on the DISPLAY of the session that runs the tests. The second names a Qt
// platform that draws without a display, which gets the viewer past its display check.
const std::vector<std::string> kNoDisplay{"PATH=/usr/bin:/bin", "LC_ALL=C"};
const std::vector<std::string> kOffscreen{"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};

class CamViewerProgram : public ::testing::Test {
 protected:
  Outcome Viewer(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return RunProgram(viewer_, args, env);
  }
  // Rewrites the same file on each call and returns the same path, so several calls within one
  // expression agree.
  std::string SetFile() {
    return testing::WriteBytes(dir_.File("s.sk"), sample::Encode(testing::ThreeSmallCams()));
  }
  // Also the first line of the expected echo, since the program prints its own path as it was
  // started.
  const std::string viewer_ = BinDir() + "camviewer";
  testing::TempFolder dir_;
};

TEST_F(CamViewerProgram, WithoutADisplayWindowsCannotStart) {
  const Outcome o = Viewer({SetFile()}, kNoDisplay);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "Fatal Error: MFC initialization failed\n");
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{"QT_QPA_PLATFORM=xcb"}, std::vector<std::string>{"DISPLAY=:98765"},
        std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=:98765"}}) {
    // These cases cover xcb without DISPLAY, a DISPLAY without a server, and both together. The
    // empty output shows that the display check comes before the echo.
    const Outcome o2 = Viewer({SetFile()}, env);
    EXPECT_EQ(o2.exitCode, 1) << env.back();
    EXPECT_EQ(o2.err, "Fatal Error: MFC initialization failed\n") << env.back();
    EXPECT_EQ(o2.out, "") << env.back();
  }
}

TEST_F(CamViewerProgram, NoPathEchoesAndEndsWithTwo) {
  // Both arguments are options, so no path remains. The message about it goes to standard output
  // after the echo, and standard error stays empty.
  const Outcome o = Viewer({"-hex", "/HEX"}, kOffscreen);
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_EQ(o.out, viewer_ + "\n-hex\n/HEX\n----------\nparameter missing\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(CamViewerProgram, WindowLessExportNeedsNoDisplay) {
  const std::string set = SetFile();
  const std::string out = dir_.File("out.csv");
  // ignored.sk is never created. If it were used instead of the last path, the run would end with
  // 255. The echo still lists it, in the order given.
  const Outcome o =
      Viewer({"-export=" + out, dir_.File("ignored.sk"), "-cams=1,3", set}, kNoDisplay);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, viewer_ + "\n-export=" + out + "\n" + dir_.File("ignored.sk") + "\n-cams=1,3\n" +
                       set + "\n----------\n");
  EXPECT_EQ(testing::ReadBytes(out), "cam 1,3 from \"" + set + "\"\r\n\r\n0;10;30;\r\n1;11;31;");
}

TEST_F(CamViewerProgram, HexSpellings) {
  const std::string set = SetFile();
  const std::string out = dir_.File("hex.csv");
  // The runs share one output file, so each must replace the text of the one before. Cam 2 holds
  // 20 and 21, which are 14 and 15 in hex.
  for (const std::string hex : {"-hex", "-HEX", "/hex", "/Hex"}) {
    const Outcome o = Viewer({hex, "-export=" + out, "-cams=2", set}, kNoDisplay);
    EXPECT_EQ(o.exitCode, 0) << hex << o.err;
    EXPECT_EQ(testing::ReadBytes(out),
              "cam 2 from \"" + set + "\"\r\n\r\n0000;00000014;\r\n0001;00000015;")
        << hex;
  }
  // "--hex" is an option other than hex: ignored, the export stays decimal.
  const Outcome o = Viewer({"--hex", "-export=" + out, "-cams=2", set}, kNoDisplay);
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(testing::ReadBytes(out), "cam 2 from \"" + set + "\"\r\n\r\n0;20;\r\n1;21;");
}

TEST_F(CamViewerProgram, ExportFailuresAndTheirCodes) {
  sample::CamFile bad = testing::ThreeSmallCams();
  bad.magic = 0;
  const std::string wrong = testing::WriteBytes(dir_.File("w.sk"), sample::Encode(bad));
  const std::string full = sample::Encode(testing::ThreeSmallCams());
  // Two bytes short means the last word is only half there, and that counts as incomplete.
  const std::string cut = testing::WriteBytes(dir_.File("c.sk"), full.substr(0, full.size() - 2));
  const std::string out = "-export=" + dir_.File("o.csv");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The exit codes are written as plain numbers because scripts depend on them, so renumbering the
  // constants fails here. A folder given as the set counts as a missing file. Naming the set as
  // its own export gives 4, like a bad option, while a target that is not a regular file gives 5.
  const Case cases[] = {
      {{out, dir_.File("absent.sk")}, 255, "File not existing.\n"},
      {{out, dir_.Path()}, 255, "File not existing.\n"},
      {{out, wrong}, 3, "Wrong file format.\n"},
      {{out, cut}, 3, "File is incomplete.\n"},
      {{out, "-cams=9", SetFile()}, 4, "cams=9: there is no cam 9 (the set has 3 cams)\n"},
      {{"-export=/dev/full", SetFile()}, 5, "File error !\ncode = 22\nNot a regular file\n"},
      {{"-export=" + SetFile(), SetFile()},
       4,
       "The export file is the cam data set itself: " + SetFile() + "\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Viewer(c.args, kNoDisplay);
    EXPECT_EQ(o.exitCode, c.code) << c.args.back();
    EXPECT_EQ(o.err, c.err) << c.args.back();
  }
}

TEST_F(CamViewerProgram, HelpDocumentsTheOptions) {
  // Help must work where no window could open.
  const Outcome o = Viewer({"--help"}, kNoDisplay);
  EXPECT_EQ(o.exitCode, 0);
  // Only key words are looked up, so the help may be reworded as long as these stay.
  for (const char* word :
       {"-hex", "/hex", "-export=FILE", "-cams=LIST", "255", "QT_QPA_PLATFORM"}) {
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
  }
}

TEST_F(CamViewerProgram, SampleSetExportsThreeCamsOf512Points) {
  const std::string set = dir_.File("sample.sk");
  const Outcome made = RunProgram(BinDir() + "camviewer-sample", {set}, kNoDisplay);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // 8 header words, two words per cam and one per point: 8 + 6 + 1536 = 1550 words, or 6200 bytes.
  EXPECT_EQ(testing::ReadBytes(set).size(), 4u * (8 + 2 * 3 + 3 * 512));
  const std::string out = dir_.File("sample.csv");
  const Outcome o = Viewer({"-export=" + out, set}, kNoDisplay);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  const std::string text = testing::ReadBytes(out);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test that
  // does not search the whole text.
  EXPECT_EQ(text.rfind("cam 1,2,3 from \"" + set + "\"\r\n\r\n0;", 0), 0u);
  EXPECT_NE(text.find("\r\n511;"), std::string::npos);
  EXPECT_EQ(text.find("\r\n512;"), std::string::npos);
}

}  // namespace
}  // namespace camviewer
