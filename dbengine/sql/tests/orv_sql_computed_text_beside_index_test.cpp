// A comparison of a text computed from the row (UPPER, LOWER, COALESCE of the row's columns) with
// a text of the same row compares with regard to case, whatever indexes the table has. Asked
// whether an index could serve it, such a comparison took the column inside UPPER or LOWER for
// the indexed side and turned itself case-insensitive for good, although there is no constant to
// look up: once the table had any index (an unrelated INTEGER one too), SELECT ID FROM Q WHERE
// UPPER(Q.S) = Q.S answered 1, 2, 3 where 2 is right, and DELETE and UPDATE with such a
// condition changed rows they should have kept. Only a constant of the right case (UPPER(S) =
// 'AB') makes a case-insensitive index usable, to find the rows the comparison then tests.
//
// Each index of the table below (none, another column, the compared column, a case-insensitive
// one, two composite ones) runs on a database file opened multi-user and single-user and on
// MEMORY, with every statement against SQLite: SELECT, the ON of a join, nested queries, UPDATE
// and DELETE with their changed-row counts and the rows they leave. Texts here are ASCII, where
// the dialect's equality of texts is SQLite's BINARY one; the reports are under
// test-output/sql/computed_text_beside_index/.
//
// UPPER(S) = '2' is no comparison ignoring case either, whatever index the table has: asked
// about any index, it turned itself case-insensitive, and then matched '²' beside '2' (they
// differ beyond case), and a case-insensitive index on S, which serves it, stood in for it on
// the rows it found. The second table of cases holds rows that equal an upper- or lower-case
// constant only in the order that ignores case ('²' and '2', 'ﬁ' and 'FI', 'Ａ' and 'A', 'ª'
// and 'A', 'Ⅱ' and 'II'), and rows next to them in that order ('ß' beside 'SS', 'ı' beside
// 'I', accented beside plain letters), under every comparison operator, in SELECT, a join's
// ON, nested queries, UPDATE and DELETE, each index beside the answer of the same tables
// without one (SQLite's UPPER and LOWER map ASCII letters only); the reports are under
// test-output/sql/computed_text_beyond_case/.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"
#include "dbengine/sql/tests/dialect_spelling.h"

