#include "zeldra/params/line_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace zeldra::params_detail {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LineReader::Open(const char* path) {
  if (path == nullptr || *path == '\0') {
    error_ = ENOENT;
    return false;
  }
  errno = 0;
  file_ = std::fopen(path, "rb");
  if (file_ == nullptr) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  buffer_.resize(kChunk);
  return true;
}

std::size_t LineReader::Size() const {
  struct stat st {};
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

bool LineReader::Fill() {
  if (eof_ || file_ == nullptr) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  errno = 0;
  const std::size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += n;
  if (n == 0) {
    eof_ = true;
    if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool LineReader::Next(std::string_view& line) {
  std::size_t scanned = begin_;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* nl =
        scanned < end_ ? std::memchr(buffer_.data() + scanned, '\n', end_ - scanned) : nullptr;
    if (nl != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
      std::size_t len = at - begin_;
      if (len > 0 && start[len - 1] == '\r') --len;
      line = std::string_view(start, len);
      begin_ = at + 1;
      return true;
    }
    const std::size_t consumed = end_ - begin_;
    if (!Fill()) {
      if (error_ != 0 || begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
    scanned = begin_ + consumed;
  }
}

bool ReadWholeFile(const char* path, std::string& content, int& error) {
  if (path == nullptr || *path == '\0') {
    error = ENOENT;
    return false;
  }
  errno = 0;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  bool ok = true;
  try {
    content.clear();
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
      content.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    char buf[kChunk];
    for (;;) {
      errno = 0;
      const std::size_t n = std::fread(buf, 1, sizeof buf, f);
      content.append(buf, n);
      if (n < sizeof buf) {
        if (std::ferror(f)) {
          error = errno != 0 ? errno : EIO;
          ok = false;
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
    ok = false;
  }
  std::fclose(f);
  return ok;
}

std::string SystemErrorText(int error) {
  char buf[256];
  // strerror_r (GNU form) may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buf, sizeof buf);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace zeldra::params_detail
