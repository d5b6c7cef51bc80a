#include "transfer/session/actions.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "transfer/common/text.h"

namespace transfer {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

// Built on first use, so registrars that run during static initialisation find it ready.
std::vector<ActionEntry>& Registry() {
  static std::vector<ActionEntry> actions;
  return actions;
}

// The place of an action in the run: its index in kActionOrder, after those the ones it does
// not name.
size_t Rank(const ActionEntry& e) {
  const size_t named = std::size(kActionOrder);
  for (size_t i = 0; i < named; ++i) {
    if (e.name == kActionOrder[i]) return i;
  }
  return named;
}

}  // namespace

bool SplitActionOption(const std::string& option, ActionOption& out) {
  const size_t eq = option.find('=');
  // "a=b=c" gives "a" and "b=c", "a=" gives an empty value; on false `out` is untouched.
  if (eq == std::string::npos || eq == 0) return false;
  out.name = ToLowerAscii(option.substr(0, eq));
  out.value = option.substr(eq + 1);
  return true;
}

void RegisterAction(ActionEntry entry) {
  entry.name = ToLowerAscii(entry.name);
  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto& actions = Registry();
  auto same = std::find_if(actions.begin(), actions.end(),
                           [&](const ActionEntry& e) { return e.name == entry.name; });
  if (same != actions.end()) {
    *same = std::move(entry);
  } else {
    actions.push_back(std::move(entry));
  }
}

void UnregisterAction(const std::string& name) {
  const std::string key = ToLowerAscii(name);
  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto& actions = Registry();
  actions.erase(std::remove_if(actions.begin(), actions.end(),
                               [&](const ActionEntry& e) { return e.name == key; }),
                actions.end());
}

std::vector<ActionEntry> RegisteredActions() {
  std::vector<ActionEntry> actions;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    actions = Registry();
  }
  std::stable_sort(actions.begin(), actions.end(), [](const ActionEntry& a, const ActionEntry& b) {
    const size_t ra = Rank(a), rb = Rank(b);
    return ra != rb ? ra < rb : a.order < b.order;
  });
  return actions;
}

}  // namespace transfer
