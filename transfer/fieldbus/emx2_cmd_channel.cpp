/*
 * Drives a job mailbox in a device's memory window to read and write objects, load or store the
 * configuration and change the bus state. Jobs run through ExecuteJob, which claims the channel's
 * lock byte, waits until no request is open, writes the request, raises the request counter and
 * polls until the response counter has caught up. The claimed lock outlives a single job so that
 * segmented transfers stay together; the public operations that run jobs drop it through a
 * LockRelease guard. Poll refreshes the shared values_ array, whose indices must match the order
 * Init gives defs_. GetBusState and ReadIdentity only read variables and take no lock.
 */
#include "transfer/fieldbus/emx2_cmd_channel.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "transfer/common/text.h"

namespace transfer::fieldbus {

namespace {

using Ms = std::chrono::milliseconds;
// Area, letter and kWhole go unchanged into each variable definition and each single write below,
// so mailbox, locks and identity are addressed the same way.
constexpr auto kArea = CPcos::BEREICH_DRIVE;
constexpr char kLetter = 'M';
constexpr unsigned kWhole = 8;

CPcos::StructParamDef Def(uint32_t address, uint32_t size) {
  return {address, kArea, size, static_cast<uint32_t>(kLetter), kWhole};
}

// Releases the lock on every return of an operation.
class LockRelease {
 public:
  explicit LockRelease(COnlineEmx2CmdChannel& c) : c_(c) {}
  // The check is needed because ReadObjectUnlocked and WriteOne already release the lock after the
  // last segment; the guard covers the early returns that leave it held.
  ~LockRelease() {
    if (c_.LockHeld()) c_.ReleaseLock();
  }
  // A copy would release the lock at the end of its own scope, while the operation is still
  // running.
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  COnlineEmx2CmdChannel& c_;
};

// Works on the text form of a value: "0x0000" and "000000" are zero, "0x0010" is not. An empty
// text, from an object without data bytes, counts as zero too.
bool IsZeroValue(const std::string& value) {
  for (char ch : value) {
    if (ch != 'x' && ch != '0') return false;
  }
  return true;
}

// Replaces each "xxxx" by the number padded to four digits, so 7 becomes "0007". The search goes
// on behind the inserted digits.
void ReplaceXxxx(std::string& name, int number) {
  const std::string digits = Printf("%04d", number);
  for (size_t at = name.find("xxxx"); at != std::string::npos; at = name.find("xxxx", at + 4)) {
    name.replace(at, 4, digits);
  }
}

}  // namespace

// ---- identity texts -------------------------------------------------------------------------

std::string Emx2Identity::IpText() const {
  // The lowest byte is the first octet: 0x0D0C0B0A starts with 10 and ends with 13.
  return Printf("%u.%u.%u.%u", ipAddress & 0xFF, (ipAddress >> 8) & 0xFF, (ipAddress >> 16) & 0xFF,
                ipAddress >> 24);
}

// The upper half of `firmware` is the major number, the lower half a variant. Variant 1 is printed
// without a suffix, others with their low byte: 0x00020003 with minor 5 starts "FW=2.0005 (dev3)".
std::string Emx2Identity::VersionText() const {
  const int major = static_cast<int>(firmware >> 16);
  const int variant = static_cast<int>(firmware & 0xFFFF);
  if (variant == 1) {
    return Printf("FW=%d.%04d  FPGA=%d.%04d", major, static_cast<int>(firmwareMinor & 0xFFFF),
                  static_cast<int>(fpgaMajor & 0xFFFF), static_cast<int>(fpgaMinor & 0xFFFF));
  }
  return Printf("FW=%d.%04d (dev%i)  FPGA=%d.%04d", major, static_cast<int>(firmwareMinor & 0xFFFF),
                variant & 0xFF, static_cast<int>(fpgaMajor & 0xFFFF),
                static_cast<int>(fpgaMinor & 0xFFFF));
}

std::string Emx2Identity::DictionaryText() const {
  // The low 16 bits hold the version times 100 and the next byte the state: 0x0001007D gives
  // version 1.25, state 1.
  const int version = static_cast<int>(dictionary & 0xFFFF);
  return Printf("object dictionary version=%d.%02d  (state=%d)", version / 100, version % 100,
                static_cast<int>((dictionary >> 16) & 0xFF));
}

// ---- lifecycle ------------------------------------------------------------------------------

COnlineEmx2CmdChannel::COnlineEmx2CmdChannel(CPcos* channel, uint32_t windowBase,
                                             CChannelToken& token)
    : token_(token), base_(windowBase) {
  // A failed Init leaves a usable but dead object: without pcos_, later calls end in CheckLink
  // with EMX2_NO_CHANNEL, and resetting hold_ gives the channel token back for other users.
  initResult_ = Init(channel, kChannelIndex);
  if (initResult_ != 0) {
    pcos_ = nullptr;
    hold_.reset();
  }
}

COnlineEmx2CmdChannel::~COnlineEmx2CmdChannel() {
  if (lockHeld_) ReleaseLock();
}

int COnlineEmx2CmdChannel::Init(CPcos* channel, int channelIndex) {
  pcos_ = channel;
  channel_ = channelIndex;
  registered_ = false;
  if (channel == nullptr) return EMX2_NO_CHANNEL;
  if (!channel->IsLoggedIn()) return EMX2_NOT_LOGGED_IN;
  // The token is kept if it is already held, so a repeated Init does not compete with itself. The
  // log line names the present holder when it cannot be had.
  if (!hold_) {
    hold_ = token_.TryAcquire("fieldbus command channel");
    if (!hold_) {
      Say("channel in use: " + token_.User());
      return EMX2_CHANNEL_IN_USE;
    }
  }
  // This order fixes the meaning of values_: 0 bus state, 1 lock bytes, 2 request counter, 3
  // response counter with the job echo in its upper half, 4 result with the response length in its
  // upper half, 5 to 36 the response data.
  const uint32_t b = Mailbox();
  defs_[0] = Def(base_ + emx2::kBusState, 4);
  defs_[1] = Def(base_ + emx2::kLocks, 4);
  defs_[2] = Def(b + emx2::kRequestCounter, 4);
  defs_[3] = Def(b + emx2::kResponseCounter, 4);
  defs_[4] = Def(b + emx2::kResult, 4);
  for (int i = 0; i < 32; ++i) defs_[5 + i] = Def(b + emx2::kResponseData + 4 * i, 4);
  return Register() == 0 ? EMX2_OK : EMX2_INIT_READING;
}

// Kept apart from Init because Poll has to repeat it after ReadIdentity has registered its own
// variables on the same channel.
int COnlineEmx2CmdChannel::Register() {
  if (pcos_->InitReading(defs_.data(), kVariables, handle_) != 0) return EMX2_INIT_READING;
  registered_ = true;
  return 0;
}

// Writes 0 to this channel's own lock byte, leaving the neighbouring bytes alone. lockHeld_ is
// cleared even without a channel, so the next ExecuteJob starts by claiming again.
void COnlineEmx2CmdChannel::ReleaseLock() {
  if (pcos_ != nullptr) {
    pcos_->WriteVariable(base_ + emx2::kLocks + channel_, 0, 1, kArea, kLetter, kWhole);
  }
  lockHeld_ = false;
}

void COnlineEmx2CmdChannel::Say(const std::string& line) {
  if (log_) log_(line);
}

void COnlineEmx2CmdChannel::Show(const std::string& text) {
  if (progress_ != nullptr) progress_->SetStatus(text);
}

// Runs the caller's hook, once per polling pass and once per object, so that a long transfer does
// not block the caller's own event handling.
void COnlineEmx2CmdChannel::Dispatch() {
  if (pump_) pump_();
}

// Must come before Poll or any other use of pcos_, since it is the test for a null channel. The
// two causes share a log line but keep separate codes.
int COnlineEmx2CmdChannel::CheckLink() {
  if (pcos_ == nullptr) {
    Say("communication link broken");
    return EMX2_NO_CHANNEL;
  }
  if (!pcos_->IsLoggedIn()) {
    Say("communication link broken");
    return EMX2_NOT_LOGGED_IN;
  }
  return 0;
}

// Reads the whole variable set in one call, so lock, counters, result and data in values_ come
// from the same request. Registers the set first if ReadIdentity has displaced it.
int COnlineEmx2CmdChannel::Poll() {
  if (!registered_ && Register() != 0) {
    Say("communication read error");
    return EMX2_READ_ERROR;
  }
  if (pcos_->ReadVariables(values_.data(), kVariables, handle_) != 0) {
    Say("communication read error");
    return EMX2_READ_ERROR;
  }
  return 0;
}

// ---- the job --------------------------------------------------------------------------------

int COnlineEmx2CmdChannel::WriteJob(int job, int parameter, int requestLength,
                                    const uint8_t* request) {
  // Fills only the job fields and the data. The request counter is left to ExecuteJob, which must
  // raise it after these writes have succeeded.
  const uint32_t b = Mailbox();
  std::vector<CPcos::StructParamDef> defs = {Def(b + emx2::kJobCode, 2),
                                             Def(b + emx2::kJobParameter, 2),
                                             Def(b + emx2::kRequestLength, 2)};
  std::vector<uint32_t> values = {static_cast<uint32_t>(job) & 0xFFFF,
                                  static_cast<uint32_t>(parameter) & 0xFFFF,
                                  static_cast<uint32_t>(requestLength) & 0xFFFF};
  // Bytes are packed lowest first into 32-bit words and a short last word is filled with zeros:
  // the bytes 01 60 02 become 0x00026001. Without a request the length is still written, but no
  // data words.
  if (request != nullptr) {
    for (int at = 0; at < requestLength; at += 4) {
      uint32_t word = 0;
      for (int k = 0; k < 4 && at + k < requestLength; ++k) {
        word |= static_cast<uint32_t>(request[at + k]) << (8 * k);
      }
      defs.push_back(Def(b + emx2::kRequestData + static_cast<uint32_t>(at), 4));
      values.push_back(word);
    }
  }
  return pcos_->WriteVariables(defs.data(), values.data(), static_cast<int>(defs.size()));
}

// Runs one job to its answer and returns 0, 1 for a user abort, or an error code. `response`, when
// given, must hold emx2::kMaxTransfer bytes. The lock stays held on return, also after an error,
// so the caller has to release it.
int COnlineEmx2CmdChannel::ExecuteJob(int job, int parameter, int requestLength,
                                      const uint8_t* request, uint8_t* response, uint16_t& result,
                                      uint16_t& responseLength) {
  if (requestLength < 0 || requestLength > static_cast<int>(emx2::kMaxTransfer))
    return EMX2_NOT_WRITTEN;
  // The channel's own clock drives the time limit and the waiting. The system clock stands in when
  // there is no channel, so that the loop can start and CheckLink can report the missing link.
  zeldra::IClock* clock = pcos_ != nullptr ? &pcos_->Clock() : &zeldra::SystemClock();
  auto start = clock->Now();
  // The caller's status text is saved once and the seconds are appended to this copy; reading it
  // back on each pass would pile up the suffixes.
  const std::string remembered = progress_ != nullptr ? progress_->Status().substr(0, 72) : "";
  // A lock kept from the previous segment skips the claim, which would otherwise wait for a lock
  // byte that this object has set itself.
  enum class State { kClaim, kReady, kSent } state = lockHeld_ ? State::kReady : State::kClaim;
  uint16_t written = 0;
  long shownSeconds = -1;
  for (;;) {
    if (Aborted()) {
      Say("aborted by user");
      return 1;
    }
    if (const int link = CheckLink(); link != 0) return link;
    if (const int read = Poll(); read != 0) return read;
    // Catches an abort raised during the read, before this pass writes anything to the mailbox.
    if (Aborted()) {
      Say("aborted by user");
      return 1;
    }
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(clock->Now() - start).count());
    if (seconds >= kJobLimitSeconds) {
      Say("time out");
      return EMX2_TIME_OVER;
    }
    // Refreshed once per second and only from the third second on, so quick jobs leave the
    // caller's text as it was.
    if (seconds != shownSeconds) {
      shownSeconds = seconds;
      if (seconds >= 3)
        Show(Printf("%.60s -> %i s", remembered.c_str(), static_cast<int>(seconds)));
    }
    Dispatch();
    if (progress_ != nullptr) progress_->Step();

    const uint16_t requestCounter = static_cast<uint16_t>(values_[2] & 0xFFFF);
    const uint16_t responseCounter = static_cast<uint16_t>(values_[3] & 0xFFFF);
    // Number of open requests in 16-bit arithmetic, which survives the wrap: request 0x0000
    // against response 0xFFFF gives 1. 0 means idle or answered, 1 pending; anything else means
    // the two sides have lost step.
    const uint16_t d = static_cast<uint16_t>(requestCounter - responseCounter);
    switch (state) {
      case State::kClaim: {
        // Each channel owns one byte of the lock word: channel 2 looks at bits 16 to 23. Nonzero
        // means taken, so the loop sleeps and polls again.
        if (((values_[1] >> (8 * channel_)) & 0xFF) != 0) break;
        if (pcos_->WriteVariable(base_ + emx2::kLocks + channel_, 1, 1, kArea, kLetter, kWhole) !=
            0) {
          Say("communication write error");
          return EMX2_NOT_WRITTEN;
        }
        lockHeld_ = true;
        // The wait for the lock and the job itself each get the full time limit.
        start = clock->Now();
        shownSeconds = -1;
        state = State::kReady;
        // Goes back to the top without sleeping, so that the counters are read afresh now that the
        // lock is owned.
        continue;
      }
      case State::kReady: {
        if (d == 1) break;
        if (d != 0) return EMX2_HANDSHAKE_13;
        written = static_cast<uint16_t>(requestCounter + 1);
        // The order matters: job fields and data go first and the counter last, because the raised
        // counter is what marks the request as open.
        if (WriteJob(job, parameter, requestLength, request) != 0 ||
            pcos_->WriteVariable(Mailbox() + emx2::kRequestCounter, written, 2, kArea, kLetter,
                                 kWhole) != 0) {
          Say("communication write error");
          return EMX2_NOT_WRITTEN;
        }
        state = State::kSent;
        break;
      }
      case State::kSent: {
        if (d == 1) break;
        if (d != 0) return EMX2_HANDSHAKE_13;
        // The counters agree, but not on the number just written, so the answer does not belong to
        // this request.
        if (responseCounter != written) return EMX2_HANDSHAKE_14;
        result = static_cast<uint16_t>(values_[4] & 0xFFFF);
        responseLength = static_cast<uint16_t>(values_[4] >> 16);
        // The answer repeats the job code. Two special echo values have their own error codes; any
        // other mismatch ends in EMX2_HANDSHAKE_17.
        const uint16_t echo = static_cast<uint16_t>(values_[3] >> 16);
        if (echo != static_cast<uint16_t>(job)) {
          if (echo == emx2::kEchoError0) return EMX2_HANDSHAKE_15;
          if (echo == emx2::kEchoError1) return EMX2_HANDSHAKE_16;
          return EMX2_HANDSHAKE_17;
        }
        if (responseLength > emx2::kMaxTransfer) return EMX2_RESPONSE_TOO_LONG;
        if (response != nullptr) {
          // Rounds the length up to whole words, capped at the buffer size: 6 bytes are copied as
          // 8. Callers must therefore go by responseLength, not by what was copied.
          const uint32_t bytes =
              std::min<uint32_t>(responseLength + 3u, emx2::kMaxTransfer) / 4 * 4;
          for (uint32_t i = 0; i < bytes; ++i) {
            response[i] = static_cast<uint8_t>(values_[5 + i / 4] >> (8 * (i % 4)));
          }
        }
        return 0;
      }
    }
    clock->SleepFor(Ms(kPollMs));
  }
}

