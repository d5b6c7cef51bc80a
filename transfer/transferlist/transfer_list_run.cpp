#include "transfer/transferlist/transfer_list_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "transfer/common/text.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/input_file.h"

namespace transfer {
namespace {

// The separator stays on the result: "lists/a.tpd" gives "lists/". A bare name gives ".", so the
// result is never empty.
std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string(".") : path.substr(0, sep + 1);
}

std::string FileOrNone(const std::string& file, const char* placeholder) {
  return file == placeholder ? std::string() : file;
}

}  // namespace

bool FileOpens(const std::string& path) {
  return zeldra::CheckInputFile(path, zeldra::InputKind::kAny);
}

// The two functions of the context may be left empty. They get defaults here because the run calls
// them without a test. The context also holds references, so the host, steps, window and clock
// must outlive this object.
CTransferListRun::CTransferListRun(Context context) : c_(std::move(context)) {
  if (!c_.localTime) c_.localTime = CurrentLocalTime;
  if (!c_.resolve) c_.resolve = [](const std::string& p) { return p; };
}

// CR LF stands between lines only: an empty report gives an empty text, and the last line has no
// line end.
std::string CTransferListRun::ReportText() const {
  std::string text;
  for (size_t i = 0; i < report_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += report_[i];
  }
  return text;
}

void CTransferListRun::Status(const std::string& text) {
  c_.host.SetStatus(kStatusTransferList, text, kRowActivity);
  c_.window.SetStatus(text, kRowActivity);
}

void CTransferListRun::Activity(const std::string& text) {
  c_.window.SetActivity(text, kRowActivity);
}

// The result is the window's number for the new row, which Fail and Succeed need to update it.
int CTransferListRun::Row(const CDezodirez& row, const std::string& file, const std::string& status,
                          Colour colour) {
  return c_.window.AddRow(row.name, file, status, colour);
}

// Each call adds one error, so a row may fail here only once. Connection failures add their row
// already failed and count themselves.
void CTransferListRun::Fail(int row, const std::string& status) {
  c_.window.UpdateRow(row, status, kRowFailure);
  ++errors_;
}

void CTransferListRun::Succeed(int row) { c_.window.UpdateRow(row, " success", kRowSuccess); }

int CTransferListRun::Units(const CDezodirez& row) {
  const auto files = std::count_if(std::begin(kStepKinds), std::end(kStepKinds),
                                   [&](const StepKind& kind) { return !kind.file(row).empty(); });
  return files == 0 ? 0 : 1 + static_cast<int>(files);
}

void CTransferListRun::Advance(int units) {
  done_ = std::min(done_ + units, total_);
  c_.window.SetProgress(done_, std::max(total_, 1));
}

int CTransferListRun::Run(const std::vector<CDezodirez>& rows, bool stopOnErrors) {
  errors_ = 0;
  stopOnErrors_ = stopOnErrors;
  total_ = 0;
  done_ = 0;
  for (const CDezodirez& row : rows) total_ += Units(row);
  Advance(0);
  for (const CDezodirez& row : rows) {
    // The bar moves by the row's connection and steps; a row cut short moves to its end.
    const int rowEnd = done_ + Units(row);
    const bool goOn = ServeDevice(row);
    Advance(rowEnd - done_);
    if (!goOn) break;
  }
  // The job has ended: the bar stands at its end whatever the rows left undone.
  Advance(total_);
  c_.host.SetStatus(kStatusTransferList, kIdleStatusText, kColourWhite);
  c_.window.SetStatus(kIdleStatusText, kRowNeutral);
  c_.window.SetActivity(kIdleStatusText, kRowNeutral);
  if (errors_ != kRunAborted && c_.steps.IsConnected()) c_.steps.Disconnect();
  return errors_;
}

FirstStateWaitEnd WaitForFirstPlcState(IHost& host, ITransferListSteps& steps,
                                       IStatusWindow& window, zeldra::IClock& clock) {
  const auto start = clock.Now();
  while (steps.LastPlcState() == PLC_STATE_NONE) {
    if (!steps.LoggedIn()) return FirstStateWaitEnd::LinkLost;
    if (window.Cancelled()) return FirstStateWaitEnd::Cancelled;
    if (clock.Now() - start >= kFirstStateWaitLimit) return FirstStateWaitEnd::TimedOut;
    window.SetActivity(" connected, wait for status ", kRowActivity);
    host.PumpEvents();
    if (steps.LastPlcState() != PLC_STATE_NONE) break;
    clock.SleepFor(kFirstStateWaitStep);
  }
  return FirstStateWaitEnd::State;
}

