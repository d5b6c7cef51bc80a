// The frame trace sink: TARVO_TRACE at load time, SetFrameTrace() later.
#include "zeldra/channel/frame_trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zeldra/channel/frame_decode.h"
#include "zeldra/channel/trace_sink.h"

namespace zeldra::trace {

std::atomic<bool> g_traceOn{false};

namespace {

std::mutex g_mutex;
std::FILE* g_out = nullptr;  // guarded by g_mutex
bool g_ownsFile = false;
// Counts nested SecretWrites objects per thread, so write values are masked only in frames traced
// on the thread that holds one.
thread_local int t_secretDepth = 0;

// The caller must hold g_mutex. The old target is closed first, so a failed open leaves the trace
// off instead of falling back to it. A null or empty target turns the trace off and counts as
// success.
bool OpenLocked(const char* target) {
  if (g_out != nullptr && g_ownsFile) std::fclose(g_out);
  g_out = nullptr;
  g_ownsFile = false;
  g_traceOn = false;
  if (target == nullptr || *target == '\0') return true;
  if (std::strcmp(target, "-") == 0) {
    // g_ownsFile stays false here, so a later switch does not close stderr.
    g_out = stderr;
  } else {
    // Appends to an existing file, and "e" keeps the descriptor from being inherited by programs
    // started with exec.
    g_out = std::fopen(target, "ae");
    if (g_out == nullptr) return false;
    g_ownsFile = true;
  }
  g_traceOn = true;
  return true;
}

void Write(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_mutex);
  // The trace may have been turned off between the caller's unlocked test and this lock.
  if (g_out == nullptr) return;
  std::fputs(line.c_str(), g_out);
  // Flushed per line, so the last frames reach the file even if the program crashes.
  std::fflush(g_out);
}

int64_t Micros(IClock& clock) {
  return std::chrono::duration_cast<std::chrono::microseconds>(clock.Now().time_since_epoch())
      .count();
}

// The environment turns the trace on for every program on the library.
const bool g_fromEnvironment = [] {
  const char* target = std::getenv("TARVO_TRACE");
  if (target == nullptr || *target == '\0') return false;
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!OpenLocked(target)) {
    std::fprintf(stderr, "TARVO_TRACE: cannot open %s: %s\n", target, std::strerror(errno));
    return false;
  }
  return true;
}();

}  // namespace

bool SetFrameTrace(const char* target) {
  std::lock_guard<std::mutex> guard(g_mutex);
  return OpenLocked(target);
}

bool FrameTraceOn() { return TraceOn(); }

SecretWrites::SecretWrites() { ++t_secretDepth; }
SecretWrites::~SecretWrites() { --t_secretDepth; }

void TraceFrame(IClock& clock, bool sent, const uint8_t* frame, std::size_t length) {
  if (!TraceOn()) return;
  // Sent frames are decoded as requests and received ones as answers.
  const std::string text = DescribeFrame(frame, length, sent, t_secretDepth > 0);
  Write(TraceLine(Micros(clock), sent ? "tx" : "rx", text));
}

void TraceEvent(IClock& clock, const std::string& text) {
  if (!TraceOn()) return;
  Write(TraceLine(Micros(clock), "--", text));
}

}  // namespace zeldra::trace
