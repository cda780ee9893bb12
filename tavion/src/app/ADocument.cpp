/*
 * Holds a drawing's pages and master, its shared attribute items, the current pen, brush and
 * layer, colour settings and kerning tables. A new document is built by initializeNewDocument(),
 * which calls initialize() when needed and then makes layers from the layer table. Pens, brushes
 * and colours are entered in the reference tables, so that equal ones can be shared. A layer edit
 * runs as one step over the master or pages and the layer table, and a refusal by one of them
 * undoes it all. Drawing clips to the device, paints the page surround, then lets the database
 * draw.
 */
#include "tavion/app/ADocument.h"

#include "color/Orbecka.h"
#include "linux/AUserAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/AGridLayer.h"
#include "tavion/model/AGuideLayer.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/ALayerItemAttrib.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AStringIds.h"
#include "tavion/model/ASubstrateLayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tevral/HTOBitmap.h"
#include "vxutil/AArchive.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AStringTable.h"
#include "vxutil/AUnits.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// The preference items of the default page size and margins.
class APageSizePref : public ARoot
{
  public:
    static const AString s_name;
    const AString& getClassName() const override { return s_name; }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(0);
        if (ar.IsStoring())
            ar << width << height;
        else if (!ar.isFieldAbsent())
            ar >> width >> height;
        ar.TagEnd();
        return 1;
    }
    double width = 0, height = 0;
};
const AString APageSizePref::s_name("ADocument::PageSize");

class AMarginsPref : public ARoot
{
  public:
    static const AString s_name;
    const AString& getClassName() const override { return s_name; }
    // The order is top, bottom, left, right in both directions; changing one side alone would mix
    // up stored margins. An absent field leaves the zeros, meaning no margins.
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(1);
        if (ar.IsStoring())
            ar << top << bottom << left << right;
        else if (!ar.isFieldAbsent())
            ar >> top >> bottom >> left >> right;
        ar.TagEnd();
        return 1;
    }
    double top = 0, bottom = 0, left = 0, right = 0;
};
const AString AMarginsPref::s_name("ADocument::Margins");

// The drawing-unit value of an imperial or, with metric system units, a metric measure (in
// centimetres).
double systemUnits(double imperial, double metric)
{
    // Units 3 to 5 share the metric measure and the factor of unit 4; every other unit uses the
    // imperial measure and its own factor. With unit 5, systemUnits(36.0, 84.1) gives 84.1 divided
    // by the factor of unit 4, and the 36.0 goes unused.
    const int unit = VXGetSystemUnits();
    auto factorOf = [](int u) {
        if (u < 0 || u >= AUnits::kTableSize)
            return 1.0;
        const double f = AUnits::s_ConversionFactors[u];
        return f != 0.0 ? f : 1.0;
    };
    if (unit >= 3 && unit <= 5)
        return metric / factorOf(4);
    return imperial / factorOf(unit);
}

} // namespace

ADocument::ADocument() : m_rulerInfo(std::make_unique<ARulerInfo>())
{
    getDefaultICCProfileFromConfig();
}

ADocument::~ADocument()
{
    cleanup();
}

// Copies the application's colour settings into the document, so later changes there do not reach
// it until this runs again. Without an application, a configuration or a colour manager the
// present settings stay.
void ADocument::getDefaultICCProfileFromConfig()
{
    AApplication* app = AApplication::getApp();
    AConfig* config = app ? app->getConfig() : nullptr;
    if (config && config->getCMSManager())
        m_colorSettings = *config->getCMSManager();
}

// ---------------------------------------------------------------- life cycle

int ADocument::initialize()
{
    // Objects that already exist are kept, so a second call does not replace the undo manager or
    // the header, but it does put page size and margins back to the defaults.
    if (!m_undo)
        m_undo = std::make_unique<AUndoRedoManager>(this);
    m_transaction.setManager(m_undo.get());
    if (!m_header)
        m_header = std::make_unique<AFileHeader>(this);
    if (!m_rulerInfo)
        m_rulerInfo = std::make_unique<ARulerInfo>();
    // The page size goes into the header first, because setMargins checks the margins against it.
    const AFPoint size = getDefaultPageSize();
    m_header->defaultWidth = size.x;
    m_header->defaultHeight = size.y;
    double top, bottom, left, right;
    getDefaultMargins(top, bottom, left, right);
    setMargins(top, bottom, left, right);
    getDefaultICCProfileFromConfig();
    return 1;
}

int ADocument::initializeNewDocument()
{
    // Fills in whatever is still missing, so a second call adds no second page or master. The
    // order matters: setDefaultFill reads the reference tables, and makeLayers needs both
    // databases in place to file its layers and to pass them the current one.
    if (!m_undo)
        initialize();
    if (!m_references) {
        m_references = std::make_unique<AReferenceManager>();
        m_references->copyRefFromLibrary();
    }
    if (!m_currentBrush)
        setDefaultFill();
    if (m_pages.IsEmpty())
        addDatabase(new ADatabase(this, m_undo.get(), 0), -2);
    if (!m_master)
        m_master = new ADatabase(this, m_undo.get(), 1);
    makeLayers();
    return 1;
}

