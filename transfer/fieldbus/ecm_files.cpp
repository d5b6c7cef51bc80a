/*
 * Reads fieldbus configurations from an XML object file, an XML download list or a binary image
 * into one list of objects, and writes such a list back as XML or binary. The functions that take
 * a path load the bytes and tell the user about errors; the parsers behind them work on memory and
 * answer with a code. Each reader clears the list first. The binary format stores no names, so
 * these come from a definition list. The last part finds objects by index and subindex and gives
 * the place for a new one.
 */
#include "transfer/fieldbus/ecm_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "transfer/common/file_writer.h"
#include "transfer/common/result.h"
#include "transfer/common/text.h"
#include "zeldra/input_file.h"
#include "zeldra/notice.h"

namespace transfer::fieldbus {

namespace {

Result ReadFileBytes(const std::string& path, std::string& content) {
  zeldra::CInputFile file;
  if (file.Open(path, zeldra::InputKind::kMasterObjects) && file.ReadAll(content)) {
    return Result::Success();
  }
  return Result::Failure(file.Reason());
}

// Reads the file or tells why not ("%s" is the reason).
bool ReadOrTell(const std::string& path, std::string& content) {
  // The user is told here, so callers just return their code without a second message.
  const Result read = ReadFileBytes(path, content);
  if (read) return true;
  zeldra::Notice("Error reading file: " + path + "\n" + read.text, zeldra::NoticeSeverity::Error);
  return false;
}

// The document keeps its own copy of the text. These options leave blanks around a value in place,
// which is why ObjectValues trims.
bool LoadXml(pugi::xml_document& doc, const std::string& text) {
  return static_cast<bool>(
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
}

// A missing element gives an empty text, just like an empty one, so callers need no check for it.
std::string ChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).child_value();
}

// The values of one object element without the white space around them (a number with a
// blank before it would not be read at all, and hex-digit pairs would shift); the names of the
// elements that had some, for the warning.
class ObjectValues {
 public:
  explicit ObjectValues(pugi::xml_node obj) : obj_(obj) {}
  // Each call that trims something adds a warning, so an element should be asked for once per
  // object.
  std::string operator()(const char* name) {
    const std::string raw = ChildText(obj_, name);
    std::string value = Trim(raw);
    if (value.size() != raw.size()) trimmed_.push_back(name);
    return value;
  }
  // One line per element that had blanks around its value.
  void Warn(std::vector<std::string>* warnings, unsigned index, unsigned subindex) const {
    if (warnings == nullptr) return;
    for (const char* name : trimmed_) {
      warnings->push_back(Printf("warning: blanks around the %s of object 0x%04X:%u ignored.", name,
                                 index & 0xFFFF, subindex & 0xFF));
    }
  }

 private:
  pugi::xml_node obj_;
  // Holds only pointers, so the names passed in must outlive this object; string literals do.
  std::vector<const char*> trimmed_;
};

// Puts the number together byte by byte, so neither the alignment of p nor the byte order of the
// machine matters. The caller makes sure that four bytes are there.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Appends the low byte first: 0x1020 becomes 20 10 00 00.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Overwrites four bytes that must already exist; it never lengthens the string.
void Set32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Numbers of the download list: "0x%X", else unsigned decimal.
bool ListNumber(const std::string& text, unsigned& value) {
  // Hexadecimal has to be tried first: read as decimal, "0x10" would succeed with the 0 before the
  // x.
  if (std::sscanf(text.c_str(), "0x%X", &value) == 1) return true;
  return std::sscanf(text.c_str(), "%u", &value) == 1;
}

// Definition-file numbers: hexadecimal when the text begins with "0x", else decimal.
unsigned long DefinitionNumber(const std::string& text) {
  unsigned long value = 0;
  if (text.rfind("0x", 0) == 0) {
    if (std::sscanf(text.c_str(), "0x%lX", &value) != 1) value = 0;
  } else if (std::sscanf(text.c_str(), "%lu", &value) != 1) {
    value = 0;
  }
  return value;
}

}  // namespace

// ---- XML master-object file -----------------------------------------------------------------

