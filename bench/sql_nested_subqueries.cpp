// Nested subqueries through the statement processor (parse, plan, run, every row read) over a
// one-row MEMORY table, at depths 5, 10, 20 and 30: IN (SELECT ...) nested in WHERE, scalar
// subqueries nested in the select list, and EXISTS whose every level reads the level around it.
// Each level is parsed once, so the time grows linearly with the depth: the summary prints the
// time per level, which stays about the same from depth 5 to depth 30. SQLite runs the same
// statements in the same process where its parser takes them (it stops near depth 12).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/sql/tests/nested_queries.h"

namespace {

using namespace orv;
using orv::testing::NestedCorrelated;
using orv::testing::NestedIn;

constexpr int kDepths[] = {5, 10, 20, 30};

std::string NestedScalar(int n) {
  std::string q = "I";
  for (int i = 0; i < n; ++i) q = "(SELECT " + q + " FROM T)";
  return "SELECT " + q + " FROM T";
}


class Data {
 public:
  Data() {
    engine.Startup();
    memory = ConnectBuiltinDatabase(engine.DBDataList(), "MEMORY");
    temp = ConnectBuiltinDatabase(engine.DBDataList(), "TEMP");
    query = std::make_unique<TORVSessionSQLQuery>(memory.get(), temp.get());
    Run("CREATE TABLE T (I INTEGER)");
    Run("INSERT INTO T VALUES (1)");
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE T (I INTEGER); INSERT INTO T VALUES (1)", nullptr, nullptr, nullptr);
  }
  ~Data() {
    sqlite3_close(db);
    query.reset();
    memory.reset();
    temp.reset();
    engine.Shutdown();
  }
  // Runs Sql and reads every row; the row count (-1 for a statement without rows).
  int64_t Run(const std::string& Sql) {
    TORVLocalSQLProcessor processor(query.get());
    processor.PrepareStatement(Sql);
    processor.OpenQuery();
    TORVAODataset* ds = processor.GetResultDataset();
    if (!ds) return -1;
    TORVVariant v;
    int64_t rows = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
      for (int32_t i = 0; i < ds->FieldCount(false); ++i) ds->GetFieldValue(v, i, false);
      ++rows;
    }
    return rows;
  }
  // -1 when SQLite's parser refuses the statement.
  int64_t Sqlite(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++rows;
    sqlite3_finalize(st);
    return rows;
  }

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

struct Shape {
  const char* name;
  std::function<std::string(int)> make;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"In", NestedIn}, {"Scalar", NestedScalar}, {"Correlated", NestedCorrelated}};
  return shapes;
}

std::string Name(const Shape& s, int depth, bool sqlite) {
  return std::string("BM_") + s.name + (sqlite ? "Sqlite/" : "/") + std::to_string(depth);
}

void Register() {
  for (const Shape& shape : Shapes())
    for (int depth : kDepths) {
      const std::string sql = shape.make(depth);
      benchmark::RegisterBenchmark(Name(shape, depth, false).c_str(), [sql](benchmark::State& state) {
        TheData();  // the table is made outside the timing
        int64_t rows = 0;
        for (auto _ : state) rows = TheData().Run(sql);
        if (rows != 1) state.SkipWithError(("rows " + std::to_string(rows)).c_str());
      })->Unit(benchmark::kMillisecond);
      if (TheData().Sqlite(sql) < 0) continue;
      benchmark::RegisterBenchmark(Name(shape, depth, true).c_str(), [sql](benchmark::State& state) {
        int64_t rows = 0;
        for (auto _ : state) rows = TheData().Sqlite(sql);
        if (rows != 1) state.SkipWithError(("rows " + std::to_string(rows)).c_str());
      })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  bench::SummaryReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (const Shape& shape : Shapes()) {
    std::printf("%s:", shape.name);
    for (int depth : kDepths) {
      const auto it = rep.ms.find(Name(shape, depth, false));
      if (it == rep.ms.end()) continue;
      std::printf("  depth %d %.2f ms (%.3f ms per level)", depth, it->second, it->second / depth);
      const auto peer = rep.ms.find(Name(shape, depth, true));
      if (peer != rep.ms.end()) std::printf(" [SQLite %.3f ms]", peer->second);
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
