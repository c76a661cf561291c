/*
 * Checks the ORV storage types against fixed values, byte layouts and brute-force models. It
 * covers the enumerations and lock matrix, the stored-record byte order, null flags, temporary
 * names, the grow and shrink policy of TORVIntegerArray, rank, select and Find on TORVBitsArray,
 * block position lookup, scan-condition planning, and key-path order and bitmap numbers.
 * Scan-condition planning runs against small fakes of the index definitions and scan expressions.
 * Random cases use fixed-seed mt19937 generators, so each failure repeats with the same data. Each
 * ExpectCode call names the native error code expected from the callable, and some also name the
 * full message.
 */
#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/orv_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <set>
#include <vector>

#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

// Pins the numeric values of several enumerators so that any reordering of those enumerations
// fails here, then treats LocksCompatible as a 7 by 7 table indexed by lock type.
TEST(ORVTypes, EnumerationsAndLockMatrix) {
  EXPECT_EQ(doSQRT, 65);
  EXPECT_EQ(doLIKE, 15);
  EXPECT_EQ(doCAST, 46);
  EXPECT_EQ(cmprBothNull, 5);
  EXPECT_EQ(scGreaterEqual, 5);
  EXPECT_EQ(bmtSynchronize, 5);
  EXPECT_EQ(kiSave, 5);
  EXPECT_EQ(aftGuid, 36);
  // The matrix is symmetric; ltX excludes everything, ltIS and ltU admit all but ltX.
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) EXPECT_EQ(LocksCompatible[a][b], LocksCompatible[b][a]) << a << "," << b;
  // The symmetry loop above means these rows also fix the matching columns: ltX conflicts with
  // every lock, and ltIS and ltU conflict only with ltX.
  for (int b = 0; b < 7; ++b) {
    EXPECT_FALSE(LocksCompatible[ltX][b]);
    EXPECT_EQ(LocksCompatible[ltIS][b], b != ltX);
    EXPECT_EQ(LocksCompatible[ltU][b], b != ltX);
  }
  // Single pairs that the row rules leave open: ltRW conflicts with ltS and with itself, ltXIRW
  // conflicts with itself and with ltSIRW, and ltSIRW coexists with ltRW.
  EXPECT_FALSE(LocksCompatible[ltS][ltRW]);
  EXPECT_FALSE(LocksCompatible[ltSIRW][ltXIRW]);
  EXPECT_TRUE(LocksCompatible[ltSIRW][ltRW]);
  EXPECT_FALSE(LocksCompatible[ltXIRW][ltXIRW]);
  EXPECT_FALSE(LocksCompatible[ltRW][ltRW]);
}

TEST(ORVTypes, StoredRecordsAreLittleEndianFieldByField) {
  uint8_t b[20] = {};
  // The 32-bit part is written first, then the 16-bit part, with no padding: 0x01020304 becomes 04
  // 03 02 01 and 0xA0B0 becomes B0 A0, six bytes in all.
  TORVPageItemID{0x01020304, 0xA0B0}.WriteTo(b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{4, 3, 2, 1, 0xB0, 0xA0}));
  EXPECT_EQ(TORVPageItemID::ReadFrom(b), (TORVPageItemID{0x01020304, 0xA0B0}));
  // A negative first part is stored as two's complement, so -1 fills its four bytes with 0xFF.
  TORVPageItemID{-1, 0}.WriteTo(b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));

  // Field sizes are 4, 8 and 8 bytes, which gives the 20-byte buffer, and the last field is
  // negative to check sign handling.
  TORVPartialTemporaryBLOBDescriptor d{3, 0x1122334455, -2};
  d.WriteTo(b);
  // struct.pack('<iqq', 3, 0x1122334455, -2)
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,
                                         0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 20), expected);
  const auto back = TORVPartialTemporaryBLOBDescriptor::ReadFrom(b);
  EXPECT_EQ(back.NumBlocks, 3);
  EXPECT_EQ(back.UncompressedSize, 0x1122334455);
  EXPECT_EQ(back.CompressedSize, -2);
}

TEST(ORVTypes, NullFlags) {
  uint8_t flags[3] = {};
  // Flag i lives in byte i/8 at bit i%8, least significant bit first: 0 gives byte 0 0x01, 9 gives
  // byte 1 0x02, and 23 gives byte 2 0x80.
  SetNullFlag(true, 0, flags);
  SetNullFlag(true, 9, flags);
  SetNullFlag(true, 23, flags);
  EXPECT_EQ(flags[0], 0x01);
  EXPECT_EQ(flags[1], 0x02);
  EXPECT_EQ(flags[2], 0x80);
  EXPECT_TRUE(CheckNullFlag(9, flags));
  EXPECT_FALSE(CheckNullFlag(8, flags));
  // Clearing touches only its own bit, so byte 1, which held only flag 9, returns to zero.
  SetNullFlag(false, 9, flags);
  EXPECT_FALSE(CheckNullFlag(9, flags));
  EXPECT_EQ(flags[1], 0);
}

