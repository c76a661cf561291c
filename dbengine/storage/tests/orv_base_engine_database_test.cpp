/*
 * Tests the record routines and the base database-data class of the storage engine. The record
 * tests build field definitions with AddField and lay them out with RecalcFieldOffsets. They then
 * move typed values in and out of a memory record with SetFieldData and GetFieldData, checking
 * width, sign, precision, NULL results and error codes. The database tests use the TableFixture,
 * TestSession and TestCursor helpers to check case-insensitive table lookup, session registration
 * and removal, handing an unused database back to its owner, and freeing table data.
 */
#include "dbengine/storage/orv_base_engine_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/support/table_fixture.h"

namespace orv {
namespace {

using testing::AddField;
using testing::TableFixture;
using testing::TestCursor;
using testing::TestSession;
using testing::VectorDatabaseData;

// ---- Record routines ------------------------------------------------------------------------------

struct FieldDataFixture {
  // Nine fields of different types, addressed by position in the tests, so this order fixes their
  // numbers: field 6 is the BLOB, field 7 the Integer and field 8 the GUID.
  FieldDataFixture() {
    AddField(defs, "SI", aftShortint);
    AddField(defs, "CA", aftCardinal);
    AddField(defs, "SG", aftSingle);
    AddField(defs, "EX", aftExtended);
    AddField(defs, "ST", aftString, 8);
    AddField(defs, "WS", aftWideString, 4);
    AddField(defs, "BL", aftBlob);
    AddField(defs, "IN", aftInteger);
    AddField(defs, "GU", aftGuid);
    // Offsets are laid out before the record is sized and before any test reads a field's
    // MemoryOffset.
    defs.RecalcFieldOffsets();
    // Every byte starts as 0xFF, so the bytes a write leaves differ from untouched filler.
    record.assign(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0xFF);
  }
  TORVFieldDefs defs;
  std::vector<uint8_t> record;
};

TEST(RecordRoutines, FieldDataTakesTheDatasetsForm) {
  FieldDataFixture fx;
  void* rec = fx.record.data();

  const int16_t shortint = -5;
  SetFieldData(0, fx.defs, &shortint, rec);
  // -5 as a 16-bit two's complement value is 0xFFFB, so a first byte of 0xFB at the field's offset
  // shows the low byte is stored first.
  EXPECT_EQ(fx.record[static_cast<size_t>(fx.defs.GetDef(0)->MemoryOffset)], 0xFB);
  int16_t si = 0;
  EXPECT_TRUE(GetFieldData(0, fx.defs, &si, rec));
  EXPECT_EQ(si, -5);

  // 4294967295 is the largest 32-bit unsigned value; a Cardinal travels as a 64-bit integer, so it
  // must come back without turning negative.
  const int64_t cardinal = 4294967295LL;
  SetFieldData(1, fx.defs, &cardinal, rec);
  int64_t ca = 0;
  ASSERT_TRUE(GetFieldData(1, fx.defs, &ca, rec));
  EXPECT_EQ(ca, 4294967295LL);

  // A Single keeps only float precision, so 0.1 comes back as the float nearest 0.1 widened to
  // double, which is not the double 0.1.
  const double tenth = 0.1;
  SetFieldData(2, fx.defs, &tenth, rec);
  double sg = 0;
  ASSERT_TRUE(GetFieldData(2, fx.defs, &sg, rec));
  EXPECT_EQ(sg, static_cast<double>(0.1f));
  EXPECT_NE(sg, 0.1);

  // One third has no exact binary form, so an equal result shows the Extended field loses none of
  // the double's bits.
  const double third = 1.0 / 3.0;
  SetFieldData(3, fx.defs, &third, rec);
  double ex = 0;
  ASSERT_TRUE(GetFieldData(3, fx.defs, &ex, rec));
  EXPECT_EQ(ex, third) << "a double survives the 10-byte form";

  const int32_t integer = -123456;
  SetFieldData(7, fx.defs, &integer, rec);
  int32_t in = 0;
  ASSERT_TRUE(GetFieldData(7, fx.defs, &in, rec));
  EXPECT_EQ(in, -123456);

  // Field 1 was written above, so asking with no destination answers true.
  EXPECT_TRUE(GetFieldData(1, fx.defs, nullptr, rec)) << "nil buffer: only the NULL test";
}

// An integer column narrower than the dataset field that shows it comes out at the field's
// width, its sign carried, and goes in from it: the autoincrements of 8 and 16 bits through a
// 32-bit AutoInc field, an AUTOINCCARDINAL (as a CARDINAL) through a 64-bit Largeint field, a
// BYTE through a 16-bit Word field. Every byte of the field's buffer is written, whatever the
// buffer held before; a value beyond the column's range is refused (30680).
TEST(RecordRoutines, NarrowIntegersTakeTheWidthOfTheirField) {
  // A column type, the width of the dataset buffer it travels in, and the column's own range,
  // which can be narrower than that buffer.
  struct Case {
    TORVAdvancedFieldType Type;
    int Width;  // bytes of the dataset field's buffer
    int64_t Min, Max;
  };
  // For example, aftAutoIncShortint moves in 4 bytes but holds only -128 to 127.
  const Case cases[] = {
      {aftAutoIncShortint, 4, INT8_MIN, INT8_MAX},     {aftAutoIncSmallint, 4, INT16_MIN, INT16_MAX},
      {aftAutoInc, 4, INT32_MIN, INT32_MAX},           {aftAutoIncInteger, 4, INT32_MIN, INT32_MAX},
      {aftAutoIncByte, 4, 0, UINT8_MAX},               {aftAutoIncWord, 4, 0, UINT16_MAX},
      {aftAutoIncCardinal, 8, 0, UINT32_MAX},          {aftAutoIncLargeint, 8, INT64_MIN, INT64_MAX},
      {aftByte, 2, 0, UINT8_MAX},                      {aftCardinal, 8, 0, UINT32_MAX},
  };
  // The value in the field's width, little-endian, and back.
  const auto put = [](int64_t V, int Width, uint8_t* P) {
    // Writes the low Width bytes of V, low byte first, so -1 with Width 2 becomes FF FF.
    for (int i = 0; i < Width; ++i) P[i] = static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * i));
  };
  // Rebuilds the value and sign-extends from bit 8*Width-1 by shifting left, then arithmetically
  // right: for Width 2, FF FF gives -1. A 64-bit width is taken as it is, since a shift by 64
  // would be undefined.
  const auto get = [](const uint8_t* P, int Width) {
    uint64_t u = 0;
    for (int i = 0; i < Width; ++i) u |= static_cast<uint64_t>(P[i]) << (8 * i);
    const int bits = 8 * Width;
    return bits == 64 ? static_cast<int64_t>(u) : static_cast<int64_t>(u << (64 - bits)) >> (64 - bits);
  };
  for (const Case& c : cases) {
    TORVFieldDefs defs;
    AddField(defs, "A", c.Type);
    defs.RecalcFieldOffsets();
    std::vector<uint8_t> record(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0);
    // The range ends, their inner neighbours and -1; for unsigned columns -1 is below Min and is
    // skipped, so a Byte tries 0, 1, 254 and 255.
    for (const int64_t v : {c.Min, c.Min + 1, int64_t{-1}, c.Max - 1, c.Max}) {
      if (v < c.Min) continue;
      SCOPED_TRACE(AftToStr(c.Type) + " " + std::to_string(v));
      uint8_t in[8] = {};
      put(v, c.Width, in);
      SetFieldData(0, defs, in, record.data());
      // Three fillers: with 0x00 a missing sign extension would show, and with 0xFF a missing zero
      // extension would show, so every filler must give v.
      for (const uint8_t before : {0x00, 0x5A, 0xFF}) {
        uint8_t out[8];
        std::memset(out, before, sizeof out);
        ASSERT_TRUE(GetFieldData(0, defs, out, record.data()));
        EXPECT_EQ(get(out, c.Width), v);
      }
    }
    if (c.Type == aftAutoIncLargeint) continue;  // it holds every value its buffer can say
    for (const int64_t beyond : {c.Min - 1, c.Max + 1}) {
      // A 4-byte buffer cannot express a value outside int32, so for the 32-bit columns neither
      // out-of-range value can be tried; a Byte's 256 still fits in the buffer.
      if (c.Width == 4 && (beyond < INT32_MIN || beyond > INT32_MAX)) continue;  // nor can these
      SCOPED_TRACE(AftToStr(c.Type) + " " + std::to_string(beyond));
      uint8_t in[8] = {};
      put(beyond, c.Width, in);
      // The write is refused with 30680 rather than truncated; a Byte given 256 would otherwise
      // keep only its low byte, 0.
      ExpectCode(30680, [&] { SetFieldData(0, defs, in, record.data()); });
      uint8_t out[8] = {};
      // The last accepted value in the loop above was Max, so an unchanged field still reads Max.
      ASSERT_TRUE(GetFieldData(0, defs, out, record.data()));
      EXPECT_EQ(get(out, c.Width), c.Max) << "a refused value leaves the field as it was";
    }
  }
}

