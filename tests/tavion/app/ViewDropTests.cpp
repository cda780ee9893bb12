// Drags that no tool takes, dropped on a view through the drag loop: dropped files become imported
// objects or embedded packages, all selected; data the view cannot turn into objects is refused
// without anything escaping the loop. Objects dragged out of a view: a move onto a view of this
// or another process (a helper program) deletes them as one undo step, a copy leaves them.
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/CopyDropTarget.h"
#include "support/TempFolder.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "ui/clipboard/COleData.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/dragdrop/DragDrop.h"
#include "vxutil/AObList.h"
#include "win/WinGlobal.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace
{

class PathAgent : public AScriptedAgent
{
  public:
    std::vector<ADragStep> steps;
    std::optional<ADragStep> dragStep(HWND, int step) override
    {
        if (step < 0 || step >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<std::size_t>(step)];
    }
};

class ViewDrop : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        setenv("VX_DRAGDROP_DIR", (m_folder.path() / "dd").c_str(), 1);
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_program.path().string());
        fs::create_directories(m_program.path() / "Plugins");
        fs::copy_file(fs::path(VX_TEST_PLUGINS) / "FilterPlug.so",
                      m_program.path() / "Plugins" / "FilterPlug.so");
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        WNDCLASS c{};
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "ViewDropParent";
        RegisterClass(&c);
        ASSERT_TRUE(m_parent.CreateEx(0, "ViewDropParent", "", WS_POPUP | WS_VISIBLE, 7000, 0, 300, 300,
                                      nullptr, nullptr));
        m_view = new ADocView(doc.get()); // deletes itself with its window
        ASSERT_TRUE(m_view->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 200, m_parent.m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(1))));
        m_view->OnInitialUpdate();
        ADocView::SetActiveView(m_view);
    }
    void TearDown() override
    {
        ADocView::SetActiveView(view.get());
        if (m_parent.IsWindow())
            m_parent.DestroyWindow();
        closeDocument();
        stopApp();
        vxSetProgramFolder(m_previousProgramFolder);
        dragdrop::withdrawDropWindows();
        unsetenv("VX_DRAGDROP_DIR");
    }
    // Drags data with one format along a path onto a point of the view (its centre unless
    // given) and drops it there.
    DROPEFFECT dropOnView(CLIPFORMAT format, HGLOBAL block, CPoint at = CPoint(100, 100))
    {
        CPoint centre = at;
        m_view->ClientToScreen(&centre);
        PathAgent agent;
        agent.steps = {ADragStep{POINT{centre.x + 1, centre.y}, MK_LBUTTON, false},
                       ADragStep{POINT{centre.x, centre.y}, MK_LBUTTON, false},
                       ADragStep{POINT{centre.x, centre.y}, 0, false}};
        AUserAgentScope scope(agent);
        COleDataSource data;
        data.CacheGlobalData(format, block);
        return data.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    }

    vxtest::TempFolder m_folder{"vx-view-drop"};
    vxtest::TempFolder m_program{"vx-view-drop-program"};
    std::string m_previousProgramFolder;
    CWnd m_parent;
    ADocView* m_view = nullptr;
};

} // namespace

TEST_F(ViewDrop, ThreeDroppedFilesGiveTwoImportsAndOnePackageAllSelected)
{
    // The middle one with a path of more than 260 characters.
    const fs::path deep = m_folder.path() / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(deep);
    const std::vector<std::string> files = {m_folder.file("a.box"),
                                            (deep / (std::string(40, 'f') + ".box")).string(),
                                            m_folder.file("notes.xyz")};
    ASSERT_GT(files[1].size(), 260u);
    std::ofstream(files[0]) << "BOX 1 1 2 2";
    std::ofstream(files[1]) << "BOX 3 3 4 4";
    std::ofstream(files[2]) << "no filter reads this";

    EXPECT_EQ(dropOnView(CF_HDROP, makeFileDrop(files)), DROPEFFECT_MOVE);
    ASelection* selection = m_view->getSelection();
    ASSERT_EQ(selection->getCount(), 3);
    int imported = 0, packages = 0;
    for (long i = 1; i <= 3; ++i) {
        if (auto* ole = dynamic_cast<AOleObject*>(selection->getSelectedChild(i))) {
            ++packages;
            EXPECT_EQ(ole->getItem()->GetUserType(USERCLASSTYPE_FULL), "Package");
        } else {
            ++imported;
        }
    }
    EXPECT_EQ(imported, 2);
    EXPECT_EQ(packages, 1);
    for (const std::string& f : files)
        EXPECT_TRUE(fs::exists(f)) << f;
}

