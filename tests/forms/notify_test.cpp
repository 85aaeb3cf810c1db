// The notification recipients: the recipients text read into the grid and
// written back, the grid's keys, the system-user lookup, the portal users
// through the built Wirelink.so and the portal stand-in (and a portal that
// is down or answers garbage), and the option form's button.
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "forms/notifycf.h"
#include "hostsvc/hostobject.h"
#include "platform/ui/aligrid.h"
#include "platform/ui/buttons.h"
#include "platform/ui/hintwindow.h"
#include "platform/ui/messages.h"
#include "platform/ui/render.h"
#include "platform/ui/uidriver.h"
#include "portal/portalserver.h"
#include "report_fixture.h"
#include "services/libxml.h"

namespace qz::test {
namespace {

// Each recipients text the dialog builds starts with this declaration, so expected texts prepend
// it; the "N" text for no recipients does not.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// The dialog's owner: a condition form (not run unless a test says so).
using TLookupOwner = TfrmKXVR24;

// The host's lookup window as a user answers it: the row whose first
// column is `pick`, or cancelled when there is none.
class TPickingHostDriver : public IHostDriver {
 public:
  // The first-column value the next lookup answers with.
  std::string pick;
  // Each lookup request in call order, so a test can count openings and check the table and code
  // asked for.
  std::vector<LookupRequest> asked;
  // Returns only the first row whose first cell equals pick, as a one-index selection; rows with
  // no cells are passed over and no match gives nullopt, the cancel.
  std::optional<std::vector<int>> ChooseRows(const LookupRequest& request,
                                             const std::vector<LookupRow>& rows) override {
    asked.push_back(request);
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].empty() && rows[i][0] == pick) return std::vector<int>{int(i)};
    return std::nullopt;
  }
  // Date and phrase lookups answer with an empty text.
  std::string ChooseDate(const std::string&, bool) override { return {}; }
  std::string ChoosePhrase(const std::vector<std::string>&) override { return {}; }
  void OnHelp(const std::string&, const std::string&) override {}
};

// Each test gets an unrun owner with user U1 and company C1 and holds at most one dialog at a
// time; HostOwner adds a fully run form for tests that need the host's lookup.
class NotifyTest : public ReportFormTest {
 protected:
  void SetUp() override {
    ReportFormTest::SetUp();
    // Portal calls go through the built module; TearDown sets the library back to empty.
    SetWirelinkLibrary(QZ_WIRELINK_MODULE);
    const std::string none;
    SetDebugPauseArgument(&none);
    // Not run: the dialog needs only its owner's user, company and lookups.
    owner = NewForm<TLookupOwner>(false);
    owner->RunParams().UserId = "U1";
    owner->RunParams().CompanyId = "C1";
  }
  void TearDown() override {
    // Deleting a null dialog does nothing, so tests that never opened one tear down too; hostOwner
    // is freed only when HostOwner ran.
    delete dialog;
    if (hostOwner) hostOwner->Free();
    SetWirelinkLibrary("");
    SetDebugPauseArgument(nullptr);
    ReportFormTest::TearDown();
  }
  // Deletes any earlier dialog before making the next one under the unrun owner; mode "N" offers
  // system users, and mode "Y" with an address offers portal users, as the portal tests check.
  TfrmNotify* Dialog(const std::string& mode = "N", const std::string& address = "") {
    delete dialog;
    dialog = CreateForm<TfrmNotify>(owner);
    dialog->SetPortal(mode, address);
    return dialog;
  }
  // The cell texts of grid row r, one per column.
  std::vector<std::string> Row(int r) { return dialog->grReceive->Rows(r); }