// ---- bus state, defaults, store -------------------------------------------------------------

const char* COnlineEmx2CmdChannel::BusStateName(int state) {
  switch (state) {
    case emx2::kBusPowerOn:
      return "POWERON";
    case emx2::kBusInit:
      return "INIT";
    case emx2::kBusPreOperational:
      return "PRE-OPERATIONAL";
    case emx2::kBusBoot:
      return "BOOT";
    case emx2::kBusSafeOperational:
      return "SAFE-OPERATIONAL";
    case emx2::kBusOperational:
      return "OPERATIONAL";
    case emx2::kBusFatalError:
      return "FATAL-ERROR";
    case emx2::kBusReset:
      return "RESET";
    default:
      return "?????";
  }
}

int COnlineEmx2CmdChannel::GetBusState(int& state, std::string& name) {
  name = " ?? ";
  if (const int link = CheckLink(); link != 0) return link;
  if (const int read = Poll(); read != 0) return read;
  state = static_cast<int>(values_[0] & 0x0F);
  name = BusStateName(state);
  return 0;
}

int COnlineEmx2CmdChannel::SetBusState(int target) {
  // The command numbers differ from the state numbers, hence the table. States without a command,
  // such as boot, are refused before the lock is claimed.
  uint8_t command = 0;
  switch (target) {
    case emx2::kBusReset:
      command = 5;
      break;
    case emx2::kBusInit:
      command = 2;
      break;
    case emx2::kBusPreOperational:
      command = 3;
      break;
    case emx2::kBusSafeOperational:
      command = 6;
      break;
    case emx2::kBusOperational:
      command = 1;
      break;
    default:
      return EMX2_NO_TARGET;
  }
  LockRelease release(*this);
  const uint8_t request[3] = {0, 0, command};
  uint8_t response[emx2::kMaxTransfer] = {};
  uint16_t result = 0;
  uint16_t length = 0;
  const int r = ExecuteJob(emx2::kJobBusState, 0, 3, request, response, result, length);
  if (r != 0) return r;
  if (length != 2) return EMX2_WRONG_LENGTH;
  // The reply is one little-endian word in which 0 means accepted, unlike the object jobs, where 1
  // is the good status.
  if ((response[0] | response[1] << 8) != 0) return EMX2_REFUSED;
  return 0;
}

