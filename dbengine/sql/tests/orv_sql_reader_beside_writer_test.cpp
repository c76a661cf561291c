// A process that opens a database file single-user while another process holds it single-user
// is connected read-only. Checked with two real processes on one file and its real byte-range
// locks: whatever the writer commits (a row, a deleted row, a transaction of many rows, a new
// table with rows, a dropped table, a table truncated and filled up again) is what the reader's
// next SELECT sees, counted, listed and looked up through an index, whether the reader opened the
// file before the writer's first change or after it; a SELECT that runs while the writer keeps
// committing sees each commit whole or not at all. A writer that dies is no writer: the next
// single-user opener writes, and a commit the dead writer left unfinished is never counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/clock.h"
#include "platform/files/fault_file.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace reader_beside_writer_test {

enum WriterOp : int32_t {
  kQuit = 0,
  kOpen,      // opens the database single-user: 1 when it may write
  kInsert,    // "INSERT INTO T VALUES (Arg, Arg * 10)": the rows it changed
  kDelete,    // "DELETE FROM T WHERE ID = Arg": the rows it changed
  kMany,      // one transaction of 300 rows, IDs Arg to Arg + 299: the rows it changed
  kCreateU,   // "CREATE TABLE U", an index on its ID and rows 1 to Arg: the rows
  kDropU,     // "DROP TABLE U": 0
  kBump,      // Arg statements "UPDATE T SET V = V + 1", each its own commit, a pause longer
              // than a reader's wait between two tries of the lock after the one before: how
              // many went through
  kTruncate,  // "TRUNCATE TABLE T", then rows Arg + 1 to Arg + 5 (V = 10 x ID): the rows
};

// The rows of a query, one text per row ("a|b").
std::vector<std::string> Rows(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  q.Open();
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    std::string row;
    for (int32_t i = 0; i < q.Fields().Count(); ++i) row += (i ? "|" : "") + q.Fields()[i]->AsString();
    rows.push_back(row);
  }
  q.Close();
  return rows;
}

// The message of the engine exception Body raises; "" when it raises none.
template <class F>
std::string EngineErrorOf(F&& Body) {
  try {
    Body();
  } catch (const EORVException& e) {
    return e.what();
  }
  return {};
}

// A statement on a table that is not in the file: the query's error on opening it, carrying
// the table list's unknown-table error.
void ExpectUnknownTable(const std::string& Sql) {
  const std::string error = EngineErrorOf([&] { Rows(Sql); });
  EXPECT_NE(error.find("Native error: 10303"), std::string::npos) << Sql << ": " << error;
  EXPECT_NE(error.find("Table 'U' not exists. - Native error: 30396"), std::string::npos) << Sql << ": " << error;
}

// "INSERT INTO T VALUES (Id, 10 x Id)": the rows it changed.
int32_t InsertT(int32_t Id) {
  return RunStatement("INSERT INTO T VALUES (" + std::to_string(Id) + ", " + std::to_string(Id * 10) + ")");
}

std::string Value(const std::string& Sql) {
  const std::vector<std::string> rows = Rows(Sql);
  return rows.empty() ? std::string("<none>") : rows.front();
}

