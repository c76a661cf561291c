// A multi-user connection open before another process's writer was killed (kill -9) inside its
// commit, where the file's header then says a commit was left unfinished and no journal can undo
// it: the journal beside it gone, emptied, cut at 100 bytes, at half or by its last byte, with
// one byte changed, or another commit's. Every statement and change of the connection is refused
// with 30533, which names the damage and the repair, before anything is written, and the file
// and the journal stay byte for byte as the kill and the journal's fate left them. In a
// transaction whose INSERT (new pages), UPDATE, DELETE (pages given back) and table component's
// Post ran before the kill, and two UPDATEs of V, so that it holds their change locks since: an
// INSERT into T that takes new pages and one that takes none, an UPDATE and a DELETE (a record
// lock each), a SELECT, the table component's Post, Edit and Post, and Delete on T, and an
// UPDATE and a SELECT of V, which no component holds open, each on its own; the COMMIT of that
// transaction; and an INSERT, an UPDATE, a DELETE and a table component's Post and Edit after
// the transaction, each on its own. The ROLLBACK writes nothing and ends the transaction, with
// table components open on a table it changed and on one it did not, which keep their rows; a
// transaction starts again and rolls back so too. Where the header says the last commit
// finished, or the journal left whole puts the killed commit back, the same statements and
// changes go through, the writer's rows are those of the last finished commit, and the file
// check passes. Before, with the journal gone the COMMIT was answered done and wrote into the
// file, with the journal cut its ROLLBACK marked a page of the file deleted, the INSERT in the
// transaction was refused as a record the table did not take (-1 "Error adding record"), the
// ROLLBACK was refused 30533 while a table component was open, the transaction left open, and
// under the locks of T and V the UPDATEs, the DELETE, the SELECTs and the component's changes
// went through, the record locks writing into the tables' locks files. The writer is killed at
// each of its commit's writes and syncs in turn, and every journal state is tried at each; what
// each round found is left in test-output/sql/change-beside-lost-commit/rounds.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/storage/orv_except.h"
#include "platform/files/fault_file.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace change_beside_lost_commit_test {

constexpr size_t kMarker = 42;  // the commit marker in the stored header: 2 finished, 1 started
constexpr size_t kCounter = 38;

// The native error that Body raised, from an engine error or from the text of a data-layer
// error that carries one; 0 when it raised nothing, -1 for any other error.
int32_t ErrorOf(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const EORVException& e) {
    const std::string text = e.what();
    const size_t at = text.find("Native error: ");
    return at == std::string::npos ? e.NativeError() : std::atoi(text.c_str() + at + 14);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    const size_t at = text.find("Native error: ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 14);
  }
  return 0;
}

// A statement through the query component on "Archive".
void Exec(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  if (Sql.rfind("SELECT", 0) == 0) {
    q.Open();
    q.Close();
  } else {
    q.ExecSQL();
  }
}

// The first value of a SELECT on "Archive" as an integer.
int64_t Value(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  q.Open();
  q.First();
  return q.Eof() ? -1 : q.Fields()[0]->AsInteger();
}

// Rows of T with a text long enough that thirty of them take new pages.
std::string Rows(int32_t From, int32_t To) {
  std::string sql = "INSERT INTO T VALUES ";
  for (int32_t id = From; id <= To; ++id)
    sql += (id > From ? ", (" : "(") + std::to_string(id) + ", '" +
           std::string(200, static_cast<char>('a' + id % 26)) + "')";
  return sql;
}

// A table component's append of a row of T, and its edit of the first row it shows.
void PostRow(TORVTable& T, int64_t Id, const std::string& S) {
  T.Append();
  T.FieldByName("ID")->AssignValue(platform::data::Variant(Id));
  T.FieldByName("S")->AssignValue(platform::data::Variant(S));
  T.Post();
}
void EditFirstRow(TORVTable& T, const std::string& S) {
  T.First();
  T.Edit();
  T.FieldByName("S")->AssignValue(platform::data::Variant(S));
  T.Post();
}

