// The design core's font plug-in: bin/Plugins/VextoFonts.so. Its one font class, AOutlineFont,
// loads every scalable face that fontconfig lists, and the faces of the configured font folder,
// and reads them with FreeType:
//   - names: fontconfig's first family and style names; a font number unique in the run;
//   - outlines in font units, quadratic pieces raised to cubics exactly, scaled to the em, y up,
//     one path per contour, the contours one compound shape (filled even-odd, so counters stay
//     open);
//   - metrics as em ratios: ascent and descent from the OS/2 table's Windows values (else the
//     face's), the line gap of the horizontal header, the smallest side bearings, advances;
//   - kern pairs from the 'kern' table, else from the GPOS pair adjustments of the 'kern'
//     feature, for the codes of the face's code page.
// Codes are code-page codes: Windows-1252 for Western faces, the double-byte code page of the
// character set for the others (through iconv), mapped to Unicode before the charmap lookup.
//
// GetLanguage answers the Windows character set: 0 for a face that covers Windows-1252, else 128
// (Japanese), 129 (Korean), 134 (Simplified Chinese) or 136 (Traditional Chinese) by the face's
// languages, else 0. GetFontType answers kOutlineFont; CoversSystemCodePage answers 1 for a face
// that covers Windows-1252. HasPSNames holds when the first name is the face's PostScript name,
// (with no style, or the font's own style), or the first name, "-" and the style without blanks is.
#include "AFontMetricsCache.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontCache.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/APath.h"
#include "tavion/model/AEffect.h"
#include "vxutil/AObList.h"
#include "win/WinPath.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <iconv.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Unicode of the Windows-1252 bytes 0x80..0x9F (0 where the code page has no character).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t cp1252ToUnicode(uint16_t code)
{
    if (code >= 0x80 && code <= 0x9F)
        return kCp1252High[code - 0x80];
    return code < 256 ? code : 0;
}

const char* codePageOf(uint16_t charset)
{
    switch (charset) {
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 134:
        return "CP936";
    case 136:
        return "CP950";
    default:
        return nullptr;
    }
}

// A double-byte (or single-byte) code of the character set's code page as Unicode; 0 for none.
uint32_t dbcsToUnicode(uint16_t charset, uint16_t code)
{
    const char* codePage = codePageOf(charset);
    if (!codePage)
        return cp1252ToUnicode(code);
    if (code < 0x80)
        return code;
    iconv_t cd = iconv_open("UTF-32LE", codePage);
    if (cd == iconv_t(-1))
        return 0;
    char in[2] = {char(code >> 8), char(code & 0xFF)};
    const bool single = code < 0x100;
    char* inPtr = single ? in + 1 : in;
    size_t inLeft = single ? 1 : 2;
    uint8_t out[8] = {};
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || outLeft != sizeof out - 4)
        return 0;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

// One library for the plug-in's life; faces are opened on it when first needed. It goes with the
// module: fonts are code of the module, so none outlives it.
struct Library {
    FT_Library handle = nullptr;
    Library()
    {
        if (FT_Init_FreeType(&handle) != 0)
            handle = nullptr;
    }
    ~Library()
    {
        if (handle)
            FT_Done_FreeType(handle);
    }
};

FT_Library library()
{
    static Library lib;
    return lib.handle;
}

uint16_t s_nextFontNumber = 1;

// Big-endian reads of a table, bounded by its size.
struct Table {
    std::vector<uint8_t> bytes;
    bool has(size_t pos, size_t count) const { return pos <= bytes.size() && count <= bytes.size() - pos; }
    uint16_t u16(size_t pos) const { return has(pos, 2) ? uint16_t(bytes[pos] << 8 | bytes[pos + 1]) : 0; }
    int16_t i16(size_t pos) const { return static_cast<int16_t>(u16(pos)); }
    uint32_t u32(size_t pos) const { return uint32_t(u16(pos)) << 16 | u16(pos + 2); }
};

