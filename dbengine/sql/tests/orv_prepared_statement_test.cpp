// Prepared statements run again with new parameter values: an INSERT ... VALUES keeps its parse
// while the parameters keep their types, every other statement is parsed again from the same
// tokens. Whatever runs again must give the rows a statement prepared anew would give, also
// with values of other types, NULLs, parameters that name tables, and tables that were
// altered, dropped or made again between the runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_errors.h"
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
  static std::unique_ptr<TORVQuery> NewQuery(const std::string& Sql) { return testing::NewMemoryQuery(Sql); }
  static void Run(const std::string& Sql) { NewQuery(Sql)->ExecSQL(); }
  // The rows of a statement, fields as text joined by "|", rows by ";" (a NULL is "null").
  static std::string Select(const std::string& Sql) {
    auto q = NewQuery(Sql);
    q->Open();
    return Rows(*q);
  }
  static std::string Rows(platform::data::TDataSet& ds) { return testing::DatasetRowsText(ds); }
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

// The statement's target keeps the definition lists of its last run and overwrites them on
// the next: a table made again with as many columns of other types, sizes, defaults and
// constraints must be written as the new table says, never as the old lists said.
TEST_F(PreparedStatement, InsertIntoATableMadeAgainWithTheSameShapeUsesTheNewDefinitions) {
  Run("CREATE TABLE P (ID INTEGER NOT NULL, NAME VARCHAR(10), N INTEGER DEFAULT 5, PRIMARY KEY (ID))");
  auto q = NewQuery("INSERT INTO P (ID, NAME) VALUES (:ID, :NAME)");
  q->Prepare();
  const auto put = [&](const char* id, const char* name) {
    q->ParamByName("ID")->SetAsString(id);
    if (name)
      q->ParamByName("NAME")->SetAsString(name);
    else
      Null(q->ParamByName("NAME"), platform::data::ftString);
    q->ExecSQL();
  };
  put("1", "a");
  EXPECT_THROW(put("1", "b"), EORVEngineError) << "the primary key refuses a second 1";
  EXPECT_EQ(Select("SELECT ID, NAME, N FROM P"), "1|a|5");
  Run("DROP TABLE P");
  Run("CREATE TABLE P (ID VARCHAR(8), NAME INTEGER, N VARCHAR(4) DEFAULT 'zz')");
  put("x1", "7");
  put("x1", "8");
  EXPECT_EQ(Select("SELECT ID, NAME, N FROM P ORDER BY NAME"), "x1|7|zz;x1|8|zz")
      << "no key any more, the new types and the new default";
  Run("DROP TABLE P");
  Run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10) NOT NULL, N DOUBLE DEFAULT 0.5)");
  put("3", "c");
  EXPECT_THROW(put("4", nullptr), EORVEngineError) << "the new NOT NULL";
  EXPECT_EQ(Select("SELECT ID, NAME, N FROM P"), "3|c|0.5");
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
  // Made again with as many columns, the names where they were, other types: the table's
  // cursor reopened for the run copies the new definitions over its old ones.
  Run("DROP TABLE K");
  Run("CREATE TABLE K (NAME DOUBLE, ID VARCHAR(5))");
  Run("INSERT INTO K VALUES (2.5, 'x')");
  Run("INSERT INTO K VALUES (-1, '1')");
  EXPECT_EQ(get([](TParam* p) { p->SetAsString("1"); }), "-1|1");
  EXPECT_EQ(get([](TParam* p) { p->SetAsString("x"); }), "2.5|x");
}

