// Every value of INSERT ... VALUES is computed over the table as it was before the statement: a
// nested query of a later row that reads the target (COUNT, MAX, EXISTS, IN, under an alias,
// through a derived table, two levels down) sees none of the rows the statement inserts before
// its own row, as SQLite computes them. Over N (I, K) = (1, 0), INSERT INTO N VALUES (2, 0),
// (3, (SELECT COUNT(*) FROM N)), (4, (SELECT MAX(N.I) FROM N)) wrote K = 2 and 3 for the later
// rows (each read the rows inserted before it) where SQLite writes 1 and 1.
//
// Rows inserted before a row that fails stay inserted, in and out of a transaction: the rows
// before the first row whose value cannot be computed, or which cannot go in, and that row's
// error is raised. Their values are still those over the table without the statement's rows.
// SQLite undoes the whole statement instead; its truth is the statement made of the rows before
// the failing one.
//
// Each case runs on a database file opened multi-user and single-user and on MEMORY tables; what
// both sides left is in test-output/sql/insert_values_own_rows/<case>_<store>.txt.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::insert_values_own_rows_test {

using testing::Store;

const char* const kFolder = "insert_values_own_rows";

// N is the target; M is read beside it and never changes.
const std::vector<std::string> kSetup = {
    "CREATE TABLE N (I INTEGER, K INTEGER)",
    "CREATE TABLE M (K INTEGER)",
    "INSERT INTO N VALUES (1, 0)",
    "INSERT INTO M VALUES (1), (2), (3), (12)",
};

const char* const kRows = "SELECT * FROM N";

std::vector<std::string> InTransaction(std::vector<std::string> Checks, const char* End) {
  Checks.insert(Checks.begin(), "START TRANSACTION ||| BEGIN");
  Checks.push_back(End);
  Checks.push_back(kRows);
  return Checks;
}

