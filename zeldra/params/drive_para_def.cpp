#include "zeldra/params/drive_para_def.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zeldra/notice.h"
#include "zeldra/params/c_scan.h"
#include "zeldra/params/line_reader.h"
#include "zeldra/params/word_index.h"

namespace zeldra {

using params_detail::FindByte;
using params_detail::FindPair;
using params_detail::IsSpace;
using params_detail::LineReader;
using params_detail::ScanInt;
using params_detail::ScanNumber;
using params_detail::Trim;
using params_detail::TrimLeft;
using params_detail::TrimRight;

namespace {

// Both formats take an int and then a string, in the order ShowFileError passes them. The
// compiler's format check is switched off there, so a change here must keep that order.
constexpr const char* kStyleErrorFormat =
    "Error reading Parameter Definition File !\nError code = %d\n%s";
constexpr const char* kReadErrorFormat =
    "Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = %d\n%s";

// Controller type whose text files number their parameters as hexadecimal group.index.
constexpr std::uint32_t kGroupNumberingControllerType = 2000;
// Rough sizes of one definition in a file, to prepare the table for the file's entries.
constexpr std::size_t kTextBytesPerDefinition = 128;
// Limits what is reserved ahead, not what a file may hold; the table grows beyond it as entries
// are added.
constexpr std::size_t kMaxPreparedEntries = 200000;

// Number of characters of the firmware text behind "FirmwareVersion: ".
constexpr std::size_t kFirmwareTextStart = 17;
constexpr std::size_t kFirmwareTextLength = 10;

// The format's message with the file error's code and its reason.
void ShowFileError(const char* format, const LineReader& reader) {
  // Code and text are fetched from the reader that failed, so it must still be alive and not have
  // been reopened.
  const int error = reader.Error();
  const std::string text = reader.ErrorText();
  char buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A message longer than the buffer is cut at 511 characters, still terminated.
  std::snprintf(buf, sizeof buf, format, error, text.c_str());
#pragma GCC diagnostic pop
  Notice(buf, NoticeSeverity::Error);
}

bool Contains(std::string_view line, std::string_view what) {
  return line.find(what) != std::string_view::npos;
}

// A character other than 1, 2 or 3 means area 0, also the '\0' that stands for a missing digit.
unsigned AreaOfDigit(char digit) {
  switch (digit) {
    case '3':
      return 3;
    case '2':
      return 2;
    case '1':
      return 1;
    default:
      return 0;
  }
}

// True when "*)" stands somewhere at or after `from`.
bool EndsAfter(std::string_view text, std::size_t from) {
  for (std::size_t i = text.size(); i >= from + 2; --i) {
    if (text[i - 2] == '*' && text[i - 1] == ')') return true;
  }
  return false;
}

// The text from behind the tag at `from` (of length `fromSize`) up to the tag at `to`, trimmed;
// empty when they stand in the wrong order.
std::string_view TagRange(std::string_view tags, std::size_t from, std::size_t fromSize,
                          std::size_t to) {
  // In "(* Min: 0 Max: 10" Min stands at 3 and Max at 10, so the range runs from 7 to 10 and gives
  // "0".
  const std::size_t start = from + fromSize;
  if (to < start) return {};
  return Trim(tags.substr(start, to - start));
}

// "(* P%x.%x: " (group and index) or "(* P%lu: " at the start of a comment: true when every
// conversion of the format succeeded.
bool ScanCommentNumber(std::string_view comment, bool groupNumbers, std::uint32_t& number) {
  // number is written only once the whole label has been read, so on false the caller keeps the
  // value it had.
  if (comment.substr(0, 2) != "(*") return false;
  std::size_t pos = 2;
  while (pos < comment.size() && IsSpace(comment[pos])) ++pos;
  if (pos >= comment.size() || comment[pos] != 'P') return false;
  ++pos;
  std::uint32_t first = 0;
  if (!ScanNumber(comment, pos, groupNumbers ? 16 : 10, first)) return false;
  if (!groupNumbers) {
    number = first;
    return true;
  }
  if (pos >= comment.size() || comment[pos] != '.') return false;
  ++pos;
  std::uint32_t second = 0;
  if (!ScanNumber(comment, pos, 16, second)) return false;
  // The group goes into the bits above the low byte: "P12.2F" gives 0x12 * 256 + 0x2F = 0x122F, or
  // 4655.
  number = first * 256u + second;
  return true;
}

// First positions of the attribute tags of a comment; npos for an absent tag. Every tag ends
// in ':' and no tag ends another one, so one walk over the colons finds each first occurrence.
class TagPositions {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  // Each slot holds the position of the tag's first letter, not of its colon, so users add the
  // tag's length to get behind it.
  std::size_t flags = npos, key = npos, dataSet = npos, min = npos, max = npos, def = npos,
              unit = npos;