int COnlineEmx2CmdChannel::LoadDefaultConfiguration() {
  // The job has no request data and its result and length are not passed on; the return value is
  // the outcome of the handshake.
  LockRelease release(*this);
  uint16_t result = 0;
  uint16_t length = 0;
  return ExecuteJob(emx2::kJobLoadDefaults, 0, 1, nullptr, nullptr, result, length);
}

int COnlineEmx2CmdChannel::StoreConfiguration() {
  LockRelease release(*this);
  uint16_t result = 0;
  uint16_t length = 0;
  return ExecuteJob(emx2::kJobStoreConfiguration, 0, 1, nullptr, nullptr, result, length);
}

// ---- objects --------------------------------------------------------------------------------

int COnlineEmx2CmdChannel::ReadObject(uint16_t index, uint8_t subindex, uint16_t& status,
                                      std::string& value) {
  LockRelease release(*this);
  int bytes = 0;
  const int r = ReadObjectUnlocked(index, subindex, status, value, bytes);
  return r == 0 ? bytes : r;
}

// Fetches an object segment by segment and formats it as text. Does not release the lock on every
// path, so callers need a LockRelease. `status` carries the object status when EMX2_STATUS_NOT_1
// is returned.
int COnlineEmx2CmdChannel::ReadObjectUnlocked(uint16_t index, uint8_t subindex, uint16_t& status,
                                              std::string& value, int& count) {
  value.clear();
  status = 0;
  count = 0;
  const uint8_t request[3] = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8),
                              subindex};
  std::vector<uint8_t> bytes;
  int p = 0;
  for (int segment = 1;; ++segment) {
    uint8_t response[emx2::kMaxTransfer] = {};
    uint16_t result = 0;
    uint16_t length = 0;
    const int r = ExecuteJob(emx2::kJobReadObject, p, 3, request, response, result, length);
    if (r != 0) return r;
    // Result 0 is a complete answer, 1 a first segment, 2 a middle one and 3 the last. 1 and 2 are
    // handed back as the next job's parameter to request the continuation.
    const bool more = result == 1 || result == 2;
    // Released before the answer is examined, so a bad final segment does not keep the lock.
    if (!more && lockHeld_) ReleaseLock();
    if (length > emx2::kMaxTransfer || result > 3) return EMX2_BAD_RESPONSE;
    size_t from = 0;
    // Only an answer that starts an object begins with the two-byte status; it is checked and cut
    // off here. Continuations are data from their first byte.
    if (result <= 1) {
      if (length < 2) return EMX2_BAD_RESPONSE;
      status = static_cast<uint16_t>(response[0] | response[1] << 8);
      if (status != 1) return EMX2_STATUS_NOT_1;
      from = 2;
    } else if (length == 0) {
      return EMX2_BAD_RESPONSE;  // a continuation must carry bytes
    }
    bytes.insert(bytes.end(), response + from, response + length);
    if (bytes.size() > kMaxObjectBytes) return EMX2_BAD_RESPONSE;
    if (!more) break;
    // The largest object fits in the first segment and 1024 / 128 further ones.
    if (segment >= kMaxReadSegments) return EMX2_BAD_RESPONSE;
    p = result;
  }
  // One, two and four bytes are shown as a little-endian number: 34 12 becomes "0x1234". Other
  // lengths are listed as hex pairs in the order received, and no bytes give an empty text.
  const size_t n = bytes.size();
  if (n == 1) {
    value = Printf("0x%02x", bytes[0]);
  } else if (n == 2) {
    value = Printf("0x%04X", static_cast<unsigned>(bytes[0] | bytes[1] << 8));
  } else if (n == 4) {
    value = Printf("0x%08X", static_cast<unsigned>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                   static_cast<unsigned>(bytes[3]) << 24));
  } else {
    for (uint8_t b : bytes) value += Printf("%02x", b);
  }
  count = static_cast<int>(n);
  return 0;
}

