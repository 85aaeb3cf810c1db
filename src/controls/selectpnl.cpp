/*
 * Implements a group box for entering a selection either as a range (begin and end edits with
 * lookup buttons) or as a list of rows (a list view with lookup, delete and clear buttons). A
 * check box lets the user switch between the two. The inner controls come from a loaded
 * description. LayoutFor places them for a style and is reached from every setter that changes
 * size, words, font or visibility. Inner events are routed through the Inner handlers to the
 * panel's own events. SaveValue and LoadValue convert the shown values to and from one escaped
 * text, and DoExit reorders a reversed range.
 */
#include "controls/selectpnl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "controls/btchkbox.h"
#include "controls/controltexts.h"
#include "controls/f2button.h"
#include "controls/gspdbtn.h"
#include "platform/ui/canvas.h"
#include "platform/ui/formreader.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// The class library's default bevel width of a windowed control.
constexpr int kBevelWidth = 1;

// These hints are applied by position to ApplyChildHints' targets: the check box, the begin edit
// and its button, the end edit and its button, the list, and the list's three buttons.
const char* const kDefaultHints[9] = {
    "用户自定输入方式",  "区间选择-起始信息",     "区间选择-起始信息开窗",
    "区间选择-截止信息", "区间选择-截止信息开窗", "多选-己选择的信息",
    "多选-信息开窗",     "多选-删除一笔信息",     "多选-删除己选信息",
};

int TextHeightOf(const TFont& font, const std::string& text) {
  // Empty text still measures as one line of the font, so an empty caption keeps its row.
  return text.empty() ? FontTextHeight(font) : MeasureText(font, text).cy;
}

int TextWidthOf(const TFont& font, const std::string& text) {
  return text.empty() ? 0 : MeasureText(font, text).cx;
}

