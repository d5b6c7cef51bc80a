#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"

// The EtherCAT master module behind the simulated PLC: its register window in area 3, letter
// 'M', from 2,000,000 + 1,000,000 x slot, as byte memory with the identification registers,
// the bus state word (its upper 16 bits count reads), the four lock bytes and the command
// mailbox of channel 2 with the dictionary jobs 3, 4, 5, 6 and 9.

namespace tarvo::sim {

class Simulator;

struct MasterObject {
  std::vector<uint8_t> value;
  std::vector<uint8_t> initial;  // the default the load-defaults job restores
  uint32_t size = 0;             // largest value accepted
  uint8_t access = 3;            // bit 0 readable, bit 1 writable
};

// A fault of the mailbox: it leaves alone `skip` matching jobs (or reads), then strikes
// `count` of them (-1: every one after).
struct MasterFault {
  std::string kind;  // "stale-counter", "counter-jump", "counter-mismatch", "echo",
                     // "long-response", "refuse", "bus-refuse", "bus-stuck", "bus-fatal",
                     // "heartbeat-stop", "unstable-identity", "empty-segments" and
                     // "short-segments" (read continuations answered "more" with no or one
                     // byte); the entry "refuse" becomes
                     // "refuse" (first write request), "refuse-later" (a later segment) or
                     // "refuse-read" by its "on": "first", "later", "read"
  int skip = 0;
  int count = 1;
  uint16_t value = 0x8000;                             // "echo": the echo word
  std::optional<std::pair<uint16_t, uint8_t>> object;  // "refuse": "idx"
  uint16_t status = 13;                                // "refuse"
};

struct MasterConfig {
  int slot = 0;
  uint32_t boardClassId = 0x207;
  uint32_t ip = 0x0100007F;  // first octet in the lowest byte
  uint16_t fwVariant = 1, fwMajor = 1, fwMinor = 0;
  uint16_t fpgaMajor = 1, fpgaMinor = 0;
  uint16_t dictionaryVersion = 100;
  uint8_t dictionaryState = 0;
  uint32_t errorCode = 0;
  uint8_t busState = 15;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> memory;
  std::map<std::pair<uint16_t, uint8_t>, MasterObject> objects;
  int jobReads = 1;
  int busReads = 2;
  uint16_t counter = 0;
  bool lockHeld = false;
  int releaseAfterReads = -1;  // reads of the lock word until a held lock frees; -1 never
  bool pending = false;        // a job of another client is under way at start
  std::string ftpFolder;
  std::vector<MasterFault> faults;
};

// Parses the "master" device entry; relative paths are taken from `baseDir`. nullopt with
// `error` set when the text is bad.
std::optional<MasterConfig> ParseMasterConfig(const std::string& jsonText,
                                              const std::filesystem::path& baseDir,
                                              std::string& error);

class MasterDevice : public Device {
 public:
  static constexpr uint32_t kWindowLength = 0x8000;
  static constexpr int kChannel = 2;

  explicit MasterDevice(const MasterConfig& config);

  std::vector<MemoryRange> Ranges() const override;
  bool Read(const MemoryRange& range, uint32_t address, std::span<uint8_t> out) override;
  bool Write(const MemoryRange& range, uint32_t address, std::span<const uint8_t> bytes) override;

  // Test access; thread-safe.
  uint32_t Base() const { return base_; }
  std::optional<std::vector<uint8_t>> Object(uint16_t index, uint8_t subindex) const;
  void SetObject(uint16_t index, uint8_t subindex, const MasterObject& object);
  uint8_t LockByte(int channel) const;
  void SetLockByte(int channel, uint8_t value, int releaseAfterReads = -1);
  uint8_t BusState() const;
  uint16_t Heartbeat() const;
  int StoredCount() const;
  int DefaultLoads() const;
  // The stored copy of the last store job.
  std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> StoredCopy() const;
  // Jobs started, as (job code, parameter).
  std::vector<std::pair<uint16_t, uint16_t>> Jobs() const;
  // Reads of the bus state word, the first of the 37 words of one poll.
  int Polls() const;
  void AddFault(const MasterFault& fault);
  void SetJobReads(int reads);

 private:
  uint32_t Get(uint32_t offset, unsigned size) const;
  void Put(uint32_t offset, unsigned size, uint32_t value);
  // The fault of `kind` that strikes now, or nullptr.
  MasterFault* Strikes(const char* kind, const std::pair<uint16_t, uint8_t>* object = nullptr);
  void OnCounterWritten();
  void FinishJob();
  void Respond(uint16_t echo, uint16_t result, const std::vector<uint8_t>& data);
  void ReadJob(uint16_t parameter, const uint8_t* request);
  void WriteJob(uint16_t parameter, const uint8_t* request, uint16_t length);
  void BusJob(const uint8_t* request);
  void StoreJob();
  void TakeFtpCopy();
  uint16_t CheckWritable(const std::pair<uint16_t, uint8_t>& key, uint32_t n) const;
  const MasterObject* FindObject(const std::pair<uint16_t, uint8_t>& key, uint16_t& status) const;

  mutable std::mutex mutex_;
  MasterConfig config_;
  uint32_t base_;
  std::vector<uint8_t> memory_;
  uint16_t heartbeat_ = 0;
  int lockReleaseLeft_ = -1;
  int jobLeft_ = -1;  // reads of the response counter until the job ends; -1 none
  int busLeft_ = -1;
  uint8_t busTarget_ = 0;
  int polls_ = 0;
  int identityReads_ = 0;
  int stored_ = 0;
  int defaults_ = 0;
  std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> storedCopy_;
  std::vector<std::pair<uint16_t, uint16_t>> jobs_;
  // Segmented transfers.
  std::pair<uint16_t, uint8_t> readKey_{};
  std::vector<uint8_t> readValue_;
  size_t readAt_ = 0;
  std::pair<uint16_t, uint8_t> writeKey_{};
  std::vector<uint8_t> writeValue_;
  uint32_t writeLength_ = 0;
  bool writeOpen_ = false;
  std::optional<std::filesystem::file_time_type> ftpTaken_;
  uintmax_t ftpSize_ = 0;
};

// Adds the master of `jsonText` behind the simulator's PLC.
std::shared_ptr<MasterDevice> AddMasterFromJson(Simulator& simulator, const std::string& jsonText,
                                                const std::filesystem::path& baseDir,
                                                std::string& error);

// Makes the device type "master" known to scenario files. Idempotent.
void RegisterMasterDeviceType();

}  // namespace tarvo::sim
