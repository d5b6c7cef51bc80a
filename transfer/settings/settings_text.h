#pragma once

// Small text and file helpers of the settings, shared by its sources and tests.

#include <cstdint>
#include <string>
#include <string_view>

namespace settings_text {

// White space as the settings files know it: blank, tab, CR, LF, VT, FF.
bool IsSpace(char c);

// Copy without leading and trailing white space.
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);

// Equality and prefix tests without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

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

// File-system tests on native paths.
bool CanOpenFile(const std::string& nativePath);  // opens for reading and is no folder
bool FolderExists(const std::string& nativePath);
bool PathExists(const std::string& nativePath);             // anything, a dangling link included
bool IsReadableRegularFile(const std::string& nativePath);  // opens for reading, regular file

struct ReadResult {
  bool ok = false;
  std::string text;
};

// The whole content of a regular file.
ReadResult ReadWholeFile(const std::string& nativePath);

// Writes `content` to a temporary file beside `nativePath` and renames it over the old file,
// so the old file stays whole when anything fails. A symbolic link is followed: its target is
// replaced and the link stays. Returns whether the new file is in place.
bool WriteFileReplacing(const std::string& nativePath, const std::string& content);

}  // namespace settings_text
