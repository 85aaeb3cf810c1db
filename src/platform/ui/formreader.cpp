/*
 * Reads textual form descriptions, made of nested 'object' and 'inherited' blocks holding 'Name =
 * value' lines, into a TFormNode tree. TFormTable flattens a tree into arrays of text references,
 * properties and nodes, plus lookup slots that cache classes, properties and handlers found by
 * name. TReader applies such a table to a live root component. It makes or reopens the components,
 * places them, sets each property between the same child blocks as in the text, and binds
 * handlers. References to components made later are kept and resolved at the end. TChecker checks
 * a tree against the class records without building anything. The LoadBuiltIn functions throw one
 * logic_error that lists every fault.
 */
#include "platform/ui/formreader.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/sys/textutil.h"
#include "platform/ui/component.h"
#include "platform/ui/control.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/rtti.h"
#include "platform/ui/strings.h"

namespace qz {

TFormTextError::TFormTextError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

// ---- parsing ------------------------------------------------------------------

namespace {

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class TParser {
 public:
  explicit TParser(std::string_view text) : text_(text) {}

  TFormNode Parse() {
    // Text that is empty, blank or only comments has no form.
    if (!NextLine()) throw TFormTextError(1, "empty description");
    TFormNode root = ParseObject();
    if (root.Inherited)
      throw TFormTextError(root.Line, "the outermost block is the form: 'object', not 'inherited'");
    // Only one outermost block may appear; anything after its 'end' is an error.
    if (NextLine()) throw TFormTextError(line_, "text after the form's 'end'");
    return root;
  }

 private:
  // The next line that is neither blank nor a comment, trimmed, in line_.
  bool NextLine() {
    // line_ counts every physical line, blank and comment lines included, so error line numbers
    // match the text.
    while (pos_ < text_.size()) {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      cur_ = TrimView(text_.substr(pos_, end - pos_));
      pos_ = end + 1;
      ++line_;
      // Only lines that start with "//" after trimming are comments; a "//" later in a line is not
      // a comment.
      if (!cur_.empty() && cur_.substr(0, 2) != "//") return true;
    }
    cur_ = {};
    return false;
  }

  std::string Ident(std::string_view& s, const char* what) {
    s = TrimView(s);
    size_t n = 0;
    if (s.empty() || !IsIdentStart(s[0])) throw TFormTextError(line_, std::string("expected ") + what);
    // A dot belongs to the name only when a name character follows it, so "Font.Style" is one name
    // while "Font." stops before the dot.
    while (n < s.size() && (IsIdentChar(s[n]) || (s[n] == '.' && n + 1 < s.size() && IsIdentStart(s[n + 1]))))
      ++n;
    std::string out(s.substr(0, n));
    s.remove_prefix(n);
    return out;
  }

  // "object Name: TClass" or "inherited Name: TClass" in cur_.
  TFormNode ParseObject() {
    TFormNode node;
    node.Line = line_;
    std::string_view s = cur_;
    const std::string keyword = Ident(s, "'object'");
    // Keywords are matched through SameText, so 'OBJECT' and 'End' are accepted too.
    if (SameText(keyword, "inherited"))
      node.Inherited = true;
    else if (!SameText(keyword, "object"))
      throw TFormTextError(line_, "expected 'object' or 'inherited', found '" + keyword + "'");
    node.Name = Ident(s, "a component name");
    s = TrimView(s);
    if (s.empty() || s[0] != ':')
      throw TFormTextError(line_, "expected ':' and a class after '" + node.Name + "'");
    s.remove_prefix(1);
    node.ClassName = Ident(s, "a class name");
    if (!TrimView(s).empty()) throw TFormTextError(line_, "unexpected text after the class name");
    for (;;) {
      if (!NextLine()) throw TFormTextError(line_, "'" + node.Name + "' has no 'end'");
      std::string_view t = cur_;
      std::string word = Ident(t, "a property, 'object', 'inherited' or 'end'");
      // 'end' with more text after it is not the end of the block; it is read as a property named
      // end.
      if (SameText(word, "end") && TrimView(t).empty()) return node;
      if (SameText(word, "object") || SameText(word, "inherited")) {
        node.Children.push_back(ParseObject());
        continue;
      }
      t = TrimView(t);
      if (t.empty() || t[0] != '=') throw TFormTextError(line_, "expected '=' after '" + word + "'");
      t.remove_prefix(1);
      TFormProp p;
      p.Name = word;
      p.Line = line_;
      // After counts the child blocks that came before this property, so the reader sets it
      // between the same blocks.
      p.After = node.Children.size();
      // highCodes_ is cleared for each value; ParseText sets it when a character code above 127
      // appears.
      highCodes_ = false;
      // Only a value that is a lone "(" opens a list that runs over the following lines.
      p.Value = TrimView(t) == "(" ? ParseList() : ParseValue(TrimView(t));
      p.Value.HighCodes = highCodes_;
      node.Props.push_back(std::move(p));
    }
  }

  // The texts of a list up to its closing ')', the opening '(' ending the
  // property's line.
  TFormValue ParseList() {
    TFormValue v;
    v.Type = TFormValue::Kind::List;
    const int start = line_;
    for (;;) {
      if (!NextLine()) throw TFormTextError(start, "a list without its closing ')'");
      std::string_view t = cur_;
      // The line that ends in ')' is the last one of the list; the texts on it before the ')' are
      // still read.
      const bool last = t.back() == ')';
      if (last) t = TrimView(t.substr(0, t.size() - 1));
      for (t = TrimView(t); !t.empty(); t = TrimView(t)) {
        if (t[0] != '\'' && t[0] != '#') throw TFormTextError(line_, "a list holds quoted texts");
        v.Items.push_back(ParseText(t));
      }
      if (last) return v;
    }
  }

  // A quoted text with its joined character codes, taken from the front of
  // `s` up to the first blank.
  std::string ParseText(std::string_view& s) {
    std::string text;
    // Quoted pieces and character codes join with no separator: 'ab'#10'cd' gives ab, the byte 10,
    // then cd. A blank ends the text.
    while (!s.empty() && (s[0] == '\'' || s[0] == '#')) {
      if (s[0] == '\'') {
        size_t i = 1;
        for (;;) {
          if (i >= s.size()) throw TFormTextError(line_, "a text without its closing quote");
          if (s[i] == '\'') {
            // A doubled quote inside a text stands for one quote: 'It''s' reads as It's.
            if (i + 1 < s.size() && s[i + 1] == '\'') {
              text += '\'';
              i += 2;
              continue;
            }
            break;
          }
          text += s[i++];
        }
        s.remove_prefix(i + 1);
      } else {
        size_t i = 1;
        int code = 0;
        // Digits are taken only while the code is below 256, so long digit runs stop early. #300
        // reads 3, 30, 300 and is rejected, and no number grows large.
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && code < 256)
          code = code * 10 + (s[i++] - '0');
        if (i == 1 || code > 255) throw TFormTextError(line_, "a character code is #0 to #255");
        if (code > 127) highCodes_ = true;
        text += char(code);
        s.remove_prefix(i);
      }
    }
    return text;
  }

