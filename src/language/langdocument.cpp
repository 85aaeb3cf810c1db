/*
 * Reads a small XML subset into a flat list of elements in document order, each with its name and
 * its attributes. LoadFromFile reads the raw bytes and hands them to LoadFromText. LoadFromText
 * strips a UTF-8 mark, takes the code page from the XML declaration and runs TParser over the
 * text. TParser makes one pass, skipping comments, CDATA, declarations and text content, and
 * counts nesting only to check balance and a single top-level element. On any failure the list is
 * left empty and ParseError holds the reason.
 */
#include "language/langdocument.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/sys/codepage.h"

namespace qz {

// A linear search in attribute order, so with a duplicate name the first one wins; null when the
// name is absent.
const std::string* TLangElement::Attribute(const std::string& name) const {
  for (const auto& [n, v] : Attributes)
    if (n == name) return &v;
  return nullptr;
}

// elements_ holds every start tag in document order, so the first match is the first element of
// that name at any depth.
const TLangElement* TLangDocument::Find(const std::string& name) const {
  for (const TLangElement& e : elements_)
    if (e.Name == name) return &e;
  return nullptr;
}

// A file that cannot be opened clears the list as a failed parse does. The bytes are read in
// binary mode so none is altered before the encoding is known.
bool TLangDocument::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    elements_.clear();
    error_ = "The system cannot locate the object specified.";
    return false;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  return LoadFromText(buf.str());
}

