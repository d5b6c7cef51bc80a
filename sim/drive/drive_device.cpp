/*
 * Simulates a drive controller as a sparse 24-bit memory image laid out by a definition file. Init
 * builds the lookup tables, claims the address ranges and fills in the identification, defaults
 * and configured values, in that order. After that PLC traffic enters through Read and Write:
 * Write maps an address back to its parameter, applies the refusal rules, stores the bytes and
 * triggers side effects, while reads of the command status word move a started command towards its
 * end. One mutex guards all state; the public methods take it and the private helpers expect it to
 * be held already.
 */
#include "sim/drive/drive_device.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zeldra/params/drive_parameter_value.h"

namespace tarvo::sim {

namespace {

constexpr uint8_t kDriveArea = 3;
constexpr uint64_t kImageSize = 0x1000000;  // 24-bit offsets
constexpr uint32_t kPageBits = 12;
// The image is kept in pages of 4096 bytes that come into being on first write, so 16 MB of
// address space costs little memory.
constexpr uint32_t kPageSize = 1u << kPageBits;
// Bits 8 to 12 of key 171, the ones a write to key 589 can acknowledge. Other bits of that word
// stay as they are.
constexpr uint32_t kAccessErrorBits = 0x1F00;
constexpr uint32_t kFirstEnabledKey = 166;
constexpr uint32_t kLastEnabledKey = 169;

uint32_t KeyWord(uint32_t key, int dataSet) {
  return zeldra::CDriveParameter::MakeWord(key, dataSet);
}

// The number a default text stands for: integers in the forms the data files use, REAL as a
// real number in its single-precision bits.
bool ParseDefault(const zeldra::CDriveParameter& p, uint32_t& value) {
  const std::string& text = p.defaultValue;
  if (text.empty()) return false;
  // A REAL default with a "16#" or "0x" prefix is not read as a real number; it goes to the
  // integer parser below and is taken as a raw bit pattern. Plain text is converted, so "1.5"
  // gives 0x3FC00000.
  if (p.dataType == zeldra::DT_REAL && text.rfind("16#", 0) != 0 && text.rfind("0x", 0) != 0) {
    float f = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), f);
    if (r.ec != std::errc()) return false;
    std::memcpy(&value, &f, sizeof value);
    return true;
  }
  if (p.dataType == zeldra::DT_BOOL || p.dataType == zeldra::DT_BOOL8) {
    if (text == "true" || text == "TRUE") {
      value = 1;
      return true;
    }
    if (text == "false" || text == "FALSE") {
      value = 0;
      return true;
    }
  }
  zeldra::CDriveParameterValue v;
  v.valueText = text;
  unsigned long parsed = 0;
  // On failure `value` is left untouched, which lets the caller preset the fallback.
  if (v.GetParameterValue(parsed) == 0) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

// Three final values count as success. For command 5 they are 0, 1005 and 4101; anything else ends
// the command without its side effects.
bool CommandSucceeded(uint32_t command, uint32_t status) {
  return status == 0 || status == command + 1000 || status == command + 4096;
}

}  // namespace

std::shared_ptr<DriveDevice> DriveDevice::Create(const DriveConfig& config, std::string& error) {
  // The constructor is private, which rules out std::make_shared. A device whose Init fails is
  // dropped here, so callers never see a half-built one.
  std::shared_ptr<DriveDevice> device(new DriveDevice());
  if (!device->Init(config, error)) return nullptr;
  return device;
}

