/*
 * Takes the job database through a job's whole life: files dropped into a setup's folder are
 * identified, turned into jobs of a kind that fits, saved in the settings file, read back, moved,
 * archived and deleted. Most tests start the engine, add a setup and then either add a file
 * directly or name it to the setup and run QuellixCheck, which takes it in. They work on the
 * engine's global objects, which exist between start and stop, and judge the outcome by job
 * status, files on disk, log text and broadcasts. Taking the broadcasts also empties them, so a
 * test does that just before the step it wants to judge. Other tests build the bytes of a job
 * table by hand and load them into a database of their own. The last group holds checks and
 * workers back on purpose, to see that deletion neither hangs nor frees a job in use.
 */
#include "JobTestKit.h"

#include "linux/AClock.h"
#include "quellix/engine/ACutJob.h"
#include "quellix/engine/APortCopyJob.h"
#include "quellix/engine/APrintJob.h"
#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "vxutil/ATime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using namespace jobtest;

namespace
{

// The array reference of length five accepts only literals of four characters and their
// terminator, so a code typed without its padding, such as "PS", does not compile.
uint32_t code(const char (&text)[5])
{
    return RipTypeCode(text);
}

TEST(JobIntake, TypeCodesAcceptedTypesAndSetupTypesChooseKinds)
{
    // The two kinds are compared only for rows that are taken; in refused rows they are 0 and mean
    // nothing.
    struct Row {
        const char* what;
        bool filter;
        uint32_t code;
        uint16_t accepted;
        int16_t setupType;
        bool taken;
        int16_t kind;
        int16_t fileKind;
    };
    // Both the accepted bits and the setup type can refuse a file: TIFF fails with 0x10 and passes
    // with 0x40, while PostScript fails on setup type 1 even with 0xFFFF. The setup type also
    // picks the job kind: PostScript becomes kind 2, 3 or 34 on types 2, 19 and 10, but TIFF stays
    // kind 2 on type 19. A code outside the known ones, and a file without a filter, is taken as
    // kind 8 whatever the bits say.
    const std::vector<Row> rows = {
        {"TIFF not accepted", true, code("TIFF"), 0x10, 2, false, 0, 0},
        {"PostScript on a printer", true, code("PS  "), 0x10, 2, true, 2, 4},
        {"EPS on a printer with cutter", true, code("EPSF"), 0x10, 19, true, 3, 4},
        {"PostScript on a document printer", true, code("PS  "), 0x10, 10, true, 34, 4},
        {"PDF on a printer with cutter", true, code("PDF "), 0x400, 19, true, 3, 0x400},
        {"TIFF on a printer with cutter", true, code("TIFF"), 0x40, 19, true, 2, 0x80},
        {"BMP on a document printer", true, code("BMP "), 0x80, 10, true, 34, 0x10},
        {"Lt80", true, code("Lt80"), 0x200, 2, true, 2, 0x10},
        {"JPEG", true, code("JPEG"), 0x20, 2, true, 2, 0x100},
        {"WJB", true, code("WJB "), 0x800, 2, true, 2, 0x200},
        {"DCS", true, code("DCS "), 0x2000, 2, true, 2, 0x1000},
        {"QAS", true, code("QAS "), 0x4000, 2, true, 2, 0x2000},
        {"CRPT", true, code("CRPT"), 0x8, 2, true, 2, 0x40},
        {"PostScript on a cutter", true, code("PS  "), 0xFFFF, 1, false, 0, 0},
        {"PLOT on a printer", true, code("PLOT"), 0xFFFF, 2, false, 0, 0},
        {"PLOT on a printer with cutter", true, code("PLOT"), 0x1, 19, true, 1, 1},
        {"CTCT on a cutter", true, code("CTCT"), 0x4, 1, true, 1, 1},
        {"CTCT not accepted", true, code("CTCT"), 0x1, 1, false, 0, 0},
        {"ENGV on an engraver", true, code("ENGV"), 0x2, 4, true, 1, 1},
        {"ENGV on a cutter", true, code("ENGV"), 0x2, 1, false, 0, 0},
        {"native on a cutter", true, code("NATV"), 0x100, 1, true, 8, 0x20},
        {"native not accepted", true, code("NATV"), 0xFEFF, 2, false, 0, 0},
        {"another code", true, code("XYZW"), 0, 1, true, 8, 0},
        {"no filter", false, 0, 0, 2, true, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AIntakeChoice choice;
        EXPECT_EQ(vxChooseIntake(row.filter, row.code, row.accepted, row.setupType, choice), row.taken);
        if (row.taken) {
            EXPECT_EQ(choice.jobKind, row.kind);
            EXPECT_EQ(choice.fileKind, row.fileKind);
        }
    }
}

class JobDatabaseTest : public EngineFixture
{
  protected:
    // Puts a file into the setup's folder and returns its host path. In tests without folder
    // watching, writing makes no job by itself: the file has to be added, named or found by a
    // folder check.
    fs::path dropped(const char* setup, const char* name, const std::string& bytes)
    {
        const fs::path path = folderOf(setup) / name;
        write(path, bytes);
        return path;
    }
    // Converts the host path to the form the engine stores and returns null when the file is
    // refused. The job belongs to the database, so the pointer must not be used after the job is
    // deleted or the engine stopped; tests that need the number later copy it first.
    AJob* add(const fs::path& path, const char* setup, int fromClient = 0)
    {
        return gCoreJobDB->AddaJob(win(path).c_str(), setup, nullptr, fromClient, 0);
    }
};

TEST_F(JobDatabaseTest, IntakeMakesPortCopyAndPrintJobsAndRefusesWhatItCannotTake)
{
    start();
    addSetup("Printer", 2, "FILE:", true, 1);
    addSetup("Holding", 2, "FILE:", true, 0);

    AJob* native = add(dropped("Printer", "a.prn", "NATVdata"), "Printer");
    ASSERT_NE(native, nullptr);
    EXPECT_NE(dynamic_cast<APortCopyJob*>(native), nullptr);
    EXPECT_EQ(native->GetJobType(), 8);
    EXPECT_EQ(native->GetJobCommonInfo().fileKind, 0x20);
    ASSERT_NE(native->GetFilter(), nullptr) << "a known code keeps its filter";
    EXPECT_EQ(native->GetFilter()->GetTypeCode(), code("NATV"));
    EXPECT_EQ(native->GetJobStatus(), 0x400) << "automatic print starts at once";
    const auto sent = takeBroadcasts();
    ASSERT_FALSE(sent.empty());
    // The broadcast carries the status after the automatic start, 0x400, so a listener does not
    // first see a waiting job.
    EXPECT_EQ(sent.back(), (Broadcast{kBroadcastAddJob, native->GetJobId(), 0x400}));

    // In these tests the first four letters of the content act as the type code. "XYZW" is
    // identified, but as a code the intake does not know, while "#not known" gets no filter at
    // all; both end as file kind 0.
    AJob* unknown = add(dropped("Printer", "b.dat", "XYZWdata"), "Printer");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetJobCommonInfo().fileKind, 0);
    EXPECT_EQ(unknown->GetFilter(), nullptr) << "another code's filter is dropped";

    AJob* unidentified = add(dropped("Printer", "c.dat", "#not known"), "Printer");
    ASSERT_NE(unidentified, nullptr);
    EXPECT_EQ(unidentified->GetJobCommonInfo().fileKind, 0);

    AJob* print = add(dropped("Printer", "d.ps", "PS  data"), "Printer");
    ASSERT_NE(print, nullptr) << "a PostScript file on a printer is a print job";
    EXPECT_NE(dynamic_cast<APrintJob*>(print), nullptr);
    EXPECT_EQ(print->GetJobType(), 2);
    EXPECT_EQ(print->GetJobCommonInfo().fileKind, 4);
    EXPECT_EQ(add(dropped("Printer", "e.plt", "PLOTdata"), "Printer"), nullptr) << "wrong setup type";
    EXPECT_EQ(add(dropped("Printer", "f.prn", "NATV"), "Nobody"), nullptr);
    // Clears the broadcasts of the earlier jobs, so the comparison below can demand exactly one
    // error and nothing else. Its identifier is 0 because no job came into being.
    takeBroadcasts();
    EXPECT_EQ(add(folderOf("Printer") / "missing.prn", "Printer"), nullptr);
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kBroadcastQuellixError, 0,
                                                         static_cast<int32_t>(kBroadcastErrorParam)}}));

    AJob* held = add(dropped("Holding", "g.prn", "NATVdata"), "Holding");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetJobStatus(), 1) << "sending mode hold";
    AJob* client = add(dropped("Printer", "h.prn", "NATVdata"), "Printer", 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetJobStatus(), 1) << "a client's job waits to be started";
    // Six were taken in: a.prn, b.dat, c.dat, d.ps, g.prn and h.prn. The wrong setup type, the
    // unknown setup and the missing file left nothing behind.
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 6);
    // 0x401 matches jobs in state 1 as well as in state 0x400. The five are those of "Printer";
    // the held one belongs to "Holding" and is not counted. The setup name is compared without
    // regard to case.
    EXPECT_EQ(gCoreJobDB->CountJobs("printer", 0x401), 5);
    // Setup name and path both match without regard to case, but the claim is per setup: the same
    // file asked for under "Holding" is not claimed.
    EXPECT_EQ(gCoreJobDB->JobClaimsFile("PRINTER", win(folderOf("Printer") / "A.PRN")), 1);
    EXPECT_EQ(gCoreJobDB->JobClaimsFile("Holding", win(folderOf("Printer") / "a.prn")), 0);
    EXPECT_EQ(gCoreJobDB->JobClaimsFile("Printer", win(folderOf("Printer") / "z.prn")), 0);
}

