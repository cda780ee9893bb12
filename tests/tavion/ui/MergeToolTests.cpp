// The merge and place tool driven as a user does: "Import..." opens the file dialog (answered by
// the scripted user agent), a box of the file's size follows the mouse over a windowed view, Tab
// and Shift+Tab move the anchor, and a click or space places the file through its import filter
// (the native filter and the box files of the filter test plug-in); automatic placement puts it
// at the page centre; a cancel, an unsupported file, a file of another kind and a file the filter
// cannot open end the tool. The user's file is never touched.
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AMergeTool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AFile.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(VX_MERGE_BOX_PLUGIN)

namespace fs = std::filesystem;

namespace
{

constexpr unsigned kImportCommand = 51743;

// A filter whose files are recognised by their name but cannot be opened.
class LockedImport : public AImportFilter
{
  public:
    static const AString s_name;
    LockedImport() { m_description = AString("Locked picture (*.locked)"); }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath& path, int) override
    {
        AString ext = path.GetExtension();
        ext.MakeLower();
        return ext == AString(".locked") ? 1 : 0;
    }
    AFile* openFile(const AFilePath&) override { return nullptr; }
    AObject* importObject(AFile*, const AFPoint&, ADocument*) override { return nullptr; }
    AString getFileExtensions() const override { return AString("*.locked"); }
    static ARoot* create() { return new LockedImport(); }
};
const AString LockedImport::s_name("LockedImport");

// A filter whose files open and can be linked (it names the native export filter as the one that
// writes them back).
class LinkableImport : public AImportFilter
{
  public:
    static const AString s_name;
    LinkableImport() { m_description = AString("Linked picture (*.link)"); }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath& path, int) override
    {
        AString ext = path.GetExtension();
        ext.MakeLower();
        return ext == AString(".link") ? 1 : 0;
    }
    AObject* importObject(AFile*, const AFPoint&, ADocument*) override { return nullptr; }
    AString getFileExtensions() const override { return AString("*.link"); }
    AExportFilter* getExportFilter() override
    {
        return AExportFilter::getFilterByName(AString("AVextoExportFilter"));
    }
    static ARoot* create() { return new LinkableImport(); }
};
const AString LinkableImport::s_name("LinkableImport");

// Filters with long pattern lists: one pattern of 300 characters, and sixty short ones.
template <int Kind> class PatternImport : public AImportFilter
{
  public:
    static const AString s_name;
    PatternImport()
    {
        m_description = AString(Kind == 0 ? "Wide" : "Many");
        // The wide list comes first by priority: nothing collected before it holds a ';'.
        m_priority = Kind == 0 ? 20 : 1;
    }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath&, int) override { return 0; }
    AObject* importObject(AFile*, const AFPoint&, ADocument*) override { return nullptr; }
    AString getFileExtensions() const override
    {
        if (Kind == 0)
            return AString(("*." + std::string(298, 'w')).c_str());
        std::string list;
        for (int i = 0; i < 60; ++i)
            list += (i ? ";*.m" : "*.m") + std::to_string(10 + i);
        return AString(list.c_str());
    }
    static ARoot* create() { return new PatternImport(); }
};
template <int K> const AString PatternImport<K>::s_name(K == 0 ? "WideImport" : "ManyImport");

