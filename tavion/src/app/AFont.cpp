#include "tavion/app/AFont.h"

#include "gdi/ARect.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFontCache.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AResult.h"
#include "ui/window/WinInput.h"
#include "vxutil/AColor.h"
#include "win/WinSystem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

VX_IMPLEMENT_CLASSNAME(AFont)

namespace
{
uint16_t capHeightChar()
{
    AApplication* app = AApplication::getApp();
    AFontMgr* mgr = app ? app->getFontMgr() : nullptr;
    return mgr ? mgr->GetCapHeightChar() : uint16_t('X');
}

APath* closedRect(double x1, double y1, double x2, double y2)
{
    auto* path = new APath(AFPoint(x1, y1));
    path->appendLine(AFPoint(x2, y1));
    path->appendLine(AFPoint(x2, y2));
    path->appendLine(AFPoint(x1, y2));
    path->appendLine(AFPoint(x1, y1));
    path->setClosure(1);
    return path;
}
} // namespace

// The font class's single-byte tables as whole numbers of `unit`, a power of two (2^-shift em).
struct AFont::FixedTables {
    std::array<int32_t, 256> widths{};
    std::array<const int32_t*, 256> rows{};
    std::vector<std::unique_ptr<std::array<int32_t, 256>>> rowStore;
    double unit = 1.0;
    // The most codes whose sum of advances and kerning cannot pass 2^53 units, whatever the codes.
    size_t longestExact = 0;
};

namespace
{
// The least n for which value * 2^n is a whole number; -1 for a value that is not finite.
int binaryPlaces(double value)
{
    if (!std::isfinite(value))
        return -1;
    if (value == 0.0)
        return 0;
    int exponent = 0;
    // value = mantissa * 2^exponent, with the 53 bits of the mantissa as a whole number below.
    const double mantissa = std::frexp(value, &exponent);
    const auto bits = static_cast<uint64_t>(std::fabs(std::ldexp(mantissa, 53)));
    return std::max(53 - exponent - std::countr_zero(bits), 0);
}

// The value as a whole number of 2^-shift; false when it is not one or does not fit 32 bits.
bool toUnits(double value, int shift, int32_t& units)
{
    const double scaled = std::ldexp(value, shift);
    if (!(std::fabs(scaled) <= double(std::numeric_limits<int32_t>::max())))
        return false;
    units = static_cast<int32_t>(scaled);
    return std::ldexp(double(units), -shift) == value;
}
} // namespace

AFont::AFont() = default;

AFont::AFont(const AString& family, const AString& style) : m_family(family), m_style(style) {}

AFont::~AFont() = default;

AFontCacheItem* AFont::CreateGlyph(uint16_t code)
{
    if (code != 9)
        return nullptr;
    auto* item = new AFontCacheItem();
    item->SetWidthRatio(3.0 * GetCharWidthRatio(32));
    return item;
}

void AFont::GetFontAndStyleNames(AString* family, AString* style) const
{
    if (family)
        *family = m_family;
    if (style)
        *style = m_style;
}

void AFont::PurgeFontCache()
{
    m_byteGlyphs.fill(nullptr);
    m_cache.reset();
}

void AFont::SetCustomKerning(int on)
{
    if (on || !m_customKerning)
        return;
    m_kerning.reset();
    m_customKerning = 0;
}

int AFont::IsFont(const AString& family, const AString& style, int exact) const
{
    if (exact)
        return m_family == family && m_style == style ? 1 : 0;
    if (m_family.CompareNoCase(family) != 0)
        return 0;
    if (m_style.CompareNoCase(style) == 0)
        return 1;
    // The profile's style words match the font's style names in any case.
    if (m_style.CompareNoCase("Regular") == 0 && style.CompareNoCase("PLAIN") == 0)
        return 1;
    if (m_style.CompareNoCase("Bold Italic") == 0 && style.CompareNoCase("BOLDITALIC") == 0)
        return 1;
    return 0;
}

