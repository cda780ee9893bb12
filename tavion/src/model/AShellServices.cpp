/*
 * Holds the one pointer through which the object model reaches the application shell, and the
 * answers given when no shell is installed. Callers go through get(), which yields the installed
 * object or a shared fallback of the base class, so they never test for a missing shell. The
 * virtual bodies here serve that fallback and also any service an installed shell leaves
 * unoverridden. Where a result comes back through a reference, false tells the caller that its own
 * value still stands.
 */
#include "tavion/model/AShellServices.h"

namespace
{
// Not owned: get() hands out references to this object, so it must outlive its installation;
// install(nullptr) detaches it first.
AShellServices* s_installed = nullptr;
} // namespace

// A count rather than a flag, so progresses may overlap: two starts and one end leave 1, which
// still reads as running.
std::atomic<int> AShellServices::s_serializeProgresses{0};

AShellServices& AShellServices::get()
{
    // Built on the first call, so get() also works while other files' static objects are being
    // constructed.
    static AShellServices none;
    return s_installed ? *s_installed : none;
}

void AShellServices::install(AShellServices* services)
{
    s_installed = services;
}

void AShellServices::broadcastMessage(unsigned, unsigned, long) {}

void AShellServices::updateSerializeProgress(AObject*) {}

bool AShellServices::getShowGrid(int&) const
{
    return false;
}

bool AShellServices::getShowGuide(int&) const
{
    return false;
}

bool AShellServices::getShowSubstrate(int&) const
{
    return false;
}

bool AShellServices::getShowFillColor(int&) const
{
    return false;
}

bool AShellServices::getShowPathDirection(int&) const
{
    return false;
}

bool AShellServices::getMarkColor(AColor&) const
{
    return false;
}

bool AShellServices::getSnapFlags(uint16_t&) const
{
    return false;
}

bool AShellServices::getHitTestTolerance(unsigned&) const
{
    return false;
}

bool AShellServices::getMaximumURLevel(unsigned&) const
{
    return false;
}

bool AShellServices::getReferenceClassNames(AStringArray&) const
{
    return false;
}

const ACMSManager* AShellServices::getCMSManager() const
{
    return nullptr;
}

AString AShellServices::getAppName() const
{
    return AString();
}

AString AShellServices::getAppVersion() const
{
    return AString();
}

AString AShellServices::getUserName() const
{
    return AString();
}

int AShellServices::getSystemUnits() const
{
    return 0;
}

int AShellServices::readPrefs(ARoot*)
{
    return 0;
}

ADocView* AShellServices::getActiveView() const
{
    return nullptr;
}

ADocument* AShellServices::getActiveDocument() const
{
    // Both calls are virtual, so a shell that overrides them is served by this same body;
    // getDocument() is not asked about a null view.
    ADocView* view = getActiveView();
    return view ? getDocument(view) : nullptr;
}

ADocument* AShellServices::getDocument(ADocView*) const
{
    return nullptr;
}

ADatabase* AShellServices::getCurDatabase(ADocView*) const
{
    return nullptr;
}

void AShellServices::getViewRect(ADocView*, AFRect*) const {}

bool AShellServices::getViewScale(ADocView*, double&) const
{
    return false;
}

bool AShellServices::getPageSize(ADocument*, AFPoint&) const
{
    // ASubstrateLayer::draw presets the size with its stored page size, so false here makes it
    // draw with that size.
    return false;
}

bool AShellServices::getMargins(ADocument*, AFRect&) const
{
    return false;
}

bool AShellServices::getGridInterval(ADocument*, double&, double&) const
{
    return false;
}

AViewFilter* AShellServices::getViewFilter(ADocView*) const
{
    return nullptr;
}

int AShellServices::setAlgoProgress(AAlgoProgressBar*, short)
{
    return 0;
}

int AShellServices::isVisible(AViewFilter*, const AReferItem*) const
{
    // Answers 1, unlike the neighbouring defaults: without a shell no item is filtered out.
    return 1;
}

AColorItem* AShellServices::addColor(ADocument*, AColorItem*& item, int)
{
    // Without a document table nothing replaces the item, so the caller gets its own pointer back
    // and ownership does not move.
    return item;
}

AColorItem* AShellServices::addColor(ADocument*, const AColor&, int)
{
    return nullptr;
}

APen* AShellServices::addPen(ADocument*, APen* pen, int)
{
    return pen;
}

ABrush* AShellServices::addBrush(ADocument*, ABrush* brush, int)
{
    return brush;
}

AObList* AShellServices::getDatabaseList(ADocument*)
{
    return nullptr;
}

ADatabase* AShellServices::getDatabase(ADocument*, int)
{
    return nullptr;
}

ADatabase* AShellServices::getMasterDatabase(ADocument*)
{
    return nullptr;
}

ALayerItem* AShellServices::getCurrentLayerItem(ADocument*)
{
    return nullptr;
}

AGroupTransaction* AShellServices::getCurTransaction(ADocument*)
{
    return nullptr;
}

AReferenceManager* AShellServices::getReferenceManager(ADocument*)
{
    return nullptr;
}

AUndoRedoManager* AShellServices::getUndoRedoManager(ADocument*)
{
    return nullptr;
}

const ACMSManager* AShellServices::getColorSettings(const ADocument*) const
{
    return nullptr;
}

long AShellServices::broadcastMessage(ADocument*, unsigned, unsigned, long)
{
    return 0;
}

AString AShellServices::getDocumentTitle(const ADocument*) const
{
    return AString();
}

bool AShellServices::getDefaultOutlineColor(AColor&) const
{
    return false;
}

APen* AShellServices::getSubstitutePen(const APen&)
{
    return nullptr;
}

ASelection* AShellServices::getSelection(ADocView*) const
{
    // Callers must be ready for null here.
    return nullptr;
}
