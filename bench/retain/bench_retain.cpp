// Retain memory transfer cost: a 1,000-word upload (a read-list registration and a fetch per
// word) and download (one write per word) through CRetainMemory, socomm.so and an in-process
// tarvo-sim. The baseline is the bare keep-alive exchange (GetPLCState1) of the same channel.
// Rounds alternate the three; the per-round ratios (time per word / time per keep-alive) are
// printed as median, minimum and maximum. Goals: upload <= 2.2, download <= 1.1.
//
// Usage: bench_retain [--rounds N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "transfer/plc/retain_memory.h"
#include "transfer/session/session.h"
#include "transfer/ui/scripted_host.h"

namespace {

// Compares the time per word of retain transfers with the time of one keep-alive. Bench owns the
// simulator, the session and a temporary file, and Start must succeed before its measuring methods
// are used. In each round main times the keep-alives, then the upload into the file, then the
// download from that same file, so the upload has to come first. The collected ratios go to Print,
// after which the registered benchmark runs on a Bench of its own.
constexpr uint32_t kStart = 10000000;
constexpr uint32_t kWords = 1000;
constexpr int kKeepAlives = 2000;
constexpr int kDefaultRounds = 7;

using Clock = std::chrono::steady_clock;

// The session is declared after the host and settings it is constructed with, so it is destroyed
// before them.
struct Bench {
  tarvo::sim::Simulator sim;
  transfer::CScriptedHost host;
  CGlobalSettings settings;
  std::unique_ptr<transfer::CSession> session;
  std::string file;

  bool Start() {
    if (!sim.StartTcp(0)) return false;
    session = std::make_unique<transfer::CSession>(host, settings, transfer::StartupValues{},
                                                   zeldra::SystemClock());
    const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim.Port()) + " -TO2000";
    if (session->Channel().OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1) != 0) return false;
    // The process id keeps two simultaneous runs apart. Several Bench objects in one process share
    // the path: the one in BM_RetainUpload uses the same file as main's, whose rounds are over by
    // then.
    file = (std::filesystem::temp_directory_path() /
            ("bench_retain_" + std::to_string(::getpid()) + ".dat"))
               .string();
    return session->Channel().IsLoggedIn();
  }
  ~Bench() {
    // There is no session if the simulator did not start, hence the test.
    if (session) session->Channel().CloseChannel();
    // With an error_code, remove does not throw from the destructor, and a file that does not
    // exist is no error.
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  double KeepAliveSeconds() {
    PLCState s{};
    const auto t0 = Clock::now();
    for (int i = 0; i < kKeepAlives; ++i) session->Channel().GetPLCState1(&s);
    return std::chrono::duration<double>(Clock::now() - t0).count() / kKeepAlives;
  }
  double UploadSecondsPerWord() {
    transfer::CRetainMemory retain(*session);
    const auto t0 = Clock::now();
    // The end is the address of the last word, not the one after it: 10000000 + 4 * 999 =
    // 10003996. A failed transfer ends the process, since its time would mean nothing.
    if (retain.UploadTo(file, kStart, kStart + 4 * (kWords - 1)) != 0) std::abort();
    return std::chrono::duration<double>(Clock::now() - t0).count() / kWords;
  }
  double DownloadSecondsPerWord() {
    transfer::CRetainMemory retain(*session);
    const auto t0 = Clock::now();
    // Reads the file that UploadSecondsPerWord was told to write, so it needs an earlier upload.
    if (retain.DownloadFrom(file, 0, 0, nullptr) != 0) std::abort();
    return std::chrono::duration<double>(Clock::now() - t0).count() / kWords;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count takes the upper of the two middle values: with 4 rounds that is the third
  // smallest. The default of 7 takes the fourth. The vector must not be empty.
  return v[v.size() / 2];
}

// The goal is only printed beside the figures; nothing is compared with it and the exit code does
// not depend on it.
void Print(const char* name, const std::vector<double>& ratios, double goal) {
  std::printf("%-22s median %.2f  min %.2f  max %.2f  (goal <= %.1f)\n", name, Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), goal);
}

void BM_RetainUpload(benchmark::State& state) {
  Bench b;
  if (!b.Start()) {
    state.SkipWithError("no simulator connection");
    return;
  }
  // The library's time per iteration covers the whole upload of 1000 words; the per-word value
  // returned here is only kept from being optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(b.UploadSecondsPerWord());
}
BENCHMARK(BM_RetainUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      // At least one round, because Median and min_element need a value.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  Bench b;
  if (!b.Start()) {
    std::fprintf(stderr, "bench_retain: no simulator connection\n");
    return 1;
  }
  std::vector<double> up, down;
  for (int r = 0; r < rounds; ++r) {
    // Measured anew each round, so both ratios of a round are set against the machine's speed at
    // about that time. A keep-alive of 20 us and an upload of 42 us per word give 2.1.
    const double keepAlive = b.KeepAliveSeconds();
    up.push_back(b.UploadSecondsPerWord() / keepAlive);
    down.push_back(b.DownloadSecondsPerWord() / keepAlive);
  }
  // An upload needs two exchanges per word and a download one, so both goals allow about a tenth
  // more than the bare exchanges.
  Print("upload per word", up, 2.2);
  Print("download per word", down, 1.1);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