  explicit TagPositions(std::string_view tags) {
    // Inline, like the walk itself: a call per colon costs more than the test.
    ForEachColon(
        tags, [&](std::size_t c) __attribute__((always_inline)) { Note(tags, c); });
  }

 private:
  // The colon at `c` ends a tag when the letters before it are one.
  void Note(std::string_view tags, std::size_t c) {
    if (c < 1) return;
    const char last = tags[c - 1];
    if (last == 'F') {
      First(flags, c - 1);
    } else if (last == 'K') {
      First(key, c - 1);
    } else if (last == 'U') {
      First(unit, c - 1);
    } else if (last == 's') {
      if (c >= 2 && tags[c - 2] == 'D') First(dataSet, c - 2);
    } else if (c >= 3) {
      const char a = tags[c - 3];
      const char b = tags[c - 2];
      if (last == 'n' && a == 'M' && b == 'i') {
        First(min, c - 3);
      } else if (last == 'x' && a == 'M' && b == 'a') {
        First(max, c - 3);
      } else if (last == 'f' && a == 'D' && b == 'e') {
        First(def, c - 3);
      }
    }
  }
  static void First(std::size_t& slot, std::size_t at) {
    if (slot == npos) slot = at;
  }

  // Calls `f` with the position of every ':' in order, sixteen (else eight) bytes at a time.
  template <typename F>
  static void ForEachColon(std::string_view text, F&& f) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi8(':');
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, colon)));
      while (hits != 0) {
        f(i + static_cast<std::size_t>(__builtin_ctz(hits)));
        hits &= hits - 1;
      }
    }
#else
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    // (Byte order: the lowest set bit must be the first byte.)
    constexpr bool kLittleEndian = std::endian::native == std::endian::little;
    for (; kLittleEndian && i + 8 <= text.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      const std::uint64_t x = word ^ (kOnes * ':');
      // The top bit of every byte that is 0 in x, exactly (no borrow between bytes).
      std::uint64_t hits = ~(((x & kLow7) + kLow7) | x | kLow7);
      while (hits != 0) {
        f(i + static_cast<std::size_t>(__builtin_ctzll(hits)) / 8);
        hits &= hits - 1;
      }
    }
#endif
    for (; i < text.size(); ++i) {
      if (text[i] == ':') f(i);
    }
  }
};

