#include "test_support/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvo_test {

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "tarvo-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = tmpl + "/";
}

TempFolder::~TempFolder() {
  // Errors go into ec because a destructor must not throw.
  std::error_code ec;
  // Sub-folders a test made read-only are opened again so that everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // is_directory follows links, so without the second test a link's target outside the folder
    // would have its permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::string TempFolder::MakeFolder(const std::string& sub) const {
  fs::create_directories(path_ + sub);
  std::string folder = path_ + sub;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
  WriteFile(File(name), content);
  return File(name);
}

std::string TempFolder::Read(const std::string& name) const { return ReadFile(File(name)); }

bool TempFolder::Exists(const std::string& name) const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(File(name), ec));
}

void WriteFile(const std::string& path, const std::string& content) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return {text.begin(), text.end()};
}

namespace {
std::string FolderFromEnv(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, which also keeps back() below valid.
  std::string folder = v != nullptr && *v != '\0' ? v : ".";
  if (folder.back() != '/') folder += '/';
  return folder;
}
}  // namespace

std::string BuildDir() { return FolderFromEnv("TARVO_BUILD_DIR"); }
std::string BuiltProgram(const std::string& name) { return BuildDir() + "bin/" + name; }
std::string SourceDir() { return FolderFromEnv("TARVO_SOURCE_DIR"); }

}  // namespace tarvo_test