TEST(ORVTypes, TemporaryNamesAreBracedGuids) {
  // Uppercase hex, version digit 4 and variant 8, 9, A or B are the layout of a random RFC 4122
  // UUID.
  const std::regex form(R"(TEMPORARY_TABLE_\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = GetTemporaryName("TEMPORARY_TABLE_");
    // 54 is the 16-character prefix plus 36 GUID characters and two braces.
    ASSERT_EQ(name.size(), 54u);
    ASSERT_TRUE(std::regex_match(name, form)) << name;
    seen.insert(name);
  }
  // All 1000 names must differ.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TORVIntegerArray, GrowthAndShrinkSteps) {
  // The step starts at 10 and doubles before each growth, capped at 100: 0+20=20, 20+40=60,
  // 60+80=140, then 140+min(160,100)=240.
  TORVIntegerArray a(0, 10, 100);
  std::vector<int32_t> allocs;
  for (int i = 1; i <= 141; ++i) {
    a.Append(i);
    if (allocs.empty() || allocs.back() != a.AllocItemCount) allocs.push_back(a.AllocItemCount);
  }
  EXPECT_EQ(allocs, (std::vector<int32_t>{20, 60, 140, 240}));
  // The cap is kept as the step once reached.
  EXPECT_EQ(a.AllocBy, 100);

  TORVIntegerArray b(0, 10, 100);
  for (int i = 0; i < 21; ++i) b.Append(i);
  ASSERT_EQ(b.AllocItemCount, 60);
  b.SetSize(20);  // 60 - 20 > 10: the storage shrinks and the shrink step doubles
  EXPECT_EQ(b.AllocItemCount, 20);
  // When storage shrinks, it is cut exactly to the new size and the shrink threshold doubles from
  // 10 to 20.
  EXPECT_EQ(b.deAllocBy, 20);
  // Shrinking keeps the surviving items.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b[i], i);
  b.Append(99);  // the step reached so far (40) doubles again
  EXPECT_EQ(b.AllocItemCount, 100);
  b.SetSize(5);  // 100 - 5 > 20
  EXPECT_EQ(b.AllocItemCount, 5);
  b.SetSize(3);  // 5 - 3 <= 40: kept
  EXPECT_EQ(b.AllocItemCount, 5);
  // SetSize changes the count even when it keeps the storage.
  EXPECT_EQ(b.ItemCount, 3);

  // Deleting lowers the count before SetSize, so it never releases storage.
  TORVIntegerArray c(0, 10, 100);
  for (int i = 0; i < 21; ++i) c.Append(i);
  // Delete(0) shifts the rest down, so after 15 deletions the first item is the value 15.
  for (int i = 0; i < 15; ++i) c.Delete(0);
  EXPECT_EQ(c.AllocItemCount, 60);
  EXPECT_EQ(c.ItemCount, 6);
  EXPECT_EQ(c[0], 15);
  // Size zero drops the storage entirely, not just the count.
  c.SetSize(0);
  EXPECT_EQ(c.AllocItemCount, 0);
  EXPECT_TRUE(c.Items.empty());
  c.Append(1);
  EXPECT_EQ(c.AllocItemCount, 80);  // the step reached so far doubled, not the initial one
}

