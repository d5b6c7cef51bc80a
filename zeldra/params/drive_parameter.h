#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zeldra/params/ole_variant.h"
#include "zeldra/zeldra_export.h"

namespace zeldra {

// Indices of the drive data type table (what a definition record stores as `dataType`).
enum DriveDataType : unsigned {
  DT_UNKNOWN = 0,
  DT_SINT = 1,
  DT_INT = 2,
  DT_DINT = 3,
  DT_USINT = 4,
  DT_UINT = 5,
  DT_UDINT = 6,
  DT_REAL = 7,
  DT_TIME = 8,
  DT_STRING = 9,
  DT_BYTE = 10,
  DT_WORD = 11,
  DT_DWORD = 12,
  DT_BOOL = 13,
  DT_BOOL8 = 14,
  DT_COUNT = 15,
};

// Format classes of the data types (a bit set; the special class has every low bit set).
enum : unsigned {
  FORMAT_HEX = 0,
  FORMAT_UNSIGNED = 1,
  FORMAT_DECIMAL = 2,
  FORMAT_REAL = 4,
  FORMAT_BOOLEAN = 8,
  FORMAT_SPECIAL = 0xFFFF,
};

// Attribute bits of a definition (`flags`).
enum : std::uint32_t {
  FLAG_RETAIN = 0x01,
  FLAG_WRITABLE = 0x02,
  FLAG_WRITE_INACTIVE = 0x08,
  FLAG_PDO_MAPPING = 0x10,
  FLAG_DOWNLOAD = 0x20,
  FLAG_NO_DOWNLOAD = 0x40,
  FLAG_HIDDEN = 0x80,
};

// Size in bytes of a STRING parameter in the drive's memory image.
inline constexpr unsigned kStringParameterSize = 85;

// The data type table, by index 0 to 14.
struct DriveDataTypeInfo {
  const char* name;
  unsigned size;
  std::uint16_t variantType;
  unsigned formatClass;
};
ZELDRA_EXPORT const DriveDataTypeInfo& GetDriveDataTypeInfo(
    unsigned type);  // index 15+ gives entry 0

// The type index of a type name (any case), searched from 14 down to 1; 0 when none matches.
ZELDRA_EXPORT unsigned FindDriveDataType(std::string_view name);

// One parameter definition of a TPX file: how it is found (number, key, data set), where it
// lies in the drive's memory image (address), its type, attributes, limits, default and unit.
class ZELDRA_EXPORT CDriveParameter {
 public:
  // Defined out of line on purpose: a record made in place (the readers' emplace_back) is
  // then only constructed, not first cleared byte by byte as well.
  CDriveParameter();

  std::uint32_t number = 0;   // "P" number; controller type 2000: group * 256 + index
  std::uint32_t key = 0;      // bits 0-23 significant
  std::int32_t dataSet = -1;  // -1 none, 0 base entry, 1..8 instance
  std::uint32_t dataType = 0;
  std::uint32_t arrayLength = 0;  // 0 = scalar
  std::uint32_t address = 0;      // bits 0-23 offset, bits 24-31 memory area
  std::uint32_t flags = 0;
  std::string name;
  std::string unit;
  std::string description;
  std::string spare;  // neither reader fills it
  std::string lowLimit;
  std::string highLimit;
  std::string defaultValue;

  // (key AND 0xFFFFFF) OR (dataSet << 24), and the same with the number.
  std::uint32_t KeyWord() const { return MakeWord(key, dataSet); }
  std::uint32_t NumberWord() const { return MakeWord(number, dataSet); }
  static std::uint32_t MakeWord(std::uint32_t keyOrNumber, std::int32_t dataSet) {
    return (keyOrNumber & 0xFFFFFFu) | (static_cast<std::uint32_t>(dataSet) << 24);
  }

  const char* GetDataTypeString() const;
  static const char* GetDataTypeString(unsigned type);  // "???" for 15 and above
  unsigned GetDataTypeSize() const;
  static unsigned GetDataTypeSize(unsigned type);  // 0 for 15 and above
  std::uint16_t GetOleDataType() const;            // 0 for 15 and above
  bool IsIEC61131String() const;
  bool IsArrayParameter() const;

  // Renders a raw value read from the drive (REAL from `real`); TIME, STRING and type 15 and
  // above leave `text` as it was. Returns true.
  static bool SetValueStringAccordingDataType(std::string& text, unsigned type, long raw,
                                              double real);
  // Renders a variant as the value text of `type`; false only for type 15 and above.
  static bool SetValueStringFromOleData(std::string& text, unsigned type,
                                        const OleVariant& variant);
  // Converts a value text into a variant of this record's type, clamped to its limits.
  // -1 type 15 or above, -2 no source (or a type without variant type), 1 the stored value
  // differs from the parsed one (clamped or cut to the type's width), else 0.
  int SetOleDataFromValueString(OleVariant& variant, const char* source) const;
};

}  // namespace zeldra
