/*
 * Replaces a file as a whole: the new content goes into a temporary file beside the target, which
 * takes the target's name by rename, so the old content stays in place until then. Open refuses
 * unfit targets and creates the temporary, Write appends to it, and Commit sets the mode, syncs
 * and renames. The first error is kept, and after it Write refuses and Commit only cleans up.
 * Abandon, run by the destructor and by each Open, removes what was not committed.
 */
#include "zeldra/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "zeldra/input_file.h"

namespace zeldra {

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "d/a.txt" gives "d".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file with a random name in `folder`: exclusive, no link followed, readable
// and writable by the owner only until its final mode is set.
int CreateExclusive(const std::string& folder, const std::string& base, std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    // The - 1 leaves out the terminating NUL of the alphabet.
    for (int i = 0; i < 8; ++i) suffix += kAlphabet[random() % (sizeof kAlphabet - 1)];
    name = folder + "/." + base + "." + suffix + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already in use is worth another try; other errors go back to the caller in
    // errno.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
mode_t CreateMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

CReplacingFile::~CReplacingFile() { Abandon(); }

void CReplacingFile::Fail(const std::string& what, int err) {
  failed_ = true;
  if (error_.empty()) error_ = what + ": " + std::strerror(err);
}

bool CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs,
                     std::string* error) {
  const auto refuse = [&](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return refuse("cannot write " + path + ": " + FileKindText(st.st_mode));
  }
  // stat follows links, and device and inode identify the file itself, so an input is recognised
  // behind a link or a second name too.
  struct stat out {};
  if (::stat(path.c_str(), &out) != 0) return true;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      return refuse("the output " + path + " is the input file " + input + "; nothing written");
    }
  }
  return true;
}

bool CReplacingFile::Open(const std::string& path, const std::vector<std::string>& inputs) {
  Abandon();
  failed_ = false;
  error_.clear();
  target_ = path;
  if (path.empty() || path.back() == '/') {
    failed_ = true;
    error_ = "no file name: \"" + path + "\"";
    return false;
  }
  if (!CheckOutputFile(path, inputs, &error_)) {
    failed_ = true;
    return false;
  }
  // The temporary shares the target's folder because rename cannot cross file systems.
  fd_ = CreateExclusive(FolderOf(path), BaseOf(path), temporary_);
  if (fd_ < 0) {
    Fail("cannot create a file in " + FolderOf(path), errno);
    temporary_.clear();
    return false;
  }
  return true;
}

bool CReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked for, so the rest is sent in further rounds.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + target_, errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CReplacingFile::Commit() {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "no file open";
    return false;
  }
  struct stat old {};
  // A regular file keeps its mode; a link or a new name gets the mode of a plain create.
  const mode_t mode = (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
                          ? (old.st_mode & 07777)
                          : CreateMode();
  if (!failed_ && ::fchmod(fd_, mode) != 0) Fail("cannot set the mode of " + target_, errno);
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!failed_ && ::fsync(fd_) != 0) Fail("cannot write " + target_, errno);
  // Runs after a failure too, so the descriptor is released on each path.
  if (::close(fd_) != 0 && !failed_) Fail("cannot write " + target_, errno);
  fd_ = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail("cannot replace " + target_, errno);
  }
  if (failed_) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void CReplacingFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool WriteFileReplacing(const std::string& path, std::string_view content, std::string* error) {
  CReplacingFile file;
  // A step that fails skips the rest, and the destructor removes the temporary.
  const bool ok = file.Open(path) && file.Write(content) && file.Commit();
  if (!ok && error != nullptr) *error = file.Error();
  return ok;
}

bool OutputWritable(const std::string& path) {
  return !path.empty() && path.back() != '/' && CheckOutputFile(path, {}) &&
         FolderWritable(FolderOf(path));
}

// Creates and removes a real file, so a read-only file system is noticed as well as missing
// permissions.
bool FolderWritable(const std::string& folder) {
  std::string name;
  const int fd = CreateExclusive(folder.empty() ? "." : folder, "probe", name);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

}  // namespace zeldra
