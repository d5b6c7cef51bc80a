#pragma once

// Helpers shared by the CUpDown operations: progress steps, parameter access by definition,
// read lists of keys, the drive check against a definition file, value texts and the waits.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zeldra/format.h"
#include "zeldra/params/drive_parameter.h"
#include "zeldra/updown/up_down.h"

namespace zeldra::updown {

using zeldra::Format;  // the library's printf into a string

// Keys the transfer itself reads or writes (all without data set unless a phase says so).
namespace key {
// Controller type 2000: the drive's status word; never written from a file.
inline constexpr unsigned kType2000Status = 1;
// Controller type 2000: bit 0 set refuses the download.
inline constexpr unsigned kType2000DownloadLock = 4;
// Controller type 2000: a word the download never writes from a file.
inline constexpr unsigned kType2000NotFromFile = 6;
// The drive command word (EEPROM save, defaults, data-set commands); never from a file.
inline constexpr unsigned kCommandWord = 74;
// The command status: 1 while the drive works, then the command's final status.
inline constexpr unsigned kCommandStatus = 75;
// The drive's status word, read with the lock status; never written from a file.
inline constexpr unsigned kDriveStatus = 86;
// The drive's lock status: bit 2 set refuses downloads and unlinking.
inline constexpr unsigned kLockStatus = 87;
// Controller type 2000: command word of the 6xxx.xx parameters ("save", "load").
inline constexpr unsigned kType2000Command6xxx = 161;
// Controller type 2000: command word of the 3xxx.xx parameters ("save", "load").
inline constexpr unsigned kType2000Command3xxx = 162;
// Controller type 2000: takes the write-enable word before keys 166 to 169, and 0 at the end.
inline constexpr unsigned kType2000WriteEnable = 165;
// Controller type 2000: the first and last key writable only after the write-enable word.
inline constexpr unsigned kType2000FirstEnabled = 166;
inline constexpr unsigned kType2000LastEnabled = 169;
// The drive's parameter-access error word (error bits kAccessErrorBits).
inline constexpr unsigned kAccessErrorWord = 171;
// P0093: bit 4 is held cleared while a download writes (file with key 1297), set at the end.
inline constexpr unsigned kP0093HeldBit4 = 201;
// Controller type 2000: takes "load" after key 166 was written.
inline constexpr unsigned kType2000LoadAfterEnabled = 246;
// Controller type 2000: command word of the 1xxx.xx parameters ("load").
inline constexpr unsigned kType2000Command1xxx = 247;
// P1196, per data set: the low end of a range the download opens (0) before writing.
inline constexpr unsigned kRangeLow = 291;
// P1197, per data set: the high end of that range, opened to 0xFFFFFFFF.
inline constexpr unsigned kRangeHigh = 292;
// P1200, per data set: the range's selector; a different one in the file opens the range.
inline constexpr unsigned kRangeSelector = 295;
// The number of the active data set (1 to 8).
inline constexpr unsigned kActiveDataSet = 510;
// The data set number argument of a data-set command.
inline constexpr unsigned kDataSetArgument = 538;
// Read along with the command word and status during a command; its value is not used.
inline constexpr unsigned kCommandCompanion = 540;
// Bit mask of the data sets in the drive (bit n-1 = data set n); in a file: those to download.
inline constexpr unsigned kDataSetMask = 554;
// The number of the parameter whose write the drive refused; the error bits acknowledge it.
inline constexpr unsigned kRefusedParameter = 589;
// Types 1, 2, 3 and 3000: written only after the unlock value went to its offset.
inline constexpr unsigned kUnlockProtected = 706;
// Autotuning state (data set 0): bits 0 to 2 set after a download raise the warning.
inline constexpr unsigned kAutotuningState = 848;
// P2053 (types 3 and 3000): written after every other value of a download.
inline constexpr unsigned kP2053WrittenLast = 1191;
// Its presence in a file switches the P0093 handling of a download on.
inline constexpr unsigned kP0093Switch = 1297;
// P2087: bit 0 is held cleared while a download writes, restored at the end.
inline constexpr unsigned kP2087HeldBit0 = 10122;
}  // namespace key

// A run of keys `first` to `last`, without data set or (inDataSet) in the data set the
// operation works on.
struct KeyRun {
  unsigned first;
  unsigned last;
  bool inDataSet;
};

// Drive commands of key 74 and their success rule.
inline constexpr uint32_t kCmdSave = 1;
inline constexpr uint32_t kCmdDefaults = 5;
inline constexpr uint32_t kCmdCreateDataSet = 6;
inline constexpr uint32_t kCmdRemoveDataSet = 7;
inline constexpr uint32_t kStatusBusy = 1;
bool CommandSucceeded(uint32_t command, uint32_t status);

// Controller type 2000 command words ("save", "load" in memory order).
inline constexpr uint32_t kWordSave = 0x65766173;
inline constexpr uint32_t kWordLoad = 0x64616F6C;
inline constexpr unsigned kCommandWordSize = 4;

inline constexpr int kProgressSteps = 32;
inline constexpr uint32_t kAccessErrorBits = 0x1F00;
inline constexpr uint32_t kAutotuningBits = 0x7;
inline constexpr unsigned kStringReadSize = 85;
inline constexpr std::size_t kStringWriteChars = 80;
inline constexpr int kBatchSize = 16;
inline constexpr int kPollMs = 20;

// Controller types with their own paths.
inline constexpr uint32_t kControllerType2000 = 2000;

// The limits of the waits, clamped to their ranges.
int ClampTimeout(int32_t value, int low, int high);

// The step counter of one operation and its reports.
class Steps {
 public:
  explicit Steps(CUpDown::CUpDownProgressCallback* callback) : callback_(callback) {}
  // Reports the next step; false when the callback asks to stop.
  bool Report(const char* text);
  bool Report(const std::string& text) { return Report(text.c_str()); }

