// Scenario files: the shipped examples load, every key does what it says, and bad input gets a
// clear error naming the place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/devices.h"
#include "sim/tests/sim_fixture.h"
#include "test_support/temp_folder.h"

using namespace simtest;
using tarvo::sim::LoadScenarioFile;
using tarvo::sim::ParseScenario;

namespace {

// Without the environment variable the path is the working directory, so the tests that use it
// then have to run from the top of the source tree.
std::filesystem::path SourceDir() {
  const char* s = std::getenv("TARVO_SOURCE_DIR");
  return s ? std::filesystem::path(s) : std::filesystem::path(".");
}

TEST(SimScenario, ShippedExamplesLoad) {
  // The device types must be registered before any file is loaded, because a scenario that names
  // an unregistered type fails to parse with "unknown device type".
  tarvo::sim::RegisterDeviceTypes();
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(SourceDir() / "sim" / "scenarios")) {
    if (e.path().extension() != ".json") continue;
    const auto r = LoadScenarioFile(e.path());
    EXPECT_TRUE(r.ok) << r.error;
    ++n;
  }
  // Guards against a folder without scenarios, where the loop would check nothing and the test
  // would still pass.
  EXPECT_GE(n, 3);
}

// The firmware text is derived from type number and version unless firmware_text is set, and the
// drive marker is then added to either form.
TEST(SimScenario, DriveMarkersAndDerivedFirmware) {
  Scenario s;
  EXPECT_EQ(s.EffectiveFirmwareText(), "1436.12 TarvoSim");
  s.built_into_drive = true;
  EXPECT_NE(s.EffectiveOsText().find("VorodOD"), std::string::npos);
  s.bare_drive = true;
  s.type_number = 2000;
  s.firmware_version = "3";
  EXPECT_EQ(s.EffectiveFirmwareText(), "2000.3 Dravenholt LC-Version");
  s.firmware_text = "1241.7 custom";
  // The given text is cut, not the marker: 9 characters of "1241.7 custom" plus the 22 of "
  // Dravenholt LC-Version" make 31, the most that a 32-byte text field holds with its terminator.
  EXPECT_EQ(s.EffectiveFirmwareText(), "1241.7 cu Dravenholt LC-Version") << "marker kept whole";
  s.firmware_text = "2000.1";
  EXPECT_EQ(s.EffectiveFirmwareText(), "2000.1 Dravenholt LC-Version");
}

class SimScenarioRun : public SimTest {};

