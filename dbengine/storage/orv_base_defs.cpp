/*
 * Reads, writes and copies definitions of fields, indexes and NOT NULL, CHECK and UNIQUE
 * constraints, and keeps them in lists that own them through unique_ptr. Each definition stores
 * its members through small stream helpers that pass a numeric item code to every stream call. The
 * loaders throw EORVException with such codes when stored data is out of range. Each
 * LoadFromStream must read items in exactly the order its SaveToStream writes them. Lists create
 * items through the virtual InternalAddCreated, and on Assign they either overwrite same-shaped
 * items in place or rebuild. Field lists also lay out record buffers through RecalcFieldOffsets,
 * and a process-wide factory set by SetDefaultValueExpressionFactory lets field definitions parse
 * non-constant defaults.
 */
#include "dbengine/storage/orv_base_defs.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_types_routines.h"

namespace orv {

namespace {

// Process-wide factory shared by every TORVFieldDef. It stays null until
// SetDefaultValueExpressionFactory is called, and while it is null no default value expression is
// built. This file only stores the pointer and never deletes it.
IORVDefaultValueExpressionFactory* g_default_value_factory = nullptr;

using platform::TStream;

// Each helper passes its item code straight to the stream routine, so a caller picks a distinct
// code per stored member. The byte and bool forms write exactly one byte.
void WriteByte(TStream& s, uint8_t v, int32_t code) { SaveDataToStream(&v, 1, s, code); }
uint8_t ReadByte(TStream& s, int32_t code) {
  uint8_t v = 0;
  LoadDataFromStream(&v, 1, s, code);
  return v;
}
void WriteBool(TStream& s, bool v, int32_t code) { WriteByte(s, v ? 1 : 0, code); }
// Any nonzero byte reads back as true, not only the 1 that WriteBool writes.
bool ReadBool(TStream& s, int32_t code) { return ReadByte(s, code) != 0; }
void WriteInt32(TStream& s, int32_t v, int32_t code) { SaveInt32ToStream(v, s, code); }
int32_t ReadInt32(TStream& s, int32_t code) { return LoadInt32FromStream(s, code); }
void WriteInt64(TStream& s, int64_t v, int32_t code) { SaveInt64ToStream(v, s, code); }
int64_t ReadInt64(TStream& s, int32_t code) { return LoadInt64FromStream(s, code); }

// A length byte and the characters; longer names keep their first 255 characters, which is
// all a stored name can hold.
void WriteShortString(TStream& s, const std::string& v, int32_t len_code, int32_t chars_code) {
  // Example: a 300-character name writes the length byte 255 and its first 255 characters, while
  // an empty name writes only the byte 0.
  const auto n = static_cast<uint8_t>(std::min<size_t>(v.size(), 255));
  WriteByte(s, n, len_code);
  if (n) SaveDataToStream(v.data(), n, s, chars_code);
}
std::string ReadShortString(TStream& s, int32_t len_code, int32_t chars_code) {
  // Reads the length byte and then exactly that many characters. A length of 0 reads nothing more
  // and yields an empty string.
  const uint8_t n = ReadByte(s, len_code);
  std::string v(n, '\0');
  if (n) LoadDataFromStream(v.data(), n, s, chars_code);
  return v;
}

// A name behind a count of its stored bytes (its own length byte plus the characters). The
// count is one byte in the NOT NULL and CHECK forms, where 256 would not fit: there the name
// keeps at most 254 characters.
void WriteCountedName(TStream& s, const std::string& v, bool wide_count, int32_t count_code, int32_t bytes_code) {
  // Worked example: "ABC" in the wide form writes the int32 4, the byte 3 and the three
  // characters, and in the one-byte form the byte 4, the byte 3 and the characters. A
  // 300-character name in the one-byte form keeps 254 characters and writes the count byte 255.
  const size_t limit = wide_count ? 255 : 254;
  const auto n = static_cast<uint8_t>(std::min(v.size(), limit));
  if (wide_count)
    WriteInt32(s, n + 1, count_code);
  else
    WriteByte(s, static_cast<uint8_t>(n + 1), count_code);
  // The length byte repeats the count minus one, so ReadCountedName can cross-check the two.
  WriteByte(s, n, bytes_code);
  if (n) SaveDataToStream(v.data(), n, s, bytes_code);
}
std::string ReadCountedName(TStream& s, bool wide_count, int32_t count_code, int32_t bytes_code) {
  // The wide form reads an int32 count, and the one-byte form a single byte widened to int32, so k
  // ranges from 0 to 255 there.
  const int32_t k = wide_count ? ReadInt32(s, count_code) : ReadByte(s, count_code);
  // A count byte of 0 is how a name of 255 characters comes back from the one-byte form:
  // no bytes follow and the name is empty.
  if (k == 0 && !wide_count) return {};
  // Counts outside 1 to 256 cannot come from WriteCountedName. They are refused under the count's
  // own item code before any name byte is read.
  if (k < 1 || k > 256) throw EORVException(count_code, "Invalid stored name length %d", {k});
  const uint8_t n = ReadByte(s, bytes_code);
  // The length byte must agree with the count (count 4 needs length 3). A mismatch throws under
  // the bytes code and nothing further is read.
  if (n + 1 != k)
    throw EORVException(bytes_code, "Invalid stored name: length %d in a field of %d bytes", {static_cast<int32_t>(n), k});
  std::string v(n, '\0');
  if (n) LoadDataFromStream(v.data(), n, s, bytes_code);
  return v;
}

// The value form shared by defaults and CHECK limits, with the item codes of the caller.
void SaveValue(TStream& s, const TORVVariant& v) { v.SaveToStream(s); }
// Both delegate the whole encoding to TORVVariant, so the stored layout of a value is whatever its
// SaveToStream writes.
void LoadValue(TStream& s, TORVVariant& v) { v.LoadFromStream(s); }

// The platform's UpperCase: only the letters a to z.
std::string AsciiUpperCase(std::string_view v) {
  // Works byte by byte on a copy. FindIndex compares names through it, so "id" matches "ID", but
  // characters outside a to z must match exactly.
  std::string r(v);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Keeps at most the first 255 characters, and shorter input comes back whole.
std::string Cut255(std::string_view v) { return std::string(v.substr(0, 255)); }

}  // namespace

// Returns the factory installed before, which lets a caller restore it later. Definitions read the
// factory only when CreateDefaultValueExprIfNeeded runs, so ones already built keep their
// expressions.
IORVDefaultValueExpressionFactory* SetDefaultValueExpressionFactory(IORVDefaultValueExpressionFactory* Factory) {
  auto* previous = g_default_value_factory;
  g_default_value_factory = Factory;
  return previous;
}
IORVDefaultValueExpressionFactory* GetDefaultValueExpressionFactory() { return g_default_value_factory; }

// ---- TORVMetaObjectDef --------------------------------------------------------------------

void TORVMetaObjectDef::Assign(const TORVMetaObjectDef& Source) {
  // Copies the identity members, including SchemaName and SchemaID, which SaveToStream does not
  // write.
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  SchemaName = Source.SchemaName;
  SchemaID = Source.SchemaID;
}

// Stores only Name, as a short string, and ObjectID. Subclasses call this first, so every stored
// definition begins with these two items.
void TORVMetaObjectDef::SaveToStream(TStream& Stream) const {
  WriteShortString(Stream, Name, 10164, 10165);
  WriteInt32(Stream, ObjectID, 10168);
}

// Mirrors SaveToStream item for item; SchemaName and SchemaID keep whatever they held before.
void TORVMetaObjectDef::LoadFromStream(TStream& Stream) {
  Name = ReadShortString(Stream, 10166, 10167);
  ObjectID = ReadInt32(Stream, 10169);
}

// ---- TORVFieldDef -------------------------------------------------------------------------

TORVFieldDef::TORVFieldDef() : DefaultValue(std::make_unique<TORVVariant>(bftUnknown)), BLOBBlockSize(DefaultBLOBBlockSize) {}
TORVFieldDef::~TORVFieldDef() = default;

// The type is checked before any member changes, so an unsupported type leaves the definition
// untouched. A size refused by RecalcInternalSizes throws after the type and size were already
// stored.
void TORVFieldDef::SetFieldDefDataType(TORVAdvancedFieldType aAdvancedFieldType, int32_t aFieldSize) {
  const TORVBaseFieldType base = AdvancedFieldTypeToBaseFieldType(aAdvancedFieldType);
  if (base == bftUnknown) throw EORVException(30007, "Unsupported data type '%s'", {AftToStr(aAdvancedFieldType)});
  AdvancedFieldType = aAdvancedFieldType;
  BaseFieldType = base;
  FieldSize = aFieldSize;
  RecalcInternalSizes();
}

// Same as the overload above, but starts from the base type and derives the advanced one.
void TORVFieldDef::SetFieldDefDataType(TORVBaseFieldType aBaseFieldType, int32_t aFieldSize) {
  const TORVAdvancedFieldType adv = BaseFieldTypeToAdvancedFieldType(aBaseFieldType);
  if (adv == aftUnknown) throw EORVException(30008, "Unsupported data type '%s'", {BftToStr(aBaseFieldType)});
  BaseFieldType = aBaseFieldType;
  FieldSize = aFieldSize;
  AdvancedFieldType = adv;
  RecalcInternalSizes();
}

void TORVFieldDef::RecalcInternalSizes() {
  // A record buffer size is a 32-bit number: a declared size whose buffer would overflow it
  // (or a negative one) would make every later offset wrong.
  if (IsStringFieldType(BaseFieldType) || BaseFieldType == bftBytes || BaseFieldType == bftVarBytes) {
    // Accepted sizes for string and byte types run from 0 to 1073741822 (INT32_MAX / 2 - 1); other
    // types skip this check.
    if (FieldSize < 0 || FieldSize > (INT32_MAX / 2) - 1)
      throw EORVException(30051, "Invalid field size %d for data type '%s'", {FieldSize, BftToStr(BaseFieldType)});
  }
  // Memory size comes from the base type and the declared size. Sizes must be recomputed after
  // either changes, before RecalcFieldOffsets lays the record out.
  MemoryDataSize = GetDataSizeInMemory(BaseFieldType, FieldSize);
  // BLOB fields take a fixed 6 bytes in the disk record whatever their memory size; every other
  // type uses its memory size on disk too.
  DiskDataSize = IsBLOBFieldType(BaseFieldType) ? 6 : MemoryDataSize;
}

void TORVFieldDef::CreateDefaultValueExprIfNeeded() {
  // Drops any earlier expression first, so a value that no longer qualifies leaves the field with
  // none.
  DefaultValueExpr.reset();
  auto* factory = g_default_value_factory;
  // Only a non-null string default can become an expression, and only while a factory is
  // installed.
  if (!factory || DefaultValue->GetIsNull() || !DefaultValue->IsStringDataType()) return;
  // The factory decides whether the text is non-constant. A constant string stays a plain value
  // with no expression.
  if (factory->IsNonConstantExpression(*DefaultValue))
    DefaultValueExpr = factory->ParseForDefaultValueExpression(DefaultValue->GetDataAsAnsiString());
}

void TORVFieldDef::Assign(const TORVMetaObjectDef& Source) {
  // Only a TORVFieldDef can be the source; any other definition throws std::invalid_argument
  // before anything is copied.
  const auto* src = dynamic_cast<const TORVFieldDef*>(&Source);
  if (!src) throw std::invalid_argument("TORVFieldDef::Assign: source is not a field definition");
  TORVMetaObjectDef::Assign(Source);
  BaseFieldType = src->BaseFieldType;
  AdvancedFieldType = src->AdvancedFieldType;
  FieldSize = src->FieldSize;
  DiskDataSize = src->DiskDataSize;
  MemoryDataSize = src->MemoryDataSize;
  DiskOffset = src->DiskOffset;
  MemoryOffset = src->MemoryOffset;
  // Assigning the variant to itself is skipped. Sizes and offsets above are copied as they stand
  // rather than recomputed.
  if (src != this) {
    DefaultValue->Assign(*src->DefaultValue, true);
  }
  // The expression is rebuilt from the copied value through the current factory instead of being
  // taken from the source.
  CreateDefaultValueExprIfNeeded();
  BLOBCompressionAlgorithm = src->BLOBCompressionAlgorithm;
  BLOBCompressionMode = src->BLOBCompressionMode;
  BLOBBlockSize = src->BLOBBlockSize;
  AutoincIncrement = src->AutoincIncrement;
  AutoincInitialValue = src->AutoincInitialValue;
  AutoincMinValue = src->AutoincMinValue;
  AutoincMaxValue = src->AutoincMaxValue;
  AutoincCycled = src->AutoincCycled;
}

// After the base items come the base type byte, the advanced type byte and FieldSize. The three
// compression members follow for BLOB types only, then the four autoinc int64 values, the cycled
// flag and finally the default value.
void TORVFieldDef::SaveToStream(TStream& Stream) const {
  TORVMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, BaseFieldType, 10170);
  WriteByte(Stream, AdvancedFieldType, 10171);
  WriteInt32(Stream, FieldSize, 10172);
  // Non-BLOB fields store no compression members and keep their in-memory values for them.
  if (IsBLOBFieldType(BaseFieldType)) {
    WriteByte(Stream, BLOBCompressionAlgorithm, 10175);
    WriteByte(Stream, BLOBCompressionMode, 10176);
    WriteInt32(Stream, BLOBBlockSize, 10177);
  }
  WriteInt64(Stream, AutoincIncrement, 30412);
  WriteInt64(Stream, AutoincInitialValue, 30413);
  WriteInt64(Stream, AutoincMinValue, 30414);
  WriteInt64(Stream, AutoincMaxValue, 30415);
  WriteBool(Stream, AutoincCycled, 30416);
  SaveValue(Stream, *DefaultValue);
}

void TORVFieldDef::LoadFromStream(TStream& Stream) {
  TORVMetaObjectDef::LoadFromStream(Stream);
  const uint8_t base = ReadByte(Stream, 10187);
  // Type bytes beyond bftBFile and aftGuid, the last values accepted here, are refused before the
  // cast to the enums.
  if (base > bftBFile) throw EORVException(10187, "Invalid stored data type %d", {base});
  BaseFieldType = static_cast<TORVBaseFieldType>(base);
  const uint8_t adv = ReadByte(Stream, 10188);
  if (adv > aftGuid) throw EORVException(10188, "Invalid stored data type %d", {adv});
  AdvancedFieldType = static_cast<TORVAdvancedFieldType>(adv);
  FieldSize = ReadInt32(Stream, 10189);
  // Whether the compression members are present is decided by the type just read, following the
  // same rule SaveToStream used.
  if (IsBLOBFieldType(BaseFieldType)) {
    BLOBCompressionAlgorithm = ReadByte(Stream, 10192);
    BLOBCompressionMode = ReadByte(Stream, 10193);
    BLOBBlockSize = ReadInt32(Stream, 10194);
  }
  AutoincIncrement = ReadInt64(Stream, 30407);
  AutoincInitialValue = ReadInt64(Stream, 30408);
  AutoincMinValue = ReadInt64(Stream, 30409);
  AutoincMaxValue = ReadInt64(Stream, 30410);
  AutoincCycled = ReadBool(Stream, 30411);
  // The default value is read into the existing variant, then its expression is rebuilt and the
  // sizes recomputed. Offsets are not stored and keep their old values until RecalcFieldOffsets
  // runs.
  LoadValue(Stream, *DefaultValue);
  CreateDefaultValueExprIfNeeded();
  // A stored FieldSize out of range throws here, after every member has already been read.
  RecalcInternalSizes();
}

// ---- TORVIndexDef -------------------------------------------------------------------------

TORVIndexColumn& TORVIndexDef::GetIndexColumn(int32_t Index) {
  // Throws std::out_of_range for any index outside 0 to ColumnCount() - 1.
  if (Index < 0 || Index >= ColumnCount()) throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return *FColumns[static_cast<size_t>(Index)];
}
const TORVIndexColumn& TORVIndexDef::GetIndexColumn(int32_t Index) const {
  // Shares the bounds check of the non-const overload; the const_cast reaches only a method that
  // does not modify the index.
  return const_cast<TORVIndexDef*>(this)->GetIndexColumn(Index);
}

void TORVIndexDef::SetColumnCount(int32_t Value) {
  // Negative counts act as 0. Shrinking destroys trailing columns and growing appends
  // default-constructed ones; existing columns keep their values either way.
  if (Value < 0) Value = 0;
  const auto n = static_cast<size_t>(Value);
  if (n < FColumns.size()) FColumns.resize(n);
  while (FColumns.size() < n) FColumns.push_back(std::make_unique<TORVIndexColumn>());
}

void TORVIndexDef::Assign(const TORVMetaObjectDef& Source) {
  const auto* src = dynamic_cast<const TORVIndexDef*>(&Source);
  if (!src) throw std::invalid_argument("TORVIndexDef::Assign: source is not an index definition");
  // Self-assignment returns at once, so the column copy below never reads columns it is
  // overwriting.
  if (src == this) return;
  TORVMetaObjectDef::Assign(Source);
  IndexType = src->IndexType;
  Unique = src->Unique;
  Primary = src->Primary;
  RootPageNo = src->RootPageNo;
  // Resizes first, so each column is copied into an existing object by TORVIndexColumn's
  // assignment.
  SetColumnCount(src->ColumnCount());
  for (int32_t i = 0; i < ColumnCount(); ++i) *FColumns[static_cast<size_t>(i)] = src->GetIndexColumn(i);
  // Runtime state is copied here, unlike LoadFromStream, which resets it.
  Temporary = src->Temporary;
  SessionID = src->SessionID;
  TableState = src->TableState;
  NeedRebuild = src->NeedRebuild;
}

void TORVIndexDef::AssignByNames(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDescList,
                                 const std::vector<std::string>& CaseSensitivityList) {
  const auto l1 = static_cast<int32_t>(FieldNames.size());
  // All three lists must have one entry per field name. A mismatch throws before any column
  // changes.
  if (AscDescList.size() != FieldNames.size())
    throw EORVException(10278, "Error - different list lengths. L1 = %d, L2 = %d",
                        {l1, static_cast<int32_t>(AscDescList.size())});
  if (CaseSensitivityList.size() != FieldNames.size())
    throw EORVException(10279, "Error - different list lengths. L1 = %d, L2 = %d",
                        {l1, static_cast<int32_t>(CaseSensitivityList.size())});
  SetColumnCount(l1);
  for (int32_t i = 0; i < l1; ++i) {
    auto& c = *FColumns[static_cast<size_t>(i)];
    c.FieldName = FieldNames[static_cast<size_t>(i)];
    // Only the exact strings DESC and NO_CASE switch these on. Anything else, including lower
    // case, means ascending and case-sensitive.
    c.Descending = AscDescList[static_cast<size_t>(i)] == "DESC";
    c.CaseInsensitive = CaseSensitivityList[static_cast<size_t>(i)] == "NO_CASE";
    // Every column built here gets a MaxIndexedSize of 20 whatever its field.
    c.MaxIndexedSize = 20;
  }
}

void TORVIndexDef::SaveToStream(TStream& Stream) const {
  TORVMetaObjectDef::SaveToStream(Stream);
  WriteByte(Stream, IndexType, 10344);
  WriteBool(Stream, Unique, 10345);
  WriteBool(Stream, Primary, 10346);
  // The column count is written ahead of RootPageNo and the columns, and each column is stored as
  // its name, two flags and MaxIndexedSize; LoadFromStream reads the same order.
  WriteInt32(Stream, ColumnCount(), 10347);
  WriteInt32(Stream, RootPageNo, 10348);
  for (const auto& c : FColumns) {
    WriteShortString(Stream, c->FieldName, 10354, 10355);
    WriteBool(Stream, c->Descending, 10356);
    WriteBool(Stream, c->CaseInsensitive, 10357);
    WriteInt32(Stream, c->MaxIndexedSize, 20169);
  }
}

void TORVIndexDef::LoadFromStream(TStream& Stream) {
  TORVMetaObjectDef::LoadFromStream(Stream);
  const uint8_t type = ReadByte(Stream, 10349);
  // Type bytes above itAnotherOne are refused before the cast.
  if (type > itAnotherOne) throw EORVException(10349, "Invalid stored index type %d", {type});
  IndexType = static_cast<TORVIndexType>(type);
  Unique = ReadBool(Stream, 10350);
  Primary = ReadBool(Stream, 10351);
  const int32_t count = ReadInt32(Stream, 10352);
  // Each column takes at least 7 stored bytes: a count the rest of the stream cannot hold is
  // damage, not a reason to allocate.
  if (count < 0 || count > 65535) throw EORVException(10352, "Invalid stored index column count %d", {count});
  // RootPageNo sits between the count and the columns, so it is read before the loop that uses the
  // count.
  RootPageNo = ReadInt32(Stream, 10353);
  // Existing columns are discarded, and the loaded ones replace them completely.
  FColumns.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto c = std::make_unique<TORVIndexColumn>();
    c->FieldName = ReadShortString(Stream, 10358, 10359);
    c->Descending = ReadBool(Stream, 10360);
    c->CaseInsensitive = ReadBool(Stream, 10361);
    c->MaxIndexedSize = ReadInt32(Stream, 20168);
    FColumns.push_back(std::move(c));
  }
  // Temporary, SessionID, TableState and NeedRebuild are never stored, so a loaded index is always
  // non-temporary with SessionID -1.
  Temporary = false;
  SessionID = -1;
  TableState = 0;
  NeedRebuild = false;
}