// The statement as it was met, and rows reading N through every form of nested query.
const char* const kAsMet = "INSERT INTO N VALUES (2, 0), (3, (SELECT COUNT(*) FROM N)), (4, (SELECT MAX(N.I) FROM N))";
const char* const kEveryForm =
    "INSERT INTO N VALUES (2, (SELECT COUNT(*) FROM N)), (3, (SELECT MAX(I) FROM N)), "
    "(4, CASE WHEN EXISTS (SELECT * FROM N WHERE I = 2) THEN 1 ELSE 0 END), "
    "(5, CASE WHEN 3 IN (SELECT I FROM N) THEN 1 ELSE 0 END), "
    "(6, CASE WHEN NOT EXISTS (SELECT * FROM N WHERE I > 1) THEN 1 ELSE 0 END), "
    "(7, CASE WHEN 4 NOT IN (SELECT I FROM N) THEN 1 ELSE 0 END)";

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"AsMet", {kAsMet, kRows}},
      {"CountMaxExistsIn", {kEveryForm, kRows}},
      // N under an alias, through a derived table, beside M and two levels down.
      {"AliasDerivedDeeper",
       {"INSERT INTO N VALUES (12, (SELECT COUNT(*) FROM N x WHERE x.I < 10)), "
        "(13, (SELECT SUM(d.I) FROM (SELECT I FROM N) d)), "
        "(14, (SELECT COUNT(*) FROM M WHERE M.K IN (SELECT x.I FROM N x))), "
        "(15, (SELECT COUNT(*) FROM M WHERE EXISTS (SELECT * FROM N WHERE N.I = M.K)))",
        kRows}},
      // A column list in another order; several nested queries in one value, one in each row.
      {"ColumnListAndArithmetic",
       {"INSERT INTO N (K, I) VALUES ((SELECT COUNT(*) FROM N), 22), ((SELECT MAX(I) FROM N) + 10, 23), "
        "(COALESCE((SELECT MAX(I) FROM N WHERE I > 22), -1), 24), "
        "((SELECT COUNT(*) FROM N) * 100 + (SELECT MAX(I) FROM N), (SELECT MAX(I) FROM N) + 30)",
        kRows}},
      // A value reading another table only; a row of one value only, reading N.
      {"OtherTableAndOneRow",
       {"INSERT INTO N VALUES (2, (SELECT COUNT(*) FROM M)), (3, (SELECT MAX(K) FROM M))", kRows,
        "INSERT INTO N VALUES ((SELECT MAX(I) FROM N) + 1, (SELECT COUNT(*) FROM N))", kRows}},
      // A second statement reads the rows of the first, which are not its own.
      {"OneAfterAnother", {kAsMet, kRows, kEveryForm, kRows}},
      {"InTransaction", InTransaction({kAsMet, kRows, kEveryForm, kRows}, "COMMIT")},
      {"RolledBack", InTransaction({kEveryForm, kRows}, "ROLLBACK")},
      // A MEMORY table of the query's database, whatever that is.
      {"MemoryTable",
       {"CREATE TABLE MEMORY X (I INTEGER, K INTEGER) ||| CREATE TABLE X (I INTEGER, K INTEGER)",
        "INSERT INTO MEMORY X VALUES (1, 0), (2, (SELECT COUNT(*) FROM MEMORY X)), "
        "(3, CASE WHEN EXISTS (SELECT * FROM MEMORY X WHERE I = 2) THEN 1 ELSE 0 END), "
        "(4, (SELECT COUNT(*) FROM N WHERE N.I IN (SELECT I FROM MEMORY X))) ||| "
        "INSERT INTO X VALUES (1, 0), (2, (SELECT COUNT(*) FROM X)), "
        "(3, CASE WHEN EXISTS (SELECT * FROM X WHERE I = 2) THEN 1 ELSE 0 END), "
        "(4, (SELECT COUNT(*) FROM N WHERE N.I IN (SELECT I FROM X)))",
        "SELECT * FROM MEMORY X ||| SELECT * FROM X", "DROP TABLE MEMORY X ||| DROP TABLE X"}},
  };
  return cases;
}

class InsertValuesOwnRows : public testing::ReportedCaseOnStoreTest {};

TEST_P(InsertValuesOwnRows, ValuesReadTheTableWithoutTheStatementsRows) {
  const testing::AgreementCase& c = OpenCase(Cases());
  ExpectAgreementReported(kFolder, c.Name, kSetup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, InsertValuesOwnRows, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// A statement over U (I, K) = (1, 0), I unique, whose row fails: the engine's error (that of
// the first row that fails) and, for SQLite, the statement of the rows before that row.
struct FailingRowCase {
  const char* Name;
  const char* Insert;
  int32_t Error;
  const char* RowsBefore;  // "" when the first row fails
  bool SqliteRefuses;      // the statement breaks the unique index on SQLite's side too (SQLite
                           // computes a value the engine cannot as NULL)
};

constexpr int32_t kUniqueViolated = 30320;
constexpr int32_t kDivisionByZero = 30128;
constexpr int32_t kCannotCast = 30051;

const std::vector<FailingRowCase>& FailingCases() {
  static const std::vector<FailingRowCase> cases = {
      // A later row breaks the unique index, with a row of the table or an earlier one of its own.
      {"UniqueThirdRow",
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, (SELECT MAX(I) FROM U)), (1, 5), "
       "(4, (SELECT COUNT(*) FROM U))",
       kUniqueViolated, "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, (SELECT MAX(I) FROM U))", true},
      {"UniqueOwnRow", "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (2, (SELECT MAX(I) FROM U))",
       kUniqueViolated, "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U))", true},
      // The third row's value divides by a count of rows of the table as it was (none); over
      // the rows inserted before it there would be two.
      {"ValueErrorThirdRow",
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, (SELECT MAX(I) FROM U)), "
       "(4, 1 / (SELECT COUNT(*) FROM U WHERE I > 1)), (5, 0)",
       kDivisionByZero, "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, (SELECT MAX(I) FROM U))", false},
      {"ValueErrorFirstRow", "INSERT INTO U VALUES (2, 1 / (SELECT COUNT(*) FROM U WHERE I > 1)), (3, 0)",
       kDivisionByZero, "", false},
      // A value computed but refused by its column.
      {"TextIntoIntegerSecondRow",
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, 'x' || (SELECT MAX(I) FROM U)), (4, 0)", kCannotCast,
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U))", false},
      // Two rows fail: the earlier one's error is the one raised.
      {"RowFailsBeforeValueError",
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (1, 0), (3, 1 / (SELECT COUNT(*) FROM U WHERE I > 1))",
       kUniqueViolated, "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U))", true},
      {"ValueErrorBeforeFailingRow",
       "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U)), (3, 1 / (SELECT COUNT(*) FROM U WHERE I > 1)), (1, 0)",
       kDivisionByZero, "INSERT INTO U VALUES (2, (SELECT COUNT(*) FROM U))", true},
  };
  return cases;
}

