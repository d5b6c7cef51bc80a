// The faults the simulator shows on demand, the sequence and link rules it checks, and the
// pseudo-terminal link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <functional>
#include <thread>

#include "sim/tests/sim_fixture.h"
#include "test_support/wait.h"

using namespace simtest;
using tarvo::sim::Fault;
using tarvo::sim::FaultKind;
using tarvo::sim::kAnyService;
using tarvo::sim::kForever;
using tarvo::sim::LinkCounters;
using namespace std::chrono_literals;

namespace {

// Gives each test a fresh default simulator and a client that has already logged in with service
// 13, so one connection and one logged frame exist before the body adds a fault.
class SimFaults : public SimTest {
 protected:
  void SetUp() override { StartWith(Scenario{}); }
};

TEST_F(SimFaults, BusyAnswersAreRepeatedWithTheSameFrameAndServedOnce) {
  // The first two service 81 frames get 0x01 and no data. A re-send uses up the rule just as a
  // first sending does, so the third copy of the frame is the one that is served.
  sim->AddFault(Fault{.kind = FaultKind::kBusy, .service = 81, .count = 2});
  ASSERT_EQ(client.Call(80, Descriptor(10, 4, "busy.sk"))->status, 0);
  auto r = client.Call(81, {1, 2, 3, 4});
  EXPECT_EQ(r->status, 0x01);
  EXPECT_TRUE(r->data.empty());
  ASSERT_TRUE(client.Resend());
  EXPECT_EQ(client.Receive()->status, 0x01);
  ASSERT_TRUE(client.Resend());
  r = client.Receive();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->sequence, client.LastSequence());
  // A further re-send of a served frame is answered again without appending the block twice.
  ASSERT_TRUE(client.Resend());
  EXPECT_EQ(client.Receive()->status, 0);
  ASSERT_EQ(client.Call(82)->status, 0);
  ASSERT_EQ(client.Call(83, {1})->status, 0);
  // The descriptor announced 4 bytes, so a block taken twice would have made 8 and spoiled the
  // download. The responder knows a re-send by its equal number and equal bytes.
  EXPECT_EQ(sim->FlashFileData("busy.sk"), (std::vector<uint8_t>{1, 2, 3, 4}));
  const auto c = sim->Counters();
  // Two re-sends fell into the busy answers and one came after the block was served.
  // ProtocolErrors() leaves resent_frames out of its sum, so repeating a frame breaks no rule.
  EXPECT_EQ(c.resent_frames, 3u);
  EXPECT_EQ(c.ProtocolErrors(), 0u);
  const auto log = sim->FrameLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& f) { return f.resent; }), 3);
}

TEST_F(SimFaults, StatusBitsOnAServicesAnswers) {
  // The rule replaces status and info in two answers and leaves the 152-byte record in place; the
  // third call shows that the count is used up.
  sim->AddFault(
      Fault{.kind = FaultKind::kStatus, .service = 11, .count = 2, .status = 0x20, .info = 0x05});
  for (int i = 0; i < 2; ++i) {
    const auto r = client.Call(11);
    EXPECT_EQ(r->status, 0x20);
    EXPECT_EQ(r->info, 0x05);
    EXPECT_EQ(r->data.size(), 152u) << "data stays";
  }
  EXPECT_EQ(client.Call(11)->status, 0);
  EXPECT_EQ(client.Call(10)->status, 0) << "other services untouched";
}

TEST_F(SimFaults, CorruptCheckWordStaleSequenceAndSilence) {
  // No count is given and the next call gets a right answer, so a rule is used once by default.
  // The client hands the broken frame over with check_ok false.
  sim->AddFault(Fault{.kind = FaultKind::kCorruptCheckWord, .service = 10});
  auto r = client.Call(10);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->check_ok);
  EXPECT_TRUE(client.Call(10)->check_ok);

  sim->AddFault(Fault{.kind = FaultKind::kStaleSequence, .service = 37});
  RegisterList({ReadElement(0, 3, 4, 'M')});
  std::vector<uint8_t> fetch;
  Add16(fetch, 0x0112);
  // One request brings two frames here, the wrong number first and the right one after it, so
  // sending and receiving are done apart. Registering the list did not touch service 37, so the
  // rule is still unused.
  ASSERT_TRUE(client.Send(37, fetch));
  const auto stale = client.Receive();
  const auto right = client.Receive();
  ASSERT_TRUE(stale && right);
  EXPECT_NE(stale->sequence, client.LastSequence());
  EXPECT_EQ(right->sequence, client.LastSequence());
  EXPECT_EQ(right->data.size(), 8u);

  // With skip at 1 the first matching request is answered, the second gets nothing, and the third
  // is answered again because the count of 1 is spent.
  sim->AddFault(Fault{.kind = FaultKind::kSilence, .service = 10, .count = 1, .skip = 1});
  EXPECT_TRUE(client.Call(10));
  ASSERT_TRUE(client.Send(10));
  EXPECT_FALSE(client.Receive(std::chrono::milliseconds(200)));
  EXPECT_TRUE(client.Call(10)) << "answers again after the silence";
}

