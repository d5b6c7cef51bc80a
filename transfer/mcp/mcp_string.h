#pragma once

// Access to the MCP of a compact drive (controller type 3000): command handshake on a few PLC
// memory words of the drive, memory image, cam data and CANopen settings transfers.
//
// One CMcpString serves one transfer, on the user-interface thread. It does not own the channel,
// the progress callback or the token. Waits sleep on the channel's clock; between steps and
// polls the injected pump keeps the owner alive (false = the user asked to stop).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/common/channel_token.h"
#include "transfer/common/file_writer.h"
#include "transfer/mcp/mcp_files.h"
#include "zeldra/channel/pcos.h"

namespace transfer::mcp {

// Job codes of RunMcpJob.
enum McpJob : int {
  MCP_JOB_IMAGE_UPLOAD = 10,
  MCP_JOB_IMAGE_DOWNLOAD = 14,
  MCP_JOB_READ_OPTIONS = 15,
  MCP_JOB_CAM_UPLOAD = 33,
  MCP_JOB_CAM_DOWNLOAD = 34,
};

// Results of the jobs and transfers (job-specific meanings at each job).
enum McpResult : int {
  MCP_OK = 0,
  MCP_CANCELLED = 1,
  MCP_BLOCK_FAILED = 2,
  MCP_NO_FILE = -1,  // definition or data file missing or unreadable
  MCP_NOT_CONNECTED = -6,
  MCP_REGISTER_7 = -7,
  MCP_REGISTER_8 = -8,
  MCP_NO_REPLY_9 = -9,
  MCP_REGISTER_10 = -10,
  MCP_NO_REPLY_11 = -11,
  MCP_CAM_LOCKED_12 = -12,  // also: upload file cannot be created
  MCP_REGISTER_13 = -13,
  MCP_NO_REPLY_14 = -14,
  MCP_REGISTER_15 = -15,
  MCP_NO_REPLY_16 = -16,
  MCP_BAD_CAM_SIZE = -17,
  MCP_RECORD_STATUS = -45,
  // An upload that runs past what the data can be: more image requests than the largest
  // memory image needs, or a cam request that brought no entry.
  MCP_ENDLESS_UPLOAD = -46,
  MCP_CAM_POINTS = -2,  // cam download: not 512 points
};

// Results of the drive save command.
enum McpSaveResult : int {
  MCP_SAVE_OK = 0,
  MCP_SAVE_WRITE_FAILED = -2,
  MCP_SAVE_REGISTER_FAILED = -3,
  MCP_SAVE_BUSY = -4,
  MCP_SAVE_READ_FAILED = -5,
};

// A short English reason for a job or transfer result (for logs and the command line).
const char* McpResultText(int result);

// A bar and a label the built-in progress callback drives (a window's, a status line's).
class IMcpProgressView {
 public:
  virtual ~IMcpProgressView() = default;
  virtual void SetRange(int upper) = 0;  // the bar runs 0..upper
  virtual void SetPosition(int position) = 0;
  virtual void SetText(const std::string& text) = 0;
};

class CMcpString {
 public:
  class CMcpProgressCallback {
   public:
    virtual ~CMcpProgressCallback() = default;
    virtual void BeginProgress(int steps) = 0;
    virtual bool StepProgress(int position, const char* text) = 0;
    virtual void EndProgress() = 0;
    virtual void ShowStatus(bool connected, int value1, int value2) = 0;
    virtual void SetErrorText(const std::string& text) = 0;
  };

  // The built-in callback: a bar that wraps at its range, a label, a cancel flag it reads and
  // an error text it writes.
  class CMcpInternalProgressCallback : public CMcpProgressCallback {
   public:
    void Bind(IMcpProgressView* view, bool* cancel, std::string* errorText) {
      view_ = view;
      cancel_ = cancel;
      errorText_ = errorText;
    }
    void BeginProgress(int steps) override;
    bool StepProgress(int position, const char* text) override;
    void EndProgress() override {}
    void ShowStatus(bool, int, int) override {}
    void SetErrorText(const std::string& text) override {
      if (errorText_ != nullptr) *errorText_ = text;
    }
    bool Aborted() const { return aborted_; }
    bool* CancelFlag() const { return cancel_; }

   private:
    IMcpProgressView* view_ = nullptr;
    bool* cancel_ = nullptr;
    std::string* errorText_ = nullptr;
    bool aborted_ = false;
    int range_ = 10;
    int position_ = 0;
  };

  explicit CMcpString(transfer::CChannelToken& token);

  // Set before a job runs.
  void SetDefinitionFile(const std::string& path) { definitionFile_ = path; }
  void SetDataFile(const std::string& path) { dataFile_ = path; }
  void SetChannel(CPcos* channel) { channel_ = channel; }
  void SetProgressCallback(CMcpProgressCallback* progress) { progress_ = progress; }
  void SetSaveAfterDownload(bool save) { saveAfterDownload_ = save; }
  // Runs at every step and poll; false sets the cancel flag.
  void SetEventPump(std::function<bool()> pump) { pump_ = std::move(pump); }
  // The clock of the 20 and 500 ms waits; the channel's clock when not set.
  void SetClock(zeldra::IClock* clock) { clock_ = clock; }
  // The identification written into CANopen images (the connection's last drive).
  void SetDriveIdent(const DriveIdent& ident) { ident_ = ident; }
  // The folder of the temporary image ("./" when empty), with a trailing separator.
  void SetTempFolder(const std::string& folder) { tempFolder_ = folder; }
  // The caller holds the channel token for a longer operation that includes this one.
  void SetCallerHoldsToken(bool holds) { callerHoldsToken_ = holds; }

