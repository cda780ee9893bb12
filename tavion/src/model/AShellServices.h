// What the object model and the figures built on it need of the application shell: the current
// application's configuration, broadcaster and load/save progress, the active view and the
// document it shows. The shell layer installs its implementation when the library is loaded.
// Without one every service answers as the shell does without an application or an active view:
// null, 0, false (the value left alone), or nothing done.
#pragma once

#include "vxutil/AString.h"

#include <atomic>
#include <cstdint>

class ABrush;
class ACMSManager;
class AColor;
class AColorItem;
class ADatabase;
class ADocView;
class ADocument;
class AGroupTransaction;
class ALayerItem;
class AFPoint;
class AFRect;
class AObList;
class AObject;
class APen;
class AReferenceManager;
class AReferItem;
class ASelection;
class ARoot;
class AStringArray;
class AUndoRedoManager;
class AViewFilter;
class AAlgoProgressBar;

class AShellServices
{
  public:
    AShellServices() = default;
    AShellServices(const AShellServices&) = delete;
    AShellServices& operator=(const AShellServices&) = delete;

    // The installed services, else the ones that answer "none".
    static AShellServices& get();
    // Installs the shell's services; null goes back to "none". The caller keeps ownership.
    static void install(AShellServices* services);

    // ---- the application: nothing without one
    // Sends a message on the application's broadcaster.
    virtual void broadcastMessage(unsigned channel, unsigned message, long data);
    // Counts one more object of the running load or save.
    virtual void updateSerializeProgress(AObject* object);
    // Whether any load or save progress runs: the application counts objects only then, so an
    // object loaded or stored does not ask it otherwise (a store of many objects would spend a
    // part of its time asking). The application tells when its progress starts and ends.
    static bool serializeProgressRuns() { return s_serializeProgresses.load(std::memory_order_relaxed) != 0; }
    static void noteSerializeProgressStarted()
    {
        s_serializeProgresses.fetch_add(1, std::memory_order_relaxed);
    }
    static void noteSerializeProgressEnded()
    {
        s_serializeProgresses.fetch_sub(1, std::memory_order_relaxed);
    }

    // ---- the application's configuration: false (value untouched) without one
    virtual bool getShowGrid(int& on) const;
    virtual bool getShowGuide(int& on) const;
    virtual bool getShowSubstrate(int& on) const;
    virtual bool getShowFillColor(int& flags) const;
    virtual bool getShowPathDirection(int& on) const;
    // The application's default outline colour (wire-frame and substitute drawing).
    virtual bool getDefaultOutlineColor(AColor& color) const;
    // The application's substitute pen for a pen: the default outline colour with the pen's
    // width, style, cap, join and miter limit. Owned by the application and kept while it runs;
    // null without one.
    virtual APen* getSubstitutePen(const APen& like);
    // The application's colour for marks of paths (direction arrows).
    virtual bool getMarkColor(AColor& color) const;
    virtual bool getSnapFlags(uint16_t& flags) const;
    virtual bool getHitTestTolerance(unsigned& pixels) const;
    virtual bool getMaximumURLevel(unsigned& levels) const;
    // The registered reference classes' names appended to names, in registry order.
    virtual bool getReferenceClassNames(AStringArray& names) const;
    // The application's colour settings, or null.
    virtual const ACMSManager* getCMSManager() const;
    // The product's name and version and the name of the program's user.
    virtual AString getAppName() const;
    virtual AString getAppVersion() const;
    virtual AString getUserName() const;
    // The measuring unit of the user's locale.
    virtual int getSystemUnits() const;
    // Reads the object's stored preferences; 0 when there are none.
    virtual int readPrefs(ARoot* object);

    // ---- the active view: null when there is none
    virtual ADocView* getActiveView() const;
    // The active view's document, or null.
    ADocument* getActiveDocument() const;
    virtual ADocument* getDocument(ADocView* view) const;
    virtual ADatabase* getCurDatabase(ADocView* view) const;
    virtual void getViewRect(ADocView* view, AFRect* rect) const;
    // The view's zoom (device pixels per drawing unit along x); false without one.
    virtual bool getViewScale(ADocView* view, double& scale) const;
    virtual AViewFilter* getViewFilter(ADocView* view) const;
    // The view's selection.
    virtual ASelection* getSelection(ADocView* view) const;
    virtual int isVisible(AViewFilter* filter, const AReferItem* item) const;
    // Advances a progress display of the application (AAlgoProgressBar); the cancel answer, 0
    // without the application layer.
    virtual int setAlgoProgress(AAlgoProgressBar* progress, short percent);

    // ---- a document (never null when called)
    virtual AColorItem* addColor(ADocument* document, AColorItem*& item, int force);
    virtual AColorItem* addColor(ADocument* document, const AColor& color, int force);
    virtual APen* addPen(ADocument* document, APen* pen, int force);
    virtual ABrush* addBrush(ADocument* document, ABrush* brush, int force);
    virtual AObList* getDatabaseList(ADocument* document);
    virtual ADatabase* getDatabase(ADocument* document, int index);
    virtual ADatabase* getMasterDatabase(ADocument* document);
    virtual ALayerItem* getCurrentLayerItem(ADocument* document);
    virtual AGroupTransaction* getCurTransaction(ADocument* document);
    // The page size (x width, y height, drawing units); false (untouched) when unknown.
    virtual bool getPageSize(ADocument* document, AFPoint& size) const;
    // The printable rectangle inside the margins (drawing units); false (untouched) when unknown.
    virtual bool getMargins(ADocument* document, AFRect& rect) const;
    // The horizontal and vertical grid interval (inches) of the document's ruler; false
    // (untouched) when unknown.
    virtual bool getGridInterval(ADocument* document, double& dx, double& dy) const;
    virtual AReferenceManager* getReferenceManager(ADocument* document);
    virtual AUndoRedoManager* getUndoRedoManager(ADocument* document);
    virtual const ACMSManager* getColorSettings(const ADocument* document) const;
    virtual long broadcastMessage(ADocument* document, unsigned channel, unsigned message, long data);
    // The document's title: its file's name, empty while it has none.
    virtual AString getDocumentTitle(const ADocument* document) const;

  protected:
    ~AShellServices() = default;

  private:
    static std::atomic<int> s_serializeProgresses;
};

// A document's broadcaster reached through the services, for the typed senders of
// ABroadcastProtocol.h (broadcastObjects, broadcastRedraw).
struct ADocumentBroadcast {
    AShellServices& shell;
    ADocument* document;
    long broadcastMessage(unsigned channel, unsigned message, long data) const
    {
        return shell.broadcastMessage(document, channel, message, data);
    }
};
