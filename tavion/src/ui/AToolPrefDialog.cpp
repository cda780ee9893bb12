#include "tavion/ui/AToolPrefDialog.h"

#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"

AToolPrefDialog::AToolPrefDialog(ATool* tool)
    : CPropertySheet(tool && tool->GetMenuCaption() ? tool->GetMenuCaption()->c_str() : ""), m_tool(tool)
{
    if (tool)
        for (int i = 0; i < tool->getPageCount(); ++i)
            if (APropertyPage* page = tool->getPage(i))
                AddPage(page);
}

AToolPrefDialog::~AToolPrefDialog() = default;

void AToolPrefDialog::apply()
{
    if (!m_tool)
        return;
    for (int i = 0; i < m_tool->getPageCount(); ++i)
        if (APropertyPage* page = m_tool->getPage(i))
            page->OnApply();
}
