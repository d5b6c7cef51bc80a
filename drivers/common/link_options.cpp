// Parameter text of the link drivers.
#include "link_options.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tarvo::link {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& head) {
  if (text.size() < head.size()) {
    return false;
  }
  for (std::size_t i = 0; i < head.size(); ++i) {
    // toupper is undefined for negative values, so plain chars are made unsigned first.
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(head[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::string& text, const std::vector<std::string>& names,
                  std::vector<Option>& options, std::string& error) {
  options.clear();
  std::vector<std::string> byLength = names;
  // Longer names are tried first, so that one name may begin with another: with "-T" and "-TO"
  // declared, "-TO2000" is "-TO" with 2000, not "-T" with O2000.
  std::sort(byLength.begin(), byLength.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  std::istringstream words(text);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) {
    tokens.push_back(w);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const auto match = std::find_if(byLength.begin(), byLength.end(), [&](const std::string& n) {
      return StartsWithNoCase(token, n);
    });
    if (token.empty() || token[0] != '-' || match == byLength.end()) {
      error = "unknown option \"" + token + "\"";
      return false;
    }
    // The name is stored as declared, not as typed, so "-to2000" gives "-TO" and callers can
    // compare names exactly.
    Option option{*match, token.substr(match->size())};
    if (option.value.empty()) {
      // A separate value must not start with '-', as that is read as the next option; an attached
      // one may.
      if (i + 1 >= tokens.size() || tokens[i + 1][0] == '-') {
        error = "option " + *match + " needs a value";
        return false;
      }
      option.value = tokens[++i];
    }
    for (const auto& seen : options) {
      if (seen.name == option.name) {
        error = "option " + option.name + " given twice";
        return false;
      }
    }
    options.push_back(option);
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
  // Ten digits hold the largest 32-bit number, 4294967295, and cannot overflow the 64-bit sum, so
  // the range check sees the true value. `value` is written only on success.
  if (text.empty() || text.size() > 10) {
    return false;
  }
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v < low || v > high) {
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace tarvo::link
