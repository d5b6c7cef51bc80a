// The channel core against the scripted driver: driver binding, login, background login,
// keep-alive, closing, broken links, the frame layer and the status classification.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <tuple>

#include "test_support.h"
#include "zeldra/channel/crc16.h"
#include "zeldra/channel/driver_loader.h"

using testing_support::Eventually;
using testing_support::Response;
using testing_support::Script;
using testing_support::TestClock;
using A = CPcosTestAccess;
using namespace std::chrono_literals;

namespace {

// Passed to OpenChannel and expected back as the message number of the notifications.
constexpr unsigned kMessage = 1026;
constexpr const char* kDriver = "SCRIPTCOMM.DLL";

// One notification as the sink received it. In these tests wParam is 1 and lParam is the PLC
// state, or 0 when the channel closes.
struct Note {
  unsigned message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Gives each test a closed channel with a test clock, the scripted driver and a sink that records
// notifications. Time passes for the worker when a test moves the clock, so keep-alives come at
// known moments. Open() logs in; Services() and Notes() then show what went out and what was
// reported.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script().Reset();
    channel = std::make_unique<CPcos>(&clock);
    // The worker as well as the calling thread can deliver a notification, so the list has its own
    // mutex.
    channel->SetNotificationSink([this](unsigned m, uintptr_t w, intptr_t l) {
      std::lock_guard<std::mutex> g(notesMutex);
      notes.push_back({m, w, l});
    });
    ASSERT_TRUE(clock.AwaitEntries(1));  // the worker sleeps in the closed state
  }

  void TearDown() override { channel.reset(); }

  // Answers every request with status 0; the keep-alive with the PLC state `plcState`.
  void AnswerAll() {
    std::lock_guard<std::mutex> g(Script().mutex);
    // The state is read at the time of each request, so a test can change plcState while the
    // channel is open.
    Script().responder = [this](const std::vector<uint8_t>& f) {
      std::vector<uint8_t> data;
      // The keep-alive answer has eight data bytes with the state in the first.
      if (f[3] == 10) {
        data = {plcState.load(), 0, 0, 0, 0, 0, 0, 0};
      }
      return Response(f[5], 0, 0, data);
    };
  }

  // Installs the answers first, because the blocking login needs one, then leaves the test with a
  // logged-in channel.
  void Open() {
    AnswerAll();
    ASSERT_EQ(channel->OpenChannel(kDriver, "-p 1 -TO100", kMessage, 1), 0);
    ASSERT_TRUE(channel->IsLoggedIn());
  }

  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> g(notesMutex);
    return notes;
  }

  // Lists the service numbers of the sent frames in order, so one comparison covers both what was
  // sent and when.
  std::vector<uint8_t> Services() {
    std::lock_guard<std::mutex> g(Script().mutex);
    std::vector<uint8_t> s;
    for (const auto& f : Script().sent) {
      s.push_back(f[3]);
    }
    return s;
  }

  // Puts bytes into the receive queue directly, without a request that asks for them.
  void Queue(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().rx.insert(Script().rx.end(), bytes.begin(), bytes.end());
  }

  // Requests still go out after this, but nothing is queued in answer.
  void Silence() {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().responder = nullptr;
  }

  void ExpectError(int code, const char* text) {
    EXPECT_EQ(channel->GetLastCommErrorCode(), code);
    EXPECT_EQ(channel->GetLastCommErrorMessage(), text);
  }

  TestClock clock;
  std::unique_ptr<CPcos> channel;
  // Atomic because the test changes it while the responder may read it on the worker's thread.
  std::atomic<uint8_t> plcState{PLC_STATE_RUN};
  std::mutex notesMutex;
  std::vector<Note> notes;
};

// Check word ---------------------------------------------------------------------------------

TEST(CheckWord, KnownVectorsAndShortcut) {
  // The digits 1 to 9 are the usual check input for this CRC; its published result is 0x2189.
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(zeldra::Crc16Kermit(digits, sizeof digits), 0x2189);
  const uint8_t keepAlive[] = {0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(zeldra::Crc16Kermit(keepAlive, sizeof keepAlive), 0x1CD0);
  // The first three bytes are the same in every request, so their check word is kept as a
  // constant. Going on from it over the other five bytes must give the same result as the whole
  // run.
  EXPECT_EQ(zeldra::Crc16Kermit(keepAlive, 3), zeldra::kCrcAfterFixedBytes);
  EXPECT_EQ(zeldra::Crc16Kermit(keepAlive + 3, 5, zeldra::kCrcAfterFixedBytes), 0x1CD0);

  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) {
    // 7 is odd, so the 256 bytes all differ and each byte value is fed in once.
    all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  }
  // Zero length, very short input, and the largest data size with its neighbour, each compared
  // with a bit-by-bit calculation.
  for (std::size_t n : {0u, 1u, 2u, 255u, 256u}) {
    EXPECT_EQ(zeldra::Crc16Kermit(all.data(), n), testing_support::BitwiseCrc(all, n)) << n;
  }
}

