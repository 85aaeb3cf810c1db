// The selection panel's saved-value text: any text is loaded into a panel
// (its style, value type, duplicate check, sorting and columns chosen by the
// first byte) and saved again; and any value survives the saved-text escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/selectpnl.h"
#include "platform/sys/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

using namespace qz;

namespace {

TSelectPanel* Panel() {
  static TSelectPanel* panel = [] {
    SetProcessCodePage(936);
    RegisterSelectPanelClasses();
    TForm* form = CreateForm<TForm>(nullptr);
    form->SetBounds(0, 0, 500, 300);
    auto* p = new TSelectPanel(form);
    p->SetName("sp01");
    p->SetParent(form);
    p->SetBounds(8, 8, 353, 45);
    return p;
  }();
  return panel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (UnescapeSavedText(EscapeSavedText(text)) != text) std::abort();
  UnescapeSavedText(text);

  TSelectPanel* panel = Panel();
  panel->SetStyle(static_cast<TSelectStyle>(how % 3));
  panel->SetValueType(static_cast<TValueType>((how / 3) % 6));
  panel->SetCheckDuplicate(static_cast<TCheckDuplicate>((how / 18) % 3));
  panel->SetSortListBox(how & 0x80);
  panel->lvList->Items()->Clear();
  panel->edBegin->SetText("");
  panel->edFinal->SetText("");
  try {
    panel->LoadValue(text);
  } catch (const EParseSaveValueError&) {
    return 0;
  }
  panel->CheckRange();
  const std::string saved = panel->SaveValue();
  panel->ListText();
  try {
    panel->LoadValue(saved);
  } catch (const EParseSaveValueError&) {
    std::abort();  // what the panel saved must load again
  }
  return 0;
}