// Sets nearly every key once and checks each through the PLC's services or the simulator's own
// accessors. Numbers may be given as JSON numbers or as hex strings, and area 3 and the selector
// 0x03000000 mean the same area.
TEST_F(SimScenarioRun, KeysShapeThePlc) {
  const auto r = ParseScenario(R"({
    "os": "TarvoOS 9", "typeNumber": 1276, "firmwareVersion": "04",
    "state": "STOP", "project": "Line4",
    "bootProject": {"name": "Line4", "hex": "01 02 03"},
    "flashFiles": [{"name": "cam1.sk", "text": "abc"}, {"name": "t.csv", "size": 300}],
    "flashSize": 4096,
    "ranges": [{"letter": "M", "area": "0x03000000", "start": 0, "end": 16}],
    "memory": [{"letter": "M", "area": 3, "address": 4, "u16": [4660, "0xABCD"]},
               {"letter": "M", "area": 3, "address": 8, "u32": [305419896]},
               {"area": 3, "address": 1000, "string": "PU 1"}],
    "pendingErrors": ["0x00100025", 37],
    "accessError": {"code": 99},
    "segmentSize": 16,
    "faults": [{"kind": "status", "service": 10, "count": 1, "status": 16}]
  })",
                               ".");
  ASSERT_TRUE(r.ok) << r.error;
  StartWith(r.scenario);
  // The fault has count 1 and hits service 10, so this first keep-alive uses it up. The reply
  // still carries its normal data: state 4 is STOP.
  const auto k = client.Call(10);
  EXPECT_EQ(k->status, 0x10) << "fault from the scenario";
  EXPECT_EQ(k->data[0], 4);
  EXPECT_EQ(k->data[3], 0x20) << "pending errors";
  const auto s = client.Call(11);
  EXPECT_EQ(GetText(s->data, 4, 32), "TarvoOS 9");
  EXPECT_EQ(GetText(s->data, 36, 32), "1276.04 TarvoSim");
  EXPECT_EQ(GetText(s->data, 68, 12), "Line4");
  EXPECT_EQ(Upload(1, ""), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Upload(10, "cam1.sk"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(sim->FlashFileData("t.csv")->size(), 300u);
  // The numbers are stored low byte first: 4660 is 0x1234 and becomes 34 12, and 305419896 is
  // 0x12345678 and becomes 78 56 34 12.
  EXPECT_EQ(sim->ReadMemory('M', 3, 4, 8),
            (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56, 0x34, 0x12}));
  // A string is stored as a 16-bit length followed by its characters. Address 1000 lies outside
  // the configured range, which limits what the services answer but not this direct read.
  EXPECT_EQ(sim->ReadMemory('M', 3, 1000, 6), (std::vector<uint8_t>{4, 0, 'P', 'U', ' ', '1'}));
  // Only M 0..15 of area 3 answers; the access error carries the scenario's code.
  RegisterList({ReadElement(0, 3, 4, 'M'), ReadElement(4, 3, 4, 'M'), ReadElement(8, 3, 4, 'M'),
                ReadElement(16, 3, 4, 'M')});
  const Fetched f = FetchValues();
  // The first segment gives 4 of its 16 bytes to the reply's head, leaving 12 for values; the last
  // 4 value bytes follow in a second segment.
  EXPECT_EQ(f.segment_sizes, (std::vector<std::size_t>{12, 4}));
  // The two codes from the scenario come first, in file order, followed by the 99 that the read at
  // address 16 has just raised, since the range's end is exclusive.
  EXPECT_EQ(sim->PendingErrors(), (std::vector<uint32_t>{0x00100025, 37, 99}));
  const auto dir = Upload(10, "getdir.fdisk");
  // The free space is the flash size less 3 bytes of cam1.sk and 300 of t.csv; the boot project
  // does not count against it.
  EXPECT_EQ(Get32(*dir, 8), 4096u - 303);
}

// A null project leaves the name field empty, while a null boot project is reported as the text
// "None".
TEST_F(SimScenarioRun, NoProjectNoBootProject) {
  const auto r =
      ParseScenario(R"({"state": "POWER_ON", "project": null, "bootProject": null})", ".");
  ASSERT_TRUE(r.ok) << r.error;
  StartWith(r.scenario);
  const auto s = client.Call(11);
  EXPECT_EQ(s->data[0], 1);
  EXPECT_EQ(GetText(s->data, 68, 12), "");
  EXPECT_EQ(GetText(s->data, 80, 39), "None");
}

TEST_F(SimScenarioRun, StopWithoutAProjectLeavesRun) {
  // A scenario may start a PLC in RUN without a project; stop must not leave it there.
  const auto r = ParseScenario(R"({"state": "RUN", "project": null})", ".");
  ASSERT_TRUE(r.ok) << r.error;
  StartWith(r.scenario);
  EXPECT_EQ(client.Call(10)->data.at(0), 2);
  ASSERT_EQ(client.Call(1)->status, 0);
  EXPECT_EQ(client.Call(10)->data.at(0), 1) << "POWER_ON: nothing to stop";
}