// ---- Constraints --------------------------------------------------------------------------

void TORVConstraintDef::Assign(const TORVMetaObjectDef& Source) {
  // Copies the identity members from any source, and ConstraintType only when the source is a
  // constraint.
  TORVMetaObjectDef::Assign(Source);
  if (const auto* src = dynamic_cast<const TORVConstraintDef*>(&Source)) ConstraintType = src->ConstraintType;
}

void TORVConstraintDefNotNull::Assign(const TORVMetaObjectDef& Source) {
  TORVConstraintDef::Assign(Source);
  // Only a NOT NULL source, or a subclass such as TORVConstraintDefCheck, supplies the table and
  // column members; otherwise they stay unchanged.
  if (const auto* src = dynamic_cast<const TORVConstraintDefNotNull*>(&Source)) {
    TableSchemaName = src->TableSchemaName;
    TableName = src->TableName;
    ColumnName = src->ColumnName;
    TableSchemaObjectID = src->TableSchemaObjectID;
    TableObjectID = src->TableObjectID;
    ColumnObjectID = src->ColumnObjectID;
  }
}

void TORVConstraintDefNotNull::SetNames(std::string_view aColumnName, std::string_view aTableName,
                                        std::string_view aSchemaName) {
  // Each name keeps at most its first 255 characters.
  ColumnName = Cut255(aColumnName);
  TableName = Cut255(aTableName);
  SchemaName = Cut255(aSchemaName);
}

