#include "platform/ui/dialogs.h"

#include <algorithm>
#include <memory>

#include "platform/ui/application.h"

namespace qz {

const TEnumType& MsgDlgTypeType() {
  static const TEnumType t{"TMsgDlgType",
                           {"mtWarning", "mtError", "mtInformation", "mtConfirmation", "mtCustom"}};
  return t;
}

const TEnumType& MsgDlgBtnType() {
  static const TEnumType t{"TMsgDlgBtn",
                           {"mbYes", "mbNo", "mbOK", "mbCancel", "mbAbort", "mbRetry", "mbIgnore", "mbAll",
                            "mbNoToAll", "mbYesToAll", "mbHelp"}};
  return t;
}

const char* MsgDlgButtonName(TMsgDlgBtn b) {
  static const char* const names[] = {"Yes",    "No",  "OK",      "Cancel",   "Abort", "Retry",
                                      "Ignore", "All", "NoToAll", "YesToAll", "Help"};
  return names[b];
}

const char* MsgDlgButtonCaption(TMsgDlgBtn b) {
  static const char* const captions[] = {"&Yes",    "&No",  "OK",         "Cancel",      "&Abort", "&Retry",
                                         "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
  return captions[b];
}

TModalResult MsgDlgButtonResult(TMsgDlgBtn b) {
  static const TModalResult results[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                         mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
  return results[b];
}

const char* MsgDlgTypeCaption(TMsgDlgType t) {
  switch (t) {
    case mtWarning:
      return "Warning";
    case mtError:
      return "Error";
    case mtInformation:
      return "Information";
    case mtConfirmation:
      return "Confirm";
    default:
      return "";
  }
}

static void RegisterMsgDlgButtonProps(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TMsgDlgButton>(ci)
      .Int("ModalResult", &TMsgDlgButton::ModalResult, &TMsgDlgButton::SetModalResult, "TModalResult")
      .Bool("Default", &TMsgDlgButton::Default, &TMsgDlgButton::SetDefault)
      .Bool("Cancel", &TMsgDlgButton::Cancel, &TMsgDlgButton::SetCancel);
}

QZ_IMPLEMENT_CLASS(TMsgDlgButton, TWinControl, RegisterMsgDlgButtonProps)
QZ_IMPLEMENT_CLASS(TMsgDlgText, TControl, nullptr)
QZ_IMPLEMENT_CLASS(TMessageForm, TForm, nullptr)

TMsgDlgButton::TMsgDlgButton(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  SetColor(clBtnFace);
  SetBounds(0, 0, 75, 25);
}

void TMsgDlgButton::Click() {
  TWeakRef<TMsgDlgButton> self(this);
  TWinControl::Click();
  if (!self) return;
  if (TCustomForm* f = ParentForm(); f && modalResult_ != mrNone) f->SetModalResult(modalResult_);
}

bool TMsgDlgButton::DialogKey(uint16_t key, TShiftState shift) {
  if (shift & (ssCtrl | ssAlt)) return false;
  bool focusedButton = Focused();
  // Enter presses the focused button, else the default one.
  if (key == VK_RETURN) {
    TWinControl* focused = Application().FocusedControl();
    bool otherButtonFocused = dynamic_cast<TMsgDlgButton*>(focused) && focused != this;
    if (focusedButton || (default_ && !otherButtonFocused)) {
      Click();
      return true;
    }
  }
  if (key == VK_ESCAPE && cancel_) {
    Click();
    return true;
  }
  return false;
}

bool TMsgDlgButton::DialogChar(char ch, TShiftState) {
  if (!IsAccel(ch, Caption())) return false;
  Click();
  return true;
}

void TMsgDlgButton::DefaultChar(const std::string& ch) {
  if (ch == " ") Click();
}

TMsgDlgText::TMsgDlgText(TComponent* owner) : TControl(owner) {
  SetParentColor(true);
}

TMessageForm::TMessageForm(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
    : TForm(nullptr), text_(text), type_(type), buttonSet_(buttons) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetBorderIcons(biSystemMenu);
  SetKeyPreview(true);
  std::string caption = MsgDlgTypeCaption(type);
  SetCaption(caption.empty() ? Application().Title() : caption);

  label_ = new TMsgDlgText(this);
  label_->SetName("Message");
  label_->SetCaption(text);
  label_->SetParent(this);

  if (buttons == 0) buttons = DlgBtn(mbOK);
  TMsgDlgBtn def = (buttons & DlgBtn(mbOK)) ? mbOK : (buttons & DlgBtn(mbYes)) ? mbYes : mbRetry;
  cancelButton_ = (buttons & DlgBtn(mbCancel)) ? mbCancel : (buttons & DlgBtn(mbNo)) ? mbNo : mbOK;
  for (int i = mbYes; i <= mbHelp; ++i) {
    auto b = TMsgDlgBtn(i);
    if (!(buttons & DlgBtn(b))) continue;
    order_.push_back(b);
    auto* btn = new TMsgDlgButton(this);
    btn->SetName(MsgDlgButtonName(b));
    btn->SetCaption(MsgDlgButtonCaption(b));
    btn->SetModalResult(MsgDlgButtonResult(b));
    btn->SetDefault(b == def);
    btn->SetCancel(b == cancelButton_);
    btn->SetParent(this);
  }
  if (!(buttons & DlgBtn(cancelButton_))) cancelButton_ = order_.front();
  Arrange();
  if (TMsgDlgButton* d = FindButton(def)) SetActiveControl(d);
}

std::vector<TMsgDlgButton*> TMessageForm::Buttons() const {
  std::vector<TMsgDlgButton*> v;
  for (TMsgDlgBtn b : order_)
    if (TMsgDlgButton* btn = FindButton(b)) v.push_back(btn);
  return v;
}

TMsgDlgButton* TMessageForm::FindButton(TMsgDlgBtn b) const {
  return dynamic_cast<TMsgDlgButton*>(FindComponent(MsgDlgButtonName(b)));
}

namespace {

// Text width without a canvas: a single-byte character is half the font's
// height wide, a double-byte one the full height (the renderer measures
// exactly; this only sizes the dialog).
int ApproxTextWidth(const std::string& s, int charHeight) {
  int w = 0, line = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (s[i] == '\n') {
      w = std::max(w, line);
      line = 0;
    } else if (b >= 0x81 && i + 1 < s.size()) {
      line += charHeight;
      ++i;
    } else if (s[i] != '\r' && s[i] != '&') {
      line += (charHeight + 1) / 2;
    }
  }
  return std::max(w, line);
}

int LineCount(const std::string& s) {
  return 1 + int(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace

void TMessageForm::Arrange() {
  int h = std::abs(Font()->Height());
  if (h == 0) h = 12;
  const int margin = 8, gap = 8, iconW = type_ == mtCustom ? 0 : 32 + 12;
  int textW = std::min(ApproxTextWidth(text_, h), 600);
  int textH = LineCount(text_) * (h + 3);
  auto buttons = Buttons();
  int bw = 75, bh = 25;
  for (TMsgDlgButton* b : buttons) bw = std::max(bw, ApproxTextWidth(b->Caption(), h) + 16);
  int rowW = int(buttons.size()) * bw + std::max(0, int(buttons.size()) - 1) * gap;
  int clientW = std::max(iconW + textW, rowW) + 2 * margin + 2 * gap;
  int textTop = margin + 2;
  label_->SetBounds(margin + iconW, textTop, textW, textH);
  int buttonTop = textTop + std::max(textH, iconW ? 32 : 0) + 16;
  int x = (clientW - rowW) / 2;
  for (TMsgDlgButton* b : buttons) {
    b->SetBounds(x, buttonTop, bw, bh);
    x += bw + gap;
  }
  SetClientWidth(clientW);
  SetClientHeight(buttonTop + bh + margin + 2);
}

TModalResult TMessageForm::ShowModal() {
  return TForm::ShowModal();
}

TModalResult TMessageForm::UnansweredResult() const {
  return MsgDlgButtonResult(cancelButton_);
}

TMessageForm* CreateMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  auto* f = new TMessageForm(text, type, buttons);
  f->AfterConstruction();
  return f;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  TWeakRef<TMessageForm> dlg(CreateMessageDialog(text, type, buttons));
  TModalResult r = dlg->ShowModal();
  if (TMessageForm* d = dlg.Get()) d->Free();
  return r;
}

void ShowMessage(const std::string& text) {
  MessageDlg(text, mtCustom, DlgBtn(mbOK));
}

}  // namespace qz
