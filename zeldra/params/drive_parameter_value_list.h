#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zeldra/params/drive_parameter_value.h"
#include "zeldra/params/read_refusal.h"
#include "zeldra/zeldra_export.h"

namespace zeldra {

// Position in a value list: 0 = none, else the place of a value (an opaque token).
using POSITION = std::size_t;

// Results of FillFromTPD.
enum : int {
  TPD_READ_OK = 0,
  TPD_READ_FAILED = -1,
};

// The first line of the value table, as the upload writes it.
inline constexpr const char* kTpdColumnHeader = "P-Nr; DS; Value; Name; P-Key";
// The line that marks the format of a TPD file and starts its table.
inline constexpr const char* kTpdFormatMarker = "#Dvs 0002";

// The values of one TPD parameter data file, in file order, with the file's header texts.
// Every read hands out a copy.
class ZELDRA_EXPORT CDriveParameterValueList {
 public:
  std::string typeText;            // "#Typ: "
  std::string versionText;         // "#Ver: "
  std::string controllerTypeText;  // "#ControllerType: "
  std::string firmwareText;        // "#FirmVer: "
  std::uint16_t dataSetMask = 0;   // bit n-1: a value of data set n (1..8) was read

  // Reads a file: 0, or -1 when it could not be read (message shown; the values read up to
  // the failure stay). Header texts keep their contents unless the file replaces them.
  int FillFromTPD(const char* path);
  // Why the last FillFromTPD returned -1 (beside its notice); empty after a read that worked.
  const ReadRefusal& Refusal() const { return refusal_; }

  POSITION GetStartPosition() const;
  // 1 and a copy of the value at `position`, which moves on (0 after the last); 0 for none.
  int GetNext(POSITION& position, CDriveParameterValue& value) const;
  // The last value with this key, data set and array index: 1, or 0 when none matches.
  int FindParameterValueByKey(CDriveParameterValue& value, unsigned key, int dataSet,
                              unsigned arrayIndex) const;
  // Removes every value that matches; 1 when one or more were removed.
  int RemoveParameterValueByKey(unsigned key, int dataSet, unsigned arrayIndex);
  void AddTail(const CDriveParameterValue& value);
  unsigned GetCount() const;
  // The value at `index` (0 .. GetCount()-1) itself, without a copy, for callers that walk many
  // values; null past the end. Valid until the list changes.
  const CDriveParameterValue* ValueAt(std::size_t index) const {
    return index < values_.size() ? &values_[index] : nullptr;
  }
  void RemoveAll();

 private:
  std::vector<CDriveParameterValue> values_;
  ReadRefusal refusal_;
};

}  // namespace zeldra
