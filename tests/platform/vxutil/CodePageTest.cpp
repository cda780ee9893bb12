// The ANSI code page (1252) against Unicode: every byte and back, the characters it lacks, and
// UTF-8 and UTF-16 round trips including malformed input.
#include "vxutil/ACodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTripsThroughUnicode)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(vx1252ByteOf(vxCodePointOf1252(uint8_t(b))), b) << b;
    EXPECT_EQ(vxCodePointOf1252(0x80), U'\u20AC');
    EXPECT_EQ(vxCodePointOf1252(0x9C), U'\u0153');
    EXPECT_EQ(vxCodePointOf1252(0xFF), U'\u00FF');
    EXPECT_EQ(vx1252ByteOf(U'\u20AC'), 0x80);
    EXPECT_EQ(vx1252ByteOf(U'\u2122'), 0x99);
    // What the code page lacks.
    for (char32_t c : {U'\u0100', U'\u2713', U'\u4E2D', U'\U0001F600', char32_t(0x110000)})
        EXPECT_EQ(vx1252ByteOf(c), -1) << uint32_t(c);
}

TEST(CodePage, Utf8BothWaysWithMissingCharactersAndMalformedBytes)
{
    const std::string text = "5 \x80, caf\xE9 \x93quoted\x94";
    const std::string utf8 = vx1252ToUtf8(text);
    EXPECT_EQ(utf8, "5 \xE2\x82\xAC, caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D");
    EXPECT_EQ(vxUtf8To1252(utf8), text);
    EXPECT_EQ(vxUtf8To1252("a\xE4\xB8\xAD"
                           "b"),
              "a?b");
    EXPECT_EQ(vxUtf8To1252("x\xF0\x9F\x98\x80y", '_'), "x_y");
    // Truncated, overlong, stray continuation and surrogate sequences are one replacement per byte
    // that cannot start a character.
    EXPECT_EQ(vxUtf8ToCodePoints("\xE2\x82"), std::u32string(U"\uFFFD\uFFFD"));
    EXPECT_EQ(vxUtf8ToCodePoints("\xC0\xAF"), std::u32string(U"\uFFFD\uFFFD"));
    EXPECT_EQ(vxUtf8ToCodePoints("\x80z"), std::u32string(U"\uFFFDz"));
    EXPECT_EQ(vxUtf8ToCodePoints("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));
    EXPECT_EQ(vxCodePointsToUtf8(U"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(CodePage, Utf16PairsAndLoneSurrogates)
{
    const std::u32string text = U"a\u20AC\U0001F600";
    const std::u16string units = vxCodePointsToUtf16(text);
    EXPECT_EQ(units, std::u16string(u"a\u20AC\xD83D\xDE00"));
    EXPECT_EQ(vxUtf16ToCodePoints(units), text);
    EXPECT_EQ(vxUtf16ToCodePoints(std::u16string(u"\xD83Dx\xDE00")), std::u32string(U"\uFFFDx\uFFFD"));
}
