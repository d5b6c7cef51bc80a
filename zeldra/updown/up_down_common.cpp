#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "zeldra/params/drive_parameter_value.h"
#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

namespace zeldra::updown {

namespace {

// Five 2-byte words start here, at 10000000, 10000002 and so on up to 10000008; the power unit
// text follows directly at 10000010. The offsets are fixed, so the drive can be identified before
// any definition file is loaded.
constexpr uint32_t kIdentOffset = 10000000;
constexpr uint32_t kPowerUnitOffset = 10000010;
constexpr uint8_t kPendingErrorBit = 0x20;
constexpr int kIdentWords = 5;

// Element exclusions of firmware 3.08 on controller type 3: inclusive index ranges by key.
struct Exclusion {
  unsigned key;
  unsigned first;
  unsigned last;
};
constexpr Exclusion kExclusions[] = {
    {1248, 4, 15},    {1248, 26, 31},   {1248, 46, 47},   {1248, 62, 63},   {1248, 69, 78},
    {1248, 95, 95},   {1248, 100, 111}, {1248, 113, 113}, {1248, 126, 127}, {1248, 129, 129},
    {1248, 142, 143}, {1248, 172, 177}, {1248, 188, 191}, {1248, 205, 207}, {1248, 212, 234},
    {1248, 247, 255}, {1249, 8, 31},    {1250, 81, 127},  {1251, 2, 31},
};

// Returns false when the PLC state cannot be read and then leaves `pending` as it was. Look at
// `pending` only after a true result, as the callers do with &&.
bool PendingErrors(CPcos& channel, bool& pending) {
  PLCState state{};
  if (channel.GetPLCState1(&state) != 0) return false;
  pending = (state.flags & kPendingErrorBit) != 0;
  return true;
}

}  // namespace

// Judges the status a command ended with. For a command word of 3, the accepted values are 0, 1003
// and 4099; anything else is a failure. Zero also passes, so the status has to be taken before the
// command is cleared.
bool CommandSucceeded(uint32_t command, uint32_t status) {
  return status == 0 || status == command + 1000 || status == command + 4096;
}

int ClampTimeout(int32_t value, int low, int high) { return std::clamp<int32_t>(value, low, high); }

bool Steps::Report(const char* text) {
  // Without a callback nothing can stop the operation, and the count stands still. With one, the
  // position wraps to 0 at kProgressSteps, so long waits can report any number of times.
  if (callback_ == nullptr) return true;
  ++count_;
  return callback_->StepProgress(count_ % kProgressSteps, text);
}

// Only the low 24 bits of the offset are kept. An offset of 0x1000002 would thus address 0x000002,
// a case that ElementInImage lets a caller rule out beforehand.
CPcos::StructParamDef VariableOf(const CDriveParameter& p, uint32_t offset) {
  return CPcos::StructParamDef{offset & 0xFFFFFFu, CPcos::BEREICH_DRIVE, p.GetDataTypeSize(), 'M',
                               8};
}

// Tests the end of the element, not its start, in 64-bit arithmetic so that large indexes do not
// wrap. With 2-byte elements from offset 0xFFFFFC, index 1 ends exactly at 0x1000000 and fits,
// while index 2 does not. A size of 0 is treated as 1.
bool ElementInImage(const CDriveParameter& p, uint64_t index) {
  constexpr uint64_t kImageSize = 0x1000000;
  const uint64_t size = std::max(p.GetDataTypeSize(), 1u);
  return OffsetOf(p) + (index + 1) * size <= kImageSize;
}

// Drops the bits above the variable's width, so 0xFFFFFFFE read as a 2-byte value becomes 0xFFFE.
// Signs are not extended; sizes other than 1 and 2 pass unchanged.
uint32_t ZeroExtend(uint32_t value, unsigned size) {
  if (size == 1) return value & 0xFFu;
  if (size == 2) return value & 0xFFFFu;
  return value;
}

int Checked(CPcos& channel, int result) {
  if (result != 0) return result;
  const CPcos::CallStatus status = channel.GetLastCallStatus();
  if ((status.worst & CPcos::kRefusalBits) == 0) return 0;
  return status.refusedCode < 0 ? status.refusedCode : -1;
}

int WriteNumber(CPcos& channel, uint32_t offset, unsigned size, uint32_t value) {
  return Checked(channel, channel.WriteVariable(offset & 0xFFFFFFu, value, size,
                                                CPcos::BEREICH_DRIVE, 'M', 8));
}

int WriteNumber(CPcos& channel, const CDriveParameter& p, uint32_t offset, uint32_t value) {
  return WriteNumber(channel, offset, p.GetDataTypeSize(), value);
}

// The three vectors grow together, so one index addresses the definition, the variable and the
// value of a key. An undefined key leaves the list unchanged. Add every key before calling
// Register.
bool KeyList::Add(const CDriveParaDef& def, unsigned k, int dataSet) {
  CDriveParameter p;
  if (!def.GetParameterByKey(k, dataSet, p)) return false;
  params_.push_back(p);
  vars_.push_back(VariableOf(p, OffsetOf(p)));
  values_.push_back(0);
  return true;
}

// Registers all variables the list holds now and stores the handle Read depends on. After a
// further Add it has to be called again, because Read asks for as many values as the list has
// entries.
int KeyList::Register(CPcos& channel) {
  if (channel.InitReading(vars_.data(), static_cast<int>(vars_.size()), handle_) != 0) {
    return UPDOWN_REGISTER_FAILED;
  }
  return UPDOWN_OK;
}

int KeyList::Read(CPcos& channel) {
  // Read into a buffer first, so a failed read leaves the values of the last good one in place.
  std::vector<uint32_t> raw(vars_.size(), 0);
  if (channel.ReadVariables(raw.data(), static_cast<int>(raw.size()), handle_) != 0) {
    return UPDOWN_READ_FAILED;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) values_[i] = ZeroExtend(raw[i], vars_[i].size);
  return UPDOWN_OK;
}

int CheckDrive(CPcos& channel, const CDriveParaDef& def, unsigned long options, DriveCheck& drive) {
  const int id =
      CUpDown::TesteTarvoDrive(channel, drive.controllerType, drive.firmwareType, drive.firmwareId,
                               drive.firmwareVersion, drive.tableVersion, drive.powerUnit);
  // A missing power unit text is tolerated, because the five identification words have been filled
  // in by then. The other identification failures are all reported as a controller type mismatch.
  if (id != DRIVE_ID_OK && id != DRIVE_ID_POWER_UNIT_FAILED) return UPDOWN_CONTROLLER_TYPE;
  if (drive.controllerType != def.controllerType) return UPDOWN_CONTROLLER_TYPE;
  drive.versionDiffers = false;
  if (drive.tableVersion != def.paramTableVersion) {
    if ((options & UPDOWN_OPT_ACCEPT_DRIVE_VERSION) == 0) return UPDOWN_TABLE_VERSION;
    unsigned major = 0, minor = 0;
    // The drive gives its firmware version as one number, 312 for 3.12, and the definition gives
    // it as text. With "3.08" in the definition, a drive at 312 is accepted (same major, 12 >= 8),
    // while 307 and 400 are refused.
    std::sscanf(def.firmwareVersion.c_str(), "%u.%u", &major, &minor);
    if (drive.firmwareVersion / 100u != major || drive.firmwareVersion % 100u < minor) {
      return UPDOWN_TABLE_VERSION;
    }
    // Tells the caller that the drive was accepted although its table version is not that of the
    // definition.
    drive.versionDiffers = true;
  }
  return UPDOWN_OK;
}

bool ParseValue(const CDriveParameter& p, const std::string& text, uint32_t& raw) {
  // Decimal text for a REAL is parsed here; text that begins with a hexadecimal prefix goes to the
  // general parser at the end. On failure `raw` keeps its old value.
  if (p.dataType == DT_REAL && text.rfind("16#", 0) != 0 && text.rfind("0x", 0) != 0 &&
      text.rfind("-0x", 0) != 0) {
    std::size_t a = text.find_first_not_of(" \t");
    std::size_t b = text.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stripped first.
    if (*first == '+') ++first;
    float f = 0;
    const auto r = std::from_chars(first, last, f);
    // The whole text has to be used up: "1.5" gives 0x3FC00000, while "1.5x" or a number outside
    // the float range is refused.
    if (r.ec != std::errc() || r.ptr != last) return false;
    std::memcpy(&raw, &f, sizeof raw);
    return true;
  }
  if (p.dataType == DT_BOOL || p.dataType == DT_BOOL8) {
    // Both words are accepted in upper or lower case. Other text, such as a digit, is left to the
    // general parser.
    if (strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "false") == 0) {
      raw = strcasecmp(text.c_str(), "true") == 0 ? 1u : 0u;
      return true;
    }
  }
  CDriveParameterValue v;
  v.valueText = text;
  unsigned long parsed = 0;
  if (v.GetParameterValue(parsed) == 0) return false;
  raw = static_cast<uint32_t>(parsed);
  return true;
}

