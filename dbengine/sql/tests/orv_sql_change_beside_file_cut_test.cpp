// An UPDATE or DELETE of a multi-user file finds its rows, waits for another process's
// transaction that holds the table, and then reaches each row found again by its record id. When
// that transaction emptied the table and filled it anew in pages lower in the file, its commit
// freed the pages at the end of the file that held the rows found and shortened the file: a found
// row's page is no longer in the file. A record's page is only a place to look; a page past the
// end holds no row of the table, like a page now free or another table's, and the row found
// there is gone. The statement answers as SQLite does when the other transaction commits before
// it, and the file check passes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/sql/tests/sql_peer_support.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace change_beside_file_cut_test {

constexpr int32_t kFilledRows = 3000;

// What the other process runs, by number. It makes A behind a table F that it drops then, so
// that A's rows stand at the end of the file with free pages before them (as after an ALTER
// TABLE of A, which moves its rows to the end); its transaction then empties A and refills it
// with half of T's rows, which go into those free pages.
const char* const kOtherStatements[] = {
    "CREATE TABLE F (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))",
    "INSERT INTO F SELECT * FROM T",
    "CREATE TABLE A (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))",
    "INSERT INTO A SELECT * FROM T",
    "DROP TABLE F",
    "START TRANSACTION",
    "TRUNCATE TABLE A",
    "INSERT INTO A SELECT k, g, w, s FROM T WHERE k <= 1500",
    "COMMIT",
};
const char* const kOtherInSqlite[] = {
    "CREATE TABLE F (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))",
    "INSERT INTO F SELECT * FROM T",
    "CREATE TABLE A (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))",
    "INSERT INTO A SELECT * FROM T",
    "DROP TABLE F",
    "BEGIN",
    "DELETE FROM A",
    "INSERT INTO A SELECT k, g, w, s FROM T WHERE k <= 1500",
    "COMMIT",
};
enum : int32_t { kMakeF, kFillF, kMakeA, kFillA, kDropF, kStart, kTruncate, kRefill, kCommit };
// The operations of the other process: a statement of the list, and the lowest page of the rows
// of A with k from the argument up (read there, so that this process has none of A's pages in its
// cache, as a connection that only found its rows has not).
constexpr int32_t kRun = 2;
constexpr int32_t kLowestPage = 3;

class ChangeBesideFileCut : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override {
    return ServeOperations(Self, [&](int32_t Op, int32_t Arg) {
      int32_t answer = -2;
      try {
        if (Op == kRun && Arg >= 0 && Arg < static_cast<int32_t>(std::size(kOtherStatements)))
          answer = RunStatement(kOtherStatements[Arg]);
        else if (Op == kLowestPage)
          answer = LowestPageFrom(Arg);
        else
          return false;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "peer: %s\n", e.what());
      }
      Self.Send(answer);
      return true;
    });
  }
  // The lowest page of the rows of A with k >= From, by their bookmarks.
  static int32_t LowestPageFrom(int32_t From) {
    TORVQuery q;
    q.SetDatabaseName("Archive");
    q.SetSQL("SELECT k FROM A");
    q.SetRequestLive(true);
    q.Open();
    int32_t lowest = INT32_MAX;
    for (q.First(); !q.Eof(); q.Next())
      if (q.Fields()[0]->AsInteger() >= From)
        lowest = std::min(lowest, TORVPageItemID::ReadFrom(q.GetBookmark().data()).PageNo);
    return lowest;
  }
  void OtherAndSqlite(int32_t Statement) {
    EXPECT_GE(Ask(kRun, Statement), 0) << kOtherStatements[Statement];
    SqliteExec(kOtherInSqlite[Statement]);
  }
  // Where page PageNo begins in the file.
  int64_t PageOffset(int32_t PageNo) const {
    const auto* local = dynamic_cast<const TORVLocalSession*>(db->Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    return data ? data->GetDiskPageManager()->GetPageOffset(PageNo) : -1;
  }
  // Runs Sql here; at its first pause (it waits for the other transaction) the other
  // transaction commits. Waited: whether it paused.
  std::string RunWhileOtherCommits(const std::string& Sql, bool& Waited) {
    return RunPausedBy(Sql, [&] { OtherAndSqlite(kCommit); }, Waited);
  }
};