int ParseEcmText(CCANopenObjectList& list, const std::string& text,
                 std::vector<std::string>* warnings) {
  // Cleared before parsing, so a failed call leaves an empty list and not the objects of an
  // earlier file. This also sets the header words to 0, and nothing below fills them from the
  // file.
  list.Clear();
  pugi::xml_document doc;
  if (!LoadXml(doc, text)) return ECM_FILE_INVALID;
  const pugi::xml_node root = doc.child("EMX-2-Download");
  // Well-formed XML with another root. LoadConfigurationFile takes this 1 as the sign to try the
  // next format.
  if (!root) return 1;
  for (const pugi::xml_node obj : root.children("EcmObj")) {
    CCANopenObject o;
    ObjectValues value(obj);
    unsigned index = 0;
    unsigned sub = 0;
    // "0x2000:1" yields 2 values and "0x2000" yields 1, which means the whole object. Without a
    // leading 0x nothing is read and the element is skipped.
    const int got = std::sscanf(value("idx").c_str(), "0x%X:%u", &index, &sub);
    if (got < 1) continue;
    o.Index = static_cast<uint16_t>(index);
    o.SubIndex = got == 2 ? static_cast<uint8_t>(sub) : 0;
    // Holds only when the file gives no readable Attribute; otherwise it is replaced below.
    uint32_t attribute = got == 2 ? kAttrDefaultSub : kAttrDefaultWhole;
    const std::string size = value("Size");
    unsigned n = 0;
    if (std::sscanf(size.c_str(), "%u", &n) != 1 && std::sscanf(size.c_str(), "0x%X", &n) != 1) {
      n = 0;
    }
    o.Size = n;
    const std::string attr = value("Attribute");
    unsigned a = 0;
    int signedA = 0;
    // Decimal is read with a sign, so -1 stands for all 32 bits set.
    if (std::sscanf(attr.c_str(), "0x%X", &a) == 1) {
      attribute = a;
    } else if (std::sscanf(attr.c_str(), "%d", &signedA) == 1) {
      attribute = static_cast<uint32_t>(signedA);
    }
    o.Attribute = attribute;
    // Read directly, so blanks around a name are kept and cause no warning.
    o.Name = ChildText(obj, "Name");
    // Separators between the digits are dropped: "12-34.AB" becomes "1234AB".
    o.Data = StripDotsAndDashes(value("Data"));
    value.Warn(warnings, o.Index, o.SubIndex);
    list.Append(o);
  }
  return 0;
}

int ReadEcmFile(CCANopenObjectList& list, const std::string& path,
                std::vector<std::string>* warnings) {
  list.Clear();
  std::string text;
  if (!ReadOrTell(path, text)) return ECM_FILE_UNREADABLE;
  return ParseEcmText(list, text, warnings);
}

// ---- download list --------------------------------------------------------------------------

namespace {
// Any type but 5 and 6, also an unreadable one, counts as 4 bytes.
uint32_t ParentSize(unsigned dataType) { return dataType == 5 ? 1 : dataType == 6 ? 2 : 4; }
// Here an unknown type gives 0 instead, and EffectiveLength then takes the length from the digits
// of the value.
uint32_t SubSize(unsigned dataType) {
  return dataType == 5 ? 1 : dataType == 6 ? 2 : dataType == 7 ? 4 : 0;
}
}  // namespace

