// The shell without widgets: busy display, close checks, file filters, console host, notice
// sink, event loop.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "test_support/settings_env.h"
#include "test_support/temp_folder.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/busy_display.h"
#include "transfer/ui/close_check.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/notice_sink.h"
#include "transfer/ui/scripted_host.h"

using namespace transfer;
using tarvo_test::TempFolder;

namespace {

using tarvo_test::EnvIn;

}  // namespace

// ---- busy display ---------------------------------------------------------------------------

TEST(BusyDisplay, TurnsOneCharacterPerUpdateAtMostEveryQuarterSecond) {
  // The manual clock moves only when told to, so the test can stand exactly on the quarter-second
  // limit instead of near it.
  zeldra::ManualClock clock;
  CScriptedHost host;
  CBusyDisplay busy(host, clock);
  // The four characters repeat in a cycle; the fifth entry checks the step from the last back to
  // the first.
  const char* expected[] = {"send  |", "send  /", "send  -", "send  \\", "send  |"};
  for (const char* text : expected) {
    EXPECT_TRUE(busy.Step("send"));
    EXPECT_EQ(host.Status(kStatusMain)->text, text);
    EXPECT_EQ(host.Status(kStatusMain)->colour, kColourWorking);
    // After an accepted step the clock goes to 100, 250 and 251 ms. The refused calls at 100 and
    // 250 must not restart the waiting time, otherwise the next round's step at 251 ms would be
    // refused as well. They must not change the character either.
    clock.Advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(busy.Step("other")) << "within 0.25 s";
    clock.Advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(busy.Step("other")) << "exactly 0.25 s is not more";
    clock.Advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(busy.Turns(), 5u);
  // Reset does not turn the character back to the start: the fifth turn showed the bar, so the
  // next one shows the slash.
  busy.Reset();
  EXPECT_TRUE(busy.Step("x"));
  EXPECT_EQ(host.Status(kStatusMain)->text, "x  /");
}

// ---- close checks ---------------------------------------------------------------------------

struct CloseFixture : ::testing::Test {
  TempFolder dir;
  CGlobalSettings settings{EnvIn(dir)};
  CScriptedHost host;
  zeldra::ManualClock clock;
  // Holds the names of the hooks in the order the close check calls them. The tests compare the
  // whole list, so a missing, extra or misplaced call fails.
  std::vector<std::string> calls;
  int busyPolls = 0;  // polls answered busy before the channel becomes idle; -1 always busy

  void SetUp() override {
    settings.UserFilePath = dir.File("TarvoTransfer.set");
    settings.CommPathes = {"p : -COM1 : SERCOMM.DLL"};
  }
  CloseHooks Hooks() {
    CloseHooks h;
    // Each busy answer uses up one poll. With busyPolls = 2 the hook says busy, busy, then idle
    // for good; a negative value is never counted down.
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
  // The check is a named object here because UserFileWritten is asked after Run has returned.
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  EXPECT_TRUE(host.Messages().empty());
  // With an idle channel nothing is asked, stopped or hidden; the channel is closed before the
  // timer stops.
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "timer"}));
  EXPECT_TRUE(check.UserFileWritten());
  EXPECT_NE(dir.Read("TarvoTransfer.set").find("[Comm-Pathes]\r\np : -COM1 : SERCOMM.DLL\r\n"),
            std::string::npos);
}

TEST_F(CloseFixture, NoUserFileWithoutUseSETfile) {
  // Writing no file does not count as a failure: Run still returns true and the window may close.
  settings.UseSETfile = false;
  bool downloading = false;
  EXPECT_TRUE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  EXPECT_FALSE(dir.Exists("TarvoTransfer.set"));
}

TEST_F(CloseFixture, BusyChannelAnsweredNoStaysOpen) {
  // The answer No must leave everything as it was, so not even the stop hook may run and no user
  // file may appear.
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
  // The first busy answer leads to the question, the remaining ones keep the wait going. The pump
  // count below is therefore checked against a lower bound of three, not against five.
  busyPolls = 5;
  bool downloading = false;
  host.QueueAnswer(Answer::Yes);
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  // The window is hidden only for the time of the wait and shown again before the channel is
  // closed.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "hide", "show", "close", "timer"}));
  EXPECT_GE(host.PumpCount(), 3);
  EXPECT_FALSE(check.WaitTimedOut());
}

TEST_F(CloseFixture, WaitForABusyChannelIsBounded) {
  // The channel never becomes idle, and the test itself does not advance the clock. Run must
  // therefore move the time on while waiting, and it returns true even when the limit is reached.
  busyPolls = -1;
  bool downloading = false;
  host.QueueAnswer(Answer::Yes);
  CCloseCheck check(host, settings, clock, Hooks());
  EXPECT_TRUE(check.Run(downloading));
  EXPECT_TRUE(check.WaitTimedOut());
  EXPECT_GE(clock.Elapsed(), CCloseCheck::kBusyWaitLimit);
}

