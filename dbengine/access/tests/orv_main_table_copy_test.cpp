// The record copier, CopyTable, RestructureTable, ImportTable and ExportTable: what reaches the
// destination, what the log says, progress and cancellation, refusals, and the rollback of a
// failed restructure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/access/tests/table_test_support.h"
#include "platform/data/data_source.h"
#include "platform/data/tests/vector_dataset.h"
#include "platform/files/file.h"

namespace orv::testing {
namespace {

using namespace platform::data;

// Leaves a file under test-output/access for an outsider to check.
void KeepOutput(const std::string& File, const std::string& Name) {
  const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/access";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(File, folder + "/" + Name, std::filesystem::copy_options::overwrite_existing);
}

class TableCopyTest : public EngineTest {
 protected:
  // ID (primary key), NAME, N with Count rows: i, "name<i>", i * 10.
  std::unique_ptr<TORVTable> Numbers(const std::string& Database, const std::string& Name, int Count) {
    auto t = MakeTable(Database, Name, {{"ID", ftInteger}, {"NAME", ftString, 20}, {"N", ftInteger}},
                       {{"PK", "ID", {ixPrimary, ixUnique}}});
    t->Open();
    for (int i = 1; i <= Count; ++i) t->AppendRecord({i, "name" + std::to_string(i), i * 10});
    t->Close();
    return t;
  }
  // A new database file of the scratch folder, open under Name.
  std::unique_ptr<TORVDatabase> FileDatabase(const std::string& Name, const std::string& File) {
    CreateFile(File);
    auto db = NewDatabase(Name, File);
    db->Open();
    return db;
  }
  static std::vector<std::string> Rows(TDataSet& t) {
    std::vector<std::string> rows;
    const bool was = t.Active();
    if (!was) t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int i = 0; i < t.FieldCount(); ++i)
        row += (i ? "|" : "") + (t.Fields()[i]->IsNull() ? std::string("NULL") : t.Fields()[i]->AsString());
      rows.push_back(row);
    }
    if (!was) t.Close();
    return rows;
  }

  // The whole-table copies of a component's rows into a new table: CopyTable (its handler gets
  // the component, the copy reads through a cursor of its own), ExportTable of the component and
  // ImportTable from it (their handlers get the component, which is the source the copy reads).
  enum class Copier { CopyTable, ExportTable, ImportTable };
  // Each copier once; CopyTable with IgnoreErrors both ways (import and export always copy with
  // it and raise nothing for a record).
  struct CopierRun {
    Copier how;
    bool ignore;
  };
  static std::vector<CopierRun> CopierRuns() {
    return {{Copier::CopyTable, true}, {Copier::CopyTable, false}, {Copier::ExportTable, true},
            {Copier::ImportTable, true}};
  }
  static std::string NameOf(const CopierRun& Run) {
    switch (Run.how) {
      case Copier::CopyTable:
        return Run.ignore ? "CopyTable, IgnoreErrors" : "CopyTable";
      case Copier::ExportTable:
        return "ExportTable";
      case Copier::ImportTable:
        return "ImportTable";
    }
    return {};
  }

  // A copy of A (a component on Database.Name) into "B" + Name whose progress handler calls Move
  // through the component once, at half of the copy: what it answered and what both tables hold.
  struct MovedCopy {
    CopierRun run;
    bool answer = false;
    int32_t code = 0;  // the engine error the copy raised, -1 another exception, 0 none
    std::string log;
    std::vector<std::string> held, copied;  // A's rows and B's after the copy, sorted
    std::string Outcome() const {
      return NameOf(run) + " answered " + (answer ? "true" : "false") + ", raised " + std::to_string(code) +
             ", log: \"" + log + "\", A " + std::to_string(held.size()) + " rows, B " + std::to_string(copied.size());
    }
    // One line of the cases' table (kCopyCasesHeader) an outsider reads under test-output/access.
    std::string Line(const std::string& Store, const std::string& Handler) const {
      std::string flat = log;
      for (char& c : flat)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      return NameOf(run) + "\t" + Store + "\t" + Handler + "\t" + (answer ? "true" : "false") + "\t" +
             std::to_string(code) + "\t" + flat + "\t" + std::to_string(held.size()) + "\t" +
             std::to_string(copied.size()) + "\t" + (copied == held ? "yes" : "no") + "\n";
    }
    // The answer by the copier's rules, judged against both tables as they are at the end: without
    // an exception and with an empty log exactly when the copy holds the table's rows, each once;
    // an exception only from CopyTable without IgnoreErrors, 10499 with its line already written.
    // CopyTable answers true once it copied; import and export true exactly when they logged
    // nothing.
    void ExpectAnsweredByTheRules() const {
      if (run.how != Copier::CopyTable || run.ignore) EXPECT_EQ(code, 0) << Outcome();
      if (code != 0) {
        EXPECT_EQ(code, 10499) << Outcome();
        EXPECT_NE(log, "") << Outcome();
      }
      if (code == 0) EXPECT_EQ(answer, run.how == Copier::CopyTable || log.empty()) << Outcome();
      EXPECT_EQ(code == 0 && log.empty(), copied == held) << Outcome();
    }
  };
  static constexpr const char* kCopyCasesHeader =
      "copier\tstore\thandler\tanswer\texception\tlog\tA rows\tB rows\tB holds A's rows\n";
  static MovedCopy CopyMovingAtHalf(TORVTable& A, const std::string& Database, const std::string& Name,
                                    const std::function<void(TDataSet&)>& Move, const CopierRun& Run) {
    bool moved = false;
    const TORVDataSetProgressEvent handler = [&](TDataSet& sender, int percent, bool&) {
      EXPECT_EQ(&sender, &A);
      if (moved || percent < 50) return;
      moved = true;
      if (Move) Move(sender);
    };
    MovedCopy r;
    r.run = Run;
    TORVTable copy;  // the table export and import make
    copy.SetDatabaseName(Database);
    copy.SetTableName("B" + Name);
    try {
      switch (Run.how) {
        case Copier::CopyTable: {
          A.OnCopyProgress = handler;
          bool cont = true;
          r.answer = A.CopyTable("B" + Name, r.log, cont, "", "", Run.ignore, false, true, 0, 100);
          break;
        }
        case Copier::ExportTable:
          A.OnExportProgress = handler;
          r.answer = A.ExportTable(copy, [&] { copy.CreateTable(); }, r.log);
          break;
        case Copier::ImportTable:
          copy.OnImportProgress = handler;
          A.Open();
          r.answer = copy.ImportTable(A, r.log, nullptr);
          break;
      }
    } catch (const EORVException& e) {
      r.code = e.NativeError();
    } catch (const std::exception&) {
      r.code = -1;
    }
    EXPECT_TRUE(moved);
    A.OnCopyProgress = nullptr;
    A.OnExportProgress = nullptr;
    copy.Close();
    auto sorted = [](std::vector<std::string> rows) {
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    r.held = sorted(Rows(*OpenTable(Database, Name)));
    r.copied = sorted(Rows(*OpenTable(Database, "B" + Name)));
    return r;
  }
};

TEST_F(TableCopyTest, ProgressIsReportedOverItsRangeAndAfterEveryRecordWhenTheRangeIsEmpty) {
  auto src = Numbers("MEMORY", "SRC", 95);
  struct Case {
    int min, max;
    std::vector<int> expected;
  };
  std::vector<int> all100;
  // 95 records over 0..100: step 95 div 100 + 1 = 1, a report after every record.
  for (int r = 1; r <= 95; ++r) all100.push_back(static_cast<int>(std::nearbyint(100.0 * r / 95)));
  const std::vector<Case> cases = {{0, 100, all100}, {40, 40, std::vector<int>(95, 40)}};
  for (const Case& c : cases) {
    auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}, {"NAME", ftString, 20}, {"N", ftInteger}});
    dst->Open();
    src->Open();
    std::vector<int> seen;
    std::string log;
    bool cont = true;
    EXPECT_TRUE(src->InternalCopyRecords(
        *src, *dst, log, cont, false, false, [&](TDataSet& s, int p, bool&) { EXPECT_EQ(&s, src.get()); seen.push_back(p); },
        c.min, c.max));
    EXPECT_EQ(seen, c.expected) << c.min << ".." << c.max;
    EXPECT_EQ(dst->RecordCount(), 95);
    EXPECT_EQ(log, "");
    src->Close();
    dst->Close();
  }
}