  // A condition form run by ADMIN of the sample company against the host
  // object and services of the host shell (its lookup window answered by
  // `picker`).
  TfrmKXVR24* HostOwner() {
    // The picker goes in as the host driver, so an F2 lookup in the dialog ends in
    // TPickingHostDriver::ChooseRows.
    HostConfig config;
    config.databasePath = QZ_SAMPLE_DB;
    config.userId = "ADMIN";
    config.companyId = "QZ01";
    config.driver = picker;
    hostOwner = CreateForm<TfrmKXVR24>(nullptr);
    hostOwner->SetName("frmKXVR24");
    hostOwner->RunParams().HostObject = Variant(CreateHostObject(config));
    hostOwner->SetModulePath("/opt/erp/KXVR24C.so");
    // A failed run is reported with the form's message log in UTF-8.
    EXPECT_TRUE(hostOwner->Run(
        VarArrayOf({Variant("ADMIN"), Variant("QZ01"), Variant("QZPHARM"), Variant(0), Variant()})))
        << Utf8(hostOwner->Messages().TextLog());
    hostOwner->Show();
    return hostOwner;
  }
  // A left click at a point of the recipients grid, through the input.
  static void ClickGrid(TfrmNotify& d, int x, int y) {
    // Maps grid-client coordinates to the dialog's client coordinates by way of the screen, so the
    // click enters through the dialog's input as a user's would.
    Application().ClickAt(&d, d.ScreenToClient(d.grReceive->ClientToScreen(TPoint{x, y})));
  }
  // Clicks dx pixels in from the cell's left edge at its vertical middle; a cell that is not shown
  // has zero width and fails instead of clicking elsewhere. The ASSERT ends only this helper, not
  // the calling test.
  static void ClickCell(TfrmNotify& d, int col, int row, int dx = 4) {
    const TRect r = d.grReceive->CellRect(col, row);
    ASSERT_GT(r.Width(), 0) << "column " << col << " is not shown";
    ClickGrid(d, r.Left + dx, (r.Top + r.Bottom) / 2);
  }
  // Clicks 4 pixels inside the top left of the cell's edit button; columns without one give a
  // zero-width rectangle.
  static void ClickButtonOf(TfrmNotify& d, int col, int row) {
    const TRect b = d.grReceive->CellButtonRect(col, row);
    ASSERT_GT(b.Width(), 0) << "no button in column " << col;
    ClickGrid(d, b.Left + 4, b.Top + 4);
  }
  // A bar goes before each cell once the text is not empty, so Y followed by two empty cells gives
  // "Y||"; the result is converted to UTF-8 for comparison.
  static std::string Joined(const std::vector<std::string>& cells) {
    std::string out;
    for (const std::string& c : cells) out += (out.empty() ? "" : "|") + c;
    return Utf8(out);
  }

  // Shared with the host config, so a test can set pick and read asked while the dialog runs.
  std::shared_ptr<TPickingHostDriver> picker = std::make_shared<TPickingHostDriver>();
  TfrmKXVR24* hostOwner = nullptr;

  // Owner of each dialog that Dialog() makes; configured but never run.
  TLookupOwner* owner = nullptr;
  TfrmNotify* dialog = nullptr;
};

