/*
 * Implements a node tree and the control that shows it. TTreeNodes owns every node through a
 * hidden root whose children are the top-level nodes. Each node owns its children through unique
 * pointers and keeps raw links to its parent and to the TTreeNodes, whose owner_ is the view.
 * Nodes reach the view through that chain to raise OnExpanding and OnCollapsing, check selection
 * and repaint, and deletion reports each removed node through NodeDeleting. Rows are never cached:
 * VisibleNodes rebuilds the list on each call, and scrolling, hit testing, keys and painting all
 * index into it.
 */
#include "platform/ui/treeview.h"

#include <algorithm>

#include "platform/ui/scrollbar.h"

namespace qz {

namespace {
void RegNode(TClassInfo& ci) {
  TClassBuilder<TTreeNode>(ci)
      .Str("Text", &TTreeNode::Text, &TTreeNode::SetText)
      .Int("ImageIndex", &TTreeNode::ImageIndex, &TTreeNode::SetImageIndex, "TImageIndex")
      .Int("SelectedIndex", &TTreeNode::SelectedIndex, &TTreeNode::SetSelectedIndex)
      .Bool("Expanded", &TTreeNode::Expanded, &TTreeNode::SetExpanded);
}
// TTreeNodes publishes no properties of its own.
void RegNodes(TClassInfo&) {}
void RegTree(TClassInfo& ci) {
  TClassBuilder<TCustomTreeView>(ci)
      .Obj("Items", &TCustomTreeView::Items, &TCustomTreeView::SetItems, "TTreeNodes")
      .Bool("ReadOnly", &TCustomTreeView::ReadOnly, &TCustomTreeView::SetReadOnly)
      .Bool("HideSelection", &TCustomTreeView::HideSelection, &TCustomTreeView::SetHideSelection)
      .Bool("ShowLines", &TCustomTreeView::ShowLines, &TCustomTreeView::SetShowLines)
      .Bool("ShowRoot", &TCustomTreeView::ShowRoot, &TCustomTreeView::SetShowRoot)
      .Bool("ShowButtons", &TCustomTreeView::ShowButtons, &TCustomTreeView::SetShowButtons)
      .Int("Indent", &TCustomTreeView::Indent, &TCustomTreeView::SetIndent)
      .Obj("Images", &TCustomTreeView::Images, &TCustomTreeView::SetImages, "TCustomImageList")
      .Event("OnChange", &TCustomTreeView::OnChange, "TTVChangedEvent")
      .Event("OnChanging", &TCustomTreeView::OnChanging, "TTVChangingEvent")
      .Event("OnExpanding", &TCustomTreeView::OnExpanding, "TTVExpandingEvent")
      .Event("OnCollapsing", &TCustomTreeView::OnCollapsing, "TTVCollapsingEvent")
      .Event("OnDeletion", &TCustomTreeView::OnDeletion, "TTVExpandedEvent")
      .Event("OnEdited", &TCustomTreeView::OnEdited, "TTVEditedEvent");
}
void RegTreeFinal(TClassInfo& ci) {
  TClassBuilder<TTreeView>(ci).Factory();
}
// Depth-first pre-order. With onlyExpanded, a collapsed node is listed but its children are
// skipped: A (expanded, with A1 and A2) and B (collapsed, with B1) give A, A1, A2, B.
void Collect(const TTreeNode* n, std::vector<TTreeNode*>& out, bool onlyExpanded) {
  for (int i = 0; i < n->Count(); ++i) {
    out.push_back(n->Item(i));
    if (!onlyExpanded || n->Item(i)->Expanded()) Collect(n->Item(i), out, onlyExpanded);
  }
}
}  // namespace

QZ_IMPLEMENT_CLASS(TTreeNode, TPersistent, RegNode)
QZ_IMPLEMENT_CLASS(TTreeNodes, TPersistent, RegNodes)
QZ_IMPLEMENT_CLASS(TCustomTreeView, TWinControl, RegTree)
QZ_IMPLEMENT_CLASS(TTreeView, TCustomTreeView, RegTreeFinal)

// ---- TTreeNode -------------------------------------------------------------

TTreeNode::TTreeNode(TTreeNodes* owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}
TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const std::string& t) {
  text_ = t;
  // owner_->owner_ is the view; nodes whose collection has no view just store the text.
  if (owner_ && owner_->owner_) owner_->owner_->Invalidate();
}

