// Offscreen surfaces (sizes, placement, masks, limits), printer devices with and without raster
// operations, and screen devices on a view's window.
#include "gdi/CBitmap.h"
#include "gdi/CPrinterDC.h"
#include "gdi/CRecordingDC.h"
#include "tavion/app/ADocView.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/AViewServices.h"
#include "ui/window/CWnd.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{

// A reference device at `dpi` pixels per inch with the y axis flipped, like a view's.
struct Reference {
    // Members are built in this order and destroyed in reverse, so the device, which points at
    // both info and dc, is gone before either of them.
    AScreenInfo info;
    CRecordingDC dc{800, 600};
    ADevice device{&dc, &info};
    // The body runs after the device is built. The zoom set here still counts, because the device
    // was given the address of info.
    explicit Reference(double dpi = 100) { info.setZoomFactor(dpi); }
};

TEST(Offscreen, NewSurfacesAreWhiteAndSizedFromTheRectangle)
{
    Reference ref(100);
    // The rectangle is 1 × 2 units, which at 100 pixels per unit makes 100 × 200 pixels.
    AOffscreenDevice off(ref.device, AFRect(1, 1, 2, 3), 0);
    EXPECT_EQ(off.Dimensions(), APoint(100, 200));
    EXPECT_FALSE(off.getBitmap()->isMono());
    // Starting from zeros means a byte that readBits leaves unwritten fails the white check below.
    std::vector<BYTE> rgb(100 * 200 * 3, 0);
    EXPECT_EQ(off.readBits(rgb.data()), 200);
    for (BYTE b : rgb)
        ASSERT_EQ(b, 255);
    // (1, 3) is the rectangle's top-left corner: pixel (0, 0).
    const AColor black(0u);
    // Black is passed in here because the Fill below names no colour. DrawEnd closes the bracket
    // before the pixels are read.
    off.DrawStart(nullptr, nullptr, nullptr, &black, 1);
    // A hundredth of a unit each way is one pixel at this scale, so pixel (1, 1) has to stay
    // white.
    off.Fill(AFRect(1, 2.99, 1.01, 3));
    off.DrawEnd(nullptr);
    EXPECT_EQ(off.getBitmap()->GetPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(off.getBitmap()->GetPixel(1, 1), RGB(255, 255, 255));

    // Re-placed on another rectangle, the same pixels serve its top-left corner.
    off.syncCoordinateSystems(ref.device, AFRect(5, 5, 6, 7));
    APoint px;
    // With y pointing up, the top-left corner takes the left edge and the larger y, here 7 and not
    // 5.
    const AFPoint corner(5, 7);
    off.ScreenInfo()->drawingToScreen(&corner, &px);
    EXPECT_EQ(px, APoint(0, 0));
    EXPECT_EQ(off.Dimensions(), APoint(100, 200));
}

TEST(Offscreen, MasksAreOneBitWhateverTheReference)
{
    Reference ref;
    AOffscreenDevice colour(ref.device, AFRect(0, 0, 1, 1), 0);
    // The last argument asks for a mask, and it wins over the colour reference.
    AOffscreenDevice mask(colour, AFRect(0, 0, 0.5, 0.5), 1);
    EXPECT_TRUE(mask.isMask());
    EXPECT_TRUE(mask.getBitmap()->isMono());
    EXPECT_EQ(mask.getBitmap()->GetPixel(3, 3), RGB(255, 255, 255));
    // No mask is asked for here, yet the surface is one-bit because its reference is.
    AOffscreenDevice fromMask(mask, AFRect(0, 0, 0.2, 0.2), 0);
    EXPECT_TRUE(fromMask.getBitmap()->isMono()) << "compatible with a mask context is a mask";
    // This constructor takes its own resolution: 2 × 1 units at 300 give 600 × 300 pixels,
    // although the reference runs at 100.
    AOffscreenDevice atResolution(ref.device, AFRect(0, 0, 2, 1), 300.0, 0);
    EXPECT_EQ(atResolution.Dimensions(), APoint(600, 300));
    EXPECT_EQ(atResolution.ScreenInfo()->getZoomFactor(), 300.0);
}

TEST(Offscreen, SurfacesBeyondSixteenBitsRaiseOutOfMemory)
{
    // At 1000 pixels per unit the limit falls between the cases: 33 units need 33000 pixels and 40
    // need 40000, both above 32767, while 32.767 units need exactly 32767 and still fit.
    Reference ref(1000);
    EXPECT_THROW(AOffscreenDevice(ref.device, AFRect(0, 0, 33, 1), 0), AMemoryException);
    EXPECT_THROW(AOffscreenDevice(ref.device, AFRect(0, 0, 1, 40), 1), AMemoryException);
    EXPECT_NO_THROW(AOffscreenDevice(ref.device, AFRect(0, 0, 32.767, 0.001), 0));
}

// A mask whose first row holds the given bits over 16 columns, the image red, the printer white.
struct MaskCopy {
    // One pixel per unit, so the rectangles below can be read directly as pixel columns and rows.
    // The surfaces are made from this reference, so it is declared before them.
    Reference ref{1};
    std::unique_ptr<AOffscreenDevice> image, mask, page;
    // The two bytes give columns 0 to 7 and 8 to 15 of the mask's row 0. A set bit is white and
    // keeps the page as it is; a clear bit is black and lets the image through.
    MaskCopy(uint8_t first, uint8_t second)
    {
        image = std::make_unique<AOffscreenDevice>(ref.device, AFRect(0, 0, 16, 2), 0);
        mask = std::make_unique<AOffscreenDevice>(ref.device, AFRect(0, 0, 16, 2), 1);
        page = std::make_unique<AOffscreenDevice>(ref.device, AFRect(0, 0, 16, 2), 0);
        // Red sits in the lowest byte of the colour value, so this is the RGB(255, 0, 0) that
        // row() looks for.
        image->Fill(AColor(0x0000FFu));
        // Row 1 of the mask keeps this white, since the loop below sets pixels in row 0 only.
        mask->Fill(AColor(0xFFFFFFu));
        for (int x = 0; x < 8; ++x) {
            // The highest bit is the leftmost column: 0x0F gives four black pixels and then four
            // white ones, which is why the first case expects RRRR at the left.
            mask->getBitmap()->SetPixel(x, 0, (first & (0x80 >> x)) ? RGB(255, 255, 255) : RGB(0, 0, 0));
            mask->getBitmap()->SetPixel(8 + x, 0, (second & (0x80 >> x)) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        }
    }
    // Draws one page row as text, R for a red pixel and a dot for any other colour, so a failed
    // comparison shows which columns are wrong.
    std::string row(int y) const
    {
        std::string s;
        for (int x = 0; x < 16; ++x)
            s += page->getBitmap()->GetPixel(x, y) == RGB(255, 0, 0) ? 'R' : '.';
        return s;
    }
};

TEST(PrinterDevice, MaskCopyWithoutRasterOperations)
{
    // src is the area read from both the image and the mask, dst the area written on the page. In
    // the fourth case, 0xF0 and 0x0F leave columns 4 to 11 black, and these are the eight red
    // ones. In the last, source columns 12 to 15 land on 0 to 3, and columns 16 to 19 lie past the
    // mask.
    struct Case {
        uint8_t first, second;
        ARect src, dst;
        const char* row0;
    } cases[] = {
        {0x0F, 0xFF, {0, 0, 8, 1}, {0, 0, 8, 1}, "RRRR............"},
        {0x00, 0xFF, {0, 0, 8, 1}, {0, 0, 8, 1}, "RRRRRRRR........"},
        {0x00, 0x00, {0, 0, 16, 1}, {0, 0, 16, 1}, "RRRRRRRRRRRRRRRR"},
        {0xF0, 0x0F, {4, 0, 16, 1}, {4, 0, 16, 1}, "....RRRRRRRR...."}, // a left edge inside a byte
        {0x00, 0x00, {12, 0, 20, 1}, {0, 0, 8, 1}, "RRRR............"}, // columns past the mask copy nothing
    };
    for (const Case& k : cases) {
        // A new set for each case, so that no red from an earlier copy is left on the page.
        MaskCopy m(k.first, k.second);
        APrinterDevice::noRasterCopyMask(k.dst, m.page->GetDC(), m.image->GetDC(), k.src, m.mask->GetDC());
        EXPECT_EQ(m.row(0), k.row0) << int(k.first) << "/" << int(k.second);
        EXPECT_EQ(m.row(1), "................");
    }
    // Rows past the mask copy nothing either.
    MaskCopy m(0, 0);
    // Page row 0 is fed from source row 1, where the mask is still white, so it stays empty even
    // though the mask's row 0 is all black.
    APrinterDevice::noRasterCopyMask(ARect(0, 0, 16, 2), m.page->GetDC(), m.image->GetDC(),
                                     ARect(0, 1, 16, 3), m.mask->GetDC());
    EXPECT_EQ(m.row(0), "................");
}

TEST(PrinterDevice, WritesPagesAndChoosesTheMaskCopy)
{
    // The process id in the name keeps test runs going on at the same time from writing to one
    // file.
    const auto path =
        std::filesystem::temp_directory_path() / ("printer_" + std::to_string(::getpid()) + ".pdf");
    CPrinterDC dc;
    ASSERT_TRUE(dc.CreatePrinterDC(path.string(), CPrinterDC::kPDF, 2, 2, 72));
    AScreenInfo info;
    // The page is 2 units high with y pointing up, so its top-left corner is (0, 2). At 72 pixels
    // per unit it measures 144 × 144.
    info.setPosition(AFPoint(0, 2), 72.0);
    APrinterDevice printer(&dc, &info);
    EXPECT_EQ(printer.isPrinter(), 1);
    EXPECT_EQ(printer.Dimensions(), APoint(144, 144));
    printer.setNoRasterOps(1);
    Reference ref(72);
    AOffscreenDevice image(ref.device, AFRect(0, 0, 1, 1), 0);
    AOffscreenDevice mask(ref.device, AFRect(0, 0, 1, 1), 1);
    // All black, so the mask holds back no part of the image.
    mask.Fill(AColor(0u));
    printer.CopyMask(AFRect(0, 0, 1, 1), image, AFRect(0, 0, 1, 1), mask);
    printer.DrawRectangle(AFRect(0.5, 0.5, 1.5, 1.5));
    // The page is ended before the document, and the file is measured only after EndDoc has
    // succeeded.
    dc.EndPage();
    ASSERT_TRUE(dc.EndDoc());
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    std::filesystem::remove(path);
}

TEST(ScreenDevice, DrawsOnTheViewWindow)
{
    CWnd window;
    ASSERT_TRUE(window.Create(50, 40));
    AScreenInfo viewInfo;
    viewInfo.setZoomFactor(10);
    // Puts y = 4 at the top of the window: 40 pixels at 10 per unit show y from 4 down to 0.
    viewInfo.setDocOrigin(AFPoint(0, 4));
    ADocView view;
    // These hooks are shared by the whole process and capture locals by reference, so they must be
    // reset before this test returns. An ASSERT added between here and the reset could return
    // early and leave them dangling.
    AViewServices::get().window = [&](ADocView*) { return &window; };
    AViewServices::get().screenInfo = [&](ADocView*) { return &viewInfo; };
    {
        AScreenDevice screen(&view);
        EXPECT_EQ(screen.getView(), &view);
        EXPECT_EQ(screen.Dimensions(), APoint(50, 40));
        EXPECT_EQ(screen.ScreenInfo(), &viewInfo);
        // Covers the window's top-left 10 × 10 pixels, so (5, 5) turns black and (15, 15) stays
        // white.
        screen.Fill(AFRect(0, 3, 1, 4), AColor(0u));
    }
    EXPECT_EQ(window.clientSurface()->GetPixel(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(window.clientSurface()->GetPixel(15, 15), RGB(255, 255, 255));
    AViewServices::reset();
    // With the hooks reset the view has no window to offer, and the device comes out with no size.
    AScreenDevice nowhere(&view);
    EXPECT_EQ(nowhere.Dimensions(), APoint(0, 0));
    nowhere.Fill(AColor(0u)); // draws nowhere, no crash
}

// An image combined from a source, then copied on to a screen or with the source cleared, in one
// walk over the rows leaves on all three surfaces the pixels of the two steps one after the
// other, wherever the surfaces are placed and however the two areas lie.
TEST(Offscreen, CombiningAndShowingOrClearingInOneWalkGivesThePixelsOfTheTwoSteps)
{
    struct Case {
        const char* name;
        AFRect rect, shown;        // combined; shown or cleared
        AFRect sourceAt, screenAt; // where the source's and the screen's top-left pixels lie
    };
    const AFRect here(0, 0, 3, 2);
    // Several placements fall on half pixels, such as -0.375 units, which is 37.5 pixels at 100
    // per unit, so both routes must round alike. In the last case the source spans y from -1.255
    // to 0.745, so only the part of the combined area up to 0.745 has source pixels under it.
    const Case cases[] = {
        {"the combined area within the shown one", AFRect(0.2, 0.3, 2.5, 1.7), AFRect(0.1, 0.1, 2.9, 1.9),
         here, here},
        {"the shown area within the combined one", AFRect(0, 0, 3, 2), AFRect(1, 0.5, 2, 1.2), here, here},
        {"areas apart", AFRect(0.1, 1.2, 1, 1.9), AFRect(1.5, 0.1, 2.8, 0.6), here, here},
        {"the screen placed elsewhere", AFRect(0.2, 0.3, 2.5, 1.7), AFRect(0.1, 0.1, 2.9, 1.9), here,
         AFRect(-0.375, 0.215, 2.625, 2.215)},
        {"the source placed elsewhere", AFRect(0.2, 0.3, 2.5, 1.7), AFRect(0.1, 0.1, 2.9, 1.9),
         AFRect(0.5, -0.255, 3.5, 1.745), here},
        {"areas beyond every surface", AFRect(-1, -1, 5, 4), AFRect(-2, -2, 6, 5),
         AFRect(0.5, 0.25, 3.5, 2.25), AFRect(-0.5, -0.25, 2.5, 1.75)},
        {"nothing combined", AFRect(), AFRect(0.1, 0.1, 2.9, 1.9), here, here},
        {"nothing shown", AFRect(0.2, 0.3, 2.5, 1.7), AFRect(), here, here},
        {"the source far placed", AFRect(0.2, 0.3, 2.5, 1.7), AFRect(0.1, 0.1, 2.9, 1.9),
         AFRect(0.5, -1.255, 3.5, 0.745), here},
    };
    // The result depends on both source and destination, so pixels combined twice, or combined
    // after the source was cleared, show up. A white source pixel leaves the destination
    // unchanged.
    constexpr uint32_t kXnor = 0x00990066;
    constexpr uint32_t kCopy = 0x00CC0020;
    Reference ref(100);
    // Three surfaces of 300 × 200 pixels, each with pixels of its own.
    struct Surfaces {
        std::unique_ptr<AOffscreenDevice> image, source, screen;
        Surfaces(const ADevice& ref, const Case& c, const AFRect& here)
        {
            image = std::make_unique<AOffscreenDevice>(ref, here, 0);
            source = std::make_unique<AOffscreenDevice>(ref, c.sourceAt, 0);
            screen = std::make_unique<AOffscreenDevice>(ref, c.screenAt, 0);
            // Each construction starts from the same seed, so two sets built for one case begin
            // with equal pixels. The sequence runs on through the three surfaces, which gives each
            // its own content.
            uint32_t seed = 12345;
            for (AOffscreenDevice* d : {image.get(), source.get(), screen.get()}) {
                CBitmap* bits = d->getBitmap();
                for (int y = 0; y < bits->GetHeight(); ++y)
                    for (int x = 0; x < bits->GetWidth(); ++x) {
                        seed = seed * 1103515245u + 12345u;
                        // The shift drops the lowest eight bits, which repeat after short periods
                        // in a generator of this kind.
                        bits->SetPixel(x, y, COLORREF(seed >> 8 & 0xFFFFFFu));
                    }
            }
        }
    };
    // Walks the size of the first surface, so both must be equally large. A count gives one
    // message per surface instead of one per pixel.
    const auto differences = [](const AOffscreenDevice& a, const AOffscreenDevice& b) {
        int count = 0;
        for (int y = 0; y < a.getBitmap()->GetHeight(); ++y)
            for (int x = 0; x < a.getBitmap()->GetWidth(); ++x)
                count += a.getBitmap()->GetPixel(x, y) != b.getBitmap()->GetPixel(x, y) ? 1 : 0;
        return count;
    };
    const AColor white(0x00FFFFFFu);
    for (const Case& c : cases) {
        for (const bool clear : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (clear ? ", the source cleared" : ", shown"));
            Surfaces apart(ref.device, c, here), together(ref.device, c, here);
            // Surfaces without rows would have no differences, and the comparisons below would
            // then pass without testing anything.
            ASSERT_EQ(apart.image->getBitmap()->GetHeight(), 200);
            // The combination comes first on the two-step route: the fill below would wipe source
            // pixels it still has to read, and the copy to the screen must take the combined
            // image.
            apart.image->CopyBits(c.rect, *apart.source, c.rect, kXnor);
            if (clear) {
                apart.source->Fill(c.shown, white);
                together.image->CopyBitsAndClear(c.rect, *together.source, kXnor, c.shown, white);
            } else {
                apart.screen->CopyBits(c.shown, *apart.image, c.shown, kCopy);
                together.image->CopyBitsAndShow(c.rect, *together.source, kXnor, *together.screen, c.shown);
            }
            // All three surfaces are compared in both modes, so a stray write to the one a mode
            // should leave alone is caught as well.
            EXPECT_EQ(differences(*apart.image, *together.image), 0) << "the image";
            EXPECT_EQ(differences(*apart.source, *together.source), 0) << "the source";
            EXPECT_EQ(differences(*apart.screen, *together.screen), 0) << "the screen";
        }
    }
}

} // namespace