TEST_F(SimFaults, DropAfterNFramesAndReconnect) {
  // The login came before the rule and does not count towards skip, so three requests pass and the
  // fourth closes the link.
  sim->AddFault(Fault{.kind = FaultKind::kDrop, .service = kAnyService, .count = 1, .skip = 3});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Call(10)) << i;
  ASSERT_TRUE(client.Send(10));
  EXPECT_TRUE(client.PeerClosed(std::chrono::milliseconds(2000)));
  ASSERT_TRUE(sim->WaitForLog([](const auto&) { return true; }, std::chrono::milliseconds(10)));
  // The simulator works on a thread of its own, so the state is polled for up to a second instead
  // of being read once.
  tarvo_test::Eventually([&] { return !sim->ClientConnected(); }, std::chrono::seconds(1));
  EXPECT_FALSE(sim->ClientConnected());
  // A new client starts a new sequence: its first number is free.
  FrameClient again(sim->Port());
  // SetSequence() sets the number before the next one, so this login goes out as 100. Compared
  // with the dropped client's last number it would be a jump.
  again.SetSequence(99);
  EXPECT_TRUE(again.Call(13));
  EXPECT_TRUE(again.Call(10));
  EXPECT_EQ(sim->Counters().connections, 2u);
  EXPECT_EQ(sim->Counters().ProtocolErrors(), 0u);
}

TEST_F(SimFaults, DelayHoldsTheAnswerBack) {
  sim->AddFault(Fault{.kind = FaultKind::kDelay, .service = 10, .count = 1, .delay_ms = 150});
  // Taken before the request, so the measured time includes the whole delay. There is no upper
  // bound, since a loaded machine may take longer.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Call(10));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
}

TEST_F(SimFaults, RulesCanBeRemovedAndForeverLasts) {
  const int id = sim->AddFault(Fault{.kind = FaultKind::kBusy, .service = 10, .count = kForever});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Call(10)->status, 0x01);
  EXPECT_TRUE(sim->RemoveFault(id));
  EXPECT_FALSE(sim->RemoveFault(id));
  EXPECT_EQ(client.Call(10)->status, 0);
  sim->AddFault(Fault{.kind = FaultKind::kBusy, .service = kAnyService, .count = 1});
  sim->ClearFaults();
  EXPECT_EQ(client.Call(11)->status, 0);
}

TEST_F(SimFaults, SequenceRulesAreCounted) {
  ASSERT_TRUE(client.Call(10));
  client.SetSequence(client.LastSequence() + 5);  // a jump
  ASSERT_TRUE(client.Call(10));
  client.SetSequence(254);  // a jump to 255, then 255 is followed by 1
  ASSERT_TRUE(client.Call(10));
  ASSERT_TRUE(client.Call(10));
  EXPECT_EQ(client.LastSequence(), 1);
  client.SetSequence(0);  // the same number for a different frame
  ASSERT_TRUE(client.Call(11));
  // Number 0 is built by hand because the client's own counter steps from 255 to 1. The frame is
  // counted as sequence_zero and still answered.
  ASSERT_TRUE(client.SendRaw(Request(10, 0, {})));
  ASSERT_TRUE(client.Receive());
  // This copy is taken before the login below, so its reused and zero counts cover just the steps
  // above; the jumps are read afresh after the login to show that it added none.
  auto c = sim->Counters();
  EXPECT_EQ(c.sequence_jumps, 2u);
  // A login starts a session with a number of its own.
  client.SetSequence(200);
  ASSERT_TRUE(client.Call(13));
  EXPECT_EQ(sim->Counters().sequence_jumps, 2u);
  EXPECT_EQ(c.sequence_reused, 1u);
  EXPECT_EQ(c.sequence_zero, 1u);

  // Broken frames get no answer and are counted.
  auto bad = Request(10, 3, {});
  // The check word ends the frame, so one flipped bit there spoils the check while head and length
  // stay right.
  bad.back() ^= 1;
  ASSERT_TRUE(client.SendRaw(bad));
  EXPECT_FALSE(client.Receive(std::chrono::milliseconds(100)));
  ASSERT_TRUE(client.SendRaw({0x00, 0x01}));
  // Here just the sub byte is wrong, 4 instead of 0. The check word is computed over the odd head,
  // so the frame passes that check, counts as a bad head and is answered.
  std::vector<uint8_t> odd = {0xCC, 0x01, 0x00, 10, 7, 4, 0, 0};
  const uint16_t crc = Crc(odd.data(), odd.size());
  odd.push_back(static_cast<uint8_t>(crc));
  odd.push_back(static_cast<uint8_t>(crc >> 8));
  ASSERT_TRUE(client.SendRaw(odd));
  EXPECT_TRUE(client.Receive());
  c = sim->Counters();
  EXPECT_EQ(c.bad_check_words, 1u);
  EXPECT_EQ(c.skipped_bytes, 2u);
  EXPECT_EQ(c.bad_heads, 1u);
  const auto log = sim->FrameLog();
  // A frame dropped for its check word is still logged, while the two stray bytes make no log
  // entry.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& f) { return !f.check_ok; }), 1);
}

