// A table's locks file is a chain of pages (type 7) linked through their headers' next page, as
// long as the size in its first page's header needs: 12 bytes a session, 13 pages of a file of
// 512-byte pages for 500 sessions. Its bytes are what the table's locks take, in place. The shared
// page-link-past-the-end.orv holds one changed link: the next page of page 31 was 32 and is -1.
// Page 31 is the fourth page of BRAVO's locks file (its description calls it a record page; the
// outside reader check_db_files.py locks-chain finds it in BRAVO's locks file, whose chain now
// ends after 4 of its 13 pages). The check answered 0 ("leaked 9"), every read of BRAVO failed
// with 20159 "Seek position bigger then file size" where its lock reached past the four pages,
// and the repair carried every row over and answered 0. Now the check names the link as a read
// names it, and every read of BRAVO (single-user and multi-user, orvtool dump and count) is
// refused with 30521, naming the table and the repair; ALPHA and CHARLIE read whole; the repair
// carries every row over (BRAVO's as the independent reader read_table.py finds them in the
// damaged file), names the locks file it made anew and answers 0.
//
// Files made here take each kind of link of a locks file's page that leads where no page of it
// is: to no page, outside the file, to a record page of another table, to a page a dropped table
// freed, back to the chain's first page or to itself; each is named by the check and refused by
// every read in the same words, and repaired whole. Two links lead to pages of the locks kind
// that are not the table's: into another table's locks file, or into the freed locks file of a
// dropped table. Nothing on such a page says whose it is, so the reads read on (the table's locks
// then share bytes with the other's); the check, which follows every table's pages, names the page
// reached twice or reached but marked free, and the repair makes every locks file anew.
// What each case left (the damaged file, the check's and the repair's answers) is in
// test-output/orvtool/locks-file-links/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/byte_order.h"

