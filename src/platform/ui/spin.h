// Spin edit: an integer edit with up and down buttons.
#pragma once
#include "platform/ui/stdctrls.h"

namespace qz {

class TSpinEdit : public TCustomEdit {
  QZ_CLASS(TSpinEdit)
 public:
  explicit TSpinEdit(TComponent* owner);

  int MinValue() const { return minValue_; }
  void SetMinValue(int v) { minValue_ = v; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v) { maxValue_ = v; }
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool v) { editorEnabled_ = v; }
  // The text read as an integer (0 when unreadable), kept within
  // MinValue..MaxValue when the two differ.
  int Value() const;
  void SetValue(int v);
  // Clamped as Value is; unchanged when MinValue equals MaxValue.
  int CheckValue(int v) const;

  void UpClick() { SetValue(Value() + increment_); }
  void DownClick() { SetValue(Value() - increment_); }

  bool WantsKey(uint16_t key, TShiftState shift) const override { return key == VK_UP || key == VK_DOWN; }
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void DefaultChar(const std::string& ch) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoExit() override;
  void Paint(TCanvas& canvas) override;

 private:
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
  bool editorEnabled_ = true;
};

}  // namespace qz
