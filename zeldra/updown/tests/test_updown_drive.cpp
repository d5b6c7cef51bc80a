// Identification, keyed access and the drive commands (EEPROM save, defaults, unlink,
// parameter-access error) against the simulated drive.

#include "test_support/updown_fixture.h"

using namespace updown_test;
using tarvo::sim::DriveConfig;

namespace {

// Checks what CUpDown does with a drive besides moving parameter files. A test describes the drive
// with TpxBuilder and DriveConfig, starts it, calls one operation and compares the result code
// with the drive's values, its write log and the progress texts. Failures are staged on the
// simulated drive, through its identification, command timing, command outcome or refused writes.
// Waiting times are taken from the channel's clock. The drive keeps its state within a test, so
// the order of the calls matters.
class Identify : public DriveSim {};

TEST_F(Identify, ReadsTheFiveWordsAndThePowerUnit) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  DriveConfig config;
  config.firmwareType = 7;
  config.firmwareId = 4711;
  config.powerUnit = "TPU 230V 4A";
  StartWith(tpx, config);
  // Preset to a value none of the expected results has, so an output that was never filled in is
  // noticed.
  uint16_t lc = 1, sw = 1, id = 1, fw = 1, table = 1;
  std::string pu;
  EXPECT_EQ(CUpDown::TesteTarvoDrive(Channel(), lc, sw, id, fw, table, pu), DRIVE_ID_OK);
  EXPECT_EQ(lc, 3);
  EXPECT_EQ(sw, 7);
  EXPECT_EQ(id, 4711);
  // The firmware comes as one number, 308 for version 3.08.
  EXPECT_EQ(fw, 308);
  EXPECT_EQ(table, 12);
  EXPECT_EQ(pu, "TPU 230V 4A");
}

TEST_F(Identify, WithoutDriveTheErrorIsClearedAndTheResultIsMinus5) {
  // A configuration without a table starts the PLC alone, with no drive on it.
  Start(DriveConfig{});
  uint16_t lc = 9, sw = 9, id = 9, fw = 9, table = 9;
  std::string pu;
  EXPECT_EQ(CUpDown::TesteTarvoDrive(Channel(), lc, sw, id, fw, table, pu), DRIVE_ID_NO_DRIVE);
  // The failed reads leave errors pending in the PLC; the identification has to clear them, or
  // they would be taken for the result of a later call.
  EXPECT_TRUE(Sim().PendingErrors().empty());
  EXPECT_EQ(lc, 0);  // the failed reads deliver zeros; the words were written after the read
}

TEST_F(Identify, OperationsOnAPlcWithoutDriveEndAsControllerTypeMismatch) {
  Start(DriveConfig{});
  TpxBuilder tpx;
  tpx.controllerType = 0;  // a file that gives no type would match the zeros of a failed read
  tpx.tableVersion = 0;
  tpx.AddStatusBlock();
  tpx.Write(Path("d.tpx"));
  CUpDown u;
  EXPECT_EQ(u.ParameterUpload(Channel(), Path("d.tpx").c_str(), Path("o.tpd").c_str(), 0),
            UPDOWN_CONTROLLER_TYPE);
  // The refusal has to come before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(Path("o.tpd")));
  EXPECT_EQ(u.ParameterToEeprom(Channel(), Path("d.tpx").c_str(), 0), UPDOWN_CONTROLLER_TYPE);
  EXPECT_EQ(u.DefaultAllParameters(Channel(), Path("d.tpx").c_str(), 0), UPDOWN_CONTROLLER_TYPE);
  EXPECT_EQ(u.UnLinkParameters(Channel(), Path("d.tpx").c_str(), 0), UPDOWN_CONTROLLER_TYPE);
  uint32_t error = 1, number = 1;
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), Path("d.tpx").c_str(), error, number, 0),
            UPDOWN_CONTROLLER_TYPE);
  // The value file carries type 0 and version 0 as well, so a comparison of numbers alone would
  // let it through. Just the failed identification can stop this download.
  WriteFile(Path("d.tpd"), Tpd(0, 0, "0.00", {"74;-1;1;Cmd;74", "1000;-1;5;X;1000"}));
  EXPECT_EQ(u.ParameterDownload(Channel(), Path("d.tpx").c_str(), Path("d.tpd").c_str(), 0),
            UPDOWN_CONTROLLER_TYPE);
  EXPECT_TRUE(Sim().PendingErrors().empty());
}