TEST(JobIntake, ThePreviewIsMadeAtOnceWhenThePreferencesAskForItExceptForPrintReadyData)
{
    // Only one field differs between the two sets; the second relies on the preference being off
    // by default. Null preferences count as not asked for.
    _QuellixPreferences on;
    on.previewAtIntake = 1;
    const _QuellixPreferences off;
    struct Row {
        const char* what;
        int16_t fileKind;
        const _QuellixPreferences* prefs;
        bool made;
    };
    const std::vector<Row> rows = {
        {"PostScript, asked for", 4, &on, true},
        {"TIFF, asked for", 0x80, &on, true},
        {"cut file, asked for", 1, &on, true},
        {"unknown type, asked for", 0, &on, true},
        {"print-ready data, asked for", 0x20, &on, false},
        {"PostScript, not asked for", 4, &off, false},
        {"no preferences", 4, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(vxIntakeMakesPreview(row.fileKind, row.prefs), row.made);
    }
}

TEST_F(JobDatabaseTest, IdentifiersWithinOneSecondAreOneApartTheLaterLower)
{
    // The clock stands still unless advanced. With a running clock the second could turn between
    // two adds, and the numbers below would be counted from another base.
    AManualClock clock(1000);
    AClockScope scope(clock);
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    const auto now = static_cast<uint32_t>(ATime::GetCurrentTime().GetTime());
    AJob* first = add(dropped("Printer", "1.prn", "NATV"), "Printer");
    AJob* second = add(dropped("Printer", "2.prn", "NATV"), "Printer");
    AJob* third = add(dropped("Printer", "3.prn", "NATV"), "Printer");
    ASSERT_TRUE(first && second && third);
    // With N for the current second, the three jobs get N, N - 1 and N - 2. The submit time stays
    // N for them, so the number must not be read as the exact time of intake.
    EXPECT_EQ(first->GetJobId(), now);
    EXPECT_EQ(second->GetJobId(), now - 1);
    EXPECT_EQ(third->GetJobId(), now - 2);
    EXPECT_EQ(first->GetJobCommonInfo().submitTime, static_cast<int32_t>(now));
    // A freed number is never given again while the engine runs: a broadcast still on its way for
    // the deleted job must not be taken for a new one's.
    gCoreJobDB->DeleteJob(second, 1);
    AJob* fourth = add(dropped("Printer", "4.prn", "NATV"), "Printer");
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->GetJobId(), now - 3);
    clock.advance(1000);
    // The new second is N + 1, which is above every number given so far, so it is free and is used
    // as it is.
    AJob* fifth = add(dropped("Printer", "5.prn", "NATV"), "Printer");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->GetJobId(), now + 1);
    EXPECT_EQ(gCoreJobDB->GetJob(now - 2), third);
    EXPECT_EQ(gCoreJobDB->GetJob(0), nullptr);
    // Nor after many deletions, within one second or across seconds: every number is new.
    std::set<uint32_t> seen;
    for (AJob* job : {first, third, fourth, fifth})
        seen.insert(job->GetJobId());
    // The deleted second job can no longer be asked for its number, so that is entered by hand;
    // otherwise its reuse would go unnoticed.
    seen.insert(now - 1);
    // Ten jobs are made in each second, but the starting number rises by only one per second, so
    // the search downwards runs into numbers of earlier seconds again and again. Each job is
    // deleted at once, so looking only at the jobs still in the table would give numbers twice.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "r" + std::to_string(i) + ".prn";
        AJob* job = add(dropped("Printer", name.c_str(), "NATV"), "Printer");
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(seen.insert(job->GetJobId()).second) << "number " << job->GetJobId() << " given twice";
        gCoreJobDB->DeleteJob(job, 1);
        if (i % 10 == 9)
            clock.advance(1000);
    }
}

TEST_F(JobDatabaseTest, TileIdentifiersPassOverTheNumbersOfJobsJustDeleted)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    const auto now = static_cast<uint32_t>(ATime::GetCurrentTime().GetTime());
    AJob* print = add(dropped("Printer", "1.prn", "NATV"), "Printer");
    AJob* cut = add(dropped("Printer", "2.prn", "NATV"), "Printer");
    ASSERT_TRUE(print && cut);
    ASSERT_EQ(cut->GetJobId(), now - 1);
    // Tiles and jobs draw from one sequence: with N and N - 1 held by the two jobs, the first tile
    // gets N - 2.
    EXPECT_EQ(gCoreJobDB->NewUniqueId(print), now - 2);
    // The second job's last broadcasts may still be queued with its number: a tile must not take it,
    // or they would be read as the first job's.
    gCoreJobDB->DeleteJob(cut, 1);
    EXPECT_EQ(gCoreJobDB->GetJob(now - 1), nullptr);
    EXPECT_EQ(gCoreJobDB->NewUniqueId(print), now - 3) << "now - 1 was a job's, now - 2 a tile's already";
}

// The RIP reports by tile number and the report goes to the job of that number: a job taken in
// within the same second after a tile was numbered must not get the tile's number, or the tile's
// job never hears that its RIP is done and stays ripping.
TEST_F(JobDatabaseTest, AJobTakenInLaterIsNeverGivenATilesNumber)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    const auto now = static_cast<uint32_t>(ATime::GetCurrentTime().GetTime());
    AJob* first = add(dropped("Printer", "1.prn", "NATV"), "Printer");
    AJob* second = add(dropped("Printer", "2.prn", "NATV"), "Printer");
    ASSERT_TRUE(first && second);
    const unsigned tileOfFirst = gCoreJobDB->NewUniqueId(first);
    const unsigned tileOfSecond = gCoreJobDB->NewUniqueId(second);
    EXPECT_EQ(tileOfFirst, now - 2);
    EXPECT_EQ(tileOfSecond, now - 3) << "a number handed to a tile is not handed out twice";
    // The clock has not moved, so the search starts at N again and has to pass four numbers: N and
    // N - 1 of the jobs, then N - 2 and N - 3 of the tiles. The next job therefore gets N - 4.
    AJob* third = add(dropped("Printer", "3.prn", "NATV"), "Printer");
    AJob* fourth = add(dropped("Printer", "4.prn", "NATV"), "Printer");
    ASSERT_TRUE(third && fourth);
    for (AJob* later : {third, fourth}) {
        EXPECT_NE(later->GetJobId(), tileOfFirst);
        EXPECT_NE(later->GetJobId(), tileOfSecond);
    }
    EXPECT_EQ(third->GetJobId(), now - 4);
}

TEST_F(JobDatabaseTest, TheJobTableSurvivesASaveAndALoadAndVanishedFilesAreDroppedAtStart)
{
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    AJob* kept = add(dropped("Printer", "kept.prn", "NATVkept"), "Printer");
    AJob* vanishing = add(dropped("Printer", "gone.prn", "NATVgone"), "Printer");
    AJob* previewing = add(dropped("Printer", "prev.prn", "NATVprev"), "Printer");
    ASSERT_TRUE(kept && vanishing && previewing);
    // Copied now because the job objects go with the engine at QuellixExit; after the restart a
    // job can only be found by its number.
    const uint32_t keptId = kept->GetJobId();
    const uint32_t previewId = previewing->GetJobId();
    // Set directly, without the steps that lead there, so that the saved table holds one state
    // that outlasts a restart, 0x200, and one that does not, 0x4000, which comes back as 1.
    kept->SetRawStatus(0x200);
    previewing->SetRawStatus(0x4000);
    ASSERT_EQ(gCorePref->SavePrefFile(), 1);
    ASSERT_TRUE(fs::exists(m_root.path() / "SETTINGS.PRF"));
    QuellixExit();
    // Removed while the engine is down, so only the start that follows can notice that the file
    // has vanished.
    fs::remove(folderOf("Printer") / "gone.prn");

    start();
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 2) << "the job whose file vanished is gone";
    AJob* back = gCoreJobDB->GetJob(keptId);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(dynamic_cast<APortCopyJob*>(back), nullptr);
    EXPECT_EQ(back->GetJobStatus(), 0x200);
    EXPECT_EQ(back->GetJobCommonInfo().jobFile, win(folderOf("Printer") / "kept.prn"));
    ASSERT_NE(gCoreJobDB->GetJob(previewId), nullptr);
    EXPECT_EQ(gCoreJobDB->GetJob(previewId)->GetJobStatus(), 1) << "previews start over";
}