const CTransferListRun::StepKind CTransferListRun::kStepKinds[4] = {
    {[](const CDezodirez& row) { return row.fbcFile; }, true, false, " fbc file not found",
     "no plc to download fbc:", " no plc to download fbc", "Fbc download:",
     " download fieldbus configuration ", " download fbc ", &CTransferListRun::Fieldbus},
    {[](const CDezodirez& row) { return FileOrNone(row.bootProject, kNoBootproject); }, true, false,
     " file not found", "no plc to download bootproject:", " no plc to download bootproject",
     "download bootproject:", " download bootproject ", " download bootproject ",
     &CTransferListRun::Bootproject},
    {[](const CDezodirez& row) { return row.camFile; }, true, false, " file not found",
     "no plc to download cam set:", " no plc to download cam set",
     "download cam set:", " download cam set ", " download cam set ", &CTransferListRun::CamSet},
    // The parameter set chooses its definition file first and starts on its own.
    {[](const CDezodirez& row) { return FileOrNone(row.tpd, kNoParameterSet); }, false, true,
     " tpd file not found",
     "no drive controller identified, unable to download drive parameter file:",
     " no drive controller to download parameter set", nullptr, nullptr, nullptr,
     &CTransferListRun::ParameterSet},
};

// False ends the loop.
bool CTransferListRun::ServeDevice(const CDezodirez& row) {
  if (Units(row) == 0) return true;

  Status(" transfer to " + row.name);
  Activity(" try to connect ");
  Line("");
  Line("----------------------------------------------------");
  Line("-- device \"" + row.name + "\" --------------");
  c_.steps.SetDefinitionField("*.tpx");
  if (c_.steps.IsConnected()) {
    c_.steps.Disconnect();
    if (c_.steps.IsConnected()) {
      Line("unable to connect");
      Activity(" unable to connect ");
      errors_ = kRunAborted;
      return false;
    }
  }
  connected_ = Connected(row);
  Advance(1);
  // The steps that need the link run when the device was reached, also after a break the
  // checks after a step found (the step then fails on its own).
  const bool reached = connected_;
  for (const StepKind& kind : kStepKinds) {
    const std::string file = kind.file(row);
    if (file.empty() || (kind.needsLink && !reached)) continue;
    if (Admitted(row, kind, file)) {
      int r = -1;
      if (kind.begins != nullptr) {
        Line(kind.begins);
        Line(file);
        r = Busy(row, file, kind.status, kind.activity);
      }
      (this->*kind.run)(row, file, r);
    }
    if (EndAfterStep(row)) return false;
  }
  // A device that was not reached (its failure counted) ends the run on errors or a cancel.
  return connected_ || !(stopOnErrors_ || c_.window.Cancelled());
}

bool CTransferListRun::Connected(const CDezodirez& row) {
  const std::string pathText = row.name + " : " + row.path;
  Line(pathText);
  c_.steps.Connect(pathText);
  // Connect returns nothing, so success is read from the link and from the record, and both must
  // agree.
  bool ok = c_.steps.IsConnected() && c_.steps.Record().connected;
  if (ok) {
    Line("connected");
    Line(DateTimeText(c_.localTime()));
    Line(c_.steps.DriveDescription());
    Line(c_.steps.PlcDescription());
    Activity(" connected ");
    const WaitEnd end = WaitForFirstState();
    // A lost link is reported by the checks after the next step.
    if (end == WaitEnd::TimedOut || end == WaitEnd::Cancelled) ok = false;
    if (ok) Activity(" connected ");
  }
  if (!ok) {
    Line("connect failed");
    Activity(" connect failed ");
    Row(row, " connect ", " connect failed ", kRowFailure);
    ++errors_;
  }
  return ok;
}

bool CTransferListRun::EndAfterStep(const CDezodirez& row) {
  Advance(1);
  if (connected_ && !c_.steps.IsConnected()) {
    Line(" communication link broken");
    Activity(" communication link broken");
    Row(row, " connect ", " communication link broken", kRowFailure);
    ++errors_;
    connected_ = false;
  }
  return (errors_ != 0 && stopOnErrors_) || c_.window.Cancelled();
}

