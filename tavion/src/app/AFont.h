// The abstract font: one family and style of a font technology that a font plug-in supplies.
// Every font has its names, a font number unique in the run, metric ratios of the em (font size
// 1.0), kerning, glyph outlines kept in its glyph cache, and draws glyphs and sample strings.
//
// Concrete font classes answer the two pure operations:
//   GetFontType()            the technology of the font (kOutlineFont for outline fonts);
//   CoversSystemCodePage()   1 when the font has the characters of the system's ANSI code page,
//                            so that AFontMgr::GetSysDefaultFont may pick it for such text.
#pragma once

#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class ABrush;
class AColor;
class ADevice;
class ADrawInfo;
class AFontCache;
class AFontCacheItem;
class AFontKerning;
class AFontMgr;
class APen;
class AResult;
struct ARect;
struct KerningPair;

class AFont : public ARoot
{
    VX_DECLARE_CLASSNAME(AFont)
  public:
    enum : int { kOutlineFont = 1 };
    // Codes a string converts to at most (without the terminating 0).
    static constexpr int kMaxDrawCodes = 127;

    AFont();
    AFont(const AString& family, const AString& style);
    AFont(const AFont&) = delete;
    AFont& operator=(const AFont&) = delete;
    ~AFont() override;

    // Makes the glyph of the code: the base gives the tab (three spaces wide, no outline) and
    // null for every other code.
    virtual AFontCacheItem* CreateGlyph(uint16_t code);
    virtual int IsFontReady() { return m_ready; }
    virtual void GetFontAndStyleNames(AString* family, AString* style) const;
    // Deletes the glyph cache; it is made again on demand.
    virtual void PurgeFontCache();
    // 0 drops the font's own kerning table when custom kerning was set; other values do nothing.
    virtual void SetCustomKerning(int on);
    // Exact: both names byte for byte. Else the family without case, and the style without case,
    // or "PLAIN" for "Regular", or "BOLDITALIC" for "Bold Italic".
    virtual int IsFont(const AString& family, const AString& style, int exact) const;
    virtual void GetAscentDescentRatio(double* ascent, double* descent) const;
    virtual void GetLeadingRatio(double* leading) const;
    virtual void GetBearingRatio(double* left, double* right) const;
    // The em divided by the height of the font manager's cap-height character (cached; 1.0 when
    // the character is 0xFFFF or has no height).
    virtual double GetCapHeightRatio();
    virtual int GetFontType() const = 0;
    virtual int CoversSystemCodePage() const = 0;
    virtual double GetCharWidthRatio(uint16_t code);
    // The code's outline box; 0 when it has no outline.
    virtual int GetCharExtRatio(uint16_t code, double* x1, double* y1, double* x2, double* y2);
    virtual double GetKerning(uint16_t first, uint16_t second);
    // The font's own pairs as a new array the caller deletes with delete[]; the base has none.
    virtual uint16_t GetKerningPairsA(KerningPair** pairs);
    virtual int DrawGlyph(ADevice* device, const ADrawInfo* info, uint16_t code, const AQuickMatrix& matrix);
    virtual int ConvertGlyphToPrimitive(uint16_t code, const AQuickMatrix& matrix, APen* pen, ABrush* brush,
                                        AResult** result);
    // Draws text (at most 127 codes) centred in the device rectangle and clipped to it, size pixels
    // high at most, shrunk to fit.
    virtual int DrawString(ADevice* device, ARect* rect, const AString& text, short size);
    virtual int DrawGlyphDirect(ADevice* device, ADrawInfo* info, uint16_t code, const AQuickMatrix& matrix,
                                const AColor& color);
    // 1 and the advance when the technology knows it without building the glyph; the base: 0.
    virtual int GetCharWidthRatioDirect(uint16_t code, double* width);
    // The Windows character set of the font (0 Western, 128 Shift-JIS, 129 Hangeul, 134 GB2312,
    // 136 Big5).
    virtual uint16_t GetLanguage() const { return 0; }
    // Whether the font's PostScript names are these; the base does not know them (0).
    virtual int HasPSNames(const AString& family, const AString& style) const;
    // Called on a throw-away instance: appends the technology's fonts to the manager; the base
    // has none (0).
    virtual int LoadFonts(AFontMgr* mgr);
    // The empty box drawn for a code the font has no glyph for.
    virtual AFontCacheItem* CreateDefaultGlyph(uint16_t code);

