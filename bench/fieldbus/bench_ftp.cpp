// The FTP client against curl on the same vsftpd on 127.0.0.1: `tarvoctl ftp-put` and
// `ftp-get` of 64 KiB and 256 MiB, each run beside the same transfer by curl in the same
// iteration. Reports the time as a ratio against curl and the peak memory (maximum resident
// set) of both programs. Goals: a ratio of at most 1.5 for 256 MiB and 3 for 64 KiB; a put
// peaks at no more than the file's size plus 16 MiB, a get below 16 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/ftp_servers.h"

namespace {

using Steady = std::chrono::steady_clock;

struct Spent {
  double seconds = 0;
  double peakMiB = 0;
  int status = -1;
};

// Runs `args` with standard output and error on /dev/null; time and peak memory of the child.
Spent Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Steady::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Spent s;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    s.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    s.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return s;
}

class Rig {
 public:
  Rig() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-ftp-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Die("no temporary folder");
    folder_ = pattern;
    root_ = folder_ + "/root";
    std::filesystem::create_directories(root_);
    if (!server_.Start(folder_, root_)) Die("vsftpd does not start");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    tarvoctl_ = self + "/../bin/tarvoctl";
    ini_ = folder_ + "/bench.ini";
    // The largest file of the benchmark is above the default limit of a retrieve.
    std::ofstream(ini_, std::ios::binary)
        << "[General]\r\nFtpConfigUser=anonymous\r\nFtpConfigPassword=bench\r\nFtpConfigPort="
        << server_.Port() << "\r\nFtpRetrieveLimitMiB=512\r\n";
  }
  ~Rig() {
    server_.Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // A local file of `size` bytes of every value (CR LF pairs, lone LF, 0xFF among them).
  std::string File(size_t size) {
    const std::string path = folder_ + "/local-" + std::to_string(size) + ".ect";
    if (!std::filesystem::exists(path)) {
      std::string bytes(size, '\0');
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
      std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
  }
  std::string Url() const {
    return "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/ECM_CFG.ECT";
  }
  std::string Remote() const { return root_ + "/ECM_CFG.ECT"; }
  std::string Fetched() const { return folder_ + "/fetched.ect"; }

  Spent Tarvoctl(bool put, const std::string& local) {
    return put ? Run({tarvoctl_, "ftp-put", local, "127.0.0.1", "--ini", ini_})
               : Run({tarvoctl_, "ftp-get", "127.0.0.1", local, "--ini", ini_});
  }
  Spent Curl(bool put, const std::string& local) {
    return put ? Run({"/usr/bin/curl", "-s", "-S", "--user", "anonymous:bench", "-T", local, Url()})
               : Run({"/usr/bin/curl", "-s", "-S", "--user", "anonymous:bench", "-o", local,
                      Url()});
  }

 private:
  [[noreturn]] static void Die(const char* why) {
    std::fprintf(stderr, "bench_ftp: %s\n", why);
    std::exit(1);
  }
  tarvo_test::VsftpdServer server_;
  std::string folder_;
  std::string root_;
  std::string tarvoctl_;
  std::string ini_;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void Transfer(benchmark::State& state, bool put) {
  Rig& rig = TheRig();
  const auto size = static_cast<size_t>(state.range(0));
  const std::string local = rig.File(size);
  if (!put)
    std::filesystem::copy_file(local, rig.Remote(),
                               std::filesystem::copy_options::overwrite_existing);
  double ours = 0, theirs = 0, ourPeak = 0, theirPeak = 0;
  for (auto _ : state) {
    const Spent c = rig.Curl(put, put ? local : rig.Fetched());
    const Spent t = rig.Tarvoctl(put, put ? local : rig.Fetched());
    if (c.status != 0 || t.status != 0) state.SkipWithError("a transfer failed");
    if (std::filesystem::file_size(put ? rig.Remote() : rig.Fetched()) != size) {
      state.SkipWithError("the file arrived with another size");
    }
    state.SetIterationTime(t.seconds);
    ours += t.seconds;
    theirs += c.seconds;
    ourPeak = std::max(ourPeak, t.peakMiB);
    theirPeak = std::max(theirPeak, c.peakMiB);
  }
  state.counters["ratio_to_curl"] = theirs > 0 ? ours / theirs : 0;
  state.counters["peak_MiB"] = ourPeak;
  state.counters["curl_peak_MiB"] = theirPeak;
  state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
}

void BM_FtpPut(benchmark::State& state) { Transfer(state, true); }
void BM_FtpGet(benchmark::State& state) { Transfer(state, false); }

BENCHMARK(BM_FtpPut)
    ->Arg(64 << 10)
    ->Arg(256 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FtpGet)
    ->Arg(64 << 10)
    ->Arg(256 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
