#include "TestFonts.h"

#include "gdi/ARect.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CRecordingDC.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using vxtest::TestFont;

TEST(FontNames, LooseAndExactMatching)
{
    TestFont regular("Arial", "Regular"), boldItalic("Arial", "Bold Italic");
    // The style words of the profiles match in any case; exact matching is byte for byte.
    EXPECT_TRUE(regular.IsFont(AString("arial"), AString("plain"), 0));
    EXPECT_FALSE(regular.IsFont(AString("arial"), AString("plain"), 1));
    EXPECT_TRUE(TestFont("Arial", "regular").IsFont(AString("Arial"), AString("Plain"), 0));
    EXPECT_TRUE(boldItalic.IsFont(AString("arial"), AString("boldItalic"), 0));
    EXPECT_FALSE(regular.IsFont(AString("arial"), AString("boldItalic"), 0));
    EXPECT_TRUE(regular.IsFont(AString("arial"), AString("PLAIN"), 0));
    EXPECT_TRUE(regular.IsFont(AString("arial"), AString("regular"), 0));
    EXPECT_FALSE(regular.IsFont(AString("arial"), AString("Regular"), 1));
    EXPECT_TRUE(regular.IsFont(AString("Arial"), AString("Regular"), 1));
    EXPECT_TRUE(boldItalic.IsFont(AString("ARIAL"), AString("BOLDITALIC"), 0));
    EXPECT_FALSE(boldItalic.IsFont(AString("Arial"), AString("BOLDITALIC"), 1));
}

TEST(FontCodes, LeadByteAtTheEndStandsAloneAndTheScanStopsAtTheEnd)
{
    TestFont chinese("SimSun", "Regular", 134);
    uint16_t codes[8];
    std::memset(codes, 0xEE, sizeof codes);
    // "A", a full two-byte code, then a lead byte with nothing after it.
    const char text[] = {'A', char(0xB0), char(0xA1), char(0xB0), 0, 'Z', 0};
    EXPECT_EQ(chinese.ParseString(text, codes, 8), 3);
    EXPECT_EQ(codes[0], 'A');
    EXPECT_EQ(codes[1], 0xB0A1);
    EXPECT_EQ(codes[2], 0xB0);
    EXPECT_EQ(codes[3], 0); // terminated where the string ends; 'Z' after the NUL is not read
    EXPECT_EQ(codes[4], 0xEEEE);

    TestFont western("Arial", "Regular");
    EXPECT_EQ(western.ParseString("\xE9t\xE9", codes, 8), 3);
    EXPECT_EQ(codes[0], 0xE9);
    // The capacity holds the terminating 0.
    EXPECT_EQ(western.ParseString("abcdef", codes, 4), 3);
    EXPECT_EQ(codes[3], 0);
}

