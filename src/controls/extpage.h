// TExtPageControl: a page control with owner-drawn tabs; without an
// OnDrawTab handler it draws them in the caption colours.
#pragma once
#include "platform/ui/pagecontrol.h"

namespace qz {

class TExtPageControl : public TPageControl {
  QZ_CLASS(TExtPageControl)
 public:
  explicit TExtPageControl(TComponent* owner);

 protected:
  void DrawTab(TCanvas& canvas, int tabIndex, const TRect& rect, bool active) override;
};

}  // namespace qz
