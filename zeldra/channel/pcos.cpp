// The channel's lifecycle: driver binding, login, the worker with its keep-alive, closing,
// broken links, the last error, the channel lock and the notifications.
#include "zeldra/channel/pcos.h"

#include <cstring>

#include "zeldra/channel/driver_loader.h"
#include "zeldra/channel/pcos_messages.h"
#include "zeldra/channel/trace_sink.h"

using namespace zeldra::channel;
using namespace std::chrono_literals;

namespace {

constexpr auto kKeepAlivePeriod = 500ms;
constexpr auto kClosePause = 10ms;
constexpr auto kQuitPause = 10ms;

// Entry points in the order they are resolved.
constexpr const char* kEntryOpen = "plcComLinkOpen";
constexpr const char* kEntryClose = "plcComLinkClose";
constexpr const char* kEntryTransmit = "plcComLinkTransmit";
constexpr const char* kEntryReceive = "plcComLinkReceive";
constexpr const char* kEntryReset = "plcComLinkReset";
constexpr const char* kEntryGetError = "plcComLinkGetError";

// The refusal of the latest call of this thread, per channel (GetCallRefusal).
struct Refusal {
  const CPcos* channel = nullptr;
  const char* text = nullptr;
};
// One slot per thread, shared by all channels: a refusal on a second channel replaces that of the
// first, which is why the channel pointer is stored with the text.
thread_local Refusal t_refusal;

template <typename F>
bool Resolve(void* module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(DriverSymbol(module, name));
  return entry != nullptr;
}

}  // namespace

// Lock ----------------------------------------------------------------------------------------

CPcos::ChannelLock::ChannelLock(CPcos& channel) : channel_(channel) {
  channel_.lock_.lock();
  // The mutex is recursive, so the same thread may come in again; only the step from 0 to 1
  // records the owner.
  if (channel_.lockDepth_++ == 0) {
    channel_.lockOwner_ = std::this_thread::get_id();
  }
}

CPcos::ChannelLock::~ChannelLock() {
  const bool outermost = --channel_.lockDepth_ == 0;
  if (outermost) {
    // Cleared while the mutex is still held. After the unlock another thread may already have
    // entered its own id, and clearing would wipe it out.
    channel_.lockOwner_ = std::thread::id{};
  }
  channel_.lock_.unlock();
  if (outermost) {
    // Delivered after the unlock, so the sink runs without the channel lock and a slow one does
    // not hold up other threads.
    channel_.FlushNotifications();
  }
}

CPcos::ServiceLock::ServiceLock(CPcos& channel) : channel_(channel) {
  // Must be tested before locking: the recursive mutex would let this thread in a second time and
  // mix a new exchange into the running one.
  if (channel_.HoldsLock()) {
    channel_.RefuseCall(kMsgChannelBusy);
    return;
  }
  channel_.lock_.lock();
  // A ChannelLock taken inside the service raises this to 2 and brings it back to 1, so it neither
  // clears the owner nor delivers notifications early.
  channel_.lockDepth_ = 1;
  channel_.lockOwner_ = std::this_thread::get_id();
  held_ = true;
  // An accepted call drops this thread's older refusal, so GetCallRefusal does not return a reason
  // from an earlier call.
  if (t_refusal.channel == &channel_) {
    t_refusal = Refusal{};
  }
  channel_.BeginCall();
}

CPcos::ServiceLock::~ServiceLock() {
  if (!held_) {
    return;
  }
  // Publishes the collected status while the lock is still held, because the next service to take
  // the lock resets it in BeginCall.
  channel_.EndCall();
  channel_.lockDepth_ = 0;
  channel_.lockOwner_ = std::thread::id{};
  channel_.lock_.unlock();
  channel_.FlushNotifications();
}

// Construction --------------------------------------------------------------------------------

CPcos::CPcos(zeldra::IClock* clock) : clock_(clock != nullptr ? clock : &zeldra::SystemClock()) {
  // Started in the body, once all members are initialised, because the worker uses the lock, the
  // flags and the clock straight away.
  worker_ = std::thread([this] { WorkThreadFunction(); });
}

