// Ownership, names, free notification, weak references and re-entrant
// destruction (run under the sanitizer build to prove no freed memory is
// touched).
#include <gtest/gtest.h>

#include "platform/ui/core_fixture.h"
#include "platform/ui/form.h"
#include "platform/ui/rtti.h"

namespace qz::test {
namespace {

using ComponentTest = CoreTest;

// Records the notifications it gets and frees a sibling when it goes.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  ~TWatcher() override {
    if (TComponent* s = sibling.Get()) s->Free();
  }
  std::vector<std::string> removed;
  TWeakRef<TComponent> sibling;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove) removed.push_back(c->Name());
  }
};

TEST_F(ComponentTest, OwnerFreesOwnedInReverseOrderAndScopesNames) {
  std::vector<std::string> order;
  struct TNoisy : TComponent {
    TNoisy(TComponent* o, const char* n, std::vector<std::string>& log) : TComponent(o), log_(log) {
      SetName(n);
    }
    ~TNoisy() override { log_.push_back(Name()); }
    std::vector<std::string>& log_;
  };
  auto* owner = new TComponent(nullptr);
  new TNoisy(owner, "a", order);
  auto* b = new TNoisy(owner, "b", order);
  new TNoisy(owner, "c", order);
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->FindComponent("B"), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_THROW(b->SetName("A"), EComponentError);  // names are unique per owner, any case
  EXPECT_THROW(b->SetName("1x"), EComponentError);
  EXPECT_EQ(b->Name(), "b");
  TComponent other(nullptr);
  TComponent sameName(&other);
  sameName.SetName("a");  // another owner's scope
  b->Free();
  EXPECT_EQ(owner->ComponentCount(), 2);
  owner->Free();
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
}

