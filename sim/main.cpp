// tarvo-sim: a simulated Tarvo PLC run-time system for the tools, the tests and the demo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/devices.h"
#include "sim/simulator.h"

namespace {

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: tarvo-sim [OPTIONS]\n"
               "\n"
               "A simulated Tarvo PLC that answers the PLC frame protocol on a TCP port or a\n"
               "pseudo-terminal, one client at a time.\n"
               "\n"
               "  --port N          listen on TCP port N (default 10001; 0 picks a free port)\n"
               "  --bind ADDR       listen on the IPv4 address ADDR (default 127.0.0.1)\n"
               "  --pty             serve a pseudo-terminal instead; its path is printed\n"
               "  --scenario FILE   read the PLC's identity, memory, files and faults from FILE\n"
               "  --segment-size N  largest data part of a value answer, 5 to 256\n"
               "  --idle-timeout SECONDS  drop a client that completes no request, or takes no\n"
               "                    answer, for SECONDS (default 10; 0 = never)\n"
               "  --built-into-drive  the PLC is built into a drive (\"VorodOD\" system text)\n"
               "  --bare-drive      a drive without a PLC (\"Dravenholt LC-Version\" firmware)\n"
               "  --trace           print every received and sent frame on standard error\n"
               "  -h, --help        this text\n"
               "  --version         the program version\n"
               "\n"
               "When ready it prints \"tarvo-sim: listening on ADDR:PORT\" (or the pty path) on\n"
               "standard output. SIGINT or SIGTERM end it.\n");
}

// Accepts a whole decimal number up to `max`; "12x" fails because parsing stops before the end of
// the text. A leading minus is tested separately since strtoul would wrap "-1" to a huge value
// instead of failing. `out` is overwritten even on failure, so callers must not go on with it.
bool ParseUnsigned(const char* text, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not reset it on success, so an old value would look
  // like a failure.
  errno = 0;
  out = std::strtoul(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-' && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 10001;
  std::string bind = "127.0.0.1";
  std::string scenario_path;
  bool pty = false, trace = false, built_into_drive = false, bare_drive = false;
  // 0 means the option was not given; it cannot clash with a real size, as the smallest accepted
  // is 5.
  unsigned long segment = 0;
  unsigned long idle_timeout = tarvo::sim::kDefaultIdleTimeoutSeconds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the option's argument by moving `i` on, so the loop's own increment then steps past
    // it. With "--port 502" as the last two arguments, `i` ends on "502" and the loop finishes. An
    // option without its argument ends the program with 2, the status used for usage errors.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvo-sim: %s needs %s\n", a.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      PrintHelp(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("tarvo-sim %s\n", tarvo::sim::kSimVersion);
      return 0;
    } else if (a == "--port") {
      const char* v = value("a port number");
      if (!ParseUnsigned(v, 65535, port)) {
        std::fprintf(stderr, "tarvo-sim: not a port number: %s\n", v);
        return 2;
      }
    } else if (a == "--bind") {
      bind = value("an address");
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--scenario") {
      scenario_path = value("a file");
    } else if (a == "--segment-size") {
      const char* v = value("a size");
      // ParseUnsigned only checks the upper bound, so the lower one is tested here.
      if (!ParseUnsigned(v, 256, segment) || segment < 5) {
        std::fprintf(stderr, "tarvo-sim: segment size must be 5 to 256: %s\n", v);
        return 2;
      }
    } else if (a == "--idle-timeout") {
      const char* v = value("a number of seconds");
      if (!ParseUnsigned(v, 86400, idle_timeout)) {
        std::fprintf(stderr, "tarvo-sim: idle time-out must be 0 to 86400 seconds: %s\n", v);
        return 2;
      }
    } else if (a == "--built-into-drive") {
      built_into_drive = true;
    } else if (a == "--bare-drive") {
      bare_drive = true;
    } else if (a == "--trace") {
      trace = true;
    } else {
      std::fprintf(stderr, "tarvo-sim: unknown option %s (try --help)\n", a.c_str());
      return 2;
    }
  }

  // Must precede loading, since the scenario file refers to device types by name.
  tarvo::sim::RegisterDeviceTypes();
  tarvo::sim::Scenario scenario;
  if (!scenario_path.empty()) {
    tarvo::sim::ScenarioResult r = tarvo::sim::LoadScenarioFile(scenario_path);
    if (!r.ok) {
      std::fprintf(stderr, "tarvo-sim: %s\n", r.error.c_str());
      return 1;
    }
    scenario = std::move(r.scenario);
  }
  // The command line is applied after the file: the two switches can turn a setting on but not
  // off, and a given segment size replaces the file's.
  if (built_into_drive) scenario.built_into_drive = true;
  if (bare_drive) scenario.bare_drive = true;
  if (segment) scenario.segment_size = segment;

  // The signals are taken synchronously below; the serving thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before the simulator starts, so a signal that arrives during start-up stays pending
  // until sigwait takes it instead of killing the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then returns an error instead of ending the
  // whole program.
  std::signal(SIGPIPE, SIG_IGN);

  tarvo::sim::Simulator sim(scenario);
  if (trace) sim.SetTrace(stderr);
  sim.SetIdleTimeout(std::chrono::seconds(idle_timeout));
  // The cast loses nothing because the port was limited to 65535 when parsed. With --pty, port and
  // address are not used.
  const bool started = pty ? sim.StartPty() : sim.StartTcp(static_cast<uint16_t>(port), bind);
  if (!started) {
    std::fprintf(stderr, "tarvo-sim: %s\n", sim.ErrorText().c_str());
    return 1;
  }
  std::printf("tarvo-sim: listening on %s\n", sim.Endpoint().c_str());
  // Output to a pipe is fully buffered, so without the flush a program waiting for this line would
  // not see it while the simulator runs.
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  sim.Stop();
  const tarvo::sim::LinkCounters c = sim.Counters();
  // Goes to standard error, which keeps standard output to the one ready line. The last figure
  // adds both kinds of dropped client: 2 idle drops and 1 send time-out print as 3.
  std::fprintf(stderr,
               "tarvo-sim: stopped by signal %d; %llu connections, %llu frames, %llu protocol "
               "errors, %llu clients dropped for idling\n",
               sig, static_cast<unsigned long long>(c.connections),
               static_cast<unsigned long long>(c.frames),
               static_cast<unsigned long long>(c.ProtocolErrors()),
               static_cast<unsigned long long>(c.idle_drops) + c.send_timeouts);
  return 0;
}
