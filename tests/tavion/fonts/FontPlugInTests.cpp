// The shipped font plug-in on the Liberation fonts, through a private fontconfig configuration
// that lists only them, checked against python3-fonttools' reading of the same files.
#include "FontEnvironment.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontCache.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/APath.h"
#include "tavion/model/AResult.h"
#include "vxutil/AObList.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char* kLiberation = vxtest::kLiberationFolder;

// The module is opened once for the suite, while each test fills a font manager of its own. The
// fonts in that manager run code of the module, so it has to stay loaded as long as one of them
// exists.
class FontPlugIn : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        (void)vxtest::fontTestFolder();
        // The configuration is in place before this, since loading can already run plug-in code.
        // RTLD_NOW makes an unresolved symbol fail here, with its name in dlerror, instead of at a
        // later call.
        s_module = dlopen(VX_BINARY_DIR "/bin/Plugins/VextoFonts.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_module, nullptr) << dlerror();
    }
    void SetUp() override
    {
        auto getList = reinterpret_cast<APlugInExportGetListProc>(dlsym(s_module, "APlugInExportGetList"));
        ASSERT_NE(getList, nullptr);
        // The class list is an array ended by an entry of type 0. One font class is expected, so
        // the entry after it has to be that end mark.
        const APlugInClassEntry* entry = getList();
        ASSERT_EQ(entry->type, 1u);
        ASSERT_EQ(entry->flags, uint32_t(kClassFont));
        ASSERT_EQ(entry->className[0], 'A');
        // The loader object lives only until SetUp returns, so the fonts it hands to the manager
        // must not depend on it afterwards.
        std::unique_ptr<ARoot> loader(entry->creator());
        auto* font = dynamic_cast<AFont*>(loader.get());
        ASSERT_NE(font, nullptr);
        EXPECT_GT(font->LoadFonts(&mgr), 0);
        EXPECT_EQ(getList()[1].type, 0u);
    }
    static void* s_module;
    AFontMgr mgr;
};
void* FontPlugIn::s_module = nullptr;

// Returns what the script prints. The script becomes one single-quoted shell word, so the caller
// has to escape single quotes in it. A failed start or a failing script shows only as missing
// output.
std::string run(const std::string& script)
{
    std::string command = "/usr/bin/python3 -c '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // A line longer than the buffer arrives in pieces, which the appending joins again.
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        pclose(pipe);
    return out;
}
} // namespace

TEST_F(FontPlugIn, TheLiberationFamiliesAreListedInOrder)
{
    const char* families[] = {"Liberation Mono", "Liberation Sans", "Liberation Sans Narrow",
                              "Liberation Serif"};
    // Asserted, not merely expected, because the lookups by index below use the result without a
    // null check.
    ASSERT_EQ(mgr.NumberOfFontFamilies(), 4);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mgr.GetFont(i, 0)->GetFamily(), families[i]);
        ASSERT_EQ(mgr.NumberOfFontStyles(i), 4);
        // The order is not alphabetical: Bold Italic comes before Italic.
        const char* styles[] = {"Regular", "Bold", "Bold Italic", "Italic"};
        for (uint16_t s = 0; s < 4; ++s)
            EXPECT_EQ(mgr.GetFont(i, s)->GetStyle(), styles[s]);
    }
    // The last argument 0 asks for the loose match, which ignores case and lets BOLDITALIC find
    // "Bold Italic".
    AFont* bold = mgr.GetFont(AString("liberation sans"), AString("BOLDITALIC"), 0);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(mgr.GetFont(bold->GetFontNumber()), bold);
    // The style may be part of the PostScript name, with the second argument empty, or be given
    // separately as in the next lookup. Both have to reach the same font object.
    EXPECT_EQ(mgr.GetFontByPSNames(AString("LiberationSans-BoldItalic"), AString()), bold);
    AFont* byNames = mgr.GetFontByPSNames(AString("LiberationSans"), AString("Bold Italic"));
    ASSERT_NE(byNames, nullptr);
    EXPECT_EQ(byNames, bold) << byNames->GetFamily().c_str() << "/" << byNames->GetStyle().c_str();
    EXPECT_EQ(bold->GetLanguage(), 0);
    EXPECT_EQ(bold->CoversSystemCodePage(), 1);
    AString family, style;
    mgr.GetSysDefaultFont(family, style, 0, 0);
    EXPECT_EQ(family, "Liberation Sans"); // the match for Arial
    EXPECT_EQ(style, "Regular");
}

