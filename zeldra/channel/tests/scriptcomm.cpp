// scriptcomm.so: the scripted link driver of the channel tests (see scriptcomm.h).
#include "scriptcomm.h"

#include <algorithm>

#include "zeldra/channel/linkdriver.h"

namespace {

// One instance per loaded module, built on first use. The entry points and scriptcomm_state()
// therefore work on the same state, which keeps its values until the test changes them or calls
// Reset().
ScriptState& State() {
  static ScriptState state;
  return state;
}

// Only its address matters. Close, transmit and receive return 0 for any other handle before they
// count or record anything.
int linkObject = 0;  // the handle handed out

}  // namespace

extern "C" {

TARVO_LINK_EXPORT ScriptState* scriptcomm_state() { return &State(); }

#ifndef SCRIPTCOMM_OMIT_OPEN
TARVO_LINK_EXPORT int plcComLinkOpen(void** handle, const char* params) {
  ScriptState& s = State();
  std::unique_lock<std::mutex> g(s.mutex);
  // Announced before the wait, so a test waiting on cv can tell that an open has reached the gate.
  // The wait releases the mutex; whoever clears gateClosed must also notify cv.
  s.openWaiting = true;
  s.cv.notify_all();
  s.cv.wait(g, [&] { return !s.gateClosed; });
  s.openWaiting = false;
  s.openParams.emplace_back(params != nullptr ? params : "");
  if (s.openResult == 0) {
    return 0;
  }
  *handle = &linkObject;
  return s.openResult;
}
#endif

TARVO_LINK_EXPORT int plcComLinkClose(void* handle) {
  ScriptState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  if (handle != &linkObject) {
    return 0;
  }
  ++s.closes;
  return s.closeResult;
}

TARVO_LINK_EXPORT int plcComLinkTransmit(void* handle, const unsigned char* frame,
                                         uint32_t length) {
  ScriptState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  if (handle != &linkObject) {
    return 0;
  }
  std::vector<uint8_t> bytes(frame, frame + length);
  s.sent.push_back(bytes);
  // A transmit scripted to fail is still recorded in sent but gets no answer. The responder must
  // not lock the mutex or call Reset(), as this thread already holds it.
  if (s.transmitResult != 0 && s.responder) {
    for (uint8_t b : s.responder(bytes)) {
      s.rx.push_back(b);
    }
  }
  s.cv.notify_all();
  return s.transmitResult;
}

TARVO_LINK_EXPORT int plcComLinkReceive(void* handle, unsigned char* buffer, uint32_t wanted,
                                        uint32_t* received) {
  ScriptState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  *received = 0;
  if (handle != &linkObject) {
    return 0;
  }
  ++s.receives;
  // Counts down to one failure: with 2, the next receive lowers it to 1 and goes on, the one after
  // reaches 0 and fails. At 0 it is inactive again.
  if (s.failReceiveCall > 0 && --s.failReceiveCall == 0) {
    return 0;
  }
  if (s.receiveResult == 0) {
    return 0;
  }
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(wanted, s.rx.size()));
  std::copy_n(s.rx.begin(), n, buffer);
  s.rx.erase(s.rx.begin(), s.rx.begin() + n);
  *received = n;
  return 1;
}

TARVO_LINK_EXPORT int plcComLinkReset(uint32_t) { return 1; }

#ifndef SCRIPTCOMM_OMIT_GETERROR
TARVO_LINK_EXPORT int plcComLinkGetError(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
#endif

}  // extern "C"
