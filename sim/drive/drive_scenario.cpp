/*
 * Turns the JSON text of a simulated drive into a DriveConfig and builds the device from it.
 * ParseDriveConfig reads the text key by key through one Parser, stops at the first failure and
 * returns its message. AddDriveFromJson and the factory registered by RegisterDriveDeviceType both
 * go through it and then hand the config to DriveDevice::Create, which shares their error string.
 * They differ in the base directory, and the factory only returns the device.
 */
#include "sim/drive/drive_scenario.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/simulator.h"

namespace tarvo::sim {

namespace {

using nlohmann::json;

struct Parser {
  std::string error;

  bool Fail(const std::string& where, const std::string& what) {
    error = "drive." + where + ": " + what;
    return false;
  }

  // A misspelt key is refused instead of silently leaving a default in force; missing keys are not
  // noticed here. The object test comes first because the lookups that follow a successful call
  // rely on it.
  bool Known(const json& o, const std::string& where, const std::set<std::string>& keys) {
    if (!o.is_object()) return Fail(where, "must be an object");
    for (const auto& item : o.items()) {
      if (!keys.count(item.key())) return Fail(where, "unknown key \"" + item.key() + "\"");
    }
    return true;
  }

  // An absent key succeeds and leaves `out` as it was. The value is compared with T's limits
  // before the cast, so 70000 for a uint16_t is refused rather than wrapped to 4464. Those limits
  // must themselves fit in long long.
  template <typename T>
  bool Number(const json& o, const char* key, const std::string& where, T& out) {
    if (!o.contains(key)) return true;
    const json& v = o[key];
    if (!v.is_number_integer()) return Fail(where + key, "must be an integer");
    const auto n = v.get<long long>();
    if (n < static_cast<long long>(std::numeric_limits<T>::min()) ||
        n > static_cast<long long>(std::numeric_limits<T>::max())) {
      return Fail(where + key, "out of range");
    }
    out = static_cast<T>(n);
    return true;
  }
};

}  // namespace

DriveConfigResult ParseDriveConfig(const std::string& jsonText,
                                   const std::filesystem::path& baseDir) {
  DriveConfigResult r;
  Parser p;
  // With exceptions turned off, bad text comes back as a discarded value, which must be tested
  // before any other use.
  json root = json::parse(jsonText, nullptr, false);
  if (root.is_discarded()) {
    r.error = "drive: not valid JSON";
    return r;
  }
  DriveConfig& c = r.config;
  const auto fail = [&]() {
    r.error = p.error;
    return r;
  };
  if (!p.Known(root, "",
               {"type", "tpx", "controllerType", "firmwareType", "firmwareId", "firmwareVersion",
                "tableVersion", "powerUnit", "command", "dataSets", "activeDataSet", "status86",
                "status87", "autotuning", "refuseWrites", "writeEnableWord", "values"})) {
    return fail();
  }
  // contains() goes before operator[], which on a non-const json would insert a null under a
  // missing key.
  if (!root.contains("tpx") || !root["tpx"].is_string()) {
    p.Fail("tpx", "needs the path of the definition file");
    return fail();
  }
  std::filesystem::path tpx = root["tpx"].get<std::string>();
  // Only the path is built here: "d.tpx" with base "/base" gives "/base/d.tpx", and the file is
  // not opened.
  if (tpx.is_relative()) tpx = baseDir / tpx;
  c.tpx = tpx.string();
  // The chain ends at the first bad number, so the error names that key; numbers left out keep the
  // DriveConfig defaults.
  if (!p.Number(root, "controllerType", "", c.controllerType) ||
      !p.Number(root, "firmwareType", "", c.firmwareType) ||
      !p.Number(root, "firmwareId", "", c.firmwareId) ||
      !p.Number(root, "firmwareVersion", "", c.firmwareVersion) ||
      !p.Number(root, "tableVersion", "", c.tableVersion) ||
      !p.Number(root, "dataSets", "", c.dataSets) ||
      !p.Number(root, "activeDataSet", "", c.activeDataSet) ||
      !p.Number(root, "status86", "", c.status86) || !p.Number(root, "status87", "", c.status87) ||
      !p.Number(root, "autotuning", "", c.autotuning)) {
    return fail();
  }
  if (root.contains("powerUnit")) {
    if (!root["powerUnit"].is_string()) {
      p.Fail("powerUnit", "must be a text");
      return fail();
    }
    c.powerUnit = root["powerUnit"].get<std::string>();
  }
  if (root.contains("writeEnableWord")) {
    // The local lets the config's word be assigned only when the key is present, so a given 0
    // still counts as given.
    uint32_t w = 0;
    if (!p.Number(root, "writeEnableWord", "", w)) return fail();
    c.writeEnableWord = w;
  }
  if (root.contains("command")) {
    const json& o = root["command"];
    if (!p.Known(o, "command", {"startReads", "busyReads", "ignoredClears", "outcome"}) ||
        !p.Number(o, "startReads", "command.", c.startReads) ||
        !p.Number(o, "busyReads", "command.", c.busyReads) ||
        !p.Number(o, "ignoredClears", "command.", c.ignoredClears)) {
      return fail();
    }
    if (o.contains("outcome")) {
      if (!o["outcome"].is_object()) {
        p.Fail("command.outcome", "must be an object");
        return fail();
      }
      for (const auto& item : o["outcome"].items()) {
        uint32_t status = 0;
        char* end = nullptr;
        // JSON keys are text, so the command number is parsed from it: "1": 1001 stores 1001 under
        // 1, while "x" stops at its first character and is refused. The empty key needs its own
        // test because strtoul would leave `end` on the terminator.
        const unsigned long command = std::strtoul(item.key().c_str(), &end, 10);
        if (item.key().empty() || *end != '\0' || !item.value().is_number_unsigned()) {
          p.Fail("command.outcome", "needs \"COMMAND\": STATUS pairs");
          return fail();
        }
        status = item.value().get<uint32_t>();
        c.outcome[static_cast<uint32_t>(command)] = status;
      }
    }
  }
  if (root.contains("refuseWrites")) {
    if (!root["refuseWrites"].is_array()) {
      p.Fail("refuseWrites", "must be a list");
      return fail();
    }
    for (const json& o : root["refuseWrites"]) {
      // A new rule for each entry, so that keys left out take the defaults and not the previous
      // entry's values.
      DriveRefuseRule rule;
      if (!p.Known(o, "refuseWrites", {"key", "dataSet", "bits"}) ||
          !p.Number(o, "key", "refuseWrites.", rule.key) ||
          !p.Number(o, "dataSet", "refuseWrites.", rule.dataSet) ||
          !p.Number(o, "bits", "refuseWrites.", rule.errorBits)) {
        return fail();
      }
      c.refuseWrites.push_back(rule);
    }
  }
  if (root.contains("values")) {
    if (!root["values"].is_array()) {
      p.Fail("values", "must be a list");
      return fail();
    }
    for (const json& o : root["values"]) {
      DriveInitialValue v;
      if (!p.Known(o, "values", {"key", "dataSet", "index", "value"}) ||
          !p.Number(o, "key", "values.", v.key) || !p.Number(o, "dataSet", "values.", v.dataSet) ||
          !p.Number(o, "index", "values.", v.index) || !p.Number(o, "value", "values.", v.value)) {
        return fail();
      }
      c.values.push_back(v);
    }
  }
  // Set only here; an early return leaves ok false even though config may already be partly
  // filled.
  r.ok = true;
  return r;
}

std::shared_ptr<DriveDevice> AddDriveFromJson(Simulator& simulator, const std::string& jsonText,
                                              const std::filesystem::path& baseDir,
                                              std::string& error) {
  const DriveConfigResult r = ParseDriveConfig(jsonText, baseDir);
  if (!r.ok) {
    error = r.error;
    return nullptr;
  }
  auto device = DriveDevice::Create(r.config, error);
  if (device) simulator.AddDevice(device);
  return device;
}

void RegisterDriveDeviceType() {
  if (DeviceTypeKnown("drive")) return;
  RegisterDeviceType(
      "drive", [](const std::string& json, std::string& error) -> std::shared_ptr<Device> {
        // The working directory is read each time a drive is created, not once at registration.
        const DriveConfigResult r = ParseDriveConfig(json, std::filesystem::current_path());
        if (!r.ok) {
          error = r.error;
          return nullptr;
        }
        return DriveDevice::Create(r.config, error);
      });
}

}  // namespace tarvo::sim
