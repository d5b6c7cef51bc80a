#pragma once

// A private folder per test and an environment that points into it, so no test touches the
// user's home or the real program folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "transfer/settings/global_settings.h"

namespace settings_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "settings_test.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute folder with a trailing '/'.
  std::string Folder(const std::string& sub = {}) const {
    std::string f = (fs::path(path_) / sub).string();
    if (f.back() != '/') f += '/';
    return f;
  }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }
  std::string MakeFolder(const std::string& sub) const {
    fs::create_directories(fs::path(path_) / sub);
    return Folder(sub);
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// An environment with the program folder `programFolder`, the given variables and no change of
// the current directory.
inline SettingsEnvironment TestEnv(const std::string& programFolder,
                                   std::map<std::string, std::string> vars = {}) {
  SettingsEnvironment env;
  env.programFolder = programFolder;
  env.getEnv = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

// Text with "\n" line ends turned into "\r\n".
inline std::string CrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("TARVO_SETTINGS_FIXTURES");
  return std::string(dir != nullptr ? dir : "fixtures") + "/" + name;
}

}  // namespace settings_test
