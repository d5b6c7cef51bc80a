#pragma once

// The files a user names on tarvoctl's command line: inputs must be regular files of the bound
// of their kind (a folder, a pipe or a device is refused before anything is read from it), and
// an output must not be a folder, a pipe or a device nor name one of the inputs. Every command
// checks its files before it touches a device. Device and file texts shown on a terminal keep
// it in its state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/common/text.h"
#include "zeldra/input_file.h"

namespace tarvoctl {

using transfer::TerminalLines;
using transfer::TerminalText;
using zeldra::InputKind;

// One input of a command and what it is read as.
struct Input {
  std::string name;
  InputKind kind = InputKind::kAny;
};

// Whether every input opens as a file of its kind and every output may be written; false
// after printing the first refusal. An input that does not exist passes: the command's own
// reader reports it as it always has. The refusal ("cannot read X: is a pipe", "the output X
// is the input file Y; nothing written") goes to standard error.
bool CheckFiles(const std::vector<Input>& inputs, const std::vector<std::string>& outputs = {});

// Whether `name` is a regular file within the bound of `kind`; false after printing the reason
// ("is a directory", "is a pipe", "is larger than ...") on standard error.
bool CheckInputFile(const std::string& name, InputKind kind = InputKind::kAny);

// Reads the regular file `name` within the bound of `kind`; false after printing the reason.
bool ReadInputFile(const std::string& name, std::vector<uint8_t>& bytes,
                   InputKind kind = InputKind::kAny);

// False after printing the reason when `output` is a folder, a pipe or a device or names the
// same file as one of `inputs` (the same device and inode, whatever the spelling or link); a
// missing output names none.
bool CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tarvoctl
