// A text, wide-text, date, time or timestamp parameter bound to NULL or to an empty text is the
// empty text written in (the engine keeps no empty text: it stores NULL): `S = :p` asks whether
// S is NULL, `S <> :p` whether it is not, and the other comparisons are two-valued, a NULL
// column below every value, so `UPDATE … WHERE D >= :p` changes every row, as `WHERE D >= ''`
// does. A number or BOOLEAN parameter bound to NULL is the word NULL: nothing compared with it
// is True. Parentheses around the parameter, nested or not, change none of this: `S = (:p)` and
// `S = (((:p)))` ask whether S is NULL, as `S = ('')` does (they found no row when the parameter
// in parentheses was read as the NULL of its type, an operand). Each statement is prepared once
// and run with NULLs, empty texts, values and NULLs again, on every store, with and without
// indexes; every run answers as the statement with its value written in, the dialect's own
// answers are spelled out for a small table, and the word NULL's answers are SQLite's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/sql/tests/random_prepared_queries.h"

namespace orv::null_parameter_test {
namespace {

using platform::data::TFieldType;
using testing::Bound;
using testing::BoundNull;
using testing::BoundValue;
using testing::Rows;
using testing::RowsText;
using testing::Sorted;

// A column of T: its parameter type and the values of rows 1 and 3 (row 2 is NULL throughout,
// row 4 holds what an empty text or a NULL writes).
struct ColumnCase {
  const char* Name;
  TFieldType Type;
  const char* Low;
  const char* High;
};

bool IsText(TFieldType T) { return T == platform::data::ftString || T == platform::data::ftWideString; }
bool IsNumberOrBoolean(TFieldType T) { return !testing::prepared_gen::NullIsEmptyText(T); }

const std::vector<ColumnCase>& Columns() {
  using namespace platform::data;
  static const std::vector<ColumnCase> columns = {
      {"S", ftString, "a", "b"},
      {"W", ftWideString, "w", "x"},
      {"D", ftDate, "2024-01-01", "2024-02-01"},
      {"TM", ftTime, "10:00:00", "11:00:00"},
      {"M", ftDateTime, "2024-01-01 10:00:00", "2024-02-01 11:00:00"},
      {"N", ftInteger, "1", "2"},
      {"L", ftLargeint, "1", "2"},
      {"F", ftFloat, "1.5", "2.5"},
      {"B", ftBoolean, "1", "0"},
  };
  return columns;
}

// Every column, without and with an index on each column of T.
struct ColumnOnIndexCase {
  std::string Name;
  const ColumnCase* Column;
  bool Indexed;
};

std::vector<ColumnOnIndexCase> CasesOf(bool Numbers) {
  std::vector<ColumnOnIndexCase> all;
  for (const ColumnCase& c : Columns()) {
    if (Numbers && !IsNumberOrBoolean(c.Type)) continue;
    all.push_back({c.Name, &c, false});
    all.push_back({std::string(c.Name) + "_Indexed", &c, true});
  }
  return all;
}

const std::vector<ColumnOnIndexCase>& Cases() {
  static const std::vector<ColumnOnIndexCase> cases = CasesOf(false);
  return cases;
}

// The number and BOOLEAN columns.
const std::vector<ColumnOnIndexCase>& NumberCases() {
  static const std::vector<ColumnOnIndexCase> cases = CasesOf(true);
  return cases;
}

class ParameterTable : public testing::PreparedAgreementTest {
 protected:
  // T with a row of values, a row of NULLs, a row of other values and one whose texts were
  // written as '' (kept as NULL); U beside it. Both on the engine's side and in SQLite.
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
        {"(4, '', '', NULL, NULL, NULL, 4, 4, 4.5, NULL)", "(4, NULL, NULL, NULL, NULL, NULL, 4, 4, 4.5, NULL)"},
    };
    for (const auto& row : rows) {
      ASSERT_NO_THROW(Ours(std::string("INSERT INTO T VALUES ") + row[0]));
      Exec(std::string("INSERT INTO T VALUES ") + row[1]);
    }
    ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE U (ID INTEGER, K INTEGER)"));
    ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO U VALUES (1, 10), (2, 20), (3, 30), (4, 40)"));
    if (!Indexed) return;
    for (const ColumnCase& c : Columns())
      ASSERT_NO_FATAL_FAILURE(Both(std::string("CREATE INDEX T_") + c.Name + " ON T (" + c.Name + ")"));
  }

