#include "sim/compact/compact_device.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tarvo::sim {

namespace {

constexpr uint8_t kDriveArea = 3;
constexpr uint32_t kStringSize = 85;
constexpr std::size_t kImageChunk = 960;
constexpr std::size_t kCamChunk = 100;
constexpr std::size_t kCamEntries = 513;
constexpr uint32_t kRecordBad = 0x1020;

// Bytes past the fourth are ignored and missing ones count as zero, so a two-byte write of 34 12
// gives 0x1234.
uint32_t Le(std::span<const uint8_t> b) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 4); ++i)
    v |= uint32_t{b[i]} << (8 * i);
  return v;
}

void PutLe(std::span<uint8_t> out, uint32_t v) {
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : uint8_t{0};
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Digits past the end of the text count as 0, so the result always has n digits: "1" read with n =
// 2 is 0x10. Characters that are not hexadecimal count as 0 too.
uint32_t HexValue(const std::string& s, std::size_t at, std::size_t n) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 4) | (at + i < s.size() ? Hex(s[at + i]) : 0);
  return v;
}

std::string HexBytes(const uint8_t* b, std::size_t n) {
  std::string t;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    t += buf;
  }
  return t;
}

// Each entry is written low word first, so 0x00012345 becomes "23450001". The string always has 80
// characters; entries from n on are zeros, which is why e may be null when n is 0.
std::string CamBlock(const uint32_t* e, std::size_t n) {
  std::string t;
  char buf[16];
  for (std::size_t i = 0; i < 10; ++i) {
    const uint32_t v = i < n ? e[i] : 0;
    std::snprintf(buf, sizeof buf, "%04X%04X", v & 0xFFFF, v >> 16);
    t += buf;
  }
  return t;
}

// Whether an image in the MCP's byte order starts with the "H" word and a good check word.
bool ImageHeaderGood(const std::vector<uint8_t>& raw) {
  // 54 bytes are enough for both places of the check word, the later of which ends at byte 53.
  if (raw.size() < 54 || raw[0] != 0x48 || raw[1] != 0) return false;
  std::vector<uint8_t> b(raw.begin(), raw.begin() + 54);
  // The fields below are read low byte first, so each byte pair is swapped in a copy; raw itself
  // stays as received.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  const unsigned version = b[4] | b[5] << 8;
  // The check word sits at byte 50 for version 10 and at byte 52 otherwise. It must equal the sum
  // of all bytes before it, modulo 65536.
  const std::size_t check = version == 10 ? 50 : 52;
  uint32_t sum = 0;
  for (std::size_t i = 0; i < check; ++i) sum += b[i];
  return static_cast<uint16_t>(sum) == (b[check] | b[check + 1] << 8);
}

}  // namespace

// The text gives keys 74 and 75, which the handshake with the drive needs, but none of the keys
// Init looks up for the MCP's command words and block strings.
const char* const kBuiltInCompactTpx =
    "(* compact drive of the simulator: status and command words, two parameters *)\r\n"
    "ParamTableVersion: 7 \r\n"
    "FirmwareVersion: 2.12       (* 20:Download *)\r\n"
    "ControllerType: 3000\r\n"
    "VAR_GLOBAL\r\n"
    "    DriveCommand AT %MD3.65536 : UDINT; (* P74: DriveCommand *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:74 *)\r\n"
    "    DriveCommandStatus AT %MD3.65540 : UDINT; (* P75: DriveCommandStatus *) (* F:22 Ds:-1 "
    "Min:0 Max:16#FFFFFFFF Def:0 U: K:75 *)\r\n"
    "    CommandExtra AT %MD3.65544 : UDINT; (* P540: CommandExtra *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:540 *)\r\n"
    "    DataSetArgument AT %MD3.65548 : UDINT; (* P538: DataSetArgument *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:538 *)\r\n"
    "    DeviceStatus86 AT %MD3.65552 : UDINT; (* P86: DeviceStatus86 *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:86 *)\r\n"
    "    DeviceStatus87 AT %MD3.65556 : UDINT; (* P87: DeviceStatus87 *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:87 *)\r\n"
    "    ActiveDataSet AT %MD3.65560 : UDINT; (* P510: ActiveDataSet *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:510 *)\r\n"
    "    DataSets AT %MD3.65564 : UDINT; (* P554: DataSets *) (* F:22 Ds:-1 Min:0 Max:16#FFFFFFFF "
    "Def:0 U: K:554 *)\r\n"
    "    AccessError AT %MD3.65568 : UDINT; (* P171: AccessError *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:171 *)\r\n"
    "    RefusedParameter AT %MD3.65572 : UDINT; (* P589: RefusedParameter *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:589 *)\r\n"
    "    SpeedLimit AT %MD3.65576 : UDINT; (* P1000: SpeedLimit *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:1000 *)\r\n"
    "    Acceleration AT %MD3.65580 : UDINT; (* P1001: Acceleration *) (* F:22 Ds:-1 Min:0 "
    "Max:16#FFFFFFFF Def:0 U: K:1001 *)\r\n"
    "END_VAR\r\n";

