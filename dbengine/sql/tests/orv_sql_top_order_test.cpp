// TOP n over ORDER BY: the rows kept while the table is read must be the first n rows of the
// whole ordered result, equal keys in the table's record order, NULLs where a full sort puts
// them. Two oracles: SQLite with the same rows (ties broken by its rowid, which is the insertion
// order), and the engine's own ordered result without TOP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_test_support.h"

namespace orv {
namespace {

using testing::D;
using testing::I;
using testing::N;
using testing::S;

class TopOrder : public testing::SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // Few distinct keys, so that most rows tie; every column has NULLs. Names differ by more than
    // letter case: text is ordered without regard to case, SQLite is told so with NOCASE.
    testing::Rows rows;
    const char* names[] = {"delta", "Alpha", "epsilon", "beta", "zeta", "Gamma"};
    for (int64_t i = 0; i < 300; ++i) {
      const uint64_t h = static_cast<uint64_t>(i) * 2654435761u % 1000003u;
      rows.push_back({I(i), h % 11 == 0 ? N() : I(static_cast<int64_t>(h % 7) - 3),
                      h % 13 == 0 ? N() : D(static_cast<double>(h % 5) / 4.0),
                      h % 17 == 0 ? N() : S(names[h % 6])});
    }
    MakeTable("T", {{"ID", aftInteger}, {"K", aftInteger}, {"X", aftDouble}, {"NAME", aftString, 12}}, rows);
  }
};

TEST_F(TopOrder, KeepsTheFirstRowsOfTheWholeOrder) {
  struct Case {
    std::string select, order, sqlite_order;
  };
  // SQLite puts NULLs first in ascending order and last in descending order, as the engine does.
  const std::vector<Case> cases = {
      {"ID, K, NAME", "K", "K, rowid"},
      {"ID, K, NAME", "K DESC", "K DESC, rowid"},
      {"ID, K, X", "K, X DESC", "K, X DESC, rowid"},
      {"ID, K, X, NAME", "NAME DESC, K, X", "NAME COLLATE NOCASE DESC, K, X, rowid"},
      {"NAME, ID", "NAME", "NAME COLLATE NOCASE, rowid"},
      {"ID AS N, K AS KK", "KK DESC", "K DESC, rowid"},
      {"ID, X", "2 DESC, 1", "X DESC, ID"},
      {"*", "X, K DESC", "X, K DESC, rowid"},
  };
  for (const Case& c : cases) {
    const testing::Rows whole = Run("SELECT " + c.select + " FROM T ORDER BY " + c.order);
    ASSERT_EQ(whole.size(), 300u);
    for (int n : {1, 7, 40, 299, 300, 1000}) {
      const std::string sql = "SELECT TOP " + std::to_string(n) + " " + c.select + " FROM T ORDER BY " + c.order;
      const testing::Rows ours = Run(sql);
      const testing::Rows first(whole.begin(), whole.begin() + std::min<size_t>(n, whole.size()));
      EXPECT_TRUE(testing::SameRows(ours, first)) << sql << "\nours:\n"
                                                  << testing::RowsText(ours) << "whole order:\n"
                                                  << testing::RowsText(first);
      std::string peer_select = c.select;
      if (peer_select == "ID AS N, K AS KK") peer_select = "ID, K";
      const testing::Rows peer = Sqlite("SELECT " + peer_select + " FROM T ORDER BY " + c.sqlite_order + " LIMIT " +
                                        std::to_string(n));
      EXPECT_TRUE(testing::SameRows(ours, peer)) << sql << "\nours:\n"
                                                 << testing::RowsText(ours) << "sqlite:\n"
                                                 << testing::RowsText(peer);
    }
  }
}

