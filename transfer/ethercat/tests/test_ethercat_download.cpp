// The page download and upload on the simulated master: object by object, by FTP with the
// check, the FTP decision and its questions, the bus and PLC steps and their failures.
#include <sys/stat.h>

#include "ethercat_fixture.h"
#include "test_support/ftp_servers.h"
#include "transfer/fieldbus/ecm_files.h"

using namespace ethercat_test;
using transfer::Answer;
using transfer::CEtherCatPage;

namespace {

// Two objects of different size, so the tests can check the byte order of a 2-byte and a 4-byte
// value: 0x07D0 must arrive as D0 07, and 0x00000A1B as 1B 0A 00 00.
const std::string kConfig =
    EcmText({{"0x2000:1", 2, "0x00000003", "0x07D0"}, {"0x1020:1", 4, "0x00000003", "0x00000A1B"}});

class Download : public EtherCatSim {
 protected:
  // Runs the download of the current file through the page and returns its result code. The
  // caller's message is overwritten in any case, also when the download leaves it empty.
  int Run(std::string* message = nullptr) {
    std::string m;
    const int rc = page->DownloadConfigurationFromPage(file, 0, m);
    if (message != nullptr) *message = m;
    return rc;
  }
  // Brings the page to the point where a download can start: simulation up, object-by-object mode,
  // no preview, file written, master found. Tests change settings after this call, since it sets
  // two of them itself.
  void Ready(const std::string& entry = "{}", int plcState = 2, bool manual = true,
             bool serial = false) {
    Start(entry, plcState, manual, serial);
    // A failed ASSERT inside Start returns from Start alone, so it has to be checked here before
    // page is used.
    if (HasFatalFailure()) return;
    settings.FbcPreferFTPDownload = 0;
    settings.ShowFbcContentBeforeDownload = false;
    file = Write("cfg.ecm", kConfig);
    // The page enables its download after a successful master check, so this step comes before any
    // Run().
    ASSERT_TRUE(page->CheckMaster());
  }
  std::string file;
};

}  // namespace

TEST_F(Download, ObjectByObjectWritesStoresAndReports) {
  Ready();
  settings.ShowFbcResultAfterDownload = true;
  settings.ShowFbcContentBeforeDownload = true;
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xD0, 0x07}));
  EXPECT_EQ(Value(0x1020, 1), (std::vector<uint8_t>{0x1B, 0x0A, 0, 0}));
  // One download loads the defaults once and stores once, however many objects it writes. The bus
  // is then left in state 15, RESET, because no start to PREOP was asked for.
  EXPECT_EQ(master->StoredCount(), 1);
  EXPECT_EQ(master->DefaultLoads(), 1);
  EXPECT_EQ(master->BusState(), 15);
  EXPECT_TRUE(Asked("Download successful."));
  EXPECT_EQ(page->View().downloadStatus.text, " Download done. ");
  EXPECT_EQ(page->View().downloadStatus.colour, transfer::kColourSuccess);
  for (const char* line :
       {"Reading FBC file", "Check EtherCAT operation = 2 = PRE-OPERATIONAL", "Stop EtherCAT, ok",
        "EtherCAT in RESET, ok.", "Load default configuration  (..please wait)",
        "Download ECM objects  (..please wait)", "Download done."}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  ASSERT_FALSE(host.Progress().empty());
  EXPECT_EQ(host.Progress().back().title, " EtherCAT Configuration Download");
  EXPECT_EQ(host.Progress().back().steps, 10);
  // The progress window must be closed and the session token given back, or the next job or the
  // monitor would find the session busy.
  EXPECT_TRUE(host.Progress().back().ended);
  EXPECT_FALSE(session->Token().IsHeld());
}

TEST_F(Download, BlanksAroundTheValuesOfAnObjectAreToldAndTheValueArrives) {
  Ready();
  file = Write("blanks.ecm",
               "<EMX-2-Download>\r\n<EcmObj><idx> 0x2000:1</idx><Size>2</Size>"
               "<Attribute> 0x00000003</Attribute><Name>n</Name><Data>\n 0x1234\n</Data>"
               "</EcmObj>\r\n</EMX-2-Download>\r\n");
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0x34, 0x12}));
  for (const char* element : {"idx", "Attribute", "Data"}) {
    EXPECT_TRUE(Logged("warning: blanks around the " + std::string(element) +
                       " of object 0x2000:1 ignored."))
        << element;
  }
}

