// Structure changes of a table beside the reads and writes of other processes on one multi-user
// database file, for minutes, with every answer checked against the states the table can have
// committed. A program to run by hand (it is no benchmark and no test):
//
//   bench_stress_structure_changes [--seconds S] [--workers N] [--dir D] [--keep]
//
// Table A (K, G, W, S) holds one of two generations of rows: generation 0 is K = 1..4649 with
// G = K mod 7, W = K mod 13, generation 1 is K = 1..3000 with G = 100 + K mod 5, W = K mod 11
// (G >= 100 tells its rows apart); S is 's' and K in five digits in both. One process changes
// the table's structure in turn: it drops its index and makes the other one (on S or on G), adds
// a column X and drops it again, and drops the table and makes it anew with the other
// generation's rows (CREATE TABLE, the rows in one transaction, the index). The worker processes
// meanwhile read the table (aggregates over key ranges, G, W and S values, the first rows from a
// key on) and run transactions that leave it as it was: an UPDATE of a key range by +100 and
// one by -100, and a DELETE of one row with an INSERT of the same row; some end in ROLLBACK on
// purpose.
//
// So every committed state of A holds generation 0, generation 1, no row (right after CREATE
// TABLE) or no table (between DROP and CREATE). A read whose answer none of the three row sets
// gives is a wrong answer (a half-copied table, another connection's uncommitted change, a row
// left twice); an error saying the table is locked, held, not found or changed in structure
// while open is a clear refusal and is only counted. At the end a fresh connection compares the
// table row by row with the generation the structure changer left (a difference is a lost
// change), and the file check runs on the file with no other connection open.
//
// The processes share nothing but the file and a deadline of the monotonic clock; each starts
// its own engine after the fork and leaves its counters in a small file of the run's folder.
// Lock waits are real time: a refused lock takes about 4 seconds, a refused commit about a
// minute. Exit status 0 when no fault was found, 1 otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/field.h"

namespace {

using namespace orv;
using Clock = std::chrono::steady_clock;
using Rng = std::mt19937_64;

constexpr char kDatabaseName[] = "Stress";
constexpr char kFileName[] = "stress.orv";
constexpr char kCreateTableSql[] = "CREATE TABLE A (K INTEGER NOT NULL, G INTEGER, W INTEGER, S VARCHAR(40))";
constexpr std::array<int32_t, 2> kGenerationRows = {4649, 3000};
// How long after the deadline the processes may take to finish what they began (a commit that
// waits for readers gives up after about 65 s) before they are taken as hung and killed.
constexpr auto kGrace = std::chrono::seconds(150);
constexpr size_t kSamplesPerKind = 5;
// The length of the workers' busy and quieter stretches (see Worker::Run).
constexpr auto kStretch = std::chrono::seconds(10);

int32_t Pick(Rng& R, int32_t N) { return static_cast<int32_t>(R() % static_cast<uint64_t>(N)); }

// ---- The row sets a committed state of A can hold -------------------------------------------

struct Row {
  int32_t K = 0, G = 0, W = 0;
  auto operator<=>(const Row&) const = default;
};

std::string SOf(int32_t K) {
  char text[16];
  std::snprintf(text, sizeof text, "s%05d", K);
  return text;
}

Row RowOf(int Generation, int32_t K) { return Generation == 0 ? Row{K, K % 7, K % 13} : Row{K, 100 + K % 5, K % 11}; }

// The states of the table: one of the row sets, or no table at all (a read then fails with "not
// found").
enum TableState : int32_t { kGeneration0, kGeneration1, kEmpty, kNoTable };
constexpr int32_t kRowSets = 3;
const char* const kStateNames[] = {"generation 0", "generation 1", "empty", "no table"};

TableState WholeGeneration(int Generation) { return Generation == 0 ? kGeneration0 : kGeneration1; }

// The rows of a row set, in K order.
const std::vector<Row>& RowsOf(TableState State) {
  static const std::array<std::vector<Row>, kRowSets> sets = [] {
    std::array<std::vector<Row>, kRowSets> s;
    for (int g = 0; g < 2; ++g)
      for (int32_t k = 1; k <= kGenerationRows[static_cast<size_t>(g)]; ++k)
        s[static_cast<size_t>(g)].push_back(RowOf(g, k));
    return s;
  }();
  return sets[static_cast<size_t>(State)];
}

std::string ValuesOf(const Row& R) {
  return "(" + std::to_string(R.K) + ", " + std::to_string(R.G) + ", " + std::to_string(R.W) + ", '" + SOf(R.K) + "')";
}

// One INSERT of a whole generation's rows (the columns named: the table may have a column X).
std::string FillOf(int Generation) {
  std::string sql = "INSERT INTO A (K, G, W, S) VALUES ";
  bool first = true;
  for (const Row& r : RowsOf(WholeGeneration(Generation))) {
    if (!first) sql += ", ";
    first = false;
    sql += ValuesOf(r);
  }
  return sql;
}

// ---- Reads and their answers -----------------------------------------------------------------

// A read of table A: COUNT(*), SUM(W), SUM(K) of the rows Takes selects, or with Top the first
// Top rows (K, W) in K order among them. Answers are texts: "count|sumW|sumK" ("null" for the
// sum of no row), or "K,W;K,W;...".
struct Read {
  std::string Sql;
  std::function<bool(const Row&)> Takes;
  int32_t Top = 0;

