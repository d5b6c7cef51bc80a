#include "transfer/tools/link_list.h"

#include <algorithm>
#include <cstdio>

#include "transfer/common/text_file.h"

namespace transfer {
namespace {

constexpr size_t npos = std::string_view::npos;
// Names must be shorter than this (as device names of a transfer list).
constexpr size_t kNameLimit = 256;

// The next "<TAG>...</TAG>" pair of one kind for the row at `from`. A pair taken by a row is
// behind every later search of its kind, and a search that found no pair ends that kind, so
// the whole file is searched once per kind and every byte lands in one cell of a kind at most.
class PairCursor {
 public:
  PairCursor(std::string_view text, std::string_view open, std::string_view close)
      : text_(text), open_(open), close_(close) {}
  std::string Take(size_t from) {
    if (done_) return {};
    const size_t start = text_.find(open_, std::max(from, floor_));
    const size_t end = start == npos ? npos : text_.find(close_, start + open_.size());
    if (end == npos) {
      done_ = true;
      return {};
    }
    floor_ = end + close_.size();
    return std::string(text_.substr(start + open_.size(), end - start - open_.size()));
  }

 private:
  std::string_view text_;
  std::string_view open_;
  std::string_view close_;
  size_t floor_ = 0;
  bool done_ = false;
};

// Why a cell cannot be taken, or empty.
std::string RefusedCell(int row, const char* label, const std::string& value, bool limited) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char text[96];
      std::snprintf(text, sizeof text,
                    "link list row %d: the %s holds a control character (0x%02X)", row, label,
                    byte);
      return text;
    }
  }
  if (limited && value.size() >= kNameLimit) {
    char text[96];
    std::snprintf(text, sizeof text, "link list row %d: the %s has 256 characters or more", row,
                  label);
    return text;
  }
  return {};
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

int ParseLinkList(std::string_view text, LinkListRows& rows, std::string& message) {
  rows.clear();
  size_t pos = text.find("<LINKLIST>");
  if (pos == npos) return 0;
  static constexpr std::string_view kSel = " sel=\"";
  PairCursor names(text, "<NAME>", "</NAME>");
  PairCursor infos(text, "<INFO>", "</INFO>");
  size_t sel = 0;  // the last " sel=" found; rows before it share it
  bool noSel = false;
  for (int item = 0;; ++item) {
    const size_t row = text.find("<ROW", pos);
    if (row == npos) break;
    pos = row + 4;
    if (!noSel && (item == 0 || sel < pos)) {
      sel = text.find(kSel, pos);
      noSel = sel == npos;
    }
    bool checked = false;
    if (!noSel) {
      if (sel + kSel.size() >= text.size()) break;
      checked = text[sel + kSel.size()] != '0';
    }
    CDialogListenAuswahl::CZeilenDaten r;
    r.cells = {names.Take(pos), infos.Take(pos)};
    r.itemData = item;
    r.checked = checked;
    message = RefusedCell(item + 1, "name", r.cells[0], true);
    if (message.empty()) message = RefusedCell(item + 1, "info", r.cells[1], false);
    if (!message.empty()) {
      rows.clear();
      return -1;
    }
    rows.push_back(std::move(r));
  }
  return 0;
}

int WriteLinkList(const std::string& path, const LinkListRows& rows) {
  return WriteTextFile(path, ComposeLinkList(rows));
}

int ReadLinkList(const std::string& path, LinkListRows& rows, std::string& message) {
  std::string text;
  const int result = ReadTextFile(path, text, message, zeldra::InputKind::kLinkList);
  if (result != 0) return result;
  LinkListRows read;
  if (ParseLinkList(text, read, message) != 0) return -1;
  rows = std::move(read);
  return 0;
}

}  // namespace transfer