// A dropped file lands where it was let go: the object it gives is centred on the drop point,
// wherever on the view that is (not where the file's own coordinates put it).
TEST_F(ViewDrop, ADroppedFileIsCentredWhereItWasLetGo)
{
    const std::string file = m_folder.file("patch.box");
    std::ofstream(file) << "BOX 1 1 2 2";
    for (const CPoint at : {CPoint(60, 70), CPoint(140, 125)}) {
        ASSERT_EQ(dropOnView(CF_HDROP, makeFileDrop({file}), at), DROPEFFECT_MOVE);
        ASelection* selection = m_view->getSelection();
        ASSERT_EQ(selection->getCount(), 1);
        AFRect box;
        ASSERT_TRUE(selection->getSelectedChild(1)->getBoundingBox(&box));
        const AFPoint expected = m_view->clientToDrawing(at);
        // Within a pixel of the point.
        const AFPoint next = m_view->clientToDrawing(CPoint(at.x + 1, at.y + 1));
        const double pixel = std::max(std::abs(next.x - expected.x), std::abs(next.y - expected.y));
        EXPECT_NEAR(box.CenterPoint().x, expected.x, pixel) << at.x << " " << at.y;
        EXPECT_NEAR(box.CenterPoint().y, expected.y, pixel) << at.x << " " << at.y;
        EXPECT_NEAR(std::abs(box.right - box.left), 1.0, 1e-9);
    }
}

// Bytes of a format nothing reads: the view answers a move while the drag is over it (no tool
// takes it), the drop finds nothing to make and is refused; the page stays as it was.
TEST_F(ViewDrop, DataNothingReadsIsRefusedOnTheDrop)
{
    auto objectCount = [&] {
        AObList objects;
        m_view->getCurDatabase()->getAllObjects(objects, 0);
        return objects.GetCount();
    };
    const int before = objectCount();
    HGLOBAL block = GlobalAlloc(GHND, 5);
    std::memcpy(GlobalLock(block), "bytes", 5);
    GlobalUnlock(block);
    EXPECT_EQ(dropOnView(static_cast<CLIPFORMAT>(RegisterClipboardFormat("VxUnreadable")), block),
              DROPEFFECT_NONE);
    EXPECT_EQ(objectCount(), before);
}

