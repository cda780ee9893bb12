// The base of import filters (supplied by plug-ins): the process-wide filter lists and their
// lookups by name, index, priority, file type, picture format and clipboard format; clipboard
// import in priority order; the progress display; the undoable insertion of an imported object;
// file opening; and the object read for a bounding-box query and kept for the following import.
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AObArray.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>

class ABitmap;
class ADatabase;
class ADevice;
class ADocView;
class ADocument;
class AExportFilter;
class AFile;
class AFileHeader;
class AObList;
class AObject;
class AProgressReporter;
class COleDataObject;

// Picture formats a filter may stand for (2 WMF, 4 TIFF, ...).
using FilterFormat = int;

class AImportFilter : public ARoot
{
    VX_DECLARE_CLASSNAME(AImportFilter)
  public:
    AImportFilter();
    AImportFilter(const AImportFilter&) = delete;
    AImportFilter& operator=(const AImportFilter&) = delete;
    // Deletes the progress display and whatever is pending.
    ~AImportFilter() override;

    // While one lives, the queries (bounding box, page size) of this thread read for the given
    // document instead of the current view's: a document that opens a foreign file is not yet
    // shown in a view, and the object read for its page size is the one its import then takes.
    class ReadingFor
    {
      public:
        explicit ReadingFor(ADocument* document);
        ReadingFor(const ReadingFor&) = delete;
        ReadingFor& operator=(const ReadingFor&) = delete;
        ~ReadingFor();

      private:
        ADocument* m_previous;
    };

    // ---- the process-wide lists
    // The visible list: returned as it is when it holds filters or build is 0; otherwise filled
    // from the configuration's import filter classes (type 4), sorted by description upper-cased.
    // Filters with a negative priority go to the hidden list instead.
    static AObArray* getFilterList(int build);
    static int getFilterListSize(int build);
    static AImportFilter* getFilterByIndex(int index);
    // By class name (exact, case-sensitive): the visible list, or the hidden one.
    static AImportFilter* getFilterByName(const AString& className);
    static AImportFilter* getHidenFilterByName(const AString& className);
    // The i-th visible filter by priority, highest first; null past the end.
    static AImportFilter* getFilterByPriority(int index);
    // The first filter in priority order that accepts the file, reads the format, or the
    // clipboard format (a registered format is asked with its name).
    static AImportFilter* getFilterByType(const AFilePath& path, int argument);
    static AImportFilter* getFilterByFormat(FilterFormat format);
    static AImportFilter* getFilterByClipFormat(int clipFormat);
    // Whether some offered format (or the given one) is available and has a filter.
    static int isClipFilterAvailable(COleDataObject& data);
    static int isClipFilterAvailable(COleDataObject& data, uint16_t clipFormat);
    // Clipboard import: every offered format that has a filter, by the filter's priority (equal
    // priorities in the offered order); the first object read ends the search. Null when none.
    static AObject* importClip(COleDataObject& data, const AFPoint& point, ADocument* document,
                               ADocView* view);
    static AObject* importClip(COleDataObject& data, uint16_t clipFormat, const AFPoint& point,
                               ADocument* document, ADocView* view);
    // The size of what the clipboard holds: the header of native data when the native import
    // filter is registered, else the box of the best filter's object. 1 with the box, else 0.
    // Native data that cannot be opened throws AOleException.
    static int getClipBoundingBox(COleDataObject& data, AFRect& box);
    // Frees the filters of all three lists together (at shut-down).
    static void releaseFilterLists();

    // ---- one filter
    const AString& getFilterDescription() const { return m_description; }
    int hasPrefererences() const { return m_hasPreferences; }
    int getPriority() const { return m_priority; }
    void setLinkFile(int link) { m_linkFile = link; }
    int getLinkFile() const { return m_linkFile; }
    // Stores the flag and answers the previous one.
    int enableProgressBar(int enable);

    // Reads clipboard bytes: through importFile when a view is given, else importObject; the
    // object is never marked linked.
    virtual AObject* importClip(void* data, int size, const AFPoint& point, ADocument* document,
                                ADocView* view);
    // The box of the object the bytes hold (read once and kept pending); empty when unreadable.
    virtual AFRect getClipBoundingBox(void* data, int size);
    virtual int isFilter(FilterFormat format) const { return format == m_format ? 1 : 0; }
    virtual int canBeLinked();
    virtual void displayPreferenceDialog(AFile* file);
    // The box of the file's object centred on (0, 0) (read once and kept pending).
    virtual AFRect getBoundingBox(AFile* file);
    virtual AFRect getPageSize(AFile* file);
    // Whether the filter reads the file.
    virtual int acceptsFile(const AFilePath& path, int argument) = 0;
    // The file opened for reading (caller deletes it), or null.
    virtual AFile* openFile(const AFilePath& path);
    // Reads the file's object (caller owns it), or null.
    virtual AObject* importObject(AFile* file, const AFPoint& point, ADocument* document) = 0;
    // Reads (or takes the pending object, centred on the point) and, with a document, inserts it
    // undoably ("Import") into the view's database, else the first page, else the master page.
    virtual AObject* importFile(AFile* file, const AFPoint& point, ADocument* document, ADocView* view);
    // The same, appending the object to the list; whether one came.
    virtual int importFile(AFile* file, const AFPoint& point, ADocument* document, ADocView* view,
                           AObList& out);
    virtual int isClipSupport(int clipFormat, const AString& formatName) const;
    virtual int getPreviewImage(ADevice* device, AFile* file, const AFRect& rect);
    virtual int getPreviewImage(ADevice* device, AFile* file);
    // Draws a picture into `rect` of the device's pixels (left, top, right, bottom), as large as
    // it fits with its proportions kept, centred on white: a filter's preview. 1 when drawn.
    static int drawPreviewPicture(ADevice* device, const AFRect& rect, const ABitmap& picture);
    // The file name patterns the filter reads, for file dialogs ("*.vx", "*.a;*.b").
    virtual AString getFileExtensions() const = 0;
    virtual AExportFilter* getExportFilter();
    virtual int getJobInfo(const AFilePath& path, AFileHeader& header);
    // Deletes the pending object.
    virtual void cleanup();

    // ---- the undoable change around an import
    // Begins a transaction on the database (or, when null, the current view's).
    void preChangeObject(ADatabase* database);
    // flag 1 aborts; otherwise ends under the name (or "Import"), announces the changes and
    // redraws the current view.
    void postChangeObject(const AString* name, int flag);
    void postChangeObject(unsigned nameId);
    void abortChangeObject();

    // ---- progress ("Importing : ")
    void startProgressBar(int unused = 0);
    void updateProgressBar(int percent, const AString* text = nullptr);
    void endProgressBar();
    int getCancelRequest() const;
    AProgressReporter* getProgressReporter() const { return m_progress; }

    // What is pending (for inspection).
    AObject* getPendingObject() const { return m_pending; }

  protected:
    // Keeps an object read for a query, for the document it was read for.
    void setPending(AObject* object, ADocument* document);
    // Takes the pending object when it was read for that document; otherwise drops it and
    // answers null.
    AObject* takePending(ADocument* document);

    AProgressReporter* m_progress = nullptr; // owned
    ADatabase* m_database = nullptr;         // the database of the running change
    int m_progressEnabled = 1;
    AString m_description;
    int m_hasPreferences = 0;
    int m_linkFile = 0;
    int m_priority = 1;
    FilterFormat m_format = 0;
    AObject* m_pending = nullptr; // owned
    // The document the pending object's shared items were entered in; an import into another
    // document reads the file again.
    ADocument* m_pendingDocument = nullptr;
};
