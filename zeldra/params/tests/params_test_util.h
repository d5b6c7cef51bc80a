#pragma once

// Helpers of the parameter tests: a scratch folder in the build tree, files written into it,
// the committed fixtures, and a notice sink that keeps what the readers say.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zeldra/notice.h"

namespace params_test {

inline std::string ScratchDir(const std::string& name) {
  const char* build = std::getenv("TARVO_BUILD_DIR");
  std::filesystem::path dir = build ? std::filesystem::path(build) / "params-fixtures"
                                    : std::filesystem::temp_directory_path() / "params-fixtures";
  dir /= name + "-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  return dir.string();
}

inline std::string WriteFile(const std::string& dir, const std::string& name,
                             const std::string& content) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

inline std::string DataFile(const std::string& name) {
  const char* src = std::getenv("TARVO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/zeldra/params/tests/data/" + name;
}

class CapturingSink : public zeldra::INoticeSink {
 public:
  CapturingSink() { zeldra::SetNoticeSink(this); }
  ~CapturingSink() override { zeldra::SetNoticeSink(nullptr); }
  void Notice(const std::string& text, zeldra::NoticeSeverity) override { texts.push_back(text); }
  zeldra::NoticeAnswer Ask(const std::string&, zeldra::NoticeButtons) override {
    return zeldra::NoticeAnswer::Cancel;
  }
  std::vector<std::string> texts;
};

}  // namespace params_test
