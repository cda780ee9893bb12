/*
 * Checks how setups get unused names and how their folders are shared through a loadable library.
 * The naming tests need only the database, and call CreateNewName, CreateDefaultFolderName and the
 * two use checks. The sharing tests load the library, hand it to the services and read back the
 * calls it recorded. Sharing runs on threads, so a test joins them before it relies on the
 * records.
 */
#include "ShareTestKit.h"
#include "support/TempFolder.h"
#include "win/WinLibrary.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using vxtest::setupRecord;
using vxtest::ShareServices;

// CreateNewName changes the string in place, so the helper works on a copy and hands back the
// result.
std::string newName(const char* name, int limit)
{
    AString text(name);
    EXPECT_EQ(ASetupDatabase::CreateNewName(&text, limit), 1);
    return text.str();
}

TEST(CreateNewName, NumbersNames)
{
    // The part after the last underscore is read as a number and raised by one. Without an
    // underscore "_1" is added; a part with no leading digits is replaced, so "Cutter_x" gives
    // "Cutter_1"; text after the digits is dropped, so "Cutter_12ab" gives "Cutter_13".
    EXPECT_EQ(newName("Cutter", 0), "Cutter_1");
    EXPECT_EQ(newName("Cutter_1", 0), "Cutter_2");
    EXPECT_EQ(newName("Cutter_x", 0), "Cutter_1");
    EXPECT_EQ(newName("Cutter_9", 0), "Cutter_10");
    EXPECT_EQ(newName("My_Cutter_41", 0), "My_Cutter_42");
    EXPECT_EQ(newName("", 0), "_1");
    EXPECT_EQ(newName("LargeFormatPrinter", 0), "LargeFormatPrinter_1");
    // With the limit on, the result has at most 12 characters and the base is cut to make room: 10
    // characters and "_1" here, but only 9 before "_10" in the next case.
    EXPECT_EQ(newName("LargeFormatPrinter", 1), "LargeForma_1");
    EXPECT_EQ(newName("LargeForma_9", 1), "LargeForm_10");
    EXPECT_EQ(newName("Short", 1), "Short_1");
    // A number too long to count starts the series again rather than repeating one name.
    EXPECT_EQ(newName("Cutter_99999999999999", 0), "Cutter_1");
    EXPECT_EQ(newName("Cutter_999999999", 0), "Cutter_1000000000");
    EXPECT_EQ(newName("Cutter_12ab", 0), "Cutter_13");
}

class SetupNamesTest : public ::testing::Test
{
  protected:
    // Declared before the database, so the services are there when it is built and are destroyed
    // after it.
    ShareServices m_services;
    ASetupDatabase m_db;
};

TEST_F(SetupNamesTest, DefaultFolderNameOfAnUnusedPathIsItsLastComponent)
{
    AString path = "C:\\Jobs\\Cutter";
    EXPECT_EQ(m_db.CreateDefaultFolderName(&path), 1);
    EXPECT_EQ(path.str(), "Cutter");
}

// "Cutter" is taken and so is "Cutter_1", which leaves "Cutter_2". The numbered folder is added
// first, to show that the order of the setups doesn't matter.
TEST_F(SetupNamesTest, DefaultFolderNameSkipsEveryUsedName)
{
    const ASetupCommonRec a = setupRecord("A", ASetupCommonRec::kCutter);
    const ASetupCommonRec b = setupRecord("B", ASetupCommonRec::kCutter);
    ASetupCommonRec ra = a, rb = b;
    ra.jobFolder = "C:\\Jobs\\Cutter_1";
    rb.jobFolder = "C:\\Jobs\\Cutter";
    m_db.AddSetup(&ra);
    m_db.AddSetup(&rb);
    AString path = "C:\\Jobs\\Cutter";
    EXPECT_EQ(m_db.CreateDefaultFolderName(&path), 1);
    EXPECT_EQ(path.str(), "Cutter_2");
    // Case counts here: another spelling is another folder.
    AString other = "C:\\Jobs\\CUTTER";
    m_db.CreateDefaultFolderName(&other);
    EXPECT_EQ(other.str(), "CUTTER");
}

// These checks ignore case, unlike CreateDefaultFolderName above, for which "CUTTER" is still free
// when "Cutter" is taken.
TEST_F(SetupNamesTest, FolderAndShareUseCompareWithoutCase)
{
    ASetupCommonRec r = setupRecord("A", ASetupCommonRec::kCutter, "M", "", "Cuts");
    r.jobFolder = "C:\\Jobs\\Cutter";
    m_db.AddSetup(&r);
    EXPECT_EQ(m_db.IsFolderUsedByOtherSetup("c:\\jobs\\CUTTER"), 1);
    EXPECT_EQ(m_db.IsFolderUsedByOtherSetup("C:\\Jobs\\Other"), 0);
    EXPECT_EQ(m_db.IsShareUsedByOtherSetup("CUTS"), 1);
    EXPECT_EQ(m_db.IsShareUsedByOtherSetup("Prints"), 0);
}

