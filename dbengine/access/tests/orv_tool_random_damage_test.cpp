// orvtool check and repair over randomly damaged files, held against the rows written: a file of
// three tables with indexes (unique, descending, without case, of two columns), MEMO and BLOB
// columns, rows this test wrote itself (as TSV lines, which orvtool dump must give back); then,
// per seed, one page zeroed, overwritten with random bytes after its 40-byte header, or one of
// its links (a B-tree's right link, else the page's next page) sent to another page; or one leaf
// of an index of a table: one to four bytes of one of its entries changed (its key or the record
// it refers to), or the whole leaf zeroed; or the file cut at a random length. The repair answers
// 0 only where every row came over with its values and no row was added; otherwise 2 with the
// damaged file kept byte for byte (nothing the repair does reaches it: not what the engine's
// open writes, nor the mends the repair makes before it copies a table), or 1 where it could
// make no copy at all, the file then as it was; the check names damage (2) in every file the
// repair answers 2 for. Where the damage hit an index
// page (no record) or a record page, every row whose record lies elsewhere comes over with its
// values, whatever the result. The MEMO and BLOB columns are compressed: their blocks carry a
// CRC, the only way a file without checksums can tell that the bytes of a large value were
// changed. Every table of a file the check calls sound (0) reads to its end, opened multi-user and
// single-user. QUIRVEL_DAMAGE_SEEDS=N runs N seeds (6 by default, one of each kind),
// QUIRVEL_DAMAGE_FIRST_SEED the first. What each seed did and found is left in
// test-output/orvtool/random-damage/ (the damaged file too, for a seed that broke the rule). A run
// of its own sends one link elsewhere a seed, under the same rules (see its test below).
// A second run kills (kill -9) a writer that holds the same file single-user or multi-user at a
// random write or sync of a commit that changes rows of all three tables, then leaves its
// journal as the kill left it, changes one byte of it, cuts it at a random length or removes
// it, and holds orvtool check, the opens (orvtool dump multi-user, orvtool compact single-user)
// and orvtool repair to one verdict: sound where the header says the last commit finished or a
// journal that reads whole can put the commit back (every path gives the rows of the last
// finished commit), damaged where the header says a commit was left unfinished and the journal
// was damaged, cut or removed (the check answers 2, every open refuses the file and changes
// neither it nor the journal, the repair answers 2, keeps both byte for byte and carries over no
// row that no one wrote). QUIRVEL_JOURNAL_DAMAGE_SEEDS=N runs N seeds of it (4 by default, one
// of each fate), from QUIRVEL_DAMAGE_FIRST_SEED; the summary is journal-summary.txt.
// A third run writes stored days and times at and past both ends of the calendar and of the
// stored field into the records of a table, and holds the compaction, orvtool copy and a
// restructure (what ALTER TABLE runs) to carrying every one byte for byte, the check to naming
// those the independent reader read_table.py finds out of the calendar, and the repair alone to
// writing NULL in their places (QUIRVEL_DAY_SEEDS, 3 by default; days-summary.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/index_pages.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/files/fault_file.h"

namespace orv::random_damage_test {
namespace {

using orv::testing::DumpedLines;
using orv::testing::LE32;
using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::WriteAll;

constexpr size_t kPageSize = 4096, kFirstPage = 380, kPageHeader = 40;

using orv::testing::OrvTool;
using orv::testing::ToolResult;

std::vector<std::string> Lines(const std::string& Text) { return orv::testing::SortedLinesOf(Text); }

std::string Joined(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}

std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct TableSpec {
  const char* name;
  std::vector<std::tuple<const char*, TORVAdvancedFieldType, int32_t, bool>> columns;  // compressed
  std::vector<std::tuple<const char*, const char*, platform::data::TIndexOptions>> indexes;
  std::vector<std::string> rows;  // TSV lines
};

// The rows of the three tables, as TSV lines written here.
std::vector<TableSpec> Tables() {
  std::mt19937 rng(20261216);
  const auto letters = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      const char base = rng() % 4 == 0 ? 'A' : 'a';  // some capitals, for the index without case
      s += static_cast<char>(base + rng() % 26);
    }
    return s;
  };
  std::vector<TableSpec> t(3);
  t[0] = {"A",
          {{"ID", aftInteger, 0, false},
           {"S", aftString, 300, false},
           {"N", aftDouble, 0, false},
           {"D", aftDate, 0, false},
           {"TS", aftTimeStamp, 0, false}},
          {{"A_ID", "ID", {platform::data::ixUnique}},
           {"A_S", "S", {}},
           {"A_N", "N", {platform::data::ixDescending}},
           {"A_SN", "S", {platform::data::ixCaseInsensitive}}},
          {}};
  for (int i = 1; i <= 120; ++i) {
    char date[32], stamp[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1900 + i % 120, 1 + i % 12, 1 + i % 28);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + i % 25, 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60, (i * 7) % 60);
    t[0].rows.push_back(std::to_string(i) + "\t" + letters(1 + rng() % 300) + "\t" + std::to_string(i) + ".5\t" +
                        date + "\t" + stamp);
  }
  t[1] = {"B",
          {{"K", aftString, 20, false}, {"V", aftInteger, 0, false}, {"M", aftMemo, 0, true}},
          {{"B_K", "K", {platform::data::ixUnique}}, {"B_VK", "V;K", {platform::data::ixCaseInsensitive}}},
          {}};
  for (int i = 1; i <= 40; ++i)
    t[1].rows.push_back("k" + std::to_string(i) + "\t" + std::to_string(i * 31) + "\t" +
                        (i % 9 == 0 ? std::string("\\N") : letters(rng() % 7000)));
  t[2] = {"C", {{"ID", aftInteger, 0, false}, {"P", aftBlob, 0, true}}, {{"C_ID", "ID", {}}}, {}};
  for (int i = 1; i <= 16; ++i) {
    std::string bytes(rng() % 10000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    t[2].rows.push_back(std::to_string(i) + "\t" + (bytes.empty() ? std::string("\\N") : Hex(bytes)));
  }
  return t;
}

// The file orvtool makes, or one of PageSize-byte pages.
void MakeFile(const std::string& File, const std::vector<TableSpec>& Specs, size_t PageSize = kPageSize) {
  if (PageSize == kPageSize) ASSERT_EQ(OrvTool({"create", File}).code, 0);
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("made");
  database.SetDatabaseFileName(File);
  if (PageSize != kPageSize) {
    database.SetPageSize(static_cast<int32_t>(PageSize));
    database.CreateDatabase();
  }
  database.Open();
  for (const TableSpec& spec : Specs) {
    TORVTable table;
    table.SetDatabaseName("made");
    table.SetTableName(spec.name);
    for (const auto& [name, type, size, compressed] : spec.columns)
      table.AdvFieldDefs().Add(name, type, size, false, compressed ? caZLIB : caNone, compressed ? 6 : 0);
    for (const auto& [name, fields, options] : spec.indexes) table.AdvIndexDefs().Add(name, fields, options);
    table.CreateTable();
    std::string text;
    for (const std::string& row : spec.rows) text += row + "\n";
    std::istringstream in(text);
    ASSERT_EQ(tools::LoadRows(table, in), static_cast<int64_t>(spec.rows.size()));
    table.Close();
  }
  database.Close();
}

int SeedsToRun(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::atoi(text) : Default;
}

