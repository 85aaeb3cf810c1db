// Event handlers: a stored pair of code and object that can be read, saved,
// re-installed and compared, as the forms save and restore the handlers of
// other controls.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace qz {

class TObject;
// Nulls itself when its object goes, for weak references (see TObject).
struct TLifeToken {
  bool alive = true;
};

// Type-erased handler. Code holds a std::function of the event's signature
// (Sig names it); CodeId and Data give the identity two handlers compare by.
struct TMethod {
  std::shared_ptr<const void> Code;
  const std::type_info* Sig = nullptr;
  const void* CodeId = nullptr;
  const void* Data = nullptr;

  bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethod& a, const TMethod& b) {
    return a.CodeId == b.CodeId && a.Data == b.Data;
  }
};

// One distinct address per bound member function: the same method of the
// same object compares equal however often it is bound.
template <auto M>
inline const char kMethodId = 0;

// Declared here, defined in classinfo.h; the event binding needs only these.
std::shared_ptr<TLifeToken> LifeTokenOf(const TObject* obj);
bool LifeTokenAlive(const std::shared_ptr<TLifeToken>& token);

template <class... Args>
class TEvent {
 public:
  using Fn = std::function<void(Args...)>;

  TEvent() = default;
  // A free handler (lambda); Data is its "object" for comparisons.
  TEvent(Fn fn, const void* data = nullptr) {  // NOLINT: implicit by design
    if (!fn) return;
    auto holder = std::make_shared<const Fn>(std::move(fn));
    m_.CodeId = holder.get();
    m_.Code = std::move(holder);
    m_.Sig = &typeid(TEvent);
    m_.Data = data;
  }
  TEvent(std::nullptr_t) {}  // NOLINT

  // A method of an object. When the object is a TObject the handler does
  // nothing once the object is gone, instead of calling into freed memory.
  template <auto M, class C>
  static TEvent Bind(C* obj) {
    TEvent e;
    if (!obj) return e;
    if constexpr (std::is_base_of_v<TObject, C>) {
      // The code and the object's life token in one block: the code reads
      // the token through a plain pointer the block keeps valid, small
      // enough for the function's own storage (a form binds thousands of
      // handlers: one allocation each, not three).
      struct TBound {
        std::shared_ptr<TLifeToken> token;
        Fn fn;
      };
      auto bound = std::make_shared<TBound>();
      bound->token = LifeTokenOf(obj);
      const TLifeToken* token = bound->token.get();
      bound->fn = [obj, token](Args... a) {
        if (token && token->alive) (obj->*M)(std::forward<Args>(a)...);
      };
      const Fn* code = &bound->fn;
      e.m_.Code = std::shared_ptr<const void>(std::move(bound), code);
    } else {
      e.m_.Code = std::make_shared<const Fn>([obj](Args... a) { (obj->*M)(std::forward<Args>(a)...); });
    }
    e.m_.Sig = &typeid(TEvent);
    e.m_.CodeId = &kMethodId<M>;
    e.m_.Data = obj;
    return e;
  }

  static const std::type_info& Signature() { return typeid(TEvent); }

  bool Assigned() const { return m_.Code != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void Clear() { m_ = TMethod{}; }

  // Calls the handler. The code is kept alive for the call, so a handler
  // that re-assigns or clears its own event does not free itself mid-call.
  void operator()(Args... args) const {
    if (!m_.Code) return;
    auto keep = m_.Code;
    (*static_cast<const Fn*>(keep.get()))(std::forward<Args>(args)...);
  }

  const TMethod& Method() const { return m_; }
  // Installs a saved handler; false (and nothing changes) when its
  // signature is not this event's. An empty handler clears the event.
  bool Assign(const TMethod& m) {
    if (!m.Code) {
      m_ = TMethod{};
      return true;
    }
    if (m.Sig != &typeid(TEvent) && (!m.Sig || *m.Sig != typeid(TEvent))) return false;
    m_ = m;
    return true;
  }
  static TEvent FromMethod(const TMethod& m) {
    TEvent e;
    e.Assign(m);
    return e;
  }

  friend bool operator==(const TEvent& a, const TEvent& b) { return a.m_ == b.m_; }

 private:
  TMethod m_;
};

// Shift state of key and mouse events.
using TShiftState = uint8_t;
enum : uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TOperation { opInsert, opRemove };

class TControl;
class TWinControl;
struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int l, int t, int r, int b) {
  return TRect{l, t, r, b};
}
inline TRect Bounds(int l, int t, int w, int h) {
  return TRect{l, t, l + w, t + h};
}

using TNotifyEvent = TEvent<TObject*>;
using TKeyEvent = TEvent<TObject*, uint16_t&, TShiftState>;
using TKeyPressEvent = TEvent<TObject*, char&>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;
using TCloseEvent = TEvent<TObject*, TCloseAction&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;
// Drag and dock: the drag object is passed as the source object.
using TDragDropEvent = TEvent<TObject*, TObject*, int, int>;
using TDragOverEvent = TEvent<TObject*, TObject*, int, int, TDragState, bool&>;
using TEndDragEvent = TEvent<TObject*, TObject*, int, int>;
using TStartDragEvent = TEvent<TObject*, TObject*&>;
using TStartDockEvent = TEvent<TObject*, TObject*&>;
using TDockDropEvent = TEvent<TObject*, TObject*, int, int>;
using TDockOverEvent = TEvent<TObject*, TObject*, int, int, TDragState, bool&>;
using TGetSiteInfoEvent = TEvent<TObject*, TControl*, TRect&, TPoint, bool&>;
using TUnDockEvent = TEvent<TObject*, TControl*, TWinControl*, bool&>;

}  // namespace qz