namespace orv::locks_file_links_test {
namespace {

using orv::testing::OrvTool;
using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::SortedLinesOf;
using orv::testing::ToolResult;
using orv::testing::WriteAll;

const std::string kSharedFile = std::string(QUIRVEL_SHARED_TESTDATA) + "/page-link-past-the-end.orv";
// The outside readers of the file layer's tests.
const std::string kOutsideReaders =
    (std::filesystem::path(QUIRVEL_TEST_DATA).parent_path().parent_path().parent_path() / "file/tests/data").string();
const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool/locks-file-links";

constexpr size_t kFirstPage = 380, kPageSize = 512;

std::string Python(const std::string& Script, const std::vector<std::string>& Args) {
  std::string command = "python3 '" + kOutsideReaders + "/" + Script + "'";
  for (const std::string& a : Args) command += " '" + a + "'";
  const quirvel::testing::ToolResult r = quirvel::testing::RunTool(command, false);
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.output;
  return r.output;
}

// The pages of Table's locks file as the outside reader walks its chain, and how the walk ended.
struct OutsideChain {
  std::vector<int32_t> Pages;
  std::string Line;
};

OutsideChain LocksChain(const std::string& File, const std::string& Table) {
  OutsideChain chain;
  chain.Line = Python("check_db_files.py", {"locks-chain", File, Table});
  const size_t pages = chain.Line.find("pages ");
  std::istringstream in(pages == std::string::npos ? std::string() : chain.Line.substr(pages + 6));
  for (int32_t page = 0; in >> page;) chain.Pages.push_back(page);
  return chain;
}

// What a read of Table in this process answered: its rows as orvtool dump writes them (sorted),
// or the engine's native error and its text.
struct ReadAnswer {
  int32_t Code = 0;
  std::string Text;
  std::vector<std::string> Rows;
};

ReadAnswer ReadTable(const std::string& File, const std::string& Table, bool MultiUser, bool Backward = false) {
  ReadAnswer a;
  tools::TRunningEngine engine;
  TORVDatabase db(nullptr);
  db.SetDatabaseName("reader");
  db.SetDatabaseFileName(File);
  db.SetSilentMode(true);
  db.SetMultiUser(MultiUser);
  try {
    db.Open();
    TORVTable table;
    table.SetDatabaseName("reader");
    table.SetTableName(Table);
    table.Open();
    std::string lines;
    const auto row = [&] {
      for (int i = 0; i < table.FieldCount(); ++i) lines += (i ? "\t" : "") + tools::FormatTsvValue(*table.Fields()[i]);
      lines += "\n";
    };
    if (Backward) {
      for (table.Last(); !table.Bof(); table.Prior()) row();
    } else {
      for (table.First(); !table.Eof(); table.Next()) row();
    }
    a.Rows = SortedLinesOf(lines);
    table.Close();
    db.Close();
  } catch (const EORVException& e) {
    a.Code = e.NativeError();
    a.Text = e.what();
  } catch (const std::exception& e) {
    a.Code = -1;
    a.Text = e.what();
  }
  return a;
}

// The refusal every read of a table gives for a locks file whose link leads elsewhere.
std::string Refusal(const std::string& Table, const std::string& Damage) {
  return "Table '" + Table + "' is damaged: its locks file " + Damage + ". The database file needs repair";
}

void Keep(const std::string& Name, const std::string& Text) {
  std::filesystem::create_directories(kOutput);
  std::ofstream(kOutput + "/" + Name, std::ios::binary) << Text;
}

// Every read of Table refuses File with Expected (30521), single-user and multi-user, in this
// process and through orvtool dump and count; and File is as it was.
void EveryReadRefuses(const std::string& File, const std::string& Table, const std::string& Expected) {
  const std::vector<uint8_t> before = ReadAll(File);
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const ReadAnswer read = ReadTable(File, Table, multi_user);
    EXPECT_EQ(read.Code, 30521) << read.Text;
    EXPECT_NE(read.Text.find(Expected), std::string::npos) << read.Text;
    EXPECT_TRUE(read.Rows.empty());
  }
  for (const char* command : {"dump", "count"}) {
    const ToolResult tool = OrvTool({command, File, Table});
    EXPECT_EQ(tool.code, 1) << command;
    EXPECT_NE(tool.err.find(Expected + " - Native error: 30521"), std::string::npos) << command << ": " << tool.err;
    EXPECT_TRUE(tool.out.empty()) << command << ": " << tool.out;
  }
  EXPECT_TRUE(ReadAll(File) == before) << "a refused read changed the file";
}

TEST(LocksFileLinksTest, TheSharedFileIsNamedByTheCheckRefusedByEveryReadOfBravoAndRepairedWhole) {
  if (!std::filesystem::exists(kSharedFile)) GTEST_SKIP() << "the shared file " << kSharedFile << " is missing";
  ScratchDir dir;
  const std::string db = dir.File("page-link-past-the-end.orv");
  WriteAll(db, ReadAll(kSharedFile));

  // BRAVO's locks file, as an outside reader walks it: 13 pages from page 28, ending at page 31.
  const OutsideChain bravo = LocksChain(db, "BRAVO");
  EXPECT_EQ(bravo.Line, "pages 28 29 30 31; size 6000 needs 13; ends after 4\n");
  EXPECT_NE(LocksChain(db, "ALPHA").Line.find("; holds"), std::string::npos);
  const std::string damage = "ends at page 31 after 4 pages, where its size needs 13";

  const ToolResult check = OrvTool({"check", db});
  Keep("shared.check.txt", check.out + check.err);
  EXPECT_EQ(check.code, 2);
  EXPECT_EQ(check.out, "table BRAVO: " + Refusal("BRAVO", damage) +
                           " - Native error: 30521\n"
                           "pages 455, used 430, reached 421, leaked 9, orphan BLOBs 0\n"
                           "ALPHA: 312 records, 263 BLOBs\n"
                           "BRAVO: 216 records, 0 BLOBs\n"
                           "CHARLIE: 20 records, 18 BLOBs\n");

  EveryReadRefuses(db, "BRAVO", Refusal("BRAVO", damage));
  // The other tables read whole, with the counts the check gives.
  std::vector<std::string> alpha;
  for (const bool multi_user : {false, true}) {
    const ReadAnswer a = ReadTable(db, "ALPHA", multi_user);
    const ReadAnswer c = ReadTable(db, "CHARLIE", multi_user);
    EXPECT_EQ(a.Code, 0) << a.Text;
    EXPECT_EQ(c.Code, 0) << c.Text;
    EXPECT_EQ(a.Rows.size(), 312u);
    EXPECT_EQ(c.Rows.size(), 20u);
    alpha = a.Rows;
  }

  // The rows of BRAVO as the independent reader finds them on its record pages.
  std::vector<std::string> outside;
  {
    std::istringstream in(Python("read_table.py", {db, "BRAVO"}));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "K|NAME|TS|C|D|T");
    while (std::getline(in, line)) {
      std::replace(line.begin(), line.end(), '|', '\t');
      for (size_t at = 0; (at = line.find("NULL", at)) != std::string::npos;) line.replace(at, 4, "\\N");
      outside.push_back(line);
    }
    std::sort(outside.begin(), outside.end());
  }
  ASSERT_EQ(outside.size(), 216u);