// The record page of each row of each table of File (its TSV line, as orvtool dump gives it).
std::map<std::string, std::map<std::string, int32_t>> RecordPagesOfRows(const std::string& File,
                                                                        const std::vector<TableSpec>& Specs) {
  std::map<std::string, std::map<std::string, int32_t>> pages;
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("read");
  database.SetDatabaseFileName(File);
  database.Open();
  for (const TableSpec& spec : Specs) {
    TORVTable table;
    table.SetDatabaseName("read");
    table.SetTableName(spec.name);
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      std::string line;
      for (int i = 0; i < table.FieldCount(); ++i) line += (i ? "\t" : "") + tools::FormatTsvValue(*table.Fields()[i]);
      pages[spec.name][line] = table.ActiveRecordID().PageNo;
    }
    table.Close();
  }
  database.Close();
  return pages;
}

// What a page of the sound file is: the B-tree it belongs to ("index A_S leaf" ...), "record
// page of A", or empty for the other pages.
std::map<int32_t, std::string> KindsOfPages(const std::string& File, const std::vector<uint8_t>& Bytes,
                                            const std::vector<TableSpec>& Specs,
                                            const std::map<std::string, std::map<std::string, int32_t>>& Records,
                                            size_t PageSize) {
  std::map<int32_t, std::string> kinds;
  for (const TableSpec& spec : Specs) {
    for (const orv::testing::TreePages& tree : orv::testing::TreesOfTable(File, spec.name, Bytes, PageSize)) {
      const std::string name = (tree.Name.find(' ') == std::string::npos ? "index " : std::string(spec.name) + " ") +
                               tree.Name;
      for (int32_t p : tree.Leaves) kinds[p] = name + " leaf";
      for (int32_t p : tree.Nodes) kinds[p] = name + " node";
    }
    for (const auto& [line, page] : Records.at(spec.name)) kinds[page] = std::string("record page of ") + spec.name;
  }
  return kinds;
}

