#pragma once

#include <functional>
#include <optional>
#include <string>

#include "transfer/app/command_line.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/close_check.h"
#include "transfer/ui/console_host.h"
#include "transfer/ui/main_window_logic.h"

namespace transfer {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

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

// The run without windows: initialises like the main window with the console host, runs the
// command-line actions (the connection message; connecting and transfer lists as far as they
// exist), then closes as the main window does and writes the user file. Returns the exit code.
int RunWithoutWindow(CMainWindowLogic& logic, ConsoleHost& host, zeldra::IClock& clock,
                     const CloseHooks& hooks,
                     const std::function<void(const std::string&)>& connect);

}  // namespace transfer
