#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// The one way every part of the suite writes a file it produces: the data go to a new
// temporary file in the target's own folder (created exclusively, never through a link), are
// flushed to the disk and the temporary file is renamed over the target. Readers see the old
// file or the complete new one, never a part; a failed write leaves the old file as it was.
// A symbolic link at the target path is replaced by the file, not followed. The new file keeps
// the mode of the file it replaces, else gets the mode a plain create would give it.
class ZELDRA_EXPORT CReplacingFile {
 public:
  CReplacingFile() = default;
  ~CReplacingFile();
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  // Creates the temporary file beside `path`. Refuses a target that exists and is not a
  // regular file or a link (a folder, a pipe, a device), and one that is one of `inputs` (see
  // CheckOutputFile). False with the reason in Error().
  bool Open(const std::string& path, const std::vector<std::string>& inputs = {});
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes, closes and renames the temporary file over the target. False (the target left
  // untouched, the temporary file removed) on any failure of this or an earlier call.
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  const std::string& TargetPath() const { return target_; }

 private:
  void Fail(const std::string& what, int err);

  int fd_ = -1;
  bool failed_ = false;
  std::string target_;
  std::string temporary_;
  std::string error_;
};

// Whether `path` may be written as the output of a job that reads `inputs`: it is no folder,
// pipe, device or socket, and not the same file (device and inode, whatever the spelling or
// link) as one of the inputs. A path that does not exist yet names none. False with the reason
// ("cannot write PATH: is a directory", "the output PATH is the input file IN; nothing
// written") in `*error`.
ZELDRA_EXPORT bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                                   std::string* error = nullptr);

// Whether CReplacingFile could write `path`: it passes CheckOutputFile (with no inputs) and a
// file can be created in its folder. Only a probe in the folder is opened, never `path`.
ZELDRA_EXPORT bool OutputWritable(const std::string& path);

// Writes `content` to `path` through CReplacingFile. False with the reason in `*error`.
ZELDRA_EXPORT bool WriteFileReplacing(const std::string& path, std::string_view content,
                                      std::string* error = nullptr);

// Whether a file could be created in `folder` (or `folder` itself written): creates and
// removes an exclusive probe file, never opens or truncates an existing one.
ZELDRA_EXPORT bool FolderWritable(const std::string& folder);

}  // namespace zeldra
