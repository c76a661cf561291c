#pragma once
// A check of a whole database file, for repair decisions and for the tests that kill and fail
// writers: it follows everything the file stores from the header down and reports what does
// not hold.
//
//   - the header (signature, version, a finished commit, a file long enough for its pages);
//   - the free-space maps in their places, with their page types;
//   - the system directory, the sessions file and the table list;
//   - per table: its metadata, most-updated and locks files (the locks file's chain holding the
//     pages its size needs, as every read of the table walks it), the record page index against the
//     record pages and the stored record count, every index's tree (sound, one entry per
//     record, each record found under its values), every BLOB reference readable, the BLOB
//     page index against the small-BLOB pages;
//   - no page reached twice, every reached page marked used.
//
// Pages marked used that nothing reaches are only leaked: a process that dies between taking a
// page and committing leaves them, and they cost space, not data. Small BLOBs on a reached page
// that no record refers to are counted the same way.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/orv_types.h"

namespace orv {

class TORVDiskDatabaseData;

struct DatabaseCheckReport {
  std::vector<std::string> Errors;
  // What the check names that is no damage: a column's stored default that the column cannot
  // hold (an older build wrote DEFAULT 0 of a DATE), which is no default; nothing of the rows
  // is lost, and a repair keeps it as it is.
  std::vector<std::string> Notes;
  int32_t PageCount = 0;
  int32_t UsedPages = 0;
  int32_t ReachedPages = 0;
  int32_t LeakedPages = 0;     // used, not reached
  int32_t OrphanBlobs = 0;     // small BLOBs no record refers to
  struct Table {
    std::string Name;
    int64_t RecordCount = 0;
    int64_t BlobCount = 0;
  };
  std::vector<Table> Tables;

  bool Ok() const { return Errors.empty(); }
  // The errors, one per line, then the notes, then the counts.
  std::string Text() const;
};

// Reads with the system session; the database must be open. Run it while no process changes
// the file: what another process writes meanwhile may show as an error.
DatabaseCheckReport CheckDatabase(TORVDiskDatabaseData& Database);
// The check of a file that ends before the pages its header claims, within the first PageCount
// pages (those the file holds): whatever refers to a page beyond them is reported as lying
// outside the file, and the header's page counts are not checked.
DatabaseCheckReport CheckDatabaseWithin(TORVDiskDatabaseData& Database, int32_t PageCount);

// The records table TableName of the open database holds by the file's own account, for a copy
// that must tell whether it carried the table over whole: the greater of the record count stored
// with the table and the sum of the counts its record page index keeps for its record pages (read
// as the check reads them, from the index's tree; the record pages themselves are not read). A
// record page that cannot be read still counts what its entry says. -1 when the table cannot be
// loaded (its metadata damaged, say).
int64_t RecordsHeldByTable(TORVDiskDatabaseData& Database, const std::string& TableName);

// What is wrong with the locks file of table TableName (of the open database), as every read of
// the table names it where it refuses the table ("its locks file ends at page 31 after 4 pages,
// where its size needs 13"): a link of its chain that leads outside the file, to a page of
// another type, back to a page of the chain, or nowhere before the chain holds the size stored
// in its header. Empty where its chain holds, or where the table is not listed.
std::string LocksFileDamageOfTable(TORVDiskDatabaseData& Database, const std::string& TableName);

// What a repair does with a record the check names damaged (a record the check does not name is
// sound and carried over as it is).
enum class TORVRecordVerdict : uint8_t {
  // Left out of the copy. The check gives it to no record that reads: a record the copy cannot
  // read is not listed at all, and one refused by the new file's unique index is named there.
  LeftOut,
  // Carried over as it reads, and named: it holds dates or times out of the calendar
  // (orv_values_out_of_calendar.h), which every read, the copy's included, gives as NULL; or an
  // index of the table holds other values for it, or no entry of it, where either the record or
  // the index entry was hit and nothing tells which. The old file is kept.
  CarriedOverNamed,
  // Carried over as it reads, and named: it disagrees with an index, but every column of that
  // index is held, for this record, by another index of the table that finds the record under
  // its values and keeps that column at least as finely (with case where the other keeps case,
  // as many characters). Two copies written apart hold what the record holds: the entry was hit,
  // and the new file's indexes, built from the records, lose nothing.
  CarriedOverShownWhole,
};

// A record of a table that the check names damaged, why, and what the repair does with it.
struct TORVDamagedRecord {
  TORVPageItemID ID;
  std::string Why;
  TORVRecordVerdict Verdict = TORVRecordVerdict::LeftOut;
  // The values out of the calendar it holds, which read as NULL.
  int32_t ValuesReadAsNull = 0;
};
// The records of table TableName (of the open database) that the check names damaged, in the
// order of its record pages: a record holding values its type cannot hold (a date before
// 0001-01-01 or after 9999-12-31, a time of a whole day or more: values out of the calendar,
// carried over as NULL), or one that is not found under its values in an index of the table
// whose tree is sound, where the index holds no entry of it or only entries with other values
// (carried over; an entry that only stands out of order, as in an index made under an earlier
// order, does not count). Records that cannot be read at all are not listed (a copy cannot read
// them either). Empty when the table cannot be loaded.
// RecordPageIndexDamage, where given, is set to what the first entry of the table's record page
// index that leads to none of the table's record pages names ("page 75 of its record page index
// is no record page of the table"; outside the file; a page the file marks free), the records of
// such a page being left out; it is left empty where every entry leads to one.
std::vector<TORVDamagedRecord> DamagedRecordsOfTable(TORVDiskDatabaseData& Database, const std::string& TableName,
                                                     std::string* RecordPageIndexDamage = nullptr);

// Makes the record page index of table TableName (of the open database, which no cursor has open)
// anew from the pages of the file that are the table's record pages, with its record count and
// counters, and applies the change: a repair whose copy reads the table through the index so
// reads every record of the table the file holds. The record does not fit a page: 10512.
void RebuildRecordPageIndexOfTable(TORVDiskDatabaseData& Database, const std::string& TableName);

// What is wrong with the open database's session list, empty when nothing: a count of sessions
// below one in its header lets no connection be made (a multi-user open ends in 20094), one
// beyond what its pages hold is not the count the file was made with.
std::string SessionListDamage(TORVDiskDatabaseData& Database);

}  // namespace orv
