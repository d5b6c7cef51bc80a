#include "transfer/ui/qt/qt_host.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>

#include "transfer/ui/qt/dialog_eingabe1string.h"
#include "transfer/ui/qt/kommentar_edit_fenster.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// A window as wide as its caption needs (with room for the window manager's buttons), so that
// the stage it names is never cut.
void FitCaption(QWidget& window) {
  const int needed = window.fontMetrics().horizontalAdvance(window.windowTitle()) + 160;
  if (window.minimumWidth() < needed) window.setMinimumWidth(needed);
}

// Decodes and shortens line ends: "a\r\nb" becomes "a\nb". A CR without LF stays in the text.
QString ForDisplay(const std::string& text) {
  QString s = FromCp1252(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// A stored path as the file dialog needs it: '/' separators, and the bytes decoded as the
// file system names them (not as display text), so the dialog finds the folder on disk.
QString NativeFolder(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return QFile::decodeName(QByteArray::fromStdString(p));
}

// The bytes of a path the dialog returned, exactly as the file system names the file.
std::string FileSystemBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// Red is the lowest byte of the stored value, so 0x0080FF gives "#FF8000". The buffer holds
// exactly '#', six digits and the terminating zero.
std::string ColourToStyle(Colour colour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ColourRed(colour), ColourGreen(colour),
                ColourBlue(colour));
  return buf;
}

std::string ToQtNameFilters(const std::string& filter) {
  std::string out;
  for (const FileFilterEntry& e : ParseFileFilter(filter)) {
    if (!out.empty()) out += ";;";
    // A text that shows its patterns already ("parameter data files (*.tpd)") stands alone.
    if (e.text.find('(') != std::string::npos && !e.text.empty() && e.text.back() == ')') {
      out += e.text;
      continue;
    }
    out += e.text + " (";
    for (size_t i = 0; i < e.patterns.size(); ++i) {
      if (i > 0) out += ' ';
      out += e.patterns[i];
    }
    out += ')';
  }
  return out;
}

CQtHost::CQtHost(QWidget* parent, zeldra::IClock* clock)
    : parent_(parent), clock_(clock != nullptr ? *clock : zeldra::SystemClock()) {}

QWidget* CQtHost::Over() const {
  // A secondary window the user works in (the watch window, the compare window) is modal:
  // its questions stand in front of it, centred on it.
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal->isVisible() ? modal : parent_;
}

CQtHost::~CQtHost() = default;

// The label must not be null. The host does not own it, and registering a field again replaces the
// earlier label.
void CQtHost::RegisterStatusField(std::string_view field, QLabel* label) {
  status_[std::string(field)] = label;
  label->setAutoFillBackground(true);
}

// The QPointer turns null when its label is deleted, so an unknown field and a vanished label give
// the same answer.
QLabel* CQtHost::StatusField(std::string_view field) const {
  auto it = status_.find(field);
  return it == status_.end() ? nullptr : it->second.data();
}

void CQtHost::Append(const std::string& text) {
  // A line end split over two calls ("\r", then "\n...") is still one line end on screen.
  const bool splitLineEnd =
      !log_.empty() && log_.back() == '\r' && !text.empty() && text.front() == '\n';
  // The string takes the bytes unchanged and before the view is tested, so LogText() misses
  // nothing.
  log_ += text;
  if (!logView_) return;
  // Inserting at the end continues the last line, where appendPlainText would start a new
  // paragraph for each call. textCursor() returns a copy, so it has to be set back for the view to
  // follow.
  QTextCursor cursor = logView_->textCursor();
  cursor.movePosition(QTextCursor::End);
  // For "a\r" followed by "\nb", the CR has already broken the line on screen, so only "b" is
  // inserted.
  cursor.insertText(ForDisplay(splitLineEnd ? text.substr(1) : text));
  logView_->setTextCursor(cursor);
  logView_->ensureCursorVisible();
}

void CQtHost::ClearLog() {
  log_.clear();
  if (logView_) logView_->clear();
}

void CQtHost::SetStatus(std::string_view field, const std::string& text, Colour colour) {
  QLabel* label = StatusField(field);
  if (label == nullptr) return;
  label->setText(FromCp1252(text));
  label->setStyleSheet(QString::fromStdString(
      "QLabel { background-color: " + ColourToStyle(colour) + "; color: black; }"));
  // Paints at once instead of waiting for the event loop, so the status is seen even if the caller
  // goes on working without pumping events.
  label->repaint();
}

Answer CQtHost::Message(const std::string& text, MessageButtons buttons, MessageIcon icon) {
  QMessageBox::Icon qicon = QMessageBox::Information;
  switch (icon) {
    case MessageIcon::Information:
      qicon = QMessageBox::Information;
      break;
    case MessageIcon::Question:
      qicon = QMessageBox::Question;
      break;
    case MessageIcon::Warning:
      qicon = QMessageBox::Warning;
      break;
    case MessageIcon::Error:
      qicon = QMessageBox::Critical;
      break;
  }
  QMessageBox::StandardButtons qbuttons = QMessageBox::Ok;
  switch (buttons) {
    case MessageButtons::Ok:
      qbuttons = QMessageBox::Ok;
      break;
    case MessageButtons::YesNo:
      qbuttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case MessageButtons::YesNoCancel:
      qbuttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    case MessageButtons::OkCancel:
      qbuttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
  }
  QMessageBox box(qicon, FromCp1252(appName_), ForDisplay(text), qbuttons, Over());
  box.setObjectName("transferMessageBox");
  const int result = box.exec();
  switch (result) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      break;
  }
  return buttons == MessageButtons::Ok ? Answer::Ok : SafeAnswer(buttons);
}

