// tarvoctl tpx / tpd: print what the parameter file readers understood, for technicians and
// scripts. One TAB between fields.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "input_files.h"
#include "output.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"

namespace {

// Loads a definition or data file through the library's reader and prints either one looked-up
// entry or a head followed by all entries. ParseOptions turns the words into Options for both
// commands, and RunTpx and RunTpd then check the file, read it and choose between lookup and
// listing. Each result leaves as tab-separated text or as the shared JSON document. The Print and
// Json helpers for the same type carry the same fields, so a change to one belongs in the other
// too.
constexpr int kExitOk = 0;
// Kept apart from kExitRefused, so a script can tell a missing entry from bad words or an
// unreadable file.
constexpr int kExitNotFound = 1;
constexpr int kExitRefused = 2;

// key and number are optional, so that 0 remains a value one can look up. dataSet is -1 when --ds
// is absent and goes to the lookup calls like that.
struct Options {
  std::string file;
  std::optional<long> key;
  std::optional<long> number;
  long dataSet = -1;
  long index = 0;
};

// Base 0 lets the prefix choose the notation: "10" gives 10, "0x10" gives 16 and "010" gives 8.
// value may have been overwritten even when the result is false.
bool ParseNumber(const std::string& text, long& value) {
  // strtol would leave end on the terminating zero of an empty text, and the last check would then
  // take it for the number 0.
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0';
}

// FILE and the options --key, --number, --ds, --index; false (message shown) on bad words.
bool ParseOptions(const char* command, const std::vector<std::string>& args, bool withNumber,
                  bool withIndex, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option the command does not support counts as unknown here: tpx passes withIndex as false
    // and tpd passes withNumber as false.
    const bool known = a == "--key" || a == "--ds" || (withNumber && a == "--number") ||
                       (withIndex && a == "--index");
    if (known) {
      long value = 0;
      // The next word is taken as the number whatever it starts with, so "--ds -1" works although
      // -1 looks like an option.
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], value)) {
        std::fprintf(stderr, "tarvoctl %s: %s needs a number\n", command, a.c_str());
        return false;
      }
      ++i;
      // Each option overwrites its earlier value, so the last of several counts.
      if (a == "--key") options.key = value;
      if (a == "--number") options.number = value;
      if (a == "--ds") options.dataSet = value;
      if (a == "--index") options.index = value;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "tarvoctl %s: unknown option %s\n", command, a.c_str());
      return false;
    } else if (options.file.empty()) {
      // A lone "-" also arrives here, since the option test asks for more than one character.
      options.file = a;
    } else {
      std::fprintf(stderr, "tarvoctl %s: more than one file\n", command);
      return false;
    }
  }
  if (options.file.empty()) {
    std::fprintf(stderr, "tarvoctl %s: no file given\n", command);
    return false;
  }
  // RunTpx would silently prefer the key if both were set, so the pair is refused here.
  if (options.key && options.number) {
    std::fprintf(stderr, "tarvoctl %s: --key and --number exclude each other\n", command);
    return false;
  }
  return true;
}

nlohmann::json EntryJson(unsigned index, const zeldra::CDriveParameterEntry& p) {
  return {{"index", index},
          {"number", p.number},
          {"key", p.key},
          {"data_set", p.dataSet},
          {"type", zeldra::CDriveParameter::GetDataTypeString(p.dataType)},
          {"array_length", p.arrayLength},
          {"address", p.address},
          {"flags", p.flags},
          {"name", p.name},
          {"unit", p.unit},
          {"low_limit", p.lowLimit},
          {"high_limit", p.highLimit},
          {"default", p.defaultValue},
          {"description", p.description}};
}

// key_word is a plain number here and hexadecimal in PrintValue. The value itself stays text in
// both.
nlohmann::json ValueJson(const zeldra::CDriveParameterValue& v) {
  return {{"key_word", v.keyWord},
          {"number", v.number},
          {"array_index", v.arrayIndex},
          {"name", v.name},
          {"value", v.valueText}};
}

// "not found" as the text output says it, or as the error of the JSON document.
int NotFound() {
  // The exit code is returned so that callers can leave with it directly. In JSON mode nothing
  // goes to standard output here; the error is recorded for the document instead.
  if (tarvoctl::JsonOutput()) {
    tarvoctl::RecordError(kExitNotFound, "not found");
  } else {
    std::printf("not found\n");
  }
  return kExitNotFound;
}

// "tarvoctl COMMAND: FILE: line N: REASON" for a file the reader refused.
int Refused(const char* command, const std::string& file, const zeldra::ReadRefusal& refusal) {
  const std::string text = tarvoctl::TerminalText(file + ": " + refusal.Describe());
  if (tarvoctl::JsonOutput()) tarvoctl::RecordError(kExitRefused, text);
  std::fprintf(stderr, "tarvoctl %s: %s\n", command, text.c_str());
  return kExitRefused;
}

void PrintEntry(unsigned index, const zeldra::CDriveParameterEntry& p) {
  using tarvoctl::TerminalText;
  std::printf("%u\t%u\t%u\t%d\t%s\t%u\t0x%08X\t0x%08X\t%s\t%s\t%s\t%s\t%s\t%s\n", index, p.number,
              p.key, p.dataSet, zeldra::CDriveParameter::GetDataTypeString(p.dataType),
              p.arrayLength, p.address, p.flags, TerminalText(p.name).c_str(),
              TerminalText(p.unit).c_str(), TerminalText(p.lowLimit).c_str(),
              TerminalText(p.highLimit).c_str(), TerminalText(p.defaultValue).c_str(),
              TerminalText(p.description).c_str());
}

