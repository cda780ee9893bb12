// Loading command profiles into the application: the menus and tables go into the main frame, the
// document template and every drawing window; reloading asks first; a profile that does not read
// or cannot be opened leaves the working menus; the recent profiles survive a restart.
#include "FrameFixture.h"
#include "Square.h"

#include "framework/CDocTemplate.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/AUPCFile.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinInput.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// AFilePath takes a plain function for the program folder, which cannot capture the fixture; the
// folder therefore passes through this global.
std::string g_programFolder;

std::string programFolder()
{
    return g_programFolder;
}

// The texts of a menu's entries: owner-drawn ones by their item's text, separators as "-",
// pop-ups as "<caption>>".
std::vector<std::string> entries(HMENU menu)
{
    // A separator is recognized first, whatever else its type says. An entry that is neither a
    // separator nor owner-drawn with data is taken for a pop-up and gets the ">", so a pop-up
    // drawn by its owner appears without it.
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFO info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA | MIIM_FTYPE | MIIM_SUBMENU;
        GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MF_SEPARATOR) {
            out.push_back("-");
        } else if (info.dwItemData && (info.fType & MF_OWNERDRAW)) {
            out.push_back(reinterpret_cast<CIconMenuItem*>(info.dwItemData)->getText().c_str());
        } else {
            // The buffer holds 127 characters and the end mark; longer captions would be cut.
            char text[128] = {};
            GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.push_back(std::string(text) + ">");
        }
    }
    return out;
}

// Loads profiles from a temporary folder that takes the place of the program folder, with a main
// frame, a document template and a palette manager ready to receive the result. Prompts go to the
// scripted agent, so a test that expects a question must queue the answer before it calls
// loadProfile.
class ProfileLoad : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        shipped = AFilePath::GetExecutableDir().hostPath() + "/Profiles/default.upc";
        FrameFixture::SetUp();
        app->m_pMainWnd = main;
        // The template has no resource and no classes: the tests use it only to hold documents,
        // menus and tables. It is handed to the application and not deleted by the fixture.
        docTemplate = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
        app->AddDocTemplate(docTemplate);
        // The trailing slash is part of the folder as AFilePath is given it.
        g_programFolder = folder.str() + "/";
        AFilePath::setProgramFolderFunction(&programFolder);
        fs::create_directories(folder.path() / "Profiles");
        // The shipped profile is copied, so tests can add profiles next to it without touching the
        // original.
        fs::copy_file(shipped, folder.path() / "Profiles" / "default.upc");
        scope.emplace(agent);
        manager = std::make_unique<AToolGUIManager>();
    }
    void TearDown() override
    {
        // The profile goes first, then the manager of its palettes, and the agent's scope after
        // both. All of this comes before the base class takes down the frame and the application.
        file.reset();
        manager.reset();
        scope.reset();
        // The profile is the class's own until deleted: the tests after these start without one.
        AUPCFile::deleteInstance();
        // Back to the platform layer's program folder, which later tests set through it.
        AFilePath::setProgramFolderFunction(&vxProgramFolder);
        FrameFixture::TearDown();
    }
    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the next line loads it.
        std::ofstream(folder.path() / "Profiles" / name) << text;
    }
    // The texts of the prompts since the agent was created or last cleared. They add up over
    // several loads, which is why tests look at the last one or at a count.
    std::vector<std::string> texts()
    {
        std::vector<std::string> out;
        for (const AUserPrompt& prompt : agent.prompts())
            out.push_back(prompt.text);
        return out;
    }

    std::string shipped;
    vxtest::TempFolder folder{"upc-load"};
    CMultiDocTemplate* docTemplate = nullptr;
    AScriptedAgent agent;
    // Optional, so that the scope can begin in SetUp and end in TearDown rather than with the
    // fixture object.
    std::optional<AUserAgentScope> scope;
    std::unique_ptr<AToolGUIManager> manager;
    std::unique_ptr<AUPCFile> file = std::make_unique<AUPCFile>();
};

