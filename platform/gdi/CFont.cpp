/*
 * Turns a logical font description into a shared font instance and keeps the two together, so that
 * a font is either fully created or empty. CreateFont only packs its arguments for
 * CreateFontIndirect, which does the resolving.
 */
#include "gdi/CFont.h"

#include "gdi/internal/FontEngine.h"

#include <cmath>
#include <cstring>

CFont::CFont() = default;

CFont::~CFont() = default;

int CFont::CreateFontIndirect(const LOGFONT* lf)
{
    // The old font goes first, so a null description or a failed resolve leaves the object not
    // created.
    DeleteObject();
    if (!lf)
        return 0;
    LOGFONT copy = *lf;
    // Ends the name even if the caller's array has no NUL, without touching the caller's struct.
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';
    std::string error;
    auto instance = gdi::FontInstance::resolve(copy, &error);
    if (!instance)
        return 0;
    m_log = copy;
    m_instance = std::move(instance);
    m_created = true;
    return 1;
}

int CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                      uint8_t underline, uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                      uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily, const char* faceName)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // The array starts zeroed, so a NUL still follows the 31 bytes that strncpy may fill.
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

void CFont::DeleteObject()
{
    m_instance.reset();
    m_log = LOGFONT();
    m_created = false;
}

int CFont::GetLogFont(LOGFONT* out) const
{
    if (!m_created || !out)
        return 0;
    *out = m_log;
    return 1;
}

std::string CFont::resolvedFamily() const
{
    return m_instance ? m_instance->family() : std::string();
}
