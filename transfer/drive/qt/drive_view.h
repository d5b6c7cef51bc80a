#pragma once

#include "transfer/drive/drive_page.h"
#include "transfer/ui/qt/page_view.h"

class QCheckBox;
class QLabel;
class QPushButton;

// The view of the "Drive Parameter Set" page.
class CDriveView : public CPageView {
 public:
  CDriveView(transfer::CDrivePage& logic, transfer::CSession& session, QWidget* parent);
  void Refresh() override;
  void RegisterStatusFields(transfer::QtHost& host) override;

  QLabel* typeVersion;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* compare;
  QCheckBox* loadDefaults;
  QCheckBox* keepDatasets;
  QLabel* status;

 private:
  transfer::CDrivePage& logic_;
};
