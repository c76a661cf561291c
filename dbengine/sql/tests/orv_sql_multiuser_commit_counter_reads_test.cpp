// How often a statement on a database file shared multi-user reads the commit counter of the
// file's header. A read or change of a table takes the counter with the commit marker beside it
// from the file when its session's table lock is taken (so that no connection reads a commit a
// dead writer left unfinished, and what it cached of the table is checked against the commits
// of others); under a lock the session holds already, nobody else can have committed to the
// table, and the records a statement reads or changes under its lock ask the file nothing
// more. So the counter reads of a statement do not grow with the rows it reads or changes:
// each statement here runs on tables of two sizes, ten times apart, and reads the counter as
// often on both. The reads are counted by the file layer, in this process, another process
// having the file open too. (A correlated subquery runs once per outer row, and each run takes
// its table's lock anew: its reads grow with the outer rows, as its runs do.)
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "platform/files/fault_file.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace multiuser_commit_counter_reads_test {

struct Statement {
  std::string name;
  // The statement's text for tables of Rows rows (its bounds scale with them).
  std::string (*sql)(int32_t Rows);
  bool select;
  bool in_transaction = false;
};

const Statement kStatements[] = {
    {"GROUP BY", [](int32_t) { return std::string("SELECT K, COUNT(*) FROM T GROUP BY K"); }, true},
    {"TOP of an ORDER BY", [](int32_t) { return std::string("SELECT TOP 10 I, K FROM T ORDER BY K DESC"); }, true},
    {"scan with a WHERE", [](int32_t) { return std::string("SELECT I FROM T WHERE S > 's5'"); }, true},
    {"range through an index", [](int32_t R) { return "SELECT I, S FROM T WHERE I > " + std::to_string(R / 2); },
     true},
    {"join", [](int32_t) { return std::string("SELECT COUNT(*), SUM(B.V) FROM T A JOIN U B ON A.I = B.I"); }, true},
    {"IN subquery", [](int32_t) { return std::string("SELECT COUNT(*) FROM T WHERE K IN (SELECT V FROM U)"); }, true},
    {"DISTINCT", [](int32_t) { return std::string("SELECT DISTINCT K FROM T"); }, true},
    {"UNION", [](int32_t) { return std::string("SELECT K FROM T UNION SELECT V FROM U"); }, true},
    {"UPDATE of a tenth",
     [](int32_t R) { return "UPDATE T SET K = K + 1 WHERE I < " + std::to_string(R / 10); }, false},
    {"UPDATE of a tenth in a transaction",
     [](int32_t R) { return "UPDATE T SET K = K - 1 WHERE I < " + std::to_string(R / 10); }, false, true},
    {"INSERT ... SELECT",
     [](int32_t R) { return "INSERT INTO U SELECT I + 1000000, K FROM T WHERE I <= " + std::to_string(R / 10); },
     false},
    {"DELETE of a tenth", [](int32_t R) { return "DELETE FROM T WHERE I > " + std::to_string(R - R / 10); }, false},
};

class MultiUserCommitCounterReads : public SqlPeerTest {
 protected:
  // The other process only holds the file open.
  int Serve(Peer& Self) override { return ServeStatements(Self, 2, {}); }

  // The counter reads of each statement of kStatements, in order, on T of Rows rows (I 1..Rows
  // indexed, K = I mod 97, S) and U of Rows / 10 rows.
  std::vector<int64_t> HeaderReads(int32_t Rows) {
    MakeFile([Rows](TORVDatabase&) {
      RunStatement("CREATE TABLE T (I INTEGER, K INTEGER, S VARCHAR(12))");
      RunStatement("CREATE INDEX T_I ON T (I)");
      RunStatement("CREATE TABLE U (I INTEGER, V INTEGER)");
      for (int32_t from = 1; from <= Rows; from += 1000) {
        std::string t = "INSERT INTO T VALUES ", u = "INSERT INTO U VALUES ";
        bool any_u = false;
        for (int32_t i = from; i < from + 1000 && i <= Rows; ++i) {
          t += (i > from ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 97) + ", 's" +
               std::to_string(i % 1000) + "')";
          if (i % 10 == 0) {
            u += (any_u ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 89) + ")";
            any_u = true;
          }
        }
        RunStatement(t);
        if (any_u) RunStatement(u);
      }
      return true;
    });
    other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    engine.Startup();
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->watch_path = path;
    plan->watch_offset = db_header::State;
    plan->watch_count = db_header::WriteChangesState + 1 - db_header::State;
    db = OpenDatabase(true, platform::FaultInjectingFactory(plan));
    EXPECT_EQ(Ask(kPeerOpen), 0);
    std::vector<int64_t> reads;
    for (const Statement& s : kStatements) {
      SCOPED_TRACE(s.name);
      const std::string sql = s.sql(Rows);
      const int64_t before = plan->watched_reads;
      if (s.select) {
        TORVQuery q;
        q.SetDatabaseName("Archive");
        q.SetSQL(sql);
        q.Open();
        int64_t rows = 0;
        for (; !q.Eof(); q.Next()) ++rows;
        q.Close();
        EXPECT_GT(rows, 0);
      } else {
        if (s.in_transaction) db->StartTransaction();
        EXPECT_GT(RunStatement(sql), 0);
        if (s.in_transaction) db->Commit(true);
      }
      reads.push_back(plan->watched_reads - before);
      // The counter is read when a table lock is taken: a count of none would count nothing.
      EXPECT_GT(reads.back(), 0);
    }
    db.reset();
    other->Send(0);
    other->Send(0);
    EXPECT_EQ(other->Wait(), 0);
    other.reset();
    engine.Shutdown();
    std::filesystem::remove(path);
    return reads;
  }
};

TEST_F(MultiUserCommitCounterReads, AStatementReadsTheCommitCounterAsOftenOnTenTimesTheRows) {
  const std::vector<int64_t> small = HeaderReads(300);
  const std::vector<int64_t> large = HeaderReads(3000);
  ASSERT_EQ(small.size(), large.size());
  for (size_t i = 0; i < small.size(); ++i) {
    SCOPED_TRACE(kStatements[i].name);
    EXPECT_EQ(large[i], small[i]) << "300 rows: " << small[i] << " counter reads; 3,000 rows: " << large[i];
    // A few reads a table and a commit, whatever the rows.
    EXPECT_LE(large[i], 40);
  }
}

}  // namespace multiuser_commit_counter_reads_test
}  // namespace orv::testing
