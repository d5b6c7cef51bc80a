// The drive texts without a device: models and descriptions, the definition-file header check
// and the folder search, the options and limits the page passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/temp_folder.h"
#include "transfer/drive/drive_texts.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// Checks the drive functions that need no device: matching a TPX to controller type and parameter
// table version, describing a drive, and turning settings into option words and time limits. Most
// tests run a table of cases, with the expected result beside the input. The TPX tests write small
// files into a TempFolder; TextTpx builds the plain text form, whose header holds the two numbers
// compared. The last test covers hexadecimal words and reading them from environment variables.
std::string TextTpx(unsigned type, unsigned version) {
  return "(* definitions *)\r\n  ParamTableVersion: " + std::to_string(version) +
         " \r\nFirmwareVersion: 3.08\r\n\tControllerType: " + std::to_string(type) +
         "\r\nVAR_GLOBAL\r\n    x AT %MD3.100 : UDINT;\r\nEND_VAR\r\n";
}

}  // namespace

// The check reads a file as the definition reader does: a file fits only if it also loads, with
// the identification the reader finds.
TEST(TpxHeader, ChecksTextAndXmlFiles) {
  TempFolder dir;
  dir.Write("t.tpx", TextTpx(3, 12));
  dir.Write("late.tpx", "ParamTableVersion: 12\r\nVAR_GLOBAL\r\nControllerType: 3\r\nEND_VAR\r\n");
  std::string deep;
  for (int n = 0; n < 21; ++n) deep += "(* history *)\r\n";
  dir.Write("deep.tpx", deep + TextTpx(3, 12));  // the reader looks for VAR_GLOBAL in 20 lines
  // The identification parameter (id 327) names type 4; the word at 10000000 defaults to 3.
  dir.Write("x.tpx",
            "<?xml version=\"1.0\"?>\n<driveConfiguration>\n"
            "  <definition driveCategory=\"TarvoR_drive\" driveVers=\"3.08\" driveTable=\"V12\"/>\n"
            "  <item class=\"paramList\"><list>\n"
            "   <item class=\"parameter\">\n"
            "    <definition name=\"lc\" id=\"1\" number=\"1\" objectType=\"1\" "
            "dataType=\"UINT\" address=\"10000000\" defaultValue=\"3\"/>\n"
            "   </item>\n   <item class=\"parameter\">\n"
            "    <definition name=\"ident\" id=\"327\" number=\"327\" objectType=\"1\" "
            "dataType=\"UINT\" address=\"100\" defaultValue=\"4\"/>\n"
            "   </item>\n  </list></item>\n</driveConfiguration>\n");
  dir.Write("broken.tpx", "<driveConfiguration>\n<definition driveTable=\"V12\">\n");
  struct Case {
    const char* file;
    unsigned type, version;
    int expected;
  };
  const Case cases[] = {
      {"t.tpx", 3, 12, kTpxFits},           {"t.tpx", 3, 11, kTpxOtherVersion},
      {"t.tpx", 4, 12, kTpxOtherType},      {"t.tpx", 4, 11, kTpxOtherType},
      {"late.tpx", 3, 12, kTpxOtherType},  // "ControllerType:" after "VAR_GLOBAL" is not read
      {"late.tpx", 0, 12, kTpxFits},        {"deep.tpx", 3, 12, kTpxOtherType},
      {"x.tpx", 4, 12, kTpxFits},           {"x.tpx", 3, 12, kTpxOtherType},
      {"broken.tpx", 0, 12, kTpxOtherType}, {"missing.tpx", 0, 0, kTpxOtherType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckTpxHeader(dir.File(c.file), c.type, c.version), c.expected)
        << c.file << " " << c.type << "/" << c.version;
  }
}

TEST(TpxHeader, FolderSearch) {
  TempFolder dir;
  std::filesystem::create_directories(dir.File("d/sub.tpx"));
  dir.Write("d/a.tpx", TextTpx(4, 12));
  dir.Write("d/c.tpx", TextTpx(3, 12));
  dir.Write("d/B.TPX", TextTpx(3, 12));  // upper case sorts first
  dir.Write("d/e.txt", TextTpx(3, 12));
  std::string deep;
  for (int n = 0; n < 21; ++n) deep += "(* history *)\r\n";
  dir.Write("d/0.tpx", deep + TextTpx(3, 12));  // sorts first, but does not load
  const std::string d = dir.File("d");
  EXPECT_EQ(FindTpxInFolder(d, 3, 12), d + "/B.TPX");
  EXPECT_EQ(FindTpxInFolder(d + "//\\", 3, 12), d + "/B.TPX");
  EXPECT_EQ(FindTpxInFolder(d, 4, 12), d + "/a.tpx");
  EXPECT_EQ(FindTpxInFolder(d, 3, 13), "");
  EXPECT_EQ(FindTpxInFolder(dir.File("none"), 3, 12), "");
  EXPECT_EQ(FindTpxInFolder(dir.File("d/c.tpx"), 3, 12), "") << "a file is no folder";
  EXPECT_EQ(FindTpxInFolder("", 3, 12), "");
  std::filesystem::create_symlink(dir.File("gone"), dir.File("d/A.tpx"));
  EXPECT_EQ(FindTpxInFolder(d, 3, 12), d + "/B.TPX") << "a file that cannot be opened does not fit";
  if (::geteuid() != 0) {
    ::chmod(dir.File("d/B.TPX").c_str(), 0);
    EXPECT_EQ(FindTpxInFolder(d, 3, 12), d + "/c.tpx") << "an unreadable file does not fit";
  }
}