// Returns null with error set on failure. A configured TPX goes straight to Init; otherwise the
// built-in text takes a detour through a file, because the drive loads its definitions by path.
std::shared_ptr<CompactDevice> CompactDevice::Create(const CompactConfig& config,
                                                     std::string& error) {
  std::shared_ptr<CompactDevice> device(new CompactDevice());
  if (!config.drive.tpx.empty()) {
    if (!device->Init(config, error)) return nullptr;
    return device;
  }
  // The drive reads its definitions from a file: a private temporary one, removed at once.
  const std::string folder = std::filesystem::temp_directory_path().string();
  // mkstemp replaces the X's in place, so afterwards name holds the real path that Init and unlink
  // use.
  std::string name = folder + "/tarvo-sim-compact-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "compact-drive: cannot create a temporary definition file in " + folder;
    return nullptr;
  }
  const std::string_view text(kBuiltInCompactTpx);
  // A short write counts as a failure; Init is then skipped, so the drive never sees half a
  // definition file.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  CompactConfig c = config;
  c.drive.tpx = name;
  const bool ok = written && device->Init(c, error);
  ::unlink(name.c_str());
  if (!written) error = "compact-drive: cannot write a temporary definition file";
  return ok ? device : nullptr;
}

// The drive is created first because its definitions decide the addresses. The defaults are set
// next, and the lookups then replace only those that the definitions contain.
bool CompactDevice::Init(const CompactConfig& config, std::string& error) {
  drive_ = DriveDevice::Create(config.drive, error);
  if (!drive_) return false;
  config_ = config.mcp;
  // The values follow the member order a, b, c, d, g, h, i, j, k. G gets 0, which means there is
  // no life counter; Ranges, Read and Write all test for that.
  at_ = Addresses{10010600, 10010604, 10010608, 10010612, 0,
                  10001440, 10001444, 10008560, 10001012, {}};
  // The default strings lie 100 bytes apart, more than the 85 each one takes, so they cannot
  // overlap: T3 starts at 10020700.
  for (uint32_t n = 0; n < 24; ++n) at_.t[n] = 10020500 + 100 * n;
  const zeldra::CDriveParaDef& defs = drive_->Definitions();
  // A key that is not defined leaves the slot's default. The mask keeps the low 24 bits, the form
  // in which Read and Write compare addresses.
  const auto key = [&](unsigned k, uint32_t& slot) {
    zeldra::CDriveParameter p;
    if (defs.GetParameterByKey(k, -1, p)) slot = p.address & 0xFFFFFF;
  };
  const auto number = [&](unsigned n, uint32_t& slot) {
    zeldra::CDriveParameter p;
    if (defs.GetParameterByPID(n, -1, p)) slot = p.address & 0xFFFFFF;
  };
  key(1029, at_.a);
  key(1030, at_.b);
  key(1031, at_.c);
  key(1050, at_.d);
  key(1032, at_.t[0]);
  key(1033, at_.t[1]);
  // T3 to T24 have consecutive keys, from 1051 for n = 2 to 1072 for n = 23; T1 and T2 stand apart
  // at 1032 and 1033.
  for (unsigned n = 2; n < 24; ++n) key(1049 + n, at_.t[n]);
  key(886, at_.g);
  key(74, at_.h);
  key(75, at_.i);
  number(2090, at_.j);
  number(203, at_.k);
  driveHandshake_ = drive_->Defines(74, -1) && drive_->Defines(75, -1);
  config_.cam.resize(512, 0);  // the MCP always holds a whole cam
  image_ = config_.image;
  camLocked_ = config_.camLocked;
  j_ = config_.camOffset;
  // Entry n counts the matches of rule n in commandFaults, so the two vectors must always have the
  // same length.
  faultHits_.assign(config_.commandFaults.size(), 0);
  return true;
}

