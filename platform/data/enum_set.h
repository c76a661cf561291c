/*
 * Holds a set of enumeration values as bits of one 64-bit word, with bit n for the value whose
 * underlying number is n. Enumerations used with it therefore need values 0 to 63.
 */
#pragma once
// A set of enumeration values, one bit each (the data layer's options are such sets).
#include <cstdint>
#include <initializer_list>

namespace platform::data {

template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }

  // Example: a set made from values 0 and 2 holds bits 0b101, so Contains of value 1 tests 0b010
  // against it and gives false.
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr EnumSet& Include(E e) {
    bits_ |= Bit(e);
    return *this;
  }
  constexpr EnumSet& Exclude(E e) {
    bits_ &= ~Bit(e);
    return *this;
  }
  constexpr EnumSet operator|(EnumSet other) const {
    EnumSet r;
    r.bits_ = bits_ | other.bits_;
    return r;
  }
  constexpr EnumSet operator&(EnumSet other) const {
    EnumSet r;
    r.bits_ = bits_ & other.bits_;
    return r;
  }
  // Two sets are equal exactly when they hold the same bits, whatever order the values were
  // included in.
  constexpr bool operator==(const EnumSet&) const = default;

 private:
  static constexpr uint64_t Bit(E e) { return uint64_t{1} << static_cast<unsigned>(e); }
  uint64_t bits_ = 0;
};

}  // namespace platform::data
