// The flat function interface: one process-wide channel behind plain C functions.
#include "zeldra/channel/oc.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "zeldra/channel/pcos.h"

static_assert(sizeof(ocParamDef) == sizeof(CPcos::StructParamDef));
static_assert(sizeof(ocExtendedPLCState) == sizeof(ExtendedPLCState));
static_assert(offsetof(ocExtendedPLCState, firmware) == offsetof(ExtendedPLCState, firmware));
static_assert(offsetof(ocExtendedPLCState, bootProjectName) ==
              offsetof(ExtendedPLCState, bootProjectName));
static_assert(offsetof(ocExtendedPLCState, flags) == offsetof(ExtendedPLCState, flags));
static_assert(offsetof(ocParamDef, bit) == offsetof(CPcos::StructParamDef, bit));

namespace {

constexpr int32_t kNoChannel = -1;
constexpr int32_t kNullDestination = -2;

std::mutex g_lifeMutex;
std::atomic<CPcos*> g_channel{nullptr};

// Messages for a person testing the interface: written to standard error, never waited on.
void Tester(const char* text) { std::fprintf(stderr, "%s\n", text); }

CPcos* Channel() { return g_channel.load(); }

}  // namespace

extern "C" {

ZELDRA_EXPORT int32_t ocInitialize(void) {
  std::lock_guard<std::mutex> lock(g_lifeMutex);
  if (g_channel.load() != nullptr) return 0;
  g_channel.store(new CPcos());
  Tester("### Tester: CPcos created ###");
  return 1;
}

ZELDRA_EXPORT int32_t ocDeInitialize(void) {
  std::lock_guard<std::mutex> lock(g_lifeMutex);
  CPcos* channel = g_channel.load();
  if (channel != nullptr) {
    Tester("### Tester: remove CPcos ###");
    g_channel.store(nullptr);
    delete channel;
    Tester("### Tester: CPcos removed ###");
  }
  return 1;
}

ZELDRA_EXPORT int32_t ocOpenChannel(const char* driver, const char* linkParameters,
                                    uint32_t message, int32_t blocking) {
  CPcos* channel = Channel();
  if (channel == nullptr) return kNoChannel;
  Tester(linkParameters != nullptr ? linkParameters : "");
  const int result = channel->OpenChannel(driver, linkParameters, message, blocking);
  std::fprintf(stderr, "Ergebnis OpenChannel() = %i\n", result);
  return result;
}

ZELDRA_EXPORT int32_t ocCloseChannel(void) {
  CPcos* channel = Channel();
  return channel == nullptr ? kNoChannel : channel->CloseChannel();
}

ZELDRA_EXPORT int32_t ocGetPLCState(ocExtendedPLCState* state) {
  CPcos* channel = Channel();
  return channel == nullptr ? kNoChannel
                            : channel->GetPLCState(reinterpret_cast<ExtendedPLCState*>(state));
}

ZELDRA_EXPORT int32_t ocSetPLCState(int32_t command) {
  CPcos* channel = Channel();
  return channel == nullptr ? kNoChannel : channel->SetPLCState(command);
}

ZELDRA_EXPORT int32_t ocSendBootProject(const void* data, uint32_t length, int32_t blocking) {
  CPcos* channel = Channel();
  return channel == nullptr ? kNoChannel : channel->SendBootProject(data, length, blocking);
}

ZELDRA_EXPORT int32_t ocInitReading(const ocParamDef* defs, int32_t count, int32_t* listHandle) {
  CPcos* channel = Channel();
  if (channel == nullptr) return kNoChannel;
  int handle = listHandle != nullptr ? *listHandle : 0;
  const int result =
      channel->InitReading(reinterpret_cast<const CPcos::StructParamDef*>(defs), count, handle);
  if (listHandle != nullptr) *listHandle = handle;
  return result;
}

ZELDRA_EXPORT int32_t ocReadVariables(uint32_t* values, int32_t count, int32_t listHandle) {
  CPcos* channel = Channel();
  return channel == nullptr ? kNoChannel : channel->ReadVariables(values, count, listHandle);
}

ZELDRA_EXPORT int32_t ocWriteVariable(uint32_t address, uint32_t value, uint32_t size,
                                      uint32_t area, char letter, uint32_t bit) {
  CPcos* channel = Channel();
  return channel == nullptr
             ? kNoChannel
             : channel->WriteVariable(address, value, size,
                                      static_cast<CPcos::eVARIABLEN_BEREICH>(area), letter, bit);
}

ZELDRA_EXPORT int32_t ocWriteStringVariable(uint32_t address, const char* text, uint32_t size,
                                            uint32_t area, char letter) {
  CPcos* channel = Channel();
  return channel == nullptr
             ? kNoChannel
             : channel->WriteStringVariable(address, text, size,
                                            static_cast<CPcos::eVARIABLEN_BEREICH>(area), letter);
}

ZELDRA_EXPORT int32_t ocReadStringVariable(uint32_t address, char* destination,
                                           uint32_t destinationSize, uint32_t area, char letter,
                                           uint32_t size) {
  CPcos* channel = Channel();
  if (channel == nullptr) return kNoChannel;
  if (destination == nullptr) return kNullDestination;
  std::string text;
  const int result = channel->ReadStringVariable(
      address, text, static_cast<CPcos::eVARIABLEN_BEREICH>(area), letter, size);
  if (result == 0 && destinationSize > 0) {
    const size_t n = std::min<size_t>(text.size(), destinationSize - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
  }
  return result;
}

ZELDRA_EXPORT const char* ocGetLastCommErrorMessage(void) {
  CPcos* channel = Channel();
  if (channel == nullptr) return nullptr;
  thread_local std::string copy;
  copy = channel->GetLastCommErrorMessage();
  return copy.c_str();
}

}  // extern "C"