// TOP n, m starts at row m of the order; a WHERE filters before the best rows are chosen.
TEST_F(TopOrder, SkipsAndFilters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT TOP 5, 3 ID, K FROM T ORDER BY K DESC", "SELECT ID, K FROM T ORDER BY K DESC, rowid LIMIT 5 OFFSET 2"},
      {"SELECT TOP 10, 295 ID, K FROM T ORDER BY K", "SELECT ID, K FROM T ORDER BY K, rowid LIMIT 10 OFFSET 294"},
      {"SELECT TOP 4 ID, NAME FROM T WHERE K > 0 ORDER BY NAME DESC",
       "SELECT ID, NAME FROM T WHERE K > 0 ORDER BY NAME COLLATE NOCASE DESC, rowid LIMIT 4"},
      {"SELECT TOP 0 ID FROM T ORDER BY K", "SELECT ID FROM T ORDER BY K LIMIT 0"},
  };
  for (const auto& [sql, peer_sql] : cases) {
    const testing::Rows ours = Run(sql);
    const testing::Rows peer = Sqlite(peer_sql);
    EXPECT_TRUE(testing::SameRows(ours, peer)) << sql << "\nours:\n"
                                               << testing::RowsText(ours) << "sqlite:\n"
                                               << testing::RowsText(peer);
  }
}

// The same choice from a table in a database file (opened multi-user and single-user), read
// through its page cache.
class TopOrderOnFile : public TopOrder, public ::testing::WithParamInterface<testing::Store> {};

TEST_P(TopOrderOnFile, SameFromADatabaseFile) {
  CreateFile(dir.File("top.orv"));
  auto disk = NewDatabase("TopDb", dir.File("top.orv"));
  disk->SetMultiUser(GetParam() == testing::Store::MultiUserFile);
  disk->Open();
  auto* session = dynamic_cast<TORVLocalSession*>(disk->Handle());
  ASSERT_NE(session, nullptr);
  {
    // T's rows, in T's record order, into a table D of the file.
    TORVAODataset from(memory.get(), temp.get());
    from.Open("T");
    TORVFieldDefs fields;
    for (int32_t i = 0; i < from.FieldCount(true); ++i) {
      TORVFieldDef* f = fields.AddCreated();
      f->Name = from.FieldDef(i, true)->Name;
      f->SetFieldDefDataType(from.FieldDef(i, true)->AdvancedFieldType, from.FieldDef(i, true)->FieldSize);
    }
    TORVLocalCursor creator;
    creator.FSession = session;
    creator.FTableName = "D";
    creator.CreateTable(fields, TORVIndexDefs(), TORVConstraintDefs());
    TORVAODataset to(session, temp.get());
    to.Open("D");
    for (from.First(); !from.Eof(); from.Next()) {
      to.Append();
      for (int32_t i = 0; i < from.FieldCount(true); ++i) from.CopyFieldValue(i, true, to, i);
      ASSERT_TRUE(to.Post(false));
    }
  }
  TORVSessionSQLQuery on_disk(session, temp.get());
  const auto run = [&](const std::string& Sql) {
    TORVLocalSQLProcessor p(&on_disk);
    p.PrepareStatement(Sql);
    p.OpenQuery();
    return Read(*p.GetResultDataset());
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ID, K, NAME FROM D ORDER BY K DESC", "ID, K, NAME FROM T ORDER BY K DESC, rowid"},
      {"ID, X, NAME FROM D ORDER BY X, NAME DESC", "ID, X, NAME FROM T ORDER BY X, NAME COLLATE NOCASE DESC, rowid"},
  };
  for (const auto& [ours_from, peer_from] : cases) {
    const testing::Rows whole = run("SELECT " + ours_from);
    ASSERT_EQ(whole.size(), 300u);
    for (int n : {1, 10, 300, 301}) {
      const std::string sql = "SELECT TOP " + std::to_string(n) + " " + ours_from;
      const testing::Rows ours = run(sql);
      const testing::Rows first(whole.begin(), whole.begin() + std::min<size_t>(n, whole.size()));
      const testing::Rows peer = Sqlite("SELECT " + peer_from + " LIMIT " + std::to_string(n));
      EXPECT_TRUE(testing::SameRows(ours, first)) << sql << "\nours:\n" << testing::RowsText(ours);
      EXPECT_TRUE(testing::SameRows(ours, peer)) << sql << "\nours:\n"
                                                 << testing::RowsText(ours) << "sqlite:\n"
                                                 << testing::RowsText(peer);
    }
  }
  disk->Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, TopOrderOnFile, ::testing::ValuesIn(testing::kFileStores), testing::StoreParamName);

}  // namespace
}  // namespace orv
