// START TRANSACTION, COMMIT and ROLLBACK on a database file and on the MEMORY database, against
// SQLite's BEGIN, COMMIT and ROLLBACK over the same statements. A rollback gives back every row,
// every index entry (the indexes answer searches and orders afterwards, and a unique index takes
// again what the rolled-back rows held), BLOB values and autoincrement counters. On MEMORY, whose
// tables every session shares as one, one transaction runs at a time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

using testing::Store;

struct TransactionCase {
  const char* Name;
  std::vector<std::string> Steps;  // "engine ||| sqlite"; statements and checks, in order
};

const std::vector<std::string> kTransactionSetup = {
    "CREATE TABLE T (I INTEGER, S VARCHAR(8), D DOUBLE)",
    "CREATE INDEX TI ON T (I)",
    "CREATE UNIQUE INDEX TS ON T (S)",
    "CREATE TABLE U (K INTEGER, B BLOB)",
    "CREATE INDEX UK ON U (K)",
    "INSERT INTO T VALUES (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', NULL), (4, 'd', 4.5), (5, NULL, 5.5)",
    "INSERT INTO U VALUES (1, 'one'), (2, 'two'), (3, NULL)",
};

// What the indexes answer after a transaction: searches, ranges and orders on every index.
const std::vector<std::string> kTransactionReadBack = {
    "SELECT I, S, D FROM T", "SELECT I FROM T WHERE I > 2", "SELECT I, S FROM T WHERE S = 'c'",
    "SELECT S FROM T WHERE S >= 'b'", "SELECT COUNT(*) FROM T WHERE I BETWEEN 2 AND 4",
    "SELECT K, B FROM U ||| SELECT K, nullif(hex(B), '') FROM U", "SELECT K FROM U WHERE K <= 2"};

std::vector<std::string> TransactionSteps(std::vector<std::string> Steps, const std::vector<std::string>& More) {
  Steps.insert(Steps.end(), More.begin(), More.end());
  return Steps;
}

const std::vector<TransactionCase>& TransactionCases() {
  static const std::vector<TransactionCase> cases = {
      {"RollbackGivesBackRowsAndIndexEntries",
       TransactionSteps({"START TRANSACTION ||| BEGIN", "INSERT INTO T VALUES (6, 'f', 6.5), (7, 'g', NULL)",
             "UPDATE T SET I = I * 10, S = 'x' WHERE I = 2", "DELETE FROM T WHERE I = 1 OR S = 'c'",
             // The transaction sees its own changes.
             "SELECT I, S FROM T", "SELECT I FROM T WHERE I > 5", "ROLLBACK"},
            TransactionSteps(kTransactionReadBack, {// The unique index holds again what the rollback gave back, and no
                             // longer what it took away.
                             "INSERT INTO T VALUES (8, 'f', NULL), (9, 'x', NULL)", "SELECT I, S FROM T WHERE S > 'e'"}))},
      {"CommitKeepsAndALaterRollbackStopsThere",
       TransactionSteps({"START TRANSACTION ||| BEGIN", "INSERT INTO T VALUES (6, 'f', 6.5)", "DELETE FROM T WHERE I = 2",
             "COMMIT", "START TRANSACTION ||| BEGIN", "DELETE FROM T", "UPDATE U SET K = K + 100",
             "SELECT COUNT(*) FROM T", "ROLLBACK"},
            kTransactionReadBack)},
      {"BlobValuesComeBack",
       TransactionSteps({"START TRANSACTION ||| BEGIN", "UPDATE U SET B = 'changed' WHERE K = 1", "DELETE FROM U WHERE K = 2",
             "INSERT INTO U VALUES (4, 'four')", "UPDATE U SET B = 'three' WHERE K = 3", "ROLLBACK"},
            TransactionSteps(kTransactionReadBack, {"INSERT INTO U VALUES (5, 'five')", "SELECT K, B FROM U ||| SELECT K, nullif(hex(B), '') FROM U"}))},
      {"ManyRowsAcrossTheStoresGrowth",
       TransactionSteps({"START TRANSACTION ||| BEGIN", "INSERT INTO T SELECT A.I * 1000 + B.I * 100 + C.I * 10 + E.I, "
             "'s' || (A.I * 1000 + B.I * 100 + C.I * 10 + E.I), NULL FROM T A, T B, T C, T E",
             "INSERT INTO T SELECT I + 10000, 't' || I, D FROM T", "SELECT COUNT(*), SUM(I) FROM T", "ROLLBACK"},
            kTransactionReadBack)},
      {"RepeatedRollbacks",
       TransactionSteps({"START TRANSACTION ||| BEGIN", "DELETE FROM T WHERE I < 4", "ROLLBACK", "START TRANSACTION ||| BEGIN",
             "UPDATE T SET S = 'z' WHERE I = 4", "ROLLBACK", "START TRANSACTION ||| BEGIN",
             "INSERT INTO T VALUES (6, 'z', NULL)", "COMMIT"},
            kTransactionReadBack)},
  };
  return cases;
}

