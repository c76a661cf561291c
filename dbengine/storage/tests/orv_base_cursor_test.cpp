/*
 * Tests the cursor's field access and view state against a small table made by TableFixture.
 * Values go into and out of the current record buffer through GetFieldValue/SetFieldValue and
 * through GetFieldData/SetFieldData, the latter counted over the visible fields a projection sets
 * up. Other tests cover clearing leftover text bytes, projection aliases, renaming, saved
 * positions, ranges and filters, picking an index by name, and the session's named objects. The
 * fixture starts an insert, so every test has a record buffer whose fields begin as NULL.
 */
#include "dbengine/storage/orv_base_cursor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/support/table_fixture.h"

namespace orv {
namespace {

using testing::AddField;
using testing::TableFixture;
using testing::TestCursor;

// A table of a 10-character text T, a Shortint S, an Integer I and a 5-character text U.
struct CursorFixture : TableFixture {
  // BeginInsert gives the cursor a current record buffer for the tests to read and write.
  CursorFixture() {
    TORVFieldDefs f;
    AddField(f, "T", aftString, 10);
    AddField(f, "S", aftShortint);
    AddField(f, "I", aftInteger);
    AddField(f, "U", aftString, 5);
    Create(f);
    c().BeginInsert();
  }
  TestCursor& c() { return *cursor; }
  // Returns the raw bytes of field no in the current record, at its memory offset, for checks
  // below the value API.
  uint8_t* Field(int no) {
    return static_cast<uint8_t*>(c().FCurrentRecordBuffer) + c().FFieldDefs->GetDef(no)->MemoryOffset;
  }
};

TEST(TORVCursor, FieldValuesReadAndWriteTheRecordBuffer) {
  CursorFixture fx;
  TORVVariant v(bftSignedInt32);
  // T of the fresh insert record reads as NULL.
  fx.c().GetFieldValue(v, 0, true);
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32) << "a NULL field leaves the value's type";

  TORVVariant text;
  text.SetDataAsAnsiString("abc");
  fx.c().SetFieldValue(text, 0, true, nullptr);
  TORVVariant back;
  fx.c().GetFieldValue(back, 0, true);
  // 11 is the 10 characters plus the terminator.
  EXPECT_EQ(back.DataSize(), 11) << "the field's whole memory size";
  EXPECT_EQ(back.GetDataAsAnsiString(), "abc");

  // An integer of another width goes in as Cast converts it, the value keeping its own type;
  // any other value is converted in place to the field's type.
  TORVVariant number;
  number.SetDataAsSignedInt64(-7);
  fx.c().SetFieldValue(number, 1, true, nullptr);
  EXPECT_EQ(number.DataType(), bftSignedInt64);
  EXPECT_EQ(fx.c().GetInt("S"), -7);
  // 300 does not fit the field, so the expected value is whatever Cast to bftSignedInt8 makes of
  // it, not a fixed number.
  number.SetDataAsSignedInt64(300);
  fx.c().SetFieldValue(number, 1, true, nullptr);
  TORVVariant cast;
  cast.SetDataAsSignedInt64(300);
  cast.Cast(bftSignedInt8);
  EXPECT_EQ(fx.c().GetInt("S"), cast.GetDataAsSignedInt64());
  TORVVariant real;
  // A double is not an integer, so the variant itself is converted to the field's type,
  // bftSignedInt8.
  real.SetDataAsDouble(-7);
  fx.c().SetFieldValue(real, 1, true, nullptr);
  EXPECT_EQ(real.DataType(), bftSignedInt8);
  EXPECT_EQ(fx.c().GetInt("S"), -7);

