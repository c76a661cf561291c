// Files an older build wrote with times of day in TIMESTAMP and DATETIME columns, read, checked,
// repaired, compacted, copied, exported, restructured and updated by this one: every value read
// as that build read it, every stored time without a date (day -2147483648 beside the time, the
// form a time put into such a column takes) carried byte for byte.
//
// The ground truth is the older build's own: the shared file time-in-timestamp-before/before.orv
// (table TT, written from its make.sql single-user, with its answers.txt and dump-TT.tsv), and
// the kept fixtures of data/time-in-timestamp/ (table TW, written by make-TW.txt single-user and
// multi-user: a parameter bound AsTime, a column DEFAULT of a time, COALESCE, CASE, a CAST in
// INSERT ... SELECT, the table component), with what that build answered to queries-TT.txt and
// queries-TW.txt over them, its dumps and its exports (make.sh made them with that build; they
// are read, never made anew). The independent reader read_table.py (struct and datetime alone)
// prints each stored time without a date with its milliseconds as stored. Each way a time goes in
// is run again by this build, on MEMORY, a single-user and a multi-user file, and must store what
// the older build stored and answer what it answered, but where that answer was a fault (Mended,
// below). What an outsider may check is left in test-output/sql/time_in_timestamp/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "dbengine/sql/tests/time_in_timestamp_script.h"
#include "dbengine/sql/tests/tool_result.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace time_in_timestamp_before_test {

using namespace stored_tables;
namespace script = time_in_timestamp_script;

const std::string kShared = std::string(QUIRVEL_SHARED_TESTDATA) + "/time-in-timestamp-before";
const std::string kData = std::string(QUIRVEL_TEST_DATA) + "/time-in-timestamp";
const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/time_in_timestamp";