// Why a read of table Table of File (opened multi-user or single-user in this process, read from
// its first row to its last) fails; empty where it reads to the end.
std::string ReadRefusal(const std::string& File, const std::string& Table, bool MultiUser) {
  try {
    tools::TRunningEngine engine;
    TORVDatabase database(nullptr);
    database.SetDatabaseName("reader");
    database.SetDatabaseFileName(File);
    database.SetSilentMode(true);
    database.SetMultiUser(MultiUser);
    database.Open();
    TORVTable table;
    table.SetDatabaseName("reader");
    table.SetTableName(Table);
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
    }
    table.Close();
    database.Close();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The links a seed of the link damage sends elsewhere, one a seed in turn: the next page of a
// page of an internal file's chain (to no page, outside the file, to any page, back to the page
// before it in its chain), a B-tree page's right or left link (to no page, outside the file, to
// any page, to itself), and the page an entry of a record page index names.
constexpr int kLinkKinds = 7;

// The page whose next page is Page in File's bytes (-1: none).
int32_t PageBefore(const std::vector<uint8_t>& Bytes, size_t PageSize, size_t Pages, size_t Page) {
  for (size_t p = 0; p < Pages; ++p)
    if (static_cast<int32_t>(LoadLE32(&Bytes[kFirstPage + p * PageSize + 10])) == static_cast<int32_t>(Page))
      return static_cast<int32_t>(p);
  return -1;
}

// Damages the file once for each of Seeds and holds the check, the reads and the repair to their
// rules; with Links every seed sends one link elsewhere (kLinkKinds), else the kinds of damage
// take turns. What each seed did and found goes to the summary SummaryName in the output folder.
void DamageCheckAndRepair(const std::vector<int>& Seeds, const std::string& SummaryName, bool Links = false) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  const std::vector<TableSpec> specs = Tables();
  // The links of a file of small pages: chains of many pages, B-trees of many leaves.
  const size_t page_size = Links ? 512 : kPageSize;
  MakeFile(made, specs, page_size);
  const std::vector<uint8_t> sound = ReadAll(made);
  for (const TableSpec& spec : specs) {
    const ToolResult dump = OrvTool({"dump", made, spec.name});
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::vector<std::string> rows = spec.rows;
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(Lines(dump.out), rows) << "the sound file gives back the rows written";
  }
  ASSERT_EQ(OrvTool({"check", made}).code, 0);
  // Where each row's record lies, and what each page is: read from the sound file by the engine
  // (the rows are held against those written above).
  const auto records = RecordPagesOfRows(made, specs);
  for (const TableSpec& spec : specs) ASSERT_EQ(records.at(spec.name).size(), spec.rows.size());
  const std::map<int32_t, std::string> kinds = KindsOfPages(made, sound, specs, records, page_size);
  // The leaves of the tables' indexes, the pages the index kinds of damage choose from.
  std::vector<int32_t> leaves;
  for (const auto& [page, kind] : kinds)
    if (kind.rfind("index ", 0) == 0 && kind.size() > 5 && kind.compare(kind.size() - 5, 5, " leaf") == 0)
      leaves.push_back(page);
  ASSERT_GE(leaves.size(), 7u);
  // The pages the link damage chooses from: those of the internal files' chains (the system
  // directory, the sessions file, the table list, the tables' locks, metadata and most-updated
  // files), those of every B-tree, and the leaves of the record page indexes.
  std::vector<int32_t> chain_pages, tree_pages, page_index_leaves;
  for (size_t p = 0; p < (sound.size() - kFirstPage) / page_size; ++p) {
    const uint16_t type = LoadLE16(&sound[kFirstPage + p * page_size + 8]);
    if (type >= ptFileSystemDirectory && type <= ptTableMostUpdatedFile) chain_pages.push_back(static_cast<int32_t>(p));
    if (type == ptTableIndex) tree_pages.push_back(static_cast<int32_t>(p));
  }
  for (const auto& [page, kind] : kinds)
    if (kind.find(" record page index leaf") != std::string::npos) page_index_leaves.push_back(page);
  ASSERT_FALSE(chain_pages.empty());
  ASSERT_FALSE(page_index_leaves.empty());
  ASSERT_TRUE(std::filesystem::exists(made));
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool/random-damage";
  std::filesystem::create_directories(out);
  std::ofstream summary(out + "/" + SummaryName);
  const size_t pages = (sound.size() - kFirstPage) / page_size;
  std::map<std::string, int> outcomes;
  for (const int seed : Seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::vector<uint8_t> bytes = sound;
    // Each kind in turn, so that CI's six seeds meet each once (and its link seeds each link).
    const int kind = Links ? 2 : seed % 6;
    const int link_kind = seed % kLinkKinds;
    const auto one_of = [&](const std::vector<int32_t>& From) {
      return static_cast<size_t>(From[rng() % From.size()]);
    };
    // The index kinds of damage hit a leaf of an index of a table, the others any page (a cut
    // the page it falls in); a link one of a page that has it.
    const size_t cut = 1 + rng() % (sound.size() - 1);
    const size_t page = kind == 3 || kind == 4 ? static_cast<size_t>(leaves[rng() % leaves.size()])
                        : kind == 5            ? (std::max(cut, kFirstPage) - kFirstPage) / page_size
                        : !Links               ? rng() % pages
                        : link_kind < 4        ? one_of(chain_pages)
                        : link_kind < 6        ? one_of(tree_pages)
                                               : one_of(page_index_leaves);
    const size_t at = kFirstPage + page * page_size;
    const uint16_t type = static_cast<uint16_t>(bytes[at + 8] | bytes[at + 9] << 8);
    std::string what;
    if (kind == 0 || kind == 4) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), page_size, uint8_t{0});
      what = "zeroed";
    } else if (kind == 1) {
      for (size_t i = kPageHeader; i < page_size; ++i) bytes[at + i] = static_cast<uint8_t>(rng());
      what = "random bytes after the header";
    } else if (kind == 5) {
      bytes.resize(cut);
      what = "the file cut after byte " + std::to_string(cut) + " of " + std::to_string(sound.size());
    } else if (kind == 2 && Links) {
      // Outside the file: up to a thousand pages past its end.
      const auto outside = static_cast<int32_t>(pages + rng() % 1000);
      const auto any = static_cast<int32_t>(rng() % pages);
      int32_t to = -1;
      size_t at_link = at + 10;
      std::string which = "next page";
      if (link_kind < 4) {
        const int32_t before = PageBefore(bytes, page_size, pages, page);
        to = link_kind == 0 ? -1 : link_kind == 1 ? outside : link_kind == 2 || before < 0 ? any : before;
      } else if (link_kind < 6) {
        const int32_t targets[] = {-1, outside, any, static_cast<int32_t>(page)};
        to = targets[rng() % 4];
        at_link = at + kPageHeader + (link_kind == 4 ? btree_header::RightPageNo : btree_header::LeftPageNo);
        which = link_kind == 4 ? "right link" : "left link";
      } else {
        const size_t data = at + kPageHeader;
        const size_t key = LoadLE16(&bytes[data + btree_header::KeyPrefixSize]);
        const size_t count = LoadLE16(&bytes[data + btree_header::EntryCount]);
        ASSERT_GT(count, 0u);
        ASSERT_EQ(LoadLE16(&bytes[data + btree_header::PagePrefixSize]), 0u);
        const size_t e = rng() % count;
        at_link = data + btree_header::Size + e * (key + 2);
        const int32_t targets[] = {outside, any, static_cast<int32_t>(one_of(page_index_leaves))};
        to = targets[rng() % 3];
        which = "the page of entry " + std::to_string(e) + " of " + std::to_string(count) + " (page " +
                std::to_string(static_cast<int32_t>(LoadLE32(&bytes[at_link]))) + ")";
      }
      StoreLE32(&bytes[at_link], static_cast<uint32_t>(to));
      what = which + " sent to " + (to == -1 ? std::string("no page") : "page " + std::to_string(to)) +
             (to >= static_cast<int32_t>(pages) ? ", outside the file" : "");
    } else if (kind == 2) {
      const auto to = static_cast<uint32_t>(rng() % pages);
      // A B-tree page's right link, else the page header's next page.
      const size_t link = type == 12 ? at + kPageHeader + 6 : at + 10;
      StoreLE32(&bytes[link], to);
      what = std::string(type == 12 ? "right link" : "next page") + " sent to page " + std::to_string(to);
    } else {
      const std::vector<orv::testing::LeafEntry> entries =
          orv::testing::LeafEntries(bytes, static_cast<int32_t>(page), page_size);
      ASSERT_FALSE(entries.empty());
      const size_t e = rng() % entries.size();
      const size_t size = entries[e].KeySize + TORVPageItemID::StoredSize;
      const int count = 1 + static_cast<int>(rng() % 4);
      what = "entry " + std::to_string(e) + " of " + std::to_string(entries.size()) + ", bytes";
      for (int i = 0; i < count; ++i) {
        const size_t b = rng() % size;
        bytes[entries[e].At + b] = static_cast<uint8_t>(bytes[entries[e].At + b] ^ (1 + rng() % 255));
        what += " " + std::to_string(b) + (b < entries[e].KeySize ? " (key)" : " (record)");
      }
      what += " of " + std::to_string(entries[e].KeySize) + "+6 changed";
    }
    const auto known = kinds.find(static_cast<int32_t>(page));
    // (A cut takes every page after it: no row is known to come over.)
    const std::string page_kind = known == kinds.end() || kind == 5 ? "" : known->second;
    what = "page " + std::to_string(page) + " (type " + std::to_string(type) +
           (page_kind.empty() ? "" : ", " + page_kind) + "): " + what;
    // The rows whose record the damage did not hit, where that is known: every row for a page of
    // a B-tree (an index, a record page index, a BLOB page index), the rows of the other record
    // pages for a record page.
    const bool tree_page = page_kind.find(" leaf") != std::string::npos || page_kind.find(" node") != std::string::npos;
    const bool record_page = page_kind.rfind("record page of ", 0) == 0;
    const std::string db = dir.File("seed-" + std::to_string(seed) + ".orv");
    WriteAll(db, bytes);
    const ToolResult check = OrvTool({"check", db});
    // Every table read to its end, multi-user and single-user, each open of a copy of its own.
    std::vector<std::string> refused;
    for (const bool multi_user : {true, false}) {
      const std::string read = dir.File("read-" + std::to_string(seed) + ".orv");
      WriteAll(read, bytes);
      for (const TableSpec& spec : specs)
        if (const std::string why = ReadRefusal(read, spec.name, multi_user); !why.empty())
          refused.push_back(std::string(multi_user ? "multi-user" : "single-user") + " read of " + spec.name + ": " +
                            why);
      std::filesystem::remove(read);
      std::filesystem::remove(read + "-journal");
    }
    const ToolResult repair = OrvTool({"repair", db});
    std::string outcome = "repair " + std::to_string(repair.code) + ", check " + std::to_string(check.code) +
                          (refused.empty() ? ", reads whole" : ", reads refused");
    // Records carried over that an index entry disagreed with: named (the damaged file kept), or
    // shown whole by another index.
    for (const auto& [said, name] : {std::pair<const char*, const char*>{"the index entry and the record disagree",
                                                                         " named"},
                                     {"the index entry was damaged, and", " shown whole"}}) {
      size_t count = 0;
      for (size_t i = repair.out.find(said); i != std::string::npos; i = repair.out.find(said, i + 1)) ++count;
      if (count > 0) outcome += ", " + std::to_string(count) + " record" + (count == 1 ? "" : "s") + name;
    }
    std::vector<std::string> broke;
    // A file the repair could not carry over whole (2) is one the check names damaged (2). (The
    // check may name damage the repair mends without loss: an index entry it makes anew.)
    if (repair.code == 2 && check.code != 2)
      broke.push_back("the check answered " + std::to_string(check.code) + " where the repair answered 2");
    // A file the check calls sound is one every read of every table reads to its end.
    if (check.code == 0)
      for (const std::string& r : refused) broke.push_back("the check answered 0, and the " + r);
    std::map<std::string, std::vector<std::string>> repaired;  // the repaired file's rows, by table
    if (repair.code == 0 || repair.code == 2) {
      for (const TableSpec& spec : specs) {
        const ToolResult dump = OrvTool({"dump", db, spec.name});
        repaired[spec.name] = dump.code == 0 ? Lines(dump.out) : std::vector<std::string>{};
      }
    }
    if (repair.code == 0) {
      for (const TableSpec& spec : specs) {
        std::vector<std::string> rows = spec.rows;
        std::sort(rows.begin(), rows.end());
        if (repaired[spec.name] != rows) broke.push_back(std::string("table ") + spec.name + " differs");
      }
      if (platform::FileExists(db + ".damaged")) broke.push_back("a kept file beside a whole repair");
    } else if (repair.code == 2) {
      // Kept byte for byte.
      if (!platform::FileExists(db + ".damaged")) {
        broke.push_back("the damaged file is not kept");
      } else {
        const std::vector<uint8_t> kept = ReadAll(db + ".damaged");
        const auto differ = std::mismatch(kept.begin(), kept.end(), bytes.begin(), bytes.end());
        if (differ.first != kept.end() || differ.second != bytes.end())
          broke.push_back("the kept file is not the damaged file: " + std::to_string(kept.size()) + " bytes for " +
                          std::to_string(bytes.size()) + ", the first differing at " +
                          std::to_string(differ.first - kept.begin()));
      }
    } else {
      const std::string ended = "a repair that ended with " + std::to_string(repair.code);
      if (ReadAll(db) != bytes) broke.push_back(ended + " changed the file");
      if (repair.err.empty()) broke.push_back(ended + " said nothing");
    }
    if ((repair.code == 0 || repair.code == 2) && (tree_page || record_page)) {
      size_t missing = 0;
      for (const TableSpec& spec : specs) {
        for (const auto& [line, record_page_no] : records.at(spec.name)) {
          if (record_page && record_page_no == static_cast<int32_t>(page)) continue;
          if (!std::binary_search(repaired[spec.name].begin(), repaired[spec.name].end(), line)) ++missing;
        }
      }
      if (missing > 0) broke.push_back(std::to_string(missing) + " rows whose record was not hit did not come over");
    }
    ++outcomes[outcome];
    summary << "seed " << seed << ": " << what << "; " << outcome << (broke.empty() ? "" : "; BROKE THE RULE") << "\n";
    if (!broke.empty()) {
      const std::string kept = out + (Links ? "/link-seed-" : "/seed-") + std::to_string(seed);
      WriteAll(kept + ".orv", bytes);
      std::ofstream(kept + ".txt")
          << what << "\ncheck " << check.code << ":\n" << check.out << check.err << "\nreads:\n"
          << Joined(refused) << "\nrepair " << repair.code << ":\n" << repair.out << repair.err;
    }
    for (const std::string& b : broke)
      ADD_FAILURE() << what << ": " << b << "\n" << check.out << repair.out << repair.err;
    std::filesystem::remove(db);
    std::filesystem::remove(db + ".damaged");
  }
  for (const auto& [outcome, count] : outcomes) summary << outcome << ": " << count << " seeds\n";
}