bool DriveDevice::Init(const DriveConfig& config, std::string& error) {
  config_ = config;
  if (!defs_.ReadDefFile(config.tpx.c_str())) {
    error = "cannot read the drive's definition file " + config.tpx;
    return false;
  }
  defs_.SetParameterPointer();
  zeldra::CDriveParameter p;
  while (defs_.GetNextParameter(p)) {
    const auto index = static_cast<unsigned>(list_.size());
    list_.push_back(p);
    // If two definitions share key and data set, the later one wins the lookup, though both stay
    // in the list.
    byKey_[p.KeyWord()] = index;
    const unsigned size = p.GetDataTypeSize();
    // A parameter without a size stays findable by key but occupies no memory, so no address leads
    // to it.
    if (size == 0) continue;
    Slot s;
    s.start = p.address & 0xFFFFFF;
    s.elementSize = size;
    s.elements = p.arrayLength ? p.arrayLength : 1;
    s.def = index;
    slots_[s.start] = s;
  }
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (const auto& [start, s] : slots_) {
    spans.emplace_back(start,
                       static_cast<uint32_t>(std::min<uint64_t>(
                           kImageSize, uint64_t{start} + uint64_t{s.elementSize} * s.elements)));
  }
  spans.emplace_back(kDriveIdentOffset, kDrivePowerUnitOffset + kDriveStringSize);
  std::sort(spans.begin(), spans.end());
  // The sorted spans are merged when they overlap or touch, so the PLC gets few, disjoint ranges.
  // [100, 104) and [104, 106) become one range with start 100 and length 6. The maximum keeps a
  // long span from being shortened by a smaller one inside it.
  for (const auto& [a, b] : spans) {
    if (!ranges_.empty() && a <= ranges_.back().start + ranges_.back().length) {
      MemoryRange& last = ranges_.back();
      last.length = std::max(last.length, b - last.start);
    } else {
      ranges_.push_back(MemoryRange{'M', kDriveArea, a, b - a});
    }
  }
  // Looked up once, since every PLC read compares its address with this offset. It stays empty if
  // the definition file lacks key 75, and then no read advances a command.
  statusOffset_ = OffsetOf(drive_key::kCommandStatus, -1);
  if (config_.controllerType == 0)
    config_.controllerType = static_cast<uint16_t>(defs_.controllerType);
  if (config_.tableVersion == 0)
    config_.tableVersion = static_cast<uint16_t>(defs_.paramTableVersion);
  if (config_.firmwareVersion == 0) {
    // "major.minor"; what does not read as a number counts as 0.
    const char* text = defs_.firmwareVersion.c_str();
    char* end = nullptr;
    const unsigned long major = std::strtoul(text, &end, 10);
    const unsigned long minor = *end == '.' ? std::strtoul(end + 1, nullptr, 10) : 0;
    // The minor part is added as a plain number, not as decimal places: "13.63" gives 1363, "13.5"
    // gives 1305 and "13" gives 1300.
    config_.firmwareVersion = static_cast<uint16_t>(major * 100 + minor);
  }
  WriteIdentification();
  LoadDefaultsLocked();
  // These words are skipped when defaults are loaded, so their start values have to be set here.
  Set(drive_key::kDataSets, -1, config_.dataSets);
  Set(drive_key::kActiveDataSet, -1, config_.activeDataSet);
  Set(drive_key::kDeviceStatus86, -1, config_.status86);
  Set(drive_key::kDeviceStatus87, -1, config_.status87);
  Set(drive_key::kAutotuning, 0, config_.autotuning);
  // Applied last so that they override both the defaults and the words set above. Values with an
  // unknown key or index are passed over. They go straight into memory, so even a value for key 74
  // starts no command and leaves no entry in the write log.
  for (const DriveInitialValue& v : config_.values) {
    if (const auto off = OffsetOf(v.key, v.dataSet, v.index)) {
      Store(*off, list_[byKey_.at(KeyWord(v.key, v.dataSet))].GetDataTypeSize(), v.value);
    }
  }
  clearsLeft_ = config_.ignoredClears;
  return true;
}

std::vector<MemoryRange> DriveDevice::Ranges() const { return ranges_; }

const DriveDevice::Slot* DriveDevice::FindSlot(uint32_t address) const {
  // Finds the last slot that starts at or before the address, then checks that the address lies
  // inside it. A slot at 100 with three 2-byte elements covers 100 to 105, so 106 finds nothing.
  // The product is taken in 64 bits so that a large array cannot overflow it.
  auto it = slots_.upper_bound(address);
  if (it == slots_.begin()) return nullptr;
  --it;
  const Slot& s = it->second;
  if (uint64_t{address - s.start} >= uint64_t{s.elementSize} * s.elements) return nullptr;
  return &s;
}

const zeldra::CDriveParameter* DriveDevice::Find(uint32_t key, int dataSet) const {
  const auto it = byKey_.find(KeyWord(key, dataSet));
  return it == byKey_.end() ? nullptr : &list_[it->second];
}

