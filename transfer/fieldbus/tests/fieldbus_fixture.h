/*
 * Gives the tests a notice collector, a scratch folder that lives as long as its object, and
 * helpers that read and write whole files in binary mode, so line ends stay as they are.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zeldra/notice.h"

namespace fieldbus_test {

// Collects the notices of the code under test.
class NoticeCollector : public zeldra::INoticeSink {
 public:
  // The sink is global, and the destructor sets it to null instead of restoring an earlier one, so
  // collectors must not be nested.
  NoticeCollector() { zeldra::SetNoticeSink(this); }
  ~NoticeCollector() override { zeldra::SetNoticeSink(nullptr); }
  void Notice(const std::string& text, zeldra::NoticeSeverity) override { texts.push_back(text); }
  zeldra::NoticeAnswer Ask(const std::string&, zeldra::NoticeButtons b) override {
    return zeldra::SafeAnswer(b);
  }
  std::vector<std::string> texts;
};

// A private folder per test.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep parallel runs apart. current_test_info is null outside a
    // running test, so create this object inside one.
    path_ =
        std::filesystem::temp_directory_path() / ("fieldbus_" + std::to_string(::getpid()) + "_" +
                                                  info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string SourceDir() {
  const char* s = std::getenv("TARVO_SOURCE_DIR");
  return s != nullptr ? s : ".";
}

inline std::string DataFile(const std::string& name) {
  return SourceDir() + "/transfer/fieldbus/tests/data/" + name;
}

}  // namespace fieldbus_test
