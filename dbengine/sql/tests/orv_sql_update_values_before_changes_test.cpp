// Every value of UPDATE's SET is computed over the table as it was before the statement, as its
// WHERE is: a nested query of SET that reads the changed table (under its own name or an alias,
// at any depth, also through a derived table) sees none of the statement's own changes, so that
// what the statement writes does not depend on the order the rows are stored in. Each row of
// the table below runs on a database file opened multi-user and single-user and on MEMORY
// tables against SQLite, on its own and inside a transaction. SQLite's UPDATE reads the rows it
// changed already; it is asked to compute the values first (into a temporary table of rowids
// and values) and then to set them. The final rows of both sides are left in
// test-output/sql/update_values_before_changes_<case>_<store>.txt.
// Each value was computed as its row changed: over C = (1, 1, 'a'), (2, 1, 'b'), (3, 5, 'c'),
// UPDATE C SET K = (SELECT MAX(x.K) FROM C x WHERE x.I <> C.I) + 1 wrote 6, 7, 8 (each row read
// the rows changed before it) where the table as it was gives 6, 6, 2; and SET S = CASE WHEN
// C.I = 1 THEN 'z' ELSE (SELECT MAX(x.S) FROM C x, C y) END wrote z, z, z for z, c, c.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::update_values_before_changes_test {

using testing::Store;

const std::vector<std::string> kSetup = {
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(8))",
    "CREATE TABLE D (K INTEGER)",
    "INSERT INTO C VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 5, 'c'), (4, NULL, 'd')",
    "INSERT INTO D VALUES (1), (2), (5), (6)",
};

// UPDATE Target SET Sets [WHERE Where], spelled "engine ||| sqlite": SQLite computes every value
// first, for the rows the WHERE selects, and then sets them. OursSet: the engine's SET where it
// is spelled otherwise (the row form (K, S) = (SELECT ...)).
std::string Update(const std::string& Target, const std::vector<std::pair<std::string, std::string>>& Sets,
                   const std::string& Where = "", const std::string& OursSet = "") {
  const std::string table = Target.substr(0, Target.find(' '));
  const std::string where = Where.empty() ? "" : " WHERE " + Where;
  std::string ours, values, theirs;
  for (size_t i = 0; i < Sets.size(); ++i) {
    const std::string v = "V" + std::to_string(i);
    const std::string comma = i ? ", " : "";
    ours += comma + Sets[i].first + " = " + Sets[i].second;
    values += ", " + Sets[i].second + " AS " + v;
    theirs += comma + Sets[i].first + " = (SELECT " + v + " FROM SEL WHERE R = " + table + ".rowid)";
  }
  return "UPDATE " + Target + " SET " + (OursSet.empty() ? ours : OursSet) + where +
         " ||| CREATE TEMP TABLE SEL AS SELECT rowid AS R" + values + " FROM " + Target + where + "; UPDATE " + table +
         " SET " + theirs + " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL";
}

// DELETE FROM Target WHERE Where, SQLite selecting the rows first.
std::string Delete(const std::string& Target, const std::string& Where) {
  const std::string table = Target.substr(0, Target.find(' '));
  return "DELETE FROM " + Target + " WHERE " + Where + " ||| CREATE TEMP TABLE SEL AS SELECT rowid AS R FROM " +
         Target + " WHERE " + Where + "; DELETE FROM " + table + " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL";
}

const char* const kRows = "SELECT * FROM C";

std::vector<std::string> InTransaction(std::vector<std::string> Checks, const char* End) {
  Checks.insert(Checks.begin(), "START TRANSACTION ||| BEGIN");
  Checks.push_back(End);
  Checks.push_back(kRows);
  return Checks;
}

using ValuesCase = testing::AgreementCase;

