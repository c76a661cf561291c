// Data-changing statements through the statement processor over MEMORY tables, against SQLite
// in memory with the same rows and indexes in the same run (t: 100,000 rows, k indexed and a
// permutation of 0 .. 99,999).
//   (1) UPDATE t SET val = val + 1 WHERE k BETWEEN x AND x + 9999     goal: under 100 ms
//   (2) DELETE FROM t WHERE k BETWEEN x AND x + 9999                  goal: under 100 ms
//   (3) INSERT INTO t2 SELECT id, k, grp, name, val FROM t (100,000 rows)   goal: under 1.5 s
//   (4) 1,000 INSERT statements of 100 rows of integer literals each into e8 (ID INTEGER,
//       A SHORTINT, B BYTE, C WORD, SI SMALLINT, E INTEGER, F CARDINAL, G LARGEINT): every row's
//       values are checked against their columns before the statement's first row goes in
//   (5) START TRANSACTION; INSERT INTO wt (ID, K, M) SELECT ID, K, M FROM wl; COMMIT of 100,000
//       rows, LARGEINT columns into INTEGER ones (checked against the INTEGER range before the
//       first row goes in, as a transaction would keep the rows before a refused one)
// The deleted rows come back and t2, e8 and wt are emptied outside the timing. The timed work of
// (4) and (5) is a function of its own, which a callgrind run counts alone:
//   valgrind --tool=callgrind --toggle-collect='*RunEngine*' bench_sql_dml
//       --benchmark_filter='Insert100RowsEngine|CopyNarrowingInTransactionEngine'
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_sql_processor.h"

namespace {

using namespace orv;

constexpr int kRows = 100000;
constexpr int kLow = 40000;
const std::string kRange = " WHERE k BETWEEN " + std::to_string(kLow) + " AND " + std::to_string(kLow + 9999);

class Data {
 public:
  Data() {
    engine.Startup();
    memory = ConnectBuiltinDatabase(engine.DBDataList(), "MEMORY");
    temp = ConnectBuiltinDatabase(engine.DBDataList(), "TEMP");
    query = std::make_unique<TORVSessionSQLQuery>(memory.get(), temp.get());
    sqlite3_open(":memory:", &db);
    std::mt19937 rng(7);
    std::vector<int64_t> perm(kRows);
    for (int i = 0; i < kRows; ++i) perm[static_cast<size_t>(i)] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    // Both sides get their tables through their own SQL; the rows through a prepared insert.
    const char* ddl[] = {"CREATE TABLE t (id INTEGER, k INTEGER, grp INTEGER, name VARCHAR(20), val DOUBLE)",
                         "CREATE TABLE t2 (id INTEGER, k INTEGER, grp INTEGER, name VARCHAR(20), val DOUBLE)",
                         "CREATE TABLE saved (id INTEGER, k INTEGER, grp INTEGER, name VARCHAR(20), val DOUBLE)"};
    for (const char* sql : ddl) {
      Engine(sql);
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    Engine("CREATE UNIQUE INDEX t_id ON t (id)");
    Engine("CREATE INDEX t_k ON t (k)");
    sqlite3_exec(db, "CREATE UNIQUE INDEX t_id ON t (id); CREATE INDEX t_k ON t (k)", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    TORVAODataset ds(memory.get(), temp.get());
    ds.Open("t");
    for (int r = 0; r < kRows; ++r) {
      ds.Append();
      const std::string name = "name" + std::to_string(r % 997);
      TORVVariant v[5];
      v[0].SetDataAsSignedInt64(r);
      v[1].SetDataAsSignedInt64(perm[static_cast<size_t>(r)]);
      v[2].SetDataAsSignedInt64(r % 100);
      v[3].SetDataAsAnsiString(name);
      v[4].SetDataAsDouble((r % 1000) / 8.0);
      for (int32_t c = 0; c < 5; ++c) ds.SetFieldValue(v[c], c);
      ds.Post(false);
      sqlite3_bind_int64(st, 1, r);
      sqlite3_bind_int64(st, 2, perm[static_cast<size_t>(r)]);
      sqlite3_bind_int64(st, 3, r % 100);
      sqlite3_bind_text(st, 4, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 5, (r % 1000) / 8.0);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const std::string keep = "INSERT INTO saved SELECT * FROM t" + kRange;
    Engine(keep);
    sqlite3_exec(db, keep.c_str(), nullptr, nullptr, nullptr);
  }
  ~Data() {
    sqlite3_close(db);
    query.reset();
    memory.reset();
    temp.reset();
    engine.Shutdown();
  }
  // Runs a statement through a new processor; the rows it changed.
  int64_t Engine(const std::string& Sql) {
    TORVLocalSQLProcessor processor(query.get());
    processor.PrepareStatement(Sql);
    processor.ExecuteQuery();
    return processor.FRowsAffected;
  }
  int64_t Sqlite(const std::string& Sql) {
    sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, nullptr);
    return sqlite3_changes(db);
  }
  // A table emptied without a statement (outside the timing).
  void Empty(const char* Table) {
    TORVLocalCursor c;
    c.FSession = memory.get();
    c.FTableName = Table;
    c.EmptyTable();
  }
  void EmptyT2() { Empty("t2"); }

  TORVEngine engine;
  TORVScopedExpressionEngine expressions;
  std::unique_ptr<TORVLocalSession> memory, temp;
  std::unique_ptr<TORVSessionSQLQuery> query;
  sqlite3* db = nullptr;
};

Data& TheData() {
  static Data data;
  return data;
}

void Check(benchmark::State& state, int64_t Rows, int64_t Expected) {
  if (Rows != Expected) state.SkipWithError(("rows " + std::to_string(Rows)).c_str());
  state.counters["rows"] = static_cast<double>(Rows);
}

const std::string kUpdate = "UPDATE t SET val = val + 1" + kRange;
const std::string kDelete = "DELETE FROM t" + kRange;
const std::string kRestore = "INSERT INTO t SELECT * FROM saved";
// The column list keeps SQLite on its row-by-row path: for a bare SELECT * of an identical
// table it copies the table's pages instead, which is no statement processing to compare with.
const std::string kCopy = "INSERT INTO t2 SELECT id, k, grp, name, val FROM t";

void BM_UpdateEngine(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) rows = d.Engine(kUpdate);
  Check(state, rows, 10000);
}
void BM_UpdateSqlite(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) rows = d.Sqlite(kUpdate);
  Check(state, rows, 10000);
}
void BM_DeleteEngine(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = d.Engine(kDelete);
    state.PauseTiming();
    d.Engine(kRestore);
    state.ResumeTiming();
  }
  Check(state, rows, 10000);
}
void BM_DeleteSqlite(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = d.Sqlite(kDelete);
    state.PauseTiming();
    d.Sqlite(kRestore);
    state.ResumeTiming();
  }
  Check(state, rows, 10000);
}
void BM_InsertSelectEngine(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = d.Engine(kCopy);
    state.PauseTiming();
    d.EmptyT2();
    state.ResumeTiming();
  }
  Check(state, rows, kRows);
}
void BM_InsertSelectSqlite(benchmark::State& state) {
  Data& d = TheData();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = d.Sqlite(kCopy);
    state.PauseTiming();
    d.Sqlite("DELETE FROM t2");
    state.ResumeTiming();
  }
  Check(state, rows, kRows);
}
// (4) and (5): their tables on both sides, made when one of them first runs.
constexpr int kStatements = 1000;
constexpr int kRowsPerStatement = 100;

