/*
 * Answers the requests of a simulated PLC: Execute picks a handler by service code, and the
 * handler checks the request, changes the state and returns an Answer. Reading variables takes
 * several requests: a list is registered, completed if it came in parts, fetched, and then drained
 * segment by segment. Downloads and uploads share the single transfer_ and its phase, so beginning
 * one drops the other, and downloaded bytes take effect only on activation. Failed variable
 * accesses mark the answer and queue an error code, which stays pending until a client reads the
 * error list.
 */
#include "sim/plc.h"

#include <algorithm>
#include <cstring>

namespace tarvo::sim {

namespace {

// Bounds the announced length of a boot project, which BeginDownload checks before it accepts a
// single block.
constexpr std::size_t kMaxBootProjectSize = 64u * 1024 * 1024;
// "delete.fdisk" carries a few bytes of no meaning; more than one block is not such a request.
constexpr std::size_t kMaxDeleteRequestSize = kFileBlockSize;
// A list request starts with three 16-bit words: the list kind, the byte count and the element
// count.
constexpr std::size_t kListHeadSize = 6;

// Little-endian, so the bytes 34 12 (hex) give 0x1234. The caller must have checked that the bytes
// exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, std::size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i)
    v[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}
// Copies at most field - 1 characters and writes no terminator, so the record must be zero-filled
// beforehand. A field of 4 takes 3 characters and keeps its last byte 0.
void PutText(std::vector<uint8_t>& v, std::size_t at, std::size_t field, const std::string& s) {
  const std::size_t n = std::min(s.size(), field - 1);
  std::memcpy(v.data() + at, s.data(), n);
}

Answer Info(uint8_t bits) {
  Answer a;
  a.status = status::kInfoValid;
  a.info = bits;
  return a;
}
Answer Denied() {
  Answer a;
  a.status = status::kDenied;
  return a;
}
// Has the same status as Denied(); only the flag tells the two apart.
Answer Malformed() {
  Answer a = Denied();
  a.malformed = true;
  return a;
}
Answer PlcError() {
  Answer a;
  a.status = status::kError;
  return a;
}

// Location letters a variable may have. Another letter counts as an access error of that variable,
// not as a malformed request.
bool IsLetter(char c) { return c == 'I' || c == 'Q' || c == 'M'; }

}  // namespace

// Codes are compared whole, not bit by bit, so 3 gives UNKNOWN although 1 and 2 are known.
const char* PlcStateText(uint8_t code) {
  switch (code) {
    case 1:
      return " POWER_ON";
    case 2:
      return " RUN";
    case 4:
      return " STOP";
    case 8:
      return " HALT";
    case 32:
      return " LOADING";
    default:
      return " UNKNOWN";
  }
}

Plc::Plc(const Scenario& scenario)
    : config_(scenario),
      state_(static_cast<uint8_t>(scenario.state)),
      project_loaded_(scenario.project_loaded),
      project_name_(scenario.project_loaded ? scenario.project_name : std::string()),
      boot_name_(scenario.boot_project_name),
      flash_(scenario.flash_files),
      flash_writable_(scenario.flash_writable),
      segment_size_(kFrameMaxData) {
  for (uint32_t code : scenario.pending_errors) AddPendingError(code);
  // The effective texts replace the configured ones in the copy, so StatusRecord can use config_
  // directly.
  config_.os_text = scenario.EffectiveOsText();
  config_.firmware_text = scenario.EffectiveFirmwareText();
  if (scenario.has_boot_project) {
    std::vector<uint8_t> bytes = scenario.boot_project;
    // A scenario may ask for a boot project without giving its content. It then gets 1000 bytes of
    // a repeatable pattern: 3, 10, 17 and so on, modulo 256.
    if (bytes.empty()) {
      bytes.resize(1000);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    boot_project_ = std::move(bytes);
  }
  memory_.SetRanges(scenario.ranges);
  for (const auto& d : scenario.devices) memory_.AddDevice(d);
  // Poke bypasses ranges and devices. Contents placed under a device's range are stored, but PLC
  // reads there still go to the device.
  for (const MemoryContent& m : scenario.memory) memory_.Poke(m.letter, m.area, m.address, m.bytes);
  SetSegmentSize(scenario.segment_size);
}

// The first segment of a fetch spends 4 bytes on its head, so the lower limit of 5 leaves room for
// at least one value byte and every segment makes progress.
void Plc::SetSegmentSize(std::size_t n) {
  segment_size_ = std::clamp<std::size_t>(n, 5, kFrameMaxData);
}

// Only the state of the dialogue goes. The registered read list, pending errors, project and flash
// files stay, so a complete list can be fetched again after a new link.
void Plc::ResetLink() {
  transfer_ = Transfer{};
  string_element_.reset();
  string_started_ = false;
  fetch_pending_ = false;
  logged_in_ = false;
}

void Plc::SetBootProject(std::vector<uint8_t> bytes, std::string name) {
  boot_project_ = std::move(bytes);
  boot_name_ = std::move(name);
}

// Names must match exactly. The pointer leads into flash_ and is invalid once files are added or
// erased.
const FlashFile* Plc::FindFlashFile(const std::string& name) const {
  for (const FlashFile& f : flash_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

uint32_t Plc::FlashFree() const {
  std::size_t used = 0;
  for (const FlashFile& f : flash_) used += f.data.size();
  // Scenario files may add up to more than the flash size; this then reports 0 instead of wrapping
  // around.
  return used >= config_.flash_size ? 0 : static_cast<uint32_t>(config_.flash_size - used);
}

bool Plc::PutFlashFile(const std::string& name, std::vector<uint8_t> bytes) {
  const FlashFile* old = FindFlashFile(name);
  // The file being replaced gives its space back: with 100 bytes free and an old file of 50, a new
  // one of 150 fits.
  const std::size_t room = FlashFree() + (old ? old->data.size() : 0);
  if (bytes.size() > room) return false;
  // Only a new name needs a directory entry, so replacing a file still works when the directory is
  // full.
  if (!old && flash_.size() >= kDirectoryEntries) return false;
  for (FlashFile& f : flash_) {
    if (f.name == name) {
      f.data = std::move(bytes);
      return true;
    }
  }
  flash_.push_back(FlashFile{name, std::move(bytes)});
  return true;
}

// Erasing also lifts the write protection, so a flash that refused downloads accepts them
// afterwards.
void Plc::EraseFlash() {
  flash_.clear();
  flash_writable_ = true;
}

std::vector<uint8_t> Plc::FlashDirectory() const {
  std::vector<uint8_t> d(kDirectorySize, 0);
  Put32(d, kDirectoryTotalOffset, config_.flash_size);
  Put32(d, kDirectoryFreeOffset, FlashFree());
  Put32(d, kDirectoryCountOffset, static_cast<uint32_t>(flash_.size()));
  Put32(d, kDirectoryWritableOffset, flash_writable_ ? 1u : 0u);
  // The second bound keeps the entries within their table when a scenario supplies more files than
  // it has places. Places without a file stay zero.
  for (std::size_t i = 0; i < flash_.size() && i < kDirectoryEntries; ++i) {
    const std::size_t at = kDirectoryHeadSize + i * kDirectoryEntrySize;
    d[at] = kDirectoryEntryInUse;
    PutText(d, at + 1, kDirectoryEntryNameSize, flash_[i].name);
    Put32(d, at + kDirectoryEntrySizeOffset, static_cast<uint32_t>(flash_[i].data.size()));
  }
  return d;
}

std::vector<uint8_t> Plc::ShortState() const {
  std::vector<uint8_t> s(kShortStateSize, 0);
  s[0] = state_;
  if (!errors_.empty()) s[kShortStateFlagOffset] = kPendingErrorFlag;
  return s;
}

std::vector<uint8_t> Plc::StatusRecord() const {
  std::vector<uint8_t> r(kStatusRecordSize, 0);
  r[0] = state_;
  PutText(r, kStatusOsOffset, kStatusOsSize, config_.os_text);
  PutText(r, kStatusFirmwareOffset, kStatusFirmwareSize, config_.firmware_text);
  if (project_loaded_) PutText(r, kStatusProjectOffset, kStatusProjectSize, project_name_);
  // boot_name_ outlives the removal of the boot project, so the presence of the project decides
  // which name is shown.
  PutText(r, kStatusBootOffset, kStatusBootSize, boot_project_ ? boot_name_ : kNoBootProjectName);
  if (!errors_.empty()) r[kStatusFlagOffset] = kPendingErrorFlag;
  return r;
}

Answer Plc::Execute(uint8_t svc, std::span<const uint8_t> data) {
  switch (svc) {
    case service::kReset:
    case service::kStop:
    case service::kCommand2:
    case service::kWarmStart:
    case service::kColdStart:
    case service::kActivate:
      return StateCommand(svc);
    case service::kIdle: {
      Answer a;
      a.data = ShortState();
      return a;
    }
    case service::kGetStatus: {
      Answer a;
      a.data = StatusRecord();
      return a;
    }
    case service::kLogIn:
      logged_in_ = true;
      return Answer{};
    case service::kLogOut:
      logged_in_ = false;
      return Answer{};
    case service::kVariableList:
      return VariableList(data);
    case service::kReadClearErrors:
      return ReadClearErrors(data);
    case service::kStartStringRead:
      return StartStringRead(data);
    case service::kContinueList:
      return ContinueReadList(data);
    case service::kNextSegment:
      return NextSegment();
    case service::kDataRequest:
      return DataRequest(data);
    case service::kBeginDownload:
      return BeginDownload(data);
    case service::kFileBlock:
      return FileBlock(data);
    case service::kEndDownload:
      return EndDownload();
    case service::kActivateFile:
      return ActivateFile(data);
    case service::kBeginUpload:
      return BeginUpload(data);
    case service::kRequestBlock:
      return RequestBlock();
    case service::kEndUpload:
      return EndUpload();
    case service::kRemoveBootProject:
      return RemoveBoot(data);
    // An unknown service changes nothing and is marked by its own status and flag, distinct from a
    // malformed request to a known one.
    default: {
      Answer a;
      a.status = status::kUnknown;
      a.unknown = true;
      return a;
    }
  }
}

Answer Plc::StateCommand(uint8_t command) {
  const auto& ignored = config_.ignore_state_commands;
  // An ignored command is still answered as a success, so the client notices only from the
  // unchanged state.
  if (std::find(ignored.begin(), ignored.end(), command) != ignored.end()) return Answer{};
  switch (command) {
    // Only the loaded project goes. The boot project stays, and a later kActivate can load it
    // again.
    case service::kReset:
      project_loaded_ = false;
      project_name_.clear();
      state_ = static_cast<uint8_t>(PlcState::kPowerOn);
      return Answer{};
    case service::kStop:
      // Without a project there is nothing to stop: the PLC reports POWER_ON, also when a
      // scenario started it in another state.
      state_ = static_cast<uint8_t>(project_loaded_ ? PlcState::kStop : PlcState::kPowerOn);
      return Answer{};
    // Both starts act alike here: they need a loaded project and leave the variable memory as it
    // is.
    case service::kWarmStart:
    case service::kColdStart:
      if (!project_loaded_) return Info(info::kWrongMode);
      state_ = static_cast<uint8_t>(PlcState::kRun);
      return Answer{};
    case service::kActivate:
      if (!boot_project_) return Info(info::kNoData);
      project_loaded_ = true;
      // Cut to the length PutText can place in the status record, so ProjectName() and the record
      // agree.
      project_name_ = boot_name_.substr(0, kStatusProjectSize - 1);
      // Activation ends in STOP; a start command must follow before the PLC reports RUN.
      state_ = static_cast<uint8_t>(PlcState::kStop);
      for (uint32_t code : config_.errors_on_activate) AddPendingError(code);
      return Answer{};
    // kCommand2 ends up here and is acknowledged without effect.
    default:
      return Answer{};
  }
}

// Checked when an element is registered, so the fetch handlers can size their buffers from it
// without checking again.
bool Plc::ElementFormOk(const ReadElement& e) {
  if (e.kind == kElementNumber) return e.size == 1 || e.size == 2 || e.size == 4;
  if (e.kind == kElementString) return e.size >= 1 && e.size <= kMaxStringSize;
  return false;
}

// Needs kReadElementSize readable bytes at p. Bytes that are not picked out here are ignored.
Plc::ReadElement Plc::ParseReadElement(const uint8_t* p) {
  ReadElement e;
  e.address_word = U32(p);
  e.size = U16(p + 6);
  e.kind = p[9];
  e.letter = static_cast<char>(p[11]);
  e.bit = p[13];
  return e;
}

// The bits are ORed in, so other status flags survive. Handlers call this once per request, so
// several failing variables queue a single error code.
void Plc::FlagAccessError(Answer& a) {
  a.status |= config_.access_error_status;
  a.info |= config_.access_error_info;
  AddPendingError(config_.access_error_code);
}

// The address word holds the area in its top byte: 0x01000010 is area 1, address 0x10. A bit
// number of 1 to 8 selects one bit, and another value reads the whole variable.
bool Plc::ReadElementValue(const ReadElement& e, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  const uint8_t area = static_cast<uint8_t>(e.address_word >> 24);
  const uint32_t address = e.address_word & 0xFFFFFF;
  if (!IsLetter(e.letter)) return false;
  if (e.bit >= 1 && e.bit <= 8) {
    uint8_t byte = 0;
    if (!memory_.Read(e.letter, area, address, std::span<uint8_t>(&byte, 1))) return false;
    // Bit numbers start at 1, so bit 3 of the byte 0x04 gives 1. The value lands in the first byte
    // and the others keep the zeros filled in above.
    if (!out.empty()) out[0] = static_cast<uint8_t>((byte >> (e.bit - 1)) & 1);
    return true;
  }
  return memory_.Read(e.letter, area, address, out);
}

Answer Plc::VariableList(std::span<const uint8_t> data) {
  if (data.size() < 2) return Malformed();
  switch (U16(data.data())) {
    case listkind::kRegisterReadList:
      return RegisterReadList(data);
    case listkind::kWriteValues:
      return WriteValues(data);
    case listkind::kRegisterString:
      return RegisterString(data);
    default:
      return Malformed();
  }
}

// The head describes the whole list, while the body may hold only its beginning. With a count of
// 10 and 4 elements in the body, ContinueReadList must bring the other 6 before FetchValues
// answers.
Answer Plc::RegisterReadList(std::span<const uint8_t> data) {
  if (data.size() < kListHeadSize) return Malformed();
  const std::size_t bytes = U16(data.data() + 2);
  const std::size_t count = U16(data.data() + 4);
  const std::size_t body = data.size() - kListHeadSize;
  if (count == 0 || count > kMaxReadList || bytes != count * kReadElementSize ||
      body % kReadElementSize != 0 || body / kReadElementSize > count) {
    return Malformed();
  }
  // All elements are checked before the old list is cleared, so a malformed request leaves the
  // previous list usable.
  for (std::size_t at = kListHeadSize; at < data.size(); at += kReadElementSize) {
    if (!ElementFormOk(ParseReadElement(data.data() + at))) return Malformed();
  }
  read_list_.clear();
  // Segments still waiting belong to the old list and can no longer be requested.
  fetch_pending_ = false;
  for (std::size_t at = kListHeadSize; at < data.size(); at += kReadElementSize) {
    read_list_.push_back(ParseReadElement(data.data() + at));
  }
  read_list_expected_ = count;
  return Answer{};
}

Answer Plc::ContinueReadList(std::span<const uint8_t> data) {
  // Also true before any list was registered, when both numbers are 0.
  if (read_list_.size() >= read_list_expected_) return Info(info::kUnexpectOrder);
  if (data.empty() || data.size() % kReadElementSize != 0) return Malformed();
  // A request with more elements than are missing is refused whole; the list keeps what it had and
  // can still be completed.
  if (read_list_.size() + data.size() / kReadElementSize > read_list_expected_) {
    return Info(info::kTooManyData);
  }
  for (std::size_t at = 0; at < data.size(); at += kReadElementSize) {
    if (!ElementFormOk(ParseReadElement(data.data() + at))) return Malformed();
  }
  for (std::size_t at = 0; at < data.size(); at += kReadElementSize) {
    read_list_.push_back(ParseReadElement(data.data() + at));
  }
  return Answer{};
}

// Works in two passes: the first checks the form of the entire request, the second writes. A
// malformed item at the end therefore prevents the writes of the items before it.
Answer Plc::WriteValues(std::span<const uint8_t> data) {
  if (data.size() < kListHeadSize) return Malformed();
  const std::size_t bytes = U16(data.data() + 2);
  const std::size_t count = U16(data.data() + 4);
  if (bytes != data.size() - kListHeadSize || count == 0) return Malformed();
  struct Item {
    const uint8_t* element;
    const uint8_t* value;
    std::size_t size;
  };
  std::vector<Item> items;
  std::size_t at = kListHeadSize;
  for (std::size_t i = 0; i < count; ++i) {
    // at stays within data.size() because each step is checked before it is taken, so these
    // unsigned subtractions cannot wrap.
    if (data.size() - at < kWriteElementSize) return Malformed();
    const uint8_t* el = data.data() + at;
    const std::size_t size = U16(el + 10);
    if (size != 1 && size != 2 && size != 4 && size != kStringValueSize) return Malformed();
    if (data.size() - at - kWriteElementSize < size) return Malformed();
    items.push_back(Item{el, el + kWriteElementSize, size});
    at += kWriteElementSize + size;
  }
  if (at != data.size()) return Malformed();
  Answer a;
  bool failed = false;
  // A failing item does not stop the later ones, and values already written stay. The answer tells
  // only that something failed, not which item.
  for (const Item& it : items) {
    const uint32_t word = U32(it.element);
    const uint8_t area = static_cast<uint8_t>(word >> 24);
    const uint32_t address = word & 0xFFFFFF;
    const char letter = static_cast<char>(it.element[12]);
    const uint8_t bit = it.element[14];
    bool ok = IsLetter(letter);
    if (ok && bit >= 1 && bit <= 8) {
      // A single bit is written by reading its byte, changing it and writing it back, so a device
      // sees a read and then a write. Setting bit 3 uses mask 0x04 and turns 0x01 into 0x05.
      uint8_t byte = 0;
      ok = memory_.Read(letter, area, address, std::span<uint8_t>(&byte, 1));
      if (ok) {
        const uint8_t mask = static_cast<uint8_t>(1u << (bit - 1));
        byte = (it.value[0] & 1) ? static_cast<uint8_t>(byte | mask)
                                 : static_cast<uint8_t>(byte & ~mask);
        ok = memory_.Write(letter, area, address, std::span<const uint8_t>(&byte, 1));
      }
    } else if (ok) {
      ok = memory_.Write(letter, area, address, std::span<const uint8_t>(it.value, it.size));
    }
    failed = failed || !ok;
  }
  if (failed) FlagAccessError(a);
  return a;
}

// Holds exactly one string element, apart from the read list; a new registration replaces the
// previous one.
Answer Plc::RegisterString(std::span<const uint8_t> data) {
  if (data.size() != kListHeadSize + kReadElementSize || U16(data.data() + 2) != kReadElementSize ||
      U16(data.data() + 4) != 1) {
    return Malformed();
  }
  const ReadElement e = ParseReadElement(data.data() + kListHeadSize);
  if (e.kind != kElementString || !ElementFormOk(e)) return Malformed();
  string_element_ = e;
  string_started_ = false;
  return Answer{};
}

Answer Plc::StartStringRead(std::span<const uint8_t> data) {
  if (data.size() < 2 || U16(data.data()) != listkind::kStringRequest) return Malformed();
  if (!string_element_) return Info(info::kUnexpectOrder);
  string_started_ = true;
  return Answer{};
}

Answer Plc::DataRequest(std::span<const uint8_t> data) {
  if (data.size() < 2) return Malformed();
  switch (U16(data.data())) {
    case listkind::kFetchValues:
      return FetchValues();
    case listkind::kStringRequest:
      return FetchString();
    default:
      return Malformed();
  }
}

// Takes the next piece of fetch_values_ and updates fetch_pending_, so callers must test that flag
// after the call. With a segment size of 10 and 25 value bytes, the pieces carry 6, 10 and 9
// bytes, because the head of the first takes 4.
std::vector<uint8_t> Plc::ValueSegment(bool first) {
  std::vector<uint8_t> out;
  std::size_t room = segment_size_;
  if (first) {
    out.resize(4, 0);
    // The head holds the length of all values, not of this segment, and is capped to fit 16 bits.
    Put16(out, 0, static_cast<uint16_t>(std::min<std::size_t>(fetch_values_.size(), 0xFFFF)));
    room -= 4;
  }
  const std::size_t n = std::min(room, fetch_values_.size() - fetch_sent_);
  out.insert(out.end(), fetch_values_.begin() + static_cast<std::ptrdiff_t>(fetch_sent_),
             fetch_values_.begin() + static_cast<std::ptrdiff_t>(fetch_sent_ + n));
  fetch_sent_ += n;
  fetch_pending_ = fetch_sent_ < fetch_values_.size();
  return out;
}

Answer Plc::FetchValues() {
  // An incomplete list is not fetched in part; it answers the same as no list.
  if (read_list_.empty() || read_list_.size() != read_list_expected_) return Info(info::kNoData);
  fetch_values_.clear();
  fetch_sent_ = 0;
  bool failed = false;
  // Every value is read now and later segments come from this copy, so memory changes between
  // segments do not mix into one fetch.
  for (const ReadElement& e : read_list_) {
    std::vector<uint8_t> v(e.size, 0);
    if (!ReadElementValue(e, v)) {
      failed = true;
      // A failed variable still takes its full size as zeros, which keeps the values after it at
      // their expected offsets.
      std::fill(v.begin(), v.end(), 0);
    }
    fetch_values_.insert(fetch_values_.end(), v.begin(), v.end());
  }
  Answer a;
  if (failed) FlagAccessError(a);
  a.data = ValueSegment(true);
  if (fetch_pending_) a.status |= status::kMoreData;
  return a;
}

Answer Plc::NextSegment() {
  if (!fetch_pending_) return Info(info::kNoData);
  Answer a;
  a.data = ValueSegment(false);
  if (fetch_pending_) a.status |= status::kMoreData;
  return a;
}

Answer Plc::FetchString() {
  if (!string_element_) return Info(info::kNoData);
  const ReadElement& e = *string_element_;
  // The string starts with a 16-bit length, so a registered size of 1 is raised to 2 to make that
  // word readable.
  std::vector<uint8_t> raw(std::max<std::size_t>(e.size, 2), 0);
  Answer a;
  // Passing bit 0 makes the read cover the whole variable, whatever bit the element was registered
  // with.
  if (!ReadElementValue(
          ReadElement{e.address_word, static_cast<uint16_t>(raw.size()), e.kind, e.letter, 0},
          raw)) {
    FlagAccessError(a);
    std::fill(raw.begin(), raw.end(), 0);
  }
  // The stored length comes from PLC memory and may exceed the variable. A size of 10 leaves 8
  // characters at most, even if the length says 20.
  const std::size_t len =
      std::min({static_cast<std::size_t>(U16(raw.data())), raw.size() - 2, kStringAnswerChars});
  // The answer has the same size for every string: the length at offset 0, the characters from
  // offset 8 and zeros behind them.
  a.data.assign(8 + kStringAnswerChars, 0);
  Put16(a.data, 0, static_cast<uint16_t>(len));
  std::copy(raw.begin() + 2, raw.begin() + 2 + static_cast<std::ptrdiff_t>(len),
            a.data.begin() + 8);
  string_started_ = false;
  return a;
}

Answer Plc::ReadClearErrors(std::span<const uint8_t> data) {
  if (data.size() < 2 || U16(data.data()) != listkind::kReadClearErrors) return Malformed();
  // Oldest codes go first, and only those handed out are removed. If more remain, the pending flag
  // in both state records stays set and the client has to ask again.
  const std::size_t n = std::min(errors_.size(), kMaxErrorsPerAnswer);
  Answer a;
  a.data.assign(4 + 4 * n, 0);
  Put16(a.data, 2, static_cast<uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    Put32(a.data, 4 + 4 * i, errors_.front());
    errors_.pop_front();
  }
  return a;
}

namespace {
// The name field of a file descriptor, or false when it is not zero-terminated.
bool DescriptorName(std::span<const uint8_t> d, std::string& name) {
  const uint8_t* p = d.data() + kDescriptorNameOffset;
  const std::size_t n = d.size() - kDescriptorNameOffset;
  // The search stops at the end of the name field or of the data, whichever comes first. An empty
  // name passes here; BeginDownload refuses it for named files.
  const void* z = std::memchr(p, 0, std::min(n, kDescriptorNameSize));
  if (!z) return false;
  name.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(z) - p);
  return true;
}
}  // namespace

Answer Plc::BeginDownload(std::span<const uint8_t> data) {
  if (data.size() < kDescriptorSize) return Malformed();
  Transfer t;
  t.kind = data[kDescriptorKindOffset];
  t.announced = U32(data.data() + kDescriptorLengthOffset);
  if (!DescriptorName(data, t.name)) return Malformed();
  // From here on an earlier transfer is gone even if this request is denied. A malformed
  // descriptor returns above and leaves it running.
  transfer_ = Transfer{};
  if (t.kind == kFileKindBootProject) {
    if (t.announced > kMaxBootProjectSize) return Denied();
  } else if (t.kind == kFileKindNamed) {
    if (t.name.empty() || t.name.size() > kMaxFileNameLength) return Denied();
    // The directory is a pseudo file to read; it cannot be written.
    if (t.name == kDirectoryFileName) return Denied();
    // The delete request skips the write protection and space checks, because EraseFlash works on
    // a protected flash too.
    if (t.name == kDeleteFileName) {
      if (t.announced > kMaxDeleteRequestSize) return Denied();
    } else {
      const FlashFile* old = FindFlashFile(t.name);
      const std::size_t room = FlashFree() + (old ? old->data.size() : 0);
      // Refuses a file that cannot fit before its blocks are sent. The old file of the same name
      // stays until activation.
      if (!flash_writable_ || t.announced > room || (!old && flash_.size() >= kDirectoryEntries)) {
        return Denied();
      }
    }
  } else {
    return Denied();
  }
  t.phase = Transfer::Phase::kReceiving;
  // The reservation is capped at 1 MiB, so a large announced length alone does not claim that
  // memory; the buffer grows as blocks arrive.
  t.bytes.reserve(std::min<std::size_t>(t.announced, 1u << 20));
  transfer_ = std::move(t);
  return Answer{};
}

Answer Plc::FileBlock(std::span<const uint8_t> data) {
  if (transfer_.phase != Transfer::Phase::kReceiving) return Info(info::kUnexpectOrder);
  // An oversized block is dropped whole and the transfer stays open, so a fitting block is still
  // accepted.
  if (transfer_.bytes.size() + data.size() > transfer_.announced) return Info(info::kTooManyData);
  transfer_.bytes.insert(transfer_.bytes.end(), data.begin(), data.end());
  return Answer{};
}

Answer Plc::EndDownload() {
  if (transfer_.phase != Transfer::Phase::kReceiving) return Info(info::kUnexpectOrder);
  // A short download is discarded completely and must begin again.
  if (transfer_.bytes.size() != transfer_.announced) {
    transfer_ = Transfer{};
    return Info(info::kNoData);
  }
  transfer_.phase = Transfer::Phase::kEnded;
  return Answer{};
}

Answer Plc::ActivateFile(std::span<const uint8_t>) {
  if (transfer_.phase != Transfer::Phase::kEnded) return PlcError();
  // Taken out before it is used, so a transfer can be activated only once, whether that succeeds
  // or not.
  Transfer t = std::move(transfer_);
  transfer_ = Transfer{};
  if (t.kind == kFileKindBootProject) {
    // The name comes from the scenario, not from the descriptor. The running project is untouched
    // until kActivate.
    SetBootProject(std::move(t.bytes), config_.downloaded_boot_project_name);
    return Answer{};
  }
  if (t.name == kDeleteFileName) {
    EraseFlash();
    return Answer{};
  }
  // Space is checked again, since the flash may have changed through PutFlashFile since
  // BeginDownload.
  return PutFlashFile(t.name, std::move(t.bytes)) ? Answer{} : PlcError();
}

// Copies the content into the transfer, so later changes to the boot project, a file or the
// directory do not affect an upload under way.
Answer Plc::BeginUpload(std::span<const uint8_t> data) {
  if (data.size() < kDescriptorSize) return Malformed();
  Transfer t;
  t.kind = data[kDescriptorKindOffset];
  if (!DescriptorName(data, t.name)) return Malformed();
  transfer_ = Transfer{};
  if (t.kind == kFileKindBootProject) {
    if (!boot_project_) return Denied();
    t.bytes = *boot_project_;
  } else if (t.kind == kFileKindNamed) {
    if (t.name == kDirectoryFileName) {
      t.bytes = FlashDirectory();
    } else if (const FlashFile* f = FindFlashFile(t.name)) {
      t.bytes = f->data;
    } else {
      return Denied();
    }
  } else {
    return Denied();
  }
  t.phase = Transfer::Phase::kSending;
  transfer_ = std::move(t);
  return Answer{};
}

Answer Plc::RequestBlock() {
  if (transfer_.phase != Transfer::Phase::kSending) return Info(info::kUnexpectOrder);
  // After the last block n is 0, and further requests get empty data without kMoreData.
  const std::size_t n = std::min(kFileBlockSize, transfer_.bytes.size() - transfer_.sent);
  Answer a;
  a.data.assign(transfer_.bytes.begin() + static_cast<std::ptrdiff_t>(transfer_.sent),
                transfer_.bytes.begin() + static_cast<std::ptrdiff_t>(transfer_.sent + n));
  transfer_.sent += n;
  if (transfer_.sent < transfer_.bytes.size()) a.status |= status::kMoreData;
  return a;
}

Answer Plc::EndUpload() {
  if (transfer_.phase != Transfer::Phase::kSending) return Info(info::kUnexpectOrder);
  // Ending early closes the upload too, but answers an error. An empty file is complete without
  // any block.
  const bool complete = transfer_.sent == transfer_.bytes.size();
  transfer_ = Transfer{};
  return complete ? Answer{} : PlcError();
}

// Succeeds even when there is no boot project, and a project already loaded from it stays loaded.
Answer Plc::RemoveBoot(std::span<const uint8_t> data) {
  if (data.size() < kDescriptorSize) return Malformed();
  if (data[kDescriptorKindOffset] != kFileKindBootProject) return Denied();
  boot_project_.reset();
  return Answer{};
}

}  // namespace tarvo::sim
