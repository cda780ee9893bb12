// The base of export filters (supplied by plug-ins): the process-wide export list and its
// lookups, the progress display, the export of a selection or one object through a mini document
// holding copies of them, and the file an export writes: a new file that replaces the target only
// once the export succeeded.
#pragma once

#include "vxutil/AFilePath.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AObArray.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

class ADocument;
class AFile;
class AObject;
class AProgressReporter;
class ASelection;

// What an export writes into: the bytes are kept until commit, which replaces the target safely
// (a new file beside it, synced and renamed over it). Deleted without a commit, it leaves the
// target as it was.
class AExportFile : public AMemFile
{
  public:
    explicit AExportFile(const AFilePath& target);
    const AFilePath& getTarget() const { return m_target; }
    // Writes the bytes to the target; false (target unchanged) when that fails.
    bool commit();
    bool committed() const { return m_committed; }

  private:
    AFilePath m_target;
    bool m_committed = false;
};

class AExportFilter : public ARoot
{
    VX_DECLARE_CLASSNAME(AExportFilter)
  public:
    AExportFilter();
    AExportFilter(const AExportFilter&) = delete;
    AExportFilter& operator=(const AExportFilter&) = delete;
    // Deletes the progress display.
    ~AExportFilter() override;

    // The export list: returned as it is when it holds filters or build is 0; otherwise filled
    // from the configuration's export filter classes (type 5) that are listed, sorted by
    // description upper-cased.
    static AObArray* getFilterList(int build);
    static int getFilterListSize(int build);
    static AExportFilter* getFilterByIndex(int index);
    // The first filter whose class name is the text (exact, case-sensitive), or null.
    static AExportFilter* getFilterByName(const AString& className);
    // Frees the filters of the list (at shut-down).
    static void releaseFilterLists();

    const AString& getFilterDescription() const { return m_description; }
    int hasPrefererences() const { return m_hasPreferences; }
    int isListed() const { return m_listed; }
    // Store the flag; the first two answer the previous one.
    int enableProgressBar(int enable);
    int setSavePreview(int save);
    int hideNonPrintable(int hide);
    void setSupressOptions(int suppress) { m_suppressOptions = suppress; }

    virtual void displayPreferenceDialog();
    // An AExportFile for the target (caller deletes it), or null when its folder cannot take it.
    virtual AFile* openFile(const AFilePath& path);
    // The description from its last "." on, or null.
    virtual const char* getFileExt();
    // Builds a temporary selection of the object in its database and exports it.
    virtual int exportFile(AFile* file, AObject* object);
    // 0 for an empty selection; otherwise a mini document with copies of the selected objects is
    // written (exportDocument) and released. An AExportFile is committed when the export succeeded.
    virtual int exportFile(AFile* file, ASelection* selection);
    // Writes the document in the filter's format; non-zero when done.
    virtual int exportDocument(AFile* file, ADocument* document) = 0;

    // ---- progress ("Saving : ")
    void startProgressBar(int style);
    void updateProgressBar(int percent, const AString* text = nullptr);
    void endProgressBar();
    int getCancelRequest() const;
    AProgressReporter* getProgressReporter() const { return m_progress; }

  protected:
    AProgressReporter* m_progress = nullptr; // owned
    int m_progressEnabled = 1;
    AString m_description;
    int m_hasPreferences = 0;
    int m_suppressOptions = 1;
    int m_savePreview = 1;
    int m_hideNonPrintable = 0;
    int m_listed = 1;
};
