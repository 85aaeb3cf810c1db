#include "serverlib/reportpdf.h"

#include <cairo-pdf.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "serverlib/reporthtml.h"
#include "serverlib/reportlayout.h"

namespace qz {

namespace {

// Points (1/72 inch).
constexpr double kMargin = 30;
constexpr double kTitleH = 24, kProgramH = 20, kMetaH = 15, kCondH = 15, kGap = 5;
constexpr double kHeaderH = kTitleH + kProgramH + kMetaH + kCondH + kGap;
constexpr double kColHeadH = 18, kRowH = 15, kPageNoH = 18, kSignInH = 20, kFooterLineH = 13;
constexpr double kBodyTop = kMargin + kHeaderH + kColHeadH;

// One line of the table body.
struct TLine {
  enum Kind { Lot, Sub, Total, None } kind = None;
  const TItemGroup* group = nullptr;
  size_t lot = 0;
};

// The lines of the table body in order, made from the groups as they come:
// each group's lots, its subtotal when the layout groups, then the total
// (or the line that says there are no rows).
class TLineCursor {
 public:
  TLineCursor(TReportGroups& groups, bool grouped) : groups_(groups), grouped_(grouped) {}
  TLine Next() {
    while (true) {
      if (group_ && lot_ < group_->lots.size()) return {TLine::Lot, group_, lot_++};
      if (group_ && grouped_ && !subDone_) {
        subDone_ = true;
        return {TLine::Sub, group_, 0};
      }
      if (!ended_) {
        group_ = groups_.Next();
        lot_ = 0;
        subDone_ = false;
        if (group_) {
          any_ = true;
          continue;
        }
        ended_ = true;
      }
      return {any_ ? TLine::Total : TLine::None, nullptr, 0};
    }
  }

 private:
  TReportGroups& groups_;
  bool grouped_;
  const TItemGroup* group_ = nullptr;
  size_t lot_ = 0;
  bool subDone_ = false, ended_ = false, any_ = false;
};

// The groups of data in memory.
class TDataGroups : public TReportGroups {
 public:
  explicit TDataGroups(const TReportData& d) : d_(d) {}
  const TItemGroup* Next() override { return at_ < d_.groups.size() ? &d_.groups[at_++] : nullptr; }

