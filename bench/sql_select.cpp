// SELECT statements through the statement processor (parse, plan, operator tree, every result
// row read) over MEMORY tables, against SQLite in memory with the same rows and indexes in the
// same run. Goal: each at most 3 times SQLite's time.
//   (1) SELECT id, name, val FROM t WHERE k BETWEEN x AND x + 9999   (k indexed, 10,000 rows)
//   (2) SELECT grp, COUNT(*) AS n, SUM(val) AS s FROM t GROUP BY grp  (100,000 rows, 100 groups)
//   (3) SELECT a.id, b.val FROM a JOIN b ON a.id = b.aid               (10,000 x 10,000)
// Both sides go from statement text to rows in every iteration: the engine's processor parses
// and plans the text, SQLite prepares it (sqlite3_prepare_v2) every time as well. Beside them
// the fixed cost of a one-row query by primary key, text to row on both sides alike.
//
// A prepared statement over an index on a DATE column of a database file, single-user
// (DateRangeFile) and multi-user (DateRangeMultiUser), against SQLite's file with the same rows:
//   SELECT ID, D FROM DT WHERE D < :p ORDER BY D   (1,000 rows of 1,000 days, index on D)
// prepared once and run 10,000 times an iteration, :p new for each run (1 to 100 rows, 505,000
// rows in all); the query component on the engine's side, bind, step and reset on SQLite's. The
// index gives both the range and the order; what a run plans again and what it reads of each
// row shows here (callgrind: --toggle-collect='*DateRangeRuns*').
//
// A kept statement joining texts in its select list, one row a run, over a MEMORY table of
// 1,000 rows (ID primary key, NAME VARCHAR(20)), against SQLite's memory with the same rows:
//   SELECT ID, NAME || '-' || NAME FROM J WHERE ID = :k   (KeptJoinedLiteral)
//   SELECT ID, NAME || :t || NAME FROM J WHERE ID = :k    (KeptJoinedParameter)
// prepared once and run 10,000 times an iteration, :k new for each run; :t takes texts of 3, 1
// and 2 characters in turn, after a first run with the longest outside the timing, so that no
// run needs more room than the plan made. What one run of a kept plan with a computed text
// column costs beside the plain copy of its row (callgrind: --toggle-collect='*KeptJoinedRuns*').
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine_file.h"
#include "bench/bench_report.h"
#include "bench/bench_scratch.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "platform/base/datetime.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace {

using namespace orv;

constexpr int kRows = 100000;
constexpr int kJoinRows = 10000;
constexpr int kLow = 40000;

// The engine, started once for every workload.
struct EngineRun {
  EngineRun() { engine.Startup(); }
  ~EngineRun() { engine.Shutdown(); }
  TORVEngine engine;
  TORVScopedExpressionEngine expressions;
};

EngineRun& TheEngine() {
  static EngineRun run;
  return run;
}

struct Column {
  std::string name;
  TORVAdvancedFieldType type;
  int32_t size;
  bool primary = false;
  bool indexed = false;
};