// One declaration line of the VAR_GLOBAL block into a default entry whose texts are views
// into the line; false when the line is to be skipped. `numbered` tells whether the comment
// gave the number; else the caller numbers the entry by its running index.
bool ParseDeclaration(std::string_view line, std::uint32_t controllerType, CDriveParameterEntry& p,
                      bool& numbered) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t at = FindPair(line, 'A', 'T', 0);
  if (at == npos || at < 4) return false;
  const std::string_view name = Trim(line.substr(0, at));
  if (name.empty()) return false;

  char areaDigit = '\0';
  std::size_t offsetStart = 0;
  const std::size_t dot = FindByte(line, '.', at + 2);
  if (dot != npos) {
    areaDigit = line[dot - 1];
    offsetStart = dot + 1;
  } else {
    const std::size_t m = FindByte(line, 'M', at + 2);
    if (m == npos) return false;
    areaDigit = m + 1 < line.size() ? line[m + 1] : '\0';
    offsetStart = m + 2;
  }
  if (offsetStart > line.size()) return false;
  const std::size_t colon = FindByte(line, ':', offsetStart);
  if (colon == npos) return false;
  const std::string_view offsetText = Trim(line.substr(offsetStart, colon - offsetStart));
  // An offset that is not a number would address offset 0 of the drive: not stored.
  if (offsetText.empty() || offsetText[0] < '0' || offsetText[0] > '9') return false;
  const std::uint32_t offset = params_detail::LeadingDecimal(offsetText);
  const std::size_t semicolon = FindByte(line, ';', colon + 1);
  if (semicolon == npos) return false;
  std::string_view typeText = Trim(line.substr(colon + 1, semicolon - colon - 1));

  std::uint32_t arrayLength = 0;
  // (Most types have no '_' at all.)
  const std::size_t u1 = FindByte(typeText, '_', 0);
  const std::size_t qx = u1 == npos ? npos : typeText.find("_QXARRAY", u1);
  if (qx != npos && qx >= 3) {
    const std::size_t u2 = FindByte(typeText, '_', u1 + 1);
    if (u2 == npos) return false;
    arrayLength = params_detail::LeadingDecimal(typeText.substr(u1 + 1, u2 - u1 - 1));
    typeText = typeText.substr(0, u1);
  }

  p.name = name;
  p.address = (offset & 0xFFFFFFu) | (AreaOfDigit(areaDigit) << 24);
  p.arrayLength = arrayLength;
  p.dataType = FindDriveDataType(typeText);

  const std::size_t open = FindPair(line, '(', '*', 0);
  if (open == npos) return true;
  const std::string_view comment = line.substr(open);
  if (!ScanCommentNumber(comment, controllerType == kGroupNumberingControllerType, p.number)) {
    return true;
  }
  numbered = true;
  const std::size_t descStart = FindByte(comment, ':', 0);
  if (descStart == npos) return true;
  const std::size_t descEnd = FindPair(comment, '*', ')', descStart + 1);
  if (descEnd == npos) return true;
  p.description = Trim(comment.substr(descStart + 1, descEnd - descStart - 1));
  const std::size_t open2 = FindPair(comment, '(', '*', descEnd + 2);
  if (open2 == npos) return true;
  // A "*)" behind the second "(*": looked for from the end of the line, where it stands.
  if (!EndsAfter(comment, open2 + 2)) return true;
  // The tags are looked for in the second comment: a group.index label such as "P12.2F:"
  // would otherwise be taken for the flags tag "F:".
  const std::string_view tags = comment.substr(open2);
  const TagPositions tag(tags);

  std::uint32_t value = 0;
  std::size_t pos = tag.flags + 2;
  if (tag.flags != npos && ScanNumber(tags, pos, 16, value)) p.flags = value;
  pos = tag.key + 2;
  if (tag.key != npos && ScanNumber(tags, pos, 10, value)) p.key = value;
  pos = tag.dataSet + 3;
  if (tag.dataSet != npos && ScanNumber(tags, pos, 0, value)) {
    p.dataSet = static_cast<std::int32_t>(value);
  }
  if (tag.min != npos && tag.max != npos) p.lowLimit = TagRange(tags, tag.min, 4, tag.max);
  if (tag.max != npos && tag.def != npos) p.highLimit = TagRange(tags, tag.max, 4, tag.def);
  if (tag.def != npos && tag.unit != npos) p.defaultValue = TagRange(tags, tag.def, 4, tag.unit);
  if (tag.unit != npos && tag.key != npos) p.unit = TagRange(tags, tag.unit, 2, tag.key);
  return true;
}

// The declaration lines of a slice of a block (whole lines) into `out`, in file order, each
// numbered by its place there unless its comment numbers it; `unnumbered` gets those places.
// false when it stopped before a line longer than a line may be; `lines` counts the lines
// before it.
bool ParseLines(std::string_view text, std::uint32_t controllerType,
                std::vector<CDriveParameterEntry>& out, std::vector<std::uint32_t>* unnumbered,
                std::size_t& lines) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* at = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t end =
        at == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    std::size_t length = end - pos;
    // (A CR is dropped only before an LF: the last line of a file without one keeps it.)
    if (at != nullptr && length > 0 && text[end - 1] == '\r') --length;
    if (length > params_detail::kMaxLineLength) return false;
    const std::string_view line = TrimLeft(text.substr(pos, length));
    pos = end + 1;
    ++lines;
    if (line.empty()) continue;
    // Parsed in place: a skipped line gives its entry back.
    const auto place = static_cast<std::uint32_t>(out.size());
    bool numbered = false;
    CDriveParameterEntry& entry = out.emplace_back();
    if (!ParseDeclaration(line, controllerType, entry, numbered)) {
      out.pop_back();
    } else if (!numbered) {
      entry.number = place;
      if (unnumbered != nullptr) unnumbered->push_back(place);
    }
  }
  return true;
}

