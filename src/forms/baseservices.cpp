// The form's services: the host's counter, validator and lookup services,
// system settings, rights, lookups and the program's server-side library.
#include <algorithm>
#include <cctype>

#include "controls/selectpnl.h"
#include "forms/basegene.h"
#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/mask.h"
#include "contracts/hostcontract.h"
#include "contracts/svrcontract.h"
#include "services/libstrs.h"
#include "services/quorvaneini.h"
#include "services/qzdownload.h"

namespace qz {

namespace {

// Case-folds byte by byte with std::toupper, so setting names, counter names, library kinds and
// folder names compare without regard to case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Any value that is neither empty nor null counts as a service; whether it answers calls is only
// learned when a call is made.
bool HasService(const Variant& v) {
  return !IsEmptyOrNull(v);
}

// Only one-dimensional arrays count as lists, so a two-dimensional answer is handled as a single
// value.
bool IsList(const Variant& v) {
  return v.IsArray() && v.DimCount() == 1;
}

// Text of a value from outside; anything that is no text reads as empty.
std::string TextOf(const Variant& v) {
  try {
    return IsEmptyOrNull(v) ? std::string() : v.AsString();
  } catch (...) {
    return {};
  }
}

// The items of a looked-up row from its lower bound, up to index 3 unless
// every column is wanted.
std::vector<std::string> RowItems(const Variant& row, bool allColumns) {
  // A value that is not a list gives a single item. Bound 3 is an absolute index, not a count: a
  // row with bounds 0..5 gives items 0..3 (four), while a row with bounds 1..5 gives items 1..3
  // (three).
  std::vector<std::string> items;
  if (!IsList(row)) {
    items.push_back(TextOf(row));
    return items;
  }
  const int high = allColumns ? row.HighBound() : std::min(row.HighBound(), 3);
  for (int i = row.LowBound(); i <= high; ++i) items.push_back(TextOf(row[i]));
  return items;
}

std::string JoinItems(const std::vector<std::string>& items, const std::string& discard) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += discard;
    text += items[i];
  }
  return text;
}

// The date kind is setting Sys001 read as a whole number. "3" gives 3; "3a" stops after one of two
// characters and gives 1; empty or "x" makes std::stoi throw and gives 1.
int DateKindOf(TfrmBaseGene& form) {
  const std::string kind = TrimText(form.GetSystemSetting("Sys001"));
  try {
    size_t used = 0;
    const int k = std::stoi(kind, &used);
    return used == kind.size() ? k : 1;
  } catch (...) {
    return 1;
  }
}

std::string DateSeparatorOf(TfrmBaseGene& form) {
  const std::string sep = form.GetSystemSetting("Sys002");
  return sep.empty() ? "/" : sep;
}

}  // namespace

// ---- code-page conversion of exchanged values --------------------------------

Variant TfrmBaseGene::FromDatabase(const Variant& Value) const {
  // Values read from the database are converted only when conversion is switched on and a
  // converter exists; ToDatabase below needs only the converter.
  if (!Converted() || !QzConverter) return Value;
  return QzConverter->DataToDisplay(Value);
}

Variant TfrmBaseGene::ToDatabase(const Variant& Value) const {
  if (!QzConverter) return Value;
  return QzConverter->DisplayToData(Value);
}

// ---- the host's services -----------------------------------------------------

void TfrmBaseGene::CreateHostServices() {
  // Only a program build makes its host object through COM here; a failed creation leaves
  // HostObject empty, so every service built from it is cleared below.
  if (!IsLibrary()) {
    // A program build has no shell to hand over a host object.
    try {
      HostObject = CreateOleObject("PavorinWorkCenter.Manager");
    } catch (...) {
      HostObject.Clear();
    }
  }
  try {
    CounterService = HostCounterService(HostObject);
    // Loads the settings table before KRN002 is read from it. Any throw in this block clears
    // CounterService, and then later lookups find no service.
    GetSystemSetting("");
    CaptionTag = GetSystemSetting("KRN002");
  } catch (...) {
    CounterService.Clear();
  }
  try {
    ValidatorService = HostValidatorService(HostObject);
  } catch (...) {
    ValidatorService.Clear();
  }
}

