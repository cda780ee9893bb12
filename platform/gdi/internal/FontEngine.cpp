#include "gdi/internal/FontEngine.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <strings.h>

namespace gdi
{

namespace
{

// The library and the open faces. The engine is never destroyed: fonts may outlive every other
// static object, and the faces must not outlive the library. The fontconfig configuration is
// only needed to resolve names; it is released when the program ends.
struct Engine {
    std::mutex lock;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::map<std::string, std::weak_ptr<FontInstance>> fonts; // file|index|ppem
};

Engine& engine()
{
    static Engine* e = [] {
        auto* made = new Engine;
        if (FT_Init_FreeType(&made->library) != 0)
            made->library = nullptr;
        made->config = FcInitLoadConfigAndFonts();
        return made;
    }();
    static struct ConfigRelease {
        ~ConfigRelease()
        {
            std::lock_guard<std::mutex> hold(e->lock);
            if (e->config)
                FcConfigDestroy(e->config);
            e->config = nullptr;
        }
    } release;
    return *e;
}

// The faces that the platform's programs name and that this system draws in Liberation Sans.
std::string substituteFace(const char* face)
{
    static const char* const sansNames[] = {
        "", "Arial", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "System"};
    for (const char* name : sansNames)
        if (strcasecmp(face, name) == 0)
            return "Liberation Sans";
    return face;
}

struct Glyph {
    int advance = 0;
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> bits; // one byte per pixel, rows top first
};

constexpr int kDefaultPpem = 11; // the default GUI font: 8 points at 96 dpi
constexpr int kMaxPpem = 4096;

} // namespace

struct FontInstance::Impl {
    FT_Face face = nullptr;
    int ppem = 0;
    std::unordered_map<uint32_t, Glyph> glyphs;

    ~Impl()
    {
        if (face) {
            std::lock_guard<std::mutex> hold(engine().lock);
            FT_Done_Face(face);
        }
    }

    // Caller holds the engine lock.
    const Glyph& glyph(uint8_t byte)
    {
        const uint32_t cp = codePointOf1252(byte);
        auto found = glyphs.find(cp);
        if (found != glyphs.end())
            return found->second;
        Glyph g;
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g.advance = int((slot->advance.x + 32) >> 6);
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.rows = int(bm.rows);
            g.bits.assign(size_t(g.width) * size_t(g.rows), 0);
            for (int y = 0; y < g.rows; ++y) {
                const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                for (int x = 0; x < g.width; ++x) {
                    const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                        ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                        : row[x] >= 128;
                    g.bits[size_t(y) * size_t(g.width) + size_t(x)] = on ? 1 : 0;
                }
            }
        }
        return glyphs.emplace(cp, std::move(g)).first->second;
    }
};

uint32_t codePointOf1252(uint8_t byte)
{
    static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (byte >= 0x80 && byte < 0xA0)
        return high[byte - 0x80];
    return byte;
}

FontInstance::FontInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

FontInstance::~FontInstance() = default;

std::shared_ptr<FontInstance> FontInstance::resolve(const LOGFONT& lf, std::string* error)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> hold(e.lock);
    auto fail = [&](const std::string& why) -> std::shared_ptr<FontInstance> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!e.library || !e.config)
        return fail("the font engine could not start (FreeType or fontconfig)");
    if (lf.lfHeight < -kMaxPpem || lf.lfHeight > kMaxPpem)
        return fail("font height " + std::to_string(lf.lfHeight) + " is beyond 4096 pixels");

    char faceName[LF_FACESIZE + 1] = {};
    std::memcpy(faceName, lf.lfFaceName, LF_FACESIZE);
    const std::string family = substituteFace(faceName);
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min(lf.lfWeight, 1000);

    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(e.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(e.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return fail("fontconfig found no font for \"" + family + "\"");
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0, matchedWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    const std::string path = file ? reinterpret_cast<const char*>(file) : "";
    const std::string resolvedFamily = matchedFamily ? reinterpret_cast<const char*>(matchedFamily) : "";
    FcPatternDestroy(match);
    if (path.empty())
        return fail("fontconfig found no font file for \"" + family + "\"");

    FT_Face face = nullptr;
    if (FT_New_Face(e.library, path.c_str(), index, &face) != 0)
        return fail("FreeType cannot read the font file " + path);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const double winAscent = os2 ? os2->usWinAscent : face->ascender;
    const double winDescent = os2 ? os2->usWinDescent : -face->descender;
    int ppem = kDefaultPpem;
    if (lf.lfHeight < 0)
        ppem = -lf.lfHeight;
    else if (lf.lfHeight > 0)
        ppem = std::max(1, int(std::lround(lf.lfHeight * upem / std::max(1.0, winAscent + winDescent))));

    const std::string key = path + "|" + std::to_string(index) + "|" + std::to_string(ppem);
    if (auto known = e.fonts[key].lock()) {
        FT_Done_Face(face);
        return known;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) {
        FT_Done_Face(face);
        return fail("FreeType cannot size " + path + " at " + std::to_string(ppem) + " pixels");
    }
    const double scale = ppem / upem;
    FontMetrics m;
    m.ppem = ppem;
    m.ascent = int(std::lround(winAscent * scale));
    m.descent = int(std::lround(winDescent * scale));
    m.internalLeading = std::max(0, m.ascent + m.descent - ppem);
    const double hheaSpan = face->ascender - face->descender;
    const double gap = (face->height - hheaSpan) - ((winAscent + winDescent) - hheaSpan);
    m.externalLeading = std::max(0, int(std::lround(gap * scale)));
    m.aveCharWidth = os2 ? int(std::lround(os2->xAvgCharWidth * scale)) : ppem / 2;
    m.maxCharWidth = int(std::lround((face->bbox.xMax - face->bbox.xMin) * scale));
    m.lineThickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
    m.underlineOffset = std::max(1, int(std::lround(-face->underline_position * scale)));
    m.strikeOffset = os2 ? int(std::lround(os2->yStrikeoutPosition * scale)) : ppem / 3;

    auto impl = std::make_unique<Impl>();
    impl->face = face;
    impl->ppem = ppem;
    auto made = std::make_shared<FontInstance>(std::move(impl));
    made->m_metrics = m;
    made->m_family = resolvedFamily;
    made->m_weight = matchedWeight >= FC_WEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
    made->m_italic = slant != FC_SLANT_ROMAN;
    e.fonts[key] = made;
    return made;
}

void FontInstance::advances(const char* text, int count, std::vector<int>* out) const
{
    out->resize(size_t(std::max(0, count)));
    std::lock_guard<std::mutex> hold(engine().lock);
    for (int i = 0; i < count; ++i)
        (*out)[size_t(i)] = m_impl->glyph(uint8_t(text[i])).advance;
}

int FontInstance::textWidth(const char* text, int count) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    int w = 0;
    for (int i = 0; i < count; ++i)
        w += m_impl->glyph(uint8_t(text[i])).advance;
    return w;
}

