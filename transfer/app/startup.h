#pragma once

#include <functional>
#include <optional>
#include <string>

#include "transfer/app/command_line.h"
#include "transfer/session/actions.h"
#include "transfer/session/main_window_model.h"
#include "transfer/session/session.h"
#include "transfer/settings/global_settings.h"

namespace transfer {

// Product name and version shown by --version and the About box.
inline constexpr const char* kProductName = "Tarvo Transfer";
std::string ProductVersion();

// Hands the command line to the settings: the root path (a separator appended, dropped when
// the folder is not writable) and the four alias slots.
void ApplyCommandLine(const CMyCommandLineInfo& info, CGlobalSettings& settings);

// The start-up values the main window receives.
StartupValues MakeStartupValues(const CMyCommandLineInfo& info);

// Whether a window can be shown: a platform plugin is named (QT_QPA_PLATFORM) or an X11 or
// Wayland display is set.
bool DisplayAvailable(const std::function<std::optional<std::string>(const std::string&)>& getEnv);

// The message for a start without a display and without "nogui".
inline constexpr const char* kNoDisplayMessage =
    "transfer: no display available (DISPLAY and WAYLAND_DISPLAY are not set); "
    "use the option -nogui to run without windows\n";

// Runs the program's body; an allocation failure (or any other exception) that nothing below
// caught ends it here with "transfer: out of memory" (or the exception's text) on standard
// error and exit code 1, never as an abort. The one handler of the program: main() and the
// event dispatch of the windows go through it.
int RunGuarded(const std::function<int()>& body);

// The "name=value" options of the command line as the session's actions look them up.
std::vector<ActionOption> MakeActionOptions(const CMyCommandLineInfo& info);

}  // namespace transfer
