// Build step: writes descriptions (.qzf) as the constant tables the form
// reader walks (platform/ui/formreader.h): parsed, numbers converted, texts
// unquoted and joined, dotted names split, a lookup slot for every name.
// The texts stay UTF-8 in the written source, so that the compiler turns
// them into the library's code page as it does every other literal.
//
//   mkformtables OUT.cpp HEADER FUNCTION DESCRIPTION.qzf...
//
// OUT.cpp defines `const TFormTableNode* FUNCTION(std::string_view
// className)` (declared in HEADER): the description of a class, or null.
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

class TWriter {
 public:
  // The tables of one description; the name of its root record, or "" on a fault.
  std::string Add(const std::string& path, const qz::TFormNode& root) {
    path_ = path;
    const std::string children = Children(root);
    const std::string props = Props(root);
    const std::string name = "kDesc" + std::to_string(next_++);
    out_ << "const TFormTableNode " << name << " = " << Node(root, props, children) << ";\n\n";
    return ok_ ? name : std::string();
  }

  bool Ok() const { return ok_; }
  size_t SlotCount() const { return slots_; }
  std::string Body() const { return out_.str(); }

 private:
  std::string Slot(size_t n) {
    std::string s = "&kSlots[" + std::to_string(slots_) + "]";
    slots_ += n;
    return s;
  }

  // The texts as an array, one array for the same texts.
  std::string Views(const std::vector<std::string_view>& v) {
    if (v.empty()) return "nullptr";
    std::string& known = views_[std::vector<std::string>(v.begin(), v.end())];
    if (!known.empty()) return known;
    std::string name = "kV" + std::to_string(next_++);
    known = name;
    out_ << "const std::string_view " << name << "[] = {";
    for (size_t i = 0; i < v.size(); ++i) out_ << (i ? ", " : "") << Literal(v[i]);
    out_ << "};\n";
    return name;
  }

  std::string Props(const qz::TFormNode& node) {
    if (node.Props.empty()) return "nullptr";
    std::vector<std::string> rows;
    for (const qz::TFormProp& p : node.Props) {
      if (p.Value.HighCodes) {
        std::fprintf(stderr, "%s:%d: error: a character code above #127: write the character itself\n",
                     path_.c_str(), p.Line);
        ok_ = false;
      }
      std::vector<std::string_view> parts;
      for (size_t start = 0;;) {
        const size_t dot = p.Name.find('.', start);
        parts.push_back(std::string_view(p.Name).substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
      }
      int64_t asInt = 0;
      double asFloat = 0;
      if (p.Value.Type == qz::TFormValue::Kind::Number) qz::FormNumber(p.Value.Text, asInt, asFloat);
      const std::string partNames = Views(parts);
      const std::string items =
          Views(std::vector<std::string_view>(p.Value.Items.begin(), p.Value.Items.end()));
      std::ostringstream row;
      row << "    {" << Literal(p.Name) << ", " << partNames << ", " << parts.size()
          << ", {TFormValue::Kind::" << KindName(p.Value.Type) << ", " << Literal(p.Value.Text) << ", "
          << IntLiteral(asInt) << ", " << FloatLiteral(asFloat) << ", " << items << ", "
          << p.Value.Items.size() << "}, " << p.Line << ", " << p.After << ", " << Slot(parts.size() + 1)
          << "}";
      rows.push_back(row.str());
    }
    std::string name = "kP" + std::to_string(next_++);
    out_ << "const TFormTableProp " << name << "[] = {\n";
    for (const std::string& r : rows) out_ << r << ",\n";
    out_ << "};\n";
    return name;
  }

  std::string Node(const qz::TFormNode& n, const std::string& props, const std::string& children) {
    std::ostringstream row;
    row << "{" << (n.Inherited ? "true" : "false") << ", " << Literal(n.Name) << ", " << Literal(n.ClassName)
        << ", " << n.Line << ", " << props << ", " << n.Props.size() << ", " << children << ", "
        << n.Children.size() << ", " << Slot(2) << "}";
    return row.str();
  }

  // The array of the node's children, theirs written first.
  std::string Children(const qz::TFormNode& node) {
    if (node.Children.empty()) return "nullptr";
    std::vector<std::string> rows;
    for (const qz::TFormNode& child : node.Children) {
      const std::string children = Children(child);
      const std::string props = Props(child);
      rows.push_back("    " + Node(child, props, children));
    }
    std::string name = "kN" + std::to_string(next_++);
    out_ << "const TFormTableNode " << name << "[] = {\n";
    for (const std::string& r : rows) out_ << r << ",\n";
    out_ << "};\n";
    return name;
  }

  std::string path_;
  std::map<std::vector<std::string>, std::string> views_;
  std::ostringstream out_;
  size_t slots_ = 0;
  int next_ = 0;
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
  std::vector<std::pair<std::string, std::string>> entries;  // class, root record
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
      const std::string root = writer.Add(path, tree);
      if (root.empty()) ok = false;
      const std::string suffix = ".part.qzf";
      const bool part = path.size() >= suffix.size() &&
                        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
      entries.emplace_back(part ? tree.ClassName + "." + tree.Name : tree.ClassName, root);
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
         "#include <cstdint>\n#include <limits>\n#include <string_view>\n\n"
         "#include \"platform/sys/textutil.h\"\n#include \"platform/ui/formreader.h\"\n\n"
         "namespace qz {\n\nnamespace {\n\nusing namespace std::literals;\n\n"
         "TFormSlot kSlots["
      << (writer.SlotCount() ? writer.SlotCount() : 1) << "];\n\n"
      << writer.Body()
      << "struct TTableEntry {\n  std::string_view ClassName;\n  const TFormTableNode* Table;\n};\n\n"
         "const TTableEntry kTables[] = {\n";
  for (const auto& [cls, root] : entries) out << "    {" << Literal(cls) << ", &" << root << "},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const TFormTableNode* " << function
      << "(std::string_view className) {\n"
         "  for (const TTableEntry& e : kTables)\n"
         "    if (SameText(e.ClassName, className)) return e.Table;\n"
         "  return nullptr;\n}\n\n}  // namespace qz\n";
  const std::string text = out.str();
  // Rewritten only when it changes, so that the library is not rebuilt for nothing.
  std::ifstream old(argv[1], std::ios::binary);
  std::ostringstream before;
  before << old.rdbuf();
  if (before.str() != text) std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