void FontInstance::rasterize(const char* text, int count, int x, int baseline, const int* advances,
                             std::vector<PixelRun>* out) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    int pen = x;
    for (int i = 0; i < count; ++i) {
        const Glyph& g = m_impl->glyph(uint8_t(text[i]));
        for (int row = 0; row < g.rows; ++row) {
            const uint8_t* bits = g.bits.data() + size_t(row) * size_t(g.width);
            for (int col = 0; col < g.width;) {
                if (!bits[col]) {
                    ++col;
                    continue;
                }
                const int start = col;
                while (col < g.width && bits[col])
                    ++col;
                out->push_back({pen + g.left + start, baseline - g.top + row, col - start});
            }
        }
        pen += advances ? advances[i] : g.advance;
    }
}

namespace
{
struct OutlineTarget {
    cairo_t* cr;
    double x, y;
    double lastX = 0, lastY = 0;
    double px(const FT_Vector* v) const { return x + v->x / 64.0; }
    double py(const FT_Vector* v) const { return y - v->y / 64.0; }
};

int moveTo(const FT_Vector* to, void* user)
{
    auto* t = static_cast<OutlineTarget*>(user);
    cairo_close_path(t->cr);
    t->lastX = t->px(to);
    t->lastY = t->py(to);
    cairo_move_to(t->cr, t->lastX, t->lastY);
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* t = static_cast<OutlineTarget*>(user);
    t->lastX = t->px(to);
    t->lastY = t->py(to);
    cairo_line_to(t->cr, t->lastX, t->lastY);
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* t = static_cast<OutlineTarget*>(user);
    const double cx = t->px(control), cy = t->py(control);
    const double x = t->px(to), y = t->py(to);
    cairo_curve_to(t->cr, t->lastX + 2.0 / 3.0 * (cx - t->lastX), t->lastY + 2.0 / 3.0 * (cy - t->lastY),
                   x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
    t->lastX = x;
    t->lastY = y;
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* t = static_cast<OutlineTarget*>(user);
    t->lastX = t->px(to);
    t->lastY = t->py(to);
    cairo_curve_to(t->cr, t->px(c1), t->py(c1), t->px(c2), t->py(c2), t->lastX, t->lastY);
    return 0;
}
} // namespace

void FontInstance::outline(cairo_t* cr, const char* text, int count, double x, double baseline,
                           const int* advances) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    static const FT_Outline_Funcs funcs = {moveTo, lineTo, conicTo, cubicTo, 0, 0};
    double pen = x;
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = uint8_t(text[i]);
        const int advance = m_impl->glyph(byte).advance;
        const FT_UInt index = FT_Get_Char_Index(m_impl->face, codePointOf1252(byte));
        if (FT_Load_Glyph(m_impl->face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0 &&
            m_impl->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            OutlineTarget target{cr, pen, baseline};
            FT_Outline_Decompose(&m_impl->face->glyph->outline, &funcs, &target);
            cairo_close_path(cr);
        }
        pen += advances ? advances[i] : advance;
    }
}

} // namespace gdi

std::string vxMatchFontFamily(const char* family)
{
    gdi::Engine& e = gdi::engine();
    std::lock_guard<std::mutex> hold(e.lock);
    if (!e.config || !family)
        return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(e.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(e.config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string name;
    FcChar8* matched = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
        name = reinterpret_cast<const char*>(matched);
    if (match)
        FcPatternDestroy(match);
    return name;
}
