// tarvoctl's PLC commands as a user runs them, against a simulator on an ephemeral port; the
// path and address parsers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plc_address.h"
#include "sim/simulator.h"
#include "test_support/subprocess.h"
#include "test_support/tarvoctl_sim.h"
#include "test_support/temp_folder.h"
#include "transfer/common/comm_path.h"

namespace {

using tarvo_test::CmdRun;

// Deriving an empty class gives these tests their own suite name. The simulator, the path and the
// helpers Tarvoctl and File come from the base.
class TarvoctlPlc : public tarvo_test::TarvoctlSimTest {};

}  // namespace

TEST_F(TarvoctlPlc, StatusAndStateCommands) {
  CmdRun r = Tarvoctl({"status"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("state:            RUN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("firmware:         1436.12 TarvoSim"), std::string::npos);
  EXPECT_NE(r.out.find("PLC type:         1436"), std::string::npos);
  EXPECT_NE(r.out.find("boot project:     SimProject"), std::string::npos);
  EXPECT_NE(r.out.find("errors pending:   no"), std::string::npos);

  EXPECT_EQ(Tarvoctl({"state", "stop"}).exitCode, 0);
  // The simulator itself is asked, so the test proves that the command reached the PLC and not
  // merely that it exited with 0. Stop leaves state 4 and a warm start returns to 2.
  EXPECT_EQ(sim.State(), 4);
  EXPECT_EQ(Tarvoctl({"state", "warm"}).exitCode, 0);
  EXPECT_EQ(sim.State(), 2);
  EXPECT_EQ(Tarvoctl({"state", "pause"}).exitCode, 2);
}

TEST_F(TarvoctlPlc, ReadWriteAndErrors) {
  // The values cover decimal, negative and hexadecimal input and a single bit, across several
  // areas and sizes.
  CmdRun r = Tarvoctl({"write", "%MD3.100=305419896", "%MB3.7=-1", "%MW20=0xBEEF", "%QX0.4.2=1"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Values lie in PLC memory with the low byte first: 305419896 is 0x12345678 and is stored as 78
  // 56 34 12.
  EXPECT_EQ(sim.ReadMemory('M', 3, 100, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  // Bit 2 of byte 4 is 1 << 2 = 0x04, and the other bits of the byte stay clear.
  EXPECT_EQ(sim.ReadMemory('Q', 0, 4, 1), std::vector<uint8_t>{0x04});
  // %QX4.2 leaves out the area, which then counts as 0, so it reads the bit written as %QX0.4.2.
  // %QB4 reads the whole byte around it.
  r = Tarvoctl({"read", "%MD3.100", "%MB3.7", "%MW20", "%QX4.2", "%QB4"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The expected decimals differ in sign handling: the byte 0xFF prints as -1, but the word 0xBEEF
  // prints as 48879.
  EXPECT_EQ(r.out,
            "%MD3.100 = 305419896 (0x12345678)\n%MB3.7 = -1 (0xFF)\n%MW20 = 48879 (0xBEEF)\n"
            "%QX4.2 = 1 (0x01)\n%QB4 = 4 (0x04)\n");

  // An address the PLC does not answer: the write fails with the PLC's reason.
  r = Tarvoctl({"write", "%MD9.5=1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("QSINFO_ERR_DETECT"), std::string::npos) << r.out;
  r = Tarvoctl({"errors"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The failed write above has left one entry. Reading the errors also clears them, which the
  // empty list in the simulator confirms.
  EXPECT_EQ(r.out.rfind("1 errors\n", 0), 0u) << r.out;
  EXPECT_TRUE(sim.PendingErrors().empty());

  // 300 does not fit into one byte. Bad arguments like this exit with 2, while a refusal by the
  // PLC, as with %MD9.5, exits with 1.
  EXPECT_EQ(Tarvoctl({"write", "%MB3.7=300"}).exitCode, 2);
  EXPECT_EQ(Tarvoctl({"read", "%MZ3"}).exitCode, 2);
}

TEST_F(TarvoctlPlc, BootProjectCommands) {
  std::vector<uint8_t> project(1500);
  // Multiplying by 7 runs through all 256 byte values before it repeats, so a block shifted by a
  // few bytes would show. The 1500 bytes make five blocks of 256 and a last one of 220, which
  // covers a partly filled block.
  for (size_t i = 0; i < project.size(); ++i) project[i] = static_cast<uint8_t>(i * 7);
  tarvo_test::WriteBytes(File("p.pro"), project);
  CmdRun r = Tarvoctl({"boot-download", File("p.pro")});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(*sim.BootProject(), project);
  r = Tarvoctl({"boot-upload", File("back.pro")});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(tarvo_test::ReadBytes(File("back.pro")), project);
  EXPECT_EQ(Tarvoctl({"boot-remove"}).exitCode, 0);
  EXPECT_FALSE(sim.BootProject().has_value());
  r = Tarvoctl({"boot-upload", File("none.pro")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("service denied"), std::string::npos) << r.out;
  // A refused upload must not leave an empty or partial file that could pass for a saved project.
  EXPECT_FALSE(std::filesystem::exists(File("none.pro")));
}

TEST_F(TarvoctlPlc, FlashCommands) {
  tarvo_test::WriteBytes(File("cam.bin"), std::vector<uint8_t>(900, 0x42));
  CmdRun r = Tarvoctl({"flash-download", File("cam.bin"), "cam.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = Tarvoctl({"flash-dir"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("files:      1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("       900  cam.bin"), std::string::npos) << r.out;
  r = Tarvoctl({"flash-upload", "cam.bin", File("cam2.bin")});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(tarvo_test::ReadBytes(File("cam2.bin")), std::vector<uint8_t>(900, 0x42));
  EXPECT_EQ(Tarvoctl({"flash-upload", "other.bin", File("x")}).exitCode, 1);
  // The name has 13 characters, and the same file was accepted above as cam.bin, so it is the name
  // that makes the download fail.
  EXPECT_EQ(Tarvoctl({"flash-download", File("cam.bin"), "thirteen.char"}).exitCode, 1);
  EXPECT_EQ(Tarvoctl({"flash-erase"}).exitCode, 0);
  EXPECT_TRUE(sim.FlashFileNames().empty());
}

TEST_F(TarvoctlPlc, PathAndConnectionFailures) {
  CmdRun r = Tarvoctl({"status"}, false);
  EXPECT_EQ(r.exitCode, 2);
  // path belongs to the fixture, and each new value applies to the runs after it. Text that cannot
  // be split into fields exits with 2, while the well-formed paths below that fail to connect exit
  // with 1.
  path = "no driver field";
  EXPECT_EQ(Tarvoctl({"status"}).exitCode, 2);
  path = "sim : -ip 127.0.0.1 -p 1 -TO200 : SOCOMM.DLL";
  r = Tarvoctl({"status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("code -1, LinkOpen() failed"), std::string::npos) << r.out;
  path = "sim : -x : NOSUCH.DLL";
  r = Tarvoctl({"status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("COMM.DLL not found"), std::string::npos) << r.out;
  r = Tarvoctl({"--help"}, false);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* c :
       {"status", "state", "read", "write", "errors", "boot-download", "boot-upload", "boot-remove",
        "flash-dir", "flash-download", "flash-upload", "flash-erase"}) {
    // The two blanks in front are the indentation of the help list, so a command name inside
    // another word or in running text does not count.
    EXPECT_NE(r.out.find(std::string("  ") + c), std::string::npos) << c;
  }
}

TEST(TarvoctlParsers, CommunicationPath) {
  // The sample has a leading blank, and blanks, brackets and a backslash inside the fields: the
  // colons separate the fields, and only the blanks around each field are dropped.
  auto parsed = transfer::ParseCommPath(
      " device_3 (TarvoR7) : -ip 192.0.2.1 -TO2000 -p10001 : SOCOMM.DLL : plant\\hall 2");
  ASSERT_TRUE(parsed) << parsed.text;
  const transfer::CommPath& p = parsed.value;
  EXPECT_EQ(p.device, "device_3 (TarvoR7)");
  EXPECT_EQ(p.parameters, "-ip 192.0.2.1 -TO2000 -p10001");
  EXPECT_EQ(p.driver, "SOCOMM.DLL");
  EXPECT_EQ(p.group, "plant\\hall 2");
  parsed = transfer::ParseCommPath("d : -COM1 -r38400 : SERCOMM.DLL");
  ASSERT_TRUE(parsed) << parsed.text;
  EXPECT_TRUE(parsed.value.group.empty());
  // In order: empty text, no device, no driver, a driver of blanks only, and no separator at all.
  // Only the fourth field, the group, may be missing.
  for (const char* bad : {"", ": x : SOCOMM.DLL", "d : params", "d : params :  ", "nothing"}) {
    const auto refused = transfer::ParseCommPath(bad);
    EXPECT_FALSE(refused) << bad;
    EXPECT_FALSE(refused.text.empty()) << bad;
  }
}

TEST(TarvoctlParsers, IecAddresses) {
  // The area number sits in the top byte, so area 3 is 0x03000000 and 255 is 0xFF000000. The
  // offset is kept as written and not scaled by the size: %MW100 has offset 100. Bit 8 marks an
  // address without a bit, since real bits run from 0 to 7.
  struct Case {
    const char* text;
    char letter;
    uint32_t size, area, offset, bit;
  };
  for (const Case& c : {Case{"%MD3.100", 'M', 4, 0x03000000, 100, 8},
                        Case{"%MW100", 'M', 2, 0, 100, 8}, Case{"%MB1.5", 'M', 1, 0x01000000, 5, 8},
                        Case{"%MX1.5.3", 'M', 1, 0x01000000, 5, 3}, Case{"%IB0", 'I', 1, 0, 0, 8},
                        Case{"%QD2", 'Q', 4, 0, 2, 8}, Case{"%ix0.7", 'I', 1, 0, 0, 7},
                        Case{"%MD255.16777214", 'M', 4, 0xFF000000, 16777214, 8}}) {
    const auto parsed = tarvoctl::ParseIecAddress(c.text);
    ASSERT_TRUE(parsed) << c.text;
    const tarvoctl::IecAddress& a = parsed.value;
    // %ix0.7 is expected to give 'I', so lower-case input must come back as an upper-case letter.
    EXPECT_EQ(a.letter, c.letter) << c.text;
    EXPECT_EQ(a.size, c.size) << c.text;
    EXPECT_EQ(a.area, c.area) << c.text;
    EXPECT_EQ(a.offset, c.offset) << c.text;
    EXPECT_EQ(a.bit, c.bit) << c.text;
  }
  for (const char* bad :
       {"MD3.100", "%MD", "%MD3.", "%MD.3", "%MZ3", "%XD3", "%MX5", "%MX1.5.8", "%MD256.1",
        "%MD16777215", "%MD1.2.3", "%MD3x", "%MD99999999999999999999"}) {
    const auto refused = tarvoctl::ParseIecAddress(bad);
    EXPECT_FALSE(refused) << bad;
    // The message has to quote the refused address, so a user who passes several can tell which
    // one was wrong.
    EXPECT_NE(refused.text.find(bad), std::string::npos) << refused.text;
  }
}

TEST(TarvoctlParsers, ValuesAre32Bit) {
  // size is in bytes. A value may use the signed or the unsigned range of that size and is stored
  // as its bit pattern: for one byte, -1 and 255 both give 0xFF, while -129 and 256 are refused.
  struct Case {
    const char* text;
    uint32_t size;
    bool ok;
    uint32_t value;
  };
  for (const Case& c :
       {Case{"-1", 1, true, 0xFF}, Case{"255", 1, true, 0xFF}, Case{"256", 1, false, 0},
        Case{"-129", 1, false, 0}, Case{"0xFFFF", 2, true, 0xFFFF},
        Case{"4294967295", 4, true, 0xFFFFFFFF}, Case{"4294967296", 4, false, 0},
        Case{"-2147483648", 4, true, 0x80000000}, Case{"-2147483649", 4, false, 0},
        Case{"12abc", 4, false, 0}, Case{"", 4, false, 0}}) {
    const auto parsed = tarvoctl::ParseIecValue(c.text, c.size, false);
    const uint32_t v = parsed.value;
    EXPECT_EQ(parsed.Ok(), c.ok) << c.text;
    // A refused text has no meaningful value, so the 0 in those rows is only a filler and is not
    // compared.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}
