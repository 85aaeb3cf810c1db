// The language controller: folder and file names, opening, the property
// path grammar, exclusions, events, message texts, and the refusals that
// keep the controller inside its language folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "language/langcontroller.h"
#include "platform/sys/codepage.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/form.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/treeview.h"
#include "services/quorvaneini.h"
#include "support/install_fixture.h"

namespace qz::test {
namespace {

// Reinterprets the char8_t bytes of a UTF-8 literal as a std::string so they can be spliced into
// XML text, leaving the bytes as they are.
std::string U8(const char8_t* s) {
  return reinterpret_cast<const char*>(s);
}

// Builds on InstallTest, whose Install, WriteFile and dir_ the tests below use.
class LanguageTest : public InstallTest {
 protected:
  // Writes XML to MultiLanguage/<code>/<name>.Lng, the layout the folder and file lookups resolve;
  // for example ("CHS", "TfrmA", xml) writes MultiLanguage/CHS/TfrmA.Lng.
  void WriteLang(const std::string& code, const std::string& name, const std::string& xml) {
    WriteFile("MultiLanguage/" + code + "/" + name + ".Lng", xml);
  }
};

TEST_F(LanguageTest, FolderAndFileFollowTheInterfaceCodePage) {
  Install();
  // The folder counts only once it exists on disk; until then the lookup yields an empty string.
  EXPECT_EQ(LanguageFolder(dtClient), "") << "no folder yet";
  std::filesystem::create_directories(dir_ + "MultiLanguage/CHS");
  // The folder comes back with a trailing slash, so FileName can append the package name and
  // ".Lng" directly.
  EXPECT_EQ(LanguageFolder(dtClient), dir_ + "MultiLanguage/CHS/");
  TQzLangController ctl(nullptr);
  ctl.SetLangPackageName("TfrmX");
  EXPECT_EQ(ctl.FileName(), dir_ + "MultiLanguage/CHS/TfrmX.Lng");

  // A code page without a language: no folder, the bare file name.
  Install("[CodePage]\nUICodePage=1252\n");
  // After reinstalling with code page 1252 no folder is known, so FileName falls back to the
  // package name plus ".Lng" with no directory.
  TQzLangController other(nullptr);
  other.SetLangPackageName("TfrmX");
  EXPECT_EQ(other.FileName(), "TfrmX.Lng");
  // 1252 maps to no language code, which is why that install above has no folder.
  EXPECT_EQ(LanguageCode("950"), "CHT");
  EXPECT_EQ(LanguageCode("437"), "ENG");
  EXPECT_EQ(LanguageCode("1252"), "");
}

// Within one form operation the folder is worked out once; the next one
// sees the folder as it then is.
TEST_F(LanguageTest, AReadScopeWorksTheFolderOutOnce) {
  Install();
  {
    // Inside one scope the first lookup is kept, so creating the folder afterwards does not change
    // what the second call returns.
    TSettingsReadScope scope;
    EXPECT_EQ(LanguageFolder(dtClient), "");
    std::filesystem::create_directories(dir_ + "MultiLanguage/CHS");
    EXPECT_EQ(LanguageFolder(dtClient), "");
  }
  // A new scope works the folder out again and now finds the folder created inside the first one.
  TSettingsReadScope scope;
  EXPECT_EQ(LanguageFolder(dtClient), dir_ + "MultiLanguage/CHS/");
}

TEST_F(LanguageTest, OpeningFailuresAndEvents) {
  TQzLangController ctl(nullptr);
  try {
    // With neither a package name nor XML text there is nothing to open, so activation throws this
    // message.
    ctl.SetActive(true);
    FAIL() << "no file name";
  } catch (const LanguageControllerError& e) {
    EXPECT_STREQ(e.what(), "Cannot Find File !");
  }
  try {
    // Asking a closed controller for its reader throws instead of returning an empty reader.
    ctl.Reader();
    FAIL() << "closed";
  } catch (const LanguageControllerError& e) {
    EXPECT_STREQ(e.what(), "No active LanguageController!");
  }
  ctl.SetXMLText("<R><broken></R>");
  // Malformed XML fails the open and leaves the controller inactive, as the next line checks.
  EXPECT_THROW(ctl.SetActive(true), LanguageControllerError);
  EXPECT_FALSE(ctl.Active());

  std::vector<std::string> seen;
  // Records each event as a string, so the final comparison proves both which events fire and
  // their order.
  struct Sink : TComponent {
    using TComponent::TComponent;
    std::vector<std::string>* seen = nullptr;
    void Note(TObject*) { seen->push_back("note"); }
    void Load(TComponent* c, TXmlNode n) { seen->push_back(c->Name() + "@" + n.NodeName()); }
  } sink(nullptr);
  sink.seen = &seen;
  ctl.BeforeOpen = TNotifyEvent::Bind<&Sink::Note>(&sink);
  ctl.AfterClose = TNotifyEvent::Bind<&Sink::Note>(&sink);
  ctl.BeforeLoadComponent = TLoadComponentEvent::Bind<&Sink::Load>(&sink);
  // The root element carries an attribute for the form and the form's own element carries another,
  // so both sources of the form's properties are tested.
  ctl.SetXMLText("<Lang Caption=\"root\"><frmT Hint=\"own\"/><lbl Caption=\"x\"/></Lang>");
  ctl.SetActive(true);
  ASSERT_TRUE(ctl.Active());
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  (new TLabel(form))->SetName("lbl");
  // Expected order: BeforeOpen, then BeforeLoadComponent for the form with the root element, then
  // with the form's own element, then the label with its element.
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), "root");
  EXPECT_EQ(form->Hint(), "own") << "the form's own element after the root";
  // Replacing the XML text closes the controller, which fires AfterClose, the final "note" in the
  // expected sequence.
  ctl.SetXMLText("");
  EXPECT_FALSE(ctl.Active()) << "new XML text closes";
  EXPECT_EQ(seen, (std::vector<std::string>{"note", "frmT@Lang", "frmT@frmT", "lbl@lbl", "note"}));
  form->Free();
}

