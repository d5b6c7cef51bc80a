// Frames: building a request, sending it, receiving and checking a response, classifying its
// status.
#include <array>
#include <cstring>

#include "zeldra/channel/crc16.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"
#include "zeldra/channel/trace_sink.h"

using namespace zeldra::channel;

namespace {

constexpr uint16_t kCrcPolynomialReflected = 0x8408;

// Runs the eight shift steps for each byte value in advance, lowest bit first to suit the
// reflected polynomial. For 1 the register goes from 0x8408 through 0x1081 and 0x8C48 to 0x1189,
// which is entry 1.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t reg = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 1U) != 0 ? static_cast<uint16_t>((reg >> 1) ^ kCrcPolynomialReflected)
                            : static_cast<uint16_t>(reg >> 1);
    }
    table[i] = reg;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

constexpr uint8_t kRequestByte1 = 0x01;
constexpr uint8_t kRequestByte2 = 0x00;

}  // namespace

namespace zeldra {

// `init` allows a sum in pieces: the result for one part, passed in with the next, gives the sum
// of both. A count of 0 returns `init` unchanged.
uint16_t Crc16Kermit(const uint8_t* bytes, std::size_t count, uint16_t init) {
  uint16_t reg = init;
  for (std::size_t i = 0; i < count; ++i) {
    reg = static_cast<uint16_t>((reg >> 8) ^ kCrcTable[(reg ^ bytes[i]) & 0xFFU]);
  }
  return reg;
}

}  // namespace zeldra

// Refused arguments leave the frame untouched and use up no request number.
int CPcos::_FuelleRahmen(DATAGRAM& d, uint8_t service, uint8_t sub, const void* data, int length) {
  if (length < 0 || static_cast<uint32_t>(length) > kFrameMaxData ||
      (length > 0 && data == nullptr)) {
    return kFrameRefused;
  }
  const auto n = static_cast<uint32_t>(length);
  d.frame[0] = kFrameStart;
  d.frame[1] = kRequestByte1;
  d.frame[2] = kRequestByte2;
  d.frame[3] = service;
  d.frame[4] = sub;
  // Runs from 1 to 255 and back to 1, so no request carries the number 0.
  sequence_ = sequence_ == 255 ? 1 : static_cast<uint8_t>(sequence_ + 1);
  d.frame[5] = sequence_;
  d.frame[6] = static_cast<uint8_t>(n & 0xFFU);
  d.frame[7] = static_cast<uint8_t>(n >> 8);
  if (n > 0) {
    std::memcpy(d.frame + kFrameHead, data, n);
  }
  // Covers head and data. Like the length above, it is stored low byte first, as _GetResponse()
  // reads it back.
  const uint16_t crc = zeldra::Crc16Kermit(d.frame, kFrameHead + n);
  d.frame[kFrameHead + n] = static_cast<uint8_t>(crc & 0xFFU);
  d.frame[kFrameHead + n + 1] = static_cast<uint8_t>(crc >> 8);
  d.length = n + kFrameHead + kFrameCheck;
  return 0;
}

int CPcos::_Transmit(const DATAGRAM& d) {
  if (module_ == nullptr) {
    Report(kMsgClosedAtFrame);
    return 0;
  }
  sentSequence_ = d.frame[5];
  return LinkTransmit(d.frame, d.length);
}

