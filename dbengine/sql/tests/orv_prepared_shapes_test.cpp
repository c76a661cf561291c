// Prepared queries of every shape (joins, outer joins, ORDER BY with TOP, DISTINCT, grouping
// with HAVING, aggregates, computed columns, CASE, set operations, nested queries in WHERE, in
// the select list and in FROM, also ones that name a query two levels out) keep their parse and
// plan each run from it: run many times with new parameter values (NULL among them) and rows
// changed between runs, every result is SQLite's for the same prepared statement and values;
// the statement is parsed once while its parameters keep their types; tables altered, indexed,
// dropped, renamed or made again between runs give what a query prepared for that run alone
// gives, errors included, on both stores.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_sql_subquery.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/field.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace prepared_shapes_test {

// One run's values of :P and :Q (nullopt: NULL).
struct ShapeValues {
  std::optional<int64_t> P, Q;
};

std::string ShapeValuesText(const ShapeValues& V) {
  const auto text = [](const std::optional<int64_t>& x) { return x ? std::to_string(*x) : std::string("NULL"); };
  return "P=" + text(V.P) + " Q=" + text(V.Q);
}

// Engine text ||| SQLite text; both name their parameters :P and :Q.
const char* const kShapes[] = {
    "SELECT a.ID, a.W, b.V FROM A a JOIN B b ON a.ID = b.AID WHERE a.ID = :P ORDER BY b.V, b.ID",
    "SELECT a.ID, b.V FROM A a LEFT JOIN B b ON a.ID = b.AID AND b.V > :Q WHERE a.ID <= :P",
    "SELECT a.NAME, b.V FROM A a, B b WHERE b.AID = a.ID AND b.V < :Q AND a.W >= :P",
    "SELECT TOP 2 ID, V FROM B WHERE AID = :P ORDER BY V DESC, ID ||| "
    "SELECT ID, V FROM B WHERE AID = :P ORDER BY V DESC, ID LIMIT 2",
    "SELECT DISTINCT V FROM B WHERE AID >= :P",
    "SELECT AID, COUNT(*) AS N, SUM(V) AS S FROM B WHERE V > :Q GROUP BY AID HAVING COUNT(*) >= :P",
    "SELECT COUNT(*), MAX(V), MIN(AID) FROM B WHERE AID = :P OR V = :Q",
    "SELECT ID, W * 2 + :Q AS X, UPPER(NAME) AS U FROM A WHERE ID > :P",
    "SELECT ID, CASE WHEN W > :Q THEN 'big' ELSE 'small' END AS C, COALESCE(W, :P) AS D FROM A",
    "SELECT ID FROM A WHERE ID < :P UNION SELECT AID FROM B WHERE V = :Q",
    "SELECT ID, W FROM A WHERE ID IN (SELECT AID FROM B WHERE V < :Q) AND ID > :P",
    "SELECT ID FROM A WHERE EXISTS (SELECT * FROM B WHERE B.AID = A.ID AND B.V = :Q) OR ID = :P",
    "SELECT ID, (SELECT COUNT(*) FROM B WHERE B.AID = A.ID AND B.V > :Q) AS N FROM A WHERE ID <= :P",
    "SELECT s.AID, s.V FROM (SELECT AID, V FROM B WHERE V > :Q) s WHERE s.AID = :P ORDER BY s.V, s.AID",
    // Result columns sharing a name or named like another column, ordered by position or alias.
    "SELECT TOP 3 a.ID, b.ID FROM A a JOIN B b ON a.ID = b.AID WHERE b.V > :Q AND a.ID >= :P ORDER BY 2 DESC ||| "
    "SELECT a.ID, b.ID FROM A a JOIN B b ON a.ID = b.AID WHERE b.V > :Q AND a.ID >= :P ORDER BY 2 DESC LIMIT 3",
    "SELECT TOP 2 V AS ID FROM B b WHERE AID = :P ORDER BY 1 DESC, b.ID ||| "
    "SELECT V AS ID FROM B b WHERE AID = :P ORDER BY 1 DESC, b.ID LIMIT 2",
    "SELECT ID * -1 AS W, NAME FROM A WHERE ID <= :P ORDER BY W",
    "SELECT V AS AID, AID AS V FROM B WHERE ID > :P",
    "SELECT B.ID, ID, V FROM B WHERE AID = :P ORDER BY 2 DESC",
    // Outer joins of inner joins, correlated derived tables and queries nested two levels.
    "SELECT b.ID, d.ID, c.ID FROM B b JOIN B d ON b.AID = d.AID RIGHT JOIN A c ON b.ID = c.W + 15 "
    "WHERE b.V = d.V AND c.ID >= :P",
    "SELECT q.X FROM (SELECT a.ID AS X FROM A a WHERE EXISTS (SELECT * FROM B b WHERE b.AID = a.ID AND b.V > :Q)) q "
    "WHERE q.X <= :P",
    "SELECT ID FROM A a WHERE EXISTS (SELECT * FROM B b WHERE b.AID = a.ID AND EXISTS "
    "(SELECT * FROM B c WHERE c.V > :Q AND c.AID = a.W)) OR ID = :P",
    // Derived tables known by the names they show (one an alias of another column), "*" beside
    // a repeated column, GROUP BY a column an item is aliased to, and nested select lists that
    // read the outer row.
    "SELECT s.ID, s.AID FROM (SELECT AID AS ID, ID AS AID FROM B WHERE V > :Q) s WHERE s.ID = :P",
    "SELECT s.V FROM (SELECT V + 1 AS V, AID FROM B) s WHERE V > :Q AND s.AID <= :P",
    "SELECT ID, B.* FROM B WHERE AID = :P", "SELECT B.*, V FROM B WHERE V < :Q AND ID > :P",
    "SELECT AID + 1 AS AID, COUNT(*) FROM B WHERE V > :Q AND ID > :P GROUP BY AID",
    "SELECT ID, (SELECT a.W + b.V FROM B b WHERE b.ID = a.ID) FROM A a WHERE ID <= :P",
    "SELECT ID FROM A a WHERE ID + 10 IN (SELECT a.W * 10 + b.AID FROM B b WHERE b.V > :Q) OR ID = :P",
};

