// The main window without widgets: page choice, path selector, page controls, command-line
// actions, start-up log, busy display, close checks, file filters, console host, notice sink.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "transfer/settings/global_settings.h"
#include "transfer/ui/busy_display.h"
#include "transfer/ui/close_check.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/main_window_logic.h"
#include "transfer/ui/notice_sink.h"
#include "transfer/ui/scripted_host.h"
#include "transfer/ui/tests/temp_folder.h"

using namespace transfer;
using transfer::testing::TempFolder;

namespace {

SettingsEnvironment EnvIn(const TempFolder& dir) {
  SettingsEnvironment env;
  env.programFolder = dir.Path();
  env.getEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  return env;
}

std::vector<std::string> Captions(const std::vector<PageId>& pages) {
  std::vector<std::string> out;
  for (PageId p : pages) out.emplace_back(PageCaption(p));
  return out;
}

}  // namespace

// ---- pages ----------------------------------------------------------------------------------

TEST(PageChoice, FollowsTheSettings) {
  struct Case {
    const char* name;
    std::function<void(CGlobalSettings&)> change;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"defaults",
       [](CGlobalSettings&) {},
       {"Identification", "Drive Parameter Set", "PLC Bootproject"}},
      {"tools entry",
       [](CGlobalSettings& s) { s.ExternalTools.push_back("a;b;0;n;d"); },
       {"Identification", "Drive Parameter Set", "PLC Bootproject", "Tools"}},
      {"ident to the right",
       [](CGlobalSettings& s) {
         s.PlaceIdentPageToRight = true;
         s.ExternalTools.push_back("x");
       },
       {"Drive Parameter Set", "PLC Bootproject", "Tools", "Identification"}},
      {"all shown",
       [](CGlobalSettings& s) {
         s.HidePageWatchList = s.HidePageFlashfiles = s.HidePageTransferList = s.HidePageFieldBus =
             false;
       },
       {"Identification", "Drive Parameter Set", "PLC Bootproject", "EtherCAT", "Flash Files",
        "Watch List", "Transfer List"}},
      {"drive and boot hidden",
       [](CGlobalSettings& s) { s.HidePageDriveParameter = s.HidePageBootproject = true; },
       {"Identification"}},
  };
  for (const Case& c : cases) {
    CGlobalSettings s;
    c.change(s);
    EXPECT_EQ(Captions(ChoosePages(s)), c.expected) << c.name;
  }
}

// ---- path selector and automatic connection -------------------------------------------------

TEST(PathSelector, EmptyListGetsTheFourSamplesAlsoInTheSettings) {
  CGlobalSettings s;
  s.CommPathsHaveGroupField = false;
  const PathSelectorModel m = FillPathSelector(s);
  EXPECT_FALSE(m.textField);
  ASSERT_EQ(m.entries.size(), 4u);
  EXPECT_EQ(m.entries[0], "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL");
  EXPECT_EQ(m.entries[3], "device_4 (TarvoS2) : -COM1 -r9600 -TO4000 : SERCOMM.DLL");
  EXPECT_EQ(m.text, m.entries[0]);
  EXPECT_EQ(s.CommPathes, m.entries);
}

TEST(PathSelector, EntriesAreCutToThreeFieldsAndGroupedPathsUseTheTextField) {
  CGlobalSettings s;
  s.CommPathes = {"a : -ip 1.2.3.4 : SOCOMM.DLL : Line1\\Cab2", "b : -COM2 : SERCOMM.DLL"};
  s.CommPathsHaveGroupField = false;
  PathSelectorModel m = FillPathSelector(s);
  EXPECT_EQ(m.entries,
            (std::vector<std::string>{"a : -ip 1.2.3.4 : SOCOMM.DLL", "b : -COM2 : SERCOMM.DLL"}));
  s.CommPathsHaveGroupField = true;
  m = FillPathSelector(s);
  EXPECT_TRUE(m.textField);
  EXPECT_TRUE(m.entries.empty());
  EXPECT_EQ(m.text, "a : -ip 1.2.3.4 : SOCOMM.DLL");
  EXPECT_EQ(s.CommPathes.size(), 2u);
}

