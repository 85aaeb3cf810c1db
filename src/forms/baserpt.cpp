/*
 * Extends the option form for reports with output kinds (view, HTML, direct print kept as bits in
 * outputKinds_), a date display type, and footer and sign-in blocks whose codes are checked or
 * looked up through host checks, with entryValue_ holding a block code as it stood on entry. It
 * also adds three actions. The query runs the report library on this thread behind a progress
 * window, the design action opens the job through the queue manager object, and the web design
 * action opens a web report address in a browser. Each action builds the request, registers it
 * with the job server (RegisterDirectRun gives the job number), converts it to code page 936, runs
 * the library with the request's values (RunReportLibrary) and then records the end of the run.
 * Run must come first, because it sets serverHere_ and loads the blocks' defaults.
 */
#include "forms/baserpt.h"

#include <algorithm>
#include <array>
#include <memory>

#include "contracts/hostcontract.h"
#include "controls/btchkbox.h"
#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "controls/qzradiobutton.h"
#include "forms/formtexts.h"
#include "forms/runningwincf.h"
#include "platform/net/webobjects.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/recentdocs.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/formreader.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "services/alertlog.h"
#include "services/libstrs.h"

namespace qz {

namespace {

// Pictures of the three action buttons (16 x 16, palette of the glyph
// library): constants, so that loading the library builds nothing for them.
constexpr std::array<std::string_view, 16> kQueryGlyph = {
    "................", "..kkkkkkkkkk....", "..kwwwwwwwwk....", "..kwdddddwwk....",
    "..kwwwwwwwwk....", "..kwddddkkkk....", "..kwwwwkyywwk...", "..kwdddkywwwk...",
    "..kwwwwkwwwwk...", "..kwwwwkwwwyk...", "..kwwwwwkkkkk...", "..kkkkkkkkkkkk..",
    "............kkk.", ".............kk.", "................", "................"};
constexpr std::array<std::string_view, 16> kDesignGlyph = {
    "................", "..........kk....", ".........kyyk...", "........kyyk....",
    ".......kyyk.....", "......kyyk......", ".....kyyk.......", "....kyyk........",
    "...kyyk.........", "...kkk..........", "..kk............", "................",
    "bbbbbbbbbbbbbb..", "................", "................", "................"};
constexpr std::array<std::string_view, 16> kWebGlyph = {
    "................", ".....bbbbbb.....", "...bbwbbbbwbb...", "..bwwbbwwbbwwb..",
    "..bbbbbbbbbbbb..", ".bwwbbwwwwbbwwb.", ".bbbbbbbbbbbbbb.", ".bwwbbwwwwbbwwb.",
    ".bbbbbbbbbbbbbb.", ".bwwbbwwwwbbwwb.", "..bbbbbbbbbbbb..", "..bwwbbwwbbwwb..",
    "...bbwbbbbwbb...", ".....bbbbbb.....", "................", "................"};

}  // namespace

// Registers the report form's published controls by name with their declared class names, then its
// handlers; btnPeriodClick is listed too, so the name reaches this form's override.
static void RegisterBaseRptProps(TClassInfo& ci) {
  TClassBuilder<TfrmBaseRpt>(ci)
      .Obj("grpGenType", FieldGet<&TfrmBaseRpt::grpGenType>, FieldSet<&TfrmBaseRpt::grpGenType>, "TGroupBox")
      .Obj("chkView", FieldGet<&TfrmBaseRpt::chkView>, FieldSet<&TfrmBaseRpt::chkView>, "TBitCheckBox")
      .Obj("chkHTML", FieldGet<&TfrmBaseRpt::chkHTML>, FieldSet<&TfrmBaseRpt::chkHTML>, "TBitCheckBox")
      .Obj("chkDirectPrint", FieldGet<&TfrmBaseRpt::chkDirectPrint>, FieldSet<&TfrmBaseRpt::chkDirectPrint>,
           "TBitCheckBox")
      .Obj("lblDateType", FieldGet<&TfrmBaseRpt::lblDateType>, FieldSet<&TfrmBaseRpt::lblDateType>,
           "TDBLabel")
      .Obj("cboDateType", FieldGet<&TfrmBaseRpt::cboDateType>, FieldSet<&TfrmBaseRpt::cboDateType>,
           "TComboBox")
      .Obj("grpNote", FieldGet<&TfrmBaseRpt::grpNote>, FieldSet<&TfrmBaseRpt::grpNote>, "TGroupBox")
      .Obj("lblNoteID", FieldGet<&TfrmBaseRpt::lblNoteID>, FieldSet<&TfrmBaseRpt::lblNoteID>, "TLabel")
      .Obj("edNoteID", FieldGet<&TfrmBaseRpt::edNoteID>, FieldSet<&TfrmBaseRpt::edNoteID>, "TEdit")
      .Obj("btnNote", FieldGet<&TfrmBaseRpt::btnNote>, FieldSet<&TfrmBaseRpt::btnNote>, "TF2Button")
      .Obj("lblNote1", FieldGet<&TfrmBaseRpt::lblNote1>, FieldSet<&TfrmBaseRpt::lblNote1>, "TLabel")
      .Obj("lblNote2", FieldGet<&TfrmBaseRpt::lblNote2>, FieldSet<&TfrmBaseRpt::lblNote2>, "TLabel")
      .Obj("lblNote3", FieldGet<&TfrmBaseRpt::lblNote3>, FieldSet<&TfrmBaseRpt::lblNote3>, "TLabel")
      .Obj("edNote1", FieldGet<&TfrmBaseRpt::edNote1>, FieldSet<&TfrmBaseRpt::edNote1>, "TEdit")
      .Obj("edNote2", FieldGet<&TfrmBaseRpt::edNote2>, FieldSet<&TfrmBaseRpt::edNote2>, "TEdit")
      .Obj("edNote3", FieldGet<&TfrmBaseRpt::edNote3>, FieldSet<&TfrmBaseRpt::edNote3>, "TEdit")
      .Obj("chkNoteEPPrint", FieldGet<&TfrmBaseRpt::chkNoteEPPrint>, FieldSet<&TfrmBaseRpt::chkNoteEPPrint>,
           "TBitCheckBox")
      .Obj("grpSignIn", FieldGet<&TfrmBaseRpt::grpSignIn>, FieldSet<&TfrmBaseRpt::grpSignIn>, "TGroupBox")
      .Obj("lblSignInID", FieldGet<&TfrmBaseRpt::lblSignInID>, FieldSet<&TfrmBaseRpt::lblSignInID>, "TLabel")
      .Obj("edSignInID", FieldGet<&TfrmBaseRpt::edSignInID>, FieldSet<&TfrmBaseRpt::edSignInID>, "TEdit")
      .Obj("btnSignIn", FieldGet<&TfrmBaseRpt::btnSignIn>, FieldSet<&TfrmBaseRpt::btnSignIn>, "TF2Button")
      .Obj("lblSignIn1", FieldGet<&TfrmBaseRpt::lblSignIn1>, FieldSet<&TfrmBaseRpt::lblSignIn1>, "TLabel")
      .Obj("lblSignIn2", FieldGet<&TfrmBaseRpt::lblSignIn2>, FieldSet<&TfrmBaseRpt::lblSignIn2>, "TLabel")
      .Obj("lblSignIn3", FieldGet<&TfrmBaseRpt::lblSignIn3>, FieldSet<&TfrmBaseRpt::lblSignIn3>, "TLabel")
      .Obj("edSignIn1", FieldGet<&TfrmBaseRpt::edSignIn1>, FieldSet<&TfrmBaseRpt::edSignIn1>, "TEdit")
      .Obj("edSignIn2", FieldGet<&TfrmBaseRpt::edSignIn2>, FieldSet<&TfrmBaseRpt::edSignIn2>, "TEdit")
      .Obj("edSignIn3", FieldGet<&TfrmBaseRpt::edSignIn3>, FieldSet<&TfrmBaseRpt::edSignIn3>, "TEdit")
      .Obj("chkSignInEPPrint", FieldGet<&TfrmBaseRpt::chkSignInEPPrint>,
           FieldSet<&TfrmBaseRpt::chkSignInEPPrint>, "TBitCheckBox")
      .Obj("btnQuery", FieldGet<&TfrmBaseRpt::btnQuery>, FieldSet<&TfrmBaseRpt::btnQuery>, "TBitBtn")
      .Obj("btnDesign", FieldGet<&TfrmBaseRpt::btnDesign>, FieldSet<&TfrmBaseRpt::btnDesign>, "TBitBtn")
      .Obj("btnWebDesign", FieldGet<&TfrmBaseRpt::btnWebDesign>, FieldSet<&TfrmBaseRpt::btnWebDesign>,
           "TBitBtn")
      .Method<TNotifyEvent, &TfrmBaseRpt::chkViewClick>("chkViewClick")
      .Method<TNotifyEvent, &TfrmBaseRpt::FormCreate>("FormCreate")
      .Method<TNotifyEvent, &TfrmBaseRpt::FormShow>("FormShow")
      .Method<TNotifyEvent, &TfrmBaseRpt::edNoteIDEnter>("edNoteIDEnter")
      .Method<TNotifyEvent, &TfrmBaseRpt::edNoteIDExit>("edNoteIDExit")
      .Method<TNotifyEvent, &TfrmBaseRpt::edSignInIDExit>("edSignInIDExit")
      .Method<TNotifyEvent, &TfrmBaseRpt::btnQueryClick>("btnQueryClick")
      .Method<TNotifyEvent, &TfrmBaseRpt::btnDesignClick>("btnDesignClick")
      .Method<TNotifyEvent, &TfrmBaseRpt::btnWebDesignClick>("btnWebDesignClick")
      .Method<TNotifyEvent, &TfrmBaseRpt::btnPeriodClick>("btnPeriodClick")
      .Factory();
}

// Ties TfrmBaseRpt to its parent TfrmBaseOpt and to the registration above.
QZ_IMPLEMENT_CLASS(TfrmBaseRpt, TfrmBaseOpt, RegisterBaseRptProps)

TfrmBaseRpt::TfrmBaseRpt(TComponent* owner) : TfrmBaseOpt(owner) {
  // The layout is the form's description (baserpt.qzf); the action buttons'
  // pictures are drawn here.
  LoadFormDescription(*this, "TfrmBaseRpt");
  // This runs after LoadFormDescription, which must have set the three buttons because they are
  // dereferenced here; each button gets one 16-row picture drawn through DrawGlyph.
  const std::pair<TBitBtn*, std::span<const std::string_view>> actions[] = {
      {btnQuery, kQueryGlyph}, {btnDesign, kDesignGlyph}, {btnWebDesign, kWebGlyph}};
  for (const auto& [button, rows] : actions) {
    TBitmap picture;
    DrawGlyph(picture, rows);
    button->SetGlyph(&picture);
  }
}

// ---- creation, showing ---------------------------------------------------------

void TfrmBaseRpt::FormCreate(TObject* Sender) {
  // The option form's creation runs first; this form then starts with no extension name and no
  // remembered entry code.
  TfrmBaseOpt::FormCreate(Sender);
  extName_.clear();
  entryValue_.clear();
  // Puts the web design button 15 pixels to the right of the period button's right edge.
  btnWebDesign->SetLeft(btnPeriod->Left() + btnPeriod->Width() + 15);
}

void TfrmBaseRpt::FormShow(TObject* Sender) {
  TfrmBaseOpt::FormShow(Sender);
  // Binds each F2 button to its block's code edit.
  btnNote->SetF2Control(edNoteID);
  btnSignIn->SetF2Control(edSignInID);
  // The web design button is hidden only when setting SYS181 is exactly "N"; an empty or any other
  // value shows it.
  btnWebDesign->SetVisible(Host().Setting("SYS181") != "N");
}

void TfrmBaseRpt::InitSystemPage() {
  TfrmBaseOpt::InitSystemPage();
  // These only enlarge the form, to at least 585 by 460, so a larger form keeps its size; the tab
  // orders 0 to 6 below follow the new layout.
  if (Width() < 585) SetWidth(585);
  if (Height() < 460) SetHeight(460);
  lblToday->SetLeft(8);
  edPrintDate->SetBounds(70, edPrintDate->Top(), 75, edPrintDate->Height());
  edPrintDate->SetTabOrder(0);
  btnPrintDate->UpdatePosition();
  lblDateType->SetLeft(224);
  cboDateType->SetBounds(280, edPrintDate->Top(), cboDateType->Width(), cboDateType->Height());
  cboDateType->SetTabOrder(1);
  grpGenTime->SetBounds(grpGenTime->Left(), 31, 225, grpGenTime->Height());
  grpGenTime->SetTabOrder(2);
  grpGenType->SetBounds(242, 31, 146, 62);
  grpGenType->SetTabOrder(3);
  chkNotify->SetBounds(241, 120, chkNotify->Width(), chkNotify->Height());
  chkNotify->SetTabOrder(4);
  btnNotify->SetBounds(350, 116, btnNotify->Width(), btnNotify->Height());
  grpNote->SetBounds(8, 152, 420, 99);
  grpNote->SetTabOrder(5);
  grpSignIn->SetBounds(8, 256, 420, 99);
  grpSignIn->SetTabOrder(6);
}

void TfrmBaseRpt::InitProgramSettings() {
  TfrmBaseOpt::InitProgramSettings();
  // The form's own option count is taken before ReservedOptions becomes 4 and is clamped at 0:
  // with OptionCount 3 and ReservedOptions 5, own is -2 and the count set is 0.
  const int own = Request().OptionCount - Request().ReservedOptions;
  // Fourteen entries, matching the slots 13 and 14 that GetEnvironment fills.
  Request().EnvironmentCount = 14;
  Request().ReservedOptions = 4;
  SetOptionCount(std::max(own, 0));
  Program().Kind = "R";
  // Output starts as view only (bit 1); chkViewClick keeps the bits afterwards.
  outputKinds_ = 1;
  const int kind = Walker().DateFormatKind();
  // DateFormatKind counts from 1 and the combo from 0: kind 2 selects item 1, while kind 0 or a
  // kind above the item count selects item 0.
  cboDateType->SetItemIndex(kind >= 1 && kind <= cboDateType->Items()->Count() ? kind - 1 : 0);
  for (TEdit* e : {edNote1, edNote2, edNote3, edSignIn1, edSignIn2, edSignIn3}) e->SetMaxLength(255);
  // Widens the form by 80 after the base settings have run.
  SetWidth(Width() + 80);
}

// ---- run -------------------------------------------------------------------------

void TfrmBaseRpt::LoadBlockDefaults() {
  // Both blocks start editable; a failed check or a record that is not an array leaves them so.
  btnNote->SetEnabled(true);
  btnSignIn->SetEnabled(true);
  Variant record;
  // Fields are counted from the record's lower bound: 0 and 3 to 5 fill the footer, 6 and 9 to 11
  // fill the sign-in block, and fields 1 and 7 set whether each block stays editable. A missing
  // field reads as "" and so disables its button.
  if (Host().Check("CMSMT", "01", false, record, VarArrayOf({Variant(Program().Id)})) && record.IsArray()) {
    // The check hands data back as stored until the form is converted; these
    // texts go into edits, which the form's conversion leaves alone, so they
    // are brought to the screen's code page here, or a Big5 screen would
    // show (and later send back) GB bytes.
    if (!Converted() && QzConverter) record = QzConverter->DataToDisplay(record);
    edNoteID->SetText(FieldOf(record, 0));
    edNote1->SetText(FieldOf(record, 3));
    edNote2->SetText(FieldOf(record, 4));
    edNote3->SetText(FieldOf(record, 5));
    btnNote->SetEnabled(FieldOf(record, 1) == "Y");
    edSignInID->SetText(FieldOf(record, 6));
    edSignIn1->SetText(FieldOf(record, 9));
    edSignIn2->SetText(FieldOf(record, 10));
    edSignIn3->SetText(FieldOf(record, 11));
    btnSignIn->SetEnabled(FieldOf(record, 7) == "Y");
  }
  // A block's edits are read-only exactly when its button is disabled; LookupBlock tests ReadOnly
  // to skip fixed blocks.
  for (TEdit* e : {edNoteID, edNote1, edNote2, edNote3}) e->SetReadOnly(!btnNote->Enabled());
  for (TEdit* e : {edSignInID, edSignIn1, edSignIn2, edSignIn3}) e->SetReadOnly(!btnSignIn->Enabled());
}

// This only ever disables the query button, when field 3 of the check is "Y"; callers run it after
// their own enabling so the lock wins.
void TfrmBaseRpt::ApplyQueryLock() {
  Variant record;
  if (Host().Check("ADMMB", "11", false, record, VarArrayOf({Variant(Program().Id)})) &&
      FieldOf(record, 3) == "Y")
    btnQuery->SetEnabled(false);
}

// The base Run must succeed first; the block defaults and the date-type trim run under
// LoggingErrors, and a false result there stops Run before serverHere_ and the buttons are set.
bool TfrmBaseRpt::Run(const Variant& Params) {
  if (!TfrmBaseOpt::Run(Params)) return false;
  const bool ok = Messages().LoggingErrors([&] {
    LoadBlockDefaults();
    if (Host().Setting("SYS026") == "2") {
      // No ROC years for this company: the two era entries go.
      const int index = cboDateType->ItemIndex();
      TStrings* items = cboDateType->Items();
      // Deletes from the end down to index 3, keeping the first three items; with five items and
      // index 4 selected, 4 is no longer valid, so item 0 is chosen.
      for (int i = items->Count() - 1; i >= 3; --i) items->Delete(i);
      cboDateType->SetItemIndex(index < items->Count() ? index : 0);
    }
    return true;
  });
  if (!ok) return false;
  // Query and design need the server reached by COM; web design does not depend on it.
  serverHere_ = ServerByCOM();
  btnQuery->SetEnabled(serverHere_);
  btnDesign->SetEnabled(serverHere_);
  ApplyQueryLock();
  return true;
}

// While the period button is down, all three actions are disabled; when it comes up, query and
// design return only if serverHere_, and the query lock is applied again afterwards.
void TfrmBaseRpt::btnPeriodClick(TObject* Sender) {
  TfrmBaseOpt::btnPeriodClick(Sender);
  const bool down = btnPeriod->Down();
  btnQuery->SetEnabled(!down && serverHere_);
  btnDesign->SetEnabled(!down && serverHere_);
  btnWebDesign->SetEnabled(!down);
  ApplyQueryLock();
}

// ---- the request -----------------------------------------------------------------

bool TfrmBaseRpt::GetOptionCaptions(Variant& Captions, int Offset) {
  // Fills the three slots after Offset with [caption, control name] pairs: Offset+1 for sign-in,
  // Offset+2 for the footer, Offset+3 for the date type.
  if (!TfrmBaseOpt::GetOptionCaptions(Captions, Offset)) return false;
  Captions[Offset + 1] = VarArrayOf({Variant(grpSignIn->Caption()), Variant("grpSignIn")});
  Captions[Offset + 2] = VarArrayOf({Variant(grpNote->Caption()), Variant("grpNote")});
  Captions[Offset + 3] = VarArrayOf({Variant(lblDateType->Caption()), Variant("cboDateType")});
  return true;
}

bool TfrmBaseRpt::GetOptionValues(Variant& Values, int Offset) {
  if (!TfrmBaseOpt::GetOptionValues(Values, Offset)) return false;
  auto block = [](TBitCheckBox* every, TEdit* id, TEdit* l1, TEdit* l2, TEdit* l3) {
    return VarArrayOf({Variant(every->Caption()), Variant(every->Checked()), Variant(id->Text()),
                       Variant(l1->Text()), Variant(l2->Text()), Variant(l3->Text())});
  };
  Values[Offset + 1] = block(chkSignInEPPrint, edSignInID, edSignIn1, edSignIn2, edSignIn3);
  Values[Offset + 2] = block(chkNoteEPPrint, edNoteID, edNote1, edNote2, edNote3);
  // The date type is sent 1-based with its text, the same base DateFormatKind uses.
  Values[Offset + 3] = VarArrayOf({Variant(cboDateType->ItemIndex() + 1), Variant(cboDateType->Text())});
  return true;
}

bool TfrmBaseRpt::GetEnvironment(Variant& Env, int Count) {
  if (!TfrmBaseOpt::GetEnvironment(Env, Count)) return false;
  // Slot 13 carries the output bits (view 1, HTML 2, direct print 4) and slot 14 carries the
  // extension name.
  Env[13] = Variant(outputKinds_ & 7);
  Env[14] = Variant(extName_);
  return true;
}

void TfrmBaseRpt::ResetOutputOptions() {
  TfrmBaseOpt::ResetOutputOptions();
  // After the base reset, the direct-print box is clicked as a user would click it.
  SimulateClick(chkDirectPrint, 0, 0);
}

// Host command 3 runs the design action and 4 runs the query; the form closes afterwards only if
// the action left it alive, and the base result is returned in every case.
bool TfrmBaseRpt::HandleHostCommand(int Code) {
  const bool result = TfrmBaseOpt::HandleHostCommand(Code);
  if (Code == 3 || Code == 4) {
    TWeakRef<TfrmBaseRpt> self(this);
    if (Code == 3)
      btnDesignClick(btnDesign);
    else
      btnQueryClick(btnQuery);
    if (self) Close();
  }
  return result;
}

// Only direct children of the two block groups are added: edits as ".text;" entries and check
// boxes as ".checked;" entries, after the base's entries; other controls are skipped.
void TfrmBaseRpt::CollectSchemeControls() {
  TfrmBaseOpt::CollectSchemeControls();
  for (TGroupBox* group : {grpNote, grpSignIn})
    for (int i = 0; i < group->ControlCount(); ++i) {
      TControl* c = group->Controls(i);
      if (c->InheritsFrom("TCustomEdit"))
        AddSchemeControls(c->Name() + ".text;");
      else if (c->InheritsFrom("TBitCheckBox") || c->InheritsFrom("TCustomCheckBox"))
        AddSchemeControls(c->Name() + ".checked;");
    }
}

// ---- output kinds ------------------------------------------------------------------

void TfrmBaseRpt::chkViewClick(TObject*) {
  // At least one kind must stay chosen; when none is, the message is shown and outputKinds_ keeps
  // its old bits. With view and HTML checked, the bits are 1|2 = 3.
  if (!chkView->Checked() && !chkHTML->Checked() && !chkDirectPrint->Checked()) {
    Messages().ShowMessageCode("I;000005;");
    return;  // the kinds stay as they were
  }
  outputKinds_ =
      (chkView->Checked() ? 1 : 0) | (chkHTML->Checked() ? 2 : 0) | (chkDirectPrint->Checked() ? 4 : 0);
}

// ---- footer and sign-in codes --------------------------------------------------------

void TfrmBaseRpt::edNoteIDEnter(TObject* Sender) {
  // Takes the text of whichever control sent the event, so CheckBlockCode can tell whether the
  // code changed.
  if (auto* c = dynamic_cast<TControl*>(Sender)) entryValue_ = c->Text();
}

// The footer is block kind "1"; its not-found message key is 100235.
void TfrmBaseRpt::edNoteIDExit(TObject*) {
  CheckBlockCode(edNoteID, edNote1, edNote2, edNote3, "1", "100235");
}

// Sign-in is block kind "2"; its not-found message key is 100236.
void TfrmBaseRpt::edSignInIDExit(TObject*) {
  CheckBlockCode(edSignInID, edSignIn1, edSignIn2, edSignIn3, "2", "100236");
}

void TfrmBaseRpt::CheckBlockCode(TEdit* Id, TEdit* Line1, TEdit* Line2, TEdit* Line3, const char* Kind,
                                 const char* NotFound) {
  const std::string code = Id->Text();
  // An unchanged code, or an exit while Cancel is active, changes nothing.
  if (code == entryValue_ || Messages().CancelIsActive()) return;
  // Any changed code first empties the whole block, so a code that is not found leaves no stale
  // lines.
  for (TEdit* e : {Id, Line1, Line2, Line3}) e->SetText("");
  entryValue_.clear();
  // A blank code stays blank without a host check.
  if (TrimText(code).empty()) return;
  Variant record;
  // When the code is found, it is put back with lines from fields 1 to 3 and becomes the entry
  // value, so leaving the edit again does not check it a second time.
  if (Host().Check("CMSMS", "01", false, record, VarArrayOf({Variant(Kind), Variant(code)}))) {
    Id->SetText(code);
    entryValue_ = code;
    Line1->SetText(FieldOf(record, 1));
    Line2->SetText(FieldOf(record, 2));
    Line3->SetText(FieldOf(record, 3));
    return;
  }
  Messages().ShowMessageCode("W;000004;" + Messages().GetMessageText("R", NotFound));
  // Focus goes back to the code edit only when it can take focus.
  if (Id->Enabled() && Id->CanFocus()) Id->SetFocus();
}

// The lookup's row has a different layout from the check's record: the code is field 0 and the
// lines are fields 2 to 4. Nothing changes when no row was chosen.
void TfrmBaseRpt::LookupBlock(TEdit* Id, TEdit* Line1, TEdit* Line2, TEdit* Line3, const char* Kind) {
  if (Id->ReadOnly()) return;  // a block the program fixes is not looked up
  Variant result;
  ShowLookup("CMSMS", "01", result, false, "", VarArrayOf({Variant(Kind)}));
  const Variant row = ChosenRow(result);
  if (row.IsEmpty()) return;
  Id->SetText(FieldOf(row, 0));
  entryValue_ = Id->Text();  // chosen from the list: leaving the edit does not check again
  Line1->SetText(FieldOf(row, 2));
  Line2->SetText(FieldOf(row, 3));
  Line3->SetText(FieldOf(row, 4));
}

// For the two code edits, the option form's F2 handling is skipped in favour of the base form's
// part plus this form's lookup; every other control goes through the option form.
void TfrmBaseRpt::HandleF2(uint16_t Key, TControl* Control) {
  if (Control == edNoteID) {
    // The base form's part only (the focus): the lookup is this form's, not
    // the option form's.
    TfrmBaseGene::HandleF2(Key, Control);  // NOLINT(bugprone-parent-virtual-call)
    LookupBlock(edNoteID, edNote1, edNote2, edNote3, "1");
  } else if (Control == edSignInID) {
    TfrmBaseGene::HandleF2(Key, Control);  // NOLINT(bugprone-parent-virtual-call): as above
    LookupBlock(edSignInID, edSignIn1, edSignIn2, edSignIn3, "2");
  } else {
    TfrmBaseOpt::HandleF2(Key, Control);
  }
}

// ---- the direct query ------------------------------------------------------------------

std::string TfrmBaseRpt::RequestComputerName() {
  // Any failure or an empty name gives "Unknown"; a longer name is cut to 16 characters.
  std::string name;
  try {
    name = GetComputerName();
  } catch (...) {
    name.clear();
  }
  if (name.empty()) return "Unknown";
  return name.substr(0, 16);
}

std::string TfrmBaseRpt::JobItemNumber(const std::string& JobNumber) {
  // The first eight characters plus "0001": "12345678AB" gives "123456780001", and a shorter text
  // such as "ERROR" is kept whole, giving "ERROR0001".
  return JobNumber.substr(0, 8) + "0001";
}

// Params is widened in place and kept as the request. The server's answer as text is the job
// number; an exception is logged and gives "ERROR", which RecordRunEnd and MakeReportData treat as
// no registered run.
std::string TfrmBaseRpt::RegisterDirectRun(Variant& Params) {
  Params = WideRequest(Params);
  Request().Params = Params;
  try {
    return TextOf(ServerRequest1(ServerObject(), Params, RequestComputerName()));
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    return "ERROR";
  }
}

// The option values are the request's third element from its lower bound, or unassigned when the
// request is not an array; the run's item number comes from JobItemNumber.
bool TfrmBaseRpt::RunReportLibrary(const std::string& JobNumber, const std::string& Kind) {
  const Variant& request = Request().Params;
  const Variant values = request.IsArray() ? request[request.LowBound() + 2] : Variant();
  return RunServerLibrary(
      Variant(JobNumber), Variant(Program().Id), Variant(extName_), Variant(RunParams().CompanyId),
      Variant(RunParams().UserId), Variant(Program().ServerClassName), Variant(Kind),
      Variant(RunParams().DatabaseName), values, Variant(1), Variant(JobItemNumber(JobNumber)));
}

// The failure text is followed by the message log converted from database text.
void TfrmBaseRpt::ShowFailure() {
  std::string reason;
  GetLangText("TfrmBaseRpt", "sFailedReason", reason, false, "产生报表失败! 原因: ");
  Messages().MessageBox(reason + "\r" + TextOf(FromDatabase(Variant(Messages().TextLog()))), mtError,
                        DlgBtn(mbOK));
}

namespace {

// The progress window of one action, shown at once and removed at its end.
class TProgressWindow {
 public:
  // The window is shown, painted and animated at once, because the library then holds this thread.
  // The weak reference lets the destructor free only a window that still exists.
  explicit TProgressWindow(TfrmBaseRpt* owner) : window_(new TfrmRunningWinC(owner)) {
    window_->Show();
    window_->Repaint();
    window_->Animate(true);
  }
  ~TProgressWindow() {
    if (window_) window_->Free();
  }
  // The window, while it is up.
  TfrmRunningWinC* Window() const { return window_.Get(); }
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

