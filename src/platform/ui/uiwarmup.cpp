#include "platform/ui/uiwarmup.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/codepage.h"
#include "platform/ui/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"

namespace qz {

namespace {

struct TWarmUp {
  std::mutex lock;
  std::thread thread;
  // The font map with the design fonts, until a thread takes it.
  std::mutex fontsLock;
  std::condition_variable fontsLoaded;
  bool loading = false;  // the warm-up has begun and not yet loaded them
  bool begun = false;    // the thread is past what needs the loader's lock
  bool configured = false;  // and has made the font configuration current
  bool taken = false;
  PangoFontMap* fonts = nullptr;
  ~TWarmUp() {
    Join();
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
  // The thread ends its work at the usual priority when someone waits for it.
  void Join() {
    if (!thread.joinable()) return;
    sched_param normal{};
    pthread_setschedparam(thread.native_handle(), SCHED_OTHER, &normal);
    thread.join();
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

// What this thread needs the loader's lock for, done before the shell goes
// on to load the plug-in (which holds that lock for milliseconds, during
// which a thread that needs it waits): the clean-up of its converters is
// registered, the font map is made (it starts a thread of the font
// library), and a thread is started in the shared pool, where the font
// library sorts its fonts later. The map is made while an empty font
// configuration is the current one, so the thread it starts finds the
// library set up instead of reading the configuration itself (see
// LoadFontConfiguration).
PangoFontMap* PrepareFontMap() {
  ReadyThreadConverters();
  if (FcConfig* placeholder = FcConfigCreate()) {
    FcConfigSetCurrent(placeholder);
    FcConfigDestroy(placeholder);  // the library holds it as the current one
  }
  PangoFontMap* map = pango_cairo_font_map_new();
  GThreadPool* pool = g_thread_pool_new([](gpointer, gpointer) {}, nullptr, 1, FALSE, nullptr);
  g_thread_pool_push(pool, GINT_TO_POINTER(1), nullptr);
  g_thread_pool_free(pool, FALSE, TRUE);  // its thread stays in the shared pool, unused
  return map;
}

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
  // The fonts first, the code-page tables after them (see below).
  //
  // The font map is made first (see PrepareFontMap), the configuration is
  // read before any font is looked up. The map is made this thread's own
  // while it lays out texts the way the forms do (a canvas: the same
  // rendering and surface, so the same cached fonts), then handed over.
  TWarmUp& s = State();
  PangoFontMap* map = PrepareFontMap();
  s.Announce(&TWarmUp::begun);
  LoadFontConfiguration();
  s.Announce(&TWarmUp::configured);
  warmUpThread = true;
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
  {
    // The design font in the process's character set at the height the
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
  // What is left (the tables) takes only processor time that nobody else
  // wants, so that the form and the job server's warm-up never wait for it.
  // Lowered only now: at the lowest priority the fonts could wait long to
  // be handed over on a busy machine. A change of priority alone does not
  // make the scheduler look again, so the processor is offered to a
  // thread just woken for the fonts.
  sched_param idle{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
  sched_yield();
  // The process's code page (the other Chinese one only where an interface
  // asks for it). The tables cost a great many iconv calls: made after the
  // fonts, and at the lowest priority, so that on a machine of two
  // processors they take none from the fonts and the form while these are
  // getting ready; the forms convert through iconv until they are there.
  BuildCodePageTables(codePage);
}

}  // namespace

void StartUiWarmUp(TWarmUpCaller caller) {
  TWarmUp& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (warmUpStarted.exchange(true)) return;
  const int codePage = GetProcessCodePage();
  ReserveCodePageTables(codePage);
  {
    std::lock_guard<std::mutex> fonts(s.fontsLock);
    s.loading = true;
  }
  s.thread = std::thread(WarmUp, codePage);
  if (caller == TWarmUpCaller::Program) {
    // The calling thread builds the forms: its thread-local stores of the
    // forms' work are made now, while no library is being loaded (making
    // one registers its clean-up, which waits for the loader's lock); the
    // text sizes kept from earlier processes are read meanwhile.
    ReadyMeasuredSizes();
    TFormBuildScope::Active();
    std::unique_lock<std::mutex> fonts(s.fontsLock);
    s.fontsLoaded.wait(fonts, [&] { return s.begun; });
  }
  // Meanwhile the converters of the forms' texts (the design font's name is
  // GB text whatever the code page), on this thread: their modules are
  // loaded under the loader's lock, which the shell holds for milliseconds
  // while it loads the plug-in, so the fonts' thread must not be the one
  // to load them, and this one needs them anyway.
  OpenCodePageConverters(codePage);
  if (codePage != 936) OpenCodePageConverters(936);
}

bool UiWarmUpStarted() {
  return warmUpStarted;
}

void WaitUiWarmUp() {
  TWarmUp& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.Join();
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
    // read (until then an empty one stands in, see PrepareFontMap).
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
