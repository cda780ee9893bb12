/*
 * Converts element names between UTF-8 and UTF-16, folds their case and checks them. Names given
 * as char strings enter through checkName or lookupName, which decode with utf8ToUtf16 and then
 * apply the length limit. Case folding uses fixed ranges, so its result does not depend on the
 * locale.
 */
#include "storage/internal/CfbNames.h"

#include "storage/internal/CfbFormat.h"

namespace cfb
{

bool utf8ToUtf16(std::string_view text, std::u16string& out, bool allowSurrogates)
{
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t len = 0;
        // The lead byte fixes the length and supplies the top bits: E2 82 AC gives 2, then 0x82,
        // then 0x20AC. A stray continuation byte or a lead of F8 and above is refused.
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > text.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Smallest value allowed for each length, which refuses overlong forms: C0 80 decodes to
        // 0, below the 0x80 required of two bytes.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (!allowSurrogates && cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A surrogate without its partner is encoded by itself, D800 as ED A0 80, which
        // utf8ToUtf16 takes back when allowSurrogates is true.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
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
    return out;
}

// Maps one unit to one unit, so a name keeps its length; units outside the ranges handled,
// surrogates included, come back unchanged.
char16_t upcaseUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c < 0x100) {
        if (c == 0xB5)
            return 0x39C; // micro sign
        if (c == 0xFF)
            return 0x178;
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            return static_cast<char16_t>(c - 0x20);
        return c;
    }
    if (c < 0x180) {
        // These cases precede the parity rule, which would turn 0x131 into 0x130 and 0x17F into
        // 0x17E.
        if (c == 0x131)
            return u'I';
        if (c == 0x17F)
            return u'S';
        if (c == 0x138 || c == 0x149 || c == 0x130)
            return c;
        // Pairs are neighbours here. In these two ranges the capital is odd, so 0x13A becomes
        // 0x139; otherwise it is even, so 0x101 becomes 0x100.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper)
            return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
        return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
        return static_cast<char16_t>(c - 0x20);
    // Final sigma shares its capital with 0x3C3; subtracting 0x20 would give 0x3A2, which is no
    // letter.
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string upcaseName(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        c = upcaseUnit(c);
    return out;
}

HRESULT checkName(const char* name, std::u16string& out)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    // The limit counts UTF-16 units, so a character beyond U+FFFF uses two of the 31. On failure
    // out may hold part of the name.
    if (!utf8ToUtf16(name, out) || out.empty() || out.size() > kMaxNameUnits)
        return STG_E_INVALIDNAME;
    for (char16_t c : out)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return STG_E_INVALIDNAME;
    return S_OK;
}

HRESULT lookupName(const char* name, std::u16string& out)
{
    if (!name)
        return STG_E_INVALIDPOINTER;
    // Surrogates are let in and the punctuation test is left out, so some names that checkName
    // refuses can still be looked up.
    if (!utf8ToUtf16(name, out, true) || out.empty() || out.size() > kMaxNameUnits)
        return STG_E_INVALIDNAME;
    return S_OK;
}

} // namespace cfb
