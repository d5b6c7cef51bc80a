// The viewer's command line, its exit codes and the window-less export.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace camviewer {

// Exit codes of the program.
inline constexpr int kExitAccepted = 0;        // list window accepted; export written
inline constexpr int kExitClosed = 1;          // list window closed
inline constexpr int kExitNoWindowSystem = 1;  // no display to show windows on
inline constexpr int kExitNoPath = 2;          // no path on the command line
inline constexpr int kExitFileMissing = -1;    // no such file, or a folder (255 to the shell)
inline constexpr int kExitLoadFailed = 3;      // wrong format, incomplete, unreadable, too big
inline constexpr int kExitBadOption = 4;       // a value of export=/cams= that cannot be used
inline constexpr int kExitExportFailed = 5;    // writing the export file failed; out of memory

inline constexpr const char* kEchoEnd = "----------";
inline constexpr const char* kParameterMissing = "parameter missing";
inline constexpr const char* kNoWindowSystem = "Fatal Error: MFC initialization failed";

inline constexpr const char* kHelpOption = "--help";
inline constexpr const char* kVersionOption = "--version";

// What the command line asks for. Arguments starting with "-" are options, named by the rest
// after that one "-"; one starting with "/" is an option only when it reads "/hex" (any case).
// Any other argument is the path; the last one counts. Unknown options are ignored; "--help"
// is the one long option.
struct CommandLine {
  int radix = 10;  // 16 with the option hex
  std::string path;
  bool help = false;
  bool version = false;       // --version: print the version and end
  bool export_given = false;  // export=FILE: write the export text without windows
  std::string export_file;
  bool cams_given = false;  // cams=LIST: 1-based cam numbers, comma separated
  std::string cams;
};

// args[0] is the program path and is never an option or the path.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Writes every argument on a line of its own, then "----------".
void EchoArguments(const std::vector<std::string>& args, std::ostream& out);

// The cams a cams= list names, as sorted unique 0-based indexes, or the reason it cannot be used.
struct CamSelection {
  bool ok = false;
  std::vector<std::size_t> indexes;
  std::string error;
};
CamSelection ParseCamList(const std::string& list, std::size_t cam_count);

// Looks up an environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// Whether an X server answers at the display name (":0", ":1.0", "unix:2"): a local display's
// socket must accept a connection; other forms (host:0) are taken as reachable.
bool XServerReachable(const std::string& display);
using DisplayProbe = std::function<bool(const std::string&)>;

// Whether windows can be shown: QT_QPA_PLATFORM names a platform that needs no display
// (offscreen, minimal, eglfs, linuxfb, vnc, ...) or one whose display is given (xcb with a
// reachable DISPLAY, wayland with WAYLAND_DISPLAY); without QT_QPA_PLATFORM, DISPLAY is
// reachable or WAYLAND_DISPLAY is set.
bool HasDisplay(const EnvLookup& env, const DisplayProbe& x11_reachable = XServerReachable);

// The window-less export of the set the command line names; returns the exit code and writes
// its messages to err.
int RunBatchExport(const CommandLine& cl, std::ostream& err);

// The text of --help.
std::string HelpText(const std::string& program);

}  // namespace camviewer
