#include "sim/compact/compact_scenario.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "sim/drive/drive_scenario.h"
#include "sim/simulator.h"

namespace tarvo::sim {

namespace {

using nlohmann::json;

struct Parser {
  // Empty as long as nothing has failed. Callers of List depend on this to tell a missing key from
  // a wrong type.
  std::string error;

  bool Fail(const std::string& where, const std::string& what) {
    error = "compact-drive.mcp." + where + ": " + what;
    return false;
  }
  // An unknown key is an error, so a misspelled setting is reported instead of silently leaving
  // its default.
  bool Known(const json& o, const std::string& where, const std::set<std::string>& keys) {
    if (!o.is_object()) return Fail(where, "must be an object");
    for (const auto& item : o.items()) {
      if (!keys.count(item.key())) return Fail(where, "unknown key \"" + item.key() + "\"");
    }
    return true;
  }
  // A missing key succeeds and leaves out at its default. The value is compared with the limits of
  // T before the cast, so -1 for an unsigned field is "out of range" and does not wrap.
  template <typename T>
  bool Number(const json& o, const char* key, T& out) {
    if (!o.contains(key)) return true;
    const json& v = o[key];
    if (!v.is_number_integer()) return Fail(key, "must be an integer");
    const auto n = v.get<long long>();
    if (n < static_cast<long long>(std::numeric_limits<T>::min()) ||
        n > static_cast<long long>(std::numeric_limits<T>::max())) {
      return Fail(key, "out of range");
    }
    out = static_cast<T>(n);
    return true;
  }
  bool Flag(const json& o, const char* key, bool& out) {
    if (!o.contains(key)) return true;
    if (!o[key].is_boolean()) return Fail(key, "must be true or false");
    out = o[key].get<bool>();
    return true;
  }
  // False means either that the key is absent, which is fine, or that it is not a list; only the
  // second sets error. Callers must therefore check error after a false result.
  bool List(const json& o, const char* key) {
    if (!o.contains(key)) return false;
    if (!o[key].is_array()) return Fail(key, "must be a list");
    return true;
  }
};

// Two digits make one byte, so "4800" gives 0x48 and 0x00. An odd length is refused before
// anything is stored, but a bad digit leaves the bytes before it in out. An empty text is a valid
// empty image.
bool HexImage(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[i + k];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool ParseFaults(Parser& p, const json& m, McpConfig& c) {
  if (p.List(m, "commandFaults")) {
    for (const json& o : m["commandFaults"]) {
      McpCommandFault f;
      if (!p.Known(o, "commandFaults", {"command", "argument", "kind", "skip", "count"}) ||
          !p.Number(o, "command", f.command) || !p.Number(o, "skip", f.skip) ||
          !p.Number(o, "count", f.count)) {
        return false;
      }
      if (o.contains("argument")) {
        uint32_t a = 0;
        if (!p.Number(o, "argument", a)) return false;
        f.argument = a;
      }
      const std::string kind =
          o.contains("kind") && o["kind"].is_string() ? o["kind"].get<std::string>() : "";
      if (kind == "silent") {
        f.kind = McpCommandFault::Kind::kSilent;
      } else if (kind == "refuse") {
        f.kind = McpCommandFault::Kind::kRefuse;
      } else if (kind == "stall") {
        f.kind = McpCommandFault::Kind::kStall;
      } else {
        return p.Fail("commandFaults.kind", "must be \"silent\", \"refuse\" or \"stall\"");
      }
      c.commandFaults.push_back(f);
    }
  } else if (!p.error.empty()) {
    return false;
  }
  if (p.List(m, "uploadFaults")) {
    for (const json& o : m["uploadFaults"]) {
      McpUploadFault f;
      if (!p.Known(o, "uploadFaults", {"request", "block", "kind"}) ||
          !p.Number(o, "request", f.request) || !p.Number(o, "block", f.block)) {
        return false;
      }
      const std::string kind =
          o.contains("kind") && o["kind"].is_string() ? o["kind"].get<std::string>() : "";
      if (kind == "empty") {
        f.kind = McpUploadFault::Kind::kEmpty;
      } else if (kind == "refuse") {
        f.kind = McpUploadFault::Kind::kRefuse;
      } else if (kind == "short") {
        f.kind = McpUploadFault::Kind::kShort;
      } else {
        return p.Fail("uploadFaults.kind", "must be \"empty\", \"refuse\" or \"short\"");
      }
      c.uploadFaults.push_back(f);
    }
  } else if (!p.error.empty()) {
    return false;
  }
  if (p.List(m, "refuseDownloadBlocks")) {
    for (const json& o : m["refuseDownloadBlocks"]) {
      if (!o.is_number_integer()) return p.Fail("refuseDownloadBlocks", "needs block numbers");
      c.refuseDownloadBlocks.push_back(
          static_cast<int>(std::clamp<long long>(o.get<long long>(), -1, 1 << 30)));
    }
  } else if (!p.error.empty()) {
    return false;
  }
  return true;
}

bool ParseMcp(Parser& p, const json& m, McpConfig& c) {
  if (!p.Known(m, "",
               {"replyReads", "busyReads", "recordStatus", "options", "camSize", "camState",
                "image", "cam", "camOffset", "camRequests", "camLocked", "dsvBusyReads",
                "commandFaults", "uploadFaults", "refuseDownloadBlocks", "endlessUpload"}) ||
      !p.Number(m, "replyReads", c.replyReads) || !p.Number(m, "busyReads", c.busyReads) ||
      !p.Number(m, "recordStatus", c.recordStatus) || !p.Number(m, "options", c.options) ||
      !p.Number(m, "camSize", c.camSize) || !p.Number(m, "camState", c.camState) ||
      !p.Number(m, "camOffset", c.camOffset) || !p.Number(m, "camRequests", c.camRequests) ||
      !p.Number(m, "dsvBusyReads", c.dsvBusyReads) || !p.Flag(m, "camLocked", c.camLocked) ||
      !p.Flag(m, "endlessUpload", c.endlessUpload)) {
    return false;
  }
  if (m.contains("image")) {
    if (!m["image"].is_string() || !HexImage(m["image"].get<std::string>(), c.image)) {
      return p.Fail("image", "must be hexadecimal bytes");
    }
  }
  if (p.List(m, "cam")) {
    for (const json& v : m["cam"]) {
      if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFFFFFFull) {
        return p.Fail("cam", "needs 32-bit unsigned points");
      }
      if (c.cam.size() < 512) c.cam.push_back(v.get<uint32_t>());
    }
  } else if (!p.error.empty()) {
    return false;
  }
  return ParseFaults(p, m, c);
}

}  // namespace

CompactConfigResult ParseCompactConfig(const std::string& jsonText,
                                       const std::filesystem::path& baseDir) {
  CompactConfigResult r;
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
  // tests.
  json root = json::parse(jsonText, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    r.error = "compact-drive: not a JSON object";
    return r;
  }
  Parser p;
  if (root.contains("mcp")) {
    if (!ParseMcp(p, root["mcp"], r.config.mcp)) {
      r.error = p.error;
      return r;
    }
    // Removed once it is parsed, so the drive's parser gets only the remaining keys.
    root.erase("mcp");
  }
  const bool builtIn = !root.contains("tpx");
  if (builtIn) root["tpx"] = "-";
  // These defaults apply only where the scenario gives no value of its own.
  if (!root.contains("controllerType")) root["controllerType"] = 3000;
  if (!root.contains("firmwareId")) root["firmwareId"] = 1363;
  const DriveConfigResult d = ParseDriveConfig(root.dump(), baseDir);
  if (!d.ok) {
    r.error = "compact-" + d.error;
    return r;
  }
  r.config.drive = d.config;
  if (builtIn) r.config.drive.tpx.clear();
  r.ok = true;
  return r;
}

// The device joins the simulator only after it was created in full; on failure the simulator is
// unchanged, error is set and null is returned.
std::shared_ptr<CompactDevice> AddCompactFromJson(Simulator& simulator, const std::string& jsonText,
                                                  const std::filesystem::path& baseDir,
                                                  std::string& error) {
  const CompactConfigResult r = ParseCompactConfig(jsonText, baseDir);
  if (!r.ok) {
    error = r.error;
    return nullptr;
  }
  auto device = CompactDevice::Create(r.config, error);
  if (device) simulator.AddDevice(device);
  return device;
}

void RegisterCompactDeviceType() {
  // Makes repeated calls harmless: once the type is known, nothing is registered again.
  if (DeviceTypeKnown("compact-drive")) return;
  RegisterDeviceType(
      "compact-drive", [](const std::string& json, std::string& error) -> std::shared_ptr<Device> {
        // The factory receives no base folder, so it uses the working folder at the moment the
        // device is made, not at registration.
        const CompactConfigResult r = ParseCompactConfig(json, std::filesystem::current_path());
        if (!r.ok) {
          error = r.error;
          return nullptr;
        }
        return CompactDevice::Create(r.config, error);
      });
}

}  // namespace tarvo::sim
