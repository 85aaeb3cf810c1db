// The journeys in the window: erpshell --window on a virtual X server the
// test starts itself (on a display number the server picks), driven with
// xdotool's pointer and keys at the places the shell names for the
// controls (its script's `where`), screenshots taken from the server and
// kept in the build folder. Waits are for things to happen (a window, a
// line of output), each with a generous limit; nothing sleeps.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "acceptance/acceptance_support.h"

// Last: Xlib's macros (None, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qz::acceptance {
namespace {

// A virtual X server of our own, optionally with a window manager.
class VirtualDisplay {
 public:
  std::string Start() {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", "-noreset"},
                 {});
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return "Xvfb is not installed (Debian package xvfb)";
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return "Xvfb did not start";
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    // Windows come and go while they are looked at: a request on one that
    // just went is no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return dpy_ ? "" : "cannot connect to Xvfb on " + name_;
  }
  // A window manager on the display (the frames, moving and sizing);
  // false when none is installed or it did not take the screen.
  bool StartWindowManager() {
    wm_ = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + name_});
    if (wm_ < 0) return false;
    Atom owner = XInternAtom(dpy_, "WM_S0", False);
    return WaitFor([&] { return XGetSelectionOwner(dpy_, owner) != 0; }, 30);
  }
  ~VirtualDisplay() {
    if (dpy_) XCloseDisplay(dpy_);
    for (pid_t* p : {&wm_, &pid_})
      if (*p > 0) {
        kill(*p, SIGTERM);
        Finish(*p);
      }
  }
  const std::string& Name() const { return name_; }
  Display* Dpy() const { return dpy_; }

  // Top-level windows (a window manager's frames looked into) whose title
  // holds the text; the latest made last.
  std::vector<Window> FindAll(const std::string& title) const {
    std::vector<Window> found;
    Collect(DefaultRootWindow(dpy_), title, found, 4);
    return found;
  }
  Window Find(const std::string& title) const {
    auto all = FindAll(title);
    return all.empty() ? 0 : all.back();
  }
  // A shown window the window manager leaves alone (a menu, a hint), or 0.
  Window Popup() const {
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
          a.width > 20)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }
  bool Viewable(Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }
  // Whether the keyboard goes to the window (the display's input focus).
  bool HasFocus(Window w) const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus == w;
  }
  // Asks the shell to answer once it has handled everything sent before
  // and painted the result.
  bool Settle(Window w) {
    long number = ++pings_;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "_QZ_PING", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = number;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
    Atom painted = XInternAtom(dpy_, "_QZ_PAINTED", False);
    return WaitFor([&] {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, rest = 0;
      unsigned char* data = nullptr;
      long got = 0;
      if (XGetWindowProperty(dpy_, w, painted, 0, 1, False, AnyPropertyType, &type, &format, &items, &rest,
                             &data) == Success &&
          data) {
        if (items == 1) got = *reinterpret_cast<long*>(data);
        XFree(data);
      }
      return got == number;
    });
  }

  // The window's pixels (RGB24), or null.
  cairo_surface_t* Shot(Window w) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return nullptr;
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    cairo_surface_mark_dirty(s);
    XDestroyImage(img);
    return s;
  }

 private:
  void Collect(Window w, const std::string& title, std::vector<Window>& found, int depth) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
    Atom netName = XInternAtom(dpy_, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    for (unsigned i = 0; i < n; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, rest = 0;
      unsigned char* data = nullptr;
      bool match = false;
      if (XGetWindowProperty(dpy_, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &rest,
                             &data) == Success &&
          data) {
        match = std::string(reinterpret_cast<char*>(data), items).find(title) != std::string::npos;
        XFree(data);
      }
      if (match && Viewable(children[i]))
        found.push_back(children[i]);
      else if (depth > 1)
        Collect(children[i], title, found, depth - 1);
    }
    if (children) XFree(children);
  }
  pid_t pid_ = -1, wm_ = -1;
  long pings_ = 0;
  std::string name_;
  Display* dpy_ = nullptr;
};

// Pixels of a colour in a rectangle of an image.
long Count(cairo_surface_t* s, int x0, int y0, int x1, int y1, uint32_t colour) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  long n = 0;
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                  y * cairo_image_surface_get_stride(s));
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += (row[x] & 0xFFFFFF) == colour;
  }
  return n;
}

