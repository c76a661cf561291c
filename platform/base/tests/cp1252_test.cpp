#include "platform/base/cp1252.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace platform {
namespace {

TEST(Cp1252, UnitSignsMapAsTheFilesExpect) {
  EXPECT_EQ(Cp1252ToUtf8("\xB5m\xB2"), "µm²");
  EXPECT_EQ(Utf8ToCp1252("45°"), "45\xB0");
  EXPECT_EQ(Utf8ToCp1252("€‰"), "\x80\x89");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "€");
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(one)), one) << b;
  }
}

TEST(Cp1252, UnmappableAndMalformedInputBecomeTheFallback) {
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD" "b"), "a?b");        // a CJK character
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");                        // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF", '_'), "__");              // overlong encoding
  EXPECT_EQ(Utf16ToCp1252(u"\xD800x"), "?x");                  // lone surrogate
}

// The exact form refuses what the fallback would hide: no two texts may share one 8-bit form.
TEST(Cp1252, ExactConversionRefusesWhatHasNoByte) {
  struct Case {
    const char* utf8;
    bool ok;
    const char* bytes;
  };
  for (const Case& c : {Case{"Caf\xC3\xA9 \xE2\x82\xAC 45\xC2\xB0?", true, "Caf\xE9 \x80 45\xB0?"},
                        Case{"", true, ""},
                        Case{"\xE8\xA1\xA8", false, nullptr},       // 表
                        Case{"a\xE5\xAD\x97", false, nullptr},      // a字
                        Case{"\xEF\xBF\xBD", false, nullptr},       // U+FFFD itself
                        Case{"x\xC3", false, nullptr},                // truncated sequence
                        Case{"\xC0\xAF", false, nullptr},            // overlong encoding
                        Case{"\xF0\x9F\x98\x80", false, nullptr}}) {  // U+1F600
    std::string out;
    EXPECT_EQ(TryUtf8ToCp1252(c.utf8, out), c.ok) << c.utf8;
    if (c.ok) EXPECT_EQ(out, c.bytes);
  }
  // Every byte's character converts back to that byte.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string out;
    EXPECT_TRUE(TryUtf8ToCp1252(Cp1252ToUtf8(one), out)) << b;
    EXPECT_EQ(out, one) << b;
  }
}

TEST(Utf16, RoundTripsAstralCharacters) {
  const std::string s = "A\xF0\x9F\x98\x80Z";  // U+1F600
  const std::u16string w = Utf8ToUtf16(s);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[1], 0xD83D);
  EXPECT_EQ(Utf16ToUtf8(w), s);
}

// Each step over the bytes: a code point, or nothing for a malformed byte (skipped alone).
TEST(Utf8, StrictStepsTellMalformedBytesFromTheReplacementCharacter) {
  const std::optional<char32_t> bad;
  const struct {
    const char* bytes;
    std::vector<std::optional<char32_t>> steps;
  } cases[] = {
      {"A\xC3\xA9", {U'A', 0xE9}},
      {"\xEF\xBF\xBD", {0xFFFD}},  // the character itself is well formed
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
      {"\x80" "A", {bad, U'A'}},                      // a continuation byte alone
      {"\xE2\x82", {bad, bad}},                      // cut short
      {"\xC0\x80", {bad, bad}},                      // overlong NUL
      {"\xE0\x80\x80", {bad, bad, bad}},             // overlong
      {"\xED\xA0\x80", {bad, bad, bad}},             // a surrogate
      {"\xF4\x90\x80\x80", {bad, bad, bad, bad}},   // beyond U+10FFFF
      {"\xFF", {bad}},
  };
  for (const auto& c : cases) {
    const std::string_view s(c.bytes);
    std::vector<std::optional<char32_t>> steps;
    for (size_t i = 0; i < s.size();) steps.push_back(NextUtf8Strict(s, i));
    EXPECT_EQ(steps, c.steps) << c.bytes;
  }
}

}  // namespace
}  // namespace platform