TEST_F(Download, UnreadableFileAndDeclinedPreview) {
  Ready();
  file = Write("bad.ecm", "not a configuration");
  EXPECT_NE(Run(), 0);
  EXPECT_TRUE(Logged("error reading file "));
  EXPECT_EQ(page->View().downloadStatus.text, "error reading file");

  // Keeps a copy of the rows offered in the preview and then declines them. The page gets a
  // pointer to this local object, so it has to live until the last Run() of the test.
  struct Cancelling : transfer::ethercat::IRowSelector {
    transfer::ethercat::RowSelection seen;
    bool SelectRows(const transfer::ethercat::RowSelection& s) override {
      seen = s;
      return false;
    }
  } selector;
  page->SetRowSelector(&selector);
  settings.ShowFbcContentBeforeDownload = true;
  file = Write("cfg.ecm", kConfig);
  // A declined preview is a cancel, result 1, and it comes before anything is stored in the
  // master.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(selector.seen.title, " configuration download - master objects");
  ASSERT_EQ(selector.seen.rows.size(), 2u);
  // The value is shown as written in the file, "0x07D0", and not converted to decimal.
  EXPECT_EQ(selector.seen.rows[0], (std::vector<std::string>{"2000", "1", "rw", "n", "0x07D0"}));
  EXPECT_EQ(selector.seen.columns[4].heading, "Value");
  EXPECT_EQ(selector.seen.columns[4].width, 340);
  EXPECT_TRUE(Logged("canceled by user"));
  EXPECT_EQ(master->StoredCount(), 0);
}

TEST_F(Download, OperationalBusAsksBeforeItIsStopped) {
  Ready(R"({"busState": "OPERATIONAL"})");
  // Refusing the question must leave the bus as it was: the result is 1 and the state stays 8,
  // OPERATIONAL. With Yes the same download runs through and ends in RESET.
  host.QueueAnswer(Answer::No);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(
      Asked("Fieldbus EtherCAT is OPERATIONAL !\r\nDownload needs to stop the bus.\r\n"
            "Do you really want to stop the bus ?"));
  EXPECT_EQ(master->BusState(), 8);
  host.QueueAnswer(Answer::Yes);
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(master->BusState(), 15);
  settings.DontAskUserToConfirmBusReset = true;
  const size_t asked = host.Messages().size();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.Messages().size(), asked);
}

// Each case makes the bus step fail in one way and expects its own result code, with the same text
// in the returned message and in the log.
TEST_F(Download, BusFailures) {
  struct Case {
    const char* entry;
    bool preop;
    int result;
    const char* text;
  };
  // "bus-stuck" appears twice to reach -123 from both sides. From the default state the stop times
  // out; from RESET there is nothing left to stop, so the start to PREOP is what times out. The
  // code is the same and the text tells them apart.
  const Case cases[] = {
      {R"({"faults": [{"kind": "bus-stuck"}]})", false, -123, "Timeout stopping the bus."},
      {R"({"busState": "RESET", "faults": [{"kind": "bus-stuck"}]})", true, -123,
       "Timeout starting the bus."},
      {R"({"faults": [{"kind": "bus-fatal"}]})", true, -124,
       "Fatal error on bus, cfg doesn't fit."},
      {R"({"faults": [{"kind": "bus-refuse"}]})", false, -44, "Stop EtherCAT failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Each case needs its own simulation and an empty host. Otherwise Logged() and Asked() would
    // also find lines of earlier cases, and unused answers would carry over.
    TearDown();
    host = PumpHost{};
    Ready(c.entry);
    settings.StartToPreopAfterFbcDownload = c.preop;
    std::string message;
    EXPECT_EQ(Run(&message), c.result) << host.LogText();
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    EXPECT_TRUE(Logged(std::string("error : ") + c.text));
    EXPECT_EQ(page->View().downloadStatus.text, " Download failed. ");
  }
}

// With the setting on, the download goes one step further than RESET and waits until the bus
// reports state 2, PREOP.
TEST_F(Download, StartToPreopReachesPreoperational) {
  Ready();
  settings.StartToPreopAfterFbcDownload = true;
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_EQ(master->BusState(), 2);
  EXPECT_TRUE(Logged("EtherCAT in PREOP, ok."));
}

// plcBefore and plcAfter are PLC states, where 2 is running and 4 is stopped. The table pairs the
// start mode with the state found before the download.
TEST_F(Download, PlcStopAndStartFollowTheSettings) {
  struct Case {
    int startMode;
    int plcBefore;
    bool stopFirst;
    int plcAfter;
  };
  // Mode 0 leaves a stopped PLC stopped (2 becomes 4). Mode 1 starts it even if it was stopped
  // before (4 becomes 2 in the last case). Modes 3 and 4 bring back what was there: 2 ends as 2,
  // and 4 ends as 4.
  const Case cases[] = {
      {0, 2, true, 4}, {1, 2, true, 2}, {2, 2, true, 2}, {3, 2, true, 2},
      {4, 2, true, 2}, {3, 4, true, 4}, {4, 4, true, 4}, {1, 4, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.startMode) + " from " + std::to_string(c.plcBefore));
    TearDown();
    host = PumpHost{};
    Ready("{}", c.plcBefore);
    settings.StopPlcBeforeDownload = c.stopFirst;
    settings.StartPlcAfterDownload = c.startMode;
    EXPECT_EQ(Run(), 0) << host.LogText();
    EXPECT_EQ(sim->WithPlc([](auto& plc) { return plc.State(); }), c.plcAfter);
  }
}

