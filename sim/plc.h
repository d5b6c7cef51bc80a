#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/frame.h"
#include "sim/memory.h"
#include "sim/protocol.h"
#include "sim/scenario.h"

namespace tarvo::sim {

// The answer to one request: status and info byte and the data.
struct Answer {
  uint8_t status = 0;
  uint8_t info = 0;
  std::vector<uint8_t> data;
  bool malformed = false;  // the request data did not have the service's form
  bool unknown = false;    // the service is not known
};

// The PLC run-time system behind the link: state machine, status records, variable memory with
// its read list and segmented fetch, pending errors, boot project and flash files with their
// transfer dialogues. Not thread-safe; the simulator serialises all access.
class Plc {
 public:
  explicit Plc(const Scenario& scenario = Scenario{});

  // Serves one request and returns its answer.
  Answer Execute(uint8_t svc, std::span<const uint8_t> data);

  // A new link: drops half-finished transfers, the string read and the login.
  void ResetLink();

  uint8_t State() const { return state_; }
  void SetState(uint8_t code) { state_ = code; }
  bool ProjectLoaded() const { return project_loaded_; }
  const std::string& ProjectName() const { return project_name_; }
  bool LoggedIn() const { return logged_in_; }

  const std::optional<std::vector<uint8_t>>& BootProject() const { return boot_project_; }
  const std::string& BootProjectName() const { return boot_name_; }
  void SetBootProject(std::vector<uint8_t> bytes, std::string name);
  void RemoveBootProject() { boot_project_.reset(); }

  const std::vector<FlashFile>& FlashFiles() const { return flash_; }
  const FlashFile* FindFlashFile(const std::string& name) const;
  // Adds or replaces a file; false when the flash cannot hold it.
  bool PutFlashFile(const std::string& name, std::vector<uint8_t> bytes);
  void EraseFlash();
  uint32_t FlashFree() const;
  // The 12696-byte directory record as "getdir.fdisk" delivers it.
  std::vector<uint8_t> FlashDirectory() const;

  // The PLC's error list holds at most this many codes; later ones are dropped until the list
  // is read, so a client that keeps touching a dead address cannot grow it without end.
  static constexpr std::size_t kMaxPendingErrors = 1024;
  const std::deque<uint32_t>& PendingErrors() const { return errors_; }
  void AddPendingError(uint32_t code) {
    if (errors_.size() < kMaxPendingErrors) errors_.push_back(code);
  }
  void ClearPendingErrors() { errors_.clear(); }

  Memory& Mem() { return memory_; }
  std::size_t SegmentSize() const { return segment_size_; }
  void SetSegmentSize(std::size_t n);

  // Short state (8 bytes) and status record (152 bytes) as they would be answered now.
  std::vector<uint8_t> ShortState() const;
  std::vector<uint8_t> StatusRecord() const;

 private:
  struct ReadElement {
    uint32_t address_word = 0;
    uint16_t size = 0;
    uint8_t kind = 0;
    char letter = 0;
    uint8_t bit = 0;  // bit + 1, 0 for the whole variable
  };
  struct Transfer {
    enum class Phase { kNone, kReceiving, kEnded, kSending } phase = Phase::kNone;
    uint8_t kind = 0;
    std::string name;
    uint32_t announced = 0;
    std::vector<uint8_t> bytes;
    std::size_t sent = 0;
  };

  Answer StateCommand(uint8_t command);
  Answer VariableList(std::span<const uint8_t> data);
  Answer RegisterReadList(std::span<const uint8_t> data);
  Answer ContinueReadList(std::span<const uint8_t> data);
  Answer WriteValues(std::span<const uint8_t> data);
  Answer RegisterString(std::span<const uint8_t> data);
  Answer StartStringRead(std::span<const uint8_t> data);
  Answer DataRequest(std::span<const uint8_t> data);
  Answer FetchValues();
  Answer FetchString();
  Answer NextSegment();
  Answer ReadClearErrors(std::span<const uint8_t> data);
  Answer BeginDownload(std::span<const uint8_t> data);
  Answer FileBlock(std::span<const uint8_t> data);
  Answer EndDownload();
  Answer ActivateFile(std::span<const uint8_t> data);
  Answer BeginUpload(std::span<const uint8_t> data);
  Answer RequestBlock();
  Answer EndUpload();
  Answer RemoveBoot(std::span<const uint8_t> data);

  static ReadElement ParseReadElement(const uint8_t* p);
  // A number of 1, 2 or 4 bytes or a string of 1 to 255 bytes.
  static bool ElementFormOk(const ReadElement& e);
  // Reads one element's value into `out`; false on an access error.
  bool ReadElementValue(const ReadElement& e, std::span<uint8_t> out);
  void FlagAccessError(Answer& a);
  std::vector<uint8_t> ValueSegment(bool first);

  Scenario config_;
  uint8_t state_;
  bool project_loaded_;
  std::string project_name_;
  std::optional<std::vector<uint8_t>> boot_project_;
  std::string boot_name_;
  std::vector<FlashFile> flash_;
  bool flash_writable_;
  std::deque<uint32_t> errors_;
  Memory memory_;
  std::size_t segment_size_;
  bool logged_in_ = false;

  std::vector<ReadElement> read_list_;
  std::size_t read_list_expected_ = 0;
  std::vector<uint8_t> fetch_values_;
  std::size_t fetch_sent_ = 0;
  bool fetch_pending_ = false;
  std::optional<ReadElement> string_element_;
  bool string_started_ = false;
  Transfer transfer_;
};

}  // namespace tarvo::sim
