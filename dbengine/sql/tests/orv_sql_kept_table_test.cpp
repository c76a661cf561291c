// A table of a database file stays loaded between the statements of one process (its files,
// metadata and managers are not read again for every statement), and a statement over many rows
// takes its table locks once. Checked with two real processes on one file and the file's real
// byte-range locks: what the other process commits (rows, a new column, a dropped table, a table
// made again under the name) is seen by the next statement here, what this process changes in
// a table's structure is seen at once, and a statement over many rows still meets the record
// lock of a row the other process is editing, with the record lock error, changing nothing.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace kept_table_test {

enum KeptTablePeerOp : int32_t {
  kQuit = 0,
  kOpen,    // opens the database: 0
  kSql,     // runs kPeerStatements[Arg]: the rows it changed, -2 when it failed
  kEdit,    // begins an edit of row ID = Arg, keeping its record lock: 0
  kCancel,  // cancels that edit: 0
};

const char* const kPeerStatements[] = {
    "INSERT INTO T VALUES (1001, 7)",
    "ALTER TABLE T ADD (W INTEGER)",
    "DROP TABLE T",
    "CREATE TABLE T (NAME VARCHAR(8))",
    "INSERT INTO T VALUES ('peer')",
    "TRUNCATE TABLE T",
    "INSERT INTO T VALUES (11, 0)",
};

// The first column of the first row of a query, as text.
std::string Value(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  q.Open();
  const std::string v = q.Fields()[0]->AsString();
  q.Close();
  return v;
}

int32_t ColumnsOf(const std::string& Table) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL("SELECT * FROM " + Table);
  q.Open();
  const auto n = static_cast<int32_t>(q.Fields().Count());
  q.Close();
  return n;
}

class KeptTable : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override {
    if (Self.Receive() != kOpen || Self.Receive() < 0) return 0;
    engine.Startup();
    {
      auto d = OpenDatabase();
      TORVSQLTargetTable editor;
      Self.Send(0);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op <= kQuit || arg < 0) break;
        switch (op) {
          case kSql: {
            int32_t rows = -2;
            try {
              rows = RunStatement(kPeerStatements[arg]);
            } catch (...) {
            }
            Self.Send(rows);
            break;
          }
          case kEdit:
            BeginEditOfRow(d->Handle(), editor, arg);
            Self.Send(0);
            break;
          case kCancel:
            editor.Close();
            Self.Send(0);
            break;
          default: Self.Send(-1);
        }
      }
    }
    engine.Shutdown();
    return 0;
  }
  // Whether this process keeps table Name loaded with no cursor on it.
  bool Kept(const std::string& Name) const {
    auto* session = dynamic_cast<TORVLocalSession*>(db->Handle());
    if (!session || !session->FDatabaseData) return false;
    TORVDatabaseData& data = *session->FDatabaseData;
    for (int32_t i = 0; i < data.TableDataCount(); ++i) {
      auto* disk = dynamic_cast<TORVDiskTableData*>(data.TableDataAt(i));
      if (disk && SameName(disk->FTableName, Name) && disk->FCursorList.empty())
        return disk->KeptOpen();
    }
    return false;
  }
};

TEST_F(KeptTable, SeesWhatAnotherProcessCommitsToTheTableAndToItsStructure) {
  StartBoth(3);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "3");
  ASSERT_TRUE(Kept("T")) << "the statement's table stays loaded";

  // A row the other process commits is in the next statement's result.
  ASSERT_EQ(Ask(kSql, 0), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "4");
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "7");
  EXPECT_EQ(RunStatement("INSERT INTO T VALUES (5, 1)"), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "5");

  // A column the other process adds: the table is made again in the file, and the next
  // statement here reads the new one.
  ASSERT_EQ(Ask(kSql, 1), 0);
  EXPECT_EQ(ColumnsOf("T"), 3);
  EXPECT_EQ(RunStatement("INSERT INTO T (ID, V, W) VALUES (6, 0, 9)"), 1);
  EXPECT_EQ(Value("SELECT SUM(W) FROM T"), "9");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "6");

  // A table the other process dropped is gone for this one too: no statement reads or writes
  // the pages it had.
  ASSERT_EQ(Ask(kSql, 2), 0);
  EXPECT_NE(DatabaseErrorOf([] { Value("SELECT COUNT(*) FROM T"); }), "");
  EXPECT_NE(DatabaseErrorOf([] { RunStatement("INSERT INTO T (ID, V, W) VALUES (7, 0, 0)"); }), "");

  // Made again under the name with other columns: the new table is the one read.
  ASSERT_EQ(Ask(kSql, 3), 0);
  ASSERT_EQ(Ask(kSql, 4), 1);
  EXPECT_EQ(Value("SELECT NAME FROM T"), "peer");
  EXPECT_EQ(ColumnsOf("T"), 1);
}

