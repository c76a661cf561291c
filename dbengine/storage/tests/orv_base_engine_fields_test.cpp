/*
 * Tests the field manager: autoincrement sequences and their bounds, counters that follow explicit
 * values, last values per session, and the saved block of counters. It also covers the memory and
 * disk record forms with their null-flag bytes, the BLOB block-size check and the defaults put
 * into a new record. Some tests drive a bare TORVBaseFieldManager, adding fields and calling
 * RecalcFieldOffsets and InitLastAutoIncValues before use. Others insert rows through a
 * TableFixture table and a TestCursor, so the counters move as rows are stored. Errors are checked
 * with ExpectCode by native code and, where one is given, the full message.
 */
#include "dbengine/storage/orv_base_engine_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/support/expression_double.h"
#include "dbengine/storage/tests/support/table_fixture.h"

namespace orv {
namespace {

using testing::AddField;
using testing::TableFixture;
using testing::TestCursor;

// ---- Autoincrement ---------------------------------------------------------------------------------

struct Sequence {
  const char* what;
  TORVAdvancedFieldType type;
  int64_t initial, increment, min, max;
  bool cycled;
  std::vector<int64_t> expected;  // values handed out; a trailing 20160 sentinel means "raises next"
};

// Marks a step in expected that must raise 20160; no case hands out INT64_MIN as a value, so the
// marker is unambiguous.
constexpr int64_t kRaises = std::numeric_limits<int64_t>::min();
// A maximum of 0 leaves the type's own limit in force, as the Byte case shows by stopping at 255.
constexpr int64_t kNoMax = 0;

TEST(TORVBaseFieldManager, AutoincrementSequences) {
  // Worked sequences: from 10 by 5 gives 15, 20, 25, so the initial value counts as already used.
  // A cycled sequence goes back to its minimum, so the Shortint case goes 127, -3. INT64_MAX-3
  // plus 2 gives INT64_MAX-1, and the next step would overflow, so it raises.
  const Sequence cases[] = {
      {"increment 0 counts by 1", aftAutoInc, 0, 0, 0, kNoMax, false, {1, 2, 3}},
      {"increment 5 from 10", aftAutoInc, 10, 5, 0, kNoMax, false, {15, 20, 25}},
      {"maximum 3 cycling from 1", aftAutoInc, 0, 1, 1, 3, true, {1, 2, 3, 1, 2}},
      {"maximum 3 not cycling", aftAutoInc, 0, 1, 1, 3, false, {1, 2, 3, kRaises}},
      {"a Shortint stops at 127", aftAutoIncShortint, 125, 1, 0, INT64_MAX, false, {126, 127, kRaises}},
      {"a Shortint cycles at 127", aftAutoIncShortint, 126, 1, -3, INT64_MAX, true, {127, -3, -2}},
      {"a Byte stops at 255", aftAutoIncByte, 254, 1, 0, kNoMax, false, {255, kRaises}},
      {"the maximum below the type's", aftAutoIncSmallint, 0, 10, 0, 25, false, {10, 20, kRaises}},
      {"64-bit overflow passes the maximum", aftAutoIncLargeint, INT64_MAX - 3, 2, 0, kNoMax, false,
       {INT64_MAX - 1, kRaises}},
      {"64-bit overflow cycles", aftAutoIncLargeint, INT64_MAX - 1, 1, 7, kNoMax, true, {INT64_MAX, 7, 8}},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.what);
    // A bare manager with no table; fields go straight into its FFieldDefs.
    TORVBaseFieldManager m(nullptr);
    TORVFieldDef* f = AddField(m.FFieldDefs, "ID", c.type);
    f->AutoincInitialValue = c.initial;
    f->AutoincIncrement = c.increment;
    f->AutoincMinValue = c.min;
    f->AutoincMaxValue = c.max;
    f->AutoincCycled = c.cycled;
    m.RecalcFieldOffsets();
    // Counters start at each field's initial value, so the first call returns initial plus
    // increment, for example 10 + 5 = 15.
    m.InitLastAutoIncValues();
    for (int64_t v : c.expected) {
      if (v == kRaises)
        ExpectCode(20160, [&] { m.GetNextAutoincVal(0); }, "Autoinc max value exceeded for field 'ID' - Native error: 20160");
      else
        EXPECT_EQ(m.GetNextAutoincVal(0), v);
    }
  }
}

TEST(TORVBaseFieldManager, AutoincrementFieldNumbers) {
  TORVBaseFieldManager m(nullptr);
  AddField(m.FFieldDefs, "ID", aftAutoInc);
  // An out-of-range field number and the field that exists but was never laid out or initialised
  // give different codes.
  ExpectCode(30402, [&] { m.GetNextAutoincVal(1); });
  ExpectCode(30403, [&] { m.GetNextAutoincVal(0); }, "Field #0 not found - Native error: 30403");
}

// A table with an autoincrement ID (Integer) and a Shortint autoincrement SI.
struct AutoincFixture : TableFixture {
  // SI's initial value can be set, so a test can start it near the Shortint limit of 127.
  explicit AutoincFixture(int64_t shortint_start = 0) {
    TORVFieldDefs f;
    AddField(f, "ID", aftAutoIncInteger);
    AddField(f, "SI", aftAutoIncShortint)->AutoincInitialValue = shortint_start;
    AddField(f, "V", aftInteger);
    Create(f);
  }
  // Reads the counter the table shares for a field, not any session's last value.
  int64_t Counter(int field) const { return Table().FFieldManager->FLastAutoIncValues[static_cast<size_t>(field)]; }
};

TEST(TORVBaseFieldManager, ExplicitValuesMoveTheCounterOnlyForward) {
  AutoincFixture fx;
  TestCursor& c = *fx.cursor;
  for (int i = 0; i < 7; ++i) ASSERT_EQ(c.InsertRow({{"V", i}}), 0);
  // Seven inserts without an ID leave the counter at 7.
  EXPECT_EQ(fx.Counter(0), 7);
  // An explicit ID and the counter expected after storing it: 5 and the negatives lie below the
  // counter and leave it alone, while 100 raises it. The lowest int32 value checks that a negative
  // is read as signed, not as a large unsigned number.
  struct Case {
    int64_t explicit_value;
    int64_t counter_after;
  } cases[] = {{5, 7}, {100, 100}, {-5, 100}, {-2147483647 - 1, 100}};
  for (const Case& k : cases) {
    ASSERT_EQ(c.InsertRow({{"ID", k.explicit_value}}), 0) << c.FErrorMessage;
    EXPECT_EQ(fx.Counter(0), k.counter_after) << "after storing " << k.explicit_value;
  }
  // The next generated ID follows the highest explicit one: 100 + 1.
  ASSERT_EQ(c.InsertRow({}), 0);
  EXPECT_EQ(c.GetInt("ID"), 101);

  // A negative Shortint is read as one too.
  ASSERT_EQ(fx.Counter(1), 12);
  // Each of the 12 earlier inserts drew an SI value, leaving its counter at 12, which an explicit
  // -1 must not move.
  ASSERT_EQ(c.InsertRow({{"SI", -1}}), 0);
  EXPECT_EQ(fx.Counter(1), 12) << "-1 lies below the counter";
}

TEST(TORVBaseFieldManager, AShortintCounterRefusesToWrapIntoDuplicates) {
  // SI starts at 120, so seven inserts hand out 121 through 127.
  AutoincFixture fx(120);
  TestCursor& c = *fx.cursor;
  std::vector<int64_t> seen;
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(c.InsertRow({}), 0) << c.FErrorMessage;
    seen.push_back(*c.GetInt("SI"));
  }
  EXPECT_EQ(seen.back(), 127);
  EXPECT_EQ(c.InsertRow({}), -8) << "the eighth would wrap to -128";
  EXPECT_NE(c.FErrorMessage.find("20160"), std::string::npos) << c.FErrorMessage;
  // The refused insert stores no row.
  EXPECT_EQ(c.GetRecordCount(), 7);
}

