// The repair of damaged files as a user meets it through orvtool: the file under its name at
// every step of a repair (a repair stopped anywhere leaves a database there and loses nothing),
// a copy an earlier repair left is never written over, a session list no open accepts is named
// by the check and mended by the repair, and records the check names damaged are not carried
// into the repaired file. The files and what the tools said are left in test-output/orvtool/.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tests/wide_rows_file.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/orv_disk_engine_journal.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/base/byte_order.h"
#include "platform/base/clock.h"
#include "platform/files/fault_file.h"
#include "platform/files/file.h"

namespace orv::repair_test {
namespace {

using orv::testing::CodeOf;
using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::WriteAll;

using orv::testing::OrvTool;
using orv::testing::PagesOfType;
using orv::testing::ToolResult;

std::string OutDir() {
  const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool";
  std::filesystem::create_directories(dir);
  return dir;
}

// The IDs of the rows of table T that orvtool dump reads (the first column); empty when the
// file or the table cannot be read.
std::set<int> DumpedIds(const std::string& File, const std::string& Table = "DT") {
  const ToolResult dump = OrvTool({"dump", File, Table});
  std::set<int> ids;
  if (dump.code != 0) return ids;
  std::istringstream lines(dump.out);
  for (std::string line; std::getline(lines, line);) ids.insert(std::stoi(line.substr(0, line.find('\t'))));
  return ids;
}

using orv::testing::DumpedLines;

void MakeFile(const std::string& File, int Rows) {
  orv::testing::MakeWideRowsFile(File, Rows, {platform::data::ixUnique});
}

// Runs orvtool repair on File in this process, its files reached through Plan's layer.
int RepairThrough(const std::string& File, const std::shared_ptr<platform::FaultPlan>& Plan) {
  tools::TRunningEngine engine;
  TORVDatabase db(nullptr);
  db.SetDatabaseName("repairing");
  db.SetDatabaseFileName(File);
  db.SetSilentMode(true);
  db.FileFactory = platform::FaultInjectingFactory(Plan);
  (void)db.RepairDatabase();
  return db.RepairReplacedFile() ? 0 : 1;
}

// ---- a repair stopped at each of its steps -----------------------------------------------------

// Over a file whose DT has a record page zeroed (the repair keeps the damaged file beside the
// repaired one) and over a sound one (the repaired file replaces it): a first repair, its
// files reached through a recording layer, tells the order of its changes: the copy's data on
// the disk, then the damaged file's second name (on the disk), then the copy takes the file's
// name, then that reaches the disk. The repair had renamed the file away first, so that a
// process killed between its two renames left no file under the name: the next open answered
// "Table 'DT' not exists" over a new, empty file. Then the repair is run again and again in a
// child process that dies (kill -9) at each of its last path operations (removals, second
// names, renames, folder syncs: those that put the copy in place among them), and at path
// operations and writes spread over the copy; after each death the file under its name opens
// with its table, and a second repair runs to its end, leaving the first one's unfinished copy
// as it was: every row the damaged file gave is then in the file or in the kept one, and no
// kept name is a second name of the file itself.
TEST(RepairStepsTest, ARepairStoppedAtAnyStepLeavesADatabaseUnderItsNameAndLosesNothing) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  MakeFile(made, 30);
  const std::vector<uint8_t> sound = ReadAll(made);
  std::vector<uint8_t> damaged = sound;
  {
    const std::vector<size_t> pages = PagesOfType(damaged, 4096, 10);
    ASSERT_EQ(pages.size(), 15u);
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(pages[7]), 4096, uint8_t{0});
  }
  WriteAll(OutDir() + "/repair-steps-record-page-zeroed.orv", damaged);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    bool keeps;
  };
  for (const Case& c : {Case{"damaged", &damaged, true}, Case{"sound", &sound, false}}) {
    SCOPED_TRACE(c.name);
    const std::string db = dir.File(std::string("steps-") + c.name + ".orv");
    const std::string kept = db + ".damaged";
    WriteAll(db, *c.bytes);
    // The order of the changes that decide what the name leads to.
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->record = true;
    ASSERT_EQ(RepairThrough(db, plan), 0);
    const int64_t writes = plan->writes, paths = plan->paths;
    std::vector<std::string> order;
    for (const platform::FileEvent& e : plan->events) {
      if (e.kind == platform::FileEvent::Link) order.push_back("link " + e.path + " to " + e.target);
      if (e.kind == platform::FileEvent::Rename) order.push_back("rename " + e.path + " to " + e.target);
      if (e.kind == platform::FileEvent::Sync && e.path == db + ".tmp") order.push_back("sync copy");
      if (e.kind == platform::FileEvent::SyncFolder) order.push_back("sync folder");
    }
    // Only the steps after the copy's last sync.
    const auto last_sync = std::find(order.rbegin(), order.rend(), "sync copy");
    ASSERT_NE(last_sync, order.rend());
    order.erase(order.begin(), last_sync.base() - 1);
    std::vector<std::string> expected = {"sync copy"};
    if (c.keeps) expected.insert(expected.end(), {"link " + kept + " to " + db, "sync folder"});
    expected.insert(expected.end(), {"rename " + db + ".tmp to " + db, "sync folder"});
    EXPECT_EQ(order, expected);
    EXPECT_EQ(std::filesystem::exists(kept), c.keeps);
    if (c.keeps) EXPECT_EQ(ReadAll(kept), *c.bytes);
    // Every row the damaged file gives.
    const std::set<int> readable = DumpedIds(db);
    ASSERT_EQ(readable.size(), c.keeps ? 28u : 30u);

    // Killed at each of the last path operations (those that put the copy in place among them),
    // and at path operations and writes spread over the damaged file's copy before them.
    std::vector<std::pair<bool, int64_t>> stops;  // (path operation, number)
    // The sound file's copy is the damaged one's but for one page: its last steps are enough.
    for (int64_t k = std::max<int64_t>(1, paths - 5); k <= paths; ++k) stops.push_back({true, k});
    for (int64_t j = 1; c.keeps && j <= 2; ++j) stops.push_back({true, paths * j / 3});
    for (int64_t j = 1; c.keeps && j <= 2; ++j) stops.push_back({false, writes * j / 3});
    for (const auto& [path, k] : stops) {
      SCOPED_TRACE((path ? "path operation " : "write ") + std::to_string(k));
      for (const std::string& leftover : {kept, db + ".tmp", db + ".tmp-2"}) std::filesystem::remove(leftover);
      WriteAll(db, *c.bytes);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto stop = std::make_shared<platform::FaultPlan>();
        (path ? stop->fail_path : stop->fail_write) = k;
        stop->kill = true;
        ::_exit(RepairThrough(db, stop) == 0 ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      // A database under its name, with its table.
      ASSERT_TRUE(platform::FileExists(db)) << "no file under the database's name";
      const ToolResult count = OrvTool({"count", db, "DT"});
      EXPECT_EQ(count.code, 0) << count.err;
      // A second repair leaves what the first one left under the copy's name as it was.
      const bool copy_left = platform::FileExists(db + ".tmp");
      const std::vector<uint8_t> left = copy_left ? ReadAll(db + ".tmp") : std::vector<uint8_t>{};
      const ToolResult again = OrvTool({"repair", db});
      EXPECT_TRUE(again.code == 0 || again.code == 2) << again.out << again.err;
      if (copy_left) {
        EXPECT_EQ(ReadAll(db + ".tmp"), left);
        EXPECT_NE(again.out.find("this repair's copy is made as '" + db + ".tmp-2'"), std::string::npos) << again.out;
      }
      EXPECT_FALSE(platform::FileExists(db + ".tmp-2"));
      std::set<int> after = DumpedIds(db);
      for (const std::string& k2 : {kept, kept + "-2"}) {
        if (!platform::FileExists(k2)) continue;
        EXPECT_FALSE(platform::SameFile(k2, db)) << k2 << " is a second name of the database itself";
        const std::set<int> more = DumpedIds(k2);
        after.insert(more.begin(), more.end());
      }
      EXPECT_TRUE(std::includes(after.begin(), after.end(), readable.begin(), readable.end()));
    }
  }
}

