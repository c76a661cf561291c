// Texts longer than an index entry keeps (20 bytes: 20 characters of VARCHAR and CHAR, 10 of
// WIDEVARCHAR) whose kept characters differ only in case, while the letters beyond the cut
// differ. Texts order by their letters first, case after: 'aAaaaaaaaaaaaaaaaaaaB' comes after
// 'Aaaaaaaaaaaaaaaaaaaaa' (B outweighs the case of the first two letters), yet keys that compared
// their kept parts let the case decide. ORDER BY S answered 1, 2 with and without an index (the
// sort goes through a temporary index), S < 'Aaaaaaaaaaaaaaaaaaaaa' answered row 1 through an
// index on S and no row without one, and the table component reading through the index could not
// edit such a row ("record was deleted by other process"). Statements are compared with SQLite
// given the same order (ROOTORDER, ROOTKEY), without an index, then through ascending,
// descending and two-column indexes; the table component walks each index and edits every row
// through it. On the three stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/sql/tests/sqlite_text_order.h"

namespace orv::cut_text_case_keys_test {
namespace {

struct TextColumn {
  const char* Table;
  const char* Type;  // the column type
  int32_t Length;    // characters of every text
  int32_t Kept;      // characters an index entry keeps
};
const TextColumn kColumns[] = {{"XV", "VARCHAR(21)", 21, 20},
                               {"XC", "CHAR(21)", 21, 20},
                               {"XW", "WIDEVARCHAR(11)", 11, 10},
                               {"XL", "VARCHAR(60)", 45, 20}};

// The texts of rows 1.. of a column: kept parts that differ only in case, before letters beyond
// the cut that order them otherwise, and texts of the same letters in other cases.
std::vector<std::string> Texts(const TextColumn& C) {
  const auto n = static_cast<size_t>(C.Length), k = static_cast<size_t>(C.Kept);
  const std::string lower(n, 'a');
  std::vector<std::string> t;
  t.push_back("aA" + std::string(n - 3, 'a') + "B");                // 1: after 2 by its last letter
  t.push_back("A" + std::string(n - 1, 'a'));                        // 2
  t.push_back(std::string(k, 'A') + std::string(n - k - 1, 'a') + "b");  // 3: after 1 (b after a)
  t.push_back(lower);                                                 // 4: before 2 (case only)
  t.push_back(std::string(k, 'a') + std::string(n - k, 'A'));        // 5: case beyond the cut
  t.push_back("a" + std::string(k - 1, 'A') + std::string(n - k - 1, 'a') + "C");  // 6: last
  t.push_back(std::string(n - 1, 'A') + "B");                       // 7: with 1 and 3 by letters
  t.push_back("aAa" + std::string(n - 4, 'a') + "A");               // 8: case beyond, before 1
  return t;
}

class CutTextCaseKeys : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<testing::Store> {
 protected:
  void Check(const std::string& Ours, const std::string& Theirs, bool Ordered) {
    const std::string problem = Compare({Ours, Theirs}, Ordered);
    EXPECT_TRUE(problem.empty()) << Ours << "\n" << problem;
  }

  // Orders and comparisons of the column's texts against SQLite; What names the indexes there.
  void CheckStatements(const TextColumn& C, const std::string& What) {
    SCOPED_TRACE(std::string(C.Type) + ", " + What);
    const std::string x = C.Table;
    for (const char* order : {"", " DESC"}) {
      Check("SELECT ID FROM " + x + " ORDER BY S" + order + ", ID",
            "SELECT ID FROM " + x + " ORDER BY S COLLATE ROOTORDER" + order + ", ID", true);
      Check("SELECT ID FROM " + x + " ORDER BY S" + order,
            "SELECT ID FROM " + x + " ORDER BY S COLLATE ROOTORDER" + order, true);
      Check("SELECT ID FROM " + x + " ORDER BY G, S" + order,
            "SELECT ID FROM " + x + " ORDER BY G, S COLLATE ROOTORDER" + order, true);
    }
    const std::vector<std::string> texts = Texts(C);
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string v = "'" + texts[i] + "'";
      for (const char* op : {"<", "=", ">", "<=", ">="}) {
        Check("SELECT ID FROM " + x + " WHERE S " + op + " " + v,
              "SELECT ID FROM " + x + " WHERE ROOTKEY(S) " + op + " ROOTKEY(" + v + ")", false);
        Check("SELECT ID FROM " + x + " WHERE G = 1 AND S " + op + " " + v,
              "SELECT ID FROM " + x + " WHERE G = 1 AND ROOTKEY(S) " + op + " ROOTKEY(" + v + ")", false);
      }
      for (size_t j = 0; j < texts.size(); ++j) {
        if (j == i) continue;
        const std::string w = "'" + texts[j] + "'";
        // BETWEEN compares texts without regard to case.
        Check("SELECT ID FROM " + x + " WHERE S BETWEEN " + v + " AND " + w,
              "SELECT ID FROM " + x + " WHERE ROOTKEY(lower(S)) BETWEEN ROOTKEY(lower(" + v + ")) AND ROOTKEY(lower(" +
                  w + "))",
              false);
      }
    }
  }