// An integer as the class library reads one: optional sign, decimal digits,
// nothing else. Out of range counts as unreadable.
bool ReadInteger(const std::string& text, int64_t& out) {
  // Surrounding whitespace is trimmed first. " +42 " reads as 42 and "-7" as -7. "+-3", "12a" and
  // a lone "+" fail. A leading '+' is skipped by hand because from_chars does not accept it.
  std::string t = TrimText(text);
  if (t.empty()) return false;
  size_t start = t[0] == '+' ? 1 : 0;
  const char* first = t.data() + start;
  const char* last = t.data() + t.size();
  if (first == last) return false;
  auto [p, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && p == last;
}

// The result always has at least one part. Adjacent or trailing separators give empty parts, so
// "a||b|" yields "a", "", "b", "".
std::vector<std::string> SplitAt(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

}  // namespace

void TSelectPanel::Register(TClassInfo& ci) {
  using P = TSelectPanel;
  // The inner-control field names, the handler names and the property names are how the class
  // library finds these members. HideSelection is published under a name that differs from its
  // accessors.
  TClassBuilder<P>(ci)
      .Obj("chkChoice", FieldGet<&P::chkChoice>, FieldSet<&P::chkChoice>, "TWexCheckBox")
      .Obj("pnlRange", FieldGet<&P::pnlRange>, FieldSet<&P::pnlRange>, "TPanel")
      .Obj("lblBegin", FieldGet<&P::lblBegin>, FieldSet<&P::lblBegin>, "TLabel")
      .Obj("edBegin", FieldGet<&P::edBegin>, FieldSet<&P::edBegin>, "TWexMaskEdit")
      .Obj("btnBegin", FieldGet<&P::btnBegin>, FieldSet<&P::btnBegin>, "TF2Button")
      .Obj("lblFinal", FieldGet<&P::lblFinal>, FieldSet<&P::lblFinal>, "TLabel")
      .Obj("edFinal", FieldGet<&P::edFinal>, FieldSet<&P::edFinal>, "TWexMaskEdit")
      .Obj("btnFinal", FieldGet<&P::btnFinal>, FieldSet<&P::btnFinal>, "TF2Button")
      .Obj("pnlList", FieldGet<&P::pnlList>, FieldSet<&P::pnlList>, "TPanel")
      .Obj("lvList", FieldGet<&P::lvList>, FieldSet<&P::lvList>, "TWexListView")
      .Obj("btnList", FieldGet<&P::btnList>, FieldSet<&P::btnList>, "TF2Button")
      .Obj("btnDelete", FieldGet<&P::btnDelete>, FieldSet<&P::btnDelete>, "TGSpeedButton")
      .Obj("btnClear", FieldGet<&P::btnClear>, FieldSet<&P::btnClear>, "TGSpeedButton")
      .Method<TNotifyEvent, &P::ChoiceClick>("ChoiceClick")
      .Method<TNotifyEvent, &P::LookupClick>("LookupClick")
      .Method<TNotifyEvent, &P::DeleteClick>("DeleteClick")
      .Method<TNotifyEvent, &P::ClearClick>("ClearClick")
      .Method<TLVSelectItemEvent, &P::ListSelectItem>("ListSelectItem")
      .Method<TLVChangeEvent, &P::ListChange>("ListChange")
      .Method<TLVChangingEvent, &P::ListChanging>("ListChanging")
      .Method<TLVColumnClickEvent, &P::ListColumnClick>("ListColumnClick")
      .Enum("Style", &P::Style, &P::SetStyle, SelectStyleType())
      .Bool("UserChoice", &P::UserChoice, &P::SetUserChoice)
      .Enum("ValueType", &P::ValueType, &P::SetValueType, ValueTypeType())
      .Str("EditMask", &P::EditMask, &P::SetEditMask)
      .Enum("DateType", &P::DateType, &P::SetDateType, DateTypeType())
      .Str("DateSign", &P::DateSign, &P::SetDateSign)
      .Bool("AutoChangeDateSite", &P::AutoChangeDateSite, &P::SetAutoChangeDateSite)
      .Str("Discard", &P::Discard, &P::SetDiscard)
      .Bool("UseDiscard", &P::UseDiscard, &P::SetUseDiscard)
      .Bool("CanOpenWin", &P::CanOpenWin, &P::SetCanOpenWin)
      .Int("GlyphIndex", &P::GlyphIndex, &P::SetGlyphIndex)
      .Str("HintWord", &P::HintWord, &P::SetHintWord)
      .Obj("BeginWords", &P::BeginWords, &P::SetBeginWords, "TStrings")
      .Obj("FinalWords", &P::FinalWords, &P::SetFinalWords, "TStrings")
      .Obj("ChildHints", &P::ChildHints, &P::SetChildHints, "TStrings")
      .Bool("UseVertical", &P::UseVertical, &P::SetUseVertical)
      .Int("OtherWidth", &P::OtherWidth, &P::SetOtherWidth)
      .Int("OtherHeight", &P::OtherHeight, &P::SetOtherHeight)
      .Enum("CheckDuplicate", &P::CheckDuplicate, &P::SetCheckDuplicate, CheckDuplicateType())
      .Bool("SortListBox", &P::SortListBox, &P::SetSortListBox)
      .Obj("Columns", &P::Columns, &P::SetColumns, "TListColumns")
      .Obj("ColumnCaptions", &P::ColumnCaptions, &P::SetColumnCaptions, "TStrings")
      .Bool("ColumnsAutoSize", &P::ColumnsAutoSize, &P::SetColumnsAutoSize)
      .Bool("ShowColumnHeader", &P::ShowColumnHeader, &P::SetShowColumnHeader)
      .Bool("HideSelection", &P::ListHideSelection, &P::SetListHideSelection)
      .Obj("Items", &P::Items, &P::SetItems, "TListItems")
      .Event("OnOpenWinClick", &P::OnOpenWinClick, "TOpenWinClickEvent")
      .Event("OnDeleteClick", &P::OnDeleteClick, "TDeleteClickEvent")
      .Event("OnClearClick", &P::OnClearClick)
      .Event("OnTypeClick", &P::OnTypeClick)
      .Event("OnStyleChanging", &P::OnStyleChanging, "TStyleChangingEvent")
      .Event("OnStyleChange", &P::OnStyleChange, "TStyleChangeEvent")
      .Event("OnItemSelect", &P::OnItemSelect, "TListViewSelectItemEvent")
      .Event("OnItemChange", &P::OnItemChange, "TListViewDataChangeEvent")
      .Event("OnItemChanging", &P::OnItemChanging, "TListViewDataChangingEvent")
      .Factory();
}

const TEnumType& SelectStyleType() {
  // LoadValue compares the style by these exact names, and SaveValue writes them with ValueName.
  // Renaming an entry makes older saved values load as nothing.
  static const TEnumType t{"TSelectStyle", {"sp_Range", "sp_Discrete", "sp_UserChoice"}};
  return t;
}
const TEnumType& ValueTypeType() {
  static const TEnumType t{"TValueType",
                           {"vt_String", "vt_Number", "vt_Date", "vt_Time", "vt_Float", "vt_OtherMask"}};
  return t;
}
const TEnumType& DateTypeType() {
  static const TEnumType t{
      "TDateType", {"dt_NoneCare", "dt_YYYYMMDD", "dt_MMDDYYYY", "dt_DDMMYYYY", "dt_YYMMDD", "dt_YYYMMDD"}};
  return t;
}
const TEnumType& CheckDuplicateType() {
  static const TEnumType t{"TCheckDuplicate", {"cd_None", "cd_CheckCase", "cd_CaseInsensitive"}};
  return t;
}

QZ_IMPLEMENT_CLASS(TSelectPanel, TGroupBox, TSelectPanel::Register)

void RegisterSelectPanelClasses() {
  RegisterClasses({TWexCheckBox::StaticClass(), TWexMaskEdit::StaticClass(), TWexListView::StaticClass(),
                   TSelectPanel::StaticClass()});
}

// ---- Value helpers ---------------------------------------------------------

bool ParsePanelDate(const std::string& text, const std::string& sign, TDateType type,
                    const std::string& blankText, TDateTime& out) {
  // Returns false for empty text, for the mask's blank text, and for an empty sign. One sign means
  // a year and month, which is padded to a full date. Two signs mean a full date. Any other count
  // fails.
  std::string t = TrimText(text);
  if (t.empty() || t == TrimText(blankText) || sign.empty()) return false;
  int count = 0;
  // The search resumes after the whole sign, so a sign of several characters is never counted
  // twice.
  for (size_t p = t.find(sign); p != std::string::npos; p = t.find(sign, p + sign.size())) ++count;
  if (count == 1) {
    // A year and month: the first day of the month.
    switch (type) {
      case dt_YYYYMMDD:
      case dt_YYMMDD:
      case dt_YYYMMDD:
        // For dt_YYYYMMDD with "/", the text "2020/05" becomes "2020/05/01".
        t += sign + "01";
        break;
      case dt_MMDDYYYY:
        // The text "05/2020" becomes "05/01/2020", putting the day between the month and the year.
        t = t.substr(0, 2) + sign + "01" + t.substr(std::min<size_t>(2, t.size()));
        break;
      case dt_DDMMYYYY:
        t = "01" + sign + t;
        break;
      case dt_NoneCare:
        break;
    }
  } else if (count != 2) {
    return false;
  }
  // The text is split on the full sign, not on its first character, which is why SplitAt is not
  // used here.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = t.find(sign, start);
    parts.push_back(t.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + sign.size();
  }
  if (parts.size() != 3) return false;
  int64_t v[3];
  for (int i = 0; i < 3; ++i)
    if (!ReadInteger(parts[size_t(i)], v[i]) || v[i] < -100000 || v[i] > 100000) return false;
  int64_t y = 0, m = 0, d = 0;
  switch (type) {
    case dt_YYYYMMDD:
      y = v[0], m = v[1], d = v[2];
      break;
    case dt_MMDDYYYY:
      m = v[0], d = v[1], y = v[2];
      break;
    case dt_DDMMYYYY:
      d = v[0], m = v[1], y = v[2];
      break;
    case dt_YYMMDD:
    case dt_YYYMMDD:
      // Era years count from 1912.
      y = v[0] + 1911, m = v[1], d = v[2];
      break;
    case dt_NoneCare:
      // Without a declared order the parts cannot be placed, so no date is produced.
      return false;
  }
  return TryEncodeDate(int(y), int(m), int(d), out);
}

// Returns the text as "[-]whole.frac", or "0.0" if it cannot be read. " 007.25" gives "7.25", "12"
// gives "12.0", ".5" gives "0.5", "-.5" gives "-0.5", and "1.2.3" or "abc" give "0.0".
std::string CanonicalFloatText(const std::string& text) {
  std::string t = TrimText(text);
  size_t dot = t.find('.');
  std::string intPart = t.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
  // The sign is taken from the text, not from the number, so "-0.5" keeps its minus even though
  // whole is 0.
  bool negative = !intPart.empty() && intPart[0] == '-';
  std::string digits = intPart;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
  int64_t whole = 0;
  bool readable =
      digits.empty() || (std::isdigit(static_cast<unsigned char>(digits[0])) && ReadInteger(digits, whole));
  bool fracOk = std::all_of(frac.begin(), frac.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!readable || !fracOk || (digits.empty() && frac.empty())) return "0.0";
  // The fraction keeps its digits as typed, so "1.05" stays 1.05.
  if (frac.empty()) frac = "0";
  std::string out = negative ? "-" : "";
  return out + std::to_string(whole) + "." + frac;
}

namespace {
double FloatOf(const std::string& text) {
  std::string c = CanonicalFloatText(text);
  double v = 0;
  // If the parse fails, v stays 0.
  std::from_chars(c.data(), c.data() + c.size(), v);
  return v;
}
}  // namespace

// ---- Construction ----------------------------------------------------------

TSelectPanel::TSelectPanel(TComponent* owner)
    : TGroupBox(owner),
      hintWord_("区间选择"),
      beginWords_(new TStringList{"起", "起"}),
      finalWords_(new TStringList{"止", "止"}),
      childHints_(new TStringList),
      columnCaptions_(new TStringList) {
  // Defaults are added before OnChange is bound. Until built_ is set, Whole is false and
  // HintsChanged would do nothing anyway.
  for (const char* h : kDefaultHints) childHints_->Add(h);
  // The inner controls are the panel's description (selectpnl.qzf).
  LoadControlDescription(*this, "TSelectPanel");
  // This must follow the description load, because it reads the inner-control fields the load
  // fills in.
  ForwardInnerEvents();
  // The list sorts by the panel's row comparison itself (no handler call
  // per comparison).
  lvList->SetRowOrder(sortColumn_, sortAscending_);
  childHints_->OnChange = TNotifyEvent::Bind<&TSelectPanel::HintsChanged>(this);

  // built_ is set only now. Every earlier setter and layout call returned early through Whole, and
  // ShowPanes and Relayout here do the first real placement.
  ApplyChildHints();
  built_ = true;
  ShowPanes(style_);
  Relayout();
}

void TSelectPanel::ForwardInnerEvents() {
  // Each handler is bound once and handed to every control it serves (the
  // same method of the same object, as binding it again would give).
  const TNotifyEvent click = TNotifyEvent::Bind<&TSelectPanel::InnerClick>(this);
  const TNotifyEvent dblClick = TNotifyEvent::Bind<&TSelectPanel::InnerDblClick>(this);
  const TMouseEvent mouseDown = TMouseEvent::Bind<&TSelectPanel::InnerMouseDown>(this);
  const TMouseMoveEvent mouseMove = TMouseMoveEvent::Bind<&TSelectPanel::InnerMouseMove>(this);
  const TMouseEvent mouseUp = TMouseEvent::Bind<&TSelectPanel::InnerMouseUp>(this);
  const TDragDropEvent dragDrop = TDragDropEvent::Bind<&TSelectPanel::InnerDragDrop>(this);
  const TDragOverEvent dragOver = TDragOverEvent::Bind<&TSelectPanel::InnerDragOver>(this);
  const TEndDragEvent endDrag = TEndDragEvent::Bind<&TSelectPanel::InnerEndDrag>(this);
  const TEndDragEvent endDock = TEndDragEvent::Bind<&TSelectPanel::InnerEndDock>(this);
  const TStartDragEvent startDrag = TStartDragEvent::Bind<&TSelectPanel::InnerStartDrag>(this);
  const TStartDockEvent startDock = TStartDockEvent::Bind<&TSelectPanel::InnerStartDock>(this);
  const TDockDropEvent dockDrop = TDockDropEvent::Bind<&TSelectPanel::InnerDockDrop>(this);
  const TDockOverEvent dockOver = TDockOverEvent::Bind<&TSelectPanel::InnerDockOver>(this);
  const TGetSiteInfoEvent getSiteInfo = TGetSiteInfoEvent::Bind<&TSelectPanel::InnerGetSiteInfo>(this);
  const TUnDockEvent unDock = TUnDockEvent::Bind<&TSelectPanel::InnerUnDock>(this);
  const TKeyEvent keyDown = TKeyEvent::Bind<&TSelectPanel::InnerKeyDown>(this);
  const TKeyEvent keyUp = TKeyEvent::Bind<&TSelectPanel::InnerKeyUp>(this);
  const TKeyPressEvent keyPress = TKeyPressEvent::Bind<&TSelectPanel::InnerKeyPress>(this);

  // Clicks on the buttons are left alone, so their own handlers, such as LookupClick, still run.
  // The buttons only share the panel's mouse events.
  TControl* const plain[] = {pnlRange, pnlList, lblBegin, lblFinal, edBegin, edFinal, lvList};
  TControl* const buttons[] = {btnBegin, btnFinal, btnList, btnDelete, btnClear};
  for (TControl* c : plain) c->OnClick = click;
  auto mouse = [&](TControl* c) {
    c->OnMouseDown = mouseDown;
    c->OnMouseMove = mouseMove;
    c->OnMouseUp = mouseUp;
  };
  auto drag = [&](TControl* c) {
    c->OnDblClick = dblClick;
    c->OnDragDrop = dragDrop;
    c->OnDragOver = dragOver;
    c->OnEndDrag = endDrag;
    c->OnEndDock = endDock;
    c->OnStartDrag = startDrag;
    c->OnStartDock = startDock;
  };
  mouse(chkChoice);
  drag(chkChoice);
  for (TControl* c : plain) {
    mouse(c);
    drag(c);
  }
  for (TControl* c : buttons) mouse(c);
  for (TWinControl* c :
       std::initializer_list<TWinControl*>{chkChoice, pnlRange, pnlList, edBegin, edFinal, lvList}) {
    c->OnDockDrop = dockDrop;
    c->OnDockOver = dockOver;
    c->OnGetSiteInfo = getSiteInfo;
    c->OnUnDock = unDock;
  }
  // Only these controls forward keys. Key events keep the original sender when they reach the
  // panel's handlers.
  for (TWinControl* c : std::initializer_list<TWinControl*>{chkChoice, edBegin, edFinal, lvList}) {
    c->OnKeyDown = keyDown;
    c->OnKeyUp = keyUp;
    c->OnKeyPress = keyPress;
  }
}

TSelectPanel::~TSelectPanel() {
  // This stops the hint list from calling back into a panel that is being torn down.
  childHints_->OnChange.Clear();
}

bool TSelectPanel::Whole() const {
  // This is false before construction finishes, while the panel is being destroyed, and after any
  // inner control has been removed, because Notification clears its field. Entry points check it
  // before touching the inner controls.
  if (!built_ || Destroying()) return false;
  const void* inner[] = {chkChoice, pnlRange, lblBegin, edBegin, btnBegin,  lblFinal, edFinal,
                         btnFinal,  pnlList,  lvList,   btnList, btnDelete, btnClear};
  return std::all_of(std::begin(inner), std::end(inner), [](const void* p) { return p != nullptr; });
}

void TSelectPanel::Notification(TComponent* c, TOperation op) {
  TGroupBox::Notification(c, op);
  if (op != opRemove || !c) return;
  auto forget = [c](auto*& p) {
    // Only the matching field is cleared, so every other inner control stays reachable.
    if (p && static_cast<TComponent*>(p) == c) p = nullptr;
  };
  forget(chkChoice), forget(pnlRange), forget(lblBegin), forget(edBegin), forget(btnBegin);
  forget(lblFinal), forget(edFinal), forget(btnFinal), forget(pnlList), forget(lvList);
  forget(btnList), forget(btnDelete), forget(btnClear);
}

// ---- Style, choice and size ------------------------------------------------

bool TSelectPanel::IsRangeInput() const {
  // User-choice style counts as a range only while the check box choice is on.
  return style_ == sp_Range || (style_ == sp_UserChoice && userChoice_);
}

bool TSelectPanel::SkipSizeSwap() const {
  // While the panel or its parent is being read, the stored size already belongs to the stored
  // style, so swapping would undo it.
  if (Loading()) return true;
  TWinControl* p = Parent();
  return p && (p->ComponentState() & (csLoading | csReading)) != 0;
}

void TSelectPanel::SwapSize() {
  // Example: a 300x60 panel with other sizes of 200x150 becomes 200x150 and stores 300x60. The
  // next swap restores 300x60.
  int w = Width(), h = Height();
  int ow = otherWidth_, oh = otherHeight_;
  otherWidth_ = w;
  otherHeight_ = h;
  SetBounds(Left(), Top(), ow, oh);
}

void TSelectPanel::ShowPanes(TSelectStyle style) {
  chkChoice->SetVisible(style == sp_UserChoice);
  // Visible is read back just after being set, so the check box state only matters in user-choice
  // style.
  bool range = style == sp_Range || (chkChoice->Visible() && chkChoice->Checked());
  pnlRange->SetVisible(range);
  pnlList->SetVisible(!range);
}

void TSelectPanel::SetStyle(TSelectStyle v) {
  if (!Whole()) return;
  TSelectStyle next = v;
  if (RunTime()) {
    bool accept = true;
    // style_ still holds the old style here and in OnStyleChange. It is updated last, after the
    // panes have been shown and laid out for next.
    OnStyleChanging(this, style_, next, accept);
    if (!accept) return;
  }
  ShowPanes(next);
  TSelectStyle old = style_;
  // Only a move into or out of sp_Range swaps the size. Moving between sp_Discrete and
  // sp_UserChoice keeps it.
  if (next != old && (next == sp_Range || old == sp_Range) && !useVertical_ && !SkipSizeSwap()) SwapSize();
  LayoutFor(next);
  if (RunTime()) OnStyleChange(this, old, next);
  style_ = next;
}

void TSelectPanel::SetUseVertical(bool v) {
  // This only applies in range style and only on an actual change. Switching layout swaps the size
  // because the two layouts use different shapes.
  if (style_ != sp_Range || v == useVertical_) return;
  useVertical_ = v;
  if (!SkipSizeSwap()) SwapSize();
  Relayout();
}

void TSelectPanel::SetUserChoice(bool v) {
  // The value is ignored in the other styles.
  if (style_ != sp_UserChoice) return;
  // Setting it does what a click does, also when the value stays.
  userChoice_ = v;
  chkChoice->SetChecked(v);
  ChoiceChanged();
}

void TSelectPanel::ChoiceClick(TObject*) {
  if (!Whole() || style_ != sp_UserChoice) return;
  // The check box's own state becomes the choice, then the panes follow it.
  userChoice_ = chkChoice->Checked();
  ChoiceChanged();
}

void TSelectPanel::ChoiceChanged() {
  // LayoutFor is given sp_UserChoice explicitly, so both panes are laid out. ShowPanes then shows
  // only the one that matches the choice.
  LayoutFor(sp_UserChoice);
  ShowPanes(style_);
  if (RunTime()) OnTypeClick(this);
}

void TSelectPanel::SetFocus() {
  TGroupBox::SetFocus();
  // In list mode focus moves on to the list, because the group box itself takes no input.
  if (!IsRangeInput() && lvList->CanFocus()) lvList->SetFocus();
}

void TSelectPanel::SetEnabled(bool v) {
  // Every nested control gets the same state, not only the direct children.
  lastEnabled_ = v;
  TGroupBox::SetEnabled(v);
  EnableTree(this, v);
}

void TSelectPanel::EnableTree(TWinControl* parent, bool v) {
  // The loop walks a copy of the child list.
  for (TControl* c : std::vector<TControl*>(parent->ControlList())) {
    c->SetEnabled(v);
    if (auto* w = dynamic_cast<TWinControl*>(c)) EnableTree(w, v);
  }
}

// ---- Appearance properties -------------------------------------------------

void TSelectPanel::SetEditMask(const std::string& mask) {
  // The edit is emptied before the mask changes, so its text afterwards is the mask's blank form,
  // which is kept as blankText_. Change notifications are held off while the user's text is put
  // back. The end edit keeps its text.
  std::string kept = edBegin->Text();
  edBegin->SetSuppressChange(true);
  edBegin->SetText("");
  edBegin->SetEditMask(mask);
  edFinal->SetEditMask(mask);
  blankText_ = edBegin->IsMasked() ? edBegin->Text() : std::string();
  edBegin->SetText(kept);
  edBegin->SetSuppressChange(false);
  editMask_ = mask;
}

void TSelectPanel::SetGlyphIndex(int v) {
  if (v == glyphIndex_) return;
  btnBegin->SetGlyphIndex(v);
  // The other buttons copy what btnBegin ended up with, not v, so all three always match.
  btnFinal->SetGlyphIndex(btnBegin->GlyphIndex());
  btnList->SetGlyphIndex(btnBegin->GlyphIndex());
  glyphIndex_ = v;
}

void TSelectPanel::SetCanOpenWin(bool v) {
  if (v == canOpenWin_) return;
  canOpenWin_ = v;
  // Relayout gives the edits and the list the room the buttons freed, or takes it back.
  for (TF2Button* b : {btnBegin, btnFinal, btnList}) b->SetVisible(v);
  Relayout();
}

void TSelectPanel::SetHintWord(const std::string& v) {
  hintWord_ = v;
  // The check box shows the hint word, and its width is remeasured on relayout.
  chkChoice->SetCaption(v);
  Relayout();
}

std::string TSelectPanel::Word(const TStrings& words, int entry, const std::string& current) const {
  // Entry 0 is the one-line wording and entry 1 the two-line wording. With words {"A"}, either
  // entry gives "A". With no words, the label keeps its caption.
  if (words.Count() > entry) return words.Get(entry);
  if (words.Count() > 0) return words.Get(0);  // one entry serves both layouts
  return current;
}

void TSelectPanel::ApplyWords() {
  // User-choice style always uses the two-line range layout, so it takes entry 1.
  int entry = style_ == sp_UserChoice ? 1 : 0;
  lblBegin->SetCaption(Word(*beginWords_, entry, lblBegin->Caption()));
  lblFinal->SetCaption(Word(*finalWords_, entry, lblFinal->Caption()));
}

void TSelectPanel::SetBeginWords(TStrings* words) {
  beginWords_->Clear();
  // At most two words are kept. A null list clears them, which leaves the labels as they are.
  for (int i = 0; words && i < std::min(2, words->Count()); ++i) beginWords_->Add(words->Get(i));
  ApplyWords();
  Relayout();
}

void TSelectPanel::SetFinalWords(TStrings* words) {
  finalWords_->Clear();
  for (int i = 0; words && i < std::min(2, words->Count()); ++i) finalWords_->Add(words->Get(i));
  ApplyWords();
  Relayout();
}

void TSelectPanel::SetChildHints(TStrings* hints) {
  // Assigning from its own list is skipped. The Assign raises OnChange, which already applies the
  // hints. The explicit call below covers the null and self cases.
  if (hints && hints != childHints_.get())
    childHints_->Assign(hints);
  else if (!hints)
    childHints_->Clear();
  ApplyChildHints();
}

void TSelectPanel::HintsChanged(TObject*) {
  if (Whole()) ApplyChildHints();
}

void TSelectPanel::ApplyChildHints() {
  TControl* targets[9] = {chkChoice, edBegin, btnBegin,  edFinal, btnFinal,
                          lvList,    btnList, btnDelete, btnClear};
  // Entries past nine are ignored. Missing entries leave those controls' hints unchanged, so
  // clearing the list changes no hint.
  for (int i = 0; i < std::min(9, childHints_->Count()); ++i) targets[i]->SetHint(childHints_->Get(i));
}

// ---- List properties -------------------------------------------------------

void TSelectPanel::SetCheckDuplicate(TCheckDuplicate v) {
  // Turning a check on also turns sorting on, and in list mode it removes existing duplicates.
  // Turning the check off does not turn sorting off.
  lvList->SetCheckDuplicate(v);
  if (v == cd_None) return;
  SetSortListBox(true);
  if (!IsRangeInput()) lvList->RemoveDuplicates();
}

void TSelectPanel::SetSortListBox(bool v) {
  sortListBox_ = v;
  // Sorting is by item text, using the panel's row order set through SetRowOrder.
  lvList->SetSortType(v ? stText : stNone);
}

TListColumns* TSelectPanel::Columns() const {
  // The column, header, selection and item properties are kept only by the list view and passed
  // straight through.
  return lvList->Columns();
}
void TSelectPanel::SetColumns(TListColumns* c) {
  lvList->SetColumns(c);
}

TStrings* TSelectPanel::ColumnCaptions() const {
  // The list is rebuilt from the live columns on every read. Editing the returned list does not
  // change the columns.
  columnCaptions_->Clear();
  for (int i = 0; i < lvList->Columns()->Count(); ++i)
    columnCaptions_->Add(lvList->Columns()->Items(i)->Caption());
  return columnCaptions_.get();
}

void TSelectPanel::SetColumnCaptions(TStrings* captions) {
  TListColumns* cols = lvList->Columns();
  // All columns are replaced. Null leaves the list with no columns.
  cols->Clear();
  if (!captions) return;
  for (int i = 0; i < captions->Count(); ++i) {
    TListColumn* c = cols->Add();
    c->SetCaption(captions->Get(i));
    // As wide as its text plus the header's margins.
    c->SetWidth(TextWidthOf(*lvList->Font(), captions->Get(i)) + 12);
  }
}

bool TSelectPanel::ColumnsAutoSize() const {
  return lvList->ColumnsAutoSize();
}
void TSelectPanel::SetColumnsAutoSize(bool v) {
  lvList->SetColumnsAutoSize(v);
}
bool TSelectPanel::ShowColumnHeader() const {
  return lvList->ShowColumnHeaders();
}
void TSelectPanel::SetShowColumnHeader(bool v) {
  lvList->SetShowColumnHeaders(v);
}
bool TSelectPanel::ListHideSelection() const {
  return lvList->HideSelection();
}
void TSelectPanel::SetListHideSelection(bool v) {
  lvList->SetHideSelection(v);
}
TListItems* TSelectPanel::Items() const {
  return lvList->Items();
}
void TSelectPanel::SetItems(TListItems* items) {
  lvList->SetItems(items);
}

// ---- List operations -------------------------------------------------------

void TSelectPanel::DeleteSelectedRows() {
  bool accept = true;
  // The handler may destroy the panel, so the weak reference is checked before the list is
  // touched.
  TWeakRef<TSelectPanel> self(this);
  if (RunTime()) OnDeleteClick(this, accept);
  if (!self || !accept) return;
  TListItems* items = lvList->Items();
  items->BeginUpdate();
  // Deleting from the end keeps the indices still to be visited valid. The bound is re-checked at
  // each step.
  for (int i = items->Count() - 1; i >= 0; --i)
    if (i < items->Count() && items->Item(i)->Selected()) items->Delete(i);
  items->EndUpdate();
}

void TSelectPanel::ClearList() {
  lvList->Items()->Clear();
  if (lvList->CanFocus()) {
    try {
      lvList->SetFocus();
    } catch (const EInvalidOperation&) {
    }
  }
  // The event comes after the clearing, so its handler sees an empty list. A failure to focus is
  // ignored.
  if (RunTime()) OnClearClick(this);
}

int TSelectPanel::CompareRows(TListItem* a, TListItem* b) const {
  return CompareListRows(a, b, sortColumn_, sortAscending_);
}

void TSelectPanel::SortByColumn(int column) {
  // A second click on the same column reverses the order. A new column starts ascending.
  if (column == sortColumn_) {
    sortAscending_ = !sortAscending_;
  } else {
    sortColumn_ = column;
    sortAscending_ = true;
  }
  lvList->SetRowOrder(sortColumn_, sortAscending_);
  lvList->AlphaSort();
}

void TSelectPanel::ListColumnClick(TObject*, TListColumn* column) {
  if (column) SortByColumn(column->Index());
}

void TSelectPanel::DeleteClick(TObject*) {
  if (Whole()) DeleteSelectedRows();
}

void TSelectPanel::ClearClick(TObject*) {
  if (Whole()) ClearList();
}

// ---- Saved value -----------------------------------------------------------

namespace {
const char kEscape = '\x02';
// Each character kEscaped[k] is written as kEscape followed by kEscapeLetters[k]. kEscape is
// itself in the list, so text that contains it round-trips.
const char kEscaped[] = {'\x01', '\x02', '\x03', '\x04', '\r', '\n'};
const char kEscapeLetters[] = {'a', 'b', 'c', 'd', 'r', 'n'};
}  // namespace

std::string EscapeSavedText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    size_t k = 0;
    while (k < sizeof kEscaped && kEscaped[k] != c) ++k;
    if (k < sizeof kEscaped) {
      out += kEscape;
      out += kEscapeLetters[k];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeSavedText(const std::string& Text) {
  // Text without kEscape comes back as it is.
  if (Text.find(kEscape) == std::string::npos) return Text;
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // An escape followed by an unknown letter, or at the very end, is kept literally.
    if (Text[i] == kEscape && i + 1 < Text.size()) {
      size_t k = 0;
      while (k < sizeof kEscapeLetters && kEscapeLetters[k] != Text[i + 1]) ++k;
      if (k < sizeof kEscapeLetters) {
        out += kEscaped[k];
        ++i;
        continue;
      }
    }
    out += Text[i];
  }
  return out;
}

std::string TSelectPanel::ListText() const {
  std::string out;
  TListItems* items = lvList->Items();
  // Each row is its caption, then each sub-item preceded by kSaveCellSep, then kSaveRowEnd, with
  // every cell escaped.
  for (int i = 0; i < items->Count(); ++i) {
    TListItem* row = items->Item(i);
    out += EscapeSavedText(row->Caption());
    for (int k = 0; k < row->SubItems()->Count(); ++k)
      out += kSaveCellSep + EscapeSavedText(row->SubItems()->Get(k));
    out += kSaveRowEnd;
  }
  return out;
}

std::string TSelectPanel::SaveValue() const {
  const std::string sep(1, kSaveFieldSep);
  // The text starts with the style name. A range adds the begin and end, the list adds the row
  // text, and user choice adds "True" or "False" before the matching part.
  std::string out = SelectStyleType().ValueName(style_);
  switch (style_) {
    case sp_Range:
      out += sep + EscapeSavedText(edBegin->Text()) + sep + EscapeSavedText(edFinal->Text());
      break;
    case sp_Discrete:
      out += sep + ListText();
      break;
    case sp_UserChoice:
      out += sep + (userChoice_ ? "True" : "False");
      if (userChoice_)
        out += sep + EscapeSavedText(edBegin->Text()) + sep + EscapeSavedText(edFinal->Text());
      else
        out += sep + ListText();
      break;
  }
  return out;
}

bool TSelectPanel::FillListFromText(const std::string& text) {
  // The old rows are cleared even when loading fails, and rows added before a failing row remain.
  lvList->Items()->Clear();
  if (text.empty()) return true;
  for (const std::string& piece : SplitAt(text, kSaveRowEnd)) {
    // Empty pieces are skipped, so the kSaveRowEnd after the last row adds no blank row.
    if (piece.empty()) continue;
    std::vector<std::string> cells = SplitAt(piece, kSaveCellSep);
    for (std::string& cell : cells) cell = UnescapeSavedText(cell);
    if (!lvList->AddRow(cells)) return false;
  }
  return true;
}

void TSelectPanel::LoadValue(const std::string& text) {
  const std::string sep(1, kSaveFieldSep);
  // Fields are numbered from 1, and field 1 is the style name. The panel's style is never changed.
  // An unknown name loads nothing.
  std::string kind = GetField(text, sep, 1);
  if (kind == "sp_Range") {
    edBegin->SetText(UnescapeSavedText(GetField(text, sep, 2)));
    edFinal->SetText(UnescapeSavedText(GetField(text, sep, 3)));
  } else if (kind == "sp_Discrete") {
    if (!FillListFromText(GetField(text, sep, 2))) throw EParseSaveValueError();
  } else if (kind == "sp_UserChoice") {
    std::string choice = GetField(text, sep, 2);
    bool isRange = SameText(choice, "True");
    // A value other than "True" or "False" leaves the choice as it was, yet the text is still read
    // as a list.
    if (isRange || SameText(choice, "False")) SetUserChoice(isRange);
    if (isRange) {
      edBegin->SetText(UnescapeSavedText(GetField(text, sep, 3)));
      edFinal->SetText(UnescapeSavedText(GetField(text, sep, 4)));
    } else if (!FillListFromText(GetField(text, sep, 3))) {
      throw EParseSaveValueError();
    }
  }
}

// ---- Exit check ------------------------------------------------------------

bool TSelectPanel::IsBlankOrDiscard(const std::string& text) const {
  // A blank match is either exact or after trimming both sides. The discard word is compared with
  // the trimmed text as stored.
  if (!blankText_.empty() && (text == blankText_ || TrimText(text) == TrimText(blankText_))) return true;
  return useDiscard_ && TrimText(text) == discard_;
}

bool TSelectPanel::ShouldSwap(const std::string& b, const std::string& e) const {
  // An empty side never swaps, whatever the type.
  if (b.empty() || e.empty()) return false;
  switch (valueType_) {
    case vt_String:
    case vt_Time:
      if (IsBlankOrDiscard(b) || IsBlankOrDiscard(e)) return false;
      // This is a byte-wise string comparison.
      return b > e;
    case vt_Number: {
      int64_t x = 0, y = 0;
      // Unreadable numbers count as 0. With "abc" and "-5", 0 > -5, so the values swap.
      if (!ReadInteger(b, x)) x = 0;
      if (!ReadInteger(e, y)) y = 0;
      return x > y;
    }
    case vt_Date: {
      if (!autoChangeDateSite_ || IsBlankOrDiscard(b) || IsBlankOrDiscard(e)) return false;
      // Without a date order, dates compare as plain text.
      if (dateType_ == dt_NoneCare) return b > e;
      TDateTime db = 0, de = 0;
      bool hasB = ParsePanelDate(b, dateSign_, dateType_, blankText_, db);
      bool hasE = ParsePanelDate(e, dateSign_, dateType_, blankText_, de);
      // No date counts as the earliest.
      if (!hasB) return false;
      return !hasE || db > de;
    }
    case vt_Float:
      // This compares values, not text, so "10.5" > "9.75".
      return FloatOf(b) > FloatOf(e);
    case vt_OtherMask:
      return false;
  }
  return false;
}

void TSelectPanel::CheckRange() {
  if (!Whole()) return;
  // Unless the mask starts with '!', both edits are trimmed first, so the comparison sees the
  // trimmed text.
  if (editMask_.empty() || editMask_[0] != '!') {
    edBegin->SetText(TrimText(edBegin->Text()));
    edFinal->SetText(TrimText(edFinal->Text()));
  }
  std::string b = edBegin->Text(), e = edFinal->Text();
  // If begin is after end, the two texts are exchanged. For vt_Number, "20" and "5" become "5" and
  // "20".
  if (!ShouldSwap(b, e)) return;
  edBegin->SetText(e);
  edFinal->SetText(b);
}

void TSelectPanel::DoExit() {
  // The range is checked at run time before the base class raises the exit event.
  if (Whole() && RunTime()) CheckRange();
  TGroupBox::DoExit();
}

// ---- Lookup ----------------------------------------------------------------

void TSelectPanel::LookupClick(TObject* sender) {
  if (!Whole() || !RunTime()) return;
  // Any sender other than the two range buttons is served by the list.
  TWinControl* served = sender == btnBegin   ? static_cast<TWinControl*>(edBegin)
                        : sender == btnFinal ? static_cast<TWinControl*>(edFinal)
                                             : static_cast<TWinControl*>(lvList);
  TWeakRef<TSelectPanel> self(this);
  TWeakRef<TWinControl> keep(served);
  if (served->CanFocus()) {
    try {
      served->SetFocus();
    } catch (const EInvalidOperation&) {
    }
  }
  // Setting focus can run handlers that free the panel or the served control, so both are checked
  // before anything goes on.
  if (!self || !keep) return;
  TCustomForm* form = dynamic_cast<TCustomForm*>(Owner());
  // The owner is preferred when it is a form. Otherwise the form that contains the panel is used.
  if (!form) form = GetParentForm(this);
  // Sent, not posted: the form has answered (and filled the edit or the
  // list) when it returns.
  if (form) form->Perform(WM_F2REQUEST, 0, reinterpret_cast<intptr_t>(served));
  if (self && keep) OnOpenWinClick(this, served);
}

// ---- Layout ----------------------------------------------------------------

void TSelectPanel::Resize() {
  // Children are placed for the new size before the base class raises its resize.
  Relayout();
  TGroupBox::Resize();
}

void TSelectPanel::FontChanged() {
  TGroupBox::FontChanged();
  Relayout();
}

void TSelectPanel::Loaded() {
  TGroupBox::Loaded();
  Relayout();
}

void TSelectPanel::Relayout() {
  // While the panel loads, the property setters do not lay it out.
  if (Loading()) return;  // Loaded lays the panel out once
  LayoutFor(style_);
}

void TSelectPanel::PlacePanes(TPanel* front, TPanel* back, int top, int height, int width) {
  // Both panes get the same rectangle. The z-order puts front on top, and ShowPanes decides which
  // one shows.
  front->BringToFront();
  back->SendToBack();
  front->SetBounds(2, top, width, height);
  back->SetBounds(2, top, width, height);
}

void TSelectPanel::FontSettled() {
  TGroupBox::FontSettled();
  Relayout();
}

void TSelectPanel::LayoutFor(TSelectStyle style) {
  // layingOut_ blocks a layout nested inside this one while children are moved and resized.
  if (!Whole() || layingOut_) return;
  // Laid out in the font it is shown with, and while a form is built once
  // that form is complete: the description and the form's code still set
  // the style, words, size and font, each of which would lay it out (and
  // measure its texts) again.
  if (DefersMeasuring() || TFormBuildScope::Active()) {
    PutOffMeasuring();
    return;
  }
  ++layingOut_;
  const TFont& chkFont = *chkChoice->Font();
  std::string chkText = chkChoice->Caption();
  // The check box is sized to its text plus 24 pixels for the box, and one line plus 2 pixels
  // high.
  chkChoice->SetBounds(chkChoice->Left(), chkChoice->Top(), TextWidthOf(chkFont, chkText) + 24,
                       TextHeightOf(chkFont, chkText) + 2);
  int captionHeight = TextHeightOf(*Font(), Caption());
  switch (style) {
    case sp_Range:
    case sp_Discrete: {
      chkChoice->SetVisible(false);
      // With a caption height of 13 and a 200x100 panel, panes start at 16 and are 81 high and 195
      // wide.
      int top = captionHeight + 3;
      int height = Height() - top - kBevelWidth - 2;
      int width = Width() - 2 - kBevelWidth - 2;
      if (style == sp_Range) {
        PlacePanes(pnlRange, pnlList, top, height, width);
        if (useVertical_)
          LayoutRangeTwoLines();
        else
          LayoutRangeOneLine();
      } else {
        PlacePanes(pnlList, pnlRange, top, height, width);
        LayoutList();
      }
      break;
    }
    case sp_UserChoice: {
      chkChoice->SetVisible(true);
      chkChoice->BringToFront();
      // The check box sits 16 pixels in, just below the group caption, and the panes start below
      // it.
      chkChoice->SetBounds(16, captionHeight + 1, chkChoice->Width(), chkChoice->Height());
      int top = chkChoice->Top() + TextHeightOf(chkFont, chkText) + 2;
      TPanel* active = userChoice_ ? pnlRange : pnlList;
      TPanel* other = userChoice_ ? pnlList : pnlRange;
      PlacePanes(active, other, top, Height() - top - 2, Width() - 2 - 2);
      // Both panes are kept ready for a switch.
      LayoutRangeTwoLines();
      LayoutList();
      break;
    }
  }
  --layingOut_;
}

void TSelectPanel::LayoutRangeOneLine() {
  // The words first, so the free width counts the labels as shown.
  lblBegin->SetCaption(Word(*beginWords_, 0, lblBegin->Caption()));
  lblFinal->SetCaption(Word(*finalWords_, 0, lblFinal->Caption()));
  int paneWidth = pnlRange->Width();
  int top = (pnlRange->Height() - edBegin->Height()) / 2;
  lblBegin->SetBounds(2, top, lblBegin->Width(), lblBegin->Height());
  // Example: a 300-wide pane, labels 20 wide, buttons shown at 21 each: 300 - 2 - 20 - 2 - 20 - 2
  // = 254, minus 46 for the buttons leaves 208, so each edit is 103.
  int free = paneWidth - lblBegin->Left() - lblBegin->Width() - 2 - lblFinal->Width() - 2;
  if (canOpenWin_) free -= btnBegin->Width() + 2 + btnFinal->Width() + 2;
  int editWidth = free / 2 - 1;
  edBegin->SetBounds(lblBegin->Left() + lblBegin->Width() + 1, top, editWidth, edBegin->Height());
  int edBeginRight = edBegin->Left() + edBegin->Width();
  if (canOpenWin_) btnBegin->SetBounds(edBeginRight + 2, top, btnBegin->Width(), btnBegin->Height());
  int finalLeft = canOpenWin_ ? btnBegin->Left() + btnBegin->Width() + 2 : edBeginRight + 4;
  lblFinal->SetBounds(finalLeft, top, lblFinal->Width(), lblFinal->Height());
  edFinal->SetBounds(lblFinal->Left() + lblFinal->Width() + 2, top, editWidth, edFinal->Height());
  if (canOpenWin_)
    btnFinal->SetBounds(edFinal->Left() + edFinal->Width() + 2, top, btnFinal->Width(), btnFinal->Height());
}

void TSelectPanel::LayoutRangeTwoLines() {
  lblBegin->SetCaption(Word(*beginWords_, 1, lblBegin->Caption()));
  lblFinal->SetCaption(Word(*finalWords_, 1, lblFinal->Caption()));
  int paneWidth = pnlRange->Width();
  // The free height is split into three equal gaps. Height 60 with edits 21 high gives 6. The end
  // row then starts at 6 + 6 + 21 = 33.
  int gap = (pnlRange->Height() - edBegin->Height() - edFinal->Height()) / 3;
  lblBegin->SetBounds(2, gap, lblBegin->Width(), lblBegin->Height());
  int editWidth = canOpenWin_ ? paneWidth - lblBegin->Left() - lblBegin->Width() - btnBegin->Width() - 4
                              : paneWidth - lblBegin->Left() - lblBegin->Width() - 2;
  edBegin->SetBounds(lblBegin->Left() + lblBegin->Width() + 2, gap, editWidth, edBegin->Height());
  if (canOpenWin_)
    btnBegin->SetBounds(edBegin->Left() + edBegin->Width() + 1, gap, btnBegin->Width(), btnBegin->Height());
  int finalTop = gap + lblBegin->Top() + edBegin->Height();
  lblFinal->SetBounds(lblBegin->Left(), finalTop, lblFinal->Width(), lblFinal->Height());
  edFinal->SetBounds(edBegin->Left(), finalTop, editWidth, edFinal->Height());
  if (canOpenWin_) btnFinal->SetBounds(btnBegin->Left(), finalTop, btnFinal->Width(), btnFinal->Height());
}

void TSelectPanel::LayoutList() {
  int paneWidth = pnlList->Width();
  // The list keeps its left edge and fills the pane height. The lookup, delete and clear buttons
  // stack down its right side.
  lvList->SetBounds(lvList->Left(), 0, paneWidth - lvList->Left() - btnList->Width() - 3, pnlList->Height());
  btnList->SetBounds(lvList->Width() + 2, lvList->Top(), btnList->Width(), btnList->Height());
  btnDelete->SetBounds(btnList->Left(), btnList->Top() + btnList->Height(), btnDelete->Width(),
                       btnDelete->Height());
  btnClear->SetBounds(btnList->Left(), btnDelete->Top() + btnDelete->Height(), btnClear->Width(),
                      btnClear->Height());
}

// ---- Event forwarding ------------------------------------------------------

bool TSelectPanel::KeepsSender(TObject* sender) const {
  // Events from these controls reach the panel's handlers with their own sender and coordinates.
  // Others report the panel.
  return sender == lvList || sender == edBegin || sender == edFinal;
}

TPoint TSelectPanel::ToPanel(TObject* sender, int x, int y) const {
  auto* c = dynamic_cast<TControl*>(sender);
  if (!c || c == this) return TPoint{x, y};
  // Coordinates are converted through the screen, from the sender's space to the panel's.
  return ScreenToClient(c->ClientToScreen(TPoint{x, y}));
}

void TSelectPanel::InnerClick(TObject* sender) {
  if (RunTime()) OnClick(KeepsSender(sender) ? sender : this);
}

void TSelectPanel::InnerDblClick(TObject* sender) {
  if (RunTime()) OnDblClick(KeepsSender(sender) ? sender : this);
}

void TSelectPanel::InnerMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
  if (!RunTime() || !OnMouseDown) return;
  // Nothing is computed when no handler is assigned.
  if (KeepsSender(sender)) return OnMouseDown(sender, button, shift, x, y);
  TPoint p = ToPanel(sender, x, y);
  OnMouseDown(this, button, shift, p.X, p.Y);
}

