#pragma once

#include <cstdint>
#include <list>
#include <string>

// The EtherCAT master module's dictionary as the fieldbus part keeps it: objects addressed by
// index and subindex, each with a value, and lists of them in file order.

namespace transfer::fieldbus {

// Attribute bits.
inline constexpr uint32_t ATTR_READ = 0x00000001;
inline constexpr uint32_t ATTR_WRITE = 0x00000002;
inline constexpr uint32_t ATTR_TABLE = 0x00010000;
inline constexpr uint32_t ATTR_TABLE_COUNTED = 0x00020000;
inline constexpr uint32_t ATTR_TABLE_END_SUB1 = 0x00040000;
inline constexpr uint32_t ATTR_ZERO_ENDS_ENTRY = 0x00100000;
inline constexpr uint32_t ATTR_WHOLE_OBJECT = 0x08000000;
inline constexpr uint32_t ATTR_LOCKED = 0x10000000;

// Defaults given by the configuration readers.
inline constexpr uint32_t kAttrDefaultSub = ATTR_WRITE;
inline constexpr uint32_t kAttrDefaultWhole = ATTR_WHOLE_OBJECT | ATTR_WRITE;
inline constexpr uint32_t kAttrBinary = ATTR_READ | ATTR_WRITE;

// Largest value the module transfers for one object, in bytes.
inline constexpr uint32_t kMaxObjectBytes = 1024;

// One object of the dictionary. Data is a number in text ("0x..." or decimal) or a string of
// hex-digit pairs, the first pair the first byte. Aux and AuxText travel with the object and
// are stored by no file format.
class CCANopenObject {
 public:
  virtual ~CCANopenObject() = default;

  std::string Name;
  uint16_t Index = 0;
  uint8_t SubIndex = 0;
  uint32_t Attribute = 0;
  uint32_t Size = 0;  // 0: as many bytes as Data holds hex-digit pairs
  uint32_t Aux = 0;
  std::string Data;
  std::string AuxText;

  // Size when not 0, else the number of hex-digit pairs in Data.
  uint32_t EffectiveLength() const {
    return Size != 0 ? Size : static_cast<uint32_t>(Data.size() / 2);
  }
};

// An ordered list of objects with the header words of the module it belongs to.
class CCANopenObjectList {
 public:
  virtual ~CCANopenObjectList() = default;

  using Objects = std::list<CCANopenObject>;

  Objects Items;
  uint16_t FwTyp = 0;
  uint16_t FwVer = 0;
  uint16_t ObjDicVer = 0;

  void Clear() {
    Items.clear();
    FwTyp = FwVer = ObjDicVer = 0;
  }
  void Append(const CCANopenObject& o) { Items.push_back(o); }
  size_t Count() const { return Items.size(); }
};

// The object's value as a number: "0x%x", else unsigned decimal, else 0 (as the writers read).
uint32_t DataNumber(const std::string& data);

// The value bytes of the hex-digit string: digit pairs, other characters count as 0 and
// missing digits at the end give 0 bytes. `count` bytes are produced.
void HexPairs(const std::string& data, uint32_t count, uint8_t* out);

// Removes every '.' and '-' (the readers clean "Data" this way).
std::string StripDotsAndDashes(const std::string& data);

}  // namespace transfer::fieldbus
