#pragma once

// File-system tests and reads on native paths ('/' separators), shared by the settings, the
// pages and tarvoctl. Every open is non-blocking and never follows a pipe or device into a
// wait; reads take regular files only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/common/result.h"

namespace transfer {

// True for '\' and '/', the separators the program's stored paths may carry.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Text with every '\' turned into '/', the form the file system understands.
std::string ToNativeSeparators(std::string_view text);

// Folder of the running executable with a trailing '/', or "./" when unknown.
std::string ExecutableFolder();

bool CanOpenFile(const std::string& nativePath);  // opens for reading and is no folder
bool FolderExists(const std::string& nativePath);
bool PathExists(const std::string& nativePath);             // anything, a dangling link included
bool IsReadableRegularFile(const std::string& nativePath);  // opens for reading, regular file

// Whether other users may create or remove entries in `folder`: writable by group or others
// without the sticky bit. A file kept there can be swapped by them between two uses.
bool FolderOpenToOthers(const std::string& folder);

struct ReadResult {
  bool ok = false;
  bool tooLarge = false;  // the file is larger than the limit and was not read
  std::string text;
};

// The whole content of a regular file of at most `limit` bytes.
ReadResult ReadWholeFile(const std::string& nativePath, size_t limit = static_cast<size_t>(-1));

// The private temporary folder with a trailing '/', or why there is none.
using TempFolderResult = ResultOf<std::string>;

// Reads an environment variable; nullopt when unset.
using GetEnvFunction = std::function<std::optional<std::string>(const std::string& name)>;

// The one temporary folder private to the user: $XDG_RUNTIME_DIR when it is a real folder
// owned by the user that no one else may write, else "<$TMPDIR or /tmp>/transfer-<uid>/",
// created with mode 0700 and checked (without following a link) to be a real folder owned by
// the user with no access for others, in a base folder others cannot write (or sticky). A
// folder that fails the checks is refused with the reason in `error`: nothing is to be written
// below it. An empty `getEnv` reads no variables.
TempFolderResult PrivateTempFolder(const GetEnvFunction& getEnv);

}  // namespace transfer
