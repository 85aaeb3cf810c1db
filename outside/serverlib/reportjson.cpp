/*
 * Writes a TReportData as JSON text by hand and reads it back through ParseJson, using the same
 * member names both ways. The writer puts ", " before every member except the first one of each
 * object, which passes comma=false. The reader insists on each member being present with the right
 * kind and raises EReportError naming the first one that is not. Only everyPage and the shape of
 * each condition are tolerated when they are missing or malformed.
 */
#include "serverlib/reportjson.h"

#include "jobserver/varjson.h"

namespace qz {

namespace {

// Pass comma=false for the first member of an object; every later member is prefixed with ", ".
void Field(std::string& out, const char* name, const std::string& value, bool comma = true) {
  if (comma) out += ", ";
  AppendJsonString(out, name);
  out += ": ";
  AppendJsonString(out, value);
}

// "%.17g" gives enough digits for the value to read back as the same double, and whole numbers
// print plainly, so 12 is written as "12".
void Number(std::string& out, const char* name, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  out += ", ";
  AppendJsonString(out, name);
  out += ": ";
  out += buf;
}

// Always writes exactly three lines, empty ones included, so the reader finds the same positions.
void Block(std::string& out, const char* name, const TTextBlock& b) {
  out += ", ";
  AppendJsonString(out, name);
  out += ": {\"everyPage\": ";
  out += b.everyPage ? "true" : "false";
  Field(out, "code", b.code);
  out += ", \"lines\": [";
  for (int i = 0; i < 3; ++i) {
    if (i) out += ", ";
    AppendJsonString(out, b.lines[i]);
  }
  out += "]}";
}

// A missing member and one of the wrong kind fail alike; for example, "rows" stored as a string is
// rejected.
const TJsonValue& Need(const TJsonValue& v, const char* name, TJsonValue::Kind kind) {
  const TJsonValue* m = v.Member(name);
  if (!m || m->kind != kind) throw EReportError(std::string("KXVR24S: report data without \"") + name + "\"");
  return *m;
}
std::string Text(const TJsonValue& v, const char* name) {
  return Need(v, name, TJsonValue::String).text;
}
double Num(const TJsonValue& v, const char* name) {
  return Need(v, name, TJsonValue::Number).number;
}
TTextBlock ReadBlock(const TJsonValue& v) {
  TTextBlock b;
  const TJsonValue* every = v.Member("everyPage");
  // An absent or non-boolean everyPage reads as false instead of failing.
  b.everyPage = every && every->kind == TJsonValue::Boolean && every->boolean;
  b.code = Text(v, "code");
  const TJsonValue& lines = Need(v, "lines", TJsonValue::Array);
  // Lines past the third are ignored, and fewer than three leave the rest at their defaults. Each
  // line's text is taken without checking its kind.
  for (size_t i = 0; i < 3 && i < lines.items.size(); ++i) b.lines[i] = lines.items[i].text;
  return b;
}

}  // namespace

std::string ReportDataToJson(const TReportData& d, const std::string& mainTable) {
  std::string out = "{";
  Field(out, "mainTable", mainTable, false);
  Field(out, "company", d.company);
  Field(out, "program", d.program);
  Field(out, "jobNo", d.jobNo);
  Field(out, "printDate", d.printDate);
  Number(out, "dateType", d.dateType);
  Field(out, "dateSeparator", d.dateSeparator);
  out += ", \"conditions\": [";
  for (size_t i = 0; i < d.conditions.size(); ++i) {
    out += i ? ", [" : "[";
    AppendJsonString(out, d.conditions[i].first);
    out += ", ";
    AppendJsonString(out, d.conditions[i].second);
    out += "]";
  }
  out += "], \"groups\": [";
  for (size_t g = 0; g < d.groups.size(); ++g) {
    const TItemGroup& group = d.groups[g];
    out += g ? ",\n {" : "\n {";
    Field(out, "item", group.item, false);
    Field(out, "name", group.name);
    Field(out, "spec", group.spec);
    Field(out, "unit", group.unit);
    Number(out, "quantity", group.quantity);
    out += ", \"lots\": [";
    for (size_t l = 0; l < group.lots.size(); ++l) {
      const TLotRow& r = group.lots[l];
      out += l ? ", {" : "{";
      Field(out, "lot", r.lot, false);
      Number(out, "quantity", r.quantity);
      Field(out, "warehouse", r.warehouse);
      Field(out, "receipt", r.receipt);
      Field(out, "lastMaint", r.lastMaint);
      Field(out, "expected", r.expected);
      Number(out, "overdue", r.overdue);
      out += "}";
    }
    out += "]}";
  }
  out += "]";
  Number(out, "rows", double(d.rows));
  Number(out, "quantity", d.quantity);
  Block(out, "footer", d.footer);
  Block(out, "signIn", d.signIn);
  out += "}\n";
  return out;
}

TReportData ReportDataFromJson(const std::string& text, std::string* mainTable) {
  TJsonValue v;
  // Parser errors are rethrown as EReportError with the parser's message, so callers deal with one
  // exception type.
  try {
    v = ParseJson(text);
  } catch (const std::exception& e) {
    throw EReportError(std::string("KXVR24S: report data that is not JSON: ") + e.what());
  }
  if (v.kind != TJsonValue::Object) throw EReportError("KXVR24S: report data that is not an object");
  TReportData d;
  // mainTable is required only when the caller asks for it; with a null pointer, a file without it
  // still loads.
  if (mainTable) *mainTable = Text(v, "mainTable");
  d.company = Text(v, "company");
  d.program = Text(v, "program");
  d.jobNo = Text(v, "jobNo");
  d.printDate = Text(v, "printDate");
  // Numbers are truncated toward zero by the int conversion, so 2.0 reads as 2.
  d.dateType = int(Num(v, "dateType"));
  d.dateSeparator = Text(v, "dateSeparator");
  // A condition that is not a two-element array is dropped instead of failing the load.
  for (const TJsonValue& c : Need(v, "conditions", TJsonValue::Array).items)
    if (c.kind == TJsonValue::Array && c.items.size() == 2)
      d.conditions.emplace_back(c.items[0].text, c.items[1].text);
  for (const TJsonValue& g : Need(v, "groups", TJsonValue::Array).items) {
    TItemGroup group;
    group.item = Text(g, "item");
    group.name = Text(g, "name");
    group.spec = Text(g, "spec");
    group.unit = Text(g, "unit");
    group.quantity = Num(g, "quantity");
    for (const TJsonValue& l : Need(g, "lots", TJsonValue::Array).items) {
      TLotRow r;
      r.lot = Text(l, "lot");
      r.quantity = Num(l, "quantity");
      r.warehouse = Text(l, "warehouse");
      r.receipt = Text(l, "receipt");
      r.lastMaint = Text(l, "lastMaint");
      r.expected = Text(l, "expected");
      r.overdue = int(Num(l, "overdue"));
      group.lots.push_back(r);
    }
    d.groups.push_back(std::move(group));
  }
  // The totals are taken from the file as stored; they are not recomputed from the groups that
  // were read.
  d.rows = size_t(Num(v, "rows"));
  d.quantity = Num(v, "quantity");
  d.footer = ReadBlock(Need(v, "footer", TJsonValue::Object));
  d.signIn = ReadBlock(Need(v, "signIn", TJsonValue::Object));
  return d;
}

}  // namespace qz