// A query that copies one table's rows keeps its plan and its result table between runs: the
// same command object answers while the parameters keep their types, with the rows and the
// column types a new prepare gives, and a table whose columns changed is planned anew.
TEST_F(PreparedStatement, QueryOfOneTableKeepsItsPlanUntilTheTableChanges) {
  Run("CREATE TABLE K (ID AUTOINC, NAME VARCHAR(10), V DOUBLE, PRIMARY KEY (ID))");
  for (int i = 1; i <= 6; ++i)
    Run("INSERT INTO K (NAME, V) VALUES ('n" + std::to_string(i) + "', " + std::to_string(i) + ".5)");
  struct Shape {
    const char* Sql;
    const char* Param;
  };
  for (const Shape& shape : {Shape{"SELECT * FROM K WHERE ID = :P", "P"},
                             Shape{"SELECT NAME AS N, ID FROM K WHERE ID >= :P AND V < 5", "P"},
                             Shape{"SELECT V, NAME FROM K WHERE NAME = :P OR ID = 6", "P"}}) {
    auto q = NewQuery(shape.Sql);
    q->Prepare();
    const bool text = std::string(shape.Sql).find("NAME = :P") != std::string::npos;
    const TORVSQLCommand* kept = nullptr;
    for (int32_t v : {1, 3, 2, 9, 3}) {
      if (text)
        q->ParamByName(shape.Param)->SetAsString("n" + std::to_string(v));
      else
        q->ParamByName(shape.Param)->SetAsInteger(v);
      q->Open();
      const std::string ours = Rows(*q);
      std::string types;
      for (int i = 0; i < q->FieldCount(); ++i)
        types += std::to_string(static_cast<int>(q->Fields()[i]->DataType())) + ",";
      q->Close();
      // The reference: the same statement and values in a query prepared for this run alone.
      auto fresh = NewQuery(shape.Sql);
      if (text)
        fresh->ParamByName(shape.Param)->SetAsString("n" + std::to_string(v));
      else
        fresh->ParamByName(shape.Param)->SetAsInteger(v);
      fresh->Open();
      std::string fresh_types;
      for (int i = 0; i < fresh->FieldCount(); ++i)
        fresh_types += std::to_string(static_cast<int>(fresh->Fields()[i]->DataType())) + ",";
      EXPECT_EQ(ours, Rows(*fresh)) << shape.Sql << " with " << v;
      EXPECT_EQ(types, fresh_types) << shape.Sql << ": the columns keep their types";
      if (!kept) kept = Command(*q);
      EXPECT_EQ(Command(*q), kept) << shape.Sql << ": the plan is kept";
    }
  }
  // Keys of several columns and indexes that are not unique: a kept plan that stops at the first
  // row of a key would lose the others.
  MakeTable("M", {{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"C", aftString, 5}},
            {{testing::I(1), testing::I(1), testing::S("a")},
             {testing::I(1), testing::I(2), testing::S("b")},
             {testing::I(2), testing::I(1), testing::S("c")},
             {testing::I(2), testing::I(2), testing::S("d")}});
  Run("CREATE UNIQUE INDEX MAB ON M (A, B)");
  Run("CREATE INDEX MB ON M (B)");
  for (const char* sql : {"SELECT C FROM M WHERE A = :P ORDER BY C", "SELECT C FROM M WHERE A = :P",
                          "SELECT C FROM M WHERE B = :P", "SELECT C FROM M WHERE A = :P AND B = :P",
                          "SELECT C FROM M WHERE A = :P OR B = 2", "SELECT C FROM M WHERE A = :P AND C <> 'x'"}) {
    auto m = NewQuery(sql);
    m->Prepare();
    for (int32_t v : {1, 2, 1, 3}) {
      m->ParamByName("P")->SetAsInteger(v);
      m->Open();
      std::string ours;
      std::vector<std::string> sorted;
      for (; !m->Eof(); m->Next()) sorted.push_back(m->Fields()[0]->AsString());
      m->Close();
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& c : sorted) ours += c;
      std::string peer;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, (std::string(sql) + (std::string(sql).find("ORDER") == std::string::npos
                                                                ? " ORDER BY C"
                                                                : "")).c_str(),
                                   -1, &st, nullptr),
                SQLITE_OK)
          << sql;
      for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) sqlite3_bind_int(st, i, v);
      while (sqlite3_step(st) == SQLITE_ROW) peer += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      EXPECT_EQ(ours, peer) << sql << " with " << v;
    }
  }

  auto q = NewQuery("SELECT * FROM K WHERE ID = :P");
  q->Prepare();
  const auto get = [&](int32_t id) {
    q->ParamByName("P")->SetAsInteger(id);
    q->Open();
    std::string rows = Rows(*q);
    q->Close();
    return rows;
  };
  EXPECT_EQ(get(2), "2|n2|2.5");
  const TORVSQLCommand* kept = Command(*q);
  // A row changed by another statement is read at the next run.
  Run("UPDATE K SET NAME = 'changed' WHERE ID = 2");
  EXPECT_EQ(get(2), "2|changed|2.5");
  EXPECT_EQ(Command(*q), kept);
  // The table made again with the same columns: the kept plan reads the new table.
  Run("DROP TABLE K");
  Run("CREATE TABLE K (ID AUTOINC, NAME VARCHAR(10), V DOUBLE, PRIMARY KEY (ID))");
  Run("INSERT INTO K (NAME, V) VALUES ('new', 0)");
  EXPECT_EQ(get(1), "1|new|0");
  EXPECT_EQ(get(2), "");
  // A wider column: planned anew, the longer text comes out whole.
  Run("DROP TABLE K");
  Run("CREATE TABLE K (ID INTEGER, NAME VARCHAR(30), V DOUBLE)");
  Run("INSERT INTO K VALUES (1, 'a name of twenty-five ch', 1)");
  EXPECT_EQ(get(1), "1|a name of twenty-five ch|1");
  EXPECT_NE(Command(*q), kept) << "a changed column plans again";
  // A column renamed away from the condition: a clear error, and the query still works once
  // the table fits again.
  Run("ALTER TABLE K RENAME COLUMN ID TO KEY_ID");
  EXPECT_THROW(get(1), EORVException);
  Run("ALTER TABLE K RENAME COLUMN KEY_ID TO ID");
  EXPECT_EQ(get(1), "1|a name of twenty-five ch|1");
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