class ReaderBesideWriter : public SqlPeerTest {
 protected:
  // Table T (ID INTEGER, V INTEGER) indexed on ID, with rows 1 to Count (V = 10 x ID); the
  // writer process, holding the file single-user.
  void StartWriter(int32_t Count) {
    MakeFile([Count](TORVDatabase&) {
      RunStatement("CREATE TABLE T (ID INTEGER, V INTEGER)");
      RunStatement("CREATE INDEX T_ID ON T (ID)");
      std::string sql = "INSERT INTO T VALUES ";
      for (int32_t i = 1; i <= Count; ++i)
        sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i * 10) + ")";
      return RunStatement(sql) == Count;
    });
    other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    ASSERT_EQ(Ask(kOpen), 1) << "the writer holds the file";
    for (int32_t i = 1; i <= Count; ++i) expected.insert(i);
  }

  // The reader: this process's engine and its single-user, read-only database component.
  void StartReader() {
    engine.Startup();
    db = OpenDatabase(false);
    ASSERT_TRUE(db->ReadOnly()) << "the file is held by the writer";
  }

  int Serve(Peer& Self) override {
    if (Self.Receive() != kOpen || Self.Receive() < 0) return 0;
    platform::ScopedClock real(platform::SystemClock());
    engine.Startup();
    {
      auto d = OpenDatabase(false);
      Self.Send(d->ReadOnly() ? 0 : 1);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op <= kQuit || arg < 0) break;
        int32_t answer = -1;
        switch (op) {
          case kInsert: answer = InsertT(arg); break;
          case kDelete: answer = RunStatement("DELETE FROM T WHERE ID = " + std::to_string(arg)); break;
          case kMany: {
            RunStatement("START TRANSACTION");
            answer = 0;
            for (int32_t id = arg; id < arg + 300; ++id) answer += InsertT(id);
            RunStatement("COMMIT");
            break;
          }
          case kCreateU: {
            RunStatement("CREATE TABLE U (ID INTEGER, NAME VARCHAR(20))");
            RunStatement("CREATE INDEX U_ID ON U (ID)");
            answer = 0;
            for (int32_t id = 1; id <= arg; ++id)
              answer += RunStatement("INSERT INTO U VALUES (" + std::to_string(id) + ", 'u" + std::to_string(id) +
                                     "')");
            break;
          }
          case kDropU:
            RunStatement("DROP TABLE U");
            answer = 0;
            break;
          case kBump:
            answer = 0;
            // Paced, so that the reader's statements fall between the commits however fast
            // an optimised build makes each one and however late a busy machine lets the
            // reader try again.
            for (int32_t i = 0; i < arg; ++i) {
              if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(DBHeaderLockDelay + 5));
              answer += RunStatement("UPDATE T SET V = V + 1") > 0 ? 1 : 0;
            }
            break;
          case kTruncate:
            RunStatement("TRUNCATE TABLE T");
            answer = 0;
            for (int32_t id = arg + 1; id <= arg + 5; ++id) answer += InsertT(id);
            break;
          default: break;
        }
        Self.Send(answer);
      }
    }
    engine.Shutdown();
    return 0;
  }

  // What the reader must see of T: the rows of the IDs expected, V = 10 x ID.
  void CheckT(const std::string& When) {
    SCOPED_TRACE(When);
    std::vector<std::string> all;
    for (int32_t id : expected) all.push_back(std::to_string(id) + "|" + std::to_string(id * 10));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), std::to_string(expected.size()));
    EXPECT_EQ(Rows("SELECT ID, V FROM T ORDER BY ID"), all);
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(Rows("SELECT ID, V FROM T ORDER BY V DESC"), all) << "ordered by a column of no index";
    // Through the index on ID: a range and single keys, present and absent.
    std::vector<std::string> range;
    for (int32_t id : expected)
      if (id >= 2 && id <= 400) range.push_back(std::to_string(id));
    EXPECT_EQ(Rows("SELECT ID FROM T WHERE ID >= 2 AND ID <= 400 ORDER BY ID"), range);
    for (int32_t id : {1, 2, 5, 6, 250, 399, 1000}) {
      const bool there = expected.count(id) > 0;
      EXPECT_EQ(Rows("SELECT V FROM T WHERE ID = " + std::to_string(id)),
                there ? std::vector<std::string>{std::to_string(id * 10)} : std::vector<std::string>{})
          << "ID " << id;
    }
  }

  // Every change the writer makes, each followed by what the reader sees.
  void WriterChangesAndReaderSees() {
    ASSERT_EQ(Ask(kInsert, 6), 1);
    expected.insert(6);
    CheckT("after an INSERT");
    ASSERT_EQ(Ask(kDelete, 2), 1);
    expected.erase(2);
    CheckT("after a DELETE");
    ASSERT_EQ(Ask(kMany, 100), 300);
    for (int32_t id = 100; id < 400; ++id) expected.insert(id);
    CheckT("after a transaction of 300 rows");

    ASSERT_EQ(Ask(kCreateU, 7), 7);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM U"), "7");
    EXPECT_EQ(Rows("SELECT ID, NAME FROM U WHERE ID >= 3 AND ID <= 4 ORDER BY ID"),
              (std::vector<std::string>{"3|u3", "4|u4"}));
    EXPECT_EQ(Rows("SELECT NAME FROM U WHERE ID = 7"), std::vector<std::string>{"u7"});
    CheckT("beside a new table");

    ASSERT_EQ(Ask(kDropU), 0);
    ExpectUnknownTable("SELECT COUNT(*) FROM U");
    ExpectUnknownTable("SELECT NAME FROM U WHERE ID = 7");
    CheckT("after a DROP TABLE");

    // The changes go on after the reader looked: it still follows them.
    ASSERT_EQ(Ask(kInsert, 1000), 1);
    expected.insert(1000);
    ASSERT_EQ(Ask(kDelete, 1), 1);
    expected.erase(1);
    CheckT("after more changes");
  }

  platform::ScopedClock real{platform::SystemClock()};
  std::set<int32_t> expected;
};

