// Icons and cursors with pixels: resource icons and cursors (shared handles, hot spots), icon
// files with PNG and bitmap images, the drawn standard and drag cursors, and a window whose icon
// button and icon static are composed into a PNG.
#include "ui/window/WinIcon.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "support/TempFolder.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dragdrop/DragDrop.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr char kModule[] = "uitest";
// These must equal the pixel values in the test images exactly, since the tests compare without
// tolerance. The yellow is expected at (16, 16) both in icon 303 and in button.png, so a change to
// either picture means a change here.
constexpr COLORREF kYellow = RGB(255, 220, 0);
constexpr COLORREF kBlueDisc = RGB(0, 60, 200);
constexpr COLORREF kRedDiamond = RGB(220, 0, 0);

// Pixels are stored row by row from the top, each as 0xAARRGGBB, while a COLORREF keeps red in its
// lowest byte, so the channels are repacked through RGB. The alpha is dropped: a fully transparent
// pixel still reports its stored colour. The image must be decoded and the point inside it, as
// nothing is checked here.
COLORREF pixelOf(const AIconImage& image, int x, int y)
{
    const std::uint32_t v = image.argb[static_cast<std::size_t>(y) * image.width + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}
unsigned alphaOf(const AIconImage& image, int x, int y)
{
    return image.argb[static_cast<std::size_t>(y) * image.width + x] >> 24;
}

// Writes the low byte first, as icon files and bitmap headers need whatever the host's byte order:
// 24 becomes 18 00 in hex.
void put16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 4 x 4 icon image as an icon file stores it: 24-bit colour rows then the AND mask, both bottom
// up, the height doubled. Colour: green left half, magenta right half; the mask clears the top row.
std::string bitmapImage()
{
    std::string out;
    // The bitmap header is 40 bytes: its own size, width 4, height 8 (4 colour rows plus 4 mask
    // rows), one plane, 24 bits, then six zero fields of 4 bytes each.
    put32(out, 40);
    put32(out, 4);
    put32(out, 8);
    put16(out, 1);
    put16(out, 24);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    // The explicit length of 3 keeps the zero bytes, which would otherwise end the string early.
    // Pixels are stored blue first, but green and magenta read the same in either order.
    for (int row = 0; row < 4; ++row) // bottom up; 12 bytes a row, already a multiple of 4
        for (int x = 0; x < 4; ++x)
            out += x < 2 ? std::string("\x00\xff\x00", 3) : std::string("\xff\x00\xff", 3);
    for (int row = 0; row < 4; ++row) { // bottom up: the last row written is the top row
        // One bit a pixel, the leftmost in the highest bit, so 0xF0 marks all four pixels of the
        // row as transparent. Each mask row is padded to 4 bytes, which brings the whole image to
        // 40 + 48 + 16 = 104 bytes.
        out += static_cast<char>(row == 3 ? 0xF0 : 0x00);
        out += std::string(3, '\0');
    }
    return out;
}

// An icon file of the given images (their directory sizes as given).
std::string iconFile(const std::vector<std::pair<int, std::string>>& images)
{
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. With two images
    // the first lies at 6 + 32 = 38; if it is 104 bytes long, the second lies at 142. The data
    // must then be appended in the same order as the entries.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [side, bytes] : images) {
        // Width and height take one byte each, so a side must be below 256 to be stored as given.
        // The six zero bytes after them, the size and the offset complete the 16-byte entry.
        out += static_cast<char>(side);
        out += static_cast<char>(side);
        out += std::string(6, '\0');
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& image : images)
        out += image.second;
    return out;
}

} // namespace

