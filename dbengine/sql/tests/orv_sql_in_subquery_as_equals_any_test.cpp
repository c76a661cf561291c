// x IN (SELECT y ...) answers as x = ANY (SELECT y ...) does, for every pair of the types TIME,
// TIMESTAMP, DATE, INTEGER and DOUBLE. The result was searched with x in its variant form, where
// a time, a timestamp and a date are all one date-time and a number searched in a date or time
// column is a day number; a date-time key of a TIME column was made its time of day, so a
// TIMESTAMP, a DATE or a number found a time of the result by its time of day (every date found
// a midnight), NOT IN left such rows out and DELETE ... WHERE M IN (SELECT T ...) removed them,
// where = ANY, the EXISTS that spells it and SQLite find none; a DOUBLE 45351 found the DATE
// 2024-02-29 (its day number). The first table runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite, one case per key, every result type in each:
// IN, NOT IN, = ANY, correlated, through a UNION, and UPDATE and DELETE by them, with the
// engine's equalities spelled for SQLite (a time never equals a date or a timestamp; a date
// equals the timestamp of its midnight; a NULL equals a NULL, as the dialect's two-valued
// search has it). The second compares IN with = ANY and with the EXISTS that spells it on the
// engine alone, over values where the engine's = and SQLite part: a number against a time
// counts milliseconds (0 is midnight), and a time is no timestamp of 1899-12-30.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::in_subquery_as_equals_any_test {

using testing::Store;

// A column (or expression) of K or R, and how SQLite spells the value the engine compares.
struct Operand {
  std::string Engine;
  std::string Sqlite;
};

// A time as a text no date-time reads as; a date as the date-time of its midnight.
Operand Column(const std::string& Table, char Name) {
  const std::string c = Table + "." + Name;
  switch (Name) {
    case 'T': return {c, "('T' || " + c + ")"};
    case 'M':
    case 'D': return {c, "datetime(" + c + ")"};
    default: return {c, c};
  }
}

const std::string kTypes = "TMDNF";

const std::vector<std::string> kSetup = {
    "CREATE TABLE K (I INTEGER, T TIME, M TIMESTAMP, D DATE, N INTEGER, F DOUBLE)",
    "CREATE TABLE R (I INTEGER, T TIME, M TIMESTAMP, D DATE, N INTEGER, F DOUBLE)",
    "INSERT INTO K VALUES (1, '10:30:00', '2024-02-29 10:30:00', '2024-02-29', 1, 1.25), (2, '00:00:00', '2024-03-01 "
    "00:00:00', '2024-03-01', 2, 2.5), (3, '12:00:00', '2024-03-02 12:00:00', '2024-03-02', 3, 45351.0), (4, NULL, "
    "NULL, NULL, NULL, NULL), (5, '06:00:00', '2024-01-01 00:00:00', '2024-01-01', 45352, 7.5)",
    "INSERT INTO R VALUES (1, '10:30:00', '2024-02-29 10:30:00', '2024-02-29', 1, 1.25), (2, '00:00:00', '2024-03-01 "
    "00:00:00', '2024-03-01', 2, 2.5), (3, '06:00:00', '2024-01-01 06:00:00', '2024-01-01', 5, 45351.0), (4, NULL, "
    "NULL, NULL, NULL, NULL)",
};

// X [NOT] IN (SELECT Y Rest) as SQLite spells the engine's answer.
std::string SqliteIn(const Operand& X, const Operand& Y, const std::string& Rest, bool Not = false) {
  return "COALESCE(" + X.Sqlite + ", 'none')" + (Not ? " NOT" : "") + " IN (SELECT COALESCE(" + Y.Sqlite +
         ", 'none') " + Rest + ")";
}