class KeyedAccess : public DriveSim {};

TEST_F(KeyedAccess, ReadsZeroExtendedAndWritesOnlyWritableParameters) {
  TpxBuilder tpx;
  tpx.AddStatusBlock();
  tpx.Add(Def{.key = 900, .type = "SINT", .flags = 0x02, .low = "-128", .high = "127"});
  tpx.Add(Def{.key = 901, .type = "UDINT", .flags = 0x00});
  tpx.Add(Def{.key = 902, .dataSet = 1, .type = "UINT"});
  StartWith(tpx);
  // 0x80 is -128 as a SINT. Sign extension would deliver 0xFFFFFF80 in 32 bits, while the keyed
  // read has to return the bare byte.
  Drive().SetValue(900, -1, 0x80);
  zeldra::CDriveParaDef def;
  ASSERT_TRUE(def.ReadDefFile(Path("drive.tpx").c_str()));
  CUpDown u;
  unsigned long v = 0;
  EXPECT_EQ(CUpDownTestAccess::Read(u, Channel(), def, 900, -1, &v), 0);
  EXPECT_EQ(v, 0x80u);
  // Key 902 is defined for data set 1 alone. Asking for it with -1 does not fall back to another
  // data set.
  EXPECT_EQ(CUpDownTestAccess::Read(u, Channel(), def, 902, -1, &v), KEY_READ_UNKNOWN);
  EXPECT_EQ(CUpDownTestAccess::Read(u, Channel(), def, 900, -1, nullptr), KEY_READ_NO_DESTINATION);

  Drive().ClearWrites();
  EXPECT_EQ(CUpDownTestAccess::Write(u, Channel(), def, 901, -1, 5), KEY_WRITE_NOT_WRITABLE);
  EXPECT_EQ(CUpDownTestAccess::Write(u, Channel(), def, 903, -1, 5), KEY_WRITE_UNKNOWN);
  // Both refusals are decided from the table, so nothing may have reached the drive.
  EXPECT_TRUE(Drive().Writes().empty());
  EXPECT_EQ(CUpDownTestAccess::Write(u, Channel(), def, 902, 1, 0x1234), 0);
  EXPECT_EQ(Drive().Value(902, 1), 0x1234u);
}

// ---------------------------------------------------------------------------------------------

class Commands : public DriveSim {
 protected:
  // Defines the link keys that the unlink operation clears but leaves out 923 to 930, so that
  // passing over undefined keys is covered too. Key 1000 has the default 77, which makes a load of
  // the defaults visible.
  void StartDrive(DriveConfig config = {}) {
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    for (unsigned k : {380u, 385u, 390u, 395u, 428u, 435u}) tpx.AddDataSetParameter(k);
    for (unsigned k = 332; k <= 339; ++k) tpx.Add(Def{.key = k});
    tpx.Add(Def{.key = 359});
    tpx.Add(Def{.key = 360, .type = "UINT"});
    tpx.Add(Def{.key = 1000, .def = "77"});
    StartWith(tpx, config);
    tpxPath = Path("drive.tpx");
  }
  std::string tpxPath;
};

TEST_F(Commands, EepromSaveFollowsTheHandshake) {
  StartDrive();
  CUpDown u;
  Progress progress;
  u.SetProgressCallback(&progress);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), tpxPath.c_str(), 0), UPDOWN_OK);
  EXPECT_EQ(Drive().EepromSaves(), 1);
  // One save takes one command, and key 74 is back at 0 afterwards so that the drive is free for
  // the next one.
  EXPECT_EQ(Drive().Commands(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Drive().Value(74, -1), 0u);
  EXPECT_EQ(progress.begun, (std::vector<int>{32}));
  EXPECT_EQ(progress.ended, 1);
  EXPECT_EQ(progress.texts.front(), "read TPX file");
  EXPECT_EQ(progress.positions.front(), 1);
  EXPECT_TRUE(progress.Saw("wait for SAVING"));
  EXPECT_TRUE(progress.Saw("wait for DONE"));
  EXPECT_EQ(progress.texts.back(), "remove command");
}