void TfrmBaseGene::CreateLookupService() {
  // The lookup service is made only when bit 4 of ServiceFlags is set; otherwise LookupService
  // keeps its current value.
  if (!(ServiceFlags & 4)) return;
  try {
    LookupService = HostLookupService(HostObject);
  } catch (...) {
    LookupService.Clear();
  }
}

std::string TfrmBaseGene::GetSystemSetting(const std::string& Name) {
  std::string result;
  try {
    // An empty name reloads the table and returns empty, without the fallback below. With no
    // counter service the table is not cleared and keeps its earlier entries.
    if (Name.empty()) {
      if (HasService(CounterService)) {
        Variant company(CompanyId);
        const Variant info = CounterGetSysInfo(CounterService, company);
        SystemSettings.clear();
        // Row LowBound(1) holds the names and the next row holds the values, one pair per column.
        // An answer with only one row leaves the table empty.
        if (info.IsArray() && info.DimCount() == 2 && info.HighBound(1) > info.LowBound(1)) {
          const int names = info.LowBound(1);
          for (int j = info.LowBound(2); j <= info.HighBound(2); ++j)
            SystemSettings.emplace_back(TextOf(info.At(names, j)), TextOf(info.At(names + 1, j)));
        }
      }
      return {};
    }
    const std::string key = Upper(Name);
    for (const auto& [name, value] : SystemSettings) {
      if (Upper(name) == key) {
        result = value;
        break;
      }
    }
  } catch (...) {
    result.clear();
  }
  // When a name has no value, SYS007 to SYS010 get fixed category names: English under code page
  // 437, otherwise the local texts.
  if (result.empty()) {
    static const char* const kLocal[] = {"商品分类方式一", "商品分类方式二", "商品分类方式三",
                                         "商品分类方式四"};
    static const char* const kEnglish[] = {"Inv.Cate.1", "Inv.Cate.2", "Inv.Cate.3", "Inv.Cate.4"};
    static const char* const kNames[] = {"SYS007", "SYS008", "SYS009", "SYS010"};
    const std::string key = Upper(Name);
    for (int i = 0; i < 4; ++i)
      if (key == kNames[i]) result = GetUICodePage() == "437" ? kEnglish[i] : kLocal[i];
  }
  return TextOf(FromDatabase(Variant(result)));
}

Variant TfrmBaseGene::GetCounterValue(const std::string& Name, const Variant& KeyValues) {
  if (!HasService(CounterService)) return {};
  try {
    Variant keys = KeyValues;
    // A local copy of the keys is passed to the counter call; the answer goes through FromDatabase
    // like every value read back.
    return FromDatabase(CounterGetCounter(CounterService, Upper(Name), keys, CompanyId, DatabaseName));
  } catch (...) {
    return {};
  }
}

bool TfrmBaseGene::CheckValue(const std::string& Table, const std::string& Check, bool Query, Variant& Result,
                              const Variant& KeyValues) {
  // The keys are converted before the service check. Failures to set the product ID or base limits
  // are ignored, so the check still runs.
  Variant keys = ToDatabase(KeyValues);
  if (!HasService(ValidatorService)) return false;
  try {
    try {
      ValidatorSetProductID(ValidatorService, ProductId);
    } catch (...) {
    }
    try {
      ValidatorSetBaseLimited(ValidatorService, BaseLimits);
    } catch (...) {
    }
    Variant table(Table), check(Check), database(DatabaseName);
    const bool ok = Query ? ValidatorQueryData(ValidatorService, table, check, database, keys, Result)
                          : ValidatorCheckValue(ValidatorService, table, check, database, keys, Result);
    Result = FromDatabase(Result);
    return ok;
  } catch (...) {
    return false;
  }
}