// Driver keys ---------------------------------------------------------------------------------

TEST(DriverKey, BaseNameUpperCasedSelectsModule) {
  // The folder is cut at either kind of slash, a .DLL ending is dropped, the rest is put in lower
  // case and gets ".so". An empty rest, a blank or a remaining dot gives no file name, so a key
  // can't lead out of the driver folders.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SOCOMM.DLL", "socomm.so"},
      {"socomm.dll", "socomm.so"},
      {"C:\\tools\\SERCOMM.DLL", "sercomm.so"},
      {"../x/SCRIPTCOMM.DLL", "scriptcomm.so"},
      {"SOCOMM", "socomm.so"},
      {"my_comm-2.DLL", "my_comm-2.so"},
      {"", ""},
      {".DLL", ""},
      {"dir/", ""},
      {"SO COMM.DLL", ""},
      {"socomm.so.1", ""},
      {"..", ""},
  };
  for (const auto& [key, file] : cases) {
    EXPECT_EQ(zeldra::channel::DriverFileForKey(key), file) << key;
  }
}

TEST(DriverKey, FoldersSkipRelativeAndEmptyEntries) {
  const char* old = std::getenv("TARVO_DRIVER_PATH");
  // Copied at once, since the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TARVO_DRIVER_PATH", "::relative/dir:/abs/one/:.:/abs/two", 1);
  const auto folders = zeldra::channel::DriverFolders();
  ::setenv("TARVO_DRIVER_PATH", saved.c_str(), 1);
  ASSERT_GE(folders.size(), 2u);
  // The entries of the variable come last and in their own order; other folders may stand before
  // them. Of the list above, only the two absolute ones remain.
  EXPECT_EQ(folders[folders.size() - 2], "/abs/one");
  EXPECT_EQ(folders.back(), "/abs/two");
  for (const auto& f : folders) {
    EXPECT_EQ(f.front(), '/') << f;
  }
}

// Opening -------------------------------------------------------------------------------------

TEST_F(ChannelTest, UnknownOrUnsafeDriverNamesAreNotFound) {
  // An unknown name, an empty one, a full path and a versioned file name all end the same way,
  // with nothing loaded.
  for (const char* name : {"NOSUCH.DLL", "", "/tmp/evil.so", "scriptcomm.so.1"}) {
    EXPECT_EQ(channel->OpenChannel(name, "", kMessage, 1), 3) << name;
    ExpectError(3, "COMM.DLL not found");
    EXPECT_FALSE(A::DriverLoaded(*channel));
  }
  EXPECT_EQ(channel->OpenChannel(nullptr, nullptr, kMessage, 1), 3);
  EXPECT_TRUE(Services().empty());
}

TEST_F(ChannelTest, ModuleInTheCurrentFolderIsNeverLoaded) {
  // The copy is needed after the variable is removed, both to restore it and to reach the folder.
  const std::string drivers = std::getenv("TARVO_DRIVER_PATH");
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(drivers.c_str()), 0);
  ::unsetenv("TARVO_DRIVER_PATH");
  // The module now lies in the current folder and no variable points to it. The results are stored
  // and checked after folder and variable are restored, so that later tests find both as before.
  const int result = channel->OpenChannel(kDriver, "", kMessage, 1);
  const int relative = channel->OpenChannel("./scriptcomm.so", "", kMessage, 1);
  ::setenv("TARVO_DRIVER_PATH", drivers.c_str(), 1);
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(relative, 3);
  EXPECT_TRUE(Services().empty());
}

TEST_F(ChannelTest, MissingEntryPointKeepsModuleUntilClose) {
  // The module loads but lacks a function. It stays bound to the channel, so the next open is
  // refused with 2 until a close releases it.
  EXPECT_EQ(channel->OpenChannel("BROKENCOMM.DLL", "", kMessage, 1), 4);
  ExpectError(4, "wrong COMM.DLL, function not found");
  EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 1), 2);
  ExpectError(2, "channel already used");
  EXPECT_EQ(channel->CloseChannel(), 0);
  ExpectError(0, "plcCloseChannel() done");
  Open();
}

