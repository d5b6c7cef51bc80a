// The watch-list reader, the value texts, the set rules and the definition-file test, without
// a channel.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support/temp_folder.h"
#include "transfer/watch/watch_list.h"
#include "transfer/watch/watch_trend.h"
#include "zeldra/clock.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// The three parameters differ in what the lookup needs: 1203 stands only under data set -1, 1204
// only under data set 2, and 1300 names no data set at all.
const char* kTpx =
    "ControllerType: 1000\r\n"
    "VAR_GLOBAL\r\n"
    "    Speed AT %MD3.100 : DINT; (* P1203: Motor speed *) (* F:2 K:1203 Ds:-1 *)\r\n"
    "    Mode AT %MW3.200 : INT; (* P1204: Mode *) (* F:2 K:1204 Ds:2 *)\r\n"
    "    Name AT %MB3.1000 : STRING; (* P1300: Drive name *) (* F:2 K:1300 *)\r\n"
    "END_VAR\r\n";

// Reads one line and gives the entry it appended. Parameter lines need `with`, because only a list
// that has loaded definitions can resolve them. A line that adds nothing fails the test and gives
// a default item, since back() on an empty list would be undefined.
CWatchListItem Only(const std::string& line, CWatchList* with = nullptr) {
  CWatchList local;
  CWatchList& list = with != nullptr ? *with : local;
  const size_t before = list.Items().size();
  list.ReadText(line);
  EXPECT_EQ(list.Items().size(), before + 1) << line;
  return list.Items().size() > before ? list.Items().back() : CWatchListItem{};
}

}  // namespace