template <class Pred>
long CountIf(cairo_surface_t* s, int x0, int y0, int x1, int y1, Pred pred) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  long n = 0;
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                  y * cairo_image_surface_get_stride(s));
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += pred(row[x] & 0xFFFFFF);
  }
  return n;
}

class WindowJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    shots_ = QZ_JOURNEY_SHOTS;
    fs::create_directories(shots_);
  }
  void TearDown() override {
    if (shell_ > 0 && waitpid(shell_, nullptr, WNOHANG) == 0) {
      kill(shell_, SIGKILL);
      waitpid(shell_, nullptr, 0);
    }
  }

  // Starts the shell in the window on the installation; the script's
  // `where` lines give the controls' places.
  void StartShell(const Installation& install, const std::string& script,
                  const std::vector<std::string>& more = {}) {
    install_ = &install;
    WriteFile(install.Dir() / "where.txt", script);
    std::vector<std::string> args = install.ShellArgs();
    for (const char* a : {"--window", "--script"}) args.push_back(a);
    args.push_back((install.Dir() / "where.txt").string());
    std::vector<std::string> env = install.Environment();
    env.push_back("DISPLAY=" + x_.Name());
    env.insert(env.end(), more.begin(), more.end());
    shell_ = Spawn(args, env, (install.Dir() / "out.txt").string());
    ASSERT_GT(shell_, 0);
  }
  std::string Out() const {
    return ReadFile(install_->Dir() / "out.txt") + ReadFile(install_->Dir() / "out.txt.err");
  }
  bool OutHas(const std::string& text, double limit = 60) {
    return WaitFor([&] { return Out().find(text) != std::string::npos; }, limit);
  }
  // The places the script's `where` lines printed.
  std::map<std::string, std::pair<int, int>> Places() const {
    std::map<std::string, std::pair<int, int>> at;
    std::istringstream in(Out());
    for (std::string line; std::getline(in, line);) {
      std::istringstream l(line);
      std::string word, name;
      int x = 0, y = 0;
      if (l >> word >> name >> x >> y && word == "where") at[name] = {x, y};
    }
    return at;
  }
  bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = Spawn(all, {"DISPLAY=" + x_.Name()});
    return pid > 0 && Finish(pid) == 0;
  }
  bool ClickAt(Window w, std::pair<int, int> p) {
    return Xdo({"mousemove", "--window", std::to_string(w), std::to_string(p.first), std::to_string(p.second),
                "click", "1"});
  }
  cairo_surface_t* Keep(Window w, const std::string& name) {
    cairo_surface_t* s = x_.Shot(w);
    if (s) cairo_surface_write_to_png(s, (shots_ / name).c_str());
    return s;
  }
  Window WaitWindow(const std::string& title, Window other = 0) {
    Window w = 0;
    WaitFor([&] {
      for (Window c : x_.FindAll(title))
        if (c != other) w = c;
      return w != 0;
    });
    return w;
  }

  VirtualDisplay x_;
  fs::path shots_;
  pid_t shell_ = -1;
  const Installation* install_ = nullptr;
};

const char* kWhere = "where sp01/edBegin\nwhere sp03/edBegin\nwhere btnOk\nwhere btnSpd\nwhere btnCancel\n";