TEST_F(TableCopyTest, ContinueFalseAtTheFirstReportStopsAfterOneRecord) {
  auto src = Numbers("MEMORY", "SRC", 10);
  auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}, {"NAME", ftString, 20}, {"N", ftInteger}});
  src->Open();
  dst->Open();
  src->Last();
  std::string log;
  bool cont = true;
  EXPECT_FALSE(src->InternalCopyRecords(*src, *dst, log, cont, false, false,
                                        [](TDataSet&, int, bool& c) { c = false; }, 0, 100));
  EXPECT_EQ(dst->RecordCount(), 1);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(src->FieldByName("ID")->AsInteger(), 10);  // back where it stood
}

TEST_F(TableCopyTest, AnUnconvertibleValueBecomesNullWithItsLineUnderIgnoreErrors) {
  auto src = MakeTable("MEMORY", "SRC", {{"ID", ftInteger}, {"N", ftString, 10}});
  src->Open();
  src->AppendRecord({1, "12"});
  src->AppendRecord({2, "twelve"});
  auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}, {"N", ftInteger}});
  dst->Open();
  std::string log;
  bool cont = true;
  EXPECT_FALSE(src->InternalCopyRecords(*src, *dst, log, cont, true, false, nullptr, 0, 100));
  EXPECT_EQ(Rows(*dst), (std::vector<std::string>{"1|12", "2|NULL"}));
  EXPECT_EQ(log.rfind("Error copying table \"SRC\". Record #2, field 'N' was copied with Null value due to error: ", 0),
            0u)
      << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

  // Without IgnoreErrors the error ends the copy; what was posted before stays.
  dst->Close();
  dst->EmptyTable();
  dst->Open();
  log.clear();
  EXPECT_THROW(src->InternalCopyRecords(*src, *dst, log, cont, false, false, nullptr, 0, 100), std::exception);
  EXPECT_EQ(Rows(*dst), (std::vector<std::string>{"1|12"}));
}

// A source whose records with the given ids cannot be read: moving onto them and positioning
// on them by number fail.
class DamagedDataSet : public platform::data::testing::VectorDataSet {
 public:
  using platform::data::testing::VectorDataSet::VectorDataSet;
  int32_t bad_id = -1;
  int bad_recno = -1;
  void SetRecNo(int value) override {
    if (value == bad_recno) throw std::runtime_error("damaged record");
    platform::data::testing::VectorDataSet::SetRecNo(value);
  }
  int32_t IdOfCurrent() {
    TBookmark b = GetBookmark();
    int32_t id;
    std::memcpy(&id, b.data(), 4);
    return id;
  }

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    const TGetResult r = platform::data::testing::VectorDataSet::GetRecord(buffer, mode, do_check);
    if (r == grOK && mode == gmNext) {
      int32_t id;
      GetBookmarkData(buffer, reinterpret_cast<uint8_t*>(&id));
      if (id == bad_id) throw std::runtime_error("damaged record");
    }
    return r;
  }
};

TEST_F(TableCopyTest, AnUnreadableLastRecordEndsTheCopyWithItsLineAndNoDuplicate) {
  DamagedDataSet src({{"ID", ftInteger}, {"NAME", ftString, 20}});
  src.Open();
  for (int i = 1; i <= 4; ++i) src.AppendRecord({i, "r" + std::to_string(i)});
  src.Last();
  src.bad_id = src.IdOfCurrent();
  src.bad_recno = 4;
  src.First();
  auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}, {"NAME", ftString, 20}});
  dst->Open();
  std::string log;
  bool cont = true;
  dst->InternalCopyRecords(src, *dst, log, cont, true, false, nullptr, 0, 100);
  EXPECT_EQ(Rows(*dst), (std::vector<std::string>{"1|r1", "2|r2", "3|r3"}));
  EXPECT_EQ(log, "Record #4 corrupted and skipped.\r\n");
}

