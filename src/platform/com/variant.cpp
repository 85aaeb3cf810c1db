/*
 * Implements the Variant value type and its array companion. A Variant holds one alternative of a
 * std::variant storage, and the header's Kind table maps each storage index to a VarKind, so the
 * inline and the shared wide-text alternatives both report OleStr. The As* conversions switch on
 * Kind and pass text input through the local parsers (integer, double, date) and double output
 * through DoubleToText. When no rule applies they raise EVariantError through CannotConvert.
 * Arrays sit behind a unique_ptr to a VarArray, which keeps up to two dimensions as low bounds and
 * counts over one flat vector; copying a Variant deep-copies that array, while Share lets copies
 * hold one wide text together.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// Marked noreturn so that accessors ending in it need no return statement after the failed check.
[[noreturn]] void NotAnArray() {
  throw EVariantError("Variant is not an array");
}
[[noreturn]] void OutOfBounds() {
  throw EVariantError("Variant or safe array index out of bounds");
}

// Text to number with a period decimal point; blanks around are allowed.
bool TextToDouble(std::string_view text, double& out) {
  std::string_view s = TrimView(text, kLineBlankChars);
  // std::from_chars rejects a leading plus sign, so one is stripped here; the next check refuses a
  // second one, so "+5" parses but "++5" does not.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  // Only text consumed to its end counts: "12abc" stops at 'a' and fails, and a value outside the
  // double range sets ec and fails too.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return ec == std::errc() && p == s.data() + s.size();
}

bool TextToInt64(std::string_view text, int64_t& out) {
  std::string_view s = TrimView(text, kLineBlankChars);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  // Base 10 only: a decimal point or exponent leaves p short of the end, so "2.5" fails here and
  // callers retry it as a double.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  return ec == std::errc() && p == s.data() + s.size();
}

// "yyyy/mm/dd", "yyyy-mm-dd" or "yyyy.mm.dd", then an optional time
// "hh:nn[:ss[.zzz]]"; or a time alone.
bool TextToDate(std::string_view text, double& out) {
  std::string_view s = TrimView(text, kLineBlankChars);
  size_t i = 0;
  // Reads at most maxDigits decimal digits from position i into v and reports whether any were
  // read; a longer run leaves its extra digits for the next check, which then fails on them.
  auto number = [&](int& v, int maxDigits) {
    size_t start = i;
    v = 0;
    while (i < s.size() && i - start < static_cast<size_t>(maxDigits) && s[i] >= '0' && s[i] <= '9')
      v = v * 10 + (s[i++] - '0');
    return i > start;
  };
  double date = 0;
  bool hasDate = false;
  // The date branch is taken only when a date separator appears somewhere and the text does not
  // open with a colon; a plain "hh:nn" goes straight to the time part.
  if (s.find_first_of("/-.") != std::string_view::npos && s.find(':') != 0) {
    int y = 0, m = 0, d = 0;
    if (!number(y, 4) || i >= s.size()) return false;
    // The separator found after the year must repeat between month and day, so mixing '/' and '-'
    // is refused.
    char sep = s[i];
    if (sep != '/' && sep != '-' && sep != '.') return false;
    ++i;
    if (!number(m, 2) || i >= s.size() || s[i] != sep) return false;
    ++i;
    if (!number(d, 2)) return false;
    // Range checks on y, m and d are left to TryEncodeDate; its refusal fails the whole parse.
    if (!TryEncodeDate(y, m, d, date)) return false;
    hasDate = true;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    if (i == s.size()) {
      out = date;
      return true;
    }
  }
  int h = 0, n = 0, sec = 0, ms = 0;
  if (!number(h, 2) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!number(n, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!number(sec, 2)) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      if (!number(ms, 3)) return false;
      // Scales the fraction to milliseconds: ".5" reads ms = 5 from one digit, and two
      // multiplications give 500; ".05" reads 5 from two digits and becomes 50.
      for (size_t k = i - start; k < 3; ++k) ms *= 10;
    }
  }
  // Trailing characters or out-of-range fields fail the whole text rather than being ignored.
  if (i != s.size() || h > 23 || n > 59 || sec > 59) return false;
  double t = EncodeTime(h, n, sec, ms);
  // A negative day carries its time away from zero, so the time is subtracted: day -1 at 06:00 (t
  // = 0.25) becomes -1.25, not -0.75.
  out = hasDate ? (date < 0 ? date - t : date + t) : t;
  return true;
}

// Shortest text that reads back as the same double; fixed notation for
// ordinary magnitudes, "1.5E20" beyond them.
std::string DoubleToText(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  if (d == 0) return "0";
  char buf[64];
  // With a format but no precision, to_chars gives the shortest digits that read back as d, in
  // d.ddde±xx form; 1234.5 becomes "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  // Collects the significant digits without the point: "1.2345" gives "12345".
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars does not take '+', so the exponent is read from past it; a minus sign stays and is
  // parsed.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  std::string out = sign;
  // Exponents -5 through 14 print in fixed form. With digits "12345", exp 3 gives "1234.5", exp 6
  // pads to "1234500", and exp -4 gives "0.00012345".
  if (exp >= -5 && exp < 15) {
    if (exp >= 0) {
      if (digits.size() <= static_cast<size_t>(exp) + 1) {
        out += digits + std::string(exp + 1 - digits.size(), '0');
      } else {
        out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
      }
    } else {
      out += "0." + std::string(-exp - 1, '0') + digits;
    }
  } else {
    // Outside that range one digit leads, the rest follow a point, then "E" and the exponent
    // without a plus sign: 1.5e20 gives "1.5E20" and 1e-7 gives "1E-7".
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  }
  return out;
}

std::string DateToText(double d) {
  double ip = 0;
  // A zero fractional part (midnight) formats as a date alone; any time of day takes the
  // date-and-time form.
  return std::modf(d, &ip) == 0 ? DateToStr(d) : DateTimeToStr(d);
}

// Rounds half to even, as the original's variant conversions did.
bool DoubleToInt64(double d, int64_t& out) {
  if (!std::isfinite(d)) return false;
  double r = std::nearbyint(d);
  // The limits are -2^63 and 2^63 as doubles: the lower one fits int64_t and is kept, while the
  // upper one does not and is excluded. NaN and infinities were refused above.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

// Names used in EVariantError messages; a value that matches no enumerator, reachable only by a
// cast, yields "Unknown".
const char* VarKindName(VarKind kind) {
  switch (kind) {
    case VarKind::Empty:
      return "Empty";
    case VarKind::Null:
      return "Null";
    case VarKind::Integer:
      return "Integer";
    case VarKind::Double:
      return "Double";
    case VarKind::Date:
      return "Date";
    case VarKind::OleStr:
      return "OleStr";
    case VarKind::Dispatch:
      return "Dispatch";
    case VarKind::Boolean:
      return "Boolean";
    case VarKind::Int64:
      return "Int64";
    case VarKind::String:
      return "String";
    case VarKind::Array:
      return "Array";
  }
  return "Unknown";
}

// ---- construction -------------------------------------------------------

Variant::Variant() = default;
Variant::Variant(bool v) : v_(std::in_place_type<bool>, v) {}
Variant::Variant(int v) : v_(std::in_place_type<int32_t>, v) {}
Variant::Variant(int64_t v) : v_(std::in_place_type<int64_t>, v) {}
Variant::Variant(double v) : v_(std::in_place_type<double>, v) {}
// A null pointer gives empty byte text rather than building a std::string from null; the char16_t
// constructor below does the same.
Variant::Variant(const char* bytes) : v_(std::in_place_type<std::string>, bytes ? bytes : "") {}
Variant::Variant(std::string bytes) : v_(std::in_place_type<std::string>, std::move(bytes)) {}
Variant::Variant(std::u16string wide) : v_(std::in_place_type<std::u16string>, std::move(wide)) {}
Variant::Variant(const char16_t* wide) : v_(std::in_place_type<std::u16string>, wide ? wide : u"") {}
Variant::Variant(DispatchPtr obj) : v_(std::in_place_type<DispatchPtr>, std::move(obj)) {}

// Null and Date get factories because the default and double constructors already mean Empty and
// Double.
Variant Variant::Null() {
  Variant v;
  v.v_.emplace<NullTag>();
  return v;
}

Variant Variant::FromDate(double oleDate) {
  Variant v;
  v.v_.emplace<DateVal>(DateVal{oleDate});
  return v;
}

Variant Variant::FromArray(VarArray array) {
  Variant v;
  // The array moves into a heap block of its own; copies of this Variant later deep-copy it.
  v.v_.emplace<ArrayPtr>(std::make_unique<VarArray>(std::move(array)));
  return v;
}

Variant::Storage Variant::CopyOf(const Storage& s) {
  // The indexes follow the order of Storage: 7 is byte text, 8 inline wide text and 10 the array
  // pointer. The array is copied through VarArray's copy, since a unique_ptr cannot be copied.
  // Every other alternative, SharedWide included, is copied as its own type, so a shared text
  // gains one more reference instead of a new block.
  switch (s.index()) {
    case 7:
      return Storage(std::in_place_type<std::string>, std::get<std::string>(s));
    case 8:
      return Storage(std::in_place_type<std::u16string>, std::get<std::u16string>(s));
    case 10:
      return Storage(std::in_place_type<ArrayPtr>, std::make_unique<VarArray>(*std::get<ArrayPtr>(s)));
    default:
      return std::visit(
          [](const auto& x) -> Storage {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ArrayPtr>)
              return {};  // handled above
            else
              return Storage(std::in_place_type<T>, x);
          },
          s);
  }
}

Variant::Variant(const Variant& other) : v_(CopyOf(other.v_)) {}

// Changes this value: inline wide text moves into a shared const block held by this Variant. The
// returned copy goes through the copy constructor, which copies the shared_ptr, so both then point
// at the same characters. Other kinds come back as plain copies.
Variant Variant::ShareFirst() {
  if (auto* text = std::get_if<std::u16string>(&v_)) {
    auto shared = std::make_shared<const std::u16string>(std::move(*text));
    v_.emplace<SharedWide>(std::move(shared));
  }
  return *this;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying into a temporary first means a copy that throws while allocating text or an array
    // leaves this value unchanged; only the non-throwing move then replaces v_.
    Variant copy(other);
    v_ = std::move(copy.v_);
  }
  return *this;
}

void Variant::Clear() {
  // The inline moves are noexcept: moving the storage throws only for a
  // valueless std::variant (the library's visit), and this one never is,
  // as its alternatives move without throwing.
  static_assert(std::is_nothrow_move_constructible_v<Storage> && std::is_nothrow_move_assignable_v<Storage>);
  v_.emplace<std::monostate>();
}

// Marked noreturn in the header, so the conversion functions can end with a call to it and need no
// return.
void Variant::CannotConvert(VarKind to) const {
  throw EVariantError(std::string("Could not convert variant of type (") + VarKindName(Kind()) +
                      ") into type (" + VarKindName(to) + ")");
}

// ---- conversions ---------------------------------------------------------

bool Variant::AsBool() const {
  switch (Kind()) {
    case VarKind::Empty:
      return false;
    case VarKind::Boolean:
      return std::get<bool>(v_);
    case VarKind::Integer:
      return std::get<int32_t>(v_) != 0;
    case VarKind::Int64:
      return std::get<int64_t>(v_) != 0;
    case VarKind::Double:
      return std::get<double>(v_) != 0;
    case VarKind::Date:
      return std::get<DateVal>(v_).value != 0;
    case VarKind::String:
    case VarKind::OleStr: {
      // Text is judged through its byte form, so OleStr passes through the process code page
      // first.
      const std::string s = AsString();
      std::string_view t = TrimView(s, kLineBlankChars);
      // Accepts the words true and false as SameText matches them, then any number: "0" gives
      // false and " 2.5 " gives true. Other text falls through to the error.
      if (SameText(t, "true")) return true;
      if (SameText(t, "false")) return false;
      double d = 0;
      if (TextToDouble(t, d)) return d != 0;
      break;
    }
    default:
      break;
  }
  CannotConvert(VarKind::Boolean);
}

int64_t Variant::AsInt64() const {
  int64_t r = 0;
  switch (Kind()) {
    case VarKind::Empty:
      return 0;
    case VarKind::Boolean:
      return std::get<bool>(v_) ? -1 : 0;
    case VarKind::Integer:
      return std::get<int32_t>(v_);
    case VarKind::Int64:
      return std::get<int64_t>(v_);
    case VarKind::Double:
    case VarKind::Date:
      // Double and Date share one path, and AsDouble yields a date's raw day number, so 1.75
      // rounds to 2.
      if (DoubleToInt64(AsDouble(), r)) return r;
      throw EVariantError(std::string("Overflow while converting variant of type (") + VarKindName(Kind()) +
                          ") into type (Int64)");
    case VarKind::String:
    case VarKind::OleStr: {
      const std::string s = AsString();
      // The integer parse comes first so long digit strings keep their exact value:
      // "9007199254740993" survives here but would round through a double. Text with a fraction or
      // exponent, such as "2.5", then takes the double path and its rounding.
      if (TextToInt64(s, r)) return r;
      double d = 0;
      if (TextToDouble(s, d)) {
        if (DoubleToInt64(d, r)) return r;
        throw EVariantError(std::string("Overflow while converting variant of type (") + VarKindName(Kind()) +
                            ") into type (Int64)");
      }
      break;
    }
    default:
      break;
  }
  CannotConvert(VarKind::Int64);
}

int Variant::AsInt() const {
  int64_t v = 0;
  // AsInt64 does the parsing and rounding; its errors are rethrown with Integer as the target
  // kind.
  try {
    v = AsInt64();
  } catch (const EVariantError&) {
    // Name the kind the caller asked for.
    if (Kind() == VarKind::Double || Kind() == VarKind::Date || IsText()) {
      double d = 0;
      // Text gets the overflow message only if it parses as a number at all: "1e30" reports
      // overflow, while "abc" reports that it cannot convert.
      bool parsed = !IsText() || TextToDouble(AsString(), d);
      if (parsed)
        throw EVariantError(std::string("Overflow while converting variant of type (") + VarKindName(Kind()) +
                            ") into type (Integer)");
    }
    CannotConvert(VarKind::Integer);
  }
  // Values that fit 64 bits but not 32, such as 3000000000, are refused here with the overflow
  // message.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantError(std::string("Overflow while converting variant of type (") + VarKindName(Kind()) +
                        ") into type (Integer)");
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  switch (Kind()) {
    case VarKind::Empty:
      return 0;
    case VarKind::Boolean:
      return std::get<bool>(v_) ? -1 : 0;
    case VarKind::Integer:
      return std::get<int32_t>(v_);
    case VarKind::Int64:
      // Int64 magnitudes beyond 2^53 lose their low bits in this conversion.
      return static_cast<double>(std::get<int64_t>(v_));
    case VarKind::Double:
      return std::get<double>(v_);
    case VarKind::Date:
      return std::get<DateVal>(v_).value;
    case VarKind::String:
    case VarKind::OleStr: {
      double d = 0;
      if (TextToDouble(AsString(), d)) return d;
      break;
    }
    default:
      break;
  }
  // Null, Dispatch and Array end here, as does text that is not a number.
  CannotConvert(VarKind::Double);
}

double Variant::AsDate() const {
  switch (Kind()) {
    case VarKind::String:
    case VarKind::OleStr: {
      const std::string s = AsString();
      double d = 0;
      // Date forms are tried before plain numbers, so "12:30" is read as a time of day. "45000.5"
      // fails the date parse (no separator after four digits) and is read as a day number.
      if (TextToDate(s, d) || TextToDouble(s, d)) return d;
      // CannotConvert does not return, so control never falls into the numeric cases below.
      CannotConvert(VarKind::Date);
    }
    case VarKind::Empty:
    case VarKind::Boolean:
    case VarKind::Integer:
    case VarKind::Int64:
    case VarKind::Double:
    case VarKind::Date:
      // Numbers and Booleans are taken unchanged as day numbers; Empty gives day zero.
      return AsDouble();
    default:
      CannotConvert(VarKind::Date);
  }
}

std::string Variant::AsString() const {
  switch (Kind()) {
    case VarKind::Empty:
      return {};
    case VarKind::Boolean:
      return std::get<bool>(v_) ? "True" : "False";
    case VarKind::Integer:
      return std::to_string(std::get<int32_t>(v_));
    case VarKind::Int64:
      return std::to_string(std::get<int64_t>(v_));
    case VarKind::Double:
      return DoubleToText(std::get<double>(v_));
    case VarKind::Date:
      return DateToText(std::get<DateVal>(v_).value);
    case VarKind::String:
      return std::get<std::string>(v_);
    case VarKind::OleStr:
      // WideText covers both the inline and the shared wide storage.
      return WideToAnsi(*WideText());
    default:
      CannotConvert(VarKind::String);
  }
}

std::u16string Variant::AsWide() const {
  switch (Kind()) {
    case VarKind::OleStr:
      return *WideText();
    case VarKind::String:
      return AnsiToWide(std::get<std::string>(v_));
    case VarKind::Empty:
    case VarKind::Boolean:
    case VarKind::Integer:
    case VarKind::Int64:
    case VarKind::Double:
    case VarKind::Date: {
      const std::string s = AsString();  // ASCII only
      // Each byte widens to one char16_t, which is exact because these kinds print only ASCII.
      return std::u16string(s.begin(), s.end());
    }
    default:
      CannotConvert(VarKind::OleStr);
  }
}

DispatchPtr Variant::AsDispatch() const {
  switch (Kind()) {
    case VarKind::Empty:
    case VarKind::Null:
      return nullptr;
    case VarKind::Dispatch:
      // Returns a copy of the shared pointer, which adds a reference.
      return std::get<DispatchPtr>(v_);
    default:
      CannotConvert(VarKind::Dispatch);
  }
}

const std::string& Variant::RawString() const {
  // Only the byte-text alternative qualifies; wide text and numbers raise rather than convert.
  if (auto* p = std::get_if<std::string>(&v_)) return *p;
  CannotConvert(VarKind::String);
}

const std::u16string& Variant::RawWide() const {
  // Either wide storage is accepted, so a copy made by Share yields its shared characters.
  if (auto* p = WideText()) return *p;
  CannotConvert(VarKind::OleStr);
}

// ---- arrays --------------------------------------------------------------

VarArray& Variant::Array() {
  // Other kinds raise through NotAnArray instead of returning a reference.
  if (auto* p = std::get_if<ArrayPtr>(&v_)) return **p;
  NotAnArray();
}

const VarArray& Variant::Array() const {
  if (auto* p = std::get_if<ArrayPtr>(&v_)) return **p;
  NotAnArray();
}

int Variant::DimCount() const {
  // The only array accessor that accepts other kinds; the bound and element accessors below raise
  // for them through Array.
  return IsArray() ? Array().DimCount() : 0;
}
int Variant::LowBound(int dim) const {
  return Array().LowBound(dim);
}
int Variant::HighBound(int dim) const {
  return Array().HighBound(dim);
}
Variant& Variant::operator[](int index) {
  return Array()[index];
}
const Variant& Variant::operator[](int index) const {
  return Array()[index];
}
Variant& Variant::At(int i, int j) {
  return Array().At(i, j);
}
const Variant& Variant::At(int i, int j) const {
  return Array().At(i, j);
}

bool Variant::operator==(const Variant& other) const {
  // A wide text compares by its characters however it is held.
  const std::u16string *wide = WideText(), *otherWide = other.WideText();
  // Wide text is checked first because inline and shared storage sit at different indexes yet are
  // the same kind; equal pointers mean one shared block. Wide text never equals byte text, even
  // when the characters match.
  if (wide || otherWide) return wide && otherWide && (wide == otherWide || *wide == *otherWide);
  // Different storage means unequal, so Integer 5 and Int64 5 differ, and so do Double 1 and Date
  // 1.
  if (v_.index() != other.v_.index()) return false;
  switch (v_.index()) {
    // Empty equals Empty and Null equals Null.
    case 0:
    case 1:
      return true;
    case 6:
      return std::get<DateVal>(v_).value == std::get<DateVal>(other.v_).value;
    case 10: {
      const VarArray& a = Array();
      const VarArray& b = other.Array();
      // Arrays match only with the same shape and low bounds; their element vectors then compare
      // through this operator, recursing into nested arrays.
      if (a.DimCount() != b.DimCount()) return false;
      for (int d = 1; d <= a.DimCount(); ++d)
        if (a.LowBound(d) != b.LowBound(d) || a.Count(d) != b.Count(d)) return false;
      return a.Elements() == b.Elements();
    }
    default:
      // The remaining alternatives (bool, the two integers, double, byte text, dispatch pointer)
      // use their own ==, so a dispatch pointer matches only the same object.
      return std::visit(
          [&other](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NullTag> || std::is_same_v<T, DateVal> ||
                          std::is_same_v<T, ArrayPtr> || std::is_same_v<T, std::monostate> ||
                          std::is_same_v<T, SharedWide>)
              return false;  // handled above
            else
              return x == std::get<T>(other.v_);
          },
          v_);
  }
}

// ---- VarArray ------------------------------------------------------------

namespace {

// The element count of low..high, or an error naming the bounds.
int CheckedCount(int low, int high) {
  // The message names the cause: 5..2 reports a high bound below low minus one, while 5..4 is a
  // valid empty range and passes.
  if (!ArrayBoundsAllowed(low, high))
    throw EVariantError("Error creating variant or safe array: bounds " + std::to_string(low) + ".." +
                        std::to_string(high) +
                        (static_cast<long long>(high) < static_cast<long long>(low) - 1
                             ? " (the high bound is below the low bound minus one)"
                             : " (a bound at the end of the integer range, or more than "
                               "2147483647 elements)"));
  // 1..3 gives 3 and 1..0 gives 0; the subtraction runs in long long so extreme bounds cannot
  // overflow int.
  return static_cast<int>(static_cast<long long>(high) - low + 1);
}

}  // namespace

bool ArrayBoundsAllowed(long long low, long long high) {
  constexpr long long kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  // high - low < kMax caps the count at kMax: 0..2147483646 passes with 2147483647 elements, but
  // -1..2147483646 fails.
  return low > kMin && low <= kMax && high >= low - 1 && high < kMax && high - low < kMax;
}

VarArray::VarArray(int low, int high) {
  const int count = CheckedCount(low, high);
  dims_ = 1;
  low_[0] = low;
  count_[0] = count;
  // The new elements are default-constructed, so every one is Empty.
  items_.resize(static_cast<size_t>(count));
}

VarArray::VarArray(int low, std::vector<Variant> items) {
  // The implied high bound is low + size - 1, worked out in long long; an empty vector from low 0
  // gives 0..-1, a valid empty range.
  if (!ArrayBoundsAllowed(low, static_cast<long long>(low) + static_cast<long long>(items.size()) - 1))
    throw EVariantError("Variant or safe array index out of bounds");
  dims_ = 1;
  low_[0] = low;
  // The check above caps the size at INT_MAX, so this cast keeps every element.
  count_[0] = static_cast<int>(items.size());
  items_ = std::move(items);
}

VarArray::VarArray(int low1, int high1, int low2, int high2) {
  const int count1 = CheckedCount(low1, high1), count2 = CheckedCount(low2, high2);
  dims_ = 2;
  low_[0] = low1, low_[1] = low2;
  count_[0] = count1, count_[1] = count2;
  // Each count is below 2^31, so the product fits in size_t.
  items_.resize(static_cast<size_t>(count1) * static_cast<size_t>(count2));
}

int VarArray::DimCount() const {
  return dims_;
}

int VarArray::LowBound(int dim) const {
  if (dim < 1 || dim > DimCount()) throw EVariantError("Variant or safe array index out of bounds");
  return low_[dim - 1];
}

int VarArray::HighBound(int dim) const {
  if (dim < 1 || dim > DimCount()) throw EVariantError("Variant or safe array index out of bounds");
  // Widened before adding so low plus count cannot overflow; an empty dimension starting at 0
  // reports -1.
  return static_cast<int>(static_cast<long long>(low_[dim - 1]) + count_[dim - 1] - 1);
}

int VarArray::Count(int dim) const {
  if (dim < 1 || dim > DimCount()) throw EVariantError("Variant or safe array index out of bounds");
  return count_[dim - 1];
}

Variant& VarArray::operator[](int i) {
  // Reuses the checks of the const overload and returns its element as mutable; this overload runs
  // only on a non-const array.
  return const_cast<Variant&>(static_cast<const VarArray&>(*this)[i]);
}

const Variant& VarArray::operator[](int i) const {
  if (dims_ != 1) {
    // A default-constructed VarArray has no dimensions and reports that it is not an array.
    if (dims_ == 0) NotAnArray();
    throw EVariantError("Variant array has two dimensions: give two indices");
  }
  // The offset is taken in long long so an index far from the low bound cannot overflow: low -10
  // with index 2147483647 gives an offset past the count and raises.
  const long long k = static_cast<long long>(i) - low_[0];
  if (k < 0 || k >= count_[0]) OutOfBounds();
  return items_[static_cast<size_t>(k)];
}

Variant& VarArray::At(int i, int j) {
  return const_cast<Variant&>(static_cast<const VarArray&>(*this).At(i, j));
}

const Variant& VarArray::At(int i, int j) const {
  if (dims_ != 2) {
    if (dims_ == 0) NotAnArray();
    throw EVariantError("Variant array has one dimension: give one index");
  }
  const long long a = static_cast<long long>(i) - low_[0];
  const long long b = static_cast<long long>(j) - low_[1];
  // Example: with bounds 1..3 by 1..2, element (2, 2) gives a = 1 and b = 1, so storage slot 1 + 1
  // * 3 = 4.
  if (a < 0 || a >= count_[0] || b < 0 || b >= count_[1]) OutOfBounds();
  // First index varies fastest.
  return items_[static_cast<size_t>(a + b * count_[0])];
}

void VarArray::Redim(int newHigh) {
  if (dims_ == 0) NotAnArray();
  const int last = dims_ - 1;
  // Only the last dimension changes; its low bound stays, and the new high must pass the same
  // rules as at construction.
  if (!ArrayBoundsAllowed(low_[last], newHigh))
    throw EVariantError("Variant or safe array index out of bounds");
  count_[last] = static_cast<int>(static_cast<long long>(newHigh) - low_[last] + 1);
  // The last dimension varies slowest, so the kept elements stay in place.
  size_t total = 1;
  // Example: a 3 by 2 array with dimension 2 from 1, redimmed to high 4, gets count 4 and 12
  // slots. The first 6 keep their (i, j), and slots 6 to 11 are new Empty values; shrinking drops
  // the trailing columns.
  for (int d = 0; d < dims_; ++d) total *= static_cast<size_t>(count_[d]);
  items_.resize(total);
}

std::vector<Variant>& VarArray::Elements() {
  return items_;
}
const std::vector<Variant>& VarArray::Elements() const {
  return items_;
}

Variant VarArrayOf(std::vector<Variant> values) {
  Variant v;
  // Built directly into v_ through friendship. The array starts at 0 and passes the same bound
  // check as the (low, items) constructor, so more than INT_MAX values raise.
  v.v_.emplace<Variant::ArrayPtr>(std::make_unique<VarArray>(0, std::move(values)));
  return v;
}

}  // namespace qz
