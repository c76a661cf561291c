// A random differential of autoincrement values over the three stores at once (a database file
// opened multi-user, one opened single-user, and MEMORY) and SQLite's AUTOINCREMENT. Each round
// makes a table T (ID, an autoincrement of 32 or 64 bits, K, and U under a unique index; ID
// under one too in some rounds) and runs the same random steps on every store over one
// connection: rows posted through a table component open on T and rows inserted by SQL (one
// row, a VALUES list, an INSERT ... SELECT), in and out of transactions; IDs left to the counter
// or given explicitly above and below it; posts and inserts refused by a unique index; a
// component's Cancel; COMMIT, ROLLBACK and deletes. After each step every store is asked for
// the step's outcome, the rows, LASTAUTOINC(T, ID) and the component's LastAutoincValue, and
// then, mostly, for the value the next row takes (a row inserted through SQL or the component
// that stays, or one a transaction of its own takes back; otherwise the next step follows at
// once, as a transaction's first change), and the stores must answer alike, but
// that a multi-user connection that holds no last value of its own is refused with 30012 where
// the others answer the table's counter. LASTAUTOINC and LastAutoincValue are one session's
// value and must agree, and after a row whose value the counter gave went in, both are that
// value.
//
// SQLite runs every step over the same rows, and its rows must be the stores' after each step:
// its AUTOINCREMENT gives the next row the value after the greatest ever given or stored, as the
// counter does (a row refused and a transaction rolled back give their values back; a value
// below the counter moves nothing), so the IDs are compared there. Where the dialect's rule is
// another, SQLite is asked in the dialect's terms: the rows of a VALUES list go in one by one,
// those before a refused row staying (SQLite takes the statement back), and so do an INSERT ...
// SELECT's within a transaction. LASTAUTOINC is not compared with SQLite's last_insert_rowid(),
// which names a row a ROLLBACK took back and a row given a value below the counter. IDs stay far
// from the types' ends, where the counter refuses a value SQLite's 64-bit row ids still give.
//
// Seeded: QUIRVEL_SQL_FUZZ_SEED picks the seed, QUIRVEL_SQL_FUZZ_ROUNDS the number of tables (a
// few seconds by default), QUIRVEL_SQL_FUZZ_FAILURES how many differences end a run (0: none).
// The run's steps and every store's answers are left in test-output/sql/autoinc_differential/
// seed_<seed>.txt; a failure names the seed, the round and the steps of the round so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::autoinc_differential_test {
namespace {

using testing::Store;
using testing::EnvNumber;

class Draw {
 public:
  explicit Draw(uint64_t Seed) : rng_(Seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }

 private:
  std::mt19937_64 rng_;
};

// A row the step inserts: ID given (or left to the counter), K and U.
struct NewRow {
  std::optional<int64_t> Id;
  int64_t K = 0, U = 0;
  std::string Values(bool WithId) const {
    return "(" + (WithId ? (Id ? std::to_string(*Id) : std::string("NULL")) + ", " : std::string()) +
           std::to_string(K) + ", " + std::to_string(U) + ")";
  }
};

// One step, as every store runs it.
struct Step {
  enum class Kind { Post, PostCancelled, Insert, InsertSelect, Delete, Start, Commit, Rollback } What;
  std::vector<NewRow> Rows;  // Post, PostCancelled (one), Insert (one or more)
  std::string Sql;           // Insert, InsertSelect, Delete, and the transaction statements

