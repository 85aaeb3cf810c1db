/*
 * Edits the list of users notified when a job is done, which is kept as a recipients text.
 * EditNotifyRecipients creates TfrmNotify, sets the portal mode (which fixes the single entry of
 * the type pick list) and loads the text into the grid. After OK it returns ResultXml, which
 * btnOkClick builds from the filled rows. In the grid, F2 or the edit button in column 0 looks up
 * a recipient through the owner form's lookup service. In portal mode it instead calls the portal
 * web service and has the user choose through PickPortalUser. Loading is bounded by kMaxRecipients
 * rows and kMaxFieldLength bytes a field, with a warning when anything is dropped.
 */
#include "forms/notifycf.h"

#include "forms/basegene.h"
#include "forms/formtexts.h"
#include "platform/ui/aligrid.h"
#include "platform/ui/buttons.h"
#include "platform/ui/formreader.h"
#include "platform/ui/messages.h"
#include "services/libxml.h"

namespace qz {

namespace {

// The grid's columns: their headings (the language file's, else these) and
// their kinds, by which the recipients text is read and written.
struct TColumnDef {
  const char* header;
  TAlignColumnKind kind;
};
// Indexed by grid column; columns 5 to 7 are the three checkboxes whose flags make up the Msg
// attribute.
constexpr TColumnDef kColumns[8] = {
    {"收件人", ckEditButton}, {"姓名", ckText},     {"手机号码", ckText}, {"邮箱地址", ckText},
    {"类型", ckPickList},     {"消息", ckCheckBox}, {"短信", ckCheckBox}, {"邮件", ckCheckBox},
};
const char kPortalError[] = "Call portal webservice error! ";

// Returns s whole when it fits. Otherwise it returns the longest prefix of at most kMaxFieldLength
// bytes that does not split a two-byte character and sets cut. cut is never reset here, so one
// flag gathers every field of a load.
std::string Bounded(const std::string& s, bool& cut) {
  if (s.size() <= TfrmNotify::kMaxFieldLength) return s;
  cut = true;
  // Not inside a double-byte character of the process code page.
  size_t n = 0;
  while (n < TfrmNotify::kMaxFieldLength) {
    const unsigned char b = static_cast<unsigned char>(s[n]);
    // A byte of 0x81 or more is taken as the lead of a two-byte character. Example: 300 ASCII
    // bytes keep 256. If byte 255 is a lead byte, 255 + 2 exceeds 256, the loop stops and 255
    // bytes are kept.
    const size_t len = b >= 0x81 ? 2 : 1;
    if (n + len > TfrmNotify::kMaxFieldLength) break;
    n += len;
  }
  return s.substr(0, n);
}

}  // namespace

static void RegisterNotifyProps(TClassInfo& ci) {
  using F = TfrmNotify;
  TClassBuilder<F>(ci)
      .Obj("grReceive", FieldGet<&F::grReceive>, FieldSet<&F::grReceive>, "TStringAlignGrid")
      .Obj("btnOk", FieldGet<&F::btnOk>, FieldSet<&F::btnOk>, "TBitBtn")
      .Obj("btnCancel", FieldGet<&F::btnCancel>, FieldSet<&F::btnCancel>, "TBitBtn")
      .Method<TNotifyEvent, &F::FormCreate>("FormCreate")
      .Method<TKeyEvent, &F::FormKeyDown>("FormKeyDown")
      .Method<TKeyEvent, &F::grReceiveKeyDown>("grReceiveKeyDown")
      .Method<TNotifyEvent, &F::grReceiveEditButtonClick>("grReceiveEditButtonClick")
      .Method<TCellHintEvent, &F::grReceiveCellHint>("grReceiveCellHint")
      .Method<TNotifyEvent, &F::btnOkClick>("btnOkClick")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmNotify, TQZForm, RegisterNotifyProps)

TfrmNotify::TfrmNotify(TComponent* owner) : TQZForm(owner) {
  SetName("frmNotify");
  // The layout is the dialog's description (notifycf.qzf).
  LoadFormDescription(*this, "TfrmNotify");
  // Column kinds are set only after the description has created grReceive.
  for (int c = 0; c < 8; ++c) grReceive->SetColumnKind(c, kColumns[c].kind);
}

void TfrmNotify::FormCreate(TObject* Sender) {
  TQZForm::FormCreate(Sender);
  // Converts the form first, then writes each heading from the language file under Cells<c>0, with
  // the built-in heading as the default.
  ConvertForm();
  for (int c = 0; c < 8; ++c) {
    std::string text;
    GetLangText("TfrmNotify", "Cells" + std::to_string(c) + "0", text, true, kColumns[c].header);
    grReceive->SetCells(c, 0, text);
  }
  GetLangText("TfrmNotify", "sLookupHint", lookupHint_, true, kLookupHintDefault);
}

TfrmBaseGene* TfrmNotify::OwnerForm() const {
  return dynamic_cast<TfrmBaseGene*>(Owner());
}

std::string TfrmNotify::TypeText() const {
  // The portal type applies only when portal mode is "Y" and an address is given; otherwise the
  // system-user type applies.
  return PortalMode == "Y" && !PortalAddress.empty() ? kPortalUserType : kSystemUserType;
}

void TfrmNotify::SetPortal(const std::string& Mode, const std::string& Address) {
  PortalMode = Mode;
  PortalAddress = Address;
  // Column 4 offers exactly this one type.
  grReceive->SetPickList(4, {TypeText()});
}

std::string TfrmNotify::CellHint(int Col, int Row) const {
  // Only data rows of column 0 carry the lookup hint, and only while the grid is editable.
  return Col == 0 && Row >= 1 && (grReceive->Options() & goEditing) ? lookupHint_ : "";
}

void TfrmNotify::grReceiveCellHint(TObject*, int Col, int Row, std::string& Hint) {
  Hint = CellHint(Col, Row);
}

void TfrmNotify::ClearGrid() {
  // Leaves the heading row and one empty row of eight cells.
  grReceive->SetRowCount(2);
  grReceive->SetRows(1, std::vector<std::string>(8));
}

void TfrmNotify::LoadNotifyXml(const std::string& Text) {
  TXmlDocumentPtr doc = LoadXmlText(Text);
  // Cleared before the parse is checked, so a bad or empty text still leaves one blank row.
  ClearGrid();
  TXmlNode root = doc->DocumentElement();
  if (!root) {
    // "N" and the empty text mean no recipients and load silently; any other text that is not XML
    // warns with the parser's reason.
    if (Text != "N" && !Text.empty())
      ShowMsg("The recipients text cannot be read: " + doc->ParseErrorReason(), mtWarning, DlgBtn(mbOK));
    return;
  }
  const int n = root.ChildCount();
  if (n <= 0) return;
  // Example: 1200 children give 1000 rows plus the heading, and the warning after the loop.
  const int rows = std::min(n, kMaxRecipients);
  grReceive->SetRowCount(rows + 1);
  const std::vector<std::string>& types = grReceive->PickList(4);
  bool cut = false;
  for (int b = 1; b <= rows; ++b) {
    grReceive->SetRows(b, std::vector<std::string>(8));
    // Elements are found by the names R1 to Rrows, not by position; a row whose element is missing
    // stays empty.
    TXmlNode r = SelectOrAddNode(root, "R" + std::to_string(b), false);
    if (!r) continue;
    grReceive->SetCells(0, b, Bounded(GetXmlAttr(r, "ID"), cut));
    grReceive->SetCells(1, b, Bounded(GetXmlAttr(r, "Name"), cut));
    if (r.HasAttribute("Mob")) grReceive->SetCells(2, b, Bounded(GetXmlAttr(r, "Mob"), cut));
    if (r.HasAttribute("Mail")) grReceive->SetCells(3, b, Bounded(GetXmlAttr(r, "Mail"), cut));
    if (r.HasAttribute("Type")) {
      const std::string code = GetXmlAttr(r, "Type");
      std::string text;
      // Type holds a code. The cell gets the pick-list entry whose first character equals the
      // code's first character: the last such entry if several match, or empty if none does.
      for (const std::string& t : types)
        if (!code.empty() && t[0] == code[0]) text = t;
      grReceive->SetCells(4, b, text);
    }
    if (r.HasAttribute("Msg")) {
      const std::string msg = GetXmlAttr(r, "Msg");
      // Each of the three Msg characters checks one of columns 5 to 7 when it is Y, and a short
      // Msg leaves the rest unchecked. Example: "YN" checks column 5 only.
      for (int k = 0; k < 3; ++k)
        grReceive->SetChecked(5 + k, b, msg.size() > size_t(k) && msg[size_t(k)] == 'Y');
    }
  }
  // At most one warning is shown, and the row limit takes precedence over cut fields.
  if (n > rows)
    ShowMsg("The recipients text names " + std::to_string(n) + " recipients; the first " +
                std::to_string(rows) + " are shown.",
            mtWarning, DlgBtn(mbOK));
  else if (cut)
    ShowMsg("Fields of the recipients text longer than " + std::to_string(kMaxFieldLength) +
                " characters are cut.",
            mtWarning, DlgBtn(mbOK));
}

std::string TfrmNotify::BuildNotifyXml() {
  // Starts from a fresh document holding only the declaration and an empty Root.
  TXmlDocumentPtr doc = LoadXmlText(std::string(kStdXmlDeclaration) + "<Root/>");
  TXmlNode root = doc->DocumentElement();
  int written = 0;
  for (int a = 1; a < grReceive->RowCount(); ++a) {
    // Rows with no recipient id in column 0 are skipped; each kept row's element is named after
    // its grid row number.
    if (grReceive->Cells(0, a).empty()) continue;
    TXmlNode r = SelectOrAddNode(root, "R" + std::to_string(a), true);
    SetXmlAttr(r, "ID", grReceive->Cells(0, a));
    SetXmlAttr(r, "Name", grReceive->Cells(1, a));
    if (!grReceive->Cells(2, a).empty()) SetXmlAttr(r, "Mob", grReceive->Cells(2, a));
    if (!grReceive->Cells(3, a).empty()) SetXmlAttr(r, "Mail", grReceive->Cells(3, a));
    // Only the first character of the type text is stored, which is the code LoadNotifyXml matches
    // back.
    if (!grReceive->Cells(4, a).empty()) SetXmlAttr(r, "Type", grReceive->Cells(4, a).substr(0, 1));
    SetXmlAttr(r, "Msg",
               grReceive->CellValue(5, a) + grReceive->CellValue(6, a) + grReceive->CellValue(7, a));
    ++written;
  }
  // Returns "N" when no row was written, which LoadNotifyXml reads back as no recipients.
  return written ? kStdXmlDeclaration + GetNodeXml(root) : "N";
}

std::string TfrmNotify::PortalRequest() const {
  TfrmBaseGene* owner = OwnerForm();
  const std::string cp = GetSysCodePage();
  // The locale follows the system code page, with a fallback for any other code page.
  const std::string locale = cp == "936" ? "zh_CN" : cp == "950" ? "zh_TW" : "ch_US";
  // The ids go into attribute texts: escaped, so no id can change the request.
  auto esc = [](const std::string& s) {
    std::string r;
    for (char c : s)
      r += c == '&'   ? "&amp;"
           : c == '<' ? "&lt;"
           : c == '>' ? "&gt;"
           : c == '"' ? "&quot;"
                      : std::string(1, c);
    return r;
  };
  // User and company come from the owner form's run parameters and are empty without an owner; the
  // password attribute is always empty.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request>   <Access>     <Authentication user=\"" +
         esc(owner ? owner->RunParams().UserId : "") + "\" password=\"\"/> " +
         "    <Connection application=\"HALVEX\" source=\"\"/> " + "    <Organization name=\"" +
         esc(owner ? owner->RunParams().CompanyId : "") + "\"/> " + "    <Locale language=\"" + locale +
         "\"/> " + "  </Access> " + "  <RequestContent/> " + "</Request>";
}

std::string TfrmNotify::GetPortalUsers() {
  // Without an address nothing is called, and the empty reply tells callers there are no users.
  if (PortalAddress.empty()) return {};
  std::string reply;
  try {
    reply = InvokeWebService(PortalAddress, "PORTAL.getAllUser", PortalRequest());
  } catch (const std::exception& e) {
    ShowMsg(std::string(kPortalError) + e.what() + "\n\r" + "Result:" + reply, mtError, DlgBtn(mbOK));
    return {};
  }
  if (reply.empty()) return reply;
  TXmlDocumentPtr doc = LoadXmlNormalized(reply);
  TXmlNode root = doc->DocumentElement();
  // The status code is read from any Status element that carries one; only "0" counts as success.
  const std::string code = root ? GetXmlAttr(root.SelectSingleNode("//Status[@code]"), "code") : "";
  if (code != "0") {
    // A reply that is not XML or carries no status is an error too.
    std::string why = root ? GetXmlAttr(root.SelectSingleNode("//Status[@Description]"), "Description")
                           : "The reply is not XML: " + doc->ParseErrorReason();
    // A parsed reply without a status code gets this reason in place of the empty description.
    if (root && !root.SelectSingleNode("//Status[@code]")) why = "The reply carries no status.";
    ShowMsg(std::string(kPortalError) + "\n\r" + why, mtError, DlgBtn(mbOK));
    return {};
  }
  return reply;
}

void TfrmNotify::LookupRecipient() {
  // Acts only on an editable grid with the cursor in column 0 of a data row.
  if (!(grReceive->Options() & goEditing) || grReceive->Col() != 0 || grReceive->Row() < 1 ||
      grReceive->Row() >= grReceive->RowCount())
    return;
  const int row = grReceive->Row();
  if (PortalMode != "Y") {
    TfrmBaseGene* owner = OwnerForm();
    if (!owner) return;
    Variant result;
    // No condition, but an (empty) key list: the lookup service opens no
    // window for unassigned key values.
    owner->ShowLookup("KRNMA", "04", result, false, "", VarArrayOf({}));
    if (!result.IsArray() || result.HighBound() < result.LowBound()) return;
    const Variant& rec = result[result.LowBound()];
    if (!rec.IsArray()) return;
    // Copies up to the first four fields of the first chosen record into columns 0 to 3; null or
    // empty fields become empty cells.
    for (int c = 0; c < 4 && rec.LowBound() + c <= rec.HighBound(); ++c)
      grReceive->SetCells(c, row,
                          rec[rec.LowBound() + c].IsNull() || rec[rec.LowBound() + c].IsEmpty()
                              ? std::string()
                              : rec[rec.LowBound() + c].AsString());
  } else {
    const std::string reply = GetPortalUsers();
    if (reply.empty()) return;
    TXmlDocumentPtr doc = LoadXmlNormalized(reply);
    std::vector<Variant> users;
    TXmlNode root = doc->DocumentElement();
    // Each Record element adds an [Id, Name] pair from its Field values. A reply without a root
    // yields an empty list, and the picker then returns false.
    for (TXmlNode rec : root ? root.SelectNodes("//Record") : std::vector<TXmlNode>{})
      users.push_back(
          VarArrayOf({Variant(GetXmlAttr(rec.SelectSingleNode("Field[@name='Id']"), "value")),
                      Variant(GetXmlAttr(rec.SelectSingleNode("Field[@name='Name']"), "value"))}));
    Variant chosen;
    if (!PickPortalUser(this, VarArrayOf(users), chosen) || !chosen.IsArray()) return;
    grReceive->SetCells(0, row, chosen[chosen.LowBound()].AsString());
    grReceive->SetCells(1, row, chosen[chosen.LowBound() + 1].AsString());
  }
  // In both branches the row gets the offered type and its first notify checkbox set.
  grReceive->SetCells(4, row, TypeText());
  grReceive->SetChecked(5, row, true);
}

void TfrmNotify::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (Key != VK_F2) return;
  // Requires the grid, or a control inside it such as its cell editor, to be the active control.
  if (TWinControl* active = ActiveControl(); active && (active == grReceive || active->Parent() == grReceive))
    LookupRecipient();
}

