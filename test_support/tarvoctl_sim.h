#pragma once

// tarvoctl against an in-process simulated PLC on an ephemeral port of 127.0.0.1, with a
// private folder per test. The test links tarvo_sim.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "test_support/tarvoctl.h"
#include "test_support/temp_folder.h"

namespace tarvo_test {

class TarvoctlSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.StartTcp(0)) << sim.ErrorText();
    program = BuiltProgram("tarvoctl");
    path = SimPath(sim.Port());
    dir = folder_.Path();
  }

  // tarvoctl with "-c path" (unless `withPath` is false) and `args`; standard error joined
  // into `out` unless the test set `separateErrors`.
  CmdRun Tarvoctl(const std::vector<std::string>& args, bool withPath = true) const {
    std::vector<std::string> all;
    if (withPath) all = {"-c", path};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.stderrToStdout = !separateErrors;
    return RunTarvoctl(all, options);
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }

  tarvo::sim::Simulator sim;
  std::string program;  // tarvoctl of the build tree
  std::string path;     // the communication path to `sim`
  bool separateErrors = false;
  std::filesystem::path dir;  // the test's private folder

 private:
  TempFolder folder_;
};

}  // namespace tarvo_test
