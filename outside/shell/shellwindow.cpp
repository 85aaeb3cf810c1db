#include "shellwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/render.h"
#include "shellvalue.h"

namespace qz {

namespace {

// Double clicks: the usual interval and the distance the pointer may move.
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

TShiftState ShiftOf(unsigned state) {
  TShiftState s = 0;
  if (state & ShiftMask) s |= ssShift;
  if (state & ControlMask) s |= ssCtrl;
  if (state & Mod1Mask) s |= ssAlt;
  return s;
}

// The keys the forms act on as keys; everything else arrives as text.
uint16_t VirtualKey(KeySym sym) {
  switch (sym) {
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_Insert:
      return VK_INSERT;
    case XK_Home:
      return VK_HOME;
    case XK_End:
      return VK_END;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_Left:
      return VK_LEFT;
    case XK_Right:
      return VK_RIGHT;
    case XK_Up:
      return VK_UP;
    case XK_Down:
      return VK_DOWN;
    default:
      break;
  }
  if (sym >= XK_F1 && sym <= XK_F12) return uint16_t(VK_F1 + (sym - XK_F1));
  return 0;
}

unsigned int XCursorShape(TCursor c) {
  switch (c) {
    case crHourGlass:
    case crSQLWait:
    case crAppStart:
      return XC_watch;
    case crIBeam:
      return XC_xterm;
    case crHandPoint:
      return XC_hand2;
    case crCross:
      return XC_crosshair;
    case crSizeWE:
    case crHSplit:
      return XC_sb_h_double_arrow;
    case crSizeNS:
    case crVSplit:
      return XC_sb_v_double_arrow;
    case crSizeAll:
      return XC_fleur;
    case crNo:
    case crNoDrop:
      return XC_X_cursor;
    case crHelp:
      return XC_question_arrow;
    default:
      return XC_left_ptr;
  }
}

// A request that fails on a window the window manager or the user just
// closed is no reason to end the program (Xlib's default handler exits).
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// How long the input method's server may take to answer a call before it
// counts as gone. A server that works answers at once (well under a second
// on a busy machine, loading its engine on first contact); one that
// stopped (suspended, hung) never does, and the windows must not wait for it.
constexpr std::chrono::milliseconds kInputMethodBound{3000};

// The connections of input methods: losing one is no fatal error of the
// program (Xlib's default handler ends the process for any connection).
std::vector<Display*>& InputMethodConnections() {
  static std::vector<Display*> list;
  return list;
}
XIOErrorHandler previousIOErrorHandler = nullptr;
int IOError(Display* dpy) {
  for (Display* d : InputMethodConnections())
    if (d == dpy) return 0;  // its exit handler takes over
  return previousIOErrorHandler ? previousIOErrorHandler(dpy) : 0;
}

// Cuts a connection when a call on it outlasts its bound: the call waiting
// in Xlib then sees the connection lost and returns through its exit
// handler. The thread belongs to the object and ends with it.
class TConnectionWatchdog {
 public:
  explicit TConnectionWatchdog(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~TConnectionWatchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  TConnectionWatchdog(const TConnectionWatchdog&) = delete;
  TConnectionWatchdog& operator=(const TConnectionWatchdog&) = delete;

  void Arm(std::chrono::milliseconds bound) {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + bound;
    armed_ = true;
    wake_.notify_all();
  }
  // False when the bound passed (the connection is cut by then).
  bool Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return !cut_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        wake_.wait(lock);
      } else if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !stop_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        armed_ = false;
        cut_ = true;
        shutdown(fd_, SHUT_RDWR);
      }
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point deadline_{};
  bool armed_ = false, cut_ = false, stop_ = false;
  std::thread thread_;  // last: it starts with the members above in place
};

}  // namespace

struct TShellWindows::Impl {
  struct Win {
    TWeakRef<TCustomForm> form;
    Window xid = 0;
    XIC xic = nullptr;
    int width = 0, height = 0;
    // Where the window's top left lies in the form's picture: (0, 0) where
    // the form paints its own frame and caption bar, the client area's
    // place where a window manager draws them.
    int ox = 0, oy = 0;
    bool managed = false;
    std::string title;
    std::vector<uint32_t> shown;  // what the window shows (cairo RGB24 rows)
    unsigned long cursor = 0;
    TCursor pointerCursor = crDefault;  // what the control under the pointer asks for
  };
  // The hint: one borderless window the window manager leaves alone.
  struct Hint {
    Window xid = 0;
    bool mapped = false;
    std::string text;
    TRect bounds{};
    Window over = 0;  // the form window it was placed for
  } hint;
  // The open pop-up menu: a borderless window of its own too, painted from
  // the model's menu; its mouse goes to the model in screen coordinates.
  struct Menu {
    Window xid = 0;
    bool mapped = false;
    TRect bounds{};            // the model's screen rectangle
    int rootX = 0, rootY = 0;  // where the window lies on the display
    std::vector<uint32_t> shown;
  } menu;

