// tarvoctl watch, lls and tools as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl_sim.h"

namespace {

using tarvo_test::CmdRun;

class TarvoctlWatch : public tarvo_test::TarvoctlSimTest {
 protected:
  void SetUp() override {
    TarvoctlSimTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it is checked here
    // before the simulator is used.
    if (HasFatalFailure()) return;
    separateErrors = true;
    // Area 3, address 100 is where P1203 finds its value; the w.wlf row names the parameter and
    // gets "Speed" from here through %s.
    Write("d.tpx",
          "ControllerType: 1000\r\nVAR_GLOBAL\r\n"
          "    Speed AT %MD3.100 : DINT; (* P1203: Motor speed *) (* F:2 K:1203 Ds:-1 *)\r\n"
          "END_VAR\r\n");
    Write("w.wlf", "TEXT;;Drive\nMB10;W;count\nP1203;;%s\nMX10.1;W;bit\n");
    // 0x2A is 42 as a byte. Its bit 1 is set, so MX10.1, which reads the same byte, is true.
    sim.WriteMemory('M', 0, 10, {0x2A});
    // The little-endian bytes FB FF FF FF are -5 as a signed 32-bit DINT.
    sim.WriteMemory('M', 3, 100, {0xFB, 0xFF, 0xFF, 0xFF});
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
};

}  // namespace

TEST_F(TarvoctlWatch, DumpNeedsNoChannel) {
  const CmdRun r = Tarvoctl({"watch", File("w.wlf"), "--tpx", File("d.tpx"), "--dump"}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The second column packs the area into the top byte and the address below it: 0x03000064 is
  // area 3, address 100. The fifth is the mask: 0xFF for a byte, and 0x02 for bit 1 of MX10.1.
  EXPECT_EQ(r.out,
            "\t0x00000000\t0\t0x81000000\t0x00000000\t\tDrive\n"
            "MB10\t0x0000000A\t1\t0x00000010\t0x000000FF\t???\tcount\n"
            "P1203\t0x03000064\t4\t0x00000000\t0xFFFFFFFF\t???\tSpeed\n"
            "MX10.1\t0x0000000A\t1\t0x00000012\t0x00000002\t???\tbit\n");
  EXPECT_EQ(Tarvoctl({"watch", File("none.wlf"), "--dump"}, false).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"watch"}, false).exitCode, 2);
}

