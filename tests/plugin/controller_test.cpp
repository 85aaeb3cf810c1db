// The plug-in as the shell sees it: loaded by name, one export, and a
// controller driven through its virtual operations.
#include "contracts/controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/sys/system.h"
#include "platform/ui/application.h"
#include "platform/ui/inputdriver.h"
#include "support/install_fixture.h"

namespace qz::test {
namespace {

// Resolves the plug-in's one export; the static handle means the library is loaded on the first
// call and reused by every later test, and a failed load yields null without calling
// GetProcAddress.
TGetControllerProc LoadGetController() {
  static HMODULE lib = LoadLibrary(QZ_PLUGIN_PATH);  // stays loaded
  return lib ? reinterpret_cast<TGetControllerProc>(GetProcAddress(lib, "GetController")) : nullptr;
}

// Deleter for ControllerPtr, so that ctrl_.reset() and the scoped pointers in the tests free a
// controller with delete through its base-class pointer.
struct ControllerDeleter {
  void operator()(TDLLBaseController* c) const { delete c; }
};
using ControllerPtr = std::unique_ptr<TDLLBaseController, ControllerDeleter>;

// Builds the array handed to Execute from the first count of five fixed values: RunParams(5)
// passes all five, RunParams(4) gives {"U001", "C01", "ERPDB", 0}, and a count above five pads
// with empty variants from resize.
Variant RunParams(int count) {
  std::vector<Variant> v{Variant("U001"), Variant("C01"), Variant("ERPDB"), Variant(0), Variant("extra")};
  v.resize(size_t(count));
  return VarArrayOf(v);
}

class ControllerTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    // A client installation naming the in-process job server (127.0.0.1),
    // which a bare automation object stands in for.
    Install("[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n");
    // The factory is registered under the class name the plug-in asks for and returns a bare
    // automation object.
    RegisterClassFactory("PrintTallyS.dmPrintTally",
                         [] { return std::make_shared<TAutoObject>("PrintTallyS.dmPrintTally"); });
    // Message boxes go to driver_, which records them instead of waiting for a user;
    // TooFewRunParametersShowTheCodeAndCloseTheForm reads them back through Boxes().
    Application().SetInputDriver(&driver_);
    getController_ = LoadGetController();
    // An assertion failure in SetUp stops the test before its body runs, printing the loader's
    // last error.
    ASSERT_NE(getController_, nullptr) << GetLastLibraryError();
  }
  void TearDown() override {
    // The controller is freed first, while the input driver and class factory it may use when its
    // form closes are still in place; the later lines undo SetUp in reverse order.
    ctrl_.reset();
    Application().SetInputDriver(nullptr);
    UnregisterClassFactory("PrintTallyS.dmPrintTally");
    InstallTest::TearDown();
  }

  // A controller whose notifications are recorded in codes_.
  TDLLBaseController* NewController() {
    // reset frees any controller this test made earlier before the new one is stored.
    ctrl_.reset(getController_());
    TDLLBaseController* self = ctrl_.get();  // ctrl_ reads null while it is being destroyed
    // Every notification is checked against the captured pointer, and its code is appended to
    // codes_, which the tests compare against whole expected sequences.
    ctrl_->OnNotify = TCtrlNotifyEvent([this, self](int32_t code, TDLLBaseController* sender) {
      EXPECT_EQ(sender, self);
      codes_.push_back(code);
    });
    return ctrl_.get();
  }
  // Finds the form by the window handle the controller reports; yields null when no control has
  // that handle, as with the handle 0 of an idle controller.
  TCustomForm* FormOf(TDLLBaseController* c) {
    return dynamic_cast<TCustomForm*>(Application().FindControl(c->GetHandle()));
  }

  TGetControllerProc getController_ = nullptr;
  ControllerPtr ctrl_;
  std::vector<int32_t> codes_;
  TRecordingDriver driver_;
};

using Codes = std::vector<int32_t>;

// Two calls to the export give distinct objects with separate state: setting ResultCode on one
// leaves the other at 0, and both start idle.
TEST_F(ControllerTest, EachCallGivesItsOwnIdleController) {
  ControllerPtr a(getController_()), b(getController_());
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
  a->ResultCode = 7;
  EXPECT_EQ(b->ResultCode, 0);
  EXPECT_TRUE(a->IsIdle());
  EXPECT_TRUE(b->IsIdle());
}