// ---- FTP ------------------------------------------------------------------------------------

namespace {

class FtpDownload : public Download {
 protected:
  // A real FTP server whose folder is the module's FTP folder.
  void ReadyWithServer(bool serve = true) {
    root = dir.File("ftp");
    std::filesystem::create_directories(root);
    server.Stop();
    if (serve) {
      ASSERT_TRUE(server.Start(fieldbusDir.Path(), root));
    }
    Ready(R"({"ftpFolder": ")" + root + R"("})", 2, false);
    settings.FtpConfigUser = "anonymous";
    settings.FtpConfigPassword = "guest-word";
    settings.FtpConfigPort = serve ? server.Port() : 1;
    settings.FbcPreferFTPDownload = 1;
  }
  tarvo_test::TempFolder fieldbusDir;
  tarvo_test::VsftpdServer server;
  std::string root;
};

}  // namespace

TEST_F(FtpDownload, ByFtpWithTheCheckBecomesTheModulesConfiguration) {
  ReadyWithServer();
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_TRUE(std::filesystem::exists(root + "/ECM_CFG.ECT"));
  // The file was sent as a whole, yet the object has its value and the store count is 1: the
  // master has taken the configuration over from its FTP folder.
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xD0, 0x07}));
  EXPECT_EQ(master->StoredCount(), 1);
  for (const char* line :
       {"Creating temporary FBC Bin file for FTP download:", "Download ECM config file by FTP",
        "Upload ECM config file by FTP", " = no differences."}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  // Neither a silent fall back to single objects nor the FTP password may show up in the log.
  EXPECT_FALSE(Logged("Download ECM objects"));
  EXPECT_EQ(host.LogText().find("guest-word"), std::string::npos);
}

// After a failed transfer the setting decides: with "again" the objects follow without a question,
// otherwise the user is asked, and No ends the job with result 1 and nothing stored.
TEST_F(FtpDownload, FailedFtpOffersTheObjects) {
  struct Case {
    bool again;
    Answer answer;
    int result;
    bool byObjects;
  };
  // In the first case the queued Cancel must stay unused. If the question were asked after all,
  // the download would be given up and result 0 would not be reached.
  const Case cases[] = {{true, Answer::Cancel, 0, true},
                        {false, Answer::Yes, 0, true},
                        {false, Answer::No, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.again);
    TearDown();
    host = PumpHost{};
    ReadyWithServer(false);
    settings.FbcDownloadAgainByObjects = c.again;
    host.QueueAnswer(c.answer);
    EXPECT_EQ(Run(), c.result) << host.LogText();
    EXPECT_TRUE(Logged("writing ECM config file."));
    // Compared with the expected flag instead of just tested for true, so a line that should be
    // absent fails the case as well.
    EXPECT_EQ(Logged("Download ECM objects"), c.byObjects);
    EXPECT_EQ(Logged("INI file option: download again object by object.."), c.again);
    EXPECT_EQ(Asked("FTP download failed !\r\n\r\nDo you want to download objects step by step ?"),
              !c.again);
    EXPECT_EQ(master->StoredCount(), c.byObjects ? 1 : 0);
  }
}