class Transactions : public testing::DifferentialStoreTest,
                     public ::testing::WithParamInterface<std::tuple<size_t, Store>> {};

TEST_P(Transactions, AgreeWithSqlite) {
  const TransactionCase& c = TransactionCases()[std::get<0>(GetParam())];
  OpenStore(std::get<1>(GetParam()));
  for (const std::string& sql : kTransactionSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const std::string& line : c.Steps) {
    const testing::Spelling sql = testing::Spell(line);
    const std::string problem = Compare(sql);
    EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Transactions,
                         ::testing::Combine(::testing::Range<size_t>(0, TransactionCases().size()),
                                            testing::AllStores()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Store>>& param) {
                           return std::string(TransactionCases()[std::get<0>(param.param)].Name) + "_" +
                                  testing::StoreName(std::get<1>(param.param));
                         });

// ---- What only the engine answers --------------------------------------------------------------

class MemoryTransactions : public testing::DifferentialStoreTest {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(Store::Memory);
  }
  std::string Text(const std::string& Sql) { return testing::RowsText(Ours(Sql)); }
  int32_t CodeOf(const std::string& Sql) {
    try {
      Ours(Sql);
    } catch (const EORVException& e) {
      return e.NativeError();
    }
    return 0;
  }
};

TEST_F(MemoryTransactions, AutoincrementValuesComeBackWithTheRows) {
  Ours("CREATE TABLE A (N AUTOINC, S VARCHAR(4))");
  Ours("INSERT INTO A (S) VALUES ('a'), ('b')");
  Ours("START TRANSACTION");
  Ours("INSERT INTO A (S) VALUES ('c'), ('d')");
  EXPECT_EQ(Text("SELECT N, S FROM A"), "1|'a'\n2|'b'\n3|'c'\n4|'d'\n");
  Ours("ROLLBACK");
  Ours("INSERT INTO A (S) VALUES ('e')");
  EXPECT_EQ(Text("SELECT N, S FROM A"), "1|'a'\n2|'b'\n3|'e'\n");
  // A commit keeps what the transaction counted.
  Ours("START TRANSACTION");
  Ours("INSERT INTO A (S) VALUES ('f')");
  Ours("DELETE FROM A WHERE S = 'f'");
  Ours("COMMIT");
  Ours("INSERT INTO A (S) VALUES ('g')");
  EXPECT_EQ(Text("SELECT N, S FROM A"), "1|'a'\n2|'b'\n3|'e'\n5|'g'\n");
}

TEST_F(MemoryTransactions, EmptyingATableRollsBack) {
  Ours("CREATE TABLE E (I INTEGER, S VARCHAR(4))");
  Ours("CREATE INDEX EI ON E (I)");
  Ours("INSERT INTO E VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  Ours("START TRANSACTION");
  Ours("TRUNCATE TABLE E");
  EXPECT_EQ(Text("SELECT COUNT(*) FROM E"), "0\n");
  Ours("ROLLBACK");
  EXPECT_EQ(Text("SELECT I, S FROM E WHERE I >= 2"), "2|'b'\n3|'c'\n");
}

TEST_F(MemoryTransactions, OneTransactionAtATimeAndALeavingOneRollsBack) {
  Ours("CREATE TABLE M (I INTEGER)");
  Ours("INSERT INTO M VALUES (1)");
  Ours("START TRANSACTION");
  // Another session on MEMORY: the tables are the same, so its transaction could not be told
  // from this one.
  std::unique_ptr<TORVLocalSession> other = Connect("MEMORY");
  try {
    other->StartTransaction();
    ADD_FAILURE() << "a second transaction on MEMORY was started";
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30651);
  }
  EXPECT_FALSE(other->FInTransaction);
  Ours("INSERT INTO M VALUES (2)");
  // A session of the same database starts one while none other runs; meanwhile this session's
  // changes, which would belong to it and be taken back with it unannounced, are refused; the
  // session leaves within its transaction and takes it back.
  Ours("COMMIT");
  other->StartTransaction();
  EXPECT_EQ(CodeOf("INSERT INTO M VALUES (3)"), 30656);
  other.reset();
  EXPECT_EQ(Text("SELECT I FROM M"), "1\n2\n");
  Ours("INSERT INTO M VALUES (3)");
  EXPECT_EQ(Text("SELECT I FROM M"), "1\n2\n3\n");
  // Without a transaction nothing is rolled back.
  EXPECT_EQ(CodeOf("ROLLBACK"), 20229);
  EXPECT_EQ(CodeOf("COMMIT"), 20229);
}

}  // namespace
}  // namespace orv
