// Line syntax, keys and their written form, lists, path variables and the relative form.

#include <gtest/gtest.h>

#include <functional>

#include "transfer/settings/settings_text.h"
#include "transfer/settings/tests/settings_test_util.h"

namespace settings_test {
namespace {

// Each test gets its own fixture object, so no setting or file carries over. The member order
// matters: dir is declared before settings and so is built first, because the constructor makes
// the folder "prog" in it for the settings to work in. Swapping the two members would use dir
// before it exists.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() : settings(EnvIn(dir.MakeFolder("prog"))) {}
  TempFolder dir;
  CGlobalSettings settings;
};

// ---- line syntax ------------------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string text;
  std::function<void(const CGlobalSettings&)> check;
};

// Each case feeds one text to a fresh CGlobalSettings and checks the members afterwards. Many
// checks look at a key that must not have been read, so they rest on the defaults: UseSETfile and
// the HidePage switches used here start as true, TimeOutCreateDataset as 0.
TEST_F(SettingsTest, LineSyntax) {
  const std::vector<LineCase> cases = {
      {"comment after value", "[General]\nTimeOutSaveDriveParameter=120 ; comment\n",
       [](const CGlobalSettings& s) { EXPECT_EQ(s.TimeOutSaveDriveParameter, 120); }},
      {"bool reads atoi: yes is false", "[General]\nUseSETfile=yes\n",
       [](const CGlobalSettings& s) { EXPECT_FALSE(s.UseSETfile); }},
      {"bool non-zero is true",
       "[General]\nHidePageWatchList=0\nHidePageFieldBus= 7x\n"
       "HidePageDriveParameter=-1\n",
       [](const CGlobalSettings& s) {
         // The number in front decides: "0" gives 0 and so false, " 7x" gives 7 and "-1" gives -1,
         // both true. A word such as "yes" has no digits, gives 0 and is false.
         EXPECT_FALSE(s.HidePageWatchList);
         EXPECT_TRUE(s.HidePageFieldBus);
         EXPECT_TRUE(s.HidePageDriveParameter);
       }},
      {"key in another case is ignored", "[General]\nusesetfile=0\nUSESETFILE=0\n",
       [](const CGlobalSettings& s) { EXPECT_TRUE(s.UseSETfile); }},
      {"whole-line comment", "[General]\n  ; UseSETfile=0\n;TimeOutCreateDataset=5\n",
       [](const CGlobalSettings& s) {
         // Both keys keep their defaults, as a ';' in front, even after blanks, takes the whole
         // line away.
         EXPECT_TRUE(s.UseSETfile);
         EXPECT_EQ(s.TimeOutCreateDataset, 0);
       }},
      {"white space around the line", "[General]\r\n \t TimeOutLoadDefaults=33 \t\r\n",
       [](const CGlobalSettings& s) { EXPECT_EQ(s.TimeOutLoadDefaults, 33); }},
      {"integer: sign, junk, none, overflow",
       "[General]\nTimeOutCreateDataset=-7abc\nTimeOutLoadDefaults=abc\n"
       "TimeOutRestartPlc_sec=99999999999\nTimeOutActivateBootProject_sec=  +12\n",
       [](const CGlobalSettings& s) {
         // Reading stops at the first character that is no digit, so "-7abc" is -7, and "abc" is
         // 0. 99999999999 is beyond 32 bits and ends at the largest int, and leading blanks and a
         // plus sign are accepted.
         EXPECT_EQ(s.TimeOutCreateDataset, -7);
         EXPECT_EQ(s.TimeOutLoadDefaults, 0);
         EXPECT_EQ(s.TimeOutRestartPlc_sec, 2147483647);
         EXPECT_EQ(s.TimeOutActivateBootProject_sec, 12);
       }},
      {"key matched anywhere, every occurrence removed",
       "[General]\nxCaption=abc\n[General]\nDrvInfoList=a DrvInfoList=b\n",
       [](const CGlobalSettings& s) {
         // The text "Caption=" is cut out of the line and what is left is the value, so "x" and
         // "abc" join to "xabc". The second [General] header carries on with the section. In the
         // next line both copies of the key go, which leaves "a b".
         EXPECT_EQ(s.Caption, "xabc");
         EXPECT_EQ(s.DrvInfoList, "a b");
       }},
      {"string trimmed, ';' cuts it",
       "[General]\nCaption=  My Tool ; the title\n"
       "PlcInfoList=a;b\n",
       [](const CGlobalSettings& s) {
         // The cut at ';' comes with a trim on both sides, so the blank in front of the comment
         // does not stay in the value while the one inside "My Tool" does.
         EXPECT_EQ(s.Caption, "My Tool");
         EXPECT_EQ(s.PlcInfoList, "a");
       }},
      {"longer key not taken for a shorter one",
       "[General]\nDrvInfoListTPX=t.tpx\nAllowDownloadDifferentTPXWithoutDefaults=1\n",
       [](const CGlobalSettings& s) {
         // "DrvInfoListTPX=" does not contain "DrvInfoList=", since "TPX" stands before the '='. A
         // search without the '=' would put a value into the shorter key as well.
         EXPECT_EQ(s.DrvInfoListTPX, "t.tpx");
         EXPECT_EQ(s.DrvInfoList, "");
         EXPECT_TRUE(s.AllowDownloadDifferentTPXWithoutDefaults);
         EXPECT_FALSE(s.AllowDownloadDifferentTPX);
       }},
      {"lines before the first header and in unknown sections",
       "UseSETfile=0\n[general]\nHidePageWatchList=0\n[Other]\nHidePageFieldBus=0\n"
       "[General]\nHidePageFlashfiles=0\n",
       [](const CGlobalSettings& s) {
         // Section names are compared with case, so "[general]" is an unknown section like
         // "[Other]", and its lines change nothing. Only the key below "[General]" takes effect.
         EXPECT_TRUE(s.UseSETfile);
         EXPECT_TRUE(s.HidePageWatchList);
         EXPECT_TRUE(s.HidePageFieldBus);
         EXPECT_FALSE(s.HidePageFlashfiles);
       }},
      {"header with a comment behind it", "[General] ; main keys\nHidePageWatchList=0\n",
       [](const CGlobalSettings& s) { EXPECT_FALSE(s.HidePageWatchList); }},
      {"start folders",
       "[File Selection Dialog Start Folder]\nFolderWatchlistTpx= D:\\x ; c\n"
       "FolderWatchlist=D:\\w\nFolderFirmwarefiles=\n",
       [](const CGlobalSettings& s) {
         EXPECT_EQ(s.FolderWatchlistTpx, "D:\\x");
         EXPECT_EQ(s.FolderWatchlist, "D:\\w");
         // An empty value is stored as such and replaces the default, which is ".\FW\" for this
         // folder.
         EXPECT_EQ(s.FolderFirmwarefiles, "");
       }},
      {"external tools keep ';'",
       "[ExternalTools]\n<Pfad>;<Argumente>;<Disconnect>;<Name>;<Beschreibung>\n"
       "; a comment\n/usr/bin/tool;-a ;1;Tool;Runs the tool  \n",
       [](const CGlobalSettings& s) {
         // Only the last line counts as a tool: the line of column titles in angle brackets and
         // the comment line are passed over. Here ';' separates fields and cuts nothing; blanks at
         // the end of the line go, the one after "-a" stays.
         ASSERT_EQ(s.ExternalTools.size(), 1u);
         EXPECT_EQ(s.ExternalTools[0], "/usr/bin/tool;-a ;1;Tool;Runs the tool");
       }},
      {"paths: '=' from position 3, trimmed, replaced",
       "[Paths]\nab=/x\nABC=/abc\n PATH1 = /data/one ; c\nPATH1=/data/two\n =/nothing\n",
       [](const CGlobalSettings& s) {
         // In "ab=/x" the '=' is at position 2, so the line is dropped; in "ABC=/abc" it is at 3
         // and the line counts. The second PATH1 replaces the value of the first in its place, so
         // two variables are left of five lines.
         ASSERT_EQ(s.PathVariables.size(), 2u);
         EXPECT_EQ(s.PathVariables[0], (std::pair<std::string, std::string>{"ABC", "/abc"}));
         EXPECT_EQ(s.PathVariables[1], (std::pair<std::string, std::string>{"PATH1", "/data/two"}));
       }},
      {"communication paths kept in order",
       "[Comm-Pathes]\nb : x : SOCOMM.DLL\na\nB : X : socomm.dll\n",
       [](const CGlobalSettings& s) {
         // The third line equals the first except for case and is dropped; the spelling read first
         // stays. The line "a" shows that the parts between colons are not required.
         EXPECT_EQ(s.CommPathes, (std::vector<std::string>{"b : x : SOCOMM.DLL", "a"}));
       }},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for every case keeps the values of one text out of the checks of the next. The
    // folder is the one the fixture's constructor has made.
    CGlobalSettings s(EnvIn(dir.Path() + "prog/"));
    s.ReadText(c.text, false);
    c.check(s);
  }
}

