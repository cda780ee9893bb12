// The progress bar of long geometry operations over the status bar's message pane: the whole
// percentage shown, the bar drawn and removed, and an Escape pressed meanwhile cancelling the
// operation at its next report.
#include "FrameFixture.h"
#include "framework/AStatusProgressDisplay.h"
#include "framework/CWinApp.h"
#include "support/TempFolder.h"
#include "tavion/app/AAlgoProgressBar.h"
#include "tevral/HTOBitmap.h"
#include "tevral/TOF_BitmapOp.h"
#include "ui/resources/AResources.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AProgressReporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using frametest::pump;

constexpr uint32_t kBar = 0xFF000080u;

class ProgressTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The frame is the application's main window: the pane is kept in its client
        // coordinates and the bar drawn there.
        ASSERT_NE(AfxGetApp(), nullptr);
        m_previousMain = AfxGetApp()->m_pMainWnd;
        AfxGetApp()->m_pMainWnd = main;
        // A change of size places the status bar again, which stores its pane.
        main->MoveWindow(0, 0, 800, 601, TRUE);
        main->MoveWindow(0, 0, 800, 600, TRUE);
        main->RecalcLayout();
        pump();
        AProgressReporter::setDisplay(&AStatusProgressDisplay::instance());
        AInput::reset();
    }
    void TearDown() override
    {
        AProgressReporter::setDisplay(nullptr);
        AInput::reset();
        if (AfxGetApp())
            AfxGetApp()->m_pMainWnd = m_previousMain;
        FrameFixture::TearDown();
    }
    // The main window composed, written to a PNG and read back; the pixel at a point of the main
    // window's client area (0xAARRGGBB).
    uint32_t shownPixel(int clientX, int clientY)
    {
        RECT window{};
        GetWindowRect(main->m_hWnd, &window);
        POINT origin{0, 0};
        ClientToScreen(main->m_hWnd, &origin);
        CBitmap picture;
        EXPECT_TRUE(picture.CreateBitmap(window.right - window.left, window.bottom - window.top, 1, 24));
        EXPECT_TRUE(composeWindow(main->m_hWnd, &picture));
        const std::string png = folder.file("main.png");
        EXPECT_TRUE(picture.WritePNG(png.c_str()));
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0;
        std::vector<uint32_t> argb;
        std::string error;
        EXPECT_TRUE(ui::decodeImageFile(bytes.data(), bytes.size(), &w, &h, &argb, &error)) << error;
        const int x = clientX + origin.x - window.left, y = clientY + origin.y - window.top;
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return argb[size_t(y) * size_t(w) + size_t(x)];
    }
    int paneLeft() const { return int(std::lround(AProgressReporter::m_rectStatusPane.left)); }
    int paneRight() const { return int(std::lround(AProgressReporter::m_rectStatusPane.right)); }
    int paneTop() const { return int(std::lround(AProgressReporter::m_rectStatusPane.top)); }

    vxtest::TempFolder folder;
    CWnd* m_previousMain = nullptr;
};

TEST_F(ProgressTest, NinetyNinePointNineShowsNinetyNine)
{
    ASSERT_GT(paneRight() - paneLeft(), 100);
    AAlgoProgressBar bar;
    EXPECT_EQ(bar.updateBar(99.9), 0);
    ASSERT_NE(bar.reporter(), nullptr);
    EXPECT_EQ(bar.reporter()->getPercent(), 99);
    EXPECT_EQ(AStatusProgressDisplay::instance().shownText(), "99%");
    // The bar fills 99 hundredths of the pane: its left end is the bar's colour, its last
    // pixel column is not.
    EXPECT_EQ(shownPixel(paneLeft() + 2, paneTop() + 1), kBar);
    EXPECT_NE(shownPixel(paneRight() - 1, paneTop() + 1), kBar);
    EXPECT_EQ(bar.updateBar(50.99), 0);
    EXPECT_EQ(AStatusProgressDisplay::instance().shownText(), "50%");
    EXPECT_NE(shownPixel(paneLeft() + (paneRight() - paneLeft()) * 3 / 4, paneTop() + 1), kBar);
}

