// A sum (+) of texts reads a NULL that a CASE, a nested query or an aggregate gives as the empty
// text, as it reads a column's NULL and as || does. Such a value had no type before its node
// gave a text, and a NULL of no type made the sum NULL: over T (I, S) = (1, 'ab'), (2, 'cd'),
// (3, NULL), SELECT I, (SELECT MIN(x.S) FROM T x WHERE x.I < 0) + S FROM T answered NULL on
// every row (now 'ab', 'cd', NULL), CASE WHEN I > 99 THEN S END + S likewise, and a correlated
// (SELECT x.S ... ) + S NULL where its row's nested value was NULL; and such a NULL before
// numbers (CASE WHEN I > 99 THEN S END + I + 1) left the whole chain NULL. Each row of the table below
// runs on a database file opened multi-user and single-user and on MEMORY tables against
// SQLite, where a + b of texts is NULLIF(COALESCE(a, '') || COALESCE(b, ''), ''); a change is
// followed by the rows it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::text_sum_computed_null_test {

using SumCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, S VARCHAR(4))",
    "CREATE TABLE U (I INTEGER, S VARCHAR(12))",
    "INSERT INTO T VALUES (1, 'ab'), (2, 'cd'), (3, NULL)",
    "INSERT INTO U VALUES (1, 'x'), (2, NULL), (3, 'z')",
};

// A + B of texts in SQLite's words.
std::string Sum(const std::string& A, const std::string& B) { return testing::SqliteTextSum(A, B); }

const std::string kEmpty = "(SELECT MIN(x.S) FROM T x WHERE x.I < 0)";
const std::string kNext = "(SELECT x.S FROM T x WHERE x.I = T.I + 1)";

const std::vector<SumCase>& Cases() {
  static const std::vector<SumCase> cases = {
      {"NestedQueries",
       {"SELECT I, " + kEmpty + " + S FROM T ||| SELECT I, " + Sum(kEmpty, "S") + " FROM T",
        "SELECT I, " + kNext + " + S FROM T ||| SELECT I, " + Sum(kNext, "S") + " FROM T",
        "SELECT I, S + " + kEmpty + " FROM T ||| SELECT I, " + Sum("S", kEmpty) + " FROM T",
        "SELECT I FROM T WHERE " + kEmpty + " + S = 'cd' ||| SELECT I FROM T WHERE " + Sum(kEmpty, "S") + " = 'cd'"}},
      {"CaseAndAggregates",
       {"SELECT I, CASE WHEN I > 99 THEN S END + S FROM T ||| SELECT I, " + Sum("CASE WHEN I > 99 THEN S END", "S") +
            " FROM T",
        "SELECT I, CASE WHEN I = 2 THEN NULL ELSE S END + S FROM T ||| SELECT I, " +
            Sum("CASE WHEN I = 2 THEN NULL ELSE S END", "S") + " FROM T",
        "SELECT T.I, MAX(U.S) + T.S FROM T LEFT JOIN U ON U.I = T.I GROUP BY T.I, T.S ||| SELECT T.I, " +
            Sum("MAX(U.S)", "T.S") + " FROM T LEFT JOIN U ON U.I = T.I GROUP BY T.I, T.S",
        "SELECT T.I, (SELECT MAX(U.S) FROM U WHERE U.I = T.I) + T.S FROM T ||| SELECT T.I, " +
            Sum("(SELECT MAX(U.S) FROM U WHERE U.I = T.I)", "T.S") + " FROM T"}},
      // Such a NULL before numbers: the chain is a text, each number joined (it stayed NULL).
      {"ChainsOfNumbers",
       {"SELECT I, CASE WHEN I > 99 THEN S END + I + 1, " + kEmpty + " + I + 1, " + kNext +
            " + I + 1 FROM T ||| SELECT I, " + Sum(Sum("CASE WHEN I > 99 THEN S END", "I"), "1") + ", " +
            Sum(Sum(kEmpty, "I"), "1") + ", " + Sum(Sum(kNext, "I"), "1") + " FROM T",
        "SELECT T.I, MAX(U.S) + T.I + 1 FROM T LEFT JOIN U ON U.I = T.I GROUP BY T.I ||| SELECT T.I, " +
            Sum(Sum("MAX(U.S)", "T.I"), "1") + " FROM T LEFT JOIN U ON U.I = T.I GROUP BY T.I"}},
      {"Changes",
       {"UPDATE U SET S = (SELECT x.S FROM T x WHERE x.I = U.I + 1) + S ||| UPDATE U SET S = " +
            Sum("(SELECT x.S FROM T x WHERE x.I = U.I + 1)", "S"),
        "SELECT * FROM U",
        "INSERT INTO U VALUES (4, " + kEmpty + " + 'w') ||| INSERT INTO U VALUES (4, " + Sum(kEmpty, "'w'") + ")",
        "SELECT * FROM U"}},
  };
  return cases;
}

class TextSumComputedNull : public testing::CaseOnStoreTest {};

TEST_P(TextSumComputedNull, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, TextSumComputedNull, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::text_sum_computed_null_test
