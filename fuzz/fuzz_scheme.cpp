// Texts read into the KXVR24 report form. The value text of a condition
// scheme, as opening a scheme reads it: any text against the form's own
// control list, or, when the first byte's bit 0 is set, against a control
// list taken from the input's first line (names and property paths a
// damaged record may carry). With bit 1 set the text is a language file
// instead, applied to the form as showing it does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/controlsinit.h"
#include "forms/conditionschemes.h"
#include "forms/formclasses.h"
#include "forms/kxvr24cf.h"
#include "language/langcontroller.h"
#include "platform/sys/codepage.h"

using namespace qz;

namespace {

TfrmKXVR24* Form() {
  static TfrmKXVR24* form = [] {
    SetProcessCodePage(936);
    RegisterControlClasses();
    RegisterFormClasses();
    auto* f = CreateForm<TfrmKXVR24>(nullptr);
    f->SetName("frmKXVR24");
    f->Walker().SetDateFields("sp03;");
    f->CollectSchemeControls();
    return f;
  }();
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TfrmKXVR24* form = Form();
  std::string values(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 2) {
    TLanguageController* lang = form->LangController;
    lang->SetActive(false);
    lang->SetXMLText(values);
    try {
      lang->SetActive(true);
      lang->ReadComponent(form);
    } catch (const LanguageControllerError&) {
      // a file that cannot be read leaves the texts as they are
    }
    lang->SetActive(false);
    return 0;
  }
  std::string props = form->SchemeControls();
  if (data[0] & 1) {
    const size_t eol = values.find('\n');
    props = values.substr(0, eol);
    values = eol == std::string::npos ? std::string() : values.substr(eol + 1);
  }
  form->LoadCondition(props, values);
  // What was read saves again.
  form->Schemes().BuildValueText(form->SchemeControls());
  return 0;
}