TEST(TORVIntegerArray, EditsMatchAVectorModel) {
  std::mt19937 rng(7);
  // A growth step of 1 makes reallocation frequent, so copying during growth gets exercised.
  TORVIntegerArray a(0, 1, 100);
  std::vector<int32_t> model;
  for (int step = 0; step < 5000; ++step) {
    const int op = static_cast<int>(rng() % 6);
    const int n = static_cast<int>(model.size());
    const int32_t v = static_cast<int32_t>(rng() % 1000);
    if (op == 0 || n == 0) {
      a.Append(v);
      model.push_back(v);
    } else if (op == 1) {
      const int at = static_cast<int>(rng() % static_cast<unsigned>(n + 3));  // also beyond the end
      a.Insert(at, v);
      // An Insert past the end behaves as an append, which the model mirrors with min(at, n).
      model.insert(model.begin() + std::min(at, n), v);
    } else if (op == 2) {
      const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
      a.Delete(at);
      model.erase(model.begin() + at);
    } else if (op == 3) {
      const int from = static_cast<int>(rng() % static_cast<unsigned>(n));
      const int to = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      if (to == n && to == from + 1) continue;  // no neighbour to swap with
      a.MoveTo(from, to);
      // Neighbours swap. Otherwise the item is taken out and placed before the item that stood at
      // `to`, which is index to-1 when moving up: [a,b,c,d] with MoveTo(0,3) gives [b,c,a,d]. With
      // from equal to to, no branch runs and the model stays unchanged.
      if (to == from + 1 || to == from - 1) {
        std::swap(model[static_cast<size_t>(from)], model[static_cast<size_t>(to)]);
      } else if (to < from) {
        const int32_t x = model[static_cast<size_t>(from)];
        model.erase(model.begin() + from);
        model.insert(model.begin() + to, x);
      } else if (to > from + 1) {
        const int32_t x = model[static_cast<size_t>(from)];
        model.erase(model.begin() + from);
        model.insert(model.begin() + to - 1, x);
      }
    } else if (op == 4) {
      // IndexOf must return the first match, or -1 when the value is absent.
      EXPECT_EQ(a.IndexOf(v), [&] {
        auto it = std::find(model.begin(), model.end(), v);
        return it == model.end() ? -1 : static_cast<int32_t>(it - model.begin());
      }());
    } else {
      // The new size is at most n, so this op only shrinks or keeps the count.
      const int size = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      a.SetSize(size);
      model.resize(static_cast<size_t>(size));
    }
    ASSERT_EQ(a.ItemCount, static_cast<int32_t>(model.size()));
    ASSERT_LE(a.ItemCount, a.AllocItemCount);
    // Only the first ItemCount entries are compared, because Items may be longer than the count.
    ASSERT_TRUE(std::equal(model.begin(), model.end(), a.Items.begin())) << "step " << step;
  }
  TORVIntegerArray copy;
  copy.Assign(a);
  EXPECT_TRUE(std::equal(model.begin(), model.end(), copy.Items.begin()));
  std::vector<int32_t> out(model.size());
  // CopyTo is called only when there is something to copy.
  if (!model.empty()) a.CopyTo(out.data(), 0, static_cast<int32_t>(model.size()));
  EXPECT_EQ(out, model);
}

TEST(TORVBitsArray, RankAndSelectMatchBruteForce) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(rng() % 300);
    const unsigned density = rng() % 4;  // sparse .. all set
    TORVBitsArray bits;
    bits.SetSize(n);
    std::vector<bool> model(static_cast<size_t>(n));
    if (density == 3) {
      bits.SetAllBits();
      model.assign(static_cast<size_t>(n), true);
    }
    for (int i = 0; i < n; ++i) {
      if (density == 3) break;
      // Density d sets each bit with probability d/4, so d=0 leaves the array empty. Density 3
      // instead uses SetAllBits and breaks out of this loop at once.
      const bool v = (rng() % 4) < density;
      bits.SetBit(i, v);
      model[static_cast<size_t>(i)] = v;
    }
    const int set = static_cast<int>(std::count(model.begin(), model.end(), true));
    ASSERT_EQ(bits.NonZeroBitCount(), set);
    // Both count accessors must agree with the model.
    ASSERT_EQ(bits.GetNonZeroBitCount(), set);
    int rank = -1;
    std::vector<int> positions;
    for (int i = 0; i < n; ++i) {
      if (model[static_cast<size_t>(i)]) {
        ++rank;
        positions.push_back(i);
      }
      // Rank: the position of the last set bit at or before i among the set bits, or -1 before the
      // first one. Bits 1,0,1 give 0,0,1.
      ASSERT_EQ(bits.GetBitPositionByBitNo(i), rank) << "n=" << n << " bit " << i;
      ASSERT_EQ(bits.GetBit(i), model[static_cast<size_t>(i)]);
    }
    // Select is the inverse of rank and returns the index of the r-th set bit.
    for (int r = 0; r < set; ++r) ASSERT_EQ(bits.GetBitNoByBitPosition(r), positions[static_cast<size_t>(r)]);
    // Find in both directions walks exactly the set bits.
    std::vector<int> forward, backward;
    int32_t found = 0;
    // A first call (true) starts from the chosen end and ignores `from`. Later calls (false)
    // continue strictly past the last bit found, in the same direction.
    for (bool ok = bits.Find(true, true, 0, found); ok; ok = bits.Find(false, true, found, found)) forward.push_back(found);
    for (bool ok = bits.Find(true, false, 0, found); ok; ok = bits.Find(false, false, found, found)) backward.push_back(found);
    EXPECT_EQ(forward, positions);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, positions);
    int32_t first_clear = -1;
    const auto it = std::find(model.begin(), model.end(), false);
    // FindBit reports whether any clear bit exists and writes the first one.
    EXPECT_EQ(bits.FindBit(false, first_clear), it != model.end());
    if (it != model.end()) { EXPECT_EQ(first_clear, static_cast<int32_t>(it - model.begin()));
    }
  }
}

