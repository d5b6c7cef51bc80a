/*
 * Hands notices and questions to one process-wide sink, held in an atomic pointer. While none is
 * set, both are printed to standard error and a question gets the answer of SafeAnswer.
 */
#include "zeldra/notice.h"

#include <atomic>
#include <cstdio>

namespace zeldra {

namespace {
std::atomic<INoticeSink*> g_sink{nullptr};

const char* SeverityLabel(NoticeSeverity severity) {
  switch (severity) {
    case NoticeSeverity::Information:
      return "info";
    case NoticeSeverity::Warning:
      return "warning";
    case NoticeSeverity::Error:
      return "error";
  }
  return "notice";
}
}  // namespace

void SetNoticeSink(INoticeSink* sink) { g_sink.store(sink); }

void Notice(const std::string& text, NoticeSeverity severity) {
  // The pointer is loaded once, so the test and the call use the same sink even if another thread
  // replaces it in between.
  if (INoticeSink* sink = g_sink.load()) {
    sink->Notice(text, severity);
    return;
  }
  std::fprintf(stderr, "zeldra %s: %s\n", SeverityLabel(severity), text.c_str());
}

NoticeAnswer SafeAnswer(NoticeButtons buttons) {
  switch (buttons) {
    case NoticeButtons::Ok:
      return NoticeAnswer::Ok;
    case NoticeButtons::OkCancel:
    case NoticeButtons::YesNoCancel:
      return NoticeAnswer::Cancel;
    case NoticeButtons::YesNo:
      return NoticeAnswer::No;
  }
  // Reached only with a value outside the enumeration; Cancel is the answer then too.
  return NoticeAnswer::Cancel;
}

NoticeAnswer Ask(const std::string& text, NoticeButtons buttons) {
  // The sink's answer is returned unchecked, even if that button was not offered.
  if (INoticeSink* sink = g_sink.load()) return sink->Ask(text, buttons);
  std::fprintf(stderr, "zeldra question: %s (answered: %s)\n", text.c_str(),
               SafeAnswer(buttons) == NoticeAnswer::Cancel ? "Cancel"
               : SafeAnswer(buttons) == NoticeAnswer::No   ? "No"
                                                           : "OK");
  return SafeAnswer(buttons);
}

}  // namespace zeldra
