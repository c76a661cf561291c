// LASTAUTOINC(table, column) in the programs that link the engine: the expression engine's
// registration registers the table component as what the function opens its table with, so
// it answers through the query component on every store (before, only a test that registered
// a lookup of its own could use it; every program was refused with "needs the table component
// of the access layer to open the table, and none is registered"). It gives the last value the
// column's autoincrement handed out, as SQLite's last_insert_rowid() does for a connection
// that inserts into one table: in a VALUES of several rows each row reads the value of the
// row before it, as the rows go in one by one; where a nested query stands among the values,
// every value is computed before the first row goes in, and each LASTAUTOINC of the statement
// reads the value before it. On a multi-user file it is the connection's own last value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// On a multi-user file each connection has its own last value: one that inserted nothing into
// the table is refused, as the storage's sequences are, until it inserts.
TEST_P(LastAutoinc, IsTheConnectionsOwnOnAMultiUserFile) {
  if (GetParam() != testing::Store::MultiUserFile) GTEST_SKIP() << "a multi-user file only";
  ASSERT_NO_THROW(Ours("INSERT INTO AU (K) VALUES (1), (2)"));
  auto other = NewDatabase("other", dir.File("differential.odb"));
  other->SetMultiUser(true);
  other->Open();
  const auto on_other = [&](const std::string& Sql) {
    const std::string mine = name;
    name = "other";
    testing::Rows rows;
    try {
      rows = Ours(Sql);
    } catch (...) {
      name = mine;
      throw;
    }
    name = mine;
    return rows;
  };
  const std::string last = "SELECT TOP 1 LASTAUTOINC(AU, ID) FROM AU";
  try {
    on_other(last);
    ADD_FAILURE() << "a connection without an insert of its own answered";
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30012) << e.what();
  }
  on_other("INSERT INTO AU (K) VALUES (3)");
  ASSERT_NO_THROW(Ours("INSERT INTO AU (K) VALUES (4)"));
  EXPECT_EQ(on_other(last), testing::Rows{{testing::I(3)}});
  EXPECT_EQ(Ours(last), testing::Rows{{testing::I(4)}});
}

INSTANTIATE_TEST_SUITE_P(Stores, LastAutoinc, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::lastautoinc_test
