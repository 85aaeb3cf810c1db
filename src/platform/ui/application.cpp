/*
 * Holds the process-wide application and screen: a table from window handles to controls, a queue
 * of posted messages, the forms with the active form and the focused control, and the routing of
 * keys, typed text and mouse input to them, where an open popup menu takes input first. Controls
 * and forms are held through TWeakRef, and after each call that can run a handler the routing
 * checks its references, because that handler may have freed them. Hints are timed in Idle, which
 * returns how long to wait before it should be called again. Reset frees the free-standing forms
 * and clears all this state.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>

#include "platform/sys/codepage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/menus.h"
#include "platform/ui/strings.h"

namespace qz {

TApplication& Application() {
  static TApplication* app = new TApplication();  // lives for the process
  return *app;
}

TScreen& Screen() {
  return Application().Screen();
}

// Registers the core classes of the class library in one list.
void InitUiCoreClasses() {
  RegisterClasses({TObject::StaticClass(), TPersistent::StaticClass(), TComponent::StaticClass(),
                   TControl::StaticClass(), TWinControl::StaticClass(), TCustomForm::StaticClass(),
                   TForm::StaticClass(), TFont::StaticClass(), TStrings::StaticClass(),
                   TStringList::StaticClass(), TMsgDlgButton::StaticClass(), TMessageForm::StaticClass()});
}

// ---- TScreen ---------------------------------------------------------------

TScreen::TScreen()
    : iconFont_(std::make_unique<TFont>()),
      hintFont_(std::make_unique<TFont>()),
      menuFont_(std::make_unique<TFont>()) {}

void TScreen::SetCursor(TCursor c) {
  // The hook runs only when the cursor actually changes.
  if (c == cursor_) return;
  cursor_ = c;
  if (cursorHook_) cursorHook_(c);
}

// Sets the cursor for the life of the scope; the destructor puts back the one saved, also when the
// scope is left by an exception.
TCursorScope::TCursorScope(TCursor c) : saved_(Screen().Cursor()) {
  Screen().SetCursor(c);
}
TCursorScope::~TCursorScope() {
  Screen().SetCursor(saved_);
}

TCustomForm* TScreen::ActiveForm() const {
  return Application().ActiveForm();
}
TWinControl* TScreen::ActiveControl() const {
  return Application().FocusedControl();
}
int TScreen::FormCount() const {
  return int(Application().Forms().size());
}
TCustomForm* TScreen::Forms(int index) const {
  // The form list is built anew on each call, so freed forms are left out; an index out of range
  // gives null.
  auto v = Application().Forms();
  return index >= 0 && index < int(v.size()) ? v[size_t(index)] : nullptr;
}

// ---- TApplication ----------------------------------------------------------

TApplication::TApplication() : hintWindow_(std::make_unique<THintWindow>(*screen_.HintFont())) {}
TApplication::~TApplication() = default;

// An unknown handle fails. The message holds a weak reference, so a control freed before the queue
// is processed gets nothing.
bool TApplication::PostMessage(HWND wnd, uint32_t msg, intptr_t wparam, intptr_t lparam) {
  TWinControl* c = FindControl(wnd);
  if (!c) return false;
  queue_.push_back(Posted{TWeakRef<TControl>(c), wnd, msg, wparam, lparam});
  return true;
}

bool TApplication::PostMessage(TControl* target, uint32_t msg, intptr_t wparam, intptr_t lparam) {
  if (!target) return false;
  queue_.push_back(Posted{TWeakRef<TControl>(target), 0, msg, wparam, lparam});
  return true;
}

// Delivered at once; an unknown handle gives 0.
intptr_t TApplication::SendMessage(HWND wnd, uint32_t msg, intptr_t wparam, intptr_t lparam) {
  TWinControl* c = FindControl(wnd);
  return c ? c->Perform(msg, wparam, lparam) : 0;
}

// Messages are taken first in, first out; those posted while the queue is processed are handled in
// the same call.
void TApplication::ProcessMessages() {
  // A handler that posts again each time would never let this return; a
  // generous bound keeps such a fault from hanging the process.
  for (int n = 0; !queue_.empty() && n < 100000; ++n) {
    Posted p = std::move(queue_.front());
    queue_.pop_front();
    // A control freed since posting is skipped.
    if (TControl* t = p.target.Get()) t->Perform(p.msg, p.wparam, p.lparam);
  }
}

HWND TApplication::AllocateHandle(TWinControl* c) {
  // Each handle is the next value of a counter, entered in the table with its control.
  HWND h = nextHandle_++;
  handles_[h] = c;
  return h;
}

void TApplication::ReleaseHandle(HWND h) {
  handles_.erase(h);
  // Releasing the foreground handle leaves no foreground window.
  if (foreground_ == h) foreground_ = 0;
}

TWinControl* TApplication::FindControl(HWND h) const {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second.Get();
}

HWND TApplication::GetForegroundWindow() const {
  // Gives 0 once the foreground control is gone, even if its handle was never released.
  return FindControl(foreground_) ? foreground_ : 0;
}

bool TApplication::SetForegroundWindow(HWND h) {
  TWinControl* c = FindControl(h);
  if (!c) return false;
  foreground_ = h;
  // A visible form brought to the foreground also becomes the active form.
  if (auto* f = dynamic_cast<TCustomForm*>(c); f && f->Visible()) ActivateForm(f);
  return true;
}

bool TApplication::UpdateWindow(HWND h) {
  TWinControl* c = FindControl(h);
  if (!c) return false;
  c->Invalidate();
  return true;
}

void TApplication::RegisterForm(TCustomForm* f) {
  forms_.emplace_back(f);
}

void TApplication::UnregisterForm(TCustomForm* f) {
  // Also drops entries whose forms have been freed.
  forms_.erase(std::remove_if(forms_.begin(), forms_.end(),
                              [f](const TWeakRef<TCustomForm>& w) { return !w || w.Get() == f; }),
               forms_.end());
}

std::vector<TCustomForm*> TApplication::Forms() const {
  std::vector<TCustomForm*> v;
  for (auto& w : forms_)
    if (TCustomForm* f = w.Get()) v.push_back(f);
  return v;
}

// Focus inside the old form is dropped before its OnDeactivate. After each event the new form must
// still exist and still be the one wanted, since a handler may free it or activate another. Focus
// then goes to the form's active control, or else to its first focusable control, or else to the
// form itself.
void TApplication::ActivateForm(TCustomForm* f) {
  TCustomForm* old = activeForm_.Get();
  if (old == f) return;
  activeForm_ = f;
  TWeakRef<TCustomForm> keep(f);
  if (old) {
    if (TWinControl* fc = focused_.Get(); fc && old->ContainsControl(fc)) focused_ = nullptr;
    old->OnDeactivate(old);
  }
  if (!keep || activeForm_.Get() != f) return;
  foreground_ = f->Handle();
  f->OnActivate(f);
  if (!keep || activeForm_.Get() != f) return;
  TWinControl* target = f->ActiveControl();
  if (!target || !target->CanFocus()) target = f->FindNextControl(nullptr, true, true, false);
  f->SetFocusedControl(target ? target : f);
  screen_.OnActiveFormChange(nullptr);
}

void TApplication::FormHidden(TCustomForm* f) {
  if (TWinControl* fc = focused_.Get(); fc && f->ContainsControl(fc)) focused_ = nullptr;
  // Focus inside the hidden form is dropped even when another form is active.
  if (activeForm_.Get() != f) return;
  activeForm_ = nullptr;
  // The most recently created visible form takes over.
  auto forms = Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it)
    if ((*it)->Visible() && *it != f) {
      ActivateForm(*it);
      return;
    }
}

void TApplication::SetFocused(TWinControl* c) {
  focused_ = c;
}

TWinControl* TApplication::KeyTarget() const {
  // The focused control, or the active form when nothing has focus.
  if (TWinControl* c = focused_.Get()) return c;
  return activeForm_.Get();
}

namespace {

// The character a key gives, as the keyboard's translation does.
char KeyToChar(uint16_t key, TShiftState shift) {
  // Alt gives no character. Ctrl+letter gives the control code (Ctrl+C gives 3), Shift gives the
  // capital and a letter alone gives the small letter. Other keys give nothing with Ctrl, and
  // digits give themselves even with Shift.
  if (shift & ssAlt) return 0;
  if (key >= 'A' && key <= 'Z') {
    if (shift & ssCtrl) return char(key - 'A' + 1);
    return (shift & ssShift) ? char(key) : char(key - 'A' + 'a');
  }
  if (shift & ssCtrl) return 0;
  if (key >= '0' && key <= '9') return char(key);
  switch (key) {
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 27;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return '\t';
    case VK_SPACE:
      return ' ';
    default:
      return 0;
  }
}

bool IsDialogKey(uint16_t key) {
  return key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE;
}

// Offers a dialog key or accelerator to every visible, enabled control of
// the form, depth first; true when one took it.
template <class F>
bool Broadcast(TWinControl* root, F&& offer) {
  // All descendants of root are gathered first as weak references, so an offer that frees or
  // rearranges controls does not break the walk; freed ones are skipped. The root itself is not
  // offered.
  std::vector<TWeakRef<TControl>> all;
  std::vector<TWinControl*> stack{root};
  while (!stack.empty()) {
    TWinControl* w = stack.back();
    stack.pop_back();
    for (TControl* c : w->ControlList()) {
      all.emplace_back(c);
      if (auto* cw = dynamic_cast<TWinControl*>(c)) stack.push_back(cw);
    }
  }
  for (auto& r : all) {
    TControl* c = r.Get();
    if (c && c->Showing() && c->EffectivelyEnabled() && offer(c)) return true;
  }
  return false;
}

}  // namespace

void TApplication::KeyDown(uint16_t key, TShiftState shift) {
  // Order: an open menu, then dialog keys, then accelerators, then the form's preview and the
  // target's KeyDown, then the translated character through KeyPress to DefaultChar. A handler
  // stops the rest by zeroing the key or the character.
  CancelHint();
  if (TPopupMenu* menu = OpenMenu()) {
    menu->MenuKey(key, shift);
    return;
  }
  TCustomForm* form = activeForm_.Get();
  TWinControl* target = KeyTarget();
  if (!form || !target) return;
  TWeakRef<TCustomForm> f(form);
  TWeakRef<TWinControl> t(target);

  // Dialog keys first, unless the control keeps them.
  if (IsDialogKey(key) && !target->WantsKey(key, shift)) {
    if (key == VK_TAB && !(shift & (ssCtrl | ssAlt))) {
      // Tab moves forward and Shift+Tab backward; from the form itself the walk begins at the
      // start.
      form->SelectNext(target == form ? nullptr : target, !(shift & ssShift), true);
      return;
    }
    if (Broadcast(form, [&](TControl* c) { return c->DialogKey(key, shift); })) return;
    // No control took the key; unless the form or the target has been freed, it goes on as an
    // ordinary key.
    if (!f || !t) return;
  }
  // Alt+character: accelerators.
  if ((shift & ssAlt) && !(shift & ssCtrl) && std::isalnum(key)) {
    char ch = char(key);
    if (Broadcast(form, [&](TControl* c) { return c->DialogChar(ch, shift); })) return;
    if (!f || !t) return;
  }

  // A copy that the handlers may zero to stop further handling.
  uint16_t k = key;
  if (form->KeyPreview() && target != form) {
    form->KeyDown(k, shift);
    if (!k || !t || !f) return;
  }
  target->KeyDown(k, shift);
  if (!k || !t) return;
  target->DefaultKeyDown(k, shift);
  if (!t) return;

  char ch = KeyToChar(k, shift);
  if (!ch) return;
  // The form is checked again, because the target's handlers may have freed it.
  if (f && form->KeyPreview() && target != form) {
    form->KeyPress(ch);
    if (!ch || !t) return;
  }
  target->KeyPress(ch);
  if (!ch || !t) return;
  target->DefaultChar(std::string(1, ch));
}

void TApplication::KeyUp(uint16_t key, TShiftState shift) {
  if (OpenMenu()) return;
  TCustomForm* form = activeForm_.Get();
  TWinControl* target = KeyTarget();
  if (!form || !target) return;
  TWeakRef<TWinControl> t(target);
  // Key up follows the same preview order as key down, but without dialog keys or characters.
  uint16_t k = key;
  if (form->KeyPreview() && target != form) {
    form->KeyUp(k, shift);
    if (!k || !t) return;
  }
  target->KeyUp(k, shift);
}

void TApplication::PressKey(uint16_t key, TShiftState shift) {
  KeyDown(key, shift);
  KeyUp(key, shift);
}

void TApplication::TypeText(const std::string& text) {
  int cp = GetProcessCodePage();
  bool dbcs = cp == 936 || cp == 950;
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // With code page 936 or 950, a byte from 0x81 to 0xFE followed by another byte is taken as a
    // pair: "a" then bytes 0xB0 0xA1 give "a" and one two-byte character. A lead byte at the end
    // stands alone.
    size_t len = (dbcs && b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    std::string ch = text.substr(i, len);
    i += len;
    // With a menu open, Escape closes it, other single bytes go to the menu and pairs are dropped.
    if (TPopupMenu* menu = OpenMenu()) {
      // A letter typed while a menu is open chooses the item it marks.
      if (len == 1 && ch[0] == 27)
        menu->CloseMenu();
      else if (len == 1)
        menu->MenuChar(ch[0]);
      continue;
    }
    TCustomForm* form = activeForm_.Get();
    TWinControl* target = KeyTarget();
    if (!form || !target) return;
    TWeakRef<TWinControl> t(target);
    if (len == 1) {
      char c = ch[0];
      if (c == '\r' || c == '\t' || c == 27) {
        // Keys that act as keys, not as text.
        PressKey(c == '\r' ? VK_RETURN : c == '\t' ? VK_TAB : VK_ESCAPE, 0);
        continue;
      }
      if (form->KeyPreview() && target != form) {
        form->KeyPress(c);
        if (!c || !t) continue;
      }
      target->KeyPress(c);
      if (!c || !t) continue;
      target->DefaultChar(std::string(1, c));
    } else {
      // A pair skips KeyPress and goes straight to DefaultChar.
      target->DefaultChar(ch);  // double-byte characters arrive whole, as from an input method
    }
  }
}

// The press goes to the control under the point, or to the form. A focusable windowed control
// takes focus first; if that is refused, the press is swallowed and pressRefused_ makes MouseUp
// swallow the release too. Otherwise the control gets the button-down message in its own
// coordinates and is captured.
TControl* TApplication::MouseDown(TCustomForm* form, TPoint client, TMouseButton button, TShiftState shift) {
  if (!form) return nullptr;
  CancelHint();
  if (OpenMenu()) {
    MenuMouseDown(form->ClientToScreen(client));
    return nullptr;
  }
  // A press outside any menu ends a press that began in a menu.
  menuPress_ = false;
  TControl* c = form->ControlAtPos(client);
  if (!c) c = form;
  TWeakRef<TControl> target(c);
  TPoint p = c->ScreenToClient(form->ClientToScreen(client));
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w != form && w->TabStop() && w->CanFocus()) {
    bool taken = w->TakeFocusForPress();
    if (!target) return nullptr;
    // A focus change that was refused (an exit check kept the focus where
    // it was) cancels the press: the control gets neither its down nor the
    // up that ends it, so a button is not clicked.
    if (!taken) {
      captured_ = nullptr;
      pressRefused_ = true;
      return nullptr;
    }
  }
  pressRefused_ = false;
  uint32_t msg = button == mbLeft ? WM_LBUTTONDOWN : button == mbRight ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  c->Perform(msg, shift, MakeLParam(p.X, p.Y));
  captured_ = target.Get();
  return target.Get();
}

TControl* TApplication::MouseUp(TCustomForm* form, TPoint client, TMouseButton button, TShiftState shift) {
  if (!form) return nullptr;
  if (pressRefused_) {
    pressRefused_ = false;
    return nullptr;
  }
  if (OpenMenu() || menuPress_) {
    MenuMouseUp(form->ClientToScreen(client));
    return nullptr;
  }
  // The captured control gets the release even if the pointer has moved off it; the capture ends
  // here.
  TControl* c = captured_.Get();
  captured_ = nullptr;
  if (!c) c = form->ControlAtPos(client);
  if (!c) c = form;
  TPoint p = c->ScreenToClient(form->ClientToScreen(client));
  uint32_t msg = button == mbLeft ? WM_LBUTTONUP : button == mbRight ? WM_RBUTTONUP : WM_MBUTTONUP;
  TWeakRef<TControl> target(c);
  c->Perform(msg, shift, MakeLParam(p.X, p.Y));
  return target.Get();
}

// A press and release at one point; returns the control that took the press, if it still exists.
TControl* TApplication::ClickAt(TCustomForm* form, TPoint client) {
  TWeakRef<TCustomForm> f(form);
  TWeakRef<TControl> down(MouseDown(form, client));
  if (!f) return nullptr;
  MouseUp(form, client);
  return down.Get();
}

// Moves go to the captured control if there is one, while hover follows the control under the
// pointer. When hover changes, the hint hides and the pause starts again, a shorter one if a hint
// was showing.
TControl* TApplication::MouseMove(TCustomForm* form, TPoint client, TShiftState shift) {
  if (!form) return nullptr;
  if (OpenMenu()) {
    MenuMouseMove(form->ClientToScreen(client));
    return nullptr;
  }
  TControl* under = form->ControlAtPos(client);
  if (!under) under = form;
  TControl* c = captured_.Get();
  if (!c) c = under;
  TWeakRef<TControl> target(c), hover(under);
  pointer_ = form->ClientToScreen(client);
  if (under != hover_.Get()) {
    // Another control: its own pause starts now (short when a hint was up).
    hintWasUp_ = hintWindow_->Visible();
    HideHint();
    hover_ = under;
    hoverSince_ = Now();
    hintCancelled_ = false;
  }
  TPoint p = c->ScreenToClient(pointer_);
  c->Perform(WM_MOUSEMOVE, shift, MakeLParam(p.X, p.Y));
  return target.Get();
}

void TApplication::MouseLeave(TCustomForm* form) {
  TControl* h = hover_.Get();
  // Ignored when the hovered control belongs to another form.
  if (!h || (form && GetParentForm(h) != form && h != form)) return;
  HideHint();
  hover_ = nullptr;
  hintWasUp_ = false;
}

TPopupMenu* TApplication::OpenMenu() const {
  TPopupMenu* m = openMenu_.Get();
  // A menu counts only while it says it is open.
  return m && m->IsOpen() ? m : nullptr;
}

void TApplication::SetOpenMenu(TPopupMenu* menu) {
  TPopupMenu* old = OpenMenu();
  openMenu_ = menu;
  // A new open menu closes the one before it.
  if (old && old != menu) old->CloseMenu();
}

void TApplication::MenuMouseDown(TPoint screen) {
  CancelHint();
  // Marks a press begun in the menu, so its release goes to the menu even if the menu has closed
  // in the meantime.
  menuPress_ = true;
  if (TPopupMenu* m = OpenMenu()) m->MenuMouseDown(screen);
}

void TApplication::MenuMouseUp(TPoint screen) {
  menuPress_ = false;
  if (TPopupMenu* m = OpenMenu()) m->MenuMouseUp(screen);
}

void TApplication::MenuMouseMove(TPoint screen) {
  if (TPopupMenu* m = OpenMenu()) m->MenuMouseMove(screen);
}

int64_t TApplication::Now() const {
  // Milliseconds; clock_ takes the place of the system clock when set.
  if (clock_) return clock_();
  // <chrono> does not build with the GB execution character set.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 3 seconds and 250000000 nanoseconds give 3250.
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TApplication::HideHint() {
  hintWindow_->ReleaseHandle();
}

// No hint comes back for the hovered control until the pointer reaches another one.
void TApplication::CancelHint() {
  HideHint();
  hintCancelled_ = true;
  hintWasUp_ = false;
}

// Returns the milliseconds until it wants to be called again, or -1 when nothing is pending. If
// the pause were 500, a hover since 1000 would, at 1200, return 300.
int TApplication::Idle() {
  TControl* c = hover_.Get();
  auto wants = [&](TControl* x) {
    return x && showHint_ && x->ShowHint() && x->Showing() && !GetHint(x).empty();
  };
  int64_t now = Now();
  if (hintWindow_->Visible()) {
    // A hint for a control the pointer has left, or that no longer wants one, goes at once.
    if (hintWindow_->Control() != c || !wants(c)) {
      HideHint();
      return -1;
    }
    int64_t due = hintShownAt_ + hintHidePause_;
    if (now < due) return int(std::min<int64_t>(due - now, INT32_MAX));
    // Up long enough: it goes, and comes back only for another control.
    CancelHint();
    return -1;
  }
  if (!wants(c) || hintCancelled_) return -1;
  int64_t due = hoverSince_ + (hintWasUp_ ? hintShortPause_ : hintPause_);
  if (now < due) return int(std::min<int64_t>(due - now, INT32_MAX));
  // The hint shows at the last pointer position, and the wait returned is how long it stays up.
  hintWindow_->ActivateHint(c, GetHint(c), pointer_);
  hintShownAt_ = now;
  return std::max(0, hintHidePause_);
}

void TApplication::SetShowHint(bool v) {
  if (v == showHint_) return;
  showHint_ = v;
  HideHint();
  // Switched on again: a new window, with the hint font in force now.
  if (v) {
    // The new window takes the hint font in force now; hintWindows_ counts the windows made.
    hintWindow_ = std::make_unique<THintWindow>(*screen_.HintFont());
    ++hintWindows_;
  }
}

void TApplication::Reset() {
  queue_.clear();
  std::vector<TWeakRef<TCustomForm>> forms;
  // Weak copies, because freeing one form may free or unregister others.
  for (TCustomForm* f : Forms()) forms.emplace_back(f);
  // An owner frees the forms it owns; only the free-standing ones here.
  for (auto& w : forms)
    if (TCustomForm* f = w.Get(); f && !f->Owner()) f->Free();
  forms_.clear();
  activeForm_ = nullptr;
  focused_ = nullptr;
  mainForm_ = nullptr;
  captured_ = nullptr;
  pressRefused_ = false;
  openMenu_ = nullptr;
  menuPress_ = false;
  driver_ = nullptr;
  foreground_ = 0;
  HideHint();
  hover_ = nullptr;
  hintCancelled_ = hintWasUp_ = false;
  clock_ = nullptr;
}

}  // namespace qz
