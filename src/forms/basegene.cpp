/*
 * A base form for report programs, built with helper objects for messages, host services,
 * condition walking and condition schemes; the constructor creates them and the form delegates
 * most work to them. It publishes its components, log properties and handlers in the class info,
 * then loads its layout, image lists, scheme data set and server connection. Run takes the host's
 * parameter array and reads user, company and database from it. It derives the program id from the
 * module path, reads the program's record through the host validator and opens a server session.
 * FormShow then sets the caption, the first option page and the scheme list. A program build (no
 * ".so" module) calls Run from SetModulePath with test values.
 */
#include "forms/basegene.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "contracts/hostcontract.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/glyphlib.h"
#include "controls/selectpnl.h"
#include "forms/conditionschemes.h"
#include "forms/conditionwalker.h"
#include "forms/formmessages.h"
#include "forms/formtexts.h"
#include "forms/hostservices.h"
#include "platform/data/clientdataset.h"
#include "platform/net/objectbroker.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/system.h"
#include "platform/sys/textutil.h"
#include "platform/ui/application.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/toolbar.h"
#include "services/libstrs.h"
#include "services/quorvaneini.h"

namespace qz {

namespace {

// Values of a program build run on its own (no shell to give them).
const char kTestUserId[] = "ADMIN";
const char kTestCompanyId[] = "DEMO";
const char kTestDatabase[] = "DEMO";

// Element i of a one-dimensional array counted from its lower bound.
const Variant& Element(const Variant& a, int i) {
  // Index i counts from the array's lower bound: for bounds 1 to 5, Element(a, 0) is a[1].
  return a[a.LowBound() + i];
}
int ElementCount(const Variant& a) {
  // Anything that is not a one-dimensional array counts as empty, so callers can test counts
  // instead of types.
  return a.IsArray() && a.DimCount() == 1 ? a.HighBound() - a.LowBound() + 1 : 0;
}

// Pictures of the glyph library behind the scheme panel's images: the
// scheme of a list item (image 0), then the tool bar's save, open, delete
// and view buttons (images 1 to 4).
constexpr int kSchemeGlyphs[] = {23, 20, 21, 47, 22};

// Adds the first image of a glyph-library picture to `list`, centred on
// an image of the list's size; an empty image when the library has none.
void AddGlyphImage(TImageList& list, int number) {
  constexpr int32_t kBack = 0xFF00FF;  // the library's transparent magenta
  const int w = list.Width(), h = list.Height();
  // The buffer starts filled with the transparent colour, so any part the glyph does not cover, or
  // a missing glyph, stays see-through.
  std::vector<int32_t> pixels(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), kBack);
  TBitmap glyph;
  if (LoadGlyph(&glyph, number)) {
    // Whole images at a time: a pixel at a time costs more than the rest of the list.
    const int side = std::min(glyph.Width(), glyph.Height());
    // Only the top-left square of side min(width, height) is copied, centred. A 24x20 glyph in a
    // 16x16 list gives side 20 and x0 = y0 = -2, so glyph rows and columns 2 to 17 land on 0 to 15
    // and the rest is clipped.
    const int x0 = (w - side) / 2, y0 = (h - side) / 2;
    const std::vector<int32_t> from = glyph.Pixels();
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (x0 + x >= 0 && x0 + x < w && y0 + y >= 0 && y0 + y < h)
          pixels[size_t(y0 + y) * size_t(w) + size_t(x0 + x)] =
              from[size_t(y) * size_t(glyph.Width()) + size_t(x)];
  }
  // Magenta is passed as the mask colour, so the filled and background pixels draw transparent.
  list.AddPixels(pixels, w, h, TColor(kBack));
}

}  // namespace