TEST(TORVBaseFieldManager, LastValuesPerSession) {
  AutoincFixture fx;
  TestCursor& c = *fx.cursor;
  EXPECT_EQ(c.LastAutoincValue(0), 0) << "single user, nothing inserted: the table's counter";
  ASSERT_EQ(c.InsertRow({}), 0);
  ASSERT_EQ(c.InsertRow({}), 0);
  EXPECT_EQ(c.LastAutoincValue(0), 2);
  EXPECT_EQ(c.LastAutoincValue(2), 0) << "not an autoincrement field";

  // A second session on the same database opens its own cursor on the table.
  testing::TestSession other(fx.db);
  auto o = fx.Open(other);
  EXPECT_EQ(o->LastAutoincValue(0), 2) << "no value of its own yet: the table's";
  ASSERT_EQ(o->InsertRow({}), 0);
  EXPECT_EQ(o->LastAutoincValue(0), 3);
  EXPECT_EQ(c.LastAutoincValue(0), 2) << "each session keeps its own last value";

  testing::TestSession multi(fx.db);
  // In multi-user mode there is no fallback to the table's counter, so asking before this session
  // drew a value is an error.
  multi.FMultiUser = true;
  auto m = fx.Open(multi);
  ExpectCode(30012, [&] { m->LastAutoincValue(0); },
             "No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first - Native error: 30012");
}

