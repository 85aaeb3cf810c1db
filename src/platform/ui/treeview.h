// Tree view: nodes with text, images and children; Items in flat order
// (parents before their children).
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/imagelist.h"
#include "platform/ui/stdctrls.h"

namespace qz {

// Declares a tree control and the node model it draws. Each TTreeNode owns its children through
// unique pointers, so destroying a node destroys its whole subtree, and the vector's order is the
// sibling order. TTreeNodes owns the top-level nodes through a hidden root node and adds, inserts,
// deletes and counts nodes across the whole tree. TCustomTreeView owns one TTreeNodes. It holds
// the selected node and the image list only through weak references, and it turns the expanded
// nodes into visible rows for painting, scrolling and hit testing.
class TCustomTreeView;
class TTreeNodes;

class TTreeNode : public TPersistent {
  QZ_CLASS(TTreeNode)
 public:
  TTreeNode(TTreeNodes* owner, TTreeNode* parent);
  ~TTreeNode() override;

  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i) { imageIndex_ = i; }
  int SelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int i) { selectedIndex_ = i; }
  void* Data() const { return data_; }
  void SetData(void* d) { data_ = d; }
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool v);
  void Expand(bool recurse = false);
  void Collapse(bool recurse = false);
  bool Selected() const;
  void SetSelected(bool v);

  TTreeNode* Parent() const { return parent_; }
  int Count() const { return int(children_.size()); }
  bool HasChildren() const { return !children_.empty(); }
  // Uses at(), so a bad index throws std::out_of_range. A negative one does too: Item(-1) becomes
  // the largest size_t, which is out of range.
  TTreeNode* Item(int index) const { return children_.at(size_t(index)).get(); }
  int Index() const;          // among its siblings
  int AbsoluteIndex() const;  // in the flat order
  int Level() const;
  // Returns nullptr for a leaf, so callers must check before walking down.
  TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  void Delete();
  void DeleteChildren();
  TTreeNodes* Owner() const { return owner_; }

 private:
  // The collection and the view reach parent_ and children_ directly to link, unlink and walk
  // nodes.
  friend class TTreeNodes;
  friend class TCustomTreeView;
  TTreeNodes* owner_;
  TTreeNode* parent_;
  std::string text_;
  // Both image indexes start at -1, below the first list index 0.
  int imageIndex_ = -1;
  int selectedIndex_ = -1;
  // A caller's pointer, stored as given and returned by Data.
  void* data_ = nullptr;
  bool expanded_ = false;
  // The only owner of the child nodes: erasing an entry here destroys that child and everything
  // below it.
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TTreeNodes : public TPersistent {
  QZ_CLASS(TTreeNodes)
 public:
  explicit TTreeNodes(TCustomTreeView* owner);
  ~TTreeNodes() override;

  // A sibling after Sibling (nullptr: a root node at the end).
  TTreeNode* Add(TTreeNode* sibling, const std::string& text);
  TTreeNode* AddFirst(TTreeNode* sibling, const std::string& text);
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
  TTreeNode* AddChildFirst(TTreeNode* parent, const std::string& text);
  // A node before Sibling.
  TTreeNode* Insert(TTreeNode* sibling, const std::string& text);
  void Delete(TTreeNode* node);
  void Clear();
  // Every node, in flat order.
  int Count() const;
  TTreeNode* Item(int index) const;  // raises for a bad index
  // Same as Item, so it throws on a bad index too.
  TTreeNode* operator[](int index) const { return Item(index); }
  // Reads the hidden root's first child, giving nullptr for an empty tree.
  TTreeNode* GetFirstNode() const {
    return root_.children_.empty() ? nullptr : root_.children_.front().get();
  }
  // The pointers stay valid only while the nodes live, because the nodes are owned through unique
  // pointers.
  std::vector<TTreeNode*> Flat() const;
  // Only counts, so calls may nest, and each one needs its own EndUpdate.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  TCustomTreeView* Owner() const { return owner_; }
  void Assign(const TPersistent* source) override;

 private:
  friend class TTreeNode;
  friend class TCustomTreeView;
  TTreeNode* InsertAt(TTreeNode* parent, int index, const std::string& text);
  TCustomTreeView* owner_;
  // A real node held by value, so destroying the collection destroys every node through it. Its
  // children vector is the top-level list.
  TTreeNode root_;  // holds the top-level nodes
  int updateCount_ = 0;
};