// The file key names boot.pro without a folder, so this passes only if the path is resolved
// against the scenario's own folder and not the working directory.
TEST(SimScenario, FilesRelativeToTheScenario) {
  tarvo_test::TempFolder dir;
  dir.Write("boot.pro", "PROJECT");
  dir.Write("s.json", R"({"bootProject": {"file": "boot.pro"}})");
  const auto r = LoadScenarioFile(dir.File("s.json"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.scenario.boot_project, (std::vector<uint8_t>{'P', 'R', 'O', 'J', 'E', 'C', 'T'}));
}

// Compares whole messages, so rewording an error in the parser means changing this table too. A
// message starts with the path to the faulty key, with a zero-based index in lists, or with
// "scenario" when the document as a whole is at fault.
TEST(SimScenario, BadInputGetsAClearError) {
  // Many rows sit just past a limit. Texts must leave room for a terminator in their 32- and
  // 12-byte fields, hence 31 and 11 characters. A u16 at 16777215 (0xFFFFFF) would need one byte
  // beyond the last address. A segment size of 4 would leave no room for values after the 4-byte
  // head of the first segment, hence the minimum of 5.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{", "scenario: not valid JSON"},
      {"[]", "scenario: must be an object"},
      {R"({"colour": 1})", "scenario: unknown key \"colour\""},
      {R"({"os": 5})", "os: must be a text"},
      {R"({"os": "0123456789012345678901234567890123"})", "os: longer than 31 characters"},
      {R"({"project": "twelve chars"})", "project: longer than 11 characters"},
      {R"({"state": "SLEEP"})", "state: must be POWER_ON, RUN, STOP, HALT or LOADING"},
      {R"({"typeNumber": -3})", "typeNumber: must not be negative"},
      {R"({"flashFiles": [{"name": "thirteen.char", "text": ""}]})",
       "flashFiles[0].name: longer than 12 characters"},
      {R"({"flashFiles": [{"name": "a", "text": "x"}, {"name": "a", "text": "y"}]})",
       "flashFiles[1].name: named twice"},
      {R"({"flashFiles": [{"name": "a"}]})",
       "flashFiles[0]: needs exactly one of hex, text, string, file, size, u8, u16, u32"},
      {R"({"memory": [{"address": 1, "hex": "abc"}]})", "memory[0].hex: odd number of digits"},
      {R"({"memory": [{"address": "0x1000000", "u8": [1]}]})",
       "memory[0].address: must be at most 16777215"},
      {R"({"memory": [{"address": 16777215, "u16": [1]}]})", "memory[0]: reaches beyond 0xFFFFFF"},
      {R"({"memory": [{"address": 0, "u8": [256]}]})", "memory[0].u8[0]: must be at most 255"},
      {R"({"memory": [{"letter": "X", "address": 0, "u8": [1]}]})",
       "memory[0].letter: must be \"I\", \"Q\" or \"M\""},
      {R"({"ranges": [{"letter": "M", "start": 10}]})", "ranges[0]: needs length or end"},
      {R"({"ranges": [{"letter": "M", "area": "0x03000001", "length": 1}]})",
       "ranges[0].area: a selector has only its top byte set"},
      {R"({"segmentSize": 4})", "segmentSize: must be at least 5"},
      {R"({"faults": [{"kind": "explode"}]})",
       "faults[0].kind: must be busy, status, corrupt-check-word, stale-sequence, silence, delay "
       "or drop"},
      {R"({"bootProject": {"file": "/nonexistent/boot.pro"}})",
       "bootProject.file: cannot read /nonexistent/boot.pro (not a regular file)"},
      {R"({"flashFiles": [{"name": "z", "file": "/dev/zero"}]})",
       "flashFiles[0].file: cannot read /dev/zero (not a regular file)"},
      {R"({"pendingErrors": ["12abc"]})", "pendingErrors[0]: not a number: \"12abc\""},
  };
  for (const auto& c : cases) {
    const auto r = ParseScenario(c.json, ".");
    EXPECT_FALSE(r.ok) << c.json;
    EXPECT_EQ(r.error, c.error) << c.json;
  }
  // A scenario file that cannot be opened gets its own message, which names the file and not a
  // key.
  const auto missing = LoadScenarioFile("/nonexistent/s.json");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "cannot open scenario /nonexistent/s.json");
}

}  // namespace