// Writes one object; 0 written or ignored (`ignored` set), else the status or a job error.
int COnlineEmx2CmdChannel::WriteOne(const CCANopenObject& o, int position, int total, int& counted,
                                    bool& ignored) {
  ignored = false;
  const uint32_t n = o.EffectiveLength();
  std::vector<uint8_t> value(n, 0);
  // Mirrors the text forms of ReadObjectUnlocked: numeric sizes are split lowest byte first, with
  // bytes beyond the fourth left zero; other sizes are taken as hex pairs.
  if (o.Size == 1 || o.Size == 2 || o.Size == 4) {
    const uint32_t v = DataNumber(o.Data);
    for (uint32_t k = 0; k < n && k < 4; ++k) value[k] = static_cast<uint8_t>(v >> (8 * k));
  } else {
    HexPairs(o.Data, n, value.data());
  }
  // An eight-byte header precedes the value: index, subindex, a zero, the length in two bytes and
  // two zeros. The first segment thus has eight bytes less room for data.
  std::vector<uint8_t> request = {
      static_cast<uint8_t>(o.Index & 0xFF), static_cast<uint8_t>(o.Index >> 8), o.SubIndex, 0,
      static_cast<uint8_t>(n & 0xFF),       static_cast<uint8_t>(n >> 8),       0,          0};
  const uint32_t first = std::min<uint32_t>(n, emx2::kMaxTransfer - 8);
  request.insert(request.end(), value.begin(), value.begin() + first);
  uint32_t sent = first;
  int r = 0;
  // Parameter 0 is a complete write, 1 the first segment, 2 a middle one, 3 the last. With
  // 128-byte segments, 300 bytes go out as 120 (1), 128 (2) and 52 (3); up to 120 fit into a
  // single job.
  int parameter = n + 8 <= emx2::kMaxTransfer ? 0 : 1;
  // Counts the header as well, so that taking off a full segment leaves exactly the value bytes
  // still to be sent.
  int remaining = static_cast<int>(n + 8);
  for (;;) {
    uint8_t response[emx2::kMaxTransfer] = {};
    uint16_t result = 0;
    uint16_t length = 0;
    r = ExecuteJob(emx2::kJobWriteObject, parameter, static_cast<int>(request.size()),
                   request.data(), response, result, length);
    if (r != 0) return r;
    const bool more = parameter == 1 || parameter == 2;
    if (!more && lockHeld_) ReleaseLock();
    const uint16_t s = static_cast<uint16_t>(response[0] | response[1] << 8);
    // A refusal can arrive after any segment and ends the transfer there. The lock may still be
    // held at that point, because more segments were due.
    if (length == 2 && s != 1) {
      if (lockHeld_) ReleaseLock();
      std::string line = Printf("error #%i writing ECM-Object %04X:%i  (%i. of %i) = ", s, o.Index,
                                o.SubIndex, position, total) +
                         ErrorText(s);
      // Only object statuses can be ignored; job and link errors have already returned above.
      // ignoreSingle_ covers just a missing object or subindex, ignoreAny_ every status. Ignored
      // objects are not added to `counted`.
      if (ignoreAny_ ||
          (ignoreSingle_ && (s == EMX2_OBJECT_NOT_AVAILABLE || s == EMX2_SUBINDEX_NOT_AVAILABLE))) {
        Say(line + " ..ignored");
        ignored = true;
        return 0;
      }
      Say(line);
      Show((progress_ != nullptr ? progress_->Status() : std::string()) + Printf(" err=%x", s));
      return s;
    }
    if (!more) break;
    remaining -= static_cast<int>(emx2::kMaxTransfer);
    parameter = remaining <= static_cast<int>(emx2::kMaxTransfer) ? 3 : 2;
    const uint32_t chunk = std::min<uint32_t>(static_cast<uint32_t>(remaining), emx2::kMaxTransfer);
    request.assign(value.begin() + sent, value.begin() + sent + chunk);
    sent += chunk;
  }
  ++counted;
  return 0;
}

