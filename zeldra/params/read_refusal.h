#pragma once

#include <cstddef>
#include <string>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// Kinds of a reader's refusal of a file.
enum class ReadRefusalCode : int {
  kNone = 0,
  kFile = 1,         // the file could not be opened or read (`systemError` says why)
  kMemory = 2,       // memory ran out while the file was read
  kContent = 3,      // the content is not what the reader takes
  kUnspecified = 4,  // any other failure
};

// The text of a refusal code: "file error", "out of memory", "refused content", ...
ZELDRA_EXPORT const char* ReadRefusalCodeText(ReadRefusalCode code);

// Why the last read of a table or list refused its file, kept on the object beside the notice
// the reader shows, so every caller can tell the user. Empty (kNone) after a read that worked.
struct ZELDRA_EXPORT ReadRefusal {
  ReadRefusalCode code = ReadRefusalCode::kNone;
  int systemError = 0;   // errno-style cause of a file error; 0 for the others
  std::string text;      // the reason, without the line
  std::size_t line = 0;  // line of the file the reason is about (from 1); 0 for none

  bool Refused() const { return code != ReadRefusalCode::kNone; }
  // "line N: TEXT", or "TEXT" without a line.
  std::string Describe() const;
};

}  // namespace zeldra
