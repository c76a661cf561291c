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
//
// A TIME has no date either, and equals the time put into a TIMESTAMP: its DATE is NULL and so
// are its year, month and day, asked of a column, a literal, a CAST, CURRENT_TIME or a parameter
// bound AsTime, as the same asked of the TIMESTAMP holding that time answers. CAST(TM AS DATE)
// took the TIME's milliseconds for a day number (00:30:00, 1,800,000 ms, was 4929-03-26; 10:00:00
// was refused "Invalid date value"), EXTRACT(YEAR FROM TM) gave 0 or that day's year, and an ALTER
// of a TIME column to DATE stored 1899-12-30.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "platform/base/clock.h"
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
  // The test's name without the store that follows its "/".
  static std::string Name() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return name.substr(0, name.find('/'));
  }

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

  // The rows of Sql with every @ in it written as Operand, as Answer gives them (nothing for a
  // statement without rows). One with the parameter :t is kept: prepared once and run with :t bound
  // AsTime, a query twice, to 00:00:01 (which must answer as the statement with that time written
  // in) and to 00:30:00, whose rows it gives; a change once, with 00:30:00.
  std::string AnswerOver(const std::string& Sql, const std::string& Operand) {
    std::string text = Sql;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + Operand.size()))
      text.replace(at, 1, Operand);
    const bool query = text.rfind("SELECT", 0) == 0;
    const bool kept = text.find(":t") != std::string::npos;
    if (query && !kept) return Answer(text);
    std::unique_ptr<TORVQuery> statement;
    const auto run = [&](int Minute, int Second) {
      std::string answer;
      try {
        if (!statement) statement = kept ? PreparedQuery(text) : std::make_unique<TORVQuery>();
        if (!kept) {
          statement->SetDatabaseName(name);
          statement->SetSQL(text);
        } else {
          statement->ParamByName("t")->SetAsTime(platform::EncodeTime(0, Minute, Second, 0));
        }
        if (query) {
          statement->Open();
          answer = Joined(stored_tables::DatasetLines(*statement));
          statement->Close();
        } else {
          statement->ExecSQL();
        }
      } catch (const std::exception& e) {
        answer = std::string("! ") + e.what() + "\n";
      }
      log += "-- " + (kept ? ":t = 00:" + std::to_string(Minute) + ":" + std::to_string(Second) + ", " : "") + text +
             "\n" + answer;
      return answer;
    };
    if (query) {
      std::string written = text;
      for (size_t at = written.find(":t"); at != std::string::npos; at = written.find(":t", at))
        written.replace(at, 2, "CAST('00:00:01' AS TIME)");
      EXPECT_EQ(run(0, 1), Answer(written)) << text;
    }
    return run(30, 0);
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

