// Texts that fill their column, at every declared size of VARCHAR and CHAR (1 to 255) and of
// WIDEVARCHAR (1 to 127), read in order through temporary indexes (ORDER BY over a table without
// indexes) and stored ones, ascending and descending, a column alone and before ID. An index
// entry keeps 20 bytes of a longer text and 2 bytes more than it keeps; a text of 22 bytes with
// its end mark (VARCHAR(21), CHAR(21), WIDEVARCHAR(10)) made an entry exactly as large as the
// whole value, which the reads took for a whole key: a descending read of two equal such texts
// answered 30521 "... is damaged" on a sound table, on every store. So did a key of VARCHAR(20)
// and VARCHAR(22), whose cut parts add up to the whole key's size. Rows 1 and 2 hold the same
// text, row 3 the text with a smaller last character, row 4 with a greater one, so that past a
// cut the whole values decide. Statements are compared with SQLite, the table component's walks
// with the rows' known order; on the three stores (a file of 32 KB pages).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_converts.h"

namespace orv::full_size_text_keys_test {
namespace {

struct TextType {
  const char* Sql;  // the column type
  int32_t MaxSize;
};
const TextType kTypes[] = {{"VARCHAR", 255}, {"CHAR", 255}, {"WIDEVARCHAR", 127}};

// The text of Size characters that row Id holds (no 'a' nor 'z' but in the last place).
std::string RowText(int32_t Size, int32_t Id) {
  static const std::string letters = "bcdefghijklmnopqrstuvwxy";
  std::string s;
  for (int32_t i = 0; i < Size; ++i) s += letters[static_cast<size_t>(i) % letters.size()];
  if (Id == 3) s.back() = 'a';
  if (Id == 4) s.back() = 'z';
  return s;
}

std::string Column(int32_t Size) { return "S" + std::to_string(Size); }

// Columns of one table in the test of every size.
constexpr int32_t kSizesPerTable = 32;

class FullSizeTextKeys : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<testing::Store> {
 protected:
  void OpenLargePageStore(testing::Store S) {
    store = S;
    if (S == testing::Store::Memory) {
      name = "MEMORY";
      return;
    }
    const std::string file = dir.File("texts.odb");
    TORVDatabase maker(nullptr);
    maker.SetDatabaseName("Maker");
    maker.SetDatabaseFileName(file);
    maker.SetPageSize(32768);
    maker.CreateDatabase();
    database = NewDatabase("texts", file);
    database->SetMultiUser(S == testing::Store::MultiUserFile);
    database->Open();
    name = "texts";
  }

  // A table of the given sizes of one type on both sides, with Indexes made with it (one commit)
  // as (name prefix, fields, descending fields) for each column S<n>: "$" stands for S<n>, "%"
  // for the column two sizes longer (a shape with "%" only where the table has it).
  struct IndexShape {
    const char* Prefix;
    const char* Fields;
    const char* Descending;
  };
  void MakeTable(const std::string& Name, const TextType& Type, const std::vector<int32_t>& Sizes,
                 const std::vector<IndexShape>& Indexes) {
    std::string ddl = "CREATE TABLE " + Name + " (ID INTEGER";
    for (int32_t n : Sizes) ddl += ", " + Column(n) + " " + Type.Sql + "(" + std::to_string(n) + ")";
    Exec(ddl + ")");
    TORVTable table;
    table.SetDatabaseName(name);
    table.SetTableName(Name);
    TORVAdvancedFieldType type = aftUnknown;
    ASSERT_TRUE(SQLNameToAdvancedFieldType(Type.Sql, type));
    table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    const auto with = [](std::string Shape, int32_t Size) {
      for (size_t at = Shape.find_first_of("$%"); at != std::string::npos; at = Shape.find_first_of("$%"))
        Shape.replace(at, 1, Column(Shape[at] == '$' ? Size : Size + 2));
      return Shape;
    };
    for (int32_t n : Sizes) table.AdvFieldDefs().Add(Column(n), type, n, false);
    for (int32_t n : Sizes)
      for (const IndexShape& x : Indexes)
        if (std::string(x.Fields).find('%') == std::string::npos || n + 2 <= Sizes.back())
          table.AdvIndexDefs().Add(x.Prefix + Column(n), with(x.Fields, n), {}, false, with(x.Descending, n));
    ASSERT_NO_THROW(table.CreateTable()) << Name;
  }

