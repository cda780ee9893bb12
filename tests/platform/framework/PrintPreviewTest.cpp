// Print preview: a view's pages shown in its place through a context that answers like the
// printer, paged with the preview's commands, closed back to the view or printed.
#include "framework/CDocTemplate.h"
#include "framework/CDocument.h"
#include "framework/CFrameWnd.h"
#include "framework/CPreviewDC.h"
#include "framework/CView.h"
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "gdi/CGdiObject.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Drives print preview from command to pixels, with a small document and view pair standing in for
// a real program. The fixture builds a frame, one maximized child and a printer of known size,
// sends the preview's commands to the frame, and then compares what the view recorded in its
// printing callbacks with what landed on the window's surface. Painting follows a command
// separately, so tests call UpdateWindow before they read pixels or page numbers, and pump the
// queue after the preview is left. The last test needs no window: it draws straight through a
// preview context onto a bitmap and measures the lines.
class SheetDoc : public CDocument
{
    DECLARE_DYNCREATE(SheetDoc)
};
IMPLEMENT_DYNCREATE(SheetDoc, CDocument)

// Three pages; page n prints a black block 100 n printer pixels wide and 100 high at the
// printable corner.
class SheetView : public CView
{
    DECLARE_DYNCREATE(SheetView)

  public:
    BOOL OnPreparePrinting(CPrintInfo* info) override
    {
        // Bounds the paging: once page 3 is among the pages shown, the next command must be
        // disabled.
        info->SetMaxPage(3);
        return DoPreparePrinting(info);
    }
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override
    {
        ++m_began;
        m_beganInPreview = info->m_bPreview;
        m_beganOnPreviewDC = dynamic_cast<CPreviewDC*>(dc) != nullptr;
        // The answers are copied here because the test compares them after the callback has
        // returned. The order is resolution, printable width, paper width, left offset, which for
        // the fixture's printer gives 100, 800, 850, 25.
        m_caps = {dc->GetDeviceCaps(LOGPIXELSX), dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(PHYSICALWIDTH),
                  dc->GetDeviceCaps(PHYSICALOFFSETX)};
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override
    {
        // Repaints append too, so the list is a history of page printings and not a set. Tests
        // look at its end, or clear it first.
        m_printed.push_back(info->m_nCurPage);
        m_printedInPreview.push_back(info->m_bPreview);
        CBrush black(RGB(0, 0, 0));
        // The width tells the pages apart: a pixel at x = 150 is white on page 1, whose block ends
        // at 100, and black on page 2, whose block ends at 200.
        dc->FillRect(ARect(0, 0, 100 * static_cast<int>(info->m_nCurPage), 100), &black);
    }
    void OnEndPrinting(CDC*, CPrintInfo* info) override
    {
        ++m_ended;
        m_endedInPreview = info->m_bPreview;
    }
    // The view draws nothing for the screen, so the black blocks can only come from OnPrint.
    void OnDraw(CDC*) override {}

    int m_began = 0;
    int m_ended = 0;
    BOOL m_beganInPreview = FALSE;
    BOOL m_endedInPreview = FALSE;
    bool m_beganOnPreviewDC = false;
    std::array<int, 4> m_caps{};
    std::vector<UINT> m_printed;
    std::vector<BOOL> m_printedInPreview;
};
IMPLEMENT_DYNCREATE(SheetView, CView)

class EnableRecorder : public CCmdUI
{
  public:
    // Keeps the handler's decision as a value, where a menu item or button would have been
    // changed.
    void Enable(BOOL on) override { enabled = on; }
    BOOL enabled = -1;
};

class PrintPreviewTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Comes before SetRegistryKey so that the settings made under that key go to memory and
        // not to the user's registry.
        ARegistry::useMemoryHive();
        m_app.SetRegistryKey("Vexto Tests");
        auto* docTemplate = new CMultiDocTemplate(0, RUNTIME_CLASS(SheetDoc), RUNTIME_CLASS(CMDIChildWnd),
                                                  RUNTIME_CLASS(SheetView));
        // The fields are separated by newlines and found by position, so their order matters. They
        // are set by hand because the template has no resource to load them from, and before the
        // template is added and used.
        docTemplate->m_strDocStrings =
            "\nSheet\nSheet\nSheets (*.sheet)\n.sheet\nSheet.Document\nSheet Document";
        m_app.AddDocTemplate(docTemplate);
        m_frame = new CMDIFrameWnd;
        ASSERT_TRUE(
            m_frame->Create(nullptr, "Sheets", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 640, 520)));
        // Set only once the window exists. If Create fails, the assertion leaves SetUp early, this
        // stays null and TearDown skips closing the frame.
        m_app.m_pMainWnd = m_frame;
        APrinterSetup printer;
        printer.outputPath = m_folder.file("preview-printed.pdf");
        printer.paperWidthInches = 8.5;
        printer.paperHeightInches = 11;
        printer.dpi = 100; // 850 x 1100 pixels
        printer.offsetX = 25;
        printer.offsetY = 50;
        // The printable area is smaller than the paper: 25 + 800 leaves 25 pixels at the right of
        // 850, and 50 + 1000 leaves 50 at the bottom of 1100.
        printer.printableWidth = 800;
        printer.printableHeight = 1000;
        APrinterSetup::setCurrent(printer);
        // Creates the document, child frame and SheetView through the template's runtime classes,
        // so the pointers below can be fetched only after it.
        m_app.OnFileNew();
        m_child = m_frame->MDIGetActive();
        ASSERT_NE(m_child, nullptr);
        m_child->MDIMaximize();
        m_view = dynamic_cast<SheetView*>(m_child->GetActiveView());
        ASSERT_NE(m_view, nullptr);
        pump();
    }
    void TearDown() override
    {
        // The current printer is held outside the fixture and would otherwise carry over to the
        // next test.
        APrinterSetup::setCurrent(APrinterSetup{});
        if (m_app.m_pMainWnd) {
            m_app.CloseAllDocuments(TRUE);
            m_frame->DestroyWindow();
        }
        MSG message;
        // Removes what is still queued without dispatching it, so no message for the destroyed
        // windows is left for the next test.
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static void pump()
    {
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
    // Null while the active view is not a preview, which lets tests use it to ask whether one is
    // open.
    CPreviewView* preview() const { return dynamic_cast<CPreviewView*>(m_child->GetActiveView()); }
    // The colour of a printer pixel of the idx-th page shown, read from the preview's surface.
    COLORREF printerPixel(CPreviewView* view, UINT idx, int x, int y)
    {
        CPreviewDC dc;
        CBitmap* surface = windowSurface(view->m_hWnd);
        // A fresh context with the same page rectangle and printer repeats the mapping of the
        // shown page. The check is an EXPECT because a fatal ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(dc.CreatePreviewDC(surface, view->PageRect(idx), APrinterSetup::current()));
        POINT at{x, y};
        dc.PrinterDPtoScreenDP(&at);
        return surface->GetPixel(at.x, at.y);
    }
    // SendMessage returns after the command has been handled, so changes of state can be checked
    // at once, while painting still waits for UpdateWindow.
    void command(UINT id) { m_frame->SendMessage(WM_COMMAND, id, 0); }
    BOOL enabled(UINT id)
    {
        EnableRecorder ui;
        ui.m_nID = id;
        // Sends the update request to the preview itself. FALSE means the item is not disabled
        // merely because no handler was found.
        ui.DoUpdate(preview(), FALSE);
        return ui.enabled;
    }

    AScriptedAgent m_agent;
    // Declared after the agent it refers to, and so destroyed before it.
    AUserAgentScope m_scope{m_agent};
    CWinApp m_app{"Sheets"};
    CMDIFrameWnd* m_frame = nullptr;
    CMDIChildWnd* m_child = nullptr;
    SheetView* m_view = nullptr;
    vxtest::TempFolder m_folder{"framework-preview"};
};

TEST_F(PrintPreviewTest, PagesShowInTheViewsPlaceAndPageOnCommand)
{
    command(ID_FILE_PRINT_PREVIEW);
    CPreviewView* shown = preview();
    ASSERT_NE(shown, nullptr) << "the preview is the frame's active view";
    EXPECT_FALSE(m_view->IsWindowVisible());
    // The preview takes over the view's child id as the frame's first pane, and the view must get
    // it back on closing.
    EXPECT_EQ(::GetDlgItem(m_child->m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST)), shown->m_hWnd);
    EXPECT_EQ(m_view->m_began, 1);
    EXPECT_TRUE(m_view->m_beganInPreview);
    EXPECT_TRUE(m_view->m_beganOnPreviewDC);
    // The context answers like the printer: resolution, printable width, paper width, offset.
    EXPECT_EQ(m_view->m_caps, (std::array<int, 4>{100, 800, 850, 25}));

    shown->UpdateWindow();
    EXPECT_EQ(m_view->m_printed, std::vector<UINT>{1});
    EXPECT_TRUE(m_view->m_printedInPreview.back());
    const CRect paper = shown->PageRect(0);
    CRect client;
    shown->GetClientRect(&client);
    ASSERT_FALSE(paper.IsRectEmpty());
    EXPECT_NEAR(static_cast<double>(paper.Width()) / paper.Height(), 850.0 / 1100.0, 0.01)
        << "the paper's shape";
    EXPECT_TRUE(client.PtInRect(paper.TopLeft()) && paper.bottom <= client.bottom);
    // Printer pixels land on the page: the block at the printable corner, white beside it.
    EXPECT_EQ(printerPixel(shown, 0, 50, 50), RGB(0, 0, 0));
    // Page 1's block is 100 wide and 100 high, so x = 150 lies to its right and y = 300, checked
    // next, lies below it.
    EXPECT_EQ(printerPixel(shown, 0, 150, 50), RGB(255, 255, 255));
    EXPECT_EQ(printerPixel(shown, 0, 50, 300), RGB(255, 255, 255));
    // Device points of the printer to the surface: the paper's corner is -offset.
    {
        CPreviewDC dc;
        ASSERT_TRUE(dc.CreatePreviewDC(windowSurface(shown->m_hWnd), paper, APrinterSetup::current()));
        POINT corner{-25, -50};
        dc.PrinterDPtoScreenDP(&corner);
        EXPECT_EQ(corner.x, paper.left);
        EXPECT_EQ(corner.y, paper.top);
        // The paper's far corner in printer coordinates: 850 - 25 = 825 and 1100 - 50 = 1050. One
        // pixel of rounding is allowed.
        POINT far{825, 1050};
        dc.PrinterDPtoScreenDP(&far);
        EXPECT_NEAR(far.x, paper.right, 1);
        EXPECT_NEAR(far.y, paper.bottom, 1);
    }

    // Paging: next, then two pages side by side, then no further.
    EXPECT_FALSE(enabled(AFX_ID_PREVIEW_PREV));
    EXPECT_TRUE(enabled(AFX_ID_PREVIEW_NEXT));
    command(AFX_ID_PREVIEW_NEXT);
    shown->UpdateWindow();
    EXPECT_EQ(printerPixel(shown, 0, 150, 50), RGB(0, 0, 0)) << "page 2's block is 200 wide";
    command(AFX_ID_PREVIEW_NUMPAGE);
    shown->UpdateWindow();
    // Only the last two entries count, as the earlier ones come from the single pages shown
    // before. The pair starts at the current page, 2.
    EXPECT_EQ(std::vector<UINT>(m_view->m_printed.end() - 2, m_view->m_printed.end()),
              (std::vector<UINT>{2, 3}));
    // Index 1 is the second page shown. At x = 250 the pixel is inside page 3's 300 wide block but
    // would be outside page 2's.
    EXPECT_EQ(printerPixel(shown, 1, 250, 50), RGB(0, 0, 0)) << "page 3 beside it";
    EXPECT_FALSE(enabled(AFX_ID_PREVIEW_NEXT));
    EXPECT_TRUE(enabled(AFX_ID_PREVIEW_PREV));
    const std::string png = std::string(VX_BINARY_DIR) + "/framework-print-preview.png";
    EXPECT_EQ(WriteWindowPNG(m_frame->m_hWnd, png.c_str()), 1);

    // Closing puts the view back, active, and ends the preview's printing.
    command(AFX_ID_PREVIEW_CLOSE);
    pump();
    EXPECT_EQ(m_child->GetActiveView(), m_view);
    EXPECT_TRUE(m_view->IsWindowVisible());
    EXPECT_EQ(::GetDlgItem(m_child->m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST)), m_view->m_hWnd);
    EXPECT_EQ(m_view->m_ended, 1);
    EXPECT_TRUE(m_view->m_endedInPreview);
    EXPECT_FALSE(std::filesystem::exists(APrinterSetup::current().outputPath)) << "a preview writes nothing";
}