std::string FileText(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << File;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void SaveText(const std::string& Name, const std::string& Text) {
  std::filesystem::create_directories(kOutput);
  std::ofstream(kOutput + "/" + Name, std::ios::binary) << Text;
}

// A copy of a kept file, which the engine may write.
std::string CopyOf(const std::string& From, const std::string& To) {
  std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(To, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return To;
}

// The answers of the queries of Queries (a script's query lines) on the database Database.
std::string AnswersOf(const std::string& Database, const std::string& Queries) {
  script::Runner runner(Database);
  std::string out;
  for (const script::Line& l : script::ParseScript(Queries)) out += runner.Answer(l);
  return out;
}

// The query lines of the shared answers.txt ("-- " and the query), as a script.
std::string QueriesOf(const std::string& Answers) {
  std::string queries;
  for (const std::string& line : LinesOf(Answers))
    if (line.rfind("-- ", 0) == 0) queries += line.substr(3) + "\n";
  return queries;
}

// The statements of a make.sql (one a line, each ending in a semicolon) as a script.
std::string ScriptOfSql(const std::string& Sql) {
  std::string lines;
  for (std::string line : LinesOf(Sql)) {
    if (!line.empty() && line.back() == ';') line.pop_back();
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

// The stored values of a table as the independent reader prints them, a line a row without its
// place ("ID|TS|..."), sorted by their first value, the ID; the values of the fields Left (a
// column added on purpose) left out.
std::vector<std::string> StoredLines(const std::string& File, const std::string& Table,
                                     const std::vector<std::string>& Left = {}) {
  const StoredTable t = ReadStored(File, Table);
  std::vector<std::pair<long long, std::string>> rows;
  for (const StoredRow& row : t.Rows) {
    std::string line;
    for (size_t i = 0; i < row.Values.size(); ++i)
      if (std::find(Left.begin(), Left.end(), t.Fields[i]) == Left.end()) line += (line.empty() ? "" : "|") + row.Values[i];
    rows.emplace_back(std::stoll(row.Values.at(0)), line);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> lines;
  for (const auto& row : rows) lines.push_back(row.second);
  return lines;
}

// The stored defaults of a table's columns as the independent reader prints them, a line a column
// without the table's name ("TD|1899-12-30 10:00:00 (no date, 36000000 ms)").
std::vector<std::string> StoredDefaults(const std::string& File, const std::string& Table) {
  const auto r = quirvel::testing::RunTool(
      "python3 '" + kFileTestData + "/read_table.py' '" + File + "' '" + Table + "' defaults", false);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> lines;
  for (const std::string& line : LinesOf(r.output)) lines.push_back(line.substr(line.find('.') + 1));
  return lines;
}

// How many stored values of a table are times without a date.
size_t TimesWithoutADate(const std::vector<std::string>& Lines) {
  size_t n = 0;
  for (const std::string& line : Lines)
    for (size_t at = line.find("(no date"); at != std::string::npos; at = line.find("(no date", at + 1)) ++n;
  return n;
}

// What this build answers where the older build's answer was a fault: the DATE of a time without
// a date is NULL, the day number of no date, where that build refused it "Invalid date value".
// Each kept file of answers holds one such answer; every other answer stays.
std::string Mended(std::string Answers) {
  static const std::pair<std::string, std::string> kMended[] = {
      {"-- SELECT ID, CAST(TS AS DATE) FROM TT WHERE ID = 1\n! Invalid date value\n",
       "-- SELECT ID, CAST(TS AS DATE) FROM TT WHERE ID = 1\n1\t\\N\n"},
      {"-- SELECT ID, CAST(TS AS DATE) FROM TW WHERE ID = 2\n! Invalid date value\n",
       "-- SELECT ID, CAST(TS AS DATE) FROM TW WHERE ID = 2\n2\t\\N\n"}};
  size_t mended = 0;
  for (const auto& [was, is] : kMended)
    if (const size_t at = Answers.find(was); at != std::string::npos) {
      Answers.replace(at, was.size(), is);
      ++mended;
    }
  EXPECT_EQ(mended, 1u) << "the kept answers hold no refused DATE of a time without a date";
  return Answers;
}

// A kept file of the older build, its table, what that build answered over it opened each way
// (the queries and their answers by mode) and its dump.
struct Kept {
  std::string Name, File, Table, Queries;
  std::map<bool, std::string> Answers;  // by multi-user
  std::string Dump;
};

std::vector<Kept> KeptFiles() {
  std::vector<Kept> kept;
  const std::string tt_queries = FileText(kData + "/queries-TT.txt");
  kept.push_back({"before", kShared + "/before.orv", "TT", tt_queries,
                  {{false, Mended(FileText(kData + "/answers-TT-single.txt"))},
                   {true, Mended(FileText(kData + "/answers-TT-multi.txt"))}},
                  FileText(kShared + "/dump-TT.tsv")});
  const std::string tw_queries = FileText(kData + "/queries-TW.txt");
  for (const std::string mode : {"single", "multi"})
    kept.push_back({"ways-in-" + mode, kData + "/ways-in-" + mode + ".orv", "TW", tw_queries,
                    {{false, Mended(FileText(kData + "/answers-TW-" + mode + ".txt"))},
                     {true, Mended(FileText(kData + "/answers-TW-" + mode + ".txt"))}},
                    FileText(kData + "/dump-TW-" + mode + ".tsv")});
  return kept;
}

class TimeInTimestampBefore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kShared + "/before.orv"))
      GTEST_SKIP() << "the shared files " << kShared << " are missing";
  }

  // The answers of Kept's queries over File opened so, and of answers.txt's for TT.
  void ExpectAnswersOf(const Kept& K, const std::string& File, bool MultiUser, const std::string& Step) {
    SCOPED_TRACE(K.Name + " " + Step + (MultiUser ? " multi-user" : " single-user"));
    InProcess([&] {
      auto database = OpenDatabaseFile("K", File, MultiUser);
      const std::string answers = AnswersOf("K", K.Queries);
      SaveText(K.Name + "-" + Step + (MultiUser ? "-multi" : "-single") + ".txt", answers);
      EXPECT_EQ(answers, K.Answers.at(MultiUser));
      if (K.Table == "TT") {
        const std::string shared = FileText(kShared + "/answers.txt");
        EXPECT_EQ(AnswersOf("K", QueriesOf(shared)), shared);
      }
      database->Close();
    });
  }

  ScratchDir dir;
};

// The suites of the steps, each a test of CTest's own.
class TimeInTimestampMaintenance : public TimeInTimestampBefore {};
class TimeInTimestampChanges : public TimeInTimestampBefore {};
class TimeInTimestampWaysIn : public TimeInTimestampBefore {};

// The kept files as they are: the check passes them, orvtool dump and a walk of the table
// component read what the older build's dump read, and every query answers as it answered, the
// file opened single-user and multi-user; the reader finds times without a date in them.
TEST_F(TimeInTimestampBefore, TheKeptFilesReadAsTheOlderBuildReadThem) {
  for (const Kept& k : KeptFiles()) {
    SCOPED_TRACE(k.Name);
    const std::string file = CopyOf(k.File, dir.File(k.Name + ".orv"));
    EXPECT_GT(TimesWithoutADate(StoredLines(file, k.Table)), 5u);
    const ToolResult check = OrvTool({"check", file});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("field"), std::string::npos) << check.out;
    EXPECT_EQ(OrvTool({"dump", file, k.Table}).out, k.Dump);
    for (const bool multi_user : {false, true}) {
      ExpectAnswersOf(k, file, multi_user, "read");
      InProcess([&] {
        auto database = OpenDatabaseFile("K", file, multi_user);
        TORVTable table;
        table.SetDatabaseName("K");
        table.SetTableName(k.Table);
        table.Open();
        EXPECT_EQ(Joined(Sorted(DatasetLines(table))), Joined(Sorted(LinesOf(k.Dump))));
        table.Close();
        database->Close();
      });
    }
  }
}

