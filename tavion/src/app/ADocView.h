// A view of a document: the database (page or master page) it shows and edits, its visible
// area, its view filter, and the update it receives when the document changes. One view at a time
// is the active view; its document is the active document.
#pragma once

#include "vxutil/AFRect.h"

#include <memory>

class ADatabase;
class ADevice;
class ADrawInfo;
class ASelection;
class AScreenInfo;
class ADocument;
class AOSDocument;
class AViewFilter;

// What a document's broadcast hands a view with its channel: the message and its data.
struct ADocViewHint {
    unsigned message;
    long data;
};

class ADocView
{
  public:
    explicit ADocView(AOSDocument* document = nullptr);
    ADocView(const ADocView&) = delete;
    ADocView& operator=(const ADocView&) = delete;
    virtual ~ADocView();

    // The active view, or null.
    static ADocView* GetActiveView();
    static void SetActiveView(ADocView* view);
    // The active view's document, or null.
    static ADocument* GetActiveDocument();

    ADocument* getDocument() const;
    AOSDocument* getOSDocument() const { return m_document; }
    void detachDocument();

    // The database the view shows; without one chosen, the document's first page.
    ADatabase* getCurDatabase() const;
    // Moving to another database empties the selection without notification.
    void setCurDatabase(ADatabase* database);
    // The view's selection, on the database the view shows.
    ASelection* getSelection();
    // The part of the drawing visible in the view, in drawing units.
    void getViewRect(AFRect* rect) const;
    void setViewRect(const AFRect& rect) { m_viewRect = rect; }
    // The view's own coordinate mapping (its zoom, origin and scroll) and its standing drawing
    // context (draw mode and show-fill state); both owned by the view.
    AScreenInfo* getScreenInfo() const { return m_screenInfo.get(); }
    ADrawInfo* getDrawInfo() const { return m_drawInfo.get(); }
    // A device on the view's window; hand it back with releaseDrawDevice.
    ADevice* getDrawDevice();
    void releaseDrawDevice(ADevice* device);
    AViewFilter* getViewFilter() const { return m_filter; }
    void setViewFilter(AViewFilter* filter) { m_filter = filter; }

    // The document changed: hint is the channel, hintObject the message and its data.
    virtual void OnUpdate(ADocView* sender, long hint, const ADocViewHint* hintObject);

  private:
    AOSDocument* m_document;
    ADatabase* m_database = nullptr;
    AFRect m_viewRect;
    AViewFilter* m_filter = nullptr;
    std::unique_ptr<AScreenInfo> m_screenInfo;
    std::unique_ptr<ADrawInfo> m_drawInfo;
    std::unique_ptr<ASelection> m_selection;
};
