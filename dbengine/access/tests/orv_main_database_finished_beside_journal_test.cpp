// A file whose header says the last commit finished, beside a whole journal of its own commit
// counter: the shared finished-beside-journal pair, which a multi-user writer left when it was
// killed right after it synced its journal and before its header said the commit started. The
// journal holds a commit that never began to change the file, and no open needs it to read the
// file. Every read-only open (single-user, multi-user, the file's read-only attribute) and every
// open by a user who may read the files but not write their folder (a process of its own run as
// nobody, multi-user as orvsql opens and single-user, neither asking for read-only: the engine
// finds it cannot write) reads every row of every table as the single-user read-only open does
// and leaves the file and the journal byte for byte; the check and the opens that may write find
// the file sound and empty the journal, and read the same rows. The tables hold the counts the
// pair's README gives, and U's rows are the ones the independent reader read_table.py finds.
// Before, the multi-user read-only open and both opens as nobody were refused 30531 ("a commit
// ... waits to be undone. Open the file for writing to undo it") every time. What each open
// answered is left in test-output/access/finished-beside-journal/answers.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_except.h"
#include "platform/files/file.h"

namespace orv::finished_beside_journal_test {
namespace {

using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::WriteAll;

const std::string kShared = std::string(QUIRVEL_SHARED_TESTDATA) + "/finished-beside-journal/";
const std::vector<std::string> kTables = {"U", "B", "R", "M", "W"};
constexpr uid_t kNobody = 65534;

// The bytes of a gzip file, as zlib reads it.
std::vector<uint8_t> Gunzip(const std::string& Path) {
  std::vector<uint8_t> bytes;
  gzFile in = gzopen(Path.c_str(), "rb");
  if (!in) return bytes;
  uint8_t chunk[1 << 16];
  for (int n; (n = gzread(in, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  gzclose(in);
  return bytes;
}

// What an open answered: the engine's native error of the open or of a read (-1 for another
// exception), else each table's rows in the TSV form, in the order they are read.
struct Answer {
  int32_t code = 0;
  std::string text;
  std::map<std::string, std::vector<std::string>> rows;
  std::string Summary() const {
    std::string s = std::to_string(code) + (text.empty() ? "" : " " + text);
    for (const auto& [table, lines] : rows) s += " " + table + ":" + std::to_string(lines.size());
    return s;
  }
};

// The text an Answer travels in from a child process: its code, then each table's name, row
// count and rows, a line each (a row's TSV text holds no line break).
std::string Encode(const Answer& A) {
  std::string s = std::to_string(A.code) + "\n" + A.text + "\n";
  for (const auto& [table, lines] : A.rows) {
    s += table + "\n" + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) s += line + "\n";
  }
  return s;
}
Answer Decode(const std::string& Text) {
  Answer a;
  std::istringstream in(Text);
  std::string line;
  std::getline(in, line);
  a.code = std::stoi(line);
  std::getline(in, a.text);
  for (std::string table; std::getline(in, table);) {
    std::getline(in, line);
    std::vector<std::string>& rows = a.rows[table];
    for (int n = std::stoi(line); n > 0 && std::getline(in, line); --n) rows.push_back(line);
  }
  return a;
}

Answer OpenAndRead(const std::string& File, bool MultiUser, bool ReadOnly) {
  Answer a;
  tools::TRunningEngine engine;
  TORVDatabase db(nullptr);
  db.SetDatabaseName("reader");
  db.SetDatabaseFileName(File);
  db.SetSilentMode(true);
  db.SetMultiUser(MultiUser);
  db.SetReadOnly(ReadOnly);
  try {
    db.Open();
    for (const std::string& name : kTables) {
      TORVTable table;
      table.SetDatabaseName("reader");
      table.SetTableName(name);
      table.Open();
      std::vector<std::string>& lines = a.rows[name];
      for (table.First(); !table.Eof(); table.Next()) {
        std::string line;
        for (int i = 0; i < table.FieldCount(); ++i)
          line += (i ? "\t" : "") + tools::FormatTsvValue(*table.Fields()[i]);
        lines.push_back(line);
      }
      table.Close();
    }
    db.Close();
  } catch (const EORVException& e) {
    a.code = e.NativeError();
    a.text = e.what();
  } catch (const std::exception& e) {
    a.code = -1;
    a.text = e.what();
  }
  return a;
}

TEST(FinishedBesideJournalTest, EveryReaderReadsTheFileAsItIsAndChangesNothing) {
  if (!platform::FileExists(kShared + "finished.orv.gz"))
    GTEST_SKIP() << "the shared files " << kShared << " are missing";
  const std::vector<uint8_t> file = Gunzip(kShared + "finished.orv.gz");
  const std::vector<uint8_t> journal = ReadAll(kShared + "finished.orv-journal");
  ASSERT_EQ(file.size(), 2994556u);
  ASSERT_EQ(journal.size(), 24828u);
  ASSERT_EQ(file[42], 2) << "the header says the last commit finished";
  ScratchDir dir;
  // A folder of its own for the pair, open to every user for reading (the scratch folder is
  // the test's alone).
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.File("pair");
  const std::string db = folder + "/finished.orv", db_journal = db + "-journal";
  // Lays the pair out afresh: readable by all, written by its owner alone; the folder as Mode.
  const auto lay = [&](mode_t FileMode, mode_t FolderMode) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    WriteAll(db, file);
    WriteAll(db_journal, journal);
    ::chmod(db.c_str(), FileMode);
    ::chmod(db_journal.c_str(), FileMode);
    ::chmod(folder.c_str(), FolderMode);
  };
  const auto untouched = [&] { return ReadAll(db) == file && ReadAll(db_journal) == journal; };

  // The rows of U as the independent reader finds them: their count.
  lay(0644, 0755);
  const quirvel::testing::ToolResult python = quirvel::testing::RunTool(
      "python3 '" + std::string(QUIRVEL_SOURCE_DIR) + "/dbengine/file/tests/data/read_table.py' '" + db + "' U");
  ASSERT_EQ(python.exit_code, 0) << python.output;
  const size_t python_rows = static_cast<size_t>(std::count(python.output.begin(), python.output.end(), '\n')) - 1;
  EXPECT_EQ(python_rows, 2400u);

  std::ostringstream answers;
  lay(0644, 0755);
  const Answer reference = OpenAndRead(db, false, true);
  answers << "single-user read-only: " << reference.Summary() << "\n";
  ASSERT_EQ(reference.code, 0) << reference.text;
  EXPECT_TRUE(untouched()) << "the single-user read-only open changed the file or the journal";
  EXPECT_EQ(reference.rows.at("U").size(), python_rows);
  EXPECT_EQ(reference.rows.at("B").size(), 40u);
  for (const char* empty : {"R", "M", "W"}) EXPECT_TRUE(reference.rows.at(empty).empty()) << empty;

  struct Reader {
    const char* name;
    bool multi_user, read_only;
    mode_t file_mode, folder_mode;
    bool as_nobody;
  };
  const Reader readers[] = {
      {"multi-user read-only", true, true, 0644, 0755, false},
      {"multi-user, the files' read-only attribute", true, false, 0444, 0555, false},
      {"multi-user as nobody", true, false, 0644, 0555, true},
      {"single-user as nobody", false, false, 0644, 0555, true},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    lay(r.file_mode, r.folder_mode);
    Answer got;
    if (!r.as_nobody) {
      got = OpenAndRead(db, r.multi_user, r.read_only);
    } else {
      // A user who may read the files but write neither them nor their folder: the engine
      // finds for itself that it cannot write.
      const std::optional<std::string> text = orv::testing::InChildWithin(120, [&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return std::string("-2\nnot nobody\n");
        if (::access(db.c_str(), R_OK) != 0 || ::access(db.c_str(), W_OK) == 0 || ::access(folder.c_str(), W_OK) == 0)
          return std::string("-3\nthe files are not as the case says\n");
        return Encode(OpenAndRead(db, r.multi_user, r.read_only));
      });
      ASSERT_TRUE(text.has_value()) << "the reader run as nobody did not finish";
      got = Decode(*text);
    }
    answers << r.name << ": " << got.Summary() << "\n";
    EXPECT_EQ(got.code, 0) << got.text;
    EXPECT_TRUE(got.rows == reference.rows) << "the rows differ from the single-user read-only open's";
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(untouched()) << "the reader changed the file or the journal";
  }

  // The check and the opens that may write: sound, the journal emptied, the same rows.
  lay(0644, 0755);
  const orv::testing::ToolResult check = orv::testing::OrvTool({"check", db});
  answers << "orvtool check: " << check.code << "\n" << check.out << check.err;
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(ReadAll(db), file) << "the check changed the file";
  EXPECT_LE(platform::FileLength(db_journal), 0) << "the check left the journal";
  for (const bool multi_user : {false, true}) {
    lay(0644, 0755);
    const Answer got = OpenAndRead(db, multi_user, false);
    answers << (multi_user ? "multi-user" : "single-user") << " read-write: " << got.Summary() << "\n";
    EXPECT_EQ(got.code, 0) << got.text;
    EXPECT_TRUE(got.rows == reference.rows) << (multi_user ? "multi-user" : "single-user");
    EXPECT_LE(platform::FileLength(db_journal), 0) << "the journal was left";
  }
  ::chmod(folder.c_str(), 0755);
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + "/access/finished-beside-journal";
  std::filesystem::create_directories(out);
  std::ofstream(out + "/answers.txt") << answers.str();
}

}  // namespace
}  // namespace orv::finished_beside_journal_test
