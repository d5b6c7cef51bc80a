#include "transfer/mcp/mcp_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "transfer/common/file_writer.h"
#include "zeldra/input_file.h"

namespace transfer::mcp {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Stores the low byte first, so 0x1234 becomes 34 12. Nothing is checked here: `at + 1` must lie
// inside the string.
void Put16(std::string& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads up to four bytes, low byte first; the caller has checked the range. The cast to uint8_t
// keeps a byte of 0x80 or more from being sign-extended into the higher bits.
uint32_t Get(std::string_view b, std::size_t at, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}

// Bytes of the value above `width` are dropped: 0x1FF stored with width 1 leaves FF.
void PutWidth(std::string& b, std::size_t at, unsigned width, uint32_t v) {
  for (unsigned i = 0; i < width; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Adds the bytes from `from` up to but not including `to` and keeps the low 16 bits, so a
// checksum's own word has to stay outside the range.
uint16_t Sum16(std::string_view b, std::size_t from, std::size_t to) {
  uint32_t s = 0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<uint8_t>(b[i]);
  return static_cast<uint16_t>(s);
}

// Swapping twice restores the input, so this serves both directions. The last byte of an odd
// length stays in place.
void SwapPairs(std::string& b) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// The value is passed twice for formats that show it in both bases: 500 with "0x%04X = %i" gives
// 0x01F4 = 500. Formats with one conversion ignore the second argument.
std::string Format(const char* format, uint32_t value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value, static_cast<int>(value));
  return buf;
}

// One field of the CANopen section, in the order of the file.
struct CosField {
  std::string label;   // "[0x1005]= " or "[0x1400:0]="
  std::string format;  // the line, with the label
  std::size_t offset;  // in the section
  unsigned width;
  // Tells the parser where the value starts, counted from the label: 12 characters with a
  // subindex, 10 without.
  bool subindex;
};

// Three words (tag, size, layout) open the section, so the first field is at byte 6. The table
// order is also the line order of the text, on which CosTextToImageBytes relies when it searches
// forward.
std::vector<CosField> MakeCosFields() {
  std::vector<CosField> f;
  const auto fixed = [&](unsigned object, std::size_t offset, unsigned width, const char* rest) {
    char label[16];
    std::snprintf(label, sizeof label, "[0x%04X]= ", object);
    f.push_back({label, std::string(label) + rest, offset, width, false});
  };
  const auto sub = [&](unsigned object, unsigned index, std::size_t offset, unsigned width,
                       const char* rest) {
    char label[16];
    std::snprintf(label, sizeof label, "[0x%04X:%u]=", object, index);
    f.push_back({label, std::string(label) + " " + rest, offset, width, true});
  };
  fixed(0x1005, 6, 4, "0x%08X (COB-ID SYNC)\r\n");
  fixed(0x1007, 10, 4, "0x%08X (synchronous window length)\r\n");
  fixed(0x100C, 14, 2, "0x%04X = %i (guard time)\r\n");
  fixed(0x100D, 16, 1, "0x%02X (life time factor)\r\n");
  fixed(0x100E, 18, 4, "0x%08X (COB-ID node guarding)\r\n");
  fixed(0x1017, 22, 2, "0x%04X = %i (producer heartbeat time)\r\n");
  const auto communication = [&](unsigned object, std::size_t at) {
    sub(object, 0, at, 1, "0x%02X (nr)\r\n");
    sub(object, 1, at + 4, 4, "0x%08X (COB-ID)\r\n");
    sub(object, 2, at + 8, 1, "0x%02X (transmission type)\r\n");
  };
  // One count and eight 4-byte entries take 36 bytes, the stride of both mapping groups below.
  const auto mapping = [&](unsigned object, std::size_t at) {
    sub(object, 0, at, 1, "0x%02X (nr)\r\n");
    for (unsigned j = 1; j <= 8; ++j) sub(object, j, at + 4 * j, 4, "0x%08X (map entry)\r\n");
  };
  // The groups lie end to end: 24 + 4 * 12 = 72, 72 + 4 * 36 = 216, 216 + 4 * 16 = 280 and 280 + 4
  // * 36 = 424, which is kCosLayoutEnd.
  for (unsigned k = 0; k < 4; ++k) communication(0x1400 + k, 24 + 12 * k);
  for (unsigned k = 0; k < 4; ++k) mapping(0x1600 + k, 72 + 36 * k);
  for (unsigned k = 0; k < 4; ++k) {
    const std::size_t at = 216 + 16 * k;
    communication(0x1800 + k, at);
    sub(0x1800 + k, 3, at + 10, 2, "0x%04X (inhibit time)\r\n");
    sub(0x1800 + k, 4, at + 12, 2, "0x%02X (prio group)\r\n");
    sub(0x1800 + k, 5, at + 14, 2, "0x%04X (event timer)\r\n");
  }
  for (unsigned k = 0; k < 4; ++k) mapping(0x1A00 + k, 280 + 36 * k);
  return f;
}

const std::vector<CosField>& CosFields() {
  static const std::vector<CosField> fields = MakeCosFields();
  return fields;
}

constexpr std::size_t kCosLayoutEnd = 424;  // end of the fields of layout version 1

// "0x" and a hexadecimal number at `at`; false when there is none.
bool ReadHexValue(std::string_view text, std::size_t at, uint32_t& value) {
  // At least one character must follow the "0x". On false `value` keeps what the caller put there.
  if (at + 2 >= text.size() || text[at] != '0' || (text[at + 1] != 'x' && text[at + 1] != 'X')) {
    return false;
  }
  std::size_t i = at + 2;
  if (HexDigit(text[i]) < 0) return false;
  uint32_t v = 0;
  // Stops at the first other character. Of more than eight digits the last eight remain, because
  // the older ones are shifted out.
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
    v = (v << 4) | static_cast<uint32_t>(HexDigit(text[i]));
  }
  value = v;
  return true;
}

// `s` begins at the section and may run on past it; `size` counts words, header and checksum
// included. Layout 1 is written field by field, any other layout as a hexadecimal dump.
std::string SectionText(std::string_view s, uint16_t size) {
  std::string t = "C = CANopen Section \r\n";
  char line[64];
  std::snprintf(line, sizeof line, "Size= %i = 0x%04x Words\r\n", size, size);
  t += line;
  const uint16_t layout = static_cast<uint16_t>(Get(s, 4, 2));
  if (layout == 1) {
    for (const CosField& f : CosFields()) t += Format(f.format.c_str(), Get(s, f.offset, f.width));
    // The checksum is the section's last word: with 563 words it starts at byte 562 * 2 = 1124.
    // Stored and computed sums are both printed, so a mismatch shows in the text but does not fail
    // the conversion.
    const std::size_t check = (std::size_t{size} - 1) * 2;
    std::snprintf(line, sizeof line, "Checksum (file)= 0x%04X\r\n", Get(s, check, 2));
    t += line;
    std::snprintf(line, sizeof line, "Checksum (calc)= 0x%04X\r\n", Sum16(s, 0, check));
    t += line;
    return t;
  }
  const std::size_t bytes = std::size_t{size} * 2;
  for (std::size_t row = 0; row < bytes; row += 16) {
    std::snprintf(line, sizeof line, "\r\n%04X: ", static_cast<unsigned>(row));
    t += line;
    for (std::size_t i = row; i < std::min(bytes, row + 16); ++i) {
      std::snprintf(line, sizeof line, "%02X ", static_cast<uint8_t>(s[i]));
      t += line;
      if (i - row == 7) t += ' ';
    }
  }
  return t;
}

}  // namespace

int ReadKbinFile(const std::string& path, std::vector<uint32_t>& points, std::size_t& capacity,
                 uint32_t& offset, uint32_t& largest, uint32_t& smallest) {
  const std::size_t room = capacity;
  points.clear();
  const std::string file = ResolveCaseInsensitive(path);
  std::string content;
  if (!zeldra::ReadInputFile(file, zeldra::InputKind::kCamData, content)) return KBIN_UNREADABLE;
  const auto length = static_cast<std::streamoff>(content.size());
  if (static_cast<uint64_t>(length) < kKbinHead) return KBIN_TOO_SHORT;
  const std::string head = content.substr(0, kKbinHead);
  if (head[0] != 'K' || head[1] != 'S') return KBIN_NOT_KS;
  if (head[4] != 'd') return KBIN_NOT_D;
  const uint64_t claimed = Get(head, 8, 2);
  const uint64_t held = (static_cast<uint64_t>(length) - kKbinHead) / 4;
  const uint64_t count = std::min(claimed, held);
  const uint64_t copy = std::min<uint64_t>(count, room);
  const std::string body = content.substr(kKbinHead, static_cast<std::size_t>(copy * 4));
  points.resize(static_cast<std::size_t>(copy));
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = Get(body, 4 * i, 4);
  capacity = static_cast<std::size_t>(count);
  offset = Get(head, 16, 4);
  largest = Get(head, 20, 4);
  smallest = Get(head, 24, 4);
  return KBIN_OK;
}

std::string KbinImage(uint32_t offset, uint32_t largest, uint32_t smallest,
                      const std::vector<uint32_t>& points) {
  // Head and points take 28 + 512 * 4 = 2076 bytes, so the last four stay zero, as do the places
  // of missing points.
  std::string b(kKbinSize, '\0');
  const std::size_t n = std::min<std::size_t>(points.size(), kKbinPoints);
  b[0] = 'K';
  b[1] = 'S';
  b[4] = 'd';
  Put16(b, 8, static_cast<uint16_t>(n));
  b[12] = 1;
  Put32(b, 16, offset);
  Put32(b, 20, largest);
  Put32(b, 24, smallest);
  for (std::size_t i = 0; i < n; ++i) Put32(b, kKbinHead + 4 * i, points[i]);
  return b;
}

int WriteKbinFile(const std::string& path, uint32_t offset, uint32_t largest, uint32_t smallest,
                  const std::vector<uint32_t>& points) {
  return WriteFileReplacing(path, KbinImage(offset, largest, smallest, points)) ? 0 : -1;
}

std::vector<uint16_t> DecodeGroups(std::string_view text, std::size_t maxGroups) {
  std::vector<uint16_t> groups;
  for (std::size_t at = 0; at + 4 <= text.size() && groups.size() < maxGroups; at += 4) {
    uint16_t v = 0;
    bool ok = true;
    // All four characters are consumed even after a bad one, and the bad group still adds a 0, so
    // later groups keep their index: "12G4ABCD" gives 0 and 0xABCD.
    for (std::size_t i = 0; i < 4; ++i) {
      const int d = HexDigit(text[at + i]);
      if (d < 0) ok = false;
      v = static_cast<uint16_t>((v << 4) | (d < 0 ? 0 : d));
    }
    groups.push_back(ok ? v : 0);
  }
  return groups;
}

std::string EncodeCamBlock(const uint32_t* entries, std::size_t count) {
  std::string t;
  char buf[16];
  for (std::size_t i = 0; i < 10; ++i) {
    if (i >= count) {
      t += "00000000";
      continue;
    }
    // 0x12345678 becomes "56781234"; CamUploadRequests joins the halves again in the same order.
    std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(entries[i] & 0xFFFF),
                  static_cast<unsigned>(entries[i] >> 16));
    t += buf;
  }
  return t;
}

