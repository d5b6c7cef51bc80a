// Variable access services: read lists, segmented fetches, packed writes, strings, PLC errors.
#include <algorithm>
#include <cstring>

#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"

using zeldra::channel::kMsgTransmitFailed;
using zeldra::channel::Message;

namespace {

// Services.
constexpr uint8_t kServiceList = 32;
constexpr uint8_t kServiceReadErrors = 33;
constexpr uint8_t kServiceStartString = 34;
constexpr uint8_t kServiceListContinue = 35;
constexpr uint8_t kServiceNextSegment = 36;
constexpr uint8_t kServiceDataRequest = 37;

// First words of the list requests.
constexpr uint16_t kKindReadList = 0x0111;
constexpr uint16_t kKindFetchValues = 0x0112;
constexpr uint16_t kKindWriteValues = 0x0291;
constexpr uint16_t kKindStringList = 0x0311;
constexpr uint16_t kKindFetchString = 0x0312;
constexpr uint16_t kKindReadErrors = 0x01FE;

// Wire records.
constexpr int kReadElementSize = 14;
constexpr int kWriteElementSize = 16;
// A list head is three words: the kind, the byte count of the elements and the number of elements.
constexpr int kListHeadSize = 6;
// The head and 17 elements take 6 + 17 * 14 = 244 bytes; an 18th would make 258 and exceed the 256
// data bytes of a frame.
constexpr int kFirstPartElements = 17;
// Further parts have no head, so 18 elements take 252 bytes and a 19th would make 266.
constexpr int kFurtherPartElements = 18;
// Below this mark the largest element still fits: 229 + 16 + 4 = 249 bytes, within the 256 of a
// frame.
constexpr int kWriteFrameFull = 230;  // a write frame is sent once its data reaches this
constexpr uint8_t kElementNumber = 4;
constexpr uint8_t kElementString = 0x10;
constexpr uint32_t kAddressLimit = 0xFFFFFF;
constexpr unsigned kWholeVariable = 8;
constexpr int kMaxReadVariables = 256;
constexpr int kMaxWriteVariables = 512;
constexpr int kFetchValuesOffset = 4;  // total word and two bytes precede the first values
// Further segments of one fetch: a full list of 256 four-byte values at one byte a segment.
constexpr int kMaxFurtherSegments = kMaxReadVariables * 4 + kFetchValuesOffset;

// Strings.
constexpr uint32_t kStringWriteSize = 85;
constexpr unsigned kStringSizeLimit = 256;
constexpr size_t kStringTextLimit = 220;
constexpr int kStringAnswerHead = 8;
constexpr int kStringAnswerChars = 80;

// PLC errors.
constexpr int kErrorCodesOffset = 4;
// One full frame holds no more than this: (256 - 4) / 4 = 63 codes of four bytes.
constexpr int kMaxErrorCodes = 63;

// Receive limits of the matching rule.
constexpr int kListTries = 3;
constexpr int kStartStringTries = 2;
constexpr int kErrorTries = 4;
constexpr auto kBusyPause = std::chrono::milliseconds(50);

// Argument results.
constexpr int kWrongParameter = 7;
// This and the next three results are returned without a report, so the last error stays as it
// was.
constexpr int kBadAddress = 8;
constexpr int kBadLetter = 9;
constexpr int kBadSize = 10;
constexpr int kNullText = 4;

constexpr Message kMsgWrongParameter{7, "wrong parameter"};
constexpr Message kMsgInitReading{0, "plcInitReading()"};
constexpr Message kMsgErrorSendingList{-1, "error sending request list"};
// The code in a message and the return value of a method can differ: here -2 is reported while
// _plcInitReading() returns -1.
constexpr Message kMsgNoResponseFirstList{-2, "no response on transmitted list"};
constexpr Message kMsgNoResponseList{-1, "no response on transmitted list"};
constexpr Message kMsgListBusy{-3, "QS_BUSY"};
constexpr Message kMsgReadVariables{0, "plcReadVariables()"};
constexpr Message kMsgErrorSendingRequest{-1, "error sending request"};
constexpr Message kMsgNoResponseData{-2, "no response on data request"};
constexpr Message kMsgUnsegmented{-8, "unsegmented large response"};
constexpr Message kMsgWriteVariable{0, "plcWriteVariable()"};
constexpr Message kMsgWriteVariables{0, "plcWriteVariables()"};
constexpr Message kMsgDataSize{7, "DataSize error"};
constexpr Message kMsgErrorSendingWrite{-2, "error sending list"};
constexpr Message kMsgStringTooLong{6, "String too long"};
constexpr Message kMsgReadString{0, "plcReadStringVariable()"};
constexpr Message kMsgReadErrors{0, "plcReadClearPlcErrors()"};
constexpr Message kMsgErrorsSend{-11, "error sending request"};
constexpr Message kMsgErrorsNoResponse{-12, "no response on data request"};

// Stores the low byte first and drops everything above 16 bits: 0x0111 becomes the bytes 11 01.
void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLong(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Built byte by byte, so neither the alignment of p nor the byte order of the host matters.
uint32_t GetWord(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t GetLong(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The area is ORed in unshifted, so its value must lie above the 24 address bits, or it would
// alter the address.
uint32_t AddressWord(uint32_t address, uint32_t area) { return (address & kAddressLimit) | area; }

// Bits 0 to 7 are sent as 1 to 8, which leaves 0 free to mean the whole variable; a bit number of
// 8 or more gives that 0.
uint8_t BitByte(unsigned bit) { return bit < kWholeVariable ? static_cast<uint8_t>(bit + 1) : 0; }

bool ValidLetter(char letter) { return letter == 'I' || letter == 'Q' || letter == 'M'; }

bool ValidNumberSize(uint32_t size) { return size == 1 || size == 2 || size == 4; }

// The per-element argument checks, in their order: address, letter, size.
int CheckElement(uint32_t address, char letter, uint32_t size) {
  // 0xFFFFFE is the highest address accepted; the limit itself is refused although it would fit
  // into 24 bits.
  if (address >= kAddressLimit) return kBadAddress;
  if (!ValidLetter(letter)) return kBadLetter;
  if (!ValidNumberSize(size)) return kBadSize;
  return 0;
}

// The element checks of a list, the first refusal.
int CheckElements(const CPcos::StructParamDef* defs, int count) {
  for (int i = 0; i < count; ++i) {
    const int bad =
        CheckElement(defs[i].address, static_cast<char>(defs[i].letter & 0xFF), defs[i].size);
    if (bad != 0) return bad;
  }
  return 0;
}

// The same checks for a string variable, whose size is a length below the limit.
int CheckString(uint32_t address, char letter, uint32_t size) {
  if (address >= kAddressLimit) return kBadAddress;
  if (!ValidLetter(letter)) return kBadLetter;
  if (size >= kStringSizeLimit) return kBadSize;
  return 0;
}

// Fills one 14-byte record: address word at 0, size at 6, kind at 9, letter at 11, bit at 13. The
// bytes between are cleared first because the callers build records in buffers that are not
// initialised and, for long lists, are used again for the next part.
void PutReadElement(uint8_t* p, uint32_t address, uint32_t area, uint32_t size, uint8_t kind,
                    char letter, unsigned bit) {
  std::memset(p, 0, kReadElementSize);
  PutLong(p, AddressWord(address, area));
  PutWord(p + 6, size);
  p[9] = kind;
  p[11] = static_cast<uint8_t>(letter);
  p[13] = BitByte(bit);
}

// The write record is two bytes longer than the read record and has its fields at other offsets:
// size at 10, letter at 12, bit at 14. It has no kind byte, and the caller appends the value bytes
// right behind it.
void PutWriteElement(uint8_t* p, uint32_t address, uint32_t area, uint32_t size, char letter,
                     unsigned bit) {
  std::memset(p, 0, kWriteElementSize);
  PutLong(p, AddressWord(address, area));
  PutWord(p + 10, size);
  p[12] = static_cast<uint8_t>(letter);
  p[14] = BitByte(bit);
}

// A value as the PLC delivered it: 1 byte sign-extended, 2 bytes zero-extended.
uint32_t ConvertValue(const uint8_t* bytes, uint32_t size) {
  switch (size) {
    case 1:
      // The byte FE becomes 0xFFFFFFFE here, whereas the two bytes FE FF below become 0x0000FFFE.
      return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[0])));
    case 2:
      return GetWord(bytes);
    case 4:
      return GetLong(bytes);
    default:
      return 0;
  }
}

// Cuts the value bytes of one fetch, segment after segment, into the registered sizes; a
// value split between two segments is completed by the next.
class ValueCollector {
 public:
  // Keeps the pointer and the reference, so both arrays must outlive the collector. The caller
  // limits wanted to the room in values and to the 256 sizes.
  ValueCollector(uint32_t* values, int wanted, const std::array<uint32_t, 256>& sizes)
      : values_(values), wanted_(wanted), sizes_(sizes) {}

