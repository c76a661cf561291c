/*
 * Implements the engine's small shared containers: a block index for compressed BLOB streams, a
 * GUID temporary-name generator, a growable Int32 array, and a bitmap with set-bit counting, rank,
 * select and bounded searches. It also implements the list of conditions used in index scan
 * planning. The bitmap keeps FNonZeroBitCount in step with its bytes on every change and load,
 * because rank and select rely on it. FLowestSet and FHighestSet let a search from an end skip
 * ranges where no bit is set. The condition array wraps expressions in conditions and lets the
 * expressions add index conditions and extend multi-column ones. It then drops generated
 * conditions that were not chosen, and moves the nodes of the chosen ones out of their expressions
 * and back.
 */
#include "dbengine/storage/orv_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"

namespace orv {

// Items and Positions are resized together so entry k of each describes the same block; a size of
// zero also releases their capacity.
void TORVCompressedStreamBlockHeadersArray::SetSize(int64_t NewSize) {
  const auto n = static_cast<size_t>(std::max<int64_t>(NewSize, 0));
  Items.resize(n);
  Positions.resize(n, 0);
  if (n == 0) {
    Items.shrink_to_fit();
    Positions.shrink_to_fit();
  }
}

// Keeps Items and Positions the same length: a header and the position where it stands are added
// as one entry.
void TORVCompressedStreamBlockHeadersArray::AppendItem(const TORVCompressedStreamBlockHeader& Value,
                                                       int64_t Position) {
  Items.push_back(Value);
  Positions.push_back(Position);
}

// upper_bound finds the first position above Pos, so the entry before it is the last block at or
// before Pos. Example: Positions 0, 100, 250 and Pos 120 land on 250, giving block 1.
int32_t TORVCompressedStreamBlockHeadersArray::FindPosition(int64_t Pos) const {
  // Positions ascend because blocks are appended in stream order.
  auto it = std::upper_bound(Positions.begin(), Positions.end(), Pos);
  // A Pos before the first header, or an empty array, still answers block 0.
  if (it == Positions.begin()) return 0;
  return static_cast<int32_t>((it - Positions.begin()) - 1);
}

// ---- Temporary names ---------------------------------------------------------------------

std::string GetTemporaryName(std::string_view Prefix) {
  // A version 4 GUID from a generator seeded once per thread from the system's entropy.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seq{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seq);
  }()};
  // Two 64-bit draws supply the 128 bits: hi fills the first three groups and lo the last two.
  uint64_t hi = generator();
  uint64_t lo = generator();
  hi = (hi & ~0xF000ull) | 0x4000ull;                      // version 4
  lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);          // RFC 4122 variant
  // The braced form is 38 characters plus the terminator, so 40 bytes are enough.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  std::string result(Prefix);
  result += text;
  return result;
}

// ---- TORVIntegerArray ---------------------------------------------------------------------

TORVIntegerArray::TORVIntegerArray(int32_t size, int32_t DefaultAllocBy, int32_t MaximumAllocBy)
    : AllocBy(DefaultAllocBy), deAllocBy(DefaultAllocBy), MaxAllocBy(MaximumAllocBy) {
  // Both steps start at DefaultAllocBy; the first growth doubles AllocBy before using it.
  SetSize(size);
}

void TORVIntegerArray::SetSize(int32_t newSize) {
  if (newSize < 0) newSize = 0;
  // Example: AllocBy 10 on an empty array, SetSize(1) doubles AllocBy to 20 and returns 20, so 20
  // slots exist while ItemCount is 1.
  const int32_t alloc = ArrayAllocCountFor<int32_t>(newSize, ItemCount, AllocBy, deAllocBy, MaxAllocBy, AllocItemCount);
  // A size of 0 comes back as -1: swapping with an empty vector releases the storage, not just its
  // contents.
  if (alloc < 0) {
    ItemCount = 0;
    AllocItemCount = 0;
    std::vector<int32_t>().swap(Items);
    return;
  }
  if (alloc != AllocItemCount) {
    Items.resize(static_cast<size_t>(alloc));
    // Only a shrink asks the vector to give memory back.
    if (alloc < AllocItemCount) Items.shrink_to_fit();
    AllocItemCount = alloc;
  }
  ItemCount = newSize;
}

