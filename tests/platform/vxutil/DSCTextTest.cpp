// The comment scanner's text helpers: counts, integers, numbers, PostScript strings and copies.
#include "vxutil/DSCText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace
{

// Feeds literal texts with explicit lengths to the scanner's helpers and compares values, consumed
// lengths and match positions. The two helpers that return new strings hand over C memory, so
// their results go into Text, which releases them with free; a plain unique_ptr would call delete
// on them. Most checks are table driven and print the input text when they fail.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Gives a null pointer a printable form, since building std::string from null is undefined. A
// missing result also stays distinct from an empty one.
std::string str(const Text& t)
{
    return t ? std::string(t.get()) : std::string("<null>");
}

// There is no failure signal: blank text and "abc" give 0 just as "-0" does. Overflow clamps
// evenly on both sides, so the long negative text ends at -max, one above the smallest int64_t.
TEST(DSCText, ParseCountReadsSignedDecimalsAndSaturates)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {" \t 100 Binary", 100},
        {"+42", 42},
        {"-40", -40},
        {"-0", 0},
        {"12abc", 12},
        {"abc", 0},
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"99999999999999999999999999999999", max},
        {"-99999999999999999999999999999999", -max},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DSCParseCount(c.text, std::strlen(c.text)), c.expected) << "'" << c.text << "'";
}

TEST(DSCText, ParseCountStopsAtTheViewsEnd)
{
    // The digits go on past the given length, so a parser that ran on to the terminator would
    // return 1234 instead of 12.
    const char text[] = "1234";
    EXPECT_EQ(DSCParseCount(text, 2), 12);
}

// Success is a pointer just past the last character used, failure is null. Skipped blanks count as
// consumed: two spaces, a tab and "-17" make 6. A number too large is still read to its last
// digit, so twenty nines clamp to max yet consume 20.
TEST(DSCText, ParseIntBehavesLikeScanfButSaturates)
{
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* text;
        bool ok;
        int32_t expected;
        size_t consumed;
    } cases[] = {
        {"3", true, 3, 1},
        {"  \t-17 x", true, -17, 6},
        {"\n+8", true, 8, 3},
        {"2147483647", true, max, 10},
        {"2147483648", true, max, 10},
        {"99999999999999999999", true, max, 20},
        {"-2147483648", true, min, 11},
        {"-99999999999999999999", true, min, 21},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"(atend)", false, 0, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so that a failed parse which still wrote to the output, even a
        // 0, would show.
        int32_t value = 12345;
        const char* end = c.text + std::strlen(c.text);
        const char* next = DSCParseInt(c.text, end, &value);
        EXPECT_EQ(next != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.expected) << c.text;
            EXPECT_EQ(static_cast<size_t>(next - c.text), c.consumed) << c.text;
        } else {
            EXPECT_EQ(value, 12345) << c.text;
        }
    }
}

// Reads exactly four numbers and ignores what follows them. Exponents, a leading plus and a bare
// point on either side of the digits are accepted ("-1.5e1" is -15, "3." is 3), but "+-4" is not a
// number and fails the whole call.
TEST(DSCText, ParseNumbersNeedsAllValuesAndStaysInTheView)
{
    struct Case {
        const char* text;
        size_t length; // 0: the whole text
        bool ok;
        double expected[4];
    } cases[] = {
        {" 0 0 612 792", 0, true, {0, 0, 612, 792}},
        {"0.5 0.5 100.25 50.75", 0, true, {0.5, 0.5, 100.25, 50.75}},
        {"-1.5e1 +2 3. .25", 0, true, {-15, 2, 3, 0.25}},
        {"\t1\t2\t3\t4 trailing", 0, true, {1, 2, 3, 4}},
        {"1 2 3", 0, false, {}},
        {"1 2 3 x", 0, false, {}},
        {"(atend)", 0, false, {}},
        {"1 2 3 4", 5, false, {}}, // the line ends after "1 2 3"
        {"1 2 3 +-4", 0, false, {}},
    };
    for (const Case& c : cases) {
        double values[4] = {-9, -9, -9, -9};
        size_t length = c.length ? c.length : std::strlen(c.text);
        bool ok = DSCParseNumbers(c.text, length, values, 4);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The outputs are compared on success only; what a failed call leaves in the array is not
        // laid down here.
        if (ok && c.ok) {
            for (int i = 0; i < 4; ++i)
                EXPECT_DOUBLE_EQ(values[i], c.expected[i]) << c.text << " #" << i;
        }
    }
}

