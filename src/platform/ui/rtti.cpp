/*
 * Reads and writes published properties by name through the runtime class's property table.
 * GetPropValue turns a property into a Variant by its kind. SetPropValue converts a Variant to the
 * property's kind and reports a TPropResult; any exception thrown during conversion becomes
 * BadValue. The ByName helpers wrap GetPropInfo with a kind or access check and fall back to empty
 * values. SetPropValueByPath walks dotted names through class-typed properties, and SimulateClick
 * sends a button down and up, guarded by a weak reference.
 */
#include "platform/ui/rtti.h"

#include <cctype>

#include "platform/ui/control.h"
#include "platform/ui/identtables.h"

namespace qz {

namespace {

bool IsIntegral(const Variant& v) {
  return v.Kind() == VarKind::Integer || v.Kind() == VarKind::Int64;
}

}  // namespace

const char* PropResultName(TPropResult r) {
  switch (r) {
    case TPropResult::Ok:
      return "Ok";
    case TPropResult::NoObject:
      return "NoObject";
    case TPropResult::NoProperty:
      return "NoProperty";
    case TPropResult::WrongKind:
      return "WrongKind";
    case TPropResult::ReadOnly:
      return "ReadOnly";
    case TPropResult::BadValue:
      return "BadValue";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

const TPropInfo* GetPropInfo(const TObject* obj, std::string_view name) {
  if (!obj || name.empty()) return nullptr;
  // The lookup uses the object's runtime class, so properties published by subclasses are found.
  return obj->ClassType()->FindProp(name);
}

TPropResult GetPropValue(TObject* obj, std::string_view name, Variant& out) {
  if (!obj) return TPropResult::NoObject;
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) return TPropResult::NoProperty;
  switch (p->Kind) {
    case TTypeKind::tkString:
      out = Variant(p->GetStr(*obj));
      return TPropResult::Ok;
    case TTypeKind::tkInteger:
      // The ordinal is narrowed to int for the variant.
      out = Variant(int(p->GetOrd(*obj)));
      return TPropResult::Ok;
    case TTypeKind::tkBool:
      out = Variant(p->GetOrd(*obj) != 0);
      return TPropResult::Ok;
    case TTypeKind::tkEnumeration:
      out = Variant(p->Enum->ValueName(p->GetOrd(*obj)));
      return TPropResult::Ok;
    case TTypeKind::tkSet:
      out = Variant(SetToString(*p->Enum, p->GetOrd(*obj)));
      return TPropResult::Ok;
    case TTypeKind::tkFloat:
      out = Variant(p->GetFloat(*obj));
      return TPropResult::Ok;
    // Class and method properties, and any other kind, are not readable as a value here.
    default:
      return TPropResult::WrongKind;
  }
}

std::string GetPropText(TObject* obj, std::string_view name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) return "";
  // An integer property with an identifier table reads as its name if the table has one. Otherwise
  // a colour table gives ColorToString's text, and anything else gives the decimal number.
  if (p->Kind == TTypeKind::tkInteger && p->Idents) {
    std::string ident;
    int32_t v = int32_t(p->GetOrd(*obj));
    if (p->Idents->IntToIdent(v, ident)) return ident;
    if (p->Idents == &ColorIdents()) return ColorToString(v);
    return std::to_string(v);
  }
  Variant v;
  // Other kinds go through GetPropValue; an unknown property, a refused kind or a failing AsString
  // all give "".
  if (GetPropValue(obj, name, v) != TPropResult::Ok) return "";
  try {
    return v.AsString();
  } catch (const std::exception&) {
    return "";
  }
}

TPropResult SetPropValue(TObject* obj, const TPropInfo& p, const Variant& value) {
  if (!obj) return TPropResult::NoObject;
  // Exceptions from the Variant accessors or the setters are caught below and reported as
  // BadValue.
  try {
    switch (p.Kind) {
      case TTypeKind::tkString:
        // Each kind checks writability before looking at the value, so a read-only property
        // reports ReadOnly even when the value is bad.
        if (!p.Writable()) return TPropResult::ReadOnly;
        if (value.IsArray() || value.Kind() == VarKind::Dispatch) return TPropResult::BadValue;
        p.SetStr(*obj, value.AsString());
        return TPropResult::Ok;
      case TTypeKind::tkInteger: {
        if (!p.Writable()) return TPropResult::ReadOnly;
        int64_t n;
        // Text is trimmed and tried first as a name in the identifier table, then as a decimal
        // integer; other variants go through AsInt.
        if (value.IsText()) {
          std::string t = Trim(value.AsString());
          int32_t named;
          if (p.Idents && p.Idents->IdentToInt(t, named))
            n = named;
          else if (!TryStrToInt(t, n))
            return TPropResult::BadValue;
        } else {
          n = value.AsInt();
        }
        p.SetOrd(*obj, n);
        return TPropResult::Ok;
      }
      case TTypeKind::tkBool: {
        if (!p.Writable()) return TPropResult::ReadOnly;
        bool b;
        if (value.IsText()) {
          std::string t = Trim(value.AsString());
          int64_t n;
          // "True" and "False" match in any case; otherwise integer text counts, with non-zero
          // meaning true, so " 2 " gives true.
          if (SameText(t, "True"))
            b = true;
          else if (SameText(t, "False"))
            b = false;
          else if (TryStrToInt(t, n))
            b = n != 0;
          else
            return TPropResult::BadValue;
        } else {
          b = value.AsBool();
        }
        p.SetOrd(*obj, b ? 1 : 0);
        return TPropResult::Ok;
      }
      case TTypeKind::tkEnumeration: {
        if (!p.Writable()) return TPropResult::ReadOnly;
        int64_t n;
        // Integral variants are taken as the ordinal. Text is tried as a value name, then as
        // integer text. Either way the result must lie in 0..Values.size()-1, so with three values
        // "5" gives BadValue.
        if (IsIntegral(value)) {
          n = value.AsInt64();
        } else {
          std::string t = Trim(value.AsString());
          n = p.Enum->IndexOf(t);
          if (n < 0 && !TryStrToInt(t, n)) return TPropResult::BadValue;
        }
        if (n < 0 || n >= int64_t(p.Enum->Values.size())) return TPropResult::BadValue;
        p.SetOrd(*obj, n);
        return TPropResult::Ok;
      }
      case TTypeKind::tkSet: {
        if (!p.Writable()) return TPropResult::ReadOnly;
        int64_t mask;
        if (IsIntegral(value)) {
          mask = value.AsInt64();
          // An integer mask must be non-negative and, for fewer than 63 values, below 1<<count:
          // with four values, masks of 16 or more are refused. Text goes through StringToSet.
          if (mask < 0 || (p.Enum->Values.size() < 63 && mask >= (int64_t(1) << p.Enum->Values.size())))
            return TPropResult::BadValue;
        } else if (!StringToSet(*p.Enum, Trim(value.AsString()), mask)) {
          return TPropResult::BadValue;
        }
        p.SetOrd(*obj, mask);
        return TPropResult::Ok;
      }
      case TTypeKind::tkFloat:
        if (!p.Writable()) return TPropResult::ReadOnly;
        p.SetFloat(*obj, value.AsDouble());
        return TPropResult::Ok;
      case TTypeKind::tkClass:
      case TTypeKind::tkMethod:
        return TPropResult::WrongKind;
    }
  } catch (const std::exception&) {
    return TPropResult::BadValue;
  }
  // Reached for any kind the switch does not list.
  return TPropResult::WrongKind;
}

TPropResult SetPropValue(TObject* obj, std::string_view name, const Variant& value) {
  if (!obj) return TPropResult::NoObject;
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) return TPropResult::NoProperty;
  return SetPropValue(obj, *p, value);
}

