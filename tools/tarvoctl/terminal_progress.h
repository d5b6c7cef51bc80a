#pragma once

// The one progress line of tarvoctl on standard error while it is a terminal. It is redrawn at
// most ten times a second and once at the end, so a transfer of thousands of frames costs a few
// dozen writes, not one per frame.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zeldra/clock.h"

namespace tarvoctl {

class TerminalProgress {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // `out` null: standard error, drawn only while it is a terminal; `show` false draws nothing.
  explicit TerminalProgress(zeldra::IClock& clock, std::FILE* out = nullptr, bool show = true);

  // A new line for `activity`; `totalBytes` 0 when the size is not known beforehand (then no
  // time left is shown).
  void Begin(std::string activity, std::uint64_t totalBytes = 0);
  // The counts so far; drawn when the last draw is kRedrawInterval old.
  void Count(std::uint64_t frames, std::uint64_t bytes);
  // A step of an operation that has no byte counts (drive and compact drive steps): drawn at
  // once when it starts a new stage, else at the redraw rate.
  void Step(int stage, const std::string& text);
  // Counts: draws the last state and ends the line. Steps: clears the line. Nothing when
  // nothing was drawn.
  void End();

  // "send file: 4101 frames, 1.0 MiB of 16.0 MiB (6%), 512.0 KiB/s, 0:30 left".
  static std::string Format(const std::string& activity, std::uint64_t frames, std::uint64_t bytes,
                            std::uint64_t totalBytes, double seconds);
  // Lines written so far (for the tests).
  unsigned Draws() const { return draws_; }

 private:
  bool Due();
  void Draw(const std::string& text);

  zeldra::IClock& clock_;
  std::FILE* out_;
  bool enabled_;
  std::string activity_;
  std::uint64_t total_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t bytes_ = 0;
  std::string text_;
  int stage_ = -1;
  bool counting_ = false;
  bool pending_ = false;
  bool drawn_ = false;
  unsigned draws_ = 0;
  zeldra::IClock::TimePoint start_{};
  zeldra::IClock::TimePoint lastDraw_{};
};

}  // namespace tarvoctl
