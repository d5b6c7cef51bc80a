/*
 * Carries out the device operations of a transfer-list run by passing each one to the part of the
 * session that owns it and packing the answer into a StepResult. The session hands these parts out
 * as pointers that may be null; a download whose part is absent answers through Missing() with the
 * name of the operation, while the definition field falls back to the base class. Cancelling works
 * through the one flag behind AbortFlag(), whose address goes to the retain, compact drive and
 * parameter set downloads. Code 0 is success, and the text explains a failure where the part
 * supplies one.
 */
#include "transfer/transferlist/device_steps.h"

#include "transfer/plc/bootproject_commands.h"
#include "transfer/plc/flash_page.h"
#include "transfer/session/session.h"

namespace transfer {

namespace {

// The status window's bar and activity line as a step's transfer drives them.
class StatusWindowProgress : public IStepProgress {
 public:
  // Keeps only a reference, so the window has to outlive this object; Compact() creates it on the
  // stack for a single call.
  explicit StatusWindowProgress(IStatusWindow& window) : window_(window) {}
  void SetProgress(int position, int upper) override { window_.SetProgress(position, upper); }
  void SetActivity(const std::string& text) override { window_.SetActivity(text, kRowActivity); }

 private:
  IStatusWindow& window_;
};

}  // namespace

std::string CDeviceSteps::DriveDescription() { return Session().Connection().driveLine; }

std::string CDeviceSteps::PlcDescription() { return Session().Connection().plcLine; }

bool CDeviceSteps::CompactDrive() { return Session().Connection().compactDrive; }

void CDeviceSteps::SetDefinitionField(const std::string& text) {
  // With a drive target present, its TPX file is the definition field; otherwise the base class
  // holds the text. DefinitionField() has to choose by the same test, or a text set here would be
  // read back from the other place.
  if (IDriveTarget* drive = Session().DriveTarget()) {
    drive->SetTpxFile(text);
  } else {
    CSessionSteps::SetDefinitionField(text);
  }
}

std::string CDeviceSteps::DefinitionField() {
  if (IDriveTarget* drive = Session().DriveTarget()) return drive->TpxFile();
  return CSessionSteps::DefinitionField();
}

// The window is left unnamed because this step reports no progress to it. The part writes its
// message straight into the result's text.
StepResult CDeviceSteps::DownloadFieldbus(const std::string& file, const std::string& options,
                                          IStatusWindow&) {
  IFieldbusConfiguration* fieldbus = Session().FieldbusConfiguration();
  if (fieldbus == nullptr) return Missing("the fieldbus configuration download");
  StepResult r;
  r.code = fieldbus->DownloadForList(file, options, r.text);
  return r;
}

StepResult CDeviceSteps::CheckPlcType(const std::string& bootProject) {
  StepResult r;
  // Turns the yes or no of the type check into a step result: a refused file gives code 1. The
  // text goes back in both cases, so anything the check writes reaches the caller even with code
  // 0.
  if (!BootFileTypeAccepted(bootProject, Session().Connection().plcType,
                            Session().Settings().PlcTypeForBootfilePro, r.text)) {
    r.code = 1;
  }
  return r;
}

StepResult CDeviceSteps::DownloadBootproject(const std::string& bootProject) {
  IBootProjectState* boot = Session().BootProject();
  if (boot == nullptr) return Missing("the boot project download");
  StepResult r;
  r.code = boot->DownloadBootproject(bootProject);
  // The channel's message is taken only if the download failed and the channel really holds an
  // error. A failure with another cause keeps an empty text and is known by its code alone.
  if (r.code != 0 && Session().Channel().GetLastCommErrorCode() != 0) {
    r.text = Session().Channel().GetLastCommErrorMessage();
  }
  return r;
}

StepResult CDeviceSteps::DownloadRetain(const std::string& bootProject, IStatusWindow& window) {
  IBootProjectState* boot = Session().BootProject();
  if (boot == nullptr) return Missing("the retain data download");
  // The window's cancel button sets the abort flag, which the word loop reads between words.
  if (window.Cancelled()) *AbortFlag() = true;
  StepResult r;
  // The part gets the address of the flag, not its present value, so a flag set while the words
  // are being written can still stop the loop.
  r.code = boot->RetainDownload(bootProject, AbortFlag());
  return r;
}

// Sends a flash file under the given cam name. The callback refers to the caller's window and is
// passed by address, so both are good only for the duration of the call.
StepResult CDeviceSteps::DownloadCamSet(const std::string& file, const std::string& camName,
                                        IStatusWindow& window) {
  StepResult r;
  std::string log;
  // The run has a status window: its activity field shows the steps, and the log lines carry
  // their times.
  const std::function<void(const std::string&)> activity = [&window](const std::string& text) {
    window.SetActivity(text, kRowActivity);
  };
  r.code = DownloadFlashFileForList(Session().Channel(), camName, file, log, &activity, &r.text);
  // Each line of the step on a line of its own in the main log.
  for (size_t start = 0; start < log.size();) {
    // Cuts at each CR LF: "a\r\nb" gives "a" and then, from position 3, "b". A break at the very
    // end adds no empty line, since the start then equals the size and the loop ends; an empty
    // line in the middle is kept.
    const size_t end = log.find("\r\n", start);
    const size_t stop = end == std::string::npos ? log.size() : end;
    Session().Host().AppendLine(log.substr(start, stop - start));
    start = stop + 2;
  }
  // The download may leave a text even when it succeeds; callers should see one only together with
  // an error code.
  if (r.code == 0) r.text.clear();
  return r;
}

std::string CDeviceSteps::ChooseDefinitionFile(const std::string& folder) {
  IDriveTarget* drive = Session().DriveTarget();
  // An empty answer also stands for a session without a drive target.
  return drive != nullptr ? drive->FindDefinitionFile(folder) : std::string();
}

// Shared path of both compact drive downloads: the cam flag picks the wording for an absent part
// and is passed on to tell the part which kind of file it gets.
StepResult CDeviceSteps::Compact(const std::string& file, const std::string& tpx,
                                 IStatusWindow& window, bool cam) {
  ICompactDriveListSteps* compact = Session().CompactDriveListSteps();
  if (compact == nullptr) {
    return Missing(cam ? "the compact drive cam data download"
                       : "the compact drive CANopen download");
  }
  StatusWindowProgress progress(window);
  // Carries over a cancel made before the transfer begins. The flag is only set here, never
  // cleared, so a stop requested elsewhere survives.
  if (window.Cancelled()) *AbortFlag() = true;
  StepResult r;
  r.code = compact->ListDownload(cam, file, tpx, progress, AbortFlag(), r.text);
  return r;
}

StepResult CDeviceSteps::DownloadCompactCamData(const std::string& kbin, const std::string& tpx,
                                                IStatusWindow& window) {
  return Compact(kbin, tpx, window, true);
}

StepResult CDeviceSteps::DownloadCanOpenSettings(const std::string& cos, const std::string& tpx,
                                                 IStatusWindow& window) {
  return Compact(cos, tpx, window, false);
}

// This step has no status window, so it shows no progress and copies no cancel from one; the
// shared abort flag is its only way to stop early.
StepResult CDeviceSteps::DownloadParameterSet(const std::string& tpx, const std::string& tpd) {
  IDriveTarget* drive = Session().DriveTarget();
  if (drive == nullptr) return Missing("the parameter set download");
  StepResult r;
  r.code = drive->ListDownload(tpx, tpd, AbortFlag(), r.text);
  return r;
}

}  // namespace transfer