  std::ostream& out;
  Display* dpy = nullptr;
  // The input method talks to its server on a connection of its own, so
  // that a server that stops answering can be cut off without the
  // windows' connection (see ImCall). Its keys are copied over to it and
  // what it lets through or composes comes back on it.
  Display* imDpy = nullptr;
  XIM xim = nullptr;
  XIMCallback imDestroyed{};
  bool imLost = false;  // the method is not used any more
  bool imCut = false;   // its connection was cut too
  std::unique_ptr<TConnectionWatchdog> watchdog;
  std::jmp_buf imJump{};
  bool imGuarded = false;
  Atom wmDelete = 0, wmProtocols = 0, netWmName = 0, utf8String = 0;
  // A client may ask whether everything sent before its question has been
  // handled and painted: the answer is the question's number on the window.
  Atom ping = 0, painted = 0;
  std::vector<std::pair<Window, long>> pings;
  std::vector<std::unique_ptr<Win>> wins;
  std::map<unsigned, Cursor> cursors;
  long pixelsSent = 0;
  TWeakRef<TCustomForm> focusedForm;  // the form whose window was last given the keyboard
  Time lastPress = 0;
  int lastX = -100, lastY = -100;
  Window lastWin = 0;

  explicit Impl(std::ostream& o) : out(o) {}

  ~Impl() {
    if (!dpy) return;
    Screen().SetCursorHook(nullptr);
    if (hint.xid) XDestroyWindow(dpy, hint.xid);
    if (menu.xid) XDestroyWindow(dpy, menu.xid);
    for (auto& w : wins) Destroy(*w);
    for (auto& [shape, c] : cursors) XFreeCursor(dpy, c);
    if (xim) ImCall([&] { XCloseIM(xim); });
    CloseInputMethodConnection();
    XCloseDisplay(dpy);
  }

  // Runs a call on the input method's connection under the watchdog:
  // when the server does not answer within the bound, the connection is
  // cut, Xlib's exit handler for it jumps back here, and the method counts
  // as lost (keys go on as plain keys). False then, or when it was lost
  // before. Nothing between here and Xlib may need unwinding: the calls
  // are plain Xlib calls on plain data.
  template <class Call>
  bool ImCall(Call&& call) {
    if (imLost || !imDpy) return false;
    if (setjmp(imJump) != 0) {
      imGuarded = false;
      watchdog->Disarm();
      imCut = true;
      LoseInputMethod("does not answer");
      return false;
    }
    imGuarded = true;
    watchdog->Arm(kInputMethodBound);
    call();
    const bool inTime = watchdog->Disarm();
    imGuarded = false;
    if (!inTime) {
      imCut = true;
      LoseInputMethod("does not answer");
    }
    return inTime;
  }

  static void InputMethodConnectionLost(Display*, void* data) {
    auto* m = static_cast<Impl*>(data);
    if (m->imGuarded) std::longjmp(m->imJump, 1);
    // Every call on the connection is guarded; should one not be, it is
    // not used again.
    m->imLost = m->imCut = true;
  }

  // The server went away: Xlib has closed the method and its contexts.
  static void InputMethodDestroyed(XIM, XPointer data, XPointer) {
    auto* m = reinterpret_cast<Impl*>(data);
    m->xim = nullptr;
    m->LoseInputMethod("went away");
  }

  void OpenInputMethod(const char* name) {
    imDpy = XOpenDisplay(name);
    if (!imDpy) return;
    InputMethodConnections().push_back(imDpy);
    XSetIOErrorExitHandler(imDpy, InputMethodConnectionLost, this);
    watchdog = std::make_unique<TConnectionWatchdog>(ConnectionNumber(imDpy));
    XIM opened = nullptr;
    ImCall([&] { opened = XOpenIM(imDpy, nullptr, nullptr, nullptr); });
    if (!opened && !imLost) {
      // No input method server: the built-in one still composes keys.
      XSetLocaleModifiers("@im=none");
      ImCall([&] { opened = XOpenIM(imDpy, nullptr, nullptr, nullptr); });
    }
    xim = opened;
    if (xim) {
      imDestroyed.client_data = reinterpret_cast<XPointer>(this);
      imDestroyed.callback = InputMethodDestroyed;
      ImCall([&] { XSetIMValues(opened, XNDestroyCallback, &imDestroyed, nullptr); });
    }
    if (!xim && !imCut) CloseInputMethodConnection();
  }

  void CloseInputMethodConnection() {
    if (!imDpy) return;
    watchdog.reset();
    // A cut connection is left as it is (closing it would talk to it
    // again), and stays known as one.
    if (!imCut) {
      std::erase(InputMethodConnections(), imDpy);
      XCloseDisplay(imDpy);
    }
    imDpy = nullptr;
    xim = nullptr;
  }

