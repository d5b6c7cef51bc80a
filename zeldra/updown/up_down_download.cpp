// The parameter download: TPD file -> drive.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "zeldra/channel/frame_trace.h"
#include "zeldra/notice.h"
#include "zeldra/params/drive_parameter_value_list.h"
#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

namespace zeldra::updown {

namespace {

constexpr int kDefaultsSettleMs = 100;
constexpr int kDataSetChecks = 10;
constexpr int kDataSetCheckMs = 50;
constexpr int kActivationFailedMs = 1000;
constexpr uint32_t kDownloadBlockedBit = 0x4;  // key 87
constexpr uint32_t kType2000LockedBit = 0x1;   // key 4
constexpr uint32_t kP2087HeldBit = 0x1;
constexpr uint32_t kP0093HeldBit = 0x10;
constexpr uint32_t kRangeOpenHigh = 0xFFFFFFFF;
constexpr int kLastDataSetValue = 254;

// The warning after a download that activated autotuning values (UTF-8).
const char kAutotuningWarning[] =
    "Attention !!\r\nDownload wrote autotuning values for Motor resistance, inductance and/or "
    "power circuit delay and activated them for Motor control!\r\nYou MUST check the "
    "correctness of this values for the plugged Motor !! Otherwise uncontrolled movements of "
    "the Motor may occur ! \r\nPlease refer to P1320, P0850 description in the drive manual. "
    "You may activate Autotuning mode, so corecct values will be determined!\r\n\nAchtung "
    "!!\r\nWährend des Datensatzdownloads wurden für die Autotuning-Werte Widerstand, "
    "Induktivität und/oder Totzeit Daten aus dem Datensatz übertragen. Diese Daten wurden zur "
    "Verwendung aktiviert!\r\nSie MÜSSEN prüfen, ob diese Daten für den angeschlossenen Motor "
    "korrekt sind!! Anderenfalls kann der Antrieb beim Starten unkontrollierte Bewegungen "
    "ausführen! \r\nSollten Sie sich nicht sicher sein, ob die Werte stimmig sind, so können "
    "Sie eine Selbstoptimierung des Antriebs durchführen, wobei die Werte ordnungsgemäß "
    "ermittelt werden!\r\nDetaillierte Hinweise erhalten Sie im Tarvo-Parameter-Handbuch "
    "(P1320, P0850).";

// Keys the download never writes from the file.
constexpr unsigned kNeverFromFile[] = {
    key::kCommandWord, key::kDriveStatus, 179, key::kActiveDataSet, key::kDataSetMask, 639,
};

// The special group, in the order it is written after the inactive values and before the
// target data set is activated: keys `first` to `last`, without data set or (inTarget) in the
// target data set. All but keys 359 and 360 are also kept out of those inactive values.
struct SpecialRun {
  unsigned first;
  unsigned last;
  bool inTarget;
  bool notWhileInactive;
};
constexpr SpecialRun kSpecialGroup[] = {
    {556, 556, false, true},  {332, 339, false, true}, {923, 930, false, true},
    {380, 380, true, true},   {385, 385, true, true},  {390, 390, true, true},
    {395, 395, true, true},   {428, 428, true, true},  {435, 435, true, true},
    {359, 360, false, false},
};

// The per-data-set range the download opens before the values are written.
constexpr unsigned kRangeKeys[] = {key::kRangeLow, key::kRangeHigh, key::kRangeSelector};

bool NeverFromFile(unsigned k) {
  return std::find(std::begin(kNeverFromFile), std::end(kNeverFromFile), k) !=
         std::end(kNeverFromFile);
}

// Keys the inactive target data set does not get before it is activated.
bool NotBeforeActivation(unsigned k) {
  const bool special =
      std::any_of(std::begin(kSpecialGroup), std::end(kSpecialGroup), [k](const SpecialRun& run) {
        return run.notWhileInactive && k >= run.first && k <= run.last;
      });
  return NeverFromFile(k) || special ||
         std::find(std::begin(kRangeKeys), std::end(kRangeKeys), k) != std::end(kRangeKeys);
}

bool ScanInt(const std::string& text, int& value) {
  return std::sscanf(text.c_str(), "%i", &value) == 1;
}

// A numeric value of the file (integer forms).
bool FileNumber(const CDriveParameterValueList& list, unsigned k, int dataSet, uint32_t& value) {
  CDriveParameterValue v;
  if (!list.FindParameterValueByKey(v, k, dataSet, 0)) return false;
  unsigned long parsed = 0;
  if (!v.GetParameterValue(parsed)) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool HasValue(const CDriveParameterValueList& list, unsigned k, int dataSet) {
  CDriveParameterValue v;
  return list.FindParameterValueByKey(v, k, dataSet, 0) != 0;
}

uint16_t Bit(int dataSet) {
  return dataSet >= 1 && dataSet <= 8 ? static_cast<uint16_t>(1u << (dataSet - 1)) : uint16_t{0};
}

// The element offset of a file value, or false when the index lies outside the definition or
// the element outside the drive's image.
bool ElementOffset(const CDriveParameter& p, unsigned index, uint32_t& offset) {
  if (p.IsArrayParameter() ? index >= p.arrayLength : index > 0) return false;
  if (p.IsArrayParameter() && !ElementInImage(p, index)) return false;
  offset = OffsetOf(p) + p.GetDataTypeSize() * index;
  return true;
}

bool DownloadMarked(const CDriveParaDef& def, const CDriveParameter& p) {
  return (p.flags & FLAG_WRITABLE) != 0 && (!def.downloadFlagUsed || (p.flags & FLAG_DOWNLOAD));
}

int MbOffset(const CDriveParameter& p) { return static_cast<int>(OffsetOf(p)); }

void Sleep(CPcos& channel, int ms) { channel.Clock().SleepFor(std::chrono::milliseconds(ms)); }

}  // namespace

// One run of the download: the two files, the drive's data sets as last read, and the writes
// held back for the end. Each phase returns 0 to go on, else the download's result.
class DownloadRun {
 public:
  DownloadRun(CUpDown& updown, CPcos& channel, unsigned long options)
      : updown_(updown), channel_(channel), options_(options), steps_(updown.progress_) {}

