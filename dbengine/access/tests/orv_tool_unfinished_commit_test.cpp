// A file whose writer was killed inside a commit that changed ALPHA's rows 1 and 4 and BRAVO's
// first row: its header says a commit was left unfinished, and some of the commit's pages are in
// it. Beside it, that commit's journal whole, with one byte changed, cut at 100, 1,000 and 2,000
// bytes, gone, or in its place the whole journal of a file of another page size. The journal is on
// the disk, whole, before the header says a commit started, so only the whole journal is a
// state a crash leaves: the commit is put back, and the file is sound. With any other the file
// holds rows no commit finished, and every path says it is damaged: orvtool check answers 2,
// every open (single-user, multi-user, read-only) refuses it
// with 30533, and orvtool repair answers 2, names the unfinished commit and keeps the file and
// the journal it found, byte for byte; none of them changes the file or removes the journal.
// Before, the repair answered 0 with an empty log, deleted the journal and kept nothing, and an
// open answered the rows of the killed commit and deleted the journal. The files: the shared
// killed.orv, and two made here by a writer that held the file single-user or multi-user. What
// each path answered, the repaired files and the kept ones are left in
// test-output/orvtool/unfinished-commit/.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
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
#include "platform/files/fault_file.h"
#include "platform/files/file.h"

