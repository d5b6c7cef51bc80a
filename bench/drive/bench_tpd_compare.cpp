// The comparison of two TPD files of 20,000 parameters each with "add unassigned parameters"
// on, with a text and with an XML definition file, against reading the lines of the same three
// files (two TPD files and the TPX) in the same run; prints the times as ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fixture_generator.h"
#include "transfer/drive/tpd_compare.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"

namespace {

constexpr unsigned kParameters = 20000;
params_fixtures::GeneratedDrive g_drive;
std::string g_second;

void LinesOfThree(benchmark::State& state, const std::string* tpx) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(params_fixtures::ReadLines(g_drive.tpd) +
                             params_fixtures::ReadLines(g_second) +
                             params_fixtures::ReadLines(*tpx));
  }
}

void Compare(benchmark::State& state, const std::string* tpx) {
  transfer::CompareOptions o;
  o.addUnassigned = true;
  for (auto _ : state) {
    const auto outcome = transfer::CompareTpdFiles(g_drive.tpd, g_second, *tpx, o);
    if (outcome.result != 0) state.SkipWithError("not compared");
    benchmark::DoNotOptimize(outcome.lines.size());
  }
}

// Keeps the best time per iteration of each benchmark over the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the library also reports mean, median and similar rows as runs; only
      // real measurements may enter the minimum. Times of 12.0, 11.4 and 11.9 ms leave 11.4.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const std::string name = r.run_name.function_name;
        const double t = r.GetAdjustedRealTime();
        const auto it = times.find(name);
        if (it == times.end() || t < it->second) times[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The second file: every tenth value changed, so the report has lines to write.
void WriteSecond(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ostringstream out;
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line)) {
    // Finds the first three semicolons. Each search starts only if the one before succeeded,
    // because npos + 1 would wrap to 0 and start again at the front of the line.
    const size_t a = line.find(';'), b = a == std::string::npos ? a : line.find(';', a + 1);
    const size_t c = b == std::string::npos ? b : line.find(';', b + 1);
    // ++n stands last in the condition, so comment lines and lines with fewer than three
    // semicolons are not counted. A line that passes the first test is not empty, which makes
    // line[0] valid.
    if (c != std::string::npos && line[0] != '#' && line[0] != ';' && ++n % 10 == 0) {
      // Replaces the third field and keeps the rest: "100;0;16#1F;x" becomes "100;0;16#7;x".
      line = line.substr(0, b + 1) + "16#7" + line.substr(c);
    }
    out << line << '\n';
  }
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // benchmark opens it.
  std::ofstream(to, std::ios::binary) << out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = TPD_COMPARE_BENCH_DIR;
  std::filesystem::create_directories(dir);
  g_drive = params_fixtures::GenerateDrive(dir, kParameters, 3);
  g_second = dir + "/second.tpd";
  WriteSecond(g_drive.tpd, g_second);

  benchmark::RegisterBenchmark("lines/text", LinesOfThree, &g_drive.textTpx)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compare/text", Compare, &g_drive.textTpx)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lines/xml", LinesOfThree, &g_drive.xmlTpx)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compare/xml", Compare, &g_drive.xmlTpx)
      ->Unit(benchmark::kMillisecond);
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const char* tpx : {"text", "xml"}) {
    const auto lines = reporter.times.find(std::string("lines/") + tpx);
    const auto compare = reporter.times.find(std::string("compare/") + tpx);
    if (lines == reporter.times.end() || compare == reporter.times.end() || lines->second <= 0) {
      continue;
    }
    // (The goal is the text definitions': an XML one costs its parse, well above a line read.)
    const bool text = std::string(tpx) == "text";
    std::printf("ratio compare (%s TPX) %.3f ms / lines of the three files %.3f ms = %.2fx%s\n",
                tpx, compare->second, lines->second, compare->second / lines->second,
                text ? " (goal 3x)" : "");
  }
  return 0;
}