TEST_F(NotifyTest, RecipientsTextReadIntoTheGridAndWrittenBack) {
  auto* d = Dialog();
  // A fresh dialog in mode N: its caption, column 3's header and width, and a type list holding
  // only system users.
  EXPECT_EQ(d->Caption(), "被通知人");
  EXPECT_EQ(d->grReceive->Cells(3, 0), "邮箱地址");
  EXPECT_EQ(d->grReceive->ColWidths(3), 133);
  EXPECT_EQ(d->grReceive->PickList(4), std::vector<std::string>{"1.系统用户"});
  // Only the user-id column carries the lookup hint.
  EXPECT_EQ(d->CellHint(0, 1), "[F2]系统用户开窗");
  EXPECT_EQ(d->CellHint(1, 1), "");

  d->LoadNotifyXml(kDecl +
                   "<Root><R1 ID=\"U1\" Name=\"张伟\" Mob=\"138\" Type=\"1\" Msg=\"YNY\"/>"
                   "<R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Type=\"5\" Msg=\"NYN\"/></Root>");
  ASSERT_EQ(d->grReceive->RowCount(), 3);
  // Type 1 becomes its list entry and Msg YNY is spread one letter per column over columns 5 to 7;
  // an absent attribute such as Mail leaves its cell empty.
  EXPECT_EQ(Row(1), (std::vector<std::string>{"U1", "张伟", "138", "", "1.系统用户", "Y", "N", "Y"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"P9", "", "", "a@b", "", "N", "Y", "N"}))
      << "a type the dialog does not offer reads as none";
  // Writing back leaves out R2's Type since its cell is empty, and leaves out empty Mob and Mail,
  // yet writes R2's Name even though it is empty.
  EXPECT_EQ(d->BuildNotifyXml(), kDecl +
                                     "<Root><R1 ID=\"U1\" Name=\"张伟\" Mob=\"138\" Type=\"1\" Msg=\"YNY\"/>"
                                     "<R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Msg=\"NYN\"/></Root>");

  // A row without a user id is left out; its number is not reused.
  d->grReceive->SetCells(0, 1, "");
  EXPECT_EQ(d->BuildNotifyXml(), kDecl + "<Root><R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Msg=\"NYN\"/></Root>");
  // A gap: R1 and R3 under two children fill row 1 only.
  d->LoadNotifyXml(kDecl + "<Root><R1 ID=\"A\" Msg=\"YNN\"/><R3 ID=\"C\" Msg=\"YNN\"/></Root>");
  // The grid gets a header plus one row per child element, 1 + 2 = 3, even though R3 fills
  // nothing.
  ASSERT_EQ(d->grReceive->RowCount(), 3);
  EXPECT_EQ(d->grReceive->Cells(0, 1), "A");
  EXPECT_EQ(Row(2), std::vector<std::string>(8));
  // Values with markup in them stay values.
  d->grReceive->SetCells(1, 1, "a\"<&stdd;>");
  // Quote, less-than, ampersand and greater-than are escaped, so the entity-like text is written
  // with its own ampersand escaped and reads back as typed.
  EXPECT_EQ(d->BuildNotifyXml(),
            kDecl + "<Root><R1 ID=\"A\" Name=\"a&quot;&lt;&amp;stdd;&gt;\" Msg=\"YNN\"/></Root>");

  // "N", empty and a text that is no XML give one empty row; OK gives "N".
  driver.Clear();
  for (const char* text : {"N", "", "<Root><R1", "plain words"}) {
    d->LoadNotifyXml(text);
    EXPECT_EQ(d->grReceive->RowCount(), 2) << text;
    EXPECT_EQ(Row(1), std::vector<std::string>(8)) << text;
    EXPECT_EQ(d->BuildNotifyXml(), "N") << text;
  }
  // Only "<Root><R1" and "plain words" raise a box, so "N" and the empty text count as no
  // recipients, not as errors.
  ASSERT_EQ(driver.Boxes().size(), 2u) << "only the texts that are not XML are reported";
  EXPECT_NE(driver.Boxes()[0].Text.find("The recipients text cannot be read"), std::string::npos);
}

TEST_F(NotifyTest, OversizedRecipientsTextsAreReadAsFarAsTheLimits) {
  auto* d = Dialog();
  std::string many = kDecl + "<Root>";
  // Ten thousand children with ids U1, U2 and so on, far past the dialog's limit.
  for (int i = 1; i <= 10000; ++i)
    many += "<R" + std::to_string(i) + " ID=\"U" + std::to_string(i) + "\" Msg=\"YNN\"/>";
  many += "</Root>";
  driver.Clear();
  d->LoadNotifyXml(many);
  // The grid stops at kMaxRecipients rows below the header, and its last row holds U1000, so
  // children are taken in order from R1.
  EXPECT_EQ(d->grReceive->RowCount(), TfrmNotify::kMaxRecipients + 1);
  EXPECT_EQ(d->grReceive->Cells(0, TfrmNotify::kMaxRecipients), "U1000");
  ASSERT_EQ(driver.Boxes().size(), 1u);
  // A single box reports the cut, and it names the 10000 children found.
  EXPECT_NE(driver.Boxes()[0].Text.find("10000"), std::string::npos);

  driver.Clear();
  // Both the id and the name are longer than kMaxFieldLength; a single box covers both cuts.
  d->LoadNotifyXml(kDecl + "<Root><R1 ID=\"" + std::string(5000, 'x') + "\" Name=\"" +
                   std::string(300, '\xD5') + "\xC5\"/></Root>");
  EXPECT_EQ(d->grReceive->Cells(0, 1).size(), TfrmNotify::kMaxFieldLength);
  EXPECT_LE(d->grReceive->Cells(1, 1).size(), TfrmNotify::kMaxFieldLength);
  ASSERT_EQ(driver.Boxes().size(), 1u);
  // Still usable: the row can be saved.
  EXPECT_NE(d->BuildNotifyXml(), "N");
}

