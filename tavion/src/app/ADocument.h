// The design document: its page databases and master page, the shared items its objects use
// (owned by its reference tables only), its undo history and the group transaction that gathers
// one edit across pages, the file header with page size and margins, the current pen, fill,
// colours and layer that new objects take, the document's colour settings and its custom data.
// The OLE server document (AOSDocument) supplies the framework side: views, file path, modified
// flag, print options and the broadcast to the views.
//
// The native file (".vx") is written by vextoStore and read by vextoLoad (ADocumentFile.cpp).
#pragma once

#include "tavion/app/AFontKerning.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/ATransaction.h"
#include "vxutil/ABufferPool.h"
#include "vxutil/AColor.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AObList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AArchive;
class ABitmap;
class ABrush;
class AColorItem;
class ADatabase;
class ADevice;
class ADocView;
class AFont;
class ADrawInfo;
class AFileHeader;
class ALayer;
class ALayerItem;
class ALayerItemAttrib;
class APen;
class AReferItem;
class AReferTable;
class AReferenceManager;
class ARoot;
class ARulerInfo;
class ASelection;
struct ALogPen;
struct VXPREPLACEITEM;
class AUndoRedoManager;
class IStorage;

// What a load kept of a file's data that this build cannot read (custom data items of classes
// whose plug-in is missing; tables of such classes are kept by the reference manager), so that
// the next store writes it back unchanged. The kept bytes use the class indexes and object
// identities of the file they came from: the store gives those classes and the objects read from
// that file the same ones, and the shared items read from it stay held (not purged) meanwhile.
struct AKeptStream {
    int number = 0;             // the item's number among the custom data streams (from 1)
    std::vector<uint8_t> bytes; // the stream's content, as read
};
struct AKeptFileData {
    std::vector<std::pair<uint32_t, AString>> classes;
    std::vector<std::pair<const ARoot*, uint32_t>> objects;
    std::vector<AKeptStream> customData;
    std::vector<AReferItem*> held; // one use count each
};

class ADocument
{
  public:
    enum eSysLayerType { eGridLayer = 0, eGuideLayer = 1, eSubstrateLayer = 2 };

    ADocument();
    ADocument(const ADocument&) = delete;
    ADocument& operator=(const ADocument&) = delete;
    virtual ~ADocument();

    virtual ADocView* getDocView(int index) const = 0;
    virtual AFilePath getFilePath() const = 0;
    virtual void setFilePath(const AFilePath& path) = 0;
    virtual void setModifiedFlag(int modified) = 0;
    // Writes "Vextomark Contents" into the root storage. 1 on success; 0 when a stream could not
    // be created. Throws AArchiveException (or the user-cancel exception) on failure.
    virtual int vextoStore(AArchive& ar, IStorage* root);
    // Fills a document on which only initialize has run. 1 on success; 0 when a required element
    // is missing. Throws AArchiveException naming element and cause for damaged content; a failed
    // load leaves the document empty (as after initialize), never half filled.
    virtual int vextoLoad(AArchive& ar, IStorage* root, ASelection* selection);
    // Channels 2 to 6 of the document's changes; returns 0.
    virtual long broadcastMessage(unsigned channel, unsigned message, long data) = 0;
    // The document's tags of the document block (into the block the caller opened).
    virtual int vextoSerialize(AArchive& ar);
    // A new empty document: reference tables from the library, the default fill, a master page
    // and one page with a layer for every layer item. Returns 1.
    virtual int initializeNewDocument();
    // Undo history, file header, ruler, default page size and margins, colour settings.
    // Returns 1.
    virtual int initialize();
    // Frees everything the document owns.
    virtual void cleanup();

    // ---- mini documents: one-page documents that copy, drag, export and paste move objects
    // through. The base makes none (null) and deletes what it is given.
    virtual ADocument* createMiniDocument() { return nullptr; }
    virtual void releaseMiniDocument(ADocument* document) { delete document; }
    // A new mini document holding a copy of the database (no selection) or of the selected
    // objects, with reference tables of its own holding only the items the copy uses. Null on
    // any failure (nothing is left behind). The caller releases it (releaseMiniDocument) or hands
    // it to mergeDocument.
    ADocument* cloneDocument(const ADatabase* database, const ASelection* selection) const;
    // The same for a copy that is drawn next (the clipboard's renderings): the copies of paths
    // also take the stroke outlines their originals keep, instead of making them again.
    ADocument* cloneDocumentToDraw(const ADatabase* database, const ASelection* selection) const;
    // Gives a one-page document its own reference tables (the items its objects use); 0 for a
    // document with more than one page.
    int cloneDocumentHelper(ADocument* other) const;
    // Moves the content of a one-page source document into this document: into objects when a
    // list is given (the objects have no parent), else into target (or a new page at the end)
    // as one undoable "Paste" step. The source's shared items are merged into this document's
    // tables. 1: done, and the source was released. 0: refused (more than one page, or a target
    // with no current layer, or a locked one, to take the content) before anything changed, or
    // the merge failed (its step was aborted); the source is then still the caller's to release.
    // An exception aborts the step and passes on, the source again the caller's.
    int mergeDocument(ADocument* source, ADatabase* target, AObList* objects);
    // The same, with a step run on the source's page once its objects name this document's items
    // (the tables merged, the content not taken yet).
    int mergeDocument(ADocument* source, ADatabase* target, AObList* objects,
                      const std::function<void(ADatabase*)>& tablesMerged);
    // Moves the objects of a page's layers and of its document's ordinary master layers (not
    // grid, guide or substrate) into objects, in layer order; the objects lose their parent.
    static void mergeDatabaseToObjList(ADatabase* source, AObList* objects);

