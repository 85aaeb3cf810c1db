#include "platform/ui/uiwarmup.h"

#include <pango/pangocairo.h>

#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/codepage.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"

namespace qz {

namespace {

struct TWarmUp {
  std::mutex lock;
  std::thread thread;
  ~TWarmUp() {
    if (thread.joinable()) thread.join();
  }
};

TWarmUp& State() {
  static TWarmUp state;
  return state;
}

void WarmUp(int codePage) {
  // A font map starts reading the font configuration on a thread of the
  // font library's own, which every font map of the process then waits
  // for: begun first, it runs beside the code-page tables.
  PangoFontMap* map = pango_cairo_font_map_new();
  // The process's code page: reading first (every text the forms load),
  // then writing and the round trip; the other Chinese one only where an
  // interface asks for it, as the tables cost a great many iconv calls.
  std::u16string wide;
  SysCodePageToWide("\xd6\xd0", codePage, wide);
  std::u16string back;
  SysWideRoundTrip(u"\u4e2d", codePage, back);

  // The design font in both Chinese character sets and the Latin face of
  // the dialogs, each loaded and measured once.
  PangoContext* context = pango_font_map_create_context(map);
  const std::pair<const char*, int> fonts[] = {{kDefaultFontName, 134}, {kDefaultFontName, 136}, {"Tahoma", 1}};
  for (auto [name, charset] : fonts) {
    FontSpec spec;
    spec.name = name;
    spec.height = kDefaultFontHeight;
    spec.charset = charset;
    PangoFontDescription* desc = MakeFontDescription(spec);
    if (PangoFont* font = pango_font_map_load_font(map, context, desc)) {
      pango_font_metrics_unref(pango_font_get_metrics(font, nullptr));
      g_object_unref(font);
    }
    pango_font_description_free(desc);
  }
  g_object_unref(context);
  g_object_unref(map);
}

}  // namespace

void StartUiWarmUp() {
  TWarmUp& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  static bool started = false;
  if (started) return;
  started = true;
  s.thread = std::thread(WarmUp, GetProcessCodePage());
}

void WaitUiWarmUp() {
  TWarmUp& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.thread.joinable()) s.thread.join();
}

}  // namespace qz