int COnlineEmx2CmdChannel::WriteObjects(const CCANopenObjectList& list, uint16_t& index,
                                        uint8_t& subindex, int& position) {
  LockRelease release(*this);
  int p = 0;
  // Lengths are checked for the entire list before the first write, so an oversized object stops
  // the download while the device is still unchanged. `position` counts all list entries here, but
  // only the writable ones in the loop below.
  for (const CCANopenObject& o : list.Items) {
    ++p;
    if (o.EffectiveLength() > kMaxObjectBytes) {
      index = o.Index;
      subindex = o.SubIndex;
      position = p;
      return EMX2_TIME_OVER;
    }
  }
  const int total = static_cast<int>(list.Count());
  int readOnly = 0;
  int locked = 0;
  int ignoredCount = 0;
  int written = 0;
  int writable = 0;
  for (const CCANopenObject& o : list.Items) {
    // An object without write permission counts as read only even if it is locked too, so the
    // closing figures do not overlap.
    if ((o.Attribute & ATTR_WRITE) == 0) {
      ++readOnly;
      continue;
    }
    if ((o.Attribute & ATTR_LOCKED) != 0) {
      ++locked;
      continue;
    }
    ++writable;
    // Set before the write, so that after an error or abort the three outputs name the object
    // concerned.
    index = o.Index;
    subindex = o.SubIndex;
    position = writable;
    Show(Printf("write ECM-Object %04X:%i  (%i of %i)", o.Index, o.SubIndex, writable, total));
    Dispatch();
    if (Aborted()) {
      Show("aborted");
      return 1;
    }
    bool ignored = false;
    const int r = WriteOne(o, writable, total, written, ignored);
    if (r != 0) return r;
    if (ignored) ++ignoredCount;
  }
  if (total != 0 && writable == 0) {
    Show("No writable objects in this list.");
    Say("No writable objects in this list.");
  }
  if (readOnly != 0) Say(Printf("Not written: %d read only objects.", readOnly));
  if (locked != 0) Say(Printf("Not written: %d locked objects.", locked));
  if (ignoredCount != 0) Say(Printf("Not written: %d objects, write error ignored.", ignoredCount));
  Say(Printf("Written: %d objects from total %d.", written, total));
  return 0;
}

