#pragma once

#include <functional>
#include <thread>

#include "transfer/ui/host.h"
#include "zeldra/notice.h"

namespace transfer {

// Routes the library's notices and questions to the host. On the user-interface thread (the
// thread that made the sink) they become message boxes. From any other thread a notice is
// handed to `post` (which queues it onto the user-interface thread) and a question gets its
// safe answer at once, so a worker never waits for the user.
class CHostNoticeSink : public zeldra::INoticeSink {
 public:
  using Poster = std::function<void(std::function<void()>)>;

  CHostNoticeSink(IHost& host, Poster post);

  void Notice(const std::string& text, zeldra::NoticeSeverity severity) override;
  zeldra::NoticeAnswer Ask(const std::string& text, zeldra::NoticeButtons buttons) override;

 private:
  IHost& host_;
  Poster post_;
  std::thread::id uiThread_;
};

// Installs a sink for its lifetime and withdraws it again.
class CScopedNoticeSink {
 public:
  explicit CScopedNoticeSink(zeldra::INoticeSink& sink) { zeldra::SetNoticeSink(&sink); }
  ~CScopedNoticeSink() { zeldra::SetNoticeSink(nullptr); }
  CScopedNoticeSink(const CScopedNoticeSink&) = delete;
  CScopedNoticeSink& operator=(const CScopedNoticeSink&) = delete;
};

}  // namespace transfer