// Shared by NOT NULL and CHECK so both store the same body under their own item codes. The body
// holds the base items, three object IDs, then three names in the one-byte counted form, which
// keeps at most 254 characters of each.
void TORVConstraintDefNotNull::SaveBody(TStream& Stream, const Codes& c) const {
  TORVMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, c.WriteIDs[0]);
  WriteInt32(Stream, TableObjectID, c.WriteIDs[1]);
  WriteInt32(Stream, ColumnObjectID, c.WriteIDs[2]);
  WriteCountedName(Stream, TableSchemaName, false, c.WriteNames[0], c.WriteNames[1]);
  WriteCountedName(Stream, TableName, false, c.WriteNames[2], c.WriteNames[3]);
  WriteCountedName(Stream, ColumnName, false, c.WriteNames[4], c.WriteNames[5]);
}

// Mirrors SaveBody with the read codes. A name whose count and length bytes disagree throws from
// ReadCountedName.
void TORVConstraintDefNotNull::LoadBody(TStream& Stream, const Codes& c) {
  TORVMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, c.ReadIDs[0]);
  TableObjectID = ReadInt32(Stream, c.ReadIDs[1]);
  ColumnObjectID = ReadInt32(Stream, c.ReadIDs[2]);
  TableSchemaName = ReadCountedName(Stream, false, c.ReadNames[0], c.ReadNames[1]);
  TableName = ReadCountedName(Stream, false, c.ReadNames[2], c.ReadNames[3]);
  ColumnName = ReadCountedName(Stream, false, c.ReadNames[4], c.ReadNames[5]);
}

