// Input drivers: whatever answers modal forms and message boxes. Tests and
// scripts install a recording driver; without a driver a modal call ends at
// once with a defined result, so nothing ever waits for a user.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/ui/form.h"

namespace qz {

class TInputDriver {
 public:
  virtual ~TInputDriver() = default;
  // A form (or message box) is shown modally: answer it by acting on it
  // (set fields, press buttons). A form left with ModalResult mrNone ends
  // unanswered (cancelled).
  virtual void ModalForm(TCustomForm& form) = 0;
};

// One answer for one modal form: steps run in order on it.
class TModalAnswer {
 public:
  // Sets a property (dotted path) of the named component ("" = the form).
  TModalAnswer& Set(const std::string& component, const std::string& path, const Variant& value);
  // Clicks the named component as the mouse would.
  TModalAnswer& Click(const std::string& component);
  // Chooses a row of a list or combo box (its ItemIndex).
  TModalAnswer& Choose(const std::string& component, int row) { return Set(component, "ItemIndex", row); }
  // Ends the form with a result (for a message box: the button pressed).
  TModalAnswer& Result(TModalResult r);
  // Anything else.
  TModalAnswer& Do(std::function<void(TCustomForm&)> step);
  void Apply(TCustomForm& form) const;

 private:
  std::vector<std::function<void(TCustomForm&)>> steps_;
};

// What a recording driver saw.
struct TShownBox {
  std::string Text;
  int Kind = 0;                       // TMsgDlgType
  std::vector<std::string> Buttons;   // button names in order: "Yes", "OK" ...
  std::vector<std::string> Captions;  // their captions as shown
  std::string Caption;                // the box's title
  TModalResult Result = mrNone;
};
struct TShownForm {
  std::string ClassName;
  std::string Name;
  std::string Caption;
  TModalResult Result = mrNone;
};

// Answers modal forms and boxes from a queue of answers, in order, and
// records every one shown. When the queue is empty a form is left
// unanswered (cancelled) and a box gets its cancel button's result.
class TRecordingDriver : public TInputDriver {
 public:
  TModalAnswer& Next();  // appends an answer to the queue
  void AnswerBox(TModalResult r) { Next().Result(r); }
  void ModalForm(TCustomForm& form) override;

  const std::vector<TShownBox>& Boxes() const { return boxes_; }
  const std::vector<TShownForm>& Forms() const { return forms_; }
  int PendingAnswers() const { return int(answers_.size() - used_); }
  void Clear();

 private:
  std::vector<TModalAnswer> answers_;
  size_t used_ = 0;
  std::vector<TShownBox> boxes_;
  std::vector<TShownForm> forms_;
};

// Installs a driver on the application for a scope, restoring the previous.
class TDriverScope {
 public:
  explicit TDriverScope(TInputDriver* d);
  ~TDriverScope();
  TDriverScope(const TDriverScope&) = delete;
  TDriverScope& operator=(const TDriverScope&) = delete;

 private:
  TInputDriver* previous_;
};

}  // namespace qz
