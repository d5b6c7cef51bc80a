#pragma once

// A private folder per test, removed with everything in it at the end, and small whole-file
// helpers for what the tests write and read back.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_test {

class TempFolder {
 public:
  TempFolder();  // a fresh folder below the system's temporary folder, mode 0700
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The absolute folder with a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path of `name` inside the folder (not created).
  std::string File(const std::string& name) const { return path_ + name; }
  // The sub-folder `sub` with a trailing '/', created with its parents.
  std::string MakeFolder(const std::string& sub) const;

  // Writes `content` to `name` (parent folders created); returns the path.
  std::string Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers on absolute paths. WriteFile creates the parent folders; ReadFile returns
// "" for a missing file.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
// The same for bytes.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// The build tree (TARVO_BUILD_DIR, set by tarvo_add_test; "." without it), with a trailing '/'.
std::string BuildDir();
// A program of the build tree: BuildDir() + "bin/" + name.
std::string BuiltProgram(const std::string& name);
// The source tree (TARVO_SOURCE_DIR), with a trailing '/'.
std::string SourceDir();

}  // namespace tarvo_test
