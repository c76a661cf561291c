// The table component over MEMORY tables: the current index by name or by columns, key search,
// ranges, master/detail, BLOB defaults, Exists, and the maintenance of the stored table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/tests/table_test_support.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_source.h"

namespace orv::testing {
namespace {

using namespace platform::data;

class TableTest : public EngineTest {
 protected:
  // ID, NAME, CITY; indexes PK (ID) and BYNAME (NAME, ID).
  std::unique_ptr<TORVTable> Customers() {
    // BYNAME sorts on NAME, then ID, so the two Mayer rows come in ID order.
    auto t = MakeTable("MEMORY", "CUST", {{"ID", ftInteger}, {"NAME", ftString, 20}, {"CITY", ftString, 20}},
                       {{"PK", "ID", {ixPrimary, ixUnique}}, {"BYNAME", "NAME;ID", {}}});
    t->Open();
    // IDs run 1 to 5: Mayer, Adams, Mayer, Zorn, Berg. By NAME and ID the order is 2, 5, 1, 3, 4.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Mayer", "Ulm"}, {"Adams", "Bonn"}, {"Mayer", "Bonn"}, {"Zorn", "Ulm"}, {"Berg", "Kiel"}};
    int id = 1;
    for (const auto& [name, city] : rows) t->AppendRecord({id++, name, city});
    t->First();
    return t;
  }
  static std::vector<int> Ids(TORVTable& t) {
    std::vector<int> ids;
    // The walk ends with the cursor at Eof, so callers reposition before reading fields.
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID")->AsInteger());
    return ids;
  }
};

TEST_F(TableTest, IndexFieldNamesChoosesAnIndexWhoseLeadingColumnsMatch) {
  auto t = Customers();
  // No index is named, but BYNAME is picked because its leading column is NAME. IndexFieldCount
  // then reports both of BYNAME's columns.
  t->SetIndexFieldNames("NAME");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldNames(), "NAME");
  EXPECT_EQ(t->IndexFieldCount(), 2);
  EXPECT_EQ(t->GetIndexField(0)->FieldName(), "NAME");
  EXPECT_EQ(Ids(*t), (std::vector<int>{2, 5, 1, 3, 4}));
  // Setting IndexName clears IndexFieldNames, and the order becomes PK's.
  t->SetIndexName("PK");
  EXPECT_EQ(t->IndexFieldNames(), "");
  EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4, 5}));
  // PK has a single column, so position 1 is out of range. The message starts with the table name
  // followed by "Table".
  EXPECT_EQ(DatabaseErrorOf([&] { t->GetIndexField(1); }), "CUSTTable: Field index out of range");
  ASSERT_EQ(t->IndexDefs().Count(), 2);
  EXPECT_EQ(t->IndexDefs().Find("BYNAME")->Fields(), "NAME;ID");
}

TEST_F(TableTest, FindKeyMatchesTheLeadingColumnsItIsGiven) {
  auto t = Customers();
  t->SetIndexName("BYNAME");
  // A partial key matches on the leading column only; the first Mayer by ID is 1, while {"Mayer",
  // 3} finds ID 3.
  ASSERT_TRUE(t->FindKey({"Mayer"}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
  ASSERT_TRUE(t->FindKey({"Mayer", 3}));
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
  t->First();
  EXPECT_FALSE(t->FindKey({"Nobody"}));
  // After First the cursor is on Adams (ID 2), and a failed FindKey leaves it there.
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 2);  // stays where it was
  // FindNearest goes to the first key not below the value: "N" lands on Zorn. "Zz" is past every
  // key, so it lands on the last record.
  t->FindNearest({"N"});
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Zorn");
  t->FindNearest({"Zz"});
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Zorn");  // past the end: the last record

  // In key mode only columns of the current index take values; CITY is not in BYNAME, so setting
  // it gives 20019.
  t->SetKey();
  t->FieldByName("NAME")->SetAsString("Berg");
  EXPECT_EQ(CodeOf([&] { t->FieldByName("CITY")->SetAsString("x"); }), 20019);
  // With one key field counted, GotoKey compares NAME only. Post ends key mode, after which
  // KeyFieldCount raises.
  t->SetKeyFieldCount(1);
  EXPECT_EQ(t->KeyFieldCount(), 1);
  t->Post();
  EXPECT_EQ(DatabaseErrorOf([&] { t->KeyFieldCount(); }), "CUSTTable: Dataset not in edit or insert mode");
  ASSERT_TRUE(t->GotoKey());
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 5);

  t->SetIndexName("");
  // An empty IndexName removes the current index, and key searches then raise.
  EXPECT_EQ(DatabaseErrorOf([&] { t->FindKey({1}); }), "CUSTTable: No index currently active");
}