std::string GetStrPropByName(TObject* component, const std::string& name) {
  const TPropInfo* p = GetPropInfo(component, name);
  return p && p->Kind == TTypeKind::tkString ? p->GetStr(*component) : std::string();
}

int GetOrdPropByName(TObject* component, const std::string& name) {
  const TPropInfo* p = GetPropInfo(component, name);
  // Any property with ordinal access is read, whatever its kind.
  if (!p || p->Access() != TPropAccess::Ord) return 0;
  return int(p->GetOrd(*component));
}

TMethod GetMethodPropByName(TObject* obj, const std::string& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  return p && p->Kind == TTypeKind::tkMethod ? p->GetMethod(*obj) : TMethod{};
}

void SetStrPropByName(TObject* component, const std::string& name, const std::string& value) {
  const TPropInfo* p = GetPropInfo(component, name);
  if (p && p->Kind == TTypeKind::tkString) p->SetStr(*component, value);
}

void SetOrdPropByName(TObject* obj, const std::string& name, int value) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p || p->Access() != TPropAccess::Ord || !p->Writable()) return;
  // Going through SetPropValue applies its range checks; the result is dropped.
  SetPropValue(obj, *p, Variant(value));  // range checks of enumerations and sets
}

void SetMethodPropByName(TObject* obj, const std::string& name, const TMethod& handler) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (p && p->Kind == TTypeKind::tkMethod) p->SetMethod(*obj, handler);
}

bool HasProperty(TObject* component, const std::string& name) {
  return GetPropInfo(component, name) != nullptr;
}

TObject* GetObjectPropByName(TObject* obj, const std::string& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  return p && p->Kind == TTypeKind::tkClass ? p->GetObj(*obj) : nullptr;
}

bool SetPropValueByPath(TObject* obj, const std::string& path, const Variant& value) {
  if (!obj) return false;
  // The path is split at the first dot. For "Font.Charset", Font must be a class property holding
  // an object, and the rest recurses on that object.
  size_t dot = path.find('.');
  if (dot != std::string::npos) {
    const TPropInfo* p = GetPropInfo(obj, std::string_view(path).substr(0, dot));
    if (!p || p->Kind != TTypeKind::tkClass) return false;
    TObject* inner = p->GetObj(*obj);
    return inner && SetPropValueByPath(inner, path.substr(dot + 1), value);
  }
  const TPropInfo* p = GetPropInfo(obj, path);
  // A missing final property counts as success, while a missing intermediate part fails above.
  if (!p) return true;  // no such property: nothing to do
  return SetPropValue(obj, *p, value) == TPropResult::Ok;
}

void SimulateClick(TControl* control, intptr_t wparam, intptr_t lparam) {
  if (!control) return;
  // The weak reference tells whether the button-down handling freed the control; button-up is sent
  // only if it still exists.
  TWeakRef<TControl> self(control);
  control->Perform(WM_LBUTTONDOWN, wparam, lparam);
  if (self) control->Perform(WM_LBUTTONUP, wparam, lparam);
}

}  // namespace qz