TEST_F(SettingsTest, RootPathKeyGetsSeparatorAndWritabilityTest) {
  const std::string root = dir.MakeFolder("root");
  // MakeFolder returns the folder with a separator at its end. Taking it off here shows that
  // reading the key puts it back.
  const std::string noSep = root.substr(0, root.size() - 1);
  settings.ReadText("[General]\nRootPath=" + noSep + "\n", false);
  EXPECT_EQ(settings.RootPath, root);

  // The key text is removed wherever it stands; "x" plus the folder names no folder.
  settings.ReadText("[General]\nxRootPath=" + noSep + "\n", false);
  // A value that names no folder clears RootPath; the good folder from the read before is not
  // kept.
  EXPECT_EQ(settings.RootPath, "");

  // Cutting "RootPath=" out of the middle joins the test folder, "x" and "dir" to the path of
  // "xdir". This folder exists, so the odd line is accepted.
  const std::string prefixed = dir.MakeFolder("xdir");
  settings.ReadText("[General]\n" + dir.Path() + "xRootPath=dir\n", false);
  EXPECT_EQ(settings.RootPath, prefixed);
}

// ---- defaults and written form ----------------------------------------------------------------

TEST_F(SettingsTest, DefaultSettingsFileMatchesTheExpectedFile) {
  // The comparison is of the whole text, so order, comments and line ends count as well as values.
  // A new key or a changed default needs the fixture changed too. An empty expected text ends the
  // test before the comparison.
  const std::string expected = ReadFile(FixturePath("expected_default.ini"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(settings.ComposeText(false), expected);
}

// The fixture has to be in exactly the written form, since the text composed after reading must
// equal it. That round trip alone would not notice two members swapped in both reading and
// writing, so some members are also checked directly.
TEST_F(SettingsTest, EveryKeyReadsIntoItsMemberAndIsWrittenBack) {
  const std::string changed = ReadFile(FixturePath("changed_values.ini"));
  ASSERT_FALSE(changed.empty());
  settings.ReadText(changed, false);
  EXPECT_EQ(settings.ComposeText(false), changed);

  EXPECT_EQ(settings.Caption, "Line 3 Service");
  EXPECT_FALSE(settings.UseSETfile);
  EXPECT_TRUE(settings.PlaceIdentPageToRight);
  EXPECT_EQ(settings.TimeOutSaveDriveParameter, 135);
  EXPECT_EQ(settings.AutoTpxFolder, "D:\\general39\\");
  // The member is a signed int. The next test shows how such a value is written for the end
  // address: -1 becomes 4294967295.
  EXPECT_EQ(settings.UpDownloadRetainDataStartAddr, -1);
  EXPECT_EQ(settings.FbcPreferFTPUpload, 0);
  EXPECT_EQ(settings.EcmDefinitionFile, "text 99");
  EXPECT_EQ(settings.FolderReadLinklistfiles, "D:\\folder110\\");
  EXPECT_EQ(settings.FolderFirmwarefiles, "D:\\folder113\\");
}

// Values outside a key's choices are written as a fallback: prefix check 7 or -1 becomes 3, start
// mode 4 and FTP choice 3 become 0. The timeout gets no such treatment and -3 is written as it is.
// Addresses are printed as unsigned 32-bit numbers.
TEST_F(SettingsTest, SpecialWrittenForms) {
  struct Case {
    std::function<void(CGlobalSettings&)> set;
    const char* line;
  };
  const std::vector<Case> cases = {
      {[](CGlobalSettings& s) { s.BootfileDownloadMultipleCheckPrefix = 7; },
       "BootfileDownloadMultipleCheckPrefix=3\r\n"},
      {[](CGlobalSettings& s) { s.BootfileDownloadMultipleCheckPrefix = -1; },
       "BootfileDownloadMultipleCheckPrefix=3\r\n"},
      {[](CGlobalSettings& s) { s.StartPlcAfterDownload = 2; },
       "StartPlcAfterDownload=2 ; 1=ColdStart 2=WarmStart\r\n"},
      {[](CGlobalSettings& s) { s.StartPlcAfterDownload = 4; },
       "StartPlcAfterDownload=0 ; 1=ColdStart 2=WarmStart\r\n"},
      {[](CGlobalSettings& s) { s.FbcPreferFTPDownload = 3; },
       "FbcPreferFTPDownload=0 ; 0=no 1=yes 2=ask before\r\n"},
      {[](CGlobalSettings& s) { s.FbcPreferFTPUpload = 1; },
       "FbcPreferFTPUpload=1 ; 0=no 1=yes 2=ask before\r\n"},
      {[](CGlobalSettings& s) { s.UpDownloadRetainDataEndAddr = -1; },
       "UpDownloadRetainDataEndAddr=4294967295\r\n"},
      {[](CGlobalSettings& s) { s.TimeOutResetDataSetCommand = -3; },
       "TimeOutResetDataSetCommand=-3 ; [seconds] 5..600, 0=default=5s\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CGlobalSettings s(EnvIn(dir.Path() + "prog/"));
    c.set(s);
    // The line break in front makes the match start at the beginning of a line, so a longer key
    // that ends in the same text cannot satisfy it. The one at the end of the expected line rules
    // out extra text behind the value.
    EXPECT_NE(s.ComposeText(false).find(std::string("\r\n") + c.line), std::string::npos);
  }
}

TEST_F(SettingsTest, UserFileHoldsFoldersOnlyWhenRemembered) {
  settings.CommPathes = {"a : -ip 127.0.0.1 : SOCOMM.DLL"};
  settings.FwFiles = {"never.bin"};
  settings.ExternalTools = {"tool;;0;T;D"};
  settings.PathVariables = {{"PATH1", "/data"}};
  // With the relative form on, "/data/tpx/" would lie under PATH1 and be written as
  // "%PATH1%/tpx/". Switching it off keeps the expected text absolute.
  settings.StorePathRelativeInSetFile = false;
  settings.FolderReadTPX = "/data/tpx/";

  const std::string withFolders = settings.ComposeText(true);
  // The whole text is compared to show what the user file leaves out: the keys of [General], the
  // tool line, the path variable and the "never.bin" entry leave no trace, though the [FW-Files]
  // header is written.
  EXPECT_EQ(withFolders, CrLf("[General]\n"
                              "[File Selection Dialog Start Folder]\n"
                              "FolderReadBootprj=\nFolderWriteBootprj=\nFolderReadTPX=/data/tpx/\n"
                              "FolderReadTPD=\nFolderWriteTPD=\nFolderTransferlist=\n"
                              "FolderWatchlist=\nFolderWatchlistTpx=\nFolderReadFlashfiles=\n"
                              "FolderWriteFlashfiles=\nFolderReadLinklistfiles=\n"
                              "FolderReadFbcfiles=\nFolderWriteFbcfiles=\n"
                              "FolderFirmwarefiles=.\\FW\\\n"
                              "[Comm-Pathes]\na : -ip 127.0.0.1 : SOCOMM.DLL\n"
                              "[Bootproject-Files]\n[TPX-Files]\n[TPD-Files]\n[TXL-Files]\n"
                              "[WXL-Files]\n[Flash-Files]\n[FBC-Files]\n[FW-Files]\n\n"));

  // Without remembered folders the section goes altogether, header included, while the
  // communication path is still written.
  settings.RememberFolders = false;
  EXPECT_EQ(settings.ComposeText(true),
            CrLf("[General]\n[Comm-Pathes]\na : -ip 127.0.0.1 : SOCOMM.DLL\n"
                 "[Bootproject-Files]\n[TPX-Files]\n[TPD-Files]\n[TXL-Files]\n"
                 "[WXL-Files]\n[Flash-Files]\n[FBC-Files]\n[FW-Files]\n\n"));
}

// ---- lists ------------------------------------------------------------------------------------

TEST_F(SettingsTest, AddEntryRules) {
  // The files exist because AddEntry accepts a file entry only if the file is there. A bare name
  // like "f1.tpd" is found in the program folder and is stored as given.
  const std::string base = dir.Path() + "prog/";
  for (int i = 0; i < 12; ++i) WriteFile(base + "f" + std::to_string(i) + ".tpd", "x");

  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, "missing.tpd", false), kAddEntryFileMissing);
  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, base + "f0.tpd", false), kAddEntryAdded);
  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, "f1.tpd", false), kAddEntryAdded);
  // This file makes the other spelling pass the existence test even where file names are
  // case-sensitive, so the result comes from the duplicate test. That test ignores case and
  // returns the position counted from 1, here 2.
  WriteFile(base + "F1.TPD", "x");
  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, "F1.TPD", true), 2);
  EXPECT_EQ(settings.TpdFiles, (std::vector<std::string>{base + "f0.tpd", "f1.tpd"}));

  // A folder is no file.
  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, base, false), kAddEntryFileMissing);

  // Front insertion settles at nine entries; the existing one is not moved.
  for (int i = 2; i < 12; ++i) {
    // Ten insertions meet two entries. Beyond nine the last entry drops out, so f0, f1 and f2 are
    // gone and the list runs from f11 down to f3. f7 is then the fifth, which is what the
    // duplicate test returns below.
    EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, "f" + std::to_string(i) + ".tpd", true),
              kAddEntryAdded);
  }
  ASSERT_EQ(settings.TpdFiles.size(), 9u);
  EXPECT_EQ(settings.TpdFiles.front(), "f11.tpd");
  EXPECT_EQ(settings.TpdFiles.back(), "f3.tpd");
  EXPECT_EQ(settings.AddEntry(SettingsList::TpdFiles, "f7.tpd", true), 5);

  // Communication paths are not files; tool lines are appended without a duplicate test.
  EXPECT_EQ(settings.AddEntry(SettingsList::CommPathes, "dev : -ip 1.2.3.4 : SOCOMM.DLL", true),
            kAddEntryAdded);
  EXPECT_EQ(settings.AddEntry(SettingsList::CommPathes, "DEV : -IP 1.2.3.4 : socomm.dll", true), 1);
  EXPECT_EQ(settings.AddEntry(SettingsList::ExternalTools, "t;;0;T;D", false), kAddEntryAdded);
  EXPECT_EQ(settings.AddEntry(SettingsList::ExternalTools, "t;;0;T;D", false), kAddEntryAdded);
  EXPECT_EQ(settings.ExternalTools.size(), 2u);
}

