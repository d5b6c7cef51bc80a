// File and boot-project services: download, upload, flash directory, removal.
#include <algorithm>
#include <cstring>

#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"

using zeldra::channel::kMsgClosedAtCommand;
using zeldra::channel::kMsgNoResponse;
using zeldra::channel::kMsgTransmitFailed;
using zeldra::channel::Message;

namespace {

constexpr uint8_t kServiceBeginDownload = 80;
constexpr uint8_t kServiceBlock = 81;
constexpr uint8_t kServiceEndDownload = 82;
constexpr uint8_t kServiceActivate = 83;
constexpr uint8_t kServiceBeginUpload = 85;
constexpr uint8_t kServiceRequestBlock = 86;
constexpr uint8_t kServiceEndUpload = 87;
constexpr uint8_t kServiceRemove = 88;

constexpr int kDescriptorSize = 32;
constexpr int kDescriptorLength = 4;
constexpr int kDescriptorKind = 16;
constexpr int kDescriptorName = 19;
constexpr size_t kNameLimit = 13;  // names of 13 characters or more do not fit
constexpr uint32_t kBlockSize = 256;
constexpr int kProgressSteps = 32;
constexpr int kTransferTries = 3;  // receives per answer under the matching rule
constexpr auto kRemoveBusyPause = std::chrono::milliseconds(10);
constexpr const char* kActivityDownload = "send file";
constexpr const char* kActivityUpload = "upload file";
constexpr const char* kActivityRemove = "remove boot project";
constexpr const char* kDirectoryFile = "getdir.fdisk";

constexpr int kAborted = 1;
constexpr int kLoggedOut = 2;

constexpr Message kMsgNoData{-1, "no data"};
constexpr Message kMsgNoDataSize{-1, "no data size"};
constexpr Message kMsgNoFilename{-1, "no filename"};
constexpr Message kMsgFilenameTooLong{-1, "filename too long"};
constexpr Message kMsgNoDataPointer{-1, "no data pointer"};
constexpr Message kMsgSendBusy{0, "plcSendBootProject(), busy"};
constexpr Message kMsgUploadBootNonBlocking{0,
                                            "not supported : plcUploadBootProject(), nonblocking"};
constexpr Message kMsgUploadFileNonBlocking{0, "not supported : plcUploadFile(), nonblocking"};
constexpr Message kMsgServiceDenied{-3, "service denied"};
constexpr Message kMsgSendOk{0, "plcSendBootProject() ok"};
constexpr Message kMsgSendFailed{1, "plcSendBootProject() failed"};
constexpr Message kMsgUploadOk{0, "plcUploadFile() ok"};
constexpr Message kMsgUploadFailed{1, "plcUploadFile() failed"};
constexpr Message kMsgNotEnoughBuffer{-1, "not enought buffer"};
constexpr Message kMsgRemoveOk{0, "plcRemoveBootProject() ok"};
constexpr Message kMsgRemoveFailed{1, "plcRemoveBootProject() failed"};

template <typename Kind>
void PutDescriptor(uint8_t* p, uint32_t length, Kind kind, const char* name) {
  std::memset(p, 0, kDescriptorSize);
  for (int i = 0; i < 4; ++i) p[kDescriptorLength + i] = static_cast<uint8_t>(length >> (8 * i));
  p[kDescriptorKind] = static_cast<uint8_t>(kind);
  if (name != nullptr) {
    std::memcpy(p + kDescriptorName, name, strnlen(name, kNameLimit - 1));
  }
}

}  // namespace

// Sends a built frame of a transfer dialogue; reports "channel closed" without a driver and
// "transmit failed" when the driver refused the frame.
bool CPcos::_SendOrReport(const DATAGRAM& d) {
  if (module_ == nullptr) {
    _Report(zeldra::channel::kMsgClosedAtFrame);
    return false;
  }
  if (_Transmit(d)) return true;
  _Report(kMsgTransmitFailed);
  return false;
}

// Every answer of a transfer dialogue must carry the number of the request it answers: an
// answer left over from an earlier request (a late or duplicated one) would otherwise be taken
// for the next block's and shift the data by a block.
int CPcos::_ReceiveAnswer(const DATAGRAM& sent, DATAGRAM& reply, uint8_t& status, uint8_t& info) {
  return _ReceiveMatching(reply, sent.frame[5], status, info, kTransferTries);
}

// The argument checks of the transfer services, in their order: data, size, then the name of a
// named file. Reports the first that fails.
bool CPcos::_RefuseTransferArguments(const void* data, uint32_t length, bool named,
                                     const char* name) {
  const Message* refusal = nullptr;
  if (data == nullptr) {
    refusal = &kMsgNoData;
  } else if (length == 0) {
    refusal = &kMsgNoDataSize;
  } else if (named && name == nullptr) {
    refusal = &kMsgNoFilename;
  } else if (named && strnlen(name, kNameLimit) >= kNameLimit) {
    refusal = &kMsgFilenameTooLong;
  }
  if (refusal != nullptr) _Report(*refusal);
  return refusal != nullptr;
}