namespace {
// Three fixed indices are tables even without the ATTR_TABLE flag. The flag-dependent end rules in
// ReadTable do not apply to them unless it is set.
bool IsTableObject(const CCANopenObject& o) {
  return o.Index == 0x2801 || o.Index == 0x3801 || o.Index == 0x3C01 ||
         (o.Attribute & ATTR_TABLE) != 0;
}
std::string StatusText(uint16_t status) {
  return IsEmx2ObjectStatus(status) ? COnlineEmx2CmdChannel::ErrorText(status) : std::string();
}
}  // namespace

// Fills the list in place. An object that cannot be read loses its data and the run continues; an
// abort or link error ends it, with `index`, `subindex` and `position` naming the last object
// tried.
int COnlineEmx2CmdChannel::ReadObjects(CCANopenObjectList& list, uint16_t& index, uint8_t& subindex,
                                       int& position) {
  LockRelease release(*this);
  int running = 0;
  for (auto it = list.Items.begin(); it != list.Items.end();) {
    // ReadTable replaces the template by the rows found and leaves `it` behind them, so the
    // iterator must not be advanced again here.
    if (IsTableObject(*it)) {
      const int r = ReadTable(list, it, running, index, subindex);
      position = running;
      if (r != 0) return r;
      continue;
    }
    ++running;
    index = it->Index;
    subindex = it->SubIndex;
    position = running;
    Show(Printf("read ECM-Object %04X:%i  (%i of %i)", it->Index, it->SubIndex, running, 0));
    Dispatch();
    if (Aborted()) {
      Show("aborted");
      return 1;
    }
    uint16_t status = 0;
    std::string value;
    int bytes = 0;
    const int r = ReadObjectUnlocked(it->Index, it->SubIndex, status, value, bytes);
    if (r == 1) {
      Show("aborted");
      return 1;
    }
    if (r == 0) {
      it->Data = value;
      it->Size = static_cast<uint32_t>(bytes);
    } else {
      it->Data.clear();
      if (IsEmx2LinkError(r)) {
        Show("aborted by error");
        return r;
      }
      Say(Printf("error #%i reading ECM-Object %04X:%i  (%i of %i) ", r, it->Index, it->SubIndex,
                 running, 0) +
          StatusText(status));
    }
    ++it;
  }
  return 0;
}

