#pragma once

// The frame trace of the channel: every frame sent and received, decoded, and the link events,
// one line each. Off unless the environment variable TARVO_TRACE names a file ("-" for standard
// error) when the library loads, or a program turns it on here.

#include "zeldra/zeldra_export.h"

namespace zeldra::trace {

// Sends the trace to `target`: "-" for standard error, otherwise a file the lines are appended
// to; nullptr or "" turns it off. False when the file cannot be opened (the trace is then off).
ZELDRA_EXPORT bool SetFrameTrace(const char* target);
ZELDRA_EXPORT bool FrameTraceOn();

// While one of these lives on a thread, the values of the write elements that thread sends are
// masked in the trace: for the write-enable word, unlock values and passwords.
class ZELDRA_EXPORT SecretWrites {
 public:
  SecretWrites();
  ~SecretWrites();
  SecretWrites(const SecretWrites&) = delete;
  SecretWrites& operator=(const SecretWrites&) = delete;
};

}  // namespace zeldra::trace