// An object with access "rw" gives an entry of its own whatever its value. Its sub-objects follow
// as entries of their own, but only where they are "rw" and their actual value is set and not the
// default.
int ParseDownloadListText(CCANopenObjectList& list, const std::string& text,
                          std::vector<std::string>* warnings) {
  list.Clear();
  pugi::xml_document doc;
  if (!LoadXml(doc, text)) return ECM_FILE_INVALID;
  const pugi::xml_node root = doc.child("EtherCATDownloadList");
  if (!root) return 1;
  for (const pugi::xml_node obj : root.children("CANopenObject")) {
    ObjectValues value(obj);
    unsigned index = 0;
    // Without a readable index the sub-objects are skipped too, since they take their index from
    // here.
    if (!ListNumber(value("index"), index)) continue;
    unsigned dataType = 0;
    if (value("accessType") == "rw") {
      CCANopenObject o;
      o.Index = static_cast<uint16_t>(index);
      o.Name = ChildText(obj, "name");
      o.Data = StripDotsAndDashes(value("actualValue"));
      o.Attribute = kAttrDefaultWhole;
      // The variable is shared by the object and its sub-objects, so a failed read must reset it;
      // otherwise the type read before would decide the size.
      if (!ListNumber(value("dataType"), dataType)) dataType = 0;
      o.Size = ParentSize(dataType);
      value.Warn(warnings, o.Index, o.SubIndex);
      list.Append(o);
    }
    for (const pugi::xml_node sub : obj.children("CANopenSubObject")) {
      ObjectValues subValue(sub);
      const std::string actual = subValue("actualValue");
      // Compares text, not numbers: 10 against a default of 0x0A counts as changed and is kept.
      if (actual.empty() || actual == subValue("defaultValue")) continue;
      if (subValue("accessType") != "rw") continue;
      unsigned subindex = 0;
      if (!ListNumber(subValue("subindex"), subindex)) continue;
      CCANopenObject o;
      o.Index = static_cast<uint16_t>(index);
      o.SubIndex = static_cast<uint8_t>(subindex);
      o.Name = ChildText(sub, "name");
      o.Data = StripDotsAndDashes(actual);
      o.Attribute = kAttrDefaultSub;
      if (!ListNumber(subValue("dataType"), dataType)) dataType = 0;
      o.Size = SubSize(dataType);
      // Reached only by sub-objects that go into the list, so skipped ones cause no warnings.
      subValue.Warn(warnings, o.Index, o.SubIndex);
      list.Append(o);
    }
  }
  return 0;
}

int ReadDownloadListFile(CCANopenObjectList& list, const std::string& path,
                         std::vector<std::string>* warnings) {
  list.Clear();
  std::string text;
  if (!ReadOrTell(path, text)) return ECM_FILE_UNREADABLE;
  return ParseDownloadListText(list, text, warnings);
}

// ---- binary master-object file --------------------------------------------------------------

int CheckBinaryImage(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return ECMC_NO_DATA;
  if (length < 4 || Le32(bytes) != kEcmcMagic) return ECMC_BAD_MAGIC;
  const uint64_t size = length;
  if (size < 16) return ECMC_INFO_OUTSIDE;
  // Held in 64 bits so that adding to an offset from the file cannot wrap: 0xFFFFFFF8 + 16 stays
  // above the size instead of becoming 8.
  uint64_t info = Le32(bytes + 4);
  uint64_t listBlock = Le32(bytes + 8);
  uint64_t record = Le32(bytes + 12);
  // Three zero offsets mean that the blocks lie at their fixed places.
  if (info == 0 && listBlock == 0 && record == 0) {
    info = kInfoOffset;
    listBlock = kListOffset;
    record = kFirstRecordOffset;
  }
  // The bounds are tested before the tag is read. The 16 bytes also cover the word at info + 12
  // used next.
  if (info + 16 > size || Le32(bytes + info) != kInfoTag) return ECMC_INFO_OUTSIDE;
  // That word is the file length the writer stored. More than there are bytes means the file was
  // cut short; less is accepted.
  if (Le32(bytes + info + 12) > size) return ECMC_LIST_OUTSIDE;
  if (listBlock + 8 > size) return ECMC_LIST_OUTSIDE;
  const uint64_t count = Le32(bytes + listBlock + 4);
  uint64_t at = record;
  // A record is index, subindex and length, 4 bytes each, and then the value, so a 2-byte value
  // takes 14 bytes. The walk ends at the first record that does not fit, however large the count
  // claims to be.
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 12 > size) return ECMC_RECORD_PAST_END;
    const uint64_t n = Le32(bytes + at + 8);
    if (at + 12 + n > size) return ECMC_RECORD_PAST_END;
    at += 12 + n;
  }
  return static_cast<int>(count);
}

