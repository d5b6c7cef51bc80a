#include "terminal_progress.h"

#include <cinttypes>
#include <cmath>
#include <utility>

namespace tarvoctl {

namespace {

std::string Bytes(std::uint64_t n) {
  char buf[32];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 " B", n);
  } else if (n < 1024u * 1024u) {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024.0);
  } else if (n < 1024ull * 1024u * 1024u) {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1024.0 * 1024.0));
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GiB", static_cast<double>(n) / (1024.0 * 1024.0 * 1024.0));
  }
  return buf;
}

std::string Duration(double seconds) {
  const auto s = static_cast<std::uint64_t>(std::llround(seconds));
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60,
                  s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
  }
  return buf;
}

}  // namespace

TerminalProgress::TerminalProgress(zeldra::IClock& clock, std::FILE* out, bool show)
    : clock_(clock),
      out_(out != nullptr ? out : stderr),
      enabled_(show && (out != nullptr || isatty(STDERR_FILENO) != 0)) {}

std::string TerminalProgress::Format(const std::string& activity, std::uint64_t frames,
                                     std::uint64_t bytes, std::uint64_t totalBytes,
                                     double seconds) {
  std::string line =
      activity + ": " + std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ");
  line += Bytes(bytes);
  if (totalBytes > 0) {
    const std::uint64_t shown = bytes < totalBytes ? bytes : totalBytes;
    line += " of " + Bytes(totalBytes) + " (" + std::to_string(shown * 100 / totalBytes) + "%)";
  }
  if (seconds > 0 && bytes > 0) {
    const double rate = static_cast<double>(bytes) / seconds;
    line += ", " + Bytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (totalBytes > bytes) {
      line += ", " + Duration(static_cast<double>(totalBytes - bytes) / rate) + " left";
    }
  }
  return line;
}

void TerminalProgress::Begin(std::string activity, std::uint64_t totalBytes) {
  activity_ = std::move(activity);
  total_ = totalBytes;
  frames_ = bytes_ = 0;
  counting_ = false;
  pending_ = false;
  stage_ = -1;
  start_ = clock_.Now();
  lastDraw_ = start_ - kRedrawInterval;
}

bool TerminalProgress::Due() {
  const auto now = clock_.Now();
  if (now - lastDraw_ < kRedrawInterval) return false;
  lastDraw_ = now;
  return true;
}

void TerminalProgress::Draw(const std::string& text) {
  pending_ = false;
  if (!enabled_) return;
  std::fprintf(out_, "\r\033[K%s", text.c_str());
  std::fflush(out_);
  drawn_ = true;
  ++draws_;
}

void TerminalProgress::Count(std::uint64_t frames, std::uint64_t bytes) {
  counting_ = true;
  frames_ = frames;
  bytes_ = bytes;
  pending_ = true;
  if (!Due()) return;
  const std::chrono::duration<double> elapsed = clock_.Now() - start_;
  Draw(Format(activity_, frames_, bytes_, total_, elapsed.count()));
}

void TerminalProgress::Step(int stage, const std::string& text) {
  counting_ = false;
  text_ = text;
  pending_ = true;
  const bool newStage = stage != stage_;
  stage_ = stage;
  if (Due() || newStage) {
    lastDraw_ = clock_.Now();
    Draw(text_);
  }
}

void TerminalProgress::End() {
  if (counting_) {
    if (pending_) {
      const std::chrono::duration<double> elapsed = clock_.Now() - start_;
      Draw(Format(activity_, frames_, bytes_, total_, elapsed.count()));
    }
    if (enabled_ && drawn_) std::fprintf(out_, "\n");
  } else if (enabled_ && drawn_) {
    // Steps are transient: the result line that follows says how it ended.
    std::fprintf(out_, "\r\033[K");
  }
  if (enabled_) std::fflush(out_);
  pending_ = false;
  drawn_ = false;
}

}  // namespace tarvoctl
