/*
 * Checks the storage variant value and the free functions around it: the ten-byte extended float
 * layout, NULL, ownership and linking rules, the saved stream form, conversions through
 * CastToNewBuffer, the common-type table, arithmetic with its NULL rules, and comparison order.
 * Saved and LoadBytes send a value through an in-memory stream, so the stream test can compare
 * exact bytes and round-trip every type. CastToNewBuffer returns a buffer that the caller frees
 * through MemoryManager, and each test here does so. One conversion test changes the process-wide
 * format settings and puts them back before checking the default separator. The comparison tests
 * check named cases, then check on random buffers that the order function is a total preorder,
 * then check every pair of integer widths against exact arithmetic.
 */
#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/orv_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_types_routines.h"
#include "platform/base/number_format.h"

namespace orv {
namespace {

// Saves v into a fresh memory stream and copies everything from Memory() up to GetSize(), so a
// test can compare the exact saved form byte for byte.
std::vector<uint8_t> Saved(const TORVVariant& v) {
  TORVMemoryStream s;
  v.SaveToStream(s);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.GetSize());
}

void LoadBytes(TORVVariant& v, const std::vector<uint8_t>& bytes) {
  TORVMemoryStream s;
  // The write is skipped for empty input, so the loader meets a stream of size zero, which is the
  // last refused case in StreamForm.
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, so without this rewind the loader would find no bytes
  // at all.
  s.SetPosition(0);
  v.LoadFromStream(s);
}

// The extended layout is eight mantissa bytes, low byte first, then two bytes holding the sign bit
// and the 15-bit exponent.
TEST(Extended, TenByteLayout) {
  // Known bytes: 1.0 is 3FFF 8000000000000000, -2.5 is C000 A000000000000000.
  uint8_t b[10];
  // 1.0 has only the explicit integer bit set (0x80 in the top mantissa byte) and the biased
  // exponent 0x3FFF. -2.5 is 1.25 times 2, so its mantissa starts 0xA0, its exponent is 0x4000 and
  // the sign bit makes it 0xC000.
  ExtendedToBytes(1.0L, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  ExtendedToBytes(-2.5L, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}));
  // On a host whose long double is the x87 format the bytes are its first ten bytes.
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    // A fixed seed makes the 20000 bit patterns the same on every run, so a failure index reported
    // below can be reproduced.
    std::mt19937_64 rng(1);
    for (int i = 0; i < 20000; ++i) {
      long double v = 0;
      unsigned char raw[sizeof(long double)] = {};
      // The top mantissa bit is forced on, so every pattern is a normal x87 number with its
      // explicit integer bit. Patterns with that bit clear are never made.
      const uint64_t m = rng() | (1ull << 63);
      // The exponent is drawn from 0 to 0x7FFE, so the all-ones exponent of infinities and NaNs is
      // never drawn. Zero is skipped further down.
      const uint16_t e = static_cast<uint16_t>(rng() % 0x7FFF);
      std::memcpy(raw, &m, 8);
      // A random sign goes into bit 15 of the sign-and-exponent word.
      const uint16_t top = static_cast<uint16_t>(e | ((rng() & 1) ? 0x8000 : 0));
      std::memcpy(raw + 8, &top, 2);
      // The bytes of raw past the tenth stay zero, so v holds exactly the drawn pattern.
      std::memcpy(&v, raw, sizeof v);
      if (e == 0) continue;  // pseudo-denormals are not produced by arithmetic
      ExtendedToBytes(v, b);
      // The check runs both ways: the encoding must equal the host's own first ten bytes, and
      // decoding must give back the same value. ASSERT stops at the first mismatch and streams its
      // index.
      ASSERT_EQ(std::memcmp(b, raw, 10), 0) << i;
      ASSERT_EQ(BytesToExtended(b), v);
    }
  }
  // Edge values follow: both zeros, both infinities, the smallest denormal, the smallest normal,
  // the largest finite value and a tiny constant.
  for (long double v : {0.0L, -0.0L, std::numeric_limits<long double>::infinity(),
                        -std::numeric_limits<long double>::infinity(), std::numeric_limits<long double>::denorm_min(),
                        std::numeric_limits<long double>::min(), std::numeric_limits<long double>::max(), 1e-4940L}) {
    ExtendedToBytes(v, b);
    EXPECT_EQ(BytesToExtended(b), v);
    // -0.0 equals 0.0, so the equality check alone would miss a lost sign. Comparing signbit
    // catches that.
    EXPECT_EQ(std::signbit(BytesToExtended(b)), std::signbit(v));
  }
  // A NaN never equals itself, so only its NaN-ness is checked after the round trip.
  ExtendedToBytes(std::numeric_limits<long double>::quiet_NaN(), b);
  EXPECT_TRUE(std::isnan(BytesToExtended(b)));
}