  int Run(const char* tpxPath, const char* tpdPath);

 private:
  // A value written after all others, at `offset` of `p`.
  struct EndWrite {
    const char* label;
    bool due = false;
    CDriveParameter p = {};
    uint32_t offset = 0;
    uint32_t value = 0;
  };

  // A write of `p` that failed: remembered for the result text; UPDOWN_WRITE_FAILED.
  int Failed(const CDriveParameter& p, int dataSet);
  // A key of the file passed over for want of its unlock or write-enable word.
  void Skipped(unsigned k);
  int ReadFiles(const char* tpxPath, const char* tpdPath, bool& loadDefaults);
  int CheckDriveAndDefaults(bool loadDefaults);
  int Type2000Path();
  int ReadStatus();
  int CreateDataSets();
  int WriteBeforeActivation();
  int WriteSpecialGroup();
  int ActivateTarget();
  int OpenRanges();
  int HoldP2087();
  int HoldP0093();
  int WriteHeld(const char* label, const CDriveParameter& p, uint32_t value, bool& written);
  int WriteValues();
  int WriteValue(const CDriveParameter& p, uint32_t offset, const std::string& text, int ds);
  bool Unlocked(const CDriveParameter& p);
  int EndWrites();
  int ConfirmAutotuning();
  int RemoveSurplusDataSets();

  CUpDown& updown_;
  CPcos& channel_;
  const unsigned long options_;
  Steps steps_;
  CDriveParaDef def_;
  CDriveParameterValueList list_;
  unsigned total_ = 0;  // values written

  KeyList status_;         // keys 86, 87, 510, 554
  int active_ = 0;         // the active data set
  uint16_t existing_ = 0;  // the data sets in the drive
  uint16_t wanted_ = 0;    // the data sets to download
  int target_ = 0;         // the data set to be active afterwards