// One slice parsed on a thread of its own.
struct SliceParse {
  std::string_view text;
  std::vector<CDriveParameterEntry> entries;
  std::vector<std::uint32_t> unnumbered;
  std::size_t lines = 0;
  bool complete = true;        // false: stopped before a line too long
  std::exception_ptr failure;  // what else stopped it (memory)
};

void ParseSlice(SliceParse& slice, std::uint32_t controllerType) noexcept {
  try {
    slice.complete =
        ParseLines(slice.text, controllerType, slice.entries, &slice.unnumbered, slice.lines);
  } catch (...) {
    slice.failure = std::current_exception();
  }
}

// Slices a block is parsed in side by side: one per 256 KiB, at most one per processor and 16.
unsigned SliceCount(std::size_t bytes) {
  constexpr std::size_t kSliceBytes = 256 * 1024;
  constexpr unsigned kMaxSlices = 16;
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t byBytes = std::max<std::size_t>(1, bytes / kSliceBytes);
  return static_cast<unsigned>(std::min<std::size_t>({byBytes, processors, kMaxSlices}));
}

// Size of a page of kept texts (a longer text gets a page of its own).
constexpr std::size_t kTextPageSize = 64 * 1024;

}  // namespace

// Both maps lead from a word, made of key or number together with the data set, to a position in
// entries_.
struct CDriveParaDef::Lookup {
  params_detail::WordIndex key;
  params_detail::WordIndex number;
};

CDriveParaDef::CDriveParaDef() : lookup_(std::make_unique<Lookup>()) {}
CDriveParaDef::~CDriveParaDef() = default;
CDriveParaDef::CDriveParaDef(const CDriveParaDef& other)
    : paramTableVersion(other.paramTableVersion),
      dataSetMask(other.dataSetMask),
      firmwareVersion(other.firmwareVersion),
      controllerType(other.controllerType),
      downloadFlagUsed(other.downloadFlagUsed),
      refusal_(other.refusal_),
      iterationPointer_(other.iterationPointer_),
      entries_(other.entries_),
      lookup_(other.lookup_ ? std::make_unique<Lookup>(*other.lookup_)
                            : std::make_unique<Lookup>()) {
  // The texts are the other table's: kept anew, all in one page.
  std::size_t bytes = 0;
  for (const CDriveParameterEntry& e : entries_) {
    bytes += e.name.size() + e.unit.size() + e.description.size() + e.spare.size() +
             e.lowLimit.size() + e.highLimit.size() + e.defaultValue.size();
  }
  if (bytes > 0) {
    texts_.push_back(std::unique_ptr<char[]>(new char[bytes]));
    page_ = texts_.back().get();
    pageFree_ = bytes;
  }
  for (CDriveParameterEntry& e : entries_) {
    for (std::string_view* text :
         {&e.name, &e.unit, &e.description, &e.spare, &e.lowLimit, &e.highLimit, &e.defaultValue}) {
      *text = Keep(*text);
    }
  }
}
CDriveParaDef& CDriveParaDef::operator=(const CDriveParaDef& other) {
  if (this != &other) {
    CDriveParaDef copy(other);
    *this = std::move(copy);
  }
  return *this;
}
// A moved-from table holds no lookup maps: it finds nothing, and reading a file into it makes
// them anew.
CDriveParaDef::CDriveParaDef(CDriveParaDef&& other) noexcept
    : paramTableVersion(other.paramTableVersion),
      dataSetMask(other.dataSetMask),
      firmwareVersion(std::move(other.firmwareVersion)),
      controllerType(other.controllerType),
      downloadFlagUsed(other.downloadFlagUsed),
      refusal_(std::move(other.refusal_)),
      iterationPointer_(other.iterationPointer_),
      entries_(std::move(other.entries_)),
      texts_(std::move(other.texts_)),
      page_(std::exchange(other.page_, nullptr)),
      pageFree_(std::exchange(other.pageFree_, 0)),
      lookup_(std::move(other.lookup_)) {
  other.entries_.clear();
  other.texts_.clear();
}
CDriveParaDef& CDriveParaDef::operator=(CDriveParaDef&& other) noexcept {
  if (this != &other) {
    paramTableVersion = other.paramTableVersion;
    dataSetMask = other.dataSetMask;
    firmwareVersion = std::move(other.firmwareVersion);
    controllerType = other.controllerType;
    downloadFlagUsed = other.downloadFlagUsed;
    refusal_ = std::move(other.refusal_);
    iterationPointer_ = other.iterationPointer_;
    // (The entries before the texts they view.)
    entries_ = std::move(other.entries_);
    other.entries_.clear();
    texts_ = std::move(other.texts_);
    other.texts_.clear();
    page_ = std::exchange(other.page_, nullptr);
    pageFree_ = std::exchange(other.pageFree_, 0);
    lookup_.swap(other.lookup_);
  }
  return *this;
}