  std::string Text() const {
    switch (What) {
      case Kind::Post:
      case Kind::PostCancelled: {
        const NewRow& r = Rows[0];
        return std::string(What == Kind::Post ? "component posts" : "component appends, then cancels") +
               (r.Id ? " ID=" + std::to_string(*r.Id) : std::string()) + " K=" + std::to_string(r.K) +
               " U=" + std::to_string(r.U);
      }
      default: return Sql;
    }
  }
};

// What a store answered after a step: the step's outcome, the rows, LASTAUTOINC(T, ID) and the
// component's LastAutoincValue("ID") (a number, or "refused N").
struct Answers {
  std::string Outcome, Rows, Last, ComponentLast;
  std::string Text() const {
    return Outcome + " | rows " + Rows + " | LASTAUTOINC " + Last + " | LastAutoincValue " + ComponentLast;
  }
};

// One of the three stores: its database name, the component open on T.
struct Side {
  Store Kind;
  std::string Name;
  std::unique_ptr<TORVDatabase> Database;  // nil for MEMORY
  std::unique_ptr<TORVTable> Table;
};

// The native error of a refusal ("refused 30320"), or its text where it has none.
std::string Refusal(const std::exception& e) {
  if (const auto* orv = dynamic_cast<const EORVException*>(&e)) return "refused " + std::to_string(orv->NativeError());
  if (const auto* engine = dynamic_cast<const EORVEngineError*>(&e))
    return "refused engine error " + std::to_string(engine->ErrorCode());
  return std::string("refused: ") + e.what();
}

std::string RowsLine(const testing::Rows& Rows) {
  std::string s;
  for (const auto& r : Rows) {
    s += s.empty() ? "" : " ";
    for (size_t i = 0; i < r.size(); ++i) s += (i ? ":" : "") + testing::CellText(r[i]);
  }
  return s.empty() ? "(none)" : s;
}

class AutoincDifferential : public testing::DifferentialStoreTest {
 protected:
  void SetUp() override {
    testing::DifferentialStoreTest::SetUp();
    seed = EnvNumber("QUIRVEL_SQL_FUZZ_SEED", 20261217);
    rounds = EnvNumber("QUIRVEL_SQL_FUZZ_ROUNDS", 4);
    limit = EnvNumber("QUIRVEL_SQL_FUZZ_FAILURES", 3);
    const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/autoinc_differential";
    std::filesystem::create_directories(folder);
    log.open(folder + "/seed_" + std::to_string(seed) + ".txt");
    for (Store s : testing::kAllStores) {
      Side side{s, "MEMORY", nullptr, nullptr};
      if (s != Store::Memory) {
        side.Name = s == Store::MultiUserFile ? "multi" : "single";
        const std::string file = dir.File(side.Name + ".odb");
        CreateFile(file);
        side.Database = NewDatabase(side.Name, file);
        side.Database->SetMultiUser(s == Store::MultiUserFile);
        side.Database->Open();
      }
      sides.push_back(std::move(side));
    }
    // LASTAUTOINC is read over a table of one row, so that it answers while T has none.
    for (Side& s : sides) {
      On(s, "CREATE TABLE ONE (X INTEGER)");
      On(s, "INSERT INTO ONE VALUES (1)");
    }
  }
  void TearDown() override {
    for (Side& s : sides) s.Table.reset();
    for (Side& s : sides) s.Database.reset();
    testing::DifferentialStoreTest::TearDown();
  }

  testing::Rows On(Side& S, const std::string& Sql) {
    name = S.Name;
    return Ours(Sql);
  }

  // ---- SQLite ----

  // "" when SQLite ran the statement, else its message.
  std::string SqliteRun(const std::string& Sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, &error);
    const std::string message = rc == SQLITE_OK ? std::string() : std::string(error ? error : "refused");
    sqlite3_free(error);
    return message;
  }
  // The rows one by one, those before a refused one staying: "" when all went in.
  std::string SqliteRowByRow(const std::vector<std::string>& Inserts) {
    for (const std::string& sql : Inserts)
      if (std::string refused = SqliteRun(sql); !refused.empty()) return refused;
    return {};
  }
  // The step in SQLite, in the dialect's terms: "" when it went through, else SQLite's refusal.
  std::string SqliteStep(const Step& S) {
    switch (S.What) {
      case Step::Kind::PostCancelled: return {};
      case Step::Kind::Post: return SqliteRun("INSERT INTO T (ID, K, U) VALUES " + S.Rows[0].Values(true));
      case Step::Kind::Insert: {
        std::vector<std::string> inserts;
        for (const NewRow& r : S.Rows) inserts.push_back("INSERT INTO T (ID, K, U) VALUES " + r.Values(true));
        return SqliteRowByRow(inserts);
      }
      case Step::Kind::InsertSelect: {
        if (!in_transaction) return SqliteRun(S.Sql);
        // Within a transaction the rows go in one by one, in the query's order.
        std::vector<std::string> inserts;
        const std::string query = S.Sql.substr(S.Sql.find("SELECT"));
        for (const auto& r : Sqlite(query))
          inserts.push_back("INSERT INTO T (K, U) VALUES (" + testing::CellText(r[0]) + ", " + testing::CellText(r[1]) +
                            ")");
        return SqliteRowByRow(inserts);
      }
      case Step::Kind::Start: return SqliteRun("BEGIN");
      default: return SqliteRun(S.Sql);
    }
  }

  // ---- the stores ----

  void OpenComponent(Side& S) {
    S.Table = std::make_unique<TORVTable>();
    S.Table->SetDatabaseName(S.Name);
    S.Table->SetTableName("T");
    S.Table->Open();
  }