TEST_F(TableCopyTest, CopyOntoAnExistingNameOrOntoItselfIsRefused) {
  const std::string file = dir.File("copy.orv");
  auto db = FileDatabase("CopyDb", file);
  auto src = Numbers("CopyDb", "PLATE", 3);
  auto other = Numbers("CopyDb", "FILM", 1);

  std::string log;
  bool cont = true;
  EXPECT_EQ(CodeOf([&] { src->CopyTable("FILM", log, cont, "", "", false, false, true, 0, 100); }), 30448);
  EXPECT_FALSE(src->CopyTable("FILM", log, cont, "", "", true, false, true, 0, 100));
  EXPECT_EQ(log, "Table '" + file + ".FILM' already exists");
  EXPECT_EQ(Rows(*other).size(), 1u);

  // Onto itself: in its own database, through the file's name and through another path of it,
  // also when overwriting is allowed.
  const std::string alias = dir.File("sub/../copy.orv");
  for (const std::string& dest : {std::string(), file}) {
    EXPECT_EQ(CodeOf([&] { src->CopyTable("plate", log, cont, dest, "", true, true, true, 0, 100); }), 30447);
  }
  std::filesystem::create_directories(dir.File("sub"));
  EXPECT_EQ(CodeOf([&] { src->CopyTable("PLATE", log, cont, alias, "", true, true, true, 0, 100); }), 30447);
  EXPECT_EQ(Rows(*src).size(), 3u);

  // A destination that cannot be opened, with IgnoreErrors: logged, False.
  log.clear();
  EXPECT_FALSE(src->CopyTable("X", log, cont, dir.File("missing.orv"), "", true, false, true, 0, 100));
  EXPECT_NE(log.find("missing.orv"), std::string::npos);
  EXPECT_FALSE(src->Active());
}

TEST_F(TableCopyTest, CopiesIntoMemoryAndAnotherEncryptedFileWithoutTemporaryIndexes) {
  const std::string file = dir.File("src.orv");
  auto db = FileDatabase("SrcDb", file);
  auto src = Numbers("SrcDb", "PLATE", 5);
  src->AddIndex("BYNAME", "NAME", {});
  src->AddIndex("TEMPORARY_N", "N", {});
  const std::string enc = dir.File("enc.orv");
  CreateFile(enc, "secret");

  src->SetIndexName("PK");
  src->Open();
  src->FindKey({3});
  src->CopyTable("FILM", "MEMORY");
  EXPECT_TRUE(src->Active());
  EXPECT_EQ(src->FieldByName("ID")->AsInteger(), 3);  // open at the same record
  src->Close();
  src->CopyTable("FILM", enc, "secret");
  EXPECT_FALSE(src->Active());

  auto encDb = NewDatabase("EncDb", enc);
  encDb->SetPassword("secret");
  encDb->Open();
  for (const std::string& database : {std::string("MEMORY"), std::string("EncDb")}) {
    auto copy = OpenTable(database, "FILM");
    EXPECT_EQ(Rows(*copy), Rows(*src)) << database;
    copy->IndexDefs().Update();
    std::vector<std::string> indexes;
    for (int i = 0; i < copy->IndexDefs().Count(); ++i) indexes.push_back(copy->IndexDefs()[i]->Name());
    EXPECT_EQ(indexes, (std::vector<std::string>{"PK", "BYNAME"})) << database;
  }
  encDb->Close();
  KeepOutput(enc, "copy_into_encrypted.orv");
}

TEST_F(TableCopyTest, TheDefaultProgressFormUnlessSilentOrTemporary) {
  const std::string file = dir.File("form.orv");
  auto db = FileDatabase("FormDb", file);
  auto src = Numbers("FormDb", "PLATE", 50);
  src->CopyTable("FILM");
  ASSERT_EQ(ui.Progress().size(), 1u);
  EXPECT_EQ(ui.Progress()[0].texts, (std::vector<std::string>{"Copy Table..."}));
  EXPECT_EQ(ui.Progress()[0].positions.front(), 0);
  EXPECT_EQ(ui.Progress()[0].positions.back(), 100);
  EXPECT_TRUE(ui.Progress()[0].closed);

  // Abort pressed: the copy stops with the copier's line.
  ui.AbortProgressAt(0);
  std::string log;
  bool cont = true;
  EXPECT_TRUE(src->CopyTable("FILM2", log, cont, "", "", false, false, true, 0, 100));
  EXPECT_FALSE(cont);
  EXPECT_EQ(log, "Terminated by User.\r\n");
  ui.AbortProgressAt(std::nullopt);

  db->SetSilentMode(true);
  src->CopyTable("FILM3");
  EXPECT_EQ(ui.Progress().size(), 2u);
  EXPECT_EQ(CodeOf([&] { src->CopyTable("FILM3"); }), 30448);
  auto memory = Numbers("MEMORY", "M", 2);
  EXPECT_EQ(CodeOf([&] { memory->CopyTable("M"); }), 30447);
  memory->CopyTable("M2");
  EXPECT_EQ(CodeOf([&] { memory->CopyTable("M2"); }), 10515);
}

TEST_F(TableCopyTest, RestructureCarriesDataByObjectIdAndRollsBackOnFailure) {
  const std::string file = dir.File("re.orv");
  auto db = FileDatabase("ReDb", file);
  auto t = Numbers("ReDb", "T", 40);

  // N renamed to AMOUNT, NAME dropped, NOTE added.
  auto plan = [&] {
    t->Open();
    t->Close();
    TORVAdvFieldDefs& r = t->RestructureFieldDefs();
    r.Find("N")->Name = "AMOUNT";
    r.DeleteFieldDef("NAME");
    r.Add("NOTE", aftString, 10, false);
  };

  // A failure during the copy: the old table with its name and data.
  plan();
  t->OnRestructureProgress = [](TDataSet&, int, bool&) { throw std::runtime_error("injected"); };
  EXPECT_THROW(t->RestructureTable(), std::runtime_error);
  EXPECT_EQ(t->TableName(), "T");
  std::vector<std::string> tables;
  db->GetTablesList(tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"T"}));
  auto before = OpenTable("ReDb", "T");
  EXPECT_EQ(Rows(*before).size(), 40u);
  EXPECT_EQ(Rows(*before)[6], "7|name7|70");
  before->Close();

  // Inside a transaction: 20180 before anything is made, nothing changed.
  db->StartTransaction();
  plan();
  EXPECT_EQ(CodeOf([&] { t->RestructureTable(); }), 20180);
  db->Rollback();
  EXPECT_EQ(Rows(*before)[6], "7|name7|70");

  plan();
  t->OnRestructureProgress = nullptr;
  std::string log;
  EXPECT_TRUE(t->RestructureTable(log)) << log;
  tables.clear();
  db->GetTablesList(tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"T"}));
  auto after = OpenTable("ReDb", "T");
  std::vector<std::string> names;
  for (int i = 0; i < after->FieldCount(); ++i) names.push_back(after->Fields()[i]->FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "AMOUNT", "NOTE"}));
  EXPECT_EQ(Rows(*after).size(), 40u);
  EXPECT_EQ(Rows(*after)[6], "7|70|NULL");
}