  // partial_ needs no clearing: with have_ at 0 its old bytes are overwritten before they are
  // used.
  void Reset() {
    next_ = 0;
    have_ = 0;
  }

  void Take(const uint8_t* data, int length) {
    // With sizes 2 and 4 and a first segment of 3 bytes, two bytes complete value 0 and the third
    // waits in partial_; the next segment then supplies the other three bytes of value 1. Bytes
    // after the last wanted value are ignored.
    for (int i = 0; i < length && next_ < wanted_; ++i) {
      const uint32_t size = sizes_[static_cast<size_t>(next_)];
      // Keeps the writes below within the four bytes of partial_ whatever size is registered.
      if (size == 0 || size > sizeof partial_) {
        values_[next_++] = 0;
        continue;
      }
      partial_[have_++] = data[i];
      if (have_ == size) {
        values_[next_++] = ConvertValue(partial_, size);
        have_ = 0;
      }
    }
  }

  // Counts finished values only; one whose bytes are still incomplete is not included.
  int Delivered() const { return next_; }

 private:
  uint32_t* values_;
  int wanted_;
  const std::array<uint32_t, 256>& sizes_;
  int next_ = 0;
  uint32_t have_ = 0;
  uint8_t partial_[4] = {};
};

}  // namespace

// Helpers ------------------------------------------------------------------------------------