TEST_F(NotifyTest, GridKeysAddAndDeleteRows) {
  auto* d = Dialog();
  // Shown and focused so that key presses reach the grid through the application's input.
  d->Show();
  d->grReceive->SetFocus();
  EXPECT_EQ(d->grReceive->Col(), 0) << "the cursor starts on the user id";
  // Ctrl+Delete removes the current row even when it is the last data row, leaving the header
  // only, and a grid with no data row builds "N".
  Application().PressKey(VK_DELETE, ssCtrl);
  EXPECT_EQ(d->grReceive->RowCount(), 1) << "the only row is removed; the header stays";
  EXPECT_EQ(d->grReceive->Cells(0, 0), "收件人");
  EXPECT_EQ(d->BuildNotifyXml(), "N");
  Application().TypeText("X");  // no row to type into
  EXPECT_EQ(d->grReceive->Cells(0, 0), "收件人");
  // Down with no data row, or on the last row, appends a row and moves to it.
  Application().PressKey(VK_DOWN, 0);
  EXPECT_EQ(d->grReceive->RowCount(), 2) << "Down brings a row back";
  EXPECT_EQ(d->grReceive->Row(), 1);
  Application().PressKey(VK_DOWN, 0);
  EXPECT_EQ(d->grReceive->RowCount(), 3);
  EXPECT_EQ(d->grReceive->Row(), 2);
  Application().TypeText("B");
  EXPECT_EQ(d->grReceive->Cells(0, 2), "B");
  // Up moves to row 1 first, so Ctrl+Delete removes row 1 and B moves up from row 2 to row 1.
  Application().PressKey(VK_UP, 0);
  Application().PressKey(VK_DELETE, ssCtrl);
  EXPECT_EQ(d->grReceive->RowCount(), 2);
  EXPECT_EQ(d->grReceive->Cells(0, 1), "B");
}

