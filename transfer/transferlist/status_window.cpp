/*
 * Holds the state of the status window and forwards changes to an optional view. Open creates the
 * view through the registered factory, the setters change the state and then notify, and Close
 * either destroys the view or lets it live on by itself. Without a factory the model works the
 * same, just with nothing to draw it.
 */
#include "transfer/transferlist/status_window.h"

namespace transfer {
namespace {

// The factory is a function-local static, built on first use, so that it can be registered during
// the static initialisation of another source file.
CStatusWindowModel::ViewFactory& Factory() {
  static CStatusWindowModel::ViewFactory factory;
  return factory;
}

}  // namespace

std::atomic<bool> CStatusWindowModel::stopAll_{false};

void CStatusWindowModel::SetViewFactory(ViewFactory factory) { Factory() = std::move(factory); }

CStatusWindowModel::CStatusWindowModel(IHost& host) : host_(host) {}

// The view holds a reference to this model, so it goes first, while the members are still intact.
CStatusWindowModel::~CStatusWindowModel() { view_.reset(); }

void CStatusWindowModel::Open(const std::string& title) {
  state_.title = title;
  state_.open = true;
  // The state is set before the view is made, so a new view can read the title at once; an
  // existing view is reused.
  if (!view_ && Factory()) view_ = Factory()(*this);
  Notify();
}

void CStatusWindowModel::Close(bool keepOpen) {
  state_.open = false;
  // The view must hear of the end before the model gives it up, because afterwards the pointer is
  // gone.
  if (view_) view_->Finished(keepOpen);
  if (keepOpen) {
    (void)view_.release();  // the view closes itself when the user is done with it
  } else {
    view_.reset();
  }
}

void CStatusWindowModel::SetStatus(const std::string& text, Colour colour) {
  state_.status = text;
  state_.statusColour = colour;
  host_.SetStatus(kStatusTransferWindow, text, colour);
  Notify();
}

void CStatusWindowModel::SetActivity(const std::string& text, Colour colour) {
  state_.activity = text;
  state_.activityColour = colour;
  Notify();
}

void CStatusWindowModel::SetProgress(int position, int range) {
  state_.progress = position;
  state_.progressRange = range;
  Notify();
}

int CStatusWindowModel::AddRow(const std::string& device, const std::string& file,
                               const std::string& status, Colour colour) {
  state_.rows.push_back({device, file, status, colour});
  Notify();
  return static_cast<int>(state_.rows.size()) - 1;
}

void CStatusWindowModel::UpdateRow(int row, const std::string& status, Colour colour) {
  // An unknown row number is ignored, including a negative one.
  if (row < 0 || static_cast<size_t>(row) >= state_.rows.size()) return;
  state_.rows[static_cast<size_t>(row)].status = status;
  state_.rows[static_cast<size_t>(row)].colour = colour;
  Notify();
}

bool CStatusWindowModel::Cancelled() const { return state_.cancelled || stopAll_.load(); }

void CStatusWindowModel::Cancel() {
  state_.cancelled = true;
  if (abortHook_) abortHook_();
  SetActivity("aborting, please wait..", kRowActivity);
}

void CStatusWindowModel::Notify() {
  if (view_) view_->Changed();
}

}  // namespace transfer