void TORVConstraintDefNotNull::SaveToStream(TStream& Stream) const {
  // Save and load build the same code table; SaveBody uses its write members and LoadBody its read
  // members.
  static constexpr Codes c{{10240, 10241, 10242}, {10249, 10250, 10251},
                           {10243, 10244, 10245, 10246, 10247, 10248}, {10252, 10253, 10254, 10255, 10256, 10257}};
  SaveBody(Stream, c);
}

void TORVConstraintDefNotNull::LoadFromStream(TStream& Stream) {
  static constexpr Codes c{{10240, 10241, 10242}, {10249, 10250, 10251},
                           {10243, 10244, 10245, 10246, 10247, 10248}, {10252, 10253, 10254, 10255, 10256, 10257}};
  LoadBody(Stream, c);
}

// Passes ctCheck as the constraint type and starts both limits as variants of bftUnknown.
TORVConstraintDefCheck::TORVConstraintDefCheck()
    : TORVConstraintDefNotNull(ctCheck),
      MinValue(std::make_unique<TORVVariant>(bftUnknown)),
      MaxValue(std::make_unique<TORVVariant>(bftUnknown)) {}

void TORVConstraintDefCheck::Assign(const TORVMetaObjectDef& Source) {
  TORVConstraintDefNotNull::Assign(Source);
  const auto* src = dynamic_cast<const TORVConstraintDefCheck*>(&Source);
  // The limits are copied only from a CHECK source and never onto themselves. A NOT NULL source
  // leaves them as they were.
  if (src && src != this) {
    MinValue->Assign(*src->MinValue, true);
    MaxValue->Assign(*src->MaxValue, true);
  }
}