// A writer killed (kill -9) in the commit of a transaction that changed S of every row of DT,
// at the commit's third sync, its pages written: it leaves the file with the commit half in it
// and the journal that puts it back beside it ("<file>-journal"). What the writer had committed
// is Before.
void KillWriterMidCommit(const std::string& File) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto plan = std::make_shared<platform::FaultPlan>();
    plan->fail_sync = 3;
    plan->kill = true;
    tools::TRunningEngine engine;
    TORVDatabase db(nullptr);
    db.SetDatabaseName("writer");
    db.SetDatabaseFileName(File);
    db.SetSilentMode(true);
    db.FileFactory = platform::FaultInjectingFactory(plan);
    db.Open();
    TORVTable table;
    table.SetDatabaseName("writer");
    table.SetTableName("DT");
    table.Open();
    db.StartTransaction();
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.FieldByName("S")->SetAsString("changed by a commit that was never finished");
      table.Post();
    }
    db.Commit(true);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// The path operations of a repair (second names, removals, renames, folder syncs), in order.
std::vector<platform::FileEvent::Kind> PathOperations(const platform::FaultPlan& Plan) {
  std::vector<platform::FileEvent::Kind> kinds;
  for (const platform::FileEvent& e : Plan.events)
    if (e.kind != platform::FileEvent::Write && e.kind != platform::FileEvent::Sync &&
        e.kind != platform::FileEvent::SetSize && e.kind != platform::FileEvent::Allocate &&
        e.kind != platform::FileEvent::Create)
      kinds.push_back(e.kind);
  return kinds;
}