void TTreeNode::SetExpanded(bool v) {
  if (v == expanded_) return;
  TCustomTreeView* tv = owner_ ? owner_->owner_ : nullptr;
  bool allow = true;
  // The direction picks the event, and either handler can clear allow to keep the node as it is.
  if (tv) (v ? tv->OnExpanding : tv->OnCollapsing)(tv, this, allow);
  if (!allow) return;
  expanded_ = v;
  if (tv) tv->Invalidate();
}

// Each node's SetExpanded is asked separately, so children are still expanded when a handler
// refused the parent.
void TTreeNode::Expand(bool recurse) {
  SetExpanded(true);
  if (recurse)
    for (auto& c : children_) c->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
  SetExpanded(false);
  if (recurse)
    for (auto& c : children_) c->Collapse(true);
}

bool TTreeNode::Selected() const {
  TCustomTreeView* tv = owner_ ? owner_->owner_ : nullptr;
  return tv && tv->Selected() == this;
}

void TTreeNode::SetSelected(bool v) {
  TCustomTreeView* tv = owner_ ? owner_->owner_ : nullptr;
  if (!tv) return;
  if (v)
    tv->SetSelected(this);
  else if (Selected())
    tv->SetSelected(nullptr);
}

// Linear search among the parent's children; -1 only for the hidden root, which has no parent.
int TTreeNode::Index() const {
  if (!parent_) return -1;
  for (int i = 0; i < parent_->Count(); ++i)
    if (parent_->children_[size_t(i)].get() == this) return i;
  return -1;
}

// Position in the full pre-order list, collapsed branches included; each call rebuilds that list.
int TTreeNode::AbsoluteIndex() const {
  if (!owner_) return -1;
  std::vector<TTreeNode*> flat = owner_->Flat();
  auto it = std::find(flat.begin(), flat.end(), this);
  return it == flat.end() ? -1 : int(it - flat.begin());
}

int TTreeNode::Level() const {
  int level = 0;
  // The hidden root is not counted: a top-level node is level 0 and its child is level 1.
  for (TTreeNode* p = parent_; p && p->parent_; p = p->parent_) ++level;
  return level;
}

TTreeNode* TTreeNode::GetNextSibling() const {
  int i = Index();
  // The root's Index is -1, so it has no siblings.
  return i >= 0 && i + 1 < parent_->Count() ? parent_->Item(i + 1) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  int i = Index();
  return i > 0 ? parent_->Item(i - 1) : nullptr;
}

void TTreeNode::Delete() {
  // The node is destroyed by this call, so the caller must not use it afterwards.
  if (owner_) owner_->Delete(this);
}

void TTreeNode::DeleteChildren() {
  while (!children_.empty()) owner_->Delete(children_.back().get());
}

// ---- TTreeNodes ------------------------------------------------------------

TTreeNodes::TTreeNodes(TCustomTreeView* owner) : owner_(owner), root_(this, nullptr) {}
TTreeNodes::~TTreeNodes() = default;