void ADocument::setDefaultFill()
{
    // The question is the one the pickers ask for the current colour table (the same channel and
    // message): a listener answers with a table of colour items, still its own, written into the
    // place the data points to. The first colour it shows becomes a fill of this document's.
    AReferTable* candidates = nullptr;
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelColorOffers, kMsgDefaultFillColors,
                              reinterpret_cast<long>(&candidates));
    for (POSITION pos = candidates ? candidates->GetHeadPosition() : nullptr; pos;) {
        auto* colour = dynamic_cast<AColorItem*>(candidates->GetNext(pos));
        if (!colour || !colour->isVisible())
            continue;
        auto* copy = dynamic_cast<AColorItem*>(colour->duplicate());
        if (!copy)
            continue;
        // The fill made on the copy owns its item, and the item the copy, until the tables take
        // them over (or give equal ones and delete these).
        ASolidBrush fill(copy, 1);
        if (auto* item = dynamic_cast<ASolidBrushItem*>(fill.BrushItem()))
            item->setOwnerItem(1);
        addBrush(&fill, 0);
        // addBrush may have swapped the fill's item for an equal one, so it has to run first.
        // setCurrentBrush then keeps a duplicate, and the local fill can go.
        setCurrentBrush(&fill);
        return;
    }
    // No answer: the first solid fill item of the document's tables.
    if (AReferTable* fills = m_references->getReferTable("ASolidBrushItem"))
        if (auto* item = dynamic_cast<ABrushItem*>(fills->IsEmpty() ? nullptr : fills->GetHead())) {
            ABrush brush(item);
            setCurrentBrush(&brush);
        }
}

void ADocument::makeLayers()
{
    // Makes a layer object for each layer item of the table and files it in the master or the
    // first page, as the item's master property says. The kind of layer is chosen by comparing the
    // item's name with three names from the string table, so an item with any other name becomes
    // an ordinary layer.
    AReferTable* layers = layerTable();
    if (!layers)
        return;
    const AString substrate = AStringTable::getString(IDS_LAYER_SUBSTRATE);
    const AString grid = AStringTable::getString(IDS_LAYER_GRID);
    const AString guide = AStringTable::getString(IDS_LAYER_GUIDE);
    ALayerItem* lastOrdinary = nullptr;
    ADatabase* page = getDatabase(0);
    for (POSITION pos = layers->GetHeadPosition(); pos;) {
        auto* item = dynamic_cast<ALayerItem*>(layers->GetNext(pos));
        if (!item)
            continue;
        item->incrRefCount(); // the table is in use while its layers are made
        const AString name(item->getItemName());
        ALayer* layer;
        if (name == substrate)
            layer = new ASubstrateLayer(item);
        else if (name == grid)
            layer = new AGridLayer(item);
        else if (name == guide)
            layer = new AGuideLayer(item);
        else {
            layer = new ALayer(item);
            lastOrdinary = item;
        }
        item->decrRefCount();
        ADatabase* into = item->getLayerProperty(ALayerItem::LP_MASTER) ? m_master : page;
        // A database that already has a layer for the item keeps it and the new one is deleted, so
        // running this again does not double the layers.
        if (!into || into->findLayer(item)) {
            delete layer;
            continue;
        }
        into->insertChild(layer, nullptr, 0);
    }
    // A current layer already chosen stays. Otherwise it is the last ordinary item of the table,
    // or the table's first entry when there is no ordinary one. With ordinary items A and B
    // followed by the grid, B becomes current.
    if (!m_currentLayerItem) {
        ALayerItem* current =
            lastOrdinary ? lastOrdinary
                         : dynamic_cast<ALayerItem*>(layers->IsEmpty() ? nullptr : layers->GetHead());
        if (current)
            setCurrentLayerItem(current);
    }
}

void ADocument::emptyContents()
{
    // Takes the contents down in order of dependency: the undo data while the pages still exist,
    // the pages and master before the tables, and the current layer item let go while its table is
    // still there. The document owns its custom data, pages and master, which is why they are
    // deleted here.
    while (!m_customData.IsEmpty())
        delete m_customData.RemoveHead();
    if (m_undo)
        m_undo->clearUndoRedoInfo();
    while (!m_pages.IsEmpty())
        delete m_pages.RemoveHead();
    delete m_master;
    m_master = nullptr;
    delete m_currentPen;
    m_currentPen = nullptr;
    delete m_currentBrush;
    m_currentBrush = nullptr;
    setCurrentLayerItem(nullptr);
    releaseKept();
    // The tables go after every object that uses their items.
    m_references.reset();
}

void ADocument::cleanup()
{
    // The undo manager goes too, so the transaction's pointer to it is cleared. Until a header is
    // made again, getPageSize answers the default size and getMargins answers zeros.
    emptyContents();
    m_undo.reset();
    m_transaction.setManager(nullptr);
    m_header.reset();
    m_rulerInfo.reset();
}

// ---------------------------------------------------------------- pages

ADatabase* ADocument::getDatabase(int index) const
{
    if (index < 0)
        return nullptr;
    POSITION pos = m_pages.FindIndex(index);
    return pos ? static_cast<ADatabase*>(m_pages.GetAt(pos)) : nullptr;
}

// The document takes over the database and deletes it in emptyContents. Position -1 puts it first,
// -2 last, and an index puts it before the page now there: with three pages, 1 makes it the second
// page, while 3 finds no page and appends it. A database already in the list stays where it is.
void ADocument::addDatabase(ADatabase* database, int position)
{
    if (!database || m_pages.Find(database))
        return;
    if (position == -1)
        m_pages.AddHead(database);
    else if (position == -2)
        m_pages.AddTail(database);
    else {
        POSITION at = position >= 0 ? m_pages.FindIndex(position) : nullptr;
        at ? m_pages.InsertBefore(at, database) : m_pages.AddTail(database);
    }
    database->setDocument(this);
}

// Takes the page off the list without deleting it, so the caller has to look after it from then
// on. Answers 0 for null or for a database that is not in the list.
int ADocument::removeDatabase(ADatabase* database)
{
    POSITION pos = database ? m_pages.Find(database) : nullptr;
    if (!pos)
        return 0;
    m_pages.RemoveAt(pos);
    return 1;
}

int ADocument::removeDatabase(int index)
{
    return removeDatabase(getDatabase(index));
}

int ADocument::IsEmpty() const
{
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        if (!static_cast<ADatabase*>(m_pages.GetNext(pos))->isEmpty())
            return 0;
    return 1;
}

