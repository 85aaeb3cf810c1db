// Shared pieces of the input-component tests: a clean application with a
// recording driver, a form that records lookup requests, and a fake glyph
// library whose answers each test sets.
#pragma once
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "controls/f2button.h"
#include "controls/glyphlib.h"
#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/inputdriver.h"

namespace qz::test {

// A GB literal as UTF-8, so failures read well.
inline std::string U8(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

// What the fake library answers.
struct FakeGlyphs {
  int maxId = 100;
  int width = 16, height = 16;
  bool loads = true;
  bool throws = false;
  int loadCalls = 0;
  int lastNumber = 0;
};
inline FakeGlyphs& Fake() {
  static FakeGlyphs f;
  return f;
}
inline int FakeMax() {
  if (Fake().throws) throw std::runtime_error("library broken");
  return Fake().maxId;
}
inline bool FakeLoad(TBitmap* bmp, int n) {
  ++Fake().loadCalls;
  Fake().lastNumber = n;
  if (Fake().throws) throw std::runtime_error("library broken");
  if (!Fake().loads) return false;
  bmp->SetSize(Fake().width, Fake().height);
  for (int x = 0; x < Fake().width; ++x) bmp->SetPixel(x, Fake().height / 2, 0);  // a black bar
  return true;
}

// Records every WM_F2REQUEST it is sent.
class TRecordingForm : public TForm {
 public:
  explicit TRecordingForm(TComponent* owner) : TForm(owner) { SetBounds(0, 0, 400, 300); }
  std::vector<intptr_t> requests;
  void WndProc(TMessage& msg) override {
    if (msg.Msg == WM_F2REQUEST) {
      requests.push_back(msg.LParam);
      return;
    }
    TForm::WndProc(msg);
  }
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(936);
    Application().Reset();
    Application().SetInputDriver(&driver);
    Fake() = FakeGlyphs{};
    previous_ = SetGlyphLibrary(TGlyphLibrary{&FakeMax, &FakeLoad});
    form = CreateForm<TRecordingForm>(nullptr);
  }
  void TearDown() override {
    Application().Reset();
    SetGlyphLibrary(previous_);
  }
  // The texts of the boxes shown so far, as UTF-8.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const TShownBox& b : driver.Boxes()) out.push_back(CodePageToUtf8(b.Text, 936));
    return out;
  }

  TRecordingDriver driver;
  TRecordingForm* form = nullptr;

 private:
  TGlyphLibrary previous_;
};

}  // namespace qz::test
