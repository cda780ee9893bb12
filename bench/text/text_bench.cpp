// Text drawing: 10,000 glyphs of mixed Latin text (accents, quotes, the euro) in 12 pixel sizes
// drawn with ExtTextOut on a memory device context, against bare cairo drawing the same glyph
// runs (the same glyphs at the same pen positions) with the same FreeType face and size, hinted,
// with grey anti-aliasing, onto an image surface of the same size (cleared once: each run blends
// every glyph over what the runs before left). The two are alternated in one loop and the ratio is the median
// of the pairs' ratios; the goal is at most 1.5.
#include "support/BenchRatios.h"

#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "vxutil/ACodePage.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Lays out one fixed set of text lines and draws it two ways: through a device context onto a
// bitmap, and through cairo onto an image surface. A single shared Bench object, made on first
// use, prepares fonts, surfaces and glyph positions, so that the timed runs only draw. Its two
// drawing methods time themselves and return seconds, which the benchmarks pass on as manual time.
// The cairo side depends on a font file being found and opened, so its benchmarks ask ready()
// first; the device context side works without it.
constexpr int kWidth = 2930;
constexpr int kHeight = 1500;
// Columns start at x = 4, 734, 1464 and 2194; the next step would reach 2924, which is not below
// kWidth - kColumn = 2200, so x goes back to 4.
constexpr int kColumn = 730;
constexpr int kGlyphs = 10000;
const int kSizes[12] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28};

// Code-page text: words of English, French and German with their accents, quotes and prices.
const char* const kWords[] = {"The",
                              "quick",
                              "brown",
                              "fox",
                              "jumps",
                              "over",
                              "lazy",
                              "dogs;",
                              "caf\xE9",
                              "na\xEFve",
                              "r\xE9sum\xE9",
                              "\x93quoted\x94",
                              "\x80"
                              "12,50",
                              "Stra\xDF"
                              "e",
                              "M\xFCller",
                              "\xC4pfel",
                              "\xE0",
                              "l\xE0",
                              "fa\xE7"
                              "ade",
                              "AVA",
                              "Tower",
                              "Yield",
                              "W\xF6rter",
                              "\xE9t\xE9",
                              "\x85",
                              "and",
                              "(more)",
                              "42%",
                              "Typography"};

// One line is one ExtTextOut call and one cairo glyph run; runs[i] in Bench is built from
// lines[i], so the two lists must keep the same order.
struct Line {
    int size; // index into kSizes
    int x, y; // pen start on the baseline
    std::string text;
};

struct Workload {
    std::vector<Line> lines;
    int glyphs = 0;
};

// Returns the path of fontconfig's best match for the family, or an empty string when there is no
// match or the match names no file.
std::string fontFile()
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans"));
    // Both substitutions have to come before FcFontMatch, which expects a pattern completed with
    // the configuration's rules and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    std::string file;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        // The string belongs to the match, so it is copied into file before the match is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch)
            file = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

