/*
 * Keeps one process-wide list of export filters, built on first demand, and runs an export from
 * start to finish. An object is wrapped in a selection, the selection is cloned into a small
 * document, and the subclass's exportDocument writes that into the file it is given. An
 * AExportFile holds the bytes in memory until the export reports success and commit puts them on
 * disk, so a failed or throwing export leaves the target alone. Progress calls do nothing until
 * startProgressBar has made a reporter.
 */
#include "tavion/app/AExportFilter.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/ASafeFile.h"
#include "vxutil/AStringTable.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

VX_IMPLEMENT_CLASSNAME(AExportFilter)

namespace
{
const AStringTable s_exportStrings("Tavion.exportFilter", {{2141, "Saving : "}});

AObArray& exportList()
{
    static AObArray list;
    return list;
}

// Null for an index outside the list. The unchecked cast holds because getFilterList adds nothing
// but AExportFilter objects.
AExportFilter* at(const AObArray& list, int index)
{
    return index >= 0 && index < list.GetSize() ? static_cast<AExportFilter*>(list.GetAt(index)) : nullptr;
}

AString upperDescription(const AExportFilter* filter)
{
    AString u = filter->getFilterDescription();
    u.MakeUpper();
    return u;
}
} // namespace

// ---------------------------------------------------------------- the export file

AExportFile::AExportFile(const AFilePath& target) : AMemFile(64 * 1024), m_target(target) {}

bool AExportFile::commit()
{
    // A second call after a success writes nothing and still answers true; after a failure the
    // flag stays false, so the call can be repeated.
    if (m_committed)
        return true;
    try {
        vxSafeReplaceBytes(m_target.hostPath(), bytes().data(), static_cast<size_t>(GetLength()));
    } catch (const std::system_error&) {
        return false;
    }
    m_committed = true;
    return true;
}

// ---------------------------------------------------------------- the list

AExportFilter::AExportFilter() = default;

AExportFilter::~AExportFilter()
{
    delete m_progress;
}

AObArray* AExportFilter::getFilterList(int build)
{
    AObArray& list = exportList();
    // An empty list is not remembered as built: if there was no configuration, or no listed class,
    // the next call with build set tries again.
    if (list.GetSize() > 0 || !build)
        return &list;
    AApplication* app = AApplication::getApp();
    if (!app || !app->getConfig())
        return &list;
    std::vector<AExportFilter*> all;
    // The instances belong to this function: each one ends up in the list or is deleted, here or
    // in the loop after the sort.
    for (ARoot* instance : app->getConfig()->createClassInstances(5)) {
        if (auto* filter = dynamic_cast<AExportFilter*>(instance))
            all.push_back(filter);
        else
            delete instance;
    }
    // Exchange sort by the upper-cased description: each position against every later one.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            if (upperDescription(all[i]).str() > upperDescription(all[j]).str())
                std::swap(all[i], all[j]);
    list.RemoveAll();
    for (AExportFilter* f : all) {
        if (f->m_listed)
            list.Add(f);
        else
            delete f; // made for the list only: a filter that is not listed is not kept
    }
    return &list;
}

int AExportFilter::getFilterListSize(int build)
{
    return getFilterList(build)->GetSize();
}

AExportFilter* AExportFilter::getFilterByIndex(int index)
{
    return at(*getFilterList(1), index);
}

AExportFilter* AExportFilter::getFilterByName(const AString& className)
{
    const AObArray& list = *getFilterList(1);
    for (int i = 0; i < list.GetSize(); ++i)
        if (at(list, i)->getClassName() == className)
            return at(list, i);
    return nullptr;
}

// Pointers handed out by the lookups dangle after this. The emptied list lets a later
// getFilterList(1) build new filters.
void AExportFilter::releaseFilterLists()
{
    AObArray& list = exportList();
    for (int i = 0; i < list.GetSize(); ++i)
        delete list.GetAt(i);
    list.RemoveAll();
}

// ---------------------------------------------------------------- one filter

int AExportFilter::enableProgressBar(int enable)
{
    return std::exchange(m_progressEnabled, enable);
}

int AExportFilter::setSavePreview(int save)
{
    return std::exchange(m_savePreview, save);
}

int AExportFilter::hideNonPrintable(int hide)
{
    return std::exchange(m_hideNonPrintable, hide);
}

void AExportFilter::displayPreferenceDialog() {}

AFile* AExportFilter::openFile(const AFilePath& path)
{
    if (path.IsEmpty())
        return nullptr;
    // The export is written beside the target and renamed over it once it succeeded; a folder
    // that cannot take the new file refuses the export now.
    std::filesystem::path target(path.hostPath());
    std::filesystem::path folder = target.parent_path();
    // A bare name such as "out.eps" has no parent path, so the current directory is the one
    // checked.
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    // Creating a file in a folder takes both write and search permission on it.
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0 ||
        std::filesystem::is_directory(target, ec))
        return nullptr;
    return new AExportFile(path);
}

const char* AExportFilter::getFileExt()
{
    // The result includes the dot and points into m_description, so it lasts only until that
    // string changes: "Picture.abc" gives ".abc".
    const int dot = m_description.ReverseFind('.');
    return dot < 0 ? nullptr : m_description.c_str() + dot;
}

int AExportFilter::exportFile(AFile* file, AObject* object)
{
    if (!object || !object->getDatabase())
        return 0;
    ASelection selection(object->getDatabase());
    selection.addSelection(object, 0, 0);
    return exportFile(file, &selection);
}

int AExportFilter::exportFile(AFile* file, ASelection* selection)
{
    if (!selection || selection->getCount() <= 0)
        return 0;
    AObject* first = selection->getSelectedChild(1);
    ADocument* document = first ? first->getDocument() : nullptr;
    if (!document)
        return 0;
    ADocument* clone = document->cloneDocument(selection->getDatabase(), selection);
    if (!clone)
        return 0;
    int result = 0;
    try {
        result = exportDocument(file, clone);
    } catch (...) {
        // Released here as well, so an exception from exportDocument does not leak the clone; it
        // goes on to the caller and the commit is skipped.
        document->releaseMiniDocument(clone);
        throw;
    }
    // The clone is a framework document: closed, not deleted.
    document->releaseMiniDocument(clone);
    // Files of other kinds are left as exportDocument wrote them. A failed commit turns a
    // successful export into 0.
    if (result)
        if (auto* exportFile = dynamic_cast<AExportFile*>(file))
            result = exportFile->commit() ? result : 0;
    return result;
}

// ---------------------------------------------------------------- progress

void AExportFilter::startProgressBar(int style)
{
    if (!m_progressEnabled)
        return;
    delete m_progress;
    m_progress = new AProgressReporter(style, 1, 0);
    m_progress->setPrefix(AStringTable::getString(2141));
}

void AExportFilter::updateProgressBar(int percent, const AString* text)
{
    if (m_progress)
        m_progress->setProgress(text, static_cast<short>(percent));
}

void AExportFilter::endProgressBar()
{
    delete m_progress;
    // Null turns later updates into no-ops and keeps the destructor from deleting the reporter
    // twice.
    m_progress = nullptr;
}

int AExportFilter::getCancelRequest() const
{
    return m_progress ? m_progress->checkCancel() : 0;
}