  const ToolResult repair = OrvTool({"repair", db});
  Keep("shared.repair.txt", repair.out + repair.err);
  EXPECT_EQ(repair.code, 0) << repair.err;
  EXPECT_EQ(repair.out,
            "Table 'BRAVO': its locks file " + damage + "; it holds no rows, and the copy's is made anew.\r\n");
  EXPECT_FALSE(std::filesystem::exists(db + ".damaged"));
  EXPECT_EQ(orv::testing::DumpedLines(db, "BRAVO"), outside);
  EXPECT_EQ(orv::testing::DumpedLines(db, "ALPHA"), alpha);
  EXPECT_EQ(orv::testing::DumpedLines(db, "CHARLIE").size(), 20u);
  const ToolResult after = OrvTool({"check", db});
  EXPECT_EQ(after.code, 0) << after.out;
  EXPECT_NE(LocksChain(db, "BRAVO").Line.find("; holds"), std::string::npos);
}

// ---- Files made here ---------------------------------------------------------------------------

// K (ID, S) of 120 rows, L (ID) of 30 rows, and D (ID, S) of 60 rows dropped, in a file of
// 512-byte pages; the rows of K and L as orvtool dump writes them, sorted, and a page of D's
// records and of its locks file, which the drop freed.
struct MadeFile {
  std::vector<uint8_t> Bytes;
  std::vector<std::string> K, L;
  int32_t RecordPageOfL = -1, FreedRecordPage = -1;
  std::vector<int32_t> LocksOfK, LocksOfL, FreedLocks;
};