  static void Fill(TORVTable& T, const NewRow& R) {
    T.Append();
    if (R.Id) T.FieldByName("ID")->AssignValue(platform::data::Variant(static_cast<long long>(*R.Id)));
    T.FieldByName("K")->AssignValue(platform::data::Variant(static_cast<long long>(R.K)));
    T.FieldByName("U")->AssignValue(platform::data::Variant(static_cast<long long>(R.U)));
  }

  // The step on one store: "ok", or its refusal.
  std::string Run(Side& S, const Step& Todo) {
    try {
      switch (Todo.What) {
        case Step::Kind::Post:
          Fill(*S.Table, Todo.Rows[0]);
          try {
            S.Table->Post();
          } catch (...) {
            S.Table->Cancel();
            throw;
          }
          break;
        case Step::Kind::PostCancelled:
          Fill(*S.Table, Todo.Rows[0]);
          S.Table->Cancel();
          break;
        default: On(S, Todo.Sql);
      }
    } catch (const std::exception& e) {
      return Refusal(e);
    }
    return "ok";
  }

  std::string LastAutoinc(Side& S) {
    try {
      const testing::Rows rows = On(S, "SELECT LASTAUTOINC(T, ID) FROM ONE");
      return rows.size() == 1 ? testing::CellText(rows[0][0]) : "no row";
    } catch (const std::exception& e) {
      return Refusal(e);
    }
  }
  static std::string ComponentLast(Side& S) {
    try {
      return std::to_string(S.Table->LastAutoincValue("ID"));
    } catch (const std::exception& e) {
      return Refusal(e);
    }
  }
  Answers Ask(Side& S, const std::string& Outcome) {
    Answers a;
    a.Outcome = Outcome;
    a.Rows = RowsLine(On(S, "SELECT ID, K, U FROM T ORDER BY ID"));
    a.Last = LastAutoinc(S);
    a.ComponentLast = ComponentLast(S);
    return a;
  }

  // ---- drawing ----

