/*
 * Implements the standard controls: labels, single-line edits, memos, push buttons, check boxes,
 * radio buttons and group boxes, together with the registration of their streamed properties and
 * the shared drawing of marks. An edit keeps its text in the control's own text and its selection
 * as byte offsets. Typed input flows from DefaultChar to InsertText or the delete methods, which
 * build the new string and commit it through SetTypedText so that TextChanged can tell typing
 * apart from text set by code. Caret moves and deletions step over double-byte characters in four
 * code pages. A memo's Lines object stores nothing and re-splits the memo's text on every call.
 */
#include "platform/ui/stdctrls.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace qz {

const TEnumType& EditCharCaseType() {
  static const TEnumType t{"TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"}};
  return t;
}
const TEnumType& ScrollStyleType() {
  static const TEnumType t{"TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}};
  return t;
}
const TEnumType& CheckBoxStateType() {
  static const TEnumType t{"TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"}};
  return t;
}

// Only the four listed code pages have lead bytes. In those, any byte from 0x81 to 0xFE starts a
// two-byte character; in every other code page the result is always false.
bool IsLeadByte(unsigned char c) {
  int cp = GetProcessCodePage();
  if (cp != 936 && cp != 950 && cp != 932 && cp != 949) return false;
  return c >= 0x81 && c <= 0xFE;
}

