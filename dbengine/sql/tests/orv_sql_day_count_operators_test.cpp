// A count of days (a DATE less a DATE) is the number of days it is through every operator and
// numeric function of the dialect, wherever it comes from and wherever it stands. Over E (1,
// 2024-01-02, 2024-01-02), (2, 2024-01-02, 2024-01-10), (3, 2024-01-10, 2024-01-02), whose counts
// D2 - D are 0, 8 and -8, `CAST(ABS(D2 - D) AS INTEGER)` answered 1387188, 1387180 and 1387196
// (ABS took the count for a date-time and computed on its day number), `CAST((D2 - D) +
// 4294967296 AS LARGEINT)` 0, 8 and -8 (the number cut to the DATE's 32 bits where it must be
// refused "Invalid date value"), `CAST((D2 - D) * 1.5 AS INTEGER)` 0, 8 and -8 and `(D2 - D) /
// 0.5` "Division by zero" (the number cut toward 0 before it multiplied or divided), and `D2 - D
// < 8.5` and `D2 - D < 4294967296` compared with the number cut alike. A CASE or a COALESCE of a
// count and a number computed by the branch a row took (`CAST(SQR(CASE WHEN ID > 5 THEN D2 - D
// ELSE 3652058 END) AS LARGEINT)` gave the low 32 bits of the square where no row took the count),
// and a sum in parentheses was refused where the whole sum is a count (`CAST((D2 + (D2 - D)) - D2
// AS INTEGER)` across the calendar, which answers without them), and one without the
// parentheses the reading from the left puts there was refused where it answers with them
// (`(D2 + (D2 - D)) - D2 + D`, which is `((D2 + (D2 - D)) - D2) + D`). Each statement runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite, whose
// Julian days give the count; where the engine must refuse, SQLite's spelling refuses too
// (abs() of the LARGEINT minimum), so that the two agree on which statements are refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/agreement_report.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"

