// A column's DEFAULT in every form the dialect takes (a text, a typed literal, a number, NULL)
// on every kind of column, through every path that makes or remakes a table: CREATE TABLE, an
// INSERT that leaves the column out, ALTER TABLE, the table component's CopyTable, and, with
// orvtool (whose process has no expression engine), copy, compact, repair and the script of
// exportsql --structure run into a new file. Each new row holds the value the DEFAULT names,
// written here; each new table keeps the definition as the file stores it (read back by
// read_table.py, struct alone). A text DEFAULT on a DATE, TIME or TIMESTAMP column made every
// orvtool copy, compaction and repair of its table fail ("Cannot cast from 'STRING' to
// 'DATE'"), the repair leaving the table out.
//
// A DEFAULT an older build stored that the column cannot hold (defaults-before.orv, written by
// such a build, read from the shared test data and copied before anything changes it: D DATE
// DEFAULT 0, TM TIME DEFAULT 86400000, M TIMESTAMP DEFAULT 0) made every INSERT into its table
// fail, one that gave the column a value too, and every ALTER, copy, compaction and repair of
// it: it is no default, the INSERT that leaves the column out stores NULL there, and every path
// carries the table with every row and the default as stored. A default the column cannot hold
// is refused where a definition is written instead, with CREATE TABLE and ALTER TABLE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_defs.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace column_defaults_test {

const std::string kReadTable =
    std::string(QUIRVEL_TEST_DATA) + "/../../../file/tests/data/read_table.py";
const std::string kOlderFile = std::string(QUIRVEL_SHARED_TESTDATA) + "/defaults-before.orv";

// The rows of a dataset from its first, one line each as orvtool dump writes them.
std::string Lines(platform::data::TDataSet& Data) {
  std::string text;
  for (Data.First(); !Data.Eof(); Data.Next()) {
    for (int i = 0; i < Data.FieldCount(); ++i) text += (i ? "\t" : "") + tools::FormatTsvValue(*Data.Fields()[i]);
    text += "\n";
  }
  return text;
}

std::string QueryOn(const std::string& Database, const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName(Database);
  q.SetSQL(Sql);
  q.Open();
  const std::string text = Lines(q);
  q.Close();
  return text;
}

void ExecOn(const std::string& Database, const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName(Database);
  q.SetSQL(Sql);
  q.ExecSQL();
}

// What a statement is refused with; "done" where it is not.
std::string RefusalOn(const std::string& Database, const std::string& Sql) {
  try {
    ExecOn(Database, Sql);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "done";
}

std::string StructureOf(const std::string& Database, const std::string& Table) {
  TORVTable t;
  t.SetDatabaseName(Database);
  t.SetTableName(Table);
  t.ExportToSqlOptions().Structure = true;
  t.ExportToSqlOptions().Data = false;
  return t.ExportToSQL();
}

// The tables' stored defaults as the independent reader reads them from the closed file, by
// table, a line a field ("D|~day 0", "D|<\"2024-01-01\">").
std::map<std::string, std::string> StoredDefaults(const std::string& File, const std::vector<std::string>& Tables) {
  std::string list;
  for (const std::string& t : Tables) list += (list.empty() ? "" : ",") + t;
  const auto r = quirvel::testing::RunTool("python3 '" + kReadTable + "' '" + File + "' '" + list + "' defaults", false);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::map<std::string, std::string> by_table;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const size_t dot = line.find('.');
    if (dot == std::string::npos) continue;
    by_table[line.substr(0, dot)] += line.substr(dot + 1) + "\n";
  }
  return by_table;
}

std::string TableDefaults(const std::string& File, const std::string& Table) {
  return StoredDefaults(File, std::vector<std::string>{Table})[Table];
}

std::string Replaced(std::string Text, const std::string& What, const std::string& By) {
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + By.size()))
    Text.replace(at, What.size(), By);
  return Text;
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