  // The server stopped answering or went away: the windows go on with
  // plain keys. Its input contexts go with it.
  void LoseInputMethod(const char* why) {
    if (imLost) return;
    imLost = true;
    for (auto& w : wins) w->xic = nullptr;
    std::cerr << "erpshell: the input method " << why << "; keys go on without it" << std::endl;
  }

  void Destroy(Win& w) {
    if (w.xic) ImCall([&] { XDestroyIC(w.xic); });
    if (w.xid) XDestroyWindow(dpy, w.xid);
    w.xic = nullptr;
    w.xid = 0;
  }

  Win* Find(Window xid) {
    for (auto& w : wins)
      if (w->xid == xid) return w.get();
    return nullptr;
  }

  Cursor CursorFor(TCursor c) {
    unsigned shape = XCursorShape(c);
    auto it = cursors.find(shape);
    if (it != cursors.end()) return it->second;
    Cursor x = XCreateFontCursor(dpy, shape);
    cursors[shape] = x;
    return x;
  }

  // A window manager runs on the screen: it frames the windows (caption,
  // border, moving and sizing), so the forms paint only their client area.
  bool HasWindowManager() const {
    char name[32];
    std::snprintf(name, sizeof name, "WM_S%d", DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, XInternAtom(dpy, name, False)) != 0;
  }

  static bool Sizeable(const TCustomForm& f) {
    return f.BorderStyle() == bsSizeable || f.BorderStyle() == bsSizeToolWin;
  }

  // The sizes the window manager may give the window: any from a small
  // minimum for a sizeable border, else exactly the form's.
  void SetSizeHints(Win& w, const TCustomForm& f, bool withPosition) {
    XSizeHints hints{};
    hints.flags = PMinSize | (Sizeable(f) ? 0 : PMaxSize) | (withPosition ? PPosition : 0);
    hints.x = f.Left();
    hints.y = f.Top();
    hints.min_width = Sizeable(f) ? std::min(w.width, 120) : w.width;
    hints.min_height = Sizeable(f) ? std::min(w.height, 60) : w.height;
    hints.max_width = w.width;
    hints.max_height = w.height;
    XSetWMNormalHints(dpy, w.xid, &hints);
  }

  // The form's picture's size and the part of it the window shows.
  void Place(Win& w, const TCustomForm& f, int pictureW, int pictureH) {
    w.ox = w.managed ? f.BorderWidth() : 0;
    w.oy = w.managed ? f.BorderWidth() + f.CaptionHeight() : 0;
    w.width = std::max(1, pictureW - (w.managed ? 2 * w.ox : 0));
    w.height = std::max(1, pictureH - (w.managed ? w.oy + w.ox : 0));
  }

  // The form showing modally on top, if any: only it takes input.
  static TCustomForm* TopModal() {
    TCustomForm* top = nullptr;
    for (TCustomForm* f : Application().Forms())
      if (f->Visible() && f->Modal()) top = f;  // creation order: the latest is on top
    return top;
  }