void AFont::GetAscentDescentRatio(double* ascent, double* descent) const
{
    if (ascent)
        *ascent = m_ascent;
    if (descent)
        *descent = m_descent;
}

void AFont::GetLeadingRatio(double* leading) const
{
    if (leading)
        *leading = m_leading;
}

void AFont::GetBearingRatio(double* left, double* right) const
{
    if (left)
        *left = m_leftBearing;
    if (right)
        *right = m_rightBearing;
}

void AFont::SetMetrics(double ascent, double descent, double leading, double leftBearing, double rightBearing)
{
    m_ascent = ascent;
    m_descent = descent;
    m_leading = leading;
    m_leftBearing = leftBearing;
    m_rightBearing = rightBearing;
}

double AFont::GetCapHeightRatio()
{
    if (m_capHeight >= 0.0)
        return m_capHeight;
    m_capHeight = 1.0;
    const uint16_t code = capHeightChar();
    if (code == 0xFFFF)
        return m_capHeight;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (GetCharExtRatio(code, &x1, &y1, &x2, &y2) && y2 - y1 != 0.0)
        m_capHeight = 1.0 / (y2 - y1);
    return m_capHeight;
}

double AFont::GetCapHeightRatio(uint16_t code)
{
    if (code == capHeightChar())
        return GetCapHeightRatio();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (GetCharExtRatio(code, &x1, &y1, &x2, &y2) && y2 - y1 != 0.0)
        return 1.0 / (y2 - y1);
    return 1.0;
}

AFontCacheItem* AFont::GetFontCacheItem(uint16_t code)
{
    if (!m_cache)
        m_cache = std::make_unique<AFontCache>();
    if (AFontCacheItem* item = m_cache->GetFontCacheItem(code))
        return item;
    AFontCacheItem* item = CreateGlyph(code);
    if (!item)
        item = CreateDefaultGlyph(code);
    if (item) {
        m_cache->SetAt(code, item);
        if (code < m_byteGlyphs.size())
            m_byteGlyphs[code] = item;
    }
    return item;
}

double AFont::GetCharWidthRatio(uint16_t code)
{
    if (code < m_byteGlyphs.size())
        if (const AFontCacheItem* item = m_byteGlyphs[code])
            return item->GetWidthRatio();
    const AFontCacheItem* item = GetFontCacheItem(code);
    return item ? item->GetWidthRatio() : 0.0;
}

int AFont::GetCharExtRatio(uint16_t code, double* x1, double* y1, double* x2, double* y2)
{
    AFontCacheItem* item = GetFontCacheItem(code);
    AResult* outline = item ? item->GetPrimitive() : nullptr;
    if (!outline || outline->IsEmpty())
        return 0;
    outline->updateBoundingBox();
    AFRect box;
    outline->getBoundingBox(&box);
    if (x1)
        *x1 = box.left;
    if (y1)
        *y1 = box.top;
    if (x2)
        *x2 = box.right;
    if (y2)
        *y2 = box.bottom;
    return 1;
}

double AFont::GetKerning(uint16_t first, uint16_t second)
{
    if (!m_kerning)
        m_kerning = std::make_unique<AFontKerning>(this, 0);
    return m_kerning->GetKerning(first, second);
}

uint16_t AFont::GetKerningPairsA(KerningPair** pairs)
{
    if (pairs)
        *pairs = nullptr;
    return 0;
}

int AFont::DrawGlyph(ADevice* device, const ADrawInfo* info, uint16_t code, const AQuickMatrix& matrix)
{
    AFontCacheItem* item = GetFontCacheItem(code);
    AResult* outline = item ? item->GetPrimitive() : nullptr;
    if (!device || !outline || outline->IsEmpty())
        return 0;
    ADrawInfo glyphInfo(ADrawInfo::kModeNormal, nullptr, 0);
    if (info)
        glyphInfo = *info;
    // The glyph's matrix first, then the drawing's own.
    AQuickMatrix combined = matrix;
    if (info && info->getMatrix())
        combined = matrix * *info->getMatrix();
    glyphInfo.setMatrix(&combined);
    outline->draw(device, &glyphInfo);
    return 1;
}

