/*
 * Controls sit in a parent tree that is separate from ownership. A TWinControl keeps its children
 * in paint order, keeps its windowed children in a tab list, lays out its aligned children, and
 * frees its unowned children when it goes. Font, colour and ShowHint flow from a parent to the
 * children that follow it, and each setter pushes the value down. Raw messages enter through
 * Perform and WndProc and become mouse, key and click calls that fire the On events; weak
 * references guard against handlers that free the control. Font measuring can be put off while a
 * form holds it or while a thread-local build scope is open, and it settles when the outermost
 * scope ends.
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/rtti.h"

namespace qz {

const TEnumType& AlignType() {
  static const TEnumType t{"TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
  return t;
}

const TEnumType& MouseButtonType() {
  static const TEnumType t{"TMouseButton", {"mbLeft", "mbRight", "mbMiddle"}};
  return t;
}

// Caption and Text publish the same getter and setter under two property names.
void PublishCaption(TClassInfo& ci) {
  TClassBuilder<TControl>(ci).Str("Caption", &TControl::GetText, &TControl::SetText);
}
void PublishText(TClassInfo& ci) {
  TClassBuilder<TControl>(ci).Str("Text", &TControl::GetText, &TControl::SetText);
}

static void RegisterControlProps(TClassInfo& ci) {
  TClassBuilder<TControl>(ci)
      .Int("Left", &TControl::Left, &TControl::SetLeft)
      .Int("Top", &TControl::Top, &TControl::SetTop)
      .Int("Width", &TControl::Width, &TControl::SetWidth)
      .Int("Height", &TControl::Height, &TControl::SetHeight)
      .Enum("Align", &TControl::Align, &TControl::SetAlign, AlignType())
      .Bool("Visible", &TControl::Visible, &TControl::SetVisible)
      .Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled)
      .Str("Hint", &TControl::Hint, &TControl::SetHint)
      .Bool("ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
      .Bool("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint)
      .Int("Color", &TControl::Color, &TControl::SetColor, "TColor", &ColorIdents())
      .Bool("ParentColor", &TControl::ParentColor, &TControl::SetParentColor)
      .Obj("Font", &TControl::Font, &TControl::SetFont, "TFont")
      .Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont)
      .Int("Cursor", &TControl::Cursor, &TControl::SetCursor, "TCursor", &CursorIdents())
      .Event("OnClick", &TControl::OnClick)
      .Event("OnDblClick", &TControl::OnDblClick)
      .Event("OnMouseDown", &TControl::OnMouseDown, "TMouseEvent")
      .Event("OnMouseMove", &TControl::OnMouseMove, "TMouseMoveEvent")
      .Event("OnMouseUp", &TControl::OnMouseUp, "TMouseEvent")
      .Event("OnResize", &TControl::OnResize)
      .Event("OnDragDrop", &TControl::OnDragDrop, "TDragDropEvent")
      .Event("OnDragOver", &TControl::OnDragOver, "TDragOverEvent")
      .Event("OnEndDrag", &TControl::OnEndDrag, "TEndDragEvent")
      .Event("OnStartDrag", &TControl::OnStartDrag, "TStartDragEvent")
      .Event("OnEndDock", &TControl::OnEndDock, "TEndDragEvent")
      .Event("OnStartDock", &TControl::OnStartDock, "TStartDockEvent");
}

static void RegisterWinControlProps(TClassInfo& ci) {
  TClassBuilder<TWinControl>(ci)
      .Int("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, "TTabOrder")
      .Bool("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop)
      .Bool("Ctl3D", &TWinControl::Ctl3D, &TWinControl::SetCtl3D)
      .Event("OnEnter", &TWinControl::OnEnter)
      .Event("OnExit", &TWinControl::OnExit)
      .Event("OnKeyDown", &TWinControl::OnKeyDown, "TKeyEvent")
      .Event("OnKeyPress", &TWinControl::OnKeyPress, "TKeyPressEvent")
      .Event("OnKeyUp", &TWinControl::OnKeyUp, "TKeyEvent")
      .Event("OnDockDrop", &TWinControl::OnDockDrop, "TDockDropEvent")
      .Event("OnDockOver", &TWinControl::OnDockOver, "TDockOverEvent")
      .Event("OnGetSiteInfo", &TWinControl::OnGetSiteInfo, "TGetSiteInfoEvent")
      .Event("OnUnDock", &TWinControl::OnUnDock, "TUnDockEvent");
}

QZ_IMPLEMENT_CLASS(TControl, TComponent, RegisterControlProps)
QZ_IMPLEMENT_CLASS(TWinControl, TControl, RegisterWinControlProps)

// ---- TControl --------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  // The control owns its font; changes to it come back through OnFontChange.
  font_->OnChange = TNotifyEvent::Bind<&TControl::OnFontChange>(this);
}

// After Free, BeforeDestruction has already detached the control, so parent_ is null here. The
// removal matters only for a plain delete.
TControl::~TControl() {
  KillLifeToken();
  if (parent_) parent_->RemoveControl(this);
}

// The base runs first. Teardown then frees the owned components while this control is still in its
// parent's list, and only then is the control detached.
void TControl::BeforeDestruction() {
  TComponent::BeforeDestruction();
  KillLifeToken();
  if (parent_) parent_->RemoveControl(this);
}

// The cycle check walks up from the new parent and throws before anything changes if it meets this
// control. Once a parent is set, the control takes the font, colour and ShowHint it follows from
// that parent. Unparenting inherits nothing.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent) {
    for (const TControl* p = parent; p; p = p->parent_)
      if (p == this) throw EInvalidOperation("Control cannot have itself or a child as parent");
  }
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
  ParentChanged();
  if (parent_) {
    ParentFontChanged();
    ParentColorChanged();
    if (parentShowHint_) showHint_ = parent_->showHint_;
  }
}

// Negative sizes clamp to 0, so SetBounds(10,10,-5,20) on a control already at 10,10,0,20 does
// nothing. BoundsChanged may free the control, hence the weak reference. Resize fires only when
// the size changes; a move alone does not fire it.
void TControl::SetBounds(int left, int top, int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  TWeakRef<TControl> self(this);
  BoundsChanged();
  if (!self) return;
  if (parent_ && align_ != alNone) parent_->Realign();
  if (resized && self) Resize();
  if (self) Invalidate();
}

// Adds each Left and Top up the parent chain, and the root gives its own position. A root at
// (100,50) with a child at (10,20) gives (110,70).
TPoint TControl::ClientOrigin() const {
  if (!parent_) return TPoint{left_, top_};
  TPoint p = parent_->ClientOrigin();
  return TPoint{p.X + left_, p.Y + top_};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint{p.X + o.X, p.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  TPoint o = ClientOrigin();
  return TPoint{p.X - o.X, p.Y - o.Y};
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  VisibleChanged();
}

// The parent realigns only when this control is aligned. It repaints in every case, since the area
// this control covered changes.
void TControl::VisibleChanged() {
  if (parent_) {
    if (align_ != alNone) parent_->Realign();
    parent_->Invalidate();
  }
}

// False as soon as any control up the parent chain is hidden.
bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  EnabledChanged();
  Invalidate();
}

// Like Showing, but for Enabled: one disabled ancestor disables the whole chain below it.
bool TControl::EffectivelyEnabled() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

void TControl::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  TextChanged();
  Invalidate();
}

// Always pushes the value, even when it is unchanged, and stops following the parent. The descent
// is iterative, and a child that does not follow its parent shields its whole subtree.
void TControl::SetShowHint(bool v) {
  showHint_ = v;
  parentShowHint_ = false;
  // Children that follow their parent follow the change, all the way down.
  std::vector<TControl*> stack{this};
  while (!stack.empty()) {
    auto* w = ClassCast<TWinControl>(stack.back());
    stack.pop_back();
    if (!w) continue;
    for (TControl* c : w->ControlList())
      if (c->parentShowHint_) {
        c->showHint_ = v;
        stack.push_back(c);
      }
  }
}

// Turning following on copies the parent's value at once. Turning it off keeps the current value.
void TControl::SetParentShowHint(bool v) {
  parentShowHint_ = v;
  if (v && parent_) showHint_ = parent_->showHint_;
}

void TControl::SetColor(TColor c) {
  // Setting any colour, even the current one, stops following the parent.
  parentColor_ = false;
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void TControl::SetParentColor(bool v) {
  parentColor_ = v;
  if (v) ParentColorChanged();
}

// Copies only when following a parent and the colours differ, so an unchanged parent colour causes
// no repaint.
void TControl::ParentColorChanged() {
  if (parentColor_ && parent_ && color_ != parent_->color_) {
    color_ = parent_->color_;
    Invalidate();
  }
}

// Copies into the control's own font; a null font is ignored.
void TControl::SetFont(TFont* font) {
  if (font) font_->Assign(font);
}

void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v) ParentFontChanged();
}

void TControl::OnFontChange(TObject*) {
  // fontFromParent_ is set only inside ParentFontChanged. So a copy from the parent keeps
  // parentFont_, while any other change stops following the parent.
  if (!fontFromParent_) parentFont_ = false;
  FontChanged();
}

void TControl::FontChanged() {
  Invalidate();
}

namespace {

// Per thread: how deeply build scopes are nested, and the controls whose measuring was put off
// while they were open.
struct TFormBuilds {
  int depth = 0;
  std::vector<TWeakRef<TControl>> putOff;
};

TFormBuilds& FormBuilds() {
  thread_local TFormBuilds builds;
  return builds;
}

}  // namespace

TFormBuildScope::TFormBuildScope() {
  ++FormBuilds().depth;
}

TFormBuildScope::~TFormBuildScope() {
  TFormBuilds& b = FormBuilds();
  // Only the outermost scope settles. The swap empties the shared list before any control is
  // settled.
  if (--b.depth > 0) return;
  // A settling control may put off again only in a scope of its own.
  std::vector<TWeakRef<TControl>> putOff;
  putOff.swap(b.putOff);
  TControl::SettleMeasuring(putOff);
}

bool TFormBuildScope::Active() {
  return FormBuilds().depth > 0;
}

// Controls freed in the meantime come back empty from their weak reference and are skipped. The
// flag is cleared before FontSettled so the control can put off measuring again.
void TControl::SettleMeasuring(const std::vector<TWeakRef<TControl>>& controls) {
  for (const TWeakRef<TControl>& ref : controls) {
    if (TControl* c = ref.Get()) {
      c->measuringPutOff_ = false;
      c->FontSettled();
    }
  }
}

// Walks the owner chain, not the parent chain. The first form found decides: a form that holds
// nothing gives null, and outer forms are not asked.
TCustomForm* TControl::MeasuringHolder() const {
  // By the class records: asked for every control as a form is built, where
  // a search of the form's run-time type graph costs more than the rest.
  for (TComponent* o = Owner(); o; o = o->Owner())
    if (auto* form = ClassCast<TCustomForm>(o)) return form->HoldsMeasuring() ? form : nullptr;
  return nullptr;
}

// Inside a build scope, measuring waits when the chain of parent-following fonts ends at a control
// with no parent yet, so its font is still to come. Example: B follows parent C and C has its own
// font, so false. If A follows its parent but has none, then true.
bool TControl::DefersMeasuring() const {
  if (MeasuringHolder()) return true;
  if (!TFormBuildScope::Active()) return false;
  const TControl* c = this;
  while (c->parentFont_) {
    if (!c->parent_) return true;
    c = c->parent_;
  }
  return false;
}

// A control is queued at most once until it settles. A holding form takes it first, and a build
// scope takes it otherwise. With neither, nothing happens and the flag stays false.
void TControl::PutOffMeasuring() {
  if (measuringPutOff_) return;
  if (TCustomForm* form = MeasuringHolder()) {
    measuringPutOff_ = true;
    form->measuringHeld_.emplace_back(this);
  } else if (TFormBuildScope::Active()) {
    measuringPutOff_ = true;
    FormBuilds().putOff.emplace_back(this);
  }
}

void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  fontFromParent_ = true;
  font_->Assign(parent_->font_.get());
  fontFromParent_ = false;
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

void TControl::BringToFront() {
  if (!parent_) return;
  // The last child in controls_ paints on top, and ControlAtPos searches from the back, so it is
  // also hit first.
  auto& v = parent_->controls_;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end()) return;
  v.erase(it);
  v.push_back(this);
  parent_->Invalidate();
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end()) return;
  v.erase(it);
  v.insert(v.begin(), this);
  parent_->Invalidate();
}

// Runs WndProc at once. It returns 0 unless a handler sets Result.
intptr_t TControl::Perform(uint32_t msg, intptr_t wparam, intptr_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage& msg) {
  TWeakRef<TControl> self(this);
  int x = LParamX(msg.LParam), y = LParamY(msg.LParam);
  // For mouse messages, the low seven bits of WParam hold the shift state.
  TShiftState shift = TShiftState(msg.WParam & 0x7F);
  switch (msg.Msg) {
    case WM_LBUTTONDOWN:
      // A click needs a left press on a control with csClickEvents, and then a release inside the
      // client rect. Every left release clears clicked_.
      if (controlStyle_ & csClickEvents) clicked_ = true;
      MouseDown(mbLeft, shift | ssLeft, x, y);
      break;
    case WM_LBUTTONDBLCLK:
      if (controlStyle_ & csDoubleClicks) {
        // DblClick fires before the second MouseDown, which carries ssDouble. If DblClick frees
        // the control, MouseDown is skipped.
        DblClick();
        if (!self) return;
      }
      MouseDown(mbLeft, shift | ssLeft | ssDouble, x, y);
      break;
    case WM_LBUTTONUP: {
      bool wasClicked = clicked_;
      clicked_ = false;
      MouseUp(mbLeft, shift, x, y);
      if (!self) return;
      if (wasClicked && ClientRect().Contains(TPoint{x, y})) Click();
      break;
    }
    case WM_RBUTTONDOWN:
      MouseDown(mbRight, shift | ssRight, x, y);
      break;
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift, x, y);
      break;
    case WM_MBUTTONDOWN:
      MouseDown(mbMiddle, shift | ssMiddle, x, y);
      break;
    case WM_MBUTTONUP:
      MouseUp(mbMiddle, shift, x, y);
      break;
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      break;
    case WM_SETTEXT:
      // The message carries the text in its long parameter.
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      SetText(msg.LParam ? reinterpret_cast<const char*>(msg.LParam) : "");
      msg.Result = 1;
      break;
    default:
      break;
  }
}

TCustomForm* TControl::ParentForm() const {
  return GetParentForm(this);
}

void TControl::Click() {
  OnClick(this);
}
void TControl::DblClick() {
  OnDblClick(this);
}
void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseDown(this, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) {
  OnMouseMove(this, shift, x, y);
}
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseUp(this, button, shift, x, y);
}
bool TControl::MouseWheel(TShiftState shift, int delta, int x, int y) {
  TWinControl* parent = Parent();
  // Hands the wheel to the parent, with the point moved by this control's Left and Top into the
  // parent's coordinates. Without a parent, returns false.
  return parent && parent->MouseWheel(shift, delta, x + Left(), y + Top());
}
void TControl::Resize() {
  OnResize(this);
}

// ---- TWinControl -----------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Does the same work as BeforeDestruction, for a plain delete. After Free the list is already
// empty. Children that no component owns are freed; owned children are only unparented.
TWinControl::~TWinControl() {
  KillLifeToken();
  // Children that another component owns stay alive, unparented; children
  // nobody owns would be lost, so the parent frees them.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    if (!c->Owner()) c->Free();
  }
  DestroyHandle();
}

void TWinControl::BeforeDestruction() {
  TControl::BeforeDestruction();
  // By now Teardown has freed the owned components, and each of them left this list in its own
  // BeforeDestruction. What remains is owned elsewhere or by nobody. RemoveControl skips
  // ControlRemoved, realignment and repaint here, because Destroying is set.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    if (!c->Owner()) c->Free();
  }
  DestroyHandle();
}

void TWinControl::InsertControl(TControl* c) {
  // A new child goes on top, and a windowed child also goes last in the tab order.
  controls_.push_back(c);
  c->parent_ = this;
  if (auto* w = ClassCast<TWinControl>(c)) tabList_.push_back(w);
  ControlInserted(c);
  if (c->Align() != alNone) Realign();
  Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it == controls_.end()) return;
  controls_.erase(it);
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), c), tabList_.end());
  // parent_ is cleared before the Destroying check, so during teardown a child is still detached,
  // just without the follow-up calls.
  c->parent_ = nullptr;
  if (Destroying()) return;
  ControlRemoved(c);
  if (c->Align() != alNone) Realign();
  Invalidate();
}

bool TWinControl::ContainsControl(const TControl* c) const {
  // True for this control itself as well as for any descendant.
  for (; c; c = c->Parent())
    if (c == this) return true;
  return false;
}

// p is in this control's client coordinates, and the search runs from top to bottom. Recursion
// moves p by the child's position and its client offset: a child at (10,20) with client left and
// top 0 turns (15,25) into (5,5). If nothing deeper is hit, the child itself is returned.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool recurse) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
    if (!c->BoundsRect().Contains(p)) continue;
    if (recurse) {
      if (auto* w = dynamic_cast<TWinControl*>(c)) {
        TRect cr = w->ClientRect();
        TPoint inner{p.X - c->Left() - cr.Left, p.Y - c->Top() - cr.Top};
        if (TControl* deeper = w->ControlAtPos(inner, allowDisabled, true)) return deeper;
      }
    }
    return c;
  }
  return nullptr;
}

HWND TWinControl::Handle() {
  // The handle is made on first request.
  if (!handle_) handle_ = Application().AllocateHandle(this);
  return handle_;
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  Application().ReleaseHandle(handle_);
  // Zeroed so that a second call does nothing.
  handle_ = 0;
}

int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  auto& v = parent_->tabList_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : int(it - v.begin());
}

void TWinControl::SetTabOrder(int order) {
  if (!parent_) return;
  auto& v = parent_->tabList_;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end()) return;
  v.erase(it);
  // Out-of-range orders go last. With three tab controls and this one at 0, order 7 becomes 2
  // after the erase.
  if (order < 0 || order > int(v.size())) order = int(v.size());
  v.insert(v.begin() + order, this);
}

// Depth-first: each control is followed by its own tab children.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* c : tabList_) {
    list.push_back(c);
    c->GetTabOrderList(list);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop,
                                          bool checkParent) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = int(list.size());
  // If cur is missing, start is set so the first control checked is the first in the list when
  // going forward, or the last when going back. The search wraps and checks cur itself last: with
  // n=4 and cur at 1 going forward, it checks 2, 3, 0, 1.
  int start = int(std::find(list.begin(), list.end(), cur) - list.begin());
  if (start == n) start = goForward ? n - 1 : 0;
  int i = start;
  do {
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    TWinControl* c = list[size_t(i)];
    if (c->CanFocus() && (!checkTabStop || c->TabStop()) && (!checkParent || c->Parent() == this)) return c;
  } while (i != start);
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* cur, bool goForward, bool checkTabStop) {
  // Controls outside this direct parent are accepted only when tab stops are checked.
  if (TWinControl* c = FindNextControl(cur, goForward, checkTabStop, !checkTabStop)) c->SetFocus();
}

void TWinControl::SelectFirst() {
  // Prefers the first control with a tab stop, then falls back to the first focusable one.
  TWinControl* c = FindNextControl(nullptr, true, true, false);
  if (!c) c = FindNextControl(nullptr, true, false, false);
  if (c) c->SetFocus();
}

bool TWinControl::CanFocus() const {
  // As the class library: the chain up to the form counts, not the form's
  // own visibility (a hidden form may name its active control).
  TCustomForm* form = GetParentForm(this);
  // A control with no form in its parent chain can never take focus.
  if (!form) return false;
  if (form == this) return Visible() && Enabled();
  for (const TControl* c = this; c && c != form; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TControl::UserClick() {
  if (!Showing() || !EffectivelyEnabled()) return false;
  // Clicks at the centre: 40,12 for an 80x24 control.
  SimulateClick(this, 0, MakeLParam(Width() / 2, Height() / 2));
  return true;
}

bool TWinControl::Focused() const {
  return Application().FocusedControl() == this;
}

void TWinControl::SetFocus() {
  TCustomForm* form = GetParentForm(this);
  // Throws when no form is found up the parent chain. Otherwise the form moves the focus.
  if (!form) throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  if (form == this) return;  // forms override
  form->FocusControl(this);
}

bool TWinControl::TakeFocusForPress() {
  // True means the press may go on. That holds when the control is already focused or cannot take
  // focus. It is false when taking focus freed the control or the focus ended up elsewhere.
  if (Focused() || !CanFocus()) return true;
  TWeakRef<TWinControl> self(this);
  SetFocus();
  return self && Focused();
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  OnKeyDown(this, key, shift);
}
void TWinControl::KeyPress(char& key) {
  OnKeyPress(this, key);
}
void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  OnKeyUp(this, key, shift);
}
void TWinControl::DoEnter() {
  OnEnter(this);
}
void TWinControl::DoExit() {
  OnExit(this);
}

void TWinControl::EnableAlign() {
  // Nested disables count down, and the layout runs only when the last one is released. Calls made
  // at zero are ignored.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

void TWinControl::Realign() {
  // aligning_ stops re-entry, because SetBounds on an aligned child calls its parent's Realign.
  if (alignDisabled_ || aligning_ || Destroying()) return;
  aligning_ = true;
  TRect r = ClientRect();
  r = Rect(0, 0, r.Width(), r.Height());
  AlignControls(r);
  aligning_ = false;
}

// Top, bottom, left, right and client controls each take space from what remains of r, sorted by
// their current position. In a 200x100 client with a top control of height 20 and a bottom one of
// height 10, left controls get Top 20 and Height 70, and the client control gets the rest.
void TWinControl::AlignControls(TRect& r) {
  auto pick = [&](TAlign a) {
    std::vector<TControl*> v;
    for (TControl* c : controls_)
      if (c->Align() == a && c->Visible()) v.push_back(c);
    return v;
  };
  auto top = pick(alTop);
  std::stable_sort(top.begin(), top.end(), [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
  for (TControl* c : top) {
    c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
    r.Top += c->Height();
  }
  auto bottom = pick(alBottom);
  std::stable_sort(bottom.begin(), bottom.end(),
                   [](TControl* a, TControl* b) { return a->Top() + a->Height() > b->Top() + b->Height(); });
  for (TControl* c : bottom) {
    c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
    r.Bottom -= c->Height();
  }
  auto left = pick(alLeft);
  std::stable_sort(left.begin(), left.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
  for (TControl* c : left) {
    c->SetBounds(r.Left, r.Top, c->Width(), std::max(0, r.Height()));
    r.Left += c->Width();
  }
  auto right = pick(alRight);
  std::stable_sort(right.begin(), right.end(),
                   [](TControl* a, TControl* b) { return a->Left() + a->Width() > b->Left() + b->Width(); });
  for (TControl* c : right) {
    c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), std::max(0, r.Height()));
    r.Right -= c->Width();
  }
  for (TControl* c : pick(alClient))
    c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void TWinControl::BoundsChanged() {
  Realign();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // Iterates over a copy, since a child's handler may change the list. Only children that follow
  // their parent's font take the new one.
  for (TControl* c : std::vector<TControl*>(controls_)) c->ParentFontChanged();
}

void TWinControl::ParentFontChanged() {
  TControl::ParentFontChanged();  // our own font change passes it on
}

void TWinControl::SetColor(TColor c) {
  TControl::SetColor(c);
  // Children that follow their parent's colour pick up the new value.
  for (TControl* child : std::vector<TControl*>(controls_)) child->ParentColorChanged();
}

void TWinControl::ParentColorChanged() {
  TColor before = Color();
  TControl::ParentColorChanged();
  // Passes the colour down only when this control's own colour actually changed.
  if (Color() != before)
    for (TControl* child : std::vector<TControl*>(controls_)) child->ParentColorChanged();
}

void TWinControl::WndProc(TMessage& msg) {
  switch (msg.Msg) {
    case WM_KEYDOWN: {
      uint16_t key = uint16_t(msg.WParam);
      // For keys the shift state is in LParam. A handler can set the key to 0 to stop
      // DefaultKeyDown.
      KeyDown(key, TShiftState(msg.LParam));
      if (key) DefaultKeyDown(key, TShiftState(msg.LParam));
      return;
    }
    case WM_KEYUP: {
      uint16_t key = uint16_t(msg.WParam);
      KeyUp(key, TShiftState(msg.LParam));
      return;
    }
    case WM_CHAR: {
      char ch = char(msg.WParam);
      // KeyPress may free the control, and a handler can set the char to 0 to stop the default
      // handling.
      TWeakRef<TWinControl> self(this);
      KeyPress(ch);
      if (self && ch) DefaultChar(std::string(1, ch));
      return;
    }
    case WM_SETFOCUS:
      // Focus is taken only when CanFocus allows it; all other messages go to the mouse handling.
      if (CanFocus()) SetFocus();
      return;
    default:
      TControl::WndProc(msg);
  }
}

TCustomForm* GetParentForm(const TControl* control) {
  // Returns the first form found walking up from the control, including the control itself. The
  // const is cast away for the caller.
  for (const TControl* c = control; c; c = c->Parent())
    if (auto* f = ClassCast<const TCustomForm>(c)) return const_cast<TCustomForm*>(f);
  return nullptr;
}

char GetAccelChar(const std::string& caption) {
  // A doubled ampersand stands for a literal one and is skipped. The first single ampersand gives
  // the next char in upper case, and a trailing ampersand is ignored. "Save &As" gives 'A', while
  // "R&&D" gives 0.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

bool IsAccel(char key, const std::string& caption) {
  char a = GetAccelChar(caption);
  // The comparison ignores case. A caption with no accelerator never matches.
  return a != 0 && a == char(std::toupper(static_cast<unsigned char>(key)));
}

}  // namespace qz
