#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/device.h"
#include "zeldra/params/drive_para_def.h"

// A drive controller behind the simulated PLC. Its parameters come from a TPX definition file:
// every defined parameter is PLC memory (area 3, letter 'M') at its offset, the five
// identification words and the power-unit text lie at 10000000 to 10000010, and a few keys
// behave like the drive's own command and status words (command handshake on keys 74/75,
// data sets in keys 554/510, parameter-access error in keys 171/589, controller type 2000
// command words in keys 161, 162, 247).

namespace tarvo::sim {

// Keys the simulated drive gives a behaviour of their own.
namespace drive_key {
inline constexpr uint32_t kStatus1 = 1;  // type 2000: status
inline constexpr uint32_t kStatus4 = 4;  // type 2000: bit 0 refuses a download
inline constexpr uint32_t kCommand = 74;
inline constexpr uint32_t kCommandStatus = 75;
inline constexpr uint32_t kDeviceStatus86 = 86;
inline constexpr uint32_t kDeviceStatus87 = 87;
inline constexpr uint32_t kCommandWord6xxx = 161;  // type 2000
inline constexpr uint32_t kCommandWord3xxx = 162;  // type 2000
inline constexpr uint32_t kWriteEnable = 165;      // type 2000
inline constexpr uint32_t kAccessError = 171;
inline constexpr uint32_t kLoadWord246 = 246;      // type 2000
inline constexpr uint32_t kCommandWord1xxx = 247;  // type 2000
inline constexpr uint32_t kActiveDataSet = 510;
inline constexpr uint32_t kDataSetArgument = 538;
inline constexpr uint32_t kCommandExtra = 540;
inline constexpr uint32_t kDataSets = 554;
inline constexpr uint32_t kRefusedParameter = 589;
inline constexpr uint32_t kAutotuning = 848;  // data set 0
}  // namespace drive_key

// Drive commands of key 74.
namespace drive_command {
inline constexpr uint32_t kSave = 1;
inline constexpr uint32_t kDefaults = 5;
inline constexpr uint32_t kCreateDataSet = 6;
inline constexpr uint32_t kRemoveDataSet = 7;
}  // namespace drive_command

// The 4-byte command words of controller type 2000 ("save", "load" in memory order).
inline constexpr uint32_t kDriveWordSave = 0x65766173;
inline constexpr uint32_t kDriveWordLoad = 0x64616F6C;

// Offsets of the identification block.
inline constexpr uint32_t kDriveIdentOffset = 10000000;
inline constexpr uint32_t kDrivePowerUnitOffset = 10000010;
inline constexpr uint32_t kDriveStringSize = 85;

// A write the drive refuses through its parameter-access error: a write to `key` (of data set
// `dataSet`, or any with kAnyDataSet) is not stored; key 171 gets `errorBits`, key 589 the
// parameter's number.
struct DriveRefuseRule {
  static constexpr int kAnyDataSet = -2;
  uint32_t key = 0;
  int dataSet = kAnyDataSet;
  uint32_t errorBits = 0x200;
};

// One value placed into the drive at start.
struct DriveInitialValue {
  uint32_t key = 0;
  int dataSet = -1;
  uint32_t index = 0;
  uint32_t value = 0;
};

struct DriveConfig {
  std::string tpx;  // the definition file
  // Identification; 0 takes the value from the definition file (firmware version from its
  // firmware text "major.minor" as major * 100 + minor).
  uint16_t controllerType = 0;
  uint16_t firmwareType = 1;
  uint16_t firmwareId = 1;
  uint16_t firmwareVersion = 0;
  uint16_t tableVersion = 0;
  std::string powerUnit = "TPU 400V 10A";

  // Command handshake: after a command arrives, key 75 reads 0 for `startReads` reads of key
  // 75, then 1 for `busyReads` reads, then the final status. A negative count never ends.
  int startReads = 0;
  int busyReads = 2;
  // Final status by command; unlisted commands end with command + 1000.
  std::map<uint32_t, uint32_t> outcome;
  // Writes of 0 to key 74 the drive ignores before it clears the status.
  int ignoredClears = 0;