// The other process truncates T and puts in as many rows as it had: T's state and row count
// come back to what this process last saw, and yet its next statements read the new rows, also
// through T's index (whose pages this process had checked at that state).
TEST_F(KeptTable, SeesATableTruncatedAndFilledUpToTheStateItHad) {
  StartBoth(3);
  RunStatement("CREATE INDEX T_ID ON T (ID)");
  const auto rows = [](const std::string& Sql) {
    TORVQuery q;
    q.SetDatabaseName("Archive");
    q.SetSQL(Sql);
    q.Open();
    std::string s = testing::DatasetRowsText(q);
    q.Close();
    return s;
  };
  EXPECT_EQ(rows("SELECT ID FROM T ORDER BY ID"), "1;2;3");
  EXPECT_EQ(rows("SELECT V FROM T WHERE ID = 2"), "0");
  ASSERT_EQ(Ask(kSql, 5), 0);
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Ask(kSql, 6), 1);
  EXPECT_EQ(rows("SELECT ID FROM T ORDER BY ID"), "11;11;11");
  EXPECT_EQ(rows("SELECT V FROM T WHERE ID = 2"), "");
}

// A prepared query keeps its plan between runs; what the other process commits meanwhile (a
// row, a new column, a dropped table, a table made again with other columns) is in the next
// run's result or gives a clear error, never the rows or columns of before.
TEST_F(KeptTable, PreparedQueryFollowsWhatAnotherProcessCommits) {
  StartBoth(3);
  TORVQuery range, key;
  range.SetDatabaseName("Archive");
  key.SetDatabaseName("Archive");
  range.SetSQL("SELECT * FROM T WHERE ID >= :LOW");
  key.SetSQL("SELECT V FROM T WHERE ID = :ID");
  range.Prepare();
  key.Prepare();
  const auto rows = [](TORVQuery& Q) {
    Q.Open();
    std::string s = testing::DatasetRowsText(Q);
    Q.Close();
    return s;
  };
  range.ParamByName("LOW")->SetAsInteger(2);
  key.ParamByName("ID")->SetAsInteger(1001);
  EXPECT_EQ(rows(range), "2|0;3|0");
  EXPECT_EQ(rows(key), "");
  const TORVSQLCommand* kept = range.StmtHandle()->LastCommand();
  range.ParamByName("LOW")->SetAsInteger(3);
  EXPECT_EQ(rows(range), "3|0");
  EXPECT_EQ(range.StmtHandle()->LastCommand(), kept) << "the plan is kept between runs";

  ASSERT_EQ(Ask(kSql, 0), 1);  // the row (1001, 7)
  EXPECT_EQ(rows(key), "7");
  EXPECT_EQ(rows(range), "3|0;1001|7");

  ASSERT_EQ(Ask(kSql, 1), 0);  // a column W
  EXPECT_EQ(rows(range), "3|0|null;1001|7|null");
  EXPECT_EQ(rows(key), "7");

  ASSERT_EQ(Ask(kSql, 2), 0);  // the table dropped
  EXPECT_NE(DatabaseErrorOf([&] { rows(range); }), "");
  EXPECT_NE(DatabaseErrorOf([&] { rows(key); }), "");

  ASSERT_EQ(Ask(kSql, 3), 0);  // made again as T (NAME)
  ASSERT_EQ(Ask(kSql, 4), 1);
  EXPECT_NE(DatabaseErrorOf([&] { rows(key); }), "") << "no column ID any more";
  TORVQuery all;
  all.SetDatabaseName("Archive");
  all.SetSQL("SELECT * FROM T WHERE NAME <> :N");
  all.Prepare();
  all.ParamByName("N")->SetAsString("x");
  EXPECT_EQ(rows(all), "peer");
}