void TfrmNotify::grReceiveKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  // With every row deleted there is no current row: Down brings one back.
  if (Key == VK_DOWN && !(Shift & ssAlt) && grReceive->Row() >= grReceive->RowCount() - 1) {
    // Down on the last row adds a row and moves to it; Alt+Down is left to the grid.
    grReceive->AppendRow();
    grReceive->SetRow(grReceive->RowCount() - 1);
    // The key is consumed so the grid does not also act on it.
    Key = 0;
  } else if (Key == VK_DELETE && (Shift & ssCtrl)) {
    // Ctrl+Delete removes the current row.
    if (grReceive->Row() < grReceive->RowCount()) grReceive->DeleteRow(grReceive->Row());
    Key = 0;
  }
}

void TfrmNotify::grReceiveEditButtonClick(TObject*) {
  LookupRecipient();
}

void TfrmNotify::btnOkClick(TObject*) {
  // The text is built only here. Without OK, EditNotifyRecipients returns the given text instead.
  ResultXml = BuildNotifyXml();
}

// ---- the portal-user picker ----------------------------------------------------

static void RegisterPortalUserProps(TClassInfo& ci) {
  using F = TfrmPortalUser;
  TClassBuilder<F>(ci)
      .Obj("grUser", FieldGet<&F::grUser>, FieldSet<&F::grUser>, "TStringAlignGrid")
      .Obj("btnOk", FieldGet<&F::btnOk>, FieldSet<&F::btnOk>, "TBitBtn")
      .Obj("btnCancel", FieldGet<&F::btnCancel>, FieldSet<&F::btnCancel>, "TBitBtn")
      .Method<TNotifyEvent, &F::FormCreate>("FormCreate")
      .Method<TCloseQueryEvent, &F::FormCloseQuery>("FormCloseQuery")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TfrmPortalUser, TfrmQZDialog, RegisterPortalUserProps)

