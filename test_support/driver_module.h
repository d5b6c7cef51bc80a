/*
 * Loads a link driver's shared library into the test process and looks up its six entry points by
 * name, so that tests call them through plain function pointers. The constructor loads and the
 * destructor unloads, so no pointer may be used once the object is gone. The list of exported
 * names is taken separately, by running nm on the same file.
 */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support/subprocess.h"
#include "test_support/temp_folder.h"
#include "zeldra/channel/linkdriver.h"

// A built link driver of lib/tarvo/, loaded and bound the way the channel binds it.
struct DriverModule {
  explicit DriverModule(const std::string& name) {
    path = tarvo_test::BuildDir() + "lib/tarvo/" + name;
    // RTLD_NOW makes an unresolved function fail the load here instead of at a later call.
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is recorded as a test failure but does not stop the test. The entry pointers
    // stay null, so Bound() gives false.
    if (module == nullptr) {
      ADD_FAILURE() << "cannot load " << path << ": " << ::dlerror();
      return;
    }
    open = reinterpret_cast<plcComLinkOpen_t>(::dlsym(module, "plcComLinkOpen"));
    close = reinterpret_cast<plcComLinkClose_t>(::dlsym(module, "plcComLinkClose"));
    transmit = reinterpret_cast<plcComLinkTransmit_t>(::dlsym(module, "plcComLinkTransmit"));
    receive = reinterpret_cast<plcComLinkReceive_t>(::dlsym(module, "plcComLinkReceive"));
    reset = reinterpret_cast<plcComLinkReset_t>(::dlsym(module, "plcComLinkReset"));
    getError = reinterpret_cast<plcComLinkGetError_t>(::dlsym(module, "plcComLinkGetError"));
  }
  ~DriverModule() {
    if (module != nullptr) {
      ::dlclose(module);
    }
  }
  // A copy would close the same handle a second time.
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  bool Bound() const { return open && close && transmit && receive && reset && getError; }

  // The names of the dynamic symbols the module defines.
  std::set<std::string> ExportedNames() const {
    std::set<std::string> names;
    const tarvo_test::RunResult nm =
        tarvo_test::RunProgram("/usr/bin/nm", {"-D", "--defined-only", path});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    size_t from = 0;
    while (from < nm.out.size()) {
      size_t end = nm.out.find('\n', from);
      if (end == std::string::npos) end = nm.out.size();
      const std::string line = nm.out.substr(from, end - from);
      from = end + 1;
      // The name follows the last space: "0000000000001139 T plcComLinkOpen" yields
      // "plcComLinkOpen". Lines without a space are skipped.
      const auto space = line.rfind(' ');
      if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    return names;
  }

  std::string path;
  void* module = nullptr;
  plcComLinkOpen_t open = nullptr;
  plcComLinkClose_t close = nullptr;
  plcComLinkTransmit_t transmit = nullptr;
  plcComLinkReceive_t receive = nullptr;
  plcComLinkReset_t reset = nullptr;
  plcComLinkGetError_t getError = nullptr;
};

inline const std::set<std::string> kSixEntryPoints = {"plcComLinkOpen",     "plcComLinkClose",
                                                      "plcComLinkTransmit", "plcComLinkReceive",
                                                      "plcComLinkReset",    "plcComLinkGetError"};