class Data {
 public:
  Data() {
    memory = Connect("MEMORY");
    temp = Connect("TEMP");
    query = std::make_unique<TORVSessionSQLQuery>(memory.get(), temp.get());
    sqlite3_open(":memory:", &db);
    std::mt19937 rng(7);
    std::vector<int64_t> perm(kRows);
    for (int i = 0; i < kRows; ++i) perm[static_cast<size_t>(i)] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    Make("t",
         {{"id", aftInteger, 0, true}, {"k", aftInteger, 0, false, true}, {"grp", aftInteger, 0},
          {"name", aftString, 20}, {"val", aftDouble, 0}},
         kRows, [&](int r, int c, TORVVariant& v, sqlite3_stmt* st) {
           switch (c) {
             case 0: Int(v, st, c, r); break;
             case 1: Int(v, st, c, perm[static_cast<size_t>(r)]); break;
             case 2: Int(v, st, c, r % 100); break;
             case 3: Text(v, st, c, "name" + std::to_string(r % 997)); break;
             default: Real(v, st, c, (r % 1000) / 8.0); break;
           }
         });
    Make("a", {{"id", aftInteger, 0, true}}, kJoinRows,
         [&](int r, int c, TORVVariant& v, sqlite3_stmt* st) { Int(v, st, c, r); });
    Make("b", {{"id", aftInteger, 0, true}, {"aid", aftInteger, 0, false, true}, {"val", aftDouble, 0}}, kJoinRows,
         [&](int r, int c, TORVVariant& v, sqlite3_stmt* st) {
           if (c == 0) Int(v, st, c, r);
           if (c == 1) Int(v, st, c, (r * 7919) % kJoinRows);
           if (c == 2) Real(v, st, c, r * 0.5);
         });
  }
  ~Data() {
    sqlite3_close(db);
    query.reset();
    memory.reset();
    temp.reset();
  }

  std::unique_ptr<TORVLocalSession> memory, temp;
  std::unique_ptr<TORVSessionSQLQuery> query;
  sqlite3* db = nullptr;