TEST(RandomDamageTest, TheRepairAnswersZeroOnlyWhereEveryRowCameOverWithItsValues) {
  const int seeds = SeedsToRun("QUIRVEL_DAMAGE_SEEDS", 6);
  const int first = SeedsToRun("QUIRVEL_DAMAGE_FIRST_SEED", 1);
  std::vector<int> run;
  for (int seed = first; seed < first + seeds; ++seed) run.push_back(seed);
  // Runs from other first seeds (side by side, say) leave summaries of their own.
  DamageCheckAndRepair(run, first == 1 ? std::string("summary.txt") : "summary-from-" + std::to_string(first) + ".txt");
}

// Links of pages sent elsewhere, one a seed (kLinkKinds in turn), in a file of the same tables of
// 512-byte pages, whose chains and B-trees have many pages: the next page of an internal
// file's page (no page, outside the file, any page, the page before it), a B-tree page's right or
// left link (no page, outside the file, any page, itself), the page an entry of a record page
// index names (outside the file, any page, a page of the index). The check called sound a file
// whose table's locks file a link ended early, where the reads of the table failed with 20159
// once their locks reached past the pages left; such a file is named by the check now and
// refused by every read (30521, naming the table and the repair), and so is a record page index
// whose leaf leads nowhere. QUIRVEL_LINK_DAMAGE_SEEDS=N runs N seeds (7 by default, one of each
// link), from QUIRVEL_DAMAGE_FIRST_SEED; the summary is link-summary.txt.
TEST(RandomDamageTest, NoFileTheCheckCallsSoundRefusesAReadWhenALinkLeadsElsewhere) {
  const int seeds = SeedsToRun("QUIRVEL_LINK_DAMAGE_SEEDS", kLinkKinds);
  const int first = SeedsToRun("QUIRVEL_DAMAGE_FIRST_SEED", 1);
  std::vector<int> run;
  for (int seed = first; seed < first + seeds; ++seed) run.push_back(seed);
  DamageCheckAndRepair(
      run, first == 1 ? std::string("link-summary.txt") : "link-summary-from-" + std::to_string(first) + ".txt", true);
}

// ---- A killed commit's journal damaged, cut or gone ---------------------------------------------

// The commit the killed writer makes: S of every fifth row of A changed, the rows of B of an even
// number deleted, four rows added to C.
const char* const kKilledText = "changed by a killed commit";
bool ChangedInA(int32_t Id) { return Id % 5 == 0; }
bool DeletedFromB(const std::string& K) { return std::stoi(K.substr(1)) % 2 == 0; }
constexpr int32_t kFirstAddedToC = 101, kAddedToC = 4;

// The TSV lines of each table once that commit is in.
std::map<std::string, std::vector<std::string>> RowsAfterTheCommit(const std::vector<TableSpec>& Specs) {
  std::map<std::string, std::vector<std::string>> after;
  for (const TableSpec& spec : Specs) {
    std::vector<std::string>& rows = after[spec.name];
    for (const std::string& line : spec.rows) {
      std::vector<std::string> f;
      for (const tools::TsvField& field : tools::TsvSplit(line)) f.push_back(field.text);
      if (spec.name == std::string("A") && ChangedInA(std::stoi(f[0]))) {
        rows.push_back(f[0] + "\t" + kKilledText + "\t" + f[2] + "\t" + f[3] + "\t" + f[4]);
      } else if (spec.name == std::string("B") && DeletedFromB(f[0])) {
        continue;
      } else {
        rows.push_back(line);
      }
    }
    if (spec.name == std::string("C"))
      for (int32_t id = kFirstAddedToC; id < kFirstAddedToC + kAddedToC; ++id) rows.push_back(std::to_string(id) + "\t\\N");
    std::sort(rows.begin(), rows.end());
  }
  return after;
}

// A writer of File (multi-user or single-user) that makes that commit. Stopped at the
// StopWrite-th write or the StopSync-th sync of the commit (0: neither), it dies there (kill -9,
// nothing of that call done); otherwise it sends how many writes and syncs the commit made.
int KilledCommitWriter(orv::testing::Peer& Self, const std::string& File, bool MultiUser, int32_t StopWrite,
                       int32_t StopSync) {
  orv::testing::FaultyWriter writer(File, MultiUser, {"A", "B", "C"});
  TORVTable &a = writer.Table(0), &b = writer.Table(1), &c = writer.Table(2);
  TORVDatabase& db = writer.db;
  platform::FaultPlan* plan = writer.plan.get();
  db.StartTransaction();
  for (a.First(); !a.Eof(); a.Next()) {
    if (!ChangedInA(a.FieldByName("ID")->AsInteger())) continue;
    a.Edit();
    a.FieldByName("S")->SetAsString(kKilledText);
    a.Post();
  }
  for (b.First(); !b.Eof();) {
    if (DeletedFromB(b.FieldByName("K")->AsString()))
      b.Delete();
    else
      b.Next();
  }
  for (int32_t id = kFirstAddedToC; id < kFirstAddedToC + kAddedToC; ++id) {
    c.Append();
    c.FieldByName("ID")->SetAsInteger(id);
    c.Post();
  }
  const int64_t writes = plan->writes, syncs = plan->syncs;
  if (StopWrite > 0) plan->fail_write = writes + StopWrite;
  if (StopSync > 0) plan->fail_sync = syncs + StopSync;
  plan->kill = true;
  db.Commit(true);
  Self.Send(static_cast<int32_t>(plan->writes - writes));
  Self.Send(static_cast<int32_t>(plan->syncs - syncs));
  return 0;
}

