// The shell classes the model relies on: the tool engine, the import filter lists, the merge
// tool's prompts and the document's shared-item tables.
#include "framework/CCommonDialogs.h"
#include "framework/CFrameWnd.h"
#include "gdi/CBitmap.h"
#include "linux/AScriptedAgent.h"
#include "support/ActiveViewScope.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APostScript.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AListener.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AShellServices.h"
#include "tavion/ui/AMergeTool.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "win/WinPath.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Stands for the colour dialog tool (found by that class name).
class AColorDlgTool : public ATool
{
    VX_DECLARE_PERSISTENT(AColorDlgTool)
  public:
    int onToolStart(const AFPoint&, void* data) override
    {
        // Keeps the start argument as it came, so a test can compare it with the address of the
        // item the dialog was opened for.
        started = data;
        return 1;
    }
    // Null until the first start. The pointer is only compared, never followed, because the item
    // it names is a local of the test.
    void* started = nullptr;
};
VX_IMPLEMENT_PERSISTENT(AColorDlgTool)

class OtherTool : public ATool
{
    VX_DECLARE_PERSISTENT(OtherTool)
  public:
    // Set in the constructor so that an instance made through the class table already answers to
    // this command number, which is the one passed to onToolCommand.
    OtherTool() { SetCommandID(0xC100); }
};
VX_IMPLEMENT_PERSISTENT(OtherTool)

// Import filters accepting files by extension.
template <int Priority, char Letter> class LetterFilter : public AImportFilter
{
  public:
    static const AString s_name;
    LetterFilter()
    {
        m_description = AString(std::string(1, Letter));
        m_priority = Priority;
        // Only the 'A' filter carries format 4; b, c and h all carry 2. A lookup by format 4
        // therefore has a single possible answer among these filters.
        m_format = Letter == 'A' ? 4 : 2;
    }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath& path, int) override
    {
        // Decides on the last character alone, so "x.c" belongs to 'c' and "drawing.b" to 'b',
        // while "notes.txt" ends in 't' and is taken by none of them.
        return path.Right(1) == AString(std::string(1, Letter));
    }
    // Imports nothing: the tests end at choosing a filter, so no object has to be built.
    AObject* importObject(AFile*, const AFPoint&, ADocument*) override { return nullptr; }
    AString getFileExtensions() const override { return AString(std::string("*.") + Letter); }
    // The preview: the device filled with the filter's own colour.
    int getPreviewImage(ADevice* device, AFile*, const AFRect& rect) override
    {
        // Gives b (200, 40, 0), c (0, 40, 200) and the others (0, 40, 0). The pixel read back from
        // the preview thus tells which filter drew it.
        const AColor colour(Letter == 'b' ? 200 : 0, 40, Letter == 'c' ? 200 : 0);
        // The fill has to stand between DrawStart and DrawEnd; the device is the merge tool's
        // preview device when the file dialog asks for a picture.
        device->DrawStart(nullptr, &colour);
        device->Fill(rect, colour);
        device->DrawEnd(nullptr);
        return 1;
    }
    static ARoot* create() { return new LetterFilter(); }
};
// One definition for each instantiation, giving "Filter_b", "Filter_A" and so on. The rows of the
// class table in SetUp spell the same names by hand, so a change here must be made there too.
template <int P, char L> const AString LetterFilter<P, L>::s_name(std::string("Filter_") + L);

class ChannelLog : public AListener
{
  public:
    std::vector<unsigned> messages;
    // Keeps just the message numbers, in order of arrival. The channel and the last argument are
    // dropped, so a log should be attached to one channel if the test cares where a message came
    // from.
    long listenMessage(unsigned, unsigned message, long) override
    {
        messages.push_back(message);
        return 0;
    }
};

