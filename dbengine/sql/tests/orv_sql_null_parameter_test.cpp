// A parameter bound to NULL compares as the word NULL does, whatever its type: a comparison
// with it is never True, so `S = :p` finds no row and `UPDATE … WHERE D >= :p` changes none (an
// empty text bound is a NULL too). Before, a NULL bound to a text, a date, a time or a
// timestamp was taken for an empty text written in: `S = :p` asked whether S is NULL and
// `D >= :p` held for every row, NULL sorting below every value. Each statement is prepared
// once and run with a value, the same value again, NULLs, and values again, on every store,
// with and without indexes, against SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"

namespace orv::null_parameter_test {
namespace {

using platform::data::TFieldType;
using testing::Bound;
using testing::BoundNull;
using testing::BoundValue;

// A column of T: its parameter type, the values of rows 1 and 3 (row 2 is NULL throughout), and
// whether the dialect compares it with a constant two-valued (a text or a date: a NULL column
// sorts below every value, so `<>`, `<` and `<=` hold for it).
struct ColumnCase {
  const char* Name;
  TFieldType Type;
  const char* Low;
  const char* High;
  bool TwoValued;
};

const std::vector<ColumnCase>& Columns() {
  using namespace platform::data;
  static const std::vector<ColumnCase> columns = {
      {"S", ftString, "a", "b", true},
      {"W", ftWideString, "w", "x", true},
      {"D", ftDate, "2024-01-01", "2024-02-01", true},
      {"TM", ftTime, "10:00:00", "11:00:00", true},
      {"M", ftDateTime, "2024-01-01 10:00:00", "2024-02-01 11:00:00", true},
      {"N", ftInteger, "1", "2", false},
      {"L", ftLargeint, "1", "2", false},
      {"F", ftFloat, "1.5", "2.5", false},
      {"B", ftBoolean, "1", "0", false},
  };
  return columns;
}

// Every column, without and with an index on each column of T.
struct NullParameterCase {
  std::string Name;
  const ColumnCase* Column;
  bool Indexed;
};

const std::vector<NullParameterCase>& Cases() {
  static const std::vector<NullParameterCase> cases = [] {
    std::vector<NullParameterCase> all;
    for (const ColumnCase& c : Columns()) {
      all.push_back({c.Name, &c, false});
      all.push_back({std::string(c.Name) + "_Indexed", &c, true});
    }
    return all;
  }();
  return cases;
}

class NullParameter : public testing::PreparedAgreementTest {
 protected:
  void MakeTables(bool Indexed) {
    ASSERT_NO_THROW(Ours("CREATE TABLE T (ID INTEGER, S VARCHAR(5), W WIDESTRING(5), D DATE, TM TIME, M TIMESTAMP, "
                         "N INTEGER, L LARGEINT, F DOUBLE, B BOOLEAN)"));
    Exec("CREATE TABLE T (ID INTEGER, S VARCHAR(5), W VARCHAR(5), D TEXT, TM TEXT, M TEXT, N INTEGER, L INTEGER, "
         "F DOUBLE, B INTEGER)");
    const char* rows[][2] = {
        {"(1, 'a', 'w', DATE '2024-01-01', TIME '10:00:00', TIMESTAMP '2024-01-01 10:00:00', 1, 1, 1.5, TRUE)",
         "(1, 'a', 'w', '2024-01-01', '10:00:00', '2024-01-01 10:00:00', 1, 1, 1.5, 1)"},
        {"(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
         "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"},
        {"(3, 'b', 'x', DATE '2024-02-01', TIME '11:00:00', TIMESTAMP '2024-02-01 11:00:00', 2, 2, 2.5, FALSE)",
         "(3, 'b', 'x', '2024-02-01', '11:00:00', '2024-02-01 11:00:00', 2, 2, 2.5, 0)"},
    };
    for (const auto& row : rows) {
      ASSERT_NO_THROW(Ours(std::string("INSERT INTO T VALUES ") + row[0]));
      Exec(std::string("INSERT INTO T VALUES ") + row[1]);
    }
    ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE U (ID INTEGER, K INTEGER)"));
    ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO U VALUES (1, 10), (2, 20), (3, 30)"));
    if (!Indexed) return;
    for (const ColumnCase& c : Columns())
      ASSERT_NO_FATAL_FAILURE(Both(std::string("CREATE INDEX T_") + c.Name + " ON T (" + c.Name + ")"));
  }
};

TEST_P(NullParameter, ComparesAsTheWordNullOnEveryRun) {
  const NullParameterCase& the = OpenCase(Cases());
  const ColumnCase& col = *the.Column;
  ASSERT_NO_FATAL_FAILURE(MakeTables(the.Indexed));
  const std::string c = col.Name;
  // SQLite's words for the dialect's comparison of a column with a value: where it is
  // two-valued, a NULL column is below every value.
  const auto below = [&](const std::string& op) {
    const std::string ours = c + " " + op + " :p";
    if (!col.TwoValued) return ours;
    return ours + " ||| (" + ours + " OR (" + c + " IS NULL AND :p IS NOT NULL))";
  };
  const auto where = [](const std::string& head, const std::string& condition) {
    const size_t bar = condition.find(" ||| ");
    if (bar == std::string::npos) return head + condition;
    return head + condition.substr(0, bar) + " ||| " + head + condition.substr(bar + 5);
  };
  const BoundValue low = Bound("p", col.Type, col.Low), high = Bound("p", col.Type, col.High);
  const BoundValue null = BoundNull("p", col.Type), null_q = BoundNull("q", col.Type);
  const BoundValue high_q = Bound("q", col.Type, col.High);
  // Each run after the first binds what changes only; a run of nothing runs it again as it is.
  const std::vector<std::vector<BoundValue>> runs = {{null}, {}, {null}, {low}, {low}, {}, {null}, {high}, {null}};
  std::vector<std::string> selects = {
      "SELECT ID FROM T WHERE " + c + " = :p",
      "SELECT ID FROM T WHERE " + c + " >= :p",
      "SELECT ID FROM T WHERE " + c + " > :p",
      where("SELECT ID FROM T WHERE ", below("<>")),
      where("SELECT ID FROM T WHERE ", below("<")),
      where("SELECT ID FROM T WHERE ", below("<=")),
      "SELECT ID FROM T WHERE " + c + " = :p OR ID = 3",
      "SELECT T.ID, U.K FROM T JOIN U ON U.ID = T.ID AND T." + c + " = :p",
      "SELECT U.ID, T.ID FROM U LEFT JOIN T ON T.ID = U.ID AND T." + c + " >= :p",
      "SELECT COUNT(*) FROM T WHERE " + c + " = :p",
  };
  // (A BOOLEAN parameter first in a condition is read as the condition itself.)
  if (col.Type != platform::data::ftBoolean) selects.push_back("SELECT ID FROM T WHERE :p = " + c);
  for (const std::string& sql : selects) ExpectRunsAgree(sql, runs);
  // Two parameters: an IN list and BETWEEN with either bound NULL. A NULL in an IN list
  // matches nothing, as the word NULL there does: NOT IN holds beside it.
  const std::vector<std::vector<BoundValue>> pairs = {
      {null, high_q}, {}, {low, null_q}, {low, high_q}, {null, null_q}, {}, {low, high_q}};
  for (const std::string& sql :
       {"SELECT ID FROM T WHERE " + c + " IN (:p, :q)",
        "SELECT ID FROM T WHERE " + c + " NOT IN (:p, :q) ||| SELECT ID FROM T WHERE " + c +
            " IS NOT NULL AND (:p IS NULL OR " + c + " <> :p) AND (:q IS NULL OR " + c + " <> :q)",
        "SELECT ID FROM T WHERE " + c + " BETWEEN :p AND :q"})
    ExpectRunsAgree(sql, pairs);
  // Changes: a NULL changes no row, run after run; a value changes its rows.
  const std::vector<std::vector<BoundValue>> changes = {{null}, {}, {low}, {null}, {}, {high}, {null}};
  for (const std::string& sql : {"UPDATE T SET ID = ID + 10 WHERE " + c + " >= :p",
                                 "UPDATE T SET ID = ID + 100 WHERE " + c + " = :p",
                                 "DELETE FROM T WHERE " + c + " = :p"})
    ExpectRunsAgree(sql, changes, "SELECT ID FROM T");
}

INSTANTIATE_TEST_SUITE_P(Columns, NullParameter, testing::CasesOnAllStores(Cases().size()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, testing::Store>>& Info) {
                           return Cases()[std::get<0>(Info.param)].Name + "_" +
                                  testing::StoreName(std::get<1>(Info.param));
                         });

// An empty text bound is a NULL as well (the engine keeps no empty text): a program that passes
// an empty filter value changes no row. Written in, an empty text still asks for NULL.
class EmptyTextParameter : public testing::PreparedOnStoreTest {};

TEST_P(EmptyTextParameter, ChangesNoRow) {
  ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE T (ID INTEGER, S VARCHAR(5), N INTEGER)"));
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO T VALUES (1, 'a', 1), (2, NULL, NULL)"));
  const BoundValue empty = Bound("p", platform::data::ftString, "");
  for (const std::string sql : {"UPDATE T SET N = 7 WHERE S = :p", "UPDATE T SET N = 7 WHERE S <= :p"})
    ExpectRunsAgree(sql + " ||| UPDATE T SET N = 7 WHERE S = :p AND 0", {{empty}, {}}, "SELECT ID, N FROM T");
  EXPECT_EQ(Compare(testing::Spell("SELECT ID FROM T WHERE S = '' ||| SELECT ID FROM T WHERE S IS NULL")), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, EmptyTextParameter, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::null_parameter_test