// Searches the master alone, by the object's class and not by its name, and returns the first
// match. A system layer that makeLayers put on a page is not found here.
ALayer* ADocument::getSysLayer(eSysLayerType type) const
{
    if (!m_master)
        return nullptr;
    for (POSITION pos = m_master->getChildrenList().GetHeadPosition(); pos;) {
        ARoot* child = m_master->getChildrenList().GetNext(pos);
        if ((type == eGridLayer && dynamic_cast<AGridLayer*>(child)) ||
            (type == eGuideLayer && dynamic_cast<AGuideLayer*>(child)) ||
            (type == eSubstrateLayer && dynamic_cast<ASubstrateLayer*>(child)))
            return static_cast<ALayer*>(child);
    }
    return nullptr;
}

// ---------------------------------------------------------------- page size and margins

AFPoint ADocument::getPageSize() const
{
    return m_header ? AFPoint(m_header->defaultWidth, m_header->defaultHeight) : getDefaultPageSize();
}

void ADocument::setPageSize(const AFPoint& size)
{
    if (!m_header)
        m_header = std::make_unique<AFileHeader>(this);
    m_header->defaultWidth = size.x;
    m_header->defaultHeight = size.y;
    // The margins are stored again so that setMargins checks them against the new size: margins of
    // 5 above and 5 below on a page cut to a height of 9 both become 0.
    double top, bottom, left, right;
    getMargins(top, bottom, left, right);
    setMargins(top, bottom, left, right);
}

void ADocument::getMargins(double& top, double& bottom, double& left, double& right) const
{
    if (!m_header) {
        top = bottom = left = right = 0;
        return;
    }
    top = m_header->extraValues[0];
    bottom = m_header->extraValues[1];
    left = m_header->extraValues[2];
    right = m_header->extraValues[3];
}

// In drawing units y runs upwards, so the rectangle's top field holds the bottom margin and its
// bottom field the page height less the top margin. On a 36 by 24 page with all margins 1 the
// result is (1, 1, 35, 23).
void ADocument::getMargins(AFRect& rect) const
{
    double top, bottom, left, right;
    getMargins(top, bottom, left, right);
    const AFPoint size = getPageSize();
    rect = AFRect(left, bottom, size.x - right, size.y - top);
}

// Negative values become 0. A pair that together exceeds the page is dropped, not scaled: on a
// height of 24, margins of 15 and 10 make 25 and both become 0, while 14 and 10 just fit and stay.
// The header slots hold top, bottom, left and right, the order in which getMargins reads them.
void ADocument::setMargins(double top, double bottom, double left, double right)
{
    if (!m_header)
        m_header = std::make_unique<AFileHeader>(this);
    const AFPoint size = getPageSize();
    top = std::max(top, 0.0);
    bottom = std::max(bottom, 0.0);
    left = std::max(left, 0.0);
    right = std::max(right, 0.0);
    if (top + bottom > size.y)
        top = bottom = 0;
    if (left + right > size.x)
        left = right = 0;
    m_header->extraValues[0] = top;
    m_header->extraValues[1] = bottom;
    m_header->extraValues[2] = left;
    m_header->extraValues[3] = right;
}

void ADocument::setMargins(const AFRect& printable)
{
    const AFPoint size = getPageSize();
    setMargins(size.y - printable.bottom, printable.top, printable.left, size.x - printable.right);
}

namespace
{
// The area a page-size or margin change redraws: the rectangle grown by 20 on every side.
AFRegion grownRegion(const AFRect& rect)
{
    // The edges are put in order first, as growing a reversed rectangle would not widen it. A 36
    // by 24 page gives a region from (-20, -20) to (56, 44).
    AFRect r = rect;
    r.NormalizeRect();
    r.InflateRect(20.0, 20.0);
    return AFRegion(r);
}
} // namespace

// Reports the change to the master's current transaction. The old region is taken before the
// change and the new one after it, so that shrinking the page also redraws what it no longer
// covers; the guide layer is reported as changed too. Without a master nothing is reported, but
// the document still counts as modified.
void ADocument::onSetPageSize(const AFPoint& size)
{
    const AFPoint old = getPageSize();
    AFRegion before = grownRegion(AFRect(0, 0, old.x, old.y));
    setPageSize(size);
    AFRegion after = grownRegion(AFRect(0, 0, size.x, size.y));
    if (m_master) {
        ATransaction* t = m_master->getCurTransaction();
        if (ALayer* guide = getSysLayer(eGuideLayer))
            t->receiveReportItem(guide, RCF_CHANGED);
        t->receiveReportItem(&before);
        t->receiveReportItem(&after);
    }
    setModifiedFlag(1);
}

void ADocument::onSetMargins(double top, double bottom, double left, double right)
{
    AFRect old;
    getMargins(old);
    AFRegion before = grownRegion(old);
    setMargins(top, bottom, left, right);
    // Read back instead of built from the arguments, because setMargins may have raised or dropped
    // some of them.
    AFRect now;
    getMargins(now);
    AFRegion after = grownRegion(now);
    if (m_master) {
        ATransaction* t = m_master->getCurTransaction();
        if (ALayer* guide = getSysLayer(eGuideLayer))
            t->receiveReportItem(guide, RCF_CHANGED);
        t->receiveReportItem(&before);
        t->receiveReportItem(&after);
    }
    setModifiedFlag(1);
}

void ADocument::onSetMargins(const AFRect& printable)
{
    const AFPoint size = getPageSize();
    onSetMargins(size.y - printable.bottom, printable.top, printable.left, size.x - printable.right);
}

AFPoint ADocument::getDefaultPageSize()
{
    APageSizePref pref;
    const int stored = APreferenceManager::readPrefs(&pref);
    // A stored size must be a usable page: later code divides by it.
    if (stored && std::isfinite(pref.width) && std::isfinite(pref.height) && pref.width > 0 &&
        pref.height > 0)
        return AFPoint(pref.width, pref.height);
    return AFPoint(systemUnits(36.0, 84.1), systemUnits(24.0, 59.4));
}

