/*
 * Turns the arguments into a CommandLine, decides whether windows can be shown, and carries out
 * the export that needs none. Parsing only records what was given; the cam list is checked later
 * against the loaded set, since its upper limit is the number of cams. The display test combines
 * environment variables with a connection attempt to a local X server. The batch export reports
 * each failure as text on the given stream and as an exit code.
 */
#include "camviewer/core/command_line.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "camviewer/core/cam_texts.h"
#include "camviewer/core/export_text.h"
#include "camviewer/core/kurvensatz.h"

namespace camviewer {

namespace {

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Splits "name=value"; value is empty when there is no "=".
bool OptionValue(const std::string& option, const char* name, std::string& value) {
  const auto eq = option.find('=');
  // An option without "=" never matches, so a bare "-export" is ignored. Only the first "="
  // splits: "export=a=b.csv" names the file "a=b.csv".
  if (eq == std::string::npos || !EqualsNoCase(option.substr(0, eq), name)) return false;
  value = option.substr(eq + 1);
  return true;
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // Starts at 1 because args[0] is the program.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string option;
    // Both long options are compared whole, before the branch below strips a dash from them.
    if (arg == kHelpOption) {
      cl.help = true;
      continue;
    }
    if (arg == kVersionOption) {
      cl.version = true;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      // Just one dash is removed, so "--hex" becomes "-hex", matches nothing below and is ignored.
      option = arg.substr(1);
    } else if (EqualsNoCase(arg, "/hex")) {
      option = "hex";
    } else {
      // Other arguments starting with "/" land here, which keeps absolute paths usable. A later
      // path replaces an earlier one.
      cl.path = arg;
      continue;
    }
    std::string value;
    if (EqualsNoCase(option, "hex")) {
      cl.radix = 16;
    } else if (OptionValue(option, "export", value)) {
      cl.export_given = true;
      cl.export_file = value;
    } else if (OptionValue(option, "cams", value)) {
      cl.cams_given = true;
      cl.cams = value;
    }
  }
  return cl;
}

void EchoArguments(const std::vector<std::string>& args, std::ostream& out) {
  for (const auto& arg : args) out << arg << '\n';
  out << kEchoEnd << '\n';
  // Flushed so that the echo is out before any window opens or the export writes its errors.
  out.flush();
}

// Takes 1-based numbers and returns sorted 0-based indexes without duplicates: "3,1,3" in a set of
// 3 cams gives 0 and 2. The first bad item ends the parse with an error and no indexes.
CamSelection ParseCamList(const std::string& list, std::size_t cam_count) {
  CamSelection sel;
  std::size_t start = 0;
  while (true) {
    // For the last item find() returns npos, which min() turns into the end of the list.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    // Empty items fail, so "", "1,,2" and "1," are all errors. Ten digits at most keep the number
    // well inside 64 bits.
    const bool digits =
        !item.empty() && item.size() <= 10 &&
        std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      sel.error = "cams=" + list + ": \"" + item + "\" is no cam number";
      sel.indexes.clear();
      return sel;
    }
    const unsigned long long number = std::strtoull(item.c_str(), nullptr, 10);
    // Tested before 1 is subtracted, so 0 cannot wrap to a huge index.
    if (number < 1 || number > cam_count) {
      sel.error = "cams=" + list + ": there is no cam " + item + " (the set has " +
                  std::to_string(cam_count) + " cams)";
      sel.indexes.clear();
      return sel;
    }
    sel.indexes.push_back(static_cast<std::size_t>(number - 1));
    if (comma == list.size()) break;
    start = comma + 1;
  }
  std::sort(sel.indexes.begin(), sel.indexes.end());
  // unique() drops only neighbouring duplicates and therefore relies on the sort.
  sel.indexes.erase(std::unique(sel.indexes.begin(), sel.indexes.end()), sel.indexes.end());
  sel.ok = true;
  return sel;
}

// Probes local displays only: ":1.0" and "unix:1.0" both lead to the socket /tmp/.X11-unix/X1.
bool XServerReachable(const std::string& display) {
  std::string rest;
  if (display.rfind(':', 0) == 0) {
    rest = display.substr(1);
  } else if (display.rfind("unix:", 0) == 0) {
    rest = display.substr(5);
  } else {
    // A display with a host name is not probed and counts as reachable.
    return true;
  }
  // Cuts off the screen number, which is not part of the socket name.
  const std::string number = rest.substr(0, rest.find('.'));
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string socket_path = "/tmp/.X11-unix/X" + number;
  sockaddr_un addr{};
  // A display number too long for a socket name names no server.
  if (socket_path.size() + 1 > sizeof addr.sun_path) return false;
  // The abstract socket first, as X clients do, then the socket file.
  for (const bool abstract : {true, false}) {
    // Each attempt gets a new socket, since the state of one is unspecified after a failed
    // connect.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and has no terminator, while a file path counts its
    // terminator. For display 0 the 17-character path takes 18 bytes either way; the cleared addr
    // supplies the zero byte.
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, socket_path.data(), socket_path.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                            socket_path.size() + (abstract ? 0 : 1));
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    close(fd);
    if (connected) return true;
  }
  return false;
}