  std::string AnswerOf(const std::vector<Row>& Rows) const {
    if (Top > 0) {
      std::string text;
      int32_t n = 0;
      for (const Row& r : Rows) {
        if (n == Top) break;
        if (!Takes(r)) continue;
        text += (n++ ? ";" : "") + std::to_string(r.K) + "," + std::to_string(r.W);
      }
      return text;
    }
    int64_t count = 0, sum_w = 0, sum_k = 0;
    for (const Row& r : Rows) {
      if (!Takes(r)) continue;
      ++count;
      sum_w += r.W;
      sum_k += r.K;
    }
    if (count == 0) return "0|null|null";
    return std::to_string(count) + "|" + std::to_string(sum_w) + "|" + std::to_string(sum_k);
  }
};

Read Aggregate(const std::string& Where, std::function<bool(const Row&)> Takes) {
  return {"SELECT COUNT(*), SUM(W), SUM(K) FROM A" + Where, std::move(Takes), 0};
}

Read WholeTable() {
  return Aggregate("", [](const Row&) { return true; });
}

// One of the reads the workers make, its values drawn at random (some of them beyond the rows
// of both generations).
Read RandomRead(Rng& R) {
  const int32_t lo = 1 + Pick(R, kGenerationRows[0] + 50);
  const int32_t hi = lo + Pick(R, 400);
  switch (Pick(R, 6)) {
    case 0:
      return WholeTable();
    case 1:
      return Aggregate(" WHERE K BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi),
                       [lo, hi](const Row& r) { return r.K >= lo && r.K <= hi; });
    case 2: {
      const int32_t g = Pick(R, 2) == 0 ? Pick(R, 8) : 100 + Pick(R, 6);
      return Aggregate(" WHERE G = " + std::to_string(g), [g](const Row& r) { return r.G == g; });
    }
    case 3: {
      const int32_t w = Pick(R, 14);
      return Aggregate(" WHERE W = " + std::to_string(w), [w](const Row& r) { return r.W == w; });
    }
    case 4:
      // The texts have one length, so their order is the order of their numbers.
      return Aggregate(" WHERE S >= '" + SOf(lo) + "' AND S < '" + SOf(hi) + "'",
                       [lo, hi](const Row& r) { return r.K >= lo && r.K < hi; });
    default:
      return {"SELECT TOP 5 K, W FROM A WHERE K >= " + std::to_string(lo) + " ORDER BY K",
              [lo](const Row& r) { return r.K >= lo; }, 5};
  }
}

// ---- Errors ------------------------------------------------------------------------------------

struct Failure {
  int32_t Code = -1;  // the cause's code; -1 for an error that is no engine error
  std::string Text;
};

// An error raised while a statement opens a table comes wrapped in the statement's 10303: the
// first code its message names is the cause's.
Failure FailureOf(const std::exception& E) {
  Failure f{-1, E.what()};
  if (const auto* engine = dynamic_cast<const EORVException*>(&E)) {
    f.Code = engine->NativeError();
    const size_t at = f.Text.find("Native error: ");
    if (at != std::string::npos) f.Code = std::atoi(f.Text.c_str() + at + 14);
  }
  return f;
}

bool Says(const std::string& Text, std::initializer_list<const char*> Phrases) {
  std::string lower = Text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(Phrases.begin(), Phrases.end(), [&](const char* p) { return lower.find(p) != std::string::npos; });
}

// An error that says plainly why the table could not be had: it is locked or held by another
// connection, it is not there, or its structure changed while it was open.
bool IsClear(const Failure& F) {
  return F.Code == 30530 || Says(F.Text, {"locked", "open by another", "locks of modified tables failed", "not found",
                                          "not exist", "changed in its structure"});
}

// ---- Counters --------------------------------------------------------------------------------

// A duration in seconds with one decimal.
std::string Seconds(Clock::duration D) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(D).count());
  return text;
}

// Named counters and the first few examples of each kind of event, written by each process to a
// small file and added up by the parent. A process's examples carry the time since the run's
// start, to be set beside the structure changes the changer made.
class Tally {
 public:
  Tally() = default;
  explicit Tally(Clock::time_point Start) : start_(Start) {}