void ADocument::setDefaultPageSize(const AFPoint& size)
{
    APageSizePref pref;
    pref.width = size.x;
    pref.height = size.y;
    APreferenceManager::writePrefs(&pref);
}

void ADocument::getDefaultMargins(double& top, double& bottom, double& left, double& right)
{
    AMarginsPref pref;
    APreferenceManager::readPrefs(&pref);
    top = pref.top;
    bottom = pref.bottom;
    left = pref.left;
    right = pref.right;
}

void ADocument::setDefaultMargins(double top, double bottom, double left, double right)
{
    AMarginsPref pref;
    pref.top = top;
    pref.bottom = bottom;
    pref.left = left;
    pref.right = right;
    APreferenceManager::writePrefs(&pref);
}

// The header's two carried words hold the save flags: the first the selection, the second the
// thumbnail.
int ADocument::getSavePreview() const
{
    // Any non-zero word counts as on, while the setters store just 0 or 1. Without a header both
    // flags read as off and setting them does nothing.
    return m_header && m_header->extraWord2 ? 1 : 0;
}

void ADocument::setSavePreview(int on)
{
    if (m_header)
        m_header->extraWord2 = on ? 1 : 0;
}

int ADocument::getSaveSelection() const
{
    return m_header && m_header->extraWord1 ? 1 : 0;
}

void ADocument::setSaveSelection(int on)
{
    if (m_header)
        m_header->extraWord1 = on ? 1 : 0;
}

// ---------------------------------------------------------------- current attributes

void ADocument::setCurrentPen(const APen* pen)
{
    // The duplicate is made first: pen may be the current pen itself.
    APen* copy = pen ? static_cast<APen*>(pen->duplicate()) : nullptr;
    delete m_currentPen;
    m_currentPen = copy;
}

// Makes a new current pen from the present one, replacing just the attributes named in the mask:
// with only LPM_WIDTH set, the width comes from logPen, and colour, style, cap, join and miter
// limit stay. LPM_COLOR without a colour item means no pen at all. Pen items may be shared, so a
// fresh one is made and the present one left unchanged.
void ADocument::setCurrentPenIndirect(const ALogPen* logPen)
{
    if (!logPen || !logPen->mask || !m_references)
        return;
    const uint32_t mask = logPen->mask;
    if ((mask & LPM_COLOR) && !logPen->colorItem) {
        setCurrentPen(nullptr);
        return;
    }
    // Attributes missing from the mask need a pen to come from, so a black one is made when there
    // is none.
    if (!m_currentPen) {
        APen black(AColor(0, 0, 0), 0.01, 0, 2, 1, 4.0f);
        addPen(&black, 0);
        setCurrentPen(&black);
    }
    const APen& current = *m_currentPen;
    AColorItem* colour = current.ColorItem();
    if (mask & LPM_COLOR) {
        // The colour in logPen stays with the caller. The document enters a duplicate and goes on
        // with the item addColor gives back, as the duplicate may have been deleted there.
        auto* copy = dynamic_cast<AColorItem*>(logPen->colorItem->duplicate());
        if (!copy)
            return;
        colour = addColor(copy, 0);
    }
    if (!colour)
        return;
    auto* item = new APenItem(colour, (mask & LPM_WIDTH) ? logPen->width : current.Width(),
                              (mask & LPM_STYLE) ? logPen->style : current.Style(),
                              (mask & LPM_CAP) ? logPen->cap : current.CapStyle(),
                              (mask & LPM_JOIN) ? logPen->join : current.JoinStyle(),
                              (mask & LPM_MITER) ? logPen->miterLimit : current.MiterLimit());
    APen pen(item);
    pen.setOwnerPen(1); // until the pen table takes the item (or gives an equal one)
    // Matrix and scale setting sit on the pen, not in its item, so they are copied separately. The
    // reference current points into m_currentPen, which setCurrentPen deletes, so it must not be
    // used after that call.
    pen.setMatrix(current.getMatrix());
    pen.enableScale(current.isScaleEnabled());
    addPen(&pen, 0);
    setCurrentPen(&pen);
}

void ADocument::setCurrentBrush(const ABrush* brush)
{
    ABrush* copy = brush ? static_cast<ABrush*>(brush->duplicate()) : nullptr;
    delete m_currentBrush;
    m_currentBrush = copy;
}

void ADocument::setCurrentLayerItem(ALayerItem* item)
{
    // The new item is held before the old one is let go. The choice is passed to the master and to
    // the pages now in the list; a page added later is not told here.
    if (item == m_currentLayerItem)
        return;
    if (item)
        item->incrRefCount();
    if (m_currentLayerItem)
        m_currentLayerItem->decrRefCount();
    m_currentLayerItem = item;
    if (m_master)
        m_master->setCurrentLayer(item);
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        static_cast<ADatabase*>(m_pages.GetNext(pos))->setCurrentLayer(item);
}

// ---------------------------------------------------------------- transactions

int ADocument::beginTransaction()
{
    // Opens a group transaction in the master and each page, then in the layer table, and the
    // document's own one last. endTransaction and abortTransaction walk the page list afresh, so a
    // page added in between would be ended without having been begun.
    std::vector<ADatabase*> begun;
    auto refuse = [&] {
        // Those already begun are aborted again: the document stays outside a transaction.
        for (auto it = begun.rbegin(); it != begun.rend(); ++it)
            (*it)->abortGroupTransaction();
        return 0;
    };
    if (m_master) {
        if (!m_master->beginGroupTransaction())
            return refuse();
        begun.push_back(m_master);
    }
    for (POSITION pos = m_pages.GetHeadPosition(); pos;) {
        auto* page = static_cast<ADatabase*>(m_pages.GetNext(pos));
        if (!page->beginGroupTransaction())
            return refuse();
        begun.push_back(page);
    }
    if (AReferTable* layers = layerTable())
        layers->beginTransaction();
    m_transaction.begin();
    return 1;
}

