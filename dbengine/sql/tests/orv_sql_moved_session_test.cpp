// A query or table component given another session's name answers, from its next run on, as
// that session does. Two sessions of this process, S1 and S2; S1's table component holds table A
// exclusively, or S1's transaction is open. A component first used for one session (it ran, was
// prepared, ran prepared, was prepared again after the move) is given the other session's name,
// both ways, on MEMORY, TEMP and a database file, and runs reads, changes of rows and structure
// changes of A: each answer, and A after it, is what a component made fresh for the session it
// was moved to answers and leaves after the same steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace moved_session_test {

enum class Kept { Memory, Temp, File };

const char* KeptName(const ::testing::TestParamInfo<Kept>& Info) {
  return Info.param == Kept::Memory ? "Memory" : Info.param == Kept::Temp ? "Temp" : "File";
}

constexpr const char* kS1 = "S1";
constexpr const char* kS2 = "S2";
constexpr const char* kCount = "SELECT COUNT(*) FROM A";

// The session a component was used for, and the one whose name it is given.
struct Way {
  const char* From;
  const char* To;
};
const Way kWays[] = {{kS1, kS2}, {kS2, kS1}};

// How the query was used for the session it leaves. OnFile: the case runs on the file too, where
// every statement costs a commit to disk; the others run on MEMORY and TEMP only.
struct Use {
  const char* Name;
  bool Prepare;       // prepared for that session
  bool RunIt;         // its statement ran for that session (else another statement ran)
  bool PrepareAgain;  // prepared again once it has the new name
  bool OnFile;
};
const Use kUses[] = {
    {"ran another statement", false, false, false, true},
    {"ran the statement", false, true, false, false},
    {"prepared", true, false, false, false},
    {"prepared and ran", true, true, false, true},
    {"prepared, ran, and prepared again after the move", true, true, true, true},
};

// Reads, changes of rows and a structure change of A.
struct Statement {
  const char* Sql;
  bool OnFile;
};
const Statement kStatements[] = {
    {kCount, true},
    {"UPDATE A SET W = -7 WHERE K = 3", true},
    {"DELETE FROM A WHERE K = 1", false},
    {"INSERT INTO A VALUES (4, 40)", false},
    {"CREATE INDEX IW ON A (W)", true},
};

std::string ErrorText(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const EORVException*>(&E))
    return "error " + std::to_string(engine->NativeError()) + " caused by " + std::to_string(CauseOf(*engine));
  return std::string("error: ") + E.what();
}

// What a statement answers (prepared first when asked): a SELECT its rows, any other statement
// the rows it changed, an error its code and its cause's.
std::string Answer(TORVQuery& Q, bool PrepareFirst = false) {
  try {
    if (PrepareFirst) Q.Prepare();
    if (Q.SQL().rfind("SELECT", 0) == 0) {
      Q.Open();
      std::string rows = DatasetRowsText(Q);
      Q.Close();
      return rows;
    }
    Q.ExecSQL();
    return std::to_string(Q.RowsAffected()) + " rows";
  } catch (const std::exception& e) {
    return ErrorText(e);
  }
}

// What a table component answers: its open (the records it counts), then an edit of the row K = 3.
std::string Answer(TORVTable& T) {
  std::string answer;
  try {
    T.Open();
    answer = std::to_string(T.RecordCount()) + " records, ";
    for (T.First(); !T.Eof() && T.FieldByName("K")->AsInteger() != 3;) T.Next();
    T.Edit();
    T.FieldByName("W")->SetAsInteger(-7);
    T.Post();
    answer += "edited";
  } catch (const std::exception& e) {
    answer += ErrorText(e);
  }
  if (T.Active() && T.State() != platform::data::dsBrowse) T.Cancel();
  T.Close();
  return answer;
}

struct Result {
  std::string Answer;
  std::string Table;
};

