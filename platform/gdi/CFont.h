// Fonts that a context selects: a logical font description (LOGFONT) resolved through fontconfig
// to a font file that FreeType renders. The face names "Arial", "MS Sans Serif", "MS Shell Dlg"
// and an empty name become Liberation Sans. Heights are in logical units: a negative height asks
// for that character height (the em size in pixels), a positive one for that cell height (ascent
// plus descent), 0 for the default GUI font's size.
#pragma once

#include "gdi/CGdiObject.h"

#include <memory>
#include <string>

namespace gdi
{
class FontInstance;
}

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    int32_t tmOverhang = 0;
    int32_t tmDigitizedAspectX = 96;
    int32_t tmDigitizedAspectY = 96;
    uint8_t tmFirstChar = 0x20;
    uint8_t tmLastChar = 0xFF;
    uint8_t tmDefaultChar = 0x1F;
    uint8_t tmBreakChar = 0x20;
    uint8_t tmItalic = 0;
    uint8_t tmUnderlined = 0;
    uint8_t tmStruckOut = 0;
    uint8_t tmPitchAndFamily = 0;
    uint8_t tmCharSet = 0;
};

enum : int {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_HEAVY = 900,
};
enum : uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };

class CFont : public CGdiObject
{
  public:
    CFont();
    ~CFont() override;

    // Resolves the description to a font file. Returns 1; 0 (not created) when fontconfig finds no
    // font at all or the file cannot be read. The face name is cut to 31 bytes.
    int CreateFontIndirect(const LOGFONT* lf);
    int CreateFont(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                   uint8_t underline, uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                   uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily, const char* faceName);
    void DeleteObject();

    // The description it was created from; 0 when not created.
    int GetLogFont(LOGFONT* out) const;
    // The family fontconfig resolved it to ("Liberation Sans").
    std::string resolvedFamily() const;
    // The resolved font (null when not created).
    const std::shared_ptr<gdi::FontInstance>& instance() const { return m_instance; }

  private:
    LOGFONT m_log;
    std::shared_ptr<gdi::FontInstance> m_instance;
};

// The first family name of fontconfig's best match for a family name (for example "Liberation
// Sans" for "Arial"); empty when fontconfig matches nothing.
std::string vxMatchFontFamily(const char* family);
