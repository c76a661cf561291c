// A script of one INSERT a line (1,000,000 rows, or QUIRVEL_SCRIPT_ROWS) in one transaction into
// a new database file:
//   orvsql:  orvsql --db FILE SCRIPT, the script's text read from a file, as a user runs it
//            (START TRANSACTION ... COMMIT; the file as orvsql opens it, multi-user).
//   SQLite:  sqlite3_exec of the same statements (BEGIN ... COMMIT) into a new file with
//            journal_mode=DELETE and synchronous=NORMAL, as the sqlite3 shell runs a script.
// Goal: orvsql within 5x of SQLite. The ratio is printed after the run; say the machine's load
// with it. The files go to QUIRVEL_BENCH_DIR (or the working folder) and are removed afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench_report.h"
#include "bench/bench_scratch.h"
#include "dbengine/sql/tools/orv_sql_tool.h"

namespace {

int64_t ScriptRows() {
  const char* rows = std::getenv("QUIRVEL_SCRIPT_ROWS");
  return rows && *rows ? std::atoll(rows) : 1000000;
}

const char* const kCreateScriptTable =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, k INTEGER, grp INTEGER, name VARCHAR(20), val DOUBLE);\n";

// The INSERT lines both sides run.
const std::string& InsertLines() {
  static const std::string lines = [] {
    std::string s;
    const int64_t rows = ScriptRows();
    s.reserve(static_cast<size_t>(rows) * 48);
    for (int64_t i = 1; i <= rows; ++i) {
      s += "INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 1000) + ", " +
           std::to_string(i % 100) + ", 'name" + std::to_string(i) + "', " + std::to_string(i % 5000) + ".5);\n";
    }
    return s;
  }();
  return lines;
}

void RemoveScriptFiles(const std::string& Db) {
  std::filesystem::remove(Db);
  std::filesystem::remove(Db + "-journal");
}

void BM_OrvsqlScript(benchmark::State& state) {
  const std::string script = bench::ScratchPath("bench_sql_script.sql");
  const std::string db = bench::ScratchPath("bench_sql_script.orv");
  {
    std::ofstream out(script, std::ios::binary);
    out << kCreateScriptTable << "START TRANSACTION;\n" << InsertLines() << "COMMIT;\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    RemoveScriptFiles(db);
    state.ResumeTiming();
    std::ostringstream out, err;
    if (orv::tools::RunOrvSql({"--db", db, script}, out, err) != 0) {
      state.SkipWithError(("orvsql failed: " + err.str()).c_str());
      break;
    }
  }
  RemoveScriptFiles(db);
  std::filesystem::remove(script);
  state.counters["rows"] = static_cast<double>(ScriptRows());
}
BENCHMARK(BM_OrvsqlScript)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteScript(benchmark::State& state) {
  const std::string db = bench::ScratchPath("bench_sql_script.sqlite");
  const std::string text = std::string("PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=NORMAL;\n") +
                           kCreateScriptTable + "BEGIN;\n" + InsertLines() + "COMMIT;\n";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveScriptFiles(db);
    state.ResumeTiming();
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
      state.SkipWithError("sqlite3_open failed");
      sqlite3_close(handle);
      break;
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &error);
    sqlite3_close(handle);
    if (rc != SQLITE_OK) {
      state.SkipWithError(error ? error : "sqlite3_exec failed");
      sqlite3_free(error);
      break;
    }
  }
  RemoveScriptFiles(db);
  state.counters["rows"] = static_cast<double>(ScriptRows());
}
BENCHMARK(BM_SqliteScript)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.ms.find("BM_OrvsqlScript");
  const auto peer = reporter.ms.find("BM_SqliteScript");
  if (ours != reporter.ms.end() && peer != reporter.ms.end() && peer->second > 0)
    std::printf("orvsql / SQLite, %lld-row INSERT script into a file (wall time): %.2fx (goal: 5x)\n",
                static_cast<long long>(ScriptRows()), ours->second / peer->second);
  benchmark::Shutdown();
  return 0;
}
