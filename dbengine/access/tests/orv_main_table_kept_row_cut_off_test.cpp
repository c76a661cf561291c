// A table component on a multi-user file keeps its current record by its record id. Another
// process's commit may free that record's page meanwhile, or cut it off the end of the file when
// the pages behind it are free as well. A record's page is only a place to look: a page the file
// no longer holds holds none of the table's records, as a page now free holds none, and the
// component answers for its record as for a record another process deleted.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/tests/table_test_support.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "platform/data/dataset.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace kept_row_cut_off_test {

using namespace platform::data;

constexpr int32_t kRows = 400;

class KeptRowCutOffTest : public PeerFileTest {
 protected:
  // The file with table A (ID, TEXT) of rows 1 .. kRows, the last table of the file.
  void MakeRowsFile() {
    MakeFile([](TORVDatabase& Database) {
      auto t = MakeTable("Archive", "A", {{"ID", ftInteger}, {"TEXT", ftString, 200}});
      t->Open();
      Database.StartTransaction();
      for (int32_t id = 1; id <= kRows; ++id) {
        t->Append();
        t->FieldByName("ID")->SetAsInteger(id);
        t->FieldByName("TEXT")->SetAsString("row " + std::to_string(id) + std::string(150, '.'));
        t->Post();
      }
      Database.Commit(true);
      return true;
    });
  }
  // The peer's side: operation From (1 or more) with argument To deletes the rows of A whose ID is
  // From .. To in one transaction and answers 0; operation 0 ends it.
  int DeleteRows(Peer& Self) {
    int32_t from = Self.Receive();
    int32_t to = Self.Receive();
    if (from <= 0) return 0;
    engine.Startup();
    {
      auto d = OpenDatabase();
      auto t = OpenTable("Archive", "A");
      for (; from > 0; from = Self.Receive(), to = Self.Receive()) {
        d->StartTransaction();
        for (t->First(); !t->Eof();) {
          const int32_t id = t->FieldByName("ID")->AsInteger();
          if (id >= from && id <= to)
            t->Delete();
          else
            t->Next();
        }
        d->Commit(true);
        Self.Send(0);
      }
    }
    engine.Shutdown();
    return 0;
  }
  TORVDiskDatabaseData& Data() const {
    auto* local = dynamic_cast<TORVLocalSession*>(db->Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    if (!data) throw std::logic_error("no database file is open");
    return *data;
  }
  // The error a component's step raises: its message, "" for none.
  template <class F>
  static std::string ErrorOf(F&& Body) {
    try {
      Body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// Table A is walked forward to row kRows - 40 (as a grid scrolled there: the walk reads the
// record pages past the page cache) and stays there while the other process deletes rows in one
// commit. Deleting the rows above kRows / 2 frees the pages from the middle of A on, and the
// commit cuts them off the file; deleting the rows of the record's page frees that page, which
// the file keeps. Either way the component's record is gone, and it answers so: its bookmark is
// no longer valid, it has no record number, an edit or a delete of it raises the error of a
// record another process deleted, and a step forward raises nothing (behind the end of the file
// it finds no record); the file checks sound.
TEST_F(KeptRowCutOffTest, ARecordWhosePageWasCutOffTheFileIsGoneAsOnAFreedPage) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "the file cut off behind the middle of A" : "the record's page freed, the file kept");
    if (std::filesystem::exists(path)) std::filesystem::remove(path);
    MakeRowsFile();
    other = std::make_unique<Peer>([this](Peer& Self) { return DeleteRows(Self); });
    Start();
    {
      auto t = OpenTable("Archive", "A");
      const int32_t id = kRows - 40;
      // The rows of the record's page, and the page.
      int32_t first_on_page = 0, last_on_page = 0, page = -1;
      for (t->First(); !t->Eof(); t->Next()) {
        const int32_t on = TORVPageItemID::ReadFrom(t->GetBookmark().data()).PageNo;
        const int32_t row = t->FieldByName("ID")->AsInteger();
        if (row <= id && on != page) first_on_page = row;
        if (row <= id || on == page) {
          page = on;
          last_on_page = row;
        }
      }
      ASSERT_LT(last_on_page, kRows) << "a page follows the record's page";
      for (t->First(); !t->Eof() && t->FieldByName("ID")->AsInteger() < id;) t->Next();
      ASSERT_EQ(t->FieldByName("ID")->AsInteger(), id);
      const TBookmark kept = t->GetBookmark();
      const int32_t from = cut ? kRows / 2 + 1 : first_on_page;
      const int32_t to = cut ? kRows : last_on_page;
      ASSERT_EQ(Ask(from, to), 0);
      const int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
      EXPECT_EQ(length <= Data().GetDiskPageManager()->GetPageOffset(page), cut)
          << "page " << page << " of the record, file of " << length << " bytes";

      EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(t->BookmarkValid(kept)); }), "");
      EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(t->RecNo(), -1); }), "");
      EXPECT_NE(ErrorOf([&] { t->Edit(); }).find("record was deleted by other process"), std::string::npos);
      if (t->State() != dsBrowse) t->Cancel();
      EXPECT_NE(ErrorOf([&] { t->Delete(); }).find("record was deleted by other process"), std::string::npos);
      EXPECT_EQ(ErrorOf([&] { t->Next(); }), "");
      if (cut) EXPECT_TRUE(t->Eof());
      // Read anew, the table holds the rows the other process left.
      t->Refresh();
      t->Last();
      EXPECT_EQ(t->FieldByName("ID")->AsInteger(), cut ? kRows / 2 : kRows);
      EXPECT_EQ(t->RecordCount(), kRows - (to - from + 1));
    }
    const DatabaseCheckReport report = CheckDatabase(Data());
    EXPECT_TRUE(report.Ok()) << report.Text();
    other->Send(0);
    other->Send(0);
    EXPECT_EQ(other->Wait(), 0);
    other.reset();
    db.reset();
    engine.Shutdown();
  }
}

}  // namespace kept_row_cut_off_test
}  // namespace orv::testing
