/*
 * Tests for the speed button whose picture comes from a numbered glyph library, and for the lookup
 * button built on it. When a number can be loaded it becomes the Glyph and its image count, and
 * otherwise the number is shown as the caption. The lookup button keeps itself beside its
 * F2Control, refuses a control already bound to another lookup button on the same parent, and
 * posts WM_F2REQUEST to its form when clicked. The fixture resets the fake library, the recording
 * driver and the form for every test.
 */
#include "controls/f2button.h"

#include <gtest/gtest.h>

#include "controls/gspdbtn.h"
#include "controls_fixture.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"

namespace qz::test {
namespace {

using GSpeedButtonTest = ControlsTest;

// Each case resets the fake library and uses a new button, so no load count or picture carries
// over between cases. An index equal to the highest number still loads, and one above it only sets
// the caption. None of these cases shows a message box.
TEST_F(GSpeedButtonTest, GlyphIndexLoadsOrShowsTheNumber) {
  struct Case {
    const char* name;
    int maxId, width, height;
    bool loads;
    int index;
    const char* caption;
    bool hasGlyph;
    int numGlyphs;
  };
  const Case cases[] = {
      {"square picture", 100, 16, 16, true, 9, "", true, 1},
      {"two-image strip", 100, 32, 16, true, 4, "", true, 2},
      {"not square", 100, 20, 16, true, 5, "", true, 1},
      {"beyond the highest", 50, 16, 16, true, 51, "51", false, 1},
      {"the highest", 50, 16, 16, true, 50, "", true, 1},
      {"library refuses", 100, 16, 16, false, 7, "7", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake() = FakeGlyphs{};
    Fake().maxId = c.maxId;
    Fake().width = c.width;
    Fake().height = c.height;
    Fake().loads = c.loads;
    auto* b = new TGSpeedButton(form);
    b->SetGlyphIndex(c.index);
    EXPECT_EQ(b->GlyphIndex(), c.index);
    EXPECT_EQ(b->Caption(), c.caption);
    EXPECT_EQ(!b->Glyph()->Empty(), c.hasGlyph);
    EXPECT_EQ(b->NumGlyphs(), c.numGlyphs);
    b->Free();
  }
  EXPECT_TRUE(driver.Boxes().empty());
}

// Index 0 drops the picture and shows "0". Setting the index it already has does nothing: there is
// no reload and no caption reset, so "kept" survives.
TEST_F(GSpeedButtonTest, ZeroFreesAPictureAndARepeatDoesNothing) {
  auto* b = new TF2Button(form);  // a new lookup button carries picture 8
  EXPECT_EQ(b->GlyphIndex(), 8);
  EXPECT_FALSE(b->Glyph()->Empty());
  EXPECT_EQ(b->Caption(), "");
  b->SetGlyphIndex(0);
  EXPECT_TRUE(b->Glyph()->Empty());
  EXPECT_EQ(b->Caption(), "0");
  int calls = Fake().loadCalls;
  b->SetGlyphIndex(0);
  b->SetCaption("kept");
  b->SetGlyphIndex(0);
  EXPECT_EQ(Fake().loadCalls, calls);
  EXPECT_EQ(b->Caption(), "kept");
}

// The exception from the library is caught inside SetGlyphIndex and shown as one error box with
// only an OK button. The number is still shown as the caption.
TEST_F(GSpeedButtonTest, ALibraryErrorIsReportedAndSwallowed) {
  auto* b = new TGSpeedButton(form);
  Fake().throws = true;
  EXPECT_NO_THROW(b->SetGlyphIndex(9));
  EXPECT_EQ(b->Caption(), "9");
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], U8("读取 BMP 发生错误"));
  EXPECT_EQ(driver.Boxes()[0].Kind, int(mtError));
  EXPECT_EQ(driver.Boxes()[0].Buttons, std::vector<std::string>{"OK"});
}

TEST_F(GSpeedButtonTest, NewButtonsAreFlat) {
  EXPECT_TRUE((new TGSpeedButton(form))->Flat());
  EXPECT_TRUE((new TF2Button(form))->Flat());
  // A form that is read back still decides for itself.
  auto* b = new TGSpeedButton(form);
  SetOrdPropByName(b, "Flat", 0);
  EXPECT_FALSE(b->Flat());
}

TEST_F(GSpeedButtonTest, GlyphIndexIsPublished) {
  auto* b = new TGSpeedButton(form);
  // Setting GlyphIndex by property name loads picture 47 just as the setter does.
  SetOrdPropByName(b, "GlyphIndex", 47);
  EXPECT_EQ(b->GlyphIndex(), 47);
  EXPECT_EQ(Fake().lastNumber, 47);
  SetOrdPropByName(b, "HintIndex", 3);
  EXPECT_EQ(b->HintIndex(), 3);
}

// Gives each test an edit at (10, 20, 100, 21) and a lookup button, both parented to the form.
class F2ButtonTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    edit = new TEdit(form);
    edit->SetName("edit");
    edit->SetParent(form);
    edit->SetBounds(10, 20, 100, 21);
    button = new TF2Button(form);
    button->SetName("button");
    button->SetParent(form);
  }
  TEdit* edit = nullptr;
  TF2Button* button = nullptr;
};

TEST_F(F2ButtonTest, DefaultsOfANewButton) {
  EXPECT_TRUE(button->Flat());
  EXPECT_TRUE(button->AutoAlign());
  EXPECT_EQ(button->Gap(), 2);
  EXPECT_EQ(button->F2Control(), nullptr);
}

