// A qualified star over a join shows its table's columns under the join's names for them, as a
// lone "*" shows them: the first item that has a name shows it as it is, a later item's column
// of that name is Name_1, a third's Name_12 (y.* over A x JOIN B y, both tables with I and K:
// I_1, K_1; y.*, x.*: I_1, K_1, I, K; z.* of a third table joined on I: I_12, K_12), whichever
// star comes first in the list. A change had shown the star's columns under the table's own
// names (y.*: I, K, as SQLite shows them), so that a derived table of it answered D.I where the
// join names the column D.I_1, and D.I_1 failed with 10305 "Cannot find field I_1". A query
// around reads such a column by the join's name here; SQLite is asked the same question under
// its own names (the column by its table, or the star's column by its own name), so that the
// rows compare by position. Each row of the table runs on a database file opened multi-user
// and single-user and on MEMORY tables against SQLite (in order where it ends in ORDER BY).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/data/field.h"

namespace orv::qualified_star_names_test {

using testing::Store;

using StarCase = testing::AgreementCase;

// A and B share their column names; P receives rows.
const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE P (I INTEGER, K INTEGER)",
    "CREATE TABLE T (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (1, 1), (2, 1), (3, 4)",
    "INSERT INTO B VALUES (1, 5), (2, 6), (4, 1)",
    "INSERT INTO T VALUES (1, 7, 'a'), (2, 8, 'b'), (5, 9, 'c')",
};

// The derived table of the fault, over a join and over a comma list: y.* shows I_1, K_1.
const std::string kJoined = "(SELECT y.* FROM A x JOIN B y ON x.I = y.I) K";
const std::string kListed = "(SELECT y.* FROM A x, B y WHERE x.I = y.I) K";

