/*
 * Runs a job-request form that adds a generation time, an optional periodic schedule with date
 * rules, notification recipients and two submit variants (stay or close) to the base form. The
 * periodic page is made only when first needed: EnsurePeriodicPage loads its part of the
 * description and wires it, and every method that touches the page calls it first. Several methods
 * share state: the date rules in dateRules_, the cycle built by BuildCycleMode in cycleMode_, the
 * first run date text, and the required-field lists merged by SetRequiredFields under the
 * updatingRequired_ flag. On submit, btnOkClick builds the parameters (the base ones, plus
 * schedule and rules for a periodic job), converts them and sends them. GetEnvironment adds the
 * mode, run time and recipients in slots 9 to 12.
 */
#include "forms/baseopt.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "contracts/hostcontract.h"
#include "controls/btchkbox.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/qzradiobutton.h"
#include "controls/qzradiogroup.h"
#include "controls/qzspin.h"
#include "controls/selectpnl.h"
#include "dates/daterules.h"
#include "forms/dateruleeditor.h"
#include "forms/formtexts.h"
#include "forms/genecondition.h"
#include "forms/notifycf.h"
#include "forms/periodicpage.h"
#include "platform/net/socketconnection.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/toolbar.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// XML attribute text: the five characters that would end or open markup.
std::string XmlAttr(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // Every other byte is copied unchanged, including each byte of a multibyte character; for
      // example a"b becomes a&quot;b.
      default:
        out += c;
    }
  }
  return out;
}

// Whether Name stands in List as an item: after a comma (or at the start),
// and followed by a comma, a ";" or the end.
bool HasItem(const std::string& List, const std::string& Name) {
  // Each occurrence is tested, not only the first. In "ab,a;" a search for "a" fails at 0 because
  // "b" follows it, then matches at 3, which comes after a comma and before ";".
  for (size_t at = List.find(Name); at != std::string::npos; at = List.find(Name, at + 1)) {
    const bool startsItem = at == 0 || List[at - 1] == ',';
    const size_t end = at + Name.size();
    const bool endsItem = end == List.size() || List[end] == ',' || List[end] == ';';
    if (startsItem && endsItem) return true;
  }
  return false;
}

// The two submit pictures and the drop-down arrow, 16 x 16 on magenta:
// constants, so that loading the library builds nothing for them.
constexpr std::array<std::string_view, 16> kOkStay = {
    "................", "................", "................", "..............G.",
    ".............GG.", "............GGG.", "...........GGG..", "..G.......GGG...",
    "..GG.....GGG....", "..GGG...GGG.....", "...GGG.GGG......", "....GGGGG.......",
    ".....GGG........", "......G.........", "................", "................"};
constexpr std::array<std::string_view, 16> kOkExit = {
    "................", ".kkkkkkk........", ".kgggggk......G.", ".kgggggk.....GG.",
    ".kgggggk....GGG.", ".kgggggk...GGG..", ".kggggrk..GGG...", ".kgggrrrkGGG....",
    ".kggggrkGGG.....", ".kgggggGGG......", ".kggggGGGk......", ".kgggggGkk......",
    ".kgggggk........", ".kgggggk........", ".kkkkkkk........", "................"};
// Spaces, like dots, fall to the default case in DrawGlyph and so are drawn transparent; this
// picture is 7 x 7, not 16 x 16.
constexpr std::array<std::string_view, 7> kArrowDown = {"       ", "       ", "kkkkkkk", ".kkkkk.",
                                                        "..kkk..", "...k...", "       "};

}  // namespace

