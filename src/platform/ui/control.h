// TControl and TWinControl: placement, appearance, mouse and key events,
// the parent/child tree (separate from ownership), focus and tab order.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/events.h"
#include "platform/ui/font.h"
#include "platform/ui/identtables.h"
#include "platform/ui/messages.h"

namespace qz {

class TCanvas;
class TWinControl;
class TCustomForm;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
const TEnumType& AlignType();
const TEnumType& MouseButtonType();

// What a control does with mouse clicks and children.
enum TControlStyleFlag : uint32_t {
  csAcceptsControls = 1,
  csCaptureMouse = 2,
  csClickEvents = 4,
  csSetCaption = 8,
  csOpaque = 16,
  csDoubleClicks = 32,
};

class TControl : public TComponent {
  QZ_CLASS(TControl)
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  // Placement: the parent shows, paints and focuses; the owner frees.
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  virtual bool IsWindowed() const { return false; }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area in the control's own coordinates.
  virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  virtual void SetClientWidth(int v) { SetWidth(v); }
  virtual void SetClientHeight(int v) { SetHeight(v); }
  // Screen position of the client area's top left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to the form visible too.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);
  // Enabled, and every parent enabled too.
  bool EffectivelyEnabled() const;

  // Caption and Text are one text, as in the class library.
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& text);
  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& text) { SetText(text); }
  std::string Text() const { return GetText(); }

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { hint_ = hint; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);

  TColor Color() const { return color_; }
  virtual void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* font);  // copies
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  // True while a form is being built (TFormBuildScope) and the control's
  // font is the default only for want of a parent: it takes its font from
  // its parent, or that one from its own and so on, and the chain is not
  // placed yet. Text measured in that font would be measured again once
  // the chain is placed, so controls put such measuring off (PutOffMeasuring).
  // True as well while the form that owns the control holds its measuring
  // (TCustomForm::HoldMeasuring): its fonts and texts are still to change.
  bool DefersMeasuring() const;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c) { cursor_ = c; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  uint32_t ControlStyle() const { return controlStyle_; }
  void SetControlStyle(uint32_t s) { controlStyle_ = s; }

  // Z-order among the parent's children (painting and hit tests).
  void BringToFront();
  void SendToBack();

  // Messages sent straight to the control; WndProc dispatches them.
  intptr_t Perform(uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  virtual void WndProc(TMessage& msg);

  // Painting hook of the renderer: draw the control at (0, 0) of canvas.
  virtual void Paint(TCanvas& canvas) {}
  // Headless: counts repaint requests, so tests can see them.
  virtual void Invalidate() { ++invalidations_; }
  void Repaint() { Invalidate(); }
  int Invalidations() const { return invalidations_; }

  TCustomForm* ParentForm() const;

  // Dialog keys reach every control of the form (Enter for a default
  // button, Esc for a cancel button); true when handled.
  virtual bool DialogKey(uint16_t key, TShiftState shift) { return false; }
  // Accelerator characters ("&O" in a caption); true when handled.
  virtual bool DialogChar(char ch, TShiftState shift) { return false; }

  virtual void Click();
  virtual void DblClick();
  // A click as a user makes it (mouse down and up in the middle); false
  // when the control is hidden or disabled.
  bool UserClick() override;
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // A wheel turn over the control (delta in notches of 120, positive away
  // from the user); a control that does not scroll hands it to its parent.
  // True when something scrolled.
  virtual bool MouseWheel(TShiftState shift, int delta, int x, int y);
  virtual void Resize();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnResize;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDock;
  TStartDockEvent OnStartDock;

 protected:
  // Hooks after a change.
  virtual void TextChanged() {}
  virtual void FontChanged();
  virtual void EnabledChanged() {}
  virtual void VisibleChanged();
  virtual void BoundsChanged() {}
  virtual void ParentChanged() {}
  // Parent's font or colour changed; copies them when ParentFont/ParentColor.
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();

  // Sets the flag alone, without the change hooks (construction).
  void SetVisibleFlag(bool v) { visible_ = v; }

  // Asks for FontSettled when the form being built is complete, or when the
  // form that holds the control's measuring releases it (see
  // DefersMeasuring); once however often it is asked.
  void PutOffMeasuring();
  // The measuring put off: by then every control of the form has the font
  // it is shown with (or keeps the default, never placed).
  virtual void FontSettled() {}

  friend class TWinControl;
  friend class TApplication;
  friend class TCustomForm;
  TWinControl* parent_ = nullptr;
  uint32_t controlStyle_ = csClickEvents | csCaptureMouse | csSetCaption | csDoubleClicks;
  bool clicked_ = false;  // left button went down on this control

 private:
  void OnFontChange(TObject* sender);
  // FontSettled on each control of the list still there, in the list's order.
  static void SettleMeasuring(const std::vector<TWeakRef<TControl>>& controls);
  // The form that owns the control (through its owners) while it holds the
  // control's measuring.
  TCustomForm* MeasuringHolder() const;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TColor color_ = clWindow;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool fontFromParent_ = false;
  bool measuringPutOff_ = false;
  friend class TFormBuildScope;
  TCursor cursor_ = crDefault;
  TAlign align_ = alNone;
  int invalidations_ = 0;
};

class TWinControl : public TControl {
  QZ_CLASS(TWinControl)
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;
  bool IsWindowed() const override { return true; }

  // Children in z-order (last on top).
  int ControlCount() const { return int(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(size_t(index)); }
  const std::vector<TControl*>& ControlList() const { return controls_; }
  bool ContainsControl(const TControl* c) const;  // c is this or below it
  // The topmost visible child under a client point (recursing into windowed
  // children), or nullptr.
  TControl* ControlAtPos(TPoint p, bool allowDisabled = false, bool recurse = true) const;

  // Window handle, created on first use and released with the control.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  void DestroyHandle();

  // Tab order: the position among the parent's windowed children.
  int TabOrder() const;
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }
  // This control's windowed descendants in tab order, depth first.
  void GetTabOrderList(std::vector<TWinControl*>& list) const;
  // The next (or previous) control after cur in tab order that can take
  // the focus, wrapping around; nullptr when there is none.
  TWinControl* FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent) const;
  void SelectNext(TWinControl* cur, bool goForward, bool checkTabStop);
  void SelectFirst();

  // Visible and enabled up the chain to the form.
  virtual bool CanFocus() const;
  bool Focused() const;
  virtual void SetFocus();
  // A button pressed by the mouse, its key or the default-button Enter
  // takes the focus first; false when the control that had it refused to
  // let it go (an exit check kept it), which cancels the press.
  bool TakeFocusForPress();

  // Key handling, in the order the application routes keys: WantsKey says
  // whether the control keeps Tab, Enter, Esc or arrows from the form's
  // dialog handling; KeyDown/KeyPress/KeyUp raise the events; the Default*
  // operations are the control's own processing (editing text ...).
  virtual bool WantsKey(uint16_t key, TShiftState shift) const { return false; }
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void DefaultKeyDown(uint16_t key, TShiftState shift) {}
  // One character, single-byte or double-byte in the process code page.
  virtual void DefaultChar(const std::string& ch) {}

  virtual void DoEnter();
  virtual void DoExit();

  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool v) { ctl3D_ = v; }

  // Lays out the aligned children (top, bottom, left, right, then client).
  void Realign();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();

  void WndProc(TMessage& msg) override;
  void SetColor(TColor c) override;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TDockDropEvent OnDockDrop;
  TDockOverEvent OnDockOver;
  TGetSiteInfoEvent OnGetSiteInfo;
  TUnDockEvent OnUnDock;

 protected:
  void BoundsChanged() override;
  void FontChanged() override;
  void ParentFontChanged() override;
  void ParentColorChanged() override;
  // Called with the child added or removed.
  virtual void ControlInserted(TControl* c) {}
  virtual void ControlRemoved(TControl* c) {}
  virtual void AlignControls(TRect& rect);

 private:
  friend class TControl;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  HWND handle_ = 0;
  bool tabStop_ = false;
  bool ctl3D_ = true;
  int alignDisabled_ = 0;
  bool aligning_ = false;
};

// The form a control sits on (walking parents), or nullptr.
TCustomForm* GetParentForm(const TControl* control);

// The accelerator character of a caption ("&O" gives 'O'), or 0.
char GetAccelChar(const std::string& caption);
bool IsAccel(char key, const std::string& caption);

// The control's text is published under the name the class library gives it
// on each class: "Caption" on labels, buttons, panels, group boxes, sheets
// and forms; "Text" on edits and combo boxes. Memos publish "Lines" instead.
void PublishCaption(TClassInfo& ci);
void PublishText(TClassInfo& ci);

// Held while a form is built (CreateForm): the controls that put off
// measuring text meanwhile measure when the outermost scope ends, in the
// order they asked (inner controls before the ones that lay them out).
class TFormBuildScope {
 public:
  TFormBuildScope();
  ~TFormBuildScope();
  TFormBuildScope(const TFormBuildScope&) = delete;
  TFormBuildScope& operator=(const TFormBuildScope&) = delete;
  static bool Active();
};

}  // namespace qz
