#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zeldra/channel/pcos.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/zeldra_export.h"

class CUpDownTestAccess;
namespace zeldra::updown {
class Steps;
class DownloadRun;
}  // namespace zeldra::updown

// Option bits of the transfer operations.
enum : unsigned long {
  UPDOWN_OPT_LOAD_DEFAULTS = 0x4,       // download: load the drive's defaults first
  UPDOWN_OPT_DOWNLOAD_ONLY = 0x10,      // upload: only parameters marked for download
  UPDOWN_OPT_RETAIN_ONLY = 0x20,        // upload: ... that are also retained
  UPDOWN_OPT_ACTIVE_DATA_SETS = 0x100,  // upload: only active data sets; download: keep data sets
  UPDOWN_OPT_ACCEPT_FILE_VERSION = 0x200,   // download: TPD table version may differ
  UPDOWN_OPT_NO_DEFAULTS_FILE = 0x400,      // with 0x200: no defaults for that difference
  UPDOWN_OPT_ACCEPT_DRIVE_VERSION = 0x800,  // drive table version may differ (compatible firmware)
  UPDOWN_OPT_NO_DEFAULTS_DRIVE = 0x1000,    // with 0x800: no defaults for that difference
};

// Result codes of the operations (which code means what depends on the operation; see
// CUpDown::ResultText).
enum UpDownResult : int {
  UPDOWN_OK = 0,
  UPDOWN_ABORTED = 1,
  UPDOWN_TPX_UNREADABLE = -1,
  UPDOWN_TPD_FAILED = -2,  // upload: file not created/written; download: file unreadable
  UPDOWN_TPD_CONTROLLER_TYPE = -3,
  UPDOWN_TPD_VERSION = -5,
  UPDOWN_CONTROLLER_TYPE = -6,
  UPDOWN_TABLE_VERSION = -7,
  UPDOWN_DEFAULTS_FAILED = -8,
  UPDOWN_KEY_UNDEFINED = 10,
  UPDOWN_WRITE_FAILED = 11,
  UPDOWN_REGISTER_FAILED = 12,
  UPDOWN_READ_FAILED = 13,
  UPDOWN_STATE_REFUSES = 14,
  UPDOWN_DATA_SETS_FAILED = 15,
  // download: every other value written, but keys the file holds could not be written (no
  // unlock value or write-enable word, or its write failed); see CUpDown::SkippedKeys
  UPDOWN_KEYS_SKIPPED = 16,
  UPDOWN_START_TIMEOUT = -25,
  UPDOWN_DRIVE_FAILED = -26,
  UPDOWN_DONE_TIMEOUT = -27,
};

// Results of TesteTarvoDrive.
enum DriveIdResult : int {
  DRIVE_ID_OK = 0,
  DRIVE_ID_PLC_ERRORS = -1,
  DRIVE_ID_REGISTER_FAILED = -2,
  DRIVE_ID_READ_FAILED = -3,
  DRIVE_ID_POWER_UNIT_FAILED = -4,
  DRIVE_ID_NO_DRIVE = -5,
};

// Results of the keyed parameter access.
enum KeyAccessResult : int {
  KEY_READ_UNKNOWN = 10,
  KEY_READ_NO_DESTINATION = 11,
  KEY_READ_REGISTER_FAILED = 12,
  KEY_READ_FAILED = 13,
  KEY_WRITE_UNKNOWN = 100,
  KEY_WRITE_NOT_WRITABLE = 101,
};

// Results of ReadResetPwtSysError besides 0, 1, -1, -6, -7.
enum PwtResult : int {
  PWT_KEYS_UNDEFINED = -2,
  PWT_REGISTER_FAILED = -3,
  PWT_READ_FAILED = -4,
};

// Moves parameter sets between a drive controller behind a PLC and TPD files, and hands the
// drive its commands (EEPROM save, defaults, data sets, unlink, access-error acknowledgement).
// Holds no connection: every operation gets the connected channel. All waits go through the
// channel's clock. Not thread-safe; one operation at a time per object.
class ZELDRA_EXPORT CUpDown {
 public:
  // Progress of an operation, implemented by the caller. StepProgress returns false to stop
  // the operation (result 1). Positions are a running step count modulo 32.
  class ZELDRA_EXPORT CUpDownProgressCallback {
   public:
    virtual ~CUpDownProgressCallback() = default;
    virtual void BeginProgress(int steps) = 0;
    virtual bool StepProgress(int position, const char* text) = 0;
    virtual void EndProgress() = 0;
  };

  // Operations a result code belongs to (for ResultText).
  enum class Operation { Identify, Upload, Download, Eeprom, Defaults, Unlink, AccessError };

  // The text of a result code of an operation.
  static const char* ResultText(Operation operation, int code);