// The consumed length covers both parentheses, so "(Spot A)" takes 8. Octal escapes use at most
// three digits: "\1010" is "A" followed by a plain "0", and "\777" (511) keeps its low eight bits,
// 255. An unknown escape keeps its backslash. A missing parenthesis or a NUL byte ends the string
// without failing it.
TEST(DSCText, DecodeStringHandlesEscapesNestingAndEnds)
{
    struct Case {
        // Held as std::string because one case has a NUL inside; strlen would cut its seven bytes
        // to three.
        std::string text;
        std::string expected;
        size_t consumed;
    } cases[] = {
        {"(Spot A) rest", "Spot A", 8},
        {"(a(b)c) x", "a(b)c", 7},
        {R"((a\(b\)c\\d))", "a(b)c\\d", 12},
        {R"((\b\f\n\r\t))", "\b\f\n\r\t", 12},
        {R"((\101\60x\1010))", "A0xA0", 15},
        {R"((\777))", std::string(1, '\xff'), 6},
        {R"((\q))", "\\q", 4},
        {"(unterminated", "unterminated", 13},
        {std::string("(ab\0cd)", 7), "ab", 3},
        {"(trailing\\", "trailing\\", 10},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        Text out(DSCDecodeString(c.text.data(), c.text.size(), &consumed));
        ASSERT_TRUE(out) << c.text;
        EXPECT_EQ(std::string(out.get()), c.expected) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    // Text that does not open with a parenthesis gives null, unlike an unterminated string. A null
    // consumed pointer is accepted here.
    EXPECT_EQ(DSCDecodeString("abc", 3, nullptr), nullptr);
    EXPECT_EQ(DSCDecodeString("", 0, nullptr), nullptr);
}

// Blank text gives null rather than an empty copy. Text that opens with a parenthesis after
// trimming is decoded, and what follows that first string is dropped; other text loses only its
// outer blanks, so the double space in "two  words" stays.
TEST(DSCText, CopyTextTrimsAndDecodesStrings)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  Last creator\t ", "Last creator"},
        {"", nullptr},
        {" \t ", nullptr},
        {" (Spot A) (Spot B)", "Spot A"},
        {"(Atend \\(test\\) file)", "Atend (test) file"},
        {"Spot C", "Spot C"},
        {"two  words ", "two  words"},
    };
    for (const Case& c : cases) {
        Text out(DSCCopyText(c.text, std::strlen(c.text)));
        EXPECT_EQ(str(out), c.expected ? std::string(c.expected) : std::string("<null>")) << c.text;
    }
}

TEST(DSCText, FindBytesFindsTheFirstMatchInsideTheView)
{
    const char data[] = "%%BeginData: 10 Hex Bytes Hex";
    size_t n = std::strlen(data);
    EXPECT_EQ(DSCFindBytes(data, n, "Hex", 3), data + 16);
    // Seventeen bytes take in only the "H" at offset 16, so a match that begins inside the view
    // but ends outside it does not count.
    EXPECT_EQ(DSCFindBytes(data, 17, "Hex", 3), nullptr);
    EXPECT_EQ(DSCFindBytes(data, n, "atend", 5), nullptr);
    // The pattern is longer than the view. In size_t, 2 - 4 wraps to a huge number, so a search
    // limit computed by plain subtraction would run far past the end.
    EXPECT_EQ(DSCFindBytes(data, 2, "%%Be", 4), nullptr);
    EXPECT_EQ(DSCFindBytes(data, n, "", 0), data);
}

} // namespace
