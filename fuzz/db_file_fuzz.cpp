// Opening a database file of our engine: the file header and its checks, the encryption
// header, a rollback journal beside the file, the system directory, the sessions file, the
// table list and the free-space maps; then every table as a query reads it: its metadata and
// most-updated values, its records in physical order both ways (the record pages against their
// index) and in the order of each of its indexes both ways, and the file check, which walks
// every index tree and BLOB. A read in index order gives each record once, in the index's order (its
// values, the whole values of texts that the entries keep cut, then the record ids), or ends in an
// engine error: a damaged index never gives a row twice or out of order. The bytes go to a file of
// the scratch folder (the journal, when the input holds one, beside it); the file is opened
// through a session as the engine opens it, everything that can be read is read, and the session
// disconnects. Any bytes either open or are refused with an engine error.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_records.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/orv_disk_engine_internal_files.h"
#include "dbengine/file/orv_disk_engine_system_files.h"
#include "dbengine/storage/orv_base_engine_indexes.h"
#include "dbengine/storage/orv_btree_record_index.h"
#include "dbengine/file/tests/disk_session.h"
#include "dbengine/storage/orv_except.h"
#include "fuzz/db_file_fuzz.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/clock.h"

namespace {

// Steps of one read of a table (records in one order): a table whose pages lead in circles
// cannot hold the run.
constexpr int kMaxSteps = 20000;

// Lock waits take no time: a file whose lock bytes say "held" must not stall the fuzzer.
platform::ManualClock g_clock;
platform::ScopedClock g_scoped(g_clock);

void ReadInternalFile(orv::TORVDiskPageManager& pm, int32_t session, uint16_t page_type, int32_t start) {
  orv::TORVInternalDBTransactedAccessFile file(pm, page_type);
  file.OpenFile(start);
  try {
    const std::vector<uint8_t> content = file.ReadWholeFile(session, true);
    FUZZ_CHECK(static_cast<int64_t>(content.size()) == std::max(file.GetSize(session), 0));
  } catch (const orv::EORVException&) {
  }
}

// The table's records in the order of each of its indexes, forward and then backward, with the
// same bound as a physical scan.
void ReadInIndexOrder(orv::TORVDiskTableData& table, int32_t session, std::vector<uint8_t>& buffer) {
  orv::TORVBaseIndexManager& indexes = *table.FIndexManager;
  for (int32_t i = 0; i < indexes.FIndexDefs.GetCount(); ++i) {
    const int32_t id = indexes.FIndexDefs.GetIndexDef(i)->ObjectID;
    orv::TORVIndex* index = indexes.OpenIndex(id);
    const int32_t columns = index->IndexDef() ? index->IndexDef()->ColumnCount() : 0;
    // The order of two records in the index, as a read meets them (the whole values of texts
    // the entries keep cut deciding where their kept characters tie, then the record ids).
    auto* tree = dynamic_cast<orv::TORVBTreeRecordIndex*>(index);
    for (const bool forward : {true, false}) {
      orv::TORVNavigationInfo nav;
      nav.IndexID = id;
      nav.RecordBuffer = buffer.data();
      nav.GetRecordMode = forward ? orv::grmNext : orv::grmPrior;
      nav.FirstPosition = forward;
      nav.LastPosition = !forward;
      orv::TORVIndexPositionCache cache;
      std::vector<uint8_t> previous;
      orv::TORVPageItemID previous_id;
      std::set<std::pair<int32_t, uint16_t>> seen;
      for (int step = 0; step < kMaxSteps; ++step) {
        indexes.GetRecordBuffer(session, nav, &cache, 0);
        if (nav.GetRecordResult != orv::grrOK) break;
        // Each record once, and each after the one read before.
        FUZZ_CHECK(seen.insert({nav.RecordID.PageNo, nav.RecordID.PageItemNo}).second);
        if (!previous.empty()) {
          const int32_t c =
              tree ? tree->CompareRecordsInIndexOrder(session, previous.data(), previous_id, buffer.data(), nav.RecordID)
                   : index->CompareRecordBuffersByIndex(previous.data(), buffer.data(), columns);
          FUZZ_CHECK(tree ? (forward ? c < 0 : c > 0) : (forward ? c <= 0 : c >= 0));
        }
        previous = buffer;
        previous_id = nav.RecordID;
      }
    }
  }
}

// The table's records in physical order, forward and then backward, as a scan reads them; a
// damaged table ends in an engine error. Each way stops after a bound, so that a table whose
// pages lead in circles cannot hold the run.
void ScanTable(orv::TORVDiskDatabaseData& db, int32_t session, const std::string& name) {
  orv::TORVDiskTableData table(&db);
  table.FTableName = name;
  try {
    table.LoadForInspection(session);
    orv::TORVDiskRecordManager& records = table.Records();
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(table.FFieldManager->FFieldDefs.GetMemoryRecordBufferSize(), 1)));
    for (const bool forward : {true, false}) {
      orv::TORVNavigationInfo nav;
      nav.RecordBuffer = buffer.data();
      nav.GetRecordMode = forward ? orv::grmNext : orv::grmPrior;
      nav.FirstPosition = forward;
      nav.LastPosition = !forward;
      for (int step = 0; step < kMaxSteps; ++step) {
        records.GetRecordBuffer(session, nav);
        if (nav.GetRecordResult != orv::grrOK) break;
        FUZZ_CHECK(nav.RecordID.PageNo > 0);
      }
    }
    ReadInIndexOrder(table, session, buffer);
  } catch (const orv::EORVException&) {
  }
}