 private:
  std::unique_ptr<TORVLocalSession> Connect(const std::string& Name) {
    return ConnectBuiltinDatabase(TheEngine().engine.DBDataList(), Name);
  }
  static void Int(TORVVariant& v, sqlite3_stmt* st, int c, int64_t x) {
    v.SetDataAsSignedInt64(x);
    sqlite3_bind_int64(st, c + 1, x);
  }
  static void Real(TORVVariant& v, sqlite3_stmt* st, int c, double x) {
    v.SetDataAsDouble(x);
    sqlite3_bind_double(st, c + 1, x);
  }
  static void Text(TORVVariant& v, sqlite3_stmt* st, int c, const std::string& x) {
    v.SetDataAsAnsiString(x);
    sqlite3_bind_text(st, c + 1, x.c_str(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
  }
  template <class Fill>
  void Make(const std::string& Name, const std::vector<Column>& Columns, int Rows, Fill fill) {
    TORVFieldDefs fields;
    TORVIndexDefs indexes;
    std::string ddl = "CREATE TABLE " + Name + " (";
    for (size_t i = 0; i < Columns.size(); ++i) {
      const Column& c = Columns[i];
      TORVFieldDef* f = fields.AddCreated();
      f->Name = c.name;
      f->SetFieldDefDataType(c.type, c.size);
      ddl += (i ? ", " : "") + c.name +
             (c.type == aftInteger ? " INTEGER" : c.type == aftDouble ? " DOUBLE" : " VARCHAR(20)") +
             (c.primary ? " PRIMARY KEY" : "");
      if (c.primary || c.indexed) {
        TORVIndexDef* ix = indexes.AddCreated();
        ix->Name = Name + "_" + c.name;
        ix->AssignByNames({c.name}, {"ASC"}, {"CASE"});
        ix->Primary = ix->Unique = c.primary;
      }
    }
    sqlite3_exec(db, (ddl + ")").c_str(), nullptr, nullptr, nullptr);
    for (const Column& c : Columns)
      if (c.indexed)
        sqlite3_exec(db, ("CREATE INDEX " + Name + "_" + c.name + " ON " + Name + " (" + c.name + ")").c_str(),
                     nullptr, nullptr, nullptr);
    {
      TORVLocalCursor creator;
      creator.FSession = memory.get();
      creator.FTableName = Name;
      creator.CreateTable(fields, indexes, TORVConstraintDefs());
    }
    std::string insert = "INSERT INTO " + Name + " VALUES (";
    for (size_t i = 0; i < Columns.size(); ++i) insert += i ? ", ?" : "?";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    TORVAODataset ds(memory.get(), temp.get());
    ds.Open(Name);
    for (int r = 0; r < Rows; ++r) {
      ds.Append();
      for (size_t c = 0; c < Columns.size(); ++c) {
        TORVVariant v;
        fill(r, static_cast<int>(c), v, st);
        ds.SetFieldValue(v, static_cast<int32_t>(c));
      }
      ds.Post(false);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

Data& TheData() {
  static Data data;
  return data;
}

// Runs Sql through a processor and reads every row; the row count.
int64_t Engine(const std::string& Sql) {
  Data& data = TheData();
  TORVLocalSQLProcessor processor(data.query.get());
  processor.PrepareStatement(Sql);
  processor.OpenQuery();
  TORVAODataset& ds = *processor.GetResultDataset();
  const int32_t columns = ds.FieldCount(false);
  TORVVariant v;
  int64_t rows = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int32_t i = 0; i < columns; ++i) ds.GetFieldValue(v, i, false);
    ++rows;
  }
  return rows;
}

// The same through SQLite, prepared every time when Prepare, else once.
int64_t Sqlite(sqlite3_stmt*& St, const std::string& Sql, bool Prepare) {
  if (Prepare || !St) {
    sqlite3_finalize(St);
    sqlite3_prepare_v2(TheData().db, Sql.c_str(), -1, &St, nullptr);
  } else {
    sqlite3_reset(St);
  }
  int64_t rows = 0;
  while (sqlite3_step(St) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(St); ++i) benchmark::DoNotOptimize(sqlite3_column_value(St, i));
    ++rows;
  }
  return rows;
}

const std::string kRange =
    "SELECT id, name, val FROM t WHERE k BETWEEN " + std::to_string(kLow) + " AND " + std::to_string(kLow + 9999);
const std::string kGroup = "SELECT grp, COUNT(*) AS n, SUM(val) AS s FROM t GROUP BY grp";
const std::string kJoin = "SELECT a.id, b.val FROM a JOIN b ON a.id = b.aid";
const std::string kPoint = "SELECT id, name, val FROM t WHERE id = 4242";

void Check(benchmark::State& state, int64_t Rows, int64_t Expected) {
  if (Rows != Expected) state.SkipWithError(("rows " + std::to_string(Rows)).c_str());
  state.counters["rows"] = static_cast<double>(Rows);
}

void BM_RangeEngine(benchmark::State& state) {
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Engine(kRange);
  Check(state, rows, 10000);
}
void BM_RangeSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Sqlite(st, kRange, true);
  sqlite3_finalize(st);
  Check(state, rows, 10000);
}
void BM_GroupEngine(benchmark::State& state) {
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Engine(kGroup);
  Check(state, rows, 100);
}
void BM_GroupSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Sqlite(st, kGroup, true);
  sqlite3_finalize(st);
  Check(state, rows, 100);
}
void BM_JoinEngine(benchmark::State& state) {
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Engine(kJoin);
  Check(state, rows, kJoinRows);
}
void BM_JoinSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Sqlite(st, kJoin, true);
  sqlite3_finalize(st);
  Check(state, rows, kJoinRows);
}
void BM_PointEngine(benchmark::State& state) {
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Engine(kPoint);
  Check(state, rows, 1);
}
void BM_PointSqlite(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  TheData();  // the tables are made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = Sqlite(st, kPoint, true);
  sqlite3_finalize(st);
  Check(state, rows, 1);
}
// ---- A prepared range over an index on a DATE column of a file --------------------------------

constexpr int kDateRows = 1000;
constexpr int kDateRuns = 10000;
const std::string kDateRange = "SELECT ID, D FROM DT WHERE D < :p ORDER BY D";
const std::string kDateRangePeer = "SELECT ID, D FROM DT WHERE D < ?1 ORDER BY D";
// The first day of the table, 2020-01-01, as the engine's date and as SQLite's integer.
const platform::TDateTime kFirstDay = platform::EncodeDate(2020, 1, 1);

