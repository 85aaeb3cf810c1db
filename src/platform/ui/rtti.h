// Published properties by name and by dotted path, with results instead of
// silent coercion, and the simulated mouse click.
#pragma once
#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/ui/classinfo.h"

namespace qz {

class TControl;

enum class TPropResult { Ok, NoObject, NoProperty, WrongKind, ReadOnly, BadValue };
const char* PropResultName(TPropResult r);

// nullptr for an absent object, an empty name or an unknown property.
const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name);

// Reads any property as a variant: texts as byte texts, integers, Booleans,
// enumerations as their value names, sets as "[a,b]", floats as doubles.
// Objects and events give NoProperty/WrongKind.
TPropResult GetPropValue(TObject* obj, std::string_view name, Variant& out);
// Writes a property from a variant with the class library's rules: an
// integer type with an identifier table takes a known name through it; an
// enumeration or set takes a value name (blanks trimmed) or an integer; a
// Boolean takes a Boolean, a number or "True"/"False"; anything that does
// not convert to the property's type is refused with BadValue.
TPropResult SetPropValue(TObject* obj, const TPropInfo& prop, const Variant& value);
TPropResult SetPropValue(TObject* obj, std::string_view name, const Variant& value);
// A property's value as text (enumeration and colour names, "True"...).
std::string GetPropText(TObject* obj, std::string_view name);

// The named-property operations of the forms. Each does nothing (or gives
// the empty answer) for an absent object, an empty name, an unknown name or
// a property of another kind: a text into an integer property is refused,
// never stored as garbage.
std::string GetStrPropByName(TObject* component, const std::string& name);
int GetOrdPropByName(TObject* component, const std::string& name);
TMethod GetMethodPropByName(TObject* obj, const std::string& name);
void SetStrPropByName(TObject* component, const std::string& name, const std::string& value);
void SetOrdPropByName(TObject* obj, const std::string& name, int value);
void SetMethodPropByName(TObject* obj, const std::string& name, const TMethod& handler);
bool HasProperty(TObject* component, const std::string& name);
// The object a property holds; nullptr when the property is not of a class type.
TObject* GetObjectPropByName(TObject* obj, const std::string& name);
// "Font.Charset": every part before the last names an object property that
// is walked into. An unknown last part is no error (true); an unknown or
// empty intermediate part, an absent object or a value that does not
// convert gives false. Nothing is raised.
bool SetPropValueByPath(TObject* obj, const std::string& path, const Variant& value);

// Sends the control a left-button down and up with the given parameters,
// as if it were clicked. Nothing for an absent control; stops if the
// control is freed by the first message.
void SimulateClick(TControl* control, intptr_t wparam, intptr_t lparam);

}  // namespace qz
