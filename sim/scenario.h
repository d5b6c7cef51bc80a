#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/fault.h"
#include "sim/protocol.h"

namespace tarvo::sim {

struct FlashFile {
  std::string name;
  std::vector<uint8_t> data;
};

// Bytes placed into PLC memory at start.
struct MemoryContent {
  char letter = 'M';
  uint8_t area = 0;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

// Everything that makes one simulated PLC: identity, state, projects, files, memory, faults.
// The defaults describe a plain PLC in RUN with a boot project, an empty flash and the usual
// memory ranges; there is no drive behind it.
struct Scenario {
  std::string os_text = "TarvoOS 3.10";
  // Empty: "<type_number>.<firmware_version> TarvoSim".
  std::string firmware_text;
  uint32_t type_number = 1436;
  std::string firmware_version = "12";
  // A PLC built into a drive: the operating-system text holds "VorodOD".
  bool built_into_drive = false;
  // A drive without a PLC of its own: the firmware text holds "Dravenholt LC-Version".
  bool bare_drive = false;

  PlcState state = PlcState::kRun;
  bool project_loaded = true;
  std::string project_name = "SimProject";
  bool has_boot_project = true;
  std::string boot_project_name = "SimProject";
  std::vector<uint8_t> boot_project;  // empty with has_boot_project: 1000 pattern bytes
  // The name a boot project gets when it is downloaded.
  std::string downloaded_boot_project_name = "SimProject";

  std::vector<FlashFile> flash_files;
  uint32_t flash_size = 512 * 1024;
  bool flash_writable = true;

  std::vector<MemoryRange> ranges = DefaultRanges();
  std::vector<MemoryContent> memory;
  std::vector<uint32_t> pending_errors;
  // State commands (0 reset .. 5 activate) answered as done while the state stays as it is.
  std::vector<uint8_t> ignore_state_commands;
  // Error codes an activation (command 5) makes pending, as a project with warnings does.
  std::vector<uint32_t> errors_on_activate;
  uint32_t access_error_code = kDefaultAccessErrorCode;
  uint8_t access_error_status = status::kInfoValid;
  uint8_t access_error_info = info::kErrDetect;

  // Largest data part of one value answer (5 to 256); smaller values split values across
  // segments.
  std::size_t segment_size = kFrameMaxDataBytes;

  std::vector<Fault> faults;
  std::size_t frame_log_limit = 100000;

  // Devices behind the PLC, from the "devices" list or added by the caller.
  std::vector<std::shared_ptr<Device>> devices;

  static constexpr std::size_t kFrameMaxDataBytes = 256;
  // I and Q 0..4095 in areas 0 and 3; M 0..65535 in areas 0 and 3; the retain words of area 0
  // from 10000000 to 10057323.
  static std::vector<MemoryRange> DefaultRanges();

  // The texts as the PLC reports them, with the drive markers applied.
  std::string EffectiveOsText() const;
  std::string EffectiveFirmwareText() const;
};

// A scenario read from JSON text or a file, or the reason why not.
struct ScenarioResult {
  bool ok = false;
  std::string error;
  Scenario scenario;
};

// `base_dir` resolves relative "file" entries.
ScenarioResult ParseScenario(const std::string& json_text, const std::filesystem::path& base_dir);
ScenarioResult LoadScenarioFile(const std::filesystem::path& path);

}  // namespace tarvo::sim
