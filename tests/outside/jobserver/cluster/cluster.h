// The cluster tests' shared PostgreSQL cluster, started once by main.
#pragma once
#include "outside/jobserver/pgcluster.h"

namespace qz::test {

TPgCluster& Cluster();

}  // namespace qz::test