// Before Execute every operation has a fixed answer and no effect: an empty version, visible 0
// even after SetVisible, handle 0, -1 from PutData, HostMessage and GetInfo (leaving info as it
// was), and 2 from ShowModal; nothing notifies.
TEST_F(ControllerTest, IdleControllerAnswersEveryOperationEmpty) {
  TDLLBaseController* c = NewController();
  Variant info("untouched");
  EXPECT_EQ(c->GetVersion(), u"");
  EXPECT_EQ(c->GetVisible(), 0);
  c->SetVisible(kWordTrue);
  EXPECT_EQ(c->GetVisible(), 0);
  EXPECT_EQ(c->GetHandle(), 0);
  EXPECT_EQ(c->PutData(VarArrayOf({Variant(1), Variant(2)})), -1);
  EXPECT_EQ(c->HostMessage(5, 0, Variant("x")), -1);
  EXPECT_EQ(c->GetInfo(info), -1);
  EXPECT_EQ(info, Variant("untouched"));
  EXPECT_EQ(c->ShowModal(), Variant(2));
  c->FreeForm();
  c->Reserved();
  EXPECT_TRUE(c->IsIdle());
  EXPECT_TRUE(codes_.empty());
}

// Traces codes through a form's life: Execute gives 256, showing adds 272, hiding adds 288, and a
// user close of the shown form adds 288 then 304.
TEST_F(ControllerTest, NotifiesCreateShowHideAndCloseInOrder) {
  TDLLBaseController* c = NewController();
  ASSERT_EQ(c->Execute(RunParams(5)), 0);
  EXPECT_EQ(codes_, Codes{256});
  EXPECT_FALSE(c->IsIdle());
  EXPECT_EQ(c->GetVisible(), 0) << "the form stays hidden until the shell shows it";
  EXPECT_EQ(c->GetVersion(), u"870401-0.00.00");

  Variant info;
  ASSERT_EQ(c->GetInfo(info), 0);
  // GetInfo fills four elements indexed 0 to 3; the first two echo the run parameters, but the
  // third is "KXVR24" rather than the third parameter "ERPDB".
  ASSERT_EQ(info.LowBound(), 0);
  ASSERT_EQ(info.HighBound(), 3);
  EXPECT_EQ(info[0].AsString(), "U001");
  EXPECT_EQ(info[1].AsString(), "C01");
  EXPECT_EQ(info[2].AsString(), "KXVR24");

  c->SetVisible(kWordTrue);
  EXPECT_EQ(c->GetVisible(), -1);
  c->SetVisible(kWordFalse);
  EXPECT_EQ(codes_, (Codes{256, 272, 288}));

  // A second Execute runs nothing and hooks nothing twice.
  EXPECT_EQ(c->Execute(RunParams(5)), -1);
  c->SetVisible(kWordTrue);
  EXPECT_EQ(codes_, (Codes{256, 272, 288, 272}));

  // The user closes the form: it frees itself and the controller learns it.
  TCustomForm* form = FormOf(c);
  ASSERT_NE(form, nullptr);
  // Close is carried out by the message loop, so ProcessMessages must run before the last
  // notifications and the idle state can be seen.
  form->Close();
  Application().ProcessMessages();
  EXPECT_EQ(codes_, (Codes{256, 272, 288, 272, 288, 304}));
  EXPECT_TRUE(c->IsIdle());
  // A close by the user leaves ResultCode at 0 and ResultData empty.
  EXPECT_EQ(c->ResultCode, 0);
  EXPECT_TRUE(c->ResultData.IsEmpty());

  // A later Execute creates a new form.
  codes_.clear();
  // Once idle, the controller accepts Execute again and creates a new form, notifying 256 as at
  // the start.
  EXPECT_EQ(c->Execute(RunParams(5)), 0);
  EXPECT_EQ(codes_, Codes{256});
}