APlugInClassEntry s_lockedTable[] = {
    {4, "LockedImport", nullptr, 0, &LockedImport::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
APlugInClassEntry s_linkableTable[] = {
    {4, "LinkableImport", nullptr, 0, &LinkableImport::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
APlugInClassEntry s_patternTable[] = {
    {4, "WideImport", nullptr, 0, &PatternImport<0>::create, nullptr, nullptr},
    {4, "ManyImport", nullptr, 0, &PatternImport<1>::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

int pump()
{
    int count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
        ++count;
    }
    return count;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class MergeTool : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_program.path().string());
        fs::create_directories(m_program.path() / "Plugins");
        for (const char* plugin : {VX_MERGE_TOOLS_PLUGIN, VX_MERGE_NATIVE_PLUGIN, VX_MERGE_BOX_PLUGIN})
            fs::copy_file(plugin, m_program.path() / "Plugins" / fs::path(plugin).filename());
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        ASSERT_EQ(app->getConfig()->addClassTable(s_lockedTable), 1);
        AImportFilter::releaseFilterLists();
        useReferenceTables();
        openDocument();
        engine = app->getToolEngine();
        ASSERT_TRUE(engine);
        tool = dynamic_cast<AMergeTool*>(engine->getToolByName("AMergeTool"));
        ASSERT_TRUE(tool);
        // A drawing window whose view is the active one.
        frame = new CFrameWnd; // deletes itself with its window
        ASSERT_TRUE(
            frame->Create(nullptr, "drawing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
        window = new ADocView(doc.get()); // deletes itself with its window
        ASSERT_TRUE(window->CreateEx(0, "VxView", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, frame->m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<uintptr_t>(AFX_IDW_PANE_FIRST))));
        window->OnInitialUpdate();
        ADocView::SetActiveView(window);
        SetFocus(window->m_hWnd);
        pump();
    }
    void TearDown() override
    {
        ADocView::SetActiveView(view.get());
        if (frame && frame->IsWindow())
            frame->DestroyWindow();
        pump();
        AInput::reset();
        closeDocument();
        stopApp();
        vxSetProgramFolder(m_previousProgramFolder);
    }

    // A box file of the filter test plug-in: one rectangle.
    std::string boxFile(const std::string& name, double l, double b, double r, double t)
    {
        std::ofstream(m_files.file(name)) << "BOX " << l << ' ' << b << ' ' << r << ' ' << t << "\n";
        return m_files.file(name);
    }
    // A native file holding one rectangle, written by the native export filter.
    std::string nativeFile(const std::string& name, double l, double b, double r, double t)
    {
        AExportFilter* out = AExportFilter::getFilterByName(AString("AVextoExportFilter"));
        EXPECT_TRUE(out);
        if (!out)
            return {};
        auto* p = new APath(AFPoint(l, b));
        p->appendLine({r, b});
        p->appendLine({r, t});
        p->appendLine({l, t});
        p->appendLine({l, b});
        EXPECT_TRUE(page->onInsertChild(p, nullptr, 0, nullptr));
        ASelection selection(page);
        selection.addSelection(p, 0, 0);
        std::unique_ptr<AFile> file(out->openFile(AFilePath(m_files.file(name).c_str())));
        EXPECT_TRUE(file);
        EXPECT_EQ(out->exportFile(file.get(), &selection), 1);
        return m_files.file(name);
    }
    // The next file dialog shows the file type of that combo index, then the file is typed.
    void answerWithType(int typeIndex, const std::string& path)
    {
        agent.answerDialog([typeIndex, path](HWND d) {
            SendDlgItemMessage(d, kFileTypeList, CB_SETCURSEL, WPARAM(typeIndex), 0);
            SendMessage(d, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(GetDlgItem(d, kFileTypeList)));
            SetDlgItemText(d, kFileNameEdit, path.c_str());
            SendMessage(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
        });
    }
    void key(UINT vk)
    {
        window->SendMessage(WM_KEYDOWN, vk, 1);
        window->SendMessage(WM_KEYUP, vk, 0xC0000001);
        pump();
    }
    void shiftTab()
    {
        AInput::keyDown(VK_SHIFT); // held: the key state the view reads
        pump();
        key(VK_TAB);
        AInput::keyUp(VK_SHIFT);
        pump();
    }
    AFPoint drawingAt(int x, int y) { return window->clientToDrawing(CPoint(x, y)); }
    void moveTo(int x, int y)
    {
        window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        pump();
    }
    void clickAt(int x, int y)
    {
        moveTo(x, y);
        window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        window->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        pump();
    }
    AFRect selectionBox()
    {
        AFRect box;
        ASelection* selection = window->getSelection();
        if (selection)
            selection->getBoundingBox(&box);
        box.NormalizeRect();
        return box;
    }
    long selectionCount() { return window->getSelection() ? window->getSelection()->getCount() : -1; }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& p : agent.prompts())
            if (p.kind == AUserPrompt::Kind::MessageBox)
                out.push_back(p.text);
        return out;
    }
    // Every question asked, for failure messages.
    std::string asked() const
    {
        std::string out;
        for (const auto& p : agent.prompts())
            out += "[" + p.text + "] ";
        return out;
    }
    bool ended() const { return engine->getCurTool() != tool && tool->getState() == ATool::eInactive; }

    vxtest::TempFolder m_program{"merge-program"};
    vxtest::TempFolder m_files{"merge-files"};
    std::string m_previousProgramFolder;
    AScriptedAgent agent;
    AUserAgentScope agentScope{agent};
    AToolEngine* engine = nullptr;
    AMergeTool* tool = nullptr;
    CFrameWnd* frame = nullptr;
    ADocView* window = nullptr;
};

TEST_F(MergeTool, ABoxFilePlacedWithTheCentreAnchorIsCentredOnTheClick)
{
    EXPECT_STREQ(tool->GetMenuCaption()->c_str(), "Import...");
    EXPECT_EQ(tool->GetIconID(), 18975);
    EXPECT_EQ(tool->hasHandles(), 0u);
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr) << "no dialog or placement runs";
    const std::string path = boxFile("plan.box", 0, 0, 40, 20);
    const std::string bytes = readAll(path);
    vxtest::answerFileDialog(agent, path);
    ASSERT_TRUE(engine->onToolCommand(kImportCommand));
    ASSERT_EQ(engine->getCurTool(), tool);
    EXPECT_EQ(AMergeTool::gMergeTool, tool);
    EXPECT_EQ(tool->getPlaceWidth(), 40);
    EXPECT_EQ(tool->getPlaceHeight(), 20);
    EXPECT_NE(tool->hasHandles(), 0u) << "the box is drawn as the tool's handles";
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].text, "Import") << "the caption up to its '.'";

    // The view on show (its offscreen buffer made), the box drawn with it.
    window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    // Four Tabs: top left -> top centre -> top right -> middle right -> centre.
    for (int i = 0; i < 4; ++i)
        key(VK_TAB);
    EXPECT_EQ(tool->getAnchor(), 4);
    moveTo(150, 100);
    // The box is drawn around the point the mouse holds, widened by two pixels.
    const AFPoint at = drawingAt(150, 100);
    ADevice* device = window->getDrawDevice();
    ASSERT_TRUE(device);
    const AFRect handles = tool->onFWDrawHandles(device);
    window->releaseDrawDevice(device);
    EXPECT_NEAR((handles.left + handles.right) / 2, at.x, 1e-6);
    EXPECT_NEAR((handles.top + handles.bottom) / 2, at.y, 1e-6);
    EXPECT_GT(handles.Width(), 40);

    const long before = selectionCount();
    clickAt(150, 100);
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(selectionCount(), 1) << "what came in is the selection (there were " << before << ")";
    const AFRect box = selectionBox();
    EXPECT_NEAR(box.CenterPoint().x, at.x, 1e-6);
    EXPECT_NEAR(box.CenterPoint().y, at.y, 1e-6);
    EXPECT_NEAR(box.Width(), 40, 1e-6);
    EXPECT_NEAR(box.Height(), 20, 1e-6);
    EXPECT_EQ(readAll(path), bytes) << "the user's file stays as it was";
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(MergeTool, ANativeFilePlacedWithTheLowerLeftAnchorByShiftTabAndSpace)
{
    const std::string path = nativeFile("part.vx", 0, 0, 30, 10);
    ASSERT_FALSE(path.empty());
    vxtest::answerFileDialog(agent, path);
    ASSERT_TRUE(engine->onToolCommand(kImportCommand));
    ASSERT_EQ(engine->getCurTool(), tool) << asked();
    // Shift+Tab on the top left wraps to the bottom right; twice more gives the bottom left.
    shiftTab();
    EXPECT_EQ(tool->getAnchor(), 8);
    shiftTab();
    shiftTab();
    EXPECT_EQ(tool->getAnchor(), 6);
    moveTo(120, 80);
    const AFPoint at = drawingAt(120, 80);
    window->SendMessage(WM_CHAR, ' ', 1);
    pump();
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    ASSERT_EQ(selectionCount(), 1);
    const AFRect box = selectionBox();
    // y grows upward: the lower-left corner is the smaller y.
    EXPECT_NEAR(box.left, at.x, 0.5);
    EXPECT_NEAR(std::min(box.top, box.bottom), at.y, 0.5);
    EXPECT_NEAR(box.Width(), 30, 1.0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(messages().empty());

    // The anchor is kept in the tool's preferences: a new instance reads it.
    AMergeTool fresh;
    EXPECT_EQ(fresh.getAnchor(), 6);
    EXPECT_EQ(std::string(fresh.getLastFolder().hostPath()), m_files.str());
}

TEST_F(MergeTool, AutomaticPlacementPutsTheFileAtThePageCentre)
{
    app->getConfig()->setAutoPlace(1);
    const std::string path = boxFile("auto.box", 5, 5, 15, 9);
    vxtest::answerFileDialog(agent, path);
    ASSERT_TRUE(engine->onToolCommand(kImportCommand));
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    ASSERT_EQ(selectionCount(), 1);
    const AFPoint pageSize = doc->getPageSize();
    const AFRect box = selectionBox();
    EXPECT_NEAR(box.CenterPoint().x, pageSize.x / 2, 1e-6);
    EXPECT_NEAR(box.CenterPoint().y, pageSize.y / 2, 1e-6);
    EXPECT_NEAR(box.Width(), 10, 1e-6);
    app->getConfig()->setAutoPlace(0);
}

TEST_F(MergeTool, AFileIsNotPlacedOnALayerTheUserLocked)
{
    // Placed by a click and placed automatically: the message the create tool gives, the tool
    // ended, nothing on the page.
    ALayer* layer = page->getCurrentLayer();
    ASSERT_NE(layer, nullptr);
    layer->getLayerItem()->setLayerProperties(ALayerItem::LP_VISIBLE | ALayerItem::LP_EDITABLE, 0);
    for (const int automatic : {0, 1}) {
        SCOPED_TRACE(automatic);
        agent.clear();
        app->getConfig()->setAutoPlace(automatic);
        vxtest::answerFileDialog(agent, boxFile("locked.box", 5, 5, 15, 9));
        agent.answerMessageBox(IDOK);
        engine->onToolCommand(kImportCommand);
        if (!automatic) {
            window->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            pump();
            moveTo(150, 100);
            clickAt(150, 100);
        }
        EXPECT_TRUE(ended());
        EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{"Current layer is either lock or not visible."});
        EXPECT_EQ(selectionCount(), 0);
        AObList objects;
        page->getAllObjects(objects, 0);
        EXPECT_EQ(objects.GetCount(), 0);
    }
    app->getConfig()->setAutoPlace(0);
}

TEST_F(MergeTool, ACancelEndsTheToolQuietlyAndKeepsTheFilterShown)
{
    tool->setFileKind(-2);
    agent.answerDialog([](HWND d) {
        SendDlgItemMessage(d, kFileTypeList, CB_SETCURSEL, 3, 0); // the second import filter
        SendMessage(d, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(d, kFileTypeList)));
        SendMessage(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(d, IDCANCEL)));
    });
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(tool->getFileKind(), 1);
    EXPECT_EQ(tool->getMode(), -3);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(agent.unscripted(), 0);

    // An abort while placing: the filter drops what it read for the box, without reading the file
    // again or saying anything; the filter shown stays.
    const std::string path = boxFile("kept.box", 0, 0, 8, 8);
    answerWithType(0, path); // "All Readable"
    ASSERT_TRUE(engine->onToolCommand(kImportCommand));
    ASSERT_EQ(engine->getCurTool(), tool);
    AImportFilter* reader = AImportFilter::getFilterByType(AFilePath(path.c_str()), 0);
    ASSERT_TRUE(reader);
    EXPECT_NE(reader->getPendingObject(), nullptr) << "read for its size";
    EXPECT_EQ(tool->onFWToolAbort(), 1);
    EXPECT_TRUE(ended());
    EXPECT_EQ(reader->getPendingObject(), nullptr);
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(tool->getFileKind(), -2);
    EXPECT_EQ(selectionCount(), 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(MergeTool, FilesNoFilterTakesEndTheToolWithTheirMessages)
{
    // "All Files" and a file no filter reads.
    std::ofstream(m_files.file("notes.txt")) << "just text\n";
    answerWithType(1, m_files.file("notes.txt"));
    agent.answerMessageBox(IDOK);
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"File format is not supported"});
    EXPECT_EQ(agent.prompts().back().style & AMessageStyle::iconMask, AMessageStyle::iconWarning);

    // The native filter chosen for a box file: named without its patterns.
    agent.clear();
    const std::string box = boxFile("other.box", 0, 0, 4, 4);
    // Filters by description: Another box, box drawing, Crate, Locked picture, Vextomark.
    answerWithType(2 + 4, box);
    agent.answerMessageBox(IDOK);
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended());
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"This is not a Vextomark file."});

    // A file its filter recognises but cannot open.
    agent.clear();
    std::ofstream(m_files.file("safe.locked")) << "locked";
    answerWithType(0, m_files.file("safe.locked"));
    agent.answerMessageBox(IDOK);
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended()) << "the tool does not stay current with nothing to place";
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot open file"});
    EXPECT_EQ(agent.unscripted(), 0);
    EXPECT_EQ(selectionCount(), 0);
    EXPECT_TRUE(fs::exists(m_files.file("notes.txt")));
    EXPECT_TRUE(fs::exists(m_files.file("safe.locked")));
}

