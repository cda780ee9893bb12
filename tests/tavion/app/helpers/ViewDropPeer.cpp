// The other process of the cross-process drag test: a design application with one drawing view in
// a pop-up window. It waits for something to be dropped on the view, writes the class of every
// object of the page to the log (one line each; an embedded object with its item's type) and
// ends (exit 0), or ends after 30 s without a drop (exit 2). Arguments: log file, ready file,
// window left, top.
#include "framework/CFrameWnd.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AObList.h"
#include "win/WinRegistry.h"
#include "win/WinThread.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace
{

int objectCount(ADatabase* db)
{
    AObList objects;
    db->getAllObjects(objects, 0);
    return objects.GetCount();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 64;
    ARegistry::useMemoryHive();
    int status = 2;
    {
        auto app = std::make_unique<AApplication>();
        auto* frame = new APCMainFrame; // deletes itself with its window
        if (!frame->Create(nullptr, "main", WS_POPUP, CRect(0, 0, 200, 100)))
            return 3;
        frame->KillTimer(APCMainFrame::kTimerPurge);
        app->m_pMainWnd = frame;
        // The start registers the reference classes and loads the standard library.
        if (app->initialize() != 1)
            return 3;
        auto doc = std::make_unique<AOSDocument>();
        doc->initializeNewDocument();
        doc->setPageSize(AFPoint(36, 24));
        WNDCLASS c{};
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "ViewDropPeer";
        RegisterClass(&c);
        CWnd parent;
        if (!parent.CreateEx(0, "ViewDropPeer", "peer", WS_POPUP | WS_VISIBLE, std::atoi(argv[3]),
                             std::atoi(argv[4]), 300, 300, nullptr, nullptr))
            return 4;
        auto* view = new ADocView(doc.get()); // deletes itself with its window
        if (!view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 300, parent.m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1))))
            return 4;
        view->OnInitialUpdate();
        ADocView::SetActiveView(view);
        ADatabase* db = view->getCurDatabase();
        const int before = objectCount(db);
        std::ofstream(argv[2]) << "ready\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (objectCount(db) == before) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (!WaitForThreadMessage(static_cast<DWORD>(std::min<long long>(left.count(), 100))))
                continue;
            MSG m{};
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
        }
        if (objectCount(db) != before) {
            std::ofstream log(argv[1]);
            AObList objects;
            db->getAllObjects(objects, 0);
            for (POSITION pos = objects.GetHeadPosition(); pos;) {
                auto* object = static_cast<AObject*>(objects.GetNext(pos));
                log << object->getClassName().c_str();
                if (auto* ole = dynamic_cast<AOleObject*>(object))
                    if (ole->getItem())
                        log << " " << ole->getItem()->GetUserType(USERCLASSTYPE_FULL);
                log << "\n";
            }
            status = 0;
        }
        ADocView::SetActiveView(nullptr);
        parent.DestroyWindow();
        doc.reset();
        AReferenceManager::freeStdReference();
        AReferTableSet::setReferTypes(AStringArray());
        app.reset();
        if (::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
    }
    return status;
}
