// The comparison of two value buffers: the one ordering behind B-tree keys, joins, grouping,
// DISTINCT and constraint checks.
#include <cmath>
#include <memory>
#include <string>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"

namespace orv {

namespace vb = value_buffer;

namespace {

using vb::Order;
using vb::OrderFloat;

// Returns how many chars CompareStringA gets for one narrow text. A negative size means the buffer
// has no known end, so the partial length goes through as given, and -1 asks CompareStringA to
// stop at the terminator. Otherwise the count is the text's length within the buffer, cut to the
// partial length when that is shorter: a 3-char text gives 2 with partial 2, and 3 with partial 5
// or -1.
int32_t CountFor(const void* p, int32_t size, int32_t partial, bool wide) {
  if (size < 0) return partial;  // unbounded: the comparison stops at the terminator
  const int32_t chars = wide ? vb::TextLength<char16_t>(p, size) : vb::TextLength<char>(p, size);
  return partial >= 0 && partial < chars ? partial : chars;
}

// Maps a CompareString answer onto the engine's three orderings. Any other answer throws, since
// the function returns 0 when it fails. The code only picks the error: 30045 reports the raw
// answer, and anything else reports the wide-text error 30046.
TORVCompareResult FromCStr(int r, int32_t code) {
  switch (r) {
    case CSTR_LESS_THAN: return cmprLower;
    case CSTR_EQUAL: return cmprEqual;
    case CSTR_GREATER_THAN: return cmprGreater;
    default:
      if (code == 30045) throw EORVException(30045, "Unknown return code: %d", {r});
      throw EORVException(30046,
                          "Unicode is not supported by this version of Windows. Please put the Microsoft Layer for "
                          "Unicode, the file unicows.dll, into the application's folder");
  }
}

// Compares two wide texts with CompareStringW. Lengths come from the buffers and are cut to the
// partial length when that is not negative, so with partial 4 the texts "abcdef" and "abcdxy"
// compare as equal.
TORVCompareResult CompareWide(const void* p1, int32_t s1, const void* p2, int32_t s2, int32_t partial, uint32_t flags) {
  // Keys hold wide text at any byte offset: the units are copied into aligned storage first.
  int32_t n1 = vb::TextLength<char16_t>(p1, s1);
  int32_t n2 = vb::TextLength<char16_t>(p2, s2);
  if (partial >= 0) {
    n1 = std::min(n1, partial);
    n2 = std::min(n2, partial);
  }
  // Texts of up to 128 units use stack arrays. Longer ones get a heap string sized to their count,
  // so no copy writes past its target.
  char16_t small1[128], small2[128];
  std::u16string big1, big2;
  char16_t* w1 = small1;
  char16_t* w2 = small2;
  if (n1 > 128) {
    big1.resize(static_cast<size_t>(n1));
    w1 = big1.data();
  }
  if (n2 > 128) {
    big2.resize(static_cast<size_t>(n2));
    w2 = big2.data();
  }
  // Only n units are copied and their counts are passed along, so the copies need no terminator.
  vb::CopyWide(w1, p1, n1);
  vb::CopyWide(w2, p2, n2);
  // The caller's LocaleID does not reach this call: wide text always compares under
  // DefaultLocaleToCompareWideStrings.
  return FromCStr(CompareStringW(DefaultLocaleToCompareWideStrings, flags, w1, n1, w2, n2), 30046);
}

// Two texts of one type under the comparison flags given.
inline TORVCompareResult CompareSizedTexts(const void* p1, int32_t Size1, const void* p2, int32_t Size2,
                                           TORVBaseFieldType Type, int32_t PartialCompareLength, uint32_t Flags,
                                           uint32_t LocaleID) {
  // Only the two wide types take the wide path; bftChar, bftVarchar and bftBytes all compare as
  // narrow text under the given locale.
  if (Type == bftWideChar || Type == bftWideVarchar) return CompareWide(p1, Size1, p2, Size2, PartialCompareLength, Flags);
  return FromCStr(CompareStringA(LocaleID, Flags, static_cast<const char*>(p1),
                                 CountFor(p1, Size1, PartialCompareLength, false), static_cast<const char*>(p2),
                                 CountFor(p2, Size2, PartialCompareLength, false)),
                  30045);
}

}  // namespace

// Orders two typed buffers. Nulls are decided first, by the flags alone; values are then compared
// in a type both sides can be read as. Buffers of different types, or of a CLOB type, are first
// converted into buffers owned here, and any type the switch does not know throws 30047.
TORVCompareResult CompareSizedValueBuffers(const void* Buffer1, int32_t Size1, const void* Buffer2, int32_t Size2,
                                           TORVBaseFieldType BaseFieldType1, TORVBaseFieldType BaseFieldType2,
                                           bool IsField1Null, bool IsField2Null, int32_t PartialCompareLength,
                                           bool IgnoreCase, uint32_t LocaleID) {
  // The null flags are checked before any buffer is touched, so a null field may come with a null
  // buffer.
  if (IsField1Null && IsField2Null) return cmprBothNull;
  if (IsField1Null) return cmprLeftNull;
  if (IsField2Null) return cmprRightNull;

  TORVBaseFieldType type = BaseFieldType1;
  const void* p1 = Buffer1;
  const void* p2 = Buffer2;
  // These own the converted copies and keep them alive until the function returns, while p1 and p2
  // point into them.
  OwnedBuffer own1, own2;
  // A CLOB pair goes through the common type even when both sides agree, because the switch below
  // has no CLOB case.
  if (BaseFieldType1 != BaseFieldType2 || BaseFieldType1 == bftClob || BaseFieldType1 == bftWideClob) {
    // Integers of two widths: their common type holds both values, and so does a 64-bit
    // integer, without a buffer of either converted.
    if (IsIntegerFieldType(BaseFieldType1) && IsIntegerFieldType(BaseFieldType2) && p1 && p2)
      return Order(vb::LoadInteger(p1, BaseFieldType1), vb::LoadInteger(p2, BaseFieldType2));
    // bftUnknown means the two types share no common type, and the comparison is refused with
    // 30044.
    type = GetCommonDataType(BaseFieldType1, BaseFieldType2, true);
    if (type == bftUnknown)
      throw EORVException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                          {BftToStr(BaseFieldType1), BftToStr(BaseFieldType2)});
    // Conversion reads both buffers, so a missing one is refused before any cast.
    if (!p1 || !p2) throw EORVException(30140, "Value is Null");
    // Only the side whose type differs from the common one is converted; the other buffer is read
    // in place.
    if (BaseFieldType1 != type) {
      own1.reset(CastToNewBuffer(p1, Size1, BaseFieldType1, type, Size1));
      p1 = own1.get();
    }
    if (BaseFieldType2 != type) {
      own2.reset(CastToNewBuffer(p2, Size2, BaseFieldType2, type, Size2));
      p2 = own2.get();
    }
  }
  // Same-type pairs skip the block above and are checked here.
  if (!p1 || !p2) throw EORVException(30140, "Value is Null");

  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftWideChar:
    case bftWideVarchar:
      // Bytes compare like narrow text. SORT_STRINGSORT is always set, and case is ignored only on
      // request.
      return CompareSizedTexts(p1, Size1, p2, Size2, type, PartialCompareLength,
                               SORT_STRINGSORT | (IgnoreCase ? NORM_IGNORECASE : 0), LocaleID);
    case bftSignedInt8: return Order(vb::Load<int8_t>(p1), vb::Load<int8_t>(p2));
    case bftSignedInt16: return Order(vb::Load<int16_t>(p1), vb::Load<int16_t>(p2));
    case bftSignedInt32:
    case bftDate:
    // Dates and times are read as 32-bit integers, so they order as those numbers do.
    case bftTime: return Order(vb::Load<int32_t>(p1), vb::Load<int32_t>(p2));
    case bftSignedInt64: return Order(vb::Load<int64_t>(p1), vb::Load<int64_t>(p2));
    case bftUnsignedInt8: return Order(vb::Load<uint8_t>(p1), vb::Load<uint8_t>(p2));
    case bftUnsignedInt16: return Order(vb::Load<uint16_t>(p1), vb::Load<uint16_t>(p2));
    case bftUnsignedInt32: return Order(vb::Load<uint32_t>(p1), vb::Load<uint32_t>(p2));
    case bftDateTime: return vb::OrderDateTime(p1, p2);
    case bftSingle: return OrderFloat(vb::Load<float>(p1), vb::Load<float>(p2));
    case bftDouble:
    // Currency is read as a double, just like bftDouble.
    case bftCurrency: return OrderFloat(vb::Load<double>(p1), vb::Load<double>(p2));
    case bftExtended:
      // Extended values are rebuilt from their stored bytes through BytesToExtended before
      // ordering.
      return OrderFloat(BytesToExtended(static_cast<const uint8_t*>(p1)), BytesToExtended(static_cast<const uint8_t*>(p2)));
    // Any nonzero 16-bit value counts as true, so 1 and 0xFFFF compare equal.
    case bftLogical: return Order(vb::Load<uint16_t>(p1) != 0, vb::Load<uint16_t>(p2) != 0);
    default: throw EORVException(30047, "Unknown DataType: '%s'", {BftToStr(type)});
  }
}