// orvtool's process has no expression engine; run in this one it meets the definitions as it
// does there.
class WithoutExpressionEngine {
 public:
  WithoutExpressionEngine()
      : defaults_(SetDefaultValueExpressionFactory(nullptr)), filters_(SetExpressionFactory(nullptr)) {}
  ~WithoutExpressionEngine() {
    SetDefaultValueExpressionFactory(defaults_);
    SetExpressionFactory(filters_);
  }
  WithoutExpressionEngine(const WithoutExpressionEngine&) = delete;
  WithoutExpressionEngine& operator=(const WithoutExpressionEngine&) = delete;

 private:
  IORVDefaultValueExpressionFactory* defaults_;
  IORVExpressionFactory* filters_;
};

// A column type, a DEFAULT as written, and what a row that leaves the column out holds there,
// as orvtool dump writes it (2024-01-01 is day 738886, Python's date.toordinal; 10:00:00 is
// 36,000,000 ms).
struct DefaultCase {
  const char* Type;
  const char* Default;
  const char* Holds;
};

const std::vector<DefaultCase>& Cases() {
  static const std::vector<DefaultCase> cases = {
      {"DATE", "'2024-01-01'", "2024-01-01"},
      {"DATE", "DATE '2024-01-01'", "2024-01-01"},
      {"DATE", "738886", "2024-01-01"},
      {"DATE", "NULL", "\\N"},
      {"TIMESTAMP", "'2024-01-01 10:00:00'", "2024-01-01 10:00:00"},
      {"TIMESTAMP", "TIMESTAMP '2024-01-01 10:00:00'", "2024-01-01 10:00:00"},
      {"TIMESTAMP", "738886.5", "2024-01-01 12:00:00"},
      {"TIMESTAMP", "NULL", "\\N"},
      {"TIME", "'10:00:00'", "10:00:00"},
      {"TIME", "TIME '10:00:00'", "10:00:00"},
      {"TIME", "36000000", "10:00:00"},
      {"TIME", "NULL", "\\N"},
      {"INTEGER", "'12'", "12"},
      {"INTEGER", "-12", "-12"},
      {"SHORTINT", "'-128'", "-128"},
      {"SHORTINT", "127", "127"},
      {"VARCHAR(10)", "'it''s \"x\"'", "it's \"x\""},
      {"VARCHAR(10)", "12", "12"},
      {"VARCHAR(10)", "NULL", "\\N"},
      {"DOUBLE", "'2.5'", "2.5"},
      {"DOUBLE", "2.5", "2.5"},
      {"CURRENCY", "12.25", "12.25"},
      {"BOOLEAN", "TRUE", "1"},
      {"BOOLEAN", "'False'", "0"},
  };
  return cases;
}

std::string CreateAllCases(const std::string& Table) {
  std::string sql = "CREATE TABLE " + Table + " (ID INTEGER";
  for (size_t i = 0; i < Cases().size(); ++i)
    sql += ", C" + std::to_string(i) + " " + Cases()[i].Type + " DEFAULT " + Cases()[i].Default;
  return sql + ")";
}

// The row of ID Id that left every case's column out (Extra: what follows them).
std::string RowOfDefaults(int Id, const std::string& Extra = "") {
  std::string row = std::to_string(Id);
  for (const DefaultCase& c : Cases()) row += std::string("\t") + c.Holds;
  return row + Extra + "\n";
}

// ---- CREATE TABLE, INSERT, ALTER TABLE and CopyTable on every store ------------------------------

class ColumnDefaults : public PreparedOnStoreTest {};