void TORVConstraintDefCheck::SaveToStream(TStream& Stream) const {
  static constexpr Codes c{{10227, 10228, 10229}, {10230, 10231, 10232},
                           {10221, 10222, 10223, 10224, 10225, 10226}, {10233, 10234, 10235, 10236, 10237, 10238}};
  SaveBody(Stream, c);
  // The two limit values follow the shared body, minimum first, and LoadFromStream reads them in
  // that order.
  SaveValue(Stream, *MinValue);
  SaveValue(Stream, *MaxValue);
}

void TORVConstraintDefCheck::LoadFromStream(TStream& Stream) {
  static constexpr Codes c{{10227, 10228, 10229}, {10230, 10231, 10232},
                           {10221, 10222, 10223, 10224, 10225, 10226}, {10233, 10234, 10235, 10236, 10237, 10238}};
  LoadBody(Stream, c);
  LoadValue(Stream, *MinValue);
  LoadValue(Stream, *MaxValue);
}

// Copies nothing beyond the base members unless the source is also a UNIQUE constraint or derives
// from one.
void TORVConstraintDefUnique::Assign(const TORVMetaObjectDef& Source) {
  TORVConstraintDef::Assign(Source);
  if (const auto* src = dynamic_cast<const TORVConstraintDefUnique*>(&Source)) {
    TableSchemaName = src->TableSchemaName;
    TableSchemaObjectID = src->TableSchemaObjectID;
    TableName = src->TableName;
    TableObjectID = src->TableObjectID;
    IndexName = src->IndexName;
    IndexObjectID = src->IndexObjectID;
    Columns = src->Columns;
  }
}

// Layout: base items, three IDs, three names in the wide counted form of up to 255 characters, the
// column count, then each column's ID and name.
void TORVConstraintDefUnique::SaveToStream(TStream& Stream) const {
  TORVMetaObjectDef::SaveToStream(Stream);
  WriteInt32(Stream, TableSchemaObjectID, 30313);
  WriteInt32(Stream, TableObjectID, 30314);
  WriteInt32(Stream, IndexObjectID, 30318);
  WriteCountedName(Stream, TableSchemaName, true, 30315, 30316);
  WriteCountedName(Stream, TableName, true, 30317, 30318);
  WriteCountedName(Stream, IndexName, true, 30323, 30324);
  WriteInt32(Stream, static_cast<int32_t>(Columns.size()), 30319);
  for (const auto& col : Columns) {
    WriteInt32(Stream, col.ColumnObjectID, 30320);
    WriteCountedName(Stream, col.ColumnName, true, 30321, 30322);
  }
}

void TORVConstraintDefUnique::LoadFromStream(TStream& Stream) {
  TORVMetaObjectDef::LoadFromStream(Stream);
  TableSchemaObjectID = ReadInt32(Stream, 30303);
  TableObjectID = ReadInt32(Stream, 30304);
  IndexObjectID = ReadInt32(Stream, 30317);
  TableSchemaName = ReadCountedName(Stream, true, 30305, 30306);
  TableName = ReadCountedName(Stream, true, 30307, 30308);
  IndexName = ReadCountedName(Stream, true, 30321, 30322);
  const int32_t count = ReadInt32(Stream, 30309);
  // Counts below 0 or above 65535 are refused before any column is read. The list is cleared only
  // after this check passes.
  if (count < 0 || count > 65535) throw EORVException(30309, "Invalid stored constraint column count %d", {count});
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TORVConstraintColumn col;
    col.ColumnObjectID = ReadInt32(Stream, 30310);
    col.ColumnName = ReadCountedName(Stream, true, 30311, 30312);
    Columns.push_back(std::move(col));
  }
}

// ---- TORVMetaObjectDefs -------------------------------------------------------------------

