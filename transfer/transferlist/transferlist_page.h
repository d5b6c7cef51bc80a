#pragma once

#include <string>

#include "transfer/session/page.h"
#include "transfer/session/session.h"

namespace transfer {

// CPropertyPageTransferList: the "Transfer List" page; it runs lists for the command line.
class CTransferListPage : public CPageLogic, public ITransferListService {
 public:
  struct Controls {
    std::string listFile;
    std::string startText = "Start";
    std::string editText = "Edit Transfer List ";
    std::string reportsText = "Show Transfer Reports";
    bool reportsVisible = true;
    bool stopOnErrorChecked = false;
  };

  explicit CTransferListPage(PageContext context);
  ~CTransferListPage() override;

  void ApplySettings(const CGlobalSettings& settings) override;
  const Controls& State() const { return controls_; }
  Controls& Edit() { return controls_; }

  // Close the program when the list has run (the "txlclose=1" option).
  bool closeAfterRun = false;

  // ITransferListService.
  void Prepare(const std::string& file, bool closeAfterRun) override;
  int Start() override;

 private:
  Controls controls_;
};

}  // namespace transfer
