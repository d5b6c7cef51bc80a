#pragma once

#include <cstddef>
#include <cstdint>

// Numbers of the PLC protocol as the run-time system uses them: service codes, status and info
// bits of an answer, state codes, list kinds and record sizes.

namespace tarvo::sim {

namespace service {
inline constexpr uint8_t kReset = 0;
inline constexpr uint8_t kStop = 1;
inline constexpr uint8_t kCommand2 = 2;
inline constexpr uint8_t kWarmStart = 3;
inline constexpr uint8_t kColdStart = 4;
inline constexpr uint8_t kActivate = 5;
inline constexpr uint8_t kIdle = 10;
inline constexpr uint8_t kGetStatus = 11;
inline constexpr uint8_t kLogIn = 13;
inline constexpr uint8_t kLogOut = 14;
inline constexpr uint8_t kVariableList = 32;
inline constexpr uint8_t kReadClearErrors = 33;
inline constexpr uint8_t kStartStringRead = 34;
inline constexpr uint8_t kContinueList = 35;
inline constexpr uint8_t kNextSegment = 36;
inline constexpr uint8_t kDataRequest = 37;
inline constexpr uint8_t kBeginDownload = 80;
inline constexpr uint8_t kFileBlock = 81;
inline constexpr uint8_t kEndDownload = 82;
inline constexpr uint8_t kActivateFile = 83;
inline constexpr uint8_t kBeginUpload = 85;
inline constexpr uint8_t kRequestBlock = 86;
inline constexpr uint8_t kEndUpload = 87;
inline constexpr uint8_t kRemoveBootProject = 88;
}  // namespace service

// Status byte of an answer.
namespace status {
inline constexpr uint8_t kBusy = 0x01;       // QS_BUSY: request not taken, send it again
inline constexpr uint8_t kUnknown = 0x02;    // QS_UNKNOWN: service not known
inline constexpr uint8_t kMoreData = 0x08;   // another data segment follows
inline constexpr uint8_t kError = 0x10;      // QS_ERROR
inline constexpr uint8_t kInfoValid = 0x20;  // the info byte says more
inline constexpr uint8_t kDenied = 0x40;     // QS_DENIED
}  // namespace status

// Info byte of an answer (valid with status::kInfoValid).
namespace info {
inline constexpr uint8_t kErrDetect = 0x01;
inline constexpr uint8_t kWrongMode = 0x02;
inline constexpr uint8_t kNoData = 0x04;
inline constexpr uint8_t kTooManyData = 0x08;
inline constexpr uint8_t kUnexpectOrder = 0x10;
inline constexpr uint8_t kDebugActive = 0x20;
inline constexpr uint8_t kSpsOnBp = 0x40;
}  // namespace info

// PLC state codes (first byte of the short state).
enum class PlcState : uint8_t {
  kPowerOn = 1,
  kRun = 2,
  kStop = 4,
  kHalt = 8,
  kLoading = 32,
};
// " RUN", " STOP", ... as the tools show them; " UNKNOWN" for other codes.
const char* PlcStateText(uint8_t code);

// First word of a variable-list request or data request.
namespace listkind {
inline constexpr uint16_t kRegisterReadList = 0x0111;
inline constexpr uint16_t kFetchValues = 0x0112;
inline constexpr uint16_t kWriteValues = 0x0291;
inline constexpr uint16_t kRegisterString = 0x0311;
inline constexpr uint16_t kStringRequest = 0x0312;
inline constexpr uint16_t kReadClearErrors = 0x01FE;
}  // namespace listkind

inline constexpr std::size_t kReadElementSize = 14;
inline constexpr std::size_t kWriteElementSize = 16;
inline constexpr uint8_t kElementNumber = 4;
inline constexpr uint8_t kElementString = 0x10;
inline constexpr std::size_t kStringValueSize = 85;
inline constexpr std::size_t kMaxStringSize = 255;
inline constexpr std::size_t kStringAnswerChars = 80;
inline constexpr std::size_t kMaxReadList = 256;
inline constexpr std::size_t kMaxErrorsPerAnswer = 63;

inline constexpr std::size_t kShortStateSize = 8;
inline constexpr std::size_t kShortStateFlagOffset = 3;
inline constexpr std::size_t kStatusRecordSize = 152;
inline constexpr std::size_t kStatusOsOffset = 4;
inline constexpr std::size_t kStatusOsSize = 32;
inline constexpr std::size_t kStatusFirmwareOffset = 36;
inline constexpr std::size_t kStatusFirmwareSize = 32;
inline constexpr std::size_t kStatusProjectOffset = 68;
inline constexpr std::size_t kStatusProjectSize = 12;
inline constexpr std::size_t kStatusBootOffset = 80;
inline constexpr std::size_t kStatusFlagOffset = 119;
inline constexpr std::size_t kStatusBootSize = kStatusFlagOffset - kStatusBootOffset;
inline constexpr uint8_t kPendingErrorFlag = 0x20;
inline constexpr const char* kNoBootProjectName = "None";

// File descriptor of the begin and remove requests.
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kDescriptorLengthOffset = 4;
inline constexpr std::size_t kDescriptorKindOffset = 16;
inline constexpr std::size_t kDescriptorNameOffset = 19;
inline constexpr std::size_t kDescriptorNameSize = 13;
inline constexpr uint8_t kFileKindBootProject = 1;
inline constexpr uint8_t kFileKindNamed = 10;
inline constexpr std::size_t kMaxFileNameLength = 12;
inline constexpr std::size_t kFileBlockSize = 256;
inline constexpr const char* kDirectoryFileName = "getdir.fdisk";
inline constexpr const char* kDeleteFileName = "delete.fdisk";

// Flash directory record: a 408-byte head and 256 entries of 48 bytes.
inline constexpr std::size_t kDirectorySize = 12696;
inline constexpr std::size_t kDirectoryHeadSize = 408;
inline constexpr std::size_t kDirectoryEntrySize = 48;
inline constexpr std::size_t kDirectoryEntries = 256;
inline constexpr std::size_t kDirectoryTotalOffset = 4;
inline constexpr std::size_t kDirectoryFreeOffset = 8;
inline constexpr std::size_t kDirectoryCountOffset = 20;
inline constexpr std::size_t kDirectoryWritableOffset = 32;
inline constexpr uint8_t kDirectoryEntryInUse = 0x3F;
inline constexpr std::size_t kDirectoryEntryNameSize = 43;
inline constexpr std::size_t kDirectoryEntrySizeOffset = 44;

// The error a PLC records when nothing answers at an accessed address.
inline constexpr uint32_t kDefaultAccessErrorCode = 37;

}  // namespace tarvo::sim