// A writer killed in the middle of a commit leaves its journal beside the file: the engine's
// crash recovery, which every open that may write puts back, not damage. Its repair is the first
// open of the file (it put the journal back in the file itself, emptying the journal, and
// answered 0); then the repair read the file with the journal put back in memory only and kept
// the file and the journal as damage (answering 2, "the file's journal … was not empty"). It
// answers 0 again: the rows come over as they were committed, the repaired file takes the name,
// and neither a kept file nor a journal stays. The journal keeps its name until the copy has
// taken the file's and goes right after; the repair killed (kill -9) before the rename, before
// the journal's removal (the journal then lies beside the copy, whose next open must not put
// it back into the copy) and before the last folder sync leaves a file whose open gives the
// rows committed, and a second repair ends with 0, as does one after a repair of an earlier
// build killed while it moved the journal away (the journal under its kept name only).
// Where the file is damaged besides (a record page of another table zeroed), the repair keeps
// the file and its journal byte for byte as '.damaged' and '.damaged-journal' (whose open puts
// the journal back as the repair did) and answers 2; no journal stays beside the repaired file.
TEST(RepairStepsTest, AJournalLeftByAKilledWriterIsPutBackAsAnOpenPutsItBack) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  MakeFile(made, 30);
  // ET, a table the killed commit does not touch, on a record page of its own.
  const std::vector<size_t> dt_pages = PagesOfType(ReadAll(made), 4096, 10);
  {
    std::istringstream rows("1\n2\n3\n");
    std::ostringstream o, e;
    ASSERT_EQ(tools::RunOrvTool({"load", made, "ET", "N:INTEGER"}, rows, o, e), 0) << e.str();
  }
  std::vector<size_t> et_pages;
  for (size_t p : PagesOfType(ReadAll(made), 4096, 10))
    if (std::find(dt_pages.begin(), dt_pages.end(), p) == dt_pages.end()) et_pages.push_back(p);
  ASSERT_EQ(et_pages.size(), 1u);
  const std::vector<std::string> before = DumpedLines(made, "DT");
  ASSERT_EQ(before.size(), 30u);
  KillWriterMidCommit(made);
  const std::string journal = made + "-journal";
  const std::vector<uint8_t> bytes = ReadAll(made), journal_bytes = ReadAll(journal);
  ASSERT_FALSE(journal_bytes.empty());
  std::vector<uint8_t> damaged = bytes;
  std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(et_pages[0]), 4096, uint8_t{0});
  {
    // Read without its journal, the file gives the commit's half.
    const std::string alone = dir.File("alone.orv");
    WriteAll(alone, bytes);
    ASSERT_FALSE(DumpedLines(alone, "DT") == before);
  }
  const auto lay = [&](const std::string& Db, const std::vector<uint8_t>& Bytes) {
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = e.path().string();
      if (name.rfind(Db, 0) == 0) std::filesystem::remove(name);
    }
    WriteAll(Db, Bytes);
    WriteAll(Db + "-journal", journal_bytes);
  };
  using K = platform::FileEvent::Kind;

  // Sound once the journal is put back.
  const std::string db = dir.File("left.orv");
  lay(db, bytes);
  const ToolResult repair = OrvTool({"repair", db});
  std::ofstream(OutDir() + "/repair-journal-left.txt") << "repair: status " << repair.code << "\n"
                                                       << repair.out << repair.err;
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_EQ(repair.err, "");
  EXPECT_NE(repair.out.find("The journal '" + db + "-journal' of the database file held a commit that was left "
                            "unfinished"),
            std::string::npos)
      << repair.out;
  EXPECT_FALSE(platform::NameTaken(db + ".damaged"));
  EXPECT_FALSE(platform::NameTaken(db + ".damaged-journal"));
  EXPECT_FALSE(platform::NameTaken(db + "-journal"));
  EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the repaired file does not hold the rows committed";
  EXPECT_EQ(OrvTool({"check", db}).code, 0);

  lay(db, bytes);
  auto plan = std::make_shared<platform::FaultPlan>();
  plan->record = true;
  ASSERT_EQ(RepairThrough(db, plan), 0);
  std::vector<K> last = PathOperations(*plan);
  ASSERT_GE(last.size(), 4u);
  last.erase(last.begin(), last.end() - 4);
  ASSERT_EQ(last, (std::vector<K>{K::Rename, K::SyncFolder, K::Remove, K::SyncFolder}));
  const int64_t paths = plan->paths;
  const auto killed_at = [&](int64_t At) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto stop = std::make_shared<platform::FaultPlan>();
      stop->fail_path = At;
      stop->kill = true;
      ::_exit(RepairThrough(db, stop) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  };
  for (const int64_t k : {paths - 3, paths - 1, paths}) {
    SCOPED_TRACE("path operation " + std::to_string(k) + " of " + std::to_string(paths));
    lay(db, bytes);
    killed_at(k);
    if (k == paths - 1) {
      // The copy under the name, the journal beside it.
      EXPECT_FALSE(ReadAll(db) == bytes);
      EXPECT_TRUE(ReadAll(db + "-journal") == journal_bytes);
    }
    EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the file does not open to the rows committed";
    const ToolResult again = OrvTool({"repair", db});
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the file does not hold the rows committed";
    EXPECT_FALSE(platform::NameTaken(db + "-journal"));
    EXPECT_FALSE(platform::NameTaken(db + ".damaged"));
  }

  // What a repair of an earlier build left when it was killed while it moved the journal: the
  // file's kept name a second name of the file, the journal under its kept name only. The next
  // repair gives the journal its name back before it reads the file.
  lay(db, bytes);
  ASSERT_EQ(::link(db.c_str(), (db + ".damaged").c_str()), 0);
  ASSERT_EQ(::rename((db + "-journal").c_str(), (db + ".damaged-journal").c_str()), 0);
  const ToolResult earlier = OrvTool({"repair", db});
  EXPECT_EQ(earlier.code, 0) << earlier.out << earlier.err;
  EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the file does not hold the rows committed";
  for (const std::string& name : {db + "-journal", db + ".damaged", db + ".damaged-journal"})
    EXPECT_FALSE(platform::NameTaken(name)) << name;

  // Damaged besides.
  lay(db, damaged);
  const ToolResult kept = OrvTool({"repair", db});
  std::ofstream(OutDir() + "/repair-journal-left-damaged.txt") << "repair: status " << kept.code << "\n"
                                                               << kept.out << kept.err;
  EXPECT_EQ(kept.code, 2) << kept.out << kept.err;
  EXPECT_EQ(kept.err, "orvtool: table ET was not carried over whole: 0 records kept of 3\n"
                      "orvtool: the damaged file is kept as '" + db + ".damaged'\n");
  EXPECT_NE(kept.out.find("Its journal is kept beside it as '" + db + ".damaged-journal'."), std::string::npos)
      << kept.out;
  EXPECT_TRUE(ReadAll(db + ".damaged") == damaged);
  EXPECT_TRUE(ReadAll(db + ".damaged-journal") == journal_bytes);
  EXPECT_FALSE(platform::NameTaken(db + "-journal"));
  EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the repaired file does not hold the rows committed";
  EXPECT_TRUE(DumpedLines(db + ".damaged", "DT") == before) << "the kept file does not open to the rows committed";

  lay(db, damaged);
  plan = std::make_shared<platform::FaultPlan>();
  plan->record = true;
  ASSERT_EQ(RepairThrough(db, plan), 0);
  last = PathOperations(*plan);
  ASSERT_GE(last.size(), 6u);
  last.erase(last.begin(), last.end() - 6);
  ASSERT_EQ(last, (std::vector<K>{K::Link, K::SyncFolder, K::Rename, K::SyncFolder, K::Remove, K::SyncFolder}));
  const int64_t kept_paths = plan->paths;
  for (const int64_t k : {kept_paths - 4, kept_paths - 3, kept_paths - 1, kept_paths}) {
    SCOPED_TRACE("path operation " + std::to_string(k) + " of " + std::to_string(kept_paths));
    lay(db, damaged);
    killed_at(k);
    // (No open before the repair here: one that may write would put the journal back into the
    // file, which the repair would then keep so.)
    const ToolResult again = OrvTool({"repair", db});
    EXPECT_TRUE(again.code == 0 || again.code == 2) << again.out << again.err;
    EXPECT_TRUE(DumpedLines(db, "DT") == before) << "the file does not hold the rows committed";
    EXPECT_FALSE(platform::NameTaken(db + "-journal"));
    // The damaged file and its journal are kept whole, under the first kept names or the next.
    bool found = false;
    for (const std::string& name : {db + ".damaged", db + ".damaged-2"}) {
      if (!platform::FileExists(name)) continue;
      EXPECT_FALSE(platform::SameFile(name, db)) << name;
      if (ReadAll(name) == damaged && ReadAll(name + "-journal") == journal_bytes) found = true;
    }
    EXPECT_TRUE(found) << "the damaged file and its journal are not kept";
  }
}