bool loadTable(FT_Face face, FT_ULong tag, Table& out)
{
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0)
        return false;
    out.bytes.resize(length);
    return FT_Load_Sfnt_Table(face, tag, 0, out.bytes.data(), &length) == 0;
}

// The coverage index of a glyph in a coverage table, or -1.
int coverageIndex(const Table& t, size_t at, uint16_t glyph)
{
    const uint16_t format = t.u16(at);
    const uint16_t count = t.u16(at + 2);
    if (format == 1) {
        for (uint16_t i = 0; i < count; ++i)
            if (t.u16(at + 4 + 2 * size_t(i)) == glyph)
                return i;
    } else if (format == 2) {
        for (uint16_t i = 0; i < count; ++i) {
            const size_t r = at + 4 + 6 * size_t(i);
            if (glyph >= t.u16(r) && glyph <= t.u16(r + 2))
                return t.u16(r + 4) + (glyph - t.u16(r));
        }
    }
    return -1;
}

uint16_t classOf(const Table& t, size_t at, uint16_t glyph)
{
    const uint16_t format = t.u16(at);
    if (format == 1) {
        const uint16_t start = t.u16(at + 2), count = t.u16(at + 4);
        if (glyph >= start && glyph < start + count)
            return t.u16(at + 6 + 2 * size_t(glyph - start));
    } else if (format == 2) {
        const uint16_t count = t.u16(at + 2);
        for (uint16_t i = 0; i < count; ++i) {
            const size_t r = at + 4 + 6 * size_t(i);
            if (glyph >= t.u16(r) && glyph <= t.u16(r + 2))
                return t.u16(r + 4);
        }
    }
    return 0;
}

int valueSize(uint16_t format)
{
    return 2 * __builtin_popcount(format & 0xFF);
}

// The x advance of a value record (0 when the record has none).
int16_t xAdvance(const Table& t, size_t at, uint16_t format)
{
    if (!(format & 0x4))
        return 0;
    size_t offset = 0;
    if (format & 0x1)
        offset += 2;
    if (format & 0x2)
        offset += 2;
    return t.i16(at + offset);
}

class AOutlineFont : public AFont
{
  public:
    static const AString s_name;
    AOutlineFont() = default;
    AOutlineFont(const std::string& file, int index, const AString& family, const AString& style,
                 const std::string& psName, uint16_t charset, bool coversWestern)
        : AFont(family, style), m_file(file), m_index(index), m_psName(psName), m_charset(charset),
          m_coversWestern(coversWestern)
    {
        SetFontNumber(s_nextFontNumber++);
    }
    ~AOutlineFont() override
    {
        if (m_face)
            FT_Done_Face(m_face);
    }
    const AString& getClassName() const override { return s_name; }

    // Reads the metrics (from the cache when it has them for the face's file as it is); false when
    // FreeType cannot read the face.
    bool readMetrics(AFontMetricsCache* cache)
    {
        AFontMetricsCache::Metrics kept{};
        if (cache && cache->find(m_file, m_index, kept)) {
            SetMetrics(kept[0], kept[1], kept[2], kept[3], kept[4]);
            SetReady(1);
            return true;
        }
        FT_Face face = openFace();
        if (!face)
            return false;
        const double em = m_unitsPerEm;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        const double ascent = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
        const double descent = os2 && os2->version != 0xFFFF ? os2->usWinDescent : -face->descender;
        const double lineGap = hhea ? hhea->Line_Gap : 0;
        const double left = hhea ? hhea->min_Left_Side_Bearing : 0;
        const double right = hhea ? hhea->min_Right_Side_Bearing : 0;
        SetMetrics(ascent / em, descent / em, lineGap / em, left / em, right / em);
        SetReady(1);
        if (cache)
            cache->put(m_file, m_index, {ascent / em, descent / em, lineGap / em, left / em, right / em});
        // Faces stay closed until their glyphs are asked for.
        FT_Done_Face(m_face);
        m_face = nullptr;
        return true;
    }

