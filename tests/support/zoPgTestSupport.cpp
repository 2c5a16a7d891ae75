// zoPgTestSupport.cpp: the PostgreSQL test server (tests/support).
#include "tests/support/zoPgTestSupport.h"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace zo::test {

// An unset ZO_TEST_PG and one set to an empty value both come back as "", so PgAvailable treats
// either as no server.
std::string PgConnectionString() {
  const char* text = std::getenv("ZO_TEST_PG");
  return text != nullptr ? text : "";
}

// Only an exact "1" in ZO_REQUIRE_PG turns a missing server into a failure; any other value, or
// none, just returns false so the caller can skip.
bool PgAvailable() {
  if (!PgConnectionString().empty()) return true;
  const char* require = std::getenv("ZO_REQUIRE_PG");
  if (require != nullptr && std::string_view(require) == "1") {
    ADD_FAILURE() << "ZO_REQUIRE_PG=1 but ZO_TEST_PG is not set: no PostgreSQL server to test";
  }
  return false;
}

}  // namespace zo::test