// Helpers ------------------------------------------------------------------------------------

int CPcos::_FrameChecks() {
  if (_OnWorker()) {
    if (stop_) return kAborted;
    if (!loggedIn_) return kLoggedOut;
    return 0;
  }
  return _FrameChecksWithPump();
}

bool CPcos::_ProgressStep(int& counter, const char* activity) {
  const int position = counter++ % kProgressSteps;
  // The callback belongs to the owner's thread: the worker does not even read the pointer.
  if (_OnWorker() || progress_ == nullptr) return true;
  return progress_->StepProgress(position, activity);
}

// Downloads ----------------------------------------------------------------------------------

int CPcos::SendBootProject(const void* data, uint32_t length, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(data, length, false, nullptr)) return -1;
  // A job still pending or running keeps its copy; the caller is told at once.
  if (blocking != 1 && pendingJob_ != PendingJob::kNone) {
    _RefuseCall(zeldra::channel::kMsgChannelBusy);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  if (blocking == 1) {
    return _Download(static_cast<const uint8_t*>(data), length, TransferKind::kBootProject,
                     nullptr);
  }
  if (pendingJob_ != PendingJob::kNone) {
    _RefuseCall(zeldra::channel::kMsgChannelBusy);
    return -1;
  }
  _Report(kMsgSendBusy);
  const auto* bytes = static_cast<const uint8_t*>(data);
  pendingBootProject_.assign(bytes, bytes + length);
  _StartJob(PendingJob::kSendBootProject);
  return 0;
}

int CPcos::SendFile(const void* data, uint32_t length, const char* name, int /*unused*/) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(data, length, true, name)) return -1;
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Download(static_cast<const uint8_t*>(data), length, TransferKind::kNamedFile, name);
}

int CPcos::_Download(const uint8_t* data, uint32_t length, TransferKind kind, const char* name) {
  transferred_ = 0;
  transferredFrames_ = 0;
  int counter = 1;
  if (!_OnWorker() && progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  DATAGRAM reply{};
  auto fail = [&](const Message& m) {
    _Report(m);
    return m.code;
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, length, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginDownload, 0, descriptor, sizeof descriptor);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);
  if (status != 0) return fail(kMsgServiceDenied);

  for (uint32_t offset = 0; offset < length; offset += kBlockSize) {
    if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
    const uint32_t piece = std::min(kBlockSize, length - offset);
    DATAGRAM block{};
    _FuelleRahmen(block, kServiceBlock, 0, data + offset, static_cast<int>(piece));
    _CallElement(static_cast<int>(offset / kBlockSize));
    do {
      if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
      const int checks = _FrameChecks();
      if (checks != 0) return checks;
      if (!_SendOrReport(block)) return -1;
      if (_ReceiveAnswer(block, reply, status, info) < 0) return fail(kMsgNoResponse);
    } while (status == zeldra::channel::kStatusBusy);
    transferred_ += piece;
    ++transferredFrames_;
  }
  _CallElement(-1);

  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
  _FuelleRahmen(d, kServiceEndDownload, 0, nullptr, 0);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
  const uint8_t activate = 1;
  _FuelleRahmen(d, kServiceActivate, 0, &activate, 1);
  if (module_ == nullptr) return fail(kMsgClosedAtCommand);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  _Report(status == 0 ? kMsgSendOk : kMsgSendFailed);
  if (!_OnWorker() && progress_ != nullptr) progress_->EndProgress();
  return 0;
}

// Uploads ------------------------------------------------------------------------------------

int CPcos::UploadBootProject(void* buffer, uint32_t& length, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(buffer, length, false, nullptr)) return -1;
  if (blocking != 1) {
    _Report(kMsgUploadBootNonBlocking);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Upload(static_cast<uint8_t*>(buffer), nullptr, length, TransferKind::kBootProject,
                 nullptr);
}

