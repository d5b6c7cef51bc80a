#include "transfer/transferlist/transfer_list_steps.h"

#include "transfer/session/session.h"

namespace transfer {

StepResult CSessionSteps::Missing(const std::string& what) {
  return {kStepMissing, what + " is not part of this build"};
}

// The path is stored and announced before the connect starts. Without a connection service nothing
// further happens.
void CSessionSteps::Connect(const std::string& pathText) {
  session_.MainState().pathText = pathText;
  session_.MainStateChanged();
  if (IConnectionService* c = session_.ConnectionService()) c->Connect(pathText);
}

void CSessionSteps::Disconnect() {
  if (IConnectionService* c = session_.ConnectionService()) c->Disconnect();
}

// The record alone is not enough, because the channel may have been logged out since it was
// filled.
bool CSessionSteps::IsConnected() {
  return session_.Connection().connected && session_.Channel().IsLoggedIn();
}

bool CSessionSteps::LoggedIn() { return session_.Channel().IsLoggedIn(); }

const ConnectionRecord& CSessionSteps::Record() { return session_.Connection(); }

int CSessionSteps::LastPlcState() { return session_.LastPlcState(); }

std::string CSessionSteps::DriveDescription() {
  const auto& lines = session_.Connection().descriptionLines;
  return lines.empty() ? std::string() : lines[0];
}

// The second entry may hold several text lines, of which the first is kept: "A\r\nB" gives "A".
// Without a line break find_first_of gives npos, and substr keeps the whole entry.
std::string CSessionSteps::PlcDescription() {
  const auto& lines = session_.Connection().descriptionLines;
  if (lines.size() < 2) return {};
  return lines[1].substr(0, lines[1].find_first_of("\r\n"));
}

StepResult CSessionSteps::DownloadFieldbus(const std::string&, const std::string&, IStatusWindow&) {
  return Missing("the fieldbus configuration download");
}

StepResult CSessionSteps::CheckPlcType(const std::string&) { return {}; }

StepResult CSessionSteps::DownloadBootproject(const std::string&) {
  return Missing("the boot project download");
}

StepResult CSessionSteps::DownloadRetain(const std::string&, IStatusWindow&) {
  return Missing("the retain data download");
}

StepResult CSessionSteps::DownloadCamSet(const std::string&, const std::string&, IStatusWindow&) {
  return Missing("the cam set download");
}

// Empty means that no file fits, which ParameterSet of a list run reports as a missing TPX file.
std::string CSessionSteps::ChooseDefinitionFile(const std::string&) { return {}; }

StepResult CSessionSteps::DownloadCompactCamData(const std::string&, const std::string&,
                                                 IStatusWindow&) {
  return Missing("the compact drive cam data download");
}

StepResult CSessionSteps::DownloadCanOpenSettings(const std::string&, const std::string&,
                                                  IStatusWindow&) {
  return Missing("the CANopen settings download");
}

StepResult CSessionSteps::DownloadParameterSet(const std::string&, const std::string&) {
  return Missing("the drive parameter download");
}

}  // namespace transfer