TEST(Icons, ResourceIconsAndCursorsAreSharedAndHoldTheirPixels)
{
    HICON icon = LoadResourceIcon(kModule, 303);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadResourceIcon(kModule, 303), icon) << "loaded once, the same handle after";
    EXPECT_EQ(LoadResourceIcon(nullptr, 303), icon) << "found among the registered modules";
    AIconImage image;
    ASSERT_TRUE(vxGetIconImage(icon, &image));
    EXPECT_FALSE(image.cursor);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    EXPECT_EQ(pixelOf(image, 16, 16), kYellow);
    EXPECT_EQ(pixelOf(image, 5, 16), kBlueDisc);
    EXPECT_EQ(alphaOf(image, 0, 0), 0u);
    EXPECT_EQ(alphaOf(image, 16, 1), 128u) << "the half-transparent ring";

    HCURSOR cursor = LoadResourceCursor(kModule, 304);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(vxGetIconImage(cursor, &image));
    EXPECT_TRUE(image.cursor);
    EXPECT_EQ(image.hotspot.x, 7);
    EXPECT_EQ(image.hotspot.y, 7);
    EXPECT_EQ(pixelOf(image, 7, 7), kRedDiamond);
    EXPECT_TRUE(DestroyIcon(cursor)) << "a shared cursor is not freed";
    // Passing no image only asks whether the handle is still known, which shows that the
    // DestroyIcon above reported success without releasing the cursor.
    EXPECT_TRUE(vxGetIconImage(cursor, nullptr));

    struct Missing {
        const char* module;
        UINT id;
    };
    // The three misses differ: a known module without the id, an unknown module, and a search of
    // all the registered modules that finds nothing.
    for (const Missing& m : {Missing{kModule, 999}, Missing{"nosuchmodule", 304}, Missing{nullptr, 999}}) {
        SCOPED_TRACE(std::to_string(m.id));
        EXPECT_EQ(LoadResourceCursor(m.module, m.id), nullptr);
    }
    EXPECT_EQ(LoadResourceCursor(kModule, 303), nullptr) << "an icon, not a cursor";
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(304)), nullptr) << "no instance: standard cursors only";
    EXPECT_FALSE(vxGetIconImage(reinterpret_cast<HICON>(std::uintptr_t{1008}), &image));
}

