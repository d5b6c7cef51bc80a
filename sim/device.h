#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Devices behind the PLC (a drive controller, a master module) show up as PLC memory. A device
// claims address ranges of one area and letter; the PLC hands it every read and write that
// falls into a claimed range, under the simulator's lock, on the simulator's thread.

namespace tarvo::sim {

// One claimed stretch of PLC memory: [start, start + length) in the area selected by the top
// byte of the address word, with the location letter 'I', 'Q' or 'M'.
struct MemoryRange {
  char letter = 'M';
  uint8_t area = 0;
  uint32_t start = 0;
  uint32_t length = 0;

  bool Contains(char l, uint8_t a, uint32_t address, uint32_t size) const {
    return l == letter && a == area && address >= start && size <= length &&
           address - start <= length - size;
  }
};

class Device {
 public:
  virtual ~Device() = default;
  // The ranges this device answers; asked once when the device is added.
  virtual std::vector<MemoryRange> Ranges() const = 0;
  // Fills `out` with the bytes at `address` (inside one of the ranges). Return false to make
  // the PLC flag an access error as if nothing answered.
  virtual bool Read(const MemoryRange& range, uint32_t address, std::span<uint8_t> out) = 0;
  // Takes the bytes written at `address`. Return false for an access error.
  virtual bool Write(const MemoryRange& range, uint32_t address,
                     std::span<const uint8_t> bytes) = 0;
};

// Makes a device from the JSON text of its entry in a scenario's "devices" list. On failure it
// returns nullptr and puts the reason into `error`.
using DeviceFactory =
    std::function<std::shared_ptr<Device>(const std::string& json, std::string& error)>;

// Makes devices of `type` known to scenario files ({"type": "<type>", ...}). Returns false when
// the type was registered already or `factory` is empty. Thread-safe. The device types of the
// device folders are registered by RegisterDeviceTypes() (sim/devices.h).
bool RegisterDeviceType(const std::string& type, DeviceFactory factory);
// Forgets `type`; false when it was not registered. Devices made from it live on.
bool UnregisterDeviceType(const std::string& type);
// Whether `type` is registered.
bool DeviceTypeKnown(const std::string& type);
// A device of `type` from `json`, or nullptr with the reason in `error`.
std::shared_ptr<Device> MakeDevice(const std::string& type, const std::string& json,
                                   std::string& error);

// A device type known for the lifetime of this object (a test's own type, for instance), so
// that the same type can be registered again later in the same process.
class ScopedDeviceType {
 public:
  ScopedDeviceType(std::string type, DeviceFactory factory)
      : type_(std::move(type)), registered_(RegisterDeviceType(type_, std::move(factory))) {}
  ~ScopedDeviceType() {
    if (registered_) UnregisterDeviceType(type_);
  }
  ScopedDeviceType(const ScopedDeviceType&) = delete;
  ScopedDeviceType& operator=(const ScopedDeviceType&) = delete;
  // False when the type was taken already; the destructor then leaves it alone.
  bool Registered() const { return registered_; }

 private:
  std::string type_;
  bool registered_;
};

}  // namespace tarvo::sim
