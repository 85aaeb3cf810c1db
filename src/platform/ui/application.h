// The application and the screen: one message queue (post, send, process
// pending), window handles, focus, active form, key and mouse routing, the
// hint settings and the screen fonts.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace qz {

class TInputDriver;
class THintWindow;
class TPopupMenu;

class TScreen {
 public:
  TScreen();
  TFont* IconFont() const { return iconFont_.get(); }
  TFont* HintFont() const { return hintFont_.get(); }
  TFont* MenuFont() const { return menuFont_.get(); }
  int Width() const { return 1024; }
  int Height() const { return 768; }
  int PixelsPerInch() const { return 96; }
  // The cursor of the whole screen (crDefault: each control's own). The
  // forms set the hourglass around calls that block the loop, so the hook
  // (a window front end) has to show it at once: nothing repaints until the
  // call returns.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  void SetCursorHook(std::function<void(TCursor)> hook) { cursorHook_ = std::move(hook); }

  TCustomForm* ActiveForm() const;
  TWinControl* ActiveControl() const;
  int FormCount() const;
  TCustomForm* Forms(int index) const;  // creation order

  // Raised after the focus moved to another control.
  TNotifyEvent OnActiveControlChange;
  TNotifyEvent OnActiveFormChange;

 private:
  std::unique_ptr<TFont> iconFont_, hintFont_, menuFont_;
  TCursor cursor_ = crDefault;
  std::function<void(TCursor)> cursorHook_;
};

// The screen cursor for a scope (the hourglass around a long call); the
// previous cursor comes back however the scope ends.
class TCursorScope {
 public:
  explicit TCursorScope(TCursor c = crHourGlass);
  ~TCursorScope();
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;

