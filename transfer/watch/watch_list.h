#pragma once

// Watch lists: the reader of the ".wlf" files, the reading state machine that fetches the
// listed PLC variables and drive parameters through the channel, the value texts, the set
// rules and the information-list readout of a connection. Plain C++ (no toolkit, no settings):
// the page, the watch window, the connection and tarvoctl share it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zeldra/channel/pcos.h"
#include "zeldra/params/drive_para_def.h"

namespace transfer {

// Flag bits of a watch-list entry.
inline constexpr uint32_t kWatchHex = 0x1;                 // show in hexadecimal
inline constexpr uint32_t kWatchBit = 0x2;                 // bit entry (mask)
inline constexpr uint32_t kWatchWritable = 0x10;           // may be set
inline constexpr uint32_t kWatchNotReadable = 0x81000000;  // invalid, unknown or heading
inline constexpr uint32_t kWatchNoAccess = 0x82000000;
inline constexpr uint32_t kWatchUnknownAddress = 0x83000000;
inline constexpr uint32_t kWatchString = 0x88000000;
inline constexpr uint32_t kWatchOutOfReading = 0x80000000;  // left out of the periodic list

// Size of a string entry (the STRING type) and the longest text a set writes.
inline constexpr uint32_t kWatchStringSize = 85;
inline constexpr size_t kWatchStringMaxText = 80;
// At most this many entries are fetched in the periodic read list.
inline constexpr int kWatchMaxReadList = 256;

// States of the reading state machine (0 and 5 idle).
enum WatchState : int {
  kWatchIdle = 0,
  kWatchDone = 5,
  kWatchStart = 10,
  kWatchFirstPass = 11,
  kWatchRegister = 50,
  kWatchPeriodic = 60,
};

// One line of a watch list.
struct CWatchListItem {
  uint32_t address = 0;  // bits 0-23 byte offset, bits 24-31 area (0 to 3)
  uint32_t reserved = 0;
  uint32_t size = 0;        // 1, 2, 4; 85 for a string
  std::string addressText;  // first field without blanks (MB1.100, P1203.4); empty: heading
  std::string description;
  std::string valueText;
  uint32_t flags = 0;
  uint32_t mask = 0;

  bool IsHeading() const { return addressText.empty(); }
  bool IsStringEntry() const { return size == kWatchStringSize; }
  uint32_t Offset() const { return address & 0xFFFFFF; }
  uint32_t Area() const { return address & 0xFF000000; }
  // Whether the set window may change it: writable, and a string or a readable non-bit entry.
  bool Settable() const;
};

// Sets the entry's value text from a raw value (hexadecimal, true/false or signed decimal).
void FormatWatchValue(CWatchListItem& item, uint32_t raw);

// The number a set input gives: hexadecimal after a leading "0x" or after "16#" anywhere,
// else the leading signed decimal digits (0 without any).
uint32_t ParseWatchSetInput(std::string_view text);

// Whether the watch-list text (or the file) names drive parameters: a line with a ';' after its
// first character whose part before it holds a 'P' or a 'K'.
bool WatchTextNeedsDefinitions(std::string_view text);
bool WatchListNeedsDefinitionFile(const std::string& path);

// What the reading passes need from their caller: the event pump between exchanges (false:
// quit), the message log and the text of one PLC error code.
struct WatchCallbacks {
  std::function<bool()> pump;
  std::function<void(const std::string&)> log;
  std::function<std::string(uint32_t code)> errorLine;
};

// The default text of a PLC error code: "PLC-Error 0x%08x ".
std::string DefaultPlcErrorLine(uint32_t code);

// One watch list with its definitions and reading state.
class CWatchList {
 public:
  // Reads the file and appends its entries; -1 when it does not exist (or is no regular file).
  int Load(const std::string& path);
  // Reads a watch-list text (the file's content) and appends its entries.
  void ReadText(std::string_view text);
  // Reads the definition file into the table; -1 when it does not exist, -2 when unreadable.
  int LoadDefinitions(const std::string& path);

  // One step of the reading state machine. `channel` may be null (no channel).
  void Step(CPcos* channel);
  // Runs the first reading pass to its end.
  void ReadOnce(CPcos* channel);
  // Starts reading from the beginning at the next step (state 10).
  void StartReading() { state_ = kWatchStart; }

  // Writes the set window's input to entry `index` (string or number); the channel's result,
  // or -1 when the entry cannot be set. Strings are cut to 80 characters.
  int SetValue(CPcos& channel, size_t index, const std::string& text);

  void SetCallbacks(WatchCallbacks callbacks) { callbacks_ = std::move(callbacks); }

  const std::vector<CWatchListItem>& Items() const { return items_; }
  std::vector<CWatchListItem>& Items() { return items_; }
  int State() const { return state_; }
  int ReadListLength() const { return listCount_; }
  const std::string& Path() const { return path_; }
  const std::string& DefinitionPath() const { return defPath_; }
  const zeldra::CDriveParaDef& Definitions() const { return defs_; }

 private:
  bool Pump();
  void Log(const std::string& text);
  void ReadPendingErrors(CPcos& channel);
  void StepFirstPass(CPcos* channel);
  void ReadFirstPassNumber(CPcos& channel, CWatchListItem& item);
  void RegisterReadList(CPcos* channel);
  void StepPeriodic(CPcos* channel);
  void AddLine(std::string_view line);
  void AddMemoryEntry(const std::string& address, std::string_view options,
                      std::string_view description);
  void AddParameterEntry(const std::string& address, std::string_view options,
                         std::string_view description);

  std::vector<CWatchListItem> items_;
  zeldra::CDriveParaDef defs_;
  std::string path_;
  std::string defPath_;
  int state_ = kWatchIdle;
  size_t current_ = 0;
  int listHandle_ = 0;
  int listCount_ = 0;
  std::vector<size_t> listed_;  // entry index of each read-list position
  WatchCallbacks callbacks_;
};

// The information list readout of a connection: -1 without a channel, -2 when it is not
// connected; else empties `result`, loads the list (and the definitions when the list needs
// them and the file exists), reads it once and appends per entry its description, "= ", its
// value text and "\r\n"; 0.
int ReadInformationList(CPcos* channel, const std::string& watchPath,
                        const std::string& definitionPath, std::string& result,
                        const WatchCallbacks& callbacks = {});

}  // namespace transfer
