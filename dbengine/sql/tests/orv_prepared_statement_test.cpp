// Prepared statements run again with new parameter values: an INSERT ... VALUES keeps its parse
// while the parameters keep their types, every other statement is parsed again from the same
// tokens. Whatever runs again must give the rows a statement prepared anew would give, also
// with values of other types, NULLs, parameters that name tables, and tables that were
// altered, dropped or made again between the runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/tests/expect_code.h"
#include "platform/data/field.h"

namespace orv {
namespace {

using platform::data::TParam;

class PreparedStatement : public testing::SqlTest {
 protected:
  static std::unique_ptr<TORVQuery> NewQuery(const std::string& Sql) {
    auto q = std::make_unique<TORVQuery>();
    q->SetDatabaseName("MEMORY");
    q->SetSQL(Sql);
    return q;
  }
  static void Run(const std::string& Sql) { NewQuery(Sql)->ExecSQL(); }
  // The rows of a statement, fields as text joined by "|", rows by ";" (a NULL is "null").
  static std::string Select(const std::string& Sql) {
    auto q = NewQuery(Sql);
    q->Open();
    return Rows(*q);
  }
  static std::string Rows(platform::data::TDataSet& ds) {
    std::string s;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (!s.empty()) s += ";";
      for (int i = 0; i < ds.FieldCount(); ++i) {
        platform::data::TField* f = ds.Fields()[i];
        s += (i ? "|" : "") + (f->IsNull() ? std::string("null") : f->AsString());
      }
    }
    return s;
  }
  static void Null(TParam* P, platform::data::TFieldType Type) {
    P->SetDataType(Type);
    P->Clear();
  }
  // The command the processor ran last: the same object when the parse was kept.
  static const TORVSQLCommand* Command(TORVQuery& Q) {
    return Q.StmtHandle() ? Q.StmtHandle()->LastCommand() : nullptr;
  }
};

TEST_F(PreparedStatement, InsertKeepsItsParseWhileTypesStayAndParsesAgainWhenOneChanges) {
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(20), V DOUBLE)");
  auto q = NewQuery("INSERT INTO P VALUES (:ID, :NAME, :V * 2)");
  q->Prepare();
  const auto put = [&](auto id, auto name, auto v) {
    id(q->ParamByName("ID"));
    name(q->ParamByName("NAME"));
    v(q->ParamByName("V"));
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 1);
  };
  put([](TParam* p) { p->SetAsInteger(1); }, [](TParam* p) { p->SetAsString("one"); },
      [](TParam* p) { p->SetAsFloat(0.5); });
  const TORVSQLCommand* parsed = Command(*q);
  ASSERT_NE(parsed, nullptr);
  // New values of the same types: the same parse, the new values.
  put([](TParam* p) { p->SetAsInteger(2); }, [](TParam* p) { p->SetAsString("a longer name"); },
      [](TParam* p) { p->SetAsFloat(1.25); });
  EXPECT_EQ(Command(*q), parsed) << "the same types keep the parse";
  // Other types and NULLs: parsed again, and the values arrive as a new prepare would put them.
  put([](TParam* p) { p->SetAsString("3"); }, [](TParam* p) { Null(p, platform::data::ftString); },
      [](TParam* p) { p->SetAsInteger(4); });
  EXPECT_NE(Command(*q), parsed) << "a parameter of another type parses again";
  put([](TParam* p) { p->SetAsInteger(5); }, [](TParam* p) { p->SetAsString("five"); },
      [](TParam* p) { Null(p, platform::data::ftFloat); });
  put([](TParam* p) { p->SetAsInteger(6); }, [](TParam* p) { p->SetAsString("six"); },
      [](TParam* p) { p->SetAsFloat(3); });
  EXPECT_EQ(Select("SELECT ID, NAME, V FROM P ORDER BY ID"),
            "1|one|1;2|a longer name|2.5;3|null|8;5|five|null;6|six|6");
}