// Data-changing statements of the same kinds of conditions and values, and INSERT ... SELECT.
const char* const kChangeShapes[] = {
    "UPDATE B SET V = V + :Q WHERE AID IN (SELECT ID FROM A WHERE W = :P)",
    "UPDATE A SET W = (SELECT COUNT(*) FROM B WHERE B.AID = A.ID AND B.V < :Q) WHERE ID = :P",
    "DELETE FROM B WHERE V > :Q AND EXISTS (SELECT * FROM A WHERE A.ID = B.AID AND A.W = :P)",
    "INSERT INTO C2 (K, W) SELECT ID, W + :Q FROM A WHERE ID > :P",
    "DELETE FROM C2 WHERE K < :P",
};

const ShapeValues kRuns[] = {{1, 10}, {3, 50}, {2, std::nullopt}, {std::nullopt, 20}, {5, 0}, {3, 50}, {4, 30}};

class PreparedShapes : public DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    Both("CREATE TABLE A (ID INTEGER, W INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
    Both("CREATE TABLE B (ID INTEGER, AID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    Both("CREATE INDEX B_AID ON B (AID)");
    Both("CREATE TABLE C2 (K INTEGER, W INTEGER)");
    for (int i = 1; i <= 6; ++i)
      Both("INSERT INTO A VALUES (" + std::to_string(i) + ", " + (i == 4 ? std::string("NULL") : std::to_string(i * 7 % 5)) +
           ", 'n" + std::to_string(i) + "')");
    for (int i = 1; i <= 20; ++i)
      Both("INSERT INTO B VALUES (" + std::to_string(i) + ", " + (i % 7 == 0 ? std::string("NULL") : std::to_string(i % 6)) +
           ", " + std::to_string(i * 37 % 60) + ")");
  }


  static void Bind(TORVQuery& Q, const char* Name, const std::optional<int64_t>& V) {
    platform::data::TParam* p = Q.Params().FindParam(Name);
    if (!p) return;
    if (V) {
      p->SetAsLargeInt(*V);
    } else {
      p->SetDataType(platform::data::ftLargeint);
      p->Clear();
    }
  }

  static int64_t ExecRows(TORVQuery& Q, const ShapeValues& V) {
    Bind(Q, "P", V.P);
    Bind(Q, "Q", V.Q);
    Q.ExecSQL();
    return Q.RowsAffected();
  }

  static Rows OpenRows(TORVQuery& Q, const ShapeValues& V) {
    Bind(Q, "P", V.P);
    Bind(Q, "Q", V.Q);
    Q.Open();
    Rows rows = QueryRows(Q);
    Q.Close();
    return rows;
  }

  Rows PeerRows(sqlite3_stmt* St, const ShapeValues& V) {
    sqlite3_reset(St);
    SqliteBindOptional(St, ":P", V.P);
    SqliteBindOptional(St, ":Q", V.Q);
    return SqliteStepRows(St);
  }

  // The rows of a query prepared for this run alone, or the error it raises.
  std::string FreshText(const std::string& Sql, const ShapeValues& V) {
    try {
      auto q = PreparedQuery(Sql);
      return RowsText(OpenRows(*q, V));
    } catch (const EORVException& e) {
      return "error " + std::to_string(e.NativeError()) + ": " + e.what();
    }
  }

  // A statement on the engine's store alone (the DDL of the engine's own dialect).
  void Engine(const std::string& Sql) { ASSERT_NO_THROW(Ours(Sql)) << Sql; }

  static std::string KeptText(TORVQuery& Q, const ShapeValues& V) {
    try {
      return RowsText(OpenRows(Q, V));
    } catch (const EORVException& e) {
      return "error " + std::to_string(e.NativeError()) + ": " + e.what();
    }
  }
};