int CPcos::_GetResponse(DATAGRAM& d, uint8_t& status, uint8_t& info, void* destination,
                        unsigned destinationSize) {
  std::memset(d.frame, 0, sizeof(d.frame));
  d.length = 0;
  if (module_ == nullptr) {
    Report(kMsgClosedAtFrame);
    return kResponseNoDriver;
  }
  uint32_t received = 0;
  if (!LinkReceive(d.frame, kFrameHead, &received)) {
    if (zeldra::trace::TraceOn()) zeldra::trace::TraceEvent(*clock_, "receive failed");
    return kResponseNoDriver;
  }
  const bool broken = received < kFrameHead;
  if (broken && zeldra::trace::TraceOn()) {
    zeldra::trace::TraceEvent(*clock_, "time-out: " + std::to_string(received) +
                                           " of 8 head bytes " +
                                           (received > 0 ? "received" : "(nothing received)"));
  }
  if (broken) {
    BrokenLink();
  }
  if (d.frame[0] != kFrameStart) {
    if (!broken && zeldra::trace::TraceOn()) {
      zeldra::trace::TraceFrame(*clock_, false, d.frame, kFrameHead);
    }
    return kResponseBadStart;
  }
  status = d.frame[3];
  info = d.frame[4];
  {
    std::lock_guard<std::mutex> guard(errorMutex_);
    lastStatus_ = status;
    lastInfo_ = info;
  }
  const uint32_t n = d.frame[6] | (static_cast<uint32_t>(d.frame[7]) << 8);
  if (n > kFrameMaxData) {
    if (zeldra::trace::TraceOn()) zeldra::trace::TraceFrame(*clock_, false, d.frame, kFrameHead);
    return kResponseBadLength;
  }
  if (module_ == nullptr) {
    // A link that broke just now keeps its own text.
    if (!broken) {
      Report(kMsgClosedAtFrame);
    }
    return kResponseNoDriver;
  }
  received = 0;
  if (!LinkReceive(d.frame + kFrameHead, n + kFrameCheck, &received)) {
    if (zeldra::trace::TraceOn()) {
      zeldra::trace::TraceFrame(*clock_, false, d.frame, kFrameHead);
      zeldra::trace::TraceEvent(*clock_, "receive failed");
    }
    return kResponseNoData;
  }
  if (zeldra::trace::TraceOn()) {
    const uint32_t got = received < n + kFrameCheck ? received : n + kFrameCheck;
    zeldra::trace::TraceFrame(*clock_, false, d.frame, kFrameHead + got);
    if (got < n + kFrameCheck) zeldra::trace::TraceEvent(*clock_, "time-out in the data");
  }
  if (received < n + kFrameCheck) {
    BrokenLink();
  }
  d.length = n + kFrameHead + kFrameCheck;

  // The data reaches the caller only once the check word has matched.
  const uint16_t crc = zeldra::Crc16Kermit(d.frame, kFrameHead + n);
  const uint16_t sent =
      static_cast<uint16_t>(d.frame[kFrameHead + n] | (d.frame[kFrameHead + n + 1] << 8));
  if (crc != sent) {
    return kResponseBadCheckWord;
  }
  if (destination != nullptr && destinationSize != 0 && n <= destinationSize) {
    std::memcpy(destination, d.frame + kFrameHead, n);
  }
  const Message* classified = nullptr;
  auto classify = [&](const Message& m) {
    Report(m);
    classified = &m;
  };
  if ((status & kStatusUnknown) != 0) {
    classify(kMsgQsUnknown);
  }
  if ((status & kStatusError) != 0) {
    classify(kMsgQsError);
  }
  if ((status & kStatusInfo) != 0) {
    for (unsigned bit = 0; bit < 7; ++bit) {
      if ((info & (1U << bit)) != 0) {
        classify(kMsgQsInfo[bit]);
      }
    }
  }
  if ((status & kStatusDenied) != 0) {
    classify(kMsgQsDenied);
  }
  // Only an answer to the request just sent counts for the call; a stale one is skipped by the
  // services that match.
  if (collecting_ && d.frame[5] == sentSequence_) {
    ++call_.answers;
    call_.worst = static_cast<uint8_t>(call_.worst | status);
    if ((status & CPcos::kRefusalBits) != 0 && call_.refusedStatus == 0) {
      call_.firstRefused = callElement_;
      call_.refusedStatus = status;
      if (classified != nullptr) {
        call_.refusedCode = classified->code;
        call_.refusedText = classified->text;
      }
    }
  }
  return static_cast<int>(n);
}