TEST_F(MergeTool, AllReadableLeavesOutAPatternListThatCannotFit)
{
    ASSERT_EQ(app->getConfig()->addClassTable(s_patternTable), 1);
    AImportFilter::releaseFilterLists();
    std::unique_ptr<char[]> list(tool->BuildFilterList());
    std::vector<std::string> parts;
    for (const char* at = list.get(); *at; at += std::strlen(at) + 1)
        parts.emplace_back(at);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[0], "All Readable");
    const std::string& readable = parts[1];
    EXPECT_LT(readable.size(), 256u);
    EXPECT_EQ(readable.find("WWW"), std::string::npos) << "the 300-character list alone never fits";
    EXPECT_EQ(readable.rfind("*.VX", 0), 0u) << "the lists after it are collected as before";
    EXPECT_NE(readable.find("*.M10"), std::string::npos) << "a long list is cut at one of its own ';'";
    EXPECT_NE(readable.find("*.VX"), std::string::npos);
    EXPECT_NE(readable.find("*.BOX"), std::string::npos);
    EXPECT_NE(readable.back(), ';');
    // The wide filter still has its own entry.
    bool wideListed = false;
    for (const auto& part : parts)
        wideListed = wideListed || part == "*." + std::string(298, 'w');
    EXPECT_TRUE(wideListed);
}

