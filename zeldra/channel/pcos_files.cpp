// File and boot-project services: download, upload, flash directory, removal.
#include <algorithm>
#include <cstring>

#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"

using zeldra::channel::Message;
using zeldra::channel::kMsgChannnelClosed;
using zeldra::channel::kMsgNoResponse;
using zeldra::channel::kMsgTransmitFailed;

namespace {

constexpr uint8_t kServiceBeginDownload = 80;
constexpr uint8_t kServiceBlock = 81;
constexpr uint8_t kServiceEndDownload = 82;
constexpr uint8_t kServiceActivate = 83;
constexpr uint8_t kServiceBeginUpload = 85;
constexpr uint8_t kServiceRequestBlock = 86;
constexpr uint8_t kServiceEndUpload = 87;
constexpr uint8_t kServiceRemove = 88;

constexpr uint8_t kKindBootProject = 1;
constexpr uint8_t kKindNamedFile = 10;

constexpr int kDescriptorSize = 32;
constexpr int kDescriptorLength = 4;
constexpr int kDescriptorKind = 16;
constexpr int kDescriptorName = 19;
constexpr size_t kNameLimit = 13;  // names of 13 characters or more do not fit
constexpr uint32_t kBlockSize = 256;
constexpr unsigned kAnswerSize = 100;
constexpr int kProgressSteps = 32;
constexpr int kUploadTries = 3;
constexpr auto kRemoveBusyPause = std::chrono::milliseconds(10);
constexpr const char* kActivityDownload = "send file";
constexpr const char* kActivityUpload = "upload file";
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

void PutDescriptor(uint8_t* p, uint32_t length, uint8_t kind, const char* name) {
  std::memset(p, 0, kDescriptorSize);
  for (int i = 0; i < 4; ++i) p[kDescriptorLength + i] = static_cast<uint8_t>(length >> (8 * i));
  p[kDescriptorKind] = kind;
  if (name != nullptr) {
    std::memcpy(p + kDescriptorName, name, strnlen(name, kNameLimit - 1));
  }
}

}  // namespace

// Sends a built frame of a transfer dialogue; reports "channel closed" without a driver and
// "transmit failed" when the driver refused the frame.
bool CPcos::_SendOrReport(const DATAGRAM& d) {
  if (module_ == nullptr) {
    report(zeldra::channel::kMsgChannelClosed.code, zeldra::channel::kMsgChannelClosed.text);
    return false;
  }
  if (_Transmit(d)) return true;
  report(kMsgTransmitFailed.code, kMsgTransmitFailed.text);
  return false;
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
  if (refusal != nullptr) report(refusal->code, refusal->text);
  return refusal != nullptr;
}

// Helpers ------------------------------------------------------------------------------------

int CPcos::_TransferChecks() {
  if (_OnWorker()) {
    if (stop_) return kAborted;
    if (!loggedIn_) return kLoggedOut;
    return 0;
  }
  return _BetweenFrames();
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
  if (blocking != 1 && pendingJob_ != zeldra::channel::kJobNone) {
    report(zeldra::channel::kMsgChannelBusy.code, zeldra::channel::kMsgChannelBusy.text);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  if (blocking == 1) return _Download(static_cast<const uint8_t*>(data), length, kKindBootProject,
                                      nullptr);
  if (pendingJob_ != zeldra::channel::kJobNone) {
    report(zeldra::channel::kMsgChannelBusy.code, zeldra::channel::kMsgChannelBusy.text);
    return -1;
  }
  report(kMsgSendBusy.code, kMsgSendBusy.text);
  const auto* bytes = static_cast<const uint8_t*>(data);
  pendingBootProject_.assign(bytes, bytes + length);
  _StartJob(zeldra::channel::kJobSendBootProject);
  return 0;
}

int CPcos::SendFile(const void* data, uint32_t length, const char* name, int /*unused*/) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(data, length, true, name)) return -1;
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Download(static_cast<const uint8_t*>(data), length, kKindNamedFile, name);
}

