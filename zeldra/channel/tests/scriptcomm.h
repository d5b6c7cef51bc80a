#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The scripted link driver scriptcomm.so plays the PLC inside the test process. The test
// reaches its state through the extra C function scriptcomm_state(), looked up with dlsym on
// the module the test keeps loaded, and scripts it: results of the entry points, the bytes the
// "PLC" sends, a responder that answers each transmitted frame, a gate that holds the open.

struct ScriptState {
  std::mutex mutex;
  std::condition_variable cv;

  // Results of the entry points.
  int openResult = 1;
  int closeResult = 1;
  int transmitResult = 1;
  int receiveResult = 1;    // 0 makes every receive call fail
  int failReceiveCall = 0;  // > 0: the receive call with this number (1 = next) fails

  // While closed, plcComLinkOpen waits until the test opens it.
  bool gateClosed = false;
  bool openWaiting = false;

  // Recorded.
  std::vector<std::string> openParams;
  std::vector<std::vector<uint8_t>> sent;
  int closes = 0;
  int receives = 0;

  // Bytes the PLC has sent and the channel has not read yet. A receive delivers what is
  // there, at most the bytes wanted: fewer than wanted is a time-out.
  std::deque<uint8_t> rx;
  // Answers every transmitted frame (called with the mutex held); its bytes join rx.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)> responder;

  void Reset() {
    std::lock_guard<std::mutex> g(mutex);
    openResult = closeResult = transmitResult = receiveResult = 1;
    failReceiveCall = 0;
    gateClosed = openWaiting = false;
    openParams.clear();
    sent.clear();
    closes = receives = 0;
    rx.clear();
    responder = nullptr;
    cv.notify_all();
  }
};

extern "C" {
typedef ScriptState* (*scriptcomm_state_t)();
}
