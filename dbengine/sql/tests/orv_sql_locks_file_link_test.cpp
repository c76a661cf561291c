// Statements over the shared page-link-past-the-end.orv, whose table BRAVO has a locks file whose
// chain ends after 4 of the 13 pages its size needs (the link of its page 31 was set to no page).
// SELECT COUNT(*) FROM BRAVO and every other statement that reads BRAVO failed with 20159 "Seek
// position bigger then file size", which names neither the table nor the repair, while the file
// check called the file sound. Now every such statement is refused with 30521 naming BRAVO and
// the repair, as the check names it (inside 10303, the statement's error of opening a table), on
// the file opened single-user and multi-user and through orvsql; the statements over ALPHA and
// CHARLIE answer as before, and no statement changes the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/access/tests/index_pages.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace locks_file_link_test {

const std::string kSharedFile = std::string(QUIRVEL_SHARED_TESTDATA) + "/page-link-past-the-end.orv";
constexpr const char* kRefusal =
    "Table 'BRAVO' is damaged: its locks file ends at page 31 after 4 pages, where its size needs 13. The database "
    "file needs repair";

// The first column of each row the statement answers, or the engine's native error and text.
struct Answer {
  int32_t Code = 0;
  std::string Text;
  std::vector<std::string> Values;
};

Answer Ask(const std::string& Database, const std::string& Sql) {
  Answer a;
  try {
    TORVQuery q;
    q.SetDatabaseName(Database);
    q.SetSQL(Sql);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) a.Values.push_back(q.Fields()[0]->AsString());
    q.Close();
  } catch (const EORVException& e) {
    a.Code = e.NativeError();
    a.Text = e.what();
  } catch (const std::exception& e) {
    a.Code = -1;
    a.Text = e.what();
  }
  return a;
}

TEST(LocksFileLinkSql, EveryStatementThatReadsBravoIsRefusedNamingTheTableAndTheRepair) {
  if (!std::filesystem::exists(kSharedFile)) GTEST_SKIP() << "the shared file " << kSharedFile << " is missing";
  ScratchDir dir;
  const std::string db = dir.File("page-link-past-the-end.orv");
  const std::vector<uint8_t> shared = ReadAll(kSharedFile);
  WriteAll(db, shared);
  const char* const refused[] = {
      "SELECT COUNT(*) FROM BRAVO",
      "SELECT K, NAME FROM BRAVO ORDER BY K",
      "SELECT A.ID FROM ALPHA A JOIN BRAVO B ON B.K = A.ID",
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    InProcess([&] {
      std::unique_ptr<TORVDatabase> database = OpenDatabaseFile("links", db, multi_user);
      // The refusal comes with the table's open, inside the statement's error of opening it.
      for (const char* sql : refused) {
        const Answer a = Ask("links", sql);
        EXPECT_EQ(a.Code, 10303) << sql << ": " << a.Text;
        EXPECT_NE(a.Text.find(std::string("Error on opening table \"BRAVO\" (InMemory = 0) in SQL query: ") + kRefusal +
                              " - Native error: 30521"),
                  std::string::npos)
            << sql << ": " << a.Text;
      }
      EXPECT_EQ(Ask("links", "SELECT COUNT(*) FROM ALPHA").Values, std::vector<std::string>{"312"});
      EXPECT_EQ(Ask("links", "SELECT COUNT(*) FROM CHARLIE").Values, std::vector<std::string>{"20"});
      database->Close();
    });
  }
  for (const char* sql : refused) {
    const ToolResult r = OrvSql({"--db", db, "-e", sql});
    EXPECT_EQ(r.code, 1) << sql;
    EXPECT_NE(r.err.find(std::string(kRefusal) + " - Native error: 30521"), std::string::npos) << sql << ": " << r.err;
  }
  EXPECT_TRUE(ReadAll(db) == shared) << "a refused statement changed the file";
}