// Path grammar, each attribute on a fresh form.
TEST_F(LanguageTest, PropertyPathsReachFontsLinesColumnsItemsAndNodes) {
  // attrs is spliced into the target element; what picks both the target component and how its
  // value is read back; expected is that value, with several parts joined by "|".
  struct Case {
    const char* attrs;  // on the element of the component under test
    const char* what;
    std::string expected;
  };
  // Items_5 on a two-line combo pads the list with empty lines up to index 5, giving "a|b||||six";
  // Columns_9 lies beyond the two columns and changes nothing; the last case has a non-numeric
  // index, an unknown property and a path under a plain value, and none of them changes the lines.
  const Case cases[] = {
      {"Font.Name=\"Tahoma\"", "label font", "Tahoma"},
      {"Font.Color=\"clRed\"", "label colour", "255"},
      {"Font.Style=\" [fsBold] \"", "label style", "[fsBold]"},
      {"Items_5=\"six\"", "combo lines", "a|b||||six"},
      {"Columns_1.Caption=\"Lot\"", "list columns", "Item|Lot"},
      {"Columns_9.Caption=\"none\"", "list columns", "Item|Batch"},
      {"Items_0.Caption=\"first\"", "list items", "first"},
      {"Items_1.Text=\"leaf\"", "tree nodes", "root|leaf"},
      {"Items_x=\"bad\" Nope=\"1\" Caption.Deep=\"1\"", "combo lines", "a|b"},
  };
  // Each case builds a fresh form, so one case's writes cannot show up in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto* form = new TForm(nullptr);
    form->SetName("frmT");
    auto* lbl = new TLabel(form);
    lbl->SetName("lbl");
    auto* cbo = new TComboBox(form);
    cbo->SetName("cbo");
    cbo->SetParent(form);
    cbo->Items()->SetText("a\nb");
    // Style and selection are set after the lines, so the combo case can check that rewriting the
    // lines keeps index 1 selected.
    cbo->SetStyle(csDropDownList);
    cbo->SetItemIndex(1);
    auto* lv = new TListView(form);
    lv->SetName("lv");
    lv->SetParent(form);
    lv->Columns()->Add()->SetCaption("Item");
    lv->Columns()->Add()->SetCaption("Batch");
    lv->Items()->Add()->SetCaption("row");
    auto* tv = new TTreeView(form);
    tv->SetName("tv");
    tv->SetParent(form);
    tv->Items()->AddChild(tv->Items()->Add(nullptr, "root"), "child");

    const std::string what = c.what;
    // Any "label ..." case targets the label, the combo and tree cases their controls, and every
    // other case the list view.
    const std::string target = what.rfind("label", 0) == 0 ? "lbl"
                               : what == "combo lines"     ? "cbo"
                               : what == "tree nodes"      ? "tv"
                                                           : "lv";
    TQzLangController ctl(nullptr);
    // The root element has no attributes, so only the target's element changes anything.
    ctl.SetXMLText("<L><" + target + " " + c.attrs + "/></L>");
    ctl.SetActive(true);
    ctl.ReadComponent(form);
    std::string got;
    // Puts "|" only before the second and later parts, so {"a", "b"} becomes "a|b".
    auto join = [](std::vector<std::string> v) {
      std::string s;
      for (size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
      return s;
    };
    if (what == "label font") got = lbl->Font()->Name();
    if (what == "label colour") got = std::to_string(lbl->Font()->Color());
    if (what == "label style") got = GetPropText(lbl->Font(), "Style");
    if (what == "combo lines") {
      got = join(cbo->Items()->ToVector());
      EXPECT_EQ(cbo->ItemIndex(), 1) << "the selection survives";
    }
    if (what == "list columns")
      got = lv->Columns()->Items(0)->Caption() + "|" + lv->Columns()->Items(1)->Caption();
    if (what == "list items") got = lv->Items()->Item(0)->Caption();
    if (what == "tree nodes") got = tv->Items()->Item(0)->Text() + "|" + tv->Items()->Item(1)->Text();
    EXPECT_EQ(got, c.expected);
    // Freeing the form also frees the components it owns, ready for the next case.
    form->Free();
  }
}

