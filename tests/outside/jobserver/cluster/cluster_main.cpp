// The tests that need a PostgreSQL server start one throw-away cluster for
// the whole run. Without PostgreSQL installed they skip: the exit status 77
// is CTest's skip code for this test.
#include <gtest/gtest.h>

#include <cstdio>

#include "cluster.h"

namespace qz::test {

namespace {
TPgCluster* g_cluster = nullptr;
}

TPgCluster& Cluster() {
  return *g_cluster;
}

}  // namespace qz::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qz::test::TPgCluster::BinDir().empty()) {
    std::printf("SKIPPED: PostgreSQL is not installed (scripts/setup.sh installs it)\n");
    return 77;
  }
  qz::test::TPgCluster cluster;
  std::string why;
  if (!cluster.Start(why)) {
    std::fprintf(stderr, "cannot start a PostgreSQL cluster: %s\n", why.c_str());
    return 1;
  }
  qz::test::g_cluster = &cluster;
  return RUN_ALL_TESTS();
}
