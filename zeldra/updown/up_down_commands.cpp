// The drive commands: EEPROM save, defaults, unlink, parameter-access error, and the data-set
// command of the download.

#include "zeldra/updown/up_down.h"
#include "zeldra/updown/up_down_internal.h"

using namespace zeldra::updown;

namespace {

// Limits in seconds, applied by ClampTimeout when a wait begins and not when the public member is
// set. A resetCommandTimeout of 0 therefore waits 5 s, and one of 1000 waits 600 s. The pairs
// below follow the same pattern for the other timeouts.
constexpr int kResetTimeoutLow = 5, kResetTimeoutHigh = 600;
constexpr int kDataSetStartLow = 5, kDataSetStartHigh = 600;
constexpr int kDataSetDoneLow = 30, kDataSetDoneHigh = 600;
constexpr int kEepromStartLow = 5, kEepromStartHigh = 600;
constexpr int kEepromDoneLow = 10, kEepromDoneHigh = 600;
constexpr int kDefaultsStartLow = 5, kDefaultsStartHigh = 600;
constexpr int kDefaultsDoneLow = 10, kDefaultsDoneHigh = 600;

// Controller type 2000 is not polled for a status here; its commands are followed by fixed pauses.
// 20 x 100 ms gives 2 s after the first save command.
constexpr int kSaveWaits2000 = 20;      // x 100 ms
// 30 x 100 ms gives 3 s after each load command, so the three stages of the defaults take about 9
// s in pauses.
constexpr int kDefaultsWaits2000 = 30;  // x 100 ms
constexpr int kWait2000Ms = 100;
// Pause on both sides of clearing the defaults command, before the status is read again.
constexpr int kDefaultsSettleMs = 1000;
// Once the defaults are loaded, zero is written to the command word again when the status has
// stayed nonzero for more than this time, at most kClearRetries times.
constexpr int kClearRetrySeconds = 4;
constexpr int kClearRetries = 2;
constexpr int kAccessErrorSettleMs = 10;
// Tested in the lock status value; when it is set, unlinking is refused before any link is
// written.
constexpr uint32_t kLinkBlockedBit = 0x4;  // key 87

// The drive's parameter links in the order unlinking clears them; the per-data-set ones in
// the active data set.
constexpr KeyRun kLinkKeys[] = {
    {380, 380, true}, {385, 385, true},  {390, 390, true},  {395, 395, true},  {428, 428, true},
    {435, 435, true}, {332, 339, false}, {923, 930, false}, {359, 360, false},
};

void Sleep(CPcos& channel, int ms) { channel.Clock().SleepFor(std::chrono::milliseconds(ms)); }

// Writes a command word to key 74.
int WriteCommand(CPcos& channel, const KeyList& list, uint32_t command) {
  // Entry 0 has to be the command word, which holds for lists filled by CommandList. The channel's
  // own error code is folded into UPDOWN_WRITE_FAILED.
  return WriteNumber(channel, list.Parameter(0), OffsetOf(list.Parameter(0)), command) == 0
             ? UPDOWN_OK
             : UPDOWN_WRITE_FAILED;
}

// Keys 74, 75, 540 as a read list; false when one is undefined.
bool CommandList(const zeldra::CDriveParaDef& def, KeyList& list) {
  // The order of the Add calls fixes the indexes used later: 0 is the command word, 1 the status
  // (kStatusIndex), 2 the companion. The chain stops at the first undefined key, so after false
  // the list may be partly filled and must not be used.
  return list.Add(def, key::kCommandWord, -1) && list.Add(def, key::kCommandStatus, -1) &&
         list.Add(def, key::kCommandCompanion, -1);
}

constexpr std::size_t kStatusIndex = 1;

// End conditions for WaitFor. A command is followed in two waits: IsOne until a poll sees the busy
// value, then NotOne until it is gone. NotOne also ends on a failure status, so the caller still
// has to judge the value with CommandSucceeded.
bool IsOne(uint32_t s) { return s == kStatusBusy; }
bool NotOne(uint32_t s) { return s != kStatusBusy; }
bool IsZero(uint32_t s) { return s == 0; }

// The common start of the drive commands: read the definition file, check the drive.
int Prologue(CPcos& channel, const char* tpxPath, unsigned long options, Steps& steps,
             zeldra::CDriveParaDef& def) {
  // Each report doubles as a stop request, so the user can abort before the file is read and again
  // before the drive is contacted. Nothing is written to a parameter here, and a result other than
  // UPDOWN_OK means the caller must not go on to its command.
  if (!steps.Report("read TPX file")) return UPDOWN_ABORTED;
  if (tpxPath == nullptr || !def.ReadDefFile(tpxPath)) return UPDOWN_TPX_UNREADABLE;
  if (!steps.Report("compare TPX - DEVICE")) return UPDOWN_ABORTED;
  DriveCheck drive;
  return CheckDrive(channel, def, options, drive);
}

// Writes a controller type 2000 command word to `k` when it is defined: 0, or `failure`.
int CommandWord2000(CPcos& channel, const zeldra::CDriveParaDef& def, unsigned k, uint32_t word,
                    bool sizeOfType, int failure) {
  zeldra::CDriveParameter p;
  // An undefined key counts as success: the command is skipped and the operation continues with
  // its next stage.
  if (!def.GetParameterByKey(k, -1, p)) return UPDOWN_OK;
  // The write normally has the fixed command word size; with sizeOfType it takes the width of the
  // parameter's data type instead, as the 1xxx.xx stage of the defaults asks for.
  const unsigned size = sizeOfType ? p.GetDataTypeSize() : kCommandWordSize;
  return WriteNumber(channel, OffsetOf(p), size, word) == 0 ? UPDOWN_OK : failure;
}

// Waits `count` times 100 ms, reporting `text` each time.
int Pause2000(CPcos& channel, Steps& steps, const char* text, int count) {
  // The report comes before each sleep, so a stop is noticed within about 100 ms instead of after
  // the whole pause. A count of 0 returns UPDOWN_OK at once.
  for (int i = 0; i < count; ++i) {
    if (!steps.Report(text)) return UPDOWN_ABORTED;
    Sleep(channel, kWait2000Ms);
  }
  return UPDOWN_OK;
}

}  // namespace