// What the connection does.
struct Change {
  const char* name;
  std::function<void(TORVTable&)> body;
};

// Run before the kill, in one transaction.
const Change kInTransaction[] = {
    {"INSERT of 30 rows", [](TORVTable&) { Exec(Rows(101, 130)); }},
    {"UPDATE", [](TORVTable&) { Exec("UPDATE T SET S = 'changed before' WHERE ID = 3"); }},
    {"DELETE of 20 rows", [](TORVTable&) { Exec("DELETE FROM T WHERE ID BETWEEN 10 AND 29"); }},
    // The second finds V kept open under the transaction's lock, and notes that lock.
    {"two UPDATEs of V",
     [](TORVTable&) {
       Exec("UPDATE V SET S = 'changed before' WHERE ID = 1");
       Exec("UPDATE V SET S = 'changed before' WHERE ID = 3");
     }},
    {"Post of the table component", [](TORVTable& T) { PostRow(T, 200, "posted before"); }},
};
// Run after the kill in that transaction, each on its own, on T and V, whose change locks the
// transaction took before the kill (so that their reads need not read the commit counter): an
// INSERT of more rows than the pages have free slots, statements and a table component's
// changes that take no page (an UPDATE, a DELETE, the component's edit and delete take a record
// lock each), and a SELECT; on V, which no component holds open (its statements find it kept
// open under that lock), an UPDATE and a SELECT.
const Change kInTransactionAfterKill[] = {
    {"INSERT of 60 rows taking new pages", [](TORVTable&) { Exec(Rows(501, 560)); }},
    {"INSERT of a row", [](TORVTable&) { Exec(Rows(561, 561)); }},
    {"UPDATE of a row locked before", [](TORVTable&) { Exec("UPDATE T SET S = 'changed later' WHERE ID = 4"); }},
    {"DELETE of 3 rows locked before", [](TORVTable&) { Exec("DELETE FROM T WHERE ID BETWEEN 6 AND 8"); }},
    {"SELECT under the lock taken before", [](TORVTable&) { Value("SELECT COUNT(*) FROM T WHERE ID < 100"); }},
    {"Post of the component under the lock taken before", [](TORVTable& T) { PostRow(T, 600, "posted later"); }},
    {"Edit and Post of the component under the lock taken before",
     [](TORVTable& T) { EditFirstRow(T, "edited later"); }},
    {"Delete of the component under the lock taken before",
     [](TORVTable& T) {
       T.Last();
       T.Delete();
     }},
    {"UPDATE of V kept open", [](TORVTable&) { Exec("UPDATE V SET S = 'changed later' WHERE ID = 2"); }},
    {"SELECT of V kept open", [](TORVTable&) { Value("SELECT COUNT(*) FROM V"); }},
};
// Run after the kill and the end of the transaction, each on its own.
const Change kOnTheirOwn[] = {
    {"INSERT", [](TORVTable&) { Exec(Rows(301, 330)); }},
    {"UPDATE", [](TORVTable&) { Exec("UPDATE T SET S = 'changed after' WHERE ID = 5"); }},
    {"DELETE", [](TORVTable&) { Exec("DELETE FROM T WHERE ID BETWEEN 30 AND 40"); }},
    {"Post of the table component", [](TORVTable& T) { PostRow(T, 400, "posted after"); }},
    {"Edit and Post of the table component", [](TORVTable& T) { EditFirstRow(T, "edited after"); }},
};

