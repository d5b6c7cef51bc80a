#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The parameter text of a link driver: options such as "-TO2000", "-p 10001", "-ip 10.0.0.5",
// each with its value attached or after a blank. Option names compare without letter case.

namespace tarvo::link {

struct Option {
  std::string name;   // as declared, e.g. "-TO"
  std::string value;  // empty when the text gave none
};

// Splits `text` into the declared options. Returns false with `error` set for an unknown
// option, a stray word, a missing value or an option given twice.
bool ParseOptions(const std::string& text, const std::vector<std::string>& names,
                  std::vector<Option>& options, std::string& error);

// A decimal number within [low, high]; false when the text is not one.
bool ParseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value);

// Time-out value of "-TO": milliseconds, 1 to 600000.
inline constexpr uint32_t kTimeoutMinMs = 1;
inline constexpr uint32_t kTimeoutMaxMs = 600000;
inline constexpr uint32_t kTimeoutDefaultMs = 2000;

}  // namespace tarvo::link