// T of 12 rows of 1,000 characters, four a record page, beside U of 3 rows: T's record page index
// is one leaf of three entries. The page its last entry names was sent past the file's end, which
// keeps the index's order: every statement that read T through it failed with 20299 "Error reading
// database file page", which names neither the table nor the repair (and the repair left that
// page's rows out, answering 2). Now each is refused with 30521 naming T and the repair, as the
// check names it, on the file opened single-user and multi-user and through orvsql; a statement
// over U answers as before, and no statement changes the file.
TEST(RecordPageIndexEntrySql, EveryStatementThatReadsThroughAnEntryLeadingOutsideTheFileIsRefused) {
  ScratchDir dir;
  const std::string db = dir.File("entry.orv");
  std::string rows;
  for (int id = 1; id <= 12; ++id) rows += std::string(id > 1 ? ", " : "") + "(" + std::to_string(id) + ", 'row')";
  const std::vector<std::string> made = {"CREATE TABLE T (ID INTEGER, S CHAR(1000))", "INSERT INTO T VALUES " + rows,
                                         "CREATE TABLE U (ID INTEGER)", "INSERT INTO U VALUES (1), (5), (12)"};
  for (const std::string& sql : made)
    ASSERT_EQ(OrvSql({"--db", db, "-e", sql}).code, 0) << sql;
  std::vector<uint8_t> bytes = ReadAll(db);
  constexpr size_t kPageSize = 4096;
  const std::vector<TreePages> trees = TreesOfTable(db, "T", bytes, kPageSize);
  ASSERT_FALSE(trees.empty());
  ASSERT_EQ(trees.back().Name, "record page index");
  ASSERT_EQ(trees.back().Leaves.size(), 1u);
  const size_t leaf = PageAt(trees.back().Leaves[0], kPageSize) + 40;
  ASSERT_EQ(LoadLE16(&bytes[leaf + btree_header::KeyPrefixSize]), 4u);
  ASSERT_EQ(LoadLE16(&bytes[leaf + btree_header::PagePrefixSize]), 0u);
  ASSERT_EQ(LoadLE16(&bytes[leaf + btree_header::EntryCount]), 3u);
  // The last entry: a page number of 4 bytes and a count of 2.
  const size_t last = leaf + btree_header::Size + 2 * 6;
  const auto outside = static_cast<int32_t>((bytes.size() - 380) / kPageSize + 40);
  StoreLE32(&bytes[last], static_cast<uint32_t>(outside));
  WriteAll(db, bytes);
  const std::string refusal = "Table 'T' is damaged: page " + std::to_string(outside) +
                              " of its record page index lies outside the file. The database file needs repair";
  const ToolResult check = OrvTool({"check", db});
  EXPECT_EQ(check.code, 2);
  EXPECT_NE(check.out.find("table T: " + refusal + " - Native error: 30521\n"), std::string::npos) << check.out;

  const char* const refused[] = {
      "SELECT ID FROM T",
      "SELECT COUNT(*) FROM T WHERE S <> ''",
      "SELECT U.ID FROM U JOIN T ON T.ID = U.ID",
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    InProcess([&] {
      std::unique_ptr<TORVDatabase> database = OpenDatabaseFile("entry", db, multi_user);
      for (const char* sql : refused) {
        const Answer a = Ask("entry", sql);
        EXPECT_EQ(a.Code, 30521) << sql << ": " << a.Text;
        EXPECT_NE(a.Text.find(refusal), std::string::npos) << sql << ": " << a.Text;
      }
      EXPECT_EQ(Ask("entry", "SELECT COUNT(*) FROM U").Values, std::vector<std::string>{"3"});
      database->Close();
    });
  }
  for (const char* sql : refused) {
    const ToolResult r = OrvSql({"--db", db, "-e", sql});
    EXPECT_EQ(r.code, 1) << sql;
    EXPECT_NE(r.err.find(refusal + " - Native error: 30521"), std::string::npos) << sql << ": " << r.err;
  }
  EXPECT_TRUE(ReadAll(db) == bytes) << "a refused statement changed the file";

  // The repair makes T's record page index anew from T's record pages and carries every row over
  // (before, it read through the entry as it stood and left that page's rows in the kept file).
  const ToolResult repair = OrvTool({"repair", db});
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  std::vector<std::string> ids;
  for (int id = 1; id <= 12; ++id) ids.push_back(std::to_string(id));
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "repaired, multi-user" : "repaired, single-user");
    InProcess([&] {
      std::unique_ptr<TORVDatabase> database = OpenDatabaseFile("entry", db, multi_user);
      const Answer t = Ask("entry", "SELECT ID FROM T WHERE S = 'row' ORDER BY ID");
      EXPECT_EQ(t.Code, 0) << t.Text;
      EXPECT_EQ(t.Values, ids);
      EXPECT_EQ(Ask("entry", "SELECT COUNT(*) FROM U").Values, std::vector<std::string>{"3"});
      database->Close();
    });
  }
}

}  // namespace locks_file_link_test
}  // namespace orv::testing