namespace
{

// The job count of the job table stored in the file; -1 when it cannot be read.
int storedJobCount(const fs::path& file)
{
    AComPtr<IStorage> root;
    AComPtr<IStorage> sub;
    AComPtr<IStream> stream;
    // Each step uses the pointer that the one before it filled, and the chain stops at the first
    // failure, so no null pointer is followed. What was opened is released by the smart pointers
    // on every return.
    if (FAILED(StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                              root.put())) ||
        FAILED(root->OpenStorage("Job Database", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 sub.put())) ||
        FAILED(sub->OpenStream("JobTable", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
        return -1;
    // The table begins with two 32-bit numbers, lowest byte first, and the job count is the second
    // of them. Bytes 4 to 7 of 03 00 00 00 give 3. A stream shorter than eight bytes counts as
    // unreadable.
    uint8_t head[8] = {};
    ULONG got = 0;
    if (FAILED(stream->Read(head, sizeof head, &got)) || got != sizeof head)
        return -1;
    // The top byte is made unsigned before the shift, because shifting it by 24 as a plain int
    // could run into the sign bit.
    return static_cast<int>(head[4] | (head[5] << 8) | (head[6] << 16) |
                            (static_cast<uint32_t>(head[7]) << 24));
}

} // namespace

TEST_F(JobDatabaseTest, TheCheckSavesItsIntakeInTheBackgroundAndSavesAgainAfterAFailure)
{
    start();
    addSetup("Printer", 2, "FILE:", false, 0);
    const fs::path settings = m_root.path() / "SETTINGS.PRF";
    // The answer is 0 and not -1, so a settings file with an empty job table is already on the
    // disk and later changes can be told from its first writing.
    ASSERT_EQ(storedJobCount(settings), 0);

    // Hot-folder intake asks for a save that the end of the check makes.
    ASSERT_NE(gCoreJobDB->AddaJobDeferred(win(dropped("Printer", "a.prn", "NATVa")).c_str(), "Printer", 0, 0),
              nullptr);
    EXPECT_EQ(storedJobCount(settings), 0) << "nothing is written before the check ends";
    // The check only starts the save. The count must not be read before the wait returns, as the
    // writing goes on in the background.
    ASSERT_EQ(QuellixCheck(), 1);
    ASSERT_EQ(gCorePref->WaitForBackgroundSave(), 1);
    EXPECT_EQ(storedJobCount(settings), 1);

    // A save that cannot be written is made again by the next check, with nothing new taken in.
    const fs::path aside = m_root.path() / "aside.prf";
    // A folder under the name of the settings file makes the write fail whoever runs the test,
    // which removed permissions would not do for root. The real file waits aside and is put back
    // before the next attempt.
    fs::rename(settings, aside);
    fs::create_directory(settings);
    ASSERT_NE(gCoreJobDB->AddaJobDeferred(win(dropped("Printer", "b.prn", "NATVb")).c_str(), "Printer", 0, 0),
              nullptr);
    // The check itself still succeeds; the failed save is reported by the result of the wait and
    // by the error text.
    ASSERT_EQ(QuellixCheck(), 1);
    EXPECT_EQ(gCorePref->WaitForBackgroundSave(), 0) << gCorePref->GetLastErrorText().str();
    EXPECT_FALSE(gCorePref->GetLastErrorText().IsEmpty());
    fs::remove(settings);
    fs::rename(aside, settings);
    // The restored file holds one job, so a count of two proves that it was written anew with
    // b.prn, although nothing was added since the failure. The successful save also clears the
    // error text.
    ASSERT_EQ(QuellixCheck(), 1);
    ASSERT_EQ(gCorePref->WaitForBackgroundSave(), 1);
    EXPECT_EQ(storedJobCount(settings), 2);
    EXPECT_TRUE(gCorePref->GetLastErrorText().IsEmpty());

    // A flat intake is on the disk when the call returns.
    ASSERT_NE(add(dropped("Printer", "c.prn", "NATVc"), "Printer"), nullptr);
    // Neither a check nor a wait comes before this reading, unlike with the deferred intake above.
    EXPECT_EQ(storedJobCount(settings), 3);
}

// A file the watcher saw closed goes to the job database without a look of its own; when it is
// gone by then (another program took it back), it leaves quietly, as one a listing saw vanish.
TEST_F(JobDatabaseTest, AHotFolderFileGoneBeforeItsIntakeLeavesWithoutAJobOrAnError)
{
    start();
    ASetup* setup = addSetup("Printer", 2, "FILE:", false, 0);
    ASSERT_NE(setup, nullptr);
    dropped("Printer", "kept.prn", "NATVkept");
    dropped("Printer", "gone.prn", "NATVgone");
    // Three names but only one file left by the time of the check: "gone.prn" is deleted after it
    // was named, and "never.prn" was never there.
    setup->AddNotifiedFiles({"kept.prn", "gone.prn", "never.prn"});
    fs::remove(folderOf("Printer") / "gone.prn");
    takeBroadcasts();
    ASSERT_EQ(QuellixCheck(), 1);
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
    EXPECT_EQ(gCoreJobDB->GetJobHead()->GetJobCommonInfo().jobFile, win(folderOf("Printer") / "kept.prn"));
    for (const Broadcast& b : takeBroadcasts())
        EXPECT_NE(b.type, kBroadcastQuellixError) << "a file taken away is no error";
    // The two names without a file must leave the pending list as well, or every later check would
    // look for them again.
    EXPECT_TRUE(setup->GetPendingFiles().empty());

    // Named directly, a missing file is still reported, and so is a folder in its place.
    fs::create_directory(folderOf("Printer") / "folder.prn");
    // AddaJob was asked for one particular file, so the caller is told when it cannot be had. The
    // folder has a fitting name, but it is not a file that can be taken in.
    for (const char* name : {"gone.prn", "folder.prn"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(add(folderOf("Printer") / name, "Printer"), nullptr);
        EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kBroadcastQuellixError, 0,
                                                             static_cast<int32_t>(kBroadcastErrorParam)}}));
    }
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
}

// An empty file and a file of no known kind dropped into a printer's hot folder: the empty one is
// refused with a word, the other becomes a job that, started, ends in error with a word; neither
// stays started for ever.
TEST_F(JobDatabaseTest, AnEmptyFileAndAFileOfNoKnownKindInAHotFolderEndWithAWord)
{
    start();
    ASetup* setup = addSetup("Printer", 2, "FILE:", true, 1);
    ASSERT_NE(setup, nullptr);
    dropped("Printer", "empty.prn", "");
    dropped("Printer", "empty.TMP", "");
    dropped("Printer", "drawing.plt", "IN;SP1;PU0,0;PD1000,0;");
    takeBroadcasts();
    ::testing::internal::CaptureStderr();
    // Capturing begins before the files are named, since naming already reads them and may write
    // to the log.
    setup->AddNotifiedFiles({"empty.prn", "empty.TMP", "drawing.plt"});
    // One round would not be enough: the drawing has to be taken in, started and found without an
    // output, and the further rounds show that no message is repeated.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(QuellixCheck(), 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("empty.prn"), std::string::npos) << log;
    EXPECT_NE(log.find("empty.TMP"), std::string::npos) << "an empty print file is deleted with a word\n"
                                                        << log;
    // The two empty files are treated differently: the .TMP is removed from the folder, while the
    // .prn stays where the operator put it.
    EXPECT_FALSE(fs::exists(folderOf("Printer") / "empty.TMP"));
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 1) << "the empty file is no job";
    AJob* hpgl = gCoreJobDB->GetJobHead();
    EXPECT_EQ(hpgl->GetJobCommonInfo().fileKind, 0);
    EXPECT_EQ(hpgl->GetJobStatus(), AJob::kError) << "started, it cannot start its output";
    EXPECT_EQ(hpgl->GetErrorNumber(), AJob::kErrNoOutputForFile);
    EXPECT_EQ(setup->GetErrorNumber(), AJob::kErrEmptyFile);
    const auto sent = takeBroadcasts();
    // The two errors carry different identifiers. The empty file never became a job, so its error
    // goes out under the setup's identifier; the drawing did, so its error names the job.
    const Broadcast emptyWord{kBroadcastQuellixError, setup->GetSetupID(),
                              static_cast<int32_t>(kBroadcastErrorParam)};
    const Broadcast hpglWord{kBroadcastQuellixError, hpgl->GetJobId(),
                             static_cast<int32_t>(kBroadcastErrorParam)};
    EXPECT_EQ(std::count(sent.begin(), sent.end(), emptyWord), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), hpglWord), 1);
    EXPECT_TRUE(fs::exists(folderOf("Printer") / "empty.prn")) << "the operator's file stays";
}

