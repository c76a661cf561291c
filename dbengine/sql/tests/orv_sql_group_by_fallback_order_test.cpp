// A grouping gathers its groups in one pass over its input as the rows come, and when they
// outgrow its memory it reads the input again, sorted on the group columns. By then the input
// has been read once: a table read through an index for its WHERE (ID > 1 over an index on ID)
// kept the record bitmap of that read, built in that index's order, and walked it in the
// group columns' order after the index changed, so that groups came cut in several rows and
// with rows of other groups (SELECT J, COUNT(*) FROM G WHERE ID > 1 GROUP BY J answered
// 5|2, 7|1, 7|1, NULL|1, NULL|2 for 5|2, 7|3, NULL|2). The input may also come in an order of
// its own (a derived table with an ORDER BY, TOP over one, a set operation with an ORDER BY).
// Here the one pass gives way at its first group; every statement runs on MEMORY and on a
// database file opened single-user and multi-user against SQLite, with and without indexes
// on the columns the WHERE and the derived tables' orders read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::group_by_fallback_order_test {

const std::vector<std::string> kTables = {
    "CREATE TABLE G (ID INTEGER, J SMALLINT, S VARCHAR(8))",
    // By ID (and by S) the values of J alternate, and by ID those of S.
    "INSERT INTO G VALUES (1, 5, 'b'), (2, 7, 'a'), (3, 5, 'c'), (4, NULL, 'a'), (5, 7, 'b'), (6, 5, 'a'), "
    "(7, NULL, 'c'), (8, 7, 'b')",
};

const std::vector<testing::AgreementCaseWithSetup>& Cases() {
  static const std::vector<std::string> kChecks = {
      // A WHERE an index serves, on the group column's table.
      "SELECT J, COUNT(*) FROM G WHERE ID > 1 GROUP BY J",
      "SELECT J, COUNT(*), SUM(ID) FROM G WHERE ID BETWEEN 2 AND 7 GROUP BY J",
      "SELECT J, COUNT(*) FROM G WHERE S > 'a' GROUP BY J",
      "SELECT S, COUNT(*), MIN(ID) FROM G WHERE J >= 5 GROUP BY S",
      "SELECT J, S, COUNT(*) FROM G WHERE ID < 8 GROUP BY J, S",
      "SELECT J, COUNT(*) AS N FROM G WHERE ID > 1 GROUP BY J HAVING COUNT(*) > 1 ORDER BY J DESC",
      "SELECT x.J, COUNT(*) FROM G x JOIN G y ON x.ID = y.ID WHERE x.ID > 1 GROUP BY x.J",
      // An input in an order of its own.
      "SELECT p.J, COUNT(*) FROM (SELECT J FROM G ORDER BY ID) p GROUP BY p.J",
      "SELECT p.J, SUM(p.ID), MIN(p.S) FROM (SELECT J, ID, S FROM G ORDER BY ID DESC) p GROUP BY p.J",
      "SELECT p.S, COUNT(*), MAX(p.J) FROM (SELECT S, J FROM G ORDER BY J, ID) p GROUP BY p.S",
      "SELECT p.J, p.S, COUNT(*) FROM (SELECT J, S FROM G ORDER BY ID) p GROUP BY p.J, p.S",
      "SELECT p.J, COUNT(*) AS N FROM (SELECT J FROM G ORDER BY ID) p GROUP BY p.J ORDER BY p.J DESC",
      "SELECT p.S, SUM(p.ID) FROM (SELECT TOP 6 S, ID FROM G ORDER BY ID) p GROUP BY p.S ||| "
      "SELECT p.S, SUM(p.ID) FROM (SELECT S, ID FROM G ORDER BY ID LIMIT 6) p GROUP BY p.S",
      "SELECT z.J, COUNT(*) FROM (SELECT J FROM G UNION ALL SELECT J FROM G ORDER BY 1 DESC) z GROUP BY z.J",
      "SELECT COUNT(*) FROM (SELECT p.J FROM (SELECT J FROM G WHERE ID > 1 ORDER BY ID) p GROUP BY p.J) c",
  };
  static const std::vector<testing::AgreementCaseWithSetup> cases = {
      {"WithoutIndexes", kTables, kChecks},
      {"WithIndexes", [] {
         std::vector<std::string> setup = kTables;
         setup.push_back("CREATE INDEX G_ID ON G (ID DESC)");
         setup.push_back("CREATE INDEX G_J ON G (J)");
         setup.push_back("CREATE INDEX G_S ON G (S DESC)");
         return setup;
       }(), kChecks},
  };
  return cases;
}

class GroupByFallback : public testing::CaseOnStoreTest {
 protected:
  void SetUp() override {
    CaseOnStoreTest::SetUp();
    TORVAOGroupBy::OnePassMemoryLimit = 0;
  }
  void TearDown() override {
    TORVAOGroupBy::OnePassMemoryLimit = limit_;
    CaseOnStoreTest::TearDown();
  }

 private:
  size_t limit_ = TORVAOGroupBy::OnePassMemoryLimit;
};

TEST_P(GroupByFallback, ReadsItsInputSortedOnTheGroupColumnsAfterReadingItOnce) {
  const testing::AgreementCaseWithSetup& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupByFallback, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::group_by_fallback_order_test
