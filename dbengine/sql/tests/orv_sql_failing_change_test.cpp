// A statement that changes many rows and fails part-way changes nothing outside a transaction, on
// every store: an UPDATE that a unique index refuses at its second row (UPDATE U SET I = 5 - I
// over I = 1, 2, 3 left the MEMORY table at (4, 10), (2, 20), (3, 30), where both kinds of
// database file kept the three rows as they were), one refused at the last but one of 300 rows
// over two indexes, one that writes memos, one refused by NOT NULL, a DELETE whose third record
// cannot be let go of, and INSERT ... SELECT refused at a later row. Afterwards every row is as it
// was, and the indexes find them: lookups, ranges, deletes and inserts through the unique index
// and the others answer as over the untouched table. SQLite, which refuses the same statements
// whole, holds the truth (for a DELETE made to fail here, its table untouched).
// Inside a transaction the rows changed before the failure stay until the transaction ends:
// ROLLBACK takes them back, COMMIT keeps them; SQLite is asked to make those changes alone. An
// INSERT ... VALUES keeps the rows it posted before a failing row also outside a transaction.
// A live query open beside such statements, which reads the table through a temporary index made
// for an ORDER BY no index covers, walks on as if they had not run: on a file opened single-user
// its temporary index named pages the cancel of the statement's changes had given back (10396
// "Page allocation not released" at its next read), and on both files a query that stood
// half-way through its walk went on from a place in the old tree of an index built anew.
// Every case runs on a database file opened multi-user and single-user and on MEMORY tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/file_check_support.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_base_engine_indexes.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_except.h"

