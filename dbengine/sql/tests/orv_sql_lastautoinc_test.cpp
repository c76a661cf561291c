// LASTAUTOINC(table, column) in the programs that link the engine: the expression engine's
// registration registers the table component as what the function opens its table with, so
// it answers through the query component on every store (before, only a test that registered
// a lookup of its own could use it; every program was refused with "needs the table component
// of the access layer to open the table, and none is registered"). It gives the last value the
// column's autoincrement handed out, as SQLite's last_insert_rowid() does for a connection
// that inserts into one table: in a VALUES of several rows each row reads the value of the
// row before it, as the rows go in one by one; where a nested query stands among the values,
// every value is computed before the first row goes in, and each LASTAUTOINC of the statement
// reads the value before it. Once a connection inserted into the table it is that connection's
// own last value, on every store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/access/orv_main_session.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::lastautoinc_test {
namespace {

class LastAutoinc : public testing::PreparedOnStoreTest {
 protected:
  void SetUp() override {
    PreparedOnStoreTest::SetUp();
    ASSERT_NO_THROW(Ours("CREATE TABLE AU (ID AUTOINC, K INTEGER)"));
    Exec("CREATE TABLE AU (ID INTEGER PRIMARY KEY AUTOINCREMENT, K INTEGER)");
  }
};

TEST_P(LastAutoinc, GivesTheLastValueHandedOut) {
  const std::vector<std::string> checks = {
      "INSERT INTO AU (K) VALUES (5)",
      "SELECT ID, K, LASTAUTOINC(AU, ID) FROM AU ||| SELECT ID, K, last_insert_rowid() FROM AU",
      "INSERT INTO AU (K) VALUES (LASTAUTOINC(AU, ID) * 10) ||| INSERT INTO AU (K) VALUES (last_insert_rowid() * 10)",
      "SELECT ID, K FROM AU",
      // Row by row: each row reads the value the row before it was given.
      "INSERT INTO AU (K) VALUES (LASTAUTOINC(AU, ID)), (LASTAUTOINC(AU, ID) + 100) ||| INSERT INTO AU (K) VALUES "
      "(last_insert_rowid()), (last_insert_rowid() + 100)",
      "SELECT ID, K FROM AU",
      // A nested query among the values: all of them first, so both read 4.
      "INSERT INTO AU (K) VALUES (LASTAUTOINC(AU, ID)), ((SELECT COUNT(*) FROM AU) * 0 + LASTAUTOINC(AU, ID)) ||| "
      "INSERT INTO AU (K) VALUES (4), (4)",
      "SELECT ID, K FROM AU",
      "SELECT MAX(ID), LASTAUTOINC(AU, ID) FROM AU ||| SELECT MAX(ID), last_insert_rowid() FROM AU",
  };
  for (const std::string& line : checks) {
    const std::string problem = Compare(testing::Spell(line));
    EXPECT_TRUE(problem.empty()) << line << "\n" << problem;
  }
  // Prepared once, run again: each run reads the value the run before it was given.
  const testing::BoundValue zero = testing::Bound("n", platform::data::ftInteger, "0");
  ExpectRunsAgree("INSERT INTO AU (K) VALUES (LASTAUTOINC(AU, ID) + :n) ||| INSERT INTO AU (K) VALUES "
                  "(last_insert_rowid() + :n)",
                  {{zero}, {}, {testing::Bound("n", platform::data::ftInteger, "1000")}}, "SELECT ID, K FROM AU");
}

// A row refused (here by a unique index) gives back the value it took: the next row takes it,
// and LASTAUTOINC names the last value a row that stays took. LASTAUTOINC named the refused
// row's value (2 where the only row held 1); on MEMORY the next row then took 3, on the files 2.
// A statement refused as a whole (an INSERT ... SELECT outside a transaction) and a ROLLBACK
// take back the values of all their rows, as they take back the rows; SQLite's
// last_insert_rowid() names the last row inserted even where it was taken back so, and is
// spelled with the answer there.
TEST_P(LastAutoinc, NamesTheLastValueARowThatStaysTook) {
  const auto expect = [&](const std::string& Line) {
    const std::string problem = Compare(testing::Spell(Line));
    EXPECT_TRUE(problem.empty()) << Line << "\n" << problem;
  };
  const auto refused = [&](const std::string& Line) {
    const std::string problem = CompareRefused(testing::Spell(Line), "Native error: 30320", "UNIQUE constraint failed");
    EXPECT_TRUE(problem.empty()) << Line << "\n" << problem;
  };
  const std::string rows = "SELECT ID, K, LASTAUTOINC(AU, ID) FROM AU ||| SELECT ID, K, last_insert_rowid() FROM AU";
  ASSERT_NO_FATAL_FAILURE(Both("CREATE UNIQUE INDEX UK ON AU (K)"));
  expect("INSERT INTO AU (K) VALUES (5)");
  refused("INSERT INTO AU (K) VALUES (5)");
  expect(rows);
  expect("INSERT INTO AU (K) VALUES (6)");
  expect(rows);
  // The rows before a refused row of a VALUES list stay (SQLite takes the statement back).
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO AU (K) VALUES (7)"));
  refused("INSERT INTO AU (K) VALUES (7), (6) ||| INSERT INTO AU (K) VALUES (6)");
  expect(rows);
  // An INSERT ... SELECT refused takes back all its rows.
  refused("INSERT INTO AU (K) SELECT K + 10 FROM AU UNION ALL SELECT K FROM AU WHERE K = 5");
  expect("SELECT ID, K, LASTAUTOINC(AU, ID) FROM AU ||| SELECT ID, K, 3 FROM AU");
  expect("INSERT INTO AU (K) VALUES (8)");
  expect(rows);
  // Inside a transaction a refused row gives back its value; a ROLLBACK gives back those of
  // the transaction's rows.
  ASSERT_NO_THROW(Ours("START TRANSACTION"));
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  expect("INSERT INTO AU (K) VALUES (100)");
  refused("INSERT INTO AU (K) VALUES (100)");
  expect(rows);
  expect("INSERT INTO AU (K) SELECT 101 FROM AU WHERE K = 5");
  expect(rows);
  ASSERT_NO_THROW(Ours("ROLLBACK"));
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
  expect("SELECT ID, K, LASTAUTOINC(AU, ID) FROM AU ||| SELECT ID, K, 4 FROM AU");
  expect("INSERT INTO AU (K) VALUES (9)");
  expect(rows);
}

// Each connection's last value is its own once it inserted into the table: connection X
// inserts ID 1, connection Y ID 2, and X's LASTAUTOINC stays 1, on every store (the sessions of
// MEMORY and the connections of a single-user file share the table's counter, not their last
// values). A connection that inserted nothing into the table answers the table's last value on
// MEMORY and a single-user file, and is refused on a multi-user file, as the storage's
// sequences are, until it inserts.
TEST_P(LastAutoinc, IsTheConnectionsOwnOnceItInserted) {
  const bool memory = GetParam() == testing::Store::Memory;
  // Y: a database component of its own on the file; on MEMORY that of another session.
  TORVSession other_session;
  other_session.SetSessionName("Other");
  other_session.Open();
  std::unique_ptr<TORVDatabase> other;
  if (!memory) {
    other = NewDatabase("other", dir.File("differential.odb"));
    other->SetMultiUser(GetParam() == testing::Store::MultiUserFile);
    other->Open();
  }
  const auto on_other = [&](const std::string& Sql) {
    TORVQuery q;
    if (memory) q.SetSessionName("Other");
    q.SetDatabaseName(memory ? "MEMORY" : "other");
    q.SetSQL(Sql);
    if (Sql.rfind("SELECT", 0) != 0) {
      q.ExecSQL();
      return testing::Rows{};
    }
    q.Open();
    return QueryRows(q);
  };
  const std::string last = "SELECT TOP 1 LASTAUTOINC(AU, ID) FROM AU";
  ASSERT_NO_THROW(Ours("INSERT INTO AU (K) VALUES (1)"));
  if (GetParam() == testing::Store::MultiUserFile) {
    try {
      on_other(last);
      ADD_FAILURE() << "a connection without an insert of its own answered";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 30012) << e.what();
    }
  } else {
    EXPECT_EQ(on_other(last), testing::Rows{{testing::I(1)}});
  }
  ASSERT_NO_THROW(on_other("INSERT INTO AU (K) VALUES (2)"));
  EXPECT_EQ(Ours(last), testing::Rows{{testing::I(1)}});
  EXPECT_EQ(on_other(last), testing::Rows{{testing::I(2)}});
  ASSERT_NO_THROW(Ours("INSERT INTO AU (K) VALUES (3)"));
  EXPECT_EQ(Ours(last), testing::Rows{{testing::I(3)}});
  EXPECT_EQ(on_other(last), testing::Rows{{testing::I(2)}});
  EXPECT_EQ(Ours("SELECT ID, K FROM AU"),
            (testing::Rows{{testing::I(1), testing::I(1)}, {testing::I(2), testing::I(2)}, {testing::I(3), testing::I(3)}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, LastAutoinc, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::lastautoinc_test