// A repair killed after its copy took the file's name leaves the old file's journal beside the
// copy. A copy whose header matches the journal's (a file made anew holds the same header
// fields, and its commit counter may stand where the journal's does; the killed writer's own
// file, its header saying that its last commit finished as a copy's does, stands for such a
// copy here) is made one the journal can never be put back into before it takes the name: its
// commit counter moved on by one, nothing else of it changed. An open that may write then
// empties the journal and leaves the file as it is.
TEST(RepairStepsTest, AJournalLeftBesideTheRepairedFileIsNeverPutBackIntoIt) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  MakeFile(made, 30);
  const std::vector<std::string> before = DumpedLines(made, "DT");
  KillWriterMidCommit(made);
  const std::string journal = made + "-journal";
  std::vector<uint8_t> bytes = ReadAll(made);
  const std::vector<uint8_t> journal_bytes = ReadAll(journal);
  ASSERT_TRUE(TORVRollbackJournal::HoldsUnfinishedCommitOf(journal, made));
  ASSERT_EQ(bytes[42], WriteChangesStarted);
  bytes[42] = WriteChangesFinished;
  const std::string copy = dir.File("copy.orv");
  WriteAll(copy, bytes);
  const std::vector<std::string> half = DumpedLines(copy, "DT");
  ASSERT_FALSE(half == before);
  // The journal belongs to the copy by its header (the same fields and counter), though beside
  // a header that says the last commit finished it puts nothing back.
  const auto belongs = [&] {
    TORVJournalContent content;
    TORVRollbackJournal reader(platform::MakePlainFile);
    reader.Bind(made, true);
    const std::vector<uint8_t> header = ReadAll(copy);
    return reader.Read(content) &&
           header.size() >= static_cast<size_t>(content.HeaderOffset) + TORVDBHeader::StoredSize &&
           TORVRollbackJournal::BelongsTo(content, header.data() + content.HeaderOffset);
  };
  ASSERT_TRUE(belongs());
  EXPECT_FALSE(TORVRollbackJournal::HoldsUnfinishedCommitOf(journal, copy));
  ASSERT_EQ(TORVRollbackJournal::KeepApart(journal, copy), 0);
  EXPECT_FALSE(belongs());
  const std::vector<uint8_t> moved = ReadAll(copy);
  ASSERT_EQ(moved.size(), bytes.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (moved[i] != bytes[i]) differ.push_back(i);
  ASSERT_FALSE(differ.empty());
  EXPECT_LT(differ.back() - differ.front(), 4u) << "more than the commit counter changed";
  // The counter's lowest byte differs first (a little-endian value).
  const size_t at = differ.front();
  ASSERT_LE(at + 4, moved.size());
  EXPECT_EQ(platform::LoadLE32(&moved[at]), platform::LoadLE32(&bytes[at]) + 1);
  // Once apart, it stays so: nothing more is changed.
  ASSERT_EQ(TORVRollbackJournal::KeepApart(journal, copy), 0);
  EXPECT_TRUE(ReadAll(copy) == moved);
  // Under the file's name, the journal beside it.
  const std::string db = dir.File("db.orv");
  WriteAll(db, moved);
  WriteAll(db + "-journal", journal_bytes);
  EXPECT_TRUE(DumpedLines(db, "DT") == half) << "the journal was put back into a file it does not belong to";
  EXPECT_LE(platform::FileLength(db + "-journal"), 0);
}

// ---- damage a repair must not pass over -------------------------------------------------------