 private:
  const TReportData& d_;
  size_t at_ = 0;
};

size_t LineCount(size_t rows, size_t groups, bool grouped) {
  return rows + (grouped ? groups : 0) + 1;
}

struct TPage {
  size_t first = 0, last = 0;  // lines [first, last)
  bool endBlocks = false;      // the once-at-end blocks stand on this page
};

double FooterHeight(const TTextBlock& b) {
  int lines = 0;
  for (int i = 0; i < 3; ++i)
    if (!b.lines[i].empty()) lines = i + 1;
  return lines ? lines * kFooterLineH + 4 : 0;
}

double SignInHeight(const TTextBlock& b) {
  return b.Empty() ? 0 : kSignInH;
}

std::vector<TPage> Paginate(const TReportData& d, size_t lineCount, double pageH) {
  const double everyPage =
      (d.footer.everyPage ? FooterHeight(d.footer) : 0) + (d.signIn.everyPage ? SignInHeight(d.signIn) : 0);
  const double once =
      (d.footer.everyPage ? 0 : FooterHeight(d.footer)) + (d.signIn.everyPage ? 0 : SignInHeight(d.signIn));
  const double bodyBottom = pageH - kMargin - kPageNoH - everyPage;
  size_t perPage = size_t((bodyBottom - kBodyTop) / kRowH);
  if (perPage < 1) perPage = 1;
  std::vector<TPage> pages;
  for (size_t at = 0; at < lineCount; at += perPage) {
    TPage p;
    p.first = at;
    p.last = at + perPage < lineCount ? at + perPage : lineCount;
    pages.push_back(p);
  }
  if (pages.empty()) pages.push_back({});
  // The once-at-end blocks follow the last line, or open a page of their own.
  TPage& last = pages.back();
  const double used = kBodyTop + double(last.last - last.first) * kRowH;
  if (once > 0 && used + kGap + once > bodyBottom) {
    pages.push_back({lineCount, lineCount, true});
  } else {
    last.endBlocks = true;
  }
  return pages;
}

// Draws a page's texts, lines and fills in the order they are asked for. A
// text is laid out once for its face, width and alignment and kept as
// glyphs; texts that follow each other in one font are shown in one call,
// and lines that follow each other with one pen stroked as one path. The
// page gets the same glyphs in the same places as drawing each text and
// line by itself gives it, at a fraction of the cost. A text of ASCII
// characters whose glyphs the font maps back to those characters alone is
// shown as bare glyphs: the file names each glyph's character once, from
// the font, and a reader gets the text as before without the file
// carrying it beside every glyph.
class TPainter {
 public:
  explicit TPainter(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {
    normal_ = Font(9, false);
    bold_ = Font(9, true);
    title_ = Font(15, true);
    program_ = Font(12, true);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
  }
  ~TPainter() {
    g_object_unref(layout_);
    for (PangoFontDescription* f : {normal_, bold_, title_, program_}) pango_font_description_free(f);
    for (PangoFont* f : pangoFonts_) g_object_unref(f);
  }
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  // Draws on cr from now on (a page's parts kept once for all pages), with
  // the texts still laid out as on the page's own surface.
  void Target(cairo_t* cr) {
    Flush();
    cr_ = cr;
  }

  enum Face { Normal, Bold, Title, Program };

  // Text in the box (x, y, w, h), vertically centred, cut with "…" when too long.
  void Text(double x, double y, double w, double h, const std::string& text,
            PangoAlignment align = PANGO_ALIGN_LEFT, Face face = Normal) {
    if (text.empty()) return;
    const int width = int(w * PANGO_SCALE);
    if (ComposeOut(x, y, h, text, face, width, align)) return;
    const TShaped& s = Shape(text, face, width, align);
    const double top = y + (h - double(s.height) / PANGO_SCALE) / 2;
    StrokeLines();
    if (s.direct) {
      // A text with glyphs no font has, or written right to left: as Pango draws it.
      ShowTexts();
      Setup(text, face, width, align);
      cairo_move_to(cr_, x, top);
      pango_cairo_show_layout(cr_, layout_);
      return;
    }
    // The text's origin as cairo keeps a current point: in 1/256 of a point.
    const double left = std::nearbyint(x * 256) / 256, upper = std::nearbyint(top * 256) / 256;
    for (const TRun& run : s.runs) {
      if (run.font != textFont_ || bare_) ShowTexts();
      textFont_ = run.font;
      bare_ = false;
      const double baseX = left + double(run.x) / PANGO_SCALE;
      const double baseY = upper + double(run.y) / PANGO_SCALE;
      for (const TGlyph& g : run.glyphs)
        glyphs_.push_back({g.index, baseX + double(g.dx) / PANGO_SCALE,
                           g.dy == 0 ? baseY : baseY + double(g.dy) / PANGO_SCALE});
      text_ += run.text;
      clusters_.insert(clusters_.end(), run.clusters.begin(), run.clusters.end());
    }
  }
  void Line(double x1, double y1, double x2, double y2, double width, double grey) {
    ShowTexts();
    if (width != lineWidth_ || grey != lineGrey_) StrokeLines();
    lineWidth_ = width;
    lineGrey_ = grey;
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    lines_ = true;
  }
  void Fill(double x, double y, double w, double h, double grey) {
    Flush();
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  // Puts what is still waiting on the page.
  void Flush() {
    ShowTexts();
    StrokeLines();
  }

 private:
  void ShowTexts() {
    if (glyphs_.empty()) return;
    cairo_set_scaled_font(cr_, fonts_[size_t(textFont_)]);
    if (bare_)
      cairo_show_glyphs(cr_, glyphs_.data(), int(glyphs_.size()));
    else
      cairo_show_text_glyphs(cr_, text_.data(), int(text_.size()), glyphs_.data(), int(glyphs_.size()),
                             clusters_.data(), int(clusters_.size()), cairo_text_cluster_flags_t(0));
    text_.clear();
    glyphs_.clear();
    clusters_.clear();
  }
  void StrokeLines() {
    if (!lines_) return;
    cairo_set_source_rgb(cr_, lineGrey_, lineGrey_, lineGrey_);
    cairo_set_line_width(cr_, lineWidth_);
    cairo_stroke(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    lines_ = false;
  }

  // A glyph of a laid-out text, placed in Pango units from its run's origin.
  struct TGlyph {
    unsigned long index;
    int dx, dy;
  };
  // The glyphs of one font in a text, with the text they stand for.
  struct TRun {
    int font = 0;
    int x = 0, y = 0;  // the run's origin on the baseline, from the text's top left
    std::vector<TGlyph> glyphs;
    std::string text;
    std::vector<cairo_text_cluster_t> clusters;
  };
  struct TShaped {
    int height = 0;  // the line's height, Pango units
    int width = 0;   // its logical width
    bool direct = false;
    std::vector<TRun> runs;
  };
  // Laid-out texts kept, at most this many: beyond it the store starts anew,
  // so that a report's many one-off texts (lot numbers) keep memory flat.
  static constexpr size_t kKeptTexts = 2048;

  static PangoFontDescription* Font(int size, bool bold) {
    PangoFontDescription* f = pango_font_description_new();
    pango_font_description_set_family(f, kReportFont);
    pango_font_description_set_size(f, size * PANGO_SCALE);
    pango_font_description_set_weight(f, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return f;
  }

  void Setup(const std::string& text, Face face, int width, PangoAlignment align) {
    PangoFontDescription* f = face == Bold      ? bold_
                              : face == Title   ? title_
                              : face == Program ? program_
                                                : normal_;
    pango_layout_set_font_description(layout_, f);
    pango_layout_set_width(layout_, width);
    pango_layout_set_alignment(layout_, align);
    pango_layout_set_text(layout_, text.data(), int(text.size()));
  }

  int FontIndex(PangoFont* font) {
    for (size_t i = 0; i < pangoFonts_.size(); ++i)
      if (pangoFonts_[i] == font) return int(i);
    pangoFonts_.push_back(PANGO_FONT(g_object_ref(font)));
    fonts_.push_back(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)));
    return int(fonts_.size() - 1);
  }

  const TShaped& Shape(const std::string& text, Face face, int width, PangoAlignment align) {
    std::string key = text;
    key += '\0';
    key += char('0' + face);
    key += char('0' + align);
    key += std::to_string(width);
    const auto kept = cache_.find(key);
    if (kept != cache_.end()) return kept->second;
    if (cache_.size() >= kKeptTexts) cache_.clear();

    TShaped s;
    LayOut(text, face, width, align, s);
    return cache_.emplace(std::move(key), std::move(s)).first->second;
  }

  // A character by itself, laid out without a width, as ComposeOut needs
  // it: its one glyph, with nothing before or under it; not usable when
  // Pango lays it out otherwise. Bare: an ASCII character whose glyph no
  // lower code point of the font maps to, so that the character a reader
  // gets back from the glyph is this one.
  struct TCharGlyph {
    bool usable = false, bare = false;
    int font = 0, y = 0, height = 0, width = 0;
    unsigned long index = 0;
  };
  const TCharGlyph& Char(const std::string& text, size_t at, size_t n, uint32_t code, Face face) {
    const TCharGlyph** quick = code < 128 ? &ascii_[face][code] : nullptr;
    if (quick && *quick) return **quick;
    const uint64_t key = uint64_t(face) << 32 | code;
    auto kept = chars_.find(key);
    if (kept == chars_.end()) {
      TShaped s;
      LayOut(text.substr(at, n), face, -1, PANGO_ALIGN_LEFT, s);
      TCharGlyph c;
      if (!s.direct && s.runs.size() == 1 && s.runs[0].glyphs.size() == 1 && s.runs[0].x == 0) {
        const TRun& r = s.runs[0];
        const TGlyph& g = r.glyphs[0];
        if (g.dx == 0 && g.dy == 0)
          c = {true,   code < 0x80 && FirstCodeOf(r.font, g.index) == code, r.font, r.y, s.height, s.width,
               g.index};
      }
      kept = chars_.emplace(key, c).first;
    }
    if (quick) *quick = &kept->second;
    return kept->second;
  }

  // The lowest code point below 0x80 the font maps to glyph, 0x80 when none does.
  uint32_t FirstCodeOf(int font, unsigned long glyph) {
    hb_font_t* hb = pango_font_get_hb_font(pangoFonts_[size_t(font)]);
    if (!hb) return 0x80;
    for (uint32_t code = 0; code < 0x80; ++code) {
      hb_codepoint_t g = 0;
      if (hb_font_get_nominal_glyph(hb, code, &g) && g == glyph) return code;
    }
    return 0x80;
  }

  // The character of UTF-8 text at i and its length; 0 for one that is not
  // printable ASCII, a space, Chinese (CJK ideographs, their punctuation, full-width forms).
  static uint32_t PlainChar(const std::string& t, size_t i, size_t& n) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      n = 1;
      return b >= 0x20 && b <= 0x7e ? b : 0;
    }
    if ((b & 0xf0) != 0xe0 || i + 2 >= t.size()) return 0;
    const auto b1 = static_cast<unsigned char>(t[i + 1]), b2 = static_cast<unsigned char>(t[i + 2]);
    if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80) return 0;
    n = 3;
    const uint32_t code = uint32_t(b & 0x0f) << 12 | uint32_t(b1 & 0x3f) << 6 | uint32_t(b2 & 0x3f);
    const bool chinese = (code >= 0x4e00 && code <= 0x9fff) || (code >= 0x3000 && code <= 0x303f) ||
                         (code >= 0xff01 && code <= 0xff5e);
    return chinese ? code : 0;
  }

