// The condition form's identity from its library path, its layout, its start
// and its server session (in process through COM, or over the socket).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "controls/dblabel.h"
#include "controls/extpage.h"
#include "controls/f2button.h"
#include "forms/kxvr24cf.h"
#include "forms_fixture.h"
#include "platform/net/dispatchserver.h"
#include "platform/net/socketconnection.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/inputdriver.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/toolbar.h"
#include "support/closed_port.h"

namespace qz::test {
namespace {

// Both checks are run on each path. Only ".so", compared without case, counts as a library. Every
// id in the table is the file name cut to "KXVR24" or "kxvr24", except "AB.so", which stays whole
// because cutting it would leave fewer than six characters.
TEST(ProgramId, FromTheLibraryFileName) {
  // The path is the input; library and id are the answers expected from IsLibraryPath and
  // ProgramIdFromFileName.
  struct Case {
    const char* path;
    bool library;
    const char* id;
  };
  const Case cases[] = {
      {"/opt/erp/KXVR24C.so", true, "KXVR24"},
      {"KXVR24C.SO", true, "KXVR24"},             // extension compared without case
      {"/a.b/kxvr24c.so", true, "kxvr24"},        // a dot in a folder is no extension
      {"/opt/erp/KXVR24C.dll", false, "KXVR24"},  // not a library here: one more character off
      {"/opt/erp/KXVR24CE", false, "KXVR24"},
      {"/opt/erp/AB.so", true, "AB.so"},  // never shorter than six characters
      {"", false, ""},
  };
  // Streaming the path into each expectation names the failing row, since every row runs through
  // the same two assertions.
  for (const Case& c : cases) {
    EXPECT_EQ(TfrmBaseGene::IsLibraryPath(c.path), c.library) << c.path;
    EXPECT_EQ(TfrmBaseGene::ProgramIdFromFileName(c.path), c.id) << c.path;
  }
}

// Both sides of each text comparison in this file go through this code page 936 conversion, so a
// caption and its literal are compared in the same encoding.
std::string Utf8(const std::string& gb) {
  return CodePageToUtf8(gb, 936);
}

// The run parameters are user, company, database, host window and extra, in that order; cutting
// the vector drops the tail, so Params(4) leaves out the extra value, as the "four parameters"
// failure needs.
Variant Params(int n) {
  std::vector<Variant> all{Variant("U1"), Variant("C1"), Variant("DB1"), Variant(77), Variant(5)};
  all.resize(size_t(n));
  return VarArrayOf(all);
}

// The codes of the boxes shown (the fake catalogue answers a code with itself).
std::vector<std::string> BoxTexts(const TRecordingDriver& d) {
  std::vector<std::string> out;
  for (const TShownBox& b : d.Boxes()) out.push_back(b.Text);
  return out;
}
using Texts = std::vector<std::string>;

// ---- layout ------------------------------------------------------------------

class BaseGeneLayoutTest : public FormsTest {};

// Each name must resolve three ways that agree: by FindComponent, by its class name, and as a
// published property returning the same object.
TEST_F(BaseGeneLayoutTest, EveryPublishedFieldIsFoundByNameWithItsClass) {
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  const std::pair<const char*, const char*> fields[] = {
      {"pgOption", "TExtPageControl"},
      {"tsOption1", "TTabSheet"},
      {"tsOption2", "TTabSheet"},
      {"lblToday", "TDBLabel"},
      {"btnPrintDate", "TF2Button"},
      {"edPrintDate", "TMaskEdit"},
      {"Panel1", "TPanel"},
      {"btnOk", "TBitBtn"},
      {"btnCancel", "TBitBtn"},
      {"muOperation", "TPopupMenu"},
      {"N2", "TMenuItem"},
      {"N3", "TMenuItem"},
      {"mnList", "TPopupMenu"},
      {"N7", "TMenuItem"},
      {"N8", "TMenuItem"},
      {"N9", "TMenuItem"},
      {"N10", "TMenuItem"},
      {"pnlCondition", "TPanel"},
      {"lblCondition", "TLabel"},
      {"ToolBar1", "TToolBar"},
      {"btnInsert", "TToolButton"},
      {"btnOpen", "TToolButton"},
      {"btnDelete", "TToolButton"},
      {"ToolButton1", "TToolButton"},
      {"lstCondition", "TListView"},
      {"ImageList2", "TImageList"},
      {"ImageList1", "TImageList"},
      {"Splitter1", "TSplitter"},
  };
  for (const auto& [name, cls] : fields) {
    TComponent* c = form->FindComponent(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->ClassName(), cls) << name;
    EXPECT_EQ(GetObjectPropByName(form, name), c) << name << " as a published field";
  }
  // Besides the designed controls, construction also leaves the form with a MainMidas connection
  // and an ObjBroker.
  EXPECT_NE(form->MainMidas, nullptr);
  EXPECT_NE(form->ObjBroker, nullptr);
  form->Free();
}

TEST_F(BaseGeneLayoutTest, TheDesignSettings) {
  // The base form itself is built here, so these values come from its own design and not from the
  // derived option form.
  auto* form = CreateForm<TfrmBaseGene>(nullptr);
  EXPECT_EQ(form->Width(), 509);
  EXPECT_EQ(form->Height(), 355);
  EXPECT_EQ(form->pgOption->Parent(), form);
  EXPECT_EQ(form->pgOption->Align(), alClient);
  EXPECT_EQ(Utf8(form->pgOption->Hint()), Utf8("请输入选项条件"));
  EXPECT_GE(form->pgOption->Left(), form->Splitter1->Left() + form->Splitter1->Width())
      << "the pages lie right of the splitter";
  EXPECT_EQ(form->ActiveControl(), form->pgOption);
  ASSERT_EQ(form->pgOption->PageCount(), 2);
  EXPECT_EQ(Utf8(form->tsOption1->Caption()), Utf8("基本选项"));
  EXPECT_EQ(Utf8(form->tsOption2->Caption()), Utf8("系统选项"));
  EXPECT_EQ(Utf8(form->lblToday->Caption()), Utf8("制表日期"));
  EXPECT_EQ(form->lblToday->FocusControl(), form->edPrintDate);
  EXPECT_EQ(form->lblToday->Gap(), 4);
  EXPECT_LT(form->lblToday->Left(), form->edPrintDate->Left()) << "the label sits left of the date";
  EXPECT_EQ(form->btnPrintDate->F2Control(), form->edPrintDate);
  EXPECT_EQ(form->btnPrintDate->GlyphIndex(), 9);
  EXPECT_EQ(form->btnPrintDate->Gap(), 2);
  EXPECT_TRUE(form->btnPrintDate->Flat()) << "lookup buttons are made flat after construction";
  EXPECT_EQ(Utf8(form->edPrintDate->Hint()), Utf8("[F2]日期快手"));
  EXPECT_EQ(form->Panel1->Align(), alBottom);
  EXPECT_EQ(form->Panel1->Height(), 43);
  EXPECT_EQ(Utf8(form->btnOk->Caption()), Utf8("确定"));
  EXPECT_EQ(Utf8(form->btnCancel->Caption()), Utf8("取消"));
  EXPECT_TRUE(form->btnCancel->Cancel());
  EXPECT_EQ(form->btnCancel->ModalResult(), 2);
  EXPECT_EQ(form->ImageList2->Width(), 24);
  EXPECT_EQ(form->ImageList1->Height(), 18);
  EXPECT_TRUE(form->N7->Checked());
  EXPECT_EQ(Utf8(form->lblCondition->Caption()), Utf8(" 条件方案"));
  EXPECT_EQ(form->ToolButton1->DropdownMenu(), form->mnList);
  form->Free();
}

// A weak reference lets the test see the form vanish: Cancel closes it, and only after
// ProcessMessages delivers the posted messages does the reference become empty.
TEST_F(BaseGeneLayoutTest, CancelClosesAndTheClosedFormFreesItself) {
  TWeakRef<TfrmKXVR24> form(CreateForm<TfrmKXVR24>(nullptr));
  form->Show();
  form->btnCancel->Click();
  Application().ProcessMessages();
  EXPECT_FALSE(form);
}

// ---- run and server session ---------------------------------------------------

// A form whose connection names a server, as the option form's does.
class TfrmSessionTest : public TfrmBaseGene {
 public:
  // The name is fixed to the option form's, so a module path whose id differs, like KXVR25, meets
  // a form named for KXVR24.
  explicit TfrmSessionTest(TComponent* owner) : TfrmBaseGene(owner) { SetName("frmKXVR24"); }
  // The base configuration runs first; the throw then comes before SetServerName, which is the
  // "exception while configuring" case.
  void ConfigureConnection(TSocketConnection* Connection) override {
    TfrmBaseGene::ConfigureConnection(Connection);
    if (failConfigure) throw std::runtime_error("configure failed");
    Connection->SetServerName(serverName);
  }
  // The default matches the class factory registered in SetUp; the failure cases change it to
  // "No.Such" or clear it before Run.
  std::string serverName = "TestJobs.Server";
  bool failConfigure = false;
};

// Ping answers "pong", so a test can prove that a call through ServerObject reached this object,
// whether in process or over the socket.
DispatchPtr NewTestServer() {
  auto server = std::make_shared<TAutoObject>("TestJobs.Server");
  server->AddMethod("Ping", [](std::vector<DispArg>&) { return Variant(u"pong"); });
  return server;
}

class SessionTest : public FormsTest {
 public:
  void SetUp() override {
    // The driver scope is made after the base SetUp, so message boxes shown during a test are
    // recorded in driver_ and can be checked by BoxTexts.
    FormsTest::SetUp();
    scope_ = std::make_unique<TDriverScope>(&driver_);
    RegisterClassFactory("TestJobs.Server", NewTestServer);
    // The record's first entry is the program name and its last the English name, as the name and
    // UICodePage=437 tests read them back.
    host_->programs["KXVR24"] = {"养护药品", "", "", "", "Y", "", "", "Maintenance"};
  }
  void TearDown() override {
    // TearDown undoes SetUp in reverse: the driver scope goes before the factory and the base
    // fixture.
    scope_.reset();
    UnregisterClassFactory("TestJobs.Server");
    FormsTest::TearDown();
  }
  void ClientConfig(const std::string& computer, int port) {
    Install();
    WriteFile("QuorvaneC.ini", "[Server Information]\nComputerName=" + computer +
                                   "\nServerPort=" + std::to_string(port) + "\n");
  }
  template <class F = TfrmSessionTest>
  F* NewForm(const std::string& path = "/opt/erp/KXVR24C.so") {
    // The host object and module path must be in place before Run, because Run reads the program
    // id from the path and the program record from the host.
    auto* form = CreateForm<F>(nullptr);
    form->RunParams().HostObject = host_.Object();
    form->SetModulePath(path);
    return form;
  }

