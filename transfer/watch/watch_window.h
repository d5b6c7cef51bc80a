#pragma once

#include <string>
#include <vector>

#include "transfer/ui/host.h"
#include "transfer/watch/watch_list.h"
#include "transfer/watch/watch_trend.h"
#include "zeldra/clock.h"

namespace transfer {

// The watch-list window apart from its widgets: the rows it shows, the 250 ms beat that runs
// one reading step, the online/offline status and the set rules of a double-click. The Qt
// window (and tests) call Tick() from their timer and show Rows() and the status.
class CWatchWindow {
 public:
  static constexpr int kTickMilliseconds = 250;
  static constexpr Colour kOnlineColour = MakeColour(0, 255, 0);
  static constexpr Colour kOfflineColour = kColourWorking;

  struct Row {
    std::string value;
    std::string address;
    std::string description;
  };

  // `channel` is null when the main window was not connected at "Show"; the window then stays
  // offline. Opening sets the reading state to 10. `clock` stamps the trend's samples.
  CWatchWindow(CWatchList& list, CPcos* channel, IHost& host,
               zeldra::IClock& clock = zeldra::SystemClock());

  // " Watch list " and the quoted path.
  std::string Title() const;
  std::vector<Row> Rows() const;

  // One timer beat: counts, runs one reading step while the channel is connected, samples the
  // trend from the values it fetched and sets the status. A beat entered again through the
  // event pump of a running one returns at once.
  void Tick();
  unsigned TickCount() const { return ticks_; }
  bool Online() const { return online_; }
  const std::string& StatusText() const { return statusText_; }
  Colour StatusColour() const { return statusColour_; }

  // Whether a double-click on `row` opens the set window, its title (" Set " and the address
  // text), and the write of the edited text (results are not reported).
  bool CanSet(size_t row) const;
  std::string SetTitle(size_t row) const;
  void Set(size_t row, const std::string& text);
  // A right double-click: the message box with the row and column numbers.
  void ShowCellNumbers(int row, int column);

  const CWatchList& List() const { return list_; }
  // The trend of the checked rows ("Trend" view).
  CWatchTrend& Trend() { return trend_; }

 private:
  CWatchList& list_;
  CPcos* channel_;
  IHost& host_;
  unsigned ticks_ = 0;
  bool inTick_ = false;
  bool online_ = false;
  std::string statusText_;
  Colour statusColour_ = kOfflineColour;
  CWatchTrend trend_;
};

}  // namespace transfer
