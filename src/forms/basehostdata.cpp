// Data the host pushes into the form, the form's keyboard, its pages and help.
#include <cctype>

#include "contracts/hostcontract.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/selectpnl.h"
#include "forms/basegene.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/grids.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "services/libstrs.h"

namespace qz {

namespace {

int CountOf(const Variant& a) {
  return a.IsArray() && a.DimCount() == 1 ? a.HighBound() - a.LowBound() + 1 : 0;
}
const Variant& At(const Variant& a, int i) {
  return a[a.LowBound() + i];
}

// True when p is one of the controls on this form (compared as addresses,
// so a stale pointer in a message is never followed).
bool IsOnForm(const TWinControl* parent, const void* p) {
  for (TControl* c : parent->ControlList()) {
    if (c == p) return true;
    if (auto* w = dynamic_cast<TWinControl*>(c); w && IsOnForm(w, p)) return true;
  }
  return false;
}

}  // namespace

// ---- host data -----------------------------------------------------------------

void TfrmBaseGene::ReceiveHostData(const Variant& Data) {
  // [by PutData, payload]: the payload is element 1.
  const Variant payload = CountOf(Data) >= 2 ? At(Data, 1) : Variant();
  pushed_.Data = payload;
  if (IsEmptyOrNull(payload) || !payload.IsArray() || CountOf(payload) < 1) return;
  int mode = 0;
  try {
    mode = At(payload, 0).AsInt();
  } catch (const std::exception& e) {
    Messages().LogError(e.what());  // no mode: the host's data is not taken
    return;
  }
  pushed_.ShowRequestNumber = mode == 0 || mode == 1;
  pushed_.AutoSubmit = false;
  bool ok = false;
  try {
    const Variant& values = CountOf(payload) > 1 ? At(payload, 1) : Variant::Null();
    if (!IsEmptyOrNull(values) && CountOf(values) > 0) {
      pushed_.ByName = At(values, 0).AsBool();
      const Variant list = CountOf(values) > 1 ? At(values, 1) : Variant();
      if (!IsEmptyOrNull(list) && list.IsArray())
        ok = pushed_.ByName ? CheckHostValueNames(list) : ApplyHostValues(list);
      pushed_.AutoSubmit = ok && mode != 0;
    }
  } catch (const std::exception& e) {
    Messages().LogError(e.what());  // values the form cannot read are not taken
    ok = pushed_.AutoSubmit = false;
  }
  if (!Converted()) {
    ConvertForm();
    if (GetSysCodePage() == "950" && QzConverter)
      SetCaption(QzConverter->ConvertValue(2, Variant(program_.CaptionBase)).AsString());
  }
  if (mode > 2 && ok)
    HandleHostCommand(mode);
  else if (pushed_.AutoSubmit && btnOk)
    btnOk->Click();
}

bool TfrmBaseGene::CheckHostValueNames(const Variant& Values) {
  bool ok = true;
  try {
    const Variant& entries = At(Values, 0);
    if (!entries.IsArray()) throw std::runtime_error("no entries");
    for (int i = 0; i < CountOf(entries) && ok; ++i) {
      const Variant& entry = At(entries, i);
      TComponent* c = FindComponent(At(entry, 1).AsString());
      ok = c && (c->InheritsFrom("TSelectPanel") || c->InheritsFrom("TCustomComboBox") ||
                 HasProperty(c, "ItemIndex") || HasProperty(c, "Checked") || HasProperty(c, "Text") ||
                 HasProperty(c, "Lines"));
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) Messages().ShowMessageCode("W;000014");
  return ok;
}

bool TfrmBaseGene::ApplyHostValues(const Variant&) {
  return false;
}

bool TfrmBaseGene::HandleHostCommand(int) {
  return true;
}

// ---- keyboard ------------------------------------------------------------------

void TfrmBaseGene::HandleF2(uint16_t, TControl* Control) {
  if (!Control) return;
  if (auto* w = dynamic_cast<TWinControl*>(Control); w && w->CanFocus()) {
    try {
      w->SetFocus();
    } catch (const EInvalidOperation&) {
      // a hidden form cannot focus; the lookup still runs
    }
  }
  // Without a date picker the text stays as typed.
  if (Control == edPrintDate && !IsEmptyOrNull(Host().Lookup()))
    edPrintDate->SetText(Host().PickDate(edPrintDate->Text(), true));
}

void TfrmBaseGene::FormKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
  switch (Key) {
    case VK_ESCAPE:
      Close();
      return;
    case VK_F1:
      ShowHelp();
      return;
    case VK_F2:
      HandleF2(Key, ActiveControl());
      return;
    default:
      break;
  }
  if (mods == (ssCtrl | ssAlt) && (Key == 'V' || Key == 'v')) {
    ShowFileProperties();
    return;
  }
  if (!pgOption) return;
  if ((Key == VK_TAB && mods == (ssCtrl | ssShift)) || (Key == VK_PRIOR && (mods & ssCtrl))) {
    pgOption->SelectNextPage(false);
    Key = 0;
  } else if ((Key == VK_TAB && mods == ssCtrl) || (Key == VK_NEXT && (mods & ssCtrl))) {
    pgOption->SelectNextPage(true);
    Key = 0;
  }
}

int TfrmBaseGene::ShowFileProperties() {
  // The file-properties dialog of the library. This platform's shell has no
  // such verb and answers with an error number; nothing is shown.
  return ShellExecute("properties", modulePath_, "", "");
}

bool TfrmBaseGene::IsSpecialControl(TControl* Control) const {
  if (!Control) return false;
  auto listed = [this](const TControl* c) {
    for (const TWeakRef<TControl>& s : specialControls_)
      if (s.Get() == c) return true;
    return false;
  };
  TComponent* owner = Control->Owner();
  if (auto* panel = dynamic_cast<TSelectPanel*>(owner))
    return (Control == panel->edFinal || Control == panel->lvList) && listed(panel);
  if (owner && owner->InheritsFrom("TQzRadioGroup")) return listed(dynamic_cast<TControl*>(owner));
  return listed(Control);
}

void TfrmBaseGene::FormKeyPress(TObject*, char& Key) {
  if (Key != '\r') return;
  TWinControl* active = ActiveControl();
  const bool memo = active && active->InheritsFrom("TCustomMemo");
  const int line = memo ? int(active->Perform(EM_LINEFROMCHAR, -1, 0)) : 0;
  auto nextPage = [this] {
    if (pgOption && pgOption->ActivePageIndex() < pgOption->PageCount() - 1) pgOption->SelectNextPage(true);
  };

  if (active && active->InheritsFrom("TDrawGrid")) {
    Key = 0;
    auto* grid = static_cast<TCustomGrid*>(active);
    if (grid->Col() >= grid->ColCount() - 1) {
      if (grid->Row() >= grid->RowCount() - 1) grid->AppendRow();
      grid->SetRow(grid->Row() + 1);
      grid->SetCol(grid->FixedCols());
    } else {
      grid->SetCol(grid->Col() + 1);
    }
    return;
  }
  if (IsSpecialControl(active)) {
    if (memo) {
      if (line >= 2) {
        Key = 0;
        nextPage();
      }
      return;
    }
    if (!active->InheritsFrom("TCustomGrid")) {
      Key = 0;
      nextPage();
      return;
    }
  } else if (memo && line < 2) {
    return;  // a new line
  }
  // Enter acts as Tab.
  Key = 0;
  Perform(WM_NEXTDLGCTL, 0, 0);
}

// ---- pages ---------------------------------------------------------------------

void TfrmBaseGene::pgOptionChange(TObject*) {
  if (!pgOption) return;
  TTabSheet* page = pgOption->ActivePage();
  if (!page) return;
  TWinControl* found = nullptr;
  for (int order = 0; !found; ++order) {
    TWinControl* at = nullptr;
    for (TControl* c : page->ControlList()) {
      auto* w = dynamic_cast<TWinControl*>(c);
      if (w && w->TabOrder() == order) {
        at = w;
        break;
      }
    }
    if (!at) return;  // no control with that tab order: nothing is focused
    if (at->Enabled()) found = at;
  }
  TWinControl* target = found;
  if (auto* panel = dynamic_cast<TSelectPanel*>(found))
    target = panel->IsRangeInput() ? static_cast<TWinControl*>(panel->edBegin)
                                   : static_cast<TWinControl*>(panel->lvList);
  if (!target) return;
  try {
    if (Showing())
      target->SetFocus();
    else
      SetActiveControl(target);  // takes the focus when the form is shown
  } catch (const EInvalidOperation&) {
    // a control that cannot take the focus keeps it where it is
  }
}

void TfrmBaseGene::pgOptionChanging(TObject*, bool& AllowChange) {
  struct Changing {
    bool& flag;
    explicit Changing(bool& f) : flag(f) { flag = true; }
    ~Changing() { flag = false; }
  } changing(changingPage_);
  // The exit check of the control being left (its panel for a panel's part).
  TControl* control = ActiveControl();
  if (control && dynamic_cast<TSelectPanel*>(control->Owner()))
    control = static_cast<TSelectPanel*>(control->Owner());
  validationFailed_ = false;
  if (auto* w = dynamic_cast<TWinControl*>(control); w && w->OnExit.Assigned()) w->OnExit(w);
  AllowChange = !validationFailed_;
}

void TfrmBaseGene::tsOption2Show(TObject*) {
  if (systemPageReady_) return;
  InitSystemPage();
  systemPageReady_ = true;
}

void TfrmBaseGene::InitSystemPage() {
  if (tsOption2) {
    tsOption2->SetFont(Font());
    tsOption2->Font()->SetSize(9);
  }
  if (Width() < 315) SetWidth(315);
  if (Height() < 110) SetHeight(110);
  if (lblToday) {
    lblToday->SetAutoSize(true);
    lblToday->SetBounds(8, 12, lblToday->Width(), lblToday->Height());
  }
  if (edPrintDate) edPrintDate->SetBounds(60, 8, 85, edPrintDate->Height());
  if (btnPrintDate) btnPrintDate->UpdatePosition();
}

// ---- window messages, focus and help -------------------------------------------

void TfrmBaseGene::WndProc(TMessage& Msg) {
  if (Msg.Msg == WM_F2REQUEST) {
    // Only a control of this form is served.
    // The message carries the control in its long parameter.
    auto* control = reinterpret_cast<TControl*>(Msg.LParam);  // NOLINT(performance-no-int-to-ptr)
    if (control && IsOnForm(this, control)) HandleF2(VK_F2, control);
    return;
  }
  TQZForm::WndProc(Msg);
  if (Msg.Msg == WM_MOVE) RepaintHostWindow();
}

void TfrmBaseGene::FocusChanged(TWinControl* Control) {
  TQZForm::FocusChanged(Control);
  lastFocused_ = ActiveControl();
}

void TfrmBaseGene::FormResize(TObject*) {
  RepaintHostWindow();
}

void TfrmBaseGene::RepaintHostWindow() {
  // The shell's window is 0 when it gave none (always, on this platform).
  if (run_.HostWindow != 0) Application().UpdateWindow(run_.HostWindow);
}

std::string TfrmBaseGene::HelpNumber(const std::string& ProgramId) {
  auto upperAt = [&](size_t i) {
    return i < ProgramId.size() ? char(std::toupper(static_cast<unsigned char>(ProgramId[i]))) : '\0';
  };
  char c = upperAt(3);
  if (!c) return {};
  std::string number;
  if (c == 'A' || c == 'M') {
    number = c == 'A' ? "6" : "8";
    c = upperAt(4);
  } else {
    number = "1";
  }
  if (c == 'B')
    number += "3";
  else if (c == 'R')
    number += "2";
  else
    return {};
  number += ProgramId.substr(ProgramId.size() - 2);
  return number + "0000";
}

void TfrmBaseGene::ShowHelp() {
  const std::string number = HelpNumber(program_.Id);
  if (number.empty()) return;
  HostCall([&] { HostCallHelp(run_.HostObject, program_.Id.substr(0, 3), number); });  // no host: no help
}

}  // namespace qz
