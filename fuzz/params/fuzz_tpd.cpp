// The TPD reader on any bytes.
#include <cstdint>

#include "memory_file.h"
#include "zeldra/params/drive_parameter_value_list.h"

// Loads the input as a TPD file and walks the resulting list, asking each value for its integer
// and real forms and looking it up again by its own key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process; later runs only replace the content behind the same path.
  static MemoryFile file;
  const char* path = file.Fill(data, size);
  zeldra::CDriveParameterValueList list;
  list.FillFromTPD(path);
  zeldra::POSITION pos = list.GetStartPosition();
  zeldra::CDriveParameterValue v;
  while (list.GetNext(pos, v)) {
    unsigned long value = 0;
    double real = 0;
    v.GetParameterValue(value);
    v.GetParameterValue(real);
    list.FindParameterValueByKey(v, v.Key(), v.DataSet(), v.arrayIndex);
  }
  return 0;
}
