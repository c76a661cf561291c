// A prepared statement that is not running holds none of its tables against a change of their
// structure: DROP, ALTER, RENAME, CREATE and DROP INDEX and TRUNCATE of a table its nested query
// (or its TOP over a qualified star) reads succeed between two of its runs, and so does the drop
// of the text column a join matched on, on MEMORY, on a file opened single-user and on one
// opened multi-user, from the statement's own session and from another. The run after the
// change answers as a statement prepared afresh at that moment would (the same error code and
// text when the table is gone), and once the table is back the statement runs right again.
// SQLite, running the same statements and changes, gives the rows and counts to expect.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orv {
namespace kept_statement_ddl_test {

enum class Store { Memory, SingleUser, MultiUser };

// One statement of the cases: its text (the same in both engines unless SQLite's words are
// given), whether it gives rows, and whether it asks for a live result (the table itself rather
// than a copy of its rows).
struct Statement {
  const char* Name;
  const char* Sql;
  bool Select;
  bool Live = false;
  const char* SqliteSql = nullptr;
  const char* Theirs() const { return SqliteSql ? SqliteSql : Sql; }
};

// Statements whose nested query reads table T1.
const Statement kUpdateIn{"UpdateIn", "UPDATE T0 SET S = :P1 WHERE K IN (SELECT B.K FROM T1 B WHERE B.I = :P2)",
                          false};
const Statement kSelectIn{"SelectIn", "SELECT K, S FROM T0 WHERE K IN (SELECT B.K FROM T1 B WHERE B.I <= :P2)",
                          true};
const Statement kSelectInAboveOuterJoin{
    "SelectInAboveOuterJoin",
    "SELECT A.K, C.V FROM T0 A LEFT OUTER JOIN T2 C ON A.K = C.K WHERE C.V IN (SELECT B.I FROM T1 B WHERE B.K >= :P2)",
    true};
const Statement kNested[] = {
    kUpdateIn,
    {"DeleteIn", "DELETE FROM T0 WHERE K IN (SELECT B.K FROM T1 B WHERE B.I = :P2)", false},
    {"UpdateExists", "UPDATE T0 SET S = :P1 WHERE EXISTS (SELECT B.K FROM T1 B WHERE B.K = T0.K AND B.I = :P2)",
     false},
    {"DeleteExists", "DELETE FROM T0 WHERE EXISTS (SELECT * FROM T1 B WHERE B.K = T0.K AND B.I = :P2)", false},
    {"UpdateLiterals", "UPDATE T0 SET S = 'lit' WHERE K IN (SELECT B.K FROM T1 B WHERE B.I = 2)", false},
    kSelectIn,
    kSelectInAboveOuterJoin,
};
// Statements that keep their plan between runs, of table T1 itself.
const Statement kSelectByKey{"SelectByKey", "SELECT K, I FROM T1 WHERE K = :P2", true};
const Statement kKeptQueries[] = {
    kSelectByKey,
    {"SelectComputed", "SELECT K, I * 10 FROM T1 WHERE I >= :P2", true},
    {"LiveSelect", "SELECT K, I FROM T1 WHERE K >= :P2", true, true},
};
// A statement that joins T0 with itself on its text column.
const Statement kJoinOnText{"JoinOnText", "SELECT A.K, B.K FROM T0 A JOIN T0 B ON A.S = B.S WHERE A.K >= :P2", true};
// TOP over the qualified star of T1: whole rows (K is unique in every T1 of the cases).
const Statement kTopOfStar{"TopOfStar", "SELECT TOP 2 A.* FROM T1 A WHERE A.I >= :P2 ORDER BY A.K", true, false,
                           "SELECT A.* FROM T1 A WHERE A.I >= :P2 ORDER BY A.K LIMIT 2"};
const Statement kKeptChanges[] = {
    {"UpdateByKey", "UPDATE T1 SET I = I + 1 WHERE K = :P2", false},
    {"DeleteByKey", "DELETE FROM T1 WHERE K = :P2", false},
    {"Insert", "INSERT INTO T1 (K, I) VALUES (:P2, :P2)", false},
};

// A change of table T1 between two runs, in our dialect and in SQLite's; Restore (both
// dialects, statements separated by ";") brings a table T1 back where the change took it away.
struct Change {
  const char* Name;
  const char* Sql;
  const char* SqliteSql;
  bool Breaks;  // the statement cannot run until Restore
  const char* Restore;
};

const Change kDrop{"Drop", "DROP TABLE T1", "DROP TABLE T1", true,
                   "CREATE TABLE T1 (K INTEGER, I INTEGER);INSERT INTO T1 VALUES (6, 1), (1, 2), (2, 3), (4, 2)"};
const Change kAlterAdd{"AlterAdd", "ALTER TABLE T1 ADD (X INTEGER)", "ALTER TABLE T1 ADD COLUMN X INTEGER", false,
                       nullptr};
const Change kDropIndex{"DropIndex", "DROP INDEX T1.T1_K", "DROP INDEX T1_K", false, nullptr};
const Change kOtherChanges[] = {
    {"AlterDropColumn", "ALTER TABLE T1 DROP (I)", "ALTER TABLE T1 DROP COLUMN I", true,
     "DROP TABLE T1;CREATE TABLE T1 (K INTEGER, I INTEGER);INSERT INTO T1 VALUES (3, 3), (5, 2)"},
    {"Rename", "RENAME TABLE T1 TO T1OLD", "ALTER TABLE T1 RENAME TO T1OLD", true,
     "DROP TABLE T1OLD;CREATE TABLE T1 (K INTEGER, I INTEGER);INSERT INTO T1 VALUES (2, 2), (3, 1)"},
    {"CreateIndex", "CREATE INDEX T1_I ON T1 (I)", "CREATE INDEX T1_I ON T1 (I)", false, nullptr},
    kDropIndex,
    {"Truncate", "TRUNCATE TABLE T1", "DELETE FROM T1", false, nullptr},
};

// Changes of T1's rows, which leave the statements runnable; from another session or process
// they must be read by the next run as they are read by a statement prepared afresh.
const Change kRowChanges[] = {
    {"InsertRows", "INSERT INTO T1 VALUES (6, 2), (3, 3)", "INSERT INTO T1 VALUES (6, 2), (3, 3)", false, nullptr},
    {"DeleteRows", "DELETE FROM T1 WHERE I = 1", "DELETE FROM T1 WHERE I = 1", false, nullptr},
    {"UpdateRows", "UPDATE T1 SET I = I - 1 WHERE K >= 4", "UPDATE T1 SET I = I - 1 WHERE K >= 4", false, nullptr},
};

// The column the join above matches on dropped.
const Change kDropJoinedText{"AlterDropJoinedText", "ALTER TABLE T0 DROP (S)", "ALTER TABLE T0 DROP COLUMN S", true,
                             "DROP TABLE T0;CREATE TABLE T0 (K INTEGER, S VARCHAR(10))"};

// Parameter values of one run.
struct Values {
  const char* P1;
  int32_t P2;
};

std::vector<std::string> Split(const std::string& Script) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at = Script.find(';'); at != std::string::npos; at = Script.find(';', from)) {
    parts.push_back(Script.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(Script.substr(from));
  return parts;
}

std::string Sorted(std::vector<std::string> Rows) {
  std::sort(Rows.begin(), Rows.end());
  std::string s;
  for (const std::string& r : Rows) s += (s.empty() ? "" : ";") + r;
  return s;
}

// "ok", or the error Body raised: the engine's code and its whole text.
std::string Outcome(const std::function<void()>& Body) {
  try {
    Body();
    return "ok";
  } catch (const EORVException& e) {
    return std::to_string(e.NativeError()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("not an engine error: ") + e.what();
  }
}

class KeptStatementDDL : public testing::SqlTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    if (GetParam() != Store::Memory) {
      CreateFile(dir.File("store.orv"));
      file = NewDatabase("STOREFILE", dir.File("store.orv"));
      file->SetMultiUser(GetParam() == Store::MultiUser);
      file->Open();
    }
    for (const char* sql : {"CREATE TABLE T0 (K INTEGER, S VARCHAR(10))", "CREATE TABLE T2 (K INTEGER, V INTEGER)",
                            "INSERT INTO T2 VALUES (1, 1), (2, 2), (4, 3), (5, 1)"})
      Both(sql);
  }
  void TearDown() override {
    other_db.reset();
    other_session.reset();
    file.reset();
    SqlTest::TearDown();
  }
  std::string DatabaseName() const { return GetParam() == Store::Memory ? "MEMORY" : "STOREFILE"; }
  std::unique_ptr<TORVQuery> NewQuery(const std::string& Sql) const {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName(DatabaseName());
    q->SetSQL(Sql);
    return q;
  }
  // A statement of this session, unprepared after its run.
  void Engine(const std::string& Sql) const { NewQuery(Sql)->ExecSQL(); }
  // The same statement in both engines.
  void Both(const std::string& Sql, const std::string& SqliteSql = {}) {
    Engine(Sql);
    Exec(SqliteSql.empty() ? Sql : SqliteSql);
  }
  // A statement of another session of this process on the same store: MEMORY is one for all
  // sessions; a multi-user file is opened again there (a single-user file cannot be).
  void OtherSession(const std::string& Sql) {
    if (!other_session) {
      other_session = std::make_unique<TORVSession>();
      other_session->SetSessionName("OTHER");
      other_session->Open();
      if (GetParam() == Store::MultiUser) {
        other_db = NewDatabase("OTHERFILE", dir.File("store.orv"));
        other_db->SetSessionName("OTHER");
        other_db->SetMultiUser(true);
        other_db->Open();
      }
    }
    TORVQuery q;
    q.SetSessionName("OTHER");
    q.SetDatabaseName(GetParam() == Store::Memory ? "MEMORY" : "OTHERFILE");
    q.SetSQL(Sql);
    q.ExecSQL();
  }

  // T0 with its first rows, T1 made anew.
  void ResetTables() {
    for (const char* sql :
         {"DELETE FROM T0", "INSERT INTO T0 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f')",
          "DROP TABLE IF EXISTS T1", "CREATE TABLE T1 (K INTEGER, I INTEGER)",
          "INSERT INTO T1 VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 3)", "CREATE INDEX T1_K ON T1 (K)"})
      Both(sql);
  }

  static void Bind(TORVQuery& Q, const Values& V) {
    if (platform::data::TParam* p = Q.Params().FindParam("P1")) p->SetAsString(V.P1);
    if (platform::data::TParam* p = Q.Params().FindParam("P2")) p->SetAsInteger(V.P2);
  }
  // One run of a prepared query: its rows (sorted), or the rows it changed.
  static std::string RunOurs(TORVQuery& Q, const Statement& S, const Values& V) {
    Bind(Q, V);
    if (!S.Select) {
      Q.ExecSQL();
      return std::to_string(Q.RowsAffected());
    }
    Q.Open();
    std::vector<std::string> rows;
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::string r;
      for (int i = 0; i < Q.FieldCount(); ++i) {
        platform::data::TField* f = Q.Fields()[i];
        r += (i ? "|" : "") + (f->IsNull() ? std::string("null") : f->AsString());
      }
      rows.push_back(r);
    }
    Q.Close();
    return Sorted(rows);
  }
  std::string RunSqlite(const std::string& Sql, bool Select, const std::optional<Values>& V) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (!st) return "sqlite refused " + Sql;
    if (V) {
      if (const int i = sqlite3_bind_parameter_index(st, ":P1")) sqlite3_bind_text(st, i, V->P1, -1, SQLITE_TRANSIENT);
      testing::SqliteBindOptional(st, ":P2", V->P2);
    }
    const testing::Rows rows = testing::SqliteStepRows(st);
    sqlite3_finalize(st);
    if (!Select) return std::to_string(sqlite3_changes(db));
    std::vector<std::string> texts;
    for (const auto& r : rows) {
      std::string t;
      for (size_t i = 0; i < r.size(); ++i) {
        const testing::Cell& c = r[i];
        const std::string cell = std::holds_alternative<std::monostate>(c)  ? "null"
                                 : std::holds_alternative<std::string>(c) ? std::get<std::string>(c)
                                                                          : testing::CellText(c);
        t += (i ? "|" : "") + cell;
      }
      texts.push_back(t);
    }
    return Sorted(texts);
  }
  // The rows of T0 and T1 in our engine and in SQLite.
  std::string OursTables() {
    std::string s;
    for (const char* sql : {"SELECT K, S FROM T0", "SELECT K, I FROM T1"}) {
      auto q = NewQuery(sql);
      s += RunOurs(*q, {"", sql, true}, {"", 0}) + "\n";
    }
    return s;
  }
  std::string SqliteTables() {
    std::string s;
    for (const char* sql : {"SELECT K, S FROM T0", "SELECT K, I FROM T1"}) s += RunSqlite(sql, true, std::nullopt) + "\n";
    return s;
  }

  // Prepares S, runs it twice, makes Change (from another session when asked), runs it once
  // more and, after the table is back, once again; each run against SQLite, the run after a
  // change that breaks the statement against a statement prepared afresh.
  void Check(const Statement& S, const Change& C, bool FromOtherSession = false) {
    SCOPED_TRACE(std::string(S.Name) + " / " + C.Name + (FromOtherSession ? " from another session" : ""));
    const Values first{"x", 1}, second{"y", 2}, third{"z", 3}, fourth{"w", 2};
    ResetTables();
    auto kept = NewQuery(S.Sql);
    kept->SetRequestLive(S.Live);
    kept->Prepare();
    EXPECT_EQ(RunOurs(*kept, S, first), RunSqlite(S.Theirs(), S.Select, first));
    EXPECT_EQ(RunOurs(*kept, S, second), RunSqlite(S.Theirs(), S.Select, second));

    EXPECT_EQ(Outcome([&] { FromOtherSession ? OtherSession(C.Sql) : Engine(C.Sql); }), "ok")
        << "a prepared statement that is not running holds no table";
    Exec(C.SqliteSql);

    std::string rows;
    const std::string outcome = Outcome([&] { rows = RunOurs(*kept, S, third); });
    if (C.Breaks) {
      auto fresh = NewQuery(S.Sql);
      fresh->SetRequestLive(S.Live);
      fresh->Prepare();
      EXPECT_NE(outcome, "ok");
      EXPECT_EQ(outcome, Outcome([&] { RunOurs(*fresh, S, third); })) << "it fails as a fresh prepare does";
      for (const std::string& sql : Split(C.Restore)) EXPECT_EQ(Outcome([&] { Both(sql); }), "ok") << sql;
    } else {
      EXPECT_EQ(outcome, "ok");
      EXPECT_EQ(rows, RunSqlite(S.Theirs(), S.Select, third));
    }
    EXPECT_EQ(Outcome([&] { rows = RunOurs(*kept, S, fourth); }), "ok");
    EXPECT_EQ(rows, RunSqlite(S.Theirs(), S.Select, fourth));
    EXPECT_EQ(OursTables(), SqliteTables());
  }

  std::unique_ptr<TORVDatabase> file;
  std::unique_ptr<TORVSession> other_session;
  std::unique_ptr<TORVDatabase> other_db;
};

