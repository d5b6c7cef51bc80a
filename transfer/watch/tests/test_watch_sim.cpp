// Watch lists against the simulated PLC through the socket driver: the first pass with its
// markings, the periodic batch and its frame cost, setting values, the information-list
// readout and the page's "Show" with its window.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/simulator.h"
#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"
#include "transfer/watch/watch_page.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

// These frames come by time and not by what a test does, so counting them would make the frame
// numbers vary from run to run.
constexpr uint8_t kIdleService = 10;

const char* kTpx =
    "ControllerType: 1000\r\n"
    "VAR_GLOBAL\r\n"
    "    Speed AT %MD3.100 : DINT; (* P1203: Motor speed *) (* F:2 K:1203 Ds:-1 *)\r\n"
    "    Name AT %MB3.1000 : STRING; (* P1300: Drive name *) (* F:2 K:1300 *)\r\n"
    "    Wide AT %MD3.500 : LREAL; (* P1400: No size *) (* F:2 K:1400 *)\r\n"
    "END_VAR\r\n";

// Byte 0 is the length, byte 1 stays 0 and the text starts at byte 2: "Axis 1" gives 8 bytes that
// begin with 6, 0, 'A'. The length has one byte, so texts must stay within 255 characters.
std::vector<uint8_t> StringBytes(const std::string& text) {
  std::vector<uint8_t> b(text.size() + 2, 0);
  b[0] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) b[i + 2] = static_cast<uint8_t>(text[i]);
  return b;
}

using tarvo_test::EnvIn;

struct WatchSim : ::testing::Test {
  TempFolder dir;
  tarvo::sim::Simulator sim;
  // The channel keeps a pointer to this clock, so the clock has to be declared before it and
  // destroyed after it.
  zeldra::ManualClock clock;
  CPcos channel{&clock};
  std::string log;
  WatchCallbacks callbacks{[] { return true; }, [this](const std::string& t) { log += t; }, {}};

  void SetUp() override {
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    dir.Write("d.tpx", kTpx);
    // Each range has 65536 bytes, so the offset 70000 used in the tests lies outside and brings
    // "unknown address".
    sim.SetRanges({{'M', 0, 0, 65536}, {'M', 1, 0, 65536}, {'M', 3, 0, 65536}});
    sim.WriteMemory('M', 0, 10, {0x2A});
    // Numbers lie in memory with the low byte first: 0x34, 0x12 is 0x1234, and 0xFB followed by
    // three 0xFF is -5.
    sim.WriteMemory('M', 1, 20, {0x34, 0x12});
    sim.WriteMemory('M', 3, 100, {0xFB, 0xFF, 0xFF, 0xFF});
    sim.WriteMemory('M', 3, 1000, StringBytes("Axis 1"));
  }
  void Open(int timeoutMs = 2000) {
    ASSERT_EQ(channel.OpenChannel("SOCOMM.DLL", Params(timeoutMs).c_str(), 0, 1), 0)
        << channel.GetLastCommErrorMessage();
  }
  std::string Params(int timeoutMs = 2000) const {
    return "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO" + std::to_string(timeoutMs);
  }
  // Frames the PLC received since the log was cleared, without the worker's keep-alives.
  size_t Frames() {
    size_t n = 0;
    // The comparison adds 1 for each frame of another service and 0 for a keep-alive.
    for (const auto& f : sim.FrameLog()) n += f.service != kIdleService;
    return n;
  }
  std::vector<std::string> Values(const CWatchList& list) {
    std::vector<std::string> v;
    for (const auto& i : list.Items()) v.push_back(i.valueText);
    return v;
  }
};

}  // namespace