int ParseBinaryImage(CCANopenObjectList& list, const uint8_t* bytes, size_t length,
                     const CCANopenObjectList& definitions) {
  list.Clear();
  const int check = CheckBinaryImage(bytes, length);
  if (check == ECMC_BAD_MAGIC) return ECM_FILE_OTHER_FORMAT;
  // A record past the end is let through on purpose: the loop below then keeps the records before
  // the cut and returns ECM_FILE_TRUNCATED, so the list is partly filled with that result.
  if (check < 0 && check != ECMC_RECORD_PAST_END) return check;
  uint64_t record = Le32(bytes + 12);
  uint64_t listBlock = Le32(bytes + 8);
  // The check returns only a count, so the fallback to the fixed places has to be repeated here
  // and must stay the same as there.
  if (Le32(bytes + 4) == 0 && listBlock == 0 && record == 0) {
    listBlock = kListOffset;
    record = kFirstRecordOffset;
  }
  const uint64_t count = Le32(bytes + listBlock + 4);
  const uint64_t size = length;
  uint64_t at = record;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 12 > size) return ECM_FILE_TRUNCATED;
    const uint32_t n = Le32(bytes + at + 8);
    if (at + 12 + n > size) return ECM_FILE_TRUNCATED;
    const uint8_t* p = bytes + at + 12;
    CCANopenObject o;
    o.Index = static_cast<uint16_t>(Le32(bytes + at));
    o.SubIndex = static_cast<uint8_t>(Le32(bytes + at + 4));
    // The format stores no attributes, so each object is given the same one.
    o.Attribute = kAttrBinary;
    o.Size = n;
    char buffer[16];
    // Lengths 1, 2 and 4 become numbers, the others digit pairs in file order: B8 0B gives 0x0BB8,
    // while 01 02 03 gives 010203. BuildBinaryImage draws the same line by Size, so a value goes
    // back to the same bytes.
    if (n == 1) {
      std::snprintf(buffer, sizeof buffer, "0x%02X", p[0]);
      o.Data = buffer;
    } else if (n == 2) {
      std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(p[0] | p[1] << 8));
      o.Data = buffer;
    } else if (n == 4) {
      std::snprintf(buffer, sizeof buffer, "0x%08X", Le32(p));
      o.Data = buffer;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      o.Data.reserve(static_cast<size_t>(n) * 2);
      for (uint32_t k = 0; k < n; ++k) {
        o.Data += kHex[p[k] >> 4];
        o.Data += kHex[p[k] & 0x0F];
      }
    }
    o.Name = LookupObjectName(definitions, o.Index, o.SubIndex);
    list.Append(o);
    at += 12 + n;
  }
  return 0;
}

int ReadBinaryFile(CCANopenObjectList& list, const std::string& path,
                   const std::string& definitionFile) {
  list.Clear();
  std::string bytes;
  if (!ReadOrTell(path, bytes)) return ECM_FILE_UNREADABLE;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Checked before the definitions are loaded, so a file of another format goes on to the next
  // reader without a message. ParseBinaryImage checks again but tells the user nothing.
  const int check = CheckBinaryImage(data, bytes.size());
  if (check == ECMC_BAD_MAGIC) return ECM_FILE_OTHER_FORMAT;
  if (check < 0 && check != ECMC_RECORD_PAST_END) {
    char head[64];
    std::snprintf(head, sizeof head, "Error #%i checking file :\r\n", check);
    zeldra::Notice(head + path + "\r\nInvalid binary file!", zeldra::NoticeSeverity::Error);
    return ECM_FILE_INVALID;
  }
  // If the definitions cannot be read, the list stays empty and the objects get substitute names;
  // the file is still loaded.
  const CQxECMObjectList definitions(definitionFile);
  return ParseBinaryImage(list, data, bytes.size(), definitions.List);
}

// Tries the binary format, then the two XML ones. Only the result 1, another format, leads on to
// the next reader; success or a real error ends the search. A file that fits none gives 1.
int LoadConfigurationFile(CCANopenObjectList& list, const std::string& path,
                          const std::string& definitionFile, std::vector<std::string>* warnings) {
  int r = ReadBinaryFile(list, path, definitionFile);
  if (r != 1) return r;
  r = ReadEcmFile(list, path, warnings);
  if (r != 1) return r;
  return ReadDownloadListFile(list, path, warnings);
}

// ---- writers --------------------------------------------------------------------------------

