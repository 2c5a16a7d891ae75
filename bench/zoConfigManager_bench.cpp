// zoConfigManager_bench.cpp: GetConfigValue reads per second, with and without the node-id cache,
// on a SQLite file and (when ZO_TEST_PG names a server) on PostgreSQL.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/zoConfigManager.h"
#include "platform/db/zoDbConnection.h"

namespace zo {
namespace {

constexpr StringView kKey = u"/norvo/Software/Basics/Common";

// Writing the value before the loop means every read finds it, and a failed write stops the
// benchmark with the manager's own message.
std::unique_ptr<TzoConfigManager> OpenTree(const std::string& conn, const std::string& table) {
  ConfigManagerSettings s;
  s.checkIntervalTicks = 1000000;  // no rebuilds during a run
  auto m = std::make_unique<TzoConfigManager>(false, Utf8ToString(conn), Utf8ToString(table), s);
  if (!m->SetConfigValue(kKey, u"Setting", Variant::Int32(42))) throw Exception(StringToUtf8(m->Message()));
  return m;
}

void ReadLoop(benchmark::State& state, const std::string& conn, const std::string& table, bool cached) {
  auto m = OpenTree(conn, table);
  // The cached and uncached runs differ only in this flag, set after the value is written and
  // before the timed loop.
  m->CacheEnabled = cached;
  for (auto _ : state) {
    // DoNotOptimize keeps the returned value alive, so the compiler cannot drop the read.
    benchmark::DoNotOptimize(m->GetConfigValue(kKey, u"Setting", Variant::Int32(0)));
  }
  // kIsRate divides the iteration count by the elapsed time, so the output shows reads per second
  // beside the time per read.
  state.counters["reads/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace
}  // namespace zo

int main(int argc, char** argv) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zo_cfg_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string sqlite = "Provider=SQLite;Data Source=" + (dir / "bench.db").string();
  const std::string table = "zo_configuration";
  // The lambdas capture sqlite and table by reference. That is valid because both live in main
  // until RunSpecifiedBenchmarks has returned.
  benchmark::RegisterBenchmark("GetConfigValue/SQLite/cached", [&](benchmark::State& s) {
    zo::ReadLoop(s, sqlite, table, true);
  })->UseRealTime();
  benchmark::RegisterBenchmark("GetConfigValue/SQLite/uncached", [&](benchmark::State& s) {
    zo::ReadLoop(s, sqlite, table, false);
  })->UseRealTime();
  const char* pg = std::getenv("ZO_TEST_PG");
  // The table name carries the process id, so two runs against one server never share a table.
  const std::string pgTable = "zo_cfg_bench_" + std::to_string(getpid());
  if (pg != nullptr && *pg != '\0') {
    const std::string pgConn = pg;
    // pgConn is captured by value because it is local to this block and is gone when the
    // benchmarks run later.
    benchmark::RegisterBenchmark("GetConfigValue/PostgreSQL/cached", [&, pgConn](benchmark::State& s) {
      zo::ReadLoop(s, pgConn, pgTable, true);
    })->UseRealTime();
    benchmark::RegisterBenchmark("GetConfigValue/PostgreSQL/uncached", [&, pgConn](benchmark::State& s) {
      zo::ReadLoop(s, pgConn, pgTable, false);
    })->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The SQLite folder is removed only after every benchmark has finished with the file.
  std::filesystem::remove_all(dir);
  if (pg != nullptr && *pg != '\0') {
    try {
      zo::platform::DbConnection c;
      c.Open(pg, 10);
      c.Execute("DROP TABLE IF EXISTS " + pgTable);
    } catch (const std::exception&) {  // a left table only costs space in a throw-away cluster
    }
  }
  return 0;
}
