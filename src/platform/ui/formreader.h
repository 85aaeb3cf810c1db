// Form descriptions: the components of a form, their classes, parents,
// properties and event handlers as text, read through the class records.
//
//   object frmMain: TfrmMain
//     Caption = 'Main'
//     OnShow = FormShow
//     object Panel1: TPanel
//       Align = alBottom
//       Font.Style = [fsBold]
//       object btnOk: TBitBtn
//         Caption = 'OK'
//         OnClick = btnOkClick
//       end
//     end
//     inherited tsOption1: TTabSheet
//       object lblName: TLabel
//       end
//     end
//   end
//
// One `object Name: TClass` ... `end` block per component, nested in its
// parent (a control in its windowed parent, a tab sheet in its page control,
// a menu item in its menu or item); the outermost block is the form itself.
// Properties and objects are taken in the order written.
// An `inherited` block reopens a component that the description of a base
// class made. Properties are set in the order given: `Name = value`, where a
// dotted name walks into object properties (`Font.Name`). Values are texts
// in single quotes ('' is a quote; #13 and the like join character codes),
// integers ($ before hexadecimal ones), identifiers (names of enumeration values, colours, True/False,
// components of the form, for events a published method of the form, or
// of one of its components as `Component.Method`) and sets
// in brackets; a list of texts in parentheses, one or more a line, fills a
// string list (`Items = (` ... `)`). Lines starting with // are comments.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class TComponent;
class TClassInfo;

struct TFormValue {
  enum class Kind { String, Number, Ident, Set, List };
  Kind Type = Kind::Ident;
  std::string Text;                // the text unquoted, the number, the identifier, the set as "[a,b]"
  std::vector<std::string> Items;  // a list's texts
  bool HighCodes = false;          // a character code above #127 joined to the text
};

struct TFormProp {
  std::string Name;
  TFormValue Value;
  int Line = 0;
  size_t After = 0;  // how many of the block's objects come before it
};

struct TFormNode {
  bool Inherited = false;
  std::string Name, ClassName;
  int Line = 0;
  std::vector<TFormProp> Props;
  std::vector<TFormNode> Children;
};

class TFormTextError : public std::runtime_error {
 public:
  TFormTextError(int line, const std::string& message);
  int Line() const { return line_; }

 private:
  int line_;
};

// The description's tree; TFormTextError on malformed text.
TFormNode ParseFormText(std::string_view text);

// A published component field of a form, for TClassBuilder::Obj: read by
// name like any object property, and filled by the form reader with the
// component of that name it makes.
//   .Obj("btnOk", FieldGet<&TfrmMain::btnOk>, FieldSet<&TfrmMain::btnOk>, "TBitBtn")
// (Functions to their users, so named as functions.)
template <auto F>
constexpr auto FieldGet = [](auto& form) { return form.*F; };  // NOLINT(readability-identifier-naming)
template <auto F>
constexpr auto FieldSet = [](auto& form, auto* component) {  // NOLINT(readability-identifier-naming)
  form.*F = component;
};

// Builds the description onto `root` (the form, whose class is the root
// block's class or a descendant): each object block makes a component of its
// class owned by `root`, names it, places it in its parent, sets its
// properties in order and fills the published field of its name. A
// reference to a component that a later block makes is set once the whole
// description is read. Gives what could not be done, one message per fault
// ("line N: ..."); the build check rules these out for built-in descriptions.
std::vector<std::string> ReadFormText(TComponent& root, const TFormNode& desc);

// Builds a description built into a library onto `root`: `text` is parsed
// once per process and kept under `key` (the class it describes). A fault
// the build check could not see (a value a setter refuses) is raised as
// std::logic_error, as is an empty text.
void LoadBuiltInDescription(TComponent& root, std::string_view key, std::string_view text);

// ---- descriptions made into tables by the build -------------------------------
//
// A description built into a library is written by the build as constant
// tables of these records: the text already parsed, numbers converted,
// texts unquoted and joined, dotted names split. The forms are built by
// walking them (ReadFormTable), each name (class, property, field, handler)
// looked up by name once per process and kept in the record's slot.
// The records hold no addresses: a text is a place in the tables' text,
// and records, lists and slots are numbered in the tables' arrays, so that
// a library's tables need no relocation when it is loaded.

