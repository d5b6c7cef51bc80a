// The drive parameter page, its list job and the drive step against the simulated drive behind
// the simulated PLC, in process, reached through the real socket driver on a virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "test_support/updown_fixture.h"
#include "transfer/drive/compare_dialog.h"
#include "transfer/drive/drive_page.h"
#include "transfer/drive/drive_step.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo::sim::DriveConfig;
using tarvo::sim::DriveRefuseRule;
using tarvo_test::TempFolder;
using updown_test::Def;
using updown_test::Tpd;
using updown_test::TpxBuilder;

namespace {

using tarvo_test::EnvIn;

// Records where the compact drive steps were called.
struct RecordingCompactSteps : ICompactDriveSteps {
  // Holds one entry per call, in call order, with the result code passed in. The steps leave
  // result and text alone, so the page's own outcome stays visible.
  std::vector<std::string> calls;
  void BeforeDownload(Context&) override { calls.push_back("before download"); }
  void AfterDownload(Context&, int& result, std::string&) override {
    calls.push_back("after download " + std::to_string(result));
  }
  void AfterUploadCamData(Context&, int& result, std::string&) override {
    calls.push_back("cam data upload " + std::to_string(result));
  }
  void AfterUploadCanopen(Context&, int& result, std::string&) override {
    calls.push_back("canopen upload " + std::to_string(result));
  }
};

class DrivePageSim : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.ShowTPDContentBeforeDownload = false;
    settings.ShowResultAfterDownload = true;
  }
  void TearDown() override {
    session.Channel().CloseChannel();
    if (sim) sim->Stop();
  }
  static TpxBuilder Definitions() {
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    tpx.AddDataSetParameter(2000);
    tpx.Add(Def{.key = 1000});
    tpx.Add(Def{.key = 1001});
    tpx.Add(Def{.key = 2100, .dataSet = 1});
    return tpx;
  }
  // Starts the PLC (with a drive unless `withDrive` is false) and connects the session's
  // channel.
  void Start(DriveConfig config = {}, bool withDrive = true,
             const TpxBuilder& definitions = Definitions()) {
    definitions.Write(dir.File("drive.tpx"));
    sim = std::make_unique<tarvo::sim::Simulator>();
    if (withDrive) {
      config.tpx = dir.File("drive.tpx");
      std::string error;
      drive = tarvo::sim::DriveDevice::Create(config, error);
      ASSERT_TRUE(drive) << error;
      sim->AddDevice(drive);
    }
    ASSERT_TRUE(sim->StartTcp(0)) << sim->ErrorText();
    const std::string link = "-ip 127.0.0.1 -p " + std::to_string(sim->Port()) + " -TO 2000";
    ASSERT_EQ(session.Channel().OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1), 0)
        << session.Channel().GetLastCommErrorMessage();
    session.Connection().connected = true;
    session.Connection().drivePresent = withDrive;
    page.ApplySettings(settings);
    page.SetTpxFile(dir.File("drive.tpx"));
    page.SetTpdFile(dir.File("in.tpd"));
  }
  void WriteTpd(const std::vector<std::string>& lines, unsigned version = 12) {
    dir.Write("in.tpd", Tpd(3, version, "3.08", lines));
  }
  std::string LastMessage() const {
    return host.Messages().empty() ? std::string() : host.Messages().back().text;
  }
  std::string StatusText() const {
    auto s = host.Status(kStatusDriveParameter);
    return s ? s->text : std::string();
  }

  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  CScriptedHost host;
  // Time passes on this clock only when it is advanced, so long timeouts cost no real waiting.
  zeldra::ManualClock clock;
  CSession session{host, settings, StartupValues{}, clock};
  CDrivePage page{PageContext{host, session}};
  std::unique_ptr<tarvo::sim::Simulator> sim;
  std::shared_ptr<tarvo::sim::DriveDevice> drive;
};

}  // namespace

// ---- download ----------------------------------------------------------------------------------

TEST_F(DrivePageSim, DownloadOkSavesToEeprom) {
  Start();
  // Sets parameter 1000, data set -1, to 7 and parameter 2000 in data set 1 to 5.
  WriteTpd({"1000;-1;7;X;1000", "2000;1;5;X;2000"});
  page.Download();
  EXPECT_EQ(page.LastResult(), 0);
  EXPECT_EQ(LastMessage(), "Parameter Download ok.\r\n\r\nParameters saved to EEPROM.");
  EXPECT_EQ(StatusText(), " download done");
  EXPECT_EQ(host.Status(kStatusDriveParameter)->colour, kColourSuccess);
  EXPECT_EQ(drive->Value(1000, -1), 7u);
  // Two parameters but one save: the EEPROM is written once per download, not once per parameter.
  EXPECT_EQ(drive->EepromSaves(), 1);
  ASSERT_FALSE(host.Progress().empty());
  const auto& stages = host.Progress().back().stages;
  EXPECT_NE(std::find(stages.begin(), stages.end(), " Save Parameter to EEPROM"), stages.end());
  EXPECT_EQ(host.Progress().front().title, " Parameter Download");
  // The transfer has to give the session's token back when it ends.
  EXPECT_FALSE(session.Token().IsHeld());
}

