// The command line of transfer and its hand-over to the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "test_support/temp_folder.h"
#include "transfer/app/command_line.h"
#include "transfer/app/startup.h"
#include "transfer/settings/global_settings.h"

using tarvo_test::TempFolder;

namespace {

// Each call fills a fresh info, so no option of one case reaches the next. The arguments leave out
// the program name, just as CVeskApp::Run passes them.
CMyCommandLineInfo Parse(std::vector<std::string> args) {
  CMyCommandLineInfo info;
  info.Parse(args);
  return info;
}

}  // namespace

TEST(CommandLine, Defaults) {
  const CMyCommandLineInfo info = Parse({});
  // -1 means that no connection was asked for; it cannot be 0, because /connect=0 is a valid
  // choice of the first index.
  EXPECT_EQ(info.connectIndex, -1);
  EXPECT_FALSE(info.txlStart);
  EXPECT_FALSE(info.txlClose);
  EXPECT_TRUE(info.txlFile.empty() && info.iniPath.empty() && info.setPath.empty() &&
              info.rootPath.empty());
  EXPECT_EQ(info.aliasCount, 0);
  EXPECT_FALSE(info.EndsAtOnce());
  EXPECT_FALSE(info.noGui);
}

TEST(CommandLine, ConnectIndex) {
  struct Case {
    const char* arg;
    int index;
  };
  // The number follows the C prefixes, so 0x10 gives 16 and 010 gives 8. Only six characters of it
  // count, so 1234567 gives 123456. Text without a number leaves the -1 in place, and so does a
  // name that is longer than "connect" or lacks the leading '/' or '-'.
  const Case cases[] = {
      {"/connect=2", 2},     {"-connect=2", 2},    {"/CONNECT=2", 2},
      {"/Connect=0x10", 16}, {"/connect=010", 8},  {"/connect=1234567", 123456},
      {"/connect=-1", -1},   {"/connect2=1", -1},  {"/connect", -1},
      {"/connect=", -1},     {"/connect=abc", -1}, {"connect=3", -1},
      {"/connectx=3", -1},   {"/connect=0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse({c.arg}).connectIndex, c.index) << c.arg;
  EXPECT_EQ(Parse({"/connect=1", "-connect=4"}).connectIndex, 4) << "a later option wins";
}

TEST(CommandLine, FileAndFolderOptions) {
  // Option names match in either case and with either prefix, while values keep their case and
  // backslashes. The root is given twice, and the second one stands.
  const CMyCommandLineInfo info =
      Parse({"/txl=C:\\lists\\line3.lst", "/txlstart=1", "/TXLCLOSE=1", "-ini=/etc/t.ini",
             "/SET=u.set", "/root=D:\\service", "-Root=/srv/transfer"});
  EXPECT_EQ(info.txlFile, "C:\\lists\\line3.lst");
  EXPECT_TRUE(info.txlStart);
  EXPECT_TRUE(info.txlClose);
  EXPECT_EQ(info.iniPath, "/etc/t.ini");
  EXPECT_EQ(info.setPath, "u.set");
  EXPECT_EQ(info.rootPath, "/srv/transfer");
}

TEST(CommandLine, FlagsNeedTheirExactValue) {
  // The value must be exactly "1": "1x" fails too, so a match on the first character would not be
  // enough.
  for (const char* arg : {"/txlstart=0", "/txlstart=yes", "/txlstart", "/txlstart=1x"}) {
    EXPECT_FALSE(Parse({arg}).txlStart) << arg;
  }
  EXPECT_TRUE(Parse({"-TxlStart=1"}).txlStart);
  EXPECT_TRUE(Parse({"/nogui"}).noGui);
  EXPECT_TRUE(Parse({"-NoGui"}).noGui);
  EXPECT_FALSE(Parse({"nogui"}).noGui) << "a plain parameter";
}

TEST(CommandLine, FrameworkOptions) {
  using SC = CMyCommandLineInfo::ShellCommand;
  EXPECT_EQ(Parse({"/Register"}).shellCommand, SC::Register);
  EXPECT_EQ(Parse({"-regserver"}).shellCommand, SC::Register);
  EXPECT_EQ(Parse({"/UNREGISTER"}).shellCommand, SC::Unregister);
  EXPECT_EQ(Parse({"/Unregserver"}).shellCommand, SC::Unregister);
  EXPECT_TRUE(Parse({"/Register"}).EndsAtOnce());
  EXPECT_TRUE(Parse({"/unregister"}).EndsAtOnce());
  EXPECT_EQ(Parse({"/pt"}).shellCommand, SC::PrintTo);
  EXPECT_EQ(Parse({"/p"}).shellCommand, SC::Print);
  // An option that matches nothing leaves the command at FileNew.
  EXPECT_EQ(Parse({"/P"}).shellCommand, SC::FileNew) << "print options are case-sensitive";
  EXPECT_EQ(Parse({"/dde"}).shellCommand, SC::DDE);
  EXPECT_TRUE(Parse({"/Embedding"}).runEmbedded);
  EXPECT_TRUE(Parse({"-automation"}).runAutomated);
  // These options are recognised or ignored, but none of them stops the start; the program goes on
  // as if they had not been given.
  for (const char* arg : {"/pt", "/p", "/dde", "/Embedding", "/Automation", "/whatever"}) {
    EXPECT_FALSE(Parse({arg}).EndsAtOnce()) << arg;
  }
  // The first plain parameter becomes the file name, and a second one does not replace it.
  const CMyCommandLineInfo plain = Parse({"first.lst", "second.lst"});
  EXPECT_EQ(plain.fileName, "first.lst");
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).EndsAtOnce());
}

