// Feeds arbitrary PLC answers to the channel's services: the first byte picks the service,
// the second its argument, the rest describes the answers (see chanfuzzcomm.h). Every answer
// must end in a result and a reason, never in a crash, an overrun or a hang.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/channel/chanfuzzcomm.h"
#include "fuzz/channel/channel_fuzz_setup.h"
#include "zeldra/channel/pcos.h"

namespace {

// Accepts progress reports without acting on them. StepProgress returns true every time, so this
// callback does not ask for a transfer to stop.
class CountingProgress : public CPcos::CProgressCallback {
 public:
  void BeginProgress(int) override {}
  bool StepProgress(int, const char*) override { return true; }
  void EndProgress() override {}
};

chanfuzz_feed_t g_feed = nullptr;
CPcos* g_channel = nullptr;
CountingProgress g_progress;

// Offsets lie 4 apart, so entries of up to 4 bytes never overlap. Every fifth entry gets i % 8 as
// its last field instead of 8: i = 5 gives offset 20, size 4 and last field 5.
CPcos::StructParamDef Def(uint32_t i) {
  const uint32_t sizes[] = {1, 2, 4};
  return {4 * i, CPcos::BEREICH_DRIVE, sizes[i % 3], 'M', i % 5 == 0 ? i % 8 : 8};
}

// The results of the calls are ignored, since any result is acceptable for arbitrary answers. The
// remainder maps every byte to a service; 27 gives 13, which is the default branch.
void RunService(CPcos& c, uint8_t which, uint8_t arg) {
  switch (which % 14) {
    case 0: {
      ExtendedPLCState s{};
      c.GetPLCState(&s);
      break;
    }
    case 1: {
      PLCState s{};
      c.GetPLCState1(&s);
      break;
    }
    case 2:
      c.SetPLCState(arg % 6);
      break;
    case 3: {
      const int count = arg % 60 + 1;
      std::vector<CPcos::StructParamDef> defs;
      for (int i = 0; i < count; ++i) defs.push_back(Def(static_cast<uint32_t>(i)));
      int handle = 0;
      c.InitReading(defs.data(), count, handle);
      // One element more than count, because the read below asks for one variable too many when
      // arg is 128 or more. With arg 200, 21 variables are set up and 22 are read into 22
      // elements.
      std::vector<uint32_t> values(static_cast<size_t>(count) + 1);
      c.ReadVariables(values.data(), count + (arg >> 7), handle);
      break;
    }
    case 4: {
      std::string text;
      c.ReadStringVariable(100, text, CPcos::BEREICH_DRIVE, 'M', arg);
      break;
    }
    case 5: {
      std::vector<uint32_t> codes(arg % 70 + 1);
      c.ReadClearPlcErrors(codes.data(), static_cast<int>(codes.size()));
      break;
    }
    case 6:
      c.ReadClearPlcErrors(nullptr, 0);
      break;
    case 7: {
      // From 1 to 766 bytes, never empty. The length passed is the exact size of the allocation,
      // so a write past it leaves the buffer.
      std::vector<uint8_t> buffer(static_cast<size_t>(arg) * 3 + 1);
      uint32_t length = static_cast<uint32_t>(buffer.size());
      c.UploadFile(buffer.data(), length, "file.bin", 1);
      break;
    }
    case 8: {
      auto dir = std::make_unique<t_FlashFileDirectory>();
      c.UploadFlashFileDirectory(dir.get(), 1);
      break;
    }
    case 9: {
      std::vector<uint8_t> data(static_cast<size_t>(arg) * 5 + 1, 0xA5);
      c.SendBootProject(data.data(), static_cast<uint32_t>(data.size()), 1);
      break;
    }
    case 10:
      c.RemoveBootProject(1);
      break;
    case 11: {
      const int count = arg % 40 + 1;
      std::vector<CPcos::StructParamDef> defs;
      std::vector<uint32_t> values;
      for (int i = 0; i < count; ++i) {
        defs.push_back(Def(static_cast<uint32_t>(i)));
        // The bytes of a value differ from each other for i above 0; i = 2 gives 0x02040608.
        values.push_back(0x01020304u * static_cast<uint32_t>(i));
      }
      c.WriteVariables(defs.data(), values.data(), count);
      break;
    }
    case 12: {
      // Lengths run from 0 to 255 and so fall on both sides of the 85 passed with the text.
      const std::string text(arg, 'x');
      c.WriteStringVariable(200, text.c_str(), 85, CPcos::BEREICH_DRIVE, 'M');
      break;
    }
    default: {
      std::vector<uint8_t> buffer(static_cast<size_t>(arg) * 7 + 1);
      uint32_t length = static_cast<uint32_t>(buffer.size());
      c.UploadBootProject(buffer.data(), length, 1);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  void* module =
      chanfuzz::KeepDriverLoaded(chanfuzz::ExecutableFolder() + "/drivers", "chanfuzzcomm.so");
  // The symbol is looked up in the module that stays loaded, so the pointer remains valid for the
  // whole run.
  g_feed = reinterpret_cast<chanfuzz_feed_t>(::dlsym(module, "chanfuzz_feed"));
  if (g_feed == nullptr) std::abort();
  g_channel = chanfuzz::NewChannel(g_progress);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Must come before the open, because the login already takes its answers from this input.
  // Feeding also discards what the previous input left over.
  g_feed(data + 2, size - 2);
  CPcos& c = *g_channel;
  // Arbitrary answers can make the login fail; the service is then skipped.
  if (c.OpenChannel("CHANFUZZCOMM.DLL", "", 0, 1) == 0 && c.IsLoggedIn()) {
    RunService(c, data[0], data[1]);
  }
  // Also called after a failed open, as the next input reuses the same channel.
  c.CloseChannel();
  return 0;
}
