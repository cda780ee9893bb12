/*
 * Keeps a property sheet in step with the tool engine by lending it the pages of one tool at a
 * time. listenMessage receives the engine's notices and passes them to the onTool methods, which
 * swap pages through getPages and releasePages; m_tool names the tool whose pages are in the
 * sheet. The pages belong to their tools, so they have to leave the sheet before those tools go,
 * after which m_toolsGone bars further access. ResetPages handles a changed page list of the same
 * tool, and ModifyIcons rebuilds the tab images.
 */
#include "tavion/ui/AToolReadout.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/TabCtrl.h"
#include "ui/window/WinWindow.h"
#include "win/WinSystem.h"

namespace
{

AToolEngine* engine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

void focusActiveView()
{
    ADocView* view = ADocView::GetActiveView();
    if (view && view->m_hWnd && ::IsWindow(view->m_hWnd))
        ::SetFocus(view->m_hWnd);
}

} // namespace

IMPLEMENT_DYNAMIC(AToolReadout, ABaseReadout)

BEGIN_MESSAGE_MAP(AToolReadout, ABaseReadout)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

AToolReadout::AToolReadout(CWnd* parent)
    : ABaseReadout(kToolReadoutCaption, parent, 0),
      m_placeholder(
          std::make_unique<APropertyPage>(nullptr, kReadoutPlaceholderTemplate, kToolReadoutCaption, 0))
{
    m_images.Create(16, 16, ILC_MASK, 3, 1);
    AddPage(m_placeholder.get());
    if (AApplication* app = AApplication::getApp())
        app->attachListener(kChannelToolChange, this);
}

AToolReadout::~AToolReadout()
{
    // After the engine's clean-up the tools may no longer exist, so the engine is not asked for
    // one.
    if (!m_toolsGone)
        if (AToolEngine* tools = engine())
            releasePages(tools->getPrevTool() ? tools->getPrevTool() : tools->getCurTool());
    if (AApplication* app = AApplication::getApp())
        app->detachListener(kChannelToolChange, this);
    // The pages left are the placeholder's or none that a tool still needs.
    while (GetPageCount() > 0)
        RemovePage(GetPageCount() - 1);
}

int AToolReadout::getIconCount() const
{
    return m_images.m_hImageList ? ImageList_GetImageCount(m_images.m_hImageList) : 0;
}

void AToolReadout::PostCreateReadout()
{
    AToolEngine* tools = m_toolsGone ? nullptr : engine();
    // The previous tool wins over the current one; with neither, tool is null and the pages shown
    // are released.
    ATool* tool = tools ? (tools->getPrevTool() ? tools->getPrevTool() : tools->getCurTool()) : nullptr;
    if (tool == m_tool)
        return;
    if (m_tool)
        releasePages(m_tool);
    m_tool = tool;
    if (tool)
        getPages(tool);
}

void AToolReadout::getPages(ATool* tool)
{
    const int count = tool->getPageCount();
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            if (APropertyPage* page = tool->getPage(i))
                AddPage(page);
        // The placeholder is still page 0 here, so the tool's pages start at 1: an initial index
        // of 2 selects sheet page 3.
        SetActivePage(tool->getInitialPageIndex() + 1);
    }
    RemovePage(m_placeholder.get());
    ModifyIcons();
    if (count > 0)
        ShowContent(1);
}

void AToolReadout::releasePages(ATool* tool)
{
    // A tool other than m_tool is ignored, so callers must change or clear m_tool after this call,
    // not before it.
    if (!tool || tool != m_tool)
        return;
    ShowContent(0);
    // The placeholder comes in and becomes active first, so the sheet is not empty while the
    // tool's pages leave.
    AddPage(m_placeholder.get());
    SetActivePage(m_placeholder.get());
    // Going from the last page down keeps the indexes still to visit valid as pages are removed.
    for (int i = GetPageCount() - 1; i >= 0; --i)
        if (GetPage(i) != m_placeholder.get())
            RemovePage(i); // destroys the page's window; the page stays its tool's
}