  // A text of printable ASCII characters, spaces and Chinese, each of which
  // is one glyph of one font with nothing between them, is the sum of its
  // characters, as Pango lays it out; put together from them it needs no
  // layout of its own (the report's lot numbers, each seen once). Such a
  // text goes straight among the texts waiting to be shown, its glyphs
  // where Pango would put them. False, with nothing put, for any other text.
  bool ComposeOut(double x, double y, double h, const std::string& text, Face face, int width,
                  PangoAlignment align) {
    if (text.size() > 96) return false;
    composed_.clear();
    int total = 0, font = 0, runY = 0, height = 0;
    bool bare = true;
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
      const uint32_t code = PlainChar(text, i, n);
      if (!code) return false;
      const TCharGlyph& one = Char(text, i, n, code, face);
      if (!one.usable) return false;
      if (composed_.empty()) {
        font = one.font;
        runY = one.y;
        height = one.height;
      } else if (one.font != font || one.y != runY || one.height != height) {
        return false;
      }
      composed_.push_back({one.index, total, int(n)});
      total += one.width;
      bare = bare && one.bare;
    }
    // Too wide: Pango cuts it with "…".
    if (width >= 0 && total > width) return false;
    int runX = 0;
    if (width >= 0 && align == PANGO_ALIGN_RIGHT) runX = width - total;
    if (width >= 0 && align == PANGO_ALIGN_CENTER) runX = (width - total) / 2;
    const double top = y + (h - double(height) / PANGO_SCALE) / 2;
    StrokeLines();
    if (font != textFont_ || bare != bare_) ShowTexts();
    textFont_ = font;
    bare_ = bare;
    // The text's origin as cairo keeps a current point: in 1/256 of a point.
    const double left = std::nearbyint(x * 256) / 256, upper = std::nearbyint(top * 256) / 256;
    const double baseX = left + double(runX) / PANGO_SCALE;
    const double baseY = upper + double(runY) / PANGO_SCALE;
    for (const TComposed& c : composed_)
      glyphs_.push_back({c.index, baseX + double(c.x) / PANGO_SCALE, baseY});
    if (!bare) {
      for (const TComposed& c : composed_) clusters_.push_back({c.bytes, 1});
      text_ += text;
    }
    return true;
  }

