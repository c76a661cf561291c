// A prepared INSERT ... VALUES keeps its target table open between its runs (MEMORY and a
// single-user database file; on a multi-user file it opens the table at each run) while nothing
// else opens the table. What this process does to the table meanwhile through other statements
// and components (ALTER, CREATE INDEX, TRUNCATE, an exclusive open, RENAME, DROP and CREATE
// again) is neither refused because of the kept table nor missed by the next run, a ROLLBACK
// takes back the rows the kept table wrote, and another statement on the table or the
// statement's end lets the table go. Every store gives the same rows and errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/tests/expect_code.h"
#include "platform/data/field.h"

namespace orv {
namespace {

class InsertKeptTarget : public testing::SqlStoreTest {
 protected:
  std::string Select(const std::string& Sql) const {
    auto q = NewQuery(Sql);
    q->Open();
    return testing::DatasetRowsText(*q);
  }
};

TEST_P(InsertKeptTarget, TableChangesOfThisProcessAreNeitherRefusedNorMissed) {
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  auto q = NewQuery("INSERT INTO P VALUES (:ID, :NAME)");
  q->Prepare();
  const auto put = [&](int32_t id, const std::string& name) {
    q->ParamByName("ID")->SetAsInteger(id);
    q->ParamByName("NAME")->SetAsString(name);
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 1);
  };
  // Each change below meets the target kept open by the run just before it.
  const auto kept = [&] { return LeftAsKept("P"); };
  put(1, "a");
  put(2, "b");
  ASSERT_TRUE(kept()) << "the prepared statement keeps its target open between runs";
  Run("ALTER TABLE P ADD (EXTRA INTEGER)");
  put(3, "c");
  ASSERT_TRUE(kept());
  Run("CREATE INDEX P_NAME ON P (NAME)");
  put(4, "d");
  ASSERT_TRUE(kept());
  EXPECT_EQ(Select("SELECT ID, NAME, EXTRA FROM P ORDER BY ID"), "1|a|null;2|b|null;3|c|null;4|d|null");
  EXPECT_EQ(Select("SELECT ID FROM P WHERE NAME = 'd'"), "4") << "the row is in the index made meanwhile";

  put(5, "e");
  ASSERT_TRUE(kept());
  Run("TRUNCATE TABLE P");
  put(6, "f");
  ASSERT_TRUE(kept());
  {
    TORVTable exclusive;
    exclusive.SetDatabaseName(DatabaseName());
    exclusive.SetTableName("P");
    exclusive.SetExclusive(true);
    exclusive.Open();
    EXPECT_EQ(exclusive.RecordCount(), 1);
    exclusive.Close();
  }
  put(7, "g");
  ASSERT_TRUE(kept());
  Run("RENAME TABLE P TO OLDP");
  EXPECT_ANY_THROW(put(8, "h")) << "no table P: an error, never a row in the renamed table";
  EXPECT_EQ(Select("SELECT ID, NAME FROM OLDP ORDER BY ID"), "6|f;7|g");

