// Build step: writes descriptions (.qzf) as the constant tables the form
// reader walks (platform/ui/formreader.h): parsed, numbers converted, texts
// unquoted and joined, dotted names split, a lookup slot for every name.
// The texts stay UTF-8 in the written source, so that the compiler turns
// them into the library's code page as it does every other literal.
//
//   mkformtables OUT.cpp HEADER FUNCTION DESCRIPTION.qzf...
//
// OUT.cpp defines `TFormDesc FUNCTION(std::string_view className)`
// (declared in HEADER): the description of a class, or none. The tables
// hold numbers, not addresses (a text is a place in one text, records are
// numbered in their arrays), so the library needs no relocation for them.
// A part of a class's description (a file NAME.part.qzf, whose outermost
// block is `object PartName: TClass`) is found as "TClass.PartName".
// A malformed description stops the build with the file and line. This
// step needs no class records: mkformtexts checks the descriptions against
// them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/formreader.h"

namespace {

// The bytes as a C++ literal of std::string_view (its length the compiler's,
// after the conversion to the library's code page).
std::string Literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"' || c == '?') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", unsigned(u));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"sv";
}

std::string IntLiteral(int64_t v) {
  if (v == INT64_MIN) return "INT64_MIN";
  return "int64_t{" + std::to_string(v) + "}";
}

