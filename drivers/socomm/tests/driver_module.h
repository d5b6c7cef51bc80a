/*
 * Loads a link driver's shared library for a test and gives access to its entry points as plain
 * function pointers. The constructor loads the module and looks up the six names, and the
 * destructor unloads it, so the pointers and any open link must not be used after that. A failed
 * load is recorded as a test failure and leaves the pointers null, which Bound() reveals.
 * ExportedNames() examines the file on disk instead, for comparison with kSixEntryPoints.
 */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "zeldra/channel/linkdriver.h"

// A built link driver of lib/tarvo/, loaded and bound the way the channel binds it.
struct DriverModule {
  explicit DriverModule(const std::string& name) {
    const char* build = std::getenv("TARVO_BUILD_DIR");
    path = std::string(build != nullptr ? build : ".") + "/lib/tarvo/" + name;
    // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
    // the names private, since drivers share the same entry point names.
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
  // A copy would unload the same module a second time.
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  bool Bound() const { return open && close && transmit && receive && reset && getError; }

  // The names of the dynamic symbols the module defines.
  std::set<std::string> ExportedNames() const {
    std::set<std::string> names;
    const std::string cmd = "nm -D --defined-only '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
      return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string l = line;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
        l.pop_back();
      }
      // The name is the last field of an nm line, as in "0000000000001139 T plcComLinkOpen".
      const auto space = l.rfind(' ');
      if (space != std::string::npos) {
        names.insert(l.substr(space + 1));
      }
    }
    ::pclose(p);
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