// Objects dragged out of a view onto another view arrive there (as a picture, or an embedded
// drawing) and leave the source as one undo step "Delete"; a copy leaves them.
TEST_F(ViewDrop, ObjectsMovedOutLeaveAsOneDeleteStepAndACopyLeavesThem)
{
    ADatabase* db = m_view->getCurDatabase();
    auto* square = new APath(AFPoint(1, 1));
    square->appendLine({2, 1});
    square->appendLine({2, 2});
    square->appendLine({1, 2});
    square->appendLine({1, 1});
    ASSERT_EQ(db->onInsertChild(square, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    auto count = [&] {
        AObList objects;
        db->getAllObjects(objects, 0);
        return objects.GetCount();
    };
    ASSERT_EQ(count(), 1);
    ASelection* selection = m_view->getSelection();
    selection->addSelection(square, 0, 0);

    // A copy onto a window that answers copies: the square stays.
    CWnd other;
    ASSERT_TRUE(
        other.CreateEx(0, "ViewDropParent", "", WS_POPUP | WS_VISIBLE, 7500, 0, 100, 100, nullptr, nullptr));
    CopyDropTarget copier;
    ASSERT_TRUE(copier.Register(&other));
    auto path = [](CPoint to) {
        return std::vector<ADragStep>{ADragStep{POINT{to.x + 1, to.y}, MK_LBUTTON, false},
                                      ADragStep{POINT{to.x, to.y}, MK_LBUTTON, false},
                                      ADragStep{POINT{to.x, to.y}, 0, false}};
    };
    {
        PathAgent agent;
        agent.steps = path(CPoint(7550, 50));
        AUserAgentScope scope(agent);
        EXPECT_EQ(m_view->doDragDrop(AFPoint(1.5, 1.5)), DROPEFFECT_COPY);
    }
    EXPECT_EQ(copier.drops, 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(doc->isInDrag(), 0);

    // A move onto a second view of the page: the view takes it as a move and makes an object of
    // the data; the square leaves as one step.
    auto* second = new ADocView(doc.get()); // deletes itself with its window
    ASSERT_TRUE(second->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 200, 0, 100, 200, m_parent.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(2))));
    second->OnInitialUpdate();
    CPoint target(50, 100);
    second->ClientToScreen(&target);
    const int stepsBefore = history()->GetCount();
    {
        PathAgent agent;
        agent.steps = path(target);
        AUserAgentScope scope(agent);
        EXPECT_EQ(m_view->doDragDrop(AFPoint(1.5, 1.5)), DROPEFFECT_MOVE);
    }
    AObList objects;
    db->getAllObjects(objects, 0);
    ASSERT_EQ(objects.GetCount(), 1) << "the square gone, what the drop made there";
    EXPECT_NE(dynamic_cast<AOleObject*>(objects.GetHead()), nullptr);
    EXPECT_EQ(history()->GetCount(), stepsBefore + 2) << "the drop's Create and the drag's Delete";
    EXPECT_STREQ(history()->getUndoString(), "Delete");
    EXPECT_EQ(doc->isInDrag(), 0);
    copier.Revoke();
}

// Objects moved out of a view onto a view of another process arrive there as a picture (the other
// process reads bytes only) and leave the source as one undo step "Delete".
TEST_F(ViewDrop, ObjectsMovedOntoAnotherProcesssViewArriveThereAndLeaveHere)
{
    ADatabase* db = m_view->getCurDatabase();
    auto* square = new APath(AFPoint(1, 1));
    square->appendLine({3, 1});
    square->appendLine({3, 3});
    square->appendLine({1, 1});
    ASSERT_EQ(db->onInsertChild(square, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    m_view->getSelection()->addSelection(square, 0, 0);

    const std::string log = m_folder.file("peer.log");
    const std::string ready = m_folder.file("peer.ready");
    std::vector<std::string> args = {VX_VIEW_DROP_PEER, log, ready, "9000", "0"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t peer = 0;
    ASSERT_EQ(posix_spawn(&peer, VX_VIEW_DROP_PEER, nullptr, nullptr, argv.data(), environ), 0);
    // Waits for the peer within a bound; kills it (by its id) when it overruns. Its exit status or -1.
    auto waitForPeer = [&](std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(peer, &status, WNOHANG) == peer)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(peer, SIGKILL);
        waitpid(peer, &status, 0);
        return -1;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(ready)) {
        waitForPeer(std::chrono::seconds(0));
        FAIL() << "the peer did not start";
    }
    const int stepsBefore = history()->GetCount();
    {
        PathAgent agent;
        agent.steps = {ADragStep{POINT{9151, 150}, MK_LBUTTON, false},
                       ADragStep{POINT{9150, 150}, MK_LBUTTON, false}, ADragStep{POINT{9150, 150}, 0, false}};
        AUserAgentScope scope(agent);
        EXPECT_EQ(m_view->doDragDrop(AFPoint(2, 2)), DROPEFFECT_MOVE);
    }
    EXPECT_EQ(waitForPeer(std::chrono::seconds(60)), 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "AOleObject Picture\n") << "one object there: the picture of the square";
    AObList objects;
    db->getAllObjects(objects, 0);
    EXPECT_EQ(objects.GetCount(), 0);
    EXPECT_EQ(history()->GetCount(), stepsBefore + 1);
    EXPECT_STREQ(history()->getUndoString(), "Delete");
}
