// TComponent: named objects in an ownership tree. An owner frees what it
// owns, scopes names, and is told when an owned or watched component goes.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sys/textutil.h"
#include "platform/ui/persistent.h"

namespace qz {

class EComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TComponentStateFlag : uint32_t {
  csLoading = 1,
  csReading = 2,
  csWriting = 4,
  csDestroying = 8,
  csDesigning = 16,
  csUpdating = 32,
};

class TComponent : public TPersistent {
  QZ_CLASS(TComponent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  // Destroys the component: raises the last events while the whole object
  // still exists, then deletes it. Prefer it to delete.
  void Free();
  // Called by Free before the destructors run; overrides call the base last.
  virtual void BeforeDestruction();

  const std::string& Name() const { return name_; }
  // A name must be an identifier (or empty) and unique among the owner's
  // components (case-insensitive); raises EComponentError otherwise.
  virtual void SetName(const std::string& name);

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const;
  const std::vector<TComponent*>& ComponentList() const { return components_; }
  int ComponentIndex() const;
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* c);  // takes ownership from any former owner
  void RemoveComponent(TComponent* c);  // gives it up (c is not freed)
  void DestroyComponents();             // frees the owned components, last first

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  uint32_t ComponentState() const { return state_; }
  bool Destroying() const { return (state_ & csDestroying) != 0; }
  bool Loading() const { return (state_ & csLoading) != 0; }
  bool Designing() const { return (state_ & csDesigning) != 0; }
  void SetLoading(bool on);  // the component and what it owns; Loaded() when it ends
  virtual void Loaded() {}

  // Performs the component's click as a user would (controls, menu items,
  // tool buttons); false when it has none or cannot be clicked now.
  virtual bool UserClick() { return false; }

  // Ask to be told (Notification(this, opRemove)) when c is destroyed.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);

 protected:
  // Told of components inserted into or removed from the owner, of owned
  // components being destroyed, and of components asked to be watched.
  virtual void Notification(TComponent* c, TOperation op) {}

 private:
  friend class TControl;
  void Teardown();
  void NotifyRemove();
  // Takes c (owned, named) out of the name index.
  void Unname(const TComponent* c);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  // The owned components that have a name, by name (unique, compared
  // without regard to case): a form names hundreds, each checked against
  // the others as it is named.
  std::unordered_map<std::string, TComponent*, TNoCaseHash, TNoCaseEqual> names_;
  std::vector<TComponent*> freeNotifies_;
  int tag_ = 0;
  uint32_t state_ = 0;
  bool tornDown_ = false;
};

void RegisterComponentProps(TClassInfo& ci);

}  // namespace qz
