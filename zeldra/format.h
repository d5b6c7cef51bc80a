#pragma once

// printf-style text into a string of any length, the format checked by the compiler. The
// library's own helper; not part of the installed interface.

#include <string>

namespace zeldra {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zeldra