int AFont::ConvertGlyphToPrimitive(uint16_t code, const AQuickMatrix& matrix, APen* pen, ABrush* brush,
                                   AResult** result)
{
    if (result)
        *result = nullptr;
    AFontCacheItem* item = GetFontCacheItem(code);
    AResult* outline = item ? item->GetPrimitive() : nullptr;
    if (!outline || outline->IsEmpty() || !result)
        return 1;
    auto copy = std::make_unique<AResult>();
    if (!copy->deepCopy(*outline))
        return 0;
    copy->onApplyMatrix(matrix);
    if (pen)
        copy->onChangePen(pen);
    if (brush)
        copy->onChangeBrush(brush);
    *result = copy.release();
    return 1;
}

int AFont::DrawGlyphDirect(ADevice*, ADrawInfo*, uint16_t, const AQuickMatrix&, const AColor&)
{
    return 0;
}

int AFont::GetCharWidthRatioDirect(uint16_t, double*)
{
    return 0;
}

int AFont::HasPSNames(const AString&, const AString&) const
{
    return 0;
}

int AFont::LoadFonts(AFontMgr*)
{
    return 0;
}

AFontCacheItem* AFont::CreateDefaultGlyph(uint16_t code)
{
    double width = 0.0;
    if (!GetCharWidthRatioDirect(code, &width))
        width = code >= 256 ? 1.0 : 0.5;
    auto* item = new AFontCacheItem();
    item->SetWidthRatio(width);
    auto* box = new AComposite();
    box->insertChild(closedRect(0.05, 0.0, width - 0.05, m_ascent), nullptr, 0);
    box->insertChild(closedRect(0.1, 0.05, width - 0.1, m_ascent - 0.05), nullptr, 0);
    item->SetPrimitive(box);
    return item;
}

void AFont::SetByteWidths(const double* widths)
{
    m_byteWidths = widths;
    MakeFixedTables();
}

void AFont::SetByteKerning(const double* const* rows)
{
    m_byteKerning = rows;
    MakeFixedTables();
}

void AFont::MakeFixedTables()
{
    m_fixed.reset();
    if (!m_byteWidths || !m_byteKerning)
        return;
    // Rows that several first codes share (the row of no pairs) are looked at and made once.
    std::vector<const double*> rows;
    std::array<size_t, 256> rowOf{};
    for (size_t first = 0; first < 256; ++first) {
        const double* row = m_byteKerning[first];
        if (!row)
            return;
        rowOf[first] = size_t(std::find(rows.begin(), rows.end(), row) - rows.begin());
        if (rowOf[first] == rows.size())
            rows.push_back(row);
    }
    // The finest binary fraction any value needs.
    int shift = 0;
    auto need = [&shift](const double* values) {
        for (size_t i = 0; i < 256; ++i) {
            const int places = binaryPlaces(values[i]);
            if (places < 0)
                return false;
            shift = std::max(shift, places);
        }
        return true;
    };
    if (!need(m_byteWidths))
        return;
    for (const double* row : rows)
        if (!need(row))
            return;
    auto fixed = std::make_unique<FixedTables>();
    int64_t widest = 0, widestKerning = 0;
    for (size_t code = 0; code < 256; ++code) {
        if (!toUnits(m_byteWidths[code], shift, fixed->widths[code]))
            return;
        widest = std::max(widest, std::abs(int64_t(fixed->widths[code])));
    }
    std::vector<const int32_t*> made;
    for (const double* row : rows) {
        fixed->rowStore.push_back(std::make_unique<std::array<int32_t, 256>>());
        std::array<int32_t, 256>& units = *fixed->rowStore.back();
        for (size_t second = 0; second < 256; ++second) {
            if (!toUnits(row[second], shift, units[second]))
                return;
            widestKerning = std::max(widestKerning, std::abs(int64_t(units[second])));
        }
        made.push_back(units.data());
    }
    for (size_t first = 0; first < 256; ++first)
        fixed->rows[first] = made[rowOf[first]];
    fixed->unit = std::ldexp(1.0, -shift);
    // Each code adds at most its advance and one kerning amount.
    const int64_t step = widest + widestKerning;
    fixed->longestExact = step == 0 ? std::numeric_limits<size_t>::max() : size_t((int64_t(1) << 53) / step);
    m_fixed = std::move(fixed);
}