// The rows build on each other: drive and files are not reset between them, so each row first
// undoes what would hide its own error. Adding or moving a row means checking what the rows before
// it leave behind.
TEST_F(DrivePageSim, DownloadFailuresGiveTheirTexts) {
  Start();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"drive active", [&] { drive->SetValue(87, -1, 0x4); },
       "ParameterDownload not ok.\nresult code = 14\nDrive is activ."},
      {"data set not created",
       [&] {
         // Clears the value that made the row before fail with 14, which would otherwise come up
         // again.
         drive->SetValue(87, -1, 0);
         // The file names data set 2, which the drive has to create; the outcome set here makes
         // that fail, giving result 15.
         drive->SetOutcome(6, 1099);
         WriteTpd({"2000;2;6;X;2000"});
       },
       "ParameterDownload not ok.\nresult code = 15\nError creating data set in drive."},
      {"tpd type differs", [&] { dir.Write("in.tpd", Tpd(4, 12, "3.08", {"1000;-1;1;X;1000"})); },
       "ParameterDownload not ok.\nresult code = -3\nType mismatch between TPX file and TPD data "
       "file."},
      {"tpd version differs", [&] { WriteTpd({"1000;-1;1;X;1000"}, 11); },
       "ParameterDownload not ok.\nresult code = -5\nType mismatch between TPX file and TPD data "
       "file."},
      {"tpx unreadable",
       [&] {
         // Puts back a fitting data file after the rows with type 4 (result -3) and table version
         // 11 (result -5), so the missing TPX file is the one cause left.
         WriteTpd({"1000;-1;1;X;1000"});
         page.SetTpxFile(dir.File("none.tpx"));
       },
       "ParameterDownload not ok.\nresult code = -1\nUnable to read parameter definition file "
       "(TPX file)."},
      {"wrong drive",
       [&] {
         // The TPX name is valid again; now the drive reports type 4 while both files are for type
         // 3, which gives -6.
         page.SetTpxFile(dir.File("drive.tpx"));
         drive->SetIdentification(4, 1, 1, 308, 12);
       },
       "ParameterDownload not ok.\nresult code = -6\nWrong TPX file for this device."},
  };
  // Serves the first row, which changes the drive but writes no file.
  WriteTpd({"1000;-1;1;X;1000"});
  for (const Case& c : cases) {
    c.prepare();
    page.Download();
    EXPECT_EQ(LastMessage(), c.expected) << c.name;
    EXPECT_EQ(host.Messages().back().icon, MessageIcon::Error) << c.name;
    EXPECT_EQ(StatusText(), " download aborted") << c.name;
  }
  // The failures above all end before the save step.
  EXPECT_EQ(drive->EepromSaves(), 0);
}

TEST_F(DrivePageSim, UnreadableTpdAndVersionWarning) {
  Start();
  // No data file exists yet. The failure shows in the status field alone: the message count of 1
  // further down belongs to the next download.
  page.Download();
  EXPECT_EQ(StatusText(), " unable to read tpd file");
  EXPECT_EQ(host.Status(kStatusDriveParameter)->colour, kColourFailure);
  std::string text = Tpd(3, 12, "3.08", {"1000;-1;7;X;1000"});
  // The file claims table version 12 but definitions of version 11, which sets off the warning.
  // The search must find the tag, as inserting at npos throws.
  text.insert(text.find("#Ver:"), "#ParaDefVer: 11\r\n");
  dir.Write("in.tpd", text);
  // Answers are queued before the call because the page asks while Download runs.
  host.QueueAnswer(Answer::No);
  page.Download();
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text,
            "This TPD file was built using an inadequate parameter definition file !\n(..wrong "
            "parameter table version)\nParameters defined in Table Version 12 but unknown to "
            "Version 11 are missing.\n\nTry download anyway ?");
  EXPECT_EQ(host.Messages()[0].title, " WARNING !");
  // After No the drive keeps its initial 0, so nothing of the file was written.
  EXPECT_EQ(drive->Value(1000, -1), 0u);
  // Yes: the content window follows even with ShowTPDContentBeforeDownload off; Cancel stops.
  host.QueueAnswer(Answer::Yes);
  page.Download();
  ASSERT_EQ(host.Inputs().size(), 1u);
  // rfind with position 0 tests the beginning alone, so this is a prefix check; the text of the
  // data file may follow.
  EXPECT_EQ(host.Inputs()[0].rfind("Tarvo Drive Parameter Download\nDo you want to download this "
                                   "dataset file ?\n;test",
                                   0),
            0u);
  EXPECT_EQ(drive->Value(1000, -1), 0u);
}