// What lies beside the file after the kill, made from what the kill left (Left, empty when
// nothing) and the whole journal of another commit (Other); nullopt where the kill left too
// little to make it from, or for the journal gone.
struct Fate {
  const char* name;
  std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>& Left,
                                                   const std::vector<uint8_t>& Other)>
      journal;
  bool as_left;  // the journal as the kill left it (the only state a crash leaves)
  bool gone;
};
using Bytes = std::vector<uint8_t>;
using Made = std::optional<Bytes>;
Made Cut(const Bytes& Left, size_t Size) {
  if (Left.size() <= Size || Size == 0) return std::nullopt;
  return Bytes(Left.begin(), Left.begin() + static_cast<std::ptrdiff_t>(Size));
}
const Fate kFates[] = {
    {"as left", [](const Bytes& L, const Bytes&) -> Made { return L; }, true, false},
    {"gone", [](const Bytes&, const Bytes&) -> Made { return Bytes{}; }, false, true},
    {"emptied", [](const Bytes&, const Bytes&) -> Made { return Bytes{}; }, false, false},
    {"cut at 100", [](const Bytes& L, const Bytes&) { return Cut(L, 100); }, false, false},
    {"cut at half", [](const Bytes& L, const Bytes&) { return Cut(L, L.size() / 2); }, false, false},
    {"cut by its last byte", [](const Bytes& L, const Bytes&) { return Cut(L, L.size() - 1); }, false, false},
    {"one byte changed",
     [](const Bytes& L, const Bytes&) -> Made {
       if (L.size() < 200) return std::nullopt;
       Bytes b = L;
       b[b.size() * 2 / 3] ^= 0x10;
       return b;
     },
     false, false},
    {"of another commit", [](const Bytes&, const Bytes& O) -> Made { return O; }, false, false},
};

// A file whose syncs do nothing.
class UnsyncedFile : public platform::File {
 public:
  int Sync() override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

class ChangeBesideLostCommit : public SharedFileTest {
 protected:
  // The writer: a process of its own with the file open multi-user through a fault plan and W
  // open in a table component. Told to go, it changes W's rows 1 and 2 and appends row 11 in one
  // transaction and commits it; with Stop it dies (kill -9) at that write (or, with AtSync, that
  // sync) of the commit, half of a write stored. A commit that goes through sends how many
  // writes and syncs it made and the numbers of its writes of the header (started, finished).
  struct Stop {
    bool at_sync = false;
    int32_t number = 0;  // 0: not stopped
  };
  std::unique_ptr<Peer> StartWriter(Stop S) {
    auto writer = std::make_unique<Peer>([this, S](Peer& Self) {
      engine.Startup();
      auto plan = std::make_shared<platform::FaultPlan>();
      {
        auto d = OpenDatabase(true, platform::FaultInjectingFactory(plan));
        TORVTable w;
        w.SetDatabaseName("Archive");
        w.SetTableName("W");
        w.Open();
        Self.Send(1);
        if (Self.Receive() != 1) return 2;
        d->StartTransaction();
        for (w.First(); !w.Eof(); w.Next()) {
          const int64_t id = w.FieldByName("ID")->AsInteger();
          if (id != 1 && id != 2) continue;
          w.Edit();
          w.FieldByName("S")->AssignValue(platform::data::Variant(std::string("killed commit")));
          w.Post();
        }
        w.Append();
        w.FieldByName("ID")->AssignValue(platform::data::Variant(int64_t{11}));
        w.FieldByName("S")->AssignValue(platform::data::Variant(std::string("killed commit")));
        w.Post();
        const int64_t writes = plan->writes, syncs = plan->syncs;
        if (S.number > 0) {
          (S.at_sync ? plan->fail_sync : plan->fail_write) = (S.at_sync ? syncs : writes) + S.number;
          plan->short_write = true;
          plan->kill = true;
        }
        plan->record = true;
        d->Commit(true);
        plan->record = false;
        Self.Send(static_cast<int32_t>(plan->writes - writes));
        Self.Send(static_cast<int32_t>(plan->syncs - syncs));
        int32_t n = 0;
        for (const platform::FileEvent& e : plan->events) {
          if (e.kind != platform::FileEvent::Write) continue;
          ++n;
          if (e.path == path && e.offset == 0) Self.Send(n);
        }
        Self.Send(-1);
        w.Close();
      }
      engine.Shutdown();
      return 0;
    });
    EXPECT_EQ(writer->Receive(), 1) << "the writer has the file open";
    return writer;
  }