int CPcos::_Download(const uint8_t* data, uint32_t length, uint8_t kind, const char* name) {
  int counter = 1;
  if (!_OnWorker() && progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t answer[kAnswerSize];
  auto fail = [&](const Message& m) {
    report(m.code, m.text);
    return m.code;
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, length, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginDownload, 0, descriptor, sizeof descriptor);
  if (!_SendOrReport(d)) return -1;
  if (_GetResponse(d, status, info, answer, sizeof answer) < 0) return fail(kMsgNoResponse);
  if (status != 0) return fail(kMsgServiceDenied);

  for (uint32_t offset = 0; offset < length; offset += kBlockSize) {
    if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
    const uint32_t piece = std::min(kBlockSize, length - offset);
    DATAGRAM block{};
    _FuelleRahmen(block, kServiceBlock, 0, data + offset, static_cast<int>(piece));
    do {
      if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
      const int checks = _TransferChecks();
      if (checks != 0) return checks;
      if (!_SendOrReport(block)) return -1;
      DATAGRAM reply{};
      if (_GetResponse(reply, status, info, answer, sizeof answer) < 0) {
        return fail(kMsgNoResponse);
      }
    } while (status == zeldra::channel::kStatusBusy);
  }

  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
  _FuelleRahmen(d, kServiceEndDownload, 0, nullptr, 0);
  if (!_SendOrReport(d)) return -1;
  if (_GetResponse(d, status, info, answer, sizeof answer) < 0) return fail(kMsgNoResponse);

  if (!_ProgressStep(counter, kActivityDownload)) return kAborted;
  const uint8_t activate = 1;
  _FuelleRahmen(d, kServiceActivate, 0, &activate, 1);
  if (module_ == nullptr) return fail(kMsgChannnelClosed);
  if (!_SendOrReport(d)) return -1;
  if (_GetResponse(d, status, info, answer, sizeof answer) < 0) return fail(kMsgNoResponse);

  const Message& outcome = status == 0 ? kMsgSendOk : kMsgSendFailed;
  report(outcome.code, outcome.text);
  if (!_OnWorker() && progress_ != nullptr) progress_->EndProgress();
  return 0;
}

// Uploads ------------------------------------------------------------------------------------

int CPcos::UploadBootProject(void* buffer, uint32_t& length, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(buffer, length, false, nullptr)) return -1;
  if (blocking != 1) {
    report(kMsgUploadBootNonBlocking.code, kMsgUploadBootNonBlocking.text);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Upload(static_cast<uint8_t*>(buffer), length, kKindBootProject, nullptr);
}

int CPcos::UploadFile(void* buffer, uint32_t& length, const char* name, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (_RefuseTransferArguments(buffer, length, true, name)) return -1;
  if (blocking != 1) {
    report(kMsgUploadFileNonBlocking.code, kMsgUploadFileNonBlocking.text);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  return _Upload(static_cast<uint8_t*>(buffer), length, kKindNamedFile, name);
}

int CPcos::UploadFlashFileDirectory(t_FlashFileDirectory* directory, int blocking) {
  if (!_IsValid()) return 1;
  if (!loggedIn_) return 2;
  if (directory == nullptr) {
    report(kMsgNoDataPointer.code, kMsgNoDataPointer.text);
    return -1;
  }
  if (blocking != 1) {
    report(kMsgUploadFileNonBlocking.code, kMsgUploadFileNonBlocking.text);
    return -1;
  }
  ServiceLock lock(*this);
  if (!lock.Held()) return -1;
  std::memset(directory, 0, sizeof *directory);
  uint32_t length = sizeof *directory;
  return _Upload(reinterpret_cast<uint8_t*>(directory), length, kKindNamedFile, kDirectoryFile);
}

int CPcos::_Upload(uint8_t* buffer, uint32_t& length, uint8_t kind, const char* name) {
  const uint32_t capacity = length;
  int counter = 1;
  if (progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!_ProgressStep(counter, kActivityUpload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t answer[zeldra::channel::kFrameMaxData];
  uint32_t received = 0;
  auto fail = [&](const Message& m) {
    report(m.code, m.text);
    length = received;
    return m.code;
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, capacity, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginUpload, 0, descriptor, sizeof descriptor);
  if (!_SendOrReport(d)) return -1;
  if (_ReceiveMatching(d, d.frame[5], status, info, kUploadTries) < 0) {
    return fail(kMsgNoResponse);
  }
  if (status != 0) return fail(kMsgServiceDenied);

  // A block that did not fit, or a full buffer while the PLC still announces more, leaves the
  // upload truncated: that outcome stands whatever the end answer says.
  bool truncated = false;
  while (received < capacity) {
    if (!_ProgressStep(counter, kActivityUpload)) {
      length = received;
      return kAborted;
    }
    DATAGRAM request{};
    _FuelleRahmen(request, kServiceRequestBlock, 0, nullptr, 0);
    int n = 0;
    do {
      const int checks = _TransferChecks();
      if (checks != 0) {
        length = received;
        return checks;
      }
      if (!_SendOrReport(request)) {
        length = received;
        return -1;
      }
      DATAGRAM reply{};
      n = _GetResponse(reply, status, info, nullptr, 0);
      if (n < 0) return fail(kMsgNoResponse);
      std::memcpy(answer, reply.frame + zeldra::channel::kFrameHead, static_cast<size_t>(n));
    } while (status == zeldra::channel::kStatusBusy);
    const uint32_t room = capacity - received;
    const uint32_t take = std::min(room, static_cast<uint32_t>(n));
    std::memcpy(buffer + received, answer, take);
    received += take;
    if (static_cast<uint32_t>(n) > room) {
      truncated = true;
      report(kMsgNotEnoughBuffer.code, kMsgNotEnoughBuffer.text);
      break;
    }
    if ((status & zeldra::channel::kStatusMoreData) == 0) break;
    if (received == capacity) {
      truncated = true;
      report(kMsgNotEnoughBuffer.code, kMsgNotEnoughBuffer.text);
    }
  }
  length = received;

  if (!_ProgressStep(counter, kActivityUpload)) return kAborted;
  _FuelleRahmen(d, kServiceEndUpload, 0, nullptr, 0);
  if (!_SendOrReport(d)) return -1;
  if (_GetResponse(d, status, info, answer, sizeof answer) < 0) return fail(kMsgNoResponse);

  if (truncated) {
    report(kMsgNotEnoughBuffer.code, kMsgNotEnoughBuffer.text);
  } else {
    const Message& outcome = status == 0 ? kMsgUploadOk : kMsgUploadFailed;
    report(outcome.code, outcome.text);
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
  PutDescriptor(descriptor, 0, kKindBootProject, nullptr);
  uint8_t status = 0;
  uint8_t info = 0;
  uint8_t answer[kAnswerSize];
  for (;;) {
    DATAGRAM d{};
    _FuelleRahmen(d, kServiceRemove, 0, descriptor, sizeof descriptor);
    if (module_ == nullptr) {
      report(kMsgChannnelClosed.code, kMsgChannnelClosed.text);
      return -1;
    }
    if (!_Transmit(d)) {
      report(kMsgTransmitFailed.code, kMsgTransmitFailed.text);
      return -1;
    }
    if (_GetResponse(d, status, info, answer, sizeof answer) < 0) {
      report(kMsgNoResponse.code, kMsgNoResponse.text);
      return kMsgNoResponse.code;
    }
    if (status != zeldra::channel::kStatusBusy) break;
    clock_->SleepFor(kRemoveBusyPause);
    const int checks = _TransferChecks();
    if (checks != 0) return checks;
  }
  if (status == 0) {
    report(kMsgRemoveOk.code, kMsgRemoveOk.text);
    return 0;
  }
  if ((status & zeldra::channel::kStatusBusy) != 0) {
    report(kMsgServiceDenied.code, kMsgServiceDenied.text);
    return kMsgServiceDenied.code;
  }
  report(kMsgRemoveFailed.code, kMsgRemoveFailed.text);
  return 0;
}
