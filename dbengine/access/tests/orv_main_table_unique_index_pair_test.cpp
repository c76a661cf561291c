// The table component's index changes beside two UNIQUE indexes over one column. Each carries a
// constraint named C_Unique$ID; a cursor's copy of the constraints made over one of the same shape
// refused the second with 10424 "Duplicate field name C_Unique$ID" once the index change had been
// committed: DeleteIndex of the third index was refused yet done, every later AddIndex refused
// too, and the table could no longer be opened by a component that had read it before. Run with
// the component's table open (its own cursor makes the change) and closed (a cursor of the
// change's own), on MEMORY and on a database file opened multi-user and single-user.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/tests/table_test_support.h"

namespace orv::testing {
namespace {

using namespace platform::data;

enum class Where { Memory, MultiUserFile, SingleUserFile };

class UniqueIndexPair : public EngineTest, public ::testing::WithParamInterface<std::tuple<Where, bool>> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const Where where = std::get<0>(GetParam());
    if (where != Where::Memory) {
      CreateFile(dir.Path() + "/pair.orv");
      db = NewDatabase("PairDb", dir.Path() + "/pair.orv");
      db->SetMultiUser(where == Where::MultiUserFile);
      db->Open();
    }
    table = MakeTable(DatabaseName(), "P", {{"ID", ftInteger}, {"A", ftInteger}});
    table->Open();
    table->AppendRecord({1, 1});
    table->AppendRecord({2, 2});
    if (!Open()) table->Close();
  }
  void TearDown() override {
    table.reset();
    if (db) db->Close();
    db.reset();
    EngineTest::TearDown();
  }
  std::string DatabaseName() const { return std::get<0>(GetParam()) == Where::Memory ? "MEMORY" : "PairDb"; }
  bool Open() const { return std::get<1>(GetParam()); }

  // The indexes of P (name, and " unique"), by name, as the component reads them.
  std::vector<std::string> Indexes() {
    table->IndexDefs().SetUpdated(false);
    table->IndexDefs().Update();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
      const TIndexDef& x = *table->IndexDefs()[i];
      names.push_back(x.Name() + (x.Options().Contains(ixUnique) ? " unique" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The unique constraints a cursor of P reads: "name of index", by index.
  std::vector<std::string> UniqueConstraints() {
    auto reader = OpenTable(DatabaseName(), "P");
    std::vector<std::string> constraints;
    const TORVConstraintDefs& defs = *reader->Handle()->FConstraintDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (defs.GetDef(i)->ConstraintType == ctUnique)
        constraints.push_back(defs.GetDef(i)->Name + " of " +
                              static_cast<const TORVConstraintDefUnique*>(defs.GetDef(i))->IndexName);
    std::sort(constraints.begin(), constraints.end());
    return constraints;
  }
  // Whether a row of an ID that is there already is taken (then it goes again).
  bool TakesADuplicateID() {
    auto writer = OpenTable(DatabaseName(), "P");
    try {
      writer->AppendRecord({2, 7});
    } catch (const std::exception&) {
      writer->Cancel();
      return false;
    }
    for (writer->First(); !writer->Eof(); writer->Next())
      if (writer->FieldByName("A")->AsInteger() == 7) {
        writer->Delete();
        return true;
      }
    ADD_FAILURE() << "the row taken is not there";
    return true;
  }
  int64_t Rows() { return OpenTable(DatabaseName(), "P")->RecordCount(); }

  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table;
};

TEST_P(UniqueIndexPair, EveryIndexChangeWorks) {
  table->AddIndex("P_i1", "A", {});
  table->AddIndex("P_i3", "ID", {ixUnique});
  table->AddIndex("P_i4", "ID", {ixUnique});
  EXPECT_EQ(UniqueConstraints(), (std::vector<std::string>{"C_Unique$ID of P_i3", "C_Unique$ID of P_i4"}));

  ASSERT_NO_THROW(table->DeleteIndex("P_i1"));
  EXPECT_EQ(Indexes(), (std::vector<std::string>{"P_i3 unique", "P_i4 unique"}));
  EXPECT_EQ(CodeOf([&] { table->DeleteIndex("P_i1"); }), 20021);
  EXPECT_FALSE(TakesADuplicateID());

  ASSERT_NO_THROW(table->AddIndex("P_i5", "A", {}));
  ASSERT_NO_THROW(table->DeleteIndex("P_i3"));
  EXPECT_EQ(Indexes(), (std::vector<std::string>{"P_i4 unique", "P_i5"}));
  EXPECT_EQ(UniqueConstraints(), (std::vector<std::string>{"C_Unique$ID of P_i4"}));
  EXPECT_FALSE(TakesADuplicateID()) << "P_i4 keeps its rule";

  ASSERT_NO_THROW(table->AddIndex("P_i3", "ID", {ixUnique}));
  ASSERT_NO_THROW(table->DeleteIndex("P_i4"));
  ASSERT_NO_THROW(table->AddIndex("P_i4", "ID", {ixUnique}));
  EXPECT_EQ(UniqueConstraints(), (std::vector<std::string>{"C_Unique$ID of P_i3", "C_Unique$ID of P_i4"}));
  ASSERT_NO_THROW(table->DeleteIndex("P_i5"));
  ASSERT_NO_THROW(table->DeleteIndex("P_i3"));
  ASSERT_NO_THROW(table->DeleteIndex("P_i4"));
  EXPECT_EQ(Indexes(), std::vector<std::string>{});
  EXPECT_EQ(UniqueConstraints(), std::vector<std::string>{});
  EXPECT_TRUE(TakesADuplicateID()) << "no unique index is left";
  EXPECT_EQ(Rows(), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, UniqueIndexPair,
                         ::testing::Combine(::testing::Values(Where::Memory, Where::MultiUserFile,
                                                              Where::SingleUserFile),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Where, bool>>& p) {
                           const Where w = std::get<0>(p.param);
                           return std::string(w == Where::Memory          ? "Memory"
                                              : w == Where::MultiUserFile ? "MultiUserFile"
                                                                          : "SingleUserFile") +
                                  (std::get<1>(p.param) ? "_TableOpen" : "_TableClosed");
                         });

}  // namespace
}  // namespace orv::testing
