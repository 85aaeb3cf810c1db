/*
 * Converts Variants to JSON text and back. VariantToJson writes plain JSON for scalars, strings
 * and zero-based one-dimensional arrays, and tagged objects ("empty", "date", "object",
 * "low"/"count"/"items") for what JSON cannot show. JsonToVariant parses with TJsonReader into a
 * TJsonValue tree, then ToVariant maps it, sending objects to TaggedToVariant to undo the tags. An
 * object reads back only as its class name.
 */
#include "jobserver/varjson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// Caps the recursion of both Append and Value, so very deep input ends in EVariantError.
constexpr int kMaxDepth = 64;

void AppendString(std::string& out, const std::string& utf8) {
  AppendQuoted(out, utf8, TQuoteStyle::Json);
}

void AppendDouble(std::string& out, double v) {
  // NaN and infinities have no JSON form and are written as null, so they read back as Null rather
  // than Double.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Append(std::string& out, const Variant& v, int depth) {
  switch (v.Kind()) {
    // Empty differs from Null, so it gets a tagged object that TaggedToVariant turns back into
    // Variant().
    case VarKind::Empty:
      out += "{\"empty\": true}";
      return;
    case VarKind::Null:
      out += "null";
      return;
    case VarKind::Boolean:
      out += v.AsBool() ? "true" : "false";
      return;
    case VarKind::Integer:
    // Both widths are written as digits; reading returns an int when the value fits 32 bits, so a
    // small Int64 comes back as Integer.
    case VarKind::Int64:
      out += std::to_string(v.AsInt64());
      return;
    case VarKind::Double:
      AppendDouble(out, v.AsDouble());
      return;
    // The format's finest part is seconds.
    case VarKind::Date:
      out += "{\"date\": ";
      AppendString(out, FormatDateTime("yyyy-mm-dd hh:nn:ss", v.AsDate()));
      out += '}';
      return;
    case VarKind::OleStr:
    case VarKind::String:
      AppendString(out, VariantToUtf8(v));
      return;
    case VarKind::Dispatch: {
      DispatchPtr obj = v.AsDispatch();
      out += "{\"object\": ";
      AppendString(out, obj ? obj->ClassName() : std::string());
      out += '}';
      return;
    }
    case VarKind::Array:
      break;
  }
  // Only arrays reach this point.
  if (depth >= kMaxDepth) throw EVariantError("Array nested too deeply");
  const VarArray& a = v.Array();
  auto items = [&] {
    out += '[';
    bool first = true;
    for (const Variant& e : a.Elements()) {
      if (!first) out += ", ";
      first = false;
      Append(out, e, depth + 1);
    }
    out += ']';
  };
  // Two dimensions give low bounds and counts per dimension with the items flat in Elements()
  // order; a one-dimensional array from 1 holding 7, 8, 9 gives {"low": 1, "items": [7, 8, 9]}; a
  // zero-based one stays a plain list.
  if (a.DimCount() == 2) {
    out += "{\"low\": [" + std::to_string(a.LowBound(1)) + ", " + std::to_string(a.LowBound(2)) +
           "], \"count\": [" + std::to_string(a.Count(1)) + ", " + std::to_string(a.Count(2)) +
           "], \"items\": ";
    items();
    out += '}';
  } else if (a.DimCount() == 1 && a.LowBound(1) != 0) {
    out += "{\"low\": " + std::to_string(a.LowBound(1)) + ", \"items\": ";
    items();
    out += '}';
  } else {
    items();
  }
}

}  // namespace

// OleStr is already wide; String holds ANSI text taken through the code page to wide first; any
// other kind uses its own wide form.
std::string VariantToUtf8(const Variant& value) {
  if (value.Kind() == VarKind::OleStr) return WideToUtf8(value.RawWide());
  if (value.Kind() == VarKind::String) return WideToUtf8(AnsiToWide(value.RawString()));
  return WideToUtf8(value.AsWide());
}

std::string VariantToJson(const Variant& value) {
  std::string out;
  Append(out, value, 0);
  return out;
}

}  // namespace qz

namespace qz {

namespace {

// A reader of standard JSON text into TJsonValue.
class TJsonReader {
 public:
  // Holds a reference to text, so the reader must not outlive it; ParseJson uses it within one
  // expression.
  explicit TJsonReader(const std::string& text) : s_(text) {}