const std::vector<ValuesCase>& Cases() {
  static const std::vector<ValuesCase> cases = {
      // The two statements as they were met.
      {"Alias", {Update("C", {{"K", "(SELECT MAX(x.K) FROM C x WHERE x.I <> C.I) + 1"}}), kRows}},
      {"Case", {Update("C", {{"S", "CASE WHEN C.I = 1 THEN 'z' ELSE (SELECT MAX(x.S) FROM C x, C y) END"}}), kRows}},
      // The table's own name inside, the changed table under an alias outside.
      {"OwnName",
       {Update("C x", {{"K", "(SELECT MAX(C.K) FROM C WHERE C.I <> x.I) + 1"}}), kRows,
        Update("C x", {{"K", "CASE WHEN x.I = 1 THEN -1 ELSE (SELECT SUM(C.K) FROM C) END"}}), kRows}},
      {"Correlated",
       {Update("C", {{"K", "(SELECT COUNT(*) FROM C x WHERE x.K <= C.K) * 10 + C.K"}}), kRows,
        Update("C", {{"K", "(SELECT SUM(x.K) FROM C x WHERE x.I < C.I)"}}, "C.I > 1"), kRows}},
      {"TwoColumns",
       {Update("C",
               {{"K", "(SELECT SUM(x.K) FROM C x WHERE x.I <> C.I)"}, {"S", "(SELECT MIN(x.S) FROM C x WHERE x.K > C.K)"}}),
        kRows,
        // The column set first is the one the second value reads.
        Update("C", {{"S", "COALESCE(C.S, '-') || 'q'"}, {"K", "(SELECT COUNT(*) FROM C x WHERE x.S LIKE '%q' AND x.I <> C.I)"}}), kRows,
        Update("C",
               {{"K", "(SELECT MAX(x.K) FROM C x WHERE x.I < C.I)"}, {"S", "(SELECT MIN(x.S) FROM C x WHERE x.I < C.I)"}},
               "", "(K, S) = (SELECT MAX(x.K), MIN(x.S) FROM C x WHERE x.I < C.I)"),
        kRows}},
      {"DerivedTable",
       {Update("C", {{"K", "(SELECT MAX(d.K) FROM (SELECT x.K, x.I FROM C x) d WHERE d.I <> C.I) + 1"}}), kRows,
        Update("C", {{"K", "CASE WHEN C.I = 1 THEN 0 ELSE (SELECT SUM(d.K) FROM (SELECT C.K FROM C) d) END"}}),
        kRows}},
      // The changed table two levels down, beside another table.
      {"Deeper",
       {Update("C", {{"K", "(SELECT COUNT(*) FROM D WHERE EXISTS (SELECT * FROM C x WHERE x.K = D.K AND x.I <> C.I)) + C.I"}}),
        kRows,
        Update("C", {{"K", "(SELECT COUNT(*) FROM D WHERE D.K IN (SELECT x.K + C.I FROM C x))"}}, "C.I <> 2"),
        kRows}},
      {"InTransaction",
       InTransaction({Update("C", {{"K", "(SELECT MAX(x.K) FROM C x WHERE x.I <> C.I) + 1"}}), kRows,
                      Update("C", {{"S", "CASE WHEN C.I = 1 THEN 'z' ELSE (SELECT MAX(x.S) FROM C x, C y) END"}}),
                      kRows},
                     "COMMIT")},
      {"RolledBack",
       InTransaction({Update("C x", {{"K", "(SELECT SUM(C.K) FROM C WHERE C.I <= x.I)"}}), kRows}, "ROLLBACK")},
      // INSERT's select and DELETE's WHERE read the table as it was too.
      {"InsertAndDelete",
       {"INSERT INTO C SELECT x.I + 10, (SELECT COUNT(*) FROM C y), x.S FROM C x", kRows,
        Delete("C", "C.K < (SELECT MAX(x.K) FROM C x WHERE x.I > C.I)"), kRows,
        Delete("C x", "EXISTS (SELECT * FROM (SELECT C.I FROM C) d WHERE d.I = x.I - 10)"), kRows}},
  };
  return cases;
}

class UpdateValuesBeforeChanges : public testing::CaseOnStoreTest {};

TEST_P(UpdateValuesBeforeChanges, AgreeWithSqlite) {
  const ValuesCase& c = OpenCase(Cases());
  ExpectAgreement(kSetup, c.Checks);
  std::filesystem::create_directories(QUIRVEL_TEST_OUTPUT);
  std::ofstream out(std::string(QUIRVEL_TEST_OUTPUT) + "/update_values_before_changes_" + c.Name + "_" +
                    testing::StoreName(std::get<1>(GetParam())) + ".txt");
  for (const std::string& check : c.Checks) out << testing::Spell(check).Ours << "\n";
  out << "engine:\n" << testing::RowsText(testing::Sorted(Ours(kRows))) << "sqlite:\n"
      << testing::RowsText(testing::Sorted(Sqlite(kRows)));
}

INSTANTIATE_TEST_SUITE_P(Stores, UpdateValuesBeforeChanges, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::update_values_before_changes_test
