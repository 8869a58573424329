// Windows-1252 <-> UTF-16, UTF-8 and ANSI case rules.
#include <gtest/gtest.h>

#include "plat/text.h"

namespace {

using namespace plat;

// Every byte of 0x80-0x9F with its character; the undefined five map to themselves.
TEST(Text, Cp1252HighBlockTable) {
  struct Case {
    unsigned char byte;
    char16_t ch;
  };
  const Case cases[] = {
      {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E},
      {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030},
      {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C},
      {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC},
      {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
      {0x9E, 0x017E}, {0x9F, 0x0178},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCharToUtf16(c.byte), c.ch) << std::hex << int(c.byte);
    bool mapped = false;
    // The cast keeps the comparison between 0 and 255: as a signed char, 0x80 would be -128 and
    // would not equal 128.
    EXPECT_EQ(static_cast<unsigned char>(Utf16CharToAnsi(c.ch, &mapped)), c.byte);
    EXPECT_TRUE(mapped);
  }
}

TEST(Text, EveryByteSurvivesARoundTrip) {
  std::string all;
  // Byte 0 comes first, so the conversions must go by the string's length; one that stopped at a
  // zero byte would return nothing.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide = AnsiToUtf16(all);
  ASSERT_EQ(wide.size(), 256u);
  // 0x80 to 0x9F are left out of these two loops because bytes there can change their number, as
  // 0x80 does to U+20AC.
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ(wide[b], static_cast<char16_t>(b));
  for (int b = 0xA0; b < 0x100; ++b) EXPECT_EQ(wide[b], static_cast<char16_t>(b));  // Latin-1 range
  EXPECT_EQ(Utf16ToAnsi(wide), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(Text, CharactersWithoutAByteBecomeQuestionMarks) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // The literal of the second case is split because a hex escape takes every hex digit that
  // follows: unsplit, it would be read as \x805.
  const Case cases[] = {
      {u"caf\u00e9", "caf\xE9"},
      {u"\u20ac5", "\x80" "5"},
      {u"\u6f22\u5b57", "??"},          // two characters without a byte
      {u"a\U0001F600b", "a?b"},          // a surrogate pair is one character
      {u"\xD800x", "?x"},                // a lone surrogate
      {u"\u0100\u0080", "??"},           // U+0080 is not the euro's byte
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToAnsi(c.in), c.out);
  bool mapped = true;
  // A question mark can also be a real character, so the flag is what tells a replacement from a
  // match.
  EXPECT_EQ(Utf16CharToAnsi(u'\u0100', &mapped), '?');
  EXPECT_FALSE(mapped);
}

TEST(Text, Utf8Conversions) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"15\xC2\xB0", u"15\u00b0"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  struct Bad {
    std::string utf8;
    std::u16string utf16;
  };
  // Each byte that cannot be used gives a U+FFFD of its own: two for the overlong pair, three for
  // the encoded surrogate. The way back is not tested, since the original bytes are lost.
  const Bad bad[] = {
      {"a\xFF" "b", u"a\uFFFDb"},            // not a lead byte
      {"\xC3", u"\uFFFD"},                  // cut sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const Bad& b : bad) EXPECT_EQ(Utf8ToUtf16(b.utf8), b.utf16);
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC\xC3\xA9\xE6\xBC\xA2"), "\x80\xE9?");
}

TEST(Text, AnsiCaseRules) {
  struct Case {
    std::string lower, upper;
  };
  // The distance between the cases is not fixed: \xE9 to \xC9 is 0x20, \x9A to \x8A is 0x10 and
  // \xFF to \x9F is 0x60. \xF7 and \xD7 are 0x20 apart without being a pair.
  const Case cases[] = {
      {"com1", "COM1"},
      {"\xE9t\xE9", "\xC9T\xC9"},        // accented letters
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},  // s/z caron, oe, y diaeresis
      {"\xF7\xD7", "\xF7\xD7"},          // division and multiplication signs stay
      {"\xDF\xB5", "\xDF\xB5"},          // sharp s and micro sign have no partner
      {"[_]", "[_]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpper(c.lower), c.upper);
    EXPECT_EQ(ToLower(c.upper), c.lower == "\xDF\xB5" ? c.upper : c.lower);
    EXPECT_TRUE(EqualNoCase(c.lower, c.upper));
  }
  EXPECT_FALSE(EqualNoCase("MAIN", "MAINS"));
  // "[" is 0x5B and "{" is 0x7B, 0x20 apart like the two cases of a letter, so simply ignoring
  // that bit would make them equal.
  EXPECT_FALSE(EqualNoCase("[", "{"));
  EXPECT_FALSE(EqualNoCase("\xE9", "E"));
  EXPECT_TRUE(EqualNoCase("Main", "mAIN"));
}

}  // namespace