class MovedBetweenSessions : public EngineTest, public ::testing::WithParamInterface<Kept> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const std::string file = dir.Path() + "/moved.orv";
    if (GetParam() == Kept::File) CreateFile(file);
    for (const char* name : {kS1, kS2}) {
      auto session = std::make_unique<TORVSession>();
      session->SetSessionName(name);
      session->Open();
      sessions.push_back(std::move(session));
      if (GetParam() != Kept::File) continue;
      // Each session's own connection to the file.
      auto db = std::make_unique<TORVDatabase>(nullptr);
      db->SetDatabaseName("Archive");
      db->SetDatabaseFileName(file);
      db->SetSessionName(name);
      db->SetMultiUser(true);
      db->SetSilentMode(true);
      db->Open();
      databases.push_back(std::move(db));
    }
  }
  void TearDown() override {
    databases.clear();
    sessions.clear();
    EngineTest::TearDown();
  }

  std::string Database() const {
    return GetParam() == Kept::Memory ? "MEMORY" : GetParam() == Kept::Temp ? "TEMP" : "Archive";
  }
  std::unique_ptr<TORVQuery> NewQuery(const std::string& Session, const std::string& Sql) const {
    auto q = std::make_unique<TORVQuery>();
    q->SetSessionName(Session);
    q->SetDatabaseName(Database());
    q->SetSQL(Sql);
    return q;
  }
  std::unique_ptr<TORVTable> NewTable(const std::string& Session) const {
    auto t = std::make_unique<TORVTable>();
    t->SetSessionName(Session);
    t->SetDatabaseName(Database());
    t->SetTableName("A");
    return t;
  }
  void Run(const std::string& Session, const std::string& Sql) {
    const std::string answer = Answer(*NewQuery(Session, Sql));
    ASSERT_EQ(answer.find("error"), std::string::npos) << Sql << ": " << answer;
  }
  // A (K, W) with K = 1, 2, 3 and W = 10 K, made afresh by S1.
  void MakeA() {
    for (const char* sql : {"DROP TABLE IF EXISTS A", "CREATE TABLE A (K INTEGER NOT NULL, W INTEGER)",
                            "INSERT INTO A VALUES (1, 10), (2, 20), (3, 30)"})
      Run(kS1, sql);
  }
  // Session's table component, holding A exclusively.
  std::unique_ptr<TORVTable> Hold(const std::string& Session) {
    auto t = NewTable(Session);
    t->SetExclusive(true);
    t->Open();
    return t;
  }
  // A's rows and the number of its indexes, read by S1 once nobody holds A.
  std::string Table() {
    auto t = NewTable(kS1);
    t->IndexDefs().Update();
    return Answer(*NewQuery(kS1, "SELECT K, W FROM A")) + " " + std::to_string(t->IndexDefs().Count()) + " indexes";
  }

  enum class Beside { Hold, Transaction };
  // The steps of one case: A made afresh; a query used for W.From as U says; then S1 takes its
  // hold of A or begins its transaction, and Sql runs for W.To: through that query, given W.To's
  // name (Moved), or through a fresh query of W.To. A transaction is rolled back after the run.
  Result Case(const std::string& Sql, const Use& U, const Way& W, Beside B, bool Moved) {
    MakeA();
    const bool own_text = U.Prepare || U.RunIt;
    std::unique_ptr<TORVQuery> used = NewQuery(W.From, own_text ? Sql : kCount);
    if (U.Prepare) used->Prepare();
    if (U.RunIt || !U.Prepare) Answer(*used);
    if (!Moved) used.reset();
    Result result;
    {
      std::unique_ptr<TORVTable> holder;
      if (B == Beside::Hold) {
        holder = Hold(kS1);
      } else {
        Run(kS1, "START TRANSACTION");
      }
      std::unique_ptr<TORVQuery> runner = std::move(used);
      if (runner) {
        runner->Close();
        runner->SetSessionName(W.To);
        if (!own_text) runner->SetSQL(Sql);
      } else {
        runner = NewQuery(W.To, Sql);
      }
      result.Answer = Answer(*runner, Moved && U.PrepareAgain);
      if (B == Beside::Transaction) Run(kS1, "ROLLBACK");
    }
    result.Table = Table();
    return result;
  }

  std::vector<std::unique_ptr<TORVSession>> sessions;
  std::vector<std::unique_ptr<TORVDatabase>> databases;
};