TEST_F(NotifyTest, RecipientsDialogAsAUserFillsItWithTheHostsLookup) {
  // A run owner, so the dialog's lookups reach the host and the picker; the dialog's steps are
  // queued with driver.Next and run once EditNotifyRecipients shows it.
  TfrmKXVR24* owner = HostOwner();
  driver.Clear();
  std::vector<std::string> row1, row2;
  driver.Next().Do([&](TCustomForm& f) {
    auto& d = dynamic_cast<TfrmNotify&>(f);
    // Column 0 must be in view for ClickCell on it to land.
    ASSERT_EQ(d.grReceive->LeftCol(), 0);
    // F2 in the user-id cell: the host's lookup window on KRNMA 04.
    ClickCell(d, 0, 1);
    EXPECT_EQ(Application().FocusedControl(), d.grReceive);
    picker->pick = "ZHANGWEI";
    Application().PressKey(VK_F2, 0);
    ASSERT_EQ(picker->asked.size(), 1u) << "the system-user lookup opens";
    EXPECT_EQ(picker->asked[0].table, "KRNMA");
    EXPECT_EQ(picker->asked[0].code, "04");
    // Captured inside the step, while the dialog is open, for the checks after it returns.
    row1 = d.grReceive->Rows(1);
    // Row 2 by Down; its user from the edit button of the user-id cell.
    Application().PressKey(VK_DOWN, 0);
    ASSERT_EQ(d.grReceive->Row(), 2);
    ASSERT_EQ(d.grReceive->Col(), 0);
    picker->pick = "JSMITH";
    // The edit button is a second way into the same lookup, so asked grows to two.
    ClickButtonOf(d, 0, 2);
    ASSERT_EQ(picker->asked.size(), 2u);
    // Its type typed away and chosen again from the drop-down; the e-mail
    // channel ticked and the message channel unticked by clicks.
    ClickCell(d, 4, 2);
    // Backspace clears the type cell, so only the pick from the drop-down below can put Type 1
    // back into the text.
    Application().TypeText("\b");
    EXPECT_EQ(d.grReceive->Cells(4, 2), "");
    ClickButtonOf(d, 4, 2);
    ASSERT_TRUE(d.grReceive->DroppedDown());
    const TRect list = d.grReceive->DropListRect();
    // Clicks the first entry of the open list, the only entry in mode N.
    ClickGrid(d, list.Left + 4, list.Top + 4);
    ClickCell(d, 7, 2);
    ClickCell(d, 5, 2);
    row2 = d.grReceive->Rows(2);
    // The picture of it: column 0 shown, the check boxes, the open list.
    ClickCell(d, 4, 1);
    // F4 opens row 1's type list for the picture, and Escape closes it again before OK.
    Application().PressKey(VK_F4, 0);
    EXPECT_TRUE(d.grReceive->DroppedDown());
    EXPECT_TRUE(RenderToPng(d, std::string(QZ_SCREENSHOT_DIR) + "/recipients-dialog.png"));
    Application().PressKey(VK_ESCAPE, 0);
    TUiDriver(d).Click("btnOk");
  });
  // Runs the queued step while the dialog is shown and returns the text that OK built.
  const std::string text = EditNotifyRecipients(owner, "N", "N", "");
  EXPECT_EQ(Joined(row1), Utf8("ZHANGWEI|张伟|13800000101|zhangwei@qzpharm.example|1.系统用户|Y||"));
  EXPECT_EQ(Joined(row2), Utf8("JSMITH|John Smith||jsmith@qzpharm.example|1.系统用户|N||Y"));
  // Msg reads columns 5, 6 and 7 in order, with an empty cell written as N: row 1's Y, "", ""
  // gives YNN and row 2's N, "", Y gives NNY. Mobile is left out for row 2, whose cell is empty.
  EXPECT_EQ(text, kDecl +
                      "<Root><R1 ID=\"ZHANGWEI\" Name=\"张伟\" Mob=\"13800000101\" "
                      "Mail=\"zhangwei@qzpharm.example\" Type=\"1\" Msg=\"YNN\"/>"
                      "<R2 ID=\"JSMITH\" Name=\"John Smith\" Mail=\"jsmith@qzpharm.example\" Type=\"1\" "
                      "Msg=\"NNY\"/></Root>");
  ASSERT_EQ(driver.Forms().size(), 1u);
  EXPECT_EQ(driver.Forms()[0].Result, mrOk);
}

TEST_F(NotifyTest, TheUserIdColumnHintsAtTheLookup) {
  auto* d = Dialog();
  TUiDriver ui(*d);
  ui.Show();
  Application().SetShowHint(true);
  int64_t now = 1000;
  Application().SetClock([&] { return now; });
  // Moves the mouse 3 pixels inside the cell and advances the test clock by 5000 before Idle, so
  // any wait before the hint shows has passed; no visible hint gives an empty text.
  auto hintAt = [&](int col, int row) {
    const TRect r = d->grReceive->CellRect(col, row);
    Application().MouseMove(d,
                            d->ScreenToClient(d->grReceive->ClientToScreen(TPoint{r.Left + 3, r.Top + 3})));
    now += 5000;
    Application().Idle();
    return Application().HintWindow().Visible() ? Application().HintWindow().Text() : std::string();
  };
  EXPECT_EQ(hintAt(0, 1), "[F2]系统用户开窗");
  EXPECT_EQ(hintAt(3, 1), "");
  EXPECT_EQ(hintAt(0, 0), "") << "not on the header";
}