// The repair, the compaction and orvtool copy (into the file and into another) carry every
// stored value byte for byte, times without a date among them, and the result reads as the older
// build read the kept file; the repair and the check answer 0.
TEST_F(TimeInTimestampMaintenance, RepairCompactionAndCopyCarryTimesWithoutADateAsStored) {
  for (const Kept& k : KeptFiles()) {
    SCOPED_TRACE(k.Name);
    const std::vector<std::string> stored = StoredLines(k.File, k.Table);
    // A column's DEFAULT of a time (TW's TD) is a time without a date too, and goes over so.
    const std::vector<std::string> defaults = StoredDefaults(k.File, k.Table);

    const std::string repaired = CopyOf(k.File, dir.File(k.Name + "-repaired.orv"));
    const ToolResult repair = OrvTool({"repair", repaired});
    SaveText(k.Name + "-repair.txt", repair.out + repair.err);
    EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
    EXPECT_EQ(Joined(StoredLines(repaired, k.Table)), Joined(stored));
    EXPECT_EQ(Joined(StoredDefaults(repaired, k.Table)), Joined(defaults));
    EXPECT_EQ(OrvTool({"check", repaired}).code, 0);
    for (const bool multi_user : {false, true}) ExpectAnswersOf(k, repaired, multi_user, "repaired");

    const std::string compacted = CopyOf(k.File, dir.File(k.Name + "-compacted.orv"));
    const ToolResult compact = OrvTool({"compact", compacted});
    EXPECT_EQ(compact.code, 0) << compact.out << compact.err;
    EXPECT_EQ(Joined(StoredLines(compacted, k.Table)), Joined(stored));
    EXPECT_EQ(Joined(StoredDefaults(compacted, k.Table)), Joined(defaults));
    EXPECT_EQ(OrvTool({"check", compacted}).code, 0);
    for (const bool multi_user : {false, true}) ExpectAnswersOf(k, compacted, multi_user, "compacted");

    const std::string copied = CopyOf(k.File, dir.File(k.Name + "-copied.orv"));
    const std::string other = dir.File(k.Name + "-other.orv");
    ASSERT_EQ(OrvTool({"create", other}).code, 0);
    const ToolResult copy = OrvTool({"copy", copied, k.Table, "C2"});
    EXPECT_EQ(copy.code, 0) << copy.out << copy.err;
    const ToolResult copy_out = OrvTool({"copy", copied, k.Table, "C3", other});
    EXPECT_EQ(copy_out.code, 0) << copy_out.out << copy_out.err;
    EXPECT_EQ(Joined(StoredLines(copied, "C2")), Joined(stored));
    EXPECT_EQ(Joined(StoredLines(other, "C3")), Joined(stored));
    EXPECT_EQ(Joined(StoredDefaults(copied, "C2")), Joined(defaults));
    EXPECT_EQ(Joined(StoredDefaults(other, "C3")), Joined(defaults));
    EXPECT_EQ(OrvTool({"dump", copied, "C2"}).out, k.Dump);
    EXPECT_EQ(OrvTool({"dump", other, "C3"}).out, k.Dump);
    EXPECT_EQ(OrvTool({"check", copied}).code, 0);
    EXPECT_EQ(OrvTool({"check", other}).code, 0);
  }
}

// The values of a script's INSERT lines by the row's ID, the first value: each value's text as
// written (the values are separated by ", ", which no value of the kept tables holds).
std::map<std::string, std::vector<std::string>> InsertedValues(const std::string& Script) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : LinesOf(Script)) {
    const size_t open = line.find(" values (");
    if (line.rfind("INSERT INTO ", 0) != 0 || open == std::string::npos) continue;
    const std::string values = line.substr(open + 9, line.size() - open - 9 - 2);  // ... ");"
    std::vector<std::string> split;
    for (size_t from = 0;;) {
      const size_t comma = values.find(", ", from);
      split.push_back(values.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 2;
    }
    rows[split.at(0)] = split;
  }
  return rows;
}