TEST(TORVVariant, NullAndAccessorBasics) {
  TORVVariant v;
  EXPECT_TRUE(v.IsNull());
  // StrLen gives -1 for NULL, while text gives its character count. Reading text from NULL gives
  // "", but reading an integer from NULL raises.
  EXPECT_EQ(v.StrLen(), -1);
  EXPECT_EQ(v.GetDataAsAnsiString(), "");
  ExpectCode(30016, [&] { (void)v.GetDataAsSignedInt32(); }, "Value is Null - Native error: 30016");
  // Setting an empty text leaves the value NULL instead of storing a zero-length string.
  v.SetDataAsAnsiString("");
  EXPECT_TRUE(v.IsNull());
  v.SetDataAsAnsiString("abc");
  EXPECT_EQ(v.DataType(), bftVarchar);
  // The sizes count the terminator: "abc" is 3 bytes plus 1, and the wide form is three 2-byte
  // units plus a 2-byte terminator, which makes 8.
  EXPECT_EQ(v.DataSize(), 4);
  EXPECT_EQ(v.StrLen(), 3);
  TORVVariant w;
  w.SetDataAsWideString(u"abc");
  EXPECT_EQ(w.DataType(), bftWideVarchar);
  EXPECT_EQ(w.DataSize(), 8);
  EXPECT_EQ(w.StrLen(), 3);

  // A typed value keeps its type: the setter converts.
  TORVVariant d(bftDouble);
  // A value built with a type keeps that type when another setter is used. The setter converts 3
  // to 3.0, and for the varchar value below it converts 5 to the text "5".
  d.SetDataAsSignedInt32(3);
  EXPECT_EQ(d.DataType(), bftDouble);
  EXPECT_EQ(d.GetDataAsDouble(), 3.0);
  TORVVariant s(bftVarchar);
  s.SetDataAsSignedInt32(5);
  EXPECT_EQ(s.GetDataAsAnsiString(), "5");

  // SetNull keeps the buffer, which the next setter of that type reuses.
  TORVVariant i;
  i.SetDataAsSignedInt32(1);
  // The buffer address is kept so the check after SetNull can prove that the same allocation is
  // reused.
  const void* buffer = i.pData();
  i.SetNull(bftSignedInt32);
  EXPECT_TRUE(i.IsNull());
  i.SetDataAsSignedInt32(7);
  EXPECT_FALSE(i.IsNull());
  EXPECT_EQ(i.pData(), buffer);
  EXPECT_EQ(i.GetDataAsSignedInt32(), 7);

  // Linked data is shared and never freed by the linking value.
  TORVVariant linked;
  // Passing false links to i's buffer instead of copying it. Clearing the linking value must leave
  // i's data readable, as the next lines check.
  linked.Assign(i, false);
  EXPECT_TRUE(linked.IsDataLinked());
  EXPECT_EQ(linked.pData(), i.pData());
  linked.Clear(bftUnknown);
  EXPECT_EQ(i.GetDataAsSignedInt32(), 7);
  TORVVariant copy;
  // Passing true copies the data into a buffer of the value's own, so the addresses differ while
  // the content matches.
  copy.Assign(i, true);
  EXPECT_NE(copy.pData(), i.pData());
  EXPECT_EQ(copy.GetDataAsSignedInt32(), 7);

  uint8_t out[4] = {};
  // A size of 3 is too small for the 4-byte integer and raises. With -1 the copy is accepted and
  // returns true, and out[0] being 7 shows the low byte is written first.
  ExpectCode(20056, [&] { i.CopyDataToAddress(out, 3); });
  EXPECT_TRUE(i.CopyDataToAddress(out, -1));
  EXPECT_EQ(out[0], 7);
  TORVVariant empty_text;
  // A one-byte varchar holding only its terminator copies out as false: empty text yields no data.
  empty_text.SetData("", 1, bftVarchar, true);
  EXPECT_FALSE(empty_text.CopyDataToAddress(out, -1));

  TORVVariant wide;
  wide.SetDataAsWideString(u"abc");
  // Reduction to the narrow type happens only when every character has a Windows-1252 form.
  // Otherwise, as below, the value stays wide.
  wide.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(wide.DataType(), bftVarchar);
  EXPECT_EQ(wide.GetDataAsAnsiString(), "abc");
  wide.Clear(bftUnknown);
  wide.SetDataAsWideString(u"\u0436x");  // Cyrillic: no Windows-1252 form
  wide.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(wide.DataType(), bftWideVarchar);
}

TEST(TORVVariant, SetDataTypeAndCast) {
  TORVVariant v;
  v.SetDataAsAnsiString("12");
  // SetDataType converts the held value in place, here the text "12" to a 16-bit integer.
  v.SetDataType(bftSignedInt16);
  EXPECT_EQ(v.GetDataAsSignedInt16(), 12);
  v.Clear(bftUnknown);
  v.SetDataAsAnsiString("letters");
  v.SetDataType(bftSignedInt32);  // cannot convert: cleared to the new type, nothing raised
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);

  // A CLOB becomes a text by gaining its terminator, also when its buffer is linked.
  const char clob[3] = {'a', 'b', 'c'};
  TORVVariant c;
  // false links the caller's 3-byte array, which has no terminator and no room for one.
  c.SetData(clob, 3, bftClob, false);
  // To gain the terminator the cast needs room for a fourth byte, so the value ends up in a buffer
  // of its own and is no longer linked. That gives the size 4.
  c.Cast(bftVarchar);
  EXPECT_FALSE(c.IsDataLinked());
  EXPECT_EQ(c.DataSize(), 4);
  EXPECT_EQ(c.GetDataAsAnsiString(), "abc");
}

TEST(TORVVariant, StreamForm) {
  TORVVariant one;
  one.SetDataAsSignedInt32(1);
  // The saved form is pinned byte for byte, so any change to the layout fails here. A NULL saves
  // as two bytes, far shorter than a value.
  EXPECT_EQ(Saved(one), (std::vector<uint8_t>{0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}));
  TORVVariant null_date(bftDate);
  EXPECT_EQ(Saved(null_date), (std::vector<uint8_t>{0x0F, 0xFF}));

  std::vector<std::unique_ptr<TORVVariant>> values;
  // add appends a fresh default value and applies the setter to it. The list covers every setter,
  // sign extremes, non-ASCII text, bytes with an embedded zero and a NULL wide text.
  auto add = [&](auto&& set) {
    values.push_back(std::make_unique<TORVVariant>());
    set(*values.back());
  };
  add([](TORVVariant& v) { v.SetDataAsSignedInt8(-5); });
  add([](TORVVariant& v) { v.SetDataAsSignedInt16(-300); });
  add([](TORVVariant& v) { v.SetDataAsSignedInt64(-1234567890123LL); });
  add([](TORVVariant& v) { v.SetDataAsUnsignedInt8(250); });
  add([](TORVVariant& v) { v.SetDataAsUnsignedInt16(65000); });
  add([](TORVVariant& v) { v.SetDataAsUnsignedInt32(4000000000u); });
  add([](TORVVariant& v) { v.SetDataAsSingle(1.5f); });
  add([](TORVVariant& v) { v.SetDataAsDouble(-0.1); });
  add([](TORVVariant& v) { v.SetDataAsExtended(1.0L / 3); });
  add([](TORVVariant& v) { v.SetDataAsAnsiString("text \xB5m"); });
  add([](TORVVariant& v) { v.SetDataAsWideString(u"wide \u20AC"); });
  add([](TORVVariant& v) { v.SetDataAsORVDate(738900); });
  add([](TORVVariant& v) { v.SetDataAsORVTime(43200000); });
  add([](TORVVariant& v) { v.SetDataAsORVDateTime({738900, 1}); });
  add([](TORVVariant& v) { v.SetDataAsBoolean(true); });
  add([](TORVVariant& v) { v.SetDataAsCurrency(12.3456); });
  // The size is passed explicitly, so the zero in the middle is data and not a terminator.
  add([](TORVVariant& v) { v.SetData("\x01\x00\x02", 3, bftBytes, true); });
  add([](TORVVariant& v) { v.SetData("blob", 4, bftBlob, true); });
  add([](TORVVariant& v) { v.Clear(bftWideVarchar); });
  // Each value must load back with the same type, nullness, size and bytes. Saving the loaded
  // value again must give the same bytes, so the form is stable.
  for (const auto& v : values) {
    const auto bytes = Saved(*v);
    TORVVariant back;
    LoadBytes(back, bytes);
    EXPECT_EQ(back.DataType(), v->DataType());
    EXPECT_EQ(back.IsNull(), v->IsNull());
    // This is an ASSERT because the memcmp below reads DataSize bytes from both buffers, and it
    // must not run if the sizes differ.
    ASSERT_EQ(back.DataSize(), v->DataSize());
    // Payloads are compared only for non-NULL values, since a NULL has no data to compare.
    if (!v->IsNull()) { EXPECT_EQ(std::memcmp(back.pData(), v->pData(), static_cast<size_t>(v->DataSize())), 0);
    }
    EXPECT_EQ(Saved(back), bytes);
  }

  // Stored values that would make a reader overrun are refused.
  TORVVariant v;
  // Malformed stored values are refused with distinct codes. The cases are a bad header, a size
  // that does not fit the type or lacks a terminator or even wide alignment, and a negative size.
  ExpectCode(10516, [&] { LoadBytes(v, {0x40, 0x00}); });
  ExpectCode(10517, [&] { LoadBytes(v, {0x07, 0x00, 0x02, 0, 0, 0, 1, 0}); });          // int32 of 2 bytes
  ExpectCode(10517, [&] { LoadBytes(v, {0x03, 0x00, 0x02, 0, 0, 0, 'a', 'b'}); });      // no terminator
  ExpectCode(10517, [&] { LoadBytes(v, {0x04, 0x00, 0x03, 0, 0, 0, 'a', 0, 0}); });      // odd wide size
  ExpectCode(10517, [&] { LoadBytes(v, {0x12, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}); });        // negative size
  // The valid 10-byte int32 form is cut shorter and shorter: missing one payload byte, then the
  // rest of the size, then the second header byte, then empty. Each cut gives its own code.
  ExpectCode(10186, [&] { LoadBytes(v, {0x07, 0x00, 0x04, 0, 0, 0, 1}); });
  ExpectCode(10185, [&] { LoadBytes(v, {0x07, 0x00, 0x04}); });
  ExpectCode(10184, [&] { LoadBytes(v, {0x07}); });
  ExpectCode(10183, [&] { LoadBytes(v, {}); });
  // After the last refused load v is NULL, so a failed load leaves no partial value behind.
  EXPECT_TRUE(v.IsNull());
}

