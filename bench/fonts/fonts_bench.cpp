// A 1,000,000-character text measured as a font's DrawString measures it: the sum of the width
// ratios plus the kerning of each neighbouring pair. Ours goes through the font plug-in's AFont
// (glyph cache and kerning lookups); the reference asks FreeType for the same face's unscaled
// advances and kerning (FT_Get_Char_Index, FT_Get_Advance, FT_Get_Kerning).
#include "support/BenchRatios.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APlugInLib.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace
{
const char* kFace = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

const std::string& text()
{
    static const std::string made = [] {
        // Words of letters with spaces and some punctuation, seeded.
        const std::string letters = "etaoinshrdlcumwfgypbvkjxqzETAOINSHRDLCUMWFGYPBVKJXQZ.,'-";
        std::mt19937 random(40);
        std::string out;
        out.reserve(1000000);
        while (out.size() < 1000000) {
            const int word = 1 + int(random() % 9);
            for (int i = 0; i < word && out.size() < 1000000; ++i)
                out += letters[random() % letters.size()];
            if (out.size() < 1000000)
                out += ' ';
        }
        return out;
    }();
    return made;
}

struct Fonts {
    AFontMgr mgr;
    AFont* font = nullptr;
    Fonts()
    {
        void* module = dlopen(VX_BINARY_DIR "/bin/Plugins/VextoFonts.so", RTLD_NOW | RTLD_LOCAL);
        auto getList = module
                           ? reinterpret_cast<APlugInExportGetListProc>(dlsym(module, "APlugInExportGetList"))
                           : nullptr;
        if (!getList) {
            std::fprintf(stderr, "bench_fonts: the font plug-in does not load\n");
            return;
        }
        std::unique_ptr<ARoot> loader(getList()[0].creator());
        if (auto* any = dynamic_cast<AFont*>(loader.get()))
            any->LoadFonts(&mgr);
        font = mgr.GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    }
};

Fonts& fonts()
{
    static Fonts made;
    return made;
}

void BM_AFontMeasure(benchmark::State& state)
{
    AFont* font = fonts().font;
    if (!font) {
        state.SkipWithError("no Liberation Sans");
        return;
    }
    const std::string& t = text();
    for (auto _ : state) {
        double width = 0;
        const size_t n = t.size();
        for (size_t i = 0; i < n; ++i) {
            const uint16_t code = static_cast<unsigned char>(t[i]);
            width += font->GetCharWidthRatio(code);
            if (i + 1 < n)
                width += font->GetKerning(code, static_cast<unsigned char>(t[i + 1]));
        }
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(BM_AFontMeasure)->Unit(benchmark::kMillisecond);

void BM_FreeTypeMeasure(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFace, 0, &face) != 0) {
        state.SkipWithError("FreeType cannot open the face");
        return;
    }
    const double em = face->units_per_EM;
    const std::string& t = text();
    for (auto _ : state) {
        double width = 0;
        const size_t n = t.size();
        FT_UInt next = n ? FT_Get_Char_Index(face, static_cast<unsigned char>(t[0])) : 0;
        for (size_t i = 0; i < n; ++i) {
            const FT_UInt glyph = next;
            FT_Fixed advance = 0;
            FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
            width += advance / em;
            if (i + 1 < n) {
                next = FT_Get_Char_Index(face, static_cast<unsigned char>(t[i + 1]));
                FT_Vector kern{};
                FT_Get_Kerning(face, glyph, next, FT_KERNING_UNSCALED, &kern);
                width += kern.x / em;
            }
        }
        benchmark::DoNotOptimize(width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeMeasure)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv,
                                 {{"text measurement / FreeType advances and kerning", "BM_AFontMeasure",
                                   "BM_FreeTypeMeasure", 1.0, vxbench::Goal::atMost}});
}