std::string BuildEcmText(const CCANopenObjectList& list, const std::string& comment) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("EMX-2-Download");
  if (!comment.empty()) root.append_child("FileInfo").text().set(comment.c_str());
  pugi::xml_node device = root.append_child("Device");
  char buffer[32];
  const auto add = [&](pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text().set(value.c_str());
  };
  std::snprintf(buffer, sizeof buffer, "%u", list.FwTyp);
  add(device, "FwTyp", buffer);
  std::snprintf(buffer, sizeof buffer, "%u", list.FwVer);
  add(device, "FwVer", buffer);
  std::snprintf(buffer, sizeof buffer, "%u", list.ObjDicVer);
  add(device, "ObjDicVer", buffer);
  for (const CCANopenObject& o : list.Items) {
    pugi::xml_node obj = root.append_child("EcmObj");
    // The subindex is written for whole objects too, so reading back finds two numbers each time.
    // Only the Attribute element then tells that an object was a whole one.
    std::snprintf(buffer, sizeof buffer, "0x%04X:%u", o.Index, o.SubIndex);
    add(obj, "idx", buffer);
    std::snprintf(buffer, sizeof buffer, "%u", o.Size);
    add(obj, "Size", buffer);
    std::snprintf(buffer, sizeof buffer, "0x%08X", o.Attribute);
    add(obj, "Attribute", buffer);
    add(obj, "Name", o.Name);
    add(obj, "Data", o.Data);
  }
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string lf = out.str();
  std::string text;
  // Leaves some room for the carriage returns; a longer text just grows.
  text.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    // The document is saved with bare line feeds; each gets a carriage return before it.
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

int WriteEcmFile(const CCANopenObjectList& list, const std::string& path,
                 const std::string& comment) {
  std::string error;
  if (!WriteFileReplacing(path, BuildEcmText(list, comment), &error)) {
    zeldra::Notice(error, zeldra::NoticeSeverity::Error);
    return ECM_FILE_UNWRITABLE;
  }
  return 0;
}

namespace {
// Only objects that can be written and are not locked go into a binary image.
bool Stored(const CCANopenObject& o) {
  return (o.Attribute & ATTR_LOCKED) == 0 && (o.Attribute & ATTR_WRITE) != 0;
}
// These two are held back from the normal records and written at the end of the image.
bool IsConfigurationStamp(const CCANopenObject& o) {
  return o.Index == 0x1020 && (o.SubIndex == 1 || o.SubIndex == 2);
}
}  // namespace

// An upper limit rather than the exact length: both stamps are counted with 12 + 4 bytes, even if
// the list has none. The conditions must match those of BuildBinaryImage, or its size check would
// no longer hold.
uint64_t BinaryImageLength(const CCANopenObjectList& list) {
  uint64_t total = kFirstRecordOffset + 2 * 16;
  for (const CCANopenObject& o : list.Items) {
    if (Stored(o) && !IsConfigurationStamp(o) && o.EffectiveLength() != 0) {
      total += 12 + uint64_t{o.EffectiveLength()};
    }
  }
  return total;
}

std::optional<std::string> BuildBinaryImage(const CCANopenObjectList& list) {
  // Lengths and offsets in the image have 32 bits, so a larger one cannot be described. Tested
  // before any memory is taken for it.
  if (BinaryImageLength(list) > UINT32_MAX) return std::nullopt;
  // Room for the header, which is filled in last, when the length and the number of records are
  // known.
  std::string out(kFirstRecordOffset, '\0');
  uint32_t records = 0;
  uint32_t date = 0;
  uint32_t time = 0;
  std::vector<uint8_t> value;
  for (const CCANopenObject& o : list.Items) {
    if (!Stored(o)) continue;
    if (IsConfigurationStamp(o)) {
      (o.SubIndex == 1 ? date : time) = DataNumber(o.Data);
      continue;
    }
    const uint32_t n = o.EffectiveLength();
    if (n == 0) continue;
    value.assign(n, 0);
    // Size decides here, not the length. Size 2 with 0x0BB8 is a number and gives B8 0B; size 0
    // with 0BB8 is also 2 bytes long but is taken as digit pairs and gives 0B B8.
    if (o.Size == 1 || o.Size == 2 || o.Size == 4) {
      const uint32_t v = DataNumber(o.Data);
      for (uint32_t k = 0; k < n; ++k) value[k] = static_cast<uint8_t>(v >> (8 * k));
    } else {
      HexPairs(o.Data, n, value.data());
    }
    Put32(out, o.Index);
    Put32(out, o.SubIndex);
    Put32(out, n);
    out.append(reinterpret_cast<const char*>(value.data()), n);
    ++records;
  }
  // The stamps come after all other records, wherever they stood in the list. A value of 0 counts
  // as not set and is left out.
  for (const auto& [sub, v] : {std::pair<uint32_t, uint32_t>{1, date}, {2, time}}) {
    if (v == 0) continue;
    Put32(out, 0x1020);
    Put32(out, sub);
    Put32(out, 4);
    Put32(out, v);
    ++records;
  }
  Set32(out, 0, kEcmcMagic);
  Set32(out, 4, kInfoOffset);
  Set32(out, 8, kListOffset);
  Set32(out, 12, kFirstRecordOffset);
  Set32(out, 16, kInfoTag);
  // The total length, which CheckBinaryImage compares with the bytes it is given.
  Set32(out, 28, static_cast<uint32_t>(out.size()));
  out[32] = static_cast<char>(kListFormat);
  // The count stands 4 bytes into the list block, where both reading functions look for it.
  Set32(out, 36, records);
  return out;
}