CPcos::~CPcos() {
  stop_ = 1;
  clock_->NotifyAll();
  if (worker_.joinable()) {
    // The worker may be inside a driver call, so it has to end before the link is closed and the
    // module's code is unloaded.
    worker_.join();
  }
  // The link and the module are released here too, so a port or socket is not held until the
  // process ends; no logout frame and no notification.
  if (module_ != nullptr) {
    LinkClose();
    UnloadDriver();
  }
  loggedIn_ = 0;
  magic_ = 0;
}

bool CPcos::IsValid() const { return magic_ == kMagic; }

// Last error ----------------------------------------------------------------------------------

void CPcos::Report(const Message& message) {
  std::lock_guard<std::mutex> guard(errorMutex_);
  lastCode_ = message.code;
  lastMessage_ = message.text != nullptr ? message.text : "";
}

// Keeps only the pointer to the text, so the message text must live at least as long as the thread
// may ask for it.
void CPcos::RefuseCall(const Message& message) const { t_refusal = Refusal{this, message.text}; }

std::string CPcos::GetCallRefusal() const {
  return t_refusal.channel == this && t_refusal.text != nullptr ? t_refusal.text : "";
}

void CPcos::BeginCall() {
  collecting_ = true;
  call_ = CallStatus{};
  callElement_ = -1;
}

void CPcos::EndCall() {
  collecting_ = false;
  std::lock_guard<std::mutex> guard(errorMutex_);
  // Copied under the error mutex, so other threads can read the finished record without waiting
  // for the channel lock; until then they see the previous call's.
  lastCall_ = call_;
}

CPcos::CallStatus CPcos::GetLastCallStatus() const {
  std::lock_guard<std::mutex> guard(errorMutex_);
  return lastCall_;
}

int CPcos::GetLastCommErrorCode() const {
  std::lock_guard<std::mutex> guard(errorMutex_);
  return lastCode_;
}

std::string CPcos::GetLastCommErrorMessage() const {
  std::lock_guard<std::mutex> guard(errorMutex_);
  return lastMessage_;
}

// Both bytes are filled in even when the result is -1; the result tells only whether the channel
// is logged in now.
int CPcos::GetLastCommResponse(unsigned char& status, unsigned char& info) const {
  {
    std::lock_guard<std::mutex> guard(errorMutex_);
    status = lastStatus_;
    info = lastInfo_;
  }
  return loggedIn_ != 0 ? 0 : -1;
}

// Owner's settings ----------------------------------------------------------------------------

int CPcos::IsBusy() const { return pendingJob_ != PendingJob::kNone ? 1 : 0; }

bool CPcos::IsLoggedIn() const { return loggedIn_ != 0; }

// Only the address is kept: the callback object must stay alive until it is replaced or cleared.
void CPcos::SetProgressCallback(CProgressCallback& callback) { progress_ = &callback; }

void CPcos::ClearProgressCallback() { progress_ = nullptr; }

void CPcos::SetNotificationSink(NotificationSink sink) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  sink_ = std::move(sink);
}

void CPcos::SetEventPump(EventPump pump) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  pump_ = std::move(pump);
}

void CPcos::RequestStop() {
  stop_ = 1;
  clock_->NotifyAll();
}

// Whatever the job needs must be stored before this call, since the worker may pick the job up as
// soon as it gets the channel lock.
void CPcos::StartJob(PendingJob job) {
  pendingJob_ = job;
  clock_->NotifyAll();
}

// Notifications -------------------------------------------------------------------------------

void CPcos::Notify(intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(notesMutex_);
    notes_.emplace_back(message_, lParam);
  }
  // A thread holding the channel lock leaves the note in the queue, and the release of its
  // outermost lock delivers it. Without the lock nobody else would be sure to do so, so it goes
  // out now.
  if (!HoldsLock()) {
    FlushNotifications();
  }
}

