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
  // The kinds of device steps in their order within a row: the row's file of the step, the
  // texts of the checks every step begins with (the file opens, the device has the part the
  // step needs) and of its start (the report line, the row shown busy, status and activity).
  // `run` gets the busy row, or -1 for a kind without `begins` that starts on its own.
  struct StepKind {
    std::string (*file)(const CDezodirez& row);  // empty: the row has no such step
    bool needsLink;                              // runs only on a connected device
    bool needsDrive;                             // the drive controller rather than the PLC
    const char* notFound;                        // the row's status when the file does not open
    const char* absentLine;                      // the report line when the part is missing
    const char* absentRow;                       // the row's status then
    const char* begins;                          // the report line before the file's
    const char* status;
    const char* activity;
    void (CTransferListRun::*run)(const CDezodirez& row, const std::string& file, int r);
  };
  static const StepKind kStepKinds[4];

  // Outcome of one step group: go on, or end the loop.
  bool ServeDevice(const CDezodirez& row);
  bool Connected(const CDezodirez& row);
  // The checks a step of `kind` begins with; false when they failed its row.
  bool Admitted(const CDezodirez& row, const StepKind& kind, const std::string& file);
  // The step's row shown " busy" with the status and the activity.
  int Busy(const CDezodirez& row, const std::string& file, const std::string& status,
           const std::string& activity);
  // The end of a step's transfer: the report line and the row's outcome; true on success.
  bool Finish(int r, const StepResult& res, const std::string& okLine, const std::string& failLine,
              const std::string& failStatus);
  void Fieldbus(const CDezodirez& row, const std::string& file, int r);
  void Bootproject(const CDezodirez& row, const std::string& file, int r);
  void CamSet(const CDezodirez& row, const std::string& file, int r);
  void ParameterSet(const CDezodirez& row, const std::string& tpd, int r);
  void Compact(const CDezodirez& row, const std::string& tpd, const std::string& tpx);
  // The checks after every step: link lost, stop on errors, cancel. True: end the loop.
  bool EndAfterStep(const CDezodirez& row);

  void Line(const std::string& text) { report_.push_back(text); }
  void Status(const std::string& text);
  void Activity(const std::string& text);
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