static void RegisterBaseGeneProps(TClassInfo& ci) {
  // Publishes the component fields with their class names, the WantLog property, the read-only
  // CodeLog and TextLog texts (no setter), and the event handlers, each under its own name.
  TClassBuilder<TfrmBaseGene>(ci)
      .Obj("pgOption", FieldGet<&TfrmBaseGene::pgOption>, FieldSet<&TfrmBaseGene::pgOption>,
           "TExtPageControl")
      .Obj("tsOption1", FieldGet<&TfrmBaseGene::tsOption1>, FieldSet<&TfrmBaseGene::tsOption1>, "TTabSheet")
      .Obj("tsOption2", FieldGet<&TfrmBaseGene::tsOption2>, FieldSet<&TfrmBaseGene::tsOption2>, "TTabSheet")
      .Obj("lblToday", FieldGet<&TfrmBaseGene::lblToday>, FieldSet<&TfrmBaseGene::lblToday>, "TDBLabel")
      .Obj("btnPrintDate", FieldGet<&TfrmBaseGene::btnPrintDate>, FieldSet<&TfrmBaseGene::btnPrintDate>,
           "TF2Button")
      .Obj("edPrintDate", FieldGet<&TfrmBaseGene::edPrintDate>, FieldSet<&TfrmBaseGene::edPrintDate>,
           "TMaskEdit")
      .Obj("Panel1", FieldGet<&TfrmBaseGene::Panel1>, FieldSet<&TfrmBaseGene::Panel1>, "TPanel")
      .Obj("btnOk", FieldGet<&TfrmBaseGene::btnOk>, FieldSet<&TfrmBaseGene::btnOk>, "TBitBtn")
      .Obj("btnCancel", FieldGet<&TfrmBaseGene::btnCancel>, FieldSet<&TfrmBaseGene::btnCancel>, "TBitBtn")
      .Obj("muOperation", FieldGet<&TfrmBaseGene::muOperation>, FieldSet<&TfrmBaseGene::muOperation>,
           "TPopupMenu")
      .Obj("N2", FieldGet<&TfrmBaseGene::N2>, FieldSet<&TfrmBaseGene::N2>, "TMenuItem")
      .Obj("N3", FieldGet<&TfrmBaseGene::N3>, FieldSet<&TfrmBaseGene::N3>, "TMenuItem")
      .Obj("mnList", FieldGet<&TfrmBaseGene::mnList>, FieldSet<&TfrmBaseGene::mnList>, "TPopupMenu")
      .Obj("N7", FieldGet<&TfrmBaseGene::N7>, FieldSet<&TfrmBaseGene::N7>, "TMenuItem")
      .Obj("N8", FieldGet<&TfrmBaseGene::N8>, FieldSet<&TfrmBaseGene::N8>, "TMenuItem")
      .Obj("N9", FieldGet<&TfrmBaseGene::N9>, FieldSet<&TfrmBaseGene::N9>, "TMenuItem")
      .Obj("N10", FieldGet<&TfrmBaseGene::N10>, FieldSet<&TfrmBaseGene::N10>, "TMenuItem")
      .Obj("pnlCondition", FieldGet<&TfrmBaseGene::pnlCondition>, FieldSet<&TfrmBaseGene::pnlCondition>,
           "TPanel")
      .Obj("lblCondition", FieldGet<&TfrmBaseGene::lblCondition>, FieldSet<&TfrmBaseGene::lblCondition>,
           "TLabel")
      .Obj("ToolBar1", FieldGet<&TfrmBaseGene::ToolBar1>, FieldSet<&TfrmBaseGene::ToolBar1>, "TToolBar")
      .Obj("btnInsert", FieldGet<&TfrmBaseGene::btnInsert>, FieldSet<&TfrmBaseGene::btnInsert>, "TToolButton")
      .Obj("btnOpen", FieldGet<&TfrmBaseGene::btnOpen>, FieldSet<&TfrmBaseGene::btnOpen>, "TToolButton")
      .Obj("btnDelete", FieldGet<&TfrmBaseGene::btnDelete>, FieldSet<&TfrmBaseGene::btnDelete>, "TToolButton")
      .Obj("ToolButton1", FieldGet<&TfrmBaseGene::ToolButton1>, FieldSet<&TfrmBaseGene::ToolButton1>,
           "TToolButton")
      .Obj("lstCondition", FieldGet<&TfrmBaseGene::lstCondition>, FieldSet<&TfrmBaseGene::lstCondition>,
           "TListView")
      .Obj("ImageList2", FieldGet<&TfrmBaseGene::ImageList2>, FieldSet<&TfrmBaseGene::ImageList2>,
           "TImageList")
      .Obj("ImageList1", FieldGet<&TfrmBaseGene::ImageList1>, FieldSet<&TfrmBaseGene::ImageList1>,
           "TImageList")
      .Obj("Splitter1", FieldGet<&TfrmBaseGene::Splitter1>, FieldSet<&TfrmBaseGene::Splitter1>, "TSplitter")
      .Bool("WantLog", &TfrmBaseGene::WantLog, &TfrmBaseGene::SetWantLog)
      .Str(
          "CodeLog", [](TfrmBaseGene& f) { return f.Messages().CodeLog(); }, nullptr)
      .Str(
          "TextLog", [](TfrmBaseGene& f) { return f.Messages().TextLog(); }, nullptr)
      .Method<TNotifyEvent, &TfrmBaseGene::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TfrmBaseGene::FormShow>("FormShow")
      .Method<TCloseEvent, &TfrmBaseGene::FormClose>("FormClose")
      .Method<TNotifyEvent, &TfrmBaseGene::FormDestroy>("FormDestroy")
      .Method<TNotifyEvent, &TfrmBaseGene::btnOkClick>("btnOkClick")
      .Method<TNotifyEvent, &TfrmBaseGene::btnCancelClick>("btnCancelClick")
      .Method<TKeyEvent, &TfrmBaseGene::FormKeyDown>("FormKeyDown")
      .Method<TKeyPressEvent, &TfrmBaseGene::FormKeyPress>("FormKeyPress")
      .Method<TNotifyEvent, &TfrmBaseGene::FormResize>("FormResize")
      .Method<TNotifyEvent, &TfrmBaseGene::pgOptionChange>("pgOptionChange")
      .Method<TTabChangingEvent, &TfrmBaseGene::pgOptionChanging>("pgOptionChanging")
      .Method<TNotifyEvent, &TfrmBaseGene::tsOption2Show>("tsOption2Show")
      .Method<TNotifyEvent, &TfrmBaseGene::btnOpenClick>("btnOpenClick")
      .Method<TNotifyEvent, &TfrmBaseGene::btnDeleteClick>("btnDeleteClick")
      .Method<TNotifyEvent, &TfrmBaseGene::ViewIconExecute>("ViewIconExecute")
      .Method<TNotifyEvent, &TfrmBaseGene::ViewSmallIconExecute>("ViewSmallIconExecute")
      .Method<TNotifyEvent, &TfrmBaseGene::ViewListExecute>("ViewListExecute")
      .Method<TNotifyEvent, &TfrmBaseGene::ViewReportExecute>("ViewReportExecute")
      .Method<TNotifyEvent, &TfrmBaseGene::ToolButton1Click>("ToolButton1Click")
      .Method<TLVEditedEvent, &TfrmBaseGene::lstConditionEdited>("lstConditionEdited")
      .Factory();
  // The condition events and the walker's handlers are added to the same class info.
  TfrmBaseGene::RegisterConditionProps(ci);
}