// A failed check in the window: its box shows its text, Enter answers it,
// and the click that asked for the focus submitted nothing. Then a lookup
// whose first keys come while its window opens, and the submit menu's
// keep-open item chosen with the mouse on the menu's own window.
TEST_F(WindowJourney, ACheckAMenuAndALookupThroughPointerAndKeys) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  Installation install(kChinese);
  StartShell(install, kWhere);
  const std::string caption = U8(u8"养护药品报表");
  Window form = WaitWindow(caption);
  ASSERT_NE(form, 0u) << Out();
  ASSERT_TRUE(x_.Settle(form));
  auto at = Places();
  ASSERT_EQ(at.size(), 5u) << Out();

  // 1. A bad date, then 确定: the box, not the request.
  ASSERT_TRUE(ClickAt(form, at["sp03/edBegin"]));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "20261345"}));
  ASSERT_TRUE(ClickAt(form, at["btnOk"]));
  Window box = WaitWindow(caption, form);
  ASSERT_NE(box, 0u) << Out();
  ASSERT_TRUE(x_.Settle(box));
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(box); }, 20)) << "the box took the keyboard";
  cairo_surface_t* shot = Keep(box, "1-box.png");
  ASSERT_NE(shot, nullptr);
  const int w = cairo_image_surface_get_width(shot);
  EXPECT_GT(Count(shot, 50, 25, w - 8, 60, 0x000000), 60) << "the box's text";
  EXPECT_GT(Count(shot, 8, 25, 48, 65, 0xFF0000), 100) << "the error icon";
  cairo_surface_destroy(shot);
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return !x_.Viewable(box); })) << Out();
  ASSERT_TRUE(OutHas(U8(u8"\"日期不正确! \" -> OK\n"))) << Out();
  EXPECT_TRUE(WaitFor([&] { return x_.HasFocus(form); }, 20)) << "the form has the keyboard back";

  // 2. The date put right; the item lookup by F2. Its filter and Enter
  //    typed at the form's window, where keys typed before the lookup's
  //    window took the keyboard land: they are the lookup's.
  ASSERT_TRUE(Xdo({"key", "Home"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "20261215"}));
  ASSERT_TRUE(ClickAt(form, at["sp01/edBegin"]));
  ASSERT_TRUE(x_.Settle(form));
  ASSERT_TRUE(Xdo({"key", "F2"}));
  Window lookup = WaitWindow(U8(u8"选择 INVMB"));
  ASSERT_NE(lookup, 0u) << Out();
  ASSERT_TRUE(Xdo({"type", "--window", std::to_string(form), "--delay", "5", "YP0003"}));
  ASSERT_TRUE(Xdo({"key", "--window", std::to_string(form), "Return"}));
  ASSERT_TRUE(OutHas("\nlookup INVMB ", 20)) << Out();
  EXPECT_TRUE(OutHas("\"YP0003\"", 5)) << "the typed filter chose the row\n" << Out();

  // 3. The menu under 确定 by its arrow; its second item by the mouse on
  //    the menu's window: the request goes, the form stays.
  ASSERT_TRUE(x_.Settle(form));
  ASSERT_TRUE(ClickAt(form, at["btnSpd"]));
  Window menu = 0;
  ASSERT_TRUE(WaitFor([&] { return (menu = x_.Popup()) != 0; }, 20)) << "no menu window";
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_t* menuShot = Keep(menu, "2-menu.png");
  ASSERT_NE(menuShot, nullptr);
  const int mh = cairo_image_surface_get_height(menuShot);
  cairo_surface_destroy(menuShot);
  ASSERT_TRUE(ClickAt(menu, {30, 3 + (mh - 6) * 3 / 4}));
  Window done = WaitWindow(caption, form);
  ASSERT_NE(done, 0u) << Out();
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return !x_.Viewable(done); })) << Out();
  ASSERT_TRUE(OutHas(U8(u8"\"报表请求已送出, 工作编号: "))) << Out();
  ASSERT_TRUE(x_.Settle(form));
  EXPECT_TRUE(x_.Viewable(form)) << "the keep-open item leaves the form up";

  // 4. 取消 ends it.
  ASSERT_TRUE(ClickAt(form, at["btnCancel"]));
  EXPECT_EQ(Finish(shell_), 0) << Out();
  shell_ = -1;
  EXPECT_NE(Out().find("notify 304 destroyed\n"), std::string::npos) << Out();
}