TTreeNode* TTreeNodes::InsertAt(TTreeNode* parent, int index, const std::string& text) {
  // A null parent means the top level.
  if (!parent) parent = &root_;
  // Out-of-range positions clamp: index 10 with 3 children appends at 3, and a negative index
  // inserts first.
  index = std::clamp(index, 0, parent->Count());
  parent->children_.insert(parent->children_.begin() + index, std::make_unique<TTreeNode>(this, parent));
  TTreeNode* node = parent->children_[size_t(index)].get();
  node->text_ = text;
  if (owner_) owner_->Invalidate();
  return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text) {
  // Appends after the sibling's last peer; a null sibling means the top level.
  TTreeNode* parent = sibling ? sibling->parent_ : &root_;
  return InsertAt(parent, parent->Count(), text);
}
TTreeNode* TTreeNodes::AddFirst(TTreeNode* sibling, const std::string& text) {
  return InsertAt(sibling ? sibling->parent_ : &root_, 0, text);
}
TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
  TTreeNode* p = parent ? parent : &root_;
  return InsertAt(p, p->Count(), text);
}
TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const std::string& text) {
  // A null parent is mapped to the root by InsertAt.
  return InsertAt(parent, 0, text);
}
TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::string& text) {
  if (!sibling) return Add(nullptr, text);
  // The new node takes the sibling's index, pushing the sibling one place later.
  return InsertAt(sibling->parent_, sibling->Index(), text);
}

void TTreeNodes::Delete(TTreeNode* node) {
  // Null, the hidden root and nodes of another collection are ignored.
  if (!node || node == &root_ || node->owner_ != this) return;
  // Children first, deepest last-to-first, each announced before it goes.
  while (!node->children_.empty()) Delete(node->children_.back().get());
  TTreeNode* parent = node->parent_;
  auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                         [&](const std::unique_ptr<TTreeNode>& p) { return p.get() == node; });
  if (it == parent->children_.end()) return;
  // The node is unlinked before the view is told, so during OnDeletion it no longer appears in any
  // row list; gone keeps it alive until this function returns.
  std::unique_ptr<TTreeNode> gone = std::move(*it);
  parent->children_.erase(it);
  // The view drops its selection if it pointed at this node, then raises OnDeletion.
  if (owner_) owner_->NodeDeleting(gone.get());
}

void TTreeNodes::Clear() {
  while (!root_.children_.empty()) Delete(root_.children_.back().get());
}

std::vector<TTreeNode*> TTreeNodes::Flat() const {
  std::vector<TTreeNode*> out;
  Collect(&root_, out, false);
  return out;
}

// Count and Item rebuild the flat list on every call, so a loop over Item(i) costs quadratic time.
int TTreeNodes::Count() const {
  return int(Flat().size());
}

