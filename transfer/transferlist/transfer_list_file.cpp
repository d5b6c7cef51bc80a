#include "transfer/transferlist/transfer_list_file.h"

#include <cstdio>

#include "transfer/common/text_file.h"

namespace transfer {
namespace {

constexpr std::string_view kHeader = "<TransferList ver=\"";
constexpr std::string_view kDeviceOpen = "<Device name=";
constexpr std::string_view kDeviceOpenQuote = "<Device name=\"";
constexpr std::string_view kDeviceClose = "</Device>";
constexpr size_t npos = std::string_view::npos;
constexpr const char* kLabelName = "the device name";
constexpr const char* kLabelPath = "the communication path";

// An unsigned decimal as scanf's "%u" reads it (white space, a sign, digits); false without a
// digit. Values beyond 32 bits saturate.
bool ScanUnsigned(std::string_view text, size_t& pos, uint32_t& value) {
  // The range from '\t' to '\r' covers tab, LF, vertical tab, form feed and CR.
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const size_t first = pos;
  uint64_t v = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + static_cast<uint64_t>(text[pos++] - '0');
    // Pinning the value just above 32 bits keeps a long run of digits from overflowing the 64-bit
    // sum, while the excess can still be seen after the loop.
    if (v > 0xFFFFFFFFu) v = 0x100000000u;
  }
  if (pos == first) return false;
  value = static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v);
  // Wraps as unsigned arithmetic does, so "-1" gives 4294967295.
  if (negative) value = 0u - value;
  return true;
}

// Checks the header; 0, -2 or -3 with the message. `minorVersion` gets the second number.
int CheckHeader(std::string_view text, std::string& message, unsigned* minorVersion = nullptr) {
  uint32_t major = 0;
  uint32_t minor = 0;
  size_t pos = kHeader.size();
  if (text.substr(0, kHeader.size()) != kHeader || !ScanUnsigned(text, pos, major) ||
      pos >= text.size() || text[pos++] != '.' || !ScanUnsigned(text, pos, minor)) {
    message = "not a transfer list file";
    return kListNotAList;
  }
  if (major != 1) {
    message = "unknown version of transfer list file";
    return kListUnknownVersion;
  }
  if (minorVersion != nullptr) *minorVersion = minor;
  return kListReadOk;
}

// The text between the first `open` in `block` and the first `close` after it; empty when
// either is missing.
std::string Between(std::string_view block, std::string_view open, std::string_view close) {
  const size_t a = block.find(open);
  if (a == npos) return {};
  // Searching from behind the opening tag ignores a closing tag that stands before it.
  const size_t b = block.find(close, a + open.size());
  if (b == npos) return {};
  return std::string(block.substr(a + open.size(), b - a - open.size()));
}

// An element "<Cam name="x">file</Cam>": its first quoted value and its content; both empty
// without the closing tag, each empty when its quote or ">" is missing. `whole` gets the
// element's text from "<Cam " to the end of the closing tag.
struct Element {
  bool found = false;
  std::string value;
  std::string content;
  std::string whole;
};
Element ReadElement(std::string_view block, std::string_view open, std::string_view close) {
  Element e;
  const size_t a = block.find(open);
  if (a == npos) return e;
  const size_t end = block.find(close, a + open.size());
  if (end == npos) return e;
  e.found = true;
  // Stops before the closing tag, so everything behind the first ">" is the content. From <Cam
  // name="x">f</Cam> come the value x and the content f.
  const std::string_view inner = block.substr(a, end - a);
  const size_t q1 = inner.find('"', open.size());
  if (q1 != npos) {
    const size_t q2 = inner.find('"', q1 + 1);
    if (q2 != npos) e.value = std::string(inner.substr(q1 + 1, q2 - q1 - 1));
  }
  const size_t gt = inner.find('>', open.size());
  if (gt != npos) e.content = std::string(inner.substr(gt + 1));
  e.whole = std::string(block.substr(a, end + close.size() - a));
  return e;
}

// The fields of one device block; false when it has no name or path.
struct Block {
  std::string name;
  std::string path;
  std::string rest;  // behind the path's closing quote
};
bool ReadBlock(std::string_view raw, Block& b) {
  std::string block;
  block.reserve(raw.size());
  for (size_t pos = 0; pos < raw.size();) {
    // Removes every device opening, not just the one at the start, since a block whose closing tag
    // is missing runs on into the next device. What is left begins with the name itself: d"
    // com="p"> and so on.
    if (raw.substr(pos, kDeviceOpenQuote.size()) == kDeviceOpenQuote) {
      pos += kDeviceOpenQuote.size();
    } else {
      block += raw[pos++];
    }
  }
  const size_t nameEnd = block.find('"');
  if (nameEnd == npos) return false;
  b.name = block.substr(0, nameEnd);
  const std::string_view rest = std::string_view(block).substr(nameEnd + 1);
  const size_t com = rest.find("com=\"");
  if (com == npos) return false;
  // Skips the five characters of com=" to reach the first character of the path.
  const size_t pathStart = com + 5;
  const size_t pathEnd = rest.find('"', pathStart + 1);
  if (pathEnd == npos) return false;
  b.path = std::string(rest.substr(pathStart, pathEnd - pathStart));
  b.rest = std::string(rest.substr(pathEnd + 1));
  return true;
}

