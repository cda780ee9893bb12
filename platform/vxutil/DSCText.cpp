/*
 * Searches, parses and decodes pieces of text given as a pointer and a length. The parsers walk a
 * pointer forward and compare it with the end before each read, since no terminator can be relied
 * on. Numbers are built by hand or with std::from_chars, which keeps the locale out. Copied and
 * decoded texts come from malloc, so they must be released with free, and trimming hands texts
 * that open with a parenthesis to the string decoder.
 */
#include "vxutil/DSCText.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// White space as the C library's scanf sees it in the "C" locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

char* copyBytes(const char* text, size_t length)
{
    // One byte more than the text for the terminator, which also keeps the request above zero for
    // an empty text.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

} // namespace

const char* DSCFindBytes(const char* data, size_t length, const char* pattern, size_t patternLength)
{
    // Comes before the null test, so an empty pattern returns data even when data is null.
    if (patternLength == 0)
        return data;
    if (!data || patternLength > length)
        return nullptr;
    return static_cast<const char*>(memmem(data, length, pattern, patternLength));
}

bool DSCStartsWith(const char* text, size_t length, const char* prefix)
{
    size_t n = std::strlen(prefix);
    // The length test must come first: it keeps memcmp from reading past a view shorter than the
    // prefix.
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

int64_t DSCParseCount(const char* text, size_t length)
{
    const char* p = text;
    const char* end = text + length;
    while (p < end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; p < end && isDigit(*p); ++p) {
        int digit = *p - '0';
        // Tests whether value * 10 + digit would pass the limit without computing it. With value
        // 922337203685477580, digit 7 still fits and gives the limit exactly, while digit 8
        // saturates. A saturated value fails the test for each further digit and so stays put.
        if (value > (limit - digit) / 10) {
            value = limit; // saturate; the remaining digits change nothing
            continue;
        }
        value = value * 10 + digit;
    }
    // The value is at most the 64-bit maximum, so negating it cannot overflow.
    return negative ? -value : value;
}

const char* DSCParseInt(const char* text, const char* end, int32_t* value)
{
    const char* p = text;
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= end || !isDigit(*p))
        return nullptr;
    // Accumulate as a negative number so that the 32-bit minimum is representable.
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    // Holds the digits without their sign in 64 bits. Once it exceeds 2147483648 further digits
    // are skipped over but not added, so it cannot overflow, and p still ends up behind the whole
    // run. "-2147483648" reaches 2147483648 and becomes the 32-bit minimum when negated below.
    int64_t magnitude = 0;
    for (; p < end && isDigit(*p); ++p) {
        if (magnitude <= -low)
            magnitude = magnitude * 10 + (*p - '0');
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < low)
        signedValue = low;
    if (signedValue > std::numeric_limits<int32_t>::max())
        signedValue = std::numeric_limits<int32_t>::max();
    *value = static_cast<int32_t>(signedValue);
    return p;
}

bool DSCParseNumbers(const char* text, size_t length, double* values, int count)
{
    constexpr int kMaxCount = 8;
    if (count < 0 || count > kMaxCount)
        return false;
    // Numbers collect here first, so a failure at the third of four leaves the caller's array
    // untouched.
    double read[kMaxCount];
    const char* p = text;
    const char* end = text + length;
    for (int i = 0; i < count; ++i) {
        while (p < end && isSpace(*p))
            ++p;
        // std::from_chars skips no white space and takes no plus sign, so both are handled here.
        // Without the inner test "+-5" would be read as -5.
        if (p < end && *p == '+') {
            ++p;
            if (p < end && *p == '-')
                return false;
        }
        double v = 0;
        auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
        if (ec != std::errc())
            return false; // not a number, or out of range: not a usable coordinate
        read[i] = v;
        // The next number starts right where this one stopped; white space between them is
        // optional, so "1-2" gives 1 and -2. Text after the last number is ignored.
        p = next;
    }
    for (int i = 0; i < count; ++i)
        values[i] = read[i]; // only a complete set replaces the caller's values
    return true;
}

char* DSCDecodeString(const char* text, size_t length, size_t* consumed)
{
    if (!text || length == 0 || text[0] != '(') {
        if (consumed)
            *consumed = 0;
        return nullptr;
    }
    // The decoded string is never longer than its source.
    char* out = static_cast<char*>(std::malloc(length));
    if (!out) {
        if (consumed)
            *consumed = 0;
        return nullptr;
    }
    size_t n = 0;
    size_t i = 1;
    // Counts open parentheses, including the first. "(a(b)c)d" yields "a(b)c" with 7 bytes
    // consumed, because only the parenthesis that brings the depth to 0 is dropped.
    int depth = 1;
    while (i < length) {
        char c = text[i];
        // The zero byte is not counted as consumed.
        if (c == 0)
            break;
        if (c == '(') {
            ++depth;
            out[n++] = c;
            ++i;
        } else if (c == ')') {
            ++i;
            if (--depth == 0)
                break;
            out[n++] = c;
        } else if (c == '\\') {
            // A backslash as the last byte of the view has nothing to escape and is kept as it is.
            if (i + 1 >= length) {
                out[n++] = c;
                ++i;
                break;
            }
            char e = text[i + 1];
            i += 2;
            switch (e) {
            case '\\':
                out[n++] = '\\';
                break;
            case '(':
                out[n++] = '(';
                break;
            case ')':
                out[n++] = ')';
                break;
            case 'b':
                out[n++] = '\b';
                break;
            case 'f':
                out[n++] = '\f';
                break;
            case 'n':
                out[n++] = '\n';
                break;
            case 'r':
                out[n++] = '\r';
                break;
            case 't':
                out[n++] = '\t';
                break;
            default:
                if (isOctal(e)) {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // The first digit is already in v, so at most two more are taken: \1012 gives
                    // "A" followed by "2". Masking keeps the low 8 bits, so \501, which is 321,
                    // gives 65, again "A".
                    for (int k = 1; k < 3 && i < length && isOctal(text[i]); ++k, ++i)
                        v = v * 8 + static_cast<unsigned>(text[i] - '0');
                    out[n++] = static_cast<char>(v & 0xFF);
                } else {
                    out[n++] = '\\';
                    out[n++] = e;
                }
                break;
            }
        } else {
            out[n++] = c;
            ++i;
        }
    }
    out[n] = 0; // n < length: the opening parenthesis is never copied
    if (consumed)
        *consumed = i;
    return out;
}

char* DSCCopyText(const char* text, size_t length)
{
    if (!text)
        return nullptr;
    const char* p = text;
    const char* end = text + length;
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    // Blank text gives null here, whereas "()" goes on to the decoder and gives an empty, non-null
    // text.
    if (p == end)
        return nullptr;
    if (*p == '(')
        return DSCDecodeString(p, static_cast<size_t>(end - p), nullptr);
    return copyBytes(p, static_cast<size_t>(end - p));
}