 private:
  CUpDown::CUpDownProgressCallback* callback_;
  int count_ = 0;
};

// A PLC variable for a parameter at `offset`.
CPcos::StructParamDef VariableOf(const CDriveParameter& p, uint32_t offset);
inline uint32_t OffsetOf(const CDriveParameter& p) { return p.address & 0xFFFFFFu; }
// Whether element `index` of an array lies wholly inside the drive's 24-bit memory image;
// offsets past its end would wrap onto other parameters. Types of size 0 count one byte.
bool ElementInImage(const CDriveParameter& p, uint64_t index);
// The value zero-extended to the parameter's size.
uint32_t ZeroExtend(uint32_t value, unsigned size);

// The result of a write call, or the refusal the PLC sent in the call's answers (a write the
// PLC refused returns 0 from the call itself): its negative refusedCode, else -1.
int Checked(CPcos& channel, int result);
// Writes a number with the parameter's size; the WriteVariable result, or the refusal.
int WriteNumber(CPcos& channel, const CDriveParameter& p, uint32_t offset, uint32_t value);
int WriteNumber(CPcos& channel, uint32_t offset, unsigned size, uint32_t value);

// A read list of parameters found by key; registers and reads them.
class KeyList {
 public:
  // false when a key is not defined.
  bool Add(const CDriveParaDef& def, unsigned key, int dataSet);
  int Register(CPcos& channel);  // 0 or UPDOWN_REGISTER_FAILED
  int Read(CPcos& channel);      // 0 or UPDOWN_READ_FAILED; values zero-extended
  uint32_t Value(std::size_t i) const { return values_[i]; }
  const CDriveParameter& Parameter(std::size_t i) const { return params_[i]; }

 private:
  std::vector<CDriveParameter> params_;
  std::vector<CPcos::StructParamDef> vars_;
  std::vector<uint32_t> values_;
  int handle_ = 0;
};

// The drive as the identification found it, checked against a definition table.
struct DriveCheck {
  uint16_t controllerType = 0;
  uint16_t firmwareType = 0;
  uint16_t firmwareId = 0;
  uint16_t firmwareVersion = 0;
  uint16_t tableVersion = 0;
  std::string powerUnit;
  bool versionDiffers = false;  // accepted table version difference
};
// 0, UPDOWN_CONTROLLER_TYPE (also when the identification failed) or UPDOWN_TABLE_VERSION.
int CheckDrive(CPcos& channel, const CDriveParaDef& def, unsigned long options, DriveCheck& drive);

// A value text of a data file as the raw number for the parameter's type: the integer forms
// of the data files, REAL also as a real number. false when it does not convert.
bool ParseValue(const CDriveParameter& p, const std::string& text, uint32_t& raw);
// The value text the upload writes for a raw value.
std::string RenderValue(unsigned type, uint32_t raw);

// Whether the element exclusion table leaves out element `index` of `key`.
bool ElementExcluded(unsigned key, unsigned index);

// The waiting rule: polls `list` (already registered) until `done(status)` holds for the value
// at `statusIndex`, reporting `text` each round. 0, UPDOWN_ABORTED, UPDOWN_READ_FAILED or
// `timeoutCode` once `limitSeconds` have passed on the channel's clock.
int WaitFor(CPcos& channel, KeyList& list, std::size_t statusIndex, int limitSeconds, Steps& steps,
            const char* text, int timeoutCode, uint32_t& status,
            const std::function<bool(uint32_t)>& done);

}  // namespace zeldra::updown