// "Link to file" is on and enabled for a file that can be linked, off and disabled for one that
// cannot; the next file that can be linked shows it on again: the user's choice is kept.
TEST_F(MergeTool, LinkToFileComesBackOnForALinkableFileAfterOneThatIsNot)
{
    ASSERT_EQ(app->getConfig()->addClassTable(s_linkableTable), 1);
    AImportFilter::releaseFilterLists();
    std::ofstream(m_files.file("a.link")) << "linked\n";
    std::ofstream(m_files.file("b.locked")) << "locked\n";
    tool->setOption(1);
    tool->setLastFolder(AFilePath(m_files.str().c_str()));
    struct Shown {
        bool enabled = false, checked = false;
    };
    std::vector<Shown> shown;
    // Clicks the named file in the list; the hook brings the option up to date.
    auto pick = [](HWND d, const char* name) {
        const LRESULT index =
            SendDlgItemMessage(d, kFileList, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(name));
        ASSERT_NE(index, LB_ERR) << name << " is not listed";
        RECT item{};
        SendDlgItemMessage(d, kFileList, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item));
        POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(GetDlgItem(d, kFileList), &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    };
    auto look = [&](HWND d) -> HWND {
        HWND hook = nullptr;
        for (HWND c : windowChildren(d))
            if (GetDlgItem(c, IDC_MERGE_OPTION))
                hook = c;
        if (!hook) {
            ADD_FAILURE() << "the dialog has no option";
            return nullptr;
        }
        HWND option = GetDlgItem(hook, IDC_MERGE_OPTION);
        shown.push_back(
            {IsWindowEnabled(option) != FALSE, SendMessage(option, BM_GETCHECK, 0, 0) == BST_CHECKED});
        return hook;
    };
    agent.answerDialog([&](HWND d) { pick(d, "a.link"); });
    agent.answerDialog([&](HWND d) {
        look(d);
        pick(d, "b.locked");
    });
    agent.answerDialog([&](HWND d) {
        look(d);
        pick(d, "a.link");
    });
    agent.answerDialog([&](HWND d) {
        HWND hook = look(d);
        if (hook)
            SendMessage(GetDlgItem(hook, IDCANCEL), BM_CLICK, 0, 0);
    });
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].enabled && shown[0].checked) << "a file that can be linked";
    EXPECT_TRUE(!shown[1].enabled && !shown[1].checked) << "a file that cannot be opened";
    EXPECT_TRUE(shown[2].enabled) << "a file that can be linked";
    EXPECT_TRUE(shown[2].checked) << "\"Link to file\" stayed off for a file that can be linked";
    EXPECT_EQ(tool->getOption(), 1);
}

