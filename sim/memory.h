#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/device.h"

namespace tarvo::sim {

// The PLC's variable memory: byte-addressed, 24-bit addresses, one space per area selector
// (top byte of the address word) and location letter. Only addresses inside a valid range or a
// device's range answer; everything else is an access error. Unwritten bytes read as 0.
class Memory {
 public:
  static constexpr uint32_t kAddressLimit = 0x1000000;

  // The ranges that answer (besides devices). Replaces the previous list.
  void SetRanges(std::vector<MemoryRange> ranges) { ranges_ = std::move(ranges); }
  const std::vector<MemoryRange>& Ranges() const { return ranges_; }
  void AddDevice(const std::shared_ptr<Device>& device);
  void ClearDevices() { devices_.clear(); }

  // Whether every byte of [address, address + size) answers, in one range or one device.
  bool Valid(char letter, uint8_t area, uint32_t address, uint32_t size) const;

  // PLC accesses: false when the range does not answer (nothing is read or written then).
  bool Read(char letter, uint8_t area, uint32_t address, std::span<uint8_t> out);
  bool Write(char letter, uint8_t area, uint32_t address, std::span<const uint8_t> bytes);

  // Direct access for scenarios and tests: ignores ranges and devices.
  void Poke(char letter, uint8_t area, uint32_t address, std::span<const uint8_t> bytes);
  void Peek(char letter, uint8_t area, uint32_t address, std::span<uint8_t> out) const;
  void ClearContents() { pages_.clear(); }

 private:
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  using PageKey = uint64_t;
  static PageKey Key(char letter, uint8_t area, uint32_t page) {
    return (static_cast<uint64_t>(static_cast<uint8_t>(letter)) << 40) |
           (static_cast<uint64_t>(area) << 32) | page;
  }
  struct Claim {
    std::shared_ptr<Device> device;
    MemoryRange range;
  };
  const Claim* FindDevice(char letter, uint8_t area, uint32_t address, uint32_t size) const;

  std::vector<MemoryRange> ranges_;
  std::vector<Claim> devices_;
  std::map<PageKey, std::vector<uint8_t>> pages_;
};

}  // namespace tarvo::sim
