// The session without widgets: page registry and choice, path selector, page controls,
// command-line actions, start-up log, command queue, status timer, channel-in-use token.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/drive/drive_page.h"
#include "transfer/plc/bootproject_page.h"
#include "transfer/plc/ident_page.h"
#include "transfer/session/session.h"
#include "transfer/settings/global_settings.h"
#include "transfer/transferlist/transferlist_page.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

// Turns page ids into their captions, in the same order, so that a failed comparison of the page
// list prints readable names.
std::vector<std::string> Captions(const std::vector<PageId>& pages) {
  std::vector<std::string> out;
  for (PageId p : pages) out.emplace_back(PageCaption(p));
  return out;
}

// A connection that answers as told and records what it was asked.
struct RecordingConnection : IConnectionService {
  // What Connect returns. With 0 and a session set, Connect also marks that session as connected;
  // any other value leaves its state alone.
  int result = 0;
  std::vector<std::string> calls;
  // Not owned. Run sets it to its local session, so it is valid during that run and is set again
  // by the next one.
  CSession* session = nullptr;
  int Connect(const std::string& path) override {
    calls.push_back("connect " + path);
    if (result == 0 && session != nullptr) session->Connection().connected = true;
    return result;
  }
  void ConnectButton(const std::string& path) override { calls.push_back("button " + path); }
  void Disconnect() override {
    calls.push_back("disconnect");
    if (session != nullptr) session->Connection().connected = false;
  }
};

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
         // The ident page ends up behind Tools as well. The entry "x" has no fields: a non-empty
         // list is enough for the Tools page.
         s.PlaceIdentPageToRight = true;
         s.ExternalTools.push_back("x");
       },
       {"Drive Parameter Set", "PLC Bootproject", "Tools", "Identification"}},
      {"all shown",
       [](CGlobalSettings& s) {
         // These four pages are hidden by default, as the first case shows, so each must be
         // switched on here. EtherCAT is the caption that HidePageFieldBus controls.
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
  // The samples are copied back into the settings, because PlanAutoConnect looks up its index in
  // that list and must see the same entries as the selector.
  EXPECT_EQ(s.CommPathes, m.entries);
}

TEST(PathSelector, EntriesAreCutToThreeFieldsAndGroupedPathsUseTheTextField) {
  CGlobalSettings s;
  // The first path carries a fourth field, the group. Entries are cut after the third, so
  // "Line1\Cab2" is gone from the expected list below.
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
  // Index -1 means no connection was asked for and gives no plan, unlike an index past the end,
  // which gives a plan with a message.
  EXPECT_FALSE(PlanAutoConnect(-1, paths).has_value());

  auto first = PlanAutoConnect(0, paths);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->connect);
  EXPECT_EQ(first->message, "AutoStart=0\r\none : -COM1 : SERCOMM.DLL");

  auto second = PlanAutoConnect(1, paths);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, "two : -ip 10.0.0.5 -TO2000 : SOCOMM.DLL");

  // Two paths make 0 and 1 valid. For 2 the plan exists with connect false, so the caller can
  // report the message and skip the connection.
  auto beyond = PlanAutoConnect(2, paths);
  ASSERT_TRUE(beyond);
  EXPECT_FALSE(beyond->connect);
  EXPECT_EQ(beyond->message, "AutoStart=2\r\nnot found / exceeds list.");
}

TEST(AutoConnect, IndexZeroWithoutPathsSelectsTheFirstSample) {
  CGlobalSettings s;
  s.CommPathsHaveGroupField = false;
  // Must come before the plan: it puts the four samples into the empty CommPathes, and index 0
  // then finds the first of them.
  FillPathSelector(s);
  auto plan = PlanAutoConnect(0, s.CommPathes);
  ASSERT_TRUE(plan && plan->connect);
  EXPECT_EQ(plan->path, "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL");
}