// A component's element is the first of its name in document order, at
// any depth, as "//name" selects it: a deeper one before a shallower one
// wins, a namespaced one is not its element, the root can be.
TEST_F(LanguageTest, AComponentReadsTheFirstElementOfItsNameAnywhere) {
  TLanguageController ctl(nullptr);
  // In document order the nested lbl comes before the later one; x:btn is in a namespace and does
  // not match, so btn takes the one under pnl; the first edt has no attributes, and the second is
  // never consulted.
  ctl.SetXMLText(
      "<frmT Hint=\"root\"><grp><lbl Caption=\"deep\"/></grp><lbl Caption=\"late\"/>"
      "<x:btn xmlns:x=\"urn:x\" Caption=\"namespaced\"/><pnl><btn Caption=\"plain\"/></pnl>"
      "<edt/><edt Text=\"second\"/></frmT>");
  ctl.SetActive(true);
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  auto* lbl = new TLabel(form);
  lbl->SetName("lbl");
  auto* btn = new TButton(form);
  btn->SetName("btn");
  btn->SetCaption("kept");
  auto* edt = new TEdit(form);
  edt->SetName("edt");
  edt->SetText("own");
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Hint(), "root");
  EXPECT_EQ(lbl->Caption(), "deep");
  EXPECT_EQ(btn->Caption(), "plain");
  EXPECT_EQ(edt->Text(), "own") << "its first element sets nothing";
  // A new document is read as it is, not as the last walk found it.
  ctl.SetXMLText("<L><lbl Caption=\"new\"/></L>");
  // Reopening with new text makes the reader walk the new document afresh.
  ctl.SetActive(true);
  ctl.ReadComponent(form);
  EXPECT_EQ(lbl->Caption(), "new");
  form->Free();
}

