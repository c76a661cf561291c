// The SQL script of a table in a database file (orvtool exportsql) loads through orvsql into a
// new file that holds an equal table: the same rows (NULLs, BYTES, VARBYTES and BLOB values,
// texts with both kinds of quotes, doubles that need 17 digits), the same defaults (a row
// inserted without values gets the same values in both files), bounds and indexes; and the
// new file's script is the same text, so that nothing is quoted once more on each export.
// The scripts are left in test-output/sql.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/sql/tools/orv_sql_tool.h"

namespace orv {
namespace {

using Result = testing::ToolResult;

using testing::OrvSql;
using testing::OrvTool;

void Save(const std::string& Name, const std::string& Text) {
  const std::string folder = std::string(QUIRVEL_TEST_OUTPUT);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + Name, std::ios::binary) << Text;
}

// The script orvtool exportsql writes of the tables Tables of the file Db (structure and data),
// one after another, left in test-output/sql as Name.
std::string ExportedScript(const std::string& Db, const std::vector<std::string>& Tables, const std::string& Name) {
  std::string script;
  for (const std::string& table : Tables) {
    const Result r = OrvTool({"exportsql", Db, table, "--structure", "--data"});
    EXPECT_EQ(r.code, 0) << r.err;
    script += r.out;
  }
  Save(Name, script);
  return script;
}

// The script run by orvsql into the file Db, from a script file beside it.
void RunScript(const std::string& Script, const std::string& Db) {
  const std::string file = Db + ".sql";
  std::ofstream(file, std::ios::binary) << Script;
  const Result r = OrvSql({"--db", Db, file});
  ASSERT_EQ(r.code, 0) << r.err << "\n" << Script;
}

// Every column type with defaults and bounds, three kinds of index, and rows with NULLs,
// binary values and awkward texts and numbers.
const char* const kCreate =
    "CREATE TABLE ALLTYPES ("
    " ID AUTOINC,"
    " S VARCHAR(30) DEFAULT 'say \"hi\", it''s' MINVALUE 'a' MAXVALUE 'zzz',"
    " CH CHAR(4) DEFAULT 'ab',"
    " W WIDESTRING(12) DEFAULT 'w\xC3\xA9',"
    " WC WIDECHAR(3),"
    " SI SMALLINT DEFAULT -3 MINVALUE -100 MAXVALUE 100,"
    " TI SHORTINT, I INTEGER DEFAULT 7, L LARGEINT DEFAULT -9000000000000,"
    " BT BYTE, WD WORD DEFAULT 65535, CA CARDINAL,"
    " SG SINGLE DEFAULT 0.5, D DOUBLE DEFAULT 0.1 MINVALUE -1e300 MAXVALUE 1e300, E EXTENDED,"
    " C CURRENCY DEFAULT 12.3456,"
    " B BOOLEAN DEFAULT TRUE,"
    " DA DATE DEFAULT '2024-02-29' MINVALUE '1900-01-01', TM TIME DEFAULT ToDate('10:11:12','HH24:NN:SS'),"
    " DT DATETIME DEFAULT '2024-01-02 03:04:05', TS TIMESTAMP,"
    " BY BYTES(4), VB VARBYTES(8), BL BLOB, GR GRAPHIC,"
    " M MEMO DEFAULT 'memo', FM FORMATTEDMEMO, WM WIDEMEMO, G GUID,"
    " PRIMARY KEY PK (ID), UNIQUE INDEX ByS (S DESC NOCASE), INDEX ByIL (I, L DESC))";

const char* const kAllTypesRows =
    "INSERT INTO ALLTYPES (S, CH, W, WC, SI, TI, I, L, BT, WD, CA, SG, D, E, C, B, DA, TM, DT, TS, BY, VB, BL, GR, M, FM, "
    "WM, G) VALUES ('O''Brien \"q\"', 'abcd', 'caf\xC3\xA9', 'xyz', -100, -128, -2147483648, 9223372036854775807, 255, "
    "0, 4294967295, 1.25, 0.30000000000000004, 1e-300, -12345.6789, FALSE, '1900-01-01', "
    "ToDate('23:59:59','HH24:NN:SS'), '1999-12-31 23:59:59', '2038-01-19 03:14:07', MimeToBin('AAEC/w=='), "
    "MimeToBin('AP8A/wAB'), MimeToBin('AAAAAP//'), MimeToBin('R0lGODlh'), 'line 1\r\nline ''2''', 'fm', 'wm', "
    "'{01234567-89AB-CDEF-0123-456789ABCDEF}');"
    "INSERT INTO ALLTYPES (S, M, BY, VB) VALUES ('nulls', NULL, MimeToBin('AA=='), MimeToBin(''));"
    "INSERT INTO ALLTYPES (S, D, I) VALUES ('e\xE2\x82\xAC', 1e300, NULL)";

// Two files in a scratch folder: the first made by SQL, the second by the first's script.
class SqlScriptRoundTrip : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  const std::string first = dir.File("first.orv");
  const std::string second = dir.File("second.orv");
};