TEST_F(ProfileLoad, MenusAndTablesGoIntoTheFrameTheTemplateAndDrawingWindows)
{
    APCChildFrame* drawing = openDrawing();
    ASSERT_NE(drawing, nullptr);
    // The template did not open this document itself, so template, document and view are linked by
    // hand. The end of the test undoes the links in reverse order.
    docTemplate->AddDocument(doc.get());
    // The fixture owns the document: it must not go with its last view.
    doc->m_bAutoDelete = FALSE;
    doc->AddView(childView);
    ASSERT_EQ(file->loadProfile(AString("default.upc")), 1);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(file->isActive(), 1);
    EXPECT_EQ(file->getLoadCount(), 1);
    ASSERT_NE(file->getMainMenu(), nullptr);
    ASSERT_NE(file->getDocumentMenu(), nullptr);
    ASSERT_NE(file->getDefaultAccelerator(), nullptr);
    // A drawing window is active: the frame shows the document menu.
    EXPECT_EQ(main->GetMenuHandle(), file->getDocumentMenu());
    // The default menu is the main menu, whichever of the two the frame shows at the moment.
    EXPECT_EQ(main->m_hMenuDefault, file->getMainMenu());
    EXPECT_EQ(main->m_hAccelTable, file->getDefaultAccelerator());
    EXPECT_EQ(docTemplate->m_hMenuShared, file->getDocumentMenu());
    EXPECT_EQ(docTemplate->m_hAccelTable, file->getDefaultAccelerator());
    EXPECT_NE(docTemplate->m_hMenuInPlace, nullptr);
    EXPECT_NE(docTemplate->m_hAccelInPlace, nullptr);
    EXPECT_EQ(docTemplate->m_hMenuEmbedding, file->getDocumentMenu());
    EXPECT_EQ(drawing->m_hMenuShared, file->getDocumentMenu());
    EXPECT_EQ(drawing->m_hAccelShared, file->getDefaultAccelerator());

    // The top level is read with plain captions, so its entries carry the ">" of a pop-up.
    const std::vector<std::string> bar = entries(file->getMainMenu());
    EXPECT_EQ(bar, (std::vector<std::string>{"&File>", "&View>", "&Help>"}));
    // Shortcuts after a tab, separators neither leading, trailing nor doubled.
    const std::vector<std::string> fileMenu = entries(GetSubMenu(file->getMainMenu(), 0));
    EXPECT_EQ(fileMenu, (std::vector<std::string>{"&New\tCtrl+N", "&Open...\tCtrl+O", "-", "P&rint Setup...",
                                                  "-", "Recent File", "-", "Command Pro&file...",
                                                  "Recent Profile &1", "Recent Profile &2",
                                                  "Recent Profile &3", "Recent Profile &4", "-", "E&xit"}));
    // The second pop-up of the document menu. The part after the tab comes from the profile's
    // accelerator table, and entries without a shortcut have no tab.
    const std::vector<std::string> edit = entries(GetSubMenu(file->getDocumentMenu(), 1));
    EXPECT_EQ(edit, (std::vector<std::string>{
                        "&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C",
                        "&Paste\tCtrl+V", "Paste &Special...", "&Delete\tDelete", "-", "Select &All\tCtrl+A",
                        "D&uplicate\tCtrl+D", "-", "Insert &Object...", "&Kern Pair..."}));
    AString text;
    // The number is the command behind "Copy", whose entry in the menu above shows the same
    // Ctrl+C.
    EXPECT_EQ(file->getToolHotKeyString(0xE122u, text), 1);
    EXPECT_EQ(std::string(text.c_str()), "Ctrl+C");
    // The fixture still owns the document, so it is taken out of the view and the template before
    // they go.
    doc->RemoveView(childView);
    docTemplate->RemoveDocument(doc.get());
}

TEST_F(ProfileLoad, MenusLeaveOutUnknownNamesAndStraySeparators)
{
    // A profile with gaps on purpose: "Missing" is no command at all, and "ANoTool" is a command
    // whose tool the engine does not have.
    write("odd.upc", R"((
      ( (ACT_MAINAPP, "A", 100, ACT_USER, 7) (ACT_FROMTOOL, "ANoTool", 0) )
      (
        ("IDR_MAINFRAME", ( (POPUP, "&Top", (
            SEPARATOR SEPARATOR (MENUITEM, "A", "&A") SEPARATOR SEPARATOR (MENUITEM, "Missing", "M")
            (MENUITEM, "ANoTool", "T") (POPUP, "Sub", ((MENUITEM, "Missing", "x"))) SEPARATOR ))))
        ("IDR_APPTYPE", ()) ("IDR_OLECNTR", ())
      )
      ( (IDR_MAINFRAME, ( ("A", "VK_F2", ACF_FVIRTKEY, ACF_FALT) )) (IDR_OLECNTR, ()) )
      ()
    ))");
    ASSERT_EQ(file->loadProfile(AString("odd.upc")), 1);
    // The two leading separators go. "A" stays with the shortcut of its accelerator entry, and the
    // next two separators become one. "Missing" and "ANoTool" are left out, "Sub" stays although
    // its only entry is unknown, and the trailing separator goes.
    const std::vector<std::string> top = entries(GetSubMenu(file->getMainMenu(), 0));
    // The empty pop-up is still appended, drawn by its owner below the top level.
    EXPECT_EQ(top, (std::vector<std::string>{"&A\tAlt+F2", "-", "&Sub"}));
    // No drawing window: the frame shows the main menu.
    EXPECT_EQ(main->GetMenuHandle(), file->getMainMenu());
}

TEST_F(ProfileLoad, ReloadingTheCurrentProfileAsksFirst)
{
    ASSERT_EQ(file->loadProfile(AString("default.upc")), 1);
    const HMENU first = file->getMainMenu();
    agent.answerMessageBox(AButton::no);
    // The name is compared without regard to case, so this counts as the profile in use. Answering
    // no still returns 1: the wanted profile is loaded, and nothing was replaced.
    EXPECT_EQ(file->loadProfile(AString("Default.UPC")), 1);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "The profile you are loading is currently being used, reload anyway?");
    EXPECT_EQ(file->getMainMenu(), first);
    EXPECT_EQ(file->getLoadCount(), 1);

    agent.answerMessageBox(AButton::yes);
    EXPECT_EQ(file->loadProfile(AString("default.upc")), 1);
    EXPECT_EQ(texts().size(), 2u);
    // The count goes up only for a load that was carried out, so the refused one above left it at
    // 1.
    EXPECT_EQ(file->getLoadCount(), 2);
    // The handles can be compared because the old menu still exists while the new one is made;
    // otherwise the new one could be given the same value.
    EXPECT_NE(file->getMainMenu(), first);
    // The old menus went once the new ones were in.
    EXPECT_FALSE(IsMenu(first));
    EXPECT_EQ(main->GetMenuHandle(), file->getMainMenu());
}