double AFont::MeasureText(const uint16_t* codes, size_t count)
{
    if (!codes || count == 0)
        return 0.0;
    double width = 0.0;
    const size_t last = count - 1;
    size_t i = 0;
    // The single-byte codes are read straight from the tables, in a loop that calls nothing (so
    // the sum stays in a register); from the first pair outside them on the font is asked.
    if (const FixedTables* fixed = m_fixed.get(); fixed && count <= fixed->longestExact) {
        // Whole numbers: an addition waits one cycle for the one before it, not four. No partial
        // sum passes 2^53 units, so the double sum would be exact too: the results are the same.
        const int32_t* widths = fixed->widths.data();
        const int32_t* const* kerning = fixed->rows.data();
        int64_t units = 0;
        // Four codes at a time while they and the code after them are all single-byte ones (one
        // test of the four as one word), then one at a time.
        constexpr uint64_t kHighBytes = 0xFF00FF00FF00FF00u;
        for (; i + 4 <= last; i += 4) {
            uint64_t four;
            std::memcpy(&four, codes + i, sizeof four);
            if ((four & kHighBytes) | (codes[i + 4] & 0xFF00u))
                break;
            const uint16_t c0 = codes[i], c1 = codes[i + 1], c2 = codes[i + 2], c3 = codes[i + 3];
            const uint16_t c4 = codes[i + 4];
            units += int64_t(widths[c0]) + kerning[c0][c1];
            units += int64_t(widths[c1]) + kerning[c1][c2];
            units += int64_t(widths[c2]) + kerning[c2][c3];
            units += int64_t(widths[c3]) + kerning[c3][c4];
        }
        for (; i < last; ++i) {
            const uint16_t code = codes[i], next = codes[i + 1];
            if ((code | next) >= 256)
                break;
            units += int64_t(widths[code]) + kerning[code][next];
        }
        if (i == last && codes[last] < 256)
            return double(units + widths[codes[last]]) * fixed->unit;
        width = double(units) * fixed->unit;
    } else if (const double* widths = m_byteWidths; widths && m_byteKerning) {
        const double* const* kerning = m_byteKerning;
        for (; i < last; ++i) {
            const uint16_t code = codes[i], next = codes[i + 1];
            if ((code | next) >= 256)
                break;
            width += widths[code];
            width += kerning[code][next];
        }
    }
    for (; i < last; ++i) {
        width += MeasureCharWidth(codes[i]);
        width += MeasureKerning(codes[i], codes[i + 1]);
    }
    return width + MeasureCharWidth(codes[last]);
}

int AFont::ParseString(const char* text, uint16_t* codes, int capacity) const
{
    if (!codes || capacity <= 0)
        return 0;
    int count = 0;
    if (text) {
        const bool languageKits = getUseDBLanguageKits() != 0;
        const uint16_t charset = GetLanguage();
        const bool chinese = GetACP() == 1252 && (charset == 134 || charset == 136);
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        while (*bytes && count < capacity - 1) {
            const unsigned char byte = *bytes++;
            const bool lead = (byte & 0x80) && (languageKits || chinese || IsDBCSLeadByte(byte));
            // A lead byte needs a byte after it; at the end of the string it stands alone.
            if (lead && *bytes)
                codes[count++] = uint16_t(byte << 8 | *bytes++);
            else
                codes[count++] = byte;
        }
    }
    codes[count] = 0;
    return count;
}