// Every shape, prepared once on each side, against SQLite for every run's values; rows are
// added, changed and deleted on both sides between the runs, by prepared statements of their
// own among others, whose counts of changed rows and whose tables are compared as well.
TEST_P(PreparedShapes, EveryShapeGivesSqlitesRowsAtEveryRun) {
  const std::string changes[] = {
      "INSERT INTO B VALUES (101, 3, 55)", "UPDATE B SET V = V + 1 WHERE AID = 2", "DELETE FROM B WHERE ID = 5",
      "INSERT INTO A VALUES (7, 3, 'n7')", "UPDATE A SET W = NULL WHERE ID = 2", "DELETE FROM B WHERE AID = 1",
      "INSERT INTO B VALUES (102, NULL, 7)",
  };
  std::vector<std::unique_ptr<TORVQuery>> ours;
  std::vector<sqlite3_stmt*> theirs;
  for (const char* line : kShapes) {
    const Spelling sql = Spell(line);
    ours.push_back(PreparedQuery(sql.Ours));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.Theirs.c_str(), -1, &st, nullptr), SQLITE_OK) << sql.Theirs;
    theirs.push_back(st);
  }
  std::vector<std::unique_ptr<TORVQuery>> ours_changes;
  std::vector<sqlite3_stmt*> theirs_changes;
  for (const char* sql : kChangeShapes) {
    ours_changes.push_back(PreparedQuery(sql));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    theirs_changes.push_back(st);
  }
  size_t run = 0;
  for (const ShapeValues& values : kRuns) {
    for (size_t s = 0; s < ours_changes.size(); ++s) {
      int64_t changed = -1;
      ASSERT_NO_THROW(changed = ExecRows(*ours_changes[s], values)) << kChangeShapes[s] << " " << ShapeValuesText(values);
      PeerRows(theirs_changes[s], values);
      EXPECT_EQ(changed, sqlite3_changes(db)) << kChangeShapes[s] << " " << ShapeValuesText(values);
      for (const char* table : {"SELECT * FROM A", "SELECT * FROM B", "SELECT * FROM C2"})
        EXPECT_TRUE(SameRows(Sorted(Ours(table)), Sorted(Sqlite(table))))
            << table << " after " << kChangeShapes[s] << " " << ShapeValuesText(values) << "\nengine:\n"
            << RowsText(Sorted(Ours(table))) << "sqlite:\n"
            << RowsText(Sorted(Sqlite(table)));
    }
    for (size_t s = 0; s < ours.size(); ++s) {
      const std::string ours_text = Spell(kShapes[s]).Ours;
      const bool ordered = ours_text.find("ORDER BY") != std::string::npos;
      Rows a, b = PeerRows(theirs[s], values);
      ASSERT_NO_THROW(a = OpenRows(*ours[s], values)) << ours_text << " " << ShapeValuesText(values);
      if (!ordered) a = Sorted(a), b = Sorted(b);
      EXPECT_TRUE(SameRows(a, b)) << StoreName(GetParam()) << ": " << ours_text << " with "
                                  << ShapeValuesText(values) << "\nengine:\n"
                                  << RowsText(a) << "sqlite:\n"
                                  << RowsText(b);
    }
    Both(changes[run++ % std::size(changes)]);
  }
  for (sqlite3_stmt* st : theirs) sqlite3_finalize(st);
  for (sqlite3_stmt* st : theirs_changes) sqlite3_finalize(st);
}