// The day of row R: the 1,000 days from the first one, shuffled over the IDs.
int DayOfRow(int R) { return (R * 7919) % kDateRows; }
// The bound of run Run: the first day plus 1 to 100 days.
int BoundOfRun(int Run) { return Run % 100 + 1; }

// The table DT on both sides, in a file each: the engine's opened single-user or multi-user,
// SQLite's keeping its lock (single-user) or locking per statement, as bench_engine_vs_sqlite's
// stores do.
class DateFiles {
 public:
  explicit DateFiles(bool MultiUser) {
    TheEngine();
    const std::string suffix = MultiUser ? "_mu" : "";
    path_ = bench::ScratchPath("bench_sql_select_dates" + suffix + ".orv");
    peer_path_ = bench::ScratchPath("bench_sql_select_dates" + suffix + ".sqlite");
    bench::CreateEngineFile(path_);
    const std::string name = "BenchDates" + suffix;
    db_ = std::make_unique<TORVDatabase>(nullptr);
    db_->SetDatabaseName(name);
    db_->SetDatabaseFileName(path_);
    db_->SetSilentMode(true);
    db_->SetMultiUser(MultiUser);
    db_->Open();
    const auto exec = [&](const std::string& Sql) {
      TORVQuery q;
      q.SetDatabaseName(name);
      q.SetSQL(Sql);
      q.ExecSQL();
    };
    exec("CREATE TABLE DT (ID INTEGER PRIMARY KEY, D DATE)");
    exec("CREATE INDEX DT_D ON DT (D)");
    std::filesystem::remove(peer_path_);
    std::filesystem::remove(peer_path_ + "-journal");
    sqlite3_open(peer_path_.c_str(), &peer_);
    sqlite3_exec(peer_, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL", nullptr,
                 nullptr, nullptr);
    if (!MultiUser) sqlite3_exec(peer_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_exec(peer_, "CREATE TABLE DT (ID INTEGER PRIMARY KEY, D INTEGER); CREATE INDEX DT_D ON DT (D)", nullptr,
                 nullptr, nullptr);
    TORVQuery insert;
    insert.SetDatabaseName(name);
    insert.SetSQL("INSERT INTO DT VALUES (:id, :d)");
    insert.Prepare();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(peer_, "INSERT INTO DT VALUES (?1, ?2)", -1, &st, nullptr);
    db_->StartTransaction();
    sqlite3_exec(peer_, "BEGIN", nullptr, nullptr, nullptr);
    for (int r = 0; r < kDateRows; ++r) {
      insert.Params()[0]->SetAsInteger(r);
      insert.Params()[1]->SetAsDate(kFirstDay + DayOfRow(r));
      insert.ExecSQL();
      sqlite3_bind_int(st, 1, r);
      sqlite3_bind_int(st, 2, DayOfRow(r));
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    db_->Commit(true);
    sqlite3_exec(peer_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    select_.SetDatabaseName(name);
    select_.SetSQL(kDateRange);
    select_.Prepare();
    sqlite3_prepare_v2(peer_, kDateRangePeer.c_str(), -1, &peer_select_, nullptr);
  }
  ~DateFiles() {
    select_.Close();
    select_.UnPrepare();
    db_->Close();
    sqlite3_finalize(peer_select_);
    sqlite3_close(peer_);
    std::filesystem::remove(path_);
    std::filesystem::remove(peer_path_);
  }

  TORVQuery& Select() { return select_; }
  sqlite3_stmt* PeerSelect() { return peer_select_; }

 private:
  std::string path_, peer_path_;
  std::unique_ptr<TORVDatabase> db_;
  TORVQuery select_;
  sqlite3* peer_ = nullptr;
  sqlite3_stmt* peer_select_ = nullptr;
};

// The 10,000 runs of the prepared statement on the engine's side; the rows read, or -1 when a
// run gave its rows out of order.
[[gnu::noinline]] int64_t DateRangeRuns(TORVQuery& Q) {
  int64_t rows = 0;
  platform::data::TParam* p = Q.Params()[0];
  for (int run = 0; run < kDateRuns; ++run) {
    p->SetAsDate(kFirstDay + BoundOfRun(run));
    Q.Open();
    double last = -1;
    for (; !Q.Eof(); Q.Next()) {
      benchmark::DoNotOptimize(Q.Fields()[0]->AsLargeInt());
      const double day = Q.Fields()[1]->AsFloat() - kFirstDay;
      if (day < last) rows = -1 - kDateRuns * kDateRows;
      last = day;
      ++rows;
    }
    Q.Close();
  }
  return rows;
}

[[gnu::noinline]] int64_t DateRangeRunsPeer(sqlite3_stmt* St) {
  int64_t rows = 0;
  for (int run = 0; run < kDateRuns; ++run) {
    sqlite3_bind_int(St, 1, BoundOfRun(run));
    int64_t last = -1;
    while (sqlite3_step(St) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(St, 0));
      const int64_t day = sqlite3_column_int64(St, 1);
      if (day < last) rows = -1 - kDateRuns * kDateRows;
      last = day;
      ++rows;
    }
    sqlite3_reset(St);
  }
  return rows;
}

// Rows over the 10,000 runs: 100 times 1 + 2 + ... + 100.
constexpr int64_t kDateRangeRows = kDateRuns / 100 * 5050;

void DateRangeEngine(benchmark::State& state, bool MultiUser) {
  DateFiles files(MultiUser);  // the table is made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = DateRangeRuns(files.Select());
  Check(state, rows, kDateRangeRows);
}
void DateRangeSqlite(benchmark::State& state, bool MultiUser) {
  DateFiles files(MultiUser);  // the table is made outside the timing
  int64_t rows = 0;
  for (auto _ : state) rows = DateRangeRunsPeer(files.PeerSelect());
  Check(state, rows, kDateRangeRows);
}
void BM_DateRangeFileEngine(benchmark::State& state) { DateRangeEngine(state, false); }
void BM_DateRangeFileSqlite(benchmark::State& state) { DateRangeSqlite(state, false); }
void BM_DateRangeMultiUserEngine(benchmark::State& state) { DateRangeEngine(state, true); }
void BM_DateRangeMultiUserSqlite(benchmark::State& state) { DateRangeSqlite(state, true); }

// ---- A kept statement joining texts, one row a run ---------------------------------------------

constexpr int kJoinedRows = 1000;
constexpr int kJoinedRuns = 10000;
const std::string kJoinedLiteral = "SELECT ID, NAME || '-' || NAME FROM J WHERE ID = :k";
const std::string kJoinedParameter = "SELECT ID, NAME || :t || NAME FROM J WHERE ID = :k";
const std::string kJoinedLiteralPeer = "SELECT ID, NAME || '-' || NAME FROM J WHERE ID = ?1";
const std::string kJoinedParameterPeer = "SELECT ID, NAME || ?2 || NAME FROM J WHERE ID = ?1";
// The texts :t takes in turn; the first run of the statement, outside the timing, binds the longest.
const char* const kJoinTexts[] = {" / ", "-", "--"};

std::string NameOfRow(int R) { return "n" + std::to_string(R * 37 % kJoinedRows); }
int KeyOfRun(int Run) { return Run * 7919 % kJoinedRows; }

// The table J on both sides, made once in the engine's MEMORY database and SQLite's memory, and
// both statements prepared there.
class JoinedTexts {
 public:
  JoinedTexts() {
    TheEngine();
    const auto exec = [](const std::string& Sql) {
      TORVQuery q;
      q.SetDatabaseName("MEMORY");
      q.SetSQL(Sql);
      q.ExecSQL();
    };
    exec("CREATE TABLE J (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    sqlite3_open(":memory:", &peer_);
    sqlite3_exec(peer_, "CREATE TABLE J (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))", nullptr, nullptr, nullptr);
    TORVQuery insert;
    insert.SetDatabaseName("MEMORY");
    insert.SetSQL("INSERT INTO J VALUES (:id, :name)");
    insert.Prepare();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(peer_, "INSERT INTO J VALUES (?1, ?2)", -1, &st, nullptr);
    for (int r = 0; r < kJoinedRows; ++r) {
      insert.Params()[0]->SetAsInteger(r);
      insert.Params()[1]->SetAsString(NameOfRow(r));
      insert.ExecSQL();
      sqlite3_bind_int(st, 1, r);
      sqlite3_bind_text(st, 2, NameOfRow(r).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    for (TORVQuery* q : {&literal_, &parameter_}) {
      q->SetDatabaseName("MEMORY");
      q->SetSQL(q == &literal_ ? kJoinedLiteral : kJoinedParameter);
      q->Prepare();
      // The first run plans the statement: with the longest text for :t.
      q->ParamByName("k")->SetAsInteger(0);
      if (q == &parameter_) q->ParamByName("t")->SetAsString(kJoinTexts[0]);
      q->Open();
      q->Close();
    }
    sqlite3_prepare_v2(peer_, kJoinedLiteralPeer.c_str(), -1, &peer_literal_, nullptr);
    sqlite3_prepare_v2(peer_, kJoinedParameterPeer.c_str(), -1, &peer_parameter_, nullptr);
  }
  ~JoinedTexts() {
    for (TORVQuery* q : {&literal_, &parameter_}) {
      q->Close();
      q->UnPrepare();
    }
    sqlite3_finalize(peer_literal_);
    sqlite3_finalize(peer_parameter_);
    sqlite3_close(peer_);
  }

  TORVQuery& Select(bool Parameter) { return Parameter ? parameter_ : literal_; }
  sqlite3_stmt* PeerSelect(bool Parameter) { return Parameter ? peer_parameter_ : peer_literal_; }

 private:
  TORVQuery literal_, parameter_;
  sqlite3* peer_ = nullptr;
  sqlite3_stmt* peer_literal_ = nullptr;
  sqlite3_stmt* peer_parameter_ = nullptr;
};

JoinedTexts& TheJoinedTexts() {
  static JoinedTexts texts;
  return texts;
}

// The 10,000 runs of a kept statement on the engine's side; the characters of the joined texts
// read, or -1 when a run gave another number of rows than one.
[[gnu::noinline]] int64_t KeptJoinedRuns(TORVQuery& Q, bool Parameter) {
  int64_t chars = 0;
  platform::data::TParam* k = Q.ParamByName("k");
  platform::data::TParam* t = Parameter ? Q.ParamByName("t") : nullptr;
  for (int run = 0; run < kJoinedRuns; ++run) {
    k->SetAsInteger(KeyOfRun(run));
    if (t) t->SetAsString(kJoinTexts[run % 3]);
    Q.Open();
    int rows = 0;
    for (; !Q.Eof(); Q.Next(), ++rows) {
      benchmark::DoNotOptimize(Q.Fields()[0]->AsLargeInt());
      chars += static_cast<int64_t>(Q.Fields()[1]->AsString().size());
    }
    Q.Close();
    if (rows != 1) return -1;
  }
  return chars;
}

[[gnu::noinline]] int64_t KeptJoinedRunsPeer(sqlite3_stmt* St, bool Parameter) {
  int64_t chars = 0;
  for (int run = 0; run < kJoinedRuns; ++run) {
    sqlite3_bind_int(St, 1, KeyOfRun(run));
    if (Parameter) sqlite3_bind_text(St, 2, kJoinTexts[run % 3], -1, SQLITE_STATIC);
    int rows = 0;
    for (; sqlite3_step(St) == SQLITE_ROW; ++rows) {
      benchmark::DoNotOptimize(sqlite3_column_int64(St, 0));
      chars += sqlite3_column_bytes(St, 1);
    }
    sqlite3_reset(St);
    if (rows != 1) return -1;
  }
  return chars;
}

// The characters over the 10,000 runs, as the rows hold them.
int64_t KeptJoinedChars(bool Parameter) {
  int64_t chars = 0;
  for (int run = 0; run < kJoinedRuns; ++run)
    chars += 2 * static_cast<int64_t>(NameOfRow(KeyOfRun(run)).size()) +
             static_cast<int64_t>(std::strlen(Parameter ? kJoinTexts[run % 3] : "-"));
  return chars;
}

void CheckChars(benchmark::State& state, int64_t Chars, int64_t Expected) {
  if (Chars != Expected) state.SkipWithError(("characters " + std::to_string(Chars)).c_str());
  state.counters["chars"] = static_cast<double>(Chars);
}

void KeptJoinedEngine(benchmark::State& state, bool Parameter) {
  JoinedTexts& texts = TheJoinedTexts();  // the table is made outside the timing
  int64_t chars = 0;
  for (auto _ : state) chars = KeptJoinedRuns(texts.Select(Parameter), Parameter);
  CheckChars(state, chars, KeptJoinedChars(Parameter));
}
void KeptJoinedSqlite(benchmark::State& state, bool Parameter) {
  JoinedTexts& texts = TheJoinedTexts();  // the table is made outside the timing
  int64_t chars = 0;
  for (auto _ : state) chars = KeptJoinedRunsPeer(texts.PeerSelect(Parameter), Parameter);
  CheckChars(state, chars, KeptJoinedChars(Parameter));
}
void BM_KeptJoinedLiteralEngine(benchmark::State& state) { KeptJoinedEngine(state, false); }
void BM_KeptJoinedLiteralSqlite(benchmark::State& state) { KeptJoinedSqlite(state, false); }
void BM_KeptJoinedParameterEngine(benchmark::State& state) { KeptJoinedEngine(state, true); }
void BM_KeptJoinedParameterSqlite(benchmark::State& state) { KeptJoinedSqlite(state, true); }

BENCHMARK(BM_RangeEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateRangeFileEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateRangeFileSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateRangeMultiUserEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateRangeMultiUserSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptJoinedLiteralEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptJoinedLiteralSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptJoinedParameterEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptJoinedParameterSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::SummaryReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const auto& t = rep.ms;
  const auto ratio = [&](const char* what, const char* ours, const char* peer, bool goal) {
    if (!t.count(ours) || !t.count(peer)) return;
    const double r = t.at(ours) / t.at(peer);
    std::printf("%s: %.3f ms, SQLite %.3f ms (ratio %.2f%s)\n", what, t.at(ours), t.at(peer), r,
                goal ? (r <= 3 ? ", goal <= 3: met" : ", goal <= 3: missed") : "");
  };
  ratio("(1) range of 10,000 rows on the k index", "BM_RangeEngine", "BM_RangeSqlite", true);
  ratio("(2) GROUP BY over 100,000 rows, 100 groups", "BM_GroupEngine", "BM_GroupSqlite", true);
  ratio("(3) join of 10,000 x 10,000 on b.aid", "BM_JoinEngine", "BM_JoinSqlite", true);
  ratio("fixed cost of a one-row query by primary key", "BM_PointEngine", "BM_PointSqlite", false);
  ratio("prepared date range over its index, single-user file, 10,000 runs", "BM_DateRangeFileEngine",
        "BM_DateRangeFileSqlite", false);
  ratio("prepared date range over its index, multi-user file, 10,000 runs", "BM_DateRangeMultiUserEngine",
        "BM_DateRangeMultiUserSqlite", false);
  ratio("kept joined text with a literal, one row a run, 10,000 runs", "BM_KeptJoinedLiteralEngine",
        "BM_KeptJoinedLiteralSqlite", false);
  ratio("kept joined text with a parameter, one row a run, 10,000 runs", "BM_KeptJoinedParameterEngine",
        "BM_KeptJoinedParameterSqlite", false);
  benchmark::Shutdown();
  return 0;
}
