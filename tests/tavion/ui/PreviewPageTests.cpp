// Print preview of a drawing: what the document view prints lands on the preview's page, where
// the printer would put it.
#include "FrameFixture.h"
#include "Square.h"

#include "framework/CPreviewDC.h"
#include "framework/CPrintInfo.h"
#include "gdi/CBitmap.h"
#include "support/TempFolder.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A unit square filled black.
class BlackSquare : public tooltest::Square
{
  public:
    using Square::Square;
    int draw(ADevice* device, ADrawInfo*) override
    {
        const AFPoint o = origin();
        device->Fill(AFRect(o.x, o.y, o.x + 1, o.y + 1), AColor(0x000000u));
        return 1;
    }
};

class PreviewPageTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        m_oldMain = app->m_pMainWnd;
        app->m_pMainWnd = main;
        APrinterSetup printer;
        printer.outputPath = m_folder.file("printed.pdf");
        printer.paperWidthInches = 8.5;
        printer.paperHeightInches = 11;
        printer.dpi = 300; // 2550 x 3300 printer pixels, a quarter inch all round not printable
        printer.offsetX = 75;
        printer.offsetY = 75;
        printer.printableWidth = 2400;
        printer.printableHeight = 3150;
        APrinterSetup::setCurrent(printer);
    }
    void TearDown() override
    {
        APrinterSetup::setCurrent(APrinterSetup());
        app->m_pMainWnd = m_oldMain;
        FrameFixture::TearDown();
    }
    // The colour of the preview at a printer pixel of its first page.
    static COLORREF printerPixel(CPreviewView* preview, int x, int y)
    {
        CPreviewDC dc;
        CBitmap* surface = windowSurface(preview->m_hWnd);
        EXPECT_TRUE(dc.CreatePreviewDC(surface, preview->PageRect(0), APrinterSetup::current()));
        POINT at{x, y};
        dc.PrinterDPtoScreenDP(&at);
        return surface->GetPixel(at.x, at.y);
    }

    CWnd* m_oldMain = nullptr;
    vxtest::TempFolder m_folder{"preview-page"};
};

TEST_F(PreviewPageTest, TheDrawingIsPrintedOnThePreviewPage)
{
    APCChildFrame* frame = openDrawing();
    ASSERT_NE(frame, nullptr);
    main->MoveWindow(0, 0, 900, 800);
    main->RecalcLayout();
    doc->setPageSize(AFPoint(8.5, 11));
    ALayer* layer = addLayer();
    layer->insertChild(new BlackSquare(2, 3), nullptr, 0);
    // A path filled with a solid brush, 5..6 inches across and 7..8 inches up.
    ASolidBrush black(AColor(0x000000u), "black");
    auto* box = new APath(nullptr, &black, AFPoint(5, 7));
    for (AFPoint corner : {AFPoint(6, 7), AFPoint(6, 8), AFPoint(5, 8), AFPoint(5, 7)})
        box->appendLine(corner);
    box->updateBoundingBox();
    layer->insertChild(box, nullptr, 0);
    APrintOptions& o = childView->getPrintOptions();
    o.m_fullPrintableArea = 1;
    o.m_scaleMode = 2; // half size, centred: one drawing inch is 150 printer pixels, the page's
    o.m_scale = 0.5;   // top-left corner at (562, 750) of the printable area
    o.m_centerOnSheet = 1;
    o.m_jobInformation = 0;
    o.m_includePageFrame = 0;
    o.m_tiling = 0;
    o.m_selectionOnly = 0;

    childView->OnFilePrintPreview();
    auto* preview = dynamic_cast<CPreviewView*>(frame->GetActiveView());
    ASSERT_NE(preview, nullptr);
    frametest::pump();
    const std::string png = m_folder.file("preview-page.png"); // in the test's own folder
    ASSERT_TRUE(WriteWindowPNG(main->m_hWnd, png.c_str()));

    // The square (2..3 inches across, 3..4 inches up from the page's bottom) and the box on the
    // page, the paper around them white.
    auto at = [&](double x, double y) {
        return printerPixel(preview, 562 + static_cast<int>(x * 150), 750 + static_cast<int>((11 - y) * 150));
    };
    EXPECT_EQ(at(2.5, 3.5), RGB(0, 0, 0)) << png;
    EXPECT_EQ(at(1.5, 3.5), RGB(255, 255, 255));
    EXPECT_EQ(at(3.5, 3.5), RGB(255, 255, 255));
    EXPECT_EQ(at(2.5, 2.5), RGB(255, 255, 255));
    EXPECT_EQ(at(2.5, 4.5), RGB(255, 255, 255));
    EXPECT_EQ(at(5.5, 7.5), RGB(0, 0, 0)) << png;
    EXPECT_EQ(at(4.5, 7.5), RGB(255, 255, 255));
    EXPECT_EQ(at(5.5, 8.5), RGB(255, 255, 255));

    preview->OnPreviewClose();
    frametest::pump();
    EXPECT_EQ(frame->GetActiveView(), childView);
}

} // namespace