// A prepared INSERT of a multi-user file does not keep its table open between its runs: the
// other process's structure changes are not refused because of it, and each run writes the
// table as the other process left it, or fails with the engine's error.
TEST_F(KeptTable, PreparedInsertLeavesTheTableToAnotherProcessBetweenRuns) {
  StartBoth(3);
  TORVQuery insert;
  insert.SetDatabaseName("Archive");
  insert.SetSQL("INSERT INTO T VALUES (:ID, :V)");
  insert.Prepare();
  const auto put = [&](int32_t Id, int32_t V) {
    insert.ParamByName("ID")->SetAsInteger(Id);
    insert.ParamByName("V")->SetAsInteger(V);
    insert.ExecSQL();
    return insert.RowsAffected();
  };
  EXPECT_EQ(put(10, 1), 1);
  ASSERT_EQ(Ask(kSql, 0), 1) << "the other process commits a row";
  EXPECT_EQ(put(11, 1), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "6");
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "9");

  RunStatement("START TRANSACTION");
  EXPECT_EQ(put(12, 1), 1);
  EXPECT_EQ(put(13, 1), 1);
  RunStatement("COMMIT");
  ASSERT_EQ(Ask(kSql, 1), 0) << "the other process adds a column W while the INSERT stays prepared";
  EXPECT_EQ(put(14, 2), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T WHERE W IS NULL AND ID BETWEEN 10 AND 14"), "5");

  ASSERT_EQ(Ask(kSql, 2), 0) << "the other process drops the table";
  EXPECT_NE(DatabaseErrorOf([&] { put(15, 0); }), "");
  ASSERT_EQ(Ask(kSql, 3), 0) << "and makes it again with one column";
  EXPECT_NE(DatabaseErrorOf([&] { put(16, 0); }), "") << "two values for one column";
  ASSERT_EQ(Ask(kSql, 4), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "1");
}

// A transaction writing the table holds its change lock from its first row to its commit, and
// its later statements take the loaded table as current without reading the file's commit
// counter. That lock ends with the commit: what the other process commits between two such
// transactions (a row, then a new column) is seen by the next one from its first statement on.
TEST_F(KeptTable, ATransactionAfterAnotherProcessesCommitSeesIt) {
  StartBoth(3);
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RunStatement("START TRANSACTION");
    for (int32_t i = 0; i < 4; ++i) {
      const std::string id = std::to_string(100 * (round + 1) + i);
      EXPECT_EQ(RunStatement("INSERT INTO T VALUES (" + id + ", 1)"), 1);
      EXPECT_EQ(Value("SELECT COUNT(*) FROM T WHERE ID = " + id), "1");
    }
    RunStatement("COMMIT");
    ASSERT_TRUE(Kept("T"));
    // Between this transaction and the next the other process commits a row of its own, then
    // a new column.
    ASSERT_EQ(Ask(kSql, round), round == 0 ? 1 : 0);
  }
  RunStatement("START TRANSACTION");
  EXPECT_EQ(RunStatement("INSERT INTO T (ID, V, W) VALUES (300, 1, 5)"), 1);
  EXPECT_EQ(RunStatement("INSERT INTO T (ID, V, W) VALUES (301, 1, 5)"), 1);
  EXPECT_EQ(ColumnsOf("T"), 3);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "14");
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "17");
  RunStatement("COMMIT");
  EXPECT_EQ(Value("SELECT SUM(W) FROM T"), "10");
  EXPECT_EQ(Value("SELECT V FROM T WHERE ID = 1001"), "7");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "14");
}