// Values computed from parameters keep their parse: texts that grow from run to run must come
// out whole (no size learnt from the first run), and a value read from a nested query sees the
// rows the earlier runs added.
TEST_F(PreparedStatement, ComputedValuesFollowEachRun) {
  Run("CREATE TABLE P (ID INTEGER, TXT VARCHAR(40), TOP_ID INTEGER)");
  auto concat = NewQuery("INSERT INTO P (ID, TXT) VALUES (:A + :B, :S || '-' || :T)");
  concat->Prepare();
  std::string text;
  const TORVSQLCommand* parsed = nullptr;
  for (int32_t i = 1; i <= 4; ++i) {
    text += std::string(static_cast<size_t>(i), static_cast<char>('a' + i));
    concat->ParamByName("A")->SetAsInteger(i);
    concat->ParamByName("B")->SetAsInteger(i);
    concat->ParamByName("S")->SetAsString(text);
    concat->ParamByName("T")->SetAsString(text);
    concat->ExecSQL();
    if (!parsed) parsed = Command(*concat);
    EXPECT_EQ(Command(*concat), parsed) << "computed from constants alone, the parse is kept";
  }
  EXPECT_EQ(Select("SELECT ID, TXT FROM P ORDER BY ID"),
            "2|b-b;4|bcc-bcc;6|bccddd-bccddd;8|bccdddeeee-bccdddeeee");
  auto nested = NewQuery("INSERT INTO P (ID, TOP_ID) VALUES (:A, (SELECT MAX(ID) FROM P))");
  nested->Prepare();
  for (int32_t id : {20, 30}) {
    nested->ParamByName("A")->SetAsInteger(id);
    nested->ExecSQL();
  }
  EXPECT_EQ(Select("SELECT ID, TOP_ID FROM P WHERE ID >= 20 ORDER BY ID"), "20|8;30|20");
}

TEST_F(PreparedStatement, InsertIntoATableNamedByAParameterFollowsTheName) {
  Run("CREATE TABLE A (ID INTEGER)");
  Run("CREATE TABLE B (ID INTEGER)");
  auto q = NewQuery("INSERT INTO :T VALUES (:ID)");
  q->Prepare();
  const auto put = [&](const char* table, int32_t id) {
    q->ParamByName("T")->SetAsString(table);
    q->ParamByName("ID")->SetAsInteger(id);
    q->ExecSQL();
  };
  put("A", 1);
  put("B", 2);
  put("B", 3);
  put("A", 4);
  EXPECT_EQ(Select("SELECT ID FROM A ORDER BY ID"), "1;4");
  EXPECT_EQ(Select("SELECT ID FROM B ORDER BY ID"), "2;3");
}

TEST_F(PreparedStatement, InsertAfterTheTableChangedWritesTheNewTableOrFailsClearly) {
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  auto q = NewQuery("INSERT INTO P (ID, NAME) VALUES (:ID, :NAME)");
  q->Prepare();
  const auto put = [&](int32_t id, const char* name) {
    q->ParamByName("ID")->SetAsInteger(id);
    q->ParamByName("NAME")->SetAsString(name);
    q->ExecSQL();
  };
  put(1, "a");
  Run("ALTER TABLE P ADD (EXTRA INTEGER)");
  put(2, "b");
  EXPECT_EQ(Select("SELECT ID, NAME, EXTRA FROM P ORDER BY ID"), "1|a|null;2|b|null");
  Run("DROP TABLE P");
  EXPECT_THROW(put(3, "c"), EORVException) << "a dropped table is an error, never a silent success";
  // Made again with the columns in another order: the names still decide where values go.
  Run("CREATE TABLE P (NAME VARCHAR(10), ID INTEGER)");
  put(4, "d");
  EXPECT_EQ(Select("SELECT NAME, ID FROM P"), "d|4");
  Run("DROP TABLE P");
  Run("CREATE TABLE P (ID INTEGER)");
  ExpectCode(30258, [&] { put(5, "e"); });
  EXPECT_EQ(Select("SELECT COUNT(*) FROM P"), "0") << "the failed row left nothing behind";
}

