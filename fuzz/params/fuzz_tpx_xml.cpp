// The XML definition reader on any bytes.
#include <cstdint>

#include "memory_file.h"
#include "zeldra/params/drive_para_def.h"

// Reads the input as an XML definition file, then converts each parameter's upper limit from text
// and looks the parameter up again by its number and data set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const char* path = file.Fill(data, size);
  zeldra::CDriveParaDef table;
  table.ReadXmlDefFile(path);
  zeldra::CDriveParameter p;
  for (unsigned i = 0; table.GetParameterByLfdNr(i, p); ++i) {
    zeldra::OleVariant v;
    p.SetOleDataFromValueString(v, p.highLimit.c_str());
    table.GetParameterByPID(p.number, p.dataSet, p);
  }
  return 0;
}