// Kills a writer of the file made from Specs inside that commit, once a seed, damages its
// journal and holds check, opens and repair to one verdict (see the top of the file).
void KillDamageJournalCheckOpenAndRepair(const std::vector<int>& Seeds, const std::string& SummaryName) {
  ScratchDir dir;
  const std::string made = dir.File("made.orv");
  const std::vector<TableSpec> specs = Tables();
  MakeFile(made, specs);
  const std::vector<uint8_t> sound = ReadAll(made);
  const uint32_t base_counter = LE32(sound, 38);
  std::map<std::string, std::vector<std::string>> before;
  for (const TableSpec& spec : specs) {
    before[spec.name] = spec.rows;
    std::sort(before[spec.name].begin(), before[spec.name].end());
  }
  const std::map<std::string, std::vector<std::string>> after = RowsAfterTheCommit(specs);
  // The writes and syncs of the commit in each mode, from a commit that goes through.
  std::map<bool, std::pair<int32_t, int32_t>> commit;
  for (const bool multi_user : {false, true}) {
    const std::string db = dir.File("dry.orv");
    WriteAll(db, sound);
    orv::testing::Peer dry([&](orv::testing::Peer& Self) { return KilledCommitWriter(Self, db, multi_user, 0, 0); });
    commit[multi_user].first = dry.Receive();
    commit[multi_user].second = dry.Receive();
    ASSERT_EQ(dry.Wait(), 0);
    ASSERT_GT(commit[multi_user].first, 3);
    ASSERT_GE(commit[multi_user].second, 4);
    for (const TableSpec& spec : specs) ASSERT_EQ(DumpedLines(db, spec.name), after.at(spec.name)) << spec.name;
    std::filesystem::remove(db);
    std::filesystem::remove(db + "-journal");
  }
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool/random-damage";
  std::filesystem::create_directories(out);
  std::ofstream summary(out + "/" + SummaryName);
  std::map<std::string, int> outcomes;
  for (const int seed : Seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<uint32_t>(seed) * 7919u);
    const int fate = seed % 4;
    const bool multi_user = rng() % 2 == 1;
    const auto [writes, syncs] = commit[multi_user];
    // A write or a sync of the commit, each as likely as the other.
    const bool at_sync = rng() % 2 == 1;
    const int32_t stop = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(at_sync ? syncs : writes));
    std::string what = std::string(multi_user ? "multi-user" : "single-user") + " writer killed at " +
                       (at_sync ? "sync " : "write ") + std::to_string(stop) + " of " +
                       std::to_string(at_sync ? syncs : writes);
    const std::string killed = dir.File("killed.orv");
    std::filesystem::remove(killed + "-journal");
    WriteAll(killed, sound);
    {
      orv::testing::Peer writer([&](orv::testing::Peer& Self) {
        return KilledCommitWriter(Self, killed, multi_user, at_sync ? 0 : stop, at_sync ? stop : 0);
      });
      ASSERT_EQ(writer.Wait(), 100) << what << ": the writer did not die at the stop";
    }
    const std::vector<uint8_t> bytes = ReadAll(killed);
    const bool journal_there = platform::FileExists(killed + "-journal");
    std::vector<uint8_t> journal = ReadAll(killed + "-journal");
    what += " (header: counter " + std::to_string(LE32(bytes, 38)) + " after " + std::to_string(base_counter) +
            ", marker " + std::to_string(bytes[42]) + "; journal of " + std::to_string(journal.size()) + " bytes)";
    if (fate == 1 && !journal.empty()) {
      const size_t at = rng() % journal.size();
      journal[at] = static_cast<uint8_t>(journal[at] ^ (1 + rng() % 255));
      what += ", byte " + std::to_string(at) + " of the journal changed";
    } else if (fate == 2 && !journal.empty()) {
      journal.resize(rng() % journal.size());
      what += ", the journal cut at " + std::to_string(journal.size());
    } else if (fate == 3) {
      what += ", the journal removed";
    } else {
      what += ", the journal left as the kill left it";
    }
    const bool with_journal = fate != 3 && journal_there;
    // Sound where the header says the last commit finished, or where the commit it says was
    // started has its journal as the kill left it (whole: it was synced before the header said
    // so); the rows are those of the last finished commit.
    const bool started = bytes[42] == WriteChangesStarted;
    const bool damaged = started && fate != 0;
    const auto& expected = !started && LE32(bytes, 38) == base_counter + 1 ? after : before;
    // Lays the file and the journal out afresh under Name.
    const auto lay = [&](const std::string& Name) {
      const std::string db = dir.File(Name);
      for (const std::string& f : {db, db + "-journal", db + ".damaged", db + ".damaged-journal"})
        std::filesystem::remove(f);
      WriteAll(db, bytes);
      if (with_journal) WriteAll(db + "-journal", journal);
      return db;
    };
    const auto untouched = [&](const std::string& Db) {
      return ReadAll(Db) == bytes && platform::FileExists(Db + "-journal") == with_journal &&
             (!with_journal || ReadAll(Db + "-journal") == journal);
    };
    const auto rows_of = [&](const std::string& Db) {
      std::map<std::string, std::vector<std::string>> rows;
      for (const TableSpec& spec : specs) rows[spec.name] = DumpedLines(Db, spec.name);
      return rows;
    };
    std::vector<std::string> broke;
    const std::string checked = lay("check.orv");
    const ToolResult check = OrvTool({"check", checked});
    const std::string opened = lay("open.orv");
    const ToolResult dump = OrvTool({"dump", opened, "A"});
    const bool dump_untouched = untouched(opened);
    const std::map<std::string, std::vector<std::string>> dumped = rows_of(opened);
    const std::string compacted = lay("compact.orv");
    const ToolResult compact = OrvTool({"compact", compacted});
    const bool compact_untouched = untouched(compacted);
    const std::string repaired = lay("repair.orv");
    const ToolResult repair = OrvTool({"repair", repaired});
    const std::map<std::string, std::vector<std::string>> repaired_rows = rows_of(repaired);
    const std::string outcome = std::string(damaged ? "damaged" : "sound") + ": check " + std::to_string(check.code) +
                                ", open " + std::to_string(dump.code) + ", compact " + std::to_string(compact.code) +
                                ", repair " + std::to_string(repair.code);
    // (An empty journal is none: the last user of the file removes it.)
    if (platform::FileLength(repaired + "-journal") > 0) broke.push_back("a journal beside the repaired file");
    if (!damaged) {
      if (check.code != 0) broke.push_back("the check answered " + std::to_string(check.code));
      if (dump.code != 0) broke.push_back("the multi-user open answered " + std::to_string(dump.code));
      if (dumped != expected) broke.push_back("the multi-user open does not give the rows of the last commit");
      if (compact.code != 0) broke.push_back("the single-user open (compact) answered " + std::to_string(compact.code));
      if (rows_of(compacted) != expected) broke.push_back("the compacted file does not hold the rows of the last commit");
      if (repair.code != 0) broke.push_back("the repair answered " + std::to_string(repair.code));
      if (repaired_rows != expected) broke.push_back("the repaired file does not hold the rows of the last commit");
      if (platform::NameTaken(repaired + ".damaged")) broke.push_back("a kept file beside a whole repair");
    } else {
      if (check.code != 2 || check.out.find("header: a commit was left unfinished") == std::string::npos)
        broke.push_back("the check answered " + std::to_string(check.code) + " without the unfinished commit");
      if (!untouched(checked)) broke.push_back("the check changed the file or its journal");
      if (dump.code != 1 || dump.err.find("needs repair") == std::string::npos)
        broke.push_back("the multi-user open answered " + std::to_string(dump.code) + " " + dump.err);
      if (!dump_untouched) broke.push_back("the multi-user open changed the file or its journal");
      if (compact.code != 1 || compact.err.find("needs repair") == std::string::npos)
        broke.push_back("the single-user open (compact) answered " + std::to_string(compact.code) + " " + compact.err);
      if (!compact_untouched) broke.push_back("the single-user open changed the file or its journal");
      if (repair.code != 2 || repair.out.find("says a commit was left unfinished") == std::string::npos)
        broke.push_back("the repair answered " + std::to_string(repair.code) + " without the unfinished commit");
      if (ReadAll(repaired + ".damaged") != bytes) broke.push_back("the kept file is not the file as found");
      if (platform::FileExists(repaired + ".damaged-journal") != (with_journal && !journal.empty()) ||
          ReadAll(repaired + ".damaged-journal") != (with_journal ? journal : std::vector<uint8_t>{}))
        broke.push_back("the kept journal is not the journal as found");
      // The copy holds rows the file holds: each one as committed before or as the killed
      // commit wrote it, none that no one wrote.
      for (const TableSpec& spec : specs) {
        for (const std::string& row : repaired_rows.at(spec.name)) {
          const auto& b = before.at(spec.name);
          const auto& a = after.at(spec.name);
          if (!std::binary_search(b.begin(), b.end(), row) && !std::binary_search(a.begin(), a.end(), row))
            broke.push_back(std::string("table ") + spec.name + " of the repaired file holds a row no one wrote: " + row);
        }
      }
    }
    ++outcomes[outcome];
    summary << "seed " << seed << ": " << what << "; " << outcome << (broke.empty() ? "" : "; BROKE THE RULE") << "\n";
    if (!broke.empty()) {
      WriteAll(out + "/journal-seed-" + std::to_string(seed) + ".orv", bytes);
      if (with_journal) WriteAll(out + "/journal-seed-" + std::to_string(seed) + ".orv-journal", journal);
      std::ofstream(out + "/journal-seed-" + std::to_string(seed) + ".txt")
          << what << "\ncheck " << check.code << ":\n" << check.out << check.err << "\nopen " << dump.code << ": "
          << dump.err << "\ncompact " << compact.code << ": " << compact.err << "\nrepair " << repair.code << ":\n"
          << repair.out << repair.err;
    }
    for (const std::string& b : broke) ADD_FAILURE() << what << ": " << b << "\n" << check.out << repair.out << repair.err;
  }
  for (const auto& [outcome, count] : outcomes) summary << outcome << ": " << count << " seeds\n";
}

