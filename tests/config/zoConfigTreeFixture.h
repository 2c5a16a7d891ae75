// zoConfigTreeFixture.h: a configuration tree on each back-end for parameterised suites (tests/config).
// SQLite runs on a file in a temp folder, PostgreSQL on a table of its own on the test server; the
// back-end's own client (sqlite3, psql) reads rows as the oracle.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "config/zoConfigManager.h"
#include "tests/config/zoBackendCli.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoPgTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

enum class Backend { SQLite, PostgreSQL };

inline std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

using test::FastSettings;

class ConfigTreeFixture : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::PostgreSQL) {
      if (!PgAvailable()) {
        if (HasFailure()) return;
        GTEST_SKIP() << kPgSkipText;
      }
      static std::atomic<int> counter{0};
      table_ = "zo_nodes_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      conn_ = PgConnectionString();
    } else {
      table_ = "zo_configuration";
      conn_ = "Provider=SQLite;Data Source=" + dir_.Folder() + "zocfg.db";
    }
  }
  void TearDown() override {
    if (GetParam() == Backend::PostgreSQL && !table_.empty() && !IsSkipped()) Sql("DROP TABLE IF EXISTS " + table_);
  }

  std::unique_ptr<TzoConfigManager> Open(const std::string& table = {}) {
    return std::make_unique<TzoConfigManager>(false, Utf8ToString(conn_), Utf8ToString(table.empty() ? table_ : table),
                                              FastSettings());
  }

  // Runs sql through the back-end's own client; its output without the last newline.
  std::string Sql(const std::string& sql) {
    return GetParam() == Backend::SQLite ? SqliteOutput(dir_.Folder() + "zocfg.db", sql) : PsqlOutput(sql);
  }
  std::string Count(const std::string& where) { return Sql("SELECT COUNT(*) FROM " + table_ + " WHERE " + where); }
  // "DATATYPE|KEYVALUE" of the value name of the node with the visible key (empty when missing).
  std::string Row(TzoConfigManager& m, StringView key, const std::string& name) {
    const TIdType node = m.GetParentTreeId(key, false, false);
    return Sql("SELECT DATATYPE || '|' || KEYVALUE FROM " + table_ + " WHERE PARENTID = '" + node +
               "' AND KEYNAME = '" + name + "' AND NOT DATATYPE = 'TREE'");
  }
  // Adds a node row with the given id, parent and name behind the manager's back.
  void InsertNode(const std::string& id, const std::string& parent, const std::string& name) {
    Sql("INSERT INTO " + table_ + " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('" + id + "', '" + parent +
        "', '" + name + "', 'TREE', '')");
  }

  TempDir dir_;
  std::string table_;
  std::string conn_;
};

}  // namespace zo::test