// Long, mostly empty arrays (a record bitmap of a large file): Find from every start point, in
// both directions, lands on the next set bit, at word edges and at the array's ragged end.
TEST(TORVBitsArray, FindOverLongEmptyRunsMatchesBruteForce) {
  std::mt19937 rng(5);
  // Sizes straddle the 64-bit word edges and end with partial words.
  for (const int n : {1, 63, 64, 65, 127, 128, 129, 191, 1000, 4099}) {
    for (int round = 0; round < 6; ++round) {
      TORVBitsArray bits;
      bits.SetSize(n);
      std::vector<bool> model(static_cast<size_t>(n));
      // Round 0 leaves the array empty, so every search must fail.
      const int marks = round == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
      for (int m = 0; m < marks; ++m) {
        // Word edges first, then anywhere.
        const int edges[] = {0, 63, 64, n - 1, n - 64};
        // In odd rounds the first two marks go on word edges. n-64 is negative for small n and is
        // skipped below, as is any other out-of-range edge.
        const int at = m < 2 && round % 2 ? edges[rng() % 5] : static_cast<int>(rng() % static_cast<unsigned>(n));
        if (at < 0 || at >= n) continue;
        bits.SetBit(at, true);
        model[static_cast<size_t>(at)] = true;
      }
      // `from` runs one past each end. A continuing search excludes `from` itself, so the expected
      // next bit starts at from+1 and the expected previous bit starts at from-1, both clamped to
      // the array.
      for (int from = -1; from <= n; ++from) {
        int expect_next = -1, expect_prev = -1;
        for (int k = std::max(from + 1, 0); k < n; ++k)
          if (model[static_cast<size_t>(k)]) {
            expect_next = k;
            break;
          }
        for (int k = std::min(from - 1, n - 1); k >= 0; --k)
          if (model[static_cast<size_t>(k)]) {
            expect_prev = k;
            break;
          }
        int32_t found = -1;
        ASSERT_EQ(bits.Find(false, true, from, found), expect_next >= 0) << "n=" << n << " from " << from;
        if (expect_next >= 0) ASSERT_EQ(found, expect_next) << "n=" << n << " from " << from;
        found = -1;
        ASSERT_EQ(bits.Find(false, false, from, found), expect_prev >= 0) << "n=" << n << " from " << from;
        if (expect_prev >= 0) ASSERT_EQ(found, expect_prev) << "n=" << n << " from " << from;
      }
    }
  }
  // Bits past the end that SetAllBits left set in the last byte are never found.
  TORVBitsArray bits;
  bits.SetSize(130);
  bits.SetAllBits();
  // Byte 8 holds bits 64..71, so after shrinking to 67 its bits 67..71 stay set in storage while
  // every bit in range is cleared.
  bits.SetSize(67);
  for (int i = 0; i < 67; ++i) bits.SetBit(i, false);
  int32_t found = -1;
  // Both directions must stop at bit 67 instead of finding the leftover bits.
  EXPECT_FALSE(bits.Find(true, true, 0, found));
  EXPECT_FALSE(bits.Find(true, false, 0, found));
}

// A search from an end starts where the last one found the first or last set bit: every change
// between searches (a bit set or cleared below or above it, the size changed, all bits set, the
// array loaded from a stream) must still be seen.
TEST(TORVBitsArray, SearchesFromAnEndSeeEveryChange) {
  std::mt19937 rng(23);
  TORVBitsArray bits;
  std::vector<bool> model;
  const auto check = [&](int step) {
    const auto first = std::find(model.begin(), model.end(), true);
    const auto last = std::find(model.rbegin(), model.rend(), true);
    int32_t found = -1;
    ASSERT_EQ(bits.Find(true, true, 0, found), first != model.end()) << "step " << step;
    if (first != model.end()) ASSERT_EQ(found, first - model.begin()) << "step " << step;
    ASSERT_EQ(bits.Find(true, false, 0, found), last != model.rend()) << "step " << step;
    // rend()-last-1 turns the reverse iterator into a forward index.
    if (last != model.rend()) ASSERT_EQ(found, model.rend() - last - 1) << "step " << step;
  };
  for (int step = 0; step < 3000; ++step) {
    // Out of 20 ops, 0 resizes, 1 sets all bits only on every seventh step (otherwise it sets a
    // bit), 2 reloads from a stream, 3..10 set a bit, and 11..19 clear one.
    const unsigned op = rng() % 20;
    const int n = static_cast<int>(model.size());
    if (op == 0) {
      const int size = static_cast<int>(rng() % 700);
      bits.SetSize(size);
      // Newly exposed bits must read as clear, as the model fills them with false.
      model.resize(static_cast<size_t>(size), false);
    } else if (op == 1 && step % 7 == 0) {
      bits.SetAllBits();
      model.assign(model.size(), true);
    } else if (op == 2) {
      TORVMemoryStream stream;
      bits.SaveToStream(stream);
      stream.SetPosition(0);
      // Emptying the array before loading means the load must rebuild all state, including where
      // an end search starts.
      bits.SetSize(0);
      bits.LoadFromStream(stream);
    } else if (n > 0) {
      const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
      const bool v = op < 11;
      bits.SetBit(at, v);
      model[static_cast<size_t>(at)] = v;
    }
    check(step);
  }
}

