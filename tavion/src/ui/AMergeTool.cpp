#include "tavion/ui/AMergeTool.h"

#include "tavion/app/AImportFilter.h"
#include "ui/AUserAgent.h"

VX_IMPLEMENT_PERSISTENT(AMergeTool)

AMergeTool* AMergeTool::gMergeTool = nullptr;

AMergeTool::AMergeTool()
{
    if (!gMergeTool)
        gMergeTool = this;
}

AMergeTool::~AMergeTool()
{
    if (gMergeTool == this)
        gMergeTool = nullptr;
}

int AMergeTool::DoGetFile(AFilePath& path, AString title)
{
    std::optional<std::string> answer = AUserAgent::current().askText(title.str(), path.str());
    if (!answer)
        return -3;
    path = AFilePath(*answer);
    return 1;
}

int AMergeTool::promptForFile(AFilePath& path, AString title)
{
    std::optional<std::string> answer = AUserAgent::current().askText(title.str(), path.str());
    if (!answer)
        return -3;
    path = AFilePath(*answer);
    return -1;
}

AImportFilter* AMergeTool::GetFilterByNameAndIndex(AFilePath& path, int index)
{
    if (index < 0)
        return AImportFilter::getFilterByType(path, 0);
    AImportFilter* filter = AImportFilter::getFilterByIndex(index);
    if (!filter)
        return nullptr;
    if (filter->getClassName() == "APsImportFilter_PS" || filter->acceptsFile(path, 0))
        return filter;
    return nullptr;
}
