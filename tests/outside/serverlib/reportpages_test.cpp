// The PDF's pages as a reader sees them: each page of a few small reports,
// rendered by pdftoppm, is compared pixel by pixel with its picture kept in
// tests/data/reportpages. A change to how the writer draws must leave the
// pages as they are; a wanted change of the pages renews the pictures with
// QZ_UPDATE_PAGE_PICTURES=1 (and they are looked at before they are kept).
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "outside/serverlib/report_fixture.h"
#include "serverlib/reportlayout.h"
#include "serverlib/reportpdf.h"
#include "serverlib/svrcontroller.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

class ReportPagesTest : public ReportFixture {
 protected:
  TReportData Load(const TOptions& o) { return LoadReportData(db_, ReadRunArray(ReportRun("J", 1, o))); }

  static fs::path Pictures() {
    const char* data = std::getenv("QZ_TEST_DATA");
    return fs::path(data ? data : "tests/data") / "reportpages";
  }

  // Renders every page of the PDF at 72 dpi in grey; answers the page files in order.
  std::vector<fs::path> Render(const std::string& pdf, const std::string& name) {
    const std::string folder = dir_ + "drawn" + std::to_string(++renders_) + "/";
    fs::create_directories(folder);
    const std::string prefix = folder + name;
    const std::string cmd = "pdftoppm -r 72 -gray -png '" + pdf + "' '" + prefix + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(name + "-", 0) == 0 && e.path().extension() == ".png")
        pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // The pages of the PDF against the kept pictures "<name>-<n>.png".
  void ExpectPages(const std::string& pdf, const std::string& name, int pageCount) {
    if (std::system("pdftoppm -v >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const std::vector<fs::path> pages = Render(pdf, name);
    ASSERT_EQ(int(pages.size()), pageCount) << name;
    const bool update = std::getenv("QZ_UPDATE_PAGE_PICTURES") != nullptr;
    for (const fs::path& page : pages) {
      const fs::path kept = Pictures() / page.filename();
      if (update) {
        fs::create_directories(Pictures());
        fs::copy_file(page, kept, fs::copy_options::overwrite_existing);
        continue;
      }
      ASSERT_TRUE(fs::exists(kept)) << kept;
      const std::string diff = Compare(kept, page);
      if (!diff.empty()) {
        // The drawn page stays beside the kept one for a look.
        const fs::path look = fs::temp_directory_path() / ("drawn-" + page.filename().string());
        fs::copy_file(page, look, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << page.filename() << ": " << diff << " (drawn page: " << look << ")";
      }
    }
  }

  int renders_ = 0;

  // Empty when the two pictures are alike pixel by pixel, else what differs.
  static std::string Compare(const fs::path& a, const fs::path& b) {
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    std::string out;
    if (cairo_surface_status(x) != CAIRO_STATUS_SUCCESS || cairo_surface_status(y) != CAIRO_STATUS_SUCCESS) {
      out = "a picture cannot be read";
    } else if (cairo_image_surface_get_width(x) != cairo_image_surface_get_width(y) ||
               cairo_image_surface_get_height(x) != cairo_image_surface_get_height(y)) {
      out = "the page size differs";
    } else {
      const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
      const unsigned char* px = cairo_image_surface_get_data(x);
      const unsigned char* py = cairo_image_surface_get_data(y);
      int differ = 0, firstX = -1, firstY = -1;
      for (int row = 0; row < h; ++row) {
        const auto* rx = reinterpret_cast<const uint32_t*>(px + row * cairo_image_surface_get_stride(x));
        const auto* ry = reinterpret_cast<const uint32_t*>(py + row * cairo_image_surface_get_stride(y));
        for (int col = 0; col < w; ++col)
          if (rx[col] != ry[col] && differ++ == 0) firstX = col, firstY = row;
      }
      if (differ)
        out = std::to_string(differ) + " pixels differ, the first at (" + std::to_string(firstX) + ", " +
              std::to_string(firstY) + ")";
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return out;
  }
};

TEST_F(ReportPagesTest, TheBuiltInLayoutsPagesLookAsBefore) {
  TOptions o;
  o.dates = Range("", "");  // all 50 lots: groups over page breaks, subtotals, the total
  o.footerEveryPage = true;
  o.signInEveryPage = false;
  TReportData d = Load(o);
  const std::string file = dir_ + "builtin.pdf";
  const int pages = WriteReportPdf(d, file);
  ExpectPages(file, "builtin", pages);

  // The direct query draws the same pages from its rows kept in a temporary file.
  TKXVR24SController lib("");
  lib.Run(ReportRun("J", 1, o));
  ExpectPages(reports_ + "J/KXVR24.pdf", "builtin", pages);

  // Swapped blocks, and the page that says there are no rows.
  o.footerEveryPage = false;
  o.signInEveryPage = true;
  o.items = List({"NOSUCH"});
  EXPECT_EQ(WriteReportPdf(Load(o), file), 1);
  ExpectPages(file, "norows", 1);
}

TEST_F(ReportPagesTest, AnEditedLayoutsPagesLookAsBefore) {
  // Portrait, ungrouped, a narrow name column that cuts its texts with "…",
  // centred and right-aligned columns, formatted numbers and dates.
  const TReportLayout layout = ParseReportLayout(
      U8(u8"[Report]\nTitle=养护药品一览\nOrientation=Portrait\nGrouping=None\nFooter=End\nSignIn=EveryPage\n"
         "[Columns]\nlot=批号|70|Center\nname=品名|40\nitem=品号|60\nquantity=数量|60|Right|#,##0.00\n"
         "expected=预计养护日|70|Center|3\noverdue=逾期天数|40|Right\n"));
  TOptions o;
  o.dates = Range("", "");
  TReportData d = Load(o);
  ApplyReportLayout(d, layout);
  const std::string file = dir_ + "edited.pdf";
  ExpectPages(file, "edited", WriteReportPdf(d, layout, file));
}

}  // namespace
}  // namespace qz::test
