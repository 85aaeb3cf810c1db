// Rendering forms to pictures: the frame and caption bar of the classic
// look, every visible control, and a sample form with one of each control
// written as a PNG file to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/buttons.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/core_fixture.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/render.h"
#include "platform/ui/spin.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tabs.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/treeview.h"

namespace qz {
namespace {

// Test fixture over the core fixture; Add creates a control of any type with the given owner, then
// sets its parent and its bounds. Owner and parent can differ, as with the list view placed on a
// page of the page control.
class RenderTest : public test::CoreTest {
 protected:
  template <class C>
  C* Add(TComponent* owner, TWinControl* parent, int l, int t, int w, int h) {
    C* c = new C(owner);
    // Bounds are taken in the parent's coordinates: the clipping test finds a panel at 30,30
    // inside a panel at 10,10 drawn from 40,40 of the form.
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }
};

// Counts the pixels of a colour inside a rectangle of the client area.
int CountColour(const TBitmap& bmp, const TForm& form, TRect r, TColor colour) {
  // The rectangle is in client coordinates, but the bitmap holds the whole window. So x moves
  // right by the border, and y moves down by the border plus the caption bar. With a border of 4
  // and a caption of 18, say, the client point 8,0 is read at 12,22.
  const int dx = form.BorderWidth(), dy = form.BorderWidth() + form.CaptionHeight();
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += bmp.GetPixel(dx + x, dy + y) == colour;
  return n;
}

TEST_F(RenderTest, AMessageBoxShowsItsTextIconAndButtons) {
  // Each dialog type is paired with the colour its icon is expected to be drawn in; information
  // and confirmation both expect blue.
  struct Case {
    TMsgDlgType type;
    TColor icon;
  } cases[] = {{mtWarning, clYellow}, {mtError, clRed}, {mtInformation, clBlue}, {mtConfirmation, clBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MsgDlgTypeCaption(c.type));
    TMessageForm* box = CreateMessageDialog("日期不正确! 请输入正确的日期。", c.type, mbOKCancel);
    TBitmap bmp;
    ASSERT_TRUE(RenderToBitmap(*box, bmp));
    // The picture is only saved, for looking at, when QZ_BUILD_DIR is set; the test never reads it
    // back.
    if (const char* dir = std::getenv("QZ_BUILD_DIR"))
      bmp.SaveToPng(std::string(dir) + "/msgbox_" + MsgDlgTypeCaption(c.type) + ".png");
    TMsgDlgText* text = box->MessageLabel();
    // The text fits its label on one line and is drawn there.
    EXPECT_GT(CountColour(bmp, *box, text->BoundsRect(), clBlack), 60);
    // More than 60 black pixels inside the label show that the text was drawn, and a right edge
    // within the client width shows that it fits on one line.
    EXPECT_LE(text->Left() + text->Width(), box->ClientWidth());
    // The icon area is taken as a 32 by 32 square from x 8, level with the label's top, and needs
    // over 100 pixels of the type's colour.
    EXPECT_GT(CountColour(bmp, *box, TRect{8, text->Top(), 40, text->Top() + 32}, c.icon), 100) << "the icon";
    for (TMsgDlgButton* b : box->Buttons()) {
      TRect r = b->BoundsRect();
      // Shrinking the button by 4 on each side leaves its frame out, so the black counted there is
      // the caption.
      EXPECT_GT(CountColour(bmp, *box, TRect{r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4}, clBlack), 20)
          << "the caption of " << b->Name();
      // The top three rows of a raised button carry its white highlight edge.
      EXPECT_GT(CountColour(bmp, *box, TRect{r.Left, r.Top, r.Right, r.Top + 3}, clWhite), 40)
          << "the raised edge of " << b->Name();
    }
    box->Free();
  }
}

TEST_F(RenderTest, FrameCaptionAndClientAreaInTheClassicLook) {
  TForm* form = new TForm(nullptr);
  form->SetBounds(0, 0, 200, 120);
  form->SetColor(clBtnFace);
  form->SetCaption("Form");
  // The hidden red panel covers client 10..60 on both axes, so the pixel at client 30,30 checked
  // below would be red if hidden controls were painted.
  auto* hidden = Add<TPanel>(form, form, 10, 10, 50, 50);
  hidden->SetColor(clRed);
  hidden->SetVisible(false);
  auto* edit = Add<TEdit>(form, form, 100, 10, 80, 21);
  TBitmap bmp;
  ASSERT_TRUE(RenderToBitmap(*form, bmp));
  EXPECT_EQ(bmp.Width(), 200);
  EXPECT_EQ(bmp.Height(), 120);
  int b = form->BorderWidth(), cap = form->CaptionHeight();
  // The point b,b+4 lies just under the top border and inside the caption bar.
  EXPECT_EQ(bmp.GetPixel(b, b + 4), 0x800000);  // caption bar starts in the active caption colour
  EXPECT_EQ(bmp.GetPixel(b + 30, b + cap + 30),
            0xC0C0C0);  // client area: button face, the hidden panel left out
  // A point 10 right and 4 down from the edit's corner is inside its white field, while the corner
  // itself falls on the dark sunken edge.
  EXPECT_EQ(bmp.GetPixel(b + edit->Left() + 10, b + cap + edit->Top() + 4), 0xFFFFFF);  // inside the edit
  EXPECT_EQ(bmp.GetPixel(b + edit->Left(), b + cap + edit->Top()), 0x808080);           // its sunken edge
}

TEST_F(RenderTest, CaptionBarReadsItsTextInTheSystemCodePageWhateverTheFormFont) {
  // A Big5 interface on a GB system: the form's font turns Big5, the
  // caption stays GB and must not turn into Big5 garbage.
  auto captionBar = [](int charset) {
    // Each call builds a fresh form with the same caption, changing only the font's charset. It
    // returns the caption bar's rows over the first 120 columns and deletes the form.
    TForm* form = new TForm(nullptr);
    form->SetBounds(0, 0, 200, 60);
    form->SetCaption("养护药品报表");
    form->Font()->SetCharset(charset);
    TBitmap bmp;
    EXPECT_TRUE(RenderToBitmap(*form, bmp));
    std::vector<TColor> px;
    for (int y = form->BorderWidth(); y < form->BorderWidth() + form->CaptionHeight(); ++y)
      for (int x = 0; x < 120; ++x) px.push_back(bmp.GetPixel(x, y));
    delete form;
    return px;
  };
  // Identical pixels under the two charset values show that the caption text is decoded without
  // regard to the form font's charset.
  EXPECT_EQ(captionBar(136), captionBar(134));
}

TEST_F(RenderTest, ChildrenPaintInsideTheirParentsAndClip) {
  TForm* form = new TForm(nullptr);
  // With no border or caption, bitmap pixels equal client coordinates, so the offsets below simply
  // add up.
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 100, 100);
  auto* outer = Add<TPanel>(form, form, 10, 10, 40, 40);
  outer->SetBevelOuter(bvNone);
  auto* inner = Add<TPanel>(form, outer, 30, 30, 40, 40);  // sticks out of its parent
  inner->SetBevelOuter(bvNone);
  inner->SetColor(clRed);
  TBitmap bmp;
  ASSERT_TRUE(RenderToBitmap(*form, bmp));
  EXPECT_EQ(bmp.GetPixel(45, 45), clRed);     // 10 + 30 + 5
  // 55,55 is inside the inner panel's own rectangle (40..80), but past the outer panel's edge at
  // 50, so the form's background shows there.
  EXPECT_EQ(bmp.GetPixel(55, 55), 0xC0C0C0);  // clipped by the outer panel
}

// A label too narrow for its caption, or a sized one that runs past its
// parent's edge, shows whole characters only: the picture is the one of
// the characters that fit, with no half glyph after them.
TEST_F(RenderTest, ALabelNeverCutsACharacterInHalf) {
  const std::string name = "重点品种养护检验单";  // nine double-byte characters
  // widthOf(n) puts the first n characters, counted as two bytes each, into an auto-sized label
  // and returns that label's width.
  auto widthOf = [&](size_t chars) {
    TForm form(nullptr);
    auto* l = Add<TLabel>(&form, &form, 0, 0, 0, 0);
    l->SetCaption(name.substr(0, chars * 2));
    return l->Width();
  };
  // The midpoint of the four- and five-character widths: 48 and 60 would give 54. The asserts make
  // sure that the fifth character then only partly fits.
  const int cut = (widthOf(4) + widthOf(5)) / 2;  // in the middle of the fifth
  ASSERT_GT(cut, widthOf(4));
  ASSERT_LT(cut, widthOf(5));
  // The picture of a label in a panel `cut` pixels wide.
  auto picture = [&](const std::string& caption, bool autoSize) {
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 200, 30);
    // Without auto-size the label itself is cut wide, inside a 200-wide panel; with auto-size the
    // label grows to its full caption, but its panel is only cut wide, so it runs past its
    // parent's edge.
    auto* panel = Add<TPanel>(&form, &form, 0, 0, autoSize ? cut : 200, 30);
    panel->SetBevelOuter(bvNone);
    auto* l = Add<TLabel>(&form, panel, 0, 5, autoSize ? 0 : cut, 13);
    l->SetAutoSize(autoSize);
    l->SetCaption(caption);
    TBitmap bmp;
    EXPECT_TRUE(RenderToBitmap(form, bmp));
    return bmp.Pixels();
  };
  // The reference is a cut-wide label holding only the first four characters (eight bytes), which
  // fit whole. Both layouts of the full name must match it pixel for pixel.
  const auto whole = picture(name.substr(0, 8), false);
  for (bool autoSize : {false, true}) EXPECT_EQ(picture(name, autoSize), whole) << "auto-size " << autoSize;
}