const ATransactionBase* ADocument::endTransaction(const char* name)
{
    // Master, pages and layer table are each handed m_transaction to add what they recorded. If
    // its list has not grown, nothing was changed, so the step is aborted and null returned,
    // leaving no empty undo step. A count of 0 before and 2 after, say from one page and the
    // table, is kept as one step.
    const auto before = m_transaction.getTransactionList().GetCount();
    if (m_master)
        m_master->endGroupTransaction(name, &m_transaction);
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        static_cast<ADatabase*>(m_pages.GetNext(pos))->endGroupTransaction(name, &m_transaction);
    if (AReferTable* layers = layerTable())
        layers->endTransaction(name, &m_transaction);
    if (m_transaction.getTransactionList().GetCount() != before)
        return m_transaction.end(name, nullptr);
    m_transaction.abort();
    return nullptr;
}

void ADocument::abortTransaction()
{
    if (m_master)
        m_master->abortGroupTransaction();
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        static_cast<ADatabase*>(m_pages.GetNext(pos))->abortGroupTransaction();
    if (AReferTable* layers = layerTable())
        layers->abortTransaction();
    m_transaction.abort();
}

// ---------------------------------------------------------------- layers

AReferTable* ADocument::layerTable() const
{
    return m_references ? m_references->getReferTable("ALayerItem") : nullptr;
}

std::vector<ADatabase*> ADocument::databasesFor(const ALayerItem* item) const
{
    // An item with the master property belongs to the master alone, any other to the pages, and
    // null counts as a page item. The list is a copy, so an edit that changes the item's property
    // on the way does not alter which databases are visited.
    std::vector<ADatabase*> out;
    if (item && item->getLayerProperty(ALayerItem::LP_MASTER)) {
        if (m_master)
            out.push_back(m_master);
        return out;
    }
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        out.push_back(static_cast<ADatabase*>(m_pages.GetNext(pos)));
    return out;
}

template <class Op> int ADocument::forEachDatabase(const ALayerItem* item, Op op)
{
    for (ADatabase* database : databasesFor(item))
        if (!op(database))
            return 0;
    return 1;
}

// Turns a place in the layer table, where master and page items are mixed, into one that a single
// kind of database knows. The search starts at the item itself: with page item A, master item M
// and page item B in the table, asking for a page item from M gives B, and from A gives A. Null
// means that none follows.
ALayerItem* ADocument::findNextItemInSameDB(ALayerItem* item, int master) const
{
    AReferTable* layers = layerTable();
    if (!layers || !item)
        return nullptr;
    POSITION pos = layers->Find(item);
    while (pos) {
        auto* candidate = dynamic_cast<ALayerItem*>(layers->GetNext(pos));
        if (candidate && (candidate->getLayerProperty(ALayerItem::LP_MASTER) != 0) == (master != 0))
            return candidate;
    }
    return nullptr;
}

namespace
{
// One layer edit as one step: the edit opens a step of its own when the caller has none. A
// refusal undoes the whole step (the caller's, then opened again for the caller to end), so the
// document is as it was before the step.
class LayerStep
{
  public:
    // With a step already open the edit joins it, and this object does not begin another. If none
    // can be begun, open() answers false and the edit has to stop.
    explicit LayerStep(ADocument& doc) : m_doc(doc), m_callerStep(doc.isInTransaction())
    {
        m_open = m_callerStep || doc.beginTransaction();
    }
    bool open() const { return m_open; }
    int refuse()
    {
        if (m_doc.isInTransaction())
            m_doc.abortTransaction();
        if (m_callerStep)
            m_doc.beginTransaction();
        return 0;
    }
    int accept(const char* name)
    {
        // Inside a caller's step the name is not used: the outermost edit ends the step under its
        // own, so a merge, which deletes a layer on the way, shows up as one "Merge Layer" step.
        if (!m_callerStep && m_doc.isInTransaction())
            m_doc.endTransaction(name);
        return 1;
    }

  private:
    ADocument& m_doc;
    bool m_callerStep;
    bool m_open = false;
};
} // namespace

int ADocument::onInsertLayerItem(ALayerItem* item, ALayerItem* before)
{
    AReferTable* layers = layerTable();
    if (!item || !layers)
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    const int master = item->getLayerProperty(ALayerItem::LP_MASTER);
    ALayerItem* anchor = before ? findNextItemInSameDB(before, master) : nullptr;
    // The databases get the nearest following item of their own kind as the place, the table gets
    // before itself. An item the table already holds is not inserted again, so in that case only
    // the databases change.
    if (!forEachDatabase(item, [&](ADatabase* db) { return db->onInsertLayer(item, anchor); }) ||
        (!layers->Find(item) && !layers->onInsertItem(item, before)))
        return step.refuse();
    return step.accept("Insert Layer");
}

int ADocument::onDeleteLayerItem(ALayerItem* item)
{
    AReferTable* layers = layerTable();
    if (!item || !layers || !layers->Find(item))
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    // Held over the edit, because it must survive to be made current again if the deletion is
    // refused. After a successful deletion of the current layer the document has no current layer.
    ALayerItem* wasCurrent = m_currentLayerItem;
    if (wasCurrent)
        wasCurrent->incrRefCount();
    // Cleared before the deletion, so that no database is still set to the item it is about to
    // lose.
    if (m_currentLayerItem == item)
        setCurrentLayerItem(nullptr);
    if (!forEachDatabase(item, [&](ADatabase* db) { return db->onDeleteLayer(item); }) ||
        !layers->onDeleteItem(item)) {
        step.refuse();
        setCurrentLayerItem(wasCurrent);
        if (wasCurrent)
            wasCurrent->decrRefCount();
        return 0;
    }
    if (wasCurrent)
        wasCurrent->decrRefCount();
    return step.accept("Delete Layer");
}