class Shell : public ::testing::Test
{
  public:
    void SetUp() override
    {
        // Comes before the application is created, so that whatever it reads or writes during
        // start-up already goes to the hive in memory.
        ARegistry::useMemoryHive();
        // A program folder of its own: only the classes of the table below, none of the shipped
        // plug-ins.
        m_previousProgramFolder = vxProgramFolder();
        // The folder is a setting of the whole process, which is why the previous one is saved
        // first and put back in TearDown.
        vxSetProgramFolder(m_program.str());
        std::filesystem::create_directories(m_program.path() / "Plugins");
        app = std::make_unique<AApplication>();
        mainWnd = new APCMainFrame; // deletes itself with its window
        ASSERT_TRUE(mainWnd->Create(nullptr, "main", WS_POPUP, CRect(0, 0, 100, 100)));
        // Stops the purge timer so that it cannot fire in the middle of a test that pumps
        // messages, such as those running dialogs.
        mainWnd->KillTimer(APCMainFrame::kTimerPurge);
        app->m_pMainWnd = mainWnd;
        ASSERT_EQ(app->initialize(), 1);
        // Static, so the rows stay valid after SetUp returns. The first column is 2 for the tools,
        // 4 for the filters and 1 for the shape, whose third column names its edit tool; the row
        // starting with 0 ends the table. The filters are listed with priorities 1, 5, 3 and -1 on
        // purpose: neither the order by name nor the order by priority matches the order of the
        // rows.
        static APlugInClassEntry table[] = {
            {2, "AColorDlgTool", nullptr, 0, &AColorDlgTool::stcreateInstance, nullptr, nullptr},
            {2, "OtherTool", nullptr, 0, &OtherTool::stcreateInstance, nullptr, nullptr},
            {4, "Filter_b", nullptr, 0, &LetterFilter<1, 'b'>::create, nullptr, nullptr},
            {4, "Filter_A", nullptr, 0, &LetterFilter<5, 'A'>::create, nullptr, nullptr},
            {4, "Filter_c", nullptr, 0, &LetterFilter<3, 'c'>::create, nullptr, nullptr},
            {4, "Filter_h", nullptr, 0, &LetterFilter<-1, 'h'>::create, nullptr, nullptr},
            {1, "ShellShape", "OtherTool", 0, nullptr, nullptr, nullptr},
            {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
        };
        ASSERT_EQ(app->getConfig()->addClassTable(table), 1);
        // The application was initialized before the rows above were added, so the engine is
        // emptied and built again to pick up the two new tools.
        app->getToolEngine()->cleanup();
        app->getToolEngine()->initialize();
    }
    void TearDown() override
    {
        // The application goes first, while the frame it points to through m_pMainWnd still
        // exists. TearDown also runs when an assertion in SetUp failed, hence the checks on the
        // window that follow.
        app.reset();
        if (mainWnd && mainWnd->IsWindow())
            mainWnd->DestroyWindow();
        vxSetProgramFolder(m_previousProgramFolder);
    }
    vxtest::TempFolder m_program;
    std::string m_previousProgramFolder;
    // Not owned here: destroying the window also deletes the object, so the pointer must not be
    // used after that.
    APCMainFrame* mainWnd = nullptr;
    std::unique_ptr<AApplication> app;
};

} // namespace

