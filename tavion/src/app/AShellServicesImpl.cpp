// The shell's side of the object model's services: each answers from the current application,
// its configuration and the active view exactly as the model once asked them itself. Installed
// when the library is loaded.
#include "tavion/model/AShellServices.h"

#include "tavion/app/AAlgoProgressBar.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/app/AViewFilter.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/figures/AViewServices.h"
#include "vxutil/AStringArray.h"

namespace
{

// Null in two cases, no application or an application without a configuration, so callers need
// just one test.
AConfig* config()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getConfig() : nullptr;
}

// Stateless adapter: it holds no data and looks up the application, configuration or view again on
// each call, so an answer follows the current state. Questions returning bool say false when the
// source is missing and leave the output argument as it was, which lets the caller preset a
// fallback. Questions returning a pointer say null instead.
class AppShellServices final : public AShellServices
{
  public:
    // Without an application the message is dropped. Unlike the document overload further down,
    // this one passes no result back.
    void broadcastMessage(unsigned channel, unsigned message, long data) override
    {
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(channel, message, data);
    }
    void updateSerializeProgress(AObject* object) override
    {
        if (AApplication* app = AApplication::getApp())
            app->updateSerializeProgress(object);
    }

    // The int getters go through read(), which supplies the test for a missing configuration.
    bool getShowGrid(int& on) const override { return read(on, &AConfig::getShowGrid); }
    bool getShowGuide(int& on) const override { return read(on, &AConfig::getShowGuide); }
    bool getShowSubstrate(int& on) const override { return read(on, &AConfig::getShowSubstrate); }
    bool getShowFillColor(int& flags) const override
    {
        AConfig* c = config();
        if (!c)
            return false;
        flags = c->getShowFillColor();
        return true;
    }
    bool getShowPathDirection(int& on) const override { return read(on, &AConfig::getShowPathDirection); }
    // Asks the application itself, not its configuration, so it answers even while config() is
    // null.
    bool getDefaultOutlineColor(AColor& color) const override
    {
        AApplication* app = AApplication::getApp();
        if (!app)
            return false;
        color = app->getDefaultOutlineColor();
        return true;
    }
    // Null means that there is no application to make a substitute, so the caller must be ready to
    // go on without one.
    APen* getSubstitutePen(const APen& like) override
    {
        AApplication* app = AApplication::getApp();
        return app ? app->makeSubstitutePen(like) : nullptr;
    }
    bool getMarkColor(AColor& color) const override
    {
        AApplication* app = AApplication::getApp();
        if (!app)
            return false;
        color = app->getMarkColor();
        return true;
    }
    bool getSnapFlags(uint16_t& flags) const override { return read(flags, &AConfig::getSnapFlags); }
    bool getHitTestTolerance(unsigned& pixels) const override
    {
        return read(pixels, &AConfig::getHitTestTolerance);
    }
    bool getMaximumURLevel(unsigned& levels) const override
    {
        return read(levels, &AConfig::getMaximumURLevel);
    }
    // Names are added to what the array already holds; it is not cleared first. True means that a
    // configuration was there, even if it contributed no name.
    bool getReferenceClassNames(AStringArray& names) const override
    {
        AConfig* c = config();
        if (!c)
            return false;
        const int count = c->getReferenceClassTableSize();
        // An index may have no name. Such entries are skipped, so fewer than count names can
        // arrive and positions in the array need not match table indexes.
        for (int i = 0; i < count; ++i)
            if (const char* name = c->getReferenceClassNameByIndex(i))
                names.Add(AString(name));
        return true;
    }
    const ACMSManager* getCMSManager() const override
    {
        AConfig* c = config();
        return c ? c->getCMSManager() : nullptr;
    }
    AString getAppName() const override { return AConfig::getAppName(); }
    AString getAppVersion() const override { return AConfig::getAppVersion(); }
    AString getUserName() const override { return AConfig::getUserName(); }
    int getSystemUnits() const override { return VXGetSystemUnits(); }
    int readPrefs(ARoot* object) override { return APreferenceManager::readPrefs(object); }

    ADocView* getActiveView() const override { return ADocView::GetActiveView(); }
    // Figures ask with the active view, which is null while no document is open: every view
    // question then has no answer instead of a crash.
    ADocument* getDocument(ADocView* view) const override { return view ? view->getDocument() : nullptr; }
    ADatabase* getCurDatabase(ADocView* view) const override
    {
        return view ? view->getCurDatabase() : nullptr;
    }
    // The output is written even without a view: it becomes a default rectangle, so the caller
    // does not go on with old coordinates. A null rect is tolerated only in that case; with a view
    // it is passed on unchecked.
    void getViewRect(ADocView* view, AFRect* rect) const override
    {
        if (view)
            view->getViewRect(rect);
        else if (rect)
            *rect = AFRect();
    }
    bool getViewScale(ADocView* view, double& scale) const override
    {
        // Two things can be missing, the view or its screen information, and both end in false
        // with scale untouched.
        AScreenInfo* info = view ? view->getScreenInfo() : nullptr;
        if (!info)
            return false;
        // The x scale stands for the whole view; a differing y scale would not show here.
        scale = info->getScaleX();
        return true;
    }
    AViewFilter* getViewFilter(ADocView* view) const override
    {
        return view ? view->getViewFilter() : nullptr;
    }
    ASelection* getSelection(ADocView* view) const override { return view ? view->getSelection() : nullptr; }
    // The filter must not be null. getViewFilter can answer null, so its result has to be tested
    // before it is passed in.
    int isVisible(AViewFilter* filter, const AReferItem* item) const override
    {
        return filter->isVisible(item);
    }
    // Without a progress bar the answer is 0; otherwise it is whatever the bar returns.
    int setAlgoProgress(AAlgoProgressBar* progress, short percent) override
    {
        return progress ? progress->setProgress(percent) : 0;
    }

