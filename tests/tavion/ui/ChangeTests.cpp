// The change protocol: brackets, undo names, aborts, repeat-last and the readouts' notice.
#include "Square.h"
#include "ToolFixture.h"

#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"

#include <gtest/gtest.h>

using namespace tooltest;

namespace
{

class ChannelNine : public AListener
{
  public:
    std::vector<unsigned> messages;
    long listenMessage(unsigned, unsigned message, long) override
    {
        messages.push_back(message);
        return 0;
    }
};

class Changes : public ToolFixture
{
  protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        layer = addLayer();
        square = new Square(0, 0);
        layer->insertChild(square, nullptr, 0);
        view->getSelection()->addSelection(square, 0, 0);
        editor = tool('C');
        editor->setDirtyDB(1);
    }
    void TearDown() override
    {
        EXPECT_EQ(ATool::getPreChangeLevel(), 0);
        ToolFixture::TearDown();
    }
    // One undo step per edit, newest first.
    std::vector<std::string> undoNames()
    {
        AStringArray names;
        history()->getAllUndoString(names, 0);
        std::vector<std::string> out;
        for (int i = 0; i < names.GetSize(); ++i)
            out.push_back(names.GetAt(i).str());
        return out;
    }
    ALayer* layer = nullptr;
    Square* square = nullptr;
    RecordingTool* editor = nullptr;
};

} // namespace

TEST_F(Changes, OneBracketIsOneStepNamedUpToTheDots)
{
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getInTransaction(), 1);
    square->onMove(1, 0);
    AString name("Move along...");
    editor->postChangeObject(&name, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Move along");
}

TEST_F(Changes, NestedBracketsMakeOneStepNamedAfterTheInnerChange)
{
    editor->preChangeObject(0, nullptr);
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getPreChangeLevel(), 2);
    square->onMove(1, 0);
    AString inner("Dup&licate");
    editor->postChangeObject(&inner, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 0); // still open
    editor->postChangeObject(nullptr, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Dup");
    history()->performUndo();
    EXPECT_EQ(square->origin(), AFPoint(0, 0));
}

TEST_F(Changes, NamesFromTheStringTable)
{
    struct Case {
        unsigned id;
        const char* name;
    } cases[] = {{2014, "Create"}, {2016, "Delete"}, {2018, "Paste"}, {2020, "Move"}, {2030, "Duplicate"}};
    for (const Case& c : cases) {
        editor->preChangeObject(0, nullptr);
        square->onMove(1, 0);
        editor->postChangeObject(c.id, ATool::eRepeatNever);
        EXPECT_STREQ(history()->getUndoString(), c.name);
    }
    EXPECT_EQ(history()->countUndoSteps(), 5);
}

TEST_F(Changes, ANameBeginningWithTheMarkerGivesAnEmptyName)
{
    editor->preChangeObject(0, nullptr);
    square->onMove(1, 0);
    AString name("&Paste");
    editor->postChangeObject(&name, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_EQ(history()->getUndoString(), nullptr);
}

TEST_F(Changes, AnAbortClosesEveryLevelAndTheNextEditStillRecords)
{
    editor->preChangeObject(0, nullptr);
    editor->preChangeObject(0, nullptr);
    square->onMove(4, 0);
    editor->abortChangeObject();
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(square->origin(), AFPoint(0, 0)); // rolled back
    // The outer bracket still closes: the level stays at 0.
    editor->postChangeObject(nullptr, ATool::eTransEnd, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getPreChangeLevel(), 0);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    // The next edit is one undo step.
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getPreChangeLevel(), 1);
    square->onMove(1, 0);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(history()->countUndoSteps(), 1);
    EXPECT_STREQ(history()->getUndoString(), "Move");
}

TEST_F(Changes, WithoutAViewABracketStillOpensAndCloses)
{
    closeDocument();
    editor->preChangeObject(0, nullptr);
    EXPECT_EQ(ATool::getInTransaction(), 1);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(ATool::getInTransaction(), 0);
    openDocument();
}

TEST_F(Changes, RepeatLast)
{
    struct Case {
        uint32_t flags;
        ATool::REPEAT_FLAG repeat;
        bool abort;
        bool recorded;
    } cases[] = {
        {ATool::eDirtyDB, ATool::eRepeatAlways, false, true},
        {ATool::eDirtyDB, ATool::eRepeatDirty, false, true},
        {ATool::eDirtyDoc, ATool::eRepeatDirty, false, false},
        {ATool::eDirtyDoc, ATool::eRepeatAlways, false, true},
        {ATool::eDirtyDB, ATool::eRepeatNever, false, false},
        {ATool::eDirtyDB, ATool::eRepeatDirty, true, true},
        {ATool::eDirtySelection, ATool::eRepeatDirty, false, true},
    };
    for (const Case& c : cases) {
        ATool::m_RepeatLastTool = nullptr;
        ATool::m_RepeatLastName = AString();
        RecordingTool* t = tool('F');
        t->setDirtyDB(0);
        t->setDirtyDoc(0);
        t->setDirtySelection(0);
        if (c.flags == ATool::eDirtyDB)
            t->setDirtyDB(1);
        else if (c.flags == ATool::eDirtyDoc)
            t->setDirtyDoc(1);
        else
            t->setDirtySelection(1);
        t->preChangeObject(0, nullptr);
        square->onMove(1, 0);
        AString name("Again");
        t->postChangeObject(&name, c.abort ? ATool::eTransAbort : ATool::eTransEnd, c.repeat);
        AString last;
        EXPECT_EQ(ATool::getRepeatLast(&last), c.recorded ? t : nullptr) << c.flags << " " << c.repeat;
        EXPECT_EQ(last, AString(c.recorded ? "Again" : ""));
    }
}

TEST_F(Changes, ReadoutsHearOfEveryChangeEvenWithoutATransaction)
{
    ChannelNine nine;
    app->attachListener(9, &nine);
    editor->notifyChanges(nullptr, nullptr);
    EXPECT_EQ(nine.messages, (std::vector<unsigned>{1007}));
    nine.messages.clear();
    editor->preChangeObject(0, nullptr);
    square->onMove(1, 0);
    editor->postChangeObject(2020u, ATool::eRepeatNever);
    EXPECT_EQ(nine.messages, (std::vector<unsigned>{1007}));
    app->detachListener(9, &nine);
}

TEST_F(Changes, AToolThatChangesOnlyTheViewRecordsNothing)
{
    RecordingTool* viewer = tool('F');
    viewer->setDirtyView(1);
    viewer->preChangeObject(0, nullptr);
    viewer->postChangeObject(2020u, ATool::eRepeatDirty);
    EXPECT_EQ(history()->countUndoSteps(), 0);
    EXPECT_EQ(ATool::getRepeatLast(nullptr), nullptr);
}
