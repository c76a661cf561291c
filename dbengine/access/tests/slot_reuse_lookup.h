#pragma once
// A search of a table component on a multi-user file while another process deletes the row it
// looks for and inserts one that takes the row's slot, that process's commit put between the
// search and the read of the row found (through the dataset's AfterSearchForTest hook).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/file/orv_disk_engine_table_interface.h"

namespace orv::testing {

// A search for row 2 of PEOPLE: Seek runs it and answers the ID the table then shows (-1 for
// none found); Shown lists the answers that are right when the other process's commit lands
// before the search or after the read (the row itself, or what the search gives without it).
struct SlotReuseSearch {
  const char* name;
  int (*seek)(TORVTable& Table);
  std::set<int> shown;
};

class SlotReuseLookupTest : public SharedFileTest {
 protected:
  static constexpr int32_t kOpen = 1, kGo = 2, kCommitted = 3, kBlocked = 4, kRead = 5;

  // PEOPLE (ID primary key, NAME) with rows 1 to 3.
  void MakePeople() {
    MakeFile([](TORVDatabase&) {
      TORVTable t;
      t.SetName("PeopleMaker");
      t.SetDatabaseName("Archive");
      t.SetTableName("PEOPLE");
      t.FieldDefs().Add("ID", platform::data::ftInteger, 0, false);
      t.FieldDefs().Add("NAME", platform::data::ftString, 20, false);
      t.IndexDefs().Add("PK", "ID", {platform::data::ixPrimary, platform::data::ixUnique});
      t.CreateTable();
      t.Open();
      for (int id : {1, 2, 3}) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("NAME")->SetAsString("p" + std::to_string(id));
        t.Post();
      }
      return true;
    });
  }
  static std::unique_ptr<TORVTable> People() {
    auto t = std::make_unique<TORVTable>();
    t->SetName("PeopleTable");
    t->SetDatabaseName("Archive");
    t->SetTableName("PEOPLE");
    t->SetIndexName("PK");
    t->Open();
    return t;
  }
  static bool GoTo(TORVTable& t, int id) { return t.FindKey({id}); }

  // The other process: deletes row 2 and appends row 4, which takes the slot row 2 left, when
  // told to. A change refused for the reader's table lock is reported and made once the reader
  // has read.
  int ReplaceRow2(Peer& Self) {
    if (Self.Receive() != kOpen) return 0;
    engine.Startup();
    auto d = OpenDatabase();
    auto t = People();
    Self.Send(kOpen);
    if (Self.Receive() != kGo) return 0;
    for (int round = 0;; ++round) {
      try {
        if (GoTo(*t, 2)) t->Delete();
        t->Append();
        t->FieldByName("ID")->SetAsInteger(4);
        t->FieldByName("NAME")->SetAsString("p4");
        t->Post();
        break;
      } catch (const EORVEngineError&) {
        if (t->State() != platform::data::dsBrowse) t->Cancel();
        if (round > 0) return 1;
        Self.Send(kBlocked);
        if (Self.Receive() != kRead) return 2;
      }
    }
    Self.Send(kCommitted);
    return 0;
  }

  // Runs Search on a new file with the other process's commit put between its search and its
  // read; the table must show a row Search may show, and the commit goes through afterwards.
  void Check(const SlotReuseSearch& Search) {
    SCOPED_TRACE(Search.name);
    std::filesystem::remove(path);
    MakePeople();
    Peer writer([&](Peer& Self) { return ReplaceRow2(Self); });
    writer.Send(kOpen);
    ASSERT_EQ(writer.Receive(), kOpen);
    Start();
    auto t = People();
    auto* cursor = dynamic_cast<TORVLocalCursor*>(t->Handle());
    ASSERT_TRUE(cursor && dynamic_cast<IORVDiskTableData*>(cursor->TableData()) != nullptr);
    ASSERT_TRUE(GoTo(*t, 2));
    const platform::data::TBookmark slot_of_2 = t->GetBookmark();
    t->First();
    int32_t during = 0;
    t->AfterSearchForTest = [&] {
      if (during != 0) return;
      writer.Send(kGo);
      during = writer.Receive();
    };
    const int shown = Search.seek(*t);
    t->AfterSearchForTest = nullptr;
    EXPECT_TRUE(Search.shown.count(shown))
        << "showed row " << shown << "; the other process "
        << (during == kCommitted ? "committed" : "waited") << " between the search and the read";
    if (during == kBlocked) {
      writer.Send(kRead);
      EXPECT_EQ(writer.Receive(), kCommitted);
    } else {
      EXPECT_EQ(during, kCommitted);
    }
    EXPECT_EQ(writer.Wait(), 0);
    t->Refresh();
    EXPECT_FALSE(GoTo(*t, 2));
    ASSERT_TRUE(GoTo(*t, 4));
    EXPECT_EQ(t->GetBookmark(), slot_of_2) << "row 4 did not take the slot of row 2";
    t.reset();
    db.reset();
    engine.Shutdown();
  }
};

}  // namespace orv::testing