  CMcpInternalProgressCallback& InternalProgress() { return internal_; }
  const std::string& DataFile() const { return dataFile_; }
  uint32_t Options() const { return options_; }
  const std::string& LastErrorText() const { return errorText_; }

  int RunMcpJob(int job);
  int TransferCamData(const std::string& file, bool download, bool save);
  int TransferCanOpenSettings(const std::string& file, bool download, bool save);
  // The drive save command (key 74 := 29 once key 75 bit 0 is clear).
  int DriveSave();

  // The temporary image file of a settings file in `folder`.
  static std::string TempImageName(const std::string& cosFile, const std::string& folder);

 private:
  // Letters A..K of the variable set.
  struct Vars {
    uint32_t a, b, c, d, e, f, g, h, i, j, k;
    uint32_t t[24];
  };
  struct Read {
    uint32_t address;
    unsigned size;
  };

  // Token, preparation, the job dispatch.
  int Guarded(const std::function<int()>& body);
  int Prepare();
  int RunJobBody(int job);

  // Steps, pump, progress.
  bool Step(const char* text);
  bool StepF(const char* format, int a);
  bool StepF2(const char* format, int a, int b);
  void Pump();
  void ShowStatus(uint32_t e, uint32_t f);
  void Error(const std::string& text);
  void Sleep20();
  zeldra::IClock& Clock() { return clock_ != nullptr ? *clock_ : channel_->Clock(); }
  void Advance();  // the life counter

  // Variable access.
  // Whether a channel write of `result` arrived: done and not refused by the PLC.
  bool Accepted(int result) const;
  bool Write(uint32_t address, uint32_t value, unsigned size);
  bool Command(uint32_t code) { return Write(vars_.c, code, 2); }
  bool Register(const std::vector<Read>& list);
  bool Fetch(std::vector<uint32_t>& values);
  bool LoggedIn() const { return channel_ != nullptr && channel_->IsLoggedIn(); }

  // Polls the registered list (values in last_) up to `polls` times until `done` holds.
  // `step` (may be empty) runs first in every poll with the poll number and answers false to
  // cancel; `show` calls ShowStatus with E and F (list places 2 and 3) after each read; `life`
  // advances the life counter after each unsuccessful poll.
  enum class PollEnd { kReached, kTimedOut, kReadFailed, kCancelled };
  PollEnd Poll(int polls, const std::function<bool(int)>& step, bool show, bool life,
               const std::function<bool()>& done, bool stepAfterRead = false);

  // The upload of the drive's data by requests (command 3) of up to `blocks` block strings
  // each, the image's and the cam's. `before` runs ahead of every request with its number
  // (MCP_OK goes on); the request is announced with `request` and waited for until the drive
  // answers 0x1003 with the count left (`show`: the status shown meanwhile); its blocks are read
  // (command 17), announced with `block` and handed to `take` in order, which ends the upload
  // with a value or goes on with none. A block that cannot be read or is empty ends with
  // MCP_BLOCK_FAILED (`boxes`: told in a box); the request with nothing left ends with MCP_OK.
  struct BlockUpload {
    const char* request = nullptr;
    const char* block = nullptr;
    int blocks = 0;
    bool show = false;
    bool boxes = false;
    std::function<int(int request)> before;
    std::function<std::optional<int>(const std::string& text)> take;
  };
  int UploadBlocks(const std::vector<Read>& list, const BlockUpload& upload);

  // Jobs.
  int ReadOptions();
  int ImageUpload();
  int ImageUploadRequests(transfer::CReplacingFile& file, bool binary);
  int ImageDownload();
  int ImageDownloadFinish(const std::vector<Read>& list, bool blockFailed);
  int WaitImageState(const char* format, std::size_t second, int polls, bool life);
  int CamUpload();
  int CamUploadRequests(const std::vector<Read>& list, std::vector<uint32_t>& points,
                        uint32_t& largest, uint32_t& smallest);
  int CamDownload();
  int CamDownloadBlocks(const std::vector<Read>& list, const std::vector<uint32_t>& entries);
  // Registers `list` and waits for D = `state` (a failed read ends the wait as reached).
  int CamWaitState(const std::vector<Read>& list, const char* text, uint32_t state,
                   int registerFail, int timeout);

  transfer::CChannelToken& token_;
  bool holding_ = false;
  bool callerHoldsToken_ = false;
  std::string definitionFile_;
  std::string dataFile_;
  CPcos* channel_ = nullptr;
  zeldra::IClock* clock_ = nullptr;
  bool saveAfterDownload_ = true;
  CMcpProgressCallback* progress_ = nullptr;
  int stepCounter_ = 0;
  CMcpInternalProgressCallback internal_;
  std::function<bool()> pump_;
  bool pumpCancelled_ = false;
  DriveIdent ident_;
  std::string tempFolder_;
  std::string errorText_;
  Vars vars_{};
  int listHandle_ = 0;
  std::vector<uint32_t> last_;
  int life_ = 0;
  uint32_t options_ = 0;
};

}  // namespace transfer::mcp
