/*
 * Builds the tab pages as plain Qt widgets and copies the start-up settings into them.
 * CreatePropertyPage picks the class for a page id, and that class's constructor makes its
 * controls through the Add helpers of the base class. ApplyControls then sets texts, visibility
 * and check marks from a PageControlState, decoding its Windows-1252 texts on the way, while
 * RegisterStatusFields hands a page's status label to the host. The controls are children of their
 * page, so Qt deletes them with it and the public pointers are valid only as long as the page
 * lives.
 */
#include "transfer/ui/qt/property_pages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "transfer/ui/qt/qt_host.h"
#include "transfer/ui/qt/text_codec.h"

using transfer::FromCp1252;
using transfer::PageControlState;
using transfer::PageId;

// The layout has to exist before a derived constructor adds controls, because the Add helpers
// reach it through layout() without a null test.
CPropertyPageBase::CPropertyPageBase(PageId id, QWidget* parent) : QWidget(parent), id_(id) {
  setObjectName(QString("page_") + transfer::PageCaption(id));
  auto* layout = new QVBoxLayout(this);
  // Packs the controls at the top; otherwise they would spread over the full height of the tab.
  layout->setAlignment(Qt::AlignTop);
}

QString CPropertyPageBase::Caption() const { return transfer::PageCaption(id_); }

// Object names are unique only within a page: "download" and "status" occur on several. A
// findChild lookup must therefore start at the page, not at the window.
QPushButton* CPropertyPageBase::AddButton(const char* name, const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  layout()->addWidget(b);
  return b;
}

QCheckBox* CPropertyPageBase::AddCheck(const char* name, const QString& text) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(name);
  layout()->addWidget(c);
  return c;
}

QLabel* CPropertyPageBase::AddLabel(const char* name, const QString& text) {
  auto* l = new QLabel(text, this);
  l->setObjectName(name);
  layout()->addWidget(l);
  return l;
}

QLineEdit* CPropertyPageBase::AddField(const char* name, const QString& text) {
  auto* f = new QLineEdit(text, this);
  f->setObjectName(name);
  layout()->addWidget(f);
  return f;
}

CPropertyPageIdent::CPropertyPageIdent(QWidget* parent)
    : CPropertyPageBase(PageId::Identification, parent) {
  deviceType = AddLabel("deviceType", QString());
}

void CPropertyPageIdent::ApplyControls(const PageControlState& s) {
  deviceType->setText(FromCp1252(s.identDeviceType));
}

CPropertyPageDrive::CPropertyPageDrive(QWidget* parent)
    : CPropertyPageBase(PageId::DriveParameter, parent) {
  // The order of the Add calls is the order on screen, from top to bottom.
  typeVersion = AddLabel("typeVersion", QString());
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  compare = AddButton("compare", "Compare");
  loadDefaults = AddCheck("loadDefaults", QString());
  keepDatasets = AddCheck("keepDatasets", QString());
  status = AddLabel("status", QString());
}

// Upload and Download end up disabled whatever the state holds; only the visibility of Upload
// follows it. Compare is enabled exactly when it is shown.
void CPropertyPageDrive::ApplyControls(const PageControlState& s) {
  typeVersion->setText(FromCp1252(s.driveTypeVersion));
  typeVersion->setVisible(false);
  upload->setVisible(s.driveUploadVisible);
  upload->setEnabled(false);
  download->setEnabled(false);
  loadDefaults->setText(FromCp1252(s.driveDefaultsText));
  loadDefaults->setVisible(s.driveDefaultsVisible);
  // The mark is set even when the box is hidden, so isChecked() gives the setting's value and not
  // a leftover. A change of the mark emits toggled, as a click would.
  loadDefaults->setChecked(s.driveDefaultsChecked);
  keepDatasets->setText(FromCp1252(s.driveKeepText));
  keepDatasets->setVisible(s.driveKeepVisible);
  keepDatasets->setChecked(s.driveKeepChecked);
  compare->setVisible(s.driveCompareVisible);
  compare->setEnabled(s.driveCompareVisible);
}

void CPropertyPageDrive::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusDriveParameter, status);
}

CPropertyPageBootpro::CPropertyPageBootpro(QWidget* parent)
    : CPropertyPageBase(PageId::Bootproject, parent) {
  download = AddButton("download", "Download");
  upload = AddButton("upload", "Upload");
  remove = AddButton("remove", QString());
  startStop = AddButton("startStop", "START/STOP");
  retain = AddCheck("retain", QString());
  retainMode = AddLabel("retainMode", QString());
  retainStart = AddField("retainStart", QString());
  retainEnd = AddField("retainEnd", QString());
  multiple = AddCheck("multiple", QString());
  status = AddLabel("status", QString());
}