TEST(FontGlyphs, TabIsThreeSpacesAndAMissingCodeIsAnEmptyBox)
{
    TestFont font("Arial", "Regular");
    EXPECT_DOUBLE_EQ(font.GetCharWidthRatio(9), 0.75);
    EXPECT_EQ(font.GetFontCacheItem(9)->GetPrimitive(), nullptr);
    double x1, y1, x2, y2;
    EXPECT_EQ(font.GetCharExtRatio(9, &x1, &y1, &x2, &y2), 0);
    // No glyph: a box 0.5 em wide below 256, 1 em above.
    EXPECT_DOUBLE_EQ(font.GetCharWidthRatio('1'), 0.5);
    EXPECT_DOUBLE_EQ(font.GetCharWidthRatio(0x4E00), 1.0);
    ASSERT_EQ(font.GetCharExtRatio(0x4E00, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, 0.05, 1e-9);
    EXPECT_NEAR(x2, 0.95, 1e-9);
    EXPECT_NEAR(y1, 0.0, 1e-9);
    EXPECT_NEAR(y2, 0.8, 1e-9);
    AResult* box = font.GetFontCacheItem(0x4E00)->GetPrimitive();
    ASSERT_EQ(box->GetCount(), 1);
}

TEST(FontGlyphs, TextMeasurementOfAFontWithoutTablesAsksItsOwnOperations)
{
    // A font class that keeps no tables of its single-byte codes is measured through its
    // GetCharWidthRatio and GetKerning, its own kerning included, for every kind of code.
    TestFont font("Arial", "Regular");
    font.own[{'A', 'V'}] = -0.08;
    font.own[{0x4E00, 'A'}] = 0.02;
    const struct {
        uint16_t first, second;
        double width, kerning;
    } cases[] = {
        {'A', 'V', 0.5, -0.08},   // a letter, the font's own pair
        {'V', 'A', 0.5, 0.0},     // no pair
        {9, ' ', 0.75, 0.0},      // the tab: three spaces
        {'1', 'A', 0.5, 0.0},     // no glyph: the empty box
        {0x4E00, 'A', 1.0, 0.02}, // a double-byte code
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(font.MeasureCharWidth(c.first), c.width) << c.first;
        EXPECT_DOUBLE_EQ(font.MeasureCharWidth(c.first), font.GetCharWidthRatio(c.first)) << c.first;
        EXPECT_DOUBLE_EQ(font.MeasureKerning(c.first, c.second), c.kerning) << c.first << ", " << c.second;
    }
}

TEST(FontGlyphs, TextIsMeasuredAsItsAdvancesAndPairsAddedInOrder)
{
    // A text's width is each code's advance and each neighbouring pair's kerning, the font's own
    // pairs included, added in text order; codes of every kind, and no codes at all.
    TestFont font("Arial", "Regular");
    font.own[{'A', 'V'}] = -0.08;
    font.own[{'V', 0x4E00}] = 0.03;
    const std::vector<std::vector<uint16_t>> texts = {
        {}, {'A'}, {'A', 'V'}, {'A', 'V', 0x4E00, 'A', ' ', 9, '1'}, {0x4E00, 0x4E00}};
    for (const std::vector<uint16_t>& text : texts) {
        double expected = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            expected += font.GetCharWidthRatio(text[i]);
            if (i + 1 < text.size())
                expected += font.GetKerning(text[i], text[i + 1]);
        }
        EXPECT_EQ(font.MeasureText(text.data(), text.size()), expected) << text.size() << " codes";
    }
    const uint16_t av[] = {'A', 'V'};
    EXPECT_DOUBLE_EQ(font.MeasureText(av, 2), 0.5 + 0.5 - 0.08);
    EXPECT_EQ(font.MeasureText(nullptr, 3), 0.0);
}

namespace
{
// A font that answers its single-byte codes from tables it keeps, as the font plug-in does: the
// advances of the codes given, 0.5 em for the others, and the pairs given; codes from 256 up are
// the test font's (the empty box, its own pairs).
class TabledFont : public TestFont
{
  public:
    struct Pair {
        uint16_t first, second;
        double amount;
    };
    TabledFont(const std::vector<std::pair<uint16_t, double>>& widths, const std::vector<Pair>& pairs)
        : TestFont("Tabled", "Regular")
    {
        m_widths.fill(0.5);
        for (const auto& [code, width] : widths)
            m_widths[code] = width;
        m_rows.fill(kNoPairs.data());
        for (const Pair& p : pairs) {
            if (p.first >= 256 || p.second >= 256) {
                own[{p.first, p.second}] = p.amount;
                continue;
            }
            auto& row = m_store[p.first];
            if (!row) {
                row = std::make_unique<std::array<double, 256>>();
                row->fill(0.0);
                m_rows[p.first] = row->data();
            }
            (*row)[p.second] = p.amount;
        }
        SetByteWidths(m_widths.data());
        SetByteKerning(m_rows.data());
    }
    double GetCharWidthRatio(uint16_t code) override
    {
        return code < 256 ? m_widths[code] : TestFont::GetCharWidthRatio(code);
    }
    double GetKerning(uint16_t first, uint16_t second) override
    {
        return (first | second) < 256 ? m_rows[first][second] : TestFont::GetKerning(first, second);
    }

  private:
    static constexpr std::array<double, 256> kNoPairs{};
    std::array<double, 256> m_widths{};
    std::array<const double*, 256> m_rows{};
    std::array<std::unique_ptr<std::array<double, 256>>, 256> m_store;
};

// The width of a text added up in double, code by code, through the font's own operations.
double addedInOrder(AFont& font, const std::vector<uint16_t>& text)
{
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        width += font.GetCharWidthRatio(text[i]);
        if (i + 1 < text.size())
            width += font.GetKerning(text[i], text[i + 1]);
    }
    return width;
}

std::vector<uint16_t> repeated(const std::vector<uint16_t>& part, size_t times)
{
    std::vector<uint16_t> out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
} // namespace

