// Image lists: strips cut into images with masks, removal, drawing styles, refused handles, and
// the drag image drawn over the composed screen.
#include "ui/controls/ImageList.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "support/TempFolder.h"
#include "ui/window/CWnd.h"

#include <gtest/gtest.h>

namespace
{

// Checks image lists by the pixels they produce: bitmaps are added to a list, drawn onto a grey
// canvas or over a composed window, and read back with GetPixel. The first two tests take their
// sources from makeStrip and their target from Canvas, so a pixel that is still grey there was not
// painted. The drag test goes through static CImageList calls whose state is read with
// dragImageState, so its steps depend on their order from BeginDrag to EndDrag.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// A strip of `count` 4 × 4 images: image n is filled with colours[n], its left column masked.
void makeStrip(CBitmap& strip, CBitmap& mask, const std::vector<COLORREF>& colours)
{
    const int width = 4 * static_cast<int>(colours.size());
    // ASSERT_TRUE returns only from the function it stands in, so after a failure here the calling
    // test is marked failed but carries on.
    ASSERT_TRUE(strip.CreateBitmap(width, 4, 1, 24));
    ASSERT_TRUE(mask.CreateBitmap(width, 4, 1, 1));
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < 4; ++y) {
            strip.SetPixel(x, y, colours[static_cast<std::size_t>(x / 4)]);
            // White mask pixels let the background through and black ones are opaque; in a
            // 12-pixel strip the columns 0, 4 and 8 are white.
            mask.SetPixel(x, y, x % 4 == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
}

// Members are destroyed in reverse order, so the DC goes before the bitmap selected into it.
struct Canvas {
    CBitmap bitmap;
    CDC dc;
    Canvas(int w, int h, COLORREF fill)
    {
        bitmap.CreateBitmap(w, h, 1, 24);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(ARect(0, 0, w, h), fill);
    }
};

} // namespace

TEST(ImageList, StripsAreCutIntoImagesThatCanBeReplacedAndRemoved)
{
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
    EXPECT_EQ(ImageList_Create(16, 5000, ILC_MASK, 1, 1), nullptr);
    CImageList list;
    ASSERT_TRUE(list.Create(4, 4, ILC_COLOR16 | ILC_MASK, 1, 1));
    CBitmap strip, mask;
    makeStrip(strip, mask, {kRed, kGreen, kBlue});
    // Add returns the index of the first new image: 0 for the first three, then 3 for the next
    // three, although the list was created with room for one.
    EXPECT_EQ(list.Add(&strip, &mask), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(list.Add(&strip, &mask), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    // Later images move down: red, green, blue, red, green, blue becomes red, blue, red, green,
    // blue, which leaves 4 as the last valid index.
    EXPECT_TRUE(list.Remove(1));
    EXPECT_FALSE(list.Remove(9));
    EXPECT_EQ(ImageList_GetImageCount(list), 5);

    Canvas canvas(8, 4, kGrey);
    EXPECT_TRUE(list.Draw(&canvas.dc, 1, POINT{0, 0}, ILD_NORMAL)); // blue now
    EXPECT_EQ(canvas.bitmap.GetPixel(2, 2), kBlue);
    EXPECT_EQ(canvas.bitmap.GetPixel(0, 2), kGrey) << "the masked column shows what is below";
    EXPECT_FALSE(list.Draw(&canvas.dc, 5, POINT{0, 0}, ILD_NORMAL));

    // Index -1 empties the list but keeps it usable, so the count is 0 and not the -1 of a refused
    // handle.
    EXPECT_TRUE(list.Remove(-1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    // Copied first, so that the old handle value can still be passed in after the list is
    // destroyed.
    const HIMAGELIST handle = list.m_hImageList;
    list.DeleteImageList();
    EXPECT_EQ(ImageList_GetImageCount(handle), -1) << "a destroyed list's handle is refused";
    EXPECT_EQ(ImageList_Add(handle, &strip, &mask), -1);
}

TEST(ImageList, DrawingStyles)
{
    CImageList list;
    ASSERT_TRUE(list.Create(4, 4, ILC_MASK, 1, 1));
    CBitmap strip, mask;
    makeStrip(strip, mask, {kRed});
    ASSERT_EQ(list.Add(&strip, &mask), 0);
    // Created without ILC_MASK, so the mask given to Add has no effect and the left column is
    // painted too.
    CImageList unmasked;
    ASSERT_TRUE(unmasked.Create(4, 4, ILC_COLOR24, 1, 1));
    ASSERT_EQ(unmasked.Add(&strip, &mask), 0);
    CImageList keyed;
    ASSERT_TRUE(keyed.Create(4, 4, ILC_MASK, 1, 1));
    // This overload masks every pixel of the given colour; the strip is wholly red, so nothing of
    // it is drawn.
    ASSERT_EQ(keyed.Add(&strip, kRed), 0);

    struct Case {
        const char* name;
        CImageList* list;
        UINT style;
        COLORREF inside;
        COLORREF maskedColumn;
    };
    const Case cases[] = {
        {"normal", &list, ILD_NORMAL, kRed, kGrey},
        {"transparent", &list, ILD_TRANSPARENT, kRed, kGrey},
        {"the mask", &list, ILD_MASK, RGB(0, 0, 0), RGB(255, 255, 255)},
        {"a list without masks is opaque", &unmasked, ILD_NORMAL, kRed, kRed},
        {"a mask colour", &keyed, ILD_NORMAL, kGrey, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 6, kGrey);
        // Drawn at (1, 1), the image covers 1 to 4 both ways: (3, 3) is its pixel (2, 2), (1, 3)
        // lies in its masked column and (5, 5) is just outside.
        EXPECT_TRUE(c.list->Draw(&canvas.dc, 0, POINT{1, 1}, c.style));
        EXPECT_EQ(canvas.bitmap.GetPixel(3, 3), c.inside);
        EXPECT_EQ(canvas.bitmap.GetPixel(1, 3), c.maskedColumn);
        EXPECT_EQ(canvas.bitmap.GetPixel(5, 5), kGrey) << "nothing outside the image";
    }
    Canvas blended(6, 6, kGrey);
    list.Draw(&blended.dc, 0, POINT{0, 0}, ILD_BLEND50);
    EXPECT_NE(blended.bitmap.GetPixel(2, 2), kRed);
}

// The drag image is drawn over the composed windows at the pointer, its hot spot on the point,
// with a cursor image merged in; hidden and ended drags leave the windows as they are.
TEST(ImageList, TheDragImageIsDrawnOverTheScreen)
{
    vxtest::TempFolder folder("imagelist");
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "ImageListDragWindow";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&c);
    CWnd window;
    // A popup without a border at x = 30000, so a screen x less 30000 is the x in the composed
    // bitmap.
    ASSERT_TRUE(window.CreateEx(0, "ImageListDragWindow", "", WS_POPUP | WS_VISIBLE, 30000, 0, 64, 48,
                                nullptr, nullptr));
    window.UpdateWindow();

    CImageList list;
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 1));
    CBitmap image, mask;
    ASSERT_TRUE(image.CreateBitmap(16, 16, 1, 24));
    ASSERT_TRUE(mask.CreateBitmap(16, 16, 1, 1));
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            image.SetPixel(x, y, kBlue);
            mask.SetPixel(x, y, (x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0)); // a checkerboard
        }
    ASSERT_EQ(list.Add(&image, &mask), 0);
    ASSERT_EQ(list.Add(LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW))), 1);

    EXPECT_FALSE(CImageList::DragMove(CPoint(0, 0))) << "no drag yet";
    ASSERT_TRUE(list.BeginDrag(0, CPoint(8, 15)));
    EXPECT_FALSE(list.BeginDrag(0, CPoint(8, 15))) << "one drag at a time";
    // The cursor's point (6, 0) is laid on the hot spot (8, 15), which puts its corner at (2, 15):
    // 2 + 16 = 18 wide and 15 + 16 = 31 high.
    ASSERT_TRUE(list.SetDragCursorImage(1, CPoint(6, 0)));
    ADragImageState state = dragImageState();
    EXPECT_TRUE(state.dragging);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(state.size.cx, 18) << "the cursor (16 wide, from x = 2) widens the image";
    EXPECT_EQ(state.size.cy, 31);
    EXPECT_EQ(state.hotspot.x, 8);
    EXPECT_EQ(state.hotspot.y, 15);

    ASSERT_TRUE(CImageList::DragEnter(nullptr, CPoint(30000 + 20, 20)));
    ASSERT_TRUE(CImageList::DragMove(CPoint(30000 + 30, 20)));
    state = dragImageState();
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(state.hotspotScreen.x, 30030);
    CBitmap composed;
    ASSERT_TRUE(composeWindow(window.m_hWnd, &composed));
    ASSERT_EQ(composed.WritePNG((folder.path() / "drag.png").c_str()), 1);
    // Image pixel (0, 0) is opaque and lands at the point minus the hot spot: (22, 5).
    EXPECT_EQ(composed.GetPixel(22, 5), kBlue);
    // Image pixel (1, 0) has an odd sum, so the checkerboard masks it.
    EXPECT_NE(composed.GetPixel(23, 5), kBlue) << "masked pixels show the window";
    // The cursor's point (6, 0) is on the hot spot, so its tip (0, 0) is 6 to the left of it.
    EXPECT_EQ(composed.GetPixel(24, 20), RGB(0, 0, 0));

    CImageList::DragShowNolock(FALSE);
    ASSERT_TRUE(composeWindow(window.m_hWnd, &composed));
    EXPECT_NE(composed.GetPixel(22, 5), kBlue);
    // Shown again first, so that it is DragLeave that hides the image.
    CImageList::DragShowNolock(TRUE);
    CImageList::DragLeave(nullptr);
    ASSERT_TRUE(composeWindow(window.m_hWnd, &composed));
    EXPECT_NE(composed.GetPixel(22, 5), kBlue);
    CImageList::EndDrag();
    EXPECT_FALSE(dragImageState().dragging);
}