TEST(WatchReader, LineFormsGiveTheirEntries) {
  struct Case {
    const char* line;
    uint32_t address, size, flags, mask;
    const char* addressText;
    const char* value;
    const char* description;
  };
  // The area goes into the top byte and the offset below it, so MB1.100 becomes 0x01000000 + 0x64.
  // In the flags 0x10 is writable, 0x1 hexadecimal, 0x2 a bit and 0x81000000 not readable. Area 5
  // and offset 16777216, one above 0xFFFFFF, are refused, while bit 9 is accepted with an empty
  // mask.
  const Case cases[] = {
      {"MB1.100;W;Speed", 0x01000064, 1, 0x10, 0xFF, "MB1.100", "???", "Speed"},
      {"MB100;;x", 100, 1, 0, 0xFF, "MB100", "???", "x"},
      {"MX1.100.3;;bit", 0x01000064, 1, 0x2, 8, "MX1.100.3", "???", "bit"},
      {"MX100.9;;b", 100, 1, 0x2, 0, "MX100.9", "???", "b"},
      {"MD5.10;;x", 0, 4, 0x81000000, 0xFFFFFFFF, "MD5.10", "invalid address", "x"},
      {"MW0.16777216;;far", 0, 2, 0x81000000, 0xFFFF, "MW0.16777216", "invalid address", "far"},
      {"MB99999999999;;huge", 0, 1, 0x81000000, 0xFF, "MB99999999999", "invalid address", "huge"},
      {"MB100;W", 100, 1, 0x10, 0xFF, "MB100", "???", ""},
      {" M W 2 . 8 ;hW;a;b;c", 0x02000008, 2, 0x11, 0xFFFF, "MW2.8", "???", "a;b;c"},
      {"MD3.40;H;d\r", 0x03000028, 4, 0x1, 0xFFFFFFFF, "MD3.40", "???", "d"},
      {"TEXT;;Drive 1", 0, 0, 0x81000000, 0, "", "", "Drive 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CWatchListItem item = Only(c.line);
    EXPECT_EQ(item.address, c.address);
    EXPECT_EQ(item.size, c.size);
    EXPECT_EQ(item.flags, c.flags);
    EXPECT_EQ(item.mask, c.mask);
    EXPECT_EQ(item.addressText, c.addressText);
    EXPECT_EQ(item.valueText, c.value);
    EXPECT_EQ(item.description, c.description);
  }
}

TEST(WatchReader, IgnoredLines) {
  CWatchList list;
  // Each line fails for its own reason: no semicolon, an empty first field, an unknown or
  // lower-case kind, an unknown letter after M, a P line with only one semicolon, and finally P
  // and MB without a number.
  list.ReadText(
      "MD10\n;MB1;x\nK100;;key\nQB1;;q\ntext;;lower\nMZ1;;nothing\nP100;only one\nPX;;x\n"
      "MB;;no number\n");
  EXPECT_TRUE(list.Items().empty());
}

TEST(WatchReader, ParametersFromTheDefinitions) {
  TempFolder dir;
  dir.Write("d.tpx", kTpx);
  CWatchList list;
  // The definitions must be loaded before the P lines are read, because an entry is resolved when
  // its line is read and not again later.
  ASSERT_EQ(list.LoadDefinitions(dir.File("d.tpx")), 0);
  // A missing file is refused before the loaded definitions are touched, so the lookups below
  // still find them.
  EXPECT_EQ(list.LoadDefinitions(dir.File("missing.tpx")), -1);

  // Data set 2 is not defined for P1203: the lookup falls back to data set -1.
  CWatchListItem bit = Only("P1203.4@2;W;%s bit 4 (%s)", &list);
  EXPECT_EQ(bit.address, 0x03000064u);
  EXPECT_EQ(bit.size, 4u);
  EXPECT_EQ(bit.flags, kWatchBit | kWatchWritable);
  // Bit 4 gives the mask 1 << 4 = 0x10, while the size stays that of the whole DINT.
  EXPECT_EQ(bit.mask, 0x10u);
  EXPECT_EQ(bit.description, "Speed bit 4 (%s)");
  EXPECT_EQ(bit.valueText, "???");

  // Without a bit the mask covers the whole 2-byte value. The other percent signs must come
  // through as plain text, which shows that the description is not used as a format.
  CWatchListItem mode = Only("P1204@2;;%d %x %n%s", &list);
  EXPECT_EQ(mode.address, 0x030000C8u);
  EXPECT_EQ(mode.size, 2u);
  EXPECT_EQ(mode.mask, 0xFFFFu);
  EXPECT_EQ(mode.description, "%d %x %nMode");

  // A STRING parameter is recognised by its size, and with W it can be set although it is no
  // number.
  CWatchListItem name = Only("P1300;W;name", &list);
  EXPECT_EQ(name.size, kWatchStringSize);
  EXPECT_TRUE(name.Settable());

  // An undefined parameter still gets a row, so the user sees the line. Its address stays 0 and
  // the not-readable flag keeps it out of the reading passes.
  CWatchListItem unknown = Only("P999.1;;%s", &list);
  EXPECT_EQ(unknown.address, 0u);
  EXPECT_EQ(unknown.valueText, "unknown ");
  EXPECT_EQ(unknown.flags & 0xFF000000u, kWatchNotReadable);
}

TEST(WatchReader, DefinitionFileTest) {
  EXPECT_TRUE(WatchTextNeedsDefinitions("MB1;;x\nK12;;key only\n"));
  EXPECT_TRUE(WatchTextNeedsDefinitions("MB1;;x\nP12;;p\n"));
  EXPECT_TRUE(WatchTextNeedsDefinitions("XP;;anywhere before the ;\n"));
  // A capital P counts only in front of the first semicolon. A P in the description, a line that
  // starts with a semicolon and a line without one need no definitions.
  EXPECT_FALSE(WatchTextNeedsDefinitions("MB1;;P in the description\n;P;x\nP12 no semicolon\n"));
  TempFolder dir;
  EXPECT_FALSE(WatchListNeedsDefinitionFile(dir.File("none.wlf")));
  CWatchList list;
  EXPECT_EQ(list.Load(dir.File("none.wlf")), -1);
  EXPECT_EQ(list.Load(dir.Path()), -1) << "a folder is no watch list";
}

TEST(WatchValues, Formatting) {
  struct Case {
    uint32_t size, flags, mask, raw;
    const char* text;
  };
  // Raw values wider than the entry are cut to its size first, so 0x1AB in one byte shows as AB.
  // Hexadecimal wins over bit, a bit with mask 0 is false whatever the raw value, and only 4-byte
  // values can show a minus sign.
  const Case cases[] = {
      {1, kWatchHex, 0xFF, 0x1AB, "16#AB"},
      {2, kWatchHex, 0xFFFF, 0x12345, "16#2345"},
      {4, kWatchHex, 0xFFFFFFFF, 0xAB, "16#000000AB"},
      {1, kWatchBit | kWatchHex, 8, 0x0F, "16#0F"},
      {1, kWatchBit, 8, 0x08, "true"},
      {1, kWatchBit, 8, 0x07, "false"},
      {1, kWatchBit, 0, 0xFF, "false"},
      {1, 0, 0xFF, 0xFFFFFFFF, "255"},
      {2, 0, 0xFFFF, 0xFFFFFFFE, "65534"},
      {4, 0, 0xFFFFFFFF, 0xFFFFFFFB, "-5"},
  };
  for (const Case& c : cases) {
    CWatchListItem item;
    item.size = c.size;
    item.flags = c.flags;
    item.mask = c.mask;
    FormatWatchValue(item, c.raw);
    EXPECT_EQ(item.valueText, c.text) << c.raw;
  }
}

TEST(WatchValues, SetInputs) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // "0x" counts only in lower case at the very start, "16#" anywhere in the text; everything else
  // is read as decimal up to the first other character. So "0X1A" gives the 0 before the X and
  // "1A" gives 1.
  const Case cases[] = {
      {"0x1A", 26}, {"16#1A", 26}, {"value 16#ff", 255}, {"-5", 0xFFFFFFFBu}, {"  42abc", 42},
      {"abc", 0},   {"", 0},       {"0X1A", 0},          {"x0x1A", 0},        {"0xZZ", 0},
      {"+7", 7},    {"1A", 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseWatchSetInput(c.text), c.value) << c.text;
}

TEST(WatchValues, SettableEntries) {
  CWatchList list;
  // The last three lines each miss one condition: the W option, being a whole value rather than a
  // bit, and a valid area.
  list.ReadText("MB1;W;w\nMB1;;not writable\nMX1.2;W;bit\nMD9.1;W;invalid\n");
  ASSERT_EQ(list.Items().size(), 4u);
  EXPECT_TRUE(list.Items()[0].Settable());
  EXPECT_FALSE(list.Items()[1].Settable());
  EXPECT_FALSE(list.Items()[2].Settable());
  EXPECT_FALSE(list.Items()[3].Settable());
}

// ---- the trend ---------------------------------------------------------------------------------

namespace {

// Rows 0 and 4 of this list, the heading and the invalid address, cannot be charted; rows 1 to 3
// are a decimal value, a bit and a hexadecimal value. The clock is declared before the trend
// because the trend is built from it, and time passes only through Advance.
struct Trend : ::testing::Test {
  zeldra::ManualClock clock;
  CWatchList list;
  CWatchTrend trend{clock, std::chrono::milliseconds(250)};
  void SetUp() override {
    list.ReadText(
        "TEXT;;Drive 1\r\nMW100;;Speed; rpm\r\nMX1.5.3;;Ready\r\nMB7;H;Mode\r\nMD5.1;;bad\r\n");
  }
  // Writes the value texts directly, as the trend samples what the rows show and so needs no
  // channel.
  void Values(const char* speed, const char* ready, const char* mode) {
    list.Items()[1].valueText = speed;
    list.Items()[2].valueText = ready;
    list.Items()[3].valueText = mode;
  }
};

}  // namespace

TEST_F(Trend, OnlyNumericRowsAreCheckedAndAtMostTheLimit) {
  EXPECT_FALSE(trend.SetChecked(list, 0, true)) << "heading";
  EXPECT_FALSE(trend.SetChecked(list, 4, true)) << "invalid address";
  EXPECT_FALSE(trend.SetChecked(list, 9, true)) << "no such row";
  EXPECT_TRUE(trend.SetChecked(list, 1, true));
  EXPECT_TRUE(trend.SetChecked(list, 3, true));
  EXPECT_EQ(trend.AllSeries().size(), 2u);
  // Only the first two semicolons split a line, so the description keeps its own "; ". In the name
  // it becomes a comma, or the CSV header would gain a column.
  EXPECT_EQ(trend.AllSeries()[0].name, "MW100 Speed, rpm") << "no separator inside a name";

  CWatchList many;
  for (int i = 0; i < 9; ++i) many.ReadText("MW" + std::to_string(i * 2) + ";;w\r\n");
  CWatchTrend eight{clock, std::chrono::milliseconds(250)};
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(eight.SetChecked(many, i, true));
  EXPECT_FALSE(eight.SetChecked(many, 8, true)) << "a ninth row";
  EXPECT_TRUE(eight.SetChecked(many, 0, false));
  EXPECT_TRUE(eight.SetChecked(many, 8, true)) << "room again after an uncheck";
}

TEST_F(Trend, SamplesTheCheckedValuesOnTheBeatAndExportsThem) {
  trend.SetChecked(list, 1, true);
  trend.SetChecked(list, 2, true);
  // Question marks are no number: the sample is stored as NaN and becomes an empty CSV cell.
  Values("?????", "?????", "0");
  trend.Sample(list);
  clock.Advance(std::chrono::milliseconds(250));
  Values("-1500", "true", "16#2A");
  trend.Sample(list);
  // Row 3 joins after two samples, so its column is empty for 0 and 250 ms and starts with 16#2A =
  // 42 at 500 ms.
  trend.SetChecked(list, 3, true);
  clock.Advance(std::chrono::milliseconds(250));
  Values("1500", "false", "16#2A");
  trend.Sample(list);
  ASSERT_EQ(trend.SampleCount(), 3u);
  EXPECT_EQ(trend.TimeOf(2), std::chrono::milliseconds(500));
  EXPECT_TRUE(std::isnan(trend.ValueOf(0, 0))) << "no number yet";
  EXPECT_EQ(trend.ValueOf(0, 1), -1500);
  EXPECT_EQ(trend.ValueOf(1, 1), 1);
  EXPECT_EQ(trend.ValueOf(2, 2), 42);
  EXPECT_EQ(trend.Csv(),
            "time ms;MW100 Speed, rpm;MX1.5.3 Ready;MB7 Mode;\r\n"
            "0;;;;\r\n"
            "250;-1500;1;;\r\n"
            "500;1500;0;42;\r\n");
  // The value under the mouse: the nearest shown sample.
  EXPECT_EQ(trend.Nearest(std::chrono::milliseconds(300), std::chrono::minutes(1)), 1u);
  // A time beyond the newest sample gives the last one, at 500 ms.
  EXPECT_EQ(trend.Nearest(std::chrono::milliseconds(9000), std::chrono::minutes(1)), 2u);
}

TEST_F(Trend, TheRingKeepsTheLastHourAndPauseFreezesTheShownWindow) {
  trend.SetChecked(list, 1, true);
  Values("1", "true", "0");
  const size_t hour = 60 * 60 * 4;  // beats of 250 ms
  for (size_t i = 0; i < hour + 40; ++i) {
    list.Items()[1].valueText = std::to_string(i);
    trend.Sample(list);
    clock.Advance(std::chrono::milliseconds(250));
  }
  // An hour has 14400 beats, and one more sample is kept because both ends count. Of the 14440
  // samples 0 to 14439 the last 14401 stay, so the oldest value is 39.
  EXPECT_EQ(trend.Capacity(), hour + 1);
  EXPECT_EQ(trend.SampleCount(), hour + 1) << "an hour and no more";
  EXPECT_EQ(trend.ValueOf(0, 0), 39) << "the oldest samples went first";
  // A beat that took longer: samples older than an hour go even below the ring's size.
  clock.Advance(std::chrono::minutes(30));
  trend.Sample(list);
  EXPECT_LE(trend.TimeOf(trend.SampleCount() - 1) - trend.TimeOf(0), std::chrono::minutes(60));
  // After the jump only the younger half of the loop's samples is within the hour: at most 7200,
  // plus the new one, which is below 7202.
  EXPECT_LT(trend.SampleCount(), hour / 2 + 2);

  const auto [first, last] = trend.Shown(std::chrono::minutes(1));
  EXPECT_EQ(last, trend.SampleCount());
  // The range is half open, and a minute of 250 ms beats holds at most 240 steps, that is 241
  // samples.
  EXPECT_LE(last - first, 4u * 60 + 1);
  trend.SetPaused(true);
  const auto end = trend.ShownEnd();
  clock.Advance(std::chrono::seconds(10));
  // This sample is stored although the chart is paused, so the shown range ends one short of the
  // count. The count is asked again because old samples may have left the ring meanwhile.
  trend.Sample(list);
  EXPECT_EQ(trend.ShownEnd(), end) << "paused: the chart stands";
  EXPECT_EQ(trend.Shown(std::chrono::minutes(1)).second, trend.SampleCount() - 1)
      << "sampling went on behind it";
  trend.SetPaused(false);
  EXPECT_EQ(trend.Shown(std::chrono::minutes(1)).second, trend.SampleCount());
}
