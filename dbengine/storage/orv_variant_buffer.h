#pragma once
// Reading and writing the fixed-size values of value buffers, little-endian whatever the
// host, shared by the files of the value module.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_types.h"

namespace orv::value_buffer {

// The order of two values of one type.
template <class T>
TORVCompareResult Order(T a, T b) {
  if (a == b) return cmprEqual;
  return a > b ? cmprGreater : cmprLower;
}

// Floats order numerically; a NaN (which no comparison of numbers places) sorts after every
// number and equals another NaN, so that keys holding one still form a total order.
template <class T>
TORVCompareResult OrderFloat(T a, T b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na && nb ? cmprEqual : (na ? cmprGreater : cmprLower);
  return Order(a, b);
}

template <class T>
T Load(const void* p) {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  const auto* b = static_cast<const uint8_t*>(p);
  U v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | b[i]);
  return std::bit_cast<T>(v);
}

// The value of an integer of any width (IsIntegerFieldType) as a 64-bit integer, which holds
// every width's values.
inline int64_t LoadInteger(const void* p, TORVBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8: return Load<int8_t>(p);
    case bftSignedInt16: return Load<int16_t>(p);
    case bftSignedInt32: return Load<int32_t>(p);
    case bftUnsignedInt8: return Load<uint8_t>(p);
    case bftUnsignedInt16: return Load<uint16_t>(p);
    case bftUnsignedInt32: return Load<uint32_t>(p);
    default: return Load<int64_t>(p);
  }
}

// The order of two stored date-times: by their moments (see ORVDateTimeMoment). Values from
// 1899-12-30 on order by date, then time, as stored.
inline TORVCompareResult OrderDateTime(const void* p1, const void* p2) {
  const auto* b1 = static_cast<const uint8_t*>(p1);
  const auto* b2 = static_cast<const uint8_t*>(p2);
  const TORVDateTime v1{Load<int32_t>(b1), Load<int32_t>(b1 + 4)};
  const TORVDateTime v2{Load<int32_t>(b2), Load<int32_t>(b2 + 4)};
  if (IsOwnMomentORVDateTime(v1.Date, v1.Time) && IsOwnMomentORVDateTime(v2.Date, v2.Time)) {
    const TORVCompareResult r = Order(v1.Date, v2.Date);
    return r != cmprEqual ? r : Order(v1.Time, v2.Time);
  }
  const int32_t c = CompareORVDateTimeMoments(v1, v2);
  return c == 0 ? cmprEqual : (c < 0 ? cmprLower : cmprGreater);
}

template <class T>
void Store(void* p, T value) {
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  auto v = std::bit_cast<U>(value);
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < sizeof(T); ++i) {
    b[i] = static_cast<uint8_t>(v);
    v = static_cast<U>(v >> 4 >> 4);
  }
}

// Value cut to the width of the integer type Type, as every conversion between integer types
// cuts it.
inline void StoreInteger(void* p, TORVBaseFieldType Type, int64_t Value) {
  switch (Type) {
    case bftSignedInt8: Store(p, static_cast<int8_t>(Value)); break;
    case bftSignedInt16: Store(p, static_cast<int16_t>(Value)); break;
    case bftSignedInt32: Store(p, static_cast<int32_t>(Value)); break;
    case bftUnsignedInt8: Store(p, static_cast<uint8_t>(Value)); break;
    case bftUnsignedInt16: Store(p, static_cast<uint16_t>(Value)); break;
    case bftUnsignedInt32: Store(p, static_cast<uint32_t>(Value)); break;
    default: Store(p, Value); break;
  }
}

// Characters of a zero-terminated text of Char, reading at most MaxBytes bytes (-1: no bound).
// Wide text may stand at an odd address inside a record or key: it is read byte by byte.
template <class Char>
int32_t TextLength(const void* p, int32_t MaxBytes) {
  const auto* s = static_cast<const uint8_t*>(p);
  if (!s) return 0;
  const int32_t limit = MaxBytes < 0 ? INT32_MAX : MaxBytes / static_cast<int32_t>(sizeof(Char));
  int32_t n = 0;
  if constexpr (sizeof(Char) == 1) {
    while (n < limit && s[n] != 0) ++n;
  } else {
    while (n < limit && (s[2 * n] | s[2 * n + 1]) != 0) ++n;
  }
  return n;
}

// Count UTF-16 units from a buffer at any alignment (little-endian) into aligned storage.
inline void CopyWide(char16_t* dest, const void* src, int32_t count) {
  const auto* s = static_cast<const uint8_t*>(src);
  for (int32_t i = 0; i < count; ++i) dest[i] = static_cast<char16_t>(s[2 * i] | (s[2 * i + 1] << 8));
}

// Count UTF-16 units into a buffer at any alignment, little-endian.
inline void StoreWide(void* dest, const char16_t* src, int32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  for (int32_t i = 0; i < count; ++i) {
    d[2 * i] = static_cast<uint8_t>(src[i]);
    d[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
  }
}

}  // namespace orv::value_buffer