// What a lookup by name found, kept for the class it was found in. A slot
// is filled once (under a lock, the first class that asks); a lookup for
// another class is made by name each time. `Found` is written before `Cls`
// and read only after `Cls` matched.
struct TFormSlot {
  std::atomic<const TClassInfo*> Cls{nullptr};
  const void* Found = nullptr;
};

// A text of the tables: where it starts in their text, and its length.
struct TFormTextRef {
  uint32_t At = 0;
  uint32_t Size = 0;
};

struct TFormTableValue {
  TFormValue::Kind Type = TFormValue::Kind::Ident;
  TFormTextRef Text;   // the text, the number as written, the identifier, the set
  int64_t Int = 0;     // a number, as an integer property takes it
  double Float = 0;    // a number, as a floating-point property takes it
  uint32_t Items = 0;  // a list's texts: the first of ItemCount in the tables' Refs
  uint32_t ItemCount = 0;
};

struct TFormTableProp {
  TFormTextRef Name;   // as written, dotted
  uint32_t Parts = 0;  // the name split at its dots: the first of PartCount in Refs
  uint32_t PartCount = 0;
  TFormTableValue Value;
  int Line = 0;
  uint32_t After = 0;  // how many of the block's objects come before it
  uint32_t Slots = 0;  // the first of a slot per part, and one for a handler after them
};

struct TFormTableNode {
  bool Inherited = false;
  TFormTextRef Name, ClassName;
  int Line = 0;
  uint32_t Props = 0, PropCount = 0;      // the first of its properties in the tables' Props
  uint32_t Children = 0, ChildCount = 0;  // the first of its blocks in the tables' Nodes
  uint32_t Slots = 0;  // the first of two: the class by name, and the form's field of that name
};

// The tables of a library's descriptions (or of one parsed description).
struct TFormTables {
  const char* Text = nullptr;
  const TFormTextRef* Refs = nullptr;
  const TFormTableProp* Props = nullptr;
  const TFormTableNode* Nodes = nullptr;
  TFormSlot* Slots = nullptr;

  std::string_view Str(TFormTextRef r) const { return {Text + r.At, r.Size}; }
};

// A description: its outermost block in its tables (none without tables).
struct TFormDesc {
  const TFormTables* Tables = nullptr;
  const TFormTableNode* Node = nullptr;
  explicit operator bool() const { return Tables && Node; }
};

// The number text of a description (decimal, as ParseFormText gives it) as
// an integer and a floating-point property take it.
void FormNumber(const std::string& text, int64_t& asInt, double& asFloat);

// A parsed description as tables, for the reader: the tables and the texts
// they point to are held by the result.
class TFormTable {
 public:
  explicit TFormTable(const TFormNode& desc);
  ~TFormTable();
  TFormTable(const TFormTable&) = delete;
  TFormTable& operator=(const TFormTable&) = delete;
  TFormDesc Root() const { return {&tables_, &tables_.Nodes[0]}; }

 private:
  struct TStore;
  std::unique_ptr<TStore> store_;
  TFormTables tables_;
};

// ReadFormText over tables.
std::vector<std::string> ReadFormTable(TComponent& root, TFormDesc desc);

// Builds the tables of a description built into a library onto `root`; a
// fault the build check could not see (a value a setter refuses) is raised
// as std::logic_error, as is a missing description.
void LoadBuiltInForm(TComponent& root, std::string_view key, TFormDesc desc);

// The build-time check against the class records: unknown classes,
// properties of no such name, values that do not fit the property, handlers
// the form's class does not publish (or of another signature), references
// to components the form has not, duplicate names, fields of another class.
// `bases` are the descriptions of the root class's ancestors, whose
// components the description may reopen and refer to.
std::vector<std::string> CheckFormText(const TFormNode& desc, const std::vector<const TFormNode*>& bases);

}  // namespace qz
