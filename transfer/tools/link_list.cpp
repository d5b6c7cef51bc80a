#include "transfer/tools/link_list.h"

#include "transfer/transferlist/text_file.h"

namespace transfer {
namespace {

std::string Between(std::string_view text, size_t from, std::string_view open,
                    std::string_view close) {
  const size_t start = text.find(open, from);
  if (start == std::string_view::npos) return {};
  const size_t begin = start + open.size();
  const size_t end = text.find(close, begin);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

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

int WriteLinkList(const std::string& path, const LinkListRows& rows) {
  return WriteTextFile(path, ComposeLinkList(rows));
}

int ReadLinkList(const std::string& path, LinkListRows& rows, std::string& message) {
  std::string text;
  const int result = ReadTextFile(path, text, message, zeldra::InputKind::kLinkList);
  if (result != 0) return result;
  rows = ParseLinkList(text);
  return 0;
}

}  // namespace transfer