  void SetTitle(Win& w, const std::string& captionBytes) {
    w.title = captionBytes;
    std::string utf8 = CodePageToUtf8(captionBytes, GetProcessCodePage());
    XChangeProperty(dpy, w.xid, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    // The old-style name too, for window managers without the newer one.
    XStoreName(dpy, w.xid, utf8.c_str());
  }

  Win& Create(TCustomForm& f, int pictureW, int pictureH) {
    auto w = std::make_unique<Win>();
    w->form = &f;
    w->managed = HasWindowManager();
    Place(*w, f, pictureW, pictureH);
    const int width = w->width, height = w->height;
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
    w->xid = XCreateWindow(dpy, DefaultRootWindow(dpy), f.Left(), f.Top(), unsigned(width), unsigned(height),
                           0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XSetWMProtocols(dpy, w->xid, &wmDelete, 1);
    SetSizeHints(*w, f, true);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(dpy, w->xid, &wm);
    // A modal form or box belongs to the window under it.
    if (f.Modal()) {
      for (auto it = wins.rbegin(); it != wins.rend(); ++it)
        if ((*it)->xid && (*it)->form) {
          XSetTransientForHint(dpy, w->xid, (*it)->xid);
          break;
        }
    }
    if (xim && !imLost) {
      // The window is the connection's of the windows; the server knows it
      // by its id.
      XSync(dpy, False);
      Win* made = w.get();
      ImCall([&] {
        made->xic = XCreateIC(xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                              made->xid, XNFocusWindow, made->xid, nullptr);
      });
    }
    SetTitle(*w, f.Caption());
    XMapRaised(dpy, w->xid);
    wins.push_back(std::move(w));
    return *wins.back();
  }

  // Sends the part of the image that differs from what the window shows.
  void Paint(Win& w, const TBitmap& bmp, bool all) {
    cairo_surface_t* s = bmp.Surface();
    if (!s) return;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // The window's part of the picture (all of it, or the client area).
    const int width = std::min(w.width, bmp.Width() - w.ox), height = std::min(w.height, bmp.Height() - w.oy);
    if (width <= 0 || height <= 0) return;
    std::vector<uint32_t> now(size_t(w.width) * size_t(w.height), 0xFFFFFF);
    for (int y = 0; y < height; ++y)
      std::memcpy(&now[size_t(y) * w.width], data + size_t(y + w.oy) * stride + size_t(w.ox) * 4,
                  size_t(width) * 4);
    int x0 = w.width, y0 = w.height, x1 = -1, y1 = -1;
    if (all || w.shown.size() != now.size()) {
      x0 = y0 = 0;
      x1 = w.width - 1;
      y1 = w.height - 1;
    } else {
      for (int y = 0; y < w.height; ++y) {
        const uint32_t* a = &now[size_t(y) * w.width];
        const uint32_t* b = &w.shown[size_t(y) * w.width];
        if (std::memcmp(a, b, size_t(w.width) * 4) == 0) continue;
        y0 = std::min(y0, y);
        y1 = y;
        for (int x = 0; x < w.width; ++x)
          if (a[x] != b[x]) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
          }
      }
    }
    w.shown = std::move(now);
    if (x1 < x0 || y1 < y0) return;
    Put(w, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }

  void Put(Win& w, int x, int y, int width, int height) {
    if (w.shown.empty() || width <= 0 || height <= 0) return;
    int screen = DefaultScreen(dpy);
    XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                               0, reinterpret_cast<char*>(w.shown.data()), unsigned(w.width),
                               unsigned(w.height), 32, w.width * 4);
    if (!img) return;
    XPutImage(dpy, w.xid, DefaultGC(dpy, screen), img, x, y, x, y, unsigned(width), unsigned(height));
    img->data = nullptr;  // the pixels are ours
    XDestroyImage(img);
    pixelsSent += long(width) * height;
  }

  void Sync() {
    std::vector<TCustomForm*> visible;
    for (TCustomForm* f : Application().Forms())
      if (f->Visible()) visible.push_back(f);
    // Windows whose form went away or was hidden.
    for (auto& w : wins) {
      TCustomForm* f = w->form.Get();
      if (!f || !f->Visible()) Destroy(*w);
    }
    std::erase_if(wins, [](const auto& w) { return w->xid == 0; });
    for (TCustomForm* f : visible) {
      TBitmap bmp;
      if (!RenderToBitmap(*f, bmp)) continue;
      Win* w = nullptr;
      for (auto& x : wins)
        if (x->form.Get() == f) w = x.get();
      bool all = false;
      if (!w) {
        w = &Create(*f, bmp.Width(), bmp.Height());
        all = true;
      } else {
        const int oldW = w->width, oldH = w->height;
        Place(*w, *f, bmp.Width(), bmp.Height());
        if (w->width != oldW || w->height != oldH) {
          // The model changed the form's size: the window follows.
          SetSizeHints(*w, *f, false);
          XResizeWindow(dpy, w->xid, unsigned(w->width), unsigned(w->height));
          all = true;
        }
      }
      if (f->Caption() != w->title) SetTitle(*w, f->Caption());
      Paint(*w, bmp, all);
      if (w->pointerCursor == crDefault) w->pointerCursor = f->Cursor();
      ShowCursor(*w);
    }
    SyncHint();
    SyncMenu();
    // The keyboard focus follows the active form when that changes.
    if (TCustomForm* a = Application().ActiveForm(); a != focusedForm.Get())
      for (auto& w : wins)
        if (w->form.Get() == a) {
          XWindowAttributes attr;
          if (XGetWindowAttributes(dpy, w->xid, &attr) && attr.map_state == IsViewable) {
            XSetInputFocus(dpy, w->xid, RevertToParent, CurrentTime);
            focusedForm = a;
          }
        }
    XFlush(dpy);
  }

  // The busy cursor of the screen wins over the control's own.
  void ShowCursor(Win& w) {
    TCursor c = Screen().Cursor();
    if (c == crDefault) c = w.pointerCursor;
    Cursor xc = CursorFor(c);
    if (xc != w.cursor) {
      XDefineCursor(dpy, w.xid, xc);
      w.cursor = xc;
    }
  }

  // The screen cursor changed, maybe right before a call that blocks the
  // loop: the windows show it now, not at the next repaint.
  void CursorChanged() {
    for (auto& w : wins)
      if (w->xid) ShowCursor(*w);
    XFlush(dpy);
  }

  // The model's hint, on a window of its own placed where the model puts
  // it relative to the form (the window manager may have moved the form's
  // window, so its place on the display is asked for).
  void SyncHint() {
    THintWindow& h = Application().HintWindow();
    Win* over = nullptr;
    if (h.Visible())
      for (auto& w : wins)
        if (w->xid && w->form.Get() == h.Form()) over = w.get();
    if (!over) {
      if (hint.mapped) XUnmapWindow(dpy, hint.xid);
      hint.mapped = false;
      return;
    }
    TRect r = h.BoundsRect();
    if (hint.mapped && hint.text == h.Text() && hint.bounds == r && hint.over == over->xid) return;
    TBitmap bmp;
    if (!h.RenderToBitmap(bmp)) return;
    TCustomForm* f = over->form.Get();
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, over->xid, DefaultRootWindow(dpy), r.Left - f->Left() - over->ox,
                          r.Top - f->Top() - over->oy, &rx, &ry, &child);
    if (!hint.xid) {
      XSetWindowAttributes a{};
      a.override_redirect = True;
      a.save_under = True;
      hint.xid =
          XCreateWindow(dpy, DefaultRootWindow(dpy), rx, ry, unsigned(r.Width()), unsigned(r.Height()), 0,
                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWSaveUnder, &a);
    }
    XMoveResizeWindow(dpy, hint.xid, rx, ry, unsigned(r.Width()), unsigned(r.Height()));
    XMapRaised(dpy, hint.xid);
    hint.mapped = true;
    hint.text = h.Text();
    hint.bounds = r;
    hint.over = over->xid;
    PutBitmap(hint.xid, bmp);
  }