TEST(TransferListStart, OnlyWithThePageShownAndAFile) {
  CGlobalSettings s;
  // The third argument is start and the fourth closeAfterRun, as the last case shows: false and
  // true give start false and closeAfterRun true.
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
  CScriptedHost host;
  CSession session(host, s, StartupValues{}, zeldra::SystemClock());
  session.Initialise();
  const auto& drive = session.PageAs<CDrivePage>(PageId::DriveParameter)->State();
  const auto& boot = session.PageAs<CBootprojectPage>(PageId::Bootproject)->State();
  const auto& list = session.PageAs<CTransferListPage>(PageId::TransferList)->State();
  EXPECT_TRUE(drive.uploadVisible);
  EXPECT_FALSE(drive.compareVisible);
  EXPECT_FALSE(drive.defaultsVisible);
  EXPECT_FALSE(boot.uploadVisible);
  EXPECT_FALSE(boot.removeVisible);
  EXPECT_TRUE(boot.downloadVisible);
  EXPECT_TRUE(boot.retainEnabled);
  EXPECT_EQ(boot.retainModeText, "");
  EXPECT_EQ(boot.retainStart, "10000000");
  EXPECT_EQ(boot.retainEnd, "10057320");
  EXPECT_EQ(list.editText, "Edit Transfer List ");
  EXPECT_EQ(session.PageAs<CIdentPage>(PageId::Identification)->State().deviceType, "unknown ..");

  // Indexed by restrict. The extra value 4 shows that a number without a text counts as a
  // restriction all the same: the box is checked and disabled, with no mode text.
  const char* modes[] = {"", "on download only", "on upload only", "upload + download", ""};
  for (int restrict = 0; restrict <= 4; ++restrict) {
    CGlobalSettings r;
    r.RestrictUpDownloadRetainData = restrict;
    r.UpDownloadRetainDataEndAddr = 0;
    // ControlsFor also writes to the settings it is given: a restriction switches
    // SetUpDownloadRetainData on, which the second check below reads from r.
    const auto c = CBootprojectPage::ControlsFor(r);
    EXPECT_EQ(c.retainModeText, modes[restrict]) << restrict;
    EXPECT_EQ(r.SetUpDownloadRetainData, restrict != 0) << restrict;
    EXPECT_EQ(c.retainChecked, restrict != 0) << restrict;
    EXPECT_EQ(c.retainEnabled, restrict == 0) << restrict;
    EXPECT_EQ(c.retainEnd, "- end -");
  }
}

// ---- initialisation -------------------------------------------------------------------------

TEST(SessionStart, StartUpLogCaptionAndStatus) {
  TempFolder dir;
  // No user file is written here, so the log must hold "SET-File not found.". The missing file
  // does not stop the start.
  dir.Write("TarvoTransfer.ini", "[General]\r\nCaption=Line 3 Service\r\n");
  CGlobalSettings s(EnvIn(dir));
  CScriptedHost host;
  CSession session(host, s, StartupValues{}, zeldra::SystemClock());
  const auto init = session.Initialise();
  session.ShowIdleStatus();

  const std::string log = host.LogText();
  // The log opens with HOME from LogTextBeforeLoad and goes on with the two file names from Load.
  // Just this opening is compared, since the later lines depend on the settings.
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

TEST(SessionStart, EmptyCaptionGivesTheBuiltInTitleAndRootIsLogged) {
  TempFolder dir;
  TempFolder root;
  root.Write("TarvoTransfer.ini", "[General]\r\nCaption=\r\n");
  CGlobalSettings s(EnvIn(dir));
  // Must precede Initialise, which loads from the base folder. It returns false for a folder that
  // cannot be written, and the test then stops.
  ASSERT_TRUE(s.SetRootPath(root.Path()));
  CScriptedHost host;
  CSession session(host, s, StartupValues{}, zeldra::SystemClock());
  EXPECT_EQ(session.Initialise().caption, "Tarvo Transfer");
  const std::string head = "\r\nHOME=" + dir.Path() + "\r\nROOT=" + root.Path() +
                           "\r\nINI=" + root.File("TarvoTransfer.ini");
  EXPECT_EQ(host.LogText().substr(0, head.size()), head) << host.LogText();
}

// ---- command queue, event loop, tick --------------------------------------------------------

struct SessionFixture : ::testing::Test {
  CGlobalSettings settings;
  CScriptedHost host;
  zeldra::ManualClock clock;
  // Declared last: the session is built on the other three members, and members are destroyed in
  // reverse order, so it goes before them.
  CSession session{host, settings, StartupValues{}, clock};
};

TEST_F(SessionFixture, CommandsRunInOrderAndOnePostedWhileOneRunsIsDropped) {
  std::string order;
  session.PostCommand([&] {
    order += "a(";
    // Pressed during the operation: dropped with a log line, never run after it.
    session.PostCommand([&] { order += "c"; }, "STOP PLC");
    // The operation pumps events: nothing runs inside it.
    host.PumpEvents();
    host.PumpEvents();
    EXPECT_TRUE(session.OperationRunning());
    EXPECT_TRUE(session.IsBusy());
    order += ")";
  });
  session.PostCommand([&] { order += "b"; });
  session.RunUntilIdle();
  EXPECT_EQ(order, "a()b");
  EXPECT_FALSE(session.OperationRunning());
  EXPECT_NE(host.LogText().find("busy, command ignored: STOP PLC"), std::string::npos)
      << host.LogText();
}

TEST_F(SessionFixture, PostsFromOtherThreadsAreDeliveredOnTheSessionThreadInOrder) {
  std::vector<int> seen;
  const auto owner = std::this_thread::get_id();
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      // i is copied because the loop variable changes before the function runs; seen and owner
      // outlive the calls and are taken by reference.
      session.Post([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        seen.push_back(i);
      });
    }
  });
  // Joining before the pump makes sure the 50 posts are queued, and that no second thread is left
  // when seen is read.
  worker.join();
  EXPECT_TRUE(seen.empty()) << "nothing runs before the owner delivers";
  host.PumpEvents();
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
}

