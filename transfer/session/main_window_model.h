#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transfer/common/comm_path.h"
#include "transfer/settings/global_settings.h"

namespace transfer {

// The four communication paths offered when the settings list none.
extern const char* const kSamplePaths[4];

// What the path selector of the device area shows.
struct PathSelectorModel {
  bool textField = false;            // plain text field with the "#" button (grouped paths)
  std::vector<std::string> entries;  // drop-down entries, three fields each
  std::string text;                  // selected entry or text-field contents
};

// Fills the selector from the communication paths (three fields each, trimmed); an empty
// list gets the four samples, which are added to the settings' list too (and so written to
// the user file at exit).
PathSelectorModel FillPathSelector(CGlobalSettings& settings);

// The automatic connection asked for by the "connect" option.
struct AutoConnectPlan {
  std::string message;   // "AutoStart=%i\r\n" and the path, or "not found / exceeds list."
  bool connect = false;  // post a connect command after the message box
  std::string path;      // the path written into the selector
};
std::optional<AutoConnectPlan> PlanAutoConnect(int connectIndex,
                                               const std::vector<std::string>& commPaths);

// The transfer-list run asked for by the "txl" options; only with the page shown.
struct TransferListPlan {
  std::string file;
  bool closeAfterRun = false;
  bool start = false;  // post a start command to the page
};
std::optional<TransferListPlan> PlanTransferList(const CGlobalSettings& settings,
                                                 const std::string& txlFile, bool start,
                                                 bool close);

// Start-up values handed over by the command line.
struct StartupValues {
  int connectIndex = -1;
  std::string txlFile;
  bool txlStart = false;
  bool txlClose = false;
  std::string iniPath;
  std::string setPath;
};

// Title of the main window when Caption is empty.
std::string WindowCaption(const CGlobalSettings& settings);

}  // namespace transfer