TEST_F(SettingsTest, AddEntryTriesThePathVariablesAndKeepsTheText) {
  const std::string data = dir.MakeFolder("data");
  WriteFile(data + "drive.tpx", "x");
  settings.SetPathVariable("TPXDIR", data);
  // The variable is expanded only to look for the file; the list keeps the text with %TPXDIR%, so
  // the entry follows the variable if its folder changes. The backslash has to work as a separator
  // for the file to be found.
  EXPECT_EQ(settings.AddEntry(SettingsList::TpxFiles, "%TPXDIR%\\drive.tpx", false),
            kAddEntryAdded);
  EXPECT_EQ(settings.TpxFiles, (std::vector<std::string>{"%TPXDIR%\\drive.tpx"}));
  EXPECT_EQ(settings.AddEntry(SettingsList::TpxFiles, "%TPXDIR%\\other.tpx", false),
            kAddEntryFileMissing);
}

TEST_F(SettingsTest, ListsReadFromFileAreNotLimitedAndDropMissingFiles) {
  // Fifteen files exceed the nine at which front insertion settles, and all of them must survive
  // reading. "P3.PRO" repeats an entry in another case and "missing.pro" was never created, so
  // neither adds a sixteenth.
  const std::string base = dir.Path() + "prog/";
  std::string text = "[Bootproject-Files]\n";
  for (int i = 0; i < 15; ++i) {
    WriteFile(base + "p" + std::to_string(i) + ".pro", "x");
    text += "p" + std::to_string(i) + ".pro\n";
  }
  text += "P3.PRO\nmissing.pro\n[FW-Files]\n" + base + "p0.pro\n";
  settings.ReadText(text, false);
  ASSERT_EQ(settings.BootprojectFiles.size(), 15u);
  EXPECT_EQ(settings.BootprojectFiles[14], "p14.pro");
  // The line under [FW-Files] names an existing file, so its absence shows that entries of this
  // section are not taken from the text.
  EXPECT_TRUE(settings.FwFiles.empty());

  settings.FwFiles.push_back("hand.bin");
  const std::string written = settings.ComposeText(false);
  // The next header follows the [FW-Files] header directly, which proves that even an entry put in
  // by hand is not written.
  EXPECT_NE(written.find("[FW-Files]\r\n[ExternalTools]\r\n"), std::string::npos);
}