// T and A (k, g, w, s) hold k = 1 .. 3000, A at the end of the file. The other transaction
// empties A and refills it with k <= 1500; the statement finds the rows k = 2960 .. 3000 and
// waits; at its first pause the other transaction commits, which cuts the pages of the rows found
// off the file. The statement changes no row (those rows are gone, the refilled ones came after
// it found its rows), on its own and inside a transaction. What each case met and answered goes
// to test-output/sql/change_beside_file_cut.tsv, the file as the last case left it beside it.
TEST_F(ChangeBesideFileCut, AFoundRowWhosePageWasCutOffTheFileIsGone) {
  std::filesystem::create_directories(QUIRVEL_TEST_OUTPUT);
  const std::string output = std::string(QUIRVEL_TEST_OUTPUT) + "/change_beside_file_cut";
  std::ofstream report(output + ".tsv");
  report << "statement\tin a transaction\tfirst page found\tits offset\tfile length after the commit\tanswer\tSQLite\n";
  OpenSqlite();
  MakeFile([](TORVDatabase&) { return true; });
  StartBesideOther(false);
  std::string fill = "INSERT INTO T VALUES ";
  for (int32_t k = 1; k <= kFilledRows; ++k)
    fill += (k > 1 ? ", (" : "(") + std::to_string(k) + ", " + std::to_string(k % 7) + ", " + std::to_string(k * 3) +
            ", 'row " + std::to_string(k) + " of the table')";
  for (const char* sql : {"UPDATE A SET w = w + 1 WHERE k BETWEEN 2960 AND 3000",
                          "DELETE FROM A WHERE k BETWEEN 2960 AND 3000"}) {
    for (const bool in_transaction : {false, true}) {
      SCOPED_TRACE(std::string(sql) + (in_transaction ? " in a transaction" : " on its own"));
      BothRun("DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS A");
      BothRun("DROP TABLE IF EXISTS T", "DROP TABLE IF EXISTS T");
      BothRun("CREATE TABLE T (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))",
              "CREATE TABLE T (k INTEGER, g INTEGER, w INTEGER, s VARCHAR(40))");
      // In one commit.
      BothRun("START TRANSACTION", "BEGIN");
      BothRun(fill, fill);
      BothRun("COMMIT", "COMMIT");
      for (const int32_t s : {kMakeF, kFillF, kMakeA, kFillA, kDropF}) OtherAndSqlite(s);
      const int32_t found_page = Ask(kLowestPage, 2960);
      for (const int32_t s : {kStart, kTruncate, kRefill}) OtherAndSqlite(s);
      if (in_transaction) EXPECT_EQ(OurRun("START TRANSACTION"), "0 rows");
      bool waited = false;
      const std::string changed = RunWhileOtherCommits(sql, waited);
      EXPECT_TRUE(waited) << "the statement waited for the other transaction";
      if (!waited) OtherAndSqlite(kCommit);
      // The commit cut the found rows' pages off the file.
      const int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
      EXPECT_LT(length, PageOffset(found_page)) << "the rows found begin on page " << found_page;
      if (in_transaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
      const std::string expected = SqliteRun(sql);
      EXPECT_EQ(changed, expected);
      report << sql << '\t' << (in_transaction ? "yes" : "no") << '\t' << found_page << '\t' << PageOffset(found_page)
             << '\t' << length << '\t' << changed << '\t' << expected << '\n';
      const std::string rows = "SELECT k, g, w, s FROM A";
      EXPECT_EQ(FirstDifference(OurRun(rows), SqliteRun(rows)), "");
      FileCheckPasses();
    }
  }
  std::filesystem::copy_file(path, output + ".orv", std::filesystem::copy_options::overwrite_existing);
}

}  // namespace change_beside_file_cut_test
}  // namespace orv::testing
