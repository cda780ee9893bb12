#include "ATextTool.h"

#include "ToolKit.h"
#include "ToolPage.h"
#include "linux/AUserAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AResult.h"
#include "tavion/ui/ANumericText.h"
#include "vxutil/AQuickMatrix.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vexto_tools;

const AString ATextTool::s_name("ATextTool");

namespace
{
// Drawing units are inches: a point is 1/72 of one.
constexpr double kPointsPerUnit = 72.0;
// The most characters one text holds.
constexpr size_t kMaxText = 1024;
// The page's fields: font family and style, size and spacing in points.
constexpr int kFamilyField = 2001;
constexpr int kStyleField = 2002;
constexpr int kSizeField = 2003;
constexpr int kSpacingField = 2004;
constexpr double kMinSize = 0.1;
constexpr double kMaxSize = 9999.0;

AFontMgr* fontManager()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getFontMgr() : nullptr;
}

// The kerning of a pair in em: the document's own pair for the font first, then the font
// manager's custom pair, else the font's own.
double kerningOf(AFont* font, const ADocument* doc, uint16_t first, uint16_t second)
{
    double amount = 0;
    if (doc && doc->GetCustomKerning(font, first, second, &amount))
        return amount;
    if (AFontMgr* mgr = fontManager();
        mgr && mgr->GetCustomKerning(font, static_cast<short>(first), static_cast<short>(second), &amount))
        return amount;
    return font->GetKerning(first, second);
}

ADocument* activeDocument()
{
    ADocView* view = activeView();
    return view ? view->getDocument() : nullptr;
}

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}
} // namespace

ATextTool::ATextTool() : m_style("Regular")
{
    SetCommandID(kTextToolCommand);
    SetIconID(kTextToolCommand);
    SetMenuCaption(toolName(kTextToolCommand));
    setRegular(1);
    setDirtySelection(1);
    setCreateObj(1);
    addPage(new AToolPage(this, kTextToolCommand, [this](CDataExchange* dx) { exchangePage(dx); }), 0);
}

void ATextTool::exchangePage(CDataExchange* dx)
{
    // The font shown is the one the text is set in (the default font until one is chosen).
    AString family = m_family, style = m_style;
    if (AFont* current = font(); current && m_family.IsEmpty())
        current->GetFontAndStyleNames(&family, &style);
    double size = m_size, spacing = m_spacing;
    DDX_Text(dx, kFamilyField, family);
    DDX_Text(dx, kStyleField, style);
    DDX_Pure_Double(dx, kSizeField, size);
    DDV_MinMax_Pure_Double(dx, size, kMinSize, kMaxSize);
    DDX_Pure_Double(dx, kSpacingField, spacing);
    DDV_MinMax_Pure_Double(dx, spacing, -kMaxSpacing, kMaxSpacing);
    if (!dx->m_bSaveAndValidate)
        return;
    family.TrimLeft();
    family.TrimRight();
    style.TrimLeft();
    style.TrimRight();
    if (style.IsEmpty())
        style = AString("Regular");
    // Names that no font has are refused: the family field keeps the focus for a correction.
    if (!(family == m_family && style == m_style) && !setFont(family, style)) {
        dx->PrepareEditCtrl(kFamilyField);
        dx->Fail();
    }
    setSize(size);
    setSpacing(spacing);
}

bool ATextTool::setSpacing(double points)
{
    if (!(points >= -kMaxSpacing && points <= kMaxSpacing))
        return false;
    m_spacing = points;
    clearHandles();
    return true;
}

unsigned short ATextTool::getCursorID(unsigned, const AFPoint&)
{
    return kIBeamCursor;
}

AFont* ATextTool::font() const
{
    AFontMgr* mgr = fontManager();
    if (!mgr)
        return nullptr;
    if (!m_family.IsEmpty())
        if (AFont* found = mgr->GetFont(m_family, m_style, 0))
            return found;
    // Without a choice (or with one no longer loaded): the system's default font.
    AString family, style;
    mgr->GetSysDefaultFont(family, style, 0, 0);
    if (AFont* found = mgr->GetFont(family, style, 0))
        return found;
    return mgr->NumberOfFontFamilies() > 0 ? mgr->GetFont(uint16_t(0), uint16_t(0)) : nullptr;
}

bool ATextTool::setFont(const AString& family, const AString& style)
{
    AFontMgr* mgr = fontManager();
    if (!mgr || !mgr->GetFont(family, style, 0))
        return false;
    m_family = family;
    m_style = style;
    clearHandles();
    return true;
}

bool ATextTool::setSize(double points)
{
    if (!(points > 0 && points < 10000))
        return false;
    m_size = points;
    clearHandles();
    return true;
}