namespace {

// Start of the character before byte position pos (double-byte aware).
int PrevCharStart(const std::string& s, int pos) {
  // Walks forward from the start, because a trail byte cannot be told from a lead byte when
  // scanning backward. With a lead byte at 0 and pos 2, the result is 0, not 1. A lead byte in the
  // last position counts as a single byte.
  int i = 0, last = 0;
  while (i < pos) {
    last = i;
    i += (IsLeadByte((unsigned char)s[size_t(i)]) && i + 1 < int(s.size())) ? 2 : 1;
  }
  return last;
}
int NextCharEnd(const std::string& s, int pos) {
  // At or past the end, pos comes back unchanged; a lead byte in the last position also steps just
  // one byte.
  if (pos >= int(s.size())) return pos;
  return pos + ((IsLeadByte((unsigned char)s[size_t(pos)]) && pos + 1 < int(s.size())) ? 2 : 1);
}
// A label's caption as drawn in `width` pixels: a single line that does
// not fit (a label of a fixed size, or a sized one that runs past its
// parent's edge) ends with the last whole character that does, never in
// the middle of a glyph. Wrapping labels and captions of several lines are
// drawn as they are.
std::string FittingCaption(TCanvas& canvas, const TCustomLabel& label, uint32_t flags, int width) {
  std::string caption = label.Caption();
  if (label.WordWrap() || caption.find_first_of("\r\n") != std::string::npos) return caption;
  // The width never reaches past the parent's client edge: a label at Left 50 in a 200-pixel-wide
  // parent gets at most 150.
  if (const TWinControl* parent = label.Parent())
    width = std::min(width, parent->ClientWidth() - label.Left());
  // A sized label is as wide as its text: whole unless its parent cuts it.
  if (label.AutoSize() &&
      label.Left() + label.Width() <= (label.Parent() ? label.Parent()->ClientWidth() : width))
    return caption;
  UseControlFont(canvas, label);
  auto fits = [&](const std::string& text) {
    TRect calc{0, 0, width, 0};
    DrawText(canvas, text, calc, flags | DT_CALCRECT | DT_SINGLELINE);
    return calc.Width() <= width;
  };
  // Drops one whole character at a time from the end until the text measures no wider than width.
  // The result can be empty when not even the first character fits.
  std::string text = caption;
  while (!text.empty() && !fits(text)) text.resize(size_t(PrevCharStart(text, int(text.size()))));
  return text;
}

// Truncates to at most n bytes without splitting a double-byte character.
std::string TakeBytes(const std::string& s, int n) {
  // Keeps whole characters while their end stays within n. With n 2, "a" followed by a two-byte
  // character keeps only "a".
  int i = 0;
  while (i < int(s.size())) {
    int next = NextCharEnd(s, i);
    if (next > n) break;
    i = next;
  }
  return s.substr(0, size_t(i));
}

void RegLabel(TClassInfo& ci) {
  PublishCaption(ci);
  TClassBuilder<TCustomLabel>(ci)
      .Bool("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize)
      .Enum("Alignment", &TCustomLabel::Alignment, &TCustomLabel::SetAlignment, AlignmentType())
      .Enum("Layout", &TCustomLabel::Layout, &TCustomLabel::SetLayout, TextLayoutType())
      .Bool("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap)
      .Bool("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar)
      .Bool("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent)
      .Obj("FocusControl", &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl, "TWinControl");
}
void RegEdit(TClassInfo& ci) {
  TClassBuilder<TCustomEdit>(ci)
      .Int("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength)
      .Bool("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly)
      .Bool("AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect)
      .Bool("HideSelection", &TCustomEdit::HideSelection, &TCustomEdit::SetHideSelection)
      .Enum("CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase, EditCharCaseType())
      .Enum("BorderStyle", &TCustomEdit::BorderStyle, &TCustomEdit::SetBorderStyle, BorderStyleType())
      .Int("PasswordChar", &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar, "Char")
      .Str("ImeName", &TCustomEdit::ImeName, &TCustomEdit::SetImeName)
      .Event("OnChange", &TCustomEdit::OnChange);
}
void RegMemoStrings(TClassInfo&) {}
void RegMemo(TClassInfo& ci) {
  TClassBuilder<TCustomMemo>(ci)
      .Obj("Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines, "TStrings")
      .Bool("WantReturns", &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns)
      .Bool("WantTabs", &TCustomMemo::WantTabs, &TCustomMemo::SetWantTabs)
      .Bool("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap)
      .Enum("ScrollBars", &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars, ScrollStyleType())
      .Enum("Alignment", &TCustomMemo::Alignment, &TCustomMemo::SetAlignment, AlignmentType());
}
void RegCaption(TClassInfo& ci) {
  PublishCaption(ci);
}
void RegEditFinal(TClassInfo& ci) {
  PublishText(ci);
  TClassBuilder<TEdit>(ci).Factory();
}
void RegButton(TClassInfo& ci) {
  TClassBuilder<TButton>(ci)
      .Bool("Default", &TButton::Default, &TButton::SetDefault)
      .Bool("Cancel", &TButton::Cancel, &TButton::SetCancel)
      .Int("ModalResult", &TButton::ModalResult, &TButton::SetModalResult, "TModalResult");
}
void RegCheckBox(TClassInfo& ci) {
  TClassBuilder<TCustomCheckBox>(ci)
      .Bool("Checked", &TCustomCheckBox::Checked, &TCustomCheckBox::SetChecked)
      .Enum("State", &TCustomCheckBox::State, &TCustomCheckBox::SetState, CheckBoxStateType())
      .Bool("AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed)
      .Enum("Alignment", &TCustomCheckBox::Alignment, &TCustomCheckBox::SetAlignment, AlignmentType());
}
void RegRadio(TClassInfo& ci) {
  TClassBuilder<TRadioButton>(ci)
      .Bool("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked)
      .Enum("Alignment", &TRadioButton::Alignment, &TRadioButton::SetAlignment, AlignmentType())
      .Factory();
}

// Registers only a factory, for classes that publish no properties of their own.
template <class C>
void RegFactory(TClassInfo& ci) {
  TClassBuilder<C>(ci).Factory();
}

}  // namespace

QZ_IMPLEMENT_CLASS(TCustomLabel, TGraphicControl, RegLabel)
QZ_IMPLEMENT_CLASS(TLabel, TCustomLabel, RegFactory<TLabel>)
QZ_IMPLEMENT_CLASS(TCustomEdit, TWinControl, RegEdit)
QZ_IMPLEMENT_CLASS(TEdit, TCustomEdit, RegEditFinal)
QZ_IMPLEMENT_CLASS(TMemoStrings, TStrings, RegMemoStrings)
QZ_IMPLEMENT_CLASS(TCustomMemo, TCustomEdit, RegMemo)
QZ_IMPLEMENT_CLASS(TMemo, TCustomMemo, RegFactory<TMemo>)
QZ_IMPLEMENT_CLASS(TButtonControl, TWinControl, RegCaption)
QZ_IMPLEMENT_CLASS(TButton, TButtonControl, RegButton)
QZ_IMPLEMENT_CLASS(TCustomCheckBox, TButtonControl, RegCheckBox)
QZ_IMPLEMENT_CLASS(TCheckBox, TCustomCheckBox, RegFactory<TCheckBox>)
QZ_IMPLEMENT_CLASS(TRadioButton, TButtonControl, RegRadio)
QZ_IMPLEMENT_CLASS(TCustomGroupBox, TCustomControl, RegCaption)
QZ_IMPLEMENT_CLASS(TGroupBox, TCustomGroupBox, RegFactory<TGroupBox>)

// ---- TCustomLabel ----------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
  SetColor(clBtnFace);
  // ParentColor is set again after SetColor, so it is on when the constructor ends, whatever
  // SetColor did to it.
  SetParentColor(true);
}

// Turning AutoSize on resizes at once. Turning it off keeps the current size, because AdjustBounds
// then returns early.
void TCustomLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustBounds();
}
// Alignment only repaints. The right-edge anchoring in AdjustBounds applies at the next resize.
void TCustomLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  Invalidate();
}
void TCustomLabel::SetLayout(TTextLayout l) {
  layout_ = l;
  Invalidate();
}
void TCustomLabel::SetWordWrap(bool v) {
  wordWrap_ = v;
  AdjustBounds();
  Invalidate();
}
// The accelerator setting changes the measured width, because DT_NOPREFIX decides whether "&" is
// drawn or taken as an underline marker.
void TCustomLabel::SetShowAccelChar(bool v) {
  showAccelChar_ = v;
  AdjustBounds();
  Invalidate();
}
void TCustomLabel::SetTransparent(bool v) {
  transparent_ = v;
  Invalidate();
}
// Only stored here; DialogChar reads it when an accelerator matches.
void TCustomLabel::SetFocusControl(TWinControl* c) {
  focusControl_ = c;
}

void TCustomLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}
void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}
void TCustomLabel::FontSettled() {
  AdjustBounds();
}
void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}
void TCustomLabel::Notification(TComponent* c, TOperation op) {
  TGraphicControl::Notification(c, op);
}

// The same flags are used for measuring in AdjustBounds and for drawing in Paint, so an auto-sized
// label fits its drawn text.
uint32_t TCustomLabel::TextFlags() const {
  uint32_t f = DT_EXPANDTABS;
  if (wordWrap_) f |= DT_WORDBREAK;
  if (alignment_ == taCenter) f |= DT_CENTER;
  if (alignment_ == taRightJustify) f |= DT_RIGHT;
  if (!showAccelChar_) f |= DT_NOPREFIX;
  return f;
}

void TCustomLabel::AdjustBounds() {
  // Does nothing while the label is loading; Loaded calls it again once loading is done.
  if (!autoSize_ || Loading()) return;
  // When measuring is deferred, the size is left as it is and PutOffMeasuring is called instead.
  if (DefersMeasuring()) {
    PutOffMeasuring();
    return;
  }
  std::string text = Caption();
  // The platform measures an empty caption (or a lone "&") as one blank.
  if (text.empty() || (showAccelChar_ && text == "&")) text += " ";
  // A wrapping label measures within its current width and adjusts only its height. Otherwise a
  // zero-width rectangle lets the text set the width.
  TRect r{0, 0, wordWrap_ ? Width() : 0, 0};
  // If the direct measure fails, it falls back to a temporary canvas that carries the label's
  // font.
  if (!MeasureTextRect(*Font(), text, r, TextFlags() | DT_CALCRECT)) {
    TCanvas canvas;
    canvas.Font().Assign(Font());
    DrawText(canvas, text, r, TextFlags() | DT_CALCRECT);
  }
  int left = Left();
  // A right-justified label keeps its right edge: with Left 100, Width 65 and a new width of 40,
  // Left becomes 125.
  if (alignment_ == taRightJustify) left = Left() + Width() - r.Width();
  SetBounds(left, Top(), r.Width(), r.Height());
}

bool TCustomLabel::DialogChar(char ch, TShiftState shift) {
  TWinControl* target = focusControl_.Get();
  // The label itself never takes focus. A matching accelerator moves focus to FocusControl, and
  // the key counts as handled even when TryFocus fails.
  if (!showAccelChar_ || !target || !IsAccel(ch, Caption()) || !target->CanFocus()) return false;
  TryFocus(target);
  return true;
}

void TCustomLabel::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  if (!transparent_) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(r);
  }
  uint32_t flags = TextFlags();
  // For layouts other than tlTop, the text block is measured at the client width and moved down.
  // In a 40-pixel label with 16-pixel text, the offset is 24, halved to 12 for tlCenter. Text
  // taller than the label gets a negative offset and starts above the top.
  if (layout_ != tlTop) {
    TRect calc{0, 0, r.Width(), 0};
    UseControlFont(canvas, *this);
    DrawText(canvas, Caption().empty() ? std::string(" ") : Caption(), calc, flags | DT_CALCRECT);
    int offset = r.Height() - calc.Height();
    if (layout_ == tlCenter) offset /= 2;
    r.Top += offset;
  }
  DrawControlText(canvas, *this, FittingCaption(canvas, *this, flags, r.Width()), r, flags);
}

// ---- TCustomEdit -----------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  SetColor(clWindow);
}

void TCustomEdit::SetMaxLength(int v) {
  // Negative lengths become 0, which InsertText treats as no limit.
  maxLength_ = std::max(0, v);
}
void TCustomEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  Invalidate();
}
void TCustomEdit::SetBorderStyle(TFormBorderStyle b) {
  // Any border style other than bsNone is stored as bsSingle.
  borderStyle_ = b == bsNone ? bsNone : bsSingle;
  Invalidate();
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
  charCase_ = c;
  // ecNormal leaves the current text alone. The other two cases convert the text once here, and
  // InsertText converts later input. The conversion works byte by byte, and the SetText call moves
  // the caret to the start.
  if (c == ecNormal) return;
  std::string t = GetText();
  for (char& ch : t)
    ch = char(c == ecUpperCase ? std::toupper((unsigned char)ch) : std::tolower((unsigned char)ch));
  SetText(t);
}

// Enforces 0 ≤ selStart_ ≤ length and selStart_ + selLength_ ≤ length. For the text "abc", a start
// of 5 and a length of 2 become 3 and 0.
void TCustomEdit::ClampSelection() {
  int len = int(GetText().size());
  selStart_ = std::clamp(selStart_, 0, len);
  selLength_ = std::clamp(selLength_, 0, len - selStart_);
}

void TCustomEdit::SetSelStart(int v) {
  // Moving the start always drops the selection.
  selStart_ = v;
  selLength_ = 0;
  ClampSelection();
  Invalidate();
}
void TCustomEdit::SetSelLength(int v) {
  selLength_ = v;
  ClampSelection();
  Invalidate();
}
std::string TCustomEdit::SelText() const {
  std::string t = TControl::GetText();
  // The start is capped at the text length so that substr cannot throw; a length running past the
  // end is shortened by substr.
  return t.substr(size_t(std::min<int>(selStart_, int(t.size()))), size_t(selLength_));
}
void TCustomEdit::SetSelText(const std::string& text) {
  InsertText(text);
}
void TCustomEdit::SelectAll() {
  selStart_ = 0;
  selLength_ = int(TControl::GetText().size());
  Invalidate();
}

void TCustomEdit::TextChanged() {
  if (!typing_) {
    // A text set by code puts the caret at the start, unmodified.
    selStart_ = 0;
    selLength_ = 0;
    modified_ = false;
  }
  // Typed text keeps the caret that SetTypedText placed. In both cases the selection is clamped
  // before OnChange runs, so handlers see a valid range.
  ClampSelection();
  Change();
}

void TCustomEdit::Change() {
  OnChange(this);
}

// Commits a typed edit. typing_ tells TextChanged to keep the caret. The caret is set before
// SetText, for OnChange handlers, and set again afterward, which overrides any change a handler
// made to it.
void TCustomEdit::SetTypedText(const std::string& text, int caret) {
  // The weak reference lets the method stop if an OnChange handler destroyed the control during
  // SetText.
  TWeakRef<TControl> self(this);
  bool same = text == TControl::GetText();
  typing_ = true;
  selStart_ = caret;
  selLength_ = 0;
  modified_ = true;
  TControl::SetText(text);
  if (!self) return;
  typing_ = false;
  selStart_ = caret;
  selLength_ = 0;
  ClampSelection();
  // An unchanged text still gets a repaint, so the new caret position is shown.
  if (same) Invalidate();
}

void TCustomEdit::InsertText(const std::string& input) {
  if (readOnly_) return;
  std::string text = input;
  // Case conversion is applied to the input, byte by byte, before the length check.
  if (charCase_ != ecNormal)
    for (char& ch : text)
      ch = char(charCase_ == ecUpperCase ? std::toupper((unsigned char)ch) : std::tolower((unsigned char)ch));
  std::string cur = TControl::GetText();
  ClampSelection();
  // With a MaxLength, room counts the bytes left once the selection is removed. MaxLength 10, a
  // text of 8 bytes and a 3-byte selection leave 5, and longer input is cut to whole characters
  // within that. With no room, or when the cut leaves nothing, the method returns and the
  // selection stays.
  if (maxLength_ > 0) {
    int room = maxLength_ - (int(cur.size()) - selLength_);
    if (room <= 0) return;
    text = TakeBytes(text, room);
    if (text.empty()) return;
  }
  std::string next =
      cur.substr(0, size_t(selStart_)) + text + cur.substr(size_t(selStart_) + size_t(selLength_));
  // The caret lands just after the inserted text.
  SetTypedText(next, selStart_ + int(text.size()));
}

void TCustomEdit::DeleteBackward() {
  if (readOnly_) return;
  std::string cur = TControl::GetText();
  ClampSelection();
  // A selection is deleted as a whole, whatever its length.
  if (selLength_ > 0) {
    SetTypedText(cur.substr(0, size_t(selStart_)) + cur.substr(size_t(selStart_) + size_t(selLength_)),
                 selStart_);
    return;
  }
  if (selStart_ == 0) return;
  // Backspace removes a whole double-byte character: with such a character ending at the caret
  // position 3, bytes 1 and 2 are removed and the caret moves to 1.
  int from = PrevCharStart(cur, selStart_);
  SetTypedText(cur.substr(0, size_t(from)) + cur.substr(size_t(selStart_)), from);
}

void TCustomEdit::DeleteForward() {
  if (readOnly_) return;
  std::string cur = TControl::GetText();
  ClampSelection();
  if (selLength_ > 0) {
    SetTypedText(cur.substr(0, size_t(selStart_)) + cur.substr(size_t(selStart_) + size_t(selLength_)),
                 selStart_);
    return;
  }
  // With the caret at the end there is nothing to delete.
  if (selStart_ >= int(cur.size())) return;
  int to = NextCharEnd(cur, selStart_);
  SetTypedText(cur.substr(0, size_t(selStart_)) + cur.substr(size_t(to)), selStart_);
}

void TCustomEdit::DefaultKeyDown(uint16_t key, TShiftState shift) {
  std::string cur = TControl::GetText();
  int len = int(cur.size());
  // caret is the selection's end, the point from which Shift+Right extends.
  int caret = selStart_ + selLength_;
  switch (key) {
    case VK_LEFT:
      // Left without Shift collapses a selection to its start, or else steps one character back.
      // With Shift, the selection grows leftward from its start while its end stays fixed.
      caret = selLength_ > 0 && !(shift & ssShift) ? selStart_ : PrevCharStart(cur, std::max(0, selStart_));
      if (!(shift & ssShift))
        SetSelStart(caret);
      else if (selStart_ > 0) {
        int from = PrevCharStart(cur, selStart_);
        selLength_ += selStart_ - from;
        selStart_ = from;
      }
      break;
    case VK_RIGHT:
      // Shift+Right moves the selection's end forward one character. Without Shift, a selection
      // collapses to its end, or else the caret steps forward one character.
      if (shift & ssShift)
        SetSelLength(NextCharEnd(cur, caret) - selStart_);
      else
        SetSelStart(selLength_ > 0 ? caret : NextCharEnd(cur, selStart_));
      break;
    case VK_HOME:
      // Shift+Home selects from 0 up to the old selection's end.
      if (shift & ssShift) {
        selLength_ = selStart_ + selLength_;
        selStart_ = 0;
      } else {
        SetSelStart(0);
      }
      break;
    case VK_END:
      // Shift+End extends from the selection's start to the end of the text.
      if (shift & ssShift)
        SetSelLength(len - selStart_);
      else
        SetSelStart(len);
      break;
    case VK_DELETE:
      DeleteForward();
      break;
    // Every other key, including Up and Down, does nothing here.
    default:
      break;
  }
}

void TCustomEdit::DefaultChar(const std::string& input) {
  std::string ch = input;
  // A lone lead byte is held until the next character arrives, so the pair is inserted as one unit
  // and MaxLength never splits it.
  if (ch.size() == 1 && pendingLead_.empty() && IsLeadByte((unsigned char)ch[0])) {
    pendingLead_ = ch;  // wait for the trail byte
    return;
  }
  // A held lead byte is joined to whatever character comes next, even a control character.
  if (!pendingLead_.empty()) {
    ch = pendingLead_ + ch;
    pendingLead_.clear();
  }
  if (ch.empty()) return;
  if (ch == "\b") {
    DeleteBackward();
    return;
  }
  // Single control bytes other than backspace, such as Enter or Tab, are dropped; the memo handles
  // those before it calls here.
  if (ch.size() == 1 && (unsigned char)ch[0] < 0x20) return;  // other control characters
  InsertText(ch);
}

void TCustomEdit::DoEnter() {
  // AutoSelect selects all of the text on entry, and only in single-line edits.
  if (autoSelect_ && !IsMultiLine()) SelectAll();
  TWinControl::DoEnter();
}

std::string TCustomEdit::DisplayText() const {
  std::string t = TControl::GetText();
  // The mask shows one mask character per byte, so selection offsets line up with the displayed
  // text, and a double-byte character shows as two mask characters.
  if (passwordChar_) return std::string(t.size(), passwordChar_);
  return t;
}

void TCustomEdit::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Enabled() ? Color() : clBtnFace);
  canvas.FillRect(r);
  // Ctl3D chooses between a sunken edge and a flat frame; in both cases the text area is inset by
  // 2 pixels.
  if (borderStyle_ == bsSingle) {
    if (Ctl3D())
      DrawEdgeSunken(canvas, r);
    else {
      canvas.Brush().SetColor(clWindowFrame);
      canvas.FrameRect(r);
    }
    r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  }
  std::string shown = DisplayText();
  UseControlFont(canvas, *this);
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  // The height of "Wg" sets both the row height and the vertical centring.
  int th = canvas.TextHeight("Wg");
  int x = r.Left + 1, y = r.Top + std::max(0, (r.Height() - th) / 2);
  // The clip keeps text that runs long inside the inset area; Restore removes the clip at the end.
  canvas.Save();
  canvas.IntersectClip(r);
  bool focused = Focused();
  // A focused selection is drawn in three runs, before, inside and after, placed by TextWidth of
  // the displayed, possibly masked, text.
  if (focused && selLength_ > 0) {
    int sx = x + canvas.TextWidth(shown.substr(0, size_t(selStart_)));
    int sw = canvas.TextWidth(shown.substr(size_t(selStart_), size_t(selLength_)));
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clHighlight);
    canvas.FillRect(TRect{sx, y, sx + sw, y + th});
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(x, y, shown.substr(0, size_t(selStart_)));
    canvas.Font().SetColor(clHighlightText);
    canvas.TextOut(sx, y, shown.substr(size_t(selStart_), size_t(selLength_)));
    canvas.Font().SetColor(Font()->Color());
    canvas.TextOut(sx + sw, y, shown.substr(size_t(selStart_) + size_t(selLength_)));
  } else {
    canvas.TextOut(x, y, shown);
    // The caret is a one-pixel bar at selStart_, drawn only when the edit has focus and no
    // selection.
    if (focused) {
      int cx = x + canvas.TextWidth(shown.substr(0, size_t(std::min<int>(selStart_, int(shown.size())))));
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clWindowText);
      canvas.FillRect(TRect{cx, y, cx + 1, y + th});
    }
  }
  canvas.Restore();
}