  void LayOut(const std::string& text, Face face, int width, PangoAlignment align, TShaped& s) {
    Setup(text, face, width, align);
    pango_layout_get_size(layout_, &s.width, &s.height);
    const char* all = pango_layout_get_text(layout_);
    // The glyphs where Pango's own drawing of the layout puts them.
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(it);
      int xOff = 0;
      for (GSList* l = line->runs; l && !s.direct; l = l->next) {
        auto* item = static_cast<PangoGlyphItem*>(l->data);
        PangoGlyphString* glyphs = item->glyphs;
        if ((item->item->analysis.level & 1) ||
            (item->item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE)) {
          s.direct = true;
          break;
        }
        xOff += item->start_x_offset;
        TRun run;
        run.font = FontIndex(item->item->analysis.font);
        run.x = logical.x + xOff;
        run.y = baseline - item->y_offset;
        run.text.assign(all + item->item->offset, size_t(item->item->length));
        int position = 0;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
          const PangoGlyphInfo& gi = glyphs->glyphs[i];
          if (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
            if (gi.glyph != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) s.direct = true;
          } else if (gi.glyph != PANGO_GLYPH_EMPTY) {
            run.glyphs.push_back({gi.glyph, position + gi.geometry.x_offset, gi.geometry.y_offset});
          }
          position += gi.geometry.width;
        }
        // The text of each cluster, as Pango hands it to a PDF.
        PangoGlyphItemIter cluster;
        if (pango_glyph_item_iter_init_start(&cluster, item, all)) {
          do {
            int count = cluster.end_glyph - cluster.start_glyph;
            for (int i = cluster.start_glyph; i < cluster.end_glyph; ++i) {
              const PangoGlyph g = glyphs->glyphs[i].glyph;
              if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG)) --count;
            }
            run.clusters.push_back({cluster.end_index - cluster.start_index, count});
          } while (pango_glyph_item_iter_next_cluster(&cluster));
        }
        xOff += pango_glyph_string_get_width(glyphs) + item->end_x_offset;
        s.runs.push_back(std::move(run));
      }
    } while (!s.direct && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }

  cairo_t* cr_;
  PangoLayout* layout_;
  PangoFontDescription *normal_, *bold_, *title_, *program_;
  std::vector<PangoFont*> pangoFonts_;       // each font the texts use, held
  std::vector<cairo_scaled_font_t*> fonts_;  // its cairo font, by the same index
  // The texts waiting to be shown, in one font; bare: without their text.
  int textFont_ = -1;
  bool bare_ = false;
  std::string text_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  // The lines waiting to be stroked (the current path), with one pen.
  bool lines_ = false;
  double lineWidth_ = 0, lineGrey_ = 0;
  std::unordered_map<std::string, TShaped> cache_;
  std::unordered_map<uint64_t, TCharGlyph> chars_;
  const TCharGlyph* ascii_[4][128] = {};  // the ASCII ones of chars_, by face
  // The characters of the text ComposeOut puts: glyph, place from the
  // text's origin (Pango units), bytes.
  struct TComposed {
    unsigned long index;
    int x, bytes;
  };
  std::vector<TComposed> composed_;
};

