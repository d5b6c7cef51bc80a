// The XML reader of the definition table. The file is walked like an element navigator does:
// a current element and a position among its children; a search for a child of some name
// starts behind the child found last.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "zeldra/notice.h"
#include "zeldra/params/c_scan.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/line_reader.h"
#include "zeldra/params/text_codec.h"

namespace zeldra {

using params_detail::EqualsNoCase;
using params_detail::ScanInt;

namespace {

// Takes the error number and then the text, while the memory format below takes the text alone.
// ShowOpenError picks the argument list to match, so a changed placeholder must be changed there
// too.
constexpr const char* kOpenErrorFormat =
    "Fehler beim Lesen der ParameterDefinitionsDatei !\nFehlercode = %d\n%s";
constexpr const char* kMemoryErrorFormat = "Fehler beim Lesen der ParameterDefinitionsDatei !\n%s";

// Compared exactly, upper and lower case included, with the "driveCategory" of the root's
// definition.
constexpr const char* kAcceptedCategories[] = {"TarvoM_drive", "TarvoR_drive", "TarvoR1_drive"};
// Key of the identification parameter whose default value is the controller type.
constexpr std::uint32_t kControllerTypeKey = 327;
// Rough size of one definition in a file, to prepare the table for the file's entries.
constexpr std::size_t kXmlBytesPerDefinition = 200;
// Memory area of every XML definition.
constexpr std::uint32_t kXmlAddressArea = 3u << 24;

// Values of "objectType": "1" gives one entry without a data set, "2" an entry for data set 0 and
// one for each usable "actualValue", "3" one array entry. An item with another value stores
// nothing.
constexpr const char* kObjectSimple = "1";
constexpr const char* kObjectDataSet = "2";
constexpr const char* kObjectArray = "3";

// Encoding names under which a file passes byte for byte as 8-bit text.
constexpr const char* kEightBitEncodings[] = {"iso-8859-1",   "iso8859-1", "latin1",      "latin-1",
                                              "windows-1252", "cp1252",    "iso-8859-15", "l1"};

// 8-bit text of an attribute value.
std::string Text(const char* value) {
  // A null value counts as empty. ASCII reads the same in UTF-8 and in the 8-bit code page, so
  // such text skips the conversion.
  const std::string_view v(value != nullptr ? value : "");
  if (params_detail::IsAscii(v)) return std::string(v);
  return params_detail::Utf8ToCp1252(v);
}

// A cursor of two nodes: the element whose children are searched and the child found last.
// Searches only go forward, so children of different names must be asked for in document order.
class Navigator {
 public:
  explicit Navigator(pugi::xml_node element) : element_(element) {}

  bool FindChildElem(const char* name) {
    // Without a current child the search starts at the first child, otherwise at the next sibling,
    // so repeated calls with one name step through the matches.
    pugi::xml_node n = child_ ? child_.next_sibling() : element_.first_child();
    for (; n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) {
        child_ = n;
        return true;
      }
    }
    // A failed search leaves the current child in place, so a following search for another name
    // starts from the same position.
    return false;
  }
  // Makes the found child the searched element. Clearing the child lets the next search begin at
  // its first child; without a found child nothing moves.
  bool IntoElem() {
    if (!child_) return false;
    element_ = child_;
    child_ = pugi::xml_node();
    return true;
  }
  // The element just left becomes the current child again, so the parent's next search goes on
  // behind it. Loops that enter their matches rely on this to advance.
  void OutOfElem() {
    child_ = element_;
    element_ = element_.parent();
  }
  pugi::xml_node Child() const { return child_; }
  // An attribute of the current child, as 8-bit text; empty when absent.
  std::string GetChildAttrib(const char* name) const {
    return Text(child_.attribute(name).value());
  }

 private:
  pugi::xml_node element_;
  pugi::xml_node child_;
};

// The attributes of a parameter's "definition", gathered in one pass (the first of equal
// names counts); absent ones are empty.
struct DefinitionAttributes {
  // These values index both the name table and the value array, so their order must be that of
  // kNames.
  enum Name {
    kName,
    kUnit,
    kHighLimit,
    kLowLimit,
    kDefaultValue,
    kAddress,
    kDataType,
    kId,
    kNumber,
    kAccessType,
    kRetain,
    kDownload,
    kHidden,
    kPdoMapping,
    kObjectType,
    kArrayType,
    kCount
  };
  static constexpr std::string_view kNames[kCount] = {
      "name",     "unit",       "highLimit",  "lowLimit",   "defaultValue", "address",
      "dataType", "id",         "number",     "accessType", "retain",       "download",
      "hidden",   "PDOmapping", "objectType", "arrayType"};
  // Points into the parsed document without copying, so it may be used only while that document
  // lives. Null means the attribute is absent.
  const char* value[kCount] = {};