TEST_F(Shell, ToolEngineSwitchesAndAnnounces)
{
    AToolEngine* engine = app->getToolEngine();
    // The two tools of the table and the core's merge tool.
    ASSERT_EQ(engine->getToolArraySize(), 3);
    EXPECT_EQ(app->getConfig()->isToolClassSupported("OtherTool"), 1);
    EXPECT_EQ(app->getConfig()->isToolClassSupported("Nothing"), 0);
    ChannelLog log;
    // Attached before the first command, so the log holds the complete sequence of announcements.
    // The log is a local while the application lives until TearDown, so it has to be detached
    // before the test ends.
    app->attachListener(kChannelToolChange, &log);
    EXPECT_EQ(engine->getActiveTool(), nullptr);
    EXPECT_EQ(engine->onToolCommand(0xC100u), 1);
    ATool* other = engine->getToolByCommandID(0xC100);
    ASSERT_TRUE(other);
    EXPECT_EQ(engine->getActiveTool(), other);
    EXPECT_EQ(log.messages, (std::vector<unsigned>{kToolWillStart, kToolStarted}));
    // Choosing the current tool again counts as success but announces nothing: the log stays at
    // two messages.
    EXPECT_EQ(engine->onToolCommand(0xC100u), 1); // already current
    EXPECT_EQ(log.messages.size(), 2u);
    // A command number that no tool carries is refused with 0.
    EXPECT_EQ(engine->onToolCommand(0xBEEFu), 0);

    // A colour item's property dialog is the colour dialog tool, handed the item.
    ARGBColorItem item(AColor(1, 2, 3));
    // The null result does not mean that nothing happened; the effect shows in the tool, which is
    // started with the item and becomes the active one.
    EXPECT_EQ(item.doPropertyDialogBox(), nullptr);
    auto* dlg = static_cast<AColorDlgTool*>(engine->getToolByName("AColorDlgTool"));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->started, &item);
    EXPECT_EQ(engine->getActiveTool(), dlg);
    EXPECT_EQ(other->getState(), ATool::eInactive);
    app->detachListener(kChannelToolChange, &log);
}

TEST_F(Shell, ImportFilterLists)
{
    // Four filters are in the table but three are counted: the one with priority -1 is left out of
    // the list.
    ASSERT_EQ(AImportFilter::getFilterListSize(1), 3);
    // The index runs alphabetically, A, b, c, although the table lists b before A.
    EXPECT_EQ(AImportFilter::getFilterByIndex(0)->getFilterDescription(), AString("A"));
    EXPECT_EQ(AImportFilter::getFilterByIndex(1)->getFilterDescription(), AString("b"));
    EXPECT_EQ(AImportFilter::getFilterByIndex(2)->getFilterDescription(), AString("c"));
    EXPECT_EQ(AImportFilter::getFilterByIndex(3), nullptr);
    // Priority 0 means the first place, not the value 0. The values 5, 3 and 1 put A first, then
    // c, then b.
    EXPECT_EQ(AImportFilter::getFilterByPriority(0)->getClassName(), AString("Filter_A"));
    EXPECT_EQ(AImportFilter::getFilterByPriority(1)->getClassName(), AString("Filter_c"));
    // The filter with the negative priority is missing from the ordinary lookup by name and is
    // found only through the separate one for hidden filters.
    EXPECT_EQ(AImportFilter::getFilterByName(AString("Filter_h")), nullptr);
    ASSERT_TRUE(AImportFilter::getHidenFilterByName(AString("Filter_h")));
    EXPECT_EQ(AImportFilter::getFilterByType(AFilePath("x.c"), 0)->getClassName(), AString("Filter_c"));
    // Filter_h would accept this name, so the null shows that the search by file skips hidden
    // filters altogether.
    EXPECT_EQ(AImportFilter::getFilterByType(AFilePath("x.h"), 0), nullptr);
    EXPECT_EQ(AImportFilter::getFilterByFormat(4)->getClassName(), AString("Filter_A"));
    AFilePath path("drawing.b");
    // With -1 every listed filter may answer. With an index, only that filter is asked: 1 is b,
    // which accepts "drawing.b", and 0 is A, which refuses it, so the result is null.
    EXPECT_EQ(AMergeTool::GetFilterByNameAndIndex(path, -1)->getClassName(), AString("Filter_b"));
    EXPECT_EQ(AMergeTool::GetFilterByNameAndIndex(path, 1)->getClassName(), AString("Filter_b"));
    EXPECT_EQ(AMergeTool::GetFilterByNameAndIndex(path, 0), nullptr);
}