// While the parameters keep their types the statement is parsed once; a parameter that turns
// NULL (or changes its type) makes one new parse, which is kept in its turn.
TEST_P(PreparedShapes, EachShapeIsParsedOnceWhileItsParametersKeepTheirTypes) {
  for (const char* line : kShapes) {
    const std::string sql = Spell(line).Ours;
    auto q = PreparedQuery(sql);
    for (int64_t v : {1, 4, 2, 3}) OpenRows(*q, {v, v * 10});
    ASSERT_NE(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->StmtHandle()->ParseCount(), 1u) << sql;
    OpenRows(*q, {std::nullopt, 5});
    OpenRows(*q, {std::nullopt, 6});
    EXPECT_EQ(q->StmtHandle()->ParseCount(), 2u) << sql;
    EXPECT_EQ(KeptText(*q, {3, 30}), FreshText(sql, {3, 30})) << sql;
    EXPECT_EQ(q->StmtHandle()->ParseCount(), 3u) << sql;
  }
  for (const char* sql : kChangeShapes) {
    auto q = PreparedQuery(sql);
    for (int64_t v : {1, 4, 2, 3}) ExecRows(*q, {v, v * 10});
    ASSERT_NE(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->StmtHandle()->ParseCount(), 1u) << sql;
  }
}

// A nested query read for every outer row plans a copy of one parse, and a kept statement
// carries that parse from run to run, nested queries in nested queries too: its later runs
// parse nothing.
TEST_P(PreparedShapes, NestedQueriesOfAKeptStatementAreNotParsedAgain) {
  for (const char* sql : {"SELECT ID FROM A WHERE EXISTS (SELECT * FROM B WHERE B.AID = A.ID AND B.V > :Q)",
                          "SELECT ID, (SELECT MAX(V) FROM B WHERE B.AID = A.ID) AS M FROM A WHERE ID <= :P",
                          "UPDATE A SET W = W WHERE ID IN (SELECT AID FROM B WHERE V > :Q)",
                          "SELECT ID FROM A WHERE EXISTS (SELECT * FROM B WHERE B.AID = A.ID AND B.V IN "
                          "(SELECT V FROM B B2 WHERE B2.ID = B.ID AND B2.V > :Q))",
                          "SELECT ID FROM A WHERE EXISTS (SELECT * FROM B WHERE B.AID = A.ID AND EXISTS "
                          "(SELECT * FROM B B2 WHERE B2.AID = A.W AND B2.V > :Q))"}) {
    auto q = PreparedQuery(sql);
    const auto run = [&](const ShapeValues& V) {
      if (ReturnsRows(sql))
        OpenRows(*q, V);
      else
        ExecRows(*q, V);
    };
    const uint64_t before_first = TORVExprNodeSubquery::NestedParses();
    run({6, 10});
    EXPECT_GT(TORVExprNodeSubquery::NestedParses(), before_first) << sql << ": the first run parses";
    const uint64_t before = TORVExprNodeSubquery::NestedParses();
    for (int64_t v : {3, 5, 1}) run({v, v * 10});
    EXPECT_EQ(TORVExprNodeSubquery::NestedParses(), before) << sql;
  }
}