TEST_F(ProfileLoad, ACorruptOrUnopenableProfileKeepsTheWorkingMenus)
{
    ASSERT_EQ(file->loadProfile(AString("default.upc")), 1);
    // The state of the working profile, to be compared after the four failing loads below.
    const HMENU menu = file->getMainMenu();
    const HACCEL table = file->getDefaultAccelerator();
    const int commands = file->getCommandList().getCount();
    write("bad.upc", "((ACT_MAINAPP, \"A\", 1)");
    EXPECT_EQ(file->loadProfile(AString("bad.upc")), 0);
    // One broken file gives two prompts: the parser's own report with the position, then the
    // message of the load.
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[0],
              "\nCatch UPC File Error [1,3]:\n Item: readEndItemSymbol\nReason: File Format Error!\n");
    EXPECT_EQ(texts()[1], "This profile is corrupted. Try using another one");
    // A profile without the required menus fails too.
    write("partial.upc", "(()()()())");
    // The four empty lists are well formed, so this one fails on its content and not in the
    // parser.
    EXPECT_EQ(file->loadProfile(AString("partial.upc")), 0);
    // A name that is no regular file.
    fs::create_directories(folder.path() / "Profiles" / "folder.upc");
    // A folder exists under that name, but it is not a file. Here the load says that the profile
    // cannot be opened, rather than that it is corrupted.
    EXPECT_EQ(file->loadProfile(AString("folder.upc")), 0);
    EXPECT_EQ(texts().back(), "The profile \"folder.upc\" cannot be opened.");
    // The link leads to a profile that reads well, so the refusal is for the link itself and not
    // for its content.
    fs::create_symlink(folder.path() / "Profiles" / "default.upc", folder.path() / "Profiles" / "link.upc");
    EXPECT_EQ(file->loadProfile(AString("link.upc")), 0);

    // The failed loads changed nothing: the menu still exists and is shown, and table, command
    // list, load count and current name are those of the first load.
    EXPECT_TRUE(IsMenu(menu));
    EXPECT_EQ(main->GetMenuHandle(), menu);
    EXPECT_EQ(main->m_hAccelTable, table);
    EXPECT_EQ(file->getMainMenu(), menu);
    EXPECT_EQ(file->getCommandList().getCount(), commands);
    EXPECT_EQ(file->getLoadCount(), 1);
    EXPECT_EQ(std::string(file->getMRUListMgr().getCurrentName().c_str()), "default.upc");
}

TEST_F(ProfileLoad, NamesAreFoundWithoutRegardToCase)
{
    // About the smallest profile that loads: no commands and no toolbars, but the three menus and
    // the two accelerator tables, all empty.
    write("Shop.upc", "(() ((\"IDR_MAINFRAME\", ()) (\"IDR_APPTYPE\", ()) (\"IDR_OLECNTR\", ())) "
                      "((IDR_MAINFRAME, ()) (IDR_OLECNTR, ())) ())");
    ASSERT_EQ(file->loadProfile(AString("shop.UPC")), 1);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(file->getCommandList().getCount(), 0);
    // The recent list keeps the name as the caller wrote it, not as the file is spelled on disk.
    EXPECT_EQ(std::string(file->getMRUListMgr().getName(0).c_str()), "shop.UPC");
    // A name that is not there loads the default profile.
    ASSERT_EQ(file->loadProfile(AString("none.upc")), 1);
    // Shop.upc has no commands, so a count above 0 shows that another profile was read.
    EXPECT_GT(file->getCommandList().getCount(), 0);
    EXPECT_EQ(std::string(file->getMRUListMgr().getName(0).c_str()), "default.upc");
    // Names with a folder are not looked up.
    EXPECT_EQ(file->loadProfile(AString("../Profiles/Shop.upc")), 1);
    // The result 1 does not tell which profile is in use. Shop.upc exists under the path given, so
    // the current name is what shows that it was not loaded.
    EXPECT_EQ(std::string(file->getMRUListMgr().getCurrentName().c_str()), "default.upc");
}

