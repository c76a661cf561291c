// A query over a derived table that has an ORDER BY of its own (and no TOP) answers in the order
// of its own ORDER BY: SELECT * FROM (SELECT I FROM A ORDER BY I) D ORDER BY I DESC gave the rows
// ascending, since the derived table's order, which no index of A served, was handed to the
// operator above in place of the outer order. Each case runs on MEMORY and on a database file
// opened single-user and multi-user against SQLite, rows compared in order (no ORDER BY here
// leaves ties), with and without an index that serves the inner order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::ordered_derived_table_test {

using testing::Store;

const std::vector<std::string> kTables = {
    "CREATE TABLE A (I INTEGER, F DOUBLE, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (3, 1.5, 'c'), (1, 3.5, 'a'), (4, 0.5, 'b'), (2, 2.5, 'd')",
    "INSERT INTO B VALUES (1, 40), (2, 30), (3, 20), (4, 10)",
};

const std::vector<testing::AgreementCaseWithSetup>& Cases() {
  static const std::vector<std::string> kChecks = {
      "SELECT * FROM (SELECT I FROM A ORDER BY I) D ORDER BY I DESC",
      "SELECT * FROM (SELECT I, F FROM A ORDER BY I) D ORDER BY F",
      "SELECT * FROM (SELECT * FROM A ORDER BY I) D ORDER BY S DESC",
      "SELECT I FROM (SELECT * FROM A ORDER BY F DESC) D ORDER BY S",
      "SELECT * FROM (SELECT I, F FROM A ORDER BY I) D WHERE I > 1 ORDER BY F",
      "SELECT * FROM (SELECT I + 1 AS J, S FROM A ORDER BY J) D ORDER BY S",
      // Two levels, each with an order of its own.
      "SELECT * FROM (SELECT * FROM (SELECT I, F FROM A ORDER BY F) E ORDER BY I DESC) D ORDER BY F DESC",
      // Beside another table, and as the input of a grouping.
      "SELECT D.I, B.K FROM (SELECT I FROM A ORDER BY I DESC) D, B WHERE D.I = B.I ORDER BY B.K",
      "SELECT K, COUNT(*) FROM (SELECT * FROM B ORDER BY I) D GROUP BY K ORDER BY K DESC",
      // A TOP outside, and one inside: the inner TOP takes its rows in the inner order.
      "SELECT TOP 2 * FROM (SELECT I FROM A ORDER BY I) D ORDER BY I DESC ||| "
      "SELECT * FROM (SELECT I FROM A ORDER BY I) D ORDER BY I DESC LIMIT 2",
      "SELECT * FROM (SELECT TOP 3 I, F FROM A ORDER BY F DESC) D ORDER BY I ||| "
      "SELECT * FROM (SELECT I, F FROM A ORDER BY F DESC LIMIT 3) D ORDER BY I",
  };
  static const std::vector<testing::AgreementCaseWithSetup> cases = {
      {"WithoutIndexes", kTables, kChecks},
      {"WithIndexes", [] {
         std::vector<std::string> setup = kTables;
         setup.push_back("CREATE INDEX A_I ON A (I)");
         setup.push_back("CREATE INDEX A_F ON A (F DESC)");
         setup.push_back("CREATE INDEX B_I ON B (I)");
         return setup;
       }(), kChecks},
  };
  return cases;
}

class OrderedDerivedTable : public testing::CaseOnStoreTest {};

TEST_P(OrderedDerivedTable, AnswersInTheOuterOrder) {
  const testing::AgreementCaseWithSetup& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, OrderedDerivedTable, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::ordered_derived_table_test