std::string RenderValue(unsigned type, uint32_t raw) {
  std::string text;
  if (type == DT_REAL) {
    float f = 0;
    std::memcpy(&f, &raw, sizeof f);
    // Catches NaN, which differs from itself, and infinity, where f - f is NaN. They are written
    // as their bit pattern, 16#7F800000 for positive infinity, a form ParseValue does not treat as
    // decimal text.
    if (f != f || f - f != 0) return Format("16#%08X", raw);
    char buf[64];
    // Without a precision, std::to_chars gives the shortest text that reads back as the same
    // float, so a value survives the way through a file.
    const auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
  }
  if (type == DT_TIME) return Format("%u", raw);
  // The cast through int32_t carries the sign into a wider long: 0xFFFFFFFF arrives as -1, as DINT
  // needs. For the unsigned types the text is replaced below, giving 4294967295 for UDINT and
  // 16#FFFFFFFF for DWORD.
  CDriveParameter::SetValueStringAccordingDataType(
      text, type, static_cast<long>(static_cast<int32_t>(raw)), 0.0);
  if (type == DT_DINT || type == DT_UDINT || type == DT_DWORD) {
    // The renderer takes a long; keep the 32-bit meaning of the raw value.
    if (type == DT_UDINT) text = Format("%u", raw);
    if (type == DT_DWORD) text = Format("16#%08X", raw);
  }
  return text;
}

