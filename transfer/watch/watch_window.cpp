/*
 * Turns a watch list into display rows and drives it from timer beats. A beat that finds the
 * channel logged in runs one reading step on the list and then samples the trend, which takes the
 * values the step left there. List and channel are borrowed, so both must outlive the window.
 */
#include "transfer/watch/watch_window.h"

#include <cstdio>

namespace transfer {

CWatchWindow::CWatchWindow(CWatchList& list, CPcos* channel, IHost& host, zeldra::IClock& clock)
    : list_(list),
      channel_(channel),
      host_(host),
      trend_(clock, std::chrono::milliseconds(kTickMilliseconds)) {
  list_.StartReading();
}

std::string CWatchWindow::Title() const { return " Watch list \"" + list_.Path() + "\""; }

std::vector<CWatchWindow::Row> CWatchWindow::Rows() const {
  std::vector<Row> rows;
  rows.reserve(list_.Items().size());
  for (const CWatchListItem& item : list_.Items()) {
    if (item.IsHeading())
      rows.push_back({"--------", "--------", item.description});
    else
      rows.push_back({item.valueText, item.addressText, item.description});
  }
  return rows;
}

void CWatchWindow::Tick() {
  // A timer event pumped during the reading step lands here; without this test it would start a
  // second step inside the first.
  if (inTick_) return;
  inTick_ = true;
  ++ticks_;
  online_ = channel_ != nullptr && channel_->IsLoggedIn();
  if (online_) {
    list_.Step(channel_);
    trend_.Sample(list_);
  }
  statusText_ = (online_ ? " Online " : " Offline ") + std::string(" ") + std::to_string(ticks_);
  statusColour_ = online_ ? kOnlineColour : kOfflineColour;
  inTick_ = false;
}

bool CWatchWindow::CanSet(size_t row) const {
  return row < list_.Items().size() && list_.Items()[row].Settable();
}

std::string CWatchWindow::SetTitle(size_t row) const {
  return row < list_.Items().size() ? " Set " + list_.Items()[row].addressText : " Set ";
}

void CWatchWindow::Set(size_t row, const std::string& text) {
  if (channel_ != nullptr && CanSet(row)) list_.SetValue(*channel_, row, text);
}

void CWatchWindow::ShowCellNumbers(int row, int column) {
  char text[64];
  // Row 10, column 2 gives "item=000A, subitem=0002".
  std::snprintf(text, sizeof text, "item=%04X, subitem=%04X", static_cast<unsigned>(row),
                static_cast<unsigned>(column));
  host_.Information(text);
}

}  // namespace transfer