TEST_F(ProfileLoad, TheRecentListSurvivesARestartAndKeepsFour)
{
    {
        // The list lives in a block of its own, so it is gone before the second one is created
        // below and reads what was kept.
        AUPCMRUListManager recent(1);
        for (const char* name : {"a.upc", "b.upc", "c.upc", "d.upc"})
            recent.addName(name);
        // New names go to the front, so the list is d, c, b, a. "B.UPC" matches b.upc without
        // regard to case: it becomes the current one at index 2, and the list keeps its order and
        // its spelling.
        recent.addName("B.UPC");
        EXPECT_EQ(recent.getCurrentIndex(), 2);
        // A name not yet in the list goes to the front and becomes current. The list is then e, d,
        // c, b, and a.upc has dropped off the end.
        recent.addName("e.upc");
        EXPECT_EQ(recent.getCurrentIndex(), 0);
        EXPECT_EQ(std::string(recent.getName(3).c_str()), "b.upc");
        EXPECT_EQ(recent.getCount(), 4);
    }
    AUPCMRUListManager restored(1);
    EXPECT_EQ(std::string(restored.getCurrentProfile().c_str()), "e.upc");
    EXPECT_EQ(std::string(restored.getName(1).c_str()), "d.upc");
    EXPECT_EQ(std::string(restored.getName(3).c_str()), "b.upc");
}

TEST_F(ProfileLoad, AStoredListIsPaddedToFourNames)
{
    AMemFile memory;
    {
        // Writes the stored form by hand, a number under tag 1 and the names under tag 2, so that
        // the list can hold fewer than four names. The block ends the archive before the memory
        // file is rewound and read.
        AArchive out(&memory, AArchive::store);
        out.TagStart();
        out.Tag(1) << uint32_t(3);
        AStringArray two;
        two.Add("x.upc");
        two.Add("y.upc");
        two.Serialize(out.Tag(2));
        out.TagEnd();
    }
    memory.SeekToBegin();
    AArchive in(&memory, AArchive::load);
    AUPCMRUListManager recent;
    recent.vextoSerialize(in);
    // Two names were stored and four come back; the places after x.upc and y.upc are filled with
    // empty names.
    EXPECT_EQ(recent.getCount(), 4);
    EXPECT_EQ(recent.getCurrentIndex(), 0);
    EXPECT_EQ(std::string(recent.getCurrentProfile().c_str()), "x.upc");
    EXPECT_TRUE(recent.getName(3).IsEmpty());
}

TEST_F(ProfileLoad, RepeatedReloadsDestroyWhatTheyReplace)
{
    std::vector<HMENU> menus;
    for (int i = 0; i < 5; ++i) {
        // The first load asks nothing. An answer queued for it would be left over and serve a
        // later question.
        if (i > 0)
            agent.answerMessageBox(AButton::yes);
        ASSERT_EQ(file->loadProfile(AString("default.upc")), 1);
        menus.push_back(file->getMainMenu());
        menus.push_back(file->getDocumentMenu());
    }
    // Five loads give ten handles, two from each. Indexes 0 to 7 belong to replaced profiles and
    // must be gone; 8 and 9 are the menus in use.
    for (std::size_t i = 0; i + 2 < menus.size(); ++i)
        EXPECT_FALSE(IsMenu(menus[i])) << i;
    EXPECT_TRUE(IsMenu(menus[menus.size() - 1]));
    EXPECT_TRUE(IsMenu(menus[menus.size() - 2]));
    // The number stays at 3 after five loads, so replaced profiles leave no resources behind in
    // the count.
    const int resources = file->getResourceCount();
    EXPECT_EQ(resources, 3);
}

} // namespace

namespace
{

// Every name in the shipped profile resolves: menus, accelerators and toolbars name commands of
// the profile, and every tool command names a tool of the running tool engine.
TEST_F(ProfileLoad, EveryNameInTheShippedProfileResolves)
{
    ASSERT_EQ(file->loadProfile(AString("default.upc")), 1);
    EXPECT_TRUE(texts().empty());
    AToolEngine* engine = app->getToolEngine();
    ASSERT_NE(engine, nullptr);
    // Names that do not resolve are gathered rather than checked one by one, so the walk covers
    // the whole profile before the test fails.
    std::vector<std::string> unresolved;
    for (const auto& item : file->getCommandList()) {
        const auto* command = static_cast<const AUPCCommand*>(item.get());
        // Tool commands are looked up in the engine, because being listed in the profile does not
        // mean that the tool exists.
        if (command->isTool() && !engine->getToolByName(command->getName()))
            unresolved.push_back(std::string("tool ") + command->getName());
    }
    auto check = [&](const char* name) {
        if (!file->getCommandFromName(name))
            unresolved.push_back(name);
    };
    // A std::function, because the lambda has to call itself for pop-ups inside pop-ups. Items
    // that are neither a command nor a pop-up, such as separators, match no cast and are skipped.
    std::function<void(const AUPCMenuItemList&)> menuItems = [&](const AUPCMenuItemList& items) {
        for (const auto& item : items) {
            if (const auto* command = dynamic_cast<const AUPCMenuCommandItem*>(item.get()))
                check(command->getCommandName());
            else if (const auto* popup = dynamic_cast<const AUPCMenuPopupItem*>(item.get()))
                menuItems(popup->getItems());
        }
    };
    for (const auto& item : file->getMenuList())
        menuItems(static_cast<const AUPCMenu*>(item.get())->getItems());
    for (const auto& item : file->getAccelTableList())
        for (const auto& accel : static_cast<const AUPCAccelTable*>(item.get())->getAccels())
            check(static_cast<const AUPCAccel*>(accel.get())->getCommandName());
    // The same walk for toolbars: a string is the name of a button, and a toolbar within the list
    // is a pop-out with buttons of its own.
    std::function<void(const AUPCButtonList&)> buttons = [&](const AUPCButtonList& list) {
        for (const auto& item : list) {
            if (const auto* name = dynamic_cast<const AUPCString*>(item.get()))
                check(name->getString());
            else if (const auto* bar = dynamic_cast<const AUPCToolbar*>(item.get()))
                buttons(bar->getButtons());
        }
    };
    for (const auto& item : file->getToolbarList())
        buttons(static_cast<const AUPCToolbar*>(item.get())->getButtons());
    // The message is evaluated only when the check fails, so front is not called on an empty list.
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
    // The tools of the shipped profile are in its menus, with their menu captions.
    const std::vector<std::string> tools = entries(GetSubMenu(file->getDocumentMenu(), 3));
    EXPECT_EQ(tools.size(), 8u);
    const AUPCMenu* right = file->getMenuFromName("Right Mouse");
    ASSERT_NE(right, nullptr);
    // No right-mouse tool: the right button opens the contextual menu of the active tool.
    EXPECT_EQ(right->getItems().getCount(), 0);
    ASelection nothing;
    // The caller owns the menu that createContextualMenu returns.
    std::unique_ptr<AContextualMenu> context(file->createContextualMenu(&nothing));
    EXPECT_GT(context->countItems(), 0);
}

} // namespace