// ---- TMemoStrings ----------------------------------------------------------

namespace {
// Raw lines of a text, split at "\r\n" (a lone "\n" too); an empty text has
// one empty line, as the edit control counts.
std::vector<std::string> RawLines(const std::string& text) {
  // Starts with one empty line so that each break adds exactly one. "a\r\nb" gives two lines,
  // "a\r\n" gives "a" and "", and a lone '\r' stays as an ordinary character.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}
// Rejoins with "\r\n" only, so a lone "\n" becomes "\r\n" after any write through Lines.
std::string JoinRaw(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}
}  // namespace

// Lines has no storage of its own: every call splits the memo's current text again.
std::vector<std::string> TMemoStrings::Split() const {
  return RawLines(memo_->Text());
}

int TMemoStrings::Count() const {
  std::vector<std::string> raw = Split();
  int n = int(raw.size());
  // A text that ends in a break has an empty last raw line, which is not counted: "a\r\n" is one
  // line and "" is zero lines.
  if (raw.back().empty()) --n;  // a trailing empty line is not a line
  return n;
}

std::string TMemoStrings::Get(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return Split()[size_t(index)];
}

void TMemoStrings::Put(int index, const std::string& s) {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  std::vector<std::string> raw = Split();
  raw[size_t(index)] = s;
  // Writes go back through SetText, so TextChanged moves the caret to the start and OnChange
  // fires.
  memo_->SetText(JoinRaw(raw));
}

// With the text "a", Insert(1, "b") appends and gives "a\r\nb". With "a\r\n", the empty last raw
// line exists, so "b" goes before it and the result is "a\r\nb\r\n".
void TMemoStrings::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  std::vector<std::string> raw = Split();
  if (index < int(raw.size())) {
    // Before an existing (possibly empty last) line: the line and a break.
    raw.insert(raw.begin() + index, s);
  } else {
    // After a last line without a break: a break and the line.
    raw.push_back(s);
    memo_->SetText(JoinRaw(raw));
    return;
  }
  memo_->SetText(JoinRaw(raw));
}