bool TfrmBaseGene::ValidateValue(const std::string& Table, const std::string& Check,
                                 const std::string& Severity, int Index, Variant& Value,
                                 const Variant& KeyValues) {
  // No check while the cancel button has the focus, so leaving a field in order to cancel raises
  // no message. Empty keys count as valid and clear Value.
  if (btnCancel && ActiveControl() == btnCancel) return true;
  if (IsEmptyOrNull(KeyValues)) {
    Value.Clear();
    return true;
  }
  Variant result;
  // Index -2 picks the query call instead of the check call. A failed check shows a message only
  // for severity "E" or "W"; any other severity fails without a message.
  if (!CheckValue(Table, Check, Index == -2, result, KeyValues)) {
    if (Severity == "E")
      ShowMessageCode("E;000001;" + GetMessageText("I", "000008"));
    else if (Severity == "W")
      ShowMessageCode("W;000004;" + GetMessageText("I", "000008"));
    return false;
  }
  // Index picks one element of a list answer. An index outside the bounds, or an answer that is
  // not a list, returns the whole answer.
  if (IsList(result) && Index >= result.LowBound() && Index <= result.HighBound())
    Value = result[Index];
  else
    Value = result;
  return true;
}

void TfrmBaseGene::FillPhrase(TControl* Control) {
  std::string text;
  if (HasService(LookupService)) {
    try {
      Variant user(UserId), database(DatabaseName);
      text = TextOf(LookupGetPhrase(LookupService, user, database, Handle()));
    } catch (...) {
      text.clear();
    }
  }
  text = TextOf(FromDatabase(Variant(text)));
  if (!text.empty() && Control) Control->SetText(text);
}

std::string TfrmBaseGene::PickDate(const std::string& Text, bool Full) {
  if (!HasService(LookupService)) return {};
  const int kind = DateKindOf(*this);
  // The picker starts from Text only when it has exactly eight characters; otherwise it starts
  // from today's date as yyyymmdd.
  const std::string initial = Text.size() == 8 ? Text : FormatDateTime("yyyymmdd", Date());
  std::string answer;
  try {
    answer = TextOf(LookupShowInputDay(LookupService, kind > 3, initial, DatabaseName));
  } catch (...) {
    answer.clear();
  }
  if (answer.empty()) return Text;
  const TDateTime date = YmdToDate(answer);
  // Kinds above 3 set the picker's flag; the answer is then written with separator Sys002 ("/"
  // when that setting is empty), as a full date or as year and month.
  if (date == 0) return Text;  // not a date: keep what was there
  const std::string sep = DateSeparatorOf(*this);
  return Full ? FormatDateSep(kind, sep, date) : FormatYearMonthSep(kind, sep, date);
}

void TfrmBaseGene::HandleF2(uint16_t, TControl* Control) {
  if (!Control) return;
  // Focus moves first so the field being looked up is the active one; a failed focus does not stop
  // the date lookup.
  if (auto* w = dynamic_cast<TWinControl*>(Control); w && w->CanFocus()) {
    try {
      w->SetFocus();
    } catch (const EInvalidOperation&) {
      // a hidden form cannot focus; the lookup still runs
    }
  }
  // Without a date picker the text stays as typed.
  if (Control == edPrintDate && HasService(LookupService))
    edPrintDate->SetText(PickDate(edPrintDate->Text(), true));
}

// ---- lookup windows ----------------------------------------------------------

void TfrmBaseGene::ShowLookup(const std::string& Name, const std::string& Param, Variant& Result, bool Multi,
                              const std::string& Extra, const Variant& KeyValues) {
  // Result is cleared first, so no service, empty keys or a failed call all return an empty
  // Result.
  Result.Clear();
  if (!HasService(LookupService) || IsEmptyOrNull(KeyValues)) return;
  try {
    const Variant request = VarArrayOf({
        Variant(Name),               // 0 lookup name
        Variant(Param),              // 1 lookup parameter
        ToDatabase(KeyValues),       // 2 key values
        Variant(Multi),              // 3 several rows
        ToDatabase(Variant(Extra)),  // 4 extra text
        Variant(CompanyId),          // 5
        Variant(DatabaseName),       // 6
        Variant(int(Handle())),      // 7 the form's window
        Variant(1),                  // 8
        Variant(false),              // 9
        Variant(ProductId),          // 10
        Variant(""),                 // 11
        Variant(""),                 // 12
        Variant(""),                 // 13
        Variant(BaseLimits),         // 14
        Variant(RightsFlag8),        // 15
        Variant(RightsFlag7),        // 16
        HostObject,                  // 17
        Variant(UserId),             // 18
    });
    Result = FromDatabase(LookupF2GetData(LookupService, request));
  } catch (...) {
    Result.Clear();
  }
}

