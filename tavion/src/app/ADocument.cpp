#include "tavion/app/ADocument.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AUndoRedoManager.h"

#include <algorithm>

ADocument::ADocument() : m_rulerInfo(std::make_unique<ARulerInfo>())
{
    getDefaultICCProfileFromConfig();
}

void ADocument::getDefaultICCProfileFromConfig()
{
    AApplication* app = AApplication::getApp();
    AConfig* config = app ? app->getConfig() : nullptr;
    if (config && config->getCMSManager())
        m_colorSettings = *config->getCMSManager();
}

ADocument::~ADocument()
{
    cleanup();
}

void ADocument::setPageSize(const AFPoint& size)
{
    m_pageSize = size;
    setMargins(m_marginTop, m_marginBottom, m_marginLeft, m_marginRight);
}

void ADocument::getMargins(double& top, double& bottom, double& left, double& right) const
{
    top = m_marginTop;
    bottom = m_marginBottom;
    left = m_marginLeft;
    right = m_marginRight;
}

void ADocument::getMargins(AFRect& rect) const
{
    rect = AFRect(m_marginLeft, m_marginBottom, m_pageSize.x - m_marginRight, m_pageSize.y - m_marginTop);
}

void ADocument::setMargins(double top, double bottom, double left, double right)
{
    top = std::max(top, 0.0);
    bottom = std::max(bottom, 0.0);
    left = std::max(left, 0.0);
    right = std::max(right, 0.0);
    if (top + bottom > m_pageSize.y)
        top = bottom = 0;
    if (left + right > m_pageSize.x)
        left = right = 0;
    m_marginTop = top;
    m_marginBottom = bottom;
    m_marginLeft = left;
    m_marginRight = right;
}

int ADocument::initialize()
{
    if (!m_undo)
        m_undo = std::make_unique<AUndoRedoManager>(this);
    m_transaction.setManager(m_undo.get());
    if (!m_references)
        m_references = std::make_unique<AReferenceManager>();
    return 1;
}

int ADocument::initializeNewDocument()
{
    initialize();
    if (m_references->getTableCount() > 0 && m_references->getTableAt(0)->IsEmpty())
        m_references->copyRefFromLibrary();
    if (!m_master)
        m_master = new ADatabase(this, m_undo.get(), 1);
    if (m_pages.IsEmpty())
        addDatabase(new ADatabase(this, m_undo.get(), 0), -2);
    return 1;
}

void ADocument::cleanup()
{
    if (m_undo)
        m_undo->clearUndoRedoInfo();
    while (!m_pages.IsEmpty())
        delete m_pages.RemoveHead();
    delete m_master;
    m_master = nullptr;
    m_undo.reset();
    // The tables go after every object that uses their items.
    m_currentLayerItem = nullptr;
    m_references.reset();
    m_transaction.setManager(nullptr);
}

ADatabase* ADocument::getDatabase(int index) const
{
    POSITION pos = m_pages.FindIndex(index);
    return pos ? static_cast<ADatabase*>(m_pages.GetAt(pos)) : nullptr;
}

void ADocument::addDatabase(ADatabase* database, int position)
{
    if (!database)
        return;
    if (position == -1)
        m_pages.AddHead(database);
    else if (position == -2)
        m_pages.AddTail(database);
    else {
        POSITION at = m_pages.FindIndex(position);
        at ? m_pages.InsertBefore(at, database) : m_pages.AddTail(database);
    }
    database->setDocument(this);
}

int ADocument::removeDatabase(ADatabase* database)
{
    POSITION pos = database ? m_pages.Find(database) : nullptr;
    if (!pos)
        return 0;
    m_pages.RemoveAt(pos);
    return 1;
}

AReferItem* ADocument::enterItem(AReferItem* item, int force)
{
    if (!item)
        return nullptr;
    if (!m_references)
        m_references = std::make_unique<AReferenceManager>();
    AReferTable* table = m_references->getTableFor(item, 1);
    // The caller's own hold does not count: an item held only by the caller is deduplicated.
    const bool held = item->getRefCount() > 0 && !table->isHashed(item);
    if (held)
        item->decrRefCount();
    AReferItem* entered = table->addItem(item, force, nullptr);
    if (held)
        item->incrRefCount();
    return entered;
}

AColorItem* ADocument::addColor(AColorItem*& item, int force)
{
    auto* held = static_cast<AColorItem*>(enterItem(item, force));
    if (held != item) {
        // The caller's copy goes when nothing uses it; the caller holds the document's item now.
        if (item && item->getRefCount() <= 0)
            delete item;
        item = held;
    }
    return held;
}

AColorItem* ADocument::addColor(const AColor& color, int force)
{
    AColorItem* item = new ARGBColorItem(color);
    return addColor(item, force);
}

APen* ADocument::addPen(APen* pen, int force)
{
    if (!pen || !pen->getPenItem() || !pen->isOwnerPen())
        return pen;
    APenItem* item = pen->getPenItem();
    pen->setOwnerPen(0);
    if (AColorItem* color = item->ColorItem()) {
        const int ownedColor = item->isOwnerItem();
        item->setOwnerItem(0);
        auto* held = static_cast<AColorItem*>(enterItem(color, 0));
        if (held != color) {
            item->setColorItem(held);
            if (ownedColor && color->getRefCount() <= 0)
                delete color;
        }
    }
    auto* heldPen = static_cast<APenItem*>(enterItem(item, force));
    if (heldPen != item) {
        pen->setPenItem(heldPen);
        if (item->getRefCount() <= 0)
            delete item;
    }
    return pen;
}

ABrush* ADocument::addBrush(ABrush* brush, int force)
{
    if (!brush || !brush->BrushItem() || !brush->isOwnerBrush())
        return brush;
    ABrushItem* item = brush->BrushItem();
    brush->setOwnerBrush(0);
    if (auto* solid = dynamic_cast<ASolidBrushItem*>(item)) {
        if (AColorItem* color = solid->ColorItem()) {
            const int ownedColor = solid->isOwnerItem();
            solid->setOwnerItem(0);
            auto* held = static_cast<AColorItem*>(enterItem(color, 0));
            if (held != color) {
                solid->setColorItem(held);
                if (ownedColor && color->getRefCount() <= 0)
                    delete color;
            }
        }
    }
    auto* heldItem = static_cast<ABrushItem*>(enterItem(item, force));
    if (heldItem != item) {
        brush->SetBrushItem(heldItem);
        if (item->getRefCount() <= 0)
            delete item;
    }
    return brush;
}

AReferTable* ADocument::getColorTable() const
{
    return m_references ? m_references->getReferTable("AColorItem") : nullptr;
}

void ADocument::getAllReferItems(AObList& out, unsigned, uint16_t flags)
{
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        if (auto* page = dynamic_cast<ADatabase*>(m_pages.GetNext(pos)))
            page->getAllReferItems(out, flags);
}