namespace orv::failing_change_test {
namespace {

using testing::Store;

// A table of the cases: the statements that make it, and its rows, inserted in one transaction.
struct TableSetup {
  std::vector<std::string> Make;
  std::vector<std::string> Rows;
};

// U: the three rows of the unique index; W: 300 rows and one more over a unique index and
// another; M: memos, one longer than a page; N: a NOT NULL column; S: rows for INSERT ... SELECT
// into U, whose third one U's index refuses; A: an AUTOINC column beside a unique index; X: rows
// for INSERT ... SELECT into W, whose last one W's unique index refuses after 60 others.
TableSetup Table(char Name) {
  switch (Name) {
    case 'U':
      return {{"CREATE TABLE U (I INTEGER, K INTEGER)", "CREATE UNIQUE INDEX UX ON U (I)"},
              {"INSERT INTO U VALUES (1, 10), (2, 20), (3, 30)"}};
    case 'W': {
      std::string rows;
      for (int i = 1; i <= 300; ++i)
        rows += (rows.empty() ? "" : ", ") + std::string("(") + std::to_string(i) + ", " + std::to_string(i % 17) +
                ", 'w" + std::to_string(i) + "')";
      return {{"CREATE TABLE W (I INTEGER, K INTEGER, S VARCHAR(40))", "CREATE UNIQUE INDEX WI ON W (I)",
               "CREATE INDEX WK ON W (K)"},
              {"INSERT INTO W VALUES " + rows, "INSERT INTO W VALUES (1000, 5, 'last')"}};
    }
    case 'M':
      return {{"CREATE TABLE M (I INTEGER, T MEMO) ||| CREATE TABLE M (I INTEGER, T TEXT)",
               "CREATE UNIQUE INDEX MX ON M (I)"},
              {"INSERT INTO M VALUES (1, 'one'), (2, '" + std::string(9000, 'x') + "'), (3, 'three')"}};
    case 'N':
      return {{"CREATE TABLE N (I INTEGER, K INTEGER NOT NULL)"}, {"INSERT INTO N VALUES (1, 1), (2, 2), (3, 3)"}};
    case 'S':
      return {{"CREATE TABLE S (I INTEGER, K INTEGER)"}, {"INSERT INTO S VALUES (7, 70), (8, 80), (1, 11), (9, 90)"}};
    case 'X': {
      std::string rows;
      for (int i = 2001; i <= 2060; ++i)
        rows += (rows.empty() ? "" : ", ") + std::string("(") + std::to_string(i) + ", " + std::to_string(i % 17) +
                ", 'x" + std::to_string(i) + "')";
      return {{"CREATE TABLE X (I INTEGER, K INTEGER, S VARCHAR(40))"},
              {"INSERT INTO X VALUES " + rows, "INSERT INTO X VALUES (1000, 3, 'x1000')"}};
    }
    case 'A':
      return {{"CREATE TABLE A (ID AUTOINC, I INTEGER) ||| "
               "CREATE TABLE A (ID INTEGER PRIMARY KEY AUTOINCREMENT, I INTEGER)",
               "CREATE UNIQUE INDEX AX ON A (I)"},
              {"INSERT INTO A (I) VALUES (1)", "INSERT INTO A (I) VALUES (2)"}};
    default: return {};
  }
}

// What the rows of U answer, through its index and beside it; each holds for the table as it was
// and for the table with the changes a transaction keeps.
const std::vector<std::string> kChecksU = {
    "SELECT I, K FROM U", "SELECT K FROM U WHERE I = 1", "SELECT K FROM U WHERE I = 4", "SELECT K FROM U WHERE I = 3",
    "SELECT I FROM U WHERE I BETWEEN 2 AND 7", "SELECT I, K FROM U WHERE K > 10", "UPDATE U SET K = K + 1 WHERE I = 4",
    "DELETE FROM U WHERE I = 1", "INSERT INTO U VALUES (1, 12)", "DELETE FROM U WHERE I = 7",
    "INSERT INTO U VALUES (7, 77)", "SELECT I, K FROM U"};

const std::vector<std::string> kChecksW = {
    "SELECT COUNT(*), SUM(I), SUM(K) FROM W",
    "SELECT I, K, S FROM W WHERE I = 2",
    "SELECT I, K, S FROM W WHERE I = 705",
    "SELECT I, K, S FROM W WHERE I = 1000",
    "SELECT I, S FROM W WHERE K = 6",
    "SELECT I FROM W WHERE I BETWEEN 295 AND 1005",
    "SELECT I FROM W WHERE I < 5",
    "DELETE FROM W WHERE I = 1000 OR I = 999 OR I = 1",
    "INSERT INTO W VALUES (1000, 1, 'new'), (1, 2, 'one')",
    "UPDATE W SET K = 16 WHERE K = 6",
    "SELECT COUNT(*), SUM(I), SUM(K) FROM W",
    "SELECT I, K FROM W WHERE K = 16"};

const std::vector<std::string> kChecksM = {
    "SELECT I, T FROM M", "SELECT LENGTH(T) FROM M WHERE I = 2", "SELECT T FROM M WHERE I = 4",
    "UPDATE M SET T = T || '!' WHERE I = 2 OR I = 3", "SELECT I, T FROM M"};

struct FailingCase {
  const char* Name;
  // The tables it reads and changes (Table).
  std::string Tables;
  // Fails part-way on every store.
  std::string Statement;
  // SQLite's statement making the changes the engine's made before it failed.
  std::string KeptChanges;
  std::vector<std::string> Checks;
  // The table whose indexes refuse the RefuseDeleteAt-th record they are asked to let go of
  // (a statement that fails of itself: 0, and SQLite refuses it too).
  const char* RefusingTable = "";
  int RefuseDeleteAt = 0;
  // Posts row by row: what it posted before the failure stays, also outside a transaction.
  bool RowByRow = false;
  // Only outside a transaction, where the statement's AUTOINC values come back with its rows.
  // Inside one, the value the refused row itself took is given back on a file and not on MEMORY
  // (a refused row takes a value there also outside a batch: a fault of its own).
  bool OutsideOnly = false;
};

const std::vector<FailingCase>& Cases() {
  static const std::vector<FailingCase> cases = {
      {"UpdateRefusedByAUniqueIndexAtItsSecondRow", "U", "UPDATE U SET I = 5 - I", "UPDATE U SET I = 4 WHERE I = 1",
       kChecksU},
      // Rows 1 .. 299 become 701 .. 999; row 300 would become 1000.
      {"UpdateOfManyRowsOverTwoIndexesRefusedAtTheLastButOne", "W", "UPDATE W SET I = I + 700, K = K + 1, S = S || '+'",
       "UPDATE W SET I = I + 700, K = K + 1, S = S || '+' WHERE I < 300", kChecksW},
      {"UpdateOfMemosRefusedAtItsSecondRow", "M", "UPDATE M SET T = 'changed', I = 5 - I",
       "UPDATE M SET T = 'changed', I = 4 WHERE I = 1", kChecksM},
      {"UpdateRefusedByNotNullAtItsThirdRow", "N", "UPDATE N SET K = CASE WHEN I = 3 THEN NULL ELSE K + 10 END",
       "UPDATE N SET K = K + 10 WHERE I < 3", {"SELECT I, K FROM N", "SELECT I FROM N WHERE K > 5"}},
      {"DeleteRefusedAtItsThirdRecord", "W", "DELETE FROM W WHERE I < 100", "DELETE FROM W WHERE I < 3", kChecksW, "W",
       3},
      {"DeleteOfMemosRefusedAtItsThirdRecord", "M", "DELETE FROM M", "DELETE FROM M WHERE I < 3", kChecksM, "M", 3},
      {"DeleteRefusedAtItsFirstRecord", "U", "DELETE FROM U WHERE I > 1", "", kChecksU, "U", 1},
      {"InsertSelectRefusedByAUniqueIndexAtItsThirdRow", "US", "INSERT INTO U SELECT I, K FROM S",
       "INSERT INTO U VALUES (7, 70), (8, 80)", kChecksU},
      {"InsertSelectOfMemosRefusedAtItsSecondRow", "MU", "INSERT INTO M SELECT I * 2 - 2, 'copy' FROM U",
       "INSERT INTO M VALUES (0, 'copy')", kChecksM},
      // The AUTOINC values the refused rows took are given back with them.
      {"InsertSelectGivesBackItsAutoincValues", "AS", "INSERT INTO A (I) SELECT I FROM S", "",
       {"INSERT INTO A (I) VALUES (50)", "SELECT ID, I FROM A", "SELECT ID FROM A WHERE I = 2"}, "", 0, false, true},
      {"InsertValuesKeepsTheRowsBeforeItsFailingRow", "U", "INSERT INTO U VALUES (7, 70), (8, 80), (1, 11)",
       "INSERT INTO U VALUES (7, 70), (8, 80)", kChecksU, "", 0, true},
  };
  return cases;
}

// Refuses the n-th record the indexes of its table are asked to let go of (as a damaged index
// that cannot find the record's entry would), once; every other change goes through.
class RefusingIndexManager : public TORVBaseIndexManager {
 public:
  RefusingIndexManager(TORVTableData* Table, TORVPageManager* TemporaryPages, int RefuseAt)
      : TORVBaseIndexManager(Table, TemporaryPages), refuse_at_(RefuseAt) {}
  // Refuses once more: the At-th record asked for from now on.
  void RefuseAgainAt(int At) { refuse_at_ = deletes_ + At; }
  bool DeleteRecord(TORVCursor* Cursor) override {
    if (++deletes_ == refuse_at_) throw EORVException(20027, "Index error: cannot delete entry. Entry not found");
    return TORVBaseIndexManager::DeleteRecord(Cursor);
  }

