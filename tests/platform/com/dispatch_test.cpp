/*
 * Tests the late-bound automation layer and its class factory. SetUp builds one TAutoObject with
 * named methods and properties whose lambdas record into the fixture, wraps it in a Variant, and
 * each test drives it through CallMethod, GetProperty and SetProperty. The tests check that names
 * match without regard to case, that by-reference arguments get the callee's value back, that byte
 * texts reach the callee as wide texts through the process code page, and the exact EOleError
 * messages. ClassFactoryTest points the registry at a temporary file and checks how
 * CreateOleObject turns a class name into an object, or into an error for each bad registration.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/sys/codepage.h"
#include "platform/sys/registry.h"
#include "platform/sys/temp_dir.h"

namespace qz {
namespace {

// The recorder's lambdas capture this, so tests see what the callee received through seen_ and
// caption_ rather than through return values alone.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The code page is process-wide and outlives the test, so it is saved here and put back in
    // TearDown; each test then starts from 936.
    saved_ = GetProcessCodePage();
    SetProcessCodePage(936);
    auto obj = std::make_shared<TAutoObject>("TRecorder");
    obj->AddMethod("Record", [this](std::vector<DispArg>& args) {
      // Cleared on each call, so seen_ holds only the latest call's arguments; the return value is
      // their count, so {1, 2.5} gives 2.
      seen_.clear();
      for (auto& a : args) seen_.push_back(a.Get());
      return Variant(static_cast<int>(args.size()));
    });
    obj->AddMethod("Inc", [](std::vector<DispArg>& args) {
      if (args.size() != 1) throw EOleError("Invalid number of parameters");
      // The new value goes back through Set, which is what a ByRef argument carries back to the
      // caller: 41 comes back as 42.
      args[0].Set(args[0].Get().AsInt() + 1);
      return Variant();
    });
    obj->AddMethod("Append", [](std::vector<DispArg>& args) {
      // Reads the argument as wide and stores a wide result, so a byte text passed by reference
      // comes back as a wide text.
      args[0].Set(Variant(args[0].Get().AsWide() + u"!"));
      return Variant();
    });
    // Throws a std::runtime_error; FailuresRaiseAutomationErrors expects it to reach the caller as
    // an EOleError with the same message.
    obj->AddMethod("Fail",
                   [](std::vector<DispArg>&) -> Variant { throw std::runtime_error("server is down"); });
    // A method that is also read as a property with a parameter: GetProperty with 4 gives 8.
    obj->AddMethod("Item", [](std::vector<DispArg>& args) { return Variant(args.at(0).Get().AsInt() * 2); });
    obj->AddProperty(
        "Caption", [this] { return caption_; }, [this](const Variant& v) { caption_ = v; });
    // Version has only a getter, so SetProperty on it fails as read-only.
    obj->AddProperty("Version", [] { return Variant(3); });
    obj_ = Variant(DispatchPtr(obj));
  }
  void TearDown() override { SetProcessCodePage(saved_); }

  Variant obj_;
  std::vector<Variant> seen_;
  Variant caption_;
  int saved_ = 936;
};

TEST_F(DispatchTest, MethodsAndPropertiesByNameWithoutRegardToCase) {
  // "RECORD" finds Record, and the two arguments arrive with their own kinds, Integer and Double.
  EXPECT_EQ(CallMethod(obj_, "RECORD", {1, 2.5}), Variant(2));
  EXPECT_EQ(seen_, (std::vector<Variant>{1, 2.5}));
  EXPECT_EQ(GetProperty(obj_, "version"), Variant(3));
  EXPECT_EQ(CallMethod(obj_, "Version"), Variant(3));            // a read may come as a call
  EXPECT_EQ(GetProperty(obj_, "Item", {ByVal(4)}), Variant(8));  // a property with a parameter
  SetProperty(obj_, "caption", Variant(u"报表"));
  EXPECT_EQ(GetProperty(obj_, "Caption"), Variant(u"报表"));
}

TEST_F(DispatchTest, ByReferenceArgumentsGetTheNewValueBack) {
  Variant counter = 41;
  CallMethod(obj_, "Inc", {ByRef(counter)});
  EXPECT_EQ(counter, Variant(42));

  // The callee sets a wide value, so the caller's variant changes kind from String to OleStr.
  Variant text = "中";  // a byte text passed by reference travels wide
  CallMethod(obj_, "Append", {ByRef(text)});
  EXPECT_EQ(text, Variant(u"中!"));

  Variant untouched = "原样";
  // Record only reads: it sees a wide copy, but with no Set the caller's variant keeps its byte
  // text.
  CallMethod(obj_, "Record", {ByRef(untouched)});
  EXPECT_EQ(seen_[0], Variant(u"原样"));
  EXPECT_EQ(untouched, Variant("原样"));  // the callee left it: the caller keeps its bytes
}

TEST_F(DispatchTest, ByteTextsArriveWideAtTheCallee) {
  SetProcessCodePage(950);
  // Conversion has to reach texts inside arrays at any depth and leave numbers such as 7 as they
  // are.
  Variant nested = VarArrayOf({"\xA4\xA4", VarArrayOf({"\xB5\xD8", 7})});
  // A 2 by 1 array in which only element (2,1) is set, so (1,1) must stay Empty after conversion.
  Variant twoDim = Variant::FromArray(VarArray(1, 2, 1, 1));
  twoDim.At(2, 1) = "\xA4\xA4";
  CallMethod(obj_, "Record", {ByVal("\xA4\xA4\xB5\xD8"), ByVal(nested), ByVal(twoDim), ByVal(u"w")});
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0], Variant(u"中華"));
  EXPECT_EQ(seen_[1], VarArrayOf({u"中", VarArrayOf({u"華", 7})}));
  EXPECT_EQ(seen_[2].At(2, 1), Variant(u"中"));
  EXPECT_TRUE(seen_[2].At(1, 1).IsEmpty());
  EXPECT_EQ(seen_[3], Variant(u"w"));
  // Conversion works on copies of the arguments.
  EXPECT_EQ(nested[0], Variant("\xA4\xA4"));  // the caller's own value is not changed
}

TEST_F(DispatchTest, FailuresRaiseAutomationErrors) {
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[this] { CallMethod(obj_, "NoSuch"); }, "Method 'NoSuch' not supported by automation object"},
      {[this] { GetProperty(obj_, "Missing"); }, "Method 'Missing' not supported by automation object"},
      {[this] { SetProperty(obj_, "Nope", 1); }, "Method 'Nope' not supported by automation object"},
      {[this] { SetProperty(obj_, "Version", 4); }, "Property 'Version' is read-only"},
      {[this] { GetProperty(obj_, "Caption", {ByVal(1)}); }, "Invalid number of parameters"},
      {[this] { CallMethod(obj_, "Fail"); }, "server is down"},
      {[] { CallMethod(Variant(5), "Any"); }, "Variant does not reference an automation object"},
      {[] { CallMethod(Variant(DispatchPtr()), "Any"); }, "Variant does not reference an automation object"},
  };
  // A call that returns normally is recorded as a failure, and any exception other than EOleError
  // escapes the test, so Fail's runtime_error has to arrive converted.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const EOleError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

class ClassFactoryTest : public ::testing::Test {
 protected:
  // The registry file is a process-wide setting; an empty path clears it for later tests.
  void TearDown() override { SetRegistryFile(""); }
  // Each call replaces the registry in use, so a later UseRegistry hides every earlier entry.
  void UseRegistry(const std::string& text) { SetRegistryFile(dir_.Write("registry.reg", text)); }
  // Returns the EOleError message, or records a failure and returns an empty string when creation
  // succeeds.
  std::string ExpectOleError(const std::string& progId) {
    try {
      CreateOleObject(progId);
    } catch (const EOleError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error for " << progId;
    return {};
  }
  test::TempDir dir_;
};

TEST_F(ClassFactoryTest, CreatesObjectsFromALibraryNamedInTheRegistry) {
  UseRegistry(std::string("[HKEY_LOCAL_MACHINE\\Software\\Classes\\QzTest.Echo]\n\"Library\"=\"") +
              QZ_TEST_PLUGIN + "\"\n\"Factory\"=\"CreateEchoObject\"\n");
  // The class name is looked up without regard to case.
  Variant echo = CreateOleObject("qztest.ECHO");
  ASSERT_EQ(echo.Kind(), VarKind::Dispatch);
  EXPECT_EQ(echo.AsDispatch()->ClassName(), "TEchoObject");
  // Echo returns its first argument, and the byte text "abc" arrives wide, hence u"abc".
  EXPECT_EQ(CallMethod(echo, "Echo", {"abc"}), Variant(u"abc"));
  EXPECT_EQ(GetProperty(echo, "Name"), Variant(u"echo"));
  EXPECT_NE(CreateOleObject("QzTest.Echo").AsDispatch(), echo.AsDispatch());  // a new object each time
}

TEST_F(ClassFactoryTest, BadRegistrationsRaise) {
  const std::string plugin = QZ_TEST_PLUGIN;
  // Builds one section under the short HKLM root and leaves out the Library line when library is
  // empty.
  auto entry = [](const std::string& progId, const std::string& library, const std::string& factory) {
    std::string text = "[HKLM\\Software\\Classes\\" + progId + "]\n";
    if (!library.empty()) text += "\"Library\"=\"" + library + "\"\n";
    return text + "\"Factory\"=\"" + factory + "\"\n";
  };
  UseRegistry(entry("No.Library", "", "CreateEchoObject") + entry("Missing.Library", "absent.so", "F") +
              entry("QzTest.Nothing", plugin, "CreateNothing"));
  EXPECT_EQ(ExpectOleError("Unknown.Class"), "Invalid class string");
  EXPECT_EQ(ExpectOleError(""), "Invalid class string");
  EXPECT_EQ(ExpectOleError("No.Library"), "Invalid class string");
  // Only the prefix is compared, since the text that follows it is the loader's own reason.
  EXPECT_EQ(ExpectOleError("Missing.Library").rfind("Cannot load library absent.so", 0), 0u);
  // The factory exists and is called, but it returns nullptr.
  EXPECT_EQ(ExpectOleError("QzTest.Nothing"), "Class factory of 'QzTest.Nothing' made no object");
}

// A name found in a library says nothing of what it is: only a factory
// that the library's descriptor names for the class is ever called.
TEST_F(ClassFactoryTest, OnlyAFactoryTheLibraryVouchesForIsCalled) {
  // In the plug-in's descriptor QzTest.Echo is paired with CreateEchoObject and QzTest.Nothing
  // with CreateNothing. So an export that exists but is not the listed factory, a class the
  // descriptor lacks, a library built with version 99, or one that exports no descriptor each fail
  // before any factory runs.
  const std::string plugin = QZ_TEST_PLUGIN, other = QZ_TEST_PLUGIN_OTHER_ABI;
  const struct {
    const char* progId;
    std::string library;
    const char* factory;
    std::string error;
  } cases[] = {
      {"QzTest.Echo", plugin, "NoSuchExport", "Entry point NoSuchExport not found in " + plugin},
      {"QzTest.Echo", plugin, "NotAFactory",
       "Entry point NotAFactory of " + plugin + " is not the class factory of 'QzTest.Echo'"},
      {"QzTest.Echo", plugin, "QzTestData",
       "Entry point QzTestData of " + plugin + " is not the class factory of 'QzTest.Echo'"},
      {"QzTest.Echo", plugin, "QzClassLibrary",
       "Entry point QzClassLibrary of " + plugin + " is not the class factory of 'QzTest.Echo'"},
      {"QzTest.Echo", plugin, "CreateNothing",  // another class's factory
       "Entry point CreateNothing of " + plugin + " is not the class factory of 'QzTest.Echo'"},
      {"QzTest.Other", plugin, "CreateEchoObject",
       "Library " + plugin + " does not serve class 'QzTest.Other'"},
      {"QzTest.Echo", other, "CreateEchoObject",
       "Library " + other + " was built for class-library version 99; this program needs version 1"},
      {"Libc.Class", "libc.so.6", "abort",
       "Library libc.so.6 is not a class library: it exports no QzClassLibrary"},
  };
  for (const auto& c : cases) {
    UseRegistry(std::string("[HKLM\\Software\\Classes\\") + c.progId + "]\n\"Library\"=\"" + c.library +
                "\"\n\"Factory\"=\"" + c.factory + "\"\n");
    // Several cases share a class name, so the factory labels a failing case.
    EXPECT_EQ(ExpectOleError(c.progId), c.error) << c.factory;
  }
}

TEST_F(ClassFactoryTest, InProcessFactoriesComeFirst) {
  // The registry is empty, so the object can only come from the in-process registration, and
  // unregistering it leaves the name unknown.
  UseRegistry("");
  RegisterClassFactory("Host.Object", [] { return std::make_shared<TAutoObject>("THost"); });
  EXPECT_EQ(CreateOleObject("HOST.object").AsDispatch()->ClassName(), "THost");
  UnregisterClassFactory("host.OBJECT");
  EXPECT_EQ(ExpectOleError("Host.Object"), "Invalid class string");
}

}  // namespace
}  // namespace qz
