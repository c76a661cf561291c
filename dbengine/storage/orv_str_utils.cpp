/*
 * Builds the engine's single string order and case mapping on ICU. Four root collators, created
 * once and chosen by the case and accent flags, serve every comparison. 8-bit text is widened byte
 * by byte through a Windows-1252 table to UTF-16 and compared by the same collators. Case mapping
 * uses ICU's simple per-character mappings, directly on UTF-16 and through byte tables for 8-bit
 * text. Tables and the case-order checks are function-local statics built on first use.
 */
#include "dbengine/storage/orv_str_utils.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#include "platform/base/cp1252.h"

namespace orv {
namespace {

// One collator per strength; ICU collators are safe to share between threads for
// comparisons once their attributes are set, which happens only here, once.
class Collators {
 public:
  // Bit 0 of the index is case and bit 1 is accents. NORM_IGNORECASE alone selects collator 1, and
  // other flags such as SORT_STRINGSORT do not affect the choice.
  static const UCollator* For(uint32_t flags) {
    static Collators instance;
    const bool ignore_case = (flags & NORM_IGNORECASE) != 0;
    const bool ignore_accents = (flags & NORM_IGNORENONSPACE) != 0;
    return instance.collators_[(ignore_case ? 1 : 0) + (ignore_accents ? 2 : 0)];
  }

 private:
  Collators() {
    for (int i = 0; i < 4; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UCollator* c = ucol_open("", &status);
      if (U_FAILURE(status) || !c) std::abort();  // ICU's root rules are built into the library
      const bool ignore_case = (i & 1) != 0;
      const bool ignore_accents = (i & 2) != 0;
      UColAttributeValue strength = UCOL_TERTIARY;
      // Primary strength drops both accents and case, and secondary drops case only. For index 2
      // (accents ignored, case kept), the case level below brings case back on top of primary
      // strength.
      if (ignore_accents) strength = UCOL_PRIMARY;
      else if (ignore_case) strength = UCOL_SECONDARY;
      ucol_setStrength(c, strength);
      if (ignore_accents && !ignore_case) ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &status);
      // Punctuation and symbols take part in the order instead of being skipped.
      ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
      collators_[i] = c;
    }
  }
  // Index 0 is tertiary, 1 secondary, 2 primary with case level, and 3 primary.
  UCollator* collators_[4] = {};
};

const std::array<char16_t, 256>& Cp1252Units() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<uint8_t>(b)));
    return t;
  }();
  return table;
}

// Counts up to the first zero, bounded by count when count is 0 or more. For example, "ab\0c" with
// count 4 gives 2, and a null pointer gives 0.
template <class Char>
int32_t EffectiveLength(const Char* s, int32_t count) {
  if (!s) return 0;
  if (count < 0) {
    int32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
  }
  int32_t n = 0;
  while (n < count && s[n] != 0) ++n;
  return n;
}

int FromCollation(UCollationResult r) {
  return r == UCOL_LESS ? CSTR_LESS_THAN : (r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN);
}

int CompareWideImpl(uint32_t /*Locale*/, uint32_t flags, const char16_t* s1, int32_t n1, const char16_t* s2,
                    int32_t n2) {
  // A null string with count 0 is taken as empty, and a null string with any other count gives 0.
  // The static empty buffer means ICU never receives a null pointer for a zero length.
  if ((!s1 && n1 != 0) || (!s2 && n2 != 0)) return 0;
  const int32_t l1 = EffectiveLength(s1, n1);
  const int32_t l2 = EffectiveLength(s2, n2);
  static const char16_t empty[1] = {0};
  return FromCollation(ucol_strcoll(Collators::For(flags), reinterpret_cast<const UChar*>(l1 ? s1 : empty), l1,
                                    reinterpret_cast<const UChar*>(l2 ? s2 : empty), l2));
}

// Simple case mapping over UTF-16 code units; a mapping that would change the number of
// units (none exists in current Unicode data) keeps the character.
uint32_t MapCaseW(char16_t* s, uint32_t len, UChar32 (*map)(UChar32)) {
  if (!s) return 0;
  uint32_t i = 0;
  while (i < len) {
    UChar32 c = s[i];
    uint32_t units = 1;
    // A lead surrogate without a following trail, or a lone trail, is mapped as the single unit it
    // is.
    if (U16_IS_LEAD(c) && i + 1 < len && U16_IS_TRAIL(s[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, s[i + 1]);
      units = 2;
    }
    const UChar32 m = map(c);
    // The unit count is checked so the text's length never changes. A pair is rewritten only when
    // the mapped character also needs two units.
    if (static_cast<uint32_t>(U16_LENGTH(m)) == units) {
      if (units == 1) {
        s[i] = static_cast<char16_t>(m);
      } else {
        s[i] = static_cast<char16_t>(U16_LEAD(m));
        s[i + 1] = static_cast<char16_t>(U16_TRAIL(m));
      }
    }
    i += units;
  }
  return len;
}

uint32_t UpperW(char16_t* s, uint32_t len) { return MapCaseW(s, len, u_toupper); }
uint32_t LowerW(char16_t* s, uint32_t len) { return MapCaseW(s, len, u_tolower); }

// Each byte goes to Unicode, through the ICU mapping, and back to Windows-1252, with the byte
// itself passed as the second argument of UnicodeToCp1252.
std::array<uint8_t, 256> MakeCaseTable(UChar32 (*map)(UChar32)) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    t[static_cast<size_t>(b)] = platform::UnicodeToCp1252(static_cast<char32_t>(map(static_cast<UChar32>(platform::Cp1252ToUnicode(byte)))), byte);
  }
  return t;
}

}  // namespace