  // This process's connection "Archive", multi-user, with T and U in table components (U on
  // its first row). Its syncs are left out (they only cost time here: no power is cut).
  void Connect() {
    engine.Startup();
    db = OpenDatabase(true, [](const std::string&) { return std::make_unique<UnsyncedFile>(); });
    table = OpenTable("T");
    beside = OpenTable("U");
    beside->First();
  }
  static std::unique_ptr<TORVTable> OpenTable(const std::string& Name) {
    auto t = std::make_unique<TORVTable>();
    t->SetDatabaseName("Archive");
    t->SetTableName(Name);
    t->Open();
    return t;
  }
  void Disconnect() {
    beside.reset();
    table.reset();
    db.reset();
    engine.Shutdown();
  }
  // The file check of this connection's file.
  std::string CheckText() {
    const auto* local = dynamic_cast<const TORVLocalSession*>(db->Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    if (!data) return "no file";
    const DatabaseCheckReport report = CheckDatabase(*data);
    return report.Ok() ? std::string() : report.Text();
  }

  std::unique_ptr<TORVTable> table;
  std::unique_ptr<TORVTable> beside;  // on a table nobody changes
  std::string journal = path + "-journal";
};

TEST_F(ChangeBesideLostCommit, EveryChangeIsRefusedBeforeAByteIsWrittenWhereNoJournalCanUndoTheDeadCommit) {
  MakeFile([](TORVDatabase&) {
    Exec("CREATE TABLE T (ID INTEGER, S VARCHAR(250))");
    Exec("CREATE INDEX T_ID ON T (ID)");
    Exec(Rows(1, 40));
    Exec("CREATE TABLE W (ID INTEGER, S VARCHAR(40))");
    Exec("INSERT INTO W VALUES (1, 'w'), (2, 'w'), (3, 'w'), (4, 'w'), (5, 'w'), (6, 'w'), (7, 'w'), (8, 'w'), "
        "(9, 'w'), (10, 'w')");
    Exec("CREATE TABLE U (ID INTEGER)");
    Exec("INSERT INTO U VALUES (7), (8)");
    Exec("CREATE TABLE V (ID INTEGER, S VARCHAR(40))");
    Exec("INSERT INTO V VALUES (1, 'v'), (2, 'v'), (3, 'v')");
    return true;
  });
  const Bytes base = ReadAll(path);
  ASSERT_FALSE(platform::FileExists(journal));
  const uint32_t base_counter = LE32(base, kCounter);

  // The writes and syncs of the writer's commit, from one that goes through.
  int32_t writes = 0, syncs = 0;
  std::vector<int32_t> header_writes;
  {
    auto dry = StartWriter({});
    dry->Send(1);
    writes = dry->Receive();
    syncs = dry->Receive();
    for (int32_t n = dry->Receive(); n > 0; n = dry->Receive()) header_writes.push_back(n);
    ASSERT_EQ(dry->Wait(), 0);
  }
  ASSERT_EQ(header_writes.size(), 2u) << "the header says started, then finished";
  // The whole journal of another commit: the same writer's, killed at its header's "started"
  // (its journal on the disk) on the file one commit further on.
  Bytes other;
  {
    WriteAll(path, base);
    Connect();
    Exec("UPDATE T SET S = 'one commit further' WHERE ID = 1");
    Disconnect();
    auto writer = StartWriter({false, header_writes[0]});
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100);
    other = ReadAll(journal);
    ASSERT_GT(other.size(), 200u);
    ASSERT_EQ(LE32(ReadAll(path), kCounter), base_counter + 1);
  }

