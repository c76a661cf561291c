// The tools' TSV row format, on a MEMORY table of every column type, and orvtool's errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tests/table_test_support.h"
#include "dbengine/file/tests/commit_stops.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tests/wide_rows_file.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/storage/orv_converts.h"

namespace orv::testing {
namespace {

using namespace platform::data;
using tools::TsvField;

TEST(TsvTest, FieldsAreSplitAndUnescaped) {
  struct Case {
    std::string line;
    std::vector<std::pair<bool, std::string>> fields;  // null, text
  };
  const std::vector<Case> cases = {
      {"a\tb", {{false, "a"}, {false, "b"}}},
      {"", {{false, ""}}},
      {"\\N\t\t\\N", {{true, ""}, {false, ""}, {true, ""}}},
      {"x\\ty\\nz\\\\", {{false, "x\ty\nz\\"}}},
      {"\\\\N", {{false, "\\N"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<TsvField> got = tools::TsvSplit(c.line);
    ASSERT_EQ(got.size(), c.fields.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].null, c.fields[i].first);
      EXPECT_EQ(got[i].text, c.fields[i].second);
    }
  }
  for (const char* bad : {"a\\", "a\\x", "x\\N", "\\Nx"}) EXPECT_THROW(tools::TsvSplit(bad), std::invalid_argument) << bad;
  EXPECT_EQ(tools::TsvEscape("a\tb\nc\\"), "a\\tb\\nc\\\\");
}

class TsvValueTest : public EngineTest {};

TEST_F(TsvValueTest, EveryColumnTypeFormatsAndParsesBack) {
  auto t = MakeTable("MEMORY", "ALLTYPES",
                     {{"I", ftInteger}, {"L", ftLargeint}, {"S", ftSmallint}, {"F", ftFloat}, {"C", ftCurrency},
                      {"B", ftBoolean}, {"D", ftDate}, {"T", ftTime}, {"DT", ftDateTime}, {"TX", ftString, 30},
                      {"W", ftWideString, 10}, {"M", ftMemo}, {"BL", ftBlob}, {"BY", ftBytes, 3}, {"VB", ftVarBytes, 3}});
  t->Open();
  const std::vector<std::string> rows = {
      "-7\t9007199254740993\t-300\t0.1\t12.5\t1\t2024-06-13\t12:00:00\t2024-06-13 09:30:15.250\t"
      "tab\\there\tgr\xC3\xBC\xC3\x9F\tline\\nfeed\\\\\t00ff10\tabc0ff\t0a",
      "\\N\t\\N\t\\N\t\\N\t\\N\t0\t1899-12-30\t23:59:59.999\t0001-01-01 00:00:00\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N",
  };
  for (const std::string& line : rows) {
    const std::vector<TsvField> fields = tools::TsvSplit(line);
    ASSERT_EQ(static_cast<int>(fields.size()), t->FieldCount());
    t->Append();
    for (int i = 0; i < t->FieldCount(); ++i) tools::ParseTsvValue(*t->Fields()[i], fields[static_cast<size_t>(i)]);
    t->Post();
  }
  std::vector<std::string> dumped;
  for (t->First(); !t->Eof(); t->Next()) {
    std::string line;
    for (int i = 0; i < t->FieldCount(); ++i) line += (i ? "\t" : "") + tools::FormatTsvValue(*t->Fields()[i]);
    dumped.push_back(line);
  }
  EXPECT_EQ(dumped, rows);

  t->Append();
  EXPECT_THROW(tools::ParseTsvValue(*t->FieldByName("I"), {false, "12x"}), std::invalid_argument);
  tools::ParseTsvValue(*t->FieldByName("VB"), {false, "0102"});
  EXPECT_EQ(tools::FormatTsvValue(*t->FieldByName("VB")), "0102");
  // the engine has room for one byte less than the declared size of a variable byte column
  EXPECT_EQ(DatabaseErrorOf([&] { tools::ParseTsvValue(*t->FieldByName("VB"), {false, "010203"}); }),
            "ALLTYPESTable: Invalid field size: 3 bytes for field 'VB'");
  EXPECT_THROW(tools::ParseTsvValue(*t->FieldByName("B"), {false, "yes"}), std::invalid_argument);
  EXPECT_THROW(tools::ParseTsvValue(*t->FieldByName("D"), {false, "2024-02-30"}), std::invalid_argument);
  EXPECT_THROW(tools::ParseTsvValue(*t->FieldByName("DT"), {false, "2024-06-13T12:00:00"}), std::invalid_argument);
  EXPECT_THROW(tools::ParseTsvValue(*t->FieldByName("BL"), {false, "abc"}), std::invalid_argument);
  t->Cancel();
}

TEST(OrvToolTest, ErrorsGoToTheErrorStreamWithResultOne) {
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(tools::RunOrvTool({"frobnicate", "x.orv"}, in, out, err), 1);
  EXPECT_NE(err.str().find("unknown command 'frobnicate'"), std::string::npos);
  err.str("");
  EXPECT_EQ(tools::RunOrvTool({"load", "x.orv", "T", "id:NOSUCHTYPE"}, in, out, err), 1);
  EXPECT_NE(err.str().find("unknown type 'NOSUCHTYPE'"), std::string::npos) << err.str();
  EXPECT_TRUE(out.str().empty());

  // the program itself: the engine's message and exit code 1 for a file that is not there
  const std::string command = std::string(ORVTOOL_PATH) + " count /nonexistent/dir/none.orv T 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(text, "Database file '/nonexistent/dir/none.orv' does not exist\n");
}

TEST(OrvToolTest, CopyCompactRepairAndExportSql) {
  ScratchDir dir;
  const std::string db = dir.File("tool.orv");
  const std::string other = dir.File("other.orv");
  auto run = [](const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int rc = tools::RunOrvTool(args, in, out, err);
    EXPECT_EQ(rc, 0) << err.str();
    return out.str();
  };
  run({"create", db});
  run({"create", other});
  EXPECT_EQ(run({"load", db, "T", "ID:INTEGER,NAME:VARCHAR(10)"}, "1\tone\n2\tit's\n"), "2\n");
  run({"copy", db, "T", "U"});
  run({"copy", db, "T", "T", other});
  EXPECT_EQ(run({"dump", db, "U"}), run({"dump", other, "T"}));
  run({"compact", db});
  EXPECT_EQ(run({"repair", db}), "");
  EXPECT_EQ(run({"count", db, "U"}), "2\n");
  EXPECT_EQ(run({"exportsql", db, "U", "--data"}),
            "INSERT INTO U values (1, 'one');\r\nINSERT INTO U values (2, 'it''s');\r\n\r\n");
  EXPECT_EQ(run({"exportsql", db, "U"}).rfind("DROP TABLE U;\r\nCREATE TABLE U (\r\n", 0), 0u);

  // Onto itself: refused with the engine's message.
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(tools::RunOrvTool({"copy", db, "U", "u"}, in, out, err), 1);
  EXPECT_NE(err.str().find("30447"), std::string::npos) << err.str();
}

// orvtool check runs the file check. On the shared damaged files it finds what reads do not see:
// an index entry's kept text changed, a separator of the index's root changed (their undamaged
// twin checks clean); on a file whose writer was killed inside its commit it counts the pages
// that commit had taken (put back by the check's own open, they stay taken, reached by nothing)
// until orvtool compact gives them back. The check opens the file exclusively: another
// connection's open makes it fail with the engine's message.
TEST(OrvToolTest, CheckFindsWhatReadsMissAndCountsThePagesOfAKilledCommit) {
  ScratchDir dir;
  const std::string db = dir.File("check.orv");
  struct Result {
    int rc;
    std::string out, err;
  };
  const auto run = [](const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int rc = tools::RunOrvTool(args, in, out, err);
    return Result{rc, out.str(), err.str()};
  };
  const std::string damaged = std::string(QUIRVEL_SOURCE_DIR) + "/dbengine/file/tests/data/damaged-orv/";
  const struct {
    const char* file;
    int rc;
    const char* finds;
  } kFiles[] = {
      {"cut-key-422-undamaged.orv", 0, "pages 22, used 22, reached 22, leaked 0, orphan BLOBs 0\nT: 422 records, 0 BLOBs\n"},
      {"cut-key-422-kept-text-changed.orv", 2, "table T index IX_S: Index integrity error."},
      {"cut-key-422-root-separator-changed.orv", 2, "table T index IX_S: Index integrity error."},
  };
  for (const auto& f : kFiles) {
    std::filesystem::copy_file(damaged + f.file, db, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(db, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    const Result r = run({"check", db});
    EXPECT_EQ(r.rc, f.rc) << f.file << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(f.finds), std::string::npos) << f.file << ": " << r.out;
  }

  std::filesystem::remove(db);
  const CommitShape shape{"new rows", 10, 1500, 40, {}, false};
  {
    DiskTable t(db, true);
    DiskTestCursor& rows = CreateRows(t);
    for (int32_t id : shape.Before()) ASSERT_EQ(InsertRowsRow(rows, id, shape.unit), 0);
  }
  const auto counts = [&] {
    const Result r = run({"check", db});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    int pages = -1, used = -1, reached = -1, leaked = -1;
    std::sscanf(r.out.c_str(), "pages %d, used %d, reached %d, leaked %d", &pages, &used, &reached, &leaked);
    EXPECT_NE(r.out.find("ROWS: 10 records"), std::string::npos) << r.out;
    return std::pair{reached, leaked};
  };
  const auto [reached, leaked_before] = counts();
  EXPECT_EQ(leaked_before, 0);
  // Killed at the third sync of its commit: its pages are written, the header says the commit
  // started.
  Peer writer([&](Peer& Self) { return StoppedWriter(Self, db, true, shape, {true, 3}); });
  ASSERT_EQ(writer.Receive(), 1);
  writer.Send(1);
  EXPECT_EQ(writer.Wait(), 100) << "killed inside its commit";
  EXPECT_EQ(HeaderOf(db).marker, 1) << "the header says a commit started";
  const auto [reached_after, leaked] = counts();
  EXPECT_EQ(reached_after, reached) << "the commit is put back";
  EXPECT_GT(leaked, 0) << "the pages the commit had taken";
  EXPECT_EQ(run({"compact", db}).rc, 0);
  EXPECT_EQ(counts(), std::pair(reached, 0));

  DiskTable open(db, true);
  const Result refused = run({"check", db});
  EXPECT_EQ(refused.rc, 1);
  EXPECT_FALSE(refused.err.empty());
  EXPECT_TRUE(refused.out.empty());
}

// A database file of one table, made under an engine of its own that is gone before orvtool
// opens the file: Define names the table and its columns and indexes, Fill adds the rows.
void MakeIndexedFile(const std::string& File, const std::function<void(TORVTable&)>& Define,
                     const std::function<void(TORVTable&)>& Fill) {
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(tools::RunOrvTool({"create", File}, in, out, err), 0) << err.str();
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("made");
  database.SetDatabaseFileName(File);
  database.Open();
  TORVTable table;
  table.SetDatabaseName("made");
  Define(table);
  table.CreateTable();
  table.Open();
  Fill(table);
  table.Close();
  database.Close();
}

using orv::testing::OrvTool;
using orv::testing::PagesOfType;
using orv::testing::ToolResult;

// Texts that fill a VARCHAR(21), a CHAR(21) or a WIDEVARCHAR(10) make an index entry as large as
// the whole value although it keeps only 20 bytes of it (so do a VARCHAR(20) and a VARCHAR(22)
// in one key). Two rows holding the same such text and two that differ in its last character,
// under descending indexes (and one of two columns): the file check finds the file sound, and a
// read in each index's order gives the rows in order (it answered 30521, the table damaged).
TEST(OrvToolTest, FullSizeTextsInDescendingIndexesCheckSound) {
  ScratchDir dir;
  const std::string db = dir.File("texts.orv");
  const std::string text20 = "bcdefghijklmnopqrstu", text21 = text20 + "v", text22 = text21 + "w";
  MakeIndexedFile(
      db,
      [](TORVTable& t) {
        t.SetTableName("X");
        t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
        t.AdvFieldDefs().Add("V", aftString, 21, false);
        t.AdvFieldDefs().Add("C", aftChar, 21, false);
        t.AdvFieldDefs().Add("W", aftWideString, 10, false);
        t.AdvFieldDefs().Add("A", aftString, 20, false);
        t.AdvFieldDefs().Add("B", aftString, 22, false);
        t.AdvIndexDefs().Add("DV", "V", {}, false, "V");
        t.AdvIndexDefs().Add("DC", "C", {}, false, "C");
        t.AdvIndexDefs().Add("DW", "W", {}, false, "W");
        t.AdvIndexDefs().Add("DVI", "V;ID", {}, false, "V");
        t.AdvIndexDefs().Add("DAB", "A;B", {}, false, "A;B");
      },
      [&](TORVTable& t) {
        // Rows 1 and 2 the same texts, 3 with a smaller last character, 4 with a greater one.
        const auto last = [](std::string Text, int Id) {
          if (Id > 2) Text.back() = Id == 3 ? 'a' : 'z';
          return Text;
        };
        for (int id = 1; id <= 4; ++id) {
          t.Append();
          t.FieldByName("ID")->SetAsInteger(id);
          t.FieldByName("V")->SetAsString(last(text21, id));
          t.FieldByName("C")->SetAsString(last(text21, id));
          t.FieldByName("W")->SetAsString(last(text21.substr(0, 10), id));
          t.FieldByName("A")->SetAsString(last(text20, id));
          t.FieldByName("B")->SetAsString(last(text22, id));
          t.Post();
        }
      });
  const ToolResult check = OrvTool({"check", db});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("X: 4 records"), std::string::npos) << check.out;
  for (const char* index : {"DV", "DC", "DW", "DVI", "DAB"}) {
    const ToolResult dump = OrvTool({"dump", db, "X", "--index", index});
    EXPECT_EQ(dump.code, 0) << index << ": " << dump.err;
    std::string ids, line;
    for (std::istringstream rows(dump.out); std::getline(rows, line);) ids += line.substr(0, 1);
    EXPECT_TRUE(ids == "4123" || (ids == "4213" && std::string(index) != "DVI")) << index << ": " << dump.out;
  }
}

// Swaps the index entries of Size bytes at At and Next in the file bytes of Made (an index in an
// order an earlier build gave), then on a copy of that file for each of repair and compact: the
// table's Rows read in table order, a read through Index ends in 30521 naming it, check reports
// the index (result 2), and after the mend check finds the file sound and the index reads InOrder.
void ExpectSwappedEntriesPutInOrder(const ScratchDir& Dir, const std::string& Made, std::string Bytes, size_t At,
                                    size_t Next, size_t Size, const std::string& Index, long Rows,
                                    const std::string& InOrder) {
  const std::string entry = Bytes.substr(At, Size);
  Bytes.replace(At, Size, Bytes.substr(Next, Size));
  Bytes.replace(Next, Size, entry);
  {
    std::ofstream f(Made, std::ios::binary | std::ios::trunc);
    f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  }
  for (const char* mend : {"repair", "compact"}) {
    SCOPED_TRACE(mend);
    const std::string db = Dir.File(std::string(mend) + ".orv");
    std::filesystem::copy_file(Made, db, std::filesystem::copy_options::overwrite_existing);
    const ToolResult rows = OrvTool({"dump", db, "T"});
    EXPECT_EQ(rows.code, 0) << rows.err;
    EXPECT_EQ(std::count(rows.out.begin(), rows.out.end(), '\n'), Rows) << rows.out;
    const ToolResult by_index = OrvTool({"dump", db, "T", "--index", Index});
    EXPECT_EQ(by_index.code, 1) << by_index.out;
    EXPECT_NE(by_index.err.find("30521"), std::string::npos) << by_index.err;
    EXPECT_NE(by_index.err.find(Index), std::string::npos) << by_index.err;
    const ToolResult damaged = OrvTool({"check", db});
    EXPECT_EQ(damaged.code, 2) << damaged.out << damaged.err;
    EXPECT_NE(damaged.out.find("index " + Index), std::string::npos) << damaged.out;
    const ToolResult mended = OrvTool({mend, db});
    EXPECT_EQ(mended.code, 0) << mended.out << mended.err;
    const ToolResult sound = OrvTool({"check", db});
    EXPECT_EQ(sound.code, 0) << sound.out << sound.err;
    const ToolResult after = OrvTool({"dump", db, "T", "--index", Index});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.out, InOrder);
  }
}

// An index on a TIMESTAMP column made when such values ordered by their stored time: before
// 1899-12-30 the stored time keeps the value's sign, and 1899-12-29 18:00 (time -64,800,000)
// stood before 06:00 (time -21,600,000) of the same day. They order by the moments now, so the
// old index's entries stand out of order: the file opens, a read in the table's order gives
// every row, a read through the index ends in 30521 naming the table and the index, and the file
// check reports the index; orvtool repair and orvtool compact both make the index anew, in order.
// The file is made with the index in today's order, then the two entries are swapped in place,
// as the old order wrote them.
TEST(OrvToolTest, ATimestampIndexInTheOldOrderIsPutInOrderByRepairAndCompact) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  const char* kTimes[] = {"1899-12-29 06:00:00", "1899-12-29 18:00:00", "1899-12-28 12:00:00", "1899-12-30 01:00:00",
                          "2024-01-01 12:00:00"};
  MakeIndexedFile(
      made,
      [](TORVTable& t) {
        t.SetTableName("T");
        t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
        t.AdvFieldDefs().Add("TS", aftTimeStamp, 0, false);
        t.AdvIndexDefs().Add("T_TS", "TS", {});
      },
      [&](TORVTable& t) {
        for (int id = 1; id <= 5; ++id) {
          TDateTime value = 0;
          ASSERT_TRUE(ISOTimeStampStrToDateTime(kTimes[id - 1], value));
          t.Append();
          t.FieldByName("ID")->SetAsInteger(id);
          t.FieldByName("TS")->SetAsDateTime(value);
          t.Post();
        }
      });
  const std::string in_order = "3\t1899-12-28 12:00:00\n1\t1899-12-29 06:00:00\n2\t1899-12-29 18:00:00\n"
                               "4\t1899-12-30 01:00:00\n5\t2024-01-01 12:00:00\n";
  {
    const ToolResult dump = OrvTool({"dump", made, "T", "--index", "T_TS"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    ASSERT_EQ(dump.out, in_order);
  }
  // The two entries of 1899-12-29 (key: not-NULL flag, day, time; then the record id), next to
  // each other in the index's leaf, swapped.
  std::string bytes;
  {
    std::ifstream f(made, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const auto key = [](int32_t time) {
    std::string k(9, '\0');
    k[0] = static_cast<char>(BTreeKeyIsNotNull);
    StoreLE32(reinterpret_cast<uint8_t*>(k.data()) + 1, 693593);
    StoreLE32(reinterpret_cast<uint8_t*>(k.data()) + 5, static_cast<uint32_t>(time));
    return k;
  };
  const size_t morning = bytes.find(key(-21600000)), evening = bytes.find(key(-64800000));
  ASSERT_NE(morning, std::string::npos);
  ASSERT_EQ(evening, morning + 15) << "entries of 9 key bytes and a 6-byte record id";
  ExpectSwappedEntriesPutInOrder(dir, made, bytes, morning, evening, 15, "T_TS", 5, in_order);
}

// An index on a text column made when the entries' kept 20 characters decided the order of texts
// that differ only in case there: 'aAaaaaaaaaaaaaaaaaaaB' stood before 'Aaaaaaaaaaaaaaaaaaaaa'
// (lower case first), where the letter beyond the cut puts it after. The file opens, a read in
// the table's order gives every row, a read through the index ends in 30521 naming the table and
// the index, and the file check reports the index; orvtool repair and orvtool compact both make
// the index anew, in order. The file is made with the index in today's order, then the two
// entries are swapped in place, as the old order wrote them.
TEST(OrvToolTest, ATextIndexInTheOldCaseOrderIsPutInOrderByRepairAndCompact) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  const std::string kTexts[] = {"aAaaaaaaaaaaaaaaaaaaB", "Aaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaa"};
  MakeIndexedFile(
      made,
      [](TORVTable& t) {
        t.SetTableName("T");
        t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
        t.AdvFieldDefs().Add("S", aftString, 21, false);
        t.AdvIndexDefs().Add("T_S", "S", {});
      },
      [&](TORVTable& t) {
        for (int id = 1; id <= 3; ++id) {
          t.Append();
          t.FieldByName("ID")->SetAsInteger(id);
          t.FieldByName("S")->SetAsString(kTexts[id - 1]);
          t.Post();
        }
      });
  const std::string in_order = "3\t" + kTexts[2] + "\n2\t" + kTexts[1] + "\n1\t" + kTexts[0] + "\n";
  {
    const ToolResult dump = OrvTool({"dump", made, "T", "--index", "T_S"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    ASSERT_EQ(dump.out, in_order);
    const ToolResult check = OrvTool({"check", made});
    ASSERT_EQ(check.code, 0) << check.out << check.err;
  }
  // The entries of rows 2 and 1 (key: not-NULL flag, 20 kept characters, 2 zero bytes; then the
  // record id), next to each other in the index's leaf, swapped.
  std::string bytes;
  {
    std::ifstream f(made, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const auto key = [](const std::string& text) {
    return std::string(1, static_cast<char>(BTreeKeyIsNotNull)) + text.substr(0, 20) + std::string(2, '\0');
  };
  const size_t second = bytes.find(key(kTexts[1])), first = bytes.find(key(kTexts[0]));
  ASSERT_NE(second, std::string::npos);
  ASSERT_EQ(first, second + 29) << "entries of 23 key bytes and a 6-byte record id";
  ExpectSwappedEntriesPutInOrder(dir, made, bytes, second, first, 29, "T_S", 3, in_order);
}


// ---- A record page index whose leaf leads back ------------------------------------------------

// The index pages of a file of PageSize-byte pages as stored (page header of 40 bytes, then the
// tree's header: root and leaf flags, left and right links, entry count; entries of a 4-byte
// page number and a 4-byte child, or a 2-byte count in a leaf).
struct RawIndexNode {
  size_t at = 0;  // the file offset of the tree's header
  bool root = false, leaf = false;
  int32_t left = -1, right = -1;
  std::vector<int32_t> keys, children;
};

std::map<int32_t, RawIndexNode> IndexPagesOf(const std::string& Bytes, size_t PageSize) {
  constexpr size_t kFirstPage = 380, kPageHeader = 40;
  const auto le32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(Bytes[at]) | static_cast<uint8_t>(Bytes[at + 1]) << 8 |
                                static_cast<uint8_t>(Bytes[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(Bytes[at + 3])) << 24);
  };
  const auto le16 = [&](size_t at) { return static_cast<uint8_t>(Bytes[at]) | static_cast<uint8_t>(Bytes[at + 1]) << 8; };
  std::map<int32_t, RawIndexNode> pages;
  for (size_t at = kFirstPage, p = 0; at + PageSize <= Bytes.size(); at += PageSize, ++p) {
    if (Bytes.compare(at, 4, "ORVP") != 0 || le16(at + 8) != 12) continue;
    RawIndexNode n;
    n.at = at + kPageHeader;
    n.root = Bytes[n.at] != 0;
    n.leaf = Bytes[n.at + 1] != 0;
    n.left = le32(n.at + 2);
    n.right = le32(n.at + 6);
    const int count = le16(n.at + 14);
    const size_t entries = n.at + 18 + static_cast<size_t>(le16(n.at + 16));
    for (int i = 0; i < count; ++i) {
      const size_t e = entries + static_cast<size_t>(i) * (n.leaf ? 6 : 8);
      n.keys.push_back(le32(e));
      if (!n.leaf) n.children.push_back(le32(e + 4));
    }
    pages[static_cast<int32_t>(p)] = n;
  }
  return pages;
}

// T (ID INTEGER, S CHAR(300)) of 6,000 rows in a file of 512-byte pages: a record page a row,
// and a record page index of three levels. The right link of the last leaf under the first node
// of the middle level is set to the first leaf, so that a walk along the leaves comes back to
// pages it read: the index's integrity check held only siblings under one parent against each
// other and passed it, and the file check walked the leaves, reading 1,800 record pages twice
// ("also reached") and the rest never (leaked), 4,200 records where there are 6,000. Now the
// integrity check reports the link, the file check names the step back as the reads do (30521,
// the text orvtool dump ends with) and counts the records the tree holds, all of them, with no
// page leaked. The damaged file and the check's answer are left in test-output/orvtool/.
TEST(OrvToolTest, ACheckOfARecordPageIndexWhoseLeafLeadsBackNamesTheLink) {
  ScratchDir dir;
  const std::string db = dir.File("leads-back.orv");
  constexpr int kRows = 6000;
  {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("made");
    database.SetDatabaseFileName(db);
    database.SetPageSize(512);
    database.CreateDatabase();
    database.Open();
    TORVTable table;
    table.SetDatabaseName("made");
    table.SetTableName("T");
    table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
    table.AdvFieldDefs().Add("S", aftChar, 300, false);
    table.CreateTable();
    table.Open();
    const std::string text(300, 's');
    database.StartTransaction();  // one commit, not one a row
    for (int id = 1; id <= kRows; ++id) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(id);
      table.FieldByName("S")->SetAsString(text);
      table.Post();
    }
    database.Commit(true);
    table.Close();
    database.Close();
  }
  {
    const ToolResult sound = OrvTool({"check", db});
    ASSERT_EQ(sound.code, 0) << sound.out << sound.err;
    ASSERT_NE(sound.out.find("T: 6000 records"), std::string::npos) << sound.out;
  }
  std::string bytes;
  {
    std::ifstream f(db, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const std::map<int32_t, RawIndexNode> pages = IndexPagesOf(bytes, 512);
  // The record page index's root is the one root that is a node (the BLOB page index of a
  // table without BLOBs is one leaf).
  const RawIndexNode* root = nullptr;
  for (const auto& [no, node] : pages)
    if (node.root && !node.leaf) root = &node;
  ASSERT_NE(root, nullptr);
  ASSERT_GE(root->children.size(), 2u);
  const RawIndexNode& middle = pages.at(root->children[0]);
  ASSERT_FALSE(middle.leaf) << "three levels";
  const int32_t first_leaf = middle.children.front(), last_leaf = middle.children.back();
  const RawIndexNode& leaf = pages.at(last_leaf);
  ASSERT_TRUE(leaf.leaf);
  ASSERT_EQ(leaf.right, pages.at(root->children[1]).children.front()) << "links run on to the next node's leaves";
  const int32_t from = leaf.keys.back(), to = pages.at(first_leaf).keys.front();
  StoreLE32(reinterpret_cast<uint8_t*>(bytes.data() + leaf.at + 6), static_cast<uint32_t>(first_leaf));
  {
    std::ofstream f(db, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool";
  std::filesystem::create_directories(out_dir);
  std::filesystem::copy_file(db, out_dir + "/record-page-index-leads-back.orv",
                             std::filesystem::copy_options::overwrite_existing);

  const std::string step = "Table 'T' is damaged: its record page index leads from page " + std::to_string(from) +
                           " to page " + std::to_string(to) + ". The database file needs repair - Native error: 30521";
  const ToolResult read = OrvTool({"dump", db, "T"});
  EXPECT_EQ(read.code, 1);
  EXPECT_NE(read.err.find(step), std::string::npos) << read.err;
  const ToolResult check = OrvTool({"check", db});
  EXPECT_EQ(check.code, 2) << check.out << check.err;
  EXPECT_NE(check.out.find("table T: " + step + "\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("table T record page index: Index integrity error. Invlaid leaf link. PageNo=" +
                           std::to_string(root->children[0]) + " EntryNo=" +
                           std::to_string(middle.children.size() - 1) + " - Native error: 20034\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("also reached"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(", leaked 0, "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("T: 6000 records"), std::string::npos) << check.out;
  std::ofstream(out_dir + "/record-page-index-leads-back.check.txt") << check.out;
}


// ---- A repair that cannot carry a table over whole ---------------------------------------------

// The program's exit status and what it wrote on both streams.
ToolResult RunProgram(const std::vector<std::string>& Args) {
  std::string command = ORVTOOL_PATH;
  for (const std::string& a : Args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, {}, {}};
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text, {}};
}

// DT (ID INTEGER, S VARCHAR(1700)) of 60 rows, two on each of 30 record pages, with an index on ID,
// in a file of 4,096-byte pages opened multi-user; then DT's metadata page (type 8) or one of
// its record pages (type 10) zeroed, or nothing. The repair of a file whose DT cannot be loaded
// answered 0 and put a file without DT in the damaged file's place, deleting the damaged file and
// with it every record page of DT; one whose record page was zeroed answered 0 as well and kept
// 58 rows. Now the repair ends with 2 and names DT (on its log and on the error stream), says
// how many records it left out where it can tell, and keeps the damaged file, byte for byte,
// beside the repaired one, which checks sound. A sound file's repair answers 0 and replaces it.
// The damaged files and the repairs' output are left in test-output/orvtool/.
TEST(OrvToolTest, ARepairThatCannotCarryATableOverWholeKeepsTheDamagedFile) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  orv::testing::MakeWideRowsFile(made, 60, {});
  const std::vector<uint8_t> sound = ReadAll(made);
  ASSERT_EQ(PagesOfType(sound, 4096, 10).size(), 30u);
  ASSERT_EQ(PagesOfType(sound, 4096, 8).size(), 1u) << "one table, one metadata page";
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool";
  std::filesystem::create_directories(out_dir);

  struct Case {
    const char* name;
    uint16_t page_type;  // 0: no damage
    int status;
    const char* says;  // on the log
    const char* names;  // on the error stream
  };
  const Case cases[] = {
      {"metadata-page-zeroed", 8, 2, "Table 'DT' was left out of the copy.",
       "orvtool: table DT was not carried over whole: left out"},
      {"record-page-zeroed", 10, 2,
       "Table 'DT' was carried over in part: 58 of its 60 records; 2 could not be read and were left out.",
       "orvtool: table DT was not carried over whole: 58 records kept of 60"},
      {"sound", 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = dir.File(std::string(c.name) + ".orv");
    std::vector<uint8_t> bytes = sound;
    if (c.page_type != 0) {
      const std::vector<size_t> pages = PagesOfType(bytes, 4096, c.page_type);
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(pages[pages.size() / 2]), 4096, uint8_t{0});
    }
    WriteAll(db, bytes);
    std::filesystem::copy_file(db, out_dir + "/repair-" + c.name + ".orv",
                               std::filesystem::copy_options::overwrite_existing);
    if (c.page_type != 0) {
      const ToolResult check = OrvTool({"check", db});
      EXPECT_EQ(check.code, 2) << check.out << check.err;
    }
    const ToolResult repair = RunProgram({"repair", db});
    std::ofstream(out_dir + "/repair-" + c.name + ".txt") << "status " << repair.code << "\n" << repair.out;
    EXPECT_EQ(repair.code, c.status) << repair.out;
    const ToolResult check = OrvTool({"check", db});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    if (c.status == 0) {
      EXPECT_EQ(repair.out, "");
      EXPECT_NE(check.out.find("DT: 60 records"), std::string::npos) << check.out;
      EXPECT_FALSE(std::filesystem::exists(db + ".damaged"));
      EXPECT_FALSE(std::filesystem::exists(db + ".tmp"));
      continue;
    }
    EXPECT_NE(repair.out.find(std::string(c.says) + "\r\n"), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find(std::string(c.names) + "\n"), std::string::npos) << repair.out;
    const std::string kept = "The damaged database file is kept as '" + db + ".damaged'.\r\n";
    EXPECT_NE(repair.out.find(kept), std::string::npos) << repair.out;
    EXPECT_EQ(ReadAll(db + ".damaged"), bytes) << "the damaged file, as it was";
    EXPECT_FALSE(std::filesystem::exists(db + ".tmp"));
  }
}

}  // namespace
}  // namespace orv::testing