class Bench
{
  public:
    // The device context side is finished before the font file is looked up, so an early return
    // leaves ours() usable and only the cairo members null.
    Bench()
    {
        for (int i = 0; i < 12; ++i) {
            fonts[i] = std::make_unique<CFont>();
            // A negative height asks for the em height instead of the cell height, the same
            // measure FT_Set_Pixel_Sizes takes for the reference.
            fonts[i]->CreateFont(-kSizes[i], 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        }
        // Lines of words until 10,000 glyphs, the sizes taking turns, each line at its own place.
        int word = 0, size = 0, y = 0, x = 4;
        while (work.glyphs < kGlyphs) {
            Line line;
            line.size = size;
            // The baseline moves down by the line's own size plus 4: the first lines, of sizes 8
            // and 9, sit at y = 12 and y = 25.
            y += kSizes[size] + 4;
            if (y > kHeight - 4) {
                y = kSizes[size] + 4;
                x = x + kColumn < kWidth - kColumn ? x + kColumn : 4;
            }
            line.x = x;
            line.y = y;
            while (int(line.text.size()) < 40 && work.glyphs + int(line.text.size()) < kGlyphs) {
                if (!line.text.empty())
                    line.text += ' ';
                line.text += kWords[word++ % (sizeof kWords / sizeof kWords[0])];
            }
            // Whole words can overshoot the total, so the last line is cut: with 9,990 glyphs
            // placed it keeps 10 characters. The sum therefore ends at exactly kGlyphs. Spaces
            // count as glyphs, one byte each.
            line.text.resize(std::min<size_t>(line.text.size(), size_t(kGlyphs - work.glyphs)));
            work.glyphs += int(line.text.size());
            work.lines.push_back(std::move(line));
            size = (size + 1) % 12;
        }
        bitmap.CreateBitmap(kWidth, kHeight, 1, 24);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        // Transparent mode leaves the background of the text cells unpainted, so this side draws
        // glyphs only, as cairo does.
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(20, 20, 60));
        // Baseline alignment makes line.y mean the same here as in cairo, whose glyph positions
        // are origins on the baseline.
        dc.SetTextAlign(TA_LEFT | TA_BASELINE);
        dc.FillSolidRect(ARect(0, 0, kWidth, kHeight), RGB(255, 255, 255));

        // The reference: the same face through cairo's FreeType back end, the same glyph runs.
        FT_Init_FreeType(&library);
        const std::string file = fontFile();
        if (file.empty() || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
            // A null face is what makes ready() false.
            face = nullptr;
            return;
        }
        cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
        options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cairo_t* clear = cairo_create(surface);
        cairo_set_source_rgb(clear, 1, 1, 1);
        cairo_paint(clear);
        cairo_destroy(clear);
        // The glyph runs: hinted whole-pixel advances plus the face's kerning, as the device
        // context places them.
        for (const Line& line : work.lines) {
            // Kerning and advances below are read at the face's current size, so it must be set
            // before each line.
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSizes[line.size]));
            std::vector<cairo_glyph_t> run;
            long pen = line.x;
            FT_UInt previous = 0;
            for (size_t i = 0; i < line.text.size(); ++i) {
                // The cast keeps accented bytes positive where char is signed: 0xE9 would
                // otherwise arrive as -23.
                const FT_UInt index = FT_Get_Char_Index(face, vxCodePointOf1252(uint8_t(line.text[i])));
                FT_Vector kern{0, 0};
                // Kerning needs two known glyphs, so it is skipped for the first of a line and
                // next to index 0, the missing glyph. Values are in 1/64 pixel; adding 32 and
                // shifting by 6 rounds to whole pixels: 70 gives 1, 100 gives 2, -64 gives -1.
                if (previous && index &&
                    FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern) == 0)
                    pen += (kern.x + 32) >> 6;
                // The position is stored after the kerning and before the glyph's own advance,
                // which only moves the next one. A glyph that fails to load leaves the pen where
                // it is.
                run.push_back({index, double(pen), double(line.y)});
                if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_NORMAL) == 0)
                    pen += (face->glyph->advance.x + 32) >> 6;
                previous = index;
            }
            runs.push_back(std::move(run));
        }
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        for (int i = 0; i < 12; ++i) {
            cairo_matrix_t size;
            cairo_matrix_init_scale(&size, kSizes[i], kSizes[i]);
            // The identity matrix matches the untransformed context reference() draws with. Making
            // the scaled fonts here keeps their creation out of the timed runs.
            scaled[i] = cairo_scaled_font_create(cairoFace, &size, &identity, options);
        }
    }
    // Members may still be null after an early return, hence the checks. The cairo objects are
    // released before the FreeType face, and the face before the library, since closing the
    // library also frees its faces.
    ~Bench()
    {
        for (cairo_scaled_font_t* s : scaled)
            if (s)
                cairo_scaled_font_destroy(s);
        if (surface)
            cairo_surface_destroy(surface);
        if (options)
            cairo_font_options_destroy(options);
        if (cairoFace)
            cairo_font_face_destroy(cairoFace);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    bool ready() const { return face != nullptr; }

    double ours()
    {
        const auto start = std::chrono::steady_clock::now();
        // No line has size -1, so the first one selects its font. Neighbouring lines differ in
        // size, so the font changes on each line, just as reference() sets a scaled font for each.
        int current = -1;
        for (const Line& line : work.lines) {
            if (line.size != current) {
                dc.SelectObject(fonts[line.size].get());
                current = line.size;
            }
            // The null spacing array leaves the advances to the device context, so laying out the
            // text is part of the measured time, while cairo gets finished positions.
            dc.ExtTextOut(line.x, line.y, 0, nullptr, line.text.c_str(), int(line.text.size()), nullptr);
        }
        benchmark::DoNotOptimize(bitmap.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double reference()
    {
        const auto start = std::chrono::steady_clock::now();
        cairo_t* cr = cairo_create(surface);
        // The same colour as the device context's RGB(20, 20, 60), as fractions of 255.
        cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 60 / 255.0);
        for (size_t i = 0; i < work.lines.size(); ++i) {
            cairo_set_scaled_font(cr, scaled[work.lines[i].size]);
            cairo_show_glyphs(cr, runs[i].data(), int(runs[i].size()));
        }
        cairo_destroy(cr);
        // Flushing before the clock is read makes any pending drawing count in this run.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    int glyphs() const { return work.glyphs; }
    // One run of each on cleared surfaces, written as PNGs.
    void writePngs(const std::string& stem)
    {
        // Without clearing, grey edges would show the sum of earlier runs: a half covered pixel
        // reaches 50% after one run and 75% after two.
        dc.FillSolidRect(ARect(0, 0, kWidth, kHeight), RGB(255, 255, 255));
        ours();
        cairo_t* clear = cairo_create(surface);
        cairo_set_source_rgb(clear, 1, 1, 1);
        cairo_paint(clear);
        cairo_destroy(clear);
        reference();
        bitmap.WritePNG((stem + "-ours.png").c_str());
        cairo_surface_write_to_png(surface, (stem + "-cairo.png").c_str());
    }

  private:
    std::unique_ptr<CFont> fonts[12];
    Workload work;
    CBitmap bitmap;
    CDC dc;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    cairo_font_options_t* options = nullptr;
    cairo_surface_t* surface = nullptr;
    cairo_scaled_font_t* scaled[12] = {};
    std::vector<std::vector<cairo_glyph_t>> runs;
};

Bench& bench()
{
    // The first call builds everything. In ours() and reference() the clock starts only after
    // bench() has returned, so the setup is not in the reported time.
    static Bench made;
    return made;
}

void BM_ExtTextOut(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(bench().ours());
    // With 20 iterations this counts 200,000 glyphs, which gives a rate per glyph.
    state.SetItemsProcessed(int64_t(state.iterations()) * bench().glyphs());
}

void BM_CairoGlyphs(benchmark::State& state)
{
    if (!bench().ready()) {
        state.SkipWithError("Liberation Sans was not found");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(bench().reference());
    state.SetItemsProcessed(int64_t(state.iterations()) * bench().glyphs());
}

void BM_TextRatio(benchmark::State& state)
{
    if (!bench().ready()) {
        state.SkipWithError("Liberation Sans was not found");
        return;
    }
    // One uncounted run of each side, so that the first pair does not pay for glyphs and caches
    // that later pairs find ready.
    bench().ours();
    bench().reference();
    vxbench::PairedRuns runs;
    for (auto _ : state) {
        // The lambdas return double, so PairedRuns takes the seconds the methods measured instead
        // of timing the calls itself.
        runs.Pair([] { return bench().ours(); }, [] { return bench().reference(); });
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state, "ExtTextOut / cairo glyphs, 10,000 glyphs in 12 sizes", 1.5, vxbench::Goal::atMost);
    // The images are drawn after the report, so they cannot affect the figure. A stem of "text"
    // gives text-ours.png and text-cairo.png.
    if (const char* stem = std::getenv("VX_BENCH_TEXT_PNG"))
        bench().writePngs(stem);
}

} // namespace

BENCHMARK(BM_ExtTextOut)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(BM_CairoGlyphs)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
// An odd number of pairs makes the median ratio that of a real pair, the 21st of 41 in order, and
// not a mean of two.
BENCHMARK(BM_TextRatio)->Unit(benchmark::kMillisecond)->Iterations(41)->UseManualTime();

int main(int argc, char** argv)
{
    // BM_TextRatio records its ratio itself.
    return vxbench::runAndReport(argc, argv, {});
}