// Both ends of a range are excluded: for key 1248, indexes 4 to 15 match, 16 to 25 do not, and 26
// matches again. The caller has to check that the firmware and controller type are those the table
// applies to.
bool ElementExcluded(unsigned k, unsigned index) {
  return std::any_of(std::begin(kExclusions), std::end(kExclusions), [&](const Exclusion& e) {
    return e.key == k && index >= e.first && index <= e.last;
  });
}

// Each round reports, reads and tests before it looks at the clock. The list is thus read at least
// once unless the user stops first, and a condition met right at the limit still counts as
// success. `status` holds the last value read, also after a timeout, and `timeoutCode` lets the
// caller tell its waits apart.
int WaitFor(CPcos& channel, KeyList& list, std::size_t statusIndex, int limitSeconds, Steps& steps,
            const char* text, int timeoutCode, uint32_t& status,
            const std::function<bool(uint32_t)>& done) {
  IClock& clock = channel.Clock();
  const auto start = clock.Now();
  for (;;) {
    if (!steps.Report(text)) return UPDOWN_ABORTED;
    if (list.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    status = list.Value(statusIndex);
    if (done(status)) return UPDOWN_OK;
    if (clock.Now() - start >= std::chrono::seconds(limitSeconds)) return timeoutCode;
    clock.SleepFor(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace zeldra::updown

using namespace zeldra::updown;

int CUpDown::TesteTarvoDrive(CPcos& channel, uint16_t& controllerType, uint16_t& firmwareType,
                             uint16_t& firmwareId, uint16_t& firmwareVersion,
                             uint16_t& tableVersion, std::string& powerUnit) {
  bool pending = false;
  // Old PLC errors are cleared once and checked again; identification fails here only when they
  // persist. Without this step they would be mistaken at the end for errors caused by the reads.
  if (PendingErrors(channel, pending) && pending) {
    channel.ReadClearPlcErrors(nullptr, 0);
    if (PendingErrors(channel, pending) && pending) return DRIVE_ID_PLC_ERRORS;
  }
  CPcos::StructParamDef vars[kIdentWords];
  for (int i = 0; i < kIdentWords; ++i) {
    vars[i] = CPcos::StructParamDef{kIdentOffset + 2u * static_cast<uint32_t>(i),
                                    CPcos::BEREICH_DRIVE, 2, 'M', 8};
  }
  int handle = 0;
  if (channel.InitReading(vars, kIdentWords, handle) != 0) return DRIVE_ID_REGISTER_FAILED;
  uint32_t words[kIdentWords] = {};
  if (channel.ReadVariables(words, kIdentWords, handle) != 0) return DRIVE_ID_READ_FAILED;
  controllerType = static_cast<uint16_t>(words[0]);
  firmwareType = static_cast<uint16_t>(words[1]);
  firmwareId = static_cast<uint16_t>(words[2]);
  firmwareVersion = static_cast<uint16_t>(words[3]);
  tableVersion = static_cast<uint16_t>(words[4]);
  std::string text;
  if (channel.ReadStringVariable(kPowerUnitOffset, text, CPcos::BEREICH_DRIVE, 'M',
                                 kStringReadSize) != 0) {
    return DRIVE_ID_POWER_UNIT_FAILED;
  }
  powerUnit = text;
  // The reads can succeed at the PLC although no drive stands behind it; a pending error
  // afterwards reveals that. It is cleared so that it does not disturb the next operation. The
  // outputs are already filled here, so callers must go by the result.
  if (PendingErrors(channel, pending) && pending) {
    channel.ReadClearPlcErrors(nullptr, 0);
    return DRIVE_ID_NO_DRIVE;
  }
  return DRIVE_ID_OK;
}

// The key is looked up before the destination is checked, so an unknown key with a null pointer
// gives KEY_READ_UNKNOWN. Once both checks pass, the destination is set to 0 and stays so if the
// read fails.
int CUpDown::_ReadParameterByKey(CPcos& channel, zeldra::CDriveParaDef& def, unsigned k,
                                 int dataSet, unsigned long* value) {
  zeldra::CDriveParameter p;
  if (!def.GetParameterByKey(k, dataSet, p)) return KEY_READ_UNKNOWN;
  if (value == nullptr) return KEY_READ_NO_DESTINATION;
  *value = 0;
  const CPcos::StructParamDef var = VariableOf(p, OffsetOf(p));
  int handle = 0;
  if (channel.InitReading(&var, 1, handle) != 0) return KEY_READ_REGISTER_FAILED;
  uint32_t raw = 0;
  if (channel.ReadVariables(&raw, 1, handle) != 0) return KEY_READ_FAILED;
  *value = ZeroExtend(raw, var.size);
  return UPDOWN_OK;
}

// Unlike WriteNumber, this refuses parameters that are not flagged writable. The value is cut to
// 32 bits, and beyond the two KEY_WRITE codes the result is the channel's own, with 0 for success.
int CUpDown::_WriteParameterByKey(CPcos& channel, zeldra::CDriveParaDef& def, unsigned k,
                                  int dataSet, unsigned long value) {
  zeldra::CDriveParameter p;
  if (!def.GetParameterByKey(k, dataSet, p)) return KEY_WRITE_UNKNOWN;
  if ((p.flags & zeldra::FLAG_WRITABLE) == 0) return KEY_WRITE_NOT_WRITABLE;
  return WriteNumber(channel, p, OffsetOf(p), static_cast<uint32_t>(value));
}

namespace {

// The operation belongs to the lookup because codes repeat: -2 means an unreadable file for a
// download, but undefined keys for the access error.
struct ResultEntry {
  CUpDown::Operation op;
  int code;
  const char* text;
};

using Op = CUpDown::Operation;

// Operation-specific texts first; a code without its own entry falls back to the common one.
constexpr ResultEntry kResultTexts[] = {
    {Op::Identify, DRIVE_ID_OK, "drive identified"},
    {Op::Identify, DRIVE_ID_PLC_ERRORS, "the PLC holds errors that cannot be cleared"},
    {Op::Identify, DRIVE_ID_REGISTER_FAILED, "registering the identification read failed"},
    {Op::Identify, DRIVE_ID_READ_FAILED, "reading the identification words failed"},
    {Op::Identify, DRIVE_ID_POWER_UNIT_FAILED, "reading the power unit text failed"},
    {Op::Identify, DRIVE_ID_NO_DRIVE,
     "no drive answers behind the PLC (the PLC errors were cleared)"},
    {Op::Upload, UPDOWN_OK, "the file was written completely"},
    {Op::Upload, UPDOWN_TPD_FAILED, "the TPD file could not be created or written"},
    {Op::Upload, UPDOWN_REGISTER_FAILED, "registering a read list failed"},
    {Op::Upload, UPDOWN_READ_FAILED, "reading parameter values failed"},
    {Op::Download, UPDOWN_OK, "downloaded"},
    {Op::Download, UPDOWN_ABORTED, "stopped, or the autotuning warning was not confirmed"},
    {Op::Download, UPDOWN_TPD_FAILED, "the TPD file could not be read"},
    {Op::Download, UPDOWN_TPD_CONTROLLER_TYPE, "the TPD file is for another controller type"},
    {Op::Download, UPDOWN_TPD_VERSION,
     "the TPD file's parameter table version differs from the TPX file's"},
    {Op::Download, UPDOWN_DEFAULTS_FAILED, "loading the defaults failed"},
    {Op::Download, UPDOWN_DATA_SETS_FAILED, "data sets could not be created"},
    {Op::Download, UPDOWN_KEYS_SKIPPED,
     "keys of the file were not written (no unlock value or write-enable word)"},
    {Op::Unlink, UPDOWN_TPX_UNREADABLE, "the TPX file could not be read, or a write failed"},
    {Op::AccessError, UPDOWN_OK, "no parameter-access error pending"},
    {Op::AccessError, UPDOWN_ABORTED,
     "stopped, or a parameter-access error was found and acknowledged"},
    {Op::AccessError, PWT_KEYS_UNDEFINED, "keys 171 and 589 are not both defined"},
    {Op::AccessError, PWT_REGISTER_FAILED, "registering the error words failed"},
    {Op::AccessError, PWT_READ_FAILED, "reading the error words failed"},
};

// Fallback texts for codes that mean the same in several operations, which keeps the table above
// down to the exceptions.
constexpr struct {
  int code;
  const char* text;
} kCommonTexts[] = {
    {UPDOWN_OK, "done"},
    {UPDOWN_ABORTED, "stopped by the user"},
    {UPDOWN_TPX_UNREADABLE, "the TPX file could not be read"},
    {UPDOWN_CONTROLLER_TYPE, "the drive's controller type differs from the TPX file's"},
    {UPDOWN_TABLE_VERSION, "the drive's parameter table version differs from the TPX file's"},
    {UPDOWN_KEY_UNDEFINED, "a parameter the operation needs is not defined in the TPX file"},
    {UPDOWN_WRITE_FAILED, "writing a value failed"},
    {UPDOWN_REGISTER_FAILED, "registering the status read failed"},
    {UPDOWN_READ_FAILED, "reading the status failed"},
    {UPDOWN_STATE_REFUSES, "the drive's state refuses the operation"},
    {UPDOWN_START_TIMEOUT, "the drive did not start or clear the command in time"},
    {UPDOWN_DRIVE_FAILED, "the drive reported a failure status"},
    {UPDOWN_DONE_TIMEOUT, "the drive did not finish in time"},
};

}  // namespace

// The specific entry wins: code 1 gives the autotuning text for a download, but "stopped by the
// user" for an EEPROM save. Identify skips the common texts because its codes are a separate set;
// -6, for instance, gives "unknown result" there. The returned strings are literals and need no
// freeing.
const char* CUpDown::ResultText(Operation operation, int code) {
  for (const ResultEntry& e : kResultTexts) {
    if (e.op == operation && e.code == code) return e.text;
  }
  if (operation != Operation::Identify) {
    for (const auto& e : kCommonTexts) {
      if (e.code == code) return e.text;
    }
  }
  return "unknown result";
}

std::string CUpDown::DownloadFailureText() const {
  std::string text;
  if (failedWrite_.number != 0) {
    text = zeldra::updown::Format("Writing P%04u (key %u", failedWrite_.number, failedWrite_.key);
    if (failedWrite_.dataSet >= 0) text += zeldra::updown::Format(", DS%i", failedWrite_.dataSet);
    text += ") failed.";
  }
  if (!skippedKeys_.empty()) {
    if (!text.empty()) text += "\n";
    text += "Keys not written (no unlock value or write-enable word):";
    for (unsigned k : skippedKeys_) text += zeldra::updown::Format(" %u", k);
  }
  return text;
}
