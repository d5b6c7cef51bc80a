// The command line, the display check and the window-less export.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "camviewer/core/command_line.h"
#include "camviewer/tests/cam_fixtures.h"

namespace camviewer {
namespace {

// Checks the command line parser, the cam list parser, the display check and the batch export
// inside the test process, without starting the program. The early tests are tables of input and
// expected result and touch no files. The export tests pass arguments through ParseCommandLine
// into RunBatchExport, then compare the exit code, the message text and the bytes of the written
// file. They share a fixture that holds a temporary folder and a stream for the messages.
TEST(CamCommandLine, OptionsAndPaths) {
  struct Case {
    std::vector<std::string> args;
    int radix;
    std::string path;
  };
  // Hex is accepted in either case after exactly one "-" or one "/". Other words that begin with
  // "-" are dropped, while a "/" word that is not hex stays a path, which keeps absolute paths
  // such as "/tmp/cams.sk" usable. The last path wins, so the lone "/" in one row is overruled by
  // "a.sk".
  const Case cases[] = {
      {{"camviewer"}, 10, ""},
      {{"camviewer", "a.sk"}, 10, "a.sk"},
      {{"camviewer", "-hex", "a.sk"}, 16, "a.sk"},
      {{"camviewer", "a.sk", "-HEX"}, 16, "a.sk"},
      {{"camviewer", "/hex", "a.sk"}, 16, "a.sk"},
      {{"camviewer", "/HeX", "a.sk"}, 16, "a.sk"},
      {{"camviewer", "--hex", "a.sk"}, 10, "a.sk"},
      {{"camviewer", "-/hex", "a.sk"}, 10, "a.sk"},
      {{"camviewer", "-hexa", "-x", "/", "a.sk"}, 10, "a.sk"},
      {{"camviewer", "/tmp/cams.sk"}, 10, "/tmp/cams.sk"},
      {{"camviewer", "/hexa"}, 10, "/hexa"},
      {{"camviewer", "first.sk", "second.sk"}, 10, "second.sk"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.radix, c.radix) << c.args.back();
    EXPECT_EQ(cl.path, c.path) << c.args.back();
    EXPECT_FALSE(cl.export_given);
  }
  // The first element stands in the program path's place and is skipped even though it looks like
  // an option. Option names ignore case, and the text after "=" is kept unparsed: "1,3" stays a
  // string until ParseCamList gets it.
  const CommandLine cl = ParseCommandLine({"-hex", "-Export=out.csv", "-CAMS=1,3", "a.sk"});
  EXPECT_EQ(cl.path, "a.sk") << "the program path is no argument";
  EXPECT_TRUE(cl.export_given);
  EXPECT_EQ(cl.export_file, "out.csv");
  EXPECT_TRUE(cl.cams_given);
  EXPECT_EQ(cl.cams, "1,3");
  EXPECT_TRUE(ParseCommandLine({"x", "--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"x", "--version"}).version);
  // Only "--help" is a long option; other unknown options change nothing.
  for (const char* ignored : {"-help", "-h", "-?", "--HELP", "--export=o.csv", "--cams=1"}) {
    const CommandLine other = ParseCommandLine({"x", ignored, "a.sk"});
    EXPECT_FALSE(other.help) << ignored;
    EXPECT_FALSE(other.export_given) << ignored;
    EXPECT_FALSE(other.cams_given) << ignored;
    EXPECT_EQ(other.path, "a.sk") << ignored;
  }
  EXPECT_FALSE(ParseCommandLine({"x", "/help"}).help) << "/help is a path";
}

TEST(CamCommandLine, EchoesEveryArgument) {
  std::ostringstream out;
  EchoArguments({"camviewer", "-hex", "a b.sk"}, out);
  // One argument per line, the program path included, with blanks neither quoted nor split; the
  // dashes close the echo.
  EXPECT_EQ(out.str(), "camviewer\n-hex\na b.sk\n----------\n");
}

TEST(CamCommandLine, CamLists) {
  struct Case {
    std::string list;
    bool ok;
    std::vector<std::size_t> indexes;
  };
  // Lists count cams from 1, the result counts from 0, sorted and without duplicates: "3,1,3"
  // becomes {0, 2}. With 7 cams, 7 is the last number allowed. One bad item refuses the whole
  // list, including an empty item, a blank or a number too large for 32 bits.
  const Case cases[] = {
      {"1", true, {0}},           {"1,3", true, {0, 2}}, {"3,1,3", true, {0, 2}},
      {"7", true, {6}},           {"", false, {}},       {"0", false, {}},
      {"8", false, {}},           {"1,,2", false, {}},   {"1,", false, {}},
      {"x", false, {}},           {"-1", false, {}},     {"1 ,2", false, {}},
      {"99999999999", false, {}},
  };
  for (const Case& c : cases) {
    const CamSelection sel = ParseCamList(c.list, 7);
    EXPECT_EQ(sel.ok, c.ok) << c.list;
    EXPECT_EQ(sel.indexes, c.indexes) << c.list;
    // An error text is present exactly when the list is refused.
    EXPECT_EQ(sel.error.empty(), c.ok) << c.list;
  }
}

TEST(CamCommandLine, WhatCountsAsADisplay) {
  using Env = std::map<std::string, std::string>;
  // Without QT_QPA_PLATFORM, a non-empty DISPLAY or WAYLAND_DISPLAY is enough. With it, the named
  // platform decides: offscreen, minimal and vnc need no server, xcb needs DISPLAY, and wayland is
  // not satisfied by DISPLAY. In a list such as "wayland;xcb" one usable entry suffices, and
  // options after ":" do not change the platform.
  const std::pair<Env, bool> cases[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"DISPLAY", ""}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "minimal"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}}, false},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":1"}}, true},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
  };
  // Replaces the real socket probe, so the table gives the same result on machines with and
  // without an X server.
  const auto any_x_server = [](const std::string&) { return true; };
  for (const auto& [env, expected] : cases) {
    const bool got = HasDisplay(
        [&env](const char* name) -> const char* {
          // Answers like getenv: null for an unset variable, an empty string for one set to
          // nothing. The pointer refers to the string inside env, which outlives the call.
          const auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        any_x_server);
    std::string desc;
    for (const auto& [k, v] : env) desc += k + "=" + v + " ";
    EXPECT_EQ(got, expected) << desc;
  }
}

