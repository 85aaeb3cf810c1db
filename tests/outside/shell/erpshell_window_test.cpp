// erpshell --window as a person uses it: a virtual X server started by the
// test, xdotool's mouse and keys, screenshots of the windows taken from the
// server and kept in the build folder. Waits are for things to happen (a
// window, a line of output, a file), each with a generous limit.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib defines macros (None, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace qz {
namespace {

namespace fs = std::filesystem;

// Texts of the windows and the shell's output are UTF-8; this file's plain
// literals are compiled to the process code page.
std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits for a condition, checking every 20 ms, up to `limit` seconds.
bool WaitFor(const std::function<bool()>& cond, double limit = 60) {
  double end = MonotonicSeconds() + limit;
  while (!cond()) {
    if (MonotonicSeconds() > end) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts a program; its output (both streams) into `log` when given.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& log = "",
            int keepFd = -1) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> e = env;
  for (char** p = environ; *p; ++p) {
    std::string s(*p);
    if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("QZ_", 0) != 0) e.push_back(s);
  }
  std::vector<char*> envp;
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  (void)keepFd;  // inherited as it is (no close-on-exec)
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Finish(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A virtual X server of our own, on a display number it chooses itself.
class VirtualDisplay {
 public:
  // Empty when it runs, else why not.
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
    if (number.empty()) return "Xvfb did not start (no display number within 30 s)";
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    return dpy_ ? "" : "cannot connect to Xvfb on " + name_;
  }
  ~VirtualDisplay() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Finish(pid_);
    }
  }
  const std::string& Name() const { return name_; }
  Display* Dpy() const { return dpy_; }

  // A top-level window whose title contains the text (UTF-8).
  Window Find(const std::string& title) const {
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    Atom netName = XInternAtom(dpy_, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, rest = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &rest,
                             &data) == Success &&
          data) {
        if (std::string(reinterpret_cast<char*>(data), items).find(title) != std::string::npos)
          found = children[i];
        XFree(data);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // A shown window the window manager leaves alone (a hint), or 0.
  Window Popup() const {
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Asks the shell to answer once it has handled everything sent to the
  // window before and painted the result; waits for the answer.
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

  // Gives characters keys of their own on spare key codes, as a keyboard
  // layout for them would. xdotool then types them with those keys instead
  // of remapping a key for each one while the shell reads the keys.
  bool BindCharacters(const std::vector<char32_t>& chars) {
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(dpy_, &low, &high);
    KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(low), high - low + 1, &per);
    if (!map) return false;
    size_t next = 0;
    for (int code = high; code >= low && next < chars.size(); --code) {
      bool spare = true;
      for (int i = 0; i < per; ++i) spare = spare && map[(code - low) * per + i] == NoSymbol;
      if (!spare) continue;
      KeySym sym = 0x1000000 + KeySym(chars[next++]);
      XChangeKeyboardMapping(dpy_, code, 1, &sym, 1);
    }
    XFree(map);
    XSync(dpy_, False);
    return next == chars.size();
  }

  // The window's pixels as a Cairo image (RGB24), or null.
  cairo_surface_t* Shot(Window w) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return nullptr;
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    cairo_surface_mark_dirty(s);
    XDestroyImage(img);
    return s;
  }

 private:
  pid_t pid_ = -1;
  long pings_ = 0;
  std::string name_;
  Display* dpy_ = nullptr;
};

// Pixels that differ between two images of one size; -1 for other sizes.
long Differing(cairo_surface_t* a, cairo_surface_t* b) {
  int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return -1;
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  long n = 0;
  for (int y = 0; y < h; ++y) {
    auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                 y * cairo_image_surface_get_stride(a));
    auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                 y * cairo_image_surface_get_stride(b));
    for (int x = 0; x < w; ++x) n += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);
  }
  return n;
}

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "erpshell_window_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    shots_ = QZ_WINDOW_SHOTS;
    fs::create_directories(shots_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs xdotool with the arguments; true when it worked.
  bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = Spawn(all, {"DISPLAY=" + x_.Name()});
    return pid > 0 && Finish(pid) == 0;
  }

  // A screenshot of the window into the build folder; the image is kept for
  // comparing (the caller destroys it).
  cairo_surface_t* Keep(Window w, const std::string& name) {
    cairo_surface_t* s = x_.Shot(w);
    if (s) cairo_surface_write_to_png(s, (shots_ / name).c_str());
    return s;
  }

  std::string Out() const { return ReadFile(dir_ / "out.txt"); }

  VirtualDisplay x_;
  fs::path dir_, shots_;
};