TEST_F(CloseFixture, BootDownloadQuestionComesFirst) {
  // The flag is passed to Run and can be changed by it. No keeps it set and ends the check at
  // once, before the channel question.
  bool downloading = true;
  host.QueueAnswer(Answer::No);
  EXPECT_FALSE(CCloseCheck(host, settings, clock, Hooks()).Run(downloading));
  EXPECT_TRUE(downloading);
  EXPECT_EQ(host.Messages().back().text, kAskAbortBootDownload);

  // The host keeps the message of the first run, so the two questions of this run make three in
  // all. The flag stays cleared although the second answer is No and the window stays open.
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
  // Texts and patterns alternate between the bars. Several patterns are split at semicolons and
  // lose surrounding spaces, a missing end mark is accepted, and an empty text ends the list, so B
  // after the double bar is dropped. A text with no pattern gives no entry.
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
  CScriptedHost host;
  SetProcessHost(&host);
  EXPECT_TRUE(ProcessLogAppendLine("one"));
  EXPECT_TRUE(ProcessLogAppend(" two"));
  // The process-wide setting refers to a local host, so it is withdrawn before the host goes out
  // of scope.
  SetProcessHost(nullptr);
  // AppendLine puts the line break before its text, not after it, which is why the log begins with
  // a break and the next Append continues the same line.
  EXPECT_EQ(host.LogText(), "\r\none two");
}

TEST(ProcessHost, OtherThreadsReachTheHostOnlyThroughItsPoster) {
  CScriptedHost host;
  SetProcessHost(&host);
  bool answered = true;
  // The join lets the test read answered without a race, as the worker has ended by then.
  std::thread([&] { answered = ProcessLogAppendLine("from a worker"); }).join();
  EXPECT_FALSE(answered) << "no poster: refused, the host stays untouched";
  EXPECT_EQ(host.LogText(), "");

  std::vector<std::function<void()>> posted;
  // With a poster, a true answer to a worker means only that the text was queued. It reaches the
  // log when the posted function runs.
  SetProcessHost(&host, [&posted](std::function<void()> f) { posted.push_back(std::move(f)); });
  std::thread([&] { answered = ProcessLogAppendLine("from a worker"); }).join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(host.LogText(), "") << "queued, not run on the worker";
  ASSERT_EQ(posted.size(), 1u);
  // Running the function here takes the place of the event loop on the host's thread.
  posted.front()();
  EXPECT_EQ(host.LogText(), "\r\nfrom a worker");
  SetProcessHost(nullptr);
}

TEST(CConsoleHost, LogToOutMessagesToErrSafeAnswers) {
  std::ostringstream out;
  std::ostringstream err;
  CConsoleHost host(out, err);
  host.Append("INI=a.ini\r\nSET=a.set");
  host.AppendLine("line");
  // Nobody can answer without a window, so each question takes the choice that changes nothing:
  // Cancel where it is offered, otherwise No.
  EXPECT_EQ(host.AskYesNoCancel("Save ?"), Answer::Cancel);
  EXPECT_FALSE(host.AskYesNo("Abort ?"));
  EXPECT_FALSE(host.AskOkCancel("Go ?"));
  host.Error("File error !\r\nx");
  EXPECT_FALSE(host.ChooseOpenFile(FileRequest{}).has_value());
  EXPECT_FALSE(host.InputString("t", "p", "x").has_value());
  host.Finish();
  // The stream gets plain line feeds, while LogText keeps the stored carriage returns and has no
  // break after the last line.
  EXPECT_EQ(out.str(), "INI=a.ini\nSET=a.set\nline\n");
  EXPECT_EQ(err.str(),
            "Tarvo Transfer (question): Save ? -> Cancel\n"
            "Tarvo Transfer (question): Abort ? -> No\n"
            "Tarvo Transfer (question): Go ? -> Cancel\n"
            "Tarvo Transfer (error): File error !\nx\n"
            "Tarvo Transfer (error): no file chosen without a window\n"
            "Tarvo Transfer (error): \"p\" taken as Cancel without a window\n");
  EXPECT_EQ(host.LogText(), "INI=a.ini\r\nSET=a.set\r\nline");
}

// ---- notice sink ----------------------------------------------------------------------------

TEST(NoticeSink, LibraryNoticesReachTheHostAndWorkersGetSafeAnswers) {
  CScriptedHost host;
  std::vector<std::function<void()>> posted;
  CHostNoticeSink sink(host, [&posted](std::function<void()> f) { posted.push_back(f); });
  // From here on the library's notices go to the sink. The scoped object is declared after the
  // sink and so ends before it.
  CScopedNoticeSink scoped(sink);

  host.QueueAnswer(Answer::Yes);
  EXPECT_EQ(zeldra::Ask("Overwrite ?", zeldra::NoticeButtons::YesNo), zeldra::NoticeAnswer::Yes);
  zeldra::Notice("File error !\nx", zeldra::NoticeSeverity::Error);
  ASSERT_EQ(host.Messages().size(), 2u);
  EXPECT_EQ(host.Messages()[1].icon, MessageIcon::Error);

  zeldra::NoticeAnswer fromWorker = zeldra::NoticeAnswer::Ok;
  // A worker cannot wait for a box on another thread, so Ask returns Cancel at once and both calls
  // only leave a function in posted.
  std::thread worker([&] {
    zeldra::Notice("late", zeldra::NoticeSeverity::Warning);
    fromWorker = zeldra::Ask("Continue ?", zeldra::NoticeButtons::YesNoCancel);
  });
  worker.join();
  EXPECT_EQ(fromWorker, zeldra::NoticeAnswer::Cancel);
  EXPECT_EQ(host.Messages().size(), 2u) << "nothing shown from the worker thread";
  ASSERT_EQ(posted.size(), 2u);
  // Once run on the host's thread, the notice becomes a message, but the question has already been
  // answered and leaves only a line in the log.
  for (auto& f : posted) f();
  EXPECT_EQ(host.Messages().back().text, "late");
  EXPECT_NE(host.LogText().find("Continue ?"), std::string::npos);
}