  explicit DefinitionAttributes(pugi::xml_node node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view n(a.name());
      for (int i = 0; i < kCount; ++i) {
        // Length and first character rule out nearly every name before the full comparison.
        // Reading the first character is valid because the lengths are equal and no table name is
        // empty.
        if (n.size() == kNames[i].size() && n[0] == kNames[i][0] && n == kNames[i]) {
          if (value[i] == nullptr) value[i] = a.value();
          break;
        }
      }
    }
  }
  std::string operator[](Name n) const { return Text(value[n]); }
  // The value as the file has it. Numbers, flag words and type names are ASCII: what the
  // 8-bit text of a value would give, its UTF-8 form gives too.
  std::string_view Raw(Name n) const { return value[n] != nullptr ? value[n] : ""; }
  // Sets `out` to the 8-bit text of the value.
  void Assign(Name n, std::string& out) const {
    const std::string_view v = Raw(n);
    if (params_detail::IsAscii(v)) {
      out.assign(v);
    } else {
      out = params_detail::Utf8ToCp1252(v);
    }
  }
  // Exact comparison, case included; an absent attribute matches no text.
  bool Is(Name n, const char* text) const {
    return value[n] != nullptr && std::strcmp(value[n], text) == 0;
  }
};

// "TRUE" and "1" count as true; "yes", "01" and an empty text do not.
bool IsTrueText(std::string_view text) { return EqualsNoCase(text, "true") || text == "1"; }

// "%u" of a text: true when it converts.
bool ScanDecimal(std::string_view text, std::uint32_t& value) {
  std::size_t pos = 0;
  return params_detail::ScanNumber(text, pos, 10, value);
}

// A decimal number that begins with a digit; false for empty or other texts.
bool DecimalNumber(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  return ScanDecimal(text, value);
}

// Leaves the old value in place when the text does not convert, so the caller's default survives
// an absent or malformed attribute.
void DecimalAttribute(std::string_view text, std::uint32_t& value) {
  std::uint32_t v = 0;
  if (ScanDecimal(text, v)) value = v;
}

// Returns the quoted text behind "encoding" in the XML declaration, or an empty string at the
// first thing missing. A declaration with encoding="latin1" gives latin1; single quotes work too,
// as the closing quote must equal the opening one.
std::string DeclaredEncoding(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  if (content.substr(0, 5) != "<?xml") return {};
  const std::size_t end = content.find("?>");
  // Cutting at the end of the declaration keeps an "encoding" in the document's body from being
  // found.
  const std::string_view decl = content.substr(0, end);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t p = decl.find_first_of("\"'", at);
  if (p == std::string_view::npos) return {};
  const char quote = decl[p];
  const std::size_t q = decl.find(quote, p + 1);
  if (q == std::string_view::npos) return {};
  return std::string(decl.substr(p + 1, q - p - 1));
}

// Recognises UTF-16 by either byte order mark, and unmarked wide text by a zero among its first
// two bytes: a leading "<" is 3C 00 or 00 3C in UTF-16.
bool IsWideEncoded(std::string_view content) {
  if (content.size() >= 2 && ((content[0] == '\xFF' && content[1] == '\xFE') ||
                              (content[0] == '\xFE' && content[1] == '\xFF'))) {
    return true;
  }
  return content.size() >= 4 && (content[0] == '\0' || content[1] == '\0');
}

// Wide text is left to pugixml's own detection; everything else is parsed as UTF-8, after
// conversion if an 8-bit encoding is declared. The narrow path parses inside `content`, whose
// buffer the nodes then point into, so it must outlive the document and stay unchanged.
pugi::xml_parse_result LoadDocument(std::string& content, pugi::xml_document& doc) {
  const unsigned options = pugi::parse_default;
  if (IsWideEncoded(content)) {
    return doc.load_buffer(content.data(), content.size(), options, pugi::encoding_auto);
  }
  const std::string declared = DeclaredEncoding(content);
  bool eightBit = false;
  for (const char* e : kEightBitEncodings) eightBit = eightBit || EqualsNoCase(declared, e);
  // ASCII content is already valid UTF-8 and is not converted.
  if (eightBit && !params_detail::IsAscii(content)) content = params_detail::Cp1252ToUtf8(content);
  return doc.load_buffer_inplace(content.data(), content.size(), options, pugi::encoding_utf8);
}