TEST(TORVBitsArray, BoundsAndErrors) {
  TORVBitsArray bits;
  bits.SetSize(10);
  bits.SetBit(5, true);
  EXPECT_EQ(bits.GetBitPositionByBitNo(4), -1);  // an unset bit below the first set bit
  // Bit 9 is clear, but the last set bit at or before it is bit 5, the first set bit, so the rank
  // is 0.
  EXPECT_EQ(bits.GetBitPositionByBitNo(9), 0);
  // A bit number must be below BitCount, and the message reports both values.
  ExpectCode(10394, [&] { bits.GetBit(10); }, "Invalid bit no = 10, number of bits = 10 - Native error: 10394");
  ExpectCode(10395, [&] { bits.SetBit(10, true); });
  // Select fails for position 1 when only one bit is set, and the message reports the set-bit
  // count as the number of bits.
  ExpectCode(10428, [&] { bits.GetBitNoByBitPosition(1); }, "Invalid bit no = 1, number of bits = 1 - Native error: 10428");
  ExpectCode(10429, [&] { bits.GetBitPositionByBitNo(10); });
  bits.SetBit(5, true);  // unchanged: the count stays
  EXPECT_EQ(bits.NonZeroBitCount(), 1);
}

TEST(TORVBitsArray, GrowingNeverShowsStaleBits) {
  // SetAllBits fills whole bytes and shrinking keeps the bytes; bits that come back with a
  // larger size must read as clear.
  TORVBitsArray bits;
  bits.SetSize(10);
  bits.SetAllBits();
  // 10 bits take two bytes. Byte 1 is filled whole although only bits 8 and 9 are in range.
  EXPECT_EQ(bits.Bits()[1], 0xFF);  // the stored bytes keep the filled padding
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  // Growing to 13 exposes bits 10..12 of the filled byte, and these must read as clear while the
  // count stays 10.
  bits.SetSize(13);
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 10);
  for (int i = 10; i < 13; ++i) EXPECT_FALSE(bits.GetBit(i)) << i;
  // Shrinking below the set bits lowers the count to the four set bits 0..3.
  bits.SetSize(4);
  EXPECT_EQ(bits.NonZeroBitCount(), 4);
  // The array now needs a third byte, and bits 4..23 must read as clear, including those left in
  // byte 1 from the earlier fill.
  bits.SetSize(24);
  EXPECT_EQ(bits.NonZeroBitCount(), 4);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 4);
  for (int i = 4; i < 24; ++i) EXPECT_FALSE(bits.GetBit(i)) << i;
  bits.SetSize(0);
  EXPECT_EQ(bits.BitCount(), 0);
  // Size zero releases the bytes, so Bits() returns null.
  EXPECT_EQ(bits.Bits(), nullptr);
}

TEST(TORVBitsArray, StreamForm) {
  TORVBitsArray bits;
  bits.SetSize(10);
  bits.SetBit(0, true);
  bits.SetBit(9, true);
  TORVMemoryStream stream;
  bits.SaveToStream(stream);
  // The layout is a 32-bit bit count, a 32-bit set-bit count, then ceil(10/8)=2 bytes: 4+4+2=10.
  ASSERT_EQ(stream.GetSize(), 10);
  const auto* raw = static_cast<const uint8_t*>(stream.Memory());
  // struct.pack('<ii', 10, 2) + bytes([0x01, 0x02])
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 10), (std::vector<uint8_t>{10, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x02}));
  stream.SetPosition(0);
  TORVBitsArray back;
  back.LoadFromStream(stream);
  EXPECT_EQ(back.BitCount(), 10);
  EXPECT_EQ(back.NonZeroBitCount(), 2);
  EXPECT_EQ(back.GetBitNoByBitPosition(1), 9);

  // A stored count that disagrees with the bits would let select run past the buffer.
  auto load = [](std::vector<uint8_t> bytes) {
    TORVMemoryStream s;
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    TORVBitsArray b;
    b.LoadFromStream(s);
  };
  // A count of 5 against bytes that hold 2 set bits is rejected.
  ExpectCode(10515, [&] { load({10, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x02}); });
  // A negative bit count with a zero set count is rejected with the same code.
  ExpectCode(10515, [&] { load({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}); });
  // One data byte where 10 bits need two is rejected.
  ExpectCode(10402, [&] { load({10, 0, 0, 0, 2, 0, 0, 0, 0x01}); });
  // A header cut off inside the second field is rejected.
  ExpectCode(10426, [&] { load({10, 0, 0, 0, 2}); });
}

