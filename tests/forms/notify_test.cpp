// The notification recipients: the recipients text read into the grid and
// written back, the grid's keys, the system-user lookup, the portal users
// through the built Wirelink.so and the portal stand-in (and a portal that
// is down or answers garbage), and the option form's button.
#include "forms/notifycf.h"

#include <httplib.h>

#include <thread>

#include "controls/btchkbox.h"
#include "controls/f2button.h"
#include "platform/ui/aligrid.h"
#include "platform/ui/buttons.h"
#include "platform/ui/messages.h"
#include "portal/portalserver.h"
#include "report_fixture.h"
#include "services/libxml.h"

namespace qz::test {
namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// The owner's lookup window answers what the test sets.
class TLookupOwner : public TfrmKXVR24 {
 public:
  using TfrmKXVR24::TfrmKXVR24;
  void ShowLookup(const std::string& Name, const std::string& Param, Variant& Result, bool, const std::string&,
                  const Variant&) override {
    asked = Name + "/" + Param;
    Result = answer;
  }
  Variant answer;
  std::string asked;
};

class NotifyTest : public ReportFormTest {
 protected:
  void SetUp() override {
    ReportFormTest::SetUp();
    SetWirelinkLibrary(QZ_WIRELINK_MODULE);
    const std::string none;
    SetDebugPauseArgument(&none);
    // Not run: the dialog needs only its owner's user, company and lookups.
    owner = NewForm<TLookupOwner>(false);
    owner->SetUserId("U1");
    owner->SetCompanyId("C1");
  }
  void TearDown() override {
    delete dialog;
    SetWirelinkLibrary("");
    SetDebugPauseArgument(nullptr);
    ReportFormTest::TearDown();
  }
  TfrmNotify* Dialog(const std::string& mode = "N", const std::string& address = "") {
    delete dialog;
    dialog = CreateForm<TfrmNotify>(owner);
    dialog->SetPortal(mode, address);
    return dialog;
  }
  std::vector<std::string> Row(int r) { return dialog->grReceive->Rows(r); }

  TLookupOwner* owner = nullptr;
  TfrmNotify* dialog = nullptr;
};

TEST_F(NotifyTest, RecipientsTextReadIntoTheGridAndWrittenBack) {
  auto* d = Dialog();
  EXPECT_EQ(d->Caption(), "被通知人");
  EXPECT_EQ(d->grReceive->Cells(3, 0), "邮箱地址");
  EXPECT_EQ(d->grReceive->ColWidths(3), 133);
  EXPECT_EQ(d->grReceive->PickList(4), std::vector<std::string>{"1.系统用户"});
  EXPECT_EQ(d->CellHint(0, 1), "[F2]系统用户开窗");
  EXPECT_EQ(d->CellHint(1, 1), "");

  d->LoadNotifyXml(kDecl + "<Root><R1 ID=\"U1\" Name=\"张伟\" Mob=\"138\" Type=\"1\" Msg=\"YNY\"/>"
                           "<R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Type=\"5\" Msg=\"NYN\"/></Root>");
  ASSERT_EQ(d->grReceive->RowCount(), 3);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"U1", "张伟", "138", "", "1.系统用户", "Y", "N", "Y"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"P9", "", "", "a@b", "", "N", "Y", "N"}))
      << "a type the dialog does not offer reads as none";
  EXPECT_EQ(d->BuildNotifyXml(), kDecl + "<Root><R1 ID=\"U1\" Name=\"张伟\" Mob=\"138\" Type=\"1\" Msg=\"YNY\"/>"
                                         "<R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Msg=\"NYN\"/></Root>");

  // A row without a user id is left out; its number is not reused.
  d->grReceive->SetCells(0, 1, "");
  EXPECT_EQ(d->BuildNotifyXml(), kDecl + "<Root><R2 ID=\"P9\" Name=\"\" Mail=\"a@b\" Msg=\"NYN\"/></Root>");
  // A gap: R1 and R3 under two children fill row 1 only.
  d->LoadNotifyXml(kDecl + "<Root><R1 ID=\"A\" Msg=\"YNN\"/><R3 ID=\"C\" Msg=\"YNN\"/></Root>");
  ASSERT_EQ(d->grReceive->RowCount(), 3);
  EXPECT_EQ(d->grReceive->Cells(0, 1), "A");
  EXPECT_EQ(Row(2), std::vector<std::string>(8));
  // Values with markup in them stay values.
  d->grReceive->SetCells(1, 1, "a\"<&stdd;>");
  EXPECT_EQ(d->BuildNotifyXml(), kDecl + "<Root><R1 ID=\"A\" Name=\"a&quot;&lt;&amp;stdd;&gt;\" Msg=\"YNN\"/></Root>");

  // "N", empty and a text that is no XML give one empty row; OK gives "N".
  driver.Clear();
  for (const char* text : {"N", "", "<Root><R1", "plain words"}) {
    d->LoadNotifyXml(text);
    EXPECT_EQ(d->grReceive->RowCount(), 2) << text;
    EXPECT_EQ(Row(1), std::vector<std::string>(8)) << text;
    EXPECT_EQ(d->BuildNotifyXml(), "N") << text;
  }
  ASSERT_EQ(driver.Boxes().size(), 2u) << "only the texts that are not XML are reported";
  EXPECT_NE(driver.Boxes()[0].Text.find("The recipients text cannot be read"), std::string::npos);
}

