// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16 both ways: every scalar value survives, the boundaries of
// each form are where they belong, and what is not valid text becomes U+FFFD
// (one for each byte or unit that is not part of a valid sequence) without
// swallowing the valid text after it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/utf.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string_view utf8;
  std::u16string_view utf16;
};

// Valid text at the edges of each length of UTF-8 and of the surrogate pairs.
const Utf8Case kValid[] = {
    {"empty", "", u""},
    {"NUL inside", std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
    {"last of one byte", "\x7F", u"\x7F"},
    {"first of two bytes", "\xC2\x80", u"\x80"},
    {"last of two bytes", "\xDF\xBF", u"\x7FF"},
    {"first of three bytes", "\xE0\xA0\x80", u"\x800"},
    {"last before the surrogates", "\xED\x9F\xBF", u"\xD7FF"},
    {"first after the surrogates", "\xEE\x80\x80", u"\xE000"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\xFFFF"},
    {"U+10000, the first pair", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
    {"U+10FFFF, the last pair", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"Chinese and an emoji", "\xE4\xB8\x96\xE7\x95\x8C\xF0\x9F\x98\x80", u"\x4E16\x754C\xD83D\xDE00"},
};

TEST(Utf, ValidTextAtEveryBoundaryConvertsBothWays) {
  for (const Utf8Case& c : kValid) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(kit::ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf, EveryScalarValueSurvivesTheRoundTrip) {
  std::u16string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (kit::IsSurrogate(c)) continue;
    if (c < 0x10000) {
      all += char16_t(c);
    } else {
      all += char16_t(0xD800 + ((c - 0x10000) >> 10));
      all += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  const std::string utf8 = kit::ToUtf8(all);
  // 128 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte forms.
  EXPECT_EQ(utf8.size(), 128u + 1920u * 2 + (65536u - 2048u - 2048u) * 3 + 1048576u * 4);
  EXPECT_EQ(kit::ToUtf16(utf8), all);
}

// Bytes that are not UTF-8, each alone or within valid text.
const Utf8Case kInvalidUtf8[] = {
    {"a lone continuation byte", "a\x80z", u"a\xFFFDz"},
    {"bytes that never occur", "\xFE\xFF", u"\xFFFD\xFFFD"},
    {"overlong NUL", "\xC0\x80", u"\xFFFD\xFFFD"},
    {"overlong two bytes", "\xC1\xBF", u"\xFFFD\xFFFD"},
    {"overlong three bytes", "\xE0\x9F\xBF", u"\xFFFD\xFFFD\xFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"an encoded high surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
    {"an encoded low surrogate", "\xED\xBF\xBF", u"\xFFFD\xFFFD\xFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"a five-byte form", "\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"cut short at the end", "ok\xE4\xB8", u"ok\xFFFD\xFFFD"},
    {"cut short by a character", "\xE4\xB8z\xF0\x9F\x98z", u"\xFFFD\xFFFDz\xFFFD\xFFFD\xFFFDz"},
    {"cut short by a lead byte", "\xE4\xE4\xB8\x96", u"\xFFFD\x4E16"},
};

TEST(Utf, InvalidUtf8BecomesReplacementsAndTheRestIsKept) {
  for (const Utf8Case& c : kInvalidUtf8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::ToUtf16(c.utf8), c.utf16);
  }
}

struct Utf16Case {
  const char* name;
  std::u16string_view utf16;
  std::string_view utf8;
};

// Unpaired surrogates, wherever they stand.
const Utf16Case kLoneSurrogates[] = {
    {"a high one at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"a low one alone", u"\xDE00z", "\xEF\xBF\xBDz"},
    {"a high one before a character", u"\xD800z", "\xEF\xBF\xBDz"},
    {"the pair reversed", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two high ones, then a low one", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

TEST(Utf, ALoneSurrogateBecomesOneReplacementAndAPairNextToItSurvives) {
  for (const Utf16Case& c : kLoneSurrogates) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit::ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf, NextCodePointJoinsPairsAndGivesLoneSurrogatesAsThemselves) {
  const std::u16string_view text = u"a\xD83D\xDE00\xDC00\xD800";
  std::size_t i = 0;
  EXPECT_EQ(kit::NextCodePoint(text, i), U'a');
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(kit::NextCodePoint(text, i), U'\x1F600');
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(kit::NextCodePoint(text, i), char32_t(0xDC00));
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(kit::NextCodePoint(text, i), char32_t(0xD800));  // a high one at the very end
  EXPECT_EQ(i, 5u);
}

TEST(Utf, FromNullTerminatedStopsAtTheNulAndTakesNullForEmpty) {
  EXPECT_EQ(kit::FromNullTerminated(nullptr), u"");
  const char16_t text[] = u"\x4E16\0after";
  EXPECT_EQ(kit::FromNullTerminated(text), u"\x4E16");
}

}  // namespace
