#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/common/channel_token.h"
#include "transfer/fieldbus/canopen_object.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "transfer/fieldbus/progress_view.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"
#include "zeldra/channel/pcos.h"

// Configuration download and upload of the EtherCAT master module: the job of the transfer
// window (CEcmProgressDialog) in both modes, the check of an FTP download by an upload, the
// reduced download of a transfer list, and the rows the selection window shows.

namespace transfer::ethercat {

// Results of the configuration jobs beside the codes of the operations they run.
enum EcmJobResult : int {
  kResultBusUnreadable = -122,  // the bus state could not be read while waiting
  kResultBusTimeout = -123,     // the bus did not reach RESET or PRE-OPERATIONAL in 60 s
  kResultBusFatal = -124,       // the bus went to FATAL-ERROR when started
  kResultPlc = -125,            // PLC stop or start failed or timed out; list firmware checks
};

// The selection window (CDialogListenAuswahl) as the fieldbus part uses it: title, headings
// with widths, rows, OK/Cancel, no check boxes. The window that shows it belongs to the link
// lists; the fieldbus part reaches it through this interface.
struct SelectColumn {
  std::string heading;
  int width = 0;
};
struct RowSelection {
  std::string title;
  std::vector<SelectColumn> columns;
  std::vector<std::vector<std::string>> rows;
};
class IRowSelector {
 public:
  virtual ~IRowSelector() = default;
  // True for OK.
  virtual bool SelectRows(const RowSelection& selection) = 0;
};
// Answers OK with every row: the run without windows and the command line.
class CAllRowsSelector : public IRowSelector {
 public:
  bool SelectRows(const RowSelection&) override { return true; }
};

// "rw", "ro", "wo" for the low two attribute bits 3, 1, 2, else "??".
std::string AccessText(uint32_t attribute);
// The preview of a download or an upload: "Object", "SubIndex", "Access", "Description",
// "Value", one row per object in list order.
RowSelection ObjectPreview(const fieldbus::CCANopenObjectList& list, const std::string& title);

// Values of one object: for sizes 1, 2 and 4 equal as text or as numbers, otherwise as hex
// text without regard to letter case.
bool ValuesEqual(const std::string& a, const std::string& b, uint32_t size);

// "Binary" names: the extension after the last '.' is "ect" in any case.
bool IsBinaryName(const std::string& path);

// "%H:%M:%S" of the local time `t`.
std::string TimeText(std::time_t t);

// Polls the bus state every 50 ms on the channel's clock until it is `wanted`, showing
// `format` with the seconds left of 60 and pumping the host's events (when there is one): 0,
// kResultBusUnreadable, kResultBusFatal (FATAL-ERROR while starting to PREOP) or
// kResultBusTimeout after 60 seconds.
int PollBus(fieldbus::COnlineEmx2CmdChannel& cmd, zeldra::IClock& clock,
            fieldbus::CFieldbusProgress& progress, IHost* host, int wanted, const char* format);

// How a transfer stops the bus: asked first at OPERATIONAL ("<job> needs to stop the bus."),
// the stop command, then the poll until RESET. Each transfer words the steps in its own log.
struct BusStop {
  const char* job = "Download";  // the transfer named in the question
  bool ask = true;               // the question at OPERATIONAL; without it no question
  // Stopped only at POWERON or after a confirmed question (the upload); otherwise every state
  // but RESET is stopped.
  bool onlyPowerOnOrConfirmed = false;
  const char* pollFormat = "Check EtherCAT operation (..%us)";
  std::function<int()> cancelled;                             // not confirmed: the result
  std::function<void()> stopping;                             // before the stop command
  std::function<void()> stopped;                              // the command was taken
  std::function<void()> reset;                                // RESET reached
  std::function<int(int code, const std::string& why)> fail;  // an error: the result
};

// The bus stop before a transfer, from the `state` just read; 0 when the bus may be written.
// Without a host the question counts as not confirmed.
int StopBusForTransfer(fieldbus::COnlineEmx2CmdChannel& cmd, zeldra::IClock& clock,
                       fieldbus::CFieldbusProgress& progress, IHost* host, int state,
                       const BusStop& stop);

// The job of the transfer window, filled before it runs.
struct EcmJob {
  enum class Mode { Download = 0, Upload = 1 };