 private:
  TWeakRef<TfrmRunningWinC> window_;
};

}  // namespace

// A successful run is recorded through the typed call; a failed one goes through a late-bound
// UpdateStatus1 call with a fourth argument. Errors go to the alert log only.
void TfrmBaseRpt::RecordRunEnd(const std::string& JobNumber, bool Ran) {
  // Only a run the job server registered has an entry to end.
  if (JobNumber.empty() || SameText(JobNumber, "ERROR")) return;
  try {
    Variant job(JobNumber);
    if (Ran) {
      ServerUpdateStatus1(ServerObject(), job, Messages().TextLog(), Now());
    } else {
      // A fourth argument, true: the run failed and the message says why.
      CallMethod(ServerObject(), "UpdateStatus1",
                 std::vector<DispArg>{ByRef(job), ByVal(Variant(Messages().TextLog())),
                                      ByVal(Variant::FromDate(Now())), ByVal(Variant(true))});
    }
  } catch (const std::exception& e) {
    // The job list only: the report itself is made (or has said why not).
    WriteAlertLog("KXVR24C", "the end of run " + JobNumber + " was not recorded: " + e.what(), "D");
  }
}

// The previous enabled state is restored on every way out, including early returns.
void TfrmBaseRpt::btnQueryClick(TObject*) {
  TWeakRef<TfrmBaseRpt> self(this);
  // Disabled while it runs; afterwards as it was (a host command may run
  // the query of a button the program keeps disabled).
  struct Reenable {
    TWeakRef<TfrmBaseRpt>& form;
    bool enabled;
    ~Reenable() {
      if (form) form->btnQuery->SetEnabled(enabled);
    }
  } reenable{self, btnQuery->Enabled()};
  btnQuery->SetEnabled(false);

  Variant params;
  // A request that cannot be built ends here; Reenable still restores the button.
  if (!BuildRequestParams(params)) return;
  std::string job;
  // The run is registered only when WantLog() is true; otherwise job stays empty and RecordRunEnd
  // does nothing.
  if (WantLog()) job = RegisterDirectRun(params);
  bool ran = false;
  {
    // The library works on this thread; the window says so meanwhile, and a
    // long report shows its pages there while they are written: Esc or a
    // click there stops it.
    TProgressWindow progress(this);
    // Pages are redrawn only when the whole percentage changes or the last page arrives: 37 of 200
    // written gives step 18, and written*100 is computed in 64 bits so large counts do not
    // overflow.
    int shown = -1;  // the hundredth of the pages last shown
    OnReportPages = [self, &progress, &shown](int written, int count) {
      TfrmRunningWinC* window = progress.Window();
      if (!self || !window) return false;
      // A hundred steps at most, however many pages: enough for the eye.
      const int step = count > 0 ? int(int64_t(written) * 100 / count) : 0;
      // The callback returns whether to go on; false stops the library.
      if (step == shown && written != count) return !window->CancelAsked();
      shown = step;
      window->ShowPages(written, count);
      // Processing messages lets Esc or a click reach the window, but it can also destroy the form
      // or the window, so both are checked again.
      Application().ProcessMessages();
      window = progress.Window();
      return self && window && !window->CancelAsked();
    };
    // Clears the callback on every way out of this block, because the lambda refers to progress
    // and shown, which end with it.
    struct TPagesEnd {
      TWeakRef<TfrmBaseRpt>& form;
      ~TPagesEnd() {
        if (form) form->OnReportPages = nullptr;
      }
    } pagesEnd{self};
    try {
      if (WantLog()) {
        // The 936 conversion applies only to a registered request, matching RegisterDirectRun's
        // widening.
        params = VariantToCodePage(params, 936);
        Request().Params = params;
      }
      // The message shown afterwards is this run's own.
      Messages().LogError("");
      ran = RunReportLibrary(job, Program().Kind);
    } catch (...) {
      ran = false;  // the reason shown is the last server message
    }
  }
  // The form may have been closed while the library ran.
  if (!self) return;
  // The job list hears how the registered run ended.
  RecordRunEnd(job, ran);
  // A library that could not be found, loaded or run is a failure too (it
  // would otherwise end without a word).
  if (!ran) {
    ShowFailure();
    return;
  }
  std::string message = Messages().TextLog();
  // Semicolons are removed only to test whether any text is left: "I;000001;" still shows a box
  // with the full log, while ";;" shows none.
  message.erase(std::remove(message.begin(), message.end(), ';'), message.end());
  if (!TrimText(message).empty())
    Messages().MessageBox(TextOf(FromDatabase(Variant(Messages().TextLog()))), mtInformation, DlgBtn(mbOK));
}

// ---- design and web report -------------------------------------------------------------

namespace {

// Disables an action's button for the action and enables it again on every
// path (unless the form is gone); runs an extra step on the way out.
class TActionGuard {
 public:
  // The button is reached through a member pointer on a weak form reference, so nothing is touched
  // if the form is gone. The end step runs before the button is enabled, and the button is always
  // enabled, unlike the query's restored state.
  TActionGuard(TfrmBaseRpt* form, TBitBtn* TfrmBaseRpt::*button, std::function<void(TfrmBaseRpt&)> atEnd = {})
      : form_(form), button_(button), atEnd_(std::move(atEnd)) {
    (form->*button_)->SetEnabled(false);
  }
  ~TActionGuard() {
    if (!form_) return;
    if (atEnd_) atEnd_(*form_);
    (form_.Get()->*button_)->SetEnabled(true);
  }
  TActionGuard(const TActionGuard&) = delete;
  TActionGuard& operator=(const TActionGuard&) = delete;