TEST_F(ChannelTest, BlockingLoginSendsLoginFrameAndPassesParametersUnchanged) {
  Open();
  ExpectError(0, "LogIn successfull");
  EXPECT_EQ(Services(), std::vector<uint8_t>{13});
  std::lock_guard<std::mutex> g(Script().mutex);
  EXPECT_EQ(Script().openParams, std::vector<std::string>{"-p 1 -TO100"});
  const auto& f = Script().sent.at(0);
  // The last two bytes are taken from the frame itself, so this line checks the header alone; the
  // next one checks them as the check word, low byte first.
  EXPECT_EQ(f, (std::vector<uint8_t>{0xCC, 0x01, 0x00, 13, 0x00, 0x01, 0x00, 0x00, f[8], f[9]}));
  EXPECT_EQ(zeldra::Crc16Kermit(f.data(), 8), f[8] | (f[9] << 8));
}

TEST_F(ChannelTest, LoginFailuresUnloadTheDriver) {
  struct Case {
    const char* what;
    std::function<void(ScriptState&)> script;
    int result;
    const char* text;
    int closes;
  };
  // The link is closed once in each case where it had been opened. Where the open itself was
  // refused there is nothing to close, so the count is 0.
  const std::vector<Case> cases = {
      {"open refused", [](ScriptState& s) { s.openResult = 0; }, -1, "LinkOpen() failed", 0},
      {"send failed", [](ScriptState& s) { s.transmitResult = 0; }, -5,
       "LogIn failed, no access to data link", 1},
      {"receive failed", [](ScriptState& s) { s.receiveResult = 0; }, -6,
       "LogIn failed, no response", 1},
      {"bad check word",
       [](ScriptState& s) {
         s.responder = [](const std::vector<uint8_t>& f) {
           auto r = Response(f[5], 0, 0, {1, 2});
           // Changes the first data byte after the check word was calculated, so the two no longer
           // agree.
           r[8] ^= 0xFF;
           return r;
         };
       },
       -6, "LogIn failed, no response", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use one channel. Each failed login must leave it ready for the next open, or that
    // open would return 2.
    Script().Reset();
    {
      std::lock_guard<std::mutex> g(Script().mutex);
      c.script(Script());
    }
    EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 1), c.result);
    ExpectError(c.result, c.text);
    EXPECT_FALSE(channel->IsLoggedIn());
    EXPECT_FALSE(A::DriverLoaded(*channel));
    std::lock_guard<std::mutex> g(Script().mutex);
    EXPECT_EQ(Script().closes, c.closes);
  }
}

TEST_F(ChannelTest, SecondOpenLeavesFirstChannelLoadedButLoggedOut) {
  Open();
  // The refused open still costs the first channel its login, while the driver stays loaded until
  // the close below.
  EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 1), 2);
  ExpectError(2, "channel already used");
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_TRUE(A::DriverLoaded(*channel));
  unsigned char status = 0xAA;
  unsigned char info = 0xAA;
  // Without a login there is no last response to report, so the call returns -1.
  EXPECT_EQ(channel->GetLastCommResponse(status, info), -1);
  EXPECT_EQ(channel->CloseChannel(), 0);
  // Logged out already: no logout frame, but the link is closed.
  EXPECT_EQ(Services(), std::vector<uint8_t>{13});
  std::lock_guard<std::mutex> g(Script().mutex);
  EXPECT_EQ(Script().closes, 1);
}

TEST_F(ChannelTest, BackgroundLoginIsBusyUntilTheWorkerLoggedIn) {
  AnswerAll();
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    // The closed gate holds the worker inside the driver's open, so the busy state can be looked
    // at without a race.
    Script().gateClosed = true;
  }
  // In mode 0 the 0 says that the job was taken, not that the login succeeded.
  EXPECT_EQ(channel->OpenChannel(kDriver, "-ip 1.2.3.4", kMessage, 0), 0);
  ExpectError(0, "plcLogIn(), busy");
  EXPECT_EQ(channel->IsBusy(), 1);
  EXPECT_FALSE(channel->IsLoggedIn());
  {
    std::unique_lock<std::mutex> g(Script().mutex);
    // Waits until the worker has really reached the driver. The wait releases the mutex, which the
    // driver needs to get there.
    ASSERT_TRUE(Script().cv.wait_for(g, 10s, [] { return Script().openWaiting; }));
    EXPECT_EQ(channel->IsBusy(), 1);
    Script().gateClosed = false;
    Script().cv.notify_all();
  }
  // The login ends on the worker's thread, so the test has to poll for it.
  ASSERT_TRUE(Eventually([&] { return channel->IsBusy() == 0; }));
  EXPECT_TRUE(channel->IsLoggedIn());
  ExpectError(0, "LogIn successfull");
  std::lock_guard<std::mutex> g(Script().mutex);
  EXPECT_EQ(Script().openParams, std::vector<std::string>{"-ip 1.2.3.4"});
}

