#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zeldra/channel/linkdriver.h"
#include "zeldra/clock.h"
#include "zeldra/zeldra_export.h"

namespace zeldra::channel {
struct Message;
}
class CPcosTestAccess;

// PLC state codes, as carried in PLCState::state and in the notification's lParam.
enum PlcStateCode : uint8_t {
  PLC_STATE_NONE = 0,  // no state known: not logged in, or no report since the login
  PLC_STATE_POWER_ON = 1,
  PLC_STATE_RUN = 2,
  PLC_STATE_STOP = 4,
  PLC_STATE_HALT = 8,
  PLC_STATE_LOADING = 32,
};

// Short PLC state: the data of the keep-alive answer.
struct PLCState {
  uint8_t state;  // PLC_STATE_*
  uint8_t reserved1[2];
  uint8_t flags;  // 0x20: the PLC holds pending errors
  uint8_t reserved2[4];
};
static_assert(sizeof(PLCState) == 8);

// Full PLC status: the data of the get-status answer. Texts are zero-terminated within
// their fields when the PLC filled them.
struct ExtendedPLCState {
  uint8_t reserved0[4];
  char operatingSystem[32];  // offset 4; "VorodOD" on PLCs built into a drive
  char firmware[32];         // offset 36; begins with the PLC type number and a point
  char projectName[12];      // offset 68
  char bootProjectName[39];  // offset 80 to 118; "None" without a valid boot project
  uint8_t flags;             // offset 119; 0x20: pending errors
  uint8_t reserved120[32];
};
static_assert(sizeof(ExtendedPLCState) == 152);
static_assert(offsetof(ExtendedPLCState, firmware) == 36);
static_assert(offsetof(ExtendedPLCState, bootProjectName) == 80);
static_assert(offsetof(ExtendedPLCState, flags) == 119);

// One entry of the flash directory.
struct t_FlashFileEntry {
  uint8_t inUse;  // 0x3F ('?') when the entry is in use
  char name[43];  // zero-terminated
  uint32_t size;  // bytes
};
static_assert(sizeof(t_FlashFileEntry) == 48);

// The flash directory, uploaded as the pseudo file "getdir.fdisk".
struct t_FlashFileDirectory {
  uint32_t reserved0;
  uint32_t sizeWord;   // offset 4; equal to freeBytes when the flash holds no data
  uint32_t freeBytes;  // offset 8
  uint32_t reserved12[2];
  uint32_t fileCount;  // offset 20
  uint32_t reserved24[2];
  uint32_t downloadWord;  // offset 32; non-zero when downloads are possible
  uint8_t reserved36[372];
  t_FlashFileEntry entries[256];  // offset 408
};
static_assert(sizeof(t_FlashFileDirectory) == 12696);
static_assert(offsetof(t_FlashFileDirectory, entries) == 408);

// Text of a PLC state code as the program shows it: " POWER_ON", " RUN", " STOP", " HALT",
// " LOADING", else " UNKNOWN".
ZELDRA_EXPORT const char* PlcStateText(int state);

// The PLC communication channel: loads a link driver, logs in to the PLC's run-time system,
// keeps the connection alive from a worker thread and offers the PLC services.
//
// Results are int codes (0 success; 1 not a valid channel or aborted; 2 not logged in; others
// per service); the reason stays on the object (GetLastCommErrorCode/Message).
//
// Threads: every public service takes the channel lock for its whole exchange. A service called
// again on the thread that already holds the lock (an event handler run by the event pump
// during a transfer) returns -1 and sends nothing; the refusal ("channel busy") is told to that
// caller alone (GetCallRefusal), so the running operation's last error stays its own.
class ZELDRA_EXPORT CPcos {
 public:
  // Area selector, OR-ed into the top byte of the address word.
  enum eVARIABLEN_BEREICH : uint32_t {
    BEREICH_STANDARD = 0x00000000,  // retain memory transfer
    BEREICH_DRIVE = 0x03000000,     // memory words of the drives and modules behind the PLC
  };

