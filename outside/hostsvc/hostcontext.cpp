/*
 * Holds what the host services share. The constructor opens the company database and reads the
 * company's database name and code page from COMPANY. CheckDatabase compares later calls' database
 * names against that name. RunQueryDef reads a stored SQL text from QUERYDEF and runs it with the
 * caller's key values. The free helpers convert automation arguments between Variant and UTF-8
 * text and pack cells into zero-based arrays.
 */
#include "hostcontext.h"

#include <cctype>

#include "platform/sys/codepage.h"
#include "platform/sys/textutil.h"

namespace qz {

namespace {}  // namespace

THostContext::THostContext(HostConfig config)
    : config_(std::move(config)), db_(config_.databasePath, config_.clientSql) {
  const QueryResult r =
      db_.Query("SELECT CO003, CO004 FROM COMPANY WHERE CO001 = ?1", {WideOf(config_.companyId)});
  if (r.rows.empty()) throw EOleError("Company '" + config_.companyId + "' is not in the database");
  databaseName_ = Utf8Of(r.rows[0][0]);
  const std::string cp = Trim(Utf8Of(r.rows[0][1]));
  // The stored code page is trimmed first, so " 950 " gives 950; any other text, including an
  // empty one, falls back to 437.
  codePage_ = cp == "936" ? 936 : cp == "950" ? 950 : 437;
}

void THostContext::CheckDatabase(const Variant& name) const {
  const std::string given = Trim(Utf8Of(name));
  // Both names are trimmed and compared in ASCII upper case, so " sales" matches "SALES".
  if (UpperAscii(given) != UpperAscii(databaseName_))
    throw EOleError("Database '" + given + "' is not known to company " + config_.companyId);
}

QueryResult THostContext::RunQueryDef(const std::string& table, const std::string& code, const char* kind,
                                      const std::vector<Variant>& keyValues) {
  const QueryResult def =
      db_.Query("SELECT QD004 FROM QUERYDEF WHERE upper(QD001) = upper(?1) AND QD002 = ?2 AND QD003 = ?3",
                {WideOf(table), WideOf(code), WideOf(kind)});
  if (def.rows.empty())
    throw EOleError(std::string(*kind == 'C' ? "Check" : "Lookup") + " '" + table + "' '" + code +
                    "' is not defined");
  // The stored text goes through Query, so it is prepared once and kept, and key values beyond its
  // parameters are ignored.
  return db_.Query(Utf8Of(def.rows[0][0]), keyValues);
}

void NeedArgs(const std::vector<DispArg>& args, size_t count) {
  if (args.size() != count) throw EOleError("Invalid number of parameters");
}

std::string Utf8Of(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  if (v.IsArray() || v.Kind() == VarKind::Dispatch)
    throw EOleError(std::string("A text was expected, not (") + VarKindName(v.Kind()) + ")");
  return WideToUtf8(v.AsWide());
}

Variant WideOf(const std::string& utf8) {
  return Variant(Utf8ToWide(utf8));
}

std::vector<Variant> ListOf(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return {};
  if (!v.IsArray()) return {v};
  if (v.DimCount() != 1) throw EOleError("Key values must be a one-dimensional array");
  return v.Array().Elements();
}

Variant RowOf(const std::vector<Variant>& cells) {
  VarArray a(0, static_cast<int>(cells.size()) - 1);
  for (size_t i = 0; i < cells.size(); ++i) a[static_cast<int>(i)] = cells[i];
  return Variant::FromArray(std::move(a));
}

}  // namespace qz