  EndWrite lastP2053_{"P2053"};
  EndWrite heldP0093_{"P0093"};
  EndWrite heldP2087_{"P2087"};
};

int DownloadRun::Failed(const CDriveParameter& p, int dataSet) {
  updown_.failedWrite_ = CUpDown::FailedWrite{p.number, p.key, dataSet};
  return UPDOWN_WRITE_FAILED;
}

void DownloadRun::Skipped(unsigned k) {
  std::vector<unsigned>& keys = updown_.skippedKeys_;
  if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
}

int DownloadRun::Run(const char* tpxPath, const char* tpdPath) {
  updown_.failedWrite_ = {};
  updown_.skippedKeys_.clear();
  bool loadDefaults = false;
  if (const int r = ReadFiles(tpxPath, tpdPath, loadDefaults); r != UPDOWN_OK) return r;
  if (const int r = CheckDriveAndDefaults(loadDefaults); r != UPDOWN_OK) return r;
  if (def_.controllerType == kControllerType2000) return Type2000Path();

  if (!steps_.Report("read device status")) return UPDOWN_ABORTED;
  if (!status_.Add(def_, key::kDriveStatus, -1) || !status_.Add(def_, key::kLockStatus, -1) ||
      !status_.Add(def_, key::kActiveDataSet, -1) || !status_.Add(def_, key::kDataSetMask, -1)) {
    return UPDOWN_KEY_UNDEFINED;
  }
  if (const int r = ReadStatus(); r != UPDOWN_OK) return r;
  if (status_.Value(1) & kDownloadBlockedBit) return UPDOWN_STATE_REFUSES;

  for (int (DownloadRun::*phase)() :
       {&DownloadRun::CreateDataSets, &DownloadRun::WriteBeforeActivation,
        &DownloadRun::WriteSpecialGroup, &DownloadRun::ActivateTarget, &DownloadRun::ReadStatus,
        &DownloadRun::OpenRanges, &DownloadRun::HoldP2087, &DownloadRun::HoldP0093,
        &DownloadRun::WriteValues, &DownloadRun::EndWrites, &DownloadRun::ConfirmAutotuning,
        &DownloadRun::RemoveSurplusDataSets}) {
    if (const int r = (this->*phase)(); r != UPDOWN_OK) return r;
  }
  return updown_.skippedKeys_.empty() ? UPDOWN_OK : UPDOWN_KEYS_SKIPPED;
}

// Both files, and the data file against the definition file.
int DownloadRun::ReadFiles(const char* tpxPath, const char* tpdPath, bool& loadDefaults) {
  if (!steps_.Report("read TPX file")) return UPDOWN_ABORTED;
  if (tpxPath == nullptr || !def_.ReadDefFile(tpxPath)) return UPDOWN_TPX_UNREADABLE;
  if (!steps_.Report("read TPD file")) return UPDOWN_ABORTED;
  if (tpdPath == nullptr || list_.FillFromTPD(tpdPath) != TPD_READ_OK) return UPDOWN_TPD_FAILED;

  if (!steps_.Report("compare TPX - TPD")) return UPDOWN_ABORTED;
  int fileType = 0;
  if (!ScanInt(list_.controllerTypeText, fileType) ||
      static_cast<uint32_t>(fileType) != def_.controllerType) {
    return UPDOWN_TPD_CONTROLLER_TYPE;
  }
  int fileVersion = 0;
  if (!ScanInt(list_.versionText, fileVersion) ||
      static_cast<uint32_t>(fileVersion) != def_.paramTableVersion) {
    if ((options_ & UPDOWN_OPT_ACCEPT_FILE_VERSION) == 0) return UPDOWN_TPD_VERSION;
    if ((options_ & UPDOWN_OPT_NO_DEFAULTS_FILE) == 0) loadDefaults = true;
  }
  return UPDOWN_OK;
}

// The drive against the definition file; then the defaults when asked or due.
int DownloadRun::CheckDriveAndDefaults(bool loadDefaults) {
  if (!steps_.Report("compare TPX - DEVICE")) return UPDOWN_ABORTED;
  DriveCheck drive;
  if (const int r = CheckDrive(channel_, def_, options_, drive); r != UPDOWN_OK) return r;
  if (drive.versionDiffers && (options_ & UPDOWN_OPT_NO_DEFAULTS_DRIVE) == 0) loadDefaults = true;
  if ((options_ & UPDOWN_OPT_LOAD_DEFAULTS) == 0 && !loadDefaults) return UPDOWN_OK;
  const int r = updown_._DefaultAllParameters(channel_, def_, steps_);
  if (r == UPDOWN_ABORTED) return UPDOWN_ABORTED;
  if (r != UPDOWN_OK) return UPDOWN_DEFAULTS_FAILED;
  Sleep(channel_, kDefaultsSettleMs);
  return UPDOWN_OK;
}

// Controller type 2000: the values without data set, keys 166 to 169 behind the write-enable
// word, then the load command and the write-enable word cleared.
int DownloadRun::Type2000Path() {
  if (!steps_.Report("read device status")) return UPDOWN_ABORTED;
  KeyList status;
  if (!status.Add(def_, key::kType2000Status, -1) ||
      !status.Add(def_, key::kType2000DownloadLock, -1)) {
    return UPDOWN_KEY_UNDEFINED;
  }
  if (status.Register(channel_) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  if (status.Read(channel_) != UPDOWN_OK) return UPDOWN_READ_FAILED;
  if (status.Value(1) & kType2000LockedBit) return UPDOWN_STATE_REFUSES;

  const std::optional<uint32_t>& enableWord = updown_.writeEnableWord_;
  CDriveParameter enable;
  const bool haveEnable = def_.GetParameterByKey(key::kType2000WriteEnable, -1, enable);
  bool wroteEnable = false;
  bool wroteFirstEnabled = false;
  bool toldNoEnableWord = false;
  POSITION pos = list_.GetStartPosition();
  CDriveParameterValue v;
  while (list_.GetNext(pos, v)) {
    const int ds = v.DataSet();
    const unsigned k = v.Key();
    if (ds >= 1 && ds <= kLastDataSetValue) continue;
    if (k == key::kType2000Status || k == key::kType2000NotFromFile) continue;
    CDriveParameter p;
    if (!def_.GetParameterByKey(k, ds, p)) continue;
    if (!DownloadMarked(def_, p) || (p.flags & FLAG_NO_DOWNLOAD)) continue;
    if (k >= key::kType2000FirstEnabled && k <= key::kType2000LastEnabled) {
      if (!enableWord && !toldNoEnableWord) {
        Notice("keys 166-169 not written: no write-enable word set", NoticeSeverity::Warning);
        toldNoEnableWord = true;
      }
      if (!enableWord || !haveEnable) {
        Skipped(k);
        continue;
      }
      const zeldra::trace::SecretWrites secret;
      if (WriteNumber(channel_, OffsetOf(enable), kCommandWordSize, *enableWord) != 0) {
        Skipped(k);
        continue;
      }
      wroteEnable = true;
    }
    if (!steps_.Report(
            Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), ds, total_))) {
      return UPDOWN_ABORTED;
    }
    if (p.IsIEC61131String()) continue;
    uint32_t offset = 0;
    uint32_t raw = 0;
    if (!ElementOffset(p, v.arrayIndex, offset) || !ParseValue(p, v.valueText, raw)) continue;
    if (WriteNumber(channel_, p, offset, raw) != 0) return Failed(p, ds);
    ++total_;
    if (k == key::kType2000FirstEnabled) wroteFirstEnabled = true;
  }
  CDriveParameter loadWord;
  if (wroteFirstEnabled && def_.GetParameterByKey(key::kType2000LoadAfterEnabled, -1, loadWord)) {
    WriteNumber(channel_, loadWord, OffsetOf(loadWord), kWordLoad);
  }
  if (wroteEnable) WriteNumber(channel_, OffsetOf(enable), kCommandWordSize, 0);
  return updown_.skippedKeys_.empty() ? UPDOWN_OK : UPDOWN_KEYS_SKIPPED;
}

// Registers and reads keys 86, 87, 510, 554: the active and the existing data sets.
int DownloadRun::ReadStatus() {
  if (status_.Register(channel_) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  if (status_.Read(channel_) != UPDOWN_OK) return UPDOWN_READ_FAILED;
  active_ = static_cast<int>(status_.Value(2));
  existing_ = static_cast<uint16_t>(status_.Value(3));
  return UPDOWN_OK;
}

// Works out the wanted and the target data sets, creates the wanted ones the drive lacks and
// checks that they exist.
int DownloadRun::CreateDataSets() {
  wanted_ = list_.dataSetMask & def_.dataSetMask;
  if (uint32_t fileSets = 0; FileNumber(list_, key::kDataSetMask, -1, fileSets)) {
    wanted_ &= static_cast<uint16_t>(fileSets);
  }
  target_ = active_;
  if (uint32_t fileActive = 0; FileNumber(list_, key::kActiveDataSet, -1, fileActive) &&
                               fileActive >= 1 && fileActive <= 8) {
    target_ = static_cast<int>(fileActive);
  }

  for (int n = 1; n <= 8; ++n) {
    if ((wanted_ & Bit(n)) == 0 || (existing_ & Bit(n)) != 0) continue;
    if (!steps_.Report(Format("create data set %u .", n))) return UPDOWN_ABORTED;
    const int r = updown_._LCDatenSatzAnlegenLoeschen(channel_, def_, static_cast<unsigned>(n), 0);
    if (r == UPDOWN_ABORTED) return UPDOWN_ABORTED;
    if (r != UPDOWN_OK) {
      if (!steps_.Report(Format("Error %i creating Data Set %u .", r, n))) return UPDOWN_ABORTED;
      return UPDOWN_DATA_SETS_FAILED;
    }
  }
  if (status_.Register(channel_) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  for (int left = kDataSetChecks;;) {
    if (status_.Read(channel_) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    existing_ = static_cast<uint16_t>(status_.Value(3));
    if ((wanted_ & ~existing_) == 0 || left == 0) break;
    --left;
    if (!steps_.Report(Format("DataSet = %x , noch %i Versuche.", existing_, left))) {
      return UPDOWN_ABORTED;
    }
    Sleep(channel_, kDataSetCheckMs);
  }
  if ((wanted_ & ~existing_) != 0) {
    if (!steps_.Report(Format("Error creating Data Set(s): %x <> %x.", wanted_, existing_))) {
      return UPDOWN_ABORTED;
    }
    return UPDOWN_DATA_SETS_FAILED;
  }
  if ((existing_ & Bit(target_)) == 0) target_ = active_;
  return UPDOWN_OK;
}

// An inactive target data set first gets its values marked for writing while inactive; then
// a parameter-access error they raised is acknowledged.
int DownloadRun::WriteBeforeActivation() {
  if (target_ == active_) return UPDOWN_OK;
  POSITION pos = list_.GetStartPosition();
  CDriveParameterValue v;
  while (list_.GetNext(pos, v)) {
    if (v.DataSet() != target_ || NotBeforeActivation(v.Key())) continue;
    CDriveParameter p;
    if (!def_.GetParameterByKey(v.Key(), target_, p) || p.IsIEC61131String()) continue;
    if ((p.flags & FLAG_WRITABLE) == 0 || (p.flags & FLAG_WRITE_INACTIVE) == 0) continue;
    uint32_t offset = 0;
    if (!ElementOffset(p, v.arrayIndex, offset)) continue;
    uint32_t raw = 0;
    if (!ParseValue(p, v.valueText, raw)) continue;
    if (!steps_.Report(
            Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), target_, total_))) {
      return UPDOWN_ABORTED;
    }
    if (WriteNumber(channel_, p, offset, raw) != 0) return Failed(p, target_);
    ++total_;
  }
  updown_._readResetPwtSysError(channel_, def_, 0);
  return UPDOWN_OK;
}

// The file's values of the special group; a key that is not writable is passed over.
int DownloadRun::WriteSpecialGroup() {
  for (const SpecialRun& run : kSpecialGroup) {
    const int ds = run.inTarget ? target_ : -1;
    for (unsigned k = run.first; k <= run.last; ++k) {
      uint32_t value = 0;
      if (!FileNumber(list_, k, ds, value)) continue;
      if (updown_._WriteParameterByKey(channel_, def_, k, ds, value) < 0) {
        CDriveParameter p;
        def_.GetParameterByKey(k, ds, p);
        return Failed(p, ds);
      }
    }
  }
  return UPDOWN_OK;
}

// Makes the target data set active; a failure is reported and the download goes on.
int DownloadRun::ActivateTarget() {
  if (target_ < 1 || target_ > 8 || (existing_ & Bit(target_)) == 0) return UPDOWN_OK;
  if (!steps_.Report(Format("set data set %i active", target_))) return UPDOWN_ABORTED;
  const int r = updown_._WriteParameterByKey(channel_, def_, key::kActiveDataSet, -1,
                                             static_cast<unsigned long>(target_));
  if (r != 0) {
    if (!steps_.Report(Format("set data set %i active: failed %i", target_, r))) {
      return UPDOWN_ABORTED;
    }
    Sleep(channel_, kActivationFailedMs);
  }
  return UPDOWN_OK;
}

// P1196/P1197: a wanted data set whose range in the drive does not take the file's values
// gets it opened (0 to 0xFFFFFFFF) before the values are written; write results are not
// consulted.
int DownloadRun::OpenRanges() {
  for (int n = 1; n <= 8; ++n) {
    if ((wanted_ & Bit(n)) == 0) continue;
    if (std::none_of(std::begin(kRangeKeys), std::end(kRangeKeys),
                     [&](unsigned k) { return HasValue(list_, k, n); })) {
      continue;
    }
    if (!steps_.Report(Format("reading P1196-P1200 from Data set %u", n))) return UPDOWN_ABORTED;
    CDriveParameter low, high, selector;
    if (!def_.GetParameterByKey(key::kRangeLow, n, low) ||
        !def_.GetParameterByKey(key::kRangeHigh, n, high) ||
        !def_.GetParameterByKey(key::kRangeSelector, n, selector)) {
      continue;
    }
    unsigned long driveLow = 0, driveHigh = 0, driveSelector = 0;
    if (updown_._ReadParameterByKey(channel_, def_, key::kRangeLow, n, &driveLow) != 0 ||
        updown_._ReadParameterByKey(channel_, def_, key::kRangeHigh, n, &driveHigh) != 0 ||
        updown_._ReadParameterByKey(channel_, def_, key::kRangeSelector, n, &driveSelector) != 0) {
      continue;
    }
    uint32_t fileLow = 0, fileHigh = 0, fileSelector = 0;  // missing from the file: 0
    FileNumber(list_, key::kRangeLow, n, fileLow);
    FileNumber(list_, key::kRangeHigh, n, fileHigh);
    FileNumber(list_, key::kRangeSelector, n, fileSelector);
    if (fileSelector == driveSelector && driveLow >= fileLow && fileHigh >= driveHigh) continue;
    if (!steps_.Report(Format("writing P1196 at MB3.%i %u", MbOffset(low), total_))) {
      return UPDOWN_ABORTED;
    }
    WriteNumber(channel_, low, OffsetOf(low), 0);
    if (!steps_.Report(Format("writing P1197 at MB3.%i %u", MbOffset(high), total_))) {
      return UPDOWN_ABORTED;
    }
    WriteNumber(channel_, high, OffsetOf(high), kRangeOpenHigh);
  }
  return UPDOWN_OK;
}

// The write that clears a held bit before the values: "writing LABEL at MB3.offset value",
// on failure "writing LABEL : failed code". `written` tells whether it succeeded.
int DownloadRun::WriteHeld(const char* label, const CDriveParameter& p, uint32_t value,
                           bool& written) {
  if (!steps_.Report(Format("writing %s at MB3.%i %u", label, MbOffset(p), value))) {
    return UPDOWN_ABORTED;
  }
  const int r = WriteNumber(channel_, p, OffsetOf(p), value);
  written = r == 0;
  if (!written && !steps_.Report(Format("writing %s : failed %i", label, r))) {
    return UPDOWN_ABORTED;
  }
  return UPDOWN_OK;
}

// P2087: the drive's bit 0 is cleared while the values are written; the file's value comes
// back at the end when it has bit 0 set.
int DownloadRun::HoldP2087() {
  CDriveParameter& p = heldP2087_.p;
  if (!def_.GetParameterByKey(key::kP2087HeldBit0, -1, p)) return UPDOWN_OK;
  unsigned long driveValue = 0;
  updown_._ReadParameterByKey(channel_, def_, key::kP2087HeldBit0, -1, &driveValue);
  uint32_t fileValue = 0;
  const bool inFile = FileNumber(list_, key::kP2087HeldBit0, -1, fileValue);
  const uint32_t taken = inFile ? fileValue : static_cast<uint32_t>(driveValue);
  bool cleared = true;
  if (driveValue & kP2087HeldBit) {
    if (const int r = WriteHeld(heldP2087_.label, p, taken & ~kP2087HeldBit, cleared); r != 0) {
      return r;
    }
  }
  heldP2087_.due = inFile && (fileValue & kP2087HeldBit) && cleared;
  heldP2087_.offset = OffsetOf(p);
  heldP2087_.value = fileValue;
  return UPDOWN_OK;
}

// P0093, with key 1297 in the file: bit 4 is cleared while the values are written and set at
// the end when the value taken (the file's, else the drive's) has it.
int DownloadRun::HoldP0093() {
  CDriveParameter& p = heldP0093_.p;
  if (uint32_t ignored = 0; !FileNumber(list_, key::kP0093Switch, -1, ignored) ||
                            !def_.GetParameterByKey(key::kP0093HeldBit4, -1, p)) {
    return UPDOWN_OK;
  }
  unsigned long driveValue = 0;
  updown_._ReadParameterByKey(channel_, def_, key::kP0093HeldBit4, -1, &driveValue);
  uint32_t fileValue = 0;
  const uint32_t taken = FileNumber(list_, key::kP0093HeldBit4, -1, fileValue)
                             ? fileValue
                             : static_cast<uint32_t>(driveValue);
  if (((taken | driveValue) & kP0093HeldBit) == 0) return UPDOWN_OK;
  bool cleared = true;
  if (const int r = WriteHeld(heldP0093_.label, p, taken & ~kP0093HeldBit, cleared); r != 0)
    return r;
  heldP0093_.due = (taken & kP0093HeldBit) && cleared;
  heldP0093_.offset = OffsetOf(p);
  heldP0093_.value = taken;
  return UPDOWN_OK;
}

// Whether key 706 may be written: on the types that need it, only after its unlock write.
// Passed over with a notice otherwise; neither notice holds the value.
bool DownloadRun::Unlocked(const CDriveParameter& p) {
  const uint32_t type = def_.controllerType;
  if (type != 1 && type != 2 && type != 3 && type != 3000) return true;
  if (!updown_.unlockValue_) {
    Notice("key 706 not written: no unlock value set", NoticeSeverity::Warning);
    Skipped(p.key);
    return false;
  }
  const zeldra::trace::SecretWrites secret;
  if (WriteNumber(channel_, OffsetOf(p), kCommandWordSize, *updown_.unlockValue_) != 0) {
    Notice("key 706 not written: the unlock write failed", NoticeSeverity::Warning);
    Skipped(p.key);
    return false;
  }
  return true;
}

// The main loop: every value of the file in file order, but those held for the end.
int DownloadRun::WriteValues() {
  const bool exclusions = strcasecmp(list_.firmwareText.c_str(), "3.08") != 0 &&
                          strcasecmp(list_.controllerTypeText.c_str(), "3") != 0;
  const bool typeWithP2053 = def_.controllerType == 3 || def_.controllerType == 3000;
  POSITION pos = list_.GetStartPosition();
  CDriveParameterValue v;
  while (list_.GetNext(pos, v)) {
    const int ds = v.DataSet();
    const unsigned k = v.Key();
    if (ds >= 1 && ds <= kLastDataSetValue && (wanted_ & Bit(ds)) == 0) continue;
    if (NeverFromFile(k)) continue;
    CDriveParameter p;
    if (!def_.GetParameterByKey(k, ds, p) || !DownloadMarked(def_, p)) continue;
    uint32_t offset = 0;
    if (!ElementOffset(p, v.arrayIndex, offset)) continue;
    if (p.IsArrayParameter() && exclusions && ElementExcluded(k, v.arrayIndex)) continue;
    if (k == key::kUnlockProtected && !Unlocked(p)) continue;
    if (k == key::kP2053WrittenLast && typeWithP2053) {
      uint32_t raw = 0;
      if (ParseValue(p, v.valueText, raw))
        lastP2053_ = EndWrite{lastP2053_.label, true, p, offset, raw};
      continue;
    }
    if ((k == key::kP0093HeldBit4 && heldP0093_.due) ||
        (k == key::kP2087HeldBit0 && heldP2087_.due)) {
      continue;
    }
    if (const int r = WriteValue(p, offset, v.valueText, ds); r != UPDOWN_OK) return r;
  }
  return UPDOWN_OK;
}

// One value of the main loop: STRING cut to 80 characters, numbers that do not convert
// passed over.
int DownloadRun::WriteValue(const CDriveParameter& p, uint32_t offset, const std::string& text,
                            int ds) {
  const std::string report =
      p.dataSet == -1
          ? Format("writing P%04i (total=%u)", static_cast<int>(p.number), total_)
          : Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), ds, total_);
  if (p.IsIEC61131String()) {
    const std::string cut = text.substr(0, kStringWriteChars);
    if (!steps_.Report(report)) return UPDOWN_ABORTED;
    if (Checked(channel_, channel_.WriteStringVariable(offset, cut.c_str(), kStringReadSize,
                                                       CPcos::BEREICH_DRIVE, 'M')) != 0) {
      return Failed(p, ds);
    }
    ++total_;
    return UPDOWN_OK;
  }
  uint32_t raw = 0;
  if (!ParseValue(p, text, raw)) return UPDOWN_OK;
  if (!steps_.Report(report)) return UPDOWN_ABORTED;
  if (WriteNumber(channel_, p, offset, raw) != 0) return Failed(p, ds);
  ++total_;
  return UPDOWN_OK;
}