TEST_F(KeptTable, ThisProcessesOwnStructureChangesAreSeenAtOnce) {
  StartBoth(3);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "3");
  ASSERT_TRUE(Kept("T"));

  RunStatement("ALTER TABLE T ADD (X INTEGER)");
  EXPECT_EQ(ColumnsOf("T"), 3);
  EXPECT_EQ(RunStatement("UPDATE T SET X = ID * 2"), 3);
  EXPECT_EQ(Value("SELECT SUM(X) FROM T"), "12");

  RunStatement("CREATE INDEX T_X ON T (X)");
  EXPECT_EQ(Value("SELECT ID FROM T WHERE X = 4"), "2");

  RunStatement("TRUNCATE TABLE T");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "0");
  EXPECT_EQ(RunStatement("INSERT INTO T VALUES (8, 0, 1)"), 1);

  RunStatement("RENAME TABLE T TO U");
  EXPECT_NE(DatabaseErrorOf([] { Value("SELECT COUNT(*) FROM T"); }), "");
  EXPECT_EQ(Value("SELECT SUM(ID) FROM U"), "8");

  // A new T is a new table, not what the old name held.
  RunStatement("CREATE TABLE T (A VARCHAR(4))");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "0");
  EXPECT_EQ(ColumnsOf("T"), 1);
  RunStatement("DROP TABLE U");
  EXPECT_NE(DatabaseErrorOf([] { Value("SELECT COUNT(*) FROM U"); }), "");

  // A transaction rolled back leaves the table as it was stored.
  RunStatement("START TRANSACTION");
  EXPECT_EQ(RunStatement("INSERT INTO T VALUES ('tx')"), 1);
  RunStatement("ROLLBACK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "0");
  EXPECT_EQ(RunStatement("INSERT INTO T VALUES ('ok')"), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "1");
}

TEST_F(KeptTable, AtMostALimitedNumberOfTablesStayLoadedTheLongestIdleGoFirst) {
  MakeFile([](TORVDatabase&) { return RunStatement("CREATE TABLE T (ID INTEGER)") == 0; });
  Start();
  const int32_t tables = static_cast<int32_t>(TORVDiskDatabaseData::kMaxKeptTables) + 6;
  for (int32_t i = 0; i < tables; ++i) {
    const std::string name = "K" + std::to_string(i);
    RunStatement("CREATE TABLE " + name + " (A INTEGER)");
    EXPECT_EQ(RunStatement("INSERT INTO " + name + " VALUES (" + std::to_string(i) + ")"), 1);
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < tables; ++i) kept += Kept("K" + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(kept, static_cast<int32_t>(TORVDiskDatabaseData::kMaxKeptTables));
  EXPECT_FALSE(Kept("K0"));
  EXPECT_TRUE(Kept("K" + std::to_string(tables - 1)));
  // A table let go is loaded again when it is used.
  EXPECT_EQ(Value("SELECT A FROM K0"), "0");
  EXPECT_TRUE(Kept("K0"));
}

TEST_F(KeptTable, AStatementOverManyRowsMeetsAnotherProcessesRecordLock) {
  constexpr int32_t kRows = 200;
  StartBoth(kRows);
  // Nobody edits: the statements take their locks once and change every row.
  EXPECT_EQ(RunStatement("UPDATE T SET V = V + 1"), kRows);
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), std::to_string(kRows));
  EXPECT_EQ(RunStatement("UPDATE T SET V = 0"), kRows);

  // The other process edits row 150. An UPDATE or DELETE going through all rows reaches it,
  // is refused it with the record lock error, and leaves nothing changed.
  ASSERT_EQ(Ask(kEdit, 150), 0);
  std::string error = DatabaseErrorOf([] { RunStatement("UPDATE T SET V = V + 1"); });
  EXPECT_NE(error.find("-12"), std::string::npos) << error;
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "0");
  error = DatabaseErrorOf([] { RunStatement("DELETE FROM T WHERE ID >= 100"); });
  EXPECT_NE(error, "");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), std::to_string(kRows));

  // Inside a transaction too: the rows before the locked one change, the locked one is refused.
  RunStatement("START TRANSACTION");
  error = DatabaseErrorOf([] { RunStatement("UPDATE T SET V = 1 WHERE ID > 100"); });
  EXPECT_NE(error.find("-12"), std::string::npos) << error;
  RunStatement("ROLLBACK");
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "0");

  // Rows the other process does not edit can still be changed while it edits.
  EXPECT_EQ(RunStatement("UPDATE T SET V = 1 WHERE ID < 10"), 9);

  // The edit ends: every row can be changed again, in and out of a transaction.
  ASSERT_EQ(Ask(kCancel), 0);
  EXPECT_EQ(RunStatement("UPDATE T SET V = 1"), kRows);
  RunStatement("START TRANSACTION");
  EXPECT_EQ(RunStatement("DELETE FROM T WHERE ID > 150"), 50);
  RunStatement("COMMIT");
  EXPECT_EQ(Value("SELECT SUM(V) FROM T"), "150");
}

}  // namespace kept_table_test
}  // namespace orv::testing