struct IntegerWorkloads {
  IntegerWorkloads() {
    Data& d = TheData();
    const char* ddl[] = {
        "CREATE TABLE e8 (ID INTEGER, A SHORTINT, B BYTE, C WORD, SI SMALLINT, E INTEGER, F CARDINAL, G LARGEINT)",
        "CREATE TABLE wl (ID INTEGER, K LARGEINT, M LARGEINT)", "CREATE TABLE wt (ID INTEGER, K INTEGER, M INTEGER)"};
    for (const char* sql : ddl) {
      d.Engine(sql);
      d.Sqlite(sql);
    }
    // Values across each column's range, none beyond it.
    for (int s = 0; s < kStatements; ++s) {
      std::string sql = "INSERT INTO e8 VALUES ";
      for (int r = 0; r < kRowsPerStatement; ++r) {
        const int64_t n = static_cast<int64_t>(s) * kRowsPerStatement + r;
        sql += (r ? ", (" : "(") + std::to_string(n) + ", " + std::to_string(n % 256 - 128) + ", " +
               std::to_string(n % 256) + ", " + std::to_string(n * 7 % 65536) + ", " +
               std::to_string(n % 65536 - 32768) + ", " + std::to_string(n * 40009 - 2000000000) + ", " +
               std::to_string(4294967295 - n * 3) + ", " + std::to_string(n * 1000000007 - 9000000000000000000) + ")";
      }
      inserts.push_back(std::move(sql));
    }
    // wl's values all fit wt's INTEGER columns.
    d.Engine("INSERT INTO wl SELECT id, k * 20000 - 2000000000, val * 1000 FROM t");
    d.Sqlite("INSERT INTO wl SELECT id, k * 20000 - 2000000000, CAST(val * 1000 AS INTEGER) FROM t");
  }
  std::vector<std::string> inserts;
};