void CDriveParaDef::Reset(bool downloadFlag) {
  paramTableVersion = 0;
  controllerType = 0;
  firmwareVersion.clear();
  dataSetMask = 0;
  downloadFlagUsed = downloadFlag;
  refusal_ = ReadRefusal{};
  entries_.clear();
  texts_.clear();
  page_ = nullptr;
  pageFree_ = 0;
  if (!lookup_) lookup_ = std::make_unique<Lookup>();
  lookup_->key.Clear(0);
  lookup_->number.Clear(0);
}

// Clears the maps as well as reserving room, so it belongs before the first entry is indexed.
void CDriveParaDef::Prepare(std::size_t expectedEntries) {
  const std::size_t n = std::min(expectedEntries, kMaxPreparedEntries);
  entries_.reserve(n);
  if (!lookup_) lookup_ = std::make_unique<Lookup>();
  lookup_->key.Clear(n);
  lookup_->number.Clear(n);
}

std::string_view CDriveParaDef::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > pageFree_) {
    const std::size_t size = std::max(text.size(), kTextPageSize);
    texts_.push_back(std::unique_ptr<char[]>(new char[size]));
    page_ = texts_.back().get();
    pageFree_ = size;
  }
  std::memcpy(page_, text.data(), text.size());
  const std::string_view kept(page_, text.size());
  page_ += text.size();
  pageFree_ -= text.size();
  return kept;
}

CDriveParameterEntry CDriveParaDef::EntryOf(const CDriveParameter& parameter) {
  CDriveParameterEntry e;
  e.number = parameter.number;
  e.key = parameter.key;
  e.dataSet = parameter.dataSet;
  e.dataType = parameter.dataType;
  e.arrayLength = parameter.arrayLength;
  e.address = parameter.address;
  e.flags = parameter.flags;
  e.name = Keep(parameter.name);
  e.unit = Keep(parameter.unit);
  e.description = Keep(parameter.description);
  e.spare = Keep(parameter.spare);
  e.lowLimit = Keep(parameter.lowLimit);
  e.highLimit = Keep(parameter.highLimit);
  e.defaultValue = Keep(parameter.defaultValue);
  return e;
}

void CDriveParaDef::Store(const CDriveParameter& parameter) {
  entries_.push_back(EntryOf(parameter));
  IndexLastEntry();
}

void CDriveParaDef::IndexLastEntry() {
  const auto index = static_cast<std::uint32_t>(entries_.size() - 1);
  const CDriveParameterEntry& parameter = entries_.back();
  if (!lookup_) lookup_ = std::make_unique<Lookup>();
  lookup_->key.Set(parameter.KeyWord(), index);
  lookup_->number.Set(parameter.NumberWord(), index);
  MarkDataSet(parameter.dataSet);
}

void CDriveParaDef::MarkDataSet(std::int32_t dataSet) {
  if (dataSet >= 1 && dataSet <= 8) {
    // Data set 1 is bit 0 and 8 is bit 7, so 3 sets 0x04. Numbers outside 1 to 8 leave the mask
    // alone.
    dataSetMask = static_cast<std::uint16_t>(dataSetMask | (1u << (dataSet - 1)));
  }
}

int CDriveParaDef::GetDefFileStyle(const char* path) { return StyleOf(path, nullptr); }

int CDriveParaDef::StyleOf(const char* path, ReadRefusal* refusal) {
  LineReader reader;
  std::string_view line;
  if (reader.Open(path)) {
    for (int n = 0; n < kDefFileStyleScanLines && reader.Next(line); ++n) {
      const std::string_view text = TrimLeft(line);
      if (!text.empty() && Contains(text, "VAR_GLOBAL")) return DEF_FILE_STYLE_TEXT;
    }
    if (reader.Error() == 0) return DEF_FILE_STYLE_XML;
  }
  ShowFileError(kStyleErrorFormat, reader);
  if (refusal != nullptr) *refusal = reader.Refusal();
  return DEF_FILE_STYLE_ERROR;
}