TEST_F(ReaderBesideWriter, ReaderOpenedBeforeTheFirstChangeSeesEveryCommit) {
  StartWriter(5);
  StartReader();
  CheckT("before any change");
  WriterChangesAndReaderSees();
}

TEST_F(ReaderBesideWriter, ReaderOpenedAfterTheFirstChangeSeesEveryCommit) {
  StartWriter(5);
  ASSERT_EQ(Ask(kInsert, 5000), 1);
  ASSERT_EQ(Ask(kDelete, 5000), 1);
  StartReader();
  CheckT("opened after the writer's first changes");
  WriterChangesAndReaderSees();
}

// The writer commits update after update of every row (each its own commit of every page of
// T) while the reader runs statement after statement: each statement sees the rows of one
// commit, never rows of two. The reader goes on until the writer has answered, however many
// statements that takes on a busy machine; only a writer that hangs meets the deadline.
TEST_F(ReaderBesideWriter, EachStatementSeesOneCommitWhileTheWriterGoesOn) {
  constexpr int32_t kRows = 150, kBumps = 12;
  StartWriter(kRows);
  StartReader();
  other->Send(kBump);
  other->Send(kBumps);
  std::set<std::string> seen;
  int32_t bumped = -1;
  const quirvel::testing::Deadline deadline(quirvel::testing::kHangLimit);
  for (int32_t i = 0; bumped < 0 && !deadline.Passed(); ++i) {
    if (i % 2 == 0) {
      const std::string stats = Value("SELECT MIN(V - ID * 10), MAX(V - ID * 10), COUNT(*) FROM T");
      const std::string bump = stats.substr(0, stats.find('|'));
      EXPECT_EQ(stats, bump + "|" + bump + "|" + std::to_string(kRows));
      seen.insert(bump);
    } else {
      const std::vector<std::string> bumps = Rows("SELECT V - ID * 10 FROM T");
      ASSERT_EQ(bumps.size(), static_cast<size_t>(kRows));
      EXPECT_EQ(std::count(bumps.begin(), bumps.end(), bumps.front()), kRows) << "rows of two commits";
      seen.insert(bumps.front());
    }
    // A pause between statements, as a person's or a program's; the writer's commits poll for
    // the gaps.
    if (other->Ready(3)) bumped = other->Receive();
  }
  if (bumped < 0) {
    // How far the writer got: the highest bump a statement saw.
    int32_t highest = 0;
    for (const std::string& bump : seen) highest = std::max(highest, std::atoi(bump.c_str()));
    ADD_FAILURE() << "the writer did not end its " << kBumps << " updates in " << quirvel::testing::kHangLimit.count()
                  << " s; the statements saw " << highest << " of them";
    other->Kill();
    other->Wait();
    other.reset();
    return;
  }
  EXPECT_EQ(bumped, kBumps);
  EXPECT_GT(seen.size(), 2u) << "the statements ran while the writer committed";
  EXPECT_EQ(Value("SELECT MIN(V - ID * 10), MAX(V - ID * 10), COUNT(*) FROM T"),
            std::to_string(kBumps) + "|" + std::to_string(kBumps) + "|" + std::to_string(kRows));
}

// The writer truncates T and puts in as many other rows as it had: the table's state and row
// count come back to what the reader saw, and yet the reader reads the new rows.
TEST_F(ReaderBesideWriter, ATableTruncatedAndFilledUpAgainIsReadAnew) {
  StartWriter(5);
  StartReader();
  CheckT("first");
  ASSERT_EQ(Ask(kTruncate, 10), 5);
  expected = {11, 12, 13, 14, 15};
  CheckT("after TRUNCATE TABLE and as many rows");
}

// A writer that dies is no writer. The single-user writer dies (kill -9) in the COMMIT of a
// transaction of 2,000 rows, at the last write of that commit, while this process reads beside
// it: this process's statements answer 30531, never a count of that commit. The next process
// that opens the file single-user writes it, this process still having it open: it counts the
// rows of the last finished commit and adds its own, which this process then sees; a process
// that opens the file single-user beside that live writer only reads.
class DeadWriterBesideReader : public SqlPeerTest {
 protected:
  enum Op : int32_t {
    kOpen = 1,  // opens the database single-user: 1 when it may write
    kCount,     // "SELECT COUNT(*) FROM T": the count, or minus the engine error
    kInsert,    // "INSERT INTO T VALUES (Arg, Arg * 10)": the rows it changed, or minus the engine error
    kBig,       // a transaction of the rows 1001 to 3000, committed: how many writes the commit made; with
                // Arg above 0 the process dies (kill -9) at the Arg-th write of that commit instead
  };