TEST_F(ShellWindow, WithoutADisplayItSaysSoAndEndsWithStatus2) {
  for (const std::string& display : {std::string(), std::string("DISPLAY=:9999")}) {
    std::vector<std::string> env = {"QZ_CODEPAGE=936"};
    if (!display.empty()) env.push_back(display);
    pid_t pid =
        Spawn({QZ_ERPSHELL, "--window", "--plugin", "/nonexistent.so"}, env, (dir_ / "out.txt").string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Finish(pid), 2) << display;
    std::string err = ReadFile(dir_ / "out.txt.err");
    EXPECT_EQ(err.rfind("erpshell: --window: ", 0), 0u) << err;
    EXPECT_NE(err.find(display.empty() ? "no display: DISPLAY is not set" : "cannot open display ':9999'"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("plug-in"), std::string::npos) << "nothing is loaded without a display: " << err;
  }
}

#ifdef QZ_PLUGIN_PATH
TEST_F(ShellWindow, APersonRunsTheReportWithMouseAndKeyboard) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  const fs::path headless = dir_ / "headless.png", reports = dir_ / "reports";
  // The desktop's viewer: it notes which file it was asked to open.
  const fs::path viewer = dir_ / "viewer.sh", viewed = dir_ / "viewed";
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << viewed.string() << ".part' && mv '"
                        << viewed.string() << ".part' '" << viewed.string() << "'\n";
  fs::permissions(viewer, fs::perms::owner_all);
  pid_t shell =
      Spawn({QZ_ERPSHELL, "--window", "--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY, "--png",
             headless.string()},
            {"DISPLAY=" + x_.Name(), "QZ_CODEPAGE=936", "QZ_JOBSERVER_DB=" + (dir_ / "jobs.db").string(),
             "QZ_REPORT_DIR=" + reports.string(), "TMPDIR=" + dir_.string(), "QZ_VIEWER=" + viewer.string()},
            (dir_ / "out.txt").string());
  ASSERT_GT(shell, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{shell};

  // 1. The form in its window, titled with its caption, painted exactly as
  //    the headless rendering of the same state.
  Window form = 0;
  bool ended = false;  // the shell ended before its window came
  ASSERT_TRUE(WaitFor([&] {
    ended = waitpid(shell, nullptr, WNOHANG) == shell;
    return ended || (form = x_.Find(U8(u8"养护药品报表"))) != 0;
  }));
  if (ended) reaper.pid = -1;
  ASSERT_FALSE(ended) << Out() << ReadFile(dir_ / "out.txt.err");
  cairo_surface_t* png = cairo_image_surface_create_from_png(headless.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_t* shot = Keep(form, "1-shown.png");
  ASSERT_NE(shot, nullptr);
  long diff = Differing(shot, png);
  cairo_surface_destroy(shot);
  cairo_surface_destroy(png);
  EXPECT_EQ(diff, 0) << "pixels that differ from the headless picture";

  // The pointer resting on 直接查询 brings its hint after the pause, on a
  // window of its own below the pointer: framed, info-yellow.
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "55", "434"}));
  Window hint = 0;
  ASSERT_TRUE(WaitFor([&] { return (hint = x_.Popup()) != 0; }, 10)) << "no hint window";
  cairo_surface_t* tip = Keep(hint, "1-hint.png");
  ASSERT_NE(tip, nullptr);
  cairo_surface_flush(tip);
  auto pixel = [tip](int x, int y) {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(tip) +
                                             y * cairo_image_surface_get_stride(tip))[x] &
           0xFFFFFF;
  };
  EXPECT_EQ(pixel(0, 0), 0x000000u);
  EXPECT_EQ(pixel(1, 1), 0xFFFFE1u);
  EXPECT_GT(cairo_image_surface_get_width(tip), 40);  // four characters and the margins
  cairo_surface_destroy(tip);

  // 2. The item range typed, F2 on the lot field: the lookup dialog.
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "330", "100", "click", "1"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "10", "YP0002"}));
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "330", "128", "click", "1"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "10", "YP0003"}));
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "330", "200", "click", "1"}));
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_destroy(Keep(form, "2-typed.png"));
  ASSERT_TRUE(Xdo({"key", "F2"}));
  Window lookup = 0;
  ASSERT_TRUE(WaitFor([&] { return (lookup = x_.Find(U8(u8"选择 INVME"))) != 0; })) << Out();
  ASSERT_TRUE(x_.Settle(lookup));
  cairo_surface_destroy(Keep(lookup, "3-lookup.png"));

  // 3. Chinese typed into the filter narrows the rows to the one item; a
  //    double click on the first row chooses it.
  ASSERT_TRUE(x_.BindCharacters({U'布', U'洛', U'芬'}));
  ASSERT_TRUE(Xdo({"type", "--delay", "10", U8(u8"布洛芬")}));
  ASSERT_TRUE(x_.Settle(lookup));
  cairo_surface_destroy(Keep(lookup, "4-filtered.png"));
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(lookup), "100", "84", "click", "--repeat", "2",
                   "--delay", "50", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Out().find("\nlookup INVME ") != std::string::npos; })) << Out();
  EXPECT_NE(Out().find(U8(u8"modal TForm \"选择 INVME\" -> OK\nlookup INVME 02, ")), std::string::npos)
      << Out();
  EXPECT_NE(Out().find(" \"26011501\"\n"), std::string::npos) << "the row of lot 26011501 (item YP0003)\n"
                                                              << Out();
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_destroy(Keep(form, "5-chosen.png"));

  // 4. 直接查询: the report comes out.
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "55", "434", "click", "1"}));
  fs::path pdf;
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(reports, ec))
      if (e.path().filename() == "run.json") pdf = e.path().parent_path() / "KXVR24.pdf";
    return !pdf.empty() && fs::exists(pdf);
  })) << Out();
  ASSERT_TRUE(x_.Settle(form));
  cairo_surface_destroy(Keep(form, "6-queried.png"));
  EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");
  // The shell names the report and opens it in the viewer.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(viewed); })) << Out();
  EXPECT_EQ(ReadFile(viewed), pdf.string() + "\n");
  EXPECT_NE(
      Out().find("\noutput " + pdf.string() + "\nopened " + pdf.string() + " with " + viewer.string() + "\n"),
      std::string::npos)
      << Out();

  // 5. 取消 closes the form and the shell ends.
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "530", "434", "click", "1"}));
  EXPECT_EQ(Finish(shell), 0) << Out() << ReadFile(dir_ / "out.txt.err");
  reaper.pid = -1;
  EXPECT_NE(Out().find("notify 304 destroyed\n"), std::string::npos) << Out();
}
#endif