TEST_F(TableTest, ARangeIsAppliedOnceAndCancelled) {
  auto t = Customers();
  t->SetIndexName("BYNAME");
  // The bounds keep Berg (5), Mayer (1) and Mayer (3); Adams sorts before "B" and Zorn after "N".
  // RecordCount counts only the range.
  t->SetRange({"B"}, {"N"});
  EXPECT_EQ(Ids(*t), (std::vector<int>{5, 1, 3}));
  EXPECT_EQ(t->RecordCount(), 3);
  t->First();
  t->Next();
  // The cursor is on ID 1, and repeating the same bounds leaves it there.
  t->SetRange({"B"}, {"N"});  // the same bounds: nothing moves
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
  // Cancelling the range brings back all five rows and keeps the current record.
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 5);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 1);
}

TEST_F(TableTest, ADetailFollowsItsMaster) {
  // BYCUST leads with CUST, so the master field ID is matched against CUST.
  auto orders = MakeTable("MEMORY", "ORD", {{"NO", ftInteger}, {"CUST", ftInteger}, {"NOTE", ftMemo}},
                          {{"BYCUST", "CUST;NO", {}}});
  orders->Open();
  // Customer 1 has orders 10 and 11, customer 3 has order 12, and customer 2 has none.
  for (auto [no, cust] : std::vector<std::pair<int, int>>{{10, 1}, {11, 1}, {12, 3}}) orders->AppendRecord({no, cust});
  orders->Close();
  auto customers = Customers();
  TDataSource source;
  source.SetDataSet(customers.get());
  orders->SetIndexName("BYCUST");
  orders->SetMasterSource(&source);
  orders->SetMasterFields("ID");
  // The master is on customer 1, so the detail shows its two orders.
  orders->Open();
  EXPECT_EQ(orders->RecordCount(), 2);
  // Moving the master refilters the detail without any call on it.
  customers->Next();  // customer 2 has no orders
  EXPECT_TRUE(orders->IsEmpty());
  EXPECT_EQ(orders->RecordCount(), 0);
  // A new detail record takes CUST from the master's current ID, 2.
  orders->Append();
  EXPECT_EQ(orders->FieldByName("CUST")->AsInteger(), 2);
  orders->FieldByName("NO")->SetAsInteger(20);
  orders->Post();
  EXPECT_EQ(orders->RecordCount(), 1);
  customers->Next();
  EXPECT_EQ(orders->RecordCount(), 1);
  EXPECT_EQ(orders->FieldByName("NO")->AsInteger(), 12);
  // Making the detail its own master is refused.
  EXPECT_EQ(DatabaseErrorOf([&] {
              TDataSource own;
              own.SetDataSet(orders.get());
              orders->SetMasterSource(&own);
            }),
            "ORDTable: Circular datalinks are not allowed");
  // Without a master data set the filter goes, leaving orders 10, 11, 12 and 20.
  source.SetDataSet(nullptr);  // the link goes: the range goes
  EXPECT_EQ(orders->RecordCount(), 4);
}

TEST_F(TableTest, NewRecordsGetTheDefaultTextOfBlobColumns) {
  TORVTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("NOTES");
  t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
  TORVAdvFieldDef* memo = t.AdvFieldDefs().Add("TEXT", aftMemo, 0, false);
  // The memo default shows on a new record before Post. Because TEXT is never set, the stored row
  // holds the default after reopening.
  memo->DefaultValue->SetDataAsAnsiString("(none)");
  t.CreateTable();
  t.Open();
  t.Append();
  EXPECT_EQ(t.FieldByName("TEXT")->AsString(), "(none)");
  t.FieldByName("ID")->SetAsInteger(1);
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("TEXT")->AsString(), "(none)");
  t.Close();

  // Field objects in another order than the table's columns: the default still finds its
  // column by name.
  TORVTable reordered;
  reordered.SetDatabaseName("MEMORY");
  reordered.SetTableName("NOTES");
  // The field objects are made in the order TEXT, ID, the reverse of the stored columns.
  reordered.AddField(TFieldDef(nullptr, "TEXT", ftMemo, 0, false).CreateFieldObject());
  reordered.AddField(TFieldDef(nullptr, "ID", ftInteger, 0, false).CreateFieldObject());
  reordered.Open();
  reordered.Append();
  EXPECT_EQ(reordered.FieldByName("TEXT")->AsString(), "(none)");
  // ID has no default, so it stays null.
  EXPECT_TRUE(reordered.FieldByName("ID")->IsNull());
  // Cancel drops the new record, so NOTES still holds one row.
  reordered.Cancel();
}

