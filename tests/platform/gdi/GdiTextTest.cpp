// Text on the drawing contexts: font resolution, metrics, extents, alignment, DrawText layout,
// background modes, clipping, printer and recording contexts, and a PNG of sample text.
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "gdi/CPrinterDC.h"
#include "gdi/CRecordingDC.h"
#include "gdi/internal/FontEngine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A white bitmap with a context drawing on it. The background mode is set to TRANSPARENT so that
// ink() measures only the glyphs; a test that wants the background box sets OPAQUE itself. The
// bitmap is declared before the context, so the context is destroyed first and never outlives the
// bitmap selected into it.
struct Canvas {
    CBitmap bitmap;
    CDC dc;
    Canvas(int w, int h, int bpp = 24)
    {
        EXPECT_TRUE(bitmap.CreateBitmap(w, h, 1, bpp));
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(ARect(0, 0, w, h), kWhite);
        dc.SetBkMode(TRANSPARENT);
    }
    // The box of the pixels that are not white (empty when there are none), from row fromY down.
    ARect ink(int fromY = 0) const
    {
        // The box starts inside out, so the first non-white pixel replaces all four sides. Right
        // and bottom are exclusive: a single pixel at (3, 4) gives (3, 4, 4, 5). With no such
        // pixel the box stays inverted, and the return turns that into a plain empty rectangle.
        ARect box(1 << 20, 1 << 20, -1, -1);
        for (int y = fromY; y < bitmap.GetHeight(); ++y)
            for (int x = 0; x < bitmap.GetWidth(); ++x)
                if (bitmap.GetPixel(x, y) != kWhite) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box.IsRectEmpty() ? ARect() : box;
    }
    // Lists the pixels row by row from the top, so two canvases of the same size compare equal
    // only when each pixel matches.
    std::vector<COLORREF> pixels() const
    {
        std::vector<COLORREF> out;
        for (int y = 0; y < bitmap.GetHeight(); ++y)
            for (int x = 0; x < bitmap.GetWidth(); ++x)
                out.push_back(bitmap.GetPixel(x, y));
        return out;
    }
};

TEST(GdiText, PlatformFaceNamesBecomeLiberationSans)
{
    for (const char* face : {"Arial", "MS Sans Serif", "MS Shell Dlg", "arial", ""}) {
        CFont font;
        ASSERT_TRUE(font.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face))
            << face;
        EXPECT_EQ(font.resolvedFamily(), "Liberation Sans") << face;
    }
    for (int stock : {DEFAULT_GUI_FONT, ANSI_VAR_FONT}) {
        // The cast gives null if the stock object is missing or is not a font, and the assertion
        // then stops the test before the pointer is used.
        auto* font = dynamic_cast<CFont*>(CGdiObject::stockObject(stock));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->resolvedFamily(), "Liberation Sans");
    }
}

TEST(GdiText, MetricsFollowTheRequestedHeight)
{
    // The sign of the height chooses what it measures. A negative height is the character height
    // without internal leading, so -11 must give tmHeight - tmInternalLeading = 11 exactly. A
    // positive height is the whole cell, where rounding may leave the result one pixel off.
    struct Case {
        int height;
        int weight;
        uint8_t italic;
    };
    const Case cases[] = {{-11, FW_NORMAL, 0}, {-13, FW_BOLD, 0}, {-20, FW_NORMAL, 1},
                          {15, FW_NORMAL, 0},  {24, FW_BOLD, 1},  {-64, FW_NORMAL, 0}};
    for (const Case& c : cases) {
        CFont font;
        ASSERT_TRUE(font.CreateFont(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, 0, 0, 0, 0, 0, "Arial"));
        Canvas canvas(8, 8);
        canvas.dc.SelectObject(&font);
        TEXTMETRIC tm;
        ASSERT_TRUE(canvas.dc.GetTextMetrics(&tm));
        SCOPED_TRACE(c.height);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        if (c.height < 0)
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);
        else
            EXPECT_NEAR(tm.tmHeight, c.height, 1);
        EXPECT_GT(tm.tmAscent, tm.tmDescent);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        EXPECT_GE(tm.tmExternalLeading, 0);
        EXPECT_EQ(tm.tmWeight, c.weight);
        EXPECT_EQ(tm.tmItalic, c.italic);

        // The same description gives the same numbers again.
        CFont again;
        ASSERT_TRUE(again.CreateFont(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, 0, 0, 0, 0, 0, "Arial"));
        canvas.dc.SelectObject(&again);
        TEXTMETRIC tm2;
        ASSERT_TRUE(canvas.dc.GetTextMetrics(&tm2));
        EXPECT_EQ(tm2.tmHeight, tm.tmHeight);
        EXPECT_EQ(tm2.tmAveCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(canvas.dc.GetTextExtent("Stable text").cx, [&] {
            canvas.dc.SelectObject(&font);
            return canvas.dc.GetTextExtent("Stable text").cx;
        }());
    }
}