// A file the intake refuses (a setup of the wrong type) stays in the hot folder with a word: one
// log line naming the file and one error broadcast with the setup's identifier, however often
// the folder is listed; a changed file is looked at again. A PostScript file beside it becomes a
// print job.
TEST_F(JobDatabaseTest, FilesTheIntakeRefusesAreReportedOncePerFile)
{
    start();
    ASetup* setup = addSetup("Printer", 2, "FILE:", true, 0);
    ASSERT_NE(setup, nullptr);
    dropped("Printer", "poster.ps", "PS  poster");
    dropped("Printer", "sign.plt", "PLOTsign");
    takeBroadcasts();
    ::testing::internal::CaptureStderr();
    // CheckJobFolder lists the folder and QuellixCheck takes in what was found. In the second and
    // third rounds the refused file is listed again, and exactly then no further message may come.
    for (int i = 0; i < 3; ++i) {
        setup->CheckJobFolder();
        ASSERT_EQ(QuellixCheck(), 1);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
    EXPECT_EQ(gCoreJobDB->GetJobHead()->GetJobType(), 2) << "PostScript on a printer makes a print job";
    // Counts how often the name occurs in the log, starting one character after each hit so that
    // the search moves on. As the file has one log line, the name must occur once.
    const auto count = [](const std::string& text, const std::string& name) {
        int n = 0;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(log, "sign.plt"), 1) << log;
    EXPECT_NE(log.find("cut file"), std::string::npos) << log;
    const Broadcast word{kBroadcastQuellixError, setup->GetSetupID(),
                         static_cast<int32_t>(kBroadcastErrorParam)};
    auto sent = takeBroadcasts();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), word), 1);
    EXPECT_TRUE(fs::exists(folderOf("Printer") / "sign.plt"));

    // Same name, new and longer content: the file is no longer the one that was refused, so it
    // earns one new message, and again only one in three rounds.
    dropped("Printer", "sign.plt", "PLOTsign, second edition");
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        setup->CheckJobFolder();
        ASSERT_EQ(QuellixCheck(), 1);
    }
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "sign.plt"), 1) << log;
    sent = takeBroadcasts();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), word), 1);
    EXPECT_EQ(setup->GetErrorNumber(), AJob::kErrSetupMismatch);
}

// A named pipe, a symbolic link out of the folder and a print file that names its settings with
// parent steps: the engine keeps answering, and each gets one log line.
TEST_F(JobDatabaseTest, APipeALinkAndSettingsOutsideTheFolderLeaveTheEngineAnswering)
{
    start();
    ASetup* setup = addSetup("Printer", 2, "FILE:", true, 0);
    ASSERT_NE(setup, nullptr);
    const fs::path hot = folderOf("Printer");
    fs::create_directories(m_root.path() / "outside");
    write(m_root.path() / "outside" / "secret.SET", std::string(748, 'S'));
    write(m_root.path() / "outside" / "far.prn", "NATVfar");
    const fs::path pipe = hot / "pipe.TMP";
    // Opening a named pipe for reading normally blocks until somebody opens it for writing. Nobody
    // does here, so an engine that opened it like an ordinary file would stand still.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(m_root.path() / "outside" / "far.prn", hot / "link.prn");
    // The title gives the job file its later name, Banner.PS. The settings path climbs out of the
    // hot folder by two parent steps, written with backslashes; it must be refused while the print
    // file itself is still accepted.
    std::string print =
        "%!PS-Adobe-3.0\n%%Title: Banner\n%%VextoDriverSettings: ..\\..\\outside\\secret.SET\n";
    print.resize(2000, ' ');
    write(hot / "PRN1.TMP", print);

    ::testing::internal::CaptureStderr();
    // Runs on another thread so that the test can give up waiting if the engine gets stuck.
    auto check = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i) {
            setup->CheckJobFolder();
            QuellixCheck();
        }
    });
    // Noted before the loop below, which may set a stuck engine free and would otherwise hide that
    // it was stuck.
    const bool answered = check.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Runs only if the engine hangs. Opening the pipe for writing wakes a reader blocked on it;
    // without O_NONBLOCK the test could block here in turn. The thread has to end before the
    // assertion below can leave the test, because the destructor of a future from std::async waits
    // for it.
    while (check.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << "the engine stopped answering";
    const auto count = [&](const std::string& name) {
        int n = 0;
        for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("pipe.TMP"), 1) << log;
    EXPECT_EQ(count("link.prn"), 1) << log;
    EXPECT_EQ(count("secret.SET"), 1) << log;
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 1) << "the print file alone became a job";
    EXPECT_EQ(gCoreJobDB->GetJobHead()->GetJobCommonInfo().jobFile, win(hot / "Banner.PS"));
    // The link's target lies outside the hot folder and must keep its content: the link is neither
    // taken in nor followed for deletion.
    EXPECT_EQ(read(m_root.path() / "outside" / "far.prn"), "NATVfar");
}

// A file the watcher names is identified on the watcher's thread; the check reads it again only
// when it is no longer the file that was read, and one gone since leaves quietly.
TEST_F(JobDatabaseTest, NamedFilesAreIdentifiedAheadAndReadAgainOnlyWhenChanged)
{
    start();
    ASetup* setup = addSetup("Printer", 2, "FILE:", false, 0);
    ASSERT_NE(setup, nullptr);
    dropped("Printer", "same.prn", "NATVsame");
    dropped("Printer", "changed.prn", "NATVold");
    dropped("Printer", "replaced.prn", "NATVfirst");
    dropped("Printer", "gone.prn", "NATVgone");
    dropped("Printer", "elsewhere.prn", "XYZWsame size");
    // The identifier belongs to the fixture and start may already have used it, so only the
    // difference from here on is counted.
    const int before = m_identifier.calls;
    setup->AddNotifiedFiles({"same.prn", "changed.prn", "replaced.prn", "gone.prn"});
    EXPECT_EQ(m_identifier.calls - before, 4) << "identified when named";

    // Three ways for a file to change after it was named: rewritten in place, replaced by another
    // file of the same name through a rename, and removed.
    write(folderOf("Printer") / "changed.prn", "XYZWrewritten, longer");
    fs::rename(folderOf("Printer") / "elsewhere.prn", folderOf("Printer") / "replaced.prn");
    fs::remove(folderOf("Printer") / "gone.prn");
    takeBroadcasts();
    ASSERT_EQ(QuellixCheck(), 1);
    // Four readings at naming and two now. "same.prn" keeps its early answer, and "gone.prn" can
    // no longer be read.
    EXPECT_EQ(m_identifier.calls - before, 6) << "only the changed and the replaced file are read again";
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 3);
    for (AJob* job : gCoreJobDB->GetJobs()) {
        // The job stores the path in the engine's form, so it is turned back into a host path
        // before its last part is taken.
        const std::string name =
            fs::path(vxHostPath(job->GetJobCommonInfo().jobFile.str())).filename().string();
        SCOPED_TRACE(name);
        if (name == "same.prn") {
            ASSERT_NE(job->GetFilter(), nullptr);
            EXPECT_EQ(job->GetFilter()->GetTypeCode(), code("NATV"));
            EXPECT_EQ(job->GetJobCommonInfo().fileKind, 0x20);
        } else {
            EXPECT_TRUE(name == "changed.prn" || name == "replaced.prn");
            // Both files now begin with "XYZW", a code whose filter the intake drops. A filter
            // here would be the one from the first reading, when they still began with "NATV".
            EXPECT_EQ(job->GetFilter(), nullptr) << "identified as it is now";
            EXPECT_EQ(job->GetJobCommonInfo().fileKind, 0);
        }
    }
    for (const Broadcast& b : takeBroadcasts())
        EXPECT_NE(b.type, kBroadcastQuellixError);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

// The watchers identify while the host's checks take the files in (the thread sanitizer build
// runs this too).
TEST_F(JobDatabaseTest, FilesWrittenIntoAWatchedFolderBecomeIdentifiedJobs)
{
    start(2, 0xFFFF, ASetupDatabase::kServiceWatchFolders);
    ASSERT_NE(addSetup("Printer", 2, "FILE:", false, 0), nullptr);
    gCoreSetupDB->NotifyFolder(0);
    constexpr int kFiles = 60;
    std::thread writer([&] {
        // Each file is delivered whole, as the print queue's backend does: written under a partial
        // name the scan passes over, then renamed in (a file taken while still empty is refused).
        for (int i = 0; i < kFiles; ++i) {
            const auto target = folderOf("Printer") / ("f" + std::to_string(i) + ".prn");
            auto partial = target;
            partial += ".part";
            write(partial, "NATVdata " + std::to_string(i));
            std::filesystem::rename(partial, target);
        }
    });
    // Uses real time, as the watchers work on their own threads. The limit turns a lost file into
    // a failed count instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gCoreJobDB->GetNumberOfJobs() < kFiles && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(QuellixCheck(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer.join();
    // Equality matters in both directions: fewer would mean a lost file, more would mean that one
    // file was taken in twice.
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), kFiles);
    for (AJob* job : gCoreJobDB->GetJobs()) {
        ASSERT_NE(job->GetFilter(), nullptr);
        EXPECT_EQ(job->GetFilter()->GetTypeCode(), code("NATV"));
    }
}

TEST_F(JobDatabaseTest, IntakeWithThePreviewPreferenceOnStillMakesItsJobs)
{
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    // By the rule tested above, the job of unknown kind asks for a preview at intake and the
    // print-ready one does not. Both ways through the intake still have to end with a job in the
    // table.
    gCorePref->ChangePreferences([](_QuellixPreferences& p) { p.previewAtIntake = 1; });
    AJob* unknown = add(dropped("Printer", "a.dat", "XYZWdata"), "Printer");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetJobCommonInfo().fileKind, 0);
    AJob* native = add(dropped("Printer", "b.prn", "NATVdata"), "Printer");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->GetJobCommonInfo().fileKind, 0x20);
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 2);
}