// The script prints tagged lines, and the loop below picks its check by the first word of each.
// All values are fractions of the em, as the script divides font units by unitsPerEm.
TEST_F(FontPlugIn, MetricsAdvancesKernPairsAndContoursMatchFontTools)
{
    AFont* font = mgr.GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    ASSERT_NE(font, nullptr);
    const std::string text = "AVTo.xgW";
    // The eight letters give 64 ordered pairs, and a kern line is printed only for those with an
    // amount other than zero.
    std::ostringstream script;
    script << "from fontTools.ttLib import TTFont\n"
           << "f=TTFont(\"" << kLiberation << "/LiberationSans-Regular.ttf\")\n"
           << "u=f[\"head\"].unitsPerEm; o=f[\"OS/2\"]; c=f.getBestCmap(); g=f.getGlyphSet()\n"
           << "print(\"metric\", o.usWinAscent/u, o.usWinDescent/u, f[\"hhea\"].lineGap/u)\n"
           << "k=f[\"kern\"].kernTables[0].kernTable\n"
           << "t=\"" << text << "\"\n"
           << "for a in t:\n"
           << "  n=c[ord(a)]; gl=f[\"glyf\"][n]\n"
           << "  print(\"adv\", ord(a), f[\"hmtx\"][n][0]/u, gl.numberOfContours if gl.numberOfContours>0 "
              "else 0)\n"
           << "  for b in t:\n"
           << "    v=k.get((n,c[ord(b)]))\n"
           << "    if v: print(\"kern\", ord(a), ord(b), v/u)\n";
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
    // escaped quote and opens the word again: a'b becomes a'\''b.
    std::string quoted;
    for (char ch : script.str())
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    std::istringstream out(run(quoted));
    std::string word;
    int kerns = 0, advances = 0;
    // The cached outline joins a glyph's contours into shapes, so the number of contours in the
    // font file can be compared only through this separate export.
    auto rawContours =
        reinterpret_cast<int (*)(AFont*, uint16_t, AObList*)>(dlsym(s_module, "VextoFontsRawContours"));
    ASSERT_NE(rawContours, nullptr);
    while (out >> word) {
        if (word == "metric") {
            double a, d, g, ma, md, mg;
            out >> a >> d >> g;
            font->GetAscentDescentRatio(&ma, &md);
            font->GetLeadingRatio(&mg);
            // Python prints a float with enough digits to read back the same double, which allows
            // so small a tolerance.
            EXPECT_NEAR(ma, a, 1e-12);
            EXPECT_NEAR(md, d, 1e-12);
            EXPECT_NEAR(mg, g, 1e-12);
        } else if (word == "adv") {
            int code, contours;
            double width;
            out >> code >> width >> contours;
            EXPECT_NEAR(font->GetCharWidthRatio(uint16_t(code)), width, 1e-12) << char(code);
            AObList raw;
            rawContours(font, uint16_t(code), &raw);
            EXPECT_EQ(raw.GetCount(), contours) << char(code);
            // The list does not free its contours here: RemoveHead hands each one over and the
            // test deletes it. The count above is only expected, so a mismatch still reaches this
            // loop.
            while (!raw.IsEmpty())
                delete raw.RemoveHead();
            ++advances;
        } else if (word == "kern") {
            int a, b;
            double v;
            out >> a >> b >> v;
            EXPECT_NEAR(font->GetKerning(uint16_t(a), uint16_t(b)), v, 1e-12) << char(a) << char(b);
            ++kerns;
        }
    }
    // Guards against a script that printed nothing or stopped early, in which case the loop would
    // have compared too little and still passed.
    EXPECT_EQ(advances, int(text.size()));
    EXPECT_GT(kerns, 3);
    EXPECT_DOUBLE_EQ(font->GetKerning('x', 'x'), 0.0);
    // The outline of "o" (its two contours as one shape) has the box of its contours.
    double x1, y1, x2, y2;
    ASSERT_EQ(font->GetCharExtRatio('o', &x1, &y1, &x2, &y2), 1);
    EXPECT_GT(y2, 0.5);
    EXPECT_LT(x1, 0.1);
    // A tab is three spaces wide, a code without glyph an empty box.
    EXPECT_DOUBLE_EQ(font->GetCharWidthRatio(9), 3 * font->GetCharWidthRatio(' '));
    EXPECT_DOUBLE_EQ(font->GetCharWidthRatio(0x81), 0.5);
    // The empty box is a real shape to draw, so the item holds a primitive although the font has
    // no glyph for the code.
    EXPECT_NE(font->GetFontCacheItem(0x81)->GetPrimitive(), nullptr);
}

