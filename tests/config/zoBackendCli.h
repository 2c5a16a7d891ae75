// zoBackendCli.h: the back-ends' own command-line clients (sqlite3, psql) as oracles for the
// configuration suites (tests/config).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/zoDbConnectionString.h"
#include "tests/support/zoPgTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// What a client run with argv prints, without its last newlines; the running test fails when the
// client exits non-zero (the message names sql).
inline std::string ClientOutput(const std::vector<std::string>& argv, const std::string& sql) {
  ProgramResult r = RunProgram(argv);
  EXPECT_EQ(r.exitCode, 0) << sql;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// sql run by sqlite3 on file, stopping at the first error; one row per line, fields joined by "|".
inline std::string SqliteOutput(const std::string& file, const std::string& sql) {
  return ClientOutput({"sqlite3", "-bail", file, sql}, sql);
}

// sql run by psql on the test server (PgConnectionString), notices silenced; one row per line, fields
// joined by "|".
inline std::string PsqlOutput(const std::string& sql) {
  const platform::DbConnectionSettings s = platform::ParseConnectionString(PgConnectionString());
  return ClientOutput({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p", s.port,
                       "-U", s.user, "-d", s.database, "-c", "SET client_min_messages = warning; " + sql},
                      sql);
}

}  // namespace zo::test