TEST(TORVBaseFieldManager, MostUpdatedBlock) {
  TORVBaseFieldManager m(nullptr);
  // The initial value is overwritten in the counter array below, and only that array is saved.
  AddField(m.FFieldDefs, "A", aftAutoIncLargeint)->AutoincInitialValue = -3;
  AddField(m.FFieldDefs, "B", aftInteger);
  m.InitLastAutoIncValues();
  m.FLastAutoIncValues[0] = 0x0102030405060708;
  // The block goes at offset 3, with 0xEE filler around it to show where writing starts and stops.
  std::vector<uint8_t> buf(3 + m.MostUpdatedSize(), 0xEE);
  int32_t offset = 3;
  m.SaveMostUpdated(buf, offset);
  // A 4-byte count plus 8 bytes for each of the two fields is 20 bytes, so the offset moves from 3
  // to 23.
  EXPECT_EQ(offset, 3 + 4 + 16);
  const std::vector<uint8_t> head(buf.begin() + 3, buf.begin() + 15);
  // The count 2 comes first, then the first counter, low byte first; the non-autoincrement field B
  // still takes a slot, since the count is 2.
  EXPECT_EQ(head, (std::vector<uint8_t>{2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));

  TORVBaseFieldManager n(nullptr);
  offset = 3;
  // A manager with no fields takes its counters from the block alone.
  n.LoadMostUpdated(buf, offset);
  EXPECT_EQ(n.FLastAutoIncValues, m.FLastAutoIncValues);
  EXPECT_EQ(offset, 23);

  // A block that claims more than there is, or a negative count, is refused.
  offset = 3;
  // One byte short of what the block claims.
  ExpectCode(10433, [&] { n.LoadMostUpdated(std::span<const uint8_t>(buf.data(), buf.size() - 1), offset); });
  // Count bytes of 0xFF read as -1 when taken as signed.
  buf[3] = 0xFF, buf[4] = 0xFF, buf[5] = 0xFF, buf[6] = 0xFF;
  ExpectCode(10433, [&] { n.LoadMostUpdated(buf, offset); });
  // Two bytes cannot hold even the count; the assignment inside the call restarts the offset at 0.
  ExpectCode(10433, [&] { n.LoadMostUpdated(std::span<const uint8_t>(buf.data(), 2), offset = 0); });
  offset = 1;
  // Writing from offset 1 into 20 bytes needs 21, so the save is refused with 10434.
  ExpectCode(10434, [&] { m.SaveMostUpdated(std::span<uint8_t>(buf.data(), 20), offset); });
}

// ---- Record forms ----------------------------------------------------------------------------------

TEST(TORVBaseFieldManager, NineFieldsTakeTwoNullFlagBytesInBothForms) {
  TORVBaseFieldManager m(nullptr);
  for (int i = 0; i < 8; ++i) AddField(m.FFieldDefs, "F" + std::to_string(i), aftSmallint);
  AddField(m.FFieldDefs, "B", aftBlob);
  m.RecalcFieldOffsets();
  // Nine fields need nine flag bits, one more than a byte holds, so 2 bytes.
  EXPECT_EQ(m.NullFlagsSize(), 2);
  // Field data starts right after the flags in both forms.
  EXPECT_EQ(m.FFieldDefs.GetDef(0)->MemoryOffset, 2);
  EXPECT_EQ(m.FFieldDefs.GetDef(0)->DiskOffset, 2);

  std::vector<uint8_t> mem(static_cast<size_t>(m.FFieldDefs.GetMemoryRecordBufferSize()));
  // Multiplying by the odd number 7 gives 256 distinct bytes in a row, so a shifted or dropped
  // byte shows.
  for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> disk(static_cast<size_t>(m.FFieldDefs.GetDiskRecordBufferSize()));
  // Converting to disk form and back checks that the two directions undo each other.
  m.MemRecordBufferToDiskRecordBuffer(mem.data(), disk.data());
  std::vector<uint8_t> again(mem.size(), 0xCC);
  m.DiskRecordBufferToMemRecordBuffer(disk.data(), again.data());
  // Everything but the memory-only tail of the BLOB field (10 bytes in memory, 6 stored).
  const size_t stored_end = mem.size() - 4;
  EXPECT_TRUE(std::equal(mem.begin(), mem.begin() + static_cast<ptrdiff_t>(stored_end), again.begin()));
  // Those bytes come back zeroed, not left as the 0xCC filler.
  EXPECT_EQ(std::vector<uint8_t>(again.end() - 4, again.end()), std::vector<uint8_t>(4, 0));

  EXPECT_TRUE(m.CompareRecordBuffers(mem.data(), again.data())) << "the BLOB's memory-only tail does not count";
  // Byte 1 lies in the null flags, byte 2 starts field F0 and stored_end - 1 is the last stored
  // BLOB byte; a change to any of them must make the records differ.
  for (size_t at : {size_t{1}, size_t{2}, stored_end - 1}) {
    std::vector<uint8_t> changed = mem;
    changed[at] ^= 0x10;
    EXPECT_FALSE(m.CompareRecordBuffers(mem.data(), changed.data())) << "byte " << at;
  }
}

TEST(TORVBaseFieldManager, BlobFieldsPresent) {
  TORVBaseFieldManager m(nullptr);
  AddField(m.FFieldDefs, "A", aftInteger);
  EXPECT_FALSE(m.BlobFieldsPresent());
  // A Memo counts as a BLOB field, and a block size of 0 is an error raised even by this query.
  AddField(m.FFieldDefs, "B", aftMemo)->BLOBBlockSize = 0;
  ExpectCode(10421, [&] { m.BlobFieldsPresent(); }, "BLOB block size should be > 0 for field B - Native error: 10421");
  m.FFieldDefs.GetDef(1)->BLOBBlockSize = 4096;
  EXPECT_TRUE(m.BlobFieldsPresent());
}

// ---- Default values --------------------------------------------------------------------------------

TEST(TORVBaseFieldManager, DefaultValuesFillANewRecord) {
  // The expression double stays installed for the whole test and is removed when the scope ends.
  testing::ScopedDefaultExpressionFactory expressions;
  TableFixture fx;
  TORVFieldDefs f;
  AddField(f, "N", aftInteger)->DefaultValue->SetDataAsSignedInt32(17);
  AddField(f, "E", aftInteger)->DefaultValue->SetDataAsAnsiString("EXPR:42");
  AddField(f, "T", aftString, 6)->DefaultValue->SetDataAsAnsiString("abc");
  AddField(f, "X", aftSmallint)->DefaultValue->SetDataAsAnsiString("12");
  AddField(f, "Z", aftInteger);
  AddField(f, "B", aftBlob)->DefaultValue->SetDataAsAnsiString("ignored");
  TestCursor& c = fx.Create(f);
  // BeginInsert alone fills the defaults; nothing is posted.
  c.BeginInsert();
  EXPECT_EQ(c.GetInt("N"), 17);
  EXPECT_EQ(c.GetInt("E"), 42) << "an expression's value converted to the field's type";
  EXPECT_EQ(c.GetText("T"), "abc");
  EXPECT_EQ(c.GetInt("X"), 12) << "a text default of a number field is stored as a number";
  // A field with no default is NULL in a new record.
  EXPECT_EQ(c.GetInt("Z"), std::nullopt);
  TORVVariant blob;
  c.GetFieldValue(blob, 5, true);
  EXPECT_TRUE(blob.GetIsNull()) << "BLOB defaults are not applied";
}

// A stored default the column cannot hold (one an older build wrote: DEFAULT 0 of a DATE, a TIME
// of a whole day; a text longer than its field; an integer beyond its column) is no default: the
// new record holds NULL there, every other default goes in, and nothing is written past the
// record. A text constant ("2024-01-01", as the SQL layer keeps DEFAULT '2024-01-01') is read as
// its text without the expression engine too.
TEST(TORVBaseFieldManager, AStoredDefaultTheColumnCannotHoldIsNoDefault) {
  TORVBaseFieldManager m(nullptr);
  // Six characters for a field of 3.
  AddField(m.FFieldDefs, "T", aftString, 3)->DefaultValue->SetDataAsAnsiString("abcdef");
  AddField(m.FFieldDefs, "D", aftDate)->DefaultValue->SetDataAsORVDate(0);
  AddField(m.FFieldDefs, "TM", aftTime)->DefaultValue->SetDataAsORVTime(86400000);
  // 300 lies outside the Shortint range of -128 to 127.
  AddField(m.FFieldDefs, "H", aftShortint)->DefaultValue->SetDataAsSignedInt32(300);
  // A quoted text that is not a date.
  AddField(m.FFieldDefs, "Q", aftDate)->DefaultValue->SetDataAsAnsiString("\"abc\"");
  AddField(m.FFieldDefs, "G", aftDate)->DefaultValue->SetDataAsAnsiString("\"2024-01-01\"");
  // Inside a quoted constant a doubled quote stands for one, so the field receives a"b.
  AddField(m.FFieldDefs, "S", aftString, 6)->DefaultValue->SetDataAsAnsiString("\"a\"\"b\"");
  AddField(m.FFieldDefs, "N", aftInteger)->DefaultValue->SetDataAsSignedInt32(17);
  m.RecalcFieldOffsets();
  // Sixteen extra bytes of 0x5A after the record catch any write past its end.
  std::vector<uint8_t> record(static_cast<size_t>(m.FFieldDefs.GetMemoryRecordBufferSize()) + 16, 0x5A);
  // Every field starts as NULL; a refused default leaves its flag set, and an applied one clears
  // it.
  std::memset(record.data(), 0xFF, static_cast<size_t>(m.NullFlagsSize()));
  m.ApplyDefaultValuesToRecordBuffer(nullptr, record.data());
  EXPECT_EQ(record[record.size() - 16], 0x5A) << "nothing written past the record";
  for (const char* name : {"T", "D", "TM", "H", "Q"}) {
    const int32_t i = m.FFieldDefs.GetDefNumberByName(name);
    EXPECT_TRUE(CheckNullFlag(i, record.data())) << name;
  }
  // Checks that a field took its default and returns where its value starts.
  const auto at = [&](const char* Name) {
    const int32_t i = m.FFieldDefs.GetDefNumberByName(Name);
    EXPECT_FALSE(CheckNullFlag(i, record.data())) << Name;
    return record.data() + m.FFieldDefs.GetDef(i)->MemoryOffset;
  };
  EXPECT_EQ(LoadLE32(at("G")), 738886u) << "2024-01-01, Python's date.toordinal";
  EXPECT_STREQ(reinterpret_cast<const char*>(at("S")), "a\"b");
  EXPECT_EQ(LoadLE32(at("N")), 17u);
}

}  // namespace
}  // namespace orv