TEST(TORVCompressedStreamBlockHeadersArray, FindPosition) {
  TORVCompressedStreamBlockHeadersArray a;
  // With no blocks, or a position below the first block, the result is 0. Otherwise it is the last
  // block whose start is at or below the position: 249 gives 1 and 1000 gives 2.
  EXPECT_EQ(a.FindPosition(5), 0);
  for (int64_t p : {0, 100, 250}) a.AppendItem({}, p);
  EXPECT_EQ(a.FindPosition(50), 0);
  EXPECT_EQ(a.FindPosition(100), 1);
  EXPECT_EQ(a.FindPosition(1000), 2);
  EXPECT_EQ(a.FindPosition(-5), 0);
  EXPECT_EQ(a.FindPosition(249), 1);
}

// ---- Scan conditions with a stand-in for the expression engine ----------------------------

struct FakeIndexDefs : IORVScanIndexDefs {
  // Object ids 10 (one column) and 20 (three columns); the pointers only need to be distinct.
  const TORVIndexDef* FindIndexDefByObjectID(int32_t ObjectID) const override {
    // The addresses of the two ints serve only as distinct pointer tokens and are never
    // dereferenced as index definitions.
    if (ObjectID == 10) return reinterpret_cast<const TORVIndexDef*>(&one);
    if (ObjectID == 20) return reinterpret_cast<const TORVIndexDef*>(&three);
    return nullptr;
  }
  int32_t GetIndexColumnCount(const TORVIndexDef* d) const override {
    return d == reinterpret_cast<const TORVIndexDef*>(&three) ? 3 : 1;
  }
  int one = 1, three = 3;
};

struct FakeScanExpression : IORVScanExpression {
  // Adds one condition per entry of `makes` (the index id), created from this expression.
  std::vector<int32_t> makes;
  // Counts successful extensions. Once it reaches zero, every later offer fails.
  int extensions_left = 0;
  std::vector<std::pair<int32_t, int32_t>> removed;
  std::vector<TORVExpressionNode*> added;
  // The log is shared by both fakes, so it records the order in which expressions are offered
  // conditions.
  std::vector<std::string>* log = nullptr;
  std::string name;

  void CreateIndexScanConditions(const IORVScanIndexDefs&, TORVScanSearchConditionArray& a, int32_t) override {
    for (int32_t id : makes) {
      TORVScanSearchCondition c;
      c.Condition = scEqual;
      c.IndexID = id;
      c.KeyFieldCount = 1;
      c.CreatedFromExpression = true;
      c.ParentExpressions.push_back(this);
      // The node pointer encodes the index id, so that AddNode calls can be checked by value.
      c.ParentExpressionNodes.push_back(reinterpret_cast<TORVExpressionNode*>(static_cast<intptr_t>(id)));
      a.AddCondition(c);
    }
  }
  bool ExtendMultiFieldIndexCondition(TORVScanSearchCondition& c, const TORVIndexDef*) override {
    // Every offer is logged, including those that fail.
    if (log) log->push_back(name);
    if (extensions_left == 0) return false;
    --extensions_left;
    ++c.KeyFieldCount;
    return true;
  }
  void RemoveExtractedNodes(TORVScanSearchConditionArray&, int32_t a, int32_t b) override { removed.push_back({a, b}); }
  void AddNode(TORVExpressionNode* n) override { added.push_back(n); }
};