// The worker has many early returns; calling EndProgress here closes the display on each of them.
int CUpDown::ParameterToEeprom(CPcos& channel, const char* tpxPath, unsigned long options) {
  const int result = _ParameterToEeprom(channel, tpxPath, options);
  if (progress_) progress_->EndProgress();
  return result;
}

int CUpDown::_ParameterToEeprom(CPcos& channel, const char* tpxPath, unsigned long options) {
  if (progress_) progress_->BeginProgress(kProgressSteps);
  Steps steps(progress_);
  zeldra::CDriveParaDef def;
  if (const int r = Prologue(channel, tpxPath, options, steps, def); r != UPDOWN_OK) return r;

  // Type 2000 has its own command keys and gets two separate save commands. The 2 s pause keeps
  // the second from following directly on the first, and the failure code tells which of the two
  // writes failed: 11 for 6xxx.xx, 12 for 3xxx.xx.
  if (def.controllerType == kControllerType2000) {
    if (!steps.Report("command SAVE 6xxx.xx")) return UPDOWN_ABORTED;
    if (const int r = CommandWord2000(channel, def, key::kType2000Command6xxx, kWordSave, false,
                                      UPDOWN_WRITE_FAILED);
        r != UPDOWN_OK) {
      return r;
    }
    if (const int r = Pause2000(channel, steps, "command SAVE 6xxx.xx", kSaveWaits2000); r)
      return r;
    if (!steps.Report("command SAVE 3xxx.xx")) return UPDOWN_ABORTED;
    return CommandWord2000(channel, def, key::kType2000Command3xxx, kWordSave, false,
                           UPDOWN_REGISTER_FAILED);
  }

  // The other controller types use a handshake: write the command, wait for busy, wait for the end
  // of busy, clear the command, then judge the status.
  KeyList list;
  if (!CommandList(def, list)) return UPDOWN_KEY_UNDEFINED;
  if (!steps.Report("command SAVE")) return UPDOWN_ABORTED;
  if (WriteCommand(channel, list, kCmdSave) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
  // The list needs a handle before WaitFor can read it, so registration comes ahead of the first
  // poll.
  if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  uint32_t status = 0;
  int r = WaitFor(channel, list, kStatusIndex,
                  ClampTimeout(eepromStartTimeout, kEepromStartLow, kEepromStartHigh), steps,
                  "wait for SAVING", UPDOWN_START_TIMEOUT, status, IsOne);
  if (r != UPDOWN_OK) return r;
  // Status keeps the first value that is no longer busy. It is the drive's verdict on the save and
  // is evaluated only after the command word has been cleared, so the command is removed after a
  // reported failure too.
  r = WaitFor(channel, list, kStatusIndex,
              ClampTimeout(eepromDoneTimeout, kEepromDoneLow, kEepromDoneHigh), steps,
              "wait for DONE", UPDOWN_DONE_TIMEOUT, status, NotOne);
  if (r != UPDOWN_OK) return r;
  if (!steps.Report("remove command")) return UPDOWN_ABORTED;
  if (WriteCommand(channel, list, 0) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
  return CommandSucceeded(kCmdSave, status) ? UPDOWN_OK : UPDOWN_DRIVE_FAILED;
}

int CUpDown::DefaultAllParameters(CPcos& channel, const char* tpxPath, unsigned long options) {
  if (progress_) progress_->BeginProgress(kProgressSteps);
  Steps steps(progress_);
  zeldra::CDriveParaDef def;
  int result = Prologue(channel, tpxPath, options, steps, def);
  if (result == UPDOWN_OK) result = _DefaultAllParameters(channel, def, steps);
  if (progress_) progress_->EndProgress();
  return result;
}

// Expects a loaded definition and a drive that has already passed CheckDrive, and leaves
// BeginProgress and EndProgress to the caller. It reports through the caller's Steps, so the
// running step count carries on.
int CUpDown::_DefaultAllParameters(CPcos& channel, zeldra::CDriveParaDef& def, Steps& steps) {
  if (def.controllerType == kControllerType2000) {
    struct Stage {
      const char* text;
      unsigned k;
      bool sizeOfType;
      int failure;
    };
    // Each stage writes its load word and then pauses 3 s before the next begins. The failure
    // codes differ per stage (11, 12, 13), so the result shows which write failed.
    const Stage stages[] = {
        {"command LOAD 6xxx.xx", key::kType2000Command6xxx, false, UPDOWN_WRITE_FAILED},
        {"command LOAD 3xxx.xx", key::kType2000Command3xxx, false, UPDOWN_REGISTER_FAILED},
        {"command LOAD 1xxx.xx", key::kType2000Command1xxx, true, UPDOWN_READ_FAILED},
    };
    for (const Stage& s : stages) {
      if (!steps.Report(s.text)) return UPDOWN_ABORTED;
      if (const int r = CommandWord2000(channel, def, s.k, kWordLoad, s.sizeOfType, s.failure); r) {
        return r;
      }
      if (const int r = Pause2000(channel, steps, s.text, kDefaultsWaits2000); r) return r;
    }
    return UPDOWN_OK;
  }

  KeyList list;
  if (!CommandList(def, list)) return UPDOWN_KEY_UNDEFINED;
  if (!steps.Report("wait for LOADING DEFAULTS")) return UPDOWN_ABORTED;
  if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  if (list.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
  uint32_t status = 0;
  // A command and a status that are both nonzero are left from an earlier command. They are
  // cleared first, and the status must reach zero, because a leftover busy value would satisfy the
  // IsOne wait below before the new command had started.
  if (list.Value(0) != 0 && list.Value(1) != 0) {
    if (!steps.Report("reset command")) return UPDOWN_ABORTED;
    if (WriteCommand(channel, list, 0) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
    if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
    const int r =
        WaitFor(channel, list, kStatusIndex,
                ClampTimeout(resetCommandTimeout, kResetTimeoutLow, kResetTimeoutHigh), steps,
                "wait for reset data set command", UPDOWN_START_TIMEOUT, status, IsZero);
    if (r != UPDOWN_OK) return r;
  }
  if (!steps.Report("command LOAD DEFAULTS")) return UPDOWN_ABORTED;
  if (WriteCommand(channel, list, kCmdDefaults) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
  if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  int r = WaitFor(channel, list, kStatusIndex,
                  ClampTimeout(defaultsStartTimeout, kDefaultsStartLow, kDefaultsStartHigh), steps,
                  "wait for LOADING DEFAULTS", UPDOWN_START_TIMEOUT, status, IsOne);
  if (r != UPDOWN_OK) return r;
  // The limit is used twice: for the loading itself and again for the status to return to zero
  // after the command has been removed.
  const int doneLimit = ClampTimeout(defaultsDoneTimeout, kDefaultsDoneLow, kDefaultsDoneHigh);
  r = WaitFor(channel, list, kStatusIndex, doneLimit, steps, "wait for DONE", UPDOWN_DONE_TIMEOUT,
              status, NotOne);
  if (r != UPDOWN_OK) return r;
  // The verdict is kept from before the command is cleared. The loop below waits for status zero,
  // and CommandSucceeded accepts zero, so judging the later value would turn a failed load into a
  // success.
  const uint32_t finalStatus = status;

  Sleep(channel, kDefaultsSettleMs);
  if (!steps.Report("remove command")) return UPDOWN_ABORTED;
  if (WriteCommand(channel, list, 0) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
  Sleep(channel, kDefaultsSettleMs);
  if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;

  zeldra::IClock& clock = channel.Clock();
  auto start = clock.Now();
  auto clearStart = start;
  int retries = 0;
  // Waits for the status to return to zero, writing the clear again up to twice. Each retry
  // restarts both timers: with a limit of 60 s, retries come a little after 4 s and 8 s, and the
  // timeout falls about 60 s after the second one. The lower limit of 10 s leaves room for the 4 s
  // retry interval.
  for (;;) {
    if (!steps.Report("wait for DONE 2")) return UPDOWN_ABORTED;
    if (list.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    if (list.Value(kStatusIndex) == 0) break;
    const auto now = clock.Now();
    if (now - start >= std::chrono::seconds(doneLimit)) return UPDOWN_START_TIMEOUT;
    if (retries < kClearRetries && now - clearStart > std::chrono::seconds(kClearRetrySeconds)) {
      ++retries;
      if (WriteCommand(channel, list, 0) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
      if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
      start = clearStart = clock.Now();
    }
    clock.SleepFor(std::chrono::milliseconds(kPollMs));
  }
  return CommandSucceeded(kCmdDefaults, finalStatus) ? UPDOWN_OK : UPDOWN_DRIVE_FAILED;
}

int CUpDown::UnLinkParameters(CPcos& channel, const char* tpxPath, unsigned long options) {
  if (progress_) progress_->BeginProgress(kProgressSteps);
  const auto run = [&]() -> int {
    Steps steps(progress_);
    zeldra::CDriveParaDef def;
    if (const int r = Prologue(channel, tpxPath, options, steps, def); r != UPDOWN_OK) return r;
    if (!steps.Report("read device status")) return UPDOWN_ABORTED;
    KeyList list;
    if (!list.Add(def, key::kDriveStatus, -1) || !list.Add(def, key::kLockStatus, -1) ||
        !list.Add(def, key::kActiveDataSet, -1) || !list.Add(def, key::kDataSetMask, -1)) {
      return UPDOWN_KEY_UNDEFINED;
    }
    if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
    if (!steps.Report("read device status")) return UPDOWN_ABORTED;
    if (list.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
    if (list.Value(1) & kLinkBlockedBit) return UPDOWN_STATE_REFUSES;
    const int active = static_cast<int>(list.Value(2));
    if (!steps.Report("remove parameter links")) return UPDOWN_ABORTED;

    for (const KeyRun& keys : kLinkKeys) {
      for (unsigned k = keys.first; k <= keys.last; ++k) {
        zeldra::CDriveParameter p;
        if (!def.GetParameterByKey(k, keys.inDataSet ? active : -1, p)) continue;
        if (WriteNumber(channel, p, OffsetOf(p), 0) != 0) return UPDOWN_TPX_UNREADABLE;
      }
    }
    return UPDOWN_OK;
  };
  const int result = run();
  if (progress_) progress_->EndProgress();
  return result;
}

int CUpDown::ReadResetPwtSysError(CPcos& channel, const char* tpxPath, uint32_t& errorWord,
                                  uint32_t& parameterNumber, unsigned long options) {
  // Cleared before anything can fail, so a caller that gets an error or an early stop finds zeros
  // and not values from a previous call.
  errorWord = 0;
  parameterNumber = 0;
  if (progress_) progress_->BeginProgress(kProgressSteps);
  const auto run = [&]() -> int {
    Steps steps(progress_);
    zeldra::CDriveParaDef def;
    if (const int r = Prologue(channel, tpxPath, options, steps, def); r != UPDOWN_OK) return r;
    KeyList list;
    if (!list.Add(def, key::kAccessErrorWord, -1) || !list.Add(def, key::kRefusedParameter, -1)) {
      return PWT_KEYS_UNDEFINED;
    }
    if (!steps.Report("Read pwt errors.")) return UPDOWN_ABORTED;
    if (list.Register(channel) != UPDOWN_OK) return PWT_REGISTER_FAILED;
    Sleep(channel, kAccessErrorSettleMs);
    if (list.Read(channel) != UPDOWN_OK) return PWT_READ_FAILED;
    // The caller receives the whole error word, while only the bits under kAccessErrorBits decide
    // whether an error is pending. Both outputs stay filled when the user stops after this point.
    errorWord = list.Value(0);
    parameterNumber = list.Value(1);
    const uint32_t bits = errorWord & kAccessErrorBits;
    // An error counts only when a masked bit is set and a refused parameter is named; with either
    // one zero, nothing is written.
    if (bits == 0 || parameterNumber == 0) return UPDOWN_OK;
    if (!steps.Report("Reset pwt errors.")) return UPDOWN_ABORTED;
    WriteNumber(channel, list.Parameter(1), OffsetOf(list.Parameter(1)), bits);
    // The return value is not needed: the result is 1 whether the user stops here or not.
    steps.Report("Found pwt errors!");
    return UPDOWN_ABORTED;
  };
  const int result = run();
  if (progress_) progress_->EndProgress();
  return result;
}

// Short form for use inside a running operation: the definition is already loaded, no progress is
// reported, and the result alone tells whether an error was found (1) or not (0).
int CUpDown::_readResetPwtSysError(CPcos& channel, zeldra::CDriveParaDef& def, int) {
  KeyList list;
  if (!list.Add(def, key::kAccessErrorWord, -1) || !list.Add(def, key::kRefusedParameter, -1)) {
    return PWT_KEYS_UNDEFINED;
  }
  if (list.Register(channel) != UPDOWN_OK) return PWT_REGISTER_FAILED;
  Sleep(channel, kAccessErrorSettleMs);
  if (list.Read(channel) != UPDOWN_OK) return PWT_READ_FAILED;
  const uint32_t bits = list.Value(0) & kAccessErrorBits;
  if (bits != 0 && list.Value(1) != 0) {
    WriteNumber(channel, list.Parameter(1), OffsetOf(list.Parameter(1)), bits);
    return 1;
  }
  return 0;
}

int CUpDown::_LCDatenSatzAnlegenLoeschen(CPcos& channel, zeldra::CDriveParaDef& def,
                                         unsigned dataSet, int remove) {
  // Data sets are numbered 1 to 8. Any other number is refused before the drive is touched.
  if (dataSet < 1 || dataSet > 8) return -1;
  KeyList list;
  zeldra::CDriveParameter argument;
  if (!CommandList(def, list) || !def.GetParameterByKey(key::kDataSetArgument, -1, argument)) {
    return UPDOWN_KEY_UNDEFINED;
  }
  Steps steps(progress_);
  const std::string text = Format(remove ? "remove data set %u" : "create data set %u", dataSet);
  const uint32_t command = remove ? kCmdRemoveDataSet : kCmdCreateDataSet;
  if (!steps.Report(text)) return UPDOWN_ABORTED;
  // The data set number goes out before the command word, so the argument is in place when the
  // drive sees the command.
  if (WriteNumber(channel, argument, OffsetOf(argument), dataSet) != 0) return UPDOWN_WRITE_FAILED;
  if (!steps.Report(text)) return UPDOWN_ABORTED;
  if (list.Register(channel) != UPDOWN_OK) return UPDOWN_REGISTER_FAILED;
  if (list.Read(channel) != UPDOWN_OK) return UPDOWN_READ_FAILED;
  uint32_t status = 0;
  // Same rule as for the defaults: a leftover command is cleared and its status awaited, so that
  // an old busy value is not taken for the start of this command.
  if (list.Value(0) != 0 && list.Value(1) != 0) {
    if (WriteCommand(channel, list, 0) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
    const int r =
        WaitFor(channel, list, kStatusIndex,
                ClampTimeout(resetCommandTimeout, kResetTimeoutLow, kResetTimeoutHigh), steps,
                "wait for reset data set command", UPDOWN_START_TIMEOUT, status, IsZero);
    if (r != UPDOWN_OK) return r;
  }
  if (!steps.Report(text)) return UPDOWN_ABORTED;
  if (WriteCommand(channel, list, command) != UPDOWN_OK) return UPDOWN_WRITE_FAILED;
  int r = WaitFor(channel, list, kStatusIndex,
                  ClampTimeout(dataSetStartTimeout, kDataSetStartLow, kDataSetStartHigh), steps,
                  text.c_str(), UPDOWN_START_TIMEOUT, status, IsOne);
  if (r != UPDOWN_OK) return r;
  // Ends on any status other than busy; that value decides the result below.
  r = WaitFor(channel, list, kStatusIndex,
              ClampTimeout(dataSetDoneTimeout, kDataSetDoneLow, kDataSetDoneHigh), steps,
              text.c_str(), UPDOWN_START_TIMEOUT, status, NotOne);
  if (r != UPDOWN_OK) return r;
  // The command word is cleared only after the final status has been read, and the result rests on
  // that earlier value.
  WriteCommand(channel, list, 0);
  return CommandSucceeded(command, status) ? UPDOWN_OK : UPDOWN_DRIVE_FAILED;
}