TEST_F(FontPlugIn, KerningOfEveryPairIsThatOfTheFontsPairList)
{
    // Every pair of two single-byte codes answers the amount of its first entry in the font's
    // own pair list, and a pair without entry 0, whichever pair is asked first; the same font
    // purged of its glyphs measures the same widths again.
    for (const char* style : {"Regular", "Bold"}) {
        AFont* font = mgr.GetFont(AString("Liberation Sans"), AString(style), 1);
        ASSERT_NE(font, nullptr) << style;
        // 0x100 is the first code past the single-byte range, so this pair must not be looked up
        // as if it lay in a 256 by 256 table.
        EXPECT_DOUBLE_EQ(font->GetKerning('V', 0x100), 0.0) << style;
        KerningPair* pairs = nullptr;
        const uint16_t count = font->GetKerningPairsA(&pairs);
        // The call allocates the array and leaves it to the caller. Taking it over at once frees
        // it even when an assertion below ends the test.
        std::unique_ptr<KerningPair[]> owned(pairs);
        ASSERT_GT(count, 10) << style;
        std::vector<double> expected(256 * 256, 0.0);
        // Kept apart from the amounts because a first entry of 0 also counts: a later entry for
        // the same pair must not replace it.
        std::vector<bool> listed(256 * 256, false);
        for (uint16_t i = 0; i < count; ++i) {
            const KerningPair& pair = pairs[i];
            // Both codes have to be below 256 before they form an index, or the writes below could
            // leave the vectors.
            ASSERT_LT(pair.first, 256);
            ASSERT_LT(pair.second, 256);
            // The first code is the high byte and the second the low byte: 'A', 'V' is 0x41 and
            // 0x56, giving 0x4156 or 16726. The loop over all pairs splits the index the same way.
            const size_t at = size_t(pair.first) << 8 | pair.second;
            if (!listed[at])
                expected[at] = pair.amount;
            listed[at] = true;
        }
        for (size_t at = 0; at < expected.size(); ++at)
            ASSERT_EQ(font->GetKerning(uint16_t(at >> 8), uint16_t(at & 0xFF)), expected[at])
                << style << ": " << (at >> 8) << ", " << (at & 0xFF);
        std::vector<double> widths;
        for (uint16_t code = 0; code < 256; ++code)
            widths.push_back(font->GetCharWidthRatio(code));
        // The widths are collected before the purge, so the second round compares newly built
        // glyphs with the earlier answers, to the last bit.
        font->PurgeFontCache();
        for (uint16_t code = 0; code < 256; ++code)
            ASSERT_EQ(font->GetCharWidthRatio(code), widths[code]) << style << ": " << code;
    }
}

TEST_F(FontPlugIn, TextIsMeasuredWithTheAdvancesOfTheGlyphsAndTheFontsPairs)
{
    // Text measurement reads the font's tables of its single-byte codes: on a font measured before
    // anything else was asked of it, every code's advance is that of its glyph (the tab three
    // spaces, a code without glyph the empty box) and every pair's kerning what GetKerning
    // answers; other codes are asked of the font.
    // The monospaced family has no kern pairs.
    const std::pair<const char*, bool> families[] = {
        {"Liberation Sans", true}, {"Liberation Mono", false}, {"Liberation Serif", true}};
    for (const auto& [family, kerned] : families) {
        for (const char* style : {"Regular", "Bold Italic"}) {
            AFont* font = mgr.GetFont(AString(family), AString(style), 1);
            ASSERT_NE(font, nullptr) << family << " " << style;
            std::vector<double> measured;
            // This loop has to run before the glyphs are requested below. Otherwise the
            // measurement could draw on glyphs already cached, and the case of a font not yet used
            // would go untested.
            for (uint16_t code = 0; code < 256; ++code)
                measured.push_back(font->MeasureCharWidth(code));
            for (uint16_t code = 0; code < 256; ++code) {
                const AFontCacheItem* glyph = font->GetFontCacheItem(code);
                ASSERT_NE(glyph, nullptr);
                ASSERT_EQ(measured[code], glyph->GetWidthRatio()) << family << " " << style << ": " << code;
                ASSERT_EQ(font->GetCharWidthRatio(code), glyph->GetWidthRatio()) << code;
            }
            EXPECT_EQ(measured[9], 3 * measured[' ']);
            EXPECT_EQ(measured[0x81], 0.5);
            EXPECT_EQ(font->MeasureCharWidth(0x4E00), font->GetFontCacheItem(0x4E00)->GetWidthRatio());
            // Counts the pairs that kern, because two functions that both answered 0 everywhere
            // would agree as well.
            int pairs = 0;
            for (uint32_t at = 0; at < 256 * 256; ++at) {
                const uint16_t first = uint16_t(at >> 8), second = uint16_t(at & 0xFF);
                const double amount = font->MeasureKerning(first, second);
                ASSERT_EQ(amount, font->GetKerning(first, second)) << first << ", " << second;
                pairs += amount != 0.0;
            }
            // A kerned family needs more than ten such pairs, and the monospaced one must stay at
            // ten or fewer.
            EXPECT_EQ(pairs > 10, kerned) << family << " " << style << ": " << pairs << " pairs";
            EXPECT_EQ(font->MeasureKerning('V', 0x100), 0.0);
            // A text is measured as its codes are, one after the other, also past a code outside
            // the tables.
            const std::vector<uint16_t> text = {'A', 'V', 'A', 'T', 'o', 9, 0x100, 'W', 'a', 'L', 'T'};
            // The lengths cover no codes, one code without a pair, the text up to "o", then ending
            // in the tab, then ending in 0x100, and finally going on past it.
            for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(7), text.size()}) {
                double expected = 0;
                for (size_t i = 0; i < n; ++i) {
                    expected += font->GetCharWidthRatio(text[i]);
                    // A pair counts only if both codes lie within the first n: five codes give
                    // five advances and four kerning amounts.
                    if (i + 1 < n)
                        expected += font->GetKerning(text[i], text[i + 1]);
                }
                // Compared exactly, so the expected sum adds advance and kerning alternately in
                // text order, as another order could round differently.
                EXPECT_EQ(font->MeasureText(text.data(), n), expected) << family << " " << style << ": " << n;
            }
        }
    }
}
