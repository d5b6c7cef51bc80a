/*
 * Throttles a turning-character display: a step that comes too soon changes nothing, and one that
 * is shown writes the status field.
 */
#include "transfer/ui/busy_display.h"

namespace transfer {

CBusyDisplay::CBusyDisplay(IHost& host, zeldra::IClock& clock, std::string field)
    : host_(host), clock_(clock), field_(std::move(field)) {}

char CBusyDisplay::TurnCharacter(unsigned n) {
  static constexpr char kTurn[4] = {'|', '/', '-', '\\'};
  return kTurn[n % 4];
}

bool CBusyDisplay::Step(const std::string& activity) {
  const auto now = clock_.Now();
  if (last_ && now - *last_ <= kMinInterval) return false;
  // Only shown steps restart the interval, so frequent skipped ones cannot postpone the next
  // update.
  last_ = now;
  activity_ = activity;
  host_.SetStatus(field_, activity + "  " + TurnCharacter(turns_), kColourWorking);
  ++turns_;
  return true;
}

void CBusyDisplay::Reset() { last_.reset(); }

}  // namespace transfer