// Reads the table whose template starts at `it`; `it` ends after the entries put back.
int COnlineEmx2CmdChannel::ReadTable(CCANopenObjectList& list,
                                     CCANopenObjectList::Objects::iterator& it, int& running,
                                     uint16_t& index, uint8_t& subindex) {
  // The neighbouring objects with the same index form the columns of one row. They are taken out
  // of the list, and `it` ends on the first object after the table, before which the rows are
  // inserted in reading order.
  std::vector<CCANopenObject> tmpl;
  const uint16_t tableIndex = it->Index;
  while (it != list.Items.end() && it->Index == tableIndex) {
    tmpl.push_back(*it);
    it = list.Items.erase(it);
  }
  const bool endSub1 = (tmpl.front().Attribute & ATTR_TABLE) != 0 &&
                       (tmpl.front().Attribute & ATTR_TABLE_END_SUB1) != 0;
  // Columns that the device reports as unknown subindexes are not asked for again in later rows.
  std::vector<bool> dropped(tmpl.size(), false);
  int limit = static_cast<int>(kMaxObjectBytes);
  bool tableEnds = false;
  for (int k = 0; k < limit && k < static_cast<int>(kMaxObjectBytes) && !tableEnds; ++k) {
    for (size_t t = 0; t < tmpl.size(); ++t) {
      if (dropped[t]) continue;
      const CCANopenObject& def = tmpl[t];
      // Row k lies at the template index plus k: the third row of 0x2801 is read from 0x2803.
      const uint16_t idx = static_cast<uint16_t>(def.Index + k);
      ++running;
      index = idx;
      subindex = def.SubIndex;
      Show(Printf("read ECM-Object %04X:%i  (%i of %i)", idx, def.SubIndex, running, 0));
      Dispatch();
      if (Aborted()) {
        Show("aborted");
        return 1;
      }
      uint16_t status = 0;
      std::string value;
      int bytes = 0;
      const int r = ReadObjectUnlocked(idx, def.SubIndex, status, value, bytes);
      if (r == 1) {
        Show("aborted");
        return 1;
      }
      if (r < 0) {
        if (IsEmx2LinkError(r)) {
          Show("aborted by error");
          return r;
        }
        std::string line = Printf("error #%i reading ECM-Object %04X:%i  (%i of %i) ", r, idx,
                                  def.SubIndex, running, 0);
        line += IsEmx2ObjectStatus(status) ? StatusText(status)
                                           : Printf("ECM reports error 0x%04X.", status);
        Say(line);
        // A missing object or denied access marks the end of the table. The remaining columns of
        // this row are still tried, since tableEnds is tested only between rows.
        if (status == EMX2_OBJECT_NOT_AVAILABLE || status == EMX2_NO_ACCESS) tableEnds = true;
        if (status == EMX2_SUBINDEX_NOT_AVAILABLE) dropped[t] = true;
        continue;
      }
      CCANopenObject o = def;
      o.Index = idx;
      o.Data = value;
      o.Size = static_cast<uint32_t>(bytes);
      // Rows are numbered from 1 in the names, although k starts at 0.
      ReplaceXxxx(o.Name, k + 1);
      list.Items.insert(it, o);
      // The entry is already in the list, so the zero that ends a row or the table is kept as
      // well.
      const bool zero = IsZeroValue(value);
      if (!zero) continue;
      if (endSub1 && def.SubIndex == 1) {
        tableEnds = true;
        break;
      }
      if ((def.Attribute & ATTR_TABLE) != 0 && (def.Attribute & ATTR_TABLE_COUNTED) != 0) {
        if (!endSub1) {
          // The low ten bits of the index are taken as a row number starting at 1, and the limit
          // becomes the number of rows before this one. In a table from 0x3801, a zero at 0x3805
          // gives 5 - 1 = 4, and the loop stops as k goes from 4 to 5.
          const int masked = idx & 0x3FF;
          limit = masked == 0 ? 0 : masked - 1;
        }
        break;
      }
      // Skips the other columns of this row only; the next row is still read.
      if ((def.Attribute & ATTR_ZERO_ENDS_ENTRY) != 0) break;
    }
  }
  return 0;
}

// ---- identification -------------------------------------------------------------------------

int COnlineEmx2CmdChannel::ReadIdentity(Emx2Identity& identity) {
  if (const int link = CheckLink(); link != 0) return link;
  // Offsets, sizes and the fields of Emx2Identity run in the same order; a change to one must be
  // made in all three.
  const uint32_t offsets[] = {emx2::kBoardClassId,  emx2::kIpAddress,  emx2::kFirmware,
                              emx2::kFirmwareMinor, emx2::kFpgaMajor,  emx2::kFpgaMinor,
                              emx2::kBusState,      emx2::kDictionary, emx2::kErrorCode};
  const uint32_t sizes[] = {4, 4, 4, 2, 2, 2, 4, 4, 4};
  constexpr int kCount = 9;
  CPcos::StructParamDef defs[kCount];
  for (int i = 0; i < kCount; ++i) defs[i] = Def(base_ + offsets[i], sizes[i]);
  int handle = 0;
  // Cleared before the new registration, so that the next Poll restores the mailbox variables even
  // if this one fails.
  registered_ = false;
  if (pcos_->InitReading(defs, kCount, handle) != 0) return EMX2_READ_ERROR;
  uint32_t first[kCount] = {};
  uint32_t second[kCount] = {};
  if (pcos_->ReadVariables(first, kCount, handle) != 0 ||
      pcos_->ReadVariables(second, kCount, handle) != 0) {
    return EMX2_READ_ERROR;
  }
  identity = {first[0], first[1], first[2], first[3], first[4],
              first[5], first[6], first[7], first[8]};
  // The first six values identify the hardware and firmware and must match in both reads. Bus
  // state, dictionary word and error code may change in between.
  for (int i = 0; i < 6; ++i) {
    if (first[i] != second[i]) return 1;
  }
  return first[0] == 0 ? 1 : 0;
}