// A table component's copy handler gets the component: whatever the handler moves it to (at half
// of the copy, or at its last report, when the copy has read every record), the copy goes on from
// where it stood and takes each record once.
TEST_F(TableCopyTest, AProgressHandlerThatMovesTheTableLeavesEachRecordCopiedOnce) {
  auto src = Numbers("MEMORY", "SRC", 40);
  const std::vector<std::string> rows = Rows(*src);
  struct Move {
    const char* name;
    int at;  // the percentage from which the move is made, once
    std::function<void(TDataSet&)> move;
  };
  const std::vector<Move> moves = {
      {"First", 50, [](TDataSet& t) { t.First(); }},
      {"Prior", 50, [](TDataSet& t) { t.Prior(); }},
      {"Next", 50, [](TDataSet& t) { t.Next(); }},
      {"Last", 50, [](TDataSet& t) { t.Last(); }},
      {"First at the end", 100, [](TDataSet& t) { t.First(); }},
  };
  int n = 0;
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    bool moved = false;
    src->OnCopyProgress = [&](TDataSet& sender, int percent, bool&) {
      EXPECT_EQ(&sender, src.get());
      if (moved || percent < m.at) return;
      moved = true;
      m.move(sender);
    };
    const std::string copy = "COPY" + std::to_string(++n);
    std::string log;
    bool cont = true;
    EXPECT_TRUE(src->CopyTable(copy, log, cont, "", "", false, false, true, 0, 100)) << log;
    EXPECT_EQ(log, "");
    EXPECT_TRUE(moved);
    auto copied = OpenTable("MEMORY", copy);
    EXPECT_EQ(Rows(*copied), rows);
  }
}

// A filtered component copies the records it shows (here by its filter handler: the filter texts
// need the SQL layer), also when its progress handler moves it.
TEST_F(TableCopyTest, AFilteredComponentCopiesTheRecordsItShows) {
  auto src = Numbers("MEMORY", "SRC", 40);
  src->Open();
  src->SetOnFilterRecord([](TDataSet& t, bool& accept) { accept = t.FieldByName("ID")->AsInteger() % 4 == 0; });
  src->SetFiltered(true);
  const std::vector<std::string> shown = Rows(*src);
  ASSERT_EQ(shown.size(), 10u);
  src->OnCopyProgress = [](TDataSet& sender, int, bool&) { sender.First(); };
  std::string log;
  bool cont = true;
  EXPECT_TRUE(src->CopyTable("SHOWN", log, cont, "", "", false, false, true, 0, 100)) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(Rows(*OpenTable("MEMORY", "SHOWN")), shown);
  EXPECT_TRUE(src->Active());
}

// A file that leaves out the syncs: the engine reads and writes the file as ever, without the
// wait for the disk that each of the many commits of the table below would take.
class UnsyncedFile : public platform::File {
 public:
  int Sync() override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

// What a copy handler does to the component it gets (once, at half of the copy of 40 rows), on
// MEMORY and on a database file, for CopyTable with IgnoreErrors both ways, ExportTable and
// ImportTable. The answer is judged against the two tables as they are at the end, read again, by
// the copier's rules (MovedCopy::ExpectAnsweredByTheRules). The handler gets the component on the
// record the copy takes next: deleting it leaves it out (it is gone, the copy goes on from the
// next one), changing it copies the change, a row appended meanwhile is copied, and moving the
// component changes nothing of what the copy reads. Closing it changes nothing for CopyTable,
// which reads through a cursor of its own, and ends the copy of export and import, which read the
// component itself (a line, the answer false); so does deleting the record copied last and the
// one after it, where the copy cannot tell where it was.
TEST_F(TableCopyTest, WhatAProgressHandlerDoesToTheComponentIsReportedByTheCopysRules) {
  struct Move {
    std::string name;
    std::function<void(TDataSet&)> move;
    size_t rows;              // the rows the table holds at the end
    bool wholeByCopyTable;    // whether the copy holds them, by CopyTable
    bool wholeBySource;       // by export and import, whose copy reads the component
  };
  const std::vector<Move> moves = {
      {"Delete", [](TDataSet& t) { t.Delete(); }, 39, true, true},
      {"Close", [](TDataSet& t) { t.Close(); }, 40, true, false},
      {"Append", [](TDataSet& t) { t.AppendRecord({1000, "appended", 10000}); }, 41, true, true},
      {"First", [](TDataSet& t) { t.First(); }, 40, true, true},
      {"Edit",
       [](TDataSet& t) {
         t.Edit();
         t.FieldByName("NAME")->SetAsString("edited");
         t.Post();
       },
       40, true, true},
      {"Prior, Delete, Delete",
       [](TDataSet& t) {
         t.Prior();
         t.Delete();
         t.Delete();
       },
       38, false, false},
      {"none", nullptr, 40, true, true},
  };
  CreateFile(dir.File("handler.orv"));
  auto db = NewDatabase("HandlerDb", dir.File("handler.orv"));
  db->FileFactory = [](const std::string&) { return std::make_unique<UnsyncedFile>(); };
  db->Open();
  // The outcomes, one line a case, under test-output/access for an outsider to read.
  std::string table = kCopyCasesHeader;
  int n = 0;
  for (const std::string database : {"MEMORY", "HandlerDb"}) {
    for (const Move& m : moves) {
      for (const CopierRun& run : CopierRuns()) {
        SCOPED_TRACE(database + " " + m.name + ", " + NameOf(run));
        const std::string name = "A" + std::to_string(++n);
        auto a = Numbers(database, name, 40);
        const MovedCopy r = CopyMovingAtHalf(*a, database, name, m.move, run);
        r.ExpectAnsweredByTheRules();
        EXPECT_EQ(r.copied == r.held, run.how == Copier::CopyTable ? m.wholeByCopyTable : m.wholeBySource)
            << r.Outcome();
        EXPECT_EQ(r.held.size(), m.rows);
        table += r.Line(database, m.name);
      }
    }
  }
  const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/access";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/copy_progress_handler_cases.tsv", std::ios::binary) << table;
}