TEST_F(SimFaults, OneClientAtATime) {
  FrameClient second;
  // Connecting succeeds even though the link is taken; the refusal shows as the simulator closing
  // the new connection.
  ASSERT_TRUE(second.Connect(sim->Port()));
  EXPECT_TRUE(second.PeerClosed(std::chrono::milliseconds(2000)));
  EXPECT_TRUE(client.Call(10)) << "the first client keeps its link";
  EXPECT_EQ(sim->Counters().rejected_connections, 1u);
  sim->DropClient();
  EXPECT_TRUE(client.PeerClosed(std::chrono::milliseconds(2000)));
}

TEST(SimLifecycle, ASecondStartLeavesTheRunningSimulatorWhole) {
  Simulator sim;
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  const uint16_t port = sim.Port();
  FrameClient c(port);
  ASSERT_TRUE(c.Call(13));
  // A refused start must leave the port, the descriptors and the serving thread alone, which the
  // calls below check one after the other.
  EXPECT_FALSE(sim.StartTcp(0));
  EXPECT_EQ(sim.ErrorText(), "simulator already running");
  EXPECT_FALSE(sim.StartPty());
  EXPECT_TRUE(sim.Running());
  EXPECT_TRUE(c.Call(10)) << "the link is still served";
  // The wake-up path still works: the PLC side can close the link.
  sim.DropClient();
  EXPECT_TRUE(c.PeerClosed(std::chrono::milliseconds(2000)));
  FrameClient again(port);
  EXPECT_TRUE(again.Call(13)) << "the listening socket is still open";
  again.Close();
  sim.Stop();
  // Stopped, the port is free for the next simulator.
  Simulator next;
  EXPECT_TRUE(next.StartTcp(port)) << next.ErrorText();
}

TEST(SimLifecycle, StopAndDropFromSeveralThreadsAtOnce) {
  // Owners stop a simulator from a test thread while another drops the link or stops it too
  // (a destructor racing a Stop()): one of them stops it, the rest find it stopped.
  for (int round = 0; round < 20; ++round) {
    Simulator sim;
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    FrameClient c(sim.Port());
    ASSERT_TRUE(c.Call(13));
    // Holds the threads back until all three exist, so that their calls really overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      // The thread number is captured by value because the loop goes on changing it; simulator and
      // flag are shared by reference and outlive the threads, which are joined below.
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        if (t == 2) {
          for (int i = 0; i < 100; ++i) sim.DropClient();
        } else {
          sim.Stop();
        }
      });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_FALSE(sim.Running()) << "round " << round;
    EXPECT_TRUE(c.PeerClosed(std::chrono::milliseconds(2000))) << "round " << round;
  }
}

TEST(SimFaultsScenario, FaultsFromTheScenario) {
  Scenario s;
  // A scenario's faults are active from the start, so the very first request meets the rule.
  s.faults.push_back(Fault{.kind = FaultKind::kBusy, .service = 11, .count = 1});
  Simulator sim(s);
  ASSERT_TRUE(sim.StartTcp(0));
  FrameClient c(sim.Port());
  EXPECT_EQ(c.Call(11)->status, 0x01);
  EXPECT_EQ(c.Call(11)->status, 0);
}