TEST_F(FtpDownload, FailedCheckOffersTheObjects) {
  // The module's copy differs from the file sent (a line end changed on the way): the check
  // sees it even though every object of the sent file is still found.
  for (bool again : {true, false}) {
    SCOPED_TRACE(again);
    TearDown();
    host = PumpHost{};
    ReadyWithServer();
    file = Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x00012710"}}));
    bool damaged = false;
    host.onPump = [&] {
      if (damaged || !Logged("Upload ECM config file by FTP")) return;
      std::ofstream(root + "/ECM_CFG.ECT", std::ios::app | std::ios::binary) << "\r\n";
      damaged = true;
    };
    settings.FbcDownloadAgainByObjects = again;
    host.QueueAnswer(Answer::Yes);
    EXPECT_EQ(Run(), 0) << host.LogText();
    host.onPump = nullptr;
    EXPECT_TRUE(Logged(" = differences!"));
    EXPECT_TRUE(
        Logged("The configuration fetched back (60 bytes) differs from the one sent (58 "
               "bytes) from byte 58 on."))
        << host.LogText();
    EXPECT_TRUE(Logged("error #1 comparing ECM config upload to download.."));
    EXPECT_EQ(Asked("FTP download check failed !\r\n\r\nDo you want to download objects step "
                    "by step ?"),
              !again);
    EXPECT_TRUE(Logged("Download ECM objects"));
    EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0x10, 0x27}));
  }
}

// The check compares what was sent (the binary file) with what came back: an object of 3
// bytes given as "0A" and a locked object, which the binary file leaves out, pass it.
TEST_F(FtpDownload, TheCheckComparesTheFileSent) {
  ReadyWithServer();
  const std::string definitions =
      Write("defs.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x03E8"},
                                 {"0x2015:1", 3, "0x00000003", "000000"},
                                 {"0x2016:1", 2, "0x00000003", "0x0000"}}));
  settings.EcmDefinitionFile = definitions;
  file = Write("cfg.ecm", EcmText({{"0x2000:1", 2, "0x00000003", "0x07D0"},
                                   {"0x2015:1", 3, "0x00000003", "0A"},
                                   {"0x2016:1", 2, "0x10000003", "0x1234"}}));
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_TRUE(Logged(" = no differences.")) << host.LogText();
  EXPECT_EQ(Value(0x2015, 1), (std::vector<uint8_t>{0x0A, 0x00, 0x00}));
}

// A private temporary folder that someone else made (and anyone may write) is refused:
// nothing is written below it, and the FTP step fails with the reason.
TEST_F(FtpDownload, ATemporaryFolderOthersCouldTakeIsRefused) {
  const std::string tmp = dir.MakeFolder("shared-tmp");
  const std::string taken = tmp + "transfer-" + std::to_string(::geteuid());
  std::filesystem::create_directory(taken);
  ::chmod(taken.c_str(), 0777);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(taken.c_str(), 4242, 4242), 0);
  }
  settings = CGlobalSettings{EnvIn(dir, {{"TMPDIR", tmp}})};
  ReadyWithServer();
  page->SetTemporaryFolder("");
  host.QueueAnswer(Answer::No);
  EXPECT_EQ(Run(), 1) << host.LogText();
  EXPECT_TRUE(Logged("The temporary folder " + taken)) << host.LogText();
  EXPECT_TRUE(Logged("error #-12 writing ECM config file."));
  EXPECT_TRUE(std::filesystem::is_empty(taken));
  EXPECT_FALSE(std::filesystem::exists(root + "/ECM_CFG.ECT"));
}