    // Cap height of any character (not cached, except for the manager's cap-height character).
    double GetCapHeightRatio(uint16_t code);
    // Forgets the cached cap-height ratio.
    void ResetCapHeightRatio() { m_capHeight = -1.0; }
    // The code's cached glyph, made (or the empty box) on first use.
    AFontCacheItem* GetFontCacheItem(uint16_t code);
    // An 8-bit string as 16-bit codes: at most capacity - 1 codes and a terminating 0. A byte
    // with bit 7 set starts a two-byte code when double-byte language kits are on, or the font's
    // character set is GB2312 or Big5, or the system's code page calls it a lead byte; a lead
    // byte at the end of the string stands alone. Returns the number of codes.
    int ParseString(const char* text, uint16_t* codes, int capacity) const;

    // Text measurement: the advance of a code and the kerning of a pair, the very values that
    // GetCharWidthRatio and GetKerning answer. A font class that keeps them for the single-byte
    // codes in tables (SetByteWidths, SetByteKerning) has them read here without a virtual call
    // per character, which is what measuring a long text costs otherwise; other codes, and fonts
    // without the tables, are asked through the virtual operations.
    double MeasureCharWidth(uint16_t code)
    {
        if (code < 256 && m_byteWidths) [[likely]]
            return m_byteWidths[code];
        return GetCharWidthRatio(code);
    }
    double MeasureKerning(uint16_t first, uint16_t second)
    {
        if ((first | second) < 256 && m_byteKerning) [[likely]]
            return m_byteKerning[first][second];
        return GetKerning(first, second);
    }

    // The width in em of `count` codes set as text: the advance of each code and the kerning of
    // each neighbouring pair, added in that order (MeasureCharWidth, MeasureKerning). When every
    // value of the tables is a whole number of one binary fraction of the em (a font's values
    // are font units over a units-per-em of 2048 or another power of two), the single-byte codes
    // are summed as whole numbers of that fraction and converted once: for a text short enough
    // that no partial sum needs more than the 53 bits of a double, every addition of the
    // floating-point sum is exact, so both give the same double to the last bit.
    double MeasureText(const uint16_t* codes, size_t count);

    uint16_t GetFontNumber() const { return m_fontNumber; }
    const AString& GetFamily() const { return m_family; }
    const AString& GetStyle() const { return m_style; }

  protected:
    void SetFontNumber(uint16_t number) { m_fontNumber = number; }
    void SetNames(const AString& family, const AString& style)
    {
        m_family = family;
        m_style = style;
    }
    void SetMetrics(double ascent, double descent, double leading, double leftBearing, double rightBearing);
    void SetReady(int ready) { m_ready = ready; }
    // Called by a font class whose GetCharWidthRatio and GetKerning answer the single-byte codes
    // from tables it keeps, unchanged, for the font's life: the 256 advances in em, and 256 rows
    // (by first code) of the 256 kerning amounts by second code, holding exactly what those
    // operations answer. Each is set once, when its table is complete.
    void SetByteWidths(const double* widths);
    void SetByteKerning(const double* const* rows);

    AString m_family;
    AString m_style;
    int m_ready = 0;
    int m_customKerning = 0;
    std::unique_ptr<AFontKerning> m_kerning;
    std::unique_ptr<AFontCache> m_cache;
    // The cached glyphs of the single-byte codes again, for measuring text without the cache's
    // two steps (null: not made yet); emptied with the cache.
    std::array<AFontCacheItem*, 256> m_byteGlyphs{};
    double m_ascent = 1.0;
    double m_descent = 0.0;
    double m_leading = 0.0;
    double m_leftBearing = 0.0;
    double m_rightBearing = 0.0;
    double m_capHeight = -1.0;
    uint16_t m_fontNumber = 0;

  private:
    struct FixedTables;
    // The tables as whole numbers of one binary fraction of the em, made when both double tables
    // are there and every value of them is such a number.
    void MakeFixedTables();

    // The font class's tables (SetByteWidths, SetByteKerning); null until the class has them.
    const double* m_byteWidths = nullptr;
    const double* const* m_byteKerning = nullptr;
    // Null when a value is not a whole number of a binary fraction that fits 32 bits.
    std::unique_ptr<const FixedTables> m_fixed;
};