int RunTpx(const std::vector<std::string>& args, const std::string&) {
  Options options;
  if (!ParseOptions("tpx", args, true, false, options)) return kExitRefused;
  if (!tarvoctl::CheckInputFile(options.file, tarvoctl::InputKind::kDefinition)) {
    return kExitRefused;
  }
  zeldra::CDriveParaDef table;
  if (!table.ReadDefFile(options.file.c_str()))
    return Refused("tpx", options.file, table.Refusal());
  const int style = zeldra::CDriveParaDef::GetDefFileStyle(options.file.c_str());
  if (style == zeldra::DEF_FILE_STYLE_ERROR) return kExitRefused;
  if (options.key || options.number) {
    const auto ds = static_cast<int>(options.dataSet);
    unsigned index = 0;
    const bool found = options.key
                           ? table.GetLfdNrByKey(static_cast<unsigned>(*options.key), ds, index)
                           : table.GetLfdNrByPID(static_cast<unsigned>(*options.number), ds, index);
    const zeldra::CDriveParameterEntry* p = found ? table.ParameterAt(index) : nullptr;
    if (p == nullptr) return NotFound();
    if (tarvoctl::JsonOutput()) {
      tarvoctl::Json() = {{"parameter", EntryJson(index, *p)}};
      return kExitOk;
    }
    PrintEntry(index, *p);
    return kExitOk;
  }
  if (tarvoctl::JsonOutput()) {
    nlohmann::json entries = nlohmann::json::array();
    for (unsigned i = 0; const zeldra::CDriveParameterEntry* p = table.ParameterAt(i); ++i) {
      entries.push_back(EntryJson(i, *p));
    }
    tarvoctl::Json() = {{"style", style},
                        {"param_table_version", table.paramTableVersion},
                        {"controller_type", table.controllerType},
                        {"firmware_version", table.firmwareVersion},
                        {"download_flag_used", table.downloadFlagUsed},
                        {"data_set_mask", table.dataSetMask},
                        {"count", table.GetParameterCount()},
                        {"parameters", entries}};
    return kExitOk;
  }
  std::printf(
      "style=%d paramTableVersion=%u controllerType=%u firmwareVersion=%s downloadFlagUsed=%d "
      "dataSetMask=0x%04X count=%u\n",
      style, table.paramTableVersion, table.controllerType,
      tarvoctl::TerminalText(table.firmwareVersion).c_str(), table.downloadFlagUsed ? 1 : 0,
      static_cast<unsigned>(table.dataSetMask), table.GetParameterCount());
  for (unsigned i = 0; const zeldra::CDriveParameterEntry* p = table.ParameterAt(i); ++i) {
    PrintEntry(i, *p);
  }
  return kExitOk;
}

void PrintValue(const zeldra::CDriveParameterValue& v) {
  std::printf("0x%08X\t%u\t%u\t%s\t%s\n", v.keyWord, v.number, v.arrayIndex,
              tarvoctl::TerminalText(v.name).c_str(), tarvoctl::TerminalText(v.valueText).c_str());
}

int RunTpd(const std::vector<std::string>& args, const std::string&) {
  Options options;
  if (!ParseOptions("tpd", args, false, true, options)) return kExitRefused;
  if (!tarvoctl::CheckInputFile(options.file, tarvoctl::InputKind::kParameterData)) {
    return kExitRefused;
  }
  zeldra::CDriveParameterValueList list;
  if (list.FillFromTPD(options.file.c_str()) != zeldra::TPD_READ_OK) {
    return Refused("tpd", options.file, list.Refusal());
  }
  if (options.key) {
    zeldra::CDriveParameterValue v;
    if (!list.FindParameterValueByKey(v, static_cast<unsigned>(*options.key),
                                      static_cast<int>(options.dataSet),
                                      static_cast<unsigned>(options.index))) {
      return NotFound();
    }
    if (tarvoctl::JsonOutput()) {
      tarvoctl::Json() = {{"value", ValueJson(v)}};
      return kExitOk;
    }
    PrintValue(v);
    return kExitOk;
  }
  if (tarvoctl::JsonOutput()) {
    nlohmann::json values = nlohmann::json::array();
    for (std::size_t i = 0; const zeldra::CDriveParameterValue* v = list.ValueAt(i); ++i) {
      values.push_back(ValueJson(*v));
    }
    tarvoctl::Json() = {{"type_text", list.typeText},
                        {"version_text", list.versionText},
                        {"controller_type_text", list.controllerTypeText},
                        {"firmware_text", list.firmwareText},
                        {"data_set_mask", list.dataSetMask},
                        {"count", list.GetCount()},
                        {"values", values}};
    return kExitOk;
  }
  std::printf(
      "typeText=%s\tversionText=%s\tcontrollerTypeText=%s\tfirmwareText=%s\t"
      "dataSetMask=0x%04X\tcount=%u\n",
      tarvoctl::TerminalText(list.typeText).c_str(),
      tarvoctl::TerminalText(list.versionText).c_str(),
      tarvoctl::TerminalText(list.controllerTypeText).c_str(),
      tarvoctl::TerminalText(list.firmwareText).c_str(), static_cast<unsigned>(list.dataSetMask),
      list.GetCount());
  for (std::size_t i = 0; const zeldra::CDriveParameterValue* v = list.ValueAt(i); ++i) {
    PrintValue(*v);
  }
  return kExitOk;
}

// The options named in these usage texts have to match the two flags that RunTpx and RunTpd pass
// to ParseOptions.
tarvoctl::Registrar tpx({"tpx", "tpx FILE [--key K --ds D | --number P --ds D]",
                         "print what the definition reader understood", RunTpx});
tarvoctl::Registrar tpd({"tpd", "tpd FILE [--key K --ds D --index I]",
                         "print what the data file reader understood", RunTpd});

}  // namespace
