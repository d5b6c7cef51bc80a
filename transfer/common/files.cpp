#include "transfer/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "zeldra/input_file.h"

namespace fs = std::filesystem;

namespace transfer {

std::string ToNativeSeparators(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string ExecutableFolder() {
  std::error_code ec;
  // The error code overload keeps a missing or unreadable /proc from throwing; the caller then
  // gets "./".
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

namespace {

// Opens for reading without waiting on a pipe or a device; -1 when it cannot be opened.
int OpenForReading(const std::string& nativePath) {
  if (nativePath.empty()) return -1;
  // Without O_NONBLOCK, opening a pipe that has no writer would block. O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of
  // programs started later.
  return ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Whether the file opened for reading has a type `accept` takes.
template <typename Accept>
bool OpenedAs(const std::string& nativePath, Accept accept) {
  const int fd = OpenForReading(nativePath);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && accept(st.st_mode);
  ::close(fd);
  return ok;
}

}  // namespace

bool CanOpenFile(const std::string& nativePath) {
  // Opening a folder read-only succeeds on Linux, so folders have to be ruled out by type.
  return OpenedAs(nativePath, [](mode_t m) { return !S_ISDIR(m); });
}

bool IsReadableRegularFile(const std::string& nativePath) {
  zeldra::CInputFile file;
  return file.Open(nativePath, std::numeric_limits<uint64_t>::max());
}

bool FolderExists(const std::string& nativePath) {
  if (nativePath.empty()) return false;
  struct stat st {};
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& nativePath) {
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone still exists here, while
  // FolderExists follows links.
  return !nativePath.empty() && ::lstat(nativePath.c_str(), &st) == 0;
}

bool FolderOpenToOthers(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Mode 0757 gives true through the write bit for others; 01777 gives false because the sticky
  // bit stops users from removing each other's entries.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

ReadResult ReadWholeFile(const std::string& nativePath, size_t limit) {
  ReadResult r;
  zeldra::CInputFile file;
  if (!file.Open(nativePath, static_cast<uint64_t>(limit)) || !file.ReadAll(r.text)) {
    r.text.clear();
    r.tooLarge = file.ErrorCode() == EFBIG;
    return r;
  }
  r.ok = true;
  return r;
}

namespace {

// A folder that only its owner reaches: a real folder (opened without following a link),
// owned by `uid`, no access for group or others; with `ownerOnly` false it need only be
// closed to writers other than the owner.
Result IsPrivateFolder(const std::string& folder, uid_t uid, bool ownerOnly) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return Result::Failure(error == ENOTDIR || error == ELOOP
                               ? "The temporary folder " + folder + " is not a folder."
                               : "Cannot examine the temporary folder " + folder + ": " +
                                     std::strerror(error));
  }
  ::close(fd);
  if (st.st_uid != uid) {
    return Result::Failure("The temporary folder " + folder + " belongs to another user.");
  }
  if ((st.st_mode & (ownerOnly ? 077 : 022)) != 0) {
    return Result::Failure("The temporary folder " + folder + " is open to other users.");
  }
  return Result::Success();
}

std::optional<std::string> Env(const GetEnvFunction& getEnv, const std::string& name) {
  // Calling an empty std::function would throw, so it is treated as an environment without
  // variables.
  if (!getEnv) return std::nullopt;
  return getEnv(name);
}

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

TempFolderResult PrivateTempFolder(const GetEnvFunction& getEnv) {
  const uid_t uid = ::geteuid();
  if (auto run = Env(getEnv, "XDG_RUNTIME_DIR"); run && !run->empty() && run->front() == '/') {
    const std::string folder = WithoutTrailingSlashes(*run);
    if (IsPrivateFolder(folder, uid, false)) return TempFolderResult::Success(folder + "/");
  }
  std::string base = "/tmp";
  if (auto tmp = Env(getEnv, "TMPDIR"); tmp && !tmp->empty()) base = *tmp;
  base = WithoutTrailingSlashes(base);
  // In a folder others may write without the sticky bit, they could swap ours.
  if (FolderOpenToOthers(base)) {
    return TempFolderResult::Failure("The temporary folder " + base + " is open to other users.");
  }
  const std::string folder = base + "/transfer-" + std::to_string(uid);
  // mkdir never follows a link at the name; what is there is examined without following one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return TempFolderResult::Failure("Cannot create the temporary folder " + folder + ": " +
                                     std::strerror(errno));
  }
  if (Result checked = IsPrivateFolder(folder, uid, true); !checked) {
    return TempFolderResult::Failure(std::move(checked));
  }
  return TempFolderResult::Success(folder + "/");
}

}  // namespace transfer