TEST(RecordRoutines, EmptyTextsAndNilBuffersAreNull) {
  FieldDataFixture fx;
  void* rec = fx.record.data();
  // Text buffers have room for the field's 8 characters and a terminator.
  const char text[9] = "abc";
  SetFieldData(4, fx.defs, text, rec);
  char back[9] = {};
  ASSERT_TRUE(GetFieldData(4, fx.defs, back, rec));
  EXPECT_STREQ(back, "abc");

  const char empty[9] = {};
  const char16_t wide_empty[5] = {};
  // Each case pairs a field with a buffer that must leave it NULL: empty texts for fields 4 and 5,
  // no buffer for field 7 and a zeroed buffer for field 8.
  struct Case {
    int field;
    const void* buffer;
  } cases[] = {{4, empty}, {5, wide_empty}, {7, nullptr}, {8, empty}};
  for (const Case& c : cases) {
    // The flag is reset before each write, so a NULL read back comes from this write alone.
    SetNullFlag(false, c.field, rec);
    SetFieldData(c.field, fx.defs, c.buffer, rec);
    EXPECT_FALSE(GetFieldData(c.field, fx.defs, back, rec)) << "field " << c.field;
  }
  const char16_t wide[5] = u"ab";
  SetFieldData(5, fx.defs, wide, rec);
  // After a non-empty wide text, the field is no longer NULL.
  EXPECT_TRUE(GetFieldData(5, fx.defs, nullptr, rec));

  // A BLOB field is only tested for NULL: its content travels through streams.
  SetNullFlag(false, 6, rec);
  // Filled with 0xAB so that any write into it would show in its first byte.
  uint8_t untouched[16];
  std::memset(untouched, 0xAB, sizeof untouched);
  EXPECT_TRUE(GetFieldData(6, fx.defs, untouched, rec));
  EXPECT_EQ(untouched[0], 0xAB);
}