  void Add(const std::string& Name, int64_t N = 1) { counts_[Name] += N; }
  void Note(const std::string& Kind, const std::string& Text) {
    if (!start_) return Keep(Kind, Text);
    Keep(Kind, "[" + Seconds(Clock::now() - *start_) + " s] " + Text);
  }
  void Set(const std::string& Name, const std::string& Value) { values_[Name] = Value; }
  int64_t Count(const std::string& Name) const {
    const auto it = counts_.find(Name);
    return it == counts_.end() ? 0 : it->second;
  }
  std::optional<std::string> Value(const std::string& Name) const {
    const auto it = values_.find(Name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // The counters whose names start with Prefix: the rest of the name and the count.
  std::vector<std::pair<std::string, int64_t>> WithPrefix(const std::string& Prefix) const {
    std::vector<std::pair<std::string, int64_t>> found;
    for (const auto& [name, count] : counts_)
      if (name.rfind(Prefix, 0) == 0) found.emplace_back(name.substr(Prefix.size()), count);
    return found;
  }
  std::vector<std::string> Samples(const std::string& Kind) const {
    std::vector<std::string> texts;
    for (const auto& [kind, text] : samples_)
      if (kind == Kind) texts.push_back(text);
    return texts;
  }

  // One line a counter ("c", name, count), example ("s", kind, text) or value ("v", name, text),
  // tab-separated; texts lose their line ends.
  void Write(const std::string& Path) const {
    const std::string part = Path + ".part";
    {
      std::ofstream out(part);
      for (const auto& [name, count] : counts_) out << "c\t" << name << "\t" << count << "\n";
      for (const auto& [kind, text] : samples_) out << "s\t" << kind << "\t" << OneLine(text) << "\n";
      for (const auto& [name, value] : values_) out << "v\t" << name << "\t" << OneLine(value) << "\n";
    }
    std::filesystem::rename(part, Path);
  }
  // Adds what another process wrote; false when it left no file.
  bool Merge(const std::string& Path) {
    std::ifstream in(Path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
      const size_t a = line.find('\t');
      const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos) continue;
      const std::string tag = line.substr(0, a), name = line.substr(a + 1, b - a - 1), rest = line.substr(b + 1);
      if (tag == "c") Add(name, std::atoll(rest.c_str()));
      if (tag == "s") Keep(name, rest);
      if (tag == "v") Set(name, rest);
    }
    return true;
  }

 private:
  void Keep(const std::string& Kind, const std::string& Text) {
    if (noted_[Kind]++ < kSamplesPerKind) samples_.emplace_back(Kind, Text);
  }
  static std::string OneLine(std::string Text) {
    std::replace_if(
        Text.begin(), Text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return Text;
  }

  std::optional<Clock::time_point> start_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, size_t> noted_;
  std::vector<std::pair<std::string, std::string>> samples_;
  std::map<std::string, std::string> values_;
};

// The names of the counters the processes share.
constexpr char kAnswers[] = "answers";
constexpr char kAnswersOnlyOf[] = "answers only of ";
constexpr char kWrongAnswers[] = "wrong answers";
constexpr char kReadErrors[] = "read refused ";
constexpr char kWrites[] = "writes";
constexpr char kWritesOfNoRow[] = "writes that changed no row";
constexpr char kRolledBackOnPurpose[] = "rolled back on purpose";
constexpr char kRefused[] = "refused ";
constexpr char kUpdateMismatches[] = "UPDATE count mismatches";
constexpr char kUnexpected[] = "unexpected errors";
constexpr char kRollbackFailed[] = "ROLLBACK failed";
constexpr char kStructureDone[] = "structure done ";
constexpr char kStructureRefused[] = "structure refused ";
constexpr char kStepsFoundDone[] = "structure changes found made already";
constexpr char kChangerState[] = "table state";
constexpr char kTimeline[] = "structure changes";

// ---- A process's connection ------------------------------------------------------------------

class Connection {
 public:
  explicit Connection(std::string Path) : path_(std::move(Path)) { Open(); }

  // A statement that returns no rows: the rows it changed.
  int32_t Exec(const std::string& Sql) {
    TORVQuery q;
    q.SetDatabaseName(kDatabaseName);
    q.SetSQL(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }
  // A read's answer in the form Read::AnswerOf gives.
  std::string Answer(const Read& R) {
    TORVQuery q;
    q.SetDatabaseName(kDatabaseName);
    q.SetSQL(R.Sql);
    q.Open();
    std::string text;
    int32_t n = 0;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      for (int i = 0; i < q.FieldCount(); ++i) line += (i ? (R.Top > 0 ? "," : "|") : "") + CellOf(q.Fields()[i]);
      text += (n++ ? ";" : "") + line;
    }
    return text;
  }
  // Every row of A (K, G, W, S); a row whose S is not the one of its K comes back with K
  // negated, so that it differs from every expected row.
  std::vector<Row> AllRows() {
    TORVQuery q;
    q.SetDatabaseName(kDatabaseName);
    q.SetSQL("SELECT K, G, W, S FROM A ORDER BY K");
    q.Open();
    std::vector<Row> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      platform::data::TFields& f = q.Fields();
      Row r{NumberOf(f[0]), NumberOf(f[1]), NumberOf(f[2])};
      if (f[3]->IsNull() || f[3]->AsString() != SOf(r.K)) r.K = -r.K;
      rows.push_back(r);
    }
    return rows;
  }
  // Closing rolls back what the connection left open.
  void Reopen() {
    db_.reset();
    Open();
  }

 private:
  void Open() {
    db_ = std::make_unique<TORVDatabase>(nullptr);
    db_->SetDatabaseName(kDatabaseName);
    db_->SetDatabaseFileName(path_);
    db_->SetMultiUser(true);
    db_->SetSilentMode(true);
    db_->Open();
  }
  static std::string CellOf(platform::data::TField* F) {
    return F->IsNull() ? "null" : std::to_string(F->AsLargeInt());
  }
  static int32_t NumberOf(platform::data::TField* F) {
    return F->IsNull() ? -1 : static_cast<int32_t>(F->AsLargeInt());
  }

  std::string path_;
  std::unique_ptr<TORVDatabase> db_;
};

// A transaction's end that must not leave the connection in it: a ROLLBACK that fails is
// counted and the connection opened again (its close rolls back).
void RollBack(Connection& C, Tally& T) {
  try {
    C.Exec("ROLLBACK");
  } catch (const std::exception& e) {
    const Failure f = FailureOf(e);
    T.Add(kRollbackFailed);
    T.Note(kUnexpected, "ROLLBACK: " + f.Text);
    C.Reopen();
  }
}

// A read: counted, and checked against the answers of the three row sets (Only: against that
// state alone, where the reader knows which one the table is in).
void CheckRead(Connection& C, Tally& T, const Read& R, std::optional<TableState> Only = std::nullopt) {
  std::string answer;
  try {
    answer = C.Answer(R);
  } catch (const std::exception& e) {
    const Failure f = FailureOf(e);
    if (Only == kNoTable && Says(f.Text, {"not found", "not exist"})) return;
    T.Add(kReadErrors + std::to_string(f.Code));
    if (!IsClear(f)) {
      T.Add(kUnexpected);
      T.Note(kUnexpected, R.Sql + ": " + f.Text);
    }
    return;
  }
  T.Add(kAnswers);
  std::array<std::string, kRowSets> expected;
  std::vector<int32_t> matching;
  for (int32_t s = 0; s < kRowSets; ++s) {
    expected[static_cast<size_t>(s)] = R.AnswerOf(RowsOf(static_cast<TableState>(s)));
    if ((!Only || *Only == s) && expected[static_cast<size_t>(s)] == answer) matching.push_back(s);
  }
  // Which state the answer came from, where only one gives it: that the run met each of them.
  if (matching.size() == 1) T.Add(kAnswersOnlyOf + std::string(kStateNames[matching[0]]));
  if (!matching.empty()) return;
  T.Add(kWrongAnswers);
  std::string note = R.Sql + " answered [" + answer + "]";
  if (Only) note += " where the table should be " + std::string(kStateNames[*Only]);
  note += "; generation 0 gives [" + expected[0] + "], generation 1 [" + expected[1] + "], the empty table [" +
          expected[2] + "]";
  T.Note(kWrongAnswers, note);
}

// ---- The workers -----------------------------------------------------------------------------

class Worker {
 public:
  Worker(Connection& C, Tally& T, uint64_t Seed) : c_(C), t_(T), rng_(Seed) {}

