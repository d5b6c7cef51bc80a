// The flat function interface: one process-wide channel behind plain C functions.
#include "zeldra/channel/oc.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "zeldra/channel/pcos.h"

// Puts one process-wide CPcos behind C functions. Forwarded calls go through Forward, which holds
// g_lifeMutex shared until the channel returns, while ocInitialize and ocDeInitialize take it
// exclusively, so destruction waits for calls in progress. Calls can overlap at this level;
// ordering the exchanges is left to the channel's own lock. Structs cross the boundary by
// reinterpret_cast, so these assertions tie both declarations to the same layout.
static_assert(sizeof(ocParamDef) == sizeof(CPcos::StructParamDef));
static_assert(sizeof(ocExtendedPLCState) == sizeof(ExtendedPLCState));
// Equal sizes would not reveal fields that moved within the record, so offsets are compared too:
// firmware at 4 + 32 = 36, bootProjectName at 36 + 32 + 12 = 80, flags at 80 + 39 = 119.
static_assert(offsetof(ocExtendedPLCState, firmware) == offsetof(ExtendedPLCState, firmware));
static_assert(offsetof(ocExtendedPLCState, bootProjectName) ==
              offsetof(ExtendedPLCState, bootProjectName));
static_assert(offsetof(ocExtendedPLCState, flags) == offsetof(ExtendedPLCState, flags));
static_assert(offsetof(ocParamDef, bit) == offsetof(CPcos::StructParamDef, bit));

namespace {

// OpenChannel also returns -1 for a refused re-entrant call, so the number alone does not prove
// that the channel is absent.
constexpr int32_t kNoChannel = -1;
constexpr int32_t kNullDestination = -2;

// Guards the one channel: the forwarding calls share it, creation and destruction take it
// alone, so the channel is never destroyed under a call running on another thread.
std::shared_mutex g_lifeMutex;
// Owned here; assigned only under the exclusive lock.
CPcos* g_channel = nullptr;

// Messages for a person testing the interface: written to standard error, never waited on.
void Tester(const char* text) { std::fprintf(stderr, "%s\n", text); }

// Runs `call` on the channel while it exists; -1 when there is none.
template <typename F>
int32_t Forward(F call) {
  // Held for the whole exchange. Code running inside `call` on this thread must not enter
  // ocInitialize or ocDeInitialize, which need the same mutex exclusively.
  std::shared_lock<std::shared_mutex> lock(g_lifeMutex);
  return g_channel == nullptr ? kNoChannel : call(*g_channel);
}

}  // namespace