// Calls `take(block, line)` for every device block of a checked list text, with the line the
// block starts on (counted from 1); stops when `take` answers false. Blocks never overlap: the
// search for the next one starts behind the "</Device>" of the block just read, so a list is
// read in one pass and every byte of it lands in one row at most.
template <class Take>
bool ForEachBlock(std::string_view text, Take take) {
  size_t from = 1;
  size_t line = 1;
  size_t counted = 0;  // newlines are counted up to here
  while (from < text.size()) {
    const size_t start = text.find(kDeviceOpen, from);
    if (start == npos) break;
    const size_t end = text.find(kDeviceClose, start);
    if (end == npos) break;
    for (; counted < start; ++counted) {
      if (text[counted] == '\n') ++line;
    }
    Block b;
    if (ReadBlock(text.substr(start, end - start), b) && !take(b, line)) return false;
    from = end + kDeviceClose.size();
  }
  return true;
}

// Why the values of a row cannot be taken, or empty: a device name or communication path of
// kListFieldLimit characters or more (the writer could not save it either), or a NUL or other
// control character in any value (a file name cut at a NUL names another file).
struct Field {
  const char* label;
  const std::string* value;
};
std::string RefusedValues(size_t row, size_t line, std::initializer_list<Field> fields) {
  char head[64];
  std::snprintf(head, sizeof head, "device entry %u (line %u): ", static_cast<unsigned>(row),
                static_cast<unsigned>(line));
  for (const Field& f : fields) {
    const std::string& v = *f.value;
    for (const char c : v) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        char tail[96];
        std::snprintf(tail, sizeof tail, "%s holds a control character (0x%02X)", f.label, byte);
        return head + std::string(tail);
      }
    }
  }
  for (const Field& f : fields) {
    if ((f.label == kLabelName || f.label == kLabelPath) && f.value->size() >= kListFieldLimit) {
      return head + std::string(f.label) + " has 256 characters or more";
    }
  }
  return {};
}

void CountMessage(size_t rows, std::string& message) {
  if (rows == 0) {
    message = "no valid entries found in transfer list";
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%u device entries found", static_cast<unsigned>(rows));
  message = text;
}

}  // namespace

const std::string& CZeilenDaten::At(int field) const {
  // Static, so that the reference returned for a field outside the row stays valid after the call.
  static const std::string kEmpty;
  return field >= 0 && static_cast<size_t>(field) < text.size() ? text[static_cast<size_t>(field)]
                                                                : kEmpty;
}

void CZeilenDaten::Set(int field, const std::string& value) {
  if (field < 0) return;
  // Fields skipped by the growth become empty strings: setting field 6 in a row of five leaves
  // field 5 empty.
  if (static_cast<size_t>(field) >= text.size()) text.resize(static_cast<size_t>(field) + 1);
  text[static_cast<size_t>(field)] = value;
}

int ParseTransferList(std::string_view text, std::vector<CDezodirez>& rows, std::string& message) {
  rows.clear();
  const int rc = CheckHeader(text, message);
  if (rc != kListReadOk) return rc;
  std::string refused;
  const bool whole = ForEachBlock(text, [&rows, &refused](const Block& b, size_t line) {
    CDezodirez row;
    row.index = static_cast<int32_t>(rows.size());
    row.name = b.name;
    row.path = b.path;
    row.bootProject = Between(b.rest, "<Prj>", "</Prj>");
    row.tpd = Between(b.rest, "<Tpd>", "</Tpd>");
    row.tpx = Between(b.rest, "<Tpx>", "</Tpx>");
    const Element cam = ReadElement(b.rest, "<Cam ", "</Cam>");
    row.camName = cam.value;
    row.camFile = cam.content;
    const Element fbc = ReadElement(b.rest, "<Fbc ", "</Fbc>");
    row.fbcOptions = fbc.value;
    row.fbcFile = fbc.content;
    refused = RefusedValues(rows.size() + 1, line,
                            {{kLabelName, &row.name},
                             {kLabelPath, &row.path},
                             {"<Prj>", &row.bootProject},
                             {"<Tpd>", &row.tpd},
                             {"<Tpx>", &row.tpx},
                             {"the <Cam> name", &row.camName},
                             {"<Cam>", &row.camFile},
                             {"the <Fbc> options", &row.fbcOptions},
                             {"<Fbc>", &row.fbcFile}});
    if (!refused.empty()) return false;
    rows.push_back(std::move(row));
    return true;
  });
  if (!whole) {
    rows.clear();
    message = refused;
    return kListRefusedValue;
  }
  CountMessage(rows.size(), message);
  return kListReadOk;
}