// A live result is the table itself: prepared, it keeps its plan and shows at each run the rows
// of the new value, editable, with the edits of the previous run in the table.
TEST_F(PreparedStatement, LiveQueryRunsAgainEditable) {
  Run("CREATE TABLE K (ID INTEGER, G INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
  for (int i = 1; i <= 6; ++i)
    Run("INSERT INTO K VALUES (" + std::to_string(i) + ", " + std::to_string(i % 2) + ", 'n" + std::to_string(i) + "')");
  auto q = NewQuery("SELECT ID, NAME FROM K WHERE G = :G");
  q->SetRequestLive(true);
  q->Prepare();
  const TORVSQLCommand* kept = nullptr;
  for (int32_t g : {1, 0, 1}) {
    q->ParamByName("G")->SetAsInteger(g);
    q->Open();
    EXPECT_FALSE(q->ReadOnly());
    std::string ids;
    for (q->First(); !q->Eof(); q->Next()) ids += q->Fields()[0]->AsString() + q->Fields()[1]->AsString() + ";";
    // The first row of each group gets a mark through the live result.
    q->First();
    q->Edit();
    q->Fields()[1]->SetAsString(q->Fields()[1]->AsString() + "!");
    q->Post();
    q->Close();
    if (g == 1 && !kept) {
      EXPECT_EQ(ids, "1n1;3n3;5n5;");
      kept = Command(*q);
    } else if (g == 0) {
      EXPECT_EQ(ids, "2n2;4n4;6n6;");
    } else {
      EXPECT_EQ(ids, "1n1!;3n3;5n5;") << "the edit of the first run is in the table";
    }
    EXPECT_EQ(Command(*q), kept);
  }
  EXPECT_EQ(Select("SELECT NAME FROM K ORDER BY ID"), "n1!!;n2!;n3;n4;n5;n6");
}

// UPDATE and DELETE keep their row-finding plan between runs while the parameters keep their
// types; every run changes the rows of its own values, a changed table is planned anew, and a
// dropped one is a clear error that changes nothing.
TEST_F(PreparedStatement, UpdateAndDeleteKeepTheirPlanUntilTheTableChanges) {
  Run("CREATE TABLE K (ID INTEGER, V INTEGER, S VARCHAR(10), PRIMARY KEY (ID))");
  for (int i = 1; i <= 6; ++i)
    Run("INSERT INTO K VALUES (" + std::to_string(i) + ", 0, 's" + std::to_string(i) + "')");
  auto update = NewQuery("UPDATE K SET V = :V * 2 + ID, S = :S WHERE ID = :ID OR S = :OLD");
  update->Prepare();
  const auto set = [&](int32_t v, const std::string& text, int32_t id, const std::string& old) {
    update->ParamByName("V")->SetAsInteger(v);
    update->ParamByName("S")->SetAsString(text);
    update->ParamByName("ID")->SetAsInteger(id);
    update->ParamByName("OLD")->SetAsString(old);
    update->ExecSQL();
    return update->RowsAffected();
  };
  EXPECT_EQ(set(10, "a", 1, "s2"), 2);
  const TORVSQLCommand* kept = Command(*update);
  EXPECT_EQ(set(20, "b", 3, "none"), 1);
  EXPECT_EQ(set(30, "c", 9, "s4"), 1);
  EXPECT_EQ(Command(*update), kept) << "the same types keep the plan";
  EXPECT_EQ(Select("SELECT ID, V, S FROM K ORDER BY ID"), "1|21|a;2|22|a;3|43|b;4|64|c;5|0|s5;6|0|s6");
  // A NULL and a text where a number was: planned anew, the values as a new prepare puts them.
  Null(update->ParamByName("V"), platform::data::ftInteger);
  update->ParamByName("ID")->SetAsString("5");
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 1);
  EXPECT_EQ(Select("SELECT ID, V, S FROM K WHERE ID = 5"), "5|null|c");

  auto remove = NewQuery("DELETE FROM K WHERE ID = :ID OR S = :S");
  remove->Prepare();
  const auto drop = [&](int32_t id, const std::string& text) {
    remove->ParamByName("ID")->SetAsInteger(id);
    remove->ParamByName("S")->SetAsString(text);
    remove->ExecSQL();
    return remove->RowsAffected();
  };
  EXPECT_EQ(drop(6, "none"), 1);
  const TORVSQLCommand* kept_delete = Command(*remove);
  EXPECT_EQ(drop(6, "none"), 0);
  EXPECT_EQ(drop(0, "a"), 2);
  EXPECT_EQ(Command(*remove), kept_delete);
  EXPECT_EQ(Select("SELECT ID FROM K ORDER BY ID"), "3;4;5");

  // A new column: both statements are planned anew against the altered table.
  Run("ALTER TABLE K ADD (W INTEGER)");
  EXPECT_EQ(set(1, "d", 3, "none"), 1);
  EXPECT_EQ(Select("SELECT ID, V, S, W FROM K WHERE ID = 3"), "3|5|d|null");
  EXPECT_EQ(drop(4, "none"), 1);
  EXPECT_EQ(Select("SELECT ID FROM K ORDER BY ID"), "3;5");
  // Dropped: a clear error; made again with the columns the statements name: they run on it.
  Run("DROP TABLE K");
  EXPECT_THROW(set(1, "e", 3, "none"), EORVException);
  EXPECT_THROW(drop(3, "none"), EORVException);
  Run("CREATE TABLE K (S VARCHAR(10), ID INTEGER, V INTEGER)");
  Run("INSERT INTO K VALUES ('x', 1, 0)");
  Run("INSERT INTO K VALUES ('y', 2, 0)");
  EXPECT_EQ(set(2, "z", 1, "none"), 1);
  EXPECT_EQ(drop(2, "none"), 1);
  EXPECT_EQ(Select("SELECT S, ID, V FROM K ORDER BY ID"), "z|1|5");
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

// A lookup on a unique one-column index run again and again with one prepared statement: each
// run must find the row of its own value, also when the value is of another type, does not fit
// the column, is NULL, finds nothing after a run that found a row (or the other way round), and
// when rows, the index or other conditions changed between runs. SQLite, given the same rows,
// values and changes, is the reference.
TEST_F(PreparedStatement, KeyLookupFollowsEveryValueAndEveryChangeBetweenRuns) {
  struct Step {
    std::function<void(TParam*)> Set;         // a value for :A, or nil
    std::function<void(sqlite3_stmt*)> Bind;  // the same value for SQLite
    std::string Change;                       // else a statement run on both sides
    std::string What;
  };
  const auto int_value = [](int64_t v) {
    return Step{[v](TParam* p) { p->SetAsLargeInt(v); }, [v](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, v); }, "",
                "int " + std::to_string(v)};
  };
  const auto float_value = [](double v) {
    return Step{[v](TParam* p) { p->SetAsFloat(v); }, [v](sqlite3_stmt* st) { sqlite3_bind_double(st, 1, v); }, "",
                "float " + std::to_string(v)};
  };
  const Step null_value{[](TParam* p) { Null(p, platform::data::ftInteger); },
                        [](sqlite3_stmt* st) { sqlite3_bind_null(st, 1); }, "", "NULL"};
  const auto change = [](const std::string& Sql) { return Step{nullptr, nullptr, Sql, Sql}; };
  const std::vector<Step> steps = {
      int_value(1), int_value(2), int_value(99), int_value(3), float_value(2.0), float_value(2.5), null_value,
      int_value(2), int_value(int64_t{1} << 40), int_value(-3), float_value(-3.0), int_value(0),
      // Rows changed, added and removed between two runs of the same value.
      change("UPDATE K SET V = 'two' WHERE ID = 2"), int_value(2),
      change("DELETE FROM K WHERE ID = 2"), int_value(2), int_value(1),
      change("INSERT INTO K VALUES (2, 20, 'back')"), int_value(2),
      change("UPDATE K SET ID = 7, D = 70 WHERE ID = 3"), int_value(3), int_value(7),
      // The index the lookup walked is dropped, another made, and the first one made again.
      change("DROP INDEX K.KID"), int_value(7), int_value(1),
      change("CREATE UNIQUE INDEX KID ON K (ID DESC)"), int_value(7), null_value, int_value(1), int_value(5),
  };
  const char* const texts[] = {
      "SELECT ID, V FROM K WHERE ID = :A",
      "SELECT ID, V FROM K WHERE :A = ID",
      "SELECT ID, V FROM K WHERE ID = :A AND V <> 'x'",
      "SELECT ID, V FROM K WHERE D = :A * 10",
      "SELECT ID, V FROM K WHERE ID = :A OR D = 10 ORDER BY ID",
  };
  for (const char* text : texts) {
    MakeTable("K", {{"ID", aftInteger, 0}, {"D", aftInteger, 0}, {"V", aftString, 8}},
              {{testing::I(-3), testing::I(-30), testing::S("m")},
               {testing::I(0), testing::N(), testing::S("zero")},
               {testing::I(1), testing::I(10), testing::S("x")},
               {testing::I(2), testing::I(20), testing::S("b")},
               {testing::I(3), testing::I(30), testing::S("c")},
               {testing::I(5), testing::I(50), testing::S("e")}});
    Run("CREATE UNIQUE INDEX KID ON K (ID)");
    Run("CREATE UNIQUE INDEX KD ON K (D DESC)");
    auto q = NewQuery(text);
    q->Prepare();
    for (const Step& step : steps) {
      if (!step.Set) {
        Run(step.Change);
        // Indexes change no result: SQLite's table has none.
        if (step.Change.find("INDEX") == std::string::npos) Exec(step.Change);
        continue;
      }
      step.Set(q->ParamByName("A"));
      q->Open();
      const std::string ours = Rows(*q);
      q->Close();
      std::string peer;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, text, -1, &st, nullptr), SQLITE_OK) << text;
      step.Bind(st);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!peer.empty()) peer += ";";
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* v = sqlite3_column_text(st, c);
          peer += (c ? "|" : "") + (v ? std::string(reinterpret_cast<const char*>(v)) : std::string("null"));
        }
      }
      sqlite3_finalize(st);
      EXPECT_EQ(ours, peer) << text << " with " << step.What;
    }
    q.reset();
    Run("DROP TABLE K");
    Exec("DROP TABLE K");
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

