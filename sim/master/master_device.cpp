/*
 * Simulates a master module as a window of memory that a client reads and writes, with lock bytes,
 * a bus state and a job mailbox. No clock is involved: reads of certain addresses count down to a
 * lock release, a bus state change or the end of a job. Writing a request counter one ahead of the
 * response counter starts a job, and FinishJob later runs it and publishes the response counter.
 * Configured faults bend single steps on the way. One mutex guards all state; the public methods
 * take it, and the private helpers rely on it being held.
 */
#include "sim/master/master_device.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tarvo::sim {

namespace {

constexpr uint32_t kBoardClassId = 0x0008;
constexpr uint32_t kFirmware = 0x044C;
constexpr uint32_t kFirmwareMinor = 0x0450;
constexpr uint32_t kFpgaMajor = 0x045C;
constexpr uint32_t kFpgaMinor = 0x045E;
constexpr uint32_t kIp = 0x3030;
constexpr uint32_t kDictionary = 0x4114;
constexpr uint32_t kErrorCode = 0x4118;
constexpr uint32_t kBusState = 0x4120;
constexpr uint32_t kLocks = 0x4200;
// Offsets count from the start of the window. Each channel has a mailbox of 0x120 bytes, and the
// fields below are placed relative to the one of kChannel.
constexpr uint32_t kMailbox = 0x4204 + 0x120 * MasterDevice::kChannel;
constexpr uint32_t kRequestCounter = kMailbox + 4;
constexpr uint32_t kJobCode = kMailbox + 6;
constexpr uint32_t kParameter = kMailbox + 8;
constexpr uint32_t kLength = kMailbox + 10;
constexpr uint32_t kRequestData = kMailbox + 12;
constexpr uint32_t kResponseCounter = kMailbox + 0x94;
constexpr uint32_t kEcho = kMailbox + 0x96;
constexpr uint32_t kResult = kMailbox + 0x98;
constexpr uint32_t kResponseLength = kMailbox + 0x9A;
constexpr uint32_t kResponseData = kMailbox + 0x9C;
// The first answer of a read begins with a two-byte status, so 126 value bytes fill the 128-byte
// segment.
constexpr size_t kFirstReadBytes = 126;
constexpr size_t kSegment = 128;
constexpr uint16_t kStatusOk = 1;

// Tests the half-open ranges [a, a+n) and [at, at+width). Four bytes read at 0x411E touch the bus
// state at 0x4120, two bytes read there do not.
bool Overlaps(uint32_t a, size_t n, uint32_t at, uint32_t width) {
  return a < at + width && at < a + n;
}

// Gives the bus state a command leads to; 0 marks an unknown command, which BusJob refuses.
uint8_t BusTargetOf(uint8_t command) {
  switch (command) {
    case 5:
      return 15;
    case 2:
      return 1;
    case 3:
      return 2;
    case 6:
      return 4;
    case 1:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

// Windows lie 1000000 addresses apart, so slot 2 starts at 4000000. The raw memory of the
// configuration goes in first, cut at the window's end, and the named fields are then written over
// it.
MasterDevice::MasterDevice(const MasterConfig& config)
    : config_(config),
      base_(2000000u + 1000000u * static_cast<uint32_t>(config.slot)),
      memory_(kWindowLength, 0) {
  for (const auto& [offset, bytes] : config_.memory) {
    for (size_t i = 0; i < bytes.size() && offset + i < memory_.size(); ++i) {
      memory_[offset + i] = bytes[i];
    }
  }
  Put(kBoardClassId, 4, config_.boardClassId);
  Put(kIp, 4, config_.ip);
  Put(kFirmware, 4, config_.fwVariant | static_cast<uint32_t>(config_.fwMajor) << 16);
  Put(kFirmwareMinor, 2, config_.fwMinor);
  Put(kFpgaMajor, 2, config_.fpgaMajor);
  Put(kFpgaMinor, 2, config_.fpgaMinor);
  Put(kDictionary, 4,
      config_.dictionaryVersion | static_cast<uint32_t>(config_.dictionaryState) << 16);
  Put(kErrorCode, 4, config_.errorCode);
  Put(kBusState, 4, config_.busState & 0x0F);
  Put(kRequestCounter, 2, config_.counter);
  Put(kResponseCounter, 2, config_.counter);
  if (config_.lockHeld) {
    memory_[kLocks + kChannel] = 1;
    // With a count of zero or less, reads do not release the lock.
    lockReleaseLeft_ = config_.releaseAfterReads;
  }
  // Starts as if a client had left a job running: the request counter is one ahead and the job
  // code is 0, which FinishJob answers as an unknown job. At least one read is needed, since only
  // a positive count is counted down.
  if (config_.pending) {
    Put(kRequestCounter, 2, static_cast<uint16_t>(config_.counter + 1));
    Put(kJobCode, 2, 0);
    jobLeft_ = std::max(config_.jobReads, 1);
  }
}

std::vector<MemoryRange> MasterDevice::Ranges() const {
  return {MemoryRange{'M', 3, base_, kWindowLength}};
}

// Get and Put handle little-endian values of up to four bytes and do not check the offset, which
// must lie inside the window.
uint32_t MasterDevice::Get(uint32_t offset, unsigned size) const {
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) v |= static_cast<uint32_t>(memory_[offset + i]) << (8 * i);
  return v;
}

void MasterDevice::Put(uint32_t offset, unsigned size, uint32_t value) {
  for (unsigned i = 0; i < size; ++i) memory_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Finds the first rule of this kind that is due and uses up one of its strikes. A rule with skips
// left spends one and lets later rules have their turn; a negative count never runs out. Rules
// bound to an object are compared only if the caller passes one. As each call changes the
// counters, ask only where the fault can take effect. The pointer refers into config_.faults and
// must not be kept past the lock.
MasterFault* MasterDevice::Strikes(const char* kind, const std::pair<uint16_t, uint8_t>* object) {
  for (MasterFault& f : config_.faults) {
    if (f.kind != kind) continue;
    if (object != nullptr && f.object && *f.object != *object) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.count == 0) continue;
    if (f.count > 0) --f.count;
    return &f;
  }
  return nullptr;
}

// The side effects come before the copy, so the read that ends a countdown already sees the new
// state. A read that touches only part of a field counts too.
bool MasterDevice::Read(const MemoryRange&, uint32_t address, std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  const uint32_t at = address - base_;
  if (Overlaps(at, out.size(), kBusState, 4)) {
    ++polls_;
    if (!Strikes("heartbeat-stop")) ++heartbeat_;
    // With busLeft_ at 3, the third poll shows the new state. -1 means no change is under way.
    if (busLeft_ > 0 && --busLeft_ == 0) {
      memory_[kBusState] = busTarget_;
      busLeft_ = -1;
    }
    Put(kBusState + 2, 2, heartbeat_);
  }
  // Reading any of the four lock bytes counts, but the one released is that of kChannel.
  if (Overlaps(at, out.size(), kLocks, 4) && lockReleaseLeft_ > 0 && --lockReleaseLeft_ == 0) {
    memory_[kLocks + kChannel] = 0;
  }
  if (Overlaps(at, out.size(), kResponseCounter, 2) && jobLeft_ > 0 && --jobLeft_ == 0) {
    FinishJob();
  }
  std::copy_n(memory_.begin() + at, out.size(), out.begin());
  // Every second read of the class id can be hit. The bit is flipped in the caller's copy only, so
  // the memory keeps the right value, and the rule is not consulted on the other reads.
  if (Overlaps(at, out.size(), kBoardClassId, 4) && (identityReads_++ % 2) == 1 &&
      Strikes("unstable-identity")) {
    out[kBoardClassId - at] ^= 0x01;
  }
  return true;
}

bool MasterDevice::Write(const MemoryRange&, uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const uint32_t at = address - base_;
  // The whole block is stored before the counter is looked at, so one write may carry the job
  // code, parameter, data and counter together.
  std::copy(bytes.begin(), bytes.end(), memory_.begin() + at);
  if (Overlaps(at, bytes.size(), kRequestCounter, 2)) OnCounterWritten();
  return true;
}

void MasterDevice::OnCounterWritten() {
  const auto request = static_cast<uint16_t>(Get(kRequestCounter, 2));
  const auto response = static_cast<uint16_t>(Get(kResponseCounter, 2));
  // The 16-bit difference also works across the wrap: request 0 after response 65535 gives 1. Any
  // other distance, or a job still counting down, starts nothing.
  if (static_cast<uint16_t>(request - response) != 1 || jobLeft_ > 0) return;
  jobs_.emplace_back(static_cast<uint16_t>(Get(kJobCode, 2)),
                     static_cast<uint16_t>(Get(kParameter, 2)));
  // A module that rewrites the request counter answers a counter the PC never wrote.
  if (Strikes("counter-mismatch")) Put(kRequestCounter, 2, static_cast<uint16_t>(request + 5));
  // With no reads configured the job finishes inside the write itself.
  jobLeft_ = config_.jobReads;
  if (jobLeft_ <= 0) FinishJob();
}

// Fills in the answer but leaves the response counter alone; FinishJob sets that last, as the sign
// that the answer is complete. The data area is zeroed first so that no bytes of an earlier answer
// remain.
void MasterDevice::Respond(uint16_t echo, uint16_t result, const std::vector<uint8_t>& data) {
  Put(kEcho, 2, echo);
  Put(kResult, 2, result);
  uint16_t length = static_cast<uint16_t>(std::min(data.size(), kSegment));
  // Announces more than a segment can hold; the data copied stays within 128 bytes.
  if (Strikes("long-response")) length = 130;
  Put(kResponseLength, 2, length);
  std::fill_n(memory_.begin() + kResponseData, kSegment, 0);
  std::copy_n(data.begin(), std::min(data.size(), kSegment), memory_.begin() + kResponseData);
}

// Reads the job code, parameter and length from the mailbox at completion, so a client that
// changes them during the countdown changes the job that runs. The list in Jobs() keeps the values
// from the start.
void MasterDevice::FinishJob() {
  jobLeft_ = -1;
  const auto job = static_cast<uint16_t>(Get(kJobCode, 2));
  const auto parameter = static_cast<uint16_t>(Get(kParameter, 2));
  // The cap keeps the handlers inside the request data, whatever length the client wrote.
  const auto length = static_cast<uint16_t>(std::min<uint32_t>(Get(kLength, 2), kSegment));
  const uint8_t* request = memory_.data() + kRequestData;
  switch (job) {
    case 3:
      ReadJob(parameter, request);
      break;
    case 4:
      WriteJob(parameter, request, length);
      break;
    case 5:
      // Only the live values go back to their initial ones; the stored copy stays until the next
      // store job.
      for (auto& [key, o] : config_.objects) o.value = o.initial;
      ++defaults_;
      Respond(job, 0, {});
      break;
    case 6:
      StoreJob();
      break;
    case 9:
      BusJob(request);
      break;
    default:
      Respond(0x8001, 0, {});
      break;
  }
  // Comes after the handler, whose Respond call would otherwise overwrite the false echo.
  if (const MasterFault* f = Strikes("echo")) Put(kEcho, 2, f->value);
  auto request_counter = static_cast<uint16_t>(Get(kRequestCounter, 2));
  // Normally the response counter catches up with the request counter. For request 8 the stale
  // fault answers 6 and the jump fault 9; if both strike, the jump wins.
  uint16_t response = request_counter;
  if (Strikes("stale-counter")) response = static_cast<uint16_t>(request_counter - 2);
  if (Strikes("counter-jump")) response = static_cast<uint16_t>(request_counter + 1);
  Put(kResponseCounter, 2, response);
}

const MasterObject* MasterDevice::FindObject(const std::pair<uint16_t, uint8_t>& key,
                                             uint16_t& status) const {
  const auto it = config_.objects.find(key);
  if (it != config_.objects.end()) return &it->second;
  // The map is sorted by index, then subindex, so the first entry from subindex 0 on tells whether
  // the index exists at all: 14 if only the subindex is unknown, 13 if the index is. `status` is
  // set only when nullptr is returned.
  const auto lower = config_.objects.lower_bound({key.first, 0});
  status = lower != config_.objects.end() && lower->first.first == key.first ? 14 : 13;
  return nullptr;
}

// Parameter 0 names an object and gets its first part; any other parameter continues the last
// opened read. The result word tells the position: 0 for complete, 1 for first, 2 for middle, 3
// for last. An object of 300 bytes comes as 126, 128 and 46 bytes with results 1, 2 and 3.
void MasterDevice::ReadJob(uint16_t parameter, const uint8_t* request) {
  const auto status_only = [&](uint16_t s) {
    Respond(3, 0, {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)});
  };
  if (parameter == 0) {
    const std::pair<uint16_t, uint8_t> key{static_cast<uint16_t>(request[0] | request[1] << 8),
                                           request[2]};
    uint16_t status = 0;
    const MasterObject* o = FindObject(key, status);
    if (o == nullptr) return status_only(status);
    if ((o->access & 1) == 0) return status_only(12);
    if (const MasterFault* f = Strikes("refuse-read", &key)) return status_only(f->status);
    readKey_ = key;
    // The value is copied, so a write to the object between two segments does not mix old and new
    // bytes.
    readValue_ = o->value;
    std::vector<uint8_t> data = {kStatusOk, 0};
    const size_t n = std::min(readValue_.size(), kFirstReadBytes);
    data.insert(data.end(), readValue_.begin(), readValue_.begin() + static_cast<long>(n));
    readAt_ = n;
    return Respond(3, readValue_.size() <= kFirstReadBytes ? 0 : 1, data);
  }
  // A module that never ends its segments: none or one byte per continuation.
  if (Strikes("empty-segments")) return Respond(3, 2, {});
  if (Strikes("short-segments")) return Respond(3, 2, {0x55});
  // Once everything has been sent, a further continuation gets an empty last segment.
  const size_t left = readValue_.size() - std::min(readAt_, readValue_.size());
  const size_t n = std::min(left, kSegment);
  std::vector<uint8_t> data(readValue_.begin() + static_cast<long>(readAt_),
                            readValue_.begin() + static_cast<long>(readAt_ + n));
  readAt_ += n;
  Respond(3, left <= kSegment ? 3 : 2, data);
}

// Bit 1 of `access` allows writing, as bit 0 allows reading in ReadJob. A value shorter than the
// object's size is accepted, a longer one gives 15.
uint16_t MasterDevice::CheckWritable(const std::pair<uint16_t, uint8_t>& key, uint32_t n) const {
  uint16_t status = 0;
  const MasterObject* o = FindObject(key, status);
  if (o == nullptr) return status;
  if ((o->access & 2) == 0) return 11;
  if (n > o->size) return 15;
  return kStatusOk;
}

// Parameter 0 is a complete write, 1 opens a segmented one, 2 adds to it, and any other value adds
// the last part. The opening request has an 8-byte head with index, subindex and total length,
// which leaves 120 bytes for data: 300 bytes travel as 120, 128 and 52. The object changes only at
// the end, so a refused or abandoned write leaves it as it was.
void MasterDevice::WriteJob(uint16_t parameter, const uint8_t* request, uint16_t length) {
  const auto answer = [&](uint16_t s) {
    Respond(4, 0, {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)});
  };
  if (parameter == 0 || parameter == 1) {
    // A new opening request discards an unfinished segmented write, even if it is then refused
    // itself.
    writeOpen_ = false;
    if (length < 8) return answer(15);
    writeKey_ = {static_cast<uint16_t>(request[0] | request[1] << 8), request[2]};
    writeLength_ = static_cast<uint32_t>(request[4] | request[5] << 8);
    uint16_t s = CheckWritable(writeKey_, writeLength_);
    if (s == kStatusOk) {
      if (const MasterFault* f = Strikes("refuse", &writeKey_)) s = f->status;
    }
    if (s != kStatusOk) return answer(s);
    writeValue_.assign(request + 8, request + length);
    if (parameter == 1) {
      writeOpen_ = true;
      return answer(kStatusOk);
    }
  } else {
    if (!writeOpen_) return answer(16);
    if (const MasterFault* f = Strikes("refuse-later", &writeKey_)) {
      writeOpen_ = false;
      return answer(f->status);
    }
    writeValue_.insert(writeValue_.end(), request, request + length);
    if (parameter == 2) return answer(kStatusOk);
    writeOpen_ = false;
  }
  // Too few bytes are refused with 15; surplus bytes beyond the announced length are cut off.
  if (writeValue_.size() < writeLength_) return answer(15);
  writeValue_.resize(writeLength_);
  config_.objects[writeKey_].value = writeValue_;
  answer(kStatusOk);
}