TEST(AutoConnect, MessageAndPath) {
  const std::vector<std::string> paths = {"one : -COM1 : SERCOMM.DLL",
                                          " two : -ip 10.0.0.5 -TO2000 : SOCOMM.DLL : Group "};
  EXPECT_FALSE(PlanAutoConnect(-1, paths).has_value());

  auto first = PlanAutoConnect(0, paths);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->connect);
  EXPECT_EQ(first->message, "AutoStart=0\r\none : -COM1 : SERCOMM.DLL");

  auto second = PlanAutoConnect(1, paths);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, "two : -ip 10.0.0.5 -TO2000 : SOCOMM.DLL");

  auto beyond = PlanAutoConnect(2, paths);
  ASSERT_TRUE(beyond);
  EXPECT_FALSE(beyond->connect);
  EXPECT_EQ(beyond->message, "AutoStart=2\r\nnot found / exceeds list.");
}

TEST(AutoConnect, IndexZeroWithoutPathsSelectsTheFirstSample) {
  CGlobalSettings s;
  s.CommPathsHaveGroupField = false;
  FillPathSelector(s);
  auto plan = PlanAutoConnect(0, s.CommPathes);
  ASSERT_TRUE(plan && plan->connect);
  EXPECT_EQ(plan->path, "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL");
}

TEST(TransferListStart, OnlyWithThePageShownAndAFile) {
  CGlobalSettings s;
  EXPECT_FALSE(PlanTransferList(s, "line3.lst", true, true)) << "page hidden by default";
  s.HidePageTransferList = false;
  EXPECT_FALSE(PlanTransferList(s, "", true, false)) << "txlstart=1 without txl";
  auto plan = PlanTransferList(s, "line3.lst", false, true);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->file, "line3.lst");
  EXPECT_TRUE(plan->closeAfterRun);
  EXPECT_FALSE(plan->start);
}

// ---- page controls --------------------------------------------------------------------------

TEST(PageControls, DefaultsAndRetainRestriction) {
  CGlobalSettings s;
  PageControlState c = ApplySettingsToControls(s);
  EXPECT_TRUE(c.driveUploadVisible);
  EXPECT_FALSE(c.driveCompareVisible);
  EXPECT_FALSE(c.driveDefaultsVisible);
  EXPECT_FALSE(c.bootUploadVisible);
  EXPECT_FALSE(c.bootRemoveVisible);
  EXPECT_TRUE(c.bootDownloadVisible);
  EXPECT_TRUE(c.bootRetainEnabled);
  EXPECT_EQ(c.bootRetainModeText, "");
  EXPECT_EQ(c.bootRetainStart, "10000000");
  EXPECT_EQ(c.bootRetainEnd, "10057320");
  EXPECT_EQ(c.listEditText, "Edit Transfer List ");

  const char* modes[] = {"", "on download only", "on upload only", "upload + download", ""};
  for (int restrict = 0; restrict <= 4; ++restrict) {
    CGlobalSettings r;
    r.RestrictUpDownloadRetainData = restrict;
    r.UpDownloadRetainDataEndAddr = 0;
    r.HideButtonEditTransferList = true;
    c = ApplySettingsToControls(r);
    EXPECT_EQ(c.bootRetainModeText, modes[restrict]) << restrict;
    EXPECT_EQ(r.SetUpDownloadRetainData, restrict != 0) << restrict;
    EXPECT_EQ(c.bootRetainChecked, restrict != 0) << restrict;
    EXPECT_EQ(c.bootRetainEnabled, restrict == 0) << restrict;
    EXPECT_EQ(c.bootRetainEnd, "- end -");
    EXPECT_EQ(c.listEditText, "Show list details ");
  }
}

// ---- initialisation -------------------------------------------------------------------------