void TMemoStrings::Delete(int index) {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  std::vector<std::string> raw = Split();
  if (index + 1 < int(raw.size()))
    raw.erase(raw.begin() + index);
  else
    raw[size_t(index)].clear();
  memo_->SetText(JoinRaw(raw));
}

void TMemoStrings::Clear() {
  memo_->SetText("");
}

// ---- TCustomMemo -----------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner), lines_(new TMemoStrings(this)) {
  // The memo owns its Lines object, which reads and writes through the memo's text.
  SetBounds(0, 0, 185, 89);
}
TCustomMemo::~TCustomMemo() = default;

// Copies from the given list through Assign; a null list is ignored.
void TCustomMemo::SetLines(TStrings* lines) {
  if (lines) lines_->Assign(lines);
}

int TCustomMemo::LineFromChar(int pos) const {
  std::string t = TControl::GetText();
  if (pos < 0) pos = selStart_;
  pos = std::min(pos, int(t.size()));
  return int(std::count(t.begin(), t.begin() + pos, '\n'));
}

TPoint TCustomMemo::CaretPos() const {
  std::string t = TControl::GetText();
  int pos = std::min(selStart_, int(t.size()));
  // The column is the byte offset from the last '\n' before the caret. In "ab\r\ncd" with the
  // caret at 6, that '\n' is at 3, so the column is 2.
  size_t lineStart = t.rfind('\n', pos > 0 ? size_t(pos - 1) : std::string::npos);
  int col = lineStart == std::string::npos || pos == 0 ? pos : pos - int(lineStart) - 1;
  return TPoint{col, LineFromChar(pos)};
}

