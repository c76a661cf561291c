#pragma once
// A table of statements compared with SQLite on one store, as ExpectAgreement compares them,
// that also leaves what it saw for an outsider to read: test-output/sql/<Folder>/<case>_<store>.txt
// holds each statement (and SQLite's spelling where it differs), the rows the engine gave and
// whether SQLite agreed, or what differed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::testing {

// Three tables of one shape (I, K, S) with NULLs and repeated values, the tables the random
// grammar generator's findings were reduced over.
inline const std::vector<std::string> kThreeTablesIKS = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (1, 3, 'a'), (1, 1, 'a'), (2, 3, NULL), (1, 1, 'b'), (4, 2, 'ca')",
    "INSERT INTO B VALUES (1, 2, 'ca'), (3, 3, NULL), (1, 3, NULL), (4, 4, 'a'), (NULL, 4, 'ab')",
    "INSERT INTO C VALUES (3, 3, 'c'), (5, NULL, 'abc'), (4, 2, NULL), (4, 1, 'ca'), (2, 4, 'ca'), (1, 2, 'ca')",
};

class ReportedCaseOnStoreTest : public CaseOnStoreTest {
 protected:
  // As ExpectAgreementReported, where a check that begins with RefusedMark must be refused by
  // both sides: the engine with the text OursText names for it, SQLite with TheirsText.
  void ExpectAgreementOrRefusalReported(const std::string& Folder, const std::string& CaseName,
                                        const std::vector<std::string>& Setup, const std::vector<std::string>& Checks,
                                        const std::string& RefusedMark,
                                        const std::function<std::string(const Spelling&)>& OursText,
                                        const std::string& TheirsText) {
    Report(Folder, CaseName, Setup, Checks, true, RefusedMark, OursText, TheirsText);
  }

  void ExpectAgreementReported(const std::string& Folder, const std::string& CaseName,
                               const std::vector<std::string>& Setup, const std::vector<std::string>& Checks,
                               bool OrderedByOrderBy = false) {
    Report(Folder, CaseName, Setup, Checks, OrderedByOrderBy, {}, {}, {});
  }

 private:
  // Both of the above; an empty RefusedMark marks no check as one to refuse.
  void Report(const std::string& Folder, const std::string& CaseName, const std::vector<std::string>& Setup,
              const std::vector<std::string>& Checks, bool OrderedByOrderBy, const std::string& RefusedMark,
              const std::function<std::string(const Spelling&)>& OursText, const std::string& TheirsText) {
    const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/" + Folder;
    std::filesystem::create_directories(dir);
    std::ofstream report(dir + "/" + CaseName + "_" + StoreName(store) + ".txt");
    for (const std::string& sql : Setup) {
      report << "setup: " << sql << "\n";
      ASSERT_NO_FATAL_FAILURE(Both(sql));
    }
    for (const std::string& line : Checks) {
      const bool refused = !RefusedMark.empty() && line.rfind(RefusedMark, 0) == 0;
      const Spelling sql = Spell(refused ? line.substr(RefusedMark.size()) : line);
      report << "\n" << sql.Ours << "\n";
      if (sql.Theirs != sql.Ours) report << "  sqlite: " << sql.Theirs << "\n";
      const bool ordered = OrderedByOrderBy && HasOuterOrderBy(sql.Ours);
      const std::string problem =
          refused ? CompareRefused(sql, OursText(sql), TheirsText) : Compare(sql, ordered);
      if (problem.empty() && !refused && ReturnsRows(sql.Ours)) {
        // A query changes nothing: it is read once more for the report.
        const Rows rows = Ours(sql.Ours);
        report << RowsText(ordered ? rows : Sorted(rows));
      }
      report << (!problem.empty() ? "  DIFFERS:\n" + problem + "\n"
                 : refused        ? "  refused by both (" + OursText(sql) + ")\n"
                                  : "  agrees with SQLite\n");
      EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
    }
  }
};

}  // namespace orv::testing