TEST_F(PreparedStatement, MissingParameterOnALaterRunIsAnErrorAndChangesNothing) {
  Run("CREATE TABLE P (ID INTEGER)");
  auto q = NewQuery("INSERT INTO P VALUES (:ID)");
  q->Prepare();
  q->ParamByName("ID")->SetAsInteger(1);
  q->ExecSQL();
  // The processor's own list, as a caller without the query component fills it.
  TORVSQLProcessor& processor = *q->StmtHandle();
  processor.FSQLParams.Clear();
  ExpectCode(30358, [&] { processor.ExecuteQuery(); });
  TORVSQLParam* p = processor.FSQLParams.AddCreated();
  p->Name = "id";
  p->SetDataAsSignedInt32(2);
  processor.ExecuteQuery();
  EXPECT_EQ(Select("SELECT ID FROM P ORDER BY ID"), "1;2");
}

TEST_F(PreparedStatement, PositionalParametersRunAgain) {
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
  TORVSQLProcessor processor(query.get());
  processor.PrepareStatement("INSERT INTO P VALUES (?, ?); INSERT INTO P VALUES (?, 'x')");
  for (int32_t run = 0; run < 3; ++run) {
    processor.FSQLParams.Clear();
    processor.FSQLParams.AddCreated()->SetDataAsSignedInt32(run * 10);
    processor.FSQLParams.AddCreated()->SetDataAsAnsiString("r" + std::to_string(run));
    processor.FSQLParams.AddCreated()->SetDataAsSignedInt32(run * 10 + 1);
    processor.ExecuteQuery();
    EXPECT_EQ(processor.FRowsAffected, 2);
  }
  processor.PrepareStatement("SELECT ID, NAME FROM P ORDER BY ID");
  processor.FSQLParams.Clear();
  TORVCursor* cursor = processor.OpenQuery();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(processor.GetResultDataset()->RecordCount(), 6);
}

