// The KXVR24 form in its three interfaces, with the shipped language files
// and the real translation library: simplified Chinese, traditional Chinese
// (Big5) on a GB database, and English. Pictures go to the build folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "controls/btchkbox.h"
#include "controls/dblabel.h"
#include "controls/selectpnl.h"
#include "forms/notifycf.h"
#include "forms/runningwincf.h"
#include "language/translator.h"
#include "platform/sys/temp_dir.h"
#include "platform/ui/aligrid.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/buttons.h"
#include "platform/ui/canvas.h"
#include "platform/ui/font.h"
#include "platform/ui/listbox.h"
#include "platform/ui/render.h"
#include "platform/ui/rtti.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/strings.h"
#include "platform/ui/textdecode.h"
#include "platform/ui/toolbar.h"
#include "report_fixture.h"

namespace qz::test {
namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Big5(const char8_t* s) {
  return Utf8ToCodePage(reinterpret_cast<const char*>(s), 950);
}

class InterfacesTest : public ReportFormTest {
 protected:
  // The installation with the language files, in an interface.
  void Interface(const std::string& uiCodePage) {
    Install("[Server Information]\nComputerName=127.0.0.1\nServerPort=211\n[CodePage]\nUICodePage=" +
            uiCodePage + "\nDBCodePage=936\n");
    InstallLanguageFiles();
  }
  // The form shown as the shell shows it, and its picture when the build
  // folder is known.
  TfrmKXVR24* Shown(const std::string& picture) {
    auto* form = NewForm();
    form->Show();
    Picture(*form, picture);
    return form;
  }
  static void Picture(TForm& form, const std::string& name) {
    if (const char* dir = std::getenv("QZ_BUILD_DIR")) {
      const std::string folder = std::string(dir) + "/language";
      std::filesystem::create_directories(folder);
      EXPECT_TRUE(RenderToPng(form, folder + "/" + name));
    }
  }
  // What a button's picture takes beside its caption: one image and the
  // spacing.
  static int GlyphRoom(TControl* c) {
    auto* glyph = dynamic_cast<TBitmap*>(GetObjectPropByName(c, "Glyph"));
    if (!glyph || glyph->Empty()) return 0;
    const int images = std::max(1, GetOrdPropByName(c, "NumGlyphs"));
    return glyph->Width() / images + 4;
  }
  // A caption's width in the control's own font.
  static int TextWidthOf(TControl* c, const std::string& text) {
    TBitmap bmp(1, 1);
    if (auto* font = dynamic_cast<TFont*>(GetObjectPropByName(c, "Font"))) bmp.Canvas().Font().Assign(font);
    return bmp.Canvas().TextWidth(text);
  }
};

TEST_F(InterfacesTest, SimplifiedChineseKeepsTheDesignTexts) {
  Interface("936");
  auto* form = Shown("kxvr24_CHS.png");
  EXPECT_EQ(Utf8(form->sp01->Caption()), Utf8("选择品号"));
  EXPECT_EQ(Utf8(form->lblToday->Caption()), Utf8("制表日期"));
  EXPECT_NE(form->lblToday->Font()->Charset(), 136) << "design fonts";
  EXPECT_FALSE(form->QzConverter->HasTranslator()) << "a GB interface needs no translation library";
}

TEST_F(InterfacesTest, TraditionalChineseShowsBigFiveInBigFiveFonts) {
  Interface("950");
  auto* form = Shown("kxvr24_CHT.png");
  ASSERT_TRUE(form->QzConverter->HasTranslator());
  // From the CHT files (Taiwan wording), then taken to Big5 by the form's
  // conversion.
  EXPECT_EQ(form->sp01->Caption(), Big5(u8"選擇品號"));
  EXPECT_EQ(form->lblToday->Caption(), Big5(u8"製表日期"));
  EXPECT_EQ(form->chkView->Caption(), Big5(u8"產生報表"));
  EXPECT_EQ(form->btnOk->Caption(), Big5(u8"背景處理"));
  EXPECT_EQ(form->sp01->lblBegin->Caption(), Big5(u8"起"));
  EXPECT_EQ(form->sp02->edBegin->Hint(), Big5(u8"[F2]批號資料查詢"));
  EXPECT_EQ(form->cboDateType->Items()->Strings(0), Big5(u8"西元 YYYYMMDD"));
  EXPECT_EQ(form->btnDelete->Caption(), Big5(u8"刪除(&D)")) << "the scheme tool bar's, by message key";
  EXPECT_EQ(form->lblToday->Font()->Charset(), 136);
  EXPECT_EQ(form->sp01->Font()->Charset(), 136);
  // The system page takes the form's font when it is first shown.
  form->pgOption->SetActivePage(form->tsOption2);
  EXPECT_EQ(form->lblToday->Font()->Charset(), 136);
  EXPECT_EQ(form->lblDateType->Font()->Charset(), 136);
  Picture(*form, "kxvr24_CHT_system.png");

  // The condition form's boxes: the catalogue's GB text and the button
  // captions in Big5, in a Big5 font.
  auto host = std::make_shared<TAutoObject>("Host");
  host->AddMethod("GetMessage",
                  [](std::vector<DispArg>&) { return Variant(AnsiToWide("程序与程序代号不符")); });
  form->RunParams().HostObject = Variant(DispatchPtr(host));
  form->Messages().ShowMessageCode("E;000036");
  ASSERT_FALSE(driver.Boxes().empty());
  const TShownBox& box = driver.Boxes().back();
  EXPECT_EQ(box.Text, Big5(u8"程序與程序代號不符"));
  ASSERT_EQ(box.Captions.size(), 1u);
  EXPECT_EQ(box.Captions[0], Big5(u8"確定"));
  // Message texts of the CHT files arrive in Big5 as they are.
  std::string text;
  form->GetLangText("TfrmBaseRpt", "sFailedOpenRep", text, true, "开启报表失败! ");
  EXPECT_EQ(text, Big5(u8"開啟報表失敗! "));
}

TEST_F(InterfacesTest, EnglishCaptionsFitTheirControls) {
  Interface("437");
  auto* form = Shown("kxvr24_ENG.png");
  EXPECT_EQ(form->sp01->Caption(), "Item No.");
  EXPECT_EQ(form->sp03->Caption(), "Maintenance due");
  EXPECT_EQ(form->btnOk->Caption(), "Submit");
  EXPECT_EQ(form->chk04->Caption(), "Create inspection slips");
  EXPECT_EQ(form->btnWebDesign->Caption(), "Web");
  EXPECT_EQ(form->sp01->chkChoice->Caption(), "Range");
  EXPECT_EQ(form->cboDateType->Items()->Strings(3), "ROC year YYMMDD");
  EXPECT_EQ(form->chk04->Font()->Name(), "Tahoma");
  std::string text;
  form->GetLangText("TfrmBaseGene", "sProjNameEmpty", text, true, "方案名不可空白!");
  EXPECT_EQ(text, "Please give the conditions a name.");
}

// Every caption shows whole in each interface, on every page as the user
// turns to it: a fixed-size control's caption fits beside its mark or
// inside its face, a label's fits its width (or, sized to its text, runs
// into no control beside it and stays inside its parent).
TEST_F(InterfacesTest, CaptionsFitInEachInterfaceOnEveryPage) {
  for (const char* ui : {"936", "950", "437"}) {
    SCOPED_TRACE(ui);
    Interface(ui);
    auto* form = Shown(std::string("kxvr24_fit_") + ui + ".png");
    form->pgOption->SetActivePage(form->tsOption2);
    if (std::string(ui) == "437") {
      for (const char* name : {"lblToday", "lblDateType", "lblSignIn1", "rdoQueue"}) {
        TComponent* c = form->FindComponent(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(GetStrPropByName(GetObjectPropByName(c, "Font"), "Name"), "Tahoma")
            << name << " on the system page";
      }
    }
    Picture(*form, std::string("kxvr24_fit_system_") + ui + ".png");
    form->btnPeriod->Click();
    Picture(*form, std::string("kxvr24_fit_periodic_") + ui + ".png");
    for (int i = 0; i < form->ComponentCount(); ++i) {
      auto* c = dynamic_cast<TControl*>(form->Components(i));
      if (!c || !HasProperty(c, "Caption")) continue;
      const std::string caption = GetStrPropByName(c, "Caption");
      if (caption.empty()) continue;  // picture-only buttons
      std::string shown;
      for (char ch : caption)
        if (ch != '&') shown += ch;
      const int width = TextWidthOf(c, shown);
      if (auto* label = dynamic_cast<TCustomLabel*>(c)) {
        if (!label->AutoSize()) {
          EXPECT_LE(width, c->Width()) << c->Name() << ": " << DisplayTextUtf8(caption, 1);
          continue;
        }
        TWinControl* parent = c->Parent();
        if (!parent) continue;
        const int right = c->Left() + width;
        EXPECT_LE(right, parent->ClientWidth()) << c->Name() << ": " << DisplayTextUtf8(caption, 1);
        for (int k = 0; k < parent->ControlCount(); ++k) {
          TControl* other = parent->Controls(k);
          if (other == c || !other->Visible() || other->Left() <= c->Left()) continue;
          const bool sameRow =
              other->Top() < c->Top() + c->Height() && c->Top() < other->Top() + other->Height();
          if (sameRow) {
            EXPECT_LE(right, other->Left()) << c->Name() << " runs into " << other->Name();
          }
        }
        continue;
      }
      int room = c->Width();
      if (c->InheritsFrom("TCustomCheckBox") || c->InheritsFrom("TRadioButton") ||
          c->InheritsFrom("TBitCheckBox") || c->InheritsFrom("TQzRadioButton"))
        room -= 17;
      else if (c->InheritsFrom("TButtonControl") || c->InheritsFrom("TSpeedButton"))
        room -= 8 + GlyphRoom(c);
      else
        continue;
      EXPECT_LE(width, room) << c->Name() << ": " << DisplayTextUtf8(caption, 1);
    }
    form->Free();
  }
}

// Wide texts anywhere inside a variant (arrays walked), as UTF-8.
void WideTexts(const Variant& v, std::vector<std::string>& out) {
  if (v.IsArray()) {
    for (int i = v.LowBound(); i <= v.HighBound(); ++i) WideTexts(v[i], out);
  } else if (v.Kind() == VarKind::OleStr) {
    out.push_back(WideToUtf8(v.RawWide()));
  }
}

// The footer and sign-in defaults come from the database (GB) while the
// form runs, before it is converted: a Big5 screen shows them in Big5, and
// the request carries them back to the database as they were stored.
TEST_F(InterfacesTest, FooterDefaultsFromTheDatabaseShowInBigFiveAndGoBackIntact) {
  Interface("950");
  Record("CMSMT/01/KXVR24",
         {"F00001", "Y", "Y", "青舟医药股份有限公司 质量管理部", "本表仅供内部质量管理使用",
          "制表:            审核:", "S00001", "Y", "N", "养护员:", "质量管理员:", "质量负责人:"});
  auto* form = Shown("kxvr24_CHT_footer.png");
  EXPECT_EQ(form->edNote1->Text(), Big5(u8"青舟醫藥股份有限公司 質量管理部"));
  EXPECT_EQ(form->edNote3->Text(), Big5(u8"製表:            審核:"));
  EXPECT_EQ(form->edSignIn2->Text(), Big5(u8"質量管理員:"));
  EXPECT_EQ(form->edNoteID->Text(), "F00001");
  form->pgOption->SetActivePage(form->tsOption2);
  Picture(*form, "kxvr24_CHT_footer_system.png");
  EXPECT_EQ(DisplayTextUtf8(form->edNote1->Text(), form->edNote1->Font()->Charset()),
            reinterpret_cast<const char*>(u8"青舟醫藥股份有限公司 質量管理部"))
      << "what the screen shows";

  form->btnOk->Click();
  const std::vector<TServerCall> requests = CallsOf("Request");
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> texts;
  WideTexts(requests[0].args.at(0), texts);
  for (const char8_t* line :
       {u8"青舟医药股份有限公司 质量管理部", u8"本表仅供内部质量管理使用", u8"质量负责人:"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), reinterpret_cast<const char*>(line)), texts.end())
        << reinterpret_cast<const char*>(line);
}

// The scheme-save dialog as the user opens it (the scheme tool bar's new
// button) and the recipients dialog, in the traditional and the English
// interface: their own texts come from their language files.
TEST_F(InterfacesTest, DialogsSpeakTheInterfaceLanguage) {
  struct Case {
    const char* ui;
    std::string name, dates, from, runDate, ok, recipient, notifyCaption;
  } cases[] = {
      {"950", Big5(u8"         方案名稱"), Big5(u8"日期欄位"), Big5(u8"起始日期"), Big5(u8"=預定執行日"),
       Big5(u8"確定"), Big5(u8"收件人"),
       "被通知人"},  // the title stays GB: the frame reads it in the system's code page
      {"437", "Scheme name", "Date conditions", "From", "= run date", "OK", "User", "Recipients"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    Interface(c.ui);
    auto* form = Shown(std::string("kxvr24_dialogs_") + c.ui + ".png");
    std::map<std::string, std::string> seen;
    driver.Next()
        .Do([&](TCustomForm& f) {
          for (const char* n : {"lblConName", "gbDateFields", "spDate_B", "lblspDate_BRun", "btnOk"})
            if (TComponent* x = f.FindComponent(n)) seen[n] = GetStrPropByName(x, "Caption");
          Picture(static_cast<TForm&>(f), std::string("scheme_dialog_") + c.ui + ".png");
        })
        .Result(mrCancel);
    form->btnInsert->Click();
    EXPECT_EQ(seen["lblConName"], c.name);
    EXPECT_EQ(seen["gbDateFields"], c.dates);
    EXPECT_EQ(seen["spDate_B"], c.from);
    EXPECT_EQ(seen["lblspDate_BRun"], c.runDate);
    EXPECT_EQ(seen["btnOk"], c.ok);

    auto* notify = CreateForm<TfrmNotify>(form);
    notify->Show();
    EXPECT_EQ(notify->grReceive->Cells(0, 0), c.recipient);
    EXPECT_EQ(notify->Caption(), c.notifyCaption);
    EXPECT_EQ(notify->btnOk->Caption(), c.ok);
    Picture(*notify, std::string("notify_dialog_") + c.ui + ".png");
    notify->Free();
    form->Free();
  }
}

// Every caption, hint and list of the English form, on every page and
// inside every composite control, is English: no design text is left.
TEST_F(InterfacesTest, EnglishInterfaceLeavesNoChinese) {
  Interface("437");
  auto* form = Shown("kxvr24_ENG_all.png");
  form->pgOption->SetActivePage(form->tsOption2);
  form->btnPeriod->Click();
  std::vector<std::string> chinese;
  auto ascii = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  std::function<void(TComponent*)> visit = [&](TComponent* c) {
    for (const char* p : {"Caption", "Hint", "HintWord", "ButtonHint"})
      if (HasProperty(c, p) && !ascii(GetStrPropByName(c, p))) chinese.push_back(c->Name() + "." + p);
    for (const char* p : {"Items", "Tabs", "ChildHints", "BeginWords", "FinalWords"})
      if (auto* list = dynamic_cast<TStrings*>(GetObjectPropByName(c, p)); list && !ascii(list->Text()))
        chinese.push_back(c->Name() + "." + p);
    for (int i = 0; i < c->ComponentCount(); ++i) visit(c->Components(i));
  };
  visit(form);
  EXPECT_EQ(chinese, std::vector<std::string>{});
}

TEST_F(InterfacesTest, BigFiveWithoutTheTranslationLibraryFailsTheForm) {
  Interface("950");
  SetTranslatorLibrary("/nonexistent/Varoruzure.so");
  try {
    CreateForm<TfrmKXVR24>(nullptr);
    FAIL() << "the form was created";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Load Library Varoruzure.so Error!");
  }
}

TEST_F(InterfacesTest, ProgressWindowInEachInterface) {
  struct Case {
    const char* ui;
    std::string caption;
  } cases[] = {{"936", "报表开启中，请稍候..."},
               {"950", Big5(u8"報表開啟中，請稍候...")},
               {"437", "Opening the report..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    Interface(c.ui);
    auto* win = CreateForm<TfrmRunningWinC>(nullptr);
    win->Show();
    win->ConvertForm();
    EXPECT_EQ(win->Label1->Caption(), c.caption);
    win->Free();
  }
}

// The progress window and the portal users' picker, as the report form
// opens them, look exactly as their reference pictures in each interface.
// With QZ_FORM_PICTURES naming a folder, the pictures made are kept there
// too (to renew a reference after a change that is meant to show).
TEST_F(InterfacesTest, SmallWindowsLookAsTheirReferencePictures) {
  const std::filesystem::path refs =
      std::filesystem::path(std::getenv("QZ_TEST_DATA") ? std::getenv("QZ_TEST_DATA") : "tests/data") /
      "forms";
  // A folder of this run's own: two runs at once must not write each other's pictures.
  const qz::test::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::filesystem::path made = dir.Path();
  auto same = [&](TForm& f, const std::string& name) {
    const std::string at = (made / name).string();
    ASSERT_TRUE(RenderToPng(f, at)) << name;
    if (const char* keep = std::getenv("QZ_FORM_PICTURES"))
      std::filesystem::copy_file(at, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    const std::string want = ReadWhole(refs / name);
    EXPECT_FALSE(want.empty()) << name << ": no reference picture";
    EXPECT_TRUE(ReadWhole(at) == want) << name << " differs from its reference picture";
  };
  for (const char* ui : {"936", "950", "437"}) {
    SCOPED_TRACE(ui);
    Interface(ui);
    auto* form = Shown(std::string("kxvr24_small_") + ui + ".png");
    auto* win = new TfrmRunningWinC(form);
    win->Show();
    win->Repaint();
    same(*win, std::string(ui) + "-running.png");
    win->Free();
    driver.Next()
        .Do([&](TCustomForm& f) { same(static_cast<TForm&>(f), std::string(ui) + "-portaluser.png"); })
        .Result(mrCancel);
    // The names as the portal's reply gives them to the picker: in the
    // interface's code page.
    const int cp = std::string(ui) == "437" ? 1252 : std::atoi(ui);
    auto name = [&](const char8_t* simplified, const char8_t* traditional, const char* english) {
      if (cp == 1252) return Variant(english);
      return Variant(Utf8ToCodePage(reinterpret_cast<const char*>(cp == 950 ? traditional : simplified), cp));
    };
    Variant chosen;
    PickPortalUser(form,
                   VarArrayOf({VarArrayOf({Variant("P1001"), name(u8"赵敏", u8"趙敏", "Zhao Min")}),
                               VarArrayOf({Variant("P1002"), name(u8"陈刚", u8"陳剛", "Chen Gang")})}),
                   chosen);
    form->Free();
  }
  std::filesystem::remove_all(made);
}

}  // namespace
}  // namespace qz::test
