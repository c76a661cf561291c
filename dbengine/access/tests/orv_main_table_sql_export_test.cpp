// The SQL script of a table: its exact text for a small table, and INSERT statements that an
// independent SQL engine (sqlite3 through Python, with Python's base64 as MimeToBin) loads into
// the same rows (BLOB, BYTES and VARBYTES values included), also under a decimal-comma number
// format.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbengine/access/tests/table_test_support.h"
#include "platform/base/number_format.h"
#include "platform/data/blob_field.h"

namespace orv::testing {
namespace {

using namespace platform::data;

// Fixture for the SQL export tests; it adds two helpers to EngineTest, one that places files in
// the test output tree and one that captures what a shell command prints.
class SqlExportTest : public EngineTest {
 protected:
  // Builds the path QUIRVEL_TEST_OUTPUT/access/Name and creates the folder first, because both the
  // exported script and the Python checker are written there.
  static std::string OutputFile(const std::string& Name) {
    const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/access";
    std::filesystem::create_directories(folder);
    return folder + "/" + Name;
  }
  // Returns the command's standard output whole, read in 4096-byte chunks until fread gives 0.
  // Standard error is not captured, so a failing script shows up as missing or short output in the
  // comparison. If popen fails, the result is the text "popen failed", which then fails the
  // EXPECT_EQ.
  static std::string Run(const std::string& Command) {
    std::string out;
    FILE* p = ::popen(Command.c_str(), "r");
    if (!p) return "popen failed";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
  }
};

TEST_F(SqlExportTest, TheScriptOfASmallTable) {
  auto t = MakeTable("MEMORY", "T", {{"ID", ftAutoInc}, {"Name", ftString, 20, true}},
                     {{"PK", "ID", {ixPrimary, ixUnique}}});
  // The default script starts with DROP TABLE, ends every line with CRLF and ends the script with
  // an empty line. The column line before the key keeps its trailing blank.
  EXPECT_EQ(t->ExportToSQL(),
            "DROP TABLE T;\r\n"
            "CREATE TABLE T (\r\n"
            "  ID AUTOINC,\r\n"
            "  Name VARCHAR(20) NOT NULL, \r\n"
            "  PRIMARY KEY PK (ID)\r\n"
            ");\r\n"
            "\r\n");
  // These options stay set on the table for every later ExportToSQL call, so this export leaves
  // out DROP TABLE and writes data with column lists.
  t->ExportToSqlOptions().AddDropTable = false;
  t->ExportToSqlOptions().Data = true;
  t->ExportToSqlOptions().FieldNamesInInserts = true;
  t->Open();
  // The null ID lets the AutoInc column give the first value, 1. The apostrophe comes out doubled
  // in the INSERT.
  t->AppendRecord({Variant(), "it's"});
  t->Close();
  const std::string script = t->ExportToSQL();
  // The comparison starts at the first INSERT, which skips the CREATE TABLE part.
  EXPECT_EQ(script.substr(script.find("INSERT")), "INSERT INTO T (ID, Name) values (1, 'it''s');\r\n\r\n");

  // Quotes inside DEFAULT, MINVALUE and MAXVALUE texts are doubled like those of values.
  TORVTable bounds;
  bounds.SetDatabaseName("MEMORY");
  bounds.SetTableName("B");
  TORVAdvFieldDef* s = bounds.AdvFieldDefs().Add("S", aftString, 10, false);
  s->DefaultValue->SetDataAsAnsiString("it's");
  s->MinValue->SetDataAsAnsiString("a'");
  s->MaxValue->SetDataAsAnsiString("z'");
  bounds.CreateTable();
  EXPECT_EQ(bounds.ExportToSQL(),
            "DROP TABLE B;\r\nCREATE TABLE B (\r\n  S VARCHAR(10) DEFAULT 'it''s' MINVALUE 'a''' MAXVALUE "
            "'z'''\r\n);\r\n\r\n");

  // Names that are reserved words or hold a blank or a hyphen are quoted.
  auto order = MakeTable("MEMORY", "Order", {{"my col", ftInteger}, {"a-b", ftInteger}});
  order->ExportToSqlOptions().Structure = false;
  order->ExportToSqlOptions().Data = true;
  order->ExportToSqlOptions().FieldNamesInInserts = true;
  order->Open();
  order->AppendRecord({1, Variant()});
  order->Close();
  // A reserved word, a blank and a hyphen each cause the name to be wrapped in single quotes. The
  // null second value is written as NULL.
  EXPECT_EQ(order->ExportToSQL(), "INSERT INTO 'Order' ('my col', 'a-b') values (1, NULL);\r\n\r\n");
  // Exporting while the table is open must throw; only the std::exception base type is checked.
  EXPECT_THROW(
      {
        order->Open();
        order->ExportToSQL();
      },
      std::exception);
}

TEST_F(SqlExportTest, TheInsertsLoadIntoSqliteWithTheSameRows) {
  auto t = MakeTable("MEMORY", "DATA",
                     {{"ID", ftInteger}, {"S", ftString, 30}, {"D", ftFloat}, {"B", ftBlob}, {"BY", ftBytes, 4},
                      {"VB", ftVarBytes, 6}});
  t->Open();
  // The text holds both kinds of quote. 1234.5625 is exact in binary, so Python's repr prints it
  // back unchanged.
  t->AppendRecord({1, "O'Brien \"quoted\"", 1234.5625, Variant(), Variant(), Variant()});
  t->AppendRecord({2, Variant(), -0.001, Variant(), Variant(), Variant()});
  t->Append();
  t->FieldByName("ID")->SetAsInteger(3);
  t->FieldByName("S")->SetAsString("x");
  t->FieldByName("D")->SetAsFloat(1e20);
  std::vector<uint8_t> bytes;
  // i * 7 wraps at 256 (i = 37 gives 259, stored as 3). The sum at 131 adds the same wrapped bytes
  // that Python's sum(b) adds.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  t->FieldByName("B")->SetAsBytes(bytes);
  // The fixed-size value holds a zero byte and a 0xFF byte, and the expected hex 0100ff7f checks
  // that each one comes back.
  t->FieldByName("BY")->SetAsBytes({0x01, 0x00, 0xFF, 0x7F});
  // Two bytes go into a column of size 6. The expected hex ff00 shows the stored length is kept,
  // not padded.
  t->FieldByName("VB")->SetAsBytes({0xFF, 0x00});
  t->Post();
  t->Close();

  platform::FormatSettings& fs = platform::ProcessFormatSettings();
  const platform::FormatSettings saved = fs;
  // The separators are swapped for the whole process during the export only. The expected
  // 1234.5625 and -0.001 show the INSERTs still load as dot-decimal numbers.
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  t->ExportToSqlOptions().Structure = false;
  t->ExportToSqlOptions().Data = true;
  const std::string file = OutputFile("export_sql_inserts.sql");
  t->ExportToSQL(file);
  fs = saved;

  const std::string check = OutputFile("export_sql_check.py");
  // The checker defines MimeToBin as strict base64 decoding and reads the script as cp1252. For
  // the BLOB it prints the length and byte sum instead of all 300 bytes.
  std::ofstream(check) << "import base64, sqlite3, sys\n"
                          "c = sqlite3.connect(':memory:')\n"
                          "c.create_function('MimeToBin', 1, lambda s: base64.b64decode(s, validate=True))\n"
                          "c.execute('CREATE TABLE DATA (ID INTEGER, S TEXT, D REAL, B BLOB, BY BLOB, VB BLOB)')\n"
                          "c.executescript(open(sys.argv[1], encoding='cp1252').read())\n"
                          "for r in c.execute('SELECT ID, S, D, B, BY, VB FROM DATA ORDER BY ID'):\n"
                          "    b = r[3]\n"
                          "    print(r[0], repr(r[1]), repr(r[2]), None if b is None else (len(b), sum(b)),\n"
                          "          None if r[4] is None else r[4].hex(), None if r[5] is None else r[5].hex())\n";
  long sum = 0;
  for (uint8_t b : bytes) sum += b;
  // Python's repr escapes the apostrophe because the string holds both quote kinds, and it prints
  // 1e20 as 1e+20.
  EXPECT_EQ(Run("python3 " + check + " " + file),
            "1 'O\\'Brien \"quoted\"' 1234.5625 None None None\n"
            "2 None -0.001 None None None\n"
            "3 'x' 1e+20 (300, " +
                std::to_string(sum) + ") 0100ff7f ff00\n");
}

}  // namespace
}  // namespace orv::testing
