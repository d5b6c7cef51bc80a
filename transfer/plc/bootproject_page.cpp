#include "transfer/plc/bootproject_page.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include "transfer/common/file_writer.h"
#include "transfer/plc/bootproject_commands.h"
#include "transfer/plc/plc_connection.h"
#include "transfer/plc/plc_text.h"
#include "transfer/plc/retain_memory.h"
#include "transfer/session/session.h"
#include "zeldra/input_file.h"

namespace transfer {

using plc::TimeText;
using std::chrono::seconds;
using Wait = CBootprojectCommands::Wait;

namespace {

constexpr seconds kStopLimit{5};

// Keeps the trailing slash: "a/b.pro" gives "a/". A bare name gives an empty string, which the
// upload code replaces by "." before it tests the folder.
std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// With the error code argument a missing or inaccessible path gives false instead of an exception;
// a directory is not a file here.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Stops at the first NUL or at the field's size, so a name that fills its field without a
// terminator is not read past its end.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

BootCommand BootCommandFromCode(int code) {
  switch (code) {
    case 1:
      return BootCommand::Remove;
    case 5:
      return BootCommand::Upload;
    case 6:
      return BootCommand::Stop;
    case 7:
      return BootCommand::ColdStart;
    default:
      return BootCommand::Download;
  }
}

CBootprojectPage::Controls CBootprojectPage::ControlsFor(CGlobalSettings& s) {
  Controls c;
  c.uploadVisible = !s.HideButtonUploadBootproject;
  c.retainVisible = !s.HideUpDownloadRetainData;
  c.retainChecked = s.SetUpDownloadRetainData;
  // Any restriction locks the box as checked. The direction is limited later: RetainDownloadWanted
  // refuses on 2, RetainUploadWanted on 1, and 3 lets both through.
  if (s.RestrictUpDownloadRetainData != 0) {
    c.retainChecked = true;
    c.retainEnabled = false;
    s.SetUpDownloadRetainData = true;
  }
  switch (s.RestrictUpDownloadRetainData) {
    case 1:
      c.retainModeText = "on download only";
      break;
    case 2:
      c.retainModeText = "on upload only";
      break;
    case 3:
      c.retainModeText = "upload + download";
      break;
    default:
      break;
  }
  c.retainStart = std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataStartAddr));
  // An end of 0 is shown as words. RetainDownload and RetainUpload pass this field's text to
  // CRetainMemory::EndFrom as it stands.
  c.retainEnd = s.UpDownloadRetainDataEndAddr == 0
                    ? std::string("- end -")
                    : std::to_string(static_cast<uint32_t>(s.UpDownloadRetainDataEndAddr));
  c.downloadVisible = !s.HideButtonDownloadBootproject;
  c.removeVisible = !s.HideButtonRemoveBootproject;
  c.multipleVisible = !s.HideBootfileDownloadMultiple;
  c.startStopVisible = !s.HideButtonStartStopPLC;
  c.bootFiles = s.BootprojectFiles;
  // The first list entry is preselected. With an empty list the field holds the "*.pro"
  // placeholder, or nothing when a read folder is set; neither normally names an existing file, so
  // a download then asks for one.
  c.bootFile = c.bootFiles.empty() ? std::string("*.pro") : c.bootFiles.front();
  if (!s.FolderReadBootprj.empty() && c.bootFiles.empty()) c.bootFile.clear();
  return c;
}

void CBootprojectPage::ApplySettings(const CGlobalSettings&) {
  // The retain restriction also sets the settings' own flag.
  controls_ = ControlsFor(Session().Settings());
}

CBootprojectPage::CBootprojectPage(PageContext context) : CPageLogic(PageId::Bootproject, context) {
  CConnectionEvents& events = context.session.ConnectionEvents();
  plcState_ = events.OnPlcState([this](int state, bool) { OnPlcState(state); });
  linkLost_ = events.OnLinkLost([this] { OnLinkLost(); });
  provided_ = context.session.ProvideBootProject(*this);
}