    // Whether the file is a native document; header (may be null) receives its header.
    static int isVextoDocument(const AFilePath& path, AFileHeader* header);
    // The same for a compound file already open for reading (its "Vextomark Contents" must not be
    // open elsewhere).
    static int isVextoDocument(IStorage* root, AFileHeader* header);
    // The thumbnail a native file holds ("Preview"), read without opening the document: a new
    // bitmap the caller owns, or null (not a native file, no thumbnail, a damaged one).
    static ABitmap* getPreviewImage(const AFilePath& path);
    // The thumbnail a store writes: the first page rasterised so that its longer side is 128
    // pixels (the grid left out), as an 8-bit palette picture with the identity matrix; null
    // when nothing can be rasterised (no page, nothing drawn, no active view).
    ABitmap* makePreviewImage();

    // ---- pages
    AUndoRedoManager* getUndoRedoManager() const { return m_undo.get(); }
    AGroupTransaction* getCurTransaction() { return &m_transaction; }
    AObList* getDatabaseList() { return &m_pages; }
    ADatabase* getDatabase(int index) const;
    ADatabase* getMasterDatabase() const { return m_master; }
    // Position -2 appends, -1 puts the page first, any other index inserts before that page (the
    // end when there is none). A page already in the list is not entered twice. The document
    // owns the page.
    void addDatabase(ADatabase* database, int position);
    // Unlinks the page without deleting it; 0 when it is not there.
    int removeDatabase(ADatabase* database);
    int removeDatabase(int index);
    // 1 when every page is empty (the master page is not asked).
    int IsEmpty() const;
    // The master page's grid, guide or substrate layer, or null.
    ALayer* getSysLayer(eSysLayerType type) const;

    // ---- page size and margins (drawing units; the page runs from (0, 0) to (width, height))
    AFPoint getPageSize() const;
    // Stores the size, then validates the current margins against it.
    void setPageSize(const AFPoint& size);
    void getMargins(double& top, double& bottom, double& left, double& right) const;
    // The printable rectangle: (left, bottom) to (width - right, height - top).
    void getMargins(AFRect& rect) const;
    // Negative margins become 0; a pair wider (or higher) than the page becomes 0, 0.
    void setMargins(double top, double bottom, double left, double right);
    void setMargins(const AFRect& printable);
    // The undoable, redrawing forms: the change is reported to the master page's transaction
    // with the page area grown by 20 on every side, before and after.
    void onSetPageSize(const AFPoint& size);
    void onSetMargins(double top, double bottom, double left, double right);
    void onSetMargins(const AFRect& printable);
    // The preference items "ADocument::PageSize" and "ADocument::Margins". A stored size of 0 or
    // less (or not finite) gives the default size: 36 by 24 inches, or 84.1 by 59.4 centimetres
    // with metric system units.
    static AFPoint getDefaultPageSize();
    static void setDefaultPageSize(const AFPoint& size);
    static void getDefaultMargins(double& top, double& bottom, double& left, double& right);
    static void setDefaultMargins(double top, double bottom, double left, double right);

    // ---- file header and save flags
    AFileHeader* getFileHeader() const { return m_header.get(); }
    int getSavePreview() const;
    void setSavePreview(int on);
    int getSaveSelection() const;
    void setSaveSelection(int on);

