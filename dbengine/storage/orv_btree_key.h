#pragma once
// B-tree keys: how a key is laid out, how it is made from a record and how two keys
// compare. A record key is made of the index columns of a table record, as a short key
// (stored in index pages, long values cut) or a full key (in memory only, every value
// whole); a page key is a 4-byte page number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_types.h"

namespace orv {

// One index column inside a record key.
struct TORVKeyPart {
  int32_t OffsetInShortKeyBuffer = 0;
  int32_t OffsetInFullKeyBuffer = 0;
  int32_t OffsetInRecordBuffer = 0;  // the column's offset in a memory record buffer
  int32_t FieldNo = 0;               // the column's field number (its null bit)
  int32_t ShortSize = 0;             // bytes in the short key, null flag included
  int32_t FullSize = 0;              // bytes in the full key, null flag included
  int32_t AddedSize = 0;             // 2 when the value is cut in the short key
  TORVBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A copy of one key's bytes, kept in place up to 64 bytes (a key of a few columns) and on the
// heap beyond: a lookup copies the key of the entry it found without a heap allocation.
class TORVKeyCopy {
 public:
  void Assign(const void* Key, size_t Size) {
    const auto* bytes = static_cast<const uint8_t*>(Key);
    size_ = Size;
    if (Size <= sizeof small_) {
      large_.clear();
      std::copy(bytes, bytes + Size, small_);
    } else {
      large_.assign(bytes, bytes + Size);
    }
  }
  const uint8_t* Data() const { return large_.empty() ? small_ : large_.data(); }
  size_t Size() const { return size_; }

 private:
  uint8_t small_[64];
  std::vector<uint8_t> large_;
  size_t size_ = 0;
};

class TORVBTreeKeyRef {
 public:
  TORVBTreeKeyRef() = default;
  virtual ~TORVBTreeKeyRef() = default;
  TORVBTreeKeyRef(const TORVBTreeKeyRef&) = delete;
  TORVBTreeKeyRef& operator=(const TORVBTreeKeyRef&) = delete;

  int32_t GetPartCount() const { return static_cast<int32_t>(Parts.size()); }
  virtual void SetPartCount(int32_t Value) { Parts.resize(static_cast<size_t>(Value)); }

  // Zeroed key buffers from the engine's memory manager (zero is what the cut parts' added
  // bytes must hold).
  void* AllocShortKeyBuffer() const;
  void* AllocFullKeyBuffer() const;
  void FreeAndNilKeyBuffer(void*& Buffer) const;

  // Negative, zero or positive as Key1 sorts before, with or after Key2; the references are
  // the two keys' record ids (or nil).
  virtual int32_t CompareShortKeys(const void* KeyBuffer1, const void* KeyBuffer2, bool MayUseFullKeys,
                                   int32_t SessionID, const void* Reference1, const void* Reference2) = 0;
  virtual int32_t CompareFullKeys(const void* KeyBuffer1, const void* KeyBuffer2) = 0;
  // Size 6: record ids (PageNo signed, then PageItemNo unsigned); otherwise byte by byte.
  static int32_t CompareReferences(const void* Reference1, const void* Reference2, int32_t Size);
  // The tree's rule for two entries that stand next to each other, Key1 (with Reference1)
  // before Key2: keys ascend, and whole keys that compare equal stand in strictly ascending
  // order of their references (inserts break ties on the reference). Short keys (texts cut) that
  // compare equal are ordered by what the entries do not keep: they may stand in either order
  // of their references, but one reference never stands twice.
  bool EntriesInOrder(const void* Key1, const void* Reference1, const void* Key2, const void* Reference2);
  // Whether a short key keeps less than the whole value of some column. The key sizes do not
  // tell it: a cut part takes 2 bytes more than it keeps, so a text of 2 bytes more than the
  // kept size (VARCHAR(21), WIDEVARCHAR(10) under 20 kept bytes) has a short part as large as
  // its whole one, and in a key of several columns the sizes of cut parts may add up to the
  // whole key's.
  bool CutsValues() const { return FCutsValues; }

  int32_t FShortKeySize = 0;
  int32_t FFullKeySize = 0;
  bool FCutsValues = false;
  // Whether the index's entries are made of the records as stored (TORVNavigationInfo::AsStored),
  // which a record key's RetrieveFullKeyByRecordID then reads: an index of the file, not a
  // temporary one. (Beside FCutsValues, where it takes no room of its own.)
  bool FRecordsAsStored = false;
  uint16_t FReferenceSize = 0;
  int32_t FCompareFieldCount = 0;
  std::vector<TORVKeyPart> Parts;
};

// Raises 20295, the refusal of an index column that is a BLOB (a memo included), naming the
// column FieldName: an index never holds BLOB values.
[[noreturn]] void RaiseBlobFieldNotIndexable(const std::string& FieldName);

// An index column as a record key needs it.
struct TORVKeyColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t MaxIndexedSize = DEFAULT_MAX_INDEXED_SIZE;  // bytes of a text value kept in a short key
};

// A field of the indexed table as a record key needs it.
struct TORVKeyFieldInfo {
  TORVBaseFieldType BaseFieldType = bftUnknown;
  int32_t MemoryDataSize = 0;
  int32_t MemoryOffset = 0;
  int32_t FieldNo = 0;
};

// What a record key needs of the table whose records it indexes: its field definitions and
// a way to read a stored record. The table layer implements it.
class IORVKeyTable {
 public:
  virtual ~IORVKeyTable() = default;
  virtual bool HasFieldDefs() const = 0;
  // The field of that name (without regard to case); False when there is none.
  virtual bool FindKeyField(std::string_view FieldName, TORVKeyFieldInfo& Info) const = 0;
  virtual int32_t GetMemoryRecordBufferSize() const = 0;
  // Reads the record NavigationInfo.RecordID into NavigationInfo.RecordBuffer (mode
  // grmCurrent) and sets NavigationInfo.GetRecordResult.
  virtual void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) = 0;
  // Whether a read of a record may set NULL a stored date or time out of the calendar
  // (orv_values_out_of_calendar.h), which a read AsStored keeps.
  virtual bool ReadsHideValuesOutOfCalendar() const { return false; }
};

