/*
 * Runs cam data and CANopen settings transfers for a compact drive and folds their results into
 * the surrounding download or upload job. The job steps check the drive and the settings, then go
 * through CamTransfer or CanOpenTransfer, which build the file name and check the login. Those two
 * and the list downloads all end in Run, which sets up a new CMcpString for one transfer. Results
 * pass along as numbers: 0 is success, 1 a cancel, 100 a missing CANopen file, and other values
 * are failures. The view and cancel flag must be bound before the first transfer that should use
 * them.
 */
#include "transfer/mcp/compact_drive_steps.h"

#include <cstdio>
#include <filesystem>

#include "transfer/common/file_writer.h"

namespace transfer::mcp {

namespace {

// The name is matched without regard to case. A directory counts as missing, and a file system
// error gives false instead of an exception.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ResolveCaseInsensitive(path), ec);
}

}  // namespace

std::string CompactTempFolder(const SettingsEnvironment& env) {
  const TempFolderResult t = PrivateTempFolder(env);
  if (t.Ok() && FolderWritable(t.value)) return t.value;
  return "./";
}

CCompactDriveSteps::CCompactDriveSteps(CPcos& channel, CGlobalSettings& settings,
                                       zeldra::INoticeSink& notice, zeldra::IClock& clock,
                                       std::function<bool()> pump, transfer::CChannelToken& token,
                                       const CompactDriveInfo& drive)
    : channel_(channel),
      settings_(settings),
      notice_(notice),
      clock_(clock),
      pump_(std::move(pump)),
      token_(token),
      drive_(drive) {}

std::string CCompactDriveSteps::ResultText(const char* what, int result) {
  if (result == 0) return std::string(what) + " ok.";
  if (result == 1) return std::string(what) + " canceled.";
  // The longest caption used here has 23 characters; with " result = ", an 11-character number and
  // the newline that makes 45, well within the buffer.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s result = %i\n", what, result);
  return buf;
}

bool CCompactDriveSteps::IsCompact() const {
  return drive_.drivePresent && drive_.ident.controllerType == kCompactControllerType;
}

bool CCompactDriveSteps::HasCanOpen() const {
  return IsCompact() && drive_.ident.softwareId == kCanOpenSoftwareId;
}

CompactTransfer CCompactDriveSteps::Run(const std::string& tpx, const std::string& file, bool cam,
                                        bool download, bool save) {
  CompactTransfer t;
  CMcpString mcp(token_);
  mcp.SetDefinitionFile(tpx);
  mcp.SetChannel(&channel_);
  mcp.SetClock(&clock_);
  mcp.SetEventPump(pump_);
  mcp.SetDriveIdent(drive_.ident);
  mcp.SetCallerHoldsToken(callerHoldsToken_);
  // Only the CANopen transfer needs a temporary folder. The default is worked out here, not in the
  // constructor, because finding it probes the disk.
  if (!cam) {
    mcp.SetTempFolder(tempFolder_ ? *tempFolder_
                                  : CompactTempFolder(SettingsEnvironment::FromProcess()));
  }
  bool* cancel = cancel_ != nullptr ? cancel_ : &ownCancel_;
  mcp.InternalProgress().Bind(view_, cancel, &t.text);
  mcp.SetProgressCallback(&mcp.InternalProgress());
  if (onTransferStart_) onTransferStart_(cam, download);
  mcp.InternalProgress().BeginProgress(40);
  t.result = cam ? mcp.TransferCamData(file, download, save)
                 : mcp.TransferCanOpenSettings(file, download, save);
  // An abort overrides whatever the transfer returned, so a stopped transfer is not reported as a
  // failure.
  if (mcp.InternalProgress().Aborted()) t.result = MCP_CANCELLED;
  return t;
}

CompactTransfer CCompactDriveSteps::CamTransfer(const std::string& tpx, const std::string& tpd,
                                                bool download) {
  if (!channel_.IsLoggedIn()) return {-1, "device not connected."};
  // The extension is appended, not exchanged: "a.tpd" gives "a.tpd.kbin". Only a download needs
  // the file to exist, as an upload creates it.
  const std::string file = tpd + ".kbin";
  if (download && !Exists(file)) return {-1, "file not found: " + file};
  return Run(tpx, file, true, download, settings_.SaveParameterAfterDownload);
}