TEST(FontGlyphs, TextFromTablesMeasuresToTheLastBitOfTheSumInOrder)
{
    // A font with tables has its text measured to exactly the double that adding its advances and
    // kerning in text order gives: with font units over 2048 (negative kerning too), with a finer
    // binary fraction, with values that are no binary fraction at all, with codes outside the
    // tables anywhere, and with a text so long that the sum in order rounds.
    const auto units = [](int n) { return n / 2048.0; };
    const std::vector<std::pair<uint16_t, double>> liberation = {
        {'A', units(1366)}, {'V', units(1366)}, {'T', units(1251)}, {'a', units(1139)},
        {'o', units(1139)}, {' ', units(569)},  {'.', units(569)},  {9, 3 * units(569)}};
    const std::vector<TabledFont::Pair> liberationPairs = {
        {'A', 'V', units(-152)},  {'V', 'A', units(-152)},  {'T', 'a', units(-227)},
        {'T', 'o', units(-227)},  {'V', '.', units(-227)},  {'A', ' ', units(-113)},
        {'V', 0x4E00, units(40)}, {0x4E00, 'A', units(-20)}};
    // 2^-30 em: a width and a pair far finer than font units.
    const double fine = std::ldexp(1.0, -30);
    // Advances of whole thousands of em plus 2^-20: 4.5 million of them pass 2^53 units of 2^-20
    // on the way, so the sum in order rounds where a sum of whole numbers would not.
    const double wide = 2047 + std::ldexp(1.0, -20);
    const std::vector<uint16_t> mixed = {'A', 'V', 'A', ' ', 'T', 'o', 'V', '.', 9, 'T', 'a', 'A', 'V'};
    const struct {
        const char* name;
        std::vector<std::pair<uint16_t, double>> widths;
        std::vector<TabledFont::Pair> pairs;
        std::vector<uint16_t> text;
    } cases[] = {
        {"font units", liberation, liberationPairs, repeated(mixed, 1000)},
        {"font units, one code", liberation, liberationPairs, {'A'}},
        {"font units, two codes", liberation, liberationPairs, {'T', 'o'}},
        {"a double-byte code in the middle",
         liberation,
         liberationPairs,
         {'A', 'V', 'A', 'T', 'o', 'V', 0x4E00, 'A', 'V', 'A', 'T', 'a', 'V', 'A'}},
        {"a double-byte code first",
         liberation,
         liberationPairs,
         {0x4E00, 'A', 'V', 'A', 'T', 'o', 'A', 'V'}},
        {"a double-byte code last", liberation, liberationPairs, {'A', 'V', 'A', 'T', 'o', 'A', 'V', 0x4E00}},
        {"a double-byte code after four",
         liberation,
         liberationPairs,
         {'A', 'V', 'A', 'T', 0x4E00, 'o', 'A', 'V', 'T', 'a', 'A', 'V', 'A'}},
        {"a finer fraction",
         {{'A', units(1366)}, {'i', fine * 3}},
         {{'A', 'i', -fine}},
         repeated({'A', 'i', 'i', 'A', 'A'}, 997)},
        {"an advance of a tenth",
         {{'A', units(1366)}, {'i', 0.1}},
         {{'A', 'V', units(-152)}},
         repeated({'A', 'i', 'i', 'V', 'i'}, 1001)},
        {"a pair of a third",
         {{'A', units(1366)}},
         {{'A', 'V', 1.0 / 3.0}, {'V', 'A', units(-152)}},
         repeated({'A', 'V', 'A', 'A'}, 1003)},
        {"a text that passes 2^53 units",
         {{'W', wide}},
         {{'W', 'W', -3 * std::ldexp(1.0, -20)}},
         repeated({'W'}, 4500000)},
    };
    for (const auto& c : cases) {
        TabledFont font(c.widths, c.pairs);
        EXPECT_EQ(font.MeasureText(c.text.data(), c.text.size()), addedInOrder(font, c.text)) << c.name;
    }
    // The long text is one the sum in order rounds: a sum of whole units would differ.
    TabledFont font({{'W', wide}}, {{'W', 'W', -3 * std::ldexp(1.0, -20)}});
    const std::vector<uint16_t> text = repeated({'W'}, 4500000);
    const auto advance = int64_t(std::ldexp(wide, 20)), n = int64_t(text.size());
    const double whole = std::ldexp(double(advance * n - 3 * (n - 1)), -20);
    EXPECT_NE(addedInOrder(font, text), whole);
}

TEST(FontGlyphs, CapHeightOfTheDefaultCharacter)
{
    TestFont font("Arial", "Regular");
    EXPECT_NEAR(font.GetCapHeightRatio(), 1 / 0.7, 1e-9);
    EXPECT_NEAR(font.GetCapHeightRatio('1'), 1 / 0.8, 1e-9); // the empty box's height
}