// Three things are weighed: the preference (0 objects, 1 FTP, 2 ask), whether the module address
// is usable, and whether the link is TCP/IP. A null text in the table means that nothing is
// checked for it.
TEST_F(FtpDownload, TheDecisionFollowsSettingAddressAndLink) {
  struct Case {
    int prefer;
    const char* address;
    bool tcp;
    std::vector<Answer> answers;
    int result;
    bool ftp;
    const char* logged;
    const char* asked;
  };
  // With preference 2 a usable address leads to the choice between FTP and objects, and an
  // unusable one to the question whether the slow way is acceptable. With 1 the objects are taken
  // without asking and the reason is logged. With 0 a bad address is no obstacle and is not
  // mentioned, but a link that is not TCP/IP is still logged.
  const Case cases[] = {
      {2,
       "127.0.0.1",
       true,
       {Answer::Yes},
       0,
       true,
       nullptr,
       "Download via FTP (or object by object) ?"},
      {2,
       "127.0.0.1",
       true,
       {Answer::No},
       0,
       false,
       nullptr,
       "Download via FTP (or object by object) ?"},
      {2, "127.0.0.1", true, {Answer::Cancel}, 1, false, "canceled by user", nullptr},
      {2,
       "0.0.0.0",
       true,
       {Answer::Ok},
       0,
       false,
       "invalid IPv4 address -> no FTP download.",
       "Download via FTP not possible. \r\nDownload slowly object by object ?"},
      {2, "300.1.1.1", true, {Answer::Cancel}, 1, false, "canceled by user", nullptr},
      {1, "bad", true, {}, 0, false, "invalid IPv4 address -> no FTP download.", nullptr},
      {0, "bad", true, {}, 0, false, nullptr, nullptr},
      {1, "127.0.0.1", false, {}, 0, false, "not connected by TCP/IP -> no FTP download.", nullptr},
      {0, "127.0.0.1", false, {}, 0, false, "not connected by TCP/IP -> no FTP download.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.prefer) + " " + c.address + (c.tcp ? " tcp" : " serial"));
    TearDown();
    host = PumpHost{};
    ReadyWithServer();
    settings.FbcPreferFTPDownload = c.prefer;
    // Set after ReadyWithServer(), because the master check in there fills in the address read
    // from the module.
    page->SetModuleAddress(c.address);
    // Just the connection's path text changes to a serial one. That is enough for the decision,
    // while the simulated session goes on working for the object download.
    if (!c.tcp) session->Connection().path = "PLC:-c /dev/ttyS0 -b 38400:SERCOMM.DLL";
    for (Answer a : c.answers) host.QueueAnswer(a);
    EXPECT_EQ(Run(), c.result) << host.LogText();
    EXPECT_EQ(Logged("Download ECM config file by FTP"), c.ftp);
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged(c.logged));
    }
    if (c.asked != nullptr) {
      EXPECT_TRUE(Asked(c.asked));
    }
    if (c.prefer == 0) {
      EXPECT_FALSE(Logged("invalid IPv4 address"));
    }
  }
}

TEST_F(FtpDownload, AnOldTemporaryFileIsReplacedAndAFailedWriteFailsTheFtpStep) {
  ReadyWithServer();
  // A file left by an earlier run must not stop the job or be sent in place of the new one. The
  // temporary file is still there after the download, so its content can be read back.
  dir.Write("_temp_.ect", "stale");
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_NE(dir.Read("_temp_.ect"), "stale");
  // A temporary folder that cannot be written: the FTP step fails with -12 and the objects
  // are offered.
  page->SetTemporaryFolder(dir.File("missing/"));
  // With No the job ends with 1, as after a failed transfer: a file that could not be written is
  // handled like any other failure of the FTP step.
  host.QueueAnswer(Answer::No);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Logged("error #-12 writing ECM config file."));
}

// ---- the PLC restart wait -------------------------------------------------------------------