bool HasDisplay(const EnvLookup& env, const DisplayProbe& x11_reachable) {
  const char* display = env("DISPLAY");
  // The probe runs only when DISPLAY is set and not empty.
  const bool x11 = IsSet(display) && x11_reachable(display);
  const bool wayland = IsSet(env("WAYLAND_DISPLAY"));
  const char* platform = env("QT_QPA_PLATFORM");
  if (!IsSet(platform)) return x11 || wayland;
  // A list such as "wayland;xcb" is tried in order; each entry may carry ":options".
  const std::string list = platform;
  std::size_t start = 0;
  // Each pass moves start behind the next ";", and after the last entry it lies past the end. For
  // "wayland;xcb" start goes 0, 8, 12 and the loop stops at length 11.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    std::string name = list.substr(start, end - start);
    name = name.substr(0, name.find(':'));
    if (name == "xcb") {
      if (x11) return true;
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland) return true;
    } else if (!name.empty()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

int RunBatchExport(const CommandLine& cl, std::ostream& err) {
  // Checked before loading, so a missing file name is reported even if the set is bad too.
  if (cl.export_file.empty()) {
    err << "export=: no file named\n";
    return kExitBadOption;
  }
  CKurvenSatz set;
  if (set.Load(cl.path) == kLoadFileMissing) {
    err << kFileNotExisting << '\n';
    return kExitFileMissing;
  }
  if (set.GetLoadError() != kLoadErrorNone) {
    err << set.GetLoadErrorText() << '\n';
    return kExitLoadFailed;
  }
  set.ComputeStatistics();
  std::vector<std::size_t> chosen;
  if (cl.cams_given) {
    // Needs the loaded set for its cam count.
    const CamSelection sel = ParseCamList(cl.cams, set.cams.size());
    if (!sel.ok) {
      err << sel.error << '\n';
      return kExitBadOption;
    }
    chosen = sel.indexes;
  } else {
    for (std::size_t i = 0; i < set.cams.size(); ++i) chosen.push_back(i);
  }
  // Reached only for a set without cams and no -cams: a list that parses has at least one index.
  if (chosen.empty()) {
    err << kSelectToExport << " (the set has no cams)\n";
    return kExitBadOption;
  }
  ExportResult result;
  try {
    result = WriteExportFile(cl.export_file, BuildExportText(set, chosen, cl.radix), cl.path);
  } catch (const std::bad_alloc& e) {
    result.code = kExportMemoryError;
    result.message = std::string("Memory error !\n") + e.what();
  }
  if (!result.ok()) {
    err << result.message << '\n';
    // An export aimed at the set itself counts as an unusable option; other failures, memory
    // included, share the export code.
    return result.code == kExportNamesTheSet ? kExitBadOption : kExitExportFailed;
  }
  return kExitAccepted;
}

// Keep this in step with ParseCommandLine and the exit codes. 255 is how a shell shows the
// returned -1.
std::string HelpText(const std::string& program) {
  return "Usage: " + program +
         " [options] PATH\n"
         "Shows the cams of the cam data set PATH in a list and a graph and exports them as\n"
         "semicolon-separated text.\n"
         "\n"
         "Every argument is echoed to standard output, followed by \"----------\".\n"
         "Arguments starting with \"-\" are options; one starting with \"/\" is an option only\n"
         "when it reads \"/hex\". Any other argument is the path; the last one counts.\n"
         "\n"
         "Options:\n"
         "  -hex, /hex        export index and values in hexadecimal (%04X;%08X;); any case\n"
         "  -export=FILE      write the export text to FILE without any window and end;\n"
         "                    needs no display\n"
         "  -cams=LIST        with -export: the cams to export, 1-based numbers separated by\n"
         "                    \",\" (e.g. 1,3); exported in set order; all cams when absent\n"
         "  --help            show this text and end\n"
         "  --version         show the version and end\n"
         "  Any other option is ignored, \"--hex\" and \"-help\" among them.\n"
         "\n"
         "Exit codes:\n"
         "  0    list window accepted (Enter), or export written\n"
         "  1    list window closed (Close or Escape), or no display to show windows on\n"
         "  2    no path given\n"
         "  3    the file is no cam data set (wrong format, incomplete, unreadable), or\n"
         "       its cams do not fit into memory\n"
         "  4    -export or -cams cannot be used (no file, the set itself, no such cam,\n"
         "       no cams)\n"
         "  5    writing the export file failed, or memory ran out building its text\n"
         "  255  the path names no file, or a folder\n"
         "\n"
         "Windows need a display: DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM naming a\n"
         "platform that needs none (such as offscreen).\n";
}

}  // namespace camviewer
