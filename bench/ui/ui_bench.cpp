// Window messages: posts 1,000,000 messages to a window whose message map has 20 entries and
// dispatches them through the thread's queue (PeekMessage, DispatchMessage, the map), against a
// std::deque of the same records popped into a virtual call. Both work in batches of 1000 posts.
//
// Full redraw: a 1024 x 768 window holding 300 push buttons with text is invalidated whole,
// painted (every button: face, two-pixel frame, centred label in the GUI font) and composed into
// one surface, against bare cairo drawing the same rectangles, frames and texts in the same font
// file and size into one surface of that size.

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "gdi/CGdiObject.h"
#include "gdi/GdiSystem.h"
#include "support/BenchRatios.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinWindow.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <deque>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <string>
#include <vector>

namespace
{

// Two pairs of benchmarks each set a path through the window layer against a plain counterpart,
// and main passes both pairs on with their ratio limits. In the message pair both handlers add
// wParam to the shared g_handled, so each side can check after an iteration that its whole load
// arrived. In the redraw pair both sides take positions from cellOf and texts from labelOf, which
// keeps the two pictures comparable. Windows, labels and fonts are prepared before the timed
// loops, so the loops hold only posting and handling, or drawing.
constexpr int kMessages = 1000000;
// Must divide kMessages evenly: the loops add whole batches, so a remainder would post more than
// kMessages and fail the count check. Here 1,000,000 / 1000 gives 1000 rounds.
constexpr int kBatch = 1000;

// Shared by both message benchmarks, so each sets it to 0 at the start of an iteration.
long g_handled = 0;

class ABenchWnd : public CWnd
{
  public:
    // Every post carries wParam 1, so the sum is also the number of messages handled.
    LRESULT on(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(g_handled += static_cast<long>(wParam)); }
    DECLARE_MESSAGE_MAP()
};

// The entries must cover every number the benchmark posts, WM_USER + 0 to WM_USER + 19. A number
// without an entry would not reach on(), and the total would fall short.
BEGIN_MESSAGE_MAP(ABenchWnd, CWnd)
ON_MESSAGE(WM_USER + 0, on)
ON_MESSAGE(WM_USER + 1, on)
ON_MESSAGE(WM_USER + 2, on)
ON_MESSAGE(WM_USER + 3, on)
ON_MESSAGE(WM_USER + 4, on)
ON_MESSAGE(WM_USER + 5, on)
ON_MESSAGE(WM_USER + 6, on)
ON_MESSAGE(WM_USER + 7, on)
ON_MESSAGE(WM_USER + 8, on)
ON_MESSAGE(WM_USER + 9, on)
ON_MESSAGE(WM_USER + 10, on)
ON_MESSAGE(WM_USER + 11, on)
ON_MESSAGE(WM_USER + 12, on)
ON_MESSAGE(WM_USER + 13, on)
ON_MESSAGE(WM_USER + 14, on)
ON_MESSAGE(WM_USER + 15, on)
ON_MESSAGE(WM_USER + 16, on)
ON_MESSAGE(WM_USER + 17, on)
ON_MESSAGE(WM_USER + 18, on)
ON_MESSAGE(WM_USER + 19, on)
END_MESSAGE_MAP()

void BM_WindowMessages(benchmark::State& state)
{
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "BenchWindow";
    RegisterClass(&c);
    ABenchWnd wnd;
    // Without WS_VISIBLE the window stays hidden; it is needed only as a target for the posts.
    wnd.CreateEx(0, "BenchWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    HWND window = wnd.m_hWnd;
    for (auto _ : state) {
        g_handled = 0;
        // Each batch is drained before the next is posted, so at most kBatch of these posts wait
        // at once.
        for (int done = 0; done < kMessages; done += kBatch) {
            // i % 20 walks through the map evenly: each of the 20 entries is hit 50 times per
            // batch.
            for (int i = 0; i < kBatch; ++i)
                PostMessage(window, WM_USER + static_cast<UINT>(i % 20), 1, 0);
            MSG msg;
            // The null window lets through messages for any window of this thread. PM_REMOVE takes
            // each one off the queue; without it the loop would see the same message for ever.
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        if (g_handled != kMessages)
            state.SkipWithError("messages lost");
    }
}
// Wall-clock time, not the CPU time of the thread, decides the iteration count and the reported
// rate.
BENCHMARK(BM_WindowMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Record {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class AHandler
{
  public:
    virtual ~AHandler() = default;
    virtual LRESULT handle(const Record& record) = 0;
};

class ACounter : public AHandler
{
  public:
    LRESULT handle(const Record& record) override
    {
        return static_cast<LRESULT>(g_handled += static_cast<long>(record.wParam));
    }
};

void BM_DequeVirtual(benchmark::State& state)
{
    ACounter counter;
    AHandler* handler = &counter;
    // Hides the pointer's target from the compiler, which could otherwise see that it is an
    // ACounter and replace the virtual call by its body.
    benchmark::DoNotOptimize(handler);
    std::deque<Record> queue;
    for (auto _ : state) {
        g_handled = 0;
        for (int done = 0; done < kMessages; done += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                queue.push_back(Record{nullptr, WM_USER + static_cast<UINT>(i % 20), 1, 0});
            while (!queue.empty()) {
                // The handler gets a reference into the queue, so the record may be popped only
                // after the call returns.
                handler->handle(queue.front());
                queue.pop_front();
            }
        }
        if (g_handled != kMessages)
            state.SkipWithError("messages lost");
    }
}
BENCHMARK(BM_DequeVirtual)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kColumns = 20;
constexpr int kRows = 15; // 300 controls
// Integer division: 1024 / 20 gives 51, so the columns cover 1020 pixels and 4 stay free at the
// right. 768 / 15 is also 51 and leaves 3 free at the bottom.
constexpr int kCellWidth = kWidth / kColumns;
constexpr int kCellHeight = kHeight / kRows;

std::string labelOf(int index)
{
    return "Item " + std::to_string(index + 1);
}

// Cells run row by row, each inset by 2 pixels on every side. Index 21 is column 1, row 1: x = y =
// 51 + 2 = 53, and the far edges are 53 + 47 = 100. The next button starts at 104, a gap of 4.
RECT cellOf(int index)
{
    const int x = (index % kColumns) * kCellWidth + 2;
    const int y = (index / kColumns) * kCellHeight + 2;
    return RECT{x, y, x + kCellWidth - 4, y + kCellHeight - 4};
}

void BM_FullRedraw(benchmark::State& state)
{
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "BenchRedrawWindow";
    // A class background may be a system colour index plus one in place of a brush handle; the one
    // keeps index 0 distinct from a null brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&c);
    HWND top = CreateWindowEx(0, "BenchRedrawWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                              nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < kColumns * kRows; ++i) {
        const RECT r = cellOf(i);
        // For a child window the menu argument carries the control identifier, here 1000 to 1299.
        CreateWindowEx(0, "Button", labelOf(i).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, r.left, r.top,
                       r.right - r.left, r.bottom - r.top, top,
                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1000 + i)), nullptr, nullptr);
    }
    CBitmap shot;
    for (auto _ : state) {
        // RDW_ALLCHILDREN takes the buttons in, and RDW_UPDATENOW paints before the call returns,
        // so composeWindow finds the new picture and not a pending one.
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        if (composeWindow(top, &shot) != 1)
            state.SkipWithError("the window was not composed");
    }
    DestroyWindow(top);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file and pixel size of the GUI font, as the window layer draws it.
struct GuiFont {
    std::string file;
    int ppem = 0;
};

// The size comes from the stock font, the file from a fontconfig match on a fixed family name. A
// negative lfHeight is a character height, so -11 gives a ppem of 11. If nothing matches, file
// stays empty, and the caller must test for that.
GuiFont guiFont()
{
    GuiFont font;
    LOGFONT lf{};
    static_cast<CFont*>(CGdiObject::stockObject(DEFAULT_GUI_FONT))->GetLogFont(&lf);
    font.ppem = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        // The string belongs to match, so it is copied before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            font.file = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return font;
}

// r and b are exclusive, as in RECT: l = 2, r = 49 fills columns 2 to 48. Colour channels of 0 to
// 255 are scaled to cairo's 0 to 1.
void fillRect(cairo_t* cr, int l, int t, int r, int b, COLORREF colour)
{
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_fill(cr);
}

void BM_CairoRedraw(benchmark::State& state)
{
    const GuiFont font = guiFont();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The order matters: an empty name stops before FreeType starts, and FT_New_Face needs the
    // initialised library.
    if (font.file.empty() || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, font.file.c_str(), 0, &face) != 0) {
        state.SkipWithError("the GUI font was not found");
        return;
    }
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_font_options_t* options = cairo_font_options_create();
    // The window layer draws hinted glyphs with grey anti-aliasing.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    std::vector<std::string> labels;
    for (int i = 0; i < kColumns * kRows; ++i)
        labels.push_back(labelOf(i));
    const COLORREF faceColour = gdi::GetSysColor(COLOR_BTNFACE);
    const COLORREF light = gdi::GetSysColor(COLOR_3DLIGHT);
    const COLORREF dark = gdi::GetSysColor(COLOR_3DDKSHADOW);
    const COLORREF highlight = gdi::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = gdi::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF ink = gdi::GetSysColor(COLOR_BTNTEXT);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        // Applies to the rectangles; the glyphs follow the font options set below.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_font_face(cr, cairoFace);
        cairo_set_font_size(cr, font.ppem);
        cairo_set_font_options(cr, options);
        fillRect(cr, 0, 0, kWidth, kHeight, faceColour);
        for (int i = 0; i < kColumns * kRows; ++i) {
            const RECT r = cellOf(i);
            // Face first, then the outer ring, then the inner one, each over what lies beneath.
            // Cell 0 spans 2 to 48: the outer ring lies on 2 and 48, the inner on 3 and 47. Dark
            // comes after light, so it wins the shared corners, such as pixel (48, 2).
            fillRect(cr, r.left, r.top, r.right, r.bottom, faceColour);
            fillRect(cr, r.left, r.top, r.right, r.top + 1, light);
            fillRect(cr, r.left, r.top, r.left + 1, r.bottom, light);
            fillRect(cr, r.left, r.bottom - 1, r.right, r.bottom, dark);
            fillRect(cr, r.right - 1, r.top, r.right, r.bottom, dark);
            fillRect(cr, r.left + 1, r.top + 1, r.right - 1, r.top + 2, highlight);
            fillRect(cr, r.left + 1, r.top + 1, r.left + 2, r.bottom - 1, highlight);
            fillRect(cr, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, shadow);
            fillRect(cr, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, shadow);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, labels[i].c_str(), &extents);
            cairo_set_source_rgb(cr, GetRValue(ink) / 255.0, GetGValue(ink) / 255.0, GetBValue(ink) / 255.0);
            // Centres by advance width: in cell 0 an advance of 31 starts at (2 + 49 - 31) / 2 =
            // 10. Cairo places text by its baseline, so y lies below the middle: with a ppem of 10
            // it is (51 + 7) / 2 = 29, against a middle of 25.5.
            cairo_move_to(cr, (r.left + r.right - extents.x_advance) / 2,
                          (r.top + r.bottom + font.ppem * 0.7) / 2);
            cairo_show_text(cr, labels[i].c_str());
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(surface);
    cairo_font_options_destroy(options);
    // The cairo face draws through the FreeType face, which in turn belongs to the library, so
    // they are given up in that order.
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_CairoRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The strings repeat the benchmark function names, so renaming a function means changing them
    // here too.
    return vxbench::runAndReport(argc, argv,
                                 {{"window messages / deque and virtual call", "BM_WindowMessages",
                                   "BM_DequeVirtual", 10.0, vxbench::Goal::atMost},
                                  {"full redraw of 300 controls / bare cairo", "BM_FullRedraw",
                                   "BM_CairoRedraw", 1.5, vxbench::Goal::atMost}});
}
