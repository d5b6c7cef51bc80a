// Loading both files: locations, the loader's log text, user-file restrictions, writing at exit,
// and the machine side (base folder, temporary folder).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/settings/tests/settings_test_util.h"

namespace settings_test {
namespace {

// Gives each test a temporary folder whose "prog/" plays the program folder. No root path is set
// at first, so both settings files are looked for in prog unless a test says otherwise.
class LoadTest : public ::testing::Test {
 protected:
  LoadTest() : prog(dir.MakeFolder("prog")), settings(EnvIn(prog)) {}
  // File names are appended directly because prog ends with a '/'.
  std::string Ini() const { return prog + "TarvoTransfer.ini"; }
  std::string Set() const { return prog + "TarvoTransfer.set"; }

  // Members are initialised in declaration order: prog is created inside dir, and settings takes
  // its environment from prog. Moving one above the member it depends on would use an object that
  // is not constructed yet.
  TempFolder dir;
  std::string prog;
  CGlobalSettings settings;
};

// With neither file present, Load reports both as missing but writes only the INI file. The user
// file's path is kept so that SaveUserFile can create it later.
TEST_F(LoadTest, MissingFilesLogAndWriteTheDefaultSettingsFile) {
  const std::string log = settings.Load("", "");
  // The separator lines delimit sections: path variables, then start folders, then the definition
  // files that were found. The first and last are empty here, which is why two separators follow
  // each other.
  EXPECT_EQ(log, "INI=" + Ini() + "\r\nSET=" + Set() +
                     "\r\nINI-File not found."
                     "\r\nSET-File not found."
                     "\r\n============="
                     "\r\n============="
                     "\r\nFolderReadBootprj=\r\nFolderWriteBootprj=\r\nFolderReadTPX="
                     "\r\nFolderReadTPD=\r\nFolderWriteTPD=\r\nFolderTransferlist="
                     "\r\nFolderWatchlist=\r\nFolderWatchlistTpx=\r\nFolderReadFlashfiles="
                     "\r\nFolderWriteFlashfiles=\r\nFolderReadLLS=\r\nFolderReadFbcfiles="
                     "\r\nFolderWriteFbcfiles=\r\nAutoTpxFolder=\r\nAutoBootprjFolder="
                     "\r\n============="
                     "\r\n=============");
  EXPECT_EQ(ReadFile(Ini()), ReadFile(FixturePath("expected_default.ini")));
  EXPECT_EQ(settings.UserFilePath, Set());
  EXPECT_FALSE(settings.CommPathsHaveGroupField);
  // This must be checked before SaveUserFile runs, as it shows that Load alone does not create the
  // user file.
  EXPECT_FALSE(fs::exists(Set()));

  // At exit the user file is created.
  EXPECT_TRUE(settings.SaveUserFile());
  EXPECT_TRUE(fs::exists(Set()));
}

// A missing INI file is filled with defaults only at its default location; a path given by the
// caller is reported as missing and left uncreated.
TEST_F(LoadTest, NoDefaultFileForAnExplicitPath) {
  const std::string ini = dir.File("given.ini");
  const std::string log = settings.Load(ini, "");
  // rfind with position 0 can match only at the start, so a result of 0 means "log starts with
  // this text". The remaining log is deliberately not compared.
  EXPECT_EQ(log.rfind("INI=" + ini + "\r\nSET=" + Set() + "\r\nINI-File not found.", 0), 0u);
  EXPECT_FALSE(fs::exists(ini));
}

// The two names differ only in the case of the extension. That is enough to refuse the second as
// user file, even on a file system that would treat them as separate files.
TEST_F(LoadTest, SameFileForBothIsRefusedAsUserFile) {
  WriteFile(Ini(), "[General]\nHidePageWatchList=0\n[Comm-Pathes]\nx : y : SOCOMM.DLL\n");
  std::string upper = Ini();
  upper.replace(upper.size() - 3, 3, "INI");
  const std::string log = settings.Load(Ini(), upper);
  EXPECT_EQ(log.rfind("INI=" + Ini() + "\r\nSET=" + upper +
                          "\r\nSET-File invalid, not used.\r\n=============",
                      0),
            0u);
  // The refused path is cleared, so saving at exit has no target and cannot replace the INI file
  // with user settings.
  EXPECT_EQ(settings.UserFilePath, "");
  // The default is true, so false here proves that the INI file was still read.
  EXPECT_FALSE(settings.HidePageWatchList);
  EXPECT_FALSE(settings.SaveUserFile());
}

// Comparing the strings would miss these cases: a "./" inside the path, a bare name that is
// resolved against the base folder, and a symbolic link to the INI file.
TEST_F(LoadTest, SameFileByAnotherSpellingIsRefusedAsUserFile) {
  WriteFile(Ini(), "[General]\nHidePageWatchList=0\n");
  fs::create_symlink(Ini(), prog + "alias.set");
  for (const std::string& set :
       {prog + "./TarvoTransfer.ini", std::string("TarvoTransfer.ini"), prog + "alias.set"}) {
    SCOPED_TRACE(set);
    // A new object for each spelling keeps the result of the previous round from hiding a failure.
    CGlobalSettings s(EnvIn(prog));
    EXPECT_NE(s.Load("", set).find("\r\nSET-File invalid, not used."), std::string::npos);
    EXPECT_EQ(s.UserFilePath, "");
  }
}

TEST_F(LoadTest, UserFileIgnoredWhenTheSettingsFileSaysSo) {
  WriteFile(Ini(), "[General]\nUseSETfile=0\n");
  WriteFile(Set(), "[General]\nHidePageWatchList=0\n");
  const std::string log = settings.Load("", "");
  EXPECT_NE(log.find("\r\nSET=" + Set() + "\r\nSET-File ignored, due to INI-File setting.\r\n"),
            std::string::npos);
  // The user file asks for 0, so the remaining default of true shows that its content was not
  // applied, not merely that the log says so.
  EXPECT_TRUE(settings.HidePageWatchList);
  EXPECT_FALSE(settings.SaveUserFile());
}

// Covers the whole log in one run: variables with and without an existing folder, an alias from
// the command line, folders from both files, and definition files that exist or are missing.
TEST_F(LoadTest, FullLogText) {
  const std::string good = dir.MakeFolder("good");
  // This folder must exist, otherwise ALIASED would be dropped as not found, just like BAD.
  dir.MakeFolder("alias_target/sub");
  const std::string tpx = dir.MakeFolder("prog/tpx");
  const std::string reports = dir.MakeFolder("prog/reports");
  WriteFile(good + "info.wlf", "x");
  WriteFile(good + "master.ecm", "x");
  settings.SetCommandLineAlias("ALI", (dir.Path() + "alias_target/"));

  WriteFile(Ini(),
            "[General]\n"
            "DrvInfoList=%GOOD%\\info.wlf\n"
            "PlcInfoList=%GOOD%\\nothing.wlf\n"
            "EcmDefinitionFile=" +
                good +
                "master.ecm\n"
                "TransferListReportFolder=./no-reports\n"
                "HideUpDownloadRetainData=1\n"
                "SetUpDownloadRetainData=1\n"
                "[Paths]\n"
                "GOOD=" +
                good.substr(0, good.size() - 1) +
                "\n"
                "BAD=/no/such/folder\n"
                "ALIASED=%ALI%\\sub\n"
                "[File Selection Dialog Start Folder]\n"
                "FolderReadTPX=.\\tpx\\\n"
                "FolderReadTPD=%GOOD%\n"
                "FolderReadLinklistfiles=/no/lls/\n"
                "[Comm-Pathes]\n"
                "plc : -ip 127.0.0.1 : SOCOMM.DLL : line 3\n");
  // FolderWriteTPD comes from the user file, yet it appears in the same folder section as the INI
  // file's values, since the log lists the merged result.
  WriteFile(Set(), "[File Selection Dialog Start Folder]\nFolderWriteTPD=./reports\n");

  const std::string log = settings.Load("", "");
  // A folder that is found gets two lines, first as written and then resolved: ".\tpx\" becomes
  // the full path of prog/tpx/. A missing one gets only the first line plus a "Not exist" line
  // after the list. The ending follows the written value, so "./reports" resolves without a
  // trailing '/'.
  const std::string expected =
      "INI=" + Ini() + "\r\nSET=" + Set() +
      "\r\n============="
      "\r\n%GOOD%=" +
      good +
      "\r\n%BAD%=/no/such/folder/"
      "\r\n\t\t ..not found -> ignored."
      "\r\n%ALIASED%=" +
      dir.File("alias_target") + "\\sub/" +
      "\r\n============="
      "\r\nFolderReadBootprj=\r\nFolderWriteBootprj="
      "\r\nFolderReadTPX=.\\tpx\\"
      "\r\nFolderReadTPX=" +
      tpx +
      "\r\nFolderReadTPD=%GOOD%"
      "\r\nFolderReadTPD=" +
      good +
      "\r\nFolderWriteTPD=./reports"
      "\r\nFolderWriteTPD=" +
      reports.substr(0, reports.size() - 1) +
      "\r\nFolderTransferlist=\r\nFolderWatchlist=\r\nFolderWatchlistTpx="
      "\r\nFolderReadFlashfiles=\r\nFolderWriteFlashfiles="
      "\r\nFolderReadLLS=/no/lls/"
      "\r\nFolderReadFbcfiles=\r\nFolderWriteFbcfiles=\r\nAutoTpxFolder=\r\nAutoBootprjFolder="
      "\r\nNot exist: /no/lls/"
      "\r\nNot exist: ./no-reports"
      "\r\n============="
      "\r\nOk=" +
      good.substr(0, good.size() - 1) + "\\info.wlf" + "\r\nOk=" + good + "master.ecm" +
      "\r\n=============";
  EXPECT_EQ(log, expected);

  // GOOD and ALIASED remain; BAD was removed because its folder does not exist.
  EXPECT_EQ(settings.PathVariables.size(), 2u);
  // The stored value keeps the alias unexpanded, although the log shows the expanded folder.
  EXPECT_EQ(*settings.FindPathVariable("ALIASED"), "%ALI%\\sub");
  EXPECT_EQ(settings.FindPathVariable("BAD"), nullptr);
  EXPECT_EQ(settings.FolderReadTPX, tpx);
  // Missing folders are cleared after being logged, so later users see an empty value instead of
  // an unusable path.
  EXPECT_EQ(settings.FolderReadLinklistfiles, "");
  EXPECT_EQ(settings.TransferListReportFolder, "");
  // A missing definition file is treated differently from a missing folder: it gets no "Ok" line,
  // but its expanded path is kept.
  EXPECT_EQ(settings.PlcInfoList, good.substr(0, good.size() - 1) + "\\nothing.wlf");
  // Both retain-data keys are 1 in the INI file; hiding the option also switches the setting
  // itself off.
  EXPECT_FALSE(settings.SetUpDownloadRetainData);
  EXPECT_TRUE(settings.CommPathsHaveGroupField);
}

// The counterpart to ALIASED in FullLogText: without the command line alias, %ALI% stays as
// literal text, the resulting folder does not exist, and the variable is dropped.
TEST_F(LoadTest, AliasedPathVariableWithoutTheAliasIsRemoved) {
  WriteFile(Ini(), "[Paths]\nALIASED=%ALI%\\sub\n");
  const std::string log = settings.Load("", "");
  EXPECT_NE(log.find("\r\n%ALIASED%=%ALI%\\sub/\r\n\t\t ..not found -> ignored.\r\n"),
            std::string::npos);
  EXPECT_TRUE(settings.PathVariables.empty());
}

// Shows which settings a user file may change when the INI file is also present, with one value
// for each kind of rule.
TEST_F(LoadTest, UserFileRestrictions) {
  const std::string base = prog;
  WriteFile(base + "a.tpx", "x");
  WriteFile(base + "b.tpd", "x");
  WriteFile(base + "c.pro", "x");
  dir.MakeFolder("prog/ini_folder");
  dir.MakeFolder("prog/set_folder");
  WriteFile(Ini(),
            "[General]\nAddTpxfilesAllowed=0\nHidePageWatchList=1\n"
            "[File Selection Dialog Start Folder]\nFolderReadTPX=./ini_folder\n"
            "[Bootproject-Files]\nc.pro\n");
  // USERVAR names the root folder, which exists, so its absence later cannot be explained by the
  // check for missing folders.
  WriteFile(Set(),
            "[General]\nHidePageWatchList=0\n"
            "[File Selection Dialog Start Folder]\nFolderReadTPX=./set_folder\n"
            "FolderReadTPD=./set_folder\n"
            "[TPX-Files]\na.tpx\n[TPD-Files]\nb.tpd\n[Bootproject-Files]\nC.PRO\n"
            "[Paths]\nUSERVAR=/\n[ExternalTools]\nevil;;0;E;E\n[FW-Files]\nc.pro\n");
  settings.Load("", "");
  // For this option the user file has the last word: 0 overrides the INI file's 1.
  EXPECT_FALSE(settings.HidePageWatchList);
  // A start folder set in the INI file wins over the user's; the next one is unset there, so the
  // user's value is taken.
  EXPECT_EQ(settings.FolderReadTPX, base + "ini_folder");
  EXPECT_EQ(settings.FolderReadTPD, base + "set_folder");
  // AddTpxfilesAllowed=0 blocks a.tpx although the file exists, while the TPD list has no such
  // restriction and accepts b.tpd.
  EXPECT_TRUE(settings.TpxFiles.empty());
  EXPECT_EQ(settings.TpdFiles, (std::vector<std::string>{"b.tpd"}));
  // C.PRO from the user file adds no second entry beside the INI file's c.pro.
  EXPECT_EQ(settings.BootprojectFiles, (std::vector<std::string>{"c.pro"}));
  // Path variables, external tools and firmware files are not accepted from the user file, even
  // though no permission key was set to forbid them.
  EXPECT_TRUE(settings.PathVariables.empty());
  EXPECT_TRUE(settings.ExternalTools.empty());
  EXPECT_TRUE(settings.FwFiles.empty());
}

// Runs each of the eight keys with 0 and 1, so a key wired to the wrong list would fail in at
// least one of its two rounds.
TEST_F(LoadTest, EveryPermissionKeyGuardsItsList) {
  struct Case {
    const char* key;
    const char* header;
    SettingsList list;
    const char* entry;
  };
  const std::vector<Case> cases = {
      {"AddCommpathAllowed", "[Comm-Pathes]", SettingsList::CommPathes, "p : q : SOCOMM.DLL"},
      {"AddBootfilesAllowed", "[Bootproject-Files]", SettingsList::BootprojectFiles, "e.pro"},
      {"AddTpxfilesAllowed", "[TPX-Files]", SettingsList::TpxFiles, "e.tpx"},
      {"AddTpdfilesAllowed", "[TPD-Files]", SettingsList::TpdFiles, "e.tpd"},
      {"AddTxlfilesAllowed", "[TXL-Files]", SettingsList::TxlFiles, "e.lst"},
      {"AddWatchfilesAllowed", "[WXL-Files]", SettingsList::WxlFiles, "e.wlf"},
      {"AddFlashfilesAllowed", "[Flash-Files]", SettingsList::FlashFiles, "e.bin"},
      {"AddFbcFilesAllowed", "[FBC-Files]", SettingsList::FbcFiles, "e.ecm"},
  };
  for (const Case& c : cases) {
    for (const bool allowed : {false, true}) {
      SCOPED_TRACE(std::string(c.key) + (allowed ? "=1" : "=0"));
      // The entry is created as a file so that the permission key is the only difference between
      // the two rounds. For the connection entry this merely makes a file with an odd name.
      WriteFile(prog + c.entry, "x");
      WriteFile(Ini(), std::string("[General]\n") + c.key + "=" + (allowed ? "1" : "0") + "\n");
      WriteFile(Set(), std::string(c.header) + "\n" + c.entry + "\n");
      // Lists are filled by Load, so a new object is needed to keep entries of earlier rounds out
      // of the count.
      CGlobalSettings s(EnvIn(prog));
      s.Load("", "");
      EXPECT_EQ(s.List(c.list).size(), allowed ? 1u : 0u);
    }
  }
}

// Folders are shortened on writing and expanded on reading; both directions must agree, or a
// user's folders would change with each save.
TEST_F(LoadTest, SamplePathsAndFoldersSurviveTheUserFileRoundTrip) {
  const std::string data = dir.MakeFolder("data");
  const std::string boot = dir.MakeFolder("data/boot");
  const std::string lists = dir.MakeFolder("prog/lists");
  WriteFile(Ini(), "[Paths]\nDATA=" + data + "\n");
  settings.Load("", "");
  settings.AddEntry(SettingsList::CommPathes,
                    "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL", false);
  settings.FolderReadBootprj = boot;
  settings.FolderTransferlist = lists;
  ASSERT_TRUE(settings.SaveUserFile());
  const std::string written = ReadFile(Set());
  // data/boot/ lies below the variable DATA and is written as %DATA%/boot/, whereas lists/ lies
  // below the base folder and is written as "./lists/".
  EXPECT_NE(written.find("\r\nFolderReadBootprj=%DATA%/boot/\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nFolderTransferlist=./lists/\r\n"), std::string::npos);
  EXPECT_NE(
      written.find("[Comm-Pathes]\r\ndevice_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL\r\n"),
      std::string::npos);

  // A second object starts without the values assigned above, so they can only come from the
  // files. The INI file still defines DATA, which makes %DATA% resolvable.
  CGlobalSettings again(EnvIn(prog));
  again.Load("", "");
  EXPECT_EQ(again.FolderReadBootprj, boot);
  EXPECT_EQ(again.FolderTransferlist, lists);
  EXPECT_EQ(again.CommPathes, settings.CommPathes);
}

// ---- root path -------------------------------------------------------------------------------

TEST_F(LoadTest, RootPathDecidesTheBaseFolderAndTheIniMayChangeIt) {
  const std::string root = dir.MakeFolder("root");
  const std::string other = dir.MakeFolder("other");
  // The path is passed without its trailing '/', and RootPath is expected to have it added.
  ASSERT_TRUE(settings.SetRootPath(root.substr(0, root.size() - 1)));
  EXPECT_EQ(settings.RootPath, root);
  EXPECT_EQ(settings.BaseFolder(), root);
  EXPECT_EQ(settings.LogTextBeforeLoad(), "\r\nHOME=" + prog + "\r\nROOT=" + root);

  WriteFile(root + "TarvoTransfer.ini", "[General]\nRootPath=" + other + "\n");
  // Load may overwrite RootPath, so the old value has to be saved first for CheckRootPathChange to
  // compare with.
  const std::string before = settings.RootPath;
  const std::string log = settings.Load("", "");
  // Both file names still point to the old root, because the INI file has to be located before its
  // RootPath entry can be read.
  EXPECT_EQ(log.rfind("INI=" + root + "TarvoTransfer.ini\r\nSET=" + root + "TarvoTransfer.set", 0),
            0u);
  EXPECT_EQ(settings.CheckRootPathChange(before),
            "\r\nRoot path changed by INI file.\r\nROOT=" + other);
  EXPECT_EQ(settings.BaseFolder(), other);
  // Only the base folder moves. The user file stays in the folder it was loaded from, so saving at
  // exit updates the same file.
  EXPECT_EQ(settings.UserFilePath, root + "TarvoTransfer.set");
  // Passing the root that is already in effect reports no change.
  EXPECT_EQ(settings.CheckRootPathChange(other), "");
}

// "tr/base" must be joined to the start folder exactly once. Joining it again to the new base
// folder would look for the files in root/tr/base.
TEST_F(LoadTest, RelativeRootPathIsTakenAgainstTheStartFolderOnce) {
  const std::string root = dir.MakeFolder("tr/base");
  SettingsEnvironment env = EnvIn(prog);
  env.startFolder = dir.Path();
  // The lambda holds a reference to this string, so it is declared before s and outlives it.
  std::string lastChange;
  // Recording the folder instead of changing to it keeps the test process's own current directory
  // untouched.
  env.changeDirectory = [&lastChange](const std::string& folder) { lastChange = folder; };
  CGlobalSettings s(env);
  ASSERT_TRUE(s.SetRootPath("tr/base"));
  EXPECT_EQ(s.RootPath, root);
  WriteFile(root + "TarvoTransfer.ini", "[General]\nCaption=Base\n");
  const std::string log = s.Load("", "");
  EXPECT_EQ(log.rfind("INI=" + root + "TarvoTransfer.ini\r\nSET=" + root + "TarvoTransfer.set", 0),
            0u)
      << log;
  EXPECT_EQ(log.find("INI-File not found."), std::string::npos) << log;
  EXPECT_EQ(s.Caption, "Base");
  EXPECT_EQ(lastChange, root);
  EXPECT_TRUE(s.SaveUserFile());
  EXPECT_TRUE(fs::exists(root + "TarvoTransfer.set"));
  // A second resolution of the relative path while saving would have left a "tr" folder here.
  EXPECT_FALSE(fs::exists(root + "tr"));
}

// Load leaves RootPath empty when the INI file names an unusable root. The caller must follow it
// with CheckRootPathChange, which puts the previous root back and returns the warning.
TEST_F(LoadTest, UnusableRootPathInTheIniKeepsTheOldOne) {
  const std::string root = dir.MakeFolder("root");
  ASSERT_TRUE(settings.SetRootPath(root));
  WriteFile(root + "TarvoTransfer.ini", "[General]\nRootPath=/no/such/root\n");
  settings.Load("", "");
  EXPECT_EQ(settings.RootPath, "");
  EXPECT_EQ(settings.CheckRootPathChange(root),
            "\r\nWarning: invalid root path in INI file!\r\nremains ROOT=" + root);
  EXPECT_EQ(settings.RootPath, root);
}

TEST_F(LoadTest, SetRootPathRejectsFoldersThatCannotBeWritten) {
  EXPECT_FALSE(settings.SetRootPath(dir.Path() + "missing/"));
  EXPECT_EQ(settings.RootPath, "");
  EXPECT_FALSE(settings.SetRootPath(""));

  // The probe uses a file of its own: an existing ttt.txt, or a pipe of that name that would
  // block an open for writing, is left alone.
  const std::string root = dir.MakeFolder("keep");
  WriteFile(root + "ttt.txt", "precious");
  EXPECT_TRUE(settings.SetRootPath(root));
  EXPECT_EQ(ReadFile(root + "ttt.txt"), "precious");
  const std::string fresh = dir.MakeFolder("fresh");
  EXPECT_TRUE(IsWritableFolder(fresh));
  EXPECT_FALSE(fs::exists(fresh + "ttt.txt"));
  const std::string piped = dir.MakeFolder("piped");
  ASSERT_EQ(::mkfifo((piped + "ttt.txt").c_str(), 0600), 0);
  EXPECT_TRUE(settings.SetRootPath(piped));
  EXPECT_TRUE(fs::is_fifo(piped + "ttt.txt"));
  // The pipe is the single entry left, so the probe has removed the file it created.
  EXPECT_EQ(std::distance(fs::directory_iterator(piped), fs::directory_iterator()), 1);

  // Mode 0500 allows listing and entering the folder but not creating files in it.
  const std::string locked = dir.MakeFolder("locked");
  ::chmod(locked.c_str(), 0500);
  // The superuser is not bound by permission bits and could write here anyway, so the check
  // applies to other users only.
  if (::geteuid() != 0) {
    EXPECT_FALSE(settings.SetRootPath(locked));
  }
  ::chmod(locked.c_str(), 0700);
}

// ---- writing ----------------------------------------------------------------------------------

TEST_F(LoadTest, UnreadableFilesAreNeverOverwritten) {
  // A folder in place of the file exists and cannot be read as one.
  fs::create_directories(Ini());
  // A link to a missing target: exists() would call it absent, but writing through it would create
  // "nowhere". It counts as present and unreadable, so it is kept.
  fs::create_symlink(dir.File("nowhere"), Set());
  const std::string log = settings.Load("", "");
  EXPECT_NE(log.find("\r\nINI-File not found.\r\nSET-File not found."), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Ini()));
  EXPECT_FALSE(settings.SaveUserFile());
  EXPECT_TRUE(fs::is_symlink(Set()));
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
  // An explicit Save to the unreadable INI path is refused as well, not just the automatic one at
  // exit.
  EXPECT_FALSE(settings.Save(Ini(), false));
}

// A save puts a new file in place of the old one, so a reader finds either the old content or the
// new, and the permissions carry over.
TEST_F(LoadTest, SaveReplacesTheFileWhole) {
  WriteFile(Set(), "[General]\n[TPD-Files]\nold.tpd\n");
  ::chmod(Set().c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(::stat(Set().c_str(), &before), 0);
  settings.Load("", "");
  ASSERT_TRUE(settings.SaveUserFile());
  struct stat after {};
  ASSERT_EQ(::stat(Set().c_str(), &after), 0);
  // A different inode number shows that a new file took over the name; rewriting in place would
  // keep the number.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(Set()).rfind("[General]\r\n[File Selection Dialog Start Folder]\r\n", 0), 0u);
  // Load created the missing INI file, so exactly these two names may be present. Another name
  // would be a temporary file left over from saving.
  for (const auto& e : fs::directory_iterator(prog)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "TarvoTransfer.ini" || name == "TarvoTransfer.set") << name;
  }

  // A missing parent folder and a path that names a folder both make Save return false instead of
  // throwing.
  EXPECT_FALSE(settings.Save(dir.File("no/such/folder/x.set"), true));
  EXPECT_FALSE(settings.Save(dir.Path() + "prog/", true));

  EXPECT_FALSE(settings.Save("", true));
}

TEST_F(LoadTest, APlantedLinkIsReplacedNotFollowed) {
  // Another user's link in place of the user file: the file at exit replaces the link, the
  // link's target stays as it was.
  const std::string target = dir.File("victim/owned-by-someone-else");
  WriteFile(target, "precious");
  fs::create_symlink(target, Set());
  // Unlike the dangling link in UnreadableFilesAreNeverOverwritten, this one leads to a readable
  // file, so the later save goes ahead.
  settings.Load("", "");
  ASSERT_TRUE(settings.SaveUserFile());
  EXPECT_FALSE(fs::is_symlink(Set()));
  EXPECT_EQ(ReadFile(Set()).rfind("[General]\r\n", 0), 0u);
  EXPECT_EQ(ReadFile(target), "precious");
}

TEST_F(LoadTest, ARootFolderOthersCanWriteIsWarnedAbout) {
  struct Case {
    mode_t mode;
    bool warned;
  };
  // Write permission for the group is enough for a warning, as 0775 shows. 01777 gives none: its
  // sticky bit stops other users from removing or renaming files they do not own.
  for (const Case c : {Case{0700, false}, Case{0777, true}, Case{0775, true}, Case{01777, false}}) {
    SCOPED_TRACE(c.mode);
    // chmod sets the exact mode, whereas a mode given at creation would be reduced by the
    // process's umask.
    ASSERT_EQ(::chmod(prog.c_str(), c.mode), 0);
    CGlobalSettings s(EnvIn(prog));
    const std::string log = s.Load("", "");
    EXPECT_EQ(log.find("\r\nWarning: the folder " + prog + " is writable by other users") !=
                  std::string::npos,
              c.warned)
        << log;
  }
  ::chmod(prog.c_str(), 0700);
}

TEST_F(LoadTest, OversizedFilesAreNotReadAndKept) {
  // One byte over the limit, as sparse files: neither is read, neither is written at exit.
  for (const std::string& path : {Ini(), Set()}) {
    WriteFile(path, "[General]\n");
    // Extending with truncate sets the size without writing 16 MiB of data.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxSettingsFileSize) + 1), 0);
  }
  const std::string log = settings.Load("", "");
  EXPECT_NE(log.find("\r\nINI-File not found.\r\n" + Ini() + " is larger than 16 MiB"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nSET-File not found.\r\n" + Set() + " is larger than 16 MiB"),
            std::string::npos);
  EXPECT_FALSE(settings.SaveUserFile());
  EXPECT_FALSE(settings.Save(Ini(), false));
  // The unchanged sizes show that neither Load's default file nor the refused saves touched the
  // oversized files.
  EXPECT_EQ(fs::file_size(Ini()), kMaxSettingsFileSize + 1);
  EXPECT_EQ(fs::file_size(Set()), kMaxSettingsFileSize + 1);

  // At the limit a file is read.
  ASSERT_EQ(::truncate(Set().c_str(), static_cast<off_t>(kMaxSettingsFileSize)), 0);
  // The limit itself is allowed: the user file now has exactly the maximum size, while the INI
  // file is still one byte over and is not checked here.
  CGlobalSettings s(EnvIn(prog));
  EXPECT_EQ(s.Load("", "").find("SET-File not found."), std::string::npos);
}

// ---- machine side -----------------------------------------------------------------------------

TEST_F(LoadTest, BaseFolderFallsBackToTheConfigFolder) {
  // Neither xdg/ nor the folder below it is created by the test, so finding it later shows that
  // the settings made it.
  const std::string config = dir.Path() + "xdg/" + "TarvoTransfer/";
  CGlobalSettings s(
      EnvIn(dir.Path() + "no-program-folder/", {{"XDG_CONFIG_HOME", dir.Path() + "xdg/"}}));
  EXPECT_EQ(s.BaseFolder(), config);
  EXPECT_TRUE(fs::is_directory(config));
  s.Load("", "");
  EXPECT_TRUE(fs::exists(config + "TarvoTransfer.ini"));

  // ConfigFolder only builds a string, so these folders need not exist.
  SettingsEnvironment home = EnvIn("/x/", {{"HOME", "/home/u"}});
  EXPECT_EQ(home.ConfigFolder(), "/home/u/.config/TarvoTransfer/");
  // A relative XDG_CONFIG_HOME is ignored, giving the same result as HOME alone.
  SettingsEnvironment relative = EnvIn("/x/", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}});
  EXPECT_EQ(relative.ConfigFolder(), "/home/u/.config/TarvoTransfer/");
}

