// The channel's multi-frame services against the hostile PLC of the channel's tests, over
// loopback through the real socket driver: the input picks the service, its size and a few
// answer rules (stale, duplicated, missing, busy, refused, empty, echoed answers). Every run
// must end in a result and a reason: no crash, no overrun, no hang, no memory taken from a
// size the PLC announced.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/channel/channel_fuzz_setup.h"
#include "test_support/hostile_peer.h"
#include "zeldra/channel/pcos.h"

namespace {

// Ends a transfer after a bounded number of steps, as a caller's stall limit would.
class StepLimit : public CPcos::CProgressCallback {
 public:
  void BeginProgress(int) override { steps_ = 0; }
  bool StepProgress(int, const char*) override { return ++steps_ < 300; }
  void EndProgress() override {}
  void Reset() { steps_ = 0; }

 private:
  int steps_ = 0;
};

constexpr uint8_t kServices[] = {13, 0,  1,  10, 11, 32, 33, 34, 35, 36,
                                 37, 80, 81, 82, 83, 85, 86, 87, 88};

hostile::Peer* g_peer = nullptr;
CPcos* g_channel = nullptr;
StepLimit g_progress;
std::string g_parameters;

CPcos::StructParamDef Def(uint32_t i) {
  const uint32_t sizes[] = {1, 2, 4};
  return {4 * i, CPcos::BEREICH_DRIVE, sizes[i % 3], 'M', 8};
}

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

void RunService(CPcos& c, uint8_t which, uint8_t arg) {
  switch (which % 9) {
    case 0: {
      std::vector<uint8_t> back;
      c.UploadBootProject(back, 64u << 20, 1);
      break;
    }
    case 1: {
      const auto data = Bytes(static_cast<size_t>(arg) * 9 + 1);
      c.SendBootProject(data.data(), static_cast<uint32_t>(data.size()), 1);
      break;
    }
    case 2: {
      auto dir = std::make_unique<t_FlashFileDirectory>();
      c.UploadFlashFileDirectory(dir.get(), 1);
      break;
    }
    case 3: {
      std::vector<uint8_t> back;
      c.UploadFile(back, arg % 2 == 0 ? 0xFFFFFFFFu : arg * 11u + 1, "big.bin", 1);
      break;
    }
    case 4:
      c.RemoveBootProject(1);
      break;
    case 5: {
      const int count = arg % 60 + 1;
      std::vector<CPcos::StructParamDef> defs;
      for (int i = 0; i < count; ++i) defs.push_back(Def(static_cast<uint32_t>(i)));
      int handle = 0;
      c.InitReading(defs.data(), count, handle);
      std::vector<uint32_t> values(static_cast<size_t>(count));
      c.ReadVariables(values.data(), count, handle);
      break;
    }
    case 6: {
      const int count = arg % 50 + 1;
      std::vector<CPcos::StructParamDef> defs;
      std::vector<uint32_t> values;
      for (int i = 0; i < count; ++i) {
        defs.push_back(Def(static_cast<uint32_t>(i)));
        values.push_back(static_cast<uint32_t>(i));
      }
      c.WriteVariables(defs.data(), values.data(), count);
      break;
    }
    case 7:
      c.SetPLCState(arg % 6);
      break;
    default: {
      std::string text;
      c.ReadStringVariable(100, text, CPcos::BEREICH_DRIVE, 'M', 85);
      break;
    }
  }
  // Whatever happened, the call's status is consistent.
  const CPcos::CallStatus call = c.GetLastCallStatus();
  if (call.firstRefused >= 0 && (call.worst & CPcos::kRefusalBits) == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  chanfuzz::KeepDriverLoaded(chanfuzz::ExecutableFolder() + "/../lib/tarvo", "socomm.so");
  // Neither the peer nor the channel is destroyed at exit.
  g_peer = new hostile::Peer;
  g_parameters = g_peer->LinkParameters(20);
  g_channel = chanfuzz::NewChannel(g_progress);
  return 0;
}

// Input: service, argument, then rules of six bytes each: service index, mode, first request,
// count, status, info.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  hostile::Peer& peer = *g_peer;
  peer.Reset();
  peer.SetBootProject(Bytes(static_cast<size_t>(data[1]) * 13));
  peer.SetFlashFile("big.bin", Bytes(700), data[1] % 2 == 0 ? 0xFFFFFFFFu : 700u);
  for (size_t i = 2; i + 6 <= size && i < 2 + 6 * 8; i += 6) {
    hostile::Rule r{kServices[data[i] % sizeof kServices],
                    static_cast<hostile::Mode>(data[i + 1] % 8),
                    data[i + 2] % 8 + 1,
                    data[i + 3] % 4,
                    data[i + 4],
                    data[i + 5]};
    peer.AddRule(r);
  }
  g_progress.Reset();
  CPcos& c = *g_channel;
  if (c.OpenChannel("SOCOMM.DLL", g_parameters.c_str(), 0, 1) == 0 && c.IsLoggedIn()) {
    RunService(c, data[0], data[1]);
  }
  c.CloseChannel();
  return 0;
}