TEST(RandomDamageTest, AKilledCommitsJournalDamagedCutOrGoneGetsOneVerdictFromCheckOpensAndRepair) {
  const int seeds = SeedsToRun("QUIRVEL_JOURNAL_DAMAGE_SEEDS", 4);
  const int first = SeedsToRun("QUIRVEL_DAMAGE_FIRST_SEED", 1);
  std::vector<int> run;
  for (int seed = first; seed < first + seeds; ++seed) run.push_back(seed);
  KillDamageJournalCheckOpenAndRepair(
      run, first == 1 ? std::string("journal-summary.txt") : "journal-summary-from-" + std::to_string(first) + ".txt");
}

// Random bytes after the header of a BLOB data page whose links and types still hold (seeds 217
// and 295, each a page of one value of C.P): every read of the value fails its block's CRC, and
// the repair carries the row over with NULL there and keeps the damaged file (2), while the
// check, which followed the BLOB's pages without reading its value, found nothing (0). The
// check reads each BLOB value to its end now and names the record.
TEST(RandomDamageTest, TheCheckNamesABlobPageOverwrittenAfterItsHeader) {
  DamageCheckAndRepair({217, 295}, "summary-blob-pages.txt");
}

// ---- Stored days and times at and past the ends of the calendar and the field --------------------

// The words a seed writes into the records of E: days of a DATE or a TIMESTAMP and times of a TIME
// or a TIMESTAMP at and past both ends of the calendar and the clock, beside 1899-12-30 and at
// the extremes of the stored field (a TIMESTAMP of day -2147483648 is a time without a date). A
// TIMESTAMP of a day of the calendar with a time of exactly a day either way is left out: it
// reads as the midnight of its own day, where read_table.py reckons the next one.
constexpr int32_t kMinWord = std::numeric_limits<int32_t>::min(), kMaxWord = std::numeric_limits<int32_t>::max();
constexpr int32_t kDayMs = MILSECS_IN_DAY;
const std::vector<int32_t> kStoredDays = {kMinWord, kMinWord + 1, -1,      0,       1,       2,
                                          693593,   693594,       3652058, 3652059, 3652060, kMaxWord};
const std::vector<int32_t> kStoredTimes = {kMinWord, -kDayMs - 1, -kDayMs + 1, -36000000, -1,        0,
                                           1,        36000000,    kDayMs - 1,  kDayMs + 1, kMaxWord};
constexpr int32_t kDayRows = 16;
// What each row of E holds before a seed writes its words: days and times that stand nowhere else
// in the file (DATE 1500-06-22 and on, TIME 05:00:01 and on, TIMESTAMP 2100-01-01 10:00:00 and on).
constexpr int32_t kDateMark = 547671, kTimeMark = 18001000, kStampMark = 766645, kStampTime = 36000000;

// E (ID, D DATE, TM TIME, TS TIMESTAMP, S) in a file orvtool makes, kDayRows rows of the marks.
void MakeDaysFile(const std::string& File) {
  ASSERT_EQ(OrvTool({"create", File}).code, 0);
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("days");
  database.SetDatabaseFileName(File);
  database.Open();
  TORVTable table;
  table.SetDatabaseName("days");
  table.SetTableName("E");
  table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
  table.AdvFieldDefs().Add("D", aftDate, 0, false);
  table.AdvFieldDefs().Add("TM", aftTime, 0, false);
  table.AdvFieldDefs().Add("TS", aftTimeStamp, 0, false);
  table.AdvFieldDefs().Add("S", aftString, 12, false);
  table.CreateTable();
  table.Open();
  for (int32_t k = 0; k < kDayRows; ++k) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(k + 1);
    table.FieldByName("D")->SetAsDateTime(ORVDateToDate(kDateMark + k));
    table.FieldByName("TM")->SetAsDateTime(ORVTimeToTime(kTimeMark + 1000 * k));
    table.FieldByName("TS")->SetAsDateTime(ORVDateTimeToDateTime({kStampMark + k, kStampTime}));
    table.FieldByName("S")->SetAsString("row " + std::to_string(k + 1));
    table.Post();
  }
  table.Close();
  database.Close();
}

