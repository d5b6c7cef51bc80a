#include "transfer/ui/host.h"

#include <atomic>

namespace transfer {

namespace {

std::atomic<IHost*> g_processHost{nullptr};

std::vector<std::string> SplitPatterns(std::string_view field) {
  std::vector<std::string> out;
  size_t start = 0;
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
  while (pos < filter.size()) {
    size_t bar = filter.find('|', pos);
    if (bar == std::string_view::npos) break;
    std::string_view text = filter.substr(pos, bar - pos);
    if (text.empty()) break;
    size_t next = filter.find('|', bar + 1);
    if (next == std::string_view::npos) next = filter.size();
    std::string_view patterns = filter.substr(bar + 1, next - bar - 1);
    FileFilterEntry entry{std::string(text), SplitPatterns(patterns)};
    if (!entry.patterns.empty()) out.push_back(std::move(entry));
    pos = next + 1;
  }
  return out;
}

void SetProcessHost(IHost* host) { g_processHost.store(host); }

IHost* ProcessHost() { return g_processHost.load(); }

bool ProcessLogAppend(const std::string& text) {
  IHost* host = g_processHost.load();
  if (host == nullptr) return false;
  host->Append(text);
  return true;
}

bool ProcessLogAppendLine(const std::string& text) {
  IHost* host = g_processHost.load();
  if (host == nullptr) return false;
  host->AppendLine(text);
  return true;
}

}  // namespace transfer