int CPcos::ReceiveMatching(DATAGRAM& d, uint8_t sequence, uint8_t& status, uint8_t& info,
                           int tries) {
  int result = kNoMatch;
  for (int i = 0; i < tries; ++i) {
    result = _GetResponse(d, status, info, nullptr, 0);
    if (result < 0 || d.frame[5] == sequence) return result;
    result = kNoMatch;
  }
  return result;
}

int CPcos::_plcWriteFrame(const uint8_t* data, int length) {
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceList, 0, data, length);
  if (!_Transmit(d)) {
    Report(kMsgTransmitFailed);
    return -1;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  if (ReceiveMatching(d, d.frame[5], status, info, kListTries) < 0) {
    Report(kMsgErrorSendingWrite);
    return -1;
  }
  return 0;
}

// Read lists ---------------------------------------------------------------------------------

int CPcos::InitReading(const StructParamDef* defs, int count, int& listHandle) {
  ServiceGuard guard(*this, [&] {
    if (defs == nullptr || count < 1 || count > kMaxReadVariables) {
      Report(kMsgWrongParameter);
      return kWrongParameter;
    }
    return CheckElements(defs, count);
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  if (_plcInitReading(defs, count) != 0) return -1;
  listHandle = 1;
  return 0;
}

int CPcos::_plcInitReading(const StructParamDef* defs, int count) {
  Report(kMsgInitReading);
  if (!loggedIn_) {
    Report(zeldra::channel::kMsgChannelNotOpen);
    return -1;
  }
  for (int i = 0; i < count; ++i) readSizes_[static_cast<size_t>(i)] = defs[i].size;
  readCount_ = count;

  auto put = [&](uint8_t* p, int i) {
    PutReadElement(p, defs[i].address, defs[i].area, defs[i].size, kElementNumber,
                   static_cast<char>(defs[i].letter & 0xFF), defs[i].bit);
  };

  uint8_t data[zeldra::channel::kFrameMaxData];
  const int first = std::min(count, kFirstPartElements);
  PutWord(data, kKindReadList);
  PutWord(data + 2, static_cast<uint32_t>(count * kReadElementSize));
  PutWord(data + 4, static_cast<uint32_t>(count));
  for (int i = 0; i < first; ++i) put(data + kListHeadSize + i * kReadElementSize, i);

  DATAGRAM d{};
  CallElement(0);
  _FuelleRahmen(d, kServiceList, 0, data, kListHeadSize + first * kReadElementSize);
  if (!_Transmit(d)) {
    Report(kMsgErrorSendingList);
    return -1;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  if (ReceiveMatching(d, d.frame[5], status, info, kListTries) < 0) {
    Report(kMsgNoResponseFirstList);
    return -1;
  }

  for (int done = first; done < count;) {
    const int part = std::min(count - done, kFurtherPartElements);
    for (int i = 0; i < part; ++i) put(data + i * kReadElementSize, done + i);
    CallElement(done);
    _FuelleRahmen(d, kServiceListContinue, 0, data, part * kReadElementSize);
    const uint8_t sequence = d.frame[5];
    DATAGRAM answer{};
    for (int attempt = 0;; ++attempt) {
      if (!_Transmit(d)) {
        if (module_ == nullptr) {
          Report(kMsgErrorSendingList);
        } else {
          Report(kMsgTransmitFailed);
        }
        return -1;
      }
      const int n = _GetResponse(answer, status, info, nullptr, 0);
      if (n < 0 || answer.frame[5] != sequence) {
        Report(kMsgNoResponseList);
        return -1;
      }
      if ((status & zeldra::channel::kStatusBusy) == 0) break;
      if (attempt > 0) {
        Report(kMsgListBusy);
        return -1;
      }
      clock_->SleepFor(kBusyPause);
    }
    done += part;
  }
  return 0;
}

int CPcos::ReadVariables(uint32_t* values, int count, int /*listHandle*/) {
  ServiceGuard guard(*this, [&] {
    if (values != nullptr && count >= 1 && count <= kMaxReadVariables) return 0;
    Report(kMsgWrongParameter);
    return kWrongParameter;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  return _plcReadVariables(values, count);
}

int CPcos::_plcReadVariables(uint32_t* values, int count) {
  Report(kMsgReadVariables);
  const int wanted = std::min(count, readCount_);
  ValueCollector collector(values, wanted, readSizes_);
  uint8_t request[2];
  PutWord(request, kKindFetchValues);

  // One check-word error restarts the whole fetch; a second one ends it.
  bool restarted = false;
  auto noResponse = [&] {
    Report(kMsgNoResponseData);
    return -1;
  };
  for (;;) {
    collector.Reset();
    DATAGRAM d{};
    _FuelleRahmen(d, kServiceDataRequest, 0, request, sizeof request);
    if (!_Transmit(d)) {
      Report(kMsgErrorSendingRequest);
      return -1;
    }
    uint8_t status = 0;
    uint8_t info = 0;
    int n = ReceiveMatching(d, d.frame[5], status, info, kListTries);
    bool restart = false;
    if (n == zeldra::channel::kResponseBadCheckWord && !restarted) {
      restart = true;
    } else if (n < 0) {
      return noResponse();
    } else {
      const uint8_t* data = d.frame + zeldra::channel::kFrameHead;
      const uint32_t total = n >= 2 ? GetWord(data) : 0;
      if (n > kFetchValuesOffset) collector.Take(data + kFetchValuesOffset, n - kFetchValuesOffset);
      if ((status & zeldra::channel::kStatusMoreData) == 0 &&
          total > zeldra::channel::kFrameMaxData) {
        Report(kMsgUnsegmented);
      }
      // A PLC that announces more data without end gets no answer beyond the bound.
      for (int segments = 0; (status & zeldra::channel::kStatusMoreData) != 0; ++segments) {
        if (segments == kMaxFurtherSegments) return noResponse();
        DATAGRAM next{};
        _FuelleRahmen(next, kServiceNextSegment, 0, nullptr, 0);
        if (!_Transmit(next)) {
          Report(kMsgErrorSendingRequest);
          return -1;
        }
        n = ReceiveMatching(next, next.frame[5], status, info, kListTries);
        if (n == zeldra::channel::kResponseBadCheckWord && !restarted) {
          restart = true;
          break;
        }
        if (n < 0) return noResponse();
        collector.Take(next.frame + zeldra::channel::kFrameHead, n);
      }
    }
    if (!restart) break;
    restarted = true;
  }
  if (collector.Delivered() < wanted) {
    Report(kMsgUnsegmented);
    return -1;
  }
  return 0;
}

// Writes -------------------------------------------------------------------------------------

int CPcos::WriteVariable(uint32_t address, uint32_t value, unsigned size, eVARIABLEN_BEREICH area,
                         char letter, unsigned bit) {
  ServiceGuard guard(*this, [&] { return CheckElement(address, letter, size); });
  if (guard.Refusal() != 0) return guard.Refusal();
  const StructParamDef def{address, area, size, static_cast<uint8_t>(letter), bit};
  return _plcWriteVariables(&def, &value, 1, true);
}

int CPcos::WriteVariables(const StructParamDef* defs, const uint32_t* values, int count) {
  ServiceGuard guard(*this, [&] {
    if (defs == nullptr || values == nullptr || count < 1 || count > kMaxWriteVariables) {
      Report(kMsgWrongParameter);
      return kWrongParameter;
    }
    return CheckElements(defs, count);
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  return _plcWriteVariables(defs, values, count, false);
}

int CPcos::_plcWriteVariables(const StructParamDef* defs, const uint32_t* values, int count,
                              bool single) {
  const Message& start = single ? kMsgWriteVariable : kMsgWriteVariables;
  Report(start);
  uint8_t data[zeldra::channel::kFrameMaxData];
  int length = kListHeadSize;
  int inFrame = 0;
  for (int i = 0; i < count; ++i) {
    if (inFrame == 0) CallElement(i);
    const uint32_t size = defs[i].size;
    if (!ValidNumberSize(size)) {
      Report(kMsgDataSize);
      return -1;
    }
    uint8_t* p = data + length;
    PutWriteElement(p, defs[i].address, defs[i].area, size,
                    static_cast<char>(defs[i].letter & 0xFF), defs[i].bit);
    for (uint32_t b = 0; b < size; ++b) {
      p[kWriteElementSize + b] = static_cast<uint8_t>(values[i] >> (8 * b));
    }
    length += kWriteElementSize + static_cast<int>(size);
    ++inFrame;
    if (i + 1 == count || length >= kWriteFrameFull) {
      PutWord(data, kKindWriteValues);
      PutWord(data + 2, static_cast<uint32_t>(length - kListHeadSize));
      PutWord(data + 4, static_cast<uint32_t>(inFrame));
      if (_plcWriteFrame(data, length) != 0) return -1;
      length = kListHeadSize;
      inFrame = 0;
    }
  }
  return 0;
}

// Strings ------------------------------------------------------------------------------------

int CPcos::WriteStringVariable(uint32_t address, const char* text, unsigned size,
                               eVARIABLEN_BEREICH area, char letter) {
  ServiceGuard guard(
      *this, [&] { return text == nullptr ? kNullText : CheckString(address, letter, size); });
  if (guard.Refusal() != 0) return guard.Refusal();
  if (ValidNumberSize(size)) {
    const StructParamDef def{address, area, size, static_cast<uint8_t>(letter), kWholeVariable};
    const uint32_t zero = 0;
    return _plcWriteVariables(&def, &zero, 1, true);
  }
  Report(kMsgWriteVariable);
  if (size != kStringWriteSize) {
    Report(kMsgDataSize);
    return -1;
  }
  const size_t textLength = std::strlen(text);
  if (textLength > kStringTextLimit) {
    Report(kMsgStringTooLong);
    return -1;
  }
  uint8_t data[kListHeadSize + kWriteElementSize + kStringWriteSize] = {};
  PutWord(data, kKindWriteValues);
  PutWord(data + 2, kWriteElementSize + kStringWriteSize);
  PutWord(data + 4, 1);
  PutWriteElement(data + kListHeadSize, address, area, kStringWriteSize, letter, kWholeVariable);
  uint8_t* value = data + kListHeadSize + kWriteElementSize;
  PutWord(value, static_cast<uint32_t>(textLength));
  std::memcpy(value + 2, text, std::min<size_t>(textLength, kStringWriteSize - 2));
  return _plcWriteFrame(data, sizeof data);
}

int CPcos::ReadStringVariable(uint32_t address, std::string& text, eVARIABLEN_BEREICH area,
                              char letter, unsigned size) {
  text.clear();
  ServiceGuard guard(*this, [&] { return CheckString(address, letter, size); });
  if (guard.Refusal() != 0) return guard.Refusal();
  Report(kMsgReadString);
  if (!loggedIn_) {
    Report(zeldra::channel::kMsgChannelNotOpen);
    return -1;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  auto send = [&](DATAGRAM& d, uint8_t service, const uint8_t* data, int length) {
    _FuelleRahmen(d, service, 0, data, length);
    if (_Transmit(d)) return true;
    Report(kMsgTransmitFailed);
    return false;
  };

  uint8_t list[kListHeadSize + kReadElementSize];
  PutWord(list, kKindStringList);
  PutWord(list + 2, kReadElementSize);
  PutWord(list + 4, 1);
  PutReadElement(list + kListHeadSize, address, area, size, kElementString, letter, kWholeVariable);
  DATAGRAM d{};
  if (!send(d, kServiceList, list, sizeof list)) return -1;
  if (ReceiveMatching(d, d.frame[5], status, info, kListTries) < 0) {
    Report(kMsgErrorSendingWrite);
    return -1;
  }

  const uint8_t start[3] = {static_cast<uint8_t>(kKindFetchString),
                            static_cast<uint8_t>(kKindFetchString >> 8), 1};
  if (!send(d, kServiceStartString, start, sizeof start)) return -1;
  ReceiveMatching(d, d.frame[5], status, info, kStartStringTries);

  uint8_t fetch[2];
  PutWord(fetch, kKindFetchString);
  if (!send(d, kServiceDataRequest, fetch, sizeof fetch)) return -1;
  int n = ReceiveMatching(d, d.frame[5], status, info, kListTries);
  if (n == zeldra::channel::kResponseBadCheckWord) {
    if (!send(d, kServiceDataRequest, fetch, sizeof fetch)) return -1;
    n = ReceiveMatching(d, d.frame[5], status, info, kListTries);
  }
  if (n < 0) {
    Report(kMsgNoResponseData);
    return -1;
  }
  char chars[kStringSizeLimit] = {};
  const uint8_t* data = d.frame + zeldra::channel::kFrameHead;
  const int got = std::clamp(n - kStringAnswerHead, 0, kStringAnswerChars);
  std::memcpy(chars, data + kStringAnswerHead, static_cast<size_t>(got));
  const size_t length = n >= 2 ? std::min<size_t>(GetWord(data), kStringSizeLimit - 1) : 0;
  text.assign(chars, strnlen(chars, length));
  return 0;
}

// PLC errors ---------------------------------------------------------------------------------

int CPcos::ReadClearPlcErrors(uint32_t* codes, int capacity) {
  ServiceGuard guard(*this);
  if (guard.Refusal() != 0) return guard.Refusal();
  Report(kMsgReadErrors);
  uint8_t request[2];
  PutWord(request, kKindReadErrors);
  DATAGRAM d{};
  auto send = [&] {
    _FuelleRahmen(d, kServiceReadErrors, 0, request, sizeof request);
    if (module_ != nullptr && _Transmit(d)) return true;
    Report(kMsgErrorsSend);
    return false;
  };
  if (!send()) return kMsgErrorsSend.code;
  uint8_t status = 0;
  uint8_t info = 0;
  int n = ReceiveMatching(d, d.frame[5], status, info, kErrorTries);
  if (n == zeldra::channel::kResponseBadCheckWord) {
    if (!send()) return kMsgErrorsSend.code;
    n = ReceiveMatching(d, d.frame[5], status, info, kListTries);
  }
  if (n < 0) {
    Report(kMsgErrorsNoResponse);
    return kMsgErrorsNoResponse.code;
  }
  const uint8_t* data = d.frame + zeldra::channel::kFrameHead;
  const int count = n >= 4 ? static_cast<int>(GetWord(data + 2)) : 0;
  if (codes == nullptr) return count;
  const int inAnswer = std::max(0, (n - kErrorCodesOffset) / 4);
  const int copy = std::min({capacity, count, kMaxErrorCodes, inAnswer});
  for (int i = 0; i < copy; ++i) codes[i] = GetLong(data + kErrorCodesOffset + 4 * i);
  return std::max(copy, 0);
}
