// Two UNIQUE indexes over one column each carry a constraint of the same name, C_Unique$ID. A
// cursor's copy of the table's constraint definitions made over a copy of the same shape (a
// cursor reopened, or refreshed after an index change that kept the number of constraints)
// refused the second one with 10424 "Duplicate field name C_Unique$ID", where a fresh copy took
// it: after P (ID, A), CREATE INDEX P_i1 ON P (A), CREATE UNIQUE INDEX P_i3 ON P (ID) and
// CREATE UNIQUE INDEX P_i4 ON P (ID), DROP INDEX P.P_i1 and every later CREATE INDEX on P were
// refused with 10424, and so was the open of P by a table component. The copy was made after
// the change was applied, so the refused DROP INDEX had dropped P_i1 all the same (a second
// DROP INDEX P.P_i1 answered 20021 "Index not found").
//
// Each group runs on a database file opened multi-user and single-user and on MEMORY. The
// rows, the indexes (name, columns, unique) and the unique rule (an INSERT of a duplicate ID)
// are compared with SQLite after every step; each unique index keeps one constraint of its own
// (its IndexName is the index's); a file is checked at the end by the check `orvtool check`
// runs, and left, with what each step gave, under test-output/sql/unique_index_pair/.
//
//   - the issue's statements, on a file also after the file was opened anew, then every index
//     dropped and made again in turn;
//   - index changes refused before they change anything (a duplicate key, a name taken, a
//     column or an index missing, inside a transaction) leave the table as it was;
//   - on a file, an index change whose commit fails (a write of the file fails) leaves the
//     table as it was, also for the connection's next commit (the drop of an index stayed
//     among the session's changes and that commit wrote it) and for a table component that
//     keeps the table open meanwhile (its reads and changes go through the indexes the file
//     holds).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/file_check_support.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/files/fault_file.h"

namespace orv::unique_index_pair_test {

using testing::Store;

// The issue's statements: two rows, an index on A, two unique indexes on ID.
const std::vector<std::string> kIssue = {
    "CREATE TABLE P (ID INTEGER, A INTEGER)",
    "INSERT INTO P VALUES (1, 1), (2, 2)",
    "CREATE INDEX P_i1 ON P (A)",
    "CREATE UNIQUE INDEX P_i3 ON P (ID)",
    "CREATE UNIQUE INDEX P_i4 ON P (ID)",
};

// Every index dropped and made again in turn ("ours ||| SQLite's" where the spellings differ),
// one over two columns made and dropped, and the unique ones all dropped, so that a duplicate
// ID is taken, and made again over the rows.
const std::vector<std::string> kEveryIndexInTurn = {
    "DROP INDEX P.P_i1 ||| DROP INDEX P_i1",
    "CREATE INDEX P_i1 ON P (A)",
    "DROP INDEX P.P_i3 ||| DROP INDEX P_i3",
    "CREATE UNIQUE INDEX P_i3 ON P (ID)",
    "DROP INDEX P.P_i4 ||| DROP INDEX P_i4",
    "CREATE UNIQUE INDEX P_i4 ON P (ID)",
    "CREATE INDEX P_i5 ON P (A, ID)",
    "DROP INDEX P.P_i3 ||| DROP INDEX P_i3",
    "DROP INDEX P.P_i5 ||| DROP INDEX P_i5",
    "DROP INDEX P.P_i4 ||| DROP INDEX P_i4",
    "CREATE UNIQUE INDEX P_i4 ON P (ID)",
    "CREATE UNIQUE INDEX P_i3 ON P (ID)",
    "DROP INDEX P.P_i1 ||| DROP INDEX P_i1",
    "CREATE UNIQUE INDEX P_i1 ON P (A)",
};

// Reads of the rows through each column, compared with SQLite.
const std::vector<std::string> kReads = {
    "SELECT ID, A FROM P", "SELECT ID, A FROM P WHERE ID = 2", "SELECT ID FROM P WHERE A >= 2",
    "SELECT ID, A FROM P WHERE A = 1", "SELECT ID, A FROM P ORDER BY A DESC"};

class UniqueIndexPairTest : public testing::DifferentialStoreTest {
 protected:
  void TearDown() override {
    held.reset();
    DifferentialStoreTest::TearDown();
  }