const std::vector<StarCase>& Cases() {
  static const std::vector<StarCase> cases = {
      {"DerivedTableOfALaterStar",
       {"SELECT K.I_1 FROM " + kJoined + " ||| SELECT K.I FROM " + kJoined,
        "SELECT K.I_1 FROM " + kListed + " ||| SELECT K.I FROM " + kListed,
        "SELECT K.K_1, K.I_1 FROM " + kJoined + " ||| SELECT K.K, K.I FROM " + kJoined,
        "SELECT I_1, K_1 FROM " + kJoined + " ||| SELECT I, K FROM " + kJoined, "SELECT * FROM " + kJoined,
        "SELECT K.* FROM " + kListed,
        "SELECT K.I_1 FROM " + kJoined + " WHERE K.K_1 > 5 ||| SELECT K.I FROM " + kJoined + " WHERE K.K > 5",
        "SELECT K.I_1 FROM " + kListed + " WHERE K_1 > 5 ||| SELECT K.I FROM " + kListed + " WHERE K > 5",
        "SELECT K.I_1, B.I FROM " + kJoined + " JOIN B ON K.K_1 = B.I ||| SELECT K.I, B.I FROM " + kJoined +
            " JOIN B ON K.K = B.I",
        "SELECT K.I_1, B.K FROM " + kJoined + " LEFT JOIN B ON K.I_1 = B.I ||| SELECT K.I, B.K FROM " + kJoined +
            " LEFT JOIN B ON K.I = B.I",
        "SELECT K.K_1, COUNT(*) FROM " + kJoined + " GROUP BY K.K_1 ||| SELECT K.K, COUNT(*) FROM " + kJoined +
            " GROUP BY K.K",
        "SELECT DISTINCT K.I_1 FROM (SELECT DISTINCT y.* FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT DISTINCT K.I FROM (SELECT DISTINCT y.* FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.K_1 FROM (SELECT y.* FROM A x LEFT JOIN B y ON x.K = y.I) K ||| "
        "SELECT K.K FROM (SELECT y.* FROM A x LEFT JOIN B y ON x.K = y.I) K",
        // z.I, hidden where the join around is made, takes its unique form (I_1) before y.I
        // does, and then I_1_1 beside it.
        "SELECT K.I_1_1 FROM (SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON y.K = z.K) K ||| "
        "SELECT K.I FROM (SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON y.K = z.K) K",
        "SELECT K.I_12, K.K_12 FROM (SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I) K ||| "
        "SELECT K.I, K.K FROM (SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I) K",
        "SELECT K.I_1, K.K_1 FROM (SELECT y.* FROM A x, B y, A z WHERE x.I = y.I AND y.I = z.I) K ||| "
        "SELECT K.I, K.K FROM (SELECT y.* FROM A x, B y, A z WHERE x.I = y.I AND y.I = z.I) K",
        "SELECT K.I_1 FROM (SELECT y.* FROM A x JOIN (SELECT I, K FROM B) y ON x.I = y.I) K ||| "
        "SELECT K.I FROM (SELECT y.* FROM A x JOIN (SELECT I, K FROM B) y ON x.I = y.I) K",
        // The derived table's I_1 and K_1 clash with nothing of A x: K.* shows them as they are.
        "SELECT J.I_1 FROM (SELECT K.* FROM A x JOIN " + kJoined + " ON x.I = K.I_1) J ||| "
        "SELECT J.I FROM (SELECT K.* FROM A x JOIN " + kJoined + " ON x.I = K.I) J"}},
      // The first item's star and a lone "*" answered right before and still do.
      {"FirstItemsStarAndLoneStar",
       {"SELECT K.I, K.K FROM (SELECT x.* FROM A x, B y WHERE x.I = y.I) K",
        "SELECT * FROM (SELECT * FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I FROM (SELECT * FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I_1 FROM (SELECT * FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT y.I FROM A x JOIN B y ON x.K = y.K"}},
      // Both stars: each column under the join's name for it, in the list's order; a query
      // around reads x's columns by the plain names and y's by their unique forms.
      {"BothStars",
       {"SELECT * FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I, K.K FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I, K.K FROM (SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT x.I, x.K FROM A x JOIN B y ON x.I = y.I",
        "SELECT K.I_1, K.K_1 FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT y.I, y.K FROM A x JOIN B y ON x.I = y.I",
        "SELECT K.I_1, K.K_1 FROM (SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT y.I, y.K FROM A x JOIN B y ON x.I = y.I",
        "SELECT K.K FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K WHERE K.K_1 = 6 ||| "
        "SELECT x.K FROM A x JOIN B y ON x.I = y.I WHERE y.K = 6"}},
      // A star beside a column of the other table: the star's columns keep the join's names,
      // the column its own (y.*, x.I: I_1, K_1, I; x.I, y.*: I, I_1, K_1).
      {"StarBesideAColumn",
       {"SELECT * FROM (SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I_1, K.K_1 FROM (SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT K.I, K.K FROM (SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I, K.K_1 FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT K.I, K.K FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I_1 FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT y.I FROM A x JOIN B y ON x.K = y.K",
        "SELECT K.J, K.K_1 FROM (SELECT x.I AS J, y.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT K.J, K.K FROM (SELECT x.I AS J, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I_1, K.N FROM (SELECT y.*, x.K + 1 AS N FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT K.I, K.N FROM (SELECT y.*, x.K + 1 AS N FROM A x JOIN B y ON x.I = y.I) K"}},
      // ORDER BY a name the list shows, compared row by row: the join's names of the star's
      // columns are the columns shown under them.
      {"OrderedByShownNames",
       {"SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K_1 DESC ||| "
        "SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC",
        "SELECT y.* FROM A x, B y WHERE x.I = y.I ORDER BY K_1 DESC, I_1 ||| "
        "SELECT y.* FROM A x, B y WHERE x.I = y.I ORDER BY K DESC, I",
        "SELECT TOP 1 y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K_1 DESC ||| "
        "SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC LIMIT 1",
        "SELECT y.*, x.* FROM A x JOIN B y ON x.K = y.K ORDER BY I DESC ||| "
        "SELECT y.*, x.* FROM A x JOIN B y ON x.K = y.K ORDER BY x.I DESC",
        "SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K_1 DESC ||| "
        "SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I ORDER BY y.K DESC",
        "SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K ORDER BY 3 DESC",
        "SELECT K.I_1, K.K_1 FROM " + kJoined + " ORDER BY K.K_1 DESC ||| SELECT K.I, K.K FROM " + kJoined +
            " ORDER BY K.K DESC"}},
      {"StarInNestedQueries",
       {"SELECT A.I FROM A WHERE A.I IN (SELECT K.I_1 FROM " + kJoined + ") ||| "
        "SELECT A.I FROM A WHERE A.I IN (SELECT K.I FROM " + kJoined + ")",
        "SELECT A.I FROM A WHERE EXISTS (SELECT 1 FROM " + kJoined + " WHERE K.I_1 = A.I AND K.K_1 > 5) ||| "
        "SELECT A.I FROM A WHERE EXISTS (SELECT 1 FROM " + kJoined + " WHERE K.I = A.I AND K.K > 5)",
        "SELECT A.I, (SELECT MAX(K.K_1) FROM " + kListed + " WHERE K.I_1 <= A.I) FROM A ||| "
        "SELECT A.I, (SELECT MAX(K.K) FROM " + kListed + " WHERE K.I <= A.I) FROM A",
        "SELECT A.I FROM A WHERE A.K < ALL (SELECT K.K_1 FROM " + kJoined + ") ||| "
        "SELECT A.I FROM A WHERE A.K < (SELECT MIN(K.K) FROM " + kJoined + ")",
        "SELECT B.I FROM B WHERE B.K IN (SELECT K.K_1 FROM " + kListed + " WHERE K.I_1 = B.I) ||| "
        "SELECT B.I FROM B WHERE B.K IN (SELECT K.K FROM " + kListed + " WHERE K.I = B.I)",
        "SELECT B.I FROM B WHERE EXISTS (SELECT y.* FROM A x JOIN B y ON x.I = y.I WHERE y.K = B.K)",
        "SELECT A.I FROM A WHERE A.I IN (SELECT z.* FROM A x JOIN (SELECT I FROM B) z ON x.I = z.I)",
        "SELECT A.I, (SELECT z.* FROM A x JOIN (SELECT K FROM B) z ON x.K = z.K WHERE x.I = A.I) FROM A"}},
      {"StarInSetOperations",
       {"SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A",
        "SELECT K.I_1 FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A) K WHERE K.K_1 > 4 ||| "
        "SELECT K.I FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A) K WHERE K.K > 4",
        "SELECT K.I FROM (SELECT I, K FROM A UNION ALL SELECT y.* FROM A x JOIN B y ON x.I = y.I) K "
        "WHERE K.K > 4",
        "SELECT K.K_1 FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I EXCEPT SELECT * FROM B WHERE I = 1) K ||| "
        "SELECT K.K FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I EXCEPT SELECT * FROM B WHERE I = 1) K",
        "SELECT A.I FROM A WHERE A.K IN (SELECT K.K_1 FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I "
        "INTERSECT SELECT * FROM B) K) ||| "
        "SELECT A.I FROM A WHERE A.K IN (SELECT K.K FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I "
        "INTERSECT SELECT * FROM B) K)"}},
      {"StarAsTheSourceOfChanges",
       {"INSERT INTO P SELECT y.* FROM A x JOIN B y ON x.I = y.I", "SELECT * FROM P",
        "INSERT INTO P (K, I) SELECT y.* FROM A x, B y WHERE x.I = y.I", "SELECT * FROM P",
        "INSERT INTO P SELECT K.K_1, K.I_1 FROM " + kJoined + " ||| INSERT INTO P SELECT K.K, K.I FROM " + kJoined,
        "SELECT * FROM P",
        "DELETE FROM P WHERE P.I IN (SELECT K.I_1 FROM " + kJoined + " WHERE K.K_1 > 5) ||| "
        "DELETE FROM P WHERE P.I IN (SELECT K.I FROM " + kJoined + " WHERE K.K > 5)",
        "SELECT * FROM P",
        "UPDATE P SET K = 0 WHERE P.I IN (SELECT K.I_1 FROM " + kJoined + " WHERE K.K_1 = 6) ||| "
        "UPDATE P SET K = 0 WHERE P.I IN (SELECT K.I FROM " + kJoined + " WHERE K.K = 6)",
        "SELECT * FROM P",
        "DELETE FROM P WHERE EXISTS (SELECT 1 FROM " + kListed + " WHERE K.K_1 = P.I) ||| "
        "DELETE FROM P WHERE EXISTS (SELECT 1 FROM " + kListed + " WHERE K.K = P.I)",
        "SELECT * FROM P"}},
      // The third shape: T x (I, K, S) and B y (I, K), the star of each first and a third table.
      {"StarsOverThreeShapes",
       {"SELECT * FROM (SELECT y.* FROM T x JOIN B y ON x.I = y.I) D",
        "SELECT D.I_1, D.K_1 FROM (SELECT y.* FROM T x JOIN B y ON x.I = y.I) D ||| "
        "SELECT D.I, D.K FROM (SELECT y.* FROM T x JOIN B y ON x.I = y.I) D",
        "SELECT D.I_1, D.K_1, D.I, D.K, D.S FROM (SELECT y.*, x.* FROM T x JOIN B y ON x.I = y.I) D ||| "
        "SELECT y.I, y.K, x.I, x.K, x.S FROM T x JOIN B y ON x.I = y.I",
        "SELECT D.S, D.I_12, D.K_12 FROM (SELECT x.S, z.* FROM T x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I) D "
        "||| SELECT x.S, z.I, z.K FROM T x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I",
        "SELECT y.*, x.* FROM T x JOIN B y ON x.I = y.I ORDER BY I_1 DESC ||| "
        "SELECT y.*, x.* FROM T x JOIN B y ON x.I = y.I ORDER BY y.I DESC"}},
  };
  return cases;
}

