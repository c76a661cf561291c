#pragma once
// The dialect orders texts in ICU's root collation (letters first without regard to case, then
// lower case before upper case; blanks and punctuation take part in the order), where SQLite
// orders them by their bytes. The tests that ask SQLite the dialect's question give it that
// order from ICU itself: the collation ROOTORDER (for ORDER BY) and the function ROOTKEY(x),
// ICU's sort key of x as a BLOB (NULL for NULL), whose byte order is the root order, so that
// ROOTKEY(a) < ROOTKEY(b) compares two texts as the dialect does without a collation that
// SQLite would carry on into the expressions around.
#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace orv::testing {

namespace text_order_detail {

// ICU's root collator, tertiary, with blanks and punctuation not ignorable.
inline UCollator* RootCollator() {
  static UCollator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_SUCCESS(status)) {
      ucol_setStrength(c, UCOL_TERTIARY);
      ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    }
    return c;
  }();
  return collator;
}

// The UTF-16 form of 8-bit text (the tests' texts are ASCII).
inline std::u16string Units(const void* Text, int Bytes) {
  const auto* p = static_cast<const unsigned char*>(Text);
  return std::u16string(p, p + Bytes);
}

inline int Compare(void*, int N1, const void* S1, int N2, const void* S2) {
  const std::u16string a = Units(S1, N1), b = Units(S2, N2);
  return static_cast<int>(ucol_strcoll(RootCollator(), reinterpret_cast<const UChar*>(a.data()),
                                       static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                                       static_cast<int32_t>(b.size())));
}

inline void Key(sqlite3_context* Context, int, sqlite3_value** Args) {
  if (sqlite3_value_type(Args[0]) == SQLITE_NULL) {
    sqlite3_result_null(Context);
    return;
  }
  const unsigned char* text = sqlite3_value_text(Args[0]);
  const std::u16string units = Units(text, sqlite3_value_bytes(Args[0]));
  std::vector<uint8_t> key(64 + units.size() * 8);
  const int32_t n = ucol_getSortKey(RootCollator(), reinterpret_cast<const UChar*>(units.data()),
                                    static_cast<int32_t>(units.size()), key.data(), static_cast<int32_t>(key.size()));
  // Without the key's terminating zero: SQLite orders BLOBs by their bytes, then by their length.
  sqlite3_result_blob(Context, key.data(), n > 0 ? n - 1 : 0, SQLITE_TRANSIENT);
}

}  // namespace text_order_detail

// ROOTORDER and ROOTKEY on a SQLite connection.
inline void RegisterRootTextOrder(sqlite3* Db) {
  sqlite3_create_collation(Db, "ROOTORDER", SQLITE_UTF8, nullptr, text_order_detail::Compare);
  sqlite3_create_function(Db, "ROOTKEY", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, text_order_detail::Key,
                          nullptr, nullptr);
}

}  // namespace orv::testing
