/*
 * Keeps a registry of device factories by type name, and routes PLC memory accesses either to a
 * device or to sparse 4096-byte pages. Read and Write first look for a device claim that covers
 * the access, then check the valid ranges, and only then reach the pages through Peek and Poke.
 * The registry is shared by the whole process behind one mutex, while Memory takes no lock of its
 * own.
 */
#include "sim/memory.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tarvo::sim {

namespace {
struct DeviceTypes {
  std::mutex mutex;
  std::map<std::string, DeviceFactory> factories;
};
// The function-local static is built on first use, so registration also works from static
// initialisers in other source files.
DeviceTypes& Types() {
  static DeviceTypes types;
  return types;
}
}  // namespace

bool RegisterDeviceType(const std::string& type, DeviceFactory factory) {
  if (!factory) return false;
  DeviceTypes& t = Types();
  std::lock_guard lock(t.mutex);
  // emplace keeps an existing entry, so registering a name twice returns false and leaves the
  // first factory in place.
  return t.factories.emplace(type, std::move(factory)).second;
}

bool UnregisterDeviceType(const std::string& type) {
  DeviceTypes& t = Types();
  std::lock_guard lock(t.mutex);
  return t.factories.erase(type) != 0;
}

bool DeviceTypeKnown(const std::string& type) {
  DeviceTypes& t = Types();
  std::lock_guard lock(t.mutex);
  return t.factories.count(type) != 0;
}

std::shared_ptr<Device> MakeDevice(const std::string& type, const std::string& json,
                                   std::string& error) {
  DeviceFactory f;
  {
    DeviceTypes& t = Types();
    std::lock_guard lock(t.mutex);
    const auto it = t.factories.find(type);
    if (it == t.factories.end()) {
      error = "unknown device type \"" + type + "\"";
      return nullptr;
    }
    f = it->second;
  }
  // The factory runs from a copy after the lock is released, so it may use the registry itself
  // without deadlocking on the non-recursive mutex.
  std::shared_ptr<Device> d = f(json, error);
  if (!d && error.empty()) error = "device type \"" + type + "\" made no device";
  return d;
}

void Memory::AddDevice(const std::shared_ptr<Device>& device) {
  if (!device) return;
  for (const MemoryRange& r : device->Ranges()) devices_.push_back(Claim{device, r});
}

// When claims overlap, the one added first wins. The result points into devices_, so AddDevice or
// ClearDevices can invalidate it.
const Memory::Claim* Memory::FindDevice(char letter, uint8_t area, uint32_t address,
                                        uint32_t size) const {
  for (const Claim& c : devices_) {
    if (c.range.Contains(letter, area, address, size)) return &c;
  }
  return nullptr;
}

bool Memory::Valid(char letter, uint8_t area, uint32_t address, uint32_t size) const {
  // Comparing with the space left avoids overflow in address + size: at 0xFFFFFF one byte is left,
  // so size 2 is refused.
  if (size == 0 || address >= kAddressLimit || size > kAddressLimit - address) return false;
  if (FindDevice(letter, area, address, size)) return true;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [&](const MemoryRange& r) { return r.Contains(letter, area, address, size); });
}

bool Memory::Read(char letter, uint8_t area, uint32_t address, std::span<uint8_t> out) {
  const auto size = static_cast<uint32_t>(out.size());
  if (const Claim* c = FindDevice(letter, area, address, size)) {
    return c->device->Read(c->range, address, out);
  }
  if (!Valid(letter, area, address, size)) return false;
  Peek(letter, area, address, out);
  return true;
}

bool Memory::Write(char letter, uint8_t area, uint32_t address, std::span<const uint8_t> bytes) {
  const auto size = static_cast<uint32_t>(bytes.size());
  if (const Claim* c = FindDevice(letter, area, address, size)) {
    return c->device->Write(c->range, address, bytes);
  }
  if (!Valid(letter, area, address, size)) return false;
  Poke(letter, area, address, bytes);
  return true;
}

void Memory::Poke(char letter, uint8_t area, uint32_t address, std::span<const uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The mask wraps addresses at 24 bits; 0x1234 then falls in page 1 at offset 0x234.
    const uint32_t a = (address + static_cast<uint32_t>(i)) & (kAddressLimit - 1);
    auto& page = pages_[Key(letter, area, a >> kPageBits)];
    if (page.empty()) page.assign(kPageSize, 0);
    page[a & (kPageSize - 1)] = bytes[i];
  }
}

void Memory::Peek(char letter, uint8_t area, uint32_t address, std::span<uint8_t> out) const {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = (address + static_cast<uint32_t>(i)) & (kAddressLimit - 1);
    const auto it = pages_.find(Key(letter, area, a >> kPageBits));
    out[i] = it == pages_.end() ? 0 : it->second[a & (kPageSize - 1)];
  }
}

}  // namespace tarvo::sim