    // ---- current attributes
    APen* getCurrentPen() const { return m_currentPen; }
    // Stores a duplicate of pen (made before the old copy goes, so the current pen may be passed);
    // null clears it.
    void setCurrentPen(const APen* pen);
    // Changes the fields of the current pen that the record's mask marks (colour, width, style,
    // cap, join, miter limit); the others stay the current pen's. A mask of 0 does nothing; a
    // marked colour that is null clears the current pen. Without a current pen the change starts
    // from a black pen of width 0.01 (style 0, cap 2, join 1, miter limit 4). The pen and a copy
    // of the given colour enter the document's tables.
    void setCurrentPenIndirect(const ALogPen* logPen);
    ABrush* getCurrentBrush() const { return m_currentBrush; }
    void setCurrentBrush(const ABrush* brush);
    AColor getCurrentFgColor() const { return m_fgColor; }
    void setCurrentFgColor(const AColor& color) { m_fgColor = color; }
    AColor getCurrentBkColor() const { return m_bkColor; }
    void setCurrentBkColor(const AColor& color) { m_bkColor = color; }
    // The layer item that receives new objects; the document holds one use count on it.
    ALayerItem* getCurrentLayerItem() const { return m_currentLayerItem; }
    // Moves the document's use count to the new item and makes it current in every database.
    void setCurrentLayerItem(ALayerItem* item);

    // ---- layers (each returns 0 when a database refuses; what was changed is rolled back, so
    // the document is as it was before the edit step)
    int onInsertLayerItem(ALayerItem* item, ALayerItem* before);
    int onDeleteLayerItem(ALayerItem* item);
    int onDuplicateLayerItem(ALayerItem* item);
    int onMergeLayerItem(ALayerItem* item, ALayerItem* target);
    int onReorderLayerItem(ALayerItem* item, ALayerItem* before);
    int onChangeLayerProperty(ALayerItem* item, ALayerItemAttrib* attrib);
    int onChangeMasterLayerItem(ALayerItem* item);
    // From item onward in the layer table, the first item whose master bit equals master.
    ALayerItem* findNextItemInSameDB(ALayerItem* item, int master) const;

    // ---- transactions: one undo step across every database and the layer table
    // Begins in the master, then in every page (a refusal aborts those begun and returns 0),
    // then in the layer table and the document's group. 1 when begun.
    int beginTransaction();
    const ATransactionBase* endTransaction(const char* name);
    void abortTransaction();
    int isInTransaction() const { return m_transaction.isActive(); }

    // ---- shared items, entered into the document's reference tables (the one store that is
    // saved, purged and merged; a class without a table gets one). Each returns the document's
    // item: an equal item already held replaces the given one (which is deleted when nobody else
    // uses it), else the given one is taken over.
    AColorItem* addColor(AColorItem*& item, int force);
    AColorItem* addColor(const AColor& color, int force);
    // Hands a pen's (or fill's) privately made items to the document's tables, re-pointing the
    // attribute to equal items already held.
    APen* addPen(APen* pen, int force);
    ABrush* addBrush(ABrush* brush, int force);
    // Appends the shared items every page uses (each page's getAllReferItems with the flags).
    void getAllReferItems(AObList& out, unsigned unused, uint16_t flags);
    // Appends, page by page, what each page's getAllObjectsWithReferItems gives for the items
    // (copies the caller owns).
    void getAllObjectsWithReferItems(AObList& out, const AObList& items, unsigned unused, uint16_t flags);
    // Replaces matching colours in the objects of every page, then of the master page, as user
    // changes. 1 when an object changed.
    virtual int replaceReferItem(const VXPREPLACEITEM* replace);
    // The reference table of colours, or null before the tables are made.
    AReferTable* getColorTable() const;
    AReferenceManager* getReferenceManager() const { return m_references.get(); }
    // Recomputes the output colour of every colour item.
    void UpdateColorItemResults();
    // With update set: every bitmap on the pages (inside groups too) whose pixels are converted
    // for display (CMYK, grey, CMYK palette) drops its cached display images, so that the next
    // drawing converts them again (after a change of the colour settings).
    void UpdatePreviewImages(int update);

    // ---- colour management: the document's own copy of the colour settings, taken from the
    // application's when the document is initialised; it is never written to the preferences.
    void getDefaultICCProfileFromConfig();
    ACMSManager& getColorSettings() { return m_colorSettings; }
    const ACMSManager& getColorSettings() const { return m_colorSettings; }
    // The profile names, each only when its file exists (else empty): the monitor profile in the
    // monitor profile folder, the printer profiles in the printer profile folder, the input
    // profiles in the RGB, CMYK and grey folders of the application's colour settings (empty
    // without those). The stored names themselves are in getColorSettings.
    AString getRGBProfile() const;
    AString getCMYKProfile() const;
    AString getGrayscaleProfile() const;
    AString getMonitorProfile() const;
    AString getSeparationsPrinterProfile() const;
    AString getCompositePrinterProfile() const;
    AFilePath getMonitorProfileFolder() const { return m_colorSettings.getMonitorProfileFolder(); }
    AFilePath getPrinterProfileFolder() const { return m_colorSettings.getPrinterProfileFolder(); }

    // ---- custom data: objects other code attaches; stored with the document, deleted by it
    void addCustomData(ARoot* item);
    // Unlinks without deleting (the caller owns it again); 0 when absent.
    int removeCustomData(ARoot* item);
    ARoot* getCustomData(int index) const;
    // The first item of exactly that class name, or null.
    ARoot* getCustomData(const AString& className) const;
    int getCustomDataCount() const { return static_cast<int>(m_customData.GetCount()); }