// The traditional interface on the GB system: the box shows Big5 text in a
// Big5 font (the shell reads what was shown by the box's font), and its
// picture is kept.
TEST_F(WindowJourney, ABoxInTheTraditionalInterface) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  Installation install(kTraditional);
  StartShell(install, kWhere);
  const std::string caption = "[";
  Window form = 0;
  ASSERT_TRUE(OutHas("where btnCancel")) << Out();
  ASSERT_TRUE(WaitFor([&] { return (form = x_.Find(caption)) != 0; })) << Out();
  ASSERT_TRUE(x_.Settle(form));
  auto at = Places();
  ASSERT_TRUE(ClickAt(form, at["sp03/edBegin"]));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "20261345"}));
  ASSERT_TRUE(ClickAt(form, at["btnOk"]));
  Window box = WaitWindow(caption, form);
  ASSERT_NE(box, 0u) << Out();
  ASSERT_TRUE(x_.Settle(box));
  cairo_surface_t* shot = Keep(box, "3-box-big5.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(Count(shot, 50, 25, cairo_image_surface_get_width(shot) - 8, 60, 0x000000), 60)
      << "the box's text";
  cairo_surface_destroy(shot);
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(OutHas(U8(u8"\"日期不正確! \" -> OK\n"))) << Out();
  EXPECT_EQ(Out().find(U8(u8"报表请求已送出")), std::string::npos) << Out();
  // The submit menu in the menu font the interface set: its picture kept.
  ASSERT_TRUE(x_.Settle(form));
  ASSERT_TRUE(Xdo({"key", "Home"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "20261215"}));
  ASSERT_TRUE(ClickAt(form, at["btnSpd"]));
  Window menu = 0;
  ASSERT_TRUE(WaitFor([&] { return (menu = x_.Popup()) != 0; }, 20)) << "no menu window";
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_destroy(Keep(menu, "3-menu-big5.png"));
  ASSERT_TRUE(Xdo({"key", "Escape"}));
  ASSERT_TRUE(WaitFor([&] { return x_.Popup() == 0; }, 20)) << "the menu stayed";
}

// Under a window manager: it draws the frame and caption (the form paints
// only its client area, one title bar in all), and the condition form,
// which has a sizeable border, takes the size the frame gives it and lays
// itself out again.
TEST_F(WindowJourney, AWindowManagerFramesAndSizesTheForm) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  if (!x_.StartWindowManager()) GTEST_SKIP() << "no window manager (Debian package openbox)";
  Installation install(kChinese);
  StartShell(install, "where btnCancel\n");
  Window form = WaitWindow(U8(u8"养护药品报表"));
  ASSERT_NE(form, 0u) << Out();
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_t* shot = Keep(form, "4-managed.png");
  ASSERT_NE(shot, nullptr);
  const int w0 = cairo_image_surface_get_width(shot), h0 = cairo_image_surface_get_height(shot);
  EXPECT_EQ(CountIf(shot, 0, 0, 130, 12, [](uint32_t p) { return (p & 0xFF) > 0x60 && (p >> 8) < 0x4040; }),
            0)
      << "no caption bar of the form's own";
  cairo_surface_destroy(shot);

  ASSERT_TRUE(Xdo({"windowsize", std::to_string(form), "800", std::to_string(h0 + 100)}));
  ASSERT_TRUE(WaitFor(
      [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(x_.Dpy(), form, &a) && a.width == 800 && a.height == h0 + 100;
      },
      20))
      << "the window kept its size";
  ASSERT_TRUE(x_.Settle(form));
  shot = Keep(form, "5-resized.png");
  ASSERT_NE(shot, nullptr);
  // The form fills its new size: the grey of its face in the corner that
  // the old size did not reach.
  EXPECT_GT(Count(shot, w0 + 20, h0 + 40, 790, h0 + 90, 0xC0C0C0), 1000);
  // The bottom strip with its buttons followed the bottom edge: the old
  // buttons' row is no longer where the strip is.
  EXPECT_GT(Count(shot, 8, h0 + 100 - 30, 600, h0 + 100 - 10, 0x000000), 50)
      << "buttons' captions at the bottom";
  cairo_surface_destroy(shot);
}

// The Chinese locale the input method's server and the shell run in,
// compiled once into the build folder (a system may have none); its
// LOCPATH, or empty when it cannot be made.
std::string ChineseLocales() {
  const fs::path dir = QZ_LOCALE_DIR;
  if (fs::exists(dir / "zh_CN.UTF-8" / "LC_CTYPE")) return dir.string();
  const fs::path making = dir.string() + ".making." + std::to_string(getpid());
  fs::create_directories(making);
  pid_t pid = Spawn({"localedef", "-i", "zh_CN", "-f", "UTF-8", (making / "zh_CN.UTF-8").string()}, {});
  if (pid > 0) Finish(pid);  // warnings end it with 1
  std::error_code ec;
  if (fs::exists(making / "zh_CN.UTF-8" / "LC_CTYPE")) fs::rename(making, dir, ec);
  fs::remove_all(making, ec);
  return fs::exists(dir / "zh_CN.UTF-8" / "LC_CTYPE") ? dir.string() : "";
}