TEST_P(KeptStatementDDL, DropAndAlterOfANestedQuerysTable) {
  for (const Statement& s : kNested)
    for (const Change& c : {kDrop, kAlterAdd}) Check(s, c);
}

TEST_P(KeptStatementDDL, RenameIndexesAndTruncateOfANestedQuerysTable) {
  for (const Statement& s : {kUpdateIn, kSelectInAboveOuterJoin})
    for (const Change& c : kOtherChanges) Check(s, c);
}

// The statements that keep their plan, and with it their table open between runs where no
// other process shares the file, give it up when a change of the table asks (dropping the index
// their key lookup uses included).
TEST_P(KeptStatementDDL, KeptQueryPlansGiveTheirTableUp) {
  for (const Statement& s : kKeptQueries)
    for (const Change& c : {kDrop, kAlterAdd, kDropIndex}) Check(s, c);
}

TEST_P(KeptStatementDDL, KeptChangePlansGiveTheirTableUp) {
  for (const Statement& s : kKeptChanges)
    for (const Change& c : {kDrop, kAlterAdd, kDropIndex}) Check(s, c);
}

// Once a kept join on a text column has run, nothing of it stays on the table: its column is
// dropped between two runs, from this session and from another (a sorting index the join made
// once stayed on a MEMORY table and refused the drop).
TEST_P(KeptStatementDDL, DropOfTheColumnAKeptJoinMatchesOn) {
  Check(kJoinOnText, kDropJoinedText);
  if (GetParam() != Store::SingleUser) Check(kJoinOnText, kDropJoinedText, true);
}