 private:
  TWeakRef<TfrmBaseRpt> form_;
  TBitBtn* TfrmBaseRpt::*button_;
  std::function<void(TfrmBaseRpt&)> atEnd_;
};

const char kWebSiteMissing[] = "WebReportSiteUrl not Exists, Please Check the table WebReportConfig";
const char kWebSiteUnreachable[] = "web报表网址配置不正确或无法访问！";

}  // namespace

// Shows the language text for Key, with Default as the fallback.
void TfrmBaseRpt::ShowKeyedError(const char* Key, const char* Default) {
  std::string text;
  GetLangText("TfrmBaseRpt", Key, text, true, Default);
  Messages().MessageBox(text, mtError, DlgBtn(mbOK));
}

// On a good registration, the job number becomes the form's result (code 1) and the library runs
// as a design run with the given kind. When registration answers "ERROR", the request error is
// shown and the method goes on to the status update and returns true.
bool TfrmBaseRpt::MakeReportData(const char* Kind, std::string& Job) {
  TWeakRef<TfrmBaseRpt> self(this);
  Variant params;
  if (!BuildRequestParams(params)) return false;
  Job = RegisterDirectRun(params);
  if (!SameText(Job, "ERROR")) {
    SetResultCode(1);
    SetResultData(Variant(Job));
    bool ran = false;
    try {
      params = VariantToCodePage(params, 936);
      Request().Params = params;
      // RunFormFlag 0 marks a design run; the kind passed ("R" or "CR") becomes the program kind.
      Request().RunFormFlag = 0;  // a design run
      Program().Kind = Kind;
      Messages().LogError("");  // the message kept afterwards is this run's own
      ran = RunReportLibrary(Job, Program().Kind);
      // The data are the designer's or the web page's: no file of the run
      // is for the desktop to open.
      TakeRecentDocuments();
    } catch (...) {
      ran = false;
    }
    if (!self) return false;
    // A library that cannot be found or run has made no report data either.
    if (!ran) {
      // A failed library run is recorded as failed before the failure is shown.
      RecordRunEnd(Job, false);
      ShowFailure();
      return false;
    }
  } else {
    Request().Params = VariantToCodePage(params, 936);
    ShowRequestError();
    if (!self) return false;
  }
  // A failed status update is ignored.
  try {
    Variant job(Job);
    ServerUpdateStatus1(ServerObject(), job, Messages().TextLog(), Now());
  } catch (...) {
    // The status is the job server's record only; the action goes on.
  }
  return true;
}

// Calls OpenReport on the queue manager with [[job, item, user, product], user, true]; only an
// answer of 0 counts as opened, and an exception leaves the answer at -1.
void TfrmBaseRpt::btnDesignClick(TObject*) {
  TActionGuard guard(this, &TfrmBaseRpt::btnDesign);
  std::string job;
  if (!MakeReportData("R", job)) return;
  TProgressWindow progress(this);
  Variant spool;
  try {
    spool = CreateOleObject("JobSpoolC.Class1");
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    ShowKeyedError("sFailedRunJobQ", "启动队列管理员失败! ");
    return;
  }
  const Variant open = VarArrayOf({VarArrayOf({Variant(job), Variant(JobItemNumber(job)),
                                               Variant(RunParams().UserId), Variant(Program().ProductId)}),
                                   Variant(RunParams().UserId), Variant(true)});
  int answer = -1;
  try {
    answer = CallMethod(spool, "OpenReport", {open}).AsInt();
  } catch (const std::exception& e) {
    Messages().LogError(e.what());  // a manager that fails to answer has not opened it either
  }
  // Releases the queue manager before any message box.
  spool = Variant();
  if (answer != 0) ShowKeyedError("sFailedOpenRep", "开启报表失败! ");
}

std::string TfrmBaseRpt::WebReportAddress(const std::string& Site, const std::string& JobNumber) const {
  const std::string ui = GetUICodePage();
  // UI code page 437 gives "en", 936 gives "zh-CHS", and any other gives "zh-CHT".
  const char* culture = ui == "437" ? "en" : ui == "936" ? "zh-CHS" : "zh-CHT";
  // Values are converted from the process code page to UTF-8 and then URL-encoded.
  auto value = [](const std::string& text) { return UrlEncode(CodePageToUtf8(text, GetProcessCodePage())); };
  const std::string item = JobItemNumber(JobNumber);
  std::string a = Site + "/Server/ReportView.aspx?";
  a += "UserID=" + value(RunParams().UserId);
  a += "&CompanyID=" + value(RunParams().CompanyId);
  a += "&DbName=" + value(RunParams().DatabaseName);
  a += std::string("&Culture=") + culture;
  a += "&ReportID=" + value(Program().Id);
  a += "&ExtName=" + value(extName_);
  // The table name joins program id, job number, item number and extension name.
  a += "&MainTable=" + value(Program().Id + JobNumber + item + extName_);
  a += "&IsPageBreak='N'";
  // SendKey is the current time as 14 digits.
  a += "&SendKey=" + FormatDateTime("yyyymmddhhnnss", Now());
  return a;
}

// Returns false only when the site check fails; the check's first field is the site, and an empty
// answer leaves it "", so the address starts at "/Server/".
bool TfrmBaseRpt::OpenWebReport(const std::string& Job) {
  Variant answer;
  if (!Host().Check("CMSMA", "02", false, answer, VarArrayOf({Variant("")}))) {
    Messages().MessageBox(kWebSiteMissing, mtError, DlgBtn(mbOK));
    return false;
  }
  const std::string site =
      answer.IsArray() && answer.HighBound() >= answer.LowBound() ? FieldOf(answer, 0) : "";
  // The site shows a report only to an address with the job server's token for it.
  std::string address = WebReportAddress(site, Job);
  // A token is appended only when non-empty; a failure to get one leaves the address without it.
  try {
    const std::string token = ServerReportToken(ServerObject(), Job, RunParams().UserId);
    if (!token.empty()) address += "&Token=" + UrlEncode(token);
  } catch (const std::exception&) {
    // Not logged: the log is the text of the messages that follow. The site
    // itself tells the browser that the address opens nothing.
  }
  // A synchronous GET (third argument false) tests the address first. If it fails, the message is
  // shown and true is returned, so the caller does not add a second message.
  try {
    auto request = std::make_unique<Variant>(CreateOleObject("MSXML2.XMLHTTP"));
    CallMethod(*request, "open", {Variant("Get"), Variant(address), Variant(false)});
    CallMethod(*request, "send");
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    // The text in the interface's language; the server's message after it
    // is converted as data.
    std::string text;
    GetLangText("TfrmBaseRpt", "sWebSiteUnreachable", text, true, kWebSiteUnreachable);
    Messages().MessageBox(text + "\r" + TextOf(FromDatabase(Variant(Messages().TextLog()))), mtError,
                          DlgBtn(mbOK));
    return true;
  }
  // Opens a 1024 by 720 browser window at 0,0 without menu, address or tool bars; if that fails,
  // the address goes to the shell's default handler.
  try {
    const Variant browser = CreateOleObject("InternetExplorer.Application");
    SetProperty(browser, "Visible", Variant(true));
    SetProperty(browser, "left", Variant(0));
    SetProperty(browser, "top", Variant(0));
    SetProperty(browser, "height", Variant(720));
    SetProperty(browser, "width", Variant(1024));
    SetProperty(browser, "menubar", Variant(0));
    SetProperty(browser, "addressbar", Variant(0));
    SetProperty(browser, "toolbar", Variant(0));
    CallMethod(browser, "Navigate", {Variant(address)});
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    ShellExecute("open", address, "", "");
  }
  return true;
}

// MakeReportData sets the kind to "CR"; the guard resets it to "R" before enabling the button.
void TfrmBaseRpt::btnWebDesignClick(TObject*) {
  // The program kind is "CR" only while the library makes the web report's data.
  TActionGuard guard(this, &TfrmBaseRpt::btnWebDesign, [](TfrmBaseRpt& f) { f.Program().Kind = "R"; });
  std::string job;
  if (!MakeReportData("CR", job)) return;
  TProgressWindow progress(this);
  bool opened = false;
  try {
    opened = OpenWebReport(job);
  } catch (const std::exception& e) {
    Messages().LogError(e.what());
    opened = false;
  }
  // An exception from OpenWebReport also counts as not opened.
  if (!opened) ShowKeyedError("sFailedOpenRep", "开启报表失败! ");
}

}  // namespace qz
