// The date of a time put into a TIMESTAMP or DATETIME column, which the column stores without a
// date (the day number of no date, -2147483648, beside the time): its DATE is that day number,
// which is NULL, on every path (the select list, WHERE, GROUP BY, a join served by an index, a
// kept statement run again, a DATE column it goes into), its year, month and day are NULL and its
// hours, minutes and seconds are its time's; its text is its time alone, as every build gave it
// (none at midnight). CAST(TS AS DATE) was refused "Invalid date value" in the select list and
// matched nothing in WHERE, EXTRACT(YEAR | MONTH | DAY FROM TS) gave 0. A TIME column altered to
// TIMESTAMP or DATETIME holds its times as a time put into such a column is held (the ALTER
// stored them on a real 1899-12-30, which equals no TIME), and a TIMESTAMP column altered to DATE
// holds the NULL DATE of each time without a date. Each runs on MEMORY, a single-user and a
// multi-user file; what each store answered is left in test-output/sql/time_without_date/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "platform/base/datetime.h"
#include "platform/data/params.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace date_of_time_without_date_test {

using stored_tables::Joined;

const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/time_without_date";

class DateOfTimeWithoutDate : public DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
  }
  void TearDown() override {
    if (!log.empty()) {
      std::filesystem::create_directories(kOutput);
      std::ofstream(kOutput + "/" + Name() + "-" + StoreName(GetParam()) + ".txt", std::ios::binary) << log;
    }
    DifferentialStoreTest::TearDown();
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  void Exec1(const std::string& Sql) { ASSERT_NO_THROW(stored_tables::Exec(name, Sql)) << Sql; }

  // The statement's rows, a line each as orvtool dump writes them, or "! " and its refusal; kept
  // in the log beside the statement.
  std::string Answer(const std::string& Sql) {
    std::string answer;
    try {
      answer = Joined(stored_tables::Query(name, Sql));
    } catch (const std::exception& e) {
      answer = std::string("! ") + e.what() + "\n";
    }
    log += "-- " + Sql + "\n" + answer;
    return answer;
  }

  // The rows of a kept statement's run: its text prepared once, its parameter :i bound anew.
  std::string KeptAnswer(TORVQuery& Q, int Id) {
    Q.ParamByName("i")->SetAsInteger(Id);
    Q.Open();
    const std::string rows = Joined(stored_tables::DatasetLines(Q));
    Q.Close();
    log += "-- kept, :i = " + std::to_string(Id) + ": " + Q.SQL() + "\n" + rows;
    return rows;
  }

  std::string log;
};

INSTANTIATE_TEST_SUITE_P(Stores, DateOfTimeWithoutDate, AllStores(), StoreParamName);