  std::vector<Stop> stops;
  for (int32_t w = 1; w <= writes; ++w) stops.push_back({false, w});
  for (int32_t s = 1; s <= syncs; ++s) stops.push_back({true, s});
  int32_t refused = 0, sound = 0;
  std::string rounds;  // what each round found, for an outsider
  for (const Stop& stop : stops) {
    for (const Fate& fate : kFates) {
      SCOPED_TRACE(::testing::Message() << "killed at " << (stop.at_sync ? "sync " : "write ") << stop.number
                                        << ", the journal " << fate.name);
      WriteAll(path, base);
      std::remove(journal.c_str());
      auto writer = StartWriter(stop);
      Connect();
      // The transaction runs before the kill: its pages are taken, its changes kept in memory.
      ASSERT_EQ(ErrorOf([] { Exec("START TRANSACTION"); }), 0);
      for (const Change& c : kInTransaction) ASSERT_EQ(ErrorOf([&] { c.body(*table); }), 0) << c.name;
      writer->Send(1);
      ASSERT_EQ(writer->Wait(), 100) << "the writer died at the stop";
      const Bytes left = ReadAll(journal);
      const Made laid = fate.journal(left, other);
      if (!laid) {
        Exec("ROLLBACK");
        Disconnect();
        continue;
      }
      if (!fate.as_left) {
        std::remove(journal.c_str());
        if (!fate.gone) WriteAll(journal, *laid);
      }
      const bool journal_there = platform::FileExists(journal);
      const Bytes file = ReadAll(path);
      const bool started = file[kMarker] == 1;
      // The file and the journal as the kill and the fate left them.
      const auto untouched = [&] {
        return ReadAll(path) == file && platform::FileExists(journal) == journal_there &&
               (!journal_there || ReadAll(journal) == *laid);
      };

      rounds += std::string(stop.at_sync ? "sync " : "write ") + std::to_string(stop.number) + "\t" + fate.name +
                "\theader " + (started ? "started" : "finished") + "\tjournal " +
                (journal_there ? std::to_string(laid->size()) + " bytes" : std::string("none")) + "\t" +
                (started && !fate.as_left ? "refused" : "sound") + "\n";
      if (started && !fate.as_left) {
        ++refused;
        for (const Change& c : kInTransactionAfterKill) {
          EXPECT_EQ(ErrorOf([&] { c.body(*table); }), 30533) << c.name;
          EXPECT_TRUE(untouched()) << "the refused " << c.name << " changed the file or the journal";
          ErrorOf([&] { table->Cancel(); });
        }
        EXPECT_EQ(ErrorOf([] { Exec("COMMIT"); }), 30533) << "the COMMIT";
        EXPECT_TRUE(untouched()) << "the refused COMMIT changed the file or the journal";
        // The ROLLBACK forgets the transaction (the pages it took stay taken in the file) and
        // ends it; the components keep the rows they show, which the file refuses to read again.
        const auto shown = [&] {
          return std::make_pair(table->FieldByName("ID")->AsInteger(), beside->FieldByName("ID")->AsInteger());
        };
        const auto before = shown();
        EXPECT_EQ(ErrorOf([] { Exec("ROLLBACK"); }), 0) << "the ROLLBACK";
        EXPECT_TRUE(untouched()) << "the ROLLBACK changed the file or the journal";
        EXPECT_FALSE(db->InTransaction()) << "the ROLLBACK left the transaction open";
        EXPECT_TRUE(table->Active() && beside->Active());
        EXPECT_EQ(shown(), before) << "the components let go of their rows";
        EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), 0) << "a transaction after the ROLLBACK";
        EXPECT_EQ(ErrorOf([] { Exec("ROLLBACK"); }), 0) << "the ROLLBACK of a transaction after it";
        EXPECT_FALSE(db->InTransaction());
        EXPECT_TRUE(untouched()) << "the second ROLLBACK changed the file or the journal";
        for (const Change& c : kOnTheirOwn) {
          EXPECT_EQ(ErrorOf([&] { c.body(*table); }), 30533) << c.name;
          EXPECT_TRUE(untouched()) << "the refused " << c.name << " changed the file or the journal";
          ErrorOf([&] { table->Cancel(); });
        }
      } else {
        ++sound;
        for (const Change& c : kInTransactionAfterKill) EXPECT_EQ(ErrorOf([&] { c.body(*table); }), 0) << c.name;
        EXPECT_EQ(ErrorOf([] { Exec("COMMIT"); }), 0) << "the COMMIT";
        for (const Change& c : kOnTheirOwn) EXPECT_EQ(ErrorOf([&] { c.body(*table); }), 0) << c.name;
        // The writer's commit counts where the header says it finished; a commit the header says
        // started was put back.
        const bool writer_committed = !started && LE32(file, kCounter) == base_counter + 1;
        EXPECT_EQ(Value("SELECT COUNT(*) FROM W"), writer_committed ? 11 : 10);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM W WHERE S = 'killed commit'"), writer_committed ? 3 : 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM T"), 40 + 30 - 20 + 1 + 60 + 1 - 3 + 1 - 1 + 30 - 11 + 1);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM T WHERE S = 'changed before' AND ID = 3"), 1);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM V WHERE S <> 'v'"), 3);
        EXPECT_EQ(CheckText(), "");
      }
      Disconnect();
    }
  }
  std::printf("%zu stops of %d writes and %d syncs: %d refused, %d sound\n", stops.size(), writes, syncs, refused,
              sound);
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + "/change-beside-lost-commit";
  std::filesystem::create_directories(out);
  std::ofstream(out + "/rounds.txt") << rounds;
  EXPECT_GT(refused, 0);
  EXPECT_GT(sound, 0);
}