int CPcos::UploadBootProject(std::vector<uint8_t>& data, uint32_t capacity, int blocking) {
  data.clear();
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  uint8_t probe = 0;  // the buffer exists; only the capacity is checked
  if (_RefuseTransferArguments(&probe, capacity, false, nullptr)) return -1;
  if (blocking != 1) {
    _Report(kMsgUploadBootNonBlocking);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  uint32_t length = capacity;
  return _Upload(nullptr, &data, length, TransferKind::kBootProject, nullptr);
}

int CPcos::UploadFile(void* buffer, uint32_t& length, const char* name, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(buffer, length, true, name)) return -1;
  if (blocking != 1) {
    _Report(kMsgUploadFileNonBlocking);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Upload(static_cast<uint8_t*>(buffer), nullptr, length, TransferKind::kNamedFile, name);
}

int CPcos::UploadFile(std::vector<uint8_t>& data, uint32_t capacity, const char* name,
                      int blocking) {
  data.clear();
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  uint8_t probe = 0;
  if (_RefuseTransferArguments(&probe, capacity, true, name)) return -1;
  if (blocking != 1) {
    _Report(kMsgUploadFileNonBlocking);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  uint32_t length = capacity;
  return _Upload(nullptr, &data, length, TransferKind::kNamedFile, name);
}

int CPcos::UploadFlashFileDirectory(t_FlashFileDirectory* directory, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (directory == nullptr) {
    _Report(kMsgNoDataPointer);
    return -1;
  }
  if (blocking != 1) {
    _Report(kMsgUploadFileNonBlocking);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  std::memset(directory, 0, sizeof *directory);
  uint32_t length = sizeof *directory;
  return _Upload(reinterpret_cast<uint8_t*>(directory), nullptr, length, TransferKind::kNamedFile,
                 kDirectoryFile);
}

int CPcos::_Upload(uint8_t* buffer, std::vector<uint8_t>* grow, uint32_t& length, TransferKind kind,
                   const char* name) {
  transferred_ = 0;
  transferredFrames_ = 0;
  const uint32_t capacity = length;
  int counter = 1;
  if (progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!_ProgressStep(counter, kActivityUpload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  DATAGRAM reply{};
  uint32_t received = 0;
  auto stop = [&](int result) {
    length = received;
    return result;
  };
  auto fail = [&](const Message& m) {
    _Report(m);
    return stop(m.code);
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, capacity, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginUpload, 0, descriptor, sizeof descriptor);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);
  if (status != 0) return fail(kMsgServiceDenied);

  // A block that did not fit, or a full buffer while the PLC still announces more, leaves the
  // upload truncated: that outcome stands whatever the end answer says.
  bool truncated = false;
  for (int block = 0; received < capacity; ++block) {
    if (!_ProgressStep(counter, kActivityUpload)) return stop(kAborted);
    DATAGRAM request{};
    _FuelleRahmen(request, kServiceRequestBlock, 0, nullptr, 0);
    _CallElement(block);
    int n = 0;
    for (bool again = false;; again = true) {
      // A PLC busy for ever is the caller's to end: each repetition is a progress step.
      if (again && !_ProgressStep(counter, kActivityUpload)) return stop(kAborted);
      const int checks = _FrameChecks();
      if (checks != 0) return stop(checks);
      if (!_SendOrReport(request)) return stop(-1);
      n = _ReceiveAnswer(request, reply, status, info);
      if (n < 0) return fail(kMsgNoResponse);
      if (status != zeldra::channel::kStatusBusy) break;
    }
    const uint8_t* answer = reply.frame + zeldra::channel::kFrameHead;
    const uint32_t take = std::min(capacity - received, static_cast<uint32_t>(n));
    if (grow != nullptr) {
      grow->insert(grow->end(), answer, answer + take);
    } else {
      std::memcpy(buffer + received, answer, take);
    }
    received += take;
    transferred_ += take;
    ++transferredFrames_;
    if (take < static_cast<uint32_t>(n)) {
      truncated = true;
      _Report(kMsgNotEnoughBuffer);
      break;
    }
    if ((status & zeldra::channel::kStatusMoreData) == 0) break;
    if (received == capacity) {
      truncated = true;
      _Report(kMsgNotEnoughBuffer);
    }
  }
  _CallElement(-1);
  length = received;

  if (!_ProgressStep(counter, kActivityUpload)) return kAborted;
  _FuelleRahmen(d, kServiceEndUpload, 0, nullptr, 0);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  if (truncated) {
    _Report(kMsgNotEnoughBuffer);
  } else {
    _Report(status == 0 ? kMsgUploadOk : kMsgUploadFailed);
  }
  if (progress_ != nullptr) progress_->EndProgress();
  return 0;
}

// Removal ------------------------------------------------------------------------------------

int CPcos::RemoveBootProject(int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (blocking != 1) return -1;
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, 0, TransferKind::kBootProject, nullptr);
  uint8_t status = 0;
  uint8_t info = 0;
  DATAGRAM reply{};
  int counter = 1;
  for (;;) {
    DATAGRAM d{};
    _FuelleRahmen(d, kServiceRemove, 0, descriptor, sizeof descriptor);
    if (module_ == nullptr) {
      _Report(kMsgClosedAtCommand);
      return -1;
    }
    if (!_Transmit(d)) {
      _Report(kMsgTransmitFailed);
      return -1;
    }
    if (_ReceiveAnswer(d, reply, status, info) < 0) {
      _Report(kMsgNoResponse);
      return kMsgNoResponse.code;
    }
    if (status != zeldra::channel::kStatusBusy) break;
    clock_->SleepFor(kRemoveBusyPause);
    // A PLC busy for ever is the caller's to end: each repetition is a progress step.
    if (!_ProgressStep(counter, kActivityRemove)) return kAborted;
    const int checks = _FrameChecks();
    if (checks != 0) return checks;
  }
  if (status == 0) {
    _Report(kMsgRemoveOk);
    return 0;
  }
  if ((status & zeldra::channel::kStatusBusy) != 0) {
    _Report(kMsgServiceDenied);
    return kMsgServiceDenied.code;
  }
  _Report(kMsgRemoveFailed);
  return 0;
}