TEST_F(ChannelTest, FailedBackgroundLoginEndsClosedAndNotBusy) {
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().openResult = 0;
  }
  // The call reports success although the login will fail. The caller learns of the failure from
  // the last error, once the channel is no longer busy.
  EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 0), 0);
  ASSERT_TRUE(Eventually([&] { return channel->IsBusy() == 0; }));
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_FALSE(A::DriverLoaded(*channel));
  ExpectError(-1, "LinkOpen() failed");
}

TEST_F(ChannelTest, CloseBeforeTheBackgroundLoginDropsTheJob) {
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().gateClosed = true;
  }
  // The worker is held in the driver's open; a close waits for the lock, then clears the job.
  EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 0), 0);
  {
    std::unique_lock<std::mutex> g(Script().mutex);
    ASSERT_TRUE(Script().cv.wait_for(g, 10s, [] { return Script().openWaiting; }));
  }
  // The close needs its own thread: it waits for the lock the worker holds, and the worker goes on
  // only when this thread opens the gate.
  std::thread closer([&] { channel->CloseChannel(); });
  std::this_thread::sleep_for(20ms);
  // The answers must be in place before the gate opens, because the login frame follows the open.
  AnswerAll();
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().gateClosed = false;
    Script().cv.notify_all();
  }
  closer.join();
  EXPECT_EQ(channel->IsBusy(), 0);
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_FALSE(A::DriverLoaded(*channel));
  ExpectError(0, "plcCloseChannel() done");
  // The login the close waited for is logged out again before the link closes.
  EXPECT_EQ(Services(), (std::vector<uint8_t>{13, 14}));
}

// Keep-alive ----------------------------------------------------------------------------------

TEST_F(ChannelTest, KeepAliveEvery500msPostsThePlcState) {
  Open();
  // The worker enters its wait again after each keep-alive. Waiting for one entry more than before
  // therefore means that the frame is sent and its notification delivered.
  const int entries = clock.Entries();
  EXPECT_EQ(Services(), std::vector<uint8_t>{13});  // no keep-alive before the period
  const uint8_t states[] = {PLC_STATE_RUN, PLC_STATE_STOP, PLC_STATE_LOADING};
  for (int k = 0; k < 3; ++k) {
    plcState = states[k];
    // 499 ms must not be enough and the next millisecond must be. The short real sleep gives a
    // worker that wakes too early the time to show it.
    clock.Advance(499ms);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Services().size(), static_cast<std::size_t>(k + 1));
    clock.Advance(1ms);
    ASSERT_TRUE(clock.AwaitEntries(entries + k + 1));
    ASSERT_EQ(Services().size(), static_cast<std::size_t>(k + 2));
    EXPECT_EQ(Services().back(), 10);
    const auto n = Notes();
    ASSERT_EQ(n.size(), static_cast<std::size_t>(k + 1));
    EXPECT_EQ(n.back().message, kMessage);
    // wParam 1 goes with a live channel, and lParam carries the state from the keep-alive's
    // answer.
    EXPECT_EQ(n.back().wParam, 1u);
    EXPECT_EQ(n.back().lParam, states[k]);
  }
  std::lock_guard<std::mutex> g(Script().mutex);
  EXPECT_EQ(Script().sent[1][5], 2);  // sequence numbers follow the login's 1
  EXPECT_EQ(Script().sent[3][5], 4);
}

TEST_F(ChannelTest, SilentPlcClosesTheChannelAtTheKeepAlive) {
  Open();
  const int entries = clock.Entries();
  // The next keep-alive is sent but gets no answer, and that one failure is enough to close the
  // channel.
  Silence();
  clock.Advance(500ms);
  ASSERT_TRUE(clock.AwaitEntries(entries + 1));
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_FALSE(A::DriverLoaded(*channel));
  ExpectError(1, "link broken, channel closed");
  const auto n = Notes();
  ASSERT_FALSE(n.empty());
  // The number of notifications is left open, but each has to report state 0.
  for (const auto& note : n) {
    EXPECT_EQ(note.lParam, 0);
    EXPECT_EQ(note.message, kMessage);
  }
  // Closed: the worker only sleeps.
  const auto sent = Services().size();
  // Three periods pass without a frame: a closed channel sends no keep-alive.
  clock.Advance(1500ms);
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Services().size(), sent);
}

// Closing -------------------------------------------------------------------------------------