  // Rows are told apart by K: a row a step gives takes next_k (below kSelected), a row the n-th
  // INSERT ... SELECT of the round copies kSelected * n + ID + 100 (and the negative of that as
  // its U, unless it keeps the U it copies). A new row's U is 1000 + K.
  static constexpr int64_t kSelected = 10000;
  static int64_t FreshU(int64_t K) { return 1000 + K; }
  // A row: K new; U new, or (Refusable) now and then one a row holds; ID left to the counter, or
  // given above or below it.
  NewRow DrawRow(Draw& D, bool Refusable) {
    NewRow r;
    r.K = next_k++;
    r.U = FreshU(r.K);
    if (Refusable && !used_u.empty() && D.Chance(20))
      r.U = *std::next(used_u.begin(), D.Pick(static_cast<int>(used_u.size())));
    // A transaction's first change is where MEMORY keeps what a ROLLBACK puts back: its rows
    // are given IDs more often.
    if (D.Chance(first_change ? 60 : 30)) r.Id = DrawId(D);
    return r;
  }
  // A value for ID; where ID is not unique, none a row holds or the step gave already (SQLite's
  // IDs are unique).
  int64_t DrawId(Draw& D) {
    int64_t id = DrawIdValue(D);
    if (!id_unique && ids.count(id)) id = std::max<int64_t>(highest_id, *ids.rbegin()) + 1;
    if (!id_unique) {
      ids.insert(id);
      highest_id = std::max(highest_id, id);
    }
    return id;
  }
  int64_t DrawIdValue(Draw& D) {
    const int64_t top = std::max<int64_t>(highest_id, ids.empty() ? 0 : *ids.rbegin());
    switch (D.Pick(6)) {
      case 0:
      case 1: return top + 1 + D.Pick(3);
      case 2: return top + 10 + D.Pick(20);
      case 3: return -D.Pick(6);  // below every value the counter gives
      default: {
        // Below the counter: a value no row holds (a gap), or where ID is unique, any row's.
        if (id_unique && !ids.empty() && D.Chance(50))
          return *std::next(ids.begin(), D.Pick(static_cast<int>(ids.size())));
        for (int tries = 0; tries < 10 && top > 1; ++tries) {
          const int64_t v = 1 + D.Pick(static_cast<int>(std::min<int64_t>(top, 1000)));
          if (!ids.count(v)) return v;
        }
        return -1;
      }
    }
  }
  Step DrawStep(Draw& D) {
    Step s;
    const int pick = D.Pick(100);
    if (pick < 30) {
      s.What = D.Chance(85) ? Step::Kind::Post : Step::Kind::PostCancelled;
      s.Rows.push_back(DrawRow(D, true));
      return s;
    }
    if (pick < 60) {
      s.What = Step::Kind::Insert;
      const int count = D.Chance(60) ? 1 : 2 + D.Pick(2);
      for (int i = 0; i < count; ++i) s.Rows.push_back(DrawRow(D, true));
      // Where ID is not unique a given value comes before the counter's, which may reach it
      // within the statement (SQLite's IDs are unique).
      if (!id_unique)
        std::stable_partition(s.Rows.begin(), s.Rows.end(), [](const NewRow& r) { return r.Id.has_value(); });
      bool with_id = false;
      for (const NewRow& r : s.Rows) with_id = with_id || r.Id;
      s.Sql = std::string("INSERT INTO T ") + (with_id ? "(ID, K, U)" : "(K, U)") + " VALUES ";
      for (size_t i = 0; i < s.Rows.size(); ++i) s.Sql += (i ? ", " : "") + s.Rows[i].Values(with_id);
      return s;
    }
    if (pick < 68 && !ids.empty()) {
      // Rows of T again, with new Ks and Us, or (refused) with the Us they hold.
      s.What = Step::Kind::InsertSelect;
      const int64_t from = *std::next(ids.begin(), D.Pick(static_cast<int>(ids.size())));
      // In some, one row keeps its U and is refused: the rows before it in the order go in first.
      const std::string k = std::to_string(kSelected * ++selects) + " + ID + 100";
      const std::string u =
          D.Chance(30)
              ? "CASE WHEN ID = " + std::to_string(*std::next(ids.begin(), D.Pick(static_cast<int>(ids.size())))) +
                    " THEN U ELSE -(" + k + ") END"
              : "-(" + k + ")";
      s.Sql = "INSERT INTO T (K, U) SELECT " + k + ", " + u + " FROM T WHERE ID BETWEEN " + std::to_string(from) +
              " AND " + std::to_string(from + 1 + D.Pick(4)) + " ORDER BY ID";
      return s;
    }
    if (pick < 75 && !ids.empty()) {
      s.What = Step::Kind::Delete;
      const int64_t id = D.Chance(50) ? *ids.rbegin() : *std::next(ids.begin(), D.Pick(static_cast<int>(ids.size())));
      s.Sql = "DELETE FROM T WHERE ID = " + std::to_string(id);
      return s;
    }
    if (!in_transaction) {
      s.What = Step::Kind::Start;
      s.Sql = "START TRANSACTION";
    } else {
      s.What = D.Chance(50) ? Step::Kind::Commit : Step::Kind::Rollback;
      s.Sql = s.What == Step::Kind::Commit ? "COMMIT" : "ROLLBACK";
    }
    return s;
  }

  // ---- comparing ----

  // What a store's answer on LASTAUTOINC may be beside the others': a multi-user connection
  // without a last value of its own is refused (30012) where the others read the counter.
  static bool SameLast(const Side& A, const std::string& a, const Side& B, const std::string& b) {
    if (a == b) return true;
    return (A.Kind == Store::MultiUserFile && a == "refused 30012") ||
           (B.Kind == Store::MultiUserFile && b == "refused 30012");
  }

  void Differs(const std::string& What) {
    ++failures;
    const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(round);
    log << "  DIFFERS: " << What << "\n" << std::flush;
    ADD_FAILURE() << where << ": " << What << "\nthe round's steps:\n" << steps;
  }

