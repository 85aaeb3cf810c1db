// The job server's scheme store for the form tests, behind a header that
// does not bring in the server's types (they share names with the forms').
#pragma once
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace qz::test {

struct TStoredScheme {
  std::string name, vCondition;  // UTF-8, as stored
};

// A job server object over the store in File (one store per file).
DispatchPtr NewSchemeServer(const std::string& File);
std::vector<TStoredScheme> StoredSchemes(const std::string& File, const std::string& User,
                                         const std::string& Program);

}  // namespace qz::test