void TORVIntegerArray::Assign(const TORVIntegerArray& v) {
  SetSize(v.ItemCount);
  // Only the live items are copied; slots past v.ItemCount keep whatever they held.
  std::copy_n(v.Items.begin(), v.ItemCount, Items.begin());
}

void TORVIntegerArray::Append(int32_t value) {
  SetSize(ItemCount + 1);
  Items[static_cast<size_t>(ItemCount - 1)] = value;
}

void TORVIntegerArray::Insert(int32_t ItemNo, int32_t value) {
  SetSize(ItemCount + 1);
  // Appends when the array was empty or ItemNo is at or past the old end; otherwise the items from
  // ItemNo up move one slot up. Example: [5,7,9] with Insert(1,6) gives [5,6,7,9].
  if (ItemCount == 1 || ItemNo >= ItemCount - 1) {
    Items[static_cast<size_t>(ItemCount - 1)] = value;
    return;
  }
  // A negative ItemNo inserts at the front.
  if (ItemNo < 0) ItemNo = 0;
  std::copy_backward(Items.begin() + ItemNo, Items.begin() + ItemCount - 1, Items.begin() + ItemCount);
  Items[static_cast<size_t>(ItemNo)] = value;
}

void TORVIntegerArray::Delete(int32_t ItemNo) {
  // Out-of-range numbers are ignored without an error.
  if (ItemNo < 0 || ItemNo >= ItemCount) return;
  std::copy(Items.begin() + ItemNo + 1, Items.begin() + ItemCount, Items.begin() + ItemNo);
  --ItemCount;
  // SetSize frees the storage once the count reaches zero.
  SetSize(ItemCount);
}

// Example of an upward move: [a,b,c,d] with MoveTo(0,3) gives [b,c,a,d].
void TORVIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo) {
  if (itemNo == newItemNo) return;
  const auto first = Items.begin();
  // Moving to a neighbour is a plain swap of the two items.
  if (newItemNo == itemNo + 1 || newItemNo == itemNo - 1) {
    std::swap(Items[static_cast<size_t>(itemNo)], Items[static_cast<size_t>(newItemNo)]);
  } else if (newItemNo < itemNo) {
    // Moving down rotates the range so the item lands at newItemNo and the items between shift up:
    // [a,b,c,d] with MoveTo(3,0) gives [d,a,b,c].
    std::rotate(first + newItemNo, first + itemNo, first + itemNo + 1);
  } else {
    // The item lands in front of the item that stood at newItemNo.
    std::rotate(first + itemNo, first + itemNo + 1, first + newItemNo);
  }
}

void TORVIntegerArray::CopyTo(int32_t* ar, int32_t itemNo, int32_t iCount) const {
  // Nothing is copied when the array is empty or iCount is not positive.
  if (ItemCount < 1 || iCount <= 0) return;
  std::copy_n(Items.begin() + itemNo, iCount, ar);
}

int32_t TORVIntegerArray::IndexOf(int32_t value) const {
  for (int32_t i = 0; i < ItemCount; ++i)
    if (Items[static_cast<size_t>(i)] == value) return i;
  // The first matching index wins; -1 means the value is absent.
  return -1;
}

// ---- TORVBitsArray ------------------------------------------------------------------------

namespace {

// Built once: a table is made with every bitmap, and every cursor of a table opens one.
const std::array<uint8_t, 256>& SetBitsPerByte() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    // Entry b is the number of set bits in b (entry 0x05 is 2); counting, rank and select add
    // these up byte by byte.
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
    return t;
  }();
  return table;
}

}  // namespace