// A name used more than once in one text is one parameter: every use reads its value. SQLite
// binds ":A" the same way, so its answer is the reference, also for NULL and for values of
// other types.
TEST_F(PreparedStatement, RepeatedNamedParameterReadsOneValueAtEveryUse) {
  MakeTable("R", {{"X", aftInteger, 0}, {"Y", aftInteger, 0}},
            {{testing::I(1), testing::I(2)}, {testing::I(2), testing::I(1)}, {testing::I(3), testing::I(3)},
             {testing::I(4), testing::N()}});
  struct Case {
    const char* Sql;
    std::function<void(TParam*)> Set;
    std::function<void(sqlite3_stmt*, int)> Bind;
  };
  const auto int_value = [](int32_t v) {
    return std::make_pair(std::function<void(TParam*)>([v](TParam* p) { p->SetAsInteger(v); }),
                          std::function<void(sqlite3_stmt*, int)>([v](sqlite3_stmt* st, int i) {
                            sqlite3_bind_int(st, i, v);
                          }));
  };
  const auto null_value = std::make_pair(
      std::function<void(TParam*)>([](TParam* p) { Null(p, platform::data::ftInteger); }),
      std::function<void(sqlite3_stmt*, int)>([](sqlite3_stmt* st, int i) { sqlite3_bind_null(st, i); }));
  const char* const texts[] = {
      "SELECT :A + :A AS S FROM R WHERE X = 1",
      "SELECT X FROM R WHERE X = :A OR Y = :A ORDER BY X",
      "SELECT X, :A FROM R WHERE X >= :A AND Y <= :A ORDER BY X",
      "SELECT X FROM R WHERE Y <= :A + 1 OR X * 2 = :A - 0 ORDER BY X",
      "SELECT X FROM R WHERE X = :A OR Y = :B OR Y = :A ORDER BY X",
  };
  for (const char* text : texts) {
    auto q = NewQuery(text);
    q->Prepare();
    // Prepared once, run with several values: each run reads the new value at every use.
    for (const auto& value : {int_value(1), int_value(3), null_value, int_value(2)}) {
      for (int i = 0; i < q->ParamCount(); ++i) value.first(q->Params()[i]);
      q->Open();
      const std::string ours = Rows(*q);
      q->Close();
      std::string peer;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, text, -1, &st, nullptr), SQLITE_OK) << text;
      for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) value.second(st, i);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!peer.empty()) peer += ";";
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* v = sqlite3_column_text(st, c);
          peer += (c ? "|" : "") + (v ? std::string(reinterpret_cast<const char*>(v)) : std::string("null"));
        }
      }
      sqlite3_finalize(st);
      EXPECT_EQ(ours, peer) << text;
    }
  }
  // A data-changing statement: every use of :A in SET and WHERE reads the one value.
  auto update = NewQuery("UPDATE R SET Y = :A * 10 WHERE X = :A OR Y = :A");
  update->ParamByName("A")->SetAsInteger(3);
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 1);
  EXPECT_EQ(Select("SELECT X, Y FROM R ORDER BY X"), "1|2;2|1;3|30;4|null");
}

}  // namespace
}  // namespace orv