    // The document questions from here through broadcastMessage use the document unchecked.
    // getDocument gives null for a null view, so callers must test its result before asking any of
    // them.
    AColorItem* addColor(ADocument* document, AColorItem*& item, int force) override
    {
        return document->addColor(item, force);
    }
    AColorItem* addColor(ADocument* document, const AColor& color, int force) override
    {
        return document->addColor(color, force);
    }
    APen* addPen(ADocument* document, APen* pen, int force) override { return document->addPen(pen, force); }
    ABrush* addBrush(ADocument* document, ABrush* brush, int force) override
    {
        return document->addBrush(brush, force);
    }
    AObList* getDatabaseList(ADocument* document) override { return document->getDatabaseList(); }
    ADatabase* getDatabase(ADocument* document, int index) override { return document->getDatabase(index); }
    ADatabase* getMasterDatabase(ADocument* document) override { return document->getMasterDatabase(); }
    ALayerItem* getCurrentLayerItem(ADocument* document) override { return document->getCurrentLayerItem(); }
    AGroupTransaction* getCurTransaction(ADocument* document) override
    {
        return document->getCurTransaction();
    }
    // Always true, since a document is required and its page size is simply read; getMargins works
    // the same way.
    bool getPageSize(ADocument* document, AFPoint& size) const override
    {
        size = document->getPageSize();
        return true;
    }
    bool getMargins(ADocument* document, AFRect& rect) const override
    {
        document->getMargins(rect);
        return true;
    }
    bool getGridInterval(ADocument* document, double& dx, double& dy) const override
    {
        // A document may have no ruler information; dx and dy then keep the caller's values.
        ARulerInfo* ruler = document->getRulerInfo();
        if (!ruler)
            return false;
        ruler->getGridInterval(dx, dy);
        return true;
    }
    AReferenceManager* getReferenceManager(ADocument* document) override
    {
        return document->getReferenceManager();
    }
    AUndoRedoManager* getUndoRedoManager(ADocument* document) override
    {
        return document->getUndoRedoManager();
    }
    // The address of an object the document hands out, so the result is not null, in contrast to
    // getCMSManager, which can be.
    const ACMSManager* getColorSettings(const ADocument* document) const override
    {
        return &document->getColorSettings();
    }
    long broadcastMessage(ADocument* document, unsigned channel, unsigned message, long data) override
    {
        return document->broadcastMessage(channel, message, data);
    }
    // The title is the file name part of the path. It is empty for a document of another class
    // than AOSDocument, which has no path to ask for, and for a null document, since dynamic_cast
    // passes null through.
    AString getDocumentTitle(const ADocument* document) const override
    {
        const auto* framed = dynamic_cast<const AOSDocument*>(document);
        return framed ? framed->getFilePath().GetFileName() : AString();
    }

  private:
    // Calls the given AConfig getter and assigns its result to out. T and R are deduced
    // separately, so the getter's return type may differ from the caller's variable as long as it
    // converts; a narrower T, such as the uint16_t of getSnapFlags, keeps only what fits.
    template <typename T, typename R> static bool read(T& out, R (AConfig::*getter)() const)
    {
        AConfig* c = config();
        if (!c)
            return false;
        out = (c->*getter)();
        return true;
    }
};

// Must stay above s_installation. Objects in one source file are constructed in order of
// definition and destroyed in reverse, so the services exist before they are installed and outlive
// their removal.
AppShellServices s_services;

// The device manager's drawing of a view: the document draws the database the view shows, with
// the page border.
int drawDocumentOfView(ADocView* view, ADevice* device, ADrawInfo* info)
{
    // A missing view or a view without a document draws nothing and yields 0.
    ADocument* document = view ? view->getDocument() : nullptr;
    return document ? document->draw(device, info, view) : 0;
}

// Its constructor runs during static initialisation, when objects of other source files may not be
// constructed yet. What it calls must therefore not depend on them.
struct Installation {
    Installation()
    {
        AShellServices::install(&s_services);
        AViewServices& views = AViewServices::get();
        // Each hook is filled only while empty, so one that was set earlier keeps its place.
        if (!views.drawDocument)
            views.drawDocument = &drawDocumentOfView;
        // A document view is its own window and keeps its own mapping and drawing context.
        if (!views.window)
            views.window = [](ADocView* view) -> CWnd* { return view && view->IsWindow() ? view : nullptr; };
        if (!views.screenInfo)
            views.screenInfo = [](ADocView* view) { return view ? view->getScreenInfo() : nullptr; };
        if (!views.drawInfo)
            views.drawInfo = [](ADocView* view) { return view ? view->getDrawInfo() : nullptr; };
    }
    // Takes the pointer back before s_services is destroyed, so that no later caller is handed a
    // dead object.
    ~Installation() { AShellServices::install(nullptr); }
} s_installation;

} // namespace
