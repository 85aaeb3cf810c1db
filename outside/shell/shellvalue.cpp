/*
 * Turns the shell's value notation into Variants and back. TLiteralParser reads the text by
 * recursive descent with one position, pos_. Value looks at the first character and hands off to
 * Array, Text or Number, or else matches a keyword. Every step returns an empty text on success,
 * or an error ending in the column pos_ + 1; many steps first move pos_ back so that this column
 * points at the start of the bad token. FormatInto and FormatArray write the same notation, with
 * the same depth limit. ScreenBytes is separate and converts UTF-8 to the code page of a control's
 * font.
 */
#include "shellvalue.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"
#include "platform/ui/component.h"
#include "platform/ui/font.h"
#include "platform/ui/rtti.h"
#include "platform/ui/textdecode.h"

namespace qz {

namespace {

// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxDepth = 32;

class TLiteralParser {
 public:
  explicit TLiteralParser(std::string_view text) : s_(text) {}

  // The whole text must be one value, with blanks allowed on either side. For "  5 x" the value
  // ends at position 3 and the blank is skipped to 4, so the result is "unexpected text after the
  // value at column 5".
  std::string Parse(Variant& out) {
    SkipBlanks();
    if (pos_ >= s_.size()) return "expected a value";
    std::string error = Value(out, 0);
    if (!error.empty()) return error;
    SkipBlanks();
    if (pos_ < s_.size()) return At("unexpected text after the value");
    return {};
  }

 private:
  std::string At(const std::string& what) const { return what + " at column " + std::to_string(pos_ + 1); }
  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // A keyword matches only when no letter, digit or underscore follows it, so "trueish" is not
  // true and Value reports "expected a value".
  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    size_t end = pos_ + w.size();
    if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_'))
      return false;
    pos_ = end;
    return true;
  }

  // The top level is depth 0 and each array passes depth + 1 to its elements. The elements of an
  // array nested 33 deep are therefore refused, scalars included.
  std::string Value(Variant& out, int depth) {
    if (depth > kMaxDepth) return At("arrays nested too deeply");
    SkipBlanks();
    if (pos_ >= s_.size()) return At("expected a value");
    char c = s_[pos_];
    if (c == '[') return Array(out, depth);
    if (c == '"') return Text(out);
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    if (Word("true")) {
      out = Variant(true);
      return {};
    }
    if (Word("false")) {
      out = Variant(false);
      return {};
    }
    if (Word("null")) {
      out = Variant::Null();
      return {};
    }
    if (Word("empty")) {
      out = Variant();
      return {};
    }
    return At("expected a value");
  }

  // "[]" is handled before the loop because the loop needs a value first. So "[1,]" fails with
  // "expected a value" at the ']'.
  std::string Array(Variant& out, int depth) {
    ++pos_;  // [
    std::vector<Variant> items;
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = VarArrayOf({});
      return {};
    }
    for (;;) {
      Variant item;
      std::string error = Value(item, depth + 1);
      if (!error.empty()) return error;
      items.push_back(std::move(item));
      SkipBlanks();
      if (pos_ >= s_.size()) return At("missing ']'");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        out = VarArrayOf(std::move(items));
        return {};
      }
      return At("expected ',' or ']'");
    }
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A backslash as the last character ends the loop, and the text is reported as unclosed. On an
  // escape error pos_ goes back 2 so the column points at the backslash. For an unclosed text it
  // goes back to the opening quote.
  std::string Text(Variant& out) {
    size_t start = pos_++;
    std::string utf8;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        utf8 += c;
        continue;
      }
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      switch (e) {
        case '"':
          utf8 += '"';
          break;
        case '\\':
          utf8 += '\\';
          break;
        case 'n':
          utf8 += '\n';
          break;
        case 'r':
          utf8 += '\r';
          break;
        case 't':
          utf8 += '\t';
          break;
        // \xHH makes one UTF-16 unit from U+0000 to U+00FF, converted to UTF-8, so "\xE9" stands
        // for the character é and not for a raw byte.
        case 'x': {
          int hi = pos_ < s_.size() ? HexDigit(s_[pos_]) : -1;
          int lo = pos_ + 1 < s_.size() ? HexDigit(s_[pos_ + 1]) : -1;
          if (hi < 0 || lo < 0) {
            pos_ -= 2;
            return At("\\x needs two hexadecimal digits");
          }
          pos_ += 2;
          char16_t unit = char16_t(hi * 16 + lo);
          utf8 += WideToUtf8(std::u16string_view(&unit, 1));
          break;
        }
        default:
          pos_ -= 2;
          return At(std::string("unknown escape '\\") + e + "'");
      }
    }
    if (pos_ >= s_.size()) {
      pos_ = start;
      return At("text without its closing '\"'");
    }
    ++pos_;  // closing quote
    out = Variant(Utf8ToWide(utf8));
    return {};
  }

  // An optional '-' and digits, then an optional '.' with digits; there is no exponent, so in
  // "1e5" the "e5" is left over and Parse rejects it. Any fraction gives a double. An integer in
  // int range gives an int and a larger one gives an int64: 3000000000 becomes int64.
  std::string Number(Variant& out) {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    size_t digits = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ == digits) {
      pos_ = start;
      return At("expected a number");
    }
    bool fraction = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      fraction = true;
      size_t f = ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      if (pos_ == f) return At("expected digits after '.'");
    }
    std::string text(s_.substr(start, pos_ - start));
    // errno is cleared because strtoll sets it only on failure; only the integer path checks
    // ERANGE.
    errno = 0;
    if (fraction) {
      out = Variant(std::strtod(text.c_str(), nullptr));
      return {};
    }
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
      pos_ = start;
      return At("number out of range");
    }
    if (v >= INT_MIN && v <= INT_MAX)
      out = Variant(int(v));
    else
      out = Variant(int64_t(v));
    return {};
  }

  std::string_view s_;
  size_t pos_ = 0;
};