  // One PLC variable: five 32-bit fields.
  struct StructParamDef {
    uint32_t address;         // byte address, below 0xFFFFFF
    eVARIABLEN_BEREICH area;  // area selector
    uint32_t size;            // 1, 2 or 4
    uint32_t letter;          // 'I', 'Q' or 'M' in the low byte
    uint32_t bit;             // 0..7 one bit, 8 and above the whole variable
  };

  // State commands of SetPLCState; the number is the service code sent.
  enum class PlcCommand : int {
    kReset = 0,      // the PLC drops its project and reports POWER_ON
    kStop = 1,       // reports STOP
    kCommand2 = 2,   // accepted and sent, not used by the suite
    kWarmStart = 3,  // reports RUN
    kColdStart = 4,  // reports RUN
    kActivate = 5,   // loads the boot project just downloaded
  };

  // The status bytes of every answer of the last public call, for the checks callers make after
  // a multi-frame call (a refused write frame or download block is not visible in the last
  // error once a later frame succeeded).
  struct CallStatus {
    uint8_t worst = 0;          // OR of the status bytes of the answers to the call's requests
    int firstRefused = -1;      // first element of the variable-list frame or the file block
                                // whose answer carried 0x02, 0x10, 0x20 or 0x40; -1 none, or a
                                // refused frame of no element (begin, end, activate, command)
    uint8_t refusedStatus = 0;  // the status byte of that answer
    int refusedCode = 0;        // and its classification (the frame layer's code and text)
    const char* refusedText = "";
    int answers = 0;  // answers received that carried the request's sequence number
  };
  // Status bits that tell a refusal or an error of the PLC.
  static constexpr uint8_t kRefusalBits = 0x02 | 0x10 | 0x20 | 0x40;

  // Progress of long transfers, implemented by the owner. StepProgress returns false to abort.
  class ZELDRA_EXPORT CProgressCallback {
   public:
    virtual ~CProgressCallback() = default;
    virtual void BeginProgress(int steps) = 0;
    virtual bool StepProgress(int position, const char* activity) = 0;
    virtual void EndProgress() = 0;
  };

  // Called from the worker thread (and from the thread that closes the channel) for every
  // connection event: message number given to OpenChannel, wParam 1, lParam the PLC state
  // after a keep-alive or 0. The owner marshals it onto its own thread; it must not block and
  // must not call back into the channel.
  using NotificationSink = std::function<void(unsigned message, uintptr_t wParam, intptr_t lParam)>;

  // Dispatches the owner's pending events between the frames of a long transfer. Returns
  // false when it met a request to quit, which ends the transfer with -1.
  using EventPump = std::function<bool()>;

  // The clock serves every sleep and time-out of this channel (the system clock by default);
  // it must outlive the channel.
  explicit CPcos(zeldra::IClock* clock = nullptr);
  virtual ~CPcos();
  CPcos(const CPcos&) = delete;
  CPcos& operator=(const CPcos&) = delete;

  // Lifecycle ------------------------------------------------------------------------------

  // driverName is a key such as "SOCOMM.DLL": its base name selects socomm.so from the driver
  // folders (<dir of libzeldra.so>/tarvo/ and TARVO_DRIVER_PATH). blocking 1 logs in before
  // returning, else the worker logs in and IsBusy() is 1 until it has.
  int OpenChannel(const char* driverName, const char* linkParameters, unsigned message,
                  int blocking);
  int CloseChannel();
  int IsBusy() const;
  bool IsLoggedIn() const;

