#include "transfer/ui/event_loop.h"

namespace transfer {

void CEventLoop::Post(Call call) {
  Call wake;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
    wake = wake_;
  }
  clock_.NotifyAll();
  if (wake) wake();
}

size_t CEventLoop::Deliver() {
  // One call at a time from the front: a call that delivers again (an operation pumping
  // events) goes on with the next call in order instead of overtaking older ones.
  size_t due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    due = calls_.size();
  }
  size_t ran = 0;
  for (; ran < due; ++ran) {
    Call call;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (calls_.empty()) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    if (call) call();
  }
  if (tick_ && clock_.Now() - lastTick_ >= period_) {
    lastTick_ = clock_.Now();
    Call tick = tick_;
    tick();
  }
  return ran;
}

void CEventLoop::SetTimer(zeldra::IClock::Duration period, Call tick) {
  period_ = period;
  tick_ = std::move(tick);
  lastTick_ = clock_.Now();
}

bool CEventLoop::Empty() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_.empty();
}

void CEventLoop::WaitIdle(zeldra::IClock::Duration limit) {
  clock_.IdleFor(limit, [this] { return !Empty(); });
}

void CEventLoop::SetWakeHook(Call wake) {
  std::lock_guard<std::mutex> guard(mutex_);
  wake_ = std::move(wake);
}

}  // namespace transfer
