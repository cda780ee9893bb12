/*
 * Lists the loaded font families, then draws one line of text into a memory bitmap and saves it as
 * a PNG. A missing manager, an empty font list, a failed bitmap or a failed write ends the run
 * with 0 and a log line.
 */
#include "SampleFonts.h"

#include "gdi/ARect.h"
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"

int vxSampleFonts(AFontMgr* mgr, const std::string& path, const std::function<void(const std::string&)>& say)
{
    if (!mgr || mgr->NumberOfFontFamilies() == 0) {
        say("no fonts were loaded");
        return 0;
    }
    say("fonts loaded: " + std::to_string(mgr->NumberOfFontFamilies()) + " families");
    for (uint16_t i = 0; i < mgr->NumberOfFontFamilies(); ++i)
        say("  font family " + std::string(mgr->GetFont(i, 0)->GetFamily().c_str()) + " (" +
            std::to_string(mgr->NumberOfFontStyles(i)) + " styles)");
    AFont* font = mgr->GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    // Family 0 exists, since an empty list has already returned.
    if (!font)
        font = mgr->GetFont(0, 0);
    constexpr int kWidth = 640, kHeight = 64;
    CDC dc;
    CBitmap bitmap;
    if (!dc.CreateCompatibleDC(nullptr) || !bitmap.CreateBitmap(kWidth, kHeight, 1, 24)) {
        say("no bitmap for the font sample");
        return 0;
    }
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(ARect(0, 0, kWidth, kHeight), 0xFFFFFF);
    AScreenInfo screen;
    screen.setZoomFactor(1.0);
    ADevice device(&dc, &screen);
    // An 8-pixel margin on each side leaves 48 pixels of height, the same as the size kHeight - 16
    // passed to DrawString.
    ARect line(8, 8, kWidth - 8, kHeight - 8);
    font->DrawString(&device, &line, AString("The quick brown fox jumps over the lazy dog."), kHeight - 16);
    // The bitmap is deselected before it is written and destroyed, as GDI requires.
    dc.SelectObject(old);
    if (!bitmap.WritePNG(path.c_str())) {
        say("the font sample could not be written to " + path);
        return 0;
    }
    say("font sample in " + std::string(font->GetFamily().c_str()) + " " + font->GetStyle().c_str() +
        " drawn to " + path);
    return 1;
}