TEST(TORVVariant, VariantForm) {
  TORVVariant v;
  // A 16-bit unsigned variant becomes bftUnsignedInt16 and reads back under its original variant
  // type.
  v.SetDataAsVariant(TORVVarValue::Int(varWord, 65535));
  EXPECT_EQ(v.DataType(), bftUnsignedInt16);
  EXPECT_EQ(v.GetDataAsVariant().VType, varWord);
  v.Clear(bftUnknown);
  // A date variant's double becomes a TIMESTAMP and reads back as the same double.
  v.SetDataAsVariant(TORVVarValue::Float(varDate, 45306.25));
  EXPECT_EQ(v.DataType(), bftDateTime);
  const TORVVarValue back = v.GetDataAsVariant();
  EXPECT_EQ(back.VType, varDate);
  EXPECT_DOUBLE_EQ(std::get<double>(back.Value), 45306.25);
  v.SetDataAsVariant(TORVVarValue::Null());
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetDataAsVariant().VType, varNull);
  // A variant type with no mapping raises, and the message names its number.
  ExpectCode(30113, [&] { v.SetDataAsVariant({varDispatch, std::monostate{}}); },
             "Unsupported Variant Type 9 - Native error: 30113");
  TORVVariant w;
  w.SetDataAsVariant({varUString, std::u16string(u"\u20AC")});
  EXPECT_EQ(w.DataType(), bftWideVarchar);
  TORVVariant a;
  // A std::string carried under type code 257 becomes a varchar.
  a.SetDataAsVariant({257, std::string("x")});
  EXPECT_EQ(a.DataType(), bftVarchar);
  TORVVariant blob;
  blob.SetDataAsAnsiString("abc");
  // A BLOB made from text reads back as a std::string variant, while a bytes value has no variant
  // form and raises.
  blob.Cast(bftBlob);
  EXPECT_EQ(std::get<std::string>(blob.GetDataAsVariant().Value), "abc");
  TORVVariant bytes;
  bytes.SetData("ab", 2, bftBytes, true);
  ExpectCode(30114, [&] { (void)bytes.GetDataAsVariant(); }, "Unsupported Variant Type BYTES - Native error: 30114");
}

// ---- Conversions --------------------------------------------------------------------------

std::string Text(TORVBaseFieldType from, const void* buffer, int32_t size = -1) {
  int32_t out = 0;
  void* p = CastToNewBuffer(buffer, size, from, bftVarchar, out);
  std::string s(static_cast<const char*>(p), static_cast<size_t>(out - 1));
  // The converted buffer belongs to the caller and goes back through MemoryManager.
  MemoryManager().FreeMem(p);
  return s;
}

