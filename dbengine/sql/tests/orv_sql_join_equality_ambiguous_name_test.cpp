// An equality of two plain columns that may join two sides is refused where one operand is an
// unqualified name two items of its side have: 10404 "Ambiguous field reference to 'X'" for the
// first operand, 10405 for the second, whatever joins those items: an inner, LEFT, RIGHT or FULL
// join, or a comma. Over an outer join the name was counted once only (it binds to the first
// item that has it, where a condition reads it), so that SELECT B1.P FROM B1 LEFT JOIN C1 y ON
// y.Q = B1.P, D1 WHERE X = D1.Y joined on B1.X and answered 10, where the same over an inner join
// was refused; an inner join in parentheses on the right of another (D1 JOIN (B1 JOIN C1 y ON
// ...) ON D1.Y = X) answered too. A comparison of such a name with a constant or an expression
// still binds it to the first item (WHERE X = 1 over the LEFT JOIN answers). SQLite refuses every
// refused statement as ambiguous and is asked the others with the name qualified by the first
// item. Each join kind runs on a database file opened multi-user and single-user and on MEMORY
// tables; a refused statement changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::join_equality_ambiguous_name_test {

// B1 and C1 share the column X; E1 receives rows.
const std::vector<std::string> kSetup = {
    "CREATE TABLE B1 (X INTEGER, P INTEGER)",
    "CREATE TABLE C1 (X INTEGER, Q INTEGER)",
    "CREATE TABLE D1 (Y INTEGER)",
    "CREATE TABLE E1 (P INTEGER)",
    "INSERT INTO B1 VALUES (1, 10), (2, 20), (3, 30)",
    "INSERT INTO C1 VALUES (2, 10), (1, 20), (4, 40)",
    "INSERT INTO D1 VALUES (1), (20)",
    "INSERT INTO E1 VALUES (5)",
};

// B1 and C1 y joined one way: the FROM text of the two, a condition of the WHERE that joins
// them where the FROM cannot (a comma), and whether the WHERE is weighed for join conditions
// between the two (an inner join, a comma).
struct JoinKind {
  const char* Name;
  std::string From;
  std::string Joining;
  bool WhereWeighed;
};

const std::vector<JoinKind>& Kinds() {
  static const std::vector<JoinKind> kinds = {
      {"Join", "B1 JOIN C1 y ON y.Q = B1.P", "", true},
      {"LeftJoin", "B1 LEFT JOIN C1 y ON y.Q = B1.P", "", false},
      {"RightJoin", "B1 RIGHT JOIN C1 y ON y.Q = B1.P", "", false},
      {"FullJoin", "B1 FULL JOIN C1 y ON y.Q = B1.P", "", false},
      {"Comma", "B1, C1 y", "y.Q = B1.P", true},
  };
  return kinds;
}

// A statement with {from} for the two items and {and} for their joining condition (with AND
// after it) in a WHERE; JoinsOnly: it joins the two items by an ON of a join around them.
struct Template {
  std::string Sql;
  bool JoinsOnly = false;
};

std::string Fill(const std::string& Text, const JoinKind& Kind) {
  std::string out = Text;
  const auto put = [&](const std::string& Hole, const std::string& What) {
    for (size_t at = out.find(Hole); at != std::string::npos; at = out.find(Hole, at + What.size()))
      out.replace(at, Hole.size(), What);
  };
  put("{from}", Kind.From);
  put("{and}", Kind.Joining.empty() ? std::string() : Kind.Joining + " AND ");
  return out;
}

// Refused, with the code: X is B1's and C1's.
struct Refused {
  Template Statement;
  int32_t Code;
};

const std::vector<Refused> kRefused = {
    {{"SELECT B1.P FROM {from}, D1 WHERE {and}X = D1.Y"}, 10404},
    {{"SELECT B1.P FROM {from}, D1 WHERE {and}D1.Y = X"}, 10405},
    {{"SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}X = D1.Y AND B1.P > 0"}, 10404},
    {{"SELECT * FROM (SELECT B1.P FROM {from}, D1 WHERE {and}X = D1.Y) Z"}, 10404},
    {{"INSERT INTO E1 SELECT B1.P FROM {from}, D1 WHERE {and}D1.Y = X"}, 10405},
    {{"SELECT B1.P FROM {from} JOIN D1 ON X = D1.Y", true}, 10404},
    {{"SELECT B1.P FROM {from} LEFT JOIN D1 ON D1.Y = X", true}, 10405},
    {{"SELECT B1.P FROM D1, {from} WHERE D1.Y = X", true}, 10405},
    {{"SELECT B1.P FROM D1 JOIN ({from}) ON X = D1.Y", true}, 10404},
    {{"SELECT B1.P FROM D1 LEFT JOIN ({from}) ON D1.Y = X", true}, 10405},
};

