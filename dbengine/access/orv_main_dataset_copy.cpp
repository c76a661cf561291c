// The record copier behind table copies, restructuring, import and export: every record of one
// dataset into another, with a log of what could not be copied, optional tolerance of errors,
// progress reports and cancellation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/access/orv_main_dataset.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_cipher.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"
#include "platform/base/numeric.h"
#include "platform/data/binary_field.h"
#include "platform/data/field.h"
#include "platform/data/string_field.h"

namespace orv {

using namespace platform::data;

namespace {

const char* const kCRLF = "\r\n";

std::string MessageOf(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string TableNameOf(TDataSet& DataSet) {
  auto* table = dynamic_cast<TORVTable*>(&DataSet);
  return table ? table->TableName() : std::string("unknown");
}

// The destination field of source field k: by object id when restructuring between two tables
// (a column keeps its id through a restructure, also under a new name), else by name.
TField* DestinationField(TDataSet& Source, TDataSet& Destination, TField& SourceField, int32_t k,
                         bool RestructuringTable) {
  if (RestructuringTable) {
    auto* src = dynamic_cast<TORVTable*>(&Source);
    auto* dst = dynamic_cast<TORVTable*>(&Destination);
    if (src && dst && k < src->AdvFieldDefs().GetCount()) {
      const int32_t id = src->AdvFieldDefs()[k]->ObjectID;
      TORVAdvFieldDefs& target = src->RestructureFieldDefs();
      for (int32_t p = 0; p < target.GetCount(); ++p)
        if (target[p]->ObjectID == id && id >= 0 && p < Destination.FieldCount()) return Destination.Fields()[p];
    }
  }
  return Destination.FindField(SourceField.FieldName());
}

// What became of the copy's place after a progress report.
enum class TPlaceAfterReport { Kept, Closed, Lost };

// Reports the progress to Event, which gets the source and may change its records (through the
// source or another cursor) or move it (a table component reports itself to its handler). The
// copy then goes on from the record it stood on, read again, as the handler may have changed it;
// when that record is gone (deleted meanwhile), from the one after it, found from the gone one
// when the source still stands there, else from Copied, the last record copied. Closed: the
// source was closed and cannot be read on; Lost: neither record is there any more.
TPlaceAfterReport ReportKeepingPlace(TDataSet& Source, const TBookmark& Copied, const TORVDataSetProgressEvent& Event,
                                     int32_t Progress, bool& Continue) {
  const bool atEnd = Source.Eof();
  TBookmark at;
  if (!atEnd && Source.BookmarkAvailable()) at = Source.GetBookmark();
  Event(Source, Progress, Continue);
  if (!Source.Active()) return TPlaceAfterReport::Closed;
  if (atEnd) {
    if (!Source.Eof()) {
      Source.Last();
      Source.Next();
    }
    return TPlaceAfterReport::Kept;
  }
  if (at.empty()) return TPlaceAfterReport::Kept;
  const bool stands = Source.BookmarkAvailable() && Source.GetBookmark() == at;
  try {
    Source.GotoBookmark(at);
    return TPlaceAfterReport::Kept;
  } catch (...) {
    // The record is gone.
  }
  if (stands) {
    Source.Next();
    return TPlaceAfterReport::Kept;
  }
  if (Copied.empty()) return TPlaceAfterReport::Lost;
  try {
    Source.GotoBookmark(Copied);
  } catch (...) {
    return TPlaceAfterReport::Lost;
  }
  Source.Next();
  return TPlaceAfterReport::Kept;
}

// Puts DataSet back on the record it stood on when this was made, as it goes (that record may be
// gone: the place is then where the walk left it).
class KeptPlace {
 public:
  explicit KeptPlace(TDataSet& DataSet) : FDataSet(DataSet) {
    if (DataSet.BookmarkAvailable()) FBookmark = DataSet.GetBookmark();
  }
  ~KeptPlace() {
    if (FBookmark.empty()) return;
    try {
      FDataSet.GotoBookmark(FBookmark);
    } catch (...) {
    }
    FDataSet.FreeBookmark(FBookmark);
  }
  KeptPlace(const KeptPlace&) = delete;
  KeptPlace& operator=(const KeptPlace&) = delete;

 private:
  TDataSet& FDataSet;
  TBookmark FBookmark;
};

// The count of changes of the records of the table Reader has open (see
// TORVTableData::RecordChanges); 0 without one.
uint64_t RecordChangesOf(TDataSet& Reader) {
  auto* dataset = dynamic_cast<TORVDataSet*>(&Reader);
  auto* cursor = dataset ? dynamic_cast<TORVLocalCursor*>(dataset->Handle()) : nullptr;
  return cursor && cursor->TableData() ? cursor->TableData()->RecordChanges() : 0;
}

// Appends Text's length (8 bytes) and Text, so that the values of a row never run into each
// other.
void AppendCounted(std::string& Image, const std::string& Text) {
  const uint64_t size = Text.size();
  Image.append(reinterpret_cast<const char*>(&size), sizeof size);
  Image += Text;
}

// The value of Field in a form that tells every two values apart: NULL; the bytes of a BLOB or
// byte field (a long one as its length and digest, so that a table of large BLOBs is not held
// twice in memory); the text of a string field (its buffer holds whatever an earlier value left
// behind the text); else the field's bytes in the record.
void AppendValue(std::string& Image, TField* Field) {
  if (!Field) {
    Image += 'x';
    return;
  }
  if (Field->IsNull()) {
    Image += 'n';
    return;
  }
  if (Field->IsBlob() || dynamic_cast<TBytesField*>(Field)) {
    const std::vector<uint8_t> bytes = Field->AsBytes();
    constexpr size_t kKeptWhole = 64;
    if (bytes.size() <= kKeptWhole) {
      Image += 'b';
      AppendCounted(Image, std::string(bytes.begin(), bytes.end()));
    } else {
      Image += 'd';
      const uint64_t size = bytes.size();
      Image.append(reinterpret_cast<const char*>(&size), sizeof size);
      THash_RipeMD256 digest;
      digest.Init();
      for (size_t done = 0; done < bytes.size();) {
        const size_t part = std::min<size_t>(bytes.size() - done, size_t{1} << 30);
        digest.Calc(bytes.data() + done, static_cast<int>(part));
        done += part;
      }
      digest.Done();
      Image.append(reinterpret_cast<const char*>(digest.DigestKey()), static_cast<size_t>(digest.DigestKeySize()));
    }
    return;
  }
  if (dynamic_cast<TStringField*>(Field) || dynamic_cast<TWideStringField*>(Field)) {
    Image += 's';
    AppendCounted(Image, Field->AsString());
    return;
  }
  std::string data(static_cast<size_t>(std::max(Field->DataSize(), 0)), '\0');
  Field->GetData(data.data());
  Image += 'v';
  AppendCounted(Image, data);
}

// Every record DataSet shows, one image a record (the fields of Names in that order), sorted.
std::vector<std::string> RowImages(TDataSet& DataSet, const std::vector<std::string>& Names) {
  std::vector<TField*> fields;
  for (const std::string& name : Names) fields.push_back(DataSet.FindField(name));
  std::vector<std::string> rows;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
    std::string image;
    for (TField* field : fields) AppendValue(image, field);
    rows.push_back(std::move(image));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The copy is whole when Copy holds exactly the records Table shows now, each once and with the
// values it has now (in the columns the copy has, the ones the copier fills): a change made while
// the records were read can leave a record copied twice (moved past the copy's place after it was
// copied), left out (moved before it) or copied with its values of before, though the copy took
// as many records as the table holds. Otherwise a line with what differs, and 10499 without
// IgnoreErrors. Both are left on the records they stood on.
void CheckCopyHoldsTable(TDataSet& Table, TDataSet& Copy, const std::string& TableName, std::string& Log,
                         bool IgnoreErrors) {
  std::vector<std::string> names;
  for (int32_t k = 0; k < Table.FieldDefs().Count(); ++k)
    if (Copy.FindField(Table.FieldDefs()[k]->Name())) names.push_back(Table.FieldDefs()[k]->Name());
  std::vector<std::string> held, copied;
  {
    const KeptPlace tablePlace(Table), copyPlace(Copy);
    held = RowImages(Table, names);
    copied = RowImages(Copy, names);
  }
  if (held == copied) return;
  // Both sorted: one walk counts what each holds that the other does not (a record held twice
  // where the other holds it once counts once).
  size_t missing = 0, extra = 0, h = 0, c = 0;
  while (h < held.size() || c < copied.size()) {
    if (c == copied.size() || (h < held.size() && held[h] < copied[c])) {
      ++missing;
      ++h;
    } else if (h == held.size() || copied[c] < held[h]) {
      ++extra;
      ++c;
    } else {
      ++h;
      ++c;
    }
  }
  const std::string line = "Error copying table \"" + TableName +
                           "\". Its records were changed while they were copied, and the copy does not hold them as "
                           "they are now (of its " +
                           std::to_string(held.size()) + " records, missing from the copy: " + std::to_string(missing) +
                           "; held by the copy besides them: " + std::to_string(extra) + ").\r\n";
  Log += line;
  if (!IgnoreErrors) throw EORVException(10499, line);
}

}  // namespace

void AssignField(TField& Source, TField& Destination) {
  if (Source.IsNull()) {
    Destination.Clear();
  } else if (Source.IsBlob() && Destination.IsBlob()) {
    Destination.SetAsBytes(Source.AsBytes());
  } else {
    Destination.Assign(Source);
  }
}

namespace {

// The definition of the dataset's field FieldNo (counted in the cursor's visible fields) in the
// cursor's record layout, and its number there (NullFlagNo); nil beyond them.
const TORVFieldDef* RecordFieldDef(const TORVCursor& Cursor, int32_t FieldNo, int32_t& NullFlagNo) {
  if (!Cursor.FVisibleFieldDefs || !Cursor.FFieldDefs || FieldNo < 0 ||
      FieldNo >= Cursor.FVisibleFieldDefs->GetCount())
    return nullptr;
  NullFlagNo = Cursor.FVisibleFieldDefs->GetDef(FieldNo)->FieldNoReference;
  if (NullFlagNo < 0 || NullFlagNo >= Cursor.FFieldDefs->GetCount()) return nullptr;
  return Cursor.FFieldDefs->GetDef(NullFlagNo);
}

}  // namespace

bool TORVDataSet::CopyDateTimeAsStored(TORVDataSet& Source, TField& SourceField, TORVDataSet& Destination,
                                       TField& DestinationField, bool AsRead,
                                       std::optional<std::vector<uint8_t>>& SourceStored) {
  if (SourceField.FieldKind() != fkData || DestinationField.FieldKind() != fkData) return false;
  TORVCursor& reader = Source.Cursor(10050);
  TORVCursor& writer = Destination.Cursor(10051);
  int32_t from_no = -1, to_no = -1;
  const TORVFieldDef* from = RecordFieldDef(reader, SourceField.FieldNo() - 1, from_no);
  const TORVFieldDef* to = RecordFieldDef(writer, DestinationField.FieldNo() - 1, to_no);
  if (!from || !to || !IsDateTimeFieldType(from->BaseFieldType) || to->BaseFieldType != from->BaseFieldType ||
      to->MemoryDataSize != from->MemoryDataSize)
    return false;
  const uint8_t* record = Source.GetActiveRecordBuffer();
  uint8_t* into = Destination.GetActiveRecordBuffer();
  if (!record || !into) return false;
  const uint8_t* value = record + from->MemoryOffset;
  bool null = CheckNullFlag(from_no, record);
  // NULL with bytes out of the calendar: the read may have set it NULL, which only the record as
  // stored tells.
  if (null && !AsRead && IsStoredValueOutOfCalendar(from->BaseFieldType, value) &&
      writer.ReadsHideValuesOutOfCalendar()) {
    if (!SourceStored) {
      SourceStored.emplace();
      auto* local = dynamic_cast<TORVLocalCursor*>(&reader);
      TORVTableData* table = local ? local->TableData() : nullptr;
      if (!table || !table->ReadStoredRecordWhereHidden(reader.GetSessionID(), Source.ActiveRecordID(), record,
                                                        *SourceStored))
        SourceStored->clear();
    }
    if (!SourceStored->empty() && !CheckNullFlag(from_no, SourceStored->data())) {
      null = false;
      value = SourceStored->data() + from->MemoryOffset;
    }
  }
  if (null) {
    DestinationField.Clear();
    return true;
  }
  std::memcpy(into + to->MemoryOffset, value, static_cast<size_t>(to->MemoryDataSize));
  SetNullFlag(false, to_no, into);
  Destination.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&DestinationField));
  return true;
}

bool TORVDataSet::CopyDateTimeConverted(TORVDataSet& Source, TField& SourceField, TORVDataSet& Destination,
                                        TField& DestinationField) {
  const TFieldType from = SourceField.DataType(), to = DestinationField.DataType();
  const bool time_in = from == ftTime && (to == ftTimeStamp || to == ftDateTime);
  const bool date_out = (from == ftTimeStamp || from == ftDateTime) && to == ftDate;
  if ((!time_in && !date_out) || SourceField.FieldKind() != fkData || DestinationField.FieldKind() != fkData ||
      SourceField.FieldNo() <= 0 || DestinationField.FieldNo() <= 0 || SourceField.IsNull())
    return false;
  uint8_t* from_record = Source.GetActiveRecordBuffer();
  uint8_t* record = Destination.GetActiveRecordBuffer();
  uint8_t stored[8] = {};
  if (!from_record || !record || !Source.Cursor(10050).GetFieldData(SourceField.FieldNo() - 1, stored, from_record))
    return false;
  // A value with a date: the data layer's form holds its date.
  if (date_out && TORVDateTime::ReadFrom(stored).Date != DATE_IS_NULL) return false;
  TORVVariant value;
  value.SetData(stored, time_in ? 4 : 8, time_in ? bftTime : bftDateTime, true);
  CastCheckedForField(value, time_in ? bftDateTime : bftDate, DestinationField.FieldName());
  if (value.IsNull()) {
    DestinationField.Clear();
    return true;
  }
  value.GetDataAsORVDateTime().WriteTo(stored);
  Destination.Cursor(10051).SetFieldData(DestinationField.FieldNo() - 1, stored, record);
  Destination.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&DestinationField));
  return true;
}

