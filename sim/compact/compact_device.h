#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive/drive_device.h"

// A compact drive (controller type 3000) behind the simulated PLC: the simulated drive with
// the MCP beside it. The MCP answers its command word C with the state word D, moves a memory
// image and a cam through the block strings T1..T24, and holds the drive's command status I
// busy while it creates or loads an image. Its addresses come from the drive's TPX (keys 1029
// to 1072, 886, 74, 75; parameter numbers 2090 and 203), else the built-in defaults; the life
// counter G exists only with key 886. The MCP's words are claimed before the drive's.

namespace tarvo::sim {

// A rule that makes the MCP misbehave at one command.
struct McpCommandFault {
  // kSilent: the command acts but D never reports it; kRefuse: D = 0x8000 + code and nothing
  // happens; kStall: neither this nor any later command completes.
  enum class Kind { kSilent, kRefuse, kStall };
  uint32_t command = 0;
  std::optional<uint32_t> argument;  // B when C was written; any when empty
  Kind kind = Kind::kSilent;
  int skip = 0;    // matching commands let through first
  int count = -1;  // matching commands affected; -1 all
};

// An upload request (command 3 since the last open or create, from 1; 0 = every request) or
// one of its block strings (from 1; 0 = every block) that reads empty, fails with an access
// error (which the PLC flags in its answer; the string itself then reads empty), or reads
// "ABC", a text without one whole group of four digits (kShort).
struct McpUploadFault {
  enum class Kind { kEmpty, kRefuse, kShort };
  int request = 1;
  int block = 0;
  Kind kind = Kind::kEmpty;
};

struct McpConfig {
  int replyReads = 2;  // fetches of B or D until D reports a command done
  int busyReads = 2;   // reads of I that read 1 after "create" and "load"
  uint32_t recordStatus = 0x1019;
  uint32_t options = 0;
  uint32_t camSize = 0x402;  // words
  uint32_t camState = 0;     // K
  std::vector<uint8_t> image;
  std::vector<uint32_t> cam;  // points
  uint32_t camOffset = 0;
  std::vector<McpCommandFault> commandFaults;
  std::vector<McpUploadFault> uploadFaults;
  // T1 data writes refused, counted from 1 since the image receive start or the cam open.
  std::vector<int> refuseDownloadBlocks;
  int camRequests = -1;  // B reads 0 after this many cam requests
  bool camLocked = false;
  int dsvBusyReads = 0;  // reads of I that read 1 after H := 0 (-1: never clears)
  // B never reads 0 after an upload request ("more to come"); past its end the image runs on
  // with zero bytes.
  bool endlessUpload = false;
};

struct CompactConfig {
  DriveConfig drive;  // drive.tpx empty: the built-in definitions (kBuiltInCompactTpx)
  McpConfig mcp;
};

// The definitions of a compact drive without a TPX of its own: the drive's status and command
// words and two parameters; the MCP on its built-in addresses. Also shipped as
// sim/compact/compact-drive.tpx for the tools.
extern const char* const kBuiltInCompactTpx;

// One command written to C, with A and B as they were.
struct McpCommand {
  uint32_t code = 0;
  uint32_t a = 0;
  uint32_t b = 0;
};

class CompactDevice : public Device {
 public:
  static std::shared_ptr<CompactDevice> Create(const CompactConfig& config, std::string& error);

  std::vector<MemoryRange> Ranges() const override;
  bool Read(const MemoryRange& range, uint32_t address, std::span<uint8_t> out) override;
  bool Write(const MemoryRange& range, uint32_t address, std::span<const uint8_t> bytes) override;

  DriveDevice& Drive() { return *drive_; }

  // Test access; thread-safe.
  std::vector<McpCommand> Commands() const;
  std::vector<uint32_t> LifeWrites() const;
  std::vector<uint32_t> DriveCommands() const;  // non-zero writes of H
  std::vector<uint8_t> Image() const;
  void SetImage(const std::vector<uint8_t>& image);
  std::vector<uint32_t> Cam() const;
  uint32_t CamOffset() const;
  void SetCam(const std::vector<uint32_t>& points, uint32_t offset);
  bool CamLocked() const;
  bool LoggingOff() const;
  uint32_t Word(char letter) const;  // 'A' to 'K'
  std::string Block(int n) const;    // T1..T24
  void AddCommandFault(const McpCommandFault& fault);
  void AddUploadFault(const McpUploadFault& fault);
  void RefuseDownloadBlock(int n);
  void SetCamRequests(int n);
  void SetCamState(uint32_t k);
  void SetRecordStatus(uint32_t status);
  void SetDsvBusyReads(int n);
  void SetReplyReads(int n);

  // Addresses of the MCP words as the TPX gave them.
  struct Addresses {
    uint32_t a, b, c, d, g, h, i, j, k;
    uint32_t t[24];
  };
  const Addresses& Where() const { return at_; }

 private:
  CompactDevice() = default;
  bool Init(const CompactConfig& config, std::string& error);
  void Fetch();
  void StartCommand(uint32_t code);
  // Applies the pending command; `report` sets D to 0x1000 + code.
  void Complete(bool report);
  void WriteBlock(const std::string& text);
  void FillUploadBlocks();
  std::optional<McpCommandFault::Kind> FaultFor(uint32_t code, uint32_t b);
  std::vector<uint8_t> Load(uint32_t address, std::size_t size);
  bool ReadI(std::span<uint8_t> out);

  mutable std::mutex mutex_;
  std::shared_ptr<DriveDevice> drive_;
  McpConfig config_;
  Addresses at_{};
  bool driveHandshake_ = false;  // the drive defines keys 74 and 75

  uint32_t a_ = 0, b_ = 0, c_ = 0, d_ = 0, h_ = 0, i_ = 0, j_ = 0;
  std::vector<std::string> t_ = std::vector<std::string>(24);
  bool lastWasB_ = false;
  bool pending_ = false;
  uint32_t pendingCode_ = 0;
  uint32_t pendingB_ = 0;
  int fetchesLeft_ = 0;
  bool stalled_ = false;
  std::vector<int> faultHits_;
  std::optional<uint32_t> iOverride_;
  int iBusyLeft_ = 0;
  std::optional<uint32_t> iAfterBusy_;
  int dsvLeft_ = 0;

  std::vector<uint8_t> image_;     // the stored image
  std::vector<uint8_t> received_;  // bytes of the image being received
  bool receiving_ = false;
  std::size_t uploadAt_ = 0;
  int uploadRequest_ = 0;
  bool writesOpen_ = false;  // command 4 given: T1 writes carry data
  int downloadBlock_ = 0;
  bool camOpen_ = false;
  bool camLocked_ = false;
  bool loggingOff_ = false;
  std::vector<uint32_t> incoming_;  // cam entries received since the open
  std::vector<McpCommand> commands_;
  std::vector<uint32_t> lifeWrites_;
  std::vector<uint32_t> driveCommands_;
};

}  // namespace tarvo::sim