TEST(MainWindowLogic, StartUpLogCaptionAndStatus) {
  TempFolder dir;
  dir.Write("TarvoTransfer.ini", "[General]\r\nCaption=Line 3 Service\r\n");
  CGlobalSettings s(EnvIn(dir));
  ScriptedHost host;
  CMainWindowLogic logic(host, s, StartupValues{});
  const auto init = logic.Initialise();
  logic.ShowIdleStatus();

  const std::string log = host.LogText();
  const std::string head = "\r\nHOME=" + dir.Path() + "\r\nINI=" + dir.File("TarvoTransfer.ini") +
                           "\r\nSET=" + dir.File("TarvoTransfer.set");
  EXPECT_EQ(log.substr(0, head.size()), head) << log;
  EXPECT_NE(log.find("\r\nSET-File not found."), std::string::npos);
  EXPECT_EQ(init.caption, "Line 3 Service");
  EXPECT_EQ(host.ApplicationName(), "Line 3 Service");
  for (auto field : {kStatusMain, kStatusDriveParameter, kStatusTransferList}) {
    auto st = host.Status(field);
    ASSERT_TRUE(st) << field;
    EXPECT_EQ(st->text, " --- ");
    EXPECT_EQ(st->colour, 0xFFFFFFu);
  }
  EXPECT_EQ(init.selector.entries.size(), 4u);
}

TEST(MainWindowLogic, EmptyCaptionGivesTheBuiltInTitleAndRootIsLogged) {
  TempFolder dir;
  TempFolder root;
  root.Write("TarvoTransfer.ini", "[General]\r\nCaption=\r\n");
  CGlobalSettings s(EnvIn(dir));
  ASSERT_TRUE(s.SetRootPath(root.Path()));
  ScriptedHost host;
  CMainWindowLogic logic(host, s, StartupValues{});
  EXPECT_EQ(logic.Initialise().caption, "Tarvo Transfer");
  const std::string head = "\r\nHOME=" + dir.Path() + "\r\nROOT=" + root.Path() +
                           "\r\nINI=" + root.File("TarvoTransfer.ini");
  EXPECT_EQ(host.LogText().substr(0, head.size()), head) << host.LogText();
}

TEST(MainWindowLogic, TickRunsTheHandlersInOrder) {
  CGlobalSettings s;
  ScriptedHost host;
  CMainWindowLogic logic(host, s, StartupValues{});
  std::string order;
  logic.AddTickHandler([&] { order += "a"; });
  logic.AddTickHandler([&] { order += "b"; });
  logic.Tick();
  logic.Tick();
  EXPECT_EQ(order, "abab");
  EXPECT_EQ(logic.TickCount(), 2);
}

// ---- busy display ---------------------------------------------------------------------------

TEST(BusyDisplay, TurnsOneCharacterPerUpdateAtMostEveryQuarterSecond) {
  zeldra::ManualClock clock;
  ScriptedHost host;
  CBusyDisplay busy(host, clock);
  const char* expected[] = {"send  |", "send  /", "send  -", "send  \\", "send  |"};
  for (const char* text : expected) {
    EXPECT_TRUE(busy.Step("send"));
    EXPECT_EQ(host.Status(kStatusMain)->text, text);
    EXPECT_EQ(host.Status(kStatusMain)->colour, kColourWorking);
    clock.Advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(busy.Step("other")) << "within 0.25 s";
    clock.Advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(busy.Step("other")) << "exactly 0.25 s is not more";
    clock.Advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(busy.Turns(), 5u);
  busy.Reset();
  EXPECT_TRUE(busy.Step("x"));
  EXPECT_EQ(host.Status(kStatusMain)->text, "x  /");
}

// ---- close checks ---------------------------------------------------------------------------

struct CloseFixture : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  ScriptedHost host;
  zeldra::ManualClock clock;
  std::vector<std::string> calls;
  int busyPolls = 0;  // polls answered busy before the channel becomes idle; -1 always busy

  void SetUp() override {
    settings.UserFilePath = dir.File("TarvoTransfer.set");
    settings.CommPathes = {"p : -COM1 : SERCOMM.DLL"};
  }
  CloseHooks Hooks() {
    CloseHooks h;
    h.channelBusy = [this] {
      if (busyPolls < 0) return true;
      if (busyPolls == 0) return false;
      --busyPolls;
      return true;
    };
    h.requestStop = [this] { calls.push_back("stop"); };
    h.setVisible = [this](bool v) { calls.push_back(v ? "show" : "hide"); };
    h.closeChannel = [this] { calls.push_back("close"); };
    h.stopTimer = [this] { calls.push_back("timer"); };
    return h;
  }
};

