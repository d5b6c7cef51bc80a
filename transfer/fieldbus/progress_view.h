#pragma once

#include <atomic>
#include <functional>
#include <string>

// The one progress view of the fieldbus jobs (command channel, FTP job, configuration
// transfer window): a title, a status line, a bar and the abort flag. The window that shows
// it listens through OnChange; the job writes, the user interface (or a signal handler)
// raises the abort flag.

namespace transfer::fieldbus {

class CFieldbusProgress {
 public:
  void SetTitle(const std::string& title) {
    title_ = title;
    Changed();
  }
  const std::string& Title() const { return title_; }

  void SetStatus(const std::string& text) {
    status_ = text;
    Changed();
  }
  const std::string& Status() const { return status_; }

  void SetRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum > minimum ? maximum : minimum;
    if (pos_ < min_ || pos_ > max_) pos_ = min_;
    Changed();
  }
  void SetPosition(int position) {
    pos_ = position < min_ ? min_ : position > max_ ? max_ : position;
    Changed();
  }
  // Advances by the step; past the maximum it starts over from the minimum.
  void Step() {
    pos_ += step_;
    if (pos_ > max_) pos_ = max_ > min_ ? (pos_ - min_) % (max_ - min_) + min_ : min_;
    ++steps_;
    Changed();
  }
  void SetStep(int step) { step_ = step; }
  int Minimum() const { return min_; }
  int Maximum() const { return max_; }
  int Position() const { return pos_; }
  // Steps taken since construction.
  long Steps() const { return steps_; }

  // Safe to raise from a signal handler.
  void RequestAbort() { abort_.store(true); }
  void ResetAbort() { abort_.store(false); }
  bool AbortRequested() const { return abort_.load(); }

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }

  std::string title_;
  std::string status_;
  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  int step_ = 10;
  long steps_ = 0;
  std::atomic<bool> abort_{false};
};

}  // namespace transfer::fieldbus
