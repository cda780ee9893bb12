/*
 * Turns font descriptions into sized FreeType faces and draws, measures or outlines text with
 * them. resolve() asks fontconfig for a file, opens it, derives the pixel metrics and shares the
 * resulting font among equal requests. Text then passes character by character through faceFor,
 * which may pick a fallback face, and glyph, which renders once and caches. One engine-wide mutex
 * guards the library, the faces and every font's caches: public methods take it, helpers in Impl
 * expect it held, and it is not recursive.
 */
#include "gdi/internal/FontEngine.h"

#include "vxutil/ACodePage.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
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
    // Also covers the glyph caches within each font, since filling them uses the shared library.
    std::mutex lock;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    // The references are weak, so this map keeps no font alive; an expired entry is filled again
    // when its key is next resolved.
    std::map<std::string, std::weak_ptr<FontInstance>> fonts; // file|index|ppem
    // What each description asked for so far resolved to (its key in `fonts`): the same
    // description resolves the same way while the configuration stays, so a font still alive is
    // handed out again without asking fontconfig and opening the file once more.
    std::map<std::string, std::string> resolved;
    // The fonts asked for last, kept alive (with their glyphs) for windows that make their font
    // anew at every paint; the oldest goes when there are more.
    std::deque<std::shared_ptr<FontInstance>> recent;
};

constexpr size_t kRecentFonts = 16;

Engine& engine()
{
    // The initialiser runs once even when several threads arrive together. A library or
    // configuration that fails to load stays null, and resolve() reports it.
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
            // Cleared so that a resolve() or family lookup during later static destruction fails
            // in the ordinary way instead of using a freed configuration.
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
    // The comparison ignores case, and an empty name counts as a substituted one. Other names go
    // to fontconfig unchanged.
    for (const char* name : sansNames)
        if (strcasecmp(face, name) == 0)
            return "Liberation Sans";
    return face;
}

// A rendered character. left and top place the bitmap relative to the pen: left is the distance to
// its first column, top the height of its first row above the baseline. A glyph without pixels,
// such as a space, has only an advance.
struct Glyph {
    int advance = 0;
    FT_UInt index = 0;
    bool own = true; // from the font's own face (kerning applies)
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage; // one byte per pixel, rows top first
};

constexpr int kDefaultPpem = 11; // the default GUI font: 8 points at 96 dpi
constexpr int kMaxPpem = 4096;
// Shared by glyph() and outline(), so that bitmaps and outlines are hinted for the same target.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_NORMAL;

// The file of the face fontconfig prefers for a character, near the font's own family, weight
// and slant; empty when none has it. Caller holds the engine lock.
std::pair<std::string, int> fallbackFile(const std::string& family, int fcWeight, int fcSlant, char32_t c)
{
    Engine& e = engine();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(pattern, FC_SLANT, fcSlant);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, FcChar32(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern holds its own reference to the set, so ours can go at once.
    FcCharSetDestroy(wanted);
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(e.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(e.config, pattern, &result);
    FcPatternDestroy(pattern);
    std::pair<std::string, int> found{std::string(), 0};
    if (!match)
        return found;
    // fontconfig returns the nearest font even if it lacks the character, so the character set of
    // the match is checked before its file is accepted.
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has &&
        FcCharSetHasChar(has, FcChar32(c)) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        file) {
        // The file name belongs to the match and must be copied before that is destroyed.
        found.first = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &found.second);
    }
    FcPatternDestroy(match);
    return found;
}

} // namespace

// The state of one font: its face, the fallback faces it opened and the glyphs drawn so far. It
// owns all of these faces and closes them on destruction.
struct FontInstance::Impl {
    FT_Face face = nullptr;
    int ppem = 0;
    bool kerning = false;
    std::string family; // as asked, for the fallback search
    int fcWeight = FC_WEIGHT_REGULAR;
    int fcSlant = FC_SLANT_ROMAN;
    std::unordered_map<char32_t, Glyph> glyphs;
    // Points into glyphs. This holds because an unordered_map does not move its elements when it
    // grows and no glyph is ever erased.
    const Glyph* byByte[256] = {};
    // A null face records a file that could not be opened or sized, so it is not tried again.
    std::map<std::string, FT_Face> fallbackFaces; // file|index, sized like the face
    // Null here means that no usable fallback was found, which spares a new search for each
    // occurrence.
    std::unordered_map<char32_t, FT_Face> faceOf; // characters drawn from a fallback face

