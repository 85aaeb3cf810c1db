// Shared pieces of the class-model tests: a fixture that leaves the
// application clean, and a small windowed control that takes typed text.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/codepage.h"
#include "platform/ui/application.h"

namespace qz::test {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(936);
    Application().Reset();
  }
  void TearDown() override { Application().Reset(); }
};

// An edit-like control: takes the focus on Tab, appends typed characters.
class TTypingBox : public TWinControl {
 public:
  TTypingBox(TComponent* owner, TWinControl* parent, const std::string& name, int left = 0)
      : TWinControl(owner) {
    SetName(name);
    SetTabStop(true);
    SetBounds(left, 0, 50, 20);
    SetParent(parent);
  }
  void DefaultChar(const std::string& ch) override {
    if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x20 && ch[0] != '\r') return;  // control keys
    SetText(GetText() + ch);
  }
  bool wantsEnter = false;
  bool WantsKey(uint16_t key, TShiftState) const override { return wantsEnter && key == VK_RETURN; }
};

}  // namespace qz::test
