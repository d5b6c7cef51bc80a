#include "input_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "error_record.h"
#include "zeldra/replace_file.h"

namespace tarvoctl {
namespace {

bool Refuse(const std::string& reason) {
  std::fprintf(stderr, "tarvoctl: %s\n", TerminalText(reason).c_str());
  RecordError(1, reason);
  return false;
}

}  // namespace

bool CheckInputFile(const std::string& name, InputKind kind) {
  std::string error;
  return zeldra::CheckInputFile(name, kind, &error) || Refuse(error);
}

bool ReadInputFile(const std::string& name, std::vector<uint8_t>& bytes, InputKind kind) {
  bytes.clear();
  std::string content;
  std::string error;
  if (!zeldra::ReadInputFile(name, kind, content, &error)) return Refuse(error);
  bytes.assign(content.begin(), content.end());
  return true;
}

bool CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs) {
  std::string error;
  return zeldra::CheckOutputFile(output, inputs, &error) || Refuse(error);
}

bool CheckFiles(const std::vector<Input>& inputs, const std::vector<std::string>& outputs) {
  std::vector<std::string> names;
  for (const Input& input : inputs) {
    struct stat st {};
    // A missing file is left to the command's own reader and its message.
    if (::stat(input.name.c_str(), &st) != 0 && errno == ENOENT) continue;
    if (!tarvoctl::CheckInputFile(input.name, input.kind)) return false;
    names.push_back(input.name);
  }
  for (const std::string& output : outputs) {
    if (!tarvoctl::CheckOutputFile(output, names)) return false;
  }
  return true;
}

}  // namespace tarvoctl