bool TCustomMemo::WantsKey(uint16_t key, TShiftState shift) const {
  // Ctrl+Enter and Ctrl+Tab are not claimed, even when returns or tabs are wanted.
  if (key == VK_RETURN) return wantReturns_ && !(shift & ssCtrl);
  if (key == VK_TAB) return wantTabs_ && !(shift & ssCtrl);
  // All four arrow keys are claimed so that they move the caret inside the memo.
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

void TCustomMemo::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_UP || key == VK_DOWN) {
    std::vector<std::string> raw = RawLines(TControl::GetText());
    TPoint caret = CaretPos();
    int line = caret.Y + (key == VK_DOWN ? 1 : -1);
    if (line < 0 || line >= int(raw.size())) return;
    int pos = 0;
    // Each earlier line adds its length plus two bytes for its "\r\n". Moving down from column 3
    // of "abcd\r\nxy" gives 6 plus min(3, 2), which is 8, the end of "xy".
    for (int i = 0; i < line; ++i) pos += int(raw[size_t(i)].size()) + 2;
    SetSelStart(pos + std::min(caret.X, int(raw[size_t(line)].size())));
    return;
  }
  TCustomEdit::DefaultKeyDown(key, shift);
}

void TCustomMemo::DefaultChar(const std::string& ch) {
  // Enter inserts a full "\r\n" pair when WantReturns is set and is dropped otherwise; Tab follows
  // the same rule with WantTabs.
  if (ch == "\r") {
    if (wantReturns_) InsertText("\r\n");
    return;
  }
  if (ch == "\t") {
    if (wantTabs_) InsertText("\t");
    return;
  }
  // Backspace right after a "\r\n" removes both bytes, joining the two lines in one step.
  if (ch == "\b" && selLength_ == 0 && selStart_ >= 2) {
    std::string t = TControl::GetText();
    if (t.compare(size_t(selStart_ - 2), 2, "\r\n") == 0) {
      SetTypedText(t.substr(0, size_t(selStart_ - 2)) + t.substr(size_t(selStart_)), selStart_ - 2);
      return;
    }
  }
  TCustomEdit::DefaultChar(ch);
}

