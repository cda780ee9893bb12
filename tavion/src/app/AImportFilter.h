// The base of import filters (supplied by plug-ins): the process-wide filter lists and their
// lookups by name, index, priority, file type and picture format, and the members used on one
// import (acceptance test, file opening, reading).
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFilePath.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <vector>

class ADocument;
class AFile;
class AObject;

// Picture formats a filter may stand for (2 WMF, 4 TIFF, ...).
using FilterFormat = int;

class AImportFilter : public ARoot
{
    VX_DECLARE_CLASSNAME(AImportFilter)
  public:
    AImportFilter() = default;
    ~AImportFilter() override;

    // The visible list (filled from the configuration's import filter classes on the first call
    // with build set), sorted by description; filters with a negative priority are hidden.
    static const std::vector<AImportFilter*>& getFilterList(int build);
    static int getFilterListSize(int build);
    static AImportFilter* getFilterByIndex(int index);
    static AImportFilter* getFilterByName(const AString& className);
    static AImportFilter* getHidenFilterByName(const AString& className);
    // The i-th filter by priority, highest first; null past the end.
    static AImportFilter* getFilterByPriority(int index);
    static AImportFilter* getFilterByType(const AFilePath& path, int argument);
    static AImportFilter* getFilterByFormat(FilterFormat format);
    // Frees the filters of the lists (at shut-down).
    static void releaseFilterLists();

    const AString& getFilterDescription() const { return m_description; }
    int getPriority() const { return m_priority; }
    virtual int isFilter(FilterFormat format) const { return format == m_format ? 1 : 0; }
    // Whether the filter reads the file.
    virtual int acceptsFile(const AFilePath& path, int argument) = 0;
    // The file opened for reading (caller deletes it), or null.
    virtual AFile* openFile(const AFilePath& path);
    // Reads the file's object (caller owns it), or null.
    virtual AObject* importObject(AFile* file, const AFPoint& point, ADocument* document) = 0;
    // Drops whatever the filter kept from an earlier query.
    virtual void cleanup();

  protected:
    AString m_description;
    int m_priority = 1;
    FilterFormat m_format = 0;
};
