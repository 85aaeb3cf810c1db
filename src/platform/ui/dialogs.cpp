/*
 * Builds and runs message boxes. A TMessageForm holds a text label and one TMsgDlgButton per
 * requested button; each button's name, caption and modal result come from parallel tables indexed
 * by TMsgDlgBtn. The constructor picks the default and cancel buttons and creates the children.
 * Arrange then sizes the label, the button row and the form from measured text, and ShowModal
 * arranges again before running. MessageDlg creates the form, shows it, and frees it if it still
 * exists.
 */
#include "platform/ui/dialogs.h"

#include <algorithm>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controlbase.h"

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

// The three tables below follow TMsgDlgBtn's order, mbYes through mbHelp. These names become
// component names, and FindButton looks buttons up by them.
const char* MsgDlgButtonName(TMsgDlgBtn b) {
  static const char* const names[] = {"Yes",    "No",  "OK",      "Cancel",   "Abort", "Retry",
                                      "Ignore", "All", "NoToAll", "YesToAll", "Help"};
  return names[b];
}

// Captions mark their accelerator with &, which DialogChar matches. "OK" and "Cancel" carry none.
const char* MsgDlgButtonCaption(TMsgDlgBtn b) {
  static const char* const captions[] = {"&Yes",    "&No",  "OK",         "Cancel",      "&Abort", "&Retry",
                                         "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
  return captions[b];
}

// mbHelp gives mrNone, so clicking Help leaves the form's modal result untouched (see
// TMsgDlgButton::Click).
TModalResult MsgDlgButtonResult(TMsgDlgBtn b) {
  static const TModalResult results[] = {mrYes,    mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                         mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
  return results[b];
}

// mtCustom and any other value give an empty caption, which the form replaces with the application
// title.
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

// The weak reference catches an OnClick handler that frees the button. Only a surviving button
// whose result is not mrNone sets its form's modal result.
void TMsgDlgButton::Click() {
  TWeakRef<TMsgDlgButton> self(this);
  TWinControl::Click();
  if (!self) return;
  if (TCustomForm* f = ParentForm(); f && modalResult_ != mrNone) f->SetModalResult(modalResult_);
}

bool TMsgDlgButton::DialogKey(uint16_t key, TShiftState shift) {
  // Combinations with Ctrl or Alt are never dialog keys here.
  if (shift & (ssCtrl | ssAlt)) return false;
  bool focusedButton = Focused();
  // Enter presses the focused button, else the default one.
  if (key == VK_RETURN) {
    TWinControl* focused = Application().FocusedControl();
    // Enter goes to the focused button. The default button takes it only when no other message
    // button has the focus: with Yes as default and No focused, only No clicks.
    bool otherButtonFocused = dynamic_cast<TMsgDlgButton*>(focused) && focused != this;
    if (focusedButton || (default_ && !otherButtonFocused)) {
      Click();
      return true;
    }
  }
  // Esc clicks the cancel button, whichever control has the focus.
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
  // Only a space presses the button; other characters are ignored.
  if (ch == " ") Click();
}

void TMsgDlgButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  TWinControl* focused = Application().FocusedControl();
  // This follows the Enter rule of DialogKey: the dark frame marks the button that Enter would
  // press.
  const bool pressesEnter = Focused() || (default_ && !dynamic_cast<TMsgDlgButton*>(focused));
  if (pressesEnter) {
    canvas.Brush().SetColor(clWindowFrame);
    canvas.FrameRect(r);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  // clicked_ is set while the left button is held on the control. The pressed look draws a shadow
  // frame and shifts the text rectangle one pixel right and down.
  if (clicked_) {
    canvas.Brush().SetColor(clBtnShadow);
    canvas.FrameRect(r);
    r = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  } else {
    DrawEdgeRaised(canvas, r);
  }
  DrawControlText(canvas, *this, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) canvas.DrawFocusRect(TRect{4, 4, Width() - 4, Height() - 4});
}

TMsgDlgText::TMsgDlgText(TComponent* owner) : TControl(owner) {
  // Takes its parent's colour, so the text sits on the dialog's background.
  SetParentColor(true);
}

void TMsgDlgText::Paint(TCanvas& canvas) {
  UseControlFont(canvas, *this);
  canvas.Font().SetColor(clWindowText);
  TRect r = ClientRect();
  // DT_NOPREFIX shows & literally; it is the same flag set Arrange measures with, so the label
  // fits its text.
  DrawText(canvas, Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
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

  // An empty set of buttons means a single OK.
  if (buttons == 0) buttons = DlgBtn(mbOK);
  // The default is OK if present, else Yes, else Retry; the cancel button is Cancel, else No, else
  // OK. Yes|No gives default Yes and cancel No. Abort|Retry|Ignore gives default Retry and cancel
  // OK, which is not in the set.
  TMsgDlgBtn def = (buttons & DlgBtn(mbOK)) ? mbOK : (buttons & DlgBtn(mbYes)) ? mbYes : mbRetry;
  cancelButton_ = (buttons & DlgBtn(mbCancel)) ? mbCancel : (buttons & DlgBtn(mbNo)) ? mbNo : mbOK;
  // Buttons are created in enum order whatever the set lists, and order_ keeps that order for
  // Buttons() and the layout.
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
  // When the chosen cancel button was not requested, the first button created takes its place for
  // UnansweredResult. In the loop above no button was marked as the cancel button, so in that case
  // Esc clicks none.
  if (!(buttons & DlgBtn(cancelButton_))) cancelButton_ = order_.front();
  Arrange();
  // The default button, when it exists, starts as the active control.
  if (TMsgDlgButton* d = FindButton(def)) SetActiveControl(d);
}

// Each button is looked up by name on every call, so a button freed since construction is left
// out.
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

// The widest a box's text runs before it breaks at words.
constexpr int kMaxTextWidth = 600;

// The size a text takes in a font, broken at words within `maxWidth` (the
// same drawing the label paints with, so the box fits its text exactly).
TSize TextBlock(const TFont& font, const std::string& text, int maxWidth, uint32_t flags) {
  // Text is measured on a one-pixel bitmap's canvas. An empty text is measured as one space, so an
  // empty message still gets one line's height.
  TBitmap bmp(1, 1);
  bmp.Canvas().Font().Assign(&font);
  TRect r{0, 0, maxWidth, 0};
  DrawText(bmp.Canvas(), text.empty() ? std::string(" ") : text, r, flags | DT_CALCRECT);
  return TSize{r.Width(), r.Height()};
}

}  // namespace

void TMessageForm::Arrange() {
  // iconW holds the 32-pixel icon plus a 12-pixel gap; it is 0 for mtCustom, which paints no icon.
  const int margin = 8, gap = 8, iconW = type_ == mtCustom ? 0 : 32 + 12;
  TSize text = TextBlock(*Font(), text_, kMaxTextWidth, DT_WORDBREAK | DT_NOPREFIX);
  int textW = std::min(text.cx + 1, kMaxTextWidth), textH = text.cy;
  auto buttons = Buttons();
  int bw = 75, bh = 25;
  // All buttons share the width of the widest: at least 75, or the single-line caption width plus
  // 16.
  for (TMsgDlgButton* b : buttons)
    bw = std::max(bw, TextBlock(*Font(), b->Caption(), 0, DT_SINGLELINE).cx + 16);
  // For example, three 75-wide buttons give a row of 3*75 + 2*8 = 241.
  int rowW = int(buttons.size()) * bw + std::max(0, int(buttons.size()) - 1) * gap;
  // With a 200-wide text beside the icon: max(44 + 200, 241) + 16 + 16 = 276.
  int clientW = std::max(iconW + textW, rowW) + 2 * margin + 2 * gap;
  // Wide enough for its caption too (the bar's bold text and close button),
  // within the width a text may take.
  TFont bold;
  bold.Assign(Font());
  bold.SetCharset(DEFAULT_CHARSET);
  bold.SetStyle(fsBold);
  const int captionW = TextBlock(bold, Caption(), 0, DT_SINGLELINE | DT_NOPREFIX).cx + 40;
  // The caption's bold width plus 40 can widen the form, but only up to kMaxTextWidth plus both
  // margins.
  clientW = std::max(clientW, std::min(captionW, kMaxTextWidth + 2 * margin));
  int textTop = margin + 2;
  label_->SetBounds(margin + iconW, textTop, textW, textH);
  // Buttons sit 16 pixels below the taller of text and icon: one 13-pixel line beside the icon
  // gives 10 + 32 + 16 = 58.
  int buttonTop = textTop + std::max(textH, iconW ? 32 : 0) + 16;
  // The row is centred: (276 - 241) / 2 = 17.
  int x = (clientW - rowW) / 2;
  for (TMsgDlgButton* b : buttons) {
    b->SetBounds(x, buttonTop, bw, bh);
    x += bw + gap;
  }
  SetClientWidth(clientW);
  // Continuing the example, the client height is 58 + 25 + 8 + 2 = 93.
  SetClientHeight(buttonTop + bh + margin + 2);
}

void TMessageForm::Paint(TCanvas& canvas) {
  if (type_ == mtCustom) return;
  // The icon is painted on the form itself, left of the label and level with its top.
  const int x = 8, y = label_ ? label_->Top() : 10;
  TRect r{x, y, x + 32, y + 32};
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  canvas.Brush().SetStyle(bsSolid);
  const char* mark = "!";
  TColor markColor = clWhite;
  switch (type_) {
    case mtWarning:  // a yellow triangle
      canvas.Pen().SetColor(clBlack);
      canvas.Brush().SetColor(clYellow);
      canvas.Polygon({TPoint{x + 16, y + 1}, TPoint{x + 31, y + 30}, TPoint{x + 1, y + 30}});
      markColor = clBlack;
      break;
    case mtError:  // a red disc
      canvas.Pen().SetColor(clMaroon);
      canvas.Brush().SetColor(clRed);
      canvas.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
      mark = "X";
      break;
    default:  // information and question: a blue disc
      canvas.Pen().SetColor(clNavy);
      canvas.Brush().SetColor(clBlue);
      canvas.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
      mark = type_ == mtConfirmation ? "?" : "i";
      break;
  }
  canvas.Font().SetName("Tahoma");
  canvas.Font().SetCharset(DEFAULT_CHARSET);
  canvas.Font().SetHeight(-18);
  canvas.Font().SetStyle(fsBold);
  canvas.Font().SetColor(markColor);
  canvas.Brush().SetStyle(bsClear);
  // The warning's mark is drawn in the triangle's lower part, from y + 8; a disc's mark is centred
  // in the whole square.
  TRect m = type_ == mtWarning ? TRect{x, y + 8, x + 32, y + 32} : r;
  DrawText(canvas, mark, m, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

TModalResult TMessageForm::ShowModal() {
  // Captions and font may have changed since the box was made.
  Arrange();
  return TForm::ShowModal();
}

// The result of a box closed without a button is the cancel button's result: mrNo for Yes|No.
TModalResult TMessageForm::UnansweredResult() const {
  return MsgDlgButtonResult(cancelButton_);
}

TMessageForm* CreateMessageDialog(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  auto* f = new TMessageForm(text, type, buttons);
  // The form is made directly with new, so AfterConstruction is called here before the form is
  // returned.
  f->AfterConstruction();
  return f;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // The weak reference shows whether the form still exists after ShowModal before it is freed; the
  // result is read first.
  TWeakRef<TMessageForm> dlg(CreateMessageDialog(text, type, buttons));
  TModalResult r = dlg->ShowModal();
  if (TMessageForm* d = dlg.Get()) d->Free();
  return r;
}

void ShowMessage(const std::string& text) {
  // mtCustom gives no icon and the application title as the caption.
  MessageDlg(text, mtCustom, DlgBtn(mbOK));
}

}  // namespace qz
