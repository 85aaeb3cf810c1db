#include "serverlib/svrcontroller.h"

#include <stdexcept>

#include "jobserver/varjson.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "serverlib/runstore.h"

namespace qz {

namespace {

constexpr int kReportElements = 12;
constexpr int kShortElements = 7;
constexpr int kKindIndex = 7;  // the program kind in the report layout

std::string TextOf(const Variant& v) {
  if (v.IsArray()) return {};
  try {
    return VariantToUtf8(v);
  } catch (const std::exception&) {
    return {};
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

TKXVR24SController::TKXVR24SController(std::string dbFile) : dbFile_(std::move(dbFile)) {}

std::u16string TKXVR24SController::GetErrorText() {
  return lastError_;
}

void TKXVR24SController::Fail(const std::string& text) {
  lastError_ = Utf8ToWide(text);
  throw std::runtime_error(text);
}

void TKXVR24SController::Run(const Variant& Params) {
  lastError_.clear();
  if (!Params.IsArray()) Fail("KXVR24S: the run parameters are not an array");
  if (Params.DimCount() != 1) Fail("KXVR24S: the run parameters are not a one-dimensional array");
  const int low = Params.LowBound();
  const int count = Params.HighBound() - low + 1;

  TRunRecord run;
  run.elements = count;
  if (count == kReportElements) {
    const std::string kind = Upper(TextOf(Params[low + kKindIndex]));
    if (kind == "B") Fail("KXVR24S: a run array of program kind \"B\" has 7 elements, this one has 12");
    run.layout = "R";
  } else if (count == kShortElements) {
    run.layout = "B";
  } else {
    Fail("KXVR24S: the run array has " + std::to_string(count) +
         " elements; 12 (program kind other than \"B\") or 7 (program kind \"B\") are expected");
  }
  run.jobNo = TextOf(Params[low]);
  try {
    run.params = VariantToJson(Params);
  } catch (const std::exception& e) {
    Fail(std::string("KXVR24S: the run array cannot be recorded: ") + e.what());
  }
  run.runTime = FormatDateTime("yyyy-mm-dd hh:nn:ss", Now());
  try {
    TRunStore store(dbFile_.empty() ? DefaultServerLibDb() : dbFile_);
    store.Add(run);
  } catch (const std::exception& e) {
    Fail(std::string("KXVR24S: the run was not recorded: ") + e.what());
  }
}

}  // namespace qz
