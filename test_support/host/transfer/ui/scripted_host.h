/*
 * Plays the user in tests: a test queues answers, file paths and texts, runs the program against
 * the host, then reads back what was shown. A question takes the front entry of its queue, and
 * open and save requests share one queue. Messages and requests are recorded in call order, while
 * the log and the status fields hold just their current contents. Progress calls write to the last
 * progress record, and the step counter behind a scripted abort restarts with BeginProgress. The
 * record lists are returned by reference, so they grow while the program runs on.
 */
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "transfer/ui/host.h"

namespace transfer {

// A host for tests: it records what the program shows and answers from scripts queued in
// advance. An unscripted question gets its safe answer; an unscripted file or text request is
// cancelled. Header-only so that every test folder can use it.
class ScriptedHost : public IHost {
 public:
  struct Shown {
    std::string text;
    MessageButtons buttons;
    MessageIcon icon;
    std::string title;  // the application name at the time, or the message's own caption
    Answer answer;
  };
  struct StatusValue {
    std::string text;
    Colour colour = kColourWhite;
  };
  struct FileAsked {
    bool save;
    FileRequest request;
  };
  // One run of progress. BeginProgress opens it; a step, stage or result that comes before any run
  // opens one with an empty title and 0 steps.
  struct ProgressRecord {
    std::string title;
    int steps = 0;
    std::vector<std::pair<int, std::string>> steps_seen;
    std::vector<std::string> stages;
    std::string result;
    bool ended = false;
  };

  // Scripts ---------------------------------------------------------------------------------
  void QueueAnswer(Answer a) { answers_.push_back(a); }
  // A queued nullopt is a scripted cancel and uses up one request, so it can stand between two
  // paths.
  void QueueFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  void QueueText(std::optional<std::string> text) { texts_.push_back(std::move(text)); }
  // StepProgress answers false from this step call on (counted from 1); 0 never.
  void AbortProgressAtStep(int n) { abortAtStep_ = n; }
  // PumpEvents answers false from now on.
  void RequestQuit() { quit_ = true; }

  // Records ---------------------------------------------------------------------------------
  const std::vector<Shown>& Messages() const { return messages_; }
  const std::vector<FileAsked>& FileRequests() const { return fileRequests_; }
  const std::vector<ProgressRecord>& Progress() const { return progress_; }
  // nullopt tells a field that was never set from one set to an empty text.
  std::optional<StatusValue> Status(std::string_view field) const {
    auto it = status_.find(std::string(field));
    if (it == status_.end()) return std::nullopt;
    return it->second;
  }
  int PumpCount() const { return pumps_; }
  int ClearCount() const { return clears_; }

  // IHost -----------------------------------------------------------------------------------
  void Append(const std::string& text) override { log_ += text; }
  void ClearLog() override {
    log_.clear();
    ++clears_;
  }
  std::string LogText() const override { return log_; }
  void SetStatus(std::string_view field, const std::string& text, Colour colour) override {
    status_[std::string(field)] = StatusValue{text, colour};
  }
  Answer Message(const std::string& text, MessageButtons buttons, MessageIcon icon) override {
    // A script replaces the safe answer when one is waiting, so a test that queues too few answers
    // goes on with safe ones.
    Answer a = SafeAnswer(buttons);
    if (!answers_.empty()) {
      a = answers_.front();
      answers_.pop_front();
    }
    messages_.push_back(Shown{text, buttons, icon, appName_, a});
    return a;
  }
  using IHost::Message;
  Answer CaptionedMessage(const std::string& caption, const std::string& text,
                          MessageButtons buttons, MessageIcon icon) override {
    // Message records appName_ as the title, so the caption is put there for this one call and the
    // name is restored afterwards.
    const std::string name = appName_;
    appName_ = caption;
    const Answer a = Message(text, buttons, icon);
    appName_ = name;
    return a;
  }
  std::optional<std::string> ChooseOpenFile(const FileRequest& request) override {
    fileRequests_.push_back(FileAsked{false, request});
    return NextFile();
  }
  std::optional<std::string> ChooseSaveFile(const FileRequest& request) override {
    fileRequests_.push_back(FileAsked{true, request});
    return NextFile();
  }
  std::optional<std::string> InputString(const std::string& title, const std::string& prompt,
                                         const std::string& text) override {
    inputs_.push_back(title + "\n" + prompt + "\n" + text);
    return NextText();
  }
  std::optional<std::string> EditComment(const std::string& title, const std::string& hint,
                                         const std::string& text, bool editable) override {
    // The last line marks a read-only comment; an editable one is recorded just like an
    // InputString request.
    inputs_.push_back(title + "\n" + hint + "\n" + text + (editable ? "" : "\n(read-only)"));
    return NextText();
  }
  const std::vector<std::string>& Inputs() const { return inputs_; }

  void BeginProgress(const std::string& title, int steps) override {
    progress_.push_back(ProgressRecord{title, steps, {}, {}, {}, false});
    // The abort step is counted within one run. The setting itself stays, so it applies to the
    // next run too.
    stepCalls_ = 0;
  }
  bool StepProgress(int position, const std::string& activity) override {
    if (progress_.empty()) progress_.push_back(ProgressRecord{});
    progress_.back().steps_seen.emplace_back(position, activity);
    ++stepCalls_;
    // With an abort at 3, calls 1 and 2 return true and call 3 and later ones false, until
    // BeginProgress resets the count. The number of calls decides, not `position`.
    return abortAtStep_ == 0 || stepCalls_ < abortAtStep_;
  }
  void EndProgress() override {
    // The ended record stays the last one, so a stage or result that comes later still lands in
    // it.
    if (!progress_.empty()) progress_.back().ended = true;
  }
  void SetProgressStage(const std::string& stage) override {
    if (progress_.empty()) progress_.push_back(ProgressRecord{});
    progress_.back().stages.push_back(stage);
  }
  void SetProgressResult(const std::string& text) override {
    if (progress_.empty()) progress_.push_back(ProgressRecord{});
    progress_.back().result = text;
  }
  bool PumpEvents() override {
    ++pumps_;
    // Comes before quit_ is read, so a RequestQuit made during the delivery already counts for
    // this call.
    DeliverPosted();
    return !quit_;
  }
  void SetApplicationName(const std::string& name) override { appName_ = name; }
  std::string ApplicationName() const override { return appName_; }

 private:
  std::optional<std::string> NextFile() {
    // The caller cannot tell an empty queue from a queued nullopt: both are a cancel.
    if (files_.empty()) return std::nullopt;
    auto f = files_.front();
    files_.pop_front();
    return f;
  }
  std::optional<std::string> NextText() {
    if (texts_.empty()) return std::nullopt;
    auto t = texts_.front();
    texts_.pop_front();
    return t;
  }

  std::string log_;
  std::map<std::string, StatusValue> status_;
  std::deque<Answer> answers_;
  std::deque<std::optional<std::string>> files_;
  std::deque<std::optional<std::string>> texts_;
  std::vector<Shown> messages_;
  std::vector<FileAsked> fileRequests_;
  std::vector<std::string> inputs_;
  std::vector<ProgressRecord> progress_;
  std::string appName_ = "Tarvo Transfer";
  int abortAtStep_ = 0;
  int stepCalls_ = 0;
  int pumps_ = 0;
  int clears_ = 0;
  bool quit_ = false;
};

}  // namespace transfer
