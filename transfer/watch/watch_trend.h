#pragma once

// The trend of a watch list: the numeric rows the user checks, sampled on the watch window's
// beat (the values the reading step has just fetched, no frame of its own), kept in a ring of
// the last hour and exported as semicolon-separated text. Plain C++; the chart only draws it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "transfer/watch/watch_list.h"
#include "zeldra/clock.h"

namespace transfer {

class CWatchTrend {
 public:
  using Milliseconds = std::chrono::milliseconds;
  // Rows the window's chart plots at most.
  static constexpr size_t kMaxSeries = 8;
  // The longest span kept (the chart's longest view) and the spans the chart offers.
  static constexpr std::chrono::minutes kKeptSpan{60};
  static constexpr std::chrono::minutes kSpans[] = {
      std::chrono::minutes(1), std::chrono::minutes(5), std::chrono::minutes(15),
      std::chrono::minutes(60)};

  // `beat` is the sampling interval (the watch window's 250 ms); the ring holds one hour of
  // samples at that beat. `maxSeries` bounds the checked rows.
  CWatchTrend(zeldra::IClock& clock, Milliseconds beat, size_t maxSeries = kMaxSeries);

  // Whether a row can be plotted: a readable number entry (no heading, string or refused one).
  static bool Plottable(const CWatchListItem& item);
  // The number a value text stands for: decimal, "16#..." hexadecimal, true/false as 1/0;
  // nothing for "???", "no access" and the like.
  static std::optional<double> NumberOf(const std::string& valueText);

  // Checks or unchecks row `row` of `list`. False (and nothing changes) for a row that cannot
  // be plotted or when `maxSeries` rows are checked already. A newly checked row has no values
  // for the samples before it.
  bool SetChecked(const CWatchList& list, size_t row, bool checked);
  bool IsChecked(size_t row) const;

  struct Series {
    size_t row = 0;
    std::string name;           // address text and description
    std::deque<double> values;  // one per sample; NaN where the row had no number
  };
  const std::vector<Series>& AllSeries() const { return series_; }

  // One beat: appends a sample of every checked row's current value, stamped with the clock.
  // Samples older than the kept span, or beyond the ring's size, are dropped.
  void Sample(const CWatchList& list);
  size_t SampleCount() const { return times_.size(); }
  size_t Capacity() const { return capacity_; }
  // Time of sample `i` since the trend began.
  Milliseconds TimeOf(size_t i) const { return times_[i]; }
  // Value of series `s` at sample `i` (NaN: none).
  double ValueOf(size_t s, size_t i) const;

  // Pause freezes what the chart shows at the moment of the pause; sampling goes on.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  // The end of the shown window: the last sample, or the pause moment while paused.
  Milliseconds ShownEnd() const;
  // Index range [first, last) of the samples within `span` before ShownEnd().
  std::pair<size_t, size_t> Shown(Milliseconds span) const;
  // The sample nearest to time `t` among the shown ones of `span` (the value under the mouse).
  std::optional<size_t> Nearest(Milliseconds t, Milliseconds span) const;

  // Export: a head line "time ms;" and the series names each followed by ";", then one line
  // per sample: the time in milliseconds and every series' value (empty without one), each
  // followed by ";". Lines end with CR LF.
  std::string CsvHead() const;
  std::string CsvLine(size_t i) const;
  std::string Csv() const;

 private:
  void Trim();

  zeldra::IClock& clock_;
  zeldra::IClock::TimePoint start_;
  size_t capacity_;
  size_t maxSeries_;
  std::deque<Milliseconds> times_;
  std::vector<Series> series_;  // values in step with times_
  bool paused_ = false;
  Milliseconds pausedAt_{0};
};

}  // namespace transfer
