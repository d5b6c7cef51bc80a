#pragma once

// Helpers shared by the CUpDown operations: progress steps, parameter access by definition,
// read lists of keys, the drive check against a definition file, value texts and the waits.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zeldra/params/drive_parameter.h"
#include "zeldra/updown/up_down.h"

namespace zeldra::updown {

// Keys the transfer itself reads or writes.
namespace key {
inline constexpr unsigned kStatus1 = 1;
inline constexpr unsigned kStatus4 = 4;
inline constexpr unsigned kNeverWritten6 = 6;
inline constexpr unsigned kCommand = 74;
inline constexpr unsigned kCommandStatus = 75;
inline constexpr unsigned kDeviceStatus86 = 86;
inline constexpr unsigned kDeviceStatus87 = 87;
inline constexpr unsigned kCommandWord6xxx = 161;
inline constexpr unsigned kCommandWord3xxx = 162;
inline constexpr unsigned kWriteEnable = 165;
inline constexpr unsigned kFirstEnabled = 166;
inline constexpr unsigned kLastEnabled = 169;
inline constexpr unsigned kAccessError = 171;
inline constexpr unsigned kNeverWritten179 = 179;
inline constexpr unsigned kP0093 = 201;
inline constexpr unsigned kLoadWord246 = 246;
inline constexpr unsigned kCommandWord1xxx = 247;
inline constexpr unsigned kRangeLow = 291;   // P1196
inline constexpr unsigned kRangeHigh = 292;  // P1197
inline constexpr unsigned kRangeKey = 295;
inline constexpr unsigned kLink359 = 359;
inline constexpr unsigned kLink360 = 360;
inline constexpr unsigned kActiveDataSet = 510;
inline constexpr unsigned kDataSetArgument = 538;
inline constexpr unsigned kCommandExtra = 540;
inline constexpr unsigned kDataSets = 554;
inline constexpr unsigned kEarly556 = 556;
inline constexpr unsigned kRefusedParameter = 589;
inline constexpr unsigned kNeverWritten639 = 639;
inline constexpr unsigned kUnlocked706 = 706;
inline constexpr unsigned kAutotuning = 848;
inline constexpr unsigned kP2053 = 1191;
inline constexpr unsigned kP0093Switch = 1297;
inline constexpr unsigned kP2087 = 10122;
}  // namespace key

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

// printf-style text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A PLC variable for a parameter at `offset`.
CPcos::StructParamDef VariableOf(const CDriveParameter& p, uint32_t offset);
inline uint32_t OffsetOf(const CDriveParameter& p) { return p.address & 0xFFFFFFu; }
// Whether element `index` of an array lies wholly inside the drive's 24-bit memory image;
// offsets past its end would wrap onto other parameters. Types of size 0 count one byte.
bool ElementInImage(const CDriveParameter& p, uint64_t index);
// The value zero-extended to the parameter's size.
uint32_t ZeroExtend(uint32_t value, unsigned size);

// Writes a number with the parameter's size; the WriteVariable result.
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