// The shipped sharing library records each call.
std::vector<std::string> records(HMODULE library)
{
    // The two functions are looked up by name at run time. If either is absent the list is empty,
    // and the tests then fail on their comparisons.
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(library, "AQuivlinkRecordCount"));
    auto record = reinterpret_cast<int (*)(int, char*, int)>(GetProcAddress(library, "AQuivlinkRecord"));
    std::vector<std::string> out;
    if (!count || !record)
        return out;
    for (int i = 0; i < count(); ++i) {
        char buffer[512];
        record(i, buffer, sizeof buffer);
        out.emplace_back(buffer);
    }
    return out;
}

class SharingLibraryTest : public ::testing::Test
{
  protected:
    SharingLibraryTest()
    {
        // A failed load leaves a null handle, which the constructor and destructor allow for and
        // which each test asserts against before it reads records.
        m_library = LoadLibrary(vxWinPath(VX_QUIVLINK_LIBRARY).c_str());
        m_services.library = m_library;
        // The library may already hold records from an earlier test, so the fixture notes their
        // number and newRecords leaves that many out.
        m_start = m_library ? records(m_library).size() : 0;
    }
    ~SharingLibraryTest() override
    {
        // The databases are local to the test bodies, so they are gone by the time the library is
        // released here.
        if (m_library)
            FreeLibrary(m_library);
    }
    std::vector<std::string> newRecords() const
    {
        std::vector<std::string> all = records(m_library);
        return {all.begin() + static_cast<long>(m_start), all.end()};
    }

    ShareServices m_services;
    HMODULE m_library = nullptr;
    size_t m_start = 0;
};

TEST_F(SharingLibraryTest, FoldersAreSharedOnThreadsJoinedBeforeUnloading)
{
    ASSERT_NE(m_library, nullptr);
    {
        // The inner scope ends the database before the last count, because its threads may still
        // be adding records until then.
        ASetupDatabase db;
        ASetupCommonRec r = setupRecord("A", ASetupCommonRec::kCutter, "M", "", "CUTS");
        r.jobFolder = "C:\\Jobs\\Cutter";
        db.AddSetup(&r); // shares its folder
        // A null setup is refused with 0 and leaves no record, as the comparison below shows.
        EXPECT_EQ(db.ShareFolder(nullptr), 0);
        EXPECT_EQ(db.ShareFolders(), 1);
        db.JoinShareThreads();
        // Two equal records are right: one from AddSetup, the other from ShareFolders.
        EXPECT_EQ(newRecords(), (std::vector<std::string>{"share|CUTS@PRESSROOM|C:\\Jobs\\Cutter",
                                                          "share|CUTS@PRESSROOM|C:\\Jobs\\Cutter"}));
        EXPECT_EQ(db.UnShareToMac(), 1);
        EXPECT_EQ(newRecords().back(), "unshare|CUTS|C:\\Jobs\\Cutter");
        // Many shares in a row leave no thread behind once joined.
        for (int i = 0; i < 50; ++i)
            db.ShareFolders();
    } // the database joins its sharing threads as it goes
    // Two shares, one withdrawal and the 50 rounds of the loop: 2 + 1 + 50 = 53.
    EXPECT_EQ(newRecords().size(), 53u);
}

TEST_F(SharingLibraryTest, WithdrawingDropsTheLibrarysEventAndDispatchesOtherMessages)
{
    ASSERT_NE(m_library, nullptr);
    ASetupDatabase db;
    ASetupCommonRec r = setupRecord("A", ASetupCommonRec::kCutter, "M", "", "CUTS");
    r.jobFolder = "C:\\Jobs\\Cutter";
    ASetup* setup = db.AddSetup(&r);
    // Without this join the share started by AddSetup could be recorded after the withdrawal, and
    // the last record would be the wrong one.
    db.JoinShareThreads();
    // Registering the same text gives the same message number everywhere, which is how the test
    // can post the event the withdrawal looks for.
    const UINT event = RegisterWindowMessage("AppleTalk Event");
    const UINT other = RegisterWindowMessage("VxShareTestOther");
    PostThreadMessage(GetCurrentThreadId(), event, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), other, 0, 0);
    EXPECT_EQ(db.UnShareFolder(setup), 1);
    EXPECT_EQ(newRecords().back(), "unshare|CUTS@PRESSROOM|C:\\Jobs\\Cutter");
    // The event was taken; the other message waits for the next withdrawal.
    MSG message{};
    // PM_NOREMOVE only looks at the message, so it stays queued for the second withdrawal, after
    // which the queue must be empty.
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, other);
    EXPECT_EQ(db.UnShareFolder(setup), 1);
    EXPECT_FALSE(PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
}

// The services start with a null library, so the calls have nothing to load or join and must still
// report 1.
TEST(SharingWithoutLibrary, DoesNothingAndSucceeds)
{
    ShareServices services;
    ASetupDatabase db;
    ASetupCommonRec r = setupRecord("A", ASetupCommonRec::kCutter, "M", "", "CUTS");
    ASetup* setup = db.AddSetup(&r);
    EXPECT_EQ(db.ShareFolder(setup), 1);
    EXPECT_EQ(db.UnShareFolder(setup), 1);
    EXPECT_EQ(db.UnShareToMac(), 1);
}

} // namespace
