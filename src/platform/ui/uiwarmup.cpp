#include "platform/ui/uiwarmup.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/codepage.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"

namespace qz {

namespace {

struct TWarmUp {
  std::thread thread;
  // The font map with the design fonts, until a thread takes it.
  std::mutex fontsLock;
  std::condition_variable fontsLoaded;
  bool loading = false;     // the warm-up has begun and not yet loaded them
  bool configured = false;  // the font configuration is the current one
  bool taken = false;
  PangoFontMap* fonts = nullptr;
  ~TWarmUp() {
    // Its owner joins it; a program that never freed the owner waits here
    // rather than ending with the thread still running.
    if (thread.joinable()) thread.join();
    if (fonts) g_object_unref(fonts);
  }
  // Sets a step's flag and wakes whoever waits for it.
  void Announce(bool TWarmUp::*step) {
    {
      std::lock_guard<std::mutex> guard(fontsLock);
      this->*step = true;
    }
    fontsLoaded.notify_all();
  }
};

// Set on the warm-up thread: it lays out text with the font map it hands over.
thread_local bool warmUpThread = false;

std::atomic<bool> warmUpStarted{false};

TWarmUp& State() {
  static TWarmUp state;
  return state;
}

}  // namespace

FcConfig* ReadFontConfiguration() {
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  bool usable = FcConfigParseAndLoad(config, nullptr, FcTrue);
  if (usable) {
    FcStrList* caches = FcConfigGetCacheDirs(config);
    FcStrList* dirs = FcConfigGetFontDirs(config);
    usable = caches && dirs && FcStrListNext(caches) && FcStrListNext(dirs);
    if (caches) FcStrListDone(caches);
    if (dirs) FcStrListDone(dirs);
  }
  if (usable && FcConfigBuildFonts(config)) return config;
  FcConfigDestroy(config);
  return nullptr;
}

namespace {

// The font configuration of the process, read by this thread and made the
// current one before any font is looked up (see ReadFontConfiguration).
// Otherwise the library's first use reads it on each thread that gets
// there before the first has finished: a font map starts one such thread,
// and the first text laid out another. Where the configuration is unusual,
// the library reads it its own way.
void LoadFontConfiguration() {
  FcConfig* config = ReadFontConfiguration();
  if (!config) config = FcInitLoadConfigAndFonts();
  if (config) {
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the library holds it as the current one
  }
}

void WarmUp(int codePage) {
  // The configuration is read before any font is looked up; the font map
  // is made this thread's own while it lays out texts the way the forms do
  // (a canvas: the same rendering and surface, so the same cached fonts),
  // then handed over.
  TWarmUp& s = State();
  LoadFontConfiguration();
  s.Announce(&TWarmUp::configured);
  PangoFontMap* map = pango_cairo_font_map_new();
  warmUpThread = true;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
  {
    // The design font in the forms' character set at the height the
    // forms lay out with (their own 10 points), with a text of common
    // characters. Controls being built measure nothing in the class
    // library's default height before their form's font reaches them (see
    // TControl::DefersMeasuring), so the forms need no other. Other faces and
    // heights (the dialogs' Latin face, the other Chinese character set)
    // are loaded by the thread that first needs them; the configuration and
    // the font files' caches read here serve them too.
    TCanvas canvas;
    canvas.Font().SetName(kDefaultFontName);
    canvas.Font().SetCharset(codePage == 950 ? 136 : 134);
    canvas.Font().SetHeight(kFormFontHeight);
    canvas.TextExtent("\xd6\xd0 0123456789 AaBbCc");
  }
  pango_cairo_font_map_set_default(nullptr);
  {
    std::lock_guard<std::mutex> lock(s.fontsLock);
    s.loading = false;
    s.fonts = map;  // for the thread that takes it
  }
  s.fontsLoaded.notify_all();
}

}  // namespace

TUiWarmUp::TUiWarmUp(int codePage) {
  if (warmUpStarted.exchange(true)) return;
  owner_ = true;
  TWarmUp& s = State();
  {
    std::lock_guard<std::mutex> fonts(s.fontsLock);
    s.loading = true;
  }
  s.thread = std::thread(WarmUp, codePage ? codePage : GetProcessCodePage());
}

TUiWarmUp::~TUiWarmUp() {
  if (owner_ && State().thread.joinable()) State().thread.join();
}

bool UiWarmUpStarted() {
  return warmUpStarted;
}

bool TakeWarmUpFonts() {
  thread_local bool asked = false, took = false;
  if (asked || warmUpThread) return took;
  asked = true;
  TWarmUp& s = State();
  std::unique_lock<std::mutex> lock(s.fontsLock);
  if (!s.loading && !s.fonts) return false;  // no warm-up
  if (s.taken) {
    // A font map of this thread's own: not before the configuration is
    // read, so that the font library reads it once.
    s.fontsLoaded.wait(lock, [&] { return s.configured; });
    return false;
  }
  s.taken = true;
  s.fontsLoaded.wait(lock, [&] { return !s.loading; });
  if (!s.fonts) return false;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(s.fonts));
  g_object_unref(s.fonts);
  s.fonts = nullptr;
  took = true;
  return true;
}

void SetTextRendering(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

}  // namespace qz
