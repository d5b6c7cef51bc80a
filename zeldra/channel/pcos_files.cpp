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

// The descriptor is a fixed block of 32 bytes: a four-byte length at offset 4, the kind at 16 and
// the name from 19. A name of at most 12 bytes ends at offset 30, so the last byte stays zero and
// terminates it.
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

// _Download(), _Upload() and RemoveBootProject() hand these two on unchanged, so they are part of
// the services' results. The services also return 2 themselves when they find no login at the
// start.
constexpr int kAborted = 1;
constexpr int kLoggedOut = 2;

// The number in a message is more than text for the report: where a dialogue fails through a
// message, its code becomes the service's result, as -3 does for kMsgServiceDenied.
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

// The block is cleared first, so the gaps between the fields and the rest of the name are zero.
// The length goes in low byte first whatever the host's byte order: 600 (0x258) is stored as 58 02
// 00 00. A null name leaves the name field empty. The caller provides room for kDescriptorSize
// bytes.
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
bool CPcos::SendOrReport(const DATAGRAM& d) {
  if (module_ == nullptr) {
    Report(zeldra::channel::kMsgClosedAtFrame);
    return false;
  }
  if (_Transmit(d)) return true;
  Report(kMsgTransmitFailed);
  return false;
}

// Every answer of a transfer dialogue must carry the number of the request it answers: an
// answer left over from an earlier request (a late or duplicated one) would otherwise be taken
// for the next block's and shift the data by a block.
int CPcos::ReceiveAnswer(const DATAGRAM& sent, DATAGRAM& reply, uint8_t& status, uint8_t& info) {
  return ReceiveMatching(reply, sent.frame[5], status, info, kTransferTries);
}

// The argument checks of the transfer services, in their order: data, size, then the name of a
// named file. Reports the first that fails.
bool CPcos::RefuseTransferArguments(const void* data, uint32_t length, bool named,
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
  if (refusal != nullptr) Report(*refusal);
  return refusal != nullptr;
}

// Helpers ------------------------------------------------------------------------------------

int CPcos::FrameChecks() {
  if (OnWorker()) {
    if (stop_) return kAborted;
    if (!loggedIn_) return kLoggedOut;
    return 0;
  }
  return FrameChecksWithPump();
}

bool CPcos::ProgressStep(int& counter, const char* activity) {
  const int position = counter++ % kProgressSteps;
  // The callback belongs to the owner's thread: the worker does not even read the pointer.
  if (OnWorker() || progress_ == nullptr) return true;
  return progress_->StepProgress(position, activity);
}

// Downloads ----------------------------------------------------------------------------------

