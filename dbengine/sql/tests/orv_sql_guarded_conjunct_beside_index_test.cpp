// A conjunct that guards a later one keeps guarding it when an index serves the guard. With an
// index on I, SELECT ID FROM N WHERE I IS NOT NULL AND SQRT(ABS(I)) <> 1 failed with 30016
// "Value is Null": weighing the index range took the guard out of the AND for a moment and put it
// back after the last conjunct, and the scan over the whole table (cheaper than the range) then
// computed SQRT of the NULL the guard leaves out; I >= 0 AND SQRT(I) <> 1 likewise raised 30623
// for a row below 0. A guard now goes back to its own place. Each case runs its statements
// without indexes, then over the same rows with its indexes, on a database file opened
// multi-user and single-user and on MEMORY tables, against SQLite (whose SQRT of a NULL or a
// negative number is NULL, so it answers as the guards let the rows through).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::guarded_conjunct_beside_index_test {

// Thirty-nine rows, nearly all of which pass every guard below: a walk of the whole table then
// costs less than a walk of an index range, and the guards are weighed for an index but not
// used. Rows 1 to 7 hold what only a guard keeps from a function (a NULL, a number below 0);
// row 8 is copied into rows 9 to 39 by doubling. M has N's ID and I.
std::vector<std::string> Tables() {
  std::vector<std::string> tables = {
      "CREATE TABLE N (ID INTEGER, I SMALLINT, K INTEGER, G SMALLINT, F DOUBLE, S VARCHAR(10))",
      "INSERT INTO N VALUES (1, -4, NULL, NULL, -400.5, 'a'), (2, NULL, NULL, NULL, NULL, NULL), (3, 0, NULL, NULL, "
      "0, 'k'), (4, 9, NULL, NULL, 150.5, 'k'), (5, 4, -16, NULL, 150.5, 'k'), (6, 4, 16, 3, 150.5, 'k'), (7, 4, "
      "16, -2, 150.5, 'k'), (8, 4, 16, NULL, 150.5, 'k')",
  };
  for (int copies = 1; copies < 32; copies *= 2)
    tables.push_back("INSERT INTO N SELECT ID + " + std::to_string(copies) + ", I, K, G, F, S FROM N WHERE ID >= 8");
  tables.push_back("CREATE TABLE M (ID INTEGER, I SMALLINT)");
  tables.push_back("INSERT INTO M SELECT ID, I FROM N");
  return tables;
}

struct GuardCase {
  const char* Name;
  std::vector<std::string> Indexes;
  std::vector<std::string> Checks;
};