bool CTransferListRun::Admitted(const CDezodirez& row, const StepKind& kind,
                                const std::string& file) {
  if (!FileOpens(c_.resolve(file))) {
    Line("file not found:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), kind.notFound);
    return false;
  }
  const ConnectionRecord& record = c_.steps.Record();
  if (!(kind.needsDrive ? record.drivePresent : record.plcPresent)) {
    Line(kind.absentLine);
    Line(file);
    Fail(Row(row, file, "", kRowFailure), kind.absentRow);
    return false;
  }
  return true;
}

int CTransferListRun::Busy(const CDezodirez& row, const std::string& file,
                           const std::string& status, const std::string& activity) {
  const int r = Row(row, file, " busy", kRowNeutral);
  Status(status);
  Activity(activity);
  return r;
}

bool CTransferListRun::Finish(int r, const StepResult& res, const std::string& okLine,
                              const std::string& failLine, const std::string& failStatus) {
  if (res.code == 0) {
    Line(okLine);
    Succeed(r);
    return true;
  }
  Line(failLine);
  Fail(r, failStatus);
  return false;
}

void CTransferListRun::Fieldbus(const CDezodirez& row, const std::string& file, int r) {
  const StepResult res = c_.steps.DownloadFieldbus(c_.resolve(file), row.fbcOptions, c_.window);
  Finish(r, res, "Fbc download ok.",
         res.text.empty() ? std::string("Fbc download failed.")
                          : Printf("Fbc download failed %i : ", res.code) + res.text,
         res.code == 1 ? " download canceled" : " download failed");
}

void CTransferListRun::Bootproject(const CDezodirez& row, const std::string& file, int r) {
  const StepResult boot = c_.steps.DownloadBootproject(c_.resolve(file));
  if (!Finish(r, boot, "bootproject download ok",
              Printf("bootproject download failed %i", boot.code), " download failed")) {
    return;
  }
  const std::string retain = file + ".dat";
  // A cancel during the boot project ends the run here: the retain data is not begun (as in
  // the multi-device download), the checks after the step end the loop.
  if (c_.window.Cancelled() || !FileOpens(c_.resolve(retain))) return;
  Line("download remanent variables:");
  r = Busy(row, retain, " download remanent variables ", " download remanent variables ");
  const StepResult res = c_.steps.DownloadRetain(c_.resolve(file), c_.window);
  Finish(r, res, "remanent variables download ok",
         Printf("remanent variables download failed %i", res.code), " download failed");
}

void CTransferListRun::CamSet(const CDezodirez& row, const std::string& file, int r) {
  const StepResult res = c_.steps.DownloadCamSet(c_.resolve(file), row.camName, c_.window);
  Finish(r, res, "cam set download ok",
         Printf("cam set download failed %i : ", res.code) + res.text, " download failed");
}

void CTransferListRun::ParameterSet(const CDezodirez& row, const std::string& tpd, int /*r*/) {
  std::string tpx = row.tpx;
  if (tpx.empty()) tpx = c_.steps.DefinitionField();
  if (tpx.empty() || tpx.find('*') != std::string::npos) {
    tpx = c_.steps.ChooseDefinitionFile(FolderOf(c_.resolve(tpd)));
  }
  if (tpx.empty() || tpx.find('*') != std::string::npos) {
    const std::string text = "no suitable TPX file found in \"AutoTpxFolder\" ";
    Line(text);
    Fail(Row(row, tpd, "", kRowFailure), " " + text);
    return;
  }
  Line("download drive parameter:");
  Line(tpx);
  if (!c_.steps.IsConnected()) {
    Line("download drive parameter failed: no link");
    Fail(Row(row, tpd, " busy", kRowNeutral), " download failed: no link");
    return;
  }
  if (c_.steps.CompactDrive()) Compact(row, tpd, tpx);
  Line(tpd);
  const int r = Busy(row, tpd, " download drive parameter ", " download drive parameter ");
  const StepResult res = c_.steps.DownloadParameterSet(c_.resolve(tpx), c_.resolve(tpd));
  Finish(r, res, "download drive parameter ok", "download drive parameter failed: " + res.text,
         " download failed");
}

void CTransferListRun::Compact(const CDezodirez& row, const std::string& tpd,
                               const std::string& tpx) {
  const auto failText = [](std::string text, const StepResult& res) {
    if (!res.text.empty()) text += " : " + res.text;
    return text;
  };
  const std::string kbin = tpd + ".kbin";
  if (FileOpens(c_.resolve(kbin))) {
    Line("TarvoM6 download cam data:");
    Line(kbin);
    const int r = Busy(row, kbin, " download cam data ", " download cam data ");
    const StepResult res =
        c_.steps.DownloadCompactCamData(c_.resolve(kbin), c_.resolve(tpx), c_.window);
    Finish(r, res, "cam data download ok",
           failText(Printf("cam data download failed %i", res.code), res), " download failed");
  }
  const std::string cos = tpd + ".cos";
  if (FileOpens(c_.resolve(cos))) {
    Line("TarvoM6 download CANopen configuration:");
    Line(cos);
    if (c_.steps.Record().softwareIdentifier == 1363) {
      const int r = Busy(row, cos, " download CANopen config ", " download CANopen config ");
      const StepResult res =
          c_.steps.DownloadCanOpenSettings(c_.resolve(cos), c_.resolve(tpx), c_.window);
      Finish(r, res, "CANopen config download ok",
             failText(Printf("CANopen config download failed %i", res.code), res),
             " download failed");
    } else {
      Line("skipped, because target device SoftwareID <> 1363.");
    }
  }
  Line("TarvoM6 download drive parameter:");
}

}  // namespace transfer
