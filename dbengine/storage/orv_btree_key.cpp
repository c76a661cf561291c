/*
 * Builds B-tree keys and compares them. A record key is laid out by Assign, which packs each index
 * column as a part (a null flag plus value bytes) into a short key, where long values may be cut,
 * and into a full key. Make*FromRecordBuffer fill those layouts from a memory record. The
 * comparisons walk the parts in order up to FCompareFieldCount and apply each part's direction;
 * cut parts go through CompareCutPart, which may hand the decision to full keys rebuilt from
 * stored records. MakeShortKeyFromRecordBuffer leaves LRecordBuffer set, and CompareByFullKeys
 * reads it when Reference1 is nil. SetPartialCompare fills FCompareLengths, which every part
 * comparison reads.
 */
#include "dbengine/storage/orv_btree_key.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"

namespace orv {

// Always throws error 20295, with the field name as its only argument, so callers never continue
// after it.
void RaiseBlobFieldNotIndexable(const std::string& FieldName) {
  throw EORVException(20295,
                      "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
                      "CAST(blob_field, string) function to convert BLOB field to a string expression before indexing.",
                      {FieldName});
}

namespace vb = value_buffer;

namespace {

// Types read up to a terminator. This set includes bftVarBytes, unlike IsCollatedText below, so
// FixedReadSize gives 0 for VARBYTES too.
bool IsTextLike(TORVBaseFieldType t) {
  return t == bftChar || t == bftVarchar || t == bftBytes || t == bftVarBytes || t == bftWideChar ||
         t == bftWideVarchar;
}

// Bytes a fixed-size value is read with; 0 for the types read up to a terminator.
int32_t FixedReadSize(TORVBaseFieldType t) {
  if (IsTextLike(t)) return 0;
  // Types not listed here read 4 bytes, among them bftSignedInt32, bftUnsignedInt32, bftDate and
  // bftTime, which ComparePart's fast path loads as 4 bytes.
  switch (t) {
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical: return 2;
    case bftExtended: return 10;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency: return 8;
    default: return 4;
  }
}

}  // namespace

// ---- TORVBTreeKeyRef ----------------------------------------------------------------------

void* TORVBTreeKeyRef::AllocShortKeyBuffer() const { return MemoryManager().AllocMem(std::max(FShortKeySize, 1)); }
// At least one byte is requested, so a key size of 0 still asks for a real block.
void* TORVBTreeKeyRef::AllocFullKeyBuffer() const { return MemoryManager().AllocMem(std::max(FFullKeySize, 1)); }
void TORVBTreeKeyRef::FreeAndNilKeyBuffer(void*& Buffer) const { MemoryManager().FreeAndNillMem(Buffer); }

int32_t TORVBTreeKeyRef::CompareReferences(const void* Reference1, const void* Reference2, int32_t Size) {
  const auto* a = static_cast<const uint8_t*>(Reference1);
  const auto* b = static_cast<const uint8_t*>(Reference2);
  // Record ids compare by their fields, not their bytes: PageNo first, then PageItemNo. A PageNo
  // of 1 sorts before 2 whatever the item numbers are.
  if (Size == TORVPageItemID::StoredSize) {
    const TORVPageItemID x = TORVPageItemID::ReadFrom(a);
    const TORVPageItemID y = TORVPageItemID::ReadFrom(b);
    if (x.PageNo != y.PageNo) return x.PageNo < y.PageNo ? -1 : 1;
    if (x.PageItemNo != y.PageItemNo) return x.PageItemNo < y.PageItemNo ? -1 : 1;
    return 0;
  }
  // Other sizes (the page key's 2-byte reference, for one) compare lexicographically as unsigned
  // bytes. A Size of 0 gives 0.
  for (int32_t i = 0; i < Size; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

bool TORVBTreeKeyRef::EntriesInOrder(const void* Key1, const void* Reference1, const void* Key2,
                                     const void* Reference2) {
  // MayUseFullKeys is false, so a tied cut part counts as equal (CutTie::Equal) and no record is
  // read.
  const int32_t c = CompareShortKeys(Key1, Key2, false, -1, nullptr, nullptr);
  if (c != 0) return c < 0;
  const int32_t r = CompareReferences(Reference1, Reference2, FReferenceSize);
  // Equal short keys may hide different full values when the index cuts, so their references only
  // need to differ. For references (5,1) then (3,2), the pair is in order with FCutsValues set and
  // out of order without it.
  return FCutsValues ? r != 0 : r < 0;
}

// ---- TORVRecordKeyRef ---------------------------------------------------------------------

void TORVRecordKeyRef::SetPartCount(int32_t Value) {
  TORVBTreeKeyRef::SetPartCount(Value);
  // ComparePart indexes FCompareLengths by part number, so its size must follow Parts. -1 means no
  // partial compare.
  FCompareLengths.assign(static_cast<size_t>(Value), -1);
}

void TORVRecordKeyRef::Assign(const std::vector<TORVKeyColumn>& Columns, IORVKeyTable* aTableData) {
  LTableData = aTableData;
  SetPartCount(static_cast<int32_t>(Columns.size()));
  // By default every part takes part in comparisons.
  FCompareFieldCount = GetPartCount();
  FShortKeySize = 0;
  FFullKeySize = 0;
  FCutsValues = false;
  if (!aTableData) throw EORVException(20044, "Pointer is nil");
  if (!aTableData->HasFieldDefs()) throw EORVException(20045, "Pointer is nil");
  // The offsets are running sums, so parts lie back to back in column order in both buffers.
  int32_t short_offset = 0, full_offset = 0;
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TORVKeyColumn& column = Columns[i];
    TORVKeyPart& part = Parts[i];
    part.OffsetInShortKeyBuffer = short_offset;
    part.OffsetInFullKeyBuffer = full_offset;
    TORVKeyFieldInfo field;
    if (!aTableData->FindKeyField(column.FieldName, field))
      throw EORVException(20043, "Cannot find index field '%s'", {column.FieldName});
    if (IsBLOBFieldType(field.BaseFieldType)) RaiseBlobFieldNotIndexable(column.FieldName);
    part.OffsetInRecordBuffer = field.MemoryOffset;
    part.FieldNo = field.FieldNo;
    // Only a strictly smaller limit cuts. Example: MaxIndexedSize 20 on a 40-byte field gives
    // ShortSize 23 (flag, 20 kept bytes, 2 added zero bytes) and FullSize 41. Without a cut,
    // ShortSize equals FullSize, MemoryDataSize + 1.
    if (column.MaxIndexedSize < field.MemoryDataSize) {
      part.AddedSize = 2;
      part.ShortSize = column.MaxIndexedSize + 3;
      // One cut column marks the whole key as cutting, and EntriesInOrder reads this flag.
      FCutsValues = true;
    } else {
      part.AddedSize = 0;
      part.ShortSize = field.MemoryDataSize + 1;
    }
    part.FullSize = field.MemoryDataSize + 1;
    short_offset += part.ShortSize;
    full_offset += part.FullSize;
    FShortKeySize += part.ShortSize;
    FFullKeySize += part.FullSize;
    part.DataType = field.BaseFieldType;
    part.Descending = column.Descending;
    part.CaseInsensitive = column.CaseInsensitive;
  }
}

void TORVRecordKeyRef::MakeShortKeyFromRecordBuffer(const void* RecordBuffer, void* KeyBuffer) {
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  auto* key = static_cast<uint8_t*>(KeyBuffer);
  for (const TORVKeyPart& part : Parts) {
    uint8_t* p = key + part.OffsetInShortKeyBuffer;
    // The whole part is written, so that the cut part's added bytes are the zeros that
    // terminate its text whatever the buffer held before.
    std::memset(p, 0, static_cast<size_t>(part.ShortSize));
    if (CheckNullFlag(part.FieldNo, record)) {
      // A null part keeps only its flag and zeros, so two null parts are byte-identical.
      p[0] = BTreeKeyIsNull;
    } else {
      p[0] = BTreeKeyIsNotNull;
      // Copies ShortSize - AddedSize - 1 bytes: the kept size (20 in the example above) for a cut
      // part, the whole field otherwise. The 2 added bytes stay zero from the memset.
      std::memcpy(p + 1, record + part.OffsetInRecordBuffer, static_cast<size_t>(part.ShortSize - part.AddedSize - 1));
    }
  }
  // Only the address is kept, not a copy. CompareByFullKeys rebuilds this record's full key from
  // it when Reference1 is nil.
  LRecordBuffer = RecordBuffer;
}

bool TORVRecordKeyRef::IsShortKeyOfRecordBuffer(const void* KeyBuffer, const void* RecordBuffer) const {
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  const auto* key = static_cast<const uint8_t*>(KeyBuffer);
  for (const TORVKeyPart& part : Parts) {
    const uint8_t* p = key + part.OffsetInShortKeyBuffer;
    const auto size = static_cast<size_t>(part.ShortSize);
    // What MakeShortKeyFromRecordBuffer writes: the flag, the value's bytes, zeros after them.
    size_t value = 0;
    if (CheckNullFlag(part.FieldNo, record)) {
      if (p[0] != BTreeKeyIsNull) return false;
    } else {
      value = static_cast<size_t>(part.ShortSize - part.AddedSize - 1);
      if (p[0] != BTreeKeyIsNotNull || std::memcmp(p + 1, record + part.OffsetInRecordBuffer, value) != 0) return false;
    }
    // Every byte after the value must be zero: for a null part, everything after the flag; for a
    // cut part, its 2 added bytes.
    for (size_t i = 1 + value; i < size; ++i)
      if (p[i] != 0) return false;
  }
  return true;
}

void TORVRecordKeyRef::MakeFullKeyFromRecordBuffer(const void* RecordBuffer, void* KeyBuffer) const {
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  auto* key = static_cast<uint8_t*>(KeyBuffer);
  for (const TORVKeyPart& part : Parts) {
    uint8_t* p = key + part.OffsetInFullKeyBuffer;
    std::memset(p, 0, static_cast<size_t>(part.FullSize));
    if (CheckNullFlag(part.FieldNo, record)) {
      p[0] = BTreeKeyIsNull;
    } else {
      p[0] = BTreeKeyIsNotNull;
      // Full keys are never cut: FullSize - 1 is the field's whole MemoryDataSize.
      std::memcpy(p + 1, record + part.OffsetInRecordBuffer, static_cast<size_t>(part.FullSize - 1));
    }
  }
}

namespace {
template <class T>
int32_t Sign(T a, T b) {
  // Gives -1, 0 or 1 by comparison rather than subtraction, so 64-bit and unsigned values cannot
  // overflow the result.
  return (a > b) - (a < b);
}
}  // namespace

// Inline in each comparison of keys: most parts are whole integers, compared right here.
[[gnu::always_inline]] inline int32_t TORVRecordKeyRef::ComparePart(const TORVKeyPart& Part, int32_t PartNo,
                                                                    const uint8_t* Value1, const uint8_t* Value2,
                                                                    bool Null1, bool Null2, int32_t ValueSize) const {
  // Whole integers compare here directly: they are most keys, and every search compares
  // many of them.
  if (!Null1 && !Null2 && ValueSize >= 4) {
    // The fast path needs both values non-null and at least 4 bytes present. A 64-bit integer also
    // needs 8 bytes; a shorter one falls through to the general path.
    switch (Part.DataType) {
      case bftSignedInt32:
      case bftDate:
      case bftTime: return Sign(vb::Load<int32_t>(Value1), vb::Load<int32_t>(Value2));
      case bftUnsignedInt32: return Sign(vb::Load<uint32_t>(Value1), vb::Load<uint32_t>(Value2));
      case bftSignedInt64:
        if (ValueSize >= 8) return Sign(vb::Load<int64_t>(Value1), vb::Load<int64_t>(Value2));
        break;
      default: break;
    }
  }
  // A fixed-size value cut shorter than its type is read from a zero-padded copy: the
  // comparison never reads past the key.
  uint8_t pad1[16], pad2[16];
  // Example: a bftDouble cut at 5 kept bytes has ValueSize 7 (5 kept + 2 added). FixedReadSize
  // gives 8 > 7, so both values are read from zeroed copies. FixedReadSize is at most 10, so a
  // padded ValueSize is at most 9 and fits the 16-byte copies. Text types give 0 and are never
  // copied.
  const int32_t fixed = FixedReadSize(Part.DataType);
  if (fixed > ValueSize) {
    std::memset(pad1, 0, sizeof pad1);
    std::memset(pad2, 0, sizeof pad2);
    std::memcpy(pad1, Value1, static_cast<size_t>(std::max(ValueSize, 0)));
    std::memcpy(pad2, Value2, static_cast<size_t>(std::max(ValueSize, 0)));
    Value1 = pad1;
    Value2 = pad2;
  }
  // The part's direction is not applied here; each caller negates for Descending. FCompareLengths
  // supplies the prefix length set by SetPartialCompare, or -1.
  return CompareResultForOrder(CompareSizedValueBuffers(Value1, ValueSize, Value2, ValueSize, Part.DataType,
                                                        Part.DataType, Null1, Null2,
                                                        FCompareLengths[static_cast<size_t>(PartNo)],
                                                        Part.CaseInsensitive, 0x400));
}

namespace {
// Whether a cut value may be longer than what the key keeps: its kept bytes hold no
// terminator. Other types than text always may.
bool KeptValueIsFull(const TORVKeyPart& part, const uint8_t* value) {
  // The kept bytes exclude the flag and the 2 added zeros. Example: 20 kept bytes holding "abc"
  // then zeros give false; 20 non-zero bytes give true, since the value may continue.
  const int32_t kept = part.ShortSize - part.AddedSize - 1;
  switch (part.DataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes: return std::memchr(value, 0, static_cast<size_t>(kept)) == nullptr;
    case bftWideChar:
    case bftWideVarchar:
      // Wide text ends at a zero pair on an even offset. With an odd kept size, the last byte is
      // not examined.
      for (int32_t i = 0; i + 1 < kept; i += 2)
        if ((value[i] | value[i + 1]) == 0) return false;
      return true;
    default: return true;
  }
}
}  // namespace

int32_t TORVRecordKeyRef::CompareByFullKeys(const void* Reference1, const void* Reference2, int32_t SessionID) {
  OwnedBuffer full1(AllocFullKeyBuffer());
  OwnedBuffer full2(AllocFullKeyBuffer());
  if (Reference1) {
    RetrieveFullKeyByRecordID(TORVPageItemID::ReadFrom(static_cast<const uint8_t*>(Reference1)), full1.get(), SessionID);
  } else {
    if (!LRecordBuffer) throw EORVException(20170, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(LRecordBuffer, full1.get());
  }
  // Reference2 is read unconditionally. CompareShortKeys only asks for full keys when Reference2
  // is non-null.
  RetrieveFullKeyByRecordID(TORVPageItemID::ReadFrom(static_cast<const uint8_t*>(Reference2)), full2.get(), SessionID);
  return CompareFullKeys(full1.get(), full2.get());
}

namespace {
// The types whose order is the collation of texts: letters first, then accents, then case.
bool IsCollatedText(TORVBaseFieldType t) {
  // Excludes bftVarBytes, so cut VARBYTES parts go through ComparePart.
  return t == bftChar || t == bftVarchar || t == bftBytes || t == bftWideChar || t == bftWideVarchar;
}
}  // namespace

// Out of line: the comparison of parts that are not cut keeps its code as it was.
[[gnu::noinline]] int32_t TORVRecordKeyRef::CompareCutPart(const TORVKeyPart& Part, int32_t PartNo, const uint8_t* P1,
                                                           const uint8_t* P2, CutTie Tie, CutOutcome& Outcome) const {
  Outcome = CutOutcome::Decided;
  const bool null1 = P1[0] == BTreeKeyIsNull;
  const bool null2 = P2[0] == BTreeKeyIsNull;
  const uint8_t* v1 = P1 + 1;
  const uint8_t* v2 = P2 + 1;
  // The size includes the 2 added zero bytes, so a value that fills its kept bytes still ends with
  // a terminator inside the compared range.
  const int32_t size = Part.ShortSize - 1;
  int32_t r = 0;
  bool letters_tie = false;
  if (!null1 && !null2 && IsCollatedText(Part.DataType)) {
    // The letters first: where they differ, they give the order of the whole values too, in one
    // comparison as before. Only kept characters with the same letters need the finer levels.
    const int32_t partial = FCompareLengths[static_cast<size_t>(PartNo)];
    r = CompareResultForOrder(CompareSizedTextLetters(v1, size, v2, size, Part.DataType, partial));
    letters_tie = r == 0;
    // The letters tie but the bytes differ (for example "abc" against "ABC" under a case-sensitive
    // column): the full collation then sets r from case or accents while letters_tie stays true.
    // Equal bytes skip that call and keep r at 0.
    if (letters_tie && std::memcmp(v1, v2, static_cast<size_t>(size)) != 0)
      r = CompareResultForOrder(CompareSizedValueBuffers(v1, size, v2, size, Part.DataType, Part.DataType, false, false,
                                                         partial, Part.CaseInsensitive, 0x400));
  } else {
    // Nulls and non-collated types use the ordinary comparison, where a tie of letters is plain
    // equality.
    r = ComparePart(Part, PartNo, v1, v2, null1, null2, size);
    letters_tie = r == 0;
  }
  // Kept characters with the same letters decide nothing where a value may go on beyond the
  // cut: a letter there outweighs a difference of case or accents in them. Where they are the
  // same, the first value going on is what counts (the second then goes on too).
  const bool goes_on = letters_tie && !null1 && (KeptValueIsFull(Part, v1) || (r != 0 && KeptValueIsFull(Part, v2)));
  if (r == 0 || goes_on) {
    // With Equal, even a case or accent difference in the kept bytes counts as equal.
    if (Tie == CutTie::Equal) return 0;
    // The stored records decide, without a further sign change.
    if (Tie == CutTie::FullKeysIfLong && goes_on) {
      Outcome = CutOutcome::FullKeys;
      return 0;
    }
    // The next part decides where the kept bytes tie; kept bytes that differ still tell the
    // keys apart.
    if (r == 0) {
      Outcome = CutOutcome::Next;
      return 0;
    }
  }
  return Part.Descending ? -r : r;
}

int32_t TORVRecordKeyRef::CompareShortParts(const void* KeyBuffer1, const void* KeyBuffer2, CutTie Tie,
                                            bool& FullKeysDecide) const {
  FullKeysDecide = false;
  const auto* key1 = static_cast<const uint8_t*>(KeyBuffer1);
  const auto* key2 = static_cast<const uint8_t*>(KeyBuffer2);
  // Taking the minimum means an FCompareFieldCount above the part count is harmless. A smaller
  // count compares only a key prefix.
  const int32_t n = std::min(FCompareFieldCount, GetPartCount());
  for (int32_t i = 0; i < n; ++i) {
    const TORVKeyPart& part = Parts[static_cast<size_t>(i)];
    const uint8_t* p1 = key1 + part.OffsetInShortKeyBuffer;
    const uint8_t* p2 = key2 + part.OffsetInShortKeyBuffer;
    if (part.AddedSize != 0) {
      CutOutcome outcome = CutOutcome::Decided;
      const int32_t r = CompareCutPart(part, i, p1, p2, Tie, outcome);
      // Only Next continues. Any other outcome ends the walk, and FullKeysDecide is set only for
      // FullKeys.
      if (outcome == CutOutcome::Next) continue;
      FullKeysDecide = outcome == CutOutcome::FullKeys;
      return r;
    }
    // An uncut part's ShortSize - 1 is its whole field, so it compares like a full-key part.
    int32_t r = ComparePart(part, i, p1 + 1, p2 + 1, p1[0] == BTreeKeyIsNull, p2[0] == BTreeKeyIsNull,
                            part.ShortSize - 1);
    if (part.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

int32_t TORVRecordKeyRef::CompareShortKeys(const void* KeyBuffer1, const void* KeyBuffer2, bool MayUseFullKeys,
                                           int32_t SessionID, const void* Reference1, const void* Reference2) {
  // With no Reference2 there is no second record to read, so a tie goes to the next part (Next)
  // instead of to the full keys.
  const CutTie tie = !MayUseFullKeys ? CutTie::Equal : Reference2 ? CutTie::FullKeysIfLong : CutTie::Next;
  bool full_keys = false;
  const int32_t r = CompareShortParts(KeyBuffer1, KeyBuffer2, tie, full_keys);
  // The full-key result comes straight from CompareByFullKeys, which may read up to two records
  // and throw 20170.
  return full_keys ? CompareByFullKeys(Reference1, Reference2, SessionID) : r;
}

bool TORVRecordKeyRef::KeepsLongValue(const void* KeyBuffer) const {
  const auto* key = static_cast<const uint8_t*>(KeyBuffer);
  const int32_t n = std::min(FCompareFieldCount, GetPartCount());
  for (int32_t i = 0; i < n; ++i) {
    const TORVKeyPart& part = Parts[static_cast<size_t>(i)];
    const uint8_t* p = key + part.OffsetInShortKeyBuffer;
    // Only non-null cut parts among the compared ones can keep a long value.
    if (part.AddedSize != 0 && p[0] != BTreeKeyIsNull && KeptValueIsFull(part, p + 1)) return true;
  }
  return false;
}

int32_t TORVRecordKeyRef::CompareShortKeysUpToCut(const void* KeyBuffer1, const void* KeyBuffer2,
                                                  bool& FullKeysDecide) {
  // Always allows deferral. When FullKeysDecide comes back set, the caller must run the full-key
  // comparison itself.
  return CompareShortParts(KeyBuffer1, KeyBuffer2, CutTie::FullKeysIfLong, FullKeysDecide);
}

int32_t TORVRecordKeyRef::CompareFullKeys(const void* KeyBuffer1, const void* KeyBuffer2) {
  const auto* key1 = static_cast<const uint8_t*>(KeyBuffer1);
  const auto* key2 = static_cast<const uint8_t*>(KeyBuffer2);
  const int32_t n = std::min(FCompareFieldCount, GetPartCount());
  for (int32_t i = 0; i < n; ++i) {
    const TORVKeyPart& part = Parts[static_cast<size_t>(i)];
    const uint8_t* p1 = key1 + part.OffsetInFullKeyBuffer;
    const uint8_t* p2 = key2 + part.OffsetInFullKeyBuffer;
    // Parts are whole here, so no cut handling is needed. Direction is applied per part, as in
    // CompareShortParts.
    int32_t r = ComparePart(part, i, p1 + 1, p2 + 1, p1[0] == BTreeKeyIsNull, p2[0] == BTreeKeyIsNull, part.FullSize - 1);
    if (part.Descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

void TORVRecordKeyRef::SetPartialCompare(const void* RecordBuffer, bool PartialCompare) {
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  // The reset always happens first, so a call with PartialCompare false or a nil record turns
  // prefix comparison off.
  FCompareLengths.assign(Parts.size(), -1);
  if (!PartialCompare || !record) return;
  for (size_t i = 0; i < Parts.size(); ++i) {
    const TORVKeyPart& part = Parts[i];
    // Null values keep -1 and compare whole.
    if (CheckNullFlag(part.FieldNo, record)) continue;
    const uint8_t* value = record + part.OffsetInRecordBuffer;
    const int32_t size = part.FullSize - 1;
    // Only CHAR/VARCHAR and their wide forms get a length, counted within the field's
    // MemoryDataSize. Byte types keep -1.
    if (part.DataType == bftWideChar || part.DataType == bftWideVarchar)
      FCompareLengths[i] = vb::TextLength<char16_t>(value, size);
    else if (part.DataType == bftChar || part.DataType == bftVarchar)
      FCompareLengths[i] = vb::TextLength<char>(value, size);
  }
}

void TORVRecordKeyRef::RetrieveFullKeyByRecordID(const TORVPageItemID& RecordID, void* FullKey, int32_t SessionID) {
  if (!LTableData) throw EORVException(20170, "Cannot retrieve record for index");
  // The buffer is sized from the table's memory record size, at least one byte.
  OwnedBuffer record(MemoryManager().AllocMem(std::max(LTableData->GetMemoryRecordBufferSize(), 1)));
  TORVNavigationInfo info;
  info.GetRecordMode = grmCurrent;
  info.RecordID = RecordID;
  info.FirstPosition = false;
  info.LastPosition = false;
  info.RecordBuffer = record.get();
  // With AsStored set from FRecordsAsStored, the full key is made from the record as stored.
  info.AsStored = FRecordsAsStored;
  // Preset to grrError, so a GetRecordBuffer that leaves the result unset counts as a failure and
  // throws 20170.
  info.GetRecordResult = grrError;
  LTableData->GetRecordBuffer(SessionID, info);
  if (info.GetRecordResult != grrOK) throw EORVException(20170, "Cannot retrieve record for index");
  MakeFullKeyFromRecordBuffer(record.get(), FullKey);
}

// ---- TORVPageKeyRef -----------------------------------------------------------------------

TORVPageKeyRef::TORVPageKeyRef() {
  // One signed 32-bit part of 4 bytes at offset 0, with no null flag. References are 2 bytes, and
  // CompareReferences compares them byte by byte.
  SetPartCount(1);
  TORVKeyPart& part = Parts[0];
  part.ShortSize = part.FullSize = 4;
  part.DataType = bftSignedInt32;
  FShortKeySize = FFullKeySize = 4;
  FReferenceSize = 2;
  FCompareFieldCount = 1;
}

int32_t TORVPageKeyRef::CompareShortKeys(const void* KeyBuffer1, const void* KeyBuffer2, bool, int32_t, const void*,
                                         const void*) {
  // Read little-endian whatever the host order, then made signed, so 0xFFFFFFFF sorts as -1, below
  // 0.
  const auto a = static_cast<int32_t>(LoadLE32(static_cast<const uint8_t*>(KeyBuffer1)));
  const auto b = static_cast<int32_t>(LoadLE32(static_cast<const uint8_t*>(KeyBuffer2)));
  return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t TORVPageKeyRef::CompareFullKeys(const void* KeyBuffer1, const void* KeyBuffer2) {
  // Page keys are never cut, so a full comparison is the short one.
  return CompareShortKeys(KeyBuffer1, KeyBuffer2, false, -1, nullptr, nullptr);
}

}  // namespace orv
