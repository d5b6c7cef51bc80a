#pragma once

#include "transfer/common/text.h"

// The drive part shared by the page, the connection, the transfer list and tarvoctl: the model
// table and both drive descriptions, the header check of a definition file and the folder
// search, the options and limits the page passes to CUpDown, and the result texts.

#include <cstdint>
#include <string>

#include "transfer/settings/global_settings.h"
#include "zeldra/updown/up_down.h"

namespace transfer {

// The model of a drive, by controller type and firmware identifier.
struct DriveModel {
  const char* name;       // "TarvoR7"
  const char* shortName;  // "TarvoM6 (CANopen)"; the name where there is no own short form
};
// nullptr for a combination that names no model.
const DriveModel* FindDriveModel(unsigned controllerType, unsigned firmwareId);

inline constexpr const char* kNoTarvoDrive = "-- No drive controller Tarvo --";
// "Drive controller: TarvoR7  Firmware type: 1    Firmware version: 3.08    Parameter table: 12"
std::string LongDriveDescription(unsigned firmwareVersion, unsigned firmwareId,
                                 unsigned controllerType, unsigned firmwareType,
                                 unsigned tableVersion);
// "Drive:  TarvoM6 (CANopen)"
std::string ShortDriveDescription(unsigned controllerType, unsigned firmwareId);

// The drive summary of a connection:
// "Drive controller: LC-Typ=3 SW-Typ=1 SW-ID=1392 SW-Ver=3.08 PT-Ver=12 ".
std::string DriveSummary(unsigned controllerType, unsigned firmwareType, unsigned firmwareId,
                         unsigned firmwareVersion, unsigned tableVersion);

// Header check of a definition file: 0 when it names both the controller type and the table
// version, 1 when its controller type differs, 2 when only its table version differs.
enum : int { kTpxFits = 0, kTpxOtherType = 1, kTpxOtherVersion = 2 };
// The file's controller type and table version as the definition reader reads them (so a file
// that fits also loads); false when the file cannot be opened or read as a definition file.
bool ReadTpxHeader(const std::string& path, unsigned& controllerType, unsigned& tableVersion);
// A file that cannot be opened or read counts as not fitting (kTpxOtherType).
int CheckTpxHeader(const std::string& path, unsigned controllerType, unsigned tableVersion);
// The first "*.tpx" file (any case) of the folder, in byte order of the names, whose header
// check gives 0; empty when none fits or the folder is missing. Trailing separators of the
// folder name are ignored (a lone "/" stays).
std::string FindTpxInFolder(const std::string& folder, unsigned controllerType,
                            unsigned tableVersion);

// Options and limits the page passes ------------------------------------------------------------
unsigned long DownloadOptions(const CGlobalSettings& s, bool loadDefaults, bool keepDataSets);
unsigned long UploadOptions(const CGlobalSettings& s);
// 0x800 with AllowDriveUpgrade: the EEPROM save's option.
unsigned long EepromOptions(const CGlobalSettings& s);
// The waits of a download and the EEPROM save. The reset, data-set and defaults settings are
// passed as they stand (CUpDown clamps them: 0 gives 5, 30 and 10 s); an EEPROM save setting of
// 0 or less gives 90 s.
struct DriveLimits {
  int32_t resetCommandTimeout;
  int32_t dataSetDoneTimeout;
  int32_t defaultsDoneTimeout;
  int32_t eepromDoneTimeout;
};
DriveLimits DriveLimitsOf(const CGlobalSettings& s);
void ApplyLimits(const DriveLimits& limits, CUpDown& updown);

// Result texts
// ------------------------------------------------------------------------------------- The detail
// text of a download result; empty for none. `list` drops -8 and 15.
const char* DownloadResultDetail(int result, bool list);
// The whole result text of a download that did not give 0 or 1: `head` (the "not ok" line with
// the result code), the detail text and what the download could not write (the parameter of a
// failed write, the keys it passed over).
std::string DownloadFailure(const std::string& head, int result, bool list, const CUpDown& updown);
// The detail text of an EEPROM save result; empty for none.
const char* EepromResultDetail(int result);
// The detail text of an upload result; empty for none.
const char* UploadResultDetail(int result);
// The first error text of the access error word; empty for none.
const char* AccessErrorText(uint32_t errorWord);

// The write-enable word and unlock value (hexadecimal): the settings DriveWriteEnableWord and
// DriveUnlockValue, each overridden by the environment (TARVO_WRITE_ENABLE_WORD,
// TARVO_UNLOCK_VALUE) when set there. false and the key's or variable's name (never the value)
// in `bad` when one is set to something else; the operation must then not run.
bool ConfigureSecrets(const CGlobalSettings& s, CUpDown& updown, std::string& bad);
// A hexadecimal number ("800", "0x800", at most 32 bits); false when the text is not one.
bool ParseHexWord(const std::string& text, unsigned long& value);

}  // namespace transfer
