#pragma once

#include <cstdint>

#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"

namespace transfer {

// The one rule for a channel transfer that no longer moves: progress is a block acknowledged
// (download) or data received (upload), as the channel counts them; a re-sent block, a busy
// answer or a progress step is none. A transfer whose last progress lies `limit` back is
// stalled; a limit of 0 waits for ever. Used by every progress callback that may give up on a
// transfer (the program without windows, tarvoctl).
class CStallWatch {
 public:
  CStallWatch(const CPcos& channel, zeldra::IClock& clock) : channel_(channel), clock_(clock) {}

  void SetLimit(zeldra::IClock::Duration limit) { limit_ = limit; }
  zeldra::IClock::Duration Limit() const { return limit_; }

  // Starts the watch anew (at the start of a transfer).
  void Arm() {
    stalled_ = false;
    moved_ = channel_.TransferredBytes();
    since_ = clock_.Now();
  }

  // One step of the running transfer: false once it has made no progress for the limit (the
  // caller then ends it); Stalled() tells that apart from other ends.
  bool Step() {
    const uint64_t moved = channel_.TransferredBytes();
    const auto now = clock_.Now();
    if (moved != moved_) {
      moved_ = moved;
      since_ = now;
      return true;
    }
    if (limit_.count() > 0 && now - since_ >= limit_) {
      stalled_ = true;
      return false;
    }
    return true;
  }
  bool Stalled() const { return stalled_; }

 private:
  const CPcos& channel_;
  zeldra::IClock& clock_;
  zeldra::IClock::Duration limit_{0};
  bool stalled_ = false;
  uint64_t moved_ = 0;
  zeldra::IClock::TimePoint since_{};
};

}  // namespace transfer
