// Writes the generated drive files into a folder: params_fixture_gen DIR [PARAMETERS]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fixture_generator.h"

// Generates a drive into the folder named by the first argument and prints its three file paths
// and its counts. It exits with 2 when no folder is given and with 1 when generation throws.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: params_fixture_gen DIR [PARAMETERS]\n");
    return 2;
  }
  // Text that is no number reads as 0, so "abc" asks for 0 parameters.
  const unsigned count =
      argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 3000;
  try {
    const auto drive = params_fixtures::GenerateDrive(argv[1], count);
    std::printf("%s\n%s\n%s\n%u definitions, %zu values\n", drive.textTpx.c_str(),
                drive.xmlTpx.c_str(), drive.tpd.c_str(), drive.definitionCount,
                drive.values.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "params_fixture_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