  // The run alternates stretches of kStretch: in one the workers write about as often as they
  // read, without pause; in the next they mostly read, with pauses. A structure change needs a
  // moment in which no other connection has the table open (while it waits for one, the
  // transactions that hold the table wait for it in their next statement, and a stream of reads
  // keeps it out), so it goes through mostly in the quieter stretches and is refused in the
  // others.
  void Run(Clock::time_point Start, Clock::time_point Deadline) {
    for (Clock::time_point now; (now = Clock::now()) < Deadline;) {
      const bool busy = (now - Start) / kStretch % 2 == 0;
      const int32_t dice = Pick(rng_, 20);
      if (dice >= (busy ? 8 : 2)) {
        CheckRead(c_, t_, RandomRead(rng_));
      } else if (dice % 2 == 0) {
        UpdateAndBack();
      } else {
        DeleteAndInsertAgain();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(Pick(rng_, busy ? 4 : 40)));
    }
  }

 private:
  // UPDATE A SET W = W + 100 over a key range and W - 100 over the same range in one
  // transaction. Each changes the range's rows in the generation the table holds, fewer by the
  // rows another connection deleted and inserted again while it ran (which it passes over), and
  // the two may pass over different rows with the same count: only when both changed every row
  // of the range does the transaction commit; otherwise it ends in ROLLBACK, so that it leaves A
  // as it was.
  void UpdateAndBack() {
    const int32_t lo = 1 + Pick(rng_, kGenerationRows[0] + 50);
    const int32_t hi = lo + Pick(rng_, 300);
    const std::string range = " WHERE K BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi);
    const bool on_purpose = Pick(rng_, 5) == 0;
    bool open = false;
    try {
      c_.Exec("START TRANSACTION");
      open = true;
      const int32_t up = c_.Exec("UPDATE A SET W = W + 100" + range);
      CheckUpdateCount(up, lo, hi, "UPDATE A SET W = W + 100" + range);
      // Half of the rollbacks on purpose come right after the first change.
      if (on_purpose && Pick(rng_, 2) == 0) return End(false, true);
      const int32_t down = c_.Exec("UPDATE A SET W = W - 100" + range);
      CheckUpdateCount(down, lo, hi, "UPDATE A SET W = W - 100" + range);
      if (up != down || !IsRangeCount(up, lo, hi)) {
        t_.Add(kUpdateMismatches);
        t_.Note(kUpdateMismatches, "K BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi) +
                                       ": +100 changed " + std::to_string(up) + " rows, -100 changed " +
                                       std::to_string(down) + "; the range holds " + RangeCounts(lo, hi));
      }
      End(up == down && IsRangeCount(up, lo, hi) && !on_purpose, on_purpose);
    } catch (const std::exception& e) {
      Refused(e, open);
    }
  }

  // DELETE of the row with key x and an INSERT of the same row in one transaction: the row of
  // generation 0 when there is one (G < 100), else the one of generation 1.
  void DeleteAndInsertAgain() {
    const int32_t x = 1 + Pick(rng_, kGenerationRows[0]);
    const std::string key = " WHERE K = " + std::to_string(x);
    const bool on_purpose = Pick(rng_, 5) == 0;
    bool open = false;
    try {
      c_.Exec("START TRANSACTION");
      open = true;
      int generation = -1;
      for (int g = 0; g < 2 && generation < 0; ++g) {
        const std::string sql = "DELETE FROM A" + key + (g == 0 ? " AND G < 100" : " AND G >= 100");
        const int32_t deleted = c_.Exec(sql);
        if (deleted == 1) generation = g;
        if (deleted > 1) {
          t_.Add(kWrongAnswers);
          t_.Note(kWrongAnswers, sql + " deleted " + std::to_string(deleted) + " rows; a committed state holds 0 or 1");
          return End(false, false);
        }
      }
      if (generation >= 0) {
        if (on_purpose && Pick(rng_, 2) == 0) return End(false, true);
        const std::string insert = "INSERT INTO A (K, G, W, S) VALUES " + ValuesOf(RowOf(generation, x));
        const int32_t inserted = c_.Exec(insert);
        if (inserted != 1) {
          t_.Add(kUnexpected);
          t_.Note(kUnexpected, insert + " inserted " + std::to_string(inserted) + " rows");
          return End(false, false);
        }
      }
      End(!on_purpose, on_purpose);
      if (generation < 0 && !on_purpose) t_.Add(kWritesOfNoRow);
    } catch (const std::exception& e) {
      Refused(e, open);
    }
  }