class QualifiedStarNames : public testing::CaseOnStoreTest {};

TEST_P(QualifiedStarNames, AgreeWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks, true); }

INSTANTIATE_TEST_SUITE_P(Stores, QualifiedStarNames, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// The names the query component shows, and those a derived table shows a query around ("*"
// over it): a star's column under the join's name for it. SQLite shows the table's own names,
// in the same order: the names here without their "_N".
class QualifiedStarShownNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(QualifiedStarShownNames, StarShowsTheJoinsNames) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT y.* FROM A x JOIN B y ON x.I = y.I", "I_1,K_1"},
      {"SELECT y.* FROM A x, B y WHERE x.I = y.I", "I_1,K_1"},
      {"SELECT * FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I) K", "I_1,K_1"},
      {"SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC", "I_1,K_1"},
      {"SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON y.K = z.K", "I_1_1,K_12"},
      {"SELECT y.*, x.K + 1 AS N FROM A x JOIN B y ON x.I = y.I", "I_1,K_1,N"},
      {"SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A", "I_1,K_1"},
      {"SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I", "I,K,I_1,K_1"},
      {"SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I", "I_1,K_1,I,K"},
      {"SELECT y.*, x.I FROM A x JOIN B y ON x.I = y.I", "I_1,K_1,I"},
      {"SELECT x.I, y.* FROM A x JOIN B y ON x.I = y.I", "I,I_1,K_1"},
      {"SELECT * FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K", "I,K,I_1,K_1"},
      {"SELECT * FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.I = y.I) K", "I,I_1,K_1"},
      {"SELECT * FROM A x JOIN B y ON x.I = y.I", "I,K,I_1,K_1"},
      // A column no earlier item has keeps its name (S); a third table's I and K are I_12, K_12.
      {"SELECT y.* FROM T x JOIN B y ON x.I = y.I", "I_1,K_1"},
      {"SELECT y.*, x.* FROM T x JOIN B y ON x.I = y.I", "I_1,K_1,I,K,S"},
      {"SELECT x.*, y.* FROM T x JOIN B y ON x.I = y.I", "I,K,S,I_1,K_1"},
      {"SELECT z.* FROM T x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I", "I_12,K_12"},
      {"SELECT z.*, y.*, x.* FROM T x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I", "I_12,K_12,I_1,K_1,I,K,S"},
      {"SELECT * FROM T x JOIN B y ON x.I = y.I JOIN A z ON z.I = y.I", "I,K,S,I_1,K_1,I_12,K_12"},
      {"SELECT * FROM (SELECT z.* FROM T x, B y, A z WHERE x.I = y.I AND z.I = y.I) D", "I_12,K_12"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
    EXPECT_EQ(testing::WithoutRepeatSuffixes(shown), testing::WithoutRepeatSuffixes(SqliteColumnNames(sql))) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, QualifiedStarShownNames, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& param) { return testing::StoreName(param.param); });

}  // namespace orv::qualified_star_names_test