TEST_F(Commands, FinalStatusDecidesTheResult) {
  struct Case {
    uint32_t status;
    // The final status decides, not the mere end of the command: 1001, 0 and 4097 count as success
    // and 1002 as a failure of the drive.
    int result;
  } cases[] = {{1001, UPDOWN_OK}, {0, UPDOWN_OK}, {4097, UPDOWN_OK}, {1002, UPDOWN_DRIVE_FAILED}};
  StartDrive();
  for (const Case& c : cases) {
    Drive().SetOutcome(1, c.status);
    CUpDown u;
    EXPECT_EQ(u.ParameterToEeprom(Channel(), tpxPath.c_str(), 0), c.result) << c.status;
  }
}

TEST_F(Commands, EepromTimeoutsRunOnTheChannelClock) {
  StartDrive();
  CUpDown u;
  u.eepromStartTimeout = 0;  // raised to 5 s
  // The drive never starts the command, so the start timeout has to end the wait. A setting of 0
  // must not mean giving up at once, hence the lower bound of 5 seconds.
  Drive().SetCommandTiming(-1, 2);
  auto before = Clock().Elapsed();
  EXPECT_EQ(u.ParameterToEeprom(Channel(), tpxPath.c_str(), 0), UPDOWN_START_TIMEOUT);
  auto waited = Clock().Elapsed() - before;
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(6));

  // Now the command starts at once but never finishes, which leads to the second and much longer
  // wait of 90 seconds.
  Drive().SetCommandTiming(0, -1);
  before = Clock().Elapsed();
  EXPECT_EQ(u.ParameterToEeprom(Channel(), tpxPath.c_str(), 0), UPDOWN_DONE_TIMEOUT);
  waited = Clock().Elapsed() - before;
  EXPECT_GE(waited, std::chrono::seconds(90));
  EXPECT_LT(waited, std::chrono::seconds(92));
}

TEST_F(Commands, DefaultsClearAPendingCommandFirst) {
  StartDrive();
  Drive().SetValue(1000, -1, 5);
  // Leaves a data set command with its status standing in the drive, as if an earlier operation
  // had been cut off.
  Drive().SetPendingCommand(6, 1006);
  CUpDown u;
  Progress progress;
  u.SetProgressCallback(&progress);
  EXPECT_EQ(u.DefaultAllParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_OK);
  EXPECT_EQ(Drive().Value(1000, -1), 77u);
  EXPECT_EQ(Drive().DefaultLoads(), 1);
  EXPECT_TRUE(progress.Saw("reset command"));
  EXPECT_TRUE(progress.Saw("wait for reset data set command"));
  std::vector<uint32_t> commandWrites;
  for (const auto& w : Drive().Writes()) {
    if (w.key == 74) commandWrites.push_back(w.value);
  }
  // The leftover command is cleared first, then 5 loads the defaults and the last 0 removes it.
  // Without the first 0 the new command would meet a drive that is still showing the old one.
  EXPECT_EQ(commandWrites, (std::vector<uint32_t>{0, 5, 0}));
  EXPECT_TRUE(progress.Saw("wait for DONE 2"));
}

TEST_F(Commands, DefaultsRewriteTheClearWhenTheDriveIgnoresIt) {
  StartDrive();
  // The drive ignores one clear. The operation waits for it to take effect, for more than 6
  // seconds in all, and then writes it again, which makes two zeros in the log.
  Drive().SetIgnoredClears(1);
  CUpDown u;
  const auto before = Clock().Elapsed();
  EXPECT_EQ(u.DefaultAllParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_OK);
  EXPECT_GT(Clock().Elapsed() - before, std::chrono::seconds(6));
  int clears = 0;
  // The comparison yields 0 or 1, so the sum counts the zeros written to key 74.
  for (const auto& w : Drive().Writes()) clears += w.key == 74 && w.value == 0;
  EXPECT_EQ(clears, 2);

  // More ignored clears than the operation is willing to repeat: it gives up with a timeout
  // instead of trying forever.
  Drive().SetIgnoredClears(5);
  EXPECT_EQ(u.DefaultAllParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_START_TIMEOUT);
}

TEST_F(Commands, DefaultsReportStartAndDoneTimeouts) {
  StartDrive();
  CUpDown u;
  Drive().SetCommandTiming(-1, 0);
  EXPECT_EQ(u.DefaultAllParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_START_TIMEOUT);
  Drive().SetCommandTiming(0, -1);
  const auto before = Clock().Elapsed();
  EXPECT_EQ(u.DefaultAllParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_DONE_TIMEOUT);
  EXPECT_GE(Clock().Elapsed() - before, std::chrono::seconds(60));
}

