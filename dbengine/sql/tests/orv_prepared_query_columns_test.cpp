// A prepared query opened and closed again and again keeps the columns and fields of its
// result between runs only while its plan refills the same result: whatever changed the
// table's columns in between (this handle, another statement of this process, another
// process) shows at the next open, a caller's own (persistent) fields stay the caller's, and
// the values are those of the run, for keys of any type, NULL and keys that find nothing.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace orv {
namespace {

using platform::data::TParam;

// "NAME,NAME2,..." of the query's fields.
std::string FieldNames(platform::data::TDataSet& Ds) {
  std::string names;
  for (int i = 0; i < Ds.FieldCount(); ++i) names += (i ? "," : "") + Ds.Fields()[i]->FieldName();
  return names;
}

// Opens the prepared query with the key Set gives, and returns "names=rows", closing it again.
// A closed query shows no fields, as a query that never ran.
template <class F>
std::string Lookup(TORVQuery& Q, F&& Set) {
  Set(Q.ParamByName("ID"));
  Q.Open();
  const std::string seen = FieldNames(Q) + "=" + testing::DatasetRowsText(Q);
  Q.Close();
  EXPECT_EQ(Q.FieldCount(), 0) << "a closed query shows no fields";
  EXPECT_EQ(Q.FindField("ID"), nullptr);
  return seen;
}

class PreparedQueryColumns : public testing::SqlTest {
 protected:
  static void Run(const std::string& Sql) { testing::NewMemoryQuery(Sql)->ExecSQL(); }
};

// Every step changes the table (or nothing) and then runs the kept lookup once more.
TEST_F(PreparedQueryColumns, ReopenedLookupShowsTheColumnsOfEachRun) {
  Run("CREATE TABLE K (ID INTEGER, NAME VARCHAR(10), V INTEGER, PRIMARY KEY (ID))");
  for (int i = 1; i <= 5; ++i)
    Run("INSERT INTO K VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "', " + std::to_string(i * 10) +
        ")");
  auto q = testing::NewMemoryQuery("SELECT * FROM K WHERE ID = :ID");
  q->Prepare();
  const auto integer = [](int v) { return [v](TParam* p) { p->SetAsInteger(v); }; };
  struct Step {
    const char* Change;  // run before the lookup; nullptr for none
    std::function<void(TParam*)> Key;
    const char* Expected;
  };
  const std::vector<Step> steps = {
      {nullptr, integer(2), "ID,NAME,V=2|n2|20"},
      {nullptr, integer(4), "ID,NAME,V=4|n4|40"},
      {nullptr, [](TParam* p) { p->SetAsString("3"); }, "ID,NAME,V=3|n3|30"},
      {nullptr, [](TParam* p) { p->SetAsFloat(5); }, "ID,NAME,V=5|n5|50"},
      {nullptr, [](TParam* p) { p->SetAsLargeInt(1); }, "ID,NAME,V=1|n1|10"},
      {nullptr,
       [](TParam* p) {
         p->SetDataType(platform::data::ftInteger);
         p->Clear();
       },
       "ID,NAME,V="},
      {nullptr, integer(99), "ID,NAME,V="},
      {nullptr, integer(2), "ID,NAME,V=2|n2|20"},
      {"ALTER TABLE K ADD (W INTEGER)", integer(2), "ID,NAME,V,W=2|n2|20|null"},
      {"UPDATE K SET W = ID * 100", integer(3), "ID,NAME,V,W=3|n3|30|300"},
      {"ALTER TABLE K DROP (V)", integer(3), "ID,NAME,W=3|n3|300"},
      {nullptr, integer(4), "ID,NAME,W=4|n4|400"},
      {"ALTER TABLE K RENAME COLUMN NAME TO TITLE", integer(4), "ID,TITLE,W=4|n4|400"},
      {"ALTER TABLE K MODIFY (TITLE VARCHAR(30))", integer(5), "ID,TITLE,W=5|n5|500"},
      {"UPDATE K SET TITLE = 'a title of twenty-six ch' WHERE ID = 5", integer(5),
       "ID,TITLE,W=5|a title of twenty-six ch|500"},
      {nullptr, integer(98), "ID,TITLE,W="},
      {nullptr, integer(1), "ID,TITLE,W=1|n1|100"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Change) Run(steps[i].Change);
    EXPECT_EQ(Lookup(*q, steps[i].Key), steps[i].Expected) << "step " << i;
  }
}

// The statement run without opening between two opens (ExecSQL) plans anew after a change:
// the open after it shows the new columns, not those the dataset kept at its close.
TEST_F(PreparedQueryColumns, ExecSQLBetweenOpensAfterAChangeLeavesNoStaleColumns) {
  Run("CREATE TABLE K (ID INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
  Run("INSERT INTO K VALUES (1, 'one')");
  auto q = testing::NewMemoryQuery("SELECT * FROM K WHERE ID = :ID");
  q->Prepare();
  const auto one = [](TParam* p) { p->SetAsInteger(1); };
  EXPECT_EQ(Lookup(*q, one), "ID,NAME=1|one");
  EXPECT_EQ(Lookup(*q, one), "ID,NAME=1|one");
  Run("ALTER TABLE K ADD (W INTEGER)");
  q->ExecSQL();
  Run("ALTER TABLE K DROP (NAME)");
  q->ExecSQL();
  EXPECT_EQ(Lookup(*q, one), "ID,W=1|null");
  // Unprepared and prepared again: a new statement processor, the same columns.
  q->UnPrepare();
  q->Prepare();
  EXPECT_EQ(Lookup(*q, one), "ID,W=1|null");
  EXPECT_EQ(Lookup(*q, one), "ID,W=1|null");
  // A new text: the columns of the new statement.
  q->SetSQL("SELECT W, ID FROM K WHERE ID = :ID");
  q->Prepare();
  EXPECT_EQ(Lookup(*q, one), "W,ID=null|1");
}

// Fields the caller made before opening are the query's fields at every open, bound to the
// columns of that run; a column dropped under one of them is a clear error at the open, and
// the same field works again once the column is back.
TEST_F(PreparedQueryColumns, CallersFieldsStayTheCallersAcrossRuns) {
  Run("CREATE TABLE K (ID INTEGER, NAME VARCHAR(10), V INTEGER, PRIMARY KEY (ID))");
  Run("INSERT INTO K VALUES (1, 'one', 10)");
  Run("INSERT INTO K VALUES (2, 'two', 20)");
  auto q = testing::NewMemoryQuery("SELECT * FROM K WHERE ID = :ID");
  q->Prepare();
  // Two runs with fields of the query's own first: the caller's fields made after them replace
  // what the query kept.
  const auto one = [](TParam* p) { p->SetAsInteger(1); };
  EXPECT_EQ(Lookup(*q, one), "ID,NAME,V=1|one|10");
  EXPECT_EQ(Lookup(*q, one), "ID,NAME,V=1|one|10");
  q->FieldDefs().Update();
  ASSERT_EQ(q->FieldDefs().Count(), 3);
  platform::data::TField* name = q->FieldDefs()[1]->CreateField(*q);
  platform::data::TField* id = q->FieldDefs()[0]->CreateField(*q);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(id, nullptr);
  for (int key : {1, 2, 1, 3, 2}) {
    q->ParamByName("ID")->SetAsInteger(key);
    q->Open();
    ASSERT_EQ(q->FieldCount(), 2);
    EXPECT_EQ(q->Fields()[0], name);
    EXPECT_EQ(q->Fields()[1], id);
    EXPECT_EQ(testing::DatasetRowsText(*q), key == 1 ? "one|1" : key == 2 ? "two|2" : "");
    q->Close();
    EXPECT_EQ(q->FieldCount(), 2) << "the caller's fields stay while closed";
  }
  Run("ALTER TABLE K DROP (NAME)");
  q->ParamByName("ID")->SetAsInteger(1);
  EXPECT_NE(testing::DatabaseErrorOf([&] { q->Open(); }).find("NAME"), std::string::npos);
  EXPECT_FALSE(q->Active());
  Run("ALTER TABLE K ADD (NAME VARCHAR(10))");
  Run("UPDATE K SET NAME = 'back' WHERE ID = 1");
  q->Open();
  EXPECT_EQ(q->Fields()[0], name);
  EXPECT_EQ(testing::DatasetRowsText(*q), "back|1");
  q->Close();
}

// The fields kept between runs read, at every run, the column of their own place in the select
// list: a list in another order than the table's, a column shown twice under two names, texts,
// floats, integers and NULLs, keys that find a row, nothing, or are NULL; SQLite runs the same
// statement on the same rows.
TEST_F(PreparedQueryColumns, KeptFieldsReadTheColumnOfTheirPlaceAtEveryRun) {
  const char* const table[] = {
      "CREATE TABLE P (ID INTEGER, NAME VARCHAR(12), AMOUNT DOUBLE, QTY INTEGER, PRIMARY KEY (ID))",
      "INSERT INTO P VALUES (1, 'first', 1.5, 10)",
      "INSERT INTO P VALUES (2, NULL, -0.25, NULL)",
      "INSERT INTO P VALUES (3, 'third row', NULL, -3)",
      "INSERT INTO P VALUES (4, 'fourth', 1e10, 0)",
  };
  for (const char* sql : table) {
    Run(sql);
    Exec(sql);
  }
  const std::string select = "SELECT QTY, NAME, ID, AMOUNT, NAME AS LABEL FROM P WHERE ID = ";
  auto q = testing::NewMemoryQuery(select + ":ID");
  q->Prepare();
  for (const int key : {3, 3, 99, 1, 0, 2, 99, 4, 1}) {
    // Key 0 stands for NULL, which finds no row.
    if (key == 0) {
      q->ParamByName("ID")->SetDataType(platform::data::ftInteger);
      q->ParamByName("ID")->Clear();
    } else {
      q->ParamByName("ID")->SetAsInteger(key);
    }
    q->Open();
    EXPECT_EQ(FieldNames(*q), "QTY,NAME,ID,AMOUNT,LABEL") << "key " << key;
    testing::Rows ours;
    for (q->First(); !q->Eof(); q->Next()) {
      std::vector<testing::Cell> row;
      for (int i = 0; i < q->FieldCount(); ++i) {
        platform::data::TField* f = q->Fields()[i];
        if (f->IsNull())
          row.emplace_back();
        else if (f->DataType() == platform::data::ftFloat)
          row.emplace_back(f->AsFloat());
        else if (f->DataType() == platform::data::ftInteger || f->DataType() == platform::data::ftLargeint)
          row.emplace_back(f->AsLargeInt());
        else
          row.emplace_back(f->AsString());
      }
      ours.push_back(std::move(row));
    }
    const testing::Rows theirs = Sqlite(select + (key == 0 ? "NULL" : std::to_string(key)));
    EXPECT_TRUE(testing::SameRows(ours, theirs))
        << "key " << key << ": " << testing::DatasetRowsText(*q) << " / " << theirs.size() << " rows";
    q->Close();
  }
}

// ---- another process changes the table between two runs ---------------------------------------

enum ColumnsPeerOp : int32_t {
  kAlter = 2,  // runs the Arg-th statement of kPeerChanges: the rows it changed
};

const char* const kPeerChanges[] = {
    "ALTER TABLE T ADD (W INTEGER)",
    "UPDATE T SET W = ID * 7",
    "ALTER TABLE T RENAME COLUMN V TO AMOUNT",
    "ALTER TABLE T DROP (W)",
};

class PreparedQueryColumnsOfAnotherProcess : public testing::SqlPeerTest {
 protected:
  int Serve(testing::Peer& Self) override { return ServeStatements(Self, kAlter, kPeerChanges); }
};

TEST_F(PreparedQueryColumnsOfAnotherProcess, ReopenedLookupShowsTheOtherProcessesColumns) {
  StartBoth(3);
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL("SELECT * FROM T WHERE ID = :ID");
  q.Prepare();
  const auto key = [](int v) { return [v](TParam* p) { p->SetAsInteger(v); }; };
  EXPECT_EQ(Lookup(q, key(2)), "ID,V=2|0");
  EXPECT_EQ(Lookup(q, key(3)), "ID,V=3|0");
  const char* const expected[] = {"ID,V,W=2|0|null", "ID,V,W=2|0|14", "ID,AMOUNT,W=3|0|21", "ID,AMOUNT=1|0"};
  const int keys[] = {2, 2, 3, 1};
  for (int32_t change = 0; change < static_cast<int32_t>(std::size(kPeerChanges)); ++change) {
    ASSERT_GE(Ask(kAlter, change), 0) << kPeerChanges[change];
    EXPECT_EQ(Lookup(q, key(keys[change])), expected[change]) << "after " << kPeerChanges[change];
    EXPECT_EQ(Lookup(q, key(9)), std::string(expected[change]).substr(0, std::string(expected[change]).find('=') + 1))
        << "a key that finds nothing, after " << kPeerChanges[change];
  }
}

}  // namespace
}  // namespace orv
