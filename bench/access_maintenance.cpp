// Whole-database work on BLOB-heavy tables: CopyTable of 1,000 rows with a 1 MB BLOB each into
// another database file (goal: at least 20 MB/s of BLOB data) and CompactDatabase of that file
// (goal: under 60 s). The BLOBs are stored without compression and filled with bytes that do
// not compress, so the figures measure the copy, not a compressor. Files go to
// QUIRVEL_BENCH_DIR (else the working folder) and are removed afterwards.
//
// The same two operations on a table of many small rows with two indexes (100,000 rows of an
// integer key, a second integer and a short text, in files without syncs): there the work per
// row of the copy itself counts. Beside them ExportTable and ImportTable of that table, which copy
// its rows with the same record copier. The instruction counts are the inclusive costs of
// CopyTable, CompactDatabase, ExportTable and ImportTable in a callgrind run:
//   valgrind --tool=callgrind bench_access_maintenance --benchmark_filter=IndexedTable
//   callgrind_annotate --inclusive=yes callgrind.out.<pid> | grep -E 'CopyTable|CompactDatabase|ExportTable|ImportTable'
//
// CompactDatabase of a table of 100,000 rows whose DATE and TIMESTAMP are NULL in every row (a
// NULL date's bytes are zero, day 0, which is out of the calendar): the compaction carries every
// date and time as stored and reads each record once, as for a table without NULL dates: its
// instruction count, as above with --benchmark_filter=NullDates (CompactDatabase), tells:
// 4,123,795,770 instructions in CompactDatabase, 306,674 record reads of the record manager, where
// a second read of each record whose DATE or TIMESTAMP is NULL made them 4,258,283,758 and 406,674.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_scratch.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "platform/files/file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 1000;
constexpr size_t kBlobBytes = 1 << 20;

std::unique_ptr<orv::TORVDatabase> MakeDatabase(const std::string& Name, const std::string& File) {
  auto db = std::make_unique<orv::TORVDatabase>(nullptr);
  db->SetDatabaseName(Name);
  db->SetDatabaseFileName(File);
  db->SetSilentMode(true);
  return db;
}