int WriteBinaryFile(const CCANopenObjectList& list, const std::string& path) {
  const std::optional<std::string> image = BuildBinaryImage(list);
  if (!image) {
    zeldra::Notice("Error writing file: " + path + "\nobjects too large for a binary file",
                   zeldra::NoticeSeverity::Error);
    return ECM_FILE_UNWRITABLE;
  }
  std::string error;
  if (!WriteFileReplacing(path, *image, &error)) {
    zeldra::Notice("Error writing file: " + path + "\n" + error, zeldra::NoticeSeverity::Error);
    return ECM_FILE_UNWRITABLE;
  }
  return 0;
}

// ---- lookups --------------------------------------------------------------------------------

CCANopenObjectList::Objects::iterator FindObject(
    CCANopenObjectList& list, uint16_t index, uint8_t subindex,
    CCANopenObjectList::Objects::iterator* insertAfter) {
  // The last node passed so far whose index is not greater than the wanted one; a new object
  // belongs right after it. It stays end() if there is none, which means the front of the list.
  auto position = list.Items.end();
  for (auto it = list.Items.begin(); it != list.Items.end(); ++it) {
    if (it->Index == index && it->SubIndex == subindex) {
      if (insertAfter != nullptr) *insertAfter = position;
      return it;
    }
    if (it->Index <= index) position = it;
  }
  if (insertAfter != nullptr) *insertAfter = position;
  return list.Items.end();
}

// Answers the same questions as FindObject without walking the list each time. It keeps iterators,
// which stay valid when a list grows, but a node erased from the list would leave a dangling one
// here. The list must outlive the index.
CObjectIndex::CObjectIndex(CCANopenObjectList& list) : list_(list) {
  first_.reserve(list.Items.size());
  for (auto it = list.Items.begin(); it != list.Items.end(); ++it) {
    // Keeps the first of several objects with the same key, as FindObject does.
    first_.try_emplace(Key(it->Index, it->SubIndex), it);
    // Every kept node with an index up to this one is no longer the last such node.
    auto from = lastUpTo_.lower_bound(it->Index);
    // Keeps positions rising along with the indexes. For 0x1000, 0x3000, 0x2000 in list order, the
    // third node removes the entry of 0x3000, since it comes later and has a smaller index. A
    // search for 0x3000 then ends at the third node.
    lastUpTo_.erase(from, lastUpTo_.end());
    lastUpTo_.emplace(it->Index, it);
  }
}

CCANopenObjectList::Objects::iterator CObjectIndex::Find(uint16_t index, uint8_t subindex) const {
  const auto found = first_.find(Key(index, subindex));
  return found == first_.end() ? list_.Items.end() : found->second;
}