// These pointers are constant-initialized with function addresses, so they hold their values
// before any dynamic initializer could call through them.
const TCompareStringW CompareStringW = &CompareWideImpl;
const TCharCaseBuffW CharUpperBuffW = &UpperW;
const TCharCaseBuffW CharLowerBuffW = &LowerW;

int CompareStringA(uint32_t Locale, uint32_t dwCmpFlags, const char* lpString1, int32_t cchCount1,
                   const char* lpString2, int32_t cchCount2) {
  if ((!lpString1 && cchCount1 != 0) || (!lpString2 && cchCount2 != 0)) return 0;
  const int32_t l1 = EffectiveLength(lpString1, cchCount1);
  const int32_t l2 = EffectiveLength(lpString2, cchCount2);
  const auto& units = Cp1252Units();
  // Short keys are the common case (B-tree comparisons): widen them on the stack.
  char16_t small1[128], small2[128];
  std::vector<char16_t> big1, big2;
  char16_t* w1 = small1;
  char16_t* w2 = small2;
  if (l1 > 128) {
    big1.resize(static_cast<size_t>(l1));
    w1 = big1.data();
  }
  if (l2 > 128) {
    big2.resize(static_cast<size_t>(l2));
    w2 = big2.data();
  }
  for (int32_t i = 0; i < l1; ++i) w1[i] = units[static_cast<uint8_t>(lpString1[i])];
  for (int32_t i = 0; i < l2; ++i) w2[i] = units[static_cast<uint8_t>(lpString2[i])];
  return CompareWideImpl(Locale, dwCmpFlags, w1, l1, w2, l2);
}

const std::array<uint8_t, 256>& ToUpperChars() {
  static const std::array<uint8_t, 256> table = MakeCaseTable(u_toupper);
  return table;
}

const std::array<uint8_t, 256>& ToLowerChars() {
  static const std::array<uint8_t, 256> table = MakeCaseTable(u_tolower);
  return table;
}

void InitOrderedChars(std::array<uint8_t, 256>& Table) {
  std::array<uint8_t, 256> bytes;
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  // The comparison uses SORT_STRINGSORT only, so it is case-sensitive, on the tertiary collator.
  // stable_sort keeps bytes that compare equal in ascending byte order, which makes the ranks a
  // permutation. Byte 0 compares as empty, because EffectiveLength stops at the zero.
  std::stable_sort(bytes.begin(), bytes.end(), [](uint8_t a, uint8_t b) {
    const char ca = static_cast<char>(a), cb = static_cast<char>(b);
    return CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, &ca, 1, &cb, 1) == CSTR_LESS_THAN;
  });
  // Table is indexed by byte value and holds its rank. It is the inverse of the sorted bytes
  // array.
  for (size_t rank = 0; rank < bytes.size(); ++rank) Table[bytes[rank]] = static_cast<uint8_t>(rank);
}

const std::array<uint8_t, 256>& OrderedChars() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    InitOrderedChars(t);
    return t;
  }();
  return table;
}

uint32_t CharUpperBuffA(char* lpsz, uint32_t cchLength) {
  if (!lpsz) return 0;
  const auto& t = ToUpperChars();
  // Every byte up to cchLength is mapped, zeros included, so the count alone bounds the text.
  for (uint32_t i = 0; i < cchLength; ++i) lpsz[i] = static_cast<char>(t[static_cast<uint8_t>(lpsz[i])]);
  return cchLength;
}

uint32_t CharLowerBuffA(char* lpsz, uint32_t cchLength) {
  if (!lpsz) return 0;
  const auto& t = ToLowerChars();
  for (uint32_t i = 0; i < cchLength; ++i) lpsz[i] = static_cast<char>(t[static_cast<uint8_t>(lpsz[i])]);
  return cchLength;
}

std::u16string WideUpperCase(std::u16string_view S) {
  std::u16string r(S);
  if (!r.empty()) CharUpperBuffW(r.data(), static_cast<uint32_t>(r.size()));
  return r;
}