void TORVMetaObjectDefs::CheckIndex(int32_t Index, int32_t Limit) const {
  // Limit is exclusive; Insert passes GetCount() + 1 so that appending at the end is allowed.
  if (Index < 0 || Index >= Limit) throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

// Takes ownership; no duplicate-name check is made here.
void TORVMetaObjectDefs::Add(std::unique_ptr<TORVMetaObjectDef> MetaObjectDef) {
  FDefsList.push_back(std::move(MetaObjectDef));
}

// The base list cannot make items. Any list that loads or rebuilds must override this to append a
// new default definition and return it.
TORVMetaObjectDef* TORVMetaObjectDefs::InternalAddCreated() {
  throw EORVException(30339, "The method '%s' not overrided in class '%s'", {"InternalAddCreated", ClassName()});
}

// Only negative counts are refused here.
int32_t TORVMetaObjectDefs::LoadCount(TStream& Stream, int32_t ReadCode) {
  const int32_t count = ReadInt32(Stream, ReadCode);
  if (count < 0) throw EORVException(ReadCode, "Invalid stored definition count %d", {count});
  return count;
}

void TORVMetaObjectDefs::SaveCount(TStream& Stream, int32_t Count, int32_t WriteCode) {
  WriteInt32(Stream, Count, WriteCode);
}

void TORVMetaObjectDefs::LoadFromStream(TStream& Stream) {
  Clear();
  // FLoadedItemCount keeps the count as stored, even when fewer items end up loaded.
  FLoadedItemCount = LoadCount(Stream, 10159);
  // A count beyond what the stream holds ends at the first short read, with the defs read so
  // far kept.
  for (int32_t i = 0; i < FLoadedItemCount; ++i) InternalAddCreated()->LoadFromStream(Stream);
}

// Writes the count and then each definition in list order.
void TORVMetaObjectDefs::SaveToStream(TStream& Stream) const {
  SaveCount(Stream, GetCount(), 10158);
  for (const auto& d : FDefsList) d->SaveToStream(Stream);
}

// Overwrites each item in place with Assign when Source has the same length and the same dynamic
// type at every position; otherwise it returns false. With UniqueNames, names are compared
// case-insensitively through SameAnsiUpperCase.
template <bool UniqueNames>
bool TORVMetaObjectDefs::AssignKeepingItemsOf(const TORVMetaObjectDefs& Source) {
  if (FDefsList.size() != Source.FDefsList.size()) return false;
  for (size_t i = 0; i < FDefsList.size(); ++i)
    if (typeid(*FDefsList[i]) != typeid(*Source.FDefsList[i])) return false;
  // The shape check has already covered the whole list, so a false result never leaves the list
  // half overwritten.
  for (size_t i = 0; i < FDefsList.size(); ++i) {
    const TORVMetaObjectDef& d = *Source.FDefsList[i];
    if constexpr (UniqueNames)
      for (size_t j = 0; j < i; ++j)
        if (SameAnsiUpperCase(Source.FDefsList[j]->Name, d.Name)) {
          // As a list assigned anew: the definitions before the duplicate stay, no others.
          FDefsList.resize(i);
          // Example: for source names A, B, a the loop stops at i = 2. A and B are already
          // assigned and kept, and the exception names a.
          throw EORVException(10424, "Duplicate field name %s", {d.Name});
        }
    // A definition made anew starts from its defaults; what Assign does not copy is reset here.
    if (auto* field = dynamic_cast<TORVFieldDef*>(FDefsList[i].get())) field->FieldNoReference = 0;
    FDefsList[i]->Assign(d);
  }
  return true;
}

template bool TORVMetaObjectDefs::AssignKeepingItemsOf<true>(const TORVMetaObjectDefs&);
template bool TORVMetaObjectDefs::AssignKeepingItemsOf<false>(const TORVMetaObjectDefs&);

void TORVMetaObjectDefs::Assign(const TORVMetaObjectDefs& Source) {
  // Self-assignment returns at once, because rebuilding would clear the source before reading it.
  if (&Source == this) return;
  // A list of the same shape (a cursor reopened on an unchanged table) is overwritten in
  // place: the same result without freeing and allocating every definition again.
  if (AssignKeepingItems(Source)) return;
  // Clear destroys every existing definition, so pointers handed out earlier by GetDef or
  // GetDefByName no longer hold.
  Clear();
  for (const auto& d : Source.FDefsList) {
    // Each name is checked against the items added so far. A duplicate therefore throws after the
    // earlier definitions were already copied in.
    if (GetDefNumberByName(d->Name) != -1) throw EORVException(10424, "Duplicate field name %s", {d->Name});
    InternalAddCreated()->Assign(*d);
  }
}

// Destroys the definition at Index after the bounds check.
void TORVMetaObjectDefs::Delete(int32_t Index) {
  CheckIndex(Index, GetCount());
  FDefsList.erase(FDefsList.begin() + Index);
}

void TORVMetaObjectDefs::Insert(int32_t Index, std::unique_ptr<TORVMetaObjectDef> MetaObjectDef) {
  CheckIndex(Index, GetCount() + 1);
  FDefsList.insert(FDefsList.begin() + Index, std::move(MetaObjectDef));
}

// Example: items A B C D with Move(0, 2) first erase A to give B C D, then insert it at 2 to give
// B C A D, so the item ends at NewIndex.
void TORVMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex, GetCount());
  CheckIndex(NewIndex, GetCount());
  auto d = std::move(FDefsList[static_cast<size_t>(CurIndex)]);
  FDefsList.erase(FDefsList.begin() + CurIndex);
  FDefsList.insert(FDefsList.begin() + NewIndex, std::move(d));
}

void TORVMetaObjectDefs::Clear() { FDefsList.clear(); }

// Replaces and destroys the definition at Index, which must already exist.
void TORVMetaObjectDefs::SetDef(int32_t Index, std::unique_ptr<TORVMetaObjectDef> Value) {
  CheckIndex(Index, GetCount());
  FDefsList[static_cast<size_t>(Index)] = std::move(Value);
}

// Linear search for the first name equal under SameAnsiUpperCase. Returns -1 when none matches,
// including for an empty list.
int32_t TORVMetaObjectDefs::GetDefNumberByName(std::string_view aName) const {
  for (size_t i = 0; i < FDefsList.size(); ++i)
    if (SameAnsiUpperCase(FDefsList[i]->Name, aName)) return static_cast<int32_t>(i);
  return -1;
}

