// A sum of two text columns (R + S) concatenates them and reads a NULL as the empty text, as ||
// does, once its first operand's NULL is a text: a NULL a column gives keeps the type of the
// value the node held before, and a node read through an operator held none before its first
// row, so that a NULL R on the rows before the first row with a text in R made R + S NULL, and
// 'x' + S on every later one. Over R = NULL, 'x', NULL and S = 'ab', 'cd', 'ef', SELECT I, R + S
// FROM T answered NULL, 'xcd', 'ef'. Each row of the table below runs on a database file
// opened multi-user and single-user and on MEMORY tables against SQLite, where R + S of two
// texts is NULLIF(COALESCE(R, '') || COALESCE(S, ''), '').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::text_sum_null_first_test {

using SumCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, R VARCHAR(4), S VARCHAR(4))",
    "CREATE TABLE U (I INTEGER, S VARCHAR(4))",
    "INSERT INTO T VALUES (1, NULL, 'ab'), (2, 'x', 'cd'), (3, NULL, 'ef'), (4, 'y', NULL), (5, NULL, NULL)",
    "INSERT INTO U VALUES (1, NULL), (2, 'u'), (3, NULL), (4, 'v')",
};

// A + B of texts in SQLite's words.
std::string Sum(const std::string& A, const std::string& B) { return testing::SqliteTextSum(A, B); }

const std::vector<SumCase>& Cases() {
  static const std::vector<SumCase> cases = {
      {"SelectList",
       {"SELECT I, R + S FROM T ||| SELECT I, " + Sum("R", "S") + " FROM T",
        "SELECT I, S + R FROM T ||| SELECT I, " + Sum("S", "R") + " FROM T",
        "SELECT I, R + S + R FROM T ||| SELECT I, NULLIF(COALESCE(R, '') || COALESCE(S, '') || COALESCE(R, ''), '') "
        "FROM T",
        "SELECT T.I, U.S + T.S FROM T JOIN U ON U.I = T.I ||| SELECT T.I, " + Sum("U.S", "T.S") +
            " FROM T JOIN U ON U.I = T.I",
        "SELECT T.I, U.S + T.R FROM T LEFT JOIN U ON U.I = T.I ||| SELECT T.I, " + Sum("U.S", "T.R") +
            " FROM T LEFT JOIN U ON U.I = T.I"}},
      {"GroupingAndDerivedTables",
       {"SELECT I, MAX(R + S) FROM T GROUP BY I ||| SELECT I, MAX(" + Sum("R", "S") + ") FROM T GROUP BY I",
        "SELECT d.V FROM (SELECT R + S AS V FROM T) d ||| SELECT d.V FROM (SELECT " + Sum("R", "S") + " AS V FROM T) d",
        "SELECT R + S FROM T UNION ALL SELECT S FROM U ||| SELECT " + Sum("R", "S") + " FROM T UNION ALL SELECT S FROM U",
        "SELECT T.I FROM T JOIN U ON U.I = T.I WHERE U.S + T.S = 'ef' ||| SELECT T.I FROM T JOIN U ON U.I = T.I WHERE " +
            Sum("U.S", "T.S") + " = 'ef'"}},
  };
  return cases;
}

class TextSumNullFirst : public testing::CaseOnStoreTest {};

TEST_P(TextSumNullFirst, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, TextSumNullFirst, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::text_sum_null_first_test
