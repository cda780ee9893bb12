// Image lists: strips cut into images with masks, removal, drawing styles, refused handles.
#include "ui/controls/ImageList.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"

#include <gtest/gtest.h>

namespace
{

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// A strip of `count` 4 × 4 images: image n is filled with colours[n], its left column masked.
void makeStrip(CBitmap& strip, CBitmap& mask, const std::vector<COLORREF>& colours)
{
    const int width = 4 * static_cast<int>(colours.size());
    ASSERT_TRUE(strip.CreateBitmap(width, 4, 1, 24));
    ASSERT_TRUE(mask.CreateBitmap(width, 4, 1, 1));
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < 4; ++y) {
            strip.SetPixel(x, y, colours[static_cast<std::size_t>(x / 4)]);
            mask.SetPixel(x, y, x % 4 == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
}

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
    EXPECT_EQ(list.Add(&strip, &mask), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(list.Add(&strip, &mask), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    EXPECT_TRUE(list.Remove(1));
    EXPECT_FALSE(list.Remove(9));
    EXPECT_EQ(ImageList_GetImageCount(list), 5);

    Canvas canvas(8, 4, kGrey);
    EXPECT_TRUE(list.Draw(&canvas.dc, 1, POINT{0, 0}, ILD_NORMAL)); // blue now
    EXPECT_EQ(canvas.bitmap.GetPixel(2, 2), kBlue);
    EXPECT_EQ(canvas.bitmap.GetPixel(0, 2), kGrey) << "the masked column shows what is below";
    EXPECT_FALSE(list.Draw(&canvas.dc, 5, POINT{0, 0}, ILD_NORMAL));

    EXPECT_TRUE(list.Remove(-1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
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
    CImageList unmasked;
    ASSERT_TRUE(unmasked.Create(4, 4, ILC_COLOR24, 1, 1));
    ASSERT_EQ(unmasked.Add(&strip, &mask), 0);
    CImageList keyed;
    ASSERT_TRUE(keyed.Create(4, 4, ILC_MASK, 1, 1));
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
        EXPECT_TRUE(c.list->Draw(&canvas.dc, 0, POINT{1, 1}, c.style));
        EXPECT_EQ(canvas.bitmap.GetPixel(3, 3), c.inside);
        EXPECT_EQ(canvas.bitmap.GetPixel(1, 3), c.maskedColumn);
        EXPECT_EQ(canvas.bitmap.GetPixel(5, 5), kGrey) << "nothing outside the image";
    }
    Canvas blended(6, 6, kGrey);
    list.Draw(&blended.dc, 0, POINT{0, 0}, ILD_BLEND50);
    EXPECT_NE(blended.bitmap.GetPixel(2, 2), kRed);
}