TEST(RecordRoutines, Errors) {
  FieldDataFixture fx;
  int64_t any = 0;
  // Valid numbers run from 0 to FieldCount - 1, so 9 is the first out of range, and the message
  // carries both numbers.
  ExpectCode(10000, [&] { GetFieldData(9, fx.defs, &any, fx.record.data()); },
             "Invalid field number - FieldNo = 9, FieldCount = 9 - Native error: 10000");
  // A null record buffer has its own code, separate from a bad field number.
  ExpectCode(10003, [&] { GetFieldData(0, fx.defs, &any, nullptr); });
  ExpectCode(10004, [&] { SetFieldData(9, fx.defs, &any, fx.record.data()); });
  // Each null side of the comparison has its own code; with both buffers present the 8 bytes are
  // compared, 0 against 1 unequal and 0 against 0 equal.
  ExpectCode(10122, [&] { CompareRecordBuffers(nullptr, &any, 8); });
  ExpectCode(10123, [&] { CompareRecordBuffers(&any, nullptr, 8); });
  int64_t other = 1;
  EXPECT_FALSE(CompareRecordBuffers(&any, &other, 8));
  other = 0;
  EXPECT_TRUE(CompareRecordBuffers(&any, &other, 8));
}

// ---- Database data --------------------------------------------------------------------------------

std::unique_ptr<TORVFieldDefs> OneIntegerField() {
  // A single Integer column, enough to create a table; it comes back owned, so callers can
  // dereference it inline.
  auto f = std::make_unique<TORVFieldDefs>();
  AddField(*f, "A", aftInteger);
  return f;
}