MadeFile Make(const std::string& File) {
  MadeFile made;
  {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("made");
    database.SetDatabaseFileName(File);
    database.SetPageSize(static_cast<int32_t>(kPageSize));
    database.CreateDatabase();
    database.Open();
    for (const char* name : {"K", "D", "L"}) {
      TORVTable table;
      table.SetDatabaseName("made");
      table.SetTableName(name);
      table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
      if (name[0] != 'L') table.AdvFieldDefs().Add("S", aftString, 40, false);
      table.CreateTable();
      table.Open();
      const int rows = name[0] == 'K' ? 120 : name[0] == 'D' ? 60 : 30;
      database.StartTransaction();
      for (int id = 1; id <= rows; ++id) {
        table.Append();
        table.FieldByName("ID")->SetAsInteger(id);
        if (name[0] != 'L') table.FieldByName("S")->SetAsString(std::string(name) + " row " + std::to_string(id));
        table.Post();
      }
      database.Commit(true);
      table.First();
      if (name[0] == 'L') made.RecordPageOfL = table.ActiveRecordID().PageNo;
      if (name[0] == 'D') made.FreedRecordPage = table.ActiveRecordID().PageNo;
      table.Close();
    }
    database.Close();
  }
  made.FreedLocks = LocksChain(File, "D").Pages;
  {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("made");
    database.SetDatabaseFileName(File);
    database.Open();
    TORVTable table;
    table.SetDatabaseName("made");
    table.SetTableName("D");
    table.DeleteTable();
    database.Close();
  }
  made.Bytes = ReadAll(File);
  made.K = orv::testing::DumpedLines(File, "K");
  made.L = orv::testing::DumpedLines(File, "L");
  made.LocksOfK = LocksChain(File, "K").Pages;
  made.LocksOfL = LocksChain(File, "L").Pages;
  return made;
}

int32_t NextPageOf(const std::vector<uint8_t>& Bytes, int32_t Page) {
  return static_cast<int32_t>(platform::LoadLE32(&Bytes[kFirstPage + static_cast<size_t>(Page) * kPageSize + 10]));
}