class TPdfReport {
 public:
  TPdfReport(const TReportData& d, size_t groupCount, const TReportLayout& layout, TPainter& p, cairo_t* page)
      : d_(d), groupCount_(groupCount), layout_(layout), p_(p), page_(page), pageH_(layout.PageHeight()) {
    // Columns wider than the page together are narrowed in proportion.
    double total = 0;
    for (const TLayoutColumn& c : layout.columns) total += c.width;
    const double room = layout.PageWidth() - 2 * kMargin;
    const double scale = total > room ? room / total : 1;
    double x = kMargin;
    for (int f = 0; f < kReportColumnCount; ++f) at_[f] = -1;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      at_[layout.columns[i].field] = int(i);
      colX_.push_back(x);
      colW_.push_back(layout.columns[i].width * scale);
      x += colW_.back();
    }
    colX_.push_back(x);
    count_ = int(layout.columns.size());
  }
  ~TPdfReport() {
    for (const auto& f : frames_) cairo_surface_destroy(f.second);
  }
  TPdfReport(const TPdfReport&) = delete;
  TPdfReport& operator=(const TPdfReport&) = delete;

  void Page(TLineCursor& lines, const TPage& page, int number, int count) {
    double y = kBodyTop;
    for (size_t i = page.first; i < page.last; ++i, y += kRowH) Row(lines.Next(), y, i == page.first);
    // The header, the grid and the blocks at the foot of every page, the
    // same on pages with as many lines, put on the page in one piece. The
    // header and the blocks stand clear of the lines, so that they may come
    // after them; the grid comes after their fills.
    const double top = kBodyTop - kColHeadH;
    Stamp(frames_[page.last - page.first], [&] {
      Header();
      Grid(top, y);
      double bottom = pageH_ - kMargin - kPageNoH;
      if (d_.footer.everyPage) bottom -= FooterHeight(d_.footer);
      if (d_.signIn.everyPage) bottom -= SignInHeight(d_.signIn);
      if (d_.signIn.everyPage) bottom = SignIn(bottom);
      if (d_.footer.everyPage) Footer(bottom);
    });
    if (page.endBlocks) {
      double at = y + kGap;
      if (!d_.signIn.everyPage) at = SignIn(at);
      if (!d_.footer.everyPage) Footer(at);
    }
    p_.Text(kMargin, pageH_ - kMargin - kPageNoH, Width(), kPageNoH,
            "第 " + std::to_string(number) + " 页 / 共 " + std::to_string(count) + " 页", PANGO_ALIGN_CENTER);
  }

 private:
  double Width() const { return colX_[size_t(count_)] - kMargin; }

  // A part that every page has alike, drawn by draw: drawn once into kept
  // and put on each page from there, so that the file holds it once and
  // each page names it. It stands on the page as drawing it there would.
  void Stamp(cairo_surface_t*& kept, const std::function<void()>& draw) {
    if (!kept) {
      const cairo_rectangle_t extents{0, 0, layout_.PageWidth(), pageH_};
      kept = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
      cairo_t* cr = cairo_create(kept);
      p_.Target(cr);
      draw();
      p_.Target(page_);
      cairo_destroy(cr);
    }
    p_.Flush();
    cairo_set_source_surface(page_, kept, 0, 0);
    cairo_paint(page_);
    cairo_set_source_rgb(page_, 0, 0, 0);
  }

  void Header() {
    double y = kMargin;
    p_.Text(kMargin, y, Width(), kTitleH, d_.company, PANGO_ALIGN_CENTER, TPainter::Title);
    y += kTitleH;
    p_.Text(kMargin, y, Width(), kProgramH, d_.program, PANGO_ALIGN_CENTER, TPainter::Program);
    y += kProgramH;
    p_.Text(kMargin, y, Width() / 2, kMetaH, "打印日期: " + d_.Date(d_.printDate));
    if (!d_.jobNo.empty())
      p_.Text(kMargin + Width() / 2, y, Width() / 2, kMetaH, "作业编号: " + d_.jobNo, PANGO_ALIGN_RIGHT);
    y += kMetaH;
    std::string cond;
    for (const auto& c : d_.conditions) cond += (cond.empty() ? "" : "    ") + c.first + ": " + c.second;
    p_.Text(kMargin, y, Width(), kCondH, cond);
    y += kCondH + kGap;
    p_.Fill(kMargin, y, Width(), kColHeadH, 0.9);
    for (int i = 0; i < count_; ++i)
      p_.Text(colX_[size_t(i)] + 3, y, colW_[size_t(i)] - 6, kColHeadH, layout_.columns[size_t(i)].caption,
              PANGO_ALIGN_CENTER, TPainter::Bold);
  }

  // A cell of a field's column, when the layout prints that field.
  void Cell(int field, double y, const std::string& text, TPainter::Face face = TPainter::Normal) {
    const int i = at_[field];
    if (i < 0) return;
    const char align = layout_.columns[size_t(i)].align;
    p_.Text(colX_[size_t(i)] + 3, y, colW_[size_t(i)] - 6, kRowH, text,
            align == 'R'   ? PANGO_ALIGN_RIGHT
            : align == 'C' ? PANGO_ALIGN_CENTER
                           : PANGO_ALIGN_LEFT,
            face);
  }
  // A label in the first column the layout prints.
  void Label(double y, const std::string& text) {
    if (count_ > 0) p_.Text(colX_[0] + 3, y, colW_[0] - 6, kRowH, text, PANGO_ALIGN_LEFT, TPainter::Bold);
  }
  std::string Quantity(double q) const {
    const int i = at_[rfQuantity];
    return FormatReportNumber(q, i < 0 ? "" : layout_.columns[size_t(i)].format);
  }

  void Row(const TLine& line, double y, bool topOfPage) {
    if (line.kind == TLine::None) {
      p_.Text(kMargin, y, Width(), kRowH, kNoRowsText, PANGO_ALIGN_CENTER, TPainter::Bold);
      return;
    }
    if (line.kind == TLine::Total) {
      p_.Fill(kMargin, y, Width(), kRowH, 0.88);
      Label(y, "合计");
      Cell(rfName, y, std::to_string(groupCount_) + " 品", TPainter::Bold);
      Cell(rfLot, y, std::to_string(d_.rows) + " 批", TPainter::Bold);
      Cell(rfQuantity, y, Quantity(d_.quantity), TPainter::Bold);
      return;
    }
    const TItemGroup& g = *line.group;
    if (line.kind == TLine::Sub) {
      p_.Fill(kMargin, y, Width(), kRowH, 0.95);
      Label(y, "小计");
      Cell(rfLot, y, std::to_string(g.lots.size()) + " 批", TPainter::Bold);
      Cell(rfQuantity, y, Quantity(g.quantity), TPainter::Bold);
      return;
    }
    // The item's columns open its group and are repeated where a group
    // goes on on a new page (and on every line of an ungrouped report).
    const bool itemColumns = line.lot == 0 || topOfPage || !layout_.grouped;
    const TLotRow& r = g.lots[line.lot];
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      const TLayoutColumn& c = layout_.columns[i];
      if (itemColumns || c.field > rfUnit) Cell(c.field, y, LotText(i, g, r));
    }
  }

  // A lot's text in the layout's column i. The lots mostly share their
  // receipt and maintenance dates: a date column formats its date once for
  // a run of lots with the same one.
  std::string LotText(size_t i, const TItemGroup& g, const TLotRow& r) {
    const TLayoutColumn& c = layout_.columns[i];
    const std::string* ymd = c.field == rfReceipt     ? &r.receipt
                             : c.field == rfLastMaint ? &r.lastMaint
                             : c.field == rfExpected  ? &r.expected
                                                      : nullptr;
    if (!ymd) return ReportCellText(d_, g, r, c);
    TShownDate& shown = dates_[i];
    if (!shown.made || shown.ymd != *ymd) {
      shown.text = ReportCellText(d_, g, r, c);
      shown.ymd = *ymd;
      shown.made = true;
    }
    return shown.text;
  }

  void Grid(double top, double bottom) {
    const double right = colX_[size_t(count_)];
    p_.Line(kMargin, top, right, top, 0.8, 0);
    p_.Line(kMargin, top + kColHeadH, right, top + kColHeadH, 0.8, 0);
    for (double y = top + kColHeadH + kRowH; y < bottom - 0.01; y += kRowH)
      p_.Line(kMargin, y, right, y, 0.3, 0.6);
    p_.Line(kMargin, bottom, right, bottom, 0.8, 0);
    // The line that says there are no rows spans the table.
    const double columnsEnd = groupCount_ == 0 ? top + kColHeadH : bottom;
    for (int c = 0; c <= count_; ++c)
      p_.Line(colX_[size_t(c)], top, colX_[size_t(c)], c == 0 || c == count_ ? bottom : columnsEnd,
              c == 0 || c == count_ ? 0.8 : 0.3, 0.3);
  }

  double SignIn(double y) {
    if (d_.signIn.Empty()) return y;
    const double w = Width() / 3;
    for (int i = 0; i < 3; ++i) p_.Text(kMargin + i * w, y, w, kSignInH, d_.signIn.lines[i]);
    return y + kSignInH;
  }

  double Footer(double y) {
    const double h = FooterHeight(d_.footer);
    if (h == 0) return y;
    p_.Line(kMargin, y + 1, colX_[size_t(count_)], y + 1, 0.3, 0.55);
    double at = y + 3;
    for (const std::string& line : d_.footer.lines) {
      if (at + kFooterLineH > y + h + 0.01) break;
      p_.Text(kMargin, at, Width(), kFooterLineH, line);
      at += kFooterLineH;
    }
    return y + h;
  }

  const TReportData& d_;
  size_t groupCount_;
  const TReportLayout& layout_;
  TPainter& p_;
  cairo_t* page_;
  // The header, the grid and the blocks at the foot of every page, by the lines on the page.
  std::map<size_t, cairo_surface_t*> frames_;
  double pageH_;
  int at_[kReportColumnCount];  // the layout position of each field, -1 when not printed
  std::vector<double> colX_, colW_;
  int count_ = 0;
  // The last date each column showed, by layout position.
  struct TShownDate {
    bool made = false;
    std::string ymd, text;
  };
  std::vector<TShownDate> dates_ = std::vector<TShownDate>(layout_.columns.size());
};

}  // namespace

