/*
 * Builds the answers a recording driver gives to modal forms, and runs them. Each TModalAnswer
 * call appends a closure that looks up its target on the form only when it runs, and Apply runs
 * the closures in order for as long as the form lives. TRecordingDriver::ModalForm records the
 * shown box or form, applies the next queued answer to it, and then stores the form's modal
 * result. TDriverScope swaps the application's input driver for the scope's lifetime.
 */
#include "platform/ui/inputdriver.h"

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/rtti.h"

namespace qz {

namespace {

// An empty name targets the form itself. A name is looked up when the step runs, not when it is
// queued; a name that is not found gives null, and the step then does nothing.
TObject* Target(TCustomForm& form, const std::string& name) {
  return name.empty() ? static_cast<TObject*>(&form) : form.FindComponent(name);
}

}  // namespace

TModalAnswer& TModalAnswer::Set(const std::string& component, const std::string& path, const Variant& value) {
  steps_.push_back([component, path, value](TCustomForm& f) {
    if (TObject* t = Target(f, component)) SetPropValueByPath(t, path, value);
  });
  return *this;
}

TModalAnswer& TModalAnswer::Click(const std::string& component) {
  steps_.push_back([component](TCustomForm& f) {
    if (auto* c = dynamic_cast<TComponent*>(Target(f, component))) c->UserClick();
  });
  return *this;
}

TModalAnswer& TModalAnswer::Result(TModalResult r) {
  steps_.push_back([r](TCustomForm& f) { f.SetModalResult(r); });
  return *this;
}

TModalAnswer& TModalAnswer::Do(std::function<void(TCustomForm&)> step) {
  steps_.push_back(std::move(step));
  return *this;
}

void TModalAnswer::Apply(TCustomForm& form) const {
  // A step may free the form, for example a click that closes it. The weak reference stops the
  // remaining steps from touching a freed form.
  TWeakRef<TCustomForm> alive(&form);
  for (const auto& step : steps_) {
    if (!alive) return;
    step(form);
  }
}

TModalAnswer& TRecordingDriver::Next() {
  answers_.emplace_back();
  return answers_.back();
}

void TRecordingDriver::ModalForm(TCustomForm& form) {
  TWeakRef<TCustomForm> alive(&form);
  auto* box = dynamic_cast<TMessageForm*>(&form);
  // The result is written back by index, not by reference. The answer may show further modal
  // forms, which push onto boxes_ or forms_ and can move their elements.
  size_t boxIndex = boxes_.size(), formIndex = forms_.size();
  if (box) {
    TShownBox b;
    b.Text = box->MessageText();
    b.Kind = box->DlgType();
    b.Caption = box->Caption();
    for (TMsgDlgButton* btn : box->Buttons()) {
      b.Buttons.push_back(btn->Name());
      b.Captions.push_back(btn->Caption());
    }
    boxes_.push_back(std::move(b));
  } else {
    forms_.push_back(TShownForm{form.ClassName(), form.Name(), form.Caption(), mrNone});
  }
  if (used_ < answers_.size()) {
    // Copy: an answer may show another modal form, which takes the next one.
    TModalAnswer a = answers_[used_++];
    a.Apply(form);
  }
  // A form freed by its answer is recorded as mrNone. A live form still at mrNone takes its own
  // UnansweredResult.
  TModalResult r = alive ? form.ModalResult() : mrNone;
  if (alive && r == mrNone) r = form.UnansweredResult();
  if (box)
    boxes_[boxIndex].Result = r;
  else
    forms_[formIndex].Result = r;
}

void TRecordingDriver::Clear() {
  answers_.clear();
  used_ = 0;
  boxes_.clear();
  forms_.clear();
}

// previous_ is read before the new driver is installed, so nested scopes restore their drivers in
// reverse order.
TDriverScope::TDriverScope(TInputDriver* d) : previous_(Application().InputDriver()) {
  Application().SetInputDriver(d);
}

TDriverScope::~TDriverScope() {
  Application().SetInputDriver(previous_);
}

}  // namespace qz