// The retain box is the only control here whose enabled state comes from the settings. For the
// "multiple" box only text and visibility are applied, so its check mark stays as it was.
void CPropertyPageBootpro::ApplyControls(const PageControlState& s) {
  upload->setVisible(s.bootUploadVisible);
  upload->setEnabled(false);
  retain->setText(FromCp1252(s.bootRetainText));
  retain->setVisible(s.bootRetainVisible);
  retain->setChecked(s.bootRetainChecked);
  retain->setEnabled(s.bootRetainEnabled);
  retainMode->setText(FromCp1252(s.bootRetainModeText));
  // This label has no visibility flag of its own: an empty text hides it, and a hidden widget
  // takes no room in the layout.
  retainMode->setVisible(!s.bootRetainModeText.empty());
  retainStart->setText(FromCp1252(s.bootRetainStart));
  retainEnd->setText(FromCp1252(s.bootRetainEnd));
  // Disabling blocks typing only; setText still changes what the fields show.
  retainStart->setEnabled(false);
  retainEnd->setEnabled(false);
  download->setVisible(s.bootDownloadVisible);
  download->setEnabled(false);
  remove->setText(FromCp1252(s.bootRemoveText));
  remove->setVisible(s.bootRemoveVisible);
  remove->setEnabled(false);
  multiple->setText(FromCp1252(s.bootMultipleText));
  multiple->setVisible(s.bootMultipleVisible);
  startStop->setVisible(s.bootStartStopVisible);
}

// From here on, a SetStatus call of the host for this field writes to this page's label.
void CPropertyPageBootpro::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusBootproject, status);
}

CPropertyPage7FBC::CPropertyPage7FBC(QWidget* parent)
    : CPropertyPageBase(PageId::FieldBus, parent) {}

CPropertyPage4::CPropertyPage4(QWidget* parent) : CPropertyPageBase(PageId::FlashFiles, parent) {}

CPropertyPageWatchList::CPropertyPageWatchList(QWidget* parent)
    : CPropertyPageBase(PageId::WatchList, parent) {}

CPropertyPageTransferList::CPropertyPageTransferList(QWidget* parent)
    : CPropertyPageBase(PageId::TransferList, parent) {
  listFile = AddField("listFile", QString());
  start = AddButton("start", QString());
  edit = AddButton("edit", QString());
  reports = AddButton("reports", QString());
  stopOnErrors = AddCheck("stopOnErrors", "Stop on Errors");
  status = AddLabel("status", QString());
}

// The three buttons are created without a caption, so they stay blank until this has run. The file
// name field is not touched.
void CPropertyPageTransferList::ApplyControls(const PageControlState& s) {
  start->setText(FromCp1252(s.listStartText));
  edit->setText(FromCp1252(s.listEditText));
  reports->setText(FromCp1252(s.listReportsText));
  reports->setVisible(s.listReportsVisible);
  stopOnErrors->setChecked(s.listStopOnErrorChecked);
}

void CPropertyPageTransferList::RegisterStatusFields(transfer::QtHost& host) {
  host.RegisterStatusField(transfer::kStatusTransferList, status);
}

CPropertyPage8ToolList::CPropertyPage8ToolList(QWidget* parent)
    : CPropertyPageBase(PageId::Tools, parent) {}

// The caller gets a raw pointer: with a parent, Qt deletes the page along with it; without one,
// the caller has to.
CPropertyPageBase* CreatePropertyPage(PageId id, QWidget* parent) {
  switch (id) {
    case PageId::Identification:
      return new CPropertyPageIdent(parent);
    case PageId::DriveParameter:
      return new CPropertyPageDrive(parent);
    case PageId::Bootproject:
      return new CPropertyPageBootpro(parent);
    case PageId::FieldBus:
      return new CPropertyPage7FBC(parent);
    case PageId::FlashFiles:
      return new CPropertyPage4(parent);
    case PageId::WatchList:
      return new CPropertyPageWatchList(parent);
    case PageId::TransferList:
      return new CPropertyPageTransferList(parent);
    case PageId::Tools:
      return new CPropertyPage8ToolList(parent);
  }
  // Reached only for a value that has no case above, so a new page id needs its own case or
  // callers get null.
  return nullptr;
}