void CBootprojectPage::UpdateControls(const ConnectionRecord& record, bool busy) {
  connected_ = record.connected;
  const bool plc = record.connected && record.plcPresent;
  const bool free = !busy && !running_;
  const bool stateKnown = state_ == PLC_STATE_RUN || state_ == PLC_STATE_STOP;
  controls_.downloadEnabled = (plc && free) || (controls_.multipleChecked && !running_);
  controls_.uploadEnabled = plc && free && stateKnown;
  controls_.removeEnabled = plc && free && stateKnown;
  controls_.startStopEnabled = record.connected && free && stateKnown;
  if (!record.connected) controls_.startStopText = "START/STOP";
}

void CBootprojectPage::SetBootFile(const std::string& file) {
  controls_.bootFile = file;
  Changed();
}
void CBootprojectPage::SetRetain(bool checked) {
  if (controls_.retainEnabled) controls_.retainChecked = checked;
  Changed();
}
void CBootprojectPage::SetRetainRange(const std::string& start, const std::string& end) {
  controls_.retainStart = start;
  controls_.retainEnd = end;
  Changed();
}
void CBootprojectPage::SetMultiple(bool checked) {
  controls_.multipleChecked = checked;
  // downloadEnabled depends on this box but is worked out in UpdateControls, not here.
  Session().RefreshPages();
}

void CBootprojectPage::Activated() {
  Host().SetStatus(kStatusBootproject, kIdleStatusText, kColourWhite);
  controls_.bootFiles = Session().Settings().BootprojectFiles;
  controls_.multipleChecked = false;
  controls_.startStopEnabled = false;
  controls_.removeEnabled = false;
  controls_.uploadEnabled = false;
  Changed();
}

void CBootprojectPage::OnPlcState(int state) {
  state_ = state;
  if (state == PLC_STATE_RUN) {
    controls_.startStopText = "STOP PLC";
  } else if (state == PLC_STATE_STOP) {
    controls_.startStopText = "START PLC";
  } else {
    controls_.startStopText = "START/STOP";
  }
  // Enabled by UpdateControls: only while no operation runs.
  UpdateControls(Session().Connection(), Session().IsBusy());
  Changed();
}

void CBootprojectPage::OnLinkLost() {
  // With state 0 a later UpdateControls keeps upload and remove disabled, and PostStartStop does
  // nothing.
  state_ = 0;
  controls_.startStopText = "START/STOP";
  controls_.startStopEnabled = false;
  controls_.removeEnabled = false;
  controls_.uploadEnabled = false;
  Changed();
}

namespace {

// The command as the busy log line names it.
std::string CommandName(BootCommand command) {
  switch (command) {
    case BootCommand::Download:
      return "Download Bootproject";
    case BootCommand::Remove:
      return "Remove Bootproject";
    case BootCommand::Upload:
      return "Upload Bootproject";
    case BootCommand::Stop:
      return "STOP PLC";
    case BootCommand::ColdStart:
      return "START PLC";
  }
  return {};
}

}  // namespace

void CBootprojectPage::Post(BootCommand command) {
  if (command == BootCommand::Stop || command == BootCommand::ColdStart) {
    controls_.startStopEnabled = false;
    Changed();
  }
  Session().PostCommand([this, command] { Run(command); }, CommandName(command));
}

void CBootprojectPage::PostStartStop() {
  if (state_ == PLC_STATE_RUN) {
    Post(BootCommand::Stop);
  } else if (state_ == PLC_STATE_STOP) {
    Post(BootCommand::ColdStart);
  }
}

// lastResult_ changes when the command returns; while it is still waiting, LastResult gives the
// result of the previous one.
void CBootprojectPage::Run(BootCommand command) {
  switch (command) {
    case BootCommand::Download:
      lastResult_ = Download();
      break;
    case BootCommand::Remove:
      lastResult_ = Remove();
      break;
    case BootCommand::Upload:
      lastResult_ = Upload();
      break;
    case BootCommand::Stop:
      lastResult_ = StopPlc();
      break;
    case BootCommand::ColdStart:
      lastResult_ = StartPlc();
      break;
  }
}

