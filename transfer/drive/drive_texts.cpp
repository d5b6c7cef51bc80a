#include "transfer/drive/drive_texts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "transfer/common/text.h"
#include "zeldra/input_file.h"
#include "zeldra/params/drive_para_def.h"

namespace transfer {

// Models ----------------------------------------------------------------------------------------

const DriveModel* FindDriveModel(unsigned controllerType, unsigned firmwareId) {
  struct Entry {
    unsigned type;
    int id;  // -1 any
    DriveModel model;
  };
  static const Entry kModels[] = {
      {1, 1283, {"TarvoR7", "TarvoR7"}},
      {2, 1325, {"TarvoR7", "TarvoR7"}},
      {3, 1392, {"TarvoR7", "TarvoR7"}},
      {3, 1325, {"TarvoR5", "TarvoR5"}},
      {4100, -1, {"TarvoR3", "TarvoR3"}},
      {3000, 1363, {"TarvoM6", "TarvoM6 (CANopen)"}},
      {3000, 1460, {"TarvoM6", "TarvoM6 (EtherCAT)"}},
      {2000, 1372, {"TarvoS2", "TarvoS2"}},
  };
  // The first matching row wins, so a row with id -1 must stand after rows of the same type that
  // name an identifier. Type 3 shows why both numbers count: 1392 gives TarvoR7, 1325 gives
  // TarvoR5. The returned pointer stays valid because the table is static.
  for (const Entry& e : kModels) {
    if (e.type == controllerType && (e.id < 0 || static_cast<unsigned>(e.id) == firmwareId)) {
      return &e.model;
    }
  }
  return nullptr;
}

// The parameters stand in a different order than in DriveSummary. All are unsigned, so the
// compiler does not notice swapped arguments.
std::string LongDriveDescription(unsigned firmwareVersion, unsigned firmwareId,
                                 unsigned controllerType, unsigned firmwareType,
                                 unsigned tableVersion) {
  const DriveModel* model = FindDriveModel(controllerType, firmwareId);
  if (model == nullptr) return kNoTarvoDrive;
  std::string text =
      std::string("Drive controller:") + " " + model->name + (controllerType == 1 ? " " : "  ");
  if (firmwareType != 0) text += std::string("Firmware type") + Printf(": %d  ", firmwareType);
  // Integer division splits the hundredths, and %02d keeps the leading zero: 308 gives 3 and 8,
  // printed as "3.08".
  text += std::string("  Firmware version") +
          Printf(": %d.%02d  ", firmwareVersion / 100, firmwareVersion % 100);
  text += std::string("  ") + "Parameter table" + Printf(": %d", tableVersion);
  return text;
}

std::string ShortDriveDescription(unsigned controllerType, unsigned firmwareId) {
  const DriveModel* model = FindDriveModel(controllerType, firmwareId);
  if (model == nullptr) return kNoTarvoDrive;
  return std::string("Drive:  ") + model->shortName;
}

std::string DriveSummary(unsigned controllerType, unsigned firmwareType, unsigned firmwareId,
                         unsigned firmwareVersion, unsigned tableVersion) {
  return std::string("Drive controller: ") +
         Printf("LC-Typ=%u SW-Typ=%u SW-ID=%u SW-Ver=%.2f PT-Ver=%u ", controllerType, firmwareType,
                firmwareId, firmwareVersion / 100.0, tableVersion);
}

// Header check ------------------------------------------------------------------------------------

bool ReadTpxHeader(const std::string& path, unsigned& controllerType, unsigned& tableVersion) {
  if (!zeldra::CheckInputFile(path, zeldra::InputKind::kDefinition)) return false;
  // The reader's own reading: a file is taken for a drive only when it loads as the page's
  // transfers will load it.
  zeldra::CDriveParaDef def;
  if (!def.ReadDefFile(path.c_str())) return false;
  controllerType = def.controllerType;
  tableVersion = def.paramTableVersion;
  return true;
}

int CheckTpxHeader(const std::string& path, unsigned controllerType, unsigned tableVersion) {
  unsigned type = 0, version = 0;
  if (!ReadTpxHeader(path, type, version)) return kTpxOtherType;
  // The type is compared first, so kTpxOtherVersion implies that the type matched.
  if (type != controllerType) return kTpxOtherType;
  if (version != tableVersion) return kTpxOtherVersion;
  return kTpxFits;
}

std::string FindTpxInFolder(const std::string& folder, unsigned controllerType,
                            unsigned tableVersion) {
  std::string name = folder;
  while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  // The loop above leaves one character standing, so a root given as a backslash arrives here and
  // becomes "/".
  if (name == "\\") name = "/";
  if (name.empty()) return {};
  std::error_code ec;
  if (!std::filesystem::is_directory(name, ec)) return {};
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(name, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The size test skips a file called just ".tpx" and keeps substr in range.
    if (file.size() > 4 && EqualsNoCase(file.substr(file.size() - 4), ".tpx"))
      names.push_back(file);
  }
  // Directory iteration has no defined order; sorting makes the "first" file repeatable. Capitals
  // sort before small letters, so "B.tpx" is tried before "a.tpx".
  std::sort(names.begin(), names.end());
  const std::string prefix = name.back() == '/' ? name : name + "/";
  for (const std::string& file : names) {
    if (CheckTpxHeader(prefix + file, controllerType, tableVersion) == kTpxFits)
      return prefix + file;
  }
  return {};
}

// Options and limits
// --------------------------------------------------------------------------------

unsigned long DownloadOptions(const CGlobalSettings& s, bool loadDefaults, bool keepDataSets) {
  unsigned long o = 0;
  if (s.AllowDownloadDifferentTPX) o |= UPDOWN_OPT_ACCEPT_FILE_VERSION;
  // The "WithoutDefaults" setting includes the permission itself, so it works without the plain
  // setting. The same holds for the drive upgrade pair below.
  if (s.AllowDownloadDifferentTPXWithoutDefaults) {
    o |= UPDOWN_OPT_ACCEPT_FILE_VERSION | UPDOWN_OPT_NO_DEFAULTS_FILE;
  }
  if (s.AllowDriveUpgrade) o |= UPDOWN_OPT_ACCEPT_DRIVE_VERSION;
  if (s.AllowDriveUpgradeWithoutDefaults) {
    o |= UPDOWN_OPT_ACCEPT_DRIVE_VERSION | UPDOWN_OPT_NO_DEFAULTS_DRIVE;
  }
  if (loadDefaults) o |= UPDOWN_OPT_LOAD_DEFAULTS;
  if (keepDataSets) o |= UPDOWN_OPT_ACTIVE_DATA_SETS;
  return o;
}

unsigned long UploadOptions(const CGlobalSettings& s) {
  unsigned long o = 0;
  if (s.TpdUploadOption1) o |= UPDOWN_OPT_ACTIVE_DATA_SETS;
  if (s.AllowDriveUpgrade) o |= UPDOWN_OPT_ACCEPT_DRIVE_VERSION;
  if (s.AllowDriveUpgradeWithoutDefaults) {
    o |= UPDOWN_OPT_ACCEPT_DRIVE_VERSION | UPDOWN_OPT_NO_DEFAULTS_DRIVE;
  }
  return o;
}

unsigned long EepromOptions(const CGlobalSettings& s) {
  return s.AllowDriveUpgrade ? static_cast<unsigned long>(UPDOWN_OPT_ACCEPT_DRIVE_VERSION) : 0ul;
}

DriveLimits DriveLimitsOf(const CGlobalSettings& s) {
  // Only the EEPROM save has a default of its own; the other three go to CUpDown as they
  // stand, which raises 0 to the lower bound of each range (5, 30 and 10 seconds).
  return DriveLimits{s.TimeOutResetDataSetCommand, s.TimeOutCreateDataset, s.TimeOutLoadDefaults,
                     s.TimeOutSaveDriveParameter > 0 ? s.TimeOutSaveDriveParameter : 90};
}

void ApplyLimits(const DriveLimits& limits, CUpDown& updown) {
  updown.resetCommandTimeout = limits.resetCommandTimeout;
  updown.dataSetDoneTimeout = limits.dataSetDoneTimeout;
  updown.defaultsDoneTimeout = limits.defaultsDoneTimeout;
  updown.eepromDoneTimeout = limits.eepromDoneTimeout;
}

// Result texts ------------------------------------------------------------------------------------

namespace {
struct CodeText {
  int code;
  const char* text;
};
// An unlisted code gives an empty string, not null, so callers can append the result directly.
// Each operation has its own table because codes differ in meaning: 12 is a status read error in a
// download but a failed save command in an EEPROM save.
const char* Lookup(const CodeText* table, size_t n, int code) {
  for (size_t i = 0; i < n; ++i) {
    if (table[i].code == code) return table[i].text;
  }
  return "";
}
}  // namespace

const char* DownloadResultDetail(int result, bool list) {
  static const CodeText kTable[] = {
      {-8, "The device failed while loading defaults."},
      {-7, "Wrong TPX file for this device."},
      {-6, "Wrong TPX file for this device."},
      {-5, "Type mismatch between TPX file and TPD data file."},
      {-3, "Type mismatch between TPX file and TPD data file."},
      {-2, "Unable to read data file (TPD file)."},
      {-1, "Unable to read parameter definition file (TPX file)."},
      {10, "Wrong TPX file. Important state parameter missing."},
      {11, "Error writing to drive."},
      {12, "Error reading drive status."},
      {13, "Error reading drive status."},
      {14, "Drive is activ."},
      {15, "Error creating data set in drive."},
      {16, "Not all parameters written."},
  };
  if (list && (result == -8 || result == 15)) return "";
  return Lookup(kTable, std::size(kTable), result);
}

std::string DownloadFailure(const std::string& head, int result, bool list, const CUpDown& updown) {
  std::string text = head + DownloadResultDetail(result, list);
  const std::string what = updown.DownloadFailureText();
  if (!what.empty()) text += "\n" + what;
  return text;
}

const char* EepromResultDetail(int result) {
  static const CodeText kTable[] = {
      {-27, "Timeout saving."},
      {-25, "Timeout start saving."},
      {-26, "Internal error."},
      {-1, "Unable to read parameter definition file (TPX file)."},
      {-6, "Wrong TPX file for this device."},
      {-7, "Wrong TPX file for this device."},
      {10, "Wrong TPX file. Necessary state parameter missing."},
      {11, "Error writing save command 1 to drive."},
      {12, "Error writing save command 2 to drive."},
  };
  return Lookup(kTable, std::size(kTable), result);
}

const char* UploadResultDetail(int result) {
  static const CodeText kTable[] = {
      {-7, "wrong TPX file"},
      {-6, "wrong TPX file"},
      {-2, "Unable to create data file"},
      {-1, "Unable to read parameter definition file (TPX file)."},
  };
  return Lookup(kTable, std::size(kTable), result);
}

const char* AccessErrorText(uint32_t errorWord) {
  static const struct {
    uint32_t bit;
    const char* text;
  } kBits[] = {
      {0x100, "error 40: Value less than minimal value."},
      {0x200, "error 41: Value greater than maximal value."},
      {0x400, "error 42: Parameter is readonly."},
      {0x800, "error 43: Parameter not writeable in this operation mode."},
      {0x1000, "error 44: Invalid Value."},
  };
  // The rows run from the lowest bit up, so 0x300 gives the text of error 40. Bits outside the
  // table are ignored.
  for (const auto& b : kBits) {
    if (errorWord & b.bit) return b.text;
  }
  return "";
}

// Secrets from the environment ------------------------------------------------------------------

bool ParseHexWord(const std::string& text, unsigned long& value) {
  // strtoul itself would skip leading blanks and accept a sign, turning "-1" into a huge number,
  // so these are refused beforehand.
  if (text.empty() || text[0] == '-' || text[0] == '+' || IsSpace(text[0])) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // The end pointer catches trailing characters, as in "80g". errno reports overflow of unsigned
  // long; the explicit limit is needed where that type has 64 bits.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
  value = v;
  return true;
}

bool ConfigureSecrets(const CGlobalSettings& s, CUpDown& updown, std::string& bad) {
  struct Source {
    const char* variable;
    const char* key;
    const std::string& setting;
  };
  const Source kSources[] = {
      {"TARVO_WRITE_ENABLE_WORD", "DriveWriteEnableWord", s.DriveWriteEnableWord},
      {"TARVO_UNLOCK_VALUE", "DriveUnlockValue", s.DriveUnlockValue}};
  unsigned long values[2] = {};
  bool set[2] = {};
  for (int i = 0; i < 2; ++i) {
    const char* text = std::getenv(kSources[i].variable);
    const char* name = kSources[i].variable;
    if (text == nullptr) {
      if (kSources[i].setting.empty()) continue;
      text = kSources[i].setting.c_str();
      name = kSources[i].key;
    }
    if (!ParseHexWord(text, values[i])) {
      bad = name;
      return false;
    }
    set[i] = true;
  }
  if (set[0]) updown.SetWriteEnableWord(static_cast<uint32_t>(values[0]));
  if (set[1]) updown.SetUnlockValue(static_cast<uint32_t>(values[1]));
  return true;
}

}  // namespace transfer
