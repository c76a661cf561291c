// A comparison of a text computed from the row (UPPER, LOWER, COALESCE of the row's columns) with
// a text of the same row compares with regard to case, whatever indexes the table has. Asked
// whether an index could serve it, such a comparison took the column inside UPPER or LOWER for
// the indexed side and turned itself case-insensitive for good, although there is no constant to
// look up: once the table had any index (an unrelated INTEGER one too), SELECT ID FROM Q WHERE
// UPPER(Q.S) = Q.S answered 1, 2, 3 where 2 is right, and DELETE and UPDATE with such a
// condition changed rows they should have kept. Only a constant of the right case (UPPER(S) =
// 'AB') makes a case-insensitive index usable and the comparison case-insensitive.
//
// Each index of the table below (none, another column, the compared column, a case-insensitive
// one, two composite ones) runs on a database file opened multi-user and single-user and on
// MEMORY, with every statement against SQLite: SELECT, the ON of a join, nested queries, UPDATE
// and DELETE with their changed-row counts and the rows they leave. Texts here are ASCII, where
// the dialect's equality of texts is SQLite's BINARY one; the reports are under
// test-output/sql/computed_text_beside_index/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"
#include "dbengine/sql/tests/dialect_spelling.h"

namespace orv::computed_text_beside_index_test {

using testing::SqliteThreeValued;

// Rows whose texts equal a computed text only when case is ignored, beside rows whose texts
// equal it exactly, and NULLs on either side.
const std::vector<std::string> kSetup = {
    "CREATE TABLE Q (ID INTEGER, A INTEGER, S VARCHAR(12), T VARCHAR(12))",
    "CREATE TABLE R (ID INTEGER, K INTEGER, S VARCHAR(12))",
    "INSERT INTO Q VALUES (1, 1, 'ab', 'AB'), (2, 1, 'AB', 'AB'), (3, 2, 'b', 'B'), (4, NULL, NULL, 'x'), "
    "(5, 3, 'Cd', 'cd'), (6, 2, 'cd', NULL)",
    "INSERT INTO R VALUES (1, 1, 'AB'), (2, 2, 'b'), (3, 3, 'Cd'), (4, NULL, NULL), (5, 2, 'CD')",
};

struct IndexCase {
  const char* Name;
  // Made on both sides after kSetup ("engine ||| sqlite" where the spellings differ); SQLite's
  // answers do not depend on them.
  std::vector<std::string> Indexes;
};

const std::vector<IndexCase>& Cases() {
  static const std::vector<IndexCase> cases = {
      {"NoIndex", {}},
      {"OtherColumn", {"CREATE INDEX Q_a ON Q (A)", "CREATE INDEX R_k ON R (K)"}},
      {"ComparedColumn", {"CREATE INDEX Q_s ON Q (S)", "CREATE INDEX Q_t ON Q (T)", "CREATE INDEX R_s ON R (S)"}},
      {"CaseInsensitive",
       {"CREATE INDEX Q_s ON Q (S NOCASE) ||| CREATE INDEX Q_s ON Q (S COLLATE NOCASE)",
        "CREATE INDEX R_s ON R (S NOCASE) ||| CREATE INDEX R_s ON R (S COLLATE NOCASE)"}},
      {"CompositeComparedFirst", {"CREATE INDEX Q_st ON Q (S, T)", "CREATE INDEX R_sk ON R (S, K)"}},
      {"CompositeOtherFirst", {"CREATE INDEX Q_as ON Q (A, S)", "CREATE INDEX R_ks ON R (K, S)"}},
  };
  return cases;
}

// In order: a change is followed by the rows it left, and later statements read those rows.
const std::vector<std::string> kChecks = {
    // A computed text against the row's own texts.
    "SELECT ID FROM Q WHERE UPPER(Q.S) = Q.S",
    "SELECT ID FROM Q WHERE COALESCE(S, 'q') = UPPER(T)",
    "SELECT ID FROM Q WHERE S = LOWER(T)",
    "SELECT ID FROM Q WHERE S <> UPPER(S)",
    "SELECT ID FROM Q WHERE UPPER(S) = T",
    "SELECT ID FROM Q WHERE LOWER(T) = S",
    "SELECT ID FROM Q WHERE UPPER(S) = UPPER(T)",
    "SELECT ID FROM Q WHERE LOWER(S) <> LOWER(T) OR S = T",
    "SELECT ID FROM Q WHERE T = UPPER(T) AND S = LOWER(S)",
    "SELECT ID FROM Q WHERE COALESCE(T, S) = UPPER(COALESCE(S, T))",
    // Beside a conjunct an index serves, which is how the table's record search meets it.
    "SELECT ID FROM Q WHERE A = 1 AND UPPER(S) = S",
    "SELECT ID FROM Q WHERE A = 3 AND LOWER(S) <> S",
    "SELECT ID FROM Q WHERE S = 'ab' AND S <> UPPER(S)",
    "SELECT ID FROM Q WHERE S = 'Cd' AND LOWER(S) <> S",
    "SELECT ID FROM Q WHERE A >= 2 AND T = UPPER(S)",
    "SELECT ID FROM Q WHERE S IS NOT NULL AND S = UPPER(S)",
    // A constant, a plain column against a column, and an OR, which no index serves: right
    // before, and still.
    "SELECT ID FROM Q WHERE UPPER(S) = 'AB'",
    "SELECT ID FROM Q WHERE 'AB' = UPPER(S)",
    "SELECT ID FROM Q WHERE LOWER(S) = 'cd'",
    "SELECT ID FROM Q WHERE UPPER(S) = 'ab'",
    "SELECT ID FROM Q WHERE S = 'AB'",
    "SELECT ID FROM Q WHERE S = T",
    "SELECT ID FROM Q WHERE UPPER(S) = S OR A = 3",
    "SELECT ID FROM Q WHERE NOT (UPPER(S) = S) ||| SELECT ID FROM Q WHERE NOT " + SqliteThreeValued("UPPER(S) = S"),
    // The ON of a join: a conjunct of one table goes to that table's own search.
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND UPPER(Q.S) = Q.S",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND R.S = UPPER(R.S)",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON UPPER(Q.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON Q.S = LOWER(R.S)",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.ID = Q.ID WHERE LOWER(R.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q LEFT JOIN R ON R.K = Q.A AND LOWER(R.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q, R WHERE R.K = Q.A AND UPPER(R.S) = R.S AND LOWER(Q.S) = Q.S",
    // Nested queries: over their own row, and over a column of the query around (a constant
    // while the nested query runs, whose case is not known while it is planned).
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE R.K = Q.A AND UPPER(R.S) = R.S)",
    "SELECT ID FROM Q WHERE A IN (SELECT K FROM R WHERE S = UPPER(S))",
    "SELECT ID FROM Q WHERE ID IN (SELECT ID FROM Q WHERE LOWER(S) = S)",
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE UPPER(R.S) = Q.S)",
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE R.S = UPPER(Q.S))",
    "SELECT ID, (SELECT COUNT(*) FROM R WHERE UPPER(R.S) = R.S) FROM Q",
    "SELECT ID, (SELECT COUNT(*) FROM R WHERE R.K = Q.A AND LOWER(R.S) <> R.S) FROM Q",
    "SELECT D.ID FROM (SELECT ID, S FROM Q WHERE UPPER(S) = S) D",
    // Changes: the rows changed and the rows left.
    "UPDATE Q SET A = 9 WHERE LOWER(S) = S",
    "SELECT * FROM Q",
    "UPDATE R SET K = 7 WHERE UPPER(S) <> S",
    "SELECT * FROM R",
    "UPDATE Q SET T = LOWER(T) WHERE EXISTS (SELECT * FROM R WHERE R.ID = Q.ID AND UPPER(R.S) = R.S)",
    "SELECT * FROM Q",
    "DELETE FROM Q WHERE UPPER(Q.S) = Q.S",
    "SELECT * FROM Q",
    "DELETE FROM R WHERE R.S = LOWER(R.S)",
    "SELECT * FROM R",
    "DELETE FROM Q WHERE COALESCE(S, 'q') = LOWER(T)",
    "SELECT * FROM Q",
};

class ComputedTextBesideIndex : public testing::ReportedCaseOnStoreTest {};

TEST_P(ComputedTextBesideIndex, AgreesWithSqlite) {
  const IndexCase& c = OpenCase(Cases());
  std::vector<std::string> checks = c.Indexes;
  checks.insert(checks.end(), kChecks.begin(), kChecks.end());
  ExpectAgreementReported("computed_text_beside_index", c.Name, kSetup, checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, ComputedTextBesideIndex, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::computed_text_beside_index_test