TEST(Icons, IconFilesWithPngAndBitmapImages)
{
    vxtest::TempFolder folder("icons");
    std::ifstream in(std::string(VX_SOURCE_DIR) + "/tests/platform/ui/resources/button.png",
                     std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty());
    // The same file claiming 5000 x 5000 pixels in its header.
    std::string hugePng = png;
    // In a PNG the width and height follow the 8-byte signature and the 8-byte start of the first
    // chunk, hence offset 16. Both are big-endian, and 0x1388 is 5000.
    hugePng.replace(16, 8, std::string("\x00\x00\x13\x88\x00\x00\x13\x88", 8));
    struct Case {
        const char* what;
        std::string file;
        int smallSide;         // 0: no icons
        bool smallHasPixels;   // decoded
        COLORREF topLeft;      // of the small image, when decoded and opaque there
        unsigned topLeftAlpha; // of the small image
        COLORREF bottomRight;  // of the small image
    };
    // An image that lies within the file but cannot be decoded still gives icons, with the
    // directory's size and no pixels. The file cut to 30 bytes holds the 22 bytes of header and
    // entry and only 8 of the image, so it gives none. The bitmap cut to 40 + 48 bytes ends just
    // before its mask.
    const std::vector<Case> cases = {
        {"bitmap and PNG", iconFile({{4, bitmapImage()}, {32, png}}), 4, true, RGB(0, 255, 0), 0,
         RGB(255, 0, 255)},
        {"undecodable image", iconFile({{16, std::string(40, 'x')}}), 16, false, 0, 0, 0},
        {"PNG image too large for an icon", iconFile({{16, hugePng}}), 16, false, 0, 0, 0},
        {"image past the end", iconFile({{16, bitmapImage()}}).substr(0, 30), 0, false, 0, 0, 0},
        {"bitmap too short for its mask", iconFile({{4, bitmapImage().substr(0, 40 + 48)}}), 4, false, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder.path() / "App.ico";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before ExtractIconEx opens it. Each case overwrites the previous one's file.
        std::ofstream(path, std::ios::binary) << c.file;
        HICON large = nullptr;
        HICON small = nullptr;
        const UINT made = ExtractIconEx(path.c_str(), 0, &large, &small, 1);
        if (c.smallSide == 0) {
            EXPECT_EQ(made, 0u);
            continue;
        }
        // Both handles are counted, even when the file has a single image to serve as large and
        // small. In the first case the 4 x 4 image becomes the small icon and the 32 x 32 PNG the
        // large one.
        ASSERT_EQ(made, 2u);
        AIconImage image;
        ASSERT_TRUE(vxGetIconImage(small, &image));
        EXPECT_EQ(image.width, c.smallSide);
        EXPECT_EQ(image.argb.empty(), !c.smallHasPixels);
        if (c.smallHasPixels) {
            EXPECT_EQ(alphaOf(image, 0, 0), c.topLeftAlpha) << "the AND mask clears the top row";
            // The mask changes only the alpha: the pixel is transparent, yet its green is still
            // stored.
            EXPECT_EQ(pixelOf(image, 0, 0), c.topLeft);
            EXPECT_EQ(alphaOf(image, 3, 3), 255u);
            EXPECT_EQ(pixelOf(image, 3, 3), c.bottomRight);
            ASSERT_TRUE(vxGetIconImage(large, &image));
            EXPECT_EQ(image.width, 32);
            EXPECT_EQ(pixelOf(image, 16, 16), kYellow);
        }
        // Icons extracted from a file belong to the caller, unlike the shared resource icons, so
        // destroying one really ends its handle and a second attempt must fail.
        EXPECT_TRUE(DestroyIcon(small));
        EXPECT_FALSE(DestroyIcon(small)) << "freed once";
        EXPECT_TRUE(DestroyIcon(large));
    }
}

TEST(Icons, TheStandardAndDragCursorsAreDrawn)
{
    vxtest::TempFolder folder("cursors");
    const std::uintptr_t ids[] = {IDC_ARROW,       IDC_IBEAM,       IDC_WAIT,         IDC_CROSS,
                                  IDC_UPARROW,     IDC_SIZENWSE,    IDC_SIZENESW,     IDC_SIZEWE,
                                  IDC_SIZENS,      IDC_SIZEALL,     IDC_NO,           VX_IDC_DRAGMOVE,
                                  VX_IDC_DRAGCOPY, VX_IDC_DRAGLINK, VX_IDC_DRAGSCROLL};
    constexpr int kCount = sizeof ids / sizeof ids[0];
    CBitmap sheet;
    // Each cursor gets a cell 34 pixels wide, its 32 pixels plus a margin of one on either side.
    // Cursor 2, for example, is drawn from x = 69 to 100.
    ASSERT_TRUE(sheet.CreateBitmap(34 * kCount, 34, 1, 24));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&sheet);
    dc.FillSolidRect(ARect(0, 0, 34 * kCount, 34), RGB(0, 128, 128));
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(ids[i]);
        const auto cursor = reinterpret_cast<HCURSOR>(ids[i]);
        AIconImage image;
        ASSERT_TRUE(vxGetIconImage(cursor, &image));
        EXPECT_TRUE(image.cursor);
        ASSERT_EQ(image.width, 32);
        int black = 0, white = 0, clear = 0;
        // Transparent pixels are counted first, whatever colour they store. Anything visible that
        // isn't pure black counts as white, so the three counts add up to the number of pixels.
        for (std::uint32_t v : image.argb)
            (v >> 24) == 0 ? ++clear : (v & 0xFFFFFF) == 0 ? ++black : ++white;
        EXPECT_GT(black, 10);
        EXPECT_GT(white, 10);
        EXPECT_GT(clear, 400);
        EXPECT_EQ(alphaOf(image, image.hotspot.x, image.hotspot.y), 255u) << "the hot spot is on the cursor";
        ASSERT_TRUE(vxDrawIcon(&dc, 34 * i + 1, 1, cursor));
    }
    // The arrow is cursor 0, drawn at (1, 1), so this is its own pixel (0, 0).
    EXPECT_EQ(sheet.GetPixel(1, 1), RGB(0, 0, 0)) << "the arrow's tip";
    EXPECT_EQ(sheet.GetPixel(1 + 20, 1 + 2), RGB(0, 128, 128)) << "beside the arrow: what was there";
    ASSERT_EQ(sheet.WritePNG((folder.path() / "cursors.png").c_str()), 1);
    EXPECT_FALSE(vxDrawIcon(&dc, 0, 0, nullptr));
}

