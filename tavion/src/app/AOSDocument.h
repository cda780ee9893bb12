// The document as the application framework sees it: an OLE server document (made by the host's
// document template) that is also the design document. It keeps the views that show it, its print
// options, its file path and modified flag, opens native files through the design document's own
// load and foreign ones through the import filters, saves safely (a new compound file under a
// temporary name in the target's folder, renamed over the target once whole), keeps its embedded
// OLE items in the stream "OLE Contents", broadcasts the document's changes to the views and the
// application, and makes the mini documents that copy, drag and paste move objects through.
#pragma once

#include "ole/COleDocument.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APrintOptions.h"
#include "vxutil/AFilePath.h"

#include <string>
#include <vector>

class AFPoint;
class ADatabase;
class CCmdUI;
class ASelection;
class COleDataObject;

class AOSDocument : public COleServerDoc, public ADocument
{
    DECLARE_DYNCREATE(AOSDocument)
    DECLARE_MESSAGE_MAP()
  public:
    // Runs initialize and holds one lock on the OLE application; the print options start as the
    // configuration's, else the defaults.
    AOSDocument();
    ~AOSDocument() override;

    ADocView* getDocView(int index) const override;
    int getViewCount() const { return static_cast<int>(m_views.size()); }
    void addView(ADocView* view);
    void removeView(ADocView* view);

    AFilePath getFilePath() const override { return AFilePath(GetPathName().c_str()); }
    void setFilePath(const AFilePath& path) override { SetPathName(path.c_str(), FALSE); }
    void setModifiedFlag(int modified) override { SetModifiedFlag(modified ? TRUE : FALSE); }
    int isModified() { return IsModified() ? 1 : 0; }

    APrintOptions& getPrintOptions() { return m_printOptions; }

    // Set by the view while the document is the source of a drag.
    void setInDragFlag(int on) { m_inDrag = on != 0; }
    int isInDrag() const { return m_inDrag ? 1 : 0; }

    // Channels 3 to 6 reach the views (no sending view, the channel as hint, message and data as
    // hint object); channels 2, 3, 4 and 6 go to the application's broadcaster; 2 also updates
    // the server items; 2, 3 and 4 mark the document modified. Returns 0.
    long broadcastMessage(unsigned channel, unsigned message, long data) override;

    // "OLE Contents" (the embedded items) beside the design document's content. A store that
    // cannot create the stream returns 0; a load without it reads no items, and a load keeps only
    // the items an embedded object holds (by item number).
    int vextoStore(AArchive& ar, IStorage* root) override;
    int vextoLoad(AArchive& ar, IStorage* root, ASelection* selection) override;
    // The items' part of "OLE Contents": u32 count of the non-blank items, then each item's own
    // serialisation. A given storage and item list stand in for the root storage and the
    // document's items while it runs. Throws AArchiveException for a damaged list.
    void vextoSerializeOleContents(AArchive& ar, IStorage* storage, std::vector<COleClientItem*>* items);

    // The root storage's content: the server's class id (when this class is registered as a
    // server), then the native content (or the object's own serialisation), committed. Throws on
    // failure (a store returning 0 is one); the items' pending commit is cancelled.
    void SaveToStorage(ARoot* object = nullptr);
    // Reads the root storage into the document (the first view's selection is filled). Throws on
    // failure and leaves the document empty.
    void LoadFromStorage();

    // A new empty document of the same template with both save flags off (null when none could
    // be made); releaseMiniDocument closes it.
    ADocument* createMiniDocument() override;
    void releaseMiniDocument(ADocument* document) override;
    // Pastes the native clipboard data ("tavion") of the data object into target: centred on the
    // point when given, merged as one "Paste" step, the views told, the selection (when given)
    // set to the pasted objects. FALSE when the data object holds no native data or the data
    // holds more than one page; data that cannot be opened throws COleException. The data comes
    // from another process and is read as untrusted input.
    BOOL pasteNative(ADatabase* target, COleDataObject* data, const AFPoint* at, ASelection* selection);

    // The document block: one tagged block holding the print options (tags 240 to 250) and the
    // design document's tags.
    int vextoSerialize(AArchive& ar) override;

    // ---- framework document
    // A new empty document.
    BOOL OnNewDocument() override;
    // Reads a native file (its storage is released after the load; the file is never written),
    // or, for another file, imports it through the import filter its type chooses into a new
    // page sized to it, centred, and marked modified. A native file that fails to load leaves an
    // empty document and shows the framework's failed-to-open prompt; a foreign file no filter
    // reads leaves the document as it was, with no prompt. The reason is kept for getLastError.
    // With no path the document loads its current root storage and failures throw.
    BOOL OnOpenDocument(LPCSTR path) override;
    // Purges unused shared items, writes a new compound file in the target's folder (unnamed
    // where the file system allows it, then linked in under a "_vx" temporary name), syncs it and
    // renames it over the target (permissions kept). Leftover "_vx" temporaries of saves that were
    // killed are removed first. Any failure
    // leaves the target as it was, removes the temporary, keeps the document modified and shows
    // the framework's failed-to-save prompt. With no path the current root storage is written
    // and failures throw.
    BOOL OnSaveDocument(LPCSTR path) override;
    void DeleteContents() override;
    // Print and direct print are offered only for a document with something in it.
    void OnUpdateFilePrint(CCmdUI* cmdUI);
    // Send mail is offered when the desktop's mail program is there (looked up once for each
    // program named) and the document has something in it.
    void OnUpdateFileSendMail(CCmdUI* cmdUI);
    // Starts a new message of the desktop's mail program with the document attached: its file
    // when it is saved and unchanged, else a copy saved under the document's title in a private
    // temporary folder (left there for the mail program to read; the document keeps its path and
    // modified flag). A mail program that cannot be started or fails shows the framework's mail
    // failure message.
    void OnFileSendMail();

    // A frame of the document is about to close: when it shows the document's only view and no
    // other document of the template is open, the current tool is ended first.
    void PreCloseFrame(CFrameWnd* frame) override;
    // Why the last open or save failed (empty after a success).
    const AString& getLastError() const { return m_lastError; }

  private:
    BOOL openForeign(LPCSTR path);
    // After a load: deletes the embedded items whose number no embedded object of the master or
    // of a page holds.
    void removeOrphanedItems();
    // Shows the framework's prompt with the reason below it and keeps the reason.
    void reportFailure(unsigned promptId, const std::string& reason);

    bool m_inDrag = false;
    std::vector<ADocView*> m_views;
    APrintOptions m_printOptions;
    AString m_lastError;
};
