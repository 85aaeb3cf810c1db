// The server controller of KXVR24S.so: checks a run array in either of its
// two layouts and records the run. Producing the report itself belongs to
// the report form's work, not to this stand-in.
#pragma once
#include <string>

#include "contracts/svrcontract.h"

namespace qz {

class TKXVR24SController : public TSvrController {
 public:
  // dbFile empty: DefaultServerLibDb() at each run.
  explicit TKXVR24SController(std::string dbFile = {});
  std::u16string GetErrorText() override;
  // 12 elements whose element 7 is not "B" (the report layout, "R"), or 7
  // elements (layout "B"); anything else raises and sets the error text.
  void Run(const Variant& Params) override;

 private:
  [[noreturn]] void Fail(const std::string& text);
  std::string dbFile_;
  std::u16string lastError_;
};

}  // namespace qz