std::optional<uint32_t> DriveDevice::OffsetOf(uint32_t key, int dataSet, uint32_t index) const {
  const zeldra::CDriveParameter* p = Find(key, dataSet);
  if (p == nullptr || p->GetDataTypeSize() == 0) return std::nullopt;
  // Index 0 is accepted even for a scalar, whose arrayLength may be 0; higher indexes must lie
  // inside the array.
  if (index > 0 && index >= p->arrayLength) return std::nullopt;
  const uint64_t offset = (p->address & 0xFFFFFF) + uint64_t{index} * p->GetDataTypeSize();
  if (index > 0 && offset + p->GetDataTypeSize() > kImageSize) return std::nullopt;
  return static_cast<uint32_t>(offset);
}

void DriveDevice::Peek(uint32_t offset, std::span<uint8_t> out) const {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = (offset + static_cast<uint32_t>(i)) & 0xFFFFFF;
    const auto it = pages_.find(a >> kPageBits);
    // A page that was never written reads as zeros and is not created, which keeps this method
    // const. Addresses wrap at 24 bits.
    out[i] = it == pages_.end() ? 0 : it->second[a & (kPageSize - 1)];
  }
}

void DriveDevice::Poke(uint32_t offset, std::span<const uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t a = (offset + static_cast<uint32_t>(i)) & 0xFFFFFF;
    auto& page = pages_[a >> kPageBits];
    if (page.empty()) page.assign(kPageSize, 0);
    page[a & (kPageSize - 1)] = bytes[i];
  }
}

uint32_t DriveDevice::Load(uint32_t offset, unsigned size) const {
  uint8_t b[4] = {};
  Peek(offset, std::span<uint8_t>(b, std::min(size, 4u)));
  // Bytes are joined in little-endian order and zero-extended, so a 2-byte -1 comes back as 65535.
  // At most four bytes are read, even for a wider type.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void DriveDevice::Store(uint32_t offset, unsigned size, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  // For types wider than four bytes only the low four are written; the rest keep their old
  // content.
  Poke(offset, std::span<const uint8_t>(b, std::min(size, 4u)));
}

uint32_t DriveDevice::Get(uint32_t key, int dataSet) const {
  const auto off = OffsetOf(key, dataSet);
  if (!off) return 0;
  return Load(*off, Find(key, dataSet)->GetDataTypeSize());
}

void DriveDevice::Set(uint32_t key, int dataSet, uint32_t value) {
  const auto off = OffsetOf(key, dataSet);
  if (!off) return;
  Store(*off, Find(key, dataSet)->GetDataTypeSize(), value);
}

void DriveDevice::WriteIdentification() {
  const uint16_t words[5] = {config_.controllerType, config_.firmwareType, config_.firmwareId,
                             config_.firmwareVersion, config_.tableVersion};
  for (int i = 0; i < 5; ++i) Store(kDriveIdentOffset + 2 * static_cast<uint32_t>(i), 2, words[i]);
  std::vector<uint8_t> text(kDriveStringSize, 0);
  // The text is cut to 80 characters, so its length fits the low byte of the two-byte length word
  // and the rest of the 85 bytes stays zero.
  const std::size_t n = std::min<std::size_t>(config_.powerUnit.size(), 80);
  text[0] = static_cast<uint8_t>(n);
  std::memcpy(text.data() + 2, config_.powerUnit.data(), n);
  Poke(kDrivePowerUnitOffset, text);
}

// Keys that loading defaults must leave alone. Without this, command 5 would overwrite its own
// handshake words, the data set mask and the pending access error. The data set plays no part in
// the test.
bool DriveDevice::IsSpecialKey(uint32_t key) const {
  switch (key) {
    case drive_key::kStatus1:
    case drive_key::kStatus4:
    case drive_key::kCommand:
    case drive_key::kCommandStatus:
    case drive_key::kDeviceStatus86:
    case drive_key::kDeviceStatus87:
    case drive_key::kWriteEnable:
    case drive_key::kAccessError:
    case drive_key::kActiveDataSet:
    case drive_key::kDataSetArgument:
    case drive_key::kCommandExtra:
    case drive_key::kDataSets:
    case drive_key::kRefusedParameter:
    case drive_key::kAutotuning:
      return true;
    default:
      return false;
  }
}