bool ATextTool::setFontSpec(const std::string& spec)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (parts.size() < 4) {
        const auto comma = spec.find(',', from);
        parts.push_back(
            trim(spec.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (parts.empty() || parts.size() > 3 || parts[0].empty())
        return false;
    const std::string style = parts.size() > 1 && !parts[1].empty() ? parts[1] : "Regular";
    double size = m_size;
    if (parts.size() > 2) {
        const std::string& text = parts[2];
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (error != std::errc() || end != text.data() + text.size())
            return false;
    }
    if (!(size > 0 && size < 10000))
        return false;
    if (!setFont(AString(parts[0].c_str()), AString(style.c_str())))
        return false;
    return setSize(size);
}

int ATextTool::onToolDblClk(unsigned)
{
    AFont* current = font();
    std::string now;
    if (current) {
        AString family, style;
        current->GetFontAndStyleNames(&family, &style);
        char size[32];
        std::snprintf(size, sizeof size, "%g", m_size);
        now = std::string(family.c_str()) + ", " + style.c_str() + ", " + size;
    }
    const std::optional<std::string> answer = AUserAgent::current().askText("Font, style and size", now);
    if (answer)
        setFontSpec(*answer);
    return 1;
}

void ATextTool::startAt(const AFPoint& baseline)
{
    m_baseline = baseline;
    m_text.clear();
    m_typing = true;
    clearHandles();
}

int ATextTool::onButtonDown(unsigned, const AFPoint& point)
{
    // A click elsewhere ends the text being typed and starts another.
    if (m_typing && !m_text.empty())
        finish();
    if (!editableLayer())
        return 0;
    startAt(point);
    return 1;
}

int ATextTool::onChar(unsigned ch, unsigned flags)
{
    if (!m_typing || (flags & kControl))
        return 0;
    if (ch == 13) {
        finish();
        return 1;
    }
    if (ch == 27) {
        cancel();
        return 1;
    }
    if (ch == 8) {
        if (!m_text.empty())
            m_text.pop_back();
        clearHandles();
        return 1;
    }
    if (ch < 32 || ch > 0xFF || m_text.size() >= kMaxText)
        return 0;
    m_text.push_back(static_cast<char>(ch));
    clearHandles();
    return 1;
}

int ATextTool::onToolAbort()
{
    cancel();
    return ATool::onToolAbort();
}

int ATextTool::onToolEnd()
{
    // A text typed and not yet made is made when another tool takes over.
    if (m_typing && !m_text.empty())
        finish();
    cancel();
    return 0;
}

void ATextTool::cancel()
{
    if (!m_typing)
        return;
    m_typing = false;
    m_text.clear();
    clearHandles();
}

double ATextTool::advance(const std::string& text) const
{
    AFont* f = font();
    if (!f)
        return 0;
    const ADocument* doc = activeDocument();
    const double em = m_size / kPointsPerUnit;
    double width = 0;
    uint16_t previous = 0;
    for (unsigned char byte : text) {
        const uint16_t code = byte;
        if (previous)
            width += kerningOf(f, doc, previous, code) * em + m_spacing / kPointsPerUnit;
        width += f->GetCharWidthRatio(code) * em;
        previous = code;
    }
    return width;
}

AObject* ATextTool::makeOutlines(const std::string& text, const AFPoint& baseline) const
{
    AFont* f = font();
    if (!f || text.empty())
        return nullptr;
    ADocument* doc = activeDocument();
    const double em = m_size / kPointsPerUnit;
    auto shape = std::make_unique<AComposite>();
    double x = baseline.x;
    uint16_t previous = 0;
    for (unsigned char byte : text) {
        const uint16_t code = byte;
        if (previous)
            x += kerningOf(f, doc, previous, code) * em + m_spacing / kPointsPerUnit;
        AResult* glyph = nullptr;
        const AQuickMatrix place(em, 0, 0, em, x, baseline.y);
        if (f->ConvertGlyphToPrimitive(code, place, doc ? doc->getCurrentPen() : nullptr,
                                       doc ? doc->getCurrentBrush() : nullptr, &glyph) &&
            glyph) {
            std::unique_ptr<AResult> owned(glyph);
            while (!owned->IsEmpty())
                shape->insertChild(static_cast<AObject*>(owned->RemoveHead()), nullptr, 0);
        }
        x += f->GetCharWidthRatio(code) * em;
        previous = code;
    }
    if (shape->getChildCount() == 0)
        return nullptr;
    // The compound hands its own pen and fill to its sub-paths: it takes the ones the glyphs
    // were given (the document's current pen and fill), as the other creation tools' figures do.
    shape->initAttributes();
    shape->updateBoundingBox();
    return shape.release();
}

bool ATextTool::finish()
{
    if (!m_typing)
        return false;
    const std::string text = m_text;
    m_typing = false;
    m_text.clear();
    clearHandles();
    AObject* shape = makeOutlines(text, m_baseline);
    if (!shape)
        return false;
    preChangeObject(0, nullptr);
    if (!insertNewFigure(shape)) {
        postChangeObject(nullptr, eTransAbort, eRepeatNever);
        return false;
    }
    postChangeObject(kCreateName, eRepeatNever);
    notifySelectionChange();
    return true;
}

AFRect ATextTool::drawHandles(ADevice* device)
{
    if (!m_typing)
        return AFRect();
    // The line the text stands on, as long as the text, and the caret at its end.
    AHairline line(device);
    const double em = m_size / kPointsPerUnit;
    double ascent = 1.0, descent = 0.0;
    if (AFont* f = font())
        f->GetAscentDescentRatio(&ascent, &descent);
    const double end = m_baseline.x + advance(m_text);
    line.moveTo(m_baseline);
    line.lineTo(AFPoint(end, m_baseline.y));
    line.moveTo(AFPoint(end, m_baseline.y - descent * em));
    line.lineTo(AFPoint(end, m_baseline.y + ascent * em));
    return line.area();
}