bool TORVDataSet::InternalCopyRecords(TDataSet& SourceDataset, TDataSet& DestinationDataset, std::string& Log,
                                      bool& Continue, bool IgnoreErrors, bool RestructuringTable,
                                      const TORVDataSetProgressEvent& ProgressEvent, int32_t MinProgress,
                                      int32_t MaxProgress) {
  const std::string tableName = TableNameOf(*this);
  const std::string sourceName = TableNameOf(SourceDataset);
  SourceDataset.CheckBrowseMode();
  int64_t recNo = 1;
  const int64_t progressStep =
      MaxProgress == MinProgress ? 1 : SourceDataset.RecordCount() / (MaxProgress - MinProgress) + 1;
  const int64_t reportEvery = std::max<int64_t>(1, std::min<int64_t>(progressStep, 30));
  try {
    SourceDataset.Refresh();
  } catch (...) {
    // A refresh only brings in other users' latest changes; the copy works without it.
  }
  // The source goes back to the record it stood on (which may be gone; the copy's outcome does not
  // depend on it).
  const KeptPlace keptPlace(SourceDataset);
  bool result = true;
  // Between two datasets of the engine a date or time value goes over as stored.
  auto* const storedSource = dynamic_cast<TORVDataSet*>(&SourceDataset);
  auto* const storedDestination = storedSource ? dynamic_cast<TORVDataSet*>(&DestinationDataset) : nullptr;
  std::optional<std::vector<uint8_t>> sourceStored;  // the source's record as stored, once read

  // The copy stopped before the source's end (cancelled, or the source closed or lost): its
  // line says so, and the records it did not reach are not counted as missing.
  bool terminated = false;
  TBookmark copied;  // the last record copied, kept while a progress report follows

  SourceDataset.First();
  while (!SourceDataset.Eof()) {
    DestinationDataset.Insert();
    sourceStored.reset();
    const int32_t defCount = SourceDataset.FieldDefs().Count();
    const bool byPosition = SourceDataset.FieldCount() == defCount;
    for (int32_t k = 0; k < defCount; ++k) {
      TField* sourceField = byPosition ? SourceDataset.Fields()[k]
                                       : SourceDataset.FindField(SourceDataset.FieldDefs()[k]->Name());
      if (!sourceField) {
        const std::string line = "Error copying table \"" + sourceName + "\". Field '" +
                                 SourceDataset.FieldDefs()[k]->Name() +
                                 "' was not copied: its type is not supported here" + kCRLF;
        Log += line;
        if (!IgnoreErrors) {
          try {
            DestinationDataset.Cancel();
          } catch (...) {
          }
          throw EORVException(10499, line);
        }
        result = false;
        continue;
      }
      TField* destField = DestinationField(SourceDataset, DestinationDataset, *sourceField, k, RestructuringTable);
      if (!destField) continue;
      try {
        if (!storedDestination ||
            (!CopyDateTimeAsStored(*storedSource, *sourceField, *storedDestination, *destField,
                                   FCopiesValuesOutOfCalendarAsRead, sourceStored) &&
             !CopyDateTimeConverted(*storedSource, *sourceField, *storedDestination, *destField)))
          AssignField(*sourceField, *destField);
      } catch (...) {
        Log += "Error copying table \"" + tableName + "\". Record #" + std::to_string(recNo) + ", field '" +
               sourceField->FieldName() + "' was copied with Null value due to error: " +
               MessageOf(std::current_exception()) + kCRLF;
        try {
          destField->Clear();
        } catch (...) {
        }
        if (!IgnoreErrors) {
          try {
            DestinationDataset.Cancel();
          } catch (...) {
          }
          throw;
        }
        result = false;
      }
    }
    try {
      DestinationDataset.Post();
    } catch (...) {
      Log += "Error copying table \"" + tableName + "\". Record #" + std::to_string(recNo) +
             " was not imported due to error: " + MessageOf(std::current_exception()) + kCRLF + kCRLF;
      try {
        DestinationDataset.Cancel();
      } catch (...) {
      }
      if (!IgnoreErrors) throw;
      result = false;
    }

    ++recNo;
    const bool reportFollows = ProgressEvent && (recNo - 2) % reportEvery == 0;
    if (reportFollows && SourceDataset.BookmarkAvailable()) copied = SourceDataset.GetBookmark();
    try {
      SourceDataset.Next();
    } catch (...) {
      // A damaged record: skip to the next one that can be read by its number. When none can,
      // the source is done; going on from where it stands would copy its record again.
      copied.clear();
      bool found = false;
      const int64_t count = SourceDataset.RecordCount();
      while (!found && recNo <= count) {
        try {
          SourceDataset.SetRecNo(static_cast<int>(recNo));
          found = true;
        } catch (...) {
          Log += "Record #" + std::to_string(recNo) + " corrupted and skipped." + kCRLF;
          ++recNo;
        }
      }
      if (!found) break;
    }

    if ((recNo - 2) % reportEvery == 0) {
      const int64_t count = SourceDataset.RecordCount();
      const int32_t progress =
          count > 0 ? MinProgress + platform::Round(static_cast<double>(MaxProgress - MinProgress) *
                                                    static_cast<double>(recNo - 1) / static_cast<double>(count))
                    : MinProgress;
      if (ProgressEvent) {
        const TPlaceAfterReport place = ReportKeepingPlace(SourceDataset, copied, ProgressEvent, progress, Continue);
        copied.clear();
        if (place != TPlaceAfterReport::Kept) {
          const std::string line =
              "Error copying table \"" + sourceName + "\". " +
              (place == TPlaceAfterReport::Closed
                   ? std::string("It was closed while its records were copied.")
                   : "The record it was to copy next and the one before it were deleted: the copy lost its place.") +
              kCRLF;
          Log += line;
          if (!IgnoreErrors) throw EORVException(10499, line);
          result = false;
          terminated = true;
          break;
        }
      }
      if (!Continue) {
        Log += std::string("Terminated by User.") + kCRLF;
        result = false;
        terminated = true;
        break;
      }
    }
  }
  // recNo - 1 records were copied or logged as skipped; the copy is whole when the source holds as
  // many now, at its end (records deleted or added meanwhile by a progress handler included).
  // Fewer: the walk did not reach the others (a damaged page can hide records from it without
  // any error, and such a loss must reach the log rather than pass for a whole copy; or they came
  // in behind it); more: it read records more than once, or ones deleted after it copied them.
  const int64_t walked = recNo - 1;
  int64_t expected = -1;
  if (!terminated) {
    try {
      expected = SourceDataset.RecordCount();
    } catch (...) {
    }
  }
  if (!terminated && expected >= 0 && walked != expected) {
    std::string line = "Error copying table \"" + sourceName + "\". ";
    if (walked < expected) {
      line += std::to_string(expected - walked) + " of its " + std::to_string(expected) +
              " records could not be read and were not copied.";
    } else {
      line += "Reading it through gave " + std::to_string(walked) + " records where it holds " +
              std::to_string(expected) + ": the copy is not whole.";
    }
    line += kCRLF;
    Log += line;
    if (!IgnoreErrors) throw EORVException(10499, line);
    result = false;
  }
  return result;
}