TEST_F(RenderTest, SampleFormWithOneOfEachControl) {
  // The code page is set before any form or caption is made.
  SetProcessCodePage(936);
  TForm* form = new TForm(nullptr);
  form->SetName("frmSample");
  form->SetCaption("样例窗体 Sample form");
  form->SetBounds(0, 0, 640, 520);
  form->SetColor(clBtnFace);
  form->Font()->SetName("宋体");
  form->Font()->SetHeight(-12);

  // The strip's left half holds a navy square and its right half a green circle, on fuchsia;
  // indexes 0 and 1 of the list are used by the tool buttons, the list items and the menu.
  auto* images = new TImageList(form);
  TBitmap strip(32, 16);
  strip.Canvas().Brush().SetColor(clFuchsia);
  strip.Canvas().FillRect(Rect(0, 0, 32, 16));
  strip.Canvas().Brush().SetColor(clNavy);
  strip.Canvas().FillRect(Rect(3, 3, 13, 13));
  strip.Canvas().Brush().SetColor(clGreen);
  strip.Canvas().Ellipse(18, 2, 30, 14);
  images->Add(strip);

  auto* tb = Add<TToolBar>(form, form, 0, 0, 640, 28);
  tb->SetImages(images);
  // Tool buttons are owned by the form but parented to the toolbar. The second one is drop-down
  // style, so its arrow part is drawn too.
  auto* tb1 = new TToolButton(form);
  tb1->SetImageIndex(0);
  tb1->SetParent(tb);
  auto* tb2 = new TToolButton(form);
  tb2->SetImageIndex(1);
  tb2->SetStyle(tbsDropDown);
  tb2->SetParent(tb);

  auto* lbl = Add<TLabel>(form, form, 10, 40, 0, 0);
  lbl->SetCaption("品号(&N):");
  auto* edit = Add<TEdit>(form, form, 80, 36, 120, 21);
  edit->SetText("A001");
  // Ties the label's accelerator to the edit.
  lbl->SetFocusControl(edit);
  auto* mask = Add<TMaskEdit>(form, form, 210, 36, 90, 21);
  mask->SetEditMask("9999/99/99;1; ");
  mask->SetText("20031215");
  auto* spin = Add<TSpinEdit>(form, form, 310, 36, 60, 22);
  spin->SetValue(7);
  auto* combo = Add<TComboBox>(form, form, 380, 36, 120, 21);
  // Comma text gives three items; index 1 shows the second.
  combo->Items()->SetCommaText("日报,周报,月报");
  combo->SetItemIndex(1);

  auto* grp = Add<TGroupBox>(form, form, 10, 66, 190, 110);
  grp->SetCaption("选项");
  auto* chk = Add<TCheckBox>(form, grp, 10, 20, 120, 17);
  chk->SetCaption("直接打印");
  chk->SetChecked(true);
  auto* rb1 = Add<TRadioButton>(form, grp, 10, 42, 120, 17);
  rb1->SetCaption("立即执行");
  rb1->SetChecked(true);
  auto* rb2 = Add<TRadioButton>(form, grp, 10, 62, 120, 17);
  rb2->SetCaption("排队执行");
  auto* dis = Add<TCheckBox>(form, grp, 10, 84, 120, 17);
  dis->SetCaption("Disabled");
  dis->SetEnabled(false);

  auto* rg = Add<TRadioGroup>(form, form, 210, 66, 160, 110);
  rg->SetCaption("周期");
  rg->Items()->SetCommaText("每天,每周,每月,每年,每时");
  // Five items in two columns lay out as three rows; index 2 checks the third item.
  rg->SetColumns(2);
  rg->SetItemIndex(2);

  auto* memo = Add<TMemo>(form, form, 380, 66, 120, 60);
  memo->Lines()->Add("第一行");
  memo->Lines()->Add("second line");
  auto* lst = Add<TListBox>(form, form, 380, 130, 120, 46);
  lst->Items()->SetCommaText("甲,乙,丙");
  lst->SetItemIndex(1);

  auto* pnl = Add<TPanel>(form, form, 510, 36, 120, 60);
  pnl->SetCaption("面板");
  pnl->SetBevelInner(bvLowered);
  auto* btnOk = Add<TButton>(form, form, 510, 104, 75, 25);
  btnOk->SetCaption("确定(&O)");
  btnOk->SetDefault(true);
  TBitmap glyph(16, 16);
  glyph.Canvas().Brush().SetColor(clOlive);
  glyph.Canvas().FillRect(Rect(0, 0, 16, 16));
  glyph.Canvas().Brush().SetColor(clGreen);
  glyph.Canvas().FillRect(Rect(3, 7, 13, 10));
  auto* bit = Add<TBitBtn>(form, form, 510, 134, 100, 25);
  bit->SetCaption("查询");
  bit->SetGlyph(&glyph);
  auto* spd = Add<TSpeedButton>(form, form, 590, 104, 23, 23);
  spd->SetGlyph(&glyph);
  // A speed button with a group index and Down set stays drawn pressed.
  spd->SetGroupIndex(1);
  spd->SetDown(true);

  auto* pc = Add<TPageControl>(form, form, 10, 184, 300, 150);
  for (const char* cap : {"条件", "选项", "输出"}) {
    auto* sheet = new TTabSheet(form);
    sheet->SetCaption(cap);
    // Each sheet joins the control through SetPageControl; the list view then goes onto Pages(0),
    // the first sheet.
    sheet->SetPageControl(pc);
  }
  auto* lv = Add<TListView>(form, pc->Pages(0), 4, 4, 280, 100);
  lv->SetViewStyle(vsReport);
  lv->SetRowSelect(true);
  lv->SetSmallImages(images);
  lv->Columns()->Add()->SetCaption("品号");
  lv->Columns()->Add()->SetCaption("名称");
  lv->Columns()->Items(1)->SetWidth(120);
  for (const char* code : {"A001", "A002", "B010"}) {
    TListItem* it = lv->Items()->Add();
    it->SetCaption(code);
    it->SubItems()->Add("药品");
    it->SetImageIndex(0);
  }
  lv->Items()->Item(1)->SetSelected(true);
  // With HideSelection off, the selected second row is drawn highlighted although the view has no
  // focus.
  lv->SetHideSelection(false);

  auto* tv = Add<TTreeView>(form, form, 320, 184, 150, 150);
  TTreeNode* root = tv->Items()->Add(nullptr, "报表");
  tv->Items()->AddChild(root, "养护药品");
  tv->Items()->AddChild(root, "库存");
  // Add with root makes a sibling of root, unlike AddChild, so the tree has two top-level nodes.
  tv->Items()->Add(root, "设置");
  root->Expand();
  tv->SetSelected(root->GetFirstChild());
  tv->SetHideSelection(false);

  auto* grid = Add<TStringGrid>(form, form, 480, 184, 150, 100);
  grid->SetColCount(3);
  grid->SetRowCount(4);
  grid->SetDefaultColWidth(45);
  grid->SetDefaultRowHeight(20);
  // SetCells takes the column first: row 0 gets headers in columns 1 and 2, and row 1 gets one
  // cell.
  grid->SetCells(1, 0, "用户");
  grid->SetCells(2, 0, "通知");
  grid->SetCells(1, 1, "张三");
  auto* tabs = Add<TTabSet>(form, form, 480, 290, 150, 21);
  tabs->Tabs()->SetCommaText("表一,表二");
  tabs->SetTabIndex(0);
  auto* anim = Add<TAnimate>(form, form, 480, 314, 150, 40);
  anim->SetCommonAVI(aviCopyFiles);
  auto* split = new TSplitter(form);  // aligned left by default: placed freely here
  split->SetAlign(alNone);
  split->SetParent(form);
  split->SetBounds(10, 340, 300, 4);
  split->SetBeveled(true);
  auto* sb = Add<TStatusBar>(form, form, 0, 470, 640, 19);
  sb->Panels()->Add()->SetText("就绪");
  sb->Panels()->Items(0)->SetWidth(200);
  sb->Panels()->Add()->SetText("KXVR24");

  auto* menu = new TPopupMenu(form);
  menu->SetImages(images);
  // The "-" caption makes the middle item a separator; afterwards the first item gets image 1 and
  // the third is checked.
  for (const char* cap : {"打开(&O)", "-", "关闭"}) {
    auto* mi = new TMenuItem(form);
    mi->SetCaption(cap);
    menu->Items()->Add(mi);
  }
  menu->Items()->Items(0)->SetImageIndex(1);
  menu->Items()->Items(2)->SetChecked(true);

  TBitmap bmp;
  ASSERT_TRUE(RenderToBitmap(*form, bmp));
  // The open menu drawn over the form, where a pop-up would be.
  bmp.Canvas().Save();
  bmp.Canvas().Translate(200, 380);
  PaintMenu(bmp.Canvas(), *menu, *menu->Items(), 0);
  bmp.Canvas().Restore();

  const char* dir = std::getenv("QZ_BUILD_DIR");
  // Without QZ_BUILD_DIR the file goes to the system temp folder and is removed at the end.
  std::filesystem::path out =
      std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
      "ui_sample_form.png";
  ASSERT_TRUE(bmp.SaveToPng(out.string()));
  TBitmap back;
  ASSERT_TRUE(back.LoadFromFile(out.string()));
  EXPECT_EQ(back.Width(), 640);
  // Reading the file back checks width and one pixel of plain form face just above the status bar,
  // which starts at y 470.
  EXPECT_EQ(back.GetPixel(320, 460), 0xC0C0C0);
  if (!dir) std::filesystem::remove(out);
}

}  // namespace
}  // namespace qz
