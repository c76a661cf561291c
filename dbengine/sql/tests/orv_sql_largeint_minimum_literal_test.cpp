// The LARGEINT minimum written as a literal, -9223372036854775808. Its magnitude is one more
// than the largest LARGEINT, so the literal 9223372036854775808 that the minus negates was
// refused with 30051 before the minus was applied, wherever a number may stand, while
// -9223372036854775807 - 1 was taken. A minus written before exactly that magnitude (leading
// zeros aside) now belongs to the literal, as in SQLite. Each case runs on a database file
// opened multi-user and single-user and on MEMORY against SQLite; a change is followed by the
// rows it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::largeint_minimum_literal_test {

using LiteralCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE L (ID INTEGER, V LARGEINT)",
    "INSERT INTO L VALUES (1, -9223372036854775808), (2, 0), (3, 9223372036854775807), (4, NULL)",
};

const std::vector<LiteralCase>& Cases() {
  static const std::vector<LiteralCase> cases = {
      {"SelectList",
       {"SELECT ID, V FROM L",
        "SELECT -9223372036854775808, - 9223372036854775808, -09223372036854775808 FROM L WHERE ID = 1",
        "SELECT -9223372036854775808 + 1, -9223372036854775808 / 2, -9223372036854775807 - 1 FROM L WHERE ID = 1",
        "SELECT ID, CASE WHEN V = -9223372036854775808 THEN 1 ELSE 0 END FROM L",
        "SELECT ID, COALESCE(V, -9223372036854775808) FROM L"}},
      {"Where",
       {"SELECT ID FROM L WHERE V = -9223372036854775808", "SELECT ID FROM L WHERE V > -9223372036854775808",
        "SELECT ID FROM L WHERE -9223372036854775808 < V", "SELECT ID FROM L WHERE V IN (-9223372036854775808, 0)",
        "SELECT ID FROM L WHERE V BETWEEN -9223372036854775808 AND 0", "CREATE INDEX L_V ON L (V)",
        "SELECT ID FROM L WHERE V <= -9223372036854775808", "SELECT ID FROM L WHERE V >= -9223372036854775808"}},
      {"Changes",
       {"INSERT INTO L VALUES (5, -9223372036854775808)", "SELECT ID, V FROM L",
        "UPDATE L SET V = -9223372036854775808 WHERE ID = 2", "SELECT ID, V FROM L",
        "DELETE FROM L WHERE V = -9223372036854775808", "SELECT ID, V FROM L",
        "CREATE TABLE M (ID INTEGER, V LARGEINT DEFAULT -9223372036854775808)", "INSERT INTO M (ID) VALUES (1)",
        "SELECT ID, V FROM M"}},
  };
  return cases;
}

class LargeintMinimumLiteral : public testing::CaseOnStoreTest {};

TEST_P(LargeintMinimumLiteral, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, LargeintMinimumLiteral, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::largeint_minimum_literal_test