  // Where a point of the model's screen lies on the display, by the window
  // of the form it belongs to (the window manager may have moved it).
  bool ToDisplay(TCustomForm* f, TPoint p, int& rx, int& ry) {
    for (auto& w : wins)
      if (w->xid && w->form.Get() == f) {
        Window child;
        XTranslateCoordinates(dpy, w->xid, DefaultRootWindow(dpy), p.X - f->Left() - w->ox,
                              p.Y - f->Top() - w->oy, &rx, &ry, &child);
        return true;
      }
    return false;
  }

  void SyncMenu() {
    TPopupMenu* m = Application().OpenMenu();
    TCustomForm* f = m ? dynamic_cast<TCustomForm*>(m->Owner()) : nullptr;
    if (m && !f) f = Application().ActiveForm();
    int rx = 0, ry = 0;
    if (!m || !f || !ToDisplay(f, m->PopupPoint(), rx, ry)) {
      if (menu.mapped) XUnmapWindow(dpy, menu.xid);
      menu.mapped = false;
      menu.shown.clear();
      return;
    }
    TRect r = m->MenuRect();
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(r.Width(), r.Height());
    PaintMenu(bmp.Canvas(), *m, *m->Items(), m->Highlighted());
    cairo_surface_t* s = bmp.Surface();
    cairo_surface_flush(s);
    std::vector<uint32_t> now(size_t(r.Width()) * size_t(r.Height()));
    for (int y = 0; y < r.Height(); ++y)
      std::memcpy(&now[size_t(y) * size_t(r.Width())],
                  cairo_image_surface_get_data(s) + size_t(y) * size_t(cairo_image_surface_get_stride(s)),
                  size_t(r.Width()) * 4);
    if (menu.mapped && menu.bounds == r && menu.rootX == rx && menu.rootY == ry && menu.shown == now) return;
    if (!menu.xid) {
      XSetWindowAttributes a{};
      a.override_redirect = True;
      a.save_under = True;
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
      menu.xid = XCreateWindow(dpy, DefaultRootWindow(dpy), rx, ry, unsigned(r.Width()), unsigned(r.Height()),
                               0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWSaveUnder | CWEventMask, &a);
    }
    XMoveResizeWindow(dpy, menu.xid, rx, ry, unsigned(r.Width()), unsigned(r.Height()));
    if (!menu.mapped) XMapRaised(dpy, menu.xid);
    menu.mapped = true;
    menu.bounds = r;
    menu.rootX = rx;
    menu.rootY = ry;
    menu.shown = std::move(now);
    PutBitmap(menu.xid, bmp);
  }

  // The mouse on the menu's window, in the model's screen coordinates.
  void MenuInput(XEvent& e) {
    if (!menu.mapped) return;
    auto at = [&](int x, int y) { return TPoint{menu.bounds.Left + x, menu.bounds.Top + y}; };
    switch (e.type) {
      case Expose:
        if (TPopupMenu* m = Application().OpenMenu()) {
          TBitmap bmp;
          bmp.SetPixelFormat(pf24bit);
          bmp.SetSize(menu.bounds.Width(), menu.bounds.Height());
          PaintMenu(bmp.Canvas(), *m, *m->Items(), m->Highlighted());
          PutBitmap(menu.xid, bmp);
        }
        break;
      case ButtonPress:
        if (e.xbutton.button <= Button3) Application().MenuMouseDown(at(e.xbutton.x, e.xbutton.y));
        break;
      case ButtonRelease:
        if (e.xbutton.button <= Button3) Application().MenuMouseUp(at(e.xbutton.x, e.xbutton.y));
        break;
      case MotionNotify:
        while (XCheckTypedWindowEvent(dpy, menu.xid, MotionNotify, &e)) {
        }
        Application().MenuMouseMove(at(e.xmotion.x, e.xmotion.y));
        break;
      default:
        break;
    }
  }