TEST_F(SqlScriptRoundTrip, TheScriptLoadsBackIntoAnEqualTable) {
  Result r = OrvSql({"--db", first, "-e", kCreate, "-e", kAllTypesRows});
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string script = ExportedScript(first, {"ALLTYPES"}, "script_roundtrip_first.sql");
  // Binary columns are written in a form both the engine and other SQL readers take.
  EXPECT_NE(script.find("MimeToBin('AAEC/w==')"), std::string::npos) << script;
  EXPECT_NE(script.find("MimeToBin('AP8A/wAB')"), std::string::npos) << script;
  EXPECT_NE(script.find(" S VARCHAR(30) DEFAULT 'say \"hi\", it''s' MINVALUE 'a' MAXVALUE 'zzz',"), std::string::npos)
      << script;

  ASSERT_NO_FATAL_FAILURE(RunScript(script, second));

  // The new table's script is the same text: columns, defaults, bounds, indexes and rows.
  EXPECT_EQ(ExportedScript(second, {"ALLTYPES"}, "script_roundtrip_second.sql"), script);

  // A row inserted without values gets the same defaults in both files.
  for (const std::string& db : {first, second}) {
    r = OrvSql({"--db", db, "-e", "INSERT INTO ALLTYPES (G) VALUES (NULL)"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const Result a = OrvTool({"dump", first, "ALLTYPES", "--index", "PK"});
  const Result b = OrvTool({"dump", second, "ALLTYPES", "--index", "PK"});
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  // Texts into memo columns stay texts, also in a wide memo.
  EXPECT_NE(b.out.find("\tline 1\r\\nline '2'\tfm\twm\t{01234567-"), std::string::npos) << b.out;
  Save("script_roundtrip_rows.tsv", b.out);

  // The defaults are the declared values, not NULL or quoted text (the row of ID 4).
  r = OrvSql({"--db", second, "-e",
           "SELECT S, CH, W, SI, I, L, WD, SG, D, C, B, DA, TM, DT FROM ALLTYPES WHERE ID = 4"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "say \"hi\", it's\tab\tw\xC3\xA9\t-3\t7\t-9000000000000\t65535\t0.5\t0.1\t12.3456\t1\t"
            "2024-02-29\t10:11:12\t2024-01-02 03:04:05\n\n");
  // Bounds and unique keys hold in the new file as they did in the first.
  for (const char* refused : {"INSERT INTO ALLTYPES (S, SI) VALUES ('b', 101)",
                              "INSERT INTO ALLTYPES (S) VALUES ('SAY \"HI\", IT''S')",
                              "INSERT INTO ALLTYPES (S, DA) VALUES ('c', '1899-12-31')",
                              "INSERT INTO ALLTYPES (S, VB) VALUES ('d', MimeToBin('AAECAwQFBgcI'))"}) {
    EXPECT_EQ(OrvSql({"--db", second, "-e", refused}).code, 1) << refused;
    EXPECT_EQ(OrvSql({"--db", first, "-e", refused}).code, 1) << refused;
  }
}

// Dates and times the short forms of a script cannot hold: milliseconds in TIME, TIMESTAMP and
// DATETIME values, defaults and bounds, before 1899-12-30 and at the ends of the calendar; a TIME
// of midnight (which ToDate('00:00:00', ...) reads as a DATE, 00:11:33.594 in a TIME column); a
// time put into a TIMESTAMP or DATETIME column, stored without a date (which a text of
// 1899-12-30 would make a real day), at midnight too; a real 1899-12-30 10:00:00 as a default
// (which ToDate reads as a time). In MS with such defaults and bounds, and in ALLTYPES beside
// every other column type.
const char* const kDateTimeRows =
    "CREATE TABLE MS (ID INTEGER, DA DATE, TM TIME DEFAULT 0, TQ TIME DEFAULT CAST('04:05:06.789' AS TIME) "
    "MINVALUE '00:00:00.500' MAXVALUE '23:59:59.998', TS TIMESTAMP DEFAULT TIMESTAMP '1899-12-30 10:00:00', "
    "TN TIMESTAMP DEFAULT TIME '10:00:00' MAXVALUE '2100-01-01 00:00:00.001', "
    "DT DATETIME DEFAULT CAST('2001-02-03 04:05:06.789' AS TIMESTAMP));"
    "INSERT INTO MS (ID) VALUES (1);"
    "INSERT INTO MS VALUES (2, NULL, CAST('12:00:00.007' AS TIME), CAST('00:00:00.500' AS TIME), "
    "CAST('0001-01-01 00:00:00.001' AS TIMESTAMP), CAST('00:00:00' AS TIME), TIME '13:05:00');"
    "INSERT INTO MS (ID, DA, TM, DT, TS) VALUES (11, '2001-02-03', CAST('04:05:06.789' AS TIME), "
    "CAST('1800-01-01 10:00:00.250' AS TIMESTAMP), CAST('2001-02-03 04:05:06.789' AS TIMESTAMP));"
    "INSERT INTO MS (ID, TM, DT, TS) VALUES (12, CAST('00:00:00' AS TIME), CAST('00:00:00' AS TIME), "
    "TIME '10:00:00');"
    "INSERT INTO MS (ID, DA, TM, DT, TS) VALUES (13, '9999-12-31', CAST('23:59:59.999' AS TIME), "
    "CAST('1899-12-29 06:00:00.500' AS TIMESTAMP), TIMESTAMP '1899-12-30 10:00:00');"
    "INSERT INTO MS (ID, TM, DT, TS) VALUES (14, CAST('00:00:00.001' AS TIME), "
    "CAST('23:59:59.999' AS TIME), CAST('9999-12-31 23:59:59.999' AS TIMESTAMP));"
    "INSERT INTO MS (ID, TM, DT, TS) VALUES (15, NULL, CAST('0001-01-01 00:00:00.001' AS TIMESTAMP), "
    "CAST('1899-12-30 00:00:00.001' AS TIMESTAMP));"
    "INSERT INTO ALLTYPES (S, DA, TM, DT, TS) SELECT 'ms' + CAST(ID AS VARCHAR(2)), DA, TM, DT, TS FROM MS "
    "WHERE ID > 10 AND (DA IS NULL OR DA >= '1900-01-01')";

// exportsql of every column type, milliseconds included, run by orvsql into a new file: both files
// dump the same rows (orvtool dump), the independent reader finds every value and default stored
// in both alike and the values written in the first as they were given, and a row that takes the
// defaults, and the bounds, fare alike in both. The scripts and dumps are left in test-output/sql.
TEST_F(SqlScriptRoundTrip, EveryDateAndTimeComesBackAsStored) {
  Result r = OrvSql({"--db", first, "-e", kCreate, "-e", kAllTypesRows, "-e", kDateTimeRows});
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string script = ExportedScript(first, {"ALLTYPES", "MS"}, "script_roundtrip_dates_first.sql");
  ASSERT_NO_FATAL_FAILURE(RunScript(script, second));

  namespace st = testing::stored_tables;
  // What the independent reader finds of the values given above in the first file (ALLTYPES,
  // which holds them too, has columns it does not read).
  const std::string kTen = "1899-12-30 10:00:00 (no date, 36000000 ms)";
  const std::vector<std::string> given = {
      "11|2001-02-03|04:05:06.789|04:05:06.789|2001-02-03 04:05:06.789|" + kTen + "|1800-01-01 10:00:00.250",
      "12|NULL|00:00:00|04:05:06.789|" + kTen + "|" + kTen + "|1899-12-30 00:00:00 (no date, 0 ms)",
      "13|9999-12-31|23:59:59.999|04:05:06.789|1899-12-30 10:00:00|" + kTen + "|1899-12-29 06:00:00.500",
      "14|NULL|00:00:00.001|04:05:06.789|9999-12-31 23:59:59.999|" + kTen +
          "|1899-12-30 23:59:59.999 (no date, 86399999 ms)",
      "15|NULL|NULL|04:05:06.789|1899-12-30 00:00:00.001|" + kTen + "|0001-01-01 00:00:00.001"};
  std::vector<std::string> found;
  for (const st::StoredRow& row : st::ReadStored(first, "MS").Rows) {
    std::string line;
    for (const std::string& value : row.Values) line += (line.empty() ? "" : "|") + value;
    if (std::stoi(row.Values.at(0)) > 10) found.push_back(line);
  }
  EXPECT_EQ(st::Joined(st::Sorted(found)), st::Joined(given));

  for (const std::string table : {"ALLTYPES", "MS"}) {
    SCOPED_TRACE(table);
    const Result a = OrvTool({"dump", first, table});
    const Result b = OrvTool({"dump", second, table});
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
    Save("script_roundtrip_dates_" + table + ".tsv", b.out);
    const auto stored = [&](const std::string& File, const char* What) {
      const auto run = quirvel::testing::RunTool(
          "python3 '" + st::kFileTestData + "/read_table.py' '" + File + "' '" + table + "' " + What, false);
      EXPECT_EQ(run.exit_code, 0) << run.output;
      return run.output;
    };
    if (table == "ALLTYPES") continue;
    EXPECT_EQ(stored(second, "places"), stored(first, "places"));
    EXPECT_EQ(stored(second, "defaults"), stored(first, "defaults"));
  }
  EXPECT_NE(script.find("CAST('2001-02-03 04:05:06.789' AS TIMESTAMP)"), std::string::npos) << script;

  // The new tables' script is the same text.
  EXPECT_EQ(ExportedScript(second, {"ALLTYPES", "MS"}, "script_roundtrip_dates_second.sql"), script);

  // A row of defaults is the same in both; the bounds refuse and take alike.
  for (const std::string& db : {first, second}) {
    SCOPED_TRACE(db);
    EXPECT_EQ(OrvSql({"--db", db, "-e", "INSERT INTO MS (ID) VALUES (3)"}).code, 0);
    for (const char* refused : {"INSERT INTO MS (ID, TQ) VALUES (4, CAST('00:00:00.499' AS TIME))",
                                "INSERT INTO MS (ID, TQ) VALUES (4, CAST('23:59:59.999' AS TIME))",
                                "INSERT INTO MS (ID, TN) VALUES (4, CAST('2100-01-01 00:00:00.002' AS TIMESTAMP))"})
      EXPECT_EQ(OrvSql({"--db", db, "-e", refused}).code, 1) << refused;
    EXPECT_EQ(OrvSql({"--db", db, "-e",
                      "INSERT INTO MS (ID, TQ, TN) VALUES (5, CAST('00:00:00.500' AS TIME), "
                      "CAST('2100-01-01 00:00:00.001' AS TIMESTAMP))"})
                  .code,
              0);
  }
  EXPECT_EQ(OrvTool({"dump", second, "MS"}).out, OrvTool({"dump", first, "MS"}).out);
  const Result defaults = OrvSql({"--db", second, "-e", "SELECT * FROM MS WHERE ID = 3"});
  EXPECT_EQ(defaults.out, "3\t\\N\t00:00:00\t04:05:06.789\t1899-12-30 10:00:00\t1899-12-30 10:00:00\t2001-02-03 04:05:06.789\n\n");
  EXPECT_EQ(OrvSql({"--db", second, "-e", "SELECT ID FROM MS WHERE TS = TIME '10:00:00' OR (ID < 10 AND TN = TIME '10:00:00') "
                                       "ORDER BY ID"}).out,
            "1\n3\n12\n\n");
}

}  // namespace
}  // namespace orv
