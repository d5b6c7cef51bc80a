// The cost of CFbcComparison::CompareFiles on two XML master-object files of n objects that
// differ in a few values and objects, in ascending and in file order. Each case reports the
// time as a ratio against reading both files with the reader chain in the same run, so the
// figure shows what the merge adds to the reading it cannot avoid.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "transfer/ethercat/fbc_compare.h"
#include "transfer/fieldbus/ecm_files.h"
#include "transfer/ui/console_host.h"

namespace {

using namespace transfer;
using Steady = std::chrono::steady_clock;

// Objects 0x1000.. with 200 subindexes each; file 2 changes every 1000th value and replaces
// every 5000th object by a new one.
fieldbus::CCANopenObjectList Objects(int n, bool second) {
  fieldbus::CCANopenObjectList list;
  for (int i = 0; i < n; ++i) {
    fieldbus::CCANopenObject o;
    o.Index = static_cast<uint16_t>(0x1000 + i / 200);
    o.SubIndex = static_cast<uint8_t>(i % 200);
    if (second && i % 5000 == 4999) o.SubIndex = 250;
    o.Attribute = fieldbus::ATTR_WRITE;
    o.Size = 4;
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(second && i % 1000 == 7 ? ~i : i));
    o.Data = b;
    o.Name = "object";
    list.Append(o);
  }
  return list;
}

class Files {
 public:
  explicit Files(int n)
      : dir_(std::filesystem::temp_directory_path() /
             ("bench_fbc_compare_" + std::to_string(::getpid()) + "_" + std::to_string(n))) {
    std::filesystem::create_directories(dir_);
    one = (dir_ / "one.ecm").string();
    two = (dir_ / "two.ecm").string();
    fieldbus::WriteEcmFile(Objects(n, false), one, {});
    fieldbus::WriteEcmFile(Objects(n, true), two, {});
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  std::string one, two;

 private:
  std::filesystem::path dir_;
};

void BM_CompareFiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool fileOrder = state.range(1) != 0;
  Files files(n);
  std::ostringstream out, err;
  CConsoleHost host(out, err);
  CGlobalSettings settings;
  ethercat::CFbcComparison cmp(host, settings);
  cmp.file1 = files.one;
  cmp.file2 = files.two;
  cmp.fileOrder = fileOrder;
  double compareSeconds = 0;
  double readSeconds = 0;
  for (auto _ : state) {
    auto start = Steady::now();
    if (cmp.CompareFiles() != 0) state.SkipWithError("comparison failed");
    compareSeconds += std::chrono::duration<double>(Steady::now() - start).count();
    start = Steady::now();
    fieldbus::CCANopenObjectList a, b;
    fieldbus::LoadConfigurationFile(a, files.one, {});
    fieldbus::LoadConfigurationFile(b, files.two, {});
    readSeconds += std::chrono::duration<double>(Steady::now() - start).count();
  }
  const auto c = cmp.Count();
  state.counters["different"] = c.different;
  state.counters["new"] = c.added;
  state.counters["missing"] = c.missing;
  state.counters["ratio_to_reading"] = readSeconds > 0 ? compareSeconds / readSeconds : 0;
}

BENCHMARK(BM_CompareFiles)
    ->Args({20000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
