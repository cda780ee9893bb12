// The credits window on the manual clock: line kinds by their last character, the first tick
// after 30 ms and the others every 40 ms, the picture moving up one pixel per tick, the list
// starting again after its last line, and the table setters' bounds.
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "linux/AClock.h"
#include "support/AppHost.h"
#include "tavion/ui/ACreditWindow.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Runs a credits window as the child of a real frame, with time supplied by a manual clock. A test
// sets the lines, starts the scrolling and calls advance, which moves the clock and then drains
// the message queue so that due timer messages reach the window. Results are read from the
// window's getters or from a copy of its pixels. The lines have to be set before the start, and
// the first advance of a scrolling test covers the shorter first interval of 30 ms, after which
// each 40 ms is one tick.
int pump()
{
    int count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
        ++count;
    }
    return count;
}

class CreditWindow : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        AppHost::SetUp();
        frame = new CFrameWnd; // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, "about", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
        credits = std::make_unique<ACreditWindow>();
        // The rectangle is built from kWidth and kHeight, so the pixel loops cover the whole
        // window.
        ASSERT_TRUE(
            credits->Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 10 + kWidth, 10 + kHeight), frame, 100));
    }
    void TearDown() override
    {
        // The child window goes first, while its parent still exists; the messages left by both
        // are drained before the host shuts down.
        credits.reset();
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        pump();
        AppHost::TearDown();
    }
    // Advances the clock and lets the timer messages run.
    void advance(unsigned ms)
    {
        // One call may span several intervals: advance(40 * 5) is expected to give five ticks.
        clock.advance(ms);
        pump();
    }
    // The window's pixels.
    std::vector<COLORREF> pixels() const
    {
        std::vector<COLORREF> out;
        const CBitmap* surface = windowSurface(credits->m_hWnd);
        if (!surface)
            return out;
        // Row by row, so the pixel (x, y) is at index y * kWidth + x.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(surface->GetPixel(x, y));
        return out;
    }
    // Only strong reds count. A blended edge pixel such as (255, 128, 128) is neither reddish nor
    // dark, so smoothed text does not disturb the counts.
    static bool reddish(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 90 && GetBValue(c) < 90; }
    static bool dark(COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; }

    static constexpr int kWidth = 120;
    static constexpr int kHeight = 60;
    // Declared before the scope that refers to it, so it is destroyed after it. Both exist before
    // SetUp creates the window.
    AManualClock clock{0};
    AClockScope clockScope{clock};
    CFrameWnd* frame = nullptr;
    std::unique_ptr<ACreditWindow> credits;
};

TEST_F(CreditWindow, LineKindsFollowTheirLastCharacter)
{
    credits->SetCredits("Alpha|Big\t|Gamma", '|');
    EXPECT_EQ(credits->getLineCount(), 3);
    // Only the text passed in matters: kindOf also classifies lines that are not in the list.
    EXPECT_EQ(credits->kindOf("Big\t"), ACreditWindow::kHeading1);
    EXPECT_EQ(credits->kindOf("Mid\n"), ACreditWindow::kHeading2);
    EXPECT_EQ(credits->kindOf("Low\r"), ACreditWindow::kHeading3);
    EXPECT_EQ(credits->kindOf("5148^"), ACreditWindow::kBitmapLine);
    EXPECT_EQ(credits->kindOf("Gamma"), ACreditWindow::kPlain);
    credits->SetCredits("no separator here", '|');
    EXPECT_EQ(credits->getLineCount(), 1);

    // Not scrolling, the list is drawn from the top: plain (15) black, the heading (21) red, plain.
    credits->SetCredits("Alpha|Big\t|Gamma", '|');
    credits->Invalidate();
    // Paints at once, without waiting for the message queue.
    credits->UpdateWindow();
    const std::vector<COLORREF> shown = pixels();
    // Also catches a missing surface, for which pixels() returns an empty vector.
    ASSERT_EQ(shown.size(), size_t(kWidth * kHeight));
    // The bands are rows 0 to 14 for the first line, 15 to 35 for the heading (15 + 21 = 36) and
    // 36 to 50 for the last, so all three fit in the 60 rows.
    int redInside = 0, redOutside = 0, darkFirst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const COLORREF c = shown[size_t(y * kWidth + x)];
            if (reddish(c))
                (y >= 15 && y < 36 ? redInside : redOutside)++;
            if (y < 15 && dark(c))
                ++darkFirst;
        }
    EXPECT_GT(redInside, 20) << "the heading is red, in its own 21-pixel band";
    EXPECT_EQ(redOutside, 0);
    EXPECT_GT(darkFirst, 10) << "the plain line is black";
    EXPECT_EQ(shown[0], RGB(255, 255, 255)) << "the background";
}