TEST_F(JobDatabaseTest, HandBuiltTableBytesDecodeAndADamagedTableKeepsTheJobsBeforeIt)
{
    AJobCommonInfo info;
    info.jobId = 4242;
    info.jobType = 8;
    info.setupName = "Printer";
    info.jobFile = "C:\\x.prn";
    AMemFile memory(1024);
    {
        AArchive ar(&memory, AArchive::store);
        // The table begins with a first number and the job count, here 3. Each record then holds
        // the kind in 16 bits, the status and the queue number in 32 bits each, and the common
        // information.
        ar << int32_t(1) << int32_t(3);
        ar << int16_t(8) << int32_t(0x400) << int32_t(0) << info;
        info.jobId = 4241;
        // The kind in front of the record is 77, while the information behind it still says 8. The
        // one in front decides, which is why this job must not come back as a port-copy job.
        ar << int16_t(77) << int32_t(0x200) << int32_t(2) << info;
        // The third record breaks off after its status, so reading on runs out of bytes in the
        // middle of a job.
        ar << int16_t(8) << int32_t(1);
        ar.Flush();
    }
    const std::vector<uint8_t> bytes = memory.Detach();
    // Without an identifier list the jobs are read but not identified, which is enough for looking
    // at the table.
    AJobDatabase db(nullptr);
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    // The exception reaches the caller, but the two jobs completed before it stay in the database,
    // as the next lines check.
    EXPECT_THROW(db.vextoSerialize(ar), AException);
    ASSERT_EQ(db.GetNumberOfJobs(), 2);
    AJob* first = db.GetJob(4242);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<APortCopyJob*>(first), nullptr);
    // 0x400 was written and 0x80 is read, since no worker runs for the job after loading. A
    // resting state such as 0x200 of the second job is kept.
    EXPECT_EQ(first->GetJobStatus(), 0x80) << "a running state does not survive";
    EXPECT_EQ(first->GetQueueNumber(), 0);
    AJob* second = db.GetJob(4241);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dynamic_cast<APortCopyJob*>(second), nullptr) << "an unknown kind is a plain job";
    EXPECT_EQ(second->GetJobStatus(), 0x200);

    // Stored again, the same bytes come back for the jobs read.
    AMemFile again(1024);
    {
        AArchive out(&again, AArchive::store);
        db.vextoSerialize(out);
        out.Flush();
    }
    const std::vector<uint8_t> stored = again.Detach();
    ASSERT_GE(stored.size(), 8u);
    // This is the lowest byte of the count: two jobs were read, so two are declared, not the 3 of
    // the damaged table.
    EXPECT_EQ(stored[4], 2);
}

// Mode 4 asks for an external job database, which the engine does not have: the table stays in
// the settings file as in the other modes (one left empty would lose every job at the next save),
// and the log says so.
TEST_F(JobDatabaseTest, ModeFourKeepsTheJobTableInTheSettingsFileAndSaysSo)
{
    start();
    addSetup("Printer", 2, "FILE:", false, 0);
    AJob* job = add(dropped("Printer", "kept.prn", "XYZWdata"), "Printer");
    ASSERT_NE(job, nullptr);
    const uint32_t id = job->GetJobId();
    // The flag shows its effect at the next start, where the mode reads as 4; the running engine
    // still saves the table on its way out.
    gCorePref->ChangePreferences([](_QuellixPreferences& p) { p.jobDbFlag1 = 1; });
    stop();

    // Two starts are needed. The first reads a table saved before mode 4 was in force; the second
    // reads what an engine in mode 4 wrote itself, and only there would an emptied table show.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run) + " with the flag set");
        // Set up before start, because the message is written while the engine starts.
        testing::internal::CaptureStderr();
        start();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gCoreJobDB->GetJobDBMode(), 4);
        EXPECT_NE(log.find("external job database"), std::string::npos) << log;
        ASSERT_NE(gCoreJobDB->GetJob(id), nullptr) << "the job is read from the table";
        EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
        stop();
    }
}

// Every kind appends its own records to the job's part: the cut job its cut information, the print
// kinds their print information and error number (with the contour-cut job when the flag word has
// 0x2 or 0x4), the document-printer job its document record. A table holding one job of every kind
// reads back whole, each job as its kind, and is stored again byte for byte.
TEST_F(JobDatabaseTest, ATableWithEveryJobKindReadsBackWholeAndIsStoredByteForByte)
{
    // Builds the part that every record shares. The flags matter for the print kinds, as they tell
    // the reader whether a contour-cut record follows.
    auto common = [](uint32_t id, int16_t kind, int16_t flags) {
        AJobCommonInfo info;
        info.jobId = id;
        info.jobType = kind;
        info.jobFlags = flags;
        info.setupName = "Setup";
        info.jobFile = AString("C:\\jobs\\") + AString(std::to_string(id)) + ".job";
        info.jobCount = 3;
        return info;
    };
    AJobCutInfo cut;
    std::strcpy(cut.cutText, "Plotter");
    cut.cutText[200] = 'x'; // bytes after the terminator are part of the block
    cut.cutValue2 = 0.25;
    cut.cutString1 = "Knife";
    cut.cutList2.Add("blade");
    cut.colorEntries.resize(2);
    cut.colorEntries[1].colorText2 = "Red";
    // The values are spread over different parts of the record, so that a field that is skipped or
    // read at the wrong width shows in the byte comparison at the end.
    AJobPrintInfo print;
    print.separationMask = 0x7FC;
    print.printString = "ticket";
    print.printValue3 = 9;
    print.driverOptions[255] = 0xAB;
    print.label.labelText[10] = 'L';
    print.ripOptions.cmykProfile = "press.icm";
    AJobDocuPrintInfo docu;
    docu.docValue4 = 7;
    docu.docData[3] = 'D';

    AMemFile memory(4096);
    {
        AArchive ar(&memory, AArchive::store);
        // Seven is the number of jobs in the queue, although nine common parts follow: 1103 and
        // 1105 are contour-cut jobs inside their print jobs and are not counted. The states
        // written are ones that loading leaves alone; a running state would be changed and the
        // bytes would differ.
        ar << int32_t(1) << int32_t(7);
        ar << int16_t(1) << int32_t(1) << int32_t(2) << common(101, 1, 0) << cut;
        ar << int16_t(2) << int32_t(0x200) << int32_t(2) << common(102, 2, 0) << print << int32_t(-2);
        // Print and cut: the contour-cut job's own record follows the error number.
        ar << int16_t(3) << int32_t(1) << int32_t(2) << common(103, 3, 0x2) << print << int32_t(0);
        // No kind is written in front of a contour-cut record. Flag 0x2 in the parent's
        // information has already said that it follows, so it begins with its status and queue
        // number.
        ar << int32_t(0x100000) << int32_t(2) << common(1103, 16, 0x10) << cut;
        ar << int16_t(4) << int32_t(1) << int32_t(2) << common(104, 4, 0);
        // Flag 0x4 also announces a contour-cut job. Its record comes before the document record,
        // which is always the last part for kind 34.
        ar << int16_t(34) << int32_t(1) << int32_t(2) << common(105, 34, 0x4) << print << int32_t(-7);
        ar << int32_t(1) << int32_t(2) << common(1105, 16, 0) << cut << docu;
        // The same kind without the flag: the document record follows the error number directly. A
        // reader that expected a cut job here would take the wrong bytes for it.
        ar << int16_t(34) << int32_t(1) << int32_t(2) << common(106, 34, 0) << print << int32_t(0) << docu;
        ar << int16_t(8) << int32_t(1) << int32_t(2) << common(107, 8, 0);
        ar.Flush();
    }
    const std::vector<uint8_t> bytes = memory.Detach();

    AJobDatabase db(nullptr);
    {
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        ASSERT_NO_THROW(db.vextoSerialize(ar));
        // Nothing left over means that each kind read exactly its own part. One that read too
        // little would make the next record start at the wrong place.
        EXPECT_EQ(ar.remaining(), 0u);
    }
    ASSERT_EQ(db.GetNumberOfJobs(), 7) << "no job is lost after a cut or print job";
    EXPECT_NE(dynamic_cast<ACutJob*>(db.GetJob(101)), nullptr);
    auto* printJob = dynamic_cast<APrintJob*>(db.GetJob(102));
    ASSERT_NE(printJob, nullptr);
    EXPECT_EQ(printJob->GetErrorNumber(), -2);
    EXPECT_EQ(printJob->GetJobPrintInfo().printString, AString("ticket"));
    EXPECT_EQ(printJob->GetCutJob(), nullptr);
    auto* printAndCut = dynamic_cast<APrintJob*>(db.GetJob(103));
    ASSERT_NE(printAndCut, nullptr);
    ASSERT_NE(printAndCut->GetCutJob(), nullptr);
    // The bytes hold no link to the parent, so loading has to set it. The name of the child file
    // comes from the contour-cut job's own information, here that of job 1103.
    EXPECT_EQ(printAndCut->GetCutJob()->GetParent(), printAndCut);
    EXPECT_EQ(printAndCut->GetChildFileName(), AString("C:\\jobs\\1103.job"));
    ASSERT_NE(printAndCut->GetJobCutInfo(), nullptr);
    EXPECT_EQ(printAndCut->GetJobCutInfo()->cutString1, AString("Knife"));
    EXPECT_EQ(db.GetJob(1103), nullptr) << "the contour-cut job belongs to its print job, not to the queue";
    EXPECT_NE(dynamic_cast<AEngraveJob*>(db.GetJob(104)), nullptr);
    auto* docuJob = dynamic_cast<ADocuPrintJob*>(db.GetJob(105));
    ASSERT_NE(docuJob, nullptr);
    EXPECT_EQ(docuJob->GetDocuPrintInfo().docValue4, 7);
    EXPECT_NE(docuJob->GetCutJob(), nullptr);
    EXPECT_NE(dynamic_cast<ADocuPrintJob*>(db.GetJob(106)), nullptr);
    EXPECT_NE(dynamic_cast<APortCopyJob*>(db.GetJob(107)), nullptr);

    AMemFile again(4096);
    {
        AArchive out(&again, AArchive::store);
        db.vextoSerialize(out);
        out.Flush();
    }
    // Comparing all bytes also covers the fields that no line above looks at, such as the text
    // block with its byte after the terminator.
    EXPECT_EQ(again.Detach(), bytes);
}

