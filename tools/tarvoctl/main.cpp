// tarvoctl: the scriptable way to reach a Tarvo PLC and to look inside its files from a shell.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "tarvo_version.h"
#include "zeldra/channel/frame_trace.h"

namespace {

// The list comes from the same Commands() table that main searches, so a command added there
// appears here too. Help that was asked for goes to standard output; main passes standard error
// when the command is missing.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "Usage: tarvoctl [-c PATH] COMMAND [ARGS...]\n"
               "\n"
               "  -c PATH      communication path \"name : link parameters : DRIVER.DLL\"\n"
               "               (default: the environment variable TARVO_PATH)\n"
               "  --trace FILE print every frame and link event to FILE (\"-\": standard\n"
               "               error); the environment variable TARVO_TRACE does the same\n"
               "  --json       print one JSON document on standard output (see tarvoctl(1))\n"
               "  -h, --help   this text\n"
               "  --version    the program version\n"
               "\n"
               "Commands:\n");
  for (const auto& c : tarvoctl::Commands()) {
    // The usage is padded to 34 columns. A longer one is not cut but pushes its summary to the
    // right.
    std::fprintf(out, "  %-34s %s\n", c.usage.c_str(), c.summary.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  // Read before the options, so that a -c on the command line replaces it. getenv gives null for
  // an unset variable, which must not reach the string.
  if (const char* env = std::getenv("TARVO_PATH")) path = env;
  int i = 1;
  // Options count only ahead of the command: the first other word ends the loop, and what follows
  // it goes to the command unread. In "--json identify --json" the second --json is an argument of
  // identify.
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      PrintHelp(stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("tarvoctl %s\n", TARVO_VERSION);
      return 0;
    }
    if (a == "-c") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvoctl: -c needs a communication path\n");
        return 2;
      }
      path = argv[++i];
      continue;
    }
    if (a == "--json") {
      tarvoctl::SetJsonOutput(true);
      continue;
    }
    if (a == "--trace") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tarvoctl: --trace needs a file (or - for standard error)\n");
        return 2;
      }
      const char* target = argv[++i];
      if (!zeldra::trace::SetFrameTrace(target)) {
        std::fprintf(stderr, "tarvoctl: cannot open the trace file %s\n", target);
        return 2;
      }
      continue;
    }
    // A lone "-" has size 1, so it is taken as a command name and not as an option.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "tarvoctl: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    break;
  }
  if (i >= argc) {
    PrintHelp(stderr);
    return 2;
  }
  const std::string name = argv[i++];
  for (const auto& c : tarvoctl::Commands()) {
    if (c.name != name) continue;
    const std::vector<std::string> args(argv + i, argv + argc);
    // Whatever a command meets ends as a message and a failure, never as an abort.
    const auto guarded = [&]() -> int {
      // bad_alloc derives from std::exception, so its handler has to come first to give the plain
      // text.
      std::string failure;
      try {
        return c.run(args, path);
      } catch (const std::bad_alloc&) {
        failure = "out of memory";
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unexpected failure";
      }
      std::fprintf(stderr, "tarvoctl %s: %s\n", name.c_str(), failure.c_str());
      // RunWithJson builds its error object from this record; without it the document would only
      // say that the command failed.
      tarvoctl::RecordError(1, failure);
      return 1;
    };
    return tarvoctl::JsonOutput() ? tarvoctl::RunWithJson(name, guarded) : guarded();
  }
  std::fprintf(stderr, "tarvoctl: unknown command %s (see --help)\n", name.c_str());
  if (tarvoctl::JsonOutput()) {
    // The error is recorded inside the callback because RunWithJson clears the record before it
    // calls it.
    return tarvoctl::RunWithJson(name, [&] {
      tarvoctl::RecordError(2, "unknown command " + name);
      return 2;
    });
  }
  return 2;
}
