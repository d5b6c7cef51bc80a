#pragma once

// Reading a text file line by line as bytes, for the readers of the parameter files. A line
// ends at LF; a CR right before the LF is dropped, so CR LF and LF files read alike. Only
// regular files are read (a FIFO, a device or a folder is refused before the first byte), and
// no line may be longer than kMaxLineLength, so a hostile file cannot hang a reader or make it
// take unbounded memory.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "zeldra/params/read_refusal.h"

namespace zeldra::params_detail {

// Longest line (without its end) a reader takes; a longer one makes the file unreadable.
inline constexpr std::size_t kMaxLineLength = 1024 * 1024;
// Most bytes TakeBlock hands out at once (more than the longest line and its end).
inline constexpr std::size_t kMaxBlockSize = 16 * 1024 * 1024;
// Largest file ReadWholeFile takes.
inline constexpr std::size_t kMaxWholeFileSize = 256u * 1024 * 1024;

// Opens `path` read-only without waiting for a FIFO's writer and keeps the descriptor only
// when it is a regular file. -1 on failure, with an errno-style `error` (EISDIR for a folder,
// EINVAL for another kind of file) and the reason in `text`.
int OpenRegularFile(const char* path, int& error, std::string& text);

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path`; a null or empty path fails with ENOENT, anything but a regular file with
  // EISDIR or EINVAL. false with `Error()` set on failure.
  bool Open(const char* path);
  // The next line without its end; false at the end of the file, on a read error or at a line
  // longer than kMaxLineLength (EFBIG); then `Error()` is not 0. The view stays valid until
  // the next call.
  bool Next(std::string_view& line);
  // The following lines as one block of whole lines in a buffer of its own, which the caller
  // keeps in `storage`: at most kMaxBlockSize bytes (the rest of a smaller file at once),
  // ending behind an LF or at the end of the file. The lines keep their ends and are not
  // counted: the caller splits them as Next does, counts them with CountLines and refuses a
  // line longer than kMaxLineLength with RefuseLongLine. false at the end of the file, on a
  // read error or at a line too long to end in a block.
  bool TakeBlock(std::unique_ptr<char[]>& storage, std::string_view& block);
  // Counts lines the caller took from a block.
  void CountLines(std::size_t lines) { lines_ += lines; }
  // Makes the file unreadable for the line after those counted being longer than
  // kMaxLineLength (EFBIG, as Next does); returns false.
  bool RefuseLongLine();
  int Error() const { return error_; }
  // The reason of `Error()`: the system's text, or what was wrong with the file.
  std::string ErrorText() const;
  // The line `Error()` is about (from 1; 0 for none) and the reason without it.
  std::size_t ErrorLine() const { return errorLine_; }
  std::string ErrorReason() const { return errorReason_.empty() ? ErrorText() : errorReason_; }
  // The reader's error as a refusal of the file (kMemory for ENOMEM, else kFile).
  ReadRefusal Refusal() const;
  // Size of the open file in bytes; 0 when unknown.
  std::size_t Size() const;

 private:
  bool Fill();
  // Reads into the free room behind the buffered bytes; false at the end or on an error.
  bool ReadMore();
  // Moves the buffered bytes to the buffer's start.
  void Compact();
  // Makes the buffer hold at least `capacity` bytes, keeping the buffered ones.
  void Reserve(std::size_t capacity);
  bool Refuse(int error, std::string text);

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
  std::string errorText_;
  std::string errorReason_;
  std::size_t errorLine_ = 0;
  std::size_t lines_ = 0;  // lines handed out so far
};

// Reads a whole regular file of at most kMaxWholeFileSize bytes into `content`; false with an
// errno-style `error` and its reason in `text` on failure (ENOMEM when memory runs out, EFBIG
// for a larger file).
bool ReadWholeFile(const char* path, std::string& content, int& error, std::string& text);

// A file error as a refusal of the file (kMemory for ENOMEM, else kFile).
ReadRefusal FileRefusal(int error, std::string text, std::size_t line = 0);

// The system's text for an error code.
std::string SystemErrorText(int error);

}  // namespace zeldra::params_detail