// The table stores the kind a job was made as: a change of the job's information that names
// another kind does not make its record unreadable.
TEST_F(JobDatabaseTest, TheTableKeepsTheKindAJobWasMadeAs)
{
    AJobCommonInfo info;
    info.jobId = 55;
    info.jobType = 1;
    AJobCutInfo cut;
    AMemFile memory(2048);
    {
        AArchive ar(&memory, AArchive::store);
        ar << int32_t(1) << int32_t(1) << int16_t(1) << int32_t(1) << int32_t(2) << info << cut;
        ar.Flush();
    }
    const std::vector<uint8_t> bytes = memory.Detach();
    AJobDatabase db(nullptr);
    {
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        db.vextoSerialize(ar);
    }
    AJob* job = db.GetJob(55);
    ASSERT_NE(job, nullptr);
    // Changes a copy and sets it back, as a caller editing the job's settings would. The object
    // stays a cut job although its information now says kind 2.
    AJobCommonInfo changed = job->GetJobCommonInfo();
    changed.jobType = 2;
    job->SetJobCommonInfo(changed);
    AMemFile again(2048);
    {
        AArchive out(&again, AArchive::store);
        db.vextoSerialize(out);
        out.Flush();
    }
    const std::vector<uint8_t> stored = again.Detach();
    // If kind 2 were stored, the second reader would expect print information where the cut
    // information stands, and would throw or leave bytes over.
    AJobDatabase reread(nullptr);
    AMemFile in(stored.data(), stored.size());
    AArchive ar(&in, AArchive::load);
    ASSERT_NO_THROW(reread.vextoSerialize(ar));
    EXPECT_EQ(ar.remaining(), 0u);
    EXPECT_NE(dynamic_cast<ACutJob*>(reread.GetJob(55)), nullptr);
}

TEST_F(JobDatabaseTest, JobsReadFromTheTableAreIdentifiedAgain)
{
    const fs::path file = m_root.path() / "native.prn";
    write(file, "NATVdata");
    AJobCommonInfo info;
    info.jobId = 17;
    info.jobType = 8;
    info.jobFile = win(file);
    AMemFile memory(1024);
    {
        AArchive ar(&memory, AArchive::store);
        ar << int32_t(1) << int32_t(1) << int16_t(8) << int32_t(1) << int32_t(2) << info;
        ar.Flush();
    }
    const std::vector<uint8_t> bytes = memory.Detach();
    // An empty folder keeps libraries out of the list, so that the identifier inserted below is
    // the only one asked. It is declared outside the inner block because it has to outlive the
    // database that uses it.
    fs::create_directories(m_root.path() / "no-libraries");
    auto* ident = new IdentType(0, 0, (m_root.path() / "no-libraries").string());
    TestIdentifier identifier("TEST");
    ident->Insert(&identifier);
    {
        AJobDatabase db(ident);
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        db.vextoSerialize(ar);
        AJob* job = db.GetJob(17);
        ASSERT_NE(job, nullptr);
        // The table holds no filter, so this one can only come from reading the file again while
        // the job is loaded.
        ASSERT_NE(job->GetFilter(), nullptr);
        EXPECT_EQ(job->GetFilter()->GetTypeCode(), code("NATV"));
        EXPECT_EQ(job->GetJobStatus(), 1);
        EXPECT_EQ(job->GetQueueNumber(), 2);
    }
}

TEST_F(JobDatabaseTest, TheTemporaryFolderKeepsOnlyWhatJobsOwn)
{
    start();
    addSetup("Printer", 2, "FILE:", true, 0);
    AJob* job = add(dropped("Printer", "a.prn", "NATV"), "Printer");
    AJob* previewing = add(dropped("Printer", "b.prn", "NATV"), "Printer");
    ASSERT_TRUE(job && previewing);
    // This state stands for a preview that is still being made, so the picture already in the
    // folder counts as out of date.
    previewing->SetRawStatus(0x8000);
    const fs::path temp = vxHostPath(gCorePref->GetPreferences()->tempFolder.c_str());
    fs::create_directories(temp);
    const std::string id = std::to_string(job->GetJobId());
    const std::string previewId = std::to_string(previewing->GetJobId());
    // Only the first job's .bmp has an owner that still wants it. 123 and 999 are numbers of no
    // job, "loose" holds no number, and the other job is about to make its preview anew.
    for (const std::string& name : {std::string("123.tmp"), std::string("123.jpeg"), id + ".bmp",
                                    previewId + ".bmp", std::string("999.bmp"), std::string("loose")})
        write(temp / name, "x");
    gCoreJobDB->CleanTempFolder();
    EXPECT_FALSE(fs::exists(temp / "123.tmp"));
    EXPECT_FALSE(fs::exists(temp / "123.jpeg"));
    EXPECT_TRUE(fs::exists(temp / (id + ".bmp"))) << "the job's preview stays";
    EXPECT_FALSE(fs::exists(temp / (previewId + ".bmp"))) << "a preview being made again goes";
    EXPECT_FALSE(fs::exists(temp / "999.bmp"));
    EXPECT_FALSE(fs::exists(temp / "loose"));
}

TEST_F(JobDatabaseTest, DeletionTakesTheChosenFilesAndNeverAUsersFileOutsideTheFolder)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    // The name begins with "Plain", so a comparison of path beginnings without a separator would
    // take files of this folder for files of the first.
    addSetup("PlainX", 2, "FILE:", true, 0);
    const fs::path user = m_root.path() / "user-file.prn";
    write(user, "NATVmine");
    const fs::path neighbour = dropped("PlainX", "n.prn", "NATVnext");
    AJob* outside = add(user, "Plain");
    AJob* similar = add(neighbour, "Plain");
    AJob* inside = add(dropped("Plain", "in.prn", "NATVin"), "Plain");
    ASSERT_TRUE(outside && similar && inside);
    const fs::path temp = vxHostPath(gCorePref->GetPreferences()->tempFolder.c_str());
    fs::create_directories(temp);
    const fs::path preview = temp / (std::to_string(inside->GetJobId()) + ".bmp");
    write(preview, "bmp");
    const fs::path tile = temp / "tile.job";
    write(tile, "tile");
    write(temp / "tile.job.log", "companion");
    // The tile is entered by hand, as no output was made for this job. The log file beside it is
    // entered nowhere and can only be found through the tile's name.
    inside->JobCommonInfo().pages.resize(1);
    inside->JobCommonInfo().pages[0].tiles[0].tileFile = win(tile);

    // 5 is bits 1 and 4 together and takes the preview and the job file. The tile files have a bit
    // of their own, 2, which is used further down.
    EXPECT_EQ(inside->DeleteJobFile(5), 1);
    EXPECT_FALSE(fs::exists(preview));
    EXPECT_FALSE(fs::exists(folderOf("Plain") / "in.prn"));
    EXPECT_TRUE(fs::exists(tile)) << "bits 5 keep the tile files";
    inside->JobCommonInfo().fileKind = 0x80; // native and 'CRPT' files keep their output files
    EXPECT_EQ(inside->DeleteJobFile(2), 1);
    EXPECT_FALSE(fs::exists(tile));
    EXPECT_FALSE(fs::exists(temp / "tile.job.log")) << "companions go with their tile";

    gCoreJobDB->DeleteJob(outside, 1);
    gCoreJobDB->DeleteJob(similar, 1);
    EXPECT_TRUE(fs::exists(user)) << "a user's file outside the job folder stays";
    EXPECT_TRUE(fs::exists(neighbour)) << "a folder whose name only begins the same is another folder";
    // Three were added and two deleted. The third is still in the table though its files are gone:
    // DeleteJobFile removes files, not the job.
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
}