TEST(DriveDescription, LongAndShortTexts) {
  struct Case {
    unsigned type, id, firmwareType, version, table;
    const char* longText;
    const char* shortText;
  };
  // The version is in hundredths with two digits kept: 1205 gives 12.05 and 5 gives 0.05. The
  // firmware type appears in the long text only when it is not 0. For type 3 the id decides
  // whether there is a model at all: 1325 has one, 1400 has none. For type 3000 it picks the bus
  // name, which only the short text shows.
  const Case cases[] = {
      {3, 1400, 1, 308, 12, "-- No drive controller Tarvo --", "-- No drive controller Tarvo --"},
      {4100, 7, 0, 308, 12,
       "Drive controller: TarvoR3    Firmware version: 3.08    Parameter table: 12",
       "Drive:  TarvoR3"},
      {1, 1283, 2, 1205, 7,
       "Drive controller: TarvoR7 Firmware type: 2    Firmware version: 12.05    Parameter table: "
       "7",
       "Drive:  TarvoR7"},
      {3, 1325, 0, 100, 1,
       "Drive controller: TarvoR5    Firmware version: 1.00    Parameter table: 1",
       "Drive:  TarvoR5"},
      {3000, 1363, 0, 201, 3,
       "Drive controller: TarvoM6    Firmware version: 2.01    Parameter table: 3",
       "Drive:  TarvoM6 (CANopen)"},
      {3000, 1460, 0, 201, 3,
       "Drive controller: TarvoM6    Firmware version: 2.01    Parameter table: 3",
       "Drive:  TarvoM6 (EtherCAT)"},
      {2000, 1372, 0, 5, 3,
       "Drive controller: TarvoS2    Firmware version: 0.05    Parameter table: 3",
       "Drive:  TarvoS2"},
  };
  for (const Case& c : cases) {
    // The two functions take their numbers in different orders, and all are unsigned, so a swap
    // would still compile.
    EXPECT_EQ(LongDriveDescription(c.version, c.id, c.type, c.firmwareType, c.table), c.longText);
    EXPECT_EQ(ShortDriveDescription(c.type, c.id), c.shortText);
  }
}

TEST(DriveSettings, OptionsAndLimits) {
  struct Case {
    const char* name;
    void (*set)(CGlobalSettings&);
    bool defaults, keep;
    unsigned long download, upload, eeprom;
  };
  const Case cases[] = {
      {"none", [](CGlobalSettings&) {}, false, false, 0, 0, 0},
      {"check boxes", [](CGlobalSettings&) {}, true, true, 0x104, 0, 0},
      {"different tpx", [](CGlobalSettings& s) { s.AllowDownloadDifferentTPX = true; }, false,
       false, 0x200, 0, 0},
      {"without defaults",
       [](CGlobalSettings& s) { s.AllowDownloadDifferentTPXWithoutDefaults = true; }, false, false,
       0x600, 0, 0},
      {"upgrade", [](CGlobalSettings& s) { s.AllowDriveUpgrade = true; }, false, false, 0x800,
       0x800, 0x800},
      {"upgrade without defaults",
       [](CGlobalSettings& s) { s.AllowDriveUpgradeWithoutDefaults = true; }, false, false, 0x1800,
       0x1800, 0},
      {"upload option", [](CGlobalSettings& s) { s.TpdUploadOption1 = true; }, false, false, 0,
       0x100, 0},
  };
  for (const Case& c : cases) {
    CGlobalSettings s;
    c.set(s);
    EXPECT_EQ(DownloadOptions(s, c.defaults, c.keep), c.download) << c.name;
    EXPECT_EQ(UploadOptions(s), c.upload) << c.name;
    EXPECT_EQ(EepromOptions(s), c.eeprom) << c.name;
  }
  struct Limit {
    int32_t value;
    int32_t reset, dataSet, defaults, eeprom;
  };
  const Limit limits[] = {
      {0, 0, 0, 0, 90}, {-3, -3, -3, -3, 90}, {1, 1, 1, 1, 1}, {45, 45, 45, 45, 45}};
  for (const Limit& l : limits) {
    CGlobalSettings s;
    s.TimeOutResetDataSetCommand = s.TimeOutCreateDataset = s.TimeOutLoadDefaults =
        s.TimeOutSaveDriveParameter = l.value;
    const DriveLimits d = DriveLimitsOf(s);
    EXPECT_EQ(d.resetCommandTimeout, l.reset) << l.value;
    EXPECT_EQ(d.dataSetDoneTimeout, l.dataSet) << l.value;
    EXPECT_EQ(d.defaultsDoneTimeout, l.defaults) << l.value;
    EXPECT_EQ(d.eepromDoneTimeout, l.eeprom) << l.value;
  }
}

TEST(DriveSettings, HexWordsFromTheEnvironment) {
  unsigned long v = 0;
  EXPECT_TRUE(ParseHexWord("0x800", v));
  EXPECT_EQ(v, 0x800u);
  for (const char* bad : {"", "-1", "12g", "100000000", " 5"})
    EXPECT_FALSE(ParseHexWord(bad, v)) << bad;
  CUpDown u;
  std::string name;
  ::setenv("TARVO_UNLOCK_VALUE", "zz", 1);
  CGlobalSettings s;
  EXPECT_FALSE(ConfigureSecrets(s, u, name));
  EXPECT_EQ(name, "TARVO_UNLOCK_VALUE");
  ::unsetenv("TARVO_UNLOCK_VALUE");
  EXPECT_TRUE(ConfigureSecrets(s, u, name));
}