  std::string comment;               // comment lines at the top of an uploaded TPD file
  int32_t resetCommandTimeout = 5;   // s, 5..600
  int32_t dataSetStartTimeout = 5;   // s, 5..600
  int32_t dataSetDoneTimeout = 60;   // s, 30..600
  int32_t eepromStartTimeout = 5;    // s, 5..600
  int32_t eepromDoneTimeout = 90;    // s, 10..600
  int32_t defaultsStartTimeout = 5;  // s, 5..600
  int32_t defaultsDoneTimeout = 60;  // s, 10..600

  CUpDown() = default;

  // The caller keeps the callback alive while operations run; nullptr switches reports off.
  void SetProgressCallback(CUpDownProgressCallback* callback) { progress_ = callback; }

  // The 4-byte word that unlocks keys 166 to 169 of controller type 2000 through key 165.
  // Unset: the download passes those keys over, says so (zeldra::Notice) and ends with
  // UPDOWN_KEYS_SKIPPED. Never logged.
  void SetWriteEnableWord(uint32_t word) { writeEnableWord_ = word; }
  void ClearWriteEnableWord() { writeEnableWord_.reset(); }
  // The 4-byte value written to key 706 before its own value (controller types 1, 2, 3,
  // 3000). Unset: the download passes key 706 over, says so (zeldra::Notice) and ends with
  // UPDOWN_KEYS_SKIPPED. Never logged.
  void SetUnlockValue(uint32_t value) { unlockValue_ = value; }
  void ClearUnlockValue() { unlockValue_.reset(); }

  // What the last download could not write: the parameter whose write failed or the PLC
  // refused (result 11; number 0 when the failed write was none of the file's values), and
  // the keys of the file passed over for want of the unlock value or the write-enable word
  // (result UPDOWN_KEYS_SKIPPED), in file order without repeats.
  struct FailedWrite {
    unsigned number = 0;
    unsigned key = 0;
    int dataSet = -1;
  };
  const FailedWrite& LastFailedWrite() const { return failedWrite_; }
  const std::vector<unsigned>& SkippedKeys() const { return skippedKeys_; }
  // A line naming them for the result text ("" when the download wrote all it should).
  std::string DownloadFailureText() const;

  // Identifies the drive behind the PLC: 0, or DRIVE_ID_* on failure. The five words are
  // written only after they were read; the power unit text after it was read.
  static int TesteTarvoDrive(CPcos& channel, uint16_t& controllerType, uint16_t& firmwareType,
                             uint16_t& firmwareId, uint16_t& firmwareVersion,
                             uint16_t& tableVersion, std::string& powerUnit);

  // Reads the drive's parameters into a TPD file. The file is written beside the target and
  // replaces it only when the upload succeeds (result 0); otherwise an old file stays as it was.
  int ParameterUpload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                      unsigned long options);
  // Writes the values of a TPD file into the drive.
  int ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                        unsigned long options);
  int ParameterToEeprom(CPcos& channel, const char* tpxPath, unsigned long options);
  int DefaultAllParameters(CPcos& channel, const char* tpxPath, unsigned long options);
  int UnLinkParameters(CPcos& channel, const char* tpxPath, unsigned long options);
  // Reads the parameter-access error (key 171) and the refused parameter (key 589), and
  // acknowledges a pending error (then result 1).
  int ReadResetPwtSysError(CPcos& channel, const char* tpxPath, uint32_t& errorWord,
                           uint32_t& parameterNumber, unsigned long options);

 private:
  friend class ::CUpDownTestAccess;
  friend class zeldra::updown::DownloadRun;

  int _ParameterUpload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                       unsigned long options);
  int _ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                         unsigned long options);
  int _ParameterToEeprom(CPcos& channel, const char* tpxPath, unsigned long options);
  int _DefaultAllParameters(CPcos& channel, zeldra::CDriveParaDef& def,
                            zeldra::updown::Steps& steps);
  int _LCDatenSatzAnlegenLoeschen(CPcos& channel, zeldra::CDriveParaDef& def, unsigned dataSet,
                                  int remove);
  int _readResetPwtSysError(CPcos& channel, zeldra::CDriveParaDef& def, int mode);
  int _ReadParameterByKey(CPcos& channel, zeldra::CDriveParaDef& def, unsigned key, int dataSet,
                          unsigned long* value);
  int _WriteParameterByKey(CPcos& channel, zeldra::CDriveParaDef& def, unsigned key, int dataSet,
                           unsigned long value);

  CUpDownProgressCallback* progress_ = nullptr;
  std::optional<uint32_t> writeEnableWord_;
  std::optional<uint32_t> unlockValue_;
  FailedWrite failedWrite_;
  std::vector<unsigned> skippedKeys_;
};