  // What a text answered on the engine's side: its rows, or the rows it changed and T's rows
  // after it (in a transaction, rolled back), or its refusal.
  std::string Answer(const std::function<Rows(int32_t*)>& Run, bool Change) {
    if (Change) Ours("START TRANSACTION");
    std::string answer;
    try {
      int32_t changed = -1;
      const Rows rows = Run(&changed);
      answer = Change ? "changed " + std::to_string(changed) + "\n" + RowsText(Sorted(Ours("SELECT * FROM T")))
                      : RowsText(Sorted(rows));
    } catch (const std::exception& e) {
      answer = std::string("refused: ") + e.what();
    }
    if (Change) Ours("ROLLBACK");
    return answer;
  }

  // Sql prepared once and run with each of Runs in turn (a run binds what it names; the others
  // keep their values): every run answers as Sql with the values written in.
  void ExpectRunsAsWrittenIn(const std::string& Sql, const std::vector<std::vector<BoundValue>>& Runs) {
    const bool change = !testing::ReturnsRows(Sql);
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(Sql);
    ASSERT_NO_THROW(q.Prepare()) << Sql;
    std::map<std::string, BoundValue> bound;
    for (size_t r = 0; r < Runs.size(); ++r) {
      for (const BoundValue& v : Runs[r]) bound[v.Name] = v;
      const std::string written = testing::prepared_gen::WrittenIn(Sql, bound);
      const std::string expected = Answer([&](int32_t* Changed) { return Ours(written, Changed); }, change);
      const std::string got = Answer(
          [&](int32_t* Changed) {
            for (const BoundValue& v : Runs[r]) testing::BindOurs(q, v);
            if (change) {
              q.ExecSQL();
              *Changed = q.RowsAffected();
              return Rows{};
            }
            q.Close();
            q.Open();
            Rows rows = QueryRows(q);
            q.Close();
            return rows;
          },
          change);
      EXPECT_EQ(got, expected) << Sql << "\nrun " << r << " with " << testing::BoundText(Runs[r])
                               << "\nwritten in: " << written;
    }
  }
};

// ---- Bound as written in, in every place ------------------------------------------------------

class ParameterAsWrittenIn : public ParameterTable {};

