// Autoincrement values where a table component and SQL statements insert into one table over
// the same connection: LASTAUTOINC and the component's LastAutoincValue name the last value a
// row that stays took, whichever of the two inserted it, and the next row takes the value after
// the counter as the rows that stay left it, on MEMORY as on both database files.
//
// On MEMORY a query ran its statements in a storage session of its own, not in its database
// component's, which the table component, LASTAUTOINC and the transaction statements use: once
// a component's post had given that session a last value, the statements' inserts went unseen
// (after a post of ID 1, LASTAUTOINC answered 1 after INSERT ... VALUES (2), in a transaction or
// not, and after VALUES (2), (3) too). And a value given explicitly beyond the counter moved it
// before a memory table kept what a ROLLBACK puts back, so the ROLLBACK kept the move: the next
// row took 15 after a row with ID 14 was taken back, where the files (and SQLite's
// AUTOINCREMENT) give 2.
//
// Each case runs its steps through the component and the query component, SQLite beside them
// over the same rows (a post is the INSERT of its values there): the rows, and so the values
// the counter gave, are compared with SQLite's after every step. LASTAUTOINC is compared with
// the values the case names, as SQLite's last_insert_rowid() also names a row a ROLLBACK took
// back. The steps:
//   "post K" / "post ID K"  the component appends a row (K, or ID and K given) and posts it
//   "last N"                LASTAUTOINC(T, ID) and the component's LastAutoincValue both N
//   "next N"                an INSERT of a row of K = 0 takes ID N, and LASTAUTOINC is then N
//   anything else           an SQL statement (START TRANSACTION is BEGIN in SQLite)
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::autoinc_beside_table_component_test {
namespace {

struct Case {
  const char* Name;
  std::vector<std::string> Steps;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // The statements' inserts after a component's post, in a transaction and outside one.
      {"InsertInTransactionAfterPost",
       {"post 1", "START TRANSACTION", "INSERT INTO T (K) VALUES (2)", "last 2", "COMMIT", "last 2", "next 3"}},
      {"RowsInTransactionAfterPost",
       {"post 1", "START TRANSACTION", "INSERT INTO T (K) VALUES (2), (3)", "last 3", "COMMIT", "last 3", "next 4"}},
      {"InsertAfterPost", {"post 1", "INSERT INTO T (K) VALUES (2)", "last 2", "post 3", "last 3", "next 4"}},
      {"PostAfterInsertInTransaction",
       {"INSERT INTO T (K) VALUES (1)", "START TRANSACTION", "post 2", "last 2", "INSERT INTO T (K) VALUES (3)",
        "last 3", "ROLLBACK", "last 1", "next 2"}},
      // A row with an explicit value beyond the counter, taken back by a ROLLBACK, gives the
      // counter's move back: by an INSERT, by a component's post, and by both.
      {"ExplicitInsertRolledBack",
       {"post 1", "START TRANSACTION", "INSERT INTO T (ID, K) VALUES (14, 2)", "last 14", "ROLLBACK", "last 1",
        "next 2"}},
      {"ExplicitPostRolledBack",
       {"post 1", "START TRANSACTION", "post 14 2", "last 14", "ROLLBACK", "last 1", "next 2"}},
      {"ExplicitPostAndInsertRolledBack",
       {"post 1", "START TRANSACTION", "post 14 2", "INSERT INTO T (ID, K) VALUES (20, 3)", "last 20", "ROLLBACK",
        "last 1", "next 2"}},
      {"ExplicitInsertAndPostRolledBack",
       {"post 1", "START TRANSACTION", "INSERT INTO T (ID, K) VALUES (14, 2)", "post 3", "last 15", "ROLLBACK",
        "last 1", "next 2"}},
      // Committed, the move stays.
      {"ExplicitPostCommitted", {"post 1", "START TRANSACTION", "post 14 2", "COMMIT", "last 14", "next 15"}},
  };
  return cases;
}

class AutoincBesideTableComponent : public testing::CaseOnStoreTest {
 protected:
  void TearDown() override {
    table.reset();
    testing::CaseOnStoreTest::TearDown();
  }

  // The step's words.
  static std::vector<std::string> Words(const std::string& Step) {
    std::istringstream in(Step);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }

  void Post(const std::vector<std::string>& Values) {
    table->Append();
    if (Values.size() == 2) table->FieldByName("ID")->AssignValue(platform::data::Variant(std::stoll(Values[0])));
    table->FieldByName("K")->AssignValue(platform::data::Variant(std::stoll(Values.back())));
    table->Post();
  }

  int64_t LastAutoinc() {
    const testing::Rows rows = Ours("SELECT LASTAUTOINC(T, ID) FROM ONE");
    return rows.size() == 1 ? std::get<int64_t>(rows[0][0]) : -1;
  }

  // "" when the rows agree with SQLite's.
  std::string RowsAgree() { return Compare(testing::Spell("SELECT ID, K FROM T")); }

  std::unique_ptr<TORVTable> table;
};

TEST_P(AutoincBesideTableComponent, NamesTheValuesOfTheRowsThatStay) {
  const Case& c = OpenCase(Cases());
  ASSERT_NO_THROW(Ours("CREATE TABLE T (ID AUTOINC, K INTEGER)"));
  Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, K INTEGER)");
  // LASTAUTOINC is read over a table of one row, so that it answers while T has none.
  ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE ONE (X INTEGER)"));
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO ONE VALUES (1)"));
  table = std::make_unique<TORVTable>();
  table->SetDatabaseName(name);
  table->SetTableName("T");
  table->Open();
  std::string done;
  for (const std::string& step : c.Steps) {
    done += step + "; ";
    const std::vector<std::string> words = Words(step);
    if (words[0] == "post") {
      ASSERT_NO_THROW(Post({words.begin() + 1, words.end()})) << done;
      Exec(words.size() == 3 ? "INSERT INTO T (ID, K) VALUES (" + words[1] + ", " + words[2] + ")"
                             : "INSERT INTO T (K) VALUES (" + words[1] + ")");
    } else if (words[0] == "last") {
      const int64_t expected = std::stoll(words[1]);
      EXPECT_EQ(LastAutoinc(), expected) << "LASTAUTOINC after " << done;
      EXPECT_EQ(table->LastAutoincValue("ID"), expected) << "LastAutoincValue after " << done;
      continue;
    } else if (words[0] == "next") {
      ASSERT_NO_THROW(Ours("INSERT INTO T (K) VALUES (0)")) << done;
      Exec("INSERT INTO T (K) VALUES (0)");
      EXPECT_EQ(Ours("SELECT ID FROM T WHERE K = 0"), (testing::Rows{{testing::Cell(std::stoll(words[1]))}}))
          << "the next row's value after " << done;
      EXPECT_EQ(LastAutoinc(), std::stoll(words[1])) << "LASTAUTOINC after " << done;
    } else {
      ASSERT_NO_THROW(Ours(step)) << done;
      Exec(step == "START TRANSACTION" ? "BEGIN" : step);
    }
    const std::string problem = RowsAgree();
    EXPECT_TRUE(problem.empty()) << "after " << done << "\n" << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AutoincBesideTableComponent, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// A query over a database file that names a table of MEMORY (INSERT INTO MEMORY M) reaches it
// through its session's MEMORY database, as the table components of that session and
// LASTAUTOINC(M MEMORY, ID) do: the three name the same last value. The statement ran in a
// storage session of the query's own, and LASTAUTOINC answered a component's earlier post.
class AutoincOfMemoryTableFromFile : public testing::DifferentialStoreTest,
                                     public ::testing::WithParamInterface<testing::Store> {
 protected:
  void SetUp() override {
    testing::DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
  }
  void TearDown() override {
    table.reset();
    testing::DifferentialStoreTest::TearDown();
  }
  std::unique_ptr<TORVTable> table;
};

TEST_P(AutoincOfMemoryTableFromFile, NamesTheLastValueOfTheSessionsMemoryConnection) {
  ASSERT_NO_THROW(Ours("CREATE TABLE ONE (X INTEGER)"));
  ASSERT_NO_THROW(Ours("INSERT INTO ONE VALUES (1)"));
  ASSERT_NO_THROW(Ours("CREATE TABLE MEMORY M (ID AUTOINC, K INTEGER)"));
  table = std::make_unique<TORVTable>();
  table->SetDatabaseName("MEMORY");
  table->SetTableName("M");
  table->Open();
  table->Append();
  table->FieldByName("K")->AssignValue(platform::data::Variant(1LL));
  table->Post();
  const std::string last = "SELECT LASTAUTOINC(M MEMORY, ID) FROM ONE";
  EXPECT_EQ(Ours(last), (testing::Rows{{testing::Cell(int64_t{1})}}));
  ASSERT_NO_THROW(Ours("INSERT INTO MEMORY M (K) VALUES (2), (3)"));
  EXPECT_EQ(Ours(last), (testing::Rows{{testing::Cell(int64_t{3})}}));
  EXPECT_EQ(table->LastAutoincValue("ID"), 3);
  table->Append();
  table->FieldByName("K")->AssignValue(platform::data::Variant(4LL));
  table->Post();
  EXPECT_EQ(Ours(last), (testing::Rows{{testing::Cell(int64_t{4})}}));
  EXPECT_EQ(Ours("SELECT ID, K FROM MEMORY M ORDER BY ID"),
            (testing::Rows{{testing::Cell(int64_t{1}), testing::Cell(int64_t{1})},
                           {testing::Cell(int64_t{2}), testing::Cell(int64_t{2})},
                           {testing::Cell(int64_t{3}), testing::Cell(int64_t{3})},
                           {testing::Cell(int64_t{4}), testing::Cell(int64_t{4})}}));
  table.reset();
  ASSERT_NO_THROW(Ours("DROP TABLE MEMORY M"));
}

INSTANTIATE_TEST_SUITE_P(Files, AutoincOfMemoryTableFromFile, ::testing::ValuesIn(testing::kFileStores),
                         testing::StoreParamName);

}  // namespace
}  // namespace orv::autoinc_beside_table_component_test