  int GetLastCommErrorCode() const;
  std::string GetLastCommErrorMessage() const;
  // The status bytes of the last public call that took the channel lock (OpenChannel: the
  // login answer) or of the last background boot-project send; a refused re-entrant call and
  // the keep-alives leave it as it was.
  CallStatus GetLastCallStatus() const;
  // Why the last call of the calling thread on this channel was refused without touching the
  // last error ("channel busy"), or empty. Meaningful right after a call returned -1.
  std::string GetCallRefusal() const;
  // Bytes acknowledged (downloads) or received (uploads) so far in the running or last file
  // transfer; a progress callback reads it to tell a stalled transfer from a moving one.
  uint64_t TransferredBytes() const { return transferred_.load(); }
  // Data frames acknowledged (downloads) or received (uploads) so far in the same transfer;
  // repetitions of a frame the PLC answered busy are not counted.
  uint64_t TransferredFrames() const { return transferredFrames_.load(); }
  // Copies the status and info bytes of the last response; 0 while logged in, else -1.
  int GetLastCommResponse(unsigned char& status, unsigned char& info) const;

  void SetProgressCallback(CProgressCallback& callback);
  void ClearProgressCallback();
  void SetNotificationSink(NotificationSink sink);
  void SetEventPump(EventPump pump);
  zeldra::IClock& Clock() const { return *clock_; }

  // Sets the stop flag: a running transfer ends at its next frame with result 1, and the worker
  // ends (no more keep-alives or background jobs); meant for shutting the owner down.
  void RequestStop();

  static uint32_t TellVersion() { return 0x00010002; }

  // PLC state and control ------------------------------------------------------------------

  int GetPLCState(ExtendedPLCState* state);
  int GetPLCState1(PLCState* state);
  int SetPLCState(int command);  // a PlcCommand number, 0 to 5
  int SetPLCState(PlcCommand command) { return SetPLCState(static_cast<int>(command)); }

  // Variables ------------------------------------------------------------------------------

  int InitReading(const StructParamDef* defs, int count, int& listHandle);
  int ReadVariables(uint32_t* values, int count, int listHandle);
  int WriteVariable(uint32_t address, uint32_t value, unsigned size, eVARIABLEN_BEREICH area,
                    char letter, unsigned bit);
  int WriteVariables(const StructParamDef* defs, const uint32_t* values, int count);
  int WriteStringVariable(uint32_t address, const char* text, unsigned size,
                          eVARIABLEN_BEREICH area, char letter);
  int ReadStringVariable(uint32_t address, std::string& text, eVARIABLEN_BEREICH area, char letter,
                         unsigned size);
  // Returns the number of codes copied (or, with codes == nullptr, the PLC's error count);
  // -11 or -12 on failure.
  int ReadClearPlcErrors(uint32_t* codes, int capacity);

  // Files and boot projects ----------------------------------------------------------------

  int SendBootProject(const void* data, uint32_t length, int blocking);
  int SendFile(const void* data, uint32_t length, const char* name, int unused);
  int UploadBootProject(void* buffer, uint32_t& length, int blocking);
  int UploadFile(void* buffer, uint32_t& length, const char* name, int blocking);
  // As above, into `data`, which grows as the blocks arrive up to `capacity` bytes: a size the
  // device announced never decides how much memory is taken.
  int UploadBootProject(std::vector<uint8_t>& data, uint32_t capacity, int blocking);
  int UploadFile(std::vector<uint8_t>& data, uint32_t capacity, const char* name, int blocking);
  int UploadFlashFileDirectory(t_FlashFileDirectory* directory, int blocking);
  int RemoveBootProject(int blocking);

 private:
  friend class ::CPcosTestAccess;  // white-box access of the channel's own tests

  // One request or response buffer.
  struct DATAGRAM {
    uint8_t frame[266];
    uint32_t length;  // frame length to send: n + 10
  };

  // Takes the channel lock for one public service. Held() is false when the calling thread
  // already holds it (re-entry through the event pump); "channel busy" is then reported.
  class ServiceLock {
   public:
    explicit ServiceLock(CPcos& channel);
    ~ServiceLock();
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;
    bool Held() const { return held_; }

   private:
    CPcos& channel_;
    bool held_ = false;
  };

