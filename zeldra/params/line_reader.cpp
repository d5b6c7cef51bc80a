/*
 * Turns a regular file into lines, blocks of whole lines or one string, and failures into an
 * errno-style code with a reason. The reader keeps one heap buffer in which begin_ to end_ marks
 * the bytes read but not yet handed out; Next and TakeBlock take from its front, ReadMore adds
 * behind it. Open has to succeed first, since without a file both yield nothing. Both share buffer
 * and position, so calls can be mixed, but only Next counts its lines itself. Once error_ is set,
 * both return false.
 */
#include "zeldra/params/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "zeldra/input_file.h"

namespace zeldra::params_detail {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

int OpenRegularFile(const char* path, int& error, std::string& text) {
  if (path == nullptr || *path == '\0') {
    error = ENOENT;
    text = SystemErrorText(error);
    return -1;
  }
  // The suite's input opener: the kind is known before the open and the first read, and a
  // FIFO without a writer does not hold the open. The size is bounded by the readers.
  CInputFile file;
  if (!file.Open(path, std::numeric_limits<std::uint64_t>::max())) {
    error = file.ErrorCode();
    text = file.Reason();
    return -1;
  }
  return file.Release();
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool LineReader::Refuse(int error, std::string text) {
  error_ = error;
  errorText_ = std::move(text);
  return false;
}

// ReadMore and a failed fdopen leave only a code, so its text is looked up here.
std::string LineReader::ErrorText() const {
  return errorText_.empty() ? SystemErrorText(error_) : errorText_;
}

bool LineReader::Open(const char* path) {
  std::string text;
  const int fd = OpenRegularFile(path, error_, text);
  if (fd < 0) return Refuse(error_, std::move(text));
  errno = 0;
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    // Saved before close, which may change errno.
    const int e = errno != 0 ? errno : EIO;
    ::close(fd);
    return Refuse(e, {});
  }
  Reserve(kChunk);
  return true;
}

std::size_t LineReader::Size() const {
  struct stat st {};
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

void LineReader::Compact() {
  if (begin_ == 0) return;
  std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

// Growing also moves the pending bytes to the front, so earlier offsets and views into the buffer
// no longer hold. A request within the present capacity changes nothing, not even begin_.
void LineReader::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // (Not value-initialised: only bytes read are ever looked at.)
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (end_ > begin_) std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  buffer_ = std::move(bigger);
  capacity_ = capacity;
}

// False can also mean just a full buffer, which leaves eof_ and error_ as they were. Bytes that
// arrive before an error count as success; the error is looked at only when a read brings nothing.
bool LineReader::ReadMore() {
  if (eof_ || file_ == nullptr || end_ == capacity_) return false;
  errno = 0;
  const std::size_t n = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
  end_ += n;
  if (n == 0) {
    eof_ = true;
    if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool LineReader::Fill() {
  if (eof_ || file_ == nullptr) return false;
  Compact();
  // Doubles only when the pending bytes alone fill the buffer: 65536 bytes without a line end lead
  // to 131072. Next checks the length before each Fill, which bounds the growth.
  if (end_ == capacity_) Reserve(capacity_ * 2);
  return ReadMore();
}

bool LineReader::RefuseLongLine() {
  errorLine_ = lines_ + 1;
  errorReason_ = "longer than " + std::to_string(kMaxLineLength) + " bytes";
  return Refuse(EFBIG, "line " + std::to_string(errorLine_) + " is " + errorReason_);
}

bool LineReader::TakeBlock(std::unique_ptr<char[]>& storage, std::string_view& block) {
  if (error_ != 0 || file_ == nullptr) return false;
  const std::size_t size = Size();
  Compact();
  // The spare byte keeps the buffer from being full once the whole file is in it, so a further
  // ReadMore can still meet the end and set eof_ without doubling the buffer.
  Reserve(size > 0 && size < kMaxBlockSize ? size + 1 : kMaxBlockSize);
  std::size_t stop = 0;
  for (;;) {
    if (!ReadMore() && error_ != 0) return false;
    if (begin_ == end_) return false;
    // Searching from the back gives the longest run of whole lines: pending "ab\ncd" becomes the
    // block "ab\n" and the tail "cd".
    const void* nl = memrchr(buffer_.get() + begin_, '\n', end_ - begin_);
    if (nl != nullptr) {
      stop = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get()) + 1;
      break;
    }
    if (eof_) {
      stop = end_;
      break;
    }
    // No line end yet: a longer line than any may be, or a file that grew since its size
    // was taken.
    if (end_ - begin_ > kMaxLineLength + 1) return RefuseLongLine();
    if (end_ == capacity_) Reserve(capacity_ * 2);
  }
  // The block keeps the buffer; what follows it starts a buffer of its own.
  const std::size_t tail = end_ - stop;
  const std::size_t nextCapacity = eof_ ? std::max(tail, kChunk) : capacity_;
  // Allocated before anything is handed over, so the pending bytes stay in the reader if memory
  // runs out.
  std::unique_ptr<char[]> next(new char[nextCapacity]);
  if (tail > 0) std::memcpy(next.get(), buffer_.get() + stop, tail);
  block = std::string_view(buffer_.get() + begin_, stop - begin_);
  storage = std::move(buffer_);
  buffer_ = std::move(next);
  capacity_ = nextCapacity;
  begin_ = 0;
  end_ = tail;
  return true;
}

bool LineReader::Next(std::string_view& line) {
  if (error_ != 0) return false;
  const auto tooLong = [this] { return RefuseLongLine(); };
  // Marks where the search for an LF goes on, so a long line arriving in pieces is not searched
  // from its start again.
  std::size_t scanned = begin_;
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const void* nl =
        scanned < end_ ? std::memchr(buffer_.get() + scanned, '\n', end_ - scanned) : nullptr;
    if (nl != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get());
      std::size_t len = at - begin_;
      if (len > 0 && start[len - 1] == '\r') --len;
      if (len > kMaxLineLength) return tooLong();
      line = std::string_view(start, len);
      begin_ = at + 1;
      ++lines_;
      return true;
    }
    const std::size_t consumed = end_ - begin_;
    // Room for the longest line and its CR; more without an LF is too long whatever follows.
    if (consumed > kMaxLineLength + 1) return tooLong();
    if (!Fill()) {
      // At the end of the file the remaining bytes are a last line without LF, handed out with any
      // final CR; after a read error they are withheld.
      if (error_ != 0 || begin_ == end_) return false;
      if (end_ - begin_ > kMaxLineLength) return tooLong();
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = end_;
      ++lines_;
      return true;
    }
    // Fill may have shifted begin_, so the searched part is counted from it: begin_ 100 and end_
    // 164 give 64, and after the shift to 0 the search resumes at 64.
    scanned = begin_ + consumed;
  }
}

bool ReadWholeFile(const char* path, std::string& content, int& error, std::string& text) {
  const int fd = OpenRegularFile(path, error, text);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    error = errno != 0 ? errno : EIO;
    text = SystemErrorText(error);
    ::close(fd);
    return false;
  }
  const auto tooLarge = [&] {
    error = EFBIG;
    text = "file larger than " + std::to_string(kMaxWholeFileSize) + " bytes";
    return false;
  };
  bool ok = true;
  try {
    content.clear();
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
      if (static_cast<std::uint64_t>(st.st_size) > kMaxWholeFileSize) {
        std::fclose(f);
        return tooLarge();
      }
      content.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    char buf[kChunk];
    for (;;) {
      errno = 0;
      const std::size_t n = std::fread(buf, 1, sizeof buf, f);
      // Checked before the append, so content stays within the limit even when the file grew after
      // fstat.
      if (content.size() + n > kMaxWholeFileSize) {
        ok = tooLarge();
        break;
      }
      content.append(buf, n);
      // A short count means the end or an error, which ferror tells apart; on an error content
      // keeps what was read.
      if (n < sizeof buf) {
        if (std::ferror(f)) {
          error = errno != 0 ? errno : EIO;
          text = SystemErrorText(error);
          ok = false;
        }
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
    text = SystemErrorText(error);
    ok = false;
  }
  std::fclose(f);
  return ok;
}

ReadRefusal LineReader::Refusal() const { return FileRefusal(error_, ErrorReason(), errorLine_); }

ReadRefusal FileRefusal(int error, std::string text, std::size_t line) {
  ReadRefusal refusal;
  refusal.code = error == ENOMEM ? ReadRefusalCode::kMemory : ReadRefusalCode::kFile;
  refusal.systemError = error;
  refusal.text = std::move(text);
  refusal.line = line;
  return refusal;
}

std::string SystemErrorText(int error) {
  char buf[256];
  // strerror_r (GNU form) may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buf, sizeof buf);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace zeldra::params_detail
