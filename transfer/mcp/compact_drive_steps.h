#pragma once

// The compact drive's part in the drive parameter page's jobs and in the transfer-list run:
// the cam data and CANopen settings transfers at their fixed places, with their gates, result
// texts and message-box rule. The page and the list only call these.

#include <functional>
#include <optional>
#include <string>

#include "transfer/common/channel_token.h"
#include "transfer/mcp/mcp_string.h"
#include "transfer/settings/global_settings.h"
#include "zeldra/clock.h"
#include "zeldra/notice.h"

namespace transfer::mcp {

// What the connection found about the drive (plain values of the connection record).
struct CompactDriveInfo {
  bool drivePresent = false;
  DriveIdent ident;  // controller type, software type, identifier, version, table version
};

inline constexpr uint16_t kCompactControllerType = 3000;
inline constexpr uint16_t kCanOpenSoftwareId = 1363;
inline constexpr int kCosFileMissing = 100;  // CANopen download without its ".cos" file

// One transfer as the progress window runs it: the result and the window's result string.
struct CompactTransfer {
  int result = 0;
  std::string text;
};

class ICompactDriveSteps {
 public:
  virtual ~ICompactDriveSteps() = default;

  // The progress window's two operations (captions " Cam Data Download " and so on): the file
  // is the TPD file name with ".kbin" / ".cos" appended; 1 when the user aborted.
  virtual CompactTransfer CamTransfer(const std::string& tpx, const std::string& tpd,
                                      bool download) = 0;
  virtual CompactTransfer CanOpenTransfer(const std::string& tpx, const std::string& tpd,
                                          bool download) = 0;

  // Download job, step 1 (before the parameters): the cam data download when the gates let it
  // run; its text is shown by the message-box rule. nullopt when it did not run.
  virtual std::optional<int> CamDataBeforeDownload(const std::string& tpx,
                                                   const std::string& tpd) = 0;
  // Download job, step 5 (after a parameter download with result 0): the CANopen settings
  // download; updates the job's result text. A missing ".cos" file (100) counts as 0. False
  // when the job ends here, before the EEPROM save (`result` then holds the transfer's result).
  virtual bool CanOpenAfterDownload(const std::string& tpx, const std::string& tpd, int& result,
                                    std::string& resultText) = 0;
  // Upload job, after ParameterUpload returned `result` (0 or 1): the cam data and CANopen
  // settings uploads, each shown by the message-box rule. They update the job's result text,
  // and its result: a failed one (neither 0 nor 1) becomes the job's result, a cancel makes
  // it 1. After a new TPD file (0), a ".kbin" or ".cos" of an earlier upload beside it is
  // removed first, so that only what this upload wrote stands beside it.
  virtual void AfterUpload(const std::string& tpx, const std::string& tpd, int& result,
                           std::string& resultText) = 0;

  // Transfer list: downloads only, without the save; result and error text.
  virtual CompactTransfer ListCamDownload(const std::string& tpx, const std::string& kbinFile) = 0;
  virtual CompactTransfer ListCanOpenDownload(const std::string& tpx,
                                              const std::string& cosFile) = 0;
};

// The steps on CMcpString.
class CCompactDriveSteps : public ICompactDriveSteps {
 public:
  // `pump` runs at every step and poll (false = stop). `notice` shows the result boxes.
  CCompactDriveSteps(CPcos& channel, CGlobalSettings& settings, zeldra::INoticeSink& notice,
                     zeldra::IClock& clock, std::function<bool()> pump,
                     transfer::CChannelToken& token, const CompactDriveInfo& drive);

  // The bar, label and cancel flag of the window or status line (the cancel flag is read,
  // never cleared). The error text of the last transfer goes to `errorText` when set.
  void Bind(IMcpProgressView* view, bool* cancel) {
    view_ = view;
    cancel_ = cancel;
  }
  // Called as each transfer starts (cam data or CANopen settings, download or upload), before
  // its first step: the progress window shows the transfer's caption.
  void OnTransferStart(std::function<void(bool cam, bool download)> fn) {
    onTransferStart_ = std::move(fn);
  }
  // The caller holds the channel token for its whole job.
  void SetCallerHoldsToken(bool holds) { callerHoldsToken_ = holds; }
  // The folder of the temporary CANopen image; by default the rule of the report files.
  void SetTempFolder(const std::string& folder) { tempFolder_ = folder; }

  CompactTransfer CamTransfer(const std::string& tpx, const std::string& tpd,
                              bool download) override;
  CompactTransfer CanOpenTransfer(const std::string& tpx, const std::string& tpd,
                                  bool download) override;
  std::optional<int> CamDataBeforeDownload(const std::string& tpx, const std::string& tpd) override;
  bool CanOpenAfterDownload(const std::string& tpx, const std::string& tpd, int& result,
                            std::string& resultText) override;
  void AfterUpload(const std::string& tpx, const std::string& tpd, int& result,
                   std::string& resultText) override;
  CompactTransfer ListCamDownload(const std::string& tpx, const std::string& kbinFile) override;
  CompactTransfer ListCanOpenDownload(const std::string& tpx, const std::string& cosFile) override;

  // "<what> result = %i\n", or "<what> ok." for 0 and "<what> canceled." for 1.
  static std::string ResultText(const char* what, int result);

 private:
  bool IsCompact() const;
  bool HasCanOpen() const;
  // Runs one transfer with a fresh CMcpString bound to the view and cancel flag.
  CompactTransfer Run(const std::string& tpx, const std::string& file, bool cam, bool download,
                      bool save);

  CPcos& channel_;
  CGlobalSettings& settings_;
  zeldra::INoticeSink& notice_;
  zeldra::IClock& clock_;
  std::function<bool()> pump_;
  transfer::CChannelToken& token_;
  CompactDriveInfo drive_;
  IMcpProgressView* view_ = nullptr;
  bool* cancel_ = nullptr;
  bool ownCancel_ = false;
  bool callerHoldsToken_ = false;
  std::optional<std::string> tempFolder_;
  std::function<void(bool cam, bool download)> onTransferStart_;
};

// The temporary folder of the CANopen image: the private temporary folder when a probe file
// "Tarvo.tpd" can be created in it (and is removed again), else "./".
std::string CompactTempFolder(const SettingsEnvironment& env);

}  // namespace transfer::mcp