void ReadEverything(orv::TORVDiskDatabaseData& db, int32_t session) {
  std::vector<std::string> tables;
  db.GetTablesList(tables);
  orv::TORVDiskPageManager& pm = *db.GetDiskPageManager();
  for (const std::string& name : tables) {
    FUZZ_CHECK(db.TableExists(name));
    int32_t id = 0, metadata = 0, most_updated = 0, locks = 0;
    try {
      db.OpenTable(name, id, metadata, most_updated, locks);
    } catch (const orv::EORVException&) {
      continue;
    }
    ReadInternalFile(pm, session, orv::ptTableMetaDataFile, metadata);
    ReadInternalFile(pm, session, orv::ptTableMostUpdatedFile, most_updated);
    ScanTable(db, session, name);
  }
  try {
    const orv::DatabaseCheckReport report = orv::CheckDatabase(db);
    FUZZ_CHECK(report.ReachedPages <= report.PageCount);
  } catch (const orv::EORVException&) {
  }
  for (const auto& item : db.GetSystemDirectory()->Items()) (void)item;
  db.GetDBFileConnectionsCount();
  const int32_t pages = std::min(pm.GetPageCount(), 4096);
  for (int32_t p = 0; p < pages; ++p) {
    try {
      pm.FreeSpaceManager()->GetPageUsageFromPFS(p);
    } catch (const orv::EORVException&) {
    }
  }
}

// Opens the file with Password through a session of the given kind; false when it was refused
// for the password. A file refused as one that needs repair (a commit left unfinished that no
// journal can put back) is read again as found, as the file check and the repair read it.
bool OpenAndRead(const std::string& path, const orv::TORVPassword& password, bool multi_user, bool as_found = false) {
  auto db = std::make_unique<orv::TORVDiskDatabaseData>();
  db->FDatabaseName = path;
  db->FPassword = password;
  db->FOpenAsFound = as_found;
  orv::testing::DiskSession s(*db, multi_user);
  try {
    const int32_t session = s.Connect();
    ReadEverything(*db, session);
    s.Disconnect();
    FUZZ_CHECK(!db->IsOpened());
  } catch (const orv::EORVException& e) {
    if (e.NativeError() == 30445) return false;
    if (e.NativeError() == 30533 && !as_found) {
      FUZZ_CHECK(!db->IsOpened());
      return OpenAndRead(path, password, multi_user, true);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t journal_at = bytes.rfind(fuzz::kJournalSignature);
  const std::string_view file = bytes.substr(0, journal_at);
  static const std::string path = fuzz::ScratchFile("fuzz.orv");
  static const std::string journal = path + "-journal";
  fuzz::WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  std::error_code ec;
  std::filesystem::remove(journal, ec);
  if (journal_at != std::string_view::npos)
    fuzz::WriteFile(journal, std::span(data + journal_at, size - journal_at));
  // Single-user or multi-user: the file's size decides, so that both ways are taken.
  const bool multi_user = (size & 1) != 0;
  if (!OpenAndRead(path, {}, multi_user)) OpenAndRead(path, fuzz::SeedPassword(), multi_user);
  return 0;
}
