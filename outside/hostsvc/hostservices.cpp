/*
 * Builds the three automation services on one shared THostContext. The counter answers system
 * settings and client SELECT queries. The validator runs stored check queries. The lookup service
 * runs stored lookup queries and hands its windows to the configured driver. Each method checks
 * its argument count first. Members given a database name compare it with the company's before
 * querying; GetCounter does so only when a name is present. Without a driver, the window methods
 * answer as if cancelled.
 */
#include "hostservices.h"

#include "platform/sys/datetime.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {

// The counter "SimpleSQL" answers client SQL: key values [SQL text, column
// name]. Each row of the answer holds the named column only (all columns
// when no name is given), so the first row's first field is the value.
Variant SimpleSql(THostContext& ctx, const Variant& keyValues) {
  // The key values may be an array, a lone SQL text or nothing; nothing raises below.
  const std::vector<Variant> keys = ListOf(keyValues);
  if (keys.empty()) throw EOleError("SimpleSQL needs the SQL text");
  const std::string sql = Utf8Of(keys[0]);
  const std::string column = keys.size() > 1 ? Utf8Of(keys[1]) : std::string();
  // SelectOnly enforces the single-SELECT rule and the work, time, memory and answer bounds; its
  // refusals reach the caller as EOleError.
  const QueryResult r = ctx.Db().SelectOnly(sql);

  int pick = -1;
  if (!column.empty()) {
    // The name is matched in ASCII upper case and the first match wins. For "SELECT a AS Total, b"
    // and the name "total", pick is 0 and each row holds only the Total value. When no name is
    // given, pick stays -1 and whole rows are kept.
    for (size_t c = 0; c < r.columns.size() && pick < 0; ++c)
      if (UpperAscii(r.columns[c]) == UpperAscii(column)) pick = static_cast<int>(c);
    if (pick < 0) throw EOleError("The query has no column '" + column + "'");
  }
  // The outer array is zero-based with one element per answer row. Each element is itself an array
  // built by RowOf.
  VarArray rows(0, static_cast<int>(r.rows.size()) - 1);
  for (size_t i = 0; i < r.rows.size(); ++i)
    rows[static_cast<int>(i)] = pick < 0 ? RowOf(r.rows[i]) : RowOf({r.rows[i][static_cast<size_t>(pick)]});
  return Variant::FromArray(std::move(rows));
}

std::string DisplayText(const Variant& v) {
  // Null shows as empty text; arrays and objects still raise through Utf8Of.
  return v.IsNull() ? std::string() : Utf8Of(v);
}

bool IsDateText(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // The digit loop runs before any std::stoi, so stoi only sees digits. The text splits as year
  // (4), month (2) and day (2), and IsValidDate decides the rest.
  return IsValidDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)), std::stoi(s.substr(6, 2)));
}

// Kept here, not in a header: this folder is UTF-8, the plug-in's GB.
const std::vector<std::string>& StandardPhrases() {
  static const std::vector<std::string> phrases = {"养护检查合格", "外观包装完好", "按规定条件储存"};
  return phrases;
}

const Variant& Element(const Variant& array, int index) {
  // The index counts from the array's low bound, so index 0 is the first element whatever base the
  // caller used.
  return array[array.LowBound() + index];
}

}  // namespace

DispatchPtr CreateCounterService(const std::shared_ptr<THostContext>& context) {
  auto obj = std::make_shared<TAutoObject>("HostCounter");
  obj->AddMethod("GetSysInfo", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 1);
    const std::string company = Utf8Of(args[0].Get());
    THostDatabase& db = context->Db();
    // An unknown company raises here instead of yielding an empty settings array.
    if (db.Query("SELECT 1 FROM COMPANY WHERE CO001 = ?1", {WideOf(company)}).rows.empty())
      throw EOleError("Company '" + company + "' is not in the database");
    const QueryResult r =
        db.Query("SELECT ST002, ST003 FROM SYSSETTING WHERE ST001 = ?1 ORDER BY rowid", {WideOf(company)});
    // The result is a 2 x N array: row 0 holds ST002 and row 1 holds ST003, one column per setting
    // in rowid order. Three settings give bounds (0..1, 0..2).
    VarArray info(0, 1, 0, static_cast<int>(r.rows.size()) - 1);
    for (size_t j = 0; j < r.rows.size(); ++j) {
      info.At(0, static_cast<int>(j)) = r.rows[j][0];
      info.At(1, static_cast<int>(j)) = r.rows[j][1];
    }
    return Variant::FromArray(std::move(info));
  });
  obj->AddMethod("GetCounter", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 3);
    const std::string name = UpperAscii(Utf8Of(args[0].Get()));
    const std::vector<Variant> where = ListOf(args[2].Get());  // [company id, database name]
    // With only a company id in the third argument, no database check is made.
    if (where.size() > 1) context->CheckDatabase(where[1]);
    // The name was upper-cased above, so "SimpleSql" also matches.
    if (name == "SIMPLESQL") return SimpleSql(*context, args[1].Get());
    throw EOleError("Counter '" + name + "' is not defined");
  });
  return obj;
}