  // The answers of the three stores (in the order of sides) against each other and SQLite's rows.
  void CompareAnswers(const std::vector<Answers>& A, const std::string& SqliteRows, const std::string& SqliteOutcome) {
    bool alike = true;
    for (size_t i = 1; i < A.size(); ++i)
      alike = alike && A[i].Outcome == A[0].Outcome && A[i].Rows == A[0].Rows &&
              SameLast(sides[i], A[i].Last, sides[0], A[0].Last) &&
              SameLast(sides[i], A[i].ComponentLast, sides[0], A[0].ComponentLast);
    // Memory and the single-user file read the counter where neither holds a last value.
    if (A[1].Last != A[2].Last || A[1].ComponentLast != A[2].ComponentLast) alike = false;
    if (alike && A[1].Text() == A[0].Text()) {
      log << "    all stores: " << A[0].Text() << "\n";
    } else {
      for (size_t i = 0; i < A.size(); ++i)
        log << "    " << testing::StoreName(sides[i].Kind) << ": " << A[i].Text() << "\n";
    }
    if (!alike) {
      std::string what = "the stores answer differently:";
      for (size_t i = 0; i < A.size(); ++i) what += "\n  " + testing::StoreName(sides[i].Kind) + ": " + A[i].Text();
      Differs(what);
    }
    for (size_t i = 0; i < A.size(); ++i)
      if (A[i].Last != A[i].ComponentLast)
        Differs(testing::StoreName(sides[i].Kind) + ": LASTAUTOINC " + A[i].Last + " but LastAutoincValue " +
                A[i].ComponentLast);
    const bool refused = A[0].Outcome != "ok", sqlite_refused = !SqliteOutcome.empty();
    if (SqliteRows != A[0].Rows || refused != sqlite_refused) {
      log << "    sqlite: " << (sqlite_refused ? "refused (" + SqliteOutcome + ")" : std::string("ok")) << " | rows "
          << SqliteRows << "\n";
      Differs("SQLite " + (sqlite_refused ? "refused (" + SqliteOutcome + ")" : std::string("ran it")) + " and holds " +
              SqliteRows + "; the stores: " + A[0].Text());
    }
  }

  std::string SqliteRows() { return RowsLine(Sqlite("SELECT ID, K, U FROM T ORDER BY ID")); }

  // Takes the rows SQLite holds now as what the next steps draw from (where the stores hold
  // others the round has failed already).
  void Learn() {
    ids.clear();
    used_u.clear();
    for (const auto& r : Sqlite("SELECT ID, U FROM T")) {
      ids.insert(std::get<int64_t>(r[0]));
      used_u.insert(std::get<int64_t>(r[1]));
    }
    if (!ids.empty()) highest_id = std::max(highest_id, *ids.rbegin());
  }

  // The value the next row takes, on every store: a row through SQL or the component that stays,
  // or (outside a transaction) one a transaction of its own takes back, after which LASTAUTOINC
  // must be as before.
  void AskNextRow(Draw& D, const std::vector<Answers>& Before) {
    const bool taken_back = !in_transaction && D.Chance(35);
    const bool by_component = !taken_back && D.Chance(50);
    NewRow row;
    row.K = next_k++;
    row.U = FreshU(row.K);
    const std::string insert = "INSERT INTO T (K, U) VALUES " + row.Values(false);
    std::string text =
        taken_back     ? "next row, taken back: START TRANSACTION; " + insert + "; ROLLBACK"
        : by_component ? "next row, kept: component posts K=" + std::to_string(row.K) + " U=" + std::to_string(row.U)
                       : "next row, kept: " + insert;
    steps += "  " + text + "\n";
    log << "  " << text << "\n";
    std::vector<std::string> answers;
    for (size_t i = 0; i < sides.size(); ++i) {
      Side& s = sides[i];
      std::string answer;
      try {
        if (taken_back) On(s, "START TRANSACTION");
        if (by_component) {
          Fill(*s.Table, row);
          s.Table->Post();
        } else {
          On(s, insert);
        }
        const testing::Rows id = On(s, "SELECT ID FROM T WHERE K = " + std::to_string(row.K));
        answer = id.size() == 1 ? testing::CellText(id[0][0]) : "rows " + RowsLine(id);
        const std::string last = LastAutoinc(s), component = ComponentLast(s);
        if (last != answer || component != answer)
          Differs(testing::StoreName(s.Kind) + ": the next row took " + answer + ", but LASTAUTOINC is " + last +
                  " and LastAutoincValue " + component);
        if (taken_back) {
          On(s, "ROLLBACK");
          const std::string after = LastAutoinc(s);
          if (after != Before[i].Last)
            Differs(testing::StoreName(s.Kind) + ": after the ROLLBACK of the next row LASTAUTOINC is " + after +
                    ", before it " + Before[i].Last);
        }
      } catch (const std::exception& e) {
        answer = Refusal(e);
        if (by_component) s.Table->Cancel();
      }
      answers.push_back(answer);
    }
    // SQLite: the same row.
    std::string sqlite_answer;
    if (taken_back) SqliteRun("BEGIN");
    if (std::string refused = SqliteRun(insert); !refused.empty()) {
      sqlite_answer = "refused (" + refused + ")";
    } else {
      const testing::Rows id = Sqlite("SELECT ID FROM T WHERE K = " + std::to_string(row.K));
      sqlite_answer = id.size() == 1 ? testing::CellText(id[0][0]) : "rows " + RowsLine(id);
    }
    if (taken_back) SqliteRun("ROLLBACK");
    const bool alike = answers[1] == answers[0] && answers[2] == answers[0];
    log << "    "
        << (alike ? "all stores: " + answers[0]
                  : "MultiUserFile " + answers[0] + ", SingleUserFile " + answers[1] + ", Memory " + answers[2])
        << (sqlite_answer == answers[0] ? " (as SQLite)" : ", SQLite " + sqlite_answer) << "\n";
    if (!alike || sqlite_answer != answers[0])
      Differs("the next row took: MultiUserFile " + answers[0] + ", SingleUserFile " + answers[1] + ", Memory " +
              answers[2] + ", SQLite " + sqlite_answer);
    if (!taken_back) Learn();
  }