TEST_F(PrintPreviewTest, PrintFromThePreviewClosesItAndPrintsTheView)
{
    command(ID_FILE_PRINT_PREVIEW);
    ASSERT_NE(preview(), nullptr);
    preview()->UpdateWindow();
    // Drops the page painted by the preview, so the lists hold just the real print job. The begin
    // and end counters are kept and therefore reach 2, one for the preview and one for the job.
    m_view->m_printed.clear();
    m_view->m_printedInPreview.clear();
    command(AFX_ID_PREVIEW_PRINT);
    pump();
    EXPECT_EQ(m_child->GetActiveView(), m_view);
    EXPECT_EQ(m_view->m_printed, (std::vector<UINT>{1, 2, 3}));
    EXPECT_EQ(m_view->m_printedInPreview, (std::vector<BOOL>{FALSE, FALSE, FALSE}));
    EXPECT_EQ(m_view->m_began, 2);
    EXPECT_EQ(m_view->m_ended, 2);
    // The flag is overwritten at each end of printing, so FALSE shows that the real job ended
    // after the preview did.
    EXPECT_FALSE(m_view->m_endedInPreview);
    EXPECT_TRUE(std::filesystem::exists(APrinterSetup::current().outputPath));
}

TEST_F(PrintPreviewTest, TheToolbarPagesAndZoomsAndEscapeLeaves)
{
    command(ID_FILE_PRINT_PREVIEW);
    ASSERT_NE(preview(), nullptr);
    CPreviewView* shown = preview();
    shown->UpdateWindow();
    // Clicks the middle of the button with real mouse input, then moves the pointer away and
    // repaints, so that checks after it see the finished page.
    auto click = [&](UINT id) {
        const HWND button = ::GetDlgItem(shown->m_hWnd, static_cast<int>(id));
        EXPECT_NE(button, nullptr) << id;
        RECT r{};
        ::GetWindowRect(button, &r);
        AInput::click(AInput::Button::left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        pump();
        AInput::mouseMove(0, 0);
        pump();
        shown->UpdateWindow();
    };
    auto enabledButton = [&](UINT id) {
        return ::IsWindowEnabled(::GetDlgItem(shown->m_hWnd, static_cast<int>(id)));
    };
    // The pages lie below the bar.
    RECT bar{};
    ::GetWindowRect(::GetDlgItem(shown->m_hWnd, static_cast<int>(AFX_ID_PREVIEW_CLOSE)), &bar);
    // The button's rectangle is in screen coordinates and must be converted before it is compared
    // with the page rectangle, which is in the preview's client coordinates.
    POINT barBottom{0, bar.bottom};
    ::ScreenToClient(shown->m_hWnd, &barBottom);
    EXPECT_GT(shown->PageRect(0).top, barBottom.y);
    EXPECT_FALSE(enabledButton(AFX_ID_PREVIEW_PREV));
    EXPECT_FALSE(enabledButton(AFX_ID_PREVIEW_ZOOMOUT));
    click(AFX_ID_PREVIEW_NEXT);
    EXPECT_EQ(m_view->m_printed.back(), 2u);
    EXPECT_EQ(printerPixel(shown, 0, 150, 50), RGB(0, 0, 0)) << "page 2's block is 200 wide";
    EXPECT_TRUE(enabledButton(AFX_ID_PREVIEW_PREV));
    // Kept as the reference for zooming: one step in doubles the width, and one step out must give
    // back exactly this rectangle.
    const CRect fitted = shown->PageRect(0);
    click(AFX_ID_PREVIEW_ZOOMIN);
    EXPECT_NEAR(shown->PageRect(0).Width(), 2 * fitted.Width(), 1);
    EXPECT_EQ(printerPixel(shown, 0, 150, 50), RGB(0, 0, 0)) << "drawn at the new size";
    EXPECT_TRUE(enabledButton(AFX_ID_PREVIEW_ZOOMOUT));
    click(AFX_ID_PREVIEW_ZOOMOUT);
    EXPECT_EQ(shown->PageRect(0), fitted);
    click(AFX_ID_PREVIEW_PREV);
    EXPECT_EQ(m_view->m_printed.back(), 1u);
    const std::string png = std::string(VX_BINARY_DIR) + "/framework-print-preview-toolbar.png";
    EXPECT_EQ(WriteWindowPNG(m_frame->m_hWnd, png.c_str()), 1);
    // The keys are the preview's after a button: Escape leaves.
    EXPECT_EQ(::GetFocus(), shown->m_hWnd);
    AInput::keyDown(VK_ESCAPE);
    AInput::keyUp(VK_ESCAPE);
    pump();
    EXPECT_EQ(m_child->GetActiveView(), m_view);
    EXPECT_TRUE(m_view->IsWindowVisible());
    EXPECT_EQ(m_view->m_ended, 1);
}

TEST_F(PrintPreviewTest, WithoutAPrinterThePreviewIsRefusedAndTheViewStays)
{
    APrinterSetup none;
    none.dpi = 0; // no usable printer
    // Replaces the printer chosen in SetUp, and must come before the command. TearDown resets it.
    APrinterSetup::setCurrent(none);
    command(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(m_child->GetActiveView(), m_view);
    EXPECT_TRUE(m_view->IsWindowVisible());
    // The refusal comes before OnBeginPrinting, so there is no begun printing left to end.
    EXPECT_EQ(m_view->m_began, 0);
    // Fatal, because the next line reads the first prompt and needs it to exist.
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(m_agent.prompts()[0].text, "The print preview could not be shown.");
}

} // namespace

namespace
{

// The page is drawn small on the preview: its hairlines (one printer pixel, cosmetic pens, solid
// and dotted) still show as lines of the screen's pixels, as the printer shows them.
TEST(PreviewHairlines, CosmeticPensStayOneScreenPixelWide)
{
    CBitmap surface;
    ASSERT_TRUE(surface.CreateBitmap(300, 400, 1, 32));
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    screen.SelectObject(&surface);
    // The background must be white before drawing, since a bitmap created without bits has no
    // defined content and darkAlong counts dark pixels.
    screen.FillSolidRect(ARect(0, 0, 300, 400), RGB(255, 255, 255));
    APrinterSetup printer;
    printer.name = "Hairlines";
    printer.outputPath = "unused.pdf";
    CPreviewDC page;
    // Letter at 300 dpi on 255 x 330 screen pixels: 0.1 screen pixel a printer pixel.
    ASSERT_TRUE(page.CreatePreviewDC(&surface, CRect(10, 10, 265, 340), printer));
    // Width 0 asks for a line of one device pixel whatever the scale. Scaled with the page, one
    // printer pixel would be only 0.1 screen pixel and could vanish.
    CPen solid(PS_SOLID, 0, RGB(0, 0, 0));
    CPen dotted(PS_DOT, 1, RGB(0, 0, 0));
    page.SelectObject(&solid);
    page.MoveTo(100, 1000);
    page.LineTo(2400, 1000);
    page.MoveTo(1000, 100);
    page.LineTo(1000, 3000);
    page.SelectObject(&dotted);
    page.MoveTo(100, 2000);
    page.LineTo(2400, 2000);
    // Takes the dotted pen out of the context, because the pens are declared after it and so are
    // destroyed first.
    page.SelectStockObject(BLACK_PEN);
    // Returns the share of dark pixels along a horizontal or vertical line given in printer
    // pixels. The points are copies, as the mapping rewrites them in place, and the first must lie
    // left of or above the second. From x = 100 to 2400 at 0.1 is about 230 steps.
    auto darkAlong = [&](POINT from, POINT to) {
        page.PrinterDPtoScreenDP(&from);
        page.PrinterDPtoScreenDP(&to);
        int dark = 0;
        const bool across = from.y == to.y;
        const int length = across ? to.x - from.x : to.y - from.y;
        for (int i = 0; i < length; ++i) {
            int best = 255;
            // The line's pixel, whichever side of the mapped coordinate it rounded to.
            for (int side = -1; side <= 1; ++side) {
                const int x = across ? from.x + i : from.x + side, y = across ? from.y + side : from.y + i;
                // Keeps the darkest of the three neighbours across the line. Red alone is enough,
                // as the drawing is black on white.
                best = std::min(best, static_cast<int>(GetRValue(screen.GetPixel(x, y))));
            }
            dark += best < 128 ? 1 : 0;
        }
        return static_cast<double>(dark) / length;
    };
    // The margin below 1 leaves room for rounding at the line's ends.
    EXPECT_GT(darkAlong(POINT{100, 1000}, POINT{2400, 1000}), 0.95);
    EXPECT_GT(darkAlong(POINT{1000, 100}, POINT{1000, 3000}), 0.95);
    const double dots = darkAlong(POINT{100, 2000}, POINT{2400, 2000});
    EXPECT_GT(dots, 0.3); // dots and gaps of screen pixels
    // The lower bound fails if the dots vanish, and this one fails if they run together into a
    // solid line.
    EXPECT_LT(dots, 0.7);
}

} // namespace