  TFormValue ParseValue(std::string_view s) {
    TFormValue v;
    if (s.empty()) throw TFormTextError(line_, "a property without a value");
    if (s[0] == '\'' || s[0] == '#') {
      v.Type = TFormValue::Kind::String;
      v.Text = ParseText(s);
      if (!s.empty()) throw TFormTextError(line_, "unexpected text after a quoted text");
      return v;
    }
    if (s[0] == '[') {
      // A set must close with ']' on the same line.
      if (s.back() != ']') throw TFormTextError(line_, "a set without its closing ']'");
      v.Type = TFormValue::Kind::Set;
      std::string_view body = s.substr(1, s.size() - 2);
      v.Text = "[";
      while (!TrimView(body).empty()) {
        // From the second element on, a comma is required. The text is rebuilt without blanks, so
        // "[fsBold, fsItalic]" becomes "[fsBold,fsItalic]".
        if (v.Text.size() > 1) {
          body = TrimView(body);
          if (body[0] != ',') throw TFormTextError(line_, "expected ',' between the elements of a set");
          body.remove_prefix(1);
          v.Text += ',';
        }
        v.Text += Ident(body, "an element name");
      }
      v.Text += ']';
      return v;
    }
    if (s[0] == '$') {  // hexadecimal, as colours are written
      const std::string t(s.substr(1));
      char* end = nullptr;
      // "$FF" is stored as the decimal text "255"; values wider than 32 bits are rejected.
      const unsigned long long n = std::strtoull(t.c_str(), &end, 16);
      if (t.empty() || end != t.c_str() + t.size() || n > 0xFFFFFFFFull)
        throw TFormTextError(line_, "'" + std::string(s) + "' is not a hexadecimal number");
      v.Type = TFormValue::Kind::Number;
      v.Text = std::to_string(n);
      return v;
    }
    if (s[0] == '-' || s[0] == '+' || std::isdigit(static_cast<unsigned char>(s[0]))) {
      char* end = nullptr;
      const std::string t(s);
      // strtod only checks that the whole token is a number; the text is kept as written, such as
      // "-12" or "1.5e3".
      std::strtod(t.c_str(), &end);
      if (end != t.c_str() + t.size()) throw TFormTextError(line_, "'" + t + "' is not a number");
      v.Type = TFormValue::Kind::Number;
      v.Text = t;
      return v;
    }
    std::string_view rest = s;
    v.Type = TFormValue::Kind::Ident;
    // Anything else must be a single, possibly dotted, name such as True or Form1.Button1Click.
    v.Text = Ident(rest, "a value");
    if (!TrimView(rest).empty()) throw TFormTextError(line_, "unexpected text after '" + v.Text + "'");
    return v;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
  std::string_view cur_;
  bool highCodes_ = false;  // of the value being read
};

std::string At(int line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

// The last part of a dotted name and, through `walk`, the parts before it.
std::vector<std::string> PathParts(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    // "Font.Style" gives {"Font", "Style"}; a name with no dot gives one part.
    parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// The form's published component field of that name: an object property
// with a setter whose type is a component class.
const TPropInfo* FieldOf(const TClassInfo* form, const std::string& name) {
  const TPropInfo* p = form->FindProp(name);
  // A field must be a class property that can be both read and written.
  if (!p || p->Kind != TTypeKind::tkClass || !p->Writable() || !p->Readable()) return nullptr;
  const TClassInfo* cls = FindClass(p->TypeName);
  return cls && cls->InheritsFrom(TComponent::StaticClass()) ? p : nullptr;
}

}  // namespace

TFormNode ParseFormText(std::string_view text) {
  return TParser(text).Parse();
}

// ---- tables ---------------------------------------------------------------------

void FormNumber(const std::string& text, int64_t& asInt, double& asFloat) {
  // Both readings are kept: "1.5" gives Int 1 and Float 1.5, and "1e3" gives Int 1 and Float 1000.
  // SetProp picks one by the property's kind.
  asInt = int64_t(std::strtoll(text.c_str(), nullptr, 10));
  asFloat = std::strtod(text.c_str(), nullptr);
}

// The arrays of the tables, filled from the tree.
struct TFormTable::TStore {
  std::string text;
  std::vector<TFormTextRef> refs;
  std::vector<TFormTableProp> props;
  std::vector<TFormTableNode> nodes;
  size_t slotCount = 0;
  std::unique_ptr<TFormSlot[]> slots;

  TFormTextRef Text(std::string_view t) {
    // A reference is an offset and a length into the one text buffer, so it stays valid as the
    // buffer grows and reallocates.
    const TFormTextRef r{uint32_t(text.size()), uint32_t(t.size())};
    text += t;
    return r;
  }
  // Slots are only counted while filling; the constructor allocates them once the count is final.
  uint32_t Slots(size_t n) {
    const size_t first = slotCount;
    slotCount += n;
    return uint32_t(first);
  }
  uint32_t Refs(const std::vector<std::string_view>& v) {
    const size_t first = refs.size();
    for (std::string_view t : v) refs.push_back(Text(t));
    return uint32_t(first);
  }

  // Node `at` from `in`: its properties, then its blocks side by side, then theirs.
  void Fill(size_t at, const TFormNode& in) {
    TFormTableNode out;
    out.Inherited = in.Inherited;
    out.Name = Text(in.Name);
    out.ClassName = Text(in.ClassName);
    out.Line = in.Line;
    // Each node gets two slots: its class at Slots and its form field at Slots + 1.
    out.Slots = Slots(2);
    out.Props = uint32_t(props.size());
    out.PropCount = uint32_t(in.Props.size());
    for (const TFormProp& from : in.Props) {
      TFormTableProp to;
      to.Name = Text(from.Name);
      std::vector<std::string_view> parts;
      for (size_t start = 0;;) {
        const size_t dot = from.Name.find('.', start);
        parts.push_back(
            std::string_view(from.Name).substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
      }
      to.Parts = Refs(parts);
      to.PartCount = uint32_t(parts.size());
      to.Value.Type = from.Value.Type;
      to.Value.Text = Text(from.Value.Text);
      if (from.Value.Type == TFormValue::Kind::Number)
        FormNumber(from.Value.Text, to.Value.Int, to.Value.Float);
      to.Value.Items = Refs(std::vector<std::string_view>(from.Value.Items.begin(), from.Value.Items.end()));
      to.Value.ItemCount = uint32_t(from.Value.Items.size());
      to.Line = from.Line;
      to.After = uint32_t(from.After);
      // A property gets one slot for each part of its path, plus one for a handler.
      to.Slots = Slots(parts.size() + 1);
      props.push_back(to);
    }
    out.Children = uint32_t(nodes.size());
    out.ChildCount = uint32_t(in.Children.size());
    // A node's children take consecutive entries, reserved before any of them is filled, so
    // Children + i is child i. out is written after the resize, which may move the vector.
    nodes.resize(nodes.size() + in.Children.size());
    nodes[at] = out;
    for (size_t i = 0; i < in.Children.size(); ++i) Fill(out.Children + i, in.Children[i]);
  }
};

TFormTable::TFormTable(const TFormNode& desc) : store_(std::make_unique<TStore>()) {
  store_->nodes.resize(1);
  store_->Fill(0, desc);
  // The slot array is allocated only after Fill has counted every slot.
  store_->slots = std::make_unique<TFormSlot[]>(store_->slotCount);
  // The raw pointers are taken only after every array has its final size, because growing any of
  // them would move its data.
  tables_ = TFormTables{store_->text.data(), store_->refs.data(), store_->props.data(), store_->nodes.data(),
                        store_->slots.get()};
}

TFormTable::~TFormTable() = default;

// ---- building -------------------------------------------------------------------

namespace {

std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

// What `find` gives for `cls`: the slot's when it was filled for that class,
// else found now and kept when the slot is still empty (a null answer only
// when `keepNull`).
template <class T, class F>
const T* Lookup(TFormSlot* slot, const TClassInfo* cls, bool keepNull, F find) {
  // The acquire load pairs with the release store below, so a thread that sees the class also sees
  // Found. A slot holds the answer for one class only; a lookup for another class searches every
  // time.
  if (slot->Cls.load(std::memory_order_acquire) == cls) return static_cast<const T*>(slot->Found);
  const T* found = find();
  // A null answer is cached only when keepNull is set; otherwise a failed lookup is tried again
  // next time.
  if ((found || keepNull) && !slot->Cls.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(SlotLock());
    // The check is repeated under the lock, so the first thread to fill the slot wins and later
    // answers are not stored.
    if (!slot->Cls.load(std::memory_order_relaxed)) {
      slot->Found = found;
      slot->Cls.store(cls, std::memory_order_release);
    }
  }
  return found;
}

std::string Str(std::string_view s) {
  return std::string(s);
}

class TReader {
 public:
  TReader(TComponent& root, const TFormTables& tables) : root_(root), t_(tables) {}

  std::vector<std::string> Read(const TFormTableNode& desc) {
    const TClassInfo* cls = ClassOf(desc);
    // The root must be of the described class or one derived from it; otherwise nothing is built.
    if (!cls || !root_.InheritsFrom(cls)) {
      errors_.push_back(At(desc.Line, "the form is no " + Str(V(desc.ClassName))));
      return errors_;
    }
    rootName_ = V(desc.Name);
    Apply(root_, desc);
    // Deferred references and handlers are resolved in the order they were met, after the whole
    // tree has been built.
    for (const TPending& p : pending_) {
      if (p.Prop->Kind == TTypeKind::tkMethod) {
        if (!BindHandler(*p.Obj, *p.Prop, p.Value, p.Slot))
          errors_.push_back(At(p.Line, "no handler " + Str(p.Value) + " for " + p.Prop->Name));
        continue;
      }
      TComponent* c = Find(p.Value);
      if (!c)
        errors_.push_back(At(p.Line, "no component '" + Str(p.Value) + "'"));
      else
        p.Prop->SetObj(*p.Obj, c);
    }
    return std::move(errors_);
  }

 private:
  struct TPending {
    TObject* Obj;
    const TPropInfo* Prop;
    std::string_view Value;
    int Line;
    TFormSlot* Slot;
  };

  std::string_view V(TFormTextRef r) const { return t_.Str(r); }

  const TClassInfo* ClassOf(const TFormTableNode& node) const {
    // The class slot is keyed on TObject's class record, a fixed key, so a class name is resolved
    // once whatever root reads the table.
    return Lookup<TClassInfo>(&t_.Slots[node.Slots], TObject::StaticClass(), false,
                              [&] { return FindClass(V(node.ClassName)); });
  }

  // The form's published component field of that name: an object property
  // with a setter whose type is a component class.
  const TPropInfo* FieldOf(const TFormTableNode& node) const {
    const TClassInfo* form = root_.ClassType();
    // Keyed on the root's class, so the same table read into a form of another class looks the
    // field up again.
    return Lookup<TPropInfo>(&t_.Slots[node.Slots + 1], form, true, [&]() -> const TPropInfo* {
      const TPropInfo* p = form->FindProp(V(node.Name));
      if (!p || p->Kind != TTypeKind::tkClass || !p->Writable() || !p->Readable()) return nullptr;
      const TClassInfo* cls = FindClass(p->TypeName);
      return cls && cls->InheritsFrom(TComponent::StaticClass()) ? p : nullptr;
    });
  }

  // The form by its own or its description's name, else its component.
  TComponent* Find(std::string_view name) const {
    // The form matches both its current name and its description's name, case-insensitively.
    if (SameText(name, root_.Name()) || SameText(name, rootName_)) return &root_;
    return root_.FindComponent(name);
  }

  // The component that publishes a handler: the form for "Handler", the
  // form's component for "Component.Handler" (none while it is not made).
  TComponent* HandlerHolder(std::string_view value, std::string_view& handler) const {
    const size_t dot = value.rfind('.');
    // The name is split at the last dot: "Frame1.ButtonClick" looks up Frame1 and the handler
    // ButtonClick.
    handler = dot == std::string_view::npos ? value : value.substr(dot + 1);
    return dot == std::string_view::npos ? &root_ : Find(value.substr(0, dot));
  }

  // The holder's published method of that name bound to `obj`'s event.
  static bool BindHandler(TObject& obj, const TPropInfo& prop, TFormSlot* slot, TComponent* holder,
                          std::string_view handler) {
    const TClassInfo* cls = holder ? holder->ClassType() : nullptr;
    const TMethodInfo* m =
        cls ? Lookup<TMethodInfo>(slot, cls, false, [&] { return cls->FindMethod(handler); }) : nullptr;
    // A missing holder or method gives an empty method, and the binding then fails with false.
    const TMethod bound = m ? m->Bind(*holder) : TMethod();
    return bound.Assigned() && prop.SetMethod(obj, bound);
  }

  bool BindHandler(TObject& obj, const TPropInfo& prop, std::string_view value, TFormSlot* slot) const {
    std::string_view handler;
    TComponent* holder = HandlerHolder(value, handler);
    return BindHandler(obj, prop, slot, holder, handler);
  }

  void Apply(TComponent& c, const TFormTableNode& node) {
    uint32_t next = 0;
    // With properties After 0, 0, 2 and two children, the first two are set before child 0 and the
    // third after child 1. The pass with i equal to ChildCount sets the trailing properties.
    for (uint32_t i = 0; i <= node.ChildCount; ++i) {
      for (; next < node.PropCount && t_.Props[node.Props + next].After <= i; ++next)
        SetProp(c, t_.Props[node.Props + next]);
      if (i == node.ChildCount) break;
      const TFormTableNode& child = t_.Nodes[node.Children + i];
      // An inherited block reopens an existing component and a new block makes one. When neither
      // works, the block's whole subtree is skipped and only the error is kept.
      TComponent* made = child.Inherited ? Reopen(child) : Make(c, child);
      if (made) Apply(*made, child);
    }
  }

  TComponent* Reopen(const TFormTableNode& node) {
    TComponent* c = root_.FindComponent(V(node.Name));
    // The class named in the block is checked by name against the found component.
    if (!c || !c->InheritsFrom(V(node.ClassName))) {
      errors_.push_back(
          At(node.Line, "the form has no " + Str(V(node.ClassName)) + " '" + Str(V(node.Name)) + "'"));
      return nullptr;
    }
    return c;
  }

  TComponent* Make(TComponent& parent, const TFormTableNode& node) {
    const TClassInfo* cls = ClassOf(node);
    // The root owns every component, however deeply the block is nested; Place sets the visual
    // parent.
    TComponent* c = cls ? cls->Create(&root_) : nullptr;
    if (!c) {
      errors_.push_back(At(node.Line, "no component class " + Str(V(node.ClassName))));
      return nullptr;
    }
    // The name is set before placing and before filling the form's field.
    c->SetName(Str(V(node.Name)));
    Place(parent, *c);
    if (const TPropInfo* field = FieldOf(node)) {
      field->SetObj(root_, c);
      // Reading the field back catches a setter that did not take the component.
      if (field->GetObj(root_) != c)
        errors_.push_back(
            At(node.Line, "the field '" + Str(V(node.Name)) + "' is no " + Str(V(node.ClassName))));
    }
    return c;
  }

  // Menu items go into their menu or item, tab sheets into their page
  // control, controls into their windowed parent; the rest is only owned.
  static void Place(TComponent& parent, TComponent& c) {
    // A menu item under something other than a menu or an item is only owned.
    if (auto* item = ClassCast<TMenuItem>(&c)) {
      if (auto* menu = ClassCast<TMenu>(&parent))
        menu->Items()->Add(item);
      else if (auto* up = ClassCast<TMenuItem>(&parent))
        up->Add(item);
    } else if (auto* sheet = ClassCast<TTabSheet>(&c); sheet && ClassCast<TPageControl>(&parent)) {
      sheet->SetPageControl(ClassCast<TPageControl>(&parent));
    } else if (auto* control = ClassCast<TControl>(&c)) {
      if (auto* win = ClassCast<TWinControl>(&parent)) control->SetParent(win);
    }
  }

  // The property the dotted name walks to from `obj` (which it moves to
  // the object that holds it), or null.
  const TPropInfo* PropOf(TObject*& obj, const TFormTableProp& p) const {
    const TPropInfo* prop = nullptr;
    for (uint32_t i = 0; i < p.PartCount && obj; ++i) {
      // Each later part reads the object held by the previous property: "Font.Style" on a label
      // finds Font on the label, moves to that font, then finds Style on the font's class.
      if (i > 0) obj = prop->GetObj(*obj);
      // A null object partway along the path gives null, which is reported as no property.
      if (!obj) break;
      const TClassInfo* cls = obj->ClassType();
      const std::string_view part = V(t_.Refs[p.Parts + i]);
      prop = Lookup<TPropInfo>(&t_.Slots[p.Slots + i], cls, true, [&] { return cls->FindProp(part); });
      if (!prop) return nullptr;
    }
    return obj ? prop : nullptr;
  }

  void SetProp(TObject& target, const TFormTableProp& p) {
    TObject* obj = &target;
    const TPropInfo* prop = PropOf(obj, p);
    if (!prop) {
      errors_.push_back(At(p.Line, "no property " + Str(V(p.Name))));
      return;
    }
    TFormSlot* handlerSlot = &t_.Slots[p.Slots + p.PartCount];
    const std::string_view value = V(p.Value.Text);
    if (prop->Kind == TTypeKind::tkMethod) {
      // A handler of a component that a later block makes is bound once
      // the whole description is read.
      std::string_view handler;
      TComponent* holder = HandlerHolder(value, handler);
      // A null holder means the component named before the dot is not made yet, so binding waits
      // until the end. A handler of the form itself is bound at once.
      if (!holder)
        pending_.push_back({obj, prop, value, p.Line, handlerSlot});
      else if (!BindHandler(*obj, *prop, handlerSlot, holder, handler))
        errors_.push_back(At(p.Line, "no handler " + Str(value) + " for " + Str(V(p.Name))));
      return;
    }
    if (p.Value.Type == TFormValue::Kind::List) {
      auto* list = prop->Kind == TTypeKind::tkClass ? dynamic_cast<TStrings*>(prop->GetObj(*obj)) : nullptr;
      if (!list) {
        errors_.push_back(At(p.Line, Str(V(p.Name)) + " is no list of texts"));
        return;
      }
      // Through the property's setter when it has one (which copies the
      // texts and lets the owner react), else into the list it holds.
      TStringList texts;
      for (uint32_t i = 0; i < p.Value.ItemCount; ++i) texts.Add(Str(V(t_.Refs[p.Value.Items + i])));
      if (prop->Writable()) {
        prop->SetObj(*obj, &texts);
      } else {
        list->Clear();
        list->AddStrings(texts);
      }
      return;
    }
    if (prop->Kind == TTypeKind::tkClass) {
      if (!prop->Writable() || p.Value.Type != TFormValue::Kind::Ident) {
        errors_.push_back(At(p.Line, Str(V(p.Name)) + " takes no value here"));
      } else if (TComponent* c = Find(value)) {
        prop->SetObj(*obj, c);
      } else {
        // A reference to a component not made yet waits for the end; Read reports it if the
        // component is still missing then.
        pending_.push_back({obj, prop, value, p.Line, nullptr});
      }
      return;
    }
    Variant v;
    // A number goes in as a float only for float properties, so "1.5" written to an integer
    // property sets 1.
    if (p.Value.Type == TFormValue::Kind::Number && prop->Kind == TTypeKind::tkFloat)
      v = Variant(p.Value.Float);
    else if (p.Value.Type == TFormValue::Kind::Number)
      v = Variant(p.Value.Int);
    else
      v = Variant(Str(value));
    const TPropResult r = SetPropValue(obj, *prop, v);
    if (r != TPropResult::Ok) errors_.push_back(At(p.Line, Str(V(p.Name)) + ": " + PropResultName(r)));
  }

  TComponent& root_;
  const TFormTables& t_;
  std::string_view rootName_;
  std::vector<TPending> pending_;
  std::vector<std::string> errors_;
};

}  // namespace

std::vector<std::string> ReadFormTable(TComponent& root, TFormDesc desc) {
  // An empty description yields a single error and builds nothing.
  if (!desc) return {"no description"};
  return TReader(root, *desc.Tables).Read(*desc.Node);
}

std::vector<std::string> ReadFormText(TComponent& root, const TFormNode& desc) {
  // The table and its slot cache live only for this call.
  const TFormTable table(desc);
  return ReadFormTable(root, table.Root());
}

namespace {

void RaiseFaults(std::string_view key, const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string message = "form description of " + std::string(key) + ":";
  for (const std::string& f : faults) message += "\n  " + f;
  throw std::logic_error(message);
}

}  // namespace

void LoadBuiltInDescription(TComponent& root, std::string_view key, std::string_view text) {
  static std::mutex lock;
  // Parsed trees are kept for the life of the process, one for each key, so the text is needed
  // only the first time a key is loaded.
  static std::map<std::string, TFormNode, std::less<>> parsed;
  const TFormNode* desc = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = parsed.find(key);
    if (it == parsed.end()) {
      // An unseen key with empty text has nothing to parse.
      if (text.empty()) throw std::logic_error("no form description of " + std::string(key));
      it = parsed.emplace(std::string(key), ParseFormText(text)).first;
    }
    desc = &it->second;  // never removed, and a map's entries stay where they are
  }
  // Reading happens outside the lock, so forms can be built at the same time; each call builds its
  // own table.
  RaiseFaults(key, ReadFormText(root, *desc));
}

void LoadBuiltInForm(TComponent& root, std::string_view key, TFormDesc desc) {
  // The tables are given already made, so no parsing takes place.
  if (!desc) throw std::logic_error("no form description of " + std::string(key));
  RaiseFaults(key, ReadFormTable(root, desc));
}

// ---- the build check ------------------------------------------------------------

namespace {

class TChecker {
 public:
  // scope_ maps component names to classes: the root first, then the components of the base forms,
  // then those of this description.
  std::vector<std::string> Check(const TFormNode& desc, const std::vector<const TFormNode*>& bases) {
    root_ = FindClass(desc.ClassName);
    if (!root_) return {At(desc.Line, "unknown class " + desc.ClassName)};
    scope_[desc.Name] = root_;
    // Base forms are collected first, so inherited blocks can be checked against them and a new
    // block that reuses a base name is reported.
    for (const TFormNode* b : bases) Collect(*b, true);
    Collect(desc, false);
    CheckNode(desc, true);
    return std::move(errors_);
  }

 private:
  void Collect(const TFormNode& node, bool fromBase) {
    for (const TFormNode& child : node.Children) {
      if (!child.Inherited) {
        const TClassInfo* cls = FindClass(child.ClassName);
        if (!fromBase && scope_.count(child.Name))
          errors_.push_back(At(child.Line, "a second component named " + child.Name));
        // A component of an unknown class stays out of the scope; CheckNode reports its class.
        if (cls) scope_[child.Name] = cls;
      }
      // Inherited blocks are walked too, so components made inside them are collected.
      Collect(child, fromBase);
    }
  }

  void CheckNode(const TFormNode& node, bool isRoot) {
    const TClassInfo* cls = FindClass(node.ClassName);
    if (!cls) {
      errors_.push_back(At(node.Line, "unknown class " + node.ClassName));
      return;
    }
    if (!isRoot && node.Inherited) {
      auto it = scope_.find(node.Name);
      // An inherited block must name a known component whose class derives from the class the
      // block gives.
      if (it == scope_.end() || !it->second->InheritsFrom(cls))
        errors_.push_back(At(node.Line, "no " + node.ClassName + " '" + node.Name + "' in the base forms"));
    } else if (!isRoot) {
      if (!cls->CanCreate()) errors_.push_back(At(node.Line, node.ClassName + " cannot be made by name"));
      // A form field of the same name must have a type that the block's class derives from.
      if (const TPropInfo* field = FieldOf(root_, node.Name)) {
        const TClassInfo* want = FindClass(field->TypeName);
        if (!want || !cls->InheritsFrom(want))
          errors_.push_back(At(node.Line, "the field " + node.Name + " is a " + field->TypeName));
      }
    }
    for (const TFormProp& p : node.Props) CheckProp(cls, p);
    for (const TFormNode& child : node.Children) CheckNode(child, false);
  }

  void CheckProp(const TClassInfo* cls, const TFormProp& p) {
    const std::vector<std::string> parts = PathParts(p.Name);
    const TPropInfo* prop = nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
      prop = cls ? cls->FindProp(parts[i]) : nullptr;
      if (!prop) {
        errors_.push_back(At(p.Line, "unknown property " + p.Name + " of " + (cls ? cls->Name() : "?")));
        return;
      }
      if (i + 1 < parts.size()) {
        // Every part but the last must be an object property whose class has a class record.
        cls = prop->Kind == TTypeKind::tkClass ? FindClass(prop->TypeName) : nullptr;
        if (!cls) {
          errors_.push_back(At(p.Line, parts[i] + " of " + p.Name + " is no object with a class record"));
          return;
        }
      }
    }
    // A list needs no setter, because the reader can fill the list the property holds.
    if (p.Value.Type == TFormValue::Kind::List) {
      const TClassInfo* list = prop->Kind == TTypeKind::tkClass ? FindClass(prop->TypeName) : nullptr;
      if (!list || !list->InheritsFrom(TStrings::StaticClass()))
        errors_.push_back(At(p.Line, p.Name + " is no list of texts"));
      return;
    }
    if (!prop->Writable()) {
      errors_.push_back(At(p.Line, p.Name + " is read-only"));
      return;
    }
    if (std::string why = ValueFault(*prop, p.Value); !why.empty())
      errors_.push_back(At(p.Line, p.Name + ": " + why));
  }

  // Why the value does not fit the property, or "".
  std::string ValueFault(const TPropInfo& prop, const TFormValue& v) {
    using K = TFormValue::Kind;
    const bool ident = v.Type == K::Ident, number = v.Type == K::Number;
    switch (prop.Kind) {
      case TTypeKind::tkString:
        return v.Type == K::String ? "" : "expects a quoted text";
      case TTypeKind::tkInteger: {
        int32_t n;
        // An integer is a number written without '.', 'e' or 'E', so "1.5" and "1e3" are rejected;
        // hexadecimal was already turned into decimal.
        if (number && v.Text.find_first_of(".eE") == std::string::npos) return "";
        // A name is accepted too, if the property's ident table maps it to a number.
        if (ident && prop.Idents && prop.Idents->IdentToInt(v.Text, n)) return "";
        return "expects an integer" +
               std::string(prop.Idents ? " or a " + prop.Idents->TypeName + " name" : "");
      }
      case TTypeKind::tkBool:
        return ident && (SameText(v.Text, "True") || SameText(v.Text, "False")) ? ""
                                                                                : "expects True or False";
      case TTypeKind::tkEnumeration:
        return ident && prop.Enum->IndexOf(v.Text) >= 0 ? "" : "expects a " + prop.Enum->Name + " name";
      case TTypeKind::tkSet: {
        int64_t mask;
        // The set's rebuilt text must parse against the element type.
        return v.Type == K::Set && StringToSet(*prop.Enum, v.Text, mask)
                   ? ""
                   : "expects a set of " + prop.Enum->Name;
      }
      case TTypeKind::tkFloat:
        return number ? "" : "expects a number";
      case TTypeKind::tkClass: {
        if (!ident || !prop.Writable()) return "takes no value in a description";
        auto it = scope_.find(v.Text);
        if (it == scope_.end()) return "the form has no component '" + v.Text + "'";
        const TClassInfo* want = FindClass(prop.TypeName);
        // When the property's class is not registered, any component of the form is accepted.
        return !want || it->second->InheritsFrom(want) ? "" : "'" + v.Text + "' is no " + prop.TypeName;
      }
      case TTypeKind::tkMethod: {
        if (!ident) return "expects a handler name";
        // "Handler" of the form, or "Component.Handler" of one of its components.
        const TClassInfo* holder = root_;
        std::string name = v.Text;
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
          auto it = scope_.find(name.substr(0, dot));
          if (it == scope_.end()) return "the form has no component '" + name.substr(0, dot) + "'";
          holder = it->second;
          name = name.substr(dot + 1);
        }
        const TMethodInfo* m = holder->FindMethod(name);
        if (!m) return holder->Name() + " publishes no handler " + name;
        // The signatures match when they are the same record or compare equal.
        return m->Sig == prop.EventSig || (m->Sig && prop.EventSig && *m->Sig == *prop.EventSig)
                   ? ""
                   : "the handler " + v.Text + " is not a " + prop.TypeName;
      }
    }
    // Kinds not listed above are not checked.
    return "";
  }

  const TClassInfo* root_ = nullptr;
  std::map<std::string, const TClassInfo*, std::less<>> scope_;
  std::vector<std::string> errors_;
};

}  // namespace

std::vector<std::string> CheckFormText(const TFormNode& desc, const std::vector<const TFormNode*>& bases) {
  return TChecker().Check(desc, bases);
}

}  // namespace qz