int CountReportPages(const TReportData& data) {
  const TReportLayout layout = DefaultReportLayout();
  return int(
      Paginate(data, LineCount(data.rows, data.groups.size(), layout.grouped), layout.PageHeight()).size());
}

int WriteReportPdf(const TReportData& data, const std::string& fileName) {
  return WriteReportPdf(data, DefaultReportLayout(), fileName);
}

int WriteReportPdf(const TReportData& data, const TReportLayout& layout, const std::string& fileName,
                   const TPageProgress& progress) {
  TDataGroups groups(data);
  return WriteReportPdf(data, data.groups.size(), groups, layout, fileName, progress);
}

int WriteReportPdf(const TReportData& head, size_t groupCount, TReportGroups& groups,
                   const TReportLayout& layout, const std::string& fileName, const TPageProgress& progress) {
  const std::vector<TPage> pages =
      Paginate(head, LineCount(head.rows, groupCount, layout.grouped), layout.PageHeight());
  cairo_surface_t* surface =
      cairo_pdf_surface_create(fileName.c_str(), layout.PageWidth(), layout.PageHeight());
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> own(surface, cairo_surface_destroy);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw EReportError("KXVR24S: the report file " + fileName +
                       " cannot be written: " + cairo_status_to_string(cairo_surface_status(surface)));
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE,
                                 (head.company + " " + head.program).c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "KXVR24S");
  cairo_t* cr = cairo_create(surface);
  bool cancelled = false;
  {
    TPainter painter(cr);
    TPdfReport report(head, groupCount, layout, painter, cr);
    TLineCursor lines(groups, layout.grouped);
    for (size_t i = 0; i < pages.size() && !cancelled; ++i) {
      report.Page(lines, pages[i], int(i + 1), int(pages.size()));
      painter.Flush();
      cairo_show_page(cr);
      if (progress && !progress(int(i + 1), int(pages.size()))) cancelled = true;
    }
  }
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = drawn != CAIRO_STATUS_SUCCESS ? drawn : cairo_surface_status(surface);
  if (cancelled) {
    // What was drawn is no report: nothing of it stays.
    own.reset();
    std::remove(fileName.c_str());
    throw EReportCancelled("KXVR24S: the report was cancelled");
  }
  if (status != CAIRO_STATUS_SUCCESS)
    throw EReportError("KXVR24S: the report file " + fileName +
                       " cannot be written: " + cairo_status_to_string(status));
  return int(pages.size());
}

}  // namespace qz
