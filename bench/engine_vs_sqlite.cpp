// The database engine against SQLite on equal work, workload by workload, for three stores:
// the engine's MEMORY database against SQLite's ":memory:" (memory), the engine's database file
// opened single-user against an SQLite file that keeps its lock (file), and the engine's file
// opened multi-user, as the archive and orvsql open it, against an SQLite file that locks per
// transaction (multiuser). Every workload runs the same statements with the same rows on both
// sides in the same run, and each side's result is checked against the other's (row count and a
// checksum of integer columns).
//
// Every workload starts from the same state, whatever ran before it and whatever the filter
// selects: it runs in a process of its own, forked from the benchmark's process before that
// has made any table, and makes fresh databases on both sides with the tables it needs (filled
// outside the timing). A workload's figure is therefore the same alone as in a full run.
//
// Both sides run SQL through prepared statements with parameters: the engine through the query
// component (Prepare once, new parameter values, ExecSQL or Open per execution), SQLite through
// its C API (sqlite3_prepare_v2 once, bind, step, reset). The table component's workloads put
// the engine's table component (Append/Post, FindKey) against the same prepared SQLite
// statements. Each side's data-changing workloads run in one explicit transaction, on both
// stores: the engine's START TRANSACTION ... COMMIT on MEMORY and the database component's
// StartTransaction/Commit on its file, SQLite's BEGIN ... COMMIT.
//
// What each side syncs, printed again at the start of a run. A commit of the engine's database
// file syncs five times (fdatasync): its rollback journal once written, the file after the
// header says "commit started", the file after the pages, the file after the header's final
// state, and the emptied journal; the first commit of a connection also syncs the journal's
// folder once (fsync, the journal's name), and a one-row INSERT in autocommit makes those five
// fdatasync calls. The database component's Commit(true), which the workloads call, syncs the
// file once more: six fdatasync calls per commit of a workload. SQLite's file uses a
// rollback journal (journal_mode=DELETE) with synchronous=NORMAL and, like the engine's
// single-user file, keeps its file lock between statements (locking_mode=EXCLUSIVE): three
// fdatasync calls per commit (the journal, the data, the journal's cleared header). Counted with
// `strace -f -y -e trace=fdatasync,fsync` on a run of one data-changing workload
// (QUIRVEL_BENCH_ROWS=1000 --benchmark_filter=Delete/file). Neither MEMORY side syncs. Both
// sides use 4096-byte pages. The multi-user stores sync as the single-user ones do; there the
// engine takes table locks (byte-range locks of the file) for its reads and changes and reads
// the file's commit counter when it takes them, and SQLite takes its file lock per transaction
// (per statement outside one).
//
// A read workload (one statement read to its end, or the pass of lookups) is measured twice on
// each side: first on the freshly filled tables, then the same read again, and both are
// reported side by side. The first read is what a program meets after filling a table, and it
// pays for whatever the fill left for later (memory touched for the first time where it now
// lies, pages not yet in a cache); the repeated read shows the statement alone. The workloads
// that change data, and the short prepared statements (each run 2,000 times anyway), are
// measured once.
//
// Rows: QUIRVEL_BENCH_ROWS (default 1,000,000); joins and lookups use a tenth of them, the IN
// subquery 10,000 outer rows. Files go to QUIRVEL_BENCH_DIR (else the working folder).
// QUIRVEL_BENCH_REPEAT=n runs the engine's side of a read n more times between its first and its
// repeated read, so that a profiler sees the statement rather than the table's fill, and notes the
// engine's minor page faults in each of those runs.
// Figures are CPU time of the workload's process (and wall time beside it); ratio = engine / SQLite;
// faults = the engine's minor page faults in the read (pages touched for the first time).
// Counters: ours_cpu_ms, sqlite_cpu_ms, ratio_cpu, ratio_wall and ours_faults are the first (or only)
// run; repeat_ours_cpu_ms, repeat_sqlite_cpu_ms, repeat_ratio_cpu, repeat_ratio_wall and
// repeat_ours_faults the repeated read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_engine_file.h"
#include "bench/bench_scratch.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace {

using namespace orv;

int64_t RowsFromEnv() {
  const char* v = std::getenv("QUIRVEL_BENCH_ROWS");
  const int64_t n = v && *v ? std::atoll(v) : 1000000;
  return std::max<int64_t>(n, 1000);
}
const int64_t kRows = RowsFromEnv();
// Where a workload runs: the engine's MEMORY database against SQLite's ":memory:"; the engine's
// database file opened single-user against an SQLite file that keeps its lock between
// statements; the engine's file opened multi-user (as the archive and orvsql open it: table and
// record locks through byte-range locks, the commits of other processes looked for) against an
// SQLite file that locks per transaction.
enum class Kind { Memory, File, MultiUser };
const char* Label(Kind K) { return K == Kind::Memory ? "memory" : K == Kind::File ? "file" : "multiuser"; }
const int64_t kSmall = std::max<int64_t>(kRows / 10, 100);
constexpr int64_t kInRows = 10000;

struct Times {
  double cpu = 0, wall = 0;
  int64_t faults = 0;  // minor page faults of the workload's process: memory touched for the first time
};