// The first place of a little-endian 32-bit value inside the page at At.
size_t FindLE32(const std::vector<uint8_t>& Bytes, size_t At, size_t PageSize, uint32_t Value) {
  const uint8_t want[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                           static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  const auto end = Bytes.begin() + static_cast<std::ptrdiff_t>(At + PageSize);
  const auto found = std::search(Bytes.begin() + static_cast<std::ptrdiff_t>(At + 40), end, want, want + 4);
  return found == end ? std::string::npos : static_cast<size_t>(found - Bytes.begin());
}

// Three kinds of damage, each of which the repair passed over as if the file were sound:
//  - the session list's count of connections with one byte changed (0x00 to 0x86 in its high
//    byte): every multi-user open ended in 20094, orvtool check answered 0, and orvtool repair
//    printed "Create database error: 'Invalid internal file size: -2046819852'" and answered 0
//    with the file unchanged and nothing kept;
//  - the ID of row 16 changed in its record (to -211918361), so that the record reads as a row
//    no one wrote, not found under its values in the unique index DT_ID: the repair carried it
//    over as a row of its own, answered 0 and deleted the damaged file;
//  - a DATE of row 2 stored as day 0 (0000-00-00, which no calendar holds; 2024-01-02 is day
//    738,887, Python's date.toordinal): carried over, 0.
// Now orvtool check names each (result 2), and the repair keeps the damaged file byte for byte,
// answers 2, names the table or the session list, and its count line counts the rows it kept.
// The record whose ID disagrees with the index is carried over as it reads (nothing tells
// whether the record or the index entry was hit) and named with the index; row 16 as written is
// in the kept file. Row 2 is carried over with NULL in place of its date, as every read gives
// it. The repaired file checks sound.
TEST(RepairDamageTest, DamageTheCheckNamesIsNeverPassedOverByTheRepair) {
  ScratchDir dir;
  const std::string out = OutDir();
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* checked;  // what the check says
    const char* says;     // on the repair's error stream
    std::set<int> rows;   // the rows of DT after the repair
    int opens_before;     // orvtool count's result before the repair
  };
  std::set<int> all30, but16;
  for (int i = 1; i <= 30; ++i) {
    all30.insert(i);
    if (i != 16) but16.insert(i);
  }
  but16.insert(-211918361);
  const auto dated = [](const std::string& File) {
    ASSERT_EQ(OrvTool({"create", File}).code, 0);
    std::istringstream rows("1\t2024-01-01\n2\t2024-01-02\n3\t2024-01-03\n");
    std::ostringstream o, e;
    ASSERT_EQ(tools::RunOrvTool({"load", File, "DT", "ID:INTEGER,D:DATE"}, rows, o, e), 0) << e.str();
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("made");
    database.SetDatabaseFileName(File);
    database.Open();
    TORVTable table;
    table.SetDatabaseName("made");
    table.SetTableName("DT");
    table.AddIndex("DT_ID", "ID", {platform::data::ixUnique});
    database.Close();
  };
  const Case cases[] = {
      {"session-list-count",
       [](const std::string& File) { MakeFile(File, 30); },
       [](std::vector<uint8_t>& Bytes) {
         const std::vector<size_t> pages = PagesOfType(Bytes, 4096, 5);
         ASSERT_EQ(pages.size(), 1u);
         // After the page header: the internal file header's size byte, then its count.
         ASSERT_EQ(Bytes[pages[0] + 40 + 4], 0);
         Bytes[pages[0] + 40 + 4] = 0x86;
       },
       "sessions file: its header counts -2046819852 sessions: no connection can be made",
       "orvtool: the session list was damaged (its header counts -2046819852 sessions: no connection can be "
       "made); the repaired file lets 500 sessions connect",
       all30, 1},
      {"record-values-changed",
       [](const std::string& File) { MakeFile(File, 30); },
       [](std::vector<uint8_t>& Bytes) {
         const std::vector<size_t> pages = PagesOfType(Bytes, 4096, 10);
         ASSERT_EQ(pages.size(), 15u);
         const size_t at = FindLE32(Bytes, pages[7], 4096, 16);
         ASSERT_NE(at, std::string::npos);
         StoreLE32(&Bytes[at], static_cast<uint32_t>(-211918361));
       },
       "is not found under its values",
       "orvtool: table DT: 1 record carried over as it reads disagrees with an index of the damaged file (named "
       "above)",
       but16, 0},
      {"date-of-day-zero", dated,
       [](std::vector<uint8_t>& Bytes) {
         const std::vector<size_t> pages = PagesOfType(Bytes, 4096, 10);
         ASSERT_EQ(pages.size(), 1u);
         const size_t at = FindLE32(Bytes, pages[0], 4096, 738887);
         ASSERT_NE(at, std::string::npos);
         StoreLE32(&Bytes[at], 0);
       },
       "field D holds a date of day 0, outside 0001-01-01 to 9999-12-31; it reads as NULL",
       "orvtool: table DT was not carried over whole: its 3 records kept, some records or values left behind",
       {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = dir.File(std::string(c.name) + ".orv");
    c.make(db);
    std::vector<uint8_t> bytes = ReadAll(db);
    c.damage(bytes);
    WriteAll(db, bytes);
    WriteAll(out + "/damage-" + c.name + ".orv", bytes);
    EXPECT_EQ(OrvTool({"count", db, "DT"}).code, c.opens_before);
    const ToolResult check = OrvTool({"check", db});
    EXPECT_EQ(check.code, 2) << check.out << check.err;
    EXPECT_NE(check.out.find(c.checked), std::string::npos) << check.out;
    const ToolResult repair = OrvTool({"repair", db});
    std::ofstream(out + "/damage-" + c.name + ".txt")
        << check.out << "\nrepair: status " << repair.code << "\n" << repair.out << repair.err;
    EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
    EXPECT_NE(repair.err.find(std::string(c.says) + "\n"), std::string::npos) << repair.err;
    EXPECT_NE(repair.err.find("orvtool: the damaged file is kept as '" + db + ".damaged'\n"), std::string::npos)
        << repair.err;
    EXPECT_EQ(ReadAll(db + ".damaged"), bytes) << "the damaged file, as it was";
    EXPECT_EQ(DumpedIds(db), c.rows);
    const ToolResult sound = OrvTool({"check", db});
    EXPECT_EQ(sound.code, 0) << sound.out << sound.err;
  }
}

// A zeroed first record page (found by the random damage test, seed 135) made the repair leave
// the whole table out ("Problem occured while copying table 'DT': 'Record not found. PageNo=…,
// PageRecordCount=0'"): every walk through the table starts on that page, and none could go on.
// (A page further on a walk steps past.) The repair now mends the record page index where its
// first page holds none of the records its entry names, as where its counts disagree: only the
// two rows of that page stay behind. It made that mend in the damaged file, which it then kept
// with the index page written, its header changed and zero pages added; the mend is made in
// the repair's reading only now, and the kept file is the damaged file byte for byte.
TEST(RepairDamageTest, AZeroedFirstRecordPageLeavesOutOnlyItsRows) {
  ScratchDir dir;
  const std::string db = dir.File("first-page.orv");
  MakeFile(db, 30);
  std::vector<uint8_t> bytes = ReadAll(db);
  const std::vector<size_t> pages = PagesOfType(bytes, 4096, 10);
  ASSERT_EQ(pages.size(), 15u);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(pages[0]), 4096, uint8_t{0});
  WriteAll(db, bytes);
  WriteAll(OutDir() + "/damage-first-record-page.orv", bytes);
  const ToolResult repair = OrvTool({"repair", db});
  std::ofstream(OutDir() + "/damage-first-record-page.txt") << "repair: status " << repair.code << "\n"
                                                            << repair.out << repair.err;
  EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
  EXPECT_NE(repair.err.find("orvtool: table DT was not carried over whole: 28 records kept of 30\n"),
            std::string::npos)
      << repair.err;
  std::set<int> rest;
  for (int i = 3; i <= 30; ++i) rest.insert(i);
  EXPECT_EQ(DumpedIds(db), rest);
  EXPECT_TRUE(ReadAll(db + ".damaged") == bytes) << "the kept file is not the damaged file";
}

// The first 64,028 bytes of a file of 212,348 (the shared damaged set's cut-64028.orv, tables
// ALPHA, BRAVO and CHARLIE; its header counts 414 pages). The repair answered 2 and kept a file
// of 211,836 bytes: the engine's open had given the pages the file lacks back in it, and the
// repair's mend of ALPHA's record page index had written a page of it and its header. The kept
// file is now the cut file as found. The repair still carries over what it carried: ALPHA's
// first 105 rows (the first 103 as orvtool dump reads them in the cut file, rows 104 and 105 with
// the MEMO M that lies beyond the cut as NULL), nothing of BRAVO's 200, and CHARLIE not at all.
TEST(RepairDamageTest, ACutFileIsKeptAsFoundAndWhatCanBeReadComesOver) {
  const std::string shared = std::string(QUIRVEL_SHARED_TESTDATA) + "/damaged-orv/cut-64028.orv";
  if (!platform::FileExists(shared)) GTEST_SKIP() << "the shared file " << shared << " is missing";
  ScratchDir dir;
  const std::vector<uint8_t> bytes = ReadAll(shared);
  ASSERT_EQ(bytes.size(), 64028u);
  // What the cut file gives, read on a copy of its own.
  const std::string read = dir.File("read.orv");
  WriteAll(read, bytes);
  const ToolResult dump = OrvTool({"dump", read, "ALPHA"});
  EXPECT_EQ(dump.code, 1);
  std::vector<std::string> readable;
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line);) readable.push_back(line);
  ASSERT_EQ(readable.size(), 103u);
  const std::string db = dir.File("cut.orv");
  WriteAll(db, bytes);
  const ToolResult repair = OrvTool({"repair", db});
  std::ofstream(OutDir() + "/repair-cut-64028.txt") << "repair: status " << repair.code << "\n"
                                                    << repair.out << repair.err;
  EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
  EXPECT_EQ(repair.err, "orvtool: table ALPHA was not carried over whole: 105 records kept of 300\n"
                        "orvtool: table BRAVO was not carried over whole: 0 records kept of 200\n"
                        "orvtool: table CHARLIE was not carried over whole: left out\n"
                        "orvtool: the damaged file is kept as '" + db + ".damaged'\n");
  EXPECT_TRUE(ReadAll(db + ".damaged") == bytes) << "the kept file is not the cut file";
  const std::vector<std::string> alpha = DumpedLines(db, "ALPHA");
  ASSERT_EQ(alpha.size(), 105u);
  std::vector<std::string> first(readable);
  std::sort(first.begin(), first.end());
  EXPECT_TRUE(std::includes(alpha.begin(), alpha.end(), first.begin(), first.end()));
  for (const char* id : {"104\t", "105\t"}) {
    const auto row = std::find_if(alpha.begin(), alpha.end(), [&](const std::string& l) { return l.rfind(id, 0) == 0; });
    ASSERT_NE(row, alpha.end()) << id;
    EXPECT_EQ(row->substr(row->rfind('\t')), "\t\\N") << *row;
  }
  EXPECT_EQ(OrvTool({"count", db, "BRAVO"}).out, "0\n");
  EXPECT_EQ(OrvTool({"count", db, "CHARLIE"}).code, 1);
}

