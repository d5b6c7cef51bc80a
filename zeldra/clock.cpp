// The real and the virtual clock of the channel.
#include "zeldra/clock.h"

#include <thread>

namespace zeldra {
namespace {

class SteadyClock final : public IClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  void SleepFor(Duration d) override { std::this_thread::sleep_for(d); }

  void WaitFor(Duration d, const std::function<bool()>& wake) override {
    // Taken before the lock, so time spent waiting for the mutex counts towards d.
    const TimePoint deadline = Now() + d;
    std::unique_lock<std::mutex> guard(mutex_);
    // The condition is tested before the first wait and after each wake-up. It runs with mutex_
    // held, so wake must not call NotifyAll on this clock.
    cv_.wait_until(guard, deadline, [&] { return wake && wake(); });
  }

  void NotifyAll() override {
    // Holding the mutex keeps a notice from falling between a waiter's test of its condition and
    // its going to sleep.
    std::lock_guard<std::mutex> guard(mutex_);
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

IClock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

// start_ is declared before now_ and so is set first; Elapsed() begins at 0.
ManualClock::ManualClock() : start_(std::chrono::steady_clock::now()), now_(start_) {}

IClock::TimePoint ManualClock::Now() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

void ManualClock::SleepFor(Duration d) { Advance(d); }

void ManualClock::WaitFor(Duration d, const std::function<bool()>& wake) {
  std::unique_lock<std::mutex> guard(mutex_);
  const TimePoint deadline = now_ + d;
  // The deadline is virtual: without an Advance or a true wake this blocks for good.
  cv_.wait(guard, [&] { return now_ >= deadline || (wake && wake()); });
}

void ManualClock::NotifyAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  cv_.notify_all();
}

void ManualClock::IdleFor(Duration d, const std::function<bool()>& wake) {
  // A condition that already holds costs no virtual time.
  if (wake && wake()) return;
  Advance(d);
}

void ManualClock::Advance(Duration d) {
  std::lock_guard<std::mutex> guard(mutex_);
  now_ += d;
  cv_.notify_all();
}

IClock::Duration ManualClock::Elapsed() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::chrono::duration_cast<Duration>(now_ - start_);
}

}  // namespace zeldra