TEST_F(NotifyTest, OversizedRecipientsTextsAreReadAsFarAsTheLimits) {
  auto* d = Dialog();
  std::string many = kDecl + "<Root>";
  for (int i = 1; i <= 10000; ++i) many += "<R" + std::to_string(i) + " ID=\"U" + std::to_string(i) + "\" Msg=\"YNN\"/>";
  many += "</Root>";
  driver.Clear();
  d->LoadNotifyXml(many);
  EXPECT_EQ(d->grReceive->RowCount(), TfrmNotify::kMaxRecipients + 1);
  EXPECT_EQ(d->grReceive->Cells(0, TfrmNotify::kMaxRecipients), "U1000");
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_NE(driver.Boxes()[0].Text.find("10000"), std::string::npos);

  driver.Clear();
  d->LoadNotifyXml(kDecl + "<Root><R1 ID=\"" + std::string(5000, 'x') + "\" Name=\"" + std::string(300, '\xD5') +
                   "\xC5\"/></Root>");
  EXPECT_EQ(d->grReceive->Cells(0, 1).size(), TfrmNotify::kMaxFieldLength);
  EXPECT_LE(d->grReceive->Cells(1, 1).size(), TfrmNotify::kMaxFieldLength);
  ASSERT_EQ(driver.Boxes().size(), 1u);
  // Still usable: the row can be saved.
  EXPECT_NE(d->BuildNotifyXml(), "N");
}

TEST_F(NotifyTest, GridKeysAddAndDeleteRows) {
  auto* d = Dialog();
  d->Show();
  d->grReceive->SetFocus();
  Application().PressKey(VK_DELETE, ssCtrl);
  EXPECT_EQ(d->grReceive->RowCount(), 2) << "the only row is emptied, the grid keeps one";
  Application().PressKey(VK_DOWN, 0);
  EXPECT_EQ(d->grReceive->RowCount(), 3);
  EXPECT_EQ(d->grReceive->Row(), 2);
  d->grReceive->SetCells(0, 2, "B");
  d->grReceive->SetRow(1);
  Application().PressKey(VK_DELETE, ssCtrl);
  EXPECT_EQ(d->grReceive->RowCount(), 2);
  EXPECT_EQ(d->grReceive->Cells(0, 1), "B");
}