// Takes the whole queue in one swap and copies the sink, so neither mutex is held while the sink
// runs. Notes raised during delivery wait for a later flush, and notes found without a sink are
// dropped.
void CPcos::FlushNotifications() {
  std::vector<std::pair<unsigned, intptr_t>> notes;
  {
    std::lock_guard<std::mutex> guard(notesMutex_);
    notes.swap(notes_);
  }
  if (notes.empty()) {
    return;
  }
  NotificationSink sink;
  {
    std::lock_guard<std::mutex> guard(sinkMutex_);
    sink = sink_;
  }
  if (!sink) {
    return;
  }
  for (const auto& [message, lParam] : notes) {
    sink(message, 1, lParam);
  }
}

// Driver calls --------------------------------------------------------------------------------

int CPcos::LinkOpen(const char* params) {
  // Driver results run opposite to the channel's own codes: 0 is failure here, and a missing entry
  // point counts as one.
  if (linkOpen_ == nullptr) {
    return 0;
  }
  const int result = linkOpen_(&linkHandle_, params != nullptr ? params : "");
  if (zeldra::trace::TraceOn()) {
    zeldra::trace::TraceEvent(*clock_, result != 0 ? "link open" : "link open failed");
  }
  return result;
}

int CPcos::LinkClose() {
  if (linkClose_ == nullptr) {
    return 0;
  }
  const int result = linkClose_(linkHandle_);
  // The handle is forgotten whatever the driver answered, so it is not used again after a failed
  // close.
  linkHandle_ = nullptr;
  if (zeldra::trace::TraceOn()) zeldra::trace::TraceEvent(*clock_, "link close");
  return result;
}

int CPcos::LinkTransmit(const uint8_t* frame, uint32_t length) {
  if (linkTransmit_ == nullptr) {
    return 0;
  }
  // Traced before sending, so a frame the driver fails to send still appears in the trace.
  if (zeldra::trace::TraceOn()) zeldra::trace::TraceFrame(*clock_, true, frame, length);
  return linkTransmit_(linkHandle_, frame, length);
}

int CPcos::LinkReceive(uint8_t* buffer, uint32_t wanted, uint32_t* received) {
  *received = 0;
  if (linkReceive_ == nullptr) {
    return 0;
  }
  return linkReceive_(linkHandle_, buffer, wanted, received);
}

void CPcos::UnloadDriver() {
  // The entry points lead into the module's code and are cleared before it goes; from then on the
  // Link functions return 0 instead of calling into it.
  linkOpen_ = nullptr;
  linkClose_ = nullptr;
  linkTransmit_ = nullptr;
  linkReceive_ = nullptr;
  linkReset_ = nullptr;
  linkGetError_ = nullptr;
  linkHandle_ = nullptr;
  UnloadDriverModule(module_);
  module_ = nullptr;
}

void CPcos::BrokenLink() {
  if (zeldra::trace::TraceOn()) zeldra::trace::TraceEvent(*clock_, "link broken");
  // Closing runs driver code, so it has to come before the unloading. Dropping the pending job
  // afterwards also ends IsBusy().
  LinkClose();
  UnloadDriver();
  loggedIn_ = 0;
  pendingJob_ = PendingJob::kNone;
  Report(kMsgLinkBroken);
  Notify(0);
}

// Opening and login ---------------------------------------------------------------------------