extern "C" {

ZELDRA_EXPORT int32_t ocInitialize(void) {
  std::unique_lock<std::shared_mutex> lock(g_lifeMutex);
  if (g_channel != nullptr) return 0;
  g_channel = new CPcos();
  Tester("### Tester: CPcos created ###");
  return 1;
}

ZELDRA_EXPORT int32_t ocDeInitialize(void) {
  std::unique_lock<std::shared_mutex> lock(g_lifeMutex);
  CPcos* channel = g_channel;
  if (channel != nullptr) {
    Tester("### Tester: remove CPcos ###");
    g_channel = nullptr;
    // The destructor joins the worker and closes the link without a logout frame; call
    // ocCloseChannel first if the PLC is to be logged out.
    delete channel;
    Tester("### Tester: CPcos removed ###");
  }
  return 1;
}

ZELDRA_EXPORT int32_t ocOpenChannel(const char* driver, const char* linkParameters,
                                    uint32_t message, int32_t blocking) {
  return Forward([&](CPcos& channel) {
    Tester(linkParameters != nullptr ? linkParameters : "");
    const int result = channel.OpenChannel(driver, linkParameters, message, blocking);
    // Unless blocking is 1, a 0 here means only that the login was queued for the worker.
    std::fprintf(stderr, "Ergebnis OpenChannel() = %i\n", result);
    return result;
  });
}

ZELDRA_EXPORT int32_t ocCloseChannel(void) {
  return Forward([](CPcos& channel) { return channel.CloseChannel(); });
}

ZELDRA_EXPORT int32_t ocGetPLCState(ocExtendedPLCState* state) {
  return Forward([&](CPcos& channel) {
    return channel.GetPLCState(reinterpret_cast<ExtendedPLCState*>(state));
  });
}

ZELDRA_EXPORT int32_t ocSetPLCState(int32_t command) {
  return Forward([&](CPcos& channel) { return channel.SetPLCState(command); });
}

ZELDRA_EXPORT int32_t ocSendBootProject(const void* data, uint32_t length, int32_t blocking) {
  return Forward([&](CPcos& channel) { return channel.SendBootProject(data, length, blocking); });
}

ZELDRA_EXPORT int32_t ocInitReading(const ocParamDef* defs, int32_t count, int32_t* listHandle) {
  return Forward([&](CPcos& channel) {
    // The channel needs a reference, so a null listHandle is served by a local that starts at 0.
    // The handle is copied back whatever the result.
    int handle = listHandle != nullptr ? *listHandle : 0;
    const int result =
        channel.InitReading(reinterpret_cast<const CPcos::StructParamDef*>(defs), count, handle);
    if (listHandle != nullptr) *listHandle = handle;
    return result;
  });
}

ZELDRA_EXPORT int32_t ocReadVariables(uint32_t* values, int32_t count, int32_t listHandle) {
  return Forward([&](CPcos& channel) { return channel.ReadVariables(values, count, listHandle); });
}

ZELDRA_EXPORT int32_t ocWriteVariable(uint32_t address, uint32_t value, uint32_t size,
                                      uint32_t area, char letter, uint32_t bit) {
  return Forward([&](CPcos& channel) {
    // The enum has a fixed 32-bit underlying type, so an unlisted area value passes through
    // unchanged and is not rejected here.
    return channel.WriteVariable(address, value, size, static_cast<CPcos::eVARIABLEN_BEREICH>(area),
                                 letter, bit);
  });
}

ZELDRA_EXPORT int32_t ocWriteStringVariable(uint32_t address, const char* text, uint32_t size,
                                            uint32_t area, char letter) {
  return Forward([&](CPcos& channel) {
    return channel.WriteStringVariable(address, text, size,
                                       static_cast<CPcos::eVARIABLEN_BEREICH>(area), letter);
  });
}

ZELDRA_EXPORT int32_t ocReadStringVariable(uint32_t address, char* destination,
                                           uint32_t destinationSize, uint32_t area, char letter,
                                           uint32_t size) {
  return Forward([&](CPcos& channel) {
    // Tested inside Forward, so a missing channel gives -1 even when the destination is null as
    // well.
    if (destination == nullptr) return kNullDestination;
    std::string text;
    const int result = channel.ReadStringVariable(
        address, text, static_cast<CPcos::eVARIABLEN_BEREICH>(area), letter, size);
    // On failure the destination is left untouched. The size test also keeps destinationSize - 1
    // from wrapping round at 0.
    if (result == 0 && destinationSize > 0) {
      // Longer text is cut and the result stays 0: with 10 characters and a size of 8, 7 are
      // copied and the zero goes to index 7.
      const size_t n = std::min<size_t>(text.size(), destinationSize - 1);
      std::memcpy(destination, text.data(), n);
      destination[n] = '\0';
    }
    return result;
  });
}

ZELDRA_EXPORT const char* ocGetLastCommErrorMessage(void) {
  thread_local std::string copy;
  std::shared_lock<std::shared_mutex> lock(g_lifeMutex);
  if (g_channel == nullptr) return nullptr;
  // Copied while the lock keeps the channel alive, so the returned pointer does not depend on the
  // channel afterwards.
  copy = g_channel->GetLastCommErrorMessage();
  return copy.c_str();
}

}  // extern "C"