TEST_F(SessionFixture, IdleWaitPausesOnTheClockAndEndsAtAPost) {
  // Nothing queued: the pause lets 10 ms pass on the virtual clock instead of spinning.
  const auto before = clock.Elapsed();
  // The host was made without a clock; it pauses on the one the session was given.
  host.WaitEvents(CEventLoop::kIdlePause);
  EXPECT_EQ(clock.Elapsed() - before, CEventLoop::kIdlePause);
  // Something queued: no pause at all.
  session.Post([] {});
  host.WaitEvents(CEventLoop::kIdlePause);
  EXPECT_EQ(clock.Elapsed() - before, CEventLoop::kIdlePause);
}

TEST_F(SessionFixture, TickHandlersRunInOrderAndFrameWorkWaitsForAFreeChannel) {
  std::string order;
  const CSubscription any = session.AddTickHandler(
      [&](const TickState& t) { order += t.operationRunning ? "A" : "a"; }, false);
  CSubscription frames = session.AddTickHandler([&](const TickState&) { order += "f"; }, true);
  session.Tick();
  EXPECT_EQ(order, "af");

  // The token held by a channel user: the frame handler skips its beat.
  {
    auto hold = session.Token().TryAcquire("watch list");
    ASSERT_TRUE(hold);
    EXPECT_FALSE(session.Token().TryAcquire("second user")) << "one user at a time";
    session.Tick();
  }
  EXPECT_EQ(order, "afa");

  // A beat from inside a running operation's event pump: frame work skips it as well.
  session.PostCommand([&] { session.Tick(); });
  session.RunUntilIdle();
  EXPECT_EQ(order, "afaA");
  session.Tick();
  EXPECT_EQ(order, "afaAaf");
  EXPECT_EQ(session.TickCount(), 4);

  // A handle that goes ends its handler; the others keep their beats.
  frames.Reset();
  session.Tick();
  EXPECT_EQ(order, "afaAafa");
}

TEST(Subscription, AHandlerDroppedWhileTheEventIsDeliveredIsNotCalledAgain) {
  CSubscriberList<int> list;
  std::string calls;
  CSubscription second;
  CSubscription first = list.Subscribe([&](int n) {
    calls += "1:" + std::to_string(n) + " ";
    second.Reset();  // drops a later handler of the same event
  });
  second = list.Subscribe([&](int n) { calls += "2:" + std::to_string(n) + " "; });
  CSubscription third = list.Subscribe([&](int n) {
    calls += "3:" + std::to_string(n) + " ";
    third.Reset();  // drops itself
  });
  list.Notify(1);
  list.Notify(2);
  EXPECT_EQ(calls, "1:1 3:1 1:2 ");
  first.Reset();
  EXPECT_TRUE(list.Empty());
  // A handle that outlives its list ends without harm.
  auto gone = std::make_unique<CSubscriberList<>>();
  CSubscription late = gone->Subscribe([] {});
  gone.reset();
  late.Reset();
  EXPECT_FALSE(late.Active());
}

TEST_F(SessionFixture, ATickEnteredAgainThroughANestedPumpReturnsAtOnce) {
  int beats = 0;
  const CSubscription handler = session.AddTickHandler(
      [&](const TickState&) {
        ++beats;
        session.Tick();  // a handler that pumps and meets the next beat
      },
      false);
  session.Tick();
  EXPECT_EQ(beats, 1);
}