// Typing through the desktop's input method (its server in the Chinese
// locale, with its pinyin engine), which then stops answering: killed, or
// stopped and still there. The shell goes on within a short bound: the
// keys typed after it arrive as plain keys, the window answers and
// repaints (the edit shows what the same keys typed headless show), and it
// ends as usual.
TEST_F(WindowJourney, LosingTheInputMethodFallsBackToPlainKeys) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  const std::string locales = ChineseLocales();
  if (locales.empty()) GTEST_SKIP() << "no Chinese locale (localedef, Debian package locales)";
  const std::string lost = "the input method does not answer";
  for (int signal : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(signal == SIGKILL ? "the server killed" : "the server stopped");
    pid_t im = Spawn({"uim-xim"}, {"DISPLAY=" + x_.Name(), "LOCPATH=" + locales, "LC_ALL=zh_CN.UTF-8"});
    struct Reaper {
      pid_t& pid;
      ~Reaper() {
        if (pid > 0) {
          kill(pid, SIGCONT);
          kill(pid, SIGKILL);
          Finish(pid);
        }
      }
    } reaper{im};
    Atom server = XInternAtom(x_.Dpy(), "@server=uim", False);
    if (im < 0 || !WaitFor([&] { return XGetSelectionOwner(x_.Dpy(), server) != 0; }, 20))
      GTEST_SKIP() << "no input-method server (Debian packages uim-xim, uim-pinyin)";
    Installation install(kChinese);
    const fs::path typed = install.Dir() / "typed.png";
    StartShell(install,
               "click sp01/edBegin\ntype YP0003\npng " + typed.string() +
                   "\nset sp01/edBegin \"\"\n"
                   "where sp01/edBegin\nwhere btnCancel\n",
               {"XMODIFIERS=@im=uim", "LOCPATH=" + locales, "LC_CTYPE=zh_CN.UTF-8"});
    Window form = WaitWindow(U8(u8"养护药品报表"));
    ASSERT_NE(form, 0u) << Out();
    ASSERT_TRUE(x_.Settle(form));
    auto edit = Places()["sp01/edBegin"];
    ASSERT_TRUE(ClickAt(form, edit));
    ASSERT_TRUE(Xdo({"type", "--delay", "5", "YP"}));
    ASSERT_TRUE(x_.Settle(form));
    ASSERT_EQ(Out().find(lost), std::string::npos) << "the method was in use until now\n" << Out();
    kill(im, signal);
    if (signal == SIGKILL) {
      Finish(im);
      im = -1;
    }
    ASSERT_TRUE(Xdo({"type", "--delay", "5", "0003"}));
    ASSERT_TRUE(x_.Settle(form)) << "the shell no longer answers";
    if (signal == SIGSTOP) {
      EXPECT_NE(Out().find(lost), std::string::npos) << Out();
    }
    cairo_surface_t* shot = Keep(form, signal == SIGKILL ? "6-im-lost.png" : "6-im-stopped.png");
    cairo_surface_t* png = cairo_image_surface_create_from_png(typed.c_str());
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The edit's row: what the window shows there against the headless picture.
    long differ = 0;
    for (int y = edit.second - 8; y < edit.second + 8; ++y)
      for (int x = edit.first - 140; x < edit.first + 140; ++x) {
        auto at = [&](cairo_surface_t* s) {
          return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                   y * cairo_image_surface_get_stride(s))[x] &
                 0xFFFFFF;
        };
        differ += at(shot) != at(png);
      }
    cairo_surface_destroy(shot);
    cairo_surface_destroy(png);
    EXPECT_EQ(differ, 0) << "the edit does not show YP0003";
    // And it ends as usual, letting go of what is left of the method.
    ASSERT_TRUE(ClickAt(form, Places()["btnCancel"]));
    EXPECT_EQ(Finish(shell_), 0) << Out();
    shell_ = -1;
  }
}

}  // namespace
}  // namespace qz::acceptance