  uint16_t dataSets = 0x0001;  // key 554
  uint32_t activeDataSet = 1;  // key 510
  uint32_t status86 = 0;
  uint32_t status87 = 0;
  uint32_t autotuning = 0;  // key 848, data set 0
  std::vector<DriveRefuseRule> refuseWrites;
  // Type 2000: writes to keys 166 to 169 are refused unless key 165 holds this word.
  std::optional<uint32_t> writeEnableWord;
  std::vector<DriveInitialValue> values;
};

// One write that reached a parameter (or the identification block: key 0).
struct DriveWrite {
  uint32_t key = 0;
  int dataSet = -1;
  uint32_t index = 0;  // array element
  uint32_t value = 0;  // numbers, zero-extended
  std::string text;    // STRING parameters
  bool refused = false;
};

class DriveDevice : public Device {
 public:
  // Reads the definition file; nullptr with `error` set when it cannot be read.
  static std::shared_ptr<DriveDevice> Create(const DriveConfig& config, std::string& error);

  std::vector<MemoryRange> Ranges() const override;
  bool Read(const MemoryRange& range, uint32_t address, std::span<uint8_t> out) override;
  bool Write(const MemoryRange& range, uint32_t address, std::span<const uint8_t> bytes) override;

  // Test and scenario access; all thread-safe. Unknown keys read as 0 and ignore writes.
  uint32_t Value(uint32_t key, int dataSet, uint32_t index = 0) const;
  void SetValue(uint32_t key, int dataSet, uint32_t value, uint32_t index = 0);
  std::string Text(uint32_t key, int dataSet) const;
  void SetText(uint32_t key, int dataSet, const std::string& text);
  bool Defines(uint32_t key, int dataSet) const;

  std::vector<DriveWrite> Writes() const;
  void ClearWrites();
  // Non-zero commands written to key 74, in order.
  std::vector<uint32_t> Commands() const;
  int EepromSaves() const;
  int DefaultLoads() const;

  void SetCommandTiming(int startReads, int busyReads);
  void SetOutcome(uint32_t command, uint32_t status);
  void SetIgnoredClears(int count);
  // A pending command: key 74 holds `command`, key 75 `status` (as after an earlier command
  // that nobody removed).
  void SetPendingCommand(uint32_t command, uint32_t status);
  void AddRefuseRule(const DriveRefuseRule& rule);
  void SetIdentification(uint16_t controllerType, uint16_t firmwareType, uint16_t firmwareId,
                         uint16_t firmwareVersion, uint16_t tableVersion);
  // Loads the default values of the definition file (as command 5 does).
  void LoadDefaults();

  const zeldra::CDriveParaDef& Definitions() const { return defs_; }

 private:
  struct Slot {
    uint32_t start = 0;
    uint32_t elementSize = 0;
    uint32_t elements = 1;
    unsigned def = 0;  // running index
  };
  enum class Phase { kIdle, kStarting, kBusy, kDone };

  DriveDevice() = default;
  bool Init(const DriveConfig& config, std::string& error);
  const Slot* FindSlot(uint32_t address) const;
  const zeldra::CDriveParameter* Find(uint32_t key, int dataSet) const;
  std::optional<uint32_t> OffsetOf(uint32_t key, int dataSet, uint32_t index = 0) const;
  uint32_t Get(uint32_t key, int dataSet) const;  // under the lock
  void Set(uint32_t key, int dataSet, uint32_t value);
  uint32_t Load(uint32_t offset, unsigned size) const;
  void Store(uint32_t offset, unsigned size, uint32_t value);
  void Peek(uint32_t offset, std::span<uint8_t> out) const;
  void Poke(uint32_t offset, std::span<const uint8_t> bytes);
  void WriteIdentification();
  void LoadDefaultsLocked();
  void StartCommand(uint32_t command);
  void TickStatus();
  void FinishCommand();
  bool IsSpecialKey(uint32_t key) const;

  mutable std::mutex mutex_;
  DriveConfig config_;
  zeldra::CDriveParaDef defs_;
  std::vector<zeldra::CDriveParameter> list_;     // by running index
  std::map<uint32_t, Slot> slots_;                // by start offset
  std::unordered_map<uint32_t, unsigned> byKey_;  // key word -> running index
  std::vector<MemoryRange> ranges_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;
  std::optional<uint32_t> statusOffset_;

  Phase phase_ = Phase::kIdle;
  uint32_t command_ = 0;
  int startLeft_ = 0;
  int busyLeft_ = 0;
  int clearsLeft_ = 0;
  std::vector<DriveWrite> writes_;
  std::vector<uint32_t> commands_;
  int eepromSaves_ = 0;
  int defaultLoads_ = 0;
};

}  // namespace tarvo::sim
