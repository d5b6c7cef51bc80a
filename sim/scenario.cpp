/*
 * Builds a Scenario, the start configuration of the simulated PLC, from JSON text.
 * LoadScenarioFile reads a file and passes its text to ParseScenario, which parses it and lets a
 * Reader walk the keys section by section. Each Reader method returns false on a problem, which
 * ends the walk, and the first message is the one reported. The Reader also adds up the bytes
 * loaded for the boot project, flash files and memory, so one limit covers them all. Keys that are
 * absent leave the Scenario's preset values alone. The Effective texts are derived later from the
 * fields that were read.
 */
#include "sim/scenario.h"

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace tarvo::sim {

using nlohmann::json;

// Each entry is letter, area, start and length. The last one covers M addresses 10000000 to
// 10057323.
std::vector<MemoryRange> Scenario::DefaultRanges() {
  return {
      {'I', 0, 0, 4096}, {'Q', 0, 0, 4096},  {'M', 0, 0, 65536},        {'I', 3, 0, 4096},
      {'Q', 3, 0, 4096}, {'M', 3, 0, 65536}, {'M', 0, 10000000, 57324},
  };
}

namespace {
constexpr const char* kDriveOsMarker = "VorodOD";
constexpr const char* kBareDriveMarker = "Dravenholt LC-Version";
// The first limit holds for a single content entry, the second for the sum over the whole
// scenario.
constexpr std::size_t kMaxScenarioFileBytes = 64u * 1024 * 1024;
constexpr std::size_t kMaxScenarioTotalBytes = 256u * 1024 * 1024;
}  // namespace

namespace {
// `text` with `marker` in at most `limit` characters: the text gives way so the marker stays
// whole.
std::string WithMarker(const std::string& text, const std::string& marker, bool front,
                       std::size_t limit) {
  if (text.find(marker) != std::string::npos) return text.substr(0, limit);
  // The limit must exceed the marker's length, since the subtraction is unsigned. With a limit of
  // 31 and a marker of 7 characters, one goes to the space and 23 are left for the text.
  const std::string rest = text.substr(0, limit - marker.size() - 1);
  return front ? marker + " " + rest : rest + " " + marker;
}
}  // namespace

// Gives at most 31 characters, one less than the field in the status record. The marker goes in
// front for a PLC built into a drive.
std::string Scenario::EffectiveOsText() const {
  if (built_into_drive) return WithMarker(os_text, kDriveOsMarker, true, kStatusOsSize - 1);
  return os_text.substr(0, kStatusOsSize - 1);
}

// An explicit firmware text wins; otherwise it is put together from type number and version, so
// 123 and "1.2" start as "123.1.2". For a bare drive the long marker leaves only 9 characters of a
// text that lacks it, which is why the simulator suffix is left off there.
std::string Scenario::EffectiveFirmwareText() const {
  std::string fw = firmware_text;
  if (fw.empty()) {
    fw = std::to_string(type_number) + "." + firmware_version + (bare_drive ? "" : " TarvoSim");
  }
  if (bare_drive) return WithMarker(fw, kBareDriveMarker, false, kStatusFirmwareSize - 1);
  return fw.substr(0, kStatusFirmwareSize - 1);
}

namespace {

// Reads a scenario object, remembering the first problem with the key path where it arose.
class Reader {
 public:
  explicit Reader(std::filesystem::path base) : base_(std::move(base)) {}
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Returns false so that callers can write "return Fail(...)". Keeping the first message lets the
  // inner, more exact one survive: a wrong letter reports "ranges[0].letter", and the outer "needs
  // a letter" shows up only when the key is absent.
  bool Fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = where + ": " + what;
    return false;
  }

  // Integers may be JSON numbers or texts "0x.." / decimal, for addresses and codes.
  bool Number(const json& v, const std::string& where, uint64_t max, uint64_t& out) {
    // Unsigned has to be tested first, because is_number_integer is true for unsigned values as
    // well and the int64_t read would misread very large ones. Numbers with a fraction or exponent
    // match neither branch and are refused.
    if (v.is_number_unsigned()) {
      out = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
      const int64_t i = v.get<int64_t>();
      if (i < 0) return Fail(where, "must not be negative");
      out = static_cast<uint64_t>(i);
    } else if (v.is_string()) {
      const std::string s = v.get<std::string>();
      std::size_t used = 0;
      try {
        // Base 0 takes the base from the prefix: "0x10" gives 16 and "10" gives 10.
        out = std::stoull(s, &used, 0);
      } catch (const std::exception&) {
        return Fail(where, "not a number: \"" + s + "\"");
      }
      // stoull stops at the first character it cannot use, so "12ab" would otherwise pass as 12.
      if (used != s.size()) return Fail(where, "not a number: \"" + s + "\"");
    } else {
      return Fail(where, "must be a number");
    }
    if (out > max) return Fail(where, "must be at most " + std::to_string(max));
    return true;
  }

  bool Text(const json& v, const std::string& where, std::size_t max_len, std::string& out) {
    if (!v.is_string()) return Fail(where, "must be a text");
    out = v.get<std::string>();
    // The limit counts bytes, so a character outside ASCII takes more than one. An empty text is
    // accepted; callers that need content check for it themselves.
    if (out.size() > max_len) {
      return Fail(where, "longer than " + std::to_string(max_len) + " characters");
    }
    if (out.find('\0') != std::string::npos) return Fail(where, "holds a zero byte");
    return true;
  }

  bool Bool(const json& v, const std::string& where, bool& out) {
    if (!v.is_boolean()) return Fail(where, "must be true or false");
    out = v.get<bool>();
    return true;
  }

  bool Letter(const json& v, const std::string& where, char& out) {
    std::string s;
    if (!Text(v, where, 1, s)) return false;
    // An empty text gets past Text but fails here, so s[0] below is one of the three letters.
    if (s != "I" && s != "Q" && s != "M") return Fail(where, "must be \"I\", \"Q\" or \"M\"");
    out = s[0];
    return true;
  }

  // "area": the top byte (0..255) or a whole selector such as 0x03000000.
  bool Area(const json& v, const std::string& where, uint8_t& out) {
    uint64_t a = 0;
    if (!Number(v, where, 0xFFFFFFFF, a)) return false;
    // 3 is taken as it stands and 0x03000000 is shifted down to 3, while 0x03000001 is refused.
    if (a > 0xFF) {
      if ((a & 0xFFFFFF) != 0) return Fail(where, "a selector has only its top byte set");
      a >>= 24;
    }
    out = static_cast<uint8_t>(a);
    return true;
  }

  bool State(const json& v, const std::string& where, PlcState& out) {
    static const std::pair<const char*, PlcState> kNames[] = {{"POWER_ON", PlcState::kPowerOn},
                                                              {"RUN", PlcState::kRun},
                                                              {"STOP", PlcState::kStop},
                                                              {"HALT", PlcState::kHalt},
                                                              {"LOADING", PlcState::kLoading}};
    // A text must match one of the names exactly, in capitals; a code written as text, such as
    // "0x02", is refused.
    if (v.is_string()) {
      for (const auto& [name, code] : kNames) {
        if (v.get<std::string>() == name) {
          out = code;
          return true;
        }
      }
      return Fail(where, "must be POWER_ON, RUN, STOP, HALT or LOADING");
    }
    uint64_t n = 0;
    if (!Number(v, where, 255, n)) return false;
    // Codes outside the named states are let through on purpose of the range check alone, so a
    // scenario can set any byte as the state.
    out = static_cast<PlcState>(n);
    return true;
  }

  // Bytes from {"hex": ".."}, {"text": ".."}, {"file": path}, {"size": n} (pattern bytes),
  // {"u8"|"u16"|"u32": [..]} or {"string": ".."} (length word and characters, 85 bytes).
  bool Bytes(const json& o, const std::string& where, std::vector<uint8_t>& out) {
    out.clear();
    // Counts the forms that are present. Each one found is read in turn, and the check after the
    // last form refuses none or several.
    int forms = 0;
    if (o.contains("hex")) {
      ++forms;
      std::string h;
      if (!Text(o["hex"], where + ".hex", kMaxScenarioFileBytes, h)) return false;
      std::string digits;
      for (char c : h) {
        // Spaces, colons and line feeds may separate digits, so "01 0A:ff" gives the bytes 01, 0A
        // and FF.
        if (c == ' ' || c == ':' || c == '\n') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          return Fail(where + ".hex", "not a hex digit");
        }
        digits += c;
      }
      if (digits.size() % 2) return Fail(where + ".hex", "odd number of digits");
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The digits were checked above and come in pairs, so stoul cannot throw here.
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
      }
    }
    if (o.contains("text")) {
      ++forms;
      std::string t;
      if (!Text(o["text"], where + ".text", kMaxScenarioFileBytes, t)) return false;
      out.assign(t.begin(), t.end());
    }
    if (o.contains("string")) {
      ++forms;
      std::string t;
      // Two of the 85 bytes hold the length, which leaves 83 for characters.
      if (!Text(o["string"], where + ".string", kStringValueSize - 2, t)) return false;
      // "Hi" becomes 2, 0, 'H', 'i' and 81 zero bytes. The high byte of the length stays 0 because
      // the length is at most 83.
      out.assign(kStringValueSize, 0);
      out[0] = static_cast<uint8_t>(t.size());
      std::copy(t.begin(), t.end(), out.begin() + 2);
    }
    if (o.contains("file")) {
      ++forms;
      std::string name;
      if (!Text(o["file"], where + ".file", 4096, name)) return false;
      // A relative path counts from the base directory handed to the Reader, not from the working
      // directory.
      const std::filesystem::path p =
          std::filesystem::path(name).is_absolute() ? std::filesystem::path(name) : base_ / name;
      // With an error code the filesystem calls report trouble here instead of throwing.
      std::error_code ec;
      // Keeps out directories, and pipes or devices whose reading might not end.
      if (!std::filesystem::is_regular_file(p, ec)) {
        return Fail(where + ".file", "cannot read " + p.string() + " (not a regular file)");
      }
      // The size is checked before reading, so an oversized file is not pulled into memory first.
      // The total limit is checked after the last form.
      if (std::filesystem::file_size(p, ec) > kMaxScenarioFileBytes || ec) {
        return Fail(where + ".file", p.string() + " is larger than 64 MiB");
      }
      std::ifstream in(p, std::ios::binary);
      if (!in) return Fail(where + ".file", "cannot read " + p.string());
      out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) return Fail(where + ".file", "error reading " + p.string());
    }
    if (o.contains("size")) {
      ++forms;
      uint64_t n = 0;
      if (!Number(o["size"], where + ".size", kMaxScenarioFileBytes, n)) return false;
      // Tested before the resize, so a refused size does not allocate anything.
      if (total_bytes_ + n > kMaxScenarioTotalBytes) {
        return Fail(where + ".size", "the scenario would hold more than 256 MiB");
      }
      out.resize(n);
      // The pattern runs 3, 10, 17 and so on, wraps from 255 at index 36 to 6 at index 37, and
      // repeats every 256 bytes.
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (const auto& [key, width] :
         {std::pair{"u8", 1}, std::pair{"u16", 2}, std::pair{"u32", 4}}) {
      if (!o.contains(key)) continue;
      ++forms;
      const json& a = o[key];
      if (!a.is_array()) return Fail(where + "." + key, "must be a list of numbers");
      // The largest value that fits the width: 255 for u8, 65535 for u16.
      const uint64_t max = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
      for (std::size_t i = 0; i < a.size(); ++i) {
        uint64_t v = 0;
        if (!Number(a[i], where + "." + key + "[" + std::to_string(i) + "]", max, v)) return false;
        // Low byte first: the u16 value 0x1234 is stored as 34 12.
        for (int b = 0; b < width; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    }
    if (forms != 1) {
      return Fail(where, "needs exactly one of hex, text, string, file, size, u8, u16, u32");
    }
    // The sum runs over every call on this Reader, so many entries that are small enough alone can
    // still reach the limit together.
    total_bytes_ += out.size();
    if (total_bytes_ > kMaxScenarioTotalBytes) {
      return Fail(where, "the scenario would hold more than 256 MiB");
    }
    return true;
  }

  // Refusing unknown keys turns a misspelled key into an error instead of a silently kept preset.
  // It also establishes that the value is an object, which the key lookups after it rely on.
  bool CheckKeys(const json& o, const std::string& where, std::initializer_list<const char*> keys) {
    if (!o.is_object()) return Fail(where, "must be an object");
    std::set<std::string> known(keys.begin(), keys.end());
    for (const auto& item : o.items()) {
      if (!known.count(item.key())) return Fail(where, "unknown key \"" + item.key() + "\"");
    }
    return true;
  }

  bool Range(const json& o, const std::string& where, MemoryRange& r) {
    if (!CheckKeys(o, where, {"letter", "area", "start", "length", "end"})) return false;
    uint64_t start = 0, length = 0, end = 0;
    // The key is tested before it is read, because operator[] on a const json must not be used
    // with a missing key. The same order is kept throughout the Reader.
    if (!o.contains("letter") || !Letter(o["letter"], where + ".letter", r.letter)) {
      return Fail(where, "needs a letter");
    }
    if (o.contains("area") && !Area(o["area"], where + ".area", r.area)) return false;
    if (o.contains("start") && !Number(o["start"], where + ".start", 0xFFFFFF, start)) return false;
    // True when both keys are given as well as when neither is.
    if (o.contains("length") == o.contains("end")) return Fail(where, "needs length or end");
    if (o.contains("length")) {
      if (!Number(o["length"], where + ".length", 0x1000000, length)) return false;
    } else {
      if (!Number(o["end"], where + ".end", 0x1000000, end)) return false;
      if (end < start) return Fail(where, "end lies before start");
      // The end is exclusive: start 0x100 and end 0x200 make a length of 0x100. An end equal to
      // start gives an empty range.
      length = end - start;
    }
    // Both values are 64 bits wide and bounded above, so the sum cannot wrap. A range may end
    // exactly at 0x1000000, with its last byte at 0xFFFFFF.
    if (start + length > 0x1000000) return Fail(where, "reaches beyond address 0xFFFFFF");
    r.start = static_cast<uint32_t>(start);
    r.length = static_cast<uint32_t>(length);
    return true;
  }

  // Only the kind is required; other fields keep the Fault's own defaults when their key is
  // absent. Whether a field matters to the chosen kind is not checked.
  bool FaultRule(const json& o, const std::string& where, Fault& f) {
    if (!CheckKeys(o, where, {"kind", "service", "count", "skip", "status", "info", "delayMs"})) {
      return false;
    }
    std::string kind;
    if (!o.contains("kind") || !Text(o["kind"], where + ".kind", 32, kind)) {
      return Fail(where, "needs a kind");
    }
    if (!FaultKindFromName(kind, f.kind)) {
      return Fail(where + ".kind",
                  "must be busy, status, corrupt-check-word, stale-sequence, silence, delay "
                  "or drop");
    }
    uint64_t n = 0;
    if (o.contains("service")) {
      if (!Number(o["service"], where + ".service", 255, n)) return false;
      f.service = static_cast<int>(n);
    }
    if (o.contains("count")) {
      // The marker for an unlimited count is recognised before Number applies its range check to
      // the value. Other counts are capped at 1000000000, which fits an int.
      if (o["count"].is_number_integer() && o["count"].get<int64_t>() == kForever) {
        f.count = kForever;
      } else {
        if (!Number(o["count"], where + ".count", 1000000000, n)) return false;
        f.count = static_cast<int>(n);
      }
    }
    if (o.contains("skip")) {
      if (!Number(o["skip"], where + ".skip", 1000000000, n)) return false;
      f.skip = static_cast<int>(n);
    }
    if (o.contains("status")) {
      if (!Number(o["status"], where + ".status", 255, n)) return false;
      f.status = static_cast<uint8_t>(n);
    }
    if (o.contains("info")) {
      if (!Number(o["info"], where + ".info", 255, n)) return false;
      f.info = static_cast<uint8_t>(n);
    }
    if (o.contains("delayMs")) {
      // At most 600000 ms, which is ten minutes.
      if (!Number(o["delayMs"], where + ".delayMs", 600000, n)) return false;
      f.delay_ms = static_cast<int>(n);
    }
    return true;
  }

  // The key list must name every key that the section readers below look up, or a scenario using
  // it is refused here. "comment" is accepted but not read, which leaves room for notes.
  bool Read(const json& root, Scenario& s) {
    if (!CheckKeys(root, "scenario",
                   {"os",
                    "firmware",
                    "typeNumber",
                    "firmwareVersion",
                    "builtIntoDrive",
                    "bareDrive",
                    "state",
                    "project",
                    "bootProject",
                    "downloadedBootProjectName",
                    "flashFiles",
                    "flashSize",
                    "flashWritable",
                    "ranges",
                    "memory",
                    "pendingErrors",
                    "accessError",
                    "segmentSize",
                    "faults",
                    "frameLogLimit",
                    "devices",
                    "comment"})) {
      return false;
    }
    // The chain stops at the first section that fails. The scenario may be partly filled by then;
    // ParseScenario resets it.
    return ReadIdentity(root, s) && ReadFlash(root, s) && ReadMemory(root, s) &&
           ReadBehaviour(root, s);
  }

  // What the PLC says about itself: texts, type, state, project and boot project.
  bool ReadIdentity(const json& root, Scenario& s) {
    uint64_t n = 0;
    if (root.contains("os") && !Text(root["os"], "os", kStatusOsSize - 1, s.os_text)) return false;
    if (root.contains("firmware") &&
        !Text(root["firmware"], "firmware", kStatusFirmwareSize - 1, s.firmware_text)) {
      return false;
    }
    if (root.contains("typeNumber")) {
      if (!Number(root["typeNumber"], "typeNumber", 999999, n)) return false;
      s.type_number = static_cast<uint32_t>(n);
    }
    if (root.contains("firmwareVersion") &&
        !Text(root["firmwareVersion"], "firmwareVersion", 16, s.firmware_version)) {
      return false;
    }
    if (root.contains("builtIntoDrive") &&
        !Bool(root["builtIntoDrive"], "builtIntoDrive", s.built_into_drive)) {
      return false;
    }
    if (root.contains("bareDrive") && !Bool(root["bareDrive"], "bareDrive", s.bare_drive)) {
      return false;
    }
    if (root.contains("state") && !State(root["state"], "state", s.state)) return false;
    if (root.contains("project")) {
      const json& p = root["project"];
      // null means that no project is loaded, whereas an absent key leaves the preset project in
      // place.
      if (p.is_null()) {
        s.project_loaded = false;
        s.project_name.clear();
      } else if (!Text(p, "project", kStatusProjectSize - 1, s.project_name)) {
        return false;
      } else {
        s.project_loaded = true;
      }
    }
    if (root.contains("bootProject")) {
      const json& b = root["bootProject"];
      // null takes the boot project away. Any object, even an empty one, means there is one.
      if (b.is_null()) {
        s.has_boot_project = false;
      } else {
        if (!CheckKeys(b, "bootProject", {"name", "hex", "text", "file", "size"})) return false;
        s.has_boot_project = true;
        if (b.contains("name") &&
            !Text(b["name"], "bootProject.name", kStatusBootSize - 1, s.boot_project_name)) {
          return false;
        }
        // With the name taken out, an empty rest means that no content was given, and the preset
        // content is kept. Otherwise Bytes would refuse an entry that only sets the name.
        json data = b;
        data.erase("name");
        if (!data.empty() && !Bytes(data, "bootProject", s.boot_project)) return false;
      }
    }
    if (root.contains("downloadedBootProjectName") &&
        !Text(root["downloadedBootProjectName"], "downloadedBootProjectName", kStatusBootSize - 1,
              s.downloaded_boot_project_name)) {
      return false;
    }
    return true;
  }

  // The flash memory: its size, whether it takes writes, the files in it.
  bool ReadFlash(const json& root, Scenario& s) {
    uint64_t n = 0;
    // The size is read before the files because their sum is compared with it below, whatever the
    // order of the keys in the JSON.
    if (root.contains("flashSize")) {
      if (!Number(root["flashSize"], "flashSize", 0x7FFFFFFF, n)) return false;
      s.flash_size = static_cast<uint32_t>(n);
    }
    if (root.contains("flashWritable") &&
        !Bool(root["flashWritable"], "flashWritable", s.flash_writable)) {
      return false;
    }
    if (root.contains("flashFiles")) {
      const json& a = root["flashFiles"];
      if (!a.is_array()) return Fail("flashFiles", "must be a list");
      // The flash directory record has 256 entries, one for each file.
      if (a.size() > kDirectoryEntries) return Fail("flashFiles", "more than 256 files");
      std::size_t total = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string where = "flashFiles[" + std::to_string(i) + "]";
        if (!CheckKeys(a[i], where, {"name", "hex", "text", "file", "size"})) return false;
        FlashFile f;
        // A name that is too long or not a text keeps the message from Text; this one is reported
        // when the key is missing.
        if (!a[i].contains("name") ||
            !Text(a[i]["name"], where + ".name", kMaxFileNameLength, f.name)) {
          return Fail(where, "needs a name of 1 to 12 characters");
        }
        if (f.name.empty()) return Fail(where + ".name", "is empty");
        // Compares with the files already taken over, so names in the flash stay unique. Upper and
        // lower case count as different.
        for (const FlashFile& other : s.flash_files) {
          if (other.name == f.name) return Fail(where + ".name", "named twice");
        }
        json data = a[i];
        data.erase("name");
        // Unlike the boot project, a flash file must state its content; an empty one can be given
        // as size 0.
        if (!Bytes(data, where, f.data)) return false;
        total += f.data.size();
        s.flash_files.push_back(std::move(f));
      }
      // Only the file contents count towards the flash size, not the directory. Filling it to the
      // last byte is allowed.
      if (total > s.flash_size) return Fail("flashFiles", "more bytes than flashSize");
    }
    return true;
  }

  // The memory ranges and their content.
  bool ReadMemory(const json& root, Scenario& s) {
    uint64_t n = 0;
    if (root.contains("ranges")) {
      const json& a = root["ranges"];
      if (!a.is_array()) return Fail("ranges", "must be a list");
      // The list replaces the preset ranges rather than adding to them, so an empty list leaves no
      // range at all.
      s.ranges.clear();
      for (std::size_t i = 0; i < a.size(); ++i) {
        MemoryRange r;
        if (!Range(a[i], "ranges[" + std::to_string(i) + "]", r)) return false;
        s.ranges.push_back(r);
      }
    }
    if (root.contains("memory")) {
      const json& a = root["memory"];
      if (!a.is_array()) return Fail("memory", "must be a list");
      for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string where = "memory[" + std::to_string(i) + "]";
        if (!CheckKeys(a[i], where,
                       {"letter", "area", "address", "hex", "text", "string", "file", "size", "u8",
                        "u16", "u32"})) {
          return false;
        }
        MemoryContent m;
        // Letter and area may be left out and then keep the presets of MemoryContent; only the
        // address is required.
        if (a[i].contains("letter") && !Letter(a[i]["letter"], where + ".letter", m.letter)) {
          return false;
        }
        if (a[i].contains("area") && !Area(a[i]["area"], where + ".area", m.area)) return false;
        if (!a[i].contains("address")) return Fail(where, "needs an address");
        if (!Number(a[i]["address"], where + ".address", 0xFFFFFF, n)) return false;
        m.address = static_cast<uint32_t>(n);
        json data = a[i];
        for (const char* k : {"letter", "area", "address"}) data.erase(k);
        if (!Bytes(data, where, m.bytes)) return false;
        // The last byte may lie at 0xFFFFFF: 4 bytes at 0xFFFFFC just fit, 5 do not. Whether the
        // content lies inside one of the ranges is not checked here.
        if (m.address + m.bytes.size() > 0x1000000) return Fail(where, "reaches beyond 0xFFFFFF");
        s.memory.push_back(std::move(m));
      }
    }
    return true;
  }

  // Errors, faults, frame sizes, further devices and the frame log.
  bool ReadBehaviour(const json& root, Scenario& s) {
    uint64_t n = 0;
    if (root.contains("pendingErrors")) {
      const json& a = root["pendingErrors"];
      if (!a.is_array()) return Fail("pendingErrors", "must be a list");
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Each code may use the full 32 bits, and the order of the list is kept.
        if (!Number(a[i], "pendingErrors[" + std::to_string(i) + "]", 0xFFFFFFFF, n)) return false;
        s.pending_errors.push_back(static_cast<uint32_t>(n));
      }
    }
    if (root.contains("accessError")) {
      const json& e = root["accessError"];
      // The three parts are independent, so a scenario can change the code alone and keep the
      // preset status and info.
      if (!CheckKeys(e, "accessError", {"code", "status", "info"})) return false;
      if (e.contains("code")) {
        if (!Number(e["code"], "accessError.code", 0xFFFFFFFF, n)) return false;
        s.access_error_code = static_cast<uint32_t>(n);
      }
      if (e.contains("status")) {
        if (!Number(e["status"], "accessError.status", 255, n)) return false;
        s.access_error_status = static_cast<uint8_t>(n);
      }
      if (e.contains("info")) {
        if (!Number(e["info"], "accessError.info", 255, n)) return false;
        s.access_error_info = static_cast<uint8_t>(n);
      }
    }
    if (root.contains("segmentSize")) {
      if (!Number(root["segmentSize"], "segmentSize", 256, n)) return false;
      // Together with the limit above this allows 5 to 256.
      if (n < 5) return Fail("segmentSize", "must be at least 5");
      s.segment_size = n;
    }
    if (root.contains("faults")) {
      const json& a = root["faults"];
      if (!a.is_array()) return Fail("faults", "must be a list");
      for (std::size_t i = 0; i < a.size(); ++i) {
        Fault f;
        if (!FaultRule(a[i], "faults[" + std::to_string(i) + "]", f)) return false;
        s.faults.push_back(f);
      }
    }
    if (root.contains("devices")) {
      const json& a = root["devices"];
      if (!a.is_array()) return Fail("devices", "must be a list");
      for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string where = "devices[" + std::to_string(i) + "]";
        // Only the type is checked here. The other keys differ by device, so CheckKeys is not
        // used.
        if (!a[i].is_object()) return Fail(where, "must be an object");
        std::string type;
        if (!a[i].contains("type") || !Text(a[i]["type"], where + ".type", 64, type)) {
          return Fail(where, "needs a type");
        }
        std::string why;
        // The device gets its whole object as JSON text, type included, and reads its own settings
        // from it. A null result means it was refused, and the reason is reported under this
        // entry's path.
        std::shared_ptr<Device> d = MakeDevice(type, a[i].dump(), why);
        if (!d) return Fail(where, why);
        s.devices.push_back(std::move(d));
      }
    }
    if (root.contains("frameLogLimit")) {
      if (!Number(root["frameLogLimit"], "frameLogLimit", 100000000, n)) return false;
      s.frame_log_limit = n;
    }
    return true;
  }

 private:
  // The directory that relative "file" paths start from.
  std::filesystem::path base_;
  // Empty as long as nothing has failed; ok() relies on that.
  std::string error_;
  // Bytes loaded so far by all calls of Bytes, held against the limit for the whole scenario.
  std::size_t total_bytes_ = 0;
};

}  // namespace

