// A qualified star of a later FROM item (y.* over A x JOIN B y, both tables with I and K) shows
// that table's columns under their own names, I and K, as y.I, y.K would be shown. The join
// names the later item's columns I_1 and K_1 among its own columns, and the star showed them
// so: a derived table of it had no column I nor K (SELECT K.I FROM (SELECT y.* FROM A x JOIN B y
// ON x.I = y.I) K failed with 10305 "Cannot find field I", a nested query over it with 30197 or
// 30144, an ON over it with 20270), ORDER BY K sorted by x's K, and y.*, x.* showed y's columns
// as I_1, K_1 and x's as I, K. Only a column whose name an earlier column of the list shows
// already takes the form Name_N (x.*, y.* and y.*, x.*: I, K, I_1, K_1, as a lone "*" shows the
// join). Each row of the table runs on a database file opened multi-user and single-user and
// on MEMORY tables against SQLite (in order where it ends in ORDER BY); where the engine's
// statement names a column I_1, SQLite is asked for the same column by its table.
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
    "INSERT INTO A VALUES (1, 1), (2, 1), (3, 4)",
    "INSERT INTO B VALUES (1, 5), (2, 6), (4, 1)",
};

// The derived table of the fault, over a join and over a comma list.
const std::string kJoined = "(SELECT y.* FROM A x JOIN B y ON x.I = y.I) K";
const std::string kListed = "(SELECT y.* FROM A x, B y WHERE x.I = y.I) K";

const std::vector<StarCase>& Cases() {
  static const std::vector<StarCase> cases = {
      {"DerivedTableOfALaterStar",
       {"SELECT K.I FROM " + kJoined, "SELECT K.I FROM " + kListed, "SELECT K.K, K.I FROM " + kJoined,
        "SELECT I, K FROM " + kJoined, "SELECT * FROM " + kJoined, "SELECT K.* FROM " + kListed,
        "SELECT K.I FROM " + kJoined + " WHERE K.K > 5", "SELECT K.I FROM " + kListed + " WHERE K > 5",
        "SELECT K.I, B.I FROM " + kJoined + " JOIN B ON K.K = B.I",
        "SELECT K.I, B.K FROM " + kJoined + " LEFT JOIN B ON K.I = B.I",
        "SELECT K.K, COUNT(*) FROM " + kJoined + " GROUP BY K.K",
        "SELECT DISTINCT K.I FROM (SELECT DISTINCT y.* FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.K FROM (SELECT y.* FROM A x LEFT JOIN B y ON x.K = y.I) K",
        "SELECT K.I FROM (SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON y.K = z.K) K",
        "SELECT K.I, K.K FROM (SELECT y.* FROM A x, B y, A z WHERE x.I = y.I AND y.I = z.I) K",
        "SELECT K.I FROM (SELECT y.* FROM A x JOIN (SELECT I, K FROM B) y ON x.I = y.I) K",
        "SELECT J.I FROM (SELECT K.* FROM A x JOIN " + kJoined + " ON x.I = K.I) J"}},
      // The first item's star and a lone "*" answered right before and still do.
      {"FirstItemsStarAndLoneStar",
       {"SELECT K.I, K.K FROM (SELECT x.* FROM A x, B y WHERE x.I = y.I) K",
        "SELECT * FROM (SELECT * FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I FROM (SELECT * FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I_1 FROM (SELECT * FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT y.I FROM A x JOIN B y ON x.K = y.K"}},
      // Both stars: the second's columns repeat names the first shows, and take their unique
      // form as a lone "*" gives them; a query around reads the first by the plain name.
      {"BothStars",
       {"SELECT * FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I, K.K FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I, K.K FROM (SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I_1, K.K_1 FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT y.I, y.K FROM A x JOIN B y ON x.I = y.I",
        "SELECT K.I_1, K.K_1 FROM (SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I) K ||| "
        "SELECT x.I, x.K FROM A x JOIN B y ON x.I = y.I",
        "SELECT K.K FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K WHERE K.K_1 = 6 ||| "
        "SELECT x.K FROM A x JOIN B y ON x.I = y.I WHERE y.K = 6"}},
      // A star beside a column of the other table: a name the list shows twice is read as the
      // first (y.*, x.I); a column the star shows after an item of that name takes its unique
      // form (x.I, y.*: y's I is I_1), the others their own names.
      {"StarBesideAColumn",
       {"SELECT * FROM (SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I, K.K FROM (SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I, K.K FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.K = y.K) K",
        "SELECT K.I_1 FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.K = y.K) K ||| "
        "SELECT y.I FROM A x JOIN B y ON x.K = y.K",
        "SELECT K.J, K.K FROM (SELECT x.I AS J, y.* FROM A x JOIN B y ON x.I = y.I) K",
        "SELECT K.I, K.N FROM (SELECT y.*, x.K + 1 AS N FROM A x JOIN B y ON x.I = y.I) K"}},
      // ORDER BY a name the list shows, compared row by row: the star's own names, and the
      // unique form of a name shown twice, are the columns shown under them.
      {"OrderedByShownNames",
       {"SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC",
        "SELECT y.* FROM A x, B y WHERE x.I = y.I ORDER BY K DESC, I",
        "SELECT TOP 1 y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC ||| "
        "SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC LIMIT 1",
        "SELECT y.*, x.* FROM A x JOIN B y ON x.K = y.K ORDER BY I_1 DESC ||| "
        "SELECT y.*, x.* FROM A x JOIN B y ON x.K = y.K ORDER BY x.I DESC",
        "SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K_1 DESC ||| "
        "SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I ORDER BY y.K DESC",
        "SELECT y.*, x.I FROM A x JOIN B y ON x.K = y.K ORDER BY 3 DESC",
        "SELECT K.I, K.K FROM " + kJoined + " ORDER BY K.K DESC"}},
      {"StarInNestedQueries",
       {"SELECT A.I FROM A WHERE A.I IN (SELECT K.I FROM " + kJoined + ")",
        "SELECT A.I FROM A WHERE EXISTS (SELECT 1 FROM " + kJoined + " WHERE K.I = A.I AND K.K > 5)",
        "SELECT A.I, (SELECT MAX(K.K) FROM " + kListed + " WHERE K.I <= A.I) FROM A",
        "SELECT A.I FROM A WHERE A.K < ALL (SELECT K.K FROM " + kJoined + ") ||| "
        "SELECT A.I FROM A WHERE A.K < (SELECT MIN(K.K) FROM " + kJoined + ")",
        "SELECT B.I FROM B WHERE B.K IN (SELECT K.K FROM " + kListed + " WHERE K.I = B.I)",
        "SELECT B.I FROM B WHERE EXISTS (SELECT y.* FROM A x JOIN B y ON x.I = y.I WHERE y.K = B.K)",
        "SELECT A.I FROM A WHERE A.I IN (SELECT z.* FROM A x JOIN (SELECT I FROM B) z ON x.I = z.I)",
        "SELECT A.I, (SELECT z.* FROM A x JOIN (SELECT K FROM B) z ON x.K = z.K WHERE x.I = A.I) FROM A"}},
      {"StarInSetOperations",
       {"SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A",
        "SELECT K.I FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A) K WHERE K.K > 4",
        "SELECT K.I FROM (SELECT I, K FROM A UNION ALL SELECT y.* FROM A x JOIN B y ON x.I = y.I) K "
        "WHERE K.K > 4",
        "SELECT K.K FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I EXCEPT SELECT * FROM B WHERE I = 1) K",
        "SELECT A.I FROM A WHERE A.K IN (SELECT K.K FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I "
        "INTERSECT SELECT * FROM B) K)"}},
      {"StarAsTheSourceOfChanges",
       {"INSERT INTO P SELECT y.* FROM A x JOIN B y ON x.I = y.I", "SELECT * FROM P",
        "INSERT INTO P (K, I) SELECT y.* FROM A x, B y WHERE x.I = y.I", "SELECT * FROM P",
        "INSERT INTO P SELECT K.K, K.I FROM " + kJoined, "SELECT * FROM P",
        "DELETE FROM P WHERE P.I IN (SELECT K.I FROM " + kJoined + " WHERE K.K > 5)", "SELECT * FROM P",
        "UPDATE P SET K = 0 WHERE P.I IN (SELECT K.I FROM " + kJoined + " WHERE K.K = 6)", "SELECT * FROM P",
        "DELETE FROM P WHERE EXISTS (SELECT 1 FROM " + kListed + " WHERE K.K = P.I)", "SELECT * FROM P"}},
  };
  return cases;
}

