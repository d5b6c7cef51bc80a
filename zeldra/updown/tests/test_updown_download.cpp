// The parameter download against the simulated drive, and the round trip.

#include <algorithm>
#include <map>
#include <memory>

#include "fixture_generator.h"
#include "test_support/updown_fixture.h"
#include "zeldra/notice.h"

using namespace updown_test;
using tarvo::sim::DriveConfig;
using tarvo::sim::DriveWrite;

namespace {

// Runs the parameter download end to end on a simulated drive and judges it from the drive's side.
// A test writes a definition table and a value file into its folder, calls ParameterDownload
// through Run or directly, then checks the result code, the values the drive ends up with and,
// where order matters, the log of writes it received. FirstWrite and WritesOf turn that log into
// positions and value sequences. A drive must be started before Run is called, and within one test
// the drive and the CUpDown object keep their state, so later runs build on earlier ones.
constexpr unsigned kInactive = 0x2A;  // writable, written into an inactive data set, download

// Position of the first write of (key, data set), or -1.
int FirstWrite(const std::vector<DriveWrite>& writes, unsigned key, int ds, std::size_t from = 0) {
  for (std::size_t i = from; i < writes.size(); ++i) {
    if (writes[i].key == key && writes[i].dataSet == ds) return static_cast<int>(i);
  }
  return -1;
}

// Keeps the order in which the drive received the writes, so element 0 is the first value and the
// last element the final one. A `ds` of -1 is compared like any other number: it matches writes
// logged with data set -1 and is no wildcard.
std::vector<DriveWrite> WritesOf(const std::vector<DriveWrite>& writes, unsigned key, int ds) {
  std::vector<DriveWrite> out;
  for (const auto& w : writes) {
    if (w.key == key && w.dataSet == ds) out.push_back(w);
  }
  return out;
}

// Records the library's notices while it lives; questions get the safe answer.
class RecordedNotices : public zeldra::INoticeSink {
 public:
  // The sink is one global pointer, so the object has to outlive each library call made while it
  // is registered.
  RecordedNotices() { zeldra::SetNoticeSink(this); }
  // Sets no sink at all instead of putting an earlier one back, so two sinks must not be nested.
  ~RecordedNotices() override { zeldra::SetNoticeSink(nullptr); }
  void Notice(const std::string& text, zeldra::NoticeSeverity) override { texts.push_back(text); }
  // Questions are answered but not stored, so `texts` holds notices alone and an unexpected
  // question does not show up there.
  zeldra::NoticeAnswer Ask(const std::string&, zeldra::NoticeButtons buttons) override {
    return zeldra::SafeAnswer(buttons);
  }
  std::vector<std::string> texts;
};

class Download : public DriveSim {
 protected:
  // Builds a table with at least one key for each rule the tests touch, starts the drive with it
  // and leaves its path in tpxPath, which Run needs. Keys 2000 and 2001 differ in their flags, so
  // a test can tell a value that may go into an inactive data set from one that has to wait until
  // the set is active.
  void StartDrive(DriveConfig config = {}) {
    TpxBuilder tpx;
    tpx.AddStatusBlock();
    tpx.AddDataSetParameter(2000, "UDINT", kInactive);
    tpx.AddDataSetParameter(2001);
    for (unsigned k : {380u, 385u, 390u, 395u, 428u, 435u}) tpx.AddDataSetParameter(k);
    for (unsigned k : {291u, 292u, 295u}) tpx.AddDataSetParameter(k);
    tpx.Add(Def{.key = 556});
    for (unsigned k = 332; k <= 339; ++k) tpx.Add(Def{.key = k});
    for (unsigned k = 923; k <= 930; ++k) tpx.Add(Def{.key = k});
    tpx.Add(Def{.key = 359});
    tpx.Add(Def{.key = 360});
    tpx.Add(Def{.key = 10122});
    tpx.Add(Def{.key = 201});
    tpx.Add(Def{.key = 1297});
    tpx.Add(Def{.key = 706});
    tpx.Add(Def{.key = 1191});
    tpx.Add(Def{.key = 3000, .type = "STRING"});
    // Four elements, so indices 0 to 3 exist and a file line for 3100.4 lies outside. The negative
    // lower limit lets the tests send a signed value.
    tpx.Add(Def{.key = 3100, .type = "DINT", .arrayLength = 4, .low = "-100"});
    tpx.Add(Def{.key = 3200, .type = "REAL"});
    tpx.Add(Def{.key = 3300, .flags = 0x02});  // writable, not marked for download
    tpx.Add(Def{.key = 3400, .type = "BOOL"});
    StartWith(tpx, config);
    tpxPath = Path("drive.tpx");
  }
  // The default arguments describe a file that fits the simulated drive: type 3, table version 12,
  // firmware 3.08. A test that wants a mismatch changes just that argument.
  int Run(const std::vector<std::string>& lines, unsigned long options = 0, unsigned version = 12,
          unsigned type = 3, const std::string& firmware = "3.08") {
    WriteFile(Path("in.tpd"), Tpd(type, version, firmware, lines));
    // Clears the write log so that positions and counts belong to this run alone. Parameter
    // values, existing data sets and the settings of `u` carry over from the run before.
    Drive().ClearWrites();
    return u.ParameterDownload(Channel(), tpxPath.c_str(), Path("in.tpd").c_str(), options);
  }
  // The place among the variable-list requests (service 32) of the frame log of the first
  // write to the variable `word` (area and offset), or -1.
  int FirstWriteFrame(uint32_t word) {
    int count = 0;
    for (const auto& f : Sim().FrameLog()) {
      if (f.service != 32) continue;
      // Bytes 6 to 9 hold the variable word, lowest byte first: 34 12 00 03 gives 0x03001234. The
      // size test stands first so that byte 9 exists when it is read. The top byte is widened to
      // uint32_t before the shift because a shift by 24 could reach the sign bit of an int.
      if (f.data.size() >= 10 && f.data[0] == 0x91 && f.data[1] == 0x02 &&
          (f.data[6] | f.data[7] << 8 | f.data[8] << 16 | uint32_t{f.data[9]} << 24) == word) {
        return count;
      }
      // Counted after the comparison, so the result is the number of service 32 requests that
      // precede the wanted write. That is the number a fault needs as its `skip` to hit exactly
      // this write.
      ++count;
    }
    return -1;
  }
  CUpDown u;
  std::string tpxPath;
};

// First refuses a file for another controller type and one with another table version, then walks
// through the option bits. In the table 0x200 accepts the older file and 0x800 the newer drive
// table, both loading the defaults; adding 0x400 or 0x1000 accepts without loading them. Firmware
// 4.05 is refused even with 0x800, while 3.09 passes.
TEST_F(Download, VersionChecksAndDefaultsRules) {
  StartDrive();
  const std::vector<std::string> lines = {"2000;1;5;X;2000"};
  EXPECT_EQ(Run(lines, 0, 12, 4), UPDOWN_TPD_CONTROLLER_TYPE);
  EXPECT_TRUE(Drive().Writes().empty());
  EXPECT_EQ(Run(lines, 0, 11), UPDOWN_TPD_VERSION);

  struct Case {
    unsigned long options;
    unsigned fileVersion;
    uint16_t driveVersion;
    uint16_t firmware;
    int result;
    int defaults;
  } cases[] = {
      {0, 12, 12, 308, UPDOWN_OK, 0},
      {0x4, 12, 12, 308, UPDOWN_OK, 1},
      {0x200, 11, 12, 308, UPDOWN_OK, 1},
      {0x600, 11, 12, 308, UPDOWN_OK, 0},
      {0, 12, 13, 309, UPDOWN_TABLE_VERSION, 0},
      {0x800, 12, 13, 309, UPDOWN_OK, 1},
      {0x1800, 12, 13, 309, UPDOWN_OK, 0},
      {0x800, 12, 13, 405, UPDOWN_TABLE_VERSION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Drive().SetIdentification(3, 1, 1, c.firmware, c.driveVersion);
    // DefaultLoads is a running total over all cases, so only the difference tells what this case
    // did.
    const int before = Drive().DefaultLoads();
    EXPECT_EQ(Run(lines, c.options, c.fileVersion), c.result);
    EXPECT_EQ(Drive().DefaultLoads() - before, c.defaults);
    // Refused cases are judged by result and load count alone. Key 2000 may still hold 5 from an
    // earlier case, so its value would prove nothing there.
    if (c.result == UPDOWN_OK) {
      const auto w = Drive().Writes();
      const int cmd = FirstWrite(w, 74, -1);
      const int value = FirstWrite(w, 2000, 1);
      ASSERT_GE(value, 0);
      if (c.defaults) {
        EXPECT_LT(cmd, value);  // defaults first, then the values
      }
      EXPECT_EQ(Drive().Value(2000, 1), 5u);
    }
  }
}

// Bit n-1 of key 554 stands for data set n. The drive starts with 0x05 (sets 1 and 3); a file with
// values for sets 1 and 2 adds set 2, giving 0x07 while option 0x100 keeps set 3, and 0x03 once
// the same file runs without that option.
TEST_F(Download, CreatesMissingAndRemovesSurplusDataSets) {
  DriveConfig config;
  config.dataSets = 0x05;  // 1 and 3
  StartDrive(config);
  Progress progress;
  u.SetProgressCallback(&progress);
  EXPECT_EQ(Run({"2000;1;5;X;2000", "2000;2;6;X;2000"}, 0x100), UPDOWN_OK);
  EXPECT_TRUE(progress.Saw("create data set 2 ."));
  EXPECT_EQ(Drive().Value(554, -1), 0x07u);  // kept with 0x100
  EXPECT_EQ(Drive().Value(2000, 2), 6u);

  EXPECT_EQ(Run({"2000;1;5;X;2000", "2000;2;6;X;2000"}), UPDOWN_OK);
  EXPECT_TRUE(progress.Saw("remove data set 3"));
  EXPECT_EQ(Drive().Value(554, -1), 0x03u);
  // Command 7, the removal, is the sole one in this run: data set 2 exists since the run before,
  // so nothing has to be created.
  EXPECT_EQ(Drive().Commands(), (std::vector<uint32_t>{7}));

  // The file's key 554 limits the wanted data sets: data set 2 is neither written nor kept.
  EXPECT_EQ(Run({"554;-1;1;Sets;554", "2000;1;7;X;2000", "2000;2;8;X;2000"}), UPDOWN_OK);
  // The 6 is left over from the earlier runs; the 8 in this file must not have arrived.
  EXPECT_EQ(Drive().Value(2000, 2), 6u);
  EXPECT_EQ(Drive().Value(554, -1), 0x01u);
}

TEST_F(Download, FailedCreationEndsWith15) {
  StartDrive();
  // Lets command 6, which creates a data set, end with status 1099. The download has to report
  // this as error -26 in the progress text, return its own result code and write no value meant
  // for the set that was not created.
  Drive().SetOutcome(6, 1099);
  Progress progress;
  u.SetProgressCallback(&progress);
  EXPECT_EQ(Run({"2000;2;6;X;2000"}), UPDOWN_DATA_SETS_FAILED);
  EXPECT_TRUE(progress.Saw("Error -26 creating Data Set 2 ."));
  EXPECT_TRUE(WritesOf(Drive().Writes(), 2000, 2).empty());
}

TEST_F(Download, DataSetCommandTimesOutOnTheChannelClock) {
  StartDrive();
  // With -1 as the first time the drive never starts the command, so the wait for it can end only
  // by timeout. That is error -25, distinct from the -26 of a command that ran and failed.
  Drive().SetCommandTiming(-1, 0);
  Progress progress;
  u.SetProgressCallback(&progress);
  const auto before = Clock().Elapsed();
  EXPECT_EQ(Run({"2000;2;6;X;2000"}), UPDOWN_DATA_SETS_FAILED);
  EXPECT_TRUE(progress.Saw("Error -25 creating Data Set 2 ."));
  // The two bounds pin the wait to 5 seconds with less than one second of extra polling, measured
  // on the channel's clock rather than the computer's.
  EXPECT_GE(Clock().Elapsed() - before, std::chrono::seconds(5));
  EXPECT_LT(Clock().Elapsed() - before, std::chrono::seconds(6));
}

TEST_F(Download, AFailedWriteStopsWith11) {
  StartDrive();
  const std::vector<std::string> lines = {"1000;-1;1;X;1000", "2001;1;1;X;2001",
                                          "3300;-1;1;X;3300"};
  ASSERT_EQ(Run(lines), UPDOWN_OK);
  // Find the write frame of key 2001 (data set 1) in a first run, then silence it.
  zeldra::CDriveParaDef def;
  ASSERT_TRUE(def.ReadDefFile(tpxPath.c_str()));
  zeldra::CDriveParameter p;
  ASSERT_TRUE(def.GetParameterByKey(2001, 1, p));
  // Rebuilds the word as it appears in a write request: the low 24 bits of the address with 03 as
  // the top byte. An address ending in 0x001234 becomes 0x03001234.
  const uint32_t word = (p.address & 0xFFFFFF) | 0x03000000;
  // Emptied so that the count covers one complete download and nothing that went before. The
  // faulted run below sends the same file again, so the position found here holds for it too.
  Sim().ClearFrameLog();
  ASSERT_EQ(Run(lines), UPDOWN_OK);
  const int before = FirstWriteFrame(word);
  ASSERT_GE(before, 0);
  // Lets the first `before` requests pass and leaves the write of key 2001 and all later service
  // 32 requests unanswered. The fault lasts forever so that a repeated request cannot succeed
  // either.
  Sim().AddFault(tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kSilence,
                                   .service = 32,
                                   .count = tarvo::sim::kForever,
                                   .skip = before});
  // The file would write 1, so a 9 that is still there at the end proves that the write never took
  // effect.
  Drive().SetValue(2001, 1, 9);
  WriteFile(Path("in.tpd"), Tpd(3, 12, "3.08", lines));
  EXPECT_EQ(u.ParameterDownload(Channel(), tpxPath.c_str(), Path("in.tpd").c_str(), 0),
            UPDOWN_WRITE_FAILED);
  Sim().ClearFaults();
  EXPECT_EQ(Drive().Value(2001, 1), 9u);
}

// A value at an address no drive answers: the PLC refuses the write (and keeps an error
// pending) although the call itself succeeds. The download stops there and names it.
TEST_F(Download, AWriteThePlcRefusedStopsWith11) {
  StartDrive();
  // The drive was started with drive.tpx and does not know key 4000. Only the table given to the
  // download gets it, so the download tries a write that the drive has no parameter for.
  TpxBuilder extra(0x200000);  // beyond every parameter of the drive
  extra.Add(Def{.number = 4000, .key = 4000});
  std::string lines = extra.Text();
  // Cuts out the bare declaration lines: 12 is the length of the marker with its line end, and the
  // next step drops everything from END_VAR on. What remains can be inserted into another table's
  // variable block.
  lines = lines.substr(lines.find("VAR_GLOBAL\r\n") + 12);
  lines = lines.substr(0, lines.find("END_VAR"));
  std::filesystem::copy_file(tpxPath, Path("more.tpx"));
  InsertBeforeEndVar(Path("more.tpx"), lines);
  // Run passes tpxPath on, so from here the download works with the extended copy.
  tpxPath = Path("more.tpx");
  EXPECT_EQ(Run({"2001;1;5;X;2001", "4000;-1;5;X;4000", "3200;-1;2.5;R;3200"}),
            UPDOWN_WRITE_FAILED);
  EXPECT_EQ(Drive().Value(2001, 1), 5u);
  EXPECT_TRUE(WritesOf(Drive().Writes(), 3200, -1).empty()) << "nothing written after it";
  EXPECT_EQ(u.LastFailedWrite().number, 4000u);
  EXPECT_EQ(u.DownloadFailureText(), "Writing P4000 (key 4000) failed.");
}

TEST_F(Download, TargetDataSetGetsItsInactiveValuesBeforeActivation) {
  DriveConfig config;
  config.dataSets = 0x03;
  StartDrive(config);
  Progress progress;
  u.SetProgressCallback(&progress);
  // The file lists the keys in another order than they have to reach the drive, so an
  // implementation that just follows the file would fail. Expected are 2000 (allowed while
  // inactive), 380, the switch by key 510 and then 2001.
  EXPECT_EQ(Run({"510;-1;2;Active;510", "2001;2;21;B;2001", "2000;2;20;A;2000", "380;2;38;L;380"}),
            UPDOWN_OK);
  const auto w = Drive().Writes();
  const int inactive = FirstWrite(w, 2000, 2);
  const int link = FirstWrite(w, 380, 2);
  const int activate = FirstWrite(w, 510, -1);
  const int other = FirstWrite(w, 2001, 2);
  // Only the first position needs this check. The strict comparisons that follow form a chain, so
  // a -1 for any later write would fail one of them.
  ASSERT_GE(inactive, 0);
  EXPECT_LT(inactive, link);  // the special group comes after the inactive values
  EXPECT_LT(link, activate);
  EXPECT_LT(activate, other);
  EXPECT_EQ(Drive().Value(510, -1), 2u);
  EXPECT_TRUE(progress.Saw("set data set 2 active"));
  EXPECT_EQ(Drive().Value(2001, 2), 21u);
}

TEST_F(Download, SpecialGroupOrder) {
  StartDrive();
  std::vector<std::string> lines;
  // Nearly the reverse of the expected order, so the sequence seen at the drive has to come from
  // the download and not from the file.
  for (unsigned k : {360u, 359u, 930u, 923u, 339u, 332u, 556u}) {
    lines.push_back(std::to_string(k) + ";-1;1;S;" + std::to_string(k));
  }
  lines.push_back("435;1;1;S;435");
  lines.push_back("380;1;1;S;380");
  EXPECT_EQ(Run(lines), UPDOWN_OK);
  std::vector<unsigned> order;
  for (const auto& w : Drive().Writes()) {
    // Leaves out the keys 74, 538 and 510, which are not in the file and so are no part of the
    // order under test.
    if (w.key != 74 && w.key != 538 && w.key != 510) order.push_back(w.key);
  }
  // The file has nine lines, seven from the loop and two added after it; later writes are cut off.
  // Had fewer arrived, resize would pad with zeros and the comparison would fail.
  order.resize(9);
  EXPECT_EQ(order, (std::vector<unsigned>{556, 332, 339, 923, 930, 380, 435, 359, 360}));
}

TEST_F(Download, RangesAreOpenedWhenTheFileDoesNotFit) {
  StartDrive();
  // The drive already holds the values of the file, so the limits need no opening and key 291 is
  // written just once.
  Drive().SetValue(291, 1, 10);
  Drive().SetValue(292, 1, 20);
  Drive().SetValue(295, 1, 5);
  const std::vector<std::string> lines = {"291;1;10;L;291", "292;1;20;H;292", "295;1;5;K;295"};
  EXPECT_EQ(Run(lines), UPDOWN_OK);
  EXPECT_EQ(WritesOf(Drive().Writes(), 291, 1).size(), 1u);

  // One differing value is enough: the drive now has 6 where the file has 5. The limits are then
  // opened to 0 and 0xFFFFFFFF first, so that no order of writes can violate them, and get the
  // file's 10 and 20 afterwards.
  Drive().SetValue(295, 1, 6);
  Progress progress;
  u.SetProgressCallback(&progress);
  EXPECT_EQ(Run(lines), UPDOWN_OK);
  const auto low = WritesOf(Drive().Writes(), 291, 1);
  const auto high = WritesOf(Drive().Writes(), 292, 1);
  ASSERT_EQ(low.size(), 2u);
  ASSERT_EQ(high.size(), 2u);
  EXPECT_EQ(low[0].value, 0u);
  EXPECT_EQ(high[0].value, 0xFFFFFFFFu);
  EXPECT_EQ(Drive().Value(291, 1), 10u);
  EXPECT_EQ(Drive().Value(292, 1), 20u);
  EXPECT_TRUE(progress.Saw("reading P1196-P1200 from Data set 1"));
  EXPECT_TRUE(progress.Saw("writing P1196 at MB3."));
}

TEST_F(Download, P2087P0093AndP2053EndWrites) {
  StartDrive();
  // Keys 10122 and 201 are written twice. The first write holds back one bit, 0x3 without bit 0
  // giving 0x2 and 0x11 without bit 4 giving 0x01, and the full value follows near the end of the
  // download.
  Drive().SetValue(10122, -1, 0x1);
  EXPECT_EQ(Run({"10122;-1;3;P2087;10122", "201;-1;16#11;P0093;201", "1297;-1;1;Sw;1297",
                 "1191;-1;9;P2053;1191", "1000;-1;1;X;1000"}),
            UPDOWN_OK);
  const auto w = Drive().Writes();
  const auto p2087 = WritesOf(w, 10122, -1);
  const auto p0093 = WritesOf(w, 201, -1);
  ASSERT_EQ(p2087.size(), 2u);
  EXPECT_EQ(p2087[0].value, 0x2u);
  EXPECT_EQ(p2087[1].value, 0x3u);
  ASSERT_EQ(p0093.size(), 2u);
  EXPECT_EQ(p0093[0].value, 0x01u);
  EXPECT_EQ(p0093[1].value, 0x11u);
  const int first2087 = FirstWrite(w, 10122, -1);
  const int end2053 = FirstWrite(w, 1191, -1);
  // Searches on from just behind the first write of key 201, which yields the second, final one.
  const int end0093 = FirstWrite(w, 201, -1, static_cast<std::size_t>(FirstWrite(w, 201, -1)) + 1);
  const int end2087 = FirstWrite(w, 10122, -1, static_cast<std::size_t>(first2087) + 1);
  EXPECT_LT(end2053, end0093);
  EXPECT_LT(end0093, end2087);
  // The full value of key 10122 has to be the very last write, so that its bit 0 is set only when
  // everything else is in place.
  EXPECT_EQ(static_cast<std::size_t>(end2087), w.size() - 1);

  // Without key 10122 in the file the drive's bit 0 is cleared and not restored.
  Drive().SetValue(10122, -1, 0x5);
  EXPECT_EQ(Run({"1000;-1;1;X;1000"}), UPDOWN_OK);
  EXPECT_EQ(Drive().Value(10122, -1), 0x4u);
}

TEST_F(Download, UnlockValueStringsArraysAndRealTexts) {
  StartDrive();
  const std::string longText(100, 'x');
  // Held by pointer so that the sink can be taken out of use in the middle of the test with
  // reset().
  auto notices = std::make_unique<RecordedNotices>();
  // The lines for 3100.1 and 3100.4 leave the key empty and belong to the array begun by 3100.0.
  // The 100 characters for key 3000 exceed the 80 that its STRING takes, so the rest is cut.
  EXPECT_EQ(Run({"706;-1;7;U;706", "3000;-1;" + longText + ";T;3000", "3100.0;-1;1;A;3100",
                 "3100.1;;-2;;", "3100.4;;9;;", "3200;-1;2.5;R;3200", "3300;-1;4;N;3300",
                 "3400;-1;true;B;3400"}),
            UPDOWN_KEYS_SKIPPED);
  // No unlock value set: key 706 is passed over, not written without its unlock write, and
  // the download says so in its result.
  EXPECT_TRUE(WritesOf(Drive().Writes(), 706, -1).empty());
  // Only key 706 is reported. Key 3300 and the surplus array element are passed over too, but do
  // not count as skipped.
  EXPECT_EQ(u.SkippedKeys(), (std::vector<unsigned>{706}));
  EXPECT_EQ(u.DownloadFailureText(),
            "Keys not written (no unlock value or write-enable word): 706");
  EXPECT_EQ(notices->texts, (std::vector<std::string>{"key 706 not written: no unlock value set"}));
  EXPECT_EQ(Drive().Text(3000, -1), std::string(80, 'x'));
  // -2 as a 32-bit two's complement number.
  EXPECT_EQ(Drive().Value(3100, -1, 1), 0xFFFFFFFEu);
  EXPECT_EQ(WritesOf(Drive().Writes(), 3100, -1).size(), 2u);  // element 4 lies beyond
  EXPECT_EQ(Drive().Value(3200, -1), 0x40200000u);             // 2.5f
  EXPECT_EQ(Drive().Value(3300, -1), 0u);                      // not marked for download
  EXPECT_EQ(Drive().Value(3400, -1), 1u);

  u.SetUnlockValue(0xA5A55A5A);
  notices->texts.clear();
  // Key 3200 appears twice and both values are written in file order. A 16# text is taken as the
  // raw bit pattern, here that of 1.0, while a decimal text is converted as a number.
  EXPECT_EQ(Run({"706;-1;7;U;706", "3200;-1;16#3F800000;R;3200", "3200;-1;0.0000;R;3200"}),
            UPDOWN_OK);
  EXPECT_TRUE(notices->texts.empty());
  EXPECT_TRUE(u.SkippedKeys().empty());
  notices.reset();
  const auto unlock = WritesOf(Drive().Writes(), 706, -1);
  // Both writes go to key 706 itself, first the unlock value and then the value of the file.
  ASSERT_EQ(unlock.size(), 2u);
  EXPECT_EQ(unlock[0].value, 0xA5A55A5Au);
  EXPECT_EQ(unlock[1].value, 7u);
  const auto real = WritesOf(Drive().Writes(), 3200, -1);
  ASSERT_EQ(real.size(), 2u);
  EXPECT_EQ(real[0].value, 0x3F800000u);
  EXPECT_EQ(real[1].value, 0u);
}

// The unlock write of key 706 fails (the link drops on it): key 706 is not written without it.
TEST_F(Download, Key706IsNotWrittenWhenItsUnlockWriteFails) {
  StartDrive();
  u.SetUnlockValue(0xA5A55A5A);
  const std::vector<std::string> lines = {"706;-1;7;U;706", "3200;-1;2.5;R;3200"};
  zeldra::CDriveParaDef def;
  ASSERT_TRUE(def.ReadDefFile(tpxPath.c_str()));
  zeldra::CDriveParameter p;
  ASSERT_TRUE(def.GetParameterByKey(706, -1, p));
  Sim().ClearFrameLog();
  // An undisturbed run that shows where the unlock write falls. It is the first write to key 706,
  // so FirstWriteFrame finds it and not the value that follows.
  ASSERT_EQ(Run(lines), UPDOWN_OK);
  const int unlock = FirstWriteFrame((p.address & 0xFFFFFF) | 0x03000000);
  ASSERT_GE(unlock, 0);
  Sim().AddFault(
      tarvo::sim::Fault{.kind = tarvo::sim::FaultKind::kDrop, .service = 32, .skip = unlock});
  RecordedNotices notices;
  // The write failure outranks the skipped key in the result, yet both stay available: 706 in
  // SkippedKeys and 3200 as the last failed write.
  EXPECT_EQ(Run(lines), UPDOWN_WRITE_FAILED);  // the next value meets the dropped link
  Sim().ClearFaults();
  EXPECT_EQ(u.SkippedKeys(), (std::vector<unsigned>{706}));
  EXPECT_EQ(u.LastFailedWrite().key, 3200u);
  EXPECT_TRUE(WritesOf(Drive().Writes(), 706, -1).empty());
  EXPECT_EQ(notices.texts,
            (std::vector<std::string>{"key 706 not written: the unlock write failed"}));
}

// The counterpart to RecordedNotices: confirms whatever is asked and keeps the latest question for
// the test to inspect.
class AnswerOk : public zeldra::INoticeSink {
 public:
  void Notice(const std::string&, zeldra::NoticeSeverity) override {}
  zeldra::NoticeAnswer Ask(const std::string& t, zeldra::NoticeButtons) override {
    text = t;
    return zeldra::NoticeAnswer::Ok;
  }
  std::string text;
};

TEST_F(Download, AutotuningWarningNeedsConfirmation) {
  StartDrive();
  // Bit 1 of key 848 makes the download ask at its end. No sink is set for the first run, and the
  // unconfirmed question ends it as aborted.
  Drive().SetValue(848, 0, 0x2);
  EXPECT_EQ(Run({"1000;-1;1;X;1000", "2000;1;3;A;2000"}), UPDOWN_ABORTED);
  EXPECT_EQ(Drive().Value(2000, 1), 3u);  // all values were written all the same
  AnswerOk ok;
  zeldra::SetNoticeSink(&ok);
  EXPECT_EQ(Run({"1000;-1;1;X;1000"}), UPDOWN_OK);
  zeldra::SetNoticeSink(nullptr);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(ok.text.rfind("Attention !!\r\nDownload wrote autotuning values", 0), 0u);
  // Another bit alone raises no question: with no sink set, a question would have ended this run
  // as aborted, like the first one.
  Drive().SetValue(848, 0, 0x8);
  EXPECT_EQ(Run({"1000;-1;1;X;1000"}), UPDOWN_OK);
}

TEST_F(Download, StateAndMissingKeysRefuse) {
  StartDrive();
  // Bit 2 of key 87 makes the download refuse. It is reset below so that the next run gets as far
  // as writing.
  Drive().SetValue(87, -1, 0x4);
  EXPECT_EQ(Run({"2000;1;5;X;2000"}), UPDOWN_STATE_REFUSES);
  Drive().SetValue(87, -1, 0);
  Progress progress;
  progress.stopOnText = "writing P";
  u.SetProgressCallback(&progress);
  EXPECT_EQ(Run({"2000;1;5;X;2000"}), UPDOWN_ABORTED);
  // An aborted run must still close its progress display, and exactly once.
  EXPECT_EQ(progress.ended, 1);
  EXPECT_EQ(u.ParameterDownload(Channel(), tpxPath.c_str(), Path("none.tpd").c_str(), 0),
            UPDOWN_TPD_FAILED);
}

// Controller type 2000: the short path.
class Download2000 : public DriveSim {};

// The first run has no write-enable word and passes over keys 166 and 167, while key 300 still
// arrives. The second run has the word and writes them. The keys 1, 6, 301, 302 and 303 stay
// untouched even then, without being reported as skipped.
TEST_F(Download2000, WriteEnableWordAndLoadCommand) {
  TpxBuilder tpx;
  tpx.controllerType = 2000;
  tpx.Add(Def{.number = 0x0001, .key = 1});
  tpx.Add(Def{.number = 0x0004, .key = 4});
  tpx.Add(Def{.number = 0x0006, .key = 6});
  tpx.Add(Def{.number = 0x0165, .key = 165});
  tpx.Add(Def{.number = 0x0166, .key = 166});
  tpx.Add(Def{.number = 0x0167, .key = 167});
  tpx.Add(Def{.number = 0x0246, .key = 246});
  tpx.Add(Def{.number = 0x0300, .key = 300});
  tpx.Add(Def{.number = 0x0301, .key = 301, .flags = 0x62});  // not for type 2000 downloads
  tpx.Add(Def{.number = 0x0302, .key = 302, .type = "STRING"});
  tpx.Add(Def{.number = 0x0303, .key = 303, .dataSet = 1});
  DriveConfig config;
  config.writeEnableWord = 0x12345678;
  StartWith(tpx, config);
  const std::vector<std::string> lines = {
      "0001.00;-1;9;S;1",       "0006.00;-1;9;S;6",   "0166.00;-1;66;E;166",  "0167.00;-1;67;E;167",
      "0300.00;-1;16#30;V;300", "0301.00;-1;1;N;301", "0302.00;-1;txt;T;302", "0303.00;1;3;D;303"};
  WriteFile(Path("in.tpd"), Tpd(2000, 12, "3.08", lines));
  CUpDown u;
  auto notices = std::make_unique<RecordedNotices>();
  EXPECT_EQ(u.ParameterDownload(Channel(), Path("drive.tpx").c_str(), Path("in.tpd").c_str(), 0),
            UPDOWN_KEYS_SKIPPED);
  EXPECT_EQ(Drive().Value(166, -1), 0u);  // no write-enable word given: passed over
  EXPECT_EQ(u.SkippedKeys(), (std::vector<unsigned>{166, 167}));
  EXPECT_EQ(Drive().Value(300, -1), 0x30u);
  EXPECT_TRUE(WritesOf(Drive().Writes(), 165, -1).empty());
  EXPECT_EQ(notices->texts,
            (std::vector<std::string>{"keys 166-169 not written: no write-enable word set"}));

  u.SetWriteEnableWord(0x12345678);
  Drive().ClearWrites();
  notices->texts.clear();
  EXPECT_EQ(u.ParameterDownload(Channel(), Path("drive.tpx").c_str(), Path("in.tpd").c_str(), 0),
            UPDOWN_OK);
  EXPECT_TRUE(notices->texts.empty());
  notices.reset();
  EXPECT_EQ(Drive().Value(166, -1), 66u);
  EXPECT_EQ(Drive().Value(167, -1), 67u);
  EXPECT_EQ(Drive().Value(1, -1), 0u);
  EXPECT_EQ(Drive().Value(6, -1), 0u);
  EXPECT_EQ(Drive().Value(301, -1), 0u);
  EXPECT_EQ(Drive().Value(303, 1), 0u);
  EXPECT_EQ(Drive().Text(302, -1), "");
  const auto w = Drive().Writes();
  const auto enable = WritesOf(w, 165, -1);
  // Key 165 gets the word first and 0 last; the value in between is left open. Being also the last
  // write of all, the 0 withdraws the enable word after the download.
  ASSERT_EQ(enable.size(), 3u);
  EXPECT_EQ(enable[0].value, 0x12345678u);
  EXPECT_EQ(enable[2].value, 0u);
  EXPECT_EQ(WritesOf(w, 246, -1).at(0).value, 0x64616F6Cu);
  EXPECT_EQ(w.back().key, 165u);

  // A nonzero key 4 makes the short path refuse, as key 87 does on the other controller type.
  Drive().SetValue(4, -1, 1);
  EXPECT_EQ(u.ParameterDownload(Channel(), Path("drive.tpx").c_str(), Path("in.tpd").c_str(), 0),
            UPDOWN_STATE_REFUSES);
}

// Upload, change the drive, download, upload again: both files agree value for value.
class RoundTrip : public DriveSim {};

TEST_F(RoundTrip, GeneratedSetComesBackExactly) {
  auto generated = params_fixtures::GenerateDrive(dir_.string(), 3000, 3);
  // The generated table lacks the keys for state and commands that the operations need, so they
  // are added at an address of their own.
  InsertBeforeEndVar(generated.textTpx, StatusBlockLines(0x700000));
  DriveConfig config;
  config.tpx = generated.textTpx;
  config.dataSets = 0xFF;
  Start(config);
  zeldra::CDriveParaDef def;
  ASSERT_TRUE(def.ReadDefFile(generated.textTpx.c_str()));
  // Gives the drive reproducible values derived from `seed`. With `onlyDownloaded` it changes just
  // what a download can restore; anything else would stay altered and show up as a false
  // difference.
  const auto fill = [&](uint32_t seed, bool onlyDownloaded) {
    // Rewinds the table, as GetNextParameter goes on from where the last walk ended.
    def.SetParameterPointer();
    zeldra::CDriveParameter p;
    while (def.GetNextParameter(p)) {
      // These keys steer the drive or report its state. Arbitrary numbers there could start a
      // command, change the data sets or make the download refuse or ask.
      if ((p.key >= 74 && p.key <= 87) || p.key == 510 || p.key == 554 || p.key == 538 ||
          p.key == 540 || p.key == 171 || p.key == 589 || p.key == 848) {
        continue;
      }
      if (onlyDownloaded &&
          (!(p.flags & zeldra::FLAG_WRITABLE) || !(p.flags & zeldra::FLAG_DOWNLOAD))) {
        continue;
      }
      if (p.IsIEC61131String()) {
        Drive().SetText(p.key, p.dataSet, "Text " + std::to_string(seed + p.key));
        continue;
      }
      // A plain parameter has array length 0 but still one value, hence at least one pass.
      for (unsigned i = 0; i < std::max(1u, p.arrayLength); ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        Drive().SetValue(p.key, p.dataSet, seed, i);
      }
    }
  };
  fill(1, false);
  CUpDown u;
  const std::string first = Path("first.tpd");
  const std::string second = Path("second.tpd");
  ASSERT_EQ(u.ParameterUpload(Channel(), generated.textTpx.c_str(), first.c_str(), 0), 0);
  fill(99, true);
  ASSERT_EQ(u.ParameterDownload(Channel(), generated.textTpx.c_str(), first.c_str(), 0), 0);
  ASSERT_EQ(u.ParameterUpload(Channel(), generated.textTpx.c_str(), second.c_str(), 0), 0);

  zeldra::CDriveParameterValueList a, b;
  ASSERT_EQ(a.FillFromTPD(first.c_str()), 0);
  ASSERT_EQ(b.FillFromTPD(second.c_str()), 0);
  ASSERT_EQ(a.GetCount(), b.GetCount());
  // Two empty lists would agree as well, so a minimum size is required.
  EXPECT_GT(a.GetCount(), 1000u);
  auto pa = a.GetStartPosition();
  auto pb = b.GetStartPosition();
  zeldra::CDriveParameterValue va, vb;
  unsigned differences = 0;
  while (a.GetNext(pa, va) && b.GetNext(pb, vb)) {
    if (va.keyWord != vb.keyWord || va.arrayIndex != vb.arrayIndex ||
        va.valueText != vb.valueText) {
      // Prints the first four differences and goes on counting, so a broken round trip does not
      // flood the output.
      if (++differences < 5) {
        ADD_FAILURE() << va.Key() << "/" << va.DataSet() << "." << va.arrayIndex << ": "
                      << va.valueText << " <> " << vb.valueText;
      }
    }
  }
  EXPECT_EQ(differences, 0u);
}

}  // namespace
