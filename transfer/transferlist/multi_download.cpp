#include "transfer/transferlist/multi_download.h"

#include "transfer/common/comm_path.h"
#include "transfer/common/text.h"
#include "transfer/session/session.h"
#include "transfer/transferlist/transfer_list_run.h"

namespace transfer {
namespace {

// Takes either slash as separator. A path without one comes back whole, and a path ending in one
// gives an empty name.
std::string NamePart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

// The test for n <= 0 has to precede the cast, because a negative n would become a huge size_t and
// return the whole name. With n = 3, "proj/M12_boot" gives "M12". An empty result switches the
// check in Run off.
std::string DownloadPrefix(const std::string& bootPath, int n) {
  if (n <= 0) return {};
  return NamePart(bootPath).substr(0, static_cast<size_t>(n));
}

DeviceSelectionRequest MakeDeviceSelection(const std::vector<std::string>& commPaths,
                                           const std::string& bootPath,
                                           const std::string& currentPath) {
  DeviceSelectionRequest r;
  r.title = " Download bootproject \"" + bootPath + "\"";
  r.prompt = "Please mark the devices you wish the bootproject transfered to !";
  r.columns = {{"Device", 260}, {"Communication path", 340}};
  for (size_t i = 0; i < commPaths.size(); ++i) {
    const std::string entry = CutToThreeFields(commPaths[i]);
    // Searching from position 1 keeps a leading ':' from producing an empty name. "M1 : S7 : 2 :
    // x" is first cut to three fields and then gives the name "M1" and the path "S7 : 2".
    const size_t colon = entry.find(':', 1);
    if (!entry.empty() && colon != std::string::npos) {
      r.rows.emplace_back(Trim(entry.substr(0, colon)), Trim(entry.substr(colon + 1)));
    } else {
      // The number is the zero-based list position, so an entry that cannot be split in third
      // place shows as "Device_2". Adding a row even then keeps row numbers equal to list
      // positions, which preselected relies on.
      const std::string n = std::to_string(i);
      r.rows.emplace_back("Device_" + n, "Path for Device_" + n);
    }
    // Compares the full entry, not the cut one. The first match wins when the list holds
    // duplicates, and without a match the value stays -1.
    if (r.preselected < 0 && commPaths[i] == currentPath) r.preselected = static_cast<int>(i);
  }
  return r;
}

std::optional<int> CMultiDeviceDownload::Run(const std::string& bootPath, bool retain,
                                             const SelectDevices& select) {
  IHost& host = session_.Host();
  CGlobalSettings& settings = session_.Settings();
  const std::string prefix = DownloadPrefix(bootPath, settings.BootfileDownloadMultipleCheckPrefix);
  const DeviceSelectionRequest request =
      MakeDeviceSelection(settings.CommPathes, bootPath, session_.MainState().pathText);
  const auto checked = select ? select(request) : std::nullopt;
  if (!checked) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> devices;
  for (size_t i = 0; i < request.rows.size() && i < checked->size(); ++i) {
    if (!(*checked)[i]) continue;
    const auto& [name, path] = request.rows[i];
    if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0) {
      host.Information("- Download prefix check failed ! -\r\n\r\nDevice \"" + name +
                       "\" will be removed from list\r\nbecause of missing prefix \"" + prefix +
                       "\".");
      continue;
    }
    devices.emplace_back(name, path);
  }
  if (devices.empty()) {
    host.Error("There are no devices selected - Download canceled !");
    host.SetStatus(kStatusMain, kIdleStatusText, kColourWhite);
    if (setDownloadEnabled) setDownloadEnabled(true);
    return std::nullopt;
  }

  host.SetStatus(kStatusMain, " multiple devices download ", kRowActivity);
  window_ = std::make_unique<CStatusWindowModel>(host);
  window_->SetAbortHook([this] { steps_.SetAbortFlag(true); });
  window_->Open(" Download \"" + bootPath + "\"");
  window_->SetStatus(kIdleStatusText, kRowNeutral);
  session_.Busy().SetField(std::string(kStatusTransferWindow));
  const bool showResult = settings.ShowResultAfterDownload;
  settings.ShowResultAfterDownload = false;
  if (setDownloadEnabled) setDownloadEnabled(false);
  KeepLog(session_, true);
  host.ClearLog();
  steps_.SetAbortFlag(false);

  int errors = 0;
  const int count = static_cast<int>(devices.size());
  int served = 0;
  window_->SetProgress(0, count);
  for (const auto& [name, path] : devices) {
    const bool goOn = Serve(name, bootPath, path, retain, errors);
    window_->SetProgress(++served, count);
    if (!goOn) {
      errors = kRunAborted;
      break;
    }
    if (window_->Cancelled()) break;
  }
  // The job has ended: the bar stands at its end.
  window_->SetProgress(count, count);
  window_->SetStatus(kIdleStatusText, kRowNeutral);
  window_->SetActivity(kIdleStatusText, kRowNeutral);
  if (steps_.IsConnected()) steps_.Disconnect();