namespace orv::day_count_operators_test {

// Counts 0, 8, -8 and 1, the whole calendar either way, and a NULL; N holds the same days as
// numbers (5 in the row without dates).
const std::vector<std::string> kSetup = {
    "CREATE TABLE E (ID INTEGER, D DATE, D2 DATE, M TIMESTAMP, N INTEGER)",
    "INSERT INTO E VALUES (1, '2024-01-02', '2024-01-02', '2024-01-02 10:00:00', 0), (2, '2024-01-02', "
    "'2024-01-10', '2024-01-02 10:00:00', 8), (3, '2024-01-10', '2024-01-02', '2024-01-10 10:00:00', -8), (4, "
    "'2024-01-02', '2024-01-03', '2024-01-02 10:00:00', 1), (5, '0001-01-01', '9999-12-31', '0001-01-01 00:00:00', "
    "3652058), (6, '9999-12-31', '0001-01-01', '9999-12-31 23:59:59', -3652058), (7, NULL, '2024-01-01', NULL, 5)",
};

// SQLite's refusal ("integer overflow"), spelled where the engine must refuse.
const std::string kRefusal = "abs(-9223372036854775807 - 1)";
// The count of days from B to A, in SQLite's words.
std::string Days(const std::string& A, const std::string& B) {
  return "CAST(julianday(" + A + ") - julianday(" + B + ") AS INTEGER)";
}
// A count of days R: NULL stays NULL, past the 32 bits of a day number it is refused.
std::string InDays(const std::string& R) {
  return "CASE WHEN " + R + " IS NULL THEN NULL WHEN " + R + " BETWEEN -2147483647 AND 2147483647 THEN " + R +
         " ELSE " + kRefusal + " END";
}
// R, but refused where Refused holds; NULL stays NULL.
std::string RefusedWhere(const std::string& Refused, const std::string& R) {
  return "CASE WHEN " + Refused + " THEN " + kRefusal + " ELSE " + R + " END";
}
// The date Date moved by Count days (a Julian day within the calendar), else refused.
std::string Moved(const std::string& Date, const std::string& Count, const std::string& Format = "date") {
  const std::string jd = "(julianday(" + Date + ") + " + Count + ")";
  return "CASE WHEN " + jd + " IS NULL THEN NULL WHEN " + jd + " >= 1721425.5 AND " + jd + " < 5373484.5 THEN " +
         Format + "(" + jd + ") ELSE " + kRefusal + " END";
}

// ---- Every operator and numeric function over counts from every source ----------------------

// Where a count comes from: the engine's expression and SQLite's. Grouped: an aggregate, under
// GROUP BY ID (one row a group, so that it is the row's count) and in HAVING; the others stand
// in WHERE. A parameter :p is bound to 0 on both sides. SelectListOnly: a source that differs
// from another by what it is made of alone, asked in the select list over every row.
struct CountSource {
  std::string Ours, Theirs;
  bool Grouped = false, SelectListOnly = false;
};

const std::string kCount = Days("D2", "D");

const std::vector<CountSource>& Sources() {
  static const std::vector<CountSource> sources = {
      {"D2 - D", kCount},
      {"MIN(D2 - D)", "MIN(" + kCount + ")", true},
      {"MAX(D - D2)", "MAX(" + Days("D", "D2") + ")", true},
      {"CASE WHEN ID > 0 THEN D2 - D END", "CASE WHEN ID > 0 THEN " + kCount + " END"},
      {"COALESCE(D2 - D, 0)", "COALESCE(" + kCount + ", 0)"},
      {"(SELECT X.D2 - X.D FROM E X WHERE X.ID = E.ID)",
       "(SELECT " + Days("X.D2", "X.D") + " FROM E X WHERE X.ID = E.ID)"},
      {":p + (D2 - D)", ":p + " + kCount},
      // A CASE or a COALESCE of a count and a number is a count whichever branch a row takes:
      // rows 2 and 5 take the count, the others N; in the second CASE and in the COALESCE no
      // row takes it.
      {"CASE WHEN ID IN (2, 5) THEN D2 - D ELSE N END", "CASE WHEN ID IN (2, 5) THEN " + kCount + " ELSE N END",
       false, true},
      {"CASE WHEN ID > 9 THEN D2 - D ELSE N END", "CASE WHEN ID > 9 THEN " + kCount + " ELSE N END", false, true},
      {"COALESCE(N, D2 - D)", "COALESCE(N, " + kCount + ")", false, true},
  };
  return sources;
}

// An operation on a count #: the engine's spelling and SQLite's (# there is SQLite's count),
// whether the engine's result is a count of days (read through CAST(... AS LARGEINT), compared
// as a count), and the texts of the engine's refusals where SQLite's spelling refuses.
struct Operation {
  std::string Ours, Theirs;
  bool GivesCount;
  std::vector<std::string> Refusals;
};

// A table of operations under one name: a test of its own on every store.
struct OperationCase {
  const char* Name;
  std::vector<Operation> Operations;
};

const std::vector<std::string> kBeyond = {"Invalid date value"};
const std::vector<std::string> kByZero = {"Division by zero", "division by zero"};
const std::vector<std::string> kNull = {"Value is Null"};
const std::vector<std::string> kNullOrArgument = {"Value is Null", "Invalid argument for function"};

// A count result in SQLite: R within a day number's 32 bits.
Operation Count(std::string Ours, const std::string& Theirs, std::vector<std::string> Refusals = kBeyond) {
  return {std::move(Ours), InDays(Theirs), true, std::move(Refusals)};
}
// A number from a function that refuses NULL (30016) and, where Refused holds, its argument
// ("Invalid argument for function", 30623, unless Refusals say otherwise).
Operation Number(std::string Ours, const std::string& Theirs, const std::string& Refused = {},
                 std::vector<std::string> Refusals = {}) {
  if (Refusals.empty()) Refusals = Refused.empty() ? kNull : kNullOrArgument;
  return {std::move(Ours), RefusedWhere("# IS NULL" + (Refused.empty() ? "" : " OR " + Refused), Theirs), false,
          std::move(Refusals)};
}

const std::vector<OperationCase>& OperationCases() {
  static const std::vector<OperationCase> cases = {
      // A count and its magnitude are counts; a number moves a count by its whole days (a float
      // cut toward 0, as it moves a date), and a sum of counts is a count.
      {"NegationAbsAndSums",
       {Count("-#", "-#"), Count("ABS(#)", "abs(#)"), Count("ABS(-#)", "abs(#)"), Count("# + 1", "# + 1"),
        Count("1 - #", "1 - #"), Count("# - 10", "# - 10"), Count("# + #", "# + #"), Count("# - #", "# - #"),
        Count("ABS(#) - #", "abs(#) - #"), Count("# + 2.75", "# + 2"), Count("2.75 - #", "2 - #"),
        Count("# - 2.75", "# - 2")}},
      // A number past 32 bits is taken whole: the count it moves leaves a day number's range,
      // and is refused, where it kept the number's low 32 bits.
      {"SumsPast32Bits",
       {Count("# + 4294967296", "# + 4294967296"), Count("# - 4294967296", "# - 4294967296"),
        Count("CAST(1099511627776 AS LARGEINT) + #", "1099511627776 + #"),
        Count("# + CAST(2147483647 AS LARGEINT)", "# + 2147483647"),
        Count("# + CAST(2147483639 AS LARGEINT)", "# + 2147483639"), Count("# - 2147483639", "# - 2147483639"),
        Count("# + 4294967296.5", "# + 4294967296"),
        Count("ABS(#) + 4294967296", "abs(#) + 4294967296")}},
      // A product with a number is computed with the number as it is and cut toward 0.
      {"Products",
       {Count("# * 2", "# * 2"), Count("2 * #", "2 * #"), Count("# * #", "# * #"), Count("# * 1000", "# * 1000"),
        Count("# * 1.5", "CAST(# * 1.5 AS INTEGER)"), Count("# * 0.3", "CAST(# * 0.3 AS INTEGER)"),
        Count("0.3 * #", "CAST(0.3 * # AS INTEGER)"), Count("# * -0.5", "CAST(# * -0.5 AS INTEGER)"),
        Count("ABS(#) * 2.5", "CAST(abs(#) * 2.5 AS INTEGER)"),
        Count("# * CAST(4294967296 AS LARGEINT)", "# * 4294967296"),
        Count("# * 4294967296.5", "CAST(# * 4294967296.5 AS INTEGER)")}},
      // So is a quotient; a divisor of 0 (or a count of 0 days as one) is refused.
      {"Quotients",
       {Count("# / 2", "# / 2"), Count("# / -3", "# / -3"), Count("# / 0.5", "CAST(# / 0.5 AS INTEGER)"),
        Count("# / 0.3", "CAST(# / 0.3 AS INTEGER)"), Count("ABS(#) / 2.5", "CAST(abs(#) / 2.5 AS INTEGER)"),
        Count("# / CAST(4294967296 AS LARGEINT)", "# / 4294967296"),
        Count("# / 0", RefusedWhere("# IS NOT NULL", "NULL"), kByZero),
        Count("# / 0.0", RefusedWhere("# IS NOT NULL", "NULL"), kByZero),
        Count("100 / #", RefusedWhere("# = 0", "100 / #"), kByZero),
        Count("100.5 / #", RefusedWhere("# = 0", "CAST(100.5 / # AS INTEGER)"), kByZero),
        Count("# / #", RefusedWhere("# = 0", "# / #"), kByZero)}},
      // A function that reads its argument as a number reads a count as its number of days; SQR
      // gives a count's square as a LARGEINT.
      {"NumericFunctions",
       {Number("SIGN(#)", "sign(#)"), {"SQR(#)", "# * #", false, {}}, Number("SQRT(ABS(#))", "sqrt(abs(#))"),
        Number("SQRT(#)", "sqrt(#)", "# < 0"), Number("POWER(#, 2)", "power(#, 2)"),
        Number("POWER(#, 0.5)", "power(#, 0.5)", "# < 0"), Number("POWER(1.0001, #)", "power(1.0001, #)"),
        Number("ROUND(#)", "round(#)"), Number("ROUND(#, 1)", "round(#, 1)"), Number("FLOOR(#)", "floor(#)"),
        Number("CEIL(#)", "ceil(#)"), Number("ROUND(# * 0.75)", "round(CAST(# * 0.75 AS INTEGER))")}},
      {"MathFunctions",
       {Number("SIN(#)", "sin(#)"), Number("COS(#)", "cos(#)"), Number("ATAN(#)", "atan(#)"),
        Number("EXP(#)", "exp(#)", "# > 709"), Number("LOG(ABS(#) + 1)", "ln(abs(#) + 1)"),
        Number("LOG(#)", "ln(#)", "# <= 0"), Number("ASIN(#)", "asin(#)", "abs(#) > 1"),
        Number("ACOS(#)", "acos(#)", "abs(#) > 1"),
        // RAND(n) draws below n: a count of n days draws below n, and 0 or fewer days are refused.
        Number("SIGN(RAND(ABS(#) + 1) - ABS(#) - 1)", "-1"),
        Number("SIGN(RAND(#) - #)", "-1", "# <= 0", {"Value is Null", "must be positive"})}},
  };
  return cases;
}

std::string Replaced(std::string Text, const std::string& By) {
  for (size_t at = Text.find('#'); at != std::string::npos; at = Text.find('#', at + By.size()))
    Text.replace(at, 1, By);
  return Text;
}

// One statement of the table and the engine's refusals it allows where SQLite refuses.
struct TableCheck {
  testing::Spelling Sql;
  bool Ordered = false;
  const std::vector<std::string>* Refusals = nullptr;
};

// Each operation over each source: in the select list over every row and over the small
// counts, in WHERE or HAVING against 0 and a number past 32 bits over the rows that are not
// NULL and against a fraction over the small counts, and in ORDER BY of a derived table's
// column.
std::vector<TableCheck> ChecksOf(const OperationCase& Case) {
  std::vector<TableCheck> checks;
  for (const Operation& op : Case.Operations) {
    for (const CountSource& source : Sources()) {
      const std::string ours = Replaced(op.Ours, "(" + source.Ours + ")");
      const std::string theirs = Replaced(op.Theirs, "(" + source.Theirs + ")");
      const std::string shown = op.GivesCount ? "CAST(" + ours + " AS LARGEINT)" : ours;
      const std::string group = source.Grouped ? " GROUP BY ID" : "";
      const auto add = [&](const std::string& Ours, const std::string& Theirs, bool Ordered = false) {
        checks.push_back({{Ours, Theirs}, Ordered, &op.Refusals});
      };
      add("SELECT ID, " + shown + " FROM E" + group, "SELECT ID, " + theirs + " FROM E" + group);
      if (source.SelectListOnly) continue;
      add("SELECT ID, " + shown + " FROM E WHERE ID < 5" + group,
          "SELECT ID, " + theirs + " FROM E WHERE ID < 5" + group);
      // Rows 1 to 6: the NULL, which a function that reads a number refuses, stays out.
      const std::string filter = source.Grouped ? " WHERE ID < 7 GROUP BY ID HAVING " : " WHERE ID < 7 AND ";
      add("SELECT ID FROM E" + filter + ours + " > 0 AND " + ours + " < 4294967296",
          "SELECT ID FROM E" + filter + theirs + " > 0 AND " + theirs + " < 4294967296");
      add("SELECT ID FROM E WHERE ID < 5" + (source.Grouped ? group + " HAVING " : " AND ") + ours + " < 4.5",
          "SELECT ID FROM E WHERE ID < 5" + (source.Grouped ? group + " HAVING " : " AND ") + theirs + " < 4.5");
      add("SELECT q.ID FROM (SELECT ID, " + ours + " AS V FROM E WHERE ID < 5" + group + ") q ORDER BY q.V, q.ID",
          "SELECT q.ID FROM (SELECT ID, " + theirs + " AS V FROM E WHERE ID < 5" + group + ") q ORDER BY q.V, q.ID",
          true);
    }
  }
  return checks;
}

class DayCountOperators : public testing::CaseOnStoreTest {
 protected:
  // The rows of the statement on the engine's side, :p bound to 0 where it has it.
  testing::Rows OursBound(const std::string& Sql) {
    if (Sql.find(":p") == std::string::npos) return Ours(Sql);
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(Sql);
    q.ParamByName("p")->SetAsInteger(0);
    q.Open();
    return QueryRows(q);
  }

