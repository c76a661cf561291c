// ABS keeps its argument's integer type, and the magnitude of a SHORTINT's or a SMALLINT's
// smallest value wraps to that value, as a sum or a product of the type does: ABS of a SMALLINT
// -32768 is -32768 wherever it stands. The select list showed -32768 (the column takes the
// argument's type), while the value computed was 32768 in a wider type: WHERE ABS(I) < 0 found
// no row, ABS(I) = 32768 and a SHORTINT's ABS(H) > 127 found one, MAX(ABS(I)) over -32768 and 5
// answered -32768, a SET wrote 32768. ABS of the INTEGER and the LARGEINT minimum is refused with
// "Integer overflow", as their negation is (it answered the minimum again: WHERE ABS(K) < 0 found
// the row and MAX(ABS(L)) was 5), wherever it stands, with an index or without; SQLite refuses
// abs() of the LARGEINT minimum so, and is asked the same of the INTEGER one through it. SQR and
// unary minus at the edges, and the unsigned types, answer by the same rule. Each case runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite, which
// does not wrap: there the wrap is spelled out. A difference negates its right operand within
// that operand's type first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::abs_at_type_minimum_test {

using AbsCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE N (ID INTEGER, I SMALLINT, H SHORTINT, K INTEGER, L LARGEINT, B BYTE, W WORD)",
    "INSERT INTO N VALUES (1, -32768, -128, -2147483648, -9223372036854775807 - 1, 0, 0), (2, 5, 5, 5, 5, 255, "
    "65535), (3, 32767, 127, 2147483647, 9223372036854775807, 1, 1), (4, -7, -7, -7, -7, 7, 7), (5, NULL, NULL, "
    "NULL, NULL, NULL, NULL)",
};

// X cut to a signed width of Bits bits, in SQLite's words (X at least the width's minimum).
std::string Wrap(const std::string& X, int Bits) {
  const std::string half = std::to_string(1LL << (Bits - 1)), whole = std::to_string(1LL << Bits);
  return "((" + X + " + " + half + ") % " + whole + " - " + half + ")";
}

// ABS of each column as the engine computes it, in SQLite's words: its abs() of the LARGEINT
// minimum is refused "integer overflow", and so is the INTEGER minimum's, asked through it.
const std::string kAbsI = Wrap("abs(I)", 16), kAbsH = Wrap("abs(H)", 8),
                  kAbsK = "abs(CASE K WHEN -2147483648 THEN -9223372036854775807 - 1 ELSE K END)", kAbsL = "abs(L)";

// A check both sides refuse: the engine with "Integer overflow", SQLite with "integer overflow".
const std::string kRefused = "REFUSED ";

