// The cost of a full parameter upload and download of a generated drive (several thousand
// parameters) through socomm.so against the in-process simulated drive: the number of
// exchanges and the time, as a ratio against the same number of bare keep-alive exchanges
// (GetPLCState1) on the same channel in the same round. Rounds alternate operation and
// baseline; median, minimum and maximum of the ratios are printed.
//
// Usage: bench_updown [--rounds N] [--parameters N] [Google Benchmark flags]
// The Google Benchmark cases (BM_*) run after the rounds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture_generator.h"
#include "sim/drive/drive_device.h"
#include "sim/simulator.h"
#include "test_support/updown_fixture.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"
#include "zeldra/updown/up_down.h"

namespace {

constexpr int kDefaultRounds = 5;
constexpr unsigned kDefaultParameters = 3000;
constexpr unsigned kStatusBase = 0x700000;

using Clock = std::chrono::steady_clock;

// The simulator with the generated drive and a logged-in channel on a virtual clock (so the
// worker's keep-alives do not mix into the counts).
class Rig {
 public:
  explicit Rig(unsigned parameters) {
    dir_ = std::filesystem::temp_directory_path() / ("bench_updown_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    drive_ = params_fixtures::GenerateDrive(dir_.string(), parameters, 3);
    updown_test::InsertBeforeEndVar(drive_.textTpx, updown_test::StatusBlockLines(kStatusBase));
    tarvo::sim::DriveConfig config;
    config.tpx = drive_.textTpx;
    config.dataSets = 0xFF;
    std::string error;
    device_ = tarvo::sim::DriveDevice::Create(config, error);
    if (!device_) {
      std::fprintf(stderr, "bench_updown: %s\n", error.c_str());
      std::exit(1);
    }
    sim_.AddDevice(device_);
    if (!sim_.StartTcp(0)) {
      std::fprintf(stderr, "bench_updown: %s\n", sim_.ErrorText().c_str());
      std::exit(1);
    }
    channel_ = std::make_unique<CPcos>(&clock_);
    const std::string params = "-ip 127.0.0.1 -p " + std::to_string(sim_.Port());
    if (channel_->OpenChannel("SOCOMM.DLL", params.c_str(), 0, 1) != 0) {
      std::fprintf(stderr, "bench_updown: %s\n", channel_->GetLastCommErrorMessage().c_str());
      std::exit(1);
    }
    tpd_ = (dir_ / "bench.tpd").string();
    // A first upload gives the file the downloads write back.
    if (updown_.ParameterUpload(*channel_, drive_.textTpx.c_str(), tpd_.c_str(), 0) != 0) {
      std::fprintf(stderr, "bench_updown: upload failed\n");
      std::exit(1);
    }
  }
  ~Rig() {
    channel_->CloseChannel();
    sim_.Stop();
    std::filesystem::remove_all(dir_);
  }

  struct Figure {
    uint64_t exchanges = 0;
    double seconds = 0;
  };

  Figure Upload() {
    return Measure([&] {
      return updown_.ParameterUpload(*channel_, drive_.textTpx.c_str(), (tpd_ + ".up").c_str(), 0);
    });
  }
  Figure Download() {
    return Measure([&] {
      return updown_.ParameterDownload(*channel_, drive_.textTpx.c_str(), tpd_.c_str(), 0x100);
    });
  }
  // `n` bare keep-alive exchanges.
  Figure KeepAlive(uint64_t n) {
    return Measure([&] {
      PLCState state{};
      for (uint64_t i = 0; i < n; ++i) {
        if (channel_->GetPLCState1(&state) != 0) return 1;
      }
      return 0;
    });
  }

  unsigned Definitions() const { return drive_.definitionCount; }

 private:
  template <typename F>
  Figure Measure(F&& f) {
    const uint64_t before = sim_.Counters().frames;
    const auto start = Clock::now();
    if (f() != 0) {
      std::fprintf(stderr, "bench_updown: operation failed\n");
      std::exit(1);
    }
    Figure figure;
    figure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figure.exchanges = sim_.Counters().frames - before;
    return figure;
  }

  std::filesystem::path dir_;
  params_fixtures::GeneratedDrive drive_;
  std::shared_ptr<tarvo::sim::DriveDevice> device_;
  tarvo::sim::Simulator sim_;
  zeldra::ManualClock clock_;
  std::unique_ptr<CPcos> channel_;
  CUpDown updown_;
  std::string tpd_;
};

unsigned g_parameters = kDefaultParameters;

struct Ratios {
  std::vector<double> values;
  uint64_t exchanges = 0;
  double seconds = 0;
  void Print(const char* name) {
    std::sort(values.begin(), values.end());
    std::printf(
        "%-9s %6llu exchanges, %8.1f ms, time ratio against as many keep-alives: "
        "median %.2f (min %.2f, max %.2f)\n",
        name, static_cast<unsigned long long>(exchanges), seconds * 1000.0,
        values[values.size() / 2], values.front(), values.back());
  }
};

void RunRounds(int rounds) {
  Rig rig(g_parameters);
  std::printf("bench_updown: %u parameters (%u definitions), %d rounds\n", g_parameters,
              rig.Definitions(), rounds);
  Ratios up, down;
  for (int r = 0; r < rounds; ++r) {
    const auto u = rig.Upload();
    const auto ku = rig.KeepAlive(u.exchanges);
    up.values.push_back(u.seconds / ku.seconds);
    up.exchanges = u.exchanges;
    up.seconds = u.seconds;
    const auto d = rig.Download();
    const auto kd = rig.KeepAlive(d.exchanges);
    down.values.push_back(d.seconds / kd.seconds);
    down.exchanges = d.exchanges;
    down.seconds = d.seconds;
  }
  up.Print("upload");
  down.Print("download");
  std::fflush(stdout);
}

Rig& SharedRig() {
  static Rig rig(g_parameters);
  return rig;
}

void BM_Upload(benchmark::State& state) {
  Rig& rig = SharedRig();
  for (auto _ : state) {
    const auto u = rig.Upload();
    state.counters["exchanges"] = static_cast<double>(u.exchanges);
  }
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeepAlive(benchmark::State& state) {
  Rig& rig = SharedRig();
  for (auto _ : state) rig.KeepAlive(1);
}
BENCHMARK(BM_KeepAlive)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--parameters") == 0 && i + 1 < argc) {
      g_parameters = static_cast<unsigned>(std::max(10, std::atoi(argv[++i])));
    } else {
      rest.push_back(argv[i]);
    }
  }
  RunRounds(rounds);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
