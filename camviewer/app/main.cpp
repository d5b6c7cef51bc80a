// camviewer: shows the cams of a cam data set in a list and a graph and exports them as text.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "camviewer/app/show_cam_set.h"
#include "camviewer/core/command_line.h"
#include "tarvo_version.h"

int main(int argc, char** argv) {
  using namespace camviewer;
  const std::vector<std::string> args(argv, argv + argc);
  const CommandLine command_line = ParseCommandLine(args);
  if (command_line.help) {
    std::cout << HelpText(args.empty() ? "camviewer" : args.front());
    return kExitAccepted;
  }
  if (command_line.version) {
    std::cout << "camviewer " << TARVO_VERSION << "\n";
    return kExitAccepted;
  }
  // The window-less export needs no display; windows do, and fail before anything else.
  if (!command_line.export_given &&
      !HasDisplay([](const char* name) { return std::getenv(name); })) {
    std::cerr << kNoWindowSystem << std::endl;
    return kExitNoWindowSystem;
  }
  EchoArguments(args, std::cout);
  if (command_line.path.empty()) {
    std::cout << kParameterMissing << std::endl;
    return kExitNoPath;
  }
  if (command_line.export_given) return RunBatchExport(command_line, std::cerr);

  // Qt sees only the program path: every argument belongs to the viewer.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication app(qt_argc, qt_argv);
  return ShowCamSet(command_line.path, command_line.radix);
}