TEST_P(ColumnDefaults, EveryFormGoesIntoTheRowsOfTheTableAndOfEveryTableRemadeFromIt) {
  ExecOn(name, CreateAllCases("T"));
  ExecOn(name, "INSERT INTO T (ID) VALUES (1)");
  EXPECT_EQ(QueryOn(name, "SELECT * FROM T"), RowOfDefaults(1));
  const std::string made = StructureOf(name, "T");
  ExecOn(name, "ALTER TABLE T ADD (X INTEGER)");
  ExecOn(name, "INSERT INTO T (ID) VALUES (2)");
  EXPECT_EQ(QueryOn(name, "SELECT * FROM T ORDER BY ID"), RowOfDefaults(1, "\t\\N") + RowOfDefaults(2, "\t\\N"));
  {
    TORVTable t;
    t.SetDatabaseName(name);
    t.SetTableName("T");
    t.CopyTable("T2");
  }
  ExecOn(name, "INSERT INTO T2 (ID) VALUES (3)");
  EXPECT_EQ(QueryOn(name, "SELECT * FROM T2 ORDER BY ID"),
            RowOfDefaults(1, "\t\\N") + RowOfDefaults(2, "\t\\N") + RowOfDefaults(3, "\t\\N"));
  // The definitions are those CREATE TABLE made, column by column.
  const std::string altered = StructureOf(name, "T");
  EXPECT_EQ(Replaced(altered, ",\r\n  X INTEGER\r\n", "\r\n"), made);
  EXPECT_EQ(Replaced(StructureOf(name, "T2"), "T2", "T"), altered);
}