// Each row lets the drive refuse a write with one bit and checks the error text made from it. Each
// doubling of the bit raises the error number by one: 0x100 gives error 40, 0x200 gives 41, and so
// on up to 0x1000 with 44.
TEST_F(DrivePageSim, RefusedParameterGives201) {
  struct Case {
    uint32_t bits;
    unsigned key;
    int dataSet;
    // The message's wording before the shared last line, which the loop appends. A row may give
    // just the end of it, since the check looks at how the message ends.
    const char* expected;
  };
  const Case cases[] = {
      {0x100, 1000, -1,
       "Not all parameters accepted.\r\nP1000  (Par1000_0)\r\n\"test parameter\"\r\nerror 40: "
       "Value less than minimal value."},
      {0x200, 1000, -1, "\r\nerror 41: Value greater than maximal value."},
      {0x400, 1000, -1, "\r\nerror 42: Parameter is readonly."},
      {0x800, 1000, -1, "\r\nerror 43: Parameter not writeable in this operation mode."},
      {0x1000, 1000, -1, "\r\nerror 44: Invalid Value."},
      // Defined in data set 1 only: neither data set 0 nor -1 names it.
      {0x200, 2100, 1,
       "Not all parameters accepted.\r\nP2100 \r\nerror 41: Value greater than maximal value."},
  };
  Start();
  for (const Case& c : cases) {
    drive->AddRefuseRule(DriveRefuseRule{c.key, c.dataSet, c.bits});
    // Rows with data set -1 use parameter 1000, the other one uses 2100 in data set 1. Key and
    // data set must match the refuse rule, or the write would go through.
    WriteTpd({c.dataSet < 0 ? "1000;-1;7;X;1000" : "2100;1;7;X;2100"});
    host.QueueAnswer(Answer::Ok);
    page.Download();
    EXPECT_EQ(page.LastResult(), 201);
    const std::string expected = std::string(c.expected) + "\r\n\r\nNo changes saved to EEPROM !";
    EXPECT_NE(LastMessage().find(expected), std::string::npos) << LastMessage();
    EXPECT_TRUE(LastMessage().ends_with(expected)) << LastMessage();
    // A fresh drive state for the next row.
    TearDown();
    // Start builds a new simulator and drive, so this row's refuse rule does not reach the next
    // row.
    drive.reset();
    Start();
  }
  EXPECT_EQ(drive->EepromSaves(), 0);
}

TEST_F(DrivePageSim, RefusedParameterIgnoredByTheUser) {
  settings.AllowSavingOnPwtSysError = true;
  DriveConfig config;
  // This rule holds for all data sets of parameter 1000, and bit 0x100 stands for error 40 as in
  // the test above.
  config.refuseWrites = {DriveRefuseRule{1000, DriveRefuseRule::kAnyDataSet, 0x100}};
  Start(config);
  WriteTpd({"1000;-1;7;X;1000"});
  // With the option on, the message becomes a question. No keeps result 201 and saves nothing; Yes
  // turns the result into 0 and saves, although the parameter stays refused.
  host.QueueAnswer(Answer::No);
  page.Download();
  EXPECT_EQ(page.LastResult(), 201);
  EXPECT_TRUE(
      host.Messages()[0].text.ends_with("\r\n\r\nIgnore and save other parameters to EEPROM ?"));
  EXPECT_EQ(drive->EepromSaves(), 0);
  host.QueueAnswer(Answer::Yes);
  page.Download();
  EXPECT_EQ(page.LastResult(), 0);
  EXPECT_TRUE(LastMessage().ends_with("\r\n..ignored by user.\r\n\r\nParameters saved to EEPROM."))
      << LastMessage();
  EXPECT_EQ(drive->EepromSaves(), 1);
}

// LastResult adds 100 to the code of a failed save, while the message shows the code itself: -27
// becomes 73 for the timeout and -26 becomes 74 for the internal error.
TEST_F(DrivePageSim, EepromFailuresAdd100) {
  Start();
  WriteTpd({"1000;-1;7;X;1000"});
  // With -1 the save command does not finish, so the page waits until its time limit.
  drive->SetCommandTiming(0, -1);
  const auto before = clock.Elapsed();
  page.Download();
  EXPECT_EQ(page.LastResult(), 73);
  EXPECT_EQ(LastMessage(), "Save Parameter failed.\nresult code = -27\nTimeout saving.");
  EXPECT_GE(clock.Elapsed() - before, std::chrono::seconds(90)) << "the 90 s default limit";
  // The command has to finish again first, or the timeout would hide the error set on the next
  // line.
  drive->SetCommandTiming(0, 2);
  drive->SetOutcome(1, 77);
  page.Download();
  EXPECT_EQ(page.LastResult(), 74);
  EXPECT_EQ(LastMessage(), "Save Parameter failed.\nresult code = -26\nInternal error.");
}

// A time-out setting of 0 goes to the library as it stands and is raised to the lower bound of
// its range there: 30 s for creating a data set, 10 s for loading defaults (not 60 s).
TEST_F(DrivePageSim, ZeroTimeOutsTakeTheLowerBoundOfTheirRange) {
  Start();
  struct Case {
    const char* name;
    bool defaults;
    std::vector<std::string> lines;
    int result;
    int seconds;
  };
  const Case cases[] = {
      {"create data set", false, {"2000;2;6;X;2000"}, 15, 30},
      {"load defaults", true, {"1000;-1;7;X;1000"}, -8, 10},
  };
  settings.TimeOutCreateDataset = 0;
  settings.TimeOutLoadDefaults = 0;
  drive->SetCommandTiming(0, -1);  // the drive never finishes a command
  for (const Case& c : cases) {
    WriteTpd(c.lines);
    page.SetDefaultsChecked(c.defaults);
    const auto before = clock.Elapsed();
    page.Download();
    const auto took = clock.Elapsed() - before;
    EXPECT_EQ(page.LastResult(), c.result) << c.name;
    EXPECT_GE(took, std::chrono::seconds(c.seconds)) << c.name;
    EXPECT_LT(took, std::chrono::seconds(c.seconds + 15)) << c.name;
  }
  EXPECT_EQ(drive->EepromSaves(), 0);
}