  TFakeHost host_;
  TRecordingDriver driver_;
  std::unique_ptr<TDriverScope> scope_;  // after the application's reset
};

TEST_F(SessionTest, InProcessServerThroughComForTheLoopbackAddress) {
  // Port 211 is never listened on here; the loopback address makes the server come from the
  // registered factory in process.
  ClientConfig("127.0.0.1", 211);
  host_->productId = 5;
  auto* form = NewForm();
  ASSERT_TRUE(form->Run(Params(5))) << Utf8(form->Messages().TextLog());
  EXPECT_TRUE(BoxTexts(driver_).empty());
  EXPECT_EQ(form->RunParams().UserId, "U1");
  EXPECT_EQ(form->RunParams().CompanyId, "C1");
  EXPECT_EQ(form->RunParams().DatabaseName, "DB1");
  EXPECT_EQ(form->RunParams().HostWindow, 77);
  EXPECT_EQ(form->RunParams().Extra, Variant(5));
  EXPECT_EQ(form->Program().Id, "KXVR24");
  EXPECT_EQ(form->Program().ServerClassName, "KXVR24S.Class1");
  EXPECT_EQ(Utf8(form->Program().Name), Utf8("养护药品"));
  EXPECT_TRUE(form->WantLog());
  EXPECT_EQ(form->Program().CaptionTag, "TAG");
  EXPECT_EQ(form->Program().VersionType, 2);
  EXPECT_EQ(form->Program().ProductId, 5);
  EXPECT_EQ(form->Request().OptionCount, 1);
  EXPECT_EQ(form->Request().ReservedOptions, 1);
  EXPECT_TRUE(form->Pushed().Data.IsNull());
  // Run only prepares the session; the form stays hidden until Show.
  EXPECT_FALSE(form->Visible());

  EXPECT_TRUE(form->ServerByCOM());
  EXPECT_EQ(form->MainMidas->AppServer(), form->ServerObject());
  EXPECT_EQ(WideToUtf8(CallMethod(form->ServerObject(), "Ping").AsWide()), "pong");

  form->Show();
  // The caption is the program name, a suffix, and the bracketed tag. The socket test below, which
  // leaves productId unset, expects no suffix.
  EXPECT_EQ(Utf8(form->Caption()), Utf8("养护药品-普及版[TAG]"));
  EXPECT_EQ(form->pgOption->ActivePageIndex(), 0);
  form->Free();
}

TEST_F(SessionTest, TheReportFormTalksToTheJobServer) {
  ClientConfig("127.0.0.1", 211);
  // The KXVR24 form asks for its own server class. The factory is registered only for this test
  // and removed at its end, so other tests never find it.
  RegisterClassFactory("PrintTallyS.dmPrintTally", NewTestServer);
  auto* form = NewForm<TfrmKXVR24>();
  EXPECT_TRUE(form->Run(Params(5))) << Utf8(form->Messages().TextLog());
  EXPECT_EQ(form->MainMidas->ServerName(), "PrintTallyS.dmPrintTally");
  EXPECT_TRUE(form->ServerByCOM());
  EXPECT_FALSE(form->ServerObject().IsEmpty());
  EXPECT_EQ(form->ServiceFlags(), 4);
  EXPECT_EQ(form->Walker().DateFields(), "sp03,edDate,meStartDate,meEndDate,edPrintDate");
  form->Free();
  UnregisterClassFactory("PrintTallyS.dmPrintTally");
}

TEST_F(SessionTest, SocketServerForAnyOtherAddress) {
  // The dispatch server builds only "TestJobs.Server"; any other name gets nullptr.
  TDispatchServer server(
      [](const std::string& name) { return name == "TestJobs.Server" ? NewTestServer() : nullptr; });
  server.SetAddress("127.0.0.1");
  // Port 0 lets the system pick a free port; Port() read after Start gives the real one written
  // into the client config.
  server.SetPort(0);
  server.Start();
  ClientConfig("localhost", server.Port());
  auto* form = NewForm();
  ASSERT_TRUE(form->Run(Params(5))) << Utf8(form->Messages().TextLog());
  EXPECT_FALSE(form->ServerByCOM());
  EXPECT_TRUE(form->MainMidas->Connected());
  EXPECT_EQ(form->MainMidas->Port(), server.Port());
  EXPECT_EQ(WideToUtf8(CallMethod(form->ServerObject(), "Ping").AsWide()), "pong");
  form->Show();
  EXPECT_EQ(Utf8(form->Caption()), Utf8("养护药品[TAG]"));
  form->Free();
  // The form is freed before the server stops, so its connection closes while the server still
  // runs.
  server.Stop();
}

TEST_F(SessionTest, EnglishInterfaceTakesTheEnglishProgramName) {
  Install();
  // UICodePage=437 selects the English name from the program record; no port is written because
  // the loopback route never uses one.
  WriteFile("QuorvaneC.ini", "[CodePage]\nUICodePage=437\n[Server Information]\nComputerName=127.0.0.1\n");
  auto* form = NewForm();
  ASSERT_TRUE(form->Run(Params(5)));
  EXPECT_EQ(form->Program().Name, "Maintenance");
  form->Free();
}

// Each start failure: the codes shown, Run's answer, and whether the form
// went away once the posted messages were delivered.
TEST_F(SessionTest, StartFailures) {
  // Each case lists what to arrange and how to make the form, the number of parameters, and the
  // box texts shown. It also gives Run's result, whether the form is gone after ProcessMessages,
  // and the codes logged.
  struct Case {
    const char* what;
    std::function<void(SessionTest&)> arrange;
    std::function<TfrmBaseGene*(SessionTest&)> make;
    int params;
    Texts boxes;
    bool result;
    bool closed;
    const char* codeLog;
  };
  // config returns an arranger that captures the address and port by value, so the case table
  // holds ready-made setups.
  auto config = [](const std::string& computer, int port) {
    return [=](SessionTest& t) { t.ClientConfig(computer, port); };
  };
  // session makes the default form, which is used when only the arrangement differs.
  auto session = [](SessionTest& t) -> TfrmBaseGene* { return t.NewForm(); };
  const Case cases[] = {
      {"four parameters",
       config("127.0.0.1", 211),
       session,
       4,
       {"E;000038", "E;000006"},
       false,
       true,
       "E;000038; E;000006; "},
      {"no client installation",
       [](SessionTest&) {},
       session,
       5,
       {"E;000006"},
       false,
       true,
       "E;-1; E;000006; "},
      {"a server that refuses",
       config("localhost", ClosedPort()),
       session,
       5,
       {"E;000006"},
       false,
       true,
       "E;-1; E;000006; "},
      {"an unknown server class",
       config("127.0.0.1", 211),
       [](SessionTest& t) -> TfrmBaseGene* {
         // Run still uses the loopback route, but the server name now names a class with no
         // registered factory.
         auto* f = t.NewForm();
         f->serverName = "No.Such";
         return f;
       },
       5,
       {"E;000006"},
       false,
       true,
       "E;-1; E;000006; "},
      {"no server name",
       config("127.0.0.1", 211),
       [](SessionTest& t) -> TfrmBaseGene* {
         // With the name cleared, only E;000006 is logged, without the E;-1 that the other
         // connection failures add.
         auto* f = t.NewForm();
         f->serverName.clear();
         return f;
       },
       5,
       {"E;000006"},
       false,
       true,
       "E;000006; "},
      {"a form of another program",
       config("127.0.0.1", 211),
       [](SessionTest& t) -> TfrmBaseGene* { return t.NewForm("/opt/erp/KXVR25C.so"); },
       5,
       {"E;000036"},
       true,
       true,
       "E;000036; "},
      {"an exception while configuring",
       config("127.0.0.1", 211),
       [](SessionTest& t) -> TfrmBaseGene* {
         // A throw inside ConfigureConnection logs E;-1 but shows no box, and the form stays open
         // for the loop to free.
         auto* f = t.NewForm();
         f->failConfigure = true;
         return f;
       },
       5,
       {},
       false,
       false,
       "E;-1; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the recorder keeps each case's boxes apart from those of earlier cases.
    driver_.Clear();
    c.arrange(*this);
    TWeakRef<TfrmBaseGene> form(c.make(*this));
    EXPECT_EQ(form->Run(Params(c.params)), c.result) << Utf8(form->Messages().TextLog());
    EXPECT_EQ(BoxTexts(driver_), c.boxes);
    EXPECT_EQ(form->Messages().CodeLog(), c.codeLog);
    Application().ProcessMessages();
    // An empty weak reference means the form freed itself once its posted messages were delivered.
    EXPECT_EQ(!form, c.closed);
    if (form) form->Free();
    // Removing the registry file keeps state written during one case out of the next.
    std::filesystem::remove(dir_ + "registry.reg");
  }
}

TEST_F(SessionTest, ASecondRunTouchesNothing) {
  ClientConfig("127.0.0.1", 211);
  auto* form = NewForm();
  ASSERT_TRUE(form->Run(Params(5)));
  const Variant server = form->ServerObject();
  // The second Run returns false and shows nothing; the parameters and server object from the
  // first run stay in place.
  EXPECT_FALSE(form->Run(VarArrayOf({Variant("U2"), Variant("C2"), Variant("DB2"), Variant(0), Variant(0)})));
  EXPECT_EQ(form->RunParams().UserId, "U1");
  EXPECT_EQ(form->ServerObject(), server);
  EXPECT_TRUE(driver_.Boxes().empty());
  form->Free();
}

TEST_F(SessionTest, AProgramBuildRunsItselfAndStopsAtTheMissingParameters) {
  ClientConfig("127.0.0.1", 211);
  // A path without ".so" makes a program build: the form fills its parameters itself, with "ADMIN"
  // as the user, and shows boxes without Run being called.
  TWeakRef<TfrmBaseGene> form(NewForm("/opt/erp/KXVR24C"));
  EXPECT_FALSE(form->IsLibrary());
  EXPECT_EQ(form->RunParams().UserId, "ADMIN");
  EXPECT_FALSE(form->RunParams().CompanyId.empty());
  // A program build has no shell: past the first code there is no catalogue.
  EXPECT_EQ(BoxTexts(driver_), (Texts{"E;000038", "Can not Get Message\rType= E, ID= 000006 "}));
  Application().ProcessMessages();
  EXPECT_FALSE(form);
}

TEST_F(SessionTest, ProgramMasterMissingOrFailing) {
  ClientConfig("127.0.0.1", 211);
  // With no program record and a failing product lookup, Run still succeeds; the name is left
  // empty and ProductId falls back to 3.
  host_->programs.clear();
  host_->productFails = true;
  auto* form = NewForm();
  ASSERT_TRUE(form->Run(Params(5)));
  EXPECT_EQ(form->Program().Name, "") << "no record: no name";
  EXPECT_EQ(form->Program().ProductId, 3) << "ProductID unavailable";
  form->Free();

  // No host at all: the check raises, and the program id stands in.
  auto* bare = CreateForm<TfrmSessionTest>(nullptr);
  bare->SetModulePath("/opt/erp/KXVR24C.so");
  ASSERT_TRUE(bare->Run(Params(5)));
  EXPECT_EQ(bare->Program().Name, "KXVR24");
  // Without a host object WantLog stays false, unlike the loopback test, whose fixture has a host.
  EXPECT_FALSE(bare->WantLog());
  bare->Free();
}

TEST_F(SessionTest, SetCaptionAddsTheTagAndMarksAProgramBuild) {
  auto* form = CreateForm<TfrmKXVR24>(nullptr);
  form->Program().CaptionTag = "T1";
  form->SetModulePath("/opt/erp/KXVR24C.so");
  // SetCaption keeps the text given as CaptionBase and shows it with the tag in brackets.
  form->SetCaption("Name");
  EXPECT_EQ(form->Program().CaptionBase, "Name");
  EXPECT_EQ(form->Caption(), "Name[T1]");
  form->Free();

  TRecordingDriver quiet;
  // The quiet recorder takes any boxes the program build shows, so they stay out of driver_.
  TDriverScope scope(&quiet);
  TWeakRef<TfrmKXVR24> exe(CreateForm<TfrmKXVR24>(nullptr));
  exe->SetModulePath("/opt/erp/KXVR24C");
  exe->Program().CaptionTag = "T1";
  exe->SetCaption("Name");
  // For a program build the caption gets the build marker in brackets between the name and the
  // tag.
  EXPECT_EQ(Utf8(exe->Caption()), Utf8("Name[您现在运行的是Exe版本!][T1]"));
  Application().ProcessMessages();
}

}  // namespace
}  // namespace qz::test