    ~Impl()
    {
        // Closing a face changes the library, hence the lock. The last reference to a font must
        // therefore never be dropped by code that already holds it, or the thread would block on
        // itself.
        std::lock_guard<std::mutex> hold(engine().lock);
        for (auto& [key, f] : fallbackFaces)
            if (f)
                FT_Done_Face(f);
        if (face)
            FT_Done_Face(face);
    }

    // The face that draws a character: the font's own when it has the character, else the
    // fallback's. Caller holds the engine lock.
    FT_Face faceFor(char32_t c, FT_UInt* index)
    {
        *index = FT_Get_Char_Index(face, c);
        // Control characters (below 0x20, 0x7F, and 0x80 to 0x9F) get no fallback search and stay
        // with the font's own face.
        if (*index != 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            return face;
        auto known = faceOf.find(c);
        if (known == faceOf.end()) {
            FT_Face chosen = nullptr;
            const auto [path, idx] = fallbackFile(family, fcWeight, fcSlant, c);
            if (!path.empty()) {
                // Characters found in the same file share one open face.
                const std::string key = path + "|" + std::to_string(idx);
                auto open = fallbackFaces.find(key);
                if (open == fallbackFaces.end()) {
                    FT_Face f = nullptr;
                    // The fallback takes the font's own pixel size, so that its characters match
                    // the text around them.
                    if (FT_New_Face(engine().library, path.c_str(), idx, &f) != 0 ||
                        FT_Set_Pixel_Sizes(f, 0, FT_UInt(ppem)) != 0) {
                        if (f)
                            FT_Done_Face(f);
                        f = nullptr;
                    }
                    open = fallbackFaces.emplace(key, f).first;
                }
                chosen = open->second;
            }
            known = faceOf.emplace(c, chosen).first;
        }
        if (known->second) {
            // Only the face is remembered per character, so the glyph index is looked up in it
            // each time.
            const FT_UInt other = FT_Get_Char_Index(known->second, c);
            if (other != 0) {
                *index = other;
                return known->second;
            }
        }
        return face; // nobody has it: the face's own missing-glyph box
    }

    // Caller holds the engine lock.
    const Glyph& glyph(char32_t cp)
    {
        auto found = glyphs.find(cp);
        if (found != glyphs.end())
            return found->second;
        Glyph g;
        FT_UInt index = 0;
        FT_Face from = faceFor(cp, &index);
        g.index = index;
        // Kerning tables know only the glyph indices of their own face, so fallback glyphs are
        // marked here and left out by kern().
        g.own = from == face;
        // If loading fails, the empty glyph with advance 0 is cached all the same, and the
        // character takes no room.
        if (FT_Load_Glyph(from, index, kLoadFlags | FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = from->glyph;
            // Advances come in 64ths of a pixel and are rounded to the nearest whole one: 480 (7.5
            // pixels) gives 8, 470 gives 7.
            g.advance = int((slot->advance.x + 32) >> 6);
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.rows = int(bm.rows);
            // The copy is packed with exactly width bytes per row, whereas FreeType's rows are
            // pitch bytes apart and may be padded.
            g.coverage.assign(size_t(g.width) * size_t(g.rows), 0);
            for (int y = 0; y < g.rows; ++y) {
                const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                uint8_t* out = g.coverage.data() + size_t(y) * size_t(g.width);
                for (int x = 0; x < g.width; ++x) {
                    // One-bit rows hold the leftmost pixel in the top bit: pixel 10 is in byte 1
                    // under mask 0x20. Grey scales of another depth are stretched to 255, so with
                    // 17 levels the value 16 becomes 255.
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                    else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.num_grays > 1 && bm.num_grays != 256)
                        out[x] = uint8_t(row[x] * 255 / (bm.num_grays - 1));
                    else
                        out[x] = row[x];
                }
            }
        }
        // The returned reference stays valid as long as the font, which advancesOf and renderOf
        // rely on when they keep the previous glyph.
        return glyphs.emplace(cp, std::move(g)).first->second;
    }

    const Glyph& glyphOfByte(uint8_t byte)
    {
        if (!byByte[byte])
            byByte[byte] = &glyph(vxCodePointOf1252(byte));
        return *byByte[byte];
    }

    // The kerning between two glyphs of the font's own face, in whole pixels.
    int kern(const Glyph& a, const Glyph& b) const
    {
        // Index 0 is the missing-glyph box, which has no kerning of its own.
        if (!kerning || !a.own || !b.own || a.index == 0 || b.index == 0)
            return 0;
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(face, a.index, b.index, FT_KERNING_DEFAULT, &delta) != 0)
            return 0;
        // The shift rounds negative values properly too: -64 becomes -1.
        return int((delta.x + 32) >> 6);
    }