// Refused where the definition is written, as the INSERT that leaves the column out would be:
// CREATE TABLE took each and every such INSERT failed.
TEST_P(ColumnDefaults, OneTheColumnCannotHoldIsRefusedWithTheDefinition) {
  struct Refused {
    const char* Column;
    const char* Refusal;
  };
  const std::vector<Refused> refused = {
      {"C DATE DEFAULT 'abc'", "Cannot cast from 'STRING' to 'DATE'"},
      {"C TIME DEFAULT '25:00:00'", "Cannot cast from 'STRING' to 'TIME'"},
      {"C TIMESTAMP DEFAULT '2024-13-01 10:00:00'", "Cannot cast from 'STRING' to 'DATETIME'"},
      {"C VARCHAR(3) DEFAULT 'abcd'", "Buffer size exceeded"},
      {"C SHORTINT DEFAULT '300'", "300 is not a valid value for field 'C'. The allowed range is -128 to 127"},
      {"C DATE DEFAULT CURRENT_TIME", "Invalid date value"},
      {"C SMALLINT DEFAULT CURRENT_DATE", "is not a valid value for field 'C'. The allowed range is -32768 to 32767"},
  };
  ExecOn(name, "CREATE TABLE A (ID INTEGER)");
  ExecOn(name, "INSERT INTO A (ID) VALUES (1)");
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.Column);
    const std::string created = RefusalOn(name, std::string("CREATE TABLE R (ID INTEGER, ") + r.Column + ")");
    EXPECT_NE(created.find(r.Refusal), std::string::npos) << created;
    EXPECT_NE(RefusalOn(name, "SELECT * FROM R"), "done");
    const std::string added = RefusalOn(name, std::string("ALTER TABLE A ADD (") + r.Column + ")");
    EXPECT_NE(added.find(r.Refusal), std::string::npos) << added;
    EXPECT_EQ(QueryOn(name, "SELECT * FROM A"), "1\n");
  }
  // At the ends of what each column holds, the same forms are taken.
  ExecOn(name,
       "CREATE TABLE R (ID INTEGER, C1 DATE DEFAULT '9999-12-31', C2 TIME DEFAULT '23:59:59', C3 VARCHAR(3) DEFAULT "
       "'abc', C4 SHORTINT DEFAULT '-128', C5 DATE DEFAULT CURRENT_DATE)");
  ExecOn(name, "INSERT INTO R (ID) VALUES (1)");
  EXPECT_EQ(QueryOn(name, "SELECT ID, C1, C2, C3, C4 FROM R WHERE C5 IS NOT NULL"), "1\t9999-12-31\t23:59:59\tabc\t-128\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, ColumnDefaults, AllStores(), StoreParamName);

// ---- the tools, which have no expression engine ---------------------------------------------------

class ColumnDefaultsOnFiles : public ::testing::Test {
 protected:
  // A copy of the older build's file to change, as the shared data must stay as it is.
  std::string CopyOfOlderFile(const std::string& Name) {
    const std::string to = dir.File(Name);
    std::filesystem::copy_file(kOlderFile, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
  }
  // The lines of Text that hold What.
  static std::vector<std::string> LinesWith(const std::string& Text, const std::string& What) {
    std::istringstream in(Text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find(What) != std::string::npos) out.push_back(line);
    return out;
  }

  ScratchDir dir;
};

TEST_F(ColumnDefaultsOnFiles, OrvtoolCopiesCompactsRepairsAndScriptsEveryFormWhole) {
  const std::string file = dir.File("forms.orv");
  const std::string other = dir.File("script.orv");
  ASSERT_EQ(OrvTool({"create", file}).code, 0);
  ToolResult r = OrvSql({"--db", file, "-e", CreateAllCases("T"), "-e", "INSERT INTO T (ID) VALUES (1)"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string stored = TableDefaults(file, "T");
  // The text forms stay the text the statement gave.
  EXPECT_NE(stored.find("C0|<\"2024-01-01\">\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("C4|<\"2024-01-01 10:00:00\">\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("C8|<\"10:00:00\">\n"), std::string::npos) << stored;

  {
    WithoutExpressionEngine orvtool;
    r = OrvTool({"copy", file, "T", "T2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TableDefaults(file, "T2"), stored);
    r = OrvTool({"exportsql", file, "T", "--structure"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  const std::string script = r.out;
  std::ofstream(dir.File("t.sql"), std::ios::binary) << script;
  EXPECT_NE(script.find("  C0 DATE DEFAULT '2024-01-01',"), std::string::npos) << script;
  ASSERT_EQ(OrvTool({"create", other}).code, 0);
  r = OrvSql({"--db", other, dir.File("t.sql")});
  ASSERT_EQ(r.code, 0) << r.err << "\n" << script;
  // The script's table has the same definition: its script is the same text.
  EXPECT_EQ(OrvTool({"exportsql", other, "T", "--structure"}).out, script);

  {
    WithoutExpressionEngine orvtool;
    r = OrvTool({"compact", file});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TableDefaults(file, "T"), stored);
    r = OrvTool({"repair", file});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
    std::map<std::string, std::string> now = StoredDefaults(file, std::vector<std::string>{"T", "T2"});
    EXPECT_EQ(now["T"], stored);
    EXPECT_EQ(now["T2"], stored);
    r = OrvTool({"check", file});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("its default"), std::string::npos) << r.out;
  }
  for (const auto& [db, table] : std::vector<std::pair<std::string, std::string>>{
           {file, "T"}, {file, "T2"}, {other, "T"}}) {
    SCOPED_TRACE(db + " " + table);
    r = OrvSql({"--db", db, "-e", "INSERT INTO " + table + " (ID) VALUES (2)", "-e",
                "SELECT * FROM " + table + " ORDER BY ID"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, (db == other ? "" : RowOfDefaults(1)) + RowOfDefaults(2) + "\n");
  }
}

// What the older build stored, by the independent reader.
TEST_F(ColumnDefaultsOnFiles, TheOlderFileStoresDefaultsItsColumnsCannotHold) {
  if (!std::filesystem::exists(kOlderFile)) GTEST_SKIP() << kOlderFile << " is missing";
  std::map<std::string, std::string> stored = StoredDefaults(kOlderFile, std::vector<std::string>{"DD", "DT", "DS", "GD"});
  EXPECT_EQ(stored["DD"], "ID|NULL\nD|~day 0\nS|NULL\n");
  EXPECT_EQ(stored["DT"], "ID|NULL\nTM|~time 86400000\nS|NULL\n");
  EXPECT_EQ(stored["DS"], "ID|NULL\nM|~day 0\nS|NULL\n");
  EXPECT_EQ(stored["GD"], "ID|NULL\nD|<\"2024-01-01\">\nM|<\"2024-01-01 10:00:00\">\nTM|<\"10:00:00\">\nS|NULL\n");
}

TEST_F(ColumnDefaultsOnFiles, AStoredDefaultTheColumnCannotHoldIsNoDefaultAndEveryPathCarriesItsTable) {
  if (!std::filesystem::exists(kOlderFile)) GTEST_SKIP() << kOlderFile << " is missing";
  std::map<std::string, std::string> stored = StoredDefaults(kOlderFile, std::vector<std::string>{"DD", "DT", "DS", "GD"});
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const std::string file = CopyOfOlderFile(multi_user ? "multi.orv" : "single.orv");
    InProcess([&] {
      auto database = OpenDatabaseFile("OLD", file, multi_user);
      // Left out, the column gets NULL; given a value, it holds it.
      ExecOn("OLD", "INSERT INTO DD (ID, S) VALUES (3, 'c')");
      ExecOn("OLD", "INSERT INTO DD (ID, D, S) VALUES (4, '2024-01-01', 'd')");
      ExecOn("OLD", "INSERT INTO DT (ID, S) VALUES (3, 'c')");
      ExecOn("OLD", "INSERT INTO DT (ID, TM, S) VALUES (4, '10:11:12', 'd')");
      ExecOn("OLD", "INSERT INTO DS (ID, S) VALUES (3, 'c')");
      ExecOn("OLD", "INSERT INTO DS (ID, M, S) VALUES (4, '2024-01-01 10:00:00', 'd')");
      ExecOn("OLD", "INSERT INTO GD (ID, S) VALUES (3, 'c')");
      // Rows 1 hold day 0 (or a whole day), which reads as NULL.
      EXPECT_EQ(QueryOn("OLD", "SELECT * FROM DD ORDER BY ID"),
                "1\t\\N\ta\n2\t2024-05-06\tb\n3\t\\N\tc\n4\t2024-01-01\td\n");
      EXPECT_EQ(QueryOn("OLD", "SELECT * FROM DT ORDER BY ID"), "1\t\\N\ta\n2\t11:12:13\tb\n3\t\\N\tc\n4\t10:11:12\td\n");
      EXPECT_EQ(QueryOn("OLD", "SELECT * FROM DS ORDER BY ID"),
                "1\t\\N\ta\n2\t2024-05-06 07:08:09\tb\n3\t\\N\tc\n4\t2024-01-01 10:00:00\td\n");
      EXPECT_EQ(QueryOn("OLD", "SELECT * FROM GD ORDER BY ID"),
                "1\t2024-01-01\t2024-01-01 10:00:00\t10:00:00\ta\n2\t2023-02-03\t2023-02-03 04:05:06\t04:05:06\tb\n"
                "3\t2024-01-01\t2024-01-01 10:00:00\t10:00:00\tc\n");
      // The table component's Post the same.
      {
        TORVTable t;
        t.SetDatabaseName("OLD");
        t.SetTableName("DD");
        t.Open();
        t.Append();
        t.FieldByName("ID")->SetAsInteger(5);
        t.Post();
        t.Close();
      }
      EXPECT_EQ(QueryOn("OLD", "SELECT ID, D FROM DD WHERE ID = 5"), "5\t\\N\n");
      // ALTER TABLE of another column, and a copy, carry the table with every row.
      ExecOn("OLD", "ALTER TABLE DT ADD (X INTEGER)");
      EXPECT_EQ(QueryOn("OLD", "SELECT * FROM DT ORDER BY ID"),
                "1\t\\N\ta\t\\N\n2\t11:12:13\tb\t\\N\n3\t\\N\tc\t\\N\n4\t10:11:12\td\t\\N\n");
      ExecOn("OLD", "INSERT INTO DT (ID, S) VALUES (5, 'e')");
      EXPECT_EQ(QueryOn("OLD", "SELECT ID, TM FROM DT WHERE ID = 5"), "5\t\\N\n");
      {
        TORVTable t;
        t.SetDatabaseName("OLD");
        t.SetTableName("DS");
        t.CopyTable("DS2");
      }
      ExecOn("OLD", "INSERT INTO DS2 (ID, S) VALUES (5, 'e')");
      EXPECT_EQ(QueryOn("OLD", "SELECT ID, M FROM DS2 ORDER BY ID"),
                "1\t\\N\n2\t2024-05-06 07:08:09\n3\t\\N\n4\t2024-01-01 10:00:00\n5\t\\N\n");
      // A definition written anew is judged: the same default is refused there.
      EXPECT_NE(RefusalOn("OLD", "ALTER TABLE DT ADD (Y TIME DEFAULT 86400000)").find("Invalid time value"),
                std::string::npos);
      // The rows that hold values out of the calendar go, so that only the defaults are left (the
      // ALTER TABLE and the copy carried DT's and DS's as stored).
      ExecOn("OLD", "DELETE FROM DD WHERE ID = 1");
      ExecOn("OLD", "DELETE FROM DT WHERE ID = 1");
      ExecOn("OLD", "DELETE FROM DS WHERE ID = 1");
      ExecOn("OLD", "DELETE FROM DS2 WHERE ID = 1");
      database->Close();
    });
    std::map<std::string, std::string> now = StoredDefaults(file, std::vector<std::string>{"DT", "DS2"});
    EXPECT_EQ(now["DT"], Replaced(stored["DT"], "S|NULL\n", "S|NULL\nX|NULL\n"));
    EXPECT_EQ(now["DS2"], stored["DS"]);

    WithoutExpressionEngine orvtool;
    // The check names each such default, and it is no damage.
    ToolResult r = OrvTool({"check", file});
    EXPECT_EQ(r.code, 0) << r.out;
    // In the order of their tables' names (an ALTER puts its table last in the list).
    EXPECT_EQ(SortedLines(LinesWith(r.out, "its default")),
              "table DD field D: its default, a date of day 0, outside 0001-01-01 to 9999-12-31, is a value the "
              "column cannot hold; it is no default (a row that leaves the column out gets NULL there)\n"
              "table DS field M: its default, a date of day 0, outside 0001-01-01 to 9999-12-31, is a value the "
              "column cannot hold; it is no default (a row that leaves the column out gets NULL there)\n"
              "table DS2 field M: its default, a date of day 0, outside 0001-01-01 to 9999-12-31, is a value the "
              "column cannot hold; it is no default (a row that leaves the column out gets NULL there)\n"
              "table DT field TM: its default, a time of 86400000 ms, outside a day, is a value the column cannot "
              "hold; it is no default (a row that leaves the column out gets NULL there)\n")
        << r.out;
    r = OrvTool({"copy", file, "DD", "DD2"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = OrvTool({"exportsql", file, "DD", "--structure"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string script = r.out;
    EXPECT_NE(script.find("  D DATE /* no DEFAULT: the stored one, a date of day 0, outside 0001-01-01 to "
                          "9999-12-31, is a value the column cannot hold */,\r\n"),
              std::string::npos)
        << script;
    r = OrvTool({"compact", file});
    ASSERT_EQ(r.code, 0) << r.err;
    r = OrvTool({"repair", file});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
    EXPECT_EQ(Count(r.out, "is a value the column cannot hold; it is no default (a row that leaves the column out "
                           "gets NULL there) and was carried over as the table stores it."),
              5u)
        << r.out;
    EXPECT_NE(r.out.find("Table 'DT': field TM: its default, a time of 86400000 ms, outside a day, is a value"),
              std::string::npos)
        << r.out;
    // The copy, the compaction and the repair kept each as the older build stored it.
    now = StoredDefaults(file, std::vector<std::string>{"DD", "DS", "GD", "DD2"});
    for (const char* table : {"DD", "DS", "GD"}) EXPECT_EQ(now[table], stored[table]) << table;
    EXPECT_EQ(now["DD2"], stored["DD"]);
    r = OrvTool({"dump", file, "DD"});
    EXPECT_EQ(r.out, "2\t2024-05-06\tb\n3\t\\N\tc\n4\t2024-01-01\td\n5\t\\N\t\\N\n");

    // The script runs into a new file, whose table takes the same INSERTs.
    const std::string other = dir.File(multi_user ? "script-multi.orv" : "script-single.orv");
    std::ofstream(dir.File("dd.sql"), std::ios::binary) << script;
    ASSERT_EQ(OrvTool({"create", other}).code, 0);
    r = OrvSql({"--db", other, dir.File("dd.sql"), "-e", "INSERT INTO DD (ID, S) VALUES (1, 'a')", "-e",
                "INSERT INTO DD (ID, D, S) VALUES (2, '2024-01-01', 'b')", "-e", "SELECT * FROM DD ORDER BY ID"});
    ASSERT_EQ(r.code, 0) << r.err << "\n" << script;
    EXPECT_EQ(r.out, "1\t\\N\ta\n2\t2024-01-01\tb\n\n");
  }
}

// An integer DEFAULT beyond its column's range, which the engine refuses at CREATE TABLE, in a
// definition as a table stores it (read from a table: NoteStoredDefault): typed (a 32-bit
// 300 on a SHORTINT) and as a text constant ("300", which CREATE TABLE took before it judged text
// defaults). It is no default; the table takes its rows and is copied and altered whole.
TEST_P(ColumnDefaults, AStoredIntegerBeyondItsColumnIsNoDefault) {
  {
    TORVTable t;
    t.SetDatabaseName(name);
    t.SetTableName("H");
    t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    TORVAdvFieldDef* typed = t.AdvFieldDefs().Add("H1", aftShortint, 0, false);
    typed->DefaultValue->SetDataAsSignedInt32(300);
    TORVAdvFieldDef* text = t.AdvFieldDefs().Add("H2", aftShortint, 0, false);
    text->DefaultValue->SetDataAsAnsiString("\"300\"");
    typed->NoteStoredDefault();
    text->NoteStoredDefault();
    t.CreateTable();
  }
  ExecOn(name, "INSERT INTO H (ID) VALUES (1)");
  ExecOn(name, "INSERT INTO H (ID, H1, H2) VALUES (2, 5, -5)");
  EXPECT_EQ(QueryOn(name, "SELECT * FROM H ORDER BY ID"), "1\t\\N\t\\N\n2\t5\t-5\n");
  ExecOn(name, "ALTER TABLE H ADD (X INTEGER)");
  {
    TORVTable t;
    t.SetDatabaseName(name);
    t.SetTableName("H");
    t.CopyTable("H3");
  }
  ExecOn(name, "INSERT INTO H3 (ID) VALUES (3)");
  EXPECT_EQ(QueryOn(name, "SELECT * FROM H3 ORDER BY ID"), "1\t\\N\t\\N\t\\N\n2\t5\t-5\t\\N\n3\t\\N\t\\N\t\\N\n");
  const std::string script = StructureOf(name, "H3");
  EXPECT_NE(script.find("  H1 SHORTINT /* no DEFAULT: the stored one, 300 (300 is not a valid value for field 'H1'"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("  H2 SHORTINT /* no DEFAULT: the stored one, '300' (300 is not a valid value for field 'H2'"),
            std::string::npos)
      << script;
}

}  // namespace column_defaults_test
}  // namespace orv::testing