    // ---- custom kerning: the document's own kern pairs per font, stored with it (also for a
    // font that is not installed, under its names)
    // 1 and the amount when the font's table holds the pair; 0 when the font has none. The
    // font's own table answers before the table of a missing font it stands in for.
    int GetCustomKerning(const AFont* font, uint16_t first, uint16_t second, double* amount) const;
    // Sets the pair in the font's own table, made (custom pairs only) at the front when missing.
    void SetCustomKerning(AFont* font, uint16_t first, uint16_t second, double amount);
    void DeleteCustomKerning(AFont* font, uint16_t first, uint16_t second);
    // After a load: each table whose font is not installed gets the font the font manager
    // substitutes for it (the user is asked once per missing font), which then stands in for it
    // in lookups; the stored names stay. Nothing is asked, and the tables stay without a font,
    // when no one can be asked (a run without a display) or on Cancel. The number substituted.
    int substituteMissingFonts();
    const std::vector<std::unique_ptr<AFontKerning>>& getCustomKerningTables() const
    {
        return m_customKerning;
    }

    // ---- drawing: the database the view shows, with the page border and shadow first. 0
    // without a database.
    int draw(ADevice* device, ADrawInfo* info, ADocView* view);
    int draw(ADevice* device, ADrawInfo* info, ADatabase* database);
    // White page area, a grey drop shadow of two device pixels on the right and below, and the
    // page outline one device pixel outside the page.
    void drawBorder(ADevice* device, const ADrawInfo* info);

    // The document's ruler model (units, origin, grid interval); made with its defaults.
    ARulerInfo* getRulerInfo() const { return m_rulerInfo.get(); }
    // The buffers the document's saves write through, kept from one save to the next (give it to
    // the archive context of a save).
    const std::shared_ptr<ABufferPool>& getSaveBuffers() const { return m_saveBuffers; }
    // What the last load kept of classes this build lacks (written back by the next store).
    const AKeptFileData& getKeptFileData() const { return m_kept; }

  protected:
    // The load's steps; a throw leaves a partly filled document that vextoLoad empties again.
    int loadContents(AArchive& ar, IStorage* root, ASelection* selection);
    void storeContents(AArchive& ar, IStorage* contents);
    // The object total the progress of a store counts to.
    int countProgressTotal() const;
    // Gives the kept bytes of the last load their class indexes and object identities in the
    // archive's context (before anything is stored).
    void presetKeptIdentities(AArchive& ar) const;
    // After a load: remembers the file's identities when something was kept.
    void keepIdentities(AArchive& ar);
    void releaseKept();
    // After a failed load: empties the document and frees every item its tables read.
    void releaseObjectsAndItems();

  private:
    ADocument* cloneInto(const ADatabase* database, const ASelection* selection, bool outlines) const;
    // The table's item equal to item (or item itself once entered); the table owns its items.
    AReferItem* enterItem(AReferItem* item, int force);
    AReferTable* layerTable() const;
    // The databases a layer item's layers live in: the master for a master item, else the pages.
    std::vector<ADatabase*> databasesFor(const ALayerItem* item) const;
    // Runs op on every database of item; 0 at the first refusal.
    template <class Op> int forEachDatabase(const ALayerItem* item, Op op);
    void makeLayers();
    // The new document's fill: the first colour the colour listeners offer, else the first fill
    // item of the tables.
    void setDefaultFill();
    void emptyContents();

    std::unique_ptr<AReferenceManager> m_references;
    std::unique_ptr<AUndoRedoManager> m_undo;
    std::unique_ptr<ARulerInfo> m_rulerInfo;
    std::unique_ptr<AFileHeader> m_header;
    AObList m_pages;      // owned ADatabase*
    AObList m_customData; // owned ARoot*
    std::vector<std::unique_ptr<AFontKerning>> m_customKerning;
    ADatabase* m_master = nullptr;    // owned
    APen* m_currentPen = nullptr;     // owned copy
    ABrush* m_currentBrush = nullptr; // owned copy
    AColor m_fgColor{0, 0, 0};
    AColor m_bkColor{255, 255, 255};
    ALayerItem* m_currentLayerItem = nullptr; // one use count held
    AGroupTransaction m_transaction;
    ACMSManager m_colorSettings;
    std::shared_ptr<ABufferPool> m_saveBuffers = std::make_shared<ABufferPool>();
    AKeptFileData m_kept;
    // While loading: the "Page n" storages present (the page count may not exceed it), and
    // whether the document block held tag 4.
    int m_loadPageLimit = 0;
    bool m_loadHadPageCount = false;
    int m_loadProgressTotal = -1;
};