TEST_F(JobDatabaseTest, AFailedDeletionIsShownToTheUserAndLoggedAndTheOtherFilesStillGo)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    AJob* job = add(dropped("Plain", "in.prn", "NATVin"), "Plain");
    ASSERT_NE(job, nullptr);
    // A file that the system refuses to delete, whoever runs the test.
    const fs::path stuck = "/proc/self/status";
    ASSERT_TRUE(fs::is_regular_file(stuck));
    const fs::path temp = vxHostPath(gCorePref->GetPreferences()->tempFolder.c_str());
    fs::create_directories(temp);
    const fs::path tile = temp / "tile.job";
    write(tile, "tile");
    job->JobCommonInfo().pages.resize(1);
    // The order of the tiles matters: first the one that cannot be deleted, then one that does not
    // exist, and last an ordinary one, which goes only if the loop carries on after the failure.
    job->JobCommonInfo().pages[0].setTileCount(3);
    job->JobCommonInfo().pages[0].tiles[0].tileFile = stuck.c_str();
    job->JobCommonInfo().pages[0].tiles[1].tileFile = win(temp / "never-made.job");
    job->JobCommonInfo().pages[0].tiles[2].tileFile = win(tile);
    job->JobCommonInfo().fileKind = 0x80; // a kind whose output files go with it
    // Drops earlier prompts, so that the count below covers this deletion alone.
    m_agent.clear();

    ::testing::internal::CaptureStderr();
    // The result is 1 even though one file stayed; the failure is told through the prompt and the
    // log, not through the return value.
    EXPECT_EQ(job->DeleteJobFile(2), 1);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(tile)) << "the deletion goes on after a failure";
    const auto prompts = m_agent.prompts();
    ASSERT_EQ(prompts.size(), 1u) << "one word for the one failure; a missing file is no failure";
    EXPECT_EQ(prompts[0].kind, AUserPrompt::Kind::MessageBox);
    EXPECT_NE(prompts[0].text.find(stuck.string()), std::string::npos) << prompts[0].text;
    EXPECT_NE(prompts[0].text.find("could not be deleted"), std::string::npos) << prompts[0].text;
    // The log has to contain the very text shown to the user, so that both can be matched later.
    EXPECT_NE(log.find(prompts[0].text), std::string::npos) << log;
}

TEST_F(JobDatabaseTest, TheCheckRemovesDoneJobsAndJobsWithoutFiles)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    AJob* done = add(dropped("Plain", "done.prn", "NATV"), "Plain");
    AJob* gone = add(dropped("Plain", "gone.prn", "NATV"), "Plain");
    AJob* waiting = add(dropped("Plain", "wait.prn", "NATV"), "Plain");
    ASSERT_TRUE(done && gone && waiting);
    // Both numbers are copied first, as CheckStatus frees the jobs and the broadcasts can only be
    // compared by number.
    const uint32_t doneId = done->GetJobId();
    const uint32_t goneId = gone->GetJobId();
    // 0x40000 is the bit that JobDone adds to a finished job. It makes the next check remove the
    // job together with its file.
    done->ChangeStatus(0x200 | 0x40000, 1);
    fs::remove(folderOf("Plain") / "gone.prn");
    takeBroadcasts();
    // One check clears away both: the job marked as done, and the one whose file was deleted
    // behind the engine's back. The waiting one has a file and stays.
    EXPECT_EQ(gCoreJobDB->CheckStatus(), 1);
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 1);
    EXPECT_EQ(gCoreJobDB->GetJobHead(), waiting);
    EXPECT_FALSE(fs::exists(folderOf("Plain") / "done.prn")) << "its file goes with it";
    const auto sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteJob, doneId, 0}), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteJob, goneId, 0}), sent.end());
}

// A job whose check deletes it, or waits for the test.
class CheckedJob : public APortCopyJob
{
  public:
    // Called on the thread that runs CheckStatus, in the middle of the check. No lock guards it,
    // so it has to be set before a check can begin.
    std::function<void(AJob*)> onCheck;
    int CheckJobStatus(int) override
    {
        if (onCheck)
            onCheck(this);
        return 1;
    }
};

TEST_F(JobDatabaseTest, DeletingTheJobUnderCheckWaitsForTheCheckWithoutDeadlock)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    const fs::path file = dropped("Plain", "self.prn", "NATV");
    auto* self = new CheckedJob();
    self->SetSetupName("Plain");
    self->JobCommonInfo().jobFile = win(file);
    self->SetJobId(5);
    // The job goes to the database, which frees it; the test never deletes it. Setup name, file
    // and number are filled in first, because AddaJob, which normally does that, is passed over.
    gCoreJobDB->InsertJob(self);
    bool stillThere = false;
    self->onCheck = [&](AJob* job) {
        // Deleting from inside the job's own check: the calling thread is the one the deletion
        // would wait for, so a plain wait could not end. The job is read once more afterwards on
        // purpose, to show that the memory is still there.
        gCoreJobDB->DeleteJob(job, 0);
        stillThere = job->GetJobId() == 5; // the object lives until the check leaves it
    };
    gCoreJobDB->CheckStatus();
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);

    auto* other = new CheckedJob();
    other->SetSetupName("Plain");
    other->JobCommonInfo().jobFile = win(dropped("Plain", "other.prn", "NATV"));
    other->SetJobId(6);
    gCoreJobDB->InsertJob(other);
    std::mutex lock;
    std::condition_variable cv;
    bool inCheck = false;
    bool release = false;
    std::atomic<bool> deleted{false};
    // Both flags are guarded by the mutex, and the waits test them, so a notification that comes
    // early is not lost. While the check waits, it gives up the mutex, which lets the test set the
    // release flag.
    other->onCheck = [&](AJob*) {
        std::unique_lock guard(lock);
        inCheck = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
        EXPECT_FALSE(deleted.load()) << "not freed while checked";
    };
    std::thread checker([&] { gCoreJobDB->CheckStatus(); });
    {
        std::unique_lock guard(lock);
        // The deleter may start only once the check is under way; before that the job could be
        // deleted without anybody having to wait.
        cv.wait(guard, [&] { return inCheck; });
    }
    std::thread deleter([&] {
        gCoreJobDB->DeleteJob(6);
        deleted.store(true);
    });
    // Gives the deleter time to reach the database. Had it freed the job meanwhile, its flag would
    // already be set when the check wakes and looks at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard guard(lock);
        release = true;
    }
    cv.notify_all();
    checker.join();
    deleter.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
}

// A job whose worker waits for the test outside any safe point.
class StuckJob : public AJob
{
  public:
    bool startStuck()
    {
        // The worker uses this object until it ends, so the job must not be freed while the gate
        // is shut. WorkerFinished is called after the gate's lock has been given up.
        return StartWorker("stuck worker", [this] {
            {
                std::unique_lock guard(m_gateLock);
                m_gate.wait(guard, [this] { return m_released; });
            }
            WorkerFinished();
            return DWORD{0};
        });
    }
    // The flag is changed under the lock and stays set, so the worker goes through even if it
    // reaches the gate only after this call.
    void release()
    {
        {
            std::lock_guard guard(m_gateLock);
            m_released = true;
        }
        m_gate.notify_all();
    }

  private:
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_released = false;
};

// Lets the manual clock's time pass (for the engine's bounded waits) until stopped.
class TimePassing
{
  public:
    // Each real millisecond or so lets 100 ms pass on the manual clock, so long limits run out
    // quickly. The clock is used by reference and must outlive this object.
    explicit TimePassing(AManualClock& clock)
        : m_thread([this, &clock] {
              while (!m_stop.load()) {
                  clock.advance(100);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    // Stops and joins, so the clock stands still again as soon as the enclosing block ends.
    ~TimePassing()
    {
        m_stop.store(true);
        m_thread.join();
    }

  private:
    // Declared before the thread, because members are built in this order and the thread reads the
    // flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(JobDatabaseTest, DeletingAJobWhoseWorkerDoesNotEndWaitsABoundedTimeAndFreesTheJobWhenItEnds)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    auto* stuck = new StuckJob();
    stuck->SetSetupName("Plain");
    stuck->JobCommonInfo().jobFile = win(dropped("Plain", "stuck.prn", "NATV"));
    stuck->SetJobId(9);
    gCoreJobDB->InsertJob(stuck);
    ASSERT_TRUE(stuck->startStuck());
    // Fetched before the deletion, so that the test can later wait for the worker without asking a
    // job that may be gone.
    HANDLE worker = stuck->GetWorkerHandle();
    takeBroadcasts();

    const uint64_t before = clock.milliseconds();
    ::testing::internal::CaptureStderr();
    {
        // The wait inside DeleteJob is measured on the manual clock. Without something that
        // advances it, the limit would never be reached and the call would not return.
        TimePassing time(clock);
        gCoreJobDB->DeleteJob(stuck, 1);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_GE(clock.milliseconds() - before, AJob::kJoinWorkerMs) << "the bound was waited for";
    EXPECT_NE(log.find("job 9 did not end"), std::string::npos) << log;
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
    EXPECT_EQ(gCoreJobDB->GetJob(9), nullptr);
    EXPECT_EQ(gCoreJobDB->GetStrandedJobs(), 1u) << "kept while its worker runs";
    // To the outside the deletion is complete at this point: the status change and the removal are
    // both announced, though the object itself is still kept for its worker.
    const auto sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastUpdateJobStatus, 9, 0x80}), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteJob, 9, 0}), sent.end());

    // A check alone must not free the job: its worker is still behind the gate and uses the
    // object.
    gCoreJobDB->CheckStatus();
    EXPECT_EQ(gCoreJobDB->GetStrandedJobs(), 1u);
    stuck->release();
    // Waits for the real end of the worker, not only for the release. A check that came earlier
    // might still find it running and keep the job.
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    gCoreJobDB->CheckStatus();
    EXPECT_EQ(gCoreJobDB->GetStrandedJobs(), 0u) << "freed by the first check after its worker ended";
}