TEST_F(SessionFixture, AHeldTokenCountsAsBusyForTheCloseChecks) {
  auto hooks = session.MakeCloseHooks(nullptr, nullptr);
  EXPECT_FALSE(hooks.channelBusy());
  auto hold = session.Token().TryAcquire("list run");
  EXPECT_TRUE(hooks.channelBusy());
  EXPECT_EQ(session.Token().User(), "list run");
  hold->Release();
  EXPECT_FALSE(hooks.channelBusy());
}

TEST_F(SessionFixture, AClosingListRunSkipsTheUserFileButLeavesTheSetting) {
  TempFolder dir;
  settings.UseSETfile = true;
  settings.UserFilePath = dir.File("TarvoTransfer.set");
  struct ClosingList : ITransferListService {
    bool skip = true;
    void Prepare(const std::string&, bool) override {}
    int Start() override { return 0; }
    bool SkipsUserFileAtClose() const override { return skip; }
  } list;
  session.SetTransferListService(&list);
  ASSERT_TRUE(session.ConfirmClose(nullptr, nullptr));
  session.FinishClose();
  EXPECT_FALSE(std::filesystem::exists(settings.UserFilePath));
  EXPECT_TRUE(settings.UseSETfile) << "the setting is not changed by the close";

  list.skip = false;
  ASSERT_TRUE(session.ConfirmClose(nullptr, nullptr));
  session.FinishClose();
  EXPECT_TRUE(std::filesystem::exists(settings.UserFilePath));
  session.SetTransferListService(nullptr);
}

TEST_F(SessionFixture, AStalledTransferIsAbortedOnlyWithAStallLimit) {
  // Without a limit (the windowed program) a transfer may wait for ever; the user cancels.
  session.StepChannelProgress(1, "upload file");
  clock.Advance(std::chrono::hours(1));
  EXPECT_TRUE(session.StepChannelProgress(1, "upload file"));

  // Steps alone are no progress (a busy PLC makes the channel step on every re-sent frame):
  // only bytes the channel acknowledged or received are, and none move here.
  session.SetStallLimit(CSession::kConsoleStallLimit);
  EXPECT_TRUE(session.StepChannelProgress(2, "send file")) << "a new activity starts the watch";
  clock.Advance(std::chrono::seconds(29));
  EXPECT_TRUE(session.StepChannelProgress(3, "send file")) << "29 s without progress";
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(session.StepChannelProgress(4, "send file")) << "30 s without progress";
  EXPECT_NE(host.LogText().find("send file aborted: no progress for 30 s"), std::string::npos)
      << host.LogText();
}

// ---- the run without windows ------------------------------------------------------------------

struct ConsoleRun : ::testing::Test {
  TempFolder dir;
  std::ostringstream out, err;
  CConsoleHost host{out, err};
  zeldra::ManualClock clock;
  RecordingConnection connection;

  int Run(StartupValues startup, std::vector<ActionOption> options) {
    // Written anew for each run. UseSETfile=0 keeps a user file out, and the one path "sim" makes
    // 0 the sole valid connect index.
    dir.Write("TarvoTransfer.ini",
              "[General]\r\nUseSETfile=0\r\n[Comm-Pathes]\r\nsim : -ip 127.0.0.1 : SOCOMM.DLL\r\n");
    CGlobalSettings settings(EnvIn(dir));
    CSession session(host, settings, std::move(startup), clock);
    connection.session = &session;
    session.SetConnectionService(&connection);
    session.SetActionOptions(std::move(options));
    return session.RunWithoutWindow();
  }
};

