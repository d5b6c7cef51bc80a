/*
 * Turns the settings and start-up values into what the main window shows and does first. The
 * planners only decide: they return a plan, and the session carries it out. An empty optional
 * means nothing is to be done, while a connection plan with `connect` false still has a message to
 * show.
 */
#include "transfer/session/main_window_model.h"

#include <cstdio>

#include "transfer/common/text.h"

namespace transfer {

const char* const kSamplePaths[4] = {
    "device_1 (TarvoR7) : -COM1 -r38400 -TO2000 : SERCOMM.DLL",
    "device_2 (Tarvo-PLC) : -ip 192.168.1.1 -TO2000 : SOCOMM.DLL",
    "device_3 (TarvoR7) : -ip 192.168.1.1 -TO2000 -p10001 : SOCOMM.DLL",
    "device_4 (TarvoS2) : -COM1 -r9600 -TO4000 : SERCOMM.DLL",
};

PathSelectorModel FillPathSelector(CGlobalSettings& settings) {
  PathSelectorModel model;
  // Grouped paths get no drop-down entries and no samples; with an empty list the text stays
  // empty.
  if (settings.CommPathsHaveGroupField) {
    model.textField = true;
    if (!settings.CommPathes.empty()) {
      model.text = Trim(CutToThreeFields(settings.CommPathes.front()));
    }
    return model;
  }
  if (settings.CommPathes.empty()) {
    for (const char* sample : kSamplePaths) settings.CommPathes.emplace_back(sample);
  }
  for (const std::string& entry : settings.CommPathes) {
    model.entries.push_back(Trim(CutToThreeFields(entry)));
  }
  // Safe on an empty list only because the samples were added to the settings above.
  model.text = model.entries.front();
  return model;
}

std::optional<AutoConnectPlan> PlanAutoConnect(int connectIndex,
                                               const std::vector<std::string>& commPaths) {
  if (connectIndex < 0) return std::nullopt;
  AutoConnectPlan plan;
  char head[40];
  std::snprintf(head, sizeof head, "AutoStart=%i\r\n", connectIndex);
  plan.message = head;
  // The index counts from zero: with four paths, 3 picks the last and 4 gets the message.
  if (static_cast<size_t>(connectIndex) < commPaths.size()) {
    plan.path = Trim(CutToThreeFields(commPaths[static_cast<size_t>(connectIndex)]));
    plan.message += plan.path;
    plan.connect = true;
  } else {
    plan.message += "not found / exceeds list.";
  }
  return plan;
}

std::optional<TransferListPlan> PlanTransferList(const CGlobalSettings& settings,
                                                 const std::string& txlFile, bool start,
                                                 bool close) {
  if (settings.HidePageTransferList || txlFile.empty()) return std::nullopt;
  return TransferListPlan{txlFile, close, start};
}

std::string WindowCaption(const CGlobalSettings& settings) {
  return settings.Caption.empty() ? std::string(kDefaultCaption) : settings.Caption;
}

}  // namespace transfer