TEST_F(NotifyTest, SystemUserLookupFillsTheRowAndFlagsTheMessage) {
  auto* d = Dialog();
  d->Show();
  d->grReceive->SetFocus();
  d->grReceive->FocusCell(0, 1);
  owner->answer = VarArrayOf({VarArrayOf({Variant("ZHANGWEI"), Variant("张伟"), Variant("13800000101"),
                                         Variant("zhangwei@qzpharm.example")})});
  Application().PressKey(VK_F2, 0);
  EXPECT_EQ(owner->asked, "KRNMA/04");
  EXPECT_EQ(Row(1), (std::vector<std::string>{"ZHANGWEI", "张伟", "13800000101", "zhangwei@qzpharm.example",
                                              "1.系统用户", "Y", "", ""}));
  EXPECT_EQ(d->BuildNotifyXml(), kDecl + "<Root><R1 ID=\"ZHANGWEI\" Name=\"张伟\" Mob=\"13800000101\" "
                                         "Mail=\"zhangwei@qzpharm.example\" Type=\"1\" Msg=\"YNN\"/></Root>");
  // A cancelled lookup leaves the row; another column does not look up.
  owner->answer = Variant();
  d->grReceive->ClickEditButton();
  EXPECT_EQ(d->grReceive->Cells(0, 1), "ZHANGWEI");
  d->grReceive->FocusCell(1, 1);
  owner->answer = VarArrayOf({VarArrayOf({Variant("X")})});
  d->LookupRecipient();
  EXPECT_EQ(d->grReceive->Cells(0, 1), "ZHANGWEI");
}

TEST_F(NotifyTest, PortalUsersComeFromThePortalAndArePicked) {
  portal::TPortalServer server(QZ_SAMPLE_DB);
  const int port = server.Start();
  ASSERT_GT(port, 0) << server.ErrorText();
  owner->SetUserId("ADMIN");
  owner->SetCompanyId("QZ01");
  auto* d = Dialog("Y", "http://127.0.0.1:" + std::to_string(port) + "/PortalWS");
  EXPECT_EQ(d->grReceive->PickList(4), std::vector<std::string>{"5.Portal用户"});
  EXPECT_NE(d->PortalRequest().find("<Authentication user=\"ADMIN\" password=\"\"/> "), std::string::npos);
  EXPECT_NE(d->PortalRequest().find("<Locale language=\"zh_CN\"/> "), std::string::npos);
  d->grReceive->FocusCell(0, 1);
  driver.Clear();
  driver.Next()
      .Do([](TCustomForm& f) {
        auto& picker = dynamic_cast<TfrmPortalUser&>(f);
        EXPECT_EQ(picker.Caption(), "被通知人") << "the picker carries its owner's caption";
        EXPECT_EQ(picker.grUser->RowCount(), 4);
        EXPECT_EQ(picker.grUser->Cells(1, 1), "赵敏");
        picker.grUser->FocusCell(0, 2);
      })
      .Click("btnOk");
  d->LookupRecipient();
  EXPECT_EQ(Row(1), (std::vector<std::string>{"P1002", "陈刚", "", "", "5.Portal用户", "Y", "", ""}));
  // Cancel leaves the row.
  driver.Next().Click("btnCancel");
  d->LookupRecipient();
  EXPECT_EQ(d->grReceive->Cells(0, 1), "P1002");
  // A user the portal does not know gets its status description.
  owner->SetUserId("NOBODY");
  driver.Clear();
  d->LookupRecipient();
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].Text.rfind("Call portal webservice error! \n\rUnknown user: NOBODY", 0), 0u)
      << driver.Boxes()[0].Text;
  EXPECT_EQ(driver.Forms().size(), 0u);
}

TEST_F(NotifyTest, PortalDownOrGarbageGivesTheErrorBoxAndLeavesTheRow) {
  httplib::Server garbage;
  garbage.set_keep_alive_max_count(1);
  garbage.Post("/junk", [](const httplib::Request&, httplib::Response& res) { res.set_content("<<<", "text/xml"); });
  garbage.Post("/nostatus",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("<R/>", "text/xml"); });
  const int port = garbage.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { garbage.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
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
  owner->btnNotifyClick(owner->btnNotify);
  EXPECT_EQ(owner->NotifyRecipients(), kDecl + "<Root><R1 ID=\"U1\" Name=\"Me\" Msg=\"YNN\"/></Root>");
  // Cancel keeps the text.
  driver.Next().Do([](TCustomForm& f) { dynamic_cast<TfrmNotify&>(f).grReceive->SetCells(0, 1, ""); }).Click("btnCancel");
  owner->btnNotifyClick(owner->btnNotify);
  EXPECT_EQ(owner->NotifyRecipients(), kDecl + "<Root><R1 ID=\"U1\" Name=\"Me\" Msg=\"YNN\"/></Root>");
}

}  // namespace
}  // namespace qz::test