  // The four rows of every table, in one transaction.
  void FillTables(const std::vector<std::pair<std::string, std::vector<int32_t>>>& Tables) {
    std::vector<std::string> inserts;
    for (const auto& [table, sizes] : Tables) {
      std::string insert = "INSERT INTO " + table + " VALUES ";
      for (int32_t id = 1; id <= 4; ++id) {
        insert += std::string(id > 1 ? ", " : "") + "(" + std::to_string(id);
        for (int32_t n : sizes) insert += ", '" + RowText(n, id) + "'";
        insert += ")";
      }
      inserts.push_back(insert);
    }
    ASSERT_NO_THROW(Ours("START TRANSACTION"));
    for (const std::string& insert : inserts) ASSERT_NO_FATAL_FAILURE(Both(insert));
    ASSERT_NO_THROW(Ours("COMMIT"));
  }

  void ExpectOrdered(const std::string& What, const std::string& Sql) {
    const std::string problem = Compare({Sql, Sql}, true);
    EXPECT_TRUE(problem.empty()) << What << ": " << Sql << "\n" << problem;
  }

  // Each index of Shapes on each column of the table read by the table component, forward and
  // backward: rows 3, then 1 and 2 (in that order where ID goes on the key), then 4; descending
  // the other way.
  void WalkIndexes(const std::string& TableName, const std::vector<int32_t>& Sizes,
                   const std::vector<IndexShape>& Shapes) {
    TORVTable table;
    table.SetDatabaseName(name);
    table.SetTableName(TableName);
    table.Open();
    for (int32_t n : Sizes) {
      for (const IndexShape& shape : Shapes) {
        if (std::string(shape.Fields).find('%') != std::string::npos && n + 2 > Sizes.back()) continue;
        const std::string index = shape.Prefix + Column(n);
        const bool descending = *shape.Descending != '\0';
        for (const bool forward : {true, false}) {
          std::string ids;
          try {
            table.SetIndexName(index);
            if (forward) {
              for (table.First(); !table.Eof(); table.Next()) ids += table.FieldByName("ID")->AsString();
            } else {
              for (table.Last(); !table.Bof(); table.Prior()) ids.insert(0, table.FieldByName("ID")->AsString());
            }
          } catch (const std::exception& e) {
            ids = e.what();
          }
          const std::string ends = descending ? "43" : "34";
          const bool by_id = std::string(shape.Fields).find("ID") != std::string::npos;
          const bool ok = ids.size() == 4 && ids[0] == ends[0] && ids[3] == ends[1] &&
                          (ids.substr(1, 2) == "12" || (!by_id && ids.substr(1, 2) == "21"));
          EXPECT_TRUE(ok) << TableName << " index " << index << (forward ? " forward: " : " backward: ") << ids;
        }
      }
    }
    table.Close();
  }
};

// Every size, in tables of a few sizes each with two indexes on each column (descending alone;
// ascending before ID), read by the table component both ways; on MEMORY also by SQL through
// temporary indexes, descending before ID and ascending alone (a temporary index is the same on
// every store, and a statement on a file costs several times as much: the sizes about the cut
// are read every way on every store).
TEST_P(FullSizeTextKeys, EverySizeReadsInOrder) {
  OpenLargePageStore(GetParam());
  const std::vector<IndexShape> kShapes = {{"D", "$", "$"}, {"I", "$;ID", ""}};
  std::vector<std::pair<std::string, std::vector<int32_t>>> tables;
  std::vector<const TextType*> types;
  for (const TextType& type : kTypes) {
    for (int32_t first = 1; first <= type.MaxSize; first += kSizesPerTable) {
      std::vector<int32_t> sizes;
      for (int32_t n = first; n <= std::min(type.MaxSize, first + kSizesPerTable - 1); ++n) sizes.push_back(n);
      const std::string table = std::string("X") + type.Sql + std::to_string(first);
      ASSERT_NO_FATAL_FAILURE(MakeTable(table, type, sizes, kShapes));
      tables.push_back({table, sizes});
      types.push_back(&type);
    }
  }
  ASSERT_NO_FATAL_FAILURE(FillTables(tables));
  for (size_t t = 0; t < tables.size(); ++t) {
    const auto& [table, sizes] = tables[t];
    WalkIndexes(table, sizes, kShapes);
    if (GetParam() != testing::Store::Memory) continue;
    for (int32_t n : sizes) {
      const std::string c = Column(n), what = std::string(types[t]->Sql) + "(" + std::to_string(n) + ")";
      ExpectOrdered(what, "SELECT ID FROM " + table + " ORDER BY " + c + " DESC, ID");
      ExpectOrdered(what, "SELECT " + c + " FROM " + table + " ORDER BY " + c);
    }
  }
}

// The sizes about the cut (a whole text of 20 bytes, one cut by 1, 2 and 3 bytes), every way:
// temporary and stored, ascending and descending, alone, before ID and before the column two
// sizes longer (VARCHAR(20) before VARCHAR(22): cut parts as large as the whole key together),
// read by SQL and the stored ones by the table component both ways.
TEST_P(FullSizeTextKeys, SizesAboutTheCutReadInOrderEveryWay) {
  OpenLargePageStore(GetParam());
  const std::vector<IndexShape> kShapes = {
      {"A", "$", ""}, {"D", "$", "$"}, {"IA", "$;ID", ""}, {"ID", "$;ID", "$"}, {"PD", "$;%", "$;%"}};
  std::vector<std::pair<std::string, std::vector<int32_t>>> tables;
  for (const TextType& type : kTypes) {
    const bool wide = std::string(type.Sql) == "WIDEVARCHAR";
    const std::vector<int32_t> sizes = wide ? std::vector<int32_t>{9, 10, 11, 12} : std::vector<int32_t>{19, 20, 21, 22, 23};
    ASSERT_NO_FATAL_FAILURE(MakeTable(std::string("P") + type.Sql, type, sizes, {}));
    ASSERT_NO_FATAL_FAILURE(MakeTable(std::string("X") + type.Sql, type, sizes, kShapes));
    tables.push_back({std::string("P") + type.Sql, sizes});
    tables.push_back({std::string("X") + type.Sql, sizes});
  }
  ASSERT_NO_FATAL_FAILURE(FillTables(tables));
  for (const auto& [table, sizes] : tables) {
    for (int32_t n : sizes) {
      const std::string c = Column(n), what = table + "." + c;
      for (const char* order : {" DESC", ""}) {
        ExpectOrdered(what, "SELECT " + c + " FROM " + table + " ORDER BY " + c + order);
        ExpectOrdered(what, "SELECT ID FROM " + table + " ORDER BY " + c + order + ", ID");
      }
      if (n + 2 <= sizes.back())
        for (const char* order : {" DESC", ""})
          ExpectOrdered(what, "SELECT " + c + ", " + Column(n + 2) + " FROM " + table + " ORDER BY " + c + order + ", " +
                                  Column(n + 2) + order);
    }
  }
  for (const auto& [table, sizes] : tables)
    if (table[0] == 'X') WalkIndexes(table, sizes, kShapes);
}

INSTANTIATE_TEST_SUITE_P(Stores, FullSizeTextKeys, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::full_size_text_keys_test
