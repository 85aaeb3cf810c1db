/*
 * Tests that a spin edit keeps a sign only at the start: TrimSpinSigns drops any later sign, and
 * typed text goes through the same trimming.
 */
#include "controls/qzspin.h"

#include <gtest/gtest.h>

#include "controls_fixture.h"

namespace qz::test {
namespace {

TEST(TrimSpinSigns, OnlyALeadingSignSurvives) {
  const std::pair<const char*, const char*> cases[] = {
      {"1+", "1"}, {"-1", "-1"}, {"+1", "+1"}, {"12-", "12"}, {"+", "+"}, {"", ""}, {"15", "15"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(TrimSpinSigns(in), out) << in;
}

using QzSpinEditTest = ControlsTest;

TEST_F(QzSpinEditTest, TypingKeepsSignsOutAndBlankRaisesNoChange) {
  auto* spin = new TQzSpinEdit(form);
  spin->SetParent(form);
  form->Show();
  spin->SetFocus();
  std::vector<std::string> changes;
  spin->OnChange = TNotifyEvent([&](TObject*) { changes.push_back(spin->Text()); });
  Application().TypeText("1+");
  EXPECT_EQ(spin->Text(), "1");
  Application().TypeText("-");
  EXPECT_EQ(spin->Text(), "1");
  // Each of the three keystrokes raises one change reporting the trimmed text; setting blank or
  // empty text raises none.
  EXPECT_EQ(changes, (std::vector<std::string>{"1", "1", "1"}));
  changes.clear();
  spin->SetText("   ");
  spin->SetText("");
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace qz::test