TEST_F(ProgressTest, DestroyingARunningBarRemovesTheDisplay)
{
    {
        AAlgoProgressBar bar;
        bar.updateBar(40);
        EXPECT_EQ(shownPixel(paneLeft() + 2, paneTop() + 1), kBar);
    }
    pump();
    EXPECT_EQ(AStatusProgressDisplay::instance().shownText(), "");
    EXPECT_NE(shownPixel(paneLeft() + 2, paneTop() + 1), kBar);
}

TEST_F(ProgressTest, EscapePressedMeanwhileCancelsTheOperation)
{
    AInput::desktopFocusIn(main->m_hWnd);
    main->SetFocus();
    pump();
    AAlgoProgressBar bar;
    // An operation of 100 steps that stops when the user cancels; Escape is pressed after the
    // tenth step.
    int steps = 0;
    for (int i = 0; i < 100; ++i) {
        if (i == 10) {
            AInput::keyDown(VK_ESCAPE);
            AInput::keyUp(VK_ESCAPE);
        }
        bar.updateBar(i);
        if (bar.checkCancel())
            break;
        ++steps;
    }
    EXPECT_EQ(steps, 10);
    // The Escape was taken off the queue; other keys stay.
    MSG message;
    EXPECT_FALSE(PeekMessage(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    bar.endProgress();
    bar.beginProgress();
    AInput::keyDown('A');
    EXPECT_EQ(bar.updateBar(1), 0);
    EXPECT_EQ(bar.checkCancel(), 0);
}

TEST_F(ProgressTest, ABitmapOperationReportsThroughTheBar)
{
    HTOBitmap source;
    HTOBitmapInfo info;
    info.width = 4;
    info.height = 130;
    info.bitsPerPixel = 24;
    info.colorKind = 4;
    info.colorSubKind = 1;
    ASSERT_EQ(source.createBiBmp(info), HTOBitmap::kDone);
    AAlgoProgressBar bar;
    HTOProgressInfo* progress = &bar;
    TOF_ChangeColorMode change(3);
    ASSERT_EQ(change.appendHTOBitmap(&source), 1);
    ASSERT_EQ(change.doAction(progress), HTOBitmap::kDone);
    ASSERT_NE(bar.reporter(), nullptr);
    EXPECT_EQ(bar.reporter()->getPercent(), 100);
    EXPECT_EQ(AStatusProgressDisplay::instance().shownText(), "100%");
    std::unique_ptr<HTOBitmap> out(change.removeHTOBitmap());
    EXPECT_TRUE(out);
}

TEST_F(ProgressTest, UpdateBarHoldsAnyValueToTheScale)
{
    AAlgoProgressBar bar;
    struct Row {
        double value;
        int shown;
    };
    const Row table[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
                         {-7.5, 0},
                         {-1e300, 0},
                         {0.99, 0},
                         {42.7, 42},
                         {100.0, 100},
                         {1e9, 100},
                         {std::numeric_limits<double>::infinity(), 100},
                         {-std::numeric_limits<double>::infinity(), 0}};
    for (const Row& r : table) {
        EXPECT_EQ(bar.updateBar(r.value), 0);
        EXPECT_EQ(bar.reporter()->getPercent(), r.shown) << r.value;
    }
}

TEST_F(ProgressTest, CallsWithoutARunningReporterDoNothing)
{
    AAlgoProgressBar bar(AProgressReporter::kStyleBar, 0);
    EXPECT_FALSE(bar.isRunning());
    const AString text("step");
    EXPECT_EQ(bar.updateBar(50), 0);
    EXPECT_EQ(bar.checkCancel(), 0);
    EXPECT_EQ(bar.setProgress(short(10)), 0);
    EXPECT_EQ(bar.setProgress(&text, 10), 0);
    bar.setPrefix(text);
    bar.endProgress();
    bar.endProgress();
    EXPECT_EQ(AStatusProgressDisplay::instance().shownText(), "");
    bar.beginProgress();
    EXPECT_TRUE(bar.isRunning());
}

} // namespace
