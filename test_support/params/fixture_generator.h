#pragma once

// Generates a realistic drive description: a text TPX and an XML TPX describing the same
// parameters, and a TPD data file with values for them, as the upload would write it.

#include <cstdint>
#include <string>
#include <vector>

namespace params_fixtures {

// One value line the generated TPD file holds, as the reader must give it back.
struct ExpectedValue {
  std::uint32_t keyWord = 0;
  std::uint32_t number = 0;
  std::uint32_t arrayIndex = 0;
  std::string name;
  std::string valueText;
};

struct GeneratedDrive {
  std::string textTpx;           // path of the text definition file
  std::string xmlTpx;            // path of the XML definition file
  std::string tpd;               // path of the data file
  unsigned definitionCount = 0;  // entries the readers store (data-set instances counted)
  std::uint32_t controllerType = 0;
  std::uint32_t paramTableVersion = 0;
  std::string firmwareVersion;
  std::uint16_t dataSetMask = 0;
  std::vector<ExpectedValue> values;
};

// Writes drive.tpx, drive_xml.tpx and drive.tpd into `dir` (which must exist). `parameters`
// is the number of parameters (a data-set parameter with its eight instances counts once).
// Controller type 2000 files number parameters as group.index.
GeneratedDrive GenerateDrive(const std::string& dir, unsigned parameters,
                             std::uint32_t controllerType = 2000);

// Reads every line of the file and parses nothing: the baseline the readers' benchmarks
// compare with. The number of lines.
std::size_t ReadLines(const std::string& path);

}  // namespace params_fixtures