TEST_F(MergeTool, ThePreviewShowsTheNoImagePictureForAFileWithoutPreview)
{
    boxFile("look.box", 0, 0, 10, 10);
    tool->setPreviewOn(1);
    tool->setLastFolder(AFilePath(m_files.str().c_str()));
    COLORREF centre = 0, corner = 0, middleEdge = 0;
    std::string information;
    agent.answerDialog([&](HWND d) {
        HWND hook = nullptr;
        for (HWND c : windowChildren(d))
            if (GetDlgItem(c, IDC_MERGE_OPTION))
                hook = c;
        ASSERT_NE(hook, nullptr);
        // The file clicked in the list ("[..]" comes first).
        RECT item{};
        SendDlgItemMessage(d, kFileList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(GetDlgItem(d, kFileList), &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    });
    agent.answerDialog([&](HWND d) {
        HWND hook = nullptr;
        for (HWND c : windowChildren(d))
            if (GetDlgItem(c, IDC_MERGE_OPTION))
                hook = c;
        ASSERT_NE(hook, nullptr);
        information = GetDlgItemString(hook, IDC_MERGE_FILE_INFO);
        auto* preview = dynamic_cast<AOffscreenDevice*>(tool->getPreviewDevice());
        ASSERT_TRUE(preview && preview->getBitmap());
        const int side = int(preview->Rect().Width() + 0.5);
        centre = preview->getBitmap()->GetPixel(side / 2, side / 2);
        corner = preview->getBitmap()->GetPixel(1, 1);
        middleEdge = preview->getBitmap()->GetPixel(side / 2, 2);
        EXPECT_EQ(preview->getBitmap()->WritePNG(VX_BINARY_DIR "/merge-preview.png"), 1);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/merge-dialog.png"), 1);
        SendMessage(GetDlgItem(hook, IDCANCEL), BM_CLICK, 0, 0);
    });
    engine->onToolCommand(kImportCommand);
    EXPECT_TRUE(ended());
    EXPECT_EQ(information, "box drawing");
    EXPECT_EQ(centre, RGB(0, 0, 0)) << "the diagonals cross in the middle";
    EXPECT_EQ(corner, RGB(0, 0, 0));
    EXPECT_EQ(middleEdge, RGB(255, 255, 255));
    EXPECT_EQ(tool->getPreviewDevice(), nullptr);
}

} // namespace

#endif
