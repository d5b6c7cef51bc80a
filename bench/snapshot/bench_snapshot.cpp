// The snapshot of a machine of simulated devices, each a tarvo-sim process with a drive on its
// own loopback link, all in one run:
// - ratio_64_to_16: 64 devices saved 16 at a time against 16 devices saved 16 at a time (the
//   aim is at most 1.3);
// - per_device_ratio: the time one device takes while 16 are saved at once against one at a
//   time (the aim is at most 1.5: the link, not the tool, is the limit).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "transfer/snapshot/snapshot.h"

namespace {

namespace snap = transfer::snapshot;
using Clock = std::chrono::steady_clock;

constexpr size_t kDevices = 64;
constexpr size_t kSmall = 16;
constexpr int kJobs = 16;
constexpr int kRounds = 3;

// The simulated machine: kDevices tarvo-sim processes, each a PLC with a drive.
struct Machine {
  tarvo_test::TempFolder dir;
  std::vector<std::unique_ptr<tarvo_test::Child>> sims;
  std::vector<snap::Target> targets;
  std::string error;

  bool Start() {
    std::string tpx =
        tarvo_test::ReadFile(tarvo_test::SourceDir() + "sim/compact/compact-drive.tpx");
    const auto at = tpx.find("ControllerType: 3000");
    if (at == std::string::npos) {
      error = "no TPX";
      return false;
    }
    tpx.replace(at, 20, "ControllerType: 3");
    dir.Write("tpx/drive.tpx", tpx);
    dir.Write("sim.json", R"({"state": "RUN", "flashFiles": [{"name": "cam1.sk", "size": 40000}],
      "devices": [{"type": "drive", "tpx": ")" +
                              dir.File("tpx/drive.tpx") + "\"}]}");
    for (size_t i = 0; i < kDevices; ++i) {
      auto child = std::make_unique<tarvo_test::Child>();
      if (!child->Start(tarvo_test::BuiltProgram("tarvo-sim"),
                        {"--port", "0", "--scenario", dir.File("sim.json")})) {
        error = "tarvo-sim does not start";
        return false;
      }
      const std::string line = child->ReadLine(std::chrono::seconds(10));
      const auto colon = line.rfind(':');
      if (colon == std::string::npos) {
        error = "no ready line: " + line;
        return false;
      }
      targets.push_back(
          {"device " + std::to_string(i), "d" + std::to_string(i) + " : -ip 127.0.0.1 -p " +
                                              line.substr(colon + 1) + " -TO2000 : SOCOMM.DLL"});
      sims.push_back(std::move(child));
    }
    return true;
  }
};

// When each device's work began and ended.
class Timing : public snap::IReporter {
 public:
  explicit Timing(size_t n) : begin_(n), end_(n) {}
  void Activity(size_t device, const std::string&, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device < begin_.size() && begin_[device] == Clock::time_point{}) {
      begin_[device] = Clock::now();
    }
  }
  void Item(size_t device, const std::string&, const snap::ItemRecord& item) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device < end_.size()) end_[device] = Clock::now();
    if (item.result == snap::kResultFailed) failed_ = true;
  }
  double MeanSeconds() const {
    double sum = 0;
    for (size_t i = 0; i < begin_.size(); ++i) {
      sum += std::chrono::duration<double>(end_[i] - begin_[i]).count();
    }
    return begin_.empty() ? 0 : sum / static_cast<double>(begin_.size());
  }
  bool Failed() const { return failed_; }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> begin_, end_;
  bool failed_ = false;
};

struct Outcome {
  double seconds = 0;
  double perDevice = 0;
  bool ok = false;
};

Outcome Save(Machine& m, size_t devices, int jobs, const std::string& name) {
  snap::Options options;
  options.tpxFolder = m.dir.File("tpx");
  options.retainGiven = true;
  options.retainStart = 10000000;
  options.retainEnd = 10004000;
  options.jobs = jobs;
  options.replace = true;
  const std::vector<snap::Target> targets(m.targets.begin(),
                                          m.targets.begin() + static_cast<long>(devices));
  Timing timing(devices);
  const auto start = Clock::now();
  const snap::SaveOutcome outcome = snap::SaveSnapshot(targets, m.dir.File(name), options, &timing);
  Outcome o;
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  o.perDevice = timing.MeanSeconds();
  o.ok = outcome.exitCode == snap::kExitOk && !timing.Failed();
  return o;
}

void BM_SnapshotMachine(benchmark::State& state) {
  // The programs and files of this tree unless the environment names others.
  ::setenv("TARVO_BUILD_DIR", TARVO_BUILD_TREE, 0);
  ::setenv("TARVO_SOURCE_DIR", TARVO_SOURCE_TREE, 0);
  Machine machine;
  if (!machine.Start()) {
    state.SkipWithError(machine.error.c_str());
    return;
  }
  Outcome small, large, alone;
  // The best of kRounds runs of each, so that a busy moment of the machine counts less.
  auto best = [&](size_t devices, int jobs, const char* name, Outcome& keep) {
    for (int r = 0; r < kRounds; ++r) {
      const Outcome o = Save(machine, devices, jobs, name);
      if (!o.ok) return false;
      if (r == 0 || o.seconds < keep.seconds) keep.seconds = o.seconds;
      if (r == 0 || o.perDevice < keep.perDevice) keep.perDevice = o.perDevice;
    }
    return true;
  };
  for (auto _ : state) {
    if (!best(kSmall, kJobs, "small", small) || !best(kDevices, kJobs, "large", large) ||
        !best(kSmall, 1, "alone", alone)) {
      state.SkipWithError("a device was not saved");
      return;
    }
  }
  state.counters["seconds_16_j16"] = small.seconds;
  state.counters["seconds_64_j16"] = large.seconds;
  // 64 devices are four rounds of 16: the time per round against one round of 16.
  state.counters["round_ratio_64_to_16"] =
      small.seconds > 0 ? large.seconds / (4 * small.seconds) : 0;
  state.counters["ratio_64_to_16"] = small.seconds > 0 ? large.seconds / small.seconds : 0;
  state.counters["per_device_j16"] = small.perDevice;
  state.counters["per_device_j1"] = alone.perDevice;
  state.counters["per_device_ratio"] = alone.perDevice > 0 ? small.perDevice / alone.perDevice : 0;
}
BENCHMARK(BM_SnapshotMachine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
