// The font engine behind CFont: fontconfig picks the file of a logical font, FreeType renders its
// glyphs at a whole pixel size, hinted, as grey coverage (256 levels), so that text is the same
// pixels on every run. Pen positions are whole pixels: each glyph's hinted advance plus the face's
// kerning with the next glyph. A character the face lacks is drawn from the face fontconfig picks
// for that character (its fallback), at the same size. Every FreeType call runs under one
// process-wide lock; resolved fonts are shared between CFont objects of the same file and size.
#pragma once

#include "gdi/CFont.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _cairo cairo_t;

namespace gdi
{

struct FontMetrics {
    int ppem = 0; // the em size in pixels
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlineOffset = 0; // pixels below the baseline of the underline's top row
    int strikeOffset = 0;    // pixels above the baseline of the strike-out's top row
    int lineThickness = 1;
    int height() const { return ascent + descent; }
};

// A horizontal run of set pixels: len pixels from (x, y).
struct PixelRun {
    int x, y, len;
};

// A glyph's coverage placed on the target: `width` x `rows` bytes (0 none .. 255 full) from
// (left, top), rows top first, `pitch` bytes apart.
struct GlyphImage {
    int left, top, width, rows, pitch;
    const uint8_t* coverage;
};

// Receives the glyph images of a text, one call per glyph with ink.
class GlyphSink
{
  public:
    virtual void glyph(const GlyphImage& image) = 0;

  protected:
    ~GlyphSink() = default;
};

class FontInstance
{
  public:
    struct Impl;
    // The font for the description, or null with the reason in error.
    static std::shared_ptr<FontInstance> resolve(const LOGFONT& lf, std::string* error);
    ~FontInstance();

    const FontMetrics& metrics() const { return m_metrics; }
    const std::string& family() const { return m_family; }
    int weight() const { return m_weight; }
    bool italic() const { return m_italic; }

    // The advance of each byte of the text (Windows-1252) in pixels, the kerning with the next
    // character included.
    void advances(const char* text, int count, std::vector<int>* out) const;
    int textWidth(const char* text, int count) const;
    // The glyphs' coverage, the pen starting at x on the baseline; pen positions follow the given
    // advances (null: the font's own).
    void render(const char* text, int count, int x, int baseline, const int* advances, GlyphSink& sink) const;
    // The same for Unicode text (characters beyond the code page come from fallback faces).
    void advances(std::u32string_view text, std::vector<int>* out) const;
    void render(std::u32string_view text, int x, int baseline, const int* advances, GlyphSink& sink) const;
    // The family of the face a character is drawn from (the font's own or a fallback's).
    std::string familyFor(char32_t character) const;
    // The glyph outlines as a cairo path in the context's present user space (pixels).
    void outline(cairo_t* cr, const char* text, int count, double x, double baseline,
                 const int* advances) const;

    explicit FontInstance(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> m_impl;
    FontMetrics m_metrics;
    std::string m_family;
    int m_weight = FW_NORMAL;
    bool m_italic = false;
};

} // namespace gdi
