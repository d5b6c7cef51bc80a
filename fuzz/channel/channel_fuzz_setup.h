#pragma once

// The set-up the channel's fuzz targets share: a clock that stands still, the driver module
// kept loaded for the whole run, and the one channel every input goes through.

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace chanfuzz {

// Time stands still: pauses return at once and the worker waits until it is stopped, so it
// never sends a keep-alive between the services' frames.
class StillClock : public zeldra::IClock {
 public:
  TimePoint Now() override { return TimePoint{}; }
  void SleepFor(Duration) override {}
  void WaitFor(Duration, const std::function<bool()>& wake) override {
    std::unique_lock<std::mutex> guard(mutex_);
    cv_.wait(guard, [&] { return wake && wake(); });
  }
  void NotifyAll() override {
    std::lock_guard<std::mutex> guard(mutex_);
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

// The folder of the running fuzz target.
inline std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  std::string p(path.data(), static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// Makes `folder` the channel's driver folder and loads `module` of it for the whole run, so
// the channel's own load and unload only count references (an unloaded instrumented module
// would leave its coverage counters dangling). Aborts when the module cannot be loaded.
inline void* KeepDriverLoaded(const std::string& folder, const std::string& module) {
  ::setenv("TARVO_DRIVER_PATH", folder.c_str(), 1);
  void* handle = ::dlopen((folder + "/" + module).c_str(), RTLD_NOW);
  if (handle == nullptr) std::abort();
  return handle;
}

// The channel on a still clock, reporting to `progress`. Neither the clock nor the channel is
// destroyed at exit: the worker waits on the clock until the process ends.
inline CPcos* NewChannel(CPcos::CProgressCallback& progress) {
  auto* channel = new CPcos(new StillClock);
  channel->SetProgressCallback(progress);
  return channel;
}

}  // namespace chanfuzz