TEST_F(NotifyTest, PortalUsersComeFromThePortalAndArePicked) {
  portal::TPortalServer server(QZ_SAMPLE_DB);
  const int port = server.Start();
  ASSERT_GT(port, 0) << server.ErrorText();
  owner->RunParams().UserId = "ADMIN";
  owner->RunParams().CompanyId = "QZ01";
  auto* d = Dialog("Y", "http://127.0.0.1:" + std::to_string(port) + "/PortalWS");
  EXPECT_EQ(d->grReceive->PickList(4), std::vector<std::string>{"5.Portal用户"});
  // The request carries the user with an empty password and the zh_CN locale, each followed by a
  // space.
  EXPECT_NE(d->PortalRequest().find("<Authentication user=\"ADMIN\" password=\"\"/> "), std::string::npos);
  EXPECT_NE(d->PortalRequest().find("<Locale language=\"zh_CN\"/> "), std::string::npos);
  d->grReceive->FocusCell(0, 1);
  driver.Clear();
  driver.Next()
      .Do([](TCustomForm& f) {
        // Focusing row 2 before OK picks that row's user, which then fills recipient row 1.
        auto& picker = dynamic_cast<TfrmPortalUser&>(f);
        EXPECT_EQ(picker.Caption(), "被通知人") << "the picker carries its owner's caption";
        EXPECT_EQ(picker.grUser->RowCount(), 4);
        EXPECT_EQ(picker.grUser->Cells(1, 1), "赵敏");
        picker.grUser->FocusCell(0, 2);
      })
      .Click("btnOk");
  d->LookupRecipient();
  // A portal pick fills id, name, the portal type and a Y in column 5 only; mobile, mail and the
  // other two flags stay empty.
  EXPECT_EQ(Row(1), (std::vector<std::string>{"P1002", "陈刚", "", "", "5.Portal用户", "Y", "", ""}));
  // Cancel leaves the row.
  driver.Next().Click("btnCancel");
  d->LookupRecipient();
  EXPECT_EQ(d->grReceive->Cells(0, 1), "P1002");
  // A user the portal does not know gets its status description.
  owner->RunParams().UserId = "NOBODY";
  driver.Clear();
  d->LookupRecipient();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  // rfind from position 0 only tests for a prefix, so the box text may go on after it.
  EXPECT_EQ(driver.Boxes()[0].Text.rfind("Call portal webservice error! \n\rUnknown user: NOBODY", 0), 0u)
      << driver.Boxes()[0].Text;
  EXPECT_EQ(driver.Forms().size(), 0u);
}