TfrmPortalUser::TfrmPortalUser(TComponent* owner) : TfrmQZDialog(owner) {
  SetName("frmPortalUser");
  // The layout is the picker's description (portalusercf.qzf).
  LoadFormDescription(*this, "TfrmPortalUser");
}

void TfrmPortalUser::FormCreate(TObject* Sender) {
  TfrmQZDialog::FormCreate(Sender);
  // The headings in the interface's language (the form is converted now),
  // as the recipients dialog's.
  const char* const headings[2] = {"用户编号", "用户名称"};
  for (int c = 0; c < 2; ++c) {
    std::string text;
    GetLangText("TfrmPortalUser", "Cells" + std::to_string(c) + "0", text, true, headings[c]);
    grUser->SetCells(c, 0, text);
  }
}

void TfrmPortalUser::FormCloseQuery(TObject*, bool&) {
  // Stores the current row's id and name on every close, OK or not, and never blocks closing;
  // PickPortalUser decides whether to use the stored value.
  const int row = grUser->Row();
  Selection = VarArrayOf({Variant(grUser->Cells(0, row)), Variant(grUser->Cells(1, row))});
}

bool PickPortalUser(TCustomForm* Owner, const Variant& Users, Variant& Selection) {
  auto* form = CreateForm<TfrmPortalUser>(Owner);
  const int count = Users.IsArray() ? Users.HighBound() - Users.LowBound() + 1 : 0;
  // Keeps at least two rows, the heading and one more, even for an empty list. Example: 3 users
  // give 4 rows.
  form->grUser->SetRowCount(count + 1 > 1 ? count + 1 : 2);
  for (int i = 0; i < count; ++i) {
    const Variant& u = Users[Users.LowBound() + i];
    // Entries that are not arrays of two or more values leave their row blank.
    if (!u.IsArray() || u.HighBound() - u.LowBound() < 1) continue;
    form->grUser->SetCells(0, i + 1, u[u.LowBound()].AsString());
    form->grUser->SetCells(1, i + 1, u[u.LowBound() + 1].AsString());
  }
  const bool ok = form->ShowModal() == mrOk;
  // An empty list leaves no user row to choose: OK on it chooses nobody.
  Selection = ok && count > 0 ? form->Selection : Variant(std::string());
  // Deleted only after Selection has been copied out.
  delete form;
  return ok && count > 0;
}

std::string EditNotifyRecipients(TfrmBaseGene* Owner, const std::string& Text,
                                 const std::string& PortalStartup, const std::string& PortalAddress) {
  std::string result = Text;
  auto* form = CreateForm<TfrmNotify>(Owner);
  // Portal mode is set first, so the loaded Type codes map onto the pick list it sets.
  form->SetPortal(PortalStartup, PortalAddress);
  form->LoadNotifyXml(Text);
  if (form->ShowModal() == mrOk) result = form->ResultXml;
  delete form;
  return result;
}

}  // namespace qz