    template <class GlyphAt> void advancesOf(int count, GlyphAt at, int* out)
    {
        const Glyph* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            const Glyph& g = at(i);
            // Kerning goes into the advance of the glyph before it, so the advances add up to the
            // text width: 8 and 7 with a kerning of -1 give 7 and 7. out needs room for count
            // values.
            if (previous)
                out[i - 1] += kern(*previous, g);
            out[i] = g.advance;
            previous = &g;
        }
    }

    template <class GlyphAt>
    void renderOf(int count, GlyphAt at, int x, int baseline, const int* advances, GlyphSink& sink)
    {
        int pen = x;
        const Glyph* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            const Glyph& g = at(i);
            // Advances handed in are used as they are. Those from advances() already contain the
            // kerning, and adding it here would count it twice.
            if (!advances && previous)
                pen += kern(*previous, g);
            // Blank glyphs only move the pen. With pen 20, left 1, baseline 50 and top 9, the
            // bitmap's corner is at (21, 41). The sink runs under the engine lock and must not
            // call back into a font.
            if (g.width > 0 && g.rows > 0)
                sink.glyph({pen + g.left, baseline - g.top, g.width, g.rows, g.width, g.coverage.data()});
            pen += advances ? advances[i] : g.advance;
            previous = &g;
        }
    }
};

FontInstance::FontInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

FontInstance::~FontInstance() = default;