QZ_IMPLEMENT_CLASS(TfrmBaseGene, TQZForm, RegisterBaseGeneProps)

TfrmBaseGene::TfrmBaseGene(TComponent* owner)
    : TQZForm(owner),
      messages_(std::make_unique<TFormMessages>(*this)),
      services_(std::make_unique<THostServices>(*this)),
      walker_(std::make_unique<TConditionWalker>(*this)),
      schemes_(std::make_unique<TConditionSchemes>(*this)) {
  // The layout is the form's description (basegene.qzf); the images, the
  // scheme data set and the connection are made here.
  LoadFormDescription(*this, "TfrmBaseGene");
  // ImageList1 gets the five pictures in kSchemeGlyphs order, so image indexes 0 to 4 match that
  // list; ImageList2 gets only the scheme picture. Both lists are dereferenced here, so the form
  // description must have made them.
  for (int number : kSchemeGlyphs) AddGlyphImage(*ImageList1, number);
  AddGlyphImage(*ImageList2, kSchemeGlyphs[0]);
  ClientDataSet1 = new TClientDataSet(this);
  ClientDataSet1->SetName("ClientDataSet1");
  ClientDataSet1->ProviderName = kSchemeProvider;
  // The scheme set is sorted by condition, creator and program.
  ClientDataSet1->SetIndexFieldNames("NCONDITION;CREATOR;PROGRAMME");
  // The form owns the socket connection and broker. OpenServerSession needs both, and FormDestroy
  // closes the connection.
  MainMidas = std::make_unique<TSocketConnection>();
  ObjBroker = std::make_unique<TSimpleObjectBroker>();
}

TfrmBaseGene::~TfrmBaseGene() = default;

void TfrmBaseGene::AfterConstruction() {
  // Every TF2Button already made is set flat before the base class finishes construction.
  for (TComponent* c : ComponentList())
    if (c->InheritsFrom("TF2Button")) SetOrdPropByName(c, "Flat", 1);
  TQZForm::AfterConstruction();
}