TEST_F(Shell, MergeToolFileChoice)
{
    // The core's merge tool is the one the tool engine made from the built-in class table; it is
    // named as the merge tool only while its dialog or placement runs.
    auto* merge = dynamic_cast<AMergeTool*>(app->getToolEngine()->getToolByName("AMergeTool"));
    ASSERT_TRUE(merge);
    EXPECT_EQ(AMergeTool::gMergeTool, nullptr);
    AMergeTool& tool = *merge;

    // The filter list: "All Readable" with the patterns by priority, "All Files", each filter.
    std::unique_ptr<char[]> list(tool.BuildFilterList());
    std::vector<std::string> parts;
    // The list is a run of zero-terminated strings closed by an empty one. Each step skips the
    // text and its terminator, so "All Readable" with its 12 characters moves the pointer by 13.
    for (const char* at = list.get(); *at; at += std::strlen(at) + 1)
        parts.emplace_back(at);
    // Two orders meet here: the joined patterns go by priority (A, c, b), the single filters by
    // index (A, b, c). Counting pairs from 0, "b" is entry 3 of the type list, which the cancel
    // case below relies on.
    EXPECT_EQ(parts, (std::vector<std::string>{"All Readable", "*.A;*.C;*.B", "All Files (*.*)", "*.*", "A",
                                               "*.A", "b", "*.b", "c", "*.c"}));

    vxtest::TempFolder folder("merge-choice");
    for (const char* name : {"one.b", "two.c", "notes.txt"})
        std::ofstream(folder.file(name)) << "x";
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The merge tool's template is a child window of the file dialog and is recognised by its
    // option control. The result is null if no child has it.
    auto hookOf = [](HWND d) {
        for (HWND c : windowChildren(d))
            if (GetDlgItem(c, IDC_MERGE_OPTION))
                return c;
        return HWND(nullptr);
    };
    std::vector<std::string> listed;
    bool standardOkHidden = false;
    RECT previewRect{};
    // This handler leaves the dialog open after its click, and the next one continues in the same
    // dialog. Splitting them lets the selection take effect before the description and the preview
    // are read.
    agent.answerDialog([&](HWND d) {
        HWND hook = hookOf(d);
        ASSERT_NE(hook, nullptr);
        standardOkHidden = !IsWindowVisible(GetDlgItem(d, IDOK));
        GetWindowRect(GetDlgItem(hook, IDC_MERGE_PREVIEW), &previewRect);
        for (LRESULT i = 0, n = SendDlgItemMessage(d, kFileList, LB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[260] = {};
            SendDlgItemMessage(d, kFileList, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            listed.emplace_back(text);
        }
        // The preview switched on, then the first file clicked.
        SendMessage(GetDlgItem(hook, IDC_MERGE_PREVIEW_ON), BM_CLICK, 0, 0);
        RECT item{};
        // Row 0 is "[..]", so the first file is row 1. The rectangle is in the list's client
        // coordinates and must be converted before the click, which takes screen positions.
        SendDlgItemMessage(d, kFileList, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
        POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(GetDlgItem(d, kFileList), &p);
        AInput::click(AInput::Button::left, p.x, p.y);
    });
    std::string information;
    COLORREF previewMiddle = 0;
    agent.answerDialog([&](HWND d) {
        HWND hook = hookOf(d);
        ASSERT_NE(hook, nullptr);
        information = GetDlgItemString(hook, IDC_MERGE_FILE_INFO);
        // The device can only be examined from inside the handler, since it is gone once the
        // dialog has closed.
        auto* preview = dynamic_cast<AOffscreenDevice*>(tool.getPreviewDevice());
        ASSERT_TRUE(preview && preview->getBitmap());
        previewMiddle = preview->getBitmap()->GetPixel(20, 20);
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/merge-file-dialog.png"), 1);
        // The template's own OK: the hook passes it on to the file dialog.
        SendMessage(GetDlgItem(hook, IDOK), BM_CLICK, 0, 0);
    });
    // No file called "start" exists; the path serves to open the dialog in this folder.
    AFilePath path(folder.file("start").c_str());
    // The result fits the position in the type list less the two leading entries: "All Readable"
    // is entry 0, and 0 - 2 = -2.
    EXPECT_EQ(tool.DoGetFile(path, AString("Import")), -2) << "chosen under All Readable";
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "one.b", "two.c"}));
    EXPECT_TRUE(standardOkHidden);
    EXPECT_EQ(previewRect.right - previewRect.left, previewRect.bottom - previewRect.top)
        << "a square preview";
    EXPECT_EQ((previewRect.right - previewRect.left) % 4, 0);
    EXPECT_EQ(information, "b") << "the filter that reads the file describes it";
    EXPECT_EQ(previewMiddle, AColor(200, 40, 0).getColorRef()) << "the filter drew its preview";
    EXPECT_EQ(std::string(path.hostPath()), folder.file("one.b"));
    EXPECT_EQ(tool.getPreviewOn(), 1);
    EXPECT_EQ(tool.getPreviewDevice(), nullptr) << "the preview goes with the dialog";
    EXPECT_EQ(std::string(tool.getLastFolder().hostPath()), folder.str());

    // A cancel keeps the path and the filter index shown when the dialog closed; the prompt for a
    // missing file is the same choice.
    agent.answerDialog([&](HWND d) {
        // CB_SETCURSEL does not notify the parent window, so the change message is sent by hand.
        // Entry 3 less the two leading entries gives filter index 1, the file kind expected
        // afterwards.
        SendDlgItemMessage(d, kFileTypeList, CB_SETCURSEL, 3, 0);
        SendMessage(d, WM_COMMAND, MAKEWPARAM(kFileTypeList, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(d, kFileTypeList)));
        SendMessage(GetDlgItem(hookOf(d), IDCANCEL), BM_CLICK, 0, 0);
    });
    // A cancel returns -3, which lies below the -2 of "All Readable" and so cannot be mistaken for
    // a choice.
    EXPECT_EQ(tool.promptForFile(path, AString("Locate")), -3);
    EXPECT_EQ(std::string(path.hostPath()), folder.file("one.b"));
    EXPECT_EQ(tool.getFileKind(), 1) << "the filter \"b\" was shown";
    // Zero means that no prompt appeared beyond those answered above.
    EXPECT_EQ(agent.unscripted(), 0);
}