// ---- texts ----------------------------------------------------------------------------------

std::string COnlineEmx2CmdChannel::ErrorText(int code) {
  struct Entry {
    int code;
    const char* text;
  };
  static const Entry kTable[] = {
      {EMX2_RESPONSE_TOO_LONG, "HANDSHAKE_ERROR_20"},
      {EMX2_HANDSHAKE_17, "INTERNAL HANDSHAKE ERROR"},
      {EMX2_HANDSHAKE_16, "HANDSHAKE_ERROR_16"},
      {EMX2_HANDSHAKE_15, "HANDSHAKE_ERROR_15"},
      {EMX2_HANDSHAKE_14, "HANDSHAKE_ERROR_14"},
      {EMX2_HANDSHAKE_13, "HANDSHAKE_ERROR_13"},
      {EMX2_TIME_OVER, "TIME OVER"},
      {EMX2_READ_ERROR, "communication read error"},
      {EMX2_NOT_LOGGED_IN, "communication link broken"},
      {EMX2_NO_CHANNEL, "communication link broken"},
      {EMX2_ABORTED, "USER ABORT"},
      {EMX2_NO_ACCESS, "NO ACCESS"},
      {EMX2_READ_ONLY, "READ ONLY"},
      {EMX2_WRITE_ONLY, "WRITE ONLY"},
      {EMX2_OBJECT_NOT_AVAILABLE, "OBJECT NOT AVAILABLE"},
      {EMX2_SUBINDEX_NOT_AVAILABLE, "SUBINDEX NOT AVAILABLE"},
      {EMX2_WRONG_OBJECT_LENGTH, "WRONG LENGTH"},
      {EMX2_UNSPECIFIED_OBJECT_ERROR, "UNSPECIFIED OBJECT ERROR"},
      {EMX2_OUT_OF_RANGE, "OUT OF RANGE"},
      {EMX2_OUT_OF_MEMORY, "OUT OF MEMORY"},
  };
  for (const Entry& e : kTable) {
    if (e.code == code) return e.text;
  }
  return "UNKNOWN ERROR";
}

std::string COnlineEmx2CmdChannel::MasterErrorText(uint32_t code) {
  struct Entry {
    uint32_t code;
    const char* text;
  };
  static const Entry kTable[] = {
      {0x00000, "no error (..error was cleared in the meantime)"},
      {0x10000, ""},
      {0x10101, "Tx DMA buffer overflow"},
      {0x10102, "telegram too large"},
      {0x10103, "ethernet link broken"},
      {0x10104, "wrong ethernet paket type"},
      {0x10105, "Rx DMA buffer overflow"},
      {0x10106, "Rx DMA channel abort"},
      {0x10107, "Rx DMA error irp"},
      {0x10109, "Rx DMA error irp"},
      {0x10108, "Tx DMA channel abort"},
      {0x1010A, "TxRx no echo"},
      {0x1010B, "Tx queue overflow"},
      {0x1010C, "TxRx differences"},
      {0x10126, "Error CoE initialization"},
      {0x10128, "TxRx idx overrun"},
      {0x10129, "Tx queue overrun"},
      {0x1012A, "Tx queue locked"},
      {0x10301, "Command interface handshake error"},
      {0x10305, "Command interface host alive error"},
      {0x10401, "Command interface SDO handshake error"},
      {0x10402, "Command interface Emergency handshake error"},
      {0x10501, "memory allocation failed"},
      {0x10502, "invalid configuration data set"},
      {0x10504, "invalid configuration data set"},
      {0x10503, "misaligned buffer"},
      {0x10505, "invalid configuration process data copy manager"},
      {0x10506, "stack overflow"},
      {0x10507, "cable in out swapped"},
      {0x10701, "mailbox write error"},
      {0x10801, "invalid state transition"},
      {0x10802, "invalid state"},
  };
  // Code 0x10000 is listed with an empty text and so yields an empty string rather than the
  // fallback.
  for (const Entry& e : kTable) {
    if (e.code == code) return e.text;
  }
  return "sorry, unknown error code..";
}

// Turns a count of days since January 1, 1984 into a date text; counts from 373937 on are reported
// as invalid.
std::string COnlineEmx2CmdChannel::FormatConfigurationDate(uint32_t days) {
  if (days >= 373937) return "<invalid>";
  std::tm base{};
  base.tm_year = 84;
  base.tm_mon = 0;
  // The day may run far past the end of January; mktime carries it over into month and year. 31
  // gives February 1, 1984 and 366 gives January 1, 1985.
  base.tm_mday = 1 + static_cast<int>(days);
  // Noon keeps the date from slipping to a neighbouring day when mktime adjusts the hour for
  // daylight saving time.
  base.tm_hour = 12;
  base.tm_isdst = -1;
  std::mktime(&base);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%B %d. %Y", &base);
  return buffer;
}

}  // namespace transfer::fieldbus
