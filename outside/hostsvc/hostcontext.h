// What the host object and its three services share: the configuration,
// the database and the company it resolved, and the small helpers their
// members use to read their arguments.
#pragma once
#include <string>
#include <vector>

#include "hostconfig.h"
#include "hostdatabase.h"
#include "platform/com/dispatch.h"

namespace qz {

class THostContext {
 public:
  // Opens the database and resolves the company; raises EOleError when the
  // database cannot be read or does not know the company.
  explicit THostContext(HostConfig config);

  const HostConfig& Config() const { return config_; }
  THostDatabase& Db() { return db_; }
  const std::string& DatabaseName() const { return databaseName_; }
  int CodePage() const { return codePage_; }  // the company database's code page

  // A call naming another database than the company's is refused.
  void CheckDatabase(const Variant& name) const;
  // The rows of the query definition (table, code, kind "C" or "L") for the
  // key values; an undefined query raises EOleError.
  QueryResult RunQueryDef(const std::string& table, const std::string& code, const char* kind,
                          const std::vector<Variant>& keyValues);

 private:
  HostConfig config_;
  THostDatabase db_;
  std::string databaseName_;
  int codePage_ = 437;
};

// Argument helpers of the automation members.
void NeedArgs(const std::vector<DispArg>& args, size_t count);
std::string Utf8Of(const Variant& v);  // texts and numbers as UTF-8; Empty and Null ""
Variant WideOf(const std::string& utf8);
std::vector<Variant> ListOf(const Variant& v);  // an array's elements, a single value, or none
Variant RowOf(const std::vector<Variant>& cells);

}  // namespace qz