double Now(clockid_t Clock) {
  timespec ts{};
  clock_gettime(Clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int64_t MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

Times Measure(const std::function<void()>& Work) {
  const int64_t f0 = MinorFaults();
  const double c0 = Now(CLOCK_PROCESS_CPUTIME_ID), w0 = Now(CLOCK_MONOTONIC);
  Work();
  const double c1 = Now(CLOCK_PROCESS_CPUTIME_ID), w1 = Now(CLOCK_MONOTONIC);
  return {c1 - c0, w1 - w0, MinorFaults() - f0};
}

// What a statement gave back: its rows and the sum of the integer columns asked for.
struct Result {
  int64_t rows = 0;
  int64_t sum = 0;
  bool operator==(const Result& o) const { return rows == o.rows && sum == o.sum; }
};

std::string Name(int64_t r) { return "name" + std::to_string(r % 997); }
double Val(int64_t r) { return static_cast<double>(r % 1000) / 8.0; }
// k: a permutation of the row numbers without an index.
std::vector<int64_t> Permutation(int64_t n) {
  std::vector<int64_t> p(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = i;
  std::shuffle(p.begin(), p.end(), std::mt19937(7));
  return p;
}

// ---- SQLite ---------------------------------------------------------------------------------

class Peer {
 public:
  Peer(const std::string& Path, bool Exclusive) : path_(Path) {
    if (!Path.empty()) std::filesystem::remove(Path), std::filesystem::remove(Path + "-journal");
    if (sqlite3_open(Path.empty() ? ":memory:" : Path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite open");
    Exec("PRAGMA page_size=4096");
    if (!Path.empty()) Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL");
    // The engine's single-user file is held by its one process: SQLite keeps its file lock as well,
    // instead of taking and checking it at every statement.
    if (!Path.empty() && Exclusive) Exec("PRAGMA locking_mode=EXCLUSIVE");
  }
  ~Peer() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  void Exec(const std::string& Sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string e = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + e + " in " + Sql);
    }
  }
  sqlite3_stmt* Prepared(const std::string& Sql) {
    auto& st = statements_[Sql];
    if (!st && sqlite3_prepare_v2(db_, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    return st;
  }
  // Steps a bound statement to its end; every column of every row is read. SumColumns: the
  // integer columns added to the checksum.
  Result Run(sqlite3_stmt* St, std::initializer_list<int> SumColumns = {}) {
    Result r;
    int rc;
    size_t sink = 0;
    while ((rc = sqlite3_step(St)) == SQLITE_ROW) {
      ++r.rows;
      for (int c = 0, n = sqlite3_column_count(St); c < n; ++c) {
        switch (sqlite3_column_type(St, c)) {
          case SQLITE_INTEGER: sink += static_cast<size_t>(sqlite3_column_int64(St, c)); break;
          case SQLITE_FLOAT: sink += static_cast<size_t>(sqlite3_column_double(St, c)); break;
          case SQLITE_TEXT: sink += static_cast<size_t>(sqlite3_column_bytes(St, c)); break;
          default: break;
        }
      }
      for (int c : SumColumns) r.sum += sqlite3_column_int64(St, c);
    }
    benchmark::DoNotOptimize(sink);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
    sqlite3_reset(St);
    return r;
  }
  Result Select(const std::string& Sql, std::initializer_list<int> SumColumns = {}) {
    return Run(Prepared(Sql), SumColumns);
  }
  int64_t Changes() const { return sqlite3_changes(db_); }
  int64_t FileBytes() {
    sqlite3_stmt* a = Prepared("PRAGMA page_count");
    sqlite3_step(a);
    const int64_t pages = sqlite3_column_int64(a, 0);
    sqlite3_reset(a);
    return pages * 4096;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// ---- The engine -----------------------------------------------------------------------------

class Ours {
 public:
  // Path empty: the MEMORY database; else a new database file of 4096-byte pages, opened
  // multi-user or single-user.
  Ours(const std::string& Path, bool MultiUser) : path_(Path) {
    if (Path.empty()) {
      name_ = "MEMORY";
      return;
    }
    bench::CreateEngineFile(Path);
    name_ = "BenchFile";
    db_ = std::make_unique<TORVDatabase>(nullptr);
    db_->SetDatabaseName(name_);
    db_->SetDatabaseFileName(Path);
    db_->SetSilentMode(true);
    db_->SetMultiUser(MultiUser);
    db_->Open();
  }
  ~Ours() {
    queries_.clear();
    if (db_) db_->Close();
    db_.reset();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  const std::string& DatabaseName() const { return name_; }
  bool OnDisk() const { return db_ != nullptr; }

  // A query of the text, prepared once and kept for the run.
  TORVQuery& Prepared(const std::string& Sql) {
    auto& q = queries_[Sql];
    if (!q) {
      q = std::make_unique<TORVQuery>();
      q->SetDatabaseName(name_);
      q->SetSQL(Sql);
      q->Prepare();
    }
    return *q;
  }
  int64_t Exec(const std::string& Sql) {
    TORVQuery& q = Prepared(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }
  // Opens the prepared query, reads every field of every row, closes it again.
  Result Run(TORVQuery& Q, std::initializer_list<int> SumColumns = {}) {
    Result r;
    size_t sink = 0;
    Q.Open();
    const int n = Q.FieldCount();
    for (; !Q.Eof(); Q.Next()) {
      ++r.rows;
      for (int c = 0; c < n; ++c) {
        platform::data::TField* f = Q.Fields()[c];
        switch (f->DataType()) {
          case platform::data::ftString: sink += f->AsString().size(); break;
          case platform::data::ftFloat: sink += static_cast<size_t>(f->AsFloat()); break;
          default: sink += static_cast<size_t>(f->AsLargeInt()); break;
        }
      }
      for (int c : SumColumns) r.sum += Q.Fields()[c]->AsLargeInt();
    }
    Q.Close();
    benchmark::DoNotOptimize(sink);
    return r;
  }
  Result Select(const std::string& Sql, std::initializer_list<int> SumColumns = {}) {
    return Run(Prepared(Sql), SumColumns);
  }
  // A transaction on either store: the database component's on the file, the SQL statements on
  // MEMORY (which has no database component of its own).
  void Begin() {
    if (db_) db_->StartTransaction();
    else Exec("START TRANSACTION");
  }
  void Commit() {
    if (db_) db_->Commit(true);
    else Exec("COMMIT");
  }
  int64_t FileBytes() const { return path_.empty() ? 0 : static_cast<int64_t>(std::filesystem::file_size(path_)); }

 private:
  std::string path_, name_;
  std::unique_ptr<TORVDatabase> db_;
  std::map<std::string, std::unique_ptr<TORVQuery>> queries_;
};

// ---- The workloads --------------------------------------------------------------------------

// What a workload measured on both sides, handed from its process to the benchmark's.
struct Outcome {
  std::string workload;
  Times ours, peer;  // the first (or only) run
  Result a, b;
  // A read workload's repeated read, on each side.
  bool repeated = false;
  Times ours_again, peer_again;
  Result a_again, b_again;
  std::string note;
  std::vector<std::pair<std::string, double>> counters;
};

struct Line {
  std::string workload;
  std::string store;
  Times ours, peer;
  bool repeated = false;
  Times ours_again, peer_again;
  std::string note;
};
std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

struct Store {
  explicit Store(Kind K)
      : ours(K != Kind::Memory ? bench::ScratchPath("bench_engine_vs_sqlite.orv") : std::string(), K == Kind::MultiUser),
        peer(K != Kind::Memory ? bench::ScratchPath("bench_engine_vs_sqlite.sqlite") : std::string(), K == Kind::File),
        label(Label(K)) {}
  Ours ours;
  Peer peer;
  std::string label;
  std::vector<int64_t> perm = Permutation(kRows);
};

const char* const kCreateT = "CREATE TABLE t (id INTEGER PRIMARY KEY, k INTEGER, grp INTEGER, name VARCHAR(20), val "
                             "DOUBLE)";
const char* const kInsertOurs = "INSERT INTO t VALUES (:id, :k, :grp, :name, :val)";
const char* const kInsertPeer = "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)";

// Lays out a table of Rows rows on both sides (outside the timing) with prepared inserts.
void Fill(Store& s, const std::string& Table, const std::string& Ddl, int64_t Rows, int Columns,
          const std::function<int64_t(int64_t, int)>& Value) {
  s.ours.Exec(Ddl);
  s.peer.Exec(Ddl);
  std::string ours = "INSERT INTO " + Table + " VALUES (", peer = ours;
  for (int c = 0; c < Columns; ++c) {
    ours += (c ? ", :c" : ":c") + std::to_string(c);
    peer += (c ? ", ?" : "?") + std::to_string(c + 1);
  }
  TORVQuery& q = s.ours.Prepared(ours + ")");
  sqlite3_stmt* st = s.peer.Prepared(peer + ")");
  s.ours.Begin();
  s.peer.Exec("BEGIN");
  for (int64_t r = 0; r < Rows; ++r) {
    for (int c = 0; c < Columns; ++c) {
      q.Params()[c]->SetAsLargeInt(Value(r, c));
      sqlite3_bind_int64(st, c + 1, Value(r, c));
    }
    q.ExecSQL();
    s.peer.Run(st);
  }
  s.ours.Commit();
  s.peer.Exec("COMMIT");
}

// The engine's side of the INSERT into t: the rows through one prepared statement in one transaction.
void InsertOursRows(Store& s) {
  TORVQuery& q = s.ours.Prepared(kInsertOurs);
  platform::data::TParam* p[5];
  for (int c = 0; c < 5; ++c) p[c] = q.Params()[c];
  s.ours.Begin();
  for (int64_t r = 0; r < kRows; ++r) {
    p[0]->SetAsLargeInt(r);
    p[1]->SetAsLargeInt(s.perm[static_cast<size_t>(r)]);
    p[2]->SetAsLargeInt(r % 100);
    p[3]->SetAsString(Name(r));
    p[4]->SetAsFloat(Val(r));
    q.ExecSQL();
  }
  s.ours.Commit();
}

// SQLite's side of both INSERT workloads: the rows through one prepared statement in one transaction.
void InsertPeerRows(Store& s, sqlite3_stmt* st) {
  s.peer.Exec("BEGIN");
  for (int64_t r = 0; r < kRows; ++r) {
    sqlite3_bind_int64(st, 1, r);
    sqlite3_bind_int64(st, 2, s.perm[static_cast<size_t>(r)]);
    sqlite3_bind_int64(st, 3, r % 100);
    const std::string n = Name(r);
    sqlite3_bind_text(st, 4, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 5, Val(r));
    s.peer.Run(st);
  }
  s.peer.Exec("COMMIT");
}

// The table t of kRows rows on both sides, made outside the timing, for the workloads that read
// or change it.
void FillT(Store& s) {
  s.ours.Exec(kCreateT);
  s.peer.Exec(kCreateT);
  InsertOursRows(s);
  InsertPeerRows(s, s.peer.Prepared(kInsertPeer));
}

void InsertSql(Store& s, Outcome& o) {
  s.ours.Exec(kCreateT);
  s.peer.Exec(kCreateT);
  s.ours.Prepared(kInsertOurs);
  o.ours = Measure([&] { InsertOursRows(s); });
  sqlite3_stmt* st = s.peer.Prepared(kInsertPeer);
  o.peer = Measure([&] { InsertPeerRows(s, st); });
  o.a = s.ours.Select("SELECT COUNT(*), SUM(k) FROM t", {0, 1});
  o.b = s.peer.Select("SELECT COUNT(*), SUM(k) FROM t", {0, 1});
  o.workload = "INSERT rows, one transaction, SQL";
  if (s.ours.OnDisk()) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "file %.1f bytes a row against %.1f (%.2fx)",
                  static_cast<double>(s.ours.FileBytes()) / static_cast<double>(kRows),
                  static_cast<double>(s.peer.FileBytes()) / static_cast<double>(kRows),
                  static_cast<double>(s.ours.FileBytes()) / static_cast<double>(s.peer.FileBytes()));
    o.note = buf;
    o.counters.emplace_back("ours_bytes_per_row", static_cast<double>(s.ours.FileBytes()) / static_cast<double>(kRows));
    o.counters.emplace_back("sqlite_bytes_per_row", static_cast<double>(s.peer.FileBytes()) / static_cast<double>(kRows));
  }
}

// The same rows through the table component into a table of the same layout.
void InsertTable(Store& s, Outcome& o) {
  const std::string ddl = "CREATE TABLE t3 (id INTEGER PRIMARY KEY, k INTEGER, grp INTEGER, name VARCHAR(20), val "
                          "DOUBLE)";
  s.ours.Exec(ddl);
  s.peer.Exec(ddl);
  TORVTable table;
  table.SetDatabaseName(s.ours.DatabaseName());
  table.SetTableName("t3");
  table.Open();
  o.ours = Measure([&] {
    s.ours.Begin();
    for (int64_t r = 0; r < kRows; ++r) {
      table.Append();
      table.Fields()[0]->SetAsLargeInt(r);
      table.Fields()[1]->SetAsLargeInt(s.perm[static_cast<size_t>(r)]);
      table.Fields()[2]->SetAsLargeInt(r % 100);
      table.Fields()[3]->SetAsString(Name(r));
      table.Fields()[4]->SetAsFloat(Val(r));
      table.Post();
    }
    s.ours.Commit();
  });
  table.Close();
  sqlite3_stmt* st = s.peer.Prepared("INSERT INTO t3 VALUES (?1, ?2, ?3, ?4, ?5)");
  o.peer = Measure([&] { InsertPeerRows(s, st); });
  o.a = s.ours.Select("SELECT COUNT(*), SUM(k) FROM t3", {0, 1});
  o.b = s.peer.Select("SELECT COUNT(*), SUM(k) FROM t3", {0, 1});
  o.workload = "INSERT rows, one transaction, table component";
}

void Done(Outcome& o, const std::string& Workload, Times Ours, Times Peer, const Result& A, const Result& B,
          std::string Note = {}) {
  o.workload = Workload;
  o.ours = Ours;
  o.peer = Peer;
  o.a = A;
  o.b = B;
  o.note = std::move(Note);
}

// A read measured twice on each side: the first read of the freshly filled tables (engine, then
// SQLite), then the same read again (engine, then SQLite). Ours and Peer run the read once and
// give back what it returned.
void FirstAndRepeated(Outcome& o, const std::string& Workload, const std::function<Result()>& Ours,
                      const std::function<Result()>& Peer) {
  Result a, b;
  const Times ours = Measure([&] { a = Ours(); });
  const Times peer = Measure([&] { b = Peer(); });
  if (const char* rep = std::getenv("QUIRVEL_BENCH_REPEAT")) {
    // The engine's faults in each of these runs: memory a run takes fresh instead of reusing.
    std::string faults;
    for (int i = std::atoi(rep); i > 0; --i) faults += " " + std::to_string(Measure([&] { Ours(); }).faults);
    if (!faults.empty()) o.note = "engine faults in the runs between:" + faults;
  }
  o.ours_again = Measure([&] { o.a_again = Ours(); });
  o.peer_again = Measure([&] { o.b_again = Peer(); });
  o.repeated = true;
  Done(o, Workload, ours, peer, a, b, o.note);
}

int64_t LookupKey(int64_t i) { return (i * 7919) % kRows; }

constexpr const char* kLookupPeer = "SELECT id, k, grp, name, val FROM t WHERE id = ?1";

// SQLite's side of both lookup workloads: every key through the prepared kLookupPeer.
void LookupPeerRows(Store& s, sqlite3_stmt* st, Result& b) {
  for (int64_t i = 0; i < kSmall; ++i) {
    sqlite3_bind_int64(st, 1, LookupKey(i));
    const Result r = s.peer.Run(st, {1});
    b.rows += r.rows, b.sum += r.sum;
  }
}

void LookupSql(Store& s, Outcome& o) {
  TORVQuery& q = s.ours.Prepared("SELECT id, k, grp, name, val FROM t WHERE id = :id");
  platform::data::TParam* p = q.Params()[0];
  sqlite3_stmt* st = s.peer.Prepared(kLookupPeer);
  FirstAndRepeated(
      o, "primary-key lookups, SQL",
      [&] {
        Result a;
        for (int64_t i = 0; i < kSmall; ++i) {
          p->SetAsLargeInt(LookupKey(i));
          const Result r = s.ours.Run(q, {1});
          a.rows += r.rows, a.sum += r.sum;
        }
        return a;
      },
      [&] {
        Result b;
        LookupPeerRows(s, st, b);
        return b;
      });
}

void LookupTable(Store& s, Outcome& o) {
  TORVTable table;
  table.SetDatabaseName(s.ours.DatabaseName());
  table.SetTableName("t");
  table.SetIndexFieldNames("id");
  table.Open();
  sqlite3_stmt* st = s.peer.Prepared(kLookupPeer);
  size_t sink = 0;
  FirstAndRepeated(
      o, "primary-key lookups, table component",
      [&] {
        Result a;
        for (int64_t i = 0; i < kSmall; ++i) {
          if (!table.FindKey({platform::data::Variant(static_cast<long long>(LookupKey(i)))})) continue;
          ++a.rows;
          a.sum += table.Fields()[1]->AsLargeInt();
          sink += static_cast<size_t>(table.Fields()[0]->AsLargeInt() + table.Fields()[2]->AsLargeInt()) +
                  table.Fields()[3]->AsString().size() + static_cast<size_t>(table.Fields()[4]->AsFloat());
        }
        return a;
      },
      [&] {
        Result b;
        LookupPeerRows(s, st, b);
        return b;
      });
  table.Close();
  benchmark::DoNotOptimize(sink);
}

// One statement on each side, read to its end: its first read and a repeated one.
void Once(Store& s, Outcome& o, const std::string& Workload, const std::string& OursSql,
          const std::string& PeerSql, std::initializer_list<int> SumColumns) {
  FirstAndRepeated(
      o, Workload, [&] { return s.ours.Select(OursSql, SumColumns); },
      [&] { return s.peer.Select(PeerSql, SumColumns); });
}

void Scan(Store& s, Outcome& o) {
  const std::string sql = "SELECT id, name, val FROM t WHERE val > 120.5";
  Once(s, o, "full scan, WHERE on a column without index", sql, sql, {0});
}

void GroupBy(Store& s, Outcome& o) {
  const std::string sql = "SELECT grp, COUNT(*) AS n, SUM(val) AS s, AVG(val) AS a FROM t GROUP BY grp";
  Once(s, o, "GROUP BY a 100-value column, COUNT/SUM/AVG", sql, sql, {0, 1});
}

void OrderTop(Store& s, Outcome& o) {
  Once(s, o, "ORDER BY a column without index, first 10", "SELECT TOP 10 id, k, name FROM t ORDER BY k DESC",
       "SELECT id, k, name FROM t ORDER BY k DESC LIMIT 10", {0, 1});
}

// A data-changing statement in one transaction on each side; the rows it changed compared.
void Change(Store& s, Outcome& o, const std::string& Workload, const std::string& Sql,
            const std::string& Check) {
  Result a, b;
  s.ours.Prepared(Sql);
  const Times ours = Measure([&] {
    s.ours.Begin();
    a.rows = s.ours.Exec(Sql);
    s.ours.Commit();
  });
  s.peer.Prepared(Sql);
  const Times peer = Measure([&] {
    s.peer.Exec("BEGIN");
    s.peer.Run(s.peer.Prepared(Sql));
    b.rows = s.peer.Changes();
    s.peer.Exec("COMMIT");
  });
  a.sum = s.ours.Select(Check, {0}).sum;
  b.sum = s.peer.Select(Check, {0}).sum;
  Done(o, Workload, ours, peer, a, b);
}

void Update(Store& s, Outcome& o) {
  Change(s, o, "UPDATE of 10 % of the rows", "UPDATE t SET k = k + 1 WHERE grp < 10", "SELECT SUM(k) FROM t");
}

void Delete(Store& s, Outcome& o) {
  Change(s, o, "DELETE of 10 % of the rows", "DELETE FROM t WHERE grp >= 90", "SELECT COUNT(*) FROM t");
}

// The tables a and b of the join workloads, with an index on the join column.
void FillJoinTables(Store& s) {
  Fill(s, "a", "CREATE TABLE a (id INTEGER PRIMARY KEY, w INTEGER)", kSmall, 2,
       [](int64_t r, int c) { return c == 0 ? r : r % 13; });
  Fill(s, "b", "CREATE TABLE b (id INTEGER PRIMARY KEY, aid INTEGER, v INTEGER)", kSmall, 3,
       [](int64_t r, int c) { return c == 0 ? r : c == 1 ? (r * 7919) % kSmall : r % 101; });
  s.ours.Exec("CREATE INDEX b_aid ON b (aid)");
  s.peer.Exec("CREATE INDEX b_aid ON b (aid)");
}

void Join(Store& s, Outcome& o) {
  const std::string sql = "SELECT a.id, a.w, b.v FROM a JOIN b ON a.id = b.aid";
  Once(s, o, "equi-join on an indexed key", sql, sql, {0, 2});
}

// TOP n over an ORDER BY of groups and of a join (the tables of the join workloads): only the rows wanted are
// kept while the groups or the joined rows are produced. Orders without ties, so that both
// sides keep the same rows.
void TopOfGroups(Store& s, Outcome& o) {
  Once(s, o, "GROUP BY, ORDER BY an aggregate, first 10",
       "SELECT TOP 10 grp, COUNT(*) AS n, SUM(k) AS s FROM t GROUP BY grp ORDER BY s DESC, grp",
       "SELECT grp, COUNT(*) AS n, SUM(k) AS s FROM t GROUP BY grp ORDER BY s DESC, grp LIMIT 10", {0, 2});
}

void TopOfJoin(Store& s, Outcome& o) {
  Once(s, o, "join, ORDER BY a column of it, first 10",
       "SELECT TOP 10 a.id, a.w, b.v FROM a JOIN b ON a.id = b.aid ORDER BY b.v DESC, a.id",
       "SELECT a.id, a.w, b.v FROM a JOIN b ON a.id = b.aid ORDER BY b.v DESC, a.id LIMIT 10", {0, 2});
}

void InSubquery(Store& s, Outcome& o) {
  Fill(s, "u", "CREATE TABLE u (x INTEGER, y INTEGER)", kInRows, 2,
       [](int64_t r, int c) { return c == 0 ? (r * 3) % 20011 : r; });
  Fill(s, "v", "CREATE TABLE v (z INTEGER)", kInRows, 1, [](int64_t r, int) { return r * 2; });
  const std::string sql = "SELECT x, y FROM u WHERE x IN (SELECT z FROM v)";
  Once(s, o, "uncorrelated IN (SELECT ...)", sql, sql, {0, 1});
}

// Short prepared statements of many shapes, each run many times with new parameter values:
// what a prepared statement costs per execution once it is prepared (its plan and run, no parse).
// Both sides prepare each text once; the engine names its parameters, SQLite numbers them.
constexpr int64_t kShapeRows = 10000;
constexpr int64_t kShapeRuns = 2000;

void PreparedShapes(Store& s, Outcome& out) {
  Fill(s, "pa", "CREATE TABLE pa (id INTEGER PRIMARY KEY, w INTEGER)", kShapeRows, 2,
       [](int64_t r, int c) { return c == 0 ? r : r % 13; });
  Fill(s, "pb", "CREATE TABLE pb (id INTEGER PRIMARY KEY, aid INTEGER, v INTEGER)", kShapeRows * 3, 3,
       [](int64_t r, int c) { return c == 0 ? r : c == 1 ? (r * 7919) % kShapeRows : r % 101; });
  s.ours.Exec("CREATE INDEX pb_aid ON pb (aid)");
  s.peer.Exec("CREATE INDEX pb_aid ON pb (aid)");
  // second: the engine's name of the second parameter (none: empty); SQLite binds the key to
  // ?key_no and the second number to the other of ?1 and ?2.
  struct Shape {
    const char* ours;
    const char* peer;
    const char* second;
    int key_no;
    std::initializer_list<int> sums;
  };
  const Shape shapes[] = {
      {"SELECT a.id, a.w, b.v FROM pa a JOIN pb b ON a.id = b.aid WHERE a.id = :id ORDER BY b.v, b.id",
       "SELECT a.id, a.w, b.v FROM pa a JOIN pb b ON a.id = b.aid WHERE a.id = ?1 ORDER BY b.v, b.id", "", 1, {0, 2}},
      {"SELECT aid, COUNT(*) AS n, SUM(v) AS s FROM pb WHERE aid = :id GROUP BY aid",
       "SELECT aid, COUNT(*) AS n, SUM(v) AS s FROM pb WHERE aid = ?1 GROUP BY aid", "", 1, {0, 1, 2}},
      {"SELECT TOP 2 id, v FROM pb WHERE aid = :id ORDER BY v DESC, id",
       "SELECT id, v FROM pb WHERE aid = ?1 ORDER BY v DESC, id LIMIT 2", "", 1, {0, 1}},
      {"SELECT DISTINCT v FROM pb WHERE aid = :id", "SELECT DISTINCT v FROM pb WHERE aid = ?1", "", 1, {0}},
      {"SELECT id, w * 2 + :k AS x FROM pa WHERE id = :id", "SELECT id, w * 2 + ?1 AS x FROM pa WHERE id = ?2", "k",
       2, {0, 1}},
      {"SELECT id, w FROM pa WHERE id = :id AND EXISTS (SELECT * FROM pb WHERE pb.aid = pa.id AND pb.v < :v)",
       "SELECT id, w FROM pa WHERE id = ?1 AND EXISTS (SELECT * FROM pb WHERE pb.aid = pa.id AND pb.v < ?2)", "v", 1,
       {0, 1}},
  };
  // The values of run i: a key and a second number.
  const auto key = [](int64_t i) { return (i * 7919) % kShapeRows; };
  const auto second = [](int64_t i) { return i % 50; };
  Result a, b;
  Times ours, peer;
  std::string note = "engine/SQLite CPU by shape:";
  for (const Shape& sh : shapes) {
    TORVQuery& q = s.ours.Prepared(sh.ours);
    platform::data::TParam* k = q.ParamByName("id");
    platform::data::TParam* n = *sh.second ? q.ParamByName(sh.second) : nullptr;
    const Times o = Measure([&] {
      for (int64_t i = 0; i < kShapeRuns; ++i) {
        k->SetAsLargeInt(key(i));
        if (n) n->SetAsLargeInt(second(i));
        const Result r = s.ours.Run(q, sh.sums);
        a.rows += r.rows, a.sum += r.sum;
      }
    });
    sqlite3_stmt* st = s.peer.Prepared(sh.peer);
    const Times p = Measure([&] {
      for (int64_t i = 0; i < kShapeRuns; ++i) {
        sqlite3_bind_int64(st, sh.key_no, key(i));
        if (*sh.second) sqlite3_bind_int64(st, 3 - sh.key_no, second(i));
        const Result r = s.peer.Run(st, sh.sums);
        b.rows += r.rows, b.sum += r.sum;
      }
    });
    ours.cpu += o.cpu, ours.wall += o.wall, peer.cpu += p.cpu, peer.wall += p.wall;
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.2f", o.cpu / p.cpu);
    note += buf;
  }
  Done(out, "prepared short statements of many shapes", ours, peer, a, b, note);
}

// A workload and the tables it needs, made before its timing starts.
using Workload = void (*)(Store&, Outcome&);
using Setup = void (*)(Store&);

// The bytes of an outcome through a pipe: numbers as they are in memory (same process image),
// texts with their length.
void PutBytes(std::string& Out, const void* P, size_t N) { Out.append(static_cast<const char*>(P), N); }
void PutText(std::string& Out, const std::string& T) {
  const uint64_t n = T.size();
  PutBytes(Out, &n, sizeof n);
  Out += T;
}
std::string Encode(const Outcome& o, const std::string& Error) {
  std::string out;
  PutText(out, Error);
  PutText(out, o.workload);
  PutText(out, o.note);
  for (double v : {o.ours.cpu, o.ours.wall, o.peer.cpu, o.peer.wall}) PutBytes(out, &v, sizeof v);
  for (int64_t v : {o.a.rows, o.a.sum, o.b.rows, o.b.sum}) PutBytes(out, &v, sizeof v);
  PutBytes(out, &o.repeated, sizeof o.repeated);
  for (double v : {o.ours_again.cpu, o.ours_again.wall, o.peer_again.cpu, o.peer_again.wall})
    PutBytes(out, &v, sizeof v);
  for (int64_t v : {o.a_again.rows, o.a_again.sum, o.b_again.rows, o.b_again.sum}) PutBytes(out, &v, sizeof v);
  for (int64_t v : {o.ours.faults, o.peer.faults, o.ours_again.faults, o.peer_again.faults}) PutBytes(out, &v, sizeof v);
  const uint64_t n = o.counters.size();
  PutBytes(out, &n, sizeof n);
  for (const auto& [name, value] : o.counters) {
    PutText(out, name);
    PutBytes(out, &value, sizeof value);
  }
  return out;
}
struct Reader {
  const std::string& in;
  size_t at = 0;
  void Get(void* P, size_t N) {
    if (in.size() - at < N) throw std::runtime_error("the workload's process ended before it reported");
    std::memcpy(P, in.data() + at, N);
    at += N;
  }
  std::string Text() {
    uint64_t n = 0;
    Get(&n, sizeof n);
    if (in.size() - at < n) throw std::runtime_error("the workload's process ended before it reported");
    std::string t = in.substr(at, n);
    at += n;
    return t;
  }
};
Outcome Decode(const std::string& In) {
  Reader r{In};
  const std::string error = r.Text();
  if (!error.empty()) throw std::runtime_error(error);
  Outcome o;
  o.workload = r.Text();
  o.note = r.Text();
  for (double* v : {&o.ours.cpu, &o.ours.wall, &o.peer.cpu, &o.peer.wall}) r.Get(v, sizeof *v);
  for (int64_t* v : {&o.a.rows, &o.a.sum, &o.b.rows, &o.b.sum}) r.Get(v, sizeof *v);
  r.Get(&o.repeated, sizeof o.repeated);
  for (double* v : {&o.ours_again.cpu, &o.ours_again.wall, &o.peer_again.cpu, &o.peer_again.wall})
    r.Get(v, sizeof *v);
  for (int64_t* v : {&o.a_again.rows, &o.a_again.sum, &o.b_again.rows, &o.b_again.sum}) r.Get(v, sizeof *v);
  for (int64_t* v : {&o.ours.faults, &o.peer.faults, &o.ours_again.faults, &o.peer_again.faults}) r.Get(v, sizeof *v);
  uint64_t n = 0;
  r.Get(&n, sizeof n);
  for (uint64_t i = 0; i < n; ++i) {
    std::string name = r.Text();
    double value = 0;
    r.Get(&value, sizeof value);
    o.counters.emplace_back(std::move(name), value);
  }
  return o;
}

// Runs a workload in a child process of its own, on fresh databases, and returns what it
// measured: every workload starts from the process's state before any table was made.
Outcome RunIsolated(Kind K, Setup Prepare, Workload W) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    Outcome o;
    std::string error;
    try {
      Store s(K);
      if (Prepare) Prepare(s);
      W(s, o);
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "failed";
    }
    const std::string bytes = Encode(o, error);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(2);
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    in.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the workload's process failed (status " + std::to_string(status) + ")");
  return Decode(in);
}

void Record(benchmark::State& state, const std::string& Store, const Outcome& O) {
  std::string note = O.note;
  // Both sides agree, and a repeated read gives what the first did.
  const auto differ = [&](const char* Which, const Result& A, const Result& B) {
    const std::string e = O.workload + ", " + Which + ": the engine gave " + std::to_string(A.rows) + " rows (sum " +
                          std::to_string(A.sum) + "), SQLite " + std::to_string(B.rows) + " (sum " +
                          std::to_string(B.sum) + ")";
    state.SkipWithError(e.c_str());
    note += " RESULTS DIFFER";
  };
  if (!(O.a == O.b)) differ("first run", O.a, O.b);
  else if (O.repeated && !(O.a_again == O.b_again && O.a_again == O.a)) differ("repeated read", O.a_again, O.b_again);
  state.SetIterationTime(O.ours.wall);
  state.counters["ours_cpu_ms"] = O.ours.cpu * 1000;
  state.counters["sqlite_cpu_ms"] = O.peer.cpu * 1000;
  state.counters["ratio_cpu"] = O.ours.cpu / O.peer.cpu;
  state.counters["ratio_wall"] = O.ours.wall / O.peer.wall;
  state.counters["ours_faults"] = static_cast<double>(O.ours.faults);
  if (O.repeated) {
    state.counters["repeat_ours_cpu_ms"] = O.ours_again.cpu * 1000;
    state.counters["repeat_sqlite_cpu_ms"] = O.peer_again.cpu * 1000;
    state.counters["repeat_ratio_cpu"] = O.ours_again.cpu / O.peer_again.cpu;
    state.counters["repeat_ratio_wall"] = O.ours_again.wall / O.peer_again.wall;
    state.counters["repeat_ours_faults"] = static_cast<double>(O.ours_again.faults);
  }
  for (const auto& [name, value] : O.counters) state.counters[name] = value;
  Lines().push_back({O.workload, Store, O.ours, O.peer, O.repeated, O.ours_again, O.peer_again, note});
}

void Register(const char* Name, Setup Prepare, Workload W) {
  for (Kind kind : {Kind::Memory, Kind::File, Kind::MultiUser}) {
    benchmark::RegisterBenchmark((std::string(Name) + "/" + Label(kind)).c_str(),
                                 [Prepare, W, kind](benchmark::State& state) {
                                   for (auto _ : state) {
                                     try {
                                       Record(state, Label(kind), RunIsolated(kind, Prepare, W));
                                     } catch (const std::exception& e) {
                                       state.SkipWithError(e.what());
                                     }
                                   }
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf(
      "Rows %lld (lookups and joins %lld, IN subquery %lld outer rows). Each workload runs in a process of its own "
      "on fresh databases. Engine: MEMORY database (memory), or a database file with its rollback journal (5 "
      "fdatasync a commit, and 1 more for the Commit(true) the workloads call) opened single-user (file) or "
      "multi-user (multiuser). SQLite: :memory:, or a file with "
      "journal_mode=DELETE, synchronous=NORMAL (3 fdatasync a commit), locking_mode=EXCLUSIVE (file) or locking "
      "per transaction (multiuser). Both: 4096-byte pages, prepared statements, one transaction per data-changing "
      "workload. Ratios are CPU time of the workload's process, engine / SQLite. A read (one statement, or the "
      "lookups) runs twice on each side: its first read of the freshly filled tables, then the same read "
      "repeated.\n",
      static_cast<long long>(kRows), static_cast<long long>(kSmall), static_cast<long long>(kInRows));
  TORVEngine engine;
  engine.Startup();
  {
    TORVScopedExpressionEngine expressions;
    Register("InsertSql", nullptr, InsertSql);
    Register("InsertTable", nullptr, InsertTable);
    Register("LookupSql", FillT, LookupSql);
    Register("LookupTable", FillT, LookupTable);
    Register("Scan", FillT, Scan);
    Register("GroupBy", FillT, GroupBy);
    Register("OrderTop", FillT, OrderTop);
    Register("Update", FillT, Update);
    Register("Delete", FillT, Delete);
    Register("Join", FillJoinTables, Join);
    Register("TopOfGroups", FillT, TopOfGroups);
    Register("TopOfJoin", FillJoinTables, TopOfJoin);
    Register("InSubquery", nullptr, InSubquery);
    Register("PreparedShapes", nullptr, PreparedShapes);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-48s %-9s  %-47s  %-47s\n", "", "", "first read (or the only run)", "repeated read");
    std::printf("%-48s %-9s  %11s %11s %7s %7s %7s  %11s %11s %7s %7s %7s\n", "workload", "store", "engine ms",
                "SQLite ms", "cpu x", "wall x", "faults", "engine ms", "SQLite ms", "cpu x", "wall x", "faults");
    for (const Line& l : Lines()) {
      std::printf("%-48s %-9s  %11.1f %11.1f %7.2f %7.2f %7lld", l.workload.c_str(), l.store.c_str(),
                  l.ours.cpu * 1000, l.peer.cpu * 1000, l.ours.cpu / l.peer.cpu, l.ours.wall / l.peer.wall,
                  static_cast<long long>(l.ours.faults));
      if (l.repeated)
        std::printf("  %11.1f %11.1f %7.2f %7.2f %7lld", l.ours_again.cpu * 1000, l.peer_again.cpu * 1000,
                    l.ours_again.cpu / l.peer_again.cpu, l.ours_again.wall / l.peer_again.wall,
                    static_cast<long long>(l.ours_again.faults));
      else
        std::printf("  %11s %11s %7s %7s %7s", "-", "-", "-", "-", "-");
      std::printf(" %s\n", l.note.c_str());
    }
  }
  benchmark::Shutdown();
  engine.Shutdown();
  return 0;
}
