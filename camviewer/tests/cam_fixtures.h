// Temporary folders and cam files for the viewer's tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "camviewer/sample/cam_file_writer.h"

namespace camviewer::testing {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "camviewer-test-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cams 1, 2 and 3 of P = 2: points 10 and 11, 20 and 21, 30 and 31; offsets 0x100, 0x200, 0x300.
inline sample::CamFile ThreeSmallCams() {
  sample::CamFile f = sample::MakeCamFile({{10, 11}, {20, 21}, {30, 31}});
  f.cam_offsets = {0x100, 0x200, 0x300};
  return f;
}

}  // namespace camviewer::testing