class InsertValuesFailingRow : public testing::CaseOnStoreTest {};

// On its own, and inside a transaction where a later statement reads the rows that stayed
// before the transaction commits.
TEST_P(InsertValuesFailingRow, RowsBeforeTheFailingRowStay) {
  const FailingRowCase& c = OpenCase(FailingCases());
  const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/" + kFolder;
  std::filesystem::create_directories(dir);
  std::ofstream report(dir + "/" + c.Name + "_" + testing::StoreName(store) + ".txt");
  const char* const rows = "SELECT * FROM U";
  const char* const later = "INSERT INTO U VALUES (20, (SELECT COUNT(*) FROM U)), (21, (SELECT MAX(I) FROM U))";
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(std::string(c.Insert) + (in_transaction ? ", in a transaction" : ", on its own"));
    for (const char* sql : {"DROP TABLE IF EXISTS U", "CREATE TABLE U (I INTEGER, K INTEGER)",
                            "CREATE UNIQUE INDEX U_I ON U (I)", "INSERT INTO U VALUES (1, 0)"})
      ASSERT_NO_FATAL_FAILURE(Both(sql));
    if (in_transaction) {
      Ours("START TRANSACTION");
      Exec("BEGIN");
    }
    // The engine's error code, the one its message ends with ("... - Native error: 30320").
    int32_t error = 0;
    try {
      Ours(c.Insert);
    } catch (const std::exception& e) {
      const std::string text = e.what();
      const size_t at = text.rfind("Native error: ");
      error = at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 14);
    }
    EXPECT_EQ(error, c.Error);
    // SQLite refuses the statement as a whole, which changes nothing there.
    if (c.SqliteRefuses) EXPECT_NE(sqlite3_exec(db, c.Insert, nullptr, nullptr, nullptr), SQLITE_OK);
    if (*c.RowsBefore) Exec(c.RowsBefore);
    if (in_transaction) {
      ASSERT_NO_FATAL_FAILURE(Both(later));
      Ours("COMMIT");
      Exec("COMMIT");
    }
    const std::string problem = Compare(testing::Spell(rows));
    EXPECT_TRUE(problem.empty()) << problem;
    report << c.Insert << (in_transaction ? "\n  in a transaction, then " + std::string(later) + "; COMMIT" : "")
           << "\n  engine's error " << error << "; SQLite's rows before it: " << (*c.RowsBefore ? c.RowsBefore : "none")
           << "\n" << testing::RowsText(testing::Sorted(Ours(rows)))
           << (problem.empty() ? "  agrees with SQLite\n" : "  DIFFERS:\n" + problem + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, InsertValuesFailingRow, testing::CasesOnAllStores(FailingCases().size()),
                         testing::CaseOnStoreName(&FailingCases));

}  // namespace orv::insert_values_own_rows_test