TEST_F(LanguageTest, ExcludedControlsKeepTheirTextsButWhatTheyOwnIsRead) {
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  auto* panel = new TPanel(form);
  panel->SetName("pnl");
  panel->SetCaption("design");
  auto* inner = new TLabel(panel);  // owned by the panel
  inner->SetName("lblInner");
  TQzLangController ctl(nullptr);
  // The name matches with its surrounding spaces and letter case ignored, so " PNL " excludes the
  // panel called "pnl".
  TStringList names{" PNL "};
  ctl.SetExcludeControls(&names);
  ctl.SetXMLText("<L><pnl Caption=\"changed\"/><lblInner Caption=\"inner\"/></L>");
  ctl.SetActive(true);
  ctl.ReadComponent(form);
  EXPECT_EQ(panel->Caption(), "design");
  // Exclusion covers only the named control; a label the panel owns is still read.
  EXPECT_EQ(inner->Caption(), "inner");
  // A change reaches the open reader at once.
  ctl.SetExcludeControls(nullptr);
  // After the list is cleared, the open reader applies the panel's caption without being reopened.
  ctl.ReadComponent(form);
  EXPECT_EQ(panel->Caption(), "changed");
  form->Free();
}

TEST_F(LanguageTest, TextsArriveInTheRequestedCodePage) {
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  TQzLangController ctl(nullptr);
  ctl.SetXMLText("<L Caption=\"" + U8(u8"養護藥品") + "\"/>");
  ctl.SetActive(true);
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), "養護藥品") << "GB bytes (GBK holds traditional characters)";
  // The code page is changed and the controller is reopened with the same text, so the only
  // difference is the target page, 950.
  ctl.SetTextCodePage(950);
  ctl.SetActive(false);
  ctl.SetXMLText("<L Caption=\"" + U8(u8"養護藥品") + "\"/>");
  ctl.SetActive(true);
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), Utf8ToCodePage(U8(u8"養護藥品"), 950));
  form->Free();
}

TEST_F(LanguageTest, MessageTextsPerSectionWithDefaults) {
  Install();
  // sOther has no Msg attribute, so asking for it falls back to the default.
  WriteLang("CHS", "TfrmBaseGene", "<L><sProjectName Msg=\"gene\"/><sOther/></L>");
  WriteLang("CHS", "TfrmBaseRpt", "<L><x><sProjectName Msg=\"rpt\"/></x></L>");
  std::string text;
  ReadLangText(dtClient, "TfrmBaseGene", "sProjectName", text, "def");
  EXPECT_EQ(text, "gene");
  ReadLangText(dtClient, "TfrmBaseRpt", "sProjectName", text, "def");
  // The key is found even though it is nested under x and not a direct child of the root.
  EXPECT_EQ(text, "rpt") << "nested anywhere";
  // An element without Msg, an absent key, a name with a space and a name with a slash all give
  // the default.
  for (const char* key : {"sOther", "sMissing", "bad key", "a/b"}) {
    ReadLangText(dtClient, "TfrmBaseGene", key, text, "def");
    EXPECT_EQ(text, "def") << key;
  }
  ReadLangText(dtClient, "TfrmNone", "sProjectName", text, "def");
  EXPECT_EQ(text, "def");
  // A malformed file gives the default instead of an exception.
  WriteLang("CHS", "TfrmBroken", "<L><sProjectName Msg=\"x\"></L>");
  ReadLangText(dtClient, "TfrmBroken", "sProjectName", text, "def");
  EXPECT_EQ(text, "def");

  // A Big5 interface gets its message texts in Big5.
  Install("[CodePage]\nUICodePage=950\n");
  // With code page 950 the lookup goes to the CHT folder and converts the UTF-8 text to that page.
  WriteLang("CHT", "TfrmBaseGene", "<L><sProjectName Msg=\"" + U8(u8"專案") + "\"/></L>");
  ReadLangText(dtClient, "TfrmBaseGene", "sProjectName", text, "def");
  EXPECT_EQ(text, Utf8ToCodePage(U8(u8"專案"), 950));
}

