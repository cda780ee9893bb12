// A 1,000,000-character text measured as a font's DrawString measures it: the sum of the width
// ratios plus the kerning of each neighbouring pair. Ours is the font plug-in's AFont::MeasureText,
// the call DrawString measures its codes with (the text made codes once, as DrawString's
// ParseString does before it measures); the reference is what a text program does with FreeType:
// it asks for the same face's unscaled advances of the 256 codes and the kerning of the pairs the
// text uses once (FT_Get_Char_Index, FT_Get_Advance, FT_Get_Kerning), keeps them in tables, and
// sums from the tables. Both sides' widths of the text must agree before anything is timed.
// A second reference keeps FreeType's own numbers, the unscaled advances and kerning in font units,
// sums them as whole numbers and divides by the em once: the least a text program can do.
#include "support/BenchRatios.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APlugInLib.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The text as 16-bit codes, one per byte.
const std::vector<uint16_t>& codes()
{
    static const std::vector<uint16_t> made = [] {
        std::vector<uint16_t> out;
        out.reserve(text().size());
        for (unsigned char byte : text())
            out.push_back(byte);
        return out;
    }();
    return made;
}

// The width of the text as DrawString measures it through our font.
double oursWidth(AFont* font, const std::vector<uint16_t>& c)
{
    return font->MeasureText(c.data(), c.size());
}

// The reference's tables: the advance of each of the 256 codes and the kerning of each pair of
// codes the text uses, in em, asked of FreeType once.
class FreeTypeTables
{
  public:
    FreeTypeTables()
    {
        if (FT_Init_FreeType(&m_library) != 0 || FT_New_Face(m_library, kFace, 0, &m_face) != 0)
            return;
        const double em = m_face->units_per_EM;
        m_em = em;
        for (int code = 0; code < 256; ++code) {
            m_glyph[code] = FT_Get_Char_Index(m_face, static_cast<FT_ULong>(code));
            FT_Fixed advance = 0;
            FT_Get_Advance(m_face, m_glyph[code], FT_LOAD_NO_SCALE, &advance);
            m_advance[code] = advance / em;
            m_unitAdvance[code] = static_cast<int32_t>(advance);
        }
        std::vector<bool> used(256 * 256);
        const std::string& t = text();
        for (size_t i = 0; i + 1 < t.size(); ++i)
            used[pair(t[i], t[i + 1])] = true;
        m_kerning.assign(256 * 256, 0.0);
        m_unitKerning.assign(256 * 256, 0);
        for (size_t p = 0; p < used.size(); ++p)
            if (used[p]) {
                FT_Vector kern{};
                FT_Get_Kerning(m_face, m_glyph[p >> 8], m_glyph[p & 0xFF], FT_KERNING_UNSCALED, &kern);
                m_kerning[p] = kern.x / em;
                m_unitKerning[p] = static_cast<int32_t>(kern.x);
            }
        m_ok = true;
    }
    ~FreeTypeTables()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    FreeTypeTables(const FreeTypeTables&) = delete;
    FreeTypeTables& operator=(const FreeTypeTables&) = delete;

    bool ok() const { return m_ok; }
    double width(const std::string& t) const
    {
        double width = 0;
        const size_t n = t.size();
        for (size_t i = 0; i < n; ++i) {
            width += m_advance[static_cast<unsigned char>(t[i])];
            if (i + 1 < n)
                width += m_kerning[pair(t[i], t[i + 1])];
        }
        return width;
    }
    // The same sum in font units, as whole numbers, in em at the end.
    double widthFromUnits(const std::string& t) const
    {
        const size_t n = t.size();
        if (n == 0)
            return 0.0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
        int64_t units = 0;
        size_t i = 0;
        // Four characters a step (the loop's own counting shared by four), then the rest.
        for (; i + 4 < n; i += 4)
            units += int64_t(m_unitAdvance[bytes[i]]) + m_unitKerning[size_t(bytes[i]) << 8 | bytes[i + 1]] +
                     int64_t(m_unitAdvance[bytes[i + 1]]) +
                     m_unitKerning[size_t(bytes[i + 1]) << 8 | bytes[i + 2]] +
                     int64_t(m_unitAdvance[bytes[i + 2]]) +
                     m_unitKerning[size_t(bytes[i + 2]) << 8 | bytes[i + 3]] +
                     int64_t(m_unitAdvance[bytes[i + 3]]) +
                     m_unitKerning[size_t(bytes[i + 3]) << 8 | bytes[i + 4]];
        for (; i + 1 < n; ++i)
            units += int64_t(m_unitAdvance[bytes[i]]) + m_unitKerning[size_t(bytes[i]) << 8 | bytes[i + 1]];
        units += m_unitAdvance[bytes[n - 1]];
        return double(units) / m_em;
    }

  private:
    static size_t pair(char a, char b)
    {
        return size_t(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    bool m_ok = false;
    FT_UInt m_glyph[256] = {};
    double m_advance[256] = {};
    std::vector<double> m_kerning;
    double m_em = 1.0;
    int32_t m_unitAdvance[256] = {};
    std::vector<int32_t> m_unitKerning;
};

FreeTypeTables& tables()
{
    static FreeTypeTables made;
    return made;
}

// Both sides' widths of the text agree (to a part in a billion: the sums add in the same order);
// with `inUnits`, the reference's sum of whole font units, which is exact, and ours to the bit.
bool widthsAgree(benchmark::State& state, bool inUnits = false)
{
    if (!fonts().font) {
        state.SkipWithError("no Liberation Sans");
        return false;
    }
    if (!tables().ok()) {
        state.SkipWithError("FreeType cannot open the face");
        return false;
    }
    const double ours = oursWidth(fonts().font, codes());
    const double reference = inUnits ? tables().widthFromUnits(text()) : tables().width(text());
    if (inUnits ? ours != reference : !(std::fabs(ours - reference) <= 1e-9 * std::fabs(reference))) {
        char what[160];
        std::snprintf(what, sizeof what, "the widths differ: ours %.9f em, FreeType %.9f em", ours,
                      reference);
        state.SkipWithError(what);
        return false;
    }
    return true;
}

// Ours and a reference measure the text in alternated pairs (which one goes first alternates
// too), after an uncounted pair, so that the rest of the machine weighs on both alike; the figure is
// the median of the pairs' ratios. `inUnits` takes the reference that sums FreeType's font units
// as whole numbers, whose ratio is shown without a goal.
void measure(benchmark::State& state, bool inUnits)
{
    if (!widthsAgree(state, inUnits))
        return;
    AFont* font = fonts().font;
    const FreeTypeTables& reference = tables();
    const std::string& t = text();
    const std::vector<uint16_t>& c = codes();
    auto ours = [&] { benchmark::DoNotOptimize(oursWidth(font, c)); };
    auto theirs = [&] {
        benchmark::DoNotOptimize(inUnits ? reference.widthFromUnits(t) : reference.width(t));
    };
    vxbench::PairedRuns runs;
    runs.WarmUp(ours, theirs);
    for (auto _ : state)
        runs.Pair(ours, theirs);
    if (inUnits)
        runs.Report(state, "text measurement / FreeType font units summed as whole numbers", 0.0,
                    vxbench::Goal::atMost);
    else
        runs.Report(state, "text measurement / FreeType advances and kerning in tables", 1.0,
                    vxbench::Goal::atMost);
}

void BM_Measure(benchmark::State& state)
{
    measure(state, false);
}
BENCHMARK(BM_Measure)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_MeasureUnits(benchmark::State& state)
{
    measure(state, true);
}
BENCHMARK(BM_MeasureUnits)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(argc, argv, {});
}