TEST_F(WatchSim, FirstPassMarksEntriesThenTheBatchRefreshes) {
  Open();
  sim.AddPendingError(0x00100025);  // pending before the pass: nobody's fault on the list
  CWatchList list;
  list.SetCallbacks(callbacks);
  ASSERT_EQ(list.LoadDefinitions(dir.File("d.tpx")), 0);
  list.ReadText(
      "MB10;;byte\nMW1.20;H;word\nP1400;;refused\nMB0.70000;;outside\nTEXT;;head\n"
      "MD5.1;;invalid\nP1203;W;%s\nP1300;W;%s\nP77;;unknown\nMX0.10.1;;bit\n");
  // The first pass reads the entries once and marks those that cannot be read. The expected values
  // follow the order of the lines above, and the heading keeps an empty value.
  list.ReadOnce(&channel);
  EXPECT_EQ(list.State(), kWatchRegister);
  EXPECT_EQ(Values(list),
            (std::vector<std::string>{"42", "16#1234", "no access", "unknown address", "",
                                      "invalid address", "-5", "Axis 1", "unknown ", "true"}));
  // The pass fetched the old error, logged it and cleared it, so it did not end up as a mark on a
  // readable entry.
  EXPECT_NE(log.find("PLC-Error 0x00100025 "), std::string::npos) << log;
  // The string entry has just its own mark in the top byte, so it counts as readable although it
  // is not in the read list.
  EXPECT_EQ(list.Items()[7].flags & 0xFF000000u, kWatchString);
  EXPECT_TRUE(sim.PendingErrors().empty());

  list.Step(&channel);  // 50: one read list of the readable numbers
  EXPECT_EQ(list.State(), kWatchPeriodic);
  EXPECT_EQ(list.ReadListLength(), 4);  // MB10, MW1.20, P1203, MX0.10.1

  // MB10 and MX0.10.1 share this byte. 0x2A has bit 1 set and 0x05 has it clear, so one write
  // changes the number to 5 and the bit to false.
  sim.WriteMemory('M', 0, 10, {0x05});
  sim.WriteMemory('M', 3, 100, {0x10, 0, 0, 0});
  sim.WriteMemory('M', 3, 1000, StringBytes("Axis 2"));
  // The log is cleared after the memory changes and right before the step, so it holds the frames
  // of this one step.
  sim.ClearFrameLog();
  list.Step(&channel);
  const size_t tick = Frames();
  EXPECT_EQ(list.Items()[0].valueText, "5");
  EXPECT_EQ(list.Items()[6].valueText, "16");
  EXPECT_EQ(list.Items()[7].valueText, "Axis 2");
  EXPECT_EQ(list.Items()[9].valueText, "false");
  EXPECT_EQ(list.Items()[2].valueText, "no access") << "marked entries stay out";

  // One tick costs one batch fetch plus one read per string entry, nothing else.
  uint32_t values[4];
  sim.ClearFrameLog();
  // The batch fetch and the string read are repeated by hand to measure what each costs, so the
  // test needs no fixed frame numbers.
  ASSERT_EQ(channel.ReadVariables(values, 4, 1), 0);
  const size_t batch = Frames();
  sim.ClearFrameLog();
  std::string text;
  ASSERT_EQ(channel.ReadStringVariable(1000, text, CPcos::BEREICH_DRIVE, 'M', 85), 0);
  const size_t stringRead = Frames();
  EXPECT_EQ(tick, batch + stringRead);
}

TEST_F(WatchSim, OnlyTheFirst256NumbersAreRefreshed) {
  Open();
  std::string text;
  // This gives the addresses 0 to 256, one entry more than the read list takes.
  for (int i = 0; i < 257; ++i) text += "MB" + std::to_string(i) + ";;b\n";
  CWatchList list;
  list.ReadText(text);
  list.ReadOnce(&channel);
  list.Step(&channel);
  ASSERT_EQ(list.ReadListLength(), 256);
  // Both bytes change, at 255 and 256. The last entry has no place in the read list and keeps the
  // 0 from the first pass.
  sim.WriteMemory('M', 0, 255, {9, 9});
  list.Step(&channel);
  EXPECT_EQ(list.Items()[255].valueText, "9");
  EXPECT_EQ(list.Items()[256].valueText, "0");
}

