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
