// chanfuzzcomm.so: the answering driver of the channel's fuzz target (see chanfuzzcomm.h).
#include "chanfuzzcomm.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "zeldra/channel/linkdriver.h"

namespace {

constexpr uint8_t kCorruptCheckWord = 0x01;
constexpr uint8_t kOtherSequence = 0x02;
constexpr uint8_t kHalfFrame = 0x04;
constexpr uint8_t kRawLength = 0x08;
constexpr uint8_t kSilent = 0x10;
constexpr uint32_t kMinFrame = 10;
constexpr uint32_t kMaxFrame = 266;

// bytes is the script for the answers and pos the next byte to use; rx holds answer bytes the
// channel has not fetched yet.
struct Input {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  std::deque<uint8_t> rx;

  bool Next(uint8_t& b) {
    if (pos >= bytes.size()) return false;
    b = bytes[pos++];
    return true;
  }
};

// One object shared by the feed and the entry points. It lasts as long as the module, so
// chanfuzz_feed has to reset it for each input.
Input& State() {
  static Input input;
  return input;
}

// Only its address counts: it serves as the one valid handle.
int linkObject = 0;

uint16_t Crc(const std::vector<uint8_t>& f) {
  uint16_t reg = 0;
  for (uint8_t b : f) {
    for (int k = 0; k < 8; ++k) {
      reg = ((reg ^ b) & 1) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408)
                                 : static_cast<uint16_t>(reg >> 1);
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  return reg;
}

// Appends the answer to `request` that the input describes, if any.
void Answer(const unsigned char* request) {
  Input& in = State();
  uint8_t control = 0;
  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t lengthLow = 0;
  // The order of the tests fixes how many bytes an answer uses up. The silent bit stops after the
  // control byte; otherwise status, info and low length byte follow. If the input ends among them,
  // nothing is queued.
  if (!in.Next(control) || (control & kSilent) != 0 || !in.Next(status) || !in.Next(info) ||
      !in.Next(lengthLow)) {
    return;
  }
  uint32_t length = lengthLow;
  uint8_t lengthHigh = 0;
  // The flag is tested first, so the second byte is consumed only when asked for. Low 0x10 and
  // high 0x02 give 528; without the flag the length ends at 255.
  if ((control & kRawLength) != 0 && in.Next(lengthHigh)) length |= uint32_t{lengthHigh} << 8;
  const uint8_t sequence =
      (control & kOtherSequence) != 0 ? static_cast<uint8_t>(request[5] + 1) : request[5];
  std::vector<uint8_t> f = {0xCC,
                            0x01,
                            0x00,
                            status,
                            info,
                            sequence,
                            static_cast<uint8_t>(length & 0xFF),
                            static_cast<uint8_t>(length >> 8)};
  // The header keeps the announced length, but at most 266 data bytes follow, and fewer when the
  // input ends. The channel thus also meets frames shorter than they claim.
  for (uint32_t i = 0; i < std::min<uint32_t>(length, kMaxFrame); ++i) {
    uint8_t b = 0;
    if (!in.Next(b)) break;
    f.push_back(b);
  }
  uint16_t crc = Crc(f);
  // Flips one bit in each check byte, so the result cannot match by chance.
  if ((control & kCorruptCheckWord) != 0) crc ^= 0x0101;
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  // Cuts after the check word is added: a frame of 10 bytes leaves 5.
  if ((control & kHalfFrame) != 0) f.resize(f.size() / 2);
  in.rx.insert(in.rx.end(), f.begin(), f.end());
}

}  // namespace

extern "C" {

// Copies the input, so the caller's buffer need not outlive the call. Clearing rx keeps answers of
// one run out of the next.
TARVO_LINK_EXPORT void chanfuzz_feed(const uint8_t* data, size_t size) {
  Input& in = State();
  in.bytes.assign(data, data + size);
  in.pos = 0;
  in.rx.clear();
}

TARVO_LINK_EXPORT int plcComLinkOpen(void** handle, const char*) {
  *handle = &linkObject;
  return 1;
}

TARVO_LINK_EXPORT int plcComLinkClose(void* handle) { return handle == &linkObject ? 1 : 0; }

TARVO_LINK_EXPORT int plcComLinkTransmit(void* handle, const unsigned char* frame,
                                         uint32_t length) {
  // The minimum of 10 also makes sure that request[5], read by Answer, exists.
  if (handle != &linkObject || length < kMinFrame || length > kMaxFrame) return 0;
  Answer(frame);
  return 1;
}

// Never waits: it hands out what is queued, up to wanted, and returns 1 even for a count of 0.
// Silence therefore looks like a time-out but costs no time.
TARVO_LINK_EXPORT int plcComLinkReceive(void* handle, unsigned char* buffer, uint32_t wanted,
                                        uint32_t* received) {
  *received = 0;
  if (handle != &linkObject || wanted > kMaxFrame) return 0;
  Input& in = State();
  const auto n = static_cast<uint32_t>(std::min<size_t>(wanted, in.rx.size()));
  std::copy_n(in.rx.begin(), n, buffer);
  in.rx.erase(in.rx.begin(), in.rx.begin() + n);
  *received = n;
  return 1;
}

TARVO_LINK_EXPORT int plcComLinkReset(uint32_t) { return 1; }

TARVO_LINK_EXPORT int plcComLinkGetError(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

}  // extern "C"