TEST_F(TableTest, ExistsNeverRaises) {
  // The component is destroyed, but the MEMORY table CUST stays for Exists to find.
  Customers().reset();
  TORVTable t;
  t.SetTableName("CUST");
  // Each missing piece (no database name, an unknown table, a file that cannot be opened) gives
  // false instead of an exception.
  EXPECT_FALSE(t.Exists());  // no database name
  t.SetDatabaseName("MEMORY");
  EXPECT_TRUE(t.Exists());
  t.SetTableName("NOPE");
  EXPECT_FALSE(t.Exists());
  auto db = NewDatabase("Broken", dir.Path() + "/missing.orv");
  db->SetSilentMode(true);
  t.SetDatabaseName("Broken");
  EXPECT_FALSE(t.Exists());  // the file cannot be opened
}

TEST_F(TableTest, LastAutoincValueIsTheSessionsLast) {
  auto t = MakeTable("MEMORY", "AUTO", {{"ID", ftAutoInc}, {"NAME", ftString, 10}});
  t->Open();
  for (const char* n : {"a", "b", "c"}) t->AppendRecord({Variant(), n});
  // After three appends the last value given is 3, the same as the current record's ID.
  EXPECT_EQ(t->LastAutoincValue("ID"), 3);
  EXPECT_EQ(t->FieldByName("ID")->AsInteger(), 3);
}