std::vector<MemoryRange> CompactDevice::Ranges() const {
  std::vector<MemoryRange> r;
  const auto add = [&](uint32_t address, uint32_t size) {
    if (address != 0) r.push_back(MemoryRange{'M', kDriveArea, address, size});
  };
  add(at_.a, 4);
  add(at_.b, 4);
  add(at_.c, 2);
  add(at_.d, 2);
  add(at_.g, 2);
  add(at_.h, 2);
  add(at_.i, 2);
  add(at_.j, 4);
  add(at_.k, 2);
  for (uint32_t t : at_.t) add(t, kStringSize);
  add(10001404, 2);  // E and F when the TPX does not place them
  add(10001416, 2);
  for (const MemoryRange& d : drive_->Ranges()) r.push_back(d);
  return r;
}

// Returns the first rule that matches and is inside its window. A match counts as a hit even while
// it is skipped: with skip 1 and count 2, the first match passes, the second and third are
// affected, and later ones pass. Rules after the returned one count no hit.
std::optional<McpCommandFault::Kind> CompactDevice::FaultFor(uint32_t code, uint32_t b) {
  for (std::size_t n = 0; n < config_.commandFaults.size(); ++n) {
    const McpCommandFault& f = config_.commandFaults[n];
    if (f.command != code || (f.argument && *f.argument != b)) continue;
    const int hit = faultHits_[n]++;
    if (hit < f.skip) continue;
    if (f.count >= 0 && hit >= f.skip + f.count) continue;
    return f.kind;
  }
  return std::nullopt;
}

// Runs under the lock taken by Write. The command is logged before any fault applies, so
// Commands() also shows refused and stalled ones. Clearing D and pending_ drops a command that has
// not finished.
void CompactDevice::StartCommand(uint32_t code) {
  commands_.push_back({code, a_, b_});
  d_ = 0;
  pending_ = false;
  // Any command but 4 ends the T1 data phase, even if it is then refused or stalled.
  if (code != 4) writesOpen_ = false;
  if (stalled_) return;
  const auto fault = FaultFor(code, b_);
  if (fault == McpCommandFault::Kind::kStall) {
    stalled_ = true;
    return;
  }
  if (fault == McpCommandFault::Kind::kRefuse) {
    d_ = 0x8000 + code;
    return;
  }
  if (code == 4) writesOpen_ = true;
  if (code == 10 && (b_ == 0 || b_ == 33)) {
    iBusyLeft_ = config_.busyReads;
    iAfterBusy_.reset();
    iOverride_.reset();
    if (b_ == 33) {
      const uint32_t status = ImageHeaderGood(received_) ? config_.recordStatus : kRecordBad;
      iAfterBusy_ = status;
      if (status == 0x1019) image_ = received_;
    }
    // ReadI installs the result when its countdown ends, so with no busy reads it has to be
    // installed here.
    if (iBusyLeft_ <= 0) iOverride_ = iAfterBusy_;
  }
  pendingCode_ = code;
  pendingB_ = b_;
  // The effect happens at once, but D stays 0, so a client waiting for the report sees nothing.
  if (fault == McpCommandFault::Kind::kSilent) {
    Complete(false);
    return;
  }
  pending_ = true;
  fetchesLeft_ = config_.replyReads;
  if (fetchesLeft_ <= 0) Complete(true);
}

