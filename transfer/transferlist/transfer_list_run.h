#pragma once

// The device loop of a transfer list run: for each row in turn it connects and downloads the
// fieldbus configuration, the boot project with its retain data, the cam set and the drive
// parameter set, writes every step into the report and the status window and counts errors.

#include <functional>
#include <string>
#include <vector>

#include "transfer/transferlist/report_file.h"
#include "transfer/transferlist/status_window.h"
#include "transfer/transferlist/transfer_list_file.h"
#include "transfer/transferlist/transfer_list_steps.h"
#include "transfer/ui/host.h"
#include "zeldra/clock.h"

namespace transfer {

// The list editor's placeholders; a run reads them as no file.
inline constexpr const char* kNoBootproject = "- no bootproject -";
inline constexpr const char* kNoParameterSet = "- no parameter set -";

// Error count of a run that had to stop because the channel could not be disconnected.
inline constexpr int kRunAborted = -1;

// Whether a file can be opened for reading (a folder cannot).
bool FileOpens(const std::string& path);

// How the wait for the first PLC state after connecting ended.
enum class FirstStateWaitEnd { State, LinkLost, Cancelled, TimedOut };
inline constexpr zeldra::IClock::Duration kFirstStateWaitStep{10};
inline constexpr zeldra::IClock::Duration kFirstStateWaitLimit{10000};
// Waits in steps of kFirstStateWaitStep, showing " connected, wait for status " and pumping
// events, until the PLC's first state is known, the link is lost, the window is cancelled or
// kFirstStateWaitLimit has passed.
FirstStateWaitEnd WaitForFirstPlcState(IHost& host, ITransferListSteps& steps,
                                       IStatusWindow& window, zeldra::IClock& clock);

class CTransferListRun {
 public:
  struct Context {
    IHost& host;
    ITransferListSteps& steps;
    IStatusWindow& window;
    zeldra::IClock& clock;
    LocalTimeSource localTime;
    // A list's file name as a path the file system opens (relative ones below the base folder).
    std::function<std::string(const std::string&)> resolve;
  };

  explicit CTransferListRun(Context context);

  // Runs the rows; answers the error count, or kRunAborted.
  int Run(const std::vector<CDezodirez>& rows, bool stopOnErrors);

  // The report lines and their text (joined with CR LF).
  const std::vector<std::string>& ReportLines() const { return report_; }
  std::string ReportText() const;

  using WaitEnd = FirstStateWaitEnd;
  WaitEnd WaitForFirstState() {
    return WaitForFirstPlcState(c_.host, c_.steps, c_.window, c_.clock);
  }

 private:
  // Outcome of one step group: go on, or end the loop.
  bool ServeDevice(const CDezodirez& row);
  bool Connected(const CDezodirez& row);
  void Fieldbus(const CDezodirez& row);
  void Bootproject(const CDezodirez& row, const std::string& file);
  void CamSet(const CDezodirez& row);
  void ParameterSet(const CDezodirez& row, const std::string& tpd);
  void Compact(const CDezodirez& row, const std::string& tpd, const std::string& tpx);
  // The checks after every step: link lost, stop on errors, cancel. True: end the loop.
  bool EndAfterStep(const CDezodirez& row);

  void Line(const std::string& text) { report_.push_back(text); }
  void Status(const std::string& text);
  void Activity(const std::string& text);
  void StatusAndActivity(const std::string& text);
  int Row(const CDezodirez& row, const std::string& file, const std::string& status, Colour c);
  void Fail(int row, const std::string& status);
  void Succeed(int row);

  // The progress bar: a row counts its connection and each of its steps.
  static int Units(const CDezodirez& row);
  void Advance(int units);

  Context c_;
  std::vector<std::string> report_;
  int total_ = 0;
  int done_ = 0;
  int errors_ = 0;
  bool stopOnErrors_ = false;
  bool connected_ = false;  // the current device was reached
};

}  // namespace transfer