TEST(TORVScanSearchConditionArray, PlanningSequence) {
  FakeIndexDefs defs;
  std::vector<std::string> log;
  FakeScanExpression filter, where;
  filter.name = "filter";
  where.name = "where";
  filter.log = where.log = &log;
  filter.makes = {10, 20};
  where.makes = {20};
  where.extensions_left = 2;

  TORVScanSearchConditionArray a;
  a.AddExpression(&filter);
  a.AddExpression(&where);
  // An explicit condition on the three-column index, with its own key buffer.
  TORVScanSearchCondition explicit_condition(true);
  uint8_t key[4] = {1, 2, 3, 4};
  explicit_condition.KeyRecordBuffer = key;
  explicit_condition.KeyRecordBufferSize = 4;
  explicit_condition.IndexID = 20;
  explicit_condition.KeyFieldCount = 1;
  a.AddCondition(explicit_condition);
  // Each expression takes one entry, ahead of the explicit condition at 2.
  ASSERT_EQ(a.Count(), 3);
  // The array keeps a private copy of the key.
  EXPECT_NE(a[2].KeyRecordBuffer, key);
  EXPECT_FALSE(a[2].ExternalKeyRecordBuffer());
  key[0] = 9;
  EXPECT_EQ(static_cast<uint8_t*>(a[2].KeyRecordBuffer)[0], 1);

  // The created conditions follow the order of expressions and ids: 3 is filter's index 10, 4 is
  // filter's index 20, and 5 is where's index 20.
  a.CreateIndexScanConditionsFromExpressions(defs, 1);
  ASSERT_EQ(a.Count(), 6);  // 2 expressions, the explicit one, 3 made from expressions
  // Every condition without an expression on a multi-column index was offered for
  // extension; a success restarts the pass at the first expression.
  EXPECT_EQ(a[2].KeyFieldCount, 3);
  EXPECT_EQ(a[4].KeyFieldCount, 1);  // index 20, but the extensions were used up
  EXPECT_EQ(a[3].KeyFieldCount, 1);  // index 10 has one column: never offered
  EXPECT_EQ(log, (std::vector<std::string>{"filter", "where", "filter", "where", "filter", "where", "filter", "where",
                                           "filter", "where"}));

  // Choose condition 4 as start and none as end: the other conditions made from
  // expressions go, except the last one, which is never examined.
  int32_t start = 4, end = -1;
  a.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  ASSERT_EQ(a.Count(), 5);
  // Condition 3 (index 10) was removed, so the chosen start moves down from 4 to 3. Where's
  // condition, last in the array, stays.
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, -1);
  EXPECT_EQ(a[3].IndexID, 20);
  EXPECT_TRUE(a[4].CreatedFromExpression);

  a.ExtractChosenConditionsFromExpressions(start, end);
  // Every expression is told the chosen start and end, whatever its share in them.
  EXPECT_EQ(filter.removed, (std::vector<std::pair<int32_t, int32_t>>{{3, -1}}));
  EXPECT_EQ(where.removed, (std::vector<std::pair<int32_t, int32_t>>{{3, -1}}));
  a.ReturnExtractedConditionsToExpressions(start, end);
  // Only the chosen condition, made by filter from index 20, hands its node back, and only to its
  // parent expression. Where gets nothing.
  EXPECT_EQ(filter.added, (std::vector<TORVExpressionNode*>{reinterpret_cast<TORVExpressionNode*>(20)}));
  EXPECT_TRUE(where.added.empty());

  // ItemNo must be below ItemCount.
  ExpectCode(10413, [&] { a.Delete(5); }, "Invalid item number - ItemNo = 5, ItemCount = 5 - Native error: 10413");
  TORVScanSearchCondition bad;
  // A default condition has IndexID -1 and is refused.
  ExpectCode(10388, [&] { a.AddCondition(bad); }, "Invalid scan condition - indexID = -1, count = 5 - Native error: 10388");
  // Deleting the first entry shifts the rest down, so where's expression entry comes first.
  a.Delete(0);
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a[0].Expression, &where);
}

TEST(TORVScanSearchConditionArray, NoChoiceRemovesAllButTheLast) {
  FakeIndexDefs defs;
  FakeScanExpression e;
  // Three conditions on the one-column index, so no extension takes place.
  e.makes = {10, 10, 10};
  TORVScanSearchConditionArray a;
  a.AddExpression(&e);
  a.CreateIndexScanConditionsFromExpressions(defs, 1);
  ASSERT_EQ(a.Count(), 4);
  int32_t start = -1, end = -1;
  a.RemoveUnusedConditionsCreatedFromExpressions(start, end);
  // With neither start nor end chosen, every created condition but the last is removed, leaving
  // 4-2=2 entries.
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a[0].Expression, &e);
  EXPECT_TRUE(a[1].CreatedFromExpression);
}

TEST(TORVIndexPositionCache, StartsUnset) {
  TORVIndexPositionCache cache;
  EXPECT_EQ(cache.IndexID, -1);
  EXPECT_EQ(cache.TableState, -1);
  ASSERT_NE(cache.Position, nullptr);
  EXPECT_EQ(cache.Position->Count, 0);
}

// ---- Key paths ----------------------------------------------------------------------------

