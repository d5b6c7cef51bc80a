#include "plc_session.h"

#include <cstdlib>

#include "error_record.h"
#include "input_files.h"

namespace tarvoctl {

int Cancelled(const char* what) {
  std::fprintf(stderr, "tarvoctl: %s cancelled\n", what);
  RecordError(kExitFailed, std::string(what) + " cancelled");
  return kExitFailed;
}

// Removes the first match only: {"a", "--stall", "5", "b"} asked for "--stall" leaves {"a", "b"}
// and sets 5. On failure `args` and `value` stay as they were.
bool TakeSecondsOption(std::vector<std::string>& args, const char* name, double& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    char* end = nullptr;
    const double v = i + 1 < args.size() ? std::strtod(args[i + 1].c_str(), &end) : -1;
    // `end` stays null when NAME is the last argument, and that test comes first so args[i + 1] is
    // not read past the end. The form !(v >= 0) also refuses NaN, and *end refuses a tail as in
    // "5s".
    if (end == nullptr || *end != '\0' || args[i + 1].empty() || !(v >= 0) || v > 1e6) {
      std::fprintf(stderr, "tarvoctl: %s needs a number of seconds (0 or more)\n", name);
      return false;
    }
    value = v;
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

bool TakeValue(std::vector<std::string>& args, const char* name, std::string& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) return false;
    value = args[i + 1];
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

bool TakeFlag(std::vector<std::string>& args, const char* name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool PlcSession::Open(const std::string& pathText) {
  if (pathText.empty()) {
    std::fprintf(stderr, "tarvoctl: no communication path (use -c PATH or TARVO_PATH)\n");
    RecordError(kExitUsage, "no communication path (use -c PATH or TARVO_PATH)");
    usage_ = true;
    return false;
  }
  const auto parsed = transfer::ParseCommPath(pathText);
  if (!parsed) {
    std::fprintf(stderr, "tarvoctl: %s\n", parsed.text.c_str());
    RecordError(kExitUsage, parsed.text);
    usage_ = true;
    return false;
  }
  const transfer::CommPath& path = parsed.value;
  const int result = channel_.OpenChannel(path.driver.c_str(), path.parameters.c_str(), 0, 1);
  open_ = true;
  if (result != 0 || !channel_.IsLoggedIn()) {
    Fail("open", result);
    return false;
  }
  const CPcos::CallStatus login = channel_.GetLastCallStatus();
  if (login.worst != 0) {
    const bool refused = (login.worst & CPcos::kRefusalBits) != 0;
    RecordError(kExitFailed, "open failed: the login was not answered by a PLC");
    std::fprintf(
        stderr,
        "tarvoctl: open failed: the login was answered with status 0x%02X (%s); no PLC "
        "session on %s\n",
        login.worst,
        refused && login.refusedText[0] != '\0' ? login.refusedText : "not the answer of a PLC",
        TerminalText(path.device).c_str());
    return false;
  }
  channel_.SetProgressCallback(progress_);
  progress_.Arm();
  return true;
}

int PlcSession::Fail(const char* what, int result) const {
  if (Interrupted()) return Cancelled(what);
  if (result == 1 && progress_.Stalled()) {
    std::fprintf(stderr,
                 "tarvoctl: %s stopped: no progress for %g s (the PLC stays busy or sends no "
                 "data; --stall SECONDS, 0 waits for ever)\n",
                 what, progress_.Limit());
    RecordError(kExitFailed, std::string(what) + " stopped: no progress");
    return kExitFailed;
  }
  std::fprintf(stderr, "tarvoctl: %s failed (result %d): code %d, %s\n", what, result,
               channel_.GetLastCommErrorCode(), channel_.GetLastCommErrorMessage().c_str());
  RecordError(channel_.GetLastCommErrorCode(), channel_.GetLastCommErrorMessage());
  return kExitFailed;
}

bool PlcSession::Refused(const char* what, const std::vector<std::string>& names) const {
  const CPcos::CallStatus call = channel_.GetLastCallStatus();
  if ((call.worst & CPcos::kRefusalBits) == 0) return false;
  // The PLC answers a frame as a whole: with more than one element, the first of the refused
  // frame is named.
  std::string name;
  // firstRefused is an index into `names`; one that is negative or beyond the list leaves the name
  // out of the message.
  if (call.firstRefused >= 0 && static_cast<size_t>(call.firstRefused) < names.size()) {
    const std::string& first = names[static_cast<size_t>(call.firstRefused)];
    name = names.size() == 1 ? " " + first : " (the frame from " + first + ")";
  }
  if (call.refusedStatus != 0) {
    std::fprintf(stderr, "tarvoctl: %s%s refused (status 0x%02X): code %d, %s\n", what,
                 name.c_str(), call.refusedStatus, call.refusedCode,
                 call.refusedText[0] != '\0' ? call.refusedText : "no reason given");
    RecordError(call.refusedCode,
                call.refusedText[0] != '\0' ? call.refusedText : "refused, no reason given");
  } else {
    RecordError(kExitFailed, std::string(what) + " refused");
  }
  return true;
}

}  // namespace tarvoctl
