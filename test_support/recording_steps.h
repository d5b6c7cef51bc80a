#pragma once

// Device steps that answer as a test tells them and record every call: for the edge cases of
// the run a real device cannot be made to show (a failing download, a link lost mid-step).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transfer/transferlist/transfer_list_steps.h"

namespace transfer::testing {

class RecordingSteps : public ITransferListSteps {
 public:
  // Per device (the text before " : "): reached, PLC, drive, compact, software id.
  struct Device {
    bool reachable = true;
    bool plc = true;
    bool drive = true;
    bool compact = false;
    int softwareId = 0;
    int firstStateAfter = 0;  // LastPlcState answers 0 this many times
    bool neverState = false;
  };
  std::map<std::string, Device> devices;
  // Results by operation name ("boot", "retain", "cam", "fbc", "kbin", "cos", "params").
  std::map<std::string, StepResult> results;
  std::string chosenTpx;  // answer of ChooseDefinitionFile
  // Called after an operation ran (by name), e.g. to drop the link.
  std::function<void(const std::string&)> after;
  std::vector<std::string> calls;
  bool connected = false;
  bool loggedIn = false;
  bool stuckConnected = false;  // Disconnect leaves the channel connected
  bool abortFlag = false;
  std::string definitionField;
  ConnectionRecord record;

  void Connect(const std::string& pathText) override {
    calls.push_back("connect " + pathText);
    current_ = pathText.substr(0, pathText.find(" : "));
    const Device d = devices.count(current_) ? devices[current_] : Device{};
    record = {};
    if (!d.reachable) return;
    connected = loggedIn = true;
    record.connected = true;
    record.plcPresent = d.plc;
    record.drivePresent = d.drive;
    record.softwareIdentifier = d.softwareId;
    stateCountdown_ = d.neverState ? -1 : d.firstStateAfter;
  }
  void Disconnect() override {
    calls.push_back("disconnect");
    if (stuckConnected) return;
    connected = loggedIn = false;
    record = {};
  }
  bool IsConnected() override { return connected; }
  bool LoggedIn() override { return loggedIn; }
  const ConnectionRecord& Record() override { return record; }
  int LastPlcState() override {
    if (stateCountdown_ < 0) return 0;
    if (stateCountdown_ > 0) {
      --stateCountdown_;
      return 0;
    }
    return 2;
  }
  std::string DriveDescription() override { return "drive of " + current_; }
  std::string PlcDescription() override { return "plc of " + current_; }
  bool CompactDrive() override { return devices.count(current_) && devices[current_].compact; }
  void SetAbortFlag(bool abort) override { abortFlag = abort; }
  void SetDefinitionField(const std::string& text) override { definitionField = text; }
  std::string DefinitionField() override { return definitionField; }

  StepResult DownloadFieldbus(const std::string& file, const std::string& options,
                              IStatusWindow&) override {
    return Op("fbc", file + " " + options);
  }
  StepResult CheckPlcType(const std::string& file) override { return Op("type", file); }
  StepResult DownloadBootproject(const std::string& file) override { return Op("boot", file); }
  StepResult DownloadRetain(const std::string& file, IStatusWindow&) override {
    return Op("retain", file);
  }
  StepResult DownloadCamSet(const std::string& file, const std::string& name,
                            IStatusWindow&) override {
    return Op("cam", file + " " + name);
  }
  std::string ChooseDefinitionFile(const std::string& folder) override {
    calls.push_back("choose " + folder);
    return chosenTpx;
  }
  StepResult DownloadCompactCamData(const std::string& kbin, const std::string& tpx,
                                    IStatusWindow&) override {
    return Op("kbin", kbin + " " + tpx);
  }
  StepResult DownloadCanOpenSettings(const std::string& cos, const std::string& tpx,
                                     IStatusWindow&) override {
    return Op("cos", cos + " " + tpx);
  }
  StepResult DownloadParameterSet(const std::string& tpx, const std::string& tpd) override {
    return Op("params", tpx + " " + tpd);
  }

 private:
  StepResult Op(const std::string& name, const std::string& args) {
    calls.push_back(name + " " + args);
    const StepResult r = results.count(name) ? results[name] : StepResult{};
    if (after) after(name);
    return r;
  }
  std::string current_;
  int stateCountdown_ = 0;
};

}  // namespace transfer::testing