namespace
{

TEST_F(ProfileLoad, ContextualMenusTakeTheGroupsOfTheSelection)
{
    // Both groups that apply to an empty selection hold entries a contextual menu cannot take: a
    // name that is no command, an application command and a pop-up. The generic group must stay
    // out, as nothing is selected.
    write("context.upc", R"((
      ( (ACT_FROMTOOL, "ASelectTool", 0) (ACT_FROMTOOL, "AMergeTool", 0) (ACT_MAINAPP, "FileNew", 0xE100) )
      ( ("IDR_MAINFRAME", ()) ("IDR_APPTYPE", ()) ("IDR_OLECNTR", ())
        ("Universal Tools", ( (MENUITEM, "ASelectTool", "") (MENUITEM, "Unknown", "") ))
        ("No Selection Tools", ( (MENUITEM, "AMergeTool", "") SEPARATOR (MENUITEM, "FileNew", "")
                                 (POPUP, "P", ()) ))
        ("Generic Object Tools", ( (MENUITEM, "AMergeTool", "") )) )
      ( (IDR_MAINFRAME, ()) (IDR_OLECNTR, ()) )
      ()
    ))");
    ASSERT_EQ(file->loadProfile(AString("context.upc")), 1);
    AToolEngine* engine = app->getToolEngine();
    ASelection empty;
    std::unique_ptr<AContextualMenu> menu(file->createContextualMenu(&empty));
    // The universal group adds ASelectTool and loses "Unknown". A separator leads to the next
    // group, which adds AMergeTool and its own separator and loses "FileNew" and the pop-up: four
    // items. The last group added two of them, so the default item is 4 + 1 - 2 = 3.
    ASSERT_EQ(menu->countItems(), 4);
    EXPECT_EQ(menu->getTool(0), engine->getToolByName("ASelectTool"));
    EXPECT_TRUE(menu->isSeparator(1));
    EXPECT_EQ(menu->getTool(2), engine->getToolByName("AMergeTool"));
    EXPECT_TRUE(menu->isSeparator(3));
    // Default item: count + 1 - items of the last group.
    EXPECT_EQ(menu->getDefaultItem(), 3);
    // One warning for each entry left out, in the order of the profile.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Command Unknown is not registered.",
                                                 "Command not valid for context menu",
                                                 "Submenus not supported for context menus."}));
}

} // namespace

