// Drives a form as a user would, for tests and scripts: focus, type,
// press keys, click controls, choose menu items. Everything goes through
// the application's routing (key preview, dialog keys, hit tests).
#pragma once
#include <string>

#include "platform/ui/application.h"

namespace qz {

class TUiDriver {
 public:
  explicit TUiDriver(TCustomForm& form) : form_(&form) {}

  // Shows the form (not modally) and makes it the active form.
  TUiDriver& Show();
  // Focuses the named control (a click would do the same for most).
  TUiDriver& Focus(const std::string& name);
  TUiDriver& Type(const std::string& text);
  TUiDriver& Press(uint16_t key, TShiftState shift = 0);
  // Clicks the named control in its middle, through the form's hit test.
  TUiDriver& Click(const std::string& name);
  // Turns the wheel over the named control's middle (notches of 120,
  // positive away from the user).
  TUiDriver& Wheel(const std::string& name, int delta);
  // Moves the pointer over the named control's middle (or a point of it),
  // through the form's routing: its hint pause starts.
  TUiDriver& Hover(const std::string& name);
  TUiDriver& Hover(const std::string& name, TPoint local);
  // Clicks a component that is no control (a menu item, a tool button).
  TUiDriver& ChooseMenu(const std::string& name);
  // Delivers posted messages (a posted close, a release).
  TUiDriver& Settle();

  TCustomForm* Form() const { return form_.Get(); }
  TComponent* Find(const std::string& name) const;
  // The control the last Click reached (nullptr when the form went away).
  TControl* LastHit() const { return lastHit_.Get(); }

 private:
  TWeakRef<TCustomForm> form_;
  TWeakRef<TControl> lastHit_;
};

}  // namespace qz