TEST_F(Commands, UnlinkWritesZerosToTheLinksOfTheActiveDataSet) {
  DriveConfig config;
  // Data sets 1 and 2 exist and 2 is active. Both get a nonzero link at key 380, so the test can
  // tell that set 2 is cleared and set 1 left alone.
  config.dataSets = 0x3;
  config.activeDataSet = 2;
  StartDrive(config);
  Drive().SetValue(380, 2, 9);
  Drive().SetValue(380, 1, 9);
  Drive().SetValue(335, -1, 9);
  Drive().SetValue(360, -1, 9);
  CUpDown u;
  EXPECT_EQ(u.UnLinkParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_OK);
  EXPECT_EQ(Drive().Value(380, 2), 0u);
  EXPECT_EQ(Drive().Value(380, 1), 9u);
  EXPECT_EQ(Drive().Value(335, -1), 0u);
  EXPECT_EQ(Drive().Value(360, -1), 0u);
  std::vector<unsigned> order;
  for (const auto& w : Drive().Writes()) order.push_back(w.key);
  // Each key appears once, so no other data set was written. The data set links come first and the
  // keys 359 and 360 last.
  const std::vector<unsigned> expected = {380, 385, 390, 395, 428, 435, 332, 333,
                                          334, 335, 336, 337, 338, 339, 359, 360};
  EXPECT_EQ(order, expected);  // 923 to 930 are not defined and passed over

  Drive().SetValue(87, -1, 0x4);
  EXPECT_EQ(u.UnLinkParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_STATE_REFUSES);
}

TEST_F(Commands, AccessErrorIsReadAndAcknowledged) {
  DriveConfig config;
  // The drive refuses writes to key 1000 and records 0x400 as the access error.
  config.refuseWrites.push_back({1000, -1, 0x400});
  StartDrive(config);
  CUpDown u;
  // Preset to 9 so that the zeros below show that both outputs are set even when there is no
  // error.
  uint32_t error = 9, number = 9;
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), tpxPath.c_str(), error, number, 0), UPDOWN_OK);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(number, 0u);

  zeldra::CDriveParaDef def;
  ASSERT_TRUE(def.ReadDefFile(tpxPath.c_str()));
  // The write itself succeeds, since the transfer to the PLC worked. That the drive refused the
  // value shows only in the unchanged parameter and in the recorded error.
  EXPECT_EQ(CUpDownTestAccess::Write(u, Channel(), def, 1000, -1, 3), 0);
  EXPECT_EQ(Drive().Value(1000, -1), 77u);  // refused
  Drive().ClearWrites();
  // The result 1 means that an error was found and acknowledged, with its code and the parameter
  // number in the outputs.
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), tpxPath.c_str(), error, number, 0), 1);
  EXPECT_EQ(error, 0x400u);
  EXPECT_EQ(number, 1000u);
  ASSERT_EQ(Drive().Writes().size(), 1u);
  // The acknowledgement writes the error code back to key 589, after which the drive clears key
  // 171.
  EXPECT_EQ(Drive().Writes()[0].key, 589u);
  EXPECT_EQ(Drive().Writes()[0].value, 0x400u);
  EXPECT_EQ(Drive().Value(171, -1), 0u);

  // 0x00FF in key 171 does not count as an error, even with key 589 set, so nothing may be
  // acknowledged.
  Drive().SetValue(171, -1, 0x00FF);
  Drive().SetValue(589, -1, 1);
  Drive().ClearWrites();
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), tpxPath.c_str(), error, number, 0), UPDOWN_OK);
  EXPECT_TRUE(Drive().Writes().empty());
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), nullptr, error, number, 0), UPDOWN_TPX_UNREADABLE);
}