int CPcos::OpenChannel(const char* driverName, const char* linkParameters, unsigned message,
                       int blocking) {
  if (!IsValid()) {
    return 1;
  }
  ServiceLock guard(*this);
  if (!guard.Held()) {
    return -1;
  }
  Report(kMsgOpenChannel);
  loggedIn_ = 0;
  message_ = message;

  if (module_ != nullptr) {
    Report(kMsgChannelAlreadyUsed);
    return kMsgChannelAlreadyUsed.code;
  }
  module_ = LoadDriverModule(driverName != nullptr ? driverName : "");
  if (module_ == nullptr) {
    Report(kMsgDriverNotFound);
    return kMsgDriverNotFound.code;
  }
  // The module stays loaded when an entry point is missing: the next OpenChannel reports
  // "channel already used" until CloseChannel unloads it.
  if (!Resolve(module_, kEntryOpen, linkOpen_) || !Resolve(module_, kEntryClose, linkClose_) ||
      !Resolve(module_, kEntryTransmit, linkTransmit_) ||
      !Resolve(module_, kEntryReceive, linkReceive_) ||
      !Resolve(module_, kEntryReset, linkReset_) ||
      !Resolve(module_, kEntryGetError, linkGetError_)) {
    Report(kMsgFunctionNotFound);
    return kMsgFunctionNotFound.code;
  }
  Report(kMsgGotAllFunctions);

  const std::string params = linkParameters != nullptr ? linkParameters : "";
  // Only the value 1 logs in on this thread; any other value hands the login to the worker, and
  // the result 0 then means started, not logged in.
  if (blocking == 1) {
    return plcLogIn(params);
  }
  Report(kMsgLogInBusy);
  // Stored before the job is set. The worker cannot read it before this call ends, because the
  // service lock is still held.
  loginParameters_ = params;
  StartJob(PendingJob::kLogIn);
  return 0;
}

// Runs under the channel lock, from OpenChannel or from the worker. Each failure path releases
// what was acquired so far, which leaves the module pointer null so that OpenChannel can be tried
// again.
int CPcos::plcLogIn(const std::string& linkParameters) {
  if (!LinkOpen(linkParameters.c_str())) {
    Report(kMsgLinkOpenFailed);
    UnloadDriver();
    return kMsgLinkOpenFailed.code;
  }
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceLogIn, 0, nullptr, 0);
  if (!_Transmit(d)) {
    Report(kMsgLogInNoAccess);
    LinkClose();
    UnloadDriver();
    return kMsgLogInNoAccess.code;
  }
  uint8_t status = 0;
  uint8_t info = 0;
  if (_GetResponse(d, status, info, nullptr, 0) < 0) {
    Report(kMsgLogInNoResponse);
    // BrokenLink releases link and driver itself and clears the module pointer, so the test keeps
    // them from being released twice.
    if (module_ != nullptr) {
      LinkClose();
      UnloadDriver();
    }
    return kMsgLogInNoResponse.code;
  }
  Report(kMsgLogInOk);
  loggedIn_ = 1;
  return 0;
}

// Closing -------------------------------------------------------------------------------------

int CPcos::CloseChannel() {
  if (!IsValid()) {
    return 1;
  }
  // Cleared before the lock is taken, so a transfer running on another thread stops at its
  // next frame and hands the lock over.
  bool wasLoggedIn = loggedIn_.exchange(0) != 0;
  if (wasLoggedIn) {
    clock_->SleepFor(kClosePause);
  }
  // A ChannelLock and not a ServiceLock, because closing must also work on a thread that already
  // holds the lock, as when a failed keep-alive closes the channel from the worker.
  ChannelLock guard(*this);
  // A background login that held the lock meanwhile may have logged in: it is logged out too.
  if (loggedIn_.exchange(0) != 0) {
    wasLoggedIn = true;
  }
  Report(kMsgCloseChannel);
  if (module_ == nullptr) {
    Report(kMsgAlreadyClosed);
  } else {
    if (wasLoggedIn) {
      DATAGRAM d{};
      _FuelleRahmen(d, kServiceLogOut, 0, nullptr, 0);
      if (!_Transmit(d)) {
        Report(kMsgLogoutTransmitFailed);
      } else {
        uint8_t status = 0;
        uint8_t info = 0;
        // The answer is awaited but not evaluated: the link is closed whatever the PLC says.
        _GetResponse(d, status, info, nullptr, 0);
      }
    }
    // Tested again because the logout exchange may have found the link broken, in which case
    // BrokenLink has already unloaded the driver.
    if (module_ != nullptr) {
      if (!LinkClose()) {
        Report(kMsgLinkCloseFailed);
      }
      UnloadDriver();
    }
  }
  loggedIn_ = 0;
  pendingJob_ = PendingJob::kNone;
  Report(kMsgCloseDone);
  Notify(0);
  return 0;
}