TEST_F(LoadTest, PrivateTempFolder) {
  const std::string run = dir.MakeFolder("run");
  TempFolderResult r = PrivateTempFolder(EnvIn(prog, {{"XDG_RUNTIME_DIR", run}}));
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.value, run);

  const std::string tmp = dir.MakeFolder("tmp");
  const std::string own = tmp + "transfer-" + std::to_string(::geteuid()) + "/";
  r = PrivateTempFolder(EnvIn(prog, {{"TMPDIR", tmp}}));
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.value, own);
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(own.c_str(), 0755);
  r = PrivateTempFolder(EnvIn(prog, {{"TMPDIR", tmp}}));
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.text.find("open to other users"), std::string::npos);

  const std::string trap = dir.MakeFolder("trap");
  const std::string linked = dir.MakeFolder("tmp2");
  fs::create_directory_symlink(trap, linked + "transfer-" + std::to_string(::geteuid()));
  r = PrivateTempFolder(EnvIn(prog, {{"TMPDIR", linked}}));
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.text.find("is not a folder"), std::string::npos);

  // Folders others could take over are refused, and nothing is made below them: a runtime
  // folder others may write or that is not the user's is passed over for the own folder; a
  // folder of another user or a base others may write fails.
  struct Case {
    const char* what;
    std::string xdg;
    std::string tmp;
    bool ok;
    std::string folderOrError;
  };
  const std::string open = dir.MakeFolder("open-run");
  ::chmod(open.c_str(), 0777);
  const std::string foreign = dir.MakeFolder("foreign-run");
  ::chown(foreign.c_str(), 4242, 4242);
  const std::string taken = dir.MakeFolder("taken");
  const std::string trapFolder = taken + "transfer-" + std::to_string(::geteuid());
  fs::create_directory(trapFolder);
  ::chmod(trapFolder.c_str(), 0777);
  const bool root = ::geteuid() == 0;
  if (root) ::chown(trapFolder.c_str(), 4242, 4242);
  const std::string shared = dir.MakeFolder("shared");
  ::chmod(shared.c_str(), 0777);
  const Case cases[] = {
      {"runtime folder open to others", open, tmp, true, own},
      // Without the right to give a folder away, the folder stays the user's own.
      {"runtime folder of another user", foreign, tmp, true, root ? own : foreign},
      {"taken own folder", "", taken, false,
       root ? "belongs to another user" : "is open to other users"},
      {"base open to others", "", shared, false, "is open to other users"},
  };
  ::chmod(own.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> vars = {{"TMPDIR", c.tmp}};
    if (!c.xdg.empty()) vars["XDG_RUNTIME_DIR"] = c.xdg;
    r = PrivateTempFolder(EnvIn(prog, vars));
    EXPECT_EQ(r.Ok(), c.ok) << r.text;
    if (c.ok) {
      EXPECT_EQ(r.value, c.folderOrError);
    } else {
      EXPECT_NE(r.text.find(c.folderOrError), std::string::npos) << r.text;
    }
  }
  EXPECT_TRUE(fs::is_empty(trapFolder));
  EXPECT_TRUE(fs::is_empty(shared));
}

// The flag depends on a fourth field that has content: a trailing ':' with nothing after it does
// not count, while one entry with a group is enough for the whole list.
TEST_F(LoadTest, GroupFieldFlag) {
  struct Case {
    std::string entries;
    bool flag;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"a : b : SOCOMM.DLL\n", false},
      {"a : b : SOCOMM.DLL :\n", false},
      {"a : b : SOCOMM.DLL\nc : d : SERCOMM.DLL : group\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    WriteFile(Ini(), "[Comm-Pathes]\n" + c.entries);
    CGlobalSettings s(EnvIn(prog));
    s.Load("", "");
    EXPECT_EQ(s.CommPathsHaveGroupField, c.flag);
  }
}

}  // namespace
}  // namespace settings_test
