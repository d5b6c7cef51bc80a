// The cost of whole-list object transfers through the master's command mailbox: WriteObjects
// and ReadObjects of 500 objects of 4 and of 300 bytes, through socomm.so against the
// in-process simulated master, on a virtual clock (every poll pause returns at once). Each
// case reports the exchanges per object and the time as a ratio against as many bare
// keep-alive exchanges (GetPLCState1) on the same channel in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/master/master_device.h"
#include "sim/simulator.h"
#include "transfer/fieldbus/emx2_cmd_channel.h"
#include "zeldra/clock.h"

namespace {

using namespace transfer::fieldbus;
using Steady = std::chrono::steady_clock;
// Measures list transfers against keep-alives on one shared connection. TheRig builds a simulator
// with a master device, a logged-in channel and a command channel on top of it. For each case,
// Transfer has the rig create matching objects on both sides, runs the transfer, counts the frames
// the simulator saw and then times the same number of keep-alives. The two summed times give the
// ratio.
constexpr int kObjects = 500;

class Rig {
 public:
  Rig() {
    master_ = std::make_shared<tarvo::sim::MasterDevice>(tarvo::sim::MasterConfig{});
    sim_.AddDevice(master_);
    if (!sim_.StartTcp(0)) {
      std::fprintf(stderr, "bench_fieldbus: %s\n", sim_.ErrorText().c_str());
      std::exit(1);
    }
    const std::string link = "-ip 127.0.0.1 -p " + std::to_string(sim_.Port());
    if (pcos_.OpenChannel("SOCOMM.DLL", link.c_str(), 0, 1) != 0) {
      std::fprintf(stderr, "bench_fieldbus: %s\n", pcos_.GetLastCommErrorMessage().c_str());
      std::exit(1);
    }
    cmd_ = std::make_unique<COnlineEmx2CmdChannel>(&pcos_, MasterWindowBase(0), token_);
  }
  ~Rig() {
    // The command channel was given a pointer to pcos_, so it goes first. The simulator stops last
    // and is still there to answer while the channel closes.
    cmd_.reset();
    pcos_.CloseChannel();
    sim_.Stop();
  }

  CCANopenObjectList List(uint32_t bytes) {
    CCANopenObjectList list;
    // Puts each object into the simulated master and an entry with the same index and subindex
    // into the list, so a transfer finds every object it names. Indexes run from 0x4000 to 0x41F3.
    // Calling this again with another size sets the same indexes anew.
    for (int i = 0; i < kObjects; ++i) {
      tarvo::sim::MasterObject o;
      o.size = bytes;
      o.value.assign(bytes, static_cast<uint8_t>(i));
      master_->SetObject(static_cast<uint16_t>(0x4000 + i), 1, o);
      CCANopenObject c;
      c.Index = static_cast<uint16_t>(0x4000 + i);
      c.SubIndex = 1;
      c.Attribute = ATTR_WRITE;
      c.Size = bytes == 4 ? 4 : 0;
      // Larger values are written as two characters per byte: 300 bytes become 600 characters.
      c.Data = bytes == 4 ? "0x12345678" : std::string(bytes * 2, 'A');
      list.Append(c);
    }
    return list;
  }

  // A running total. Transfer takes the difference around the operation, and must do so before
  // KeepAlives adds frames of its own.
  uint64_t Frames() { return sim_.Counters().frames; }

  // Time of `n` keep-alive exchanges.
  double KeepAlives(uint64_t n) {
    PLCState state{};
    const auto start = Steady::now();
    for (uint64_t i = 0; i < n; ++i) pcos_.GetPLCState1(&state);
    return std::chrono::duration<double>(Steady::now() - start).count();
  }

  COnlineEmx2CmdChannel& Cmd() { return *cmd_; }

 private:
  // Must stay above pcos_, whose initializer takes its address: members are constructed in the
  // order of their declaration and destroyed in reverse.
  zeldra::ManualClock clock_;
  tarvo::sim::Simulator sim_;
  std::shared_ptr<tarvo::sim::MasterDevice> master_;
  CPcos pcos_{&clock_};
  transfer::CChannelToken token_;
  std::unique_ptr<COnlineEmx2CmdChannel> cmd_;
};

Rig& TheRig() {
  // Created on the first call and shared by all cases, so the login happens once.
  static Rig rig;
  return rig;
}

void Transfer(benchmark::State& state, bool write) {
  Rig& rig = TheRig();
  const auto bytes = static_cast<uint32_t>(state.range(0));
  const CCANopenObjectList list = rig.List(bytes);
  double opSeconds = 0;
  double baseSeconds = 0;
  uint64_t exchanges = 0;
  for (auto _ : state) {
    // A fresh copy per iteration, made before the clock starts: the call gets a list it may
    // change, and the next iteration again begins with the original.
    CCANopenObjectList work = list;
    uint16_t idx = 0;
    uint8_t sub = 0;
    int position = 0;
    const uint64_t before = rig.Frames();
    const auto start = Steady::now();
    const int r = write ? rig.Cmd().WriteObjects(work, idx, sub, position)
                        : rig.Cmd().ReadObjects(work, idx, sub, position);
    opSeconds += std::chrono::duration<double>(Steady::now() - start).count();
    if (r != 0) state.SkipWithError("transfer failed");
    const uint64_t n = rig.Frames() - before;
    exchanges += n;
    // Runs inside the benchmark loop, so the library's own time column includes these keep-alives
    // and the list copy. The ratio rests on the two separately measured sums instead.
    baseSeconds += rig.KeepAlives(n);
  }
  // For example, 6000 exchanges over 3 iterations of 500 objects give 4.0 per object.
  state.counters["exchanges_per_object"] =
      static_cast<double>(exchanges) / (static_cast<double>(state.iterations()) * kObjects);
  state.counters["ratio_to_keepalives"] = baseSeconds > 0 ? opSeconds / baseSeconds : 0;
}

void BM_WriteObjects(benchmark::State& state) { Transfer(state, true); }
void BM_ReadObjects(benchmark::State& state) { Transfer(state, false); }

// The iteration count is fixed at 3, so the library does not repeat these long transfers while
// searching for a suitable count.
BENCHMARK(BM_WriteObjects)->Arg(4)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadObjects)->Arg(4)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
