// Fonts for the tests: names, character set and metrics as given, glyphs of fixed widths (a
// square outline for the letters, none for the others), no kern pairs of their own unless given.
#pragma once

#include "tavion/app/AFont.h"
#include "tavion/app/AFontCache.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/figures/APath.h"

#include <map>
#include <utility>

namespace vxtest
{

// Gives tests a font whose widths, outlines and kerning are known in advance, so expected results
// can be worked out by hand. The constructor sets the number and the default metrics, which
// setMetrics replaces, while the charset stays fixed and decides two of the answers. Both kerning
// methods read the public map own, so a pair added there shows up in single lookups and in the
// full list alike.
class TestFont : public AFont
{
  public:
    TestFont(const char* family, const char* style, uint16_t charset = 0, uint16_t number = 0)
        : AFont(AString(family), AString(style)), m_charset(charset)
    {
        SetFontNumber(number);
        SetMetrics(0.8, 0.2, 0.0, 0.0, 0.0);
    }
    void setMetrics(double ascent, double descent) { SetMetrics(ascent, descent, 0, 0, 0); }
    int GetFontType() const override { return kOutlineFont; }
    // Only charset 0 counts as covering the system code page; a test that passes another charset
    // gets 0 here.
    int CoversSystemCodePage() const override { return m_charset == 0; }
    uint16_t GetLanguage() const override { return m_charset; }
    AFontCacheItem* CreateGlyph(uint16_t code) override
    {
        if (code == ' ') {
            auto* item = new AFontCacheItem();
            item->SetWidthRatio(0.25);
            return item;
        }
        // Digits, punctuation and accented letters go to the base class, so only unaccented A to Z
        // and a to z get an outline.
        if (!((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')))
            return AFont::CreateGlyph(code);
        auto* item = new AFontCacheItem();
        item->SetWidthRatio(0.5);
        // The outline spans 0.05 to 0.45, leaving 0.05 free on each side of the 0.5 width.
        auto* path = new APath(AFPoint(0.05, 0));
        path->appendLine(AFPoint(0.45, 0));
        path->appendLine(AFPoint(0.45, 0.7));
        path->appendLine(AFPoint(0.05, 0.7));
        path->appendLine(AFPoint(0.05, 0));
        path->setClosure(1);
        item->SetPrimitive(path);
        return item;
    }
    double GetKerning(uint16_t first, uint16_t second) override
    {
        // The pair is ordered: an entry for {'A', 'V'} does not answer a lookup of {'V', 'A'},
        // which gives 0.0.
        const auto found = own.find({first, second});
        return found == own.end() ? 0.0 : found->second;
    }
    uint16_t GetKerningPairsA(KerningPair** pairs) override
    {
        *pairs = nullptr;
        // With no pairs the caller gets null and 0. Otherwise it gets an array from new[], sorted
        // by first and then second code, as the map keeps its keys.
        if (own.empty())
            return 0;
        *pairs = new KerningPair[own.size()];
        int i = 0;
        for (const auto& [key, amount] : own)
            (*pairs)[i++] = KerningPair{key.first, key.second, amount};
        return static_cast<uint16_t>(own.size());
    }
    std::map<std::pair<uint16_t, uint16_t>, double> own;

  private:
    uint16_t m_charset;
};

} // namespace vxtest