// Answers at once and leaves the change of state to the polls counted in Read. The answer data
// uses 0 for accepted and 1 for refused, unlike the object jobs, where 1 means success.
void MasterDevice::BusJob(const uint8_t* request) {
  const uint8_t target = BusTargetOf(request[2]);
  if (target == 0 || Strikes("bus-refuse")) {
    Respond(9, 0, {1, 0});
    return;
  }
  Respond(9, 0, {0, 0});
  // The command is accepted, yet no change is scheduled.
  if (Strikes("bus-stuck")) return;
  busTarget_ = target == 2 && Strikes("bus-fatal") ? 14 : target;
  // At least one poll is needed, because Read acts only when a positive count reaches zero.
  busLeft_ = std::max(config_.busReads, 1);
}

// Imports object values from a configuration file in the FTP folder, if there is one. A file with
// the same time and size as the last one taken is not read again, so values changed since then by
// write jobs survive further stores.
void MasterDevice::TakeFtpCopy() {
  if (config_.ftpFolder.empty()) return;
  const std::filesystem::path file = std::filesystem::path(config_.ftpFolder) / "ECM_CFG.ECT";
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || (ftpTaken_ && *ftpTaken_ == time && ftpSize_ == size)) return;
  // Noted before the content is checked, so a malformed file is not parsed again until it changes.
  ftpTaken_ = time;
  ftpSize_ = size;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  // Reads a little-endian word, or nothing if it would pass the end of the file. The 64-bit
  // position keeps sums with offsets from the file from wrapping.
  const auto word = [&](uint64_t at) -> std::optional<uint32_t> {
    if (at + 4 > b.size()) return std::nullopt;
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<uint32_t>(b[at + 3]) << 24;
  };
  const auto magic = word(0);
  const auto list = word(8);
  const auto first = word(12);
  if (!magic || *magic != 0x434D4345 || !list || !first) return;
  const auto count = word(static_cast<uint64_t>(*list) + 4);
  if (!count) return;
  uint64_t at = *first;
  for (uint32_t i = 0; i < *count; ++i) {
    const auto index = word(at);
    const auto sub = word(at + 4);
    const auto n = word(at + 8);
    // A record is a 12-byte head with index, subindex and length, followed by the value: one at
    // 100 with 4 bytes is followed by the next at 116. A truncated record ends the import, but the
    // records before it stay applied.
    if (!index || !sub || !n || at + 12 + *n > b.size()) return;
    MasterObject& o = config_.objects[{static_cast<uint16_t>(*index), static_cast<uint8_t>(*sub)}];
    o.value.assign(b.begin() + static_cast<long>(at + 12),
                   b.begin() + static_cast<long>(at + 12 + *n));
    // The size only grows, so a shorter value does not lower the limit for later writes.
    o.size = std::max<uint32_t>(o.size, *n);
    at += 12 + *n;
  }
}