  TORVVariant null_value;
  // A default-made variant is NULL.
  fx.c().SetFieldValue(null_value, 1, true, nullptr);
  EXPECT_EQ(fx.c().GetInt("S"), std::nullopt);
  EXPECT_EQ(static_cast<int8_t>(fx.Field(1)[0]), -7) << "NULL leaves the bytes";
}

TEST(TORVCursor, AnEmptyTextClearsTheFieldInsteadOfKeepingItsBytes) {
  CursorFixture fx;
  fx.c().SetText("T", "previous");
  TORVVariant empty(bftVarchar);
  const char zero = 0;
  // One zero byte as the data makes an empty text.
  empty.SetData(&zero, 1, bftVarchar, true);
  fx.c().SetFieldValue(empty, 0, true, nullptr);
  EXPECT_EQ(fx.c().GetText("T"), "");
  // All 11 bytes are zero, so no tail of "previous" is left behind.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fx.Field(0)[i], 0) << i;
}

TEST(TORVCursor, FieldValueErrors) {
  CursorFixture fx;
  TORVVariant v;
  // 11 characters against a field of 10 are refused with 20056.
  v.SetDataAsAnsiString("0123456789X");
  ExpectCode(20056, [&] { fx.c().SetFieldValue(v, 0, true, nullptr); });
  // Field number 4 is past the last of the four fields. Each call, and each value of its flag
  // argument, raises its own code.
  ExpectCode(20191, [&] { fx.c().GetFieldValue(v, 4, true); });
  ExpectCode(10317, [&] { fx.c().GetFieldValue(v, 4, false); });
  ExpectCode(20192, [&] { fx.c().SetFieldValue(v, 4, true, nullptr); });
  ExpectCode(20193, [&] { fx.c().SetFieldValue(v, -1, false, nullptr); });
  int32_t buffer = 0;
  ExpectCode(10005, [&] { fx.c().GetFieldData(4, &buffer, fx.c().FCurrentRecordBuffer); },
             "Invalid field number - FieldNo = 4, FieldCount = 4 - Native error: 10005");
  ExpectCode(10006, [&] { fx.c().SetFieldData(4, &buffer, fx.c().FCurrentRecordBuffer); });
}

TEST(TORVCursor, FieldDataGoesThroughTheVisibleFields) {
  CursorFixture fx;
  fx.c().ApplyProjection({"I", "S"}, {"", ""});
  const int32_t forty_two = 42;
  fx.c().SetFieldData(0, &forty_two, fx.c().FCurrentRecordBuffer);
  EXPECT_EQ(fx.c().GetInt("I"), 42);
  int32_t out = 0;
  EXPECT_TRUE(fx.c().GetFieldData(0, &out, fx.c().FCurrentRecordBuffer));
  EXPECT_EQ(out, 42);
  // GetFieldData answers false for a NULL field.
  EXPECT_FALSE(fx.c().GetFieldData(1, &out, fx.c().FCurrentRecordBuffer)) << "S is NULL";
}

TEST(TORVCursor, ClearStringFieldsGarbageLeavesEqualValuesEqualBytes) {
  CursorFixture fx;
  std::memcpy(fx.Field(3), "ab\0xyz", 6);  // U: "ab", then leftovers
  // Marks U as not NULL, so its text is kept and only the bytes after its terminator are cleared.
  SetNullFlag(false, 3, fx.c().FCurrentRecordBuffer);
  std::memcpy(fx.Field(0), "\0garbage", 8);  // T is NULL, its bytes are garbage
  // T, still NULL, is zeroed whole; U keeps "ab" and loses the rest.
  fx.c().ClearStringFieldsGarbage(fx.c().FCurrentRecordBuffer);
  EXPECT_EQ(std::memcmp(fx.Field(3), "ab\0\0\0\0", 6), 0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fx.Field(0)[i], 0);
}

TEST(TORVCursor, ProjectionAliasesAreMadeUnique) {
  CursorFixture fx;
  // Repeated aliases get _1 and _2 suffixes in order, and FieldNoReference points back to the
  // table's field.
  fx.c().ApplyProjection({"T", "S", "I"}, {"X", "X", "X"});
  ASSERT_EQ(fx.c().FVisibleFieldDefs->GetCount(), 3);
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetDef(0)->Name, "X");
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetDef(1)->Name, "X_1");
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetDef(2)->Name, "X_2");
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetDef(1)->FieldNoReference, 1);

  fx.c().ApplyProjection({"I", "I"}, {"", ""});
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetDef(1)->Name, "I") << "no alias: the field's own name, twice";

  // The counts of names and aliases must match (10321), and a projection needs at least one name
  // (10322).
  ExpectCode(10321, [&] { fx.c().ApplyProjection({"T"}, {}); });
  ExpectCode(10322, [&] { fx.c().ApplyProjection({}, {}); });
  ExpectCode(10323, [&] { fx.c().ApplyProjection({"S", "Nope"}, {"", ""}); }, "Cannot find field Nope - Native error: 10323");
  EXPECT_EQ(fx.c().FVisibleFieldDefs->GetCount(), 1) << "the defs before the unknown one were rebuilt";
}