// A download that could not write every value of the file fails and saves nothing: a key
// passed over for want of the unlock value (from the settings file, overridden by the
// environment, and never shown), or a write the PLC refused (no drive at that address).
TEST_F(DrivePageSim, ADownloadThatCouldNotWriteEverythingFails) {
  TpxBuilder tpx = Definitions();
  tpx.Add(Def{.key = 706});
  Start({}, true, tpx);
  TpxBuilder extra(0x200000);  // beyond every parameter of the drive
  extra.Add(Def{.number = 4000, .key = 4000});
  std::string more = extra.Text();
  more = more.substr(more.find("VAR_GLOBAL\r\n") + 12);
  more = more.substr(0, more.find("END_VAR"));
  std::filesystem::copy_file(dir.File("drive.tpx"), dir.File("more.tpx"));
  updown_test::InsertBeforeEndVar(dir.File("more.tpx"), more);
  struct Case {
    const char* name;
    const char* setting;
    const char* environment;
    const char* tpx;
    std::string line;
    int result;
    std::string text;
    uint32_t unlock;  // the value written to key 706 before its own, 0 none
  };
  const Case cases[] = {
      {"no unlock value", "", nullptr, "drive.tpx", "706;-1;7;U;706", 16,
       "ParameterDownload not ok.\nresult code = 16\nNot all parameters written.\nKeys not "
       "written (no unlock value or write-enable word): 706",
       0},
      {"unlock value from the settings", "A5A55A5A", nullptr, "drive.tpx", "706;-1;7;U;706", 0,
       "Parameter Download ok.\r\n\r\nParameters saved to EEPROM.", 0xA5A55A5A},
      {"the environment overrides the settings", "A5A55A5A", "1234ABCD", "drive.tpx",
       "706;-1;7;U;706", 0, "Parameter Download ok.\r\n\r\nParameters saved to EEPROM.",
       0x1234ABCD},
      {"a write the PLC refused", "", nullptr, "more.tpx", "4000;-1;5;X;4000", 11,
       "ParameterDownload not ok.\nresult code = 11\nError writing to drive.\nWriting P4000 "
       "(key 4000) failed.",
       0},
  };
  for (const Case& c : cases) {
    settings.DriveUnlockValue = c.setting;
    if (c.environment != nullptr) ::setenv("TARVO_UNLOCK_VALUE", c.environment, 1);
    page.SetTpxFile(dir.File(c.tpx));
    WriteTpd({"1000;-1;7;X;1000", c.line});
    drive->ClearWrites();
    const int saves = drive->EepromSaves();
    page.Download();
    ::unsetenv("TARVO_UNLOCK_VALUE");
    EXPECT_EQ(page.LastResult(), c.result) << c.name;
    EXPECT_EQ(LastMessage(), c.text) << c.name;
    EXPECT_EQ(drive->Value(1000, -1), 7u) << c.name;
    EXPECT_EQ(drive->EepromSaves(), saves + (c.result == 0 ? 1 : 0)) << c.name;
    EXPECT_EQ(StatusText(), c.result == 0 ? " download done" : " download aborted") << c.name;
    std::vector<uint32_t> written;
    for (const auto& w : drive->Writes()) {
      if (w.key == 706) written.push_back(w.value);
    }
    const std::vector<uint32_t> expected =
        c.unlock ? std::vector<uint32_t>{c.unlock, 7} : std::vector<uint32_t>{};
    EXPECT_EQ(written, expected) << c.name;
    for (const auto& m : host.Messages()) {
      EXPECT_EQ(m.text.find("A5A55A5A"), std::string::npos) << c.name;
      EXPECT_EQ(m.text.find("1234ABCD"), std::string::npos) << c.name;
    }
  }
}

TEST_F(DrivePageSim, CancelDuringTheDownload) {
  Start();
  WriteTpd({"1000;-1;7;X;1000", "1001;-1;7;X;1001"});
  settings.CheckPwtSysError = false;  // the cancel falls into the download itself
  // Counts progress steps, so a change in how many steps come before the parameters moves the
  // point where the abort falls.
  host.AbortProgressAtStep(3);
  page.Download();
  EXPECT_EQ(page.LastResult(), 1);
  EXPECT_EQ(LastMessage(), "Parameter Download canceled.");
  EXPECT_EQ(StatusText(), " download aborted");
  EXPECT_EQ(host.Progress().back().result, "aborted by user.Parameter Download canceled.");
  EXPECT_EQ(drive->EepromSaves(), 0);
}

TEST_F(DrivePageSim, CompactStepsAreCalledAtTheirPlaces) {
  Start();
  // The page gets a pointer to this local object, which therefore has to outlive both transfers
  // below.
  RecordingCompactSteps steps;
  page.SetCompactDriveSteps(&steps);
  WriteTpd({"1000;-1;7;X;1000"});
  page.Download();
  settings.TpdUploadAskAlwaysForNewFile = false;
  // Answers the upload's question for a comment.
  host.QueueText("comment");
  page.SetTpdFile(dir.File("out.tpd"));
  page.Upload();
  // Each entry ends with the result at the time of the call, so the zeros show that both transfers
  // had succeeded by then. The upload calls two steps, cam data before canopen.
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"before download", "after download 0",
                                                   "cam data upload 0", "canopen upload 0"}));
}