std::string FloatLiteral(double v) {
  if (std::isnan(v)) return "std::numeric_limits<double>::quiet_NaN()";
  if (std::isinf(v))
    return v > 0 ? "std::numeric_limits<double>::infinity()" : "-std::numeric_limits<double>::infinity()";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

const char* KindName(qz::TFormValue::Kind k) {
  using K = qz::TFormValue::Kind;
  switch (k) {
    case K::String:
      return "String";
    case K::Number:
      return "Number";
    case K::Ident:
      return "Ident";
    case K::Set:
      return "Set";
    case K::List:
      return "List";
  }
  return "Ident";
}

// The tables of every description given: texts numbered (one number for the
// same text), the lists of texts (split names, list values) as runs of
// text numbers, records and slots numbered in their arrays.
class TWriter {
 public:
  // The tables of one description; the number of its root record, or -1 on a fault.
  long Add(const std::string& path, const qz::TFormNode& root) {
    path_ = path;
    const size_t at = nodes_.size();
    nodes_.emplace_back();
    Fill(at, root);
    return ok_ ? long(at) : -1;
  }

  bool Ok() const { return ok_; }

  // The number of a text.
  size_t Text(const std::string& t) {
    auto [it, made] = textIds_.try_emplace(t, texts_.size());
    if (made) texts_.push_back(t);
    return it->second;
  }

  std::string Body() const {
    std::ostringstream out;
    out << "constexpr std::string_view kTexts[] = {\n";
    for (const std::string& t : texts_) out << "    " << Literal(t) << ",\n";
    out << "};\n\n"
           "// Where each text starts in kText (converted to the library's code page by\n"
           "// the compiler, so its length is the compiler's), and the texts one after\n"
           "// another: worked out while compiling, so that no record holds an address.\n"
           "constexpr size_t kTextCount = std::size(kTexts);\n"
           "constexpr auto kTextAt = [] {\n"
           "  std::array<uint32_t, kTextCount + 1> at{};\n"
           "  for (size_t i = 0; i < kTextCount; ++i) at[i + 1] = at[i] + uint32_t(kTexts[i].size());\n"
           "  return at;\n"
           "}();\n"
           "constexpr auto kText = [] {\n"
           "  std::array<char, kTextAt[kTextCount] + 1> text{};\n"
           "  for (size_t i = 0; i < kTextCount; ++i)\n"
           "    for (size_t k = 0; k < kTexts[i].size(); ++k) text[kTextAt[i] + k] = kTexts[i][k];\n"
           "  return text;\n"
           "}();\n"
           "constexpr TFormTextRef T(size_t i) {\n"
           "  return {kTextAt[i], uint32_t(kTexts[i].size())};\n"
           "}\n\n";
    out << "const TFormTextRef kRefs[] = {\n";
    for (size_t r : refs_) out << "    T(" << r << "),\n";
    if (refs_.empty()) out << "    {},\n";
    out << "};\n\nconst TFormTableProp kProps[] = {\n";
    for (const std::string& p : props_) out << "    " << p << ",\n";
    if (props_.empty()) out << "    {},\n";
    out << "};\n\nconst TFormTableNode kNodes[] = {\n";
    for (const std::string& n : nodes_) out << "    " << n << ",\n";
    out << "};\n\nTFormSlot kSlots[" << (slots_ ? slots_ : 1) << "];\n\n"
        << "const TFormTables kTables = {kText.data(), kRefs, kProps, kNodes, kSlots};\n\n";
    return out.str();
  }

 private:
  size_t Slots(size_t n) {
    const size_t first = slots_;
    slots_ += n;
    return first;
  }

  // A run of texts in kRefs (the same run once), its first entry.
  size_t Refs(const std::vector<std::string>& v) {
    if (v.empty()) return 0;
    auto [it, made] = runs_.try_emplace(v, refs_.size());
    if (made)
      for (const std::string& t : v) refs_.push_back(Text(t));
    return it->second;
  }

  std::string Prop(const qz::TFormProp& p) {
    if (p.Value.HighCodes) {
      std::fprintf(stderr, "%s:%d: error: a character code above #127: write the character itself\n",
                   path_.c_str(), p.Line);
      ok_ = false;
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      const size_t dot = p.Name.find('.', start);
      parts.push_back(p.Name.substr(start, dot == std::string::npos ? dot : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    int64_t asInt = 0;
    double asFloat = 0;
    if (p.Value.Type == qz::TFormValue::Kind::Number) qz::FormNumber(p.Value.Text, asInt, asFloat);
    std::ostringstream row;
    row << "{T(" << Text(p.Name) << "), " << Refs(parts) << ", " << parts.size()
        << ", {TFormValue::Kind::" << KindName(p.Value.Type) << ", T(" << Text(p.Value.Text) << "), "
        << IntLiteral(asInt) << ", " << FloatLiteral(asFloat) << ", " << Refs(p.Value.Items) << ", "
        << p.Value.Items.size() << "}, " << p.Line << ", " << p.After << ", " << Slots(parts.size() + 1)
        << "}";
    return row.str();
  }

  // Record `at` from `n`: its properties, then its blocks side by side, then theirs.
  void Fill(size_t at, const qz::TFormNode& n) {
    const size_t props = props_.size();
    for (const qz::TFormProp& p : n.Props) props_.push_back(Prop(p));
    const size_t children = nodes_.size();
    nodes_.resize(nodes_.size() + n.Children.size());
    std::ostringstream row;
    row << "{" << (n.Inherited ? "true" : "false") << ", T(" << Text(n.Name) << "), T(" << Text(n.ClassName)
        << "), " << n.Line << ", " << props << ", " << n.Props.size() << ", " << children << ", "
        << n.Children.size() << ", " << Slots(2) << "}";
    nodes_[at] = row.str();
    for (size_t i = 0; i < n.Children.size(); ++i) Fill(children + i, n.Children[i]);
  }

  std::string path_;
  std::vector<std::string> texts_;
  std::map<std::string, size_t> textIds_;
  std::map<std::vector<std::string>, size_t> runs_;
  std::vector<size_t> refs_;
  std::vector<std::string> props_, nodes_;
  size_t slots_ = 0;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkformtables OUT.cpp HEADER FUNCTION DESCRIPTION.qzf...\n");
    return 2;
  }
  const std::string header = argv[2], function = argv[3];
  TWriter writer;
  std::vector<std::pair<size_t, long>> entries;  // the text of the name it is found by, root record
  bool ok = true;
  for (int i = 4; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      ok = false;
      continue;
    }
    try {
      const qz::TFormNode tree = qz::ParseFormText(s.str());
      const long root = writer.Add(path, tree);
      if (root < 0) ok = false;
      const std::string suffix = ".part.qzf";
      const bool part = path.size() >= suffix.size() &&
                        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
      entries.emplace_back(writer.Text(part ? tree.ClassName + "." + tree.Name : tree.ClassName), root);
    } catch (const qz::TFormTextError& e) {
      std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), e.Line(), e.what());
      ok = false;
    }
  }
  if (!ok || !writer.Ok()) return 1;

  std::ostringstream out;
  out << "// Made by mkformtables from the descriptions; not to be edited.\n"
         "#include \""
      << header
      << "\"\n\n"
         "#include <array>\n#include <cstdint>\n#include <iterator>\n#include <limits>\n"
         "#include <string_view>\n\n"
         "#include \"platform/sys/textutil.h\"\n#include \"platform/ui/formreader.h\"\n\n"
         "namespace qz {\n\nnamespace {\n\nusing namespace std::literals;\n\n"
      << writer.Body()
      << "struct TTableEntry {\n  TFormTextRef ClassName;\n  uint32_t Node;\n};\n\n"
         "const TTableEntry kEntries[] = {\n";
  for (const auto& [name, root] : entries) out << "    {T(" << name << "), " << root << "},\n";
  out << "};\n\n}  // namespace\n\n"
      << "TFormDesc " << function
      << "(std::string_view className) {\n"
         "  for (const TTableEntry& e : kEntries)\n"
         "    if (SameText(kTables.Str(e.ClassName), className)) return {&kTables, &kNodes[e.Node]};\n"
         "  return {};\n}\n\n}  // namespace qz\n";
  const std::string text = out.str();
  // Rewritten only when it changes, so that the library is not rebuilt for nothing.
  std::ifstream old(argv[1], std::ios::binary);
  std::ostringstream before;
  before << old.rdbuf();
  if (before.str() != text) std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