  // Ends the open transaction: COMMIT, counted as a write (a refused COMMIT raises, and the
  // caller rolls back), or ROLLBACK.
  void End(bool Commit, bool OnPurpose) {
    if (Commit) {
      c_.Exec("COMMIT");
      t_.Add(kWrites);
      return;
    }
    RollBack(c_, t_);
    if (OnPurpose) t_.Add(kRolledBackOnPurpose);
  }

  // A statement of a transaction failed: the transaction is refused and rolled back.
  void Refused(const std::exception& E, bool Open) {
    const Failure f = FailureOf(E);
    t_.Add(kRefused + std::to_string(f.Code));
    if (!IsClear(f)) {
      t_.Add(kUnexpected);
      t_.Note(kUnexpected, "in a writing transaction: " + f.Text);
    }
    if (Open) RollBack(c_, t_);
  }

  static int32_t CountIn(TableState S, int32_t Lo, int32_t Hi) {
    if (S == kEmpty) return 0;
    const int32_t last = std::min(Hi, kGenerationRows[static_cast<size_t>(S)]);
    return std::max(0, last - Lo + 1);
  }
  static bool IsRangeCount(int32_t N, int32_t Lo, int32_t Hi) {
    return N == CountIn(kGeneration0, Lo, Hi) || N == CountIn(kGeneration1, Lo, Hi) || N == 0;
  }
  static std::string RangeCounts(int32_t Lo, int32_t Hi) {
    return std::to_string(CountIn(kGeneration0, Lo, Hi)) + " in generation 0, " +
           std::to_string(CountIn(kGeneration1, Lo, Hi)) + " in generation 1";
  }
  // An UPDATE reads its rows from a committed state and then changes them one by one; a row
  // that other connections delete and insert again meanwhile (any number of them, one after
  // the other) is not changed. So it may change fewer rows than the range holds (the summary
  // shows those counts), never more than it holds in the largest row set.
  void CheckUpdateCount(int32_t N, int32_t Lo, int32_t Hi, const std::string& Sql) {
    if (N <= std::max(CountIn(kGeneration0, Lo, Hi), CountIn(kGeneration1, Lo, Hi))) return;
    t_.Add(kWrongAnswers);
    t_.Note(kWrongAnswers, Sql + " changed " + std::to_string(N) + " rows; the range holds " + RangeCounts(Lo, Hi) +
                               ", 0 in the empty table");
  }

  Connection& c_;
  Tally& t_;
  Rng rng_;
};

// ---- The structure changer -------------------------------------------------------------------

class StructureChanger {
 public:
  StructureChanger(Connection& C, Tally& T, Clock::time_point Start, uint64_t Seed)
      : c_(C), t_(T), start_(Start), rng_(Seed) {}