TEST_F(PreparedStatement, LookupRunsAgainWithOtherTypesNullsAndChangedTables) {
  Run("CREATE TABLE K (ID INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
  for (int i = 1; i <= 5; ++i) Run("INSERT INTO K VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
  auto q = NewQuery("SELECT * FROM K WHERE ID = :ID");
  q->Prepare();
  const auto get = [&](auto set) {
    set(q->ParamByName("ID"));
    q->Open();
    std::string rows = Rows(*q);
    q->Close();
    return rows;
  };
  EXPECT_EQ(get([](TParam* p) { p->SetAsInteger(2); }), "2|n2");
  EXPECT_EQ(get([](TParam* p) { p->SetAsInteger(4); }), "4|n4");
  EXPECT_EQ(get([](TParam* p) { p->SetAsString("3"); }), "3|n3");
  EXPECT_EQ(get([](TParam* p) { p->SetAsFloat(5); }), "5|n5");
  EXPECT_EQ(get([](TParam* p) { Null(p, platform::data::ftInteger); }), "") << "= NULL matches no row";
  EXPECT_EQ(get([](TParam* p) { p->SetAsInteger(9); }), "");
  Run("ALTER TABLE K ADD (W INTEGER)");
  Run("UPDATE K SET W = ID * 100");
  EXPECT_EQ(get([](TParam* p) { p->SetAsInteger(1); }), "1|n1|100") << "the new column is seen";
  Run("DROP TABLE K");
  EXPECT_THROW(get([](TParam* p) { p->SetAsInteger(1); }), EORVException);
  Run("CREATE TABLE K (NAME VARCHAR(10), ID INTEGER)");
  Run("INSERT INTO K VALUES ('again', 1)");
  EXPECT_EQ(get([](TParam* p) { p->SetAsInteger(1); }), "again|1");
}

TEST_F(PreparedStatement, UpdateAndDeleteByKeyRunAgain) {
  Run("CREATE TABLE K (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
  for (int i = 1; i <= 5; ++i) Run("INSERT INTO K VALUES (" + std::to_string(i) + ", 0)");
  auto update = NewQuery("UPDATE K SET V = :V WHERE ID = :ID");
  update->Prepare();
  for (int32_t id : {1, 3, 5}) {
    update->ParamByName("V")->SetAsInteger(id * 7);
    update->ParamByName("ID")->SetAsInteger(id);
    update->ExecSQL();
    EXPECT_EQ(update->RowsAffected(), 1);
  }
  Null(update->ParamByName("V"), platform::data::ftInteger);
  update->ParamByName("ID")->SetAsString("2");
  update->ExecSQL();
  auto remove = NewQuery("DELETE FROM K WHERE ID = :ID");
  remove->Prepare();
  for (int32_t id : {4, 4, 1}) {
    remove->ParamByName("ID")->SetAsInteger(id);
    remove->ExecSQL();
  }
  EXPECT_EQ(remove->RowsAffected(), 1);
  EXPECT_EQ(Select("SELECT ID, V FROM K ORDER BY ID"), "2|null;3|21;5|35");
}

// A long script keeps no copy of its tokens and is scanned again from its text when it runs
// again; a short one runs again from its copy. Both give each run's values, also after a DELETE
// that rewrote its own tokens while it parsed, and a parameter missing on a later run is the
// same error either way.
TEST_F(PreparedStatement, LongAndShortScriptsRunAgainWithNewValues) {
  for (const int32_t statements : {3, 2 * static_cast<int32_t>(TORVLexer::kKeptScanTokens) / 10}) {
    SCOPED_TRACE(statements);
    Run("CREATE TABLE S (ID INTEGER, V INTEGER)");
    std::string script;
    for (int32_t i = 0; i < statements; ++i) script += "INSERT INTO S VALUES (" + std::to_string(i) + ", 1);\n";
    script += "DELETE FROM S WHERE ID = :GONE;\nUPDATE S SET V = V + :ADD WHERE ID = 0";
    auto q = NewQuery(script);
    q->Prepare();
    for (int32_t run = 1; run <= 3; ++run) {
      q->ParamByName("GONE")->SetAsInteger(run - 1);
      q->ParamByName("ADD")->SetAsInteger(run);
      q->ExecSQL();
    }
    // Each run inserts every ID, removes every row of ID run - 1 and adds its number to the
    // rows of ID 0. Left: from run 1 the IDs from 3; from run 2 ID 0 (1 + 2 + 3) and the IDs
    // from 3; from run 3 ID 0 (1 + 3), ID 1 and the IDs from 3.
    const int32_t n = statements;
    EXPECT_EQ(Select("SELECT COUNT(*), SUM(V) FROM S"), std::to_string(3 * n - 6) + "|" + std::to_string(3 * n + 2));
    EXPECT_EQ(Select("SELECT ID, V FROM S WHERE ID < 3 ORDER BY ID, V"), "0|4;0|6;1|1");
    // A missing value on a later run is refused before anything runs.
    TORVSQLProcessor& processor = *q->StmtHandle();
    processor.FSQLParams.Clear();
    ExpectCode(30358, [&] { processor.ExecuteQuery(); });
    EXPECT_EQ(Select("SELECT COUNT(*) FROM S"), std::to_string(3 * n - 6));
    Run("DROP TABLE S");
  }
}

// A LIKE pattern that is a text followed by "%" becomes a prefix comparison; a parameter's
// pattern must be judged by each run's value, as SQLite judges it.
TEST_F(PreparedStatement, LikePatternParameterIsJudgedByEachValue) {
  MakeTable("L", {{"NAME", aftString, 10}}, {{testing::S("ab")}, {testing::S("abc")}, {testing::S("a_c")},
                                               {testing::S("xbc")}, {testing::S("b%")}});
  auto q = NewQuery("SELECT NAME FROM L WHERE NAME LIKE :P ORDER BY NAME");
  q->Prepare();
  for (const char* pattern : {"ab%", "a_c", "a%", "%bc", "b%", "abc", "a_%"}) {
    q->ParamByName("P")->SetAsString(pattern);
    q->Open();
    std::string expected;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT NAME FROM L WHERE NAME LIKE ?1 ORDER BY NAME", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, pattern, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
      expected += (expected.empty() ? "" : ";") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    EXPECT_EQ(Rows(*q), expected) << pattern;
    q->Close();
  }
}

}  // namespace
}  // namespace orv
