// A drawing edited in place inside a drawing: the in-place frame over the item's rectangle in the
// container's view, with its resize bar; the container's tool interface hidden while it shows and
// back after Escape; timers of the frame reach the active tool through its failure-guarded entry.
#include "ole/COleIPFrameWnd.h"
#include "ole/OleServers.h"
#include "support/AppHost.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/app/APCInPlaceFrame.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/model/AToolServices.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

namespace
{

constexpr CLSID kDrawing{0x56585444, 0x5257, 0x4700, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};

class InPlace : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        APCSrvrItem::registerDesignServer(kDrawing, "Vexto.Drawing");
        m_host = std::make_unique<CWnd>();
        ASSERT_TRUE(m_host->CreateEx(0, CFrameWnd::windowClass(), "container", WS_POPUP, 0, 0, 600, 400,
                                     nullptr, nullptr));
    }
    void TearDown() override
    {
        if (m_host && m_host->m_hWnd)
            m_host->DestroyWindow();
        m_host.reset();
        closeDocument();
        stopApp();
        AfxOleUnregisterServer(kDrawing);
    }

    std::unique_ptr<CWnd> m_host;
};

// Services that hand every timer to the tool they are given.
struct TimerServices : AToolServices {
    ATool* tool = nullptr;
    int timers = 0;
    int answer = 0;
    ATool* getActiveTool() const override { return tool; }
    int toolTimer(ATool*) override
    {
        ++timers;
        return answer;
    }
};

} // namespace

TEST_F(InPlace, ADrawingInADrawingHidesAndRestoresTheContainersInterface)
{
    auto* item = new APCCntrItem(doc.get());
    ASSERT_TRUE(item->CreateNewItem(kDrawing));
    EXPECT_EQ(item->GetUserType(USERCLASSTYPE_SHORT), "Drawing");
    auto* object = new AOleObject(item);
    ASSERT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    item->updateExtent();
    ASSERT_EQ(view->IsGUIVisible(), 1);

    ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, m_host.get()));
    EXPECT_EQ(item->GetItemState(), UINT(COleClientItem::activeUIState));
    EXPECT_EQ(view->IsGUIVisible(), 0);
    HWND frame = item->GetInPlaceWindow();
    ASSERT_TRUE(frame && ::IsWindow(frame));
    EXPECT_EQ(::GetParent(frame), m_host->m_hWnd);
    auto* inPlace = dynamic_cast<APCInPlaceFrame*>(CWnd::FromHandlePermanent(frame));
    ASSERT_TRUE(inPlace);
    ASSERT_TRUE(inPlace->getResizeBar().m_hWnd);
    EXPECT_EQ(UINT(::GetDlgCtrlID(inPlace->getResizeBar().m_hWnd)), AFX_IDW_RESIZE_BAR);
    // The container document may not activate its own items while it is itself in place: the
    // embedded drawing's document says so.
    EXPECT_TRUE(inPlace->GetServerDocument()->IsInPlaceActive());

    // Escape ends the session: the frame goes, the container's interface is back.
    ::SendMessage(frame, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(::IsWindow(frame));
    EXPECT_EQ(item->GetItemState(), UINT(COleClientItem::openState));
    EXPECT_EQ(view->IsGUIVisible(), 1);
    item->Close();
    EXPECT_EQ(item->GetItemState(), UINT(COleClientItem::loadedState));
}

TEST_F(InPlace, TheFramesTimersGoThroughTheToolsGuardedEntry)
{
    auto* item = new APCCntrItem(doc.get());
    ASSERT_TRUE(item->CreateNewItem(kDrawing));
    auto* object = new AOleObject(item);
    ASSERT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, m_host.get()));
    HWND frame = item->GetInPlaceWindow();
    ASSERT_TRUE(frame);
    TimerServices services;
    alignas(16) static unsigned char someTool[64];
    services.tool = reinterpret_cast<ATool*>(someTool); // never used as a tool, only passed on
    AToolServices* previous = &AToolServices::get();
    AToolServices::install(&services);
    ::SendMessage(frame, WM_TIMER, 7, 0);
    services.answer = 1;
    ::SendMessage(frame, WM_TIMER, 8, 0);
    AToolServices::install(previous);
    EXPECT_EQ(services.timers, 2);
    item->Close();
}

TEST_F(InPlace, AClickInTheContainersViewOutsideTheObjectEndsTheSession)
{
    auto* item = new APCCntrItem(doc.get());
    ASSERT_TRUE(item->CreateNewItem(kDrawing));
    auto* object = new AOleObject(item);
    ASSERT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    item->updateExtent();
    // A view with a window of its own inside the container (it deletes itself with its window).
    auto* shown = new ADocView(doc.get());
    ASSERT_TRUE(shown->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 350, m_host->m_hWnd,
                                reinterpret_cast<HMENU>(uintptr_t(100))));
    shown->OnInitialUpdate();
    ADocView::SetActiveView(shown);
    ASSERT_TRUE(item->DoVerb(OLEIVERB_SHOW, shown));
    ASSERT_TRUE(item->IsInPlaceActive());
    HWND frame = item->GetInPlaceWindow();
    ASSERT_TRUE(frame && ::IsWindow(frame));
    ASSERT_EQ(doc->GetInPlaceActiveItem(shown), item);
    EXPECT_EQ(doc->GetInPlaceActiveItem(m_host.get()), nullptr);

    // The press lands in the view itself, not in the object's frame.
    ::SendMessage(shown->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::SendMessage(shown->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_FALSE(::IsWindow(frame));
    EXPECT_FALSE(item->IsInPlaceActive());
    EXPECT_EQ(doc->GetInPlaceActiveItem(shown), nullptr);
    EXPECT_EQ(shown->IsGUIVisible(), 1);
    ADocView::SetActiveView(view.get());
    shown->DestroyWindow();
}