  // The preamble every logged-in service shares, in this order: 1 when the channel has no
  // driver, 2 when it is not logged in, then the service's own argument check (a non-zero result
  // is the refusal), and last the service lock (-1 on re-entry). Refusal() is 0 once the lock
  // is held; it is held while the guard lives.
  class ServiceGuard {
   public:
    explicit ServiceGuard(CPcos& channel) : ServiceGuard(channel, [] { return 0; }) {}
    template <typename Check>
    ServiceGuard(CPcos& channel, const Check& check) {
      if (!channel.IsValid()) {
        refusal_ = 1;
      } else if (channel.loggedIn_ == 0) {
        refusal_ = 2;
      } else {
        refusal_ = check();
      }
      if (refusal_ != 0) return;
      lock_.emplace(channel);
      if (!lock_->Held()) refusal_ = -1;
    }
    int Refusal() const { return refusal_; }

   private:
    int refusal_ = 0;
    std::optional<ServiceLock> lock_;
  };

  // Holds the channel lock (re-entrant) and records the owning thread; notifications raised
  // meanwhile are delivered when the outermost holder releases it.
  class ChannelLock {
   public:
    explicit ChannelLock(CPcos& channel);
    ~ChannelLock();
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;

   private:
    CPcos& channel_;
  };

  // Jobs the worker runs for the owner.
  enum class PendingJob : int {
    kNone = 0,
    kLogIn = 1,            // log in with loginParameters_
    kSendBootProject = 5,  // download pendingBootProject_
  };
  // Kinds of file in the transfer descriptor.
  enum class TransferKind : uint8_t {
    kBootProject = 1,
    kNamedFile = 10,
  };

  // Sets the last error code and text together, from a message of pcos_messages.h; the one
  // way the channel reports.
  void Report(const zeldra::channel::Message& message);
  // Tells the caller of a refused re-entrant call why, without touching the last error.
  void RefuseCall(const zeldra::channel::Message& message) const;
  // Collecting the status bytes of one public call (CallStatus).
  void BeginCall();
  void EndCall();
  // The element or block the next answers belong to (CallStatus::firstRefused).
  void CallElement(int index) { callElement_ = index; }
  // Hands a job to the worker (its data stored first) and wakes it.
  void StartJob(PendingJob job);
  bool HoldsLock() const { return lockOwner_.load() == std::this_thread::get_id(); }
  bool OnWorker() const { return workerId_.load() == std::this_thread::get_id(); }
  void FlushNotifications();

  // Frames.
  int _FuelleRahmen(DATAGRAM& d, uint8_t service, uint8_t sub, const void* data, int length);
  int _Transmit(const DATAGRAM& d);
  int _GetResponse(DATAGRAM& d, uint8_t& status, uint8_t& info, void* destination,
                   unsigned destinationSize);
  uint8_t LastSequence() const { return sequence_; }

  // Lifecycle.
  bool IsValid() const;
  int plcLogIn(const std::string& linkParameters);
  int plcCommIdle(PLCState* state);  // keep-alive; 1 answered, 0 not
  void BrokenLink();
  void UnloadDriver();
  void Notify(intptr_t lParam);
  void WorkThreadFunction();

  // Between the frames of a transfer on the owner's thread, with the owner's event pump: 0 go
  // on, 1 stop flag set, 2 logged out, -1 the event pump met a quit request (the stop flag is
  // then set).
  int FrameChecksWithPump();

  // Driver calls, each null-checked.
  int LinkOpen(const char* params);
  int LinkClose();
  int LinkTransmit(const uint8_t* frame, uint32_t length);
  int LinkReceive(uint8_t* buffer, uint32_t wanted, uint32_t* received);

  // Sends a frame of a transfer dialogue, reporting why it could not.
  bool SendOrReport(const DATAGRAM& d);
  // Receives the answer to the frame `sent` into `reply` under the matching rule (stale answers
  // are skipped, three receives at most): its data length, or a negative result.
  int ReceiveAnswer(const DATAGRAM& sent, DATAGRAM& reply, uint8_t& status, uint8_t& info);
  // Argument checks shared by the file services; true (and the reason reported) to refuse.
  bool RefuseTransferArguments(const void* data, uint32_t length, bool named, const char* name);

