/*
 * Builds the entry list of a picker from tables that listeners of the application supply, and
 * paints the entries. initList asks for one table per shown kind by broadcast and appendList turns
 * its visible items into entries; a change message on the other channel runs initList again. Each
 * rebuild destroys all entries but a leading "none", so entry pointers and indices taken before it
 * must not be used after it.
 */
#include "tavion/ui/CFBReferItemMgr.h"

#include "framework/CCommonDialogs.h"
#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "tavion/app/AApplication.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AReferItem.h"
#include "tavion/model/AReferTable.h"

// A null item is never marked as owned, so isOwned() is false for a "none" entry whatever the
// caller passed.
CFBReferItem::CFBReferItem(AReferItem* item, bool owned) : m_item(item), m_owned(owned && item) {}

CFBReferItem::~CFBReferItem()
{
    if (m_owned)
        delete m_item;
}

void CFBReferItem::drawNone(CDC* dc, const CRect& rect)
{
    if (rect.IsRectEmpty())
        return;
    dc->FillSolidRect(rect, RGB(255, 255, 255));
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(rect.left, rect.top);
    dc->LineTo(rect.right, rect.bottom);
    // LineTo leaves out its end point, hence the shift by one. In a 10 by 10 rectangle at 0,0 the
    // first line covers (0,0) to (9,9), and this one runs from (9,0) towards (-1,10), ending on
    // (0,9).
    dc->MoveTo(rect.right - 1, rect.top);
    dc->LineTo(rect.left - 1, rect.bottom);
    // The pen must leave the context before it is destroyed at the end of the method.
    dc->SelectObject(old);
}

void CFBReferItem::drawReferItem(CDC* dc, const CRect& rect, AReferItem* item)
{
    if (!dc || rect.IsRectEmpty())
        return;
    if (!item) {
        drawNone(dc, rect);
        return;
    }
    // The saved state brings back the caller's clip region, and undoes whatever context settings
    // the item's drawing changes.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(rect);
    AScreenInfo info;
    info.setZoomFactor(1.0);
    ADevice device(dc, &info);
    item->draw(&device, ARect(rect), AReferItem::eDrawNormal);
    dc->RestoreDC(saved);
}

void CFBReferItem::draw(CDC* dc, const ARect& rect)
{
    drawReferItem(dc, CRect(rect), m_item);
}

int CFBReferItem::getToolTipText(AString& text) const
{
    if (!m_item)
        return 0;
    text = AString(m_item->getItemName());
    return 1;
}

CFBReferItemMgr::CFBReferItemMgr(uint16_t kinds) : m_kinds(kinds)
{
    // Without an application object the list still works, but no change message reaches it.
    if (AApplication* app = AApplication::getApp())
        app->attachListener(kChangeChannel, this);
}

CFBReferItemMgr::~CFBReferItemMgr() = default; // AListener detaches from the application

CFBItem* CFBReferItemMgr::getItem(int index)
{
    return getEntry(index);
}

CFBReferItem* CFBReferItemMgr::getEntry(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return nullptr;
    return m_entries[static_cast<size_t>(index)].get();
}

void CFBReferItemMgr::addNoneEntry()
{
    if (!m_entries.empty() && !m_entries.front()->getReferItem())
        return;
    m_entries.insert(m_entries.begin(), std::make_unique<CFBReferItem>(nullptr, false));
}

int CFBReferItemMgr::initList()
{
    // Must be read before the resize, which destroys the entries, including colours added by
    // doOtherButton. A first entry without an item is the "none" entry.
    const bool none = !m_entries.empty() && !m_entries.front()->getReferItem();
    m_entries.resize(none ? 1 : 0);
    static const struct {
        uint16_t kind;
        unsigned message;
    } kAsks[] = {{eColors, kMsgColorTable}, {eGradients, kMsgGradientTable}, {ePatterns, kMsgPatternTable}};
    AApplication* app = AApplication::getApp();
    // The array fixes the order of the list: colours, then gradients, then patterns, whatever the
    // order of the bits in m_kinds.
    for (const auto& ask : kAsks) {
        if (!(m_kinds & ask.kind) || !app)
            continue;
        // Stays null when no listener answers; appendList then adds nothing, so the kind is simply
        // absent.
        AReferTable* table = nullptr;
        app->broadcastMessage(kTableChannel, ask.message, reinterpret_cast<long>(&table));
        appendList(table);
    }
    return getItemCount();
}

void CFBReferItemMgr::appendList(AReferTable* table)
{
    if (!table)
        return;
    // GetNext returns the current item and moves the position on, so the loop needs no step of its
    // own.
    for (POSITION at = table->GetHeadPosition(); at;) {
        auto* item = static_cast<AReferItem*>(table->GetNext(at));
        if (item && item->isVisible())
            m_entries.push_back(std::make_unique<CFBReferItem>(item, false));
    }
}

void CFBReferItemMgr::drawDefault(CDC* dc, const RECT* rect, FBDRAWINFO*)
{
    if (dc && rect)
        CFBReferItem::drawNone(dc, CRect(*rect));
}

int CFBReferItemMgr::doOtherButton()
{
    CColorDialog dialog(kOtherInitialColor);
    if (dialog.DoModal() != IDOK)
        return -1;
    auto* chosen = new ARGBColorItem(AColor(static_cast<uint32_t>(dialog.m_cc.rgbResult)));
    m_entries.push_back(std::make_unique<CFBReferItem>(chosen, true));
    // The new entry is last: with 5 entries before, the count is now 6 and the answer 5.
    return getItemCount() - 1;
}

long CFBReferItemMgr::listenMessage(unsigned channel, unsigned message, long)
{
    if (channel != kChangeChannel)
        return 0;
    // Only a change of a shown kind rebuilds: with m_kinds 0x1, message 1004 does and 1005 does
    // not.
    if ((message == kMsgColorsChanged && (m_kinds & eColors)) ||
        (message == kMsgGradientsChanged && (m_kinds & eGradients)) ||
        (message == kMsgPatternsChanged && (m_kinds & ePatterns)))
        initList();
    return 0;
}
