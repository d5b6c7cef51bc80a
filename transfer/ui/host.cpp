/*
 * Holds the host parts that need no window: the row selector, the link to the attached event loop,
 * the file filter parser and the process-wide host entry. The two log calls pass through
 * WithProcessHost, which runs them directly on the installing thread and otherwise queues them
 * through the poster. A queued call looks the host up again when it runs, so a true answer from
 * another thread means handed over, not yet written.
 */
#include "transfer/ui/host.h"

#include <mutex>
#include <thread>

#include "transfer/ui/event_loop.h"

namespace transfer {

namespace {
std::function<bool(IHost&, CDialogListenAuswahl&)>& RowSelector() {
  // A local static is built on first use, so a selector can be set even during static
  // initialisation.
  static std::function<bool(IHost&, CDialogListenAuswahl&)> selector;
  return selector;
}
}  // namespace

void SetRowSelector(std::function<bool(IHost&, CDialogListenAuswahl&)> s) {
  RowSelector() = std::move(s);
}

bool IHost::SelectRows(CDialogListenAuswahl& d) { return RowSelector() && RowSelector()(*this, d); }

size_t IHost::DeliverPosted() { return loop_ != nullptr ? loop_->Deliver() : 0; }

void IHost::WaitEvents(std::chrono::milliseconds limit) {
  if (loop_ != nullptr) loop_->WaitIdle(limit);
}

namespace {

// The installed host with its thread and poster; replaced whole under the mutex.
struct ProcessHostEntry {
  IHost* host = nullptr;
  std::thread::id thread;
  HostPoster post;
};

std::mutex g_processHostMutex;
ProcessHostEntry g_processHost;

// Runs `call` with the host on its own thread, or hands it to the poster. The poster runs
// under the lock, so once SetProcessHost has replaced the host no call reaches the old poster.
bool WithProcessHost(std::function<void(IHost&)> call) {
  IHost* host = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_processHostMutex);
    if (g_processHost.host == nullptr) return false;
    if (std::this_thread::get_id() != g_processHost.thread) {
      if (!g_processHost.post) return false;
      // The poster must not run the call at once: ProcessHost locks the same non-recursive mutex
      // that is held here. The fresh lookup drops the call if the host was withdrawn in the
      // meantime.
      g_processHost.post([call = std::move(call)] {
        if (IHost* current = ProcessHost()) call(*current);
      });
      return true;
    }
    host = g_processHost.host;
  }
  // Runs after the lock is released, so the host may itself use the entry point.
  call(*host);
  return true;
}

std::vector<std::string> SplitPatterns(std::string_view field) {
  std::vector<std::string> out;
  size_t start = 0;
  // The last part ends at the field's size, which moves start past it and ends the loop:
  // "*.pro;*.p01" has 11 characters and start goes 0, 6, 12.
  while (start <= field.size()) {
    size_t end = field.find(';', start);
    if (end == std::string_view::npos) end = field.size();
    std::string_view part = field.substr(start, end - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter) {
  std::vector<FileFilterEntry> out;
  size_t pos = 0;
  // In "Lists|*.txt||" the bars at 5 and 11 frame the pattern, pos becomes 12, and the bar there
  // leaves an empty text that ends the list.
  while (pos < filter.size()) {
    size_t bar = filter.find('|', pos);
    if (bar == std::string_view::npos) break;
    std::string_view text = filter.substr(pos, bar - pos);
    if (text.empty()) break;
    size_t next = filter.find('|', bar + 1);
    if (next == std::string_view::npos) next = filter.size();
    std::string_view patterns = filter.substr(bar + 1, next - bar - 1);
    FileFilterEntry entry{std::string(text), SplitPatterns(patterns)};
    // A field holding only blanks or semicolons drops its own entry, and parsing goes on with the
    // next.
    if (!entry.patterns.empty()) out.push_back(std::move(entry));
    pos = next + 1;
  }
  return out;
}

void SetProcessHost(IHost* host, HostPoster post) {
  std::lock_guard<std::mutex> guard(g_processHostMutex);
  g_processHost = ProcessHostEntry{host, std::this_thread::get_id(), std::move(post)};
}

IHost* ProcessHost() {
  std::lock_guard<std::mutex> guard(g_processHostMutex);
  return g_processHost.host;
}

bool ProcessLogAppend(const std::string& text) {
  return WithProcessHost([text](IHost& host) { host.Append(text); });
}

bool ProcessLogAppendLine(const std::string& text) {
  return WithProcessHost([text](IHost& host) { host.AppendLine(text); });
}

}  // namespace transfer