  int Serve(Peer& Self) override {
    if (Self.Receive() != kOpen || Self.Receive() < 0) return 0;
    platform::ScopedClock real_clock(platform::SystemClock());
    engine.Startup();
    {
      auto plan = std::make_shared<platform::FaultPlan>();
      TORVDatabase d(nullptr);
      d.SetDatabaseName("Archive");
      d.SetDatabaseFileName(path);
      d.SetMultiUser(false);
      d.SetSilentMode(true);
      d.FileFactory = platform::FaultInjectingFactory(plan);
      d.Open();
      Self.Send(d.ReadOnly() ? 0 : 1);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op <= 0 || arg < 0) break;
        int32_t answer = -1;
        try {
          switch (op) {
            case kCount: answer = std::stoi(Value("SELECT COUNT(*) FROM T")); break;
            case kInsert: answer = InsertT(arg); break;
            case kBig: {
              RunStatement("START TRANSACTION");
              std::string sql = "INSERT INTO T VALUES ";
              for (int32_t id = 1001; id <= 3000; ++id)
                sql += (id > 1001 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id * 10) + ")";
              RunStatement(sql);
              const int64_t writes = plan->writes;
              if (arg > 0) {
                plan->fail_write = writes + arg;
                plan->short_write = true;
                plan->kill = true;
              }
              RunStatement("COMMIT");
              answer = static_cast<int32_t>(plan->writes - writes);
              break;
            }
            default: break;
          }
        } catch (const EORVException& e) {
          answer = -e.NativeError();
        }
        Self.Send(answer);
      }
    }
    engine.Shutdown();
    return 0;
  }
  std::unique_ptr<Peer> Fork() { return std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); }); }
  static int32_t AskOf(Peer& P, int32_t Op, int32_t Arg = 0) {
    P.Send(Op);
    P.Send(Arg);
    return P.Receive();
  }
  static int Quit(Peer& P) {
    P.Send(0);
    P.Send(0);
    return P.Wait();
  }

  platform::ScopedClock real{platform::SystemClock()};
};

TEST_F(DeadWriterBesideReader, TheNextSingleUserOpenerWritesAndTheUnfinishedCommitIsNeverCounted) {
  MakeFile([](TORVDatabase&) {
    RunStatement("CREATE TABLE T (ID INTEGER, V INTEGER)");
    RunStatement("CREATE INDEX T_ID ON T (ID)");
    return RunStatement("INSERT INTO T VALUES (1, 10)") == 1;
  });
  const std::vector<uint8_t> base = ReadAll(path);
  // Every process is forked before this one's engine opens the file.
  auto dry = Fork(), a = Fork(), c = Fork(), d = Fork();
  // The commit of the same transaction on the same file, gone through: its writes.
  ASSERT_EQ(AskOf(*dry, kOpen), 1);
  const int32_t writes = AskOf(*dry, kBig);
  ASSERT_GT(writes, 3);
  ASSERT_EQ(Quit(*dry), 0);
  WriteAll(path, base);
  ::unlink((path + "-journal").c_str());

  ASSERT_EQ(AskOf(*a, kOpen), 1) << "the first single-user opener writes";
  engine.Startup();
  db = OpenDatabase(false);
  ASSERT_TRUE(db->ReadOnly());
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "1");
  a->Send(kBig);
  a->Send(writes);
  ASSERT_EQ(a->Wait(), 100) << "the writer died in its commit";
  for (const char* sql : {"SELECT COUNT(*) FROM T", "SELECT ID FROM T WHERE ID = 2000"}) {
    const std::string error = EngineErrorOf([&] { Rows(sql); });
    EXPECT_NE(error.find("30531"), std::string::npos) << sql << ": " << error;
  }

  ASSERT_EQ(AskOf(*c, kOpen), 1) << "the next single-user opener writes, this process having the file open";
  EXPECT_EQ(AskOf(*c, kCount), 1);
  ASSERT_EQ(AskOf(*c, kInsert, 2), 1);
  EXPECT_EQ(Rows("SELECT ID, V FROM T ORDER BY ID"), (std::vector<std::string>{"1|10", "2|20"}));
  EXPECT_EQ(Rows("SELECT V FROM T WHERE ID = 2000"), std::vector<std::string>{});

  ASSERT_EQ(AskOf(*d, kOpen), 0) << "beside a live writer a single-user opener only reads";
  EXPECT_EQ(AskOf(*d, kInsert, 3), -30520);
  ASSERT_EQ(AskOf(*c, kInsert, 3), 1);
  EXPECT_EQ(AskOf(*d, kCount), 3);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), "3");
  EXPECT_EQ(Quit(*d), 0);
  EXPECT_EQ(Quit(*c), 0);
}

}  // namespace reader_beside_writer_test
}  // namespace orv::testing