// Answered as SQLite answers with X qualified by the first item that has it ("{ours} ||| {theirs}").
const std::vector<Template> kAnswered = {
    {"SELECT B1.P FROM {from}, D1 WHERE {and}X = 1 ||| SELECT B1.P FROM {from}, D1 WHERE {and}B1.X = 1"},
    {"SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}X = 2 AND D1.Y > 1 ||| "
     "SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}B1.X = 2 AND D1.Y > 1"},
    {"SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}X + 0 = D1.Y ||| "
     "SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}B1.X + 0 = D1.Y"},
    // Qualified, or a name one item has: a join column.
    {"SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}B1.X = D1.Y"},
    {"SELECT B1.P, D1.Y FROM {from}, D1 WHERE {and}D1.Y = y.X"},
    {"SELECT B1.P, y.Q FROM {from}, D1 WHERE {and}Q = D1.Y"},
    {"SELECT B1.P, D1.Y FROM {from} JOIN D1 ON y.X = D1.Y", true},
    {"SELECT B1.P, D1.Y FROM {from} LEFT JOIN D1 ON D1.Y = P", true},
    {"SELECT B1.P FROM {from} JOIN D1 ON X = 1 ||| SELECT B1.P FROM {from} JOIN D1 ON B1.X = 1", true},
    {"INSERT INTO E1 SELECT B1.P FROM {from}, D1 WHERE {and}X = 1 ||| "
     "INSERT INTO E1 SELECT B1.P FROM {from}, D1 WHERE {and}B1.X = 1"},
    {"SELECT * FROM E1"},
};

class AmbiguousJoinEquality : public testing::DifferentialStoreTest,
                              public ::testing::WithParamInterface<std::tuple<size_t, testing::Store>> {
 protected:
  const JoinKind& Open() {
    OpenStore(std::get<1>(GetParam()));
    for (const std::string& sql : kSetup) Both(sql);
    return Kinds()[std::get<0>(GetParam())];
  }
  // The native code the statement is refused with; 0 when it runs.
  int32_t RefusalCode(const std::string& Sql) {
    try {
      Ours(Sql);
    } catch (const EORVException& e) {
      return e.NativeError();
    }
    return 0;
  }
};

TEST_P(AmbiguousJoinEquality, RefusedWhateverJoinsTheItems) {
  const JoinKind& kind = Open();
  ASSERT_FALSE(HasFatalFailure());
  for (const Refused& r : kRefused) {
    if (r.Statement.JoinsOnly && !kind.Joining.empty()) continue;
    const std::string sql = Fill(r.Statement.Sql, kind);
    SCOPED_TRACE(sql);
    EXPECT_EQ(RefusalCode(sql), r.Code);
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << "SQLite accepts it";
    EXPECT_NE(std::string(error ? error : "").find("ambiguous column name: X"), std::string::npos)
        << (error ? error : "");
    sqlite3_free(error);
    for (const char* table : {"SELECT * FROM B1", "SELECT * FROM C1", "SELECT * FROM D1", "SELECT * FROM E1"}) {
      const std::string problem = Compare(testing::Spell(table));
      EXPECT_TRUE(problem.empty()) << table << "\n" << problem;
    }
  }
}

TEST_P(AmbiguousJoinEquality, OtherComparisonsAnswer) {
  const JoinKind& kind = Open();
  ASSERT_FALSE(HasFatalFailure());
  for (const Template& t : kAnswered) {
    if (t.JoinsOnly && !kind.Joining.empty()) continue;
    const testing::Spelling sql = testing::Spell(Fill(t.Sql, kind));
    const std::string problem = Compare(sql);
    EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
  }
}

// An equality in the WHERE between the two items themselves is weighed as their join condition
// over an inner join and a comma only, and refused there; over an outer join the WHERE is not
// weighed, and the name binds to the first item. A comma weighs the WHERE at each item in turn:
// over D1, B1, C1 y the equality D1.Y = X joins D1 and B1 before C1 y comes, and X is B1's.
TEST_P(AmbiguousJoinEquality, WhereWeighedOverAnInnerJoinOrACommaOnly) {
  const JoinKind& kind = Open();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Refused> between = {{{"SELECT B1.P FROM {from} WHERE {and}X = y.X ||| SELECT B1.P FROM {from} "
                                          "WHERE {and}B1.X = y.X"},
                                         10404},
                                        {{"SELECT B1.P FROM {from} WHERE {and}y.X = X ||| SELECT B1.P FROM {from} "
                                          "WHERE {and}y.X = B1.X"},
                                         10405}};
  for (const Refused& r : between) {
    const testing::Spelling sql = testing::Spell(Fill(r.Statement.Sql, kind));
    if (!kind.WhereWeighed) {
      const std::string problem = Compare(sql);
      EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
      continue;
    }
    EXPECT_EQ(RefusalCode(sql.Ours), r.Code) << sql.Ours;
  }
  if (kind.Joining.empty()) return;
  const testing::Spelling sql = testing::Spell(
      Fill("SELECT B1.P, D1.Y FROM D1, {from} WHERE {and}D1.Y = X ||| SELECT B1.P, D1.Y FROM D1, {from} WHERE "
           "{and}D1.Y = B1.X",
           kind));
  const std::string problem = Compare(sql);
  EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
}

INSTANTIATE_TEST_SUITE_P(Stores, AmbiguousJoinEquality, testing::CasesOnAllStores(Kinds().size()),
                         testing::CaseOnStoreName(&Kinds));

}  // namespace orv::join_equality_ambiguous_name_test
