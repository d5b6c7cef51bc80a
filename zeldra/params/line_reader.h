#pragma once

// Reading a text file line by line as bytes, for the readers of the parameter files. A line
// ends at LF; a CR right before the LF is dropped, so CR LF and LF files read alike.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zeldra::params_detail {

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path`; a null or empty path fails with ENOENT. false with `Error()` set on failure.
  bool Open(const char* path);
  // The next line without its end; false at the end of the file or on a read error
  // (then `Error()` is not 0). The view stays valid until the next call.
  bool Next(std::string_view& line);
  int Error() const { return error_; }
  // Size of the open file in bytes; 0 when unknown.
  std::size_t Size() const;

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// Reads a whole file into `content`; false with errno-style `error` on failure
// (ENOMEM when memory runs out).
bool ReadWholeFile(const char* path, std::string& content, int& error);

// The system's text for an error code.
std::string SystemErrorText(int error);

}  // namespace zeldra::params_detail
