// The machine side of the settings: program folder, environment, private temporary folder,
// file and folder tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "transfer/settings/global_settings.h"
#include "transfer/settings/settings_text.h"

namespace fs = std::filesystem;

std::string ToNativeSeparators(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

SettingsEnvironment SettingsEnvironment::FromProcess() {
  SettingsEnvironment env;
  env.programFolder = ExecutableFolder();
  env.getEnv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  env.changeDirectory = [](const std::string& folder) {
    std::error_code ec;
    fs::current_path(folder, ec);
  };
  return env;
}

std::optional<std::string> SettingsEnvironment::Env(const std::string& name) const {
  if (!getEnv || name.empty()) return std::nullopt;
  return getEnv(name);
}

std::string SettingsEnvironment::ConfigFolder() const {
  std::string base;
  if (auto xdg = Env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = Env("HOME"); home && !home->empty()) {
    base = *home;
    if (base.back() != '/') base += '/';
    base += ".config";
  } else {
    return {};
  }
  if (base.back() != '/') base += '/';
  return base + "TarvoTransfer/";
}

namespace {

// A folder that only its owner reaches: a real folder (not a symlink), owned by `uid`, no
// access for group or others.
bool IsPrivateFolder(const std::string& folder, uid_t uid, std::string& why) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    why = "Cannot examine the temporary folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "The temporary folder " + folder + " is not a folder.";
    return false;
  }
  if (st.st_uid != uid) {
    why = "The temporary folder " + folder + " belongs to another user.";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    why = "The temporary folder " + folder + " is open to other users.";
    return false;
  }
  return true;
}

}  // namespace

TempFolderResult PrivateTempFolder(const SettingsEnvironment& env) {
  TempFolderResult r;
  const uid_t uid = ::geteuid();
  if (auto run = env.Env("XDG_RUNTIME_DIR"); run && !run->empty() && run->front() == '/') {
    std::string folder = *run;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
      r.ok = true;
      r.folder = folder + "/";
      return r;
    }
  }
  std::string base = "/tmp";
  if (auto tmp = env.Env("TMPDIR"); tmp && !tmp->empty()) base = *tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/transfer-" + std::to_string(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    r.error = "Cannot create the temporary folder " + folder + ": " + std::strerror(errno);
    return r;
  }
  if (!IsPrivateFolder(folder, uid, r.error)) return r;
  r.ok = true;
  r.folder = folder + "/";
  return r;
}

bool IsWritableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::string probe = folder;
  if (!IsPathSeparator(probe.back())) probe += '/';
  probe += "ttt.txt";
  // Non-blocking, so a pipe of that name cannot stall the start (it fails without a reader).
  int fd = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) return false;
  fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

namespace settings_text {

bool CanOpenFile(const std::string& nativePath) {
  if (nativePath.empty()) return false;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

bool FolderExists(const std::string& nativePath) {
  if (nativePath.empty()) return false;
  struct stat st {};
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& nativePath) {
  struct stat st {};
  return !nativePath.empty() && ::lstat(nativePath.c_str(), &st) == 0;
}

bool IsReadableRegularFile(const std::string& nativePath) {
  if (nativePath.empty()) return false;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok;
}

ReadResult ReadWholeFile(const std::string& nativePath) {
  ReadResult r;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return r;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      r.text.clear();
      return r;
    }
    if (n == 0) break;
    r.text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  r.ok = true;
  return r;
}

bool WriteFileReplacing(const std::string& linkOrPath, const std::string& content) {
  if (linkOrPath.empty() || linkOrPath.back() == '/') return false;
  std::string nativePath = linkOrPath;
  std::error_code ec;
  if (fs::is_symlink(linkOrPath, ec)) {
    const fs::path target = fs::canonical(linkOrPath, ec);
    if (ec) return false;
    nativePath = target.string();
  }
  std::string tmp = nativePath + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // The new file takes the old file's mode, else the mode a plain create would give it.
  struct stat old {};
  mode_t mode;
  if (::stat(nativePath.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), nativePath.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace settings_text