// Sizes of -1 mark both buffers as unbounded. Text lengths then come from terminators or from the
// partial length, as CountFor shows.
TORVCompareResult CompareValueBuffers(const void* Buffer1, const void* Buffer2, TORVBaseFieldType BaseFieldType1,
                                      TORVBaseFieldType BaseFieldType2, bool IsField1Null, bool IsField2Null,
                                      int32_t PartialCompareLength, bool IgnoreCase, uint32_t LocaleID) {
  return CompareSizedValueBuffers(Buffer1, -1, Buffer2, -1, BaseFieldType1, BaseFieldType2, IsField1Null, IsField2Null,
                                  PartialCompareLength, IgnoreCase, LocaleID);
}

// Compares texts ignoring case and non-spacing marks under the user's default locale. Only text
// types are accepted; any other type throws 30047.
TORVCompareResult CompareSizedTextLetters(const void* Buffer1, int32_t Size1, const void* Buffer2, int32_t Size2,
                                          TORVBaseFieldType BaseFieldType, int32_t PartialCompareLength) {
  switch (BaseFieldType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftWideChar:
    case bftWideVarchar:
      return CompareSizedTexts(Buffer1, Size1, Buffer2, Size2, BaseFieldType, PartialCompareLength,
                               SORT_STRINGSORT | NORM_IGNORECASE | NORM_IGNORENONSPACE, LOCALE_USER_DEFAULT);
    default: throw EORVException(30047, "Unknown DataType: '%s'", {BftToStr(BaseFieldType)});
  }
}