void FormatInto(const Variant& v, std::string& out, int depth);

// Past kMaxDepth the array prints as "[...]" and is not followed further. Two-dimensional arrays
// print as a list of rows.
void FormatArray(const Variant& v, std::string& out, int depth) {
  if (depth > kMaxDepth) {
    out += "[...]";
    return;
  }
  const VarArray& a = v.Array();
  if (a.DimCount() == 2) {
    out += '[';
    for (int i = a.LowBound(1); i <= a.HighBound(1); ++i) {
      if (i > a.LowBound(1)) out += ", ";
      out += '[';
      for (int j = a.LowBound(2); j <= a.HighBound(2); ++j) {
        if (j > a.LowBound(2)) out += ", ";
        FormatInto(a.At(i, j), out, depth + 1);
      }
      out += ']';
    }
    out += ']';
    return;
  }
  out += '[';
  for (int i = a.LowBound(); i <= a.HighBound(); ++i) {
    if (i > a.LowBound()) out += ", ";
    FormatInto(a[i], out, depth + 1);
  }
  out += ']';
  // Only a one-dimensional array gets the low bound: bounds 1..2 holding 5 and 6 print as "[5,
  // 6]@1", so that it can be told apart from a 0-based array.
  if (a.DimCount() == 1 && a.LowBound() != 0) out += "@" + std::to_string(a.LowBound());
}

void FormatInto(const Variant& v, std::string& out, int depth) {
  switch (v.Kind()) {
    case VarKind::Empty:
      out += "empty";
      return;
    case VarKind::Null:
      out += "null";
      return;
    case VarKind::Boolean:
      out += v.AsBool() ? "true" : "false";
      return;
    case VarKind::Integer:
    case VarKind::Int64:
      out += std::to_string(v.AsInt64());
      return;
    case VarKind::Double:
      // A double is written by the Variant's own text conversion.
      out += v.AsString();
      return;
    case VarKind::Date:
      out += "date(\"" + FormatDateTime("yyyy-mm-dd hh:nn:ss", v.AsDate()) + "\")";
      return;
    case VarKind::OleStr:
      out += QuoteUtf8(WideToUtf8(v.RawWide()));
      return;
    case VarKind::String:
      // Byte texts are read in the process code page before quoting, so that all output is UTF-8.
      out += QuoteUtf8(CodePageToUtf8(v.RawString(), GetProcessCodePage()));
      return;
    case VarKind::Dispatch: {
      DispatchPtr d = v.AsDispatch();
      out += "<object " + (d ? d->ClassName() : std::string("nil")) + ">";
      return;
    }
    case VarKind::Array:
      FormatArray(v, out, depth);
      return;
  }
  // Kinds that have no case above print their kind name in angle brackets.
  out += "<";
  out += VarKindName(v.Kind());
  out += ">";
}

}  // namespace

std::string ParseValueLiteral(std::string_view text, Variant& out) {
  return TLiteralParser(text).Parse(out);
}

std::string QuoteUtf8(std::string_view utf8) {
  std::string out;
  AppendQuoted(out, utf8, TQuoteStyle::Script);
  return out;
}

std::string FormatValue(const Variant& value) {
  std::string out;
  FormatInto(value, out, 0);
  return out;
}

// The font is looked up through the published "Font" property. A null component, or one without a
// TFont, uses the process code page.
std::string ScreenBytes(TComponent* c, std::string_view utf8) {
  const auto* font = c ? dynamic_cast<TFont*>(GetObjectPropByName(c, "Font")) : nullptr;
  return Utf8ToCodePage(utf8, font ? CharsetCodePage(font->Charset()) : GetProcessCodePage());
}

}  // namespace qz