namespace orv::computed_text_beside_index_test {

using testing::SqliteThreeValued;
using testing::SqliteTwoValued;

// Rows whose texts equal a computed text only when case is ignored, beside rows whose texts
// equal it exactly, and NULLs on either side.
const std::vector<std::string> kSetup = {
    "CREATE TABLE Q (ID INTEGER, A INTEGER, S VARCHAR(12), T VARCHAR(12))",
    "CREATE TABLE R (ID INTEGER, K INTEGER, S VARCHAR(12))",
    "INSERT INTO Q VALUES (1, 1, 'ab', 'AB'), (2, 1, 'AB', 'AB'), (3, 2, 'b', 'B'), (4, NULL, NULL, 'x'), "
    "(5, 3, 'Cd', 'cd'), (6, 2, 'cd', NULL)",
    "INSERT INTO R VALUES (1, 1, 'AB'), (2, 2, 'b'), (3, 3, 'Cd'), (4, NULL, NULL), (5, 2, 'CD')",
};

struct IndexCase {
  const char* Name;
  // Made on both sides after kSetup ("engine ||| sqlite" where the spellings differ); SQLite's
  // answers do not depend on them.
  std::vector<std::string> Indexes;
};

const std::vector<IndexCase>& Cases() {
  static const std::vector<IndexCase> cases = {
      {"NoIndex", {}},
      {"OtherColumn", {"CREATE INDEX Q_a ON Q (A)", "CREATE INDEX R_k ON R (K)"}},
      {"ComparedColumn", {"CREATE INDEX Q_s ON Q (S)", "CREATE INDEX Q_t ON Q (T)", "CREATE INDEX R_s ON R (S)"}},
      {"CaseInsensitive",
       {"CREATE INDEX Q_s ON Q (S NOCASE) ||| CREATE INDEX Q_s ON Q (S COLLATE NOCASE)",
        "CREATE INDEX R_s ON R (S NOCASE) ||| CREATE INDEX R_s ON R (S COLLATE NOCASE)"}},
      {"CompositeComparedFirst", {"CREATE INDEX Q_st ON Q (S, T)", "CREATE INDEX R_sk ON R (S, K)"}},
      {"CompositeOtherFirst", {"CREATE INDEX Q_as ON Q (A, S)", "CREATE INDEX R_ks ON R (K, S)"}},
  };
  return cases;
}

// In order: a change is followed by the rows it left, and later statements read those rows.
const std::vector<std::string> kChecks = {
    // A computed text against the row's own texts.
    "SELECT ID FROM Q WHERE UPPER(Q.S) = Q.S",
    "SELECT ID FROM Q WHERE COALESCE(S, 'q') = UPPER(T)",
    "SELECT ID FROM Q WHERE S = LOWER(T)",
    "SELECT ID FROM Q WHERE S <> UPPER(S)",
    "SELECT ID FROM Q WHERE UPPER(S) = T",
    "SELECT ID FROM Q WHERE LOWER(T) = S",
    "SELECT ID FROM Q WHERE UPPER(S) = UPPER(T)",
    "SELECT ID FROM Q WHERE LOWER(S) <> LOWER(T) OR S = T",
    "SELECT ID FROM Q WHERE T = UPPER(T) AND S = LOWER(S)",
    "SELECT ID FROM Q WHERE COALESCE(T, S) = UPPER(COALESCE(S, T))",
    // Beside a conjunct an index serves, which is how the table's record search meets it.
    "SELECT ID FROM Q WHERE A = 1 AND UPPER(S) = S",
    "SELECT ID FROM Q WHERE A = 3 AND LOWER(S) <> S",
    "SELECT ID FROM Q WHERE S = 'ab' AND S <> UPPER(S)",
    "SELECT ID FROM Q WHERE S = 'Cd' AND LOWER(S) <> S",
    "SELECT ID FROM Q WHERE A >= 2 AND T = UPPER(S)",
    "SELECT ID FROM Q WHERE S IS NOT NULL AND S = UPPER(S)",
    // A constant, a plain column against a column, and an OR, which no index serves: right
    // before, and still.
    "SELECT ID FROM Q WHERE UPPER(S) = 'AB'",
    "SELECT ID FROM Q WHERE 'AB' = UPPER(S)",
    "SELECT ID FROM Q WHERE LOWER(S) = 'cd'",
    "SELECT ID FROM Q WHERE UPPER(S) = 'ab'",
    "SELECT ID FROM Q WHERE S = 'AB'",
    "SELECT ID FROM Q WHERE S = T",
    "SELECT ID FROM Q WHERE UPPER(S) = S OR A = 3",
    "SELECT ID FROM Q WHERE NOT (UPPER(S) = S) ||| SELECT ID FROM Q WHERE NOT " + SqliteThreeValued("UPPER(S) = S"),
    // The ON of a join: a conjunct of one table goes to that table's own search.
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND UPPER(Q.S) = Q.S",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND R.S = UPPER(R.S)",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON UPPER(Q.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON Q.S = LOWER(R.S)",
    "SELECT Q.ID, R.ID FROM Q JOIN R ON R.ID = Q.ID WHERE LOWER(R.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q LEFT JOIN R ON R.K = Q.A AND LOWER(R.S) = R.S",
    "SELECT Q.ID, R.ID FROM Q, R WHERE R.K = Q.A AND UPPER(R.S) = R.S AND LOWER(Q.S) = Q.S",
    // Nested queries: over their own row, and over a column of the query around (a constant
    // while the nested query runs, whose case is not known while it is planned).
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE R.K = Q.A AND UPPER(R.S) = R.S)",
    "SELECT ID FROM Q WHERE A IN (SELECT K FROM R WHERE S = UPPER(S))",
    "SELECT ID FROM Q WHERE ID IN (SELECT ID FROM Q WHERE LOWER(S) = S)",
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE UPPER(R.S) = Q.S)",
    "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE R.S = UPPER(Q.S))",
    "SELECT ID, (SELECT COUNT(*) FROM R WHERE UPPER(R.S) = R.S) FROM Q",
    "SELECT ID, (SELECT COUNT(*) FROM R WHERE R.K = Q.A AND LOWER(R.S) <> R.S) FROM Q",
    "SELECT D.ID FROM (SELECT ID, S FROM Q WHERE UPPER(S) = S) D",
    // Changes: the rows changed and the rows left.
    "UPDATE Q SET A = 9 WHERE LOWER(S) = S",
    "SELECT * FROM Q",
    "UPDATE R SET K = 7 WHERE UPPER(S) <> S",
    "SELECT * FROM R",
    "UPDATE Q SET T = LOWER(T) WHERE EXISTS (SELECT * FROM R WHERE R.ID = Q.ID AND UPPER(R.S) = R.S)",
    "SELECT * FROM Q",
    "DELETE FROM Q WHERE UPPER(Q.S) = Q.S",
    "SELECT * FROM Q",
    "DELETE FROM R WHERE R.S = LOWER(R.S)",
    "SELECT * FROM R",
    "DELETE FROM Q WHERE COALESCE(S, 'q') = LOWER(T)",
    "SELECT * FROM Q",
};