  // Takes its steps in turn until the deadline; a table it dropped is made and filled anew
  // before it stops (until Latest), so that the run ends on a whole generation.
  void Run(Clock::time_point Deadline, Clock::time_point Latest) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (now >= Latest || (now >= Deadline && state_ != kNoTable && state_ != kEmpty && step_ != kIndexNewTable))
        break;
      if (TryStep()) {
        t_.Add(kStructureDone + std::string(kStepNames[step_]));
        timeline_ += (timeline_.empty() ? "" : ", ") + Seconds(Clock::now() - start_) + " " + kStepNames[step_];
        Advance();
        // The table as this process just left it: it knows which state that is.
        CheckRead(c_, t_, WholeTable(), state_);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + Pick(rng_, 250)));
      }
    }
    t_.Set(kChangerState, std::to_string(state_));
    t_.Set(kTimeline, timeline_);
  }

 private:
  enum Step : int32_t {
    kDropIndex,
    kCreateIndex,
    kAddColumn,
    kDropColumn,
    kDropTable,
    kCreateTable,
    kFill,
    kIndexNewTable,
    kSteps
  };
  static constexpr const char* kStepNames[kSteps] = {"DROP INDEX",
                                                     "CREATE INDEX",
                                                     "ALTER TABLE ADD",
                                                     "ALTER TABLE DROP",
                                                     "DROP TABLE",
                                                     "CREATE TABLE",
                                                     "fill",
                                                     "CREATE INDEX of the new table"};

  std::string IndexName(bool OnS) const { return OnS ? "IS" : "IG"; }
  std::string CreateIndex(bool OnS) const {
    return "CREATE INDEX " + IndexName(OnS) + " ON A (" + std::string(OnS ? "S" : "G") + ")";
  }

  // Runs the current step; false when it was refused (it is tried again later).
  bool TryStep() {
    try {
      switch (step_) {
        case kDropIndex:
          c_.Exec("DROP INDEX A." + IndexName(index_on_s_));
          break;
        case kCreateIndex:
          c_.Exec(CreateIndex(!index_on_s_));
          break;
        case kAddColumn:
          c_.Exec("ALTER TABLE A ADD (X INTEGER)");
          break;
        case kDropColumn:
          c_.Exec("ALTER TABLE A DROP (X)");
          break;
        case kDropTable:
          c_.Exec("DROP TABLE A");
          break;
        case kCreateTable:
          c_.Exec(kCreateTableSql);
          break;
        case kFill:
          return Fill();
        case kIndexNewTable:
          c_.Exec(CreateIndex(index_on_s_));
          break;
        default:
          break;
      }
    } catch (const std::exception& e) {
      const Failure f = FailureOf(e);
      // A step that finds its change made already: after a refusal, the refused attempt took
      // effect. The run goes on from the state it found.
      if (Says(f.Text, {"already exists", "not found", "not exist"}) && !IsTableLockedOut(f)) {
        t_.Add(kStepsFoundDone);
        t_.Note(kStepsFoundDone,
                std::string(kStepNames[step_]) + (refused_before_ ? " (refused before)" : "") + ": " + f.Text);
        refused_before_ = false;
        return true;
      }
      RefusedStep(f);
      return false;
    }
    refused_before_ = false;
    return true;
  }

  // The new table's rows in one transaction. After a refused attempt the table must still be
  // empty.
  bool Fill() {
    if (refused_before_) {
      try {
        const std::string answer = c_.Answer(WholeTable());
        if (answer != "0|null|null") {
          t_.Add(kStepsFoundDone);
          t_.Note(kStepsFoundDone, "fill (refused before): the table answers [" + answer + "]");
          refused_before_ = false;
          return true;
        }
      } catch (const std::exception& e) {
        RefusedStep(FailureOf(e));
        return false;
      }
    }
    bool open = false;
    try {
      c_.Exec("START TRANSACTION");
      open = true;
      const int32_t rows = c_.Exec(FillOf(1 - generation_));
      if (rows != kGenerationRows[static_cast<size_t>(1 - generation_)]) {
        t_.Add(kUnexpected);
        t_.Note(kUnexpected, "the fill inserted " + std::to_string(rows) + " rows");
      }
      c_.Exec("COMMIT");
    } catch (const std::exception& e) {
      RefusedStep(FailureOf(e));
      if (open) RollBack(c_, t_);
      return false;
    }
    refused_before_ = false;
    return true;
  }

  static bool IsTableLockedOut(const Failure& F) { return Says(F.Text, {"locked", "open by another"}); }

  void RefusedStep(const Failure& F) {
    refused_before_ = true;
    t_.Add(kStructureRefused + std::string(kStepNames[step_]) + " " + std::to_string(F.Code));
    if (!IsClear(F)) {
      t_.Add(kUnexpected);
      t_.Note(kUnexpected, std::string(kStepNames[step_]) + ": " + F.Text);
    }
  }

  // The state a done step leaves and the next step.
  void Advance() {
    switch (step_) {
      case kCreateIndex:
        index_on_s_ = !index_on_s_;
        break;
      case kDropTable:
        state_ = kNoTable;
        break;
      case kCreateTable:
        state_ = kEmpty;
        break;
      case kFill:
        generation_ = 1 - generation_;
        state_ = WholeGeneration(generation_);
        break;
      default:
        break;
    }
    step_ = static_cast<Step>((step_ + 1) % kSteps);
  }

  Connection& c_;
  Tally& t_;
  Clock::time_point start_;
  Rng rng_;
  std::string timeline_;  // the steps done, each with its time since the start
  Step step_ = kDropIndex;
  int generation_ = 0;
  TableState state_ = kGeneration0;
  bool index_on_s_ = true;
  bool refused_before_ = false;
};

// ---- Processes -------------------------------------------------------------------------------

struct Options {
  int seconds = 600;
  int workers = 3;
  std::string dir;
  bool keep = false;
};

// Runs Body with this process's own engine in a forked child and ends the child; its pid.
template <class F>
pid_t Fork(F&& Body) {
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    TORVEngine engine;
    engine.Startup();
    {
      TORVScopedExpressionEngine expressions;
      code = Body();
    }
    engine.Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "process %d: %s\n", static_cast<int>(::getpid()), e.what());
    code = 98;
  } catch (...) {
    code = 98;
  }
  std::fflush(stderr);
  ::_exit(code);
}

std::string Describe(int Status) {
  if (WIFEXITED(Status)) return "exit status " + std::to_string(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) return "signal " + std::to_string(WTERMSIG(Status));
  return "status " + std::to_string(Status);
}

// The table A with generation 0 and its index on S, made in a child of its own so that this
// process starts no engine before the others are forked.
bool MakeFile(const std::string& Path) {
  const pid_t pid = Fork([&] {
    {
      TORVDatabase maker(nullptr);
      maker.SetDatabaseName("StressMaker");
      maker.SetDatabaseFileName(Path);
      maker.CreateDatabase();
    }
    Connection c(Path);
    c.Exec(kCreateTableSql);
    c.Exec("START TRANSACTION");
    const int32_t rows = c.Exec(FillOf(0));
    c.Exec("COMMIT");
    c.Exec("CREATE INDEX IS ON A (S)");
    if (c.Answer(WholeTable()) != WholeTable().AnswerOf(RowsOf(kGeneration0))) return 2;
    return rows == kGenerationRows[0] ? 0 : 1;
  });
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::cerr << "making the file failed (" << Describe(status) << ")\n";
  return false;
}

// What the final reads found.
struct FinalState {
  std::string expected;  // the state the structure changer reported
  std::string aggregate;
  std::string expected_aggregate;
  int64_t missing = 0, extra = 0;
  std::string error;
  bool Lost() const { return !error.empty() || missing > 0 || extra > 0 || aggregate != expected_aggregate; }
};

// The rows of a row set that Rows lack (first) and the rows Rows hold beyond it (second).
std::pair<int64_t, int64_t> DifferencesFrom(std::vector<Row> Rows, TableState State) {
  const std::vector<Row>& want = RowsOf(State);
  std::sort(Rows.begin(), Rows.end());
  std::vector<Row> missing, extra;
  std::set_difference(want.begin(), want.end(), Rows.begin(), Rows.end(), std::back_inserter(missing));
  std::set_difference(Rows.begin(), Rows.end(), want.begin(), want.end(), std::back_inserter(extra));
  return {static_cast<int64_t>(missing.size()), static_cast<int64_t>(extra.size())};
}

