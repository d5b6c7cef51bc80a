#pragma once

// The common text files of the program: transfer lists, their reports, link lists and watch
// lists are 8-bit text read by lines and written with CR LF line ends.

#include <string>

#include "zeldra/input_file.h"

namespace transfer {

inline constexpr int kTextFileOk = 0;
inline constexpr int kTextFileNothingToWrite = 1;  // empty path or empty text
inline constexpr int kTextFileError = -1;

// Reads the file line by line (LF or CR LF ends a line) and joins the lines with CR LF after
// every line. Returns 0, or -1 with an empty `message` for an empty path and with
// "File error (code=%d) !\r\n%s" (errno and its text with the path) when the file cannot be
// read (a folder, a pipe, a device or a file above the bound of `kind` included).
int ReadTextFile(const std::string& path, std::string& text, std::string& message,
                 zeldra::InputKind kind = zeldra::InputKind::kTransferList);

// The file content as ReadTextFile gives it, from bytes already in memory.
std::string JoinLinesCrLf(const std::string& bytes);

// Writes `text` with every CR dropped and every LF written as CR LF, replacing the file through
// a temporary file and a rename. Returns 0, 1 for an empty path or text (nothing written) or
// -1 when the file could not be written (reason in `*error`).
int WriteTextFile(const std::string& path, const std::string& text, std::string* error = nullptr);

}  // namespace transfer
