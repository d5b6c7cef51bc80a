// tarvoctl's fieldbus commands, run as the program: files, the simulated master, vsftpd.
#include <cstdio>
#include <thread>

#include "channel_fixture.h"
#include "ftp_servers.h"
#include "test_support/sanitizer.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl.h"
#include "transfer/settings/global_settings.h"

namespace {

using namespace fieldbus_test;

using tarvo_test::CmdRun;

// The whole command line is one string that Words splits into arguments, so callers put single
// quotes around paths and around a comment that contains a space.
CmdRun Tarvoctl(const std::string& arguments) {
  return tarvo_test::RunTarvoctlJoined(tarvo_test::Words(arguments));
}

TEST(TarvoctlEcm, ListsAndConvertsFiles) {
  TempDir dir;
  WriteText(dir / "defs.ecm", "<EMX-2-Download/>");
  WriteText(dir / "t.ini", "[General]\r\nEcmDefinitionFile=" + (dir / "defs.ecm") + "\r\n");
  const std::string ini = " --ini '" + (dir / "t.ini") + "'";
  const CmdRun xml =
      Tarvoctl("ecm '" + DataFile("sample.ecm") + "'" + ini + " --to '" + (dir / "out.ect") + "'");
  ASSERT_EQ(xml.exitCode, 0) << xml.out;
  // Only the first output line is compared in full. The object lines are searched for one by one,
  // with a leading newline that ties the match to the start of a line.
  EXPECT_EQ(xml.out.substr(0, xml.out.find('\n')), "0\t0\t0\t0\t9");
  EXPECT_NE(xml.out.find("\n0x2001:0\t3\t0x08000002\tThree bytes\t0A\n"), std::string::npos);
  EXPECT_EQ(ReadText(dir / "out.ect"), ReadText(DataFile("sample.ect")));

  // The file written by the first run is the input here, which is why the exit code above is
  // asserted: without out.ect the rest would fail for the wrong reason.
  const CmdRun binary = Tarvoctl("ecm '" + (dir / "out.ect") + "'" + ini + " --to '" +
                                 (dir / "back.xml") + "' --comment 'from tarvoctl'");
  ASSERT_EQ(binary.exitCode, 0) << binary.out;
  EXPECT_EQ(binary.out.substr(0, binary.out.find('\n')), "0\t0\t0\t0\t5");
  EXPECT_NE(ReadText(dir / "back.xml").find("<FileInfo>from tarvoctl</FileInfo>"),
            std::string::npos);

  // Three bad inputs share the exit code 2: a file that begins with ECMC but holds no usable
  // configuration, a path that does not exist, and no path at all.
  WriteText(dir / "bad.ect", "ECMC and not much more");
  EXPECT_EQ(Tarvoctl("ecm '" + (dir / "bad.ect") + "'" + ini).exitCode, 2);
  EXPECT_EQ(Tarvoctl("ecm '" + (dir / "none.ecm") + "'" + ini).exitCode, 2);
  EXPECT_EQ(Tarvoctl("ecm").exitCode, 2);
  // A conversion that cannot be written failed; 2 stays for a bad command line.
  EXPECT_EQ(
      Tarvoctl("ecm '" + (dir / "out.ect") + "'" + ini + " --to '" + (dir / "none/x.ecm") + "'")
          .exitCode,
      1);
}

class TarvoctlMaster : public MasterSim {};

TEST_F(TarvoctlMaster, ReadsAndWritesObjectsOfTheSlot) {
  Start(R"({"slot": 1})");
  Put(0x2100, 1, {5});
  Put(0x2100, 2, {0, 0, 0, 0});
  cmd_.reset();  // the program brings its own channel; the simulator serves one client
  pcos_->CloseChannel();
  pcos_.reset();
  const std::string path = "-c '" + tarvo_test::SimPath(sim_->Port()) + "' ";
  // One readable object and two failing ones go into a single call. Each must still get its own
  // output line, and one failure is enough for the exit code 1. Indexes are accepted with and
  // without the 0x prefix.
  const CmdRun read = Tarvoctl(path + "master-read --slot H 0x2100:1 2100:9 0x2999:0");
  EXPECT_EQ(read.exitCode, 1) << read.out;
  EXPECT_NE(read.out.find("0x2100:1 = 0x05 (1 bytes)\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("2100:9 = SUBINDEX NOT AVAILABLE\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("0x2999:0 = OBJECT NOT AVAILABLE\n"), std::string::npos) << read.out;

  const CmdRun write = Tarvoctl(path + "master-write --slot 2 0x2100:2:4=0x11223344");
  EXPECT_EQ(write.exitCode, 0) << write.out;
  EXPECT_NE(write.out.find("Written: 1 objects from total 1."), std::string::npos) << write.out;
  // The value is stored with its least significant byte first, so 0x11223344 becomes 44 33 22 11.
  EXPECT_EQ(master_->Object(0x2100, 2), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  // The lock byte must be 0 after the program has ended, so that no lock outlives the write.
  EXPECT_EQ(master_->LockByte(2), 0);
  // This write gives neither a slot nor the third field after the subindex, and is refused as a
  // bad command line with 2 instead of failing with 1.
  EXPECT_EQ(Tarvoctl(path + "master-write 0x2100:2=1").exitCode, 2);
}

TEST(TarvoctlFtp, PutAndGetOnVsftpdWithTheAccountOfTheSettingsFile) {
  TempDir dir;
  const std::string root = dir / "root";
  std::filesystem::create_directories(root);
  VsftpdServer server;
  ASSERT_TRUE(server.Start(dir.Path(), root));
  WriteText(dir / "t.ini",
            "[General]\r\nFtpConfigUser=anonymous\r\nFtpConfigPassword=hidden-pw\r\n"
            "FtpConfigPort=" +
                std::to_string(server.Port()) + "\r\n");
  WriteText(dir / "cfg.ect", "ECMC configuration bytes");
  const std::string ini = " --ini '" + (dir / "t.ini") + "'";
  const CmdRun put = Tarvoctl("ftp-put '" + (dir / "cfg.ect") + "' 127.0.0.1" + ini);
  ASSERT_EQ(put.exitCode, 0) << put.out;
  EXPECT_NE(put.out.find(">> USER anonymous"), std::string::npos);
  // The remote name is fixed: the local cfg.ect arrives on the server as ECM_CFG.ECT, and the
  // later ftp-get names no remote file either.
  EXPECT_NE(put.out.find(">> STOR ECM_CFG.ECT"), std::string::npos);
  // The output echoes the FTP commands, so the password from the ini file must be absent from all
  // of it.
  EXPECT_EQ(put.out.find("hidden-pw"), std::string::npos);
  EXPECT_EQ(ReadText(root + "/ECM_CFG.ECT"), "ECMC configuration bytes");
  const CmdRun get = Tarvoctl("ftp-get 127.0.0.1 '" + (dir / "back.ect") + "'" + ini);
  ASSERT_EQ(get.exitCode, 0) << get.out;
  EXPECT_EQ(ReadText(dir / "back.ect"), "ECMC configuration bytes");
  const CmdRun bad = Tarvoctl("ftp-get 224.0.0.1 '" + (dir / "x.ect") + "'" + ini);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("invalid IPv4Address: 224.0.0.1"), std::string::npos);
  EXPECT_NE(bad.out.find("error #-5 uploading ECM config.."), std::string::npos);
}

// A greeting that would retitle, clear and colour the terminal is echoed with its control
// characters shown.
TEST(TarvoctlFtp, GreetingReachesTheTerminalWithItsControlCharactersShown) {
  TempDir dir;
  const std::string root = dir / "root";
  std::filesystem::create_directories(root);
  // The file is placed in the server's root directly, since this test only downloads.
  WriteText(root + "/ECM_CFG.ECT", "ECMC");
  VsftpdServer server;
  ASSERT_TRUE(server.Start(dir.Path(), root, "\x1b]0;owned\x07\x1b[2J\x1b[31mred"));
  WriteText(dir / "t.ini", "[General]\r\nFtpConfigUser=anonymous\r\nFtpConfigPort=" +
                               std::to_string(server.Port()) + "\r\n");
  const CmdRun get =
      Tarvoctl("ftp-get 127.0.0.1 '" + (dir / "back.ect") + "' --ini '" + (dir / "t.ini") + "'");
  ASSERT_EQ(get.exitCode, 0) << get.out;
  // The doubled backslashes search for printable text, the four characters \x1B in place of the
  // single escape byte. The two checks after it make sure that no raw escape or bell byte is left
  // anywhere in the output.
  EXPECT_NE(get.out.find("\\x1B]0;owned\\x07\\x1B[2J\\x1B[31mred"), std::string::npos) << get.out;
  EXPECT_EQ(get.out.find('\x1b'), std::string::npos) << "raw escape on the terminal";
  EXPECT_EQ(get.out.find('\x07'), std::string::npos);
}

}  // namespace

namespace {

// Ctrl+C while the job waits: for a connection nobody accepts, and for a reply that does not
// come. Either way the job reports "cancelled" and leaves no file.
TEST(TarvoctlFtp, AnInterruptCancelsTheJobWhereverItWaits) {
  if (!tarvo_test::kFirstSignalArrives) GTEST_SKIP() << "signals are deferred by the sanitizer";
  struct Case {
    const char* what;
    bool greets;
    // The interrupt is sent once this text has appeared, because it shows that the job has reached
    // the wait under test.
    const char* waitFor;
    const char* logged;
  };
  const Case cases[] = {
      {"connect nobody answers", false, "please wait ...", "FATAL: connect aborted by user."},
      {"a greeting, then silence", true, ">> USER", "FATAL: aborted by user."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    uint16_t port = 0;
    const int listener = ListenLoopback(port, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;  // fill the backlog: further connections stay unanswered
    int greeted = -1;          // the connection that got the greeting, held open
    // A failed ASSERT returns from the test at once, and destroying a std::thread that is still
    // joinable ends the process, so the destructor joins. It is declared after greeted, hence
    // destroyed first, and the thread never writes to a variable that is gone.
    struct Joined {
      std::thread thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } server;
    if (c.greets) {
      server.thread = std::thread([listener, &greeted] {
        // Polling first limits the thread to ten seconds when no client connects; a bare accept
        // would block for good, and the join with it.
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return;
        greeted = ::accept(listener, nullptr, nullptr);
        // The greeting is 11 bytes, nine characters plus CR and LF. Nothing is sent after it, so
        // the client's USER command stays unanswered. MSG_NOSIGNAL turns a closed connection into
        // an error return instead of a SIGPIPE that would end the test.
        if (greeted >= 0) ::send(greeted, "220 ready\r\n", 11, MSG_NOSIGNAL);
      });
    } else {
      fillers = tarvo_test::FillBacklog(port, 4);
    }
    WriteText(dir / "t.ini", "[General]\r\nFtpConfigPort=" + std::to_string(port) + "\r\n");
    // The program is started as a child here because the signal has to reach it while it runs.
    // TARVO_BUILD_DIR must be set, since std::string cannot be built from a null pointer.
    const std::string program = std::string(std::getenv("TARVO_BUILD_DIR")) + "/bin/tarvoctl";
    const std::string ini = dir / "t.ini";
    tarvo_test::Child child;
    tarvo_test::RunOptions options;
    options.stderrToStdout = true;
    const std::string local = dir / "x.ect";
    ASSERT_TRUE(child.Start(program, {"ftp-get", "127.0.0.1", local, "--ini", ini}, options));
    std::string text;
    // Up to 200 reads of 10 ms allow about two seconds for the text to appear. If it does not, the
    // signal is sent anyway and the checks below print what was received.
    for (int i = 0; i < 200 && text.find(c.waitFor) == std::string::npos; ++i) {
      text += child.ReadSome(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(child.Signal(SIGINT));
    EXPECT_EQ(child.Wait(), 1) << "ends by itself with the exit code 1";
    text += child.ReadToEnd(std::chrono::seconds(5));
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    EXPECT_NE(text.find("\ncancelled\n"), std::string::npos) << text;
    // A cancel must not also be reported as a numbered error.
    EXPECT_EQ(text.find("error #"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(local));
    // The join comes before greeted is read, because the thread writes it without any other
    // synchronisation.
    if (server.thread.joinable()) server.thread.join();
    if (greeted >= 0) ::close(greeted);
    for (int f : fillers) ::close(f);
    ::close(listener);
  }
}

TEST(FtpAccountSettings, ReadFromEitherFileAndNeverWritten) {
  CGlobalSettings settings;
  EXPECT_EQ(settings.FtpConfigUser, "QX_EtherCAT");
  EXPECT_EQ(settings.FtpConfigPort, 21);
  const std::string before = settings.ComposeText(false);
  settings.ReadText("[General]\r\nFtpConfigUser=me\r\nFtpConfigPort=2121\r\n", false);
  // This second text names only the password, so the user and port read before must keep their
  // values.
  settings.ReadText("[General]\r\nFtpConfigPassword=pw 2\r\n", true);
  EXPECT_EQ(settings.FtpConfigUser, "me");
  EXPECT_EQ(settings.FtpConfigPassword, "pw 2");
  EXPECT_EQ(settings.FtpConfigPort, 2121);
  for (bool user : {false, true}) {
    const std::string text = settings.ComposeText(user);
    EXPECT_EQ(text.find("FtpConfig"), std::string::npos);
    EXPECT_EQ(text.find("pw 2"), std::string::npos);
  }
  // A new object composes the same text as the first did before its reads, so those reads left
  // nothing behind that another object picks up.
  EXPECT_EQ(CGlobalSettings().ComposeText(false), before);
}

}  // namespace