std::u16string WideLowerCase(std::u16string_view S) {
  std::u16string r(S);
  if (!r.empty()) CharLowerBuffW(r.data(), static_cast<uint32_t>(r.size()));
  return r;
}

std::string AnsiUpperCase(std::string_view S) {
  std::string r(S);
  CharUpperBuffA(r.data(), static_cast<uint32_t>(r.size()));
  return r;
}

bool SameAnsiUpperCase(std::string_view A, std::string_view B) {
  // The byte tables map one byte to one byte, so texts of different lengths can never have equal
  // upper-case forms.
  if (A.size() != B.size()) return false;
  const auto& t = ToUpperChars();
  for (size_t i = 0; i < A.size(); ++i)
    if (t[static_cast<uint8_t>(A[i])] != t[static_cast<uint8_t>(B[i])]) return false;
  return true;
}

bool SameName(std::string_view A, std::string_view B) { return SameAnsiUpperCase(A, B); }

namespace {

// Every character whose mapping CharUpperBuffA/W (CharLowerBuffA/W) would change must compare
// equal, ignoring case, to what it maps to.
bool AnsiMappingKeepsCaseInsensitiveOrder(const std::array<uint8_t, 256>& Map) {
  // Byte 0 is skipped: as a one-character text it reads as empty, because EffectiveLength stops at
  // a zero.
  for (int b = 1; b < 256; ++b) {
    const char from = static_cast<char>(b);
    const char to = static_cast<char>(Map[static_cast<size_t>(b)]);
    if (from != to && CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | NORM_IGNORECASE, &from, 1, &to, 1) !=
                          CSTR_EQUAL)
      return false;
  }
  return true;
}

bool WideMappingKeepsCaseInsensitiveOrder(UChar32 (*Map)(UChar32)) {
  // Every code point apart from surrogates is checked, about 1.1 million collations, which is why
  // the result is cached in a static. A 2-unit buffer is enough for U16_APPEND_UNSAFE.
  for (UChar32 c = 1; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    const UChar32 m = Map(c);
    // MapCaseW keeps a character whose mapping would change its number of units.
    if (m == c || U16_LENGTH(m) != U16_LENGTH(c)) continue;
    char16_t from[2], to[2];
    int32_t from_units = 0, to_units = 0;
    U16_APPEND_UNSAFE(from, from_units, c);
    U16_APPEND_UNSAFE(to, to_units, m);
    if (CompareWideImpl(LOCALE_USER_DEFAULT, SORT_STRINGSORT | NORM_IGNORECASE, from, from_units, to, to_units) !=
        CSTR_EQUAL)
      return false;
  }
  return true;
}

}  // namespace

bool CaseMappingKeepsCaseInsensitiveOrder(bool Wide, bool Upper) {
  // Each static is computed once, on its first use, with initialization that is thread-safe under
  // C++11. The wide checks come after the early return, so they run only when a wide answer is
  // first asked for.
  static const bool ansi_upper = AnsiMappingKeepsCaseInsensitiveOrder(ToUpperChars());
  static const bool ansi_lower = AnsiMappingKeepsCaseInsensitiveOrder(ToLowerChars());
  if (!Wide) return Upper ? ansi_upper : ansi_lower;
  static const bool wide_upper = WideMappingKeepsCaseInsensitiveOrder(u_toupper);
  static const bool wide_lower = WideMappingKeepsCaseInsensitiveOrder(u_tolower);
  return Upper ? wide_upper : wide_lower;
}

std::string AnsiLowerCase(std::string_view S) {
  std::string r(S);
  CharLowerBuffA(r.data(), static_cast<uint32_t>(r.size()));
  return r;
}

namespace {
int ToSign(int cstr) { return cstr == CSTR_LESS_THAN ? -1 : (cstr == CSTR_EQUAL ? 0 : 1); }
// Sizes above INT32_MAX are capped so the count stays non-negative. A negative count would instead
// mean reading up to a terminating zero.
int32_t ClampCount(size_t n) { return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)); }
}  // namespace

// An empty view may have a null data(). Its count of 0 then makes CompareStringA treat it as empty
// rather than return 0.
int ORVCompareAnsi(std::string_view S1, std::string_view S2, bool IgnoreCase) {
  const uint32_t flags = SORT_STRINGSORT | (IgnoreCase ? NORM_IGNORECASE : 0);
  return ToSign(CompareStringA(LOCALE_USER_DEFAULT, flags, S1.data(), ClampCount(S1.size()), S2.data(),
                               ClampCount(S2.size())));
}

int ORVCompareWide(std::u16string_view S1, std::u16string_view S2, bool IgnoreCase) {
  const uint32_t flags = SORT_STRINGSORT | (IgnoreCase ? NORM_IGNORECASE : 0);
  return ToSign(CompareStringW(LOCALE_USER_DEFAULT, flags, S1.data(), ClampCount(S1.size()), S2.data(),
                               ClampCount(S2.size())));
}

}  // namespace orv