// The archive opens its file multi-user, and so did its repair: over a session list whose count
// lets no connection be made the repair's own open ended in 20094, and the compact-and-repair
// could neither compact nor repair. The repair connects as the file's only user now (it holds
// the file exclusively anyway), mends the list as orvtool's does, and the component stays
// multi-user.
TEST(RepairDamageTest, AMultiUserComponentRepairsASessionListNoOpenAccepts) {
  ScratchDir dir;
  const std::string db = dir.File("multi.orv");
  MakeFile(db, 6);
  std::vector<uint8_t> bytes = ReadAll(db);
  const std::vector<size_t> pages = PagesOfType(bytes, 4096, 5);
  ASSERT_EQ(pages.size(), 1u);
  bytes[pages[0] + 40 + 4] = 0x86;
  WriteAll(db, bytes);
  {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("multi");
    database.SetDatabaseFileName(db);
    database.SetSilentMode(true);
    database.SetMultiUser(true);
    EXPECT_EQ(CodeOf([&] { database.Open(); }), 20094);
    const std::string log = database.RepairDatabase();
    EXPECT_TRUE(database.RepairReplacedFile()) << log;
    EXPECT_EQ(database.RepairMends().size(), 1u) << log;
    EXPECT_TRUE(database.MultiUser());
    EXPECT_EQ(ReadAll(db + ".damaged"), bytes);
    database.Open();
    EXPECT_EQ(database.MaxConnections(), 500);
    database.Close();
  }
  EXPECT_EQ(DumpedIds(db).size(), 6u);
}

// A table list whose header claims a size below zero (random bytes over its page, found by the
// random damage test, seed 355) read as an empty list: orvtool check answered 0, and orvtool
// repair answered 0 and put a file without a table in the damaged file's place, deleting it and
// with it every table. Now such a list is damage: every open, the check's included, ends with
// 30516 naming the size, the repair makes no copy (1, saying why), and the file stays as it was.
TEST(RepairDamageTest, ATableListWithASizeBelowZeroIsDamageNotAnEmptyList) {
  ScratchDir dir;
  const std::string db = dir.File("table-list.orv");
  MakeFile(db, 4);
  std::vector<uint8_t> bytes = ReadAll(db);
  const std::vector<size_t> pages = PagesOfType(bytes, 4096, 6);
  ASSERT_EQ(pages.size(), 1u);
  // After the page header: the internal file header's size byte, stored size, whole size.
  StoreLE32(&bytes[pages[0] + 40 + 5], static_cast<uint32_t>(-5));
  WriteAll(db, bytes);
  WriteAll(OutDir() + "/damage-table-list-size.orv", bytes);
  const ToolResult check = OrvTool({"check", db});
  EXPECT_EQ(check.code, 1) << check.out;
  EXPECT_NE(check.err.find("Invalid internal file size: -5 - Native error: 30516"), std::string::npos) << check.err;
  const ToolResult repair = OrvTool({"repair", db});
  EXPECT_EQ(repair.code, 1) << repair.out << repair.err;
  EXPECT_NE(repair.err.find("30516"), std::string::npos) << repair.err;
  EXPECT_EQ(ReadAll(db), bytes);
  EXPECT_FALSE(platform::FileExists(db + ".damaged"));
  EXPECT_FALSE(platform::FileExists(db + ".tmp"));
}

