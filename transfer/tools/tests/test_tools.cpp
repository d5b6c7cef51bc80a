// External tools: the split of the settings' lines, the expansion, the program lookup and real
// starts of a probe program that records what it got.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "sim/simulator.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/wait.h"
#include "transfer/session/session.h"
#include "transfer/tools/tools_page.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// Copies the map into the lookup, so the result stays usable after the caller's temporary is gone.
// A name missing from the map answers nullopt, which keeps an unknown variable apart from one set
// to an empty text.
EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Waits for the probe's record (the probe runs on its own; this bounds the wait for it).
std::vector<std::string> ProbeRecord(const std::string& file) {
  // The probe renames a finished file into place, so existence is enough to know that the record
  // is complete. If it never appears, the stream below does not open and the empty vector makes
  // the callers' comparisons fail.
  tarvo_test::Eventually([&] { return std::filesystem::exists(file); }, std::chrono::seconds(5));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the lines that start with the prefix and cuts the prefix off, in their order. "argc:2"
// with "argc:" gives "2", while "arg:" does not match that line because the colon is part of the
// prefix.
std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

}  // namespace

// Path, arguments and disconnect field count only when a semicolon follows them: "/opt/x;-a" loses
// "-a", and "/opt/x;-a;0" keeps "-a" but loses "0". The name needs no semicolon after it, and the
// description takes the whole rest, further semicolons included. A line without a semicolon or
// with an empty path is not listed.
TEST(ToolLines, Split) {
  struct Case {
    const char* line;
    bool listed;
    const char *path, *args, *disconnect, *name, *description, *shown;
  };
  const Case cases[] = {
      {"/opt/scope;-port 3;1;Scope;Oscilloscope", true, "/opt/scope", "-port 3", "1", "Scope",
       "Oscilloscope", "Scope"},
      {"/opt/x;;", true, "/opt/x", "", "", "", "", "/opt/x"},
      {"/opt/x;-a", true, "/opt/x", "", "", "", "", "/opt/x"},
      {"/opt/x;-a;0", true, "/opt/x", "-a", "", "", "", "/opt/x"},
      {"/opt/x;-a;0;Name only", true, "/opt/x", "-a", "0", "Name only", "", "Name only"},
      {"/opt/x;-a;0;N;d;with;more", true, "/opt/x", "-a", "0", "N", "d;with;more", "N"},
      {"/opt/x;;;;described", true, "/opt/x", "", "", "", "described", ""},
      {"%WINDIR%/notepad;;;Editor;x", true, "%WINDIR%/notepad", "", "", "Editor", "x", "Editor"},
      {"/opt/no-semicolon", false, "", "", "", "", "", ""},
      {";args;1;n;d", false, "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto tool = SplitToolLine(c.line);
    ASSERT_EQ(tool.has_value(), c.listed);
    // For the lines that are not listed, the empty texts in the table are only placeholders; there
    // is no tool to compare them with.
    if (!tool) continue;
    EXPECT_EQ(tool->path, c.path);
    EXPECT_EQ(tool->arguments, c.args);
    EXPECT_EQ(tool->disconnect, c.disconnect);
    EXPECT_EQ(tool->name, c.name);
    EXPECT_EQ(tool->description, c.description);
    // The shown name falls back to the path when the line ends before the name field, as in
    // "/opt/x;;". With the field present but empty, as in "/opt/x;;;;described", it stays empty.
    EXPECT_EQ(tool->ShownName(), c.shown);
  }
  // The disconnect field is compared as text: "yes" and a "1" after a blank both leave the
  // connection alone.
  EXPECT_TRUE(SplitToolLine("/x;;1;n")->Disconnects());
  EXPECT_FALSE(SplitToolLine("/x;;yes;n")->Disconnects());
  EXPECT_FALSE(SplitToolLine("/x;; 1;n")->Disconnects());
}

TEST(ToolLines, Expansion) {
  // The names differ in case on purpose (TOOLS and tools), and several values refer to other
  // variables or to themselves, so that repeated rounds of expansion are exercised.
  const auto env = Env({{"TOOLS", "/opt/tools"},
                        {"tools", "/lower"},
                        {"NEST", "%TOOLS%/bin"},
                        {"LOOP", "%LOOP%"},
                        {"GROW", "%GROW%%GROW%"},
                        {"A", "%B%"},
                        {"B", "%A%"}});
  struct Case {
    const char* path;
    const char* expanded;
  };
  // Values are expanded again: %NEST%/scope becomes %TOOLS%/bin/scope and then
  // /opt/tools/bin/scope. An unknown name ends the work, so in "%FOO%/x/%TOOLS%" the known
  // variable behind it stays as written too. A single percent sign is plain text.
  const Case cases[] = {
      {"%TOOLS%/scope", "/opt/tools/scope"},
      {"%TOOLS%/a:%TOOLS%/b", "/opt/tools/a:/opt/tools/b"},
      {"%tools%/x", "/lower/x"},
      {"%FOO%/x/%TOOLS%", "%FOO%/x/%TOOLS%"},
      {"%NEST%/scope", "/opt/tools/bin/scope"},
      {"%LOOP%/x", "%LOOP%/x"},
      {"%A%", "%A%"},  // rounds alternate A and B; the cap ends it after an even number
      {"/plain", "/plain"},
      {"50%", "50%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandToolPath(c.path, env), c.expanded) << c.path;
  // A doubling value ends at the cap instead of growing without end.
  EXPECT_LE(ExpandToolPath("%GROW%", env).size(), kMaxExpandedLength);
}

TEST(ToolStart, ArgumentVectorAndLookup) {
  const auto env = Env({});
  // The arguments field becomes one single element of argv, with its blanks, quotes and $(c)
  // untouched; nothing splits it into words.
  auto r = MakeStartRequest(*SplitToolLine("/opt/x;a \"b\" $(c);0;n;d"), env);
  EXPECT_EQ(r.program, "/opt/x");
  EXPECT_EQ(r.argv, (std::vector<std::string>{"/opt/x", "a \"b\" $(c)"}));
  // Empty arguments add no element at all, rather than an empty string, so the tool sees only its
  // own name.
  r = MakeStartRequest(*SplitToolLine("/opt/x;;0;n;d"), env);
  EXPECT_EQ(r.argv, (std::vector<std::string>{"/opt/x"}));

  TempFolder dir;
  std::filesystem::create_directories(dir.File("bin"));
  std::filesystem::copy_file(TOOL_PROBE, dir.File("bin/probe-tool"));
  std::filesystem::copy_file(TOOL_PROBE, dir.File("probe-here"));
  // The current folder belongs to the whole process, so it is kept here and put back at the end,
  // before the temporary folder goes away. The checks in between are EXPECTs, whose failure does
  // not leave the test early.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  // The entries are tried in order: /nowhere has no such program, so the second entry supplies the
  // full path.
  EXPECT_EQ(ResolveProgram("probe-tool", Env({{"PATH", "/nowhere:" + dir.File("bin")}})),
            dir.File("bin/probe-tool"));
  EXPECT_EQ(ResolveProgram("probe-here", Env({{"PATH", ":.:bin::"}})), "")
      << "empty and relative entries never mean the current folder";
  EXPECT_EQ(ResolveProgram("probe-here", Env({})), "");
  // The start answers an errno as its value. ENOENT comes back both for a name that the lookup
  // cannot find and, below, for a full path without a file.
  EXPECT_EQ(StartDetached({"probe-here", {"probe-here"}}, Env({{"PATH", ":."}})), ENOENT);
  EXPECT_EQ(StartDetached({dir.File("missing"), {"x"}}, Env({})), ENOENT);
  std::filesystem::current_path(cwd);
}

TEST(ToolStart, RealStartGetsItsArgumentUnchangedAndOnlyStandardDescriptors) {
  TempFolder dir;
  const std::string record = dir.File("record.txt");
  ::setenv("TOOL_PROBE_OUT", record.c_str(), 1);
  // A descriptor the program opened without close-on-exec does not reach the tool either.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // The descriptor has to lie above the three standard ones, or the check of the "fd:" lines would
  // prove nothing.
  ASSERT_GE(leaked, 3);
  // The text holds what a shell would act on: quotes, a command substitution, backquotes and a
  // semicolon. If one ever ran it, the file "pwned" would appear in the temporary folder.
  ExternalTool tool{TOOL_PROBE,
                    "-port 3 \"quoted\" 'single' $(touch " + dir.File("pwned") + ") `id` ; x", "0",
                    "Probe", ""};
  ASSERT_EQ(StartDetached(MakeStartRequest(tool, ProcessEnvironment()), ProcessEnvironment()), 0);
  const auto lines = ProbeRecord(record);
  ::close(leaked);
  // Two means the program name plus one argument, so the blanks in the text did not split it.
  EXPECT_EQ(With(lines, "argc:"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(With(lines, "arg:"), (std::vector<std::string>{tool.arguments}));
  // The tool inherits the current folder of the program that starts it.
  EXPECT_EQ(With(lines, "cwd:"),
            (std::vector<std::string>{std::filesystem::current_path().string()}));
  EXPECT_EQ(With(lines, "fd:"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FALSE(dir.Exists("pwned"));

  // Without this, the wait would find the record of the first start and return at once with its
  // old lines.
  std::filesystem::remove(record);
  tool.arguments.clear();
  ASSERT_EQ(StartDetached(MakeStartRequest(tool, ProcessEnvironment()), ProcessEnvironment()), 0);
  EXPECT_EQ(With(ProbeRecord(record), "argc:"), (std::vector<std::string>{"1"}));
}

// ---- the page ------------------------------------------------------------------------------

namespace {

// Notes the calls in order and does nothing else, so the channel stays open when the page asks for
// a disconnect. The prefixes tell which of the three methods the page used.
struct RecordingConnection : IConnectionService {
  std::vector<std::string> calls;
  int Connect(const std::string& path) override {
    calls.push_back("connect " + path);
    return 0;
  }
  void ConnectButton(const std::string& path) override { calls.push_back("button " + path); }
  void Disconnect() override { calls.push_back("disconnect"); }
};

using tarvo_test::EnvIn;

}  // namespace

TEST(ToolsPage, ListsAndStartsAsTheSettingsSay) {
  TempFolder dir;
  CScriptedHost host;
  CGlobalSettings settings{EnvIn(dir)};
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  RecordingConnection connection;
  session.SetConnectionService(&connection);
  // The page hands this text to the connection service when a tool asks for a disconnect; the last
  // check of the calls looks for it.
  session.MainState().pathText = "TCP:127.0.0.1:1";
  CToolsPage page{PageContext{host, session}};
  // The lookup is replaced before the settings are applied, because the lines already hold their
  // expanded path afterwards.
  page.SetEnvironment(Env({{"PROBE", TOOL_PROBE}}));
  const std::string record = dir.File("page.txt");
  ::setenv("TOOL_PROBE_OUT", record.c_str(), 1);
  // The second entry has an empty path and is dropped, so five entries give four lines: 0 Probe, 1
  // Yes, 2 Blank and 3 Gone. The indexes used below count these lines, not the entries of the
  // settings.
  settings.ExternalTools = {"%PROBE%;one arg;1;Probe;records", ";x;1;empty path;",
                            "%PROBE%;;yes;Yes;", "%PROBE%;; 1;Blank;",
                            "/nonexistent/tool;;0;Gone;"};
  page.ApplySettings(settings);
  ASSERT_EQ(page.State().lines.size(), 4u);
  EXPECT_EQ(page.State().selected, 0);
  EXPECT_EQ(page.State().lines[0].expandedPath, TOOL_PROBE);

  // With four lines, 4 is the first index past the end; it and a negative one answer -1 without a
  // start.
  EXPECT_EQ(page.Start(4), -1);
  EXPECT_EQ(page.Start(-1), -1);
  EXPECT_EQ(page.Start(3), ENOENT);  // unreported on the page; nothing shown
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_TRUE(connection.calls.empty());

  // Without a connection nothing is disconnected; the tool starts.
  ASSERT_EQ(page.Start(0), 0);
  EXPECT_EQ(With(ProbeRecord(record), "arg:"), (std::vector<std::string>{"one arg"}));
  EXPECT_TRUE(connection.calls.empty());

  tarvo::sim::Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
  // From here on the channel is connected, so the disconnect field of a line begins to matter.
  ASSERT_EQ(session.Channel().OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1), 0);
  for (int line : {1, 2}) {  // "yes" and " 1" leave the connection
    std::filesystem::remove(record);
    ASSERT_EQ(page.Start(line), 0);
    EXPECT_EQ(With(ProbeRecord(record), "fd:"), (std::vector<std::string>{"0", "1", "2"}))
        << "the channel's socket stays with the program";
  }
  EXPECT_TRUE(connection.calls.empty());
  std::filesystem::remove(record);
  ASSERT_EQ(page.Start(0), 0);
  // The page goes through the connect button's action with the current path, not through
  // Disconnect().
  EXPECT_EQ(connection.calls, (std::vector<std::string>{"button TCP:127.0.0.1:1"}));
  // Waits for the last probe to finish its record, so that it does not write into the temporary
  // folder while that is being removed.
  ProbeRecord(record);
  // The recording service closed nothing, so the test closes the channel itself while the
  // simulator still exists.
  session.Channel().CloseChannel();
}