void TfrmBaseGene::LookupForPanel(TControl* Control, const std::string& Name, const std::string& Param,
                                  bool AllColumns, const std::string& Extra, const Variant& KeyValues) {
  // Only controls owned by a TSelectPanel are filled; for any other control an error box uses the
  // text under key sBBM.
  auto* panel = Control ? dynamic_cast<TSelectPanel*>(Control->Owner()) : nullptr;
  if (!panel) {
    std::string text;
    GetLangText("TfrmBaseGene", "sBBM", text, false,
                "同学, 你吗帮帮忙, 这个 Procedure 是专门给TSelectPanel元件用的!");
    MessageBox(text, mtError, DlgBtn(mbOK));
    return;  // nothing of a panel to fill
  }
  Variant result;
  // The list takes several rows. With a discard text each row becomes one joined string, for
  // example items "A01", "Pen", "pcs" joined with "," give "A01,Pen,pcs". Without one, rows that
  // are not lists are skipped.
  if (Control == panel->lvList) {
    ShowLookup(Name, Param, result, true, Extra, KeyValues);
    if (!IsList(result)) return;
    for (int i = result.LowBound(); i <= result.HighBound(); ++i) {
      const Variant& row = result[i];
      if (panel->UseDiscard())
        panel->AddRow({JoinItems(RowItems(row, AllColumns), panel->Discard())});
      else if (IsList(row))
        panel->AddRow(RowItems(row, AllColumns));
    }
  } else if (Control == panel->edBegin || Control == panel->edFinal) {
    ShowLookup(Name, Param, result, false, Extra, KeyValues);
    if (IsEmptyOrNull(result)) return;
    // The chosen row: the first of a list of rows, else the answer itself.
    Variant row = result;
    // A single-row lookup may come back as a list of rows or as one row; only the first row is
    // used.
    if (IsList(result) && result.HighBound() >= result.LowBound() && IsList(result[result.LowBound()]))
      row = result[result.LowBound()];
    std::string text;
    if (panel->UseDiscard())
      text = JoinItems(RowItems(row, AllColumns), panel->Discard());
    else
      text =
          IsList(row) ? (row.HighBound() >= row.LowBound() ? TextOf(row[row.LowBound()]) : "") : TextOf(row);
    Control->SetText(text);
  }
}

// ---- rights ------------------------------------------------------------------

void TfrmBaseGene::ApplyRights(const Variant& Record) {
  // Elements count from the record's lower bound; a missing element, or a record that is not a
  // list, reads as empty.
  auto element = [&](int i) -> Variant {
    if (!IsList(Record)) return {};
    const int at = Record.LowBound() + i;
    return at <= Record.HighBound() ? Record[at] : Variant();
  };
  const std::string fields = TextOf(element(1));
  RightsField1 = GetField(fields, ",", 1);
  RightsField2 = GetField(fields, ",", 2) == "Y";
  RightsField3 = GetField(fields, ",", 3) == "Y";
  RightsField4 = GetField(fields, ",", 4);
  RightsField5 = GetField(fields, ",", 5);
  RightsField6 = GetField(fields, ",", 6);
  // Characters 7 and 8 of field 4 set the two flags unless they are 'N'; a shorter field sets both
  // to false. For example, "YYYYYYNY" gives Flag7 false and Flag8 true.
  RightsFlag7 = RightsField4.size() >= 7 && RightsField4[6] != 'N';
  RightsFlag8 = RightsField4.size() >= 8 && RightsField4[7] != 'N';
  RightsTextA = TextOf(element(2));
  RightsTextB = TextOf(element(3));
  try {
    BaseLimits = WideToAnsi(PackList(TextOf(element(4)), element(5)));
  } catch (...) {
    BaseLimits.clear();  // no usable limits array
  }
  AfterApplyRights();
}

// Runs after every ApplyRights call; here it does nothing.
void TfrmBaseGene::AfterApplyRights() {}

// ---- the program's server-side library ---------------------------------------