namespace
{

TEST_F(ProfileLoad, ToolbarsBecomePalettesWhoseIdsRestartOnEveryLoad)
{
    // "Left" has separators at both ends and doubled in the middle, and three pop-outs that keep
    // two, one and no buttons. "Nothing" keeps no button at all.
    write("bars.upc", R"((
      ( (ACT_FROMTOOL, "ASelectTool", 0) (ACT_FROMTOOL, "AMergeTool", 0) (ACT_MAINAPP, "FileNew", 0xE100, ACT_SYSTEM, 0xE100)
        (ACT_MAINAPP, "FileOpen", 0xE101, ACT_SYSTEM, 0xE101) )
      ( ("IDR_MAINFRAME", ()) ("IDR_APPTYPE", ()) ("IDR_OLECNTR", ()) )
      ( (IDR_MAINFRAME, ()) (IDR_OLECNTR, ()) )
      (
        ("Left", ACT_SYSTEM, SHOW, DOCKING, LEFT, 0, 0, ( SEPARATOR "ASelectTool" SEPARATOR SEPARATOR
            ("Pop", ACT_USER, HIDE, ( "AMergeTool" "FileOpen" ))
            ("One", ACT_USER, HIDE, ( "Unknown" "FileNew" ))
            ("None", ACT_USER, HIDE, ( "Unknown" )) SEPARATOR ))
        ("Nothing", ACT_USER, SHOW, ( "Unknown" SEPARATOR ))
        ("Top", ACT_USER, HIDE, DOCKING, TOP, 0, 0, ( "FileNew" ))
      )
    ))");
    ASSERT_EQ(file->loadProfile(AString("bars.upc")), 1);
    EXPECT_TRUE(texts().empty());
    // "Left", its pop-out "Pop" and "Top": empty palettes vanish, a one-button pop-out is a button.
    ASSERT_EQ(manager->getNumberOfToolPalettes(), 3);
    AToolPalette* left = manager->getToolPaletteByIndex(0);
    AToolPalette* pop = manager->getToolPaletteByIndex(1);
    AToolPalette* top = manager->getToolPaletteByIndex(2);
    EXPECT_EQ(std::string(left->getName().c_str()), "Left");
    // Ids count up from 59424 in the order of the profile, also for bars that end up without a
    // palette. "One", "None" and "Nothing" use up 59426 to 59428, so "Top" gets 59429.
    EXPECT_EQ(left->getID(), 59424);
    EXPECT_EQ(pop->getID(), 59425);
    EXPECT_EQ(top->getID(), 59429);
    // The leading separator goes, the select tool stays, the double separator becomes one, and
    // "Pop" stays a pop-out. "One" shrinks to the FileNew button, "None" disappears, and the
    // trailing separator goes with it.
    ASSERT_EQ(left->countItems(), 4);
    EXPECT_EQ(left->getItemKind(0), AToolPalette::eButtonItem);
    EXPECT_EQ(left->getItemKind(1), AToolPalette::eSeparatorItem);
    EXPECT_EQ(left->getItemKind(2), AToolPalette::ePopOutItem);
    EXPECT_EQ(left->getItemKind(3), AToolPalette::eButtonItem);
    EXPECT_EQ(left->getItemID(3), 0xE100);
    EXPECT_TRUE(left->isShown());
    // A pop-out is a palette of its own with its own shown state, and this one is marked HIDE in
    // the profile.
    EXPECT_FALSE(pop->isShown());
    EXPECT_FALSE(top->isShown());

    // A reload builds new palettes first and then drops the old ones; ids start again.
    agent.answerMessageBox(AButton::yes);
    ASSERT_EQ(file->loadProfile(AString("bars.upc")), 1);
    ASSERT_EQ(manager->getNumberOfToolPalettes(), 3);
    // Had the numbering gone on from the first load, this palette would have an id above 59424.
    EXPECT_EQ(manager->getToolPaletteByIndex(0)->getID(), 59424);
    // The choice a palette shows survives a reload: the working palettes store theirs before the
    // new ones read it.
    for (int choice : {0xE101, 0xE100}) {
        // Two different ids are tried in turn, so a fixed default cannot pass for the remembered
        // choice.
        manager->getToolPaletteByIndex(0)->setSelectedID(choice);
        agent.answerMessageBox(AButton::yes);
        ASSERT_EQ(file->loadProfile(AString("bars.upc")), 1);
        ASSERT_EQ(manager->getNumberOfToolPalettes(), 3);
        EXPECT_EQ(manager->getToolPaletteByIndex(0)->getSelectedID(), choice);
    }
    // A profile without toolbars leaves none.
    write("broken.upc", "(() ((\"IDR_MAINFRAME\", ()) (\"IDR_APPTYPE\", ()) (\"IDR_OLECNTR\", ())) "
                        "((IDR_MAINFRAME, ()) (IDR_OLECNTR, ())) ())");
    // Despite its name this profile reads without error. It is not the one in use, so the load
    // needs no answer from the agent.
    ASSERT_EQ(file->loadProfile(AString("broken.upc")), 1);
    EXPECT_EQ(manager->getNumberOfToolPalettes(), 0);
}

} // namespace

