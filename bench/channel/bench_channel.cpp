// Channel cost against the bare protocol: GetPLCState1 and a 16-variable ReadVariables per
// second, and the time of a 1 MiB boot project download, through socomm.so against an
// in-process tarvo-sim. The baseline is a plain blocking socket client that sends the same
// frames to the same simulator. Rounds alternate channel and baseline; the per-round ratios
// (channel rate / bare rate) are printed as median, minimum and maximum.
//
// Usage: bench_channel [--rounds N] [Google Benchmark flags]
// The Google Benchmark cases (BM_*) run after the rounds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace {

// Runs each workload twice, once through a CPcos channel and once through a plain socket client,
// and compares their times. main starts the simulator, stores its port in g_port and calls
// RunRounds, which walks the table from Measures. Each table entry opens its own connection for
// every run, does its setup untimed and returns only the seconds of the work inside Seconds. The
// BM_* cases repeat the state and read workloads under Google Benchmark and depend on g_port being
// set first. Failures on the measured paths travel as exceptions up to main.
constexpr int kStateExchanges = 3000;
constexpr int kReadExchanges = 3000;
constexpr int kReadVariables = 16;
constexpr uint32_t kProjectBytes = 1u << 20;
constexpr int kDefaultRounds = 15;

// The bare client ----------------------------------------------------------------------------

std::array<uint16_t, 256> MakeTable() {
  // Entry i is the check register after the eight bits of byte i are shifted out, lowest bit
  // first. For i = 1 the register goes 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and
  // ends at 0x1189.
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
    t[i] = r;
  }
  return t;
}

uint16_t Crc(const uint8_t* p, size_t n) {
  // Built once, on the first call. That call comes from the BareClient constructor's own exchange,
  // so building the table never falls into a timed section.
  static const auto table = MakeTable();
  uint16_t r = 0;
  for (size_t i = 0; i < n; ++i) r = static_cast<uint16_t>((r >> 8) ^ table[(r ^ p[i]) & 0xFF]);
  return r;
}

// Frames over one blocking TCP socket, no driver, no channel: the floor of the protocol.
class BareClient {
 public:
  explicit BareClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      throw std::runtime_error("bare client: cannot connect");
    }
    // Sends each small frame at once; with Nagle's algorithm on, the socket could hold data back
    // and the baseline would measure that delay too.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Service 13 is the first frame on every connection and service 14, in the destructor, the
    // last. Both lie outside the timed work.
    Exchange(13, nullptr, 0);
  }
  ~BareClient() {
    Exchange(14, nullptr, 0);
    ::close(fd_);
  }

  // One request and its answer; returns the answer's status byte.
  uint8_t Exchange(uint8_t service, const uint8_t* data, uint16_t n) {
    // Largest frame: 8 header bytes, 256 data bytes and 2 check bytes make 266. The caller must
    // keep n at 256 or less, as n is not tested here.
    uint8_t f[266];
    f[0] = 0xCC;
    f[1] = 0x01;
    f[2] = 0x00;
    f[3] = service;
    f[4] = 0;
    // The sequence runs from 1 to 255 and then back to 1, so 0 is never sent.
    sequence_ = sequence_ == 255 ? 1 : static_cast<uint8_t>(sequence_ + 1);
    f[5] = sequence_;
    // Length and check word both go low byte first. The check word covers the header and the data,
    // so it can only be computed once everything before it is in place.
    f[6] = static_cast<uint8_t>(n);
    f[7] = static_cast<uint8_t>(n >> 8);
    if (n > 0) std::memcpy(f + 8, data, n);
    const uint16_t c = Crc(f, 8u + n);
    f[8 + n] = static_cast<uint8_t>(c);
    f[9 + n] = static_cast<uint8_t>(c >> 8);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    if (::send(fd_, f, 10u + n, MSG_NOSIGNAL) != 10 + n) throw std::runtime_error("bare send");
    // An answer is read in two steps: the fixed 8-byte header gives the data length m, then m data
    // bytes and 2 check bytes follow. An answer with m = 8 takes 8 + 10 = 18 bytes.
    ReadAll(answer_, 8);
    const uint16_t m = static_cast<uint16_t>(answer_[6] | (answer_[7] << 8));
    // Must come before the second read: answer_ holds 266 bytes, which is just enough for m = 256.
    if (m > 256) throw std::runtime_error("bare: bad length");
    ReadAll(answer_ + 8, m + 2u);
    const uint16_t got = static_cast<uint16_t>(answer_[8 + m] | (answer_[9 + m] << 8));
    if (got != Crc(answer_, 8u + m)) throw std::runtime_error("bare: bad check word");
    return answer_[3];
  }

 private:
  void ReadAll(uint8_t* p, size_t n) {
    while (n > 0) {
      // TCP may deliver a frame in pieces, so the loop goes on until n bytes have arrived. A
      // result of 0 means the peer closed the connection and is treated like an error.
      const ssize_t r = ::recv(fd_, p, n, 0);
      if (r <= 0) throw std::runtime_error("bare: link lost");
      p += r;
      n -= static_cast<size_t>(r);
    }
  }

  int fd_ = -1;
  uint8_t sequence_ = 0;
  uint8_t answer_[266] = {};
};

