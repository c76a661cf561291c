// Names without an 8-bit form (表, 字) are refused with a clear error wherever they enter the
// engine, so that two of them can never become the same stored name "?" and one table silently
// replace another; names with an 8-bit form (Café, Größe) are kept exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_names.h"
#include "dbengine/access/tests/table_test_support.h"
#include "dbengine/access/tools/orv_tool.h"

namespace orv::testing {
namespace {

using namespace platform::data;

const std::string kTable = "\xE8\xA1\xA8";  // 表
const std::string kWord = "\xE5\xAD\x97";   // 字

// The native code of the EORVException that Body raises (0 when none, -1 for another
// exception), and its message in Message.
template <class F>
int32_t CodeAndMessageOf(F&& Body, std::string* Message = nullptr) {
  try {
    Body();
  } catch (const EORVException& e) {
    if (Message) *Message = e.what();
    return e.NativeError();
  } catch (const std::exception& e) {
    if (Message) *Message = e.what();
    return -1;
  }
  return 0;
}

TEST(EngineNames, EightBitFormOrAClearError) {
  EXPECT_EQ(EngineName("Caf\xC3\xA9 \xE2\x82\xAC", TORVNameKind::Table), "Caf\xE9 \x80");
  EXPECT_EQ(EngineNameList("a;Gr\xC3\xB6\xC3\x9F" "e,c", TORVNameKind::Field), "a;Gr\xF6\xDF" "e,c");
  struct Case {
    std::string name;
    TORVNameKind kind;
    std::string message;
  };
  for (const Case& c :
       {Case{kTable, TORVNameKind::Table, "Cannot use the table name '" + kTable + "'"},
        Case{"x" + kWord, TORVNameKind::Field, "Cannot use the field name 'x" + kWord + "'"},
        Case{kWord, TORVNameKind::Index, "Cannot use the index name '" + kWord + "'"},
        Case{"db\xC3", TORVNameKind::Database, "Cannot use the database name 'db\xC3'"}}) {
    std::string message;
    EXPECT_EQ(CodeAndMessageOf([&] { (void)EngineName(c.name, c.kind); }, &message), 10601);
    EXPECT_EQ(message.rfind(c.message + ": it holds characters outside the Windows-1252 code page", 0), 0u)
        << message;
  }
  // In a list the error names the one name that cannot be kept.
  std::string message;
  EXPECT_EQ(CodeAndMessageOf([&] { (void)EngineNameList("a;" + kWord + ";b", TORVNameKind::Field); }, &message), 10601);
  EXPECT_NE(message.find("field name '" + kWord + "'"), std::string::npos) << message;
}

// orvtool's load of 表 and then of 字 once made table "?" twice, the second replacing the first
// with exit code 0; now both are refused and a table really named "?" keeps its rows.
TEST(EngineNames, OrvToolRefusesNamesWithoutAnEightBitForm) {
  ScratchDir dir;
  const std::string db = dir.File("names.orv");
  const std::string rows = dir.File("rows.tsv");
  std::FILE* f = std::fopen(rows.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("1\tone\n2\ttwo\n", f);
  std::fclose(f);
  const auto tool = [&](const std::string& Args, std::string& Output) {
    const std::string command = std::string(ORVTOOL_PATH) + " " + Args + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    Output.clear();
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) Output.append(buffer, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  ASSERT_EQ(tool("create " + db, out), 0) << out;
  ASSERT_EQ(tool("load " + db + " '?' 'id:INTEGER,s:VARCHAR(10)' " + rows, out), 0) << out;
  for (const std::string& name : {kTable, kWord}) {
    EXPECT_EQ(tool("load " + db + " " + name + " 'id:INTEGER,s:VARCHAR(10)' " + rows, out), 1) << out;
    EXPECT_EQ(out, "Cannot use the table name '" + name +
                       "': it holds characters outside the Windows-1252 code page - Native error: 10601\n");
  }
  EXPECT_EQ(tool("load " + db + " T 'id:INTEGER," + kWord + ":VARCHAR(10)' " + rows, out), 1);
  EXPECT_NE(out.find("Cannot use the field name '" + kWord + "'"), std::string::npos) << out;
  EXPECT_EQ(tool("count " + db + " '?'", out), 0);
  EXPECT_EQ(out, "2\n");
  EXPECT_EQ(tool("count " + db + " T", out), 1) << "a refused load creates no table";

  // Names that the code page holds are stored as they are and shown as they were given.
  ASSERT_EQ(tool("load " + db + " Caf\xC3\xA9 'Gr\xC3\xB6\xC3\x9F" "e:INTEGER,s:VARCHAR(10)' " + rows, out), 0) << out;
  ASSERT_EQ(tool("exportsql " + db + " Caf\xC3\xA9", out), 0) << out;
  EXPECT_EQ(out, "DROP TABLE Caf\xC3\xA9;\r\nCREATE TABLE Caf\xC3\xA9 (\r\n  Gr\xC3\xB6\xC3\x9F" "e INTEGER,\r\n"
                 "  s VARCHAR(10)\r\n);\r\n\r\n");
}

class ComponentNames : public EngineTest {};

// The table component refuses such names in every operation that hands a name to the engine,
// and none of them touches the table of the same 8-bit fallback name.
TEST_F(ComponentNames, TheTableComponentRefusesThemEverywhere) {
  auto fallback = MakeTable("MEMORY", "?", {{"ID", ftInteger}, {"S", ftString, 10}});
  fallback->Open();
  fallback->AppendRecord({1, "kept"});
  fallback->Close();

  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"create", [&] { MakeTable("MEMORY", kTable, {{"ID", ftInteger}}); }},
      {"open", [&] { OpenTable("MEMORY", kWord); }},
      {"field", [&] { MakeTable("MEMORY", "T1", {{kWord, ftInteger}}); }},
      {"index name", [&] { MakeTable("MEMORY", "T2", {{"ID", ftInteger}}, {{kWord, "ID", {}}}); }},
      {"rename", [&] {
         TORVTable t;
         t.SetDatabaseName("MEMORY");
         t.SetTableName("?");
         t.RenameTable(kTable);
       }},
      {"add index", [&] {
         TORVTable t;
         t.SetDatabaseName("MEMORY");
         t.SetTableName("?");
         t.AddIndex(kWord, "ID", {});
       }},
      {"add index column", [&] {
         TORVTable t;
         t.SetDatabaseName("MEMORY");
         t.SetTableName("?");
         t.AddIndex("ByS", "ID;" + kWord, {});
       }},
      {"rename field", [&] {
         TORVTable t;
         t.SetDatabaseName("MEMORY");
         t.SetTableName("?");
         t.RenameField("S", kWord);
       }},
      {"locate", [&] {
         auto t = OpenTable("MEMORY", "?");
         t->Locate(kWord, Variant("kept"), {});
       }},
      {"delete", [&] {
         TORVTable t;
         t.SetDatabaseName("MEMORY");
         t.SetTableName(kWord);
         t.DeleteTable();
       }},
  };
  for (const auto& [what, body] : refused) {
    std::string message;
    EXPECT_EQ(CodeAndMessageOf(body, &message), 10601) << what << ": " << message;
  }

  TORVTable probe;
  probe.SetDatabaseName("MEMORY");
  probe.SetTableName(kTable);
  EXPECT_FALSE(probe.Exists());
  auto kept = OpenTable("MEMORY", "?");
  EXPECT_EQ(kept->RecordCount(), 1);
  EXPECT_EQ(kept->FieldByName("S")->AsString(), "kept");
  EXPECT_EQ(kept->IndexDefs().Count(), 0);
  kept->Close();

  // A database component whose name has no 8-bit form does not connect.
  CreateFile(dir.File("x.orv"));
  auto db = NewDatabase(kWord, dir.File("x.orv"));
  std::string message;
  EXPECT_EQ(CodeAndMessageOf([&] { db->Open(); }, &message), 10601) << message;
  EXPECT_FALSE(db->Connected());
}

}  // namespace
}  // namespace orv::testing