TEST_F(TarvoctlWatch, PrintsOnceSetsAndReportsPendingErrors) {
  sim.AddPendingError(0x00100025);
  CmdRun r = Tarvoctl({"watch", File("w.wlf"), "--tpx", File("d.tpx"), "--set", "MB10=0x1A"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The table already shows the set value, 0x1A or 26, so the set comes before the read. Bit 1 is
  // also set in 0x1A, which keeps MX10.1 true.
  EXPECT_EQ(r.out,
            "--------\t--------\tDrive\n26\tMB10\tcount\n-5\tP1203\tSpeed\ntrue\tMX10.1\tbit\n");
  EXPECT_NE(r.err.find("PLC-Error 0x00100025 "), std::string::npos) << r.err;

  // A set naming no settable entry writes nothing.
  r = Tarvoctl(
      {"watch", File("w.wlf"), "--tpx", File("d.tpx"), "--set", "MB10=1", "--set", "MX10.1=0"});
  EXPECT_EQ(r.exitCode, 2);
  // MB10=1 is valid and comes first, yet the byte keeps 0x1A: one refused set stops them all.
  EXPECT_EQ(sim.ReadMemory('M', 0, 10, 1), (std::vector<uint8_t>{0x1A}));

  // Without --tpx the parameter reads "unknown ", with a message.
  r = Tarvoctl({"watch", File("w.wlf"), "--once"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("unknown \tP1203"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("--tpx"), std::string::npos);
}

TEST_F(TarvoctlWatch, ChannelFailureExitsWithOne) {
  const std::string bad = "sim : -ip 127.0.0.1 -p 1 -TO200 : SOCOMM.DLL";
  // The fixture's channel text is replaced, so the command is directed at this address instead of
  // the running simulator.
  path = bad;
  const CmdRun r = Tarvoctl({"watch", File("w.wlf")});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
}

TEST_F(TarvoctlWatch, LinkListsAndTools) {
  Write("l.lls",
        "<LINKLIST>\r\n <ROW sel=\"1\" >\r\n  <NAME>A</NAME>\r\n  <INFO>p</INFO>\r\n </ROW>\r\n"
        " <ROW sel=\"0\" >\r\n  <NAME>B</NAME>\r\n </ROW>\r\n</LINKLIST>");
  CmdRun r = Tarvoctl({"lls", File("l.lls")}, false);
  EXPECT_EQ(r.exitCode, 0);
  // The row without INFO still has its third column, left empty.
  EXPECT_EQ(r.out, "1\tA\tp\n0\tB\t\n");
  r = Tarvoctl({"lls", File("none.lls")}, false);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("File error (code="), std::string::npos) << r.err;

  Write("t.ini",
        "[ExternalTools]\r\n<Pfad>;<Argumente>;<Disconnect>;<Name>;<Beschreibung>\r\n"
        "/bin/true;-x;1;True;does nothing\r\n%TARVO_NO_SUCH_VAR%/x;;;;\r\n;no path\r\n");
  r = Tarvoctl({"tools", File("t.ini")}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The row in angle brackets is a heading and the row without a path is dropped. A tool without a
  // name is shown by its path, and an undefined variable stays as written.
  EXPECT_EQ(r.out,
            "True\tdoes nothing\t/bin/true\t-x\t1\t/bin/true\n"
            "%TARVO_NO_SUCH_VAR%/x\t\t%TARVO_NO_SUCH_VAR%/x\t\t0\t%TARVO_NO_SUCH_VAR%/x\n");
  EXPECT_EQ(Tarvoctl({"tools", File("t.ini"), "--start", "1"}, false).exitCode, 0);
  // Numbers count the listed tools from 1. Tool 2 exists but cannot be started, giving 1; there is
  // no tool 3, giving 2, as the row without a path is not counted.
  EXPECT_EQ(Tarvoctl({"tools", File("t.ini"), "--start", "2"}, false).exitCode, 1);
  EXPECT_EQ(Tarvoctl({"tools", File("t.ini"), "--start", "3"}, false).exitCode, 2);
}

TEST_F(TarvoctlWatch, OnATerminalTheTableIsRedrawnUntilInterrupted) {
  // The second comment holds an escape sequence that would set the terminal's title if printed
  // raw.
  Write("s.wlf", "MB10;;count\nMB11;;text \x1b]0;title\x07\n");
  tarvo_test::Child child;
  ASSERT_TRUE(child.StartOnTerminal(program, {"-c", path, "watch", File("s.wlf")}));
  std::string out;
  // The program redraws every 250 ms; a few redraws arrive well within the bound.
  for (int i = 0; i < 200 && out.find(" Online  3") == std::string::npos && !child.AtEnd(); ++i) {
    // At most 200 reads of up to 50 ms each bound the wait to about ten seconds, and the loop ends
    // early if the program exits.
    out += child.ReadSome(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(child.Signal(SIGINT));
  const int exitCode = child.Wait();
  // Each redraw starts by moving the cursor home and clearing the screen.
  EXPECT_NE(out.find("\x1b[H\x1b[2J Online  1"), std::string::npos) << out;
  EXPECT_NE(out.find(" Online  3"), std::string::npos);
  EXPECT_NE(out.find("42\tMB10\tcount"), std::string::npos);
  EXPECT_NE(out.find("text \\x1B]0;title\\x07"), std::string::npos) << "escaped on the terminal";
  EXPECT_EQ(exitCode, 0) << "ends by itself at the interrupt";
}

TEST_F(TarvoctlWatch, CsvStreamsTheTrendSamples) {
  const CmdRun r = Tarvoctl({"watch", File("w.wlf"), "--tpx", File("d.tpx"), "--csv", "--interval",
                             "50", "--count", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "time ms;MB10 count;P1203 Speed;MX10.1 bit;");
  std::vector<std::string> lines;
  // Only text ended by a newline counts as a line, so an unfinished last row would be missing from
  // the count.
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << r.out;
  // The time column varies from run to run, so each comparison starts at the first semicolon. The
  // bit is written as 1 here, not as "true" as in the table.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].find(';')), ";42;-5;1;") << lines[i];
  EXPECT_EQ(Tarvoctl({"watch", File("w.wlf"), "--csv", "--interval", "0"}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"watch", File("w.wlf"), "--csv", "--count", "x"}).exitCode, 2);
}
