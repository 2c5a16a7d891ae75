// zoPgTestSupport.h: the PostgreSQL test server for suites that run on both back-ends (tests/support).
// scripts/test.sh starts a throw-away cluster, exports its connection string as ZO_TEST_PG and sets
// ZO_REQUIRE_PG=1. Run by hand without a server, the PostgreSQL cases skip loudly.
#pragma once

#include <string>

namespace zo::test {

// The connection string of the test server (ZO_TEST_PG); empty when none is configured.
[[nodiscard]] std::string PgConnectionString();

// True when a test server is configured. Otherwise false, and under ZO_REQUIRE_PG=1 the running
// test has failed (ADD_FAILURE). Use it at the top of a PostgreSQL case:
//   if (!test::PgAvailable()) { if (HasFailure()) return; GTEST_SKIP() << test::kPgSkipText; }
[[nodiscard]] bool PgAvailable();

inline constexpr const char* kPgSkipText =
    "\n*** PostgreSQL cases SKIPPED: ZO_TEST_PG is not set. Run scripts/test.sh, or start a server "
    "with eval \"$(scripts/pg-cluster.sh start)\". ***\n";

}  // namespace zo::test
