// Reads the generated 20,000-parameter drive (text TPX, XML TPX, TPD) and, as the baseline of
// each, the same file's lines without parsing; prints each reader's time as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture_generator.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"

namespace {

constexpr unsigned kParameters = 20000;
params_fixtures::GeneratedDrive g_drive;

void Lines(benchmark::State& state, const std::string* path) {
  for (auto _ : state) benchmark::DoNotOptimize(params_fixtures::ReadLines(*path));
}

void TextTpx(benchmark::State& state) {
  for (auto _ : state) {
    zeldra::CDriveParaDef table;
    if (!table.ReadDefFile(g_drive.textTpx.c_str())) state.SkipWithError("text TPX refused");
    benchmark::DoNotOptimize(table.GetParameterCount());
  }
}

void XmlTpx(benchmark::State& state) {
  for (auto _ : state) {
    zeldra::CDriveParaDef table;
    if (!table.ReadDefFile(g_drive.xmlTpx.c_str())) state.SkipWithError("XML TPX refused");
    benchmark::DoNotOptimize(table.GetParameterCount());
  }
}

void Tpd(benchmark::State& state) {
  for (auto _ : state) {
    zeldra::CDriveParameterValueList list;
    if (list.FillFromTPD(g_drive.tpd.c_str()) != 0) state.SkipWithError("TPD refused");
    benchmark::DoNotOptimize(list.GetCount());
  }
}

// Keeps the best time per iteration of each benchmark (over repetitions, as a loaded machine
// only slows runs down) while the console shows them as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const std::string name = r.run_name.function_name;
        const double t = r.GetAdjustedRealTime();
        const auto it = times.find(name);
        if (it == times.end() || t < it->second) times[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // in the runs' time unit (ms)
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = PARAMS_BENCH_DIR;
  std::filesystem::create_directories(dir);
  g_drive = params_fixtures::GenerateDrive(dir, kParameters);

  benchmark::RegisterBenchmark("lines/text_tpx", Lines, &g_drive.textTpx)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/text_tpx", TextTpx)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lines/xml_tpx", Lines, &g_drive.xmlTpx)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/xml_tpx", XmlTpx)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lines/tpd", Lines, &g_drive.tpd)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("read/tpd", Tpd)->Unit(benchmark::kMillisecond);

  // Five repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%u parameters: %u definitions, %zu values\n", kParameters, g_drive.definitionCount,
              g_drive.values.size());
  for (const char* file : {"text_tpx", "xml_tpx", "tpd"}) {
    const auto read = reporter.times.find(std::string("read/") + file);
    const auto lines = reporter.times.find(std::string("lines/") + file);
    if (read == reporter.times.end() || lines == reporter.times.end() || lines->second <= 0) {
      continue;
    }
    // (The XML reader's floor is the XML parser's own parse, well above a line read.)
    const bool text = std::string(file) != "xml_tpx";
    std::printf("ratio %-8s read %.3f ms / lines %.3f ms = %.2fx%s\n", file, read->second,
                lines->second, read->second / lines->second, text ? " (goal 3x)" : "");
  }
  return 0;
}
