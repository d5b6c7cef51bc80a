/*
 * Keeps the process-wide table of pages, one entry for each id, and decides which pages the window
 * shows and in what order. The session makes the page logic from a sorted copy of the table, and
 * ChoosePages filters such a copy by the settings. The lock covers only the table itself, so the
 * entries' callbacks run without it.
 */
#include "transfer/session/page.h"

#include <algorithm>
#include <mutex>

namespace transfer {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<PageEntry>& Registry() {
  static std::vector<PageEntry> pages;
  return pages;
}

}  // namespace

const char* PageCaption(PageId page) {
  switch (page) {
    case PageId::Identification:
      return "Identification";
    case PageId::DriveParameter:
      return "Drive Parameter Set";
    case PageId::Bootproject:
      return "PLC Bootproject";
    case PageId::FieldBus:
      return "EtherCAT";
    case PageId::FlashFiles:
      return "Flash Files";
    case PageId::WatchList:
      return "Watch List";
    case PageId::TransferList:
      return "Transfer List";
    case PageId::Tools:
      return "Tools";
  }
  // Only a value outside the enum gets here.
  return "";
}

void RegisterPage(PageEntry entry) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto& pages = Registry();
  auto same = std::find_if(pages.begin(), pages.end(),
                           [&](const PageEntry& e) { return e.id == entry.id; });
  if (same != pages.end()) {
    *same = std::move(entry);
  } else {
    pages.push_back(std::move(entry));
  }
}

std::vector<PageEntry> RegisteredPages() {
  std::vector<PageEntry> pages;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    pages = Registry();
  }
  // Sheet order is the order of the enum's values, so moving an enumerator moves its tab.
  std::sort(pages.begin(), pages.end(),
            [](const PageEntry& a, const PageEntry& b) { return a.id < b.id; });
  return pages;
}

std::vector<PageId> ChoosePages(const CGlobalSettings& settings) {
  std::vector<PageId> pages;
  bool identification = false;
  for (const PageEntry& entry : RegisteredPages()) {
    // Held back because a setting decides its place; its `shown` callback is not asked.
    if (entry.id == PageId::Identification) {
      identification = true;
      continue;
    }
    // An entry without a `shown` callback counts as shown.
    if (!entry.shown || entry.shown(settings)) pages.push_back(entry.id);
  }
  if (identification) {
    if (settings.PlaceIdentPageToRight) {
      pages.push_back(PageId::Identification);
    } else {
      pages.insert(pages.begin(), PageId::Identification);
    }
  }
  return pages;
}

}  // namespace transfer