// A repair whose copy cannot be made (here: its first write fails) answered as one that put a
// copy in place: the string form returns its log in both cases, and orvtool repair answered 0
// over the unchanged file. RepairReplacedFile now tells the two apart (orvtool ends with 1 and
// says why); the file is as it was and no copy is left behind.
TEST(RepairDamageTest, ARepairThatMakesNoCopySaysSo) {
  ScratchDir dir;
  const std::string db = dir.File("nocopy.orv");
  MakeFile(db, 4);
  const std::vector<uint8_t> bytes = ReadAll(db);
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("repairing");
  database.SetDatabaseFileName(db);
  database.SetSilentMode(true);
  auto plan = std::make_shared<platform::FaultPlan>();
  plan->fail_write = 1;
  plan->fail_count = 1000000;
  database.FileFactory = platform::FaultInjectingFactory(plan);
  const std::string log = database.RepairDatabase();
  EXPECT_FALSE(database.RepairReplacedFile());
  EXPECT_EQ(log.rfind("Create database error: '", 0), 0u) << log;
  EXPECT_EQ(ReadAll(db), bytes);
  EXPECT_FALSE(platform::FileExists(db + ".tmp"));
  database.FileFactory = nullptr;
  EXPECT_EQ(database.RepairDatabase(), "");
  EXPECT_TRUE(database.RepairReplacedFile());
}

// ---- a repair beside another connection -------------------------------------------------------

// File: DT (ID, S) of 30 rows, its index unique, and an empty table W (N INTEGER) for a writer;
// Damaged: one of DT's record pages zeroed, at offset *Zeroed.
void MakeFileWithW(const std::string& File, bool Damaged, size_t* Zeroed = nullptr) {
  MakeFile(File, 30);
  ASSERT_EQ(OrvTool({"load", File, "W", "N:INTEGER"}).code, 0);
  if (!Damaged) return;
  std::vector<uint8_t> bytes = ReadAll(File);
  const std::vector<size_t> pages = PagesOfType(bytes, 4096, 10);
  ASSERT_EQ(pages.size(), 15u);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(pages[7]), 4096, uint8_t{0});
  WriteAll(File, bytes);
  if (Zeroed) *Zeroed = pages[7];
}

// The names beside File that a maintenance copy or a kept damaged file takes.
std::vector<std::string> LeftBeside(const std::string& File) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(File).parent_path())) {
    const std::string name = entry.path().string();
    if (name.rfind(File + ".tmp", 0) == 0 || name.rfind(File + ".damaged", 0) == 0) left.push_back(name);
  }
  return left;
}

// A repair beside a connection that kept committing (one INSERT every 5 ms) made its copy and
// then read beside the writer, retrying a read lock every 40 ms without end and printing
// nothing (killed after 30 s and after 300 s); beside an idle connection it copied the whole
// file before the file was found in use. Every operation whose copy is to take the file's
// place now waits for the other connections to let go of the file, looking every 50 to 100 ms,
// for 4 s at most, and then ends in 30456 saying why; no copy is made, nothing changes. The
// manual clock makes the wait take no time: the connection here stays idle, in this process,
// opened multi-user and single-user.
TEST(RepairBesideAConnectionTest, EachOperationThatReplacesTheFileWaitsForItABoundedTime) {
  ScratchDir dir;
  struct Operation {
    const char* name;
    std::function<void(TORVDatabase&)> run;
  };
  const Operation operations[] = {
      {"RepairDatabase", [](TORVDatabase& D) { (void)D.RepairDatabase(); }},
      {"CompactDatabase", [](TORVDatabase& D) { (void)D.CompactDatabase(); }},
      {"ChangePassword", [](TORVDatabase& D) { (void)D.ChangePassword("secret"); }},
      {"ChangeDatabaseSettings",
       [](TORVDatabase& D) {
         std::string log;
         (void)D.ChangeDatabaseSettings(log, true, "", craRijndael_128, 8192, 8, 20);
       }},
  };
  for (const bool multi : {true, false}) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(op.name) + (multi ? ", multi-user" : ", single-user"));
      const std::string db = dir.File(std::string(op.name) + (multi ? "-multi" : "-single") + ".orv");
      MakeFileWithW(db, true);
      tools::TRunningEngine engine;
      TORVDatabase holder(nullptr);
      holder.SetDatabaseName("holder");
      holder.SetDatabaseFileName(db);
      holder.SetMultiUser(multi);
      holder.Open();
      const std::vector<uint8_t> bytes = ReadAll(db);
      platform::ManualClock clock;
      platform::ScopedClock scoped(clock);
      TORVDatabase maintained(nullptr);
      maintained.SetDatabaseName("maintained");
      maintained.SetDatabaseFileName(db);
      maintained.SetSilentMode(true);
      std::string message;
      try {
        op.run(maintained);
      } catch (const EORVException& e) {
        EXPECT_EQ(e.NativeError(), 30456);
        message = e.what();
      }
      EXPECT_NE(message.find(std::string("Operation ") + op.name + " failed: the database file '" + db +
                             "' is open in another connection, which did not let go of it within 4 s; the operation "
                             "needs the file to itself and changed nothing"),
                std::string::npos)
          << message;
      EXPECT_GE(clock.TickCount(), 4000u);
      EXPECT_LT(clock.TickCount(), 4200u);
      EXPECT_EQ(ReadAll(db), bytes);
      EXPECT_EQ(LeftBeside(db), std::vector<std::string>{});
      holder.Close();
    }
  }
}

