#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "transfer/common/channel_token.h"
#include "transfer/fieldbus/canopen_object.h"
#include "transfer/fieldbus/progress_view.h"
#include "zeldra/channel/pcos.h"

// The command mailbox of the EtherCAT master module EMX-2, reached through PLC memory words of
// the channel's variable services. The PC writes a job, bumps the request counter and polls
// until the module echoes it; on top of that: dictionary objects (segmented), bus state,
// defaults, flash store and whole-list transfers with progress and a log.
//
// All calls come from the user-interface thread. Every wait goes through the PLC channel's
// clock; between polls the pump keeps the interface alive. The object holds the session's
// channel-in-use token from construction to destruction.

namespace transfer::fieldbus {

// Window base of slot 0..5: 2,000,000 + 1,000,000 x slot.
constexpr uint32_t MasterWindowBase(int slot) {
  return 2000000u + 1000000u * static_cast<uint32_t>(slot);
}

// Register offsets relative to the window base.
namespace emx2 {
inline constexpr uint32_t kBoardClassId = 0x0008;
inline constexpr uint32_t kFirmware = 0x044C;
inline constexpr uint32_t kFirmwareMinor = 0x0450;
inline constexpr uint32_t kFpgaMajor = 0x045C;
inline constexpr uint32_t kFpgaMinor = 0x045E;
inline constexpr uint32_t kIpAddress = 0x3030;
inline constexpr uint32_t kDictionary = 0x4114;
inline constexpr uint32_t kErrorCode = 0x4118;
inline constexpr uint32_t kBusState = 0x4120;
inline constexpr uint32_t kLocks = 0x4200;
inline constexpr uint32_t kMailbox = 0x4204;
inline constexpr uint32_t kMailboxStride = 0x120;
inline constexpr uint32_t kRequestCounter = 4;
inline constexpr uint32_t kJobCode = 6;
inline constexpr uint32_t kJobParameter = 8;
inline constexpr uint32_t kRequestLength = 10;
inline constexpr uint32_t kRequestData = 12;
inline constexpr uint32_t kResponseCounter = 0x94;
inline constexpr uint32_t kJobEcho = 0x96;
inline constexpr uint32_t kResult = 0x98;
inline constexpr uint32_t kResponseLength = 0x9A;
inline constexpr uint32_t kResponseData = 0x9C;
inline constexpr uint32_t kMaxTransfer = 128;
inline constexpr uint16_t kEchoError0 = 0x8000;
inline constexpr uint16_t kEchoError1 = 0x8001;
inline constexpr uint32_t kBoardClassMask = 0x2FF;
inline constexpr uint32_t kBoardClassMaster = 0x207;

enum Job : int {
  kJobReadObject = 3,
  kJobWriteObject = 4,
  kJobLoadDefaults = 5,
  kJobStoreConfiguration = 6,
  kJobBusState = 9,
};

// EtherCAT bus states: the low bits of the bus state word, and the targets of SetBusState.
enum BusState : int {
  kBusPowerOn = 0,
  kBusInit = 1,
  kBusPreOperational = 2,
  kBusBoot = 3,
  kBusSafeOperational = 4,
  kBusOperational = 8,
  kBusFatalError = 14,
  kBusReset = 15,
};
}  // namespace emx2

// Results of the mailbox operations: 0 done, 1 aborted by the user, negative errors, and
// the object status words 10 to 18 the module reports. ErrorText gives each its text.
enum Emx2Result : int {
  EMX2_OK = 0,
  EMX2_ABORTED = 1,
  EMX2_NO_CHANNEL = -1,       // no PLC channel
  EMX2_NOT_LOGGED_IN = -2,    // the channel is not logged in
  EMX2_READ_ERROR = -3,       // the variables could not be read
  EMX2_TIME_OVER = -4,        // no answer within the job limit; an object too long to write
  EMX2_NOT_WRITTEN = -5,      // lock or job not written, or a request too long
  EMX2_INIT_READING = -10,    // the variables could not be registered
  EMX2_CHANNEL_IN_USE = -11,  // the channel-in-use token is held by another operation
  EMX2_HANDSHAKE_13 = -13,    // counter difference outside 0..1
  EMX2_HANDSHAKE_14 = -14,    // response counter is not the one written
  EMX2_HANDSHAKE_15 = -15,    // job echo 0x8000
  EMX2_HANDSHAKE_16 = -16,    // job echo 0x8001
  EMX2_HANDSHAKE_17 = -17,    // any other wrong job echo
  EMX2_RESPONSE_TOO_LONG = -20,
  EMX2_BAD_RESPONSE = -22,  // an object read answered out of its segment rules
  EMX2_STATUS_NOT_1 = -23,  // the object read's status word is not 1
  EMX2_WRONG_LENGTH = -33,  // set bus state: response length not 2
  EMX2_REFUSED = -44,       // set bus state: the module refused
  EMX2_NO_TARGET = -45,     // set bus state: a target that is not offered
  EMX2_NO_ACCESS = 10,
  EMX2_READ_ONLY = 11,
  EMX2_WRITE_ONLY = 12,
  EMX2_OBJECT_NOT_AVAILABLE = 13,
  EMX2_SUBINDEX_NOT_AVAILABLE = 14,
  EMX2_WRONG_OBJECT_LENGTH = 15,
  EMX2_UNSPECIFIED_OBJECT_ERROR = 16,
  EMX2_OUT_OF_RANGE = 17,
  EMX2_OUT_OF_MEMORY = 18,
};

// A link error of the mailbox (no channel .. lock not written): the operation cannot go on.
constexpr bool IsEmx2LinkError(int code) {
  return code >= EMX2_NOT_WRITTEN && code <= EMX2_NO_CHANNEL;
}
// An object status word the module reports (10 to 18).
constexpr bool IsEmx2ObjectStatus(int code) {
  return code >= EMX2_NO_ACCESS && code <= EMX2_OUT_OF_MEMORY;
}

// The module's identification registers.
struct Emx2Identity {
  uint32_t boardClassId = 0;
  uint32_t ipAddress = 0;  // first octet in the lowest byte
  uint32_t firmware = 0;   // low 16 bits variant, high 16 bits major
  uint32_t firmwareMinor = 0;
  uint32_t fpgaMajor = 0;
  uint32_t fpgaMinor = 0;
  uint32_t busState = 0;
  uint32_t dictionary = 0;  // low 16 bits version x 100, bits 16..23 state
  uint32_t errorCode = 0;