  // The store; a file through Factory when one is given.
  void Open(Store S, platform::FileFactory Factory = {}) {
    if (!testing::OnFile(S)) {
      OpenStore(S);
      return;
    }
    store = S;
    CreateFile(File());
    name = "differential";
    Reconnect(std::move(Factory));
  }
  std::string File() { return dir.File("differential.odb"); }
  // A new database component for the file: the table as it is stored.
  void Reconnect(platform::FileFactory Factory = {}) {
    database.reset();
    database = NewDatabase(name, File());
    database->FileFactory = std::move(Factory);
    database->SetMultiUser(store == Store::MultiUserFile);
    database->Open();
  }

  void Note(const std::string& Line) { log << Line << "\n"; }

  // P's indexes as the engine reads them: "name(columns)" and " unique", by name; and what does
  // not hold of the constraints: every unique index carries one unique constraint whose IndexName
  // is the index's and whose name is C_Unique$ and its columns, and no other unique constraint.
  std::string OurIndexes(std::string* ConstraintProblem = nullptr) {
    TORVTable t;
    t.SetDatabaseName(name);
    t.SetTableName("P");
    t.Open();
    const TORVIndexDefs& indexes = *t.Handle()->FIndexDefs;
    const TORVConstraintDefs& constraints = *t.Handle()->FConstraintDefs;
    std::vector<std::string> lines;
    std::string problem;
    int32_t unique_indexes = 0, unique_constraints = 0;
    for (int32_t i = 0; i < constraints.GetCount(); ++i)
      unique_constraints += constraints.GetDef(i)->ConstraintType == ctUnique;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TORVIndexDef& x = *indexes.GetIndexDef(i);
      std::string columns;
      for (int32_t j = 0; j < x.ColumnCount(); ++j) columns += (j ? "," : "") + x.Columns(j).FieldName;
      lines.push_back(x.Name + "(" + columns + ")" + (x.Unique ? " unique" : ""));
      if (!x.Unique) continue;
      ++unique_indexes;
      int32_t own = 0;
      for (int32_t k = 0; k < constraints.GetCount(); ++k) {
        const TORVConstraintDef* c = constraints.GetDef(k);
        if (c->ConstraintType != ctUnique) continue;
        const auto& u = static_cast<const TORVConstraintDefUnique&>(*c);
        if (u.IndexName != x.Name) continue;
        ++own;
        std::string expected = "C_Unique";
        for (int32_t j = 0; j < x.ColumnCount(); ++j) expected += "$" + x.Columns(j).FieldName;
        if (u.Name != expected || u.IndexObjectID != x.ObjectID)
          problem += x.Name + "'s constraint is " + u.Name + " of index #" + std::to_string(u.IndexObjectID) + "; ";
      }
      if (own != 1) problem += x.Name + " carries " + std::to_string(own) + " constraints; ";
    }
    if (unique_constraints != unique_indexes)
      problem += std::to_string(unique_constraints) + " unique constraints for " + std::to_string(unique_indexes) +
                 " unique indexes; ";
    t.Close();
    if (ConstraintProblem) *ConstraintProblem = problem;
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "; ";
    return text;
  }
  // The same of SQLite's P.
  std::string SqliteIndexes() {
    std::string text;
    for (const auto& row : Sqlite("SELECT il.name, il.\"unique\", (SELECT group_concat(ii.name) FROM "
                                  "pragma_index_info(il.name) ii) FROM pragma_index_list('P') il ORDER BY il.name"))
      text += testing::CellText(row[0]).substr(1, testing::CellText(row[0]).size() - 2) + "(" +
              testing::CellText(row[2]).substr(1, testing::CellText(row[2]).size() - 2) + ")" +
              (std::get<int64_t>(row[1]) ? " unique" : "") + "; ";
    return text;
  }