void TfrmBaseGene::AdoptComponents(const std::vector<TComponent*>& Made) {
  // Made after AfterConstruction: flat as the others are.
  if (Created())
    for (TComponent* c : Made)
      if (c->InheritsFrom("TF2Button")) SetOrdPropByName(c, "Flat", 1);
  TQZForm::AdoptComponents(Made);
}

// ---- identity ----------------------------------------------------------------

bool TfrmBaseGene::IsLibraryPath(const std::string& path) {
  // The library extension of this platform, ".so", in place of ".Dll".
  const std::string ext = ExtractFileExt(ExtractFileName(path));
  // Only ".so" counts as a library, in any case. Every other file is taken for a program build.
  return SameText(ext, ".so");
}

std::string TfrmBaseGene::ProgramIdFromFileName(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  // Drops the extension plus one more character for a library, two for a program, but keeps at
  // least six. "abc1234x.so" gives 11 - 3 - 1 = 7, so "abc1234".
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
  // The path must be set before Run, because InitProgramSettings derives the program id and the
  // library test from it.
  modulePath_ = Path;
  // A program build runs itself; it stops at "E;000038" (three values only).
  if (!IsLibrary()) Run(VarArrayOf({Variant(kTestUserId), Variant(kTestCompanyId), Variant(kTestDatabase)}));
}

void TfrmBaseGene::SetOptionCount(int N) {
  // While OptionCount is not above the reserved options, the reserved ones are added to N; after
  // that N is taken as it is. With 1 reserved and OptionCount 0, N = 4 gives 5, and a later N = 3
  // then gives 3.
  request_.OptionCount = request_.OptionCount <= request_.ReservedOptions ? N + request_.ReservedOptions : N;
}

void TfrmBaseGene::SetCaption(const std::string& Text) {
  std::string text = Text;
  if (!IsLibrary()) {
    std::string exeVer;
    // Program builds get a suffix from the language file, or the given default text.
    GetLangText("TfrmBaseGene", "sExeVer", exeVer, false, "[您现在运行的是Exe版本!]");
    text += exeVer;
  }
  // CaptionBase keeps the text without the tag, so FormShow can rebuild the caption with its own
  // suffix.
  program_.CaptionBase = text;
  TQZForm::SetCaption(text + "[" + program_.CaptionTag + "]");
}

// ---- creation, showing, closing ----------------------------------------------

void TfrmBaseGene::FormCreate(TObject* Sender) {
  TQZForm::FormCreate(Sender);
  // A Big5 system takes the locale's date separator; the platform has one
  // date separator, "/", so there is nothing to switch.
  Application().SetHintHidePause(500000);
  program_.VersionText = "870401-0.00.00";
  // An empty CompanyId is what lets Run proceed.
  run_.CompanyId.clear();
  program_.Id.clear();
  program_.Name.clear();
  walker_->ClearFieldLists();
  // The three events call the walker through this form and are published read-only by
  // RegisterConditionProps.
  OnDateFieldEnter = TNotifyEvent::Bind<&TfrmBaseGene::DateFieldEnter>(this);
  OnDateFieldExit = TNotifyEvent::Bind<&TfrmBaseGene::DateFieldExit>(this);
  OnRequiredExit = TNotifyEvent::Bind<&TfrmBaseGene::RequiredExit>(this);
  validationFailed_ = false;
  systemPageReady_ = false;
  lastFocused_ = this;
  changingPage_ = false;
  pushed_.ShowRequestNumber = true;
  LocalizeDataSets();
  // (The condition-date rule list comes with condition schemes.)
  for (TComponent* c : ComponentList())
    if (HasProperty(c, "ImeName")) SetStrPropByName(c, "ImeName", "");
}

