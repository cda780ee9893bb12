// A long open or save of a document shows the application's load and save progress: the progress
// runs from the first object to the last and ends once; a cancel asked through the progress
// stops the open or save cleanly (the document read is dropped, the file on disk stays as it was,
// the user is not told of a failure he asked for) and the next open or save runs whole again.
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/figures/APath.h"
#include "vxutil/AProgressReporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Records what the progress shows; asks to cancel once a given percentage is reached.
class RecordingDisplay : public AProgressDisplay
{
  public:
    void showProgress(AProgressReporter& reporter) override
    {
        shown.push_back(reporter.getPercent());
        if (cancelAt >= 0 && reporter.getPercent() >= cancelAt)
            reporter.requestCancel();
    }
    void endProgress(AProgressReporter&) override { ++ended; }
    void reset(int cancelPercent = -1)
    {
        shown.clear();
        ended = 0;
        cancelAt = cancelPercent;
    }

    std::vector<int> shown;
    int ended = 0;
    int cancelAt = -1;
};

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int objectCount(AOSDocument& document)
{
    int count = 0;
    for (int i = 0; ADatabase* db = document.getDatabase(i); ++i) {
        AObList objects;
        db->getAllObjects(objects, 0);
        count += static_cast<int>(objects.GetCount());
    }
    return count;
}

class DocumentProgress : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        // The new document's layers (from the standard library's tables) take the figures.
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        m_previousDisplay = AProgressReporter::getDisplay();
        AProgressReporter::setDisplay(&display);
        // Enough objects for a progress worth showing.
        for (int i = 0; i < kFigures; ++i)
            addSquare(i);
    }
    void TearDown() override
    {
        AProgressReporter::setDisplay(m_previousDisplay);
        AppHost::TearDown();
    }

    void addSquare(int i)
    {
        const double x = (i % 40) * 0.2, y = (i / 40) * 0.2;
        auto* p = new APath(AFPoint(x, y));
        p->appendLine({x + 0.1, y});
        p->appendLine({x + 0.1, y + 0.1});
        p->appendLine({x, y + 0.1});
        p->appendLine({x, y});
        ASSERT_EQ(page->onInsertChild(p, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    }

    // The progress ran to the last object without going back, and ended once. The stored total
    // counts the document block as well, which a load reads before its count starts: a load of
    // more than 100 objects ends at 99 per cent, a save at 100. The display is told each
    // percentage once, not once per object.
    void expectRunToTheEnd(int last)
    {
        ASSERT_FALSE(display.shown.empty());
        EXPECT_TRUE(std::is_sorted(display.shown.begin(), display.shown.end()));
        EXPECT_EQ(std::adjacent_find(display.shown.begin(), display.shown.end()), display.shown.end());
        EXPECT_EQ(display.shown.back(), last);
        EXPECT_EQ(display.ended, 1);
        expectIdle();
    }
    void expectIdle()
    {
        ASSERT_TRUE(VXGetProgressReporter());
        EXPECT_FALSE(VXGetProgressReporter()->isRunning());
        EXPECT_EQ(app->getSerializeState(), 0);
    }

    static constexpr int kFigures = 600;
    RecordingDisplay display;
    vxtest::TempFolder folder{"document-progress"};

  private:
    AProgressDisplay* m_previousDisplay = nullptr;
};

TEST_F(DocumentProgress, LongSaveAndOpenRunTheProgressToItsEnd)
{
    const int figures = objectCount(*doc);
    ASSERT_GE(figures, kFigures);
    const std::string file = folder.file("long.vx");
    display.reset();
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
    expectRunToTheEnd(100);

    display.reset();
    AOSDocument back;
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    expectRunToTheEnd(99);
    EXPECT_EQ(objectCount(back), figures);
}

TEST_F(DocumentProgress, CancelledOpenDropsWhatWasReadAndSaysNothing)
{
    const std::string file = folder.file("long.vx");
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
    const std::string stored = bytesOf(file);

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    display.reset(50);
    AOSDocument back;
    EXPECT_FALSE(back.OnOpenDocument(file.c_str()));
    // It stopped at the report that asked, not at the end.
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(display.shown.back(), 50);
    EXPECT_EQ(display.ended, 1);
    expectIdle();
    EXPECT_EQ(objectCount(back), 0);
    // The user asked for it: no message box says the open failed.
    EXPECT_TRUE(agent.prompts().empty());
    EXPECT_FALSE(back.getLastError().IsEmpty());
    EXPECT_EQ(bytesOf(file), stored);

    // The cancel was for that open only.
    display.reset();
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    expectRunToTheEnd(99);
    EXPECT_EQ(objectCount(back), objectCount(*doc));
}

TEST_F(DocumentProgress, CancelledSaveKeepsTheOldFileWhole)
{
    const std::string file = folder.file("long.vx");
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
    const std::string stored = bytesOf(file);
    for (int i = 0; i < 40; ++i)
        addSquare(kFigures + i);
    doc->SetModifiedFlag(TRUE);

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    display.reset(30);
    EXPECT_FALSE(doc->OnSaveDocument(file.c_str()));
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(display.shown.back(), 30);
    EXPECT_EQ(display.ended, 1);
    expectIdle();
    EXPECT_TRUE(agent.prompts().empty());
    // The file on disk is the one saved before, and no partial file is left beside it.
    EXPECT_EQ(bytesOf(file), stored);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"long.vx"});
    EXPECT_TRUE(doc->IsModified());

    display.reset();
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
    expectRunToTheEnd(100);
    EXPECT_FALSE(doc->IsModified());
    AOSDocument back;
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    EXPECT_EQ(objectCount(back), objectCount(*doc));
}

} // namespace