TEST_P(ParameterAsWrittenIn, EveryRunAnswersAsTheValueWrittenIn) {
  using namespace platform::data;
  const ColumnOnIndexCase& the = OpenCase(Cases());
  const ColumnCase& col = *the.Column;
  ASSERT_NO_FATAL_FAILURE(MakeTables(the.Indexed));
  const std::string c = col.Name;
  const BoundValue low = Bound("p", col.Type, col.Low), high = Bound("p", col.Type, col.High);
  const BoundValue null = BoundNull("p", col.Type);
  // The empty texts and the NULLs of every text and date type, against any column.
  const std::vector<BoundValue> empties = {Bound("p", ftString, ""),    Bound("p", ftWideString, ""),
                                           BoundNull("p", ftString),    BoundNull("p", ftWideString),
                                           BoundNull("p", ftDate),      BoundNull("p", ftTime),
                                           BoundNull("p", ftDateTime),  BoundNull("p", ftInteger)};
  // Each run after the first binds what changes only; a run of nothing runs it again as it is.
  // Every second empty one follows a value.
  std::vector<std::vector<BoundValue>> runs = {{null}, {}, {low}, {high}, {null}};
  for (size_t i = 0; i < empties.size(); ++i) {
    if (i % 2 == 1) runs.push_back({low});
    runs.push_back({empties[i]});
  }
  runs.push_back({});
  std::vector<std::string> statements = {
      "SELECT ID FROM T WHERE " + c + " = :p",
      "SELECT ID FROM T WHERE " + c + " <> :p",
      "SELECT ID FROM T WHERE " + c + " < :p",
      "SELECT ID FROM T WHERE " + c + " <= :p",
      "SELECT ID FROM T WHERE " + c + " > :p",
      "SELECT ID FROM T WHERE " + c + " >= :p",
      "SELECT ID FROM T WHERE NOT (" + c + " = :p)",
      "SELECT ID FROM T WHERE " + c + " = :p OR ID = 3",
      "SELECT ID FROM T WHERE " + c + " IN (:p, " + testing::prepared_gen::Literal(high) + ")",
      "SELECT ID FROM T WHERE " + c + " NOT IN (:p)",
      "SELECT ID FROM T WHERE " + c + " BETWEEN :p AND " + testing::prepared_gen::Literal(high),
      "SELECT ID FROM T WHERE " + c + " NOT BETWEEN " + testing::prepared_gen::Literal(low) + " AND :p",
      "SELECT T.ID, U.K FROM T JOIN U ON U.ID = T.ID AND T." + c + " = :p",
      "SELECT U.ID, T.ID FROM U LEFT JOIN T ON T.ID = U.ID AND T." + c + " >= :p",
      "SELECT " + c + ", COUNT(*) FROM T GROUP BY " + c + " HAVING " + c + " >= :p",
      "SELECT COUNT(*) FROM T WHERE " + c + " = :p",
      "SELECT ID, CASE WHEN " + c + " = :p THEN 1 WHEN " + c + " > :p THEN 2 ELSE 0 END FROM T",
      "SELECT ID FROM U WHERE ID IN (SELECT ID FROM T WHERE " + c + " <= :p)",
      "UPDATE T SET ID = ID + 10 WHERE " + c + " >= :p",
      "UPDATE T SET ID = ID + 100 WHERE " + c + " = :p",
      "DELETE FROM T WHERE " + c + " <> :p",
      "UPDATE T SET " + c + " = :p WHERE ID = 1",
      // Parentheses around the parameter, nested too, change no answer.
      "SELECT ID FROM T WHERE " + c + " = (:p)",
      "SELECT ID FROM T WHERE " + c + " <> ((:p))",
      "SELECT ID FROM T WHERE " + c + " >= (((:p)))",
      "SELECT ID FROM T WHERE " + c + " < (:p) OR ID = 3",
      "SELECT ID FROM T WHERE " + c + " BETWEEN ((:p)) AND " + testing::prepared_gen::Literal(high),
      "SELECT ID FROM T WHERE " + c + " IN ((:p), " + testing::prepared_gen::Literal(high) + ")",
      "UPDATE T SET ID = ID + 10 WHERE " + c + " = (:p)",
      "UPDATE T SET " + c + " = ((:p)) WHERE ID = 1",
      "DELETE FROM T WHERE " + c + " <> (((:p)))",
  };
  // (A BOOLEAN parameter first in a condition is read as the condition itself.)
  if (col.Type != ftBoolean) {
    statements.push_back("SELECT ID FROM T WHERE :p = " + c);
    statements.push_back("SELECT ID FROM T WHERE ((:p)) = " + c);
    // A parameter first in a concatenation, as its value written in there.
    statements.push_back("SELECT ID, " + c + " || 'z' FROM T WHERE " + c + " || 'z' = :p || 'z'");
    statements.push_back("SELECT ID, :p || '-' || " + c + " FROM T");
  }
  if (IsText(col.Type))
    for (const std::string& s :
         {"SELECT ID FROM T WHERE UPPER(" + c + ") = :p", "SELECT ID FROM T WHERE UPPER(" + c + ") < :p",
          "SELECT ID FROM T WHERE " + c + " LIKE :p", "SELECT ID FROM T WHERE " + c + " NOT LIKE :p",
          "SELECT ID FROM T WHERE UPPER(" + c + ") = (:p)", "SELECT ID FROM T WHERE " + c + " LIKE ((:p))"})
      statements.push_back(s);
  for (const std::string& sql : statements) ExpectRunsAsWrittenIn(sql, runs);
}

INSTANTIATE_TEST_SUITE_P(Columns, ParameterAsWrittenIn, testing::CasesOnAllStores(Cases().size()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, testing::Store>>& Info) {
                           return Cases()[std::get<0>(Info.param)].Name + "_" +
                                  testing::StoreName(std::get<1>(Info.param));
                         });

// ---- The dialect's answers ---------------------------------------------------------------------