  // SQLite's rows, :p bound to 0; its refusal's message in Refusal.
  testing::Rows TheirsBound(const std::string& Sql, std::string& Refusal) {
    sqlite3_stmt* st = nullptr;
    testing::Rows rows;
    if (sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      Refusal = std::string("did not prepare: ") + sqlite3_errmsg(db);
      return rows;
    }
    testing::SqliteBindOptional(st, ":p", 0);
    int rc = SQLITE_DONE;
    rows = testing::SqliteStepRows(st, &rc);
    if (rc != SQLITE_DONE) Refusal = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rows;
  }

  // The report of the case Case on this store: test-output/sql/<Folder>/<Case>_<store>.txt.
  std::ofstream CaseReport(const std::string& Folder, const std::string& Case) {
    const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/" + Folder;
    std::filesystem::create_directories(dir);
    return std::ofstream(dir + "/" + Case + "_" + testing::StoreName(store) + ".txt");
  }

  // "" where both answer the same rows, or both refuse: SQLite where its spelling refuses, the
  // engine with one of the check's texts; else what each did.
  std::string Agreement(const TableCheck& Check, std::string& Outcome) {
    std::string ours_refusal, theirs_refusal;
    testing::Rows ours, theirs;
    try {
      ours = OursBound(Check.Sql.Ours);
    } catch (const std::exception& e) {
      ours_refusal = e.what();
    }
    theirs = TheirsBound(Check.Sql.Theirs, theirs_refusal);
    if (!theirs_refusal.empty() && theirs_refusal.find("integer overflow") == std::string::npos)
      return "sqlite: " + theirs_refusal;
    if (!ours_refusal.empty() || !theirs_refusal.empty()) {
      bool allowed = false;
      for (const std::string& text : *Check.Refusals) allowed = allowed || ours_refusal.find(text) != std::string::npos;
      if (allowed && !theirs_refusal.empty()) {
        Outcome = "refused by both (" + ours_refusal + ")";
        return {};
      }
      return "engine: " + (ours_refusal.empty() ? "answered\n" + testing::RowsText(ours) : ours_refusal) +
             "\nsqlite: " + (theirs_refusal.empty() ? "answered\n" + testing::RowsText(theirs) : theirs_refusal);
    }
    const testing::Rows a = Check.Ordered ? ours : testing::Sorted(ours);
    const testing::Rows b = Check.Ordered ? theirs : testing::Sorted(theirs);
    Outcome = testing::RowsText(a) + "  agrees with SQLite";
    if (testing::SameRows(a, b)) return {};
    return "engine:\n" + testing::RowsText(a) + "sqlite:\n" + testing::RowsText(b);
  }
};

// Each case's statements and answers: test-output/sql/day_count_operators/<case>_<store>.txt.
TEST_P(DayCountOperators, AgreeWithSqlite) {
  const OperationCase& c = OpenCase(OperationCases());
  std::ofstream report = CaseReport("day_count_operators", c.Name);
  for (const std::string& sql : kSetup) {
    report << "setup: " << sql << "\n";
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
  for (const TableCheck& check : ChecksOf(c)) {
    std::string outcome;
    const std::string problem = Agreement(check, outcome);
    report << "\n" << check.Sql.Ours << "\n  sqlite: " << check.Sql.Theirs << "\n"
           << (problem.empty() ? outcome : "  DIFFERS:\n" + problem) << "\n";
    EXPECT_TRUE(problem.empty()) << check.Sql.Ours << "\n" << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DayCountOperators, testing::CasesOnAllStores(OperationCases().size()),
                         testing::CaseOnStoreName(&OperationCases));

// ---- Every grouping of a sum that is a count --------------------------------------------------

// A term of a sum: whether it is taken away, the engine's spelling and SQLite's (whole days: a
// date as its day number, day 1 being 0001-01-01).
struct SumTerm {
  bool Minus;
  std::string Ours, Theirs;
};

std::string DayNumber(const std::string& Date) { return "CAST(julianday(" + Date + ") - 1721424.5 AS INTEGER)"; }

SumTerm Plus(const std::string& Date) { return {false, Date, DayNumber(Date)}; }
SumTerm Minus(const std::string& Date) { return {true, Date, DayNumber(Date)}; }

// Terms From to To - 1 written flat and in every grouping: a sequence of two or more parts, a part
// a term or a group of two or more in parentheses, written in each of its groupings. The sign
// before a group is its first term's; within it the others are written as taken away or added
// relative to that one (D - (D2 - D2) adds the last D2). Flipped: the sign the first term is
// taken with.
std::vector<std::string> Groupings(const std::vector<SumTerm>& Terms, size_t From, size_t To, bool Flipped) {
  const auto sign_of = [&](size_t i) { return Terms[i].Minus != Flipped; };
  // The ways to write the parts that start at term At, after a first part (Written).
  std::vector<std::string> forms;
  std::function<void(size_t, const std::string&, size_t)> rest = [&](size_t At, const std::string& Written,
                                                                    size_t Parts) {
    if (At == To) {
      if (Parts >= 2) forms.push_back(Written);
      return;
    }
    for (size_t end = At + 1; end <= To; ++end) {
      if (At == From && end == To) continue;  // the whole range is no part of itself
      const std::string sign = At == From ? "" : (sign_of(At) ? " - " : " + ");
      if (end == At + 1) {
        rest(end, Written + sign + Terms[At].Ours, Parts + 1);
        continue;
      }
      // Within a group the first term's sign is the group's: the others turn with it.
      for (const std::string& inner : Groupings(Terms, At, end, Terms[At].Minus))
        rest(end, Written + sign + "(" + inner + ")", Parts + 1);
    }
  };
  // The whole range written flat, and in every grouping.
  std::string flat;
  for (size_t i = From; i < To; ++i) flat += (i == From ? "" : (sign_of(i) ? " - " : " + ")) + Terms[i].Ours;
  forms.push_back(flat);
  rest(From, "", 0);
  // The flat form also comes from the parts of single terms.
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// Sums whose dates cancel out, a count whatever their grouping, where the rows across the
// calendar (5 and 6) move a day out of it and back on the way in some groupings: a date moved by
// a count, by the magnitude of one, by a number, and two dates summed.
struct GroupingCase {
  const char* Name;
  std::vector<SumTerm> Terms;
};

const std::vector<GroupingCase>& GroupingCases() {
  static const std::vector<GroupingCase> cases = {
      {"DateMovedByACount", {Plus("D2"), {false, "(D2 - D)", kCount}, Minus("D2")}},
      {"DateMovedByAMagnitude", {Plus("D2"), {false, "ABS(D - D2)", "abs(" + kCount + ")"}, Minus("D2")}},
      {"DatesSummed", {Plus("D"), Plus("D2"), Minus("D"), Minus("D2")}},
      {"DateMovedByANumber", {Plus("D"), {true, "10", "10"}, {false, "(D2 - D)", kCount}, Minus("D2")}},
  };
  return cases;
}

// Each grouping of the case's sum in the select list (alone, in CAST, CASE, COALESCE, SIGN and
// ABS), in a nested query's column, in WHERE, in HAVING and in ORDER BY; all against the count
// SQLite sums from the same terms.
std::vector<TableCheck> GroupingChecks(const GroupingCase& Case) {
  std::string theirs;
  for (const SumTerm& term : Case.Terms) theirs += (term.Minus ? " - " : " + ") + term.Theirs;
  theirs = "(0" + theirs + ")";
  std::vector<TableCheck> checks;
  for (const std::string& ours : Groupings(Case.Terms, 0, Case.Terms.size(), false)) {
    const auto add = [&](const std::string& Ours, const std::string& Theirs, bool Ordered = false) {
      checks.push_back({{Replaced(Ours, ours), Replaced(Theirs, theirs)}, Ordered, &kBeyond});
    };
    add("SELECT ID, CAST(# AS LARGEINT), CAST(CASE WHEN ID > 0 THEN # END AS INTEGER), CAST(COALESCE(#, D - D2) AS "
        "LARGEINT) FROM E",
        "SELECT ID, #, #, COALESCE(#, " + Days("D", "D2") + ") FROM E");
    add("SELECT ID, SIGN(#), CAST(ABS(#) AS INTEGER) FROM E WHERE ID < 7",
        "SELECT ID, sign(#), abs(#) FROM E WHERE ID < 7");
    add("SELECT ID, CAST((SELECT # FROM E X WHERE X.ID = E.ID) AS LARGEINT) FROM E",
        "SELECT ID, (SELECT # FROM E X WHERE X.ID = E.ID) FROM E");
    add("SELECT ID FROM E WHERE # > 0", "SELECT ID FROM E WHERE # > 0");
    add("SELECT ID FROM E GROUP BY ID HAVING MIN(#) < 0", "SELECT ID FROM E GROUP BY ID HAVING MIN(#) < 0");
    add("SELECT q.ID FROM (SELECT ID, # AS V FROM E WHERE ID < 7) q ORDER BY q.V, q.ID",
        "SELECT q.ID FROM (SELECT ID, # AS V FROM E WHERE ID < 7) q ORDER BY q.V, q.ID", true);
  }
  return checks;
}

class DayCountGroupings : public DayCountOperators {};

// Each case's statements and answers: test-output/sql/day_count_groupings/<case>_<store>.txt.
TEST_P(DayCountGroupings, AnswerAsTheSumOfTheirTerms) {
  const GroupingCase& c = OpenCase(GroupingCases());
  std::ofstream report = CaseReport("day_count_groupings", c.Name);
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const TableCheck& check : GroupingChecks(c)) {
    std::string outcome;
    const std::string problem = Agreement(check, outcome);
    report << "\n" << check.Sql.Ours << "\n  sqlite: " << check.Sql.Theirs << "\n"
           << (problem.empty() ? outcome : "  DIFFERS:\n" + problem) << "\n";
    EXPECT_TRUE(problem.empty()) << check.Sql.Ours << "\n" << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, DayCountGroupings, testing::CasesOnAllStores(GroupingCases().size()),
                         testing::CaseOnStoreName(&GroupingCases));

// ---- Sums read from the left --------------------------------------------------------------

// An operand of A ± B ± C: the engine's spelling, SQLite's (whole days, a date as its day
// number) and its dates.
struct LeftOperand {
  std::string Ours, Theirs;
  int32_t Dates;
};

const std::vector<LeftOperand>& LeftOperands() {
  static const std::vector<LeftOperand> operands = {
      // A date moved out of the calendar on rows 5 and 6, which stands only in a count.
      {"(D2 + (D2 - D))", DayNumber("D2") + " + " + kCount, 1},
      {"D2", DayNumber("D2"), 1},
      {"D", DayNumber("D"), 1},
      {"(D2 - D)", kCount, 0},
      {"10", "10", 0},
  };
  return operands;
}

// The sums whose first operand is one of the operands: a case each.
struct LeftReadingCase {
  const char* Name;
  size_t First;
};

const std::vector<LeftReadingCase>& LeftReadingCases() {
  static const std::vector<LeftReadingCase> cases = {
      {"FromADateMovedOut", 0}, {"FromD2", 1}, {"FromD", 2}, {"FromACount", 3}, {"FromANumber", 4}};
  return cases;
}

class DayCountLeftReading : public DayCountOperators {
 protected:
  // The rows sorted, or the refusal.
  std::string AnswerOf(const std::string& Sql) {
    try {
      return testing::RowsText(testing::Sorted(OursBound(Sql)));
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }
};

// A sum written without parentheses is read from the left: A - B + C is (A - B) + C, so a day
// moved out of the calendar on the way stands where A - B is a count, as it does with the
// parentheses written. Over (D, D2) = (0001-01-01, 9999-12-31) and back (rows 5 and 6),
// (D2 + (D2 - D)) - D2 + D was refused "Invalid date value" where ((D2 + (D2 - D)) - D2) + D
// answers D2: the sum judged the day moved out by the whole it is a term of, a date. Every A ±
// B ± C of the operands above whose dates come to a count or a date, flat and with the
// parentheses of the reading from the left: the two answer alike (the same rows or the same
// refusal), and an answer is the count or the date SQLite sums from the same terms.
// Statements and answers: test-output/sql/day_count_left_reading/<case>_<store>.txt.
TEST_P(DayCountLeftReading, AnswersAsWithTheParenthesesOfTheReading) {
  const LeftReadingCase& c = OpenCase(LeftReadingCases());
  std::ofstream report = CaseReport("day_count_left_reading", c.Name);
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const LeftOperand& a = LeftOperands()[c.First];
  for (const LeftOperand& b : LeftOperands())
    for (const LeftOperand& z : LeftOperands())
      for (const bool minus_b : {false, true})
        for (const bool minus_z : {false, true}) {
          const int32_t dates = a.Dates + (minus_b ? -b.Dates : b.Dates) + (minus_z ? -z.Dates : z.Dates);
          if (dates != 0 && dates != 1) continue;
          const std::string sign_b = minus_b ? " - " : " + ", sign_z = minus_z ? " - " : " + ";
          const auto shown = [&](const std::string& Sum) {
            return "SELECT ID, " + (dates == 0 ? "CAST(" + Sum + " AS LARGEINT)" : Sum) + " FROM E WHERE ID IN (5, 6)";
          };
          const std::string flat = shown(a.Ours + sign_b + b.Ours + sign_z + z.Ours);
          const std::string read = shown("(" + a.Ours + sign_b + b.Ours + ")" + sign_z + z.Ours);
          const std::string days = "(" + a.Theirs + sign_b + "(" + b.Theirs + ")" + sign_z + "(" + z.Theirs + "))";
          const std::string theirs = "SELECT ID, " + (dates == 0 ? days : "date(1721424.5 + " + days + ")") +
                                     " FROM E WHERE ID IN (5, 6)";
          const std::string answer = AnswerOf(read), without = AnswerOf(flat);
          report << "\n" << flat << "\n" << read << "\n";
          EXPECT_EQ(without, answer) << flat << "\nagainst " << read;
          if (answer.rfind("refused", 0) == 0) {
            report << "  both " << answer << "\n";
            continue;
          }
          std::string outcome;
          const std::string problem = Agreement({{read, theirs}, false, &kBeyond}, outcome);
          report << "  sqlite: " << theirs << "\n" << (problem.empty() ? outcome : "  DIFFERS:\n" + problem) << "\n";
          EXPECT_TRUE(problem.empty()) << read << "\n" << problem;
        }
}

INSTANTIATE_TEST_SUITE_P(Stores, DayCountLeftReading, testing::CasesOnAllStores(LeftReadingCases().size()),
                         testing::CaseOnStoreName(&LeftReadingCases));

// ---- The faults, as they were found -------------------------------------------------------

const std::string kBack = Days("D", "D2");
// A check both sides refuse.
const std::string kRefused = "REFUSED ";

const std::vector<testing::AgreementCase>& FaultCases() {
  static const std::vector<testing::AgreementCase> cases = {
      // ABS of a count is the count's magnitude, a count: it compares with numbers, moves a date
      // or a timestamp, sums with counts and reads as the day of its number as the count does.
      {"AbsOfACount",
       {"SELECT ID, CAST(ABS(D2 - D) AS INTEGER), CAST(ABS(D - D2) AS LARGEINT) FROM E ||| SELECT ID, abs(" + kCount +
            "), abs(" + kBack + ") FROM E",
        "SELECT ID FROM E WHERE ABS(D2 - D) < 10 ||| SELECT ID FROM E WHERE abs(" + kCount + ") < 10",
        "SELECT ID FROM E WHERE ABS(D - D2) > 5 ||| SELECT ID FROM E WHERE abs(" + kBack + ") > 5",
        "SELECT CAST(ABS(MIN(D2 - D)) AS INTEGER), CAST(ABS(MAX(D - D2)) AS INTEGER) FROM E WHERE ID < 5 ||| SELECT "
        "abs(MIN(" + kCount + ")), abs(MAX(" + kBack + ")) FROM E WHERE ID < 5",
        "SELECT ID FROM E GROUP BY ID HAVING ABS(MAX(D2 - D)) > 5 ||| SELECT ID FROM E GROUP BY ID HAVING abs(MAX(" +
            kCount + ")) > 5",
        "SELECT ID, D + ABS(D2 - D), D2 - ABS(D - D2), M + ABS(D2 - D), ABS(D - D2) + D FROM E WHERE ID < 5 ||| "
        "SELECT ID, " + Moved("D", "abs(" + kCount + ")") + ", " + Moved("D2", "-abs(" + kCount + ")") + ", " +
            Moved("M", "abs(" + kCount + ")", "datetime") + ", " + Moved("D", "abs(" + kCount + ")") +
            " FROM E WHERE ID < 5",
        "SELECT ID, CAST(ABS(D2 - D) + (D - D2) AS INTEGER), CAST(ABS(D2 - D) - ABS(D - D2) AS INTEGER) FROM E ||| "
        "SELECT ID, abs(" + kCount + ") + " + kBack + ", 0 * " + kCount + " FROM E",
        kRefused + "SELECT ID, CAST('9999-12-30' AS DATE) + ABS(D - D2) FROM E ||| SELECT ID, " +
            Moved("'9999-12-30'", "abs(" + kCount + ")") + " FROM E",
        kRefused + "SELECT ID FROM E WHERE CAST('0001-01-08' AS DATE) - ABS(D2 - D) < D ||| SELECT ID FROM E WHERE " +
            Moved("'0001-01-08'", "-abs(" + kCount + ")") + " < D",
        // Where it must become a date it is the day of its number (day 1 is 0001-01-01).
        "SELECT ID, ABS(D2 - D) FROM E WHERE ID IN (2, 3, 4) ||| SELECT ID, date(1721424.5 + abs(" + kCount +
            ")) FROM E WHERE ID IN (2, 3, 4)",
        // From a CASE, a COALESCE and a nested query, which stay counts above it.
        "SELECT ID, CAST(CASE WHEN ID > 0 THEN ABS(D2 - D) END + (D - D2) AS INTEGER), CAST(COALESCE(ABS(D2 - D), 0) "
        "+ (D2 - D) AS INTEGER), D + (SELECT ABS(MIN(D2 - D)) FROM E WHERE ID < 5) FROM E WHERE ID < 5 ||| SELECT "
        "ID, abs(" + kCount + ") + " + kBack + ", abs(" + kCount + ") + " + kCount + ", " + Moved("D", "8") +
            " FROM E WHERE ID < 5",
        // SQR gives a number: summed, it is no count SUM refuses.
        "SELECT ID, SQR(D2 - D), SQR(D2 - D) + 1, SQR(ABS(D2 - D)) FROM E ||| SELECT ID, " + kCount + " * " + kCount +
            ", " + kCount + " * " + kCount + " + 1, " + kCount + " * " + kCount + " FROM E",
        "SELECT SUM(SQR(D2 - D)), MAX(SQR(D - D2)) FROM E ||| SELECT SUM(" + kCount + " * " + kCount + "), MAX(" +
            kCount + " * " + kCount + ") FROM E"}},
      // A number past 32 bits beside a count or a date is taken whole: the sum leaves a day
      // number's range and is refused, a comparison compares with the number.
      {"PastThirtyTwoBits",
       {kRefused + "SELECT ID, CAST((D2 - D) + 4294967296 AS LARGEINT) FROM E WHERE ID < 4 ||| SELECT ID, " +
            InDays(kCount + " + 4294967296") + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID FROM E WHERE (D2 - D) + 4294967296 > 1000 ||| SELECT ID FROM E WHERE " +
            InDays(kCount + " + 4294967296") + " > 1000",
        kRefused + "SELECT ID, CAST(CAST(1099511627776 AS LARGEINT) + (D2 - D) AS LARGEINT) FROM E WHERE ID < 4 ||| "
                   "SELECT ID, " + InDays("1099511627776 + " + kCount) + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID, CAST(MAX(D2 - D) - 4294967296 AS LARGEINT) FROM E GROUP BY ID ||| SELECT ID, " +
            InDays("MAX(" + kCount + ") - 4294967296") + " FROM E GROUP BY ID",
        kRefused + "SELECT ID, D + 4294967296 FROM E ||| SELECT ID, " + Moved("D", "4294967296") + " FROM E",
        kRefused + "SELECT ID, M - CAST(4294967296 AS LARGEINT) FROM E WHERE ID = 1 ||| SELECT ID, " + kRefusal +
            " FROM E WHERE ID = 1",
        "SELECT ID, CAST(D2 - D AS LARGEINT) + 4294967296 FROM E ||| SELECT ID, " + kCount + " + 4294967296 FROM E",
        "SELECT ID FROM E WHERE D2 - D < 4294967296 ||| SELECT ID FROM E WHERE " + kCount + " < 4294967296",
        "SELECT ID FROM E WHERE D2 - D > -4294967296 AND D < 4294967296 ||| SELECT ID FROM E WHERE " + kCount +
            " > -4294967296",
        "SELECT ID FROM E WHERE D2 - D IN (4294967304, -8) ||| SELECT ID FROM E WHERE " + kCount +
            " IN (4294967304, -8)",
        "SELECT ID FROM E WHERE D2 - D BETWEEN -8 AND 4294967304 ||| SELECT ID FROM E WHERE " + kCount +
            " BETWEEN -8 AND 4294967304",
        // A number past 32 bits is no day: refused as the float past them is.
        kRefused + "SELECT ID, CAST(CAST(4294967297 AS LARGEINT) AS DATE) FROM E WHERE ID = 1 ||| SELECT ID, " +
            kRefusal + " FROM E WHERE ID = 1"}},
      // A count times or divided by a fraction: the fraction as it is, the result cut toward 0.
      {"Fractions",
       {"SELECT ID, CAST((D2 - D) * 1.5 AS INTEGER), CAST((D2 - D) * 0.3 AS INTEGER), CAST(1.5 * (D - D2) AS "
        "INTEGER), CAST(D2 - D AS INTEGER) * 1.5 FROM E ||| SELECT ID, CAST(" + kCount + " * 1.5 AS INTEGER), CAST(" +
            kCount + " * 0.3 AS INTEGER), CAST(1.5 * " + kBack + " AS INTEGER), " + kCount + " * 1.5 FROM E",
        "SELECT ID, CAST((D2 - D) / 0.5 AS INTEGER), CAST((D2 - D) / 2.5 AS INTEGER), CAST(12.5 / (D2 - D) AS "
        "INTEGER) FROM E WHERE ID <> 1 ||| SELECT ID, CAST(" + kCount + " / 0.5 AS INTEGER), CAST(" + kCount +
            " / 2.5 AS INTEGER), CAST(12.5 / " + kCount + " AS INTEGER) FROM E WHERE ID <> 1",
        "SELECT ID FROM E WHERE (D2 - D) * 0.5 = 4 ||| SELECT ID FROM E WHERE CAST(" + kCount +
            " * 0.5 AS INTEGER) = 4",
        "SELECT ID FROM E WHERE D2 - D < 8.5 ||| SELECT ID FROM E WHERE " + kCount + " < 8.5",
        "SELECT ID FROM E WHERE D2 - D = 8.5 OR D - D2 IN (7.5, 8.5) ||| SELECT ID FROM E WHERE " + kCount +
            " = 8.5 OR " + kBack + " IN (7.5, 8.5)",
        "SELECT ID FROM E WHERE D2 - D BETWEEN 7.5 AND 8.5 OR 0.5 > D2 - D ||| SELECT ID FROM E WHERE " + kCount +
            " BETWEEN 7.5 AND 8.5 OR 0.5 > " + kCount,
        "SELECT ID, CAST(MAX(D2 - D) * 1.5 AS INTEGER) FROM E GROUP BY ID HAVING MAX(D2 - D) * 0.5 >= 4 ||| SELECT ID, "
        "CAST(MAX(" + kCount + ") * 1.5 AS INTEGER) FROM E GROUP BY ID HAVING CAST(MAX(" + kCount +
            ") * 0.5 AS INTEGER) >= 4",
        // A date or a timestamp moved by such a count.
        "SELECT ID, D + (D2 - D) * 1.5, M - (D2 - D) / 0.5 FROM E WHERE ID < 5 ||| SELECT ID, " +
            Moved("D", "CAST(" + kCount + " * 1.5 AS INTEGER)") + ", " +
            Moved("M", "-CAST(" + kCount + " / 0.5 AS INTEGER)", "datetime") + " FROM E WHERE ID < 5",
        kRefused + "SELECT ID, CAST((D2 - D) * 1000.5 AS LARGEINT) FROM E ||| SELECT ID, " +
            InDays("CAST(" + kCount + " * 1000.5 AS INTEGER)") + " FROM E",
        kRefused + "SELECT ID, CAST((D2 - D) / 0.0 AS INTEGER) FROM E WHERE ID = 2 ||| SELECT ID, " + kRefusal +
            " FROM E WHERE ID = 2"}},
      // A sum in parentheses that is a term of a sum is a count where the whole sum is one (or a
      // sum in parentheses it stands in is): a day moved out of the calendar on the way stands,
      // as it does without them. A sum that is a date moved out of the calendar is refused.
      {"ParenthesisedSums",
       {"SELECT ID, CAST((D2 + (D2 - D)) - D2 AS INTEGER), CAST((D2 + ABS(D - D2)) - D2 AS INTEGER), CAST(D2 + (D2 - "
        "D) - D2 AS INTEGER) FROM E WHERE ID IN (5, 6) ||| SELECT ID, " + kCount + ", abs(" + kCount + "), " + kCount +
            " FROM E WHERE ID IN (5, 6)",
        "SELECT ID FROM E WHERE (D2 + (D2 - D)) - D2 > 0 OR (D + 10) - D < 0 ||| SELECT ID FROM E WHERE " + kCount +
            " > 0",
        "SELECT ID, CAST(((D2 + (D2 - D)) - D2) * 2 AS INTEGER), CAST(D2 - (D2 - (D2 - (D + 10))) AS INTEGER), D + "
        "(((D2 + (D2 - D)) - D2) - (D2 - D)) FROM E WHERE ID IN (5, 6) ||| SELECT ID, 2 * " + kCount + ", " +
            kCount + " - 10, D FROM E WHERE ID IN (5, 6)",
        // A sum under a minus is a term of the sum around it (D2 - (D2 + 10) is -10 days).
        "SELECT ID, CAST(D2 - (D2 + (D2 - D)) AS INTEGER) FROM E WHERE ID IN (5, 6) ||| SELECT ID, 0 - " + kCount +
            " FROM E WHERE ID IN (5, 6)",
        "SELECT ID, D - (D2 - (D2 + 10)) FROM E WHERE ID = 5 ||| SELECT ID, date(julianday(D) + 10) FROM E WHERE "
        "ID = 5",
        // Written without the parentheses the reading from the left puts there: A - B + C is
        // (A - B) + C.
        "SELECT ID, (D2 + (D2 - D)) - D2 + D, D2 + (D2 - D) - D2 + D, (D2 + (D2 - D)) - ((D2 - D) + D2) + D2 FROM E "
        "WHERE ID IN (5, 6) ||| SELECT ID, " + Moved("D", kCount) + ", " + Moved("D", kCount) + ", " +
            Moved("D2", kCount + " - " + kCount) + " FROM E WHERE ID IN (5, 6)",
        "SELECT ID, D2 + 10 - D2 + D FROM E WHERE ID = 5 ||| SELECT ID, date(julianday(D) + 10) FROM E WHERE ID = 5",
        kRefused + "SELECT ID, (D2 + (D2 - D)) + 5 FROM E WHERE ID = 5 ||| SELECT ID, " +
            Moved("D2", kCount + " + 5") + " FROM E WHERE ID = 5",
        kRefused + "SELECT ID, CAST((D2 + 10) - (D2 - D) AS INTEGER) FROM E WHERE ID = 5 ||| SELECT ID, " + kRefusal +
            " FROM E WHERE ID = 5"}},
      // A CASE or a COALESCE of a count and a number is a count whichever branch a row takes, the
      // number that many days (a float cut toward 0): over rows 2 and 3 (8 and -8 days), where no
      // row takes the count, it is refused past 32 bits and squared as a LARGEINT as the count is.
      {"CaseOfACountAndANumber",
       {kRefused + "SELECT ID, CAST(CASE WHEN ID > 5 THEN D2 - D ELSE 7 END + 4294967296 AS LARGEINT) FROM E WHERE ID "
                   "IN (2, 3) ||| SELECT ID, " + InDays("7 + 4294967296") + " FROM E WHERE ID IN (2, 3)",
        kRefused + "SELECT ID, CAST(4294967296 + CASE WHEN ID > 9 THEN D2 - D ELSE -7 END AS INTEGER) FROM E WHERE ID "
                   "IN (2, 3) ||| SELECT ID, " + InDays("4294967296 - 7") + " FROM E WHERE ID IN (2, 3)",
        "SELECT ID, CAST(SQR(CASE WHEN ID > 5 THEN D2 - D ELSE 3652058 END) AS LARGEINT), CAST(SQR(COALESCE(N, D2 - "
        "D)) AS LARGEINT) FROM E WHERE ID IN (2, 3, 5, 6) ||| SELECT ID, 3652058 * 3652058, N * N FROM E WHERE ID IN "
        "(2, 3, 5, 6)",
        // Nested, under MIN and MAX, a NULL branch, a float.
        "SELECT ID, CAST(SQR(CASE WHEN ID > 9 THEN D2 - D ELSE COALESCE(CASE WHEN ID > 9 THEN D - D2 END, N) END) AS "
        "LARGEINT), CAST(CASE WHEN ID = 2 THEN NULL WHEN ID > 9 THEN D2 - D ELSE N END + 1 AS INTEGER), CAST(CASE "
        "WHEN ID > 9 THEN D2 - D ELSE 2.75 END * 2 AS INTEGER) FROM E WHERE ID IN (2, 3, 5) ||| SELECT ID, N * N, "
        "CASE WHEN ID = 2 THEN NULL ELSE N + 1 END, 4 FROM E WHERE ID IN (2, 3, 5)",
        "SELECT CAST(SQR(MAX(CASE WHEN ID > 9 THEN D2 - D ELSE N END)) AS LARGEINT), CAST(SQR(MIN(COALESCE(N, D2 - "
        "D))) AS LARGEINT) FROM E ||| SELECT 3652058 * 3652058, 3652058 * 3652058",
        kRefused + "SELECT ID, CAST(MIN(COALESCE(N, D2 - D)) - 4294967296 AS LARGEINT) FROM E GROUP BY ID ||| SELECT "
                   "ID, " + InDays("MIN(N) - 4294967296") + " FROM E GROUP BY ID",
        // A nested query's column.
        kRefused + "SELECT ID, CAST((SELECT CASE WHEN X.ID > 9 THEN X.D2 - X.D ELSE X.N END FROM E X WHERE X.ID = "
                   "E.ID) + 4294967296 AS LARGEINT) FROM E WHERE ID IN (2, 3) ||| SELECT ID, " +
            InDays("N + 4294967296") + " FROM E WHERE ID IN (2, 3)"}},
  };
  return cases;
}

class DayCountFaults : public testing::ReportedCaseOnStoreTest {};

std::string FaultRefusalText(const testing::Spelling& Sql) {
  if (Sql.Ours.find("LARGEINT) AS DATE") != std::string::npos) return "Cannot cast from 'LARGEINT' to 'DATE'";
  if (Sql.Ours.find("/ 0.0") != std::string::npos) return "Floating point division by zero";
  return "Invalid date value";
}

// Each case's statements and answers: test-output/sql/day_count_faults/<case>_<store>.txt.
TEST_P(DayCountFaults, AgreeWithSqlite) {
  const std::string name = FaultCases()[std::get<0>(GetParam())].Name;
  ExpectAgreementOrRefusalReported("day_count_faults", name, kSetup, OpenCase(FaultCases()).Checks, kRefused,
                                   FaultRefusalText, "integer overflow");
}

INSTANTIATE_TEST_SUITE_P(Stores, DayCountFaults, testing::CasesOnAllStores(FaultCases().size()),
                         testing::CaseOnStoreName(&FaultCases));

// A kept statement whose parameter stands in a sum with a count: bound to a number within 32
// bits it moves the count, bound to a LARGEINT past them it is refused, not cut to 0.
class DayCountParameter : public testing::PreparedOnStoreTest {};

TEST_P(DayCountParameter, ANumberPast32BitsIsRefusedNotCut) {
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  // A float moves a count by its whole days, as it moves a date.
  auto kept = Prepare("SELECT ID, CAST(:a + (D2 - D) AS LARGEINT) FROM E WHERE ID < 5 ||| SELECT ID, CAST(:a AS "
                      "INTEGER) + " + kCount + " FROM E WHERE ID < 5");
  EXPECT_EQ(PreparedRun(*kept, {testing::Bound("a", platform::data::ftInteger, "0")}), "");
  EXPECT_EQ(PreparedRun(*kept, {testing::Bound("a", platform::data::ftInteger, "-2147483639")}), "");
  EXPECT_EQ(PreparedRun(*kept, {testing::Bound("a", platform::data::ftFloat, "2.75")}), "");
  kept->Ours->ParamByName("a")->SetAsLargeInt(int64_t{1} << 40);
  std::string refusal;
  try {
    kept->Ours->Close();
    kept->Ours->Open();
    refusal = "answered\n" + testing::RowsText(QueryRows(*kept->Ours));
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  EXPECT_NE(refusal.find("Invalid date value"), std::string::npos) << refusal;
}

// A kept statement whose parameter is the number branch of a CASE or a COALESCE beside a count:
// bound with any number type, it is a count of that many days (a float cut toward 0), squared as
// a LARGEINT and refused past 32 bits; and a kept sum in parentheses answers as a fresh one on
// every run.
TEST_P(DayCountParameter, ANumberBranchIsACount) {
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  auto kept = Prepare("SELECT ID, CAST(SQR(CASE WHEN ID > 9 THEN D2 - D ELSE :a END) AS LARGEINT), CAST(COALESCE(:a, "
                      "D2 - D) * 2 AS LARGEINT) FROM E WHERE ID < 5 ||| SELECT ID, CAST(:a AS INTEGER) * CAST(:a AS "
                      "INTEGER), CAST(:a AS INTEGER) * 2 FROM E WHERE ID < 5");
  using platform::data::TFieldType;
  for (const auto& [type, text] : std::vector<std::pair<TFieldType, std::string>>{
           {platform::data::ftInteger, "3652058"}, {platform::data::ftFloat, "2.75"},
           {platform::data::ftSmallint, "-8"}, {platform::data::ftLargeint, "-3652058"}})
    EXPECT_EQ(PreparedRun(*kept, {testing::Bound("a", type, text)}), "") << text;
  auto past = Prepare("SELECT ID, CAST(CASE WHEN ID > 9 THEN D2 - D ELSE :a END + 4294967296 AS LARGEINT) FROM E");
  EXPECT_NE(PreparedRun(*past, {testing::Bound("a", platform::data::ftInteger, "7")}).find("Invalid date value"),
            std::string::npos);
  auto sum = Prepare("SELECT ID, CAST((D2 + (D2 - D)) - D2 + :a AS LARGEINT) FROM E WHERE ID IN (5, 6) ||| SELECT "
                     "ID, " + kCount + " + :a FROM E WHERE ID IN (5, 6)");
  for (const char* a : {"0", "-1", "1"})
    EXPECT_EQ(PreparedRun(*sum, {testing::Bound("a", platform::data::ftInteger, a)}), "") << a;
}

INSTANTIATE_TEST_SUITE_P(Stores, DayCountParameter, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::day_count_operators_test
