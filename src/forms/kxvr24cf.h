// TfrmKXVR24: the form of the KXVR24 report (drugs due for maintenance).
// For now it adds nothing to the option form; the report form it descends
// from, its pages and its request come later.
#pragma once
#include "forms/baseopt.h"

namespace qz {

class TfrmKXVR24 : public TfrmBaseOpt {
  QZ_CLASS(TfrmKXVR24)
 public:
  explicit TfrmKXVR24(TComponent* owner);
};

}  // namespace qz
