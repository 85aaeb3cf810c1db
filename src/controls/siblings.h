// Components of one kind that share a control's parent: those the parent
// owns and the parent's children (a panel often parents what the form
// owns). Without a parent, the owner's components. The control itself is
// left out.
#pragma once
#include <algorithm>
#include <vector>

#include "platform/ui/control.h"

namespace qz {

template <class T>
std::vector<T*> SiblingsOfKind(const TControl& self) {
  std::vector<T*> out;
  auto add = [&](TComponent* c) {
    auto* t = dynamic_cast<T*>(c);
    if (!t || static_cast<const TControl*>(t) == &self) return;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  if (TWinControl* parent = self.Parent()) {
    for (TComponent* c : parent->ComponentList()) add(c);
    for (TControl* c : parent->ControlList()) add(c);
  } else if (TComponent* owner = self.Owner()) {
    for (TComponent* c : owner->ComponentList()) add(c);
  }
  return out;
}

}  // namespace qz
