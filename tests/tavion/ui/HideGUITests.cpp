// Print preview hides the menu and the keys of the application and gives them back afterwards.
#include "FrameFixture.h"

#include "framework/CDocTemplate.h"
#include "framework/CPrintInfo.h"
#include "tavion/model/AListener.h"
#include "ui/menu/WinAccel.h"
#include "ui/menu/WinMenu.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Keeps only the parameter of message 1000, in order of arrival, and answers 0 to everything. The
// test reads the list as a history: a hide adds 0, a restore adds 1.
class Channel18 : public AListener
{
  public:
    std::vector<long> said;
    long listenMessage(unsigned, unsigned message, long param) override
    {
        if (message == 1000)
            said.push_back(param);
        return 0;
    }
};

class HideGUITest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        m_oldMain = app->m_pMainWnd;
        app->m_pMainWnd = main;
        app->attachListener(18, &m_channel);
    }
    void TearDown() override
    {
        // The application was given a pointer to a member of this fixture, so it must be detached
        // before the fixture is destroyed.
        app->detachListener(18, &m_channel);
        app->m_pMainWnd = m_oldMain;
        // Tables made by keys() belong to the fixture and are freed here, so they go even when an
        // ASSERT leaves the test early.
        for (HACCEL table : m_tables)
            DestroyAcceleratorTable(table);
        FrameFixture::TearDown();
    }
    HACCEL keys(uint16_t command)
    {
        // A single entry is enough: its command serves as the table's label, so a restored handle
        // can be traced to the table it came from.
        HACCEL table = CreateAcceleratorTable({ui::AAccelerator{ui::kAccelVirtKey, 'A', command}});
        m_tables.push_back(table);
        return table;
    }
    static uint16_t firstCommand(HACCEL table)
    {
        std::vector<ui::AAccelerator> entries;
        // Gives 0 for a destroyed or empty table, which cannot be confused with the labels 0xC001
        // to 0xC003.
        return GetAcceleratorEntries(table, &entries) && !entries.empty() ? entries.front().command : 0;
    }

    Channel18 m_channel;
    CWnd* m_oldMain = nullptr;
    std::vector<HACCEL> m_tables;
};

TEST_F(HideGUITest, PrintPreviewTakesTheMenuAndTheKeysAndGivesThemBack)
{
    APCChildFrame* frame = openDrawing();
    ASSERT_NE(frame, nullptr);
    HMENU menu = CreateMenu();
    main->SetMenuHandle(menu);
    main->m_hAccelTable = keys(0xC001);
    frame->m_hAccelTable = keys(0xC002);
    frame->m_hAccelShared = keys(0xC003);
    auto* kind = new CMultiDocTemplate(0, nullptr, nullptr, nullptr);
    app->AddDocTemplate(kind);
    // The template and the frame hold the same handle, so the hide has to clear both places and
    // the restore has to fill both with 0xC003 again.
    kind->m_hAccelTable = frame->m_hAccelShared;

    // Without a hide before it, a restore changes nothing.
    childView->RestoreGUI(1);
    EXPECT_TRUE(m_channel.said.empty());
    EXPECT_EQ(main->GetMenuHandle(), menu);

    childView->HideGUI(1);
    EXPECT_EQ(childView->IsGUIVisible(), 0);
    EXPECT_EQ(m_channel.said, std::vector<long>{0});
    EXPECT_EQ(main->GetMenuHandle(), nullptr);
    // The preview's own keys: Escape closes it.
    HACCEL preview = main->m_hAccelTable;
    std::vector<ui::AAccelerator> entries;
    ASSERT_TRUE(GetAcceleratorEntries(preview, &entries));
    // Stops the test here, because front() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().key, 0x1B);
    EXPECT_EQ(entries.front().command, 0xE300);
    EXPECT_EQ(frame->m_hAccelTable, nullptr);
    EXPECT_EQ(frame->m_hAccelShared, nullptr);
    EXPECT_EQ(kind->m_hAccelTable, nullptr);

    // The end of the preview brings everything back.
    CPrintInfo info;
    info.m_bPreview = TRUE;
    childView->OnEndPrinting(nullptr, &info);
    EXPECT_EQ(childView->IsGUIVisible(), 1);
    // The list is never cleared: 0 came from the hide, 1 from this restore, and the early restore
    // without a hide added nothing.
    EXPECT_EQ(m_channel.said, (std::vector<long>{0, 1}));
    EXPECT_EQ(main->GetMenuHandle(), menu);
    EXPECT_EQ(firstCommand(main->m_hAccelTable), 0xC001);
    EXPECT_EQ(firstCommand(frame->m_hAccelTable), 0xC002);
    EXPECT_EQ(firstCommand(frame->m_hAccelShared), 0xC003);
    EXPECT_EQ(firstCommand(kind->m_hAccelTable), 0xC003);
    EXPECT_FALSE(GetAcceleratorEntries(preview, nullptr)); // the preview's table is gone

    // Palettes only (an object active in place): the menu and the keys stay.
    childView->HideGUI(0);
    EXPECT_EQ(main->GetMenuHandle(), menu);
    EXPECT_EQ(firstCommand(main->m_hAccelTable), 0xC001);
    childView->RestoreGUI(0);
    // Listeners hear of a palettes-only hide and restore too, hence a second pair 0, 1, although
    // the menu and keys stayed.
    EXPECT_EQ(m_channel.said, (std::vector<long>{0, 1, 0, 1}));

    // Taken off the frame before it is destroyed, so the frame is not left with a dead menu
    // handle.
    main->SetMenuHandle(nullptr);
    DestroyMenu(menu);
    // TearDown destroys the 0xC003 table through m_tables; both holders let go of it first.
    kind->m_hAccelTable = nullptr;
    frame->m_hAccelShared = nullptr;
}

TEST(AcceleratorTables, HandlesOfDestroyedTablesNameNoTable)
{
    HACCEL table = LoadAccelerators("framework", 30997);
    ASSERT_NE(table, nullptr);
    // With a null list the call only tells whether the handle still names a table.
    EXPECT_TRUE(GetAcceleratorEntries(table, nullptr));
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    // Destroying the same handle twice is reported as a failure the second time.
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(GetAcceleratorEntries(table, nullptr));
    std::string error;
    // An id without a table gives a null handle and fills in the error text.
    EXPECT_EQ(LoadAccelerators("framework", 1, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