void TSelectPanel::InnerMouseMove(TObject* sender, TShiftState shift, int x, int y) {
  if (!RunTime() || !OnMouseMove) return;
  if (KeepsSender(sender)) return OnMouseMove(sender, shift, x, y);
  TPoint p = ToPanel(sender, x, y);
  OnMouseMove(this, shift, p.X, p.Y);
}

void TSelectPanel::InnerMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
  if (!RunTime() || !OnMouseUp) return;
  if (KeepsSender(sender)) return OnMouseUp(sender, button, shift, x, y);
  TPoint p = ToPanel(sender, x, y);
  OnMouseUp(this, button, shift, p.X, p.Y);
}

void TSelectPanel::InnerKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  // Key events always keep the original sender, unlike clicks.
  if (RunTime()) OnKeyDown(sender, key, shift);
}
void TSelectPanel::InnerKeyUp(TObject* sender, uint16_t& key, TShiftState shift) {
  if (RunTime()) OnKeyUp(sender, key, shift);
}
void TSelectPanel::InnerKeyPress(TObject* sender, char& key) {
  if (RunTime()) OnKeyPress(sender, key);
}

void TSelectPanel::InnerDragDrop(TObject* sender, TObject* source, int x, int y) {
  if (!RunTime() || !OnDragDrop) return;
  // Drag and dock events always report the panel as sender, in panel coordinates.
  TPoint p = ToPanel(sender, x, y);
  OnDragDrop(this, source, p.X, p.Y);
}
void TSelectPanel::InnerDragOver(TObject* sender, TObject* source, int x, int y, TDragState state,
                                 bool& accept) {
  if (!RunTime() || !OnDragOver) return;
  TPoint p = ToPanel(sender, x, y);
  OnDragOver(this, source, p.X, p.Y, state, accept);
}
void TSelectPanel::InnerEndDrag(TObject* sender, TObject* target, int x, int y) {
  if (!RunTime() || !OnEndDrag) return;
  TPoint p = ToPanel(sender, x, y);
  OnEndDrag(this, target, p.X, p.Y);
}
void TSelectPanel::InnerEndDock(TObject* sender, TObject* target, int x, int y) {
  if (!RunTime() || !OnEndDock) return;
  TPoint p = ToPanel(sender, x, y);
  OnEndDock(this, target, p.X, p.Y);
}
void TSelectPanel::InnerStartDrag(TObject*, TObject*& dragObject) {
  // The drag object the handler supplies goes back to the inner control that started the drag.
  if (RunTime()) OnStartDrag(this, dragObject);
}
void TSelectPanel::InnerStartDock(TObject*, TObject*& dragObject) {
  if (RunTime()) OnStartDock(this, dragObject);
}
void TSelectPanel::InnerDockDrop(TObject* sender, TObject* source, int x, int y) {
  if (!RunTime() || !OnDockDrop) return;
  TPoint p = ToPanel(sender, x, y);
  OnDockDrop(this, source, p.X, p.Y);
}
void TSelectPanel::InnerDockOver(TObject* sender, TObject* source, int x, int y, TDragState state,
                                 bool& accept) {
  if (!RunTime() || !OnDockOver) return;
  TPoint p = ToPanel(sender, x, y);
  OnDockOver(this, source, p.X, p.Y, state, accept);
}
void TSelectPanel::InnerGetSiteInfo(TObject* sender, TControl* client, TRect& rect, TPoint pos,
                                    bool& canDock) {
  if (!RunTime() || !OnGetSiteInfo) return;
  OnGetSiteInfo(this, client, rect, ToPanel(sender, pos.X, pos.Y), canDock);
}
void TSelectPanel::InnerUnDock(TObject*, TControl* client, TWinControl* target, bool& allow) {
  if (RunTime()) OnUnDock(this, client, target, allow);
}

void TSelectPanel::ListSelectItem(TObject* sender, TListItem* item, bool selected) {
  // A null item is reported with index -1.
  if (RunTime()) OnItemSelect(sender, item, item ? item->Index() : -1, selected);
}
void TSelectPanel::ListChange(TObject* sender, TListItem* item, TItemChange change) {
  if (RunTime()) OnItemChange(sender, item, change);
}
void TSelectPanel::ListChanging(TObject* sender, TListItem* item, TItemChange change, bool& allow) {
  if (RunTime()) OnItemChanging(sender, item, change, allow);
}

}  // namespace qz