TEST_F(NotifyTest, PortalRepliesInGbOrBig5KeepTheirNames) {
  // A portal in Big5 holds its names in traditional characters: a copy of
  // the sample database whose portal users are so written.
  const std::string traditional = ::testing::TempDir() + "notify_big5_" + std::to_string(getpid()) + ".db";
  // A copy per process in the temp folder, so parallel test runs never share it.
  std::filesystem::copy_file(QZ_SAMPLE_DB, traditional, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(traditional.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "UPDATE PORTALUSER SET PU002 = CASE PU001 WHEN 'P1001' THEN '\xE8\xB6\x99\xE6\x95\x8F' "
                   "WHEN 'P1002' THEN '\xE9\x99\xB3\xE5\x89\x9B' ELSE PU002 END",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);  // 趙敏, 陳剛 in UTF-8
  sqlite3_close(db);
  owner->RunParams().UserId = "ADMIN";
  owner->RunParams().CompanyId = "QZ01";
  // The same users are served in each reply encoding; the names must come out as the database
  // holds them once the reply is decoded.
  const struct {
    const char* encoding;
    std::string database, names;
  } cases[] = {
      {"GB2312", QZ_SAMPLE_DB, "赵敏,陈刚"},
      {"Big5", traditional, "趙敏,陳剛"},
      {"UTF-8", QZ_SAMPLE_DB, "赵敏,陈刚"},
  };
  for (const auto& c : cases) {
    const char* encoding = c.encoding;
    portal::TPortalServer server(c.database);
    ASSERT_TRUE(server.SetReplyEncoding(encoding));
    const int port = server.Start();
    ASSERT_GT(port, 0) << server.ErrorText();
    auto* d = Dialog("Y", "http://127.0.0.1:" + std::to_string(port) + "/PortalWS");
    TUiDriver(*d).Show();
    // The lookup is opened by F2 in the focused user-id cell, as a user would, rather than by
    // calling LookupRecipient.
    ClickCell(*d, 0, 1);
    driver.Clear();
    std::string shown;
    driver.Next()
        .Do([&](TCustomForm& f) {
          auto& picker = dynamic_cast<TfrmPortalUser&>(f);
          shown = picker.grUser->Cells(1, 1) + "," + picker.grUser->Cells(1, 2);
          picker.grUser->FocusCell(0, 2);
        })
        .Click("btnOk");
    Application().PressKey(VK_F2, 0);
    EXPECT_EQ(Utf8(shown), Utf8(c.names)) << encoding;
    // The recipient's name is the second name listed, the text after the comma, because row 2 was
    // focused before OK.
    EXPECT_EQ(Utf8(d->grReceive->Cells(1, 1)), Utf8(c.names.substr(c.names.find(',') + 1))) << encoding;
    EXPECT_TRUE(driver.Boxes().empty()) << encoding;
  }
  std::filesystem::remove(traditional);
}

TEST_F(NotifyTest, APortalReplyThatCannotBeReadIsRefusedWithAMessage) {
  httplib::Server web;
  // Each connection serves a single request.
  web.set_keep_alive_max_count(1);
  const std::string users =
      "<Status code=\"0\" Description=\"OK\"/><Record><Field name=\"Id\" value=\"P1\"/>"
      "<Field name=\"Name\" value=\"";
  // GB bytes of 赵敏 ("\xD5\xD4\xC3\xF4"), named only by the HTTP charset.
  web.Post("/httpgb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<?xml version=\"1.0\"?><R>" + users + "\xD5\xD4\xC3\xF4\"/></Record></R>",
                    "text/xml; charset=GB2312");
  });
  // Declared Big5, but bytes no Big5 text has.
  web.Post("/badbig5", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<?xml version=\"1.0\" encoding=\"Big5\"?><R>" + users + "\xFF\xFF\"/></Record></R>",
                    "text/xml");
  });
  // Declared in an encoding nobody here reads.
  web.Post("/klingon", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<?xml version=\"1.0\" encoding=\"x-klingon\"?><R>" + users + "a\"/></Record></R>",
                    "text/xml");
  });
  const int port = web.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { web.listen_after_bind(); });
  // Stops the server and joins the loop in its destructor, so an ASSERT that leaves the test early
  // still ends the thread.
  struct TStopper {
    httplib::Server& web;
    std::thread& loop;
    ~TStopper() {
      web.stop();
      loop.join();
    }
  } stopper{web, loop};
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const struct {
    const char* path;
    std::string error;  // empty: read
  } cases[] = {
      {"/httpgb", ""},
      {"/badbig5", "Call portal webservice error! The reply is not Big5 text."},
      {"/klingon",
       "Call portal webservice error! The reply is in the encoding \"x-klingon\", which cannot be read."},
  };
  for (const auto& c : cases) {
    auto* d = Dialog("Y", base + c.path);
    TUiDriver(*d).Show();
    // KEEP shows whether a refused lookup stored anything.
    d->grReceive->SetCells(0, 1, "KEEP");
    ClickCell(*d, 0, 1);
    driver.Clear();
    std::string shown;
    // Only the readable case opens the picker, so only it gets a queued step; a refused reply must
    // show no form.
    if (c.error.empty())
      driver.Next()
          .Do([&](TCustomForm& f) { shown = dynamic_cast<TfrmPortalUser&>(f).grUser->Cells(1, 1); })
          .Click("btnOk");
    Application().PressKey(VK_F2, 0);
    if (c.error.empty()) {
      EXPECT_EQ(Utf8(shown), Utf8("赵敏")) << c.path;
      // The picked id P1 replaces KEEP.
      EXPECT_EQ(d->grReceive->Cells(0, 1), "P1");
      continue;
    }
    ASSERT_EQ(driver.Boxes().size(), 1u) << c.path;
    EXPECT_EQ(driver.Boxes()[0].Text.rfind(c.error, 0), 0u) << driver.Boxes()[0].Text;
    EXPECT_EQ(d->grReceive->Cells(0, 1), "KEEP") << "nothing is stored";
    EXPECT_TRUE(driver.Forms().empty());
  }
}

