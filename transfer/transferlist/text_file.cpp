/*
 * Moves text between files and memory and brings its line ends to CR LF both ways. Reading loads
 * the whole file, with failures passed up through errno, and then rebuilds it line by line.
 * Writing converts in memory first and leaves replacing the file to WriteFileReplacing. Nothing is
 * kept between calls.
 */
#include "transfer/transferlist/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "transfer/common/file_writer.h"

namespace transfer {

std::string JoinLinesCrLf(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16 + 2);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    size_t stop = end;
    // Strips one CR, and just in front of an LF: "a\r\nb" becomes "a\r\nb\r\n", while a CR ending
    // an unterminated last line stays as content.
    if (!last && stop > start && bytes[stop - 1] == '\r') --stop;
    text.append(bytes, start, stop - start);
    text += "\r\n";
    start = end + 1;
  }
  return text;
}

namespace {

// The whole file, or false with errno set.
bool ReadAllBytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Saved because close may change errno, which the caller turns into the message.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

int ReadTextFile(const std::string& path, std::string& text, std::string& message) {
  text.clear();
  message.clear();
  if (path.empty()) return kTextFileError;
  std::string bytes;
  try {
    if (!ReadAllBytes(path, bytes)) {
      const int code = errno;
      char head[64];
      std::snprintf(head, sizeof head, "File error (code=%d) !\r\n", code);
      message = std::string(head) + path + ": " + std::strerror(code);
      return kTextFileError;
    }
    text = JoinLinesCrLf(bytes);
  } catch (const std::bad_alloc&) {
    text.clear();
    message = "Memory error !\r\n" + path;
    return kTextFileError;
  }
  return kTextFileOk;
}

int WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  if (path.empty() || text.empty()) return kTextFileNothingToWrite;
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // Dropping CRs first keeps text that already has CR LF from getting a second CR: "a\r\nb\n" is
    // written as "a\r\nb\r\n".
    if (c == '\r') continue;
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return WriteFileReplacing(path, bytes, error) ? kTextFileOk : kTextFileError;
}

}  // namespace transfer