    int GetFontType() const override { return kOutlineFont; }
    int CoversSystemCodePage() const override { return m_coversWestern ? 1 : 0; }
    uint16_t GetLanguage() const override { return m_charset; }

    int HasPSNames(const AString& family, const AString& style) const override
    {
        if (m_psName.empty())
            return 0;
        if (family == m_psName.c_str() && (style.IsEmpty() || style == GetStyle()))
            return 1;
        std::string joined = std::string(family.c_str()) + "-";
        for (const char* s = style.c_str(); *s; ++s)
            if (*s != ' ')
                joined += *s;
        return joined == m_psName ? 1 : 0;
    }

    AFontCacheItem* CreateGlyph(uint16_t code) override
    {
        if (code == 9)
            return AFont::CreateGlyph(code);
        FT_Face face = openFace();
        const FT_UInt glyph = face ? glyphOf(code) : 0;
        if (!glyph || FT_Load_Glyph(face, glyph, kGlyphLoad) != 0)
            return nullptr;
        auto* item = new AFontCacheItem();
        item->SetWidthRatio(face->glyph->metrics.horiAdvance / m_unitsPerEm);
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            AObList contours;
            outlineToPaths(face->glyph->outline, contours);
            if (!contours.IsEmpty()) {
                auto* shape = new AComposite();
                while (!contours.IsEmpty())
                    shape->insertChild(static_cast<AObject*>(contours.RemoveHead()), nullptr, 0);
                item->SetPrimitive(shape);
            }
        }
        return item;
    }

    int GetCharWidthRatioDirect(uint16_t code, double* width) override
    {
        FT_Face face = openFace();
        const FT_UInt glyph = face ? glyphOf(code) : 0;
        FT_Fixed advance = 0;
        if (!glyph || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0)
            return 0;
        if (width)
            *width = advance / m_unitsPerEm;
        return 1;
    }

    // The advance of a single-byte code from the table of them (read once per font); other codes
    // from their glyphs.
    double GetCharWidthRatio(uint16_t code) override
    {
        if (code < 256) {
            if (!m_widthsLoaded)
                loadWidths();
            return m_widths[code];
        }
        return AFont::GetCharWidthRatio(code);
    }

    double GetKerning(uint16_t first, uint16_t second) override
    {
        // Text is measured pair by pair: single-byte pairs are two array steps.
        if (m_pairsLoaded && (first | second) < 256)
            return m_byteRows[first][second];
        return kerningOfAnyPair(first, second);
    }

    // The kerning of a pair when the pairs are still to be read or a code is a double-byte one.
    __attribute__((noinline)) double kerningOfAnyPair(uint16_t first, uint16_t second)
    {
        loadPairs();
        if ((first | second) < 256)
            return m_byteRows[first][second];
        if (m_pairIndex.empty())
            return 0.0;
        const auto found = m_pairIndex.find(uint32_t(first) << 16 | second);
        return found == m_pairIndex.end() ? 0.0 : m_pairs[found->second].amount;
    }

    uint16_t GetKerningPairsA(KerningPair** pairs) override
    {
        loadPairs();
        const size_t count = std::min<size_t>(m_pairs.size(), UINT16_MAX);
        if (pairs) {
            *pairs = nullptr;
            if (count) {
                *pairs = new KerningPair[count];
                std::copy(m_pairs.begin(), m_pairs.begin() + std::ptrdiff_t(count), *pairs);
            }
        }
        return static_cast<uint16_t>(count);
    }

    int LoadFonts(AFontMgr* mgr) override;

    // The raw contours of a code, before the weld (for checks against other readers).
    void rawContours(uint16_t code, AObList& out)
    {
        FT_Face face = openFace();
        const FT_UInt glyph = face ? glyphOf(code) : 0;
        if (glyph && FT_Load_Glyph(face, glyph, kGlyphLoad) == 0 &&
            face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            outlineToPaths(face->glyph->outline, out);
    }

    static ARoot* create() { return new AOutlineFont(); }

  private:
    // Glyphs are read in font units, as drawn: no hinting, no bitmaps.
    static constexpr FT_Int32 kGlyphLoad = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

    // The advances of the 256 single-byte codes, each what the code's glyph gets (CreateGlyph, or
    // the empty box of a code without one, CreateDefaultGlyph), read without building outlines.
    void loadWidths()
    {
        FT_Face face = openFace();
        for (uint16_t code = 0; code < 256; ++code) {
            if (code == 9)
                continue;
            const FT_UInt glyph = face ? glyphOf(code) : 0;
            if (glyph && FT_Load_Glyph(face, glyph, kGlyphLoad) == 0) {
                m_widths[code] = face->glyph->metrics.horiAdvance / m_unitsPerEm;
            } else {
                double width = 0.0;
                m_widths[code] = GetCharWidthRatioDirect(code, &width) ? width : 0.5;
            }
        }
        // The tab is three spaces wide (AFont::CreateGlyph).
        m_widths[9] = 3.0 * m_widths[32];
        m_widthsLoaded = true;
        SetByteWidths(m_widths.data());
    }

    FT_Face openFace()
    {
        if (!m_face && library() && FT_New_Face(library(), m_file.c_str(), m_index, &m_face) != 0)
            m_face = nullptr;
        if (m_face && m_unitsPerEm <= 0)
            m_unitsPerEm = m_face->units_per_EM > 0 ? m_face->units_per_EM : 2048;
        return m_face;
    }

    uint32_t unicodeOf(uint16_t code) const
    {
        return m_charset == 0 ? cp1252ToUnicode(code) : dbcsToUnicode(m_charset, code);
    }

    FT_UInt glyphOf(uint16_t code) const
    {
        const uint32_t unicode = unicodeOf(code);
        return unicode ? FT_Get_Char_Index(m_face, unicode) : 0;
    }

    struct Decompose {
        AObList* out;
        APath* path = nullptr;
        AFPoint last;
        double scale;
        AFPoint at(const FT_Vector* v) const { return AFPoint(v->x * scale, v->y * scale); }
        void finish()
        {
            if (!path)
                return;
            if (!APath::pointsCoincide(last, path->getStartPoint()))
                path->appendLine(path->getStartPoint());
            path->setClosure(1);
            out->AddTail(path);
            path = nullptr;
        }
    };

    void outlineToPaths(const FT_Outline& outline, AObList& out)
    {
        Decompose state{&out, nullptr, AFPoint(), 1.0 / m_unitsPerEm};
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* s = static_cast<Decompose*>(user);
            s->finish();
            s->last = s->at(to);
            s->path = new APath(s->last);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* s = static_cast<Decompose*>(user);
            s->last = s->at(to);
            s->path->appendLine(s->last);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            // A quadratic piece is the cubic with controls two thirds of the way to its control.
            auto* s = static_cast<Decompose*>(user);
            const AFPoint p0 = s->last, q = s->at(control), p1 = s->at(to);
            const AFPoint c1(p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y));
            const AFPoint c2(p1.x + 2.0 / 3.0 * (q.x - p1.x), p1.y + 2.0 / 3.0 * (q.y - p1.y));
            s->path->appendCurve(c1, c2, p1);
            s->last = p1;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* s = static_cast<Decompose*>(user);
            s->last = s->at(to);
            s->path->appendCurve(s->at(c1), s->at(c2), s->last);
            return 0;
        };
        FT_Outline copy = outline;
        FT_Outline_Decompose(&copy, &funcs, &state);
        state.finish();
    }

    // The codes of the face's code page, by glyph.
    std::unordered_map<FT_UInt, std::vector<uint16_t>> codesByGlyph()
    {
        std::unordered_map<FT_UInt, std::vector<uint16_t>> byGlyph;
        auto add = [&](uint16_t code) {
            if (FT_UInt glyph = glyphOf(code))
                byGlyph[glyph].push_back(code);
        };
        for (uint32_t code = 0x20; code < 0x100; ++code)
            if (m_charset == 0 || code < 0x80)
                add(uint16_t(code));
        if (m_charset != 0)
            for (uint32_t lead = 0x81; lead <= 0xFE; ++lead)
                for (uint32_t trail = 0x40; trail <= 0xFE; ++trail)
                    add(uint16_t(lead << 8 | trail));
        return byGlyph;
    }

    void addPair(const std::vector<uint16_t>& firsts, const std::vector<uint16_t>& seconds, double amount)
    {
        for (uint16_t a : firsts)
            for (uint16_t b : seconds) {
                const uint32_t key = uint32_t(a) << 16 | b;
                if (m_pairIndex.emplace(key, uint32_t(m_pairs.size())).second)
                    m_pairs.push_back(KerningPair{a, b, amount});
            }
    }

    void loadPairs()
    {
        if (m_pairsLoaded)
            return;
        m_pairsLoaded = true;
        readPairs();
        // The pairs of two single-byte codes again as rows by first code (only firsts that have
        // pairs get a row), holding each pair's first amount as the index does.
        std::array<double*, 256> rows{};
        for (const auto& [key, position] : m_pairIndex) {
            const uint32_t first = key >> 16, second = key & 0xFFFF;
            if (first >= 256 || second >= 256)
                continue;
            if (!rows[first]) {
                m_byteRowStore.push_back(std::make_unique<std::array<double, 256>>());
                m_byteRowStore.back()->fill(0.0);
                rows[first] = m_byteRowStore.back()->data();
                m_byteRows[first] = rows[first];
            }
            rows[first][second] = m_pairs[position].amount;
        }
        // Text measurement reads the rows straight (AFont::MeasureKerning).
        SetByteKerning(m_byteRows.data());
    }

    void readPairs()
    {
        FT_Face face = openFace();
        if (!face || !FT_IS_SFNT(face))
            return;
        const auto byGlyph = codesByGlyph();
        Table kern;
        if (loadTable(face, TTAG_kern, kern) && readKernTable(kern, byGlyph))
            return;
        Table gpos;
        if (loadTable(face, TTAG_GPOS, gpos))
            readGposPairs(gpos, byGlyph);
    }

    // Format 0 horizontal subtables of the 'kern' table (the Windows layout). True when it had
    // any.
    bool readKernTable(const Table& t, const std::unordered_map<FT_UInt, std::vector<uint16_t>>& byGlyph)
    {
        if (t.u16(0) != 0)
            return false;
        const uint16_t tables = t.u16(2);
        size_t at = 4;
        bool any = false;
        for (uint16_t i = 0; i < tables && t.has(at, 6); ++i) {
            const uint16_t length = t.u16(at + 2);
            const uint16_t coverage = t.u16(at + 4);
            // Horizontal (bit 0), not minimum (bit 1) or cross-stream (bit 2), format 0.
            if ((coverage & 0x7) == 0x1 && (coverage >> 8) == 0) {
                any = true;
                const uint16_t pairs = t.u16(at + 6);
                for (uint16_t p = 0; p < pairs && t.has(at + 14 + 6 * size_t(p), 6); ++p) {
                    const size_t r = at + 14 + 6 * size_t(p);
                    const auto a = byGlyph.find(t.u16(r)), b = byGlyph.find(t.u16(r + 2));
                    if (a != byGlyph.end() && b != byGlyph.end())
                        addPair(a->second, b->second, t.i16(r + 4) / m_unitsPerEm);
                }
            }
            if (length < 6)
                break;
            at += length;
        }
        return any;
    }

    // Pair adjustments (lookup type 2, also through extension lookups) of the lookups that the
    // 'kern' feature names.
    void readGposPairs(const Table& t, const std::unordered_map<FT_UInt, std::vector<uint16_t>>& byGlyph)
    {
        const size_t features = t.u16(6), lookups = t.u16(8);
        std::vector<uint16_t> kernLookups;
        const uint16_t featureCount = t.u16(features);
        for (uint16_t i = 0; i < featureCount; ++i) {
            const size_t r = features + 2 + 6 * size_t(i);
            if (t.u32(r) != FT_MAKE_TAG('k', 'e', 'r', 'n'))
                continue;
            const size_t feature = features + t.u16(r + 4);
            const uint16_t count = t.u16(feature + 2);
            for (uint16_t k = 0; k < count; ++k)
                kernLookups.push_back(t.u16(feature + 4 + 2 * size_t(k)));
        }
        std::sort(kernLookups.begin(), kernLookups.end());
        kernLookups.erase(std::unique(kernLookups.begin(), kernLookups.end()), kernLookups.end());
        std::vector<std::pair<FT_UInt, const std::vector<uint16_t>*>> glyphs;
        for (const auto& entry : byGlyph)
            glyphs.emplace_back(entry.first, &entry.second);
        for (uint16_t index : kernLookups) {
            if (index >= t.u16(lookups))
                continue;
            const size_t lookup = lookups + t.u16(lookups + 2 + 2 * size_t(index));
            uint16_t type = t.u16(lookup);
            const uint16_t subtables = t.u16(lookup + 4);
            for (uint16_t s = 0; s < subtables; ++s) {
                size_t sub = lookup + t.u16(lookup + 6 + 2 * size_t(s));
                if (type == 9) {
                    if (t.u16(sub + 2) != 2)
                        continue;
                    sub += t.u32(sub + 4);
                } else if (type != 2) {
                    continue;
                }
                readPairSubtable(t, sub, glyphs);
            }
            (void)type;
        }
    }

    void readPairSubtable(const Table& t, size_t sub,
                          const std::vector<std::pair<FT_UInt, const std::vector<uint16_t>*>>& glyphs)
    {
        const uint16_t format = t.u16(sub);
        const size_t coverage = sub + t.u16(sub + 2);
        const uint16_t vf1 = t.u16(sub + 4), vf2 = t.u16(sub + 6);
        const size_t recordSize = size_t(valueSize(vf1) + valueSize(vf2));
        if (format == 1) {
            for (const auto& [g1, codes1] : glyphs) {
                const int cov = coverageIndex(t, coverage, uint16_t(g1));
                if (cov < 0 || cov >= t.u16(sub + 8))
                    continue;
                const size_t set = sub + t.u16(sub + 10 + 2 * size_t(cov));
                const uint16_t count = t.u16(set);
                for (uint16_t i = 0; i < count; ++i) {
                    const size_t r = set + 2 + i * (2 + recordSize);
                    const FT_UInt g2 = t.u16(r);
                    const int16_t dx = xAdvance(t, r + 2, vf1);
                    for (const auto& [g, codes2] : glyphs)
                        if (g == g2 && dx != 0)
                            addPair(*codes1, *codes2, dx / m_unitsPerEm);
                }
            }
        } else if (format == 2) {
            const size_t classDef1 = sub + t.u16(sub + 8), classDef2 = sub + t.u16(sub + 10);
            const uint16_t class1Count = t.u16(sub + 12), class2Count = t.u16(sub + 14);
            for (const auto& [g1, codes1] : glyphs) {
                if (coverageIndex(t, coverage, uint16_t(g1)) < 0)
                    continue;
                const uint16_t c1 = classOf(t, classDef1, uint16_t(g1));
                if (c1 >= class1Count)
                    continue;
                for (const auto& [g2, codes2] : glyphs) {
                    const uint16_t c2 = classOf(t, classDef2, uint16_t(g2));
                    if (c2 >= class2Count)
                        continue;
                    const size_t r = sub + 16 + (size_t(c1) * class2Count + c2) * recordSize;
                    const int16_t dx = xAdvance(t, r, vf1);
                    if (dx != 0)
                        addPair(*codes1, *codes2, dx / m_unitsPerEm);
                }
            }
        }
    }

    std::string m_file;
    int m_index = 0;
    std::string m_psName;
    uint16_t m_charset = 0;
    bool m_coversWestern = true;
    FT_Face m_face = nullptr;
    double m_unitsPerEm = 0;
    bool m_widthsLoaded = false;
    bool m_pairsLoaded = false;
    std::vector<KerningPair> m_pairs;
    std::unordered_map<uint32_t, uint32_t> m_pairIndex;
    // Amounts of the pairs of two codes below 256: a row per first code, kNoPairs for a first
    // code without pairs.
    static constexpr double kNoPairs[256] = {};
    static std::array<const double*, 256> noRows()
    {
        std::array<const double*, 256> rows;
        rows.fill(kNoPairs);
        return rows;
    }
    std::array<const double*, 256> m_byteRows = noRows();
    std::array<double, 256> m_widths{};
    std::vector<std::unique_ptr<std::array<double, 256>>> m_byteRowStore;
};
const AString AOutlineFont::s_name("AOutlineFont");

