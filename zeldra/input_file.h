#pragma once

// The one way every part of the suite opens a file a user names for reading (the counterpart
// of the replacing writer in replace_file.h): only a regular file of a bounded size is read.
// A folder, a pipe, a device or a socket is refused before it is opened, so a reader never
// waits for a pipe's writer nor reads a device without end; a file larger than the bound of
// its kind is refused before its first byte. A link is followed to the file it names and that
// file's kind counts.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// What a file is read as; each kind has its size bound in one table (InputLimit).
enum class InputKind {
  kAny,            // a file of no kind below
  kSettings,       // TarvoTransfer.ini, .set, a tool's settings
  kDefinition,     // TPX parameter definitions
  kParameterData,  // TPD parameter data, TPT parameter texts
  kBootProject,    // boot project, flash file
  kRetainData,     // retain memory file
  kMasterObjects,  // .ecm, .ect, the XML download list
  kCamData,        // KBIN cam file
  kCanOpen,        // .cos CANopen settings
  kMemoryImage,    // MCP memory image
  kTransferList,   // .lst
  kWatchList,      // .wlf
  kLinkList,       // .lls
  kCamSet,         // the cam viewer's cam data set
  kText,           // error lists, description texts and other small texts
};

// The largest file of `kind`, in bytes.
ZELDRA_EXPORT uint64_t InputLimit(InputKind kind);

// What a file of `mode` is, as a refusal says it: "is a directory", "is a pipe", "is a
// character device" ...
ZELDRA_EXPORT const char* FileKindText(mode_t mode);

// The bytes of a file read whole (CInputFile::ReadAll) in one piece of memory of their own,
// taken from the system ready to be written (not first cleared byte by byte): for a file that
// is held as it is, such as one sent on a connection.
class ZELDRA_EXPORT CFileBytes {
 public:
  CFileBytes() = default;
  ~CFileBytes();
  CFileBytes(CFileBytes&& other) noexcept;
  CFileBytes& operator=(CFileBytes&& other) noexcept;
  CFileBytes(const CFileBytes&) = delete;
  CFileBytes& operator=(const CFileBytes&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view View() const { return {data_, size_}; }

 private:
  friend class CInputFile;
  // Room for `capacity` bytes, keeping those held; false when the memory is not to be had.
  // `populate`: its pages made at once (for bytes read in order by one reader).
  bool Reserve(std::size_t capacity, bool populate = true);
  void Release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class ZELDRA_EXPORT CInputFile {
 public:
  CInputFile() = default;
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // Opens `path` when it is a regular file of at most InputLimit(kind) bytes. False with
  // Error() "cannot read PATH: REASON" and ErrorCode() errno-style: the system's code, EISDIR
  // for a folder, EINVAL for a pipe, device or socket, EFBIG for a file above the bound.
  bool Open(const std::string& path, InputKind kind) { return Open(path, InputLimit(kind)); }
  // The same with a bound of its own, for a reader whose format sets one.
  bool Open(const std::string& path, uint64_t limit);
  // Appends the rest of the file to `content`; false (Error() set) on a read error or when the
  // file has grown beyond its bound meanwhile.
  bool ReadAll(std::string& content);
  // Reads the rest of the file into `content` in place of what it held.
  bool ReadAll(CFileBytes& content);
  void Close();
  // Hands the open descriptor to the caller, who closes it; -1 when none is open.
  int Release();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Size of the opened file when it was opened.
  uint64_t Size() const { return size_; }
  const std::string& Error() const { return error_; }
  // The reason alone, without "cannot read PATH: ".
  const std::string& Reason() const { return reason_; }
  int ErrorCode() const { return code_; }

 private:
  bool Fail(int code, const std::string& reason);
  // Reads the rest of the file into the room `grow` gives (grow(n): room for n bytes in all,
  // its start; null when there is no memory) behind the `got` bytes held, of which those from
  // `start` on are the file's; `got` ends as the bytes held. 0, or the errno-style code of the
  // failure.
  template <typename Grow>
  int ReadInto(Grow&& grow, std::size_t start, std::size_t& got);
  // Reads the file's size in parts side by side into `content`: true when every part was read
  // whole (the file offset then stands behind them); false with `error` 0 when the file was
  // shorter (nothing kept), else with the failure's code.
  bool ReadSideBySide(CFileBytes& content, int& error);

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t limit_ = 0;
  std::string path_;
  std::string error_;
  std::string reason_;
  int code_ = 0;
};

// The whole content of the regular file `path` of at most InputLimit(kind) bytes. False with
// "cannot read PATH: REASON" in `*error`.
ZELDRA_EXPORT bool ReadInputFile(const std::string& path, InputKind kind, std::string& content,
                                 std::string* error = nullptr);

// Whether `path` opens as an input of `kind` (see CInputFile::Open); nothing is read.
ZELDRA_EXPORT bool CheckInputFile(const std::string& path, InputKind kind,
                                  std::string* error = nullptr);

}  // namespace zeldra
