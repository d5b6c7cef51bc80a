/*
 * Converts text files between their bytes on disk and lines that end in CR LF. Reading splits at
 * LF and joins again in memory; writing normalises the line ends first and then replaces the file
 * in one go. Failures come back as result codes with a text.
 */
#include "transfer/common/text_file.h"

#include <cstdio>
#include <new>

#include "transfer/common/file_writer.h"

namespace transfer {

std::string JoinLinesCrLf(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16 + 2);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    size_t stop = end;
    // Only a CR right before an LF belongs to the line end; one at the end of an unfinished last
    // line stays part of the text.
    if (!last && stop > start && bytes[stop - 1] == '\r') --stop;
    text.append(bytes, start, stop - start);
    text += "\r\n";
    // After an unfinished last line this passes the size and ends the loop: "a\nb" gives
    // "a\r\nb\r\n", empty input stays empty.
    start = end + 1;
  }
  return text;
}

int ReadTextFile(const std::string& path, std::string& text, std::string& message,
                 zeldra::InputKind kind) {
  text.clear();
  message.clear();
  if (path.empty()) return kTextFileError;
  std::string bytes;
  try {
    zeldra::CInputFile file;
    if (!file.Open(path, kind) || !file.ReadAll(bytes)) {
      char head[64];
      std::snprintf(head, sizeof head, "File error (code=%d) !\r\n", file.ErrorCode());
      message = std::string(head) + path + ": " + file.Reason();
      return kTextFileError;
    }
    text = JoinLinesCrLf(bytes);
  } catch (const std::bad_alloc&) {
    text.clear();
    message = "Memory error !\r\n" + path;
    return kTextFileError;
  }
  return kTextFileOk;
}

int WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  if (path.empty() || text.empty()) return kTextFileNothingToWrite;
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return WriteFileReplacing(path, bytes, error) ? kTextFileOk : kTextFileError;
}

}  // namespace transfer