std::string EncodeImageBlock(const uint8_t* bytes, std::size_t count) {
  std::string t;
  char buf[4];
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 40); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    t += buf;
  }
  // At most 40 bytes were written, so this pads and does not cut: the last 20 bytes of a 1300-byte
  // image give 40 digits and 40 zeros.
  t.resize(80, '0');
  return t;
}

std::vector<uint8_t> DecodeImageBlock(std::string_view text) {
  std::vector<uint8_t> record(40, 0);
  // The limit of 20 groups keeps the index 2 * i + 1 inside the 40 bytes.
  const std::vector<uint16_t> g = DecodeGroups(text, 20);
  for (std::size_t i = 0; i < g.size(); ++i) {
    record[2 * i] = static_cast<uint8_t>(g[i] >> 8);
    record[2 * i + 1] = static_cast<uint8_t>(g[i] & 0xFF);
  }
  return record;
}

// A field whose label or value is missing from the text stays zero and is not reported, so a text
// without labels still yields a complete image.
std::string CosTextToImageBytes(std::string_view text, const DriveIdent& ident) {
  std::string img(kCosImageSize, '\0');
  std::string sec(std::size_t{kCosSectionWords} * 2, '\0');
  // The tag has 'C' (0x43) in its high byte; size in words and layout follow, the three words
  // CosImageBytesToText checks.
  Put16(sec, 0, 0x4300);
  Put16(sec, 2, kCosSectionWords);
  Put16(sec, 4, 1);
  std::size_t start = 0;
  for (const CosField& f : CosFields()) {
    // The search goes on from the last hit, so labels are found in table order only. A missing one
    // leaves `start` alone, and the next is sought from the same place.
    const std::size_t pos = text.find(f.label, start);
    if (pos == std::string_view::npos || pos <= start) continue;
    uint32_t value = 0;
    ReadHexValue(text, pos + (f.subindex ? 12 : 10), value);
    PutWidth(sec, f.offset, f.width, value);
    start = pos + 12;
  }
  // Summed after the fields are filled in, over the 562 words before it.
  const std::size_t check = (std::size_t{kCosSectionWords} - 1) * 2;
  Put16(sec, check, Sum16(sec, 0, check));
  img.replace(kCosSectionOffset, sec.size(), sec);
  Put16(img, 0, 0x4800);
  // The header's length in words: 27 * 2 = 54 bytes, which the reader expects for version 11.
  Put16(img, 2, 27);
  Put16(img, 4, 11);
  Put16(img, 8, ident.controllerType);
  Put16(img, 10, ident.softwareType);
  Put16(img, 12, ident.softwareId);
  Put16(img, 14, ident.softwareVersion);
  Put16(img, 16, ident.tableVersion);
  Put32(img, 18, 0x5AA50000);
  // One section, followed by its offset in words: 120 / 2 = 60.
  Put16(img, 30, 1);
  Put16(img, 32, static_cast<uint16_t>(kCosSectionOffset / 2));
  // Covers the 26 words before it, so it has to follow the last header field.
  Put16(img, 52, Sum16(img, 0, 52));
  SwapPairs(img);
  return img;
}