TEST(CommandLine, AliasesAccumulateUpToFour) {
  // The slots fill in the order of the options, so AAA lands in slot 0 and DDD in slot 3. EEE
  // finds no free slot and is dropped; it does not push out an earlier alias.
  const CMyCommandLineInfo info = Parse({"/alias=AAA=1", "-alias=BBB=2", "/ALIAS=CCC=3",
                                         "/alias=DDD=4", "/alias=EEE=5", "/aliasX=FFF=6"});
  EXPECT_EQ(info.aliasCount, 4);
  EXPECT_EQ(info.aliases[0], "AAA=1");
  EXPECT_EQ(info.aliases[3], "DDD=4");
}

TEST(CommandLine, AliasSplit) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* value;
  };
  // The length is tested before trimming: at least three characters must stand before the '='.
  // "AB=x" has two and fails, while " AB=x" has three and passes with the name trimmed to "AB". "
  // =x" is long enough but trims to an empty name, so it fails as well. The first '=' splits,
  // which leaves "a=b" as the value of LONG.
  const Case cases[] = {
      {"ABC=D:\\x", true, "ABC", "D:\\x"},
      {"AB=x", false, "", ""},
      {" AB=x", true, "AB", "x"},
      {"   =x", false, "", ""},
      {"  NAME  =  /data/x  ", true, "NAME", "/data/x"},
      {"LONG=a=b", true, "LONG", "a=b"},
      {"NOEQUAL", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    AliasDefinition a;
    EXPECT_EQ(SplitAlias(c.text, a), c.ok) << c.text;
    // Name and value are compared only after a success; what a refused text leaves in them is not
    // part of the contract tested here.
    if (c.ok) {
      EXPECT_EQ(a.name, c.name) << c.text;
      EXPECT_EQ(a.value, c.value) << c.text;
    }
  }
}

TEST(StartUp, RootPathAndAliasesReachTheSettings) {
  TempFolder dir;
  SettingsEnvironment env;
  env.programFolder = dir.Path();
  {
    // Each block has its own settings object, which is destroyed before the next one is built on
    // the same folder.
    CGlobalSettings settings(env);
    std::string root = dir.Path();
    // The folder's path ends in a separator. It is removed here so that the comparison below shows
    // ApplyCommandLine putting it back.
    root.pop_back();
    // Four slots are filled but two aliases arrive: "AB=x" is refused by the split, and the second
    // ABC replaces the value of the first. The blanks around the name and value of XYZ are
    // trimmed.
    const CMyCommandLineInfo info = Parse({"/root=" + root, "/alias=ABC=D:\\x", "/alias=AB=x",
                                           "/alias=ABC=/data", "/alias=XYZ = 1 "});
    transfer::ApplyCommandLine(info, settings);
    EXPECT_EQ(settings.RootPath, dir.Path()) << "a separator is appended";
    EXPECT_FALSE(dir.Exists("ttt.txt")) << "the writability test leaves nothing behind";
    EXPECT_EQ(settings.CommandLineAliases,
              (CGlobalSettings::NamedValues{{"ABC", "/data"}, {"XYZ", "1"}}));
  }
  {
    CGlobalSettings settings(env);
    transfer::ApplyCommandLine(Parse({"/root=" + dir.File("missing")}), settings);
    EXPECT_EQ(settings.RootPath, "") << "a folder that cannot be written is dropped";
  }
  // The superuser may write in spite of the mode bits, so a folder with mode 0555 would pass the
  // writability test and the case would prove nothing.
  if (geteuid() != 0) {
    dir.Write("x", "");
    mkdir(dir.File("ro").c_str(), 0555);
    CGlobalSettings settings(env);
    transfer::ApplyCommandLine(Parse({"/root=" + dir.File("ro")}), settings);
    EXPECT_EQ(settings.RootPath, "");
  }
}

TEST(StartUp, StartupValuesAndDisplay) {
  const CMyCommandLineInfo info =
      Parse({"/connect=1", "/txl=a.lst", "/txlstart=1", "/ini=i.ini", "/set=s.set"});
  const transfer::StartupValues v = transfer::MakeStartupValues(info);
  EXPECT_EQ(v.connectIndex, 1);
  EXPECT_EQ(v.txlFile, "a.lst");
  EXPECT_TRUE(v.txlStart);
  EXPECT_FALSE(v.txlClose);
  EXPECT_EQ(v.iniPath, "i.ini");
  EXPECT_EQ(v.setPath, "s.set");

  // Stands in for the process environment. The returned function keeps its own copy of the map, so
  // it stays valid after this call, and a name that is not in the map reads as unset, not as
  // empty.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_FALSE(transfer::DisplayAvailable(env({})));
  // A variable that is set but empty counts as no display.
  EXPECT_FALSE(transfer::DisplayAvailable(env({{"DISPLAY", ""}})));
  EXPECT_TRUE(transfer::DisplayAvailable(env({{"DISPLAY", ":0"}})));
  EXPECT_TRUE(transfer::DisplayAvailable(env({{"WAYLAND_DISPLAY", "wayland-0"}})));
  EXPECT_TRUE(transfer::DisplayAvailable(env({{"QT_QPA_PLATFORM", "offscreen"}})));
}

TEST(Startup, AnExceptionNobodyCaughtEndsTheProgramWithExitCodeOne) {
  // A body that ends normally has its code passed through unchanged.
  EXPECT_EQ(transfer::RunGuarded([] { return 3; }), 3);
  ::testing::internal::CaptureStderr();
  // An allocation failure prints a fixed text, while other exceptions print their own what(). Both
  // calls must return here for the captured output to hold the two lines in this order.
  EXPECT_EQ(transfer::RunGuarded([]() -> int { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(transfer::RunGuarded([]() -> int { throw std::length_error("too long"); }), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "transfer: out of memory\ntransfer: too long\n");
}
