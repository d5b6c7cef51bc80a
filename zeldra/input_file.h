#pragma once

// The one way every part of the suite opens a file a user names for reading (the counterpart
// of the replacing writer in replace_file.h): only a regular file of a bounded size is read.
// A folder, a pipe, a device or a socket is refused before it is opened, so a reader never
// waits for a pipe's writer nor reads a device without end; a file larger than the bound of
// its kind is refused before its first byte. A link is followed to the file it names and that
// file's kind counts.

#include <sys/types.h>

#include <cstdint>
#include <string>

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
