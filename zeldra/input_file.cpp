#include "zeldra/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zeldra {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct KindLimit {
  InputKind kind;
  uint64_t bytes;
};

// Each bound leaves room far above the largest file of its kind a device or the program
// produces, and keeps a hostile file from taking the memory of the machine.
constexpr KindLimit kLimits[] = {
    {InputKind::kAny, 256 * kMiB},           {InputKind::kSettings, 16 * kMiB},
    {InputKind::kDefinition, 256 * kMiB},    {InputKind::kParameterData, 256 * kMiB},
    {InputKind::kBootProject, 64 * kMiB},    {InputKind::kRetainData, 256 * kMiB},
    {InputKind::kMasterObjects, 256 * kMiB}, {InputKind::kCamData, 1 * kMiB},
    {InputKind::kCanOpen, 1 * kMiB},         {InputKind::kMemoryImage, 16 * kMiB},
    {InputKind::kTransferList, 16 * kMiB},   {InputKind::kWatchList, 64 * kMiB},
    {InputKind::kLinkList, 16 * kMiB},       {InputKind::kCamSet, 256 * kMiB},
    {InputKind::kText, 16 * kMiB},
};

std::string LargerThan(uint64_t limit) {
  return "is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

const char* FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a pipe";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISBLK(mode)) return "is a block device";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISLNK(mode)) return "is a link";
  return "is not a regular file";
}

uint64_t InputLimit(InputKind kind) {
  for (const KindLimit& k : kLimits) {
    if (k.kind == kind) return k.bytes;
  }
  return kLimits[0].bytes;
}

CInputFile::~CInputFile() { Close(); }

void CInputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int CInputFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool CInputFile::Fail(int code, const std::string& reason) {
  Close();
  code_ = code;
  reason_ = reason;
  error_ = "cannot read " + path_ + ": " + reason;
  return false;
}

bool CInputFile::Open(const std::string& path, uint64_t limit) {
  Close();
  path_ = path;
  limit_ = limit;
  size_ = 0;
  code_ = 0;
  error_.clear();
  reason_.clear();
  if (path.empty()) return Fail(ENOENT, "no file name");
  // The kind is looked at before the open: opening a device may already act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno, std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, FileKindText(st.st_mode));
  if (static_cast<uint64_t>(st.st_size) > limit_) return Fail(EFBIG, LargerThan(limit_));
  // Non-blocking and checked again on the descriptor: the name may have been swapped for a
  // pipe or a device in between.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Fail(errno, std::strerror(errno));
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) return Fail(errno, std::strerror(errno));
  if (!S_ISREG(opened.st_mode)) {
    return Fail(S_ISDIR(opened.st_mode) ? EISDIR : EINVAL, FileKindText(opened.st_mode));
  }
  if (static_cast<uint64_t>(opened.st_size) > limit_) return Fail(EFBIG, LargerThan(limit_));
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(opened.st_size);
  return true;
}

bool CInputFile::ReadAll(std::string& content) {
  if (fd_ < 0) {
    if (error_.empty()) return Fail(EBADF, "not open");
    return false;
  }
  // Read straight into the text, sized by the file once (+ 1, so a file that grows is seen):
  // held once, in large reads.
  constexpr size_t kBlock = size_t{1} << 20;
  const size_t start = content.size();
  size_t got = start;
  try {
    content.resize(start + static_cast<size_t>(size_) + 1);
    for (;;) {
      if (got == content.size()) content.resize(got + kBlock);
      const ssize_t n = ::read(fd_, content.data() + got, std::min(kBlock, content.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.resize(got);
        return Fail(errno, std::strerror(errno));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got - start > limit_) {
        content.resize(start);
        return Fail(EFBIG, LargerThan(limit_));
      }
    }
  } catch (const std::bad_alloc&) {
    content.resize(start);
    return Fail(ENOMEM, std::strerror(ENOMEM));
  }
  content.resize(got);
  return true;
}

bool ReadInputFile(const std::string& path, InputKind kind, std::string& content,
                   std::string* error) {
  content.clear();
  CInputFile file;
  if (file.Open(path, kind) && file.ReadAll(content)) return true;
  content.clear();
  if (error != nullptr) *error = file.Error();
  return false;
}

bool CheckInputFile(const std::string& path, InputKind kind, std::string* error) {
  CInputFile file;
  if (file.Open(path, kind)) return true;
  if (error != nullptr) *error = file.Error();
  return false;
}

}  // namespace zeldra
