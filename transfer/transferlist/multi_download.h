#pragma once

// The multi-device boot project download: one boot project (and its retain data when asked)
// sent to the devices the user checks in the selection window, one after another, with the
// per-device results in the transfer status window.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfer/transferlist/status_window.h"
#include "transfer/transferlist/transfer_list_steps.h"

namespace transfer {

class CSession;

// What the selection window (check-box mode) is asked to show.
struct DeviceSelectionRequest {
  struct Column {
    std::string title;
    int width;
  };
  std::string title;
  std::string prompt;
  std::vector<Column> columns;
  std::vector<std::pair<std::string, std::string>> rows;  // device name, communication path
  int preselected = -1;                                   // row selected at the start
};
// The checked rows (one flag per row), or nothing when the user cancelled.
using SelectDevices =
    std::function<std::optional<std::vector<bool>>(const DeviceSelectionRequest&)>;

// The rows of the selection window from the communication-path list: each entry cut before
// its third ':', then split at its first ':' (found after the first character) into the
// trimmed device name and path; otherwise "Device_%i" and "Path for Device_%i".
DeviceSelectionRequest MakeDeviceSelection(const std::vector<std::string>& commPaths,
                                           const std::string& bootPath,
                                           const std::string& currentPath);

// The prefix check: the first `n` characters of the boot project's file name (all of it when
// shorter); empty for n <= 0.
std::string DownloadPrefix(const std::string& bootPath, int n);

class CMultiDeviceDownload {
 public:
  CMultiDeviceDownload(CSession& session, ITransferListSteps& steps)
      : session_(session), steps_(steps) {}

  // Enables and disables the boot project page's download button.
  std::function<void(bool)> setDownloadEnabled;

  // Runs the download of `bootPath` (retain data too when `retain`): the selection, the
  // devices in order and the closing messages. Answers the error count, -1 when the channel
  // could not be disconnected, or nothing when no device was served (cancel, none checked).
  std::optional<int> Run(const std::string& bootPath, bool retain, const SelectDevices& select);

  // The status window of the last run.
  CStatusWindowModel* StatusWindow() { return window_.get(); }

 private:
  // False: the run must stop (the channel stayed connected).
  bool Serve(const std::string& name, const std::string& file, const std::string& path, bool retain,
             int& errors);
  void Finish(int errors);

  CSession& session_;
  ITransferListSteps& steps_;
  std::unique_ptr<CStatusWindowModel> window_;
};

}  // namespace transfer
