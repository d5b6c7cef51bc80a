/*
 * Reads semicolon-separated watch-list lines into entries, fetches their values over a channel,
 * formats them as text and writes new values back. ReadText passes each line to AddLine; parameter
 * lines are resolved there, so LoadDefinitions has to come before. Step then drives a state
 * machine: clear old errors, try the entries one at a time, register the good ones as a single
 * read list, and read that list on every further step. The entry flags link these stages, because
 * what the first pass marks is left out later. ReadOnce ends after the first pass, which is enough
 * for the report of ReadInformationList.
 */
#include "transfer/watch/watch_list.h"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <limits>

#include "transfer/common/text.h"
#include "zeldra/input_file.h"
#include "zeldra/params/drive_parameter.h"

namespace transfer {
namespace {

// Must lie above 31, so that the `bit < 32` test tells "no bit given" from bit 0.
constexpr unsigned kNoBit = std::numeric_limits<unsigned>::max();
// An address keeps its offset in the lower 24 bits and its area in the top byte; a larger offset
// would change the area.
constexpr uint32_t kOffsetLimit = 0xFFFFFF;
constexpr char kLetterMemory = 'M';
// One past the bit numbers 0 to 7. Bit entries are fetched with it as well, and FormatWatchValue
// picks the bit out by its mask.
constexpr unsigned kWholeVariable = 8;
constexpr uint8_t kPendingErrorsFlag = 0x20;
constexpr int kPendingErrorCapacity = 64;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  return zeldra::ReadInputFile(path, zeldra::InputKind::kWatchList, text);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for characters that IsHexDigit accepts; any other would give a meaningless number.
unsigned DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Digits of `base` from `pos`; a value beyond 32 bits stays at the largest one, so an
// oversized number never wraps into a valid address.
bool ReadDigits(std::string_view s, size_t& pos, unsigned base, uint32_t& value) {
  uint64_t v = 0;
  const size_t start = pos;
  // The base check ends a decimal number at a letter, so "1A" reads as 1.
  while (pos < s.size() && IsHexDigit(s[pos]) && DigitValue(s[pos]) < base) {
    v = v * base + DigitValue(s[pos]);
    // Held at 2^32, the value cannot overflow 64 bits in the next round, so the remaining digits
    // are consumed however many there are.
    if (v > 0xFFFFFFFFull) v = 0x100000000ull;
    ++pos;
  }
  value = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
  return pos > start;
}

// One scanf integer conversion: white space, a sign, then decimal digits ("%u") or digits of
// the base the prefix gives ("%i": 0x hexadecimal, 0 octal, else decimal).
bool ScanInteger(std::string_view s, size_t& pos, bool prefixBase, uint32_t& value) {
  // Works on a copy, so a failed conversion leaves the caller's position where it was.
  size_t p = pos;
  while (p < s.size() && IsSpace(s[p])) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  unsigned base = 10;
  if (prefixBase && p < s.size() && s[p] == '0') {
    // The prefix counts only when a hexadecimal digit follows. Otherwise the 0 is read as an octal
    // number and the x is left over.
    if (p + 2 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X') && IsHexDigit(s[p + 2])) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  }
  uint32_t v = 0;
  if (!ReadDigits(s, p, base, v)) return false;
  // Negation wraps modulo 2^32: "-5" becomes 0xFFFFFFFB, and a data set "@-1" turns back into -1
  // when cast to int32_t.
  value = negative ? 0u - v : v;
  pos = p;
  return true;
}

// The scanf subset of the watch-list formats: literal characters, "%u" and "%i". Answers the
// number of conversions made.
int ScanFormat(std::string_view s, std::string_view format, uint32_t* out) {
  size_t pos = 0;
  int n = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    if (format[f] == '%' && f + 1 < format.size()) {
      const char conv = format[++f];
      // Results of earlier conversions stay in `out` when a later one fails, so a caller that
      // tries another format has to clear them.
      if (!ScanInteger(s, pos, conv == 'i', out[n])) return n;
      ++n;
    } else {
      if (pos >= s.size() || s[pos] != format[f]) return n;
      ++pos;
    }
  }
  // Text after the last conversion is not looked at: "MB7xyz" matches "MB%u" with 7. Callers
  // therefore try their longer formats first.
  return n;
}

int FormatCount(std::string_view format) {
  int n = 0;
  for (char c : format) n += c == '%';
  return n;
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// Sizes other than 1 and 2, strings among them, get the full 32-bit mask.
uint32_t MaskForSize(uint32_t size) {
  return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// W counts only as a capital, H in either case; other characters are ignored.
uint32_t OptionFlags(std::string_view options) {
  uint32_t flags = 0;
  if (options.find('W') != std::string_view::npos) flags |= kWatchWritable;
  if (options.find_first_of("Hh") != std::string_view::npos) flags |= kWatchHex;
  return flags;
}

// The area stays in the top byte, where the enum values have it too, so no shift is needed.
CPcos::eVARIABLEN_BEREICH AreaOf(uint32_t address) {
  return static_cast<CPcos::eVARIABLEN_BEREICH>(address & 0xFF000000u);
}

bool Connected(CPcos* channel) { return channel != nullptr && channel->IsLoggedIn(); }

}  // namespace

bool CWatchListItem::Settable() const {
  if ((flags & kWatchWritable) == 0) return false;
  // Asked before the flags below, so a string entry needs nothing but W. Bits are refused further
  // down because SetValue writes whole variables and would overwrite the neighbouring bits.
  if (IsStringEntry()) return true;
  return (flags & kWatchOutOfReading) == 0 && (flags & kWatchBit) == 0;
}

void FormatWatchValue(CWatchListItem& item, uint32_t raw) {
  // The channel delivers every value in 32 bits, so the bytes beyond the entry's size are cut off
  // before formatting.
  if (item.size == 1) raw &= 0xFFu;
  if (item.size == 2) raw &= 0xFFFFu;
  // Tested before the bit flag: an entry with both shows its whole variable, not true or false.
  if (item.flags & kWatchHex) {
    item.valueText = Printf(item.size == 1   ? "16#%02X"
                            : item.size == 2 ? "16#%04X"
                                             : "16#%08X",
                            raw);
  } else if (item.flags & kWatchBit) {
    item.valueText = (raw & item.mask) != 0 ? "true" : "false";
  } else {
    // One- and two-byte values were cut above and come out unsigned, 0xFFFE as 65534; a 4-byte
    // 0xFFFFFFFB gives -5.
    item.valueText = std::to_string(static_cast<int32_t>(raw));
  }
}

// Text without a usable number gives 0, so the caller cannot tell it from an entered 0.
uint32_t ParseWatchSetInput(std::string_view text) {
  uint32_t value = 0;
  size_t pos = 0;
  if (text.substr(0, 2) == "0x") {
    pos = 2;
    ReadDigits(text, pos, 16, value);
    return value;
  }
  if (const size_t at = text.find("16#"); at != std::string_view::npos) {
    pos = at + 3;
    ReadDigits(text, pos, 16, value);
    return value;
  }
  ScanInteger(text, pos, false, value);
  return value;
}

// The code is padded to eight digits: 0x12 gives "PLC-Error 0x00000012 ".
std::string DefaultPlcErrorLine(uint32_t code) { return Printf("PLC-Error 0x%08x ", code); }

bool WatchTextNeedsDefinitions(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t semi = line.find(';');
    if (semi != std::string_view::npos && semi > 0 &&
        line.substr(0, semi).find_first_of("PK") != std::string_view::npos)
      return true;
    start = end + 1;
  }
  return false;
}

bool WatchListNeedsDefinitionFile(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) && WatchTextNeedsDefinitions(text);
}

// ---- reader ------------------------------------------------------------------------------

int CWatchList::Load(const std::string& path) {
  std::string text;
  // On failure the entries and the path stay as they were. On success the lines are added to the
  // entries already there.
  if (!ReadWholeFile(path, text)) return -1;
  ReadText(text);
  path_ = path;
  return 0;
}

// Gives -1 with nothing changed when the path is no regular file, and -2 when the reader refuses
// the file; in that case the new path is already stored.
int CWatchList::LoadDefinitions(const std::string& path) {
  if (!IsRegularFile(path)) return -1;
  defPath_ = path;
  return defs_.ReadDefFile(path.c_str()) ? 0 : -2;
}

void CWatchList::ReadText(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Lines may end in CR LF; the CR would otherwise become part of the description.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    AddLine(line);
    start = end + 1;
  }
}

void CWatchList::AddLine(std::string_view line) {
  const size_t first = line.find(';');
  if (first == std::string_view::npos || first == 0) return;
  // Only two semicolons separate fields. Without the second one the rest of the line is options
  // and the description is empty; with it, further semicolons belong to the description.
  const size_t second = line.find(';', first + 1);
  const std::string_view field1 = line.substr(0, first);
  const std::string_view options = line.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  const std::string_view description =
      second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
  const std::string kind = Trim(field1);
  if (kind.empty()) return;
  if (kind[0] == 'M') {
    // Blanks inside the address are removed as well, since the formats match character by
    // character: " M W 2 . 8 " becomes MW2.8.
    AddMemoryEntry(WithoutBlanks(field1), options, description);
  } else if (kind[0] == 'P') {
    if (second != std::string_view::npos)
      AddParameterEntry(WithoutBlanks(field1), options, description);
  } else if (kind == "TEXT") {
    CWatchListItem item;
    // The flag keeps headings out of all reading, so their value text stays empty.
    item.flags = kWatchNotReadable;
    item.description = std::string(description);
    items_.push_back(std::move(item));
  }
}

void CWatchList::AddMemoryEntry(const std::string& address, std::string_view options,
                                std::string_view description) {
  struct Form {
    const char* format;
    bool withArea;
    uint32_t size;
    bool bit;
  };
  // For each letter the form with more numbers stands first. Since trailing text is ignored,
  // "MB1.100" would otherwise match "MB%u" and be taken for byte 1.
  static constexpr std::array<Form, 8> kForms{{{"MX%u.%u.%u", true, 1, true},
                                               {"MX%u.%u", false, 1, true},
                                               {"MB%u.%u", true, 1, false},
                                               {"MB%u", false, 1, false},
                                               {"MW%u.%u", true, 2, false},
                                               {"MW%u", false, 2, false},
                                               {"MD%u.%u", true, 4, false},
                                               {"MD%u", false, 4, false}}};
  for (const Form& form : kForms) {
    uint32_t v[3] = {0, 0, 8};
    const int wanted = FormatCount(form.format);
    if (ScanFormat(address, form.format, v) != wanted) continue;
    uint32_t area = 0;
    uint32_t offset = 0;
    uint32_t bit = 8;
    int i = 0;
    // The numbers are taken in order, and the index moves past the area only if the form has one.
    // MX1.100.3 gives area 1, offset 100 and bit 3; MX100.3 gives offset 100 and bit 3 in area 0.
    if (form.withArea) area = v[i++];
    offset = v[i++];
    if (form.bit) bit = v[i];
    CWatchListItem item;
    item.size = form.size;
    item.addressText = address;
    item.description = std::string(description);
    item.flags = OptionFlags(options);
    item.mask = MaskForSize(form.size);
    if (form.bit) {
      item.flags |= kWatchBit;
      // A bit above 7 gets an empty mask and so shows as false; the check also prevents a shift by
      // 32 or more, which is undefined.
      item.mask = bit < 8 ? (1u << bit) : 0u;
    }
    // Areas 0 to 3 exist. An entry outside the limits is still listed, with address 0, and the
    // flag keeps it from being read.
    if (area >= 4 || offset > kOffsetLimit) {
      item.flags |= kWatchNotReadable;
      item.valueText = "invalid address";
    } else {
      item.address = offset | (area << 24);
      item.valueText = "???";
    }
    items_.push_back(std::move(item));
    return;
  }
}

void CWatchList::AddParameterEntry(const std::string& address, std::string_view options,
                                   std::string_view description) {
  uint32_t number = 0;
  uint32_t bit = kNoBit;
  // Data set 0 applies when the line has no "@".
  int32_t dataSet = 0;
  uint32_t v[3] = {0, 0, 0};
  // The fullest form is tried first, as a shorter one would match the start of a longer address
  // and drop the rest. The numbers are cleared between attempts because a failed scan leaves some
  // behind.
  if (ScanFormat(address, "P%u.%u@%i", v) == 3) {
    number = v[0];
    bit = v[1];
    dataSet = static_cast<int32_t>(v[2]);
  } else if (v[0] = v[1] = 0; ScanFormat(address, "P%u@%i", v) == 2) {
    number = v[0];
    dataSet = static_cast<int32_t>(v[1]);
  } else if (v[0] = v[1] = 0; ScanFormat(address, "P%u.%u", v) == 2) {
    number = v[0];
    bit = v[1];
  } else if (v[0] = 0; ScanFormat(address, "P%u", v) == 1) {
    number = v[0];
  } else {
    return;
  }
  CWatchListItem item;
  item.addressText = address;
  item.description = std::string(description);
  item.flags = OptionFlags(options);
  zeldra::CDriveParameter parameter;
  // The data set of the line is tried first, then -1. P1203.4@2 is thus found even if P1203 is
  // defined only for -1.
  if (defs_.GetParameterByPID(number, dataSet, parameter) ||
      defs_.GetParameterByPID(number, -1, parameter)) {
    // Only the 24-bit offset of the definition is kept and the drive area is set above it, so
    // offset 100 becomes 0x03000064.
    item.address = (parameter.address & kOffsetLimit) | CPcos::BEREICH_DRIVE;
    item.size = parameter.GetDataTypeSize();
    item.mask = MaskForSize(item.size);
    item.valueText = "???";
    // False for kNoBit and for bits above 31; such an entry shows its whole value.
    if (bit < 32) {
      item.flags |= kWatchBit;
      item.mask = 1u << bit;
    }
    // Only the first "%s" is replaced; the description is never used as a format.
    if (const size_t at = item.description.find("%s"); at != std::string::npos)
      item.description.replace(at, 2, parameter.name);
  } else {
    item.valueText = "unknown ";
    item.flags |= kWatchNotReadable;
  }
  items_.push_back(std::move(item));
}

// ---- reading -----------------------------------------------------------------------------

bool CWatchList::Pump() { return !callbacks_.pump || callbacks_.pump(); }

void CWatchList::Log(const std::string& text) {
  if (callbacks_.log) callbacks_.log(text);
}

void CWatchList::ReadPendingErrors(CPcos& channel) {
  PLCState st{};
  // If the state cannot be read, nothing is fetched or cleared.
  if (channel.GetPLCState1(&st) != 0 || (st.flags & kPendingErrorsFlag) == 0) return;
  uint32_t codes[kPendingErrorCapacity] = {};
  // Reading also clears the errors. The loop below checks both the returned count and the size of
  // the array, so neither a negative nor a larger count reads outside it.
  const int n = channel.ReadClearPlcErrors(codes, kPendingErrorCapacity);
  for (int i = 0; i < n && i < kPendingErrorCapacity; ++i)
    Log("\r\n" +
        (callbacks_.errorLine ? callbacks_.errorLine(codes[i]) : DefaultPlcErrorLine(codes[i])));
}

void CWatchList::Step(CPcos* channel) {
  switch (state_) {
    case kWatchStart:
      // Errors already pending belong to nobody on the list: list them before the first
      // entry's fetch could be blamed for them.
      if (Connected(channel)) ReadPendingErrors(*channel);
      current_ = 0;
      state_ = items_.empty() ? kWatchDone : kWatchFirstPass;
      break;
    case kWatchFirstPass:
      StepFirstPass(channel);
      break;
    case kWatchRegister:
      RegisterReadList(channel);
      break;
    case kWatchPeriodic:
      StepPeriodic(channel);
      break;
    default:
      break;
  }
}

void CWatchList::StepFirstPass(CPcos* channel) {
  // When the pump says stop, the pass ends for good, unless the last entry has already been
  // handled.
  if (!Pump() || current_ >= items_.size()) {
    state_ = current_ >= items_.size() ? kWatchRegister : kWatchDone;
    return;
  }
  // The index moves on before the read, so an entry that fails is not tried again in this pass.
  CWatchListItem& item = items_[current_++];
  if (!Connected(channel)) {
    state_ = kWatchDone;
    return;
  }
  // String entries carry a flag of their own in the top byte, which must not count as a reason to
  // skip them.
  const bool unreadable =
      (item.flags & kWatchOutOfReading) != 0 && (item.flags & 0xFF000000u) != kWatchString;
  if (!unreadable) {
    if (item.IsStringEntry()) {
      item.valueText = "?????";
      item.flags |= kWatchString;
      std::string text;
      if (channel->ReadStringVariable(item.Offset(), text, AreaOf(item.address), kLetterMemory,
                                      kWatchStringSize) == 0)
        item.valueText = text;
    } else {
      ReadFirstPassNumber(*channel, item);
    }
  }
  if (current_ >= items_.size()) state_ = kWatchRegister;
}

void CWatchList::ReadFirstPassNumber(CPcos& channel, CWatchListItem& item) {
  item.valueText = "?????";
  const CPcos::StructParamDef def{item.Offset(), AreaOf(item.address), item.size,
                                  static_cast<uint32_t>(kLetterMemory), kWholeVariable};
  int handle = 0;
  // A refused registration flags the entry, since it is then left out when RegisterReadList builds
  // the common list.
  if (channel.InitReading(&def, 1, handle) != 0) {
    item.flags |= kWatchNoAccess;
    item.valueText = "no access";
    return;
  }
  uint32_t value = 0;
  if (channel.ReadVariables(&value, 1, handle) != 0) return;
  PLCState st{};
  // The read itself can succeed for a bad address, and the error then shows only in the PLC state.
  // It can be put down to this entry because older errors were cleared at the start.
  if (channel.GetPLCState1(&st) == 0 && (st.flags & kPendingErrorsFlag) != 0) {
    // Cleared here, or the next entry would be blamed for the same error.
    channel.ReadClearPlcErrors(nullptr, 0);
    item.flags |= kWatchUnknownAddress;
    item.valueText = "unknown address";
    return;
  }
  FormatWatchValue(item, value);
}

void CWatchList::RegisterReadList(CPcos* channel) {
  std::vector<CPcos::StructParamDef> defs;
  // listed_[k] is the entry behind position k of the read list. It has to grow in step with defs,
  // since skipped rows make the two numberings differ.
  listed_.clear();
  for (size_t i = 0; i < items_.size() && defs.size() < kWatchMaxReadList; ++i) {
    const CWatchListItem& item = items_[i];
    if (item.flags & kWatchOutOfReading) continue;
    uint32_t area = item.Area();
    // An area other than 1 to 3 is registered as area 0.
    if (area != 0x01000000u && area != 0x02000000u && area != 0x03000000u) area = 0;
    defs.push_back({item.Offset(), static_cast<CPcos::eVARIABLEN_BEREICH>(area), item.size,
                    static_cast<uint32_t>(kLetterMemory), kWholeVariable});
    listed_.push_back(i);
  }
  // Stays 0 when there is nothing to read or the registration fails; the periodic step then reads
  // only the strings.
  listCount_ = 0;
  if (!defs.empty() && channel != nullptr &&
      channel->InitReading(defs.data(), static_cast<int>(defs.size()), listHandle_) == 0)
    listCount_ = static_cast<int>(defs.size());
  state_ = kWatchPeriodic;
}

void CWatchList::StepPeriodic(CPcos* channel) {
  // The state stays periodic when the connection is lost, and the rows keep their last values
  // until a later step finds it again.
  if (!Pump() || !Connected(channel)) return;
  if (listCount_ > 0) {
    std::array<uint32_t, kWatchMaxReadList> values{};
    // The buffer is used only after a successful read, so a failed one leaves the earlier texts
    // standing.
    if (channel->ReadVariables(values.data(), listCount_, listHandle_) == 0)
      for (int i = 0; i < listCount_; ++i)
        FormatWatchValue(items_[listed_[static_cast<size_t>(i)]], values[static_cast<size_t>(i)]);
  }
  for (CWatchListItem& item : items_) {
    // Strings are not part of the common list and are fetched one by one.
    if ((item.flags & 0xFF000000u) != kWatchString) continue;
    // Each string is a transfer of its own, so stopping and a lost connection are checked before
    // every one; the strings not reached keep their old text.
    if (!Pump() || !channel->IsLoggedIn()) return;
    std::string text;
    if (channel->ReadStringVariable(item.Offset(), text, AreaOf(item.address), kLetterMemory,
                                    kWatchStringSize) == 0)
      item.valueText = text;
  }
}

void CWatchList::ReadOnce(CPcos* channel) {
  // The loop ends because each first-pass step either moves to the next entry or leaves the state.
  // It stops before the common list is registered.
  StartReading();
  while (state_ == kWatchStart || state_ == kWatchFirstPass) Step(channel);
}

int CWatchList::SetValue(CPcos& channel, size_t index, const std::string& text) {
  // -1 also stands for an index out of range; after this check the result is that of the channel.
  if (index >= items_.size() || !items_[index].Settable()) return -1;
  const CWatchListItem& item = items_[index];
  if (item.IsStringEntry()) {
    // Text beyond kWatchStringMaxText is dropped without a message.
    const std::string cut = text.substr(0, kWatchStringMaxText);
    return channel.WriteStringVariable(item.Offset(), cut.c_str(), kWatchStringSize,
                                       AreaOf(item.address), kLetterMemory);
  }
  return channel.WriteVariable(item.Offset(), ParseWatchSetInput(text), item.size,
                               AreaOf(item.address), kLetterMemory, kWholeVariable);
}

int ReadInformationList(CPcos* channel, const std::string& watchPath,
                        const std::string& definitionPath, std::string& result,
                        const WatchCallbacks& callbacks) {
  // Without a channel or a login the function leaves before clearing, so the caller's text is
  // unchanged.
  if (channel == nullptr) return -1;
  if (!channel->IsLoggedIn()) return -2;
  result.clear();
  CWatchList list;
  list.SetCallbacks(callbacks);
  // Without a definition file the P lines are still listed, with the value "unknown ".
  if (WatchListNeedsDefinitionFile(watchPath) && IsRegularFile(definitionPath))
    list.LoadDefinitions(definitionPath);
  list.Load(watchPath);
  list.ReadOnce(channel);
  // One line for each entry, headings included, such as "count= 42". If the watch list cannot be
  // read there are no entries, and the result is an empty text with return value 0.
  for (const CWatchListItem& item : list.Items())
    result += item.description + "= " + item.valueText + "\r\n";
  return 0;
}

}  // namespace transfer
