#pragma once

// Small text helpers of the settings files, shared by its sources and tests. White space,
// Trim and case-blind comparison are transfer/common/text.h's; file tests and reads are
// transfer/common/files.h's.

#include <cstdint>
#include <string>
#include <string_view>

namespace settings_text {

// The leading decimal integer as C atoi reads it (leading white space, optional sign);
// 0 when there is none; saturated at the limits of int32 instead of overflowing.
int32_t Atoi(std::string_view s);

// Like Atoi, but a value without sign reads up to 4294967295 and keeps its 32 bits, so what
// an unsigned writer wrote reads back (values above saturate there).
int32_t AtoiUnsigned(std::string_view s);

// Removes every non-overlapping occurrence of `what`, scanning left to right.
std::string RemoveAll(std::string_view s, std::string_view what);

// Replaces every non-overlapping occurrence of `what` by `with`; returns the count.
int ReplaceAll(std::string& s, std::string_view what, std::string_view with);

// True when `prefix` starts `s`, case-sensitively, with '\' and '/' counted as the same.
bool IsPathPrefix(std::string_view prefix, std::string_view s);

}  // namespace settings_text