  // The rows' IDs in the order SQLite gives for Order (over S and ID).
  std::string SqliteOrder(const std::string& Table, const std::string& Order) {
    std::string ids;
    for (const auto& row : Sqlite("SELECT ID FROM " + Table + " ORDER BY " + Order)) ids += testing::CellText(row[0]) + " ";
    return ids;
  }

  // The table component walks each index of the table both ways in SQLite's order, then edits
  // every row it shows through the index (N = 10 * ID); SQL then shows every row edited.
  void WalkAndEdit(const TextColumn& C) {
    SCOPED_TRACE(C.Type);
    const std::string x = C.Table;
    struct Walk {
      std::string Index, Order;
    };
    const Walk kWalks[] = {{x + "_S", "S COLLATE ROOTORDER"},
                           {x + "_SD", "S COLLATE ROOTORDER DESC"},
                           {x + "_SI", "S COLLATE ROOTORDER, ID"},
                           {x + "_GS", "G, S COLLATE ROOTORDER DESC"}};
    TORVTable table;
    table.SetDatabaseName(name);
    table.SetTableName(x);
    ASSERT_NO_THROW(table.Open());
    for (const Walk& walk : kWalks) {
      const std::string expected = SqliteOrder(x, walk.Order);
      std::string forward, backward;
      try {
        table.SetIndexName(walk.Index);
        for (table.First(); !table.Eof(); table.Next()) forward += table.FieldByName("ID")->AsString() + " ";
        for (table.Last(); !table.Bof(); table.Prior()) backward.insert(0, table.FieldByName("ID")->AsString() + " ");
      } catch (const std::exception& e) {
        forward += e.what();
      }
      EXPECT_EQ(forward, expected) << walk.Index << " forward";
      EXPECT_EQ(backward, expected) << walk.Index << " backward";
    }
    std::string edited;
    try {
      table.SetIndexName(x + "_S");
      for (table.First(); !table.Eof(); table.Next()) {
        const int64_t id = table.FieldByName("ID")->AsLargeInt();
        table.Edit();
        table.FieldByName("N")->SetAsLargeInt(10 * id);
        table.Post();
        edited += std::to_string(id) + " ";
      }
    } catch (const std::exception& e) {
      edited += e.what();
    }
    EXPECT_EQ(edited, SqliteOrder(x, "S COLLATE ROOTORDER"));
    table.Close();
    Exec("UPDATE " + x + " SET N = 10 * ID");
    Check("SELECT ID, N FROM " + x, "SELECT ID, N FROM " + x, false);
  }
};

TEST_P(CutTextCaseKeys, OrderAndComparisonsGoByTheLettersBeyondTheCut) {
  OpenStore(GetParam());
  testing::RegisterRootTextOrder(db);
  for (const TextColumn& c : kColumns) {
    const std::string x = c.Table;
    ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE " + x + " (ID INTEGER, G INTEGER, N INTEGER, S " + c.Type + ")"));
    const std::vector<std::string> texts = Texts(c);
    for (size_t i = 0; i < texts.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(
          Both("INSERT INTO " + x + " VALUES (" + std::to_string(i + 1) + ", 1, 0, '" + texts[i] + "')"));
    CheckStatements(c, "no index");
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX " + x + "_S ON " + x + " (S)"));
    CheckStatements(c, "index on S");
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX " + x + "_SD ON " + x + " (S DESC)"));
    CheckStatements(c, "indexes on S and S descending");
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX " + x + "_SI ON " + x + " (S, ID)"));
    ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX " + x + "_GS ON " + x + " (G, S DESC)"));
    CheckStatements(c, "indexes on S, S descending, (S, ID) and (G, S descending)");
    WalkAndEdit(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, CutTextCaseKeys, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::cut_text_case_keys_test