int CosImageBytesToText(std::string_view image, std::string& text) {
  text.clear();
  // Tested before the swap, while the 'H' (0x48) is still the first byte.
  if (image.size() < 2 || static_cast<uint8_t>(image[0]) != 0x48 || image[1] != 0) {
    return COS_NOT_H;
  }
  std::string b(image);
  SwapPairs(b);
  if (b.size() < 6) return COS_NOT_H;
  const uint16_t version = static_cast<uint16_t>(Get(b, 4, 2));
  if (version != 10 && version != 11) return COS_BAD_VERSION;
  const std::size_t headerBytes = version == 10 ? 52 : 54;
  if (b.size() < headerBytes) return COS_NOT_H;
  // Version 11 has one more word at byte 6. Moving the rest down two bytes brings the section
  // count from 30 to 28 and the first offset from 32 to 30, where version 10 has them.
  if (version == 11) std::memmove(b.data() + 6, b.data() + 8, 46);
  const std::size_t count = std::min<std::size_t>(Get(b, 28, 2), 10);
  bool found = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Offsets are stored in words. Zero entries are skipped, and six bytes must remain for tag,
    // size and layout.
    const std::size_t at = std::size_t{Get(b, 30 + 2 * i, 2)} * 2;
    if (at == 0 || at + 6 > b.size()) continue;
    if (static_cast<uint8_t>(b[at + 1]) != 'C') continue;
    const uint16_t size = static_cast<uint16_t>(Get(b, at + 2, 2));
    const std::size_t bytes = std::size_t{size} * 2;
    if (size < 3 || at + bytes > b.size()) continue;
    // The fields of layout 1 reach to byte 424 whatever `size` says, so the image itself must
    // extend that far.
    if (Get(b, at + 4, 2) == 1 && (at + kCosLayoutEnd > b.size() || bytes < 8)) continue;
    // With several usable sections the last one gives the text.
    text = SectionText(std::string_view(b).substr(at), size);
    found = true;
  }
  return found ? static_cast<int>(COS_OK) : static_cast<int>(version);
}