int ADocument::onDuplicateLayerItem(ALayerItem* item)
{
    AReferTable* layers = layerTable();
    if (!item || !layers || !layers->Find(item))
        return 0;
    auto* copy = static_cast<ALayerItem*>(item->duplicate());
    if (!copy)
        return 0;
    AString suffix = AStringTable::getString(2076);
    if (suffix.IsEmpty())
        suffix = "Copy";
    // A layer called Walls gives "Walls - Copy" when the string table has no suffix text.
    const AString name = AString(item->getItemName()) + " - " + suffix;
    copy->setItemName(name.c_str());
    copy->incrRefCount(); // ours while we work with it
    LayerStep step(*this);
    // The copy is inserted before the original first, since onDuplicateLayer is given the new item
    // as well as the old one. The insertion joins this step, so both parts are undone together.
    const int ok = step.open() && onInsertLayerItem(copy, item) &&
                   forEachDatabase(item, [&](ADatabase* db) { return db->onDuplicateLayer(copy, item); });
    if (!ok) {
        // The new item leaves the table and the databases before it goes.
        if (step.open())
            step.refuse();
        if (POSITION pos = layers->Find(copy)) {
            layers->removeHashItem(copy);
            layers->RemoveAt(pos);
        }
        for (ADatabase* db : databasesFor(copy))
            if (ALayer* layer = db->findLayer(copy))
                db->deleteChild(layer, 1);
        // Gives up the hold taken above; the copy is deleted only when nothing else holds it.
        if (copy->decrRefCount() <= 0)
            delete copy;
        return 0;
    }
    copy->decrRefCount();
    return step.accept("Duplicate Layer");
}

int ADocument::onMergeLayerItem(ALayerItem* item, ALayerItem* target)
{
    if (!item || !target || item == target)
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    // The item is deleted only after its databases have merged it into the target. The deletion
    // joins this step, so a refusal there undoes the merge as well.
    if (!forEachDatabase(item, [&](ADatabase* db) { return db->onMergeLayer(target, item); }) ||
        !onDeleteLayerItem(item))
        return step.refuse();
    return step.accept("Merge Layer");
}

int ADocument::onReorderLayerItem(ALayerItem* item, ALayerItem* before)
{
    AReferTable* layers = layerTable();
    if (!item || !layers)
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    const int master = item->getLayerProperty(ALayerItem::LP_MASTER);
    ALayerItem* anchor = before ? findNextItemInSameDB(before, master) : nullptr;
    if (!forEachDatabase(item, [&](ADatabase* db) { return db->onReorderLayer(item, anchor); }) ||
        !layers->onOrderItem(item, before))
        return step.refuse();
    return step.accept("Order Layer");
}

int ADocument::onChangeMasterLayerItem(ALayerItem* item)
{
    if (!item)
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    // The databases visited are those of the item's present property, so this has to run before
    // that property is changed; onChangeLayerProperty keeps to that order.
    if (!forEachDatabase(item, [&](ADatabase* db) { return db->onChangeMasterLayer(item); }))
        return step.refuse();
    setModifiedFlag(1);
    return step.accept("Layer");
}

int ADocument::onChangeLayerProperty(ALayerItem* item, ALayerItemAttrib* attrib)
{
    AReferTable* layers = layerTable();
    if (!item || !attrib || !layers)
        return 0;
    LayerStep step(*this);
    if (!step.open())
        return 0;
    const bool masterNow = item->getLayerProperty(ALayerItem::LP_MASTER) != 0;
    const bool masterThen = (attrib->properties & ALayerItem::LP_MASTER) != 0;
    // Only a change of the master property concerns the databases; the attributes themselves go to
    // the table afterwards. A refusal by the table undoes the move too, as both are in one step.
    if (masterNow != masterThen && !onChangeMasterLayerItem(item))
        return step.refuse();
    layers->setTransFlags(4, 1);
    setModifiedFlag(1);
    if (!layers->onChangeAttributes(item, attrib))
        return step.refuse();
    return step.accept("Layer");
}

// ---------------------------------------------------------------- shared items

AReferItem* ADocument::enterItem(AReferItem* item, int force)
{
    if (!item)
        return nullptr;
    // Made on demand, so items can be entered before the document has tables. The item returned
    // may be an equal one that was there before; the given one is then left for the caller to
    // delete.
    if (!m_references)
        m_references = std::make_unique<AReferenceManager>();
    AReferTable* table = m_references->getTableFor(item, 1);
    // The caller's own hold does not count: an item held only by the caller is deduplicated.
    const bool held = item->getRefCount() > 0 && !table->isHashed(item);
    // An item held once by the caller shows a count of 0 to addItem, and gets its 1 back
    // afterwards.
    if (held)
        item->decrRefCount();
    AReferItem* entered = table->addItem(item, force, nullptr);
    if (held)
        item->incrRefCount();
    return entered;
}

// The pointer is passed by reference because it may change: when the table gives an equal item,
// the given one is deleted unless something still holds it, and the caller's pointer moves to the
// document's. Other pointers to the old item must not be used after the call.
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
    // Ownership is given up before the item is entered, so that the pen does not delete an item
    // the table now holds.
    pen->setOwnerPen(0);
    if (AColorItem* color = item->ColorItem()) {
        // The colour goes in before the pen item, so that the item already points to the
        // document's colour when it is entered. The replaced colour is deleted only if the item
        // owned it and nothing else holds it, which is why ownership is noted before it is
        // cleared.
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
        // The pen moves to the held item first; otherwise it would be left pointing at a deleted
        // one.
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
    // Only a solid fill has its colour entered separately here; other kinds go in as they are. The
    // order and the ownership rules are those of addPen.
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

void ADocument::getAllObjectsWithReferItems(AObList& out, const AObList& items, unsigned, uint16_t flags)
{
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        if (auto* page = dynamic_cast<ADatabase*>(m_pages.GetNext(pos)))
            page->getAllObjectsWithReferItems(out, items, flags);
}

int ADocument::replaceReferItem(const VXPREPLACEITEM* replace)
{
    if (!replace)
        return 0;
    // The results are joined with |=, which still calls the remaining pages and the master after
    // one has reported a change. A short-circuiting || would skip them.
    int changed = 0;
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        if (auto* page = dynamic_cast<ADatabase*>(m_pages.GetNext(pos)))
            changed |= page->replaceReferItem(replace);
    if (m_master)
        changed |= m_master->replaceReferItem(replace);
    return changed ? 1 : 0;
}

namespace
{

// Every bitmap below the object (the object itself, or inside its groups).
void collectBitmaps(AObject* object, std::vector<ABitmap*>& out)
{
    if (auto* bitmap = dynamic_cast<ABitmap*>(object))
        out.push_back(bitmap);
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            collectBitmaps(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), out);
}

} // namespace

