#pragma once

#include <optional>
#include <string>

#include "transfer/ui/host.h"
#include "zeldra/clock.h"

namespace transfer {

// The busy display of the main window: while a channel operation reports progress, a status
// field shows the activity, two blanks and one character of "|", "/", "-", "\", advancing by
// one per update. Updates come at most every 0.25 s (a step within 250 ms of the last shown
// one is skipped; the first step is always shown).
class CBusyDisplay {
 public:
  static constexpr zeldra::IClock::Duration kMinInterval{250};

  CBusyDisplay(IHost& host, zeldra::IClock& clock, std::string field = std::string(kStatusMain));

  // Shows `activity` with the next turning character when the interval has passed; answers
  // whether the field was updated.
  bool Step(const std::string& activity);
  // Forgets the last update so that the next step is shown at once.
  void Reset();

  void SetField(std::string field) { field_ = std::move(field); }
  const std::string& Field() const { return field_; }
  unsigned Turns() const { return turns_; }
  const std::string& Activity() const { return activity_; }

  // The character shown for turn n.
  static char TurnCharacter(unsigned n);

 private:
  IHost& host_;
  zeldra::IClock& clock_;
  std::string field_;
  std::string activity_;
  std::optional<zeldra::IClock::TimePoint> last_;
  unsigned turns_ = 0;
};

}  // namespace transfer
