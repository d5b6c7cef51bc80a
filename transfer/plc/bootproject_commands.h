#pragma once
// The tables and the state wait of the boot project commands.
#include <chrono>
#include <string>

#include "transfer/session/session.h"

namespace transfer {

struct BootFileFilter {
  const char* defaultExtension;
  const char* filter;
};
// File dialog filter and default extension by the value of FilterBootFileExtension.
BootFileFilter BootFilterFor(int value);

// The type check of a boot file's extension against the PLC type number: true when accepted
// (or not checked); `proGroup` is PlcTypeForBootfilePro; else `expected` holds the
// expected-type text.
bool BootFileTypeAccepted(const std::string& file, unsigned plcType, int proGroup,
                          std::string& expected);

class CBootprojectCommands {
 public:
  enum class Wait { Reached, TimedOut, Lost };

  explicit CBootprojectCommands(CSession& session) : session_(session) {}

  // Waits until the last posted PLC state is `target`, at most `limit` since the call; pumps
  // the events and pauses 10 ms on the clock between looks. With `spinner` the boot project
  // status field shows it followed by the next character of "|/-\" every quarter second.
  // `lostOnZero`: state 0 ends the wait as Lost.
  Wait WaitForState(int target, std::chrono::seconds limit, const char* spinner, bool lostOnZero);
  // Right after the login the keep-alive may not have posted a state yet: waits, at most two
  // seconds, for the first one while the channel is logged in. The last state afterwards.
  int KnownState();

 private:
  CSession& session_;
};

}  // namespace transfer
