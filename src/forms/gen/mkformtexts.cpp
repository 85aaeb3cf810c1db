// Build step: checks every description (the forms' and the composite
// controls') against the class records of the forms' code, and on success
// writes STAMP, which the libraries' tables (made by mkformtables) wait
// for. A description that names an unknown class, a property its class has
// not, a value that does not fit or a handler the form does not publish
// stops the build with the file and line.
//
// A file named NAME.part.qzf is a part of its class's description, read
// onto a form that its class's description built already (the components
// of a page made when the page is first needed): it is checked with the
// class's own description among its bases, and its names are nobody
// else's base.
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
TFormDesc FormTable(std::string_view) {
  return {};
}

}  // namespace qz

namespace {

struct TDesc {
  std::string Path, Text;
  qz::TFormNode Tree;
  bool Part = false;
};

bool IsPartPath(const std::string& path) {
  const std::string suffix = ".part.qzf";
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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
    d.Part = IsPartPath(d.Path);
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
    // The descriptions of the form's base classes, the most basic first (a
    // part's own class's too).
    std::vector<const qz::TFormNode*> bases;
    if (const qz::TClassInfo* cls = qz::FindClass(d.Tree.ClassName))
      for (const qz::TClassInfo* c = d.Part ? cls : cls->Parent(); c; c = c->Parent())
        for (const TDesc& b : descs)
          if (!b.Part && qz::SameText(b.Tree.ClassName, c->Name())) bases.insert(bases.begin(), &b.Tree);
    for (const std::string& e : qz::CheckFormText(d.Tree, bases)) {
      std::fprintf(stderr, "%s: error: %s\n", d.Path.c_str(), e.c_str());
      ok = false;
    }
    for (const TDesc& o : descs)
      if (&o != &d && o.Part == d.Part && qz::SameText(o.Tree.ClassName, d.Tree.ClassName) &&
          (!d.Part || qz::SameText(o.Tree.Name, d.Tree.Name))) {
        std::fprintf(stderr, "%s: error: a second description of %s\n", d.Path.c_str(),
                     (d.Part ? d.Tree.ClassName + "." + d.Tree.Name : d.Tree.ClassName).c_str());
        ok = false;
      }
  }
  if (!ok) return 1;

  std::ofstream(argv[1], std::ios::binary) << "checked\n";
  return 0;
}