// A fresh connection's rows of A against the state the structure changer left (without its
// word, against the generation nearest to what the table holds).
FinalState ReadFinalState(const std::string& Path, std::optional<TableState> State) {
  FinalState f;
  f.expected = State ? kStateNames[*State] : "?";
  try {
    Connection c(Path);
    const Read sums = {"SELECT COUNT(*), SUM(W), SUM(K), SUM(G) FROM A", [](const Row&) { return true; }, 0};
    f.aggregate = c.Answer(sums);
    const std::vector<Row> rows = c.AllRows();
    if (State == kNoTable) {
      f.error = "the table exists, where the structure changer left none";
      return f;
    }
    TableState expected = State.value_or(kGeneration0);
    if (!State) {
      const auto [m0, e0] = DifferencesFrom(rows, kGeneration0);
      const auto [m1, e1] = DifferencesFrom(rows, kGeneration1);
      if (m1 + e1 < m0 + e0) expected = kGeneration1;
      f.expected = kStateNames[expected];
    }
    std::tie(f.missing, f.extra) = DifferencesFrom(rows, expected);
    int64_t count = 0, sum_w = 0, sum_k = 0, sum_g = 0;
    for (const Row& r : RowsOf(expected)) {
      ++count;
      sum_w += r.W;
      sum_k += r.K;
      sum_g += r.G;
    }
    f.expected_aggregate = count == 0 ? "0|null|null|null"
                                      : std::to_string(count) + "|" + std::to_string(sum_w) + "|" +
                                            std::to_string(sum_k) + "|" + std::to_string(sum_g);
  } catch (const std::exception& e) {
    f.error = FailureOf(e).Text;
    if (State == kNoTable && Says(f.error, {"not found", "not exist"})) f.error.clear();
  }
  return f;
}