std::vector<uint8_t> ReadListFrame() {
  // Six leading bytes, then 16 entries of 14 bytes each. The entry bytes total 224, which still
  // fits the single byte used here, and the whole list of 230 bytes fits one frame.
  std::vector<uint8_t> d = {0x11, 0x01, kReadVariables * 14, 0, kReadVariables, 0};
  for (int i = 0; i < kReadVariables; ++i) {
    uint8_t e[14] = {};
    // Offsets run 0, 4, 8 up to 60, the same ones ReadDefs gives the channel, so both sides ask
    // for the same variables. One byte is enough only while 4 * i stays below 256.
    e[0] = static_cast<uint8_t>(4 * i);
    e[3] = 0x03;
    e[6] = 4;
    e[9] = 4;
    e[11] = 'M';
    d.insert(d.end(), e, e + 14);
  }
  return d;
}

void BareDownload(BareClient& c, const std::vector<uint8_t>& project) {
  uint8_t descriptor[32] = {};
  const uint32_t n = static_cast<uint32_t>(project.size());
  // The size goes in low byte first: 1 MiB is 0x00100000, so bytes 4 to 7 become 00 00 10 00.
  for (int i = 0; i < 4; ++i) descriptor[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  descriptor[16] = 1;
  c.Exchange(80, descriptor, 32);
  for (uint32_t at = 0; at < n; at += 256) {
    // The last piece may be shorter than 256 bytes. With 1 MiB there is no remainder, which gives
    // 4096 full pieces.
    const uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(256, n - at));
    // Status 0x01 makes the loop send the same piece again; any other status moves on to the next
    // one. The number of repeats is not limited.
    while (c.Exchange(81, project.data() + at, piece) == 0x01) {
    }
  }
  c.Exchange(82, nullptr, 0);
  const uint8_t one = 1;
  c.Exchange(83, &one, 1);
}

// The channel --------------------------------------------------------------------------------

// A logged-in channel; the manual clock keeps the worker's keep-alives out of the measurement.
struct ChannelSession {
  // The clock is declared before the channel that gets its address, so it is constructed first and
  // destroyed last. Swapping the two members would break that.
  explicit ChannelSession(uint16_t port) : channel(&clock) {
    const std::string params = "-ip 127.0.0.1 -p " + std::to_string(port) + " -TO2000";
    if (channel.OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1) != 0) {
      // Throwing here leaves the constructor, so ~ChannelSession does not run and CloseChannel is
      // not called for a channel that failed to open.
      throw std::runtime_error("channel: " + channel.GetLastCommErrorMessage());
    }
  }
  ~ChannelSession() { channel.CloseChannel(); }
  zeldra::ManualClock clock;
  CPcos channel;
};