TEST_F(DrivePageSim, MalformedUnlockValueStopsTheDownload) {
  Start();
  WriteTpd({"1000;-1;7;X;1000"});
  ::setenv("TARVO_UNLOCK_VALUE", "12zz", 1);
  // The value 12zz begins with valid hexadecimal digits, so the check has to look at the whole
  // string. The variable is removed right after the call because the environment is shared by the
  // tests of this process.
  page.Download();
  ::unsetenv("TARVO_UNLOCK_VALUE");
  EXPECT_EQ(LastMessage(), "TARVO_UNLOCK_VALUE is not a hexadecimal number.");
  // The bad value is found before the first parameter is written.
  EXPECT_EQ(drive->Value(1000, -1), 0u);
  EXPECT_EQ(StatusText(), " download aborted");
}

TEST_F(DrivePageSim, BrowseButtonsAddAtTheFrontAndRememberTheFolder) {
  Start();
  std::filesystem::create_directories(dir.File("defs"));
  dir.Write("defs/x.tpx", "x");
  dir.Write("defs/y.tpx", "y");
  // A name without a folder, to see what the dialog proposes.
  page.SetTpxFile("current.tpx");
  host.QueueFile(dir.File("defs/x.tpx"));
  page.BrowseTpx();
  ASSERT_EQ(host.FileRequests().size(), 1u);
  const FileRequest& r = host.FileRequests()[0].request;
  EXPECT_EQ(r.title, "Select drive parameter definition file");
  EXPECT_EQ(r.filter, "parameter definition files (*.tpx)|*.tpx|all files (*.*)|*.*||");
  EXPECT_EQ(r.fileName, "current.tpx") << "proposed while the start folder is empty";
  EXPECT_EQ(page.TpxFile(), dir.File("defs/x.tpx"));
  // The folder of the chosen file is remembered with its trailing slash.
  EXPECT_EQ(settings.FolderReadTPX, dir.File("defs/"));
  host.QueueFile(dir.File("defs/y.tpx"));
  page.BrowseTpx();
  EXPECT_EQ(host.FileRequests()[1].request.startFolder, dir.File("defs/"));
  // Now that a start folder is known, no file name is proposed.
  EXPECT_EQ(host.FileRequests()[1].request.fileName, "");
  ASSERT_GE(settings.TpxFiles.size(), 2u);
  // The latest choice goes to the front and the earlier x.tpx stays behind it, hence at least two
  // entries.
  EXPECT_EQ(settings.TpxFiles[0], dir.File("defs/y.tpx"));
  EXPECT_EQ(page.State().tpxItems.front(), dir.File("defs/y.tpx"));
  // Without RememberFolders the start folder stays.
  settings.RememberFolders = false;
  // Emptied so that the last check can tell whether BrowseTpd stored a folder.
  settings.FolderReadTPD.clear();
  dir.Write("defs/z.tpd", "z");
  host.QueueFile(dir.File("defs/z.tpd"));
  page.BrowseTpd();
  EXPECT_EQ(host.FileRequests()[2].request.title, "Select drive parameter data file");
  EXPECT_EQ(host.FileRequests()[2].request.filter,
            "parameter data files (*.tpd)|*.tpd|all files (*.*)|*.*||");
  EXPECT_EQ(page.TpdFile(), dir.File("defs/z.tpd"));
  EXPECT_TRUE(settings.FolderReadTPD.empty());
}

// ---- upload ------------------------------------------------------------------------------------

TEST_F(DrivePageSim, UploadWritesTheFileWithThePinnedComment) {
  Start();
  settings.TpdUploadAskAlwaysForNewFile = false;
  // A fixed time makes the proposed comment predictable. tm_year counts from 1900 and tm_mon from
  // 0, so 126 and 11 mean December 2026.
  page.SetLocalTimeSource([] {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 9;
    t.tm_min = 5;
    return t;
  });
  page.SetTpdFile(dir.File("out.tpd"));
  // Two lines, to show that each line of the comment gets its own semicolon in the file.
  host.QueueText(std::string("December 18.2026 , 09:05\r\nline two"));
  page.Upload();
  ASSERT_EQ(host.Inputs().size(), 1u);
  EXPECT_EQ(host.Inputs()[0],
            "\nHere you may type a short comment for this dataset file.\nDecember 18.2026 , "
            "09:05\r\n");
  EXPECT_EQ(LastMessage(), "Parameter Upload ok.");
  EXPECT_EQ(StatusText(), " upload done");
  EXPECT_EQ(dir.Read("out.tpd").rfind(";December 18.2026 , 09:05\r\n;line two\r\n", 0), 0u)
      << dir.Read("out.tpd").substr(0, 80);
  // The TPX file exists, the data file can be written and the question for a new file is off, so
  // no file dialog is needed.
  EXPECT_TRUE(host.FileRequests().empty());
}