std::shared_ptr<FontInstance> FontInstance::resolve(const LOGFONT& lf, std::string* error)
{
    // A font no longer kept is released after the lock (its destruction takes the lock).
    std::shared_ptr<FontInstance> dropped;
    Engine& e = engine();
    // Declared after dropped, so on return the lock is released first and only then is the old
    // font destroyed.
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

    // The extra zero byte ends the name even when it fills all LF_FACESIZE bytes.
    char faceName[LF_FACESIZE + 1] = {};
    std::memcpy(faceName, lf.lfFaceName, LF_FACESIZE);
    const std::string family = substituteFace(faceName);
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min(lf.lfWeight, 1000);
    // Names the request, not the result: Arial, weight 700, upright, height -13 gives "Liberation
    // Sans|700|r|-13".
    const std::string request = family + "|" + std::to_string(weight) + "|" + (lf.lfItalic ? "i" : "r") +
                                "|" + std::to_string(lf.lfHeight);
    // Moves the font to the front of the recent list. At most one font is added per call, so
    // removing a single one keeps the limit; it is moved into dropped because destroying it here
    // would wait for the lock this call holds.
    auto keep = [&](const std::shared_ptr<FontInstance>& font) {
        const auto at = std::find(e.recent.begin(), e.recent.end(), font);
        if (at != e.recent.end())
            e.recent.erase(at);
        e.recent.push_front(font);
        if (e.recent.size() > kRecentFonts) {
            dropped = std::move(e.recent.back());
            e.recent.pop_back();
        }
        return font;
    };
    // A known request whose font has since been released falls through to the full search below.
    if (const auto known = e.resolved.find(request); known != e.resolved.end())
        if (auto alive = e.fonts[known->second].lock())
            return keep(alive);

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
    // Both strings belong to the match and are copied before it is destroyed.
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
    // Fonts without an OS/2 table use the face's general ascender and descender; the latter is
    // negative below the baseline, hence the sign.
    const double winAscent = os2 ? os2->usWinAscent : face->ascender;
    const double winDescent = os2 ? os2->usWinDescent : -face->descender;
    int ppem = kDefaultPpem;
    // A negative height is the em size itself, a positive one the full cell of ascent and descent,
    // and 0 takes the default. With 2048 units per em, ascent 1854 and descent 434, height 16
    // gives 16 · 2048 / 2288 ≈ 14.3, so 14.
    if (lf.lfHeight < 0)
        ppem = -lf.lfHeight;
    else if (lf.lfHeight > 0)
        ppem = std::max(1, int(std::lround(lf.lfHeight * upem / std::max(1.0, winAscent + winDescent))));

    const std::string key = path + "|" + std::to_string(index) + "|" + std::to_string(ppem);
    // Different requests can lead to the same file and size. The face just opened served only to
    // work out the size then, and the existing font is shared.
    if (auto known = e.fonts[key].lock()) {
        FT_Done_Face(face);
        e.resolved[request] = key;
        return keep(known);
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) {
        FT_Done_Face(face);
        return fail("FreeType cannot size " + path + " at " + std::to_string(ppem) + " pixels");
    }
    // Turns font units into pixels. In the example above at 14 pixels, ascent is 13 and descent 3,
    // which leaves an internal leading of 2.
    const double scale = ppem / upem;
    FontMetrics m;
    m.ppem = ppem;
    m.ascent = int(std::lround(winAscent * scale));
    m.descent = int(std::lround(winDescent * scale));
    m.internalLeading = std::max(0, m.ascent + m.descent - ppem);
    const double hheaSpan = face->ascender - face->descender;
    // The line gap, less whatever the Windows ascent and descent already take beyond the face's
    // own span. A negative rest counts as 0.
    const double gap = (face->height - hheaSpan) - ((winAscent + winDescent) - hheaSpan);
    m.externalLeading = std::max(0, int(std::lround(gap * scale)));
    m.aveCharWidth = os2 ? int(std::lround(os2->xAvgCharWidth * scale)) : ppem / 2;
    m.maxCharWidth = int(std::lround((face->bbox.xMax - face->bbox.xMin) * scale));
    // At least one pixel, so that lines under and through small text do not vanish. The underline
    // position is negative below the baseline and becomes a distance downwards.
    m.lineThickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
    m.underlineOffset = std::max(1, int(std::lround(-face->underline_position * scale)));
    m.strikeOffset = os2 ? int(std::lround(os2->yStrikeoutPosition * scale)) : ppem / 3;

    auto impl = std::make_unique<Impl>();
    // From here on the face belongs to impl, whose destructor closes it.
    impl->face = face;
    impl->ppem = ppem;
    impl->kerning = FT_HAS_KERNING(face);
    impl->family = family;
    // Fallback searches use the weight and slant asked for, while m_weight and m_italic below
    // describe the font that was found.
    impl->fcWeight = FcWeightFromOpenType(weight);
    impl->fcSlant = lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
    auto made = std::make_shared<FontInstance>(std::move(impl));
    made->m_metrics = m;
    made->m_family = resolvedFamily;
    // Only two weights are reported: anything lighter than bold, semi-bold included, counts as
    // normal.
    made->m_weight = matchedWeight >= FC_WEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
    made->m_italic = slant != FC_SLANT_ROMAN;
    e.fonts[key] = made;
    e.resolved[request] = key;
    return keep(made);
}

void FontInstance::advances(const char* text, int count, std::vector<int>* out) const
{
    // A negative count gives an empty result, and the loop in advancesOf then does not run.
    out->assign(size_t(std::max(0, count)), 0);
    std::lock_guard<std::mutex> hold(engine().lock);
    Impl& impl = *m_impl;
    // The cast keeps bytes from 0x80 upwards positive where char is signed; they index byByte.
    impl.advancesOf(
        count, [&](int i) -> const Glyph& { return impl.glyphOfByte(uint8_t(text[i])); }, out->data());
}