// Returns a pointer still owned by the list, or nullptr.
TORVMetaObjectDef* TORVMetaObjectDefs::GetDefByName(std::string_view aName) const {
  const int32_t i = GetDefNumberByName(aName);
  return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

// Returns the position of the first definition with that ObjectID, or -1.
int32_t TORVMetaObjectDefs::GetDefNumberByObjectId(int32_t aObjectID) const {
  for (size_t i = 0; i < FDefsList.size(); ++i)
    if (FDefsList[i]->ObjectID == aObjectID) return static_cast<int32_t>(i);
  return -1;
}

TORVMetaObjectDef* TORVMetaObjectDefs::GetDefByObjectId(int32_t aObjectID) const {
  const int32_t i = GetDefNumberByObjectId(aObjectID);
  return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

// ---- TORVFieldDefs ------------------------------------------------------------------------

TORVMetaObjectDef* TORVFieldDefs::InternalAddCreated() {
  // Appends a default TORVFieldDef; the list keeps ownership and the returned pointer is only for
  // filling it in.
  FDefsList.push_back(std::make_unique<TORVFieldDef>());
  return FDefsList.back().get();
}

void TORVFieldDefs::LoadFromStream(TStream& Stream) { TORVMetaObjectDefs::LoadFromStream(Stream); }
void TORVFieldDefs::SaveToStream(TStream& Stream) const { TORVMetaObjectDefs::SaveToStream(Stream); }

namespace {

// A record buffer's size is a 32-bit number; the sums run in 64 bits so that stored sizes
// which claim more are refused instead of wrapping.
int32_t CheckedRecordBufferSize(int64_t Size) {
  if (Size > INT32_MAX) throw EORVException(30051, "Record buffer size %s exceeds the limit", {std::to_string(Size)});
  return static_cast<int32_t>(Size);
}

}  // namespace

// Lays out a leading area of one bit per field rounded up to whole bytes (9 fields give 2), then
// the fields in list order. Example: three fields of memory sizes 4, 8 and 10 after a 1-byte area
// get offsets 1, 5 and 13 and end at 23. Memory and disk run separately because BLOB sizes differ
// between them.
void TORVFieldDefs::RecalcFieldOffsets() {
  int64_t memory = (GetCount() + 7) / 8;
  int64_t disk = memory;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TORVFieldDef* f = GetDef(i);
    f->MemoryOffset = static_cast<int32_t>(memory);
    f->DiskOffset = static_cast<int32_t>(disk);
    memory += f->MemoryDataSize;
    disk += f->DiskDataSize;
    // Checks the running end after each field. A throw leaves the fields before it already
    // updated.
    CheckedRecordBufferSize(std::max(memory, disk));
  }
}

// Sums the same layout as RecalcFieldOffsets without touching offsets, so it equals the memory end
// reached there.
int32_t TORVFieldDefs::GetMemoryRecordBufferSize() const {
  int64_t size = (GetCount() + 7) / 8;
  for (int32_t i = 0; i < GetCount(); ++i) size += GetDef(i)->MemoryDataSize;
  return CheckedRecordBufferSize(size);
}

// Same sum with disk sizes; it throws if the total passes INT32_MAX.
int32_t TORVFieldDefs::GetDiskRecordBufferSize() const {
  int64_t size = (GetCount() + 7) / 8;
  for (int32_t i = 0; i < GetCount(); ++i) size += GetDef(i)->DiskDataSize;
  return CheckedRecordBufferSize(size);
}

// ---- TORVIndexDefs ------------------------------------------------------------------------

TORVMetaObjectDef* TORVIndexDefs::InternalAddCreated() {
  // Appends a default TORVIndexDef owned by the list.
  FDefsList.push_back(std::make_unique<TORVIndexDef>());
  return FDefsList.back().get();
}

// The static_cast relies on every item being a TORVIndexDef, which is what InternalAddCreated and
// SetIndexDef add.
TORVIndexDef* TORVIndexDefs::GetIndexDef(int32_t Index) const {
  return static_cast<TORVIndexDef*>(TORVMetaObjectDefs::GetDef(Index));
}

void TORVIndexDefs::SetIndexDef(int32_t Index, std::unique_ptr<TORVIndexDef> Value) { SetDef(Index, std::move(Value)); }

void TORVIndexDefs::LoadFromStream(TStream& Stream) { TORVMetaObjectDefs::LoadFromStream(Stream); }

// Temporary indexes are left out of both the count and the items, so the stored count matches what
// LoadFromStream will read back.
void TORVIndexDefs::SaveToStream(TStream& Stream) const {
  int32_t stored = 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (!GetIndexDef(i)->Temporary) ++stored;
  SaveCount(Stream, stored, 10343);
  for (int32_t i = 0; i < GetCount(); ++i)
    if (!GetIndexDef(i)->Temporary) GetIndexDef(i)->SaveToStream(Stream);
}

// Returns the ObjectID of the first index whose leading columns match the request, or -1. An index
// with more columns still matches on its prefix, so a request for ID alone finds an index on ID,
// NAME.
int32_t TORVIndexDefs::FindIndex(const std::vector<std::string>* FieldNames, const std::vector<std::string>* AscDescList,
                                 const std::vector<std::string>* CaseSensitivityList, int32_t SessionID,
                                 const TORVFieldDefs* FieldDefs, bool TemporaryOnly) const {
  // A null list throws, each with its own code.
  if (!FieldNames) throw EORVException(10389, "Nil pointer occured");
  if (!AscDescList) throw EORVException(10390, "Nil pointer occured");
  if (!CaseSensitivityList) throw EORVException(10391, "Nil pointer occured");
  const auto n = static_cast<int32_t>(FieldNames->size());
  if (AscDescList->size() != FieldNames->size())
    throw EORVException(10276, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(AscDescList->size())});
  if (CaseSensitivityList->size() != FieldNames->size())
    throw EORVException(10277, "Error - different list lengths. L1 = %d, L2 = %d",
                        {n, static_cast<int32_t>(CaseSensitivityList->size())});
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TORVIndexDef* def = GetIndexDef(i);
    // Indexes with fewer columns than requested cannot match.
    if (def->ColumnCount() < n) continue;
    // A temporary index is considered only for its own SessionID, and a permanent one only when
    // TemporaryOnly is false.
    if (def->Temporary ? def->SessionID != SessionID : TemporaryOnly) continue;
    bool match = true;
    for (int32_t j = 0; j < n && match; ++j) {
      const auto& col = def->GetIndexColumn(j);
      const auto& name = (*FieldNames)[static_cast<size_t>(j)];
      const auto& order = (*AscDescList)[static_cast<size_t>(j)];
      const auto& cs = (*CaseSensitivityList)[static_cast<size_t>(j)];
      // Order and case entries other than ASC, DESC, CASE and NO_CASE put no condition on the
      // column.
      if (AsciiUpperCase(col.FieldName) != AsciiUpperCase(name)) match = false;
      else if (order == "ASC" && col.Descending) match = false;
      else if (order == "DESC" && !col.Descending) match = false;
      else if (cs == "NO_CASE" && !col.CaseInsensitive) match = false;
      else if (cs == "CASE" && col.CaseInsensitive) {
        // A case-insensitive column still satisfies CASE unless its field is found and is a string
        // type. Without FieldDefs, or without a field of that name, it matches.
        const TORVFieldDef* f = FieldDefs ? FieldDefs->GetFieldDefByName(name) : nullptr;
        if (f && IsStringFieldType(f->BaseFieldType)) match = false;
      }
    }
    if (match) return def->ObjectID;
  }
  return -1;
}