IntegerWorkloads& TheIntegerWorkloads() {
  static IntegerWorkloads workloads;
  return workloads;
}

const char* const kCopyNarrowing[] = {"START TRANSACTION", "INSERT INTO wt (ID, K, M) SELECT ID, K, M FROM wl",
                                      "COMMIT"};
const char* const kCopyNarrowingSqlite[] = {"BEGIN", "INSERT INTO wt (ID, K, M) SELECT ID, K, M FROM wl", "COMMIT"};

__attribute__((noinline)) int64_t RunEngineInserts(Data& D, const std::vector<std::string>& Inserts) {
  int64_t rows = 0;
  for (const std::string& sql : Inserts) rows += D.Engine(sql);
  return rows;
}
__attribute__((noinline)) int64_t RunEngineCopyNarrowing(Data& D) {
  int64_t rows = 0;
  for (const char* sql : kCopyNarrowing) rows += D.Engine(sql);
  return rows;
}

void BM_Insert100RowsEngine(benchmark::State& state) {
  Data& d = TheData();
  const IntegerWorkloads& w = TheIntegerWorkloads();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = RunEngineInserts(d, w.inserts);
    state.PauseTiming();
    d.Empty("e8");
    state.ResumeTiming();
  }
  Check(state, rows, kStatements * kRowsPerStatement);
}
void BM_Insert100RowsSqlite(benchmark::State& state) {
  Data& d = TheData();
  const IntegerWorkloads& w = TheIntegerWorkloads();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const std::string& sql : w.inserts) rows += d.Sqlite(sql);
    state.PauseTiming();
    d.Sqlite("DELETE FROM e8");
    state.ResumeTiming();
  }
  Check(state, rows, kStatements * kRowsPerStatement);
}
void BM_CopyNarrowingInTransactionEngine(benchmark::State& state) {
  Data& d = TheData();
  TheIntegerWorkloads();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = RunEngineCopyNarrowing(d);
    state.PauseTiming();
    d.Empty("wt");
    state.ResumeTiming();
  }
  Check(state, rows, kRows);
}
void BM_CopyNarrowingInTransactionSqlite(benchmark::State& state) {
  Data& d = TheData();
  TheIntegerWorkloads();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* sql : kCopyNarrowingSqlite) {
      d.Sqlite(sql);
      if (std::string(sql).rfind("INSERT", 0) == 0) rows = sqlite3_changes(d.db);
    }
    state.PauseTiming();
    d.Sqlite("DELETE FROM wt");
    state.ResumeTiming();
  }
  Check(state, rows, kRows);
}

BENCHMARK(BM_UpdateEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSelectEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSelectSqlite)->Unit(benchmark::kMillisecond);
// A fixed count of runs, so that a callgrind run counts the same work every time.
BENCHMARK(BM_Insert100RowsEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert100RowsSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyNarrowingInTransactionEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyNarrowingInTransactionSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const auto& t = rep.ms;
  const auto line = [&](const char* what, const char* ours, const char* peer, double goal_ms) {
    if (!t.count(ours) || !t.count(peer)) return;
    std::printf("%s: %.1f ms (goal under %.0f ms: %s), SQLite %.1f ms, ratio %.2f\n", what, t.at(ours), goal_ms,
                t.at(ours) < goal_ms ? "met" : "missed", t.at(peer), t.at(ours) / t.at(peer));
  };
  line("(1) UPDATE of 10,000 rows of an indexed range", "BM_UpdateEngine", "BM_UpdateSqlite", 100);
  line("(2) DELETE of 10,000 rows of an indexed range", "BM_DeleteEngine", "BM_DeleteSqlite", 100);
  line("(3) INSERT ... SELECT of 100,000 rows", "BM_InsertSelectEngine", "BM_InsertSelectSqlite", 1500);
  const auto peer = [&](const char* what, const char* ours, const char* theirs) {
    if (!t.count(ours) || !t.count(theirs)) return;
    std::printf("%s: %.1f ms, SQLite %.1f ms, ratio %.2f\n", what, t.at(ours), t.at(theirs), t.at(ours) / t.at(theirs));
  };
  peer("(4) 1,000 INSERTs of 100 rows of integers", "BM_Insert100RowsEngine", "BM_Insert100RowsSqlite");
  peer("(5) INSERT ... SELECT of 100,000 rows, LARGEINT into INTEGER, in a transaction",
       "BM_CopyNarrowingInTransactionEngine", "BM_CopyNarrowingInTransactionSqlite");
  benchmark::Shutdown();
  return 0;
}