  bool IsMaster() const {
    return (boardClassId & emx2::kBoardClassMask) == emx2::kBoardClassMaster;
  }
  std::string IpText() const;
  // "FW=%d.%04d  FPGA=%d.%04d", or with " (dev%i)" for another variant.
  std::string VersionText() const;
  // "object dictionary version=%d.%02d  (state=%d)".
  std::string DictionaryText() const;
};

class COnlineEmx2CmdChannel {
 public:
  static constexpr int kChannelIndex = 2;
  static constexpr int kPollMs = 10;
  static constexpr int kJobLimitSeconds = 60;
  static constexpr int kVariables = 37;
  // Segments of one object read: the first and 1024 / 128 continuations.
  static constexpr int kMaxReadSegments =
      static_cast<int>(kMaxObjectBytes / emx2::kMaxTransfer) + 1;

  using Log = std::function<void(const std::string& line)>;
  using Pump = std::function<void()>;

  // Runs Init with channel index 2; on failure the PLC channel reference is dropped (every
  // operation then reports "communication link broken").
  COnlineEmx2CmdChannel(CPcos* channel, uint32_t windowBase, CChannelToken& token);
  // Releases the mailbox lock when this object still holds it.
  virtual ~COnlineEmx2CmdChannel();
  COnlineEmx2CmdChannel(const COnlineEmx2CmdChannel&) = delete;
  COnlineEmx2CmdChannel& operator=(const COnlineEmx2CmdChannel&) = delete;

  // 0; -1 no PLC channel; -2 not logged in; -10 InitReading failed; -11 the channel is in use
  // by another operation (its token is held).
  int Init(CPcos* channel, int channelIndex);
  int InitResult() const { return initResult_; }

