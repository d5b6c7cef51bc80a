#pragma once

#include "transfer/session/page.h"

namespace transfer {

// CPropertyPage7FBC: the "EtherCAT" page of the fieldbus master.
class CEtherCatPage : public CPageLogic {
 public:
  explicit CEtherCatPage(PageContext context) : CPageLogic(PageId::FieldBus, context) {}
};

}  // namespace transfer
