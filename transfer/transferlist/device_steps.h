#pragma once

// The device operations of a transfer-list run as the program has them: each one is carried
// out by its own part (the connection and boot project page, the flash files, the drive page,
// the EtherCAT page, the compact drive transfers).

#include "transfer/transferlist/transfer_list_steps.h"

namespace transfer {

class CDeviceSteps : public CSessionSteps {
 public:
  explicit CDeviceSteps(CSession& session) : CSessionSteps(session) {}

  std::string DriveDescription() override;
  std::string PlcDescription() override;
  bool CompactDrive() override;
  void SetDefinitionField(const std::string& text) override;
  std::string DefinitionField() override;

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

 private:
  StepResult Compact(const std::string& file, const std::string& tpx, IStatusWindow& window,
                     bool cam);
};

}  // namespace transfer
