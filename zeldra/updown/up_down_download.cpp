// The parameter download: TPD file -> drive.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "zeldra/notice.h"
#include "zeldra/params/drive_parameter_value_list.h"
#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

using namespace zeldra::updown;

namespace {

constexpr int kDefaultsSettleMs = 100;
constexpr int kDataSetChecks = 10;
constexpr int kDataSetCheckMs = 50;
constexpr int kActivationFailedMs = 1000;
constexpr uint32_t kDownloadBlockedBit = 0x4;  // key 87
constexpr uint32_t kRefused2000Bit = 0x1;      // key 4
constexpr uint32_t kP2087Bit = 0x1;
constexpr uint32_t kP0093Bit = 0x10;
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

// Keys the main loop never writes from the file.
bool NeverFromFile(unsigned k) {
  return k == key::kCommand || k == key::kDeviceStatus86 || k == key::kNeverWritten179 ||
         k == key::kActiveDataSet || k == key::kDataSets || k == key::kNeverWritten639;
}

// Keys the inactive data set does not get before it is activated.
bool NotBeforeActivation(unsigned k) {
  return NeverFromFile(k) || (k >= 332 && k <= 339) || (k >= 923 && k <= 930) || k == 380 ||
         k == 385 || k == 390 || k == 395 || k == 428 || k == 435 || k == key::kEarly556 ||
         k == key::kRangeLow || k == key::kRangeHigh || k == key::kRangeKey;
}

bool ScanInt(const std::string& text, int& value) {
  return std::sscanf(text.c_str(), "%i", &value) == 1;
}

// A numeric value of the file (integer forms).
bool FileNumber(const zeldra::CDriveParameterValueList& list, unsigned k, int dataSet,
                uint32_t& value) {
  zeldra::CDriveParameterValue v;
  if (!list.FindParameterValueByKey(v, k, dataSet, 0)) return false;
  unsigned long parsed = 0;
  if (!v.GetParameterValue(parsed)) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool HasValue(const zeldra::CDriveParameterValueList& list, unsigned k, int dataSet) {
  zeldra::CDriveParameterValue v;
  return list.FindParameterValueByKey(v, k, dataSet, 0) != 0;
}

uint16_t Bit(int dataSet) {
  return dataSet >= 1 && dataSet <= 8 ? static_cast<uint16_t>(1u << (dataSet - 1)) : 0;
}

// The element offset of a file value, or false when the index lies outside the definition or
// the element outside the drive's image.
bool ElementOffset(const zeldra::CDriveParameter& p, unsigned index, uint32_t& offset) {
  if (p.IsArrayParameter() ? index >= p.arrayLength : index > 0) return false;
  if (p.IsArrayParameter() && !ElementInImage(p, index)) return false;
  offset = OffsetOf(p) + p.GetDataTypeSize() * index;
  return true;
}

void Sleep(CPcos& channel, int ms) { channel.Clock().SleepFor(std::chrono::milliseconds(ms)); }

}  // namespace

int CUpDown::ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                               unsigned long options) {
  if (progress_) progress_->BeginProgress(kProgressSteps);
  const int result = _ParameterDownload(channel, tpxPath, tpdPath, options);
  if (progress_) progress_->EndProgress();
  return result;
}

