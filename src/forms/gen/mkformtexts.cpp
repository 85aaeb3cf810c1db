// Build step: checks every form description against the class records of
// the forms' code and writes the descriptions as constant data of the
// library. A description that names an unknown class, a property its class
// has not, a value that does not fit or a handler the form does not publish
// stops the build with the file and line.
//
//   mkformtexts OUT.cpp DESCRIPTION.qzf... [--check-only DESCRIPTION.qzf...]
//
// Descriptions after --check-only (the composite controls', which their own
// library embeds) are checked and not written.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/formtexts.h"
#include "platform/ui/classinfo.h"
#include "platform/ui/formreader.h"

namespace qz {

// The checker reads the files themselves; the library's table is what it
// writes.
std::string_view FormText(std::string_view) {
  return {};
}

}  // namespace qz

namespace {

struct TDesc {
  std::string Path, Text;
  bool Written = true;
  qz::TFormNode Tree;
};

// The text as a C++ string literal, a line to a piece.
std::string Literal(const std::string& text) {
  std::string out = "\n    \"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += i + 1 < text.size() ? "\\n\"\n    \"" : "\\n";
    else if (c != '\r')
      out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkformtexts OUT.cpp DESCRIPTION.qzf...\n");
    return 2;
  }
  qz::RegisterDescribedClasses();

  std::vector<TDesc> descs;
  bool ok = true;
  bool checkOnly = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--check-only") {
      checkOnly = true;
      continue;
    }
    TDesc d;
    d.Written = !checkOnly;
    d.Path = argv[i];
    std::ifstream in(d.Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    d.Text = s.str();
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", d.Path.c_str());
      ok = false;
      continue;
    }
    try {
      d.Tree = qz::ParseFormText(d.Text);
    } catch (const qz::TFormTextError& e) {
      std::fprintf(stderr, "%s:%d: error: %s\n", d.Path.c_str(), e.Line(), e.what());
      ok = false;
      continue;
    }
    descs.push_back(std::move(d));
  }
  for (const TDesc& d : descs) {
    // The descriptions of the form's base classes, the most basic first.
    std::vector<const qz::TFormNode*> bases;
    if (const qz::TClassInfo* cls = qz::FindClass(d.Tree.ClassName))
      for (const qz::TClassInfo* c = cls->Parent(); c; c = c->Parent())
        for (const TDesc& b : descs)
          if (qz::SameText(b.Tree.ClassName, c->Name())) bases.insert(bases.begin(), &b.Tree);
    for (const std::string& e : qz::CheckFormText(d.Tree, bases)) {
      std::fprintf(stderr, "%s: error: %s\n", d.Path.c_str(), e.c_str());
      ok = false;
    }
    for (const TDesc& o : descs)
      if (&o != &d && qz::SameText(o.Tree.ClassName, d.Tree.ClassName)) {
        std::fprintf(stderr, "%s: error: a second description of %s\n", d.Path.c_str(),
                     d.Tree.ClassName.c_str());
        ok = false;
      }
  }
  if (!ok) return 1;

  std::ostringstream out;
  out << "// Made by mkformtexts from the form descriptions; not to be edited.\n"
         "#include \"forms/formtexts.h\"\n\n"
         "#include \"platform/sys/textutil.h\"\n\n"
         "namespace qz {\n\nnamespace {\n\n"
         "struct TFormTextEntry {\n  const char* ClassName;\n  const char* Text;\n};\n\n"
         "const TFormTextEntry kFormTexts[] = {\n";
  for (const TDesc& d : descs)
    if (d.Written) out << "    {\"" << d.Tree.ClassName << "\"," << Literal(d.Text) << "},\n";
  out << "};\n\n}  // namespace\n\n"
         "std::string_view FormText(std::string_view className) {\n"
         "  for (const TFormTextEntry& e : kFormTexts)\n"
         "    if (SameText(e.ClassName, className)) return e.Text;\n"
         "  return {};\n}\n\n}  // namespace qz\n";
  const std::string text = out.str();
  // Rewritten only when it changes, so that the library is not rebuilt for nothing.
  std::ifstream old(argv[1], std::ios::binary);
  std::ostringstream before;
  before << old.rdbuf();
  if (before.str() != text) {
    std::ofstream(argv[1], std::ios::binary) << text;
  }
  return 0;
}
