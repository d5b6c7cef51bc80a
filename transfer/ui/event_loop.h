#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "zeldra/clock.h"

namespace transfer {

// The event queue of the user-interface thread. Any thread posts calls (the channel's
// notifications, notices and log lines of workers, commands); the owner's thread runs them
// whenever it delivers: between the steps of a running operation (through the host's event
// pump) and in the idle loop. The windowed host is woken through the wake hook so that a post
// is delivered at once; the console host pauses on the clock until a post arrives.
class CEventLoop {
 public:
  using Call = std::function<void()>;
  static constexpr zeldra::IClock::Duration kIdlePause{10};

  explicit CEventLoop(zeldra::IClock& clock) : clock_(clock) {}
  CEventLoop(const CEventLoop&) = delete;
  CEventLoop& operator=(const CEventLoop&) = delete;

  // Queues a call; any thread.
  void Post(Call call);
  // Runs the calls queued before this call, in the order posted; answers how many ran.
  // Calls they post wait for the next delivery.
  size_t Deliver();
  bool Empty() const;
  // Pauses until a call is queued or `limit` has passed, through the clock (no busy spin).
  void WaitIdle(zeldra::IClock::Duration limit = kIdlePause);
  // Called (on the posting thread) after each post; the windowed host schedules a delivery.
  void SetWakeHook(Call wake);
  // A periodic call run by Deliver whenever `period` has passed on the clock since it last ran
  // (the status timer of the run without windows); an empty call removes it.
  void SetTimer(zeldra::IClock::Duration period, Call tick);

  zeldra::IClock& Clock() { return clock_; }

 private:
  zeldra::IClock& clock_;
  mutable std::mutex mutex_;
  std::deque<Call> calls_;
  Call wake_;
  zeldra::IClock::Duration period_{0};
  Call tick_;
  zeldra::IClock::TimePoint lastTick_{};
};

}  // namespace transfer
