#pragma once

#include <memory>

#include "transfer/drive/drive_page.h"
#include "transfer/ui/qt/page_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace transfer {

class CCompareWindow;

// The view of the "Drive Parameter Set" page.
class CDriveView : public CPageView {
 public:
  CDriveView(CDrivePage& logic, CSession& session, QWidget* parent);
  ~CDriveView() override;
  void Refresh() override;
  void RegisterStatusFields(CQtHost& host) override;

  QLabel* typeVersion;
  QLabel* powerUnit;
  QComboBox* tpx;
  QPushButton* tpxBrowse;
  QComboBox* tpd;
  QPushButton* tpdBrowse;
  QPushButton* download;
  QPushButton* upload;
  QPushButton* compare;
  QCheckBox* loadDefaults;
  QCheckBox* keepDatasets;
  QLabel* status;
  // The comparison window while it is open.
  CCompareWindow* CompareWindow() const { return compareWindow_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OpenCompare();

  CDrivePage& logic_;
  CSession& session_;
  // Also a Qt child of this view, yet deleted once: this member goes before the base class deletes
  // its children, and a deleted child leaves its parent's list. Closing the window just hides it,
  // so the pointer stays set until the next OpenCompare.
  std::unique_ptr<CCompareWindow> compareWindow_;
  bool refreshing_ = false;
};

}  // namespace transfer
