// Keep-alive exchanges per second from a bare client: the simulator against an echo peer that
// answers each 10-byte request with an 18-byte reply without looking at it (the baseline of
// what loopback and two threads cost). The ratio tells how much of a measured channel's time
// the simulator takes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/simulator.h"

namespace {

// Measures the same keep-alive frames in three settings: over TCP against the simulator, over TCP
// against a thread that returns fixed bytes, and handed directly to a Responder without a socket.
// KeepAlive prepares the frames for all three, and RunExchanges is the common client loop of the
// two TCP cases, so these differ only in the peer. The cases that involve the simulator's code
// also check its protocol error count at the end.
constexpr uint8_t kKeepAlive[] = {0xCC, 0x01, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0xD0, 0x1C};
constexpr std::size_t kAnswerSize = 18;

// A frame with sequence `seq` and its check word (CRC-16/KERMIT).
std::vector<uint8_t> KeepAlive(uint8_t seq) {
  // Only the first 8 bytes are taken over. The check word covers the sequence byte, so it has to
  // be computed again for each value of seq.
  std::vector<uint8_t> f(kKeepAlive, kKeepAlive + 8);
  f[5] = seq;
  uint16_t crc = 0;
  for (uint8_t b : f) {
    for (int i = 0; i < 8; ++i) {
      // Works bit by bit, lowest bit first. b is a copy of the frame byte, so shifting it leaves
      // the frame unchanged.
      const bool bit = ((crc ^ b) & 1) != 0;
      crc = static_cast<uint16_t>(crc >> 1);
      if (bit) crc ^= 0x8408;
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  // The low byte of the check word comes first.
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    // On success the caller owns the descriptor and has to close it; on failure nothing is left
    // open.
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool ReadExact(int fd, uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    // 0 means the peer has closed the connection. The echo thread relies on this to end its loop.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void RunExchanges(benchmark::State& state, int fd) {
  // All 255 frames are built in advance, which keeps the check word computation out of the timed
  // loop.
  std::vector<std::vector<uint8_t>> frames;
  for (int s = 1; s <= 255; ++s) frames.push_back(KeepAlive(static_cast<uint8_t>(s)));
  uint8_t answer[kAnswerSize];
  std::size_t i = 0;
  for (auto _ : state) {
    // The sequence runs from 1 to 255 and starts again at 1: i = 255 selects index 0, the frame
    // with sequence 1.
    const auto& f = frames[i++ % frames.size()];
    if (::send(fd, f.data(), f.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(f.size()) ||
        !ReadExact(fd, answer, sizeof answer)) {
      state.SkipWithError("link lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SimulatorKeepAlive(benchmark::State& state) {
  tarvo::sim::Scenario scenario;
  scenario.frame_log_limit = 1000;
  tarvo::sim::Simulator sim(scenario);
  if (!sim.StartTcp(0)) {
    state.SkipWithError(sim.ErrorText().c_str());
    return;
  }
  const int fd = Connect(sim.Port());
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  RunExchanges(state, fd);
  ::close(fd);
  // Answers are read but not examined in the loop, so this count is what shows whether the
  // simulator objected to a frame.
  if (sim.Counters().ProtocolErrors() != 0) state.SkipWithError("simulator counted errors");
}
// Part of the work happens in the simulator, outside the client thread's CPU time, so the rate
// must be based on elapsed time.
BENCHMARK(BM_SimulatorKeepAlive)->UseRealTime()->MinTime(1.0);

void BM_EchoBaseline(benchmark::State& state) {
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in `a` is still 0, so the system picks a free one at bind. getsockname then writes it
  // back into `a`, where Connect finds it below.
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 1) != 0 ||
      ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(lfd);
    state.SkipWithError("listen failed");
    return;
  }
  // The socket is already listening, so the client's connect can succeed even before this thread
  // reaches accept.
  std::thread peer([lfd] {
    const int fd = ::accept(lfd, nullptr, nullptr);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t req[10];
    // The remaining 15 bytes are zero. That is enough here, because RunExchanges only waits for 18
    // bytes.
    uint8_t reply[kAnswerSize] = {0xCC, 0x01, 0x00};
    while (ReadExact(fd, req, sizeof req)) {
      if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
    }
    ::close(fd);
  });
  const int fd = Connect(ntohs(a.sin_port));
  if (fd >= 0) {
    RunExchanges(state, fd);
    ::close(fd);
  } else {
    state.SkipWithError("connect failed");
  }
  // The client descriptor must be closed before this: the thread sits in recv and leaves its loop
  // only when the connection ends.
  peer.join();
  ::close(lfd);
}
BENCHMARK(BM_EchoBaseline)->UseRealTime()->MinTime(1.0);

// The simulator's own work per keep-alive (frame reader, checks, log, answer), without the link:
// how far it stays below what loopback allows.
void BM_ResponderKeepAliveOnly(benchmark::State& state) {
  tarvo::sim::Scenario scenario;
  scenario.frame_log_limit = 1000;
  // The responder is built on plc, so plc is declared first and outlives it.
  tarvo::sim::Plc plc(scenario);
  tarvo::sim::Responder responder(plc);
  responder.NewConnection();
  std::vector<std::vector<uint8_t>> frames;
  for (int s = 1; s <= 255; ++s) frames.push_back(KeepAlive(static_cast<uint8_t>(s)));
  std::vector<tarvo::sim::Responder::Action> actions;
  std::size_t i = 0;
  for (auto _ : state) {
    // Clearing keeps the vector's storage, so later iterations do not allocate it again, and each
    // call starts with an empty list.
    actions.clear();
    responder.Process(frames[i++ % frames.size()], actions);
    benchmark::DoNotOptimize(actions.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (responder.Counters().ProtocolErrors() != 0) state.SkipWithError("errors counted");
}
BENCHMARK(BM_ResponderKeepAliveOnly);

}  // namespace

BENCHMARK_MAIN();
