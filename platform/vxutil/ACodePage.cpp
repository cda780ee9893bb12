/*
 * Converts text between single-byte Windows-1252, UTF-8 and UTF-16, with char32_t code points as
 * the common middle form. The conversions loop over small steps: decodeUtf8 and vxCodePointOf1252
 * yield a code point, appendUtf8 and vx1252ByteOf take one. Bad input does not stop a conversion;
 * it turns into U+FFFD, or into the caller's substitute when the target is the code page.
 */
#include "vxutil/ACodePage.h"

namespace
{

// Indexed by byte - 0x80 and also searched by value in vx1252ByteOf, so the order of the entries
// is the mapping. Outside these 32 slots a byte equals its code point.
const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

// Example: U+20AC lies below 0x10000 and is split into 4, 6 and 6 bits, giving E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one character at `at`, moving it on; a malformed or overlong sequence gives U+FFFD
// and moves one byte.
char32_t decodeUtf8(std::string_view s, size_t& at)
{
    const auto b0 = uint8_t(s[at]);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    // The smallest value that needs this many bytes: C0 80 decodes to 0, which is below 0x80, and
    // is refused as overlong.
    char32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        least = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read. Only
    // one byte is skipped, so a lone E2 82 gives two U+FFFD.
    if (at + size_t(extra) >= s.size()) {
        ++at;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = uint8_t(s[at + size_t(i)]);
        if ((b & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        ++at;
        return kReplacement;
    }
    at += size_t(extra) + 1;
    return c;
}

} // namespace

char32_t vxCodePointOf1252(uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

int vx1252ByteOf(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return int(codePoint);
    // A code point from 0x80 to 0x9F has a byte only if the table holds it: 0x81 maps to itself,
    // while 0x85 gives -1 because that slot holds U+2026.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == codePoint)
            return 0x80 + i;
    return -1;
}

std::string vx1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        appendUtf8(out, vxCodePointOf1252(uint8_t(c)));
    return out;
}

std::string vxUtf8To1252(std::string_view utf8, char missing)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const int byte = vx1252ByteOf(decodeUtf8(utf8, at));
        out += byte < 0 ? missing : char(byte);
    }
    return out;
}

std::u32string vxUtf8ToCodePoints(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();)
        out += decodeUtf8(utf8, at);
    return out;
}

std::string vxCodePointsToUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(out, c);
    return out;
}

std::u16string vxCodePointsToUtf16(std::u32string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            c = kReplacement;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::u32string vxUtf16ToCodePoints(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // Only a high unit directly followed by a low one is joined. The extra step of i consumes
        // the low unit, which would otherwise yield a U+FFFD of its own.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            out += char32_t(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            out += kReplacement;
        } else {
            out += u;
        }
    }
    return out;
}