void DriveDevice::LoadDefaultsLocked() {
  for (const zeldra::CDriveParameter& p : list_) {
    const unsigned size = p.GetDataTypeSize();
    if (size == 0 || IsSpecialKey(p.key)) continue;
    const uint32_t base = p.address & 0xFFFFFF;
    // Elements past the end of the image would wrap onto other parameters.
    const uint32_t elements = static_cast<uint32_t>(
        std::min<uint64_t>(p.arrayLength ? p.arrayLength : 1, (kImageSize - base) / size));
    if (p.IsIEC61131String()) {
      // String parameters become empty; their default text is not used.
      std::vector<uint8_t> text(kDriveStringSize, 0);
      Poke(base, text);
      continue;
    }
    uint32_t value = 0;
    // The result is ignored on purpose of the preset 0: a missing or unreadable default is stored
    // as 0. Each element of an array gets the same value.
    ParseDefault(p, value);
    for (uint32_t e = 0; e < elements; ++e) Store(base + e * size, size, value);
  }
}

void DriveDevice::StartCommand(uint32_t command) {
  commands_.push_back(command);
  command_ = command;
  // The counts are copied at the start, so SetCommandTiming affects later commands only. A new
  // command also restarts the handshake if an earlier one is still running, and the earlier one
  // then never takes effect.
  startLeft_ = config_.startReads;
  busyLeft_ = config_.busyReads;
  phase_ = Phase::kStarting;
}

void DriveDevice::FinishCommand() {
  const auto it = config_.outcome.find(command_);
  // The outcome is looked up at the end, so SetOutcome can still change the result of a command
  // already running.
  const uint32_t status = it != config_.outcome.end() ? it->second : command_ + 1000;
  if (CommandSucceeded(command_, status)) {
    const uint32_t ds = Get(drive_key::kDataSetArgument, -1);
    const uint32_t sets = Get(drive_key::kDataSets, -1);
    switch (command_) {
      case drive_command::kSave:
        ++eepromSaves_;
        break;
      case drive_command::kDefaults:
        LoadDefaultsLocked();
        ++defaultLoads_;
        break;
      case drive_command::kCreateDataSet:
        // Data set n is bit n - 1 of the mask: creating set 3 turns 0x0001 into 0x0005. An
        // argument outside 1 to 8 leaves the mask alone, yet the command still ends with its
        // success status.
        if (ds >= 1 && ds <= 8) Set(drive_key::kDataSets, -1, sets | (1u << (ds - 1)));
        break;
      case drive_command::kRemoveDataSet:
        if (ds >= 1 && ds <= 8) Set(drive_key::kDataSets, -1, sets & ~(1u << (ds - 1)));
        break;
      default:
        break;
    }
  }
  Set(drive_key::kCommandStatus, -1, status);
  phase_ = Phase::kDone;
}

// Advances the handshake by one poll. With startReads 1 and busyReads 2, successive reads give 0,
// 1, 1 and then the final status. When the start count is used up, the same read falls through to
// the busy phase. In the idle and done phases the word is left as it is, so the final status can
// be read repeatedly.
void DriveDevice::TickStatus() {
  if (phase_ == Phase::kStarting) {
    if (startLeft_ != 0) {
      if (startLeft_ > 0) --startLeft_;
      Set(drive_key::kCommandStatus, -1, 0);
      return;
    }
    phase_ = Phase::kBusy;
  }
  if (phase_ == Phase::kBusy) {
    if (busyLeft_ == 0) {
      FinishCommand();
      return;
    }
    if (busyLeft_ > 0) --busyLeft_;
    Set(drive_key::kCommandStatus, -1, 1);
  }
}

bool DriveDevice::Read(const MemoryRange&, uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  // The step comes before the copy so that this read already returns the new status. Only a read
  // starting exactly at key 75 counts as a poll.
  if (statusOffset_ && address == *statusOffset_) TickStatus();
  Peek(address, out);
  return true;
}

