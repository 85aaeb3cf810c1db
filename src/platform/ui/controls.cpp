#include "platform/ui/controls.h"

#include "platform/ui/aligrid.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/buttons.h"
#include "platform/ui/canvas.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/grids.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/mask.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/spin.h"
#include "platform/ui/statusbar.h"
#include "platform/ui/tabs.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/treeview.h"

namespace qz {

void InitUiControlClasses() {
  RegisterClasses({
      TBitmap::StaticClass(),       TBrush::StaticClass(),          TPen::StaticClass(),
      TCanvas::StaticClass(),       TGraphicControl::StaticClass(), TCustomControl::StaticClass(),
      TLabel::StaticClass(),        TEdit::StaticClass(),           TMemo::StaticClass(),
      TMemoStrings::StaticClass(),  TButton::StaticClass(),         TCheckBox::StaticClass(),
      TRadioButton::StaticClass(),  TGroupBox::StaticClass(),       TMaskEdit::StaticClass(),
      TComboBox::StaticClass(),     TListBox::StaticClass(),        TBitBtn::StaticClass(),
      TSpeedButton::StaticClass(),  TPanel::StaticClass(),          TRadioGroup::StaticClass(),
      TGroupButton::StaticClass(),  TSplitter::StaticClass(),       TSpinEdit::StaticClass(),
      TImageList::StaticClass(),    TListColumn::StaticClass(),     TListColumns::StaticClass(),
      TListItem::StaticClass(),     TListItems::StaticClass(),      TListView::StaticClass(),
      TTabSheet::StaticClass(),     TPageControl::StaticClass(),    TTabSet::StaticClass(),
      TTreeNode::StaticClass(),     TTreeNodes::StaticClass(),      TTreeView::StaticClass(),
      TDrawGrid::StaticClass(),     TStringGrid::StaticClass(),     TStringAlignGrid::StaticClass(),
      TMenuItem::StaticClass(),     TMainMenu::StaticClass(),       TPopupMenu::StaticClass(),
      TToolButton::StaticClass(),   TToolBar::StaticClass(),        TStatusPanel::StaticClass(),
      TStatusPanels::StaticClass(), TStatusBar::StaticClass(),      TAnimate::StaticClass(),
  });
}

TObject* IndexedItem(TObject* obj, std::string_view name, int index) {
  if (!obj || index < 0) return nullptr;
  bool items = SameText(name, "Items"), columns = SameText(name, "Columns");
  if (!items && !columns) return nullptr;
  if (auto* lv = dynamic_cast<TCustomListView*>(obj)) {
    if (columns) return index < lv->Columns()->Count() ? lv->Columns()->Items(index) : nullptr;
    return index < lv->Items()->Count() ? lv->Items()->Item(index) : nullptr;
  }
  if (auto* cols = dynamic_cast<TListColumns*>(obj))
    return index < cols->Count() ? cols->Items(index) : nullptr;
  if (auto* its = dynamic_cast<TListItems*>(obj)) return index < its->Count() ? its->Item(index) : nullptr;
  if (auto* tv = dynamic_cast<TCustomTreeView*>(obj); tv && items)
    return index < tv->Items()->Count() ? tv->Items()->Item(index) : nullptr;
  if (auto* nodes = dynamic_cast<TTreeNodes*>(obj); nodes && items)
    return index < nodes->Count() ? nodes->Item(index) : nullptr;
  if (auto* panels = dynamic_cast<TStatusPanels*>(obj); panels && items)
    return index < panels->Count() ? panels->Items(index) : nullptr;
  if (auto* menu = dynamic_cast<TMenu*>(obj); menu && items)
    return index < menu->Items()->Count() ? menu->Items()->Items(index) : nullptr;
  if (auto* mi = dynamic_cast<TMenuItem*>(obj); mi && items)
    return index < mi->Count() ? mi->Items(index) : nullptr;
  return nullptr;
}

}  // namespace qz