std::optional<std::string> CQtHost::ChooseFile(const FileRequest& request, bool save) {
  QFileDialog dlg(Over(), FromCp1252(request.title), NativeFolder(request.startFolder));
  dlg.setObjectName("transferFileDialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const std::string filters = ToQtNameFilters(request.filter);
  if (!filters.empty()) dlg.setNameFilters(FromCp1252(filters).split(QStringLiteral(";;")));
  if (!request.defaultExtension.empty()) dlg.setDefaultSuffix(FromCp1252(request.defaultExtension));
  if (!request.fileName.empty()) dlg.selectFile(NativeFolder(request.fileName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return FileSystemBytes(dlg.selectedFiles().front());
}

std::optional<std::string> CQtHost::ChooseOpenFile(const FileRequest& request) {
  return ChooseFile(request, false);
}

std::optional<std::string> CQtHost::ChooseSaveFile(const FileRequest& request) {
  return ChooseFile(request, true);
}

std::optional<std::string> CQtHost::InputString(const std::string& title, const std::string& prompt,
                                                const std::string& text) {
  return CDialogEingabe1String::Ask(Over(), title, prompt, text);
}

std::optional<std::string> CQtHost::EditComment(const std::string& title, const std::string& hint,
                                                const std::string& text, bool editable) {
  return CKommentarEditFenster::Show(Over(), title, hint, text, editable);
}

void CQtHost::BeginProgress(const std::string& title, int steps) {
  QWidget* over = runWindow_ ? runWindow_.data() : parent_;
  progress_ = std::make_unique<QProgressDialog>(FromCp1252(title), QStringLiteral("Cancel"), 0,
                                                steps > 0 ? steps : 0, over);
  progress_->setObjectName("transferProgress");
  progress_->setWindowTitle(FromCp1252(appName_));
  FitCaption(*progress_);
  // Over a run's status window the progress window must not block that window's Cancel; the
  // main window's controls are disabled by the run anyway.
  progress_->setWindowModality(runWindow_ ? Qt::NonModal : Qt::WindowModal);
  // While the run goes on, closing the window is the cancel button's job.
  progress_->setWindowFlags(progress_->windowFlags() & ~Qt::WindowCloseButtonHint);
  progress_->setMinimumDuration(0);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setValue(0);
  lastRepaint_.reset();
}

bool CQtHost::StepProgress(int position, const std::string& activity) {
  if (!progress_) return !quit_;
  const auto now = clock_.Now();
  if (!lastRepaint_ || now - *lastRepaint_ >= kProgressRepaint) {
    lastRepaint_ = now;
    if (progress_->maximum() > 0) progress_->setValue(std::min(position, progress_->maximum()));
    progress_->setLabelText(FromCp1252(activity));
  }
  ++pumpDepth_;
  QCoreApplication::processEvents();
  --pumpDepth_;
  return !progress_->wasCanceled() && !quit_;
}

void CQtHost::EndProgress() { progress_.reset(); }

void CQtHost::SetProgressStage(const std::string& stage) {
  if (!progress_) return;
  progress_->setWindowTitle(FromCp1252(stage));
  FitCaption(*progress_);
}

void CQtHost::SetProgressResult(const std::string& text) {
  if (!progress_) return;
  // The run has ended: the bar stands at its end.
  if (progress_->maximum() <= 0) progress_->setRange(0, 1);
  progress_->setValue(progress_->maximum());
  progress_->setLabelText(ForDisplay(text));
}

// Message takes its title from appName_, so the caption stands in for it during the call and the
// old name is put back afterwards.
Answer CQtHost::CaptionedMessage(const std::string& caption, const std::string& text,
                                 MessageButtons buttons, MessageIcon icon) {
  const std::string name = appName_;
  appName_ = caption;
  const Answer a = Message(text, buttons, icon);
  appName_ = name;
  return a;
}

// Handles waiting Qt events first, then the posted calls; both run at the raised depth.
bool CQtHost::PumpEvents() {
  ++pumpDepth_;
  QCoreApplication::processEvents();
  DeliverPosted();
  --pumpDepth_;
  return !quit_;
}

// Blocks for at most `limit`. Unlike PumpEvents it neither calls DeliverPosted nor reports a quit
// request.
void CQtHost::WaitEvents(std::chrono::milliseconds limit) {
  // The timer bounds the wait: processEvents returns once at least one event was handled.
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(static_cast<int>(limit.count()));
  ++pumpDepth_;
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  --pumpDepth_;
}

void CQtHost::SetApplicationName(const std::string& name) { appName_ = name; }

}  // namespace transfer