// Pins exact numbers for the font a context has before any is selected. They hang together: ascent
// 10 plus descent 2 is the height 12, and 12 less the internal leading 1 is a character height of
// 11. Other tests here rely on the same default font but read its metrics at run time.
TEST(GdiText, DefaultGuiFontKnownNumbers)
{
    Canvas canvas(8, 8);
    TEXTMETRIC tm;
    ASSERT_TRUE(canvas.dc.GetTextMetrics(&tm)); // the default font of a context
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent, 10);
    EXPECT_EQ(tm.tmDescent, 2);
    EXPECT_EQ(tm.tmInternalLeading, 1);
    EXPECT_EQ(canvas.dc.GetTextExtent("Hello, world").cx, 56);
}

TEST(GdiText, ExtentsAddUp)
{
    Canvas canvas(8, 8);
    CFont font;
    ASSERT_TRUE(font.CreateFont(-17, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
    canvas.dc.SelectObject(&font);
    TEXTMETRIC tm;
    canvas.dc.GetTextMetrics(&tm);
    // Each piece after the first starts with its space, so the joined string is the whole
    // sentence. The sum can equal the whole only while the pair across each join adds no kerning.
    // The last piece holds single bytes above 0x7F; the letter or space after an escape is no hex
    // digit, so each escape ends where intended.
    const char* words[] = {"The", " quick", " brown", " fox", " jumps", " \xE9t\xE9 \x80"};
    std::string all;
    int sum = 0;
    for (const char* w : words) {
        all += w;
        sum += canvas.dc.GetTextExtent(w).cx;
        EXPECT_EQ(canvas.dc.GetTextExtent(w).cy, tm.tmHeight);
    }
    EXPECT_EQ(canvas.dc.GetTextExtent(all.c_str()).cx, sum);
    // The count limits the measurement to the first three characters, although the string goes on.
    EXPECT_EQ(canvas.dc.GetTextExtent("abcdef", 3).cx, canvas.dc.GetTextExtent("abc").cx);
    EXPECT_EQ(canvas.dc.GetTextExtent("").cx, 0);
    EXPECT_EQ(canvas.dc.GetTextExtent(nullptr).cx, 0);
    ASize size;
    ASSERT_TRUE(canvas.dc.GetTextExtentPoint32("iiii", 4, &size));
    EXPECT_LT(size.cx, canvas.dc.GetTextExtent("WWWW").cx);
}

TEST(GdiText, HugeOrBadFontsAreRefused)
{
    CFont font;
    EXPECT_FALSE(font.CreateFont(-100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
    // A refused height must leave the object without a font, not with a half-made one.
    EXPECT_FALSE(font.isCreated());
    EXPECT_FALSE(font.CreateFontIndirect(nullptr));
    LOGFONT lf;
    // With the whole array filled, the name can only end at the array's size. The font must still
    // be created from it.
    std::memset(lf.lfFaceName, 'x', sizeof lf.lfFaceName); // no terminating NUL
    lf.lfHeight = -12;
    EXPECT_TRUE(font.CreateFontIndirect(&lf));
    Canvas canvas(8, 8);
    // This font is selected without ever having been created. Metrics and output must then report
    // failure and not quietly use the default font.
    CFont empty;
    canvas.dc.SelectObject(&empty);
    TEXTMETRIC tm;
    EXPECT_FALSE(canvas.dc.GetTextMetrics(&tm));
    EXPECT_FALSE(canvas.dc.TextOut(0, 0, "x"));
}

TEST(GdiText, TextOutAlignment)
{
    // The expected positions come from a separate canvas, which works because both contexts use
    // the same default font.
    Canvas probe(8, 8);
    const int width = probe.dc.GetTextExtent("Mm").cx;
    TEXTMETRIC tm;
    probe.dc.GetTextMetrics(&tm);
    for (unsigned align :
         {TA_LEFT | TA_TOP, TA_RIGHT | TA_TOP, TA_CENTER | TA_BASELINE, TA_LEFT | TA_BOTTOM}) {
        Canvas canvas(100, 60);
        canvas.dc.SetTextAlign(align);
        canvas.dc.TextOut(50, 30, "Mm");
        const ARect ink = canvas.ink();
        ASSERT_FALSE(ink.IsRectEmpty()) << align;
        // TA_CENTER includes the bit of TA_RIGHT, so the value is masked with TA_CENTER and
        // compared as a whole. Testing the TA_RIGHT bit alone would also match centred text.
        const int boxLeft = (align & TA_CENTER) == TA_RIGHT    ? 50 - width
                            : (align & TA_CENTER) == TA_CENTER ? 50 - width / 2
                                                               : 50;
        // TA_BASELINE likewise contains the TA_BOTTOM bit. With an ascent of 10 and a height of
        // 12, baseline alignment at y = 30 puts the box top at 20, and bottom alignment puts it at
        // 18; the letters then end at rows 30 and 28.
        const int boxTop = (align & TA_BASELINE) == TA_BASELINE ? 30 - tm.tmAscent
                           : (align & TA_BASELINE) == TA_BOTTOM ? 30 - tm.tmHeight
                                                                : 30;
        SCOPED_TRACE(align);
        // The extent includes the blank space beside the letters, so the ink may start up to 2
        // pixels inside the box and end up to 3 pixels before its right side, but may not leave
        // it.
        EXPECT_GE(ink.left, boxLeft);
        EXPECT_LE(ink.left, boxLeft + 2);
        EXPECT_LE(ink.right, boxLeft + width);
        EXPECT_GE(ink.right, boxLeft + width - 3);
        EXPECT_GE(ink.top, boxTop);
        EXPECT_EQ(ink.bottom, boxTop + tm.tmAscent); // "Mm" sits on the baseline
    }
    // The viewport origin moves text as it moves every other output.
    Canvas a(100, 60), b(100, 60);
    a.dc.TextOut(20, 10, "Mm");
    // The origin (15, 5) plus the text position (5, 5) is the (20, 10) used on the other canvas.
    b.dc.SetViewportOrg(15, 5);
    b.dc.TextOut(5, 5, "Mm");
    EXPECT_EQ(a.pixels(), b.pixels());
}

TEST(GdiText, BackgroundModesColoursAndDeterminism)
{
    Canvas opaque(60, 20), transparent(60, 20);
    for (Canvas* c : {&opaque, &transparent}) {
        c->dc.SetTextColor(RGB(200, 0, 0));
        c->dc.SetBkColor(RGB(0, 0, 200));
    }
    // Both canvases have the same colours, so the background mode is the only difference between
    // the two drawings.
    opaque.dc.SetBkMode(OPAQUE);
    opaque.dc.TextOut(2, 2, "Ab");
    transparent.dc.TextOut(2, 2, "Ab");
    const ASize ext = opaque.dc.GetTextExtent("Ab");
    EXPECT_EQ(opaque.bitmap.GetPixel(2, 2), RGB(0, 0, 200)); // the box is filled
    EXPECT_EQ(transparent.bitmap.GetPixel(2, 2), kWhite);
    // In opaque mode the ink is exactly the text extent placed at (2, 2), since the filled box
    // covers the blank edges around the letters as well.
    EXPECT_EQ(opaque.ink(), ARect(2, 2, 2 + ext.cx, 2 + ext.cy));
    int textPixels = 0, edgePixels = 0;
    // Mixing white with RGB(200, 0, 0) keeps red between 200 and 255 while green and blue fall
    // together from 255 to 0. A half-covered pixel is therefore near (228, 128, 128). Anything
    // outside that line would mean that the background colour or another colour got in.
    for (COLORREF c : transparent.pixels()) {
        // Grey anti-aliasing: edge pixels lie between the background and the text colour.
        const bool between = GetRValue(c) >= 200 && GetGValue(c) == GetBValue(c) && GetGValue(c) < 255;
        EXPECT_TRUE(c == kWhite || between) << std::hex << c;
        textPixels += c == RGB(200, 0, 0);
        edgePixels += between && c != RGB(200, 0, 0);
    }
    EXPECT_GT(textPixels, 0);
    EXPECT_GT(edgePixels, 20);
    // The same text gives the same pixels, also with a mix mode (text ignores it).
    Canvas again(60, 20);
    again.dc.SetTextColor(RGB(200, 0, 0));
    again.dc.SetROP2(R2_XORPEN);
    again.dc.TextOut(2, 2, "Ab");
    EXPECT_EQ(again.pixels(), transparent.pixels());
    // A mask takes the text too.
    Canvas mask(60, 20, 1);
    mask.dc.TextOut(2, 2, "Ab");
    EXPECT_FALSE(mask.ink().IsRectEmpty());
}

TEST(GdiText, ExtTextOutOptionsAndUnderline)
{
    Canvas canvas(80, 30);
    canvas.dc.SetBkColor(RGB(0, 200, 0));
    const ARect box(10, 5, 30, 25);
    // The text starts at x = 12 and is wider than the 18 pixels left in the box, so only the
    // clipping keeps it inside. The fill makes the ink reach all four sides, which is why the ink
    // can be compared with the box exactly. A count of -1 means the text runs to its terminating
    // NUL.
    canvas.dc.ExtTextOut(12, 8, ETO_OPAQUE | ETO_CLIPPED, &box, "WWWWWW", -1, nullptr);
    EXPECT_EQ(canvas.bitmap.GetPixel(10, 5), RGB(0, 200, 0));
    EXPECT_EQ(canvas.ink(), box); // nothing outside the rectangle

    // Advances given by the caller place the characters.
    Canvas spaced(120, 30);
    // The characters start at 0, 30 and 60. From the left edge of the first stroke to the right
    // edge of the last is 60 plus the width of the stroke, so at least 61. The last advance moves
    // nothing, as no character follows it.
    const int dx[] = {30, 30, 30};
    spaced.dc.ExtTextOut(0, 0, 0, nullptr, "lll", 3, dx);
    const ARect ink = spaced.ink();
    EXPECT_GE(ink.Width(), 61);

    CFont underlined;
    ASSERT_TRUE(underlined.CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 1, 0, 0, 0, 0, 0, 0, "Arial"));
    Canvas u(80, 30);
    u.dc.SelectObject(&underlined);
    TEXTMETRIC tm;
    u.dc.GetTextMetrics(&tm);
    // The letter o has no descender, and it leaves a little space at each side. Ink well below the
    // baseline that also spans the full extent, from 0 on, can therefore only be the underline.
    u.dc.TextOut(0, 0, "ooo");
    const ARect uink = u.ink();
    EXPECT_GT(uink.bottom, tm.tmAscent); // the line lies below the baseline
    EXPECT_EQ(uink.left, 0);
    EXPECT_EQ(uink.right, u.dc.GetTextExtent("ooo").cx);
}

TEST(GdiText, DrawTextPlacesLinesInTheRectangle)
{
    Canvas probe(8, 8);
    TEXTMETRIC tm;
    probe.dc.GetTextMetrics(&tm);
    const int w = probe.dc.GetTextExtent("Mm").cx;
    const ARect r(10, 10, 110, 60);
    struct Case {
        unsigned format;
        int boxLeft, boxTop;
    };
    // The rectangle is 100 wide and 50 high, which is where those numbers come from. With a line
    // height of 12, centring puts the top at 10 + 38 / 2 = 29, and DT_BOTTOM puts it at 60 - 12 =
    // 48.
    const Case cases[] = {
        {DT_LEFT | DT_SINGLELINE, 10, 10},
        {DT_CENTER | DT_SINGLELINE, 10 + (100 - w) / 2, 10},
        {DT_RIGHT | DT_SINGLELINE, 110 - w, 10},
        {DT_LEFT | DT_VCENTER | DT_SINGLELINE, 10, 10 + (50 - tm.tmHeight) / 2},
        {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 110 - w, 60 - tm.tmHeight},
        {DT_CENTER | DT_VCENTER, 10 + (100 - w) / 2, 10}, // VCENTER needs SINGLELINE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Canvas canvas(120, 70);
        ARect rect = r;
        // The result must be the height of the one line in every case, including those with
        // DT_VCENTER and DT_BOTTOM.
        EXPECT_EQ(canvas.dc.DrawText("Mm", -1, &rect, c.format), tm.tmHeight);
        const ARect ink = canvas.ink();
        EXPECT_GE(ink.left, c.boxLeft);
        EXPECT_LE(ink.left, c.boxLeft + 2);
        EXPECT_EQ(ink.bottom, c.boxTop + tm.tmAscent);
        EXPECT_EQ(rect, r); // drawing leaves the rectangle alone
    }
}

TEST(GdiText, DrawTextCalcRectAndWrapping)
{
    Canvas canvas(8, 8);
    TEXTMETRIC tm;
    canvas.dc.GetTextMetrics(&tm);
    const int h = tm.tmHeight;
    auto ext = [&](const char* s) { return canvas.dc.GetTextExtent(s).cx; };
    struct Case {
        const char* text;
        unsigned format;
        int width;
        int lines;
        int widest;
    };
    // A CR LF pair is one break, and a final newline opens an empty third line. DT_SINGLELINE
    // drops the newline without giving it any width. When a line wraps, the space at the break is
    // not counted, so "alpha beta" fits exactly in its own extent. A single & is removed, &&
    // becomes one &, and DT_NOPREFIX keeps both. Empty text still takes the height of one line.
    const Case cases[] = {
        {"one line", DT_SINGLELINE, 1000, 1, ext("one line")},
        {"first\nsecond", 0, 1000, 2, ext("second")},
        {"first\r\nsecond\n", 0, 1000, 3, ext("second")},
        {"first\nsecond", DT_SINGLELINE, 1000, 1, ext("firstsecond")},
        {"alpha beta gamma", DT_WORDBREAK, ext("alpha beta"), 2, ext("alpha beta")},
        {"alpha beta gamma", DT_WORDBREAK, ext("alpha"), 3, ext("gamma")},
        {"alpha beta gamma", DT_WORDBREAK, 1, 3, ext("gamma")}, // words never split
        {"alpha beta gamma", 0, 1, 1, ext("alpha beta gamma")},
        {"&File", 0, 1000, 1, ext("File")},
        {"A&&B", 0, 1000, 1, ext("A&B")},
        {"A&&B", DT_NOPREFIX, 1000, 1, ext("A&&B")},
        {"", 0, 1000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ARect rect(5, 7, 5 + c.width, 100);
        EXPECT_EQ(canvas.dc.DrawText(c.text, -1, &rect, c.format | DT_CALCRECT), c.lines * h);
        // DT_CALCRECT keeps the left and top and replaces the right and bottom, whether the text
        // is narrower or wider than the rectangle given. With a line height of 12, two lines
        // return 24 and set the bottom to 7 + 24 = 31, not the 100 passed in.
        EXPECT_EQ(rect, ARect(5, 7, 5 + c.widest, 7 + c.lines * h));
    }
}

TEST(GdiText, DrawTextPrefixClipAndNoClip)
{
    Canvas plain(80, 30), prefixed(80, 30);
    ARect r(0, 0, 80, 30);
    plain.dc.DrawText("File", -1, &r, DT_SINGLELINE);
    prefixed.dc.DrawText("&File", -1, &r, DT_SINGLELINE);
    TEXTMETRIC tm;
    plain.dc.GetTextMetrics(&tm);
    // "File" has no descenders, so rows from the ascent down stay white in the plain drawing.
    // Whatever appears there in the prefixed one is the underline.
    EXPECT_EQ(plain.ink().bottom, tm.tmAscent);
    EXPECT_TRUE(plain.ink(tm.tmAscent).IsRectEmpty());
    const ARect underline = prefixed.ink(tm.tmAscent); // under the F only
    EXPECT_FALSE(underline.IsRectEmpty());
    EXPECT_EQ(underline.left, 0);
    EXPECT_EQ(underline.right, plain.dc.GetTextExtent("F").cx);
    // Hidden prefix text draws as the plain text when nothing is marked.
    Canvas none(80, 30);
    // With DT_NOPREFIX the ampersand is drawn as a character of its own, so the text reaches
    // further right than "File".
    none.dc.DrawText("&File", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_GT(none.ink().right, plain.ink().right);

    Canvas clipped(80, 30), unclipped(80, 30);
    ARect small(0, 0, 12, 30);
    clipped.dc.DrawText("Wide text", -1, &small, DT_SINGLELINE);
    unclipped.dc.DrawText("Wide text", -1, &small, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_LE(clipped.ink().right, 12);
    EXPECT_GT(unclipped.ink().right, 12);
}

TEST(GdiText, PrinterAndRecordingContexts)
{
    const vxtest::TempFolder folder("gdi_text");
    const std::string pdf = (folder.path() / "text.pdf").string();
    {
        // The printer lives in its own block, so it is destroyed before the size of the file is
        // read below.
        CPrinterDC printer;
        ASSERT_TRUE(printer.CreatePrinterDC(pdf, CPrinterDC::kPDF, 8.5, 11, 300));
        printer.StartDoc();
        printer.StartPage();
        CFont font;
        ASSERT_TRUE(font.CreateFont(-60, 0, 0, 0, FW_BOLD, 0, 1, 0, 0, 0, 0, 0, 0, "Arial"));
        printer.SelectObject(&font);
        EXPECT_TRUE(printer.TextOut(300, 300, "Printed text"));
        ARect r(300, 500, 2000, 800);
        EXPECT_GT(printer.DrawText("Wrapped &printed text on a page", -1, &r, DT_WORDBREAK), 0);
        printer.EndPage();
        printer.EndDoc();
    }
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);

    CRecordingDC rec(100, 100);
    rec.SetTextColor(RGB(1, 2, 3));
    rec.TextOut(4, 5, "Hi");
    // This context keeps its default background mode, unlike Canvas, so the text produces a second
    // call for its box. A change to that default would change the count.
    ASSERT_EQ(rec.calls().size(), 2u); // the text, then its opaque background
    // A COLORREF keeps red in its lowest byte, so RGB(1, 2, 3) prints as 030201.
    EXPECT_EQ(rec.calls()[0], "ExtTextOut 4 5 0 \"Hi\" font=MS Shell Dlg/-11 color=030201");
    // Searching backwards from position 0 can only match at the start, so this checks the name of
    // the call and leaves its arguments open.
    EXPECT_EQ(rec.calls()[1].rfind("FillRect", 0), 0u);
}

// Writes a sample of the fonts and layouts for a person to look at.
// The face's kerning pairs move the pen: "AV" and "To" are narrower than their letters apart, and
// the drawing follows the extents.
TEST(GdiText, KerningPairsNarrowTheText)
{
    Canvas canvas(200, 60);
    CFont font;
    ASSERT_TRUE(font.CreateFont(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
    canvas.dc.SelectObject(&font);
    for (const char* pair : {"AV", "To", "LT"}) {
        SCOPED_TRACE(pair);
        // Each letter is measured by itself with a count of 1, so no pair exists and no kerning
        // applies. The sum is what the pair would take without it.
        const int apart = canvas.dc.GetTextExtent(pair, 1).cx + canvas.dc.GetTextExtent(pair + 1, 1).cx;
        EXPECT_LT(canvas.dc.GetTextExtent(pair).cx, apart);
    }
    // A pair without kerning must be exactly twice the single letter, which shows that the
    // narrowing above is not applied to all text.
    EXPECT_EQ(canvas.dc.GetTextExtent("HH").cx, 2 * canvas.dc.GetTextExtent("H").cx);
    // The second glyph is drawn where the kerned extent says: "AV" drawn at once equals "A" and "V"
    // drawn at the kerned pen position.
    Canvas whole(200, 60), parts(200, 60);
    whole.dc.SelectObject(&font);
    parts.dc.SelectObject(&font);
    whole.dc.TextOut(10, 5, "AV");
    // The extent of the pair less that of "V" is the advance of "A" with the kerning included. If
    // the letters took 27 pixels each and the pair 51, it would be 24. The second advance can be 0
    // because nothing is drawn after "V".
    const int dx[] = {canvas.dc.GetTextExtent("AV").cx - canvas.dc.GetTextExtent("V").cx, 0};
    parts.dc.ExtTextOut(10, 5, 0, nullptr, "AV", 2, dx);
    EXPECT_EQ(whole.pixels(), parts.pixels());
}

// A character the face lacks comes from the face fontconfig picks for it, at the same size.
TEST(GdiText, MissingCharactersComeFromTheFallbackFace)
{
    LOGFONT sans;
    sans.lfHeight = -24;
    std::strcpy(sans.lfFaceName, "Arial");
    // Copied after the height is set, so the two descriptions differ only in the face name.
    LOGFONT dejavu = sans;
    std::strcpy(dejavu.lfFaceName, "DejaVu Sans");
    std::string error;
    const auto liberation = gdi::FontInstance::resolve(sans, &error);
    const auto other = gdi::FontInstance::resolve(dejavu, &error);
    ASSERT_TRUE(liberation && other) << error;
    // Resolving may succeed with another family when this one is not installed, and the
    // comparisons below would then prove nothing. The test stops here in that case.
    ASSERT_EQ(other->family(), "DejaVu Sans") << "the test's fonts must include DejaVu Sans";
    const char32_t check = U'\u2713'; // not in Liberation Sans, in DejaVu Sans
    EXPECT_EQ(liberation->familyFor(U'a'), "Liberation Sans");
    EXPECT_EQ(liberation->familyFor(check), "DejaVu Sans");
    // Keeps its own copy of each glyph's coverage bytes, pitch times rows of them, so the images
    // can be compared after render has returned. The top is kept too, because equal shapes could
    // still be placed at different heights.
    struct Collect final : gdi::GlyphSink {
        std::vector<std::vector<uint8_t>> images;
        std::vector<int> tops;
        void glyph(const gdi::GlyphImage& g) override
        {
            images.emplace_back(g.coverage, g.coverage + std::ptrdiff_t(g.pitch) * g.rows);
            tops.push_back(g.top);
        }
    } fallback, direct;
    // Both calls get the same character and the same position, so any difference must come from
    // the choice of face or its size.
    liberation->render(std::u32string(1, check), 0, 30, nullptr, fallback);
    other->render(std::u32string(1, check), 0, 30, nullptr, direct);
    ASSERT_EQ(fallback.images.size(), 1u);
    EXPECT_EQ(fallback.images, direct.images);
    EXPECT_EQ(fallback.tops, direct.tops);
    std::vector<int> a, b;
    // The advance has to match as well as the image, or the text after a substituted character
    // would be measured and placed differently.
    liberation->advances(std::u32string(1, check), &a);
    other->advances(std::u32string(1, check), &b);
    EXPECT_EQ(a, b);
}

// Checks only that the fonts are created and the PNG is written; how the text looks is left to the
// person who opens it.
TEST(GdiText, SamplePng)
{
    Canvas canvas(360, 200);
    canvas.dc.TextOut(4, 4, "Default GUI font: The quick brown fox jumps over the lazy dog.");
    const struct {
        int height, weight;
        uint8_t italic, underline;
        const char* face;
    } fonts[] = {{-13, FW_NORMAL, 0, 0, "Arial"},
                 {-16, FW_BOLD, 0, 0, "MS Sans Serif"},
                 {20, FW_NORMAL, 1, 0, "Arial"},
                 {-24, FW_BOLD, 1, 1, "Arial"}};
    int y = 22;
    for (const auto& f : fonts) {
        CFont font;
        ASSERT_TRUE(
            font.CreateFont(f.height, 0, 0, 0, f.weight, f.italic, f.underline, 0, 0, 0, 0, 0, 0, f.face));
        // The earlier font is kept and selected again at the end of each pass, because this one is
        // destroyed there and must not still be selected in the context.
        CFont* old = canvas.dc.SelectObject(&font);
        canvas.dc.SetTextColor(RGB(0, 0, 160));
        // The space after \x80 is needed: the digits that follow are hex digits and would
        // otherwise become part of the escape.
        canvas.dc.TextOut(4, y, "Liberation Sans \xC4\xD6\xDC \x80 0123456789");
        TEXTMETRIC tm;
        canvas.dc.GetTextMetrics(&tm);
        // Moves down by the height of the font just used, so lines of different sizes do not
        // overlap.
        y += tm.tmHeight + tm.tmExternalLeading;
        canvas.dc.SelectObject(old);
    }
    // Selecting the old font back does not restore the text colour, so it is set to black here for
    // the paragraphs.
    canvas.dc.SetTextColor(kBlack);
    CBrush frame(RGB(220, 220, 220));
    ARect r(4, 130, 180, 196);
    // The box is filled before its text is drawn, and the transparent mode set by Canvas lets the
    // grey show between the letters.
    canvas.dc.FillRect(r, &frame);
    canvas.dc.DrawText("A &wrapped paragraph, centred in its grey box by DrawText.", -1, &r,
                       DT_CENTER | DT_WORDBREAK);
    ARect s(190, 130, 356, 196);
    canvas.dc.FillRect(s, &frame);
    canvas.dc.DrawText("&Right, bottom", -1, &s, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    const std::string path = std::string(VX_BINARY_DIR) + "/text-sample.png";
    EXPECT_TRUE(canvas.dc.WritePNG(path.c_str()));
}

} // namespace