  // A statement both sides must refuse (SQLite's spelling after "|||"); our error code.
  int32_t RefusedOnBoth(const std::string& Line) {
    const testing::Spelling sql = testing::Spell(Line);
    int32_t code = 0;
    try {
      Ours(sql.Ours);
      ADD_FAILURE() << sql.Ours << ": the engine did not refuse it";
    } catch (const EORVException& e) {
      code = e.NativeError();
      Note("  refused: " + std::string(e.what()));
    } catch (const std::exception& e) {
      code = -1;
      Note("  refused: " + std::string(e.what()));
    }
    EXPECT_NE(sqlite3_exec(db, sql.Theirs.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql.Theirs << ": SQLite did not refuse it";
    return code;
  }

  // The table against SQLite: its indexes, the constraints they carry, its rows, and the unique
  // rule: an INSERT of a duplicate ID is refused exactly where SQLite refuses it (and taken out
  // again where both take it).
  void ExpectTableAsSqlite(const std::string& After) {
    SCOPED_TRACE("after " + After);
    std::string problem;
    const std::string ours = OurIndexes(&problem);
    const std::string theirs = SqliteIndexes();
    Note("  indexes: " + ours + (ours == theirs ? "(as in SQLite)" : "(SQLite: " + theirs + ")"));
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(problem, "");
    for (const std::string& read : kReads) {
      const std::string differs = Compare({read, read});
      EXPECT_EQ(differs, "") << read;
    }
    const std::string duplicate = "INSERT INTO P VALUES (2, 7)";
    bool ours_took = true;
    try {
      Ours(duplicate);
    } catch (const std::exception&) {
      ours_took = false;
    }
    const bool sqlite_took = sqlite3_exec(db, duplicate.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_EQ(ours_took, sqlite_took) << duplicate;
    Note(std::string("  ") + duplicate + (ours_took ? ": taken" : ": refused"));
    if (ours_took) Ours("DELETE FROM P WHERE A = 7");
    if (sqlite_took) Exec("DELETE FROM P WHERE A = 7");
    EXPECT_EQ(Compare({"SELECT ID, A FROM P", "SELECT ID, A FROM P"}), "");
  }

  // Runs each step on both sides and compares the table after it.
  void StepsAsSqlite(const std::vector<std::string>& Steps) {
    for (const std::string& line : Steps) {
      const testing::Spelling sql = testing::Spell(line);
      Note(sql.Ours);
      const std::string differs = Compare(sql);
      EXPECT_EQ(differs, "") << sql.Ours;
      Note(differs.empty() ? "  as in SQLite" : "  DIFFERS: " + differs);
      ExpectTableAsSqlite(sql.Ours);
    }
  }

  // On a file: the database closed, `orvtool check` finds no damage; the file and what the
  // steps gave are left for an outsider under test-output/sql/unique_index_pair/.
  void CheckAndLeave(const std::string& Case) {
    const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/unique_index_pair";
    std::filesystem::create_directories(folder);
    const std::string base = folder + "/" + Case + "_" + testing::StoreName(store);
    if (testing::OnFile(store)) {
      held.reset();
      database.reset();
      // What `orvtool check` runs (the engine of this process is the test's): the file had alone.
      auto alone = NewDatabase("checked", File());
      alone->SetExclusive(true);
      alone->Open();
      const DatabaseCheckReport report = testing::CheckFileAlone(*alone);
      EXPECT_TRUE(report.Ok()) << report.Text();
      Note("orvtool check:\n" + report.Text());
      alone.reset();
      std::filesystem::copy_file(File(), base + ".orv", std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(base + ".txt") << log.str();
  }

  std::ostringstream log;
  std::unique_ptr<TORVTable> held;  // a table component keeping P open
};

// ---- The issue's statements, then every index change in turn ------------------------------------

class IssueStatements : public UniqueIndexPairTest, public ::testing::WithParamInterface<Store> {};

TEST_P(IssueStatements, EveryIndexChangeWorksAfterThem) {
  Open(GetParam());
  for (const std::string& sql : kIssue) {
    Note(sql);
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
  ExpectTableAsSqlite("the issue's statements");
  // A file holds the two constraints of one name as it was written: opened anew, it reads them.
  if (testing::OnFile(GetParam())) {
    Reconnect();
    ExpectTableAsSqlite("the file opened anew");
  }
  Note("DROP INDEX P.P_i1");
  EXPECT_EQ(Compare(testing::Spell("DROP INDEX P.P_i1 ||| DROP INDEX P_i1")), "");
  ExpectTableAsSqlite("DROP INDEX P.P_i1");
  Note("DROP INDEX P.P_i1 (again)");
  EXPECT_EQ(RefusedOnBoth("DROP INDEX P.P_i1 ||| DROP INDEX P_i1"), 20021);
  ExpectTableAsSqlite("the second DROP INDEX P.P_i1");
  Note("CREATE INDEX P_i1 ON P (A)");
  EXPECT_EQ(Compare(testing::Spell("CREATE INDEX P_i1 ON P (A)")), "");
  ExpectTableAsSqlite("CREATE INDEX P_i1 ON P (A)");
  StepsAsSqlite(kEveryIndexInTurn);
  CheckAndLeave("EveryIndexInTurn");
}

INSTANTIATE_TEST_SUITE_P(Stores, IssueStatements, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& p) { return testing::StoreName(p.param); });

// ---- Index changes refused before they change anything --------------------------------------------

struct RefusedCase {
  const char* Name;
  std::string Change;  // "ours ||| SQLite's"; both refuse it
  int32_t Code;        // our error code; 0: whatever the engine raises for a key violation
};

const std::vector<RefusedCase>& RefusedCases() {
  static const std::vector<RefusedCase> cases = {
      {"UniqueOverDuplicates", "CREATE UNIQUE INDEX P_u ON P (A)", 0},
      {"UniqueOverDuplicatesOfTheIndexedColumn", "CREATE UNIQUE INDEX P_u ON P (A, A)", 0},
      {"NameOfAUniqueIndex", "CREATE INDEX P_i4 ON P (A)", 20022},
      {"NameOfAnIndexAsUnique", "CREATE UNIQUE INDEX P_i1 ON P (ID)", 20022},
      {"MissingColumn", "CREATE INDEX P_x ON P (NOPE)", -2},
      {"MissingIndex", "DROP INDEX P.P_x ||| DROP INDEX P_x", 20021},
  };
  return cases;
}

class RefusedIndexChange : public UniqueIndexPairTest,
                           public ::testing::WithParamInterface<std::tuple<size_t, Store>> {};

TEST_P(RefusedIndexChange, ChangesNothing) {
  const RefusedCase& c = RefusedCases()[std::get<0>(GetParam())];
  Open(std::get<1>(GetParam()));
  for (const std::string& sql : kIssue) ASSERT_NO_FATAL_FAILURE(Both(sql));
  // A value of A twice, for the unique index over A to refuse.
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO P VALUES (3, 1)"));
  const std::string before = OurIndexes();
  Note(c.Change);
  const int32_t code = RefusedOnBoth(c.Change);
  if (c.Code > 0) EXPECT_EQ(code, c.Code);
  if (c.Code == -2) EXPECT_NE(code, 0);
  EXPECT_EQ(OurIndexes(), before);
  ExpectTableAsSqlite(c.Change);
  StepsAsSqlite({"DELETE FROM P WHERE ID = 3"});
  StepsAsSqlite(kEveryIndexInTurn);
  CheckAndLeave(std::string("Refused") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(Stores, RefusedIndexChange, testing::CasesOnAllStores(RefusedCases().size()),
                         testing::CaseOnStoreName(&RefusedCases));

// Inside a transaction an index change is refused (SQLite takes it: no comparison here).
class RefusedInTransaction : public UniqueIndexPairTest, public ::testing::WithParamInterface<Store> {};

TEST_P(RefusedInTransaction, ChangesNothing) {
  Open(GetParam());
  for (const std::string& sql : kIssue) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::string before = OurIndexes();
  for (const auto& [change, code] : std::vector<std::pair<std::string, int32_t>>{
           {"CREATE INDEX P_t ON P (A)", 20175}, {"CREATE UNIQUE INDEX P_t ON P (ID)", 20175},
           {"DROP INDEX P.P_i1", 20177}, {"DROP INDEX P.P_i4", 20177}}) {
    SCOPED_TRACE(change);
    Note(change + " inside a transaction");
    Ours("START TRANSACTION");
    int32_t got = 0;
    try {
      Ours(change);
    } catch (const EORVException& e) {
      got = e.NativeError();
    }
    Ours("ROLLBACK");
    EXPECT_EQ(got, code);
    EXPECT_EQ(OurIndexes(), before);
    ExpectTableAsSqlite(change + " inside a transaction");
  }
  StepsAsSqlite(kEveryIndexInTurn);
  CheckAndLeave("RefusedInTransaction");
}

INSTANTIATE_TEST_SUITE_P(Stores, RefusedInTransaction, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& p) { return testing::StoreName(p.param); });

// ---- On a file: an index change whose commit fails ----------------------------------------------

struct FailedCommitCase {
  const char* Name;
  std::string Change;
  std::string Undo;  // what takes the change back once it went through
  bool Held;         // a table component keeps P open across the change and the next commit
};

const std::vector<FailedCommitCase>& FailedCommitCases() {
  static const std::string drop_i1 = "DROP INDEX P.P_i1 ||| DROP INDEX P_i1", make_i1 = "CREATE INDEX P_i1 ON P (A)";
  static const std::string drop_i3 = "DROP INDEX P.P_i3 ||| DROP INDEX P_i3", make_i3 = "CREATE UNIQUE INDEX P_i3 ON P (ID)";
  static const std::string drop_i4 = "DROP INDEX P.P_i4 ||| DROP INDEX P_i4", make_i4 = "CREATE UNIQUE INDEX P_i4 ON P (ID)";
  static const std::string make_i5 = "CREATE INDEX P_i5 ON P (A)", drop_i5 = "DROP INDEX P.P_i5 ||| DROP INDEX P_i5";
  static const std::string make_i6 = "CREATE UNIQUE INDEX P_i6 ON P (ID)", drop_i6 = "DROP INDEX P.P_i6 ||| DROP INDEX P_i6";
  static const std::vector<FailedCommitCase> cases = {
      {"DropIndex", drop_i1, make_i1, false},
      {"DropUniqueIndex", drop_i4, make_i4, false},
      {"CreateIndex", make_i5, drop_i5, false},
      {"CreateUniqueIndex", make_i6, drop_i6, false},
      {"DropIndexBesideAnOpenTable", drop_i1, make_i1, true},
      {"DropUniqueIndexBesideAnOpenTable", drop_i3, make_i3, true},
      {"CreateIndexBesideAnOpenTable", make_i5, drop_i5, true},
      {"CreateUniqueIndexBesideAnOpenTable", make_i6, drop_i6, true},
  };
  return cases;
}

class FailedCommit : public UniqueIndexPairTest, public ::testing::WithParamInterface<std::tuple<size_t, Store>> {};

TEST_P(FailedCommit, ChangesNothing) {
  const FailedCommitCase& c = FailedCommitCases()[std::get<0>(GetParam())];
  auto plan = std::make_shared<platform::FaultPlan>();
  Open(std::get<1>(GetParam()), platform::FaultInjectingFactory(plan));
  for (const std::string& sql : kIssue) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::string before = OurIndexes();
  if (c.Held) {
    held = std::make_unique<TORVTable>();
    held->SetDatabaseName(name);
    held->SetTableName("P");
    held->Open();
  }
  const testing::Spelling change = testing::Spell(c.Change);
  Note(change.Ours + " (the next write of the file fails)");
  plan->fail_sync = plan->syncs + 1;
  try {
    Ours(change.Ours);
    ADD_FAILURE() << change.Ours << ": not refused";
  } catch (const std::exception& e) {
    Note(std::string("  refused: ") + e.what());
  }
  EXPECT_TRUE(plan->tripped);
  plan->fail_sync = 0;
  EXPECT_EQ(OurIndexes(), before);
  // The connection's next commit writes its own row only.
  Note("INSERT INTO P VALUES (3, 3)");
  EXPECT_EQ(Compare({"INSERT INTO P VALUES (3, 3)", "INSERT INTO P VALUES (3, 3)"}), "");
  ExpectTableAsSqlite("the failed commit and the next one");
  if (held) {
    // The component reads and changes the rows through the indexes as the file holds them.
    ASSERT_TRUE(held->Locate("ID", platform::data::Variant(3), {}));
    held->Edit();
    held->FieldByName("A")->SetAsInteger(4);
    held->Post();
    Exec("UPDATE P SET A = 4 WHERE ID = 3");
    held->Append();
    held->FieldByName("ID")->SetAsInteger(3);
    held->FieldByName("A")->SetAsInteger(5);
    EXPECT_THROW(held->Post(), std::exception) << "P_i3 and P_i4 refuse a second ID 3";
    held->Cancel();
    ExpectTableAsSqlite("changes through the table component");
  }
  // The change goes through now, and back.
  held.reset();
  StepsAsSqlite({c.Change, c.Undo});
  StepsAsSqlite(kEveryIndexInTurn);
  CheckAndLeave(std::string("FailedCommit") + c.Name);
}

INSTANTIATE_TEST_SUITE_P(Files, FailedCommit,
                         ::testing::Combine(::testing::Range<size_t>(0, FailedCommitCases().size()),
                                            ::testing::ValuesIn(testing::kFileStores)),
                         testing::CaseOnStoreName(&FailedCommitCases));

}  // namespace orv::unique_index_pair_test
