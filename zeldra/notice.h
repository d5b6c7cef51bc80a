#pragma once

#include <string>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// How the library tells its user something (file errors of the readers, warnings of a
// transfer) and asks a question. The program installs its own sink (message boxes, a log);
// without one, notices go to standard error and every question gets its safe answer.

enum class NoticeSeverity { Information, Warning, Error };
enum class NoticeButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class NoticeAnswer { Ok, Cancel, Yes, No };

class ZELDRA_EXPORT INoticeSink {
 public:
  virtual ~INoticeSink() = default;
  virtual void Notice(const std::string& text, NoticeSeverity severity) = 0;
  virtual NoticeAnswer Ask(const std::string& text, NoticeButtons buttons) = 0;
};

// Installs the process-wide sink; nullptr restores the default. The sink must outlive its use.
// Thread-safe; the sink is called on the thread that raised the notice.
ZELDRA_EXPORT void SetNoticeSink(INoticeSink* sink);

ZELDRA_EXPORT void Notice(const std::string& text, NoticeSeverity severity);

// The default answer without a sink: Cancel where offered, else No, else Ok.
ZELDRA_EXPORT NoticeAnswer Ask(const std::string& text, NoticeButtons buttons);

// The safe answer for a set of buttons, as the default sink gives it.
ZELDRA_EXPORT NoticeAnswer SafeAnswer(NoticeButtons buttons);

}  // namespace zeldra
