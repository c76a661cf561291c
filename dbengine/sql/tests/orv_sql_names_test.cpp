// Names in SQL statements: one without a Windows-1252 form (表, 字) is refused with error 10601
// in every statement that would store it or look it up, and never stands for the table or
// column really named "?"; names the code page holds (é, ü, ö) are stored as those characters
// and found again by every statement.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/sql/tools/orv_sql_tool.h"

namespace orv {
namespace {

using Result = testing::ToolResult;

Result RunNamesSql(const std::string& Db, const std::string& Statement) {
  return testing::OrvSql({"--db", Db, "-e", Statement});
}

const std::string kTable = "\xE8\xA1\xA8";  // 表
const std::string kWord = "\xE5\xAD\x97";   // 字

TEST(SqlNames, NamesWithoutAnEightBitFormAreRefused) {
  testing::ScratchDir dir;
  const std::string db = dir.File("names.orv");
  ASSERT_EQ(RunNamesSql(db, "CREATE TABLE \"?\" (\"?\" INTEGER, N INTEGER)").code, 0);
  ASSERT_EQ(RunNamesSql(db, "INSERT INTO \"?\" (\"?\", N) VALUES (1, 2)").code, 0);

  struct Case {
    std::string statement;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{
           {"CREATE TABLE \"" + kTable + "\" (A INTEGER)", kTable},
           {"CREATE TABLE " + kWord + " (A INTEGER)", kWord},
           {"CREATE TABLE T (" + kWord + " INTEGER)", kWord},
           {"CREATE TABLE T (A INTEGER, PRIMARY KEY " + kWord + " (A))", kWord},
           {"INSERT INTO \"" + kTable + "\" (A) VALUES (1)", kTable},
           {"INSERT INTO \"?\" (" + kWord + ") VALUES (1)", kWord},
           {"UPDATE \"?\" SET " + kWord + " = 5", kWord},
           {"SELECT " + kWord + " FROM \"?\"", kWord},
           {"SELECT N FROM \"?\" WHERE " + kWord + " = 1", kWord},
           {"CREATE INDEX " + kWord + " ON \"?\" (N)", kWord},
           {"CREATE INDEX IX ON \"?\" (" + kWord + ")", kWord},
           {"ALTER TABLE \"?\" ADD (" + kWord + " INTEGER)", kWord},
           {"ALTER TABLE \"?\" RENAME TO " + kTable, kTable},
       }) {
    SCOPED_TRACE(c.statement);
    const Result r = RunNamesSql(db, c.statement);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("name '" + c.name + "': it holds characters outside the Windows-1252 code page"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("10601"), std::string::npos) << r.err;
  }
  // Nothing was made, renamed or changed; the table named "?" keeps its row.
  const Result rows = RunNamesSql(db, "SELECT [?], N FROM \"?\"");
  EXPECT_EQ(rows.code, 0) << rows.err;
  EXPECT_EQ(rows.out, "1\t2\n\n");
  EXPECT_EQ(RunNamesSql(db, "SELECT A FROM T").code, 1);
}

TEST(SqlNames, NamesOfTheCodePageAreKeptAndFound) {
  testing::ScratchDir dir;
  const std::string db = dir.File("latin.orv");
  ASSERT_EQ(RunNamesSql(db, "CREATE TABLE Caf\xC3\xA9 (\xC3\xA9 INTEGER, `\xC3\xBC` VARCHAR(5), [\xC3\xB6] INTEGER)").code, 0);
  Result r = RunNamesSql(db, "INSERT INTO Caf\xC3\xA9 (\xC3\xA9, \xC3\xBC, \xC3\xB6) VALUES (5, 'x', 7)");
  EXPECT_EQ(r.code, 0) << r.err;
  r = RunNamesSql(db, "UPDATE Caf\xC3\xA9 SET \xC3\xBC = 'y' WHERE \xC3\xB6 = 7");
  EXPECT_EQ(r.code, 0) << r.err;
  r = RunNamesSql(db, "SELECT \xC3\xA9, \xC3\xBC, \xC3\xB6 FROM Caf\xC3\xA9");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "5\ty\t7\n\n");
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(tools::RunOrvTool({"exportsql", db, "Caf\xC3\xA9"}, in, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "DROP TABLE Caf\xC3\xA9;\r\nCREATE TABLE Caf\xC3\xA9 (\r\n  \xC3\xA9 INTEGER,\r\n  \xC3\xBC VARCHAR(5),\r\n"
            "  \xC3\xB6 INTEGER\r\n);\r\n\r\n");
}

}  // namespace
}  // namespace orv