class QualifiedStarNames : public testing::CaseOnStoreTest {};

TEST_P(QualifiedStarNames, AgreeWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks, true); }

INSTANTIATE_TEST_SUITE_P(Stores, QualifiedStarNames, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// The names the query component shows, and those a derived table shows a query around ("*"
// over it). SQLite shows a name two columns share twice; the component shows the later one in
// its unique form.
class QualifiedStarShownNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(QualifiedStarShownNames, StarShowsTheTablesOwnNames) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  // Shown as SQLite shows them.
  for (const char* sql : {"SELECT y.* FROM A x JOIN B y ON x.I = y.I", "SELECT y.* FROM A x, B y WHERE x.I = y.I",
                          "SELECT * FROM (SELECT y.* FROM A x JOIN B y ON x.I = y.I) K",
                          "SELECT y.* FROM A x JOIN B y ON x.I = y.I ORDER BY K DESC",
                          "SELECT z.* FROM A x JOIN B y ON x.I = y.I JOIN A z ON y.K = z.K",
                          "SELECT y.*, x.K + 1 AS N FROM A x JOIN B y ON x.I = y.I",
                          "SELECT y.* FROM A x JOIN B y ON x.I = y.I UNION SELECT * FROM A"}) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, SqliteColumnNames(sql)) << sql;
  }
  // A name shown twice: the later column in its unique form (SQLite: I,K,I,K and so on).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I", "I,K,I_1,K_1"},
      {"SELECT y.*, x.* FROM A x JOIN B y ON x.I = y.I", "I,K,I_1,K_1"},
      {"SELECT y.*, x.I FROM A x JOIN B y ON x.I = y.I", "I,K,I_1"},
      {"SELECT x.I, y.* FROM A x JOIN B y ON x.I = y.I", "I,I_1,K"},
      {"SELECT * FROM (SELECT x.*, y.* FROM A x JOIN B y ON x.I = y.I) K", "I,K,I_1,K_1"},
      {"SELECT * FROM (SELECT x.I, y.* FROM A x JOIN B y ON x.I = y.I) K", "I,I_1,K"},
      {"SELECT * FROM A x JOIN B y ON x.I = y.I", "I,K,I_1,K_1"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, QualifiedStarShownNames, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& param) { return testing::StoreName(param.param); });

}  // namespace orv::qualified_star_names_test
