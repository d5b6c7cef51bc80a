#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "transfer/plc/conn_sel_tree.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace transfer {

// CDialog12ConSel: picks a communication path from the tree of grouped devices.
class CDialog12ConSel : public QDialog {
 public:
  CDialog12ConSel(const std::vector<std::string>& paths, const std::string& current,
                  QWidget* parent);
  // The chosen path; empty after Cancel.
  const std::string& Result() const { return result_; }
  QTreeWidget* tree;

  void accept() override;

 private:
  CConnSelTree model_;
  std::string result_;
};

}  // namespace transfer