TEST_F(CloseFixture, IdleChannelClosesAndWritesTheUserFile) {
  bool downloading = false;
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "timer"}));
  EXPECT_TRUE(check.UserFileWritten());
  EXPECT_NE(dir.Read("TarvoTransfer.set").find("[Comm-Pathes]\r\np : -COM1 : SERCOMM.DLL\r\n"),
            std::string::npos);
}

TEST_F(CloseFixture, NoUserFileWithoutUseSETfile) {
  settings.UseSETfile = false;
  bool downloading = false;
  EXPECT_TRUE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(CloseFixture, BusyChannelAnsweredNoStaysOpen) {
  busyPolls = -1;
  bool downloading = false;
  host.QueueAnswer(Answer::No);
  EXPECT_FALSE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text, kAskAbortBusy);
  EXPECT_EQ(host.Messages()[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::Question);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(CloseFixture, BusyChannelAnsweredYesWaitsHiddenThenCloses) {
  busyPolls = 5;
  bool downloading = false;
  host.QueueAnswer(Answer::Yes);
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "hide", "show", "close", "timer"}));
  EXPECT_GE(host.PumpCount(), 3);
  EXPECT_FALSE(check.WaitTimedOut());
}

TEST_F(CloseFixture, WaitForABusyChannelIsBounded) {
  busyPolls = -1;
  bool downloading = false;
  host.QueueAnswer(Answer::Yes);
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  EXPECT_TRUE(check.WaitTimedOut());
  EXPECT_GE(clock.Elapsed(), CCloseCheck::kBusyWaitLimit);
}

TEST_F(CloseFixture, BootDownloadQuestionComesFirst) {
  bool downloading = true;
  host.QueueAnswer(Answer::No);
  EXPECT_FALSE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  EXPECT_TRUE(downloading);
  EXPECT_EQ(host.Messages().back().text, kAskAbortBootDownload);

  busyPolls = -1;
  host.QueueAnswer(Answer::Yes);
  host.QueueAnswer(Answer::No);
  EXPECT_FALSE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  EXPECT_FALSE(downloading) << "Yes clears the flag";
  ASSERT_EQ(host.Messages().size(), 3u);
  EXPECT_EQ(host.Messages()[2].text, kAskAbortBusy);
}

// ---- host helpers ---------------------------------------------------------------------------

TEST(FileFilter, StoredFormIsSplitIntoTextsAndPatterns) {
  struct Case {
    const char* filter;
    std::vector<FileFilterEntry> expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"Boot project (*.pro)|*.pro|All files (*.*)|*.*||",
       {{"Boot project (*.pro)", {"*.pro"}}, {"All files (*.*)", {"*.*"}}}},
      {"Projects|*.pro;*.p01; *.p02||", {{"Projects", {"*.pro", "*.p01", "*.p02"}}}},
      {"No end|*.txt", {{"No end", {"*.txt"}}}},
      {"Text without pattern|", {}},
      {"A|*.a||B|*.b||", {{"A", {"*.a"}}}},
      {"|*.x|", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFileFilter(c.filter), c.expected) << c.filter;
}