// ---- path variables ---------------------------------------------------------------------------

TEST_F(SettingsTest, PathVariableExpansion) {
  CGlobalSettings s(EnvIn(dir.Path() + "prog/", {{"TOOLS", "/opt/tools"}, {"EMPTYVAR", ""}}));
  s.SetPathVariable("PATH1", "D:\\data");
  s.SetPathVariable("SLASHED", "/srv/x//");
  // A variable of this name goes before the built-in meaning of %HOME%, which the object "plain"
  // below shows: there it is the folder given to the environment.
  s.SetPathVariable("HOME", "/elsewhere");
  s.RootPath = "/root/path/";
  struct Case {
    const char* in;
    const char* out;
    int count;
  };
  // If no separator follows the token, '/' is added unless the value already ends in one:
  // "%PATH1%" gives "D:\data/". If one follows, those at the end of the value go: "/srv/x//"
  // before "\a" gives "/srv/x\a". An empty value adds no separator. Names are matched with case,
  // and unknown names leave the text unchanged with a count of 0.
  const std::vector<Case> cases = {
      {"%PATH1%\\bootprojects", "D:\\data\\bootprojects", 1},
      {"%PATH1%", "D:\\data/", 1},
      {"%PATH1%/tpd", "D:\\data/tpd", 1},
      {"%SLASHED%\\a", "/srv/x\\a", 1},
      {"%SLASHED%", "/srv/x//", 1},
      {"%ROOT%sub", "/root/path/sub", 1},
      {"%HOME%x", "/elsewhere/x", 1},
      {"%TOOLS%/bin", "/opt/tools/bin", 1},
      {"%EMPTYVAR%x", "x", 1},
      {"%NOSUCHVAR%/x", "%NOSUCHVAR%/x", 0},
      {"no variable", "no variable", 0},
      {"50% only", "50% only", 0},
      {"%path1%\\x", "%path1%\\x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    EXPECT_EQ(s.ExpandPathVariable(text), c.count);
    EXPECT_EQ(text, c.out);
  }

  CGlobalSettings plain(EnvIn("/prog/folder/"));
  std::string home = "%HOME%tpx";
  EXPECT_EQ(plain.ExpandPathVariable(home), 1);
  EXPECT_EQ(home, "/prog/folder/tpx");
}

TEST_F(SettingsTest, CommandLineAliasExpansion) {
  EXPECT_TRUE(settings.SetCommandLineAlias("ALIAS", "/mnt/line3"));
  struct Case {
    const char* in;
    const char* out;
    int count;
  };
  // Separators are joined as for path variables. Only the first token is looked at: an unknown
  // %OTHER% in front keeps %ALIAS% from being expanded, while one behind it simply stays. A name
  // without its closing '%' is no token.
  const std::vector<Case> cases = {
      {"%ALIAS%\\sub", "/mnt/line3\\sub", 1},
      {"%ALIAS%", "/mnt/line3/", 1},
      {"%ALIAS%x%OTHER%", "/mnt/line3/x%OTHER%", 1},
      {"%OTHER%%ALIAS%", "%OTHER%%ALIAS%", 0},
      {"%ALIAS", "%ALIAS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    EXPECT_EQ(settings.ExpandCommandLineAlias(text), c.count);
    EXPECT_EQ(text, c.out);
  }

  // A known name gets the new value in its old place and uses no further slot. With three more
  // names the table holds four, so the fifth is refused.
  EXPECT_TRUE(settings.SetCommandLineAlias("ALIAS", "/mnt/line4"));
  EXPECT_TRUE(settings.SetCommandLineAlias("B2B", "1"));
  EXPECT_TRUE(settings.SetCommandLineAlias("C3C", "2"));
  EXPECT_TRUE(settings.SetCommandLineAlias("D4D", "3"));
  EXPECT_FALSE(settings.SetCommandLineAlias("E5E", "4"));
  EXPECT_FALSE(settings.SetCommandLineAlias("", "x"));
  EXPECT_EQ(settings.CommandLineAliases.size(), 4u);
  EXPECT_EQ(settings.CommandLineAliases[0].second, "/mnt/line4");
}

// ---- relative form ----------------------------------------------------------------------------

TEST_F(SettingsTest, RelativeForm) {
  const std::string base = dir.Path() + "prog/";
  settings.SetPathVariable("DATA", "/d/data");
  settings.SetPathVariable("TPD", "/d/data/tpd/");
  settings.SetPathVariable("WIN", "D:\\machine");
  struct Case {
    std::string in;
    std::string out;
  };
  // "/d/data/tpd/line3" lies under both DATA and TPD, and the deeper folder is used. '\' and '/'
  // compare as equal, but case counts, so "/D/data" does not match. A match must end at a folder
  // name, which keeps "/d/database" out of DATA. The program folder becomes "./".
  const std::vector<Case> cases = {
      {"/d/data/boot/", "%DATA%/boot/"},  {"/d/data/tpd/line3", "%TPD%/line3"},
      {"/d/data/tpd/", "%TPD%/"},         {"D:/machine/tpx", "%WIN%/tpx"},
      {"D:\\machine\\tpx", "%WIN%/tpx"},  {"/D/data/boot/", "/D/data/boot/"},
      {"/d/database", "/d/database"},     {base + "lists/", "./lists/"},
      {"/elsewhere/x/", "/elsewhere/x/"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // MakeRelative changes its argument in place, so it works on a copy and the case keeps its
    // input.
    std::string folder = c.in;
    settings.MakeRelative(folder);
    EXPECT_EQ(folder, c.out);
  }
}

TEST_F(SettingsTest, StartFoldersWrittenRelativeExceptFirmware) {
  const std::string base = dir.Path() + "prog/";
  settings.SetPathVariable("DATA", "/d/data");
  settings.FolderReadTPX = "/d/data/tpx/";
  settings.FolderWriteFbcfiles = base + "fbc/";
  settings.FolderFirmwarefiles = base + "fw/";
  const std::string text = settings.ComposeText(true);
  EXPECT_NE(text.find("\r\nFolderReadTPX=%DATA%/tpx/\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFolderWriteFbcfiles=./fbc/\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFolderFirmwarefiles=" + base + "fw/\r\n"), std::string::npos);
  // Composing the text also rewrites the member: after the call it holds the relative form, not
  // "/d/data/tpx/". Code that needs the absolute folder afterwards has to expand it again.
  EXPECT_EQ(settings.FolderReadTPX, "%DATA%/tpx/");

  // A second object is used because the first one's folders were already made relative by
  // ComposeText.
  CGlobalSettings absolute(EnvIn(base));
  absolute.StorePathRelativeInSetFile = false;
  absolute.FolderWriteFbcfiles = base + "fbc/";
  EXPECT_NE(absolute.ComposeText(true).find("\r\nFolderWriteFbcfiles=" + base + "fbc/\r\n"),
            std::string::npos);
}

TEST(SettingsTextTest, Helpers) {
  using namespace settings_text;
  EXPECT_EQ(Atoi("  -2147483648"), -2147483647 - 1);
  EXPECT_EQ(Atoi("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(Atoi("4294967295"), 2147483647);
  EXPECT_EQ(Atoi("- 5"), 0);
  // 4294967295 is kept as its 32 bits and read as a signed int, which gives -1, whereas Atoi stops
  // at 2147483647. Larger input ends at the same top value and so is -1 too; 2147483648 is the
  // lowest int.
  EXPECT_EQ(AtoiUnsigned("4294967295"), -1);
  EXPECT_EQ(AtoiUnsigned("99999999999"), -1);
  EXPECT_EQ(AtoiUnsigned("2147483648"), -2147483647 - 1);
  EXPECT_EQ(AtoiUnsigned(" -5"), -5);
  // Taking out the inner "Caption=" joins "Cap" and "tion=" to a new "Caption=", which stays
  // because the result is not searched again.
  EXPECT_EQ(RemoveAll("CapCaption=tion=", "Caption="), "Caption=");  // one pass only
  EXPECT_TRUE(IsPathPrefix("D:\\a\\", "D:/a/b"));
  EXPECT_FALSE(IsPathPrefix("d:\\a\\", "D:/a/b"));
}

}  // namespace
}  // namespace settings_test