const std::vector<AbsCase>& Cases() {
  static const std::vector<AbsCase> cases = {
      {"SelectList",
       {"SELECT ID, ABS(I), ABS(H) FROM N ||| SELECT ID, " + kAbsI + ", " + kAbsH + " FROM N",
        "SELECT ID, ABS(K), ABS(L) FROM N WHERE ID <> 1 ||| SELECT ID, " + kAbsK + ", " + kAbsL +
            " FROM N WHERE ID <> 1",
        kRefused + "SELECT ID, ABS(K) FROM N ||| SELECT ID, " + kAbsK + " FROM N",
        kRefused + "SELECT ID, ABS(L) FROM N ||| SELECT ID, " + kAbsL + " FROM N",
        kRefused + "SELECT ABS(K + 0) FROM N WHERE ID = 1 ||| SELECT abs(-9223372036854775807 - 1) FROM N WHERE ID = 1"}},
      {"Where",
       {"SELECT ID FROM N WHERE ABS(I) < 0 ||| SELECT ID FROM N WHERE " + kAbsI + " < 0",
        "SELECT ID FROM N WHERE ABS(H) < 0 ||| SELECT ID FROM N WHERE " + kAbsH + " < 0",
        kRefused + "SELECT ID FROM N WHERE ABS(K) < 0 ||| SELECT ID FROM N WHERE " + kAbsK + " < 0",
        kRefused + "SELECT ID FROM N WHERE ABS(L) < 0 ||| SELECT ID FROM N WHERE " + kAbsL + " < 0",
        "SELECT ID FROM N WHERE ABS(I) = 32768 ||| SELECT ID FROM N WHERE 0",
        "SELECT ID FROM N WHERE ABS(H) > 127 ||| SELECT ID FROM N WHERE 0",
        "SELECT ID FROM N WHERE ABS(I) = I ||| SELECT ID FROM N WHERE " + kAbsI + " = I",
        "SELECT ID FROM N WHERE ID > 1 AND ABS(K) + 1 < 0 ||| SELECT ID FROM N WHERE ID > 1 AND " +
            Wrap(kAbsK + " + 1", 32) + " < 0",
        // An index on the column: the rows it leaves out are never computed, the ones it
        // finds are.
        "CREATE INDEX NK ON N (K)", "CREATE INDEX NL ON N (L)",
        kRefused + "SELECT ID FROM N WHERE K < 0 AND ABS(K) > 0 ||| SELECT ID FROM N WHERE K < 0 AND " + kAbsK +
            " > 0",
        kRefused + "SELECT ID FROM N WHERE L = -9223372036854775807 - 1 AND ABS(L) > 0 ||| SELECT ID FROM N WHERE "
                   "L = -9223372036854775807 - 1 AND " + kAbsL + " > 0",
        "SELECT ID FROM N WHERE L > 0 AND ABS(L) > 5 ||| SELECT ID FROM N WHERE L > 0 AND " + kAbsL + " > 5",
        "SELECT ID FROM N WHERE K > -7 AND ABS(K) < 7 ||| SELECT ID FROM N WHERE K > -7 AND " + kAbsK + " < 7"}},
      {"Aggregates",
       {"SELECT MAX(ABS(I)), MIN(ABS(I)), SUM(ABS(I)), MAX(ABS(H)) FROM N ||| SELECT MAX(" + kAbsI + "), MIN(" +
            kAbsI + "), SUM(" + kAbsI + "), MAX(" + kAbsH + ") FROM N",
        "SELECT MIN(ABS(K)), MAX(ABS(L)) FROM N WHERE ID <> 1 ||| SELECT MIN(" + kAbsK + "), MAX(" + kAbsL +
            ") FROM N WHERE ID <> 1",
        kRefused + "SELECT MAX(ABS(L)) FROM N ||| SELECT MAX(" + kAbsL + ") FROM N",
        kRefused + "SELECT ID, SUM(ABS(K)) FROM N GROUP BY ID ||| SELECT ID, SUM(" + kAbsK + ") FROM N GROUP BY ID",
        kRefused + "SELECT ID FROM N GROUP BY ID HAVING MIN(ABS(K)) >= 0 ||| SELECT ID FROM N GROUP BY ID HAVING MIN(" +
            kAbsK + ") >= 0"}},
      {"OrderAndGroups",
       {"SELECT ID, ABS(I) AS A FROM N ORDER BY A ||| SELECT ID, " + kAbsI + " AS A FROM N ORDER BY A",
        "SELECT ID, ABS(L) AS A FROM N WHERE ID <> 1 ORDER BY A ||| SELECT ID, " + kAbsL +
            " AS A FROM N WHERE ID <> 1 ORDER BY A",
        kRefused + "SELECT ID, ABS(L) AS A FROM N ORDER BY A ||| SELECT ID, " + kAbsL + " AS A FROM N ORDER BY A",
        kRefused + "SELECT ID, ABS(K) AS A FROM N ORDER BY A ||| SELECT ID, " + kAbsK + " AS A FROM N ORDER BY A",
        "SELECT A, COUNT(*) FROM (SELECT ABS(H) AS A FROM N) D GROUP BY A ||| SELECT A, COUNT(*) FROM (SELECT " +
            kAbsH + " AS A FROM N) D GROUP BY A",
        "SELECT DISTINCT ABS(I) FROM N WHERE ID <> 4 ||| SELECT DISTINCT " + kAbsI + " FROM N WHERE ID <> 4"}},
      // A SET that meets the minimum is refused and changes no row.
      {"Set",
       {kRefused + "UPDATE N SET L = ABS(K) ||| UPDATE N SET L = " + kAbsK,
        kRefused + "UPDATE N SET L = ABS(L) ||| UPDATE N SET L = " + kAbsL, "SELECT * FROM N",
        "UPDATE N SET L = ABS(K) WHERE ID <> 1 ||| UPDATE N SET L = " + kAbsK + " WHERE ID <> 1",
        "UPDATE N SET K = ABS(I) ||| UPDATE N SET K = " + kAbsI, "SELECT * FROM N",
        "UPDATE N SET I = ABS(I) WHERE ABS(I) < 0 ||| UPDATE N SET I = I WHERE " + kAbsI + " < 0", "SELECT * FROM N"}},
      {"SquareAndMinus",
       {"SELECT ID, SQR(I), SQR(H), SQR(K) FROM N ||| SELECT ID, " + Wrap("I * I", 16) + ", " + Wrap("H * H", 8) +
            ", " + Wrap("K * K", 32) + " FROM N",
        "SELECT ID FROM N WHERE SQR(I) = 0 ||| SELECT ID FROM N WHERE " + Wrap("I * I", 16) + " = 0",
        "SELECT ID, -I, -H, 0 - I, I - I FROM N WHERE ID <> 5 ||| SELECT ID, " + Wrap("-I", 16) + ", " +
            Wrap("-H", 8) + ", " + Wrap("-I", 16) + ", 0 FROM N WHERE ID <> 5",
        "SELECT ID FROM N WHERE -I < 0 ||| SELECT ID FROM N WHERE " + Wrap("-I", 16) + " < 0"}},
      // A difference a - b is a + (-b), -b negated within b's own type first; the sum is then
      // taken in the type the two meet in (a constant's is wider than 8 bits).
      {"Differences",
       {"SELECT ID, 45 - H, H - 45, 100 - B, B - 100, H + H, 300 + H FROM N WHERE ID <> 5 ||| SELECT ID, 45 + " +
            Wrap("-H", 8) + ", H - 45, 100 + (256 - B) % 256, B - 100, (H + H + 384) % 256 - 128"
            ", 300 + H FROM N WHERE ID <> 5",
        "SELECT ID FROM N WHERE 45 - H < 0 ||| SELECT ID FROM N WHERE 45 + " + Wrap("-H", 8) + " < 0",
        // The same for a float's difference and for an aggregate of the column.
        "SELECT ID, 1 - I, 1.5 - I FROM N WHERE ID <> 5 ||| SELECT ID, 1 + " + Wrap("-I", 16) + ", 1.5 + " +
            Wrap("-I", 16) + " FROM N WHERE ID <> 5",
        "SELECT ID, COUNT(*) - MAX(I) FROM N GROUP BY ID HAVING ID <> 5 ||| SELECT ID, 1 + " + Wrap("-MAX(I)", 16) +
            " FROM N GROUP BY ID HAVING ID <> 5"}},
      {"Unsigned",
       {"SELECT ID, ABS(B), ABS(W), -B, -W, SQR(W) FROM N ||| SELECT ID, B, W, (256 - B) % 256, (65536 - W) % 65536, "
        "(W * W) % 65536 FROM N",
        "SELECT ID FROM N WHERE -W > 1 ||| SELECT ID FROM N WHERE (65536 - W) % 65536 > 1"}},
  };
  return cases;
}

class AbsAtTypeMinimum : public testing::ReportedCaseOnStoreTest {};

// Each case's statements and answers: test-output/sql/abs_at_type_minimum/<case>_<store>.txt.
TEST_P(AbsAtTypeMinimum, AgreesWithSqlite) {
  const std::string name = Cases()[std::get<0>(GetParam())].Name;
  ExpectAgreementOrRefusalReported(
      "abs_at_type_minimum", name, kSetup, OpenCase(Cases()).Checks, kRefused,
      [](const testing::Spelling&) { return std::string("Integer overflow"); }, "integer overflow");
}

INSTANTIATE_TEST_SUITE_P(Stores, AbsAtTypeMinimum, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::abs_at_type_minimum_test
