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

// The build-time check against the class records: unknown classes,
// properties of no such name, values that do not fit the property, handlers
// the form's class does not publish (or of another signature), references
// to components the form has not, duplicate names, fields of another class.
// `bases` are the descriptions of the root class's ancestors, whose
// components the description may reopen and refer to.
std::vector<std::string> CheckFormText(const TFormNode& desc, const std::vector<const TFormNode*>& bases);

}  // namespace qz
