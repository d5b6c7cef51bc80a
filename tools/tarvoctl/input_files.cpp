/*
 * Opens and reads whole input files under a size limit, guards them from being overwritten and
 * makes text printable on a terminal. Reading and checking both go through OpenInput, which tests
 * the opened descriptor, so the file judged is the file read. The reason for a refusal is printed
 * here and callers just get false. CheckOutputFile has to run before the output is opened for
 * writing, since truncating it would already destroy an input of the same identity.
 */
#include "input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvoctl {
namespace {

const char* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a pipe";
  if (S_ISCHR(mode)) return "is a character device";
  if (S_ISBLK(mode)) return "is a block device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

// Opens `name` for reading without blocking on a pipe or a device and checks its kind and
// size; the descriptor, or -1 after printing the reason.
int OpenInput(const std::string& name, uint64_t limit, struct stat& st) {
  // O_CLOEXEC keeps the descriptor out of programs executed later, and O_NOCTTY keeps a terminal
  // device from becoming the controlling one.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tarvoctl: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return -1;
  }
  const char* refusal = nullptr;
  // Declared outside the branches because `refusal` may point into it until the message is
  // printed.
  char size[64];
  if (::fstat(fd, &st) != 0) {
    refusal = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refusal = KindText(st.st_mode);
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    std::snprintf(size, sizeof size, "is larger than %llu bytes",
                  static_cast<unsigned long long>(limit));
    refusal = size;
  }
  if (refusal != nullptr) {
    std::fprintf(stderr, "tarvoctl: cannot read %s: %s\n", name.c_str(), refusal);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool CheckInputFile(const std::string& name, uint64_t limit) {
  struct stat st {};
  const int fd = OpenInput(name, limit, st);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool ReadInputFile(const std::string& name, std::vector<uint8_t>& bytes, uint64_t limit) {
  bytes.clear();
  struct stat st {};
  const int fd = OpenInput(name, limit, st);
  if (fd < 0) return false;
  // The size is taken as a hint only: a file that grows meanwhile is cut off at the limit.
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "tarvoctl: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` never outgrows the limit. On failure it may hold the
    // part read so far.
    if (bytes.size() + static_cast<size_t>(n) > limit) {
      std::fprintf(stderr, "tarvoctl: cannot read %s: is larger than %llu bytes\n", name.c_str(),
                   static_cast<unsigned long long>(limit));
      ::close(fd);
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

// Device and inode decide, so another spelling, a symbolic link or a hard link to an input is
// found too. An output that stat cannot find passes.
bool CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return true;
  for (const auto& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      std::fprintf(stderr, "tarvoctl: the output %s is the input file %s; nothing written\n",
                   output.c_str(), input.c_str());
      return false;
    }
  }
  return true;
}

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Tab is the one control character below 0x20 that stays. ESC becomes the four characters
    // \x1B, which with the terminating null fill `hex`; a newline is escaped too, so the text
    // stays on one line.
    if ((b < 0x20 && b != '\t') || (b >= 0x7F && b <= 0x9F)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tarvoctl