TEST_F(TableTest, TheSqlLayersIndexAndDistinctEntryPoints) {
  auto t = Customers();
  // The column, direction and case lists run in parallel, one entry per index column.
  EXPECT_FALSE(t->IndexExists({"CITY"}, {"ASC"}, {"CASE"}));
  bool created = false;
  // When no index matches, one is created; created becomes true and its name is returned.
  const std::string name = t->FindOrCreateIndex({"CITY"}, {"ASC"}, {"CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_FALSE(name.empty());
  EXPECT_TRUE(t->IndexExists({"CITY"}, {"ASC"}, {"CASE"}));
  // The five rows show as one per distinct CITY, ascending: Bonn, Kiel, Ulm.
  t->ApplyDistinct({"CITY"}, {"ASC"}, {"CASE"});
  std::vector<std::string> cities;
  for (t->First(); !t->Eof(); t->Next()) cities.push_back(t->FieldByName("CITY")->AsString());
  EXPECT_EQ(cities, (std::vector<std::string>{"Bonn", "Kiel", "Ulm"}));
  t->Close();
  // Both calls need an open table; on a closed one they raise 10514 and 10319.
  EXPECT_EQ(CodeOf([&] { t->IndexExists({"CITY"}, {"ASC"}, {"CASE"}); }), 10514);
  EXPECT_EQ(CodeOf([&] { t->ApplyDistinct({"CITY"}, {"ASC"}, {"CASE"}); }), 10319);
  // This runs on the closed table, and all five rows are still there after reopening.
  t->ValidateAndRepairMostUpdatedAndRecordPageIndex();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 5);
}

// A distinct view reads the table through a temporary index, which goes with the table's cursors
// (on a file with the table object, on MEMORY with the last cursor): once the view's cursor is
// closed the name is forgotten, and the next open reads the table whole in its stored order.
TEST_F(TableTest, ADistinctViewEndsWithItsCursor) {
  CreateFile(dir.Path() + "/distinct.orv");
  auto db = NewDatabase("DistinctDb", dir.Path() + "/distinct.orv");
  db->Open();
  for (const char* database : {"MEMORY", "DistinctDb"}) {
    SCOPED_TRACE(database);
    auto t = MakeTable(database, "CITIES", {{"ID", ftInteger}, {"CITY", ftString, 20}}, {{"PK", "ID", {ixPrimary}}});
    t->Open();
    // IDs go in as 4, 2, 3, 1, so the stored order differs from PK's. That lets the check at 371
    // tell stored order from index order.
    for (const auto& [id, city] : std::vector<std::pair<int, std::string>>{{4, "Ulm"}, {2, "Bonn"}, {3, "Ulm"}, {1, "Kiel"}})
      t->AppendRecord({id, city});
    t->ApplyDistinct({"CITY"}, {"ASC"}, {"CASE"});
    std::vector<std::string> cities;
    for (t->First(); !t->Eof(); t->Next()) cities.push_back(t->FieldByName("CITY")->AsString());
    EXPECT_EQ(cities, (std::vector<std::string>{"Bonn", "Kiel", "Ulm"}));
    EXPECT_NE(t->IndexName(), "");
    t->Close();
    EXPECT_EQ(t->IndexName(), "");
    t->Open();
    EXPECT_EQ(Ids(*t), (std::vector<int>{4, 2, 3, 1}));
    t->SetIndexName("PK");
    EXPECT_EQ(Ids(*t), (std::vector<int>{1, 2, 3, 4})) << "the table's own index stays";
    // The definitions are marked not updated so that Update reads them again; only PK is left.
    t->IndexDefs().SetUpdated(false);
    t->IndexDefs().Update();
    EXPECT_EQ(t->IndexDefs().Count(), 1) << "the temporary index is gone";
    t->Close();
    // Dropping the table leaves the file database without CITIES.
    t->DeleteTable();
  }
  db->Close();
}

// ---- maintenance

struct CreateCase {
  const char* what;
  TORVAdvancedFieldType type;
  int32_t size;
  TCompressionAlgorithm algorithm;
  uint8_t mode;
  // The native error code CreateTable must raise for this case.
  int32_t code;  // 0: created
};

TEST_F(TableTest, CreateTableChecksItsColumns) {
  // Size 0 is refused for strings and bytes with 30453. ZLIB blobs accept mode 9 but not 0 or 10
  // (20257), and uncompressed blobs accept mode 0.
  const CreateCase cases[] = {
      {"guid without size", aftGuid, 0, caNone, 0, 0},
      {"string of size 0", aftString, 0, caNone, 0, 30453},
      {"bytes of size 0", aftBytes, 0, caNone, 0, 30453},
      {"zlib blob, mode 0", aftBlob, 0, caZLIB, 0, 20257},
      {"zlib blob, mode 10", aftBlob, 0, caZLIB, 10, 20257},
      {"zlib blob, mode 9", aftBlob, 0, caZLIB, 9, 0},
      {"uncompressed blob, mode 0", aftBlob, 0, caNone, 0, 0},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TORVTable t;
    t.SetDatabaseName("MEMORY");
    t.SetTableName("CHECKED");
    t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    t.AdvFieldDefs().Add("COL", c.type, c.size, false, c.algorithm, c.mode);
    EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), c.code);
    // A GUID column declared with size 0 gets size 38.
    if (c.code == 0 && c.type == aftGuid) EXPECT_EQ(t.FieldDefs().Find("COL")->Size(), 38);
  }
  TORVTable nameless;
  nameless.SetDatabaseName("MEMORY");
  nameless.SetTableName("X");
  // A column with an empty name gives 30499.
  nameless.AdvFieldDefs().Add("", aftInteger, 0, false);
  EXPECT_EQ(CodeOf([&] { nameless.CreateTable(); }), 30499);

  // platform definitions only: a GUID column gets its size, a string column needs one
  TORVTable plain;
  plain.SetDatabaseName("MEMORY");
  plain.SetTableName("PLAIN");
  plain.FieldDefs().Add("G", ftGuid, 0);
  plain.CreateTable();
  EXPECT_EQ(plain.FieldDefs().Find("G")->Size(), 38);
  plain.FieldDefs().Add("S", ftString, 0);
  // With the advanced definitions cleared, CreateTable works from FieldDefs again, where S has
  // size 0.
  plain.AdvFieldDefs().Clear();
  EXPECT_EQ(CodeOf([&] { plain.CreateTable(); }), 30453);
}

TEST_F(TableTest, AnIndexOnAnIntegerColumnIndexesItWhole) {
  TORVTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("SIZES");
  t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
  t.AdvFieldDefs().Add("NAME", aftString, 40, false);
  // "5;8" gives a maximum indexed size per column. For the integer ID, 5 becomes 20, the same
  // after creation and after reading the definitions back.
  t.AdvIndexDefs().Add("BOTH", "ID;NAME", {}, false, {}, {}, "5;8");
  t.CreateTable();
  EXPECT_EQ(t.AdvIndexDefs().Find("BOTH")->MaxIndexedSizes, "20;8");
  t.Open();
  t.IndexDefs().Update();
  EXPECT_EQ(t.AdvIndexDefs().Find("BOTH")->MaxIndexedSizes, "20;8");
}