bool ReadCosText(const std::string& path, std::string& text) {
  std::string data, error;
  if (!zeldra::ReadInputFile(ResolveCaseInsensitive(path), zeldra::InputKind::kCanOpen, data,
                             &error)) {
    return false;
  }
  text.clear();
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::size_t stop = end;
    if (stop > at && data[stop - 1] == '\r') --stop;
    text.append(data, at, stop - at);
    text += "\r\n";
    at = end + 1;
  }
  return true;
}

int CanOpenTextToImage(const std::string& cosPath, const std::string& imagePath,
                       const DriveIdent& ident) {
  std::string text;
  if (!ReadCosText(cosPath, text)) return COS_UNREADABLE;
  return WriteFileReplacing(imagePath, CosTextToImageBytes(text, ident)) ? COS_OK : COS_UNWRITABLE;
}

int CanOpenImageToText(const std::string& imagePath, const std::string& cosPath) {
  std::string image, error, text;
  if (!zeldra::ReadInputFile(imagePath, zeldra::InputKind::kMemoryImage, image, &error)) {
    return COS_UNREADABLE;
  }
  const int r = CosImageBytesToText(image, text);
  if (r != COS_OK) return r;
  return WriteFileReplacing(cosPath, text) ? COS_OK : COS_UNWRITABLE;
}

std::string ResolveCaseInsensitive(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  const fs::path p(path);
  fs::path folder = p.parent_path();
  // Iterating needs a folder name, but the result is built from the original parent path and so
  // gets no added "./".
  if (folder.empty()) folder = ".";
  const std::string name = p.filename().string();
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(name);
  std::string match;
  int matches = 0;
  // The error_code forms end the loop on an unreadable folder instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) == wanted) {
      ++matches;
      match = (p.parent_path() / it->path().filename()).string();
    }
  }
  return matches == 1 ? match : path;
}

bool HasExtension(const std::string& path, std::string_view ext) {
  // Cutting off the folder keeps a dot in its name from passing for an extension: "data.bin/cam"
  // has none.
  const std::size_t sep = path.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string e = name.substr(dot + 1);
  if (e.size() != ext.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(e[i])) !=
        std::tolower(static_cast<unsigned char>(ext[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace transfer::mcp