TEST_F(ChannelTest, CloseLogsOutClosesUnloadsAndNotifies) {
  Open();
  EXPECT_EQ(channel->CloseChannel(), 0);
  ExpectError(0, "plcCloseChannel() done");
  EXPECT_EQ(Services(), (std::vector<uint8_t>{13, 14}));
  EXPECT_FALSE(channel->IsLoggedIn());
  EXPECT_FALSE(A::DriverLoaded(*channel));
  const auto n = Notes();
  ASSERT_EQ(n.size(), 1u);
  // A close reports state 0 with the message number that was given at the open.
  EXPECT_EQ(n[0].message, kMessage);
  EXPECT_EQ(n[0].wParam, 1u);
  EXPECT_EQ(n[0].lParam, 0);
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    EXPECT_EQ(Script().closes, 1);
  }
  EXPECT_EQ(channel->CloseChannel(), 0);  // already closed
  ExpectError(0, "plcCloseChannel() done");
  // Closing a closed channel succeeds and notifies again, but the logout and link close belong to
  // the first close.
  EXPECT_EQ(Notes().size(), 2u);
}

TEST_F(ChannelTest, CloseEndsDoneWhateverTheDriverSays) {
  Open();
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    // Both the logout frame and the driver's close now fail. The channel ignores this and still
    // unloads the driver.
    Script().transmitResult = 0;
    Script().closeResult = 0;
  }
  EXPECT_EQ(channel->CloseChannel(), 0);
  ExpectError(0, "plcCloseChannel() done");
  EXPECT_FALSE(A::DriverLoaded(*channel));
}

TEST_F(ChannelTest, DestructionClosesTheLinkWithoutLogoutOrNotification) {
  Open();
  // Unlike CloseChannel(), the destructor sends no logout and calls no sink; it does close the
  // link. TearDown() then resets an empty pointer, which does nothing.
  channel.reset();
  EXPECT_EQ(Services(), std::vector<uint8_t>{13});
  EXPECT_TRUE(Notes().empty());
  std::lock_guard<std::mutex> g(Script().mutex);
  EXPECT_EQ(Script().closes, 1);
}

// Re-entry and the event pump ----------------------------------------------------------------

TEST_F(ChannelTest, ServiceReenteredOnTheLockingThreadIsBusyButCloseWorks) {
  Open();
  {
    // Stands for a service in progress on this thread, from which user code calls back into the
    // channel.
    A::ServiceLock outer(*channel);
    ASSERT_TRUE(outer.Held());
    EXPECT_EQ(channel->OpenChannel(kDriver, "", kMessage, 1), -1);
    // The reason for the refusal is kept apart from the last error, so the running service's own
    // result is not overwritten.
    EXPECT_EQ(channel->GetCallRefusal(), "channel busy");
    ExpectError(0, "LogIn successfull");  // the holder's last error stays its own
    EXPECT_TRUE(channel->IsLoggedIn());
    // A close is let through even here, but its notification is held back until `outer` is
    // released at the end of the block.
    EXPECT_EQ(channel->CloseChannel(), 0);
    EXPECT_TRUE(Notes().empty());  // delivered once the lock is released
  }
  EXPECT_EQ(Services(), (std::vector<uint8_t>{13, 14}));
  EXPECT_EQ(Notes().size(), 1u);
}

TEST_F(ChannelTest, CloseFromAnotherThreadStopsTheRunningTransferFirst) {
  Open();
  std::atomic<bool> locked{false};
  std::atomic<int> ended{0};
  std::atomic<std::size_t> sentWhenEnded{0};
  // Acts as a long transfer: it holds the service lock and asks between frames whether it may go
  // on.
  std::thread transfer([&] {
    A::ServiceLock lock(*channel);
    locked = true;
    int r = 0;
    while ((r = A::BetweenFrames(*channel)) == 0) {
      std::this_thread::sleep_for(1ms);
    }
    // Taken while the lock is still held. The value 1, the login frame, proves that the close had
    // not sent its logout into the running transfer.
    sentWhenEnded = Services().size();
    ended = r;
  });
  ASSERT_TRUE(Eventually([&] { return locked.load(); }));
  EXPECT_EQ(channel->CloseChannel(), 0);
  transfer.join();
  EXPECT_EQ(ended, 2);  // logged out
  EXPECT_EQ(sentWhenEnded, 1u);
  EXPECT_EQ(Services(), (std::vector<uint8_t>{13, 14}));  // logout after the transfer let go
  EXPECT_FALSE(A::DriverLoaded(*channel));
}

