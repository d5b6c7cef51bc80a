#pragma once

// The files a user names on tarvoctl's command line: inputs must be regular files of a bounded
// size (a folder, a pipe or a device is refused before anything is read from it), and an output
// must not name one of the inputs. Device texts shown on a terminal keep it in its state.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvoctl {

inline constexpr uint64_t kInputLimit = uint64_t{256} << 20;  // bytes of any input file

// Whether `name` is a regular file of at most `limit` bytes; false after printing the reason
// ("is a directory", "is a pipe", "is larger than ...") on standard error.
bool CheckInputFile(const std::string& name, uint64_t limit = kInputLimit);

// Reads the regular file `name` of at most `limit` bytes; false after printing the reason.
bool ReadInputFile(const std::string& name, std::vector<uint8_t>& bytes,
                   uint64_t limit = kInputLimit);

// False after printing the reason when `output` names the same file as one of `inputs` (the
// same device and inode, whatever the spelling or link); a missing output names none.
bool CheckOutputFile(const std::string& output, const std::vector<std::string>& inputs);

// `text` as it may go to a terminal: control characters (below 0x20 except TAB, 0x7F to 0x9F)
// are shown as \xHH, so a device text cannot move the cursor, clear or retitle the terminal.
std::string TerminalText(std::string_view text);

}  // namespace tarvoctl