class TORVRecordKeyRef : public TORVBTreeKeyRef {
 public:
  void SetPartCount(int32_t Value) override;
  // Builds the parts from the index columns. No table: 20044; no field defs: 20045; a
  // column without a field: 20043; a BLOB column: 20295.
  void Assign(const std::vector<TORVKeyColumn>& Columns, IORVKeyTable* aTableData);
  void MakeShortKeyFromRecordBuffer(const void* RecordBuffer, void* KeyBuffer);
  // Whether KeyBuffer holds exactly the short key MakeShortKeyFromRecordBuffer makes of
  // RecordBuffer (byte for byte, without making it).
  bool IsShortKeyOfRecordBuffer(const void* KeyBuffer, const void* RecordBuffer) const;
  void MakeFullKeyFromRecordBuffer(const void* RecordBuffer, void* KeyBuffer) const;
  int32_t CompareShortKeys(const void* KeyBuffer1, const void* KeyBuffer2, bool MayUseFullKeys, int32_t SessionID,
                           const void* Reference1, const void* Reference2) override;
  // The order of two short keys in the tree, as far as the keys alone tell it: where a cut part
  // ties (its kept characters have the same letters, case and accents aside) and a value may go
  // on beyond the cut, the result is 0 and
  // FullKeysDecide is set: the full keys of the two records then decide (CompareFullKeys, all
  // parts from the first), as they do when an entry is inserted. Equal keys that are whole
  // (FullKeysDecide clear) are ordered by their references.
  int32_t CompareShortKeysUpToCut(const void* KeyBuffer1, const void* KeyBuffer2, bool& FullKeysDecide);
  int32_t CompareFullKeys(const void* KeyBuffer1, const void* KeyBuffer2) override;
  // Whether a value of KeyBuffer in one of the compared parts is cut, and what it keeps may go
  // on beyond the cut: its order among entries that keep the same then depends on the records.
  bool KeepsLongValue(const void* KeyBuffer) const;
  // For a search whose text values are prefixes: each text part compares only as many
  // characters as the search value has.
  void SetPartialCompare(const void* RecordBuffer, bool PartialCompare);
  // The full key of a stored record; a record that cannot be read: 20170.
  void RetrieveFullKeyByRecordID(const TORVPageItemID& RecordID, void* FullKey, int32_t SessionID);

  const void* LRecordBuffer = nullptr;  // the record of the last short key made
  IORVKeyTable* LTableData = nullptr;
  std::vector<int32_t> FCompareLengths;

 private:
  int32_t ComparePart(const TORVKeyPart& Part, int32_t PartNo, const uint8_t* Value1, const uint8_t* Value2,
                      bool Null1, bool Null2, int32_t ValueSize) const;
  // What a comparison of short keys does at a cut part whose kept bytes tie, or whose kept
  // characters have the same letters while a value goes on beyond the cut (a letter there
  // outweighs their difference of case or accents).
  enum class CutTie : uint8_t {
    Equal,          // the keys count as equal
    Next,           // the next part decides where the kept bytes tie; else their order
    FullKeysIfLong  // the full keys decide where a value may go on; else the next part
  };
  // How the comparison of a cut part ends: its result decides, the next part decides, or the full
  // keys do.
  enum class CutOutcome : uint8_t { Decided, Next, FullKeys };
  // A cut part of two short keys (flag and kept bytes), its result with the part's direction.
  int32_t CompareCutPart(const TORVKeyPart& Part, int32_t PartNo, const uint8_t* P1, const uint8_t* P2, CutTie Tie,
                         CutOutcome& Outcome) const;
  // The short keys part by part; FullKeysDecide is set where a tie stops it (CutTie::FullKeysIfLong).
  int32_t CompareShortParts(const void* KeyBuffer1, const void* KeyBuffer2, CutTie Tie, bool& FullKeysDecide) const;
  int32_t CompareByFullKeys(const void* Reference1, const void* Reference2, int32_t SessionID);
};

// A page number as key: 4 bytes, little-endian signed; the reference is a 16-bit value.
class TORVPageKeyRef : public TORVBTreeKeyRef {
 public:
  TORVPageKeyRef();
  int32_t CompareShortKeys(const void* KeyBuffer1, const void* KeyBuffer2, bool MayUseFullKeys, int32_t SessionID,
                           const void* Reference1, const void* Reference2) override;
  int32_t CompareFullKeys(const void* KeyBuffer1, const void* KeyBuffer2) override;
};

}  // namespace orv