// ---- TORVConstraintDefs -------------------------------------------------------------------

std::unique_ptr<TORVConstraintDef> TORVConstraintDefs::CreateByType(TORVConstraintType aType) {
  // ctFK and any unlisted type give nullptr, which the callers in this file turn into an
  // exception.
  switch (aType) {
    case ctPK: return std::make_unique<TORVConstraintDefPrimary>();
    case ctUnique: return std::make_unique<TORVConstraintDefUnique>();
    case ctNotNull: return std::make_unique<TORVConstraintDefNotNull>();
    case ctCheck: return std::make_unique<TORVConstraintDefCheck>();
    default: return nullptr;
  }
}

// Each Add method appends a new default constraint of its kind and returns it, with the list
// keeping ownership.
TORVConstraintDefNotNull* TORVConstraintDefs::AddNotNull() {
  FDefsList.push_back(std::make_unique<TORVConstraintDefNotNull>());
  return static_cast<TORVConstraintDefNotNull*>(FDefsList.back().get());
}
TORVConstraintDefCheck* TORVConstraintDefs::AddCheck() {
  FDefsList.push_back(std::make_unique<TORVConstraintDefCheck>());
  return static_cast<TORVConstraintDefCheck*>(FDefsList.back().get());
}
TORVConstraintDefPrimary* TORVConstraintDefs::AddPK() {
  FDefsList.push_back(std::make_unique<TORVConstraintDefPrimary>());
  return static_cast<TORVConstraintDefPrimary*>(FDefsList.back().get());
}
TORVConstraintDefUnique* TORVConstraintDefs::AddUnique() {
  FDefsList.push_back(std::make_unique<TORVConstraintDefUnique>());
  return static_cast<TORVConstraintDefUnique*>(FDefsList.back().get());
}

void TORVConstraintDefs::Assign(const TORVMetaObjectDefs& Source) {
  if (&Source == this) return;
  // Any foreign key in Source skips the in-place path. The rebuild then throws when it reaches
  // that entry, after Clear has already emptied this list.
  bool foreign = false;
  for (int32_t i = 0; i < Source.GetCount(); ++i)
    foreign = foreign || static_cast<const TORVConstraintDef*>(Source.GetDef(i))->ConstraintType == ctFK;
  // Constraints are told apart by what they belong to, not by their names: two unique indexes
  // over the same columns carry two constraints of one name (C_Unique$ID), as files hold them.
  // A copy over a list of the same shape takes them as a fresh copy below does.
  if (!foreign && AssignKeepingItemsOf<false>(Source)) return;
  Clear();
  for (int32_t i = 0; i < Source.GetCount(); ++i) {
    const auto* src = static_cast<const TORVConstraintDef*>(Source.GetDef(i));
    if (src->ConstraintType == ctFK) throw EORVException(30035, "Not implemented yet");
    // Creating each copy by its source's type keeps it the same kind, so the typed Assign copies
    // every member.
    auto def = CreateByType(src->ConstraintType);
    if (!def) throw EORVException(30316, "Unknown Constraint Type: '%d'", {static_cast<int32_t>(src->ConstraintType)});
    def->Assign(*src);
    FDefsList.push_back(std::move(def));
  }
}

// Each item is written as a type byte followed by its own body, so LoadFromStream can choose the
// class before reading.
void TORVConstraintDefs::SaveToStream(TStream& Stream) const {
  SaveCount(Stream, GetCount(), 10158);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TORVConstraintDef* d = GetDef(i);
    WriteByte(Stream, d->ConstraintType, 10219);
    d->SaveToStream(Stream);
  }
}

void TORVConstraintDefs::LoadFromStream(TStream& Stream) {
  Clear();
  FLoadedItemCount = LoadCount(Stream, 10159);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) {
    const uint8_t type = ReadByte(Stream, 10220);
    // A byte beyond ctCheck, or one for which CreateByType has no class, throws.
    auto def = type <= ctCheck ? CreateByType(static_cast<TORVConstraintType>(type)) : nullptr;
    if (!def) throw EORVException(30316, "Unknown Constraint Type: '%d'", {static_cast<int32_t>(type)});
    // The definition joins the list before its body is read. If reading throws, it stays in the
    // list partly loaded, after the ones read in full.
    TORVConstraintDef* raw = def.get();
    FDefsList.push_back(std::move(def));
    raw->LoadFromStream(Stream);
  }
}

}  // namespace orv