// Works with the code and B saved when C was written, since B may have been overwritten since. A
// is read as it stands now.
void CompactDevice::Complete(bool report) {
  pending_ = false;
  switch (pendingCode_) {
    case 3:
      // Counted before the blocks are filled, so the first request after an open is number 1, as
      // the upload faults expect.
      ++uploadRequest_;
      FillUploadBlocks();
      break;
    case 10:
      if (pendingB_ == 0) {
        uploadAt_ = 0;
        uploadRequest_ = 0;
        camOpen_ = false;
      } else if (pendingB_ == 30) {
        // The same argument starts and ends a reception. The second call keeps received_, which
        // command 10 with B = 33 then checks.
        receiving_ = !receiving_;
        if (receiving_) {
          received_.clear();
          downloadBlock_ = 0;
        }
        camOpen_ = false;
      }
      break;
    case 12:
      if (a_ == 1) loggingOff_ = true;
      break;
    case 15:
      b_ = config_.options;
      break;
    case 30:
      if (pendingB_ == 0) {
        camOpen_ = true;
        b_ = config_.camSize;
        uploadAt_ = 0;
        uploadRequest_ = 0;
        incoming_.clear();
        downloadBlock_ = 0;
      } else if (pendingB_ == 1) {
        camLocked_ = true;
      } else if (pendingB_ == 2) {
        // The 512 points and the offset after them are taken over together. With fewer than 513
        // entries the old cam stays, but the cam is still unlocked and closed.
        if (incoming_.size() >= kCamEntries) {
          config_.cam.assign(incoming_.begin(), incoming_.begin() + 512);
          config_.camOffset = incoming_[512];
          j_ = config_.camOffset;
        }
        camLocked_ = false;
        camOpen_ = false;
      }
      break;
    default:
      break;
  }
  if (report) d_ = 0x1000 + pendingCode_;
}

void CompactDevice::FillUploadBlocks() {
  for (auto& t : t_) t.clear();
  if (camOpen_) {
    const std::vector<uint32_t>& cam = config_.cam;
    if (uploadAt_ < cam.size()) {
      for (std::size_t n = 0; n < 10; ++n) {
        const std::size_t from = uploadAt_ + 10 * n;
        const std::size_t have =
            from < cam.size() ? std::min<std::size_t>(10, cam.size() - from) : 0;
        t_[n] = CamBlock(have ? cam.data() + from : nullptr, have);
      }
    }
    uploadAt_ += kCamChunk;
    const uint64_t used = uint64_t{uploadAt_} * 2;
    b_ = used >= config_.camSize ? 0 : static_cast<uint32_t>(config_.camSize - used);
    if (config_.camRequests >= 0 && uploadRequest_ >= config_.camRequests) b_ = 0;
  } else if (!image_.empty()) {
    std::vector<uint8_t> chunk(kImageChunk, 0);
    for (std::size_t i = 0; i < kImageChunk && uploadAt_ + i < image_.size(); ++i) {
      chunk[i] = image_[uploadAt_ + i];
    }
    for (std::size_t n = 0; n < 24; ++n) t_[n] = HexBytes(chunk.data() + 40 * n, 40);
    uploadAt_ += kImageChunk;
    b_ = uploadAt_ >= image_.size() ? 0 : static_cast<uint32_t>(image_.size() - uploadAt_);
  } else {
    b_ = 0;
  }
  if (config_.endlessUpload) b_ = std::max<uint32_t>(b_, 1);
  for (const McpUploadFault& f : config_.uploadFaults) {
    if (f.kind == McpUploadFault::Kind::kRefuse) continue;
    if (f.request != 0 && f.request != uploadRequest_) continue;
    for (int n = 1; n <= 24; ++n) {
      if (f.block != 0 && f.block != n) continue;
      if (f.kind == McpUploadFault::Kind::kEmpty) {
        t_[n - 1].clear();
      } else {
        t_[n - 1] = "ABC";
      }
    }
  }
}

// With replyReads at 2, the first fetch leaves one to go and the second completes the command
// before its value is returned, so that same read already sees the new B or D.
void CompactDevice::Fetch() {
  if (pending_ && --fetchesLeft_ <= 0) Complete(true);
}

// T1 keeps the text in every case, but it counts as data only after command 4, and then for the
// cam if one is open, else for an image reception.
void CompactDevice::WriteBlock(const std::string& text) {
  t_[0] = text;
  if (!writesOpen_) return;
  if (camOpen_) {
    // Ten entries per write, up to 513: after 51 full writes the 52nd adds only three. The words
    // are swapped back, the reverse of CamBlock.
    for (std::size_t e = 0; e < 10 && incoming_.size() < kCamEntries; ++e) {
      const uint32_t low = HexValue(text, 8 * e, 4);
      const uint32_t high = HexValue(text, 8 * e + 4, 4);
      incoming_.push_back(high << 16 | low);
    }
    b_ = b_ >= 20 ? b_ - 20 : 0;
    return;
  }
  if (!receiving_) return;
  // Always adds 40 bytes; a shorter text is filled up with zeros.
  for (std::size_t i = 0; i < 40; ++i) {
    received_.push_back(static_cast<uint8_t>(HexValue(text, 2 * i, 2)));
  }
}