  // A whole bitmap onto a window (the hint is small: no difference kept).
  void PutBitmap(Window xid, const TBitmap& bmp) {
    cairo_surface_t* s = bmp.Surface();
    if (!s) return;
    cairo_surface_flush(s);
    int screen = DefaultScreen(dpy);
    XImage* img =
        XCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap, 0,
                     reinterpret_cast<char*>(cairo_image_surface_get_data(s)), unsigned(bmp.Width()),
                     unsigned(bmp.Height()), 32, cairo_image_surface_get_stride(s));
    if (!img) return;
    XPutImage(dpy, xid, DefaultGC(dpy, screen), img, 0, 0, 0, 0, unsigned(bmp.Width()),
              unsigned(bmp.Height()));
    img->data = nullptr;
    XDestroyImage(img);
  }

  // The control under a point of the window and the point in its own
  // coordinates.
  static TControl* ControlAt(TCustomForm& f, TPoint client, TPoint& local) {
    TControl* c = f.ControlAtPos(client, false, true);
    if (!c) c = &f;
    TPoint origin = c->ClientToScreen(TPoint{0, 0});
    TPoint fo = f.ClientOrigin();
    local = TPoint{client.X + fo.X - origin.X, client.Y + fo.Y - origin.Y};
    return c;
  }

  // A point of the window in the form's client coordinates.
  static TPoint ClientPoint(const Win& w, TCustomForm& f, int x, int y) {
    TPoint o = f.ClientOrigin();
    return TPoint{x + w.ox - (o.X - f.Left()), y + w.oy - (o.Y - f.Top())};
  }

  // Input goes only to the topmost modal form while one is up.
  bool TakesInput(TCustomForm& f) {
    TCustomForm* modal = TopModal();
    return !modal || modal == &f;
  }

  void Key(Win& w, XKeyEvent& e) {
    TCustomForm* f = w.form.Get();
    if (!f) return;
    // Keys that reach the owner's window while a modal form is coming up
    // (typed before its window took the keyboard) are the modal form's: the
    // owner takes no input then.
    if (!TakesInput(*f)) f = TopModal();
    if (!f) return;
    if (Application().ActiveForm() != f) Application().ActivateForm(f);
    char buf[64];
    KeySym sym = NoSymbol;
    Status status = 0;
    int n = 0;
    XIC ic = w.xic;
    if (ic && ImCall([&] { n = Xutf8LookupString(ic, &e, buf, sizeof buf - 1, &sym, &status); })) {
      if (status == XBufferOverflow) n = 0;
      if (status == XLookupNone) return;
      if (status == XLookupChars) sym = NoSymbol;
    } else {
      e.display = dpy;  // a key the input method took when it was lost is read plainly
      n = XLookupString(&e, buf, sizeof buf - 1, &sym, nullptr);
    }
    TShiftState shift = ShiftOf(e.state);
    if (uint16_t vk = VirtualKey(sym)) {
      Application().PressKey(vk, shift);
      return;
    }
    // Control and Alt combinations reach the forms as keys.
    if ((shift & (ssCtrl | ssAlt)) && sym != NoSymbol) {
      KeySym lower = sym, upper = sym;
      XConvertCase(sym, &lower, &upper);
      if ((upper >= XK_A && upper <= XK_Z) || (upper >= XK_0 && upper <= XK_9)) {
        Application().PressKey(uint16_t(upper), shift);
        return;
      }
    }
    if (n <= 0) return;
    std::string text = ScreenBytes(Application().FocusedControl(), std::string_view(buf, size_t(n)));
    if (!text.empty()) Application().TypeText(text);
  }

  void Button(Win& w, XButtonEvent& e, bool down) {
    TCustomForm* f = w.form.Get();
    if (!f || !TakesInput(*f)) return;
    if (down && Application().ActiveForm() != f) Application().ActivateForm(f);
    TPoint client = ClientPoint(w, *f, e.x, e.y);
    TShiftState shift = ShiftOf(e.state);
    if (e.button == Button4 || e.button == Button5) {
      if (!down) return;
      TPoint local;
      TControl* c = ControlAt(*f, client, local);
      int delta = e.button == Button4 ? 120 : -120;
      // The wheel goes to the control under the pointer, then up its parents.
      for (TControl* p = c; p; p = p->Parent())
        if (p->MouseWheel(shift, delta, local.X, local.Y)) break;
      return;
    }
    TMouseButton b = e.button == Button3 ? mbRight : e.button == Button2 ? mbMiddle : mbLeft;
    if (down) {
      bool dbl = b == mbLeft && e.window == lastWin && e.time - lastPress <= kDoubleClickMs &&
                 std::abs(e.x - lastX) <= kDoubleClickSlop && std::abs(e.y - lastY) <= kDoubleClickSlop;
      TWeakRef<TControl> hit(Application().MouseDown(f, client, b, shift));
      if (dbl) {
        if (TControl* c = hit.Get()) c->DblClick();
        lastPress = 0;
      } else if (b == mbLeft) {
        lastPress = e.time;
        lastX = e.x;
        lastY = e.y;
        lastWin = e.window;
      }
    } else {
      Application().MouseUp(f, client, b, shift);
    }
  }

  void Motion(Win& w, XMotionEvent& e) {
    TCustomForm* f = w.form.Get();
    if (!f || !TakesInput(*f)) return;
    // The model routes the move (to the control a held button went down on,
    // else the one under the pointer) and times the hint.
    TControl* c = Application().MouseMove(f, ClientPoint(w, *f, e.x, e.y), ShiftOf(e.state));
    // The cursor the control asks for.
    TCursor want = crDefault;
    for (TControl* p = c; p && want == crDefault; p = p->Parent()) want = p->Cursor();
    w.pointerCursor = want;
    ShowCursor(w);
  }

  void Handle(XEvent& e) {
    // The keyboard map changed (an input tool remapping a key for a
    // character): read it again, or the next keys decode by the old map.
    if (e.type == MappingNotify) {
      XRefreshKeyboardMapping(&e.xmapping);
      // The input method's connection reads keys by the same map.
      if (imDpy && !imLost) {
        XMappingEvent copy = e.xmapping;
        copy.display = imDpy;
        ImCall([&] { XRefreshKeyboardMapping(&copy); });
      }
      return;
    }
    Win* w = Find(e.xany.window);
    if (!w) {
      if (menu.xid && e.xany.window == menu.xid) MenuInput(e);
      return;
    }
    switch (e.type) {
      case Expose:
        Put(*w, e.xexpose.x, e.xexpose.y, std::min(e.xexpose.width, w->width - e.xexpose.x),
            std::min(e.xexpose.height, w->height - e.xexpose.y));
        break;
      case KeyPress:
      case KeyRelease:
        if (w->xic) {
          // Through the input method, on its connection: a key it takes
          // comes back there (let through or composed).
          XEvent copy = e;
          copy.xany.display = imDpy;
          bool taken = false;
          if (ImCall([&] { taken = XFilterEvent(&copy, None); })) {
            if (taken)
              TakeInputMethodKeys();
            else if (e.type == KeyPress)
              Key(*w, copy.xkey);
            break;
          }
        }
        if (e.type == KeyPress) Key(*w, e.xkey);  // plain keys
        break;
      case ButtonPress:
      case ButtonRelease:
        Button(*w, e.xbutton, e.type == ButtonPress);
        break;
      case MotionNotify:
        // Only the latest position of a burst of moves matters.
        while (XCheckTypedWindowEvent(dpy, w->xid, MotionNotify, &e)) {
        }
        Motion(*w, e.xmotion);
        break;
      case LeaveNotify:
        // Grabs (a menu, the window manager's move) are not the pointer leaving.
        if (e.xcrossing.mode == NotifyNormal)
          if (TCustomForm* f = w->form.Get()) Application().MouseLeave(f);
        break;
      case ConfigureNotify:
        Configured(*w, e.xconfigure.width, e.xconfigure.height);
        break;
      case MapNotify:
        // The window of the active form (a modal form just opened) takes
        // the keyboard as soon as it can: a window manager maps it later.
        if (TCustomForm* f = w->form.Get(); f && f == Application().ActiveForm()) {
          XSetInputFocus(dpy, w->xid, RevertToParent, CurrentTime);
          focusedForm = f;
        }
        break;
      case FocusIn:
        if (XIC ic = w->xic) ImCall([&] { XSetICFocus(ic); });
        break;
      case FocusOut:
        if (XIC ic = w->xic) ImCall([&] { XUnsetICFocus(ic); });
        break;
      case ClientMessage:
        if (e.xclient.message_type == ping) {
          pings.emplace_back(w->xid, e.xclient.data.l[0]);
          break;
        }
        // The frame's close button is the form's own close.
        if (Atom(e.xclient.data.l[0]) == wmDelete)
          if (TCustomForm* f = w->form.Get(); f && TakesInput(*f)) f->Close();
        break;
      default:
        break;
    }
  }

  // The window got another size (the frame dragged, maximised): a sizeable
  // form takes it, and its alignments and anchors lay it out again; the
  // next paint shows it. Other forms keep theirs (the next sync puts the
  // window back).
  void Configured(Win& w, int width, int height) {
    TCustomForm* f = w.form.Get();
    if (!f || (width == w.width && height == w.height) || !Sizeable(*f)) return;
    if (w.managed) {
      f->SetClientWidth(width);
      f->SetClientHeight(height);
    } else {
      f->SetBounds(f->Left(), f->Top(), width, height);
    }
  }

  // Waits for the display, or until the model has something due (a hint
  // pause); without either nothing runs while nobody acts.
  void Wait(int dueMs) {
    XFlush(dpy);
    if (XPending(dpy)) return;
    bool imQueued = false;
    if (imDpy && !imLost && !ImCall([&] { imQueued = XPending(imDpy) > 0; })) return;
    if (imQueued) return;
    pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0},
                   {imDpy && !imLost ? ConnectionNumber(imDpy) : -1, POLLIN, 0}};
    poll(p, 2, dueMs < 0 ? -1 : dueMs);
  }

  // What the input method hands back on its connection: the keys it let
  // through or composed (its own messages are filtered away), in order.
  void TakeInputMethodKeys() {
    while (imDpy && !imLost) {
      XEvent e{};
      bool got = false;
      if (!ImCall([&] {
            got = XPending(imDpy) > 0;
            if (got) XNextEvent(imDpy, &e);
          }) ||
          !got)
        return;
      bool taken = false;
      if (!ImCall([&] { taken = XFilterEvent(&e, None); }) || taken || e.type != KeyPress) continue;
      if (Win* w = Find(e.xkey.window)) Key(*w, e.xkey);
      Application().ProcessMessages();
    }
  }

  void AnswerPings() {
    for (auto [xid, number] : pings)
      if (Find(xid))
        XChangeProperty(dpy, xid, painted, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&number), 1);
    pings.clear();
  }

  void Loop(const std::function<bool()>& done) {
    for (;;) {
      Application().ProcessMessages();
      int due = Application().Idle();
      Sync();
      AnswerPings();
      if (done()) return;
      Wait(due);
      TakeInputMethodKeys();
      if (done()) continue;
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        Handle(e);
        Application().ProcessMessages();
        if (done()) break;
      }
    }
  }
};

