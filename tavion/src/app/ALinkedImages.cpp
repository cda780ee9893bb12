// Linked bitmaps reach the import and export filters through these services, installed when the
// library is loaded. A linked image is read with the filter it was placed with (else the filter
// that accepts the file), written back through that filter's export side, looked for beside the
// document, and asked for through the core's file choice (a headless run cancels it).
#include "tavion/app/ADocument.h"
#include "tavion/app/ADocumentLoading.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AFileChoice.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/figures/ABitmap.h"
#include "vxutil/AFile.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace
{

bool isRegularFile(const AFilePath& path)
{
    struct stat info {
    };
    return !path.IsEmpty() && ::stat(path.hostPath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

AImportFilter* namedFilter(const AString& name)
{
    if (name.IsEmpty())
        return nullptr;
    AImportFilter* filter = AImportFilter::getFilterByName(name);
    return filter ? filter : AImportFilter::getHidenFilterByName(name);
}

class AFilterLinkedImageServices final : public ABitmap::LinkedImageServices
{
  public:
    int importImage(const AFilePath& path, AString& filterName, ABitmap*& image) override
    {
        image = nullptr;
        // A missing file (or one that is no regular file) cannot be opened, whatever its filter.
        if (!isRegularFile(path))
            return kCannotOpen;
        AImportFilter* filter = namedFilter(filterName);
        if (!filter || !filter->acceptsFile(path, 0))
            filter = AImportFilter::getFilterByType(path, 0);
        if (!filter)
            return kNoFilter;
        filterName = filter->getClassName();
        filter->cleanup();
        std::unique_ptr<AFile> file(filter->openFile(path));
        if (!file)
            return kCannotOpen;
        const int wasLinked = filter->getLinkFile();
        filter->setLinkFile(1);
        AObject* object = filter->importObject(file.get(), AFPoint(), nullptr);
        filter->setLinkFile(wasLinked);
        image = dynamic_cast<ABitmap*>(object);
        if (!image) {
            delete object;
            return kCannotOpen;
        }
        return kImported;
    }

    int exportImage(ABitmap& bitmap, const AFilePath& path, const AString& filterName) override
    {
        AImportFilter* importer = namedFilter(filterName);
        AExportFilter* exporter = importer ? importer->getExportFilter() : nullptr;
        if (!exporter)
            return 0;
        std::unique_ptr<AFile> file(exporter->openFile(path));
        if (!file)
            return 0;
        return exporter->exportFile(file.get(), static_cast<AObject*>(&bitmap)) ? 1 : 0;
    }

    AFilePath besideDocument(void* document, const AFilePath& path) override
    {
        auto* doc = static_cast<ADocument*>(document);
        if (!doc || path.IsEmpty())
            return AFilePath();
        // While the document is read its path is not yet its own.
        AFilePath own = ADocumentLoadingScope::pathOf(doc);
        if (own.IsEmpty())
            own = doc->getFilePath();
        if (own.IsEmpty())
            return AFilePath();
        const std::filesystem::path folder = std::filesystem::path(own.hostPath()).parent_path();
        const std::string name = std::filesystem::path(path.hostPath()).filename().string();
        if (folder.empty() || name.empty() || name == "." || name == "..")
            return AFilePath();
        return AFilePath((folder / name).string().c_str());
    }

    int promptForFile(AFilePath& picked, const AString& filterName, AString& chosenFilter) override
    {
        AString prompt("Locate the linked picture");
        if (AImportFilter* filter = namedFilter(filterName))
            prompt += AString(" (") + filter->getFilterDescription() + ")";
        AFileChoice& choice = AFileChoice::get();
        const int index = choice.promptForFile(picked, prompt);
        if (index == AFileChoice::kCancelled)
            return index;
        AImportFilter* filter = choice.filterFor(picked, index);
        chosenFilter = filter ? filter->getClassName() : AString();
        return index;
    }
};

AFilterLinkedImageServices s_services;

[[maybe_unused]] const bool s_installed = [] {
    ABitmap::setLinkedImageServices(&s_services);
    return true;
}();

} // namespace