TEST_F(CreditWindow, TheFirstTickComesAfter30MsAndTheOthersEvery40)
{
    EXPECT_EQ(credits->StartScrolling(), 0) << "no lines";
    EXPECT_EQ(credits->isScrolling(), 0);
    credits->SetCredits("one|two", '|');
    ASSERT_EQ(credits->StartScrolling(), 1);
    EXPECT_EQ(credits->getTimerInterval(), 30);
    advance(29);
    // The counter is already 1 after the start, before the timer has fired.
    EXPECT_EQ(credits->getTickCounter(), 1);
    advance(1);
    EXPECT_EQ(credits->getTickCounter(), 2);
    // The first tick switches the timer to the longer interval.
    EXPECT_EQ(credits->getTimerInterval(), 40);
    advance(39);
    EXPECT_EQ(credits->getTickCounter(), 2);
    advance(1);
    EXPECT_EQ(credits->getTickCounter(), 3);
    advance(40 * 5);
    // Five intervals of 40 ms take the counter from 3 to 8.
    EXPECT_EQ(credits->getTickCounter(), 8);
    credits->EndScrolling();
    // Enough time for ten ticks, none of which may come.
    advance(400);
    EXPECT_EQ(credits->getTickCounter(), 8);
}

TEST_F(CreditWindow, EachTickMovesThePictureUpOnePixel)
{
    credits->SetCredits("Credits|Heading\t|Names", '|');
    ASSERT_EQ(credits->StartScrolling(), 1);
    advance(30);
    // The empty start (15 ticks), then the first line comes up from the bottom.
    for (int i = 0; i < 25; ++i)
        advance(40);
    // 26 ticks have passed and 15 went to the empty start, so this 15-pixel line is only partly in
    // view and still scrolling.
    EXPECT_EQ(credits->getCurrentLine(), "Credits");
    const std::vector<COLORREF> before = pixels();
    ASSERT_EQ(windowSurface(credits->m_hWnd)->WritePNG(VX_BINARY_DIR "/credits-before.png"), 1);
    advance(40);
    const std::vector<COLORREF> after = pixels();
    ASSERT_EQ(windowSurface(credits->m_hWnd)->WritePNG(VX_BINARY_DIR "/credits-after.png"), 1);
    int text = 0;
    // Stops one row early: the bottom row has just scrolled in and has no counterpart in the
    // earlier picture.
    for (int y = 0; y + 1 < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Row 10 now must equal row 11 before. The assertion ends the test at the first
            // difference instead of reporting thousands of pixels.
            ASSERT_EQ(after[size_t(y * kWidth + x)], before[size_t((y + 1) * kWidth + x)]) << x << "," << y;
            text += dark(after[size_t(y * kWidth + x)]) ? 1 : 0;
        }
    // Two blank pictures would also match, so some text must have been compared.
    EXPECT_GT(text, 10) << "the line is on show";
}

TEST_F(CreditWindow, AfterTheLastLineTheListStartsAgain)
{
    // Index 3 is the height of plain lines; at two pixels each, several passes fit in the 30
    // ticks.
    credits->SetTextHeight(3, 2);
    credits->SetCredits("a|b", '|');
    ASSERT_EQ(credits->StartScrolling(), 1);
    std::vector<std::string> seen;
    advance(30);
    for (int i = 0; i < 30; ++i) {
        // Records a line only when it changes. The two texts differ, so the step from "b" back to
        // "a" shows up.
        if (seen.empty() || seen.back() != credits->getCurrentLine())
            seen.push_back(credits->getCurrentLine());
        advance(40);
    }
    // Needed before taking the first five entries; later ones are not compared.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"", "a", "b", "a", "b"}));
    // The empty start belongs to the first pass only: "b" is followed directly by "a".
    EXPECT_EQ(credits->isFirstPass(), 0);
}

TEST_F(CreditWindow, AZeroHeightAndIndicesOutOfRangeAreHarmless)
{
    // Out of range: ignored (the escape table keeps "^" for pictures).
    credits->SetColor(5, RGB(1, 2, 3));
    credits->SetColor(0xFFFFFFFFu, RGB(1, 2, 3));
    credits->SetTextHeight(4, 99);
    credits->SetEscape(4, 'x');
    credits->SetEscape(100, 'x');
    // Had one of the two calls above taken effect, a final "x" would mark a special line.
    EXPECT_EQ(credits->kindOf("linex"), ACreditWindow::kPlain);
    EXPECT_EQ(credits->kindOf("5148^"), ACreditWindow::kBitmapLine);
    // Index 3 is in range and holds the picture mark, so "@" now takes the place of "^".
    credits->SetEscape(3, '@');
    EXPECT_EQ(credits->kindOf("5148@"), ACreditWindow::kBitmapLine);

    // Plain lines of no height still move on, one line per tick.
    credits->SetTextHeight(3, 0);
    credits->SetCredits("x|y|z", '|');
    ASSERT_EQ(credits->StartScrolling(), 1);
    advance(30);
    for (int i = 0; i < 15; ++i)
        advance(40);
    // A height of 0 is treated as 1; that is what keeps the list moving.
    EXPECT_EQ(credits->getCurrentLineHeight(), 1);
    const std::string first = credits->getCurrentLine();
    advance(40);
    // Compared with the line before and not with a fixed text, so the test does not depend on
    // which line is reached.
    EXPECT_NE(credits->getCurrentLine(), first);
    // A picture line takes the picture's height; a missing picture draws nothing.
    credits->SetCredits("5148@|99999@", '|');
    // Starts again with the new list without an EndScrolling in between.
    ASSERT_EQ(credits->StartScrolling(), 1);
    advance(30);
    for (int i = 0; i < 14; ++i)
        advance(40);
    EXPECT_EQ(credits->getCurrentLine(), "5148@");
    // This is the picture's own height: plain lines were set to 0 above and count as 1.
    EXPECT_EQ(credits->getCurrentLineHeight(), 15);
}

} // namespace