TEST(ProcessHost, ReportsFailureWithoutAHost) {
  SetProcessHost(nullptr);
  EXPECT_FALSE(ProcessLogAppendLine("lost"));
  ScriptedHost host;
  SetProcessHost(&host);
  EXPECT_TRUE(ProcessLogAppendLine("one"));
  EXPECT_TRUE(ProcessLogAppend(" two"));
  SetProcessHost(nullptr);
  EXPECT_EQ(host.LogText(), "\r\none two");
}

TEST(ProcessHost, OtherThreadsReachTheHostOnlyThroughItsPoster) {
  ScriptedHost host;
  SetProcessHost(&host);
  bool answered = true;
  std::thread([&] { answered = ProcessLogAppendLine("from a worker"); }).join();
  EXPECT_FALSE(answered) << "no poster: refused, the host stays untouched";
  EXPECT_EQ(host.LogText(), "");

  std::vector<std::function<void()>> posted;
  SetProcessHost(&host, [&posted](std::function<void()> f) { posted.push_back(std::move(f)); });
  std::thread([&] { answered = ProcessLogAppendLine("from a worker"); }).join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(host.LogText(), "") << "queued, not run on the worker";
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_EQ(host.LogText(), "\r\nfrom a worker");
  SetProcessHost(nullptr);
}

TEST(ConsoleHost, LogToOutMessagesToErrSafeAnswers) {
  std::ostringstream out;
  std::ostringstream err;
  ConsoleHost host(out, err);
  host.Append("INI=a.ini\r\nSET=a.set");
  host.AppendLine("line");
  EXPECT_EQ(host.AskYesNoCancel("Save ?"), Answer::Cancel);
  EXPECT_FALSE(host.AskYesNo("Abort ?"));
  EXPECT_FALSE(host.AskOkCancel("Go ?"));
  host.Error("File error !\r\nx");
  EXPECT_FALSE(host.ChooseOpenFile(FileRequest{}).has_value());
  EXPECT_FALSE(host.InputString("t", "p", "x").has_value());
  host.Finish();
  EXPECT_EQ(out.str(), "INI=a.ini\nSET=a.set\nline\n");
  EXPECT_EQ(err.str(),
            "Tarvo Transfer (question): Save ? -> Cancel\n"
            "Tarvo Transfer (question): Abort ? -> No\n"
            "Tarvo Transfer (question): Go ? -> Cancel\n"
            "Tarvo Transfer (error): File error !\nx\n");
  EXPECT_EQ(host.LogText(), "INI=a.ini\r\nSET=a.set\r\nline");
}

// ---- notice sink ----------------------------------------------------------------------------

TEST(NoticeSink, LibraryNoticesReachTheHostAndWorkersGetSafeAnswers) {
  ScriptedHost host;
  std::vector<std::function<void()>> posted;
  CHostNoticeSink sink(host, [&posted](std::function<void()> f) { posted.push_back(f); });
  ScopedNoticeSink scoped(sink);

  host.QueueAnswer(Answer::Yes);
  EXPECT_EQ(zeldra::Ask("Overwrite ?", zeldra::NoticeButtons::YesNo), zeldra::NoticeAnswer::Yes);
  zeldra::Notice("File error !\nx", zeldra::NoticeSeverity::Error);
  ASSERT_EQ(host.Messages().size(), 2u);
  EXPECT_EQ(host.Messages()[1].icon, MessageIcon::Error);

  zeldra::NoticeAnswer fromWorker = zeldra::NoticeAnswer::Ok;
  std::thread worker([&] {
    zeldra::Notice("late", zeldra::NoticeSeverity::Warning);
    fromWorker = zeldra::Ask("Continue ?", zeldra::NoticeButtons::YesNoCancel);
  });
  worker.join();
  EXPECT_EQ(fromWorker, zeldra::NoticeAnswer::Cancel);
  EXPECT_EQ(host.Messages().size(), 2u) << "nothing shown from the worker thread";
  ASSERT_EQ(posted.size(), 2u);
  for (auto& f : posted) f();
  EXPECT_EQ(host.Messages().back().text, "late");
  EXPECT_NE(host.LogText().find("Continue ?"), std::string::npos);
}
