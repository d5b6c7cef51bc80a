/*
 * Runs the page for an EtherCAT master in one of six slots. CheckMaster identifies the device in
 * the chosen slot and keeps its address and firmware numbers, which later go into the transfer
 * jobs; download, upload and control stay disabled until it has succeeded on a live connection. A
 * session tick drives MonitorBusState, which keeps a read list registered on the channel the other
 * operations use too. Those operations therefore clear monitor_.registered, and transfers also
 * suspend the monitor until they return. Downloads and uploads collect their inputs in an EcmJob
 * and hand it to a progress job.
 */
#include "transfer/ethercat/ethercat_page.h"

#include <cstdio>
#include <filesystem>

#include "transfer/common/comm_path.h"
#include "transfer/common/text.h"
#include "transfer/fieldbus/ecm_files.h"
#include "transfer/fieldbus/ftp_client.h"
#include "transfer/session/session.h"

namespace transfer {

using fieldbus::COnlineEmx2CmdChannel;
namespace emx2 = fieldbus::emx2;

namespace {

const char* MonitorName(int state) {
  switch (state) {
    case emx2::kBusPowerOn:
      return " POWER_ON ";
    case emx2::kBusInit:
      return " INIT ";
    case emx2::kBusPreOperational:
      return " PRE_OPERATIONAL ";
    case emx2::kBusSafeOperational:
      return " SAFE_OPERATIONAL ";
    case emx2::kBusOperational:
      return " OPERATIONAL ";
    case emx2::kBusFatalError:
      return " FATAL_ERROR ";
    case emx2::kBusReset:
      return " RESET ";
    default:
      return " UNKNOWN ";
  }
}

// Only the low 24 bits of the address are kept, so 0x12345678 becomes 0x345678.
CPcos::StructParamDef Def(uint32_t address, uint32_t size) {
  return {address & 0xFFFFFF, CPcos::BEREICH_DRIVE, size, 'M', 8};
}

// A path that cannot be parsed counts as not TCP, which rules out FTP for the download.
bool OverTcp(const ConnectionRecord& record) {
  const auto path = ParseCommPath(record.path);
  return path && EqualsNoCase(path.value.driver, "SOCOMM.DLL");
}

// Keeps the trailing slash: "/a/b.ect" gives "/a/", and a bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

CEtherCatPage::CEtherCatPage(PageContext context)
    : CPageLogic(PageId::FieldBus, context), comparison_(context.host, context.session.Settings()) {
  monitorTick_ = Session().AddTickHandler([this](const TickState&) { MonitorBusState(); }, true);
  // A tick skipped for another channel user: its read list replaced the monitor's.
  skippedTick_ = Session().AddTickHandler(
      [this](const TickState& s) {
        // Clearing the flag makes the next MonitorBusState register its list again instead of
        // reading through a handle that no longer fits.
        if (s.operationRunning || s.channelInUse) monitor_.registered = false;
      },
      false);
  provided_ = Session().ProvideFieldbusConfiguration(*this);
}

// Works on the session alone: neither the page's controls nor its master check or monitor take
// part.
int CEtherCatPage::DownloadForList(const std::string& file, const std::string& options,
                                   std::string& message) {
  return DownloadConfigurationForList(Session(), file, options, message);
}

std::string CEtherCatPage::Now() const {
  return ethercat::TimeText(wallClock_ ? wallClock_() : std::time(nullptr));
}

void CEtherCatPage::ApplySettings(const CGlobalSettings& s) {
  controls_.downloadShown = !s.HideButtonFbcDownload;
  controls_.uploadShown = !s.HideButtonFbcUpload;
  controls_.controlShown = !s.HideButtonFbcControl;
  controls_.compareShown = !s.HideButtonFbcCompare;
  controls_.files = s.FbcFiles.empty() ? std::vector<std::string>{"*.ec?"} : s.FbcFiles;
  // Only an empty file field is filled from the list, so a file already chosen survives new
  // settings.
  if (controls_.file.empty()) controls_.file = controls_.files.front();
  SetButtons();
}

void CEtherCatPage::UpdateControls(const ConnectionRecord& record, bool busy) {
  connected_ = record.connected;
  controls_.buttonsBusy = busy;
  SetButtons();
}

void CEtherCatPage::SetButtons() {
  // All three conditions must hold, so every change to masterPresent_, connected_ or buttonsBusy
  // has to be followed by a call of SetButtons.
  const bool on = masterPresent_ && connected_ && !controls_.buttonsBusy;
  controls_.downloadEnabled = controls_.uploadEnabled = controls_.controlEnabled = on;
  Changed();
}

// The text goes to the host's fieldbus status as well as to the page; the master status stays on
// the page.
void CEtherCatPage::SetDownloadStatus(const std::string& text, Colour colour) {
  controls_.downloadStatus = {text, colour};
  Host().SetStatus(kStatusFieldbus, text, colour);
  Changed();
}

void CEtherCatPage::SetMasterStatus(const std::string& text, Colour colour) {
  controls_.masterStatus = {text, colour};
  Changed();
}

void CEtherCatPage::SelectSlot(int slot) {
  // The range must match the six entries of kSlotTexts, which controls_.slot indexes without a
  // further check.
  if (slot < 0 || slot > 5) return;
  controls_.slot = slot;
  // What was found in the old slot says nothing about the new one. The buttons go off until
  // CheckMaster succeeds again, and the fresh Monitor forgets the old heartbeat and last state, so
  // the first state read from the new slot is logged.
  masterPresent_ = false;
  monitor_ = Monitor{};
  SetButtons();
}

void CEtherCatPage::RememberFile(const std::string& path) {
  auto& s = Session().Settings();
  if (s.AddFbcFilesAllowed) {
    // Erasing before inserting keeps a path in the list once and moves it to the front: {a, b, c}
    // with b chosen becomes {b, a, c}.
    std::erase(s.FbcFiles, path);
    s.FbcFiles.insert(s.FbcFiles.begin(), path);
    controls_.files = s.FbcFiles;
  }
  // The file becomes the current one even when the settings do not allow the list to grow.
  controls_.file = path;
  Changed();
}

void CEtherCatPage::Browse() {
  auto& s = Session().Settings();
  FileRequest request;
  request.title = fieldbus::kEcmDialogTitle;
  request.filter = fieldbus::kEcmDialogFilter;
  request.startFolder = s.FolderReadFbcfiles;
  const auto chosen = Host().ChooseOpenFile(request);
  if (!chosen) return;
  if (s.RememberFolders) s.FolderReadFbcfiles = FolderOf(*chosen);
  RememberFile(*chosen);
}

void CEtherCatPage::Activate() {
  SetDownloadStatus(kIdleStatusText, kColourWhite);
  SetMasterStatus(" - ? ? ? - ", kColourWhite);
  // Makes the next CheckMaster write its full report, whether it runs right below or later.
  verbose_ = true;
  masterPresent_ = false;
  SetButtons();
  if (Session().Settings().CheckMasterAuto && Session().Connection().connected) CheckMaster();
}

// ---- the master check -----------------------------------------------------------------------

bool CEtherCatPage::CheckMaster() {
  const std::string slotText = kSlotTexts[controls_.slot];
  SetMasterStatus(" try to read.. ", kColourWorking);
  if (verbose_) {
    Log("");
    Log("\r\ncheck EtherCAT master at \"" + slotText + "\" :");
  }
  // The flag is good for one report. It is copied and cleared before the first possible return, so
  // a repeated check stays short until something sets verbose_ again.
  const bool verbose = verbose_;
  verbose_ = false;
  // The result is withdrawn first, so each failure path below leaves the page without a master.
  masterPresent_ = false;
  monitor_.registered = false;
  // Shared ending of the failed checks: log the reason, show NOT FOUND and disable the buttons,
  // which depend on the masterPresent_ cleared above.
  auto notFound = [this](const std::string& line) {
    Log(line);
    SetMasterStatus(" NOT FOUND ", kColourMagenta);
    SetButtons();
    return false;
  };
  if (!Session().Connection().connected) {
    return notFound("no connection -> EtherCAT master status is unknown.");
  }
  const uint32_t base = fieldbus::MasterWindowBase(controls_.slot);
  COnlineEmx2CmdChannel cmd(&Session().Channel(), base, Session().Token());
  cmd.SetPump([this] { Host().PumpEvents(); });
  // Tested apart from the other errors because a busy channel does not show that the slot is
  // empty.
  if (cmd.InitResult() == fieldbus::EMX2_CHANNEL_IN_USE)
    return notFound("EtherCAT master check: the channel is in use.");
  fieldbus::Emx2Identity id;
  if (cmd.InitResult() != 0 || cmd.ReadIdentity(id) != 0) {
    return notFound("empty slot -> no EtherCAT master found.");
  }
  if (verbose) {
    Log(Printf("BoardClassID=0x%08X", id.boardClassId));
    Log("IPv4 address=" + id.IpText());
    Log(id.VersionText());
    Log(id.DictionaryText());
  }
  // Kept even when the device turns out not to be a master; the firmware numbers are zeroed in
  // that case.
  moduleAddress_ = id.IpText();
  if (!id.IsMaster()) {
    fwMajor_ = fwMinor_ = dictionary_ = 0;
    return notFound(verbose ? "not an EtherCAT master device."
                            : "no EtherCAT master at " + slotText);
  }
  masterPresent_ = true;
  // The major number is the upper half of the firmware word: 0x00040002 gives 4. The minor number
  // comes from the low half of a separate word. An upload stores these values in its object list.
  fwMajor_ = static_cast<uint16_t>(id.firmware >> 16);
  fwMinor_ = static_cast<uint16_t>(id.firmwareMinor & 0xFFFF);
  dictionary_ = static_cast<uint16_t>(id.dictionary & 0xFFFF);
  if (verbose) {
    Log("EtherCAT master device found.");
    // The user code: the words at 0x4148, 0x414C and 0x4150, then the dictionary word.
    CPcos::StructParamDef defs[4] = {Def(base + 0x4148, 4), Def(base + 0x414C, 4),
                                     Def(base + 0x4150, 4), Def(base + emx2::kDictionary, 4)};
    uint32_t words[4] = {};
    int handle = 0;
    std::string code = "DataSetUserCode=";
    if (Session().Channel().InitReading(defs, 4, handle) == 0 &&
        Session().Channel().ReadVariables(words, 4, handle) == 0) {
      // Bytes are printed lowest first, so the word 0x44332211 appears as " 11 22 33 44". If the
      // read fails, the line is logged with the prefix alone.
      for (uint32_t w : words) {
        for (int b = 0; b < 4; ++b) code += Printf(" %02X", (w >> (8 * b)) & 0xFF);
      }
    }
    Log(code);
    ReadDataSetObjects(cmd);
    // A state left at -1 by a failed query is expected to match no known state and is shown as
    // UNKNOWN.
    int state = -1;
    std::string name;
    cmd.GetBusState(state, name);
    controls_.busState = {MonitorName(state), state == emx2::kBusOperational  ? kColourSuccess
                                              : state == emx2::kBusFatalError ? kColourFailure
                                                                              : kColourYellowGreen};
    Log(std::string("actual bus state =") + MonitorName(state));
  }
  SetMasterStatus(" EtherCAT master ", kColourSuccess);
  SetButtons();
  return true;
}

// Reads date, time and user code one after the other. A positive result is the number of bytes
// received. A timeout ends the whole sequence, since the following reads would use the same
// command channel, while other results without data are logged as not supported and the next
// object is tried.
void CEtherCatPage::ReadDataSetObjects(COnlineEmx2CmdChannel& cmd) {
  uint16_t status = 0;
  std::string value;
  int n = cmd.ReadObject(0x1020, 1, status, value);
  if (n == fieldbus::EMX2_TIME_OVER) {
    Log("Time out error accessing EMX-2 command channel.");
    return;
  }
  if (n > 0) {
    Log("DataSetDate=" + Printf(" [%i Byte] = ", n) + value + " " +
        COnlineEmx2CmdChannel::FormatConfigurationDate(fieldbus::DataNumber(value)));
  } else {
    Log("DataSetDate = not supported.");
  }
  n = cmd.ReadObject(0x1020, 2, status, value);
  if (n == fieldbus::EMX2_TIME_OVER) {
    Log("Time out error accessing EMX-2 command channel.");
    return;
  }
  if (n > 0) {
    const uint32_t ms = fieldbus::DataNumber(value);
    // The value is in milliseconds and whole days are dropped: 45296000 ms is 45296 s, shown as
    // 12:34:56.
    const uint32_t s = (ms / 1000) % 86400;
    Log("DataSetTime=" + Printf(" [%i Byte] = ", n) + value +
        Printf(" %02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60));
  } else {
    Log("DataSetTime = not supported.");
  }
  n = cmd.ReadObject(0x1020, 3, status, value);
  if (n == fieldbus::EMX2_TIME_OVER) {
    Log("Time out error accessing EMX-2 command channel.");
    return;
  }
  Log(n > 0 ? "DataSetUserCode=" + Printf(" [%i Byte]", n) + value
            : std::string("DataSetUserCode = not supported."));
}

// ---- the bus monitor ------------------------------------------------------------------------

void CEtherCatPage::MonitorBusState() {
  // Runs on each tick, so it has to be cheap: without a master, or while another operation has
  // suspended the monitor, it returns before touching the channel.
  if (!masterPresent_ || monitor_.suspended) return;
  if (!Session().Connection().connected) {
    // After a lost connection the next master check reports in full again.
    verbose_ = true;
    monitor_.suspended = true;
    return;
  }
  CPcos& channel = Session().Channel();
  const uint32_t base = fieldbus::MasterWindowBase(controls_.slot);
  auto show = [this](const std::string& text, Colour colour) {
    controls_.busState = {text, colour};
    // The control window shows the same field, so it follows the monitor whenever the monitor runs
    // while the window is open.
    if (controls_.controlOpen) controls_.controlBusState = controls_.busState;
    Changed();
  };
  // The read list is registered once and its handle reused on later ticks. Any failure, or any
  // code that clears the flag, leads to a new registration on the next tick.
  if (!monitor_.registered) {
    const CPcos::StructParamDef defs[2] = {Def(base + emx2::kBusState, 4),
                                           Def(base + emx2::kErrorCode, 4)};
    if (channel.InitReading(defs, 2, monitor_.handle) != 0) {
      show(" - ??? - ", kColourMagenta);
      return;
    }
    monitor_.registered = true;
  }
  uint32_t values[2] = {};
  if (channel.ReadVariables(values, 2, monitor_.handle) != 0) {
    monitor_.registered = false;
    show(" - ??? - ", kColourMagenta);
    return;
  }
  // One word carries both values: the state in the low byte and the heartbeat in the upper half.
  // 0x00120008 gives state 8 and heartbeat 0x12.
  const int state = static_cast<int>(values[0] & 0xFF);
  const uint32_t heartbeat = values[0] >> 16;
  std::string text = MonitorName(state);
  Colour colour = state == emx2::kBusOperational  ? kColourSuccess
                  : state == emx2::kBusFatalError ? kColourFailure
                                                  : kColourYellowGreen;
  // A heartbeat that has been 0 from the start is not judged, so such a master is not reported as
  // stalled. Once a nonzero value has been seen, 0 counts like any other value.
  if (heartbeat != 0 || monitor_.heartbeatSeen) {
    // The same count on two successive reads means the master did not advance between them; the
    // state text is then marked and coloured as a failure.
    if (monitor_.heartbeatSeen && heartbeat == monitor_.lastHeartbeat) {
      text += " ??? ";
      colour = kColourFailure;
    } else {
      ++monitor_.changes;
      // The dot appears on every second change, giving a visible beat: changes 1 and 3 show it, 2
      // and 4 do not.
      if (monitor_.changes % 2 == 1) text += ".";
    }
    monitor_.heartbeatSeen = true;
    monitor_.lastHeartbeat = heartbeat;
  }
  show(text, colour);
  // The field is refreshed on each successful read, but the log gets a line only when the state
  // differs from the last one logged. lastState starts at -1, so the first state is normally
  // logged too.
  if (state != monitor_.lastState) {
    std::string line = Now() + " - actual bus state =" + MonitorName(state);
    if (state == emx2::kBusFatalError) {
      line += Printf(" error code = 0x%08X = ", values[1]) +
              COnlineEmx2CmdChannel::MasterErrorText(values[1]);
    }
    Log(line);
    monitor_.lastState = state;
  }
}

// ---- buttons --------------------------------------------------------------------------------

int CEtherCatPage::DownloadButton() {
  SetDownloadStatus(" try to download.. ", kColourWorking);
  verbose_ = true;
  // The check runs before each download because it refreshes moduleAddress_, which decides whether
  // FTP is possible.
  if (!CheckMaster()) return -1;
  std::string message;
  return DownloadConfigurationFromPage(controls_.file, controls_.slot, message);
}

int CEtherCatPage::UploadButton() {
  SetDownloadStatus(" try to upload.. ", kColourWorking);
  verbose_ = true;
  // The fresh check also supplies the firmware and dictionary numbers that go into the uploaded
  // object list.
  if (!CheckMaster()) return -1;
  std::string message;
  return UploadConfigurationToPage(controls_.file, controls_.slot, message);
}

void CEtherCatPage::CompareButton() {
  comparison_.file1 = controls_.file;
  controls_.compareOpen = true;
  Changed();
}

void CEtherCatPage::ControlButton() {
  if (!masterPresent_ || !Session().Connection().connected) return;
  controls_.controlOpen = true;
  controls_.controlTitle = std::string("EtherCAT Master  ") + kSlotTexts[controls_.slot];
  // A placeholder until a state arrives, either from the single read below or, when the window is
  // kept open, from the next monitor tick.
  controls_.controlBusState = {" - ??? - ", kColourWhite};
  if (!Session().Settings().KeepFbcControlWindowOpen) {
    // The monitor rests while the window is open: the window reads the state once itself, so
    // that it shows one.
    monitor_.suspended = true;
    COnlineEmx2CmdChannel cmd(&Session().Channel(), fieldbus::MasterWindowBase(controls_.slot),
                              Session().Token());
    cmd.SetPump([this] { Host().PumpEvents(); });
    int state = -1;
    std::string name;
    if (cmd.InitResult() == 0 && cmd.GetBusState(state, name) == 0) {
      controls_.controlBusState = {MonitorName(state),
                                   state == emx2::kBusOperational  ? kColourSuccess
                                   : state == emx2::kBusFatalError ? kColourFailure
                                                                   : kColourYellowGreen};
    }
    // The command channel has used the session's channel, so the monitor must register its list
    // again once it resumes. It stays suspended until ControlClose.
    monitor_.registered = false;
  }
  Changed();
}

int CEtherCatPage::ControlSetState(int target) {
  int rc = 0;
  {
    // The inner block ends the command channel before the window is closed and the monitor
    // resumes. If the channel could not be opened, its own error is returned and no state is
    // requested.
    COnlineEmx2CmdChannel cmd(&Session().Channel(), fieldbus::MasterWindowBase(controls_.slot),
                              Session().Token());
    cmd.SetPump([this] { Host().PumpEvents(); });
    cmd.SetLog([this](const std::string& line) { Log(line); });
    rc = cmd.InitResult() != 0 ? cmd.InitResult() : cmd.SetBusState(target);
  }
  monitor_.registered = false;
  // The window closes whether or not the state change succeeded; the caller learns the outcome
  // from rc.
  if (!Session().Settings().KeepFbcControlWindowOpen) ControlClose();
  return rc;
}

void CEtherCatPage::ControlClose() {
  controls_.controlOpen = false;
  monitor_.suspended = false;
  monitor_.registered = false;
  Changed();
}

// ---- download and upload --------------------------------------------------------------------

TempFolderResult CEtherCatPage::TemporaryFolder() {
  // A folder set explicitly takes precedence over the user's private one.
  if (!tempFolder_.empty()) return TempFolderResult::Success(tempFolder_);
  return PrivateTempFolder(Session().Settings().Environment());
}

// Fills in what downloads and uploads share. The job borrows pointers to the session's objects and
// its fallback PLC state captures the page, so it must not outlive either. moduleAddress_ comes
// from the last check, not from the slot argument.
ethercat::EcmJob CEtherCatPage::MakeJob(int slot) {
  ethercat::EcmJob job;
  job.channel = &Session().Channel();
  job.token = &Session().Token();
  job.host = &Host();
  job.settings = &Session().Settings();
  job.plcState = plcState_ ? plcState_ : [this] { return Session().Connection().plcState; };
  job.wallClock = wallClock_;
  job.windowBase = fieldbus::MasterWindowBase(slot);
  job.moduleAddress = moduleAddress_;
  TempFolderResult temp = TemporaryFolder();
  job.tempFolder = std::move(temp.value);
  // A missing folder does not stop the job here; the reason travels with it, so a transfer that
  // needs no temporary file can still run.
  job.tempFolderError = std::move(temp.text);
  return job;
}

int CEtherCatPage::DownloadConfigurationFromPage(const std::string& file, int slot,
                                                 std::string& message) {
  const auto& s = Session().Settings();
  monitor_.suspended = true;
  // The destructor resumes the monitor on every way out, including cancellation. It is declared
  // before the job, so it runs after the job has been destroyed, and the monitor then registers
  // its list again.
  struct Resume {
    Monitor& m;
    ~Resume() {
      m.suspended = false;
      m.registered = false;
    }
  } resume{monitor_};
  Log("Reading FBC file");
  SetDownloadStatus("reading file", kColourWorking);
  ethercat::EcmJob job = MakeJob(slot);
  std::vector<std::string> warnings;
  const int read =
      fieldbus::LoadConfigurationFile(job.objects, file, s.EcmDefinitionFile, &warnings);
  // Warnings are logged before the result is tested, so they also appear when loading fails.
  for (const auto& w : warnings) Log(w);
  if (const int rc = read; !fieldbus::EcmFileLoaded(rc)) {
    Log(Printf("error reading file %i.", rc));
    SetDownloadStatus("error reading file", kColourFailure);
    message = "error reading file";
    return rc;
  }
  if (s.ShowFbcContentBeforeDownload &&
      !RowSelector().SelectRows(
          ethercat::ObjectPreview(job.objects, " configuration download - master objects"))) {
    Log("canceled by user");
    SetDownloadStatus(" Download canceled by user. ", kColourFailure);
    return 1;
  }
  // FTP or object by object.
  uint32_t address = 0;
  // FTP needs both a usable module address and a connection over TCP/IP. The preference then
  // decides: 2 asks the user, 1 takes FTP whenever it is possible, and any other value transfers
  // object by object.
  const bool validAddress = fieldbus::ParseModuleAddress(moduleAddress_, address);
  const bool tcp = OverTcp(Session().Connection());
  if (!validAddress && s.FbcPreferFTPDownload != 0) {
    Log("invalid IPv4 address -> no FTP download.");
  }
  if (validAddress && !tcp) Log("not connected by TCP/IP -> no FTP download.");
  const bool possible = validAddress && tcp;
  bool ftp = false;
  if (s.FbcPreferFTPDownload == 2) {
    if (!possible) {
      // Without FTP the only choice left is the slow way or giving up, hence OK or Cancel here and
      // three answers below.
      if (!Host().AskOkCancel("Download via FTP not possible. \r\nDownload slowly object by "
                              "object ?")) {
        Log("canceled by user");
        return 1;
      }
    } else {
      const Answer a = Host().AskYesNoCancel("Download via FTP (or object by object) ?");
      if (a == Answer::Cancel) {
        Log("canceled by user");
        return 1;
      }
      ftp = a == Answer::Yes;
    }
  } else if (s.FbcPreferFTPDownload == 1) {
    ftp = possible;
  }
  // Nothing is written without the private folder (one that others could reach is refused):
  // the FTP step then fails with the reason.
  if (ftp && !job.tempFolder.empty()) {
    job.localFile = job.tempFolder + "_temp_.ect";
    Log("Creating temporary FBC Bin file for FTP download:");
    Log(job.localFile);
    std::error_code ec;
    // An old file is removed first, so that a failed write does not leave earlier contents to be
    // sent. The error code is ignored because the file is often absent.
    std::filesystem::remove(job.localFile, ec);
    // A file that could not be written fails the FTP job, which offers the objects.
    fieldbus::WriteBinaryFile(job.objects, job.localFile);
  }
  SetDownloadStatus(" download (..please wait)", kColourWorking);
  Log("download " + Now() + "  (..please wait)");
  job.mode = ethercat::EcmJob::Mode::Download;
  job.useFtp = ftp;
  job.startToPreop = s.StartToPreopAfterFbcDownload;
  job.downloadAgain = s.FbcDownloadAgainByObjects;
  job.checkByUpload = s.FbcCheckFtpDownloadByUpload;
  // The results are read back from job after Run: the message here, and in an upload the objects
  // as well.
  ethercat::CEcmProgressJob run(job);
  const int rc = run.Run();
  message = job.message;
  if (s.ShowFbcResultAfterDownload) {
    if (rc == 0) {
      Host().Information("Download successful.");
    } else {
      Host().Error("Download failed.\r\n" + message);
    }
  }
  if (rc == 0) {
    SetDownloadStatus(" Download done. ", kColourSuccess);
    Log("Download done.");
  } else {
    SetDownloadStatus(" Download failed. ", kColourFailure);
    Log("Download failed.");
    Log(message);
  }
  return rc;
}

int CEtherCatPage::UploadConfigurationToPage(const std::string& proposed, int slot,
                                             std::string& message) {
  auto& s = Session().Settings();
  monitor_.suspended = true;
  // Same guard as in the download: the monitor resumes on each return below, also after a canceled
  // save.
  struct Resume {
    Monitor& m;
    ~Resume() {
      m.suspended = false;
      m.registered = false;
    }
  } resume{monitor_};
  SetDownloadStatus(" upload (..please wait)", kColourWorking);
  Log("upload " + Now() + "  (..please wait)");
  ethercat::EcmJob job = MakeJob(slot);
  job.mode = ethercat::EcmJob::Mode::Upload;
  // Set before the run from the last master check, so that the saved file names the firmware it
  // came from.
  job.objects.FwTyp = fwMajor_;
  job.objects.FwVer = fwMinor_;
  job.objects.ObjDicVer = dictionary_;
  ethercat::CEcmProgressJob run(job);
  const int rc = run.Run();
  message = job.message;
  if (rc != 0) {
    SetDownloadStatus(" upload aborted", kColourFailure);
    return rc;
  }
  SetDownloadStatus(" upload done", kColourSuccess);
  // Rejecting the preview ends the upload with 1 and without saving; the objects are dropped with
  // the job.
  if (s.ShowFbcContentAfterUpload && !RowSelector().SelectRows(ethercat::ObjectPreview(
                                         job.objects, " configuration upload - master objects"))) {
    return 1;
  }
  const auto path = ethercat::ChooseSaveConfigurationFile(Host(), s, proposed);
  if (!path) {
    Log("file selection canceled by user.");
    Log("no file -> Upload not saved.");
    SetDownloadStatus(" Upload canceled by user. ", kColourFailure);
    return 1;
  }
  RememberFile(*path);
  std::string comment;
  // Binary files are written without a comment. Canceling the editor only leaves the comment
  // empty; the file is still saved.
  if (!ethercat::IsBinaryName(*path) && s.EditFbcCommentAfterUpload) {
    const std::time_t t = wallClock_ ? wallClock_() : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[64];
    char time[16];
    std::strftime(date, sizeof date, "%B %d.%Y , ", &tm);
    std::strftime(time, sizeof time, "%H:%M\r\n", &tm);
    const auto edited = Host().EditComment(
        "EtherCAT master configuration upload",
        "Here you may type a short comment for this upload file.", std::string(date) + time, true);
    if (edited) comment = *edited;
  }
  Log("Writing to file \"" + *path + "\".");
  SetDownloadStatus("writing file", kColourWorking);
  if (ethercat::WriteConfigurationFile(job.objects, *path, comment) != 0) {
    Log("error writing file");
    SetDownloadStatus("error writing file", kColourFailure);
    message = "error writing file";
    return -1;
  }
  Log("file written.");
  SetDownloadStatus("file written.", kColourSuccess);
  return 0;
}

int DownloadConfigurationForList(CSession& session, const std::string& file,
                                 const std::string& options, std::string& message) {
  // The context only borrows the session's host, token and settings for the duration of this call.
  const ethercat::ListStepContext context{&session.Host(), &session.Token(), &session.Settings()};
  return ethercat::DownloadConfigurationForList(session.Channel(), file, options, message, context);
}

}  // namespace transfer
