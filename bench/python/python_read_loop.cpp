// The C++ side of bench_python: COUNT reads of one variable (a read list of one element,
// registered and fetched, as tarvo.Plc.read does it) through CPcos over PATH. Prints the
// seconds the loop took.
//
// Usage: python_read_loop PATH ADDRESS-OFFSET COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "transfer/common/comm_path.h"
#include "zeldra/channel/pcos.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: python_read_loop PATH ADDRESS-OFFSET COUNT\n");
    return 2;
  }
  const auto parsed = transfer::ParseCommPath(argv[1]);
  if (!parsed) {
    std::fprintf(stderr, "python_read_loop: %s\n", parsed.text.c_str());
    return 2;
  }
  const transfer::CommPath& path = parsed.value;
  const auto offset = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const int count = std::atoi(argv[3]);
  CPcos channel;
  if (channel.OpenChannel(path.driver.c_str(), path.parameters.c_str(), 0, 1) != 0) {
    std::fprintf(stderr, "python_read_loop: %s\n", channel.GetLastCommErrorMessage().c_str());
    return 1;
  }
  const CPcos::StructParamDef def{offset, CPcos::BEREICH_DRIVE, 4, 'M', 8};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    int handle = 0;
    uint32_t value = 0;
    if (channel.InitReading(&def, 1, handle) != 0 ||
        channel.ReadVariables(&value, 1, handle) != 0) {
      std::fprintf(stderr, "python_read_loop: %s\n", channel.GetLastCommErrorMessage().c_str());
      return 1;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  channel.CloseChannel();
  std::printf("%.6f\n", took.count());
  return 0;
}
