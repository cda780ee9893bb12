/*
 * Keeps kern pairs in a vector and finds them through a hash index that maps a packed pair of
 * codes to a position in that vector. Appending adds one index entry, while deleting or reloading
 * moves positions and so rebuilds the whole index. A lookup that misses can go on to the font. The
 * font pointer is not owned, and the kept names speak for the table when there is no font or only
 * a substitute.
 */
#include "tavion/app/AFontKerning.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "vxutil/AArchive.h"

#include <cstdlib>
#include <memory>

VX_IMPLEMENT_PERSISTENT(AFontKerning)

AFontKerning::AFontKerning() = default;

AFontKerning::AFontKerning(AFont* font, int useFontPairs) : m_font(font), m_useFontPairs(useFontPairs)
{
    if (font && useFontPairs)
        GetDefaultKerningPairs();
}

int AFontKerning::GetDefaultKerningPairs()
{
    // The old pairs go first, so a table without a font, or whose font has no pairs, ends up empty
    // with a count of 0.
    m_pairs.clear();
    if (m_font) {
        // The font hands out an array of its pairs, which the table takes over.
        KerningPair* pairs = nullptr;
        const uint16_t count = m_font->GetKerningPairsA(&pairs);
        // Ownership is taken before the count is checked, so the array is freed with delete[] even
        // when the count is 0 or the copy throws.
        std::unique_ptr<KerningPair[]> owned(pairs);
        if (pairs && count > 0)
            m_pairs.assign(pairs, pairs + count);
    }
    rebuildIndex();
    return GetCount();
}

AFontKerning::~AFontKerning() = default;

void AFontKerning::setFont(AFont* font)
{
    m_font = font;
    m_substituted = false;
}

void AFontKerning::setSubstitute(AFont* font)
{
    m_font = font;
    // A null font clears the mark too; the name getters then return the kept names because there
    // is no font.
    m_substituted = font != nullptr;
}

AString AFontKerning::getFamilyName() const
{
    if (!m_font || m_substituted)
        return m_family;
    AString family, style;
    m_font->GetFontAndStyleNames(&family, &style);
    return family;
}

AString AFontKerning::getStyleName() const
{
    if (!m_font || m_substituted)
        return m_style;
    AString family, style;
    m_font->GetFontAndStyleNames(&family, &style);
    return style;
}

void AFontKerning::setNames(const AString& family, const AString& style)
{
    m_family = family;
    m_style = style;
}

double AFontKerning::GetKerning(uint16_t first, uint16_t second) const
{
    if (!m_index.empty()) {
        // The first code fills the high 16 bits and the second the low 16, so order matters: 0x41
        // then 0x56 gives 0x00410056, the reverse 0x00560041.
        const auto found = m_index.find(key(first, second));
        if (found != m_index.end())
            return m_pairs[found->second].amount;
    }
    // Reached only when the table lacks the pair; a stored amount of 0.0 counts as found and
    // overrides the font's own kerning.
    if (m_useFontPairs && m_font)
        return m_font->GetKerning(first, second);
    return 0.0;
}

int AFontKerning::GetCustomKerning(uint16_t first, uint16_t second, double* amount) const
{
    const auto found = m_index.find(key(first, second));
    if (found == m_index.end())
        return 0;
    if (amount)
        *amount = m_pairs[found->second].amount;
    return 1;
}

// The pointer goes into the vector, so adding or deleting pairs can invalidate it. Callers may
// change the amount through it, but changing the codes would leave the index entry under the old
// key.
KerningPair* AFontKerning::FindKernPair(uint16_t first, uint16_t second)
{
    const auto found = m_index.find(key(first, second));
    return found == m_index.end() ? nullptr : &m_pairs[found->second];
}

void AFontKerning::SetKerning(uint16_t first, uint16_t second, double amount)
{
    if (KerningPair* pair = FindKernPair(first, second))
        pair->amount = amount;
    else
        AddKerning(first, second, amount);
}

void AFontKerning::AddKerning(uint16_t first, uint16_t second, double amount)
{
    m_pairs.push_back(KerningPair{first, second, amount});
    // An earlier pair of the same characters keeps answering lookups.
    m_index.emplace(key(first, second), static_cast<uint32_t>(m_pairs.size() - 1));
}

void AFontKerning::DeleteKerning(uint16_t first, uint16_t second)
{
    const auto found = m_index.find(key(first, second));
    if (found == m_index.end())
        return;
    m_pairs.erase(m_pairs.begin() + found->second);
    // Later pairs have moved down by one: after deleting position 1 of four, the pairs at 2 and 3
    // sit at 1 and 2. Rebuilding also brings forward a later duplicate of the deleted pair, which
    // then answers lookups.
    rebuildIndex();
}

void AFontKerning::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_pairs.size());
    // Walking upwards with emplace, which ignores a key already present, keeps the first position
    // of a duplicated pair.
    for (size_t i = 0; i < m_pairs.size(); ++i)
        m_index.emplace(key(m_pairs[i].first, m_pairs[i].second), static_cast<uint32_t>(i));
}

int AFontKerning::deepCopy(const ARoot& src)
{
    const auto* other = dynamic_cast<const AFontKerning*>(&src);
    if (!other || !ARoot::deepCopy(src))
        return 0;
    m_font = other->m_font;
    m_useFontPairs = other->m_useFontPairs;
    m_family = other->m_family;
    m_style = other->m_style;
    m_substituted = other->m_substituted;
    m_pairs = other->m_pairs;
    // The index holds positions rather than pointers, so it stays valid for the copied vector.
    m_index = other->m_index;
    return 1;
}

int AFontKerning::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (!ARoot::vextoSerialize(ar.Tag(0))) {
        ar.TagEnd();
        return 0;
    }
    if (ar.IsStoring()) {
        ar.Tag(1) << getFamilyName() << getStyleName();
        // The count is 16 bits wide: a table holds at most 65535 stored pairs.
        const size_t count = std::min<size_t>(m_pairs.size(), UINT16_MAX);
        ar.Tag(2) << static_cast<uint16_t>(count);
        for (size_t i = 0; i < count; ++i)
            ar << m_pairs[i].first << m_pairs[i].second << m_pairs[i].amount;
    } else {
        if (ar.GetTag(1)) {
            AString family, style;
            ar.Tag(1) >> family >> style;
            m_family = family;
            m_style = style;
            AApplication* app = AApplication::getApp();
            AFontMgr* mgr = app ? app->getFontMgr() : nullptr;
            // The names are kept even if the font is found; with a null result they are what the
            // getters return and what is stored again.
            m_font = mgr ? mgr->GetFont(family, style, 1) : nullptr;
            m_substituted = false;
        }
        if (ar.GetTag(2)) {
            uint16_t count = 0;
            // Two codes of 2 bytes and an amount of 8 make the 12 bytes, so a count of 1000 needs
            // 12000 bytes left. Checking first avoids allocating for a count the data cannot back.
            ar.Tag(2) >> count;
            // Every pair takes 12 bytes: a count the field cannot hold is malformed.
            if (size_t(count) * 12 > ar.remaining())
                throw AArchiveException(AArchiveException::endOfFile);
            // Pairs are read into a local vector, so an exception on the way leaves the current
            // table and its index untouched.
            std::vector<KerningPair> pairs(count);
            for (KerningPair& pair : pairs)
                ar >> pair.first >> pair.second >> pair.amount;
            m_pairs = std::move(pairs);
            rebuildIndex();
        }
    }
    ar.TagEnd();
    return 1;
}