// The sources are tried in order: the wait after H := 0, the busy reads of a create or load, the
// load's result, and last the plain status word.
bool CompactDevice::ReadI(std::span<uint8_t> out) {
  uint32_t v;
  if (dsvLeft_ != 0) {
    if (dsvLeft_ > 0) --dsvLeft_;
    v = 1;
  } else if (iBusyLeft_ > 0) {
    // The read that ends the countdown still returns 1; the result shows from the next one.
    if (--iBusyLeft_ == 0) iOverride_ = iAfterBusy_;
    v = 1;
  } else if (iOverride_) {
    v = *iOverride_;
  } else if (driveHandshake_) {
    return drive_->Read(MemoryRange{}, at_.i, out);
  } else {
    v = i_;
  }
  PutLe(out, v);
  return true;
}

bool CompactDevice::Read(const MemoryRange& range, uint32_t address, std::span<uint8_t> out) {
  std::unique_lock lock(mutex_);
  const bool afterB = lastWasB_;
  lastWasB_ = false;
  if (address == at_.b) {
    Fetch();
    lastWasB_ = true;
    PutLe(out, b_);
    return true;
  }
  if (address == at_.d) {
    if (!afterB) Fetch();
    PutLe(out, d_);
    return true;
  }
  if (address == at_.a) return PutLe(out, a_), true;
  if (address == at_.c) return PutLe(out, c_), true;
  if (address == at_.j) return PutLe(out, j_), true;
  if (address == at_.k) return PutLe(out, config_.camState), true;
  if (address == at_.i) return ReadI(out);
  if (at_.g != 0 && address == at_.g) {
    return PutLe(out, lifeWrites_.empty() ? 0 : lifeWrites_.back()), true;
  }
  for (int n = 0; n < 24; ++n) {
    if (address < at_.t[n] || address - at_.t[n] >= kStringSize) continue;
    for (const McpUploadFault& f : config_.uploadFaults) {
      if (f.kind == McpUploadFault::Kind::kRefuse &&
          (f.request == 0 || f.request == uploadRequest_) && (f.block == 0 || f.block == n + 1)) {
        return false;
      }
    }
    std::vector<uint8_t> bytes(kStringSize, 0);
    const std::size_t len = std::min<std::size_t>(t_[n].size(), kStringSize - 2);
    bytes[0] = static_cast<uint8_t>(len);
    std::copy_n(t_[n].begin(), len, bytes.begin() + 2);
    const std::size_t from = address - at_.t[n];
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = from + i < kStringSize ? bytes[from + i] : 0;
    return true;
  }
  lock.unlock();
  if (address == at_.h && !driveHandshake_) return PutLe(out, h_), true;
  return drive_->Read(range, address, out);
}

bool CompactDevice::Write(const MemoryRange& range, uint32_t address,
                          std::span<const uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  const uint32_t v = Le(bytes);
  if (address == at_.a) return a_ = v, true;
  if (address == at_.b) return b_ = v, true;
  // Writing C is what triggers a command, so A and B must be written before it.
  if (address == at_.c) {
    c_ = v;
    StartCommand(v);
    return true;
  }
  if (address == at_.d) return true;
  if (address == at_.j) return j_ = v, true;
  if (address == at_.k) return true;
  if (at_.g != 0 && address == at_.g) return lifeWrites_.push_back(v), true;
  if (address == at_.t[0]) {
    if (writesOpen_) {
      // A refused block uses up its number too. If block 2 is refused, repeating it counts as
      // block 3 and passes unless 3 is also listed.
      const int block = downloadBlock_ + 1;
      if (std::find(config_.refuseDownloadBlocks.begin(), config_.refuseDownloadBlocks.end(),
                    block) != config_.refuseDownloadBlocks.end()) {
        downloadBlock_ = block;
        return false;
      }
      downloadBlock_ = block;
    }
    // The length prefix is capped to the bytes that really came, so a wrong prefix cannot read
    // past the buffer.
    const std::size_t n =
        bytes.size() >= 2 ? std::min<std::size_t>(bytes[0] | bytes[1] << 8, bytes.size() - 2) : 0;
    WriteBlock(std::string(reinterpret_cast<const char*>(bytes.data()) + 2, n));
    return true;
  }
  for (int n = 1; n < 24; ++n) {
    if (address >= at_.t[n] && address - at_.t[n] < kStringSize) return true;
  }
  if (address == at_.h) {
    h_ = v;
    iOverride_.reset();
    iBusyLeft_ = 0;
    if (v == 0) {
      dsvLeft_ = config_.dsvBusyReads;
      i_ = 0;
    } else {
      driveCommands_.push_back(v);
    }
    if (!driveHandshake_) return true;
  }
  if (address == at_.i && !driveHandshake_) return i_ = v, true;
  lock.unlock();
  return drive_->Write(range, address, bytes);
}