TEST(CastToNewBuffer, Table) {
  TORVVariant v;
  // Text to numbers: a point is the separator whatever the process's setting.
  platform::FormatSettings saved = platform::ProcessFormatSettings();
  platform::ProcessFormatSettings().DecimalSeparator = ',';
  v.SetDataAsAnsiString("1.5");
  EXPECT_EQ(v.GetDataAsDouble(), 1.5);
  TORVVariant half;
  half.SetDataAsDouble(1.5);
  // Parsing text always uses a point, but formatting a number uses the process's separator. The
  // same value prints "1,5" here and "1.5" after the restore.
  EXPECT_EQ(half.GetDataAsAnsiString(), "1,5");  // texts of numbers use the process's separator
  platform::ProcessFormatSettings() = saved;
  EXPECT_EQ(half.GetDataAsAnsiString(), "1.5");

  v.SetDataAsAnsiString("letters");
  // Text that is not a number raises when an integer is read, and the message names both types.
  ExpectCode(30051, [&] { (void)v.GetDataAsSignedInt32(); },
             "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
  TORVVariant l;
  l.SetDataAsBoolean(true);
  ExpectCode(30052, [&] { (void)l.GetDataAsORVDate(); }, "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
  EXPECT_EQ(l.GetDataAsAnsiString(), "True");
  l.SetDataAsBoolean(false);
  EXPECT_EQ(l.GetDataAsAnsiString(), "False");
  EXPECT_EQ(l.GetDataAsSignedInt32(), 0);

  // Only these exact forms are true, in any letter case, or "1". "yes", "2" and a leading space
  // all read as false.
  for (const char* t : {"true", "TRUE", "True", "1"}) {
    TORVVariant b;
    b.SetDataAsAnsiString(t);
    EXPECT_TRUE(b.GetDataAsBoolean()) << t;
  }
  for (const char* t : {"yes", "0", "2", " true"}) {
    TORVVariant b;
    b.SetDataAsAnsiString(t);
    EXPECT_FALSE(b.GetDataAsBoolean()) << t;
  }

  // Integer targets take the low bits; texts parse as 32-bit except for LARGEINT.
  TORVVariant big;
  big.SetDataAsSignedInt32(300);
  // An integer target takes the low bits: 300 - 256 = 44.
  EXPECT_EQ(big.GetDataAsUnsignedInt8(), 44);
  big.Clear(bftUnknown);
  big.SetDataAsAnsiString("3000000000");
  // "3000000000" fits 32 unsigned bits, but text parses as a signed 32-bit number, so it is
  // refused. Only the 64-bit target parses it.
  ExpectCode(30051, [&] { (void)big.GetDataAsUnsignedInt32(); });
  EXPECT_EQ(big.GetDataAsSignedInt64(), 3000000000LL);
  TORVVariant f;
  f.SetDataAsDouble(-7.9);
  // A float becomes an integer by truncation toward zero, so -7.9 gives -7. 1e30 lies outside
  // int64 and raises.
  EXPECT_EQ(f.GetDataAsSignedInt32(), -7);
  f.SetDataAsDouble(1e30);
  ExpectCode(30051, [&] { (void)f.GetDataAsSignedInt64(); });
  TORVVariant u;
  u.SetDataAsUnsignedInt32(4000000000u);
  EXPECT_EQ(u.GetDataAsAnsiString(), "4000000000");
  EXPECT_EQ(u.GetDataAsSignedInt64(), 4000000000LL);

  // Date-times and floats.
  TORVVariant dt;
  // 43200000 ms is half of 86400000, so the day and time read as 693595.5 in every float type and
  // in currency. Setting that double on a TIMESTAMP splits it back.
  dt.SetDataAsORVDateTime({693595, 43200000});
  EXPECT_EQ(dt.GetDataAsDouble(), 693595.5);
  EXPECT_EQ(dt.GetDataAsSingle(), 693595.5f);
  EXPECT_EQ(dt.GetDataAsExtended(), 693595.5L);
  EXPECT_EQ(dt.GetDataAsCurrency(), 693595.5);
  TORVVariant back(bftDateTime);
  back.SetDataAsDouble(693595.5);
  EXPECT_EQ(back.GetDataAsORVDateTime(), (TORVDateTime{693595, 43200000}));
  // A TIMESTAMP with no date and a zero time, like a TIME of 0, prints as empty text.
  dt.SetDataAsORVDateTime({DATE_IS_NULL, 0});
  EXPECT_EQ(dt.GetDataAsAnsiString(), "");
  TORVVariant t;
  t.SetDataAsORVTime(0);
  EXPECT_EQ(t.GetDataAsAnsiString(), "");
  t.SetDataAsORVTime(3723004);
  // 3723004 ms is 3600000 + 120000 + 3000 + 4, which prints as 01:02:03.004. As a TIMESTAMP it
  // keeps the time and takes DATE_IS_NULL for its day.
  EXPECT_EQ(t.GetDataAsAnsiString(), "01:02:03.004");
  EXPECT_EQ(t.GetDataAsORVDateTime(), (TORVDateTime{DATE_IS_NULL, 3723004}));
  TORVVariant day;
  day.SetDataAsORVDate(738900);
  EXPECT_EQ(day.GetDataAsAnsiString(), "2024-01-15");
  EXPECT_EQ(day.GetDataAsORVDateTime(), (TORVDateTime{738900, 0}));
  // Reading a DATE as a TIME gives the stored day number unchanged.
  EXPECT_EQ(day.GetDataAsORVTime(), 738900);
  TORVVariant text_date;
  text_date.SetDataAsAnsiString("2024-01-15 06:00:00");
  EXPECT_EQ(text_date.GetDataAsORVDate(), 738900);
  // The time part of the text becomes 6 × 3600000 = 21600000 ms. An impossible calendar day such
  // as February 30 raises.
  EXPECT_EQ(text_date.GetDataAsORVDateTime(), (TORVDateTime{738900, 21600000}));
  text_date.SetDataAsAnsiString("2024-02-30");
  ExpectCode(30051, [&] { (void)text_date.GetDataAsORVDate(); });
  TORVVariant wide_date;
  wide_date.SetDataAsWideString(u"15.1.2024");  // not the engine's date order
  ExpectCode(30051, [&] { (void)wide_date.GetDataAsORVDate(); });
  wide_date.SetDataAsWideString(u"2024.1.15");
  // Year-first text with dots is accepted, unlike the day-first form above.
  EXPECT_EQ(wide_date.GetDataAsORVDate(), 738900);

  // Currency texts are rounded to four decimals.
  TORVVariant cur;
  cur.SetDataAsCurrency(1.23456);
  // Currency keeps four decimals both ways, so 1.23456 prints as 1.2346 and "2.34567" reads as
  // 2.3457.
  EXPECT_EQ(cur.GetDataAsAnsiString(), "1.2346");
  cur.SetDataAsAnsiString("2.34567");
  EXPECT_EQ(cur.GetDataAsCurrency(), 2.3457);

  // A float text has 15 significant digits.
  TORVVariant third;
  third.SetDataAsDouble(1.0 / 3);
  // 1/3 prints 15 threes. The single 0.1f widens and shows its float error within the same 15
  // digits.
  EXPECT_EQ(third.GetDataAsAnsiString(), "0.333333333333333");
  third.SetDataAsSingle(0.1f);
  EXPECT_EQ(third.GetDataAsAnsiString(), "0.100000001490116");

  // CLOBs: the bytes with a terminator; their integers parse as 32-bit.
  const char clob[] = {'1', '2'};
  // The CLOB passes its byte count because it has no terminator. The text gains one.
  EXPECT_EQ(Text(bftClob, clob, 2), "12");
  int32_t size = 0;
  ExpectCode(30051, [&] {
    // Ten digits exceed 32 bits, and CLOB integers parse as 32-bit even for a 64-bit target, so
    // this raises.
    const char long_clob[] = {'5', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    MemoryManager().FreeMem(CastToNewBuffer(long_clob, 10, bftClob, bftSignedInt64, size));
  });
  // Wide text becomes Windows-1252 with "?" where it has no character.
  const char16_t wide[] = u"\u00B5\u0436";
  // µ has a Windows-1252 byte (0xB5). The Cyrillic letter has none and becomes "?".
  EXPECT_EQ(Text(bftWideVarchar, wide), "\xB5?");

  // These targets cannot be reached from varchar, and the second loop's sources cannot reach
  // varchar. Each call is wrapped in FreeMem so that a buffer would still be freed if no exception
  // came.
  for (TORVBaseFieldType target : {bftClob, bftWideClob, bftBytes, bftVarBytes, bftUnknown, bftBFile})
    ExpectCode(30052, [&] { MemoryManager().FreeMem(CastToNewBuffer("a", 2, bftVarchar, target, size)); });
  for (TORVBaseFieldType source : {bftBlob, bftBytes, bftVarBytes, bftUnknown})
    ExpectCode(30052, [&] { MemoryManager().FreeMem(CastToNewBuffer("abc", 4, source, bftVarchar, size)); });
  // Text converted to a BLOB keeps its terminator.
  void* p = CastToNewBuffer("ab", 3, bftVarchar, bftBlob, size);
  // The reported size of 3 counts the terminator that the BLOB keeps.
  EXPECT_EQ(size, 3);
  MemoryManager().FreeMem(p);
}

TEST(GetCommonDataType, Rules) {
  struct Case {
    TORVBaseFieldType a, b;
    bool for_compare;
    TORVBaseFieldType common;
  };
  // Order matters: Single with Currency gives Currency, but Currency with Single gives Single.
  // for_compare changes varchar with DATE from varchar to DATE. Two BLOBs, BLOB with text and CLOB
  // with an integer have no common type.
  const Case cases[] = {
      {bftSignedInt8, bftUnsignedInt16, false, bftSignedInt32},
      {bftUnsignedInt16, bftSignedInt8, false, bftSignedInt32},
      {bftSignedInt16, bftUnsignedInt8, false, bftSignedInt16},
      {bftSignedInt32, bftUnsignedInt16, false, bftSignedInt32},
      {bftSignedInt8, bftUnsignedInt32, false, bftSignedInt64},
      {bftUnsignedInt8, bftUnsignedInt32, false, bftUnsignedInt32},
      {bftSingle, bftCurrency, false, bftCurrency},
      {bftCurrency, bftSingle, false, bftSingle},
      {bftCurrency, bftSignedInt64, false, bftCurrency},
      {bftSingle, bftExtended, false, bftExtended},
      {bftSignedInt64, bftSingle, false, bftSingle},
      {bftVarchar, bftDate, false, bftVarchar},
      {bftVarchar, bftDate, true, bftDate},
      {bftDate, bftTime, false, bftDateTime},
      {bftTime, bftTime, false, bftTime},
      {bftDate, bftSignedInt32, false, bftDate},
      {bftDate, bftCurrency, false, bftUnknown},
      {bftLogical, bftCurrency, false, bftUnknown},
      {bftLogical, bftDate, false, bftUnknown},
      {bftLogical, bftSignedInt16, false, bftSignedInt16},
      {bftLogical, bftVarchar, false, bftVarchar},
      {bftBlob, bftBlob, false, bftUnknown},
      {bftBlob, bftVarchar, false, bftUnknown},
      {bftChar, bftWideChar, false, bftWideChar},
      {bftChar, bftVarchar, false, bftVarchar},
      {bftWideChar, bftVarchar, false, bftWideChar},
      {bftVarchar, bftWideClob, false, bftWideVarchar},
      {bftChar, bftWideClob, false, bftWideChar},
      {bftClob, bftWideVarchar, false, bftWideVarchar},
      {bftClob, bftClob, false, bftChar},
      {bftClob, bftWideClob, false, bftWideChar},
      {bftClob, bftSignedInt32, false, bftUnknown},
      {bftVarchar, bftCurrency, false, bftVarchar},
  };
  // The type names are streamed so a failing row can be found in the table.
  for (const auto& c : cases)
    EXPECT_EQ(GetCommonDataType(c.a, c.b, c.for_compare), c.common) << BftToStr(c.a) << " " << BftToStr(c.b);
  // The function also takes the aft types: AutoInc with Smallint stays AutoInc, Smallint with Word
  // widens to Integer, and Date with Time gives DateTime.
  EXPECT_EQ(GetCommonDataType(aftAutoInc, aftSmallint, false), aftAutoInc);
  EXPECT_EQ(GetCommonDataType(aftSmallint, aftWord, false), aftInteger);
  EXPECT_EQ(GetCommonDataType(aftDate, aftTime, false), aftDateTime);
}

// ---- Arithmetic ---------------------------------------------------------------------------

TEST(Arithmetic, OperatorsAndNullRules) {
  TORVVariant a, b;
  // Both operands are int8, so the sum stays int8 and wraps: 200 - 256 = -56.
  a.SetDataAsSignedInt8(100);
  b.SetDataAsSignedInt8(100);
  a.Add(b);
  EXPECT_EQ(a.DataType(), bftSignedInt8);
  EXPECT_EQ(a.GetDataAsSignedInt8(), -56);

  TORVVariant seven, two, zero;
  seven.SetDataAsSignedInt32(7);
  two.SetDataAsSignedInt32(2);
  zero.SetDataAsSignedInt32(0);
  // Integer division truncates, so 7 / 2 gives 3.
  seven.Division(two);
  EXPECT_EQ(seven.GetDataAsSignedInt32(), 3);
  // Dividing by zero raises the same code for integers and for doubles, so a float result never
  // becomes an infinity. INT64_MIN / -1 raises that code too.
  ExpectCode(30128, [&] { seven.Division(zero); }, "Division error: Division by zero - Native error: 30128");
  TORVVariant x;
  x.SetDataAsDouble(1);
  TORVVariant fzero;
  fzero.SetDataAsDouble(0);
  ExpectCode(30128, [&] { x.Division(fzero); });
  TORVVariant mn, minus1;
  mn.SetDataAsSignedInt64(std::numeric_limits<int64_t>::min());
  minus1.SetDataAsSignedInt64(-1);
  ExpectCode(30128, [&] { mn.Division(minus1); });

  // Date-times add and subtract as the moments they name (day and time of day), carrying and
  // borrowing whole days; days this early (before 1899-12-30) keep the time negated when stored.
  TORVVariant d1, d2;
  // ORVDateTimeOfMoment turns a day and a time of day into the stored form. 10 d 86000000 + 1 d
  // 1000000 = 11 d 87000000, carried to 12 d 600000. Day 12 is before 1899-12-30, so the stored
  // time is -600000.
  d1.SetDataAsORVDateTime(ORVDateTimeOfMoment({10, 86000000}));
  d2.SetDataAsORVDateTime(ORVDateTimeOfMoment({1, 1000000}));
  d1.Add(d2);
  EXPECT_EQ(d1.GetDataAsORVDateTime(), (TORVDateTime{12, -600000}));
  EXPECT_EQ(ORVDateTimeMoment(d1.GetDataAsORVDateTime()), (TORVDateTime{12, 600000}));
  // Borrowing works the same way: 1000 - 2000 = -1000, so one day is borrowed and the result is 9
  // d 86399000.
  d1.SetDataAsORVDateTime(ORVDateTimeOfMoment({10, 1000}));
  d2.SetDataAsORVDateTime(ORVDateTimeOfMoment({0, 2000}));
  d1.Sub(d2);
  EXPECT_EQ(ORVDateTimeMoment(d1.GetDataAsORVDateTime()), (TORVDateTime{9, 86399000}));

  // Mixed types meet in the common type.
  TORVVariant i16, u16;
  i16.SetDataAsSignedInt16(-1);
  u16.SetDataAsUnsignedInt16(65535);
  // int16 with uint16 meets in int32, so -1 + 65535 = 65534 without wrapping.
  i16.Add(u16);
  EXPECT_EQ(i16.DataType(), bftSignedInt32);
  EXPECT_EQ(i16.GetDataAsSignedInt32(), 65534);
  TORVVariant s, n;
  s.SetDataAsAnsiString("n=");
  n.SetDataAsSignedInt32(5);
  // Text plus a number concatenates, giving "n=5". Subtracting from text raises because the
  // operand is not numeric.
  s.Add(n);
  EXPECT_EQ(s.GetDataAsAnsiString(), "n=5");
  ExpectCode(30125, [&] { s.Sub(n); }, "Not numeric argument in numeric operator '-' - Native error: 30125");
  TORVVariant date, days;
  date.SetDataAsORVDate(738900);
  days.SetDataAsSignedInt32(10);
  // An integer added to a DATE counts as days, and the result stays a DATE.
  date.Add(days);
  EXPECT_EQ(date.DataType(), bftDate);
  EXPECT_EQ(date.GetDataAsORVDate(), 738910);
  TORVVariant logical, other;
  logical.SetDataAsBoolean(false);
  other.SetDataAsBoolean(true);
  logical.Mul(other);
  EXPECT_TRUE(logical.GetDataAsBoolean());
  TORVVariant cur, flt;
  cur.SetDataAsCurrency(2);
  flt.SetDataAsDouble(0.5);
  // Currency times double gives a double, so the result type follows the common-type table.
  cur.Mul(flt);
  EXPECT_EQ(cur.DataType(), bftDouble);
  EXPECT_EQ(cur.GetDataAsDouble(), 1.0);
  TORVVariant blob, one;
  blob.SetData("ab", 2, bftBlob, true);
  one.SetDataAsSignedInt32(1);
  // A BLOB takes no arithmetic and raises the same code as an impossible cast.
  ExpectCode(30052, [&] { blob.Add(one); });

  // NULL rules.
  TORVVariant null_text(bftVarchar), five, null_int(bftSignedInt32), text;
  // The NULL rules are not symmetric. NULL text plus 5 takes the 5 and its type. Text plus a NULL
  // integer keeps the text. A number with a NULL gives NULL. A NULL minus a value stays NULL.
  five.SetDataAsSignedInt32(5);
  null_text.Add(five);
  EXPECT_EQ(null_text.DataType(), bftSignedInt32);
  EXPECT_EQ(null_text.GetDataAsSignedInt32(), 5);
  text.SetDataAsAnsiString("ab");
  text.Add(null_int);
  EXPECT_EQ(text.GetDataAsAnsiString(), "ab");
  five.Add(null_int);
  EXPECT_TRUE(five.IsNull());
  TORVVariant m;
  m.SetDataAsSignedInt32(3);
  m.Mul(null_int);
  EXPECT_TRUE(m.IsNull());
  // one is the int32 1 from the BLOB case above.
  null_int.Sub(one);
  EXPECT_TRUE(null_int.IsNull());
}

TEST(Arithmetic, InvertValue) {
  TORVVariant v;
  v.SetDataAsUnsignedInt8(5);
  // Negation keeps the unsigned type and wraps: 256 - 5 = 251.
  v.InvertValue();
  EXPECT_EQ(v.DataType(), bftUnsignedInt8);
  EXPECT_EQ(v.GetDataAsUnsignedInt8(), 251);
  v.Clear(bftUnknown);
  v.SetDataAsSignedInt8(-128);
  // In int8, -128 negates to itself by wrapping, while int32 minimum raises std::overflow_error
  // and not an engine code.
  v.InvertValue();
  EXPECT_EQ(v.GetDataAsSignedInt8(), -128);
  v.Clear(bftUnknown);
  v.SetDataAsSignedInt32(std::numeric_limits<int32_t>::min());
  EXPECT_THROW(v.InvertValue(), std::overflow_error);
  v.Clear(bftUnknown);
  v.SetDataAsExtended(2.5L);
  v.InvertValue();
  EXPECT_EQ(v.GetDataAsExtended(), -2.5L);
  v.Clear(bftUnknown);
  v.SetDataAsBoolean(true);
  v.InvertValue();
  // Inverting a logical flips it. A TIME raises as not numeric, and a NULL double stays NULL
  // without error.
  EXPECT_FALSE(v.GetDataAsBoolean());
  v.Clear(bftUnknown);
  v.SetDataAsORVTime(5);
  ExpectCode(30123, [&] { v.InvertValue(); }, "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
  TORVVariant n(bftDouble);
  n.InvertValue();
  EXPECT_TRUE(n.IsNull());
}

// ---- Comparison ---------------------------------------------------------------------------

TEST(Compare, Cases) {
  TORVVariant f, t;
  f.SetDataAsBoolean(false);
  t.SetDataAsBoolean(true);
  // In Compare the first flag selects NULL-aware results, the second ignores letter case, and the
  // third compares texts only as far as the shorter one, so "abcdef" equals "abc".
  EXPECT_EQ(f.Compare(t, true, false, false), cmprLower);
  TORVVariant six, three;
  six.SetDataAsAnsiString("abcdef");
  three.SetDataAsAnsiString("abc");
  EXPECT_EQ(six.Compare(three, true, false, true), cmprEqual);
  EXPECT_EQ(six.Compare(three, true, false, false), cmprGreater);
  TORVVariant upper;
  upper.SetDataAsAnsiString("ABCDEF");
  EXPECT_EQ(upper.Compare(six, true, true, false), cmprEqual);
  EXPECT_NE(upper.Compare(six, true, false, false), cmprEqual);
  TORVVariant null_v(bftSignedInt32), null_w(bftVarchar), i;
  i.SetDataAsSignedInt32(1);
  EXPECT_EQ(null_v.Compare(i, true, false, false), cmprLeftNull);
  EXPECT_EQ(i.Compare(null_v, true, false, false), cmprRightNull);
  EXPECT_EQ(null_v.Compare(null_w, true, false, false), cmprBothNull);
  // With the first flag false, a NULL orders below any value and two NULLs are equal, whatever
  // their types.
  EXPECT_EQ(null_v.Compare(i, false, false, false), cmprLower);
  EXPECT_EQ(null_v.Compare(null_w, false, false, false), cmprEqual);
  // The order function gives -1 for a flagged NULL on the left, and 0 for two NULLs even of
  // different types.
  EXPECT_EQ(CompareValueBuffersForOrder(nullptr, i.pData(), bftSignedInt32, bftSignedInt32, true, false, -1, false, 0x400),
            -1);
  EXPECT_EQ(CompareValueBuffersForOrder(nullptr, nullptr, bftSignedInt32, bftDate, true, true, -1, false, 0x400), 0);
  // Text against a number compares as text; text against a date as a date.
  TORVVariant ten, nine;
  ten.SetDataAsAnsiString("10");
  nine.SetDataAsSignedInt32(9);
  // Text against a number compares as text: "1" sorts before "9", so "10" is lower.
  EXPECT_EQ(ten.Compare(nine, true, false, false), cmprLower);
  TORVVariant text_date, date;
  text_date.SetDataAsAnsiString("2024-01-15");
  date.SetDataAsORVDate(738899);
  // Text against a date parses as a date, so 738900 is greater than 738899.
  EXPECT_EQ(text_date.Compare(date, true, false, false), cmprGreater);
  TORVVariant clob1, clob2;
  clob1.SetData("abc", 3, bftClob, true);
  clob2.SetData("abd", 3, bftClob, true);
  EXPECT_EQ(clob1.Compare(clob2, true, false, false), cmprLower);
  TORVVariant blob;
  blob.SetData("x", 1, bftBlob, true);
  // A BLOB is refused against an integer and also against another BLOB, each with its own code.
  ExpectCode(30044, [&] { (void)blob.Compare(i, true, false, false); },
             "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044");
  ExpectCode(30047, [&] { (void)blob.Compare(blob, true, false, false); });
  // A null pointer whose NULL flag is false is refused with a code of its own.
  ExpectCode(30140, [&] {
    (void)CompareValueBuffers(nullptr, i.pData(), bftSignedInt32, bftSignedInt32, false, false, -1, false, 0x400);
  });
  // Wide text at an odd address inside a key compares like aligned text.
  uint8_t key[9] = {0, 'a', 0, 'b', 0, 0, 0};
  const char16_t ab[] = u"ab";
  EXPECT_EQ(CompareValueBuffers(key + 1, ab, bftWideVarchar, bftWideVarchar, false, false, -1, false, 0x400), cmprEqual);
}

// Random values of one type, NULLs included.
struct RandomValues {
  // buffers[i] and nulls[i] describe the same value, and a NULL still has bytes.
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<bool> nulls;
};

RandomValues MakeValues(TORVBaseFieldType type, std::mt19937_64& rng, int count) {
  RandomValues r;
  // Upper and lower pairs and Latin-1 letters exercise case folding and non-ASCII bytes. The wide
  // alphabet adds characters beyond Latin-1.
  const std::string alphabet = "aAbB \xE4\xC4\xDF-_.1209zZ\xB5";
  const std::u16string walphabet = u"aAbB \u00E4\u00C4\u00DF-_.1209zZ\u00B5\u0436\u4E2D";
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> b;
    // About one value in ten is flagged NULL. Its bytes are still made, so the buffers stay
    // aligned with the flags.
    r.nulls.push_back(rng() % 10 == 0);
    switch (type) {
      case bftChar:
      case bftVarchar:
      case bftBytes: {
        // Texts are 0 to 5 characters plus a terminator, so empty strings and shared prefixes
        // occur. Wide units are stored low byte first.
        const size_t n = rng() % 6;
        for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(alphabet[rng() % alphabet.size()]));
        b.push_back(0);
        break;
      }
      case bftWideChar:
      case bftWideVarchar: {
        const size_t n = rng() % 6;
        for (size_t k = 0; k < n; ++k) {
          const char16_t c = walphabet[rng() % walphabet.size()];
          b.push_back(static_cast<uint8_t>(c));
          b.push_back(static_cast<uint8_t>(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
        break;
      }
      default: {
        // Raw random bytes of the type's size: every bit pattern, NaNs and infinities too,
        // with small values often so that equal values occur.
        const int32_t size = type == bftDateTime ? 8 : GetDataSizeInMemory(type, 0);
        for (int32_t k = 0; k < size; ++k) b.push_back(static_cast<uint8_t>(rng()));
        // One time in three all bytes but the first are zeroed, so the range is small and equal
        // values repeat.
        if (rng() % 3 == 0) std::fill(b.begin() + 1, b.end(), 0);
        break;
      }
    }
    r.buffers.push_back(std::move(b));
  }
  return r;
}

// For every type and case setting, the order must be reflexive, give exactly opposite results when
// swapped, and be transitive over "not greater". Sort and index code depends on these three
// properties.
TEST(Compare, IsATotalPreorderForEveryType) {
  std::mt19937_64 rng(99);
  const TORVBaseFieldType types[] = {bftChar,      bftWideChar,      bftVarchar,       bftWideVarchar, bftSignedInt8,
                                     bftSignedInt16, bftSignedInt32, bftSignedInt64,   bftUnsignedInt8, bftUnsignedInt16,
                                     bftUnsignedInt32, bftSingle,     bftDouble,        bftExtended,    bftDate,
                                     bftTime,      bftDateTime,      bftLogical,       bftCurrency,    bftBytes};
  for (TORVBaseFieldType type : types) {
    for (bool ignore_case : {false, true}) {
      // Each case setting gets a fresh batch of 40 values, and the results are computed once into
      // a matrix before checking.
      const RandomValues v = MakeValues(type, rng, 40);
      const int n = static_cast<int>(v.buffers.size());
      std::vector<std::vector<int>> c(static_cast<size_t>(n), std::vector<int>(static_cast<size_t>(n)));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          c[static_cast<size_t>(i)][static_cast<size_t>(j)] = CompareValueBuffersForOrder(
              v.buffers[static_cast<size_t>(i)].data(), v.buffers[static_cast<size_t>(j)].data(), type, type,
              v.nulls[static_cast<size_t>(i)], v.nulls[static_cast<size_t>(j)], -1, ignore_case, 0x400);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(c[static_cast<size_t>(i)][static_cast<size_t>(i)], 0) << BftToStr(type);
        for (int j = 0; j < n; ++j) {
          // An exact negation requires the results to be normalized signs, not arbitrary
          // magnitudes.
          ASSERT_EQ(c[static_cast<size_t>(i)][static_cast<size_t>(j)], -c[static_cast<size_t>(j)][static_cast<size_t>(i)])
              << BftToStr(type);
          for (int k = 0; k < n; ++k)
            if (c[static_cast<size_t>(i)][static_cast<size_t>(j)] <= 0 && c[static_cast<size_t>(j)][static_cast<size_t>(k)] <= 0) {
              ASSERT_LE(c[static_cast<size_t>(i)][static_cast<size_t>(k)], 0) << BftToStr(type) << " " << i << j << k;
            }
        }
      }
    }
  }
}

// Integers of two widths compare by their values, and an integer written into a field of another
// width is its value cut to that width (the low bits, read in the field's signedness), however
// the engine gets there: every pair of widths at the edges of each.
TEST(Compare, IntegersOfTwoWidthsByValueAndIntoEachOtherCut) {
  struct Width {
    TORVBaseFieldType Type;
    int Bits;
    bool Signed;
  };
  // __int128 holds every edge of every width and the 2^64 span without overflow. __extension__
  // keeps pedantic builds from warning about it.
  __extension__ typedef __int128 Wide;
  const Width widths[] = {{bftSignedInt8, 8, true},     {bftSignedInt16, 16, true},   {bftSignedInt32, 32, true},
                          {bftSignedInt64, 64, true},   {bftUnsignedInt8, 8, false},  {bftUnsignedInt16, 16, false},
                          {bftUnsignedInt32, 32, false}};
  const auto low = [](const Width& W) { return W.Signed ? -(Wide{1} << (W.Bits - 1)) : Wide{0}; };
  const auto high = [](const Width& W) {
    return W.Signed ? (Wide{1} << (W.Bits - 1)) - 1 : (Wide{1} << W.Bits) - 1;
  };
  // The value of the low Bits bits of V in the width's signedness.
  const auto cut = [&](const Width& W, Wide V) {
    const Wide span = Wide{1} << W.Bits;
    // % truncates toward zero, so adding the span and taking the remainder again keeps the result
    // non-negative. For -1 into 8 bits: -1 % 256 = -1, then +256 gives 255, then 255 % 256 = 255,
    // and signed 255 > 127 gives -1.
    Wide r = ((V % span) + span) % span;
    if (W.Signed && r > high(W)) r -= span;
    return static_cast<int64_t>(r);
  };
  // Edges outside the width are dropped, such as -1 for unsigned. For unsigned widths 0 and 1
  // appear twice, which only repeats those cases.
  const auto edges = [&](const Width& W) {
    std::vector<int64_t> v;
    for (Wide x : {low(W), low(W) + 1, Wide{-1}, Wide{0}, Wide{1}, high(W) - 1, high(W)})
      if (x >= low(W) && x <= high(W)) v.push_back(static_cast<int64_t>(x));
    return v;
  };
  // Builds a value of the width's own type through its setter. The default branch serves
  // bftSignedInt64.
  const auto value = [](const Width& W, int64_t V) {
    auto v = std::make_unique<TORVVariant>();
    switch (W.Type) {
      case bftSignedInt8: v->SetDataAsSignedInt8(static_cast<int8_t>(V)); break;
      case bftSignedInt16: v->SetDataAsSignedInt16(static_cast<int16_t>(V)); break;
      case bftSignedInt32: v->SetDataAsSignedInt32(static_cast<int32_t>(V)); break;
      case bftUnsignedInt8: v->SetDataAsUnsignedInt8(static_cast<uint8_t>(V)); break;
      case bftUnsignedInt16: v->SetDataAsUnsignedInt16(static_cast<uint16_t>(V)); break;
      case bftUnsignedInt32: v->SetDataAsUnsignedInt32(static_cast<uint32_t>(V)); break;
      default: v->SetDataAsSignedInt64(V); break;
    }
    return v;
  };
  for (const Width& a : widths)
    for (const Width& b : widths)
      for (const int64_t x : edges(a))
        for (const int64_t y : edges(b)) {
          const auto va = value(a, x), vb = value(b, y);
          // Every edge fits int64, even the uint32 maximum, so comparing the int64 values gives
          // the exact expected order.
          const TORVCompareResult expected = x < y ? cmprLower : x > y ? cmprGreater : cmprEqual;
          ASSERT_EQ(va->Compare(*vb, true, false, false), expected) << BftToStr(a.Type) << " " << x << " against "
                                                                    << BftToStr(b.Type) << " " << y;
          // Written into a field of b's width, read back as b, and converted as a whole.
          uint8_t field[8] = {};
          // The 8-byte field has room for any width, and only the bytes of b's width are read
          // back.
          ASSERT_EQ(va->CopyIntegerToAddress(field, b.Type), true);
          TORVVariant read;
          read.SetData(field, GetDataSizeInMemory(b.Type, 0), b.Type, true);
          ASSERT_EQ(read.GetDataAsSignedInt64(), cut(b, x))
              << BftToStr(a.Type) << " " << x << " into " << BftToStr(b.Type);
          TORVVariant converted;
          // The cast is a separate path from CopyIntegerToAddress. Both must give the same cut
          // value.
          converted.Assign(*va, true);
          converted.Cast(b.Type);
          ASSERT_EQ(converted.GetDataAsSignedInt64(), cut(b, x))
              << BftToStr(a.Type) << " " << x << " cast to " << BftToStr(b.Type);
        }
  // Nothing is written for a NULL or where either type is no integer.
  TORVVariant null_value(bftSignedInt64), text;
  text.SetDataAsAnsiString("12");
  // field[0] is set to 7 so the last check can prove that no failed call wrote to the field.
  uint8_t field[8] = {7};
  EXPECT_FALSE(null_value.CopyIntegerToAddress(field, bftSignedInt32));
  EXPECT_FALSE(text.CopyIntegerToAddress(field, bftSignedInt32));
  // widths[2] is the signed 32-bit width, and the double target is refused because it is not an
  // integer.
  EXPECT_FALSE(value(widths[2], 5)->CopyIntegerToAddress(field, bftDouble));
  EXPECT_EQ(field[0], 7);
}

}  // namespace
}  // namespace orv