bool DriveDevice::Write(const MemoryRange&, uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const Slot* slot = FindSlot(address);
  if (slot == nullptr) return true;  // the identification block is read-only
  const zeldra::CDriveParameter& p = list_[slot->def];
  DriveWrite w;
  w.key = p.key;
  w.dataSet = p.dataSet;
  // The array element follows from the distance to the slot's start: address 104 in a slot at 100
  // with 2-byte elements is index 2.
  w.index = (address - slot->start) / slot->elementSize;
  if (p.IsIEC61131String()) {
    // The text length comes from the leading two-byte word but is limited to the bytes that really
    // arrived.
    const std::size_t n =
        bytes.size() >= 2 ? std::min<std::size_t>(bytes[0] | bytes[1] << 8, bytes.size() - 2) : 0;
    w.text.assign(reinterpret_cast<const char*>(bytes.data()) + 2, n);
  } else {
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i) {
      w.value |= uint32_t{bytes[i]} << (8 * i);
    }
  }
  // All matching rules are applied, so their error bits add up in key 171.
  for (const DriveRefuseRule& r : config_.refuseWrites) {
    if (r.key == p.key && (r.dataSet == DriveRefuseRule::kAnyDataSet || r.dataSet == p.dataSet)) {
      w.refused = true;
      Set(drive_key::kAccessError, -1, Get(drive_key::kAccessError, -1) | r.errorBits);
      Set(drive_key::kRefusedParameter, -1, p.number);
    }
  }
  // Unlike a refusal by rule, this one sets no access error; it shows only in the write log.
  if (config_.writeEnableWord && p.key >= kFirstEnabledKey && p.key <= kLastEnabledKey &&
      Get(drive_key::kWriteEnable, -1) != *config_.writeEnableWord) {
    w.refused = true;
  }
  // A refused write is logged but not stored, and the PLC still sees success. The client has to
  // find the refusal in the drive's own words.
  if (w.refused) {
    writes_.push_back(w);
    return true;
  }
  // Taken before the bytes are stored, because keys 589 and 510 may have to be put back to it.
  const uint32_t before = p.dataSet == -1 ? Get(p.key, -1) : 0;
  Poke(address, bytes);
  if (p.dataSet == -1) {
    switch (p.key) {
      case drive_key::kCommand:
        if (w.value == 0) {
          // An ignored clear stores the 0 in key 74 but leaves the status and a running command
          // alone. With a count of 2, the third write of 0 takes effect; it also abandons a
          // command that has not finished.
          if (clearsLeft_ > 0) {
            --clearsLeft_;
          } else {
            phase_ = Phase::kIdle;
            Set(drive_key::kCommandStatus, -1, 0);
          }
        } else {
          StartCommand(w.value);
        }
        break;
      case drive_key::kRefusedParameter: {
        const uint32_t pending = Get(drive_key::kAccessError, -1);
        // A write here acknowledges errors and is not kept as a value. With 0x200 pending, writing
        // 0x200 clears the bit and sets key 589 to 0, while writing 0x100 matches nothing and the
        // old parameter number is restored.
        if ((w.value & pending & kAccessErrorBits) != 0) {
          Set(drive_key::kAccessError, -1, pending & ~(w.value & kAccessErrorBits));
          Set(drive_key::kRefusedParameter, -1, 0);
        } else {
          Set(drive_key::kRefusedParameter, -1, before);
        }
        break;
      }
      case drive_key::kActiveDataSet: {
        const uint32_t sets = Get(drive_key::kDataSets, -1);
        // Only an existing data set can become active: with mask 0x0005, 3 is accepted and 2 is
        // undone. The range test comes first so that the shift stays valid.
        if (w.value < 1 || w.value > 8 || (sets & (1u << (w.value - 1))) == 0) {
          Set(drive_key::kActiveDataSet, -1, before);
          w.refused = true;
        }
        break;
      }
      case drive_key::kCommandWord6xxx:
      case drive_key::kCommandWord3xxx:
      case drive_key::kCommandWord1xxx:
        // These words act at once, without the start and busy phases of key 74.
        if (w.value == kDriveWordSave) ++eepromSaves_;
        if (w.value == kDriveWordLoad) {
          LoadDefaultsLocked();
          ++defaultLoads_;
        }
        break;
      default:
        break;
    }
  }
  // Logged after the switch so that the entry carries a refusal decided there.
  writes_.push_back(w);
  return true;
}

// Bypasses Read, so looking at key 75 from a test does not advance the handshake.
uint32_t DriveDevice::Value(uint32_t key, int dataSet, uint32_t index) const {
  std::lock_guard lock(mutex_);
  const auto off = OffsetOf(key, dataSet, index);
  if (!off) return 0;
  return Load(*off, Find(key, dataSet)->GetDataTypeSize());
}