// The words From (a mark) replaced by To in Bytes: From must stand once.
void PatchWordsOnce(std::vector<uint8_t>& Bytes, const std::vector<int32_t>& From, const std::vector<int32_t>& To) {
  std::vector<uint8_t> from(4 * From.size()), to(4 * To.size());
  for (size_t w = 0; w < From.size(); ++w) StoreLE32(&from[4 * w], static_cast<uint32_t>(From[w]));
  for (size_t w = 0; w < To.size(); ++w) StoreLE32(&to[4 * w], static_cast<uint32_t>(To[w]));
  std::vector<size_t> places;
  for (auto it = Bytes.begin(); (it = std::search(it, Bytes.end(), from.begin(), from.end())) != Bytes.end(); ++it)
    places.push_back(static_cast<size_t>(it - Bytes.begin()));
  ASSERT_EQ(places.size(), 1u) << "the mark " << From[0] << " stands " << places.size() << " times";
  std::copy(to.begin(), to.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(places[0]));
}

// Each table of Tables (its file, its name, and whether its dates and times are wanted as the
// words they store) as the independent reader read_table.py finds it, in one run of it: a line a
// row, "(page,slot)|1|<D>|<TM>|<TS>|row 1", each date and time as the words it stores ("0
// 36000000" for a TIMESTAMP) or as it names them ("~day 0" for one out of the calendar).
struct OutsideTable {
  std::string File, Table;
  bool Words;
};
std::vector<std::vector<std::string>> OutsideRows(const std::string& Scratch, const std::vector<OutsideTable>& Tables) {
  const std::string script = Scratch + "/read_tables.py";
  std::ofstream(script) << "import sys\n"
                           "sys.path.insert(0, sys.argv[1])\n"
                           "import read_table\n"
                           "for path, table, mode in zip(sys.argv[2::3], sys.argv[3::3], sys.argv[4::3]):\n"
                           "    fields, rows, kinds, places = read_table.read_table(path, table, mode == 'words')\n"
                           "    print('== %s %s' % (path, table))\n"
                           "    for row, place in zip(rows, places):\n"
                           "        print('(%d,%d)|' % place + '|'.join('NULL' if v is None else str(v) for v in row))\n";
  std::string command = "python3 '" + script + "' '" + std::string(QUIRVEL_SOURCE_DIR) + "/dbengine/file/tests/data'";
  for (const OutsideTable& t : Tables) command += " '" + t.File + "' '" + t.Table + "' " + (t.Words ? "words" : "texts");
  const quirvel::testing::ToolResult r = quirvel::testing::RunTool(command, false);
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0)
      rows.emplace_back();
    else if (!rows.empty())
      rows.back().push_back(line);
  }
  rows.resize(Tables.size());
  return rows;
}

// A row of the reader without its place, and its place.
std::string Unplaced(const std::string& Row) { return Row.substr(Row.find('|') + 1); }
std::string PlaceOf(const std::string& Row) { return Row.substr(0, Row.find('|')); }

// The values Text (the check's report or the repair's log) names in table Table, a line "ID FIELD"
// a value, sorted: "... record (10,5): field D holds ...", the place turned into its row's ID by
// Rows (the reader's rows of that table).
std::vector<std::string> NamedValues(const std::string& Text, const std::string& Table,
                                     const std::vector<std::string>& Rows) {
  std::map<std::string, std::string> ids;
  for (const std::string& row : Rows) {
    const std::string rest = Unplaced(row);
    ids[PlaceOf(row)] = rest.substr(0, rest.find('|'));
  }
  std::vector<std::string> named;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("able " + Table + " record (") == std::string::npos &&
        line.find("able '" + Table + "': record (") == std::string::npos)
      continue;
    const size_t place = line.find('(');
    const std::string at = line.substr(place, line.find(')', place) - place + 1);
    const std::string id = ids.count(at) ? ids[at] : "? " + at;
    // One value ("…: field D holds …; …") or more ("…: field D holds …, field TS holds …; …").
    if (line.find(": field ") == std::string::npos) named.push_back(id + " " + line);
    for (size_t field = line.find(": field "); field != std::string::npos; field = line.find(", field ", field + 1))
      named.push_back(id + " " + line.substr(field + 8, line.find(' ', field + 8) - field - 8));
  }
  std::sort(named.begin(), named.end());
  return named;
}

// The reader's rows without their places, sorted by ID.
std::vector<std::string> ById(const std::vector<std::string>& Rows) {
  std::vector<std::pair<int, std::string>> rows;
  for (const std::string& row : Rows) rows.emplace_back(std::stoi(Unplaced(row)), Unplaced(row));
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> lines;
  for (const auto& r : rows) lines.push_back(r.second);
  return lines;
}