void TCustomMemo::WndProc(TMessage& msg) {
  // Answers the line query from the text, with WParam as the position; a value that is negative as
  // an int means the caret.
  if (msg.Msg == EM_LINEFROMCHAR) {
    msg.Result = LineFromChar(int(msg.WParam));
    return;
  }
  TCustomEdit::WndProc(msg);
}

void TCustomMemo::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Enabled() ? Color() : clBtnFace);
  canvas.FillRect(r);
  if (BorderStyle() == bsSingle) {
    DrawEdgeSunken(canvas, r);
    r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  }
  // The bar is a 16-pixel strip with raised 16-pixel boxes at both ends, and it takes 16 pixels
  // off the text width.
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
    TRect bar{r.Right - 16, r.Top, r.Right, r.Bottom};
    canvas.Brush().SetColor(clScrollBar);
    canvas.FillRect(bar);
    DrawEdgeRaised(canvas, TRect{bar.Left, bar.Top, bar.Right, bar.Top + 16});
    DrawEdgeRaised(canvas, TRect{bar.Left, bar.Bottom - 16, bar.Right, bar.Bottom});
    r.Right -= 16;
  }
  TRect text{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom};
  UseControlFont(canvas, *this);
  canvas.Save();
  canvas.IntersectClip(r);
  int th = canvas.TextHeight("Wg");
  int y = text.Top;
  // Lines are drawn from the top, each one text height below the last, and the loop stops once the
  // next line would start below the area.
  for (const std::string& line : RawLines(TControl::GetText())) {
    TRect lr{text.Left, y, text.Right, y + th};
    DrawText(canvas, line, lr,
             DT_NOPREFIX | DT_SINGLELINE |
                 uint32_t(alignment_ == taCenter         ? DT_CENTER
                          : alignment_ == taRightJustify ? DT_RIGHT
                                                         : 0u));
    y += th;
    if (y > r.Bottom) break;
  }
  canvas.Restore();
}