// The stored values of a table by the row's ID, as StoredLines has them.
std::map<std::string, std::vector<std::string>> StoredValues(const std::string& File, const std::string& Table) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& line : StoredLines(File, Table)) {
    const std::vector<std::string> cells = Split(line, '|');
    rows[cells.at(0)] = cells;
  }
  return rows;
}

// The script run by orvsql into a new file.
std::string LoadedInto(const std::string& Script, const std::string& File) {
  const std::string script = File + ".sql";
  std::ofstream(script, std::ios::binary) << Script;
  const ToolResult loaded = OrvSql({"--db", File, script});
  EXPECT_EQ(loaded.code, 0) << loaded.out << loaded.err;
  return File;
}

// exportsql writes what the older build wrote of the kept files wherever that text gives the
// stored value back, and elsewhere a text that does: run into a new file, the script stores every
// value and default as the kept file stores them (the independent reader's lines), where the
// older build's script, run the same way, stored other values in the places it wrote otherwise
// (milliseconds lost; a TIME of midnight written ToDate('00:00:00', ...), which reads as a DATE
// and goes into the column as 00:11:33.594; a time without a date written as a real 1899-12-30).
TEST_F(TimeInTimestampBefore, ExportsqlWritesWhatGivesEveryStoredValueBack) {
  for (const Kept& k : KeptFiles()) {
    SCOPED_TRACE(k.Name);
    const std::string file = CopyOf(k.File, dir.File(k.Name + ".orv"));
    const ToolResult exported = OrvTool({"exportsql", file, k.Table, "--structure", "--data"});
    EXPECT_EQ(exported.code, 0) << exported.err;
    SaveText(k.Name + "-export.sql", exported.out);
    const std::string mode = k.Name == "before" ? "" : k.Name.substr(std::string("ways-in").size());
    const std::string older = FileText(kData + "/export-" + k.Table + mode + ".sql");

    const std::string ours = LoadedInto(exported.out, dir.File(k.Name + "-ours.orv"));
    const std::string theirs = LoadedInto(older, dir.File(k.Name + "-older.orv"));
    EXPECT_EQ(Joined(StoredLines(ours, k.Table)), Joined(StoredLines(k.File, k.Table)));
    EXPECT_EQ(Joined(StoredDefaults(ours, k.Table)), Joined(StoredDefaults(k.File, k.Table)));

    // The structure as the older build wrote it, the rows value by value.
    const auto not_insert = [](const std::string& Script) {
      std::vector<std::string> lines;
      for (const std::string& line : LinesOf(Script))
        if (line.rfind("INSERT INTO ", 0) != 0) lines.push_back(line);
      return lines;
    };
    EXPECT_EQ(Joined(not_insert(exported.out)), Joined(not_insert(older)));
    const auto stored = StoredValues(k.File, k.Table), older_back = StoredValues(theirs, k.Table);
    const auto written = InsertedValues(exported.out), older_written = InsertedValues(older);
    ASSERT_EQ(written.size(), stored.size());
    ASSERT_EQ(older_written.size(), stored.size());
    std::string mended;
    for (const auto& [id, values] : stored) {
      for (size_t i = 0; i < values.size(); ++i) {
        const std::string& ours_text = written.at(id).at(i);
        const std::string& older_text = older_written.at(id).at(i);
        if (older_back.at(id).at(i) == values[i]) {
          EXPECT_EQ(ours_text, older_text) << "row " << id << ", value " << i;
        } else {
          EXPECT_NE(ours_text, older_text) << "row " << id << ", value " << i;
          mended += id + ": " + older_text + " -> " + ours_text + " (" + values[i] + ")\n";
        }
      }
    }
    SaveText(k.Name + "-export-mended.txt", mended);
    EXPECT_NE(mended, "");
  }
}