void CBootprojectPage::Status(const std::string& text, uint32_t colour) {
  Host().SetStatus(kStatusBootproject, text, colour);
}

void CBootprojectPage::SetRunning(bool running) {
  // Set before the refresh, so that controls worked out from it see the new value.
  running_ = running;
  // No connect or disconnect while a transfer of this page runs.
  Session().MainState().connectEnabled = !running;
  Session().MainStateChanged();
  Session().RefreshPages();
}

bool CBootprojectPage::RetainDownloadWanted() {
  return controls_.retainChecked && Session().Settings().RestrictUpDownloadRetainData != 2;
}

bool CBootprojectPage::RetainUploadWanted() {
  return controls_.retainChecked && Session().Settings().RestrictUpDownloadRetainData != 1;
}

std::string CBootprojectPage::ChooseDownloadFile() {
  CGlobalSettings& s = Session().Settings();
  std::string file = controls_.bootFile;
  std::string expanded = file;
  s.ExpandPathVariable(expanded);
  if (!s.BootfileUploadAskAlwaysForNewFile && FileExists(s.NativePath(expanded))) return file;
  return BrowseBootFile();
}

std::string CBootprojectPage::BrowseBootFile() {
  CGlobalSettings& s = Session().Settings();
  const BootFileFilter f = BootFilterFor(s.FilterBootFileExtension);
  FileRequest request;
  request.title = "Select bootproject file to download";
  request.option = "bootdownload";
  request.startFolder = s.FolderReadBootprj;
  request.filter = f.filter;
  request.defaultExtension = f.defaultExtension;
  const std::optional<std::string> chosen = Host().ChooseOpenFile(request);
  if (!chosen) return {};
  if (s.AddBootfilesAllowed) s.AddEntry(SettingsList::BootprojectFiles, *chosen, true);
  controls_.bootFiles = s.BootprojectFiles;
  if (s.RememberFolders) s.FolderReadBootprj = FolderOf(*chosen);
  SetBootFile(*chosen);
  return *chosen;
}

int CBootprojectPage::Download() {
  IHost& host = Host();
  CGlobalSettings& s = Session().Settings();
  host.AppendLine("\r\nDownload plc bootproject");
  std::string file = ChooseDownloadFile();
  if (file.empty()) return 1;
  s.ExpandPathVariable(file);
  host.AppendLine(file);
  file = s.NativePath(file);
  const bool retain = RetainDownloadWanted();
  if (retain && !FileExists(CRetainMemory::FileFor(file))) {
    host.Error(
        "You want to download remanent memory values after bootproject download, \r\nbut the "
        "corresponding data file was not found:\r\n" +
        CRetainMemory::FileFor(file));
    return 1;
  }
  if (controls_.multipleChecked) {
    ITransferListService* list = Session().TransferListService();
    return list != nullptr ? list->DownloadMultiple(file, retain) : 1;
  }
  const ConnectionRecord& r = Session().Connection();
  std::string expected;
  if (r.plcPresent && s.CheckPlcType2BootfileExtension != 0 &&
      !BootFileTypeAccepted(file, r.plcType, s.PlcTypeForBootfilePro, expected)) {
    host.Error("PLC type check mismatch! \r\nThe connected PLC is type : " + r.plcModel +
               "\r\nbut bootproject is for type : " + expected);
    return 1;
  }
  downloadInProgress_ = true;  // spans the retain step too
  int rc = DownloadBootproject(file);
  if (rc == 0 && retain) rc = RetainDownload(file, nullptr);
  downloadInProgress_ = false;
  SetRunning(false);
  return rc;
}