// Folds a result into -1, 0 or 1 with nulls lowest. A left null gives -1 and a right null gives 1,
// while two nulls count as equal, like cmprEqual.
int32_t CompareResultForOrder(TORVCompareResult Result) {
  switch (Result) {
    case cmprLower:
    case cmprLeftNull: return -1;
    case cmprGreater:
    case cmprRightNull: return 1;
    default: return 0;
  }
}

// Behaves like CompareValueBuffers, reduced through CompareResultForOrder for callers that sort on
// an integer.
int32_t CompareValueBuffersForOrder(const void* Buffer1, const void* Buffer2, TORVBaseFieldType BaseFieldType1,
                                    TORVBaseFieldType BaseFieldType2, bool IsField1Null, bool IsField2Null,
                                    int32_t PartialCompareLength, bool IgnoreCase, uint32_t LocaleID) {
  return CompareResultForOrder(CompareValueBuffers(Buffer1, Buffer2, BaseFieldType1, BaseFieldType2, IsField1Null,
                                                   IsField2Null, PartialCompareLength, IgnoreCase, LocaleID));
}

// Compares this variant with Value, using both variants' stored sizes. With PartialKey, Value's
// string length bounds the text compared, so a longer text that starts with Value compares equal.
TORVCompareResult TORVVariant::Compare(const TORVVariant& Value, bool TrueFalseNullLogic, bool CaseInsensitive,
                                       bool PartialKey) const {
  const TORVCompareResult r =
      CompareSizedValueBuffers(FPData, FDataSize, Value.FPData, Value.FDataSize, FDataType, Value.FDataType, GetIsNull(),
                               Value.GetIsNull(), PartialKey ? Value.StrLen() : -1, CaseInsensitive, 0x400);
  // With TrueFalseNullLogic the null results go back as they are. Without it they fold into plain
  // ordering: null sits below every value, and two nulls are equal.
  if (TrueFalseNullLogic) return r;
  switch (r) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return r;
  }
}

}  // namespace orv