// The rows each statement gives over T with :p an empty text or a NULL of a text or date type,
// and with '' written in: an empty text is no bound, NULL below every value.
struct DialectCase {
  const char* Sql;
  const char* Ids;  // the IDs it finds, or for a change the IDs of the rows it changed
};

class EmptyTextParameter : public ParameterTable {};

TEST_P(EmptyTextParameter, AnswersAsTheEmptyTextWrittenIn) {
  using namespace platform::data;
  OpenStore(std::get<1>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(MakeTables(std::get<0>(GetParam()) != 0));
  const std::vector<DialectCase> text_cases = {
      {"SELECT ID FROM T WHERE S = :p", "2,4"},      {"SELECT ID FROM T WHERE S <> :p", "1,3"},
      {"SELECT ID FROM T WHERE S >= :p", "1,2,3,4"}, {"SELECT ID FROM T WHERE S > :p", "1,3"},
      {"SELECT ID FROM T WHERE S < :p", ""},         {"SELECT ID FROM T WHERE S <= :p", "2,4"},
      {"SELECT ID FROM T WHERE UPPER(S) = :p", "2,4"}, {"SELECT ID FROM T WHERE NOT (S = :p)", "1,3"},
      {"SELECT ID FROM T WHERE :p = S", "2,4"},      {"SELECT ID FROM T WHERE W = :p", "2,4"},
      {"UPDATE T SET N = 7 WHERE S = :p", "2,4"},    {"DELETE FROM T WHERE S <> :p", "1,3"},
      // In parentheses, nested too, as without them.
      {"SELECT ID FROM T WHERE S = (:p)", "2,4"},    {"SELECT ID FROM T WHERE S <> ((:p))", "1,3"},
      {"SELECT ID FROM T WHERE S >= (((:p)))", "1,2,3,4"}, {"SELECT ID FROM T WHERE (:p) = W", "2,4"},
      {"UPDATE T SET N = 7 WHERE S = (:p)", "2,4"},  {"DELETE FROM T WHERE ((:p)) <> S", "1,3"},
  };
  const std::vector<DialectCase> date_cases = {
      {"SELECT ID FROM T WHERE D = :p", "2,4"},          {"SELECT ID FROM T WHERE D >= :p", "1,2,3,4"},
      {"SELECT ID FROM T WHERE D <> :p", "1,3"},         {"SELECT ID FROM T WHERE D < :p", ""},
      {"SELECT ID FROM T WHERE M > :p", "1,3"},          {"SELECT ID FROM T WHERE TM <= :p", "2,4"},
      {"UPDATE T SET N = 7 WHERE D >= :p", "1,2,3,4"},   {"UPDATE T SET N = 7 WHERE M = :p", "2,4"},
      {"SELECT ID FROM T WHERE D = (:p)", "2,4"},        {"SELECT ID FROM T WHERE D >= ((:p))", "1,2,3,4"},
      {"SELECT ID FROM T WHERE TM <> (((:p)))", "1,3"},  {"UPDATE T SET N = 7 WHERE (((:p))) = M", "2,4"},
      {"DELETE FROM T WHERE D <> (:p)", "1,3"},
  };
  // The IDs a statement finds, the IDs of the rows whose N it set to 7, or the IDs of the rows it
  // deleted; a change is rolled back. Bind: what to bind first (nothing for a text written in).
  const auto ids = [&](const std::string& Sql, TORVQuery* Prepared, const BoundValue* Bind) {
    const bool change = !testing::ReturnsRows(Sql);
    if (change) Ours("START TRANSACTION");
    Rows found;
    if (!Prepared) {
      found = Ours(Sql);
    } else {
      testing::BindOurs(*Prepared, *Bind);
      if (change) {
        Prepared->ExecSQL();
      } else {
        Prepared->Close();
        Prepared->Open();
        found = QueryRows(*Prepared);
        Prepared->Close();
      }
    }
    if (change)
      found = Ours(Sql.rfind("DELETE", 0) == 0 ? "SELECT ID FROM U WHERE ID NOT IN (SELECT ID FROM T)"
                                               : "SELECT ID FROM T WHERE N = 7");
    if (change) Ours("ROLLBACK");
    std::string out;
    for (const auto& r : Sorted(found)) out += (out.empty() ? "" : ",") + std::to_string(std::get<int64_t>(r[0]));
    return out;
  };
  // Each binding on a first run, on a run again without binding anew, and after a run with a
  // value (Between) bound in its place: the statement must not keep the parse of either.
  const auto check = [&](const std::vector<DialectCase>& Cases, const std::vector<BoundValue>& Values,
                         const BoundValue& Between) {
    for (const DialectCase& k : Cases) {
      const std::string sql = k.Sql;
      std::string written = sql;
      written.replace(written.find(":p"), 2, "''");
      EXPECT_EQ(ids(written, nullptr, nullptr), k.Ids) << written;
      TORVQuery q;
      q.SetDatabaseName(name);
      q.SetSQL(sql);
      ASSERT_NO_THROW(q.Prepare()) << sql;
      for (const BoundValue& v : Values) {
        EXPECT_EQ(ids(sql, &q, &v), k.Ids) << sql << " with " << testing::BoundText({v});
        EXPECT_EQ(ids(sql, &q, &v), k.Ids) << sql << " run again with " << testing::BoundText({v});
        ids(sql, &q, &Between);
        EXPECT_EQ(ids(sql, &q, &v), k.Ids) << sql << " after a value, with " << testing::BoundText({v});
      }
    }
  };
  check(text_cases,
        {Bound("p", ftString, ""), BoundNull("p", ftString), Bound("p", ftWideString, ""),
         BoundNull("p", ftWideString)},
        Bound("p", ftString, "a"));
  check(date_cases,
        {BoundNull("p", ftDate), BoundNull("p", ftTime), BoundNull("p", ftDateTime), BoundNull("p", ftString)},
        Bound("p", ftDate, "2024-01-01"));
}

INSTANTIATE_TEST_SUITE_P(Stores, EmptyTextParameter, testing::CasesOnAllStores(2),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, testing::Store>>& Info) {
                           return std::string(std::get<0>(Info.param) ? "Indexed_" : "") +
                                  testing::StoreName(std::get<1>(Info.param));
                         });