TEST(SimPty, ServesFramesOnAPseudoTerminal) {
  Simulator sim;
  ASSERT_TRUE(sim.StartPty()) << sim.ErrorText();
  ASSERT_FALSE(sim.PtyPath().empty());
  EXPECT_EQ(sim.Endpoint(), sim.PtyPath());
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int fd = ::open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  // A terminal line is not transparent by default: it may echo, turn carriage returns into
  // newlines and take 0x11 and 0x13 as flow control. Raw mode must be set before the first frame.
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::cfmakeraw(&t);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
  FrameClient c;
  c.Adopt(fd);
  ASSERT_TRUE(c.Call(13));
  const auto r = c.Call(11);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data.size(), 152u);
  // 0xCC, 0x0D, 0x11 and friends pass untouched on a raw line.
  ASSERT_EQ(c.Call(80, Descriptor(10, 6, "raw.bin"))->status, 0);
  ASSERT_EQ(c.Call(81, {0x0D, 0x0A, 0x11, 0x13, 0xCC, 0x03})->status, 0);
  ASSERT_EQ(c.Call(82)->status, 0);
  ASSERT_EQ(c.Call(83, {1})->status, 0);
  EXPECT_EQ(sim.FlashFileData("raw.bin"),
            (std::vector<uint8_t>{0x0D, 0x0A, 0x11, 0x13, 0xCC, 0x03}));
  c.Close();
  sim.Stop();
}

// Waits up to `limit` for `done` to hold for the simulator's counters.
bool WaitForCounters(const Simulator& sim, const std::function<bool(const LinkCounters&)>& done,
                     std::chrono::milliseconds limit) {
  return tarvo_test::Eventually([&] { return done(sim.Counters()); }, limit);
}

TEST(SimIdle, SilentAndHalfSentClientsAreDroppedAndTheNextIsServed) {
  Simulator sim;
  sim.SetIdleTimeout(300ms);
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  // A whole request is 10 bytes, 8 of head and 2 of check word, so the five bytes sent in the
  // second case leave even the head incomplete.
  const std::vector<uint8_t> keep_alive = Request(10, 2, {});
  const struct {
    const char* name;
    bool log_in;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"silent from the start", false, {}},
      {"half a frame after a login", true, {keep_alive.begin(), keep_alive.begin() + 5}},
      {"bytes that never make a frame", true, {0x00, 0x11, 0x22, 0x33}},
  };
  uint64_t drops = 0;
  for (const auto& c : cases) {
    FrameClient idle(sim.Port());
    if (c.log_in) {
      ASSERT_TRUE(idle.Call(13)) << c.name;
    }
    ASSERT_TRUE(idle.SendRaw(c.bytes)) << c.name;
    // One client at a time: while the idle one holds the link, another is turned away.
    FrameClient locked_out(sim.Port());
    EXPECT_TRUE(locked_out.PeerClosed(2000ms)) << c.name;
    // The first wait must run out with the link still open, the second must see it close. Together
    // they place the drop near the 300 ms set above.
    EXPECT_FALSE(idle.PeerClosed(100ms)) << c.name << ": dropped before its time";
    EXPECT_TRUE(idle.PeerClosed(3000ms)) << c.name;
    EXPECT_EQ(sim.Counters().idle_drops, ++drops) << c.name;

    // A client that keeps asking is served for longer than the time-out: it counts from the
    // last answer.
    FrameClient good(sim.Port());
    // Five requests 100 ms apart last about 500 ms, longer than the time-out, while each single
    // gap stays well below it.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(good.Call(10)) << c.name << ", request " << i;
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_EQ(sim.Counters().idle_drops, drops);
}

TEST(SimIdle, AClientThatTakesNoAnswersIsDroppedAfterTheSendTimeOut) {
  Simulator sim;
  sim.SetIdleTimeout(300ms);
  ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
  FrameClient greedy(sim.Port());
  // A small receive buffer lets a few unread answers fill the link, so the simulator's writes
  // stall soon.
  const int small = 4096;
  ::setsockopt(greedy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // The same status request over and over (a re-send is answered again), never reading the
  // 162-byte answers, until the simulator stops taking requests: its writes have stalled.
  std::vector<uint8_t> flood;
  const std::vector<uint8_t> status = Request(11, 1, {});
  while (flood.size() < 64 * 1024) flood.insert(flood.end(), status.begin(), status.end());
  for (;;) {
    // MSG_DONTWAIT keeps the test from blocking on a full link, and MSG_NOSIGNAL turns a link
    // closed meanwhile into an error instead of a SIGPIPE.
    if (::send(greedy.fd(), flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) continue;
    if (errno != EAGAIN) break;
    pollfd p{greedy.fd(), POLLOUT, 0};
    // No room for 100 ms means that the simulator has stopped reading.
    if (::poll(&p, 1, 100) == 0) break;
  }
  EXPECT_TRUE(WaitForCounters(
      sim, [](const LinkCounters& c) { return c.send_timeouts == 1; }, 5000ms));
  FrameClient next(sim.Port());
  EXPECT_TRUE(next.Call(10)) << "the next client is served";
  // A stalled answer counts as a send time-out, not as an idle drop.
  EXPECT_EQ(sim.Counters().idle_drops, 0u);
}

}  // namespace
