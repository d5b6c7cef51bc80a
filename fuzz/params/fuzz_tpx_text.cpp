// The text definition reader and the format choice on any bytes.
#include <cstdint>

#include "memory_file.h"
#include "zeldra/params/drive_para_def.h"

// Runs the format choice and the text reader on the same bytes, then takes each parameter's
// default through a variant and back to text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const char* path = file.Fill(data, size);
  zeldra::CDriveParaDef::GetDefFileStyle(path);
  zeldra::CDriveParaDef table;
  table.ReadPwtDefFile(path);
  zeldra::CDriveParameter p;
  // No count is needed: the walk ends at the first index the table refuses, at once for an empty
  // table.
  for (unsigned i = 0; table.GetParameterByLfdNr(i, p); ++i) {
    zeldra::OleVariant v;
    p.SetOleDataFromValueString(v, p.defaultValue.c_str());
    std::string text;
    zeldra::CDriveParameter::SetValueStringFromOleData(text, p.dataType, v);
    table.GetParameterByKey(p.key, p.dataSet, p);
  }
  return 0;
}