TEST_F(ChannelTest, BetweenFramesChecksStopLoginAndPump) {
  // Before the login the check gives 2, with no driver involved.
  EXPECT_EQ(A::BetweenFrames(*channel), 2);
  Open();
  int pumped = 0;
  // Returns true on the first call and false on the second, so the two checks below see a pump
  // that goes on and one that quits.
  channel->SetEventPump([&] { return ++pumped < 2; });
  EXPECT_EQ(A::BetweenFrames(*channel), 0);
  EXPECT_EQ(A::BetweenFrames(*channel), -1);  // the pump met a quit request
  EXPECT_EQ(pumped, 2);
  // After a stop request the check gives 1, which sets it apart from a logout (2) and from a quit
  // of the pump (-1).
  EXPECT_EQ(A::Stop(*channel), 1);
  EXPECT_EQ(A::BetweenFrames(*channel), 1);
}

TEST_F(ChannelTest, PumpThatClosesTheChannelEndsTheTransfer) {
  Open();
  // The pump itself reports "go on", so the 2 below shows that the login is checked again after
  // the pump has run.
  channel->SetEventPump([&] {
    channel->CloseChannel();
    return true;
  });
  EXPECT_EQ(A::BetweenFrames(*channel), 2);
}

// Frames --------------------------------------------------------------------------------------

TEST_F(ChannelTest, RequestFrameLayoutLengthsAndSequence) {
  A::DATAGRAM d{};
  std::vector<uint8_t> data(257, 0x5A);
  EXPECT_EQ(A::Fill(*channel, d, 10, nullptr, 0), 0);
  EXPECT_EQ(d.length, 10u);
  // The check word 0x1CD0 stands low byte first, as D0 1C, and is the value from the check word
  // test above. The sequence number of a new channel starts at 1.
  EXPECT_EQ(std::vector<uint8_t>(d.frame, d.frame + 10),
            (std::vector<uint8_t>{0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0xD0, 0x1C}));

  EXPECT_EQ(A::Fill(*channel, d, 81, data.data(), 256), 0);
  // 8 header bytes, 256 of data and 2 of check word. The length 256 appears low byte first as 00
  // 01.
  EXPECT_EQ(d.length, 266u);
  EXPECT_EQ(d.frame[6], 0x00);
  EXPECT_EQ(d.frame[7], 0x01);
  EXPECT_EQ(A::Sequence(*channel), 2);
  // 257 and -1 are refused before a sequence number is taken, so the counter stays at 2.
  EXPECT_EQ(A::Fill(*channel, d, 81, data.data(), 257), -1);
  EXPECT_EQ(A::Fill(*channel, d, 81, data.data(), -1), -1);
  EXPECT_EQ(A::Sequence(*channel), 2);

  // The counter goes from 254 to 255 and then to 1; 0 is left out.
  A::SetSequence(*channel, 254);
  A::Fill(*channel, d, 10, nullptr, 0);
  EXPECT_EQ(d.frame[5], 255);
  A::Fill(*channel, d, 10, nullptr, 0);
  EXPECT_EQ(d.frame[5], 1);
}

TEST_F(ChannelTest, TransmitWithoutDriverIsChannelClosed) {
  A::DATAGRAM d{};
  A::Fill(*channel, d, 10, nullptr, 0);
  // Transmit reports failure with 0, while Receive below reports it with a negative number.
  EXPECT_EQ(A::Transmit(*channel, d), 0);
  ExpectError(-1, "channel closed");
  uint8_t status = 0;
  uint8_t info = 0;
  // Overwrites the last error, so the second check can't pass on what Transmit left behind.
  A::Report(*channel, 5, "x");
  EXPECT_EQ(A::Receive(*channel, d, status, info, nullptr, 0), -1);
  ExpectError(-1, "channel closed");
}

// Starts from a logged-in channel with a silent driver, so the bytes a test queues are all there
// is to receive. The last error is set to 77, "before": finding it later proves that a response
// changed nothing.
class ResponseTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    Open();
    Silence();
    A::Report(*channel, 77, "before");
  }
  // Queues the bytes and receives one response without sending a request. The result is the data
  // length, or a negative number for a failure.
  int Receive(std::vector<uint8_t> bytes, void* dest = nullptr, unsigned size = 0) {
    Queue(bytes);
    A::DATAGRAM d{};
    return A::Receive(*channel, d, status, info, dest, size);
  }
  uint8_t status = 0xEE;
  uint8_t info = 0xEE;
};

