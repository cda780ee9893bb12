#include "ATextTool.h"

#include "ToolKit.h"
#include "ToolPage.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AResult.h"
#include "tavion/ui/ANumericText.h"
#include "vxutil/AArchive.h"
#include "vxutil/AQuickMatrix.h"

#include <cmath>
#include <memory>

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
constexpr const char* kDefaultStyle = "Regular";
// The longest font family or style name kept from the preferences.
constexpr int kMaxName = 255;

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
    return font->MeasureKerning(first, second);
}

ADocument* activeDocument()
{
    ADocView* view = activeView();
    return view ? view->getDocument() : nullptr;
}
} // namespace

ATextTool::ATextTool() : m_style(kDefaultStyle)
{
    SetCommandID(kTextToolCommand);
    SetIconID(kTextToolCommand);
    SetMenuCaption(toolName(kTextToolCommand));
    setRegular(1);
    setDirtySelection(1);
    setCreateObj(1);
    addPage(new AToolPage(this, kTextToolCommand,
                          [this](CDataExchange* dx) {
                              TextValues values{m_family, m_style, m_size, m_spacing};
                              exchangeValues(dx, values);
                              if (dx->m_bSaveAndValidate)
                                  take(values);
                          }),
            0);
    setHasPrefDialog(1);
    // The font, size and spacing are kept in the preferences from one run to the next.
    setPersistent(1);
}

void ATextTool::exchangeValues(CDataExchange* dx, TextValues& values) const
{
    // The font shown is the one the text is set in (the default font until one is chosen).
    AString family = values.family, style = values.style;
    if (values.family.IsEmpty())
        if (AFont* shown = fontNamed(AString(), AString()))
            shown->GetFontAndStyleNames(&family, &style);
    double size = values.size, spacing = values.spacing;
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
        style = AString(kDefaultStyle);
    // Names that no font has are refused: the family field keeps the focus for a correction.
    if (!(family == values.family && style == values.style)) {
        AFontMgr* mgr = fontManager();
        if (!mgr || !mgr->GetFont(family, style, 0)) {
            dx->PrepareEditCtrl(kFamilyField);
            dx->Fail();
        }
        values.family = family;
        values.style = style;
    }
    values.size = size;
    values.spacing = spacing;
}

void ATextTool::take(const TextValues& values)
{
    if (values.family.IsEmpty()) {
        // No choice: text is set in the system's default font.
        m_family = AString();
        m_style = AString(kDefaultStyle);
        clearHandles();
    } else if (!(values.family == m_family && values.style == m_style)) {
        setFont(values.family, values.style);
    }
    setSize(values.size);
    setSpacing(values.spacing);
}

APreferenceDialog* ATextTool::CreatePreferenceDialog(CWnd*)
{
    return new AToolPrefPage<TextValues>(
        this, kTextToolCommand, TextValues{m_family, m_style, m_size, m_spacing}, TextValues{},
        [this](CDataExchange* dx, TextValues& values) { exchangeValues(dx, values); },
        [this](const TextValues& values) { take(values); });
}

int ATextTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ATool::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_family;
        ar.Tag(2) << m_style;
        ar.Tag(3) << m_size;
        ar.Tag(4) << m_spacing;
    } else {
        // The font is kept by name: one that is not loaded at the next start leaves text in the
        // default font until it is. Values out of range are passed over.
        AString family = m_family, style = m_style;
        if (ar.GetTag(1))
            ar.Tag(1) >> family;
        if (ar.GetTag(2))
            ar.Tag(2) >> style;
        if (family.GetLength() <= kMaxName && style.GetLength() <= kMaxName) {
            m_family = family;
            m_style = style.IsEmpty() ? AString(kDefaultStyle) : style;
        }
        double value = m_size;
        if (ar.GetTag(3)) {
            ar.Tag(3) >> value;
            setSize(value);
        }
        value = m_spacing;
        if (ar.GetTag(4)) {
            ar.Tag(4) >> value;
            setSpacing(value);
        }
    }
    ar.TagEnd();
    return ok ? 1 : 0;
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
    return fontNamed(m_family, m_style);
}

AFont* ATextTool::fontNamed(const AString& family, const AString& style)
{
    AFontMgr* mgr = fontManager();
    if (!mgr)
        return nullptr;
    if (!family.IsEmpty())
        if (AFont* found = mgr->GetFont(family, style, 0))
            return found;
    // Without a choice (or with one no longer loaded): the system's default font.
    AString defaultFamily, defaultStyle;
    mgr->GetSysDefaultFont(defaultFamily, defaultStyle, 0, 0);
    if (AFont* found = mgr->GetFont(defaultFamily, defaultStyle, 0))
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
        width += f->MeasureCharWidth(code) * em;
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
        x += f->MeasureCharWidth(code) * em;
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
