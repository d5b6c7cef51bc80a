/*
 * Turns the JSON text of a "master" device entry into a MasterConfig and builds MasterDevice
 * objects from it. ParseMasterConfig parses the text and lets ParseAll fill the config section by
 * section, starting from the struct's defaults. A helper that finds a bad value sets the error
 * text and returns false, which ends the parse, while a missing or wrongly typed JSON field throws
 * and is caught in ParseMasterConfig. The result reaches a device either through AddMasterFromJson
 * or through the factory registered for scenario files.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "sim/master/master_device.h"
#include "sim/simulator.h"

namespace tarvo::sim {

namespace {

using nlohmann::json;

// A character that is not a hex digit counts as 0, so malformed digits give zero bits rather than
// an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The value is cut or zero-padded to the size: 0x1234 with size 4 gives 34 12 00 00, with size 1
// only 34. The limit of 8 keeps the shift below the 64 bits of v; bytes past it stay 0.
std::vector<uint8_t> LittleEndian(uint64_t v, uint32_t size) {
  std::vector<uint8_t> out(size, 0);
  for (uint32_t i = 0; i < size && i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

// A value text: a number ("0x..." or decimal) for sizes 1, 2 and 4, else hex-digit pairs.
std::vector<uint8_t> ValueBytes(const std::string& text, uint32_t size) {
  if (size == 1 || size == 2 || size == 4) {
    unsigned v = 0;
    // Hex has to be tried first, because "%u" would accept "0x10" by reading just its leading 0.
    // Text that fits neither form becomes 0.
    if (std::sscanf(text.c_str(), "0x%x", &v) != 1 && std::sscanf(text.c_str(), "%u", &v) != 1) {
      v = 0;
    }
    return LittleEndian(v, size);
  }
  // Size 0 means the text sets the length, and an odd last digit is then dropped: "ABC" gives one
  // byte, AB.
  const uint32_t n = size != 0 ? size : static_cast<uint32_t>(text.size() / 2);
  std::vector<uint8_t> out(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = size_t{i} * 2;
    // Digits missing at the end count as 0 and surplus ones are ignored, so "1A2" with size 3
    // gives 1A 20 00.
    const int hi = at < text.size() ? HexDigit(text[at]) : 0;
    const int lo = at + 1 < text.size() ? HexDigit(text[at + 1]) : 0;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

// The index is hex but the subindex decimal: "0x1018:12" gives subindex 12, and "0x1018" alone
// gives subindex 0. On failure the key is left as it was.
bool ParseIdx(const std::string& text, std::pair<uint16_t, uint8_t>& key) {
  unsigned index = 0;
  unsigned sub = 0;
  const int n = std::sscanf(text.c_str(), "0x%X:%u", &index, &sub);
  if (n < 1 || index > 0xFFFF || sub > 0xFF) return false;
  key = {static_cast<uint16_t>(index), static_cast<uint8_t>(n == 2 ? sub : 0)};
  return true;
}

// Missing or unreadable text yields 0, so an absent element in the definitions acts like a zero.
unsigned long DefinitionNumber(const std::string& text) {
  unsigned long v = 0;
  if (text.rfind("0x", 0) == 0) {
    if (std::sscanf(text.c_str(), "0x%lX", &v) != 1) v = 0;
  } else if (std::sscanf(text.c_str(), "%lu", &v) != 1) {
    v = 0;
  }
  return v;
}

bool LoadDefinitions(const std::filesystem::path& path, MasterConfig& c, std::string& error) {
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8)) {
    error = "master.definitions: cannot read " + path.string();
    return false;
  }
  // With parse_default pugixml drops the XML declaration and comments, so the first child is the
  // root element and its EcmObj children are the objects.
  for (const pugi::xml_node obj : doc.first_child().children("EcmObj")) {
    std::pair<uint16_t, uint8_t> key;
    unsigned index = 0;
    unsigned sub = 0;
    // Element names are case-sensitive: "idx" holds index and subindex in one text, and without
    // both parts there the separate "Idx" and "Sub" elements are used.
    if (std::sscanf(obj.child_value("idx"), "0x%X:%u", &index, &sub) == 2) {
      key = {static_cast<uint16_t>(index), static_cast<uint8_t>(sub)};
    } else {
      key = {static_cast<uint16_t>(DefinitionNumber(obj.child_value("Idx"))),
             static_cast<uint8_t>(DefinitionNumber(obj.child_value("Sub")))};
    }
    const auto size = static_cast<uint32_t>(DefinitionNumber(obj.child_value("Size")));
    MasterObject o;
    o.value = ValueBytes(obj.child_value("Data"), size);
    o.initial = o.value;
    // Where Size is 0 the value took its length from the text, so the limit is raised to let at
    // least that value fit.
    o.size = std::max<uint32_t>(size, static_cast<uint32_t>(o.value.size()));
    o.access = static_cast<uint8_t>(DefinitionNumber(obj.child_value("Attribute")) & 3);
    c.objects[key] = o;
  }
  return true;
}

// An absent key leaves the default in place; a value of the wrong type throws, which
// ParseMasterConfig turns into an error text.
template <typename T>
void Take(const json& o, const char* key, T& out) {
  if (o.contains(key)) out = o.at(key).get<T>();
}

bool ParseObjects(const json& root, MasterConfig& c, std::string& error) {
  for (const json& e : root.value("objects", json::array())) {
    std::pair<uint16_t, uint8_t> key;
    if (!ParseIdx(e.at("idx").get<std::string>(), key)) {
      error = "master.objects: bad idx " + e.at("idx").get<std::string>();
      return false;
    }
    MasterObject o;
    uint32_t size = e.value("size", 4u);
    const json& v = e.contains("value") ? e.at("value") : json(0);
    // A string of size 1, 2 or 4 is read as a number, of another size as hex pairs in memory
    // order. A JSON number is stored low byte first at whatever size is given.
    o.value = v.is_string() ? ValueBytes(v.get<std::string>(), size)
                            : LittleEndian(v.get<uint64_t>(), size);
    o.initial = o.value;
    o.size = std::max<uint32_t>(size, static_cast<uint32_t>(o.value.size()));
    o.access = static_cast<uint8_t>(e.value("access", 3u) & 3);
    c.objects[key] = o;
  }
  if (root.contains("tables")) {
    for (const auto& item : root.at("tables").items()) {
      unsigned index = 0;
      if (std::sscanf(item.key().c_str(), "0x%X", &index) != 1 || index > 0xFFFF) {
        error = "master.tables: bad index " + item.key();
        return false;
      }
      const int n = item.value().get<int>();
      std::vector<std::pair<uint8_t, MasterObject>> subs;
      for (const auto& [key, o] : c.objects) {
        if (key.first == index) subs.emplace_back(key.second, o);
      }
      // The count includes the source index: "0x8000": 3 copies its subindexes to 0x8001 and
      // 0x8002. The upper bound stops the index from wrapping to 0.
      for (int k = 1; k < n && index + static_cast<unsigned>(k) <= 0xFFFF; ++k) {
        for (const auto& [sub, o] : subs) {
          // try_emplace keeps an entry that already exists, so objects given explicitly win over
          // the table's copies.
          c.objects.try_emplace({static_cast<uint16_t>(index + static_cast<unsigned>(k)), sub}, o);
        }
      }
    }
  }
  return true;
}

bool ParseFaults(const json& root, MasterConfig& c, std::string& error) {
  static const char* const kKinds[] = {"stale-counter",  "counter-jump",      "counter-mismatch",
                                       "echo",           "long-response",     "refuse",
                                       "bus-refuse",     "bus-stuck",         "bus-fatal",
                                       "heartbeat-stop", "unstable-identity", "empty-segments",
                                       "short-segments"};
  for (const json& e : root.value("faults", json::array())) {
    MasterFault f;
    f.kind = e.at("kind").get<std::string>();
    // "refuse-later" and "refuse-read" are not accepted here; they arise only from "refuse" with
    // its "on" value below.
    if (std::find(std::begin(kKinds), std::end(kKinds), f.kind) == std::end(kKinds)) {
      error = "master.faults: unknown kind \"" + f.kind + "\"";
      return false;
    }
    Take(e, "skip", f.skip);
    Take(e, "count", f.count);
    Take(e, "value", f.value);
    Take(e, "status", f.status);
    if (e.contains("idx")) {
      std::pair<uint16_t, uint8_t> key;
      if (!ParseIdx(e.at("idx").get<std::string>(), key)) {
        error = "master.faults: bad idx";
        return false;
      }
      f.object = key;
    }
    const std::string on = e.value("on", std::string("first"));
    if (f.kind == "refuse" && on == "later") f.kind = "refuse-later";
    if (f.kind == "refuse" && on == "read") f.kind = "refuse-read";
    c.faults.push_back(f);
  }
  return true;
}

bool ParseAll(const json& root, const std::filesystem::path& baseDir, MasterConfig& c,
              std::string& error) {
  Take(root, "slot", c.slot);
  if (c.slot < 0 || c.slot > 5) {
    error = "master.slot: 0 to 5";
    return false;
  }
  Take(root, "boardClassId", c.boardClassId);
  if (root.contains("ip")) {
    in_addr a{};
    if (inet_pton(AF_INET, root.at("ip").get<std::string>().c_str(), &a) != 1) {
      error = "master.ip: not an IPv4 address";
      return false;
    }
    c.ip = a.s_addr;  // network order: first octet in the lowest byte
  }
  if (root.contains("firmware")) {
    const json& f = root.at("firmware");
    Take(f, "variant", c.fwVariant);
    Take(f, "major", c.fwMajor);
    Take(f, "minor", c.fwMinor);
  }
  if (root.contains("fpga")) {
    Take(root.at("fpga"), "major", c.fpgaMajor);
    Take(root.at("fpga"), "minor", c.fpgaMinor);
  }
  if (root.contains("dictionary")) {
    Take(root.at("dictionary"), "version", c.dictionaryVersion);
    Take(root.at("dictionary"), "state", c.dictionaryState);
  }
  Take(root, "errorCode", c.errorCode);
  if (root.contains("busState")) {
    static const std::pair<const char*, uint8_t> kNames[] = {
        {"POWERON", 0},          {"INIT", 1},        {"PRE-OPERATIONAL", 2}, {"BOOT", 3},
        {"SAFE-OPERATIONAL", 4}, {"OPERATIONAL", 8}, {"FATAL-ERROR", 14},    {"RESET", 15}};
    const std::string name = root.at("busState").get<std::string>();
    bool found = false;
    for (const auto& [text, code] : kNames) {
      if (name == text) {
        c.busState = code;
        found = true;
      }
    }
    if (!found) {
      error = "master.busState: unknown state " + name;
      return false;
    }
  }
  for (const json& m : root.value("memory", json::array())) {
    const auto offset = m.at("offset").get<uint32_t>();
    const auto bytes = m.at("bytes").get<std::vector<uint8_t>>();
    // Comparing with the space left avoids a sum that could overflow, and the first test keeps the
    // subtraction from going below 0. At offset 0x7FFE up to 2 bytes fit.
    if (offset >= MasterDevice::kWindowLength ||
        bytes.size() > MasterDevice::kWindowLength - offset) {
      error = "master.memory: outside the window";
      return false;
    }
    c.memory.emplace_back(offset, bytes);
  }
  if (root.contains("definitions")) {
    std::filesystem::path p = root.at("definitions").get<std::string>();
    if (p.is_relative()) p = baseDir / p;
    // Definitions load before the "objects" list, so an entry there replaces the definition of the
    // same key, and "tables" can multiply objects from either source.
    if (!LoadDefinitions(p, c, error)) return false;
  }
  if (!ParseObjects(root, c, error)) return false;
  Take(root, "jobReads", c.jobReads);
  Take(root, "busReads", c.busReads);
  if (root.contains("mailbox")) {
    const json& m = root.at("mailbox");
    Take(m, "counter", c.counter);
    Take(m, "lockHeld", c.lockHeld);
    Take(m, "releaseAfterReads", c.releaseAfterReads);
    Take(m, "pending", c.pending);
  }
  if (root.contains("ftpFolder")) {
    std::filesystem::path p = root.at("ftpFolder").get<std::string>();
    if (p.is_relative()) p = baseDir / p;
    c.ftpFolder = p.string();
  }
  return ParseFaults(root, c, error);
}

}  // namespace

std::optional<MasterConfig> ParseMasterConfig(const std::string& jsonText,
                                              const std::filesystem::path& baseDir,
                                              std::string& error) {
  // The false argument makes the parser return a discarded value on bad syntax instead of
  // throwing, so this call can stand outside the try block.
  const json root = json::parse(jsonText, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = "master: not a JSON object";
    return std::nullopt;
  }
  MasterConfig c;
  try {
    if (!ParseAll(root, baseDir, c, error)) return std::nullopt;
  } catch (const json::exception& e) {
    error = std::string("master: ") + e.what();
    return std::nullopt;
  }
  return c;
}

// The caller and the simulator share the one device, so a test can inspect it while it serves the
// PLC. On a bad config the result is nullptr, error is set and the simulator is left unchanged.
std::shared_ptr<MasterDevice> AddMasterFromJson(Simulator& simulator, const std::string& jsonText,
                                                const std::filesystem::path& baseDir,
                                                std::string& error) {
  const auto config = ParseMasterConfig(jsonText, baseDir, error);
  if (!config) return nullptr;
  auto device = std::make_shared<MasterDevice>(*config);
  simulator.AddDevice(device);
  return device;
}

void RegisterMasterDeviceType() {
  if (DeviceTypeKnown("master")) return;
  RegisterDeviceType(
      "master", [](const std::string& text, std::string& error) -> std::shared_ptr<Device> {
        // The factory receives only the text, so relative paths are resolved against the working
        // directory at the moment a device is created.
        const auto c = ParseMasterConfig(text, std::filesystem::current_path(), error);
        if (!c) return nullptr;
        return std::make_shared<MasterDevice>(*c);
      });
}

}  // namespace tarvo::sim