TEST_F(DrivePageSim, UploadAsksForFilesAndChecksTheDrive) {
  Start();
  settings.TpdUploadAskAlwaysForNewFile = false;
  // The TPX file is missing: the open dialog; cancel stops.
  page.SetTpxFile(dir.File("none.tpx"));
  page.Upload();
  ASSERT_EQ(host.FileRequests().size(), 1u);
  EXPECT_FALSE(host.FileRequests()[0].save);
  EXPECT_EQ(host.FileRequests()[0].request.title, "Select drive parameter definition file");
  EXPECT_EQ(host.FileRequests()[0].request.filter, "parameter definition files (*.tpx)|*.tpx||");
  page.SetTpxFile(dir.File("drive.tpx"));
  // Names that cannot be written: the save dialog, proposing a usable name (the TPX file's
  // base name for a pattern); cancel stops.
  const std::pair<std::string, std::string> names[] = {
      {"a#b.tpd", "drive.tpd"},
      {"*.tpd", "drive.tpd"},
      {"a*.tpd", "drive.tpd"},
      {dir.File("nofolder/x.tpd"), dir.File("nofolder/x.tpd")},
      {"", "drive.tpd"}};
  for (const auto& [name, proposed] : names) {
    page.SetTpdFile(name);
    const size_t asked = host.FileRequests().size();
    page.Upload();
    ASSERT_EQ(host.FileRequests().size(), asked + 1) << name;
    const auto& r = host.FileRequests().back();
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.request.title, "Select drive parameter data file");
    EXPECT_EQ(r.request.filter, "parameter data files (*.tpd)|*.tpd|all files (*.*)|*.*||");
    EXPECT_EQ(r.request.defaultExtension, "tpd");
    EXPECT_EQ(r.request.fileName, proposed) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("nofolder")));
  // An existing file is not truncated by the check.
  dir.Write("old.tpd", "old");
  page.SetTpdFile(dir.File("old.tpd"));
  drive->SetIdentification(4, 1, 1, 308, 12);
  page.Upload();
  EXPECT_EQ(LastMessage(),
            "The given TPX file is not suitable for an Upload from this device !\nwrong "
            "controller type.");
  drive->SetIdentification(3, 1, 1, 308, 13);
  page.Upload();
  EXPECT_EQ(LastMessage(),
            "The given TPX file is not suitable for an Upload from this device !\nwrong parameter "
            "table version.");
  settings.AllowDriveUpgrade = true;
  page.Upload();
  EXPECT_EQ(LastMessage(),
            "The given TPX file is not optimal for an Upload from this device:\nwrong parameter "
            "table version !\n\nTry it anyway ?");
  EXPECT_EQ(host.Messages().back().title, " WARNING !");
  EXPECT_EQ(dir.Read("old.tpd"), "old");
}

TEST_F(DrivePageSim, ALinkDroppedMidUploadKeepsTheOldFile) {
  Start();
  settings.TpdUploadAskAlwaysForNewFile = false;
  dir.Write("out.tpd", "old contents\r\n");
  page.SetTpdFile(dir.File("out.tpd"));
  host.QueueText("c");
  // The first requests pass and then the link breaks, so the upload has begun by the time it
  // fails.
  sim->AddFault(tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kDrop,
                                  .service = tarvo::sim::kAnyService,
                                  .count = 1,
                                  .skip = 8});
  page.Upload();
  EXPECT_NE(page.LastResult(), 0);
  EXPECT_EQ(StatusText(), " upload aborted");
  // An upload that emptied or rewrote its target before all data had arrived would fail here.
  EXPECT_EQ(dir.Read("out.tpd"), "old contents\r\n");
}

// ---- the transfer list's job --------------------------------------------------------------------

