#pragma once

// The device operations a transfer list run and the multi-device download call. Each
// operation lives in its own part of the program; the run only calls them through this
// interface and writes their outcome into the report and the status window.

#include <string>

#include "transfer/common/result.h"
#include "transfer/session/connection_record.h"
#include "transfer/transferlist/status_window.h"

namespace transfer {

class CSession;

// The outcome of one operation: 0 success, 1 cancelled, other values failures; `text` is the
// operation's own reason (may be empty).
using StepResult = Result;

// Answer of an operation this build does not have.
inline constexpr int kStepMissing = -1;

class ITransferListSteps {
 public:
  virtual ~ITransferListSteps() = default;

  // Connection ---------------------------------------------------------------------------
  // Puts `pathText` ("name : parameters : driver") into the main window's path field and runs
  // the connect command.
  virtual void Connect(const std::string& pathText) = 0;
  // The connect button's toggle while connected.
  virtual void Disconnect() = 0;
  // The channel is open and a device answered.
  virtual bool IsConnected() = 0;
  // The channel is still logged in (the first-state wait ends when it is not).
  virtual bool LoggedIn() = 0;
  // The record of the last connection and the last PLC state reported (0 before the first).
  virtual const ConnectionRecord& Record() = 0;
  virtual int LastPlcState() = 0;
  // The drive description line and the first line of the PLC description.
  virtual std::string DriveDescription() = 0;
  virtual std::string PlcDescription() = 0;
  // The drive is of the compact series, reached through its MCP interface.
  virtual bool CompactDrive() = 0;

  // The process-wide abort flag the drive transfer watches.
  virtual void SetAbortFlag(bool abort) = 0;
  // The definition-file field of the "Drive Parameter Set" page.
  virtual void SetDefinitionField(const std::string& text) = 0;
  virtual std::string DefinitionField() = 0;

  // Operations (paths as the list names them, relative ones below the base folder) ---------
  // Fieldbus configuration download for a list: the file, the row's option text, the window.
  virtual StepResult DownloadFieldbus(const std::string& file, const std::string& options,
                                      IStatusWindow& window) = 0;
  // The PLC type check of the boot project download: code 0 when the file suits the PLC,
  // else `error` holds the expected-type text of the file.
  virtual StepResult CheckPlcType(const std::string& bootProject) = 0;
  // Puts the file into the boot project page's field and runs the boot project download.
  virtual StepResult DownloadBootproject(const std::string& bootProject) = 0;
  // The retain data download for the boot project (its file is the boot project's name with
  // ".dat" appended); stops when the window is cancelled.
  virtual StepResult DownloadRetain(const std::string& bootProject, IStatusWindow& window) = 0;
  // The cam set as a flash file under `camName`.
  virtual StepResult DownloadCamSet(const std::string& file, const std::string& camName,
                                    IStatusWindow& window) = 0;
  // Identifies the drive and chooses its definition file in `folder`; empty when none fits.
  virtual std::string ChooseDefinitionFile(const std::string& folder) = 0;
  // Compact drives: cam data (".kbin") and CANopen settings (".cos").
  virtual StepResult DownloadCompactCamData(const std::string& kbin, const std::string& tpx,
                                            IStatusWindow& window) = 0;
  virtual StepResult DownloadCanOpenSettings(const std::string& cos, const std::string& tpx,
                                             IStatusWindow& window) = 0;
  // The drive parameter set with its definition file.
  virtual StepResult DownloadParameterSet(const std::string& tpx, const std::string& tpd) = 0;
};

// The steps as this build has them: connection, record and PLC state through the session (its
// connection service and record); every operation another part provides answers kStepMissing
// with a text naming it, so that a list never skips a step silently.
class CSessionSteps : public ITransferListSteps {
 public:
  explicit CSessionSteps(CSession& session) : session_(session) {}

  void Connect(const std::string& pathText) override;
  void Disconnect() override;
  bool IsConnected() override;
  bool LoggedIn() override;
  const ConnectionRecord& Record() override;
  int LastPlcState() override;
  std::string DriveDescription() override;
  std::string PlcDescription() override;
  bool CompactDrive() override { return false; }
  void SetAbortFlag(bool abort) override { abort_ = abort; }
  void SetDefinitionField(const std::string& text) override { definition_ = text; }
  std::string DefinitionField() override { return definition_; }

  StepResult DownloadFieldbus(const std::string& file, const std::string& options,
                              IStatusWindow& window) override;
  StepResult CheckPlcType(const std::string& bootProject) override;
  StepResult DownloadBootproject(const std::string& bootProject) override;
  StepResult DownloadRetain(const std::string& bootProject, IStatusWindow& window) override;
  StepResult DownloadCamSet(const std::string& file, const std::string& camName,
                            IStatusWindow& window) override;
  std::string ChooseDefinitionFile(const std::string& folder) override;
  StepResult DownloadCompactCamData(const std::string& kbin, const std::string& tpx,
                                    IStatusWindow& window) override;
  StepResult DownloadCanOpenSettings(const std::string& cos, const std::string& tpx,
                                     IStatusWindow& window) override;
  StepResult DownloadParameterSet(const std::string& tpx, const std::string& tpd) override;

  static StepResult Missing(const std::string& what);

 protected:
  CSession& Session() { return session_; }
  // The abort flag as the operations read it between their steps (set by the status window).
  bool* AbortFlag() { return &abort_; }

 private:
  CSession& session_;
  bool abort_ = false;
  std::string definition_;
};

}  // namespace transfer