int ParseTransferListForEditor(std::string_view text, std::vector<CZeilenDaten>& rows,
                               std::string& message, unsigned* minorVersion) {
  rows.clear();
  const int rc = CheckHeader(text, message, minorVersion);
  if (rc != kListReadOk) return rc;
  std::string refused;
  const bool whole = ForEachBlock(text, [&rows, &refused](const Block& b, size_t line) {
    CZeilenDaten row;
    row.text = {b.name, Between(b.rest, "<Prj>", "</Prj>"), Between(b.rest, "<Tpd>", "</Tpd>"),
                b.path, Between(b.rest, "<Tpx>", "</Tpx>")};
    const Element cam = ReadElement(b.rest, "<Cam ", "</Cam>");
    if (cam.found) {
      row.text.push_back(cam.content);
      row.text.push_back(cam.value);
    }
    row.fbcElement = ReadElement(b.rest, "<Fbc ", "</Fbc>").whole;
    refused = RefusedValues(rows.size() + 1, line,
                            {{kLabelName, &row.text[CZeilenDaten::kName]},
                             {kLabelPath, &row.text[CZeilenDaten::kPath]},
                             {"<Prj>", &row.text[CZeilenDaten::kBootProject]},
                             {"<Tpd>", &row.text[CZeilenDaten::kTpd]},
                             {"<Tpx>", &row.text[CZeilenDaten::kTpx]},
                             {"<Cam>", &row.At(CZeilenDaten::kCamFile)},
                             {"the <Cam> name", &row.At(CZeilenDaten::kCamName)},
                             {"<Fbc>", &row.fbcElement}});
    if (!refused.empty()) return false;
    rows.push_back(std::move(row));
    return true;
  });
  if (!whole) {
    rows.clear();
    message = refused;
    return kListRefusedValue;
  }
  CountMessage(rows.size(), message);
  return kListReadOk;
}

int ReadTransferList(const std::string& path, std::vector<CDezodirez>& rows, std::string& message) {
  // Cleared here as well as in the parser, so that a file that cannot be read does not leave the
  // previous rows behind.
  rows.clear();
  std::string text;
  if (ReadTextFile(path, text, message) != kTextFileOk) return kListFileError;
  return ParseTransferList(text, rows, message);
}

int ReadTransferListForEditor(const std::string& path, std::vector<CZeilenDaten>& rows,
                              std::string& message, unsigned* minorVersion) {
  rows.clear();
  std::string text;
  if (ReadTextFile(path, text, message) != kTextFileOk) return kListFileError;
  return ParseTransferListForEditor(text, rows, message, minorVersion);
}

int ComposeTransferList(const std::vector<CZeilenDaten>& rows, std::string& text,
                        unsigned minorVersion) {
  for (const CZeilenDaten& row : rows) {
    const std::string& name = row.At(CZeilenDaten::kName);
    const std::string& path = row.At(CZeilenDaten::kPath);
    if (name.find('"') != std::string::npos) return kListNameHasQuote;
    if (path.find('"') != std::string::npos) return kListPathHasQuote;
    if (name.size() >= kListFieldLimit) return kListNameTooLong;
    if (path.size() >= kListFieldLimit) return kListPathTooLong;
  }
  char header[48];
  std::snprintf(header, sizeof header, "<TransferList ver=\"%u.%u\">\n", 1u, minorVersion);
  text = header;
  for (const CZeilenDaten& row : rows) {
    text += " <Device name=\"" + row.At(CZeilenDaten::kName) + "\" com=\"" +
            row.At(CZeilenDaten::kPath) + "\">\n";
    text += "  <Prj>" + row.At(CZeilenDaten::kBootProject) + "</Prj>\n";
    text += "  <Tpd>" + row.At(CZeilenDaten::kTpd) + "</Tpd>\n";
    text += "  <Tpx>" + row.At(CZeilenDaten::kTpx) + "</Tpx>\n";
    if (row.HasCam()) {
      text += "  <Cam name=\"" + row.At(CZeilenDaten::kCamName) + "\">" +
              row.At(CZeilenDaten::kCamFile) + "</Cam>\n";
    }
    if (!row.fbcElement.empty()) text += "  " + row.fbcElement + "\n";
    text += " </Device>\n\n";
  }
  text += "</TransferList>\n";
  return kListReadOk;
}

int WriteTransferList(const std::string& path, const std::vector<CZeilenDaten>& rows,
                      std::string* error, unsigned minorVersion) {
  std::string text;
  const int rc = ComposeTransferList(rows, text, minorVersion);
  if (rc != kListReadOk) return rc;
  return WriteTextFile(path, text, error);
}

}  // namespace transfer
