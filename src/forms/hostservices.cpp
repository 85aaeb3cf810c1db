#include "forms/hostservices.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "contracts/hostcontract.h"
#include "contracts/svrcontract.h"
#include "controls/selectpnl.h"
#include "forms/basegene.h"
#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "platform/ui/application.h"
#include "platform/ui/classinfo.h"
#include "services/libstrs.h"
#include "services/quorvaneini.h"
#include "services/qzdownload.h"

namespace qz {

namespace {

bool HasService(const Variant& v) {
  return !IsEmptyOrNull(v);
}

// Text of a value from outside; anything that is no text reads as empty.
std::string TextOf(const Variant& v) {
  try {
    return IsEmptyOrNull(v) ? std::string() : v.AsString();
  } catch (const EVariantError&) {
    return {};
  }
}

bool IsList(const Variant& v) {
  return v.IsArray() && v.DimCount() == 1;
}

// The items of a looked-up row from its lower bound, up to index 3 unless
// every column is wanted.
std::vector<std::string> RowItems(const Variant& row, bool allColumns) {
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

}  // namespace

THostServices::THostServices(TfrmBaseGene& form) : form_(form) {}

bool THostServices::HasLookup() const {
  return HasService(lookup_);
}

void THostServices::Clear() {
  settings_.clear();
  lookup_.Clear();
  validator_.Clear();
  counter_.Clear();
}

// ---- the host's services -----------------------------------------------------

void THostServices::Create() {
  if (!form_.IsLibrary()) {
    // A program build has no shell to hand over a host object.
    form_.RunParams().HostObject =
        HostCall([] { return CreateOleObject("PavorinWorkCenter.Manager"); }).value_or(Variant());
  }
  // The counter service counts only with its settings: when they cannot be
  // loaded it stays unassigned, and nothing asks it again.
  const bool counted = HostCall([&] {
    counter_ = HostCounterService(form_.RunParams().HostObject);
    LoadSettings();
    form_.Program().CaptionTag = Setting("KRN002");
  });
  if (!counted) counter_.Clear();
  validator_ =
      HostCall([&] { return HostValidatorService(form_.RunParams().HostObject); }).value_or(Variant());
}

void THostServices::CreateLookup() {
  if (!(form_.ServiceFlags() & 4)) return;
  lookup_ = HostCall([&] { return HostLookupService(form_.RunParams().HostObject); }).value_or(Variant());
}

// ---- system settings ---------------------------------------------------------

void THostServices::LoadSettings() {
  if (!HasService(counter_)) return;
  Variant company(form_.RunParams().CompanyId);
  const Variant info = CounterGetSysInfo(counter_, company);
  TSettings read;
  if (info.IsArray() && info.DimCount() == 2 && info.HighBound(1) > info.LowBound(1)) {
    const int names = info.LowBound(1);
    for (int j = info.LowBound(2); j <= info.HighBound(2); ++j)
      read.emplace_back(TextOf(info.At(names, j)), TextOf(info.At(names + 1, j)));
  }
  settings_ = std::move(read);
}

std::string THostServices::Setting(const std::string& Name) {
  if (Name.empty()) {
    HostCall([&] { LoadSettings(); });
    return {};
  }
  std::string result;
  for (const auto& [name, value] : settings_) {
    if (SameText(name, Name)) {
      result = value;
      break;
    }
  }
  if (result.empty()) {
    static const char* const kLocal[] = {"商品分类方式一", "商品分类方式二", "商品分类方式三",
                                         "商品分类方式四"};
    static const char* const kEnglish[] = {"Inv.Cate.1", "Inv.Cate.2", "Inv.Cate.3", "Inv.Cate.4"};
    static const char* const kNames[] = {"SYS007", "SYS008", "SYS009", "SYS010"};
    for (int i = 0; i < 4; ++i)
      if (SameText(Name, kNames[i])) result = form_.GetUICodePage() == "437" ? kEnglish[i] : kLocal[i];
  }
  return TextOf(form_.FromDatabase(Variant(result)));
}

// ---- counter, validator, lookup ------------------------------------------------

Variant THostServices::CounterValue(const std::string& Name, const Variant& KeyValues) {
  if (!HasService(counter_)) return {};
  return HostCall([&] {
           Variant keys = KeyValues;
           return form_.FromDatabase(CounterGetCounter(counter_, UpperAscii(Name), keys,
                                                       form_.RunParams().CompanyId,
                                                       form_.RunParams().DatabaseName));
         })
      .value_or(Variant());
}

bool THostServices::Check(const std::string& Table, const std::string& Check, bool Query, Variant& Result,
                          const Variant& KeyValues) {
  Variant keys = form_.ToDatabase(KeyValues);
  if (!HasService(validator_)) return false;
  // A validator that refuses these two settings still checks.
  HostCall([&] { ValidatorSetProductID(validator_, form_.Program().ProductId); });
  HostCall([&] { ValidatorSetBaseLimited(validator_, rights_.BaseLimits); });
  return HostCall([&] {
           Variant table(Table), check(Check), database(form_.RunParams().DatabaseName);
           const bool ok = Query ? ValidatorQueryData(validator_, table, check, database, keys, Result)
                                 : ValidatorCheckValue(validator_, table, check, database, keys, Result);
           Result = form_.FromDatabase(Result);
           return ok;
         })
      .value_or(false);
}

std::string THostServices::Phrase() {
  std::string text;
  if (HasService(lookup_)) {
    text = HostCall([&] {
             Variant user(form_.RunParams().UserId), database(form_.RunParams().DatabaseName);
             return TextOf(LookupGetPhrase(lookup_, user, database, form_.Handle()));
           }).value_or(std::string());
  }
  return TextOf(form_.FromDatabase(Variant(text)));
}

std::string THostServices::PickDate(const std::string& Text, bool Full) {
  if (!HasService(lookup_)) return {};
  const int kind = form_.Walker().DateFormatKind();
  const std::string initial = Text.size() == 8 ? Text : FormatDateTime("yyyymmdd", Date());
  const std::string answer =
      HostCall([&] {
        return TextOf(LookupShowInputDay(lookup_, kind > 3, initial, form_.RunParams().DatabaseName));
      }).value_or(std::string());
  if (answer.empty()) return Text;
  const TDateTime date = YmdToDate(answer);
  if (date == 0) return Text;  // not a date: keep what was there
  const std::string sep = form_.Walker().DateSeparator();
  return Full ? FormatDateSep(kind, sep, date) : FormatYearMonthSep(kind, sep, date);
}

Variant THostServices::ShowLookup(const std::string& Name, const std::string& Param, bool Multi,
                                  const std::string& Extra, const Variant& KeyValues) {
  if (!HasService(lookup_) || IsEmptyOrNull(KeyValues)) return {};
  return HostCall([&] {
           const Variant request = VarArrayOf({
               Variant(Name),                            // 0 lookup name
               Variant(Param),                           // 1 lookup parameter
               form_.ToDatabase(KeyValues),              // 2 key values
               Variant(Multi),                           // 3 several rows
               form_.ToDatabase(Variant(Extra)),         // 4 extra text
               Variant(form_.RunParams().CompanyId),     // 5
               Variant(form_.RunParams().DatabaseName),  // 6
               Variant(int(form_.Handle())),             // 7 the form's window
               Variant(1),                               // 8
               Variant(false),                           // 9
               Variant(form_.Program().ProductId),       // 10
               Variant(""),                              // 11
               Variant(""),                              // 12
               Variant(""),                              // 13
               Variant(rights_.BaseLimits),              // 14
               Variant(rights_.Flag8),                   // 15
               Variant(rights_.Flag7),                   // 16
               form_.RunParams().HostObject,             // 17
               Variant(form_.RunParams().UserId),        // 18
           });
           return form_.FromDatabase(LookupF2GetData(lookup_, request));
         })
      .value_or(Variant());
}

void THostServices::LookupForPanel(TControl* Control, const std::string& Name, const std::string& Param,
                                   bool AllColumns, const std::string& Extra, const Variant& KeyValues) {
  auto* panel = Control ? dynamic_cast<TSelectPanel*>(Control->Owner()) : nullptr;
  if (!panel) {
    std::string text;
    form_.GetLangText("TfrmBaseGene", "sBBM", text, false,
                      "同学, 你吗帮帮忙, 这个 Procedure 是专门给TSelectPanel元件用的!");
    form_.Messages().MessageBox(text, mtError, DlgBtn(mbOK));
    return;  // nothing of a panel to fill
  }
  Variant result;
  if (Control == panel->lvList) {
    form_.ShowLookup(Name, Param, result, true, Extra, KeyValues);
    if (!IsList(result)) return;
    for (int i = result.LowBound(); i <= result.HighBound(); ++i) {
      const Variant& row = result[i];
      if (panel->UseDiscard())
        panel->AddRow({JoinItems(RowItems(row, AllColumns), panel->Discard())});
      else if (IsList(row))
        panel->AddRow(RowItems(row, AllColumns));
    }
  } else if (Control == panel->edBegin || Control == panel->edFinal) {
    form_.ShowLookup(Name, Param, result, false, Extra, KeyValues);
    if (IsEmptyOrNull(result)) return;
    // The chosen row: the first of a list of rows, else the answer itself.
    Variant row = result;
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

std::string THostServices::FileListEntry(const std::string& LibraryFileLower) {
  return HostCall([&] { return TextOf(HostGetFileList(form_.RunParams().HostObject, LibraryFileLower)); })
      .value_or(std::string());
}

// ---- rights ------------------------------------------------------------------

void THostServices::StoreRights(const Variant& Record) {
  const bool list = Record.IsArray() && Record.DimCount() == 1;
  auto element = [&](int i) -> Variant {
    if (!list) return {};
    const int at = Record.LowBound() + i;
    return at <= Record.HighBound() ? Record[at] : Variant();
  };
  TRights r;
  const std::string fields = TextOf(element(1));
  r.Field1 = GetField(fields, ",", 1);
  r.Field2 = GetField(fields, ",", 2) == "Y";
  r.Field3 = GetField(fields, ",", 3) == "Y";
  r.Field4 = GetField(fields, ",", 4);
  r.Field5 = GetField(fields, ",", 5);
  r.Field6 = GetField(fields, ",", 6);
  r.Flag7 = r.Field4.size() >= 7 && r.Field4[6] != 'N';
  r.Flag8 = r.Field4.size() >= 8 && r.Field4[7] != 'N';
  r.TextA = TextOf(element(2));
  r.TextB = TextOf(element(3));
  try {
    r.BaseLimits = WideToAnsi(PackList(TextOf(element(4)), element(5)));
  } catch (const EVariantError&) {
    // no usable limits array: no limits
  } catch (const std::out_of_range&) {
    // a count beyond the array: no limits
  }
  rights_ = std::move(r);
}

// ---- the program's server-side library ---------------------------------------

namespace {

// Asks the host for the file's entry and lets the new-file check bring the
// local copy up to date; false when the file may not be used (`error` then
// says why, when the check said).
bool CheckNewFile(THostServices& services, const std::string& library, std::string& error) {
  const std::string entry = services.FileListEntry(LowerAscii(ExtractFileName(library)));
  return UpdateFromFileList(entry, library, true, error);
}

// The library is a program of its own whose texts are UTF-8: they are read
// into the process code page (a text that is no UTF-8 is taken as it is).
std::string LibraryText(const std::string& bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return bytes;
  const std::u16string wide = Utf8ToWide(bytes);
  if (WideToUtf8(wide) != bytes) return bytes;
  return WideToAnsi(wide);
}

std::string JoinFolders(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& f : folders) out += (out.empty() ? "" : ", ") + f;
  return out;
}

// Why the library cannot be run, in the form's logs (the failure dialog
// shows it as the reason): the text under Key of TfrmBaseGene (Default when
// none) followed by Detail.
void LogLibraryFailure(TfrmBaseGene& form, const char* Key, const char* Default, const std::string& Detail) {
  std::string text;
  form.GetLangText("TfrmBaseGene", Key, text, false, Default);
  form.Messages().LogError(text + Detail);
}

// The library file in the server-library folders: the first folder holding
// it (once the new-file check passed), else the package folder's (or the
// first folder's) copy that the check brings up to date. Empty, with the
// reason logged, when there is none.
std::string LocateServerLibrary(THostServices& Services, TfrmBaseGene& Form, const std::string& FileName) {
  std::vector<std::string> folders;
  {
    TQuorvaneIniS ini;
    ini.GetWorkDLLPaths(folders);
  }
  std::string packageFolder;
  bool havePackageFolder = false;
  std::string checkError;
  for (const std::string& folder : folders) {
    if (!havePackageFolder && UpperAscii(folder).find("S_PKG") != std::string::npos) {
      packageFolder = folder;
      havePackageFolder = true;
    }
    std::string candidate = folder + FileName;
    if (FileExists(candidate) && CheckNewFile(Services, candidate, checkError)) return candidate;
  }
  if (folders.empty()) {
    LogLibraryFailure(Form, "sNoLibraryFolder",
                      "没有设置服务器端程序库的文件夹 (QuorvaneS.ini [WorkDLLPath]): ", FileName);
    return "";
  }
  std::string library = (havePackageFolder ? packageFolder : folders.front()) + FileName;
  if (CheckNewFile(Services, library, checkError) && FileExists(library)) return library;
  if (FileExists(library))
    LogLibraryFailure(Form, "sLibraryRefused", "服务器端程序库未通过新文件检查: ",
                      library + (checkError.empty() ? "" : " (" + LibraryText(checkError) + ")"));
  else
    LogLibraryFailure(Form, "sLibraryNotFound", "找不到服务器端程序库 ",
                      FileName + ", 查找位置: " + JoinFolders(folders));
  return "";
}

// The run array the library's controller takes: a batch run ("B") has its
// own short form.
Variant ServerRunParams(TfrmBaseGene& Form, const Variant& P1, const Variant& P3, const Variant& P4,
                        const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P9,
                        const Variant& P10, const Variant& P11) {
  const std::string kind = UpperAscii(TextOf(P7));
  if (kind == "B")
    return VarArrayOf({Variant(TextOf(P1)), Variant(TextOf(P10)), P9.IsArray() ? P9 : Variant(TextOf(P9)), P5,
                       Variant(TextOf(P6)), Variant(TextOf(P3)), Variant(Form.Program().ProductId)});
  return VarArrayOf({Variant(TextOf(P1)), Variant(TextOf(P11)), Variant(TextOf(P10)),
                     // The report's option values travel as their array; a
                     // company id given as text (not a number here) as that text.
                     P9.IsArray() ? P9 : Variant(TextOf(P9)), Variant(TextOf(P6)), P5,
                     P4.IsText() ? Variant(TextOf(P4)) : Variant(P4.AsInt()), Variant(kind),
                     Variant(TextOf(P3)), Variant(Form.Program().ProductId),
                     Variant(Form.Request().RunFormFlag), Variant(Form.GetUICodePage())});
}

// The pages of a long report as the library writes them, for a library
// that tells them; the action's answer may stop the report. Unhooked when
// it goes.
class TReportPagesHook {
 public:
  TReportPagesHook(HMODULE Module, TfrmBaseGene& Form)
      : form_(&Form),
        cancel_(reinterpret_cast<void (*)()>(GetProcAddress(Module, "CancelReport"))),
        setPages_(reinterpret_cast<TSetPagesProc>(GetProcAddress(Module, "SetPageProgressProc"))) {
    if (setPages_ && Form.OnReportPages)
      setPages_(&TReportPagesHook::Pages, this);
    else
      setPages_ = nullptr;
  }
  ~TReportPagesHook() {
    if (setPages_) setPages_(nullptr, nullptr);
  }
  TReportPagesHook(const TReportPagesHook&) = delete;
  TReportPagesHook& operator=(const TReportPagesHook&) = delete;

 private:
  using TPagesProc = void (*)(void* ctx, int written, int count);
  using TSetPagesProc = void (*)(TPagesProc proc, void* ctx);
  static void Pages(void* ctx, int written, int count) {
    auto* h = static_cast<TReportPagesHook*>(ctx);
    const bool goOn = !h->form_ || !h->form_->OnReportPages || h->form_->OnReportPages(written, count);
    if (!goOn && h->cancel_) h->cancel_();
  }
  TWeakRef<TfrmBaseGene> form_;
  void (*cancel_)();
  TSetPagesProc setPages_;
};

// Runs the request through the library's controller and logs the reason
// once: the error slot's words when it has any, else what the run raised.
// An empty text after a run that succeeded clears the logs.
bool RunController(TGetSvrController GetController, const Variant& Params, TfrmBaseGene& Form) {
  TSvrController* controller = nullptr;
  std::string raised;  // what the run raised, in the process code page
  bool result = false;
  try {
    controller = GetController();
    if (!controller) throw std::runtime_error("GetSvrController returned no controller");
    controller->Run(Params);
    result = true;
  } catch (const std::exception& e) {
    raised = LibraryText(e.what());
  } catch (...) {
    raised = "Unknown error";
  }
  std::string error;
  if (controller) {
    // The controller is the library's code: whatever its error text raises
    // counts as no text.
    try {
      error = TextOf(Variant(controller->GetErrorText()));
    } catch (...) {
      error.clear();
    }
    delete controller;
  }
  if (result)
    Form.Messages().LogError(error);
  else
    Form.Messages().LogError(TrimText(error).empty() ? raised : error);
  return result;
}

}  // namespace

bool THostServices::RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3,
                                     const Variant& P4, const Variant& P5, const Variant& P6,
                                     const Variant& P7, const Variant& P9, const Variant& P10,
                                     const Variant& P11) {
  TfrmBaseGene& Form = form_;
  TWeakRef<TfrmBaseGene> self(&Form);
  Application().ProcessMessages();
  if (!self) return false;  // a pending close freed the form
  // The library extension of this platform in place of ".DLL".
  const std::string library = LocateServerLibrary(*this, Form, TextOf(P2) + "S.so");
  if (library.empty()) return false;

  HMODULE module = LoadLibrary(library);
  if (!module) {
    LogLibraryFailure(Form, "sLibraryNotLoaded", "无法载入服务器端程序库 ",
                      library + ": " + LibraryText(GetLastLibraryError()));
    return false;
  }
  auto getController = reinterpret_cast<TGetSvrController>(GetProcAddress(module, kGetSvrControllerName));
  if (!getController) {
    FreeLibrary(module);
    LogLibraryFailure(Form, "sLibraryNoExport", "服务器端程序库没有导出函数 GetSvrController: ", library);
    return false;
  }
  bool result = false;
  {
    TReportPagesHook pages(module, Form);
    result = RunController(getController, ServerRunParams(Form, P1, P3, P4, P5, P6, P7, P9, P10, P11), Form);
  }
  // The original kept the library loaded on one old Windows release (4.90,
  // build 73010104); no such system exists here, so it is always unloaded.
  FreeLibrary(module);
  Application().ProcessMessages();
  return result;
}

}  // namespace qz
