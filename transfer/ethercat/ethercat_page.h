#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/common/files.h"
#include "transfer/ethercat/ecm_transfer.h"
#include "transfer/ethercat/fbc_compare.h"
#include "transfer/session/page.h"
#include "transfer/session/part_interfaces.h"
#include "transfer/session/subscription.h"

namespace transfer {

struct TickState;

// Colours of the page's fields.
inline constexpr Colour kColourMagenta = MakeColour(255, 0, 255);
inline constexpr Colour kColourYellowGreen = MakeColour(154, 205, 50);

// CPropertyPage7FBC: the "EtherCAT" page of the fieldbus master: slot and configuration file,
// the master check, the live bus state, download, upload, bus control (CDialog10EcmCtrl) and
// the comparison window.
class CEtherCatPage : public CPageLogic, public IFieldbusConfiguration {
 public:
  static constexpr const char* kSlotTexts[6] = {"Modul 1, Slot G", "Modul 2, Slot H",
                                                "Modul 3, Slot J", "Modul 4, Slot K",
                                                "Modul 5, Slot L", "Modul 6, Slot M"};

  struct Field {
    std::string text;
    Colour colour = kColourWhite;
  };

  struct Controls {
    int slot = 0;
    std::vector<std::string> files;  // the "[FBC-Files]" list, or "*.ec?"
    std::string file;
    bool downloadEnabled = false, uploadEnabled = false, controlEnabled = false;
    bool downloadShown = true, uploadShown = true, controlShown = true, compareShown = true;
    bool buttonsBusy = false;
    Field downloadStatus{"Download Status", kColourWhite};
    Field masterStatus{" - ? ? ? - ", kColourWhite};
    Field busState;
    // The bus control window.
    bool controlOpen = false;
    std::string controlTitle;
    Field controlBusState;
    // The comparison window.
    bool compareOpen = false;
  };

  explicit CEtherCatPage(PageContext context);

  // IFieldbusConfiguration: the transfer list's step on the session's channel.
  int DownloadForList(const std::string& file, const std::string& options,
                      std::string& message) override;

  const Controls& View() const { return controls_; }
  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& record, bool busy) override;

  // The selection window (previews, comparison); all rows answer OK when none is set.
  void SetRowSelector(ethercat::IRowSelector* selector) { selector_ = selector; }
  ethercat::IRowSelector& RowSelector() { return selector_ != nullptr ? *selector_ : allRows_; }
  // Where the download reads the PLC state (running, stopped); the connection record when
  // none is set.
  void SetPlcStateSource(std::function<int()> source) { plcState_ = std::move(source); }
  // The wall clock of the log times and the upload comment.
  void SetWallClock(std::function<std::time_t()> clock) { wallClock_ = std::move(clock); }
  // The folder of "_temp_.ect" and "_test_.ect" (trailing '/'); empty: a private folder of
  // the user below the system's temporary folder.
  void SetTemporaryFolder(const std::string& folder) { tempFolder_ = folder; }

  // Controls.
  void SelectSlot(int slot);
  void SetFile(const std::string& path) { controls_.file = path; }
  void Browse();

  // The page became active.
  void Activate();
  // The master check; true when the slot holds an EtherCAT master.
  bool CheckMaster();
  // One beat of the status timer.
  void MonitorBusState();

  // Buttons.
  bool CheckMasterButton() {
    verbose_ = true;
    return CheckMaster();
  }
  int DownloadButton();
  int UploadButton();
  void CompareButton();
  void ControlButton();
  // The control window's buttons.
  int ControlSetState(int target);
  void ControlClose();
  void CompareClosed() {
    controls_.compareOpen = false;
    Changed();
  }

  // The page operations: 0 success, 1 cancelled, else failure; `message` the failure text.
  int DownloadConfigurationFromPage(const std::string& file, int slot, std::string& message);
  int UploadConfigurationToPage(const std::string& proposed, int slot, std::string& message);

  ethercat::CFbcComparison& Comparison() { return comparison_; }

  // State the master check keeps.
  bool MasterPresent() const { return masterPresent_; }
  const std::string& ModuleAddress() const { return moduleAddress_; }
  void SetModuleAddress(const std::string& a) { moduleAddress_ = a; }
  bool MonitorRegistered() const { return monitor_.registered; }
  bool MonitorSuspended() const { return monitor_.suspended; }

 private:
  struct Monitor {
    bool registered = false;
    int handle = 0;
    int lastState = -1;
    uint32_t lastHeartbeat = 0;
    bool heartbeatSeen = false;
    int changes = 0;
    bool suspended = false;
  };

  void Log(const std::string& line) { Host().AppendLine(line); }
  void SetDownloadStatus(const std::string& text, Colour colour);
  void SetMasterStatus(const std::string& text, Colour colour);
  void SetButtons();
  // The private temporary folder (trailing '/'), or why there is none.
  TempFolderResult TemporaryFolder();
  std::string Now() const;
  ethercat::EcmJob MakeJob(int slot);
  bool ChooseUploadFile(const std::string& proposed, std::string& path);
  void ReadDataSetObjects(fieldbus::COnlineEmx2CmdChannel& cmd);
  void RememberFile(const std::string& path);

  Controls controls_;
  ethercat::CAllRowsSelector allRows_;
  ethercat::IRowSelector* selector_ = nullptr;
  std::function<std::time_t()> wallClock_;
  std::function<int()> plcState_;
  std::string tempFolder_;
  ethercat::CFbcComparison comparison_;

  bool verbose_ = true;
  bool masterPresent_ = false;
  uint16_t fwMajor_ = 0, fwMinor_ = 0, dictionary_ = 0;
  std::string moduleAddress_;
  bool connected_ = false;
  Monitor monitor_;
  // Last: the handlers go before anything they use.
  CSubscription monitorTick_;
  CSubscription skippedTick_;
  CSubscription provided_;
};

// The fieldbus configuration step of a transfer-list run on the session's channel, host and
// settings: 0 transmitted, 1 cancelled, else failure with the text in `message`.
int DownloadConfigurationForList(CSession& session, const std::string& file,
                                 const std::string& options, std::string& message);

}  // namespace transfer