int AFont::DrawString(ADevice* device, ARect* rect, const AString& text, short size)
{
    if (!device || !rect)
        return 0;
    uint16_t codes[kMaxDrawCodes + 1];
    const int count = ParseString(text.c_str(), codes, kMaxDrawCodes + 1);
    if (count == 0)
        return 1;
    // A font that reports no height counts as one em high.
    double height = m_ascent + m_descent;
    if (!(height > 0.0))
        height = 1.0;
    double em = std::trunc(size / height);
    // Measure in em: advances and kerning, the last character by the larger of its advance and
    // its outline.
    double width = MeasureText(codes, static_cast<size_t>(count));
    double top = m_ascent, bottom = -m_descent;
    for (int i = 0; i < count; ++i) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (GetCharExtRatio(codes[i], &x1, &y1, &x2, &y2)) {
            top = std::max(top, y2);
            bottom = std::min(bottom, y1);
            const double advance = MeasureCharWidth(codes[i]);
            if (i == count - 1 && x2 > advance)
                width += x2 - advance;
        }
    }
    width *= em;
    if (top - bottom > height) {
        em *= height / (top - bottom);
        width *= height / (top - bottom);
    }
    if (width > rect->Width() && width > 0.0) {
        em *= rect->Width() / width;
        width = rect->Width();
    }
    double penX = rect->left + (rect->Width() - width) / 2.0;
    const double baseline = rect->top + (rect->Height() - em) / 2.0 + std::trunc(em * m_ascent);

    const AScreenInfo* screen = device->ScreenInfo();
    const double sx = screen ? screen->getScaleX() : 1.0;
    const double sy = screen ? screen->getScaleY() : 1.0;
    const double ox = screen ? screen->getDrawingOffsetX() : 0.0;
    const double oy = screen ? screen->getDrawingOffsetY() : 0.0;
    const ARect oldClip = device->GetScreenClipRect();
    device->SetScreenClipRect(*rect);
    ASolidBrush black(AColor(0, 0, 0), nullptr);
    for (int i = 0; i < count; ++i) {
        AFontCacheItem* item = GetFontCacheItem(codes[i]);
        AResult* outline = item ? item->GetPrimitive() : nullptr;
        if (outline && !outline->IsEmpty()) {
            // Glyph units (em, y up) to device pixels (y down), then to drawing units.
            const AQuickMatrix matrix(em / sx, 0, 0, -em / sy, penX / sx + ox, baseline / sy + oy);
            auto* first = static_cast<AObject*>(outline->GetHead());
            // An outline with attributes of its own draws with them; any other is filled in the
            // default colour.
            if (first && first->getObjectFlags(OF_RESULT_FLAG) && (first->getPen() || first->getBrush())) {
                DrawGlyph(device, nullptr, codes[i], matrix);
            } else {
                // A copy of the outline placed by the matrix, filled with the default colour.
                AResult* placed = nullptr;
                if (ConvertGlyphToPrimitive(codes[i], matrix, nullptr, nullptr, &placed) && placed) {
                    // Only the shapes take the fill: a compound's contours fill as one, with holes.
                    for (POSITION pos = placed->GetHeadPosition(); pos;)
                        if (auto* shape = dynamic_cast<AObject*>(placed->GetNext(pos)))
                            shape->AObject::changeBrush(&black);
                    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
                    placed->draw(device, &info);
                    delete placed;
                }
            }
        }
        penX += (item ? item->GetWidthRatio() : 0.0) * em;
        if (i + 1 < count)
            penX += MeasureKerning(codes[i], codes[i + 1]) * em;
    }
    device->SetScreenClipRect(oldClip);
    return 1;
}