// The line (from 1) of a byte offset into the text the parser was given.
std::size_t LineOfOffset(std::string_view content, std::ptrdiff_t offset) {
  const auto end =
      std::min(content.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, offset)));
  return 1 + static_cast<std::size_t>(std::count(
                 content.begin(), content.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Running out of memory has a message without a number. Text beyond the buffer is cut off by
// snprintf.
void ShowOpenError(int error, const std::string& text) {
  char buf[512];
  if (error == ENOMEM) {
    std::snprintf(buf, sizeof buf, kMemoryErrorFormat, text.c_str());
  } else {
    std::snprintf(buf, sizeof buf, kOpenErrorFormat, error, text.c_str());
  }
  Notice(buf, NoticeSeverity::Error);
}

}  // namespace

// Reads the whole file, parses it, checks root and category, then walks the items and stores each
// definition as it comes. All refusals lie before the first Store, so a refused file adds no
// entries, though header fields may already be set.
bool CDriveParaDef::ReadXmlDefFile(const char* path) {
  Reset(true);
  std::string content;
  int error = 0;
  std::string errorText;
  if (!params_detail::ReadWholeFile(path, content, error, errorText)) {
    ShowOpenError(error, errorText);
    return Refuse(params_detail::FileRefusal(error, errorText));
  }
  // Declared behind `content` so that it is destroyed first: its nodes can point into that buffer.
  pugi::xml_document doc;
  try {
    const pugi::xml_parse_result parsed = LoadDocument(content, doc);
    if (!parsed) {
      return Refuse(ReadRefusalCode::kContent,
                    std::string("not well-formed XML: ") + parsed.description(),
                    // (The offset of a wide file counts its converted text.)
                    IsWideEncoded(content) ? 0 : LineOfOffset(content, parsed.offset));
    }
  } catch (const std::bad_alloc&) {
    // A parse that runs out of memory is reported in the same way as a file that could not be read
    // for that reason.
    ShowOpenError(ENOMEM, params_detail::SystemErrorText(ENOMEM));
    return Refuse(params_detail::FileRefusal(ENOMEM, params_detail::SystemErrorText(ENOMEM)));
  }
  // A file of 200000 bytes prepares for 1000 entries.
  Prepare(content.size() / kXmlBytesPerDefinition);
  const pugi::xml_node root = doc.document_element();
  if (!root) return Refuse(ReadRefusalCode::kContent, "no root element");
  if (std::strcmp(root.name(), "driveConfiguration") != 0) {
    return Refuse(ReadRefusalCode::kContent,
                  std::string("root element \"") + root.name() + "\", not \"driveConfiguration\"");
  }

  Navigator nav(root);
  // The root's definition is optional: without it no category is checked and no header field is
  // taken. If it is there, a missing "driveCategory" reads as empty and is refused.
  if (nav.FindChildElem("definition")) {
    const std::string category = nav.GetChildAttrib("driveCategory");
    bool accepted = false;
    for (const char* c : kAcceptedCategories) accepted = accepted || category == c;
    if (!accepted) {
      return Refuse(ReadRefusalCode::kContent,
                    "driveCategory \"" + category + "\" is not one this reader takes");
    }
    firmwareVersion = nav.GetChildAttrib("driveVers");
    std::uint32_t version = 0;
    // "V12" gives version 12; a text that does not scan leaves the version as it was.
    if (ScanInt(nav.GetChildAttrib("driveTable"), "V%u", version)) paramTableVersion = version;
    // Filled later from the identification parameter, if the list has one with a usable default.
    controllerType = 0;
  }
  if (!nav.FindChildElem("item")) {
    return Refuse(ReadRefusalCode::kContent, "no \"item\" element in \"driveConfiguration\"");
  }
  if (nav.GetChildAttrib("class") == "paramList") nav.IntoElem();
  // The "list" level is optional. When it is missing the cursor does not move, and the items are
  // searched in the same element.
  if (nav.FindChildElem("list")) nav.IntoElem();

  while (nav.FindChildElem("item")) {
    if (nav.GetChildAttrib("class") != "parameter") continue;
    // Every path from here to the next round must leave the item again with OutOfElem, or the
    // search would go on at the wrong level.
    nav.IntoElem();
    if (!nav.FindChildElem("definition")) {
      nav.OutOfElem();
      continue;
    }
    const DefinitionAttributes a(nav.Child());
    using A = DefinitionAttributes;
    // A fresh record for each item, so nothing carries over from the one before.
    CDriveParameter p;
    a.Assign(A::kName, p.name);
    a.Assign(A::kUnit, p.unit);
    a.Assign(A::kHighLimit, p.highLimit);
    a.Assign(A::kLowLimit, p.lowLimit);
    a.Assign(A::kDefaultValue, p.defaultValue);
    std::uint32_t offset = 0;
    // An address that is not a number would address offset 0 of the drive: not stored.
    const bool hasAddress = DecimalNumber(a.Raw(A::kAddress), offset);
    // The low 24 bits hold the offset and the top byte the area: "4096" becomes 0x03001000. Higher
    // bits of the offset are dropped.
    p.address = (offset & 0xFFFFFFu) | kXmlAddressArea;
    p.dataType = FindDriveDataType(a.Raw(A::kDataType));
    DecimalAttribute(a.Raw(A::kId), p.key);
    DecimalAttribute(a.Raw(A::kNumber), p.number);
    if (a.Is(A::kAccessType, "rw")) p.flags |= FLAG_WRITABLE;
    if (IsTrueText(a.Raw(A::kRetain))) p.flags |= FLAG_RETAIN;
    if (IsTrueText(a.Raw(A::kDownload))) p.flags |= FLAG_DOWNLOAD;
    if (IsTrueText(a.Raw(A::kHidden))) p.flags |= FLAG_HIDDEN;
    if (IsTrueText(a.Raw(A::kPdoMapping))) p.flags |= FLAG_PDO_MAPPING;
    p.dataSet = -1;
    // The first such item whose default converts to a nonzero number decides. This comes before
    // the object type is looked at, so it counts even if the item is not stored.
    if (p.key == kControllerTypeKey && controllerType == 0) {
      DecimalAttribute(p.defaultValue, controllerType);
    }
    if (a.Is(A::kObjectType, kObjectSimple)) {
      if (hasAddress) Store(p);
    } else if (a.Is(A::kObjectType, kObjectDataSet)) {
      // This record stands for data set 0 and is also the template for the instances below.
      p.dataSet = 0;
      if (hasAddress) Store(p);
      if (nav.FindChildElem("configuration")) {
        nav.IntoElem();
        while (nav.FindChildElem("actualValue")) {
          // Copied anew for each instance, because the renaming below needs a name that still
          // contains "_Ds0_".
          CDriveParameter instance = p;
          instance.address = 0;
          instance.dataSet = 0;
          const std::string dataset = nav.GetChildAttrib("dataset");
          if (dataset.empty()) continue;
          std::uint32_t n = 0;
          // A data set text that is no number keeps data set 0 and the unchanged name.
          if (DecimalNumber(dataset, n)) {
            instance.dataSet = static_cast<std::int32_t>(n);
            std::string& name = instance.name;
            std::size_t at = name.find("_Ds0_");
            if (at != std::string::npos) {
              const std::string replacement = "_Ds" + std::to_string(n) + "_";  // "_Ds%u_"
              // With n = 3, "P_Ds0_Gain" becomes "P_Ds3_Gain". The search resumes behind the
              // replacement; for n = 0 the replacement equals the pattern, and searching from the
              // same place would never end.
              for (; at != std::string::npos; at = name.find("_Ds0_", at + replacement.size())) {
                name.replace(at, 5, replacement);
              }
            }
          }
          std::uint32_t address = 0;
          // An instance needs an address of its own; it does not fall back to the template's.
          if (!DecimalNumber(nav.GetChildAttrib("address"), address)) continue;
          instance.address = (address & 0xFFFFFFu) | kXmlAddressArea;
          Store(instance);
        }
        nav.OutOfElem();
      }
    } else if (a.Is(A::kObjectType, kObjectArray)) {
      const std::string typeText = a[A::kDataType];
      // In "INT_16_QXARRAY" the underscores at 3 and 6 enclose the length 16, and the part before
      // the first one is the element type INT.
      const std::size_t qx = typeText.find("_QXARRAY");
      const std::size_t u1 = typeText.find('_');
      const std::size_t u2 = u1 == std::string::npos ? u1 : typeText.find('_', u1 + 1);
      if (qx != std::string::npos && qx >= 3 && u2 != std::string::npos) {
        const std::uint32_t length =
            params_detail::LeadingDecimal(typeText.substr(u1 + 1, u2 - u1 - 1));
        const std::string elementType = typeText.substr(0, u1);
        const std::string arrayType = a[A::kArrayType];
        p.dataType = FindDriveDataType(arrayType);
        // The element type in the name must agree with "arrayType", ignoring case. Length 0 is
        // refused because it marks a parameter that is no array.
        if (EqualsNoCase(elementType, arrayType) && length != 0 && hasAddress) {
          p.arrayLength = length;
          Store(p);
        }
      }
    }
    // Makes the item the current child again, so the loop continues with the one behind it.
    nav.OutOfElem();
  }
  // Also true when no parameter was stored.
  return true;
}

}  // namespace zeldra