  void RunRound(Draw& D) {
    steps.clear();
    in_transaction = false;
    first_change = false;
    const bool large = D.Chance(30);
    id_unique = D.Chance(60);
    const std::string create =
        std::string("CREATE TABLE T (ID ") + (large ? "AUTOINCLARGEINT" : "AUTOINC") + ", K INTEGER, U INTEGER)";
    std::vector<std::string> ddl = {create, "CREATE UNIQUE INDEX T_U ON T (U)"};
    if (id_unique) ddl.push_back("CREATE UNIQUE INDEX T_ID ON T (ID)");
    log << "=== round " << round << "\n";
    for (const std::string& sql : ddl) {
      steps += sql + ";\n";
      log << sql << ";\n";
      for (Side& s : sides) ASSERT_NO_THROW(On(s, sql)) << sql;
    }
    ASSERT_EQ(SqliteRun("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, K INTEGER, U INTEGER UNIQUE)"), "");
    for (Side& s : sides) ASSERT_NO_THROW(OpenComponent(s));
    ids.clear();
    used_u.clear();
    highest_id = 0;
    next_k = 1;
    selects = 0;
    const int count = 12 + D.Pick(20);
    for (int n = 0; n < count && (limit == 0 || failures < limit); ++n) {
      const Step step = DrawStep(D);
      steps += step.Text() + "\n";
      log << step.Text() << "\n";
      std::vector<Answers> answers;
      for (Side& s : sides) {
        const std::string outcome = Run(s, step);
        answers.push_back(Ask(s, outcome));
      }
      const std::string sqlite_outcome = SqliteStep(step);
      if (step.What == Step::Kind::Start) in_transaction = true;
      first_change = step.What == Step::Kind::Start || (first_change && step.What == Step::Kind::PostCancelled);
      if (step.What == Step::Kind::Commit || step.What == Step::Kind::Rollback) in_transaction = false;
      CompareAnswers(answers, SqliteRows(), sqlite_outcome);
      Learn();
      // Now and then the next step follows at once (most often after START TRANSACTION, so
      // that the transaction's first change is a step's own).
      if (D.Chance(first_change ? 40 : 75)) {
        AskNextRow(D, answers);
        first_change = false;
      }
      ++asked;
    }
    const std::string end = in_transaction ? (D.Chance(50) ? "COMMIT" : "ROLLBACK") : "";
    for (Side& s : sides) {
      s.Table.reset();
      if (!end.empty()) On(s, end);
      On(s, "DROP TABLE T");
    }
    if (!end.empty()) SqliteRun(end);
    SqliteRun("DROP TABLE T");
    log << (end.empty() ? "" : end + "; ") << "DROP TABLE T\n\n" << std::flush;
  }

  uint64_t seed = 0, rounds = 0, limit = 0, failures = 0, round = 0, asked = 0;
  std::vector<Side> sides;
  std::ofstream log;
  std::string steps;
  bool in_transaction = false, id_unique = false;
  bool first_change = false;  // in a transaction that has changed nothing yet
  int64_t next_k = 1, selects = 0, highest_id = 0;
  std::set<int64_t> ids, used_u;
};

TEST_F(AutoincDifferential, StoresAgreeWithEachOtherAndSqlite) {
  Draw d(seed);
  log << "seed " << seed << ", " << rounds << " rounds; stores: MultiUserFile, SingleUserFile, Memory\n\n";
  for (round = 0; round < rounds && (limit == 0 || failures < limit); ++round) ASSERT_NO_FATAL_FAILURE(RunRound(d));
  log << asked << " steps asked, " << failures << " differences\n";
}

}  // namespace
}  // namespace orv::autoinc_differential_test
