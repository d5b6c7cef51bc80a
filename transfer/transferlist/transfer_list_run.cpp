#include "transfer/transferlist/transfer_list_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "zeldra/channel/pcos.h"
#include "zeldra/input_file.h"

namespace transfer {
namespace {

std::string Formatted(const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string(".") : path.substr(0, sep + 1);
}

}  // namespace

bool FileOpens(const std::string& path) {
  return zeldra::CheckInputFile(path, zeldra::InputKind::kAny);
}

CTransferListRun::CTransferListRun(Context context) : c_(std::move(context)) {
  if (!c_.localTime) c_.localTime = CurrentLocalTime;
  if (!c_.resolve) c_.resolve = [](const std::string& p) { return p; };
}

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

void CTransferListRun::StatusAndActivity(const std::string& text) {
  Status(text);
  Activity(text);
}

int CTransferListRun::Row(const CDezodirez& row, const std::string& file, const std::string& status,
                          Colour colour) {
  return c_.window.AddRow(row.name, file, status, colour);
}

void CTransferListRun::Fail(int row, const std::string& status) {
  c_.window.UpdateRow(row, status, kRowFailure);
  ++errors_;
}

void CTransferListRun::Succeed(int row) { c_.window.UpdateRow(row, " success", kRowSuccess); }

int CTransferListRun::Units(const CDezodirez& row) {
  const int boot = !row.bootProject.empty() && row.bootProject != kNoBootproject ? 1 : 0;
  const int tpd = !row.tpd.empty() && row.tpd != kNoParameterSet ? 1 : 0;
  const int cam = row.camFile.empty() ? 0 : 1;
  const int fbc = row.fbcFile.empty() ? 0 : 1;
  const int files = boot + tpd + cam + fbc;
  return files == 0 ? 0 : 1 + files;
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

// False ends the loop.
bool CTransferListRun::ServeDevice(const CDezodirez& row) {
  const auto named = [](const std::string& file, const char* placeholder) {
    return file == placeholder ? std::string() : file;
  };
  const std::string boot = named(row.bootProject, kNoBootproject);
  const std::string tpd = named(row.tpd, kNoParameterSet);
  if (boot.empty() && tpd.empty() && row.camFile.empty() && row.fbcFile.empty()) return true;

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
  if (connected_) {
    if (!row.fbcFile.empty()) {
      Fieldbus(row);
      if (EndAfterStep(row)) return false;
    }
    if (!boot.empty()) {
      Bootproject(row, boot);
      if (EndAfterStep(row)) return false;
    }
    if (!row.camFile.empty()) {
      CamSet(row);
      if (EndAfterStep(row)) return false;
    }
  }
  if (!tpd.empty()) {
    ParameterSet(row, tpd);
    if (EndAfterStep(row)) return false;
  } else if (!connected_ && (stopOnErrors_ || c_.window.Cancelled())) {
    return false;
  }
  return true;
}

bool CTransferListRun::Connected(const CDezodirez& row) {
  const std::string pathText = row.name + " : " + row.path;
  Line(pathText);
  c_.steps.Connect(pathText);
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

void CTransferListRun::Fieldbus(const CDezodirez& row) {
  const std::string& file = row.fbcFile;
  if (!FileOpens(c_.resolve(file))) {
    Line("file not found:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " fbc file not found");
    return;
  }
  if (!c_.steps.Record().plcPresent) {
    Line("no plc to download fbc:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " no plc to download fbc");
    return;
  }
  Line("Fbc download:");
  Line(file);
  const int r = Row(row, file, " busy", kRowNeutral);
  Status(" download fieldbus configuration ");
  Activity(" download fbc ");
  const StepResult res = c_.steps.DownloadFieldbus(c_.resolve(file), row.fbcOptions, c_.window);
  if (res.code == 0) {
    Line("Fbc download ok.");
    Succeed(r);
    return;
  }
  Line(res.text.empty() ? std::string("Fbc download failed.")
                        : Formatted("Fbc download failed %i : ", res.code) + res.text);
  Fail(r, res.code == 1 ? " download canceled" : " download failed");
}

void CTransferListRun::Bootproject(const CDezodirez& row, const std::string& file) {
  if (!FileOpens(c_.resolve(file))) {
    Line("file not found:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " file not found");
    return;
  }
  if (!c_.steps.Record().plcPresent) {
    Line("no plc to download bootproject:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " no plc to download bootproject");
    return;
  }
  Line("download bootproject:");
  Line(file);
  int r = Row(row, file, " busy", kRowNeutral);
  StatusAndActivity(" download bootproject ");
  const StepResult boot = c_.steps.DownloadBootproject(c_.resolve(file));
  if (boot.code != 0) {
    Line(Formatted("bootproject download failed %i", boot.code));
    Fail(r, " download failed");
    return;
  }
  Line("bootproject download ok");
  Succeed(r);
  const std::string retain = file + ".dat";
  // A cancel during the boot project ends the run here: the retain data is not begun (as in
  // the multi-device download), the checks after the step end the loop.
  if (c_.window.Cancelled() || !FileOpens(c_.resolve(retain))) return;
  Line("download remanent variables:");
  r = Row(row, retain, " busy", kRowNeutral);
  StatusAndActivity(" download remanent variables ");
  const StepResult res = c_.steps.DownloadRetain(c_.resolve(file), c_.window);
  if (res.code != 0) {
    Line(Formatted("remanent variables download failed %i", res.code));
    Fail(r, " download failed");
    return;
  }
  Line("remanent variables download ok");
  Succeed(r);
}

void CTransferListRun::CamSet(const CDezodirez& row) {
  const std::string& file = row.camFile;
  if (!FileOpens(c_.resolve(file))) {
    Line("file not found:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " file not found");
    return;
  }
  if (!c_.steps.Record().plcPresent) {
    Line("no plc to download cam set:");
    Line(file);
    Fail(Row(row, file, "", kRowFailure), " no plc to download cam set");
    return;
  }
  Line("download cam set:");
  Line(file);
  const int r = Row(row, file, " busy", kRowNeutral);
  StatusAndActivity(" download cam set ");
  const StepResult res = c_.steps.DownloadCamSet(c_.resolve(file), row.camName, c_.window);
  if (res.code == 0) {
    Line("cam set download ok");
    Succeed(r);
    return;
  }
  Line(Formatted("cam set download failed %i : ", res.code) + res.text);
  Fail(r, " download failed");
}

void CTransferListRun::ParameterSet(const CDezodirez& row, const std::string& tpd) {
  if (!FileOpens(c_.resolve(tpd))) {
    Line("file not found:");
    Line(tpd);
    Fail(Row(row, tpd, "", kRowFailure), " tpd file not found");
    return;
  }
  if (!c_.steps.Record().drivePresent) {
    Line("no drive controller identified, unable to download drive parameter file:");
    Line(tpd);
    Fail(Row(row, tpd, "", kRowFailure), " no drive controller to download parameter set");
    return;
  }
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
  const int r = Row(row, tpd, " busy", kRowNeutral);
  StatusAndActivity(" download drive parameter ");
  const StepResult res = c_.steps.DownloadParameterSet(c_.resolve(tpx), c_.resolve(tpd));
  if (res.code == 0) {
    Line("download drive parameter ok");
    Succeed(r);
    return;
  }
  Line("download drive parameter failed: " + res.text);
  Fail(r, " download failed");
}

void CTransferListRun::Compact(const CDezodirez& row, const std::string& tpd,
                               const std::string& tpx) {
  const auto failText = [](const char* format, const StepResult& res) {
    std::string text = Formatted(format, res.code);
    if (!res.text.empty()) text += " : " + res.text;
    return text;
  };
  const std::string kbin = tpd + ".kbin";
  if (FileOpens(c_.resolve(kbin))) {
    Line("TarvoM6 download cam data:");
    Line(kbin);
    const int r = Row(row, kbin, " busy", kRowNeutral);
    StatusAndActivity(" download cam data ");
    const StepResult res =
        c_.steps.DownloadCompactCamData(c_.resolve(kbin), c_.resolve(tpx), c_.window);
    if (res.code == 0) {
      Line("cam data download ok");
      Succeed(r);
    } else {
      Line(failText("cam data download failed %i", res));
      Fail(r, " download failed");
    }
  }
  const std::string cos = tpd + ".cos";
  if (FileOpens(c_.resolve(cos))) {
    Line("TarvoM6 download CANopen configuration:");
    Line(cos);
    if (c_.steps.Record().softwareIdentifier == 1363) {
      const int r = Row(row, cos, " busy", kRowNeutral);
      StatusAndActivity(" download CANopen config ");
      const StepResult res =
          c_.steps.DownloadCanOpenSettings(c_.resolve(cos), c_.resolve(tpx), c_.window);
      if (res.code == 0) {
        Line("CANopen config download ok");
        Succeed(r);
      } else {
        Line(failText("CANopen config download failed %i", res));
        Fail(r, " download failed");
      }
    } else {
      Line("skipped, because target device SoftwareID <> 1363.");
    }
  }
  Line("TarvoM6 download drive parameter:");
}

}  // namespace transfer