// The record copier whose handler gets the source itself (as import and export give theirs) and
// acts on it at half of the copy: the same rules. A record deleted meanwhile is left out also
// when the deletion moved the source; a closed source ends the copy with its line (without an
// exception under IgnoreErrors); and when the record the copy was to take next and the one before
// it are both gone, the copy cannot tell where it was and says so.
TEST_F(TableCopyTest, TheCopierWhoseHandlerActsOnTheSourceReportsByTheSameRules) {
  struct Move {
    std::string name;
    std::function<void(TDataSet&)> move;
    size_t rows;  // the rows the table holds at the end
    bool whole;   // whether the copy can hold them
  };
  const std::vector<Move> moves = {
      {"Delete", [](TDataSet& t) { t.Delete(); }, 39, true},
      {"Close", [](TDataSet& t) { t.Close(); }, 40, false},
      {"Append", [](TDataSet& t) { t.AppendRecord({1000, "appended", 10000}); }, 41, true},
      {"First", [](TDataSet& t) { t.First(); }, 40, true},
      {"Edit",
       [](TDataSet& t) {
         t.Edit();
         t.FieldByName("NAME")->SetAsString("edited");
         t.Post();
       },
       40, true},
      {"Prior, Delete, Delete",
       [](TDataSet& t) {
         t.Prior();
         t.Delete();
         t.Delete();
       },
       38, false},
      {"none", nullptr, 40, true},
  };
  auto sorted = [](std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const Move& m : moves) {
    for (const bool ignore : {true, false}) {
      SCOPED_TRACE(m.name + (ignore ? " IgnoreErrors" : ""));
      auto src = Numbers("MEMORY", "SRC", 40);
      auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}, {"NAME", ftString, 20}, {"N", ftInteger}});
      src->Open();
      dst->Open();
      bool moved = false;
      std::string log;
      bool cont = true;
      bool result = false;
      int32_t code = 0;
      try {
        result = src->InternalCopyRecords(
            *src, *dst, log, cont, ignore, false,
            [&](TDataSet& sender, int percent, bool&) {
              if (moved || percent < 50) return;
              moved = true;
              if (m.move) m.move(sender);
            },
            0, 100);
      } catch (const EORVException& e) {
        code = e.NativeError();
      } catch (const std::exception&) {
        code = -1;
      }
      EXPECT_TRUE(moved);
      src->Close();
      dst->Close();
      const std::vector<std::string> held = sorted(Rows(*src));
      const std::vector<std::string> copied = sorted(Rows(*dst));
      const std::string outcome = "raised " + std::to_string(code) + ", result " + std::to_string(result) +
                                  ", log: \"" + log + "\", A " + std::to_string(held.size()) + " rows, B " +
                                  std::to_string(copied.size());
      if (ignore) EXPECT_EQ(code, 0) << outcome;
      if (code != 0) EXPECT_NE(log, "") << outcome;
      if (code == 0) EXPECT_EQ(result, log.empty()) << outcome;
      EXPECT_EQ(code == 0 && log.empty(), copied == held) << outcome;
      EXPECT_EQ(copied == held, m.whole) << outcome;
      EXPECT_EQ(held.size(), m.rows);
    }
  }
}

// What the restructured component shows of the table (the records of its master's row) is not
// what the copy reads: the restructure keeps every record of the table.
TEST_F(TableCopyTest, ARestructureOfADetailKeepsEveryRecordOfTheTable) {
  auto t = Numbers("MEMORY", "DETAIL", 40);
  auto master = Numbers("MEMORY", "MASTER", 3);
  master->Open();
  master->Last();
  TDataSource source;
  source.SetDataSet(master.get());
  t->SetIndexName("PK");
  t->SetMasterSource(&source);
  t->SetMasterFields("ID");
  t->Open();
  EXPECT_EQ(Rows(*t), (std::vector<std::string>{"3|name3|30"}));
  t->Close();
  t->RestructureFieldDefs().Add("NOTE", aftString, 10, false);
  std::string log;
  EXPECT_TRUE(t->RestructureTable(log)) << log;
  t->SetMasterSource(nullptr);
  source.SetDataSet(nullptr);
  const std::vector<std::string> rows = Rows(*t);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[6], "7|name7|70|NULL");
}

// A source whose count differs from the records that reading it through gives (with no record
// that failed to be read): the copier's 10499 says which of the two it met.
class MiscountedDataSet : public platform::data::testing::VectorDataSet {
 public:
  using platform::data::testing::VectorDataSet::VectorDataSet;
  int count = 0;

 protected:
  int GetRecordCount() override { return count; }
};

TEST_F(TableCopyTest, ACopyThatIsNotTheSourcesNamesWhatHappened) {
  struct Case {
    int count;
    std::string line;
  };
  const std::vector<Case> cases = {
      {5, "Error copying table \"unknown\". 1 of its 5 records could not be read and were not copied.\r\n"},
      {3,
       "Error copying table \"unknown\". Reading it through gave 4 records where it holds 3: the copy is not "
       "whole.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    MiscountedDataSet src({{"ID", ftInteger}});
    src.Open();
    for (int i = 1; i <= 4; ++i) src.AppendRecord({i});
    src.count = c.count;
    for (const bool ignore : {false, true}) {
      auto dst = MakeTable("MEMORY", "DST", {{"ID", ftInteger}});
      dst->Open();
      std::string log;
      bool cont = true;
      try {
        EXPECT_FALSE(dst->InternalCopyRecords(src, *dst, log, cont, ignore, false, nullptr, 0, 100));
        EXPECT_TRUE(ignore) << "no error raised";
      } catch (const EORVException& e) {
        EXPECT_FALSE(ignore);
        EXPECT_EQ(e.NativeError(), 10499);
      }
      EXPECT_EQ(log, c.line);
      dst->Close();
    }
  }
}

// A restructure replaces the table only by a copy that holds each of its records once: a record
// that gets into the new table beside the copy (the handler finds it by its name) ends the
// restructure with 10499, and the table keeps its structure and its records.
TEST_F(TableCopyTest, ARestructureWhoseCopyHoldsARecordTooManyKeepsTheTable) {
  auto db = FileDatabase("ReDb", dir.File("extra.orv"));
  auto t = Numbers("ReDb", "T", 40);
  const std::vector<std::string> rows = Rows(*t);
  t->Open();
  t->Close();
  t->RestructureFieldDefs().Add("NOTE", aftString, 10, false);
  bool added = false;
  t->OnRestructureProgress = [&](TDataSet&, int percent, bool&) {
    if (added || percent < 50) return;
    std::vector<std::string> tables;
    db->GetTablesList(tables);
    for (const std::string& name : tables) {
      if (name.rfind("NEW_", 0) != 0) continue;
      auto copy = OpenTable("ReDb", name);
      copy->AppendRecord({500, "name500", 5000});
      added = true;
    }
  };
  std::string log;
  try {
    t->RestructureTable(log);
    ADD_FAILURE() << "a restructure whose copy holds a record too many went through";
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 10499);
  }
  EXPECT_TRUE(added);
  EXPECT_EQ(log,
            "Error restructuring table \"T\". Its copy holds 41 records where it holds 40: the table keeps its "
            "structure and its records.\r\n");
  std::vector<std::string> tables;
  db->GetTablesList(tables);
  EXPECT_EQ(tables, (std::vector<std::string>{"T"}));
  EXPECT_EQ(Rows(*t), rows);
}

}  // namespace
}  // namespace orv::testing