  // Made again with the columns the other way round: the values go by position into the new table.
  Run("CREATE TABLE P (NAME VARCHAR(10), ID INTEGER)");
  put(9, "10");
  ASSERT_TRUE(kept());
  Run("DROP TABLE P");
  Run("CREATE TABLE P (ID INTEGER)");
  ExpectCode(20259, [&] { put(11, "x"); });
  EXPECT_EQ(Select("SELECT COUNT(*) FROM P"), "0");
  Run("DROP TABLE P");
  Run("CREATE TABLE P (NAME VARCHAR(10), ID INTEGER)");
  put(12, "13");
  EXPECT_EQ(Select("SELECT NAME, ID FROM P"), "12|13");
  Run("DROP TABLE P");
  Run("DROP TABLE OLDP");
}

TEST_P(InsertKeptTarget, RollbackTakesBackTheRowsOfTheKeptTable) {
  Run("CREATE TABLE P (ID INTEGER NOT NULL, NAME VARCHAR(10), PRIMARY KEY (ID))");
  auto q = NewQuery("INSERT INTO P VALUES (:ID, :NAME)");
  q->Prepare();
  const auto put = [&](int32_t id, const std::string& name) {
    q->ParamByName("ID")->SetAsInteger(id);
    q->ParamByName("NAME")->SetAsString(name);
    q->ExecSQL();
  };
  put(1, "kept");
  Run("START TRANSACTION");
  for (int32_t id = 2; id <= 40; ++id) put(id, "tx" + std::to_string(id));
  ASSERT_TRUE(LeftAsKept("P")) << "the rows went through the kept table";
  Run("ROLLBACK");
  // The key of a row rolled back is free again, through the table still kept; the key of the
  // stored row is not.
  put(2, "again");
  EXPECT_TRUE(LeftAsKept("P"));
  EXPECT_THROW(put(1, "twice"), EORVEngineError);
  put(3, "after");
  Run("START TRANSACTION");
  put(4, "committed");
  Run("COMMIT");
  Run("START TRANSACTION");
  put(5, "dropped");
  put(6, "dropped");
  ASSERT_TRUE(LeftAsKept("P"));
  Run("ROLLBACK");
  put(7, "last");
  EXPECT_EQ(Select("SELECT ID, NAME FROM P ORDER BY ID"), "1|kept;2|again;3|after;4|committed;7|last");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM P WHERE ID = 5"), "0") << "the index holds no row rolled back";
}

// With a column list, the columns of the names are those of the table as it is at each run: a
// renamed column is no longer found, and the name given to another column leads there.
TEST_P(InsertKeptTarget, ColumnNamesFollowRenamedColumns) {
  Run("CREATE TABLE P (ID VARCHAR(10), NAME VARCHAR(10), V INTEGER)");
  auto q = NewQuery("INSERT INTO P (V, NAME) VALUES (:V, :NAME)");
  q->Prepare();
  const auto put = [&](int32_t v, const std::string& name) {
    q->ParamByName("V")->SetAsInteger(v);
    q->ParamByName("NAME")->SetAsString(name);
    q->ExecSQL();
  };
  put(1, "a");
  ASSERT_TRUE(LeftAsKept("P"));
  Run("ALTER TABLE P RENAME COLUMN NAME TO LABEL");
  ExpectCode(30258, [&] { put(2, "b"); });
  Run("ALTER TABLE P RENAME COLUMN ID TO NAME");
  put(3, "c");
  EXPECT_EQ(Select("SELECT NAME, LABEL, V FROM P ORDER BY V"), "null|a|1;c|null|3")
      << "the refused run wrote nothing; NAME is now the first column";
  Run("DROP TABLE P");
}

// An unprepared statement lets its table go at its end; so does a prepared one made to parse
// again (a parameter of another type).
TEST_P(InsertKeptTarget, OnlyAPreparedStatementKeepsItsTable) {
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  auto once = NewQuery("INSERT INTO P VALUES (:ID, 'x')");
  once->ParamByName("ID")->SetAsInteger(1);
  once->ExecSQL();
  EXPECT_LE(OpenCursors("P"), 0);
  Run("DROP TABLE P");
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  auto q = NewQuery("INSERT INTO P VALUES (:ID, :NAME)");
  q->Prepare();
  q->ParamByName("ID")->SetAsInteger(1);
  q->ParamByName("NAME")->SetAsString("a");
  q->ExecSQL();
  EXPECT_TRUE(LeftAsKept("P"));
  q->ParamByName("ID")->SetAsString("2");
  q->ExecSQL();
  EXPECT_TRUE(LeftAsKept("P")) << "the statement parsed again keeps one table, not two";
  // Another statement on the table lets the kept one go: it opens the table as a first open
  // would, and the next run opens it again.
  EXPECT_EQ(Select("SELECT ID, NAME FROM P ORDER BY ID"), "1|a;2|a");
  EXPECT_LE(OpenCursors("P"), 0);
  q->ParamByName("ID")->SetAsString("3");
  q->ExecSQL();
  EXPECT_TRUE(LeftAsKept("P"));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM P"), "3");
  q->UnPrepare();
  EXPECT_LE(OpenCursors("P"), 0) << "unprepared, the statement lets its table go";
  Run("DROP TABLE P");
}

INSTANTIATE_TEST_SUITE_P(Stores, InsertKeptTarget, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