TEST_F(F2ButtonTest, KeepsBesideItsControl) {
  button->SetF2Control(edit);
  // The button is a square as tall as the edit, placed Gap pixels past its right edge: 10 + 100 +
  // 2 = 112.
  EXPECT_EQ(button->BoundsRect(), Bounds(10 + 100 + 2, 20, 21, 21));
  button->SetGap(5);
  EXPECT_EQ(button->Left(), 115);  // three pixels further right
  // The control moves and grows; the holder realigns the button.
  edit->SetBounds(30, 40, 80, 25);
  // Moving or resizing the control does not move the button by itself. UpdatePosition realigns it
  // to 30 + 80 + 5 = 115, square at the new height of 25.
  button->UpdatePosition();
  EXPECT_EQ(button->BoundsRect(), Bounds(30 + 80 + 5, 40, 25, 25));
  // Without AutoAlign the button stays where it is put.
  button->SetAutoAlign(false);
  button->SetBounds(0, 0, 23, 22);
  button->SetGap(9);
  EXPECT_EQ(button->BoundsRect(), Bounds(0, 0, 23, 22));
  // Turning AutoAlign back on realigns at once, using the gap of 9 that was set while it was off.
  button->SetAutoAlign(true);
  EXPECT_EQ(button->BoundsRect(), Bounds(30 + 80 + 9, 40, 25, 25));
}

TEST_F(F2ButtonTest, ASecondButtonForOneControlIsRefused) {
  auto* other = new TEdit(form);
  other->SetParent(form);
  button->SetF2Control(edit);
  auto* second = new TF2Button(form);
  second->SetParent(form);
  second->SetF2Control(other);
  second->SetF2Control(edit);
  // The refused button keeps the control it had, and an error box shows the refusal text.
  EXPECT_EQ(second->F2Control(), other);  // keeps its previous control
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{U8("不能同时有两个 F2Button 指到同一个 Edit.")});
  EXPECT_EQ(driver.Boxes()[0].Kind, int(mtError));
  // Binding the same control again is silent.
  button->SetF2Control(edit);
  EXPECT_EQ(driver.Boxes().size(), 1u);
  // Clearing is always allowed, and frees the control for another button.
  button->SetF2Control(nullptr);
  // Freeing the edit that `second` was bound to clears its F2Control, so both edits are free
  // again.
  other->Free();
  EXPECT_EQ(second->F2Control(), nullptr);
  second->SetF2Control(edit);
  EXPECT_EQ(second->F2Control(), edit);
}

TEST_F(F2ButtonTest, ARefusalAlsoSeesButtonsOwnedElsewhereOnTheSameParent) {
  auto* panel = new TEdit(form);  // any windowed parent
  (void)panel;
  // This button has no owner, only the form as parent, so the duplicate check must look at the
  // parent's children. The test frees it itself.
  auto* foreign = new TF2Button(nullptr);  // owned by nobody, parented by the form
  foreign->SetParent(form);
  foreign->SetF2Control(edit);
  button->SetF2Control(edit);
  EXPECT_EQ(button->F2Control(), nullptr);
  EXPECT_EQ(driver.Boxes().size(), 1u);
  foreign->Free();
}

TEST_F(F2ButtonTest, ClickAsksTheFormForTheLookup) {
  button->SetF2Control(edit);
  int clicks = 0;
  button->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
  form->Show();
  EXPECT_TRUE(button->UserClick());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(edit->Focused());
  // The request's LParam carries the edit's address, and the edit has focus after the click.
  EXPECT_EQ(form->requests, std::vector<intptr_t>{reinterpret_cast<intptr_t>(edit)});
}

TEST_F(F2ButtonTest, NoLookupForAControlThatCannotTakeTheFocus) {
  struct Case {
    const char* name;
    bool enabled, visible, bound;
  };
  const Case cases[] = {
      {"disabled", false, true, true},
      {"hidden", true, false, true},
      {"unbound", true, true, false},
  };
  form->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetEnabled(c.enabled);
    edit->SetVisible(c.visible);
    button->SetF2Control(c.bound ? edit : nullptr);
    int clicks = 0;
    button->OnClick = TNotifyEvent([&](TObject*) { ++clicks; });
    // OnClick is raised in every case, but no request is posted when the control is disabled,
    // hidden or absent.
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(form->requests.empty());
  }
}

TEST_F(F2ButtonTest, AFreedControlIsForgotten) {
  button->SetF2Control(edit);
  // Freeing the bound edit clears F2Control, so the later Click has no control and posts nothing.
  edit->Free();
  EXPECT_EQ(button->F2Control(), nullptr);
  button->Click();  // nothing to ask for
  EXPECT_TRUE(form->requests.empty());
}

TEST_F(F2ButtonTest, PropertiesByName) {
  SetOrdPropByName(button, "Gap", 6);
  // An empty Variant is refused as the wrong kind for an object property. The control is bound
  // through the property's SetObj instead, and the button realigns with the gap of 6 set above, 10
  // + 100 + 6 = 116.
  ASSERT_EQ(SetPropValue(button, "F2Control", Variant()), TPropResult::WrongKind);
  const TPropInfo* p = GetPropInfo(button, "F2Control");
  ASSERT_NE(p, nullptr);
  p->SetObj(*button, edit);
  EXPECT_EQ(GetObjectPropByName(button, "F2Control"), edit);
  EXPECT_EQ(button->Left(), 10 + 100 + 6);
  EXPECT_EQ(GetOrdPropByName(button, "AutoAlign"), 1);
}

}  // namespace
}  // namespace qz::test