namespace orv::testing {
namespace {

using namespace platform::data;

class ExchangeTest : public TableCopyTest {};

TEST_F(ExchangeTest, ImportFromAndExportToAnotherKindOfDataset) {
  platform::data::testing::VectorDataSet source({{"ID", ftInteger}, {"NAME", ftString, 20}, {"PRICE", ftFloat}});
  source.Open();
  source.AppendRecord({1, "bolt", 0.25});
  source.AppendRecord({2, "nut's", 0.5});
  source.AppendRecord({3, Variant(), 1.5});
  TIndexDefs indexes(nullptr);
  indexes.Add("", "ID", {ixPrimary, ixUnique});
  indexes.Add("NOFIELDS", "", {});

  TORVTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName("PARTS");
  std::string log;
  EXPECT_FALSE(table.ImportTable(source, log, &indexes));
  EXPECT_EQ(log, "Cannot import index 'NOFIELDS'. Index type is not supported, index skipped");
  table.IndexDefs().SetUpdated(false);
  table.IndexDefs().Update();
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.IndexDefs()[0]->Name(), "idxPrimaryKey");
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"1|bolt|0.25", "2|nut's|0.5", "3|NULL|1.5"}));

  platform::data::testing::VectorDataSet target({{"ID", ftInteger}, {"NAME", ftString, 20}, {"PRICE", ftFloat}});
  int created = 0;
  EXPECT_TRUE(table.ExportTable(target, [&] { ++created; }));
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(target.Active());
  EXPECT_EQ(Rows(target), Rows(table));
  EXPECT_FALSE(table.Active());

  // A creation that fails is logged.
  log.clear();
  EXPECT_FALSE(table.ExportTable(target, [] { throw std::runtime_error("no room"); }, log));
  EXPECT_EQ(log, "Error exporting table. Cannot create table due to error: no room\r\n");
}

// An export into another kind of dataset whose progress handler changes a row through the
// component at half of the copy: a row changed after it was copied leaves the destination with
// its values of before, and the export answers false with the line that says so; a row changed
// before the copy reaches it is exported as it is then (true, no line).
TEST_F(ExchangeTest, AnExportIntoAnotherKindOfDatasetHoldsTheRowsAsTheyAreAtItsEnd) {
  struct Case {
    int id;  // the row whose NAME the handler changes
    bool whole;
  };
  for (const Case& c : {Case{3, false}, Case{39, true}}) {
    SCOPED_TRACE(c.id);
    auto t = Numbers("MEMORY", "PARTS" + std::to_string(c.id), 40);
    t->SetIndexName("PK");
    platform::data::testing::VectorDataSet target({{"ID", ftInteger}, {"NAME", ftString, 20}, {"N", ftInteger}});
    bool changed = false;
    t->OnExportProgress = [&](TDataSet& sender, int percent, bool&) {
      if (changed || percent < 50) return;
      changed = true;
      ASSERT_TRUE(t->FindKey({c.id}));
      sender.Edit();
      sender.FieldByName("NAME")->SetAsString("changed");
      sender.Post();
    };
    std::string log;
    EXPECT_EQ(t->ExportTable(target, nullptr, log), c.whole) << log;
    EXPECT_TRUE(changed);
    std::vector<std::string> held = Rows(*t), exported = Rows(target);
    std::sort(held.begin(), held.end());
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported == held, c.whole);
    EXPECT_EQ(log, c.whole ? ""
                           : "Error exporting table. Cannot copy data due to error: Error copying table \"PARTS3\". Its "
                             "records were changed while they were copied, and the copy does not hold them as they "
                             "are now (of its 40 records, missing from the copy: 1; held by the copy besides them: "
                             "1).\r\n\r\n");
  }
}

TEST_F(ExchangeTest, BatchMoveInItsSixModes) {
  struct Case {
    TORVBatchMoveType type;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {bmtAppend, {"1|src1", "2|old2", "3|old3", "4|old4"}},
      {bmtAppendUpdate, {"1|src1", "2|src2", "3|src3", "4|old4"}},
      {bmtCopy, {"1|src1", "2|src2", "3|src3"}},
      {bmtDelete, {"4|old4"}},
      {bmtUpdate, {"2|src2", "3|src3", "4|old4"}},
      {bmtSynchronize, {"1|src1", "2|src2", "3|src3"}},
  };
  for (const Case& c : cases) {
    auto src = MakeTable("MEMORY", "BSRC", {{"ID", ftInteger}, {"V", ftString, 10}}, {{"PK", "ID", {ixPrimary}}});
    src->Open();
    for (int i = 1; i <= 3; ++i) src->AppendRecord({i, "src" + std::to_string(i)});
    auto dst = MakeTable("MEMORY", "BDST", {{"ID", ftInteger}, {"V", ftString, 10}}, {{"PK", "ID", {ixPrimary}}});
    dst->Open();
    for (int i = 2; i <= 4; ++i) dst->AppendRecord({i, "old" + std::to_string(i)});
    dst->BatchMove(*src, c.type);
    dst->SetIndexName("PK");
    EXPECT_EQ(Rows(*dst), c.expected) << static_cast<int>(c.type);
    src->Close();
    dst->Close();
  }
}

}  // namespace
}  // namespace orv::testing

// ---- what a copy reads, and whether it holds the table's rows at its end ----