TEST(LocksFileLinksTest, EveryLinkOfALocksFileThatLeadsWhereNoPageOfItIsIsNamedRefusedAndRepairedWhole) {
  ScratchDir dir;
  const std::string file = dir.File("made.orv");
  const MadeFile made = Make(file);
  ASSERT_EQ(made.K.size(), 120u);
  ASSERT_EQ(made.L.size(), 30u);
  ASSERT_EQ(made.LocksOfK.size(), 13u);
  ASSERT_EQ(made.LocksOfL.size(), 13u);
  ASSERT_EQ(made.FreedLocks.size(), 13u);
  ASSERT_EQ(OrvTool({"check", file}).code, 0);
  const int32_t pages = static_cast<int32_t>((made.Bytes.size() - kFirstPage) / kPageSize);
  // The link of the fourth page of K's locks file, which the sound file sends to the fifth.
  const int32_t from = made.LocksOfK[3];
  ASSERT_EQ(NextPageOf(made.Bytes, from), made.LocksOfK[4]);
  for (const int32_t p : {made.FreedRecordPage, made.FreedLocks[4]})
    ASSERT_EQ(made.Bytes[kFirstPage + kPageSize * static_cast<size_t>(p) + 8],
              p == made.FreedRecordPage ? ptTableRecord : ptTableLocksFile)
        << "a freed page keeps its type";
  const std::string f = std::to_string(from);

  struct Case {
    std::string name;
    int32_t from, to;
    std::string damage;  // what the check and the reads say of K's locks file; empty: the reads read on
    std::string named;   // what the check names where the reads read on
  };
  const std::vector<Case> cases = {
      {"to-no-page", from, -1, "ends at page " + f + " after 4 pages, where its size needs 13", ""},
      {"outside-the-file", from, pages + 50, "leads from page " + f + " to page " + std::to_string(pages + 50) +
                                                 ", outside the file", ""},
      {"to-a-record-page-of-another-table", from, made.RecordPageOfL,
       "leads from page " + f + " to page " + std::to_string(made.RecordPageOfL) + ", which has page type 10", ""},
      {"to-a-freed-page", from, made.FreedRecordPage,
       "leads from page " + f + " to page " + std::to_string(made.FreedRecordPage) + ", which has page type 10", ""},
      {"back-to-the-first-page", from, made.LocksOfK[0],
       "leads from page " + f + " back to page " + std::to_string(made.LocksOfK[0]), ""},
      {"to-itself", made.LocksOfK[0], made.LocksOfK[0],
       "leads from page " + std::to_string(made.LocksOfK[0]) + " back to page " + std::to_string(made.LocksOfK[0]), ""},
      {"into-the-locks-file-of-another-table", from, made.LocksOfL[4], "",
       "table L locks file: page " + std::to_string(made.LocksOfL[4]) + " is also reached as table K locks file"},
      {"into-a-freed-locks-file", from, made.FreedLocks[4], "",
       "table K locks file: page " + std::to_string(made.FreedLocks[4]) + " is reached but marked free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = made.Bytes;
    platform::StoreLE32(&bytes[kFirstPage + static_cast<size_t>(c.from) * kPageSize + 10], static_cast<uint32_t>(c.to));
    const std::string db = dir.File(c.name + ".orv");
    WriteAll(db, bytes);
    std::filesystem::create_directories(kOutput);
    WriteAll(kOutput + "/" + c.name + ".orv", bytes);

    const ToolResult check = OrvTool({"check", db});
    Keep(c.name + ".check.txt", check.out + check.err);
    EXPECT_EQ(check.code, 2) << check.out;
    if (!c.damage.empty()) {
      EXPECT_NE(check.out.find("table K: " + Refusal("K", c.damage) + " - Native error: 30521\n"), std::string::npos)
          << check.out;
      EveryReadRefuses(db, "K", Refusal("K", c.damage));
    } else {
      EXPECT_NE(check.out.find(c.named + "\n"), std::string::npos) << check.out;
      for (const bool multi_user : {false, true}) {
        const ReadAnswer k = ReadTable(db, "K", multi_user);
        EXPECT_EQ(k.Code, 0) << k.Text;
        EXPECT_EQ(k.Rows, made.K);
      }
    }
    for (const bool multi_user : {false, true}) {
      const ReadAnswer l = ReadTable(db, "L", multi_user);
      EXPECT_EQ(l.Code, 0) << l.Text;
      EXPECT_EQ(l.Rows, made.L);
    }

    const ToolResult repair = OrvTool({"repair", db});
    Keep(c.name + ".repair.txt", repair.out + repair.err);
    EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_EQ(repair.out, c.damage.empty() ? std::string()
                                           : "Table 'K': its locks file " + c.damage +
                                                 "; it holds no rows, and the copy's is made anew.\r\n");
    EXPECT_EQ(orv::testing::DumpedLines(db, "K"), made.K);
    EXPECT_EQ(orv::testing::DumpedLines(db, "L"), made.L);
    EXPECT_EQ(OrvTool({"check", db}).code, 0);
  }
}

// ---- Links of a record page index ---------------------------------------------------------------

// The tree header of index page Page (after the 40-byte page header): leaf flag, left and right
// links, entry count; a leaf's entries of a 4-byte page number and a 2-byte count.
struct IndexPage {
  bool Root = false, Leaf = false;
  int32_t Left = -1, Right = -1;
  std::vector<int32_t> Keys, Children;
  size_t FirstEntry = 0;
};

IndexPage IndexPageAt(const std::vector<uint8_t>& Bytes, int32_t Page) {
  const size_t at = kFirstPage + static_cast<size_t>(Page) * kPageSize + 40;
  IndexPage p;
  p.Root = Bytes[at] != 0;
  p.Leaf = Bytes[at + 1] != 0;
  p.Left = static_cast<int32_t>(platform::LoadLE32(&Bytes[at + 2]));
  p.Right = static_cast<int32_t>(platform::LoadLE32(&Bytes[at + 6]));
  const size_t count = platform::LoadLE16(&Bytes[at + 14]);
  p.FirstEntry = at + 18 + platform::LoadLE16(&Bytes[at + 16]);
  for (size_t i = 0; i < count; ++i) {
    const size_t e = p.FirstEntry + i * (p.Leaf ? 6 : 8);
    p.Keys.push_back(static_cast<int32_t>(platform::LoadLE32(&Bytes[e])));
    if (!p.Leaf) p.Children.push_back(static_cast<int32_t>(platform::LoadLE32(&Bytes[e + 4])));
  }
  return p;
}

// T (ID, S CHAR(300)) of 200 rows, a record page a row, beside U of 10 rows, in a file of
// 512-byte pages: T's record page index has a root over several leaves. One link of its leaves is
// sent elsewhere. The second leaf's right link (the one every forward read takes) to no page or
// outside the file failed every read with 20100 "Index error: invalid page number" or 20299
// "Error reading database file page", which name neither the table nor the repair; now every read
// is refused with 30521 "its record page index cannot be followed on from page N (…)", and the
// check names it in the same words. Its right link back to the first leaf was so refused before
// ("leads from page … to page …"). Its left link, which no forward read takes, is named by the
// check (an integrity error of the index), and the forward reads read on.
//
// The page an entry names sent outside the file or to a page that is none of T's record pages
// (U's, or a page of the index itself): every read that meets the entry, forward or backward,
// failed with 20299, or with 10026 "Cannot retrieve record" where the entry stood out of order;
// now it is refused with 30521 "page N of its record page index lies outside the file" (or "is
// no record page of the table"), and the check names it in the same words. Where the entry keeps
// the order of the index (the last of a leaf sent to a page between it and the next leaf's first)
// the index's totals still agreed with the table's, and the repair, which took the index as sound,
// read the page sent to for T's (a page of the index gave rows made of its bytes) and left the
// rows of the page the entry had named in the kept file (2); now it makes the index anew from T's
// record pages, says so, and carries every row over (0). The repair carries every row over in
// every case.
TEST(RecordPageIndexLinksTest, ALinkOfARecordPageIndexThatLeadsElsewhereIsNamedRefusedAndRepairedWhole) {
  ScratchDir dir;
  const std::string file = dir.File("rpi.orv");
  int32_t other_record_page = -1;
  {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("made");
    database.SetDatabaseFileName(file);
    database.SetPageSize(static_cast<int32_t>(kPageSize));
    database.CreateDatabase();
    database.Open();
    for (const char* name : {"T", "U"}) {
      TORVTable table;
      table.SetDatabaseName("made");
      table.SetTableName(name);
      table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
      table.AdvFieldDefs().Add("S", aftChar, 300, false);
      table.CreateTable();
      table.Open();
      const int rows = name[0] == 'T' ? 200 : 10;
      database.StartTransaction();
      for (int id = 1; id <= rows; ++id) {
        table.Append();
        table.FieldByName("ID")->SetAsInteger(id);
        table.FieldByName("S")->SetAsString(std::string(name) + " row " + std::to_string(id));
        table.Post();
      }
      database.Commit(true);
      table.First();
      if (name[0] == 'U') other_record_page = table.ActiveRecordID().PageNo;
      table.Close();
    }
    database.Close();
  }
  const std::vector<uint8_t> sound = ReadAll(file);
  const std::vector<std::string> t_rows = orv::testing::DumpedLines(file, "T");
  ASSERT_EQ(t_rows.size(), 200u);
  ASSERT_EQ(OrvTool({"check", file}).code, 0);
  // T's record page index: the one root that is a node.
  std::vector<int32_t> leaves;
  int32_t root = -1;
  for (size_t p = 0; kFirstPage + (p + 1) * kPageSize <= sound.size(); ++p) {
    if (sound[kFirstPage + p * kPageSize + 8] != ptTableIndex) continue;
    const IndexPage page = IndexPageAt(sound, static_cast<int32_t>(p));
    if (page.Root && !page.Leaf) {
      ASSERT_EQ(root, -1) << "one tree of more than one page";
      root = static_cast<int32_t>(p);
      leaves = page.Children;
    }
  }
  ASSERT_GE(leaves.size(), 3u);
  const int32_t pages = static_cast<int32_t>((sound.size() - kFirstPage) / kPageSize);
  const IndexPage first = IndexPageAt(sound, leaves[0]);
  const IndexPage second = IndexPageAt(sound, leaves[1]);
  const IndexPage last_leaf = IndexPageAt(sound, leaves.back());
  ASSERT_TRUE(second.Leaf);
  ASSERT_EQ(second.Right, leaves[2]);
  const int32_t last = second.Keys.back();  // the record page a forward read leaves the leaf from
  const size_t header = kFirstPage + static_cast<size_t>(leaves[1]) * kPageSize + 40;
  // The place of entry No of a leaf (a 4-byte page number and a 2-byte count).
  const auto entry = [](const IndexPage& Leaf, size_t No) { return Leaf.FirstEntry + 6 * No; };
  // Entries sent elsewhere in the order of the index: the last of the last leaf to U's first
  // record page, or outside the file; and one sent to a leaf of the index that lies between the
  // pages of the entries beside it (pages are numbered as they were taken, and the index took its
  // leaves between T's record pages).
  ASSERT_GT(other_record_page, last_leaf.Keys.back());
  size_t in_order_entry = 0;
  int32_t index_page = -1;
  {
    std::vector<std::pair<int32_t, size_t>> all;  // every entry's page and place, in order
    for (const int32_t leaf : leaves) {
      const IndexPage page = IndexPageAt(sound, leaf);
      for (size_t k = 0; k < page.Keys.size(); ++k) all.push_back({page.Keys[k], page.FirstEntry + 6 * k});
    }
    for (size_t k = 1; k + 1 < all.size() && index_page == -1; ++k)
      for (const int32_t leaf : leaves)
        if (all[k - 1].first < leaf && leaf < all[k + 1].first && leaf != all[k].first) {
          index_page = leaf;
          in_order_entry = all[k].second;
        }
  }
  ASSERT_NE(index_page, -1) << "no leaf of the index lies between the pages of two entries";
  const std::string integrity = "table T record page index: Index integrity error. Invlaid leaf link. PageNo=" +
                                std::to_string(root) + " EntryNo=1 - Native error: ";
  const std::string step = "its record page index cannot be followed on from page " + std::to_string(last) + " (error ";
  const auto outside = [](int32_t Page) {
    return "page " + std::to_string(Page) + " of its record page index lies outside the file";
  };
  const auto no_record_page = [](int32_t Page) {
    return "page " + std::to_string(Page) + " of its record page index is no record page of the table";
  };

  enum class Reads { Whole, Refused30521 };
  struct Case {
    std::string name;
    size_t at;
    int32_t to;
    std::string named;  // a line of the check's (the reads' refusal, where they give 30521)
    Reads reads;
    bool backward;  // backward reads meet it too
    bool logged;    // the repair says it made the index anew (the index's order held)
  };
  const std::vector<Case> cases = {
      {"left-link-to-the-third-leaf", header + 2, leaves[2], integrity + "20033", Reads::Whole, false, false},
      {"left-link-to-itself", header + 2, leaves[1], integrity + "20033", Reads::Whole, false, false},
      {"right-link-to-no-page", header + 6, -1, step + "20100: Index error: invalid page number)",
       Reads::Refused30521, false, false},
      {"right-link-outside-the-file", header + 6, pages + 50,
       step + "20299: Error reading database file page. Page No: " + std::to_string(pages + 50) + ", type 12)",
       Reads::Refused30521, false, false},
      {"right-link-back-to-the-first-leaf", header + 6, leaves[0],
       "its record page index leads from page " + std::to_string(last) + " to page " +
           std::to_string(first.Keys.front()),
       Reads::Refused30521, false, false},
      {"entry-outside-the-file", entry(second, 3), pages + 50, outside(pages + 50), Reads::Refused30521, true, false},
      {"entry-to-a-record-page-of-another-table", entry(second, 3), other_record_page,
       no_record_page(other_record_page), Reads::Refused30521, true, false},
      {"first-entry-outside-the-file", entry(first, 0), pages + 50, outside(pages + 50), Reads::Refused30521, true,
       false},
      {"last-entry-outside-the-file-in-order", entry(last_leaf, last_leaf.Keys.size() - 1), pages + 50,
       outside(pages + 50), Reads::Refused30521, true, true},
      {"last-entry-to-a-record-page-of-another-table-in-order", entry(last_leaf, last_leaf.Keys.size() - 1),
       other_record_page, no_record_page(other_record_page), Reads::Refused30521, true, true},
      {"entry-to-a-page-of-the-index-in-order", in_order_entry, index_page,
       no_record_page(index_page), Reads::Refused30521, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sound;
    platform::StoreLE32(&bytes[c.at], static_cast<uint32_t>(c.to));
    const std::string db = dir.File(c.name + ".orv");
    WriteAll(db, bytes);
    std::filesystem::create_directories(kOutput);
    WriteAll(kOutput + "/record-page-index-" + c.name + ".orv", bytes);
    const ToolResult check = OrvTool({"check", db});
    Keep("record-page-index-" + c.name + ".check.txt", check.out + check.err);
    EXPECT_EQ(check.code, 2);
    const std::string refusal = "Table 'T' is damaged: " + c.named + ". The database file needs repair";
    const std::string line =
        c.reads == Reads::Refused30521 ? "table T: " + refusal + " - Native error: 30521\n" : c.named + "\n";
    EXPECT_NE(check.out.find(line), std::string::npos) << check.out;
    for (const bool multi_user : {false, true}) {
      for (const bool backward : {false, true}) {
        if (backward && !c.backward) continue;
        SCOPED_TRACE(std::string(multi_user ? "multi-user" : "single-user") + (backward ? ", backward" : ""));
        const ReadAnswer t = ReadTable(db, "T", multi_user, backward);
        if (c.reads == Reads::Whole) {
          EXPECT_EQ(t.Code, 0) << t.Text;
          EXPECT_EQ(t.Rows, t_rows);
        } else {
          // A backward read of an index whose entry stands out of order may meet another step of
          // it first (a search for the page before that does not find it): refused as damage all
          // the same.
          EXPECT_EQ(t.Code, 30521) << t.Text;
          EXPECT_NE(t.Text.find(backward && !c.logged ? "Table 'T' is damaged: " : refusal), std::string::npos)
              << t.Text;
          EXPECT_NE(t.Text.find(". The database file needs repair"), std::string::npos) << t.Text;
        }
      }
    }
    if (c.reads == Reads::Refused30521 && c.backward) {
      const ToolResult dump = OrvTool({"dump", db, "T"});
      EXPECT_EQ(dump.code, 1);
      EXPECT_NE(dump.err.find(refusal + " - Native error: 30521"), std::string::npos) << dump.err;
    }
    const ToolResult repair = OrvTool({"repair", db});
    Keep("record-page-index-" + c.name + ".repair.txt", repair.out + repair.err);
    EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_EQ(repair.out, c.logged ? "Table 'T': " + c.named + "; the index was made anew from the table's record "
                                                               "pages.\r\n"
                                   : std::string());
    EXPECT_FALSE(std::filesystem::exists(db + ".damaged"));
    EXPECT_EQ(orv::testing::DumpedLines(db, "T"), t_rows);
    EXPECT_EQ(orv::testing::DumpedLines(db, "U").size(), 10u);
    for (const bool multi_user : {false, true}) {
      SCOPED_TRACE(multi_user ? "repaired, multi-user" : "repaired, single-user");
      const ReadAnswer t = ReadTable(db, "T", multi_user);
      EXPECT_EQ(t.Code, 0) << t.Text;
      EXPECT_EQ(t.Rows, t_rows);
    }
    EXPECT_EQ(OrvTool({"check", db}).code, 0);
  }
}

}  // namespace
}  // namespace orv::locks_file_links_test
