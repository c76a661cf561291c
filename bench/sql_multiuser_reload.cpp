// A read of a shared archive file right after another connection committed to it: the reader's
// statement finds the file's commit counter moved, loads its table afresh (list entry, metadata,
// counters; the structure compared with the one it last loaded) and then reads through the
// table's index. Beside it the same read with no commit in between, where the table stays
// loaded. The engine's file is opened multi-user by both connections (two sessions of this
// process, each with its own handle and page cache); the peer is SQLite with two connections to
// one file (rollback journal, synchronous=NORMAL, locking per transaction), whose reader finds
// the other's commit by the file's change counter and drops its page cache.
//
// Table t: 10,000 rows (id, k, v), indexed on k; the read is
//   SELECT COUNT(*), SUM(v) FROM t WHERE k BETWEEN :a AND :a + 99      (100 rows)
// and the other connection's commit an INSERT of one row into table l (not timed). Times are
// the reading thread's CPU time per statement; ratio = engine / SQLite. Files go to
// QUIRVEL_BENCH_DIR (else the working folder); a tmpfs keeps the commits' syncs short.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_engine_file.h"
#include "bench/bench_scratch.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace {

using namespace orv;

constexpr int kRows = 10000;
constexpr int kRange = 100;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Answer {
  int64_t count = 0, sum = 0;
  bool operator==(const Answer&) const = default;
};

// ---- The engine: a reader and a writer connection to one multi-user file ----------------------

class Engine {
 public:
  explicit Engine(const std::string& Path) : path_(Path) {
    bench::CreateEngineFile(Path);
    reader_ = Open("Reader", "");
    writer_session_ = std::make_unique<TORVSession>();
    writer_session_->SetSessionName("WRITER");
    writer_session_->Open();
    writer_ = Open("Writer", "WRITER");
    for (const char* sql : {"CREATE TABLE t (id INTEGER, k INTEGER, v INTEGER)", "CREATE TABLE l (n INTEGER)"})
      Run("Reader", "", sql);
    reader_->StartTransaction();
    TORVQuery insert;
    insert.SetDatabaseName("Reader");
    insert.SetSQL("INSERT INTO t VALUES (:i, :k, :v)");
    insert.Prepare();
    for (int i = 0; i < kRows; ++i) {
      insert.Params().FindParam("i")->SetAsInteger(i);
      insert.Params().FindParam("k")->SetAsInteger((i * 7919) % kRows);
      insert.Params().FindParam("v")->SetAsInteger(i % 13);
      insert.ExecSQL();
    }
    reader_->Commit(true);
    Run("Reader", "", "CREATE INDEX t_k ON t (k)");
    read_.SetDatabaseName("Reader");
    read_.SetSQL("SELECT COUNT(*), SUM(v) FROM t WHERE k BETWEEN :a AND :b");
    read_.Prepare();
    commit_.SetSessionName("WRITER");
    commit_.SetDatabaseName("Writer");
    commit_.SetSQL("INSERT INTO l VALUES (:n)");
    commit_.Prepare();
  }
  ~Engine() {
    read_.Close();
    commit_.Close();
    reader_.reset();
    writer_.reset();
    writer_session_.reset();
    std::filesystem::remove(path_);
  }
  void OtherCommits(int N) {
    commit_.Params().FindParam("n")->SetAsInteger(N);
    commit_.ExecSQL();
  }
  Answer Read(int From) {
    read_.Params().FindParam("a")->SetAsInteger(From);
    read_.Params().FindParam("b")->SetAsInteger(From + kRange - 1);
    read_.Open();
    Answer a{read_.Fields()[0]->AsLargeInt(), read_.Fields()[1]->AsLargeInt()};
    read_.Close();
    return a;
  }

 private:
  std::unique_ptr<TORVDatabase> Open(const std::string& Name, const std::string& Session) {
    auto db = std::make_unique<TORVDatabase>(nullptr);
    db->SetDatabaseName(Name);
    db->SetDatabaseFileName(path_);
    if (!Session.empty()) db->SetSessionName(Session);
    db->SetSilentMode(true);
    db->SetMultiUser(true);
    db->Open();
    return db;
  }
  static void Run(const std::string& Database, const std::string& Session, const std::string& Sql) {
    TORVQuery q;
    if (!Session.empty()) q.SetSessionName(Session);
    q.SetDatabaseName(Database);
    q.SetSQL(Sql);
    q.ExecSQL();
  }

