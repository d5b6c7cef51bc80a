#pragma once

#include <string>
#include <string_view>

namespace transfer {

// White space as the program's files and texts know it: blank, tab, CR, LF, VT, FF.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copy without leading and trailing white space.
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
std::string TrimLeft(std::string_view s);

// Equality without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// ASCII upper and lower case copies; other bytes unchanged.
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);

// A text a peer or a file gave, as it may go to a terminal or a log shown on one: control
// characters (below 0x20 except TAB, 0x7F to 0x9F) become \xHH, so the text cannot move the
// cursor, clear or retitle the terminal or fake a line. For one field: a line end is shown too.
std::string TerminalText(std::string_view text);
// The same for a text of lines (or a piece of one): LF stays, a CR right before an LF or at
// the end is dropped.
std::string TerminalLines(std::string_view text);

// printf into a string of any length (the texts of the log, the status fields and reports).
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace transfer