void AToolReadout::ResetPages(ATool* tool)
{
    if (!tool || tool != m_tool)
        return;
    const int toolCount = tool->getPageCount();
    int kept = 0;
    // Pages are compared by address: with A, B, C in the sheet and A, B, D from the tool, kept
    // stops at 2, so C goes, D comes, and A and B stay in place.
    while (kept < GetPageCount() && kept < toolCount && GetPage(kept) == tool->getPage(kept))
        ++kept;
    HWND focus = ::GetFocus();
    ShowContent(0);
    // Removing a page destroys its window, so a focus inside it is forgotten here and not given
    // back later.
    auto forgetFocusIn = [&focus](CPropertyPage* page) {
        if (focus && page && page->m_hWnd && (page->m_hWnd == focus || ::IsChild(page->m_hWnd, focus)))
            focus = nullptr;
    };
    auto removeOld = [&] {
        for (int i = GetPageCount() - 1; i >= kept; --i) {
            forgetFocusIn(GetPage(i));
            RemovePage(i);
        }
    };
    auto addNew = [&] {
        for (int i = kept; i < toolCount; ++i)
            if (APropertyPage* page = tool->getPage(i))
                AddPage(page);
    };
    auto activateInitial = [&] {
        if (toolCount > 0)
            if (APropertyPage* initial = tool->getPage(tool->getInitialPageIndex()))
                SetActivePage(initial);
    };
    // Windows NT (the only kind this platform reports) first lets the old pages go.
    const bool windowsNt = (GetVersion() & 0x80000000u) == 0;
    if (windowsNt) {
        removeOld();
        addNew();
        ModifyIcons();
        activateInitial();
    } else {
        addNew();
        activateInitial();
        removeOld();
        ModifyIcons();
    }
    // When there was no focus, or it stood in a removed page or on the palette itself, the active
    // view gets it.
    if (focus && ::IsWindow(focus) && focus != m_hWnd)
        ::SetFocus(focus);
    else
        focusActiveView();
    ShowContent(1);
}

void AToolReadout::ModifyIcons()
{
    if (m_images.m_hImageList)
        while (ImageList_GetImageCount(m_images.m_hImageList) > 0)
            ImageList_Remove(m_images.m_hImageList, 0);
    int icons = 0;
    // Images are added in page order, so the second loop can number them by counting the pages
    // that have an icon.
    for (int i = 0; i < GetPageCount(); ++i)
        if (auto* page = dynamic_cast<APropertyPage*>(GetPage(i)); page && page->getIcon())
            icons += m_images.Add(page->getIcon()) >= 0 ? 1 : 0;
    HWND tab = m_hWnd ? reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL, 0, 0)) : nullptr;
    if (!tab)
        return;
    ::SendMessage(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_images.m_hImageList));
    if (icons == 0)
        return;
    // With icons on pages 0 and 2, these get images 0 and 1, and the tab of page 1 is left as it
    // is.
    int image = 0;
    for (int i = 0; i < GetPageCount(); ++i) {
        auto* page = dynamic_cast<APropertyPage*>(GetPage(i));
        if (!page || !page->getIcon())
            continue;
        char text[256] = {};
        TCITEM item{};
        // The text is read along with the image, so that setting the item writes the same text
        // back.
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::SendMessage(tab, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        item.iImage = image++;
        ::SendMessage(tab, TCM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

void AToolReadout::onToolStarted(ATool* tool)
{
    // A stackable tool leaves the shown pages alone, and a new start of the shown tool has nothing
    // to change.
    if (!tool || tool->isStackable() || tool == m_tool)
        return;
    if (m_tool)
        releasePages(m_tool);
    m_tool = tool;
    getPages(tool);
}

void AToolReadout::onToolEnded(ATool* tool)
{
    if (!tool || tool != m_tool)
        return;
    releasePages(tool);
    m_tool = nullptr;
}

void AToolReadout::onToolSuspended(ATool* tool)
{
    if (tool && tool == m_tool && m_hWnd)
        EnableWindow(FALSE);
}

void AToolReadout::onToolResumed(ATool*)
{
    if (m_hWnd)
        EnableWindow(TRUE);
}

long AToolReadout::listenMessage(unsigned channel, unsigned message, long param)
{
    if (channel == kChannelToolChange) {
        auto* tool = reinterpret_cast<ATool*>(param);
        switch (message) {
        // Notices sent ahead of a change end here, without touching the pages or moving the focus.
        case kToolWillStart:
        case kToolWillEnd:
        case kToolWillSuspend:
        case kToolWillResume:
            return 0;
        case kToolStarted:
            onToolStarted(tool);
            break;
        case kToolEnded:
            onToolEnded(tool);
            break;
        case kToolSuspended:
            onToolSuspended(tool);
            break;
        case kToolResumed:
            onToolResumed(tool);
            break;
        case kToolsCleanup:
            // The tools go next: their pages leave the palette now, and no tool is reached later.
            if (m_tool)
                releasePages(m_tool);
            m_tool = nullptr;
            m_toolsGone = true;
            return 0;
        default:
            break;
        }
        focusActiveView();
        return 0;
    }
    if (channel == kChannelReadouts) {
        if (message == kReadoutResyncPages) {
            if (!m_toolsGone)
                ResetPages(reinterpret_cast<ATool*>(param));
            return 0;
        }
        if (message == kReadoutChangeToolPage) {
            ChangePage(reinterpret_cast<APropertyPage*>(param));
            return 0;
        }
    }
    return ABaseReadout::listenMessage(channel, message, param);
}

void AToolReadout::OnShowWindow(BOOL show, UINT status)
{
    // A status of 0 means that the message comes from a ShowWindow call and not from a change of
    // the owner window.
    if (show && status == 0 && GetPageIndex(m_placeholder.get()) >= 0)
        ShowContent(0);
    Default();
}