// ---- Buttons ---------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  SetColor(clBtnFace);
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 75, 25);
}

// ModalResult is passed to the parent form before the click handlers run. The weak reference skips
// those handlers if setting the result destroyed the button.
void TButton::Click() {
  TWeakRef<TControl> self(this);
  if (modalResult_ != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
  if (self) TButtonControl::Click();
}

bool TButton::DialogKey(uint16_t key, TShiftState shift) {
  // Any modifier key makes the button refuse the key.
  if (shift != 0 || !CanFocus()) return false;
  if (key == VK_RETURN) {
    TWinControl* focused = Application().FocusedControl();
    // Enter presses the focused button, or the Default button when focus is on a control that is
    // not a button.
    bool active = focused == this || (default_ && !dynamic_cast<TButton*>(focused));
    if (!active) return false;
    // The key is taken either way; a refused focus change cancels the press.
    if (TakeFocusForPress()) Click();
    return true;
  }
  // Escape presses a Cancel button directly, without taking focus first.
  if (key == VK_ESCAPE && cancel_) {
    Click();
    return true;
  }
  return false;
}

bool TButton::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  // An accelerator takes focus first, and the key is consumed even when focus was refused.
  if (TakeFocusForPress()) Click();
  return true;
}

void TButton::DefaultKeyDown(uint16_t key, TShiftState shift) {
  // Only Space with no modifiers clicks.
  if (key == VK_SPACE && shift == 0) Click();
}

void TButton::PaintFace(TCanvas& canvas, bool pressed) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(r);
  TWinControl* focused = Application().FocusedControl();
  // The button that Enter would press gets a dark outer frame, and its raised face shrinks by one
  // pixel.
  bool isDefault = focused == this || (default_ && !dynamic_cast<TButton*>(focused));
  if (isDefault) {
    canvas.Brush().SetColor(clWindowFrame);
    canvas.FrameRect(r);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  if (pressed) {
    canvas.Brush().SetColor(clBtnShadow);
    canvas.FrameRect(r);
  } else {
    DrawEdgeRaised(canvas, r);
  }
}

void TButton::Paint(TCanvas& canvas) {
  bool pressed = clicked_;
  PaintFace(canvas, pressed);
  TRect r = ClientRect();
  // The caption of a pressed button is drawn one pixel down and to the right.
  if (pressed) r = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  DrawControlText(canvas, *this, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) canvas.DrawFocusRect(TRect{4, 4, Width() - 4, Height() - 4});
}

// ---- Check box -------------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 97, 17);
}

// Setting the same state does nothing, so no click fires. A change repaints and calls
// TControl::Click unless clicks are disabled. It calls that base Click rather than this class's
// Click, which would toggle again.
void TCustomCheckBox::SetState(TCheckBoxState s) {
  if (s == state_) return;
  state_ = s;
  Invalidate();
  if (!ClicksDisabled()) TControl::Click();
}

void TCustomCheckBox::SetAlignment(TAlignment a) {
  // Only left or right is kept: taCenter is stored as taRightJustify.
  alignment_ = a == taLeftJustify ? taLeftJustify : taRightJustify;
  Invalidate();
}

// With grayed allowed, the order is unchecked, grayed, checked and back to unchecked; without it,
// unchecked and checked alternate. A grayed box always goes to checked.
TCheckBoxState NextCheckBoxState(TCheckBoxState s, bool allowGrayed) {
  switch (s) {
    case cbUnchecked:
      return allowGrayed ? cbGrayed : cbChecked;
    case cbChecked:
      return cbUnchecked;
    case cbGrayed:
      break;
  }
  return cbChecked;
}

void TCustomCheckBox::Toggle() {
  SetState(NextCheckBoxState(state_, allowGrayed_));
}

void TCustomCheckBox::Click() {
  Toggle();
}

bool TCustomCheckBox::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  TWeakRef<TControl> self(this);
  // Toggles only if focus was taken and the box still exists afterward; the key counts as handled
  // either way.
  if (TryFocus(this) && self) Toggle();
  return true;
}

void TCustomCheckBox::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_SPACE && shift == 0) Toggle();
}

void TCustomCheckBox::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  // The 13-pixel box is centred vertically: in a 17-pixel-high box it starts at 2.
  int boxTop = (r.Height() - 13) / 2;
  // taLeftJustify puts the caption on the left and the box at the right edge; otherwise the box
  // sits at 0 and the text starts at 17.
  int boxLeft = alignment_ == taLeftJustify ? r.Right - 13 : 0;
  DrawCheckMark(canvas, boxLeft, boxTop, state_, Enabled());
  TRect text =
      alignment_ == taLeftJustify ? TRect{0, 0, r.Right - 17, r.Bottom} : TRect{17, 0, r.Right, r.Bottom};
  DrawMarkCaption(canvas, *this, Caption(), text, Focused());
}