std::vector<CPcos::StructParamDef> ReadDefs() {
  std::vector<CPcos::StructParamDef> defs;
  for (int i = 0; i < kReadVariables; ++i) {
    defs.push_back({static_cast<uint32_t>(4 * i), CPcos::BEREICH_DRIVE, 4, 'M', 8});
  }
  return defs;
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Measurements: each returns seconds for its fixed amount of work.
using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  // steady_clock never jumps with changes to the system time. Whatever the caller does before
  // handing over `work` stays out of the result.
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One workload in both forms. Each function takes the simulator's port, makes its own connection
// and returns seconds, so RunRounds can call them in either order.
struct Measure {
  const char* name;
  const char* unit;
  double amount;  // exchanges per run (1 for the download)
  std::function<double(uint16_t)> channel;
  std::function<double(uint16_t)> bare;
};

std::vector<Measure> Measures(const std::vector<uint8_t>& project) {
  return {
      {"GetPLCState1", "exchanges/s", kStateExchanges,
       [](uint16_t port) {
         ChannelSession s(port);
         // Reused for every exchange, so the loop measures the calls and not the setup of the
         // result.
         PLCState st{};
         return Seconds([&] {
           for (int i = 0; i < kStateExchanges; ++i)
             Check(s.channel.GetPLCState1(&st) == 0, "state");
         });
       },
       [](uint16_t port) {
         BareClient c(port);
         return Seconds([&] {
           for (int i = 0; i < kStateExchanges; ++i) c.Exchange(10, nullptr, 0);
         });
       }},
      {"ReadVariables(16)", "exchanges/s", kReadExchanges,
       [](uint16_t port) {
         ChannelSession s(port);
         const auto defs = ReadDefs();
         int handle = 0;
         // The variable list is registered once, before timing starts; the loop then reads through
         // the returned handle. The bare side does the same with service 32 once and service 37
         // per read.
         Check(s.channel.InitReading(defs.data(), kReadVariables, handle) == 0, "init");
         uint32_t values[kReadVariables];
         return Seconds([&] {
           for (int i = 0; i < kReadExchanges; ++i) {
             Check(s.channel.ReadVariables(values, kReadVariables, handle) == 0, "read");
           }
         });
       },
       [](uint16_t port) {
         BareClient c(port);
         const auto list = ReadListFrame();
         c.Exchange(32, list.data(), static_cast<uint16_t>(list.size()));
         const uint8_t fetch[2] = {0x12, 0x01};
         return Seconds([&] {
           for (int i = 0; i < kReadExchanges; ++i) c.Exchange(37, fetch, 2);
         });
       }},
      {"SendBootProject(1 MiB)", "downloads/s", 1,
       [&project](uint16_t port) {
         // project is captured by reference, so the vector passed to Measures must outlive the
         // returned table. RunRounds keeps both as locals and declares project first.
         ChannelSession s(port);
         return Seconds([&] {
           // The length comes from kProjectBytes and not from the vector, so the buffer must hold
           // at least that many bytes. Both the return value and the last error code must be 0 for
           // the run to count.
           Check(s.channel.SendBootProject(project.data(), kProjectBytes, 1) == 0 &&
                     s.channel.GetLastCommErrorCode() == 0,
                 "download");
         });
       },
       [&project](uint16_t port) {
         BareClient c(port);
         return Seconds([&] { BareDownload(c, project); });
       }},
  };
}

// Takes a copy, so the caller's round order stays as it was. An even count averages the two middle
// values: 0.8, 0.9, 1.0, 1.1 gives 0.95. The vector must not be empty, which main ensures by
// running at least one round.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int RunRounds(uint16_t port, int rounds) {
  std::vector<uint8_t> project(kProjectBytes);
  // i * 13 alone repeats every 256 bytes, which would make all download pieces equal. Adding i >>
  // 9 shifts the pattern every 512 bytes: byte 0 is 0 and byte 512 is 1.
  for (size_t i = 0; i < project.size(); ++i) project[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  const auto measures = Measures(project);
  std::printf("bench_channel: %d alternating rounds, ratio = channel rate / bare client rate\n",
              rounds);
  bool allMet = true;
  for (const auto& m : measures) {
    std::vector<double> ratios;
    std::vector<double> channelRates;
    std::vector<double> bareRates;
    for (int r = 0; r < rounds; ++r) {
      // Alternate which side goes first, so drift of the machine hits both alike.
      double tc = 0;
      double tb = 0;
      if (r % 2 == 0) {
        tc = m.channel(port);
        tb = m.bare(port);
      } else {
        tb = m.bare(port);
        tc = m.channel(port);
      }
      channelRates.push_back(m.amount / tc);
      bareRates.push_back(m.amount / tb);
      // The amount cancels out: (amount / tc) / (amount / tb) is tb / tc. With 0.45 s bare and
      // 0.50 s through the channel the ratio is 0.90, just on the goal.
      ratios.push_back(tb / tc);
    }
    const double median = Median(ratios);
    // One workload below 0.90 is enough for "not met". The result is only printed; the return
    // value stays 0.
    allMet = allMet && median >= 0.90;
    std::printf("%s: channel %.1f %s, bare %.1f %s (medians)\n", m.name, Median(channelRates),
                m.unit, Median(bareRates), m.unit);
    std::printf("%s ratio median %.3f min %.3f max %.3f\n", m.name, median,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  std::printf("goal (median ratio >= 0.90): %s\n", allMet ? "met" : "not met");
  return 0;
}

// Set by main before any benchmark runs, because a BM_* function has no parameter of its own
// through which to receive the port.
uint16_t g_port = 0;

void BM_ChannelGetPLCState1(benchmark::State& state) {
  // Google Benchmark may call the function several times while it looks for an iteration count.
  // Each call logs in anew, outside the timed loop.
  ChannelSession s(g_port);
  PLCState st{};
  for (auto _ : state) benchmark::DoNotOptimize(s.channel.GetPLCState1(&st));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelGetPLCState1);

void BM_BareGetPLCState1(benchmark::State& state) {
  BareClient c(g_port);
  for (auto _ : state) benchmark::DoNotOptimize(c.Exchange(10, nullptr, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareGetPLCState1);

void BM_ChannelReadVariables16(benchmark::State& state) {
  ChannelSession s(g_port);
  const auto defs = ReadDefs();
  int handle = 0;
  s.channel.InitReading(defs.data(), kReadVariables, handle);
  uint32_t values[kReadVariables];
  for (auto _ : state)
    benchmark::DoNotOptimize(s.channel.ReadVariables(values, kReadVariables, handle));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelReadVariables16);

void BM_BareReadVariables16(benchmark::State& state) {
  BareClient c(g_port);
  const auto list = ReadListFrame();
  // Registers the list once; the timed loop only fetches it.
  c.Exchange(32, list.data(), static_cast<uint16_t>(list.size()));
  const uint8_t fetch[2] = {0x12, 0x01};
  for (auto _ : state) benchmark::DoNotOptimize(c.Exchange(37, fetch, 2));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareReadVariables16);

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    // --rounds and its value are taken out here and everything else is passed on to Google
    // Benchmark. Without a value after it, --rounds is passed on as well. Text that is not a
    // number gives 0 from atoi and is raised to 1.
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  tarvo::sim::Scenario scenario;
  scenario.frame_log_limit = 0;
  tarvo::sim::Simulator sim(scenario);
  if (!sim.StartTcp(0)) {
    std::fprintf(stderr, "bench_channel: %s\n", sim.ErrorText().c_str());
    return 1;
  }
  // StartTcp was given 0, so the port to connect to is read back from the simulator.
  g_port = sim.Port();
  try {
    RunRounds(g_port, rounds);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_channel: %s\n", e.what());
    return 1;
  }
  return 0;
}