// The file check on the file with no other connection open.
DatabaseCheckReport CheckFile(const std::string& Path, std::string& Error) {
  try {
    TORVDatabase db(nullptr);
    db.SetDatabaseName("StressCheck");
    db.SetDatabaseFileName(Path);
    db.SetSilentMode(true);
    db.SetExclusive(true);
    db.Open();
    const auto* local = dynamic_cast<const TORVLocalSession*>(db.Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    if (!data || !data->GetDiskPageManager() || !data->GetDiskPageManager()->Exclusive() || data->FReadOnly) {
      Error = "the file could not be opened alone for the check";
      return {};
    }
    return CheckDatabase(*data);
  } catch (const std::exception& e) {
    Error = FailureOf(e).Text;
    return {};
  }
}

std::string Joined(const std::vector<std::pair<std::string, int64_t>>& Counts) {
  if (Counts.empty()) return "none";
  std::string text;
  for (const auto& [name, count] : Counts) text += (text.empty() ? "" : ", ") + name + ": " + std::to_string(count);
  return text;
}

int64_t Sum(const std::vector<std::pair<std::string, int64_t>>& Counts) {
  int64_t n = 0;
  for (const auto& c : Counts) n += c.second;
  return n;
}

void PrintSamples(const Tally& T, const std::string& Kind) {
  for (const std::string& s : T.Samples(Kind)) std::cout << "    " << s << "\n";
}

bool ParseOptions(int argc, char** argv, Options& O) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      O.seconds = std::atoi(argv[++i]);
    } else if (arg == "--workers" && has_value) {
      O.workers = std::atoi(argv[++i]);
    } else if (arg == "--dir" && has_value) {
      O.dir = argv[++i];
    } else if (arg == "--keep") {
      O.keep = true;
    } else {
      return false;
    }
  }
  return O.seconds > 0 && O.workers > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: " << argv[0] << " [--seconds S] [--workers N] [--dir D] [--keep]\n";
    return 2;
  }
  bool made_dir = false;
  if (options.dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvstressXXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::cerr << "cannot make a folder in " << std::filesystem::temp_directory_path() << "\n";
      return 2;
    }
    options.dir = tmpl;
    made_dir = true;
  } else {
    std::filesystem::create_directories(options.dir);
  }
  const std::string path = (std::filesystem::path(options.dir) / kFileName).string();
  std::filesystem::remove(path);
  const auto report_of = [&](int I) {
    return (std::filesystem::path(options.dir) / ("report." + std::to_string(I))).string();
  };

  std::cout << "file " << path << ": table A of generation 0 (" << kGenerationRows[0] << " rows), index IS on S\n";
  if (!MakeFile(path)) return 1;

  // Process 0 changes the structure, processes 1..N are the workers.
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(options.seconds);
  const Clock::time_point latest = deadline + kGrace;
  std::cout << options.workers << " workers and a structure changer for " << options.seconds << " s\n";
  std::map<pid_t, int> children;
  const uint64_t seed = std::random_device{}();
  for (int i = 0; i <= options.workers; ++i) {
    const pid_t pid = Fork([&, i] {
      Tally tally(start);
      {
        Connection c(path);
        if (i == 0) {
          StructureChanger(c, tally, start, seed + static_cast<uint64_t>(i)).Run(deadline, latest - kGrace / 3);
        } else {
          Worker(c, tally, seed + static_cast<uint64_t>(i)).Run(start, deadline);
        }
      }
      tally.Write(report_of(i));
      return 0;
    });
    if (pid < 0) {
      std::cerr << "fork failed\n";
      return 2;
    }
    children[pid] = i;
  }

  // Waits for the processes by the clock; what is still running at the latest is hung.
  Tally tally;
  std::vector<std::string> process_faults;
  Clock::time_point next_note = start + std::chrono::seconds(30);
  while (!children.empty() && Clock::now() < latest) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0 && children.count(pid)) {
      const int i = children[pid];
      children.erase(pid);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        process_faults.push_back("process " + std::to_string(i) + " ended with " + Describe(status));
      continue;
    }
    if (Clock::now() >= next_note && Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
      std::cout << "  " << left << " s left\n" << std::flush;
      next_note += std::chrono::seconds(30);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const auto& [pid, i] : children) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    process_faults.push_back("process " + std::to_string(i) + " still ran " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kGrace).count()) +
                             " s after the deadline and was killed");
  }
  for (int i = 0; i <= options.workers; ++i)
    if (!tally.Merge(report_of(i))) process_faults.push_back("process " + std::to_string(i) + " left no report");

  std::optional<TableState> changer_state;
  if (const auto state = tally.Value(kChangerState)) changer_state = static_cast<TableState>(std::atoi(state->c_str()));

  // Now this process's own engine: the final reads, then the file check.
  FinalState final_state;
  DatabaseCheckReport check;
  std::string check_error;
  {
    TORVEngine engine;
    engine.Startup();
    {
      TORVScopedExpressionEngine expressions;
      final_state = ReadFinalState(path, changer_state);
      check = CheckFile(path, check_error);
    }
    engine.Shutdown();
  }
  const bool check_passed = check_error.empty() && check.Ok();

  // The summary.
  const auto structure_done = tally.WithPrefix(kStructureDone);
  const auto structure_refused = tally.WithPrefix(kStructureRefused);
  const int64_t wrong = tally.Count(kWrongAnswers);
  const int64_t found_done = tally.Count(kStepsFoundDone);
  std::cout << "\n== structure changes beside reads and writes ==\n";
  std::cout << "duration                 " << Seconds(Clock::now() - start) << " s (deadline after " << options.seconds
            << " s)\n";
  std::cout << "processes                " << options.workers << " workers, 1 structure changer";
  std::cout << (process_faults.empty() ? "; all ended by themselves\n" : "\n");
  for (const std::string& p : process_faults) std::cout << "    FAULT: " << p << "\n";
  std::cout << "answers                  " << tally.Count(kAnswers)
            << " reads answered (that only one state gives: " << Joined(tally.WithPrefix(kAnswersOnlyOf))
            << "); refused (by code): " << Joined(tally.WithPrefix(kReadErrors)) << "\n";
  std::cout << "writes                   " << tally.Count(kWrites) << " transactions committed (of which "
            << tally.Count(kWritesOfNoRow) << " found no row to move)\n";
  std::cout << "rolled back on purpose   " << tally.Count(kRolledBackOnPurpose) << "\n";
  std::cout << "refused transactions     " << Sum(tally.WithPrefix(kRefused))
            << " (by code): " << Joined(tally.WithPrefix(kRefused)) << "\n";
  std::cout << "structure changes done   " << Sum(structure_done) << ": " << Joined(structure_done) << "\n";
  std::cout << "structure changes refused " << Sum(structure_refused)
            << " (by kind and code): " << Joined(structure_refused) << "\n";
  if (found_done > 0) {
    std::cout << "structure changes found made already " << found_done << "\n";
    PrintSamples(tally, kStepsFoundDone);
  }
  std::cout << "wrong answers            " << wrong << "\n";
  PrintSamples(tally, kWrongAnswers);
  // When the answers went wrong, beside what the structure changer did.
  if (wrong > 0)
    std::cout << "    structure changes (s since the start): " << tally.Value(kTimeline).value_or("?") << "\n";
  std::cout << "UPDATE count mismatches  " << tally.Count(kUpdateMismatches)
            << " (counts that differ from each other or from the range's count; not faults by themselves)\n";
  PrintSamples(tally, kUpdateMismatches);
  std::cout << "other errors             " << tally.Count(kUnexpected)
            << " (ROLLBACK failed: " << tally.Count(kRollbackFailed) << ")\n";
  PrintSamples(tally, kUnexpected);
  std::cout << "lost changes             ";
  if (!final_state.error.empty()) {
    std::cout << "the final read failed: " << final_state.error << "\n";
  } else {
    std::cout << final_state.missing + final_state.extra << " differing rows (" << final_state.missing << " missing, "
              << final_state.extra << " extra) against " << final_state.expected
              << (changer_state ? "" : " (nearest; the changer reported no state)") << "; COUNT|SUM(W)|SUM(K)|SUM(G) ["
              << final_state.aggregate << "], expected [" << final_state.expected_aggregate << "]\n";
  }
  std::cout << "file check               ";
  if (!check_error.empty()) {
    std::cout << "could not run: " << check_error << "\n";
  } else {
    std::cout << (check.Ok() ? "passed" : "FAILED") << "\n";
    std::istringstream text(check.Text());
    for (std::string line; std::getline(text, line);) std::cout << "    " << line << "\n";
  }
  const bool faults = wrong > 0 || final_state.Lost() || !check_passed || found_done > 0 || !process_faults.empty();
  std::cout << (faults ? "FAULTS FOUND" : "no fault found") << "\n";

  if (options.keep) {
    std::cout << "the file stays: " << path << "\n";
  } else {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    for (int i = 0; i <= options.workers; ++i) std::filesystem::remove(report_of(i), ec);
    if (made_dir) std::filesystem::remove_all(options.dir, ec);
  }
  return faults ? 1 : 0;
}
