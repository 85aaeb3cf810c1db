// Build step: checks every description (the forms' and the composite
// controls') against the class records of the forms' code, and on success
// writes STAMP, which the libraries' tables (made by mkformtables) wait
// for. A description that names an unknown class, a property its class has
// not, a value that does not fit or a handler the form does not publish
// stops the build with the file and line.
//
//   mkformtexts STAMP DESCRIPTION.qzf...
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

// The checker reads the files themselves; the library's tables are made
// after it.
const TFormTableNode* FormTable(std::string_view) {
  return nullptr;
}

}  // namespace qz

namespace {

struct TDesc {
  std::string Path, Text;
  qz::TFormNode Tree;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkformtexts STAMP DESCRIPTION.qzf...\n");
    return 2;
  }
  qz::RegisterDescribedClasses();

  std::vector<TDesc> descs;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    TDesc d;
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

  std::ofstream(argv[1], std::ios::binary) << "checked\n";
  return 0;
}