TEST(TORVDatabaseData, TablesAreFoundWithoutRegardToCase) {
  TableFixture fx;
  fx.Create(*OneIntegerField());
  // A cursor named in lower case in the same session must reach the table the fixture created, and
  // FindOrCreateTableData must return that entry instead of making a second.
  TestCursor other(fx.session, "t");
  EXPECT_EQ(fx.db.FindTableData(&other), fx.cursor->TableData());
  EXPECT_EQ(fx.db.FindOrCreateTableData(&other), fx.cursor->TableData());
  EXPECT_TRUE(fx.db.TableExists("t"));
  EXPECT_FALSE(fx.db.TableExists("U"));
  std::vector<std::string> names;
  fx.session.GetTablesList(names);
  // The list keeps the name as it was created, though the lookups above used lower case.
  EXPECT_EQ(names, std::vector<std::string>{"T"});
}

TEST(TORVDatabaseData, TheBaseGivesEverySessionNumberZero) {
  // Stub overrides make a concrete subclass, so the numbering the test sees is the base class's
  // own.
  struct PlainDatabase : TORVDatabaseData {
    TORVTableData* CreateTableData(TORVCursor*) override { return nullptr; }
    int32_t GetNewObjectId() override { return 1; }
  } db;
  TestSession a(db), b(db);
  EXPECT_EQ(a.FSessionID, 0);
  EXPECT_EQ(b.FSessionID, 0);
  // Both sessions join the list despite their equal numbers, and disconnecting one removes only
  // that one.
  EXPECT_EQ(db.FSessionList.size(), 2u);
  b.SetConnected(false);
  EXPECT_EQ(db.FSessionList.size(), 1u);
}

TEST(TORVDatabaseData, AnUnusedDatabaseGoesBackToItsOwner) {
  std::unique_ptr<VectorDatabaseData> owned = std::make_unique<VectorDatabaseData>();
  int released = 0, left = 0;
  // The callback destroys the object that invoked it, so after the call the test only checks that
  // owned is null.
  owned->ReleaseIfUnused = [&](TORVDatabaseData& d) {
    ++released;
    EXPECT_EQ(&d, owned.get());
    owned.reset();
  };
  owned->LeaveDatabaseList = [&](TORVDatabaseData&) { ++left; };
  {
    TestSession s(*owned);
    // Leaving this scope ends the session, so the next call finds none connected.
    EXPECT_FALSE(owned->FreeIfNoSessionsConnected()) << "a session is still connected";
  }
  EXPECT_TRUE(owned->FreeIfNoSessionsConnected());
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(left, 1) << "freeing it takes it out of the database list";
}

TEST(TORVDatabaseData, DestroyingItFreesEveryTableWithItsPagesAndRecords) {
  // ASan reports anything left behind.
  auto db = std::make_unique<VectorDatabaseData>();
  {
    TestSession s(*db);
    for (const char* name : {"A", "B", "C"}) {
      TORVFieldDefs f;
      AddField(f, "K", aftInteger);
      AddField(f, "S", aftString, 20);
      TORVIndexDefs i;
      testing::AddIndexDef(i, "ByK", {"K"}, true);
      TestCursor c(s, name);
      c.CreateTable(f, i, TORVConstraintDefs());
      c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
      // Three hundred rows per table and a second index built on S give each table pages and
      // records for the destructor to free.
      for (int k = 0; k < 300; ++k) ASSERT_EQ(c.InsertRow({{"K", k}}), 0);
      bool created = false;
      c.FindOrCreateIndex({"S"}, {"ASC"}, {"CASE"}, created);
      EXPECT_TRUE(created);
    }
    // The tables stay in the database after their cursors and session go out of scope.
    EXPECT_EQ(db->TableDataCount(), 3);
  }
  // Destroying the database with three tables still attached is the step under test.
  db.reset();
}

TEST(TORVDatabaseData, DeleteTableDataTakesOneTableOut) {
  TableFixture fx;
  fx.Create(*OneIntegerField());
  TORVTableData* table = fx.cursor->TableData();
  // The cursor is dropped first, so nothing still uses the table data when it is deleted.
  fx.cursor.reset();
  fx.db.DeleteTableData(table);
  EXPECT_EQ(fx.db.TableDataCount(), 0);
  fx.db.DeleteTableData(table);  // no longer listed: nothing happens
}

}  // namespace
}  // namespace orv