// Beside S1's hold of A, each statement through a query moved away from S1 (which the hold keeps
// out: 20209) and through one moved into S1 (whose own hold it is).
TEST_P(MovedBetweenSessions, AQueryAnswersAsTheSessionItWasMovedTo) {
  for (const auto& [sql, statement_on_file] : kStatements) {
    for (const Use& use : kUses) {
      if (GetParam() == Kept::File && !(statement_on_file && use.OnFile)) continue;
      for (const Way& way : kWays) {
        SCOPED_TRACE(std::string(sql) + ", " + use.Name + " for " + way.From + ", moved to " + way.To);
        const Result fresh = Case(sql, use, way, Beside::Hold, false);
        const Result moved = Case(sql, use, way, Beside::Hold, true);
        EXPECT_EQ(moved.Answer, fresh.Answer);
        EXPECT_EQ(moved.Table, fresh.Table);
        // The hold keeps S2 out, so that the comparison shows whose run it was.
        if (std::string(way.To) == kS2)
          EXPECT_NE(fresh.Answer.find("caused by 20209"), std::string::npos) << fresh.Answer;
      }
    }
  }
}

// Beside S1's open transaction: a query moved into S1 changes A inside it, and S1's ROLLBACK takes
// the change back; one moved out of S1 changes A on its own, and on a file the change stays. On
// MEMORY, whose one transaction every session shares, a change of S2's would belong to S1's
// transaction: it is refused (30656) and changes nothing.
TEST_P(MovedBetweenSessions, AQueryTakesPartInTheTransactionOfTheSessionItWasMovedTo) {
  const char* const sql = "INSERT INTO A VALUES (4, 40)";
  for (const Use& use : kUses) {
    if (GetParam() == Kept::File && !use.OnFile) continue;
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(use.Name) + " for " + way.From + ", moved to " + way.To);
      const Result fresh = Case(sql, use, way, Beside::Transaction, false);
      const Result moved = Case(sql, use, way, Beside::Transaction, true);
      const bool refused = GetParam() == Kept::Memory && std::string(way.To) == kS2;
      EXPECT_EQ(moved.Answer, refused ? "error 30656 caused by 30656" : "1 rows");
      EXPECT_EQ(moved.Answer, fresh.Answer);
      EXPECT_EQ(moved.Table, fresh.Table);
      const std::string before = std::string("1|10;2|20;3|30") + (use.RunIt ? ";4|40" : "");
      if (GetParam() == Kept::File)
        EXPECT_EQ(fresh.Table, before + (std::string(way.To) == kS2 ? ";4|40" : "") + " 0 indexes");
      if (GetParam() == Kept::Memory) EXPECT_EQ(fresh.Table, before + " 0 indexes");
    }
  }
}

// A table component used for one session and given the other's name beside S1's hold opens and
// edits A as a fresh component of that session does. The holder itself, given S2's name and
// opened again, holds A for S2: each session's query answers as beside a fresh holder of S2.
TEST_P(MovedBetweenSessions, ATableComponentAnswersAsTheSessionItWasMovedTo) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(std::string("used for ") + way.From + ", moved to " + way.To);
    const auto steps = [&](bool Moved) {
      MakeA();
      std::unique_ptr<TORVTable> used = NewTable(way.From);
      Answer(*used);
      Result result;
      {
        auto holder = Hold(kS1);
        if (Moved) {
          used->SetSessionName(way.To);
          result.Answer = Answer(*used);
        } else {
          result.Answer = Answer(*NewTable(way.To));
        }
      }
      result.Table = Table();
      return result;
    };
    const Result fresh = steps(false);
    const Result moved = steps(true);
    EXPECT_EQ(moved.Answer, fresh.Answer);
    EXPECT_EQ(moved.Table, fresh.Table);
    if (std::string(way.To) == kS2)
      EXPECT_NE(fresh.Answer.find("caused by 20209"), std::string::npos) << fresh.Answer;
  }

  const auto counts = [&] { return Answer(*NewQuery(kS1, kCount)) + " / " + Answer(*NewQuery(kS2, kCount)); };
  MakeA();
  std::string fresh;
  {
    auto holder = Hold(kS2);
    fresh = counts();
  }
  EXPECT_EQ(fresh, "error 10303 caused by 20209 / 3");
  auto holder = Hold(kS1);
  holder->Close();
  holder->SetSessionName(kS2);
  holder->Open();
  EXPECT_EQ(counts(), fresh);
}

INSTANTIATE_TEST_SUITE_P(Stores, MovedBetweenSessions, ::testing::Values(Kept::Memory, Kept::Temp, Kept::File),
                         KeptName);

}  // namespace moved_session_test
}  // namespace orv::testing