// ALTER TABLE (a column added, then dropped), an UPDATE of another column of every row and the
// table component's Post of every row (its text set again), on the file opened single-user and
// multi-user: each carries the times without a date byte for byte, the check passes the file,
// and after them the queries answer as the older build answered over the kept file.
TEST_F(TimeInTimestampChanges, ChangesOfTheirRowsCarryTimesWithoutADateAsStored) {
  for (const Kept& k : KeptFiles()) {
    for (const bool multi_user : {false, true}) {
      const std::string mode = multi_user ? "multi" : "single";
      SCOPED_TRACE(k.Name + " " + mode);
      const std::vector<std::string> stored = StoredLines(k.File, k.Table);
      const std::string file = CopyOf(k.File, dir.File(k.Name + "-changed-" + mode + ".orv"));
      const auto run = [&](const std::function<void()>& Change) {
        InProcess([&] {
          auto database = OpenDatabaseFile("K", file, multi_user);
          Change();
          database->Close();
        });
      };
      run([&] {
        Exec("K", "ALTER TABLE " + k.Table + " ADD (XA INTEGER)");
        Exec("K", "UPDATE " + k.Table + " SET XA = ID * 2");
      });
      EXPECT_EQ(Joined(StoredLines(file, k.Table, {"XA"})), Joined(stored)) << "ALTER TABLE ADD, UPDATE";
      const std::string time_of_row_1 = k.Table == "TT" ? "10:00:00" : "06:30:00";
      run([&] {
        Exec("K", "ALTER TABLE " + k.Table + " DROP (XA)");
        Exec("K", "UPDATE " + k.Table + " SET TM = TIME '09:00:00' WHERE ID = 1");
        Exec("K", "UPDATE " + k.Table + " SET TM = TIME '" + time_of_row_1 + "' WHERE ID = 1");
      });
      EXPECT_EQ(Joined(StoredLines(file, k.Table)), Joined(stored)) << "ALTER TABLE DROP, UPDATE SET TM";
      EXPECT_EQ(Joined(StoredDefaults(file, k.Table)), Joined(StoredDefaults(k.File, k.Table))) << "ALTER TABLE";
      run([&] {
        TORVTable table;
        table.SetDatabaseName("K");
        table.SetTableName(k.Table);
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
          table.Edit();
          platform::data::TField& n = *table.FieldByName("N");
          n.SetAsString(n.AsString());
          table.Post();
        }
        table.Close();
      });
      EXPECT_EQ(Joined(StoredLines(file, k.Table)), Joined(stored)) << "the table component's Post";
      const ToolResult check = OrvTool({"check", file});
      EXPECT_EQ(check.code, 0) << check.out << check.err;
      ExpectAnswersOf(k, file, multi_user, "changed");
    }
  }
}

// Each way a time goes in run again by this build (make.sql of the shared file, make-TW.txt of the
// kept fixtures), on MEMORY, a single-user and a multi-user file: the stored values are the older
// build's, byte for byte, and every query answers as it answered (WHERE TS = TM, a join ON a.TS =
// b.TM, a kept WHERE TS = :t bound AsTime, a UNION of TS and CAST(TM AS TIMESTAMP), ...).
TEST_F(TimeInTimestampWaysIn, EachWayInStoresWhatTheOlderBuildStored) {
  const std::vector<Kept> kept = KeptFiles();
  const struct {
    std::string Script;
    const Kept& Like;
    std::string MemoryAnswers;
  } ways[] = {
      {ScriptOfSql(FileText(kShared + "/make.sql")), kept[0], kept[0].Answers.at(false)},
      {FileText(kData + "/make-TW.txt"), kept[1], Mended(FileText(kData + "/answers-TW-memory.txt"))},
  };
  for (const auto& way : ways) {
    for (const std::string store : {"memory", "single", "multi"}) {
      SCOPED_TRACE(way.Like.Table + " " + store);
      const bool multi_user = store == "multi";
      const std::string file = dir.File(way.Like.Table + "-new-" + store + ".orv");
      if (store != "memory") ASSERT_EQ(OrvTool({"create", file}).code, 0);
      InProcess([&] {
        std::unique_ptr<TORVDatabase> database;
        if (store != "memory") database = OpenDatabaseFile("K", file, multi_user);
        const std::string name = database ? "K" : "MEMORY";
        script::Runner runner(name);
        for (const script::Line& l : script::ParseScript(way.Script)) runner.Step(l);
        const std::string answers = AnswersOf(name, way.Like.Queries);
        SaveText(way.Like.Table + "-new-" + store + ".txt", answers);
        EXPECT_EQ(answers, store == "memory" ? way.MemoryAnswers : way.Like.Answers.at(multi_user));
        if (way.Like.Table == "TT") {
          const std::string shared = FileText(kShared + "/answers.txt");
          EXPECT_EQ(AnswersOf(name, QueriesOf(shared)), shared);
        }
        if (database) database->Close();
      });
      if (store == "memory") continue;
      EXPECT_EQ(Joined(StoredLines(file, way.Like.Table)), Joined(StoredLines(way.Like.File, way.Like.Table)));
      EXPECT_EQ(OrvTool({"check", file}).code, 0);
      EXPECT_EQ(OrvTool({"dump", file, way.Like.Table}).out, way.Like.Dump);
    }
  }
}

}  // namespace time_in_timestamp_before_test
}  // namespace orv::testing