// Per seed, words of kStoredDays and kStoredTimes written into the records of E's rows (each of
// D, TM and TS of a row in one chance of three), then indexes made over the values as stored (a
// unique one on ID, one on D, on TM descending and on TS). The check names the values the
// independent reader finds out of the calendar and nothing else. The compaction, orvtool copy
// (within the file and into another) and a restructure (a column added, then dropped: what ALTER
// TABLE runs) answer 0 and say nothing, and carry every stored word as it is: what the reader
// finds in E and in each copy afterwards is what the seed wrote, and the check names the same
// values there. The repair alone writes NULL in their places, and names each (2).
// QUIRVEL_DAY_SEEDS=N runs N seeds (3 by default), from QUIRVEL_DAMAGE_FIRST_SEED; the summary is
// days-summary.txt.
TEST(RandomDamageTest, StoredDaysAndTimesPastTheCalendarAreCarriedByteForByteByEveryCopyButTheRepair) {
  ScratchDir dir;
  const std::string made = dir.File("days.orv");
  MakeDaysFile(made);
  const std::vector<uint8_t> sound = ReadAll(made);
  const int seeds = SeedsToRun("QUIRVEL_DAY_SEEDS", 3);
  const int first = SeedsToRun("QUIRVEL_DAMAGE_FIRST_SEED", 1);
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool/random-damage";
  std::filesystem::create_directories(out);
  std::ofstream summary(out + "/" + (first == 1 ? std::string("days-summary.txt")
                                                : "days-summary-from-" + std::to_string(first) + ".txt"));
  for (int seed = first; seed < first + seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<uint32_t>(seed) * 104729u);
    const auto one_of = [&](const std::vector<int32_t>& From) { return From[rng() % From.size()]; };
    std::vector<uint8_t> bytes = sound;
    // The words each row stores, as the reader prints them (ID, D, TM, TS, S).
    std::vector<std::string> written;
    std::string what;
    for (int32_t k = 0; k < kDayRows; ++k) {
      int32_t d = kDateMark + k, tm = kTimeMark + 1000 * k, ts_day = kStampMark + k, ts_time = kStampTime;
      if (rng() % 3 == 0) {
        d = one_of(kStoredDays);
        PatchWordsOnce(bytes, {kDateMark + k}, {d});
      }
      if (rng() % 3 == 0) {
        tm = rng() % 4 == 0 ? kDayMs : one_of(kStoredTimes);
        PatchWordsOnce(bytes, {kTimeMark + 1000 * k}, {tm});
      }
      if (rng() % 3 == 0) {
        ts_day = one_of(kStoredDays);
        ts_time = ts_day == kMinWord && rng() % 4 == 0 ? (rng() % 2 ? kDayMs : -kDayMs) : one_of(kStoredTimes);
        PatchWordsOnce(bytes, {kStampMark + k, kStampTime}, {ts_day, ts_time});
      }
      if (::testing::Test::HasFatalFailure()) return;
      written.push_back(std::to_string(k + 1) + "|" + std::to_string(d) + "|" + std::to_string(tm) + "|" +
                        std::to_string(ts_day) + " " + std::to_string(ts_time) + "|row " + std::to_string(k + 1));
      what += " " + std::to_string(k + 1) + ":" + std::to_string(d) + "/" + std::to_string(tm) + "/" +
              std::to_string(ts_day) + "," + std::to_string(ts_time);
    }
    const std::string db = dir.File("days-" + std::to_string(seed) + ".orv");
    WriteAll(db, bytes);
    {
      tools::TRunningEngine engine;
      TORVDatabase database(nullptr);
      database.SetDatabaseName("days");
      database.SetDatabaseFileName(db);
      database.Open();
      TORVTable table;
      table.SetDatabaseName("days");
      table.SetTableName("E");
      table.AddIndex("E_ID", "ID", {platform::data::ixUnique});
      table.AddIndex("E_D", "D", {});
      table.AddIndex("E_TM", "TM", {platform::data::ixDescending});
      table.AddIndex("E_TS", "TS", {});
      database.Close();
    }
    const ToolResult check = OrvTool({"check", db});

    std::vector<std::string> broke;
    const auto silent = [&](const std::string& Step, const ToolResult& R) {
      if (R.code != 0 || !R.out.empty() || !R.err.empty())
        broke.push_back(Step + " answered " + std::to_string(R.code) + ": " + R.out + R.err);
    };
    // The compaction, then copies and a restructure of the compacted file.
    const std::string compacted = dir.File("days-compacted.orv");
    std::filesystem::copy_file(db, compacted, std::filesystem::copy_options::overwrite_existing);
    silent("the compaction", OrvTool({"compact", compacted}));
    silent("orvtool copy", OrvTool({"copy", compacted, "E", "C2"}));
    const std::string other = dir.File("days-other.orv");
    std::filesystem::remove(other);
    ASSERT_EQ(OrvTool({"create", other}).code, 0);
    silent("orvtool copy into another file", OrvTool({"copy", compacted, "E", "C2", other}));
    for (const bool add : {true, false}) {
      tools::TRunningEngine engine;
      TORVDatabase database(nullptr);
      database.SetDatabaseName("days");
      database.SetDatabaseFileName(compacted);
      database.Open();
      TORVTable table;
      table.SetDatabaseName("days");
      table.SetTableName("E");
      std::string log;
      const bool done = table.RestructureTable(log, [&](TORVAdvFieldDefs& Fields, TORVAdvIndexDefs&) {
        if (add)
          Fields.Add("Q", aftInteger, 0, false);
        else
          Fields.DeleteFieldDef("Q");
      });
      if (!done || !log.empty())
        broke.push_back(std::string("the restructure ") + (add ? "adding" : "dropping") + " a column: " + log);
      database.Close();
    }
    const ToolResult check_compacted = OrvTool({"check", compacted});
    const ToolResult check_other = OrvTool({"check", other});
    const std::string repaired = dir.File("days-repaired.orv");
    std::filesystem::remove(repaired + ".damaged");
    std::filesystem::copy_file(db, repaired, std::filesystem::copy_options::overwrite_existing);
    const ToolResult repair = OrvTool({"repair", repaired});

    // words[0] and texts: E as the seed left it; then E and C2 of the compacted file, C2 of the
    // other file, E of the repaired one.
    std::vector<std::vector<std::string>> words = OutsideRows(dir.Path(), {{db, "E", true},
                                                                           {compacted, "E", true},
                                                                           {compacted, "C2", true},
                                                                           {other, "C2", true},
                                                                           {repaired, "E", true},
                                                                           {db, "E", false}});
    const std::vector<std::string> texts = words.back();
    // The values out of the calendar, as the reader names them: "ID FIELD".
    std::vector<std::string> out_of_calendar;
    const char* const fields[] = {"ID", "D", "TM", "TS", "S"};
    for (const std::string& row : texts) {
      std::vector<std::string> cells;
      std::istringstream cut(Unplaced(row));
      for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(cell);
      for (size_t i = 1; i < cells.size() && i < 4; ++i)
        if (!cells[i].empty() && cells[i][0] == '~') out_of_calendar.push_back(cells[0] + " " + fields[i]);
    }
    std::sort(out_of_calendar.begin(), out_of_calendar.end());
    const std::string outcome = std::to_string(out_of_calendar.size()) + " values out of the calendar; check " +
                                std::to_string(check.code) + ", repair " + std::to_string(repair.code);

    if (ById(words[0]) != written) broke.push_back("the reader does not find the words written");
    if (check.code != (out_of_calendar.empty() ? 0 : 2) || NamedValues(check.out, "E", words[0]) != out_of_calendar)
      broke.push_back("the check does not name the values out of the calendar");
    const struct {
      const char* Step;
      const std::vector<std::string>& Rows;
      const ToolResult& Check;
      const char* Table;
    } copies[] = {{"the compaction and the restructure", words[1], check_compacted, "E"},
                  {"orvtool copy", words[2], check_compacted, "C2"},
                  {"orvtool copy into another file", words[3], check_other, "C2"}};
    for (const auto& c : copies) {
      if (ById(c.Rows) != written) broke.push_back(std::string(c.Step) + " did not carry every word as stored");
      if (c.Check.code != (out_of_calendar.empty() ? 0 : 2) ||
          NamedValues(c.Check.out, c.Table, c.Rows) != out_of_calendar)
        broke.push_back("the check of what " + std::string(c.Step) + " made does not name the same values");
    }
    // The repair: NULL in the place of each, every other word as stored.
    std::vector<std::string> nulled = written;
    for (const std::string& value : out_of_calendar) {
      const int id = std::stoi(value);
      const std::string field = value.substr(value.find(' ') + 1);
      std::vector<std::string> cells;
      std::istringstream cut(nulled[static_cast<size_t>(id - 1)]);
      for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(cell);
      cells[static_cast<size_t>(std::find(std::begin(fields), std::end(fields), field) - std::begin(fields))] = "NULL";
      std::string line;
      for (size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
      nulled[static_cast<size_t>(id - 1)] = line;
    }
    if (repair.code != (out_of_calendar.empty() ? 0 : 2) || ById(words[4]) != nulled ||
        NamedValues(repair.out, "E", words[0]) != out_of_calendar)
      broke.push_back("the repair did not carry NULL in the place of each value out of the calendar, naming it");
    summary << "seed " << seed << ":" << what << "; " << outcome << (broke.empty() ? "" : "; BROKE THE RULE") << "\n";
    if (!broke.empty()) WriteAll(out + "/days-seed-" + std::to_string(seed) + ".orv", bytes);
    for (const std::string& b : broke)
      ADD_FAILURE() << what << ": " << b << "\n" << check.out << check_compacted.out << repair.out << repair.err;
  }
}

}  // namespace
}  // namespace orv::random_damage_test
