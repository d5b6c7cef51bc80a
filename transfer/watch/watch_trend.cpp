/*
 * Keeps a limited history of the numbers in selected watch-list rows and serves it as index
 * ranges, nearest samples and semicolon-separated text. Each sample appends one time and one value
 * per series, and trimming removes both together, so an index means the same moment in the times
 * and in every series. Pausing freezes only the end of the shown range; sampling goes on behind
 * it.
 */
#include "transfer/watch/watch_trend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace transfer {

namespace {

// Marks a gap. NaN compares unequal even to itself, so it has to be tested with isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A name as one field of the export: no separator and no line end inside.
std::string FieldText(std::string text) {
  for (char& c : text) {
    if (c == ';' || c == '\r' || c == '\n') c = ',';
  }
  return text;
}

std::string NumberText(double v) {
  // A gap becomes an empty field. Fifteen digits print every 32-bit integer exactly and without an
  // exponent.
  if (std::isnan(v)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

}  // namespace

// The capacity is the number of beats in the kept span plus one for the sample at its start: a
// span of 60 s at 500 ms would give 121. A beat below 1 ms counts as 1, which avoids a division by
// zero.
CWatchTrend::CWatchTrend(zeldra::IClock& clock, Milliseconds beat, size_t maxSeries)
    : clock_(clock),
      start_(clock.Now()),
      capacity_(static_cast<size_t>(std::chrono::duration_cast<Milliseconds>(kKeptSpan).count() /
                                    std::max<Milliseconds::rep>(beat.count(), 1)) +
                1),
      maxSeries_(maxSeries) {}

bool CWatchTrend::Plottable(const CWatchListItem& item) {
  if (item.IsHeading() || item.IsStringEntry()) return false;
  // kWatchOutOfReading lies in this byte too, so entries left out of periodic reading are refused;
  // the hexadecimal, bit and writable flags pass.
  if ((item.flags & 0xFF000000u) != 0) return false;  // not readable, no access, unknown
  return item.size == 1 || item.size == 2 || item.size == 4;
}

// The whole text must be a number: "16#FF" gives 255, while "12 rpm", "16#" and an empty text give
// nothing. Hexadecimal is read unsigned, so "16#FFFFFFFF" is 4294967295, not -1.
std::optional<double> CWatchTrend::NumberOf(const std::string& valueText) {
  if (valueText == "true") return 1.0;
  if (valueText == "false") return 0.0;
  const char* text = valueText.c_str();
  char* end = nullptr;
  if (valueText.rfind("16#", 0) == 0) {
    const unsigned long v = std::strtoul(text + 3, &end, 16);
    if (end == text + 3 || *end != '\0') return std::nullopt;
    return static_cast<double>(v);
  }
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return static_cast<double>(v);
}

// True means the row now has the requested state, even if nothing changed. Unchecking discards the
// history and moves later series down one position.
bool CWatchTrend::SetChecked(const CWatchList& list, size_t row, bool checked) {
  auto it =
      std::find_if(series_.begin(), series_.end(), [row](const Series& s) { return s.row == row; });
  if (!checked) {
    if (it != series_.end()) series_.erase(it);
    return true;
  }
  if (it != series_.end()) return true;
  if (row >= list.Items().size() || !Plottable(list.Items()[row])) return false;
  if (series_.size() >= maxSeries_) return false;
  const CWatchListItem& item = list.Items()[row];
  Series s;
  s.row = row;
  s.name = FieldText(item.description.empty() ? item.addressText
                                              : item.addressText + " " + item.description);
  // Gaps for the samples taken so far keep the new series as long as times_.
  s.values.assign(times_.size(), kNone);
  series_.push_back(std::move(s));
  return true;
}

bool CWatchTrend::IsChecked(size_t row) const {
  return std::any_of(series_.begin(), series_.end(),
                     [row](const Series& s) { return s.row == row; });
}

void CWatchTrend::Sample(const CWatchList& list) {
  times_.push_back(std::chrono::duration_cast<Milliseconds>(clock_.Now() - start_));
  for (Series& s : series_) {
    double v = kNone;
    if (s.row < list.Items().size()) {
      if (auto n = NumberOf(list.Items()[s.row].valueText)) v = *n;
    }
    s.values.push_back(v);
  }
  // Must follow the loop: Trim pops the front of every series, so each needs its new value first.
  Trim();
}

// Needs at least one sample, which Sample has just added. The newest one stays, as it is never
// older than the limit and the capacity is at least 1.
void CWatchTrend::Trim() {
  const Milliseconds oldest = times_.back() - std::chrono::duration_cast<Milliseconds>(kKeptSpan);
  while (!times_.empty() && (times_.size() > capacity_ || times_.front() < oldest)) {
    times_.pop_front();
    for (Series& s : series_) s.values.pop_front();
  }
}

double CWatchTrend::ValueOf(size_t s, size_t i) const {
  if (s >= series_.size() || i >= series_[s].values.size()) return kNone;
  return series_[s].values[i];
}

void CWatchTrend::SetPaused(bool paused) {
  // Only the change to paused sets the end, so pausing again does not move it.
  if (paused && !paused_) pausedAt_ = times_.empty() ? Milliseconds(0) : times_.back();
  paused_ = paused;
}

CWatchTrend::Milliseconds CWatchTrend::ShownEnd() const {
  if (paused_) return pausedAt_;
  return times_.empty() ? Milliseconds(0) : times_.back();
}

// Gives a half-open index range, with both time limits included: times 0, 500, 1000, 1500 and a
// span of 1000 give {1, 4}. After a long pause it can be empty, because trimming continues.
std::pair<size_t, size_t> CWatchTrend::Shown(Milliseconds span) const {
  const Milliseconds end = ShownEnd();
  const Milliseconds begin = end - span;
  const auto first = std::lower_bound(times_.begin(), times_.end(), begin);
  const auto last = std::upper_bound(times_.begin(), times_.end(), end);
  return {static_cast<size_t>(first - times_.begin()), static_cast<size_t>(last - times_.begin())};
}

std::optional<size_t> CWatchTrend::Nearest(Milliseconds t, Milliseconds span) const {
  const auto [first, last] = Shown(span);
  if (first >= last) return std::nullopt;
  const auto begin = times_.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = times_.begin() + static_cast<std::ptrdiff_t>(last);
  auto at = std::lower_bound(begin, end, t);
  if (at == end) return last - 1;
  // A tie goes to the earlier sample: 750 between 500 and 1000 picks 500. The index returned
  // counts from the start of times_, not of the shown range.
  if (at != begin && (t - *(at - 1)) <= (*at - t)) --at;
  return static_cast<size_t>(at - times_.begin());
}

std::string CWatchTrend::CsvHead() const {
  std::string line = "time ms;";
  for (const Series& s : series_) line += s.name + ";";
  return line;
}

// The index must be below the sample count. Fields follow the series order of CsvHead, each closed
// by a separator: time 1500 with 12 and a gap gives "1500;12;;".
std::string CWatchTrend::CsvLine(size_t i) const {
  std::string line = std::to_string(times_[i].count()) + ";";
  for (const Series& s : series_) line += NumberText(s.values[i]) + ";";
  return line;
}

// Exports all kept samples, whatever the pause or the shown span.
std::string CWatchTrend::Csv() const {
  std::string text = CsvHead() + "\r\n";
  for (size_t i = 0; i < times_.size(); ++i) text += CsvLine(i) + "\r\n";
  return text;
}

}  // namespace transfer