void DriveDevice::SetValue(uint32_t key, int dataSet, uint32_t value, uint32_t index) {
  std::lock_guard lock(mutex_);
  const auto off = OffsetOf(key, dataSet, index);
  if (!off) return;
  // Bypasses Write: no rule applies, no command starts and nothing is logged.
  Store(*off, Find(key, dataSet)->GetDataTypeSize(), value);
}

std::string DriveDevice::Text(uint32_t key, int dataSet) const {
  std::lock_guard lock(mutex_);
  const auto off = OffsetOf(key, dataSet);
  if (!off) return {};
  std::vector<uint8_t> raw(kDriveStringSize);
  Peek(*off, raw);
  const std::size_t n = std::min<std::size_t>(raw[0] | raw[1] << 8, kDriveStringSize - 2);
  std::string text(reinterpret_cast<const char*>(raw.data()) + 2, n);
  // The text ends at the first zero byte, even if the length word claims more.
  const auto zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

void DriveDevice::SetText(uint32_t key, int dataSet, const std::string& text) {
  std::lock_guard lock(mutex_);
  const auto off = OffsetOf(key, dataSet);
  if (!off) return;
  std::vector<uint8_t> raw(kDriveStringSize, 0);
  const std::size_t n = std::min<std::size_t>(text.size(), kDriveStringSize - 2);
  raw[0] = static_cast<uint8_t>(n);
  std::memcpy(raw.data() + 2, text.data(), n);
  // All 85 bytes are written so that nothing of a longer earlier text remains.
  Poke(*off, raw);
}

bool DriveDevice::Defines(uint32_t key, int dataSet) const {
  std::lock_guard lock(mutex_);
  // Also true for a parameter without a size, although Value then reads 0.
  return Find(key, dataSet) != nullptr;
}

std::vector<DriveWrite> DriveDevice::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void DriveDevice::ClearWrites() {
  std::lock_guard lock(mutex_);
  writes_.clear();
  // The command list is cleared too; the save and load counters keep running.
  commands_.clear();
}

std::vector<uint32_t> DriveDevice::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

int DriveDevice::EepromSaves() const {
  std::lock_guard lock(mutex_);
  return eepromSaves_;
}

int DriveDevice::DefaultLoads() const {
  std::lock_guard lock(mutex_);
  return defaultLoads_;
}

void DriveDevice::SetCommandTiming(int startReads, int busyReads) {
  std::lock_guard lock(mutex_);
  config_.startReads = startReads;
  config_.busyReads = busyReads;
}

void DriveDevice::SetOutcome(uint32_t command, uint32_t status) {
  std::lock_guard lock(mutex_);
  config_.outcome[command] = status;
}

void DriveDevice::SetIgnoredClears(int count) {
  std::lock_guard lock(mutex_);
  clearsLeft_ = count;
}

void DriveDevice::SetPendingCommand(uint32_t command, uint32_t status) {
  std::lock_guard lock(mutex_);
  Set(drive_key::kCommand, -1, command);
  Set(drive_key::kCommandStatus, -1, status);
  command_ = command;
  // The done phase makes polls return the given status unchanged until a command or an effective
  // clear is written. Nothing is added to the logs.
  phase_ = Phase::kDone;
}

void DriveDevice::AddRefuseRule(const DriveRefuseRule& rule) {
  std::lock_guard lock(mutex_);
  config_.refuseWrites.push_back(rule);
}

void DriveDevice::SetIdentification(uint16_t controllerType, uint16_t firmwareType,
                                    uint16_t firmwareId, uint16_t firmwareVersion,
                                    uint16_t tableVersion) {
  std::lock_guard lock(mutex_);
  config_.controllerType = controllerType;
  config_.firmwareType = firmwareType;
  config_.firmwareId = firmwareId;
  config_.firmwareVersion = firmwareVersion;
  config_.tableVersion = tableVersion;
  // Zeros are stored as given here; only Init replaces them from the definition file. The
  // power-unit text is written again unchanged.
  WriteIdentification();
}

void DriveDevice::LoadDefaults() {
  std::lock_guard lock(mutex_);
  // Does not raise the counter behind DefaultLoads, which counts loads requested over the PLC.
  LoadDefaultsLocked();
}

}  // namespace tarvo::sim
