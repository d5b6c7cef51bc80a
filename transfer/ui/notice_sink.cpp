/*
 * Translates the library's notices and questions into host message boxes and maps the replies
 * back. The thread id stored at construction decides the route: that thread gets a modal answer,
 * while others hand work to the poster and carry on without waiting.
 */
#include "transfer/ui/notice_sink.h"

namespace transfer {

namespace {

MessageIcon IconOf(zeldra::NoticeSeverity severity) {
  switch (severity) {
    case zeldra::NoticeSeverity::Information:
      return MessageIcon::Information;
    case zeldra::NoticeSeverity::Warning:
      return MessageIcon::Warning;
    case zeldra::NoticeSeverity::Error:
      return MessageIcon::Error;
  }
  // Reached only by a value outside the listed enumerators.
  return MessageIcon::Information;
}

MessageButtons ButtonsOf(zeldra::NoticeButtons buttons) {
  switch (buttons) {
    case zeldra::NoticeButtons::Ok:
      return MessageButtons::Ok;
    case zeldra::NoticeButtons::OkCancel:
      return MessageButtons::OkCancel;
    case zeldra::NoticeButtons::YesNo:
      return MessageButtons::YesNo;
    case zeldra::NoticeButtons::YesNoCancel:
      return MessageButtons::YesNoCancel;
  }
  return MessageButtons::Ok;
}

zeldra::NoticeAnswer AnswerOf(Answer a) {
  switch (a) {
    case Answer::Ok:
      return zeldra::NoticeAnswer::Ok;
    case Answer::Cancel:
      return zeldra::NoticeAnswer::Cancel;
    case Answer::Yes:
      return zeldra::NoticeAnswer::Yes;
    case Answer::No:
      return zeldra::NoticeAnswer::No;
  }
  return zeldra::NoticeAnswer::Cancel;
}

}  // namespace

// The sink has to be built on the user-interface thread, because the current thread is remembered
// as such.
CHostNoticeSink::CHostNoticeSink(IHost& host, Poster post)
    : host_(host), post_(std::move(post)), uiThread_(std::this_thread::get_id()) {}

void CHostNoticeSink::Notice(const std::string& text, zeldra::NoticeSeverity severity) {
  const MessageIcon icon = IconOf(severity);
  if (std::this_thread::get_id() == uiThread_) {
    host_.Message(text, MessageButtons::Ok, icon);
    return;
  }
  // Without a poster, a notice from another thread is dropped.
  if (post_) {
    IHost* host = &host_;
    // The closure copies text and icon and holds the host pointer rather than this, so it may run
    // after the sink is gone but not after the host is.
    post_([host, text, icon] { host->Message(text, MessageButtons::Ok, icon); });
  }
}

zeldra::NoticeAnswer CHostNoticeSink::Ask(const std::string& text, zeldra::NoticeButtons buttons) {
  const MessageButtons b = ButtonsOf(buttons);
  if (std::this_thread::get_id() == uiThread_) {
    return AnswerOf(host_.Message(text, b, MessageIcon::Question));
  }
  const Answer safe = SafeAnswer(b);
  if (post_) {
    IHost* host = &host_;
    // The question is only logged, since its answer is already settled by the button set.
    post_([host, text] { host->AppendLine(text); });
  }
  return AnswerOf(safe);
}

}  // namespace transfer