void TfrmBaseGene::FormShow(TObject* Sender) {
  TQZForm::FormShow(Sender);
  std::string caption = program_.CaptionBase;
  // ProductId 5 adds a suffix. InitServices sets ProductId to 3 when the host call fails.
  if (program_.ProductId == 5) {
    std::string publicVer;
    GetLangText("TfrmBaseGene", "sPublicVer", publicVer, false, "-普及版");
    caption += publicVer;
  }
  TQZForm::SetCaption(caption + "[" + program_.CaptionTag + "]");
  if (pgOption && pgOption->PageCount() > 0) {
    pgOption->SetActivePageIndex(0);
    // The change handler is called directly for the first page, once it is active.
    pgOptionChange(pgOption);
  }
  ConvertForm();
  // The scheme tool bar's delete button shares its name with every selection
  // panel's, so no element of a language file is meant for it alone: its
  // texts are message keys, read now that the form shows its own code page.
  if (btnDelete) {
    std::string text;
    GetLangText("TfrmBaseGene", "sDeleteCaption", text, true, "删除(&D)");
    btnDelete->SetCaption(text);
    GetLangText("TfrmBaseGene", "sDeleteHint", text, true, "删除");
    btnDelete->SetHint(text);
  }
  // The columns are built before RefreshConditionList fills the list.
  schemes_->BuildColumns();
  // A scheme list the server cannot give is noted in the text log (it is no
  // coded message); the form stays usable without it.
  try {
    RefreshConditionList();
  } catch (const std::exception& e) {
    messages_->NoteText(e.what());
  }
}

void TfrmBaseGene::FormClose(TObject*, TCloseAction& Action) {
  // caFree frees the form once it closes.
  Action = caFree;
}

void TfrmBaseGene::FormDestroy(TObject*) {
  // The services and walker are cleared before the connection closes and the server references are
  // dropped.
  services_->Clear();
  walker_->Clear();
  // A server made through COM belongs to this process: nothing to hang up.
  if (!serverByCOM_ && MainMidas) MainMidas->Close();
  serverObject_.Clear();
  run_.HostObject.Clear();
}

void TfrmBaseGene::btnOkClick(TObject*) {}  // descendants submit

void TfrmBaseGene::btnCancelClick(TObject*) {
  Close();
}

// ---- run ---------------------------------------------------------------------

bool TfrmBaseGene::Run(const Variant& Params) {
  if (!run_.CompanyId.empty()) return false;  // a form runs once
  bool result = true;
  // The close is posted when Run is done: a message box's loop delivers
  // posted messages, and the form must not go away under its own Run.
  bool closeRequested = false;
  // result turns false whenever LoggingErrors returns false, whatever the lambda set.
  const bool ran = Messages().LoggingErrors([&] {
    specialControls_.clear();
    walker_->Clear();
    services_->Clear();
    // One reserved option is set before InitProgramSettings calls SetOptionCount(0).
    request_.ReservedOptions = 1;
    messages_->ClearLogs();
    if (edPrintDate) edPrintDate->SetText("");
    pushed_.Data = Variant::Null();
    pushed_.ByName = true;
    pushed_.AutoSubmit = false;

    // Params are 0 user, 1 company, 2 database, 3 host window and 4 extra. With fewer than five,
    // the code is shown and the close is posted, but services and the session are still set up. A
    // program build passes three, so HostWindow is 0.
    const int count = ElementCount(Params);
    run_.HostWindow = count > 3 ? Element(Params, 3).AsInt() : 0;
    if (count < 5) {
      Messages().ShowMessageCode("E;000038");
      closeRequested = true;
    } else {
      run_.Extra = Element(Params, 4);
    }
    Hide();
    // Reading stops at the first value that is not text, and the fields read before it stay set.
    try {
      if (count > 0) run_.UserId = Element(Params, 0).AsString();
      if (count > 1) run_.CompanyId = Element(Params, 1).AsString();
      if (count > 2) run_.DatabaseName = Element(Params, 2).AsString();
    } catch (const EVariantError&) {
      // Values that are no texts are left as read so far.
    }
    // InitServices sets program_.Id, which the name check below needs.
    InitServices();
    // The form of another program must not run under this program's name.
    if (!SameText(Name(), "frm" + program_.Id)) {
      Messages().ShowMessageCode("E;000036");
      Application().PostMessage(this, WM_CLOSE);
      // Returning true keeps result true; the close is posted here and not through closeRequested.
      return true;
    }
    if (!OpenServerSession()) {
      Messages().ShowMessageCode("E;000006");
      closeRequested = true;
      result = false;
    }
    return true;
  });
  if (!ran) result = false;
  if (closeRequested) Application().PostMessage(this, WM_CLOSE);
  return result;
}

bool TfrmBaseGene::OpenServerSession() {
  if (!MainMidas) return false;
  MainMidas->Close();
  // ConfigureConnection is an empty hook here. Connect runs only when a server name has been set.
  if (!SetupConnection(MainMidas.get(), ObjBroker.get())) return false;
  ConfigureConnection(MainMidas.get());
  return !MainMidas->ServerName().empty() && Connect();
}