// TS and DT hold times without a date (a TIME literal, midnight, a TIME bound AsTime in a kept
// INSERT run twice, a CAST of a TIME to TIMESTAMP) beside real days (1899-12-30 10:00:00 among
// them, and the day before) and a NULL; D, a DATE column with an index, the days a join meets.
TEST_P(DateOfTimeWithoutDate, IsNullOnEveryPathAndSoAreItsYearMonthAndDay) {
  Exec1("CREATE TABLE TT (ID INTEGER, TS TIMESTAMP, DT DATETIME)");
  Exec1("CREATE INDEX TT_TS ON TT (TS)");
  Exec1("INSERT INTO TT VALUES (1, TIME '10:00:00', TIME '10:00:00')");
  Exec1("INSERT INTO TT VALUES (2, TIMESTAMP '1899-12-30 10:00:00', TIMESTAMP '1899-12-30 10:00:00')");
  Exec1("INSERT INTO TT VALUES (3, TIME '00:00:00', CAST(TIME '00:00:00' AS TIMESTAMP))");
  {
    auto insert = PreparedQuery("INSERT INTO TT (ID, TS, DT) VALUES (:i, :t, :t)");
    for (const auto& [id, ms] : {std::pair{4, 23400000}, std::pair{5, 86399999}}) {
      insert->ParamByName("i")->SetAsInteger(id);
      insert->ParamByName("t")->SetAsTime(platform::EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000));
      ASSERT_NO_THROW(insert->ExecSQL());
    }
  }
  Exec1("INSERT INTO TT VALUES (6, TIMESTAMP '2024-06-13 08:30:00', TIMESTAMP '2024-06-13 08:30:00')");
  Exec1("INSERT INTO TT VALUES (7, NULL, NULL)");
  Exec1("INSERT INTO TT VALUES (8, TIMESTAMP '1899-12-29 23:00:00', TIMESTAMP '1899-12-29 23:00:00')");
  Exec1("CREATE TABLE DD (ID INTEGER, D DATE)");
  Exec1("CREATE INDEX DD_D ON DD (D)");
  Exec1("INSERT INTO DD VALUES (1, DATE '1899-12-30')");
  Exec1("INSERT INTO DD VALUES (2, NULL)");
  Exec1("INSERT INTO DD VALUES (3, DATE '2024-06-13')");
  EXPECT_EQ(Answer("SELECT * FROM TT ORDER BY ID"),
            "1\t1899-12-30 10:00:00\t1899-12-30 10:00:00\n2\t1899-12-30 10:00:00\t1899-12-30 10:00:00\n"
            "3\t1899-12-30 00:00:00\t1899-12-30 00:00:00\n4\t1899-12-30 06:30:00\t1899-12-30 06:30:00\n"
            "5\t1899-12-30 23:59:59.999\t1899-12-30 23:59:59.999\n6\t2024-06-13 08:30:00\t2024-06-13 08:30:00\n"
            "7\t\\N\t\\N\n8\t1899-12-29 23:00:00\t1899-12-29 23:00:00\n");
  // They are times without a date, as the README says: each equals its TIME, none 1899-12-30.
  EXPECT_EQ(Answer("SELECT ID FROM TT WHERE TS = CAST(TS AS TIME) AND DT = CAST(DT AS TIME) ORDER BY ID"),
            "1\n3\n4\n5\n");

  const std::string nulls = "1\n3\n4\n5\n7\n";
  const struct {
    std::string Sql, Expected;
  } cases[] = {
      // The select list: the DATE, the date parts, the time parts, the texts.
      {"SELECT ID, CAST(TS AS DATE), CAST(DT AS DATE) FROM TT ORDER BY ID",
       "1\t\\N\t\\N\n2\t1899-12-30\t1899-12-30\n3\t\\N\t\\N\n4\t\\N\t\\N\n5\t\\N\t\\N\n6\t2024-06-13\t2024-06-13\n"
       "7\t\\N\t\\N\n8\t1899-12-29\t1899-12-29\n"},
      {"SELECT ID, EXTRACT(YEAR FROM TS), EXTRACT(MONTH FROM TS), EXTRACT(DAY FROM TS), EXTRACT(HOUR FROM TS), "
       "EXTRACT(MINUTE FROM TS), EXTRACT(SECOND FROM TS) FROM TT ORDER BY ID",
       "1\t\\N\t\\N\t\\N\t10\t0\t0\n2\t1899\t12\t30\t10\t0\t0\n3\t\\N\t\\N\t\\N\t0\t0\t0\n4\t\\N\t\\N\t\\N\t6\t30\t0\n"
       "5\t\\N\t\\N\t\\N\t23\t59\t59\n6\t2024\t6\t13\t8\t30\t0\n7\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n"
       "8\t1899\t12\t29\t23\t0\t0\n"},
      {"SELECT ID, EXTRACT(YEAR FROM DT), EXTRACT(MONTH FROM DT), EXTRACT(DAY FROM DT), "
       "EXTRACT(DAY FROM CAST(DT AS DATE)) FROM TT WHERE ID IN (1, 2, 5) ORDER BY ID",
       "1\t\\N\t\\N\t\\N\t\\N\n2\t1899\t12\t30\t30\n5\t\\N\t\\N\t\\N\t\\N\n"},
      // The text of a time without a date is its time alone, the empty text (NULL) at midnight.
      {"SELECT ID, CAST(TS AS VARCHAR(30)), CAST(CAST(TS AS DATE) AS VARCHAR(10)) FROM TT ORDER BY ID",
       "1\t10:00:00\t\\N\n2\t1899-12-30 10:00:00\t1899-12-30\n3\t\\N\t\\N\n4\t06:30:00\t\\N\n5\t23:59:59.999\t\\N\n"
       "6\t2024-06-13 08:30:00\t2024-06-13\n7\t\\N\t\\N\n8\t1899-12-29 23:00:00\t1899-12-29\n"},
      // WHERE.
      {"SELECT ID FROM TT WHERE CAST(TS AS DATE) IS NULL ORDER BY ID", nulls},
      {"SELECT ID FROM TT WHERE CAST(DT AS DATE) IS NULL AND EXTRACT(YEAR FROM DT) IS NULL ORDER BY ID", nulls},
      {"SELECT ID FROM TT WHERE CAST(TS AS DATE) = DATE '1899-12-30' ORDER BY ID", "2\n"},
      {"SELECT ID FROM TT WHERE CAST(TS AS DATE) < DATE '1900-01-01' ORDER BY ID", "2\n8\n"},
      {"SELECT ID FROM TT WHERE NOT (CAST(TS AS DATE) >= DATE '1899-12-30') ORDER BY ID", "1\n3\n4\n5\n7\n8\n"},
      {"SELECT ID FROM TT WHERE EXTRACT(DAY FROM TS) = 30 OR EXTRACT(MONTH FROM TS) = 0 ORDER BY ID", "2\n"},
      // GROUP BY and DISTINCT: one NULL DATE, with the NULL's.
      {"SELECT CAST(TS AS DATE) AS DY, COUNT(*) FROM TT GROUP BY DY ORDER BY DY",
       "\\N\t5\n1899-12-29\t1\n1899-12-30\t1\n2024-06-13\t1\n"},
      {"SELECT DISTINCT EXTRACT(YEAR FROM TS) AS Y FROM TT ORDER BY Y", "\\N\n1899\n2024\n"},
      // A join over the index on D meets the NULL DATE as no day, NULL D included; a DATE column
      // equals no time without a date either.
      {"SELECT TT.ID, DD.ID FROM TT JOIN DD ON DD.D = CAST(TT.TS AS DATE) ORDER BY TT.ID", "2\t1\n6\t3\n"},
      {"SELECT DD.ID FROM DD WHERE D = (SELECT CAST(TS AS DATE) FROM TT WHERE ID = 1)", ""},
      {"SELECT DD.ID FROM DD WHERE D = (SELECT TS FROM TT WHERE ID = 3) OR D = (SELECT TS FROM TT WHERE ID = 1)", ""},
      {"SELECT TT.ID FROM TT JOIN DD ON TT.TS = DD.D ORDER BY TT.ID", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.Sql), c.Expected) << c.Sql;

  // A kept statement answers on every run as written afresh.
  auto kept = PreparedQuery("SELECT ID, CAST(TS AS DATE), EXTRACT(DAY FROM TS), EXTRACT(HOUR FROM TS) FROM TT "
                            "WHERE ID = :i");
  EXPECT_EQ(KeptAnswer(*kept, 1), "1\t\\N\t\\N\t10\n");
  EXPECT_EQ(KeptAnswer(*kept, 6), "6\t2024-06-13\t13\t8\n");
  EXPECT_EQ(KeptAnswer(*kept, 3), "3\t\\N\t\\N\t0\n");
  EXPECT_EQ(KeptAnswer(*kept, 2), "2\t1899-12-30\t30\t10\n");

  // Into a DATE column, by INSERT ... SELECT and UPDATE, of the value and of its CAST: the NULL
  // DATE (refused "Invalid date value" before), a real day as its date.
  Exec1("INSERT INTO DD (ID, D) SELECT ID + 10, TS FROM TT WHERE ID IN (1, 2, 3)");
  Exec1("INSERT INTO DD (ID, D) SELECT ID + 20, CAST(DT AS DATE) FROM TT WHERE ID IN (4, 6)");
  Exec1("UPDATE DD SET D = (SELECT DT FROM TT WHERE ID = 5) WHERE ID = 3");
  EXPECT_EQ(Answer("SELECT ID, D FROM DD ORDER BY ID"),
            "1\t1899-12-30\n2\t\\N\n3\t\\N\n11\t\\N\n12\t1899-12-30\n13\t\\N\n24\t\\N\n26\t2024-06-13\n");
  EXPECT_EQ(Answer("SELECT ID FROM DD WHERE D IS NULL ORDER BY ID"), "2\n3\n11\n13\n24\n");
}