// A DISPLAY whose X server does not answer is no display.
TEST(CamCommandLine, StaleDisplayIsNoDisplay) {
  // A local display is judged by trying its server; "unix:" and a screen suffix such as ".0" still
  // mean a local one. A missing or non-numeric display number is refused.
  EXPECT_FALSE(XServerReachable(":98765"));
  EXPECT_FALSE(XServerReachable("unix:98765.0"));
  EXPECT_FALSE(XServerReachable(":x"));
  EXPECT_FALSE(XServerReachable(":"));
  EXPECT_TRUE(XServerReachable("remotehost:0")) << "not probed";
  // A number longer than any socket name is refused before the address is filled.
  EXPECT_FALSE(XServerReachable(":" + std::string(300, '7')));
  // The exact boundary on Linux: "/tmp/.X11-unix/X" has 16 characters, and 16 + 92 = 108 fills the
  // socket address's path field, leaving no room for the closing null.
  EXPECT_FALSE(XServerReachable(":" + std::string(92, '7')));
  const auto env = [](const char* name) -> const char* {
    return std::string(name) == "DISPLAY" ? ":98765" : nullptr;
  };
  // Without a second argument the real probe is used, so a DISPLAY that is merely set does not
  // pass.
  EXPECT_FALSE(HasDisplay(env));
}

// GoogleTest builds a new fixture object for each test, so folder and messages are not shared
// between tests.
class CamBatchExport : public ::testing::Test {
 protected:
  // Goes through the real parser, so args must begin with a placeholder for the program path. The
  // stream is emptied first; err_ therefore holds only the messages of the latest call.
  int Run(const std::vector<std::string>& args) {
    err_.str("");
    return RunBatchExport(ParseCommandLine(args), err_);
  }
  testing::TempFolder dir_;
  std::ostringstream err_;
};

