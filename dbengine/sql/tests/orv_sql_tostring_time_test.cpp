// TOSTRING of a TIME formats that time on day 0, 1899-12-30, as a time's date-time value is. The
// function reads its value as a date-time, and a TIME read so had the day number of no date,
// which no calendar holds: TOSTRING(TM, 'HH24:NN:SS'), TOSTRING(TIME '13:05:09', 'HH24:NN') and
// TOSTRING(TODATE('13:05', 'HH24:NN'), 'HH24:NN') were refused "Invalid date-time value" for
// every format, while the TIMESTAMP 1899-12-30 13:05:09 answered 13:05:09. A DATE is its
// midnight. Each row of the table below runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite's strftime, with a time's date spelled
// 1899-12-30 (strftime of a time alone takes 2000-01-01); a change is followed by the rows it
// left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::tostring_time_test {

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, TM TIME, TS TIMESTAMP, D DATE, S VARCHAR(24))",
    "INSERT INTO T (I, TM, TS, D) VALUES (1, '13:05:09', '1899-12-30 13:05:09', '2024-02-29'), (2, '00:00:00', "
    "'2024-03-01 00:00:00', '2024-03-01'), (3, '23:59:59', '2024-12-31 23:59:59', '1999-12-31'), (4, '09:00:01', "
    "NULL, NULL), (5, NULL, NULL, NULL)",
};

// TM as the date-time SQLite's strftime reads for it.
const std::string kTimeOnDayZero = "'1899-12-30 ' || TM";

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"Time",
       {"SELECT I, TOSTRING(TM, 'HH24:NN:SS') FROM T ||| SELECT I, strftime('%H:%M:%S', TM) FROM T",
        "SELECT I, TOSTRING(TM, 'HH24:NN') FROM T ||| SELECT I, strftime('%H:%M', TM) FROM T",
        "SELECT I, TOSTRING(TM, 'H24.N.S') FROM T ||| SELECT I, (strftime('%H', TM) + 0) || '.' || (strftime('%M', "
        "TM) + 0) || '.' || (strftime('%S', TM) + 0) FROM T",
        "SELECT I, TOSTRING(TM, 'HH12 AMPM') FROM T WHERE TM IS NOT NULL ||| SELECT I, printf('%02d', strftime('%H', "
        "TM) % 12) || ' ' || CASE WHEN strftime('%H', TM) >= '12' THEN 'PM' ELSE 'AM' END FROM T WHERE TM IS NOT NULL",
        "SELECT I, TOSTRING(TM, 'YYYY-MM-DD HH24:NN:SS') FROM T ||| SELECT I, strftime('%Y-%m-%d %H:%M:%S', " +
            kTimeOnDayZero + ") FROM T",
        "SELECT I, TOSTRING(TM, 'DD.MM.YY') FROM T ||| SELECT I, strftime('%d.%m.', " + kTimeOnDayZero +
            ") || substr(strftime('%Y', " + kTimeOnDayZero + "), 3) FROM T",
        "SELECT I, TOSTRING(CAST(TM AS TIMESTAMP), 'YYYY-MM-DD HH24:NN:SS') FROM T ||| SELECT I, strftime('%Y-%m-%d "
        "%H:%M:%S', " + kTimeOnDayZero + ") FROM T"}},
      {"TimeConstantsAndTodate",
       {"SELECT TOSTRING(TIME '13:05:09', 'HH24:NN') FROM T WHERE I = 1 ||| SELECT '13:05'",
        "SELECT TOSTRING(TIME '00:00:00', 'HH24:NN:SS') FROM T WHERE I = 1 ||| SELECT '00:00:00'",
        "SELECT TOSTRING(TODATE('13:05', 'HH24:NN'), 'HH24:NN') FROM T WHERE I = 1 ||| SELECT '13:05'",
        "SELECT TOSTRING(TODATE('13:05', 'HH24:NN'), 'YYYY-MM-DD HH24:NN') FROM T WHERE I = 1 ||| SELECT "
        "'1899-12-30 13:05'",
        "SELECT I, TOSTRING(CURRENT_TIME, 'YYYY-MM-DD') FROM T ||| SELECT I, '1899-12-30' FROM T"}},
      {"TimestampAndDate",
       {"SELECT I, TOSTRING(TS, 'HH24:NN:SS') FROM T ||| SELECT I, strftime('%H:%M:%S', TS) FROM T",
        "SELECT I, TOSTRING(TS, 'YYYY-MM-DD HH24:NN:SS') FROM T ||| SELECT I, strftime('%Y-%m-%d %H:%M:%S', TS) FROM T",
        "SELECT I, TOSTRING(D, 'YYYY-MM-DD') FROM T ||| SELECT I, strftime('%Y-%m-%d', D) FROM T",
        "SELECT I, TOSTRING(D, 'DD.MM.YYYY HH24:NN:SS') FROM T ||| SELECT I, strftime('%d.%m.%Y %H:%M:%S', D) FROM T"}},
      {"WhereAndChanges",
       {"SELECT I FROM T WHERE TOSTRING(TM, 'HH24') = '13' ||| SELECT I FROM T WHERE strftime('%H', TM) = '13'",
        "SELECT I FROM T WHERE TOSTRING(TM, 'NN') < TOSTRING(TS, 'NN') ||| SELECT I FROM T WHERE strftime('%M', TM) < "
        "strftime('%M', TS)",
        "UPDATE T SET S = TOSTRING(TM, 'HH24:NN:SS') WHERE TM IS NOT NULL AND TOSTRING(TM, 'SS') <> '59' ||| UPDATE "
        "T SET S = strftime('%H:%M:%S', TM) WHERE strftime('%S', TM) <> '59'",
        "SELECT * FROM T",
        "INSERT INTO T (I, S) SELECT I + 10, TOSTRING(TM, 'YYYY HH24') FROM T WHERE TM IS NOT NULL ||| INSERT INTO T "
        "(I, S) SELECT I + 10, strftime('%Y %H', " + kTimeOnDayZero + ") FROM T WHERE TM IS NOT NULL",
        "SELECT * FROM T"}},
  };
  return cases;
}

class ToStringOfTime : public testing::CaseOnStoreTest {};

TEST_P(ToStringOfTime, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, ToStringOfTime, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::tostring_time_test