int CPcos::SendBootProject(const void* data, uint32_t length, int blocking) {
  ServiceGuard guard(*this, [&] {
    if (RefuseTransferArguments(data, length, false, nullptr)) return -1;
    // A job still pending or running keeps its copy; the caller is told at once.
    if (blocking != 1 && pendingJob_ != PendingJob::kNone) {
      RefuseCall(zeldra::channel::kMsgChannelBusy);
      return -1;
    }
    return 0;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  if (blocking == 1) {
    return Download(static_cast<const uint8_t*>(data), length, TransferKind::kBootProject, nullptr);
  }
  if (pendingJob_ != PendingJob::kNone) {
    RefuseCall(zeldra::channel::kMsgChannelBusy);
    return -1;
  }
  Report(kMsgSendBusy);
  const auto* bytes = static_cast<const uint8_t*>(data);
  pendingBootProject_.assign(bytes, bytes + length);
  StartJob(PendingJob::kSendBootProject);
  return 0;
}

int CPcos::SendFile(const void* data, uint32_t length, const char* name, int /*unused*/) {
  ServiceGuard guard(*this,
                     [&] { return RefuseTransferArguments(data, length, true, name) ? -1 : 0; });
  if (guard.Refusal() != 0) return guard.Refusal();
  return Download(static_cast<const uint8_t*>(data), length, TransferKind::kNamedFile, name);
}

int CPcos::Download(const uint8_t* data, uint32_t length, TransferKind kind, const char* name) {
  transferred_ = 0;
  transferredFrames_ = 0;
  int counter = 1;
  if (!OnWorker() && progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!ProgressStep(counter, kActivityDownload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  DATAGRAM reply{};
  auto fail = [&](const Message& m) {
    Report(m);
    return m.code;
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, length, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginDownload, 0, descriptor, sizeof descriptor);
  if (!SendOrReport(d)) return -1;
  if (ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);
  if (status != 0) return fail(kMsgServiceDenied);

  for (uint32_t offset = 0; offset < length; offset += kBlockSize) {
    if (!ProgressStep(counter, kActivityDownload)) return kAborted;
    const uint32_t piece = std::min(kBlockSize, length - offset);
    DATAGRAM block{};
    _FuelleRahmen(block, kServiceBlock, 0, data + offset, static_cast<int>(piece));
    CallElement(static_cast<int>(offset / kBlockSize));
    do {
      if (!ProgressStep(counter, kActivityDownload)) return kAborted;
      const int checks = FrameChecks();
      if (checks != 0) return checks;
      if (!SendOrReport(block)) return -1;
      if (ReceiveAnswer(block, reply, status, info) < 0) return fail(kMsgNoResponse);
    } while (status == zeldra::channel::kStatusBusy);
    transferred_ += piece;
    ++transferredFrames_;
  }
  CallElement(-1);

  if (!ProgressStep(counter, kActivityDownload)) return kAborted;
  _FuelleRahmen(d, kServiceEndDownload, 0, nullptr, 0);
  if (!SendOrReport(d)) return -1;
  if (ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  if (!ProgressStep(counter, kActivityDownload)) return kAborted;
  const uint8_t activate = 1;
  _FuelleRahmen(d, kServiceActivate, 0, &activate, 1);
  if (module_ == nullptr) return fail(kMsgClosedAtCommand);
  if (!SendOrReport(d)) return -1;
  if (ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  Report(status == 0 ? kMsgSendOk : kMsgSendFailed);
  if (!OnWorker() && progress_ != nullptr) progress_->EndProgress();
  return 0;
}

// Uploads ------------------------------------------------------------------------------------

int CPcos::UploadBootProject(void* buffer, uint32_t& length, int blocking) {
  ServiceGuard guard(*this, [&] {
    if (RefuseTransferArguments(buffer, length, false, nullptr)) return -1;
    if (blocking == 1) return 0;
    Report(kMsgUploadBootNonBlocking);
    return -1;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  return Upload(static_cast<uint8_t*>(buffer), nullptr, length, TransferKind::kBootProject,
                nullptr);
}

int CPcos::UploadBootProject(std::vector<uint8_t>& data, uint32_t capacity, int blocking) {
  data.clear();
  ServiceGuard guard(*this, [&] {
    uint8_t probe = 0;  // the buffer exists; only the capacity is checked
    if (RefuseTransferArguments(&probe, capacity, false, nullptr)) return -1;
    if (blocking == 1) return 0;
    Report(kMsgUploadBootNonBlocking);
    return -1;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  uint32_t length = capacity;
  return Upload(nullptr, &data, length, TransferKind::kBootProject, nullptr);
}

int CPcos::UploadFile(void* buffer, uint32_t& length, const char* name, int blocking) {
  ServiceGuard guard(*this, [&] {
    if (RefuseTransferArguments(buffer, length, true, name)) return -1;
    if (blocking == 1) return 0;
    Report(kMsgUploadFileNonBlocking);
    return -1;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  return Upload(static_cast<uint8_t*>(buffer), nullptr, length, TransferKind::kNamedFile, name);
}

int CPcos::UploadFile(std::vector<uint8_t>& data, uint32_t capacity, const char* name,
                      int blocking) {
  data.clear();
  ServiceGuard guard(*this, [&] {
    uint8_t probe = 0;
    if (RefuseTransferArguments(&probe, capacity, true, name)) return -1;
    if (blocking == 1) return 0;
    Report(kMsgUploadFileNonBlocking);
    return -1;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  uint32_t length = capacity;
  return Upload(nullptr, &data, length, TransferKind::kNamedFile, name);
}

int CPcos::UploadFlashFileDirectory(t_FlashFileDirectory* directory, int blocking) {
  ServiceGuard guard(*this, [&] {
    if (directory == nullptr) {
      Report(kMsgNoDataPointer);
      return -1;
    }
    if (blocking == 1) return 0;
    Report(kMsgUploadFileNonBlocking);
    return -1;
  });
  if (guard.Refusal() != 0) return guard.Refusal();
  std::memset(directory, 0, sizeof *directory);
  uint32_t length = sizeof *directory;
  return Upload(reinterpret_cast<uint8_t*>(directory), nullptr, length, TransferKind::kNamedFile,
                kDirectoryFile);
}

int CPcos::Upload(uint8_t* buffer, std::vector<uint8_t>* grow, uint32_t& length, TransferKind kind,
                  const char* name) {
  transferred_ = 0;
  transferredFrames_ = 0;
  const uint32_t capacity = length;
  int counter = 1;
  if (progress_ != nullptr) progress_->BeginProgress(kProgressSteps);
  if (!ProgressStep(counter, kActivityUpload)) return kAborted;

  uint8_t status = 0;
  uint8_t info = 0;
  DATAGRAM reply{};
  uint32_t received = 0;
  auto stop = [&](int result) {
    length = received;
    return result;
  };
  auto fail = [&](const Message& m) {
    Report(m);
    return stop(m.code);
  };

  uint8_t descriptor[kDescriptorSize];
  PutDescriptor(descriptor, capacity, kind, name);
  DATAGRAM d{};
  _FuelleRahmen(d, kServiceBeginUpload, 0, descriptor, sizeof descriptor);
  if (!SendOrReport(d)) return -1;
  if (ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);
  if (status != 0) return fail(kMsgServiceDenied);

  // A block that did not fit, or a full buffer while the PLC still announces more, leaves the
  // upload truncated: that outcome stands whatever the end answer says.
  bool truncated = false;
  for (int block = 0; received < capacity; ++block) {
    if (!ProgressStep(counter, kActivityUpload)) return stop(kAborted);
    DATAGRAM request{};
    _FuelleRahmen(request, kServiceRequestBlock, 0, nullptr, 0);
    CallElement(block);
    int n = 0;
    for (bool again = false;; again = true) {
      // A PLC busy for ever is the caller's to end: each repetition is a progress step.
      if (again && !ProgressStep(counter, kActivityUpload)) return stop(kAborted);
      const int checks = FrameChecks();
      if (checks != 0) return stop(checks);
      if (!SendOrReport(request)) return stop(-1);
      n = ReceiveAnswer(request, reply, status, info);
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
      Report(kMsgNotEnoughBuffer);
      break;
    }
    if ((status & zeldra::channel::kStatusMoreData) == 0) break;
    if (received == capacity) {
      truncated = true;
      Report(kMsgNotEnoughBuffer);
    }
  }
  CallElement(-1);
  length = received;

  if (!ProgressStep(counter, kActivityUpload)) return kAborted;
  _FuelleRahmen(d, kServiceEndUpload, 0, nullptr, 0);
  if (!SendOrReport(d)) return -1;
  if (ReceiveAnswer(d, reply, status, info) < 0) return fail(kMsgNoResponse);

  if (truncated) {
    Report(kMsgNotEnoughBuffer);
  } else {
    Report(status == 0 ? kMsgUploadOk : kMsgUploadFailed);
  }
  if (progress_ != nullptr) progress_->EndProgress();
  return 0;
}

// Removal ------------------------------------------------------------------------------------

int CPcos::RemoveBootProject(int blocking) {
  ServiceGuard guard(*this, [&] { return blocking != 1 ? -1 : 0; });
  if (guard.Refusal() != 0) return guard.Refusal();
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
      Report(kMsgClosedAtCommand);
      return -1;
    }
    if (!_Transmit(d)) {
      Report(kMsgTransmitFailed);
      return -1;
    }
    if (ReceiveAnswer(d, reply, status, info) < 0) {
      Report(kMsgNoResponse);
      return kMsgNoResponse.code;
    }
    if (status != zeldra::channel::kStatusBusy) break;
    clock_->SleepFor(kRemoveBusyPause);
    // A PLC busy for ever is the caller's to end: each repetition is a progress step.
    if (!ProgressStep(counter, kActivityRemove)) return kAborted;
    const int checks = FrameChecks();
    if (checks != 0) return checks;
  }
  if (status == 0) {
    Report(kMsgRemoveOk);
    return 0;
  }
  if ((status & zeldra::channel::kStatusBusy) != 0) {
    Report(kMsgServiceDenied);
    return kMsgServiceDenied.code;
  }
  Report(kMsgRemoveFailed);
  return 0;
}
