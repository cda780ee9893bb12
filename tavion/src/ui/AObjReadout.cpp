/*
 * Borrows property pages from the hosted tools while the palette lives. The constructor adds a
 * tool's pages and then starts the tool; endHostedTools takes the pages out and then ends it. That
 * runs from the kToolsCleanup broadcast or from the destructor, whichever comes first, and
 * m_toolsGone blocks a second run.
 */
#include "tavion/ui/AObjReadout.h"

#include "tavion/app/AApplication.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolReadout.h"

namespace
{

constexpr const char* kHostedTools[] = {"ABrushTool", "APenTool"};

AToolEngine* engine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

} // namespace

IMPLEMENT_DYNAMIC(AObjReadout, ABaseReadout)

AObjReadout::AObjReadout(CWnd* parent) : ABaseReadout(kObjReadoutCaption, parent, 0)
{
    m_pageRect = RECT{0, 0, 150, 50};
    bool hosted = false;
    if (AToolEngine* tools = engine())
        for (const char* name : kHostedTools) {
            ATool* tool = tools->getToolByName(name);
            if (!tool)
                continue;
            hosted = true;
            for (int i = 0; i < tool->getPageCount(); ++i) {
                APropertyPage* page = tool->getPage(i);
                if (!page)
                    continue;
                // PSP_USEHICON is what makes a property sheet read hIcon, so both are set before
                // AddPage hands the page over.
                if (HICON icon = page->getIcon()) {
                    page->m_psp.hIcon = icon;
                    page->m_psp.dwFlags |= PSP_USEHICON;
                }
                AddPage(page);
            }
            tool->onFWToolStart();
        }
    // A tool that was found but gave no page still counts as hosted, so the placeholder stands in
    // only when neither name is known.
    if (!hosted) {
        m_placeholder = new APropertyPage(nullptr, kReadoutPlaceholderTemplate, kObjReadoutCaption, 0);
        AddPage(m_placeholder);
    }
    if (AApplication* app = AApplication::getApp())
        app->attachListener(kChannelToolChange, this);
}

AObjReadout::~AObjReadout()
{
    if (AApplication* app = AApplication::getApp())
        app->detachListener(kChannelToolChange, this);
    if (!m_toolsGone)
        endHostedTools();
    // Whatever is left goes out from the last index down. The placeholder must have left the sheet
    // before it is deleted below.
    while (GetPageCount() > 0)
        RemovePage(GetPageCount() - 1);
    delete m_placeholder;
}

void AObjReadout::endHostedTools()
{
    AToolEngine* tools = engine();
    if (!tools)
        return;
    for (const char* name : kHostedTools)
        if (ATool* tool = tools->getToolByName(name)) {
            for (int i = 0; i < tool->getPageCount(); ++i)
                RemovePage(tool->getPage(i));
            tool->onFWToolEnd();
        }
}

long AObjReadout::listenMessage(unsigned channel, unsigned message, long param)
{
    if (channel == kChannelToolChange) {
        if (message == kToolsCleanup && !m_toolsGone) {
            endHostedTools();
            m_toolsGone = true;
        }
        return 0;
    }
    return ABaseReadout::listenMessage(channel, message, param);
}
