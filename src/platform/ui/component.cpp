/*
 * Keeps components in an ownership tree. Each owner holds a list of the components it owns, plus a
 * name index of the named ones compared without regard to case, and it frees them when it goes.
 * Destruction runs through Teardown. Free reaches Teardown through BeforeDestruction before any
 * destructor runs, and the destructor calls it again as a no-op, so the owner, the watchers and
 * the owned components are dealt with once while the object is whole. Watch links are kept on both
 * sides, so either side can drop them.
 */
#include "platform/ui/component.h"

#include <algorithm>
#include <cctype>

namespace qz {

void RegisterComponentProps(TClassInfo& ci) {
  TClassBuilder<TComponent>(ci)
      .Str("Name", &TComponent::Name, &TComponent::SetName)
      .Int("Tag", &TComponent::Tag, &TComponent::SetTag);
}

QZ_IMPLEMENT_CLASS(TComponent, TPersistent, RegisterComponentProps)

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// If Free already ran, Teardown returns at once. The owner's lists are edited directly rather than
// through RemoveComponent, so the owner gets no second opRemove.
TComponent::~TComponent() {
  Teardown();
  KillLifeToken();
  if (owner_) {
    TComponent* o = owner_;
    owner_ = nullptr;
    auto it = std::find(o->components_.begin(), o->components_.end(), this);
    if (it != o->components_.end()) o->components_.erase(it);
    o->Unname(this);
  }
}

// Erases the entry only while it still maps to c. Another component that holds the same name,
// compared without case, keeps its entry.
void TComponent::Unname(const TComponent* c) {
  if (c->name_.empty()) return;
  auto it = names_.find(std::string_view(c->name_));
  if (it != names_.end() && it->second == c) names_.erase(it);
}

void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

void TComponent::BeforeDestruction() {
  Teardown();
}

// tornDown_ makes this run once. An owner that is itself destroying is not told, since it is
// freeing its own components anyway.
void TComponent::Teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  state_ |= csDestroying;
  if (owner_ && !owner_->Destroying()) owner_->Notification(this, opRemove);
  NotifyRemove();
  DestroyComponents();
}

void TComponent::NotifyRemove() {
  // A watcher may free other watchers while it is told; take them one by one.
  while (!freeNotifies_.empty()) {
    TComponent* w = freeNotifies_.back();
    freeNotifies_.pop_back();
    // The back link is dropped before w is told, so w never reaches this through its own list when
    // it is told or later destroyed.
    auto& back = w->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    w->Notification(this, opRemove);
  }
}

TComponent* TComponent::Components(int index) const {
  // Any index outside 0..count-1 throws; for example, index 3 throws when there are three
  // components.
  if (index < 0 || index >= int(components_.size()))
    throw EComponentError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[size_t(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

void TComponent::InsertComponent(TComponent* c) {
  // The name clash is checked before c leaves its former owner, so a throw leaves c where it was.
  // Inserting c into the owner it already has does nothing.
  if (!c || c->owner_ == this) return;
  if (!c->name_.empty() && FindComponent(c->name_))
    throw EComponentError("A component named " + c->name_ + " already exists");
  if (c->owner_) c->owner_->RemoveComponent(c);
  components_.push_back(c);
  if (!c->name_.empty()) names_.emplace(c->name_, c);
  c->owner_ = this;
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  if (!c || c->owner_ != this) return;
  // The owner is told first, while c is still in its lists.
  Notification(c, opRemove);
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
  Unname(c);
  c->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  // Last first. Each is taken out of the list before it is freed, so a
  // component that frees a sibling in its own teardown finds the list whole.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    Unname(c);
    c->owner_ = nullptr;
    c->Free();
  }
}

void TComponent::SetName(const std::string& name) {
  // The comparison is exact. A change of case alone goes on to the checks, where FindComponent may
  // return this without a throw.
  if (name == name_) return;
  if (!name.empty()) {
    bool ok = std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_';
    for (char ch : name) ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
    if (!ok) throw EComponentError("\"" + name + "\" is not a valid component name");
    if (owner_) {
      TComponent* other = owner_->FindComponent(name);
      if (other && other != this) throw EComponentError("A component named " + name + " already exists");
    }
  }
  if (owner_) owner_->Unname(this);
  name_ = name;
  if (owner_ && !name_.empty()) owner_->names_[name_] = this;
}

void TComponent::SetLoading(bool on) {
  if (on) {
    state_ |= csLoading;
  } else {
    state_ &= ~uint32_t(csLoading);
  }
  // Iterates over a copy, since a child's Loaded may change the list. Children finish first: with
  // owner P and child C, ending loading runs C's Loaded before P's.
  for (TComponent* c : std::vector<TComponent*>(components_)) c->SetLoading(on);
  if (!on) Loaded();
}

void TComponent::FreeNotification(TComponent* c) {
  // Links both sides, each at most once. Null and self are ignored.
  if (!c || c == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end())
    freeNotifies_.push_back(c);
  if (std::find(c->freeNotifies_.begin(), c->freeNotifies_.end(), this) == c->freeNotifies_.end())
    c->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
  c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this),
                         c->freeNotifies_.end());
}

}  // namespace qz
