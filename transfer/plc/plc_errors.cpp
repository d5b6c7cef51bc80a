#include "transfer/plc/plc_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "transfer/common/file_resolver.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/input_file.h"

namespace transfer {
namespace {

// The -1 for any other character is what ends the number in Parse.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReplaceAll(std::string& text, std::string_view what, const std::string& with) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // Continues behind the inserted text, so a replacement that contains the searched text cannot
    // loop.
    pos += with.size();
  }
}

}  // namespace

bool IsPlcWarning(uint32_t code) {
  const uint32_t number = code & 0xFFFFu;
  return number == 0xC103u || number == 0xC053u;
}

void CPlcErrorList::Parse(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() < 3 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) continue;
    uint64_t number = 0;
    for (size_t i = 2; i < line.size() && HexDigit(line[i]) >= 0; ++i) {
      // The 64-bit type lets a ninth digit show up as too large instead of being shifted out of
      // the number.
      number = (number << 4) | static_cast<uint64_t>(HexDigit(line[i]));
      if (number > 0xFFFFFFFFu) number = 0xFFFFFFFFu + 1ull;  // saturate: matches no code
    }
    if (number == 0 || number > 0xFFFFFFFFu) continue;
    if (line.size() <= 6) continue;
    const size_t comment = line.find("/*", 6);
    if (comment == std::string_view::npos) continue;
    texts_[static_cast<uint32_t>(number)] = std::string(line.substr(comment));
  }
}

namespace {

// `name` in `folder` through the one resolver: the exact name, else its one case-blind match.
std::optional<std::string> FindIn(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const ResolvedFile found = ResolveFile(folder + name);
  if (!found.Found()) return std::nullopt;
  return found.path;
}

}  // namespace

void CPlcErrorList::Load(const CGlobalSettings& settings, IHost& host) {
  texts_.clear();
  std::optional<std::string> path = FindIn(settings.BaseFolder(), kFileName);
  if (!path) path = FindIn(settings.Environment().programFolder, kFileName);
  if (!path) return;
  zeldra::CInputFile file;
  std::string text;
  if (!file.Open(*path, zeldra::InputKind::kText) || !file.ReadAll(text)) {
    host.AppendLine(*path + ": " + file.Reason());
    return;
  }
  Parse(text);
}

// The pointer leads into the table and is valid only until the entry is replaced or the table is
// cleared.
const std::string* CPlcErrorList::Find(uint32_t number) const {
  auto it = texts_.find(number);
  return it == texts_.end() ? nullptr : &it->second;
}

// Only one kind is filled: a text holding both "%u" and "%d" keeps its "%d". The value 65535 is
// written as 65535 or 0xFFFF.
std::string FillPlaceholder(std::string description, uint32_t value) {
  char buffer[16];
  if (description.find("%u") != std::string::npos) {
    std::snprintf(buffer, sizeof buffer, "%u", value);
    ReplaceAll(description, "%u", buffer);
  } else if (description.find("%d") != std::string::npos) {
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    ReplaceAll(description, "%d", buffer);
  } else if (description.find("0x%04X") != std::string::npos) {
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    ReplaceAll(description, "0x%04X", buffer);
  }
  return description;
}

std::string CPlcErrorList::Line(uint32_t code) const {
  char head[32];
  std::snprintf(head, sizeof head, "PLC-Error 0x%08x ", code);
  std::string line = head;
  if (const std::string* text = Find(code & 0xFFFFu)) line += FillPlaceholder(*text, code >> 16);
  return line;
}

int CPlcErrorList::ListAndClear(CPcos& channel, IHost& host, bool skipAccessError) const {
  uint32_t codes[kCapacity] = {};
  const int n = channel.ReadClearPlcErrors(codes, kCapacity);
  if (n < 0) {
    host.AppendLine(channel.GetLastCommErrorMessage());
    return 0;
  }
  int errors = 0;
  for (int i = 0; i < n && i < kCapacity; ++i) {
    // Compares the whole code, not just its low 16 bits. A code skipped here is neither logged nor
    // counted, though the read has already cleared it.
    if (skipAccessError && codes[i] == kAccessErrorCode) continue;
    if (!IsPlcWarning(codes[i])) ++errors;
    host.AppendLine(Line(codes[i]));
  }
  return errors;
}

}  // namespace transfer