const std::vector<GuardCase>& Cases() {
  static const std::vector<GuardCase> cases = {
      {"IsNotNull",
       {"CREATE INDEX N_I ON N (I)", "CREATE INDEX N_F ON N (F)"},
       {"SELECT ID FROM N WHERE I IS NOT NULL AND SQRT(ABS(I)) <> 1",
        "SELECT ID FROM N WHERE F IS NOT NULL AND ROUND(F) > 100",
        "SELECT ID FROM N WHERE I IS NOT NULL AND F IS NOT NULL AND SQRT(ABS(I)) + ROUND(F) > 100"}},
      {"IsNull",
       {"CREATE INDEX N_G ON N (G)"},
       {"SELECT ID FROM N WHERE G IS NULL AND SQRT(CASE WHEN G IS NULL THEN 1 ELSE -1 END) = 1"}},
      {"Range",
       {"CREATE INDEX N_I ON N (I)", "CREATE INDEX N_F ON N (F)"},
       {"SELECT ID FROM N WHERE I >= 0 AND SQRT(I) <> 1", "SELECT ID FROM N WHERE I > 0 AND I < 9 AND SQRT(I) > 1",
        "SELECT ID FROM N WHERE F > 100 AND SQRT(F - 100) > 7"}},
      {"Equality",
       {"CREATE INDEX N_I ON N (I)"},
       {"SELECT ID FROM N WHERE I = 4 AND SQRT(ABS(K)) = 4", "SELECT ID FROM N WHERE I = 4 AND K > 0 AND SQRT(K) = 4"}},
      {"Composite",
       {"CREATE INDEX N_IK ON N (I, K)"},
       {"SELECT ID FROM N WHERE I = 4 AND K > 0 AND SQRT(K) = 4", "SELECT ID FROM N WHERE I >= 0 AND SQRT(I) <> 1",
        "SELECT ID FROM N WHERE I IS NOT NULL AND K >= 0 AND SQRT(K) + SQRT(ABS(I)) > 3"}},
      {"Descending",
       {"CREATE INDEX N_I ON N (I DESC)", "CREATE INDEX N_F ON N (F DESC)", "CREATE INDEX N_G ON N (G DESC)"},
       {"SELECT ID FROM N WHERE F IS NOT NULL AND ROUND(F) > 100", "SELECT ID FROM N WHERE I >= 0 AND SQRT(I) <> 1",
        "SELECT ID FROM N WHERE F > 100 AND SQRT(F - 100) > 7",
        "SELECT ID FROM N WHERE G IS NULL AND SQRT(CASE WHEN G IS NULL THEN 1 ELSE -1 END) = 1"}},
      {"Text",
       {"CREATE INDEX N_S ON N (S)"},
       {"SELECT ID FROM N WHERE S >= 'b' AND SQRT(ID - 2) >= 0", "SELECT ID FROM N WHERE S IS NOT NULL AND "
                                                                  "SQRT(ABS(ID - 2) + LENGTH(S) - 1) >= 0"}},
      {"Changes",
       {"CREATE INDEX N_I ON N (I)", "CREATE INDEX N_F ON N (F)"},
       {"UPDATE N SET K = ID WHERE I IS NOT NULL AND SQRT(ABS(I)) <> 3", "SELECT * FROM N",
        "UPDATE N SET I = I + 1 WHERE I >= 0 AND SQRT(I) > 1", "SELECT * FROM N",
        "DELETE FROM N WHERE F IS NOT NULL AND ROUND(F) > 100 AND ID > 30", "SELECT * FROM N",
        "DELETE FROM N WHERE I >= 0 AND SQRT(I) <> 3", "SELECT * FROM N"}},
      // An AND in parentheses is its conjuncts in their place: (A AND B) AND C computes C after
      // A and B (the flattening of the chains put a nested AND's conjuncts after the last one, and
      // SQRT met the NULL and the -4 the guard leaves out, with and without the indexes).
      {"Parenthesized",
       {"CREATE INDEX N_I ON N (I)", "CREATE INDEX N_F ON N (F)", "CREATE INDEX N_K ON N (K DESC)"},
       {"SELECT ID FROM N WHERE (I >= 0 AND I <= 9) AND SQRT(I) <> 1",
        "SELECT ID FROM N WHERE (F >= -1 AND F <= 1) AND ASIN(F) >= 0",
        "SELECT ID FROM N WHERE ((I IS NOT NULL AND K IS NOT NULL) AND K >= 0) AND SQRT(K) + SQRT(ABS(I)) > 3",
        "SELECT ID FROM N WHERE (I > 0 AND (I < 9 AND K > 0)) AND SQRT(K) = 4",
        "SELECT ID FROM N WHERE ID > 0 AND (I >= 0 AND I <= 9) AND SQRT(I) <> 1 AND ID < 30",
        "UPDATE N SET K = ID WHERE (I >= 0 AND I < 9) AND SQRT(I) > 1", "SELECT * FROM N",
        "DELETE FROM N WHERE (F IS NOT NULL AND F >= 0) AND SQRT(F) > 12", "SELECT * FROM N"}},
      {"Joins",
       {"CREATE INDEX N_I ON N (I)", "CREATE INDEX M_I ON M (I)", "CREATE INDEX M_ID ON M (ID)"},
       {"SELECT N.ID, M.ID FROM N JOIN M ON N.ID = M.ID WHERE M.I IS NOT NULL AND SQRT(ABS(M.I)) <> 1",
        "SELECT N.ID, M.ID FROM N JOIN M ON N.ID = M.ID AND M.I >= 0 AND SQRT(M.I) <> 1",
        "SELECT N.ID, M.ID FROM N, M WHERE N.ID = M.ID AND N.I IS NOT NULL AND SQRT(ABS(N.I)) > 1",
        "SELECT N.ID, M.ID FROM N LEFT JOIN M ON N.ID = M.ID WHERE N.I IS NOT NULL AND SQRT(ABS(N.I)) > 1",
        "SELECT ID FROM N WHERE EXISTS (SELECT 1 FROM M WHERE M.I IS NOT NULL AND SQRT(ABS(M.I)) > 1 AND M.ID = "
        "N.ID)"}},
  };
  return cases;
}

class GuardedConjunctBesideIndex : public testing::CaseOnStoreTest {};

TEST_P(GuardedConjunctBesideIndex, AnswersAsWithoutIndexesAndAsSqlite) {
  const GuardCase& c = OpenCase(Cases());
  ASSERT_NO_FATAL_FAILURE(ExpectAgreement(Tables(), c.Checks));
  for (const char* table : {"N", "M"}) ASSERT_NO_FATAL_FAILURE(Both(std::string("DROP TABLE ") + table));
  std::vector<std::string> indexed = Tables();
  indexed.insert(indexed.end(), c.Indexes.begin(), c.Indexes.end());
  ExpectAgreement(indexed, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, GuardedConjunctBesideIndex, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::guarded_conjunct_beside_index_test