TEST_F(ResponseTest, StatusClassification) {
  struct Case {
    uint8_t status, info;
    int code;
    const char* text;
  };
  // When several bits are set, 0x40 goes first, then 0x20 with its info byte, then 0x10, then
  // 0x02. So 0x12 gives -25, 0x30 with info 1 gives 100, and 0x60 gives -27. The info byte counts
  // only when bit 0x20 is set.
  const std::vector<Case> cases = {
      {0x00, 0xFF, 77, "before"},
      {0x01, 0x00, 77, "before"},  // busy: for the services to judge
      {0x08, 0x00, 77, "before"},  // more data
      {0x84, 0x00, 77, "before"},  // not interpreted
      {0x02, 0x00, -21, "unsupported service QS_UNKNOWN"},
      {0x10, 0x00, -25, "plc error QS_ERROR"},
      {0x12, 0x00, -25, "plc error QS_ERROR"},
      {0x40, 0x00, -27, "unsupported service QS_DENIED"},
      {0x52, 0x00, -27, "unsupported service QS_DENIED"},
      {0x20, 0x01, 100, "QSINFO_ERR_DETECT"},
      {0x20, 0x02, 101, "QSINFO_WRONG_MODE"},
      {0x20, 0x05, 102, "QSINFO_NO_DATA"},
      {0x20, 0x08, 103, "QSINFO_TOO_MANY_DATA"},
      {0x20, 0x10, 104, "QSINFO_UNEXPECT_ORDER"},
      {0x20, 0x20, 105, "QSINFO_DEBUG_ACTIVE"},
      {0x20, 0x40, 106, "QSINFO_SPS_ON_BP"},
      {0x20, 0x80, 77, "before"},
      {0x30, 0x01, 100, "QSINFO_ERR_DETECT"},
      {0x60, 0x01, -27, "unsupported service QS_DENIED"},
      {0x00, 0x01, 77, "before"},  // info without the info bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << int(c.status) << " info " << int(c.info));
    // Set again in each round; otherwise a case that expects no change would find the code of the
    // case before it.
    A::Report(*channel, 77, "before");
    // The result is the data length even for a refusal: status and last error carry the refusal,
    // not the return value.
    EXPECT_EQ(Receive(Response(9, c.status, c.info, {1, 2, 3})), 3);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(info, c.info);
    ExpectError(c.code, c.text);
    unsigned char s = 0;
    unsigned char i = 0;
    EXPECT_EQ(channel->GetLastCommResponse(s, i), 0);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(i, c.info);
  }
}

TEST_F(ResponseTest, MalformedResponses) {
  auto bad = Response(1, 0, 0, {1, 2});
  // A first byte other than 0xCC is refused with -2.
  bad[0] = 0xCD;
  EXPECT_EQ(Receive(bad), -2);

  auto tooLong = Response(1, 0, 0);
  // Length 300 is written low byte first (0x2C, 0x01) and exceeds the 256 bytes allowed.
  tooLong[6] = 300 & 0xFF;
  tooLong[7] = 300 >> 8;
  tooLong.resize(8);
  // Keeps the 8 header bytes and adds 300 of data and 2 of check word, so the frame really is as
  // long as it says.
  tooLong.insert(tooLong.end(), 302, 0);
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    // Remains of the refused frame must go, or the next receive would take them for a header.
    Script().rx.clear();
    Script().receives = 0;
  }
  EXPECT_EQ(Receive(tooLong), -3);
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    EXPECT_EQ(Script().receives, 1);  // rejected before any data was read
    EXPECT_EQ(Script().rx.size(), 302u);
    Script().rx.clear();
  }
  ExpectError(77, "before");

  {
    std::lock_guard<std::mutex> g(Script().mutex);
    // The header comes with the first driver call and the data with the second. A failure of the
    // second gives -4, of the first, further down, -1.
    Script().failReceiveCall = 2;
  }
  EXPECT_EQ(Receive(Response(1, 0, 0, {1})), -4);
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().rx.clear();
    Script().failReceiveCall = 1;
  }
  EXPECT_EQ(Receive(Response(1, 0, 0, {1})), -1);
  {
    std::lock_guard<std::mutex> g(Script().mutex);
    Script().rx.clear();
  }
  ExpectError(77, "before");
  // A driver call that reports failure leaves the login alone, in contrast to a receive that comes
  // up short.
  EXPECT_TRUE(channel->IsLoggedIn());
}

TEST_F(ResponseTest, CorruptedDataByteIsCheckWordErrorAndCopiesNothing) {
  auto r = Response(3, 0x40, 0, {10, 20, 30, 40});
  // Data starts at offset 8, so this turns the second data byte from 20 into 21.
  r[9] ^= 0x01;
  uint8_t dest[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Receive(r, dest, sizeof dest), -7);
  // Status 0x40 would have set -27. The unchanged 77 shows that the check word is tested before
  // the status is looked at.
  ExpectError(77, "before");
  for (uint8_t b : dest) {
    EXPECT_EQ(b, 0xEE);
  }
}