// Every statement of one key against every result column.
std::vector<std::string> ChecksOf(const Operand& X) {
  std::vector<std::string> reads, changes;
  const std::string where = "SELECT I FROM K WHERE ";
  for (char y : kTypes) {
    const Operand Y = Column("R", y);
    const std::string from = "FROM R";
    const std::string correlated = "FROM R WHERE R.I <> K.I";
    const std::string unioned = "FROM R WHERE R.I < 3 UNION SELECT " + Y.Engine + " FROM R WHERE R.I >= 3";
    const std::string unioned_sqlite =
        "FROM R WHERE R.I < 3 UNION SELECT COALESCE(" + Y.Sqlite + ", 'none') FROM R WHERE R.I >= 3";
    reads.push_back(where + X.Engine + " IN (SELECT " + Y.Engine + " " + from + ") ||| " + where + SqliteIn(X, Y, from));
    reads.push_back(where + X.Engine + " NOT IN (SELECT " + Y.Engine + " " + from + ") ||| " + where +
                    SqliteIn(X, Y, from, true));
    reads.push_back(where + X.Engine + " = ANY (SELECT " + Y.Engine + " " + from + ") ||| " + where +
                    SqliteIn(X, Y, from));
    reads.push_back(where + X.Engine + " IN (SELECT " + Y.Engine + " " + correlated + ") ||| " + where +
                    SqliteIn(X, Y, correlated));
    reads.push_back(where + X.Engine + " NOT IN (SELECT " + Y.Engine + " " + correlated + ") ||| " + where +
                    SqliteIn(X, Y, correlated, true));
    reads.push_back(where + X.Engine + " IN (SELECT " + Y.Engine + " " + unioned + ") ||| " + where +
                    SqliteIn(X, Y, unioned_sqlite));
    changes.push_back("UPDATE K SET I = I + 10 WHERE " + X.Engine + " IN (SELECT " + Y.Engine + " " + from +
                      ") ||| UPDATE K SET I = I + 10 WHERE " + SqliteIn(X, Y, from));
    changes.push_back("SELECT * FROM K");
    changes.push_back("UPDATE K SET I = I + 100 WHERE " + X.Engine + " NOT IN (SELECT " + Y.Engine + " " + from +
                      ") ||| UPDATE K SET I = I + 100 WHERE " + SqliteIn(X, Y, from, true));
    changes.push_back("SELECT * FROM K");
  }
  for (char y : kTypes) {
    const Operand Y = Column("R", y);
    changes.push_back("DELETE FROM K WHERE " + X.Engine + " IN (SELECT " + Y.Engine + " FROM R) ||| DELETE FROM K " +
                      "WHERE " + SqliteIn(X, Y, "FROM R"));
    changes.push_back("SELECT * FROM K");
  }
  reads.insert(reads.end(), changes.begin(), changes.end());
  return reads;
}

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"TimeKey", ChecksOf(Column("K", 'T'))},
      {"TimestampKey", ChecksOf(Column("K", 'M'))},
      {"DateKey", ChecksOf(Column("K", 'D'))},
      {"IntegerKey", ChecksOf(Column("K", 'N'))},
      {"DoubleKey", ChecksOf(Column("K", 'F'))},
      {"DateOfTimestampKey", ChecksOf({"CAST(K.M AS DATE)", "datetime(date(K.M))"})},
  };
  return cases;
}

class InSubqueryAcrossTypes : public testing::CaseOnStoreTest {};

