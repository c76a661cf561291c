/*
 * Converts between Windows-1252 bytes, UTF-8 and UTF-16 one Unicode code point at a time. Each
 * whole-string function decodes a code point with NextUtf8 or NextUtf16 (or a byte lookup) and
 * writes it out with AppendUtf8, AppendUtf16 or UnicodeToCp1252. Only bytes 0x80..0x9F need the
 * table; every other byte equals its code point.
 */
#include "platform/base/cp1252.h"

#include <array>

namespace platform {
namespace {

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes cp as one to four bytes, the lead byte's high bits giving the length; e.g. U+00B5 is
// below 0x800, so it becomes 0xC0|2 = 0xC2 and then 0x80|0x35 = 0xB5.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point at i and advances i; malformed sequences yield U+FFFD for one byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // len is the sequence length taken from the lead byte, and min the smallest code point that
  // length may carry; an overlong form such as 0xC0 0x80 (cp 0, below 0x80) is refused further
  // down.
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else { ++i; return 0xFFFD; }
  // A sequence cut short by the end of the text is refused before any continuation byte is read,
  // so s[i + k] stays in range.
  if (i + len > s.size()) { ++i; return 0xFFFD; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // On every failure i moves by a single byte, so decoding picks up again at the next byte; e.g.
  // 0xE2 0x28 gives U+FFFD and then '('.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
  i += len;
  return cp;
}

// Code points from 0x10000 up become a surrogate pair; e.g. U+1F600 less 0x10000 is 0xF600, so the
// high unit is 0xD800 + 0x3D = 0xD83D and the low one 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

char32_t NextUtf16(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  // An unpaired surrogate yields U+FFFD and consumes only itself, so the unit after it is decoded
  // on its own.
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      const char16_t lo = s[i++];
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
    }
    return 0xFFFD;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte; the rest are looked up by a
// linear search of the 32-entry table, whose index plus 0x80 is the byte.
uint8_t UnicodeToCp1252(char32_t cp, uint8_t fallback) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (size_t k = 0; k < kHigh.size(); ++k)
    if (kHigh[k] == cp) return static_cast<uint8_t>(0x80 + k);
  return fallback;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte needs one to three UTF-8 bytes, so the input length is only a lower bound for the
  // reservation.
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8, uint8_t fallback) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();)
    out.push_back(static_cast<char>(UnicodeToCp1252(NextUtf8(utf8, i), fallback)));
  return out;
}

// Fallback 0 stands for "no byte" here. Only U+0000 legitimately maps to byte 0, so a 0 for any
// other code point means the conversion failed.
bool TryUtf8ToCp1252(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextUtf8(utf8, i);
    // U+FFFD also stands for a malformed sequence; it has no byte either way.
    const uint8_t byte = UnicodeToCp1252(cp, 0);
    if (byte == 0 && cp != 0) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(static_cast<char16_t>(Cp1252ToUnicode(static_cast<uint8_t>(c))));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text, uint8_t fallback) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();)
    out.push_back(static_cast<char>(UnicodeToCp1252(NextUtf16(text, i), fallback)));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) AppendUtf16(out, NextUtf8(utf8, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

std::optional<char32_t> NextUtf8Strict(std::string_view s, size_t& i) {
  const size_t start = i;
  const char32_t cp = NextUtf8(s, i);
  // A malformed sequence gives U+FFFD for one byte; the character U+FFFD itself takes three.
  if (cp == 0xFFFD && i - start == 1) return std::nullopt;
  return cp;
}

}  // namespace platform
