#include "ADrawingWindow.h"

#include "framework/CDocTemplate.h"
#include "framework/CFrameWnd.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCChildFrame.h"
#include "ui/window/WinWindow.h"

#include <cstdint>

ADocView* openDrawingWindow(CMDIFrameWnd* frame, CDocTemplate* docTemplate, AOSDocument& document,
                            std::string& error)
{
    auto* child = new APCChildFrame; // deletes itself with its window
    if (!child->LoadFrame(0, WS_CHILD | WS_OVERLAPPEDWINDOW, frame, nullptr)) {
        if (!child->IsWindow())
            delete child; // a frame whose creation failed is its creator's
        error = "the drawing window could not be made";
        return nullptr;
    }
    if (auto* multi = dynamic_cast<CMultiDocTemplate*>(docTemplate)) {
        child->m_hMenuShared = multi->m_hMenuShared;
        child->m_hAccelShared = multi->m_hAccelTable;
    }
    auto* view = new ADocView(&document); // deletes itself with its window
    if (!view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, child->m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)))) {
        delete view;
        child->DestroyWindow();
        error = "the drawing's view could not be made";
        return nullptr;
    }
    // The framework's document knows the view too, so that commands the view does not take (Save,
    // Save As, Close) reach the document and the frame's title follows it.
    document.AddView(view);
    child->SetActiveView(view, FALSE);
    child->RecalcLayout();
    view->OnInitialUpdate();
    child->ActivateFrame();
    view->SetFocus();
    return view;
}