// Maps each published component field to its name, with a getter, a setter and its class name, and
// each event handler to its name. A component or handler not listed here cannot be reached by
// these names.
static void RegisterBaseOptProps(TClassInfo& ci) {
  TClassBuilder<TfrmBaseOpt>(ci)
      .Obj("grpGenTime", FieldGet<&TfrmBaseOpt::grpGenTime>, FieldSet<&TfrmBaseOpt::grpGenTime>, "TGroupBox")
      .Obj("rdoRealTime", FieldGet<&TfrmBaseOpt::rdoRealTime>, FieldSet<&TfrmBaseOpt::rdoRealTime>,
           "TQzRadioButton")
      .Obj("rdoQueue", FieldGet<&TfrmBaseOpt::rdoQueue>, FieldSet<&TfrmBaseOpt::rdoQueue>, "TQzRadioButton")
      .Obj("rdoExceptTime", FieldGet<&TfrmBaseOpt::rdoExceptTime>, FieldSet<&TfrmBaseOpt::rdoExceptTime>,
           "TQzRadioButton")
      .Obj("pnlTime", FieldGet<&TfrmBaseOpt::pnlTime>, FieldSet<&TfrmBaseOpt::pnlTime>, "TPanel")
      .Obj("edDate", FieldGet<&TfrmBaseOpt::edDate>, FieldSet<&TfrmBaseOpt::edDate>, "TMaskEdit")
      .Obj("btnDate", FieldGet<&TfrmBaseOpt::btnDate>, FieldSet<&TfrmBaseOpt::btnDate>, "TF2Button")
      .Obj("edHour", FieldGet<&TfrmBaseOpt::edHour>, FieldSet<&TfrmBaseOpt::edHour>, "TQzSpinEdit")
      .Obj("edMin", FieldGet<&TfrmBaseOpt::edMin>, FieldSet<&TfrmBaseOpt::edMin>, "TQzSpinEdit")
      .Obj("edSec", FieldGet<&TfrmBaseOpt::edSec>, FieldSet<&TfrmBaseOpt::edSec>, "TQzSpinEdit")
      .Obj("lblHour", FieldGet<&TfrmBaseOpt::lblHour>, FieldSet<&TfrmBaseOpt::lblHour>, "TLabel")
      .Obj("lblMin", FieldGet<&TfrmBaseOpt::lblMin>, FieldSet<&TfrmBaseOpt::lblMin>, "TLabel")
      .Obj("lblSec", FieldGet<&TfrmBaseOpt::lblSec>, FieldSet<&TfrmBaseOpt::lblSec>, "TLabel")
      .Obj("chkNotify", FieldGet<&TfrmBaseOpt::chkNotify>, FieldSet<&TfrmBaseOpt::chkNotify>, "TBitCheckBox")
      .Obj("btnNotify", FieldGet<&TfrmBaseOpt::btnNotify>, FieldSet<&TfrmBaseOpt::btnNotify>, "TF2Button")
      .Obj("btnPeriod", FieldGet<&TfrmBaseOpt::btnPeriod>, FieldSet<&TfrmBaseOpt::btnPeriod>, "TSpeedButton")
      .Obj("btnSpd", FieldGet<&TfrmBaseOpt::btnSpd>, FieldSet<&TfrmBaseOpt::btnSpd>, "TSpeedButton")
      .Obj("btnOK01", FieldGet<&TfrmBaseOpt::btnOK01>, FieldSet<&TfrmBaseOpt::btnOK01>, "TBitBtn")
      .Obj("btnOK02", FieldGet<&TfrmBaseOpt::btnOK02>, FieldSet<&TfrmBaseOpt::btnOK02>, "TBitBtn")
      .Obj("pmOKExit", FieldGet<&TfrmBaseOpt::pmOKExit>, FieldSet<&TfrmBaseOpt::pmOKExit>, "TPopupMenu")
      .Obj("miOKExit", FieldGet<&TfrmBaseOpt::miOKExit>, FieldSet<&TfrmBaseOpt::miOKExit>, "TMenuItem")
      .Obj("miOKNoExit", FieldGet<&TfrmBaseOpt::miOKNoExit>, FieldSet<&TfrmBaseOpt::miOKNoExit>, "TMenuItem")
      .Obj("tsPeriodOption", FieldGet<&TfrmBaseOpt::tsPeriodOption>, FieldSet<&TfrmBaseOpt::tsPeriodOption>,
           "TTabSheet")
      .Obj("meStartDate", FieldGet<&TfrmBaseOpt::meStartDate>, FieldSet<&TfrmBaseOpt::meStartDate>,
           "TMaskEdit")
      .Obj("meEndDate", FieldGet<&TfrmBaseOpt::meEndDate>, FieldSet<&TfrmBaseOpt::meEndDate>, "TMaskEdit")
      .Obj("sePeriodHour", FieldGet<&TfrmBaseOpt::sePeriodHour>, FieldSet<&TfrmBaseOpt::sePeriodHour>,
           "TQzSpinEdit")
      .Obj("sePeriodMin", FieldGet<&TfrmBaseOpt::sePeriodMin>, FieldSet<&TfrmBaseOpt::sePeriodMin>,
           "TQzSpinEdit")
      .Obj("gbDynamicFields", FieldGet<&TfrmBaseOpt::gbDynamicFields>,
           FieldSet<&TfrmBaseOpt::gbDynamicFields>, "TGroupBox")
      .Obj("PeriodicPage", FieldGet<&TfrmBaseOpt::PeriodicPage>, FieldSet<&TfrmBaseOpt::PeriodicPage>,
           "TPeriodicPage")
      .Obj("DynamicFields", FieldGet<&TfrmBaseOpt::DynamicFields>, FieldSet<&TfrmBaseOpt::DynamicFields>,
           "TDateRuleEditor")
      .Method<TNotifyEvent, &TfrmBaseOpt::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TfrmBaseOpt::FormDestroy>("FormDestroy")
      .Method<TNotifyEvent, &TfrmBaseOpt::FormShow>("FormShow")
      .Method<TNotifyEvent, &TfrmBaseOpt::FormResize>("FormResize")
      .Method<TNotifyEvent, &TfrmBaseOpt::rdoQueueClick>("rdoQueueClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::rdoExceptTimeClick>("rdoExceptTimeClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::edDateEnter>("edDateEnter")
      .Method<TNotifyEvent, &TfrmBaseOpt::edDateExit>("edDateExit")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnOkClick>("btnOkClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnCancelClick>("btnCancelClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnSpdClick>("btnSpdClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::miOKExitClick>("miOKExitClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::miOKNoExitClick>("miOKNoExitClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::chkNotifyClick>("chkNotifyClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnNotifyClick>("btnNotifyClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnInsertClick>("btnInsertClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::btnPeriodClick>("btnPeriodClick")
      .Method<TNotifyEvent, &TfrmBaseOpt::pgOptionChange>("pgOptionChange")
      .Method<TNotifyEvent, &TfrmBaseOpt::tsPeriodOptionShow>("tsPeriodOptionShow")
      .Method<TNotifyEvent, &TfrmBaseOpt::meEndDateExit>("meEndDateExit")
      .Method<TNotifyEvent, &TfrmBaseOpt::RefreshPreview>("RefreshPreview")
      .Factory();
}

// Registers TfrmBaseOpt as derived from TfrmBaseGene, with the properties registered above.
QZ_IMPLEMENT_CLASS(TfrmBaseOpt, TfrmBaseGene, RegisterBaseOptProps)

TfrmBaseOpt::TfrmBaseOpt(TComponent* owner) : TfrmBaseGene(owner) {
  // The layout is the form's description (baseopt.qzf); the periodic
  // page's contents are made when it is first needed (EnsurePeriodicPage),
  // the pictures of the submit variants here.
  LoadFormDescription(*this, "TfrmBaseOpt");
  // Must follow the description load: it writes to btnOK01, btnOK02, btnSpd and both menu items,
  // which have to exist by then.
  PaintSubmitGlyphs();
}

void TfrmBaseOpt::EnsurePeriodicPage() {
  // A non-null PeriodicPage means the part was already loaded, so repeated calls do nothing.
  if (PeriodicPage) return;
  // The component count before the load marks where the newly made components begin in the list.
  const size_t first = ComponentList().size();
  LoadFormDescription(*this, "TfrmBaseOpt.PeriodicPart");
  const std::vector<TComponent*> made(ComponentList().begin() + ptrdiff_t(first), ComponentList().end());
  // Needs PeriodicPage and DynamicFields, which only the load just done sets.
  ConnectPeriodicPage();
  // Adapted, translated and converted as the form's other components were,
  // and known to the date and required-field handling as if made with them.
  AdoptComponents(made);
  Walker().AdoptControls(made, tsPeriodOption);
}

void TfrmBaseOpt::DrawGlyph(TBitmap& Bitmap, std::span<const std::string_view> Rows) {
  const int h = int(Rows.size());
  // The width is the first row's length; an empty list gives a 0 x 0 bitmap.
  const int w = h ? int(Rows.front().size()) : 0;
  Bitmap.SetSize(w, h);
  // Drawn into a pixel list and handed over in one piece.
  std::vector<int32_t> pixels;
  pixels.reserve(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor c = clFuchsia;  // transparent (the bottom-left pixel)
      switch (Rows[size_t(y)][size_t(x)]) {
        case 'k':
          c = clBlack;
          break;
        case 'g':
          c = clSilver;
          break;
        case 'G':
          c = clGreen;
          break;
        case 'r':
          c = clRed;
          break;
        case 'b':
          c = clBlue;
          break;
        case 'y':
          c = clYellow;
          break;
        case 'w':
          c = clWhite;
          break;
        case 'd':
          c = clGray;
          break;
        default:
          break;
      }
      // Pixels are stored row by row from the top, so a 16 x 16 picture yields 256 entries.
      pixels.push_back(c);
    }
  Bitmap.SetPixels(pixels);
}

// An empty or null value gives "", and so does any failed conversion, so callers reading server
// answers need no try block of their own.
std::string TfrmBaseOpt::TextOf(const Variant& Value) {
  try {
    return IsEmptyOrNull(Value) ? std::string() : Value.AsString();
  } catch (...) {
    return {};
  }
}

std::string TfrmBaseOpt::FieldOf(const Variant& Record, int I) {
  if (!Record.IsArray() || Record.DimCount() != 1) return {};
  const int at = Record.LowBound() + I;
  return at <= Record.HighBound() ? TextOf(Record[at]) : std::string();
}

// If the first element of a non-empty one-dimensional array is itself an array, it is taken as a
// list of rows and that first row is returned; otherwise Result itself is the row. Anything else
// gives an empty variant.
Variant TfrmBaseOpt::ChosenRow(const Variant& Result) {
  if (!Result.IsArray() || Result.DimCount() != 1 || Result.HighBound() < Result.LowBound()) return {};
  const Variant& first = Result[Result.LowBound()];
  return first.IsArray() ? first : Result;
}

// The submit variants' pictures: stay, exit and the drop-down arrow, and the
// menu items' copies of the first two.
void TfrmBaseOpt::PaintSubmitGlyphs() {
  TBitmap stay, exit, arrow;
  DrawGlyph(stay, kOkStay);
  DrawGlyph(exit, kOkExit);
  DrawGlyph(arrow, kArrowDown);
  btnOK01->SetGlyph(&stay);
  btnOK02->SetGlyph(&exit);
  btnSpd->SetGlyph(&arrow);
  // The menu items take the buttons' glyphs: the exit item gets btnOK02's picture, the stay item
  // btnOK01's.
  miOKExit->SetBitmap(btnOK02->Glyph());
  miOKNoExit->SetBitmap(btnOK01->Glyph());
}

// The schedule and the date rules tell the form of their changes; the rules
// edited are the form's.
void TfrmBaseOpt::ConnectPeriodicPage() {
  PeriodicPage->OnRequiredChange = [this] { UpdatePeriodicRequired(); };
  PeriodicPage->OnPreviewData = [this](Variant& values, std::vector<std::string>& rules) {
    PreviewData(values, rules);
  };
  // The editor works on the form's own dateRules_, so RuleList and PreviewData see its edits
  // without any copy.
  DynamicFields->SetRules(&dateRules_);
  DynamicFields->OnStore = [this] { StoreDateRule(); };
}

// ---- creation, showing ---------------------------------------------------------

void TfrmBaseOpt::FormCreate(TObject* Sender) {
  TfrmBaseGene::FormCreate(Sender);
  // The exit picture on btnOk matches closeAfterSubmit_ being true, the same pair that
  // miOKExitClick sets.
  btnOk->SetGlyph(btnOK02->Glyph());
  edDate->SetText("");
  closeAfterSubmit_ = true;
}

void TfrmBaseOpt::FormShow(TObject* Sender) {
  TfrmBaseGene::FormShow(Sender);
  // Called on both show and resize, so the buttons stay anchored to the panel's right edge.
  PlaceSubmitButtons();
  btnSpd->BringToFront();
}

void TfrmBaseOpt::FormResize(TObject* Sender) {
  TfrmBaseGene::FormResize(Sender);
  PlaceSubmitButtons();
}

// Example: ClientWidth 400 and Cancel width 75 put Cancel at 310. With btnSpd 16 wide and btnOk
// 75, btnOk lands at 310-10-16-75 = 209 and btnSpd at 284. btnSpd ends at 300, 10 short of Cancel,
// with btnOk's top and height.
void TfrmBaseOpt::PlaceSubmitButtons() {
  const int right = Panel1->ClientWidth();
  btnCancel->SetLeft(right - btnCancel->Width() - 15);
  btnOk->SetLeft(btnCancel->Left() - 10 - btnSpd->Width() - btnOk->Width());
  btnSpd->SetBounds(btnOk->Left() + btnOk->Width(), btnOk->Top(), btnSpd->Width(), btnOk->Height());
}

void TfrmBaseOpt::FormDestroy(TObject* Sender) {
  TfrmBaseGene::FormDestroy(Sender);
  dateRules_.clear();
}

void TfrmBaseOpt::InitSystemPage() {
  TfrmBaseGene::InitSystemPage();
  // Minimum size 340 x 275; a larger form keeps its size.
  if (Width() < 340) SetWidth(340);
  if (Height() < 275) SetHeight(275);
  edPrintDate->SetTabOrder(0);
  grpGenTime->SetBounds(8, 41, 220, 115);
  grpGenTime->SetTabOrder(1);
  rdoRealTime->SetBounds(5, 12, rdoRealTime->Width(), rdoRealTime->Height());
  rdoQueue->SetBounds(5, 28, rdoQueue->Width(), rdoQueue->Height());
  rdoExceptTime->SetBounds(5, 43, rdoExceptTime->Width(), rdoExceptTime->Height());
  pnlTime->SetBounds(15, 60, 200, 50);
  edDate->SetBounds(1, 1, edDate->Width(), edDate->Height());
  btnDate->UpdatePosition();
  edHour->SetBounds(1, 27, edHour->Width(), edHour->Height());
  edMin->SetBounds(64, 27, edMin->Width(), edMin->Height());
  edSec->SetBounds(130, 27, edSec->Width(), edSec->Height());
  for (TLabel* l : {lblHour, lblMin, lblSec}) l->SetTop(32);
  chkNotify->SetBounds(10, 162, chkNotify->Width(), chkNotify->Height());
  chkNotify->SetTabOrder(2);
  btnNotify->SetBounds(GetUICodePage() == "437" ? 160 : 108, 156, btnNotify->Width(), btnNotify->Height());
}

void TfrmBaseOpt::InitProgramSettings() {
  TfrmBaseGene::InitProgramSettings();
  // The run date and the periodic page's dates are date fields too (put in
  // front of the print date).
  Walker().SetDateFields("edDate,meStartDate,meEndDate");
  // GetEnvironment writes slots 9 to 12, up to this count.
  Request().EnvironmentCount = 12;
  SetServiceFlags(4);  // the lookup window, date picker and phrase list
}

void TfrmBaseOpt::ConfigureConnection(TSocketConnection* Connection) {
  TfrmBaseGene::ConfigureConnection(Connection);
  // A null connection is passed to the base and otherwise left alone.
  if (Connection) Connection->SetServerName(kJobServerName);
}

bool TfrmBaseOpt::RunServerLibrary(const Variant& P1, const Variant& P2, const Variant& P3, const Variant& P4,
                                   const Variant& P5, const Variant& P6, const Variant& P7, const Variant& P8,
                                   const Variant& P9, const Variant& P10, const Variant& P11) {
  return TfrmBaseGene::RunServerLibrary(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11);
}

bool TfrmBaseOpt::Run(const Variant& Params) {
  const bool ok = TfrmBaseGene::Run(Params);
  if (ok) {
    edDate->SetText("");
    try {
      ServerSQLType(ServerObject());  // asked as the job server expects; the answer is not needed
    } catch (...) {
    }
    LoadRights();
    if (!IsLibrary()) SetVisible(true);
    // The periodic tab shows only while btnPeriod is down.
    tsPeriodOption->SetTabVisible(btnPeriod->Down());
    // Makes the next PreparePeriodicPage a first preparation (Prepare(true) and
    // BuildDynamicFields). It also makes btnPeriodClick save the current required fields.
    periodicPagePending_ = true;
  }
  // Cleared after every run, successful or not, so checking chkNotify again fills in the default
  // recipients.
  notifyRecipients_.clear();
  return ok;
}

void TfrmBaseOpt::LoadRights() {
  Variant record;
  try {
    record = ServerGetPower(ServerObject(), RunParams().DatabaseName, RunParams().UserId, Program().Id);
  } catch (const std::exception& e) {
    // The error goes to the text log only; ApplyRights still runs, with the cleared record.
    Messages().LogError(e.what());  // no rights record: the rights stay empty
    record.Clear();
  }
  ApplyRights(record);
}

void TfrmBaseOpt::AfterApplyRights() {
  TfrmBaseGene::AfterApplyRights();
  // Appends the option pages' controls to schemeControls_; with no such control the condition
  // panel is hidden.
  CollectSchemeControls();
  if (TrimText(schemeControls_).empty()) pnlCondition->SetVisible(false);
}

// ---- the periodic page ------------------------------------------------------------

void TfrmBaseOpt::PreparePeriodicPage() {
  EnsurePeriodicPage();
  // Read before the try because the flag is cleared at the end even when preparation throws; a
  // failed first preparation is never repeated as a first one.
  const bool first = periodicPagePending_;
  try {
    dynamicDateEntered_ = false;
    DynamicFields->Entered = false;
    // The option captions name the date fields a rule may move.
    optionCaptions_ = Variant::FromArray(VarArray(1, std::max(Request().OptionCount, 0)));
    if (Request().OptionCount > 0 &&
        !GetOptionCaptions(optionCaptions_, Request().OptionCount - Request().ReservedOptions))
      optionCaptions_ = Variant::FromArray(VarArray(1, 0));
    if (first) {
      PeriodicPage->Prepare(true);
      BuildDynamicFields();
    } else {
      PeriodicPage->Prepare(false);
      DynamicFields->ShowRule();
    }
    cycleRequired_ = PeriodicPage->CycleRequired;
    rangeRequired_ = PeriodicPage->RangeRequired;
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    // On failure the first condition, if there is one, is selected so the list is not left without
    // a choice.
    if (DynamicFields->cbocondition->Items()->Count() > 0) DynamicFields->cbocondition->SetItemIndex(0);
  }
  periodicPagePending_ = false;
}

void TfrmBaseOpt::BuildDynamicFields() {
  DynamicFields->Clear();
  // The run date, the periodic page's dates and the print date are last.
  const std::vector<std::string> names = TDateRuleEditor::FieldNames(Walker().DateFields(), 4);
  auto add = [&](const std::string& name, const std::string& kind) {
    TComponent* c = FindComponent(name);
    // A select panel, which is a range, is always added under its caption; any other found
    // component needs a matching option caption.
    if (auto* panel = dynamic_cast<TSelectPanel*>(c)) {
      DynamicFields->Add(panel->Caption(), TDateRuleEditor::RangeRule(name, kind));
    } else if (c) {
      // A single field takes part only when an option caption names it.
      const int at = OptionIndexOf(name);
      // The caption text is element 0 of the caption record at that option index.
      if (at > 0) DynamicFields->Add(TextOf(optionCaptions_[at][0]), TDateRuleEditor::SingleRule(name, kind));
    }
  };
  for (const std::string& name : names) add(name, "D");
  for (const std::string& name : TDateRuleEditor::FieldNames(Walker().YearMonthFields(), 0)) {
    // A year-month moves by months.
    for (TComboBox* unit : {DynamicFields->single.unit, DynamicFields->begin.unit}) unit->SetItemIndex(1);
    add(name, "M");
  }
  // Only after every field has been added.
  DynamicFields->Start();
}

int TfrmBaseOpt::OptionIndexOf(const std::string& Control) const {
  // Each caption record's second element names a control, compared case-insensitively. The result
  // is the outer index, and 0 means none, since caption arrays start at 1.
  if (!optionCaptions_.IsArray() || Control.empty()) return 0;
  for (int i = optionCaptions_.LowBound(); i <= optionCaptions_.HighBound(); ++i) {
    const Variant& c = optionCaptions_[i];
    if (c.IsArray() && c.HighBound() >= c.LowBound() + 1 && SameText(TextOf(c[c.LowBound() + 1]), Control))
      return i;
  }
  return 0;
}

Variant TfrmBaseOpt::RuleList() const {
  // Zero-based: element 0 holds the rule count and elements 1..n the rules, so two rules give
  // bounds 0..2 with rules[0] = 2.
  Variant rules = Variant::FromArray(VarArray(0, static_cast<int>(dateRules_.size())));
  rules[0] = static_cast<int>(dateRules_.size());
  for (size_t i = 0; i < dateRules_.size(); ++i) {
    const std::string name = GetField(dateRules_[i], "\x03", 2);
    // Each rule gets "\x03" and the option index of the field named in its second "\x03" field
    // appended. A rule naming a control at caption index 3 gets "3"; one naming no captioned
    // control gets "0".
    rules[static_cast<int>(i) + 1] = Variant(dateRules_[i] + "\x03" + std::to_string(OptionIndexOf(name)));
  }
  return rules;
}

void TfrmBaseOpt::BuildCycleMode() {
  EnsurePeriodicPage();
  // The first element of cycleMode_ is its kind, read by pgOptionChange, RunDateTime and
  // BuildRequestParams; kind 3 is handled as the every-N-hours cycle.
  cycleMode_ = PeriodicPage->BuildCycleMode();
}

void TfrmBaseOpt::StoreDateRule() {
  EnsurePeriodicPage();
  // Called through DynamicFields' OnStore; the preview is refreshed so it shows the stored rule.
  DynamicFields->StoreRule();
  PeriodicPage->RefreshPreview();
}

std::string TfrmBaseOpt::FirstRunDate(const std::string& StartYmd) {
  return qz::FirstRunDate(StartYmd, cycleMode_);
}

void TfrmBaseOpt::UpdatePeriodicRequired() {
  EnsurePeriodicPage();
  cycleRequired_ = PeriodicPage->CycleRequired;
  rangeRequired_ = PeriodicPage->RangeRequired;
  std::string spec;
  // Example: saved "edA", cycle "", range "meStartDate" and time "edDate" give
  // "edA,meStartDate,edDate,"; empty lists add nothing.
  for (const std::string* list : {&savedRequired_, &cycleRequired_, &rangeRequired_, &timeRequired_})
    if (!list->empty()) spec += *list + ",";
  // While the flag is set, SetRequiredFields carries over only the current items outside the
  // option pages, whole.
  updatingRequired_ = true;
  SetRequiredFields(spec);
  updatingRequired_ = false;
}

void TfrmBaseOpt::PreviewData(Variant& Values, std::vector<std::string>& Rules) {
  Rules.clear();
  // Both outputs are emptied first, so every early return leaves no values and no rules.
  Values.Clear();
  if (dateRules_.empty() || Request().OptionCount <= 0) return;
  // The option values as a request would carry them; a value that cannot be
  // read now leaves the preview without the moved dates.
  Variant values = Variant::FromArray(VarArray(1, Request().OptionCount));
  // The logs are saved and put back around reading the option values, so messages logged while
  // reading a half-filled form do not stay in them.
  const std::string codeLog = Messages().CodeLog(), textLog = Messages().TextLog();
  bool ok = false;
  try {
    ok = GetOptionValues(values, Request().OptionCount - Request().ReservedOptions);
  } catch (const std::exception&) {
    ok = false;
  }
  Messages().SetLogs(codeLog, textLog);
  if (!ok) return;
  Values = values;
  const Variant list = RuleList();
  // Starts at 1 to skip the count in element 0.
  for (int i = 1; i <= list.HighBound(); ++i) Rules.push_back(list[i].AsString());
}

void TfrmBaseOpt::meEndDateExit(TObject*) {
  EnsurePeriodicPage();
  std::string code;
  // CheckEndDate fills code with the message code that is shown when the end date is rejected.
  SetValidationFailed(!PeriodicPage->CheckEndDate(code));
  if (!ValidationFailed()) return;
  Messages().ShowMessageCode(code);
  if (meEndDate->CanFocus()) meEndDate->SetFocus();
  // Entering the date field again clears the flag; the end date is still wrong.
  SetValidationFailed(true);
}

void TfrmBaseOpt::RefreshPreview(TObject*) {
  // A page not made yet shows no preview: its first preparation makes one.
  if (PeriodicPage) PeriodicPage->RefreshPreview();
}

void TfrmBaseOpt::tsPeriodOptionShow(TObject*) {
  if (Width() < kPeriodicWidth) SetWidth(kPeriodicWidth);
  if (Height() < kPeriodicHeight) SetHeight(kPeriodicHeight);
  // Beside the scheme list the page is narrower than the form: the form
  // grows until every group of the page shows whole.
  int right = 0, bottom = 0;
  // Example: a page client width of 500 and a visible control at Left 420 with Width 90 give right
  // = 518, so the form grows by 18.
  for (TControl* c : tsPeriodOption->ControlList())
    if (c->Visible()) {
      right = std::max(right, c->Left() + c->Width() + 8);
      bottom = std::max(bottom, c->Top() + c->Height() + 8);
    }
  if (right > tsPeriodOption->ClientWidth()) SetWidth(Width() + right - tsPeriodOption->ClientWidth());
  if (bottom > tsPeriodOption->ClientHeight()) SetHeight(Height() + bottom - tsPeriodOption->ClientHeight());
}

void TfrmBaseOpt::pgOptionChange(TObject* Sender) {
  TfrmBaseGene::pgOptionChange(Sender);
  // Only a periodic job takes its run date and time from the periodic page.
  if (!PeriodicJob()) return;
  EnsurePeriodicPage();
  BuildCycleMode();
  firstRunDateText_ = FirstRunDate(Walker().NormalizeDate(meStartDate->GetText(), false, ""));
  edDate->SetEditMask(Walker().DateMask());
  const int kind = cycleMode_.IsArray() ? cycleMode_[cycleMode_.LowBound()].AsInt() : 0;
  if (kind != 3) {
    // For any other kind, the run date is the first run date, left blank when it does not convert
    // (YmdToDate gives 0), and the hour and minute come from the periodic spins.
    const TDateTime first = YmdToDate(firstRunDateText_);
    edDate->SetText(first ? FormatDateSep(Walker().DateFormatKind(), Walker().DateSeparator(), first)
                          : std::string());
    edHour->SetText(sePeriodHour->GetText());
    edMin->SetText(sePeriodMin->GetText());
  } else {
    // Kind 3 has no first run date, so today's date and the current hour and minute are shown.
    edDate->SetText(FormatDateSep(Walker().DateFormatKind(), Walker().DateSeparator(), Date()));
    edHour->SetText(FormatDateTime("hh", Now()));
    edMin->SetText(FormatDateTime("nn", Now()));
  }
}

bool TfrmBaseOpt::EditRecipients(std::string& Xml, const std::string& StartupPortal,
                                 const std::string& PortalWebService) {
  // The dialog answers the text it was given after Cancel.
  Xml = EditNotifyRecipients(this, Xml, StartupPortal, PortalWebService);
  // Always true: after Cancel the text given comes back, so the stored recipients stay the same.
  return true;
}
void TfrmBaseOpt::btnInsertClick(TObject*) {
  // Leaving the field being edited runs its exit check; a failed one stops here.
  if (pnlCondition->CanFocus()) pnlCondition->SetFocus();
  // Leaving the field being edited may have just set the validation flag.
  if (ValidationFailed()) return;
  auto* dialog = new TfrmGeneCondition(this, Walker().DateFields(), 4);
  dialog->ShowModal();
  const Variant result = dialog->Result();
  // The dialog is freed right after its result is read and before the result is used.
  dialog->Free();
  const std::string name = result[0].AsString();
  // An empty name means nothing was chosen, so no condition is saved; element 2 is the flag passed
  // to SaveCondition.
  if (name.empty()) return;
  SaveCondition(schemeControls_, name, result[2].AsBool());
  RefreshConditionList();
}

void TfrmBaseOpt::btnPeriodClick(TObject*) {
  try {
    const bool down = btnPeriod->Down();
    if (down) EnsurePeriodicPage();
    // DynamicFields exists only once the periodic page has been made, hence the check.
    if (DynamicFields) DynamicFields->pnEdit->SetVisible(false);
    if (Panel1->CanFocus()) Panel1->SetFocus();
    tsPeriodOption->SetTabVisible(down);
    if (down) {
      // Only before the first preparation: the required fields from before the periodic page are
      // kept in savedRequired_ for UpdatePeriodicRequired.
      if (periodicPagePending_) savedRequired_ = Walker().RequiredFields();
      PreparePeriodicPage();
      pgOption->SetActivePage(tsPeriodOption);
      grpGenTime->SetEnabled(false);
      rdoExceptTime->SetChecked(true);  // at a set time; its handler sets the run date's list
      edDate->SetEditMask(Walker().DateMask());
      // The run date starts as the periodic start date.
      edDate->SetText(meStartDate->GetText());
      UpdateTimeRequired();
    } else {
      pgOption->SetActivePageIndex(0);
      grpGenTime->SetEnabled(true);
      rdoQueue->SetChecked(true);
      rdoQueueClick(rdoQueue);
      timeRequired_.clear();
      updatingRequired_ = true;
      // With the flag set and an empty spec, only the required fields outside the option pages
      // stay, so those added for the periodic page and the run time go.
      SetRequiredFields(timeRequired_);
      updatingRequired_ = false;
    }
  } catch (const std::exception& e) {
    // A failure is only logged; the button keeps the state it was clicked into.
    Messages().LogError(e.what());
  }
}

bool TfrmBaseOpt::PeriodicJob() const {
  // False while btnPeriod is unset as well as when it is up.
  return btnPeriod && btnPeriod->Down();
}

bool TfrmBaseOpt::BuildRequestParams(Variant& Params) {
  if (!TfrmBaseGene::BuildRequestParams(Params)) return false;
  if (!PeriodicJob()) return true;
  try {
    EnsurePeriodicPage();
    // The schedule, the rules with their option index, and the option values
    // moved to the first run date. An hourly job has no first run date: its
    // values are moved from today, the day it starts.
    const Variant schedule = PeriodicPage->ScheduleRecord(cycleMode_);
    const Variant rules = RuleList();
    const std::string runDate =
        firstRunDateText_.empty() ? FormatDateTime("yyyymmdd", Date()) : firstRunDateText_;
    // Slots are relative to the low bound: lo+2 holds the option values that the date rules move.
    const int lo = Params.LowBound();
    const Variant moved = ApplyDateRules(VarArrayOf({Params[lo + 2], schedule, rules}), runDate);
    // Rules that cannot be applied leave the values as built: the job
    // server moves them again for each run, and an empty text would lose them.
    if (moved.IsArray())
      Params[lo + 2] = moved;
    else
      Messages().LogError("the date rules could not be applied to the first run");
    // Afterwards the array holds lo+3 for the schedule and lo+4 for the rules; with lo = 0 these
    // are slots 3 and 4.
    Params.Array().Redim(lo + 4);
    Params[lo + 3] = schedule;
    Params[lo + 4] = rules;
    // btnOkClick later overwrites this with the converted parameters.
    Request().Params = Params;
    return true;
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    return false;
  }
}

// ---- scheme controls -----------------------------------------------------------

void TfrmBaseOpt::CollectControls(TWinControl* Parent, std::string& List) {
  std::vector<TWinControl*> controls;
  Parent->GetTabOrderList(controls);
  for (TWinControl* c : controls) {
    // Parts of a compound control (a panel's edits) are kept by the control.
    if (c->Name().empty() || c->Owner() != this) continue;
    if (c->InheritsFrom("TCustomMemo")) continue;
    const char* prop = nullptr;
    if (c->InheritsFrom("TCustomEdit"))
      prop = ".text";
    else if (c->InheritsFrom("TCustomComboBox") || c->InheritsFrom("TQzRadioGroup"))
      prop = ".itemindex";
    else if (c->InheritsFrom("TCustomCheckBox") || c->InheritsFrom("TBitCheckBox") ||
             c->InheritsFrom("TRadioButton") || c->InheritsFrom("TQzRadioButton"))
      prop = ".checked";
    else if (c->InheritsFrom("TSelectPanel"))
      prop = ".style";
    // Each kept control adds "name.property;", for example "edCust.text;cboKind.itemindex;"; the
    // first matching class test decides the property.
    if (prop) List += c->Name() + prop + ";";
  }
}

void TfrmBaseOpt::CollectSchemeControls() {
  std::string list;
  for (int i = 0; i < pgOption->PageCount(); ++i) {
    TTabSheet* page = pgOption->Pages(i);
    if (page == tsPeriodOption || page == tsOption2) continue;
    CollectControls(page, list);
  }
  // Appends, so anything collected earlier stays at the front.
  schemeControls_ += list;
}

// ---- generation time and required fields ----------------------------------------

TWinControl* TfrmBaseOpt::HoldingPage(TControl* Control) const {
  // Climbs the parents and returns the control just below the form or below a page control. An
  // edit on a panel on tsOption2 inside pgOption gives tsOption2. A non-windowed control, or one
  // not under the form, gives nullptr.
  TWinControl* w = dynamic_cast<TWinControl*>(Control);
  while (w && w->Parent()) {
    TWinControl* parent = w->Parent();
    if (parent == this || parent->InheritsFrom("TPageControl")) return w;
    w = parent;
  }
  return nullptr;
}

void TfrmBaseOpt::SetRequiredFields(const std::string& Spec) {
  std::string kept;
  size_t start = 0;
  // The current list is comma-separated; each item starts with a name, and the item's first ";"
  // field is that name.
  const std::string current = Walker().RequiredFields();
  for (;;) {
    const size_t comma = current.find(',', start);
    const std::string item =
        TrimText(current.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma + 1;
    const std::string name = TrimText(GetField(item, ";", 1));
    // A name already kept is skipped, and so is one naming no windowed component.
    if (!name.empty() && !HasItem(kept, name)) {
      auto* w = dynamic_cast<TWinControl*>(FindComponent(name));
      if (w) {
        TWinControl* page = HoldingPage(w);
        const bool optionPage = page && (page == tsOption2 || page == tsPeriodOption);
        // When updating, whole items outside the option pages are carried over; otherwise only
        // bare names on the option pages are. Example: current "edA;1,edB" with edA outside and
        // edB on tsPeriodOption, updating with Spec "edDate", gives "edDate,edA;1".
        if (updatingRequired_ && !optionPage)
          kept += "," + item;
        else if (!updatingRequired_ && optionPage)
          kept += "," + name;
      }
    }
    // After the last item the loop ends before the next start is used.
    if (comma == std::string::npos) break;
  }
  // The base puts back the colours and the handlers of the previous fields.
  TfrmBaseGene::SetRequiredFields(Spec + kept);
}

void TfrmBaseOpt::UpdateTimeRequired() {
  std::string spec;
  // Unlike UpdatePeriodicRequired, this leaves out savedRequired_.
  for (const std::string* list : {&cycleRequired_, &rangeRequired_, &timeRequired_})
    if (!list->empty()) spec += *list + ",";
  updatingRequired_ = true;
  SetRequiredFields(spec);
  updatingRequired_ = false;
}

void TfrmBaseOpt::rdoQueueClick(TObject*) {
  // Queue mode needs no run time, so the time panel is disabled and edDate stops being required.
  pnlTime->SetEnabled(false);
  timeRequired_.clear();
  UpdateTimeRequired();
}

void TfrmBaseOpt::rdoExceptTimeClick(TObject*) {
  pnlTime->SetEnabled(true);
  timeRequired_ = "edDate";
  if (PeriodicJob()) {
    UpdateTimeRequired();
  } else {
    // Only the run date, but the conditions' own required fields stay.
    updatingRequired_ = true;
    SetRequiredFields("edDate");
    updatingRequired_ = false;
  }
}

void TfrmBaseOpt::edDateEnter(TObject*) {}
void TfrmBaseOpt::edDateExit(TObject*) {}

int TfrmBaseOpt::GenerationMode() const {
  // 2 is at a set time (always for a periodic job), 1 is real time and 0 is the queue;
  // GetEnvironment stores this in slot 10.
  if (PeriodicJob() || rdoExceptTime->Checked()) return 2;
  return rdoRealTime->Checked() ? 1 : 0;
}

// ---- the request -----------------------------------------------------------------

bool TfrmBaseOpt::RunDateTime(TDateTime& When) {
  std::string ymd;
  if (PeriodicJob()) {
    EnsurePeriodicPage();
    BuildCycleMode();
    firstRunDateText_ = FirstRunDate(Walker().NormalizeDate(meStartDate->GetText(), false, ""));
    ymd = firstRunDateText_;
    edHour->SetText(sePeriodHour->GetText());
    edMin->SetText(sePeriodMin->GetText());
    // A periodic job always starts on the whole minute.
    edSec->SetText("00");
    // Every N hours: from now; there is no first run date to check.
    if (cycleMode_.IsArray() && cycleMode_[cycleMode_.LowBound()].AsInt() == 3) {
      When = Now();
      return true;
    }
  } else {
    // Outside a periodic job, the run date is the typed date, normalized to year-month-day text.
    ymd = Walker().NormalizeDate(edDate->GetText(), false, "");
  }
  // A day past the end of its month is no date (it does not roll on).
  if (ymd.empty() || !IsValidYmd(ymd)) return false;
  const TDateTime day = YmdToDate(ymd);
  if (day == 0) return false;
  auto part = [](TQzSpinEdit* s, int max) {
    const std::string t = TrimText(s->GetText());
    // Takes only one or two digits up to max: "7" and "07" give 7, while an hour of "24", "", "1a"
    // or "123" gives -1.
    if (t.empty() || t.size() > 2 || !std::all_of(t.begin(), t.end(), ::isdigit)) return -1;
    const int v = std::stoi(t);
    return v <= max ? v : -1;
  };
  const int h = part(edHour, 23), m = part(edMin, 59), s = part(edSec, 59);
  if (h < 0 || m < 0 || s < 0) return false;
  // The day plus the time of day; for example 14:30:00 adds that fraction of a day.
  When = day + EncodeTime(h, m, s, 0);
  return true;
}

bool TfrmBaseOpt::GetEnvironment(Variant& Env, int Count) {
  if (!TfrmBaseGene::GetEnvironment(Env, Count)) return false;
  const bool periodic = PeriodicJob();
  // Slot 9 is written only for a periodic job, with the program kind in lower case.
  if (periodic) Env[9] = Variant(LowerAscii(Program().Kind));
  const int mode = GenerationMode();
  Env[10] = Variant(mode);
  // Unchecked notification sends empty text but keeps the stored recipients.
  Env[12] = Variant(chkNotify->Checked() ? notifyRecipients_ : std::string());
  if (mode != 2) {
    // Modes 0 and 1 run from now and need no run time check.
    Env[11] = Variant::FromDate(Now());
    return true;
  }
  TDateTime when = 0;
  bool ok = false;
  try {
    ok = RunDateTime(when);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // On a bad run time, slot 10 is reset to 0 and a message built from two catalogue texts is
    // shown; false stops the caller.
    Env[10] = Variant(0);
    Messages().ShowMessageCode("E;000005;" + Messages().GetMessageText("I", "000009") +
                               Messages().GetMessageText("I", "000010"));
    return false;
  }
  Env[11] = Variant::FromDate(when);
  return true;
}

Variant TfrmBaseOpt::WideRequest(const Variant& Params) {
  // The whole parameter tree is converted with the fixed code page given here before it is sent.
  return VariantFromCodePage(Params, 936);
}

// ---- submit ----------------------------------------------------------------------

void TfrmBaseOpt::btnOkClick(TObject* Sender) {
  TfrmBaseGene::btnOkClick(Sender);
  Variant params;
  if (!BuildRequestParams(params)) return;
  params = WideRequest(params);
  Request().Params = params;
  // "ERROR" marks a failure. The server's answer is compared case-insensitively, so an exception
  // and an error answer take the same path.
  std::string job = "ERROR";
  try {
    job = TextOf(ServerRequest(ServerObject(), params));
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    job = "ERROR";
  }
  if (!SameText(job, "ERROR")) {
    // The minus sign in the code depends on ShowRequestNumber; the job text follows it.
    Messages().ShowMessageCode((Pushed().ShowRequestNumber ? "I;000004;" : "I;-000004;") + job);
    SetResultCode(1);
    SetResultData(Variant(job));
    // The form stays open after the stay variant; the result code and data are set either way.
    if (closeAfterSubmit_) Close();
    return;
  }
  ShowRequestError();
}

void TfrmBaseOpt::ShowRequestError() {
  std::string reason;
  try {
    reason = ServerErrorDescript(ServerObject());
  } catch (...) {
    reason.clear();
  }
  Messages().ShowMessageCode("E;000013;" + reason);
}

void TfrmBaseOpt::btnCancelClick(TObject* Sender) {
  TfrmBaseGene::btnCancelClick(Sender);  // the close is posted: the form is still here
  // 2 marks cancel, against 1 for a successful submit.
  SetResultCode(2);
}

void TfrmBaseOpt::btnSpdClick(TObject*) {
  // The menu opens at btnOk's bottom-left corner in screen coordinates.
  const TPoint at = btnOk->ClientToScreen(TPoint{0, btnOk->Height()});
  pmOKExit->Popup(at.X, at.Y);
}

void TfrmBaseOpt::miOKExitClick(TObject*) {
  closeAfterSubmit_ = true;
  btnOk->SetGlyph(btnOK02->Glyph());
  // The choice lasts for later plain OK clicks; Click runs btnOkClick.
  btnOk->Click();
}

void TfrmBaseOpt::miOKNoExitClick(TObject*) {
  closeAfterSubmit_ = false;
  btnOk->SetGlyph(btnOK01->Glyph());
  btnOk->Click();
}

// ---- notification ----------------------------------------------------------------

std::string TfrmBaseOpt::DefaultRecipients() const {
  // The user id is escaped because it sits inside a double-quoted attribute.
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?><Root><R1 ID=\"" + XmlAttr(RunParams().UserId) +
         "\" Name=\"\" Type=\"5\" Msg=\"YNN\"/></Root>";
}

void TfrmBaseOpt::chkNotifyClick(TObject*) {
  btnNotify->SetEnabled(chkNotify->Checked());
  // Defaults are filled only when notification is turned on with no recipients; turning it off
  // keeps the list.
  if (chkNotify->Checked() && notifyRecipients_.empty()) notifyRecipients_ = DefaultRecipients();
}

void TfrmBaseOpt::btnNotifyClick(TObject*) {
  // Reads the first column of the first row. A flat answer, whose first element is not an array,
  // gives that element's text; any other shape gives "".
  auto first = [this](const char* sql) {
    const Variant answer = Host().CounterValue("SimpleSQL", VarArrayOf({Variant(sql), Variant("MA003")}));
    if (!answer.IsArray() || answer.DimCount() != 1 || answer.HighBound() < answer.LowBound())
      return std::string();
    const Variant& row = answer[answer.LowBound()];
    if (!row.IsArray()) return TextOf(row);
    return row.HighBound() >= row.LowBound() ? TextOf(row[row.LowBound()]) : std::string();
  };
  portalStartup_ = first("SELECT MA003 FROM KRNINTMA WHERE MA001='StartupPortal' ");
  portalWebService_ = first("SELECT MA003 FROM KRNINTMA WHERE MA001='Portal WS' ");
  std::string xml = notifyRecipients_;
  if (EditRecipients(xml, portalStartup_, portalWebService_)) notifyRecipients_ = xml;
}

// ---- F2 --------------------------------------------------------------------------

void TfrmBaseOpt::HandleF2(uint16_t Key, TControl* Control) {
  TfrmBaseGene::HandleF2(Key, Control);
  if (IsEmptyOrNull(Host().Lookup())) return;  // without a date picker the text stays
  // Only the run date and the periodic page's two dates get the date picker here.
  if (Control == edDate || Control == meStartDate || Control == meEndDate)
    Control->SetText(Host().PickDate(Control->GetText(), true));
}

}  // namespace qz