// P2053, P0093 and P2087, in this order, when due.
int DownloadRun::EndWrites() {
  for (const EndWrite* w : {&lastP2053_, &heldP0093_, &heldP2087_}) {
    if (!w->due) continue;
    if (!steps_.Report(
            Format("writing %s at MB3.%i %u", w->label, static_cast<int>(w->offset), w->value))) {
      return UPDOWN_ABORTED;
    }
    if (WriteNumber(channel_, w->p, w->offset, w->value) != 0) return Failed(w->p, w->p.dataSet);
  }
  return UPDOWN_OK;
}

// Autotuning values activated by the download: the user must confirm the warning.
int DownloadRun::ConfirmAutotuning() {
  unsigned long autotuning = 0;
  if (updown_._ReadParameterByKey(channel_, def_, key::kAutotuningState, 0, &autotuning) == 0 &&
      (autotuning & kAutotuningBits) != 0 &&
      Ask(kAutotuningWarning, NoticeButtons::OkCancel) != NoticeAnswer::Ok) {
    return UPDOWN_ABORTED;
  }
  return UPDOWN_OK;
}

// Unless kept by option: the drive's data sets that are neither active nor in the file go;
// the results of the removals are not consulted.
int DownloadRun::RemoveSurplusDataSets() {
  if (options_ & UPDOWN_OPT_ACTIVE_DATA_SETS) return UPDOWN_OK;
  for (int n = 1; n <= 8; ++n) {
    if (n == active_ || (wanted_ & Bit(n)) != 0 || (existing_ & Bit(n)) == 0) continue;
    if (!steps_.Report(Format("remove data set %i", n))) return UPDOWN_ABORTED;
    updown_._LCDatenSatzAnlegenLoeschen(channel_, def_, static_cast<unsigned>(n), 1);
  }
  return UPDOWN_OK;
}

}  // namespace zeldra::updown

int CUpDown::ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                               unsigned long options) {
  if (progress_) progress_->BeginProgress(zeldra::updown::kProgressSteps);
  const int result = _ParameterDownload(channel, tpxPath, tpdPath, options);
  if (progress_) progress_->EndProgress();
  return result;
}

int CUpDown::_ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                                unsigned long options) {
  return zeldra::updown::DownloadRun(*this, channel, options).Run(tpxPath, tpdPath);
}