// ---- Radio button ----------------------------------------------------------

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 113, 17);
  // Unlike the other buttons, a radio button starts with TabStop off.
  SetTabStop(false);
}

void TRadioButton::SetChecked(bool v) {
  SetRadioChecked<TRadioButton>(checked_, v);
}

void TRadioButton::SetAlignment(TAlignment a) {
  alignment_ = a == taLeftJustify ? taLeftJustify : taRightJustify;
  Invalidate();
}

void TRadioButton::Click() {
  // Click only ever sets Checked to true; it never clears it.
  SetChecked(true);
}

bool TRadioButton::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  TWeakRef<TControl> self(this);
  if (TryFocus(this) && self) SetChecked(true);
  return true;
}

void TRadioButton::DefaultKeyDown(uint16_t key, TShiftState shift) {
  if (key == VK_SPACE && shift == 0) SetChecked(true);
}

void TRadioButton::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  int top = (r.Height() - 12) / 2;
  int left = alignment_ == taLeftJustify ? r.Right - 12 : 0;
  DrawRadioMark(canvas, left, top, checked_, Enabled());
  TRect text =
      alignment_ == taLeftJustify ? TRect{0, 0, r.Right - 16, r.Bottom} : TRect{17, 0, r.Right, r.Bottom};
  DrawMarkCaption(canvas, *this, Caption(), text, Focused());
}

// ---- Group box -------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 105);
  SetColor(clBtnFace);
  // The group box accepts child controls.
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

bool TCustomGroupBox::DialogChar(char ch, TShiftState shift) {
  if (!IsAccel(ch, Caption()) || !CanFocus()) return false;
  // An accelerator calls SelectFirst and counts as handled.
  SelectFirst();
  return true;
}

void TCustomGroupBox::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(r);
  UseControlFont(canvas, *this);
  int th = canvas.TextHeight("Wg");
  // The frame starts half a text height down, so the caption sits across its top line.
  TRect frame{0, th / 2, r.Right, r.Bottom};
  // Etched frame: shadow outside, highlight one pixel in.
  TRect outer{frame.Left, frame.Top, frame.Right - 1, frame.Bottom - 1};
  canvas.Brush().SetColor(clBtnShadow);
  canvas.FrameRect(outer);
  TRect inner{frame.Left + 1, frame.Top + 1, frame.Right, frame.Bottom};
  canvas.Brush().SetColor(clBtnHighlight);
  canvas.FrameRect(inner);
  canvas.Brush().SetColor(clBtnShadow);
  canvas.FillRect(TRect{frame.Left, frame.Top, frame.Right - 1, frame.Top + 1});
  canvas.FillRect(TRect{frame.Left, frame.Top, frame.Left + 1, frame.Bottom - 1});
  if (!Caption().empty()) {
    TRect calc{0, 0, 0, 0};
    DrawText(canvas, Caption(), calc, DT_SINGLELINE | DT_CALCRECT);
    // The caption's background is filled from x 8 to two pixels past the text, blanking the frame
    // line behind it; the text itself is drawn from x 9.
    TRect tr{8, 0, 8 + calc.Width() + 2, th};
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(tr);
    DrawControlText(canvas, *this, Caption(), TRect{9, 0, tr.Right, th}, DT_SINGLELINE);
  }
}

// ---- Marks -----------------------------------------------------------------

void DrawCheckMark(TCanvas& canvas, int x, int y, TCheckBoxState state, bool enabled) {
  // Grayed and disabled boxes get the face colour and a shadow-coloured mark.
  TRect box{x, y, x + 13, y + 13};
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(!enabled || state == cbGrayed ? clBtnFace : clWindow);
  canvas.FillRect(box);
  DrawEdgeSunken(canvas, box);
  if (state == cbUnchecked) return;
  TColor mark = !enabled || state == cbGrayed ? clBtnShadow : clWindowText;
  canvas.Pen().SetColor(mark);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  // The tick is three one-pixel strokes stacked one below another, making a mark 3 pixels thick
  // that runs from (3,5) down to (5,7) and then up to (10,2).
  for (int k = 0; k < 3; ++k) {
    canvas.MoveTo(x + 3, y + 5 + k);
    canvas.LineTo(x + 5, y + 7 + k);
    canvas.LineTo(x + 10, y + 2 + k);
  }
}

void DrawRadioMark(TCanvas& canvas, int x, int y, bool checked, bool enabled) {
  // With the pen cleared the ellipses have no outline; the pen style is set back to solid at the
  // end.
  canvas.Pen().SetStyle(psClear);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnShadow);
  // A shadow circle, a highlight circle one pixel down and right of it, then the inner well on
  // top; a checked button adds a 4-pixel dot in the middle.
  canvas.Ellipse(x, y, x + 12, y + 12);
  canvas.Brush().SetColor(clBtnHighlight);
  canvas.Ellipse(x + 1, y + 1, x + 13, y + 13);
  canvas.Brush().SetColor(enabled ? clWindow : clBtnFace);
  canvas.Ellipse(x + 1, y + 1, x + 11, y + 11);
  if (checked) {
    canvas.Brush().SetColor(enabled ? clWindowText : clBtnShadow);
    canvas.Ellipse(x + 4, y + 4, x + 8, y + 8);
  }
  canvas.Pen().SetStyle(psSolid);
}

}  // namespace qz