TEST_F(JobDatabaseTest, DeletingAJobWhoseCheckDoesNotEndReturnsAfterABoundAndTheCheckFinishesIt)
{
    AManualClock clock(1000);
    AClockScope scope(clock);
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    auto* held = new CheckedJob();
    held->SetSetupName("Plain");
    held->JobCommonInfo().jobFile = win(dropped("Plain", "held.prn", "NATV"));
    held->SetJobId(6);
    gCoreJobDB->InsertJob(held);
    std::mutex lock;
    std::condition_variable cv;
    bool inCheck = false;
    bool release = false;
    held->onCheck = [&](AJob*) {
        std::unique_lock guard(lock);
        inCheck = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
    };
    std::thread checker([&] { gCoreJobDB->CheckStatus(); });
    {
        std::unique_lock guard(lock);
        cv.wait(guard, [&] { return inCheck; });
    }
    ::testing::internal::CaptureStderr();
    {
        // Time passes only during the deletion, which here waits for the held check and gives up
        // at its limit instead of hanging.
        TimePassing time(clock);
        gCoreJobDB->DeleteJob(6);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("check of job 6 did not end"), std::string::npos) << log;
    EXPECT_EQ(gCoreJobDB->GetJob(6), nullptr) << "out of the table at once";
    {
        // Released only after DeleteJob has returned, so the two cannot overlap: what is left of
        // the deletion falls to the checking thread.
        std::lock_guard guard(lock);
        release = true;
    }
    cv.notify_all();
    checker.join();
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
    // Collected after the checker has been joined, since the delete message may be sent as late as
    // the end of the check.
    const auto sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteJob, 6, 0}), sent.end())
        << "the check finished the deletion";
}

TEST_F(JobDatabaseTest, DoneModesKeepArchiveOrMarkDone)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    const fs::path archive = vxHostPath(gCorePref->GetPreferences()->archiveFolder.c_str());
    fs::create_directories(archive);
    AJob* keep = add(dropped("Plain", "keep.prn", "NATV"), "Plain");
    AJob* sign = add(dropped("Plain", "Sign.ps", "NATV"), "Plain");
    ASSERT_TRUE(keep && sign);
    // With this mode JobDone returns 0 and leaves the status alone, so the next check will not
    // remove the job.
    keep->JobCommonInfo().doneMode = 0x12;
    keep->SetRawStatus(0x200);
    EXPECT_EQ(gCoreJobDB->JobDone(keep), 0);
    EXPECT_EQ(keep->GetJobStatus(), 0x200);

    // Archive mode 64 (the preferences' default): the one tile becomes Sign.job.
    const fs::path temp = vxHostPath(gCorePref->GetPreferences()->tempFolder.c_str());
    fs::create_directories(temp);
    write(temp / "t1.job", "tile one");
    sign->JobCommonInfo().pages.resize(1);
    sign->JobCommonInfo().pages[0].tiles[0].tileFile = win(temp / "t1.job");
    sign->JobCommonInfo().doneMode = 0x14;
    sign->SetRawStatus(0x200);
    // The status goes from 0x200 to 0x40200, which is the old value with the done bit 0x40000
    // added.
    EXPECT_EQ(gCoreJobDB->JobDone(sign), 1);
    EXPECT_EQ(sign->GetJobStatus(), 0x40200);
    // The archive file takes its name from the job file, Sign.ps, and its content from the tile.
    // The tile is gone from the temporary folder afterwards.
    EXPECT_EQ(read(archive / "Sign.job"), "tile one");
    EXPECT_FALSE(fs::exists(temp / "t1.job"));

    // Two pages of one tile each.
    write(temp / "p1.job", "page one");
    write(temp / "p2.job", "page two");
    // With more than one page a single name would not do: page and tile numbers are added, counted
    // from 1, so tile 0 of page 0 becomes Sign_P1_T1.job.
    sign->JobCommonInfo().pages.resize(2);
    sign->JobCommonInfo().pages[0].tiles[0].tileFile = win(temp / "p1.job");
    sign->JobCommonInfo().pages[1].tiles[0].tileFile = win(temp / "p2.job");
    // Called directly because the job is already marked as done; only the naming and copying are
    // of interest here.
    sign->CopyArchiveFiles();
    EXPECT_EQ(read(archive / "Sign_P1_T1.job"), "page one");
    EXPECT_EQ(read(archive / "Sign_P2_T1.job"), "page two");

    // Mode 16 copies the job file.
    gCorePref->ChangePreferences([](_QuellixPreferences& p) { p.archiveFlags = 16; });
    // The job file is copied and not moved: the original in the hot folder has to be there
    // afterwards.
    sign->CopyArchiveFiles();
    EXPECT_EQ(read(archive / "Sign.ps"), "NATV");
    EXPECT_TRUE(fs::exists(folderOf("Plain") / "Sign.ps"));
}

TEST_F(JobDatabaseTest, MovesCheckTheTargetAndTakeTheFileAlong)
{
    start();
    addSetup("Plain", 2, "FILE:", true, 0);
    addSetup("Other", 2, "FILE:", true, 0);
    addSetup("Cutter", 1, "FILE:", true, 0);
    AJob* job = add(dropped("Plain", "m.prn", "NATV"), "Plain");
    ASSERT_NE(job, nullptr);
    const uint32_t id = job->GetJobId();
    takeBroadcasts();
    // The refusals come first and each has its own error number: -21 for an unknown setup, -22 for
    // a setup of another type, -26 for a job of kind 3. None of them may touch the file, as the
    // move at the end still needs it.
    EXPECT_EQ(job->Move("Nowhere"), 0);
    EXPECT_EQ(job->GetErrorNumber(), -21);
    EXPECT_EQ(job->Move("Cutter"), 0);
    EXPECT_EQ(job->GetErrorNumber(), -22);
    job->JobCommonInfo().jobType = 3;
    EXPECT_EQ(job->Move("Other"), 0);
    EXPECT_EQ(job->GetErrorNumber(), -26);
    // Puts back the kind the job was made with, so that the same target that was just refused is
    // now accepted.
    job->JobCommonInfo().jobType = 8;
    EXPECT_EQ(job->Move("Other"), 1);
    EXPECT_EQ(job->GetSetupName(), AString("Other"));
    EXPECT_TRUE(fs::exists(folderOf("Other") / "m.prn"));
    EXPECT_FALSE(fs::exists(folderOf("Plain") / "m.prn"));
    EXPECT_EQ(job->GetJobStatus(), 1);
    // The stored path has changed along with the file, so the new folder's check will not take the
    // file in a second time. Number and object stay the same.
    EXPECT_EQ(gCoreJobDB->JobClaimsFile("Other", win(folderOf("Other") / "m.prn")), 1);
    EXPECT_EQ(gCoreJobDB->GetJob(id), job);
}

TEST_F(JobDatabaseTest, OutputThreadsAreCountedPerJobAndNeverDrift)
{
    start(0);
    EXPECT_EQ(gCoreJobDB->CalculateOutputThread(0, 1), 0) << "limit 0";
    // Raises the limit from 0 to 1, so the first job gets the only thread and the second is
    // refused.
    gCoreJobDB->SetNumThread(1);
    APortCopyJob a;
    APortCopyJob b;
    EXPECT_TRUE(gCoreJobDB->TakeOutputThread(&a));
    EXPECT_FALSE(gCoreJobDB->TakeOutputThread(&b));
    gCoreJobDB->GiveBackOutputThread(&b);
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 1) << "a job that holds none gives none back";
    gCoreJobDB->GiveBackOutputThread(&a);
    // Given back twice on purpose: the second call comes from a job that no longer holds a thread
    // and must not lower the count again.
    gCoreJobDB->GiveBackOutputThread(&a);
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
    EXPECT_EQ(gCoreJobDB->CalculateOutputThread(0, 0), 1);
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0) << "never below 0";
    EXPECT_TRUE(gCoreJobDB->TakeOutputThread(&a));
    takeBroadcasts();
    // Called twice without a change in between: the first call announces the new count, the second
    // has nothing new to say.
    gCoreJobDB->CheckBroadMsg();
    gCoreJobDB->CheckBroadMsg();
    EXPECT_EQ(takeBroadcasts(), (std::vector<Broadcast>{{kBroadcastNumOfThread, 2, 1}}));
    // Both jobs are local objects, so the thread is returned before they go out of scope.
    gCoreJobDB->GiveBackOutputThread(&a);
}

} // namespace
