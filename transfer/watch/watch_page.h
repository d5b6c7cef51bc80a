#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/session/page.h"
#include "transfer/session/subscription.h"
#include "transfer/watch/watch_window.h"

namespace transfer {

// Status field of the "Watch List" page.
inline constexpr std::string_view kStatusWatchList = "watchlist";

// CPropertyPageWatchList: the "Watch List" page. It chooses a watch list (and a definition
// file for lists with drive parameters) and shows it in the watch-list window.
class CWatchListPage : public CPageLogic {
 public:
  struct Controls {
    std::vector<std::string> watchFiles;  // drop-down entries
    std::string watchText;                // the field's text
    std::vector<std::string> tpxFiles;
    std::string tpxText;
    bool busy = false;  // an operation runs: no button starts another
  };
  // Shows the watch-list window modally and returns when it closes. Without one (no windows)
  // the window closes at once.
  using WindowRunner = std::function<void(CWatchWindow&)>;

  // Listens for the connection's identifications: each reads and logs its information list
  // (DrvInfoList with DrvInfoListTPX, PlcInfoList) when the settings name one.
  explicit CWatchListPage(PageContext context);

  void ApplySettings(const CGlobalSettings& settings) override;
  void UpdateControls(const ConnectionRecord& /*record*/, bool busy) override {
    controls_.busy = busy;
  }
  const Controls& State() const { return controls_; }
  void SetWatchText(const std::string& text) { controls_.watchText = text; }
  void SetTpxText(const std::string& text) { controls_.tpxText = text; }
  void SetWindowRunner(WindowRunner runner) { runner_ = std::move(runner); }
  // The log line of a PLC error code listed before the first pass (the PLC part's texts);
  // unset: "PLC-Error 0x%08x ".
  void SetPlcErrorLine(std::function<std::string(uint32_t)> line) { errorLine_ = std::move(line); }

  // The page became the active one: " --- " on white.
  void Activated();
  // The two "..." buttons.
  void BrowseWatchList();
  void BrowseDefinition();
  // "Show": loads the list (and its definitions) and runs the window.
  void Show();

 private:
  enum class Kind { Watch, Tpx };
  void Fill(Kind kind);
  void Browse(Kind kind);
  // The text expanded with the path variables, and its native path.
  std::string Expanded(const std::string& text);
  bool Exists(const std::string& expanded);
  void SetStatus(const char* text, Colour colour);
  // One reading pass of an information list (and its definition file), logged.
  void ReadInfoList(const std::string& listFile, const std::string& tpxFile);

  Controls controls_;
  WindowRunner runner_;
  std::function<std::string(uint32_t)> errorLine_;
  // Last: the handlers go first.
  CSubscription driveIdentified_;
  CSubscription plcIdentified_;
};

}  // namespace transfer