TEST_F(NotifyTest, PortalDownOrGarbageGivesTheErrorBoxAndLeavesTheRow) {
  httplib::Server garbage;
  garbage.set_keep_alive_max_count(1);
  garbage.Post("/junk",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("<<<", "text/xml"); });
  garbage.Post("/nostatus",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("<R/>", "text/xml"); });
  const int port = garbage.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { garbage.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The third address is one the lookup cannot reach; its box begins with the address and a colon.
  const struct {
    std::string address, start;
  } cases[] = {
      {base + "/junk", "Call portal webservice error! \n\rThe reply is not XML"},
      {base + "/nostatus", "Call portal webservice error! \n\rThe reply carries no status."},
      {"http://127.0.0.1:1/PortalWS", "Call portal webservice error! http://127.0.0.1:1/PortalWS: "},
  };
  for (const auto& c : cases) {
    auto* d = Dialog("Y", c.address);
    d->grReceive->SetCells(0, 1, "KEEP");
    d->grReceive->FocusCell(0, 1);
    driver.Clear();
    // Called directly, acting on the focused cell (0, 1).
    d->LookupRecipient();
    ASSERT_EQ(driver.Boxes().size(), 1u) << c.address;
    EXPECT_EQ(driver.Boxes()[0].Text.rfind(c.start, 0), 0u) << driver.Boxes()[0].Text;
    EXPECT_EQ(d->grReceive->Cells(0, 1), "KEEP");
  }
  garbage.stop();
  loop.join();
}

TEST_F(NotifyTest, OptionFormButtonOpensTheDialogAndKeepsWhatOkBuilt) {
  OnPage(owner, owner->tsOption2);
  owner->chkNotify->Click();
  simpleSqlAnswer = Variant();
  driver.Clear();
  driver.Next()
      .Do([](TCustomForm& f) {
        auto& d = dynamic_cast<TfrmNotify&>(f);
        // The default recipient (portal type "5") is shown; the dialog offers system users.
        EXPECT_EQ(d.grReceive->Cells(0, 1), "U1");
        EXPECT_EQ(d.grReceive->Cells(4, 1), "");
        d.grReceive->SetCells(1, 1, "Me");
      })
      .Click("btnOk");
  // Called with the button as sender; it opens the dialog, runs the queued step and keeps what OK
  // built as NotifyRecipients.
  owner->btnNotifyClick(owner->btnNotify);
  EXPECT_EQ(owner->NotifyRecipients(), kDecl + "<Root><R1 ID=\"U1\" Name=\"Me\" Msg=\"YNN\"/></Root>");
  // Cancel keeps the text.
  driver.Next()
      .Do([](TCustomForm& f) { dynamic_cast<TfrmNotify&>(f).grReceive->SetCells(0, 1, ""); })
      .Click("btnCancel");
  // The step emptied the only user id, which would have built "N", yet Cancel leaves the earlier
  // text as it was.
  owner->btnNotifyClick(owner->btnNotify);
  EXPECT_EQ(owner->NotifyRecipients(), kDecl + "<Root><R1 ID=\"U1\" Name=\"Me\" Msg=\"YNN\"/></Root>");
}

}  // namespace
}  // namespace qz::test
