#include "zeldra/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

template <typename Grow>
int CInputFile::ReadInto(Grow&& grow, std::size_t start, std::size_t& got) {
  // Sized by the file once (+ 1, so a file that grows is seen): held once, in large reads.
  constexpr size_t kBlock = size_t{1} << 20;
  size_t room = std::max(got, start + static_cast<size_t>(size_)) + 1;
  char* base = grow(room);
  for (;;) {
    if (base == nullptr) return ENOMEM;
    if (got == room) {
      room = got + kBlock;
      base = grow(room);
      continue;
    }
    const ssize_t n = ::read(fd_, base + got, std::min(kBlock, room - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    got += static_cast<size_t>(n);
    if (got - start > limit_) return EFBIG;
  }
}

bool CInputFile::ReadAll(std::string& content) {
  if (fd_ < 0) {
    if (error_.empty()) return Fail(EBADF, "not open");
    return false;
  }
  const size_t start = content.size();
  size_t got = start;
  int error = 0;
  try {
    error = ReadInto(
        [&content](size_t n) {
          content.resize(n);
          return content.data();
        },
        start, got);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  content.resize(error == 0 ? got : start);
  if (error == 0) return true;
  return Fail(error, error == EFBIG ? LargerThan(limit_) : std::strerror(error));
}

bool CInputFile::ReadSideBySide(CFileBytes& content, int& error) {
  error = 0;
  const auto size = static_cast<size_t>(size_);
  if (!content.Reserve(size + 1, false)) {
    error = ENOMEM;
    return false;
  }
  // Each part on a thread of its own, the first here; a part no thread can be had for is
  // read here as well.
  constexpr unsigned kMaxParts = 4;
  const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxParts);
  struct Part {
    size_t from = 0;
    size_t to = 0;
    int error = 0;
    bool whole = false;
  };
  std::vector<Part> plan(parts);
  for (unsigned k = 0; k < parts; ++k) {
    plan[k].from = size / parts * k;
    plan[k].to = k + 1 == parts ? size : size / parts * (k + 1);
  }
  char* const base = content.data_;
  const int fd = fd_;
  const auto readPart = [base, fd](Part& part) noexcept {
    size_t at = part.from;
    while (at < part.to) {
      const ssize_t n =
          ::pread(fd, base + at, std::min(size_t{1} << 20, part.to - at), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        part.error = errno;
        return;
      }
      if (n == 0) return;
      at += static_cast<size_t>(n);
    }
    part.whole = true;
  };
  std::vector<std::thread> threads;
  threads.reserve(parts);
  unsigned started = 1;
  try {
    for (; started < parts; ++started) threads.emplace_back(readPart, std::ref(plan[started]));
  } catch (const std::system_error&) {
    // No more threads: the rest is read here.
  }
  readPart(plan[0]);
  for (std::thread& t : threads) t.join();
  for (unsigned k = started; k < parts; ++k) readPart(plan[k]);
  for (const Part& part : plan) {
    if (part.error != 0) error = part.error;
    if (!part.whole) return false;
  }
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    error = errno;
    return false;
  }
  return true;
}

bool CInputFile::ReadAll(CFileBytes& content) {
  content.Release();
  if (fd_ < 0) {
    if (error_.empty()) return Fail(EBADF, "not open");
    return false;
  }
  // A large file is read in parts side by side, which takes its pages in parallel as well;
  // the rest (a file that has grown) or a file that has shrunk meanwhile is read in order.
  constexpr uint64_t kSideBySideFrom = 32 * kMiB;
  size_t got = 0;
  int error = 0;
  if (size_ >= kSideBySideFrom) {
    if (ReadSideBySide(content, error)) {
      got = static_cast<size_t>(size_);
    } else if (error == 0 && ::lseek(fd_, 0, SEEK_SET) < 0) {
      error = errno;
    }
  }
  if (error == 0) {
    error = ReadInto([&content](size_t n) { return content.Reserve(n) ? content.data_ : nullptr; },
                     0, got);
  }
  if (error == 0) {
    content.size_ = got;
    return true;
  }
  content.Release();
  return Fail(error, error == EFBIG ? LargerThan(limit_) : std::strerror(error));
}

CFileBytes::~CFileBytes() { Release(); }

CFileBytes::CFileBytes(CFileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CFileBytes& CFileBytes::operator=(CFileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void CFileBytes::Release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool CFileBytes::Reserve(std::size_t capacity, bool populate) {
  if (capacity <= capacity_) return true;
  // Mapped with its pages made at once, which costs far less than one fault per page as the
  // bytes arrive; a larger room moves the pages, not the bytes.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
  void* room = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, flags, -1, 0)
                                : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (room == MAP_FAILED) return false;
  data_ = static_cast<char*>(room);
  capacity_ = capacity;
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