TEST(FontCache, ItemsAreOwnedAndReplaced)
{
    AFontCache cache;
    cache.SetAt(65, new AFontCacheItem());
    cache.SetAt(65, new AFontCacheItem()); // the first one is deleted (the sanitizer checks)
    cache.SetAt(0xFFFF, new AFontCacheItem());
    EXPECT_EQ(cache.GetCount(), 2);
    EXPECT_NE(cache.GetFontCacheItem(0xFFFF), nullptr);
    EXPECT_EQ(cache.GetFontCacheItem(66), nullptr);
    cache.RemoveKey(65);
    EXPECT_EQ(cache.GetFontCacheItem(65), nullptr);
    EXPECT_EQ(cache.GetCount(), 1);
}

TEST(FontDrawing, AFontWithoutHeightDrawsWithoutDividingByZero)
{
    TestFont flat("Flat", "Regular");
    flat.setMetrics(0.0, 0.0);
    AScreenInfo info;
    info.setZoomFactor(1.0);
    CRecordingDC dc(200, 40);
    ADevice device(&dc, &info);
    ARect rect(0, 0, 200, 40);
    EXPECT_EQ(flat.DrawString(&device, &rect, AString("Abc"), 30), 1);
    TestFont negative("Negative", "Regular");
    negative.setMetrics(-0.5, 0.1);
    EXPECT_EQ(negative.DrawString(&device, &rect, AString("Abc"), 30), 1);
}

TEST(FontKerningTable, FirstMatchWinsAndLookupsDoNotScan)
{
    TestFont font("Arial", "Regular");
    font.own[{'A', 'V'}] = -0.08;
    AFontKerning table(&font, 1);
    EXPECT_EQ(table.GetCount(), 1);
    table.AddKerning('A', 'V', -0.5); // behind the font's pair: the font's stays first
    EXPECT_DOUBLE_EQ(table.GetKerning('A', 'V'), -0.08);
    table.SetKerning('A', 'V', -0.1);
    EXPECT_DOUBLE_EQ(table.GetKerning('A', 'V'), -0.1);
    table.DeleteKerning('A', 'V');
    EXPECT_DOUBLE_EQ(table.GetKerning('A', 'V'), -0.5); // the second pair answers now
    EXPECT_DOUBLE_EQ(table.GetKerning('T', 'o'), 0.0);
    double amount = 1;
    EXPECT_EQ(table.GetCustomKerning('T', 'o', &amount), 0);

    // 60,000 pairs: a lookup costs what it costs with one.
    AFontKerning big(nullptr, 0);
    for (uint32_t i = 0; i < 60000; ++i)
        big.AddKerning(uint16_t(i), uint16_t(i + 1), i * 1e-6);
    EXPECT_EQ(big.GetCount(), 60000);
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int round = 0; round < 200; ++round)
        sum += big.GetKerning(59999, 60000);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_NEAR(sum, 200 * 59999e-6, 1e-9);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count(), 50);
}