void MasterDevice::StoreJob() {
  // The file is taken in first so that its values are part of the stored copy.
  TakeFtpCopy();
  storedCopy_.clear();
  for (const auto& [key, o] : config_.objects) storedCopy_[key] = o.value;
  ++stored_;
  Respond(6, 0, {});
}

// ---- test access ----------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> MasterDevice::Object(uint16_t index, uint8_t subindex) const {
  std::lock_guard lock(mutex_);
  const auto it = config_.objects.find({index, subindex});
  if (it == config_.objects.end()) return std::nullopt;
  return it->second.value;
}

// Replaces the whole entry, including access and initial value. A segmented read in progress goes
// on with its own copy.
void MasterDevice::SetObject(uint16_t index, uint8_t subindex, const MasterObject& object) {
  std::lock_guard lock(mutex_);
  config_.objects[{index, subindex}] = object;
}

uint8_t MasterDevice::LockByte(int channel) const {
  std::lock_guard lock(mutex_);
  // The mask maps any channel number onto the four lock bytes, for example 5 to 1.
  return memory_[kLocks + static_cast<uint32_t>(channel & 3)];
}

void MasterDevice::SetLockByte(int channel, uint8_t value, int releaseAfterReads) {
  std::lock_guard lock(mutex_);
  memory_[kLocks + static_cast<uint32_t>(channel & 3)] = value;
  lockReleaseLeft_ = releaseAfterReads;
}

uint8_t MasterDevice::BusState() const {
  std::lock_guard lock(mutex_);
  return memory_[kBusState] & 0x0F;
}

uint16_t MasterDevice::Heartbeat() const {
  std::lock_guard lock(mutex_);
  return heartbeat_;
}

int MasterDevice::StoredCount() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

int MasterDevice::DefaultLoads() const {
  std::lock_guard lock(mutex_);
  return defaults_;
}

std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> MasterDevice::StoredCopy() const {
  std::lock_guard lock(mutex_);
  return storedCopy_;
}

// Lists job code and parameter of each started job in order; one left pending by the configuration
// is not among them.
std::vector<std::pair<uint16_t, uint16_t>> MasterDevice::Jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

int MasterDevice::Polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

// New rules go to the end, so an earlier rule of the same kind strikes first while it is due.
void MasterDevice::AddFault(const MasterFault& fault) {
  std::lock_guard lock(mutex_);
  config_.faults.push_back(fault);
}

void MasterDevice::SetJobReads(int reads) {
  std::lock_guard lock(mutex_);
  // Takes effect with the next job; a countdown already running keeps its length.
  config_.jobReads = reads;
}

}  // namespace tarvo::sim
