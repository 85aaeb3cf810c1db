#include "forms/basegene.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "platform/net/objectbroker.h"
#include "platform/net/socketconnection.h"
#include "platform/ui/rtti.h"
#include "plugin/hostcontract.h"

namespace qz {

namespace {

// Values of a program build run on its own (no shell to give them).
const char kTestUserId[] = "ADMIN";
const char kTestCompanyId[] = "DEMO";
const char kTestDatabase[] = "DEMO";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Element i of a one-dimensional array counted from its lower bound.
const Variant& Element(const Variant& a, int i) {
  return a[a.LowBound() + i];
}
int ElementCount(const Variant& a) {
  return a.IsArray() && a.DimCount() == 1 ? a.HighBound() - a.LowBound() + 1 : 0;
}

}  // namespace

static void RegisterBaseGeneProps(TClassInfo& ci) {
  TClassBuilder<TfrmBaseGene>(ci)
      .Bool("WantLog", &TfrmBaseGene::WantLog, &TfrmBaseGene::SetWantLog)
      .Method<TNotifyEvent, &TfrmBaseGene::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TfrmBaseGene::FormShow>("FormShow")
      .Method<TCloseEvent, &TfrmBaseGene::FormClose>("FormClose")
      .Method<TNotifyEvent, &TfrmBaseGene::FormDestroy>("FormDestroy")
      .Method<TNotifyEvent, &TfrmBaseGene::btnOkClick>("btnOkClick")
      .Method<TNotifyEvent, &TfrmBaseGene::btnCancelClick>("btnCancelClick")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmBaseGene, TQZForm, RegisterBaseGeneProps)

TfrmBaseGene::TfrmBaseGene(TComponent* owner) : TQZForm(owner) {
  SetBounds(Left(), Top(), 509, 355);
  TQZForm::SetCaption("frmBaseGene");
  SetBorderIcons(biMaximize);
  // LATER: the layout (pgOption with its two pages, the print date, the
  // bottom strip with btnOk and btnCancel, the scheme panel, MainMidas).
  OnCreate = TNotifyEvent::Bind<&TfrmBaseGene::FormCreate>(this);
  OnShow = TNotifyEvent::Bind<&TfrmBaseGene::FormShow>(this);
  OnClose = TCloseEvent::Bind<&TfrmBaseGene::FormClose>(this);
  OnDestroy = TNotifyEvent::Bind<&TfrmBaseGene::FormDestroy>(this);
}

TfrmBaseGene::~TfrmBaseGene() = default;

void TfrmBaseGene::AfterConstruction() {
  for (TComponent* c : ComponentList())
    if (c->InheritsFrom("TF2Button")) SetOrdPropByName(c, "Flat", 1);
  TQZForm::AfterConstruction();
}

// ---- identity ----------------------------------------------------------------

bool TfrmBaseGene::IsLibraryPath(const std::string& path) {
  // The library extension of this platform, ".so", in place of ".Dll".
  const std::string ext = ExtractFileExt(ExtractFileName(path));
  return SameText(ext, ".so");
}

std::string TfrmBaseGene::ProgramIdFromFileName(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  const int n = int(name.size()) - int(ext.size()) - (IsLibraryPath(path) ? 1 : 2);
  return name.substr(0, size_t(std::max(n, 6)));
}

bool TfrmBaseGene::IsLibrary() const {
  return IsLibraryPath(modulePath_);
}

std::string TfrmBaseGene::ProgramIdFromPath() const {
  return ProgramIdFromFileName(modulePath_);
}

void TfrmBaseGene::SetModulePath(const std::string& Path) {
  modulePath_ = Path;
  // A program build runs itself; it stops at "E;000038" (three values only).
  if (!IsLibrary()) Run(VarArrayOf({Variant(kTestUserId), Variant(kTestCompanyId), Variant(kTestDatabase)}));
}

void TfrmBaseGene::SetOptionCount(int N) {
  OptionCount = OptionCount <= ReservedOptions ? N + ReservedOptions : N;
}

void TfrmBaseGene::SetCaption(const std::string& Text) {
  std::string text = Text;
  if (!IsLibrary()) {
    std::string exeVer;
    GetLangText("TfrmBaseGene", "sExeVer", exeVer, false, "[您现在运行的是Exe版本!]");
    text += exeVer;
  }
  CaptionBase = text;
  TQZForm::SetCaption(text + "[" + CaptionTag + "]");
}

// ---- creation, showing, closing ----------------------------------------------

void TfrmBaseGene::FormCreate(TObject* Sender) {
  TQZForm::FormCreate(Sender);
  // A Big5 system takes the locale's date separator; the platform has one
  // date separator, "/", so there is nothing to switch.
  Application().SetHintHidePause(500000);
  VersionText = "870401-0.00.00";
  CompanyId.clear();
  ProgramId.clear();
  ProgramName.clear();
  RequiredFields.clear();
  DateFields.clear();
  YearMonthFields.clear();
  // LATER: OnDateFieldEnter, OnDateFieldExit, OnRequiredExit (condition walking).
  ValidationFailed = false;
  SystemPageReady = false;
  LastFocused = this;
  ChangingPage = false;
  ShowRequestNumber = true;
  LocalizeDataSets();
  // LATER: the condition-date rule list (schemes).
  for (TComponent* c : ComponentList())
    if (HasProperty(c, "ImeName")) SetStrPropByName(c, "ImeName", "");
}

void TfrmBaseGene::FormShow(TObject* Sender) {
  TQZForm::FormShow(Sender);
  std::string caption = CaptionBase;
  if (ProductId == 5) {
    std::string publicVer;
    GetLangText("TfrmBaseGene", "sPublicVer", publicVer, false, "-普及版");
    caption += publicVer;
  }
  TQZForm::SetCaption(caption + "[" + CaptionTag + "]");
  // LATER: first page of pgOption and pgOptionChange.
  ConvertForm();
  // LATER: the scheme list columns and RefreshConditionList.
}

void TfrmBaseGene::FormClose(TObject*, TCloseAction& Action) {
  Action = caFree;
}

void TfrmBaseGene::FormDestroy(TObject*) {
  LookupService.Clear();
  CounterService.Clear();
  ValidatorService.Clear();
  // LATER: disconnect MainMidas unless the server came through COM.
  ServerObject.Clear();
  HostObject.Clear();
}

void TfrmBaseGene::btnOkClick(TObject*) {}  // descendants submit

void TfrmBaseGene::btnCancelClick(TObject*) {
  Close();
}

// ---- run ---------------------------------------------------------------------

bool TfrmBaseGene::Run(const Variant& Params) {
  if (!CompanyId.empty()) return false;  // a form runs once
  bool result = true;
  try {
    // LATER: the working lists of condition walking and schemes.
    LookupService.Clear();
    ValidatorService.Clear();
    CounterService.Clear();
    ReservedOptions = 1;
    CodeLog.clear();
    TextLog.clear();
    // LATER: empty edPrintDate.
    HostData = Variant::Null();
    HostValuesByName = true;
    AutoSubmit = false;

    const int count = ElementCount(Params);
    HostWindow = count > 3 ? Element(Params, 3).AsInt() : 0;
    if (count < 5) {
      ShowMessageCode("E;000038");
      Application().PostMessage(this, WM_CLOSE);
    } else {
      HostExtra = Element(Params, 4);
    }
    Hide();
    try {
      if (count > 0) UserId = Element(Params, 0).AsString();
      if (count > 1) CompanyId = Element(Params, 1).AsString();
      if (count > 2) DatabaseName = Element(Params, 2).AsString();
    } catch (...) {
      // Values that are no texts are left as read so far.
    }
    InitServices();
    if (!OpenServerSession()) result = false;
  } catch (const std::exception& e) {
    LogError(e.what());
    result = false;
  } catch (...) {
    LogError("Unknown error");
    result = false;
  }
  return result;
}

bool TfrmBaseGene::OpenServerSession() {
  // LATER: SetupConnection(MainMidas, ObjBroker), ConfigureConnection,
  // Connect, and "E;000006" with a posted close when that fails. Until the
  // server session is built the form runs without a server object, so the
  // shell can show and drive it; nothing here claims a connection.
  return true;
}

void TfrmBaseGene::InitServices() {
  // LATER: the colour memory of condition walking.
  // LATER: CreateHostServices (counter and validator, system settings, caption tag).
  try {
    VersionType = HostVersionType(HostObject);
  } catch (...) {
    VersionType = 0;  // guarded like every call to the shell
  }
  try {
    ProductId = HostProductID(HostObject);
  } catch (...) {
    ProductId = 3;
  }
  InitProgramSettings();
  // LATER: CreateLookupService.
}

void TfrmBaseGene::InitProgramSettings() {
  DateFields = "edPrintDate";
  ProgramKind = "R";
  EnvironmentCount = 9;
  ServiceFlags = 0;
  ProgramId = Upper(ProgramIdFromPath());
  ServerClassName = ProgramId + "S.Class1";
  ReadProgramMaster();
  CaptionBase = ProgramName;
  SetOptionCount(0);
}

void TfrmBaseGene::ReadProgramMaster() {
  try {
    Variant table("ADMMB"), code("01"), database(DatabaseName), keys = VarArrayOf({Variant(ProgramId)});
    Variant record;
    if (!ValidatorCheckValue(ValidatorService, table, code, database, keys, record)) {
      ProgramName.clear();
      return;
    }
    const int fields = ElementCount(record);
    ProgramName = fields > 0 ? Element(record, 0).AsString() : std::string();
    SetWantLog(fields > 4 && Element(record, 4).AsString() == "Y");
    if (fields >= 8 && GetUICodePage() == "437") ProgramName = Element(record, 7).AsString();
  } catch (...) {
    // No validator yet, or the check failed outright.
    ProgramName = ProgramId;
    SetWantLog(false);
  }
}

// ---- slots filled by later work ----------------------------------------------

bool TfrmBaseGene::BuildRequestParams(Variant&) {
  return false;
}
void TfrmBaseGene::SetRequiredFields(const std::string& Spec) {
  RequiredFields = Spec;
}
void TfrmBaseGene::LocalizeDataSets() {
  // LATER: display labels and get/set-text handlers of the client data sets.
}
void TfrmBaseGene::ReservedHook() {}
bool TfrmBaseGene::GetOptionValues(Variant&, int) {
  return false;
}
void TfrmBaseGene::ResetOutputOptions() {}
bool TfrmBaseGene::GetEnvironment(Variant&, int) {
  return false;
}
bool TfrmBaseGene::GetOptionCaptions(Variant&, int) {
  return false;
}
void TfrmBaseGene::ConfigureConnection(TComponent*) {}
bool TfrmBaseGene::SaveCondition(const std::string&, const std::string&, bool) {
  return false;
}
bool TfrmBaseGene::LoadCondition(const std::string&, const std::string&) {
  return false;
}
bool TfrmBaseGene::RefreshConditionList() {
  return false;
}
bool TfrmBaseGene::AfterLoadCondition() {
  return true;
}
void TfrmBaseGene::BeforeSetConditionValue(TComponent*, const std::string&) {}
void TfrmBaseGene::AfterSetConditionValue(TComponent*, const std::string&) {}

}  // namespace qz
