#pragma once

// An in-memory file with a path (/proc/self/fd/N) that the readers can open, refilled for
// every fuzz input. Notices of the readers are dropped.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zeldra/notice.h"

class MemoryFile {
 public:
  MemoryFile() {
    fd_ = memfd_create("fuzz-input", 0);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    zeldra::SetNoticeSink(&sink_);
  }
  const char* Fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_.c_str();
  }

 private:
  struct QuietSink : zeldra::INoticeSink {
    void Notice(const std::string&, zeldra::NoticeSeverity) override {}
    zeldra::NoticeAnswer Ask(const std::string&, zeldra::NoticeButtons) override {
      return zeldra::NoticeAnswer::Cancel;
    }
  };
  int fd_ = -1;
  std::string path_;
  QuietSink sink_;
};