#ifdef QZ_PLUGIN_PATH
// The recipients dialog in its window: the user-id column shown and looked
// up with F2 through the host's own lookup window, the type's drop-down
// list, the check boxes; screenshots of each in the build folder.
TEST_F(ShellWindow, TheRecipientsDialogAsAPersonUsesIt) {
  if (std::string why = x_.Start(); !why.empty()) GTEST_SKIP() << "no virtual X server: " << why;
  pid_t shell =
      Spawn({QZ_ERPSHELL, "--window", "--plugin", QZ_PLUGIN_PATH, "--registry", QZ_RUN_REGISTRY},
            {"DISPLAY=" + x_.Name(), "QZ_CODEPAGE=936", "QZ_JOBSERVER_DB=" + (dir_ / "jobs.db").string(),
             "QZ_REPORT_DIR=" + (dir_ / "reports").string(), "TMPDIR=" + dir_.string()},
            (dir_ / "out.txt").string());
  ASSERT_GT(shell, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{shell};
  Window form = 0;
  ASSERT_TRUE(WaitFor([&] { return (form = x_.Find(U8(u8"养护药品报表"))) != 0; })) << Out();
  ASSERT_TRUE(x_.Settle(form));
  auto click = [&](Window w, int x, int y) {
    ASSERT_TRUE(Xdo(
        {"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y), "click", "1"}));
    ASSERT_TRUE(x_.Settle(w));
  };
  // The second page, 完成后通知 ticked, its button: the dialog.
  click(form, 245, 37);
  click(form, 398, 175);
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "512", "174", "click", "1"}));
  Window dialog = 0;
  ASSERT_TRUE(WaitFor([&] { return (dialog = x_.Find(U8(u8"被通知人"))) != 0; })) << Out();
  ASSERT_TRUE(x_.Settle(dialog));
  // Window places of the grid's cells: frame 3, caption 19, grid at (8, 8),
  // its border 2, rows of 24 under a header of 24, columns 47 50 80 133 68 33 32 32.
  const int left[] = {13, 61, 112, 193, 327, 396, 430, 463};
  auto cellX = [&](int col) { return left[col] + 6; };
  auto rowY = [](int row) { return 32 + row * 25 + 12; };
  cairo_surface_t* first = Keep(dialog, "recipients-1-opened.png");
  ASSERT_NE(first, nullptr);
  cairo_surface_flush(first);
  // Pixels of text: dark ones on a plain cell, light ones on the current
  // (selected) cell.
  auto countIn = [](cairo_surface_t* s, int x0, int y0, int x1, int y1, bool light) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                             y * cairo_image_surface_get_stride(s))[x] &
                           0xFFFFFF;
        const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        n += light ? (r > 0xC0 && g > 0xC0 && b > 0xC0) : (r < 0x60 && g < 0x60 && b < 0x60);
      }
    return n;
  };
  auto darkIn = [&](cairo_surface_t* s, int x0, int y0, int x1, int y1) {
    return countIn(s, x0, y0, x1, y1, false);
  };
  EXPECT_GT(countIn(first, left[0] + 2, rowY(1) - 8, left[0] + 30, rowY(1) + 8, true), 10)
      << "column 0, the current cell, shows the submitting user's id";
  cairo_surface_destroy(first);

  // Row 2 by Down; F2 in its user-id cell opens the host's lookup window;
  // typed letters filter it and a double click chooses LIXIA.
  click(dialog, cellX(0), rowY(1));
  ASSERT_TRUE(Xdo({"key", "Down"}));
  ASSERT_TRUE(x_.Settle(dialog));
  ASSERT_TRUE(Xdo({"key", "F2"}));
  Window lookup = 0;
  ASSERT_TRUE(WaitFor([&] { return (lookup = x_.Find(U8(u8"选择 KRNMA"))) != 0; })) << Out();
  ASSERT_TRUE(x_.Settle(lookup));
  ASSERT_TRUE(Xdo({"type", "--delay", "10", "LIXIA"}));
  ASSERT_TRUE(x_.Settle(lookup));
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(lookup), "100", "84", "click", "--repeat", "2",
                   "--delay", "50", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Out().find("\nlookup KRNMA ") != std::string::npos; })) << Out();
  EXPECT_NE(Out().find("\"LIXIA\""), std::string::npos) << Out();
  ASSERT_TRUE(x_.Settle(dialog));

  // The type of row 2 from its drop-down list; the short-text box ticked.
  click(dialog, cellX(4), rowY(2));
  click(dialog, left[4] + 60, rowY(2));  // the drop-down button at the cell's right
  cairo_surface_t* dropped = Keep(dialog, "recipients-2-dropdown.png");
  ASSERT_NE(dropped, nullptr);
  cairo_surface_flush(dropped);
  const uint32_t below = reinterpret_cast<const uint32_t*>(
                             cairo_image_surface_get_data(dropped) +
                             (rowY(2) + 20) * cairo_image_surface_get_stride(dropped))[left[4] + 4] &
                         0xFFFFFF;
  EXPECT_EQ(below, 0x000080u) << "the open list's chosen item, in the selection colour, below the cell";
  EXPECT_GT(darkIn(dropped, left[0] + 2, rowY(2) - 8, left[0] + 30, rowY(2) + 8), 10) << "LIXIA in column 0";
  cairo_surface_destroy(dropped);
  click(dialog, left[4] + 10, rowY(2) + 20);
  click(dialog, left[6] + 16, rowY(2));
  cairo_surface_destroy(Keep(dialog, "recipients-3-filled.png"));

  // OK, then the form's 取消: the shell ends.
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(dialog), "396", "240", "click", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Out().find("modal TfrmNotify") != std::string::npos; })) << Out();
  EXPECT_NE(Out().find(U8(u8"modal TfrmNotify \"被通知人\" -> OK")), std::string::npos) << Out();
  ASSERT_TRUE(x_.Settle(form));
  ASSERT_TRUE(Xdo({"mousemove", "--window", std::to_string(form), "530", "434", "click", "1"}));
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(shell, &status, WNOHANG) == shell; })) << Out();
  reaper.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Out() << ReadFile(dir_ / "out.txt.err");
}
#endif

}  // namespace
}  // namespace qz
