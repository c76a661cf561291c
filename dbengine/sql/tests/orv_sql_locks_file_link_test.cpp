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

}  // namespace locks_file_link_test
}  // namespace orv::testing