TEST(TORVKeyPath, OrderAndErrors) {
  TORVKeyPath a, b;
  // Arguments are page number, entry number and entry count, root level first.
  a.AddItem(5, 1, 3);
  a.AddItem(9, 2, 10);
  b.Assign(a);
  EXPECT_EQ(a.Compare(b), 0);
  b.Items[1].EntryNo = 3;
  // With equal roots, level 1 decides: entry 2 against 3 gives -1, and the reversed call gives 1.
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  b.Items[0].EntryNo = 0;
  EXPECT_EQ(a.Compare(b), 1);  // the root level decides first
  EXPECT_TRUE(a.PageExists(9));
  EXPECT_FALSE(a.PageExists(7));
  TORVKeyPath c;
  c.AddItem(5, 1, 3);
  // Comparing with a path of fewer levels fails.
  ExpectCode(20051, [&] { (void)a.Compare(c); });
  c.AddItem(8, 2, 10);
  // Comparing with a path of equal depth whose level-1 page differs, 8 against 9, fails with
  // another code.
  ExpectCode(20052, [&] { (void)a.Compare(c); });

  TORVKeyPath deep;
  for (int i = 0; i < TORVKeyPath::MaxLevels; ++i) deep.AddItem(i, 0, 1);
  // A full path refuses another level and keeps its count at MaxLevels.
  ExpectCode(20304, [&] { deep.AddItem(99, 0, 1); });
  EXPECT_EQ(deep.Count, TORVKeyPath::MaxLevels);
}

TEST(TORVKeyPath, ApproximatePosition) {
  TORVKeyPath p;
  p.AddItem(1, 0, 10);
  EXPECT_DOUBLE_EQ(p.GetApproxRecNoInPercents(), 0.0);
  p.Items[0].EntryNo = 9;
  // With one level, the result is the entry number over the entry count: 9/10 = 0.9.
  EXPECT_DOUBLE_EQ(p.GetApproxRecNoInPercents(), 0.9);
  TORVKeyPath q;
  q.AddItem(1, 1, 4);   // second of four subtrees
  q.AddItem(7, 5, 10);  // halfway through its leaf
  // Each level refines its parent's share: 1/4 + (5/10)/4 = 0.25 + 0.125 = 0.375.
  EXPECT_DOUBLE_EQ(q.GetApproxRecNoInPercents(), (1 * 10 + 5) / 40.0);
}

TEST(TORVKeyPath, BitmapNumbersRoundTrip) {
  std::mt19937 rng(3);
  // Each level is a digit in base max_entries+1, root first. With 670 and five levels the largest
  // number is about 671^5, near 1.4e14, which fits in int64.
  for (int max_entries : {1, 2, 7, 255, 670}) {
    for (int round = 0; round < 300; ++round) {
      TORVKeyPath p;
      const int levels = 1 + static_cast<int>(rng() % 5);
      for (int l = 0; l < levels; ++l)
        p.AddItem(100 + l, static_cast<int32_t>(rng() % static_cast<unsigned>(max_entries)), max_entries);
      const int64_t n = p.GetBitmapRecNoByIndexPosition(max_entries);
      // Every digit is its entry number plus one, so even an all-zero path gives at least 1.
      ASSERT_GE(n, 1);
      TORVKeyPath q;
      q.FillItemsByBitmapRecNo(n, max_entries);
      ASSERT_EQ(q.Count, p.Count);
      EXPECT_EQ(q.ItemNo, 0);
      for (int l = 0; l < levels; ++l) {
        EXPECT_EQ(q.Items[static_cast<size_t>(l)].EntryNo, p.Items[static_cast<size_t>(l)].EntryNo);
        // A number carries only entry numbers, so the restored levels have page -1 and count 0.
        EXPECT_EQ(q.Items[static_cast<size_t>(l)].PageNo, -1);
        EXPECT_EQ(q.Items[static_cast<size_t>(l)].EntryCount, 0);
      }
    }
  }
  // Numbers grow with the place in index order.
  TORVKeyPath a, b;
  a.AddItem(1, 0, 3);
  a.AddItem(2, 2, 3);
  b.AddItem(1, 1, 3);
  b.AddItem(3, 0, 3);
  // Digits 1,3 give 1*4+3 = 7, and digits 2,1 give 2*4+1 = 9, so the number follows path order.
  EXPECT_LT(a.GetBitmapRecNoByIndexPosition(3), b.GetBitmapRecNoByIndexPosition(3));
  // A digit 0 stands for no entry: such a number cannot become a path.
  TORVKeyPath z;
  ExpectCode(20306, [&] { z.FillItemsByBitmapRecNo(4, 3); });  // base 4: "10"
  // Zero has no digits and gives an empty path.
  z.FillItemsByBitmapRecNo(0, 3);
  EXPECT_EQ(z.Count, 0);
}

}  // namespace
}  // namespace orv
