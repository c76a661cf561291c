// Date arithmetic over a table of a database file opened single-user: 100,000 rows (ID, G, D,
// D2, M, T) with two DATEs about a year apart either way, a TIMESTAMP and a TIME, through the
// statement processor (parse, plan, every result row read):
//
//   sum_of_counts    SELECT SUM(CAST(D2 - D AS INTEGER)) FROM t        (a count of days a row)
//   date_moved       SELECT D + (D2 - D) FROM t                        (a date moved by a count)
//   having_moved     SELECT G, COUNT(*) FROM t GROUP BY G
//                    HAVING MIN(D) + MAX(D2 - D) > CAST('2010-06-01' AS DATE)   (1,000 groups)
//
// Half the counts are 0 or less: a count of days that names no day of the calendar, which the
// arithmetic must tell from a date moved out of it. Instruction counts are the measure
// (valgrind --tool=callgrind --toggle-collect='*RunStatement*'): the statement run alone, the
// table made beforehand. The file goes to QUIRVEL_BENCH_DIR (else the working folder) and is
// removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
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

constexpr int kRows = 100000;

// The engine with table t in a file opened single-user, made once for every benchmark.
class Dates {
 public:
  Dates() {
    engine_.Startup();
    path_ = bench::ScratchPath("bench_sql_dates.orv");
    bench::CreateEngineFile(path_);
    db_ = std::make_unique<TORVDatabase>(nullptr);
    db_->SetDatabaseName(kName);
    db_->SetDatabaseFileName(path_);
    db_->SetSilentMode(true);
    db_->Open();
    Run("CREATE TABLE t (ID INTEGER, G INTEGER, D DATE, D2 DATE, M TIMESTAMP, T TIME)");
    Run("START TRANSACTION");
    TORVQuery insert;
    insert.SetDatabaseName(kName);
    insert.SetSQL("INSERT INTO t VALUES (:i, :g, :d, :d2, :m, :t)");
    insert.Prepare();
    std::mt19937 rng(11);
    // Days from 1899-12-30: 2000-01-01 is 36526.
    for (int i = 0; i < kRows; ++i) {
      const double d = 36526 + static_cast<double>(rng() % 11000);
      const double d2 = d + static_cast<double>(static_cast<int>(rng() % 801) - 400);
      const double time = static_cast<double>(rng() % 86400) / 86400.0;
      insert.Params().FindParam("i")->SetAsInteger(i);
      insert.Params().FindParam("g")->SetAsInteger(i % 1000);
      insert.Params().FindParam("d")->SetAsDate(d);
      insert.Params().FindParam("d2")->SetAsDate(d2);
      insert.Params().FindParam("m")->SetAsDateTime(d + time);
      insert.Params().FindParam("t")->SetAsTime(time);
      insert.ExecSQL();
    }
    insert.Close();
    Run("COMMIT");
  }
  ~Dates() {
    try {
      Run("DROP TABLE IF EXISTS t");
    } catch (...) {
    }
    db_->Close();
    db_.reset();
    std::filesystem::remove(path_);
    engine_.Shutdown();
  }
  void Run(const std::string& Sql) const {
    TORVQuery q;
    q.SetDatabaseName(kName);
    q.SetSQL(Sql);
    q.ExecSQL();
  }

  static constexpr const char* kName = "BenchDates";

 private:
  TORVEngine engine_;
  TORVScopedExpressionEngine expressions_;
  std::string path_;
  std::unique_ptr<TORVDatabase> db_;
};

Dates& Table() {
  static Dates dates;
  return dates;
}

// One run of Sql, every row read; the sum of the first column's values as numbers keeps the
// reads. Not inlined: the instruction count is collected within it.
[[gnu::noinline]] int64_t RunStatement(const char* Sql) {
  TORVQuery q;
  q.SetDatabaseName(Dates::kName);
  q.SetSQL(Sql);
  q.Open();
  int64_t sum = 0;
  platform::data::TField* first = q.Fields()[0];
  for (q.First(); !q.Eof(); q.Next()) sum += first->IsNull() ? 0 : static_cast<int64_t>(first->AsFloat());
  q.Close();
  return sum;
}

void Measure(benchmark::State& State, const char* Sql) {
  Table();
  int64_t sum = 0;
  for (auto _ : State) sum += RunStatement(Sql);
  benchmark::DoNotOptimize(sum);
}

void BM_SumOfCounts(benchmark::State& State) { Measure(State, "SELECT SUM(CAST(D2 - D AS INTEGER)) FROM t"); }
void BM_DateMovedByACount(benchmark::State& State) { Measure(State, "SELECT D + (D2 - D) FROM t"); }
void BM_HavingDateMovedByACount(benchmark::State& State) {
  Measure(State,
          "SELECT G, COUNT(*) FROM t GROUP BY G HAVING MIN(D) + MAX(D2 - D) > CAST('2010-06-01' AS DATE)");
}

BENCHMARK(BM_SumOfCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateMovedByACount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HavingDateMovedByACount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