// What the refusals above cost where nothing is wrong: under a lock the session holds already,
// a statement reads the commit marker as it opens its tables, and none of its rows reads it
// again. In a transaction that holds T's change lock, an UPDATE and a DELETE of every row
// read the marker as often as those of one row, and so does a SELECT that goes through every
// row; a table component's change reads it once.
TEST_F(ChangeBesideLostCommit, UnderALockHeldAlreadyTheMarkerIsReadPerStatementNotPerRow) {
  MakeFile([](TORVDatabase&) {
    Exec("CREATE TABLE T (ID INTEGER, S VARCHAR(250))");
    Exec(Rows(1, 200));
    return true;
  });
  engine.Startup();
  auto plan = std::make_shared<platform::FaultPlan>();
  plan->watch_path = path;
  plan->watch_offset = kCounter;
  plan->watch_count = kMarker + 1 - kCounter;
  db = OpenDatabase(true, platform::FaultInjectingFactory(plan));
  const auto reads_of = [&](const std::function<void()>& Body) {
    const int64_t before = plan->watched_reads;
    Body();
    return plan->watched_reads - before;
  };
  const auto statement = [&](const std::string& Sql) { return reads_of([&] { Exec(Sql); }); };
  Exec("START TRANSACTION");
  // The lock taken, and then noted by the next statement, which finds T kept open under it.
  Exec("UPDATE T SET S = 'locked' WHERE ID = 1");
  Exec("UPDATE T SET S = 'locked' WHERE ID = 1");
  const int64_t one = statement("UPDATE T SET S = 'one' WHERE ID = 2");
  EXPECT_GT(one, 0) << "the UPDATE did not look at the marker";
  EXPECT_EQ(statement("UPDATE T SET S = 'every'"), one);
  const int64_t delete_one = statement("DELETE FROM T WHERE ID = 3");
  EXPECT_EQ(statement("DELETE FROM T WHERE ID > 100"), delete_one);
  const int64_t select = statement("SELECT COUNT(*) FROM T WHERE ID = 4");
  EXPECT_GT(select, 0) << "the SELECT did not look at the marker";
  EXPECT_EQ(statement("SELECT COUNT(*) FROM T WHERE S <> 'none'"), select);
  {
    TORVTable t;
    t.SetDatabaseName("Archive");
    t.SetTableName("T");
    t.Open();
    t.First();
    EXPECT_EQ(reads_of([&] { EditFirstRow(t, "edited"); }), 2) << "the Edit and the Post";
  }
  Exec("ROLLBACK");
  db.reset();
  engine.Shutdown();
}

}  // namespace change_beside_lost_commit_test
}  // namespace orv::testing