 private:
  TCursor saved_;
};

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Messages. Post queues for later (the target is held weakly: a message
  // for a freed control is dropped); Send delivers at once.
  bool PostMessage(HWND wnd, uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  bool PostMessage(TControl* target, uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  intptr_t SendMessage(HWND wnd, uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  // Delivers every queued message, including those posted meanwhile.
  void ProcessMessages();
  int PendingMessages() const { return int(queue_.size()); }

  // Window handles.
  HWND AllocateHandle(TWinControl* c);
  void ReleaseHandle(HWND h);
  TWinControl* FindControl(HWND h) const;
  // The desktop window: a fixed handle that no control has.
  HWND GetDesktopWindow() const { return 1; }
  HWND GetForegroundWindow() const;
  bool SetForegroundWindow(HWND h);
  // Repaints a window (counts an invalidation of its control); false for 0
  // or an unknown handle.
  bool UpdateWindow(HWND h);

  // Forms.
  TCustomForm* MainForm() const { return mainForm_.Get(); }
  void SetMainForm(TCustomForm* f) { mainForm_ = f; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  TCustomForm* ActiveForm() const { return activeForm_.Get(); }
  void ActivateForm(TCustomForm* f);
  std::vector<TCustomForm*> Forms() const;  // existing forms, creation order

  // Focus: the control with the keyboard focus, or nullptr.
  TWinControl* FocusedControl() const { return focused_.Get(); }

  // Keyboard, routed to the focused control of the active form: dialog keys
  // (Tab, Shift+Tab, Enter, Esc) go to the form unless the control wants
  // them; then the form sees the key first when it has KeyPreview, then the
  // control; a key that gives a character is then pressed as a character.
  void KeyDown(uint16_t key, TShiftState shift = 0);
  void KeyUp(uint16_t key, TShiftState shift = 0);
  // Types text into the focused control, character by character (double-
  // byte characters of the process code page stay whole).
  void TypeText(const std::string& text);
  void PressKey(uint16_t key, TShiftState shift = 0);  // down then up

  // Mouse, routed to the control under a point of a form's client area.
  TControl* MouseDown(TCustomForm* form, TPoint client, TMouseButton button = mbLeft, TShiftState shift = 0);
  TControl* MouseUp(TCustomForm* form, TPoint client, TMouseButton button = mbLeft, TShiftState shift = 0);
  TControl* ClickAt(TCustomForm* form, TPoint client);
  // A pointer move over a form's client area: to the control a button went
  // down on while it is held, else to the control under the point (which
  // is returned). The hint follows the pointer.
  TControl* MouseMove(TCustomForm* form, TPoint client, TShiftState shift = 0);
  // The pointer left the form's window.
  void MouseLeave(TCustomForm* form);

  // The pop-up menu that is open, if any: while it is, keys and the mouse
  // go to it (a press beside it closes it and goes no further). A window
  // front end shows it on a window of its own and sends the mouse on that
  // window here, in screen coordinates.
  TPopupMenu* OpenMenu() const;
  void SetOpenMenu(TPopupMenu* menu);
  void MenuMouseDown(TPoint screen);
  void MenuMouseUp(TPoint screen);
  void MenuMouseMove(TPoint screen);

  // The clock pauses are timed by (milliseconds from any origin); empty
  // gives back the system's steady clock. Tests set their own.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  int64_t Now() const;
  // Does what the clock says is due: shows the hint of the control the
  // pointer rests on once the hint pause is over (the short pause when a
  // hint was up just before), hides it after the hide pause. Answers the
  // milliseconds until something is due again, -1 when nothing waits. A
  // window front end calls it after input and when that time has passed.
  int Idle();
  // Hides the hint; it stays away until the pointer reaches another
  // control (a click or a key cancels it so).
  void CancelHint();
  THintWindow& HintWindow() { return *hintWindow_; }

  // Hints (milliseconds).
  int HintPause() const { return hintPause_; }
  void SetHintPause(int v) { hintPause_ = v; }
  int HintHidePause() const { return hintHidePause_; }
  void SetHintHidePause(int v) { hintHidePause_ = v; }
  int HintShortPause() const { return hintShortPause_; }
  void SetHintShortPause(int v) { hintShortPause_ = v; }
  bool ShowHint() const { return showHint_; }
  // Switching it re-creates the hint window (with the hint font in force).
  void SetShowHint(bool v);
  int HintWindowsCreated() const { return hintWindows_; }

  // The driver that answers modal forms and message boxes (not owned);
  // nullptr: modal calls end at once.
  TInputDriver* InputDriver() const { return driver_; }
  void SetInputDriver(TInputDriver* d) { driver_ = d; }

  TScreen& Screen() { return screen_; }

  // Ends the application's work: frees every form still there. Tests call
  // it between cases so nothing carries over.
  void Reset();

 private:
  friend class TCustomForm;
  friend class TWinControl;
  friend class TControl;
  void RegisterForm(TCustomForm* f);
  void UnregisterForm(TCustomForm* f);
  void SetFocused(TWinControl* c);
  void FormHidden(TCustomForm* f);
  uint64_t focusSeq_ = 0;  // bumped by every focus move, to detect nested moves
  void Deliver(TWinControl* target, uint32_t msg, intptr_t w, intptr_t l);
  TWinControl* KeyTarget() const;

  struct Posted {
    TWeakRef<TControl> target;
    HWND wnd = 0;
    uint32_t msg = 0;
    intptr_t wparam = 0, lparam = 0;
  };
  std::deque<Posted> queue_;
  std::map<HWND, TWeakRef<TWinControl>> handles_;
  HWND nextHandle_ = 0x100;
  HWND foreground_ = 0;
  std::vector<TWeakRef<TCustomForm>> forms_;
  TWeakRef<TCustomForm> mainForm_;
  TWeakRef<TCustomForm> activeForm_;
  TWeakRef<TWinControl> focused_;
  TWeakRef<TControl> captured_;  // the control the mouse went down on
  bool pressRefused_ = false;    // the last press was cancelled: its release goes nowhere
  TWeakRef<TPopupMenu> openMenu_;
  bool menuPress_ = false;  // the last press went to the open menu (or closed it)
  std::string title_;
  int hintPause_ = 500;
  int hintHidePause_ = 2500;
  int hintShortPause_ = 50;
  bool showHint_ = true;
  int hintWindows_ = 1;
  TInputDriver* driver_ = nullptr;
  TScreen screen_;
  // The hint: the control the pointer rests on, since when, where the
  // pointer is (screen), and whether the hint may show for it.
  std::unique_ptr<THintWindow> hintWindow_;
  std::function<int64_t()> clock_;
  TWeakRef<TControl> hover_;
  int64_t hoverSince_ = 0;
  int64_t hintShownAt_ = 0;
  TPoint pointer_{};
  bool hintCancelled_ = false;
  bool hintWasUp_ = false;  // the pointer came from a control whose hint was showing
  void HideHint();
};

// The one application object of the process.
TApplication& Application();
TScreen& Screen();

// Module init: builds the class records of the core classes, so they can be
// found by name.
void InitUiCoreClasses();

}  // namespace qz
