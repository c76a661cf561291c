// A sum of a text and a number, a date or a timestamp (S + I, I + S, S + D) joins the value's
// text to the text, whole: the result column has room for the longest text of the value's type
// besides the text's own size, as a concatenation (S || I) has. Over a VARCHAR(3) S of 'ab' and
// an INTEGER I of 12345, S + I was refused with "Buffer size exceeded" (room for 3 characters
// only), and so was COALESCE(NULL, S) + (D2 - D), a count of days joined as its date. Each case
// runs on a database file opened multi-user and single-user and on MEMORY tables against
// SQLite, where S + I is NULLIF(COALESCE(S, '') || COALESCE(I, ''), '') and a count of days
// read as a date is the day of that number (day 1 is 0001-01-01). A chain that starts with the
// text (S + D + 5) joins each further operand to it on a row whose S is NULL too, where the
// NULL took the next operand's value and the one after moved it (2024-01-07 for '2024-01-025').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::text_sum_of_other_types_test {

using SumCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (ID INTEGER, S VARCHAR(3), I INTEGER, L LARGEINT, D DATE, D2 DATE, M TIMESTAMP)",
    "INSERT INTO T VALUES (1, 'ab', 12345, -9223372036854775808, '2024-01-02', '2024-01-10', '2024-01-02 10:00:00'), "
    "(2, NULL, -7, 0, '2024-01-02', '2024-01-03', '1900-03-01 23:59:59'), (3, 'xyz', NULL, 5, NULL, NULL, NULL)",
};

// A + B of a text and another value in SQLite's words.
std::string Sum(const std::string& A, const std::string& B) { return testing::SqliteTextSum(A, B); }
// The count of days D2 - D read as a date.
const std::string kCountAsDate = "date(1721424.5 + julianday(D2) - julianday(D))";

const std::vector<SumCase>& Cases() {
  static const std::vector<SumCase> cases = {
      {"Numbers",
       {"SELECT ID, S + I FROM T ||| SELECT ID, " + Sum("S", "I") + " FROM T",
        // A number first: a NULL of it is a number's NULL, so only the row without NULLs.
        "SELECT ID, I + S FROM T WHERE ID = 1 ||| SELECT ID, I || S FROM T WHERE ID = 1",
        "SELECT ID, S + L FROM T ||| SELECT ID, " + Sum("S", "L") + " FROM T",
        "SELECT ID FROM T WHERE S + I = 'ab12345' ||| SELECT ID FROM T WHERE " + Sum("S", "I") + " = 'ab12345'"}},
      {"DatesAndCounts",
       {"SELECT ID, S + D, S + M FROM T ||| SELECT ID, " + Sum("S", "D") + ", " + Sum("S", "M") + " FROM T",
        "SELECT ID, COALESCE(NULL, S) + (D2 - D) FROM T WHERE ID < 3 ||| SELECT ID, " + Sum("S", kCountAsDate) +
            " FROM T WHERE ID < 3"}},
      // A chain that starts with the text joins every further operand, on row 2 (S NULL) too,
      // where the NULL took the date, the timestamp or the count and the number moved it.
      {"ChainsAfterANullText",
       {"SELECT ID, S + D + 5, S + M + 1, S + I + L FROM T ||| SELECT ID, " + Sum(Sum("S", "D"), "5") + ", " +
            Sum(Sum("S", "M"), "1") + ", " + Sum(Sum("S", "I"), "L") + " FROM T",
        "SELECT ID, COALESCE(NULL, S) + (D2 - D) + 5 FROM T WHERE ID < 3 ||| SELECT ID, " +
            Sum(Sum("S", kCountAsDate), "5") + " FROM T WHERE ID < 3"}},
  };
  return cases;
}

class TextSumOfOtherTypes : public testing::CaseOnStoreTest {};

TEST_P(TextSumOfOtherTypes, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, TextSumOfOtherTypes, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::text_sum_of_other_types_test