TEST_F(Shell, RelinkingPlacedPostScriptChoosesThroughTheMergeTool)
{
    auto* merge = dynamic_cast<AMergeTool*>(app->getToolEngine()->getToolByName("AMergeTool"));
    ASSERT_TRUE(merge);
    AMergeTool& tool = *merge;
    vxtest::TempFolder folder("relink-choice");
    std::ofstream(folder.file("found.eps")) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // A kind other than "All Readable", so that both the temporary switch and the return to the
    // old value can be seen.
    tool.setFileKind(1);

    // Yes to the question, then the merge tool's dialog offering every readable file: the chosen
    // file becomes the path; the kind of file offered is restored afterwards.
    int shownType = -1;
    bool hooked = false;
    agent.answerMessageBox(IDYES);
    // Only looks at the dialog and leaves it open; the answer queued after it picks the file. The
    // answers are used in the order in which they are queued.
    agent.answerDialog([&](HWND d) {
        shownType = int(SendDlgItemMessage(d, kFileTypeList, CB_GETCURSEL, 0, 0));
        for (HWND c : windowChildren(d))
            hooked = hooked || GetDlgItem(c, IDC_MERGE_OPTION) != nullptr;
    });
    vxtest::answerFileDialog(agent, folder.file("found.eps"));
    AFilePath path(folder.file("gone.eps").c_str());
    // The path is passed by reference and rewritten with the chosen file. The returned object
    // belongs to the caller, and deleting it is harmless even if it is null.
    delete APostScript::loadPSObjects(path, 0, nullptr, AString());
    EXPECT_EQ(std::string(path.hostPath()), folder.file("found.eps"));
    EXPECT_EQ(shownType, 0) << "\"All Readable\" offered";
    EXPECT_TRUE(hooked) << "the merge tool's own template";
    EXPECT_EQ(tool.getFileKind(), 1);
    const auto asked = agent.prompts();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].text,
              "PostScript \"" + folder.file("gone.eps") + "\" is missing. Do you want to locate it?");
    EXPECT_EQ(asked[1].kind, AUserPrompt::Kind::Dialog);
    EXPECT_EQ(asked[1].text, "Select PostScript");
    EXPECT_EQ(agent.unscripted(), 0);

    // A cancelled dialog keeps the path.
    agent.clear();
    agent.answerMessageBox(IDYES);
    // An empty answer cancels the file dialog, so the load gives null and the path keeps its old
    // text.
    vxtest::answerFileDialog(agent, std::nullopt);
    AFilePath missing(folder.file("gone.eps").c_str());
    EXPECT_EQ(APostScript::loadPSObjects(missing, 0, nullptr, AString()), nullptr);
    EXPECT_EQ(std::string(missing.hostPath()), folder.file("gone.eps"));
    EXPECT_EQ(tool.getFileKind(), 1);
    EXPECT_EQ(agent.unscripted(), 0);
}