CompactTransfer CCompactDriveSteps::CanOpenTransfer(const std::string& tpx, const std::string& tpd,
                                                    bool download) {
  if (!channel_.IsLoggedIn()) return {-1, ""};
  const std::string file = tpd + ".cos";
  if (download && !Exists(file)) return {kCosFileMissing, "File not found."};
  return Run(tpx, file, false, download, settings_.SaveParameterAfterDownload);
}

std::optional<int> CCompactDriveSteps::CamDataBeforeDownload(const std::string& tpx,
                                                             const std::string& tpd) {
  if (!IsCompact() || !settings_.EnableTarvoM6KbinUpdownload) return std::nullopt;
  const CompactTransfer t = CamTransfer(tpx, tpd, true);
  const std::string text = ResultText("Cam Data Download", t.result);
  // A failure is shown even when ShowResultAfterDownload is off; success and cancel appear only
  // when it is on.
  if (settings_.ShowResultAfterDownload || (t.result != 0 && t.result != 1)) {
    notice_.Notice(text, t.result == 0 || t.result == 1 ? zeldra::NoticeSeverity::Information
                                                        : zeldra::NoticeSeverity::Error);
  }
  return t.result;
}

bool CCompactDriveSteps::CanOpenAfterDownload(const std::string& tpx, const std::string& tpd,
                                              int& result, std::string& resultText) {
  if (result != 0 || !HasCanOpen() || !settings_.EnableTarvoM6CosUpdownload) return true;
  const int r = CanOpenTransfer(tpx, tpd, true).result;
  // Success or cancel replaces the job's text, while anything else is appended to it. With 100 the
  // text gains "CANopen Config Download result = 100", yet the job goes on with result 0.
  if (r == 0 || r == 1) {
    resultText = ResultText("CANopen Config Download", r);
  } else {
    resultText += ResultText("CANopen Config Download", r);
  }
  result = r == kCosFileMissing ? 0 : r;
  return result == 0;
}

void CCompactDriveSteps::AfterUpload(const std::string& tpx, const std::string& tpd, int& result,
                                     std::string& resultText) {
  if ((result != 0 && result != 1) || !IsCompact()) return;
  // After a cancelled parameter upload (1) the earlier files stay. A file that is not there is no
  // error for remove.
  if (result == 0) {
    std::error_code ec;
    std::filesystem::remove(tpd + ".kbin", ec);
    std::filesystem::remove(tpd + ".cos", ec);
  }
  const auto apply = [&](const char* what, int r) {
    const bool ok = r == 0 || r == 1;
    if (ok) {
      resultText = ResultText(what, r);
    } else {
      resultText += ResultText(what, r);
      result = r;
    }
    // A cancel only replaces a 0. For example, a cancelled cam upload sets 1, and a CANopen upload
    // that then succeeds replaces the text but leaves the result at 1; a failure with -1 would
    // overwrite it.
    if (r == 1 && result == 0) result = 1;
    if (settings_.ShowResultAfterDownload || !ok) {
      notice_.Notice(resultText,
                     ok ? zeldra::NoticeSeverity::Information : zeldra::NoticeSeverity::Error);
    }
  };
  // Starting at 0 lets the CANopen upload run when the cam data switch is off; a failed cam upload
  // skips it, a cancelled one does not.
  int cam = 0;
  if (settings_.EnableTarvoM6KbinUpdownload) {
    cam = CamTransfer(tpx, tpd, false).result;
    apply("Cam Data Upload", cam);
  }
  if ((cam == 0 || cam == 1) && HasCanOpen() && settings_.EnableTarvoM6CosUpdownload) {
    apply("CANopen Config Upload", CanOpenTransfer(tpx, tpd, false).result);
  }
}

// The file name is used as given, and the call goes straight to Run without the login and file
// checks of CamTransfer.
CompactTransfer CCompactDriveSteps::ListCamDownload(const std::string& tpx,
                                                    const std::string& kbinFile) {
  return Run(tpx, kbinFile, true, true, false);
}

CompactTransfer CCompactDriveSteps::ListCanOpenDownload(const std::string& tpx,
                                                        const std::string& cosFile) {
  return Run(tpx, cosFile, false, true, false);
}

}  // namespace transfer::mcp
