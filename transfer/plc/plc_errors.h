#pragma once
// The PLC's pending errors and their readable texts from "plcErrors.txt".
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "transfer/session/part_interfaces.h"

class CPcos;
class CGlobalSettings;

namespace transfer {

class IHost;

// Warnings among the error numbers (low 16 bits of a code); every other number is an error.
bool IsPlcWarning(uint32_t code);

// The error text table and the listing of pending errors.
class CPlcErrorList : public IPlcErrors {
 public:
  static constexpr const char* kFileName = "plcErrors.txt";
  static constexpr int kCapacity = 10;  // codes read per listing
  static constexpr uint32_t kAccessErrorCode = 37;

  // Reads the table from the text of "plcErrors.txt": empty lines and lines starting with ';'
  // are passed over; an entry is "0x<hex>" with its description from the first "/*" at
  // position 6 or later to the line end. Number 0 or no "/*": passed over; a later entry for
  // the same number replaces the earlier one.
  void Parse(std::string_view text);
  // Clears the table and reads "plcErrors.txt" from the base folder, else from the program
  // folder (exact name, else the one case-insensitive match). Missing: the table stays empty;
  // unreadable: one log line with the name and the reason.
  void Load(const CGlobalSettings& settings, IHost& host);
  void Clear() { texts_.clear(); }
  size_t Size() const { return texts_.size(); }
  const std::string* Find(uint32_t number) const;

  // "PLC-Error 0x%08x " and the description of the code's number with its placeholder filled
  // by the high 16 bits.
  std::string Line(uint32_t code) const override;

  // Reads and clears up to kCapacity pending errors and logs one line for each, leaving out
  // code 37 when `skipAccessError`; answers how many of the listed codes are errors (not
  // warnings). A failed read logs the channel's message and answers 0.
  int ListAndClear(CPcos& channel, IHost& host, bool skipAccessError) const override;

 private:
  std::map<uint32_t, std::string> texts_;
};

// Replaces in `description` every occurrence of the first placeholder kind it holds ("%u",
// then "%d", then "0x%04X") by `value` written the same way. The text is never used as a
// format.
std::string FillPlaceholder(std::string description, uint32_t value);

}  // namespace transfer