 private:
  int refuse_at_;
  int deletes_ = 0;
};

// Where the failing statement runs: outside a transaction, or inside one that ends in ROLLBACK
// or COMMIT.
enum class End { Outside, Rollback, Commit };

struct Param {
  size_t Case;
  Store On;
  End Ends;
};

std::vector<Param> Params() {
  std::vector<Param> params;
  for (size_t c = 0; c < Cases().size(); ++c)
    for (Store s : testing::kAllStores)
      for (End e : {End::Outside, End::Rollback, End::Commit})
        if (e == End::Outside || !Cases()[c].OutsideOnly) params.push_back({c, s, e});
  return params;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& Info) {
  const char* end = Info.param.Ends == End::Outside ? "OutsideATransaction"
                    : Info.param.Ends == End::Rollback ? "InATransactionRolledBack"
                                                       : "InATransactionCommitted";
  return std::string(Cases()[Info.param.Case].Name) + "_" + end + "_" + testing::StoreName(Info.param.On);
}

class FailingChange : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Param> {
 protected:
  // Statement on both sides; the engine's spelling first where they differ.
  void Both(const std::string& Line) {
    const testing::Spelling sql = testing::Spell(Line);
    ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
    ASSERT_NO_FATAL_FAILURE(Exec(sql.Theirs));
  }
  // Every check against SQLite; Where says when they run.
  void ExpectChecks(const std::vector<std::string>& Checks, const char* Where) {
    for (const std::string& line : Checks) {
      const testing::Spelling sql = testing::Spell(line);
      const std::string problem = Compare(sql);
      EXPECT_TRUE(problem.empty()) << Where << ": " << sql.Ours << "\n" << problem;
    }
  }
  // Whether SQLite refuses Sql (and so changes nothing).
  bool SqliteRefuses(const std::string& Sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc != SQLITE_OK;
  }
};

TEST_P(FailingChange, LeavesWhatSqliteLeaves) {
  const FailingCase& c = Cases()[GetParam().Case];
  const End end = GetParam().Ends;
  OpenStore(GetParam().On);
  // The rows go in in one transaction: outside one, every row of a multi-row INSERT is a commit
  // of its own.
  for (char name : c.Tables)
    for (const std::string& sql : Table(name).Make) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_FATAL_FAILURE(Both("START TRANSACTION ||| BEGIN"));
  for (char name : c.Tables)
    for (const std::string& sql : Table(name).Rows) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_FATAL_FAILURE(Both("COMMIT"));

  // A table component keeps the refusing table's storage object loaded while the statement runs
  // (a file's table goes with its last cursor), and its indexes are made to refuse.
  TORVTable holder;
  if (c.RefuseDeleteAt > 0) {
    holder.SetDatabaseName(name);
    holder.SetTableName(c.RefusingTable);
    holder.Open();
    auto* cursor = dynamic_cast<TORVLocalCursor*>(holder.Handle());
    ASSERT_NE(cursor, nullptr);
    TORVTableData& table = *cursor->TableData();
    auto refusing = std::make_unique<RefusingIndexManager>(&table, table.FIndexManager->FTemporaryPageManager,
                                                           c.RefuseDeleteAt);
    refusing->CreateIndexDefs(table.FIndexManager->FIndexDefs);
    table.FIndexManager = std::move(refusing);
  }

  if (end != End::Outside) {
    ASSERT_NO_THROW(Ours("START TRANSACTION"));
    ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  }
  EXPECT_ANY_THROW(Ours(c.Statement)) << "the statement fails part-way";
  if (end == End::Outside && c.RefuseDeleteAt == 0 && !c.RowByRow)
    EXPECT_TRUE(SqliteRefuses(c.Statement)) << "SQLite refuses it too";
  else if ((end != End::Outside || c.RowByRow) && !c.KeptChanges.empty())
    ASSERT_NO_FATAL_FAILURE(Exec(c.KeptChanges));
  holder.Close();

  if (end == End::Outside) {
    ExpectChecks(c.Checks, "after the failed statement");
    return;
  }
  ExpectChecks(c.Checks, "in the transaction");
  const char* word = end == End::Rollback ? "ROLLBACK" : "COMMIT";
  ASSERT_NO_THROW(Ours(word));
  ASSERT_NO_FATAL_FAILURE(Exec(word));
  ExpectChecks(c.Checks, word);
}

INSTANTIATE_TEST_SUITE_P(Stores, FailingChange, ::testing::ValuesIn(Params()), ParamName);

// A live query that walks W in the order of a column no index covers reads it through a
// temporary index made for it, which every change of the table keeps up to date; it is open
// while the UPDATE fails, and afterwards walks the rows as they were, in SQLite's order.
class FailingChangeBesideAComponent : public testing::DifferentialStoreTest,
                                      public ::testing::WithParamInterface<Store> {};

TEST_P(FailingChangeBesideAComponent, WalksTheRowsAsTheyWereInItsOrder) {
  OpenStore(GetParam());
  const TableSetup w = Table('W');
  for (const std::string& sql : w.Make) ASSERT_NO_THROW(Ours(sql)) << sql;
  for (const std::string& sql : w.Make) ASSERT_NO_FATAL_FAILURE(Exec(sql));
  ASSERT_NO_THROW(Ours("START TRANSACTION"));
  for (const std::string& sql : w.Rows) ASSERT_NO_THROW(Ours(sql)) << sql;
  ASSERT_NO_THROW(Ours("COMMIT"));
  for (const std::string& sql : w.Rows) ASSERT_NO_FATAL_FAILURE(Exec(sql));

  TORVQuery ordered;
  ordered.SetDatabaseName(name);
  ordered.SetRequestLive(true);
  ordered.SetSQL("SELECT * FROM W ORDER BY S");
  ordered.Open();
  const auto walk = [&] {
    testing::Rows rows;
    for (ordered.First(); !ordered.Eof(); ordered.Next())
      rows.push_back({int64_t{ordered.FieldByName("I")->AsInteger()}, int64_t{ordered.FieldByName("K")->AsInteger()}});
    return rows;
  };
  ASSERT_TRUE(testing::SameRows(walk(), Sqlite("SELECT I, K FROM W ORDER BY S")));
  EXPECT_ANY_THROW(Ours("UPDATE W SET I = I + 700, K = K + 1, S = S || '+'"));
  EXPECT_TRUE(testing::SameRows(walk(), Sqlite("SELECT I, K FROM W ORDER BY S")));
  EXPECT_ANY_THROW(Ours("UPDATE W SET S = 'a' || S, I = 1300 - I WHERE I > 100"));
  EXPECT_TRUE(testing::SameRows(walk(), Sqlite("SELECT I, K FROM W ORDER BY S")));
  // A change that goes through is followed as before.
  ASSERT_NO_THROW(Ours("UPDATE W SET S = 'a' || S WHERE I > 290"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE W SET S = 'a' || S WHERE I > 290"));
  EXPECT_TRUE(testing::SameRows(walk(), Sqlite("SELECT I, K FROM W ORDER BY S")));
  ordered.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, FailingChangeBesideAComponent, ::testing::ValuesIn(testing::kAllStores),
                         testing::StoreParamName);

// ---- Beside a live query, statement by statement ------------------------------------------------

// A statement that fails part-way beside a live query over W in the order of S, twice in a row,
// each time outside a transaction or inside one that ROLLBACK ends. The query reads W through a
// temporary index made for it, which every change of the table keeps up to date; it is opened
// before the statements and stands half-way through its walk when the first one fails, or it is
// opened after them (its temporary index made over the table the failures left). It walks on
// from where it stood, then through, forwards and backwards: the rows as they were, in SQLite's
// order (SQLite refuses each statement whole); a change that goes through afterwards is
// followed. On a file the file check finds nothing wrong and no page used and reached by
// nothing; the file and the check's report are left under
// test-output/sql/failing_change_beside_a_query/.
struct BesideQueryCase {
  const char* Name;
  // Fails part-way on every store.
  std::string Statement;
  // W's indexes refuse the RefuseDeleteAt-th record each run of the statement asks them to let
  // go of (0: it fails of itself).
  int RefuseDeleteAt = 0;
};

const std::vector<BesideQueryCase>& BesideQueryCases() {
  static const std::vector<BesideQueryCase> cases = {
      // Rows 1 .. 299 take another place in the order before row 300 is refused.
      {"UpdateOfTheOrderRefusedAtTheLastButOneRow", "UPDATE W SET I = I + 700, K = K + 1, S = S || '+'"},
      // The rows from I = 101 on move to the front of the order; I = 300 would become 1000.
      {"UpdateToTheFrontOfTheOrderRefusedPartWay", "UPDATE W SET S = 'a' || S, I = 1300 - I WHERE I > 100"},
      // The order's column stays: the temporary index is left as it is.
      {"UpdateBesideTheOrderRefusedAtTheLastButOneRow", "UPDATE W SET I = I + 700, K = K + 1"},
      {"DeleteRefusedAtItsThirdRecord", "DELETE FROM W WHERE I < 100", 3},
      // 60 rows go in before W's unique index refuses I = 1000.
      {"InsertSelectRefusedAtItsLastRow", "INSERT INTO W SELECT I, K, S FROM X"},
  };
  return cases;
}

struct BesideQueryParam {
  size_t Case;
  bool OpenedBefore;
  End Ends;  // Outside or Rollback
  Store On;
};

std::vector<BesideQueryParam> BesideQueryParams() {
  std::vector<BesideQueryParam> params;
  for (size_t c = 0; c < BesideQueryCases().size(); ++c)
    for (bool before : {true, false})
      for (End e : {End::Outside, End::Rollback})
        for (Store s : testing::kAllStores) params.push_back({c, before, e, s});
  return params;
}

std::string BesideQueryCaseName(const BesideQueryParam& Param) {
  return std::string(BesideQueryCases()[Param.Case].Name) +
         (Param.OpenedBefore ? "_QueryOpenedBefore" : "_QueryOpenedAfter") +
         (Param.Ends == End::Outside ? "_OutsideATransaction" : "_InATransactionRolledBack");
}

std::string BesideQueryName(const ::testing::TestParamInfo<BesideQueryParam>& Info) {
  return BesideQueryCaseName(Info.param) + "_" + testing::StoreName(Info.param.On);
}

// The live queries beside the statements (ours, then SQLite's question of the same rows in the
// same order): the whole table, and the rows a condition no index serves lets through.
const std::vector<testing::Spelling> kLiveQueries = {
    {"SELECT * FROM W ORDER BY S", "SELECT I, K FROM W ORDER BY S"},
    {"SELECT * FROM W WHERE K <> 5 ORDER BY S", "SELECT I, K FROM W WHERE K <> 5 ORDER BY S"},
};

class FailingChangeBesideALiveQuery : public testing::DifferentialStoreTest,
                                      public ::testing::WithParamInterface<BesideQueryParam> {
 protected:
  struct LiveQuery {
    testing::Spelling Sql;
    std::unique_ptr<TORVQuery> Query;
    // Its rows from the first on: those walked before the first failure, then the rest.
    testing::Rows Walked;
  };

  std::vector<LiveQuery> OpenLiveQueries() {
    std::vector<LiveQuery> queries;
    for (const testing::Spelling& sql : kLiveQueries) {
      LiveQuery live{sql, std::make_unique<TORVQuery>(), {}};
      live.Query->SetDatabaseName(name);
      live.Query->SetRequestLive(true);
      live.Query->SetSQL(sql.Ours);
      live.Query->Open();
      queries.push_back(std::move(live));
    }
    return queries;
  }
  static std::vector<testing::Cell> Row(TORVQuery& Query) {
    return {int64_t{Query.FieldByName("I")->AsInteger()}, int64_t{Query.FieldByName("K")->AsInteger()}};
  }
  // Each query walked through forwards and backwards and its rows counted, against SQLite.
  void ExpectWalks(std::vector<LiveQuery>& Queries, const std::string& When) {
    for (LiveQuery& live : Queries) {
      TORVQuery& query = *live.Query;
      const testing::Rows expected = Sqlite(live.Sql.Theirs);
      testing::Rows forwards, backwards;
      std::string numbers;  // the rows whose number is not their place in the walk
      for (query.First(); !query.Eof(); query.Next()) {
        forwards.push_back(Row(query));
        if (query.RecNo() != static_cast<int>(forwards.size()))
          numbers += " " + std::to_string(forwards.size()) + ":" + std::to_string(query.RecNo());
      }
      EXPECT_EQ(numbers, "") << live.Sql.Ours << ", " << When << ": place:number of the rows numbered otherwise";
      for (query.Last(); !query.Bof(); query.Prior()) backwards.push_back(Row(query));
      std::reverse(backwards.begin(), backwards.end());
      EXPECT_TRUE(testing::SameRows(forwards, expected)) << live.Sql.Ours << ", " << When << ", forwards:\n"
                                                         << testing::RowsText(forwards) << "SQLite:\n"
                                                         << testing::RowsText(expected);
      EXPECT_TRUE(testing::SameRows(backwards, expected)) << live.Sql.Ours << ", " << When << ", backwards:\n"
                                                          << testing::RowsText(backwards) << "SQLite:\n"
                                                          << testing::RowsText(expected);
      EXPECT_EQ(query.RecordCount(), static_cast<int>(expected.size())) << live.Sql.Ours << ", " << When;
    }
  }
  // On a file, closed: what `orvtool check` runs (the engine of this process is the test's),
  // with the file to itself.
  void ExpectFileSound(const std::string& Case) {
    if (!testing::OnFile(GetParam().On)) return;
    database.reset();
    const std::string file = dir.File("differential.odb");
    auto alone = NewDatabase("checked", file);
    alone->SetExclusive(true);
    alone->Open();
    const DatabaseCheckReport report = testing::CheckFileAlone(*alone);
    EXPECT_TRUE(report.Ok()) << report.Text();
    EXPECT_EQ(report.LeakedPages, 0) << report.Text();
    const auto w = std::find_if(report.Tables.begin(), report.Tables.end(),
                                [](const DatabaseCheckReport::Table& t) { return t.Name == "W"; });
    ASSERT_NE(w, report.Tables.end()) << report.Text();
    EXPECT_EQ(testing::Rows{{w->RecordCount}}, Sqlite("SELECT COUNT(*) FROM W")) << report.Text();
    alone.reset();
    const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/failing_change_beside_a_query";
    std::filesystem::create_directories(folder);
    const std::string base = folder + "/" + Case + "_" + testing::StoreName(GetParam().On);
    std::filesystem::copy_file(file, base + ".orv", std::filesystem::copy_options::overwrite_existing);
    std::ofstream(base + ".txt") << report.Text();
  }
};

TEST_P(FailingChangeBesideALiveQuery, WalksOnAsIfItHadNotRun) {
  const BesideQueryCase& c = BesideQueryCases()[GetParam().Case];
  OpenStore(GetParam().On);
  // The rows go in in one transaction: outside one, every row of a multi-row INSERT is a commit
  // of its own.
  for (char table : std::string("WX"))
    for (const std::string& sql : Table(table).Make) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_THROW(Ours("START TRANSACTION"));
  for (char table : std::string("WX"))
    for (const std::string& sql : Table(table).Rows) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_THROW(Ours("COMMIT"));

  // A table component keeps W's storage object, whose indexes are made to refuse, loaded.
  TORVTable holder;
  RefusingIndexManager* refusing = nullptr;
  if (c.RefuseDeleteAt > 0) {
    holder.SetDatabaseName(name);
    holder.SetTableName("W");
    holder.Open();
    auto* cursor = dynamic_cast<TORVLocalCursor*>(holder.Handle());
    ASSERT_NE(cursor, nullptr);
    TORVTableData& table = *cursor->TableData();
    // Armed before each run of the statement.
    auto made = std::make_unique<RefusingIndexManager>(&table, table.FIndexManager->FTemporaryPageManager, 0);
    made->CreateIndexDefs(table.FIndexManager->FIndexDefs);
    refusing = made.get();
    table.FIndexManager = std::move(made);
  }

  // Opened before: each stands at its 151st row when the first statement fails. Rows that go
  // in beside every third row in the order and rows taken out first split and thin the pages of
  // the query's temporary index, so that its tree is not the one a build over the rows makes.
  std::vector<LiveQuery> before;
  if (GetParam().OpenedBefore) before = OpenLiveQueries();
  std::string beside;
  for (int i = 1; i <= 300; i += 3)
    beside += (beside.empty() ? "" : ", ") + std::string("(") + std::to_string(3000 + i) + ", " + std::to_string(i % 13) +
              ", 'w" + std::to_string(i) + "b')";
  ASSERT_NO_THROW(Ours("START TRANSACTION"));
  EXPECT_EQ(Compare(testing::Spell("INSERT INTO W VALUES " + beside)), "");
  EXPECT_EQ(Compare(testing::Spell("DELETE FROM W WHERE K IN (2, 5, 8, 11, 14) AND I < 290")), "");
  ASSERT_NO_THROW(Ours("COMMIT"));
  if (GetParam().OpenedBefore) {
    for (LiveQuery& live : before)
      for (live.Query->First(); !live.Query->Eof() && live.Walked.size() < 150; live.Query->Next())
        live.Walked.push_back(Row(*live.Query));
  }
  for (int run = 1; run <= 2; ++run) {
    const std::string when = "after failure " + std::to_string(run);
    if (refusing) refusing->RefuseAgainAt(c.RefuseDeleteAt);
    if (GetParam().Ends == End::Rollback) ASSERT_NO_THROW(Ours("START TRANSACTION"));
    EXPECT_ANY_THROW(Ours(c.Statement)) << "the statement fails part-way";
    if (GetParam().Ends == End::Rollback) ASSERT_NO_THROW(Ours("ROLLBACK"));
    if (!refusing) {
      char* error = nullptr;
      EXPECT_NE(sqlite3_exec(db, c.Statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << "SQLite refuses it too";
      sqlite3_free(error);
    }
    if (run == 1)
      for (LiveQuery& live : before) {
        for (; !live.Query->Eof(); live.Query->Next()) live.Walked.push_back(Row(*live.Query));
        EXPECT_TRUE(testing::SameRows(live.Walked, Sqlite(live.Sql.Theirs)))
            << live.Sql.Ours << ", walked on from its 151st row:\n" << testing::RowsText(live.Walked);
      }
    ExpectWalks(before, when);
  }
  std::vector<LiveQuery> after = OpenLiveQueries();
  ExpectWalks(after, "opened after the failures");
  EXPECT_EQ(Compare({"SELECT I, K, S FROM W", "SELECT I, K, S FROM W"}), "");

  // A change that goes through is followed as before.
  const std::string change = "UPDATE W SET S = 'a' || S WHERE I > 290";
  EXPECT_EQ(Compare({change, change}), "");
  ExpectWalks(before, "after a change that went through");
  ExpectWalks(after, "after a change that went through");
  before.clear();
  after.clear();
  holder.Close();
  ExpectFileSound(BesideQueryCaseName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Stores, FailingChangeBesideALiveQuery, ::testing::ValuesIn(BesideQueryParams()),
                         BesideQueryName);

}  // namespace
}  // namespace orv::failing_change_test
