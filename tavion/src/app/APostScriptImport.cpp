// Placed PostScript reaches the import filters through these services, installed when the
// library is loaded: previews through the filter for the picture format, pages through the named
// filter and then every filter by priority. Where no filter gives an object, the figures layer's
// own readers answer (TIFF and WMF sections, Ghostscript pages). A missing file is chosen again
// through the core's file choice, offering every readable file.
#include "tavion/app/AFileChoice.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/figures/APostScript.h"
#include "tavion/figures/DSCInfo.h"
#include "tavion/model/AGroup.h"
#include "vxutil/AFile.h"

#include <memory>

namespace
{

// One import through a filter: it must accept the file; it is prepared, opens the file and reads
// it. The opened file is deleted.
AObject* importWith(AImportFilter* filter, const AFilePath& file, ADocument* document)
{
    if (!filter || !filter->acceptsFile(file, 0))
        return nullptr;
    filter->cleanup();
    std::unique_ptr<AFile> opened(filter->openFile(file));
    if (!opened)
        return nullptr;
    return filter->importObject(opened.get(), AFPoint(), document);
}

class AFilterPostScriptServices final : public APostScriptServices
{
  public:
    AObject* importPreview(const AFilePath& file, int format, ADocument* document, double frameWidth,
                           double frameHeight) override
    {
        if (AImportFilter* filter = AImportFilter::getFilterByFormat(format)) {
            filter->cleanup();
            std::unique_ptr<AFile> opened(filter->openFile(file));
            if (opened)
                if (AObject* object = filter->importObject(opened.get(), AFPoint(), document))
                    return object;
        }
        return APostScriptServices::importPreview(file, format, document, frameWidth, frameHeight);
    }

    AObject* importPage(const AFilePath& file, int page, ADocument* document,
                        const AString& filterName) override
    {
        AImportFilter* named = AImportFilter::getFilterByName(filterName);
        AObject* object = importWith(named, file, document);
        for (int i = 0; !object; ++i) {
            AImportFilter* filter = AImportFilter::getFilterByPriority(i);
            if (!filter)
                break;
            if (filter != named)
                object = importWith(filter, file, document);
        }
        if (!object)
            return APostScriptServices::importPage(file, page, document, filterName);
        // A multi-page file read as one group of its pages: the child of the page asked for.
        DSCInfoPtr info(DSCScanFile(file.hostPath().c_str()));
        auto* group = dynamic_cast<AGroup*>(object);
        if (info && !info->isEPSF && info->pages > 1 && group && group->getChildCount() == info->pages &&
            page < info->pages) {
            AObject* child = group->getObjectAt(page);
            AObject* copy = child ? dynamic_cast<AObject*>(child->duplicate()) : nullptr;
            if (copy) {
                delete group;
                return copy;
            }
        }
        return object;
    }

    int chooseFile(AFilePath& path, const AString& title) override
    {
        AFilePath chosen = path;
        if (AFileChoice::get().getFile(chosen, title, AFileChoice::kAllReadable) == AFileChoice::kCancelled)
            return 0;
        path = chosen;
        return 1;
    }
};

AFilterPostScriptServices s_services;

[[maybe_unused]] const bool s_installed = [] {
    APostScriptServices::install(&s_services);
    return true;
}();

} // namespace
