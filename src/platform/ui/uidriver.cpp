/*
 * Carries out the driver's actions. Each action looks up a component by name on the driven form,
 * turns the request into application-level input, and returns the driver so that calls chain. The
 * form is held weakly, so once it is gone Find returns nullptr and every name-based action throws
 * std::invalid_argument.
 */
#include "platform/ui/uidriver.h"

#include <stdexcept>

namespace qz {

TComponent* TUiDriver::Find(const std::string& name) const {
  TCustomForm* f = form_.Get();
  if (!f) return nullptr;
  // A name the form finds directly wins before any inner search.
  if (TComponent* c = f->FindComponent(name)) return c;
  // Components owned by components of the form (inner controls).
  std::vector<TComponent*> stack(f->ComponentList().begin(), f->ComponentList().end());
  while (!stack.empty()) {
    // Pops from the back, so the search is depth-first and starts with the last-listed component.
    // With duplicate names, the first one reached wins.
    TComponent* c = stack.back();
    stack.pop_back();
    // Each component is asked for the name before its own components are pushed.
    if (TComponent* inner = c->FindComponent(name)) return inner;
    stack.insert(stack.end(), c->ComponentList().begin(), c->ComponentList().end());
  }
  return nullptr;
}

TUiDriver& TUiDriver::Show() {
  if (TCustomForm* f = form_.Get()) {
    f->Show();
    // Checks the weak reference again because showing the form may have destroyed it.
    if (form_) Application().ActivateForm(f);
  }
  return *this;
}

TUiDriver& TUiDriver::Focus(const std::string& name) {
  auto* c = dynamic_cast<TWinControl*>(Find(name));
  if (!c) throw std::invalid_argument("no control named " + name);
  c->SetFocus();
  return *this;
}

TUiDriver& TUiDriver::Type(const std::string& text) {
  Application().TypeText(text);
  return *this;
}

TUiDriver& TUiDriver::Press(uint16_t key, TShiftState shift) {
  Application().PressKey(key, shift);
  return *this;
}

TUiDriver& TUiDriver::Click(const std::string& name) {
  TCustomForm* f = form_.Get();
  auto* c = dynamic_cast<TControl*>(Find(name));
  if (!f || !c) throw std::invalid_argument("no control named " + name);
  // Converts the control's middle to screen coordinates, then to the form's client coordinates,
  // which ClickAt takes. An 80x20 control gives the local point (40,10).
  TPoint centre = f->ScreenToClient(c->ClientToScreen(TPoint{c->Width() / 2, c->Height() / 2}));
  // Records what the form's hit test reached. This can be another control if one covers that
  // middle point.
  lastHit_ = Application().ClickAt(f, centre);
  return *this;
}

TUiDriver& TUiDriver::Hover(const std::string& name) {
  auto* c = dynamic_cast<TControl*>(Find(name));
  if (!c) throw std::invalid_argument("no control named " + name);
  return Hover(name, TPoint{c->Width() / 2, c->Height() / 2});
}

TUiDriver& TUiDriver::Hover(const std::string& name, TPoint local) {
  TCustomForm* f = form_.Get();
  auto* c = dynamic_cast<TControl*>(Find(name));
  if (!f || !c) throw std::invalid_argument("no control named " + name);
  Application().MouseMove(f, f->ScreenToClient(c->ClientToScreen(local)));
  return *this;
}

TUiDriver& TUiDriver::Wheel(const std::string& name, int delta) {
  auto* c = dynamic_cast<TControl*>(Find(name));
  if (!c) throw std::invalid_argument("no control named " + name);
  // Calls the control's own handler with no shift keys and the control's middle point, rather than
  // going through the form's routing as Click and Hover do.
  c->MouseWheel(0, delta, c->Width() / 2, c->Height() / 2);
  return *this;
}

TUiDriver& TUiDriver::ChooseMenu(const std::string& name) {
  TComponent* c = Find(name);
  if (!c) throw std::invalid_argument("no component named " + name);
  // Any named component is accepted: there is no type check before UserClick.
  c->UserClick();
  return *this;
}

TUiDriver& TUiDriver::Settle() {
  Application().ProcessMessages();
  return *this;
}

}  // namespace qz