bool TfrmBaseGene::SetupConnection(TSocketConnection* Connection, TSimpleObjectBroker*) {
  return Messages().LoggingErrors([&] {
    if (!Connection) return false;
    Connection->Close();
    // A start that already logged a code has failed, and has said so: it is
    // not shown a second time.
    if (!messages_->CodeLog().empty()) return false;
    TQuorvaneIniC ini;
    const Variant& servers = ini.ServerList();
    // The server list is a 2-D array whose first column holds the address in its first row and the
    // port in the next, if there is one. The broker is removed so the fixed address is used.
    if (servers.IsArray() && servers.DimCount() == 2 && servers.HighBound(2) >= servers.LowBound(2)) {
      const int row = servers.LowBound(1), col = servers.LowBound(2);
      Connection->SetObjectBroker(nullptr);
      Connection->SetAddress(servers.At(row, col).AsString());
      Connection->SetPort(servers.HighBound(1) > row ? servers.At(row + 1, col).AsInt()
                                                     : TSocketConnection::kDefaultPort);
    } else if (!ini.ErrorText().empty()) {
      throw std::runtime_error(ini.ErrorText());  // why there is no server, and where
    }
    return true;
  });
}

bool TfrmBaseGene::Connect() {
  return Messages().LoggingErrors([&] {
    serverObject_.Clear();
    if (MainMidas->Connected()) MainMidas->Close();
    // A loopback address means the server is created as a COM object by its server name, not
    // opened over the socket. FormDestroy reads serverByCOM_ too.
    serverByCOM_ = MainMidas->Address() == "127.0.0.1";
    if (serverByCOM_) {
      Variant server = CreateOleObject(MainMidas->ServerName());
      MainMidas->SetAppServer(server);
      serverObject_ = server;
    } else {
      MainMidas->Open();
      // serverObject_ is set only when the socket actually connected.
      if (MainMidas->Connected()) serverObject_ = MainMidas->AppServer();
    }
    return true;
  });
}

void TfrmBaseGene::InitServices() {
  Walker().RememberColors();
  CreateHostServices();
  // HostCall gives nothing when the host call fails, so the version type defaults to 0 and the
  // product to 3.
  program_.VersionType = HostCall([&] { return HostVersionType(run_.HostObject); }).value_or(0);
  program_.ProductId = HostCall([&] { return HostProductID(run_.HostObject); }).value_or(3);
  InitProgramSettings();
  CreateLookupService();
}

void TfrmBaseGene::InitProgramSettings() {
  walker_->ResetDateFields("edPrintDate");
  program_.Kind = "R";
  request_.EnvironmentCount = 9;
  serviceFlags_ = 0;
  // The id is upper-cased before it names the server class, as id + "S.Class1", and keys the
  // program record.
  program_.Id = UpperAscii(ProgramIdFromPath());
  program_.ServerClassName = program_.Id + "S.Class1";
  ReadProgramMaster();
  // CaptionBase comes from the name ReadProgramMaster found, or the id when the read failed.
  program_.CaptionBase = program_.Name;
  SetOptionCount(0);
}

void TfrmBaseGene::ReadProgramMaster() {
  const bool read = HostCall([&] {
    Variant table("ADMMB"), code("01"), database(run_.DatabaseName),
        keys = VarArrayOf({Variant(program_.Id)});
    Variant record;
    // Looks up the program in table ADMMB with check "01", keyed by the id. A failed check leaves
    // the name empty and WantLog unchanged.
    if (!ValidatorCheckValue(Host().Validator(), table, code, database, keys, record)) {
      program_.Name.clear();
      return;
    }
    record = FromDatabase(record);
    const int fields = ElementCount(record);
    program_.Name = fields > 0 ? Element(record, 0).AsString() : std::string();
    // Field 4 equal to "Y" turns the log on. Field 7 replaces the name on code page 437, when the
    // record has at least eight fields.
    SetWantLog(fields > 4 && Element(record, 4).AsString() == "Y");
    if (fields >= 8 && GetUICodePage() == "437") program_.Name = Element(record, 7).AsString();
  });
  if (!read) {
    // No validator, or the check failed outright.
    program_.Name = program_.Id;
    SetWantLog(false);
  }
}

// ---- messages (TFormMessages) ------------------------------------------------

// ---- services (THostServices) ------------------------------------------------