  // File transfer dialogues; run under the lock. An upload fills `buffer` (fixed, `length` its
  // capacity) or, with `grow`, appends to that vector up to `length` bytes.
  int Download(const uint8_t* data, uint32_t length, TransferKind kind, const char* name);
  int Upload(uint8_t* buffer, std::vector<uint8_t>* grow, uint32_t& length, TransferKind kind,
             const char* name);

  // Read-list exchanges; run under the lock.
  int _plcInitReading(const StructParamDef* defs, int count);
  int _plcReadVariables(uint32_t* values, int count);
  int _plcWriteVariables(const StructParamDef* defs, const uint32_t* values, int count,
                         bool single);

  // Service helpers (pcos_vars.cpp, pcos_files.cpp); run under the lock.
  // Receives up to `tries` responses until one carries `sequence`: the data length of that
  // response, the last negative receive result, or kNoMatch when none matched.
  static constexpr int kNoMatch = -100;
  int ReceiveMatching(DATAGRAM& d, uint8_t sequence, uint8_t& status, uint8_t& info, int tries);
  // Sends one frame of write elements (service 32) and awaits its matching answer; 0 or -1.
  int _plcWriteFrame(const uint8_t* data, int length);
  // The checks between the frames of a transfer, on either thread: the stop and logged-in
  // flags, and on the owner's thread its event pump (FrameChecksWithPump).
  int FrameChecks();
  // One progress step with position (counter modulo 32); false when the owner aborted.
  bool ProgressStep(int& counter, const char* activity);

  static constexpr uint32_t kMagic = 0x50434F53;  // "PCOS"
  uint32_t magic_ = kMagic;

  zeldra::IClock* clock_;

  std::atomic<uint8_t> loggedIn_{0};
  void* module_ = nullptr;
  uint8_t sequence_ = 0;
  unsigned message_ = 0;
  std::atomic<int> stop_{0};
  std::recursive_mutex lock_;
  std::atomic<std::thread::id> lockOwner_{};
  int lockDepth_ = 0;  // touched only by the lock's owner
  std::atomic<PendingJob> pendingJob_{PendingJob::kNone};
  std::string loginParameters_;
  std::vector<uint8_t> pendingBootProject_;

  mutable std::mutex errorMutex_;
  std::string lastMessage_;
  int lastCode_ = 0;
  uint8_t lastStatus_ = 0;
  uint8_t lastInfo_ = 0;
  CallStatus lastCall_;  // published when a call ends (errorMutex_)

  // The call being served (touched only by the lock's owner).
  bool collecting_ = false;
  CallStatus call_;
  int callElement_ = -1;
  uint8_t sentSequence_ = 0;  // sequence number of the frame sent last
  std::atomic<uint64_t> transferred_{0};
  std::atomic<uint64_t> transferredFrames_{0};

  std::array<uint32_t, 256> readSizes_{};
  int readCount_ = 0;

  plcComLinkOpen_t linkOpen_ = nullptr;
  plcComLinkClose_t linkClose_ = nullptr;
  plcComLinkTransmit_t linkTransmit_ = nullptr;
  plcComLinkReceive_t linkReceive_ = nullptr;
  plcComLinkReset_t linkReset_ = nullptr;
  plcComLinkGetError_t linkGetError_ = nullptr;
  void* linkHandle_ = nullptr;

  CProgressCallback* progress_ = nullptr;
  std::mutex sinkMutex_;
  NotificationSink sink_;
  EventPump pump_;
  std::mutex notesMutex_;
  std::vector<std::pair<unsigned, intptr_t>> notes_;  // (message, lParam) not yet delivered

  std::atomic<std::thread::id> workerId_{};

  std::thread worker_;
};