TEST(TORVCursor, RenameFieldOfTheCursorsDefinitions) {
  CursorFixture fx;
  // Called through TORVCursor:: so the base method runs; an unknown name gives 30345.
  ExpectCode(30345, [&] { fx.c().TORVCursor::RenameField("Nope", "X"); });
  // "s" clashes with field S because names compare without case.
  ExpectCode(30346, [&] { fx.c().TORVCursor::RenameField("T", "s"); },
             "Cannot rename field 'T'. Field 's' already exists - Native error: 30346");
  fx.c().TORVCursor::RenameField("T", "Title");
  EXPECT_EQ(fx.c().FFieldDefs->GetDef(0)->Name, "Title");
}

TEST(TORVCursor, PositionsRangesAndRestrictions) {
  CursorFixture fx;
  TestCursor& c = fx.c();
  c.CurrentRecordID = {7, 2};
  c.FirstPosition = false;
  // The position holds the record id and the flags as they are now.
  TORVCursorPos* pos = c.SavePosition();
  c.CurrentRecordID = {1, 0};
  c.LastPosition = true;
  // Restoring brings back the saved id and clears LastPosition, which was set only after saving.
  c.RestorePosition(pos);
  c.FreePosition(pos);
  // FreePosition also sets the caller's pointer to null.
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(c.CurrentRecordID, (TORVPageItemID{7, 2}));
  EXPECT_FALSE(c.LastPosition);

  EXPECT_FALSE(c.IsViewRestricted());
  c.FRecordBitmap->FActive = true;
  uint8_t start[64] = {};
  // A range alone is enough to make the view restricted.
  c.ApplyRange(start, nullptr, 1, 0, true, false);
  EXPECT_TRUE(c.IsRangeApplied());
  EXPECT_TRUE(c.IsViewRestricted());
  EXPECT_FALSE(c.FRecordBitmap->FActive) << "a new range rebuilds the bitmap";
  c.ResetRange();
  EXPECT_FALSE(c.IsRangeApplied());
  c.FilterRecord = [](const void*, void*) { return true; };
  EXPECT_TRUE(c.IsFilterApplied());
  c.FilterRecord = nullptr;
  // DISTINCT fields alone restrict the view, with no range or filter.
  c.FDistinctFieldCount = 1;
  EXPECT_TRUE(c.IsViewRestricted());
}

TEST(TORVCursor, IndexNameSelectsTheIndexByName) {
  TableFixture fx;
  TORVFieldDefs f;
  AddField(f, "A", aftInteger);
  TORVIndexDefs i;
  testing::AddIndexDef(i, "ByA", {"A"});
  TestCursor& c = fx.Create(f, i);
  // The index name matches without case.
  c.SetIndexName("bya");
  EXPECT_EQ(c.FIndexID, c.FIndexDefs->GetIndexDef(0)->ObjectID);
  // An unknown name leaves no index selected, so the id is -1.
  c.SetIndexName("other");
  EXPECT_EQ(c.FIndexID, -1);
  EXPECT_FALSE(c.IsIndexApplied());
}

TEST(TORVBaseSession, NamedObjectsAreReplacedByIdOrName) {
  TableFixture fx;
  TORVBaseSession& s = fx.session;
  s.SetObject(std::make_unique<TORVSessionNamedObjectSequenceValue>(5, 10));
  s.SetObject(std::make_unique<TORVSessionNamedObjectSequenceValue>(5, 11));
  ASSERT_EQ(s.FSessionNamedObjectList.size(), 1u) << "the same id replaces the old object";
  EXPECT_EQ(static_cast<TORVSessionNamedObjectSequenceValue*>(s.GetObjectByID(5))->FValue, 11);

  // Both objects made from the name Seq stay in the list, and lookup by name ignores case.
  s.SetObject(std::make_unique<TORVSessionNamedObject>("Seq"));
  s.SetObject(std::make_unique<TORVSessionNamedObject>("Seq"));
  EXPECT_EQ(s.FSessionNamedObjectList.size(), 2u) << "id -1: the name decides";
  EXPECT_NE(s.GetObjectByName("SEQ"), nullptr);
  EXPECT_EQ(s.GetObjectByName("Other"), nullptr);
  s.DeleteObject(5);
  EXPECT_EQ(s.GetObjectByID(5), nullptr);
  // Names longer than 255 characters are cut to 255.
  EXPECT_EQ(TORVSessionNamedObject(std::string(300, 'n')).FName.size(), 255u);
}

}  // namespace
}  // namespace orv