TEST_F(Shell, DocumentTablesDeduplicate)
{
    AOSDocument doc;
    doc.initializeNewDocument();
    ADocView view(&doc);
    // The pens below are given no document, yet their items turn up in this one's tables; making
    // its view the active one is what connects them.
    vxtest::ActiveViewScope active(&view);
    AColorItem* red = doc.addColor(AColor(255, 0, 0), 0);
    EXPECT_EQ(doc.addColor(AColor(255, 0, 0), 0), red);
    ASSERT_TRUE(doc.getColorTable());
    // Counted after red was asked for twice but before the variant with flag 1 is added, which
    // accounts for the one extra entry expected at the end.
    const auto colours = doc.getColorTable()->GetCount();
    EXPECT_TRUE(doc.getColorTable()->Find(red));
    // The second argument is part of the identity: the same colour with another flag is an entry
    // of its own.
    EXPECT_NE(doc.addColor(AColor(255, 0, 0), 1), red);
    {
        APen a(red, 0.1);
        APen b(red, 0.1);
        EXPECT_EQ(a.getPenItem(), b.getPenItem());
        EXPECT_EQ(a.isOwnerPen(), 0);
        // The two pens account for both references, so the table's own entry is not counted.
        EXPECT_EQ(a.getPenItem()->getRefCount(), 2);
        APen wide(red, 0.2);
        EXPECT_NE(wide.getPenItem(), a.getPenItem());
        AReferTable* pens = doc.getReferenceManager()->getReferTable("APenItem");
        ASSERT_TRUE(pens);
        EXPECT_TRUE(pens->Find(a.getPenItem()));
        EXPECT_TRUE(pens->Find(wide.getPenItem()));
        // Three pens were made and the colour table did not grow on their account, as they share
        // the red item.
        EXPECT_EQ(doc.getColorTable()->GetCount(), colours + 1);
    }
}

TEST_F(Shell, SubstitutePenFollowsTheGivenPen)
{
    app->setDefaultOutlineColor(AColor(0, 0, 255));
    APen like(AColor(1, 2, 3), 0.2, 1, 0, 1, 9.0f);
    // The substitute takes width, style, cap and miter limit from the given pen, while its colour
    // comes from the default outline colour set above.
    APen* substitute = app->makeSubstitutePen(like);
    ASSERT_TRUE(substitute);
    EXPECT_DOUBLE_EQ(substitute->Width(), 0.2);
    EXPECT_EQ(substitute->Style(), 1);
    EXPECT_EQ(substitute->CapStyle(), 0);
    EXPECT_FLOAT_EQ(substitute->MiterLimit(), 9.0f);
    EXPECT_EQ(substitute->Color(), AColor(0, 0, 255));
    APen thin(AColor(1, 2, 3), 0.01);
    // A thin width is passed on as it is, not raised to some minimum.
    EXPECT_DOUBLE_EQ(app->makeSubstitutePen(thin)->Width(), 0.01);
    // Unlike the pens that share an item in a document's table, which report 0, this one is an
    // owner pen.
    EXPECT_EQ(app->getSubstitutePen()->isOwnerPen(), 1);
}

