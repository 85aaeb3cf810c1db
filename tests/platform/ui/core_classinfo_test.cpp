// Class records, published properties by name and path, events as values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/codepage.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/form.h"
#include "platform/ui/rtti.h"
#include "platform/ui/strings.h"

namespace qz::test {
namespace {

// A form with a published handler and a string-list property, as the
// system's forms publish theirs.
class TProbeForm : public TForm {
  QZ_CLASS(TProbeForm)
 public:
  using TForm::TForm;
  void FormShow(TObject* sender) { ++shows; }
  void OtherHandler(TObject*) {}
  TStrings* Items() { return &items_; }
  void SetItems(TStrings* s) { items_.Assign(s); }
  double Ratio() const { return ratio_; }
  void SetRatio(double r) { ratio_ = r; }
  int shows = 0;

 private:
  TStringList items_;
  double ratio_ = 0;
};

void RegisterProbe(TClassInfo& ci) {
  TClassBuilder<TProbeForm>(ci)
      .Obj("Items", &TProbeForm::Items, &TProbeForm::SetItems, "TStrings")
      .Float("Ratio", &TProbeForm::Ratio, &TProbeForm::SetRatio)
      .Method<TNotifyEvent, &TProbeForm::FormShow>("FormShow")
      .Factory();
}

// A descendant that declares an inherited property again, under another
// spelling and type, and looks up its parents' while it registers.
class TRedeclaringForm : public TProbeForm {
  QZ_CLASS(TRedeclaringForm)
 public:
  using TProbeForm::TProbeForm;
  static inline bool captionSeenWhileRegistering = false;
};

void RegisterRedeclaring(TClassInfo& ci) {
  TRedeclaringForm::captionSeenWhileRegistering = ci.FindProp("CAPTION") != nullptr;
  TClassBuilder<TRedeclaringForm>(ci).Int(
      "RATIO", [](TRedeclaringForm& f) { return int(f.Ratio()); }, nullptr);
}

// Classes named for building on demand; each notes when its record is made.
class TNamedBase : public TComponent {
  QZ_CLASS(TNamedBase)
 public:
  using TComponent::TComponent;
  static inline bool built = false;
};
class TNamedLeaf : public TNamedBase {
  QZ_CLASS(TNamedLeaf)
 public:
  using TNamedBase::TNamedBase;
  static inline bool built = false;
};
class TNamedOther : public TNamedBase {
  QZ_CLASS(TNamedOther)
 public:
  using TNamedBase::TNamedBase;
  static inline bool built = false;
};

// A class whose registration is slow and counted: threads that ask about it
// at once must all wait for the one registration.
class TSlowlyRegistered : public TComponent {
  QZ_CLASS(TSlowlyRegistered)
 public:
  using TComponent::TComponent;
  int Width() const { return 7; }
  static inline std::atomic<int> registrations{0};
};

void RegisterSlowly(TClassInfo& ci) {
  ++TSlowlyRegistered::registrations;
  TClassBuilder<TSlowlyRegistered> b(ci);
  for (int i = 0; i < 200; ++i)
    b.Int(("Extra" + std::to_string(i)).c_str(), &TSlowlyRegistered::Width, nullptr);
  b.Int("Width", &TSlowlyRegistered::Width, nullptr).Factory();
}

// Two classes, one of which asks about the other halfway through its own
// registration: the other registers in between, and each keeps its own
// properties, in its own order.
class TAskingFirst : public TComponent {
  QZ_CLASS(TAskingFirst)
 public:
  using TComponent::TComponent;
  int Value() const { return 1; }
};
class TAskedMeanwhile : public TComponent {
  QZ_CLASS(TAskedMeanwhile)
 public:
  using TComponent::TComponent;
  int Value() const { return 2; }
};

void RegisterAskingFirst(TClassInfo& ci) {
  TClassBuilder<TAskingFirst>(ci).Int("Before", &TAskingFirst::Value, nullptr);
  (void)TAskedMeanwhile::StaticClass()->FindProp("Other");
  TClassBuilder<TAskingFirst>(ci)
      .Int("After", &TAskingFirst::Value, nullptr)
      .Str(
          "Name", [](TAskingFirst&) { return std::string("redeclared"); }, nullptr);
}
void RegisterAskedMeanwhile(TClassInfo& ci) {
  TClassBuilder<TAskedMeanwhile>(ci)
      .Int("Other", &TAskedMeanwhile::Value, nullptr)
      .Int("Before", &TAskedMeanwhile::Value, nullptr);
}

}  // namespace

QZ_IMPLEMENT_CLASS(TProbeForm, TForm, RegisterProbe)
QZ_IMPLEMENT_CLASS(TRedeclaringForm, TProbeForm, RegisterRedeclaring)
QZ_IMPLEMENT_CLASS(TNamedBase, TComponent, [](TClassInfo&) { TNamedBase::built = true; })
QZ_IMPLEMENT_CLASS(TNamedLeaf, TNamedBase, [](TClassInfo& ci) {
  TNamedLeaf::built = true;
  TClassBuilder<TNamedLeaf>(ci).Factory();
})
QZ_IMPLEMENT_CLASS(TNamedOther, TNamedBase, [](TClassInfo& ci) {
  TNamedOther::built = true;
  TClassBuilder<TNamedOther>(ci).Factory();
})
QZ_IMPLEMENT_CLASS(TSlowlyRegistered, TComponent, RegisterSlowly)
QZ_IMPLEMENT_CLASS(TAskingFirst, TComponent, RegisterAskingFirst)
QZ_IMPLEMENT_CLASS(TAskedMeanwhile, TComponent, RegisterAskedMeanwhile)

namespace {

using ClassInfoTest = CoreTest;

TEST_F(ClassInfoTest, ClassChainAndNames) {
  TProbeForm f(nullptr);
  std::vector<std::string> chain;
  for (const TClassInfo* c = f.ClassType(); c; c = c->Parent()) chain.push_back(c->Name());
  EXPECT_EQ(chain, (std::vector<std::string>{"TProbeForm", "TForm", "TCustomForm", "TWinControl", "TControl",
                                             "TComponent", "TPersistent", "TObject"}));
  EXPECT_TRUE(f.InheritsFrom("tcustomform"));
  EXPECT_FALSE(f.InheritsFrom("TFont"));
  ASSERT_EQ(FindClass("TProbeForm"), TProbeForm::StaticClass());
  // Creation by class name, owned by the given owner.
  TComponent owner(nullptr);
  TComponent* made = FindClass("tprobeform")->Create(&owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TProbeForm");
  EXPECT_EQ(made->Owner(), &owner);
}

// A record is filed by name when it is made; its properties, methods and
// factory are registered once, by the first question about any of them, on
// whichever thread asks first, and the others see them whole.
TEST_F(ClassInfoTest, RegistrationRunsOnceOnTheFirstQuestion) {
  const TClassInfo* cls = TSlowlyRegistered::StaticClass();
  EXPECT_EQ(FindClass("tslowlyregistered"), cls);
  EXPECT_EQ(TSlowlyRegistered::registrations, 0);
  std::vector<std::thread> askers;
  std::atomic<int> whole{0};
  for (int t = 0; t < 4; ++t)
    askers.emplace_back([&, t] {
      bool ok = false;
      switch (t) {
        case 0:
          ok = cls->FindProp("WIDTH") != nullptr && cls->FindProp("extra199") != nullptr;
          break;
        case 1:
          ok = cls->AllProps().size() == TComponent::StaticClass()->AllProps().size() + 201;
          break;
        case 2:
          ok = cls->OwnProps().size() == 201;
          break;
        default:
          ok = cls->CanCreate();
      }
      whole += ok;
    });
  for (auto& t : askers) t.join();
  EXPECT_EQ(whole, 4);
  EXPECT_EQ(TSlowlyRegistered::registrations, 1);
  std::unique_ptr<TComponent> made(cls->Create(nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetOrdPropByName(made.get(), "Width"), 7);
}

// Names compare without regard to case; a class's own declaration hides
// its parents'; the parents' records keep theirs.
TEST_F(ClassInfoTest, PropertiesAreFoundByNameUpTheChain) {
  const TClassInfo* probe = TProbeForm::StaticClass();
  TRedeclaringForm form(nullptr);
  const TClassInfo* child = form.ClassType();
  ASSERT_NE(child->FindProp("ratio"), nullptr);
  EXPECT_TRUE(TRedeclaringForm::captionSeenWhileRegistering);
  EXPECT_EQ(child->FindProp("ratio")->Kind, TTypeKind::tkInteger);
  EXPECT_FALSE(child->FindProp("Ratio")->Writable());
  EXPECT_EQ(probe->FindProp("RATIO")->Kind, TTypeKind::tkFloat);
  EXPECT_EQ(child->FindProp("iTeMs"), probe->FindProp("Items"));
  EXPECT_EQ(child->FindProp("caption"), TForm::StaticClass()->FindProp("Caption"));
  EXPECT_EQ(child->FindProp("NoSuchProperty"), nullptr);
  EXPECT_EQ(child->FindProp(""), nullptr);
  EXPECT_EQ(child->AllProps().size(), probe->AllProps().size());
}

TEST_F(ClassInfoTest, ARegistrationThatAsksAboutAnotherClassKeepsEachClassOwn) {
  const TClassInfo* first = TAskingFirst::StaticClass();
  const TClassInfo* other = TAskedMeanwhile::StaticClass();
  std::vector<std::string> names;
  for (const TPropInfo& p : first->OwnProps()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Before", "After", "Name"}));
  names.clear();
  for (const TPropInfo& p : other->OwnProps()) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Other", "Before"}));
  EXPECT_EQ(first->FindProp("other"), nullptr);
  ASSERT_NE(first->FindProp("before"), nullptr);
  EXPECT_NE(first->FindProp("before"), other->FindProp("before"));
  TAskingFirst a(nullptr);
  TAskedMeanwhile b(nullptr);
  EXPECT_EQ(GetOrdPropByName(&a, "Before"), 1);
  EXPECT_EQ(GetOrdPropByName(&b, "Before"), 2);
  // The redeclared Name hides the component's own, here and in the list of
  // all; the component's record keeps its own.
  a.SetName("Probe");
  EXPECT_EQ(GetStrPropByName(&a, "NAME"), "redeclared");
  EXPECT_EQ(GetStrPropByName(&b, "Name"), "");
  EXPECT_TRUE(TComponent::StaticClass()->FindProp("Name")->Writable());
  const auto all = first->AllProps();
  EXPECT_EQ(
      std::count_if(all.begin(), all.end(), [](const TPropInfo* p) { return SameText(p->Name, "name"); }), 1);
  // A property added after the lookups is found, and one added again under
  // another spelling is replaced where it was.
  const TPropInfo* before = first->FindProp("Before");
  TClassBuilder<TAskingFirst>(*const_cast<TClassInfo*>(first))
      .Int("Later", &TAskingFirst::Value, nullptr)
      .Int(
          "BEFORE", [](TAskingFirst&) { return 5; }, nullptr);
  ASSERT_NE(first->FindProp("later"), nullptr);
  EXPECT_EQ(first->FindProp("before"), before);
  EXPECT_EQ(GetOrdPropByName(&a, "Before"), 5);
  EXPECT_EQ(first->OwnProps().size(), 4U);
}

TEST_F(ClassInfoTest, ClassCastFollowsTheClassRecords) {
  TProbeForm probe(nullptr);
  TForm plain(nullptr);
  struct TNoRecord : TProbeForm {  // a class of its own without a record
    using TProbeForm::TProbeForm;
  } unrecorded(nullptr);
  TControl* c = &probe;
  EXPECT_EQ(ClassCast<TProbeForm>(c), &probe);
  EXPECT_EQ(ClassCast<TWinControl>(c), &probe);
  EXPECT_EQ(ClassCast<const TCustomForm>(static_cast<const TControl*>(c)), &probe);
  EXPECT_EQ(ClassCast<TProbeForm>(static_cast<TControl*>(&plain)), nullptr);
  EXPECT_EQ(ClassCast<TProbeForm>(static_cast<TComponent*>(&unrecorded)), &unrecorded);
  EXPECT_EQ(ClassCast<TForm>(static_cast<TComponent*>(nullptr)), nullptr);
}

TEST_F(ClassInfoTest, DeclaredTypeNames) {
  TProbeForm f(nullptr);
  struct Case {
    const char* prop;
    const char* type;
    TTypeKind kind;
  } cases[] = {
      {"Font", "TFont", TTypeKind::tkClass},
      {"Items", "TStrings", TTypeKind::tkClass},
      {"Caption", "string", TTypeKind::tkString},
      {"Color", "TColor", TTypeKind::tkInteger},
      {"OnClick", "TNotifyEvent", TTypeKind::tkMethod},
      {"WindowState", "TWindowState", TTypeKind::tkEnumeration},
      {"BorderIcons", "TBorderIcons", TTypeKind::tkSet},
      {"KeyPreview", "Boolean", TTypeKind::tkBool},
  };
  for (const Case& c : cases) {
    const TPropInfo* p = GetPropInfo(&f, c.prop);
    ASSERT_NE(p, nullptr) << c.prop;
    EXPECT_EQ(p->TypeName, c.type) << c.prop;
    EXPECT_EQ(p->Kind, c.kind) << c.prop;
  }
}

// Every kind written by name as text and read back as text.
TEST_F(ClassInfoTest, PropertyRoundTripsByName) {
  TProbeForm f(nullptr);
  struct Case {
    const char* path;
    Variant value;
    const char* readBack;  // on the object the path ends at
  } cases[] = {
      {"Caption", Variant("制表日期"), "制表日期"},
      {"Tag", Variant(42), "42"},
      {"Tag", Variant(" $1F "), "31"},
      {"Color", Variant("clRed"), "clRed"},
      {"Color", Variant("$00AFFFFF"), "$00AFFFFF"},
      {"Color", Variant(int(0x8000000F)), "clBtnFace"},
      {"Cursor", Variant("crHandPoint"), "crHandPoint"},
      {"KeyPreview", Variant("True"), "True"},
      {"KeyPreview", Variant(0), "False"},
      {"WindowState", Variant(" wsMaximized "), "wsMaximized"},
      {"WindowState", Variant(1), "wsMinimized"},
      {"BorderIcons", Variant("[biSystemMenu, biHelp]"), "[biSystemMenu,biHelp]"},
      {"BorderIcons", Variant(""), "[]"},
      {"Ratio", Variant(2.5), "2.5"},
      {"Font.Charset", Variant("CHINESEBIG5_CHARSET"), "CHINESEBIG5_CHARSET"},
      {"Font.Charset", Variant(134), "GB2312_CHARSET"},
      {"Font.Name", Variant("Tahoma"), "Tahoma"},
      {"Font.Style", Variant("[fsBold]"), "[fsBold]"},
      {"Font.Color", Variant("clNavy"), "clNavy"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    SCOPED_TRACE(path);
    ASSERT_TRUE(SetPropValueByPath(&f, path, c.value));
    size_t dot = path.rfind('.');
    TObject* at = dot == std::string::npos ? &f : GetObjectPropByName(&f, path.substr(0, dot));
    EXPECT_EQ(CodePageToUtf8(GetPropText(at, dot == std::string::npos ? path : path.substr(dot + 1)), 936),
              CodePageToUtf8(c.readBack, 936));
  }
  EXPECT_EQ(f.Font()->Charset(), 134);
}

// Values that do not fit the property are refused and change nothing.
TEST_F(ClassInfoTest, WrongValuesAreRefused) {
  TProbeForm f(nullptr);
  f.SetTag(7);
  f.SetWindowState(wsNormal);
  struct Case {
    const char* prop;
    Variant value;
  } cases[] = {
      {"Tag", Variant("seven")},
      {"Tag", Variant("12abc")},
      {"WindowState", Variant("wsHuge")},
      {"WindowState", Variant(3)},
      {"BorderIcons", Variant("[biNope]")},
      {"KeyPreview", Variant("maybe")},
      {"Font", Variant("Tahoma")},
      {"OnClick", Variant(1)},
      {"Ratio", Variant("x")},
  };
  for (const Case& c : cases) {
    EXPECT_NE(SetPropValue(&f, c.prop, c.value), TPropResult::Ok) << c.prop;
    EXPECT_FALSE(SetPropValueByPath(&f, c.prop, c.value)) << c.prop;
  }
  EXPECT_EQ(f.Tag(), 7);
  EXPECT_EQ(f.WindowState(), wsNormal);
  EXPECT_FALSE(f.KeyPreview());

  // The kind-specific writers refuse another kind instead of coercing.
  SetStrPropByName(&f, "Tag", "99");
  SetOrdPropByName(&f, "Caption", 5);
  SetOrdPropByName(&f, "WindowState", 17);
  EXPECT_EQ(f.Tag(), 7);
  EXPECT_EQ(f.Caption(), "");
  EXPECT_EQ(f.WindowState(), wsNormal);
}

// A property's accessors of another value type read empty and write
// nothing; a property registered without a setter is read-only.
TEST_F(ClassInfoTest, AccessorsOfAnotherValueTypeAndReadOnly) {
  TProbeForm f(nullptr);
  const std::string title = Utf8ToCodePage("制表日期", 936);
  f.SetCaption(title);
  f.SetTag(7);
  const TPropInfo* caption = GetPropInfo(&f, "Caption");
  const TPropInfo* tag = GetPropInfo(&f, "Tag");
  const TPropInfo* items = GetPropInfo(&f, "Items");
  const TPropInfo* onClick = GetPropInfo(&f, "OnClick");
  ASSERT_TRUE(caption && tag && items && onClick);
  EXPECT_EQ(caption->Access(), TPropAccess::Str);
  EXPECT_EQ(tag->Access(), TPropAccess::Ord);
  EXPECT_EQ(items->Access(), TPropAccess::Obj);
  EXPECT_EQ(onClick->Access(), TPropAccess::Method);
  EXPECT_EQ(caption->GetStr(f), title);
  EXPECT_EQ(tag->GetOrd(f), 7);
  EXPECT_EQ(caption->GetOrd(f), 0);
  EXPECT_EQ(tag->GetStr(f), "");
  EXPECT_EQ(tag->GetObj(f), nullptr);
  EXPECT_EQ(items->GetFloat(f), 0.0);
  EXPECT_FALSE(tag->GetMethod(f).Assigned());
  EXPECT_FALSE(tag->SetMethod(f, f.MethodAddress("FormShow")));
  tag->SetStr(f, "9");
  caption->SetOrd(f, 3);
  caption->SetObj(f, &f);
  EXPECT_EQ(f.Tag(), 7);
  EXPECT_EQ(f.Caption(), title);
  EXPECT_TRUE(onClick->SetMethod(f, f.MethodAddress("FormShow")));
  EXPECT_TRUE(onClick->GetMethod(f).Assigned());

  TRedeclaringForm r(nullptr);
  const TPropInfo* ratio = GetPropInfo(&r, "Ratio");
  ASSERT_NE(ratio, nullptr);
  EXPECT_TRUE(ratio->Readable());
  EXPECT_FALSE(ratio->Writable());
  r.SetRatio(4.5);
  EXPECT_EQ(ratio->GetOrd(r), 4);
  EXPECT_EQ(SetPropValue(&r, "Ratio", Variant(3)), TPropResult::ReadOnly);
  EXPECT_EQ(r.Ratio(), 4.5);
}

TEST_F(ClassInfoTest, PathWalking) {
  TProbeForm f(nullptr);
  EXPECT_TRUE(SetPropValueByPath(&f, "NoSuchProp", 1));  // unknown last part: nothing, success
  EXPECT_TRUE(SetPropValueByPath(&f, "Font.NoSuchProp", 1));
  EXPECT_FALSE(SetPropValueByPath(&f, "Nothing.Charset", 1));  // unknown intermediate
  EXPECT_FALSE(SetPropValueByPath(&f, ".Charset", 1));         // empty intermediate
  EXPECT_FALSE(SetPropValueByPath(&f, "Caption.Length", 1));   // not an object
  EXPECT_FALSE(SetPropValueByPath(nullptr, "Caption", "x"));
}

// The named-property operations with an absent object, an empty name and
// an unknown name all give their empty answer and change nothing.
TEST_F(ClassInfoTest, NamedOperationsOnAbsentEmptyOrUnknown) {
  TProbeForm f(nullptr);
  f.SetCaption("keep");
  TObject* objects[] = {nullptr, &f, &f};
  const char* names[] = {"Caption", "", "NoSuchProp"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TObject* o = objects[i];
    EXPECT_EQ(GetStrPropByName(o, names[i]), "");
    EXPECT_EQ(GetOrdPropByName(o, names[i]), 0);
    EXPECT_FALSE(GetMethodPropByName(o, names[i]).Assigned());
    EXPECT_FALSE(HasProperty(o, names[i]));
    EXPECT_EQ(GetObjectPropByName(o, names[i]), nullptr);
    SetStrPropByName(o, names[i], "x");
    SetOrdPropByName(o, names[i], 1);
    SetMethodPropByName(o, names[i], TNotifyEvent([](TObject*) {}).Method());
  }
  EXPECT_EQ(f.Caption(), "keep");
  // A property that is no object gives none.
  EXPECT_EQ(GetObjectPropByName(&f, "Caption"), nullptr);
  EXPECT_EQ(GetObjectPropByName(&f, "Font"), f.Font());
  EXPECT_EQ(GetOrdPropByName(&f, "KeyPreview"), 0);
  f.SetKeyPreview(true);
  EXPECT_EQ(GetOrdPropByName(&f, "KeyPreview"), 1);
}

// Handlers are saved, compared, re-installed and found by name, as the
// forms do with the handlers of other controls.
TEST_F(ClassInfoTest, EventHandlersAsValues) {
  TProbeForm f(nullptr);
  TControl button(&f);
  TMethod byName = f.MethodAddress("formshow");
  ASSERT_TRUE(byName.Assigned());
  EXPECT_EQ(byName, (TNotifyEvent::Bind<&TProbeForm::FormShow>(&f).Method()));
  EXPECT_NE(byName, (TNotifyEvent::Bind<&TProbeForm::OtherHandler>(&f).Method()));
  EXPECT_EQ(f.MethodName(byName), "FormShow");
  EXPECT_FALSE(f.MethodAddress("Missing").Assigned());

  SetMethodPropByName(&button, "OnClick", byName);
  TMethod saved = GetMethodPropByName(&button, "OnClick");
  EXPECT_EQ(saved, byName);
  button.OnClick(&button);
  EXPECT_EQ(f.shows, 1);

  // Replace, then restore the saved handler.
  int other = 0;
  button.OnClick = TNotifyEvent([&](TObject*) { ++other; });
  EXPECT_NE(GetMethodPropByName(&button, "OnClick"), saved);
  button.OnClick(&button);
  SetMethodPropByName(&button, "OnClick", saved);
  button.OnClick(&button);
  EXPECT_EQ(other, 1);
  EXPECT_EQ(f.shows, 2);

  // A handler of another signature is refused; an empty one clears.
  SetMethodPropByName(&button, "OnMouseMove", saved);
  EXPECT_FALSE(button.OnMouseMove.Assigned());
  SetMethodPropByName(&button, "OnClick", TMethod{});
  EXPECT_FALSE(button.OnClick.Assigned());
}

TEST_F(ClassInfoTest, HandlerOfAFreedObjectDoesNothing) {
  TControl button(nullptr);
  auto* f = new TProbeForm(nullptr);
  button.OnClick = TNotifyEvent::Bind<&TProbeForm::FormShow>(f);
  f->Free();
  button.OnClick(&button);  // must not reach the freed form (the sanitizer build checks)
  SUCCEED();
}

TEST_F(ClassInfoTest, IdentifierTables) {
  struct Case {
    const TIdentTable& table;
    const char* name;
    int32_t value;
  } cases[] = {
      {ColorIdents(), "clRed", 0x0000FF},
      {ColorIdents(), "clBtnFace", int32_t(0x8000000F)},
      {ColorIdents(), "clInfoBk", int32_t(0x80000018)},
      {CursorIdents(), "crHandPoint", -21},
      {CursorIdents(), "crHourGlass", -11},
      {CharsetIdents(), "GB2312_CHARSET", 134},
      {CharsetIdents(), "CHINESEBIG5_CHARSET", 136},
      {CharsetIdents(), "DEFAULT_CHARSET", 1},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    std::string back;
    EXPECT_TRUE(c.table.IdentToInt(c.name, v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
    EXPECT_TRUE(c.table.IntToIdent(c.value, back));
    EXPECT_EQ(back, c.name);
  }
  EXPECT_EQ(ColorToString(0x00AFFFFF), "$00AFFFFF");
  TColor c = 0;
  EXPECT_TRUE(IdentToColor("$00AFFFFF", c));
  EXPECT_EQ(c, 0x00AFFFFF);
  EXPECT_FALSE(IdentToColor("clNotAColour", c));
}

// A named class is built by the first look-up of its name, alone; a name
// of no built record (here an ancestor no built class has made yet) builds
// the other named ones, so it is found as if all had been built at once.
TEST_F(ClassInfoTest, NamedClassesAreBuiltWhenFirstLookedUp) {
  RegisterClassMakers({QZ_CLASS_MAKER(TNamedLeaf), QZ_CLASS_MAKER(TNamedOther)});
  EXPECT_FALSE(TNamedLeaf::built);
  EXPECT_FALSE(TNamedBase::built);
  const TClassInfo* leaf = FindClass("tnamedleaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Name(), "TNamedLeaf");
  ASSERT_EQ(FindClass("TNamedBase"), TNamedBase::StaticClass());  // made as the leaf's parent
  // A made record registers its properties and factory on the first question.
  TComponent owner(nullptr);
  TComponent* made = leaf->Create(&owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassName(), "TNamedLeaf");
  EXPECT_TRUE(TNamedLeaf::built);
  EXPECT_FALSE(TNamedOther::built);

  EXPECT_EQ(FindClass("TNoSuchNamedClass"), nullptr);
  ASSERT_EQ(FindClass("TNamedOther"), TNamedOther::StaticClass());
  EXPECT_EQ(FindClass("TNamedOther")->Create(&owner)->ClassName(), "TNamedOther");
  EXPECT_TRUE(TNamedOther::built);
}

}  // namespace
}  // namespace qz::test