namespace {

// Asks the host for the file's entry and lets the new-file check bring the
// local copy up to date; false when the file may not be used.
bool CheckNewFile(TfrmBaseGene& form, const std::string& library) {
  std::string entry;
  try {
    // The host's file list is keyed by the lower-case file name. The error text of the update is
    // not used; only the yes-or-no answer counts.
    entry = TextOf(HostGetFileList(form.HostObject, Lower(ExtractFileName(library))));
  } catch (...) {
    entry.clear();
  }
  std::string error;
  return UpdateFromFileList(entry, library, true, error);
}

}  // namespace

bool TfrmBaseGene::RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3,
                                    const Variant& P4, const Variant& P5, const Variant& P6,
                                    const Variant& P7, const Variant&, const Variant& P9, const Variant& P10,
                                    const Variant& P11) {
  // ProcessMessages may handle a pending close and free the form, so the weak reference is checked
  // before any member is used.
  TWeakRef<TfrmBaseGene> self(this);
  Application().ProcessMessages();
  if (!self) return false;  // a pending close freed the form
  std::vector<std::string> folders;
  {
    TQuorvaneIniS ini;
    ini.GetWorkDLLPaths(folders);
  }
  // The library extension of this platform in place of ".DLL".
  const std::string fileName = TextOf(P2) + "S.so";
  std::string library;
  std::string packageFolder;
  bool havePackageFolder = false;
  // The first folder whose copy exists and passes the check wins. The first "S_PKG" folder is
  // remembered only among the folders scanned before that.
  for (const std::string& folder : folders) {
    if (!havePackageFolder && Upper(folder).find("S_PKG") != std::string::npos) {
      packageFolder = folder;
      havePackageFolder = true;
    }
    const std::string candidate = folder + fileName;
    if (FileExists(candidate) && CheckNewFile(*this, candidate)) {
      library = candidate;
      break;
    }
  }
  if (library.empty()) {
    if (folders.empty()) return false;
    // No usable copy was found: the package folder, or else the first folder, is checked so the
    // host can bring in the file there; an empty folder list gives false.
    library = (havePackageFolder ? packageFolder : folders.front()) + fileName;
    if (!CheckNewFile(*this, library)) return false;
  }

  HMODULE module = LoadLibrary(library);
  if (!module) return false;
  auto getController = reinterpret_cast<TGetSvrController>(GetProcAddress(module, kGetSvrControllerName));
  if (!getController) {
    FreeLibrary(module);
    return false;
  }

  TSvrController* controller = nullptr;
  const bool result = LoggingErrors([&] {
    controller = getController();
    if (!controller) throw std::runtime_error("GetSvrController returned no controller");
    Variant params;
    const std::string kind = Upper(TextOf(P7));
    // Kind "B" sends seven values in its own order. Every other kind sends twelve values, ending
    // with the run flag and the code page. P8 is never read.
    if (kind != "B") {
      params =
          VarArrayOf({Variant(TextOf(P1)), Variant(TextOf(P11)), Variant(TextOf(P10)), Variant(TextOf(P9)),
                      Variant(TextOf(P6)), P5, Variant(P4.AsInt()), Variant(kind), Variant(TextOf(P3)),
                      Variant(ProductId), Variant(RunFormFlag), Variant(GetUICodePage())});
    } else {
      params = VarArrayOf({Variant(TextOf(P1)), Variant(TextOf(P10)), Variant(TextOf(P9)), P5,
                           Variant(TextOf(P6)), Variant(TextOf(P3)), Variant(ProductId)});
    }
    controller->Run(params);
    return true;
  });
  if (controller) {
    std::string error;
    try {
      error = TextOf(Variant(controller->GetErrorText()));
    } catch (...) {
      error.clear();
    }
    // An empty text clears the logs, but not over the error of a failed run.
    if (result || !TrimText(error).empty()) LogError(error);
    delete controller;
  }
  // The original kept the library loaded on one old Windows release (4.90,
  // build 73010104); no such system exists here, so it is always unloaded.
  FreeLibrary(module);
  // The controller is deleted before the library that holds its code is unloaded. Messages are
  // then handled again before the result returns.
  Application().ProcessMessages();
  return result;
}

}  // namespace qz