namespace orv::testing {
namespace {

using namespace platform::data;

std::vector<std::string> Sorted(std::vector<std::string> Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// The picture of row K: long (past what a comparison keeps of a BLOB whole) for an even K.
std::vector<uint8_t> PictureOf(int K, char Mark = 'p') {
  return std::vector<uint8_t>(K % 2 == 0 ? 100 : 10, static_cast<uint8_t>(Mark + K % 7));
}

// Table Name (K, W, G, S) on Database with K = W = 1 .. 200, G a picture and S "s<K>", index IK
// on K, put in by one transaction on a file; its component, closed, in the order of IK.
std::unique_ptr<TORVTable> MakeKeyedRows(const std::string& Database, const std::string& Name,
                                         TORVDatabase* File) {
  auto t = MakeTable(Database, Name, {{"K", ftInteger}, {"W", ftInteger}, {"G", ftBlob}, {"S", ftString, 20}},
                     {{"IK", "K", {}}});
  t->Open();
  if (File) File->StartTransaction();
  for (int k = 1; k <= 200; ++k) {
    t->Append();
    t->FieldByName("K")->SetAsInteger(k);
    t->FieldByName("W")->SetAsInteger(k);
    t->FieldByName("G")->SetAsBytes(PictureOf(k));
    t->FieldByName("S")->SetAsString("s" + std::to_string(k));
    t->Post();
  }
  if (File) File->Commit(true);
  t->Close();
  t->SetIndexName("IK");
  return t;
}

// The component (in the order of IK) stands on row K; False when there is none.
bool FindRow(TDataSet& T, int K) { return dynamic_cast<TORVTable&>(T).FindKey({K}); }

// The component stands on row K and its Field gets Value.
void ChangeRow(TDataSet& T, int K, const std::string& Field, const Variant& Value) {
  ASSERT_TRUE(FindRow(T, K)) << K;
  T.Edit();
  T.FieldByName(Field)->SetAsVariant(Value);
  T.Post();
}

// The stores of the tables below: MEMORY, a database file open multi-user and one open
// single-user (files that leave out the syncs, as the many commits need no wait for the disk).
class CopyStoresTest : public TableCopyTest {
 protected:
  void TearDown() override {
    files.clear();
    TableCopyTest::TearDown();
  }
  std::vector<std::string> Stores() {
    if (files.empty()) {
      for (const bool multi : {true, false}) {
        const std::string name = multi ? "MultiUserDb" : "SingleUserDb";
        CreateFile(dir.File(name + ".orv"));
        auto db = NewDatabase(name, dir.File(name + ".orv"));
        db->SetMultiUser(multi);
        db->FileFactory = [](const std::string&) { return std::make_unique<UnsyncedFile>(); };
        db->Open();
        files.push_back(std::move(db));
      }
    }
    return {"MEMORY", "MultiUserDb", "SingleUserDb"};
  }
  TORVDatabase* FileOf(const std::string& Store) {
    for (auto& f : files)
      if (f->DatabaseName() == Store) return f.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<TORVDatabase>> files;
};

// A (ID, N = ID mod 5) of 100 rows with index BYN on N, copied through a component that shows
// part of it: a detail component whose master stands on its row N = 3 copies the 20 records it
// shows, also when its progress handler moves the master or the component meanwhile; a range set
// with SetRange goes with the close and open the copy begins with, and every record is copied.
TEST_F(CopyStoresTest, ADetailComponentCopiesTheRecordsOfItsMastersRow) {
  struct Case {
    std::string name;
    bool detail;  // else a range N = 1 .. 2 set with SetRange
    std::function<void(TORVTable& Master, TDataSet& Component)> move;
    std::function<bool(int)> copied;  // the IDs B is to hold
  };
  const auto ofRow3 = [](int id) { return id % 5 == 3; };
  const std::vector<Case> cases = {
      {"detail", true, nullptr, ofRow3},
      {"detail whose master moves to its row N = 4",
       true,
       [](TORVTable& m, TDataSet&) { ASSERT_TRUE(m.FindKey({4})); },
       ofRow3},
      {"detail moved to its first record", true, [](TORVTable&, TDataSet& a) { a.First(); }, ofRow3},
      {"a range N = 1 .. 2", false, nullptr, [](int) { return true; }},
  };
  int n = 0;
  for (const std::string& store : Stores()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(store + ": " + c.name);
      const std::string name = "D" + std::to_string(++n);
      {
        auto t = MakeTable(store, name, {{"ID", ftInteger}, {"N", ftInteger}}, {{"BYN", "N", {}}});
        t->Open();
        for (int id = 1; id <= 100; ++id) t->AppendRecord({id, id % 5});
      }
      std::vector<std::string> expected;
      for (int id = 1; id <= 100; ++id)
        if (c.copied(id)) expected.push_back(std::to_string(id) + "|" + std::to_string(id % 5));
      auto m = MakeTable("MEMORY", "M" + name, {{"N", ftInteger}}, {{"PK", "N", {ixPrimary}}});
      m->SetIndexName("PK");
      m->Open();
      for (int v = 0; v < 5; ++v) m->AppendRecord({v});
      ASSERT_TRUE(m->FindKey({3}));
      TDataSource source;
      source.SetDataSet(m.get());
      auto a = OpenTable(store, name, "BYN");
      if (c.detail) {
        a->SetMasterSource(&source);
        a->SetMasterFields("N");
        ASSERT_EQ(Rows(*a).size(), 20u);
      } else {
        a->SetRange({1}, {2});
        ASSERT_EQ(Rows(*a).size(), 40u);
      }
      bool moved = false;
      a->OnCopyProgress = [&](TDataSet& sender, int percent, bool&) {
        if (moved || percent < 50) return;
        moved = true;
        if (c.move) c.move(*m, sender);
      };
      std::string log;
      bool cont = true;
      EXPECT_TRUE(a->CopyTable("B" + name, log, cont, "", "", false, false, true, 0, 100)) << log;
      EXPECT_EQ(log, "");
      EXPECT_TRUE(moved);
      EXPECT_EQ(Sorted(Rows(*OpenTable(store, "B" + name))), Sorted(expected));
      a->SetMasterSource(nullptr);
    }
  }
}

// What a copy handler changes in the table through the component it gets, once at half of the
// copy of 200 rows in the order of K, on the three stores, for CopyTable with IgnoreErrors both
// ways, ExportTable and ImportTable. The answer is judged against both tables read again at the
// end (MovedCopy::ExpectAnsweredByTheRules): without an exception and with an empty log exactly
// when the copy holds the table's rows as they are then, each once; otherwise its log has a line,
// CopyTable without IgnoreErrors raises 10499, and export and import answer false. A row moved
// before the copy's place is left out, one moved past it after it was copied is copied twice, one
// deleted after it was copied is kept, and one changed after it was copied keeps its values of
// before, though in the first cases the copy takes as many rows as the table holds; what the
// handler changes in rows the copy has not reached yet is copied.
TEST_F(CopyStoresTest, ACopyIsWholeOnlyWhenItHoldsTheTablesRowsAsTheyAreAtItsEnd) {
  struct Move {
    std::string name;
    std::function<void(TDataSet&)> move;
    bool whole;  // whether the copy can hold the rows
  };
  const std::vector<Move> moves = {
      {"none", nullptr, true},
      {"K 190 (not copied) := 0, K 2 (copied) := 6000",
       [](TDataSet& t) {
         ChangeRow(t, 190, "K", 0);
         ChangeRow(t, 2, "K", 6000);
       },
       false},
      {"K 3 (copied) deleted, K -5 appended",
       [](TDataSet& t) {
         ASSERT_TRUE(FindRow(t, 3));
         t.Delete();
         t.AppendRecord({-5, 1000, Variant(), "appended"});
       },
       false},
      {"S of K 5 (copied) changed", [](TDataSet& t) { ChangeRow(t, 5, "S", "changed"); }, false},
      {"G of K 6 (copied) changed",
       [](TDataSet& t) {
         ASSERT_TRUE(FindRow(t, 6));
         t.Edit();
         t.FieldByName("G")->SetAsBytes(PictureOf(6, 'q'));
         t.Post();
       },
       false},
      {"K 4 (copied) deleted",
       [](TDataSet& t) {
         ASSERT_TRUE(FindRow(t, 4));
         t.Delete();
       },
       false},
      {"S of K 150 (not copied) changed", [](TDataSet& t) { ChangeRow(t, 150, "S", "changed"); }, true},
      {"K 150 (not copied) := 7000", [](TDataSet& t) { ChangeRow(t, 150, "K", 7000); }, true},
  };
  // The outcomes, one line a case, under test-output/access for an outsider to read.
  std::string table = kCopyCasesHeader;
  int n = 0;
  for (const std::string& store : Stores()) {
    for (const Move& m : moves) {
      for (const CopierRun& run : CopierRuns()) {
        SCOPED_TRACE(store + ": " + m.name + ", " + NameOf(run));
        const std::string name = "A" + std::to_string(++n);
        auto a = MakeKeyedRows(store, name, FileOf(store));
        const MovedCopy r = CopyMovingAtHalf(*a, store, name, m.move, run);
        r.ExpectAnsweredByTheRules();
        EXPECT_EQ(r.copied == r.held, m.whole) << r.Outcome();
        if (!m.whole && run.how == Copier::CopyTable && !run.ignore) EXPECT_EQ(r.code, 10499) << r.Outcome();
        table += r.Line(store, m.name);
      }
    }
  }
  const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/access";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/copy_whole_check_cases.tsv", std::ios::binary) << table;
}

// The rows of a dataset as the copy tests read them, for a fixture of its own.
struct CopiedRows : TableCopyTest {
  using TableCopyTest::Copier;
  using TableCopyTest::CopierRun;
  using TableCopyTest::CopierRuns;
  using TableCopyTest::CopyMovingAtHalf;
  using TableCopyTest::MovedCopy;
  using TableCopyTest::NameOf;
};

// Another process changes a row of the table while this one copies it (CopyTable with IgnoreErrors
// both ways, ExportTable, ImportTable): the copy's progress handler asks it to (at half of the
// copy) and waits for its answer by a deadline. A row changed after it was copied leaves the copy
// with its values of before, and the copy says so (a line; CopyTable raises 10499 without
// IgnoreErrors, export and import answer false); a row changed before the copy reaches it is
// copied as it is then.
class CopyBesideAnotherProcessTest : public PeerFileTest {
 protected:
  static constexpr int kTables = 12;
  // The other process: request (table number, K) sets S of row K of table A<number> to "other
  // process" and answers 0 (K 0: changes nothing); table number 0 ends it.
  int Serve(Peer& Self) {
    int32_t table = Self.Receive();
    int32_t k = Self.Receive();
    if (table <= 0) return 0;
    engine.Startup();
    int failures = 0;
    {
      auto d = OpenDatabase(true, [](const std::string&) { return std::make_unique<UnsyncedFile>(); });
      for (; table > 0; table = Self.Receive(), k = Self.Receive()) {
        int32_t answer = 0;
        try {
          if (k > 0) {
            auto t = OpenTable("Archive", "A" + std::to_string(table), "IK");
            if (t->FindKey({k})) {
              t->Edit();
              t->FieldByName("S")->SetAsString("other process");
              t->Post();
            } else {
              answer = 1;
            }
          }
        } catch (const std::exception&) {
          answer = 2;
        }
        if (answer != 0) ++failures;
        Self.Send(answer);
      }
    }
    engine.Shutdown();
    return failures;
  }
};

TEST_F(CopyBesideAnotherProcessTest, ARowAnotherProcessChangesAfterItWasCopiedIsReported) {
  MakeFile([](TORVDatabase& d) {
    for (int i = 1; i <= kTables; ++i) MakeKeyedRows("Archive", "A" + std::to_string(i), &d);
    return true;
  });
  other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
  engine.Startup();
  db = OpenDatabase(true, [](const std::string&) { return std::make_unique<UnsyncedFile>(); });
  struct Case {
    std::string name;
    int k;  // the row the other process changes (0: none)
    bool whole;
  };
  const std::vector<Case> cases = {
      {"S of K 2 (copied) changed", 2, false},
      {"S of K 190 (not copied) changed", 190, true},
      {"nothing changed", 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const CopiedRows::CopierRun& run : CopiedRows::CopierRuns()) {
      SCOPED_TRACE(c.name + ", " + CopiedRows::NameOf(run));
      const int table = ++n;
      ASSERT_LE(table, kTables);
      const std::string name = "A" + std::to_string(table);
      auto a = OpenTable("Archive", name, "IK");
      a->Close();
      const CopiedRows::MovedCopy r = CopiedRows::CopyMovingAtHalf(
          *a, "Archive", name,
          [&](TDataSet&) {
            other->Send(table);
            other->Send(c.k);
            ASSERT_TRUE(other->Ready(60000)) << "the other process did not answer within a minute";
            EXPECT_EQ(other->Receive(), 0);
          },
          run);
      r.ExpectAnsweredByTheRules();
      EXPECT_EQ(r.copied == r.held, c.whole) << r.Outcome();
      EXPECT_EQ(r.code, c.whole || run.how != CopiedRows::Copier::CopyTable || run.ignore ? 0 : 10499)
          << r.Outcome();
      if (!c.whole)
        EXPECT_NE(r.log.find("Error copying table \"" + name + "\". Its records were changed while they were copied"),
                  std::string::npos)
            << r.Outcome();
    }
  }
}

}  // namespace
}  // namespace orv::testing
