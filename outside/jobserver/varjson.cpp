#include "jobserver/varjson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/com/dispatch.h"
#include "platform/sys/codepage.h"
#include "platform/sys/datetime.h"

namespace qz {

namespace {

constexpr int kMaxDepth = 64;

void AppendString(std::string& out, const std::string& utf8) {
  out += '"';
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void Append(std::string& out, const Variant& v, int depth) {
  switch (v.Kind()) {
    case VarKind::Empty:
      out += "{\"empty\": true}";
      return;
    case VarKind::Null:
      out += "null";
      return;
    case VarKind::Boolean:
      out += v.AsBool() ? "true" : "false";
      return;
    case VarKind::Integer:
    case VarKind::Int64:
      out += std::to_string(v.AsInt64());
      return;
    case VarKind::Double:
      AppendDouble(out, v.AsDouble());
      return;
    case VarKind::Date:
      out += "{\"date\": ";
      AppendString(out, FormatDateTime("yyyy-mm-dd hh:nn:ss", v.AsDate()));
      out += '}';
      return;
    case VarKind::OleStr:
    case VarKind::String:
      AppendString(out, VariantToUtf8(v));
      return;
    case VarKind::Dispatch: {
      DispatchPtr obj = v.AsDispatch();
      out += "{\"object\": ";
      AppendString(out, obj ? obj->ClassName() : std::string());
      out += '}';
      return;
    }
    case VarKind::Array:
      break;
  }
  if (depth >= kMaxDepth) throw EVariantError("Array nested too deeply");
  const VarArray& a = v.Array();
  auto items = [&] {
    out += '[';
    bool first = true;
    for (const Variant& e : a.Elements()) {
      if (!first) out += ", ";
      first = false;
      Append(out, e, depth + 1);
    }
    out += ']';
  };
  if (a.DimCount() == 2) {
    out += "{\"low\": [" + std::to_string(a.LowBound(1)) + ", " + std::to_string(a.LowBound(2)) +
           "], \"count\": [" + std::to_string(a.Count(1)) + ", " + std::to_string(a.Count(2)) +
           "], \"items\": ";
    items();
    out += '}';
  } else if (a.DimCount() == 1 && a.LowBound(1) != 0) {
    out += "{\"low\": " + std::to_string(a.LowBound(1)) + ", \"items\": ";
    items();
    out += '}';
  } else {
    items();
  }
}

}  // namespace

std::string VariantToUtf8(const Variant& value) {
  if (value.Kind() == VarKind::OleStr) return WideToUtf8(value.RawWide());
  if (value.Kind() == VarKind::String) return WideToUtf8(AnsiToWide(value.RawString()));
  return WideToUtf8(value.AsWide());
}

std::string VariantToJson(const Variant& value) {
  std::string out;
  Append(out, value, 0);
  return out;
}

}  // namespace qz