bool CDriveParaDef::Refuse(ReadRefusal refusal) {
  refusal_ = std::move(refusal);
  return false;
}

bool CDriveParaDef::Refuse(ReadRefusalCode code, std::string text, std::size_t line) {
  ReadRefusal refusal;
  refusal.code = code;
  refusal.text = std::move(text);
  refusal.line = line;
  return Refuse(std::move(refusal));
}

bool CDriveParaDef::ReadDefFile(const char* path) {
  refusal_ = ReadRefusal{};
  switch (StyleOf(path, &refusal_)) {
    case DEF_FILE_STYLE_TEXT:
      return ReadPwtDefFile(path);
    case DEF_FILE_STYLE_XML:
      return ReadXmlDefFile(path);
    default:
      return false;
  }
}

bool CDriveParaDef::ReadPwtDefFile(const char* path) {
  Reset(false);
  LineReader reader;
  if (!reader.Open(path)) {
    ShowFileError(kReadErrorFormat, reader);
    return Refuse(reader.Refusal());
  }
  Prepare(reader.Size() / kTextBytesPerDefinition);
  std::vector<EntryWords> words;
  words.reserve(entries_.capacity());
  std::string_view raw;
  while (reader.Next(raw)) {
    const std::string_view line = TrimLeft(raw);
    if (line.empty()) continue;
    std::uint32_t value = 0;
    if (paramTableVersion == 0 && Contains(line, "ParamTableVersion:") &&
        ScanInt(line, "ParamTableVersion: %u ", value)) {
      paramTableVersion = value;
    }
    if (firmwareVersion.empty() && Contains(line, "FirmwareVersion:")) {
      if (Contains(line, "20:Download")) downloadFlagUsed = true;
      if (line.size() > kFirmwareTextStart) {
        firmwareVersion =
            std::string(TrimRight(line.substr(kFirmwareTextStart, kFirmwareTextLength)));
      }
    }
    if (controllerType == 0 && Contains(line, "ControllerType:") &&
        ScanInt(line, "ControllerType: %u", value)) {
      controllerType = value;
    }
    if (Contains(line, "VAR_GLOBAL")) {
      ReadDeclarations(reader, words);
      break;
    }
  }
  IndexEntries(words);
  if (reader.Error() != 0) {
    ShowFileError(kReadErrorFormat, reader);
    return Refuse(reader.Refusal());
  }
  return true;
}

void CDriveParaDef::ReadDeclarations(params_detail::LineReader& reader,
                                     std::vector<EntryWords>& words) {
  // Block by block (the whole rest of a file of up to 16 MiB at once), each kept by the table
  // for the texts of its entries and cut at line ends into slices parsed side by side: the
  // first one here straight into the table, the others on threads of their own into entries
  // that then join it in file order.
  std::unique_ptr<char[]> storage;
  std::string_view block;
  while (reader.TakeBlock(storage, block)) {
    texts_.push_back(std::move(storage));
    const std::size_t first = entries_.size();
    const unsigned count = SliceCount(block.size());
    // Everything the threads use is made before the first one starts.
    std::vector<SliceParse> slices;
    slices.reserve(count);
    for (std::size_t from = 0; from < block.size();) {
      std::size_t to = block.size();
      if (slices.size() + 1 < count) {
        const std::size_t lf = FindByte(block, '\n', from + block.size() / count);
        if (lf != std::string_view::npos) to = lf + 1;
      }
      SliceParse& slice = slices.emplace_back();
      slice.text = block.substr(from, to - from);
      if (slices.size() > 1) slice.entries.reserve(slice.text.size() / kTextBytesPerDefinition);
      from = to;
    }
    std::vector<std::thread> threads;
    threads.reserve(slices.size());
    std::size_t started = 1;
    try {
      for (; started < slices.size(); ++started) {
        threads.emplace_back(ParseSlice, std::ref(slices[started]), controllerType);
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the rest is parsed here below.
    }
    bool complete = false;
    std::size_t lines = 0;
    try {
      if (!slices.empty()) {
        complete = ParseLines(slices[0].text, controllerType, entries_, nullptr, lines);
      }
    } catch (...) {
      for (std::thread& t : threads) t.join();
      throw;
    }
    for (std::thread& t : threads) t.join();
    reader.CountLines(lines);
    for (std::size_t k = 1; k < slices.size() && complete; ++k) {
      SliceParse& slice = slices[k];
      if (k >= started) ParseSlice(slice, controllerType);
      if (slice.failure) std::rethrow_exception(slice.failure);
      const auto base = static_cast<std::uint32_t>(entries_.size());
      for (const std::uint32_t place : slice.unnumbered) slice.entries[place].number += base;
      entries_.insert(entries_.end(), slice.entries.begin(), slice.entries.end());
      reader.CountLines(slice.lines);
      complete = slice.complete;
    }
    if (!complete) reader.RefuseLongLine();
    for (std::size_t i = first; i < entries_.size(); ++i) {
      const CDriveParameterEntry& p = entries_[i];
      words.push_back(EntryWords{p.KeyWord(), p.NumberWord()});
      MarkDataSet(p.dataSet);
    }
    if (reader.Error() != 0) return;
  }
}

void CDriveParaDef::IndexEntries(const std::vector<EntryWords>& words) {
  // In storing order, so the later of two equal words wins; the slots a few entries ahead are
  // fetched while the current one is entered.
  constexpr std::size_t kAhead = 8;
  if (!lookup_) lookup_ = std::make_unique<Lookup>();
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Near the end there is no word eight places ahead to fetch.
    if (i + kAhead < words.size()) {
      lookup_->key.Prefetch(words[i + kAhead].keyWord);
      lookup_->number.Prefetch(words[i + kAhead].numberWord);
    }
    lookup_->key.Set(words[i].keyWord, static_cast<std::uint32_t>(i));
    lookup_->number.Set(words[i].numberWord, static_cast<std::uint32_t>(i));
  }
}