void ADocument::UpdatePreviewImages(int update)
{
    if (!update)
        return;
    // The bitmaps are gathered from the pages, groups included, but not from the master. Only
    // those in CMYK, grey or CMYK palette colour have their final and preview images cleared; the
    // others keep theirs.
    std::vector<ABitmap*> bitmaps;
    for (POSITION pos = m_pages.GetHeadPosition(); pos;)
        if (auto* page = dynamic_cast<ADatabase*>(m_pages.GetNext(pos)))
            collectBitmaps(page, bitmaps);
    for (ABitmap* bitmap : bitmaps) {
        const ABitmap::COLOR_SPACE space = bitmap->getColorSpace();
        if (space != ABitmap::CS_CMYK && space != ABitmap::CS_GREY && space != ABitmap::CS_CMYK_PALETTE)
            continue;
        if (HTOBitmap* raster = bitmap->getFinalHTOBmp()) {
            raster->ClearFinalBmps();
            raster->ClearPreviewBmps(1);
        }
    }
}

void ADocument::UpdateColorItemResults()
{
    if (AReferTable* colors = getColorTable())
        for (POSITION pos = colors->GetHeadPosition(); pos;)
            if (auto* color = dynamic_cast<AColorItem*>(colors->GetNext(pos)))
                color->UpdateOutputColor();
}

// ---------------------------------------------------------------- custom data

void ADocument::addCustomData(ARoot* item)
{
    // From here on the document owns the item and emptyContents deletes it, unless
    // removeCustomData takes it off the list, which does not delete it.
    if (item)
        m_customData.AddTail(item);
}

int ADocument::removeCustomData(ARoot* item)
{
    POSITION pos = item ? m_customData.Find(item) : nullptr;
    if (!pos)
        return 0;
    m_customData.RemoveAt(pos);
    return 1;
}

ARoot* ADocument::getCustomData(int index) const
{
    if (index < 0)
        return nullptr;
    POSITION pos = m_customData.FindIndex(index);
    return pos ? m_customData.GetAt(pos) : nullptr;
}

ARoot* ADocument::getCustomData(const AString& className) const
{
    // With several items of one class the earliest added answers. It stays the document's.
    for (POSITION pos = m_customData.GetHeadPosition(); pos;) {
        ARoot* item = m_customData.GetNext(pos);
        if (item->getClassName() == className)
            return item;
    }
    return nullptr;
}

// ---------------------------------------------------------------- custom kerning

int ADocument::GetCustomKerning(const AFont* font, uint16_t first, uint16_t second, double* amount) const
{
    if (!font)
        return 0;
    // The font's own table answers; a table of a missing font it stands in for answers only for
    // pairs the own table does not hold.
    const AFontKerning* own = nullptr;
    for (const auto& table : m_customKerning)
        if (table->getFont() == font && !table->isSubstituted()) {
            own = table.get();
            break;
        }
    if (own && own->GetCustomKerning(first, second, amount))
        return 1;
    for (const auto& table : m_customKerning)
        if (table->getFont() == font && table->isSubstituted() &&
            table->GetCustomKerning(first, second, amount))
            return 1;
    return 0;
}

void ADocument::SetCustomKerning(AFont* font, uint16_t first, uint16_t second, double amount)
{
    if (!font)
        return;
    // Into the font's own table (a missing font's table it stands in for keeps that font's pairs).
    for (const auto& table : m_customKerning)
        if (table->getFont() == font && !table->isSubstituted()) {
            table->SetKerning(first, second, amount);
            return;
        }
    // The first pair set for a font makes its own table. It goes to the front of the list, so
    // front() below is the new one.
    m_customKerning.insert(m_customKerning.begin(), std::make_unique<AFontKerning>(font, 0));
    m_customKerning.front()->SetKerning(first, second, amount);
}

void ADocument::DeleteCustomKerning(AFont* font, uint16_t first, uint16_t second)
{
    // Removes the pair from the font's own table alone. A table of a missing font it stands in for
    // may hold the same pair, and GetCustomKerning then answers from that one. The own table stays
    // in the list even when its last pair goes.
    for (const auto& table : m_customKerning)
        if (font && table->getFont() == font && !table->isSubstituted()) {
            table->DeleteKerning(first, second);
            return;
        }
}

int ADocument::substituteMissingFonts()
{
    // A run without a display has no one to choose: the default answer would take a font unseen.
    if (!AUserAgent::canAsk())
        return 0;
    AApplication* app = AApplication::getApp();
    AFontMgr* mgr = app ? app->getFontMgr() : nullptr;
    if (!mgr || !mgr->FontsReady())
        return 0;
    int substituted = 0;
    // A font the user gave no substitute for is not asked for again in this document.
    std::vector<std::pair<AString, AString>> declined;
    // Only tables without a font are looked at. Two tables with the same missing family and style
    // lead to one request if the first was declined; after a substitute was given, the second
    // table still makes its own request. The count returned is of tables, not of fonts.
    for (const auto& table : m_customKerning) {
        if (table->getFont())
            continue;
        const AString family = table->getFamilyName(), style = table->getStyleName();
        if (family.IsEmpty() ||
            std::find(declined.begin(), declined.end(), std::pair(family, style)) != declined.end())
            continue;
        if (AFont* font = mgr->GetSubstituteFont(family, style)) {
            table->setSubstitute(font);
            ++substituted;
        } else {
            declined.emplace_back(family, style);
        }
    }
    return substituted;
}

