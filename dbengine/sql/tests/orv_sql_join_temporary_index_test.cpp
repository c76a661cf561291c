// A statement that reads a stored table sorted on a column no index of the table serves (a join
// on a text column, a GROUP BY, a DISTINCT) gives the table a temporary index for its cursors.
// The index goes with them, on MEMORY as on a database file: afterwards the table's definitions
// hold none, and the changes of structure SQLite makes after the same statements succeed here
// too, ALTER TABLE ... DROP of the joined column first, also after other DDL and later
// statements in between. SQLite, given the same tables and statements, gives the rows to expect.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

using testing::Store;

// The tables of the fault as it was found.
const std::vector<std::string> kJoinTables = {
    "CREATE TABLE T0 (I INTEGER, S VARCHAR(8))",
    "CREATE TABLE T2 (I INTEGER, S VARCHAR(8))",
    "INSERT INTO T0 VALUES (1, 'a')",
    "INSERT INTO T2 VALUES (1, 'a')",
};
const char* const kTextJoin = "SELECT A.I FROM T0 A JOIN T2 B ON A.S = B.S";
const char* const kDropJoinedS = "ALTER TABLE T0 DROP (S) ||| ALTER TABLE T0 DROP COLUMN S";

class JoinTemporaryIndex : public testing::DifferentialStoreTest {
 protected:
  // The temporary indexes among the definitions a table component reads of the table.
  int32_t TemporaryIndexes(const std::string& Table) {
    TORVTable t;
    t.SetDatabaseName(name);
    t.SetTableName(Table);
    t.IndexDefs().SetUpdated(false);
    t.IndexDefs().Update();
    int32_t count = 0;
    for (int32_t i = 0; i < t.AdvIndexDefs().GetCount(); ++i) count += t.AdvIndexDefs()[i]->Temporary ? 1 : 0;
    return count;
  }
  void Reset() {
    for (const char* sql : {"DROP TABLE IF EXISTS T0", "DROP TABLE IF EXISTS T2", "DROP TABLE IF EXISTS T3"})
      ASSERT_NO_FATAL_FAILURE(Both(sql));
    for (const std::string& sql : kJoinTables) ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
  // Each check against SQLite; then no table is left with a temporary index.
  void ExpectChecks(const std::vector<std::string>& Checks) {
    ExpectAgreement({}, Checks);
    for (const char* table : {"T0", "T2"}) EXPECT_EQ(TemporaryIndexes(table), 0) << table;
  }
};

class JoinTemporaryIndexStores : public JoinTemporaryIndex, public ::testing::WithParamInterface<Store> {};

// The fault as it was found, beside the shapes that were right: an INTEGER key, and no join.
TEST_P(JoinTemporaryIndexStores, TheJoinedTextColumnIsDropped) {
  OpenStore(GetParam());
  ASSERT_NO_FATAL_FAILURE(Reset());
  ExpectChecks({kTextJoin, kDropJoinedS, "SELECT * FROM T0", "SELECT I FROM T0 WHERE I = 1"});
  ASSERT_NO_FATAL_FAILURE(Reset());
  ExpectChecks({"SELECT A.S FROM T0 A JOIN T2 B ON A.I = B.I",
                "ALTER TABLE T0 DROP (I) ||| ALTER TABLE T0 DROP COLUMN I", "SELECT * FROM T0"});
  ASSERT_NO_FATAL_FAILURE(Reset());
  ExpectChecks({"SELECT A.I FROM T0 A", kDropJoinedS, "SELECT * FROM T0"});
}

// Every statement that sorts a stored table on a text column: after it, the column is dropped.
TEST_P(JoinTemporaryIndexStores, NoSortingStatementKeepsTheColumn) {
  OpenStore(GetParam());
  for (const char* sql : {
           kTextJoin,
           "SELECT A.I FROM T2 B JOIN T0 A ON B.S = A.S",
           "SELECT A.I, B.I FROM T0 A LEFT JOIN T2 B ON A.S = B.S",
           "SELECT A.I FROM T2 B RIGHT JOIN T0 A ON B.S = A.S ||| SELECT A.I FROM T0 A LEFT JOIN T2 B ON B.S = A.S",
           "SELECT A.I FROM T0 A, T2 B WHERE A.S = B.S",
           "SELECT A.I FROM T0 A JOIN T0 B ON A.S = B.S",
           "SELECT A.I FROM T0 A JOIN T2 B ON A.S = B.S AND A.I = B.I",
           "SELECT I FROM T2 WHERE I IN (SELECT A.I FROM T0 A JOIN T2 B ON A.S = B.S)",
           "SELECT I FROM T2 X WHERE EXISTS (SELECT * FROM T0 A JOIN T2 B ON A.S = B.S WHERE A.I = X.I)",
           "SELECT S, COUNT(*) FROM T0 GROUP BY S",
           "SELECT DISTINCT S FROM T0",
           "SELECT TOP 1 S FROM T0 ORDER BY S ||| SELECT S FROM T0 ORDER BY S LIMIT 1",
       }) {
    SCOPED_TRACE(sql);
    ASSERT_NO_FATAL_FAILURE(Reset());
    ExpectChecks({sql, kDropJoinedS, "SELECT * FROM T0",
                  "ALTER TABLE T2 DROP (S) ||| ALTER TABLE T2 DROP COLUMN S", "SELECT * FROM T2"});
  }
}

// What else once met the index left behind: other changes of structure, a change of the rows,
// another join; each before the joined column is dropped.
TEST_P(JoinTemporaryIndexStores, OtherChangesBetweenTheJoinAndTheDrop) {
  OpenStore(GetParam());
  const std::vector<std::vector<std::string>> between = {
      {"ALTER TABLE T0 ADD (X INTEGER) ||| ALTER TABLE T0 ADD COLUMN X INTEGER"},
      {"ALTER TABLE T0 MODIFY (S VARCHAR(20)) ||| SELECT 0"},
      {"ALTER TABLE T0 RENAME COLUMN S TO S2", "ALTER TABLE T0 RENAME COLUMN S2 TO S"},
      {"ALTER TABLE T0 RENAME S TO S2 ||| ALTER TABLE T0 RENAME COLUMN S TO S2",
       "SELECT A.I FROM T0 A JOIN T2 B ON A.S2 = B.S", "ALTER TABLE T0 DROP (S2) ||| ALTER TABLE T0 DROP COLUMN S2",
       "ALTER TABLE T0 ADD (S VARCHAR(8)) ||| ALTER TABLE T0 ADD COLUMN S VARCHAR(8)"},
      {"CREATE INDEX T0_I ON T0 (I)", "DROP INDEX T0.T0_I ||| DROP INDEX T0_I"},
      {"RENAME TABLE T0 TO T3 ||| ALTER TABLE T0 RENAME TO T3", "SELECT * FROM T3",
       "RENAME TABLE T3 TO T0 ||| ALTER TABLE T3 RENAME TO T0"},
      {"TRUNCATE TABLE T0 ||| DELETE FROM T0", "INSERT INTO T0 VALUES (2, 'b')"},
      {"DROP TABLE T0", "CREATE TABLE T0 (I INTEGER, S VARCHAR(8))", "INSERT INTO T0 VALUES (3, 'a')"},
      {"INSERT INTO T0 VALUES (2, 'b'), (3, 'a')", "UPDATE T0 SET S = 'b' WHERE I = 1", "DELETE FROM T0 WHERE I = 3",
       kTextJoin, "SELECT A.I, B.I FROM T0 A JOIN T0 B ON A.S = B.S"},
  };
  for (const std::vector<std::string>& steps : between) {
    SCOPED_TRACE(steps.front());
    ASSERT_NO_FATAL_FAILURE(Reset());
    std::vector<std::string> checks = {kTextJoin};
    checks.insert(checks.end(), steps.begin(), steps.end());
    for (const char* sql : {"SELECT * FROM T0", kDropJoinedS, "SELECT * FROM T0"}) checks.emplace_back(sql);
    ExpectChecks(checks);
  }
}

// A real index of the joined column is the table's own: the drop is refused while it stands, as
// SQLite refuses it, and succeeds once the index is dropped.
TEST_P(JoinTemporaryIndexStores, AnIndexOfTheColumnStillHoldsIt) {
  OpenStore(GetParam());
  ASSERT_NO_FATAL_FAILURE(Reset());
  ExpectChecks({"CREATE INDEX T0_S ON T0 (S)", kTextJoin});
  int32_t code = 0;
  try {
    Ours("ALTER TABLE T0 DROP (S)");
  } catch (const EORVException& e) {
    code = e.NativeError();
  }
  EXPECT_EQ(code, 30265);
  EXPECT_NE(sqlite3_exec(db, "ALTER TABLE T0 DROP COLUMN S", nullptr, nullptr, nullptr), SQLITE_OK);
  ExpectChecks({"SELECT * FROM T0", "DROP INDEX T0.T0_S ||| DROP INDEX T0_S", kDropJoinedS, "SELECT * FROM T0"});
}

INSTANTIATE_TEST_SUITE_P(Stores, JoinTemporaryIndexStores, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