bool TORVDataSet::CopyRecordsWhole(TDataSet& SourceDataset, TDataSet& DestinationDataset, std::string& Log,
                                   bool& Continue, bool IgnoreErrors, const TORVDataSetProgressEvent& ProgressEvent,
                                   int32_t MinProgress, int32_t MaxProgress) {
  const uint64_t changes = RecordChangesOf(SourceDataset);
  const bool copied = InternalCopyRecords(SourceDataset, DestinationDataset, Log, Continue, IgnoreErrors, false,
                                          ProgressEvent, MinProgress, MaxProgress);
  // A walk that read every record once copied the table whole when nothing changed its records
  // meanwhile (the common case costs a counter read). A change (by the progress handler, another
  // cursor or another process) can have moved a record past the walk's place or before it, or
  // changed one already copied: the copy is then held against the table as it is now, under a
  // shared lock that keeps other processes' changes out while both are read.
  if (copied && RecordChangesOf(SourceDataset) != changes) {
    auto* source = dynamic_cast<TORVDataSet*>(&SourceDataset);
    std::optional<TSharedTableHold> hold;
    if (source) hold.emplace(*source);
    CheckCopyHoldsTable(SourceDataset, DestinationDataset, TableNameOf(SourceDataset), Log, IgnoreErrors);
  }
  return copied;
}

}  // namespace orv
