// What structure changes of a table cost on each store: the MEMORY database, a database file
// opened single-user and the same file opened multi-user (as the archive opens it), with no
// other connection beside. Table t: 10,000 rows (id, k, v, s), an index on k.
//
//   restructure     ALTER TABLE t ADD (x INTEGER), then ALTER TABLE t DROP (x): two copies of
//                   every row into a new table that takes the table's name
//   index           DROP INDEX t.t_k, then CREATE INDEX t_k ON t (k)
//   table           CREATE TABLE u, 100 rows in one transaction, DROP TABLE u
//   read            SELECT COUNT(*), SUM(v) FROM t WHERE k BETWEEN :a AND :a + 99 (a statement
//                   that opens its table and takes its lock)
//
// Times are the benchmark's wall-clock time per step (a commit's syncs included; a tmpfs in
// QUIRVEL_BENCH_DIR keeps them short) and its CPU time. Files go to QUIRVEL_BENCH_DIR (else the
// working folder) and are removed afterwards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_engine_file.h"
#include "bench/bench_scratch.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace {

using namespace orv;

constexpr int kRows = 10000;

enum Store : int64_t { kMemory, kSingleUser, kMultiUser };

// The engine with table t on one store, for the length of a benchmark.
class Tables {
 public:
  explicit Tables(Store S) {
    engine_.Startup();
    if (S == kMemory) {
      name_ = "MEMORY";
    } else {
      path_ = bench::ScratchPath("bench_sql_structure_changes.orv");
      bench::CreateEngineFile(path_);
      name_ = "BenchFile";
      db_ = std::make_unique<TORVDatabase>(nullptr);
      db_->SetDatabaseName(name_);
      db_->SetDatabaseFileName(path_);
      db_->SetSilentMode(true);
      db_->SetMultiUser(S == kMultiUser);
      db_->Open();
    }
    Run("CREATE TABLE t (id INTEGER, k INTEGER, v INTEGER, s VARCHAR(20))");
    Run("START TRANSACTION");
    TORVQuery insert;
    insert.SetDatabaseName(name_);
    insert.SetSQL("INSERT INTO t VALUES (:i, :k, :v, :s)");
    insert.Prepare();
    for (int i = 0; i < kRows; ++i) {
      insert.Params().FindParam("i")->SetAsInteger(i);
      insert.Params().FindParam("k")->SetAsInteger((i * 7919) % kRows);
      insert.Params().FindParam("v")->SetAsInteger(i % 13);
      insert.Params().FindParam("s")->SetAsString("row " + std::to_string(i));
      insert.ExecSQL();
    }
    insert.Close();
    Run("COMMIT");
    Run("CREATE INDEX t_k ON t (k)");
  }
  ~Tables() {
    try {
      Run("DROP TABLE IF EXISTS t");
    } catch (...) {
    }
    if (db_) db_->Close();
    db_.reset();
    if (!path_.empty()) std::filesystem::remove(path_);
    engine_.Shutdown();
  }
  void Run(const std::string& Sql) const {
    TORVQuery q;
    q.SetDatabaseName(name_);
    q.SetSQL(Sql);
    q.ExecSQL();
  }
  const std::string& Name() const { return name_; }

 private:
  TORVEngine engine_;
  TORVScopedExpressionEngine expressions_;
  std::string name_, path_;
  std::unique_ptr<TORVDatabase> db_;
};

const char* StoreName(int64_t S) { return S == kMemory ? "memory" : S == kSingleUser ? "file" : "multiuser"; }

// Two statements, one after the other, per step.
void Pair(benchmark::State& State, const char* First, const char* Second) {
  Tables t(static_cast<Store>(State.range(0)));
  for (auto _ : State) {
    t.Run(First);
    t.Run(Second);
  }
  State.SetLabel(StoreName(State.range(0)));
}

void BM_Restructure(benchmark::State& State) {
  Pair(State, "ALTER TABLE t ADD (x INTEGER)", "ALTER TABLE t DROP (x)");
}

void BM_Index(benchmark::State& State) { Pair(State, "DROP INDEX t.t_k", "CREATE INDEX t_k ON t (k)"); }

void BM_Table(benchmark::State& State) {
  Tables t(static_cast<Store>(State.range(0)));
  std::string rows = "INSERT INTO u VALUES ";
  for (int i = 0; i < 100; ++i) rows += (i ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 7) + ")";
  for (auto _ : State) {
    t.Run("CREATE TABLE u (a INTEGER, b INTEGER)");
    t.Run("START TRANSACTION");
    t.Run(rows);
    t.Run("COMMIT");
    t.Run("DROP TABLE u");
  }
  State.SetLabel(StoreName(State.range(0)));
}

void BM_Read(benchmark::State& State) {
  Tables t(static_cast<Store>(State.range(0)));
  TORVQuery read;
  read.SetDatabaseName(t.Name());
  read.SetSQL("SELECT COUNT(*), SUM(v) FROM t WHERE k BETWEEN :a AND :b");
  read.Prepare();
  int a = 0;
  int64_t sum = 0;
  for (auto _ : State) {
    read.Params().FindParam("a")->SetAsInteger(a);
    read.Params().FindParam("b")->SetAsInteger(a + 99);
    read.Open();
    sum += read.Fields()[1]->AsLargeInt();
    read.Close();
    a = (a + 997) % (kRows - 100);
  }
  benchmark::DoNotOptimize(sum);
  read.Close();
  State.SetLabel(StoreName(State.range(0)));
}

BENCHMARK(BM_Restructure)->DenseRange(kMemory, kMultiUser)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->DenseRange(kMemory, kMultiUser)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Table)->DenseRange(kMemory, kMultiUser)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read)->DenseRange(kMemory, kMultiUser)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
