#pragma once
// Small texts of the PLC part's log lines.
#include <cstdint>
#include <string>

namespace transfer::plc {

// Local time "%H:%M:%S", the label of every step line.
std::string TimeText();
// Local date and time "%B %d. %Y, %H:%M:%S" of the connect and disconnect lines.
std::string DateTimeText();

}  // namespace transfer::plc
