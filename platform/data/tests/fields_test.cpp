/*
 * Tests the field classes through a VectorDataSet with a column for each field type. It covers
 * reading and writing values as text, numbers, dates, bytes and variants, range and format checks,
 * the native record layout, events, read-only and state checks, BLOB streams and the process-wide
 * date and time text settings. Each FieldTest opens the dataset and appends one record, so every
 * field starts null and writable; tests that leave insert mode do so through Cancel or Post.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/base/number_parse.h"
#include "platform/data/binary_field.h"
#include "platform/data/blob_field.h"
#include "platform/data/date_time_field.h"
#include "platform/data/date_time_text.h"
#include "platform/data/numeric_field.h"
#include "platform/data/string_field.h"
#include "platform/data/tests/vector_dataset.h"

namespace platform::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Column;
using testing::VectorDataSet;

// One column of every type the engine maps to.
std::vector<Column> AllTypes() {
  // The sizes set the record layout the DataSize checks rely on: Str holds 6 bytes, Fixed 4, Wide
  // 5 code units, and Bytes and VarBytes 4 bytes each.
  return {{"Str", ftString, 6},         {"Fixed", ftFixedChar, 4},  {"Wide", ftWideString, 5},
          {"Small", ftSmallint},        {"Int", ftInteger},         {"Large", ftLargeint},
          {"Word", ftWord},             {"Auto", ftAutoInc},        {"Float", ftFloat},
          {"Bool", ftBoolean},          {"Money", ftCurrency},      {"Day", ftDate},
          {"Clock", ftTime},            {"Stamp", ftDateTime},      {"SqlStamp", ftTimeStamp},
          {"Bytes", ftBytes, 4},        {"VarBytes", ftVarBytes, 4}, {"Blob", ftBlob},
          {"Picture", ftGraphic},       {"Memo", ftMemo},           {"FmtMemo", ftFmtMemo},
          {"WideMemo", ftWideMemo},     {"Guid", ftGuid, 38}};
}

class FieldTest : public ::testing::Test {
 protected:
  // Append puts the dataset in insert mode, so setters work without Edit.
  FieldTest() : ds(AllTypes()) {
    ds.Open();
    ds.Append();
  }
  TField* F(const char* name) { return ds.FieldByName(name); }
  // The native bytes of a field's value in the record.
  std::vector<uint8_t> Native(const char* name) {
    TField* f = F(name);
    // DataSize bytes are the field's full slot in the record, terminator or length prefix
    // included.
    std::vector<uint8_t> b(static_cast<size_t>(f->DataSize()));
    EXPECT_TRUE(f->GetData(b.data()));
    return b;
  }
  VectorDataSet ds;
};

TEST_F(FieldTest, DefaultFieldsHaveTheClassOfTheirType) {
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), static_cast<int>(AllTypes().size()));
  EXPECT_NE(dynamic_cast<TStringField*>(F("Fixed")), nullptr);
  EXPECT_TRUE(dynamic_cast<TStringField*>(F("Fixed"))->FixedChar());
  EXPECT_NE(dynamic_cast<TAutoIncField*>(F("Auto")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(F("Money")), nullptr);
  EXPECT_NE(dynamic_cast<TSQLTimeStampField*>(F("SqlStamp")), nullptr);
  EXPECT_NE(dynamic_cast<TGraphicField*>(F("Picture")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(F("FmtMemo")), nullptr);
  EXPECT_NE(dynamic_cast<TWideMemoField*>(F("WideMemo")), nullptr);
  EXPECT_NE(dynamic_cast<TGuidField*>(F("Guid")), nullptr);
  // Guid's 39 is 38 characters plus a terminator, Wide's 12 is (5 + 1) × 2 bytes, and VarBytes' 6
  // is a 2-byte length before 4 bytes.
  EXPECT_EQ(F("Guid")->DataSize(), 39);
  EXPECT_EQ(F("Wide")->DataSize(), 12);
  EXPECT_EQ(F("VarBytes")->DataSize(), 6);
  EXPECT_EQ(F("SqlStamp")->DataSize(), 16);
  // FieldByNumber counts from 1: number 2 is the second column, and 0 gives nullptr.
  EXPECT_EQ(ds.Fields().FieldByNumber(2), F("Fixed"));
  EXPECT_EQ(ds.Fields().FieldByNumber(0), nullptr);
  for (int i = 0; i < ds.FieldCount(); ++i) EXPECT_TRUE(ds.Fields()[i]->IsNull()) << ds.Fields()[i]->FieldName();
}

struct TextCase {
  const char* field;
  const char* input;
  const char* as_string;
  double as_float;
};

class FieldTextTest : public FieldTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(FieldTextTest, TextInTypedValueOut) {
  const TextCase c = GetParam();
  F(c.field)->SetAsString(c.input);
  EXPECT_EQ(F(c.field)->AsString(), c.as_string);
  EXPECT_FALSE(F(c.field)->IsNull());
  // NaN marks cases whose text is not a number, so AsFloat is not checked for them.
  if (!std::isnan(c.as_float)) {
    EXPECT_DOUBLE_EQ(F(c.field)->AsFloat(), c.as_float);
  }
}

constexpr double kNoFloat = std::numeric_limits<double>::quiet_NaN();

// "abcdefgh" is cut to Str's 6 bytes, and "€ and more" keeps 6 because € is one code-page byte. ✓
// has no code-page byte and reads back as '?'. 9007199254740993 is 2^53 + 1, kept exactly as an
// integer but read as 9007199254740992 as a double. Day 45456 is 2024-06-13, and 12:00 is 0.5 of a
// day.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldTextTest,
    ::testing::Values(TextCase{"Str", "abc", "abc", kNoFloat}, TextCase{"Str", "abcdefgh", "abcdef", kNoFloat},
                      TextCase{"Str", "12.5", "12.5", 12.5}, TextCase{"Str", "µm²°", "µm²°", kNoFloat},
                      TextCase{"Str", "€✓", "€?", kNoFloat}, TextCase{"Str", "€ and more", "€ and ", kNoFloat}, TextCase{"Wide", "✓€ab", "✓€ab", kNoFloat},
                      TextCase{"Wide", "abcdefg", "abcde", kNoFloat}, TextCase{"Small", "-32768", "-32768", -32768},
                      TextCase{"Int", " 42", "42", 42}, TextCase{"Large", "9007199254740993", "9007199254740993", 9007199254740992.0},
                      TextCase{"Word", "65535", "65535", 65535}, TextCase{"Float", "0.1", "0.1", 0.1},
                      TextCase{"Float", "1e300", "1E300", 1e300}, TextCase{"Money", "12.345", "12.345", 12.345},
                      TextCase{"Bool", "t", "True", kNoFloat}, TextCase{"Bool", "FALSE", "False", kNoFloat},
                      TextCase{"Day", "2024-06-13", "2024-06-13", 45456},
                      TextCase{"Clock", "12:00", "12:00:00", 0.5},
                      TextCase{"Stamp", "2024-06-13 06:00:00", "2024-06-13 06:00:00", 45456.25},
                      TextCase{"Stamp", "2024-06-13", "2024-06-13", 45456},
                      TextCase{"SqlStamp", "1999-12-31 23:59:59", "1999-12-31 23:59:59", kNoFloat},
                      TextCase{"Memo", "long text µ", "long text µ", kNoFloat},
                      TextCase{"WideMemo", "wide ✓", "wide ✓", kNoFloat},
                      TextCase{"Guid", "{00112233-4455-6677-8899-AABBCCDDEEFF}",
                               "{00112233-4455-6677-8899-AABBCCDDEEFF}", kNoFloat}));

struct BadTextCase {
  const char* field;
  const char* input;
  const char* message;
};

class FieldBadTextTest : public FieldTest, public ::testing::WithParamInterface<BadTextCase> {};

// A refused text throws and leaves the field null as appended, so nothing partial is stored.
TEST_P(FieldBadTextTest, RefusedWithTheFieldsNameAndTheValueKept) {
  const BadTextCase c = GetParam();
  bool thrown = false;
  try {
    F(c.field)->SetAsString(c.input);
  } catch (const std::exception& e) {
    thrown = true;
    EXPECT_THAT(e.what(), HasSubstr(c.message));
  }
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(F(c.field)->IsNull());
}

INSTANTIATE_TEST_SUITE_P(
    Types, FieldBadTextTest,
    ::testing::Values(BadTextCase{"Int", "abc", "'abc' is not a valid integer value for field 'Int'"},
                      BadTextCase{"Int", "4294967296", "4294967296 is not a valid value for field 'Int'"},
                      BadTextCase{"Small", "40000", "The allowed range is -32768 to 32767"},
                      BadTextCase{"Word", "-1", "-1 is not a valid value for field 'Word'"},
                      BadTextCase{"Float", "1,5x", "is not a valid floating point value for field 'Float'"},
                      BadTextCase{"Bool", "maybe", "'maybe' is not a valid boolean value for field 'Bool'"},
                      BadTextCase{"Day", "2024-02-30", "'2024-02-30' is not a valid date"},
                      BadTextCase{"Clock", "25:00", "is not a valid time"},
                      BadTextCase{"Guid", "{not-a-guid}", "is not a valid GUID value"}));

// A field shown for a column narrower than its type (a SHORTINT through a Smallint field, a
// BYTE through a Word one) refuses, and names, the column's range; a wider range given later
// widens it again, never beyond its type's.
TEST_F(FieldTest, StoredRangeNarrowsTheTypesRange) {
  // Returns the exception text, or "stored " with the value when the setter went through, so an
  // unexpected success shows in the comparison.
  const auto refusal = [&](TField* f, const std::function<void()>& set) {
    try {
      set();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return "stored " + f->AsString();
  };
  auto* small = static_cast<TIntegerField*>(F("Small"));
  // Narrows Small to the range of a one-byte column.
  small->SetStoredRange(-128, 127);
  EXPECT_EQ(refusal(small, [&] { small->SetAsInteger(128); }),
            "128 is not a valid value for field 'Small'. The allowed range is -128 to 127");
  EXPECT_EQ(refusal(small, [&] { small->SetAsString("-129"); }),
            "-129 is not a valid value for field 'Small'. The allowed range is -128 to 127");
  // 127.5 rounds half to even, beyond the greatest value.
  EXPECT_THAT(refusal(small, [&] { small->SetAsFloat(127.5); }), HasSubstr("The allowed range is -128 to 127"));
  EXPECT_TRUE(small->IsNull());
  small->SetAsInteger(-128);
  EXPECT_EQ(small->AsInteger(), -128);
  // The widest range asked for is clamped to the Smallint type's own -32768 to 32767.
  small->SetStoredRange(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(small->StoredMin(), -32768);
  EXPECT_EQ(small->StoredMax(), 32767);
  EXPECT_EQ(refusal(small, [&] { small->SetAsInteger(40000); }),
            "40000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767");
  auto* word = static_cast<TIntegerField*>(F("Word"));
  // Word is narrowed to 0 to 255; 256 is refused through SetAsLargeInt as through the other
  // setters.
  word->SetStoredRange(0, 255);
  EXPECT_EQ(refusal(word, [&] { word->SetAsLargeInt(256); }),
            "256 is not a valid value for field 'Word'. The allowed range is 0 to 255");
  word->SetAsInteger(255);
  EXPECT_EQ(word->AsInteger(), 255);
}

// A time stamp field refuses a moment outside the calendar (0001-01-01 to 9999-12-31
// 23:59:59.999) and NaN: no stamp holds them, and their parts would all be 0, the empty stamp.
TEST_F(FieldTest, SqlStampRefusesAMomentOutsideTheCalendar) {
  TField* stamp = F("SqlStamp");
  // 2958466 is the day after 9999-12-31 (2958465), and -693594.5 falls before 0001-01-01
  // (-693593).
  for (const double v : {2958466.0, -693594.5, 1e9, -1e9, std::numeric_limits<double>::quiet_NaN()}) {
    std::string refusal;
    try {
      stamp->SetAsDateTime(v);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, "Invalid date value") << v;
    EXPECT_TRUE(stamp->IsNull()) << v;
  }
  stamp->SetAsDateTime(-693593);  // 0001-01-01
  EXPECT_EQ(stamp->AsString(), "0001-01-01");
  // Noon of the last calendar day is still inside the range.
  stamp->SetAsDateTime(2958465.5);
  EXPECT_EQ(stamp->AsString(), "9999-12-31 12:00:00");
}

TEST_F(FieldTest, NativeDateAndTimeFormsAreThePlatformOnes) {
  const TDateTime day = EncodeDate(2024, 6, 13);
  F("Day")->SetAsDateTime(day + 0.75);  // a date field keeps the day only
  int32_t days = 0;
  std::memcpy(&days, Native("Day").data(), 4);
  // The native date is the TDateTime day count plus 693594, which makes 0001-01-01 day 1: -693593
  // + 693594 = 1.
  EXPECT_EQ(days, 693594 + 45456);
  EXPECT_EQ(F("Day")->AsDateTime(), day);

  F("Clock")->SetAsDateTime(EncodeTime(12, 0, 0, 0));
  int32_t ms = 0;
  std::memcpy(&ms, Native("Clock").data(), 4);
  // Times are stored as milliseconds since midnight: 12 × 3600000 = 43200000.
  EXPECT_EQ(ms, 43200000);
  // 23:59:59.999 plus 0.6 ms would round to 86400000.
  F("Clock")->SetAsDateTime(EncodeTime(23, 59, 59, 999) + 0.6 / kMSecsPerDay);
  std::memcpy(&ms, Native("Clock").data(), 4);
  EXPECT_EQ(ms, 86399999);  // never the next midnight

  const TDateTime stamp = day + EncodeTime(6, 30, 15, 250);
  F("Stamp")->SetAsDateTime(stamp);
  double native_ms = 0;
  std::memcpy(&native_ms, Native("Stamp").data(), 8);
  // 6:30:15.250 is 21600000 + 1800000 + 15000 + 250 = 23415250 ms after the start of the stored
  // day.
  EXPECT_EQ(native_ms, (693594.0 + 45456) * 86400000.0 + 23415250.0);
  EXPECT_EQ(F("Stamp")->AsDateTime(), stamp);  // whole milliseconds survive exactly
  F("Stamp")->SetAsDateTime(-1.25);            // 1899-12-29 06:00 round trips too
  EXPECT_DOUBLE_EQ(F("Stamp")->AsDateTime(), -1.25);

  auto* ts = dynamic_cast<TSQLTimeStampField*>(F("SqlStamp"));
  ts->SetAsDateTime(stamp);
  // The time stamp holds its parts separately, 250 being the milliseconds.
  EXPECT_EQ(ts->AsSQLTimeStamp(), (TSQLTimeStamp{2024, 6, 13, 6, 30, 15, 250}));
  EXPECT_EQ(ts->AsDateTime(), stamp);
  // Month 13 is refused, and the stored stamp is left as it was.
  EXPECT_THROW(ts->SetAsSQLTimeStamp(TSQLTimeStamp{2024, 13, 1, 0, 0, 0, 0}), EConvertError);
  EXPECT_EQ(ts->AsDateTime(), stamp);
}

TEST_F(FieldTest, StringFieldsStoreCodePageBytesWithinTheirSize) {
  F("Str")->SetAsString("µm²");
  // µ and ² become the single bytes 0xB5 and 0xB2, and the rest of the 7-byte slot is zero.
  EXPECT_THAT(Native("Str"), ElementsAre(0xB5, 'm', 0xB2, 0, 0, 0, 0));
  EXPECT_EQ(F("Str")->AsAnsiString(), "\xB5m\xB2");
  EXPECT_EQ(F("Str")->AsVariant().Type(), VarType::AnsiString);
  F("Wide")->SetAsWideString(u"\u2713x");
  EXPECT_THAT(Native("Wide"), ElementsAre(0x13, 0x27, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0));
  // a record whose text fills the buffer without a terminator still reads within the field
  std::vector<uint8_t> full(7, 'z');
  // Seven 'z' bytes fill Str's 7-byte slot with no zero; AsAnsiString's extra byte supplies the
  // end.
  F("Str")->SetData(full.data());
  EXPECT_EQ(F("Str")->AsString(), "zzzzzzz");
}

TEST_F(FieldTest, AccessorsTheTypeDoesNotOfferAreRefused) {
  // Int has no boolean reading and Bool has no date reading; the message names the field and the
  // type.
  F("Int")->SetAsInteger(1);
  EXPECT_THAT([&] { F("Int")->AsBoolean(); },
              ::testing::ThrowsMessage<EDatabaseError>("Cannot access field 'Int' as type Boolean"));
  EXPECT_THAT([&] { F("Bool")->AsDateTime(); },
              ::testing::ThrowsMessage<EDatabaseError>("Cannot access field 'Bool' as type DateTime"));
  EXPECT_THROW(F("Day")->AsBytes(), EDatabaseError);
}

TEST_F(FieldTest, ClearVariantsAndAssign) {
  // A string variant is converted by the integer field.
  F("Int")->SetAsVariant(Variant("17"));
  EXPECT_EQ(F("Int")->AsInteger(), 17);
  F("Int")->SetAsVariant(Variant::Null());
  EXPECT_TRUE(F("Int")->IsNull());
  EXPECT_TRUE(F("Int")->AsVariant().IsNull());
  F("Float")->SetAsFloat(2.5);
  F("Int")->Assign(*F("Float"));
  EXPECT_EQ(F("Int")->AsInteger(), 2);  // half to even
  F("Money")->SetAsFloat(1.005);
  EXPECT_EQ(F("Money")->AsVariant().Type(), VarType::Currency);
  EXPECT_EQ(F("Money")->DisplayText(), "1.00");  // 1.005 is 1.00499999999999989... in binary
  F("Large")->SetAsLargeInt(int64_t{1} << 40);
  // 2^40 does not fit AsInteger's 32 bits, so the read is refused rather than cut.
  EXPECT_THROW(F("Large")->AsInteger(), EDatabaseError);
  F("Str")->Clear();
  EXPECT_TRUE(F("Str")->IsNull());
}

TEST_F(FieldTest, ValidateSeesTheNewValueAndMayRefuseIt) {
  F("Int")->SetAsInteger(5);
  std::vector<int> seen;
  // OnValidate runs with the new value already readable; throwing from it restores the previous
  // value.
  F("Int")->OnValidate = [&](TField& f) {
    seen.push_back(f.AsInteger());
    if (f.AsInteger() < 0) throw EDatabaseError("negative");
  };
  F("Int")->SetAsInteger(7);
  EXPECT_THROW(F("Int")->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(F("Int")->AsInteger(), 7);
  // Both attempts reached the handler, the refused -1 included.
  EXPECT_THAT(seen, ElementsAre(7, -1));
}

TEST_F(FieldTest, ChangeEventsTextEventsAndReadOnlyFields) {
  int changes = 0;
  F("Int")->OnChange = [&](TField&) { ++changes; };
  F("Int")->SetAsInteger(3);
  EXPECT_EQ(changes, 1);
  // A change through a field marks the dataset's record as modified.
  EXPECT_TRUE(ds.Modified());
  // display is true for DisplayText and false for Text, so only the displayed form gets the '#'.
  F("Int")->OnGetText = [](TField& f, std::string& text, bool display) {
    text = display ? "#" + f.AsString() : f.AsString();
  };
  EXPECT_EQ(F("Int")->DisplayText(), "#3");
  EXPECT_EQ(F("Int")->Text(), "3");
  F("Int")->SetReadOnly(true);
  EXPECT_THAT([&] { F("Int")->SetAsInteger(4); },
              ::testing::ThrowsMessage<EDatabaseError>("Field 'Int' cannot be modified"));
  // After Cancel the dataset is no longer in insert mode, so any write is refused.
  ds.Cancel();
  EXPECT_THAT([&] { F("Str")->SetAsString("x"); },
              ::testing::ThrowsMessage<EDatabaseError>(HasSubstr("Dataset not in edit or insert mode")));
}

TEST_F(FieldTest, ByteFieldsRefuseOversizedValuesAndDistrustStoredLengths) {
  F("Bytes")->SetAsBytes({1, 2});
  // Fixed-length bytes are padded to 4 with zeros.
  EXPECT_THAT(F("Bytes")->AsBytes(), ElementsAre(1, 2, 0, 0));
  F("VarBytes")->SetAsBytes({9, 8, 7});
  EXPECT_THAT(F("VarBytes")->AsBytes(), ElementsAre(9, 8, 7));
  // The 2-byte little-endian length 3 comes first, then the bytes, then padding.
  EXPECT_THAT(Native("VarBytes"), ElementsAre(3, 0, 9, 8, 7, 0));
  // Five bytes exceed the 4-byte size, and the stored value is kept.
  EXPECT_THROW(F("Bytes")->SetAsBytes({1, 2, 3, 4, 5}), EDatabaseError);
  EXPECT_THAT(F("Bytes")->AsBytes(), ElementsAre(1, 2, 0, 0));
  std::vector<uint8_t> corrupt = {0xFF, 0xFF, 1, 2, 3, 4};
  F("VarBytes")->SetData(corrupt.data());
  // A stored length of 0xFFFF is cut to the 4 bytes the field can hold.
  EXPECT_THAT(F("VarBytes")->AsBytes(), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(F("Bytes")->DisplayText(), "(Bytes)");
}

TEST_F(FieldTest, BlobFieldsLoadAndSaveThroughStreams) {
  auto* blob = dynamic_cast<TBlobField*>(F("Blob"));
  std::vector<uint8_t> data(70000);
  // 70000 bytes, more than 16 bits can count, with a pattern so that any shift would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream in(data);
  in.SetPosition(500);  // loading takes the whole stream, wherever it stands
  // The lowercase text is shown for an empty BLOB and the uppercase text once it holds data.
  EXPECT_EQ(blob->DisplayText(), "(blob)");
  blob->LoadFromStream(in);
  EXPECT_TRUE(blob->Modified());
  EXPECT_EQ(blob->BlobSize(), 70000);
  EXPECT_EQ(blob->DisplayText(), "(BLOB)");
  F("Int")->SetAsInteger(1);
  ds.Post();
  // Posting clears the field's Modified flag.
  EXPECT_FALSE(blob->Modified());

  TMemoryStream out;
  out.WriteBuffer("xy", 2);
  // SaveToStream writes at the stream's position, after "xy", giving 2 + 70000 bytes.
  blob->SaveToStream(out);
  ASSERT_EQ(out.GetSize(), 70002);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.Bytes().begin() + 2));

  // a write stream starts empty; the stored value changes only with the post
  ds.Edit();
  {
    // The inner block ends the stream before its contents are read.
    std::unique_ptr<TStream> s = ds.CreateBlobStream(blob, bmWrite);
    s->WriteBuffer("new", 3);
  }
  EXPECT_EQ(blob->AsString(), "new");
  ds.Cancel();
  // Cancel brings back the 70000 posted bytes.
  EXPECT_EQ(blob->BlobSize(), 70000);
  EXPECT_THAT([&] { ds.CreateBlobStream(blob, bmWrite); },
              ::testing::ThrowsMessage<EDatabaseError>(HasSubstr("Dataset not in edit or insert mode")));

  ds.Edit();
  // Clearing and then posting stores null.
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
  ds.Post();
  EXPECT_TRUE(blob->IsNull());
}

TEST_F(FieldTest, TextBlobsConvertTheirCharacters) {
  F("Memo")->SetAsString("µ and ✓");
  // ✓ has no code-page byte and becomes '?'.
  EXPECT_EQ(F("Memo")->AsAnsiString(), "\xB5 and ?");
  EXPECT_EQ(F("Memo")->AsVariant().Type(), VarType::AnsiString);
  F("WideMemo")->SetAsString("µ✓");
  // The wide memo stores UTF-16 low byte first: µ as 0xB5, 0 and ✓ as 0x13, 0x27.
  EXPECT_THAT(F("WideMemo")->AsBytes(), ElementsAre(0xB5, 0, 0x13, 0x27));
  EXPECT_EQ(F("WideMemo")->AsWideString(), u"µ✓");
  F("Blob")->Assign(*F("WideMemo"));  // BLOB to BLOB copies the bytes unchanged
  EXPECT_THAT(F("Blob")->AsBytes(), ElementsAre(0xB5, 0, 0x13, 0x27));
  F("Memo")->Assign(*F("Str"));
  // Assigning the null Str leaves Memo null, and so does empty text.
  EXPECT_TRUE(F("Memo")->IsNull());
  F("Memo")->SetAsString("");
  EXPECT_TRUE(F("Memo")->IsNull());
  EXPECT_EQ(F("Memo")->DisplayText(), "(memo)");
}

TEST_F(FieldTest, GraphicFieldsWriteAndSkipTheirHeader) {
  auto* pic = dynamic_cast<TBlobField*>(F("Picture"));
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  pic->SetGraphicData(png);
  // The graphic header is 1, 0, 0, 1 followed by the data length 7 as four little-endian bytes.
  EXPECT_THAT(pic->AsBytes(), ElementsAre(1, 0, 0, 1, 7, 0, 0, 0, 0x89, 'P', 'N', 'G', 1, 2, 3));
  EXPECT_EQ(pic->GraphicData(), png);
  // a header whose size does not match is data, not a header
  const std::vector<uint8_t> odd = {1, 0, 0, 1, 9, 0, 0, 0, 5};
  pic->SetAsBytes(odd);
  // Length 9 with only one byte following does not match, so GraphicData returns all nine bytes.
  EXPECT_EQ(pic->GraphicData(), odd);
  auto* plain = dynamic_cast<TBlobField*>(F("Blob"));
  plain->SetGraphicData(png);
  // A plain BLOB field writes no header.
  EXPECT_EQ(plain->AsBytes(), png);
}

TEST(DateTimeTextTest, FormatsAndReadsWithTheProcessSettings) {
  DateTimeTextSettings& s = ProcessDateTimeTextSettings();
  // The settings are process-wide; the copy restores them at the end so other tests see the
  // defaults.
  const DateTimeTextSettings saved = s;
  const TDateTime dt = EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 3, 42);
  EXPECT_EQ(DateTimeToStr(dt), "2024-03-07 09:05:03");
  // d, m, yy, h, n and s give unpadded or two-digit parts, zzz gives three-digit milliseconds,
  // quoted text is copied, and dd pads the day.
  EXPECT_EQ(FormatDateTime("d.m.yy h:n:s.zzz 'at' dd", dt), "7.3.24 9:5:3.042 at 07");
  s.ShortDateFormat = "dd.mm.yyyy";
  EXPECT_EQ(DateToStr(dt), "07.03.2024");
  TDateTime back = 0;
  // Reading follows the changed short date format, including milliseconds after the seconds.
  EXPECT_TRUE(TryStrToDateTime("07.03.2024 09:05:03.042", back));
  EXPECT_EQ(back, dt);
  EXPECT_TRUE(TryStrToDate("7.3.24", back));
  EXPECT_EQ(back, EncodeDate(2024, 3, 7));
  // Two-digit years choose a century: 24 reads as 2024 and 51 as 1951 with these settings.
  EXPECT_TRUE(TryStrToDate("7.3.51", back));
  EXPECT_EQ(back, EncodeDate(1951, 3, 7));
  // Refused: empty text, a year alone, trailing words, day 32, hour 25 and too many date parts.
  for (const char* bad : {"", "2024", "07.03.2024 xx", "32.01.2024", "07-03-2024 25:00", "1.2.3.4"})
    EXPECT_FALSE(TryStrToDateTime(bad, back)) << bad;
  s = saved;
}

}  // namespace
}  // namespace platform::data
