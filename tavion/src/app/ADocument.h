// The design document: its page databases and master page, the shared items its objects use,
// its undo history and the group transaction that gathers one edit across pages. The OLE server
// document (AOSDocument) supplies the framework side: views, file path, modified flag and the
// broadcast to the views.
#pragma once

#include "tavion/model/ACMSManager.h"
#include "tavion/model/ATransaction.h"
#include "vxutil/ABufferPool.h"
#include "vxutil/AColor.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AObList.h"

#include <memory>

class ABrush;
class AColorItem;
class ADatabase;
class ADocView;
class ALayerItem;
class APen;
class AReferItem;
class AReferTable;
class AReferenceManager;
class ARulerInfo;
class AUndoRedoManager;

class ADocument
{
  public:
    ADocument();
    ADocument(const ADocument&) = delete;
    ADocument& operator=(const ADocument&) = delete;
    virtual ~ADocument();

    virtual ADocView* getDocView(int index) const = 0;
    virtual void setModifiedFlag(int modified) = 0;
    // Channels 2 to 6 of the document's changes; returns 0.
    virtual long broadcastMessage(unsigned channel, unsigned message, long data) = 0;

    // Creates the undo history and binds the group transaction to it. Returns 1.
    virtual int initialize();
    // A new empty document: a master page and one page. Returns 1.
    virtual int initializeNewDocument();
    // Frees the history, the pages, the master page and the shared items.
    virtual void cleanup();

    AUndoRedoManager* getUndoRedoManager() const { return m_undo.get(); }
    AGroupTransaction* getCurTransaction() { return &m_transaction; }
    AObList* getDatabaseList() { return &m_pages; }
    ADatabase* getDatabase(int index) const;
    ADatabase* getMasterDatabase() const { return m_master; }
    // Position -2 appends, -1 puts the page first. The document owns the page.
    void addDatabase(ADatabase* database, int position);
    // Unlinks the page without deleting it; 0 when it is not there.
    int removeDatabase(ADatabase* database);

    // Shared items, entered into the document's reference tables (the one store that is saved,
    // purged and merged; a class without a table gets one). Each returns the document's item: an
    // equal item already held replaces the given one (which is deleted when nobody else uses
    // it), else the given one is taken over.
    AColorItem* addColor(AColorItem*& item, int force);
    AColorItem* addColor(const AColor& color, int force);
    // Hands a pen's (or fill's) privately made items to the document's tables, re-pointing the
    // attribute to equal items already held.
    APen* addPen(APen* pen, int force);
    ABrush* addBrush(ABrush* brush, int force);
    // Appends the shared items every page uses (each page's getAllReferItems with the flags).
    void getAllReferItems(AObList& out, unsigned unused, uint16_t flags);
    // The reference table of colours, or null before the tables are made.
    AReferTable* getColorTable() const;

    // The document's own copy of the colour settings, taken from the application's when the
    // document is made; it is never written to the preferences.
    void getDefaultICCProfileFromConfig();
    ACMSManager& getColorSettings() { return m_colorSettings; }
    const ACMSManager& getColorSettings() const { return m_colorSettings; }
    AString getRGBProfile() const { return m_colorSettings.getRGBProfile(); }
    AString getCMYKProfile() const { return m_colorSettings.getCMYKProfile(); }
    AString getGrayscaleProfile() const { return m_colorSettings.getGrayscaleProfile(); }
    AString getMonitorProfile() const { return m_colorSettings.getMonitorProfile(); }
    AString getSeparationsPrinterProfile() const { return m_colorSettings.getSeparationsPrinterProfile(); }
    AString getCompositePrinterProfile() const { return m_colorSettings.getCompositePrinterProfile(); }
    AFilePath getMonitorProfileFolder() const { return m_colorSettings.getMonitorProfileFolder(); }
    AFilePath getPrinterProfileFolder() const { return m_colorSettings.getPrinterProfileFolder(); }

    // The document's reference tables (made by initialize; new documents copy the library).
    AReferenceManager* getReferenceManager() const { return m_references.get(); }
    // The layer item that receives new objects (not owned; an item of the "ALayerItem" table).
    ALayerItem* getCurrentLayerItem() const { return m_currentLayerItem; }
    void setCurrentLayerItem(ALayerItem* item) { m_currentLayerItem = item; }

    // The page runs from (0, 0) to (width, height) in drawing units; a new document's page is 36
    // by 24 without margins.
    AFPoint getPageSize() const { return m_pageSize; }
    // Stores the size, then validates the current margins against it.
    void setPageSize(const AFPoint& size);
    void getMargins(double& top, double& bottom, double& left, double& right) const;
    // The printable rectangle: (left, bottom) to (width - right, height - top).
    void getMargins(AFRect& rect) const;
    // Negative margins become 0; a pair wider (or higher) than the page becomes 0, 0.
    void setMargins(double top, double bottom, double left, double right);
    // The document's ruler model (units, origin, grid interval); made with its defaults.
    ARulerInfo* getRulerInfo() const { return m_rulerInfo.get(); }
    // The buffers the document's saves write through, kept from one save to the next (give it to
    // the archive context of a save).
    const std::shared_ptr<ABufferPool>& getSaveBuffers() const { return m_saveBuffers; }

  private:
    // The table's item equal to item (or item itself once entered); the table owns its items.
    AReferItem* enterItem(AReferItem* item, int force);

    std::unique_ptr<AUndoRedoManager> m_undo;
    AGroupTransaction m_transaction;
    AObList m_pages;               // owned ADatabase*
    ADatabase* m_master = nullptr; // owned
    ACMSManager m_colorSettings;
    std::unique_ptr<AReferenceManager> m_references;
    ALayerItem* m_currentLayerItem = nullptr;
    AFPoint m_pageSize{36.0, 24.0};
    double m_marginTop = 0, m_marginBottom = 0, m_marginLeft = 0, m_marginRight = 0;
    std::unique_ptr<ARulerInfo> m_rulerInfo;
    std::shared_ptr<ABufferPool> m_saveBuffers = std::make_shared<ABufferPool>();
};