int CBootprojectPage::DownloadBootproject(const std::string& file) {
  IHost& host = Host();
  controls_.statusTitle = "Download status";
  Changed();
  zeldra::CInputFile in;
  if (!in.Open(file, zeldra::InputKind::kBootProject)) {
    host.AppendLine(in.ErrorCode() == ENOENT || in.ErrorCode() == EACCES
                        ? std::string("file not found or access denied.")
                        : in.Error());
    Status(" unable to read file", kColourFailure);
    return -1;
  }
  const auto size = static_cast<std::streamoff>(in.Size());
  if (size <= 0 || size > 0xFFFFFFFFll) {
    host.AppendLine(size == 0 ? "file is empty." : "unable to read file.");
    Status(" unable to read file", kColourFailure);
    return -2;
  }
  std::vector<uint8_t> data;
  std::string bytes;
  try {
    bytes.reserve(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    host.AppendLine("unable to load file into memory.");
    Status(" unable to read file", kColourFailure);
    return -3;
  }
  if (in.ReadAll(bytes)) data.assign(bytes.begin(), bytes.end());
  if (static_cast<std::streamoff>(data.size()) != size) {
    host.AppendLine("error reading file.");
    Status(" error reading file", kColourFailure);
    return -4;
  }
  auto hold = Session().Token().TryAcquire("boot project download");
  host.AppendLine("-> Download " + TimeText());
  Status(" download (..please wait)", kColourWorking);
  const bool wasInProgress = downloadInProgress_;
  downloadInProgress_ = true;
  SetRunning(true);
  const int rc = DownloadSequence(data);
  downloadInProgress_ = wasInProgress;
  SetRunning(false);
  if (rc != 0) {
    if (rc == -1 || rc == -2) host.AppendLine("plc state unknown");
    host.AppendLine("bootproject download aborted");
    Status(" download aborted", kColourFailure);
    return rc - 10;
  }
  host.AppendLine("bootproject download done " + TimeText());
  Status(" download done", kColourSuccess);
  return 0;
}

int CBootprojectPage::DownloadSequence(const std::vector<uint8_t>& data) {
  IHost& host = Host();
  CPcos& channel = Session().Channel();
  CGlobalSettings& s = Session().Settings();
  CBootprojectCommands commands(Session());
  const IPlcErrors* errorList = Session().PlcErrors();
  auto state = [&] { return Session().LastPlcState(); };
  auto readState = [&](ExtendedPLCState& st) {
    std::memset(&st, 0, sizeof st);
    if (channel.GetPLCState(&st) != 0) {
      host.AppendLine(channel.GetLastCommErrorMessage());
      std::memset(&st, 0, sizeof st);
    }
  };
  auto listErrors = [&](bool skip37) {
    return errorList != nullptr ? errorList->ListAndClear(channel, host, skip37)
                                : CPlcErrorList().ListAndClear(channel, host, skip37);
  };
  // 1. Stop.
  commands.KnownState();
  if (state() == PLC_STATE_RUN) {
    host.AppendLine("1. Stop PLC " + TimeText());
    channel.SetPLCState(CPcos::PlcCommand::kStop);
    if (commands.WaitForState(PLC_STATE_STOP, kStopLimit, nullptr, false) != Wait::Reached) {
      host.AppendLine("timeout stopping plc");
      return -5;
    }
    host.AppendLine("ok, stopped");
  } else {
    host.AppendLine("1. Stop PLC  - skipped");
  }
  // 2. Reset.
  if (state() == PLC_STATE_NONE) return -1;
  if (state() == PLC_STATE_POWER_ON) {
    host.AppendLine("2. Reset PLC  - skipped");
  } else {
    host.AppendLine("2. Reset PLC " + TimeText());
    channel.SetPLCState(CPcos::PlcCommand::kReset);
    if (commands.WaitForState(PLC_STATE_POWER_ON, kStopLimit, nullptr, false) != Wait::Reached) {
      host.AppendLine("timeout reset plc");
      return -5;
    }
    host.AppendLine("ok, no project");
  }
  // 3. Transmit.
  if (state() == PLC_STATE_NONE) return -1;
  host.AppendLine("3. Transmit Bootproject (..please wait) " + TimeText());
  Status(" download (..please wait)", kColourWorking);
  const int sent = channel.SendBootProject(data.data(), static_cast<uint32_t>(data.size()), 1);
  if (sent != 0 || channel.GetLastCommErrorCode() != 0) {
    host.AppendLine(channel.GetLastCommErrorMessage());
  }
  if (sent != 0) return sent;
  // The dialogue ran to its end, but the PLC may still have refused the project at its end
  // (nothing stored): the sequence stops here, the old project is neither activated nor run.
  if (channel.GetLastCommErrorCode() != 0) return kRefusedAtEnd;
  host.AppendLine("ok, transmitted " + TimeText());
  ExtendedPLCState st{};
  readState(st);
  if (Field(st.bootProjectName, sizeof st.bootProjectName) == "None") {
    host.AppendLine("bootproject invalid");
    return -4;
  }
  if ((st.flags & 0x20) != 0) {
    host.AppendLine("== PLC-Error ==");
    listErrors(false);
  }
  // 4. Activate.
  if (state() == PLC_STATE_NONE) return -1;
  host.AppendLine("4. Activate Bootproject " + TimeText());
  channel.SetPLCState(CPcos::PlcCommand::kActivate);
  if (s.TimeOutActivateBootProject_sec < 1) s.TimeOutActivateBootProject_sec = 5;
  const Wait activated = commands.WaitForState(
      PLC_STATE_STOP, seconds(s.TimeOutActivateBootProject_sec), "activate bootproject ", true);
  if (activated == Wait::Lost) return -1;
  host.AppendLine(activated == Wait::Reached ? "ok, stopped" : "timeout activating bootproject");
  if (state() == PLC_STATE_NONE) return -1;
  readState(st);
  if ((st.flags & 0x20) != 0) {
    host.AppendLine("== PLC-Error ==");
    const int errors = listErrors(false);
    if (!s.IgnoreBootprojectPlcAppWarnings || errors > 0) return -2;
    host.AppendLine("..warnings don't abort");
  }
  if (state() != PLC_STATE_STOP) {
    host.AppendLine("no active project");
    return -5;
  }
  // 5. Restart.
  host.AppendLine("5. Restart PLC " + TimeText());
  host.AppendLine("( Make sure the plc's run/stop/reset switch is at \"run\"! )");
  if (s.KeepRetainDataIfPossible) {
    host.AppendLine("( try Warm Start rather than Cold Start if possible.. )");
    channel.SetPLCState(CPcos::PlcCommand::kWarmStart);
  } else {
    channel.SetPLCState(CPcos::PlcCommand::kColdStart);
  }
  if (s.TimeOutRestartPlc_sec < 1) s.TimeOutRestartPlc_sec = 5;
  const Wait running =
      commands.WaitForState(PLC_STATE_RUN, seconds(s.TimeOutRestartPlc_sec), "restart PLC ", true);
  if (running == Wait::TimedOut) {
    host.AppendLine("timeout restart plc ( run/stop switch? )");
    return -5;
  }
  if (running == Wait::Lost) return -1;
  host.AppendLine("ok, running");
  listErrors(false);
  return 0;
}

// The range is taken from the text fields at the time of the call, so the user's edits count and
// not the stored settings. Download passes null for cancel.
int CBootprojectPage::RetainDownload(const std::string& bootFile, const bool* cancel) {
  CRetainMemory retain(Session());
  return retain.Download(bootFile, CRetainMemory::StartFrom(controls_.retainStart),
                         CRetainMemory::EndFrom(controls_.retainEnd), cancel);
}

int CBootprojectPage::RetainUpload(const std::string& bootFile) {
  // A hidden box wins over its check mark, so a page without the retain controls uploads no retain
  // data.
  if (!controls_.retainVisible) return -1;
  if (!RetainUploadWanted()) return 1;
  CRetainMemory retain(Session());
  return retain.Upload(bootFile, CRetainMemory::StartFrom(controls_.retainStart),
                       CRetainMemory::EndFrom(controls_.retainEnd));
}

std::string CBootprojectPage::ChooseUploadFile() {
  CGlobalSettings& s = Session().Settings();
  std::string file = controls_.bootFile;
  std::string expanded = file;
  s.ExpandPathVariable(expanded);
  const std::string native = s.NativePath(expanded);
  const bool plainName = !file.empty() && file.find_first_of("*?;#") == std::string::npos;
  const bool writable =
      plainName &&
      (FileExists(native)
           ? access(native.c_str(), W_OK) == 0
           : FolderWritable(FolderOf(native).empty() ? std::string(".") : FolderOf(native)));
  if (!s.BootfileUploadAskAlwaysForNewFile && writable) return file;
  const BootFileFilter f = BootFilterFor(s.FilterBootFileExtension);
  FileRequest request;
  request.title = "Save uploaded file as..";
  request.option = "bootupload";
  request.startFolder = s.FolderWriteBootprj;
  request.fileName = "bootprj_xyz.pro";
  request.filter = f.filter;
  request.defaultExtension = f.defaultExtension;
  const std::optional<std::string> chosen = Host().ChooseSaveFile(request);
  if (!chosen) return {};
  SetBootFile(*chosen);
  if (s.RememberFolders) s.FolderWriteBootprj = FolderOf(*chosen);
  return *chosen;
}

int CBootprojectPage::Upload() {
  IHost& host = Host();
  CGlobalSettings& s = Session().Settings();
  CPcos& channel = Session().Channel();
  std::string file = ChooseUploadFile();
  if (file.empty()) return 1;
  s.ExpandPathVariable(file);
  host.AppendLine(file);
  file = s.NativePath(file);
  if (s.AutoBuildUploadFileNameForBootprj && FileExists(file) &&
      host.AskYesNoCancel("The file\r\n" + file + "\r\nalways exist.\r\n" +
                          "\r\nDo you want to overwrite it ?") != Answer::Yes) {
    return 1;
  }
  host.AppendLine("-> Upload " + TimeText());
  controls_.statusTitle = "Upload status";
  Changed();
  // The file is written only once the upload is complete; here only whether it can be.
  const std::string folder = FolderOf(file).empty() ? std::string(".") : FolderOf(file);
  const bool canWrite = FileExists(file) ? access(file.c_str(), W_OK) == 0 && FolderWritable(folder)
                                         : FolderWritable(folder);
  if (!canWrite) {
    host.AppendLine("unable to create file");
    host.AppendLine(file);
    Status(" unable to create file", kColourFailure);
    return -1;
  }
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(kUploadCapacity);
  } catch (const std::bad_alloc&) {
    host.AppendLine("unable to upload file, ..no memory");
    Status(" unable to upload file", kColourFailure);
    return -3;
  }
  auto hold = Session().Token().TryAcquire("boot project upload");
  Status(" upload (..please wait)", kColourWorking);
  downloadInProgress_ = true;
  SetRunning(true);
  auto finish = [&] {
    downloadInProgress_ = false;
    SetRunning(false);
  };
  // A failed upload loses nothing: a file of that name and its retain file stay as they were
  // (they belong together), and the log says so.
  auto keptOld = [&] {
    if (FileExists(file)) host.AppendLine("old file kept");
  };
  if (CBootprojectCommands(Session()).KnownState() == PLC_STATE_RUN) {
    host.AppendLine("1. Stop PLC " + TimeText());
    channel.SetPLCState(CPcos::PlcCommand::kStop);
    CBootprojectCommands commands(Session());
    if (commands.WaitForState(PLC_STATE_STOP, kStopLimit, nullptr, false) != Wait::Reached) {
      host.AppendLine("timeout stopping plc");
      finish();
      host.AppendLine("bootproject upload aborted");
      keptOld();
      Status(" upload aborted", kColourFailure);
      return -5;
    }
    host.AppendLine("ok, stopped");
  } else {
    host.AppendLine("1. Stop PLC : ..stopped");
  }
  host.AppendLine("2. Transmit Bootproject (..please wait) " + TimeText());
  uint32_t length = kUploadCapacity;
  int rc = channel.UploadBootProject(buffer.data(), length, 1);
  if (rc == 0 && channel.GetLastCommErrorCode() != 0) rc = channel.GetLastCommErrorCode();
  if (rc != 0) {
    host.AppendLine(channel.GetLastCommErrorMessage());
  } else if (length >= kUploadCapacity) {
    host.AppendLine("not enought buffer");
    rc = -3;
  } else {
    host.AppendLine("ok, transmitted " + TimeText());
  }
  finish();
  if (rc != 0) {
    if (rc == -1) host.AppendLine("plc state unknown");
    host.AppendLine("bootproject upload aborted");
    keptOld();
    Status(" upload aborted", kColourFailure);
    return rc;
  }
  host.AppendLine("bootproject upload done " + TimeText());
  Status(" upload done", kColourSuccess);
  if (!WriteFileReplacing(file,
                          std::string_view(reinterpret_cast<const char*>(buffer.data()), length))) {
    host.AppendLine("error writing file");
    keptOld();
    Status(" error writing file", kColourFailure);
    return -8;
  }
  // A stale retain file never survives beside a new project: removed before the retain upload
  // writes the project's own (or, without it, none).
  std::error_code ec;
  std::filesystem::remove(CRetainMemory::FileFor(file), ec);
  if (ec || FileExists(CRetainMemory::FileFor(file))) {
    host.AppendLine("unable to remove the old retain file " + CRetainMemory::FileFor(file));
    Status(" error writing file", kColourFailure);
    return -8;
  }
  // 1 (box not checked) and -1 (no box) leave the upload as done.
  const int retain = RetainUpload(file);
  return retain == 1 || retain == -1 ? 0 : retain;
}