TEST_F(Download, RestartWaitTimesOutAfterItsLimitAndEndsOnCancel) {
  // The PLC is stopped from the start and mode 1 demands a start, so each Run() below has to enter
  // the wait.
  Ready("{}", 4);
  settings.StartPlcAfterDownload = 1;
  // A PLC that never reports running.
  page->SetPlcStateSource([] { return 4; });
  // Zero and negative limits fall back to 5 seconds, while 7 is used as given. Without the fall
  // back such a limit would end the wait at once.
  for (int limit : {0, -3, 7}) {
    SCOPED_TRACE(limit);
    settings.TimeOutRestartPlc_sec = limit;
    const auto before = clock.Elapsed();
    std::string message;
    EXPECT_EQ(Run(&message), transfer::ethercat::kResultPlc);
    EXPECT_NE(message.find("Timeout (re)starting the PLC."), std::string::npos);
    // The cast cuts to whole seconds, so the wait may end up to the poll interval late; the upper
    // bound leaves two seconds for that and for the rest of the download.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(clock.Elapsed() - before);
    const int expected = limit <= 0 ? 5 : limit;
    EXPECT_GE(waited.count(), expected);
    EXPECT_LT(waited.count(), expected + 2);
  }
  // Cancel during the wait.
  int calls = 0;
  // The abort is requested from inside the third state reading, so it arrives while the job is
  // running. The limit is still 7 seconds from the last loop pass, and the result must be 1 and
  // not the timeout's kResultPlc.
  page->SetPlcStateSource([&] {
    if (++calls == 3) host.AbortProgressAtStep(1);
    return 4;
  });
  std::string message;
  EXPECT_EQ(Run(&message), 1);
  EXPECT_NE(message.find("aborted by user."), std::string::npos);
  EXPECT_TRUE(Logged("error : Restart PLC was aborted by user."));
}

TEST_F(Download, CancelEndsTheObjectDownloadAndIsToldOnce) {
  Ready();
  // Step 8 of the ten steps is reached before the configuration is stored, so a cancel there
  // leaves the store count at 0.
  host.AbortProgressAtStep(8);
  std::string message;
  EXPECT_EQ(Run(&message), 1) << host.LogText();
  // Tested for equality and not with find, so a message that was added twice on the way out would
  // fail here.
  EXPECT_EQ(message, "aborted by user.");
  EXPECT_EQ(master->StoredCount(), 0);
  EXPECT_EQ(page->View().downloadStatus.text, " Download failed. ");
  // The cancel path has to release the session token and the master's lock byte just as a finished
  // download does.
  EXPECT_FALSE(session->Token().IsHeld());
  EXPECT_EQ(master->LockByte(2), 0);
  // A press while no job runs closes the window.
  transfer::ethercat::EcmJob job;
  // The job was never started, so Cancel() answers true and leaves no "aborted" message in it.
  transfer::ethercat::CEcmProgressJob idle(job);
  EXPECT_TRUE(idle.Cancel());
  EXPECT_TRUE(job.message.empty());
}

TEST_F(Download, OverTheSerialLineTheObjectsGoOneByOne) {
  Ready("{}", 2, true, true);
  settings.FbcPreferFTPDownload = 1;
  // The address is a valid one, so it cannot be the reason for refusing FTP; what is left is the
  // serial link.
  ASSERT_EQ(page->ModuleAddress(), "127.0.0.1");
  EXPECT_EQ(Run(), 0) << host.LogText();
  EXPECT_TRUE(Logged("not connected by TCP/IP -> no FTP download."));
  EXPECT_TRUE(Logged("Download ECM objects"));
  EXPECT_EQ(Value(0x2000, 1), (std::vector<uint8_t>{0xD0, 0x07}));
}

TEST_F(Download, ABusStateThatCannotBeReadInTheWaitEndsWith122) {
  // The stuck bus keeps the download in its wait for the stop, which gives the hook below time to
  // act.
  Ready(R"({"faults": [{"kind": "bus-stuck"}]})");
  bool struck = false;
  // Runs while the host pumps during the job. Once the last progress step seen is 3, it makes the
  // simulation drop traffic for good; struck ensures that the fault is added once.
  host.onPump = [&] {
    const auto& p = host.Progress();
    if (struck || p.empty() || p.back().steps_seen.empty() ||
        p.back().steps_seen.back().first != 3) {
      return;
    }
    struck = true;
    tarvo::sim::Fault drop;
    drop.kind = tarvo::sim::FaultKind::kDrop;
    drop.count = tarvo::sim::kForever;
    sim->AddFault(drop);
  };
  std::string message;
  // An unreadable state is reported as such and not as the timeout -123 that the stuck bus alone
  // would give.
  EXPECT_EQ(Run(&message), transfer::ethercat::kResultBusUnreadable) << host.LogText();
  EXPECT_TRUE(struck);
  EXPECT_EQ(message, "Unable to check EtherCAT operation mode.");
}