  CPcos* channel = nullptr;
  CChannelToken* token = nullptr;
  IHost* host = nullptr;  // log, questions, progress window, pump
  const CGlobalSettings* settings = nullptr;
  std::function<int()> plcState;  // the PLC state code as the connection keeps it
  std::function<std::time_t()> wallClock;
  uint32_t windowBase = 0;
  fieldbus::CCANopenObjectList objects;
  bool startToPreop = false;
  Mode mode = Mode::Download;
  std::string localFile;        // download: the temporary binary file for FTP, compared after it
  std::string tempFolder;       // the private folder of "_test_.ect"; empty when refused
  std::string tempFolderError;  // why it was refused
  std::string moduleAddress;
  bool useFtp = false;
  bool downloadAgain = false;
  bool checkByUpload = true;

  int result = 0;
  std::string busStateText;
  std::string message;
};

// Runs one job in the host's progress window: title by mode, bar 0..10, Cancel raises the
// abort flag of the command channel and the FTP job (one flag serves both).
class CEcmProgressJob {
 public:
  explicit CEcmProgressJob(EcmJob& job);
  static std::string TitleFor(EcmJob::Mode mode);

  int Run();
  // The cancel button: while the job runs the message gets "aborted by user." (once) and the
  // abort flag is raised; answers true when no job runs (the window closes).
  bool Cancel();
  bool Running() const { return running_; }
  fieldbus::CFieldbusProgress& Progress() { return progress_; }

 private:
  int Download();
  int Upload();
  int StopPlc();
  int StopBus(fieldbus::COnlineEmx2CmdChannel& cmd, int state, EcmJob::Mode mode);
  int StartPlc();
  int RunFtpDownload(bool& again);
  void Step(int position, const std::string& title);
  void Ok(const std::string& text);
  int Fail(int code, const std::string& why);
  void Pump();
  void Sleep(int ms);
  std::string Now() const;

  EcmJob& job_;
  fieldbus::CFieldbusProgress progress_;
  bool running_ = false;
  bool cancelNoted_ = false;
  bool stoppedPlc_ = false;
  std::string failure_;
};

// Compares the objects of the configuration fetched back by FTP (`fetchedFile`) with those of
// the downloaded file; 0 equal, 1 different, 4 unknown object, 5 missing and not default,
// -1 .. -3 load errors. The download's check compares the bytes first (SameBytes).
int CheckDownloadByUpload(const std::string& downloadFile, const std::string& fetchedFile,
                          const CGlobalSettings& settings, std::string& message);

// Whether the file fetched back holds exactly the bytes of the file sent: 0 the same, 1 they
// differ, -1 / -2 the fetched / sent file cannot be read; `message` tells which.
int SameBytes(const std::string& sentFile, const std::string& fetchedFile, std::string& message);

// The download of a transfer-list step: 0 transmitted, 1 cancelled, else failure. No PLC stop
// or start. The out message collects the lines of the step. The caller (a list run) holds the
// channel's token or nobody does; the session's form is in ethercat_page.h.
struct ListStepContext {
  IHost* host = nullptr;
  CChannelToken* token = nullptr;
  const CGlobalSettings* settings = nullptr;
};
int DownloadConfigurationForList(CPcos& channel, const std::string& filePath,
                                 const std::string& options, std::string& message,
                                 const ListStepContext& context);

// The options of a list entry.
struct ListOptions {
  int slot = 0;
  std::string slotText = "ECM in Slot G";
  bool check = false;
  bool fw = false;
  int fwType = 0;
  bool fwv = false;
  int fwVersion = 0;
};
ListOptions ParseListOptions(const std::string& options);

}  // namespace transfer::ethercat

namespace transfer::ethercat {

// The file an upload (or a saved comparison file) goes to: the proposed path itself when
// FbcUploadAskAlwaysForNewFile is off, the path holds none of "*?;#" and the file can be
// written (a probe that never opens an existing file); otherwise the save dialog. The chosen
// folder is remembered when RememberFolders is on. Nothing when the user cancelled.
std::optional<std::string> ChooseSaveConfigurationFile(IHost& host, CGlobalSettings& settings,
                                                       const std::string& proposed);

// Writes `list` to `path`: binary for an "ect" name, else the XML master-object file.
int WriteConfigurationFile(const fieldbus::CCANopenObjectList& list, const std::string& path,
                           const std::string& comment);

}  // namespace transfer::ethercat