TEST_P(InSubqueryAcrossTypes, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, InSubqueryAcrossTypes, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// Values where the engine's = and SQLite's part: 0 and 1000 against midnight and 00:00:01, a
// fraction of a day against a time, a time beside a timestamp and a date of 1899-12-30 (the day
// a time's date-time form falls on), a number beside a date's day number.
const std::vector<std::string> kEdgeSetup = {
    "CREATE TABLE K (I INTEGER, T TIME, M TIMESTAMP, D DATE, N INTEGER, F DOUBLE)",
    "CREATE TABLE R (I INTEGER, T TIME, M TIMESTAMP, D DATE, N INTEGER, F DOUBLE)",
    "INSERT INTO K VALUES (1, '10:30:00', '1899-12-30 10:30:00', '1899-12-30', 0, 0.4375), (2, '00:00:00', "
    "'2024-03-01 00:00:00', '2024-03-01', 1000, 1.0), (3, '00:00:01', '2024-02-29 10:30:00', '2024-02-29', 45352, "
    "45351.0), (4, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO R VALUES (1, '10:30:00', '1899-12-30 10:30:00', '1899-12-30', 0, 0.4375), (2, '00:00:00', "
    "'2024-03-01 00:00:00', '2024-03-01', 1000, 0.5), (3, NULL, NULL, NULL, NULL, NULL)",
};

class InSubqueryAsEqualsAny : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(InSubqueryAsEqualsAny, OnTheEngineAlone) {
  OpenStore(GetParam());
  const auto Answer = [this](const std::string& Sql) { return testing::RowsText(testing::Sorted(Ours(Sql))); };
  for (const std::string& sql : kEdgeSetup) ASSERT_NO_THROW(Ours(sql)) << sql;
  const std::vector<std::string> keys = {"K.T", "K.M", "K.D", "K.N", "K.F", "K.I - 1", "CAST(K.M AS DATE)"};
  for (const std::string& x : keys) {
    for (char y : kTypes) {
      const std::string r = std::string("R.") + y;
      const std::string exists = "EXISTS (SELECT 1 FROM R WHERE (" + r + " = " + x + " OR (" + r + " IS NULL AND " +
                                 x + " IS NULL))";
      for (const std::string& rest : {std::string(")"), std::string(" AND R.I <> K.I)")}) {
        const std::string select = "SELECT I FROM K WHERE ";
        const std::string nested = " (SELECT " + r + " FROM R" + (rest == ")" ? ")" : " WHERE R.I <> K.I)");
        SCOPED_TRACE(select + x + " IN" + nested);
        const std::string in = Answer(select + x + " IN" + nested);
        EXPECT_EQ(in, Answer(select + x + " = ANY" + nested));
        EXPECT_EQ(in, Answer(select + exists + rest));
        EXPECT_EQ(Answer(select + x + " NOT IN" + nested), Answer(select + "NOT " + exists + rest));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, InSubqueryAsEqualsAny, testing::AllStores(), testing::StoreParamName);

// A CURRENCY does not compare with a DATE, TIME or TIMESTAMP (30044). IN refused the pair before
// it read its result, so x IN over an empty result was refused where x = ANY and the EXISTS that
// spells it answer False (NOT IN: True); with a row to compare all three refuse. Both ways
// round, uncorrelated and correlated.
class InSubqueryCurrencyBesideTemporal : public testing::DifferentialStoreTest,
                                         public ::testing::WithParamInterface<Store> {};

TEST_P(InSubqueryCurrencyBesideTemporal, RefusesOnlyWhereARowIsCompared) {
  OpenStore(GetParam());
  const auto Answer = [this](const std::string& Sql) -> std::string {
    try {
      return testing::RowsText(testing::Sorted(Ours(Sql)));
    } catch (const EORVException& e) {
      return "refused " + std::to_string(e.NativeError());
    }
  };
  for (const char* sql :
       {"CREATE TABLE K (I INTEGER, C CURRENCY, T TIME, M TIMESTAMP, D DATE)",
        "INSERT INTO K VALUES (1, 2.5, '10:30:00', '2024-02-29 10:30:00', '2024-02-29'), (2, NULL, NULL, NULL, NULL)"})
    ASSERT_NO_THROW(Ours(sql)) << sql;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"C", "T"}, {"C", "M"}, {"C", "D"}, {"T", "C"}, {"M", "C"}, {"D", "C"}, {"CAST(M AS TIME)", "C"}};
  for (const auto& [x, y] : pairs) {
    for (const std::string& where : {std::string("R.I > 5"), std::string("R.I > K.I + 5"), std::string("R.I = 1")}) {
      const std::string nested = " (SELECT R." + y + " FROM K R WHERE " + where + ")";
      const std::string exists = "EXISTS (SELECT 1 FROM K R WHERE " + where + " AND R." + y + " = K." + x + ")";
      const std::string select = "SELECT I FROM K WHERE ";
      const std::string key = x.find('(') == std::string::npos ? "K." + x : x;
      SCOPED_TRACE(select + key + " IN" + nested);
      const std::string in = Answer(select + key + " IN" + nested);
      EXPECT_EQ(in, where == "R.I = 1" ? "refused 30044" : "");
      EXPECT_EQ(in, Answer(select + key + " = ANY" + nested));
      EXPECT_EQ(Answer(select + key + " NOT IN" + nested), where == "R.I = 1" ? "refused 30044" : "1\n2\n");
      if (where != "R.I = 1" && x.find('(') == std::string::npos) EXPECT_EQ(in, Answer(select + exists));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, InSubqueryCurrencyBesideTemporal, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::in_subquery_as_equals_any_test