  // The text must be one value with only blanks around it; "1 2" fails with "text after the
  // value".
  TJsonValue ReadAll() {
    TJsonValue v = Value(0);
    Blanks();
    if (pos_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw EVariantError("Invalid JSON at " + std::to_string(pos_) + ": " + what);
  }
  void Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  bool Take(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("'") + c + "' expected");
  }
  // No blanks are skipped here; Value has skipped them. "nullx" matches "null" and then fails in
  // ReadAll.
  bool Word(std::string_view w) {
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  // Writes the code point as 1 to 4 UTF-8 bytes; U+00E9 becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  // Reads exactly four hex digits of either case; "00e9" gives 0xE9.
  uint32_t Hex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= uint32_t(c - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return v;
  }
  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated text");
      const char c = s_[pos_++];
      if (c == '"') return out;
      // Bytes other than quote and backslash are copied as they are, so UTF-8 text passes
      // unchanged.
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) Fail("unterminated escape");
      switch (const char e = s_[pos_++]) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            const uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }
  // Takes a sign and then any run of digits and . e E + - greedily, leaving from_chars to judge;
  // "-" alone or "1-2" fails as a bad number.
  TJsonValue Number() {
    const size_t start = pos_;
    bool integral = true;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c >= '0' && c <= '9') {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
        integral = false;
        ++pos_;
      } else {
        break;
      }
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (first == last) Fail("value expected");
    TJsonValue v;
    v.kind = TJsonValue::Number;
    if (integral) {
      // Digits beyond int64 give an out-of-range error here and are read as a double below
      // instead.
      auto r = std::from_chars(first, last, v.integer);
      if (r.ec == std::errc() && r.ptr == last) {
        v.isInteger = true;
        v.number = static_cast<double>(v.integer);
        return v;
      }
    }
    // "1.5" and "1e3" reach here and keep isInteger false, even when the value is whole.
    auto r = std::from_chars(first, last, v.number);
    if (r.ec != std::errc() || r.ptr != last) Fail("bad number");
    return v;
  }
  // Anything that is not a string, list, object or literal goes to Number, which reports "value
  // expected" when nothing numeric is there.
  TJsonValue Value(int depth) {
    if (depth > kMaxDepth) Fail("nested too deeply");
    Blanks();
    if (pos_ >= s_.size()) Fail("value expected");
    TJsonValue v;
    const char c = s_[pos_];
    if (c == '"') {
      v.kind = TJsonValue::String;
      v.text = String();
    } else if (c == '[') {
      v.kind = TJsonValue::Array;
      Expect('[');
      if (!Take(']')) {
        do {
          v.items.push_back(Value(depth + 1));
        } while (Take(','));
        Expect(']');
      }
    } else if (c == '{') {
      v.kind = TJsonValue::Object;
      Expect('{');
      if (!Take('}')) {
        do {
          Blanks();
          std::string key = String();
          Expect(':');
          // Members keep their order in a vector, duplicates included; Member returns the first
          // one.
          v.members.push_back({std::move(key), Value(depth + 1)});
        } while (Take(','));
        Expect('}');
      }
    } else if (Word("null")) {
      v.kind = TJsonValue::Null;
    } else if (Word("true")) {
      v.kind = TJsonValue::Boolean;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = TJsonValue::Boolean;
    } else {
      return Number();
    }
    return v;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

// For JSON that parses but is not a form VariantToJson writes.
[[noreturn]] void NotStored(const std::string& what) {
  throw EVariantError("Invalid stored value: " + what);
}

// Needs an integral Number within int32; "1.0" is refused because isInteger is set only for plain
// digits.
int SmallInt(const TJsonValue* v, const char* what) {
  if (!v || v->kind != TJsonValue::Number || !v->isInteger || v->integer < INT32_MIN ||
      v->integer > INT32_MAX)
    NotStored(std::string(what) + " is not an integer");
  return static_cast<int>(v->integer);
}

Variant ToVariant(const TJsonValue& v);

std::vector<Variant> ToItems(const TJsonValue* items) {
  if (!items || items->kind != TJsonValue::Array) NotStored("\"items\" is not an array");
  std::vector<Variant> out;
  out.reserve(items->items.size());
  for (const TJsonValue& e : items->items) out.push_back(ToVariant(e));
  return out;
}

// The tagged objects of VariantToJson.
Variant TaggedToVariant(const TJsonValue& v) {
  // The first tag present decides, checked as empty, date, object, low; the value of "empty" is
  // not looked at.
  if (const TJsonValue* e = v.Member("empty")) {
    (void)e;
    return Variant();
  }
  if (const TJsonValue* d = v.Member("date")) {
    int y, mo, day, h, mi, sec;
    char tail;
    // The trailing %c catches any extra character, so exactly 6 matched fields are required.
    if (d->kind != TJsonValue::String ||
        std::sscanf(d->text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &day, &h, &mi, &sec, &tail) != 6)
      NotStored("bad date");
    TDateTime date = 0;
    if (!TryEncodeDate(y, mo, day, date) || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
      NotStored("bad date " + d->text);
    const TDateTime time = EncodeTime(h, mi, sec, 0);
    // For a negative day number the time is subtracted, so the fraction's size carries the time of
    // day: day -2 at 06:00 gives -2.25.
    return Variant::FromDate(date < 0 ? date - time : date + time);
  }
  if (const TJsonValue* o = v.Member("object")) {
    // No object can be made again from its class name; the name stands for it.
    return Variant(Utf8ToWide(o->kind == TJsonValue::String ? o->text : std::string()));
  }
  // What remains must be an array: "low" as a list means two dimensions, as a number one.
  const TJsonValue* low = v.Member("low");
  if (!low) NotStored("an object that VariantToJson does not write");
  std::vector<Variant> items = ToItems(v.Member("items"));
  if (low->kind == TJsonValue::Array) {
    const TJsonValue* count = v.Member("count");
    if (low->items.size() != 2 || !count || count->kind != TJsonValue::Array || count->items.size() != 2)
      NotStored("a two-dimensional array needs two bounds and two counts");
    const int low1 = SmallInt(&low->items[0], "a low bound"), low2 = SmallInt(&low->items[1], "a low bound");
    const int count1 = SmallInt(&count->items[0], "a count"), count2 = SmallInt(&count->items[1], "a count");
    // Counts 2 and 3 need 6 items; the product is taken in int64 so it cannot overflow int.
    if (count1 < 0 || count2 < 0 || int64_t(count1) * count2 != int64_t(items.size()))
      NotStored("the item count does not match the dimensions");
    // The high bound is low + count - 1 in int64: low 1, count 3 gives 3; a count of 0 gives one
    // below low, left to ArrayBoundsAllowed.
    const int64_t high1 = int64_t(low1) + count1 - 1, high2 = int64_t(low2) + count2 - 1;
    if (!ArrayBoundsAllowed(low1, high1) || !ArrayBoundsAllowed(low2, high2)) NotStored("bad array bounds");
    VarArray a(low1, int(high1), low2, int(high2));
    a.Elements() = std::move(items);
    return Variant::FromArray(std::move(a));
  }
  // The last bound follows from the item count: low 5 with 3 items gives 5..7.
  const int first = SmallInt(low, "the low bound");
  const int64_t last = int64_t(first) + int64_t(items.size()) - 1;
  if (!ArrayBoundsAllowed(first, last)) NotStored("bad array bounds");
  VarArray a(first, int(last));
  a.Elements() = std::move(items);
  return Variant::FromArray(std::move(a));
}

// Plain JSON maps as null to Null, numbers to int, int64 or double, text to wide string, lists to
// zero-based arrays and objects to the tagged forms.
Variant ToVariant(const TJsonValue& v) {
  switch (v.kind) {
    case TJsonValue::Null:
      return Variant::Null();
    case TJsonValue::Boolean:
      return Variant(v.boolean);
    case TJsonValue::Number:
      if (v.isInteger)
        return v.integer >= INT32_MIN && v.integer <= INT32_MAX ? Variant(static_cast<int>(v.integer))
                                                                : Variant(v.integer);
      return Variant(v.number);
    case TJsonValue::String:
      return Variant(Utf8ToWide(v.text));
    case TJsonValue::Array: {
      VarArray a(0, static_cast<int>(v.items.size()) - 1);
      for (size_t i = 0; i < v.items.size(); ++i) a[static_cast<int>(i)] = ToVariant(v.items[i]);
      return Variant::FromArray(std::move(a));
    }
    case TJsonValue::Object:
      return TaggedToVariant(v);
  }
  // Reached only for a kind the switch does not name; gives Empty.
  return Variant();
}

}  // namespace

const TJsonValue* TJsonValue::Member(const std::string& name) const {
  for (const auto& [key, value] : members)
    if (key == name) return &value;
  return nullptr;
}

TJsonValue ParseJson(const std::string& text) {
  return TJsonReader(text).ReadAll();
}

// Both parse errors and refused stored forms arrive as EVariantError.
Variant JsonToVariant(const std::string& json) {
  return ToVariant(ParseJson(json));
}

}  // namespace qz
