// TfrmKXVR24: the form of the KXVR24 report, drugs due for maintenance,
// chosen by item, lot and expected maintenance date, optionally with
// maintenance inspection slips of a chosen document type. Everything else
// (generation options, footer and sign-in, direct query) is the report
// form's.
#pragma once
#include "forms/baserpt.h"

namespace qz {

class TSelectPanel;

class TfrmKXVR24 : public TfrmBaseRpt {
  QZ_CLASS(TfrmKXVR24)
 public:
  explicit TfrmKXVR24(TComponent* owner);

  void InitProgramSettings() override;
  bool Run(const Variant& Params) override;
  bool GetOptionValues(Variant& Values, int Offset) override;
  bool GetOptionCaptions(Variant& Captions, int Offset) override;
  void AfterSetConditionValue(TComponent* Component, const std::string& Value) override;
  void HandleF2(uint16_t Key, TControl* Control) override;

  // The nature and status every inspection-slip document type must have.
  static constexpr const char* kSlipNature = "Y4";
  static constexpr const char* kSlipStatus = "2";

  // Published fields.
  TSelectPanel *sp01 = nullptr, *sp02 = nullptr, *sp03 = nullptr;
  TBitCheckBox* chk04 = nullptr;
  TLabel* lbl05 = nullptr;
  TEdit* ed05 = nullptr;
  TF2Button* btn05 = nullptr;
  TLabel* label1 = nullptr;

  // Published handlers.
  void chk04Click(TObject* Sender);
  void ed05Exit(TObject* Sender);

 private:
  void SetMaxLengths();
};

}  // namespace qz
