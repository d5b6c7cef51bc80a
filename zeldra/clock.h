#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// The time source of the channel and of everything built on it. Every sleep, poll and
// time-out goes through one of these, so tests can run a 90-second limit in milliseconds.
class ZELDRA_EXPORT IClock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~IClock() = default;

  virtual TimePoint Now() = 0;

  // A pause of the calling operation (a poll interval, the pause before a retry).
  virtual void SleepFor(Duration d) = 0;

  // A background period (the worker's 500 ms rhythm): returns when d has passed or as soon as
  // `wake` returns true. `wake` is checked at the start and after every NotifyAll().
  virtual void WaitFor(Duration d, const std::function<bool()>& wake) = 0;

  // Makes every WaitFor re-check its wake condition.
  virtual void NotifyAll() = 0;

  // The idle pause of the thread that drives an event loop: returns when d has passed or as
  // soon as `wake` returns true (checked at the start and after every NotifyAll()). On the real
  // clock this is WaitFor; a virtual clock lets the time pass by d instead, since the waiting
  // thread is the one that moves it.
  virtual void IdleFor(Duration d, const std::function<bool()>& wake) { WaitFor(d, wake); }
};

// The real clock: steady_clock and real sleeps. Shared by every channel that gets no clock.
ZELDRA_EXPORT IClock& SystemClock();

// A virtual clock for tests. Time moves only by Advance() and by SleepFor(), which advances
// the clock by the pause and returns at once; WaitFor blocks until others moved the time far
// enough (or its wake condition holds).
class ZELDRA_EXPORT ManualClock : public IClock {
 public:
  ManualClock();
  TimePoint Now() override;
  void SleepFor(Duration d) override;
  void WaitFor(Duration d, const std::function<bool()>& wake) override;
  void NotifyAll() override;
  void IdleFor(Duration d, const std::function<bool()>& wake) override;

  void Advance(Duration d);
  // Total virtual time that has passed since construction.
  Duration Elapsed();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  TimePoint start_;
  TimePoint now_;
};

}  // namespace zeldra
