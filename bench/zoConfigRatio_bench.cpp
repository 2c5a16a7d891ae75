// zoConfigRatio_bench.cpp: a cached GetConfigValue of one INT value against a bare prepared SQLite
// SELECT of the same row in the same database file.
//   zo_config_ratio_bench [ROUNDS]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/zoRatio.h"
#include "config/zoConfigManager.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zo_cfg_ratio_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "bench.db").string();
  try {
    zo::ConfigManagerSettings settings;
    settings.checkIntervalTicks = 1000000;  // no rebuilds during a run
    // The manager creates the database file and its table at this path. The bare SELECT below then
    // reads the same file.
    zo::TzoConfigManager manager(false, zo::Utf8ToString("Provider=SQLite;Data Source=" + file),
                                 u"zo_configuration", settings);
    constexpr zo::StringView kKey = u"/norvo/Software/Basics/Common";
    if (!manager.SetConfigValue(kKey, u"Setting", zo::Variant::Int32(42))) throw std::runtime_error("cannot write");
    const auto cached = [&] {
      // Each cached read checks the value, so a wrong cache answer fails the run instead of
      // looking fast.
      if (manager.GetConfigValue(kKey, u"Setting", zo::Variant::Int32(0)).AsInt32() != 42) {
        throw std::runtime_error("wrong value");
      }
    };

    // The ceiling: the value row by its name and parent id, as the tree stores it.
    sqlite3* raw = nullptr;
    // NOMUTEX opens the connection without its own mutex, so the ceiling pays no locking; only
    // this thread uses the connection.
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open");
    }
    // The unique_ptr closes the connection on every exit, including the throws below.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, &sqlite3_close_v2);
    std::string parent;
    {
      sqlite3_stmt* find = nullptr;
      // The parent id is looked up once, outside the timed part, so the ceiling times only the
      // per-read SELECT. If several rows are named 'Setting', the first one returned is used.
      sqlite3_prepare_v2(db.get(), "SELECT PARENTID FROM zo_configuration WHERE KEYNAME = 'Setting'", -1, &find, nullptr);
      if (find == nullptr || sqlite3_step(find) != SQLITE_ROW) throw std::runtime_error("no row");
      parent = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
      sqlite3_finalize(find);
    }
    sqlite3_stmt* select = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times.
    sqlite3_prepare_v3(db.get(),
                       "SELECT KEYVALUE, DATATYPE FROM zo_configuration WHERE KEYNAME = ? AND PARENTID = ? "
                       "AND NOT DATATYPE = ? LIMIT 1",
                       -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr);
    if (select == nullptr) throw std::runtime_error("cannot prepare");
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(select, &sqlite3_finalize);
    const auto bare = [&] {
      // SQLITE_STATIC lets SQLite use the text without copying it; the literals and parent outlive
      // the statement.
      sqlite3_bind_text(select, 1, "Setting", -1, SQLITE_STATIC);
      sqlite3_bind_text(select, 2, parent.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(select, 3, "TREE", -1, SQLITE_STATIC);
      // KEYVALUE is read as text and converted with atoi, the same value check the cached lambda
      // makes.
      if (sqlite3_step(select) != SQLITE_ROW || std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) != 42) {
        throw std::runtime_error("wrong row");
      }
      // The reset readies the statement for the next step; the parameters are bound again on every
      // call anyway.
      sqlite3_reset(select);
    };
    // Each round runs 20,000 reads of each kind, and each call counts as one read.
    zo::bench::CompareWithCeiling("cached GetConfigValue / bare prepared SQLite SELECT", cached, bare, 20000, rounds,
                                  1, "reads/s");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_config_ratio_bench: %s\n", e.what());
    // The statement and the connection are already closed here, because the try block's locals are
    // destroyed before the catch runs.
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
