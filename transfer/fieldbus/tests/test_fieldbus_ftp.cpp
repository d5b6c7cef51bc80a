// The FTP client: the reply parser and the address rules, a scripted peer for what real
// servers will not show, vsftpd and pyftpdlib for the real dialogue.
#include <cerrno>
#include <functional>

#include "ftp_peer.h"
#include "transfer/fieldbus/ftp_client.h"

namespace {

using namespace transfer::fieldbus;
using namespace fieldbus_test;

// Checks the client at three depths. Parser, address and error-text checks call single functions
// with literal input. Scripted tests go through one helper that runs a whole job against an
// in-process peer and returns result, log, received commands and stored bytes, so one table can
// compare many broken dialogues. The server tests share a fixture that runs the same job entry
// point against real daemons and compares files on disk. Nearly all job tests judge both the
// numeric result and the log text, because several failures share a number.
TEST(FtpReplies, ParserQueuesCodesAndReadsThePassiveAddress) {
  struct Case {
    // Each string goes in through its own Feed call, so {"33", "1 Password\r\n"} shows that a code
    // split between two receives still parses as 331.
    std::vector<std::string> pieces;
    // Codes in order of arrival, with 0 for an unused slot. The continuation line "220-Welcome"
    // counts as a code of its own, hence 220 twice. CR LF, a lone LF and a lone CR each end a
    // line, and a fifth code, 204, is dropped when four are waiting. A leading space, a letter
    // within the code or a line that is too short yields nothing.
    std::array<int, 4> queue;
    // A malformed address, such as an octet of 300 or five numbers instead of six, leaves this
    // false although the 227 itself is still queued.
    bool passive;
  };
  const Case cases[] = {
      {{"220-Welcome\r\n220 ready\r\n"}, {220, 220, 0, 0}, false},
      {{"33", "1 Password\r\n"}, {331, 0, 0, 0}, false},
      {{"227 Entering Passive Mode (10,0,0,5,4,1)\r\n"}, {227, 0, 0, 0}, true},
      {{"227 Entering Passive Mode (10,0,0,300,4,1)\r\n"}, {227, 0, 0, 0}, false},
      {{"227 Entering Passive Mode (10,0,0,5,4)\r\n"}, {227, 0, 0, 0}, false},
      {{"227 no numbers\r\n"}, {227, 0, 0, 0}, false},
      {{"200 a\r\n201 b\n202 c\r203 d\r\n204 e\r\n"}, {200, 201, 202, 203}, false},
      {{" 220 x\r\n22x\r\n2\r\n"}, {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    CFtpReplyParser p;
    for (const auto& piece : c.pieces) p.Feed(piece.data(), piece.size());
    EXPECT_EQ(p.Queue(), c.queue) << c.pieces[0];
    EXPECT_EQ(p.HasPassive(), c.passive) << c.pieces[0];
  }
  CFtpReplyParser p;
  const std::string pasv = "227 Entering Passive Mode (10,0,0,5,4,1)\r\n";
  p.Feed(pasv.data(), pasv.size());
  EXPECT_EQ(p.PassiveHost(), 0x0A000005u);
  EXPECT_EQ(p.PassivePort(), 1025);
  // Take removes the code it finds, so the single 227 satisfies one wait and the second call
  // fails.
  EXPECT_TRUE(p.Take(227));
  EXPECT_FALSE(p.Take(227));
}

TEST(FtpReplies, ModuleAddressesAndErrorTexts) {
  uint32_t a = 0;
  for (const char* good : {"127.0.0.1", "192.168.0.10", "10.0.0.5", "223.255.255.254"}) {
    EXPECT_TRUE(ParseModuleAddress(good, a)) << good;
  }
  // Refused are the all-zero and broadcast addresses, the multicast range, a wrong number of
  // octets, values above 255, empty octets, signs, letters, trailing spaces and octets of four
  // digits, even where the value itself would fit.
  for (const char* bad :
       {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.1.2.3", "1.2.3", "1.2.3.4.5", "256.1.1.1",
        "1.2.3.4 ", "", "a.b.c.d", "1..2.3", "0001.2.3.4", "-1.2.3.4"}) {
    EXPECT_FALSE(ParseModuleAddress(bad, a)) << bad;
  }
  // POSIX error numbers are reported under Winsock names. EINPROGRESS, which a non-blocking
  // connect gives on POSIX, maps to WSAEWOULDBLOCK. A code without a name falls back to its
  // number, which differs between platforms, so the expected text is built from the macro.
  EXPECT_EQ(SocketErrorText(EACCES), "WSAEACCES (Permission denied)\r\n");
  EXPECT_EQ(SocketErrorText(EINPROGRESS), "WSAEWOULDBLOCK\r\n");
  EXPECT_EQ(SocketErrorText(ECONNREFUSED), "WSA_Error=" + std::to_string(ECONNREFUSED) + "\r\n");
}

// A job against the scripted peer on a virtual clock.
struct ScriptedRun {
  // 0 is success, 1 an abort by the user, and a negative value names the step that failed.
  int result = 0;
  std::string log;
  std::vector<std::string> commands;
  std::string stored;
  size_t flooded = 0;
  long long elapsedMs = 0;  // on the job's virtual clock
};

// Runs one job to its end against a fresh peer. The peer is stepped from the job's own pump
// callback and time comes from a manual clock, so timeouts are measured in virtual milliseconds.
// The setup holds pointers and references to locals of this function, which therefore have to
// outlive RunFtpJob; the results are copied out only after it returns.
ScriptedRun RunScripted(const PeerScript& script, FtpJob job, const std::string& local,
                        const std::string& user = "anonymous", int abortAfterPumps = -1,
                        uint64_t retrieveLimit = 0) {
  ScriptedPeer peer(script);
  zeldra::ManualClock clock;
  CFieldbusProgress progress;
  ScriptedRun run;
  FtpJobSetup setup;
  setup.user = user;
  setup.password = user == "anonymous" ? "guest-word" : "Selvandra4826";
  setup.port = peer.Port();
  setup.clock = &clock;
  setup.progress = &progress;
  // 0 keeps the default limit of FtpJobSetup instead of setting a limit of zero.
  if (retrieveLimit != 0) setup.retrieveLimit = retrieveLimit;
  setup.log = [&](const std::string& t) { run.log += t; };
  setup.pump = [&] {
    peer.Pump();
    // A negative count disables the abort. Otherwise the request is repeated on each pump from the
    // threshold on, from inside the running job.
    if (abortAfterPumps >= 0 && peer.pumps_ >= abortAfterPumps) progress.RequestAbort();
  };
  run.result = RunFtpJob(setup, "127.0.0.1", job, local);
  run.commands = peer.commands;
  run.stored = peer.stored;
  run.flooded = peer.flooded;
  run.elapsedMs = clock.Elapsed().count();
  return run;
}

TEST(FtpScripted, EveryAnswerAndMisbehaviour) {
  TempDir dir;
  const std::string upload = dir / "up.ect";
  WriteText(upload, std::string(3000, 'u'));
  const std::string download = dir / "down.ect";
  struct Case {
    const char* what;
    // Edits a default script, so a case states only its departure from a normal dialogue.
    std::function<void(PeerScript&)> change;
    FtpJob job;
    // A missing 221 still gives 0, because the transfer is complete before QUIT is sent.
    int expected;
    const char* logged;
    long long maxMs = 0;  // the job ends within this virtual time (0: not checked)
    uint64_t limit = 0;   // the retrieve limit (0: the default)
  };
  // An empty reply list makes the peer stay silent on that verb, so the job has to run into its
  // timeout for the expected code.
  const auto without = [](const char* verb) {
    return [verb](PeerScript& s) { s.replies[verb] = {}; };
  };
  const Case cases[] = {
      {"no 220", [](PeerScript& s) { s.greeting.clear(); }, FtpJob::Store, -1,
       "FATAL: keine Reply 220 erhalten."},
      {"no 331", without("USER"), FtpJob::Store, -3, "FATAL: keine Reply 331 erhalten."},
      {"no 230", without("PASS"), FtpJob::Store, -5, "FATAL: keine Reply 230 erhalten."},
      {"no 200 to TYPE I", without("TYPE"), FtpJob::Store, -16, "FATAL: keine Reply 200 erhalten."},
      {"no 257", without("PWD"), FtpJob::Store, -7, "FATAL: keine Reply 257 erhalten."},
      {"no 227", without("PASV"), FtpJob::Store, -9, "FATAL: keine Reply 227 erhalten."},
      {"no 150 to STOR", without("STOR"), FtpJob::Store, -13, "FATAL: keine Reply 150 erhalten."},
      {"no 150 to RETR", without("RETR"), FtpJob::Retrieve, -13,
       "FATAL: keine Reply 150 erhalten."},
      {"no 226", [](PeerScript& s) { s.no226 = true; }, FtpJob::Store, -15,
       "FATAL: keine Reply 226 erhalten."},
      {"no 221", without("QUIT"), FtpJob::Store, 0, "FATAL: keine Reply 221 erhalten."},
      {"two-line greeting", [](PeerScript& s) { s.greeting = {"220-Welcome\r\n220 ready\r\n"}; },
       FtpJob::Store, 0, "<< 220-Welcome"},
      {"226 after QUIT", [](PeerScript& s) { s.late226 = true; }, FtpJob::Store, 0,
       "OK: Reply 226 nun doch erhalten."},
      {"202 to ALLO", [](PeerScript& s) { s.replies["ALLO"] = {"202 ignored\r\n"}; }, FtpJob::Store,
       0, "Reply 202 erhalten.", 1000},
      {"501 to ALLO", [](PeerScript& s) { s.replies["ALLO"] = {"501 no\r\n"}; }, FtpJob::Store, -12,
       "Reply 501 erhalten."},
      {"another host in 227",
       [](PeerScript& s) {
         // The advertised host differs from the control host, yet the store must succeed: the job
         // has to connect back to the control address and use only the port from the reply.
         s.replies["PASV"] = {"227 Entering Passive Mode (10,0,0,5,{P1},{P2})\r\n"};
       },
       FtpJob::Store, 0, "passive address 10.0.0.5 differs"},
      {"hostile 227",
       [](PeerScript& s) {
         // 300 is no valid byte, so the parser offers no passive address and the job fails before
         // it tries to connect.
         s.replies["PASV"] = {"227 Entering Passive Mode (127,0,0,1,300,1)\r\n"};
       },
       FtpJob::Store, -10, "FATAL: unable to get data socket."},
      {"reply in two receives",
       [](PeerScript& s) {
         s.replies["USER"] = {"33", "1 password\r\n"};
       },
       FtpJob::Store, 0, "<< 33"},
      {"refused data connection", [](PeerScript& s) { s.data = PeerScript::Data::Refused; },
       FtpJob::Store, -11, "FATAL: unable to connect data socket."},
      {"data after 226",
       [](PeerScript& s) {
         // The 226 comes before the data, so the job must go on reading after it: seven pieces of
         // 700 bytes and a last one of 100 make up the 5000.
         s.dataAfter226 = true;
         s.retrieveData = std::string(5000, 'd');
         s.dataPiece = 700;
       },
       FtpJob::Retrieve, 0, "DATA socket got 5000 byte."},
      {"slow data peer",
       [](PeerScript& s) {
         s.retrieveData = std::string(3000, 's');
         s.dataPiece = 100;
       },
       FtpJob::Retrieve, 0, " Written 3000 byte to file."},
      {"data still coming 2000 ms after 226",
       [](PeerScript& s) {
         // At one byte per piece the 500 bytes are not through when the 2000 ms after the 226 have
         // passed, so the job must fail and not accept a partial file.
         s.dataAfter226 = true;
         s.retrieveData = std::string(500, 'x');
         s.dataPiece = 1;
       },
       FtpJob::Retrieve, -15, "FATAL: data connection not ended after Reply 226."},
      {"endless continuation lines",
       [](PeerScript& s) {
         // The continuation line already queues a 220, so the greeting step passes and the flood
         // is met while waiting for 331, hence -3 and not -1.
         s.greeting = {"220-Welcome\r\n"};
         s.floodControl = true;
       },
       FtpJob::Retrieve, -3, "FATAL: more than 65536 bytes of reply", 1000},
      {"endless data",
       [](PeerScript& s) {
         // The limit of 1 << 20 in this case is the 1048576 named in the log text.
         s.floodData = true;
         s.no226 = true;
       },
       FtpJob::Retrieve, -15, "FATAL: more than 1048576 bytes of data", 1000, 1 << 20},
      {"data connection reset halfway, then 226",
       [](PeerScript& s) {
         // The 226 alone must not count as success: a receive error on the data connection
         // outweighs it, and the old local file stays.
         s.data = PeerScript::Data::ResetHalfway;
         s.retrieveData = std::string(10240, 'h');
       },
       FtpJob::Retrieve, -15, "SOCKET_ERROR on recv()"},
  };
  for (const Case& c : cases) {
    PeerScript script;
    c.change(script);
    // Written anew for each case, so that a failed retrieve which touches the local file shows up
    // in the comparison below.
    WriteText(download, "old content");
    const ScriptedRun run = RunScripted(script, c.job, c.job == FtpJob::Store ? upload : download,
                                        "anonymous", -1, c.limit);
    // Shortened and stripped of CR for failure messages only; the checks search the full log.
    std::string shown = run.log.substr(0, 4096);
    std::erase(shown, '\r');
    EXPECT_EQ(run.result, c.expected) << c.what << "\n" << shown;
    EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.what << "\n" << shown;
    EXPECT_EQ(run.log.find("guest-word"), std::string::npos) << c.what;
    // 128 KiB is twice the 65536 bytes of reply the job accepts, which leaves room for its own
    // lines even in the flood case.
    EXPECT_LT(run.log.size(), size_t{128} << 10) << c.what << ": the log is bounded";
    if (c.maxMs != 0) {
      EXPECT_LE(run.elapsedMs, c.maxMs) << c.what;
    }
    if (c.limit != 0) {
      // The factor of 16 leaves room for data the sockets buffer beyond what the job reads: with a
      // limit of 1 MiB the peer must stay below 16 MiB.
      EXPECT_LT(run.flooded, c.limit * 16) << c.what << ": the job stops reading";
    }
    if (c.job == FtpJob::Store && c.expected == 0) {
      EXPECT_TRUE(run.stored == std::string(3000, 'u'))
          << c.what << " stored " << run.stored.size();
    }
    if (c.job == FtpJob::Retrieve) {
      EXPECT_EQ(ReadText(download), c.expected == 0 ? script.retrieveData : "old content")
          << c.what;
    }
  }
}

TEST(FtpScripted, ASilentDataConnectionWaitsForTheUser) {
  TempDir dir;
  WriteText(dir / "up.ect", "abc");
  PeerScript script;
  script.data = PeerScript::Data::Silent;
  // The abort after 400 pumps is what ends this job; it has to come late enough for the waiting
  // text to be logged first.
  const ScriptedRun run = RunScripted(script, FtpJob::Store, dir / "up.ect", "anonymous", 400);
  EXPECT_EQ(run.result, 1) << run.log;
  EXPECT_NE(run.log.find("waiting..\r\n"), std::string::npos);
  EXPECT_NE(run.log.find("FATAL: connect aborted by user."), std::string::npos);
}

TEST(FtpScripted, AStoreCutShortClosesTheDataSocketAndFails) {
  TempDir dir;
  // 32 MiB is meant to exceed what socket buffers swallow, so that the reset hits a send still in
  // progress. A small file could be handed over completely before the error shows.
  WriteText(dir / "big.ect", std::string(size_t{32} << 20, 'b'));
  PeerScript script;
  script.data = PeerScript::Data::Reset;
  const ScriptedRun run = RunScripted(script, FtpJob::Store, dir / "big.ect");
  // A refused ALLO also gives -12, so the log text below is needed to tell the two apart.
  EXPECT_EQ(run.result, -12);
  EXPECT_NE(run.log.find("\r\nsocket send failed.."), std::string::npos);
  EXPECT_EQ(run.log.find("data socket shutdown."), std::string::npos);
}

TEST(FtpScripted, TheDefaultAccountOnTheWire) {
  TempDir dir;
  WriteText(dir / "up.ect", "abc");
  const ScriptedRun run = RunScripted(PeerScript{}, FtpJob::Store, dir / "up.ect", "QX_EtherCAT");
  ASSERT_EQ(run.result, 0) << run.log;
  // The whole sequence is compared, so an added, missing or reordered command fails. ALLO carries
  // the size of "abc", and the remote name is fixed whatever the local file is called.
  const std::vector<std::string> expected = {
      "USER QX_EtherCAT", "PASS Selvandra4826", "TYPE I", "PWD", "PASV",
      "ALLO 3",           "STOR ECM_CFG.ECT",   "QUIT"};
  EXPECT_EQ(run.commands, expected);
  EXPECT_EQ(run.log.find("Selvandra4826"), std::string::npos);
  EXPECT_NE(run.log.find("\r\n>> PASS\r\n"), std::string::npos);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs jobs against real servers, without the manual clock and pump of the scripted runs. The log
// is cleared at the start of each Run, so log checks concern the latest job only, while the
// progress object is shared by all runs of a test. Servers are locals of the test body and so are
// destroyed before the directory they work in.
class FtpServer : public ::testing::Test {
 protected:
  int Run(FtpJob job, const std::string& local, uint16_t port, const std::string& user,
          const std::string& password) {
    log_.clear();
    FtpJobSetup setup;
    setup.user = user;
    setup.password = password;
    setup.port = port;
    setup.log = [this](const std::string& t) { log_ += t; };
    setup.progress = &progress_;
    return RunFtpJob(setup, "127.0.0.1", job, local);
  }
  TempDir dir_;
  std::string log_;
  CFieldbusProgress progress_;
};

TEST_F(FtpServer, VsftpdStoresAndRetrievesByteForByte) {
  const std::string root = dir_ / "root";
  std::filesystem::create_directories(root);
  VsftpdServer server;
  ASSERT_TRUE(server.Start(dir_.Path(), root));
  for (size_t size : {size_t{0}, size_t{5}, size_t{4} << 20}) {
    std::string bytes(size, '\0');
    // Multiplying by the odd 131 runs through all 256 byte values in 256 steps, and the shifted
    // term changes the pattern every 512 bytes: byte 0 is 0, byte 512 is 1. Lost or swapped blocks
    // thus show up, not just a wrong length.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    WriteText(dir_ / "out.ect", bytes);
    ASSERT_EQ(Run(FtpJob::Store, dir_ / "out.ect", server.Port(), "anonymous", "pw-secret"), 0)
        << size << log_;
    EXPECT_EQ(ReadText(root + "/ECM_CFG.ECT"), bytes) << size;
    ASSERT_EQ(Run(FtpJob::Retrieve, dir_ / "in.ect", server.Port(), "anonymous", "pw-secret"), 0)
        << size << log_;
    EXPECT_EQ(ReadText(dir_ / "in.ect"), bytes) << size;
    EXPECT_EQ(log_.find("pw-secret"), std::string::npos);
  }
  // The dialogue of the last retrieve, line by line; the data lines come once, at the data's
  // end, which may follow the 226.
  EXPECT_EQ(CountOf(log_, "\r\nDATA socket got "), 1u) << log_;
  const char* lines[] = {"\r\njob starts..\r\n",
                         "create control socket",
                         "please wait ...",
                         "client connected to 127.0.0.1.",
                         "\r\n###### FTP Start ######\r\n",
                         "\r\n<< 220",
                         "\r\n>> USER anonymous\r\n",
                         "\r\n<< 331",
                         "\r\n>> PASS",
                         "\r\n<< 230",
                         "\r\n>> TYPE I\r\n",
                         "\r\n<< 200",
                         "\r\n>> PWD\r\n",
                         "\r\n<< 257",
                         "\r\n>> PASV\r\n",
                         "\r\n<< 227",
                         "create ftp data socket\r\n",
                         "\r\nData socket connected.",
                         "\r\n>> RETR ECM_CFG.ECT\r\n",
                         "\r\n<< 150",
                         "\r\n<< 226",
                         "\r\n>> QUIT\r\n",
                         "\r\n<< 221",
                         "\r\n###### FTP Ende ######\r\n",
                         "\r\njob done.\r\n"};
  // The search continues from the start of the last match, not its end, because neighbouring
  // entries may share a CR LF: one ends with it and the next begins with it.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log_.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log_;
    at = found;
  }
}

// Both servers, every kind of byte: pyftpdlib changes line ends in the default type (ASCII),
// vsftpd does not.
TEST_F(FtpServer, BothServersCarryEveryByteUnchanged) {
  std::string mixed(size_t{1} << 20, '\0');
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>((i * 131) ^ (i >> 9));
  // The short payloads are built from C strings and cannot hold a zero byte; the mixed block
  // covers that value.
  const std::pair<const char*, std::string> payloads[] = {
      {"0 bytes", ""},
      {"1 byte", "\n"},
      {"CR LF pairs", "ECMC\r\nline two\r\n\r\n"},
      {"lone LF", "a\nb\n\nc\n"},
      {"0xFF bytes", "\xFF\xFF\r\n\xFF\r\xFF"},
      {"every value", mixed},
  };
  const std::string root = dir_ / "root";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(dir_ / "a folder");
  const std::string out = dir_ / "a folder/sent config.ect";
  const std::string in = dir_ / "a folder/fetched config.ect";
  VsftpdServer vsftpd;
  // Both servers use the same root and remote name, so each store overwrites the file of the
  // previous round. The store must come before the retrieve, or stale bytes would be fetched.
  ASSERT_TRUE(vsftpd.Start(dir_.Path(), root));
  PyftpdServer pyftpd;
  ASSERT_TRUE(pyftpd.Start(dir_.Path(), root, "QX_EtherCAT", "Selvandra4826"));
  struct Server {
    const char* name;
    uint16_t port;
    const char* user;
    const char* password;
  };
  for (const Server& server :
       {Server{"vsftpd", vsftpd.Port(), "anonymous", "x"},
        Server{"pyftpdlib", pyftpd.Port(), "QX_EtherCAT", "Selvandra4826"}}) {
    for (const auto& [what, bytes] : payloads) {
      SCOPED_TRACE(std::string(server.name) + ", " + what);
      WriteText(out, bytes);
      ASSERT_EQ(Run(FtpJob::Store, out, server.port, server.user, server.password), 0) << log_;
      // Compared inside EXPECT_TRUE so that a mismatch does not print a payload of 1 MiB.
      EXPECT_TRUE(ReadText(root + "/ECM_CFG.ECT") == bytes) << "stored";
      ASSERT_EQ(Run(FtpJob::Retrieve, in, server.port, server.user, server.password), 0) << log_;
      EXPECT_TRUE(ReadText(in) == bytes) << "fetched " << ReadText(in).size() << " bytes";
    }
  }
}

TEST_F(FtpServer, AMissingRemoteFileLeavesTheLocalFileIntact) {
  const std::string root = dir_ / "root";
  std::filesystem::create_directories(root);
  VsftpdServer server;
  ASSERT_TRUE(server.Start(dir_.Path(), root));
  WriteText(dir_ / "keep.ect", "precious");
  // The server refuses RETR, so the 150 never comes and the job ends with -13, as in the scripted
  // case.
  EXPECT_EQ(Run(FtpJob::Retrieve, dir_ / "keep.ect", server.Port(), "anonymous", "x"), -13) << log_;
  EXPECT_EQ(ReadText(dir_ / "keep.ect"), "precious");
  // Counts direct entries only, not the contents of root. Two of the three are root and keep.ect;
  // the other is not made by this test body, so a change to what the server helper writes here
  // alters the number.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                          std::filesystem::directory_iterator{}),
            3)
      << "no temporary file left beside it";
}

TEST_F(FtpServer, TheDefaultAccountOnPyftpdlib) {
  const std::string root = dir_ / "root";
  std::filesystem::create_directories(root);
  PyftpdServer server;
  ASSERT_TRUE(server.Start(dir_.Path(), root, "QX_EtherCAT", "Selvandra4826"));
  WriteText(dir_ / "out.ect", "ECMC-bytes");
  ASSERT_EQ(Run(FtpJob::Store, dir_ / "out.ect", server.Port(), "QX_EtherCAT", "Selvandra4826"), 0)
      << log_;
  EXPECT_EQ(ReadText(root + "/ECM_CFG.ECT"), "ECMC-bytes");
  ASSERT_EQ(Run(FtpJob::Retrieve, dir_ / "in.ect", server.Port(), "QX_EtherCAT", "Selvandra4826"),
            0)
      << log_;
  EXPECT_EQ(ReadText(dir_ / "in.ect"), "ECMC-bytes");
  // Has to stand before the next Run, which clears the log.
  EXPECT_EQ(log_.find("Selvandra4826"), std::string::npos);
  // A rejected login ends with the same -5 as a 230 that never arrives.
  EXPECT_EQ(Run(FtpJob::Store, dir_ / "out.ect", server.Port(), "QX_EtherCAT", "wrong"), -5);
}

}  // namespace