namespace
{

// Docked palettes of one side follow the side's starting point: they share a column until the
// next would pass the status bar, then a new column starts one palette width inwards.
TEST_F(ProfileLoad, PalettesOfASideShareAColumnUntilItIsFullThenWrapInwards)
{
    std::string buttons;
    // Ten buttons, alternating between two commands, for each of the tall palettes.
    for (int i = 0; i < 10; ++i)
        buttons += i % 2 ? " \"FileOpen\"" : " \"FileNew\"";
    // A, B and C go to the left side, B by way of VERT, which docks there as well. T and U go to
    // the top, to show that the sides are filled independently of each other.
    write("columns.upc", "(("
                         "(ACT_MAINAPP, \"FileNew\", 0xE100, ACT_SYSTEM, 0xE100) "
                         "(ACT_MAINAPP, \"FileOpen\", 0xE101, ACT_SYSTEM, 0xE101))"
                         "((\"IDR_MAINFRAME\", ()) (\"IDR_APPTYPE\", ()) (\"IDR_OLECNTR\", ()))"
                         "((IDR_MAINFRAME, ()) (IDR_OLECNTR, ()))"
                         "((\"A\", ACT_SYSTEM, SHOW, DOCKING, LEFT, 0, 0, (" +
                             buttons +
                             "))"
                             " (\"B\", ACT_SYSTEM, SHOW, DOCKING, VERT, 0, 0, (" +
                             buttons +
                             "))"
                             " (\"C\", ACT_SYSTEM, SHOW, DOCKING, LEFT, 0, 0, (" +
                             buttons +
                             "))"
                             " (\"T\", ACT_SYSTEM, SHOW, DOCKING, TOP, 0, 0, (\"FileNew\"))"
                             " (\"U\", ACT_SYSTEM, SHOW, DOCKING, TOP, 0, 0, (\"FileOpen\"))))");
    ASSERT_EQ(file->loadProfile(AString("columns.upc")), 1);
    ASSERT_EQ(manager->getNumberOfToolPalettes(), 5);
    AToolPalette* a = manager->getToolPaletteByIndex(0);
    AToolPalette* b = manager->getToolPaletteByIndex(1);
    AToolPalette* c = manager->getToolPaletteByIndex(2);
    AToolPalette* t = manager->getToolPaletteByIndex(3);
    AToolPalette* u = manager->getToolPaletteByIndex(4);
    // Ten buttons make a palette taller than a third of the frame and shorter than a half.
    CRect client;
    main->GetClientRect(&client);
    // The size of the palette when it stands upright, since the first argument asks for a layout
    // that is not horizontal.
    const CSize tall = a->CalcFixedLayout(FALSE, FALSE);
    // The rows expected below depend on these two conditions: two palettes fit into a column with
    // 40 to spare, and a third does not. With a client height of 600 the palette has to be taller
    // than 200 and shorter than 280.
    ASSERT_GT(3 * tall.cy, client.Height());
    ASSERT_LT(2 * tall.cy, client.Height() - 40);
    struct Expected {
        AToolPalette* palette;
        UINT side;
        int row;
        bool atStart;
    };
    // B joins A in column 0 below the starting point, and C no longer fits and opens column 1 at
    // its start. T and U are short enough to share the first row at the top.
    const Expected table[] = {
        {a, AFX_IDW_DOCKBAR_LEFT, 0, true}, {b, AFX_IDW_DOCKBAR_LEFT, 0, false},
        {c, AFX_IDW_DOCKBAR_LEFT, 1, true}, {t, AFX_IDW_DOCKBAR_TOP, 0, true},
        {u, AFX_IDW_DOCKBAR_TOP, 0, false},
    };
    for (const Expected& e : table) {
        const std::string name = e.palette->getName().c_str();
        EXPECT_EQ(e.palette->GetDockBarID(), e.side) << name;
        EXPECT_EQ(e.palette->GetDockRow(), e.row) << name;
        // The offset is compared with 0 only, so the test does not depend on the exact size of a
        // palette.
        EXPECT_EQ(e.palette->GetDockOffset() == 0, e.atStart) << name;
    }
    // The second of a column lies below the first, the new column right of both.
    CRect first, second, third;
    a->GetWindowRect(&first);
    b->GetWindowRect(&second);
    c->GetWindowRect(&third);
    // Equal left edges show the shared column. The other checks allow a gap between palettes but
    // no overlap.
    EXPECT_EQ(second.left, first.left);
    EXPECT_GE(second.top, first.bottom);
    EXPECT_GE(third.left, first.right);
    EXPECT_EQ(third.top, first.top);
}

} // namespace

namespace
{

// A floating toolbar stands where the profile puts it; one put far below or right of the screen
// is kept on the screen, where its caption can be grabbed.
TEST_F(ProfileLoad, AFloatingToolbarFarOffTheScreenIsKeptOnIt)
{
    // The far position is close to the largest 32-bit integer, 2147483647, but still leaves room
    // for the added 20.
    write("floating.upc",
          "(("
          "(ACT_MAINAPP, \"FileNew\", 0xE100, ACT_SYSTEM, 0xE100))"
          "((\"IDR_MAINFRAME\", ()) (\"IDR_APPTYPE\", ()) (\"IDR_OLECNTR\", ()))"
          "((IDR_MAINFRAME, ()) (IDR_OLECNTR, ()))"
          "((\"Near\", ACT_SYSTEM, SHOW, FLOATING, HORZ, 10, 30, (\"FileNew\"))"
          " (\"Far\", ACT_SYSTEM, SHOW, FLOATING, HORZ, 2000000000, 2000000000, (\"FileNew\"))))");
    ASSERT_EQ(file->loadProfile(AString("floating.upc")), 1);
    ASSERT_EQ(manager->getNumberOfToolPalettes(), 2);
    AToolPalette* near = manager->getToolPaletteByIndex(0);
    AToolPalette* far = manager->getToolPaletteByIndex(1);
    ASSERT_TRUE(near->IsFloating());
    ASSERT_TRUE(far->IsFloating());
    EXPECT_TRUE(near->isShown());
    // The near one floats at (x + 20, y + 20) of the frame's client area.
    CPoint origin(30, 50);
    // The profile's 10 and 30 become 30 and 50 in the client area. Window rectangles are in screen
    // coordinates, so the point is converted before the comparison.
    main->ClientToScreen(&origin);
    // Each floats in a small frame of its own, its parent window.
    RECT nearFrame{}, farFrame{};
    ::GetWindowRect(::GetParent(near->m_hWnd), &nearFrame);
    ::GetWindowRect(::GetParent(far->m_hWnd), &farFrame);
    EXPECT_EQ(nearFrame.left, origin.x);
    EXPECT_EQ(nearFrame.top, origin.y);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GE(farFrame.left, 0);
    EXPECT_GE(farFrame.top, 0);
    // At least 20 pixels of the frame have to remain on the screen, to the right and below; a
    // corner just inside the edge would not be enough.
    EXPECT_LT(farFrame.left, width - 20) << "the far toolbar floats off the screen";
    EXPECT_LT(farFrame.top, height - 20) << "the far toolbar floats off the screen";
}

} // namespace

