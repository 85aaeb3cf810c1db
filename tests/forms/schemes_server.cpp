/*
 * Builds real job server objects over a store shared per file, and copies the stored schemes into
 * the plain name/condition structs the tests compare.
 */
#include "schemes_server.h"

#include "jobserver/dmprinttally.h"
#include "jobserver/jobstore.h"

namespace qz::test {

DispatchPtr NewSchemeServer(const std::string& File) {
  return std::make_shared<TdmPrintTally>(TJobStore::Shared(File));
}

std::vector<TStoredScheme> StoredSchemes(const std::string& File, const std::string& User,
                                         const std::string& Program) {
  std::vector<TStoredScheme> out;
  for (const TConScheme& s : TJobStore::Shared(File)->Schemes(User, Program))
    out.push_back({s.name, s.vCondition});
  return out;
}

}  // namespace qz::test