TEST_F(Shell, ViewOwnsItsDrawingState)
{
    AOSDocument doc;
    doc.initializeNewDocument();
    ADocView view(&doc);
    ASSERT_TRUE(view.getScreenInfo());
    ASSERT_TRUE(view.getDrawInfo());
    EXPECT_EQ(view.getDrawInfo()->getDocView(), &view);
    EXPECT_EQ(view.getDrawInfo()->getShowFillFlag(), 1);
    ADevice* device = view.getDrawDevice();
    ASSERT_TRUE(device);
    // A device obtained from the view is handed back to the same view; releasing null is accepted
    // and does nothing.
    view.releaseDrawDevice(device);
    view.releaseDrawDevice(nullptr);
    EXPECT_EQ(view.getCurDatabase(), doc.getDatabase(0));
}

TEST_F(Shell, EditToolAndActiveUnitType)
{
    // The tool comes from the third column of the "ShellShape" row in SetUp.
    EXPECT_EQ(VXGetEditTool("ShellShape"), app->getToolEngine()->getToolByName("OtherTool"));
    // Needed beside the comparison above, which would also hold if both lookups gave null.
    EXPECT_NE(VXGetEditTool("ShellShape"), nullptr);
    EXPECT_EQ(VXGetEditTool("AGroup"), nullptr); // "NoEditTool" is no tool
    EXPECT_EQ(VXGetEditTool("Nothing"), nullptr);

    // Has to run before the view is made active below; without one the answer is 0.
    EXPECT_EQ(VXGetActiveUnitType(), 0); // no active view
    AOSDocument doc;
    doc.initializeNewDocument();
    ADocView view(&doc);
    vxtest::ActiveViewScope active(&view);
    ASSERT_TRUE(doc.getRulerInfo());
    doc.getRulerInfo()->setUnitType(kUnitMillimeters);
    EXPECT_EQ(VXGetActiveUnitType(), static_cast<int>(kUnitMillimeters));
}

// Figures ask the shell about the active view, which is null while no document is open (a plug-in
// loading a figure, a filter before the first view): the answers are empty, never a crash.
TEST_F(Shell, ViewQuestionsWithoutAViewHaveNoAnswer)
{
    AShellServices& shell = AShellServices::get();
    // The rest of the test means something only while no view is active, so it stops here
    // otherwise.
    ASSERT_EQ(shell.getActiveView(), nullptr);
    EXPECT_EQ(shell.getSelection(nullptr), nullptr);
    EXPECT_EQ(shell.getDocument(nullptr), nullptr);
    EXPECT_EQ(shell.getCurDatabase(nullptr), nullptr);
    EXPECT_EQ(shell.getViewFilter(nullptr), nullptr);
    // An arbitrary starting value: finding it unchanged shows that a failed query leaves the
    // output alone.
    double scale = 7.0;
    EXPECT_FALSE(shell.getViewScale(nullptr, scale));
    EXPECT_EQ(scale, 7.0);
    // Starts out non-empty, because here, unlike with the scale, the output must be overwritten
    // with an empty rectangle.
    AFRect rect(1, 2, 3, 4);
    shell.getViewRect(nullptr, &rect);
    EXPECT_EQ(rect.Width(), 0.0);
    EXPECT_EQ(rect.left, 0.0);
}
