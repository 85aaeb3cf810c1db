// Variant: the automation value that crosses every boundary of the system
// (shell, plug-in, servers) by value.
#pragma once
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qz {

class IDispatchObj;
using DispatchPtr = std::shared_ptr<IDispatchObj>;

// Kind numbers follow the automation type codes, so they travel unchanged.
enum class VarKind : uint16_t {
  Empty = 0,  // unassigned
  Null = 1,
  Integer = 3,  // 32-bit signed
  Double = 5,
  Date = 7,    // OLE date
  OleStr = 8,  // wide text (UTF-16)
  Dispatch = 9,
  Boolean = 11,
  Int64 = 20,
  String = 0x100,  // byte text in the process code page
  Array = 0x2000,  // array of variants, one or two dimensions
};

const char* VarKindName(VarKind kind);  // "Empty", "Null", "Integer", "OleStr", "String", "Array" ...

// Conversions that cannot be made raise this; the message names both kinds,
// e.g. "Could not convert variant of type (String) into type (Double)".
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VarArray;

class Variant {
 public:
  Variant();  // Empty
  Variant(bool v);
  Variant(int v);
  Variant(int64_t v);
  Variant(double v);
  Variant(const char* bytes);    // byte text
  Variant(std::string bytes);    // byte text
  Variant(std::u16string wide);  // wide text
  Variant(const char16_t* wide);
  Variant(DispatchPtr obj);
  static Variant Null();
  static Variant FromDate(double oleDate);
  static Variant FromArray(VarArray array);
  // A copy that shares this value's wide text instead of copying it: the
  // first such copy moves the characters into a block of their own (the
  // value stays the same), and every later one only counts a reference.
  // For the runs of equal texts in the rows of a data packet. Other kinds
  // are copied as usual.
  Variant Share() {
    // Shared already: one more reference.
    if (auto* shared = std::get_if<SharedWide>(&v_)) return Variant(*shared);
    return ShareFirst();
  }

  Variant(const Variant&);
  Variant(Variant&&) noexcept;
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept;
  ~Variant();

  VarKind Kind() const;
  bool IsEmpty() const;
  bool IsNull() const;
  bool IsArray() const;
  bool IsText() const;  // String or OleStr
  void Clear();         // back to Empty

  // Conversions with the class library's rules; impossible ones raise
  // EVariantError. Text to number parses (period decimal point) or fails;
  // Boolean to number is -1/0; Boolean to text "True"/"False"; number to text
  // the shortest round-trip form; date to text "yyyy/mm/dd" (plus
  // " hh:nn:ss" when it has a time part); Null and arrays convert to nothing
  // (Empty gives 0 / "" / false).
  bool AsBool() const;
  int AsInt() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  double AsDate() const;
  std::string AsString() const;    // byte text; wide through the process code page
  std::u16string AsWide() const;   // wide text; bytes through the process code page
  DispatchPtr AsDispatch() const;  // null pointer for Empty/Null, error for others

  // Raw access to the stored value (no conversion); undefined kind -> error.
  const std::string& RawString() const;
  const std::u16string& RawWide() const;
  // The wide text held, or null for the other kinds (never raises). Copies
  // made by Share return the same text.
  const std::u16string* WideText() const;

  // Arrays.
  VarArray& Array();
  const VarArray& Array() const;
  int DimCount() const;             // 0 when not an array
  int LowBound(int dim = 1) const;  // dims count from 1
  int HighBound(int dim = 1) const;
  Variant& operator[](int index);  // one-dimensional element; bounds-checked, raises
  const Variant& operator[](int index) const;
  Variant& At(int i, int j);  // two-dimensional element
  const Variant& At(int i, int j) const;

  bool operator==(const Variant& other) const;  // same kind and value (arrays element-wise)

 private:
  // Held inline (40 bytes), so a variant needs no heap block of its own;
  // an array is one heap block holding its elements.
  struct NullTag {};
  struct DateVal {
    double value;
  };
  using ArrayPtr = std::unique_ptr<VarArray>;
  // A wide text that copies made by Share hold together (never changed).
  using SharedWide = std::shared_ptr<const std::u16string>;
  using Storage = std::variant<std::monostate, NullTag, bool, int32_t, int64_t, double, DateVal, std::string,
                               std::u16string, DispatchPtr, ArrayPtr, SharedWide>;
  static Storage CopyOf(const Storage& s);
  explicit Variant(SharedWide wide) : v_(std::in_place_type<SharedWide>, std::move(wide)) {}
  Variant ShareFirst();
  friend Variant VarArrayOf(std::vector<Variant> values);
  [[noreturn]] void CannotConvert(VarKind to) const;
  Storage v_;
};

// Whether low..high can bound one dimension: high >= low - 1 (low > high
// is empty), both ends strictly inside the int range and at most INT_MAX
// elements, so that low - 1, high + 1 (loop ends, the empty array's high
// bound) and high - low + 1 never overflow. Computed without overflow for
// any arguments.
bool ArrayBoundsAllowed(long long low, long long high);

// A rectangular array of variants with any lower bound in one or two
// dimensions (bounds as ArrayBoundsAllowed says; others raise EVariantError).
// Element (i, j) of a two-dimensional array is stored with the first index
// varying fastest, as the original layout did.
class VarArray {
 public:
  VarArray() = default;
  VarArray(int low, int high);  // one dimension
  // One dimension from `low` holding these elements (their block becomes
  // the array's).
  VarArray(int low, std::vector<Variant> items);
  VarArray(int low1, int high1, int low2, int high2);  // two dimensions
  int DimCount() const;
  int LowBound(int dim = 1) const;
  int HighBound(int dim = 1) const;
  int Count(int dim = 1) const;
  Variant& operator[](int i);
  const Variant& operator[](int i) const;
  Variant& At(int i, int j);
  const Variant& At(int i, int j) const;
  // Changes the high bound of the last dimension, keeping the elements that
  // remain within bounds (new elements are Empty).
  void Redim(int newHigh);
  std::vector<Variant>& Elements();  // storage order
  const std::vector<Variant>& Elements() const;

 private:
  // The bounds are held inline: an array of one element costs two heap
  // blocks (this object and its elements), not four.
  int dims_ = 0;
  int low_[2] = {0, 0};
  int count_[2] = {0, 0};
  std::vector<Variant> items_;
};

// Convenience: a one-dimensional array [0..n-1] of the given values.
Variant VarArrayOf(std::vector<Variant> values);

// What every value passes through many times over (a data packet's
// thousands of values are moved, asked their kind and freed), inline.
inline Variant::Variant(Variant&& other) noexcept : v_(std::move(other.v_)) {
  other.v_.emplace<std::monostate>();
}

inline Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    v_ = std::move(other.v_);
    other.v_.emplace<std::monostate>();
  }
  return *this;
}

inline Variant::~Variant() = default;

inline VarKind Variant::Kind() const {
  static constexpr VarKind kKinds[] = {VarKind::Empty,  VarKind::Null,     VarKind::Boolean, VarKind::Integer,
                                       VarKind::Int64,  VarKind::Double,   VarKind::Date,    VarKind::String,
                                       VarKind::OleStr, VarKind::Dispatch, VarKind::Array,   VarKind::OleStr};
  static_assert(std::size(kKinds) == std::variant_size_v<Storage>);
  return kKinds[v_.index()];
}

inline const std::u16string* Variant::WideText() const {
  if (auto* p = std::get_if<std::u16string>(&v_)) return p;
  if (auto* p = std::get_if<SharedWide>(&v_)) return p->get();
  return nullptr;
}

inline bool Variant::IsEmpty() const {
  return v_.index() == 0;
}
inline bool Variant::IsNull() const {
  return v_.index() == 1;
}
inline bool Variant::IsArray() const {
  return v_.index() == 10;
}
inline bool Variant::IsText() const {
  return v_.index() == 7 || v_.index() == 8 || v_.index() == 11;
}

}  // namespace qz