const std::vector<std::string> kOperators = {"=", "<>", "<", "<=", ">", ">="};

// UPPER and LOWER against a constant under each operator, for ASCII texts: their case-mapped
// forms are all upper-case (lower-case) letters, which the collation orders as SQLite's BINARY
// does. Such a comparison is two-valued (a NULL text lies below every text). A range of a
// case-insensitive index holds the texts that equal the bound ignoring case ('ab' beside 'AB'):
// the comparison decides on them.
std::vector<std::string> OperatorChecks() {
  std::vector<std::string> checks;
  const auto check = [&](const std::string& Table, const std::string& Before, const std::string& A,
                         const std::string& Op, const std::string& B, const std::string& After = "") {
    checks.push_back("SELECT ID FROM " + Table + " WHERE " + Before + A + " " + Op + " " + B + After +
                     " ||| SELECT ID FROM " + Table + " WHERE " + Before + SqliteTwoValued(A, Op, B) + After);
  };
  for (const std::string& op : kOperators) {
    for (const char* constant : {"'AB'", "'B'", "'CD'"}) {
      check("Q", "", "UPPER(S)", op, constant);
      check("R", "", constant, op, "UPPER(R.S)");
    }
    for (const char* constant : {"'ab'", "'cd'"}) check("Q", "", "LOWER(S)", op, constant);
    check("Q", "A = 1 AND ", "UPPER(S)", op, "'AB'");
    check("Q", "NOT (", "LOWER(S)", op, "'b'", ")");
  }
  checks.push_back("SELECT ID FROM Q WHERE UPPER(S) > 'AB' AND UPPER(S) <= 'CD'");
  checks.push_back("SELECT ID FROM Q WHERE UPPER(S) >= 'B' AND LOWER(S) < 'cd'");
  checks.push_back("SELECT ID FROM Q WHERE UPPER(S) = 'AB' AND LOWER(S) = 'ab'");
  checks.push_back("SELECT ID FROM Q WHERE UPPER(S) BETWEEN 'AB' AND 'B'");
  return checks;
}

class ComputedTextBesideIndex : public testing::ReportedCaseOnStoreTest {};