TEST_F(LanguageTest, NothingOutsideTheLanguageFolderIsRead) {
  Install();
  WriteLang("CHS", "TfrmA", "<L Caption=\"inside\"/>");
  // The secret file sits outside MultiLanguage, and the link inside the CHS folder points at it.
  WriteFile("secret.Lng", "<L Caption=\"outside\"><sKey Msg=\"outside\"/></L>");
  std::filesystem::create_symlink(dir_ + "secret.Lng", dir_ + "MultiLanguage/CHS/TfrmLink.Lng");
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  TQzLangController ctl(nullptr);
  // A name that climbs out of the folder and a link inside it that leads out are both refused, by
  // opening and by ReadLangText alike.
  for (const char* name : {"../../secret", "TfrmLink"}) {
    ctl.SetLangPackageName(name);
    EXPECT_THROW(ctl.SetActive(true), LanguageControllerError) << name;
    std::string text;
    ReadLangText(dtClient, name, "sKey", text, "def");
    EXPECT_EQ(text, "def") << name;
  }
  ctl.SetLangPackageName("TfrmA");
  ctl.SetActive(true);
  ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), "inside");

  // Oversized files are refused with a clear reason.
  WriteLang("CHS", "TfrmBig", "<L Caption=\"" + std::string(kMaxLanguageFileBytes, 'x') + "\"/>");
  // The caption alone is kMaxLanguageFileBytes long, so the file with its markup is over the
  // limit.
  ctl.SetLangPackageName("TfrmBig");
  try {
    ctl.SetActive(true);
    FAIL();
  } catch (const LanguageControllerError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
  }
  form->Free();
}

// Without a language folder (an interface code page no folder is kept
// for) the bare file name is looked up in the current folder, and only
// there: a name that climbs out or a link pointing out is still refused.
TEST_F(LanguageTest, ABareNameIsReadFromTheCurrentFolderOnly) {
  Install("[CodePage]\nUICodePage=1252\n");
  WriteFile("work/TfrmA.Lng", "<L Caption=\"bare\"><sKey Msg=\"bare text\"/></L>");
  WriteFile("secret.Lng", "<L Caption=\"outside\"><sKey Msg=\"outside\"/></L>");
  std::filesystem::create_symlink(dir_ + "secret.Lng", dir_ + "work/TfrmLink.Lng");
  // The working folder is saved here and restored at the end, because this test changes it for the
  // bare-name lookup.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_ + "work");
  auto* form = new TForm(nullptr);
  form->SetName("frmT");
  TQzLangController ctl(nullptr);
  ctl.SetLangPackageName("TfrmA");
  EXPECT_EQ(ctl.FileName(), "TfrmA.Lng");
  EXPECT_NO_THROW(ctl.SetActive(true));
  // Reading only when the open succeeded leaves a failed open to be reported by the expectation
  // above.
  if (ctl.Active()) ctl.ReadComponent(form);
  EXPECT_EQ(form->Caption(), "bare");
  std::string text;
  ReadLangText(dtClient, "TfrmA", "sKey", text, "def");
  EXPECT_EQ(text, "bare text");
  for (const char* name : {"../secret", "TfrmLink"}) {
    ctl.SetLangPackageName(name);
    EXPECT_THROW(ctl.SetActive(true), LanguageControllerError) << name;
    ReadLangText(dtClient, name, "sKey", text, "def");
    EXPECT_EQ(text, "def") << name;
  }
  form->Free();
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace qz::test