namespace orv::unfinished_commit_test {
namespace {

using orv::testing::DumpedLines;
using orv::testing::OrvTool;
using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::SortedLinesOf;
using orv::testing::ToolResult;
using orv::testing::WriteAll;

const std::string kShared = std::string(QUIRVEL_SHARED_TESTDATA) + "/unfinished-commit/";

std::string TextOf(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows the killed commit wrote where it changed a row: no commit ever finished them.
const std::vector<std::string> kKilledAlpha = {"1\tchanged by a killed commit\t0", "4\tchanged by a killed commit\t3"};
const std::vector<std::string> kKilledBravo = {"killed"};

// A file like the shared killed.orv: ALPHA and BRAVO with the committed rows, then a writer that
// holds the file (multi-user or single-user) killed (kill -9) at the third sync of the commit of
// a transaction that changes ALPHA's rows 1 and 4 and BRAVO's first row: its pages are written,
// the header says the commit started, and the journal that puts it back lies beside the file.
void MakeKilledFile(const std::string& File, bool MultiUser) {
  ASSERT_EQ(OrvTool({"create", File}).code, 0);
  ASSERT_EQ(OrvTool({"load", File, "ALPHA", "ID:INTEGER,S:VARCHAR(40),N:INTEGER", kShared + "committed-ALPHA.tsv"}).code, 0);
  ASSERT_EQ(OrvTool({"load", File, "BRAVO", "NAME:CHAR(12)", kShared + "committed-BRAVO.tsv"}).code, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    orv::testing::FaultyWriter writer(File, MultiUser, {"ALPHA", "BRAVO"});
    TORVTable &alpha = writer.Table(0), &bravo = writer.Table(1);
    TORVDatabase& db = writer.db;
    platform::FaultPlan* plan = writer.plan.get();
    db.StartTransaction();
    for (alpha.First(); !alpha.Eof(); alpha.Next()) {
      const int32_t id = alpha.FieldByName("ID")->AsInteger();
      if (id != 1 && id != 4) continue;
      alpha.Edit();
      alpha.FieldByName("S")->SetAsString("changed by a killed commit");
      alpha.FieldByName("N")->SetAsInteger(id - 1);
      alpha.Post();
    }
    bravo.First();
    bravo.Edit();
    bravo.FieldByName("NAME")->SetAsString("killed");
    bravo.Post();
    plan->fail_sync = plan->syncs + 3;
    plan->kill = true;
    db.Commit(true);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// What an open in this process answers: the engine's native error of the open or of a read of
// a table (-1 for another exception), else the rows of both tables, sorted.
struct OpenAnswer {
  int32_t code = 0;
  std::string text;
  std::vector<std::string> alpha, bravo;
};

OpenAnswer OpenAndRead(const std::string& File, bool MultiUser, bool ReadOnly) {
  OpenAnswer a;
  tools::TRunningEngine engine;
  TORVDatabase db(nullptr);
  db.SetDatabaseName("reader");
  db.SetDatabaseFileName(File);
  db.SetSilentMode(true);
  db.SetMultiUser(MultiUser);
  db.SetReadOnly(ReadOnly);
  try {
    db.Open();
    for (const char* name : {"ALPHA", "BRAVO"}) {
      TORVTable table;
      table.SetDatabaseName("reader");
      table.SetTableName(name);
      table.Open();
      std::string lines;
      for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) lines += (i ? "\t" : "") + tools::FormatTsvValue(*table.Fields()[i]);
        lines += "\n";
      }
      (std::string(name) == "ALPHA" ? a.alpha : a.bravo) = SortedLinesOf(lines);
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

// A file of those and the journal of its killed commit.
struct Source {
  std::string name;
  std::vector<uint8_t> file, journal, damaged;  // damaged: the journal with one byte changed
  const std::vector<uint8_t>* other = nullptr;   // the whole journal of another file
};

// What lies beside the file.
struct Fate {
  const char* name;
  std::function<std::vector<uint8_t>(const Source&)> journal;
  bool gone;
};

TEST(UnfinishedCommitTest, AJournalDamagedCutOrGoneLeavesAFileEveryPathCallsDamaged) {
  if (!platform::FileExists(kShared + "killed.orv")) GTEST_SKIP() << "the shared files " << kShared << " are missing";
  ScratchDir dir;
  std::vector<Source> sources;
  sources.push_back({"shared", ReadAll(kShared + "killed.orv"), ReadAll(kShared + "killed.orv-journal"),
                     ReadAll(kShared + "damaged.orv-journal")});
  for (const bool multi_user : {false, true}) {
    const std::string made = dir.File(multi_user ? "multi-user.orv" : "single-user.orv");
    MakeKilledFile(made, multi_user);
    Source s{multi_user ? "multi-user" : "single-user", ReadAll(made), ReadAll(made + "-journal"), {}};
    ASSERT_GT(s.journal.size(), 2000u) << s.name;
    // One byte changed where the shared damaged journal has it.
    s.damaged = s.journal;
    s.damaged[100] ^= 0x5A;
    sources.push_back(std::move(s));
  }
  // (The two files made here are copies of one database at one commit counter, whose journals
  // belong to either: the shared file's pages are of another size.)
  sources[0].other = &sources[1].journal;
  sources[1].other = sources[2].other = &sources[0].journal;
  const std::vector<std::string> alpha = SortedLinesOf(TextOf(kShared + "committed-ALPHA.tsv"));
  const std::vector<std::string> bravo = SortedLinesOf(TextOf(kShared + "committed-BRAVO.tsv"));
  ASSERT_EQ(alpha.size(), 4u);
  ASSERT_EQ(bravo.size(), 3u);
  const auto cut = [](size_t n) {
    return [n](const Source& s) { return std::vector<uint8_t>(s.journal.begin(), s.journal.begin() + static_cast<std::ptrdiff_t>(n)); };
  };
  const Fate fates[] = {
      {"whole", [](const Source& s) { return s.journal; }, false},
      {"one-byte-damaged", [](const Source& s) { return s.damaged; }, false},
      {"cut-at-100", cut(100), false},
      {"cut-at-1000", cut(1000), false},
      {"cut-at-2000", cut(2000), false},
      {"gone", [](const Source&) { return std::vector<uint8_t>{}; }, true},
      {"of-another-file", [](const Source& s) { return *s.other; }, false},
  };
  const std::string out_root = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool/unfinished-commit";
  std::filesystem::remove_all(out_root);
  for (const Source& source : sources) {
    ASSERT_EQ(source.file[42], 1) << source.name << ": the header says a commit started";
    for (const Fate& fate : fates) {
      SCOPED_TRACE(source.name + ", journal " + fate.name);
      const bool sound = std::string(fate.name) == "whole";
      const std::vector<uint8_t> journal = fate.journal(source);
      const std::string folder = dir.File(source.name + "-" + fate.name);
      // Lays the file and its journal out afresh under Name; the path of the file.
      const auto lay = [&](const std::string& Name) {
        std::filesystem::create_directories(folder);
        const std::string db = folder + "/" + Name;
        for (const std::string& f : {db, db + "-journal", db + ".damaged", db + ".damaged-journal"})
          std::filesystem::remove(f);
        WriteAll(db, source.file);
        if (!fate.gone) WriteAll(db + "-journal", journal);
        return db;
      };
      // The file and the journal as laid out: what a path that finds damage leaves.
      const auto untouched = [&](const std::string& Db) {
        return ReadAll(Db) == source.file && platform::FileExists(Db + "-journal") == !fate.gone &&
               (fate.gone || ReadAll(Db + "-journal") == journal);
      };
      std::ostringstream answers;

      const std::string checked = lay("check.orv");
      const ToolResult check = OrvTool({"check", checked});
      answers << "check: " << check.code << "\n" << check.out << check.err;
      if (sound) {
        EXPECT_EQ(check.code, 0) << check.out << check.err;
      } else {
        EXPECT_EQ(check.code, 2) << check.out << check.err;
        EXPECT_NE(check.out.find("header: a commit was left unfinished"), std::string::npos) << check.out;
        EXPECT_TRUE(untouched(checked)) << "the check changed the file or its journal";
      }

      const struct {
        const char* what;
        bool multi_user, read_only;
      } opens[] = {{"open single-user", false, false},
                   {"open multi-user", true, false},
                   {"read-only open single-user", false, true},
                   {"read-only open multi-user", true, true}};
      for (const auto& o : opens) {
        const std::string opened = lay("open.orv");
        const OpenAnswer got = OpenAndRead(opened, o.multi_user, o.read_only);
        answers << o.what << ": " << got.code << " " << got.text << "\n";
        if (!sound) {
          EXPECT_EQ(got.code, 30533) << o.what << ": " << got.text;
          EXPECT_TRUE(untouched(opened)) << o.what << " changed the file or its journal";
        } else if (o.read_only) {
          // A reader cannot put the commit back: it reads none of it, and leaves the journal.
          EXPECT_EQ(got.code, 30531) << o.what << ": " << got.text;
          EXPECT_TRUE(untouched(opened)) << o.what << " changed the file or its journal";
        } else {
          EXPECT_EQ(got.code, 0) << o.what << ": " << got.text;
          EXPECT_EQ(got.alpha, alpha) << o.what;
          EXPECT_EQ(got.bravo, bravo) << o.what;
        }
      }

      const std::string repaired = lay("killed.orv");
      const ToolResult repair = OrvTool({"repair", repaired});
      answers << "repair: " << repair.code << "\n" << repair.out << repair.err;
      const std::vector<std::string> alpha_now = DumpedLines(repaired, "ALPHA");
      const std::vector<std::string> bravo_now = DumpedLines(repaired, "BRAVO");
      EXPECT_FALSE(platform::NameTaken(repaired + "-journal")) << "a journal beside the repaired file";
      EXPECT_EQ(OrvTool({"check", repaired}).code, 0) << "the repaired file";
      if (sound) {
        EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
        EXPECT_EQ(repair.err, "");
        EXPECT_NE(repair.out.find("held a commit that was left unfinished"), std::string::npos) << repair.out;
        EXPECT_EQ(alpha_now, alpha);
        EXPECT_EQ(bravo_now, bravo);
        EXPECT_FALSE(platform::NameTaken(repaired + ".damaged"));
      } else {
        EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
        EXPECT_NE(repair.out.find("says a commit was left unfinished, and no journal can undo it (the journal '" +
                                  repaired + "-journal' " +
                                  (fate.gone                                          ? "is gone"
                                   : std::string(fate.name) == "of-another-file" ? "is of another commit"
                                                                                       : "is cut off or damaged")),
                  std::string::npos)
            << repair.out;
        EXPECT_NE(repair.err.find("orvtool: a commit was left unfinished in the database file"), std::string::npos)
            << repair.err;
        EXPECT_NE(repair.err.find("orvtool: the damaged file is kept as '" + repaired + ".damaged'"), std::string::npos)
            << repair.err;
        EXPECT_EQ(ReadAll(repaired + ".damaged"), source.file) << "the kept file is not the file as found";
        EXPECT_EQ(platform::FileExists(repaired + ".damaged-journal"), !fate.gone);
        if (!fate.gone) {
          EXPECT_EQ(ReadAll(repaired + ".damaged-journal"), journal) << "the kept journal is not the one found";
        }
        // What the copy holds is what the file holds: each row the one committed or the one the
        // killed commit wrote, none left out.
        EXPECT_EQ(alpha_now.size(), alpha.size());
        EXPECT_EQ(bravo_now.size(), bravo.size());
        for (const std::string& row : alpha_now)
          EXPECT_TRUE(std::count(alpha.begin(), alpha.end(), row) + std::count(kKilledAlpha.begin(), kKilledAlpha.end(), row) == 1)
              << row;
        for (const std::string& row : bravo_now)
          EXPECT_TRUE(std::count(bravo.begin(), bravo.end(), row) + std::count(kKilledBravo.begin(), kKilledBravo.end(), row) == 1)
              << row;
      }
      // Left for an outsider: the repaired file, the kept file and journal, what each path said.
      const std::string out = out_root + "/" + source.name + "-" + fate.name;
      std::filesystem::create_directories(out);
      for (const std::string& suffix : {std::string(), std::string(".damaged"), std::string(".damaged-journal")})
        if (platform::FileExists(repaired + suffix))
          std::filesystem::copy_file(repaired + suffix, out + "/killed.orv" + suffix,
                                     std::filesystem::copy_options::overwrite_existing);
      std::ofstream(out + "/answers.txt") << answers.str();
    }
  }
}

// A journal belongs to its file by the file's header alone: the journal of a killed commit of
// one file, put beside another file that is a copy of the same database at the same commit
// counter (made by the same steps) whose header says a commit started, is put back into that
// other file by its next open that may write, as the README says among what the engine does not
// do. Beside the same copy whose header says the last commit finished, nothing is put back: no
// crash leaves a commit to undo there, the open reads the file as it is and empties the journal.
TEST(UnfinishedCommitTest, AJournalBelongsToItsFileByTheHeaderAlone) {
  if (!platform::FileExists(kShared + "killed.orv")) GTEST_SKIP() << "the shared files " << kShared << " are missing";
  ScratchDir dir;
  const std::string one = dir.File("one.orv"), other = dir.File("other.orv");
  MakeKilledFile(one, false);
  ASSERT_EQ(OrvTool({"create", other}).code, 0);
  ASSERT_EQ(OrvTool({"load", other, "ALPHA", "ID:INTEGER,S:VARCHAR(40),N:INTEGER", kShared + "committed-ALPHA.tsv"}).code, 0);
  ASSERT_EQ(OrvTool({"load", other, "BRAVO", "NAME:CHAR(12)", kShared + "committed-BRAVO.tsv"}).code, 0);
  // Row 1 of the other file reads "une" in place of "one" (its page changed in place, the
  // header as it was): the page's image in the journal of the first file gives "one" back.
  std::vector<uint8_t> bytes = ReadAll(other);
  const std::string one_text = "one";
  const auto at = std::search(bytes.begin() + 380, bytes.end(), one_text.begin(), one_text.end());
  ASSERT_NE(at, bytes.end());
  at[0] = 'u';
  WriteAll(other, bytes);
  ASSERT_EQ(OpenAndRead(other, false, false).alpha.front(), "1\tune\t10");
  ASSERT_EQ(bytes[42], 2) << "the header says the last commit finished";
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "the header says a commit started" : "the header says the last commit finished");
    std::vector<uint8_t> laid = bytes;
    laid[42] = started ? 1 : 2;
    WriteAll(other, laid);
    std::filesystem::remove(other + "-journal");
    std::filesystem::copy_file(one + "-journal", other + "-journal");
    const OpenAnswer got = OpenAndRead(other, false, false);
    EXPECT_EQ(got.code, 0) << got.text;
    EXPECT_EQ(got.alpha.front(), started ? "1\tone\t10" : "1\tune\t10")
        << (started ? "the journal of the first file was not put back" : "a journal was put back beside a finished commit");
    EXPECT_LE(platform::FileLength(other + "-journal"), 0);
  }
}

}  // namespace
}  // namespace orv::unfinished_commit_test