TEST_P(ComputedTextBesideIndex, AgreesWithSqlite) {
  const IndexCase& c = OpenCase(Cases());
  std::vector<std::string> checks = c.Indexes;
  const std::vector<std::string> operators = OperatorChecks();
  checks.insert(checks.end(), operators.begin(), operators.end());
  checks.insert(checks.end(), kChecks.begin(), kChecks.end());
  ExpectAgreementReported("computed_text_beside_index", c.Name, kSetup, checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, ComputedTextBesideIndex, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// ---- Texts that differ beyond case ----------------------------------------------------------

// S holds 8-bit texts, W wide ones; R.S 8-bit texts again, for joins and nested queries. Each
// text of a constant below is there beside texts that equal it ignoring case and beyond ('²'
// and '2', 'ª' and 'A', 'ﬁ' and 'FI', 'Ａ' and 'A') and beside texts that sort next to it
// ('ß' is no 'ss' even then, 'ı' is a letter of its own whose upper case is 'I', 'İ' one whose
// lower case is 'i').
const std::vector<std::string> kBeyondCaseSetup = {
    "CREATE TABLE Q (ID INTEGER, A INTEGER, S VARCHAR(8), W WIDESTRING(8))",
    "CREATE TABLE R (ID INTEGER, K INTEGER, S VARCHAR(8))",
    "INSERT INTO Q VALUES (1, 1, '²', 'ﬁ'), (2, 1, '2', 'FI'), (3, 2, 'ß', 'fi'), (4, 2, 'SS', 'ı'), "
    "(5, 3, 'ss', 'I'), (6, 3, 'É', 'i'), (7, 4, 'E', 'İ'), (8, 4, 'é', 'ＡＢ'), (9, 1, 'e', 'AB'), "
    "(10, 2, 'ab', 'ab'), (11, 3, 'AB', 'ａｂ'), (12, NULL, NULL, NULL), (13, 4, 'Ab²', 'ſ'), (14, 1, 'AB²', 'S'), "
    "(15, 2, 'ÿ', 'Ⅱ'), (16, 3, 'Ÿ', 'II'), (17, 4, 'ª', 'ª'), (18, 1, 'A', 'Ａ'), (19, 2, 'Æ', 'ǅ'), "
    "(20, 3, 'AE', 'DŽ'), (21, 4, 'a', 's')",
    "INSERT INTO R VALUES (1, 1, '²'), (2, 2, '2'), (3, 3, 'SS'), (4, 4, 'ß'), (5, 1, 'ab'), (6, NULL, NULL), "
    "(7, 2, 'É'), (8, 3, 'e'), (9, 4, 'ª'), (10, 1, 'A')",
};

// Constants of their function's case (those a case-insensitive index may be asked about) and
// one of the other case; 8-bit and wide ones.
const std::vector<const char*> kUpperConstants = {"'2'", "'SS'", "'E'", "'É'", "'AB'", "'AB²'", "'A'", "'FI'",
                                                  "'I'", "'S'", "'II'", "'Ÿ'", "'ＡＢ'", "'Ab'"};
const std::vector<const char*> kLowerConstants = {"'2'", "'ss'", "'e'", "'ab'", "'a'", "'fi'", "'i'", "'ÿ'",
                                                  "'ａｂ'", "'aB'"};

std::vector<std::string> BeyondCaseChecks() {
  std::vector<std::string> checks;
  for (const std::string& op : kOperators) {
    for (const char* column : {"S", "W"}) {
      for (const char* constant : kUpperConstants)
        checks.push_back("SELECT ID FROM Q WHERE UPPER(" + std::string(column) + ") " + op + " " + constant);
      for (const char* constant : kLowerConstants)
        checks.push_back("SELECT ID FROM Q WHERE LOWER(" + std::string(column) + ") " + op + " " + constant);
    }
    // The constant first, beside a conjunct a composite index takes first, inside NOT and OR.
    checks.push_back("SELECT ID FROM Q WHERE '2' " + op + " UPPER(S)");
    checks.push_back("SELECT ID FROM Q WHERE 'i' " + op + " LOWER(W)");
    checks.push_back("SELECT ID FROM Q WHERE A = 1 AND UPPER(S) " + op + " '2'");
    checks.push_back("SELECT ID FROM Q WHERE UPPER(W) " + op + " 'I' AND A = 2");
    checks.push_back("SELECT ID FROM Q WHERE NOT (UPPER(S) " + op + " 'SS')");
    checks.push_back("SELECT ID FROM Q WHERE LOWER(W) " + op + " 'fi' OR UPPER(S) " + op + " 'E'");
  }
  const std::vector<std::string> more = {
      // Ranges of both ends, equalities that meet, a bound and a key of one index.
      "SELECT ID FROM Q WHERE UPPER(S) > '2' AND UPPER(S) < 'E'",
      "SELECT ID FROM Q WHERE UPPER(S) >= 'AB' AND UPPER(S) <= 'AB²'",
      "SELECT ID FROM Q WHERE UPPER(S) = 'AB' AND LOWER(S) = 'ab'",
      "SELECT ID FROM Q WHERE UPPER(S) = '2' AND UPPER(S) >= '2'",
      "SELECT ID FROM Q WHERE UPPER(S) BETWEEN '2' AND 'E'",
      "SELECT ID FROM Q WHERE UPPER(S) IN ('2', 'SS', 'A')",
      "SELECT ID FROM Q WHERE S = '2' OR UPPER(S) = '2'",
      "SELECT ID FROM Q WHERE UPPER(S) = S AND UPPER(S) >= 'A'",
      "SELECT COUNT(*) FROM Q WHERE UPPER(S) = '2'",
      "SELECT COUNT(*) FROM Q WHERE LOWER(W) >= 'i'",
      "SELECT ID, UPPER(S) FROM Q WHERE UPPER(S) <= 'AB' ORDER BY ID",
      // The ON of a join, either table's.
      "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND UPPER(Q.S) = '2'",
      "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A AND UPPER(R.S) >= 'SS'",
      "SELECT Q.ID, R.ID FROM Q JOIN R ON R.K = Q.A WHERE LOWER(R.S) < 'e' AND UPPER(Q.S) > 'A'",
      "SELECT Q.ID, R.ID FROM Q LEFT JOIN R ON R.K = Q.A AND UPPER(R.S) = 'A'",
      "SELECT Q.ID, R.ID FROM R RIGHT JOIN Q ON R.K = Q.A AND LOWER(R.S) <> 'e'",
      "SELECT Q.ID, R.ID FROM Q JOIN R ON UPPER(Q.S) = UPPER(R.S) AND UPPER(R.S) = '2'",
      // Nested queries, over their own rows and beside a column of the query around.
      "SELECT ID FROM Q WHERE EXISTS (SELECT * FROM R WHERE R.K = Q.A AND UPPER(R.S) = '2')",
      "SELECT ID FROM Q WHERE A IN (SELECT K FROM R WHERE LOWER(S) < 'e')",
      "SELECT ID FROM Q WHERE ID IN (SELECT ID FROM Q WHERE UPPER(W) = 'I')",
      "SELECT ID, (SELECT COUNT(*) FROM R WHERE R.K = Q.A AND UPPER(R.S) >= 'A') FROM Q",
      "SELECT ID FROM Q WHERE NOT EXISTS (SELECT * FROM R WHERE R.ID = Q.ID AND UPPER(R.S) <> '2')",
      "SELECT D.ID FROM (SELECT ID, S FROM Q WHERE UPPER(S) > 'E') D",
      "SELECT ID FROM Q WHERE UPPER(S) = ANY (SELECT S FROM R WHERE UPPER(S) = '2')",
      // Changes: the rows changed and the rows left.
      "UPDATE Q SET A = 9 WHERE UPPER(S) = '2'",
      "SELECT * FROM Q",
      "UPDATE Q SET A = 8 WHERE LOWER(W) = 'i' OR UPPER(W) >= 'ＡＢ'",
      "SELECT * FROM Q",
      "UPDATE Q SET S = LOWER(S) WHERE UPPER(S) > 'E'",
      "SELECT * FROM Q",
      "UPDATE R SET K = 7 WHERE EXISTS (SELECT * FROM Q WHERE Q.ID = R.ID AND UPPER(Q.S) < 'AB')",
      "SELECT * FROM R",
      "DELETE FROM Q WHERE UPPER(S) <= 'AB'",
      "SELECT * FROM Q",
      "DELETE FROM R WHERE LOWER(S) >= 'e'",
      "SELECT * FROM R",
      "DELETE FROM Q WHERE UPPER(W) = 'I'",
      "SELECT * FROM Q",
  };
  checks.insert(checks.end(), more.begin(), more.end());
  return checks;
}

// Answers of the tables without an index that follow from the case mapping and the collation
// alone: the truth the other answers are held to is itself checked here.
const std::vector<std::pair<std::string, std::string>> kKnownAnswers = {
    {"SELECT ID FROM Q WHERE UPPER(S) = '2'", "2\n"},
    {"SELECT ID FROM Q WHERE UPPER(S) = 'SS'", "4\n5\n"},
    {"SELECT ID FROM Q WHERE UPPER(S) = 'E'", "7\n9\n"},
    {"SELECT ID FROM Q WHERE UPPER(S) = 'A'", "18\n21\n"},
    {"SELECT ID FROM Q WHERE UPPER(W) = 'I'", "4\n5\n6\n"},
    {"SELECT ID FROM Q WHERE LOWER(W) = 'i'", "5\n6\n7\n"},
    {"SELECT ID FROM Q WHERE UPPER(W) = 'FI'", "2\n3\n"},
    {"SELECT ID FROM Q WHERE UPPER(W) = 'S'", "13\n14\n21\n"},
    {"SELECT ID FROM Q WHERE UPPER(S) = 'AB²'", "13\n14\n"},
    {"SELECT ID FROM Q WHERE UPPER(S) = 'Ab'", ""},
};

const std::vector<IndexCase>& BeyondCaseCases() {
  static const std::vector<IndexCase> cases = {
      {"OtherColumn", {"CREATE INDEX Q_a ON Q (A)", "CREATE INDEX R_k ON R (K)"}},
      {"ComparedColumn", {"CREATE INDEX Q_s ON Q (S)", "CREATE INDEX Q_w ON Q (W)", "CREATE INDEX R_s ON R (S)"}},
      {"CaseInsensitive",
       {"CREATE INDEX Q_s ON Q (S NOCASE)", "CREATE INDEX Q_w ON Q (W NOCASE)", "CREATE INDEX R_s ON R (S NOCASE)"}},
      {"CaseInsensitiveDescending",
       {"CREATE INDEX Q_s ON Q (S DESC NOCASE)", "CREATE INDEX Q_w ON Q (W DESC NOCASE)",
        "CREATE INDEX R_s ON R (S DESC NOCASE)"}},
      {"CompositeComparedFirst",
       {"CREATE INDEX Q_sa ON Q (S NOCASE, A)", "CREATE INDEX Q_wa ON Q (W NOCASE, A)",
        "CREATE INDEX R_sk ON R (S NOCASE, K)"}},
      {"CompositeOtherFirst",
       {"CREATE INDEX Q_as ON Q (A, S NOCASE)", "CREATE INDEX Q_aw ON Q (A, W NOCASE)",
        "CREATE INDEX R_ks ON R (K, S NOCASE)"}},
      {"CaseInsensitiveAndWithCase",
       {"CREATE INDEX Q_s ON Q (S)", "CREATE INDEX Q_si ON Q (S NOCASE)", "CREATE UNIQUE INDEX Q_id ON Q (ID)",
        "CREATE INDEX Q_wi ON Q (W NOCASE)", "CREATE INDEX R_si ON R (S NOCASE)"}},
  };
  return cases;
}

class ComputedTextBeyondCase : public testing::CaseOnStoreTest {
 protected:
  // What a statement answered: its rows (sorted, as text), the count of rows it changed, or
  // its refusal.
  std::string Answer(const std::string& Sql) {
    try {
      int32_t changed = -1;
      const testing::Rows rows = Ours(Sql, &changed);
      if (!testing::ReturnsRows(Sql)) return "changed " + std::to_string(changed) + "\n";
      return testing::RowsText(testing::Sorted(rows));
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what() + "\n";
    }
  }

  // The answers of Checks over fresh tables with Indexes; the tables are dropped afterwards.
  std::vector<std::string> Answers(const std::vector<std::string>& Indexes, const std::vector<std::string>& Checks) {
    for (const std::string& sql : kBeyondCaseSetup) EXPECT_NO_THROW(Ours(sql)) << sql;
    for (const std::string& sql : Indexes) EXPECT_NO_THROW(Ours(sql)) << sql;
    std::vector<std::string> answers;
    for (const std::string& sql : Checks) answers.push_back(Answer(sql));
    EXPECT_NO_THROW(Ours("DROP TABLE Q"));
    EXPECT_NO_THROW(Ours("DROP TABLE R"));
    return answers;
  }
};

TEST_P(ComputedTextBeyondCase, AnswersAsWithoutAnIndex) {
  const IndexCase& c = OpenCase(BeyondCaseCases());
  std::vector<std::string> checks;
  for (const auto& known : kKnownAnswers) checks.push_back(known.first);
  const std::vector<std::string> rest = BeyondCaseChecks();
  checks.insert(checks.end(), rest.begin(), rest.end());

  const std::vector<std::string> truth = Answers({}, checks);
  for (size_t i = 0; i < kKnownAnswers.size(); ++i) EXPECT_EQ(truth[i], kKnownAnswers[i].second) << checks[i];
  const std::vector<std::string> answers = Answers(c.Indexes, checks);

  const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/computed_text_beyond_case";
  std::filesystem::create_directories(dir);
  std::ofstream report(dir + "/" + c.Name + "_" + testing::StoreName(store) + ".txt");
  for (const std::string& sql : kBeyondCaseSetup) report << "setup: " << sql << "\n";
  for (const std::string& sql : c.Indexes) report << "index: " << sql << "\n";
  for (size_t i = 0; i < checks.size(); ++i) {
    report << "\n" << checks[i] << "\n" << answers[i];
    if (answers[i] == truth[i]) {
      report << "  as without an index\n";
    } else {
      report << "  DIFFERS; without an index:\n" << truth[i];
    }
    EXPECT_EQ(answers[i], truth[i]) << checks[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ComputedTextBeyondCase, testing::CasesOnAllStores(BeyondCaseCases().size()),
                         testing::CaseOnStoreName(&BeyondCaseCases));

}  // namespace orv::computed_text_beside_index_test