using TTVChangedEvent = TEvent<TObject*, TTreeNode*>;
using TTVChangingEvent = TEvent<TObject*, TTreeNode*, bool&>;
using TTVExpandingEvent = TEvent<TObject*, TTreeNode*, bool&>;
using TTVEditedEvent = TEvent<TObject*, TTreeNode*, std::string&>;

class TCustomTreeView : public TWinControl {
  QZ_CLASS(TCustomTreeView)
 public:
  explicit TCustomTreeView(TComponent* owner);
  ~TCustomTreeView() override;
  void BeforeDestruction() override;

  TTreeNodes* Items() const { return items_.get(); }
  // Copies the source's nodes into the view's own collection, so the caller keeps ownership of n.
  // A null argument changes nothing.
  void SetItems(TTreeNodes* n) {
    if (n) items_->Assign(n);
  }
  // Read through a weak reference, so it never hands out a node after that node is destroyed.
  TTreeNode* Selected() const { return selected_.Get(); }
  // Asks OnChanging, selects, raises OnChange.
  void SetSelected(TTreeNode* node);
  bool ReadOnly() const { return readOnly_; }
  // Unlike the line, root, button, indent and image setters, this one and SetHideSelection do not
  // call Invalidate.
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool v) { hideSelection_ = v; }
  bool ShowLines() const { return showLines_; }
  void SetShowLines(bool v) {
    showLines_ = v;
    Invalidate();
  }
  bool ShowRoot() const { return showRoot_; }
  void SetShowRoot(bool v) {
    showRoot_ = v;
    Invalidate();
  }
  bool ShowButtons() const { return showButtons_; }
  void SetShowButtons(bool v) {
    showButtons_ = v;
    Invalidate();
  }
  int Indent() const { return indent_; }
  void SetIndent(int i) {
    indent_ = i;
    Invalidate();
  }
  TCustomImageList* Images() const { return images_.Get(); }
  void SetImages(TCustomImageList* l) {
    // Held weakly: the view does not own the image list.
    images_ = l;
    Invalidate();
  }
  void FullExpand();
  void FullCollapse();

  // The visible (expanded) rows and hit testing.
  std::vector<TTreeNode*> VisibleNodes() const;
  int RowHeight() const;
  TTreeNode* GetNodeAt(int x, int y) const;

  // Scrolling: the first visible row (kept in range as nodes open and
  // close), a vertical bar inside the border when the rows do not fit.
  int TopIndex() const;
  void SetTopIndex(int index);
  int VisibleRowCount() const;
  bool HasVScrollBar() const;
  TRect VScrollBar() const;
  // Scrolls as little as possible to show the node (its parents open).
  void MakeVisible(TTreeNode* node);
  bool MouseWheel(TShiftState shift, int delta, int x, int y) override;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;
  bool WantsKey(uint16_t key, TShiftState shift) const override;
  void DefaultKeyDown(uint16_t key, TShiftState shift) override;
  void Paint(TCanvas& canvas) override;

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVExpandingEvent OnExpanding;
  TTVExpandingEvent OnCollapsing;
  TTVChangedEvent OnDeletion;
  TTVEditedEvent OnEdited;

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  void NodeDeleting(TTreeNode* node);
  // The view owns its node collection. SetItems copies into it rather than replacing it.
  std::unique_ptr<TTreeNodes> items_;
  TWeakRef<TTreeNode> selected_;
  bool readOnly_ = false;
  bool hideSelection_ = true;
  bool showLines_ = true;
  bool showRoot_ = true;
  bool showButtons_ = true;
  int indent_ = 19;
  // The index of the first row drawn, 0 when scrolled to the top.
  int topIndex_ = 0;
  TWeakRef<TCustomImageList> images_;
};

// Adds nothing and only passes the owner to TCustomTreeView.
class TTreeView : public TCustomTreeView {
  QZ_CLASS(TTreeView)
 public:
  explicit TTreeView(TComponent* owner) : TCustomTreeView(owner) {}
};

}  // namespace qz