namespace
{

// The tools of a contextual menu by name, separators as "-".
std::vector<std::string> toolNames(const AContextualMenu& menu)
{
    std::vector<std::string> out;
    // getTool is asked only for items that are not separators.
    for (int i = 0; i < menu.countItems(); ++i)
        out.push_back(menu.isSeparator(i) ? "-" : menu.getTool(i)->getClassName().c_str());
    return out;
}

// The groups a selection takes: the universal tools always; with no object the no-selection
// tools; with objects the generic ones, with several the multiple ones, and for objects of one
// kind the group named after their class. Each group follows a separator when the one before it
// added something; what a group cannot hold is left out with a warning.
TEST_F(ProfileLoad, ContextualMenusForNoneOneSeveralAndHomogeneousSelections)
{
    // Each group has a content of its own, so the items and warnings of a case show which groups
    // were used. The group "Square" bears the class name of the test objects.
    write("groups.upc", R"((
      ( (ACT_FROMTOOL, "ASelectTool", 0) (ACT_FROMTOOL, "AMergeTool", 0) (ACT_MAINAPP, "FileNew", 0xE100) )
      ( ("IDR_MAINFRAME", ()) ("IDR_APPTYPE", ()) ("IDR_OLECNTR", ())
        ("Universal Tools", ( (MENUITEM, "ASelectTool", "") ))
        ("No Selection Tools", ( (MENUITEM, "FileNew", "") ))
        ("Generic Object Tools", ( (MENUITEM, "AMergeTool", "") ))
        ("Multiple Object Tools", ( (MENUITEM, "ASelectTool", "") (MENUITEM, "Unregistered", "") ))
        ("Square", ( (MENUITEM, "AMergeTool", "") (POPUP, "P", ()) )) )
      ( (IDR_MAINFRAME, ()) (IDR_OLECNTR, ()) )
      ()
    ))");
    ASSERT_EQ(file->loadProfile(AString("groups.upc")), 1);
    ALayer* layer = addLayer();
    // Two objects of one class and a path of another give selections of one kind and of mixed
    // kinds.
    auto* first = new tooltest::Square(0, 0);
    auto* second = new tooltest::Square(2, 0);
    ASolidBrush black(AColor(0x000000u), "black");
    auto* path = new APath(nullptr, &black, AFPoint(5, 5));
    path->appendLine(AFPoint(6, 6));
    // The path was extended after it was created, so its bounds are computed again before it goes
    // into the layer.
    path->updateBoundingBox();
    for (AObject* object : std::initializer_list<AObject*>{first, second, path})
        layer->insertChild(object, nullptr, 0);
    // The last group is found by class name. If this name were different, the cases below would
    // fail for a reason that has nothing to do with the menu.
    ASSERT_STREQ(first->getClassName().c_str(), "Square");

    const std::string unregistered = "Command Unregistered is not registered.";
    const std::string application = "Command not valid for context menu";
    const std::string submenu = "Submenus not supported for context menus.";
    struct Case {
        const char* name;
        std::vector<AObject*> objects;
        std::vector<std::string> items;
        std::vector<std::string> warnings;
    };
    // A separator follows from the group before it, so it stays even when the next group adds
    // nothing: the first case ends with "-". A single object counts as being of one kind and takes
    // the "Square" group, but not the multiple one. Two squares take both, and a square with a
    // path takes the multiple group only.
    const Case cases[] = {
        {"no selection", {}, {"ASelectTool", "-"}, {application}},
        {"one object", {first}, {"ASelectTool", "-", "AMergeTool", "-", "AMergeTool"}, {submenu}},
        {"several of two kinds",
         {first, path},
         {"ASelectTool", "-", "AMergeTool", "-", "ASelectTool"},
         {unregistered}},
        {"several of one kind",
         {first, second},
         {"ASelectTool", "-", "AMergeTool", "-", "ASelectTool", "-", "AMergeTool"},
         {unregistered, submenu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the prompts of the case before, so the warnings compared below belong to this
        // menu alone.
        agent.clear();
        // A new selection for each case, so no object is carried over from the one before.
        ASelection selection(page);
        for (AObject* object : c.objects)
            selection.addSelection(object, 0, 0);
        std::unique_ptr<AContextualMenu> menu(file->createContextualMenu(&selection));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(toolNames(*menu), c.items);
        EXPECT_EQ(texts(), c.warnings);
    }
}

} // namespace