TEST(FontKerningTable, TheFontsOwnPairsAreTakenOnRequestInPlaceOfTheTables)
{
    TestFont font("Arial", "Regular");
    font.own[{'A', 'V'}] = -0.08;
    font.own[{'T', 'o'}] = -0.04;
    AFontKerning table(&font, 0);
    EXPECT_EQ(table.GetCount(), 0);
    table.SetKerning('W', 'a', -0.2);
    EXPECT_EQ(table.GetDefaultKerningPairs(), 2);
    EXPECT_EQ(table.GetCount(), 2);
    double amount = 0;
    EXPECT_EQ(table.GetCustomKerning('T', 'o', &amount), 1);
    EXPECT_DOUBLE_EQ(amount, -0.04);
    EXPECT_EQ(table.GetCustomKerning('W', 'a', &amount), 0); // the table's own pair is gone
    AFontKerning none(nullptr, 1);
    none.AddKerning('A', 'V', 0.1);
    EXPECT_EQ(none.GetDefaultKerningPairs(), 0);
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(FontManager, FontsAreSortedAsTheTableSays)
{
    AFontMgr mgr;
    auto append = [&](const char* family, const char* style, uint16_t charset = 0, uint16_t number = 0) {
        auto* font = new TestFont(family, style, charset, number);
        const int added = mgr.AppendFont(font);
        if (!added)
            delete font;
        return added;
    };
    EXPECT_EQ(append("Arial", "Regular", 0, 1), 1);
    EXPECT_EQ(append("Arial", "Italic", 0, 2), 1);
    EXPECT_EQ(append("Arial", "Bold", 0, 3), 1);
    EXPECT_EQ(append("Arial", "Bold", 0, 4), 0); // a duplicate is refused
    EXPECT_EQ(append("Arial", "Narrow", 0, 5), 1);
    EXPECT_EQ(append("Arial", "Black", 0, 6), 1);
    EXPECT_EQ(append("Arial", "Bold Italic", 0, 7), 1);
    EXPECT_EQ(append("arial", "Regular", 0, 8), 1);       // another family, after "Arial" by byte value
    EXPECT_EQ(append("MS Gothic", "Regular", 128, 9), 1); // double-byte sets sort first
    EXPECT_EQ(append("Batang", "Regular", 129, 10), 1);
    EXPECT_EQ(append("@Batang", "Regular", 129, 11), 1);
    EXPECT_EQ(append("Zapf", "Regular", 0, 12), 1);

    const char* families[] = {"@Batang", "Batang", "MS Gothic", "Arial", "Zapf", "arial"};
    ASSERT_EQ(mgr.NumberOfFontFamilies(), 6);
    for (uint16_t i = 0; i < 6; ++i)
        EXPECT_EQ(mgr.GetFont(i, 0)->GetFamily(), families[i]) << i;
    const char* styles[] = {"Regular", "Bold", "Bold Italic", "Italic", "Black", "Narrow"};
    ASSERT_EQ(mgr.NumberOfFontStyles(3), 6);
    for (uint16_t i = 0; i < 6; ++i)
        EXPECT_EQ(mgr.GetFont(3, i)->GetStyle(), styles[i]) << i;

    EXPECT_EQ(mgr.GetFont(AString("ARIAL"), AString("BOLDITALIC"), 0)->GetFontNumber(), 7);
    EXPECT_EQ(mgr.GetFont(AString("arial"), AString("PLAIN"), 0)->GetFontNumber(), 1); // list order
    EXPECT_EQ(mgr.GetFont(AString("arial"), AString("Regular"), 1)->GetFontNumber(), 8);
    EXPECT_EQ(mgr.GetFont(uint16_t(9))->GetFamily(), "MS Gothic");
    uint16_t family = 0, style = 0;
    EXPECT_EQ(mgr.GetIDFromName(AString("Arial"), AString("Narrow"), &family, &style), 1);
    EXPECT_EQ(family, 3);
    EXPECT_EQ(style, 5);
    std::vector<std::string> seen;
    EXPECT_EQ(mgr.EnumVXFontFamilies(
                  [](AString name, void* user) {
                      static_cast<std::vector<std::string>*>(user)->push_back(name.c_str());
                  },
                  &seen, 1),
              5);
    EXPECT_EQ(seen.front(), "Batang");
    EXPECT_EQ(mgr.EnumVXFontStyles(AString("Arial"), nullptr, nullptr), 6);
}

TEST(FontManager, CustomKerningPerFont)
{
    AFontMgr mgr;
    auto* font = new TestFont("Arial", "Regular");
    font->own[{'A', 'V'}] = -0.08;
    ASSERT_EQ(mgr.AppendFont(font), 1);
    double amount = 0;
    EXPECT_EQ(mgr.GetCustomKerning(font, 'A', 'V', &amount), 0);
    mgr.SetCustomKerning(font, 'A', 'V', -0.2);
    EXPECT_EQ(mgr.GetCustomKerning(font, 'A', 'V', &amount), 1);
    EXPECT_DOUBLE_EQ(amount, -0.2);
    EXPECT_EQ(mgr.customKerning().size(), 1u);
    mgr.DeleteCustomKerning(font, 'A', 'V');
    EXPECT_EQ(mgr.GetCustomKerning(font, 'A', 'V', &amount), 0);
}

namespace
{
// The box of the dark pixels of a bitmap (right < left when none).
ARect inkBox(const CBitmap& bitmap)
{
    ARect box(bitmap.GetWidth(), bitmap.GetHeight(), -1, -1);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
        for (int x = 0; x < bitmap.GetWidth(); ++x)
            if ((bitmap.GetPixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}
} // namespace

TEST(FontDrawing, TheStringIsCentredInItsRectangleAndShrunkToFit)
{
    TestFont font("Arial", "Regular");
    CDC dc;
    CBitmap bitmap;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateBitmap(300, 60, 1, 24));
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(ARect(0, 0, 300, 60), 0xFFFFFF);
    AScreenInfo info;
    info.setZoomFactor(1.0);
    ADevice device(&dc, &info);
    ARect rect(20, 10, 280, 50);
    // Three letters of 0.5 em at 40 pixels: 60 pixels wide, centred.
    ASSERT_EQ(font.DrawString(&device, &rect, AString("ABC"), 40), 1);
    dc.SelectObject(old);
    const ARect ink = inkBox(bitmap);
    ASSERT_LE(ink.left, ink.right) << "something is drawn";
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 150.0, 2.0);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 50);
}
