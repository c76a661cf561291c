/*
 * TORVVariant holds one typed value: a buffer, its size, its type, a NULL flag, and whether the
 * buffer is linked (borrowed) or owned and freed through MemoryManager. Setters funnel through
 * SetDataValue, which overwrites an owned buffer of the same size in place, or else clears it and
 * copies the value or converts it into the variant's current type with CastToNewBuffer. Getters
 * funnel through GetFixedValue or the text conversions. An empty text is never stored: it is kept
 * as NULL. SaveToStream and LoadFromStream write and check a type, flag, size and bytes form, and
 * the two free functions at the top move long doubles to and from the 10-byte x87 extended layout.
 */
#include "dbengine/storage/orv_variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_types_routines.h"
#include "dbengine/storage/orv_variant_buffer.h"
#include "platform/base/cp1252.h"

namespace orv {

namespace vb = value_buffer;

// ---- 10-byte extended reals ---------------------------------------------------------------

void ExtendedToBytes(long double Value, uint8_t* Bytes) {
  // Bytes 0 to 7 take the 64-bit mantissa (integer bit explicit) little-endian, and bytes 8 and 9
  // take the 15-bit biased exponent with the sign in the top bit.
  uint64_t mantissa = 0;
  uint16_t exponent = 0;
  // signbit also catches -0 and a negative NaN; a zero leaves mantissa and exponent 0, so -0 is
  // the sign bit alone.
  const bool negative = std::signbit(Value);
  if (std::isnan(Value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ull;  // the quiet NaN the x87 produces
  } else if (std::isinf(Value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (Value != 0) {
    int e = 0;
    // Example: Value 1.0 gives m 0.5 and e 1, so mantissa is 0.5 * 2^64 = 0x8000000000000000 and
    // biased is 1 - 1 + 16383 = 0x3FFF, written as bytes 0xFF, 0x3F.
    const long double m = std::frexp(std::fabs(Value), &e);  // m in [0.5, 1)
    // 64 significant bits with the integer bit explicit; exact for every long double.
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    int biased = e - 1 + 16383;
    // An exponent past the format's range is written as infinity, keeping the sign.
    if (biased >= 0x7FFF) {
      exponent = 0x7FFF;
      mantissa = 0x8000000000000000ull;
    } else if (biased <= 0) {
      // Below the normal range the exponent field is 0 and the mantissa shifts right.
      const int shift = 1 - biased;
      // A shift of 64 or more is undefined on a uint64_t, so such a value becomes zero outright.
      mantissa = shift >= 64 ? 0 : mantissa >> shift;
      exponent = 0;
    } else {
      exponent = static_cast<uint16_t>(biased);
    }
  }
  // The byte order is fixed, whatever the host's.
  for (int i = 0; i < 8; ++i) Bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint16_t top = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
  Bytes[8] = static_cast<uint8_t>(top);
  Bytes[9] = static_cast<uint8_t>(top >> 8);
}

long double BytesToExtended(const uint8_t* Bytes) {
  uint64_t mantissa = 0;
  // Reading from byte 7 down leaves byte 0 in the lowest bits, undoing the loop of
  // ExtendedToBytes.
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | Bytes[i];
  const uint16_t top = static_cast<uint16_t>(Bytes[8] | (Bytes[9] << 8));
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & 0x7FFF;
  long double v = 0;
  // With the exponent all ones, a mantissa that is zero apart from its integer bit is infinity and
  // anything else is NaN; the sign is applied at the end, so -inf comes back as -inf.
  if (exponent == 0x7FFF) {
    v = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                             : std::numeric_limits<long double>::quiet_NaN();
  } else if (exponent == 0) {
    // Exponent 0 is the denormal range: the value is mantissa * 2^(1 - 16383 - 63), with no
    // implicit bias step.
    v = std::ldexp(static_cast<long double>(mantissa), -16382 - 63);
  } else {
    // Example: exponent 0x3FFF and mantissa 2^63 give 2^63 * 2^-63 = 1.0.
    v = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -v : v;
}

// ---- Life and state -----------------------------------------------------------------------

namespace {
// The 16-bit text types end in a two-byte terminator, which is why the emptiness tests below
// compare sizes with 2 for them and 1 for the 8-bit ones.
bool IsText8(TORVBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsText16(TORVBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsTextType(TORVBaseFieldType t) { return IsText8(t) || IsText16(t); }

// Bytes a fixed-size value occupies; 0 for the types of variable size.
int32_t FixedSize(TORVBaseFieldType t) {
  switch (t) {
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    // A logical is a 16-bit word, as GetDataAsBoolean and SetDataAsBoolean read and write it.
    case bftLogical: return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime: return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency: return 8;
    // The 10 bytes of ExtendedToBytes.
    case bftExtended: return 10;
    default: return 0;
  }
}
}  // namespace

TORVVariant::TORVVariant(TORVBaseFieldType DataType) : FDataType(DataType) {}

// A linked buffer belongs to whoever lent it and is left alone.
TORVVariant::~TORVVariant() {
  if (FPData && !FIsDataLinked) MemoryManager().FreeMem(FPData);
}

void TORVVariant::Clear(TORVBaseFieldType DataType) {
  // FPData is reset below as well because a linked buffer is not freed and its pointer must not
  // outlive the reset.
  if (FPData && !FIsDataLinked) MemoryManager().FreeAndNillMem(FPData);
  FPData = nullptr;
  FDataType = DataType;
  FDataSize = 0;
  FIsDataLinked = false;
  FIsNull = true;
}

// Only the flag changes; the buffer, size and type stay, and the parameter plays no part.
void TORVVariant::SetNull(TORVBaseFieldType /*DataType*/) { FIsNull = true; }

void TORVVariant::SetDataType(TORVBaseFieldType DataType) {
  // A NULL that still holds a buffer is cleared so the buffer is released; one without only takes
  // the new type.
  if (GetIsNull()) {
    if (FPData)
      Clear(DataType);
    else
      FDataType = DataType;
    return;
  }
  // A conversion that throws leaves the value NULL of the new type instead of passing the
  // exception on.
  try {
    Cast(DataType);
  } catch (...) {
    Clear(DataType);
  }
}

// The variant now owns Buffer and frees it through MemoryManager, so it must come from
// MemoryManager().GetMem and must not be the buffer already owned, which is freed first.
void TORVVariant::TakeBuffer(void* Buffer, int32_t Size, TORVBaseFieldType DataType) {
  if (FPData && !FIsDataLinked) MemoryManager().FreeMem(FPData);
  FPData = Buffer;
  FDataSize = Size;
  FDataType = DataType;
  FIsDataLinked = false;
  FIsNull = false;
}

void TORVVariant::Cast(TORVBaseFieldType NewDataType) {
  if (NewDataType == FDataType) return;
  // The conversion stands apart, so that a value already of the type (most calls: a plan's
  // comparison of a column with a constant asks it of every row) pays the test alone, with no
  // registers saved for the work it does not do.
  [this, NewDataType]() __attribute__((noinline)) {
    // A NULL converts to a NULL of the new type, releasing any buffer it kept.
    if (GetIsNull()) {
      Clear(NewDataType);
      return;
    }
    if (FDataType == bftClob && NewDataType == bftVarchar) {
      // The text stays; it only gains its terminator. A linked buffer is copied first: it is
      // not ours to resize.
      void* p = MemoryManager().GetMem(static_cast<int64_t>(FDataSize) + 1);
      std::memcpy(p, FPData, static_cast<size_t>(FDataSize));
      static_cast<uint8_t*>(p)[FDataSize] = 0;
      // TakeBuffer frees the old owned buffer only now, after the copy out of it.
      TakeBuffer(p, FDataSize + 1, bftVarchar);
      return;
    }
    int32_t size = 0;
    // Kept because TakeBuffer overwrites FDataType, and the DATE check below needs the source
    // type.
    const TORVBaseFieldType from = FDataType;
    // CastToNewBuffer returns a fresh buffer and writes its byte size to size.
    void* p = CastToNewBuffer(FPData, FDataSize, FDataType, NewDataType, size);
    TakeBuffer(p, size, NewDataType);
    // An empty text is NULL, as every setter leaves it: a midnight time (and a date-time of no
    // date at midnight) converts to the empty text.
    if (IsTextType(NewDataType) && size <= (IsText16(NewDataType) ? 2 : 1)) Clear(NewDataType);
    // The date of a TIME and of a date-time without a date (a time put into a TIMESTAMP column) is
    // the day number of no date, whose text is the empty text: NULL, wherever the DATE goes.
    if (NewDataType == bftDate && (from == bftDateTime || from == bftTime) && vb::Load<int32_t>(p) == DATE_IS_NULL)
      Clear(bftDate);
  }();
}

void TORVVariant::Assign(const TORVVariant& Source, bool CopyDataFlag) {
  // Without this guard, Clear would free the very buffer about to be copied.
  if (&Source == this) return;
  // A copy of the same size goes into the buffer this value owns (a parameter given a new
  // value at every run of a statement).
  if (CopyDataFlag && !Source.GetIsNull() && FPData && !FIsDataLinked && FDataSize == Source.FDataSize) {
    std::memcpy(FPData, Source.FPData, static_cast<size_t>(FDataSize));
    FDataType = Source.FDataType;
    FIsNull = false;
    return;
  }
  // Clear releases this value's own buffer before it takes the source's type.
  Clear(Source.FDataType);
  FIsNull = Source.GetIsNull();
  if (FIsNull) return;
  FDataSize = Source.FDataSize;
  if (CopyDataFlag) {
    FPData = MemoryManager().GetMem(FDataSize);
    std::memcpy(FPData, Source.FPData, static_cast<size_t>(FDataSize));
    FIsDataLinked = false;
  } else {
    // Linked: the source's buffer is shared but not owned, so it must stay alive while this value
    // points at it.
    FPData = Source.FPData;
    FIsDataLinked = true;
  }
}

void TORVVariant::SetData(const void* Buffer, int32_t Size, TORVBaseFieldType DataType, bool CopyDataFlag) {
  if (!CopyDataFlag) {
    // The borrowed buffer is stored as given: no copy and no check of Size.
    Clear(DataType);
    FPData = const_cast<void*>(Buffer);
    FIsDataLinked = true;
  } else {
    // An owned buffer of the same size is reused; any other case frees or drops it and allocates
    // anew.
    if (!(FPData && !FIsDataLinked && FDataSize == Size)) {
      Clear(DataType);
      FPData = MemoryManager().GetMem(Size);
    }
    std::memcpy(FPData, Buffer, static_cast<size_t>(Size));
    FIsDataLinked = false;
  }
  FDataType = DataType;
  FDataSize = Size;
  FIsNull = false;
}

bool TORVVariant::CopyDataToAddress(void* Buffer, int32_t MaxSize) const {
  if (GetIsNull()) return false;
  // MaxSize -1 means no limit; a value larger than the limit is measured as text instead.
  if (MaxSize != -1 && FDataSize > MaxSize) [[unlikely]]
    return CopyTextCutToAddress(Buffer, MaxSize);
  // A text of its terminator alone is empty, so nothing is written and false is returned.
  if (IsTextType(FDataType) && FDataSize <= (IsText16(FDataType) ? 2 : 1)) return false;
  std::memcpy(Buffer, FPData, static_cast<size_t>(FDataSize));
  return true;
}

bool TORVVariant::CopyIntegerToAddress(void* Buffer, TORVBaseFieldType Type) const {
  if (GetIsNull() || !IsIntegerFieldType(FDataType) || !IsIntegerFieldType(Type)) return false;
  // Any integer type goes to any other through a common integer load and store; false when the
  // value is NULL or either type is not an integer.
  vb::StoreInteger(Buffer, Type, vb::LoadInteger(FPData, FDataType));
  return true;
}

// A value larger than the buffer: a text is measured by its characters, not by its buffer (a
// value read from a wider column, or computed from one, is as wide as that column), and a text
// that fits is copied with its terminator alone; anything else is refused.
bool TORVVariant::CopyTextCutToAddress(void* Buffer, int32_t MaxSize) const {
  // Example: "abc" read from a VARCHAR(100) has FDataSize 101 but TextDataSize 4, so with MaxSize
  // 10 it copies 4 bytes instead of throwing.
  const int32_t size = IsTextType(FDataType) ? TextDataSize() : FDataSize;
  if (size > MaxSize) throw EORVException(20056, "Buffer size exceeded");
  // An empty text writes nothing and returns false, as in CopyDataToAddress.
  if (size <= (IsText16(FDataType) ? 2 : 1)) return false;
  std::memcpy(Buffer, FPData, static_cast<size_t>(size));
  return true;
}

int32_t TORVVariant::StrLen() const {
  if (GetIsNull() || !IsTextType(FDataType)) return -1;
  // Counts from the buffer size less the terminator, without scanning: a wide buffer of 8 bytes
  // gives 3.
  return IsText16(FDataType) ? FDataSize / 2 - 1 : FDataSize - 1;
}

int32_t TORVVariant::TextDataSize() const {
  if (GetIsNull() || !IsTextType(FDataType)) return -1;
  // Scans to the first zero within FDataSize and counts it with its terminator, so a buffer wider
  // than its text gives less than FDataSize.
  if (IsText16(FDataType)) return (vb::TextLength<char16_t>(FPData, FDataSize) + 1) * 2;
  return vb::TextLength<char>(FPData, FDataSize) + 1;
}

bool TORVVariant::IsNumericDataType() const { return IsNumericFieldType(FDataType); }
bool TORVVariant::IsStringDataType() const { return IsTextType(FDataType); }
bool TORVVariant::IsWideStringDataType() const { return IsText16(FDataType); }
bool TORVVariant::IsBlobDataType() const { return IsBLOBFieldType(FDataType); }
bool TORVVariant::IsDateTimeDataType() const { return IsDateTimeFieldType(FDataType); }

void TORVVariant::TryToReduceWideStringToAnsiString() {
  if (GetIsNull() || !IsText16(FDataType)) return;
  const std::u16string wide = GetDataAsWideString();
  const std::string ansi = platform::Utf16ToCp1252(wide);
  // Only a text that comes back unchanged from CP1252 is reduced; a character outside that code
  // page leaves the value wide.
  if (platform::Cp1252ToUtf16(ansi) != wide) return;
  // Clear sets the type to bftVarchar first, because SetDataValue converts into the current type
  // and would otherwise turn the text back into wide.
  Clear(bftVarchar);
  SetDataAsAnsiString(ansi);
}

// ---- Stream form --------------------------------------------------------------------------

void TORVVariant::SaveToStream(platform::TStream& Stream) const {
  // One type byte, one flag byte (0xFF for NULL, 0 otherwise), and for a value a little-endian
  // 32-bit size followed by the bytes.
  const uint8_t type = FDataType;
  SaveDataToStream(&type, 1, Stream, 10179);
  const bool is_null = GetIsNull();
  const uint8_t flag = is_null ? 0xFF : 0;
  SaveDataToStream(&flag, 1, Stream, 10180);
  if (is_null) return;
  uint8_t raw[4];
  StoreLE32(raw, static_cast<uint32_t>(FDataSize));
  SaveDataToStream(raw, 4, Stream, 10181);
  SaveDataToStream(FPData, FDataSize, Stream, 10182);
}

void TORVVariant::LoadFromStream(platform::TStream& Stream) {
  // A failure anywhere below leaves the value NULL of type bftUnknown.
  Clear(bftUnknown);
  uint8_t type = 0;
  LoadDataFromStream(&type, 1, Stream, 10183);
  if (type > bftBFile) throw EORVException(10516, "Invalid stored value: data type %d", {type});
  const auto data_type = static_cast<TORVBaseFieldType>(type);
  uint8_t flag = 0;
  LoadDataFromStream(&flag, 1, Stream, 10184);
  // Any non-zero flag reads as NULL: the type is kept and nothing more is read.
  if (flag != 0) {
    FDataType = data_type;
    return;
  }
  uint8_t raw[4];
  LoadDataFromStream(raw, 4, Stream, 10185);
  const auto size = static_cast<int32_t>(LoadLE32(raw));
  // Every reader of the value trusts its size and terminator: a stored value that breaks
  // them is refused before it is used.
  const int32_t fixed = FixedSize(data_type);
  // Example: a bftDate needs size 4; a wide text needs an even size above 0; an 8-bit text any
  // size above 0.
  const bool size_ok = fixed ? size == fixed : (size > 0 && (!IsText16(data_type) || size % 2 == 0));
  if (!size_ok || data_type == bftUnknown || data_type == bftBFile)
    throw EORVException(10517, "Invalid stored value: data type %s, size %d", {BftToStr(data_type), size});
  // A size beyond what the stream still holds cannot be read: refused as the short read it
  // would be, before anything is allocated for it.
  const int64_t position = Stream.GetPosition();
  const int64_t left = Stream.GetSize() - position;
  // A remaining count that is negative is not used to refuse the read.
  if (left >= 0 && size > left)
    throw EORVException(10186, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, Stream.GetSize(), size, static_cast<int32_t>(0)});
  void* p = MemoryManager().GetMem(size);
  // A failed read frees the buffer before the exception goes on, so nothing leaks.
  try {
    LoadDataFromStream(p, size, Stream, 10186);
  } catch (...) {
    MemoryManager().FreeMem(p);
    throw;
  }
  const auto* bytes = static_cast<const uint8_t*>(p);
  // Example: an 8-bit text of size 4 must have byte 3 zero; a wide one of size 6 must have bytes 4
  // and 5 zero.
  const bool terminated = IsText8(data_type)    ? bytes[size - 1] == 0
                          : IsText16(data_type) ? (bytes[size - 1] | bytes[size - 2]) == 0
                                                : true;
  if (!terminated) {
    MemoryManager().FreeMem(p);
    throw EORVException(10517, "Invalid stored value: data type %s, size %d", {BftToStr(data_type), size});
  }
  TakeBuffer(p, size, data_type);
}

// ---- Common setter and getter -------------------------------------------------------------

void TORVVariant::SetDataValue(const void* Raw, int32_t Size, TORVBaseFieldType ValueType) {
  // Texts are left out of this path so that an empty one still becomes NULL below.
  if (FDataType == ValueType && FPData && !IsTextType(FDataType) && !FIsDataLinked && FDataSize == Size) {
    std::memcpy(FPData, Raw, static_cast<size_t>(Size));
    FIsNull = false;
    return;
  }
  // Clear keeps the current type; only a variant of unknown type adopts the type of the value.
  Clear(FDataType);
  if (FDataType == bftUnknown) FDataType = ValueType;
  if (IsTextType(ValueType)) {
    const auto* b = static_cast<const uint8_t*>(Raw);
    // A text of its terminator alone, or one whose first character is zero, leaves the value NULL.
    if (Size <= (IsText16(ValueType) ? 2 : 1) || (b[0] == 0 && (IsText8(ValueType) || b[1] == 0))) return;
  }
  int32_t size = Size;
  void* p = nullptr;
  if (FDataType == ValueType) {
    p = MemoryManager().GetMem(Size);
    std::memcpy(p, Raw, static_cast<size_t>(Size));
  } else {
    // The value is converted into the variant's type: an int32 variant given SetDataAsDouble stays
    // int32.
    p = CastToNewBuffer(Raw, Size, ValueType, FDataType, size);
  }
  TakeBuffer(p, size, FDataType);
}

void TORVVariant::GetFixedValue(void* Result, int32_t Size, TORVBaseFieldType ValueType) const {
  // A NULL cannot be read as a fixed value.
  if (GetIsNull()) throw EORVException(30016, "Value is Null");
  if (ValueType == FDataType) {
    // Of the same type, a stored value shorter than Size is refused; a longer one gives its first
    // Size bytes.
    if (FDataSize < Size) throw EORVException(30051, "Cannot cast from '%s' to '%s'", {BftToStr(FDataType), BftToStr(ValueType)});
    std::memcpy(Result, FPData, static_cast<size_t>(Size));
    return;
  }
  int32_t size = 0;
  void* p = CastToNewBuffer(FPData, FDataSize, FDataType, ValueType, size);
  // A conversion's result is copied up to the smaller of the two sizes, and its temporary buffer
  // freed.
  std::memcpy(Result, p, static_cast<size_t>(std::min(size, Size)));
  MemoryManager().FreeMem(p);
}

namespace {
template <class T>
T FromRaw(const uint8_t* raw) {
  return vb::Load<T>(raw);
}
}  // namespace

// Each getter reads sizeof(CType) bytes through GetFixedValue into a stack array; each setter
// stores the value into one and passes it to SetDataValue.
#define ORV_FIXED_ACCESSORS(Name, CType, Type)                        \
  CType TORVVariant::GetDataAs##Name() const {                        \
    uint8_t raw[sizeof(CType)];                                       \
    GetFixedValue(raw, sizeof(CType), Type);                          \
    return FromRaw<CType>(raw);                                       \
  }                                                                   \
  void TORVVariant::SetDataAs##Name(CType Value) {                    \
    uint8_t raw[sizeof(CType)];                                       \
    vb::Store<CType>(raw, Value);                                     \
    SetDataValue(raw, sizeof(CType), Type);                           \
  }

// Currency goes as an 8-byte double; ORVDate and ORVTime as 32-bit integers.
ORV_FIXED_ACCESSORS(SignedInt8, int8_t, bftSignedInt8)
ORV_FIXED_ACCESSORS(SignedInt16, int16_t, bftSignedInt16)
ORV_FIXED_ACCESSORS(SignedInt32, int32_t, bftSignedInt32)
ORV_FIXED_ACCESSORS(SignedInt64, int64_t, bftSignedInt64)
ORV_FIXED_ACCESSORS(UnsignedInt8, uint8_t, bftUnsignedInt8)
ORV_FIXED_ACCESSORS(UnsignedInt16, uint16_t, bftUnsignedInt16)
ORV_FIXED_ACCESSORS(UnsignedInt32, uint32_t, bftUnsignedInt32)
ORV_FIXED_ACCESSORS(Single, float, bftSingle)
ORV_FIXED_ACCESSORS(Double, double, bftDouble)
ORV_FIXED_ACCESSORS(ORVDate, int32_t, bftDate)
ORV_FIXED_ACCESSORS(ORVTime, int32_t, bftTime)
ORV_FIXED_ACCESSORS(Currency, double, bftCurrency)
#undef ORV_FIXED_ACCESSORS

long double TORVVariant::GetDataAsExtended() const {
  // The 10-byte form is used whatever the size of the host's long double.
  uint8_t raw[10];
  GetFixedValue(raw, 10, bftExtended);
  return BytesToExtended(raw);
}

void TORVVariant::SetDataAsExtended(long double Value) {
  uint8_t raw[10];
  ExtendedToBytes(Value, raw);
  SetDataValue(raw, 10, bftExtended);
}

TORVDateTime TORVVariant::GetDataAsORVDateTime() const {
  // A date-time crosses as 8 bytes through ReadFrom and WriteTo.
  uint8_t raw[8];
  GetFixedValue(raw, 8, bftDateTime);
  return TORVDateTime::ReadFrom(raw);
}

void TORVVariant::SetDataAsORVDateTime(const TORVDateTime& Value) {
  uint8_t raw[8];
  Value.WriteTo(raw);
  SetDataValue(raw, 8, bftDateTime);
}

bool TORVVariant::GetDataAsBoolean() const {
  uint8_t raw[2];
  GetFixedValue(raw, 2, bftLogical);
  // Any non-zero word reads as true; the setter writes 1 for true.
  return vb::Load<uint16_t>(raw) != 0;
}

void TORVVariant::SetDataAsBoolean(bool Value) {
  uint8_t raw[2];
  vb::Store<uint16_t>(raw, Value ? 1 : 0);
  SetDataValue(raw, 2, bftLogical);
}

// The TDateTime forms convert through the engine's own date and time values, so they share their
// conversions and checks.
TDateTime TORVVariant::GetDataAsTDate() const { return ORVDateToDate(GetDataAsORVDate()); }
TDateTime TORVVariant::GetDataAsTTime() const { return ORVTimeToTime(GetDataAsORVTime()); }
TDateTime TORVVariant::GetDataAsTDateTime() const { return ORVDateTimeToDateTime(GetDataAsORVDateTime()); }
void TORVVariant::SetDataAsTDate(TDateTime Value) { SetDataAsORVDate(DateToORVDate(Value)); }
void TORVVariant::SetDataAsTTime(TDateTime Value) { SetDataAsORVTime(TimeToORVTime(Value)); }
void TORVVariant::SetDataAsTDateTime(TDateTime Value) { SetDataAsORVDateTime(DateTimeToORVDateTime(Value)); }

std::string TORVVariant::GetDataAsAnsiString() const {
  if (GetIsNull()) return std::string();
  // An 8-bit text is taken up to its first zero within the buffer.
  if (IsText8(FDataType))
    return std::string(static_cast<const char*>(FPData), static_cast<size_t>(vb::TextLength<char>(FPData, FDataSize)));
  int32_t size = 0;
  void* p = CastToNewBuffer(FPData, FDataSize, FDataType, bftVarchar, size);
  // The converted buffer's terminator is dropped; the max keeps a size of 0 from going negative.
  std::string result(static_cast<const char*>(p), static_cast<size_t>(std::max(size - 1, 0)));
  MemoryManager().FreeMem(p);
  return result;
}

std::u16string TORVVariant::GetDataAsWideString() const {
  if (GetIsNull()) return std::u16string();
  const void* src = FPData;
  int32_t size = FDataSize;
  void* p = nullptr;
  if (!IsText16(FDataType)) {
    // Any other type is converted into a temporary wide buffer, freed once the text is copied out.
    p = CastToNewBuffer(FPData, FDataSize, FDataType, bftWideVarchar, size);
    src = p;
  }
  std::u16string result(static_cast<size_t>(vb::TextLength<char16_t>(src, size)), u'\0');
  vb::CopyWide(result.data(), src, static_cast<int32_t>(result.size()));
  if (p) MemoryManager().FreeMem(p);
  return result;
}

void TORVVariant::SetText8(std::string_view Text, TORVBaseFieldType ValueType) {
  // The value is the text up to its first zero, with its terminator.
  const size_t n = std::min(Text.size(), Text.find('\0'));
  std::string raw(Text.substr(0, n));
  raw.push_back('\0');
  SetDataValue(raw.data(), static_cast<int32_t>(raw.size()), ValueType);
}

void TORVVariant::SetDataAsAnsiString(std::string_view Value) { SetText8(Value, bftVarchar); }

void TORVVariant::SetDataAsWideString(std::u16string_view Value) {
  const size_t n = std::min(Value.size(), Value.find(u'\0'));
  // Zero-filled, so the last two bytes are the terminator: "ab" takes 6 bytes.
  std::string raw((n + 1) * 2, '\0');
  vb::StoreWide(raw.data(), Value.data(), static_cast<int32_t>(n));
  SetDataValue(raw.data(), static_cast<int32_t>(raw.size()), bftWideVarchar);
}

// ---- The variant form ---------------------------------------------------------------------

void TORVVariant::SetDataAsVariant(const TORVVarValue& Value) {
  // A true boolean is -1, all bits set; a double truncates toward zero in the cast.
  const auto as_int = [&]() -> int64_t {
    if (const auto* i = std::get_if<int64_t>(&Value.Value)) return *i;
    if (const auto* d = std::get_if<double>(&Value.Value)) return static_cast<int64_t>(*d);
    if (const auto* b = std::get_if<bool>(&Value.Value)) return *b ? -1 : 0;
    return 0;
  };
  const auto as_float = [&]() -> double {
    if (const auto* d = std::get_if<double>(&Value.Value)) return *d;
    if (const auto* i = std::get_if<int64_t>(&Value.Value)) return static_cast<double>(*i);
    // A boolean or text gives 0.
    return 0;
  };
  const auto as_wide = [&]() -> std::u16string {
    if (const auto* w = std::get_if<std::u16string>(&Value.Value)) return *w;
    // An 8-bit text widens through CP1252.
    if (const auto* s = std::get_if<std::string>(&Value.Value)) return platform::Cp1252ToUtf16(*s);
    return std::u16string();
  };
  const auto as_ansi = [&]() -> std::string {
    if (const auto* s = std::get_if<std::string>(&Value.Value)) return *s;
    if (const auto* w = std::get_if<std::u16string>(&Value.Value)) return platform::Utf16ToCp1252(*w);
    return std::string();
  };
  switch (Value.VType) {
    case varEmpty:
    // A NULL keeps the type and any buffer; only the flag is set.
    case varNull: SetNull(FDataType); return;
    case varSmallint: SetDataAsSignedInt16(static_cast<int16_t>(as_int())); return;
    case varInteger: SetDataAsSignedInt32(static_cast<int32_t>(as_int())); return;
    case varSingle: SetDataAsSingle(static_cast<float>(as_float())); return;
    case varDouble: SetDataAsDouble(as_float()); return;
    case varCurrency: SetDataAsCurrency(as_float()); return;
    // The double is read as a TDateTime.
    case varDate: SetDataAsTDateTime(as_float()); return;
    case varOleStr: SetDataAsWideString(as_wide()); return;
    case varBoolean: {
      const auto* b = std::get_if<bool>(&Value.Value);
      // A boolean tag without a boolean takes any non-zero integer as true.
      SetDataAsBoolean(b ? *b : as_int() != 0);
      return;
    }
    case varShortInt: SetDataAsSignedInt8(static_cast<int8_t>(as_int())); return;
    case varByte: SetDataAsUnsignedInt8(static_cast<uint8_t>(as_int())); return;
    case varWord: SetDataAsUnsignedInt16(static_cast<uint16_t>(as_int())); return;
    case varLongWord: SetDataAsUnsignedInt32(static_cast<uint32_t>(as_int())); return;
    case varInt64: SetDataAsSignedInt64(as_int()); return;
    default:
      // Tags from 256 to 287 are taken as text: varUString as wide, every other as 8-bit.
      if (Value.VType >= 256 && Value.VType <= 287) {
        if (Value.VType == varUString)
          SetDataAsWideString(as_wide());
        else
          SetDataAsAnsiString(as_ansi());
        return;
      }
      throw EORVException(30113, "Unsupported Variant Type %s", {std::to_string(Value.VType)});
  }
}

TORVVarValue TORVVariant::GetDataAsVariant() const {
  if (GetIsNull()) return TORVVarValue::Null();
  switch (FDataType) {
    case bftChar:
    case bftVarchar: return TORVVarValue::Ansi(GetDataAsAnsiString());
    case bftBlob: {
      // Text kept as BLOB carries the terminator of its conversion; the variant is the text.
      const auto* bytes = static_cast<const char*>(FPData);
      // The last byte is dropped as the terminator; size 0 gives an empty text.
      const size_t n = FDataSize > 0 ? static_cast<size_t>(FDataSize - 1) : 0;
      return TORVVarValue::Ansi(std::string(bytes, n));
    }
    case bftWideChar:
    case bftWideVarchar: return TORVVarValue::Wide(GetDataAsWideString());
    case bftSignedInt8: return TORVVarValue::Int(varShortInt, GetDataAsSignedInt8());
    case bftSignedInt16: return TORVVarValue::Int(varSmallint, GetDataAsSignedInt16());
    case bftSignedInt32: return TORVVarValue::Int(varInteger, GetDataAsSignedInt32());
    case bftSignedInt64: return TORVVarValue::Int(varInt64, GetDataAsSignedInt64());
    case bftUnsignedInt8: return TORVVarValue::Int(varByte, GetDataAsUnsignedInt8());
    case bftUnsignedInt16: return TORVVarValue::Int(varWord, GetDataAsUnsignedInt16());
    case bftUnsignedInt32: return TORVVarValue::Int(varLongWord, GetDataAsUnsignedInt32());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    // Every floating type comes back as a varDouble through GetDataAsDouble, which converts the
    // stored value.
    case bftCurrency: return TORVVarValue::Float(varDouble, GetDataAsDouble());
    // Dates and times all come back as varDate through their TDateTime forms.
    case bftDate: return TORVVarValue::Float(varDate, GetDataAsTDate());
    case bftTime: return TORVVarValue::Float(varDate, GetDataAsTTime());
    case bftDateTime: return TORVVarValue::Float(varDate, GetDataAsTDateTime());
    case bftLogical: return TORVVarValue::Bool(GetDataAsBoolean());
    default: throw EORVException(30114, "Unsupported Variant Type %s", {BftToStr(FDataType)});
  }
}

}  // namespace orv