TEST(Icons, IconControlsDrawTheirPixels)
{
    vxtest::TempFolder folder("iconwindow");
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "IconTestWindow";
    // A window class takes a system colour as its index plus one, so that index 0 is not mistaken
    // for a null brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&c);
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, "IconTestWindow", "", WS_POPUP | WS_VISIBLE, 31000, 0, 160, 100, nullptr,
                                nullptr));
    HICON icon = LoadResourceIcon(kModule, 303);
    ASSERT_NE(icon, nullptr);
    HWND button =
        CreateWindowEx(0, "Button", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_ICON, 8, 8, 48, 48,
                       window.m_hWnd, reinterpret_cast<HMENU>(std::uintptr_t{100}), nullptr, nullptr);
    HWND still =
        CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_ICON, 64, 16, 32, 32, window.m_hWnd,
                       reinterpret_cast<HMENU>(std::uintptr_t{101}), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(still, nullptr);
    // The two messages carry the handle differently: BM_SETIMAGE has the image type in wParam and
    // the icon in lParam, STM_SETICON has the icon in wParam.
    SendMessage(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    SendMessage(still, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN includes the two controls,
    // so the icons are on them before the window is composed.
    RedrawWindow(window.m_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    CBitmap shot;
    ASSERT_TRUE(composeWindow(window.m_hWnd, &shot));
    ASSERT_EQ(shot.WritePNG((folder.path() / "icons.png").c_str()), 1);

    // The button centres the icon in its face (48 x 48 at (8, 8)): the icon's middle at (32, 32).
    EXPECT_EQ(shot.GetPixel(32, 32), kYellow);
    // The icon's left edge is at 8 + 24 - 16 = 16, so x = 20 is its column 4, left of the yellow,
    // where the disc is blue.
    EXPECT_EQ(shot.GetPixel(8 + 24 - 16 + 4, 32), kBlueDisc);
    // The static draws it at its top-left corner.
    EXPECT_EQ(shot.GetPixel(64 + 16, 16 + 16), kYellow);
    EXPECT_EQ(shot.GetPixel(64, 16), gdi::GetSysColor(COLOR_BTNFACE)) << "transparent corner";
    // The half-transparent ring blends the blue over the face.
    const COLORREF ring = shot.GetPixel(64 + 16, 16 + 1);
    EXPECT_NE(ring, kBlueDisc);
    EXPECT_NE(ring, gdi::GetSysColor(COLOR_BTNFACE));
    window.DestroyWindow();
}

TEST(Icons, AFramesSmallIconShowsInItsCaption)
{
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "IconCaptionWindow";
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&c);
    HWND frame = CreateWindowEx(0, "IconCaptionWindow", "Title", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                32000, 0, 200, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    CBitmap before;
    // Taken before the icon is set, so that the yellow found later can only have come from
    // WM_SETICON.
    ASSERT_TRUE(composeWindow(frame, &before));
    HICON icon = LoadResourceIcon(kModule, 303);
    SendMessage(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    CBitmap after;
    ASSERT_TRUE(composeWindow(frame, &after));
    // The caption starts inside the frame; the 32 x 32 icon is drawn at 16 x 16 two pixels in.
    const RECT in = nonClientInsets(WS_OVERLAPPED | WS_CAPTION, 0);
    const int left = in.left + 2;
    // The left inset serves as the frame's thickness at the top too. What remains of the top
    // inset, less one row, is the caption's height, in which the 16-pixel icon is centred. With
    // insets of 3 and 22, for instance, the caption is 18 high and the icon starts at 3 + 1 = 4.
    const int top = in.left + (in.top - 1 - in.left - 16) / 2;
    // At half size, (8, 8) corresponds to (16, 16) in the full icon and (2, 8) to (4, 16), so the
    // same yellow centre and blue disc are sampled as in the other tests.
    EXPECT_EQ(after.GetPixel(left + 8, top + 8), kYellow);
    EXPECT_EQ(after.GetPixel(left + 2, top + 8), kBlueDisc);
    EXPECT_NE(before.GetPixel(left + 8, top + 8), kYellow);
    DestroyWindow(frame);
}