// Keep-alive and worker -----------------------------------------------------------------------

int CPcos::plcCommIdle(PLCState* state) {
  if (loggedIn_ == 0) {
    Report(kMsgChannelNotOpen);
    return 0;
  }
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceIdle, 0, nullptr, 0);
  _Transmit(d);
  uint8_t status = 0;
  uint8_t info = 0;
  if (_GetResponse(d, status, info, state, state != nullptr ? sizeof(PLCState) : 0) < 0) {
    CloseChannel();
    // Reported after the closing, since CloseChannel ends with its own message and would otherwise
    // hide the reason.
    Report(kMsgKeepAliveBroken);
    return 0;
  }
  return 1;
}

void CPcos::WorkThreadFunction() {
  workerId_ = std::this_thread::get_id();
  // Lets a stop request or a new job cut the keep-alive wait short.
  const auto wake = [this] { return stop_ != 0 || pendingJob_ != PendingJob::kNone; };
  while (stop_ == 0) {
    {
      // Held for one pass only. It ends before the wait, so services of other threads get their
      // turn and the notes of this pass are delivered.
      ChannelLock guard(*this);
      const bool loggedIn = loggedIn_ != 0;
      const PendingJob job = pendingJob_;
      if (!loggedIn) {
        if (job == PendingJob::kLogIn && module_ != nullptr) {
          const std::string params = loginParameters_;
          plcLogIn(params);
        }
        // A job other than the login cannot run without a login: it is dropped.
        pendingJob_ = PendingJob::kNone;
      } else if (job != PendingJob::kNone) {
        if (job == PendingJob::kSendBootProject) {
          // ChannelLock does not collect status bytes as ServiceLock does, so the background send
          // opens and closes its own record; keep-alives have none.
          BeginCall();
          Download(pendingBootProject_.data(), static_cast<uint32_t>(pendingBootProject_.size()),
                   TransferKind::kBootProject, nullptr);
          EndCall();
          // Emptied, and its memory offered back, before the job is marked done, so the buffer is
          // no longer in use once IsBusy() returns 0.
          pendingBootProject_.clear();
          pendingBootProject_.shrink_to_fit();
        }
        pendingJob_ = PendingJob::kNone;
        // Skips the wait: unless a stop or a new job came in, the next pass sends a keep-alive at
        // once and reports the PLC state after the job.
        continue;
      } else {
        PLCState state{};
        const int answered = plcCommIdle(&state);
        Notify(answered != 0 ? state.state : 0);
      }
    }
    clock_->WaitFor(kKeepAlivePeriod, wake);
  }
}

// Between the frames of a transfer ------------------------------------------------------------

int CPcos::FrameChecksWithPump() {
  // The stop flag is tested before the login, so a channel that is both stopped and logged out
  // gives 1, not 2.
  if (stop_ != 0) {
    return 1;
  }
  if (loggedIn_ == 0) {
    return 2;
  }
  // The owner's events are pumped only on the owner's thread, never on the worker's.
  if (!OnWorker()) {
    EventPump pump;
    {
      std::lock_guard<std::mutex> guard(sinkMutex_);
      // Copied so that the mutex is free while the pump runs; an event handler may then call
      // SetEventPump without blocking itself.
      pump = pump_;
    }
    if (pump) {
      if (!pump()) {
        // The flag also ends the worker's loop, so after a quit request there are no more
        // keep-alives or background jobs.
        stop_ = 1;
        clock_->NotifyAll();
        clock_->SleepFor(kQuitPause);
        return -1;
      }
      // Both flags are read again because a handler run by the pump may have changed them: one
      // that calls CloseChannel clears the login, and the transfer then ends with 2.
      if (stop_ != 0) {
        return 1;
      }
      if (loggedIn_ == 0) {
        return 2;
      }
    }
  }
  return 0;
}
