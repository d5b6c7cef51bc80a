#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scriptcomm.h"
#include "test_support/wait.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/channel/pcos_messages.h"

// White-box access to the channel's frame layer and lock for its own tests.
class CPcosTestAccess {
 public:
  using DATAGRAM = CPcos::DATAGRAM;
  using ServiceLock = CPcos::ServiceLock;

  static int Fill(CPcos& c, DATAGRAM& d, uint8_t service, const void* data, int length) {
    return c._FuelleRahmen(d, service, 0, data, length);
  }
  static int Transmit(CPcos& c, const DATAGRAM& d) { return c._Transmit(d); }
  static int Receive(CPcos& c, DATAGRAM& d, uint8_t& status, uint8_t& info, void* dest,
                     unsigned size) {
    return c._GetResponse(d, status, info, dest, size);
  }
  static uint8_t Sequence(const CPcos& c) { return c.sequence_; }
  static void SetSequence(CPcos& c, uint8_t s) { c.sequence_ = s; }
  static bool DriverLoaded(const CPcos& c) { return c.module_ != nullptr; }
  static int BetweenFrames(CPcos& c) { return c.FrameChecksWithPump(); }
  static int Stop(const CPcos& c) { return c.stop_; }
  static void Report(CPcos& c, int code, const char* text) {
    c.Report(zeldra::channel::Message{code, text});
  }
};

namespace testing_support {

// A virtual clock that also tells how many threads wait in WaitFor, so a test can move the
// time exactly when the worker sleeps.
class TestClock : public zeldra::IClock {
 public:
  TimePoint Now() override {
    std::lock_guard<std::mutex> g(mutex_);
    return now_;
  }
  void SleepFor(Duration d) override { Advance(d); }
  void WaitFor(Duration d, const std::function<bool()>& wake) override {
    std::unique_lock<std::mutex> g(mutex_);
    const TimePoint deadline = now_ + d;
    ++waiting_;
    ++entries_;
    cv_.notify_all();
    cv_.wait(g, [&] { return now_ >= deadline || (wake && wake()); });
    --waiting_;
  }
  void NotifyAll() override {
    std::lock_guard<std::mutex> g(mutex_);
    cv_.notify_all();
  }
  void Advance(Duration d) {
    std::lock_guard<std::mutex> g(mutex_);
    now_ += d;
    cv_.notify_all();
  }
  // Blocks (real time, bounded) until WaitFor was entered `n` times in all and a thread
  // waits in it.
  bool AwaitEntries(int n) {
    std::unique_lock<std::mutex> g(mutex_);
    return cv_.wait_for(g, std::chrono::seconds(10), [&] { return entries_ >= n && waiting_ > 0; });
  }
  int Entries() {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint now_{};
  int waiting_ = 0;
  int entries_ = 0;
};

// The bit-wise CRC-16/KERMIT, kept apart from the channel's table-driven one.
inline uint16_t BitwiseCrc(const std::vector<uint8_t>& bytes, std::size_t count) {
  uint16_t reg = 0;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    for (int k = 0; k < 8; ++k) {
      reg = ((reg ^ b) & 1) != 0 ? static_cast<uint16_t>((reg >> 1) ^ 0x8408)
                                 : static_cast<uint16_t>(reg >> 1);
      b = static_cast<uint8_t>(b >> 1);
    }
  }
  return reg;
}

// A response frame as the PLC sends it.
inline std::vector<uint8_t> Response(uint8_t sequence, uint8_t status, uint8_t info,
                                     const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> f(8 + data.size() + 2);
  f[0] = 0xCC;
  f[1] = 0x01;
  f[2] = 0x00;
  f[3] = status;
  f[4] = info;
  f[5] = sequence;
  f[6] = static_cast<uint8_t>(data.size() & 0xFF);
  f[7] = static_cast<uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), f.begin() + 8);
  f.resize(8 + data.size());
  const uint16_t crc = BitwiseCrc(f, f.size());
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

// The scripted driver's state; the module stays loaded for the whole test program.
inline ScriptState& Script() {
  static ScriptState* state = [] {
    const char* dir = std::getenv("TARVO_DRIVER_PATH");
    const std::string path = std::string(dir != nullptr ? dir : ".") + "/scriptcomm.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW);
    if (module == nullptr) {
      ADD_FAILURE() << "cannot load " << path << ": " << ::dlerror();
      std::abort();
    }
    auto get = reinterpret_cast<scriptcomm_state_t>(::dlsym(module, "scriptcomm_state"));
    return get();
  }();
  return *state;
}

using tarvo_test::Eventually;

}  // namespace testing_support