TShellWindows::TShellWindows(std::ostream& out) : impl_(std::make_unique<Impl>(out)) {}
TShellWindows::~TShellWindows() = default;

std::string TShellWindows::Open(const std::string& display) {
  // The input method needs the locale's character type; text arrives as
  // UTF-8 whatever the locale.
  if (!std::setlocale(LC_CTYPE, "") || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  XSetLocaleModifiers("");
  const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
  if (!name || !*name) return "no display: DISPLAY is not set";
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return std::string("cannot open display '") + name + "'";
  XSetErrorHandler(IgnoreXError);
  if (!previousIOErrorHandler) previousIOErrorHandler = XSetIOErrorHandler(IOError);
  Impl& m = *impl_;
  m.dpy = dpy;
  m.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  m.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  m.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  m.utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  m.ping = XInternAtom(dpy, "_QZ_PING", False);
  m.painted = XInternAtom(dpy, "_QZ_PAINTED", False);
  Screen().SetCursorHook([&m](TCursor) { m.CursorChanged(); });
  m.OpenInputMethod(name);
  int screen = DefaultScreen(dpy);
  if (DefaultDepth(dpy, screen) < 24 || DefaultVisual(dpy, screen)->c_class != TrueColor)
    return "the display needs a 24-bit true-colour visual";
  return "";
}

bool TShellWindows::IsOpen() const {
  return impl_->dpy != nullptr;
}

void TShellWindows::ModalForm(TCustomForm& form) {
  if (!impl_->dpy) return;
  TWeakRef<TCustomForm> self(&form);
  impl_->Loop([&] { return !self || self->ModalResult() != mrNone || !self->Visible(); });
}

void TShellWindows::Run(const std::function<bool()>& done) {
  if (!impl_->dpy) return;
  impl_->Loop([&] {
    if (done && done()) return true;
    for (TCustomForm* f : Application().Forms())
      if (f->Visible()) return false;
    return true;
  });
}

void TShellWindows::Sync() {
  if (impl_->dpy) impl_->Sync();
}

long TShellWindows::PixelsSent() const {
  return impl_->pixelsSent;
}

void TWindowInputDriver::ModalForm(TCustomForm& form) {
  if (PendingAnswers() == 0) Next().Do([this](TCustomForm& f) { live_.ModalForm(f); });
  TShellInputDriver::ModalForm(form);
}

}  // namespace qz