TEST_F(ConsoleRun, ActionsRunAfterTheConnectionInTheirOrderAndTheFirstFailureEndsTheRun) {
  std::vector<std::string> ran;
  // Registered, and later passed as options, out of order. The numbers 9001 to 9003 alone give the
  // order first, second, third.
  RegisterAction({"test-second", 9002, [&](CSession&, const std::string& v) {
                    ran.push_back("second " + v);
                    return v == "fail" ? 1 : 0;
                  }});
  RegisterAction({"test-first", 9001, [&](CSession& s, const std::string& v) {
                    // "TEST-VALUE" finds the option "test-value", so the lookup ignores case. That
                    // option has no action registered and just carries a value.
                    ran.push_back("first " + v + " " + s.ActionValue("TEST-VALUE").value_or("-"));
                    return 0;
                  }});
  RegisterAction({"test-third", 9003, [&](CSession&, const std::string&) {
                    ran.push_back("third");
                    return 0;
                  }});
  StartupValues startup;
  startup.connectIndex = 0;
  EXPECT_EQ(
      Run(startup,
          {{"test-third", "1"}, {"test-second", "ok"}, {"test-first", "x"}, {"test-value", "v"}}),
      kExitOk);
  EXPECT_EQ(ran, (std::vector<std::string>{"first x v", "second ok", "third"}));
  EXPECT_EQ(connection.calls,
            (std::vector<std::string>{"connect sim : -ip 127.0.0.1 : SOCOMM.DLL", "disconnect"}));
  EXPECT_NE(err.str().find("AutoStart=0"), std::string::npos);

  ran.clear();
  connection.calls.clear();
  EXPECT_EQ(Run(startup, {{"test-second", "fail"}, {"test-third", "1"}}), kExitFailure);
  EXPECT_EQ(ran, (std::vector<std::string>{"second fail"})) << "the first failure ends the run";
  EXPECT_EQ(connection.calls.back(), "disconnect") << "still disconnected and closed";

  // A failed connection ends the run before any action.
  ran.clear();
  connection.result = -1;
  EXPECT_EQ(Run(startup, {{"test-first", "x"}}), kExitFailure);
  EXPECT_TRUE(ran.empty());
  // The registry outlives this test and the actions refer to the local ran, so they have to be
  // removed before it goes.
  for (const char* name : {"test-first", "test-second", "test-third"}) UnregisterAction(name);
}

TEST(ActionOrder, ThePartsActionsRunInTheOrderOfTheTableAndOthersAfterThem) {
  RegisterAction({"test-unlisted", -1, nullptr});
  // The first action of the table registered again, last: the table still puts it first.
  std::vector<ActionEntry> before = RegisteredActions();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.front().name, kActionOrder[0]);
  UnregisterAction(before.front().name);
  RegisterAction(before.front());
  std::vector<std::string> names;
  for (const ActionEntry& action : RegisteredActions()) names.push_back(action.name);
  UnregisterAction("test-unlisted");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), kActionOrder[0]);
  EXPECT_EQ(names.back(), "test-unlisted") << "after every action the table names";
  names.pop_back();
  // Every part's action is in the table, and they come in its order.
  std::vector<std::string> listed;
  for (const char* name : kActionOrder) {
    if (std::find(names.begin(), names.end(), name) != names.end()) listed.push_back(name);
  }
  EXPECT_EQ(names, listed);
}

TEST_F(ConsoleRun, ExitCodeFollowsTheRun) {
  EXPECT_EQ(Run(StartupValues{}, {}), kExitOk) << "nothing asked, nothing failed";
  StartupValues beyond;
  beyond.connectIndex = 5;
  EXPECT_EQ(Run(beyond, {}), kExitFailure) << "connect index beyond the list";
  EXPECT_NE(err.str().find("not found / exceeds list."), std::string::npos);
  // The Transfer List page stays hidden by default, so the requested list is not run; the message
  // names the key to change.
  StartupValues hidden;
  hidden.txlFile = "line.lst";
  hidden.txlStart = true;
  EXPECT_EQ(Run(hidden, {}), kExitFailure) << "a list run the settings skip is no success";
  EXPECT_NE(err.str().find("HidePageTransferList"), std::string::npos);
}

TEST_F(ConsoleRun, TheStatusTimerBeatsWhileAnActionPumps) {
  int beats = 0;
  RegisterAction({"test-wait", 9001, [&](CSession& s, const std::string&) {
                    const CSubscription beat =
                        s.AddTickHandler([&](const TickState&) { ++beats; }, false);
                    // An operation that polls for two seconds, pumping between polls.
                    for (int i = 0; i < 100; ++i) {
                      s.Clock().SleepFor(std::chrono::milliseconds(20));
                      s.Host().PumpEvents();
                    }
                    return 0;
                  }});
  StartupValues startup;
  startup.connectIndex = 0;
  EXPECT_EQ(Run(startup, {{"test-wait", "1"}}), kExitOk);
  EXPECT_GE(beats, 3);
  UnregisterAction("test-wait");
}
