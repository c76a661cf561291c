// A prepared SELECT of one table keeps that table open between its runs (MEMORY and a
// single-user database file; on a multi-user file it opens the table at each run) while nothing
// else opens it. What this process does to the table meanwhile (ALTER, CREATE INDEX, TRUNCATE,
// an exclusive open, RENAME, DROP and CREATE again, rows written by other statements, by a
// table component open all along, or rolled back) is neither refused because of the kept table
// nor missed by the next run; each run reads the rows its own parameter values select, not
// those of the run before. Every store gives the same rows and errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/data/field.h"

namespace orv {
namespace {

class SelectKeptInput : public testing::SqlStoreTest {
 protected:
  static std::string Rows(TORVQuery& Q) {
    Q.Open();
    std::string s = testing::DatasetRowsText(Q);
    Q.Close();
    return s;
  }
};

TEST_P(SelectKeptInput, TableChangesOfThisProcessAreNeitherRefusedNorMissed) {
  Run("CREATE TABLE P (ID INTEGER NOT NULL, NAME VARCHAR(10), PRIMARY KEY (ID))");
  Run("INSERT INTO P VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  auto q = NewQuery("SELECT ID, NAME FROM P WHERE ID = :ID");
  q->Prepare();
  const auto get = [&](int32_t id) {
    q->ParamByName("ID")->SetAsInteger(id);
    return Rows(*q);
  };
  // Each change below meets the table kept open by the run just before it.
  const auto kept = [&] { return LeftAsKept("P"); };
  EXPECT_EQ(get(1), "1|a");
  EXPECT_EQ(get(2), "2|b");
  ASSERT_TRUE(kept()) << "the prepared statement keeps its table open between runs";

  Run("ALTER TABLE P ADD (EXTRA INTEGER)");
  EXPECT_EQ(get(3), "3|c");
  ASSERT_TRUE(kept());
  Run("CREATE INDEX P_NAME ON P (NAME)");
  EXPECT_EQ(get(1), "1|a");
  ASSERT_TRUE(kept());
  Run("TRUNCATE TABLE P");
  EXPECT_EQ(get(1), "") << "no row of before the TRUNCATE";
  Run("INSERT INTO P (ID, NAME) VALUES (4, 'd')");
  EXPECT_EQ(get(4), "4|d");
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
  EXPECT_EQ(get(4), "4|d");
  ASSERT_TRUE(kept());
  Run("RENAME TABLE P TO OLDP");
  EXPECT_ANY_THROW(get(4)) << "no table P: an error, never the rows of the renamed table";

  // Made again with other rows and the columns the other way round.
  Run("CREATE TABLE P (NAME VARCHAR(10), ID INTEGER NOT NULL, PRIMARY KEY (ID))");
  Run("INSERT INTO P VALUES ('new', 4)");
  EXPECT_EQ(get(4), "4|new");
  ASSERT_TRUE(kept());
  Run("DROP TABLE P");
  EXPECT_ANY_THROW(get(4));
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  Run("INSERT INTO P VALUES (4, 'again')");
  EXPECT_EQ(get(4), "4|again");
  q->UnPrepare();
  EXPECT_LE(OpenCursors("P"), 0) << "unprepared, the statement lets its table go";
  Run("DROP TABLE P");
  Run("DROP TABLE OLDP");
}

// Rows written between two runs, by other statements, by a table component that had the table
// open before the prepared statement kept it, and rows rolled back, are what the next run reads.
TEST_P(SelectKeptInput, RowsWrittenBetweenRunsAreSeen) {
  Run("CREATE TABLE P (ID INTEGER NOT NULL, NAME VARCHAR(10), V INTEGER, PRIMARY KEY (ID))");
  Run("INSERT INTO P VALUES (1, 'a', 10), (2, 'b', 20), (3, 'b', 30)");
  TORVTable component;
  component.SetDatabaseName(DatabaseName());
  component.SetTableName("P");
  component.SetIndexFieldNames("ID");
  component.Open();
  auto key = NewQuery("SELECT ID, NAME, V FROM P WHERE ID = :ID");
  auto named = NewQuery("SELECT ID FROM P WHERE NAME = :NAME");
  key->Prepare();
  named->Prepare();
  const auto by_key = [&](int32_t id) {
    key->ParamByName("ID")->SetAsInteger(id);
    return Rows(*key);
  };
  const auto by_name = [&](const std::string& name) {
    named->ParamByName("NAME")->SetAsString(name);
    return Rows(*named);
  };
  // A condition on a column without index, with other values at each run: the rows marked for
  // the values of one run are not those of the next.
  EXPECT_EQ(by_name("b"), "2;3");
  EXPECT_EQ(by_name("a"), "1");
  EXPECT_EQ(by_name("b"), "2;3");
  EXPECT_EQ(by_key(2), "2|b|20");

  Run("UPDATE P SET V = 21 WHERE ID = 2");
  EXPECT_EQ(by_key(2), "2|b|21");
  Run("INSERT INTO P VALUES (4, 'b', 40)");
  EXPECT_EQ(by_key(4), "4|b|40");
  EXPECT_EQ(by_name("b"), "2;3;4");

  // The component opened before both statements writes while they keep the table.
  EXPECT_EQ(by_key(1), "1|a|10");
  ASSERT_TRUE(component.FindKey({platform::data::Variant(1)}));
  component.Edit();
  component.FieldByName("NAME")->SetAsString("b");
  component.Post();
  EXPECT_EQ(by_key(1), "1|b|10");
  EXPECT_EQ(by_name("b"), "1;2;3;4");
  EXPECT_EQ(by_name("a"), "");
  component.Append();
  component.FieldByName("ID")->SetAsInteger(5);
  component.FieldByName("NAME")->SetAsString("a");
  component.Post();
  EXPECT_EQ(by_key(5), "5|a|null");
  EXPECT_EQ(by_name("a"), "5");
  ASSERT_TRUE(component.FindKey({platform::data::Variant(3)}));
  component.Delete();
  EXPECT_EQ(by_key(3), "");
  EXPECT_EQ(by_name("b"), "1;2;4");
  component.Close();

  // Rows of a transaction are read by the kept table inside it and are gone after ROLLBACK.
  Run("START TRANSACTION");
  Run("INSERT INTO P VALUES (6, 'tx', 60)");
  EXPECT_EQ(by_key(6), "6|tx|60");
  EXPECT_TRUE(LeftAsKept("P"));
  Run("UPDATE P SET V = 0 WHERE ID = 2");
  EXPECT_EQ(by_key(2), "2|b|0");
  EXPECT_EQ(by_name("tx"), "6");
  Run("ROLLBACK");
  EXPECT_EQ(by_key(6), "");
  EXPECT_EQ(by_key(2), "2|b|21");
  EXPECT_EQ(by_name("tx"), "");
  Run("START TRANSACTION");
  Run("INSERT INTO P VALUES (7, 'kept', 70)");
  Run("COMMIT");
  EXPECT_EQ(by_key(7), "7|kept|70");
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectKeptInput, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
