// Form descriptions: the text read into components through the class
// records, and the check the build runs on every description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/buttons.h"
#include "platform/ui/controls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/font.h"
#include "platform/ui/form.h"
#include "platform/ui/formreader.h"
#include "platform/ui/listbox.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"

namespace qz {

// A form with published fields and handlers, as the forms of the plug-in
// publish theirs.
class TDescribedForm : public TForm {
  // Together with QZ_IMPLEMENT_CLASS below, this gives the class the StaticClass record that the
  // fixture registers, so descriptions can name TDescribedForm.
  QZ_CLASS(TDescribedForm)
 public:
  explicit TDescribedForm(TComponent* owner) : TForm(owner) {}
  // Set by the reader through the published setter when a component of this name is read. It is
  // null until then.
  TPanel* pnlBottom = nullptr;
  TBitBtn* btnOk = nullptr;
  int clicks = 0;
  TObject* clickedBy = nullptr;
  // Bound to OnClick by its published name. It keeps the sender so a test can check that the
  // handler was called with the clicked button.
  void btnOkClick(TObject* sender) {
    ++clicks;
    clickedBy = sender;
  }
  // Published so that OnClose = FormClose resolves; because it is a TCloseEvent, the check reports
  // it when it is given to an OnClick.
  void FormClose(TObject*, TCloseAction&) {}
};

// Publishes two object fields with the class each must hold (describing btnOk as a TPanel is a
// fault), two handlers with their event types, and a factory so the reader can create the class
// from its name.
static void RegisterDescribedForm(TClassInfo& ci) {
  TClassBuilder<TDescribedForm>(ci)
      .Obj("pnlBottom", FieldGet<&TDescribedForm::pnlBottom>, FieldSet<&TDescribedForm::pnlBottom>, "TPanel")
      .Obj("btnOk", FieldGet<&TDescribedForm::btnOk>, FieldSet<&TDescribedForm::btnOk>, "TBitBtn")
      .Method<TNotifyEvent, &TDescribedForm::btnOkClick>("btnOkClick")
      .Method<TCloseEvent, &TDescribedForm::FormClose>("FormClose")
      .Factory();
}

// Links the class to its base TForm and to the registration function above.
QZ_IMPLEMENT_CLASS(TDescribedForm, TForm, RegisterDescribedForm)

// A part of a form that handles events of the form's controls.
class TDescribedPart : public TComponent {
  QZ_CLASS(TDescribedPart)
 public:
  explicit TDescribedPart(TComponent* owner) : TComponent(owner) {}
  std::vector<std::string> heard;
  // Records each sender's name, so one handler shared by several controls shows which control
  // fired and in what order.
  void ControlClick(TObject* sender) { heard.push_back(static_cast<TComponent*>(sender)->Name()); }
};

// Publishes only a handler and a factory, since the part has no fields.
static void RegisterDescribedPart(TClassInfo& ci) {
  TClassBuilder<TDescribedPart>(ci)
      .Method<TNotifyEvent, &TDescribedPart::ControlClick>("ControlClick")
      .Factory();
}

QZ_IMPLEMENT_CLASS(TDescribedPart, TComponent, RegisterDescribedPart)

namespace {

// GB bytes, as the descriptions built into the library hold their texts.
const char kDescription[] =
    "object frmDescribed: TDescribedForm\n"
    "  Width = 320\n"
    "  Height = 200\n"
    "  Caption = '条件''s'#32'form'\n"
    "  OnClose = FormClose\n"
    "  // a comment line\n"
    "  object mnuMain: TPopupMenu\n"
    "    object miOpen: TMenuItem\n"
    "      Caption = '开启(&O)'\n"
    "      object miSub: TMenuItem\n"
    "        Caption = 'Sub'\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  object lblName: TLabel\n"
    "    Left = 8\n"
    "    Top = 8\n"
    "    Caption = '名称'\n"
    "    FocusControl = edName\n"
    "  end\n"
    "  object edName: TEdit\n"
    "    Left = 60\n"
    "    Top = 4\n"
    "    Font.Style = [fsBold]\n"
    "    Color = clWindow\n"
    "  end\n"
    "  object pnlBottom: TPanel\n"
    "    Align = alBottom\n"
    "    Height = 40\n"
    "    Caption = ''\n"
    "    object btnOk: TBitBtn\n"
    "      Left = 230\n"
    "      Top = 8\n"
    "      Width = 75\n"
    "      Height = 25\n"
    "      Caption = '确定'\n"
    "      OnClick = btnOkClick\n"
    "    end\n"
    "  end\n"
    "  object cboKind: TComboBox\n"
    "    Items = (\n"
    "      '公历'\n"
    "      'It''s' 'x')\n"
    "    ItemIndex = 1\n"
    "  end\n"
    "  object pgPages: TPageControl\n"
    "    Left = 8\n"
    "    Top = 40\n"
    "    object tsOne: TTabSheet\n"
    "      Caption = 'One'\n"
    "    end\n"
    "    object tsTwo: TTabSheet\n"
    "      Caption = 'Two'\n"
    "    end\n"
    "    ActivePage = tsTwo\n"
    "  end\n"
    "end\n";

// Registers the library's control classes and the test classes, so that class names in the
// descriptions resolve before any test parses one.
class FormReaderTest : public test::CoreTest {
 protected:
  void SetUp() override {
    test::CoreTest::SetUp();
    InitUiControlClasses();
    RegisterClasses({TDescribedForm::StaticClass(), TDescribedPart::StaticClass(), TFont::StaticClass()});
  }
};

// The sample is parsed, checked and then read into a form. The check and the read each return a
// list of fault texts, and both must come back empty here.
TEST_F(FormReaderTest, BuildsTheDescribedComponentsWithTheirParentsFieldsAndHandlers) {
  TDescribedForm form(nullptr);
  const TFormNode desc = ParseFormText(kDescription);
  EXPECT_EQ(CheckFormText(desc, {}), std::vector<std::string>());
  ASSERT_EQ(ReadFormText(form, desc), std::vector<std::string>());

  // Quoted pieces and character codes join into one text: a doubled quote gives an apostrophe, and
  // #32 gives a space.
  EXPECT_EQ(form.GetText(), "条件's form");
  EXPECT_EQ(form.Width(), 320);
  // Fields filled, parents given, properties set in order.
  ASSERT_NE(form.btnOk, nullptr);
  ASSERT_NE(form.pnlBottom, nullptr);
  EXPECT_EQ(form.btnOk->Parent(), form.pnlBottom);
  EXPECT_EQ(form.pnlBottom->Parent(), &form);
  EXPECT_EQ(form.pnlBottom->Align(), alBottom);
  EXPECT_EQ(form.pnlBottom->GetText(), "");
  EXPECT_EQ(form.btnOk->Left(), 230);
  EXPECT_EQ(form.btnOk->GetText(), "确定");
  // Nested properties and identifier values.
  auto* ed = ClassCast<TEdit>(form.FindComponent("edName"));
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(GetPropText(ed->Font(), "Style"), "[fsBold]");
  EXPECT_EQ(GetPropText(ed, "Color"), "clWindow");
  // A reference to a component described further down.
  auto* lbl = ClassCast<TLabel>(form.FindComponent("lblName"));
  ASSERT_NE(lbl, nullptr);
  // FocusControl names edName, which is described after the label, so references must resolve once
  // every component of the description exists.
  EXPECT_EQ(lbl->FocusControl(), ed);
  // Menu items in their menu and item, pages in their page control.
  auto* menu = ClassCast<TPopupMenu>(form.FindComponent("mnuMain"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Items()->Count(), 1);
  EXPECT_EQ(menu->Items()->Items(0)->Count(), 1);
  auto* pages = ClassCast<TPageControl>(form.FindComponent("pgPages"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->PageCount(), 2);
  // ActivePage comes after both sheets in the text and resolves to the second one.
  EXPECT_EQ(pages->ActivePage(), form.FindComponent("tsTwo"));
  // A list of texts, one or more a line.
  auto* kinds = ClassCast<TComboBox>(form.FindComponent("cboKind"));
  ASSERT_NE(kinds, nullptr);
  // The list holds three texts: one on its first line and two on the last, where 'It''s' is a
  // single text with an apostrophe.
  ASSERT_EQ(kinds->Items()->Count(), 3);
  EXPECT_EQ(kinds->Items()->Strings(1), "It's");
  EXPECT_EQ(kinds->ItemIndex(), 1);
  // The handler named in the text runs when the button is clicked.
  SimulateClick(form.btnOk, 0, 0);
  EXPECT_EQ(form.clicks, 1);
  EXPECT_EQ(form.clickedBy, form.btnOk);
}

// The tables a build makes of a description serve every form of a process:
// what the first form found by name is kept, and a second form gets its own
// components, values and handlers bound to itself.
TEST_F(FormReaderTest, OneTableBuildsEachFormOfItsOwn) {
  // A table is built once from the parsed node and read into two forms. Each form gets its own
  // components and references, and handlers bound to itself, so a click on the second form's
  // button counts only there.
  const TFormNode desc = ParseFormText(kDescription);
  const TFormTable table(desc);
  TDescribedForm first(nullptr), second(nullptr);
  ASSERT_EQ(ReadFormTable(first, table.Root()), std::vector<std::string>());
  ASSERT_EQ(ReadFormTable(second, table.Root()), std::vector<std::string>());
  ASSERT_NE(second.btnOk, nullptr);
  EXPECT_NE(second.btnOk, first.btnOk);
  EXPECT_EQ(second.btnOk->Parent(), second.pnlBottom);
  EXPECT_EQ(second.GetText(), "条件's form");
  auto* lbl = ClassCast<TLabel>(second.FindComponent("lblName"));
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->FocusControl(), second.FindComponent("edName"));
  auto* ed = ClassCast<TEdit>(second.FindComponent("edName"));
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(GetPropText(ed->Font(), "Style"), "[fsBold]");
  SimulateClick(second.btnOk, 0, 0);
  EXPECT_EQ(second.clicks, 1);
  EXPECT_EQ(first.clicks, 0);
  // The numbers as the tables hold them.
  const TFormDesc root = table.Root();
  // The root node's Props value is an index into the table's property array, and the entry it
  // points to is Width, the first property in the text. Names are indexes read back through Str,
  // and an integer value is held both as Int and as Float.
  const TFormTableProp& width = root.Tables->Props[root.Node->Props];
  EXPECT_EQ(root.Tables->Str(width.Name), "Width");
  EXPECT_EQ(width.Value.Int, 320);
  EXPECT_EQ(width.Value.Float, 320.0);
}

// The build writes texts as literals the compiler converts to the library's
// code page, which a byte joined by its code above #127 must not go through:
// the parser marks such a value.
TEST_F(FormReaderTest, ACharacterCodeAbove127IsMarked) {
  // #13#10 adds a CR LF to the text and leaves the value unmarked, while #200, being above 127,
  // marks its value with HighCodes.
  const TFormNode desc =
      ParseFormText("object f: TDescribedForm\n  Caption = 'a'#13#10'b'\n  Hint = 'x'#200\nend\n");
  ASSERT_EQ(desc.Props.size(), 2u);
  EXPECT_EQ(desc.Props[0].Value.Text, "a\r\nb");
  EXPECT_FALSE(desc.Props[0].Value.HighCodes);
  EXPECT_TRUE(desc.Props[1].Value.HighCodes);
}

// The second description reopens components of the base with inherited: it replaces btnOk's
// caption and places a new button in the existing panel. The check is given the base so the
// inherited names resolve, and the base is read into the form first.
TEST_F(FormReaderTest, InheritedBlocksReopenComponentsOfTheBaseDescription) {
  TDescribedForm form(nullptr);
  const TFormNode base = ParseFormText(kDescription);
  const TFormNode more = ParseFormText(
      "object frmDescribed: TDescribedForm\n"
      "  inherited btnOk: TBitBtn\n"
      "    Caption = 'Run'\n"
      "  end\n"
      "  inherited pnlBottom: TPanel\n"
      "    object btnMore: TBitBtn\n"
      "      Left = 8\n"
      "    end\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(CheckFormText(more, {&base}), std::vector<std::string>());
  ASSERT_EQ(ReadFormText(form, base), std::vector<std::string>());
  ASSERT_EQ(ReadFormText(form, more), std::vector<std::string>());
  EXPECT_EQ(form.btnOk->GetText(), "Run");
  auto* more_ = ClassCast<TBitBtn>(form.FindComponent("btnMore"));
  ASSERT_NE(more_, nullptr);
  // The new button is parented to the reopened panel, not to the form.
  EXPECT_EQ(more_->Parent(), form.pnlBottom);
}

// "Component.Handler" binds a handler of a component of the form, made
// before or after the control that names it.
TEST_F(FormReaderTest, HandlersOfTheFormsComponentsAreBoundByTheirName) {
  // The part is described between the two buttons, so a binding by component name must work
  // whether that component comes before or after the control that names it.
  TDescribedForm form(nullptr);
  const TFormNode desc = ParseFormText(
      "object frmDescribed: TDescribedForm\n"
      "  object btnBefore: TBitBtn\n"
      "    OnClick = part.ControlClick\n"
      "  end\n"
      "  object part: TDescribedPart\n"
      "  end\n"
      "  object btnAfter: TBitBtn\n"
      "    OnClick = part.ControlClick\n"
      "  end\n"
      "  object btnOk: TBitBtn\n"
      "    OnClick = frmDescribed.btnOkClick\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(CheckFormText(desc, {}), std::vector<std::string>());
  ASSERT_EQ(ReadFormText(form, desc), std::vector<std::string>());
  auto* part = ClassCast<TDescribedPart>(form.FindComponent("part"));
  ASSERT_NE(part, nullptr);
  for (const char* name : {"btnBefore", "btnAfter"})
    SimulateClick(static_cast<TControl*>(form.FindComponent(name)), 0, 0);
  EXPECT_EQ(part->heard, (std::vector<std::string>{"btnBefore", "btnAfter"}));
  // frmDescribed.btnOkClick names the form itself as the handler's owner.
  SimulateClick(form.btnOk, 0, 0);
  EXPECT_EQ(form.clicks, 1);
}

TEST_F(FormReaderTest, MalformedTextIsRefusedWithItsLine) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"", 1},
      {"object f: TDescribedForm\n", 1},                                      // no end
      {"object f: TDescribedForm\n  Caption = 'open\nend\n", 2},              // unclosed text
      {"object f: TDescribedForm\n  Caption\nend\n", 2},                      // no value
      {"object f TDescribedForm\nend\n", 1},                                  // no colon
      {"object f: TDescribedForm\n  Width = 12x\nend\n", 2},                  // not a number
      {"object f: TDescribedForm\n  Anchors = [a b]\nend\n", 2},              // set without comma
      {"object f: TDescribedForm\nend\nobject g: TDescribedForm\nend\n", 3},  // two forms
      {"inherited f: TDescribedForm\nend\n", 1},
      {"object f: TDescribedForm\n  Items = (\n    'a'\n", 2},           // list never closed
      {"object f: TDescribedForm\n  Items = (\n    'a' 12)\nend\n", 3},  // list of other than texts
      {"object f: TDescribedForm\n  Color = $GG\nend\n", 2},
  };
  for (const auto& c : cases) {
    try {
      ParseFormText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const TFormTextError& e) {
      // The message is printed with the text so a wrong line number shows what the parser
      // reported.
      EXPECT_EQ(e.Line(), c.line) << c.text << " -> " << e.what();
    }
  }
}

// Each body is wrapped in a form of the test class and checked with no base forms. The first fault
// must contain the expected words and must start with "line ".
TEST_F(FormReaderTest, TheCheckNamesEveryFaultOfADescription) {
  const struct {
    const char* body;  // inside the form's block
    const char* fault;
  } cases[] = {
      {"object x: TNoSuchClass\nend", "unknown class TNoSuchClass"},
      {"object x: TPanel\n  Colour = clRed\nend", "unknown property Colour"},
      {"object x: TPanel\n  Font.Size2 = 3\nend", "unknown property Font.Size2"},
      {"object x: TPanel\n  Align = alMiddle\nend", "expects a TAlign name"},
      {"object x: TPanel\n  Width = 'wide'\nend", "expects an integer"},
      {"object x: TPanel\n  Caption = 12\nend", "expects a quoted text"},
      {"object x: TPanel\n  Visible = Yes\nend", "expects True or False"},
      {"object x: TEdit\n  Font.Style = [fsFat]\nend", "expects a set of"},
      {"object x: TPanel\n  OnClick = NoSuchHandler\nend", "publishes no handler NoSuchHandler"},
      {"object x: TPanel\n  OnClick = FormClose\nend", "is not a TNotifyEvent"},
      {"object x: TPanel\n  OnClick = nobody.ControlClick\nend", "no component 'nobody'"},
      {"object x: TPanel\n  OnClick = p.Missing\nend\nobject p: TDescribedPart\nend",
       "TDescribedPart publishes no handler Missing"},
      {"object x: TLabel\n  FocusControl = edMissing\nend", "no component 'edMissing'"},
      {"object x: TLabel\n  FocusControl = y\nend\nobject y: TPopupMenu\nend", "'y' is no TWinControl"},
      {"object x: TPanel\nend\nobject x: TPanel\nend", "a second component named x"},
      {"object btnOk: TPanel\nend", "the field btnOk is a TBitBtn"},
      {"inherited z: TPanel\nend", "no TPanel 'z' in the base forms"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("object f: TDescribedForm\n") + c.body + "\nend\n";
    const std::vector<std::string> faults = CheckFormText(ParseFormText(text), {});
    ASSERT_FALSE(faults.empty()) << c.body;
    EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.body << " -> " << faults[0];
    EXPECT_EQ(faults[0].rfind("line ", 0), 0u) << faults[0];
  }
  // An unknown class for the form itself is a fault too.
  EXPECT_FALSE(CheckFormText(ParseFormText("object f: TNoSuchForm\nend\n"), {}).empty());
}

}  // namespace
}  // namespace qz
