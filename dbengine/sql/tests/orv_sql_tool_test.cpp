// orvsql: rows loaded from TSV files, filtered on MEMORY and in a database file that the first
// run creates; -e texts and script files over a database file that orvtool made, run in order,
// each result set printed as TSV rows and an empty line; an error stops the run with result 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/sql/tools/orv_sql_tool.h"

namespace orv {
namespace {

using Result = testing::ToolResult;

class OrvSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(tsv) << "1\tp1-a\t2023-03-12 08:00:00\t\\N\n"
                          "2\tp2-b\t2023-03-13 09:30:00\tJ2\n"
                          "3\tp1-c\t2023-03-20 00:00:00\tJ3\n"
                          "4\tP1-d\t2023-03-21 12:00:00\t\\N\n";
  }
  testing::ScratchDir dir;
  std::string tsv = dir.File("plates.tsv");
  const std::string spec = "ID:INTEGER,Plate:VARCHAR(20),DateTime:TIMESTAMP,JOBID:VARCHAR(10)";
};

TEST_F(OrvSqlTest, FiltersTablesOnMemory) {
  const Result r = testing::OrvSql({"--load", "P", spec, tsv, "--index", "P", "ByPlate", "Plate", "--filter", "P",
                           "Plate LIKE 'p1%' AND JOBID LIKE '%' AND DateTime < '2023-03-21'"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\tp1-a\t2023-03-12 08:00:00\t\\N\n"
            "3\tp1-c\t2023-03-20 00:00:00\tJ3\n");
}

TEST_F(OrvSqlTest, CreatesAMissingDatabaseFileAndFiltersItLater) {
  const std::string db = dir.File("new.orv");
  Result r = testing::OrvSql({"--db", db, "--load", "P", spec, tsv, "--filter", "P", "ID >= 4"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "4\tP1-d\t2023-03-21 12:00:00\t\\N\n");
  EXPECT_TRUE(std::filesystem::exists(db));
  r = testing::OrvSql({"--db", db, "--filter", "P", "JOBID IS NULL"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1\tp1-a\t2023-03-12 08:00:00\t\\N\n4\tP1-d\t2023-03-21 12:00:00\t\\N\n");
}

TEST_F(OrvSqlTest, ErrorsAreReportedWithResultOne) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {std::vector<std::string>{}, "nothing to do"},
      {{"--filter", "P"}, "--filter takes 2 arguments"},
      {{"--frobnicate"}, "unknown option"},
      {{"--load", "P", spec, dir.File("missing.tsv"), "--filter", "P", "ID = 1"}, "cannot open"},
      {{"--load", "P", spec, tsv, "--filter", "P", "Nobody = 1"}, "Nobody"},
      {{"--filter", "Q", "ID = 1"}, "Q"},
  };
  for (const auto& [args, message] : cases) {
    const Result r = testing::OrvSql(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST(OrvSql, RunsTextsAndScriptsInOrder) {
  testing::ScratchDir dir;
  const std::string db = dir.File("q.odb");
  std::istringstream none;
  std::ostringstream out, err;
  ASSERT_EQ(tools::RunOrvTool({"create", db}, none, out, err), 0) << err.str();
  std::istringstream rows("1\tone\t1.5\n2\ttwo\t\\N\n3\tthree\t-2\n");
  ASSERT_EQ(tools::RunOrvTool({"load", db, "T", "ID:INTEGER,NAME:VARCHAR(10),V:DOUBLE"}, rows, out, err), 0) << err.str();
  const std::string script = dir.File("s.sql");
  std::ofstream(script) << "SELECT ID FROM T WHERE ID = 1;\n(SELECT NAME FROM T WHERE V IS NULL)\n";

  std::ostringstream result, errors;
  EXPECT_EQ(tools::RunOrvSql({"--db", db, "-e", "SELECT ID, NAME, V FROM T ORDER BY ID DESC", script, "-e",
                       "select count(*) as n from T"},
                      result, errors),
            0)
      << errors.str();
  EXPECT_EQ(result.str(), "3\tthree\t-2\n2\ttwo\t\\N\n1\tone\t1.5\n\ntwo\n\n3\n\n")
      << "a script is one query: its last statement's rows are printed";

  std::ostringstream partial, failure;
  EXPECT_EQ(tools::RunOrvSql({"--db", db, "-e", "SELECT ID FROM T WHERE ID = 2", "-e", "SELECT NOPE FROM T"}, partial, failure), 1);
  EXPECT_EQ(partial.str(), "2\n\n");
  EXPECT_NE(failure.str().find("NOPE"), std::string::npos) << failure.str();
  std::ostringstream usage;
  EXPECT_EQ(tools::RunOrvSql({"--db", db, "-e"}, partial, usage), 1);
  EXPECT_NE(usage.str().find("usage: orvsql"), std::string::npos);
  std::ostringstream missing;
  EXPECT_EQ(tools::RunOrvSql({"--db", db, "-e", "UPDATE T SET NOPE = 1"}, partial, missing), 1);
  EXPECT_NE(missing.str().find("NOPE"), std::string::npos) << missing.str();
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

TEST(OrvSql, ChangesAndKeepGoing) {
  testing::ScratchDir dir;
  const std::string db = dir.File("c.odb");
  // The file is made by the first run; a rolled-back insert leaves nothing behind.
  Result r = testing::OrvSql({"--db", db, "--changes", "-e", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(8))", "-e",
                     "INSERT INTO T VALUES (1, 'a'), (2, 'b'), (3, 'c')", "-e", "UPDATE T SET NAME = 'x' WHERE ID > 1",
                     "-e", "START TRANSACTION", "-e", "DELETE FROM T", "-e", "ROLLBACK", "-e",
                     "SELECT ID, NAME FROM T ORDER BY ID"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "changes: 0\nchanges: 3\nchanges: 2\nchanges: 0\nchanges: 3\nchanges: 0\n1\ta\n2\tx\n3\tx\n\n");

  // Without --keep-going the first failure ends the run; with it the rest still runs.
  r = testing::OrvSql({"--db", db, "-e", "DELETE FROM T WHER ID = 1", "-e", "DELETE FROM T WHERE ID = 1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("20260"), std::string::npos) << r.err;
  r = testing::OrvSql({"--db", db, "--keep-going", "--changes", "-e", "DELETE FROM T WHER ID = 1", "-e",
              "INSERT INTO T (ID) VALUES (4, 5)", "-e", "DELETE FROM T WHERE ID = 1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "changes: 1\n");
  EXPECT_NE(r.err.find("20259"), std::string::npos) << r.err;
  EXPECT_EQ(testing::OrvSql({"--db", db, "-e", "SELECT COUNT(*) FROM T"}).out, "2\n\n");
}

// LASTAUTOINC answers in orvsql, which registers nothing of its own for it: on MEMORY and in a
// database file, in a select list and in VALUES.
TEST(OrvSql, LastAutoincAnswers) {
  testing::ScratchDir dir;
  const std::vector<std::string> statements = {
      "-e", "CREATE TABLE AU (ID AUTOINC, K INTEGER)", "-e", "INSERT INTO AU (K) VALUES (7), (8)",
      "-e", "INSERT INTO AU (K) VALUES (LASTAUTOINC(AU, ID))", "-e", "SELECT ID, K, LASTAUTOINC(AU, ID) FROM AU"};
  for (const std::vector<std::string>& where : {std::vector<std::string>{}, {"--db", dir.File("a.odb")}}) {
    std::vector<std::string> args = where;
    args.insert(args.end(), statements.begin(), statements.end());
    const Result r = testing::OrvSql(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1\t7\t3\n2\t8\t3\n3\t2\t3\n\n");
  }
}

// A script file is read whole, whether it is a file of known size (read in one piece) or a pipe
// (read as a stream); an empty script file is nothing to run.
TEST_F(OrvSqlTest, ScriptsFromAFileAndFromAPipeRunWhole) {
  std::string script = "CREATE TABLE P (ID INTEGER);\n";
  for (int i = 1; i <= 3000; ++i) script += "INSERT INTO P VALUES (" + std::to_string(i) + ");\n";
  const std::string file = dir.File("p.sql");
  std::ofstream(file) << script;
  const std::string fifo = dir.File("p.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << "SELECT COUNT(*), SUM(ID) FROM P"; });
  const Result r = testing::OrvSql({"--changes", file, fifo});
  writer.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "changes: 3000\n3000\t4501500\n\n");

  const std::string empty = dir.File("empty.sql");
  std::ofstream{empty};
  EXPECT_EQ(testing::OrvSql({empty}).code, 1);
}

// orvsql run by a user who may read a database file and its journal but write neither them nor
// their folder, on the shared finished-beside-journal pair (a file whose header says the last
// commit finished, beside a whole journal of its counter whose commit never began to change the
// file): it reads the tables, and leaves the file and the journal byte for byte. Before, it was
// refused every time, "a commit that another process left unfinished waits to be undone".
TEST_F(OrvSqlTest, AUserWhoCannotWriteTheFolderReadsAFinishedFileBesideAJournal) {
  const std::string shared = std::string(QUIRVEL_SHARED_TESTDATA) + "/finished-beside-journal/";
  if (!std::filesystem::exists(shared + "finished.orv.gz")) GTEST_SKIP() << "the shared files are missing";
  std::vector<uint8_t> file;
  gzFile in = gzopen((shared + "finished.orv.gz").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char chunk[1 << 16];
  for (int n; (n = gzread(in, chunk, sizeof chunk)) > 0;) file.insert(file.end(), chunk, chunk + n);
  gzclose(in);
  const std::vector<uint8_t> journal = testing::ReadAll(shared + "finished.orv-journal");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.File("pair"), db = folder + "/finished.orv";
  std::filesystem::create_directories(folder);
  testing::WriteAll(db, file);
  testing::WriteAll(db + "-journal", journal);
  ::chmod(db.c_str(), 0644);
  ::chmod((db + "-journal").c_str(), 0644);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::optional<std::string> out = testing::InChildWithin(120, [&] {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::access(folder.c_str(), W_OK) == 0 ||
        ::access(db.c_str(), W_OK) == 0)
      return std::string("not a user who cannot write\n");
    const Result r = testing::OrvSql({"--db", db, "-e", "SELECT COUNT(*) FROM U", "-e", "SELECT COUNT(*) FROM B"});
    return std::to_string(r.code) + "\n" + r.out + r.err;
  });
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(out.has_value()) << "orvsql did not finish";
  EXPECT_EQ(*out, "0\n2400\n\n40\n\n");
  EXPECT_TRUE(testing::ReadAll(db) == file) << "the file was changed";
  EXPECT_TRUE(testing::ReadAll(db + "-journal") == journal) << "the journal was changed";
}

}  // namespace
}  // namespace orv