int CUpDown::_ParameterDownload(CPcos& channel, const char* tpxPath, const char* tpdPath,
                                unsigned long options) {
  Steps steps(progress_);
  if (!steps.Report("read TPX file")) return UPDOWN_ABORTED;
  zeldra::CDriveParaDef def;
  if (tpxPath == nullptr || !def.ReadDefFile(tpxPath)) return UPDOWN_TPX_UNREADABLE;
  if (!steps.Report("read TPD file")) return UPDOWN_ABORTED;
  zeldra::CDriveParameterValueList list;
  if (tpdPath == nullptr || list.FillFromTPD(tpdPath) != zeldra::TPD_READ_OK) {
    return UPDOWN_TPD_FAILED;
  }

  if (!steps.Report("compare TPX - TPD")) return UPDOWN_ABORTED;
  int fileType = 0;
  if (!ScanInt(list.controllerTypeText, fileType) ||
      static_cast<uint32_t>(fileType) != def.controllerType) {
    return UPDOWN_TPD_CONTROLLER_TYPE;
  }
  bool loadDefaults = false;
  int fileVersion = 0;
  if (!ScanInt(list.versionText, fileVersion) ||
      static_cast<uint32_t>(fileVersion) != def.paramTableVersion) {
    if ((options & UPDOWN_OPT_ACCEPT_FILE_VERSION) == 0) return UPDOWN_TPD_VERSION;
    if ((options & UPDOWN_OPT_NO_DEFAULTS_FILE) == 0) loadDefaults = true;
  }

  if (!steps.Report("compare TPX - DEVICE")) return UPDOWN_ABORTED;
  DriveCheck drive;
  if (const int r = CheckDrive(channel, def, options, drive); r != UPDOWN_OK) return r;
  if (drive.versionDiffers && (options & UPDOWN_OPT_NO_DEFAULTS_DRIVE) == 0) loadDefaults = true;

  if ((options & UPDOWN_OPT_LOAD_DEFAULTS) || loadDefaults) {
    const int r = _DefaultAllParameters(channel, def, steps);
    if (r == UPDOWN_ABORTED) return UPDOWN_ABORTED;
    if (r != UPDOWN_OK) return UPDOWN_DEFAULTS_FAILED;
    Sleep(channel, kDefaultsSettleMs);
  }

  unsigned total = 0;

  if (def.controllerType == kControllerType2000) {
    if (!steps.Report("read device status")) return UPDOWN_ABORTED;
    KeyList status;
    if (!status.Add(def, key::kStatus1, -1) || !status.Add(def, key::kStatus4, -1)) {
      return UPDOWN_KEY_UNDEFINED;
    }
    if (status.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
    if (status.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    if (status.Value(1) & kRefused2000Bit) return UPDOWN_STATE_REFUSES;

    zeldra::CDriveParameter enable;
    const bool haveEnable = def.GetParameterByKey(key::kWriteEnable, -1, enable);
    bool wroteEnable = false;
    bool wrote166 = false;
    zeldra::POSITION pos = list.GetStartPosition();
    zeldra::CDriveParameterValue v;
    while (list.GetNext(pos, v)) {
      const int ds = v.DataSet();
      const unsigned k = v.Key();
      if (ds >= 1 && ds <= kLastDataSetValue) continue;
      if (k == key::kStatus1 || k == key::kNeverWritten6) continue;
      if (k >= key::kFirstEnabled && k <= key::kLastEnabled) {
        if (!writeEnableWord_ || !haveEnable) continue;
        if (WriteNumber(channel, OffsetOf(enable), kCommandWordSize, *writeEnableWord_) != 0) {
          continue;
        }
        wroteEnable = true;
      }
      zeldra::CDriveParameter p;
      if (!def.GetParameterByKey(k, ds, p)) continue;
      if ((p.flags & zeldra::FLAG_WRITABLE) == 0 ||
          (def.downloadFlagUsed && (p.flags & zeldra::FLAG_DOWNLOAD) == 0) ||
          (p.flags & zeldra::FLAG_NO_DOWNLOAD)) {
        continue;
      }
      if (!steps.Report(
              Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), ds, total))) {
        return UPDOWN_ABORTED;
      }
      if (p.IsIEC61131String()) continue;
      uint32_t offset = 0;
      uint32_t raw = 0;
      if (!ElementOffset(p, v.arrayIndex, offset) || !ParseValue(p, v.valueText, raw)) continue;
      if (WriteNumber(channel, p, offset, raw) != 0) return UPDOWN_WRITE_FAILED;
      ++total;
      if (k == key::kFirstEnabled) wrote166 = true;
    }
    zeldra::CDriveParameter loadWord;
    if (wrote166 && def.GetParameterByKey(key::kLoadWord246, -1, loadWord)) {
      WriteNumber(channel, loadWord, OffsetOf(loadWord), kWordLoad);
    }
    if (wroteEnable) WriteNumber(channel, OffsetOf(enable), kCommandWordSize, 0);
    return UPDOWN_OK;
  }

  // Main path.
  if (!steps.Report("read device status")) return UPDOWN_ABORTED;
  KeyList status;
  if (!status.Add(def, key::kDeviceStatus86, -1) || !status.Add(def, key::kDeviceStatus87, -1) ||
      !status.Add(def, key::kActiveDataSet, -1) || !status.Add(def, key::kDataSets, -1)) {
    return UPDOWN_KEY_UNDEFINED;
  }
  int active = 0;
  uint16_t existing = 0;
  const auto readStatus = [&]() -> int {
    if (status.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
    if (status.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    active = static_cast<int>(status.Value(2));
    existing = static_cast<uint16_t>(status.Value(3));
    return UPDOWN_OK;
  };
  if (const int r = readStatus(); r != UPDOWN_OK) return r;
  if (status.Value(1) & kDownloadBlockedBit) return UPDOWN_STATE_REFUSES;

  uint16_t wanted = list.dataSetMask & def.dataSetMask;
  if (uint32_t fileSets = 0; FileNumber(list, key::kDataSets, -1, fileSets)) {
    wanted &= static_cast<uint16_t>(fileSets);
  }
  int target = active;
  if (uint32_t fileActive = 0;
      FileNumber(list, key::kActiveDataSet, -1, fileActive) && fileActive >= 1 && fileActive <= 8) {
    target = static_cast<int>(fileActive);
  }

  for (int n = 1; n <= 8; ++n) {
    if ((wanted & Bit(n)) == 0 || (existing & Bit(n)) != 0) continue;
    if (!steps.Report(Format("create data set %u .", n))) return UPDOWN_ABORTED;
    const int r = _LCDatenSatzAnlegenLoeschen(channel, def, static_cast<unsigned>(n), 0);
    if (r == UPDOWN_ABORTED) return UPDOWN_ABORTED;
    if (r != UPDOWN_OK) {
      if (!steps.Report(Format("Error %i creating Data Set %u .", r, n))) return UPDOWN_ABORTED;
      return UPDOWN_DATA_SETS_FAILED;
    }
  }
  if (status.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  for (int left = kDataSetChecks;;) {
    if (status.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    existing = static_cast<uint16_t>(status.Value(3));
    if ((wanted & ~existing) == 0 || left == 0) break;
    --left;
    if (!steps.Report(Format("DataSet = %x , noch %i Versuche.", existing, left))) {
      return UPDOWN_ABORTED;
    }
    Sleep(channel, kDataSetCheckMs);
  }
  if ((wanted & ~existing) != 0) {
    if (!steps.Report(Format("Error creating Data Set(s): %x <> %x.", wanted, existing))) {
      return UPDOWN_ABORTED;
    }
    return UPDOWN_DATA_SETS_FAILED;
  }
  if ((existing & Bit(target)) == 0) target = active;

  const bool exclusionSwitch = strcasecmp(list.firmwareText.c_str(), "3.08") != 0 &&
                               strcasecmp(list.controllerTypeText.c_str(), "3") != 0;

  const auto writeValue = [&](const zeldra::CDriveParameter& p, uint32_t offset,
                              const std::string& text, int ds) -> int {
    const std::string report =
        p.dataSet == -1
            ? Format("writing P%04i (total=%u)", static_cast<int>(p.number), total)
            : Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), ds, total);
    if (p.IsIEC61131String()) {
      const std::string cut = text.substr(0, kStringWriteChars);
      if (!steps.Report(report)) return UPDOWN_ABORTED;
      if (channel.WriteStringVariable(offset, cut.c_str(), kStringReadSize, CPcos::BEREICH_DRIVE,
                                      'M') != 0) {
        return UPDOWN_WRITE_FAILED;
      }
      ++total;
      return UPDOWN_OK;
    }
    uint32_t raw = 0;
    if (!ParseValue(p, text, raw)) return UPDOWN_OK;
    if (!steps.Report(report)) return UPDOWN_ABORTED;
    if (WriteNumber(channel, p, offset, raw) != 0) return UPDOWN_WRITE_FAILED;
    ++total;
    return UPDOWN_OK;
  };

  if (target != active) {
    zeldra::POSITION pos = list.GetStartPosition();
    zeldra::CDriveParameterValue v;
    while (list.GetNext(pos, v)) {
      if (v.DataSet() != target || NotBeforeActivation(v.Key())) continue;
      zeldra::CDriveParameter p;
      if (!def.GetParameterByKey(v.Key(), target, p) || p.IsIEC61131String()) continue;
      if ((p.flags & zeldra::FLAG_WRITABLE) == 0 || (p.flags & zeldra::FLAG_WRITE_INACTIVE) == 0) {
        continue;
      }
      uint32_t offset = 0;
      if (!ElementOffset(p, v.arrayIndex, offset)) continue;
      uint32_t raw = 0;
      if (!ParseValue(p, v.valueText, raw)) continue;
      if (!steps.Report(
              Format("writing P%04i DS%i (total=%u)", static_cast<int>(p.number), target, total))) {
        return UPDOWN_ABORTED;
      }
      if (WriteNumber(channel, p, offset, raw) != 0) return UPDOWN_WRITE_FAILED;
      ++total;
    }
    _readResetPwtSysError(channel, def, 0);
  }

  {
    std::vector<std::pair<unsigned, int>> group;
    group.emplace_back(key::kEarly556, -1);
    for (unsigned k = 332; k <= 339; ++k) group.emplace_back(k, -1);
    for (unsigned k = 923; k <= 930; ++k) group.emplace_back(k, -1);
    for (unsigned k : {380u, 385u, 390u, 395u, 428u, 435u}) group.emplace_back(k, target);
    group.emplace_back(key::kLink359, -1);
    group.emplace_back(key::kLink360, -1);
    for (const auto& [k, ds] : group) {
      uint32_t value = 0;
      if (!FileNumber(list, k, ds, value)) continue;
      if (_WriteParameterByKey(channel, def, k, ds, value) < 0) return UPDOWN_WRITE_FAILED;
    }
  }

  if (target >= 1 && target <= 8 && (existing & Bit(target)) != 0) {
    if (!steps.Report(Format("set data set %i active", target))) return UPDOWN_ABORTED;
    const int r = _WriteParameterByKey(channel, def, key::kActiveDataSet, -1,
                                       static_cast<unsigned long>(target));
    if (r != 0) {
      if (!steps.Report(Format("set data set %i active: failed %i", target, r))) {
        return UPDOWN_ABORTED;
      }
      Sleep(channel, kActivationFailedMs);
    }
  }

  if (const int r = readStatus(); r != UPDOWN_OK) return r;

  for (int n = 1; n <= 8; ++n) {
    if ((wanted & Bit(n)) == 0) continue;
    if (!HasValue(list, key::kRangeLow, n) && !HasValue(list, key::kRangeHigh, n) &&
        !HasValue(list, key::kRangeKey, n)) {
      continue;
    }
    if (!steps.Report(Format("reading P1196-P1200 from Data set %u", n))) return UPDOWN_ABORTED;
    zeldra::CDriveParameter low, high, rangeKey;
    if (!def.GetParameterByKey(key::kRangeLow, n, low) ||
        !def.GetParameterByKey(key::kRangeHigh, n, high) ||
        !def.GetParameterByKey(key::kRangeKey, n, rangeKey)) {
      continue;
    }
    unsigned long d291 = 0, d292 = 0, d295 = 0;
    if (_ReadParameterByKey(channel, def, key::kRangeLow, n, &d291) != 0 ||
        _ReadParameterByKey(channel, def, key::kRangeHigh, n, &d292) != 0 ||
        _ReadParameterByKey(channel, def, key::kRangeKey, n, &d295) != 0) {
      continue;
    }
    uint32_t f291 = 0, f292 = 0, f295 = 0;
    FileNumber(list, key::kRangeLow, n, f291);
    FileNumber(list, key::kRangeHigh, n, f292);
    FileNumber(list, key::kRangeKey, n, f295);
    if (f295 == d295 && d291 >= f291 && f292 >= d292) continue;
    if (!steps.Report(
            Format("writing P1196 at MB3.%i %u", static_cast<int>(OffsetOf(low)), total))) {
      return UPDOWN_ABORTED;
    }
    WriteNumber(channel, low, OffsetOf(low), 0);
    if (!steps.Report(
            Format("writing P1197 at MB3.%i %u", static_cast<int>(OffsetOf(high)), total))) {
      return UPDOWN_ABORTED;
    }
    WriteNumber(channel, high, OffsetOf(high), kRangeOpenHigh);
  }

  bool final2087 = false;
  uint32_t file2087 = 0;
  zeldra::CDriveParameter p2087;
  if (def.GetParameterByKey(key::kP2087, -1, p2087)) {
    unsigned long driveValue = 0;
    _ReadParameterByKey(channel, def, key::kP2087, -1, &driveValue);
    const bool inFile = FileNumber(list, key::kP2087, -1, file2087);
    const uint32_t taken = inFile ? file2087 : static_cast<uint32_t>(driveValue);
    bool cleared = true;
    if (driveValue & kP2087Bit) {
      const uint32_t value = taken & ~kP2087Bit;
      if (!steps.Report(
              Format("writing P2087 at MB3.%i %u", static_cast<int>(OffsetOf(p2087)), value))) {
        return UPDOWN_ABORTED;
      }
      if (const int r = WriteNumber(channel, p2087, OffsetOf(p2087), value); r != 0) {
        cleared = false;
        if (!steps.Report(Format("writing P2087 : failed %i", r))) return UPDOWN_ABORTED;
      }
    }
    final2087 = inFile && (file2087 & kP2087Bit) && cleared;
  }

  bool final0093 = false;
  uint32_t taken0093 = 0;
  zeldra::CDriveParameter p0093;
  if (uint32_t ignored = 0; FileNumber(list, key::kP0093Switch, -1, ignored) &&
                            def.GetParameterByKey(key::kP0093, -1, p0093)) {
    unsigned long driveValue = 0;
    _ReadParameterByKey(channel, def, key::kP0093, -1, &driveValue);
    uint32_t fileValue = 0;
    taken0093 = FileNumber(list, key::kP0093, -1, fileValue) ? fileValue
                                                             : static_cast<uint32_t>(driveValue);
    if ((taken0093 | driveValue) & kP0093Bit) {
      const uint32_t value = taken0093 & ~kP0093Bit;
      bool cleared = true;
      if (!steps.Report(
              Format("writing P0093 at MB3.%i %u", static_cast<int>(OffsetOf(p0093)), value))) {
        return UPDOWN_ABORTED;
      }
      if (const int r = WriteNumber(channel, p0093, OffsetOf(p0093), value); r != 0) {
        cleared = false;
        if (!steps.Report(Format("writing P0093 : failed %i", r))) return UPDOWN_ABORTED;
      }
      final0093 = (taken0093 & kP0093Bit) && cleared;
    }
  }

  const bool typeWithUnlock = def.controllerType == 1 || def.controllerType == 2 ||
                              def.controllerType == 3 || def.controllerType == 3000;
  const bool typeWithP2053 = def.controllerType == 3 || def.controllerType == 3000;
  bool have2053 = false;
  uint32_t offset2053 = 0, value2053 = 0;
  zeldra::CDriveParameter p2053;

  zeldra::POSITION pos = list.GetStartPosition();
  zeldra::CDriveParameterValue v;
  while (list.GetNext(pos, v)) {
    const int ds = v.DataSet();
    const unsigned k = v.Key();
    if (ds >= 1 && ds <= kLastDataSetValue && (wanted & Bit(ds)) == 0) continue;
    if (NeverFromFile(k)) continue;
    zeldra::CDriveParameter p;
    if (!def.GetParameterByKey(k, ds, p)) continue;
    if ((p.flags & zeldra::FLAG_WRITABLE) == 0 ||
        (def.downloadFlagUsed && (p.flags & zeldra::FLAG_DOWNLOAD) == 0)) {
      continue;
    }
    uint32_t offset = 0;
    if (!ElementOffset(p, v.arrayIndex, offset)) continue;
    if (p.IsArrayParameter() && exclusionSwitch && ElementExcluded(k, v.arrayIndex)) continue;
    if (k == key::kUnlocked706 && typeWithUnlock && unlockValue_) {
      WriteNumber(channel, OffsetOf(p), kCommandWordSize, *unlockValue_);
    }
    if (k == key::kP2053 && typeWithP2053) {
      uint32_t raw = 0;
      if (ParseValue(p, v.valueText, raw)) {
        have2053 = true;
        offset2053 = offset;
        value2053 = raw;
        p2053 = p;
      }
      continue;
    }
    if ((k == key::kP0093 && final0093) || (k == key::kP2087 && final2087)) continue;
    if (const int r = writeValue(p, offset, v.valueText, ds); r != UPDOWN_OK) return r;
  }

  if (have2053) {
    if (!steps.Report(
            Format("writing P2053 at MB3.%i %u", static_cast<int>(offset2053), value2053))) {
      return UPDOWN_ABORTED;
    }
    if (WriteNumber(channel, p2053, offset2053, value2053) != 0) return UPDOWN_WRITE_FAILED;
  }
  if (final0093) {
    if (!steps.Report(
            Format("writing P0093 at MB3.%i %u", static_cast<int>(OffsetOf(p0093)), taken0093))) {
      return UPDOWN_ABORTED;
    }
    if (WriteNumber(channel, p0093, OffsetOf(p0093), taken0093) != 0) return UPDOWN_WRITE_FAILED;
  }
  if (final2087) {
    if (!steps.Report(
            Format("writing P2087 at MB3.%i %u", static_cast<int>(OffsetOf(p2087)), file2087))) {
      return UPDOWN_ABORTED;
    }
    if (WriteNumber(channel, p2087, OffsetOf(p2087), file2087) != 0) return UPDOWN_WRITE_FAILED;
  }

  unsigned long autotuning = 0;
  if (_ReadParameterByKey(channel, def, key::kAutotuning, 0, &autotuning) == 0 &&
      (autotuning & kAutotuningBits) != 0) {
    if (zeldra::Ask(kAutotuningWarning, zeldra::NoticeButtons::OkCancel) !=
        zeldra::NoticeAnswer::Ok) {
      return UPDOWN_ABORTED;
    }
  }

  if ((options & UPDOWN_OPT_ACTIVE_DATA_SETS) == 0) {
    for (int n = 1; n <= 8; ++n) {
      if (n == active || (wanted & Bit(n)) != 0 || (existing & Bit(n)) == 0) continue;
      if (!steps.Report(Format("remove data set %i", n))) return UPDOWN_ABORTED;
      _LCDatenSatzAnlegenLoeschen(channel, def, static_cast<unsigned>(n), 1);
    }
  }
  return UPDOWN_OK;
}