// ALTER TABLE AL MODIFY (TM TIMESTAMP): the TIME column's times go in as a TIME put into a
// TIMESTAMP column goes in, without a date, so that TM = TIME '06:00:00' and TM = TS (TS a
// TIMESTAMP the same TIMEs were put into) find their rows and a UNION of TM and TS keeps one row
// of each text; a TIME altered to DATETIME the same. A TIMESTAMP column altered to DATE holds the
// NULL DATE of a time without a date and the date of a real day. On a file the independent reader
// finds TM and TN stored as TS is, byte for byte.
TEST_P(DateOfTimeWithoutDate, ATimeColumnAlteredToTimestampHoldsItsTimesAsATimePutIntoOne) {
  Exec1("CREATE TABLE AL (ID INTEGER, TM TIME, TS TIMESTAMP, TN TIME, TX TIMESTAMP)");
  Exec1("INSERT INTO AL VALUES (1, TIME '06:00:00', TIME '06:00:00', TIME '06:00:00', TIME '06:00:00')");
  Exec1("INSERT INTO AL VALUES (2, TIME '00:00:00', TIME '00:00:00', TIME '00:00:00', "
        "TIMESTAMP '2024-06-13 08:30:00')");
  Exec1("INSERT INTO AL VALUES (3, CAST('23:59:59.999' AS TIME), CAST('23:59:59.999' AS TIME), "
        "CAST('23:59:59.999' AS TIME), TIMESTAMP '1899-12-30 10:00:00')");
  Exec1("INSERT INTO AL VALUES (4, NULL, NULL, NULL, NULL)");
  Exec1("ALTER TABLE AL MODIFY (TM TIMESTAMP)");
  Exec1("ALTER TABLE AL MODIFY (TN DATETIME)");
  Exec1("ALTER TABLE AL MODIFY (TX DATE)");

  EXPECT_EQ(Answer("SELECT * FROM AL ORDER BY ID"),
            "1\t1899-12-30 06:00:00\t1899-12-30 06:00:00\t1899-12-30 06:00:00\t\\N\n"
            "2\t1899-12-30 00:00:00\t1899-12-30 00:00:00\t1899-12-30 00:00:00\t2024-06-13\n"
            "3\t1899-12-30 23:59:59.999\t1899-12-30 23:59:59.999\t1899-12-30 23:59:59.999\t1899-12-30\n"
            "4\t\\N\t\\N\t\\N\t\\N\n");
  EXPECT_EQ(Answer("SELECT ID FROM AL WHERE TM = TIME '06:00:00'"), "1\n");
  EXPECT_EQ(Answer("SELECT ID FROM AL WHERE TN = TIME '00:00:00'"), "2\n");
  EXPECT_EQ(Answer("SELECT ID FROM AL WHERE TM = TS AND TN = TS ORDER BY ID"), "1\n2\n3\n");
  EXPECT_EQ(Answer("SELECT ID FROM AL WHERE TM = TIMESTAMP '1899-12-30 06:00:00'"), "");
  EXPECT_EQ(Answer("SELECT TM FROM AL UNION SELECT TS FROM AL"),
            "\\N\n1899-12-30 00:00:00\n1899-12-30 06:00:00\n1899-12-30 23:59:59.999\n");
  EXPECT_EQ(Answer("SELECT TN FROM AL UNION SELECT TS FROM AL"),
            "\\N\n1899-12-30 00:00:00\n1899-12-30 06:00:00\n1899-12-30 23:59:59.999\n");
  EXPECT_EQ(Answer("SELECT ID, CAST(TM AS DATE), CAST(TM AS VARCHAR(20)) FROM AL ORDER BY ID"),
            "1\t\\N\t06:00:00\n2\t\\N\t\\N\n3\t\\N\t23:59:59.999\n4\t\\N\t\\N\n");
  EXPECT_EQ(Answer("SELECT ID FROM AL WHERE TX IS NULL ORDER BY ID"), "1\n4\n");
  if (!OnFile(GetParam())) return;

  // On the file: the altered columns hold what TS holds, as the independent reader finds them.
  const std::string file = dir.File("differential.odb");
  database->Close();
  const stored_tables::StoredTable stored = stored_tables::ReadStored(file, "AL");
  ASSERT_EQ(stored.Fields, (std::vector<std::string>{"ID", "TM", "TS", "TN", "TX"}));
  ASSERT_EQ(stored.Rows.size(), 4u);
  for (const stored_tables::StoredRow& row : stored.Rows) {
    SCOPED_TRACE(row.Values[0]);
    EXPECT_EQ(row.Values[1], row.Values[2]);
    EXPECT_EQ(row.Values[3], row.Values[2]);
  }
  EXPECT_EQ(stored.Rows[0].Values[1], "1899-12-30 06:00:00 (no date, 21600000 ms)");
}

}  // namespace date_of_time_without_date_test
}  // namespace orv::testing
