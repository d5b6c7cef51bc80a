#include "transfer/drive/qt/compare_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "transfer/session/session.h"
#include "transfer/ui/qt/text_codec.h"

namespace transfer {

namespace {

// The parent owns the box, so callers keep a plain pointer. It is editable because a path need not
// be in the list.
QComboBox* Combo(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(true);
  return c;
}

QCheckBox* Check(const char* name, const char* text, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromLatin1(text), parent);
  c->setObjectName(name);
  return c;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default, so Enter in a path field would otherwise press one
  // of them.
  b->setAutoDefault(false);
  return b;
}

// The text is set last: clear() empties the edit field and the first item added to an empty box
// becomes current, so the box would otherwise show items[0].
void Show(QComboBox* box, const std::vector<std::string>& items, const std::string& text) {
  box->clear();
  for (const auto& i : items) box->addItem(FromCp1252(i));
  box->setEditText(FromCp1252(text));
}

// Changes a copy for the view; the logic's text keeps its CR LF pairs for saving.
QString DisplayText(const std::string& text) {
  QString s = FromCp1252(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

CCompareWindow::CCompareWindow(CSession& session, CDrivePage& page, QWidget* parent)
    : QDialog(parent), session_(session), logic_(session, page) {
  setObjectName("compareTpd");
  auto* grid = new QGridLayout(this);
  file1 = Combo("file1", this);
  file2 = Combo("file2", this);
  tpx = Combo("tpx", this);
  file1Browse = Button("file1Browse", "...", this);
  file2Browse = Button("file2Browse", "...", this);
  tpxBrowse = Button("tpxBrowse", "...", this);
  drive = Check("drive", "connected Tarvo device", this);
  retainOnly = Check("retainOnly", "Retain Parameter only", this);
  differencesOnly = Check("differencesOnly", "show differences only", this);
  addUnassigned = Check("addUnassigned", "add unassigned parameters", this);
  downloadOnly = Check("downloadOnly", "Download Parameter only", this);
  compareNow = Button("compareNow", "Compare now", this);
  save = Button("save", "Save to text file", this);
  clear = Button("clear", "Clear output", this);
  close = Button("close", "Close", this);
  header = new QLabel(this);
  header->setObjectName("header");
  output = new QPlainTextEdit(this);
  output->setObjectName("output");
  output->setReadOnly(true);
  output->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamily("Courier");
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(8);
  header->setFont(font);
  output->setFont(font);

  int row = 0;
  grid->addWidget(new QLabel("File 1", this), row, 0);
  grid->addWidget(file1, row, 1);
  grid->addWidget(file1Browse, row++, 2);
  grid->addWidget(new QLabel("File 2", this), row, 0);
  grid->addWidget(file2, row, 1);
  grid->addWidget(file2Browse, row++, 2);
  grid->addWidget(drive, row++, 1);
  grid->addWidget(new QLabel("TPX", this), row, 0);
  grid->addWidget(tpx, row, 1);
  grid->addWidget(tpxBrowse, row++, 2);
  grid->addWidget(retainOnly, row, 0);
  grid->addWidget(differencesOnly, row++, 1);
  grid->addWidget(addUnassigned, row, 0);
  grid->addWidget(downloadOnly, row++, 1);
  grid->addWidget(compareNow, row, 0);
  grid->addWidget(save, row, 1);
  grid->addWidget(clear, row++, 2);
  grid->addWidget(header, row++, 0, 1, 3);
  grid->addWidget(output, row++, 0, 1, 3);
  grid->addWidget(close, row++, 2);

  auto run = [this](auto op) {
    return [this, op] {
      TakeEdits();
      session_.PostCommand([this, op] {
        op(logic_);
        Refresh();
      });
    };
  };
  connect(compareNow, &QPushButton::clicked, this,
          run([](CDialogTPDVergleich& l) { l.CompareNow(); }));
  connect(save, &QPushButton::clicked, this,
          run([](CDialogTPDVergleich& l) { l.SaveToTextFile(); }));
  connect(file1Browse, &QPushButton::clicked, this,
          run([](CDialogTPDVergleich& l) { l.BrowseFile1(); }));
  connect(file2Browse, &QPushButton::clicked, this,
          run([](CDialogTPDVergleich& l) { l.BrowseFile2(); }));
  connect(tpxBrowse, &QPushButton::clicked, this,
          run([](CDialogTPDVergleich& l) { l.BrowseTpx(); }));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(clear, &QPushButton::clicked, this, [this] {
    logic_.ClearOutput();
    Refresh();
  });
  connect(drive, &QCheckBox::toggled, this, [this](bool on) {
    if (refreshing_) return;
    TakeEdits();
    logic_.SetDriveMode(on);
    Refresh();
  });
  logic_.Open();
  Refresh();
}

CCompareWindow::~CCompareWindow() = default;

void CCompareWindow::TakeEdits() {
  auto& c = logic_.Edit();
  c.file1Text = ToCp1252(file1->currentText());
  // In drive mode the logic fills File 2 itself, so the box holds no entry of the user.
  if (!c.driveChecked) c.file2Text = ToCp1252(file2->currentText());
  c.tpxText = ToCp1252(tpx->currentText());
  c.options.retainOnly = retainOnly->isChecked();
  c.options.differencesOnly = differencesOnly->isChecked();
  c.options.addUnassigned = addUnassigned->isChecked();
  c.options.downloadOnly = downloadOnly->isChecked();
}

// Rewrites the widgets in full from the state, so it can be called again at no cost to the result.
void CCompareWindow::Refresh() {
  refreshing_ = true;
  const auto& c = logic_.State();
  setWindowTitle(FromCp1252(c.caption));
  Show(file1, c.file1Items, c.file1Text);
  Show(file2, c.file2Items, c.file2Text);
  Show(tpx, c.tpxItems, c.tpxText);
  file2->setEnabled(c.file2Enabled);
  file2Browse->setEnabled(c.file2Enabled);
  drive->setEnabled(c.driveEnabled);
  drive->setChecked(c.driveChecked);
  retainOnly->setChecked(c.options.retainOnly);
  differencesOnly->setChecked(c.options.differencesOnly);
  addUnassigned->setChecked(c.options.addUnassigned);
  downloadOnly->setChecked(c.options.downloadOnly);
  save->setEnabled(c.saveEnabled);
  header->setText(FromCp1252(c.header));
  output->setPlainText(DisplayText(c.output));
  refreshing_ = false;
}

}  // namespace transfer