int FontInstance::textWidth(const char* text, int count) const
{
    std::vector<int> each;
    // advances() takes the engine lock itself, so this method must not hold it.
    advances(text, count, &each);
    int w = 0;
    for (int a : each)
        w += a;
    return w;
}

void FontInstance::render(const char* text, int count, int x, int baseline, const int* advances,
                          GlyphSink& sink) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    Impl& impl = *m_impl;
    // With null advances the glyphs follow their natural widths and kerning; otherwise the array
    // must hold count values.
    impl.renderOf(
        count, [&](int i) -> const Glyph& { return impl.glyphOfByte(uint8_t(text[i])); }, x, baseline,
        advances, sink);
}

void FontInstance::advances(std::u32string_view text, std::vector<int>* out) const
{
    out->assign(text.size(), 0);
    std::lock_guard<std::mutex> hold(engine().lock);
    Impl& impl = *m_impl;
    // Here each element is a code point already, so the code page is bypassed; the glyph cache is
    // the same one the byte version fills.
    impl.advancesOf(
        int(text.size()), [&](int i) -> const Glyph& { return impl.glyph(text[size_t(i)]); }, out->data());
}

void FontInstance::render(std::u32string_view text, int x, int baseline, const int* advances,
                          GlyphSink& sink) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    Impl& impl = *m_impl;
    impl.renderOf(
        int(text.size()), [&](int i) -> const Glyph& { return impl.glyph(text[size_t(i)]); }, x, baseline,
        advances, sink);
}

std::string FontInstance::familyFor(char32_t character) const
{
    std::lock_guard<std::mutex> hold(engine().lock);
    FT_UInt index = 0;
    // Asks as drawing would, so a fallback face may be opened and remembered here. When no font
    // has the character, the answer is the family of the font's own face.
    const FT_Face from = m_impl->faceFor(character, &index);
    return from && from->family_name ? from->family_name : std::string();
}

namespace
{
// Carries the cairo path and the glyph's origin through FreeType's callbacks. FreeType counts in
// 64ths with y upwards, cairo in pixels with y downwards: from origin (10, 50) the point (96, 64)
// lands on (11.5, 49).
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
    // FreeType announces a new contour only by a move, so the one before is closed here. Returning
    // 0 from these callbacks lets the decomposition go on.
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
    // Cairo has only cubic curves, so each cubic control point lies two thirds of the way from an
    // end point to the quadratic's control: ends 0 and 6 with control 3 give 2 and 4. This needs
    // the start point, which is why each callback records where it ended.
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
    std::vector<int> own;
    // The same advances as in advances(), kerning included, so outlined text lines up with
    // rendered text.
    if (!advances) {
        own.assign(size_t(std::max(0, count)), 0);
        m_impl->advancesOf(
            count, [&](int i) -> const Glyph& { return m_impl->glyphOfByte(uint8_t(text[i])); }, own.data());
        advances = own.data();
    }
    for (int i = 0; i < count; ++i) {
        FT_UInt index = 0;
        // Cached glyphs hold only bitmaps, so the face is looked up and the glyph loaded again to
        // get its contours.
        const FT_Face from = m_impl->faceFor(vxCodePointOf1252(uint8_t(text[i])), &index);
        // FT_LOAD_NO_BITMAP keeps a bitmap embedded in the font from replacing the outline. A
        // glyph without an outline adds nothing to the path, but the pen still moves on.
        if (FT_Load_Glyph(from, index, FT_LOAD_NO_BITMAP | kLoadFlags) == 0 &&
            from->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            OutlineTarget target{cr, pen, baseline};
            FT_Outline_Decompose(&from->glyph->outline, &funcs, &target);
            // Closes the last contour, which no further move follows. The path is only built here;
            // filling or stroking it is left to the caller.
            cairo_close_path(cr);
        }
        pen += advances[i];
    }
}

} // namespace gdi

std::string vxMatchFontFamily(const char* family)
{
    gdi::Engine& e = gdi::engine();
    std::lock_guard<std::mutex> hold(e.lock);
    // Without a configuration or a name the answer is empty.
    if (!e.config || !family)
        return {};
    // The name goes to fontconfig as given, without the substitutions resolve() makes. The nearest
    // family is returned, so it can differ from the one asked for.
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