ScenarioResult ParseScenario(const std::string& json_text, const std::filesystem::path& base_dir) {
  ScenarioResult result;
  // With exceptions switched off, parse returns a discarded value for bad JSON. Valid JSON that is
  // not an object gets past this and is refused by CheckKeys.
  const json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) {
    result.error = "scenario: not valid JSON";
    return result;
  }
  Reader reader(base_dir);
  if (!reader.Read(root, result.scenario)) {
    result.error = reader.error();
    // Throws away what was read before the problem, so a failed result holds a default scenario
    // and not a half-filled one.
    result.scenario = Scenario{};
    return result;
  }
  result.ok = true;
  return result;
}

// Relative paths inside the scenario count from the scenario file's own directory, so the file and
// its data can be moved together.
ScenarioResult LoadScenarioFile(const std::filesystem::path& path) {
  ScenarioResult result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "cannot open scenario " + path.string();
    return result;
  }
  std::ostringstream text;
  // An empty file yields an empty text, which is then reported as invalid JSON and not as a read
  // error.
  text << in.rdbuf();
  if (in.bad()) {
    result.error = "error reading scenario " + path.string();
    return result;
  }
  result = ParseScenario(text.str(), path.parent_path());
  // Puts the file in front of the key path, as in "a.json: flashFiles[2].name: named twice".
  if (!result.ok) result.error = path.string() + ": " + result.error;
  return result;
}

}  // namespace tarvo::sim