// Tables changed between runs of a kept parse: each run gives what a query prepared for it
// alone gives: new and dropped columns of SELECT *, indexes made and dropped, a table dropped or
// renamed (the same error code and text), made again, and a nested query whose column moves
// from the outer table into its own.
TEST_P(PreparedShapes, TableChangesBetweenRunsGiveWhatAFreshPrepareGives) {
  const std::string star = "SELECT * FROM A a JOIN B b ON a.ID = b.AID WHERE a.ID <= :P ORDER BY b.ID";
  const std::string grouped = "SELECT AID, COUNT(*) AS N FROM B WHERE V > :Q GROUP BY AID ORDER BY AID";
  const std::string nested = "SELECT ID FROM A WHERE EXISTS (SELECT * FROM C WHERE W = :Q) ORDER BY ID";
  Engine("CREATE TABLE C (K INTEGER, W INTEGER)");
  Engine("INSERT INTO C VALUES (1, 2)");
  Engine("INSERT INTO C VALUES (2, 2)");
  auto q_star = PreparedQuery(star), q_grouped = PreparedQuery(grouped), q_nested = PreparedQuery(nested);
  const auto check = [&](const std::string& Step) {
    for (const ShapeValues& v : {ShapeValues{3, 10}, ShapeValues{2, 2}}) {
      EXPECT_EQ(KeptText(*q_star, v), FreshText(star, v)) << Step << ": " << star;
      EXPECT_EQ(KeptText(*q_grouped, v), FreshText(grouped, v)) << Step << ": " << grouped;
      EXPECT_EQ(KeptText(*q_nested, v), FreshText(nested, v)) << Step << ": " << nested;
    }
  };
  check("first runs");
  EXPECT_EQ(KeptText(*q_nested, {0, 2}), "1\n2\n3\n4\n5\n6\n") << "W is C's column: C holds a 2";
  Engine("ALTER TABLE B ADD (Z INTEGER)");
  Engine("UPDATE B SET Z = ID * 3");
  check("a column added");
  EXPECT_NE(KeptText(*q_star, {3, 0}).find("|3\n"), std::string::npos) << "SELECT * shows the new column";
  // C loses its column W: the nested query reads the outer row's W from now on.
  Engine("ALTER TABLE C DROP (W)");
  check("the nested query's column became the outer query's");
  EXPECT_EQ(KeptText(*q_nested, {0, 2}), "1\n6\n") << "A.W = 2 for IDs 1 and 6";
  Engine("ALTER TABLE C ADD (W INTEGER)");
  check("the nested query's column became its own again");
  Engine("CREATE INDEX B_V ON B (V)");
  check("an index made");
  Engine("ALTER TABLE B DROP (Z)");
  check("a column dropped");
  Engine("DROP INDEX B.B_V");
  check("an index dropped");
  Engine("DROP TABLE B");
  check("a table dropped");
  EXPECT_EQ(KeptText(*q_grouped, {1, 1}).rfind("error ", 0), 0u);
  Engine("CREATE TABLE B (ID INTEGER, AID INTEGER, V INTEGER)");
  Engine("INSERT INTO B VALUES (1, 2, 40)");
  check("the table made again");
  EXPECT_EQ(KeptText(*q_grouped, {0, 1}), "2|1\n");
  Engine("RENAME TABLE B TO B2");
  check("the table renamed");
  EXPECT_EQ(KeptText(*q_star, {1, 1}).rfind("error ", 0), 0u);
  Engine("RENAME TABLE B2 TO B");
  check("the table renamed back");
}

// Every shape, prepared once, runs with values whose run is refused between values whose runs
// answer: a SMALLINT parameter given a value it cannot hold, a text that is no number where :P or
// :Q meets an integer, a number past a double's range. Every run, also each one after a refusal,
// gives what a query prepared for that run alone gives: the same rows or the same refusal.
TEST_P(PreparedShapes, ARefusedRunLeavesNothingBehind) {
  using platform::data::Variant;
  struct Value {
    platform::data::TFieldType Type;
    Variant V;
  };
  struct Run {
    Value P, Q;
  };
  const Value three{platform::data::ftLargeint, Variant(int64_t{3})};
  const Value thirty{platform::data::ftLargeint, Variant(int64_t{30})};
  const std::vector<Run> runs = {
      {three, thirty},
      {{platform::data::ftSmallint, Variant(40000)}, thirty},
      {three, thirty},
      {{platform::data::ftString, Variant(std::string("x"))}, {platform::data::ftString, Variant(std::string("y"))}},
      {{platform::data::ftLargeint, Variant(int64_t{4})}, {platform::data::ftLargeint, Variant(int64_t{20})}},
      {{platform::data::ftString, Variant(std::string("1e400"))}, {platform::data::ftFloat, Variant(1.5)}},
      {three, thirty},
  };
  const auto answer = [](TORVQuery& Q, const Run& R) {
    try {
      for (const auto& [name, value] : {std::pair<const char*, const Value&>{"P", R.P}, {"Q", R.Q}}) {
        if (platform::data::TParam* p = Q.Params().FindParam(name)) {
          p->SetDataType(value.Type);
          p->SetValue(value.V);
        }
      }
      Q.Open();
      Rows rows = QueryRows(Q);
      Q.Close();
      return RowsText(Sorted(rows));
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  };
  for (const char* line : kShapes) {
    const std::string sql = Spell(line).Ours;
    auto kept = PreparedQuery(sql);
    bool refused = false;
    for (size_t r = 0; r < runs.size(); ++r) {
      const std::string got = answer(*kept, runs[r]);
      auto fresh = PreparedQuery(sql);
      EXPECT_EQ(got, answer(*fresh, runs[r])) << StoreName(GetParam()) << ": " << sql << "\nrun " << r;
      refused = refused || got.rfind("refused", 0) == 0;
    }
    EXPECT_TRUE(refused) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, PreparedShapes, AllStores(), StoreParamName);

}  // namespace prepared_shapes_test
}  // namespace orv::testing