bool coversCp1252(FcCharSet* charset)
{
    if (!charset)
        return false;
    for (uint32_t code = 0x20; code < 0x100; ++code) {
        if (code == 0x7F)
            continue;
        const uint32_t unicode = cp1252ToUnicode(uint16_t(code));
        if (unicode && !FcCharSetHasChar(charset, unicode))
            return false;
    }
    return true;
}

uint16_t charsetOf(FcPattern* pattern, bool western)
{
    if (western)
        return 0;
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) != FcResultMatch || !langs)
        return 0;
    const std::pair<const char*, uint16_t> order[] = {
        {"ja", 128}, {"ko", 129}, {"zh-cn", 134}, {"zh-tw", 136}};
    for (const auto& [lang, charset] : order)
        if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual)
            return charset;
    return 0;
}

int AOutlineFont::LoadFonts(AFontMgr* mgr)
{
    if (!mgr)
        return 0;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return 0;
    if (AApplication* app = AApplication::getApp())
        if (const AConfig* appConfig = app->getConfig();
            appConfig && !appConfig->getVextoFontPath().IsEmpty())
            FcConfigAppFontAddDir(config,
                                  reinterpret_cast<const FcChar8*>(appConfig->getVextoFontPath().c_str()));
    // The application's runs keep the faces' metrics in its per-user folder (once it exists).
    std::unique_ptr<AFontMetricsCache> cache;
    if (AApplication::getApp()) {
        const std::string folder = vxUserFolder();
        struct stat st {
        };
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            cache = std::make_unique<AFontMetricsCache>(folder + "/fontmetrics.cache");
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME,
                                            FC_CHARSET, FC_LANG, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    int added = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* face = set->fonts[i];
        FcChar8 *file = nullptr, *family = nullptr, *style = nullptr, *ps = nullptr;
        int index = 0;
        FcCharSet* chars = nullptr;
        if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetString(face, FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        FcPatternGetString(face, FC_STYLE, 0, &style);
        FcPatternGetString(face, FC_POSTSCRIPT_NAME, 0, &ps);
        FcPatternGetInteger(face, FC_INDEX, 0, &index);
        FcPatternGetCharSet(face, FC_CHARSET, 0, &chars);
        const bool western = coversCp1252(chars);
        auto font = std::make_unique<AOutlineFont>(
            reinterpret_cast<const char*>(file), index, AString(reinterpret_cast<const char*>(family)),
            AString(style ? reinterpret_cast<const char*>(style) : "Regular"),
            ps ? reinterpret_cast<const char*>(ps) : "", charsetOf(face, western), western);
        if (!font->readMetrics(cache.get()))
            continue;
        if (mgr->AppendFont(font.get())) {
            font.release();
            ++added;
        }
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (cache)
        cache->save();
    return added;
}

APlugInClassEntry s_table[] = {
    {1, "AOutlineFont", nullptr, kClassFont, &AOutlineFont::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}

// For the tests: the contours of a code as the face gives them, before the weld.
extern "C" __attribute__((visibility("default"))) int VextoFontsRawContours(AFont* font, uint16_t code,
                                                                            AObList* out)
{
    auto* outline = dynamic_cast<AOutlineFont*>(font);
    if (!outline || !out)
        return 0;
    outline->rawContours(code, *out);
    return 1;
}