TEST_F(TableTest, CreateReplacesEmptyDeleteAndRenameWorkOnTheStoredTable) {
  auto t = Customers();
  // Emptying is refused while the table is open.
  EXPECT_EQ(DatabaseErrorOf([&] { t->EmptyTable(); }), "CUSTTable: Cannot perform this operation on an open dataset");
  t->Close();
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);
  t->AppendRecord({1, "x", "y"});
  t->Close();

  // Creating CUST again replaces the stored table: one column and no rows.
  auto replaced = MakeTable("MEMORY", "CUST", {{"ONLY", ftInteger}});
  replaced->Open();
  EXPECT_EQ(replaced->FieldCount(), 1);
  EXPECT_EQ(replaced->RecordCount(), 0);
  replaced->Close();

  // The component takes the new name, and the old name stops existing.
  replaced->RenameTable("CLIENTS");
  EXPECT_EQ(replaced->TableName(), "CLIENTS");
  EXPECT_TRUE(replaced->Exists());
  replaced->SetTableName("CUST");
  EXPECT_FALSE(replaced->Exists());
  replaced->SetTableName("CLIENTS");
  replaced->Open();
  // DeleteTable closes the open table itself before removing it.
  replaced->DeleteTable();  // closes first
  EXPECT_FALSE(replaced->Active());
  EXPECT_FALSE(replaced->Exists());
}

TEST_F(TableTest, IndexesAndColumnsAreMaintained) {
  auto t = Customers();
  // An empty index name gives 20046 and an empty column list gives 20047.
  EXPECT_EQ(CodeOf([&] { t->AddIndex("", "CITY", {}); }), 20046);
  EXPECT_EQ(CodeOf([&] { t->AddIndex("BYCITY", "", {}); }), 20047);
  // The fourth argument names CITY as descending, so the first record under BYCITY is Ulm.
  t->AddIndex("BYCITY", "CITY", {}, "CITY");
  t->SetIndexName("BYCITY");
  EXPECT_EQ(t->FieldByName("CITY")->AsString(), "Ulm");  // descending
  t->Close();
  t->DeleteIndex("BYCITY");
  t->IndexDefs().Update();
  EXPECT_EQ(t->IndexDefs().IndexOf("BYCITY"), -1);
  // The current index is cleared before all indexes are deleted.
  t->SetIndexName("");
  t->DeleteAllIndexes();
  t->IndexDefs().Update();
  EXPECT_EQ(t->IndexDefs().Count(), 0);
  // The rename runs on the closed table; after opening, only TOWN is found.
  t->RenameField("CITY", "TOWN");
  t->Open();
  EXPECT_NE(t->FindField("TOWN"), nullptr);
  EXPECT_EQ(t->FindField("CITY"), nullptr);
  EXPECT_FALSE(t->Exclusive());
}

TEST_F(TableTest, TableOperationsRefuseToRunInATransaction) {
  auto t = Customers();
  t->Close();
  TORVDatabase* memory = ORVDefaultSession()->OpenDatabase("MEMORY");
  memory->StartTransaction();
  // The name check runs first, so 20046 comes before the transaction's refusal.
  EXPECT_EQ(CodeOf([&] { t->AddIndex("", "CITY", {}); }), 20046);  // checked before the transaction
  // Each operation refuses with its own code while the transaction runs.
  EXPECT_EQ(CodeOf([&] { t->AddIndex("BYCITY", "CITY", {}); }), 20175);
  EXPECT_EQ(CodeOf([&] { t->CreateTable(); }), 20182);
  EXPECT_EQ(CodeOf([&] { t->DeleteTable(); }), 20183);
  EXPECT_EQ(CodeOf([&] { t->RenameTable("Y"); }), 20181);
  EXPECT_EQ(CodeOf([&] { t->DeleteIndex("BYNAME"); }), 20177);
  EXPECT_EQ(CodeOf([&] { t->DeleteAllIndexes(); }), 20178);
  EXPECT_EQ(CodeOf([&] { t->RenameField("CITY", "TOWN"); }), 20179);
  memory->Rollback();
  // Closing the database balances the OpenDatabase call above.
  ORVDefaultSession()->CloseDatabase(memory);
}

}  // namespace
}  // namespace orv::testing