// A TIME (TM; a literal, a CAST, CURRENT_TIME at 00:30:00, a parameter bound AsTime in a kept
// statement) has the NULL DATE and no year, month or day on every path, as the TIMESTAMP holding
// that time without a date (TS; the CAST of the others to TIMESTAMP) has; both answer each
// statement alike. Its hours, minutes, seconds and text are its time's. A TIME column altered to
// DATE holds the NULL DATE, as a TIMESTAMP column of such times does.
TEST_P(DateOfTimeWithoutDate, ATimeHasTheNullDateAsTheTimestampHoldingItHas) {
  Exec1("CREATE TABLE TQ (ID INTEGER, TM TIME, TS TIMESTAMP)");
  Exec1("INSERT INTO TQ VALUES (1, TIME '10:00:00', TIME '10:00:00')");
  Exec1("INSERT INTO TQ VALUES (2, TIME '00:30:00', TIME '00:30:00')");
  Exec1("INSERT INTO TQ VALUES (3, TIME '00:00:00', TIME '00:00:00')");
  Exec1("INSERT INTO TQ VALUES (4, CAST('23:59:59.999' AS TIME), CAST('23:59:59.999' AS TIME))");
  Exec1("INSERT INTO TQ VALUES (5, NULL, NULL)");
  {
    auto insert = PreparedQuery("INSERT INTO TQ (ID, TM, TS) VALUES (6, :t, :t)");
    insert->ParamByName("t")->SetAsTime(platform::EncodeTime(0, 0, 1, 0));
    ASSERT_NO_THROW(insert->ExecSQL());
  }
  // Beside a NULL and another day, the days 1,000 and 1,800,000 (the milliseconds of 00:00:01 and
  // 00:30:00 as day numbers: Python's date.fromordinal), which a TIME's DATE must never meet.
  Exec1("CREATE TABLE DQ (ID INTEGER, D DATE)");
  Exec1("CREATE INDEX DQ_D ON DQ (D)");
  Exec1("INSERT INTO DQ VALUES (1, DATE '0003-09-27')");
  Exec1("INSERT INTO DQ VALUES (2, DATE '4929-03-26')");
  Exec1("INSERT INTO DQ VALUES (3, NULL)");
  Exec1("INSERT INTO DQ VALUES (4, DATE '2024-06-13')");
  platform::ManualClock clock(platform::EncodeDate(2024, 6, 13) + platform::EncodeTime(0, 30, 0, 0));
  const platform::ScopedClock at_half_past_midnight(clock);

  const struct {
    std::string Time, Timestamp;
  } operands[] = {
      {"TM", "TS"},
      {"TIME '00:30:00'", "CAST(TIME '00:30:00' AS TIMESTAMP)"},
      {"CAST('00:30:00' AS TIME)", "CAST(CAST('00:30:00' AS TIME) AS TIMESTAMP)"},
      {"(CURRENT_TIME)", "CAST(CURRENT_TIME AS TIMESTAMP)"},
      {":t", "CAST(:t AS TIMESTAMP)"},
  };
  const std::string each_row = "1\n2\n3\n4\n5\n6\n";
  // @ stands for the operand; row 2 holds 00:30:00.
  const struct {
    std::string Sql, Expected;
  } cases[] = {
      // The select list.
      {"SELECT ID, CAST(@ AS DATE), EXTRACT(YEAR FROM @), EXTRACT(MONTH FROM @), EXTRACT(DAY FROM @) FROM TQ "
       "ORDER BY ID",
       "1\t\\N\t\\N\t\\N\t\\N\n2\t\\N\t\\N\t\\N\t\\N\n3\t\\N\t\\N\t\\N\t\\N\n"
       "4\t\\N\t\\N\t\\N\t\\N\n5\t\\N\t\\N\t\\N\t\\N\n6\t\\N\t\\N\t\\N\t\\N\n"},
      {"SELECT EXTRACT(HOUR FROM @), EXTRACT(MINUTE FROM @), EXTRACT(SECOND FROM @), CAST(@ AS VARCHAR(12)), "
       "CAST(CAST(@ AS DATE) AS VARCHAR(12)) FROM TQ WHERE ID = 2",
       "0\t30\t0\t00:30:00\t\\N\n"},
      // WHERE.
      {"SELECT ID FROM TQ WHERE CAST(@ AS DATE) IS NULL AND EXTRACT(YEAR FROM @) IS NULL AND "
       "EXTRACT(MONTH FROM @) IS NULL AND EXTRACT(DAY FROM @) IS NULL ORDER BY ID",
       each_row},
      {"SELECT ID FROM TQ WHERE CAST(@ AS DATE) >= DATE '0001-01-01' OR EXTRACT(YEAR FROM @) >= 0 OR "
       "EXTRACT(DAY FROM @) < 32",
       ""},
      // GROUP BY.
      {"SELECT CAST(@ AS DATE) AS DY, EXTRACT(YEAR FROM @) AS Y, EXTRACT(DAY FROM @) AS DA, COUNT(*) FROM TQ "
       "GROUP BY DY, Y, DA",
       "\\N\t\\N\t\\N\t6\n"},
      // A join over the index on D, and a subquery: the NULL DATE meets no day, nor a NULL D.
      {"SELECT TQ.ID, DQ.ID FROM TQ JOIN DQ ON DQ.D = CAST(@ AS DATE)", ""},
      {"SELECT ID FROM DQ WHERE D = (SELECT CAST(@ AS DATE) FROM TQ WHERE ID = 2)", ""},
      // Into a DATE column by INSERT ... SELECT, of the value and of its CAST, and by UPDATE.
      {"CREATE TABLE DX (ID INTEGER, D DATE)", ""},
      {"INSERT INTO DX VALUES (0, DATE '2024-06-13')", ""},
      {"INSERT INTO DX (ID, D) SELECT ID, CAST(@ AS DATE) FROM TQ WHERE ID IN (1, 2, 6)", ""},
      {"INSERT INTO DX (ID, D) SELECT ID + 10, @ FROM TQ WHERE ID IN (2, 3)", ""},
      {"UPDATE DX SET D = (SELECT CAST(@ AS DATE) FROM TQ WHERE ID = 2) WHERE ID = 0", ""},
      {"SELECT ID, D FROM DX ORDER BY ID", "0\t\\N\n1\t\\N\n2\t\\N\n6\t\\N\n12\t\\N\n13\t\\N\n"},
      {"DROP TABLE DX", ""},
  };
  for (const auto& operand : operands) {
    for (const std::string& spelling : {operand.Time, operand.Timestamp}) {
      SCOPED_TRACE(spelling);
      for (const auto& c : cases) EXPECT_EQ(AnswerOver(c.Sql, spelling), c.Expected) << c.Sql;
    }
  }

  // Altered to DATE, the TIME column holds what the TIMESTAMP column of the same times holds.
  Exec1("ALTER TABLE TQ MODIFY (TM DATE)");
  Exec1("ALTER TABLE TQ MODIFY (TS DATE)");
  EXPECT_EQ(Answer("SELECT ID FROM TQ WHERE TM IS NULL AND TS IS NULL ORDER BY ID"), each_row);
}

}  // namespace date_of_time_without_date_test
}  // namespace orv::testing