TEST_F(CamBatchExport, WritesTheChosenCams) {
  const std::string set =
      testing::WriteBytes(dir_.File("s.sk"), sample::Encode(testing::ThreeSmallCams()));
  const std::string out = dir_.File("o.csv");
  // Columns follow the order of the set, not of the option: "3,1" still gives cam 1 before cam 3.
  EXPECT_EQ(Run({"x", "-export=" + out, "-cams=3,1", set}), kExitAccepted);
  EXPECT_EQ(testing::ReadBytes(out), "cam 1,3 from \"" + set + "\"\r\n\r\n0;10;30;\r\n1;11;31;");
  // Without -cams the whole set is exported, here over the file of the previous run.
  EXPECT_EQ(Run({"x", "-export=" + out, "/HEX", set}), kExitAccepted);
  EXPECT_EQ(testing::ReadBytes(out), "cam 1,2,3 from \"" + set +
                                         "\"\r\n\r\n0000;0000000A;00000014;0000001E;"
                                         "\r\n0001;0000000B;00000015;0000001F;");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(CamBatchExport, Failures) {
  const std::string good =
      testing::WriteBytes(dir_.File("s.sk"), sample::Encode(testing::ThreeSmallCams()));
  sample::CamFile bad = testing::ThreeSmallCams();
  bad.magic = 1;
  const std::string wrong = testing::WriteBytes(dir_.File("w.sk"), sample::Encode(bad));
  const std::string none =
      testing::WriteBytes(dir_.File("n.sk"), sample::Encode(sample::MakeCamFile({})));
  const std::string out = dir_.File("o.csv");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The cases stop at different stages: finding the set, reading it, choosing cams, naming the
  // output, writing it. A cam number can only be judged after loading, since its message quotes
  // the set's size. An empty set is refused even without -cams, and "-export=" counts as an export
  // request with no name.
  const Case cases[] = {
      {{"x", "-export=" + out, dir_.File("absent.sk")}, kExitFileMissing, "File not existing.\n"},
      {{"x", "-export=" + out, wrong}, kExitLoadFailed, "Wrong file format.\n"},
      {{"x", "-export=" + out, "-cams=4", good},
       kExitBadOption,
       "cams=4: there is no cam 4 (the set has 3 cams)\n"},
      {{"x", "-export=" + out, none},
       kExitBadOption,
       "Please select the cams you wish to be exported. (the set has no cams)\n"},
      {{"x", "-export=", good}, kExitBadOption, "export=: no file named\n"},
      {{"x", "-export=" + dir_.File("no/dir.csv"), good},
       kExitExportFailed,
       "File error !\ncode = 2\nNo such file or directory\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.args.back();
    EXPECT_EQ(err_.str(), c.err) << c.args.back();
  }
  // The failing runs that name o.csv must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Memory running out while reading the set or building the text ends with a message.
TEST_F(CamBatchExport, RunningOutOfMemoryIsReported) {
  if (!testing::kAddressSpaceLimitWorks)
    GTEST_SKIP() << "no address space limit under the sanitizer";
  // 16 MiB of points give some 80 MiB of text.
  const std::string set =
      testing::WriteLargeCam(dir_.File("big.sk"), std::size_t{4} << 20, 0xFFFFFFFF);
  const std::string out = dir_.File("big.csv");
  const std::string err_file = dir_.File("err.txt");
  const auto run = [&]() {
    const int code = Run({"x", "-export=" + out, set});
    // The message is handed over through a file, and the checks below read that file instead of
    // err_.
    testing::WriteBytes(err_file, err_.str());
    return code;
  };
  // With 1 MiB the 16 MiB of points cannot be held, so loading fails. With 40 MiB they fit but the
  // text does not, so the failure moves to the export and has another exit code.
  EXPECT_EQ(testing::RunWithAddressSpaceLimit(std::size_t{1} << 20, run), kExitLoadFailed);
  EXPECT_EQ(testing::ReadBytes(err_file),
            "Memory error !\nThe cams of this file do not fit into memory.\n");
  EXPECT_EQ(testing::RunWithAddressSpaceLimit(std::size_t{40} << 20, run), kExitExportFailed);
  EXPECT_EQ(testing::ReadBytes(err_file), "Memory error !\nstd::bad_alloc\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace camviewer