// ---- The word NULL -----------------------------------------------------------------------------

// A number or BOOLEAN parameter bound to NULL is the word NULL: nothing compared with it holds,
// on a first run and every run after, as SQLite answers.
class NullNumberParameter : public ParameterTable {};

TEST_P(NullNumberParameter, ComparesAsTheWordNullOnEveryRun) {
  const ColumnOnIndexCase& the = OpenCase(NumberCases());
  const ColumnCase& col = *the.Column;
  ASSERT_NO_FATAL_FAILURE(MakeTables(the.Indexed));
  const std::string c = col.Name;
  const BoundValue low = Bound("p", col.Type, col.Low), high = Bound("p", col.Type, col.High);
  const BoundValue null = BoundNull("p", col.Type), null_q = BoundNull("q", col.Type);
  const BoundValue high_q = Bound("q", col.Type, col.High);
  const std::vector<std::vector<BoundValue>> runs = {{null}, {}, {null}, {low}, {low}, {}, {null}, {high}, {null}};
  std::vector<std::string> selects = {
      "SELECT ID FROM T WHERE " + c + " = :p",
      "SELECT ID FROM T WHERE " + c + " >= :p",
      "SELECT ID FROM T WHERE " + c + " > :p",
      "SELECT ID FROM T WHERE " + c + " <> :p",
      "SELECT ID FROM T WHERE " + c + " < :p",
      "SELECT ID FROM T WHERE " + c + " <= :p",
      "SELECT ID FROM T WHERE " + c + " = :p OR ID = 3",
      "SELECT T.ID, U.K FROM T JOIN U ON U.ID = T.ID AND T." + c + " = :p",
      "SELECT U.ID, T.ID FROM U LEFT JOIN T ON T.ID = U.ID AND T." + c + " >= :p",
      "SELECT COUNT(*) FROM T WHERE " + c + " = :p",
  };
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

INSTANTIATE_TEST_SUITE_P(Columns, NullNumberParameter, testing::CasesOnAllStores(NumberCases().size()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, testing::Store>>& Info) {
                           return NumberCases()[std::get<0>(Info.param)].Name + "_" +
                                  testing::StoreName(std::get<1>(Info.param));
                         });

}  // namespace
}  // namespace orv::null_parameter_test