DispatchPtr CreateValidatorService(const std::shared_ptr<THostContext>& context) {
  struct Settings {
    int productId = 0;
    std::string baseLimited;
  };
  // Shared by each property's getter and setter pair, one per service object. The check below
  // never reads these values.
  auto settings = std::make_shared<Settings>();
  auto obj = std::make_shared<TAutoObject>("HostValidator");
  // (var table, var check code, var database, var key values, var result):
  // true and the record in the result when the check finds a row.
  auto check = [context](std::vector<DispArg>& args) {
    NeedArgs(args, 5);
    context->CheckDatabase(args[2].Get());
    const QueryResult r =
        context->RunQueryDef(Utf8Of(args[0].Get()), Utf8Of(args[1].Get()), "C", ListOf(args[3].Get()));
    if (r.rows.empty()) {
      // When no row is found, the result argument is set to an unassigned value, so a caller never
      // keeps a stale record.
      args[4].Set(Variant());
      return Variant(false);
    }
    // Only the first matching row is returned, whatever the query yields.
    args[4].Set(RowOf(r.rows[0]));
    return Variant(true);
  };
  obj->AddMethod("CheckValue", check);
  // Both names run the same check.
  obj->AddMethod("QueryData", check);
  obj->AddProperty(
      "ProductID", [settings] { return Variant(settings->productId); },
      [settings](const Variant& v) { settings->productId = v.AsInt(); });
  obj->AddProperty(
      "BaseLimited", [settings] { return WideOf(settings->baseLimited); },
      [settings](const Variant& v) { settings->baseLimited = Utf8Of(v); });
  return obj;
}

DispatchPtr CreateLookupService(const std::shared_ptr<THostContext>& context) {
  auto obj = std::make_shared<TAutoObject>("HostLookup");
  // The 19-element lookup array; the answer is an array of the chosen rows,
  // unassigned when the window is cancelled.
  obj->AddMethod("F2GetData", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 1);
    const Variant& a = args[0].Get();
    // Element 6 holds the database name, so fewer than seven elements cannot be served; later
    // elements are not read.
    if (!a.IsArray() || a.DimCount() != 1 || a.Array().Count() < 7)
      throw EOleError("F2GetData expects the lookup array");
    context->CheckDatabase(Element(a, 6));

    LookupRequest request;
    request.table = Utf8Of(Element(a, 0));
    request.code = Utf8Of(Element(a, 1));
    const std::vector<Variant> keys = ListOf(Element(a, 2));
    request.multiple = Element(a, 3).AsBool();
    request.extraText = Utf8Of(Element(a, 4));
    // The driver sees the key values as texts, with Null shown as empty.
    for (const Variant& k : keys) request.keyValues.push_back(DisplayText(k));
    // The query runs before the driver check, so an undefined lookup raises even when no driver is
    // installed.
    const QueryResult r = context->RunQueryDef(request.table, request.code, "L", keys);
    request.columns = r.columns;

    IHostDriver* driver = context->Config().driver.get();
    if (!driver) return Variant();
    std::vector<LookupRow> rows;
    for (const auto& row : r.rows) {
      LookupRow texts;
      for (const Variant& cell : row) texts.push_back(DisplayText(cell));
      rows.push_back(std::move(texts));
    }
    const std::optional<std::vector<int>> chosen = driver->ChooseRows(request, rows);
    // An empty choice is treated like a cancel and returns an unassigned value.
    if (!chosen || chosen->empty()) return Variant();
    std::vector<int> picks = *chosen;
    // A single-choice lookup keeps only the first index, so {2, 5} becomes {2}.
    if (!request.multiple) picks.resize(1);
    VarArray answer(0, static_cast<int>(picks.size()) - 1);
    for (size_t i = 0; i < picks.size(); ++i) {
      const int p = picks[i];
      // Every index is checked against the candidates; one out of range raises and no rows are
      // returned.
      if (p < 0 || p >= static_cast<int>(r.rows.size()))
        throw EOleError("Lookup row " + std::to_string(p) + " is not a candidate");
      // The original cells are returned, not the display texts the driver saw.
      answer[static_cast<int>(i)] = RowOf(r.rows[static_cast<size_t>(p)]);
    }
    return Variant::FromArray(std::move(answer));
  });
  // [era calendar, initial "yyyymmdd", database] -> "yyyymmdd", empty when cancelled.
  obj->AddMethod("ShowInputDay", [context](std::vector<DispArg>& args) {
    NeedArgs(args, 1);
    const Variant& a = args[0].Get();
    if (!a.IsArray() || a.DimCount() != 1 || a.Array().Count() < 3)
      throw EOleError("ShowInputDay expects [era calendar, initial date, database]");
    context->CheckDatabase(Element(a, 2));
    IHostDriver* driver = context->Config().driver.get();
    if (!driver) return WideOf("");
    const std::string date = driver->ChooseDate(Utf8Of(Element(a, 1)), Element(a, 0).AsBool());
    // An empty date passes as a cancel; any other answer must be eight digits forming a valid
    // date.
    if (!date.empty() && !IsDateText(date)) throw EOleError("'" + date + "' is not a date yyyymmdd");
    return WideOf(date);
  });
  // (var user id, var database, window handle) -> the chosen phrase or empty.
  obj->AddMethod("GetPhrase", [context](std::vector<DispArg>& args) {
    // The third argument, the window handle, is not read.
    NeedArgs(args, 3);
    context->CheckDatabase(args[1].Get());
    IHostDriver* driver = context->Config().driver.get();
    if (!driver) return WideOf("");
    const std::vector<std::string>& own = context->Config().phrases;
    // The configured phrases win; an empty list falls back to the standard ones.
    return WideOf(driver->ChoosePhrase(own.empty() ? StandardPhrases() : own));
  });
  return obj;
}

}  // namespace qz