unsigned CDriveParaDef::GetParameterCount() const { return static_cast<unsigned>(entries_.size()); }

// Reset does not touch this pointer, so call this before each pass, also after reading another
// file.
void CDriveParaDef::SetParameterPointer() { iterationPointer_ = 0; }

bool CDriveParaDef::GetNextParameter(CDriveParameter& parameter) {
  // The pointer moves on even when the end has been reached; the false result is what ends the
  // caller's loop.
  return GetParameterByLfdNr(iterationPointer_++, parameter);
}

bool CDriveParaDef::GetParameterByLfdNr(unsigned index, CDriveParameter& parameter) const {
  if (index >= entries_.size()) return false;
  entries_[index].CopyTo(parameter);
  return true;
}

bool CDriveParaDef::GetLfdNrByKey(unsigned key, int dataSet, unsigned& index) const {
  std::uint32_t i = 0;
  // Key and data set must both match, as they form one word. index is left alone when nothing is
  // found.
  if (!lookup_ || !lookup_->key.Find(CDriveParameter::MakeWord(key, dataSet), i)) return false;
  index = i;
  return true;
}

bool CDriveParaDef::GetLfdNrByPID(unsigned number, int dataSet, unsigned& index) const {
  std::uint32_t i = 0;
  if (!lookup_ || !lookup_->number.Find(CDriveParameter::MakeWord(number, dataSet), i))
    return false;
  index = i;
  return true;
}

const CDriveParameterEntry* CDriveParaDef::FindByKey(unsigned key, int dataSet) const {
  unsigned index = 0;
  return GetLfdNrByKey(key, dataSet, index) ? ParameterAt(index) : nullptr;
}

bool CDriveParaDef::GetParameterByKey(unsigned key, int dataSet, CDriveParameter& parameter) const {
  unsigned index = 0;
  return GetLfdNrByKey(key, dataSet, index) && GetParameterByLfdNr(index, parameter);
}

bool CDriveParaDef::GetParameterByPID(unsigned number, int dataSet,
                                      CDriveParameter& parameter) const {
  unsigned index = 0;
  return GetLfdNrByPID(number, dataSet, index) && GetParameterByLfdNr(index, parameter);
}

bool CDriveParaDef::SetParameterByKey(unsigned key, int dataSet, const CDriveParameter& parameter) {
  unsigned index = 0;
  if (!GetLfdNrByKey(key, dataSet, index)) return false;
  entries_[index] = EntryOf(parameter);
  return true;
}

bool CDriveParaDef::SetParameterByPID(unsigned number, int dataSet,
                                      const CDriveParameter& parameter) {
  unsigned index = 0;
  if (!GetLfdNrByPID(number, dataSet, index)) return false;
  entries_[index] = EntryOf(parameter);
  return true;
}

}  // namespace zeldra