namespace {

// Any byte with the high bit set counts, so multibyte names are read whole without being decoded.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The declared encoding as a code page; XML's default is UTF-8.
int DeclaredCodePage(const std::string& text) {
  // Only a text that begins exactly with the declaration is examined; anything else is taken as
  // UTF-8 (65001).
  if (text.compare(0, 5, "<?xml") != 0) return 65001;
  const size_t end = text.find("?>");
  const std::string decl = text.substr(0, end);
  const size_t at = decl.find("encoding");
  if (at == std::string::npos) return 65001;
  const size_t q = decl.find_first_of("\"'", at);
  if (q == std::string::npos) return 65001;
  // The value ends at the next quote of the same kind: encoding='gbk' yields gbk, upper-cased to
  // GBK, which maps to 936.
  const size_t q2 = decl.find(decl[q], q + 1);
  std::string enc = decl.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
  for (char& c : enc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (enc == "GB2312" || enc == "GBK" || enc == "GB18030" || enc == "CP936") return 936;
  if (enc == "BIG5" || enc == "CP950") return 950;
  if (enc == "ISO-8859-1" || enc == "WINDOWS-1252") return 1252;
  return 65001;
}

// A single-pass scanner with cursor i_; it keeps a reference to the text, so the string passed in
// must outlive it.
class TParser {
 public:
  TParser(const std::string& text, int codePage) : s_(text), cp_(codePage) {}

  // Only '<' matters at this level, and other bytes are skipped one by one. depth counts open
  // elements, and every start tag, self-closing or not, is appended to out in order.
  bool Run(std::vector<TLangElement>& out, std::string& error) {
    int depth = 0;
    bool rootSeen = false;
    while (i_ < s_.size()) {
      if (s_[i_] != '<') {
        ++i_;
        continue;
      }
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail(error, "Unterminated comment.");
      } else if (Starts("<![CDATA[")) {
        if (!SkipPast("]]>")) return Fail(error, "Unterminated CDATA section.");
      } else if (Starts("<?") || Starts("<!")) {
        if (!SkipPast(">")) return Fail(error, "Unterminated declaration.");
      } else if (Starts("</")) {
        i_ += 2;
        ReadName();
        if (!SkipPast(">")) return Fail(error, "Unterminated end tag.");
        // Decrementing before the test catches a stray end tag as soon as depth would drop below
        // zero.
        if (--depth < 0) return Fail(error, "End tag without start tag.");
      } else {
        ++i_;
        TLangElement e;
        e.Name = ReadName();
        if (e.Name.empty()) return Fail(error, "A name was started with an invalid character.");
        // For <a/><b/>, a leaves depth at 0 with rootSeen set, so b is refused here.
        if (rootSeen && depth == 0)
          return Fail(error, "Only one top level element is allowed in an XML document.");
        bool empty = false;
        for (;;) {
          SkipBlanks();
          if (i_ >= s_.size()) return Fail(error, "Unexpected end of input.");
          if (Starts("/>")) {
            i_ += 2;
            empty = true;
            break;
          }
          if (s_[i_] == '>') {
            ++i_;
            break;
          }
          std::string name = ReadName();
          if (name.empty()) return Fail(error, "A name was started with an invalid character.");
          SkipBlanks();
          if (i_ >= s_.size() || s_[i_] != '=')
            return Fail(error, "Missing equals sign between attribute and value.");
          ++i_;
          SkipBlanks();
          if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\''))
            return Fail(error, "A string literal was expected.");
          // The value runs to the next quote of the same kind, so a double-quoted value may hold
          // single quotes.
          const char quote = s_[i_++];
          const size_t end = s_.find(quote, i_);
          if (end == std::string::npos) return Fail(error, "Unterminated string literal.");
          e.Attributes.emplace_back(std::move(name), Decode(s_.substr(i_, end - i_)));
          i_ = end + 1;
        }
        rootSeen = true;
        out.push_back(std::move(e));
        if (!empty) ++depth;
      }
    }
    if (!rootSeen) return Fail(error, "XML document must have a top level element.");
    if (depth != 0) return Fail(error, "The following tags were not closed.");
    return true;
  }

 private:
  bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
  }
  bool Starts(const char* p) const { return s_.compare(i_, std::char_traits<char>::length(p), p) == 0; }
  bool SkipPast(const char* p) {
    const size_t at = s_.find(p, i_);
    if (at == std::string::npos) return false;
    i_ = at + std::char_traits<char>::length(p);
    return true;
  }
  void SkipBlanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  std::string ReadName() {
    const size_t start = i_;
    while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  // Character references resolved, then the document's encoding turned into
  // the process code page (names are ASCII in practice and kept as written).
  std::string Decode(const std::string& raw) const {
    // Bytes between references collect in run and are converted in one piece by flush, so a
    // multibyte character is never split. References go straight into wide as UTF-16.
    std::u16string wide;
    std::string run;
    auto flush = [&] {
      if (run.empty()) return;
      std::u16string w;
      if (cp_ == 65001)
        w = Utf8ToWide(run);
      else
        SysCodePageToWide(run, cp_, w);
      wide += w;
      run.clear();
    };
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '&') {
        run += raw[k];
        continue;
      }
      const size_t semi = raw.find(';', k);
      if (semi == std::string::npos) {
        run += raw[k];
        continue;
      }
      const std::string ref = raw.substr(k + 1, semi - k - 1);
      char32_t c = 0;
      if (ref == "amp")
        c = '&';
      else if (ref == "lt")
        c = '<';
      else if (ref == "gt")
        c = '>';
      else if (ref == "quot")
        c = '"';
      else if (ref == "apos")
        c = '\'';
      else if (ref.size() > 1 && ref[0] == '#') {
        try {
          // Hex or decimal; stoul throws on missing digits or overflow, which leaves c at 0. For
          // example, &#x4E2D; gives 0x4E2D.
          c = ref[1] == 'x' || ref[1] == 'X' ? char32_t(std::stoul(ref.substr(2), nullptr, 16))
                                             : char32_t(std::stoul(ref.substr(1)));
        } catch (...) {
          c = 0;
        }
      }
      // Unknown names, zero, failed and out-of-range values keep the '&' as literal text, and
      // scanning resumes at the next byte.
      if (c == 0 || c > 0x10FFFF) {
        run += raw[k];
        continue;
      }
      flush();
      // For 0x1F600, subtracting 0x10000 gives 0xF600, so the pair is 0xD800+0x3D = 0xD83D and
      // 0xDC00+0x200 = 0xDE00.
      if (c >= 0x10000) {
        c -= 0x10000;
        wide += char16_t(0xD800 + (c >> 10));
        wide += char16_t(0xDC00 + (c & 0x3FF));
      } else {
        wide += char16_t(c);
      }
      k = semi;
    }
    flush();
    return WideToAnsi(wide);
  }

  const std::string& s_;
  int cp_;
  size_t i_ = 0;
};

}  // namespace

// Clearing first means a failed load never leaves elements from an earlier document behind.
bool TLangDocument::LoadFromText(const std::string& text) {
  elements_.clear();
  error_.clear();
  std::string body = text;
  // The mark must go before DeclaredCodePage runs, since it requires the text to start with <?xml.
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);  // UTF-8 mark
  TParser parser(body, DeclaredCodePage(body));
  if (!parser.Run(elements_, error_)) {
    elements_.clear();
    return false;
  }
  return true;
}

}  // namespace qz