  std::string path_;
  std::unique_ptr<TORVDatabase> reader_;
  std::unique_ptr<TORVSession> writer_session_;
  std::unique_ptr<TORVDatabase> writer_;
  TORVQuery read_, commit_;
};

// ---- SQLite: two connections to one file ------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const std::string& Path) : path_(Path) {
    std::filesystem::remove(Path);
    reader_ = Connect();
    writer_ = Connect();
    Exec(reader_, "CREATE TABLE t (id INTEGER, k INTEGER, v INTEGER); CREATE TABLE l (n INTEGER); BEGIN");
    sqlite3_stmt* insert = Prepare(reader_, "INSERT INTO t VALUES (?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, (i * 7919) % kRows);
      sqlite3_bind_int(insert, 3, i % 13);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(reader_, "COMMIT; CREATE INDEX t_k ON t (k)");
    read_ = Prepare(reader_, "SELECT COUNT(*), SUM(v) FROM t WHERE k BETWEEN ? AND ?");
    commit_ = Prepare(writer_, "INSERT INTO l VALUES (?)");
  }
  ~Sqlite() {
    sqlite3_finalize(read_);
    sqlite3_finalize(commit_);
    sqlite3_close(reader_);
    sqlite3_close(writer_);
    std::filesystem::remove(path_);
  }
  void OtherCommits(int N) {
    sqlite3_bind_int(commit_, 1, N);
    if (sqlite3_step(commit_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(writer_));
    sqlite3_reset(commit_);
  }
  Answer Read(int From) {
    sqlite3_bind_int(read_, 1, From);
    sqlite3_bind_int(read_, 2, From + kRange - 1);
    if (sqlite3_step(read_) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(reader_));
    Answer a{sqlite3_column_int64(read_, 0), sqlite3_column_int64(read_, 1)};
    sqlite3_reset(read_);
    return a;
  }

 private:
  sqlite3* Connect() {
    sqlite3* db = nullptr;
    if (sqlite3_open(path_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path_);
    sqlite3_busy_timeout(db, 5000);
    Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL");
    return db;
  }
  static void Exec(sqlite3* Db, const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
  static sqlite3_stmt* Prepare(sqlite3* Db, const char* Sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    return st;
  }

  std::string path_;
  sqlite3* reader_ = nullptr;
  sqlite3* writer_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
};

// state.range(0): 1 when the other connection commits before each read, 0 when it never does.
void BM_ReadOfASharedFile(benchmark::State& state) {
  const bool commits = state.range(0) != 0;
  Engine ours(bench::ScratchPath("bench_sql_multiuser_reload.orv"));
  Sqlite theirs(bench::ScratchPath("bench_sql_multiuser_reload.sqlite"));
  double ours_s = 0, theirs_s = 0;
  int64_t reads = 0;
  int n = 0;
  for (auto _ : state) {
    const int from = (n * 997) % (kRows - kRange);
    if (commits) {
      ours.OtherCommits(n);
      theirs.OtherCommits(n);
    }
    ++n;
    double t0 = ThreadCpuSeconds();
    const Answer a = ours.Read(from);
    const double t1 = ThreadCpuSeconds();
    const Answer b = theirs.Read(from);
    const double t2 = ThreadCpuSeconds();
    if (!(a == b) || a.count != kRange) {
      state.SkipWithError("the engine and SQLite answer differently");
      break;
    }
    ours_s += t1 - t0;
    theirs_s += t2 - t1;
    ++reads;
    state.SetIterationTime(t1 - t0);
  }
  if (reads == 0) return;
  state.counters["ours_us"] = ours_s / static_cast<double>(reads) * 1e6;
  state.counters["sqlite_us"] = theirs_s / static_cast<double>(reads) * 1e6;
  state.counters["ratio_sqlite"] = theirs_s > 0 ? ours_s / theirs_s : 0;
}
BENCHMARK(BM_ReadOfASharedFile)
    ->ArgName("other_commits")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TORVEngine engine;
  engine.Startup();
  {
    TORVScopedExpressionEngine expressions;
    benchmark::RunSpecifiedBenchmarks();
  }
  engine.Shutdown();
  benchmark::Shutdown();
  return 0;
}
