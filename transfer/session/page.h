#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/session/connection_record.h"
#include "transfer/settings/global_settings.h"
#include "transfer/ui/host.h"

namespace transfer {

class CSession;

// The pages of the main window's property sheet, in the order they are added.
enum class PageId {
  Identification,
  DriveParameter,
  Bootproject,
  FieldBus,
  FlashFiles,
  WatchList,
  TransferList,
  Tools,
};

// Tab caption of a page ("Identification", "Drive Parameter Set", ...).
const char* PageCaption(PageId page);

// What a page's logic works with: the host for everything the user sees, the session for the
// channel, the settings, the token, the clock and the other pages.
struct PageContext {
  IHost& host;
  CSession& session;
};

// The logic of one page, without any widget. Each page keeps its own control state (a plain
// struct its view shows), sets it from the settings once and from the connection record
// whenever that or the busy state changes, and runs its operations through the context.
// The session makes one of every registered page at start, shown or not, so the transfer list
// and the command line reach every page's fields also without windows.
class CPageLogic {
 public:
  CPageLogic(PageId id, PageContext context) : id_(id), context_(context) {}
  virtual ~CPageLogic() = default;
  CPageLogic(const CPageLogic&) = delete;
  CPageLogic& operator=(const CPageLogic&) = delete;

  PageId Id() const { return id_; }
  const char* Caption() const { return PageCaption(id_); }

  // The start-up settings applied to the page's controls.
  virtual void ApplySettings(const CGlobalSettings& /*settings*/) {}
  // Enables and fills the controls from the last connection; `busy` while an operation or
  // another channel user runs.
  virtual void UpdateControls(const ConnectionRecord& /*record*/, bool /*busy*/) {}

  // The view that shows the page listens here for changes of the control state.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // Tells the view to show the control state again.
  void Changed() {
    if (listener_) listener_();
  }

 protected:
  IHost& Host() { return context_.host; }
  CSession& Session() { return context_.session; }

 private:
  PageId id_;
  PageContext context_;
  std::function<void()> listener_;
};

// One entry of the page registry: which page, when the settings show it, how its logic is
// made. Each part registers its pages with a static PageRegistrar in its registration file.
struct PageEntry {
  PageId id;
  std::function<bool(const CGlobalSettings&)> shown;
  std::function<std::unique_ptr<CPageLogic>(PageContext)> make;
};

// Adds a page; an id registered again replaces the earlier entry.
void RegisterPage(PageEntry entry);
// The registered pages in sheet order.
std::vector<PageEntry> RegisteredPages();

struct PageRegistrar {
  explicit PageRegistrar(PageEntry entry) { RegisterPage(std::move(entry)); }
};

// The pages the settings show, in the order they are added: "Identification" first (last
// when PlaceIdentPageToRight), then the registered pages their settings do not hide.
std::vector<PageId> ChoosePages(const CGlobalSettings& settings);

}  // namespace transfer
