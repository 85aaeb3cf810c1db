// The standard controls: label, edit, memo, button, check box, radio
// button and group box.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controlbase.h"
#include "platform/ui/strings.h"

namespace qz {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
// The state a click moves a check box to: unchecked, (grayed,) checked.
TCheckBoxState NextCheckBoxState(TCheckBoxState s, bool allowGrayed);

const TEnumType& EditCharCaseType();
const TEnumType& ScrollStyleType();
const TEnumType& CheckBoxStateType();

// True for a lead byte of a double-byte character in the process code page.
bool IsLeadByte(unsigned char c);

class TCustomLabel : public TGraphicControl {
  QZ_CLASS(TCustomLabel)
 public:
  explicit TCustomLabel(TComponent* owner);

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  // The control focused by the label's accelerator; forgotten when it goes.
  TWinControl* FocusControl() const { return focusControl_.Get(); }
  void SetFocusControl(TWinControl* c);

  bool DialogChar(char ch, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;
  // Sizes the label to its text (when AutoSize).
  void AdjustBounds();

 protected:
  void TextChanged() override;
  void FontChanged() override;
  void Loaded() override;
  void FontSettled() override;
  void Notification(TComponent* c, TOperation op) override;
  uint32_t TextFlags() const;

 private:
  bool autoSize_ = true;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
  bool transparent_ = false;
  TWeakRef<TWinControl> focusControl_;
};

class TLabel : public TCustomLabel {
  QZ_CLASS(TLabel)
 public:
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
};

// Single-line text entry; the base of masked and spin edits.
class TCustomEdit : public TWinControl {
  QZ_CLASS(TCustomEdit)
 public:
  explicit TCustomEdit(TComponent* owner);

  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int v);  // bytes; 0 = no limit
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase c);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool v) { autoSelect_ = v; }
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool v) { hideSelection_ = v; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle b);
  const std::string& ImeName() const { return imeName_; }
  void SetImeName(const std::string& v) { imeName_ = v; }

  // Selection in bytes of the text.
  int SelStart() const { return selStart_; }
  void SetSelStart(int v);
  int SelLength() const { return selLength_; }
  void SetSelLength(int v);
  std::string SelText() const;
  void SetSelText(const std::string& text);  // replaces the selection, as typing would
  void SelectAll();
  void Clear() { SetText(""); }

  bool CanFocus() const override { return TWinControl::CanFocus(); }
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void DoEnter() override;
  void Paint(TCanvas& canvas) override;

  TNotifyEvent OnChange;

 protected:
  void TextChanged() override;
  // Raises OnChange; descendants may hold it back.
  virtual void Change();
  // Inserts typed text at the selection (limits, case, read-only).
  virtual void InsertText(const std::string& text);
  virtual void DeleteBackward();
  virtual void DeleteForward();
  // The text shown in the box (password characters, mask blanks ...).
  virtual std::string DisplayText() const;
  virtual bool IsMultiLine() const { return false; }
  // Sets the text as typing does: the caret goes to caret, Modified is set.
  void SetTypedText(const std::string& text, int caret);
  void ClampSelection();
  int selStart_ = 0;
  int selLength_ = 0;

 private:
  int maxLength_ = 0;
  bool readOnly_ = false;
  bool modified_ = false;
  char passwordChar_ = 0;
  TEditCharCase charCase_ = ecNormal;
  bool autoSelect_ = true;
  bool hideSelection_ = true;
  TFormBorderStyle borderStyle_ = bsSingle;
  std::string imeName_;
  std::string pendingLead_;
  bool typing_ = false;
};

class TEdit : public TCustomEdit {
  QZ_CLASS(TEdit)
 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

class TCustomMemo;

// The lines of a memo, read from and written to its text.
class TMemoStrings : public TStrings {
  QZ_CLASS(TMemoStrings)
 public:
  explicit TMemoStrings(TCustomMemo* memo) : memo_(memo) {}
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override { return nullptr; }
  void PutObject(int index, TObject* obj) override {}
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  std::vector<std::string> Split() const;
  void Join(const std::vector<std::string>& lines, bool trailing);
  TCustomMemo* memo_;
};

class TCustomMemo : public TCustomEdit {
  QZ_CLASS(TCustomMemo)
 public:
  explicit TCustomMemo(TComponent* owner);
  ~TCustomMemo() override;

  TStrings* Lines() const { return lines_.get(); }
  void SetLines(TStrings* lines);  // copies
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool v) { wantReturns_ = v; }
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool v) { wantTabs_ = v; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v) { wordWrap_ = v; }
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s) { scrollBars_ = s; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a) { alignment_ = a; }

  // Zero-based line of a byte position of the text (-1: the caret's).
  int LineFromChar(int pos = -1) const;
  // Caret as column and line.
  TPoint CaretPos() const;

  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void WndProc(TMessage& msg) override;
  void Paint(TCanvas& canvas) override;

 protected:
  bool IsMultiLine() const override { return true; }

 private:
  std::unique_ptr<TMemoStrings> lines_;
  bool wantReturns_ = true;
  bool wantTabs_ = false;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
  TAlignment alignment_ = taLeftJustify;
};