  // One mailbox job. 0 done, 1 aborted, -1/-2 link broken, -3 read error, -4 time out, -5 lock
  // or job not written, -13 .. -17 handshake, -20 response too long. `response` (at least 128
  // bytes) may be null.
  int ExecuteJob(int job, int parameter, int requestLength, const uint8_t* request,
                 uint8_t* response, uint16_t& result, uint16_t& responseLength);

  int GetBusState(int& state, std::string& name);
  static const char* BusStateName(int state);
  // target kBusInit, kBusPreOperational, kBusSafeOperational, kBusOperational or kBusReset. 0; a
  // job error; -33 wrong response length; -44 refused; -45 a target that is not offered.
  int SetBusState(int target);
  int LoadDefaultConfiguration();
  int StoreConfiguration();

  // Number of value bytes, or an error (job errors, -22 bad response, -23 status not 1). A
  // read the user aborted answers 1 with an empty value text. -22 also for a module that
  // sends more than kMaxReadSegments segments or a continuation without bytes.
  int ReadObject(uint16_t index, uint8_t subindex, uint16_t& status, std::string& value);
  int WriteObjects(const CCANopenObjectList& list, uint16_t& index, uint8_t& subindex,
                   int& position);
  int ReadObjects(CCANopenObjectList& list, uint16_t& index, uint8_t& subindex, int& position);

  // Reads the identification twice; 0 a module answers, 1 the slot counts as empty, or a
  // read error (-1 .. -3).
  int ReadIdentity(Emx2Identity& identity);

  static std::string ErrorText(int code);
  static std::string MasterErrorText(uint32_t code);
  static std::string FormatConfigurationDate(uint32_t days);

  // Attachments.
  void SetProgress(CFieldbusProgress* progress) { progress_ = progress; }
  void SetLog(Log log) { log_ = std::move(log); }
  void SetPump(Pump pump) { pump_ = std::move(pump); }
  // The write error policy (FbcDontAbortOnSingleWriteErrors, FbcDontAbortOnAnyWriteErrors).
  void SetWriteErrorPolicy(bool dontAbortOnSingle, bool dontAbortOnAny) {
    ignoreSingle_ = dontAbortOnSingle;
    ignoreAny_ = dontAbortOnAny;
  }

  bool LockHeld() const { return lockHeld_; }
  // Writes 0 to the lock byte and clears the flag.
  void ReleaseLock();

  // The values of the last poll: [0] bus state word, [1] lock bytes, [2] request counter,
  // [3] response counter and echo, [4] result and length, [5..36] response data.
  const std::array<uint32_t, kVariables>& LastPoll() const { return values_; }

 private:
  void Say(const std::string& line);
  void Show(const std::string& text);
  void Dispatch();
  bool Aborted() const { return progress_ != nullptr && progress_->AbortRequested(); }
  int CheckLink();
  int Register();
  int Poll();
  int WriteJob(int job, int parameter, int requestLength, const uint8_t* request);
  // 0 with the number of value bytes in `count`, 1 aborted, or an error as ReadObject's.
  int ReadObjectUnlocked(uint16_t index, uint8_t subindex, uint16_t& status, std::string& value,
                         int& count);
  int WriteOne(const CCANopenObject& o, int position, int total, int& counted, bool& ignored);
  int ReadTable(CCANopenObjectList& list, CCANopenObjectList::Objects::iterator& it, int& running,
                uint16_t& index, uint8_t& subindex);
  uint32_t Mailbox() const { return base_ + emx2::kMailbox + emx2::kMailboxStride * channel_; }

  CPcos* pcos_ = nullptr;
  CChannelToken& token_;
  std::optional<CChannelToken::Hold> hold_;
  int channel_ = kChannelIndex;
  uint32_t base_ = 0;
  int initResult_ = 0;
  std::array<CPcos::StructParamDef, kVariables> defs_{};
  std::array<uint32_t, kVariables> values_{};
  int handle_ = 0;
  bool registered_ = false;
  bool lockHeld_ = false;
  bool ignoreSingle_ = true;
  bool ignoreAny_ = false;
  CFieldbusProgress* progress_ = nullptr;
  Log log_;
  Pump pump_;
};

}  // namespace transfer::fieldbus
