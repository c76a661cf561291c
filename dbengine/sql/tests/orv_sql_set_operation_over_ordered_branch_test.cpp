// Operators that read their input in an order they ask for (EXCEPT, INTERSECT and UNION merge
// two sorted inputs, a join of text keys merges, grouping reads its input sorted on the group
// columns) get that order whatever order the input has of its own: a derived table with an
// ORDER BY. A set operation executes its inputs before it asks them for its order, and an input
// that had already sorted its result kept its own order: SELECT p.J FROM (SELECT p.J FROM B p
// ORDER BY p.ID) p EXCEPT SELECT q.J FROM A q answered 32767, NULL, 1 (the 1 is in A) and the
// same INTERSECT no row. An order asked of a derived table with TOP over its own ORDER BY
// chose the rows it keeps by the order asked, not by its own. Each case runs on MEMORY and on
// a database file opened single-user and multi-user against SQLite (rows as multisets, in
// order where the statement ends in an ORDER BY), with and without indexes that serve the
// derived tables' orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::set_operation_over_ordered_branch_test {

const std::vector<std::string> kTables = {
    "CREATE TABLE A (ID INTEGER, J SMALLINT, S VARCHAR(8))",
    "CREATE TABLE B (ID INTEGER, J SMALLINT, S VARCHAR(8))",
    "INSERT INTO A VALUES (27, 1, 'b'), (19, -1, 'a')",
    "INSERT INTO B VALUES (29, NULL, 'b'), (22, 32767, 'a'), (35, 1, 'b'), (24, 32767, 'c')",
};

const std::vector<testing::AgreementCaseWithSetup>& Cases() {
  static const std::vector<std::string> kChecks = {
      // Either side, EXCEPT and INTERSECT, ascending and descending, by a column not shown.
      "SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.ID) p EXCEPT SELECT q.J FROM A q",
      "SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.ID) p INTERSECT SELECT q.J FROM A q",
      "SELECT q.J FROM A q EXCEPT SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.ID) p",
      "SELECT q.J FROM A q INTERSECT SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.ID DESC) p",
      "SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.J DESC) p EXCEPT SELECT q.J FROM A q",
      "SELECT q.J FROM A q EXCEPT SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.J DESC) p",
      "SELECT p.J FROM (SELECT J FROM B ORDER BY ID DESC) p UNION SELECT q.J FROM A q",
      "SELECT COUNT(*) FROM (SELECT p.J FROM (SELECT p.J FROM B p ORDER BY p.ID) p EXCEPT SELECT q.J FROM A q) c",
      // Both sides ordered, two columns, texts.
      "SELECT p.J, p.S FROM (SELECT J, S FROM B ORDER BY ID DESC) p "
      "EXCEPT SELECT q.J, q.S FROM (SELECT J, S FROM A ORDER BY S DESC) q",
      "SELECT p.S FROM (SELECT S FROM B ORDER BY J) p INTERSECT SELECT q.S FROM (SELECT S FROM A ORDER BY ID) q",
      // Nested: an ordered derived table over another, and a set operation with an ORDER BY of
      // its own read by another set operation.
      "SELECT x.J FROM (SELECT p.J, p.ID FROM (SELECT * FROM B ORDER BY ID DESC) p ORDER BY p.J DESC) x "
      "INTERSECT SELECT y.J FROM (SELECT J FROM A ORDER BY ID) y",
      "SELECT z.J FROM (SELECT J FROM B EXCEPT SELECT J FROM A ORDER BY 1 DESC) z INTERSECT SELECT J FROM B",
      "SELECT J FROM B EXCEPT SELECT z.J FROM (SELECT J FROM B INTERSECT SELECT J FROM A ORDER BY 1 DESC) z",
      // The branch itself ordered, in parentheses.
      "(SELECT J FROM B ORDER BY ID) EXCEPT SELECT J FROM A ||| SELECT J FROM B EXCEPT SELECT J FROM A",
      "(SELECT J FROM B ORDER BY J DESC) INTERSECT SELECT J FROM A ||| SELECT J FROM B INTERSECT SELECT J FROM A",
      // A derived table with TOP keeps the rows of its own order, whatever order the operator
      // above asks of it: a set operation, a join of texts, a grouping that reads its input
      // sorted (a DISTINCT aggregate), DISTINCT.
      "SELECT p.J FROM (SELECT TOP 2 J FROM B ORDER BY ID) p EXCEPT SELECT q.J FROM A q ||| "
      "SELECT p.J FROM (SELECT J FROM B ORDER BY ID LIMIT 2) p EXCEPT SELECT q.J FROM A q",
      "SELECT p.J, q.ID FROM (SELECT TOP 2 J, S FROM B ORDER BY ID DESC) p JOIN A q ON p.S = q.S ||| "
      "SELECT p.J, q.ID FROM (SELECT J, S FROM B ORDER BY ID DESC LIMIT 2) p JOIN A q ON p.S = q.S",
      "SELECT p.S, COUNT DISTINCT (p.J) FROM (SELECT TOP 3 J, S FROM B ORDER BY ID) p GROUP BY p.S ||| "
      "SELECT p.S, COUNT(DISTINCT p.J) FROM (SELECT J, S FROM B ORDER BY ID LIMIT 3) p GROUP BY p.S",
      "SELECT DISTINCT p.S FROM (SELECT TOP 2 S FROM B ORDER BY J DESC, ID) p ||| "
      "SELECT DISTINCT p.S FROM (SELECT S FROM B ORDER BY J DESC, ID LIMIT 2) p",
      // The ORDER BY around a query in parentheses orders the rows its TOP keeps.
      "(SELECT TOP 2 J, ID FROM B ORDER BY ID) ORDER BY 2 DESC ||| "
      "SELECT * FROM (SELECT J, ID FROM B ORDER BY ID LIMIT 2) ORDER BY 2 DESC",
      // Ordered as the statement says.
      "SELECT p.J FROM (SELECT J FROM B ORDER BY ID) p EXCEPT SELECT q.J FROM A q ORDER BY 1 DESC",
  };
  static const std::vector<testing::AgreementCaseWithSetup> cases = {
      {"WithoutIndexes", kTables, kChecks},
      {"WithIndexes", [] {
         std::vector<std::string> setup = kTables;
         setup.push_back("CREATE INDEX B_ID ON B (ID)");
         setup.push_back("CREATE INDEX B_J ON B (J DESC)");
         setup.push_back("CREATE INDEX A_ID ON A (ID)");
         setup.push_back("CREATE INDEX A_S ON A (S DESC)");
         return setup;
       }(), kChecks},
  };
  return cases;
}

class SetOperationOverOrderedBranch : public testing::CaseOnStoreTest {};

TEST_P(SetOperationOverOrderedBranch, ComparesRowsInTheOrderItAsksFor) {
  const testing::AgreementCaseWithSetup& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, SetOperationOverOrderedBranch, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::set_operation_over_ordered_branch_test
