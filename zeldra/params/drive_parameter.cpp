/*
 * Describes the drive's data types in one table and converts parameter values between raw numbers,
 * variants and text by it. A type index selects a row with name, size, variant type and format
 * class, and the accessors, formatters and parser all work from that index. Formatting takes
 * either a raw 32-bit value or a variant. The way back parses a text, clamps numeric types to the
 * parameter's own limit texts and builds the variant that the table names. Nothing here changes
 * shared state; the tables are constant.
 */
#include "zeldra/params/drive_parameter.h"

#include "zeldra/format.h"
#include "zeldra/params/c_scan.h"

namespace zeldra {

using params_detail::FormatFixed;
using params_detail::Scan;
using params_detail::ScanValue;

namespace {

// Indexed by the DT_ values, so the rows must keep their order, and kPacked in FindDriveDataType
// must follow the same order. Row 0 also answers for indices out of range.
constexpr DriveDataTypeInfo kDataTypes[DT_COUNT] = {
    {"???", 0, VT_EMPTY, FORMAT_HEX},
    {"SINT", 1, VT_I1, FORMAT_DECIMAL},
    {"INT", 2, VT_I2, FORMAT_DECIMAL},
    {"DINT", 4, VT_I4, FORMAT_DECIMAL},
    {"USINT", 1, VT_UI1, FORMAT_DECIMAL | FORMAT_UNSIGNED},
    {"UINT", 2, VT_UI2, FORMAT_DECIMAL | FORMAT_UNSIGNED},
    {"UDINT", 4, VT_UI4, FORMAT_DECIMAL | FORMAT_UNSIGNED},
    {"REAL", 4, VT_R4, FORMAT_REAL},
    {"TIME", 4, VT_UI4, FORMAT_SPECIAL},
    {"STRING", kStringParameterSize, VT_BSTR, FORMAT_SPECIAL},
    {"BYTE", 1, VT_UI1, FORMAT_HEX},
    {"WORD", 2, VT_UI2, FORMAT_HEX},
    {"DWORD", 4, VT_UI4, FORMAT_HEX},
    {"BOOL", 1, VT_UI1, FORMAT_BOOLEAN},
    {"BOOL8", 1, VT_UI1, FORMAT_BOOLEAN},
};

const char* BoolText(bool value) { return value ? "true" : "false"; }

// The integer parse of a limit or source text: "16#%lx", "0x%lx", ("-0x%lx" negated, lower
// limit only), "%lu", "%li".
bool ParseLimitInt(const std::string& text, bool allowNegativeHex, std::uint32_t& value) {
  // The prefixed forms must be tried first: a plain decimal scan of "16#1F" would stop at the "#"
  // and give 16, and "0x1F" would give 0.
  ScanValue v;
  if (Scan(text, "16#%lx", &v) == 1 || Scan(text, "0x%lx", &v) == 1) {
    value = v.u;
    return true;
  }
  if (allowNegativeHex && Scan(text, "-0x%lx", &v) == 1) {
    // Negation modulo 2^32: "-0x10" gives 0xFFFFFFF0, which ClampIn reads as -16 in a signed type.
    value = 0u - v.u;
    return true;
  }
  if (Scan(text, "%lu", &v) == 1 || Scan(text, "%li", &v) == 1) {
    value = v.u;
    return true;
  }
  // `value` is untouched here, so the caller's initial value stays.
  return false;
}

// Clamps `value` into [low, high] in the width of T: first down to the upper, then up to the
// lower limit. Returns the clamped value widened back to 32 bits.
template <typename T>
std::uint32_t ClampIn(std::uint32_t value, bool hasLow, std::uint32_t low, bool hasHigh,
                      std::uint32_t high) {
  // Value and limits are all narrowed to T before comparing, so a signed T compares them as signed
  // numbers. The lower limit is applied last and wins if the limits cross.
  T v = static_cast<T>(value);
  if (hasHigh && v > static_cast<T>(high)) v = static_cast<T>(high);
  if (hasLow && v < static_cast<T>(low)) v = static_cast<T>(low);
  // A signed T is sign-extended: -16 as an 8-bit value comes back as 0xFFFFFFF0, the same word
  // that a parsed -16 has.
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// An index out of range gets row 0, so the reference is valid for every argument.
const DriveDataTypeInfo& GetDriveDataTypeInfo(unsigned type) {
  return type < DT_COUNT ? kDataTypes[type] : kDataTypes[0];
}

namespace {

// A type name of up to eight characters packed into one word, its first character lowest.
constexpr std::uint64_t PackName(std::string_view name) {
  // Built from the last character down, which leaves the first in the lowest byte: "INT" becomes
  // 0x544E49.
  std::uint64_t word = 0;
  for (std::size_t i = name.size(); i > 0; --i) {
    word = (word << 8) | static_cast<unsigned char>(name[i - 1]);
  }
  return word;
}

}  // namespace

// Finds a type by its whole name, ignoring ASCII case: "Int" gives DT_INT, while "INT " with a
// blank gives DT_UNKNOWN.
unsigned FindDriveDataType(std::string_view name) {
  // The table's names are upper case: the name is folded once and compared as a packed word.
  static constexpr std::uint64_t kPacked[DT_COUNT] = {
      PackName("???"),  PackName("SINT"),  PackName("INT"),   PackName("DINT"), PackName("USINT"),
      PackName("UINT"), PackName("UDINT"), PackName("REAL"),  PackName("TIME"), PackName("STRING"),
      PackName("BYTE"), PackName("WORD"),  PackName("DWORD"), PackName("BOOL"), PackName("BOOL8")};
  // The length of "STRING". A longer name in the table needs this raised, and eight characters are
  // the most a packed word can hold.
  constexpr std::size_t kLongestName = 6;
  if (name.empty() || name.size() > kLongestName) return DT_UNKNOWN;
  std::uint64_t word = 0;
  for (std::size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\0') return DT_UNKNOWN;  // a packed word cannot tell it from the end
    word = (word << 8) | static_cast<unsigned char>(c);
  }
  for (unsigned i = DT_COUNT - 1; i >= 1; --i) {
    if (word == kPacked[i]) return i;
  }
  return DT_UNKNOWN;
}

CDriveParameter::CDriveParameter() = default;

const char* CDriveParameter::GetDataTypeString() const { return GetDataTypeString(dataType); }
const char* CDriveParameter::GetDataTypeString(unsigned type) {
  return GetDriveDataTypeInfo(type).name;
}
unsigned CDriveParameter::GetDataTypeSize() const { return GetDataTypeSize(dataType); }
unsigned CDriveParameter::GetDataTypeSize(unsigned type) { return GetDriveDataTypeInfo(type).size; }
std::uint16_t CDriveParameter::GetOleDataType() const {
  return GetDriveDataTypeInfo(dataType).variantType;
}
bool CDriveParameter::IsIEC61131String() const { return dataType == DT_STRING; }
bool CDriveParameter::IsArrayParameter() const { return arrayLength != 0; }

// Integer types format the low bits of `raw` and ignore `real`; REAL does the opposite. A raw
// value of 0xFFFF gives "-1" as INT, "65535" as UINT and "16#FFFF" as WORD. The result is true for
// every type, also where the text is left alone.
bool CDriveParameter::SetValueStringAccordingDataType(std::string& text, unsigned type, long raw,
                                                      double real) {
  // Reduces `raw` to 32 bits, since a long is wider on some platforms.
  const auto r = static_cast<std::uint32_t>(raw);
  switch (type) {
    case DT_UNKNOWN:
      text.clear();
      break;
    case DT_SINT:
      text = Format("%d", static_cast<int>(static_cast<std::int8_t>(r)));
      break;
    case DT_INT:
      text = Format("%d", static_cast<int>(static_cast<std::int16_t>(r)));
      break;
    case DT_DINT:
      text = Format("%d", static_cast<int>(static_cast<std::int32_t>(r)));
      break;
    case DT_USINT:
      text = Format("%u", static_cast<unsigned>(r & 0xFFu));
      break;
    case DT_UINT:
      text = Format("%u", static_cast<unsigned>(r & 0xFFFFu));
      break;
    case DT_UDINT:
      text = Format("%u", static_cast<unsigned>(r));
      break;
    case DT_REAL:
      text = FormatFixed(real, 5, 4);
      break;
    case DT_BYTE:
      text = Format("16#%02X", static_cast<unsigned>(r & 0xFFu));
      break;
    case DT_WORD:
      text = Format("16#%04X", static_cast<unsigned>(r & 0xFFFFu));
      break;
    case DT_DWORD:
      text = Format("16#%08X", static_cast<unsigned>(r));
      break;
    case DT_BOOL:
    case DT_BOOL8:
      // Tests all 32 bits, not just the low byte.
      text = BoolText(r != 0);
      break;
    default:
      break;  // TIME, STRING and unknown indices keep the text
  }
  return true;
}

// The parameter type decides the notation, the variant's own type the width. False is returned
// only for a type out of range; a pair without a notation, such as a real variant for an INT,
// returns true with an empty text.
bool CDriveParameter::SetValueStringFromOleData(std::string& text, unsigned type,
                                                const OleVariant& variant) {
  text.clear();
  if (type >= DT_COUNT) return false;
  const unsigned cls = kDataTypes[type].formatClass;
  const bool decimal = (cls & FORMAT_DECIMAL) != 0;
  const bool isUnsigned = (cls & FORMAT_UNSIGNED) != 0;
  const bool boolean = (cls & FORMAT_BOOLEAN) != 0;
  const bool real = (cls & FORMAT_REAL) != 0;
  switch (variant.vt) {
    case VT_I1:
    case VT_UI1:
      if (decimal) {
        text = isUnsigned ? Format("%u", static_cast<unsigned>(variant.bVal))
                          : Format("%d", static_cast<int>(variant.cVal));
      } else if (boolean) {
        text = BoolText(variant.bVal != 0);
      } else {
        // Has no leading zero: 10 gives "16#A" here, but "16#0A" for a BYTE formatted from a raw
        // value.
        text = Format("16#%01X", static_cast<unsigned>(variant.bVal));
      }
      break;
    case VT_I2:
    case VT_UI2:
      if (decimal) {
        text = isUnsigned ? Format("%u", static_cast<unsigned>(variant.uiVal))
                          : Format("%d", static_cast<int>(variant.iVal));
      } else if (boolean) {
        text = BoolText(variant.uiVal != 0);
      } else {
        text = Format("16#%04X", static_cast<unsigned>(variant.uiVal));
      }
      break;
    case VT_I4:
    case VT_UI4:
      if (decimal) {
        text = isUnsigned ? Format("%lu", static_cast<unsigned long>(variant.ulVal))
                          : Format("%ld", static_cast<long>(variant.lVal));
      } else {
        text = Format("16#%08X", static_cast<unsigned>(variant.ulVal));
      }
      break;
    case VT_BOOL:
      if (boolean) {
        text = BoolText(variant.boolVal != 0);
      } else {
        text = Format("16#%02X", static_cast<unsigned>(static_cast<int>(variant.boolVal)));
      }
      break;
    case VT_R4:
      if (real) text = FormatFixed(variant.fltVal, 5, 4);
      break;
    case VT_R8:
      if (real) text = FormatFixed(variant.dblVal, 9, 4);
      break;
    case VT_BSTR:
      // Compares the whole class and not a single bit, so only TIME and STRING take over the text.
      if (cls == FORMAT_SPECIAL) text = variant.bstrVal;
      break;
    default:
      break;
  }
  return true;
}

// Returns 0 when the value was stored as given, 1 when it was changed on the way, -1 for a type
// out of range, and -2 for a null source or a type without a variant. The variant is not touched
// when the result is negative.
int CDriveParameter::SetOleDataFromValueString(OleVariant& variant, const char* source) const {
  if (dataType >= DT_COUNT) return -1;
  if (source == nullptr) return -2;
  const std::string src(source);

  double highReal = 0.0, lowReal = 0.0, srcReal = 0.0;
  // Source and limits are parsed both as reals and as integers; the type then decides which set is
  // used. A limit that does not parse sets no bound.
  const bool hasHighReal = params_detail::ScanReal(highLimit, "%lf", highReal);
  const bool hasLowReal = params_detail::ScanReal(lowLimit, "%lf", lowReal);
  params_detail::ScanReal(src, "%lf", srcReal);

  std::uint32_t high = 0, low = 0, value = 0;
  const bool hasHigh = ParseLimitInt(highLimit, false, high);
  const bool hasLow = ParseLimitInt(lowLimit, true, low);
  // A source that is no number counts as 0 and is then clamped like any other: "abc" for an INT
  // with lower limit "5" stores 5 and returns 1.
  ParseLimitInt(src, false, value);

  std::uint32_t stored = value;
  double storedReal = srcReal;
  bool clamped = true;
  switch (dataType) {
    case DT_SINT:
      stored = ClampIn<std::int8_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_INT:
      stored = ClampIn<std::int16_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_DINT:
      stored = ClampIn<std::int32_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_USINT:
    case DT_BYTE:
      stored = ClampIn<std::uint8_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_UINT:
    case DT_WORD:
      stored = ClampIn<std::uint16_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_UDINT:
    case DT_DWORD:
      stored = ClampIn<std::uint32_t>(value, hasLow, low, hasHigh, high);
      break;
    case DT_REAL:
      if (hasHighReal && storedReal > highReal) storedReal = highReal;
      if (hasLowReal && storedReal < lowReal) storedReal = lowReal;
      break;
    default:
      // BOOL, BOOL8, TIME, STRING and the unknown type are not checked against limits.
      clamped = false;
      break;
  }

  switch (kDataTypes[dataType].variantType) {
    case VT_I2:
    case VT_UI2:
      variant = OleVariant::UI2(static_cast<std::uint16_t>(stored));
      // The value is built as unsigned and then given the table's type, so an INT ends as VT_I2
      // with the same 16 bits. The 8-bit and 32-bit cases work alike.
      variant.vt = kDataTypes[dataType].variantType;
      break;
    case VT_I4:
    case VT_UI4:
      variant = OleVariant::UI4(stored);
      variant.vt = kDataTypes[dataType].variantType;
      break;
    case VT_R4:
      variant = OleVariant::R4(static_cast<float>(storedReal));
      break;
    case VT_R8:
      variant = OleVariant::R8(storedReal);
      break;
    case VT_BSTR:
      // Takes the source text whole; its length is not checked here.
      variant = OleVariant::Bstr(src);
      break;
    case VT_BOOL:
      variant = OleVariant::Bool(stored != 0);
      break;
    case VT_I1:
    case VT_UI1:
      variant = OleVariant::UI1(static_cast<std::uint8_t>(stored));
      variant.vt = kDataTypes[dataType].variantType;
      break;
    default:
      // Reached by DT_UNKNOWN, whose table row has VT_EMPTY.
      return -2;
  }
  if (!clamped) return 0;
  // Compared as doubles, so rounding to the stored float does not count as a change.
  if (dataType == DT_REAL) return storedReal != srcReal ? 1 : 0;
  // Source "500" with upper limit "100" in an INT stores 100 and returns 1. Sign extension in
  // ClampIn keeps an unclamped negative value equal to its parsed word.
  return stored != value ? 1 : 0;
}

}  // namespace zeldra