// A file with table PICS (ID, DATA) of kRows rows.
void FillSource(const std::string& File) {
  auto db = MakeDatabase("BenchSrc", File);
  db->CreateDatabase();
  db->Open();
  orv::TORVTable t;
  t.SetDatabaseName("BenchSrc");
  t.SetTableName("PICS");
  t.AdvFieldDefs().Add("ID", orv::aftInteger, 0, true);
  t.AdvFieldDefs().Add("DATA", orv::aftBlob, 0, false);
  t.AdvIndexDefs().Add("PK", "ID", {platform::data::ixPrimary});
  t.CreateTable();
  t.Open();
  std::vector<uint8_t> blob(kBlobBytes);
  uint64_t x = 88172645463325252ull;
  for (int r = 0; r < kRows; ++r) {
    for (size_t i = 0; i < blob.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (size_t k = 0; k < 8 && i + k < blob.size(); ++k) blob[i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    t.Append();
    t.FieldByName("ID")->SetAsInteger(r + 1);
    t.FieldByName("DATA")->SetAsBytes(blob);
    t.Post();
  }
  t.Close();
  db->Close();
}

void BM_CopyAndCompactBlobTable(benchmark::State& state) {
  const std::string src = bench::ScratchPath("bench_maint_src.orv");
  const std::string dst = bench::ScratchPath("bench_maint_dst.orv");
  std::filesystem::remove(src);
  std::filesystem::remove(dst);
  orv::TORVEngine engine;
  engine.Startup();
  FillSource(src);
  double copySeconds = 0, compactSeconds = 0;
  for (auto _ : state) {
    std::filesystem::remove(dst);
    MakeDatabase("BenchMaker", dst)->CreateDatabase();
    auto db = MakeDatabase("BenchSrc", src);
    db->Open();
    orv::TORVTable t;
    t.SetDatabaseName("BenchSrc");
    t.SetTableName("PICS");
    auto start = Clock::now();
    t.CopyTable("PICS", dst, "");
    copySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    db->Close();

    auto copy = MakeDatabase("BenchDst", dst);
    start = Clock::now();
    copy->CompactDatabase();
    compactSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(copySeconds + compactSeconds);
  }
  const double mb = static_cast<double>(kRows) * static_cast<double>(kBlobBytes) / 1e6;
  state.counters["copy_s"] = copySeconds;
  state.counters["copy_MB_per_s"] = mb / copySeconds;
  state.counters["compact_s"] = compactSeconds;
  std::printf("CopyTable: %.0f MB of BLOB data in %.2f s = %.1f MB/s (goal >= 20 MB/s)\n", mb, copySeconds,
              mb / copySeconds);
  std::printf("CompactDatabase: %.2f s (goal < 60 s)\n", compactSeconds);
  engine.Shutdown();
  std::filesystem::remove(src);
  std::filesystem::remove(dst);
}
BENCHMARK(BM_CopyAndCompactBlobTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

constexpr int kSmallRows = 100000;

// A file that leaves out the syncs: the copy commits every row, and the figures of this table are
// to tell the engine's work per row, not the disk's waits.
class UnsyncedFile : public platform::File {
 public:
  int Sync() override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

std::unique_ptr<orv::TORVDatabase> MakeUnsyncedDatabase(const std::string& Name, const std::string& File) {
  auto db = MakeDatabase(Name, File);
  db->FileFactory = [](const std::string&) { return std::make_unique<UnsyncedFile>(); };
  return db;
}

// A file with table Table of kSmallRows rows, put in by one transaction: Define adds its fields
// and indexes, Row sets the fields of its row r (0 on) beside ID, r + 1.
void FillSource(const std::string& File, const std::string& Table, const std::function<void(orv::TORVTable&)>& Define,
                const std::function<void(orv::TORVTable&, int)>& Row) {
  auto db = MakeUnsyncedDatabase("BenchSrc", File);
  db->CreateDatabase();
  db->Open();
  orv::TORVTable t;
  t.SetDatabaseName("BenchSrc");
  t.SetTableName(Table);
  t.AdvFieldDefs().Add("ID", orv::aftInteger, 0, true);
  t.AdvIndexDefs().Add("PK", "ID", {platform::data::ixPrimary});
  Define(t);
  t.CreateTable();
  t.Open();
  db->StartTransaction();
  for (int r = 0; r < kSmallRows; ++r) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(r + 1);
    Row(t, r);
    t.Post();
  }
  db->Commit(true);
  t.Close();
  db->Close();
}

// A file with table NUMS (ID primary key, N indexed by BYN, NAME) of kSmallRows rows.
void FillIndexedSource(const std::string& File) {
  FillSource(
      File, "NUMS",
      [](orv::TORVTable& t) {
        t.AdvFieldDefs().Add("N", orv::aftInteger, 0, false);
        t.AdvFieldDefs().Add("NAME", orv::aftString, 20, false);
        t.AdvIndexDefs().Add("BYN", "N", {});
      },
      [](orv::TORVTable& t, int r) {
        t.FieldByName("N")->SetAsInteger(static_cast<int32_t>((static_cast<int64_t>(r) * 7919) % 100003));
        t.FieldByName("NAME")->SetAsString("row " + std::to_string(r + 1));
      });
}

void BM_CopyAndCompactIndexedTable(benchmark::State& state) {
  const std::string src = bench::ScratchPath("bench_maint_rows_src.orv");
  const std::string dst = bench::ScratchPath("bench_maint_rows_dst.orv");
  std::filesystem::remove(src);
  std::filesystem::remove(dst);
  orv::TORVEngine engine;
  engine.Startup();
  FillIndexedSource(src);
  double copySeconds = 0, compactSeconds = 0, exportSeconds = 0, importSeconds = 0;
  for (auto _ : state) {
    std::filesystem::remove(dst);
    MakeUnsyncedDatabase("BenchMaker", dst)->CreateDatabase();
    auto db = MakeUnsyncedDatabase("BenchSrc", src);
    db->Open();
    orv::TORVTable t;
    t.SetDatabaseName("BenchSrc");
    t.SetTableName("NUMS");
    auto start = Clock::now();
    t.CopyTable("NUMS", dst, "");
    copySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    db->Close();

    auto copy = MakeUnsyncedDatabase("BenchDst", dst);
    start = Clock::now();
    copy->CompactDatabase();
    compactSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // ExportTable of NUMS into a new table of the copy's file, and ImportTable of NUMS into
    // another new table there (which takes its two indexes too).
    db->Open();
    copy->Open();
    orv::TORVTable exported;
    exported.SetDatabaseName("BenchDst");
    exported.SetTableName("EXPORTED");
    std::string log;
    start = Clock::now();
    if (!t.ExportTable(exported, [&] { exported.CreateTable(); }, log)) state.SkipWithError(log.c_str());
    exportSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    exported.Close();
    orv::TORVTable imported;
    imported.SetDatabaseName("BenchDst");
    imported.SetTableName("IMPORTED");
    log.clear();
    t.Open();
    start = Clock::now();
    if (!imported.ImportTable(t, log, nullptr)) state.SkipWithError(log.c_str());
    importSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    t.Close();
    copy->Close();
    db->Close();
    state.SetIterationTime(copySeconds + compactSeconds + exportSeconds + importSeconds);
  }
  state.counters["copy_s"] = copySeconds;
  state.counters["compact_s"] = compactSeconds;
  state.counters["export_s"] = exportSeconds;
  state.counters["import_s"] = importSeconds;
  std::printf("CopyTable of %d rows with two indexes: %.2f s; CompactDatabase: %.2f s; ExportTable: %.2f s; "
              "ImportTable: %.2f s\n",
              kSmallRows, copySeconds, compactSeconds, exportSeconds, importSeconds);
  engine.Shutdown();
  std::filesystem::remove(src);
  std::filesystem::remove(dst);
}
BENCHMARK(BM_CopyAndCompactIndexedTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A file with table DAYS (ID primary key, D DATE, TS TIMESTAMP, NAME) of kSmallRows rows, D and TS
// NULL in every row.
void FillNullDatesSource(const std::string& File) {
  FillSource(
      File, "DAYS",
      [](orv::TORVTable& t) {
        t.AdvFieldDefs().Add("D", orv::aftDate, 0, false);
        t.AdvFieldDefs().Add("TS", orv::aftTimeStamp, 0, false);
        t.AdvFieldDefs().Add("NAME", orv::aftString, 20, false);
      },
      [](orv::TORVTable& t, int r) { t.FieldByName("NAME")->SetAsString("row " + std::to_string(r + 1)); });
}

void BM_CompactTableOfNullDates(benchmark::State& state) {
  const std::string src = bench::ScratchPath("bench_maint_null_dates.orv");
  std::filesystem::remove(src);
  orv::TORVEngine engine;
  engine.Startup();
  FillNullDatesSource(src);
  double compactSeconds = 0;
  for (auto _ : state) {
    auto db = MakeUnsyncedDatabase("BenchSrc", src);
    const auto start = Clock::now();
    db->CompactDatabase();
    compactSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(compactSeconds);
  }
  state.counters["compact_s"] = compactSeconds;
  std::printf("CompactDatabase of %d rows with a NULL DATE and TIMESTAMP each: %.2f s\n", kSmallRows, compactSeconds);
  engine.Shutdown();
  std::filesystem::remove(src);
}
BENCHMARK(BM_CompactTableOfNullDates)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