// Goes one back from the first greater index to reach the last node that is not greater, and
// inserts behind it. Without such a node the object goes to the front. Later calls see the new
// node, so equal indexes stay in the order they were inserted.
CCANopenObjectList::Objects::iterator CObjectIndex::Insert(const CCANopenObject& o) {
  auto after = lastUpTo_.upper_bound(o.Index);
  const auto at =
      after == lastUpTo_.begin() ? list_.Items.begin() : std::next(std::prev(after)->second);
  const auto node = list_.Items.insert(at, o);
  // Does nothing if the key exists already: the older object stands before the new one and remains
  // the one found.
  first_.try_emplace(Key(o.Index, o.SubIndex), node);
  // Every node after the new one has a greater index; one of the same index before it is no
  // longer the last.
  lastUpTo_.insert_or_assign(o.Index, node);
  return node;
}

std::string LookupObjectName(const CCANopenObjectList& definitions, uint16_t index,
                             uint8_t subindex) {
  // An exact entry wins over the pattern below, so this pass has to finish first.
  for (const CCANopenObject& d : definitions.Items) {
    if (d.Index == index && d.SubIndex == subindex) return d.Name;
  }
  // Repeated objects are defined once, at the first index of their block: 0x200A is looked up as
  // 0x2001. The low byte then replaces xxxx in decimal, here as 0010.
  const unsigned repeated = (index & 0xFF00u) + 1;
  for (const CCANopenObject& d : definitions.Items) {
    if (d.Index == repeated && d.SubIndex == subindex) {
      std::string name = d.Name;
      char number[8];
      std::snprintf(number, sizeof number, "%04d", index & 0xFF);
      // The number has four digits at most values up to 255 and so the length of the placeholder;
      // the search goes on behind it.
      for (size_t at = name.find("xxxx"); at != std::string::npos; at = name.find("xxxx", at + 4)) {
        name.replace(at, 4, number);
      }
      return name;
    }
  }
  char fallback[32];
  // Shows the address in place of a name: 0x2000 with subindex 1 gives ==0x2000::1==.
  std::snprintf(fallback, sizeof fallback, "==0x%04X::%i==", index, subindex);
  return fallback;
}

// ---- definition list ------------------------------------------------------------------------

int ParseDefinitionText(CCANopenObjectList& list, const std::string& text) {
  list.Clear();
  pugi::xml_document doc;
  if (!LoadXml(doc, text)) return ECM_FILE_INVALID;
  // The name of the root does not matter here, unlike in the other XML readers. Comments and the
  // declaration are not kept by the parser, so the first child is the root element.
  const pugi::xml_node root = doc.first_child();
  for (const pugi::xml_node obj : root.children("EcmObj")) {
    CCANopenObject o;
    unsigned index = 0;
    unsigned sub = 0;
    // An address is either one idx element such as 0x2000:1, or the two elements Idx and Sub.
    // Names are case-sensitive, so idx and Idx do not mix. An object with neither is kept with
    // index and subindex 0.
    if (std::sscanf(ChildText(obj, "idx").c_str(), "0x%X:%u", &index, &sub) == 2) {
      o.Index = static_cast<uint16_t>(index);
      o.SubIndex = static_cast<uint8_t>(sub);
    } else {
      o.Index = static_cast<uint16_t>(DefinitionNumber(ChildText(obj, "Idx")));
      o.SubIndex = static_cast<uint8_t>(DefinitionNumber(ChildText(obj, "Sub")));
    }
    o.Size = static_cast<uint32_t>(DefinitionNumber(ChildText(obj, "Size")));
    o.Attribute = static_cast<uint32_t>(DefinitionNumber(ChildText(obj, "Attribute")));
    o.Name = ChildText(obj, "Name");
    o.Data = ChildText(obj, "Data");
    list.Append(o);
  }
  return 0;
}

std::string ProgramFolder() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  // The slash is kept so that a file name can be appended directly.
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// An empty name means the default file next to the program. On any failure the list stays empty,
// which users of the object must accept; Path still names the file that was tried.
CQxECMObjectList::CQxECMObjectList(const std::string& definitionFile)
    : Path(definitionFile.empty() ? ProgramFolder() + kDefaultDefinitionFile : definitionFile) {
  std::string text;
  // The user has been told already, so only the case of a wrong content needs a message of its
  // own.
  if (!ReadOrTell(Path, text)) return;
  if (ParseDefinitionText(List, text) != 0) {
    List.Clear();
    zeldra::Notice(Path + " is not an ECM file!", zeldra::NoticeSeverity::Error);
  }
}

}  // namespace transfer::fieldbus
