/*
 * Registers the class makers of the standard controls and graphics classes, and looks up an
 * indexed item of a collection by name. IndexedItem tries the container types one by one with
 * dynamic_cast. List views serve both "Items" and "Columns"; tree views, node lists, status panels
 * and menus serve only "Items". Every branch checks the index against the collection's Count, so
 * an unknown name, an unsupported type or an out-of-range index gives nullptr.
 */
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
  // Named, not built: a record is made when a form first asks for its class.
  RegisterClassMakers({
      QZ_CLASS_MAKER(TBitmap),       QZ_CLASS_MAKER(TBrush),          QZ_CLASS_MAKER(TPen),
      QZ_CLASS_MAKER(TCanvas),       QZ_CLASS_MAKER(TGraphicControl), QZ_CLASS_MAKER(TCustomControl),
      QZ_CLASS_MAKER(TLabel),        QZ_CLASS_MAKER(TEdit),           QZ_CLASS_MAKER(TMemo),
      QZ_CLASS_MAKER(TMemoStrings),  QZ_CLASS_MAKER(TButton),         QZ_CLASS_MAKER(TCheckBox),
      QZ_CLASS_MAKER(TRadioButton),  QZ_CLASS_MAKER(TGroupBox),       QZ_CLASS_MAKER(TMaskEdit),
      QZ_CLASS_MAKER(TComboBox),     QZ_CLASS_MAKER(TListBox),        QZ_CLASS_MAKER(TBitBtn),
      QZ_CLASS_MAKER(TSpeedButton),  QZ_CLASS_MAKER(TPanel),          QZ_CLASS_MAKER(TRadioGroup),
      QZ_CLASS_MAKER(TGroupButton),  QZ_CLASS_MAKER(TSplitter),       QZ_CLASS_MAKER(TSpinEdit),
      QZ_CLASS_MAKER(TImageList),    QZ_CLASS_MAKER(TListColumn),     QZ_CLASS_MAKER(TListColumns),
      QZ_CLASS_MAKER(TListItem),     QZ_CLASS_MAKER(TListItems),      QZ_CLASS_MAKER(TListView),
      QZ_CLASS_MAKER(TTabSheet),     QZ_CLASS_MAKER(TPageControl),    QZ_CLASS_MAKER(TTabSet),
      QZ_CLASS_MAKER(TTreeNode),     QZ_CLASS_MAKER(TTreeNodes),      QZ_CLASS_MAKER(TTreeView),
      QZ_CLASS_MAKER(TDrawGrid),     QZ_CLASS_MAKER(TStringGrid),     QZ_CLASS_MAKER(TStringAlignGrid),
      QZ_CLASS_MAKER(TMenuItem),     QZ_CLASS_MAKER(TMainMenu),       QZ_CLASS_MAKER(TPopupMenu),
      QZ_CLASS_MAKER(TToolButton),   QZ_CLASS_MAKER(TToolBar),        QZ_CLASS_MAKER(TStatusPanel),
      QZ_CLASS_MAKER(TStatusPanels), QZ_CLASS_MAKER(TStatusBar),      QZ_CLASS_MAKER(TAnimate),
  });
}

TObject* IndexedItem(TObject* obj, std::string_view name, int index) {
  // A null object or a negative index ends the lookup early; the upper bound is checked per
  // collection below.
  if (!obj || index < 0) return nullptr;
  // The names are compared without regard to case, so "items" matches too; any other name ends the
  // lookup here.
  bool items = SameText(name, "Items"), columns = SameText(name, "Columns");
  if (!items && !columns) return nullptr;
  // List views come first because they answer both names: "Columns" gives a column, anything else
  // an item.
  if (auto* lv = dynamic_cast<TCustomListView*>(obj)) {
    if (columns) return index < lv->Columns()->Count() ? lv->Columns()->Items(index) : nullptr;
    return index < lv->Items()->Count() ? lv->Items()->Item(index) : nullptr;
  }
  // A bare column or item collection answers either accepted name, since the name was only checked
  // to be one of the two.
  if (auto* cols = dynamic_cast<TListColumns*>(obj))
    return index < cols->Count() ? cols->Items(index) : nullptr;
  if (auto* its = dynamic_cast<TListItems*>(obj)) return index < its->Count() ? its->Item(index) : nullptr;
  // These branches require "Items"; asked for "Columns", they fall through to the final nullptr.
  if (auto* tv = dynamic_cast<TCustomTreeView*>(obj); tv && items)
    return index < tv->Items()->Count() ? tv->Items()->Item(index) : nullptr;
  if (auto* nodes = dynamic_cast<TTreeNodes*>(obj); nodes && items)
    return index < nodes->Count() ? nodes->Item(index) : nullptr;
  if (auto* panels = dynamic_cast<TStatusPanels*>(obj); panels && items)
    return index < panels->Count() ? panels->Items(index) : nullptr;
  // A menu's items are the children of the item its Items() returns; a menu item indexes its own
  // children.
  if (auto* menu = dynamic_cast<TMenu*>(obj); menu && items)
    return index < menu->Items()->Count() ? menu->Items()->Items(index) : nullptr;
  if (auto* mi = dynamic_cast<TMenuItem*>(obj); mi && items)
    return index < mi->Count() ? mi->Items(index) : nullptr;
  return nullptr;
}

}  // namespace qz