TEST_F(WatchSim, SetWritesInTheEntrySize) {
  Open();
  CWatchList list;
  ASSERT_EQ(list.LoadDefinitions(dir.File("d.tpx")), 0);
  // The first and the fifth entry have the same address, but only the first is writable, so the
  // refusal below depends on the entry and not on the address.
  list.ReadText("MB1.5;W;b\nMW1.6;W;w\nMD1.8;W;d\nP1300;W;s\nMB1.5;;ro\nMX1.5.1;W;bit\n");
  list.ReadOnce(&channel);
  const auto bytes = [&](uint32_t a, size_t n) { return sim.ReadMemory('M', 1, a, n); };
  EXPECT_EQ(list.SetValue(channel, 0, "0x1A"), 0);
  EXPECT_EQ(bytes(5, 1), (std::vector<uint8_t>{0x1A}));
  EXPECT_EQ(list.SetValue(channel, 1, "16#1A"), 0);
  EXPECT_EQ(bytes(6, 2), (std::vector<uint8_t>{0x1A, 0}));
  EXPECT_EQ(list.SetValue(channel, 2, "-5"), 0);
  EXPECT_EQ(bytes(8, 4), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(list.SetValue(channel, 0, "-5"), 0);
  // The byte after it still holds the 0x1A written through the word entry; a wider write would
  // have changed it.
  EXPECT_EQ(bytes(5, 2), (std::vector<uint8_t>{0xFB, 0x1A})) << "one byte only";
  // Text without a number is written as 0 and not refused.
  EXPECT_EQ(list.SetValue(channel, 0, "none"), 0);
  EXPECT_EQ(bytes(5, 1), (std::vector<uint8_t>{0}));
  EXPECT_EQ(list.SetValue(channel, 3, std::string(100, 'x')), 0);
  const auto s = sim.ReadMemory('M', 3, 1000, 2);
  // The first byte is the length of the stored string, so the 100 characters arrive as 80.
  EXPECT_EQ(s[0], 80) << "strings are cut to 80 characters";
  // The missing W is refused here, and the next line refuses a bit entry even though it has its W.
  EXPECT_EQ(list.SetValue(channel, 4, "1"), -1);
  EXPECT_EQ(list.SetValue(channel, 5, "1"), -1);
}

TEST_F(WatchSim, InformationListReadout) {
  std::string result = "old";
  // A missing channel and one that is not open have different error codes, and in both cases the
  // result text is left as it was.
  EXPECT_EQ(ReadInformationList(nullptr, "", "", result), -1);
  EXPECT_EQ(ReadInformationList(&channel, "", "", result), -2);
  EXPECT_EQ(result, "old");
  Open();
  dir.Write("info.wlf", "TEXT;;Drive\nP1300;;Name \nMB10;;Count \nMB1.70000;;Far \n");
  ASSERT_EQ(
      ReadInformationList(&channel, dir.File("info.wlf"), dir.File("d.tpx"), result, callbacks), 0);
  // Each line is the description, "= " and the value. The blank after "Name" comes from the list
  // file, and a heading has nothing after the sign.
  EXPECT_EQ(result, "Drive= \r\nName = Axis 1\r\nCount = 42\r\nFar = unknown address\r\n");
  // A missing definition file is no error: the call still returns 0, and only the parameter's
  // value becomes "unknown ".
  ASSERT_EQ(ReadInformationList(&channel, dir.File("info.wlf"), dir.File("none.tpx"), result), 0);
  EXPECT_EQ(result, "Drive= \r\nName = unknown \r\nCount = 42\r\nFar = unknown address\r\n");
}

// ---- the page and its window -------------------------------------------------------------

struct WatchPageSim : WatchSim {
  // The order matters: the session takes the host and the settings, and the page takes the host
  // and the session.
  CScriptedHost host;
  CGlobalSettings settings{EnvIn(dir)};
  CSession session{host, settings, StartupValues{}, clock};
  CWatchListPage page{PageContext{host, session}};
};

TEST_F(WatchPageSim, ShowRunsTheWindowHoldingTheToken) {
  dir.Write("w.wlf", "TEXT;;Drive 1\nMB10;W;count\nP1203;;%s\n");
  settings.WxlFiles = {dir.File("w.wlf")};
  settings.TpxFiles = {dir.File("d.tpx")};
  page.ApplySettings(settings);
  ASSERT_EQ(session.Channel().OpenChannel("SOCOMM.DLL", Params().c_str(), 0, 1), 0);
  std::vector<CWatchWindow::Row> rows;
  std::string title;
  std::string status;
  bool tokenHeld = false;
  // The runner takes the place of the real window and runs inside Show, so the token can be
  // checked here while it is held and again after Show has returned.
  page.SetWindowRunner([&](CWatchWindow& w) {
    title = w.Title();
    tokenHeld = session.Token().IsHeld();
    w.Tick();  // state 10
    // A beat that arrives through the event pump of a running one returns at once.
    bool nested = false;
    // The posted function runs during the next Tick and calls Tick from inside it. The inner call
    // is not counted, which is why the count is 2 and not 3.
    session.Post([&] {
      nested = true;
      w.Tick();
    });
    w.Tick();
    EXPECT_TRUE(nested);
    EXPECT_EQ(w.TickCount(), 2u);
    // Four more beats make six in all, the number shown in the status text; by then the state
    // machine has reached the refreshed values.
    for (int i = 0; i < 4; ++i) w.Tick();
    // The rows are a copy taken before Set, so the second one still shows 42 although the byte in
    // the PLC becomes 0x10.
    rows = w.Rows();
    status = w.StatusText();
    EXPECT_EQ(w.StatusColour(), MakeColour(0, 255, 0));
    EXPECT_TRUE(w.CanSet(1));
    EXPECT_FALSE(w.CanSet(0));
    w.Set(1, "16#10");
  });
  page.Show();
  EXPECT_EQ(title, " Watch list \"" + dir.File("w.wlf") + "\"");
  EXPECT_TRUE(tokenHeld);
  EXPECT_FALSE(session.Token().IsHeld());
  ASSERT_EQ(rows.size(), 3u);
  // A heading has neither a value nor an address, and the window shows dashes in both columns.
  EXPECT_EQ(rows[0].value, "--------");
  EXPECT_EQ(rows[0].address, "--------");
  EXPECT_EQ(rows[0].description, "Drive 1");
  EXPECT_EQ(rows[1].value, "42");
  EXPECT_EQ(rows[2].value, "-5");
  EXPECT_EQ(rows[2].description, "Speed");
  EXPECT_EQ(status, " Online  6");
  EXPECT_EQ(sim.ReadMemory('M', 0, 10, 1), (std::vector<uint8_t>{0x10}));
  ASSERT_TRUE(host.Status(kStatusWatchList));
  EXPECT_EQ(host.Status(kStatusWatchList)->text, " --- ");
  EXPECT_EQ(host.Status(kStatusWatchList)->colour, kColourWorking);
}

TEST_F(WatchPageSim, WithoutConnectionOrFilesTheWindowStaysOffline) {
  dir.Write("w.wlf", "P1203;;%s\nMB10;;count\n");
  page.SetWatchText(dir.File("w.wlf"));
  // The missing definition file is reported, but the window opens all the same, with its parameter
  // shown as unknown.
  page.SetTpxText(dir.File("gone.tpx"));
  std::vector<CWatchWindow::Row> rows;
  std::string status;
  page.SetWindowRunner([&](CWatchWindow& w) {
    w.Tick();
    w.Tick();
    rows = w.Rows();
    status = w.StatusText();
    EXPECT_EQ(w.StatusColour(), kColourWorking);
  });
  page.Show();
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text, "File not found\n" + dir.File("gone.tpx"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "unknown ");
  // Without a connection the entry is never read and keeps the text it got from the list reader.
  EXPECT_EQ(rows[1].value, "???");
  EXPECT_EQ(status, " Offline  2");

  page.SetWatchText(dir.File("missing.wlf"));
  rows.clear();
  // Without its watch list the page reports the file and then asks for another. No file is queued
  // in the host, so the runner is not called and rows stays empty. The definition file is still
  // missing too, but brings no second message.
  page.Show();
  ASSERT_EQ(host.Messages().size(), 2u);
  EXPECT_EQ(host.Messages()[1].text, "File not found\n" + dir.File("missing.wlf"));
  ASSERT_EQ(host.FileRequests().size(), 1u);
  EXPECT_EQ(host.FileRequests()[0].request.title, "Select watch list file");
  EXPECT_EQ(host.FileRequests()[0].request.filter,
            "watch list files (*.wlf)|*.wlf|all files (*.*)|*.*||");
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(host.Status(kStatusWatchList)->colour, kColourWhite);
}

TEST_F(WatchPageSim, BrowsingRemembersTheFolderAndPutsTheFileFirst) {
  page.ApplySettings(settings);
  // With no stored files the pattern itself fills the list and the field.
  EXPECT_EQ(page.State().watchFiles, (std::vector<std::string>{"*.wlf"}));
  EXPECT_EQ(page.State().tpxText, "*.tpx");
  std::filesystem::create_directories(dir.File("lists"));
  dir.Write("lists/a.wlf", "MB1;;x\n");
  settings.FolderWatchlistTpx = "./tpx/";
  host.QueueFile(dir.File("lists/a.wlf"));
  page.BrowseWatchList();
  // The folder is remembered as a full path with a slash at the end, while the chosen file is
  // stored relative to the program's folder, starting with "./". It takes the place of the pattern
  // in the list.
  EXPECT_EQ(settings.FolderWatchlist, dir.File("lists/"));
  EXPECT_EQ(page.State().watchText, "./lists/a.wlf");
  EXPECT_EQ(page.State().watchFiles, (std::vector<std::string>{"./lists/a.wlf"}));
  // An empty answer stands for a cancelled file dialog, which leaves the field as it was.
  host.QueueFile(std::nullopt);
  page.BrowseDefinition();
  ASSERT_EQ(host.FileRequests().size(), 2u);
  EXPECT_EQ(host.FileRequests()[1].request.title, "Select drive parameter definition file");
  // The relative folder from the settings is completed to a full path before the dialog gets it.
  EXPECT_EQ(host.FileRequests()[1].request.startFolder, dir.File("./tpx/"));
  EXPECT_EQ(page.State().tpxText, "*.tpx");
}