  KeepLog(session_, false);
  settings.ShowResultAfterDownload = showResult;
  Finish(errors);
  return errors;
}

bool CMultiDeviceDownload::Serve(const std::string& name, const std::string& file,
                                 const std::string& path, bool retain, int& errors) {
  IHost& host = session_.Host();
  CStatusWindowModel& w = *window_;
  host.SetStatus(kStatusMain, " transfer to " + name, kRowActivity);
  w.SetStatus(" transfer to " + name, kRowActivity);
  w.SetActivity(" try to connect ", kRowActivity);
  const int line = w.AddRow(name, file, " try to connect ", kRowNeutral);
  if (steps_.IsConnected()) {
    steps_.Disconnect();
    if (steps_.IsConnected()) {
      w.SetActivity(" unable to connect ", kRowActivity);
      return false;
    }
  }
  steps_.Connect(name + " : " + path);
  const auto fail = [&](int row, const std::string& status) {
    w.UpdateRow(row, status, kRowFailure);
    ++errors;
  };
  if (!steps_.IsConnected() || !steps_.Record().connected) {
    w.SetActivity(" connect failed ", kRowActivity);
    fail(line, " connect failed");
    return true;
  }
  w.SetActivity(" connected ", kRowActivity);
  WaitForFirstPlcState(host, steps_, w, session_.Clock());
  const std::string native = session_.Settings().NativePath(file);
  if (file.empty()) {
  } else if (!FileOpens(native)) {
    fail(line, " file not found");
  } else if (!steps_.Record().plcPresent) {
    fail(line, " no plc to download bootproject");
  } else if (const StepResult type = steps_.CheckPlcType(native); type.code != 0) {
    const std::string model = steps_.Record().plcModel;
    host.AppendLine("Connected plc type is " + model);
    host.AppendLine("but bootproject file is for " + type.text);
    fail(line, " wrong plc type (device=" + model + " file=" + type.text + ")!");
  } else {
    w.UpdateRow(line, " busy", kRowNeutral);
    w.SetActivity(" download bootproject ", kRowActivity);
    if (steps_.DownloadBootproject(native).code != 0) {
      fail(line, " download failed");
    } else {
      w.UpdateRow(line, " success", kRowSuccess);
      const std::string dat = file + ".dat";
      if (retain && !w.Cancelled() && FileOpens(session_.Settings().NativePath(dat))) {
        const int r = w.AddRow(name, dat, " busy", kRowNeutral);
        w.SetActivity(" download remanent variables ", kRowActivity);
        if (steps_.DownloadRetain(native, w).code != 0) {
          fail(r, " download failed");
        } else {
          w.UpdateRow(r, " success", kRowSuccess);
        }
      }
    }
  }
  if (!steps_.IsConnected()) {
    w.SetActivity(" communication link broken", kRowActivity);
    fail(w.AddRow(name, " connect ", "", kRowFailure), " communication link broken");
  }
  return true;
}

// Reads the count three ways: 0 is success, a positive value is a number of failures and a
// negative one is an abort. A cancel overrides them all, replacing the status texts set just
// before.
void CMultiDeviceDownload::Finish(int errors) {
  IHost& host = session_.Host();
  CStatusWindowModel& w = *window_;
  const std::string failed = " download failed (" + std::to_string(errors) + " errors)";
  if (errors == 0) {
    w.SetStatus(" download ok ", kRowSuccess);
    host.SetStatus(kStatusMain, " download ok ", kRowSuccess);
  } else {
    w.SetStatus(errors > 0 ? failed : std::string(" download aborted "), kRowFailure);
    host.SetStatus(kStatusMain, " download failed ", kRowFailure);
  }
  const bool cancelled = w.Cancelled();
  if (cancelled) {
    w.SetStatus(" download canceled by user", kRowFailure);
    host.SetStatus(kStatusMain, " download canceled by user", kRowFailure);
  }
  session_.Busy().SetField(std::string(kStatusMain));
  if (errors == 0 && !cancelled) {
    host.Information(" ok, download successfull ");
  } else if (cancelled) {
    host.Error(" download canceled by user");
  } else {
    host.Error(errors > 0 ? failed : std::string(" download aborted "));
  }
  // After a failure or a cancel the window stays until the user closes it.
  w.Close(errors != 0 || cancelled);
  // Counterpart of the disabling in Run. It comes after the closing message and the window's
  // Close.
  if (setDownloadEnabled) setDownloadEnabled(true);
}

}  // namespace transfer
