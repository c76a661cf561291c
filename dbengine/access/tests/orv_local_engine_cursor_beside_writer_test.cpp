// The local cursor of a process that opened a database file single-user while another process
// holds it single-user: it only reads, and what it reads is what the writer committed last.
// Real processes (fork), the file's real byte-range locks, the real clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/access/tests/cursor_test_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace cursor_beside_writer_test {

enum WriterOp : int32_t {
  kQuit = 0,
  kOpen,     // opens the database single-user and the table: 1 when it may write
  kPicture,  // row Arg's PIC becomes "picture <Arg>/<n>" (n counting the calls): the code of the post
  kInsert,   // row Arg: the code
  kDelete,   // deletes row Arg: the code
};

class CursorBesideWriterTest : public PeerFileTest {
 protected:
  void TearDown() override {
    mine.reset();
    PeerFileTest::TearDown();
  }
  // T (ID primary key, NAME, PIC) with rows 1 to 3, each with a picture; the writer holding the
  // file; this process's engine, its read-only database and its cursor on T.
  void StartBoth() {
    MakeFile([](TORVDatabase& d) {
      RowTable(true).Create(*d.Handle(), "T");
      CursorClient c(*d.Handle(), "T");
      c.Open();
      for (int64_t id = 1; id <= 3; ++id) {
        if (c.Insert(id, "v" + std::to_string(id)) != 0 || !c.Go(id) || c.Edit() != 0) return false;
        c.WriteBlob("PIC", "picture " + std::to_string(id));
        if (c.Post() != 0) return false;
      }
      return true;
    });
    other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    ASSERT_EQ(Ask(kOpen), 1) << "the writer holds the file";
    engine.Startup();
    db = OpenDatabase(false);
    ASSERT_TRUE(db->ReadOnly());
    mine = std::make_unique<CursorClient>(*db->Handle(), "T");
    mine->Open();
  }
  int Serve(Peer& Self) {
    if (Self.Receive() != kOpen || Self.Receive() < 0) return 0;
    platform::ScopedClock real_clock(platform::SystemClock());
    engine.Startup();
    {
      auto d = OpenDatabase(false);
      CursorClient c(*d->Handle(), "T");
      c.Open();
      Self.Send(d->ReadOnly() ? 0 : 1);
      int32_t pictures = 0;
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op <= kQuit || arg < 0) break;
        int32_t result = -100;
        switch (op) {
          case kPicture:
            if (c.Go(arg) && (result = c.Edit()) == 0) {
              c.WriteBlob("PIC", "picture " + std::to_string(arg) + "/" + std::to_string(++pictures));
              result = c.Post();
            }
            break;
          case kInsert: result = c.Insert(arg, "v" + std::to_string(arg)); break;
          case kDelete:
            if (c.Go(arg)) result = c.Delete();
            break;
          default: break;
        }
        Self.Send(result);
      }
    }
    engine.Shutdown();
    return 0;
  }
  platform::ScopedClock real{platform::SystemClock()};
  std::unique_ptr<CursorClient> mine;
};

// The reader stands on a row; the writer replaces the row's picture (its old BLOB pages are
// freed) and commits: the picture the reader then opens is the new one, read whole.
TEST_F(CursorBesideWriterTest, APictureOpenedShowsTheWritersLastCommit) {
  StartBoth();
  CursorClient& A = *mine;
  ASSERT_TRUE(A.Go(2));
  EXPECT_EQ(A.ReadBlob("PIC"), "picture 2");
  ASSERT_TRUE(A.Go(2));
  ASSERT_EQ(Ask(kPicture, 2), 0);
  EXPECT_EQ(A.ReadBlob("PIC"), "picture 2/1");
  ASSERT_EQ(Ask(kPicture, 2), 0);
  ASSERT_EQ(Ask(kPicture, 3), 0);
  EXPECT_EQ(A.ReadBlob("PIC"), "picture 2/2");
  ASSERT_TRUE(A.Go(3));
  EXPECT_EQ(A.ReadBlob("PIC"), "picture 3/3");

  ASSERT_EQ(Ask(kInsert, 4), 0);
  ASSERT_EQ(Ask(kDelete, 1), 0);
  EXPECT_EQ(A.Ids(), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(A.cursor.GetRecordCount(), 3);

  // The reader changes nothing.
  EXPECT_THROW(A.Insert(9), EORVException);
  EXPECT_EQ(A.Ids(), (std::vector<int64_t>{2, 3, 4}));
}

}  // namespace cursor_beside_writer_test
}  // namespace orv::testing