// The same against a real writer in another process that commits one INSERT every 5 ms, on a
// multi-user and a single-user file, each sound and damaged (a record page zeroed): four files,
// their four repairs at once (orvtool repair, each in a process of its own, the real clock).
// Each ends in about 4 s with 30456 and status 1, says why, makes no copy and keeps no file;
// every row the writer committed is in the file afterwards. The writer stops by a deadline of
// its own; a repair that does not end is stopped by an alarm.
TEST(RepairBesideAConnectionTest, ARepairBesideAWriterThatKeepsCommittingEndsWithin4Seconds) {
  ScratchDir dir;
  struct Case {
    bool multi, damaged;
  };
  const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  std::vector<std::string> files;
  std::vector<size_t> zeroed;  // where the damaged files' zeroed page lies
  for (const Case& c : cases) {
    files.push_back(dir.File(std::string(c.multi ? "multi" : "single") + (c.damaged ? "-damaged" : "-sound") + ".orv"));
    zeroed.push_back(0);
    MakeFileWithW(files.back(), c.damaged, &zeroed.back());
  }
  // A writer to each file: one row every 5 ms, until told to stop or for 30 s at most; then the
  // rows it committed.
  std::vector<std::unique_ptr<orv::testing::Peer>> writers;
  for (size_t i = 0; i < files.size(); ++i) {
    writers.push_back(std::make_unique<orv::testing::Peer>([&, i](orv::testing::Peer& Self) {
      tools::TRunningEngine engine;
      TORVDatabase db(nullptr);
      db.SetDatabaseName("writer");
      db.SetDatabaseFileName(files[i]);
      db.SetMultiUser(cases[i].multi);
      db.Open();
      TORVTable table;
      table.SetDatabaseName("writer");
      table.SetTableName("W");
      table.Open();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      int32_t rows = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        table.Append();
        table.FieldByName("N")->SetAsInteger(rows);
        table.Post();
        if (++rows == 1) Self.Send(0);
        if (Self.Ready(5)) break;
      }
      table.Close();
      db.Close();
      Self.Send(rows);
      return 0;
    }));
  }
  for (auto& writer : writers) ASSERT_EQ(writer->Receive(), 0);
  std::vector<std::unique_ptr<orv::testing::Peer>> repairs;
  for (const std::string& file : files) {
    repairs.push_back(std::make_unique<orv::testing::Peer>([file](orv::testing::Peer& Self) {
      ::alarm(60);
      const auto start = std::chrono::steady_clock::now();
      const ToolResult repair = OrvTool({"repair", file});
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "%s: status %d after %lld ms: %s%s", file.c_str(), repair.code, static_cast<long long>(ms),
                   repair.out.c_str(), repair.err.c_str());
      Self.Send(repair.code);
      Self.Send(static_cast<int32_t>(ms));
      Self.Send(repair.err.find("Native error: 30456") != std::string::npos &&
                repair.err.find("is open in another connection, which did not let go of it within 4 s") !=
                    std::string::npos);
      return 0;
    }));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(repairs[i]->Receive(), 1);
    const int32_t ms = repairs[i]->Receive();
    EXPECT_GE(ms, 4000);
    EXPECT_LT(ms, 10000) << "the repair beside the writer took " << ms << " ms";
    EXPECT_EQ(repairs[i]->Receive(), 1) << "the repair says why it ended";
    EXPECT_EQ(repairs[i]->Wait(), 0);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    writers[i]->Send(0);
    const int32_t rows = writers[i]->Receive();
    EXPECT_EQ(writers[i]->Wait(), 0);
    EXPECT_GT(rows, 20) << "the writer kept committing";
    EXPECT_EQ(LeftBeside(files[i]), std::vector<std::string>{});
    const ToolResult count = OrvTool({"count", files[i], "W"});
    EXPECT_EQ(count.out, std::to_string(rows) + "\n") << count.err;
    // The damaged file as it was: its zeroed record page is still zero (the repair mends
    // nothing in place while it waits).
    const std::vector<uint8_t> bytes = ReadAll(files[i]);
    if (cases[i].damaged)
      EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(zeroed[i]),
                              bytes.begin() + static_cast<std::ptrdiff_t>(zeroed[i] + 4096),
                              [](uint8_t b) { return b == 0; }));
    else
      EXPECT_EQ(DumpedIds(files[i]).size(), 30u);
  }
}

// ---- the copy's name ----------------------------------------------------------------------------

// With DB.tmp and DB.tmp-2 ... DB.tmp-999 taken, the repair said "this repair's copy is made as
// 'DB.tmp-999'", wrote over that file and renamed it over DB: the file an earlier run left there
// was gone. With no free name left, the repair and the compaction now make no copy, end with 1
// (30456) and say why; the 999 files and the database are as they were.
TEST(RepairCopyNameTest, NoCopyIsMadeWhenEveryCopyNameIsTaken) {
  ScratchDir dir;
  const std::string db = dir.File("names.orv");
  MakeFile(db, 4);
  const std::vector<uint8_t> bytes = ReadAll(db);
  for (int n = 1; n < 1000; ++n) {
    const std::string name = db + ".tmp" + (n == 1 ? std::string() : "-" + std::to_string(n));
    WriteAll(name, {static_cast<uint8_t>(n)});
  }
  for (const std::string command : {"repair", "compact"}) {
    SCOPED_TRACE(command);
    const ToolResult tool = OrvTool({command, db});
    EXPECT_EQ(tool.code, 1) << tool.out << tool.err;
    const std::string operation = command == "repair" ? "RepairDatabase" : "CompactDatabase";
    EXPECT_NE(tool.err.find("Operation " + operation + " failed: no name is left for its copy: '" + db + ".tmp' and '" +
                            db + ".tmp-2' to '" + db + ".tmp-999' are all taken"),
              std::string::npos)
        << tool.err;
    EXPECT_EQ(ReadAll(db), bytes);
    EXPECT_FALSE(platform::FileExists(db + ".damaged"));
    for (int n = 1; n < 1000; ++n) {
      const std::string name = db + ".tmp" + (n == 1 ? std::string() : "-" + std::to_string(n));
      ASSERT_EQ(ReadAll(name), std::vector<uint8_t>{static_cast<uint8_t>(n)}) << name;
    }
  }
  // One name free again: the repair takes it.
  std::filesystem::remove(db + ".tmp-500");
  const ToolResult repair = OrvTool({"repair", db});
  EXPECT_EQ(repair.code, 0) << repair.err;
  EXPECT_NE(repair.out.find("this repair's copy is made as '" + db + ".tmp-500'"), std::string::npos) << repair.out;
  EXPECT_FALSE(platform::FileExists(db + ".tmp-500"));
  EXPECT_EQ(DumpedIds(db).size(), 4u);
}

}  // namespace
}  // namespace orv::repair_test