namespace {

// Eight bytes of a bit array as one word whose bit k is bit k of the eight bytes' run.
uint64_t LoadBitsWord(const uint8_t* Bytes) {
  uint64_t word;
  std::memcpy(&word, Bytes, sizeof word);
  // Bit arrays are little-endian by byte, so a big-endian host swaps the bytes to keep byte 0 in
  // the word's low bits.
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

TORVBitsArray::TORVBitsArray() : FBitsTable(SetBitsPerByte().data()) {}

TORVBitsArray::~TORVBitsArray() {
  if (FBits) MemoryManager().FreeMem(FBits);
}

// Whole bytes are counted through the table and the bits of a partial last byte one by one, so
// stale bits at or above BitCount are not counted. Example: BitCount 12 counts byte 0 by table and
// bits 8..11 singly.
int32_t TORVBitsArray::CountSetBitsBelow(int32_t BitCount) const {
  int32_t count = 0;
  const int32_t whole = BitCount / 8;
  for (int32_t i = 0; i < whole; ++i) count += FBitsTable[FBits[i]];
  for (int32_t bit = whole * 8; bit < BitCount; ++bit) count += (FBits[bit >> 3] >> (bit & 7)) & 1;
  return count;
}

void TORVBitsArray::SetSize(int32_t Value) {
  // A non-positive size frees the buffer and zeroes both counts.
  if (Value <= 0) {
    MemoryManager().FreeAndNillMem(FBits);
    FBitCount = 0;
    FNonZeroBitCount = 0;
    return;
  }
  const int32_t new_bytes = (Value + 7) / 8;
  const int32_t old_count = FBitCount;
  if (FBits) {
    MemoryManager().ReallocMem(FBits, new_bytes, true);
  } else {
    FBits = static_cast<uint8_t*>(MemoryManager().AllocMem(new_bytes));
  }
  if (Value > old_count) {
    // Bits at or above the old count may still be set (SetAllBits fills whole bytes and
    // shrinking keeps the bytes): a grown array must show its new bits clear.
    const int32_t stale_end = std::min(Value, ((old_count + 7) / 8) * 8);
    for (int32_t bit = old_count; bit < stale_end; ++bit) FBits[bit >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
  }
  FBitCount = Value;
  // Shrinking recounts, since the bits cut off may have been set; growing keeps the count.
  if (Value < old_count) FNonZeroBitCount = CountSetBitsBelow(Value);
}

bool TORVBitsArray::GetBit(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EORVException(10394, "Invalid bit no = %d, number of bits = %d", {BitNo, FBitCount});
  return (FBits[BitNo >> 3] >> (BitNo & 7)) & 1;
}

void TORVBitsArray::SetBit(int32_t BitNo, bool Value) {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EORVException(10395, "Invalid bit no = %d, number of bits = %d", {BitNo, FBitCount});
  uint8_t& b = FBits[BitNo >> 3];
  const auto mask = static_cast<uint8_t>(1u << (BitNo & 7));
  const bool old = (b & mask) != 0;
  // Writing a bit's current value changes nothing, so the count moves only on a real flip.
  if (old == Value) return;
  if (Value) {
    b = static_cast<uint8_t>(b | mask);
    ++FNonZeroBitCount;
    // Setting widens the search bounds; clearing leaves them wider than needed, which still keeps
    // every set bit inside them.
    NoteSetBit(BitNo);
  } else {
    b = static_cast<uint8_t>(b & ~mask);
    --FNonZeroBitCount;
  }
}

// Recounts from the bytes instead of returning FNonZeroBitCount.
int32_t TORVBitsArray::GetNonZeroBitCount() const { return FBits ? CountSetBitsBelow(FBitCount) : 0; }

void TORVBitsArray::SetAllBits() {
  // Whole bytes are filled, so the spare bits of the last byte are set too; SetSize clears them
  // before a grown array can count them.
  if (FBits) std::memset(FBits, 0xFF, static_cast<size_t>(ByteCount()));
  FNonZeroBitCount = FBitCount;
  NoteAllBitsMaySet();
}

void TORVBitsArray::NoteSetBit(int32_t BitNo) {
  // Each relaxed store only moves a bound outward.
  if (BitNo < FLowestSet.load(std::memory_order_relaxed)) FLowestSet.store(BitNo, std::memory_order_relaxed);
  if (BitNo > FHighestSet.load(std::memory_order_relaxed)) FHighestSet.store(BitNo, std::memory_order_relaxed);
}

void TORVBitsArray::NoteAllBitsMaySet() {
  FLowestSet.store(0, std::memory_order_relaxed);
  FHighestSet.store(INT32_MAX, std::memory_order_relaxed);
}

bool TORVBitsArray::FindBit(bool Value, int32_t& BitNo) const {
  // A plain scan from bit 0 for the first bit equal to Value, clear or set.
  for (int32_t i = 0; i < FBitCount; ++i) {
    if (((FBits[i >> 3] >> (i & 7)) & 1) == static_cast<int>(Value)) {
      BitNo = i;
      return true;
    }
  }
  return false;
}

// Looks for set bits only. Without Restart the walk starts next to CurBitNo in the chosen
// direction.
bool TORVBitsArray::Find(bool Restart, bool GoForward, int32_t CurBitNo, int32_t& FoundBitNo) const {
  int32_t i = Restart ? (GoForward ? 0 : FBitCount - 1) : (GoForward ? CurBitNo + 1 : CurBitNo - 1);
  if (Restart) {
    // From an end: the first or last set bit tightens the bound for the next search.
    if (GoForward) i = std::max(FLowestSet.load(std::memory_order_relaxed), 0);
    if (!GoForward) i = std::min(FHighestSet.load(std::memory_order_relaxed), FBitCount - 1);
    int32_t found = -1;
    // The inner call is passed a start one step away from i, so the search begins at i itself.
    const bool ok = Find(false, GoForward, GoForward ? i - 1 : i + 1, found);
    std::atomic<int32_t>& bound = GoForward ? FLowestSet : FHighestSet;
    // Finding nothing stores the empty bounds INT32_MAX or -1, so a later restart ends at once
    // until a set bit widens them. Example: FLowestSet 500 with the first set bit at 517 leaves
    // FLowestSet at 517.
    bound.store(ok ? found : (GoForward ? INT32_MAX : -1), std::memory_order_relaxed);
    if (ok) FoundBitNo = found;
    return ok;
  }
  if (GoForward) {
    if (i < 0) i = 0;
    while (i < FBitCount) {
      // A record bitmap of a large file is mostly empty: whole words are skipped at once.
      if ((i & 63) == 0 && i + 64 <= FBitCount) {
        const uint64_t word = LoadBitsWord(FBits + (i >> 3));
        if (word == 0) {
          i += 64;
          continue;
        }
        // countr_zero gives the word's lowest set bit, the first one going forward.
        FoundBitNo = i + std::countr_zero(word);
        return true;
      }
      const uint8_t byte = FBits[i >> 3];
      // Whole empty bytes are skipped at once.
      if ((i & 7) == 0 && byte == 0) {
        i += 8;
        continue;
      }
      if ((byte >> (i & 7)) & 1) {
        FoundBitNo = i;
        return true;
      }
      ++i;
    }
  } else {
    if (i >= FBitCount) i = FBitCount - 1;
    while (i >= 0) {
      // When i is bit 63 of a word, the word holds bits i-63..i, all below FBitCount, and can be
      // tested at once.
      if ((i & 63) == 63) {
        const uint64_t word = LoadBitsWord(FBits + ((i - 63) >> 3));
        if (word == 0) {
          i -= 64;
          continue;
        }
        // countl_zero counts down from bit 63, so i minus it is the highest set bit. Example: only
        // bit 60 set gives 3 and i-3.
        FoundBitNo = i - std::countl_zero(word);
        return true;
      }
      const uint8_t byte = FBits[i >> 3];
      // An empty byte is skipped when i is its top bit.
      if ((i & 7) == 7 && byte == 0) {
        i -= 8;
        continue;
      }
      if ((byte >> (i & 7)) & 1) {
        FoundBitNo = i;
        return true;
      }
      --i;
    }
  }
  return false;
}

int32_t TORVBitsArray::GetBitNoByBitPosition(int32_t BitPosition) const {
  if (BitPosition < 0 || BitPosition >= FNonZeroBitCount)
    throw EORVException(10428, "Invalid bit no = %d, number of bits = %d", {BitPosition, FNonZeroBitCount});
  // With every bit set, a bit's rank equals its number.
  if (FNonZeroBitCount == FBitCount) return BitPosition;
  int32_t count = 0;
  int32_t byte_no = 0;
  const int32_t whole = FBitCount / 8;
  while (byte_no < whole && count + FBitsTable[FBits[byte_no]] <= BitPosition) count += FBitsTable[FBits[byte_no++]];
  // Example: bytes 0x00, 0x05 with BitPosition 1: byte 0 is skipped, byte 1's two bits stop the
  // skip, then bit 8 has rank 0 and bit 10 rank 1.
  for (int32_t bit = byte_no * 8; bit < FBitCount; ++bit) {
    if ((FBits[bit >> 3] >> (bit & 7)) & 1) {
      if (count == BitPosition) return bit;
      ++count;
    }
  }
  // Only a count that disagrees with the bits gets here (the two are kept in step).
  throw EORVException(10428, "Invalid bit no = %d, number of bits = %d", {BitPosition, FNonZeroBitCount});
}

int32_t TORVBitsArray::GetBitPositionByBitNo(int32_t BitNo) const {
  if (BitNo < 0 || BitNo >= FBitCount)
    throw EORVException(10429, "Invalid bit no = %d, number of bits = %d", {BitNo, FBitCount});
  if (FNonZeroBitCount == FBitCount) return BitNo;
  // Starting at -1 gives the first set bit rank 0.
  int32_t rank = -1;
  const int32_t byte_no = BitNo >> 3;
  for (int32_t i = 0; i < byte_no; ++i) rank += FBitsTable[FBits[i]];
  // The mask keeps bits 0..BitNo&7 of the last byte, BitNo included. Example: bits 8 and 10 set,
  // BitNo 10: mask 0x07 leaves 2 bits, so the answer is 1. A clear BitNo gets the rank of the last
  // set bit below it.
  const auto mask = static_cast<uint8_t>(0xFFu >> (7 - (BitNo & 7)));
  return rank + FBitsTable[FBits[byte_no] & mask];
}

void TORVBitsArray::SaveToStream(platform::TStream& Stream) const {
  // Layout: bit count, set-bit count, then the bytes, with a separate error code for each write.
  SaveInt32ToStream(FBitCount, Stream, 10398);
  SaveInt32ToStream(FNonZeroBitCount, Stream, 10427);
  if (FBitCount > 0) {
    if (!FBits) throw EORVException(10399, "Nil pointer occured");
    SaveDataToStream(FBits, ByteCount(), Stream, 10400);
  }
}

void TORVBitsArray::LoadFromStream(platform::TStream& Stream) {
  const int32_t bit_count = LoadInt32FromStream(Stream, 10401);
  const int32_t non_zero = LoadInt32FromStream(Stream, 10426);
  // Negative counts, or more set bits than bits, are rejected before the array is touched.
  if (bit_count < 0 || non_zero < 0 || non_zero > bit_count)
    throw EORVException(10515, "Invalid bits array: number of bits = %d, set bits = %d", {bit_count, non_zero});
  // Emptying first makes the next SetSize allocate a fresh buffer, so nothing of the old contents
  // remains.
  SetSize(0);
  SetSize(bit_count);
  if (bit_count > 0) {
    try {
      LoadDataFromStream(FBits, ByteCount(), Stream, 10402);
    } catch (...) {
      // A failed read leaves the array empty rather than half loaded, then passes the error on.
      SetSize(0);
      throw;
    }
    // Rank and select trust the count; one that disagrees with the bits would let them run
    // past the buffer.
    const int32_t actual = CountSetBitsBelow(bit_count);
    if (actual != non_zero) {
      SetSize(0);
      throw EORVException(10515, "Invalid bits array: number of bits = %d, set bits = %d", {bit_count, non_zero});
    }
  }
  FNonZeroBitCount = non_zero;
  // The loaded bits' extent is unknown, so the search bounds widen to the whole array.
  NoteAllBitsMaySet();
}

// ---- Scan conditions ----------------------------------------------------------------------

TORVScanSearchCondition::TORVScanSearchCondition(bool ExternalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(ExternalKeyRecordBuffer) {}

TORVScanSearchCondition::~TORVScanSearchCondition() {
  // An external buffer is not freed here.
  if (!FExternalKeyRecordBuffer && KeyRecordBuffer) MemoryManager().FreeMem(KeyRecordBuffer);
}

void TORVScanSearchCondition::ClearKeyRecordBuffer() {
  // Only an owned buffer is freed; an external one is just dropped.
  if (!FExternalKeyRecordBuffer) MemoryManager().FreeAndNillMem(KeyRecordBuffer);
  KeyRecordBuffer = nullptr;
}

void TORVScanSearchCondition::Assign(const TORVScanSearchCondition& Source) {
  if (&Source == this) return;
  Condition = Source.Condition;
  // Clearing runs before the flag is reset, so the old buffer is freed only if this condition
  // owned it.
  ClearKeyRecordBuffer();
  if (Source.KeyRecordBuffer && Source.KeyRecordBufferSize > 0) {
    // The key goes into a buffer of this condition's own, so the copy is owned even when the
    // source's buffer was external.
    KeyRecordBuffer = MemoryManager().GetMem(Source.KeyRecordBufferSize);
    std::memcpy(KeyRecordBuffer, Source.KeyRecordBuffer, static_cast<size_t>(Source.KeyRecordBufferSize));
  }
  FExternalKeyRecordBuffer = false;
  // The size is copied even when no buffer was copied.
  KeyRecordBufferSize = Source.KeyRecordBufferSize;
  KeyFieldCount = Source.KeyFieldCount;
  IndexID = Source.IndexID;
  Expression = Source.Expression;
  CreatedFromExpression = Source.CreatedFromExpression;
  PartialCompare = Source.PartialCompare;
  ParentExpressions = Source.ParentExpressions;
  ParentExpressionNodes = Source.ParentExpressionNodes;
}

void TORVScanSearchConditionArray::Delete(int32_t ItemNo) {
  // A bad number or a null entry raises; erasing destroys the condition through its unique_ptr.
  if (ItemNo < 0 || ItemNo >= Count())
    throw EORVException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {ItemNo, Count()});
  if (!Items[static_cast<size_t>(ItemNo)]) throw EORVException(10414, "Nil pointer occured");
  Items.erase(Items.begin() + ItemNo);
}

void TORVScanSearchConditionArray::AddExpression(IORVScanExpression* Expression) {
  // The wrapper owns no key buffer and keeps IndexID -1; it only carries the expression.
  auto condition = std::make_unique<TORVScanSearchCondition>(false);
  condition->Expression = Expression;
  Items.push_back(std::move(condition));
}

void TORVScanSearchConditionArray::AddCondition(const TORVScanSearchCondition& ScanSearchCondition) {
  // A condition must name an index or carry an expression; a deep copy is stored, so the caller
  // keeps its own.
  if (!ScanSearchCondition.Expression && ScanSearchCondition.IndexID == -1)
    throw EORVException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {ScanSearchCondition.IndexID, Count()});
  auto condition = std::make_unique<TORVScanSearchCondition>(false);
  condition->Assign(ScanSearchCondition);
  Items.push_back(std::move(condition));
}

void TORVScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(const IORVScanIndexDefs& IndexDefs,
                                                                            int32_t SessionID) {
  // Only the conditions present now: the expressions append to this array as they go.
  const int32_t initial = Count();
  for (int32_t i = 0; i < initial; ++i)
    if (IORVScanExpression* e = Items[static_cast<size_t>(i)]->Expression) e->CreateIndexScanConditions(IndexDefs, *this, SessionID);
  // Expressions are gathered from the whole array after the calls above have added their
  // conditions.
  std::vector<IORVScanExpression*> expressions;
  for (const auto& c : Items)
    if (c->Expression) expressions.push_back(c->Expression);
  if (expressions.empty()) return;
  for (int32_t i = 0; i < Count(); ++i) {
    const TORVScanSearchCondition& c = *Items[static_cast<size_t>(i)];
    // Only index conditions are extended; wrappers of expressions and index ids without a
    // definition are skipped.
    if (c.Expression) continue;
    if (const TORVIndexDef* def = IndexDefs.FindIndexDefByObjectID(c.IndexID))
      TryToExtendMultiFieldIndexCondition(i, IndexDefs, def, expressions);
  }
}

void TORVScanSearchConditionArray::TryToExtendMultiFieldIndexCondition(
    int32_t ConditionNo, const IORVScanIndexDefs& IndexDefs, const TORVIndexDef* IndexDef,
    const std::vector<IORVScanExpression*>& Expressions) {
  // Single-column indexes and out-of-range numbers leave the condition unchanged.
  if (!IndexDef || IndexDefs.GetIndexColumnCount(IndexDef) < 2) return;
  if (ConditionNo < 0 || ConditionNo >= Count()) return;
  bool extended = true;
  // Passes repeat until none extends the condition, so each success may be followed by a
  // comparison on the next column.
  while (extended) {
    extended = false;
    for (IORVScanExpression* e : Expressions) {
      if (e->ExtendMultiFieldIndexCondition(*Items[static_cast<size_t>(ConditionNo)], IndexDef)) {
        extended = true;  // every success starts the pass again from the first expression
        break;
      }
    }
  }
}

namespace {
// The chosen condition numbers are tested as members of a set of 0..255, so -1 (none) and
// numbers beyond that range match no condition.
bool IsChosen(int32_t i, int32_t a, int32_t b) {
  auto in = [i](int32_t n) { return n >= 0 && n <= 255 && n == i; };
  return in(a) || in(b);
}
}  // namespace

void TORVScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(int32_t& ScanConditionNo,
                                                                                int32_t& ScanEndConditionNo) {
  int32_t i = 0;
  // The loop stops before the last item, so the last condition is never examined.
  while (i < Count() - 1) {
    const TORVScanSearchCondition& c = *Items[static_cast<size_t>(i)];
    if (IsChosen(i, ScanConditionNo, ScanEndConditionNo) || !c.CreatedFromExpression) {
      ++i;
      continue;
    }
    // Only conditions created from expressions that are not chosen get here.
    Delete(i);
    // Chosen numbers above the deleted item shift down to keep naming the same conditions.
    // Example: chosen 3, deleting 1 makes it 2.
    if (ScanConditionNo > i) --ScanConditionNo;
    if (ScanEndConditionNo > i) --ScanEndConditionNo;
    // The walk restarts from the front after each deletion.
    i = 0;
  }
}

void TORVScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t ScanConditionNo,
                                                                          int32_t ScanEndConditionNo) {
  // The expressions are gathered first, so Items is not being walked while RemoveExtractedNodes
  // runs with this array.
  std::vector<IORVScanExpression*> expressions;
  for (const auto& c : Items)
    if (c->Expression) expressions.push_back(c->Expression);
  for (IORVScanExpression* e : expressions) e->RemoveExtractedNodes(*this, ScanConditionNo, ScanEndConditionNo);
}

void TORVScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t ScanConditionNo,
                                                                          int32_t ScanEndConditionNo) {
  for (int32_t i = 0; i < Count(); ++i) {
    // Only the chosen conditions hold nodes taken out of expressions.
    if (!IsChosen(i, ScanConditionNo, ScanEndConditionNo)) continue;
    const TORVScanSearchCondition& c = *Items[static_cast<size_t>(i)];
    // Nodes pair with expressions by index, the shorter list bounds the pairs, and a null
    // expression is skipped.
    const size_t n = std::min(c.ParentExpressions.size(), c.ParentExpressionNodes.size());
    for (size_t k = 0; k < n; ++k)
      if (c.ParentExpressions[k]) c.ParentExpressions[k]->AddNode(c.ParentExpressionNodes[k]);
  }
}

}  // namespace orv