class TMemo : public TCustomMemo {
  QZ_CLASS(TMemo)
 public:
  explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
};

// Buttons, check boxes and radio buttons.
class TButtonControl : public TWinControl {
  QZ_CLASS(TButtonControl)
 public:
  explicit TButtonControl(TComponent* owner);
  virtual bool Checked() const { return false; }
  virtual void SetChecked(bool v) {}

 protected:
  // While set, state changes raise no OnClick.
  bool ClicksDisabled() const { return clicksDisabled_ > 0; }
  void DisableClicks() { ++clicksDisabled_; }
  void EnableClicks() { --clicksDisabled_; }
  // The check of a radio button of class R, whose own flag is `checked`:
  // a checked button is a tab stop, unchecks its siblings and raises OnClick.
  template <class R>
  void SetRadioChecked(bool& checked, bool v);

 private:
  int clicksDisabled_ = 0;
};

class TButton : public TButtonControl {
  QZ_CLASS(TButton)
 public:
  explicit TButton(TComponent* owner);

  bool Default() const { return default_; }
  void SetDefault(bool v) { default_ = v; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }

  // Sets the form's modal result (when it has one), then OnClick.
  void Click() override;
  bool DialogKey(uint16_t key, TShiftState shift) override;
  bool DialogChar(char ch, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 protected:
  // Face of a push button: raised, or sunk while pressed; the default
  // button gets a black outer frame.
  void PaintFace(TCanvas& canvas, bool pressed);

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

class TCustomCheckBox : public TButtonControl {
  QZ_CLASS(TCustomCheckBox)
 public:
  explicit TCustomCheckBox(TComponent* owner);

  bool Checked() const override { return state_ == cbChecked; }
  void SetChecked(bool v) override { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return state_; }
  // A change raises OnClick, as the platform does for code and user alike.
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool v) { allowGrayed_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // unchecked -> grayed (when allowed) or checked -> unchecked; grayed -> checked.
  virtual void Toggle();

  void Click() override;  // the user's click: toggles
  bool DialogChar(char ch, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allowGrayed_ = false;
  TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
  QZ_CLASS(TCheckBox)
 public:
  explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
};

class TRadioButton : public TButtonControl {
  QZ_CLASS(TRadioButton)
 public:
  explicit TRadioButton(TComponent* owner);

  bool Checked() const override { return checked_; }
  // Checking unchecks the other radio buttons of the same parent and raises OnClick.
  void SetChecked(bool v) override;
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

  void Click() override;
  bool DialogChar(char ch, TShiftState shift) override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

 protected:
  // Checks or unchecks; a check unchecks the other buttons of class R on
  // the same parent (a descendant keeps its own kind apart).
  template <class R>
  void SetCheckedAmong(bool v) {
    SetRadioChecked<R>(checked_, v);
  }

 private:
  bool checked_ = false;
  TAlignment alignment_ = taRightJustify;
};

class TCustomGroupBox : public TCustomControl {
  QZ_CLASS(TCustomGroupBox)
 public:
  explicit TCustomGroupBox(TComponent* owner);
  void Paint(TCanvas& canvas) override;
  bool DialogChar(char ch, TShiftState shift) override;
};

class TGroupBox : public TCustomGroupBox {
  QZ_CLASS(TGroupBox)
 public:
  explicit TGroupBox(TComponent* owner) : TCustomGroupBox(owner) {}
};

// Draws the check mark box or radio circle of the classic look at (x, y).
void DrawCheckMark(TCanvas& canvas, int x, int y, TCheckBoxState state, bool enabled);
void DrawRadioMark(TCanvas& canvas, int x, int y, bool checked, bool enabled);

// A radio button of class R that becomes checked unchecks the other
// buttons of its class on the same parent.
template <class R>
void UncheckRadioSiblings(R& checked) {
  TWinControl* parent = checked.Parent();
  if (!parent) return;
  for (TControl* c : std::vector<TControl*>(parent->ControlList())) {
    auto* rb = dynamic_cast<R*>(c);
    if (rb && rb != &checked) rb->SetChecked(false);
  }
}

template <class R>
void TButtonControl::SetRadioChecked(bool& checked, bool v) {
  if (v == checked) return;
  checked = v;
  SetTabStop(v);
  Invalidate();
  if (!v) return;
  TWeakRef<TControl> self(this);
  UncheckRadioSiblings(static_cast<R&>(*this));
  if (self && !ClicksDisabled()) TControl::Click();
}

}  // namespace qz
