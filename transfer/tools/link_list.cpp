#include "transfer/tools/link_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "transfer/common/file_writer.h"

namespace transfer {
namespace {

// A link list larger than this is refused as unreadable.
constexpr std::streamoff kMaxTextFileSize = 64LL * 1024 * 1024;

std::string Between(std::string_view text, size_t from, std::string_view open,
                    std::string_view close) {
  const size_t start = text.find(open, from);
  if (start == std::string_view::npos) return {};
  const size_t begin = start + open.size();
  const size_t end = text.find(close, begin);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(begin, end - begin));
}

int ReadTextFile(const std::string& path, std::string& text, std::string& message) {
  text.clear();
  message.clear();
  if (path.empty()) return -1;
  auto fileError = [&](int code) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "File error (code=%d) !\r\n", code);
    message = buffer + path;
    return -1;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fileError(errno);
  if (!S_ISREG(st.st_mode)) return fileError(EISDIR);
  if (st.st_size > kMaxTextFileSize) {
    message = "Memory error !\r\n" + path;
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fileError(errno);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
    text += "\r\n";
  }
  if (in.bad()) return fileError(EIO);
  return 0;
}

int WriteTextFile(const std::string& path, const std::string& text) {
  if (path.empty() || text.empty()) return 1;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return WriteFileReplacing(path, out) ? 0 : -1;
}

}  // namespace

LinkListTextFiles DefaultLinkListTextFiles() { return {ReadTextFile, WriteTextFile}; }

std::string ComposeLinkList(const LinkListRows& rows) {
  std::string text = "<LINKLIST>\r\n";
  for (const auto& row : rows) {
    text += row.checked ? " <ROW sel=\"1\" >\r\n" : " <ROW sel=\"0\" >\r\n";
    text += "  <NAME>" + (row.cells.empty() ? std::string() : row.cells[0]) + "</NAME>\r\n";
    if (row.cells.size() >= 2) text += "  <INFO>" + row.cells[1] + "</INFO>\r\n";
    text += " </ROW>\r\n";
  }
  text += "</LINKLIST>";
  return text;
}

LinkListRows ParseLinkList(std::string_view text) {
  LinkListRows rows;
  size_t pos = text.find("<LINKLIST>");
  if (pos == std::string_view::npos) return rows;
  static constexpr std::string_view kSel = " sel=\"";
  for (int item = 0;; ++item) {
    const size_t row = text.find("<ROW", pos);
    if (row == std::string_view::npos) break;
    pos = row + 4;
    bool checked = false;
    if (const size_t sel = text.find(kSel, pos); sel != std::string_view::npos) {
      if (sel + kSel.size() >= text.size()) break;
      checked = text[sel + kSel.size()] != '0';
    }
    CDialogListenAuswahl::CZeilenDaten r;
    r.cells = {Between(text, pos, "<NAME>", "</NAME>"), Between(text, pos, "<INFO>", "</INFO>")};
    r.itemData = item;
    r.checked = checked;
    rows.push_back(std::move(r));
  }
  return rows;
}

int WriteLinkList(const std::string& path, const LinkListRows& rows,
                  const LinkListTextFiles& files) {
  return files.write(path, ComposeLinkList(rows));
}

int ReadLinkList(const std::string& path, LinkListRows& rows, std::string& message,
                 const LinkListTextFiles& files) {
  std::string text;
  const int result = files.read(path, text, message);
  if (result != 0) return result;
  rows = ParseLinkList(text);
  return 0;
}

}  // namespace transfer
