// The splash window: the generated gradient when "splash.bmp" is missing or damaged, a sound BMP
// shown at its own size, the status band repainted alone, and the information window closing on
// the first key or click (also on its frame) while the start-up window ignores input.
#include "tavion/ui/ASplashWindow.h"
#include "ui/resources/ABitmapFile.h"
#include "ui/resources/AResources.h"
#include "ui/window/CWnd.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Pumps this thread's queue as the application's loop does: each message is offered to the
// windows' PreTranslateMessage first.
void pump()
{
    // PeekMessage does not block, so the loop ends once the queue is empty. A message taken by
    // WalkPreTranslateTree must not be dispatched as well. The WM_CHAR that TranslateMessage posts
    // is picked up by a later turn of the same loop.
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (CWnd::WalkPreTranslateTree(nullptr, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Little-endian, as BMP headers need: 310 (0x136) is stored as 36 01 00 00. The caller must
    // leave four bytes from `at`; nothing is checked here.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 24-bit bottom-up BMP of w x h pixels whose pixel (x, y) is (x * 20, y * 30, 99) as red,
// green, blue.
std::vector<uint8_t> makeBmp(int w, int h)
{
    // Rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and give (240 + 31) /
    // 32 * 4 = 32. With 8 rows the whole file is 54 + 256 = 310 bytes.
    const size_t stride = ((size_t(w) * 24 + 31) / 32) * 4;
    std::vector<uint8_t> b(54 + stride * size_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(w));
    put32(b, 22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    put32(b, 34, uint32_t(stride * size_t(h)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row 0 is stored last: with h = 8 it starts at 54 + 32 * 7 = 278. The bytes of a
            // pixel go blue, green, red, and the products wrap at 256, so green is 14 at y = 9.
            uint8_t* p = &b[54 + stride * size_t(h - 1 - y) + size_t(x) * 3];
            p[0] = 99;
            p[1] = uint8_t(y * 30);
            p[2] = uint8_t(x * 20);
        }
    return b;
}

// Gives each test its own temporary folder, and helpers that compare what a window really painted
// with the expected pixels.
class Splash : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AInput::reset();
        // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds
        // the folder's name.
        char pattern[] = "/tmp/vx-splash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Windows local to the test body are already destroyed here. Messages still queued are
        // used up before the input state is reset, so they do not reach the next test.
        pump();
        AInput::reset();
        // With an error_code remove_all does not throw for a file system error, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (m_dir / name).string();
        std::ofstream out(path, std::ios::binary);
        // The stream is closed when the function returns, so the file is complete before the
        // caller opens it.
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // The window's client pixels, written to a PNG and read back (0xAARRGGBB).
    std::vector<uint32_t> clientPixels(HWND window, int* w, int* h)
    {
        const std::string png = (m_dir / "client.png").string();
        CBitmap* surface = windowSurface(window);
        EXPECT_NE(surface, nullptr);
        // On this path w and h are left untouched, so callers set them to 0 first and check the
        // size before indexing.
        if (!surface || !surface->WritePNG(png.c_str()))
            return {};
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint32_t> argb;
        std::string error;
        EXPECT_TRUE(ui::decodeImageFile(bytes.data(), bytes.size(), w, h, &argb, &error)) << error;
        return argb;
    }
    static uint32_t gradient(int c, int r)
    {
        uint8_t bgr[3];
        ASplashWindow::gradientPixel(c, r, bgr);
        // gradientPixel delivers blue, green, red. They are reordered and given full alpha to
        // match the decoder's 0xAARRGGBB.
        return 0xFF000000u | (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | bgr[0];
    }
    static COLORREF gradientColour(int c, int r)
    {
        uint8_t bgr[3];
        ASplashWindow::gradientPixel(c, r, bgr);
        // The same pixel as a COLORREF, the form GetPixel returns; its byte order differs from
        // that of gradient().
        return RGB(bgr[2], bgr[1], bgr[0]);
    }
    void expectCentred(HWND window, int w, int h)
    {
        RECT r{};
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(GetWindowRect(window, &r));
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
        EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    }
    // Checks the gradient over the middle of the client area (clear of the text lines).
    void expectGradient(HWND window)
    {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = clientPixels(window, &w, &h);
        // Guards the indexing below. An empty result with w = h = 0 passes here and is caught by
        // the sample count at the end.
        ASSERT_EQ(px.size(), size_t(w) * size_t(h));
        int checked = 0;
        for (int y = 60; y < h - 60; y += 7)
            for (int x = 0; x < w; x += 11, ++checked)
                ASSERT_EQ(px[size_t(y) * size_t(w) + size_t(x)], gradient(x, y)) << x << "," << y;
        // Keeps the loop from passing without having compared anything. A client area of 476 x 292
        // would give 25 rows of 44 samples, 1100 in all.
        EXPECT_GT(checked, 500);
    }

    fs::path m_dir;
};

TEST_F(Splash, WithoutTheFileTheCentredWindowShowsTheGradient)
{
    ASplashWindow splash((m_dir / "splash.bmp").string());
    // The file is tried in the constructor, so the answer is known before any window exists.
    EXPECT_FALSE(splash.fromFile());
    ASSERT_EQ(splash.create(ASplashWindow::kStartup), 1);
    splash.showNow();
    pump();
    expectCentred(splash.m_hWnd, 476, 292);
    expectGradient(splash.m_hWnd);
    // The bitmap itself: first byte 128 + k, second 255 - k, third 255 r / 292.
    EXPECT_EQ(splash.getBitmap().GetPixel(475, 291), RGB((255 * 291) / 292, 255 - 126, 128 + 126));
}

TEST_F(Splash, ADamagedFileCountsAsMissing)
{
    // The sound file has 310 bytes; its size field now claims 314.
    std::vector<uint8_t> wrongSize = makeBmp(10, 8);
    put32(wrongSize, 2, uint32_t(wrongSize.size() + 4));
    std::vector<uint8_t> truncated = makeBmp(10, 8);
    truncated.resize(truncated.size() - 5);
    // The size field is set to the shortened 305 bytes, so it agrees with the file and only the
    // missing pixel data is left to notice.
    put32(truncated, 2, uint32_t(truncated.size()));
    std::vector<uint8_t> reserved = makeBmp(10, 8);
    // Byte 6 belongs to the reserved header fields, which must be zero.
    reserved[6] = 1;
    std::vector<uint8_t> badOffset = makeBmp(10, 8);
    // Pixel data at offset 20 would lie inside the 54 bytes of headers.
    put32(badOffset, 10, 20);
    std::vector<uint8_t> badImageSize = makeBmp(10, 8);
    // The rows take 256 bytes, not 7.
    put32(badImageSize, 34, 7);
    std::vector<uint8_t> badPlanes = makeBmp(10, 8);
    // The format allows only one colour plane.
    badPlanes[26] = 2;
    int n = 0;
    for (const auto* bytes : {&wrongSize, &truncated, &reserved, &badOffset, &badImageSize, &badPlanes}) {
        const std::string path = write("damaged" + std::to_string(n++) + ".bmp", *bytes);
        CBitmap loaded;
        std::string error;
        // n was already advanced when the path was built, so a failure printed as 1 concerns
        // damaged0.bmp.
        EXPECT_FALSE(ui::loadBitmapFile(path, &loaded, &error)) << n;
        EXPECT_FALSE(error.empty());
        ASplashWindow splash(path);
        EXPECT_FALSE(splash.fromFile()) << n;
        // The size is the gradient's, not the 10 x 8 of the damaged header.
        EXPECT_EQ(splash.getBitmapWidth(), 476);
        EXPECT_EQ(splash.getBitmapHeight(), 292);
    }
    // Not a regular file.
    const std::string folder = (m_dir / "folder.bmp").string();
    fs::create_directory(folder);
    ASplashWindow fromFolder(folder);
    EXPECT_FALSE(fromFolder.fromFile());
    // A link is not followed, even to a sound file.
    const std::string sound = write("sound.bmp", makeBmp(10, 8));
    const std::string link = (m_dir / "link.bmp").string();
    fs::create_symlink(sound, link);
    CBitmap linked;
    std::string why;
    // Loading the target directly first shows that the refusal below is due to the link and not to
    // the file's contents.
    EXPECT_TRUE(ui::loadBitmapFile(sound, &linked, &why)) << why;
    EXPECT_FALSE(ui::loadBitmapFile(link, &linked, &why));
    // The last damaged one still gives the gradient window.
    ASplashWindow splash((m_dir / "damaged0.bmp").string());
    ASSERT_EQ(splash.create(ASplashWindow::kStartup), 1);
    splash.showNow();
    pump();
    expectCentred(splash.m_hWnd, 476, 292);
    expectGradient(splash.m_hWnd);
}

TEST_F(Splash, ASoundFileIsShownAtItsOwnSize)
{
    const std::string path = write("splash.bmp", makeBmp(120, 90));
    ASplashWindow splash(path);
    ASSERT_TRUE(splash.fromFile());
    ASSERT_EQ(splash.create(ASplashWindow::kStartup), 1);
    splash.showNow();
    pump();
    expectCentred(splash.m_hWnd, 120, 90);
    // This also catches a picture loaded upside down: green is 2 * 30 = 60 here, whereas row 87
    // from the top has 2610 % 256 = 50.
    EXPECT_EQ(splash.getBitmap().GetPixel(3, 2), RGB(60, 60, 99));
    int w = 0, h = 0;
    const std::vector<uint32_t> px = clientPixels(splash.m_hWnd, &w, &h);
    // The loop below reads columns 0 to 7 of row 30, where green is 900 % 256 = 132.
    ASSERT_GT(w, 8);
    ASSERT_GT(h, 40);
    // Row 30, clear of the text lines: the file's pixels.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px[size_t(30) * size_t(w) + size_t(x)],
                  0xFF000000u | (uint32_t(x * 20) << 16) | (30u * 30u % 256u) << 8 | 99u)
            << x;
}

TEST_F(Splash, ChangeTextRepaintsOnlyTheStatusBand)
{
    ASplashWindow splash((m_dir / "splash.bmp").string());
    ASSERT_EQ(splash.create(ASplashWindow::kStartup), 1);
    splash.showNow();
    pump();
    CBitmap* surface = windowSurface(splash.m_hWnd);
    ASSERT_NE(surface, nullptr);
    const RECT band = splash.textBand();
    // Marks outside and inside the band; only the one inside is painted over.
    const COLORREF mark = RGB(255, 0, 255);
    // The marks go straight onto the surface without invalidating anything, so only a repaint that
    // covers them removes them. The gradient cannot be mistaken for one: its red stays below 255.
    surface->SetPixel(200, 120, mark);
    surface->SetPixel(band.left + 2, band.top + 1, mark);
    // Just right of the band at the same height: a repaint across the full window width would wipe
    // it out.
    surface->SetPixel(band.right + 3, band.top + 1, mark);
    // Counts the band's pixels that are not plain gradient, which is the text and any mark. The
    // lower edge is limited to the surface so that no row outside it is read.
    auto bandInk = [&] {
        int differing = 0;
        for (int y = band.top; y < std::min<int>(band.bottom, surface->GetHeight()); ++y)
            for (int x = band.left; x < band.right; ++x)
                differing += surface->GetPixel(x, y) != gradientColour(x, y) ? 1 : 0;
        return differing;
    };
    const int before = bandInk();
    // No pump() follows: the new text must be on the surface when changeText returns, and the last
    // check wants no update region left waiting.
    splash.changeText(AString("Loading fonts..."));
    EXPECT_EQ(splash.getText(), AString("Loading fonts..."));
    EXPECT_EQ(surface->GetPixel(200, 120), mark);
    EXPECT_EQ(surface->GetPixel(band.right + 3, band.top + 1), mark);
    EXPECT_NE(surface->GetPixel(band.left + 2, band.top + 1), mark);
    const int after = bandInk();
    EXPECT_GT(after, 0);
    EXPECT_NE(after, before);
    RECT pending{};
    EXPECT_FALSE(GetUpdateRect(splash.m_hWnd, &pending, FALSE));
}

TEST_F(Splash, TheInformationWindowClosesOnTheFirstKey)
{
    // Allocated with new because closing this window also deletes the object.
    auto* splash = new ASplashWindow((m_dir / "splash.bmp").string());
    ASSERT_EQ(splash->create(ASplashWindow::kInformation), 1);
    splash->showNow();
    // The handle is copied now, since splash must not be used once the window has closed.
    const HWND window = splash->m_hWnd;
    pump();
    // Key messages go to the focus window, so the window gets the focus before the key is pressed.
    AInput::desktopFocusIn(window);
    SetFocus(window);
    pump();
    AInput::keyDown('A');
    AInput::keyUp('A');
    pump();
    EXPECT_FALSE(IsWindow(window)); // the object went with it
}

TEST_F(Splash, TheInformationWindowClosesOnAClickOnItsFrame)
{
    auto* splash = new ASplashWindow((m_dir / "splash.bmp").string());
    ASSERT_EQ(splash->create(ASplashWindow::kInformation), 1);
    splash->showNow();
    const HWND window = splash->m_hWnd;
    pump();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    // The frame's width is worked out from the window's own styles. Without a left frame the click
    // at r.left would land in the client area and test something else.
    const RECT insets =
        nonClientInsets(GetWindowLongPtr(window, GWL_STYLE), GetWindowLongPtr(window, GWL_EXSTYLE));
    ASSERT_GT(insets.left, 0);
    AInput::click(AInput::Button::left, r.left, r.top + 50);
    pump();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Splash, TheStartupWindowIgnoresClicksAndKeys)
{
    // A local object will do here: the start-up window is expected to stay open, so it does not
    // delete itself.
    ASplashWindow splash((m_dir / "splash.bmp").string());
    ASSERT_EQ(splash.create(ASplashWindow::kStartup), 1);
    splash.showNow();
    pump();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(splash.m_hWnd, &r));
    // One left click well inside the window and one right click on its left edge, in screen
    // coordinates.
    AInput::click(AInput::Button::left, r.left + 200, r.top + 100);
    AInput::click(AInput::Button::right, r.left, r.top + 50);
    AInput::keyDown(VK_ESCAPE);
    AInput::keyUp(VK_ESCAPE);
    pump();
    EXPECT_TRUE(IsWindow(splash.m_hWnd));
    EXPECT_EQ(splash.getUseType(), ASplashWindow::kStartup);
}

} // namespace