// A name belongs to one component of an owner at a time, whatever happens
// to it: renamed, moved to another owner, freed, or the owner emptied.
TEST_F(ComponentTest, NamesFollowRenamingMovingAndFreeing) {
  TComponent owner(nullptr), other(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("Alpha");
  a->SetName("ALPHA");  // only the case: still its own name
  EXPECT_EQ(owner.FindComponent("alpha"), a);
  a->SetName("Beta");
  EXPECT_EQ(owner.FindComponent("Alpha"), nullptr);
  auto* reuse = new TComponent(&owner);
  reuse->SetName("alpha");  // the old name is free again
  EXPECT_EQ(owner.FindComponent("ALPHA"), reuse);

  other.InsertComponent(a);  // takes its name along
  EXPECT_EQ(owner.FindComponent("Beta"), nullptr);
  EXPECT_EQ(other.FindComponent("beta"), a);
  auto* clash = new TComponent(&owner);
  clash->SetName("Beta");
  EXPECT_THROW(owner.InsertComponent(a), EComponentError);
  EXPECT_EQ(other.FindComponent("Beta"), a);
  a->SetName("");
  EXPECT_EQ(other.FindComponent("Beta"), nullptr);
  EXPECT_EQ(owner.FindComponent("Beta"), clash);

  clash->Free();
  EXPECT_EQ(owner.FindComponent("Beta"), nullptr);
  owner.RemoveComponent(reuse);
  EXPECT_EQ(owner.FindComponent("alpha"), nullptr);
  reuse->Free();
  other.DestroyComponents();
  EXPECT_EQ(other.ComponentCount(), 0);
  auto* fresh = new TComponent(&other);
  fresh->SetName("Beta");
  EXPECT_EQ(other.FindComponent("beta"), fresh);
}

TEST_F(ComponentTest, FreeNotificationAndWeakReferences) {
  TWatcher watcher(nullptr);
  auto* target = new TComponent(nullptr);
  target->SetName("target");
  target->FreeNotification(&watcher);
  TWeakRef<TComponent> weak(target);
  EXPECT_EQ(weak.Get(), target);
  target->Free();
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(watcher.removed, (std::vector<std::string>{"target"}));

  // A watcher that goes first is forgotten by its target.
  auto* w2 = new TWatcher(nullptr);
  TComponent t2(nullptr);
  t2.FreeNotification(w2);
  w2->Free();
  SUCCEED();  // t2's destruction must not tell the freed watcher
}

TEST_F(ComponentTest, SiblingsThatFreeEachOtherWhileTheirOwnerGoes) {
  auto* owner = new TComponent(nullptr);
  auto* a = new TWatcher(owner);
  auto* b = new TWatcher(owner);
  auto* c = new TWatcher(owner);
  a->SetName("a");
  b->SetName("b");
  c->SetName("c");
  c->sibling = a;  // c is freed first and frees a
  b->sibling = c;
  a->FreeNotification(b);
  TWeakRef<TComponent> wa(a), wb(b), wc(c);
  owner->Free();
  EXPECT_FALSE(wa || wb || wc);
}

TEST_F(ComponentTest, OwnerAndParentAreSeparate) {
  TForm form(nullptr);
  auto* panel = new TWinControl(&form);
  panel->SetParent(&form);
  auto* edit = new TWinControl(&form);  // owned by the form, placed on the panel
  edit->SetParent(panel);
  EXPECT_EQ(edit->Owner(), &form);
  EXPECT_EQ(edit->Parent(), panel);
  EXPECT_EQ(GetParentForm(edit), &form);
  TWeakRef<TWinControl> weakEdit(edit);
  panel->Free();  // the panel goes; the form still owns the edit
  ASSERT_TRUE(weakEdit);
  EXPECT_EQ(edit->Parent(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  TWinControl inner(&form);
  inner.SetParent(&form);
  EXPECT_THROW(form.SetParent(&inner), std::exception);  // a cycle
}

TEST_F(ComponentTest, ControlFreedInsideItsOwnClickHandler) {
  TForm form(nullptr);
  auto* button = new TWinControl(&form);
  button->SetBounds(0, 0, 40, 20);
  button->SetParent(&form);
  int clicks = 0;
  TWeakRef<TWinControl> weak(button);
  button->OnClick = TNotifyEvent([&](TObject* sender) {
    ++clicks;
    static_cast<TComponent*>(sender)->Free();
  });
  button->OnMouseUp = TMouseEvent([&](TObject*, TMouseButton, TShiftState, int, int) { ++clicks; });
  SimulateClick(button, 0, 0);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(weak);
  SimulateClick(nullptr, 0, 0);
}

TEST_F(ComponentTest, HandlerReplacingItselfDuringTheCall) {
  TControl c(nullptr);
  int first = 0, second = 0;
  c.OnClick = TNotifyEvent([&](TObject*) {
    ++first;
    c.OnClick = TNotifyEvent([&](TObject*) { ++second; });  // frees the running handler's slot
  });
  c.Click();
  c.Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(ComponentTest, ParentFontAndColourFollowUntilSetOwn) {
  TForm form(nullptr);
  form.Font()->SetName("Tahoma");
  TWinControl child(&form);
  child.SetParent(&form);
  child.SetParentColor(true);
  EXPECT_EQ(child.Font()->Name(), "Tahoma");
  EXPECT_EQ(child.Color(), clBtnFace);
  form.Font()->SetCharset(136);
  form.SetColor(clWhite);
  EXPECT_EQ(child.Font()->Charset(), 136);
  EXPECT_EQ(child.Color(), clWhite);
  child.Font()->SetSize(12);  // an own font stops following
  EXPECT_FALSE(child.ParentFont());
  form.Font()->SetName("宋体");
  EXPECT_EQ(child.Font()->Name(), "Tahoma");
  EXPECT_EQ(child.Font()->Height(), -16);
}

TEST_F(ComponentTest, AlignedChildrenShareTheClientArea) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 300, 200);
  TWinControl bottom(&form), left(&form), client(&form);
  bottom.SetHeight(43);
  left.SetWidth(100);
  for (TWinControl* c : {&bottom, &left, &client}) c->SetParent(&form);
  bottom.SetAlign(alBottom);
  left.SetAlign(alLeft);
  client.SetAlign(alClient);
  EXPECT_EQ(bottom.BoundsRect(), Rect(0, 157, 300, 200));
  EXPECT_EQ(left.BoundsRect(), Rect(0, 0, 100, 157));
  EXPECT_EQ(client.BoundsRect(), Rect(100, 0, 300, 157));
  form.SetWidth(400);
  EXPECT_EQ(client.BoundsRect(), Rect(100, 0, 400, 157));
}

}  // namespace
}  // namespace qz::test