std::vector<McpCommand> CompactDevice::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}
std::vector<uint32_t> CompactDevice::LifeWrites() const {
  std::lock_guard lock(mutex_);
  return lifeWrites_;
}
std::vector<uint32_t> CompactDevice::DriveCommands() const {
  std::lock_guard lock(mutex_);
  return driveCommands_;
}
std::vector<uint8_t> CompactDevice::Image() const {
  std::lock_guard lock(mutex_);
  return image_;
}
void CompactDevice::SetImage(const std::vector<uint8_t>& image) {
  std::lock_guard lock(mutex_);
  image_ = image;
}
std::vector<uint32_t> CompactDevice::Cam() const {
  std::lock_guard lock(mutex_);
  return config_.cam;
}
uint32_t CompactDevice::CamOffset() const {
  std::lock_guard lock(mutex_);
  return config_.camOffset;
}
// The points are stored without resizing; an upload fills the last started group with zeros and
// leaves the blocks empty beyond it. J is set too, because reads of J come from j_.
void CompactDevice::SetCam(const std::vector<uint32_t>& points, uint32_t offset) {
  std::lock_guard lock(mutex_);
  config_.cam = points;
  config_.camOffset = offset;
  j_ = offset;
}
bool CompactDevice::CamLocked() const {
  std::lock_guard lock(mutex_);
  return camLocked_;
}
bool CompactDevice::LoggingOff() const {
  std::lock_guard lock(mutex_);
  return loggingOff_;
}
// Looks at a word without counting as a fetch, so a test can check D without completing a pending
// command. Letters without a case give 0.
uint32_t CompactDevice::Word(char letter) const {
  std::lock_guard lock(mutex_);
  switch (letter) {
    case 'A':
      return a_;
    case 'B':
      return b_;
    case 'C':
      return c_;
    case 'D':
      return d_;
    case 'H':
      return h_;
    case 'J':
      return j_;
    case 'K':
      return config_.camState;
    default:
      return 0;
  }
}
std::string CompactDevice::Block(int n) const {
  std::lock_guard lock(mutex_);
  return n >= 1 && n <= 24 ? t_[n - 1] : std::string();
}
void CompactDevice::AddCommandFault(const McpCommandFault& fault) {
  std::lock_guard lock(mutex_);
  // Both vectors grow together, because FaultFor uses one index for both; the new rule starts with
  // no hits.
  config_.commandFaults.push_back(fault);
  faultHits_.push_back(0);
}
void CompactDevice::AddUploadFault(const McpUploadFault& fault) {
  std::lock_guard lock(mutex_);
  config_.uploadFaults.push_back(fault);
}
void CompactDevice::RefuseDownloadBlock(int n) {
  std::lock_guard lock(mutex_);
  config_.refuseDownloadBlocks.push_back(n);
}
void CompactDevice::SetCamRequests(int n) {
  std::lock_guard lock(mutex_);
  config_.camRequests = n;
}
void CompactDevice::SetCamState(uint32_t k) {
  std::lock_guard lock(mutex_);
  config_.camState = k;
}
void CompactDevice::SetRecordStatus(uint32_t status) {
  std::lock_guard lock(mutex_);
  config_.recordStatus = status;
}
void CompactDevice::SetDsvBusyReads(int n) {
  std::lock_guard lock(mutex_);
  config_.dsvBusyReads = n;
}
// Applies from the next command on; a pending one keeps the count it started with.
void CompactDevice::SetReplyReads(int n) {
  std::lock_guard lock(mutex_);
  config_.replyReads = n;
}

}  // namespace tarvo::sim
