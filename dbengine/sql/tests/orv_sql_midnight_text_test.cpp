// A TIME of midnight made a text. Its text is empty, and an empty text is NULL; but the
// conversion left a text of no characters that was not NULL: CAST(T AS VARCHAR(8)) IS NULL
// did not hold for T = TIME '00:00:00', COUNT and COALESCE took it for a value, and a TIME
// written into a VARCHAR column (INSERT ... SELECT T, INSERT ... VALUES (TIME '00:00:00'),
// UPDATE ... SET S = T, or the CAST itself) stored a text that was neither NULL nor equal to
// anything (COUNT(S) counted it, S IS NULL did not hold). A TIMESTAMP at midnight shows its
// date alone. Each row of the table below runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite, where the text of midnight is NULL
// (NULLIF(T, '00:00:00')); a change is followed by the rows it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::midnight_text_test {

using MidnightCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, T TIME, M TIMESTAMP)",
    "CREATE TABLE U (I INTEGER, S VARCHAR(10), W WIDEVARCHAR(10))",
    "INSERT INTO T VALUES (1, '00:00:00', '2024-01-01 00:00:00'), (2, '12:30:00', '2024-01-01 12:30:00'), "
    "(3, NULL, NULL), (4, '00:00:01', '2024-02-29 00:00:00'), (5, '00:00:00', '2024-03-01 23:59:59')",
    "INSERT INTO U VALUES (1, 'a', 'a'), (2, 'b', 'b'), (5, 'c', 'c')",
};

const std::vector<MidnightCase>& Cases() {
  static const std::vector<MidnightCase> cases = {
      {"CastIsNull",
       {"SELECT I, CAST(T AS VARCHAR(8)) FROM T ||| SELECT I, NULLIF(T, '00:00:00') FROM T",
        "SELECT I FROM T WHERE CAST(T AS VARCHAR(8)) IS NULL ||| SELECT I FROM T WHERE NULLIF(T, '00:00:00') IS NULL",
        "SELECT I, COALESCE(CAST(T AS CHAR(5)), 'none') FROM T ||| SELECT I, COALESCE(substr(NULLIF(T, '00:00:00'), "
        "1, 5), 'none') FROM T",
        "SELECT COUNT(CAST(T AS VARCHAR(8))), COUNT DISTINCT (CAST(T AS VARCHAR(8))) FROM T ||| SELECT "
        "COUNT(NULLIF(T, '00:00:00')), COUNT(DISTINCT NULLIF(T, '00:00:00')) FROM T",
        "SELECT I, CAST(T AS WIDEVARCHAR(8)) FROM T ||| SELECT I, NULLIF(T, '00:00:00') FROM T",
        "SELECT I, CAST(M AS VARCHAR(19)) FROM T ||| SELECT I, CASE WHEN time(M) = '00:00:00' THEN date(M) ELSE M "
        "END FROM T"}},
      {"StoredInTextColumn",
       {"INSERT INTO U SELECT I + 10, T, T FROM T ||| INSERT INTO U SELECT I + 10, NULLIF(T, '00:00:00'), NULLIF(T, "
        "'00:00:00') FROM T",
        "SELECT * FROM U",
        "SELECT COUNT(S), COUNT(W) FROM U WHERE S IS NULL OR W IS NULL",
        "INSERT INTO U VALUES (20, TIME '00:00:00', TIME '00:00:00'), (21, CAST(TIME '00:00:00' AS VARCHAR(8)), "
        "'x') ||| INSERT INTO U VALUES (20, NULL, NULL), (21, NULL, 'x')",
        "SELECT I, CASE WHEN S IS NULL THEN 1 ELSE 0 END, CASE WHEN W IS NULL THEN 1 ELSE 0 END FROM U WHERE I > 19"}},
      {"ChangedToMidnight",
       {"UPDATE U SET S = (SELECT T.T FROM T WHERE T.I = U.I), W = (SELECT CAST(T.T AS WIDEVARCHAR(8)) FROM T "
        "WHERE T.I = U.I) ||| UPDATE U SET S = (SELECT NULLIF(T.T, '00:00:00') FROM T WHERE T.I = U.I), W = (SELECT "
        "NULLIF(T.T, '00:00:00') FROM T WHERE T.I = U.I)",
        "SELECT * FROM U",
        "SELECT I FROM U WHERE S IS NULL AND W IS NULL",
        "SELECT COUNT(*), COUNT(S), COUNT(W) FROM U"}},
  };
  return cases;
}

class MidnightText : public testing::CaseOnStoreTest {};

TEST_P(MidnightText, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, MidnightText, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::midnight_text_test