TEST_P(KeptStatementDDL, TopOfAQualifiedStarAcrossChanges) {
  for (const Change& c : {kDrop, kAlterAdd}) Check(kTopOfStar, c);
  for (const Change& c : kOtherChanges) Check(kTopOfStar, c);
}

TEST_P(KeptStatementDDL, ChangesFromAnotherSession) {
  if (GetParam() == Store::SingleUser) GTEST_SKIP() << "a single-user file opens in one session";
  for (const Statement& s : {kUpdateIn, kSelectInAboveOuterJoin, kSelectByKey})
    for (const Change& c : {kDrop, kAlterAdd}) Check(s, c, true);
}

// Rows of the nested query's table changed by another session between runs (on a multi-user
// file another connection of this process, with a page cache of its own): the statements read
// the rows as they now are, and the table is never taken for damaged.
TEST_P(KeptStatementDDL, RowChangesFromAnotherSession) {
  if (GetParam() == Store::SingleUser) GTEST_SKIP() << "a single-user file opens in one session";
  for (const Statement& s : kNested)
    for (const Change& c : kRowChanges) Check(s, c, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, KeptStatementDDL,
                         ::testing::Values(Store::Memory, Store::SingleUser, Store::MultiUser),
                         [](const ::testing::TestParamInfo<Store>& Info) {
                           switch (Info.param) {
                             case Store::Memory: return "Memory";
                             case Store::SingleUser: return "SingleUser";
                             default: return "MultiUser";
                           }
                         });

// Another process changes the table while this one keeps its statements prepared on the
// multi-user file: its ALTER and DROP are not refused, each next run here answers as a
// statement prepared afresh would, and once the other process made the table again the kept
// statements read the new one.
enum PeerOp : int32_t { kSql = 2 };

const char* const kPeerStatements[] = {
    "ALTER TABLE T1 ADD (X INTEGER)",
    "DROP TABLE T1",
    "CREATE TABLE T1 (K INTEGER, I INTEGER)",
    "INSERT INTO T1 VALUES (4, 2), (1, 1)",
    "INSERT INTO T1 VALUES (4, 2), (3, 1)",
    "DELETE FROM T1 WHERE K = 1",
    "UPDATE T1 SET I = 3 WHERE K = 2",
};

class KeptStatementPeerDDL : public testing::SqlPeerTest {
 protected:
  int Serve(testing::Peer& Self) override { return ServeStatements(Self, kSql, kPeerStatements); }
  void StartBoth() {
    MakeFile([](TORVDatabase&) {
      for (const char* sql : {"CREATE TABLE T0 (K INTEGER, S VARCHAR(10))",
                              "INSERT INTO T0 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')",
                              "CREATE TABLE T1 (K INTEGER, I INTEGER)", "INSERT INTO T1 VALUES (1, 1), (2, 1), (3, 2)",
                              "CREATE TABLE T2 (K INTEGER, V INTEGER)", "INSERT INTO T2 VALUES (1, 1), (2, 2)"})
        testing::RunStatement(sql);
      return true;
    });
    other = std::make_unique<testing::Peer>([this](testing::Peer& Self) { return Serve(Self); });
    Start();
    ASSERT_EQ(Ask(kPeerOpen), 0);
  }
  static std::unique_ptr<TORVQuery> Prepared(const std::string& Sql) {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName("Archive");
    q->SetSQL(Sql);
    q->Prepare();
    return q;
  }
  // One run: the rows changed, or the rows read (";" between rows, "|" between columns).
  static std::string RunOnce(TORVQuery& Q, const char* P1, int32_t P2) {
    if (platform::data::TParam* p = Q.Params().FindParam("P1")) p->SetAsString(P1);
    Q.ParamByName("P2")->SetAsInteger(P2);
    if (Q.SQL().rfind("SELECT", 0) != 0) {
      Q.ExecSQL();
      return std::to_string(Q.RowsAffected());
    }
    Q.Open();
    std::string rows = testing::DatasetRowsText(Q);
    Q.Close();
    return rows;
  }
};

TEST_F(KeptStatementPeerDDL, AnotherProcessAltersAndDropsTheTableOfAKeptStatement) {
  StartBoth();
  std::unique_ptr<TORVQuery> kept[] = {
      Prepared(kUpdateIn.Sql),
      Prepared(kSelectInAboveOuterJoin.Sql + std::string(" ORDER BY A.K")),
      Prepared(kSelectByKey.Sql),
  };
  TORVQuery& update = *kept[0];
  TORVQuery& select = *kept[1];
  TORVQuery& by_key = *kept[2];
  EXPECT_EQ(RunOnce(update, "x", 1), "2");
  EXPECT_EQ(RunOnce(update, "y", 2), "1");
  EXPECT_EQ(RunOnce(select, "", 3), "2|2");
  EXPECT_EQ(RunOnce(select, "", 1), "1|1;2|2");
  EXPECT_EQ(RunOnce(by_key, "", 3), "3|2");
  EXPECT_EQ(RunOnce(by_key, "", 1), "1|1");

  ASSERT_EQ(Ask(kSql, 0), 0) << "the other process adds a column to the table the statements keep";
  EXPECT_EQ(RunOnce(update, "z", 1), "2");
  EXPECT_EQ(RunOnce(select, "", 2), "1|1;2|2");
  EXPECT_EQ(RunOnce(by_key, "", 2), "2|1");

  ASSERT_EQ(Ask(kSql, 1), 0) << "the other process drops it";
  for (auto& q : kept) {
    SCOPED_TRACE(q->SQL());
    const char* p1 = "w";
    const std::string outcome = Outcome([&] { RunOnce(*q, p1, 2); });
    EXPECT_NE(outcome, "ok");
    std::unique_ptr<TORVQuery> fresh = Prepared(q->SQL());
    EXPECT_EQ(outcome, Outcome([&] { RunOnce(*fresh, p1, 2); })) << "it fails as a fresh prepare does";
  }

  ASSERT_EQ(Ask(kSql, 2), 0) << "and makes it again";
  ASSERT_EQ(Ask(kSql, 3), 2);
  EXPECT_EQ(RunOnce(update, "v", 2), "1");
  EXPECT_EQ(RunOnce(select, "", 1), "1|1;2|2");
  EXPECT_EQ(RunOnce(by_key, "", 4), "4|2");
  auto rows = Prepared("SELECT K, S FROM T0 ORDER BY K");
  rows->Open();
  EXPECT_EQ(testing::DatasetRowsText(*rows), "1|z;2|z;3|y;4|v");
}

// Another process inserts, deletes and updates rows of the table the kept statements' nested
// query reads (with a WHERE of its own), and stays: each next run reads the rows as they are
// (counted here by hand from T1's rows, T0's in the order they were stored), and the table is
// never taken for damaged.
TEST_F(KeptStatementPeerDDL, AnotherProcessChangesTheRowsOfAKeptStatementsNestedQuery) {
  StartBoth();
  std::unique_ptr<TORVQuery> kept[] = {
      Prepared(kSelectIn.Sql),
      Prepared("SELECT K FROM T0 WHERE K NOT IN (SELECT B.K FROM T1 B WHERE B.I >= :P2)"),
      Prepared(kUpdateIn.Sql),
  };
  TORVQuery& in = *kept[0];
  TORVQuery& not_in = *kept[1];
  TORVQuery& update = *kept[2];
  // The reads come last before each change, so that what they keep of T1 is what the first
  // read after the change finds. T1: (1, 1), (2, 1), (3, 2).
  EXPECT_EQ(RunOnce(update, "x", 1), "2");
  EXPECT_EQ(RunOnce(in, "", 1), "1|x;2|x");
  EXPECT_EQ(RunOnce(in, "", 2), "1|x;2|x;3|c");
  EXPECT_EQ(RunOnce(not_in, "", 2), "1;2;4");

  ASSERT_EQ(Ask(kSql, 4), 2) << "T1: (1, 1), (2, 1), (3, 2), (4, 2), (3, 1)";
  EXPECT_EQ(RunOnce(in, "", 1), "1|x;2|x;3|c");
  EXPECT_EQ(RunOnce(not_in, "", 2), "1;2");
  EXPECT_EQ(RunOnce(update, "y", 2), "2");
  EXPECT_EQ(RunOnce(in, "", 2), "1|x;2|x;3|y;4|y");

  ASSERT_EQ(Ask(kSql, 5), 1) << "T1: (2, 1), (3, 2), (4, 2), (3, 1)";
  EXPECT_EQ(RunOnce(in, "", 1), "2|x;3|y");
  EXPECT_EQ(RunOnce(not_in, "", 2), "1;2");
  EXPECT_EQ(RunOnce(update, "z", 2), "2");
  EXPECT_EQ(RunOnce(in, "", 2), "2|x;3|z;4|z");

  ASSERT_EQ(Ask(kSql, 6), 1) << "T1: (2, 3), (3, 2), (4, 2), (3, 1)";
  EXPECT_EQ(RunOnce(in, "", 2), "3|z;4|z");
  EXPECT_EQ(RunOnce(not_in, "", 3), "1;3;4");
  EXPECT_EQ(RunOnce(update, "w", 1), "1");
  EXPECT_EQ(RunOnce(in, "", 3), "2|x;3|w;4|z");
  auto rows = Prepared("SELECT K, S FROM T0 ORDER BY K");
  rows->Open();
  EXPECT_EQ(testing::DatasetRowsText(*rows), "1|x;2|x;3|w;4|z");
}

}  // namespace kept_statement_ddl_test
}  // namespace orv