TEST_F(DrivePageSim, ListDownloadTexts) {
  // As in the page's failure test, the rows share one drive and one data file, so their order
  // matters: the refuse rule added in one row is what the next row ignores by option.
  Start();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // The job returns the code of a failed save unchanged, -27 for the timeout, where the page's
    // LastResult gives 73.
    int result;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"ok", [] {}, 0, "\r\nParameters saved to EEPROM."},
      {"active", [&] { drive->SetValue(87, -1, 0x4); }, 14,
       "Parameter Transfer failed.\nresult code = 14\nDrive is activ."},
      {"data set",
       [&] {
         // Removes the active state set by the row before, so that creating the data set is what
         // fails.
         drive->SetValue(87, -1, 0);
         drive->SetOutcome(6, 1099);
         WriteTpd({"2000;2;6;X;2000"});
       },
       15, "Parameter Transfer failed.\nresult code = 15\n"},
      {"refused",
       [&] {
         // Returns to parameter 1000, which needs no new data set, so the outcome set in the row
         // before no longer matters. Bit 0x400 gives error 42.
         WriteTpd({"1000;-1;7;X;1000"});
         drive->AddRefuseRule(DriveRefuseRule{1000, DriveRefuseRule::kAnyDataSet, 0x400});
       },
       201,
       "Not all parameters accepted.\r\nP1000 \r\nerror 42: Parameter is readonly.\r\nNo changes "
       "saved to EEPROM !"},
      {"refused, ignored", [&] { settings.AllowSavingOnPwtSysError = true; }, 0,
       "Not all parameters accepted.\r\nP1000 \r\nerror 42: Parameter is readonly.\r\n-> ignored "
       "by option \"AllowSavingOnPwtSysError\".\r\nParameters saved to EEPROM."},
      {"eeprom timeout", [&] { drive->SetCommandTiming(0, -1); }, -27,
       "Save Parameter failed.\nresult code = -27"},
  };
  WriteTpd({"1000;-1;7;X;1000"});
  for (const Case& c : cases) {
    c.prepare();
    // Text and progress are new for each row, so nothing from the row before can satisfy the
    // check.
    std::string text;
    updown_test::Progress progress;
    EXPECT_EQ(RunListDownload(session.Channel(), settings, dir.File("drive.tpx"),
                              dir.File("in.tpd"), &progress, text),
              c.result)
        << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// ---- the drive step
// ------------------------------------------------------------------------------

TEST_F(DrivePageSim, DriveStepLogsAndChoosesTheTpx) {
  DriveConfig config;
  config.controllerType = 3;
  config.firmwareId = 1392;
  // 308 appears as 3.08 in the log and the summaries.
  config.firmwareVersion = 308;
  config.tableVersion = 12;
  Start(config);
  // The folder also gets a fitting file, b.tpx. The first step must still keep drive.tpx, since
  // the search is for a selected file that does not fit.
  settings.AutoTpxFolder = dir.File("auto");
  std::filesystem::create_directories(dir.File("auto"));
  Definitions().Write(dir.File("auto/b.tpx"));
  // A record apart from the session's own, so the values found in it come from the step or from
  // this test.
  ConnectionRecord record;
  // Set here so that the last part of the test can show the step clearing it.
  record.plcPresent = true;
  // The selected file fits: it stays.
  EXPECT_EQ(RunDriveStep(session.Channel(), host, settings, &page, record), TpxChoice::Kept);
  EXPECT_EQ(host.LogText(),
            "\r\nLC-Typ= 3\r\nSW-Typ= 1\r\nSW-ID = 1392\r\nSW-Ver= 3.08\r\nParamTable= 12\r\n"
            "Power unit= TPU 400V 10A\r\nFirst suitable TPX is: " +
                dir.File("drive.tpx"));
  EXPECT_TRUE(record.drivePresent);
  EXPECT_TRUE(record.plcPresent);
  EXPECT_EQ(record.driveSummary,
            "Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1392 SW-Ver=3.08 PT-Ver=12 ");
  EXPECT_EQ(record.descriptionLines,
            std::vector<std::string>{
                "Drive controller: TarvoR7  Firmware type: 1    Firmware version: 3.08    "
                "Parameter table: 12"});
  EXPECT_EQ(page.State().powerUnit, "Power unit: TPU 400V 10A");
  EXPECT_EQ(page.State().typeVersion, "LC-Typ=3 ,   PT-Ver=12");
  EXPECT_TRUE(page.State().tpxEnabled);
  // It does not fit: the folder search finds one, the selector is locked.
  settings.DisableTpxSelectionWhenAutoTpxFound = true;
  page.SetTpxFile(dir.File("none.tpx"));
  // Emptied so that the check of the log's end sees this step alone.
  host.ClearLog();
  EXPECT_EQ(RunDriveStep(session.Channel(), host, settings, &page, record), TpxChoice::Found);
  EXPECT_EQ(page.TpxFile(), dir.File("auto/b.tpx"));
  EXPECT_FALSE(page.State().tpxEnabled);
  EXPECT_TRUE(host.LogText().ends_with("\r\nFirst suitable TPX is: " + dir.File("auto/b.tpx")));
  // Nothing fits.
  drive->SetIdentification(3, 1, 1392, 308, 13);
  // The drive now reports table version 13, while both drive.tpx and auto/b.tpx were written for
  // 12.
  host.ClearLog();
  EXPECT_EQ(RunDriveStep(session.Channel(), host, settings, &page, record), TpxChoice::None);
  // The page falls back to the bare pattern instead of keeping a file that does not fit.
  EXPECT_EQ(page.TpxFile(), "*.tpx");
  EXPECT_TRUE(host.LogText().ends_with("\r\nNo suitable TPX found for this device.\r\nIn folder: " +
                                       dir.File("auto")));
  // Type 2000 marks "no PLC".
  drive->SetIdentification(2000, 0, 1372, 105, 3);
  // The type still reaches the page as the controller type, but the PLC flag that was set at the
  // start is cleared.
  EXPECT_EQ(RunDriveStep(session.Channel(), host, settings, &page, record), TpxChoice::None);
  EXPECT_FALSE(record.plcPresent);
  EXPECT_EQ(page.Drive().controllerType, 2000u);
}

TEST_F(DrivePageSim, DriveStepWithoutADriveKeepsTheLastOne) {
  Start({}, false);
  // An identity set by hand, as if from an earlier connection, to see whether it survives the
  // step.
  page.SetDrive(DriveIdentity{3, 1, 1392, 308, 12}, "TPU");
  ConnectionRecord record;
  // Starts as true, so that the check below proves the step clears it.
  record.drivePresent = true;
  EXPECT_EQ(RunDriveStep(session.Channel(), host, settings, &page, record), TpxChoice::NotRun);
  EXPECT_FALSE(record.drivePresent);
  EXPECT_EQ(record.descriptionLines, std::vector<std::string>{" - no Drive controller -"});
  EXPECT_EQ(record.driveSummary, "Drive controller:  not found");
  // The record now says that there is no drive, but the page keeps the last known one.
  EXPECT_EQ(page.Drive().firmwareId, 1392u);
  EXPECT_EQ(host.LogText(), "");
}

// ---- the comparison window ---------------------------------------------------------------------

TEST_F(DrivePageSim, CompareWithTheDrive) {
  Start();
  // Start marks the session as connected; this takes it back to test the dialog offline first.
  session.Connection().connected = false;
  CDialogTPDVergleich dialog(session, page);
  dialog.Open();
  EXPECT_FALSE(dialog.State().driveEnabled);
  EXPECT_EQ(dialog.State().file1Text, "*.tpd");
  dialog.SetDriveMode(true);
  EXPECT_FALSE(dialog.State().driveChecked) << "no drive mode without a connection";
  session.Connection().connected = true;
  session.Connection().driveSummary =
      "Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1 SW-Ver=3.08 PT-Ver=12 ";
  // Opened again so that the dialog takes up the new connection state and enables the drive box.
  dialog.Open();
  EXPECT_TRUE(dialog.State().driveEnabled);
  dialog.SetDriveMode(true);
  // Drive mode puts its own text into File 2 and locks the field, because the upload supplies that
  // file.
  EXPECT_EQ(dialog.State().file2Text, "< temporary file >");
  EXPECT_FALSE(dialog.State().file2Enabled);
  dialog.SetLocalTimeSource([] {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 9;
    t.tm_min = 5;
    return t;
  });
  // Entries go straight into the dialog's state, in the way the window's TakeEdits does it.
  dialog.Edit().file1Text = dir.File("in.tpd");
  dialog.Edit().tpxText = dir.File("drive.tpx");
  // These two filters are switched off, while the one for differences keeps its default. It is on,
  // as the options line of the report below shows.
  dialog.Edit().options.retainOnly = false;
  dialog.Edit().options.downloadOnly = false;
  WriteTpd({"1000;-1;7;X;1000"});
  // A link planted where the temporary file goes is replaced, never followed.
  dir.Write("victim", "keep");
  // If CompareNow wrote through the link, the text in victim would be lost. The folder is used as
  // a plain prefix, so it has to end with a separator.
  std::filesystem::create_symlink(dir.File("victim"), dialog.TemporaryFolder() + "_temp.tpd");
  dialog.CompareNow();
  EXPECT_EQ(dir.Read("victim"), "keep");
  // Saving is enabled once a comparison has succeeded. The checks below need its report, so the
  // test stops here otherwise.
  ASSERT_TRUE(dialog.State().saveEnabled) << dialog.State().output;
  EXPECT_EQ(dialog.State().output.rfind(
                "compared tpd files are \r\nFile_1: " + dir.File("in.tpd") +
                    "\r\nFile_2: connected Tarvo drive [ December 18. 2026, 09:05 ]\r\n        "
                    "Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1 SW-Ver=3.08 PT-Ver=12 "
                    "\r\nOptions: differences only,\r\n",
                0),
            0u)
      << dialog.State().output;
  EXPECT_TRUE(dialog.State().header.ends_with("File_1      Drive"));
  // The file holds 7 and was not downloaded, so the drive still has 0. That makes P1000 a
  // difference, which the report lists with both values.
  EXPECT_NE(dialog.State().output.find(
                "P1000 -  Par1000_0                            7           0           \r\n"),
            std::string::npos)
      << dialog.State().output;
  // Makes sure that there is a stage before back() reads it.
  ASSERT_TRUE(host.Progress().back().stages.size() >= 1);
  EXPECT_EQ(host.Progress().back().stages.back(), " Drive Parameter Upload");
  // Saved as it stands, CR LF and all, under the proposed name.
  host.QueueFile(dir.File("report.txt"));
  dialog.SaveToTextFile();
  // The proposal is the name of file 1 without its extension plus a suffix, so in.tpd gives
  // in_compared.txt. The queued answer then saves under report.txt instead.
  EXPECT_EQ(host.FileRequests().back().request.fileName, dir.File("in") + "_compared.txt");
  EXPECT_EQ(host.FileRequests().back().request.title, "Save output file as..");
  EXPECT_EQ(dir.Read("report.txt"), dialog.State().output);
  // A failed upload: nothing to compare.
  sim->AddFault(tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kDrop,
                                  .service = tarvo::sim::kAnyService,
                                  .count = 1,
                                  .skip = 4});
  dialog.CompareNow();
  // The failure text replaces the earlier report, the header is emptied and saving is disabled, so
  // the old result cannot be saved as if it were new.
  EXPECT_EQ(dialog.State().output,
            "Upload from drive controller to temporary file failed.\r\nNothing to compare.");
  EXPECT_FALSE(dialog.State().saveEnabled);
  EXPECT_TRUE(dialog.State().header.empty());
  // The second run, which fails, must leave the file alone as well.
  EXPECT_EQ(dir.Read("victim"), "keep");
  dialog.ClearOutput();
  EXPECT_TRUE(dialog.State().output.empty());
}