TEST_F(Commands, MissingKeysAndVersionChecks) {
  TpxBuilder tpx;
  // The table lacks the status block, so each operation finds its file and drive matching but has
  // no key to work with.
  tpx.Add(Def{.key = 1000});
  StartWith(tpx);
  const std::string path = Path("drive.tpx");
  CUpDown u;
  uint32_t e = 0, n = 0;
  EXPECT_EQ(u.ParameterToEeprom(Channel(), path.c_str(), 0), UPDOWN_KEY_UNDEFINED);
  EXPECT_EQ(u.DefaultAllParameters(Channel(), path.c_str(), 0), UPDOWN_KEY_UNDEFINED);
  EXPECT_EQ(u.UnLinkParameters(Channel(), path.c_str(), 0), UPDOWN_KEY_UNDEFINED);
  EXPECT_EQ(u.ReadResetPwtSysError(Channel(), path.c_str(), e, n, 0), PWT_KEYS_UNDEFINED);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), Path("missing.tpx").c_str(), 0), UPDOWN_TPX_UNREADABLE);

  // The drive reports table version 13 and the file 12. Without the option this ends the call
  // before any key is looked up.
  Drive().SetIdentification(3, 1, 1, 309, 13);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), path.c_str(), 0), UPDOWN_TABLE_VERSION);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), path.c_str(), UPDOWN_OPT_ACCEPT_DRIVE_VERSION),
            UPDOWN_KEY_UNDEFINED);  // accepted: 3.09 is compatible with 3.08
  // The option accepts only a compatible drive: firmware 3.07 is older than the file's 3.08 and
  // stays refused, whereas 3.09 was let through.
  Drive().SetIdentification(3, 1, 1, 307, 13);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), path.c_str(), UPDOWN_OPT_ACCEPT_DRIVE_VERSION),
            UPDOWN_TABLE_VERSION);
  Drive().SetIdentification(4, 1, 1, 308, 12);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), path.c_str(), 0), UPDOWN_CONTROLLER_TYPE);
}

TEST_F(Commands, ProgressCanStopEveryCommand) {
  StartDrive();
  CUpDown u;
  Progress progress;
  // Stops the save while it waits for the drive to finish. The call has to return as aborted and
  // still end the progress display once.
  progress.stopOnText = "wait for DONE";
  u.SetProgressCallback(&progress);
  EXPECT_EQ(u.ParameterToEeprom(Channel(), tpxPath.c_str(), 0), UPDOWN_ABORTED);
  EXPECT_EQ(progress.ended, 1);
  progress.stopOnText = "remove parameter links";
  EXPECT_EQ(u.UnLinkParameters(Channel(), tpxPath.c_str(), 0), UPDOWN_ABORTED);
  EXPECT_EQ(Drive().Value(380, 1), 0u);
}

// Controller type 2000: fixed command words and fixed waits.
class Commands2000 : public DriveSim {};

// This controller type has no status to wait for, so each operation writes its command words and
// then lets a fixed time pass: 2 seconds for the save and 9 for the defaults. The bounds allow up
// to half a second on top.
TEST_F(Commands2000, SaveAndDefaultsWriteTheCommandWordsAndWaitFixedTimes) {
  TpxBuilder tpx;
  tpx.controllerType = 2000;
  tpx.Add(Def{.number = 0x0161, .key = 161});
  tpx.Add(Def{.number = 0x0162, .key = 162});
  tpx.Add(Def{.number = 0x0247, .key = 247, .type = "UDINT"});
  StartWith(tpx);
  CUpDown u;
  auto before = Clock().Elapsed();
  EXPECT_EQ(u.ParameterToEeprom(Channel(), Path("drive.tpx").c_str(), 0), UPDOWN_OK);
  auto took = Clock().Elapsed() - before;
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  auto writes = Drive().Writes();
  // Two writes in a fixed order: the command word to key 161, then key 162.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].key, 161u);
  EXPECT_EQ(writes[0].value, 0x65766173u);
  EXPECT_EQ(writes[1].key, 162u);

  // Emptied so that the indices below count from the first write of the defaults.
  Drive().ClearWrites();
  before = Clock().Elapsed();
  EXPECT_EQ(u.DefaultAllParameters(Channel(), Path("drive.tpx").c_str(), 0), UPDOWN_OK);
  took = Clock().Elapsed() - before;
  EXPECT_GE(took, std::chrono::milliseconds(9000));
  EXPECT_LT(took, std::chrono::milliseconds(9500));
  writes = Drive().Writes();
  // The command word for the defaults has to be the third and last write, after the two that
  // prepare it.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].key, 247u);
  EXPECT_EQ(writes[2].value, 0x64616F6Cu);
}

}  // namespace
