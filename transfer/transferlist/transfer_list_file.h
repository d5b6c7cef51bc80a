#pragma once

// Transfer list files (".lst"): XML-like text read and written by plain text search.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// One device of a list as the run reads it.
struct CDezodirez {
  int32_t index = 0;
  std::string name;
  std::string path;  // communication path
  std::string bootProject;
  std::string tpd;
  std::string tpx;
  std::string camFile;
  std::string camName;
  std::string fbcFile;
  std::string fbcOptions;
};

// Results of the reader.
inline constexpr int kListReadOk = 0;
inline constexpr int kListFileError = -1;
inline constexpr int kListNotAList = -2;
inline constexpr int kListUnknownVersion = -3;
// A device name or path of kListFieldLimit characters or more, or a value holding a NUL or
// another control character; the message names the entry, its line and the field.
inline constexpr int kListRefusedValue = -4;

// Results of the writer (besides those of WriteTextFile).
inline constexpr int kListNameHasQuote = -1;
inline constexpr int kListPathHasQuote = -2;
inline constexpr int kListNameTooLong = -3;
inline constexpr int kListPathTooLong = -4;
// Names and paths must be shorter than this.
inline constexpr size_t kListFieldLimit = 256;

// The editor's form of a row (CDialog05::CZeilenDaten): device name, boot project file, TPD
// file, communication path, TPX file and, when the list had a cam set, the cam file and the
// cam name. `fbcElement` keeps the fieldbus element text as read ("<Fbc ...>...</Fbc>"), so
// that saving writes it back.
struct CZeilenDaten {
  enum Field { kName = 0, kBootProject, kTpd, kPath, kTpx, kCamFile, kCamName };
  std::vector<std::string> text = std::vector<std::string>(5);
  std::string fbcElement;

  const std::string& At(int field) const;
  void Set(int field, const std::string& value);
  bool HasCam() const { return text.size() > kCamFile && !text[kCamFile].empty(); }
};

// The rows of a list text, for a run, read in one pass. Returns 0, -2, -3 or -4 (no rows then)
// with `message` set as the reader reports it ("%u device entries found", "no valid entries
// found in transfer list", "not a transfer list file", "unknown version of transfer list file",
// or which value of which entry was refused). Device blocks do not overlap: the search for the
// next "<Device name=" starts behind the "</Device>" of the block before.
int ParseTransferList(std::string_view text, std::vector<CDezodirez>& rows, std::string& message);
// The same for the editor: no fieldbus values, the fieldbus element kept as text;
// `minorVersion` (when given) gets the header's second number, which the editor writes back.
int ParseTransferListForEditor(std::string_view text, std::vector<CZeilenDaten>& rows,
                               std::string& message, unsigned* minorVersion = nullptr);

// Reads a list file (ReadTextFile) and parses it. A file error gives -1 and the reader's
// message; an empty path -1 and no message.
int ReadTransferList(const std::string& path, std::vector<CDezodirez>& rows, std::string& message);
int ReadTransferListForEditor(const std::string& path, std::vector<CZeilenDaten>& rows,
                              std::string& message, unsigned* minorVersion = nullptr);

// The list text of `rows` (LF line ends) under the header "<TransferList ver="1.MINOR">", or a
// negative writer result (-1 to -4).
int ComposeTransferList(const std::vector<CZeilenDaten>& rows, std::string& text,
                        unsigned minorVersion = 0);
// Composes and writes the list: 0, -1 to -4 (nothing written), 1 for an empty path, -1 for a
// file error.
int WriteTransferList(const std::string& path, const std::vector<CZeilenDaten>& rows,
                      std::string* error = nullptr, unsigned minorVersion = 0);

}  // namespace transfer