Variant TfrmBaseGene::FromDatabase(const Variant& Value) const {
  // Values are converted for display only when the form is converted. ToDatabase converts whenever
  // a converter exists.
  if (!Converted() || !QzConverter) return Value;
  return QzConverter->DataToDisplay(Value);
}

Variant TfrmBaseGene::ToDatabase(const Variant& Value) const {
  if (!QzConverter) return Value;
  return QzConverter->DisplayToData(Value);
}

void TfrmBaseGene::CreateHostServices() {
  services_->Create();
}
void TfrmBaseGene::CreateLookupService() {
  services_->CreateLookup();
}

bool TfrmBaseGene::ValidateValue(const std::string& Table, const std::string& Check,
                                 const std::string& Severity, int Index, Variant& Value,
                                 const Variant& KeyValues) {
  // While a cancel is active, any value passes without a check.
  if (Messages().CancelIsActive()) return true;
  // An empty key clears the value and passes.
  if (IsEmptyOrNull(KeyValues)) {
    Value.Clear();
    return true;
  }
  Variant result;
  // Index -2 is passed as the host's flag. Severity "E" or "W" shows a message, and any other
  // severity fails silently.
  if (!Host().Check(Table, Check, Index == -2, result, KeyValues)) {
    if (Severity == "E")
      Messages().ShowMessageCode("E;000001;" + Messages().GetMessageText("I", "000008"));
    else if (Severity == "W")
      Messages().ShowMessageCode("W;000004;" + Messages().GetMessageText("I", "000008"));
    return false;
  }
  // Index picks one element of a one-dimensional result when it lies within bounds; otherwise the
  // whole result is stored.
  if (result.IsArray() && result.DimCount() == 1 && Index >= result.LowBound() && Index <= result.HighBound())
    Value = result[Index];
  else
    Value = result;
  return true;
}

void TfrmBaseGene::FillPhrase(TControl* Control) {
  const std::string text = services_->Phrase();
  // An empty phrase leaves the control's text unchanged.
  if (!text.empty() && Control) Control->SetText(text);
}

void TfrmBaseGene::ShowLookup(const std::string& Name, const std::string& Param, Variant& Result, bool Multi,
                              const std::string& Extra, const Variant& KeyValues) {
  Result = services_->ShowLookup(Name, Param, Multi, Extra, KeyValues);
}

void TfrmBaseGene::ApplyRights(const Variant& Record) {
  services_->StoreRights(Record);
  AfterApplyRights();
}

void TfrmBaseGene::AfterApplyRights() {}

bool TfrmBaseGene::RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3,
                                    const Variant& P4, const Variant& P5, const Variant& P6,
                                    const Variant& P7, const Variant&, const Variant& P9, const Variant& P10,
                                    const Variant& P11) {
  // The eighth parameter is not passed on; the other ten are.
  return services_->RunServerLibrary(P1, P2, P3, P4, P5, P6, P7, P9, P10, P11);
}

// ---- condition walking (TConditionWalker) --------------------------------------

void TfrmBaseGene::DateFieldEnter(TObject* Sender) {
  walker_->DateFieldEnter(Sender);
}
void TfrmBaseGene::DateFieldExit(TObject* Sender) {
  walker_->DateFieldExit(Sender);
}
void TfrmBaseGene::RequiredExit(TObject* Sender) {
  walker_->RequiredExit(Sender);
}
bool TfrmBaseGene::BuildRequestParams(Variant& Params) {
  return walker_->BuildRequestParams(Params);
}
void TfrmBaseGene::SetRequiredFields(const std::string& Spec) {
  walker_->SetRequiredFields(Spec);
}
bool TfrmBaseGene::GetOptionValues(Variant& Values, int Offset) {
  return walker_->GetOptionValues(Values, Offset);
}
bool TfrmBaseGene::GetEnvironment(Variant& Env, int Count) {
  return walker_->GetEnvironment(Env, Count);
}
bool TfrmBaseGene::GetOptionCaptions(Variant& Captions, int Offset) {
  return walker_->GetOptionCaptions(Captions, Offset);
}

