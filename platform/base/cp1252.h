#pragma once
// The fixed 8-bit code page of every engine string and file text (µ is 0xB5, ° 0xB0, ² 0xB2).
// Independent of the process locale: the same bytes always mean the same characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of one Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as
// the Windows conversion does, so that every byte survives a round trip.
char32_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a code point, or `fallback` when the code page has none.
uint8_t UnicodeToCp1252(char32_t cp, uint8_t fallback = '?');

// Whole strings. UTF-8 input that is not well formed decodes byte by byte as U+FFFD,
// which then becomes the fallback byte.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8, uint8_t fallback = '?');
// The exact 8-bit form of UTF-8 text: false (and `out` unspecified) when the text is not well
// formed or holds a character the code page has no byte for. Names are converted with this,
// so that two different names never become the same bytes.
bool TryUtf8ToCp1252(std::string_view utf8, std::string& out);
std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view text, uint8_t fallback = '?');

// The code point of the well-formed UTF-8 sequence at `i`, and `i` moved past it; nothing (and
// `i` moved by one byte) for a malformed one: a cut, overlong or surrogate sequence, or one
// beyond U+10FFFF.
std::optional<char32_t> NextUtf8Strict(std::string_view s, size_t& i);

// UTF-8 <-> UTF-16 for the wide strings of the engine; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