int CBootprojectPage::Remove() {
  IHost& host = Host();
  CPcos& channel = Session().Channel();
  auto hold = Session().Token().TryAcquire("boot project remove");
  host.AppendLine("-> Remove Bootproject " + TimeText());
  Status(" Remove Bootproject (..please wait)", kColourWorking);
  SetRunning(true);
  // Lets the host handle pending events, such as redrawing the status, before the call to the
  // channel.
  host.PumpEvents();
  int rc = channel.RemoveBootProject(1);
  if (rc == 0 && channel.GetLastCommErrorCode() != 0) rc = channel.GetLastCommErrorCode();
  SetRunning(false);
  if (rc == 0) {
    host.AppendLine("Remove Bootproject done " + TimeText());
    Status(" Remove Bootproject done", kColourSuccess);
    return 0;
  }
  if (rc == -1) host.AppendLine("plc state unknown");
  host.AppendLine("Remove Bootproject aborted " + TimeText());
  Status(" Remove Bootproject aborted", kColourFailure);
  return rc;
}

int CBootprojectPage::StopPlc() {
  IHost& host = Host();
  host.AppendLine("Stop PLC " + TimeText());
  if (CBootprojectCommands(Session()).KnownState() != PLC_STATE_RUN) {
    host.AppendLine(" always stopped");
    return 0;
  }
  Session().Channel().SetPLCState(CPcos::PlcCommand::kStop);
  CBootprojectCommands commands(Session());
  const bool stopped =
      commands.WaitForState(PLC_STATE_STOP, kStopLimit, nullptr, false) == Wait::Reached;
  host.AppendLine(stopped ? " ok, stopped" : " timeout stopping plc");
  return stopped ? 0 : -5;
}

int CBootprojectPage::StartPlc() {
  IHost& host = Host();
  host.AppendLine("Cold Start PLC " + TimeText());
  const int rc = Session().Channel().SetPLCState(CPcos::PlcCommand::kColdStart);
  host.AppendLine("..please check \"Device Status\" indicator ( run/stop switch at PLC? )");
  return rc;
}

}  // namespace transfer