void TfrmBaseGene::RegisterConditionProps(TClassInfo& ci) {
  // Read-only events: they give the form's own handlers; writing is refused.
  auto event = [&ci](const char* name, TNotifyEvent TfrmBaseGene::*field) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TTypeKind::tkMethod;
    p.TypeName = "TNotifyEvent";
    p.EventSig = &TNotifyEvent::Signature();
    // The getter returns the method bound in FormCreate, so the published value is always this
    // form's own handler.
    p.SetGetter<TMethod>([field](TObject& o) { return (static_cast<TfrmBaseGene&>(o).*field).Method(); });
    p.SetSetter<TMethod>([](TObject&, const TMethod&) { return false; });
    ci.AddProp(std::move(p));
  };
  event("OnDateFieldEnter", &TfrmBaseGene::OnDateFieldEnter);
  event("OnDateFieldExit", &TfrmBaseGene::OnDateFieldExit);
  event("OnRequiredExit", &TfrmBaseGene::OnRequiredExit);
  TClassBuilder<TfrmBaseGene>(ci)
      .Method<TNotifyEvent, &TfrmBaseGene::DateFieldEnter>("DateFieldEnter")
      .Method<TNotifyEvent, &TfrmBaseGene::DateFieldExit>("DateFieldExit")
      .Method<TNotifyEvent, &TfrmBaseGene::RequiredExit>("RequiredExit");
}

// ---- slots of this class ------------------------------------------------------

void TfrmBaseGene::LocalizeDataSets() {
  // Display labels of the form's client data sets from the language files
  // (key: set name + "." + field name), kept when the set is reopened.
  for (TComponent* c : ComponentList()) {
    // Only client data sets get labels; other components are skipped.
    auto* set = ClassCast<TClientDataSet>(c);
    if (!set) continue;
    // Assigns a new AfterOpen handler, replacing any the set had. Each field's label defaults to
    // its current display label.
    set->AfterOpen = [this](TClientDataSet& ds) {
      for (int i = 0; i < ds.FieldCount(); ++i) {
        TField* f = ds.Fields(i);
        std::string label;
        GetLangText(Name(), ds.Name() + "." + f->FieldName(), label, false, f->DisplayLabel());
        f->SetDisplayLabel(label);
      }
    };
  }
}
// Empty hooks; descendants may replace them.
void TfrmBaseGene::ReservedHook() {}
void TfrmBaseGene::ResetOutputOptions() {}
void TfrmBaseGene::ConfigureConnection(TSocketConnection*) {}
bool TfrmBaseGene::SaveCondition(const std::string& PropList, const std::string& SchemeName, bool Flag) {
  return schemes_->SaveCondition(PropList, SchemeName, Flag);
}
bool TfrmBaseGene::LoadCondition(const std::string& PropList, const std::string& Values) {
  return schemes_->LoadCondition(PropList, Values);
}
bool TfrmBaseGene::RefreshConditionList() {
  return schemes_->RefreshConditionList();
}
// The base form accepts every loaded condition.
bool TfrmBaseGene::AfterLoadCondition() {
  return true;
}
void TfrmBaseGene::BeforeSetConditionValue(TComponent*, const std::string&) {}
void TfrmBaseGene::AfterSetConditionValue(TComponent*, const std::string&) {}

// ---- condition schemes ----------------------------------------------------------

void TfrmBaseGene::btnOpenClick(TObject*) {
  schemes_->OpenSelected();
}
void TfrmBaseGene::btnDeleteClick(TObject*) {
  schemes_->DeleteSelected();
}
void TfrmBaseGene::lstConditionEdited(TObject*, TListItem* Item, std::string& S) {
  schemes_->Rename(Item, S);
}
void TfrmBaseGene::ViewIconExecute(TObject*) {
  schemes_->SetViewStyle(0);
}
void TfrmBaseGene::ViewSmallIconExecute(TObject*) {
  schemes_->SetViewStyle(1);
}
void TfrmBaseGene::ViewListExecute(TObject*) {
  schemes_->SetViewStyle(2);
}
void TfrmBaseGene::ViewReportExecute(TObject*) {
  schemes_->SetViewStyle(3);
}
void TfrmBaseGene::ToolButton1Click(TObject* Sender) {
  // The next style, by the published method the button's tag names.
  static const char* const kViews[] = {"ViewIcon", "ViewSmallIcon", "ViewList", "ViewReport"};
  // The tag cycles 0 to 3, and 3 wraps to 0. From tag 1 it becomes 2, so "ViewListExecute" runs
  // SetViewStyle(2). A method that is not found does nothing.
  ToolButton1->SetTag((ToolButton1->Tag() + 1) % 4);
  const TMethod m = MethodAddress(std::string(kViews[ToolButton1->Tag()]) + "Execute");
  if (m.Code) TNotifyEvent::FromMethod(m)(Sender);
}

}  // namespace qz
