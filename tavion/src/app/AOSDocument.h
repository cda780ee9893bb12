// The document as the application framework sees it: a framework document (made by the host's
// document template) that is also the design document. It keeps the views that show it, its print
// options, its file path and modified flag, opens and saves native files through the design
// document's own load and store, and broadcasts the document's changes to the views and the
// application.
#pragma once

#include "framework/CDocument.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APrintOptions.h"
#include "vxutil/AFilePath.h"

#include <vector>

class AOSDocument : public CDocument, public ADocument
{
    DECLARE_DYNCREATE(AOSDocument)
  public:
    // Runs initialize; the print options start as the defaults (and the stored preference).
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

    // Channels 3 to 6 reach the views (no sending view, the channel as hint, message and data as
    // hint object); channel 2 and, besides the views, channels 3 and 4 go to the application's
    // broadcaster. Returns 0.
    long broadcastMessage(unsigned channel, unsigned message, long data) override;

    // The document block: one tagged block holding the print options (tags 240 to 250) and the
    // design document's tags.
    int vextoSerialize(AArchive& ar) override;
    // A new document from this document's template (a plain AOSDocument without one), both save
    // flags off; releasing closes it.
    ADocument* createMiniDocument() override;
    void releaseMiniDocument(ADocument* document) override;

    // ---- framework document
    // A new empty document.
    BOOL OnNewDocument() override;
    // Reads a native file. A failure leaves an empty document and tells the user (through the
    // user agent) why; the reason is also kept for getLastError.
    BOOL OnOpenDocument(LPCSTR path) override;
    // Purges unused shared items, then writes a new compound file beside the target and swaps
    // it in (the old file stays whole on failure).
    BOOL OnSaveDocument(LPCSTR path) override;
    void DeleteContents() override;
    // Why the last open or save failed (empty after a success).
    const AString& getLastError() const { return m_lastError; }

  private:
    std::vector<ADocView*> m_views;
    APrintOptions m_printOptions;
    AString m_lastError;
};