// SetVisible on a minimised form restores it to the normal state and makes its window the
// foreground window.
TEST_F(ControllerTest, MinimisedFormIsRestoredWhenShown) {
  TDLLBaseController* c = NewController();
  ASSERT_EQ(c->Execute(RunParams(5)), 0);
  TCustomForm* form = FormOf(c);
  form->SetWindowState(wsMinimized);
  c->SetVisible(kWordTrue);
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_EQ(Application().GetForegroundWindow(), c->GetHandle());
}

// Of the inputs shown, PutData accepts only an array that has an element at index 1, and
// HostMessage answers 0 for codes 5 and 9 and -1 for 0 and 6.
TEST_F(ControllerTest, PushedDataReachesTheFormOnlyInTheAgreedShapes) {
  TDLLBaseController* c = NewController();
  ASSERT_EQ(c->Execute(RunParams(5)), 0);
  struct Case {
    const char* what;
    int32_t result;
    int32_t got;
  };
  // The calls run in order while the array is built; the results are checked afterwards, so each
  // failure names its case.
  const Case cases[] = {
      {"PutData null", -1, c->PutData(Variant::Null())},
      {"PutData not an array", -1, c->PutData(Variant("abc"))},
      {"PutData without element 1", -1, c->PutData(VarArrayOf({Variant(1)}))},
      {"PutData array", 0, c->PutData(VarArrayOf({Variant("cmd"), Variant("value")}))},
      {"HostMessage 5", 0, c->HostMessage(5, 123, Variant("x"))},
      {"HostMessage 9", 0, c->HostMessage(9, 0, Variant::Null())},
      {"HostMessage 0", -1, c->HostMessage(0, 0, Variant("x"))},
      {"HostMessage 6", -1, c->HostMessage(6, 0, Variant("x"))},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.result) << k.what;
  // None of the rejected inputs closes the form.
  EXPECT_FALSE(c->IsIdle());
}

// Replacing OnNotify detaches the fixture's recorder, so seen holds only what destruction sends: a
// single 304, with one form fewer in the application.
TEST_F(ControllerTest, DestroyingTheControllerClosesItsFormFirst) {
  TDLLBaseController* c = NewController();
  ASSERT_EQ(c->Execute(RunParams(5)), 0);
  std::vector<int32_t> seen;
  c->OnNotify = TCtrlNotifyEvent([&](int32_t code, TDLLBaseController*) { seen.push_back(code); });
  const int formsBefore = int(Application().Forms().size());
  ctrl_.reset();
  EXPECT_EQ(seen, Codes{304});
  EXPECT_EQ(int(Application().Forms().size()), formsBefore - 1);
}

// With four parameters, Execute fails after showing exactly two message boxes, and the form's
// close waits for the message loop.
TEST_F(ControllerTest, TooFewRunParametersShowTheCodeAndCloseTheForm) {
  TDLLBaseController* c = NewController();
  // The run goes on after "E;000038"; the logged code then fails the server
  // session ("E;000006"), so Execute reports the failed run.
  EXPECT_EQ(c->Execute(RunParams(4)), -1);
  ASSERT_EQ(driver_.Boxes().size(), 2u);
  // No host object: the catalogue's stand-in text names each message.
  EXPECT_NE(driver_.Boxes()[0].Text.find("000038"), std::string::npos) << driver_.Boxes()[0].Text;
  EXPECT_NE(driver_.Boxes()[1].Text.find("000006"), std::string::npos) << driver_.Boxes()[1].Text;
  EXPECT_FALSE(c->IsIdle()) << "the close is posted, not done at once";
  Application().ProcessMessages();
  EXPECT_TRUE(c->IsIdle());
  ASSERT_FALSE(codes_.empty());
  EXPECT_EQ(codes_.front(), 256);
  EXPECT_EQ(codes_.back(), 304);
}

// A non-array parameter makes Execute fail; once the posted close has run, the controller is idle
// again and the last code is 304.
TEST_F(ControllerTest, RunParametersThatAreNoArrayDoNotBreakTheController) {
  TDLLBaseController* c = NewController();
  EXPECT_EQ(c->Execute(Variant("garbage")), -1);
  Application().ProcessMessages();
  EXPECT_TRUE(c->IsIdle());
  EXPECT_EQ(codes_.back(), 304);
}

}  // namespace
}  // namespace qz::test
