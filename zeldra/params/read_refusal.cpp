/*
 * Gives each refusal code a fixed phrase and builds the message for the user from the reason and
 * its line.
 */
#include "zeldra/params/read_refusal.h"

namespace zeldra {

const char* ReadRefusalCodeText(ReadRefusalCode code) {
  switch (code) {
    case ReadRefusalCode::kNone:
      return "no refusal";
    case ReadRefusalCode::kFile:
      return "file error";
    case ReadRefusalCode::kMemory:
      return "out of memory";
    case ReadRefusalCode::kContent:
      return "refused content";
    case ReadRefusalCode::kUnspecified:
      break;
  }
  return "unspecified error";
}

std::string ReadRefusal::Describe() const {
  const std::string reason = text.empty() ? ReadRefusalCodeText(code) : text;
  return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

}  // namespace zeldra
