// The store's common behaviour on its default back end, a SQLite file.
#include "outside/jobserver/storebehaviour.h"

#include "jobserver_testutil.h"

namespace qz::test {
namespace {

TTempDir& Folder() {
  static TTempDir dir;
  return dir;
}

INSTANTIATE_TEST_SUITE_P(Sqlite, StoreBehaviour,
                         ::testing::Values(TStorePlace{"file", [] {
                                                         static int n = 0;
                                                         return Folder().File("store" + std::to_string(++n) +
                                                                              ".db");
                                                       }}));

}  // namespace
}  // namespace qz::test