TEST_F(ResponseTest, DestinationGetsDataOnlyWhenItFits) {
  std::vector<uint8_t> data(100);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i + 1);
  }
  std::vector<uint8_t> small(80, 0xEE);
  // The result is still the full length of 100, but no part is copied into the 80 bytes. A caller
  // has to compare the result with its buffer size.
  EXPECT_EQ(Receive(Response(3, 0, 0, data), small.data(), 80), 100);
  EXPECT_EQ(small, std::vector<uint8_t>(80, 0xEE));

  std::vector<uint8_t> fits(100, 0xEE);
  EXPECT_EQ(Receive(Response(3, 0, 0, data), fits.data(), 100), 100);
  EXPECT_EQ(fits, data);

  std::vector<uint8_t> empty(4, 0xEE);
  // Size 0 means that nothing is copied, even with a valid pointer.
  EXPECT_EQ(Receive(Response(3, 0, 0, data), empty.data(), 0), 100);
  EXPECT_EQ(empty, std::vector<uint8_t>(4, 0xEE));
  EXPECT_EQ(Receive(Response(3, 0, 0, std::vector<uint8_t>(256, 7))), 256);
}

TEST_F(ResponseTest, ShortReceiveIsABrokenLink) {
  // The whole frame has 16 bytes. A cut at 3 ends inside the header, a cut at 12 after four of the
  // six data bytes.
  for (std::size_t cut : {3u, 12u}) {
    SCOPED_TRACE(cut);
    auto r = Response(3, 0, 0, {1, 2, 3, 4, 5, 6});
    r.resize(cut);
    const int result = Receive(r);
    EXPECT_LT(result, 0);
    // The code is 0 and the text differs from the one after a failed keep-alive, which has code 1.
    ExpectError(0, "Link broken, Channel closed");
    EXPECT_FALSE(channel->IsLoggedIn());
    EXPECT_FALSE(A::DriverLoaded(*channel));
    EXPECT_EQ(channel->IsBusy(), 0);
    const auto n = Notes();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].lParam, 0);
    // Every later exchange: "channel closed".
    A::DATAGRAM d{};
    EXPECT_EQ(A::Transmit(*channel, d), 0);
    ExpectError(-1, "channel closed");
    // Services refuse without a driver call.
    const auto sent = Services().size();
    PLCState state{};
    EXPECT_EQ(channel->GetPLCState1(&state), 2);
    EXPECT_EQ(channel->SetPLCState(1), 2);
    EXPECT_EQ(Services().size(), sent);
    {
      std::lock_guard<std::mutex> g(notesMutex);
      // The next round expects exactly one notification again.
      notes.clear();
    }
    // Opening again on the same channel also shows that a broken link leaves it usable.
    Open();
    Silence();
  }
}

// Clock ---------------------------------------------------------------------------------------

TEST(ManualClockTest, SleepAdvancesAndWaitReturnsOnTimeOrWake) {
  zeldra::ManualClock clock;
  const auto t0 = clock.Now();
  // A sleep on this clock moves its time forward by itself, so no other thread has to advance it.
  clock.SleepFor(10ms);
  EXPECT_EQ(clock.Now() - t0, 10ms);
  EXPECT_EQ(clock.Elapsed(), 10ms);

  std::atomic<bool> done{false};
  std::thread waiter([&] {
    // Without a predicate, time alone ends this wait.
    clock.WaitFor(500ms, nullptr);
    done = true;
  });
  // Real time for the waiter to enter its wait before the clock is moved.
  std::this_thread::sleep_for(10ms);
  clock.Advance(499ms);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(done);
  clock.Advance(1ms);
  waiter.join();
  EXPECT_TRUE(done);

  std::atomic<bool> wake{false};
  // The predicate is needed because `wake` may be set before this thread has begun to wait.
  std::thread woken([&] { clock.WaitFor(std::chrono::hours(1), [&] { return wake.load(); }); });
  wake = true;
  clock.NotifyAll();
  woken.join();
  // 10 + 499 + 1 ms. The wait of one hour was ended by the wake-up and added nothing.
  EXPECT_EQ(clock.Elapsed(), 510ms);
}

TEST(SystemClockTest, WaitForWakesEarly) {
  std::atomic<bool> wake{false};
  auto& clock = zeldra::SystemClock();
  const auto t0 = std::chrono::steady_clock::now();
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    wake = true;
    clock.NotifyAll();
  });
  clock.WaitFor(std::chrono::seconds(20), [&] { return wake.load(); });
  t.join();
  // The limit of the wait is 20 s, so ending below 10 s shows that the notification ended it, with
  // ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