TTreeNode* TTreeNodes::Item(int index) const {
  std::vector<TTreeNode*> flat = Flat();
  if (index < 0 || index >= int(flat.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return flat[size_t(index)];
}

void TTreeNodes::EndUpdate() {
  // Repaints only when the count drops to zero; extra calls at zero do nothing.
  if (updateCount_ > 0 && --updateCount_ == 0 && owner_) owner_->Invalidate();
}

void TTreeNodes::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TTreeNodes*>(source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  // Self-assignment would clear the source before copying, so it returns early.
  if (src == this) return;
  Clear();
  // AddChild with a null target puts nodes at the top level. The other fields are set directly, so
  // copying Expanded raises no OnExpanding or OnCollapsing.
  std::function<void(const TTreeNode*, TTreeNode*)> copy = [&](const TTreeNode* from, TTreeNode* to) {
    for (int i = 0; i < from->Count(); ++i) {
      const TTreeNode* s = from->Item(i);
      TTreeNode* n = AddChild(to, s->Text());
      n->imageIndex_ = s->imageIndex_;
      n->selectedIndex_ = s->selectedIndex_;
      n->data_ = s->data_;
      n->expanded_ = s->expanded_;
      copy(s, n);
    }
  };
  copy(&src->root_, nullptr);
}

// ---- TCustomTreeView -------------------------------------------------------

TCustomTreeView::TCustomTreeView(TComponent* owner) : TWinControl(owner), items_(new TTreeNodes(this)) {
  SetBounds(0, 0, 121, 97);
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomTreeView::~TCustomTreeView() = default;

// Handlers are dropped before the base teardown, so no deletion or selection events reach user
// code once destruction begins.
void TCustomTreeView::BeforeDestruction() {
  OnDeletion.Clear();
  OnChange.Clear();
  OnChanging.Clear();
  TWinControl::BeforeDestruction();
}

void TCustomTreeView::NodeDeleting(TTreeNode* node) {
  if (selected_.Get() == node) selected_ = nullptr;
  OnDeletion(this, node);
  Invalidate();
}

void TCustomTreeView::SetSelected(TTreeNode* node) {
  if (node == selected_.Get()) return;
  bool allow = true;
  // OnChanging may delete the proposed node; the weak reference detects this, and the selection is
  // then left unchanged. A null node clears the selection.
  TWeakRef<TTreeNode> target(node);
  OnChanging(this, node, allow);
  if (!allow || (node && !target)) return;
  selected_ = node;
  // The path to a selected node opens.
  for (TTreeNode* p = node ? node->Parent() : nullptr; p && p->Parent(); p = p->Parent()) p->expanded_ = true;
  OnChange(this, node);
  if (target) MakeVisible(target.Get());
  Invalidate();
}

int TCustomTreeView::VisibleRowCount() const {
  // Rows fit into the height less the 4 px border, at least one: Height 97 with RowHeight 16 gives
  // 93 / 16 = 5.
  return std::max(1, (Height() - 4) / std::max(1, RowHeight()));
}

int TCustomTreeView::TopIndex() const {
  // The stored top row is clamped on every read, because expanding or collapsing changes the row
  // count.
  return ClampTopRow(topIndex_, VisibleRowCount(), int(VisibleNodes().size()));
}

void TCustomTreeView::SetTopIndex(int index) {
  int top = ClampTopRow(index, VisibleRowCount(), int(VisibleNodes().size()));
  if (top == topIndex_) return;
  topIndex_ = top;
  Invalidate();
}

bool TCustomTreeView::HasVScrollBar() const {
  return int(VisibleNodes().size()) > VisibleRowCount();
}

TRect TCustomTreeView::VScrollBar() const {
  if (!HasVScrollBar()) return TRect{0, 0, 0, 0};
  // The scroll bar sits inside the 2 px border.
  return VScrollBarRect(TRect{2, 2, Width() - 2, Height() - 2});
}

void TCustomTreeView::MakeVisible(TTreeNode* node) {
  if (!node) return;
  for (TTreeNode* p = node->Parent(); p && p->Parent(); p = p->Parent()) p->expanded_ = true;
  std::vector<TTreeNode*> rows = VisibleNodes();
  auto it = std::find(rows.begin(), rows.end(), node);
  if (it == rows.end()) return;
  // TopRowShowing supplies a top row that puts the node's row in view.
  SetTopIndex(TopRowShowing(int(it - rows.begin()), TopIndex(), VisibleRowCount(), int(rows.size())));
}

bool TCustomTreeView::MouseWheel(TShiftState shift, int delta, int x, int y) {
  int top = TopRowAfterWheel(delta, TopIndex(), VisibleRowCount(), int(VisibleNodes().size()));
  // When the wheel cannot scroll any further, the event goes to the base class.
  if (top == TopIndex()) return TWinControl::MouseWheel(shift, delta, x, y);
  SetTopIndex(top);
  return true;
}

void TCustomTreeView::FullExpand() {
  // Sets the flag on every node directly, so no expand or collapse events are raised.
  for (TTreeNode* n : items_->Flat()) n->expanded_ = true;
  Invalidate();
}

void TCustomTreeView::FullCollapse() {
  for (TTreeNode* n : items_->Flat()) n->expanded_ = false;
  Invalidate();
}

std::vector<TTreeNode*> TCustomTreeView::VisibleNodes() const {
  std::vector<TTreeNode*> out;
  Collect(&items_->root_, out, true);
  return out;
}

int TCustomTreeView::RowHeight() const {
  // Text height plus 3, raised to the image height plus 1 when an image list is set.
  int h = FontTextHeight(*Font()) + 3;
  if (TCustomImageList* il = images_.Get()) h = std::max(h, il->Height() + 1);
  return h;
}

TTreeNode* TCustomTreeView::GetNodeAt(int x, int y) const {
  if (y < 2 || y >= Height() - 2) return nullptr;
  if (HasVScrollBar() && x >= VScrollBar().Left) return nullptr;
  std::vector<TTreeNode*> rows = VisibleNodes();
  // Top row 3, RowHeight 16 and y = 40 give 3 + 38 / 16 = row 5.
  int i = TopIndex() + (y - 2) / RowHeight();
  return i < int(rows.size()) ? rows[size_t(i)] : nullptr;
}

void TCustomTreeView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TWeakRef<TControl> self(this);
  if (button == mbLeft) {
    // Taking focus can run handlers that destroy the control, so the weak reference is checked
    // right after.
    TryFocus(this);
    if (!self) return;
    TRect bar = VScrollBar();
    if (HasVScrollBar() && x >= bar.Left && x < bar.Right && y >= bar.Top && y < bar.Bottom) {
      SetTopIndex(VScrollBarPress(bar, TopIndex(), VisibleRowCount(), int(VisibleNodes().size()), y));
    } else if (TTreeNode* node = GetNodeAt(x, y)) {
      int level = node->Level() + (showRoot_ ? 1 : 0);
      // The button zone is the indent-wide column just left of the row's content. With Indent 19
      // and a top-level node under ShowRoot (level 1), it spans x 2..20. Without ShowRoot,
      // top-level nodes have no such zone.
      int buttonRight = 2 + level * indent_;
      if (node->HasChildren() && x < buttonRight && x >= buttonRight - indent_)
        node->SetExpanded(!node->Expanded());
      else
        SetSelected(node);
    }
  }
  if (self) TWinControl::MouseDown(button, shift, x, y);
}

void TCustomTreeView::DblClick() {
  if (TTreeNode* n = Selected()) n->SetExpanded(!n->Expanded());
  TWinControl::DblClick();
}

bool TCustomTreeView::WantsKey(uint16_t key, TShiftState shift) const {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT ||
         ((key == VK_PRIOR || key == VK_NEXT) && !(shift & ssCtrl));
}

void TCustomTreeView::DefaultKeyDown(uint16_t key, TShiftState shift) {
  std::vector<TTreeNode*> rows = VisibleNodes();
  if (rows.empty()) return;
  TTreeNode* cur = Selected();
  auto it = std::find(rows.begin(), rows.end(), cur);
  // With no selection, i is -1: Down and Up both select the first row.
  int i = it == rows.end() ? -1 : int(it - rows.begin());
  switch (key) {
    case VK_DOWN:
      SetSelected(rows[size_t(std::min(i + 1, int(rows.size()) - 1))]);
      break;
    case VK_UP:
      SetSelected(rows[size_t(std::max(i - 1, 0))]);
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      // A page moves by the rows shown less one, so one row stays in view.
      int step = std::max(1, VisibleRowCount() - 1);
      int n = int(rows.size());
      // With 20 rows and 5 shown, step is 4: PgDn from 2 goes to 6, PgUp from 2 clamps to 0, and
      // PgDn with no selection goes to 3.
      SetSelected(rows[size_t(std::clamp(key == VK_NEXT ? i + step : std::max(i, 0) - step, 0, n - 1))]);
      break;
    }
    case VK_HOME:
      SetSelected(rows.front());
      break;
    case VK_END:
      SetSelected(rows.back());
      break;
    case VK_RIGHT:
      if (cur && cur->HasChildren()) cur->SetExpanded(true);
      break;
    case VK_LEFT:
      // Left collapses an open node; otherwise it moves to the parent, unless the parent is the
      // hidden root.
      if (cur && cur->Expanded())
        cur->SetExpanded(false);
      else if (cur && cur->Parent() && cur->Parent()->Parent())
        SetSelected(cur->Parent());
      break;
    default:
      break;
  }
}

void TCustomTreeView::Paint(TCanvas& canvas) {
  TRect r = ClientRect();
  BeginSunkenWell(canvas, r, Color());
  int rh = RowHeight();
  int y = 2;
  TCustomImageList* images = images_.Get();
  std::vector<TTreeNode*> rows = VisibleNodes();
  bool bar = int(rows.size()) > VisibleRowCount();
  int top = TopIndex();
  if (bar) {
    canvas.Save();
    // Rows are clipped short of the scroll bar column and its border, so they never paint under
    // the bar.
    canvas.IntersectClip(TRect{r.Left, r.Top, r.Right - 2 - kVScrollWidth, r.Bottom});
  }
  // Painting starts at the top row and stops once a row passes the bottom edge.
  for (size_t k = size_t(top); k < rows.size(); ++k) {
    TTreeNode* node = rows[k];
    int level = node->Level() + (showRoot_ ? 1 : 0);
    int x = 2 + level * indent_;
    int cy = y + rh / 2;
    if (showLines_ && level > 0) {
      canvas.Pen().SetColor(clBtnShadow);
      canvas.Pen().SetStyle(psDot);
      // Only the node's own connector is drawn: a stub from half an indent to the content, and a
      // vertical line that stops at mid-row for the last sibling.
      canvas.MoveTo(x - indent_ / 2, cy);
      canvas.LineTo(x, cy);
      canvas.MoveTo(x - indent_ / 2, y);
      canvas.LineTo(x - indent_ / 2, node->GetNextSibling() ? y + rh : cy);
      canvas.Pen().SetStyle(psSolid);
    }
    if (showButtons_ && node->HasChildren() && level > 0) {
      int bx = x - indent_ / 2;
      // A 9 px box centred on the connector line holds a minus sign; the vertical stroke is added
      // for collapsed nodes, making a plus.
      TRect box = Rect(bx - 4, cy - 4, bx + 5, cy + 5);
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(clWindow);
      canvas.FillRect(box);
      canvas.Brush().SetColor(clBtnShadow);
      canvas.FrameRect(box);
      canvas.Brush().SetColor(clWindowText);
      canvas.FillRect(Rect(bx - 2, cy, bx + 3, cy + 1));
      if (!node->Expanded()) canvas.FillRect(Rect(bx, cy - 2, bx + 1, cy + 3));
    }
    int tx = x + 2;
    if (images) {
      // The selected image is used only while the node is selected and has a SelectedIndex of 0 or
      // more.
      int index = node->Selected() && node->SelectedIndex() >= 0 ? node->SelectedIndex() : node->ImageIndex();
      if (index >= 0) images->Draw(canvas, tx, y + (rh - images->Height()) / 2, index);
      tx += images->Width() + 2;
    }
    UseControlFont(canvas, *this);
    int tw = canvas.TextWidth(node->Text());
    // An unfocused view keeps a grey highlight unless HideSelection is set.
    if (node->Selected() && (Focused() || !hideSelection_)) {
      canvas.Brush().SetStyle(bsSolid);
      canvas.Brush().SetColor(Focused() ? clHighlight : clBtnFace);
      canvas.FillRect(Rect(tx - 1, y, tx + tw + 2, y + rh));
      if (Focused()) canvas.Font().SetColor(clHighlightText);
      canvas.Brush().SetStyle(bsClear);
    }
    TRect tr = Rect(tx, y, tx + tw + 2, y + rh);
    DrawText(canvas, node->Text(), tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    y += rh;
    if (y > r.Bottom) break;
  }
  if (bar) {
    canvas.Restore();
    DrawVScrollBar(canvas, VScrollBar(), top, VisibleRowCount(), int(rows.size()), Enabled());
  }
  canvas.Restore();
}

}  // namespace qz