// ---------------------------------------------------------------- drawing

int ADocument::draw(ADevice* device, ADrawInfo* info, ADocView* view)
{
    return draw(device, info, view ? view->getCurDatabase() : nullptr);
}

int ADocument::draw(ADevice* device, ADrawInfo* info, ADatabase* database)
{
    if (!database || !device || !info)
        return 0;
    AFRect deviceRect = device->Rect();
    deviceRect.NormalizeRect();
    // The invalid rectangle is narrowed to the device for this call: with 10 to 500 asked for
    // across and a device from 0 to 300, the part from 10 to 300 is drawn. Without a given
    // rectangle the whole device is drawn.
    AFRect* given = info->getInvalidRect();
    AFRect clipped;
    if (given) {
        clipped = *given;
        clipped.NormalizeRect();
        clipped =
            AFRect(std::max(clipped.left, deviceRect.left), std::max(clipped.top, deviceRect.top),
                   std::min(clipped.right, deviceRect.right), std::min(clipped.bottom, deviceRect.bottom));
        info->setInvalidRect(&clipped);
    } else {
        info->setInvalidRect(&deviceRect);
    }
    // The surround comes first, because it fills the whole area with white and would otherwise
    // cover what the database draws.
    drawBorder(device, info);
    const int drawn = database->draw(device, info);
    // Until here info points at a rectangle local to this call, so the caller's pointer has to be
    // put back before returning.
    info->setInvalidRect(given);
    return drawn;
}

void ADocument::drawBorder(ADevice* device, const ADrawInfo* info)
{
    if (!device)
        return;
    const AFPoint size = getPageSize();
    const double w = size.x, h = size.y;
    const double scale = device->ScreenInfo() ? device->ScreenInfo()->getScaleX() : 1.0;
    // The length of one device pixel in drawing units: at a scale of 2 it is 0.5, and the
    // right-hand shadow runs from w + 1 to w + 2. Without screen info, or with a scale not above
    // 0, it is 1.
    const double p = scale > 0 ? 1.0 / scale : 1.0;
    const AColor white(255, 255, 255), grey(0x7F, 0x7F, 0x7F), black(0, 0, 0);
    AFRect area = info && info->getInvalidRect() ? *info->getInvalidRect() : device->Rect();
    device->Fill(area, white);
    // The drop shadow: a strip on the right and one below.
    device->Fill(AFRect(w + 2 * p, -2 * p, w + 4 * p, h - 2 * p), grey);
    device->Fill(AFRect(2 * p, -4 * p, w + 4 * p, -2 * p), grey);
    // The outline, one device pixel outside the page.
    device->DrawStart(&black, nullptr);
    device->MoveTo(AFPoint(-p, -p));
    device->LineTo(AFPoint(w + p, -p), 0);
    device->LineTo(AFPoint(w + p, h + p), 0);
    device->LineTo(AFPoint(-p, h + p), 0);
    device->LineTo(AFPoint(-p, -p), 0);
    device->DrawEnd(nullptr);
}

// ---------------------------------------------------------------- profile names

namespace
{

// The name when it is a plain file name (it stays inside the folder) of a file in the folder.
AString ifPresent(const AFilePath& folder, const AString& name)
{
    // A slash or backslash, a control character, or one of the names "." and ".." gives an empty
    // result before the folder is looked at; a file that is not there gives the same.
    const std::string text = name.c_str();
    if (text == "." || text == ".." || std::any_of(text.begin(), text.end(), [](unsigned char c) {
            return c == '/' || c == '\\' || c < 0x20;
        }))
        return AString();
    return ProfileExists(folder, name) ? name : AString();
}

// The input profile folders are the application's settings, not the document's.
const ACMSManager* appColorSettings()
{
    AApplication* app = AApplication::getApp();
    AConfig* config = app ? app->getConfig() : nullptr;
    return config ? config->getCMSManager() : nullptr;
}

} // namespace

AString ADocument::getMonitorProfile() const
{
    return ifPresent(m_colorSettings.getMonitorProfileFolder(), m_colorSettings.getMonitorProfile());
}

AString ADocument::getCompositePrinterProfile() const
{
    return ifPresent(m_colorSettings.getPrinterProfileFolder(), m_colorSettings.getCompositePrinterProfile());
}

AString ADocument::getSeparationsPrinterProfile() const
{
    return ifPresent(m_colorSettings.getPrinterProfileFolder(),
                     m_colorSettings.getSeparationsPrinterProfile());
}

AString ADocument::getRGBProfile() const
{
    // The name is the document's, the folder the application's present one, so a change of folder
    // counts at once. Without the application's settings the answer is empty. The CMYK and
    // greyscale profiles are found the same way, while monitor and printer profiles use the
    // document's own copy for both parts.
    const ACMSManager* app = appColorSettings();
    return app ? ifPresent(app->getRGBProfileFolder(), m_colorSettings.getRGBProfile()) : AString();
}

AString ADocument::getCMYKProfile() const
{
    const ACMSManager* app = appColorSettings();
    return app ? ifPresent(app->getCMYKProfileFolder(), m_colorSettings.getCMYKProfile()) : AString();
}

AString ADocument::getGrayscaleProfile() const
{
    const ACMSManager* app = appColorSettings();
    return app ? ifPresent(app->getGrayscaleProfileFolder(), m_colorSettings.getGrayscaleProfile())
               : AString();
}
